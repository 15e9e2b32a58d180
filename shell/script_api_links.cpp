/*
 * Shell-side services that the scripting API calls. They cover committing a turn, dropping the
 * server connection, locating per-player customisation colours and decals, reading and drawing
 * message-console lines, showing the say box and reading a fighter's blood colour. Each function
 * checks its player, part or line index itself and answers with null, 0 or 1 instead of reaching
 * outside a table. None of them keeps state of its own: they read or change the game, console and
 * customisation globals directly.
 */
#include "shell/script_api_links.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/outward.h"
#include "core/records.h"
#include "core/step.h"
#include "platform/loop.h"
#include "render/fighter_draw.h"
#include "render/scene.h"
#include "script/api_colours.h"
#include "script/api_game.h"
#include "script/hooks.h"
#include "script/script_textures.h"
#include "shell/app.h"
#include "shell/console.h"
#include "shell/online_glue.h"
#include "core/replay_buffer.h"
#include "net/client.h"
#include "shell/customs.h"
#include "shell/game_control.h"
#include "shell/options.h"
#include "core/palette.h"
#include "render/palette_colours.h"
#include "render/ttf_text.h"

// ---- what the API functions reach ---------------------------------------------------

// The space key's commit of a waiting turn.
void commit_selected_turn()
{
    // The commit happens only in a live game that is not over and not being simulated; in any
    // other case the key press does nothing.
    if (replay_mode != REPLAY_LIVE || match_state.game_over || is_simulating())
        return;
    commit_turn(0);
}

void lost_contact()
{
    echo_message("Disconnected. Lost contact with server", MSG_INGAME);
    game_close_connection();
    // The connection record, when one still exists, is marked unconnected after the connection is
    // closed.
    if (ServerConnection *c = get_game_connection())
        c->connected = 0;
    clear_bout_list();
}

int *custom_colour(int p, int field, int part)
{
    if (p < 0 || p >= MAX_FIGHTERS)
        return nullptr;
    PlayerCustoms &c = player_customs[p];
    // Body, gradient and decal parts are bounded by CUSTOMS_PARTS, force and relax parts by
    // NUM_JOINTS, and trails by 4 slots; ghost and timer ignore part. The pointer returned lets
    // the caller write the colour in place.
    int in_bodies = part >= 0 && part < CUSTOMS_PARTS;
    int in_joints = part >= 0 && part < NUM_JOINTS;
    switch (field) {
    case CUSTOM_BODY: return in_bodies ? &c.body_col[part] : nullptr;
    case CUSTOM_FORCE: return in_joints ? &c.force_col[part] : nullptr;
    case CUSTOM_RELAX: return in_joints ? &c.relax_col[part] : nullptr;
    case CUSTOM_GHOST: return &c.item_v5;
    case CUSTOM_GRADIENT1: return in_bodies ? &c.grad_col1[part] : nullptr;
    case CUSTOM_GRADIENT2: return in_bodies ? &c.grad_col2[part] : nullptr;
    case CUSTOM_TIMER: return &c.timer_col;
    case CUSTOM_TRAIL: return part >= 0 && part < 4 ? &c.trail_col[part] : nullptr;
    default: return nullptr;
    }
}

void set_custom_decal(int p, int body, const char *text)
{
    if (p < 0 || p >= MAX_FIGHTERS || body < 0 || body >= CUSTOMS_PARTS || !text)
        return;
    // A name longer than the decal field is cut to fit it.
    n_strncpyz(player_customs[p].decal_name[body], text, sizeof player_customs[p].decal_name[body]);
}

int console_rows_shown()
{
    int rows = message_console.console_rows;
    // The smaller of the configured rows and the lines held: 12 rows with 5 lines gives 5.
    return message_console.line_count < rows ? message_console.line_count : rows;
}

int console_line_kind(int i)
{
    const ConsoleLine *line = console_line(i);
    // Only the low byte of kind is returned; a missing line gives 0.
    return line ? line->kind & 0xff : 0;
}

void draw_console_line(int i, int x, int y)
{
    const ConsoleLine *line = console_line(i);
    if (!line)
        return;
    set_colour(line->colour, 1.0f);
    draw_wide_text_font(1, (float)x, (float)y, line->text);
}

void draw_console_at(int x, int y)
{
    int rows = console_rows_shown();
    // The rows' base is set at the window height minus y minus the height of every shown row, so y
    // is measured from the opposite edge.
    place_console_rows(x, get_option(OPT_HEIGHT) - y - CONSOLE_ROW_HEIGHT * rows,
                       CONSOLE_ROW_HEIGHT);
    draw_console_lines(x, y);
}

// A script's say box: at its own position, in a game or on any page, while
// the chat input is open (or always when forced).
void draw_say_box_at(int x, int y, int force)
{
    TextLines *chat = get_chat_input();
    if (force || (chat && text_lines_is_active(chat)))
        draw_say_box_row(x, y, 1);
}

// A fighter's own blood colour, once a script or its look set one.
int player_blood_colour(int p, float *rgb)
{
    // A colour of 0 or below means none was set, and an index past the palette is refused; both
    // return 1 and leave rgb untouched.
    if (p < 0 || p >= MAX_PLAYERS || fighter_looks[p].blood_colour <= 0 ||
        fighter_looks[p].blood_colour >= PALETTE_ROWS)
        return 1;
    get_colour_rgb(fighter_looks[p].blood_colour, rgb);
    return 0;
}

void start_session_then_echo()
{
    init_session();
    flush_early_echo();
}

// ---- binding ------------------------------------------------------------------------

