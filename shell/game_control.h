// The per-frame step callback and the operations that start games and
// control replays: new offline and online games, replay playback, pause
// and resume, leaving a replay to play on, and the small accessors through
// which other modules reach the shell's state.
#pragma once

#include <cstdint>

#include "shell/file_list.h"

struct GameRules;
struct MatchState;
struct ScrollList;

// The shell's game state.
extern int32_t menu_state;         // 0: in game, no menu
extern GameRules mp_rules;         // a new multiplayer game starts with these
extern int32_t banner_paused_game;
extern const char *const default_player_names_table[8];
extern char local_user[32];

// ---- the step callback -----------------------------------------------------------
void app_step(int frame);

// ---- starting games and replays -----------------------------------------------------
void begin_new_game();
void begin_replay(int arg);
int load_replay_file(const char *name);   // "replay/<name>"; 0 when it began
int play_replay_at(int index);            // the replay file list's entry
void restart_replay();
void load_mod_and_start(int index);
int toggle_game_paused(int frames);
void exit_replay();
void new_mp_game_setup();
// The shop page's scene: its script, a short live turn, then the play hook.
void start_scripted_scene(const char *script);

// ---- file lists: shell/file_list.h ---------------------------------------------------

// ---- accessors ----------------------------------------------------------------------
int get_menu_state();
void set_menu_state(int menu);
int get_head_view_mode();
char *get_local_user();
GameRules *get_setup_rules();
GameRules *get_mod_rules();
void ensure_local_user_name();
void set_local_user(const char *name);
void set_local_password(const char *password);
void select_player_quiet(int p);
void default_player_names();
int selected_joint_screen_pos(double out[3]);
int body_screen_pos(int player, int body, double out[3]);
int body_screen_pos_exact(int player, int body, double out[3]);

// ---- the end-of-game announcement ----------------------------------------------------
// The banner lines of a finished match, by its result kind. Online, kind
// 1 with fighters whose belt changed: "UPGRADED!" and "<name> - <belt>
// BELT" joined by ", " (text colour, 100 seconds). Otherwise: kind 1
// "DRAW!" in orange; kind 2 "DISQUALIFIED!" first; then the winners' names
// joined by " & " with "  WINS !", or "DRAW !" when nobody won; online the
// next line is "STREAK %i" (", %i" for each further winner) when winners
// on a streak above 2 hold the place while others wait, else, with one
// winner, "+%i TC, %i games to %s Belt". Selects the first winner (or
// disqualified). *colour: a palette row, -1 for the text colour;
// *seconds: how long it shows (may be null). Returns the number of winners.
int compose_game_result(const MatchState *match, char lines[3][256], int *colour,
                        int *seconds = nullptr);
// The banner of the result (font 2, 3 seconds), the benchmark line first.
void show_game_result(MatchState *match);
// The result sound, then show_game_result.
void announce_game_result(MatchState *match);

// ---- ground-impact marks (the core keeps them: core/ground_impacts.h) ----------------
void mark_ground_impact(MatchState *match, int p, int player);
void set_impact_pos(int p, const double position[3]);
void clear_ground_impact(int p);

// ---- more accessors --------------------------------------------------------------------
void set_player_ready(int p, int v);
void set_selected_player(int p);
void toggle_hud_extra();
// Space stays in a replay until frame_tick passes the deadline.
void set_space_key_deadline(int32_t deadline);
// Online with a queue and "turnalert" on: the turn-alert sound.
void alert_turn();
// With "turnalert" on: restarts the HUD's turn cue (the alert word), then
// alert_turn. The core calls it when an online turn begins.
// The space key's action: offline the next turn starts; online the own
// move is sent once (net/client.h). Mode 1: commit and go on.
void commit_turn(int mode);
void on_turn_alert();

// ---- scripted starts -------------------------------------------------------------------
// The tutorial page: the script, then a fresh offline game.
void start_script_game(const char *script);
