// The match core's calls upward. The core knows no window, console, Lua or
// socket: CoreOutward is the core's one record of calls upward, filled whole
// by fill_core_outward (shell/app.cpp, in this header's order) before
// anything runs and checked at start-up; tests start from harmless defaults
// (tests/support/quiet_records.h). Call sites never test a slot. The other
// libraries call the core by name.
#pragma once

#include <cstddef>

struct MatchState;
struct GameRules;
struct MatchResult;

struct CoreOutward {
    // Shows a line to the player (message kinds 0, 1, 2, 4, 8, 16).
    void (*echo)(const char *text, int kind);

    // ---- the frame step ----
    // The frame's drawing: scene, HUD, console and the scripts' draw hooks.
    void (*draw_frame_layers)(MatchState *match, GameRules *rules, MatchResult *result);
    // Script hooks of the frame.
    void (*hook_enter_frame)();
    void (*hook_end_game)(int result_code);
    void (*hook_enter_freeze)();
    // Sounds and the end-of-match announcement.
    void (*play_motion_sounds)();
    void (*play_score_sounds)();
    void (*announce_game_result)();
    void (*on_turn_alert)();
    void (*update_trails)();
    // Game control of the shell.
    void (*commit_turn)(int mode);
    void (*begin_replay)();
    void (*play_next_replay)();
    void (*toggle_game_paused)(int mode);
    // 1 while the game-server connection is open.
    int (*is_connected)();
    // The integer value of a named option ("autosave", ...); 0 when unknown.
    int (*get_option)(const char *name);
    // RGB of a fighter's own blood colour; 0 when the fighter has one set.
    int (*player_blood_colour)(int player, float *rgb);
    // A blood drop touched something at the given speed (floor stains).
    void (*on_blood_hit)(int drop, double speed);
    // Replays: a script request ("file [argument]") for the script loader;
    // a customisation line ("BODCOL", "ITEM", ...) for a player's look; the
    // looks of a player cleared; the floor stains cleared.
    void (*run_script)(const char *request);
    void (*parse_customs_line)(const char *keyword, int player, const char *args);
    void (*clear_customs)(int player);
    void (*clear_floor_stains)();
    // New games and the bout list: the centre banner (font, seconds, three
    // lines); the camera turned to a view angle in degrees; the trails
    // reset; the fighters' looks loaded; the game buttons laid out (1: a
    // spectator's ghost help buttons); the game-server connection closed
    // (a game alone); the spectator list emptied / synchronised with the
    // bout list.
    void (*show_banner)(int font, int seconds, const char *line1, const char *line2,
                        const char *line3);
    // 1 while the centre banner shows (an ended game's result holds the
    // replay that follows until it has gone).
    int (*banner_showing)();
    void (*reset_camera)(double degrees);
    void (*reset_trails)();
    void (*load_fighter_looks)();
    void (*layout_game_buttons)(int spectator);
    void (*close_connection)();
    void (*clear_spectators)();
    void (*sync_spectators)();

    // ---- lines from the game server (main thread) ----
    // A console command line and who it comes from (ConsoleOrigin): the
    // interpreter decides what each may run (the game server only its
    // harmless commands: no shell, no file writes, no script loading, no
    // "> path" redirect; a script no programs, no connect to a server the
    // player did not choose).
    void (*run_console_command)(const char *text, int origin);
    // The local user's equipment record ("GHOST" values), then saved.
    void (*set_ghost_equipment)(int a, int b, int c);
    // The scripts' "announce_callback"(number, text).
    void (*hook_announce)(int number, const char *text);

    // ---- the server browser (called on the browser's worker thread) ----
    // 1 when the name is on the buddy list.
    int (*is_buddy)(const char *name);

    // ---- whole-file writes (core/safe_file) ----
    // The scripts' write ledger watches what the game writes while a script
    // runs: before the new content of path is begun, 0 to go on or 1 to
    // refuse; before it replaces the file (old_size bytes, -1 when there is
    // none) with new_size bytes, the same; once it is in place (made: there
    // was no file before).
    int (*file_write_begins)(const char *path);
    int (*file_write_ends)(const char *path, long long old_size, long long new_size);
    void (*file_written)(const char *path, int made);

    // ---- the process ----
    // Tells the updater child to stop (nothing when none runs); main fills
    // the records before anything else can end the program.
    void (*stop_updater)();
};

extern CoreOutward core_outward;

// Who a console line comes from: the player (typed or clicked, and the
// player's own console scripts), the game server ("RUN") or a script
// (run_cmd). A console script run by a line runs with that line's origin.
enum ConsoleOrigin {
    CONSOLE_FROM_PLAYER = 0,
    CONSOLE_FROM_SERVER = 1,
    CONSOLE_FROM_SCRIPT = 2
};

// Message kinds of echo_message (the Lua MSGTYPE values).
enum {
    MSG_NONE = 0,
    MSG_SERVER = 1,
    MSG_URL = 2,
    MSG_INGAME = 4,
    MSG_USER = 8,
    MSG_PLAYER = 16
};

// Ends the program before its orderly shut-down (a start-up failure, the
// usage text): the updater child is told to stop, then the process exits
// with status. Every early exit goes through here.
[[noreturn]] void exit_program(int status);

// A record of calls upward holds nothing but function pointers: the index
// of the first empty one in the record of `size` bytes, -1 when every slot
// is filled. Start-up checks each record with this before the loop runs.
int first_empty_slot(const void *record, size_t size);

// Appends a text of a message kind to the message console, through the
// outward record. Before the record is filled (a reader run on its own, a
// fuzz target) the line goes to standard error.
void echo_message(const char *text, int kind);
