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
static void commit_selected_turn()
{
    if (replay_mode != REPLAY_LIVE || match_state.game_over || is_simulating())
        return;
    commit_turn(0);
}

static const char *spectator_row(int i)
{
    SpectatorNames *names = get_spectator_names();
    if (!names || i < 0 || i >= SPECTATOR_NAMES)
        return nullptr;
    return (*names)[i];
}

static void lost_contact()
{
    echo_message("Disconnected. Lost contact with server", MSG_INGAME);
    game_close_connection();
    if (ServerConnection *c = get_game_connection())
        c->connected = 0;
    clear_bout_list();
}

static int *custom_colour(int p, int field, int part)
{
    if (p < 0 || p >= MAX_FIGHTERS)
        return nullptr;
    PlayerCustoms &c = player_customs[p];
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

static void set_custom_decal(int p, int body, const char *text)
{
    if (p < 0 || p >= MAX_FIGHTERS || body < 0 || body >= CUSTOMS_PARTS || !text)
        return;
    n_strncpyz(player_customs[p].decal_name[body], text, sizeof player_customs[p].decal_name[body]);
}

static int console_rows_shown()
{
    int rows = message_console.console_rows;
    return message_console.line_count < rows ? message_console.line_count : rows;
}

static int console_line_kind(int i)
{
    const ConsoleLine *line = console_line(i);
    return line ? line->kind & 0xff : 0;
}

static void draw_console_line(int i, int x, int y)
{
    const ConsoleLine *line = console_line(i);
    if (!line)
        return;
    set_colour(line->colour, 1.0f);
    draw_wide_text_font(1, (float)x, (float)y, line->text);
}

static void draw_console_at(int x, int y)
{
    int rows = console_rows_shown();
    place_console_rows(x, get_option(OPT_HEIGHT) - y - CONSOLE_ROW_HEIGHT * rows,
                       CONSOLE_ROW_HEIGHT);
    draw_console_lines(x, y);
}

// A script's say box: at its own position, in a game or on any page, while
// the chat input is open (or always when forced).
static void draw_say_box_at(int x, int y, int force)
{
    TextLines *chat = get_chat_input();
    if (force || (chat && text_lines_is_active(chat)))
        draw_say_box_row(x, y, 1);
}

// A fighter's own blood colour, once a script or its look set one.
static int player_blood_colour(int p, float *rgb)
{
    if (p < 0 || p >= MAX_PLAYERS || fighter_looks[p].blood_colour <= 0 ||
        fighter_looks[p].blood_colour >= PALETTE_ROWS)
        return 1;
    get_colour_rgb(fighter_looks[p].blood_colour, rgb);
    return 0;
}

static void (*session_start)();

static void start_session_then_echo()
{
    if (session_start)
        session_start();
    flush_early_echo();
}

// ---- binding ------------------------------------------------------------------------

void bind_script_api()
{
    script_texture_table = get_script_textures();
    // The scripts' textures follow the renderer's GL resources.
    fill_empty(render_outward.reload_script_textures, [] {
        script_gl_ready = 1;
        reload_script_textures(script_texture_table);
    });
    fill_empty(render_outward.free_script_textures, [] {
        unload_script_textures(script_texture_table);
        script_gl_ready = 0;
    });

    fill_empty(core_outward.player_blood_colour, player_blood_colour);

    fill_empty(script_shell.select_player, set_selected_player);
    fill_empty(script_shell.commit_turn, commit_selected_turn);
    fill_empty(script_shell.spectator_name, spectator_row);
    fill_empty(script_shell.send_server_line, game_send_line);
    fill_empty(script_shell.lost_contact, lost_contact);

    fill_empty(script_shell.colour_name, get_colour_name);
    fill_empty(script_shell.custom_colour, custom_colour);
    fill_empty(script_shell.push_look, push_customs_colours);
    fill_empty(script_shell.set_custom_decal, set_custom_decal);
    fill_empty(script_shell.reload_player_textures, reload_player_textures);

    fill_empty(script_shell.console_line_count, [] { return message_console.line_count; });
    fill_empty(script_shell.console_rows_shown, console_rows_shown);
    fill_empty(script_shell.console_compact_rows, [] { return message_console.compact_rows; });
    fill_empty(script_shell.console_full_rows, [] { return message_console.full_rows; });
    fill_empty(script_shell.console_line_kind, console_line_kind);
    fill_empty(script_shell.draw_console_line, draw_console_line);
    fill_empty(script_shell.draw_console_at, draw_console_at);
    fill_empty(script_shell.draw_say_box, draw_say_box_at);
    fill_empty(script_shell.chat_input, get_chat_input);

    // What startup.lua echoed before the console existed, once the session
    // start has cleared the console.
    if (platform_outward.init_session != start_session_then_echo) {
        session_start = platform_outward.init_session;
        platform_outward.init_session = start_session_then_echo;
    }

}
