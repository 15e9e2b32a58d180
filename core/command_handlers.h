// The core's handlers of CommandTable: the replay column (and the customs
// column's rows). Each takes the line's number and its arguments (never
// null; the packed tail for the "P_" commands) and returns a value nobody
// looks at. The network and browser columns are net/net_handlers.h's.
#pragma once

// Replay column: lines of a replay file (main thread). The customs column's
// customisation rows use the same handlers.
int replay_cmd_newgame(int number, const char *args);
int replay_cmd_teams(int number, const char *args);
int replay_cmd_engage(int number, const char *args);
int replay_cmd_bout(int number, const char *args);
int replay_cmd_qat(int number, const char *args);
int replay_cmd_pos(int number, const char *args);
int replay_cmd_hingefmax(int number, const char *args);
int replay_cmd_hingevel(int number, const char *args);
int replay_cmd_angvel(int number, const char *args);
int replay_cmd_linvel(int number, const char *args);
int replay_cmd_p_qat(int number, const char *tail);
int replay_cmd_p_pos(int number, const char *tail);
int replay_cmd_p_angvel(int number, const char *tail);
int replay_cmd_p_linvel(int number, const char *tail);
int replay_cmd_crush(int number, const char *args);
int replay_cmd_fract(int number, const char *args);
int replay_cmd_grip(int number, const char *args);
int replay_cmd_grab(int number, const char *args);
int replay_cmd_joint(int number, const char *args);
int replay_cmd_bodcol(int number, const char *args);
int replay_cmd_gradcol1(int number, const char *args);
int replay_cmd_gradcol2(int number, const char *args);
int replay_cmd_trailcol(int number, const char *args);
int replay_cmd_item(int number, const char *args);
int replay_cmd_decal(int number, const char *args);
int replay_cmd_text(int number, const char *args);
int replay_cmd_fight(int number, const char *args);
int replay_cmd_fightname(int number, const char *args);
int replay_cmd_frame(int number, const char *args);
int replay_cmd_author(int number, const char *args);
int replay_cmd_version(int number, const char *args);
int replay_cmd_emote(int number, const char *args);
int replay_cmd_p_env(int number, const char *tail);
int replay_cmd_epos(int number, const char *args);
int replay_cmd_eqat(int number, const char *args);
int replay_cmd_eangvel(int number, const char *args);
int replay_cmd_elinvel(int number, const char *args);
