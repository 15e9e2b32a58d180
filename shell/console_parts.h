// What the console's command handlers (console_commands.cpp) and its
// dispatch (console_dispatch.cpp) share.
#pragma once

#include "shell/console_commands.h"

// Who the line being run comes from (ConsoleOrigin); a console script that
// a line runs goes on with that line's origin.
extern int console_running_origin;

// A line to the player (an in-game message).
void console_say(const char *text);
// One output line: into the redirect file while there is one, else shown.
void console_out_line(const char *text);
// A game path (relative, checked by the caller) joined to the base folder.
void console_game_path(const char *relative, char *out, int size);
// Why a game path may not be used for the purpose's flags (core/paths.h),
// or null when it may.
const char *console_file_refusal(const char *relative, int flags);
// Why a file that a command of this origin names may not be written, or
// null when it may (a script's refusal is noted for it).
const char *console_write_refusal(const char *relative, int origin);
// Sends a line on the game connection; 0 sent.
int console_send_line(const char *text);
// "option"; the dispatch names the options (say_option_names) when the
// line comes without its parameter.
void cmd_option(const ConsoleCommand *row, const char *arg);
void say_option_names();
// Runs a console script with the origin of the line that asked for it
// ("exec"); 0 when it ran.
int run_console_script_from(const char *path, int origin);
