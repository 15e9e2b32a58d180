// What the network column's handlers keep beside the player and match
// records: the batch tables of "B_JOINT" and "B_GRIP", the received hinge
// values of "HINGEVEL" and "HINGEFMAX", the network set of grab records and
// the number of the last "FRAME" line; the handlers of the command table's
// network and browser columns, which register_server_commands puts into
// the table (core/command.h keeps the names and flags).
#pragma once

#include <cstdint>

#include "core/records.h"
#include "core/replay_file.h"

enum {
    NET_BATCH_SLOTS = 32,       // steps of one batched move
    ZYLOMACH_PROTOCOL = 30      // the protocol version this client speaks
};

struct NetBatchTables {
    int32_t slot[MAX_FIGHTERS];                                  // "BATCH" slot per player
    int32_t joints[MAX_FIGHTERS][NET_BATCH_SLOTS][NUM_JOINTS];   // motor state, 0 none
    int32_t grips[MAX_FIGHTERS][NET_BATCH_SLOTS][2];             // left, right
};
extern NetBatchTables net_batch;

// Per fighter: the hinge velocities and maximum forces last received.
extern double received_hinge_vel[MAX_FIGHTERS][NUM_JOINTS];
extern double received_hinge_fmax[MAX_FIGHTERS][NUM_JOINTS];

extern GrabRecord net_grabs[MAX_FIGHTERS][GRAB_RECORDS];
extern int32_t last_net_frame;

// Empties the tables above.
void reset_net_handler_state();

// A server's CONNECT or FORWARD is followed only to the host of the
// current connection or to a host servers.txt lists; 0 (with a message
// naming the address) otherwise.
int server_redirect_allowed(const char *command, const char *address);

// Puts the network and browser columns' handlers into CommandTable; 0 when
// every name had its row. Start-up calls it once, before the first line.
int register_server_commands();

// ---- the handlers ------------------------------------------------------------
// Each takes the line's number and its arguments (never null; the packed
// tail for the "P_" commands) and returns a value nobody looks at.

// Network column: lines from the game server (main thread).
int net_cmd_newgame(int number, const char *args);
int net_cmd_run(int number, const char *args);
int net_cmd_teams(int number, const char *args);
int net_cmd_engage(int number, const char *args);
int net_cmd_win(int number, const char *args);
int net_cmd_win2(int number, const char *args);
int net_cmd_id(int number, const char *args);
int net_cmd_connect(int number, const char *args);
int net_cmd_bout(int number, const char *args);
int net_cmd_specs(int number, const char *args);
int net_cmd_say(int number, const char *args);
int net_cmd_qat(int number, const char *args);
int net_cmd_pos(int number, const char *args);
int net_cmd_hingefmax(int number, const char *args);
int net_cmd_hingevel(int number, const char *args);
int net_cmd_angvel(int number, const char *args);
int net_cmd_linvel(int number, const char *args);
int net_cmd_p_qat(int number, const char *tail);
int net_cmd_p_pos(int number, const char *tail);
int net_cmd_p_angvel(int number, const char *tail);
int net_cmd_p_linvel(int number, const char *tail);
int net_cmd_world(int number, const char *args);
int net_cmd_crush(int number, const char *args);
int net_cmd_fract(int number, const char *args);
int net_cmd_break(int number, const char *args);
int net_cmd_discl(int number, const char *args);
int net_cmd_grip(int number, const char *args);
int net_cmd_b_grip(int number, const char *args);
int net_cmd_grab(int number, const char *args);
int net_cmd_size(int number, const char *args);
int net_cmd_joint(int number, const char *args);
int net_cmd_b_joint(int number, const char *args);
int net_cmd_batch(int number, const char *args);
int net_cmd_game(int number, const char *args);
int net_cmd_lost(int number, const char *args);
int net_cmd_bodcol(int number, const char *args);
int net_cmd_gradcol1(int number, const char *args);
int net_cmd_gradcol2(int number, const char *args);
int net_cmd_jforce(int number, const char *args);
int net_cmd_jrelax(int number, const char *args);
int net_cmd_jreplay(int number, const char *args);
int net_cmd_trailcol(int number, const char *args);
int net_cmd_item(int number, const char *args);
int net_cmd_decal(int number, const char *args);
int net_cmd_text(int number, const char *args);
int net_cmd_beltname(int number, const char *args);
int net_cmd_ghost(int number, const char *args);
int net_cmd_echo(int number, const char *args);
int net_cmd_zylomach(int number, const char *args);
int net_cmd_disconnect(int number, const char *args);
int net_cmd_kick(int number, const char *args);
int net_cmd_frame(int number, const char *args);
int net_cmd_info(int number, const char *args);
int net_cmd_forward(int number, const char *args);
int net_cmd_emote(int number, const char *args);
int net_cmd_p_env(int number, const char *tail);
int net_cmd_announce(int number, const char *args);

// Browser column: replies a polled server pushes (browser worker thread).
int browser_cmd_newgame(int number, const char *args);
int browser_cmd_info(int number, const char *args);
int browser_cmd_clients(int number, const char *args);
int browser_cmd_desc(int number, const char *args);
