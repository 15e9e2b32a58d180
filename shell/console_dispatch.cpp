// The console's dispatch: a line (typed, from the game server or from a
// script) checked against its origin and run through the command table,
// with its output redirected into a file when it asks; console scripts;
// the chat line's Enter; the profile script at the session's start.
#include "shell/console_commands.h"
#include "shell/console_parts.h"

#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/mod.h"
#include "core/numbers.h"
#include "core/outward.h"
#include "core/paths.h"
#include "core/records.h"
#include "core/rules.h"
#include "core/text.h"
#include "net/browser.h"
#include "net/client.h"
#include "net/connection.h"
#include "net/md5.h"
#include "core/replay_buffer.h"
#include "platform/camera.h"
#include "platform/loop.h"
#include "script/engine.h"
#include "script/hooks.h"
#include "script/reach.h"
#include "script/write_ledger.h"
#include "shell/app.h"
#include "shell/buddies.h"
#include "shell/console.h"
#include "shell/menus.h"
#include "render/floor_stains.h"
#include "render/render_util.h"
#include "render/hud.h"
#include "shell/customs.h"
#include "shell/game_control.h"
#include "core/safe_file.h"
#include "shell/online_glue.h"
#include "shell/options.h"
#include "shell/povray.h"
#include "shell/settings.h"
#include "shell/shader_links.h"
#include "render/world_shader.h"

// ---- dispatch ------------------------------------------------------------------

static int is_blank16(char16 u) { return u == ' ' || u == '\t' || u == '\r' || u == '\n'; }

const char *console_origin_refusal(const ConsoleCommand *row, int origin, int redirected)
{
    static char line[CONSOLE_ARG_BYTES];
    if (origin == CONSOLE_FROM_SERVER) {
        if (!row->server_safe) {
            snprintf(line, sizeof line, "the server may not run %s", row->name);
            return line;
        }
        if (redirected)
            return "the server may not redirect console output";
    }
    // A script runs the commands its table of reach lists (script/reach.h).
    if (origin == CONSOLE_FROM_SCRIPT && !script_reaches_command(row->name)) {
        snprintf(line, sizeof line, "a script may not run %s", row->name);
        return line;
    }
    return nullptr;
}

// Runs the row's handler for a line of origin, its lines into the file at
// path when there is one (a temporary file beside it, which replaces it
// once the command is done: a kill meanwhile leaves the old file whole).
// 0 the line was a command; 1 the redirect file could not be opened.
static int run_handler(const ConsoleCommand *row, const char *arg, int origin, const char *path)
{
    char msg[CONSOLE_ARG_BYTES + 64];
    SafeFile redirect;
    redirect.f = nullptr;
    if (path[0]) {
        char full[CONSOLE_ARG_BYTES + 256];
        console_game_path(path, full, sizeof full);
        print_diagnostic("console_open %s\n", full);
        if (safe_open(&redirect, full) != 0) {
            snprintf(msg, sizeof msg, "Unable to open %s", path);
            console_say(msg);
            return 1;
        }
        console_output_file = redirect.f;
    }
    int outer_origin = console_running_origin;
    console_running_origin = origin;
    // What a server's line changes in the options lasts this run only.
    if (origin == CONSOLE_FROM_SERVER)
        begin_server_option_change();
    row->handler(row, arg);
    if (origin == CONSOLE_FROM_SERVER)
        end_server_option_change();
    console_running_origin = outer_origin;
    if (redirect.f) {
        console_output_file = nullptr;
        // The command has run: a file that could not be put in place (or
        // that a script's bounds refused) is reported, and the line is
        // still a command.
        if (safe_commit(&redirect) != 0) {
            snprintf(msg, sizeof msg, "Unable to write %s", path);
            console_say(msg);
        }
    }
    return 0;
}

int console_dispatch_from(const char16 *line, int origin)
{
    if (!line)
        return 1;
    char16 copy[CONSOLE_DISPATCH_UNITS];
    int n = 0;
    while (n < CONSOLE_DISPATCH_UNITS - 1 && line[n]) {
        copy[n] = line[n];
        n++;
    }
    copy[n] = 0;
    char16 *text = copy;
    while (*text && is_blank16(*text))
        text++;
    if (!*text || *text == '#')
        return 1;

    char16 *args = text;
    while (*args && *args != ' ')
        args++;
    char word[CONSOLE_DISPATCH_UNITS];
    char16 saved = *args;
    *args = 0;
    utf16_to_local(word, text, sizeof word - 1);
    *args = saved;
    int has_args = *args != 0;

    int row_index = find_console_command(word);
    if (row_index < 0)
        return 1;
    const ConsoleCommand *row = &console_command_table[row_index];

    char path[CONSOLE_ARG_BYTES];
    path[0] = 0;
    if (has_args) {
        for (char16 *p = args; *p; p++) {
            if (*p == '>' && p[1]) {
                *p = 0;
                char16 *target = p + 1;
                while (*target && is_blank16(*target))
                    target++;
                int len = str16_len(target);
                while (len > 0 && is_blank16(target[len - 1]))
                    target[--len] = 0;
                utf16_to_local(path, target, sizeof path - 1);
                break;
            }
        }
    }
    if (const char *refusal = console_origin_refusal(row, origin, path[0] != 0)) {
        console_say(refusal);
        return 0;
    }

    char msg[CONSOLE_ARG_BYTES + 64];
    char argument[CONSOLE_ARG_BYTES];
    const char *arg = nullptr;
    char16 *a = args;
    while (*a && is_blank16(*a))
        a++;
    if (row->arg_mode == CONSOLE_ARG_REQUIRED) {
        if (!has_args) {
            snprintf(msg, sizeof msg, "%s needs a parameter", word);
            console_say(msg);
            if (row->handler == cmd_option)
                say_option_names();
            return 0;
        }
        if (!*a) {
            char whole[CONSOLE_DISPATCH_UNITS * 2];
            utf16_to_local(whole, copy, sizeof whole - 1);
            print_diagnostic("load is empty for key %s\n", whole);
            return 0;
        }
    }
    if (row->arg_mode != CONSOLE_ARG_NONE && *a) {
        utf16_to_local(argument, a, sizeof argument - 1);
        arg = argument;
    }

    // "> file": a plain file inside the game folder, and never the
    // program, the login file or the settings, whoever typed or ran the
    // line; a script's only a file scripts made.
    if (path[0]) {
        if (const char *why = console_write_refusal(path, origin)) {
            print_diagnostic("Refused %s: %s\n", path, why);
            snprintf(msg, sizeof msg, "Unable to open %s: %s", path, why);
            console_say(msg);
            return 1;
        }
    }
    // What a script's line makes the game write goes through the scripts'
    // write ledger (the redirect's file, and whatever its command writes).
    int scripted = origin == CONSOLE_FROM_SCRIPT;
    if (scripted)
        write_ledger_enter_script();
    int outcome = run_handler(row, arg, origin, path);
    if (scripted)
        write_ledger_leave_script();
    return outcome;
}

int console_dispatch(const char16 *line) { return console_dispatch_from(line, CONSOLE_FROM_PLAYER); }

void run_console_command(const char *text, int origin)
{
    if (!text)
        return;
    char16 line[CONSOLE_DISPATCH_UNITS];
    char local[CONSOLE_DISPATCH_UNITS];
    n_strncpyz(local, text, sizeof local);
    local_to_utf16(line, local, (int)strlen(local));
    console_dispatch_from(line, origin);
}

// Scripts may call "exec" themselves; the depth bounds the nesting, a file
// already running is not run again within itself, and one outermost run
// takes at most CONSOLE_SCRIPT_LINES lines, so scripts that exec each
// other many times over cannot hold the game for ever.
enum { CONSOLE_SCRIPT_DEPTH = 8, CONSOLE_SCRIPT_LINES = 100000 };
static int script_depth = 0;
static int script_lines_left = 0;
static struct stat running_scripts[CONSOLE_SCRIPT_DEPTH];

int run_console_script(const char *path) { return run_console_script_from(path, CONSOLE_FROM_PLAYER); }

int run_console_script_from(const char *path, int origin)
{
    char msg[CONSOLE_ARG_BYTES + 64];
    if (const char *why = console_file_refusal(path, PATH_FOR_READ)) {
        print_diagnostic("Refused %s: %s\n", path ? path : "", why);
        snprintf(msg, sizeof msg, "Unable to open %s: %s", path ? path : "", why);
        console_say(msg);
        return 1;
    }
    if (script_depth >= CONSOLE_SCRIPT_DEPTH) {
        snprintf(msg, sizeof msg, "Unable to open %s", path);
        console_say(msg);
        return 1;
    }
    char full[CONSOLE_ARG_BYTES + 256];
    console_game_path(path, full, sizeof full);
    FILE *f = open_read_file(full, 1 << 20);
    if (!f) {
        snprintf(msg, sizeof msg, "Unable to open %s", path);
        console_say(msg);
        return 1;
    }
    struct stat self;
    if (fstat(fileno(f), &self) == 0) {
        for (int i = 0; i < script_depth; i++)
            if (running_scripts[i].st_dev == self.st_dev && running_scripts[i].st_ino == self.st_ino) {
                snprintf(msg, sizeof msg, "%.200s is running already: not run again", path);
                console_say(msg);
                fclose(f);
                return 1;
            }
    } else {
        memset(&self, 0, sizeof self);
    }
    if (script_depth == 0)
        script_lines_left = CONSOLE_SCRIPT_LINES;
    // The script's own lines are not redirected; a redirect of "exec" gets
    // the echoed lines.
    FILE *redirect = console_output_file;
    running_scripts[script_depth] = self;
    script_depth++;
    char buffer[2048];
    int line_number = 0;
    int got;
    begin_file_diagnostics(path);
    while ((got = read_whole_line(f, buffer, sizeof buffer)) != 0) {
        line_number++;
        if (script_lines_left <= 0) {
            if (script_lines_left == 0) {
                snprintf(msg, sizeof msg, "Console scripts stopped at line %i of %.200s: over %i lines run",
                         line_number, path, CONSOLE_SCRIPT_LINES);
                console_say(msg);
                script_lines_left = -1;
            }
            break;
        }
        script_lines_left--;
        // A quit signal ends any console script. One that a script ran
        // runs on that script's time: once it is spent, the rest of the
        // file waits no more and the script is stopped with its usual line.
        if (quit_signal_received())
            break;
        if (origin == CONSOLE_FROM_SCRIPT && script_time_spent(get_script_engine())) {
            snprintf(msg, sizeof msg,
                     "Console script %.200s stopped at line %i: the script that ran it is out "
                     "of time",
                     path, line_number);
            console_say(msg);
            break;
        }
        // A line that does not fit is refused whole: neither its start nor
        // its rest runs as a command.
        int too_long = got < 0;
        char *line = trim_blanks(buffer);
        if (too_long || strlen(line) >= CONSOLE_DISPATCH_UNITS) {
            // A few of these lines for a file; its end counts the rest.
            if (file_diagnostic_allowed()) {
                snprintf(msg, sizeof msg,
                         "Line %i of %.200s is too long (over %i characters): skipped",
                         line_number, path, CONSOLE_DISPATCH_UNITS - 1);
                console_say(msg);
            }
            continue;
        }
        console_output_file = redirect;
        console_out_line(line);
        console_output_file = nullptr;
        char16 wide[CONSOLE_DISPATCH_UNITS];
        local_to_utf16(wide, line, (int)strlen(line));
        console_dispatch_from(wide, origin);
    }
    end_file_diagnostics();
    script_depth--;
    console_output_file = redirect;
    fclose(f);
    return 0;
}

void submit_chat_line()
{
    TextLines *input = get_chat_input();
    if (!input)
        return;
    char text[1024];
    text_lines_get_row(input, input->current_row, sizeof text - 1, text);
    submit_chat_text(text);
}

void submit_chat_text(const char *chat)
{
    if (!chat || !chat[0])
        return;
    char text[1024];
    n_strncpyz(text, chat, sizeof text);
    collapse_blanks(text);
    if (text[0] == '/' && text[1]) {
        char16 wide[CONSOLE_DISPATCH_UNITS];
        char cut[CONSOLE_DISPATCH_UNITS];
        n_strncpyz(cut, text + 1, sizeof cut);
        local_to_utf16(wide, cut, (int)strlen(cut));
        if (console_dispatch(wide) == 0)
            return;
    }
    if (game_type == GAME_LOCAL)
        return;
    if (!strncmp(text, "/spec", 5)) {
        if (console_send_line("SPEC\n") == 0)
            console_say("joining spectators");
        return;
    }
    if (!strncmp(text, "/enter", 6)) {
        if (console_send_line("ENTER\n") == 0)
            console_say("enter bout list");
        return;
    }
    char line[1100];
    if (text[0] == '/' && strlen(text) >= 2)
        snprintf(line, sizeof line, "%s\n", text + 1);
    else
        snprintf(line, sizeof line, "SAY %s\n", text);
    console_send_line(line);
}

// ---- wiring and the session start -------------------------------------------------

void run_profile_script()
{
    char full[CONSOLE_ARG_BYTES];
    console_game_path("profile.zms", full, sizeof full);
    if (access(full, R_OK) == 0) {
        run_console_script("profile.zms");
        return;
    }
    // No profile is nothing to say; one that is there but cannot be read (a
    // link that leads round in a loop, a file without read permission) is.
    int why = errno;
    struct stat st;
    if (lstat(full, &st) == 0)
        print_diagnostic("profile.zms skipped: %s\n", strerror(why));
}
