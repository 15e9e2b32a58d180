// Online play as the shell sees it: the wiring of the multiplayer client
// and the server browser into the layers' slots, the server-list page and
// the replay stepping of the control bar.
#pragma once

#include <cstdint>

// The server list read and the browser's worker set up, at start-up.
void start_online();
// A line to the game server; 0 sent ("READY" marks the turn as sent).
int game_send_line(const char *line);
// Says "QUIT" and closes the game connection (when there is one).
void game_close_connection();

// Starts the browser's pass unless one runs: 0 without a browser thread,
// 1 while one runs, else the result of creating it (0 started).
int start_browser_thread();

// The server-list page (menu 1).
void draw_server_list();
void enter_server_list();
void leave_server_list(int row);

// The replay file list of "replay/", one step on, wrapping; a file that
// fails to load is skipped silently. The camera view is reset either way.
// The control bar's replay stepping: its position in replay_files, and
// the next replay of the list.
extern int32_t bar_replay_index;
void play_next_replay();
void play_previous_replay();

// What start-up puts into the records of calls upward (shell/app.cpp).
void start_game_on_new_server();
void announce_to_scripts(int number, const char *text);
