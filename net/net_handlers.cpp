// The network column: what each line from the game server does to the
// player records, the match, the pending rules, the bout list and the
// console (the results are in net_results.cpp, the state at a turn's end
// and the moves in net_state_lines.cpp). Runs on the main thread between
// frames; the next frame step acts on what is written here.
//
// Every player, joint, body, hand, slot and bout number of a line is checked
// where it is used: the server is not trusted to stay inside the match, and
// a line with a number outside its range is ignored with one line on
// standard error.
#include "core/sane.h"
#include "net/net_handlers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/bout.h"
#include "core/command.h"
#include "core/command_handlers.h"
#include "net/browser.h"
#include "net/client.h"
#include "net/host_port.h"
#include "net/net_lines.h"
#include "core/motors.h"
#include "core/newgame.h"
#include "core/numbers.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/replay_buffer.h"
#include "core/replay_file.h"
#include "core/rules.h"
#include "core/text.h"

NetBatchTables net_batch;
double received_hinge_vel[MAX_FIGHTERS][NUM_JOINTS];
double received_hinge_fmax[MAX_FIGHTERS][NUM_JOINTS];
GrabRecord net_grabs[MAX_FIGHTERS][GRAB_RECORDS];
int32_t last_net_frame;

void reset_net_handler_state()
{
    memset(&net_batch, 0, sizeof net_batch);
    memset(received_hinge_vel, 0, sizeof received_hinge_vel);
    memset(received_hinge_fmax, 0, sizeof received_hinge_fmax);
    memset(net_grabs, 0, sizeof net_grabs);
    last_net_frame = 0;
}

// ---- rules and new games ---------------------------------------------------------------

int net_cmd_newgame(int, const char *args)
{
    if (fighters_built == 0) {   // before game_init there is no world to start
        print_diagnostic("NEWGAME before the world exists ignored\n");
        return 0;
    }
    if (start_pending_game(args, GAME_ONLINE, 0) == 1)
        echo_message("The server's new game was not started: its rules are out of range",
                     MSG_INGAME);
    return 0;
}

// TEAMS and ENGAGE fill the pending rules exactly as a replay's lines do.
int net_cmd_teams(int number, const char *args) { return replay_cmd_teams(number, args); }
int net_cmd_engage(int number, const char *args) { return replay_cmd_engage(number, args); }

// ---- the bout list and the people ---------------------------------------------------------

int net_cmd_id(int number, const char *)
{
    set_own_id(number);
    return 0;
}

int net_cmd_bout(int number, const char *args)
{
    if (number < 0 || number > MAX_BOUT_SLOT) {
        print_diagnostic("BOUT slot %d out of range\n", number);
        return 0;
    }
    // id, four values, the status bits, the name and a last value. The
    // status bits sit in values[0] (the name list takes its prefix from
    // them); values[1] is the belt value, values[4] the rank and values[5]
    // (the last value) the winning streak.
    int id = -1, v[4] = {0, 0, 0, 0}, status = 0, last = 0;
    char name[256] = "";
    NumberScan scan = scan_text(args);
    scan_ints(&scan, NUM_ANY_BASE, {&id, &v[0], &v[1], &v[2], &v[3], &status});
    int got = scan.read;
    if (got < 1) {
        print_diagnostic("BOUT needs an id\n");
        return 0;
    }
    if (got == 6) {
        // The name is the next word; a longer one than the entry holds is
        // cut on a whole character.
        const char *word = scan.at;
        word += strspn(word, " \t\r\n");
        size_t length = strcspn(word, " \t\r\n");
        size_t kept = whole_char_cut(word, length, sizeof name - 1);
        memcpy(name, word, kept);
        name[kept] = '\0';
        if (length > 0)
            read_int_at(word + length, NUM_ANY_BASE, &last, nullptr);
    }
    int32_t values[BOUT_VALUES] = {};
    values[BOUT_STATUS] = status;
    for (int k = 0; k < 4; k++)
        values[BOUT_BELT + k] = v[k];
    values[BOUT_STREAK] = last;
    update_bout_list(number, id, values, name);
    return 0;
}

int net_cmd_specs(int, const char *args)
{
    char names[32][32];
    memset(names, 0, sizeof names);
    char buffer[CMD_LINE_MAX + 1];
    int count = split_names(trimmed(args, buffer, sizeof buffer), names, 32);
    set_spectator_names(names, count);
    return 0;
}

int net_cmd_say(int number, const char *args)
{
    char buffer[CMD_LINE_MAX + 1];
    char *text = trimmed(args, buffer, sizeof buffer);
    int kind = MSG_USER;
    if (number == 0)
        kind = MSG_SERVER;
    else if (number == own_id)
        kind = MSG_PLAYER;
    echo_message(text, kind);
    return 0;
}

int net_cmd_emote(int number, const char *args)
{
    if (!fighter_ok("EMOTE", number))
        return 0;
    char buffer[CMD_LINE_MAX + 1];
    set_emote(number, trimmed(args, buffer, sizeof buffer), 10);
    return 0;
}

// ---- customisation --------------------------------------------------------------------------

// The customisation records exist for every fighter slot, also for one the
// next game brings: the slot is checked, not the match. The keywords that a
// replay carries too are read as the replay's lines are.
static int customs(const char *keyword, int number, const char *args)
{
    if (number < 0 || number >= MAX_FIGHTERS) {
        print_diagnostic("%s player %d out of range\n", keyword, number);
        return 0;
    }
    core_outward.parse_customs_line(keyword, number, args);
    return 0;
}

int net_cmd_bodcol(int number, const char *args) { return replay_cmd_bodcol(number, args); }
int net_cmd_gradcol1(int number, const char *args) { return replay_cmd_gradcol1(number, args); }
int net_cmd_gradcol2(int number, const char *args) { return replay_cmd_gradcol2(number, args); }
int net_cmd_trailcol(int number, const char *args) { return replay_cmd_trailcol(number, args); }
int net_cmd_item(int number, const char *args) { return replay_cmd_item(number, args); }
int net_cmd_decal(int number, const char *args) { return replay_cmd_decal(number, args); }
int net_cmd_text(int number, const char *args) { return replay_cmd_text(number, args); }
int net_cmd_jforce(int number, const char *args) { return customs("FORCOL", number, args); }
int net_cmd_jrelax(int number, const char *args) { return customs("RELCOL", number, args); }
int net_cmd_jreplay(int number, const char *args) { return customs("REPCOL", number, args); }
int net_cmd_beltname(int number, const char *args) { return customs("BELTNAME", number, args); }

int net_cmd_ghost(int, const char *args)
{
    int a = 0, b = 0, c = 0;
    if (scan_ints(args, NUM_ANY_BASE, {&a, &b, &c}) != 3) {
        print_diagnostic("GHOST needs three values\n");
        return 0;
    }
    core_outward.set_ghost_equipment(a, b, c);
    return 0;
}

// ---- console and connection -------------------------------------------------------------------

int net_cmd_run(int, const char *args)
{
    char buffer[CMD_LINE_MAX + 1];
    char *text = trimmed(args, buffer, sizeof buffer);
    // The line comes from the server: the interpreter gets it marked so.
    core_outward.run_console_command(text, CONSOLE_FROM_SERVER);
    return 0;
}

int net_cmd_echo(int, const char *args)
{
    enum { ECHO_LENGTH = 1500 };
    // The server's text is shown escaped: it may carry terminal controls.
    // Its own line end is not part of the text quoted.
    size_t quoted = strlen(args);
    while (quoted > 0 && (args[quoted - 1] == '\n' || args[quoted - 1] == '\r'))
        quoted--;
    print_diagnostic("got echo '%.*s'\n", (int)quoted, args);
    size_t len = strnlen(args, ECHO_LENGTH + 1);
    if (len > ECHO_LENGTH && args[ECHO_LENGTH - 1] == 'A' && args[ECHO_LENGTH] == '\n')
        echo_message("echo test succeded", MSG_SERVER);
    else
        echo_message("echo test failed\n", MSG_INGAME);
    return 0;
}

int net_cmd_zylomach(int number, const char *)
{
    if (number == ZYLOMACH_PROTOCOL)
        return 0;
    echo_message("Wrong version. Please download the newest version of zylomach from its web site.",
                 MSG_INGAME);
    net_disconnect();
    return 0;
}

// The host a redirect names must be the current server's or one that
// servers.txt lists, compared as the connect will look it up.
int server_redirect_allowed(const char *command, const char *address)
{
    HostPort wanted, current;
    char current_text[HOST_TEXT_BYTES + 16];
    const char *why = "not this server's host nor one in servers.txt";
    if (parse_host_port(address, 0, &wanted) != HOST_PARSED) {
        why = "not a host name, IPv4 address or [IPv6]:port";
    } else {
        if (server_address_text(current_text, sizeof current_text) == 0) {
            current_text[sizeof current_text - 1] = '\0';
            if (parse_host_port(current_text, 0, &current) == HOST_PARSED &&
                strcasecmp(wanted.host, current.host) == 0)
                return 1;
        }
        if (listed_server(wanted.host, -1))
            return 1;
    }
    // The login would go to a host the player never chose.
    char message[400];
    snprintf(message, sizeof message, "Refused %s to %.200s: %s", command, address, why);
    print_diagnostic("%s\n", message);
    echo_message(message, MSG_SERVER);
    return 0;
}

// Without an address: another player came in. With one, the client is sent
// to that server.
int net_cmd_connect(int, const char *args)
{
    char buffer[CMD_LINE_MAX + 1];
    char *address = trimmed(args, buffer, sizeof buffer);
    if (address[0] == '\0') {
        echo_message("Player connected", MSG_SERVER);
        return 0;
    }
    if (server_redirect_allowed("CONNECT", address))
        connect_to_server(address);
    return 0;
}

int net_cmd_disconnect(int, const char *args)
{
    char buffer[CMD_LINE_MAX + 1];
    echo_message(trimmed(args, buffer, sizeof buffer), MSG_SERVER);
    net_disconnect();
    return 0;
}

int net_cmd_kick(int, const char *args)
{
    char buffer[CMD_LINE_MAX + 1];
    echo_message(trimmed(args, buffer, sizeof buffer), MSG_SERVER);
    net_disconnect();
    return 0;
}

int net_cmd_info(int, const char *) { return 0; }

int net_cmd_forward(int, const char *args)
{
    char buffer[CMD_LINE_MAX + 1];
    char *address = trimmed(args, buffer, sizeof buffer);
    if (address[0] == '\0')
        return 0;
    if (!server_redirect_allowed("FORWARD", address))
        return 0;
    char previous[256] = "";
    int have_previous = server_address_text(previous, sizeof previous) == 0 &&
                        previous[0] != '\0';
    previous[sizeof previous - 1] = '\0';
    // The client's own form also goes back when the connect fails later.
    forward_to_server(address, have_previous ? previous : "");
    return 0;
}

int net_cmd_announce(int number, const char *args)
{
    char buffer[CMD_LINE_MAX + 1];
    core_outward.hook_announce(number, trimmed(args, buffer, sizeof buffer));
    return 0;
}

// ---- the server protocol's columns of the command table ---------------------

static const CommandHandlerRow network_rows[] = {
    {"NEWGAME", net_cmd_newgame},
    {"RUN", net_cmd_run},
    {"TEAMS", net_cmd_teams},
    {"ENGAGE", net_cmd_engage},
    {"WIN", net_cmd_win},
    {"WIN2", net_cmd_win2},
    {"ID", net_cmd_id},
    {"CONNECT", net_cmd_connect},
    {"BOUT", net_cmd_bout},
    {"SPECS", net_cmd_specs},
    {"SAY", net_cmd_say},
    {"QAT", net_cmd_qat},
    {"POS", net_cmd_pos},
    {"HINGEFMAX", net_cmd_hingefmax},
    {"HINGEVEL", net_cmd_hingevel},
    {"ANGVEL", net_cmd_angvel},
    {"LINVEL", net_cmd_linvel},
    {"P_QAT", net_cmd_p_qat},
    {"P_POS", net_cmd_p_pos},
    {"P_ANGVEL", net_cmd_p_angvel},
    {"P_LINVEL", net_cmd_p_linvel},
    {"WORLD", net_cmd_world},
    {"CRUSH", net_cmd_crush},
    {"FRACT", net_cmd_fract},
    {"BREAK", net_cmd_break},
    {"DISCL", net_cmd_discl},
    {"GRIP", net_cmd_grip},
    {"B_GRIP", net_cmd_b_grip},
    {"GRAB", net_cmd_grab},
    {"SIZE", net_cmd_size},
    {"JOINT", net_cmd_joint},
    {"B_JOINT", net_cmd_b_joint},
    {"BATCH", net_cmd_batch},
    {"GAME", net_cmd_game},
    {"LOST", net_cmd_lost},
    {"BODCOL", net_cmd_bodcol},
    {"GRADCOL1", net_cmd_gradcol1},
    {"GRADCOL2", net_cmd_gradcol2},
    {"JFORCE", net_cmd_jforce},
    {"JRELAX", net_cmd_jrelax},
    {"JREPLAY", net_cmd_jreplay},
    {"TRAILCOL", net_cmd_trailcol},
    {"ITEM", net_cmd_item},
    {"DECAL", net_cmd_decal},
    {"TEXT", net_cmd_text},
    {"BELTNAME", net_cmd_beltname},
    {"GHOST", net_cmd_ghost},
    {"ECHO", net_cmd_echo},
    {"ZYLOMACH", net_cmd_zylomach},
    {"DISCONNECT", net_cmd_disconnect},
    {"KICK", net_cmd_kick},
    {"FRAME", net_cmd_frame},
    {"INFO", net_cmd_info},
    {"FORWARD", net_cmd_forward},
    {"EMOTE", net_cmd_emote},
    {"P_ENV", net_cmd_p_env},
    {"ANNOUNCE", net_cmd_announce},
};

static const CommandHandlerRow browser_rows[] = {
    {"NEWGAME", browser_cmd_newgame},
    {"INFO", browser_cmd_info},
    {"CLIENTS", browser_cmd_clients},
    {"DESC", browser_cmd_desc},
};

int register_server_commands()
{
    int unknown = register_command_column(CMD_KIND_NETWORK, network_rows,
                                          (int)(sizeof network_rows / sizeof network_rows[0]));
    unknown += register_command_column(CMD_KIND_BROWSER, browser_rows,
                                       (int)(sizeof browser_rows / sizeof browser_rows[0]));
    return unknown == 0 ? 0 : 1;
}

