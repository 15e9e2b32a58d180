/*
 * Implements the Lua functions scripts call on the game as a whole, each reading its arguments
 * from the Lua stack and either pushing results or calling into the core, the renderer, the
 * platform layer or the shell through the shared script_shell record of function pointers. Echoes
 * made while start-up holds them are buffered in a fixed table and handed to the console by
 * flush_early_echo. Functions that write files or open pages first check names against the game's
 * path rules or the plain-URL test, and writes run between write_ledger_enter_script and
 * write_ledger_leave_script so a refusal can be read back. Failures reach the script as a second
 * return value holding the reason.
 */
#include "script/api_game.h"
#include "render/gl_draw.h"
#include "platform/sound.h"
#include "platform/screenshot.h"
#include "platform/camera.h"
#include <SDL/SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "core/bout.h"
#include "core/ghost.h"
#include "core/mod.h"
#include "core/paths.h"
#include "core/newgame.h"
#include "core/numbers.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/rules.h"
#include "core/sane.h"
#include "core/world.h"
#include "script/api_support.h"
#include "script/engine.h"
#include "script/write_ledger.h"
#include "core/text.h"
#include "render/outward.h"

ScriptShell script_shell = {};

static void keep_echo_line(const char *text);

// 1 while start-up builds the objects: the console does not exist yet.
static int echo_held;

void hold_script_echo(int on) { echo_held = on; }

// Holds the line back while start-up keeps the echo, otherwise appends it to the console straight
// away without the console hook.
int lua_echo(lua_State *L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Usage: echo(string message)\n");
    // Neither a string nor a number: no text, so an empty line.
    const char *text = lua_tostring(L, 1);
    if (!text)
        text = "";
    if (!echo_held)
        script_shell.echo_nohook(text, MSG_INGAME);
    else
        keep_echo_line(text);
    return 0;
}

// Lines echoed before the console exists (by startup.lua), kept for it.
enum { EARLY_ECHO_LINES = 16, EARLY_ECHO_BYTES = 256 };
// Each kept line is cut to 255 bytes plus its terminator by the snprintf in keep_echo_line.
static char early_echo[EARLY_ECHO_LINES][EARLY_ECHO_BYTES];
static int early_echo_count;

static void keep_echo_line(const char *text)
{
    // The 17th and later early lines are not kept; they only reach the diagnostic output.
    if (early_echo_count >= EARLY_ECHO_LINES) {
        print_diagnostic("echo: too many lines before the console: %s\n", text);
        return;
    }
    snprintf(early_echo[early_echo_count++], EARLY_ECHO_BYTES, "%s", text);
}

// Resetting the count afterwards means a second flush shows nothing, so no kept line reaches the
// console twice.
void flush_early_echo()
{
    for (int i = 0; i < early_echo_count; i++)
        script_shell.echo_nohook(early_echo[i], MSG_INGAME);
    early_echo_count = 0;
}

int lua_freeze_game(lua_State *)
{
    pause_game();
    return 0;
}

int lua_unfreeze_game(lua_State *)
{
    unpause_game();
    return 0;
}

// Frozen means the core is not simulating, so the result is 1 while paused and 0 while running.
int lua_is_game_frozen(lua_State *L)
{
    lua_pushinteger(L, is_simulating() ? 0 : 1);
    return 1;
}

// Online games never rewind; in every other game type this restarts replay playback through the
// core's upward calls.
int lua_rewind_replay(lua_State *)
{
    if (game_type != GAME_ONLINE)
        core_outward.begin_replay();
    return 0;
}

int lua_set_ghost(lua_State *L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Usage: set_ghost(number ghost_mode[0|1|2])\n");
    // Unknown modes are ignored; GHOST_ONE follows whichever fighter is selected at the time of
    // the call.
    switch (api_whole_or_zero(L, 1)) {
    case GHOST_OFF: stop_ghost(); break;
    case GHOST_ONE: start_ghost(selected_player); break;
    case GHOST_ALL: start_ghost_all(); break;
    default: break;
    }
    return 0;
}

int lua_get_ghost(lua_State *L)
{
    lua_pushinteger(L, match_state.ghost_mode);
    return 1;
}

int lua_set_default_rules(lua_State *)
{
    fill_default_rules(0, &setup_rules);
    return 0;
}

static void set_int_field(lua_State *L, const char *name, int value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, name);
}

// A flat snapshot of integers copied at call time; later changes in the game do not update the
// returned table.
int lua_get_world_state(lua_State *L)
{
    lua_newtable(L);
    set_int_field(L, "game_type", game_type);
    set_int_field(L, "game_paused", match_state.game_paused);
    set_int_field(L, "replay_mode", replay_mode);
    set_int_field(L, "match_frame", match_state.match_frame);
    set_int_field(L, "turn_frame", match_state.turn_frame);
    set_int_field(L, "turn_timeout", turn_timeout);
    set_int_field(L, "turn_timelimit", current_rules.turn_time_limit);
    set_int_field(L, "frame_tick", frame_tick);
    set_int_field(L, "num_players", match_state.num_players);
    set_int_field(L, "num_bouts", num_bouts);
    set_int_field(L, "selected_player", selected_player);
    set_int_field(L, "selected_joint", selected_joint);
    set_int_field(L, "selected_body", selected_body);
    return 1;
}

int lua_get_bouts(lua_State *L)
{
    // The count is held to the list's size, so a stray count never reads
    // past the end.
    int count = num_bouts < 0 ? 0 : num_bouts > MAX_BOUTS ? MAX_BOUTS : num_bouts;
    lua_newtable(L);
    // Names are copied with an explicit length because a name may fill its whole array with no
    // terminator; the loop stops at the array's size in that case.
    for (int i = 0; i < count; i++) {
        const BoutEntry &entry = bout_list[i];
        size_t length = 0;
        while (length < sizeof entry.name && entry.name[length])
            length++;
        lua_pushlstring(L, entry.name, length);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int lua_get_customs(lua_State *)
{
    return 0;
}

// Rows are read until the row whose id is -1; text-valued rules stay strings and the others become
// integers parsed from the rule's decimal text.
int lua_get_game_rules(lua_State *L)
{
    if (lua_gettop(L) != 0)
        return luaL_error(L, "Usage: rules = get_game_rules()\n");
    int multiplayer = game_type == GAME_ONLINE;
    lua_newtable(L);
    for (const GameRuleOption *row = game_rule_options; row->id != -1; row++) {
        const char *text = get_rule_text(multiplayer, row->id, &current_rules);
        if (!text)
            text = "";
        if (row->text_valued)
            lua_pushstring(L, text);
        else
            lua_pushinteger(L, (lua_Integer)int_or_zero(text, NUM_DECIMAL));
        lua_setfield(L, -2, row->name);
    }
    return 1;
}

// -1 clears the player and joint selection directly, bypassing the shell's click behaviour; any
// other index outside 0..num_players-1 is ignored without an error.
int lua_select_player(lua_State *L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Usage: select_player(integer player)\n");
    int player = api_whole(L, 1);
    if (player == -1) {
        selected_player = -1;
        selected_joint = -1;
    } else if (player >= 0 && player < match_state.num_players) {
        script_shell.select_player(player);
    }
    return 0;
}

int lua_run_cmd(lua_State *L)
{
    if (lua_gettop(L) < 1 || !lua_isstring(L, 1))
        return luaL_error(L, "Usage: run_cmd(string command)\n");
    // Runs as a console line that came from a script; the interpreter
    // decides what it allows. The time it takes counts against the
    // script's budget.
    // A write the command asked for that was refused (a bound of the
    // scripts' write ledger, a file scripts may not write) gives nil and
    // the reason.
    write_ledger_clear_refusal();
    // The refusal is cleared first so a refusal left from an earlier write is not reported for
    // this command.
    core_outward.run_console_command(lua_tostring(L, 1), CONSOLE_FROM_SCRIPT);
    script_check_time(L);
    const char *why = write_ledger_refusal();
    if (!why[0])
        return 0;
    lua_pushnil(L);
    lua_pushstring(L, why);
    return 2;
}

int lua_start_new_game(lua_State *)
{
    script_shell.begin_new_game();
    return 0;
}

int lua_edit_game(lua_State *)
{
    script_shell.exit_replay();
    return 0;
}

int lua_open_menu(lua_State *L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Usage: open_menu(int menu)");
    // Script number -> page number; -1 marks numbers that open nothing.
    static const int pages[14] = {-1, 0, 1, 9, 12, 11, 2, 3, 5, 4, -1, 7, 6, 8};
    int menu = api_whole(L, 1);
    if (menu < 0 || menu > 13 || pages[menu] < 0)
        return 0;
    script_shell.switch_menu(pages[menu]);
    return 0;
}

// Returns the fallback when find_option reports no row with this name (a non-zero result).
static int option_or(const char *name, int fallback)
{
    int value = 0;
    if (script_shell.find_option(name, &value) == 0)
        return value;
    return fallback;
}

// An unset width or height falls back to 800 by 600.
int lua_get_window_size(lua_State *L)
{
    lua_pushinteger(L, option_or("width", 800));
    lua_pushinteger(L, option_or("height", 600));
    return 2;
}

int lua_get_option(lua_State *L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Usage: value = get_option(string option_name)\n");
    const char *name = luaL_checkstring(L, 1);
    int value = 0;
    // An unknown name gives the script no value at all, which Lua reads as nil.
    if (script_shell.find_option(name, &value) != 0)
        return 0;
    lua_pushinteger(L, value);
    return 1;
}

int lua_set_option(lua_State *L)
{
    if (lua_gettop(L) < 2)
        return luaL_error(L, "Usage: set_option(string option_name, integer value)\n");
    const char *name = luaL_checkstring(L, 1);
    lua_Number value = luaL_checknumber(L, 2);
    // The range is looked at on the number: a cast first would make
    // 2^32 + 1024 into 1024.
    if (!(value > (lua_Number)INT32_MIN - 1 && value < (lua_Number)INT32_MAX + 1)) {
        print_diagnostic("set_option %s: %.17g is out of range\n", name, (double)value);
        return 0;
    }
    // The bounds keep only numbers strictly between INT32_MIN - 1 and INT32_MAX + 1, so 4294968320
    // (2^32 + 1024) is refused here rather than wrapping.
    script_shell.set_option(name, whole_number(value));
    return 0;
}

// Keeps SDL's two shift bits: 1 for left shift, 2 for right shift, 3 when both are held.
int lua_get_shift_key_state(lua_State *L)
{
    lua_pushinteger(L, (int)SDL_GetModState() & 3);
    return 1;
}

int lua_get_errno(lua_State *L)
{
    lua_pushinteger(L, script_shell.error_flag());
    return 1;
}

// A null vector reads as the origin, so the table always has x, y and z.
static void push_vector(lua_State *L, const float *v)
{
    static const float zero[3] = {0, 0, 0};
    if (!v)
        v = zero;
    lua_newtable(L);
    lua_pushnumber(L, v[0]);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, v[1]);
    lua_setfield(L, -2, "y");
    lua_pushnumber(L, v[2]);
    lua_setfield(L, -2, "z");
}

int lua_get_camera_info(lua_State *L)
{
    lua_newtable(L);
    push_vector(L, camera_state.position);
    lua_setfield(L, -2, "pos");
    push_vector(L, camera_state.lookat);
    lua_setfield(L, -2, "lookat");
    return 1;
}

// Three numbers (non-numbers read as 0); a point with a NaN or infinite
// coordinate leaves the camera where it is.
static void read_vector(lua_State *L, float *out)
{
    // All three coordinates are checked before any is stored, so a bad z never leaves x and y
    // already moved.
    if (!out)
        return;
    float v[3];
    for (int i = 0; i < 3; i++) {
        v[i] = (float)lua_tonumber(L, i + 1);
        if (!std::isfinite(v[i]))
            return;
    }
    for (int i = 0; i < 3; i++)
        out[i] = v[i];
}

int lua_set_camera_pos(lua_State *L)
{
    if (lua_gettop(L) < 3)
        return luaL_error(L, "Usage: set_camera_pos(number pos_x, number pos_y, number pos_z)\n");
    read_vector(L, camera_state.position);
    return 0;
}

int lua_set_camera_lookat(lua_State *L)
{
    if (lua_gettop(L) < 3)
        return luaL_error(L, "Usage: set_camera_lookat(number pos_x, number pos_y, number pos_z)\n");
    read_vector(L, camera_state.lookat);
    return 0;
}

int lua_set_fov(lua_State *L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Usage: set_fov(integer deg)\n");
    float degrees = (float)lua_tonumber(L, 1);
    // A NaN or infinite angle leaves the field of view unchanged.
    if (std::isfinite(degrees))
        set_perspective_fov(degrees);
    return 0;
}

int lua_disable_sound(lua_State *)
{
    set_sound_off();
    return 0;
}

int lua_enable_sound(lua_State *)
{
    set_sound_on();
    return 0;
}

int lua_set_volume(lua_State *L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Usage: set_volume(integer volume)\n");
    int volume = api_whole(L, 1);
    set_effect_volume(volume);
    return 0;
}

int lua_get_volume(lua_State *L)
{
    lua_pushinteger(L, get_effective_volume());
    return 1;
}

enum { PLAIN_NAME_BYTES = 128, URL_BYTES = 255 };

int is_plain_file_name(const char *name)
{
    return game_path_ok(name, PATH_FOR_NAME, PLAIN_NAME_BYTES - 1);
}

// Only the scheme prefix, the length and the character set are tested; the URL's structure is not
// parsed.
int is_plain_url(const char *url)
{
    if (!url || (strncmp(url, "http://", 7) && strncmp(url, "https://", 8)))
        return 0;
    size_t n = strlen(url);
    if (n > URL_BYTES)
        return 0;
    for (size_t i = 0; i < n; i++) {
        char c = url[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              strchr("-._~:/?#@%+=&,", c)))
            return 0;
    }
    return 1;
}

// The game path of a file a script names in a folder of the game, or 1
// (with the reason pushed) when scripts may not write it there.
static int script_target(lua_State *L, const char *folder, const char *name, char *path,
                         size_t size)
{
    if (!is_plain_file_name(name) || snprintf(path, size, "%s/%s", folder, name) >= (int)size) {
        lua_pushfstring(L, "%s: %s", name, "a plain file name is needed");
        return 1;
    }
    int refusal = game_path_refusal(path, PATH_FOR_SCRIPT_REPLACE);
    if (refusal == PATH_OK)
        return 0;
    lua_pushfstring(L, "%s: %s", path, path_refusal_text(refusal));
    return 1;
}

int lua_screenshot(lua_State *L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Usage: screenshot(string filename, [number filetype])\n");
    const char *name = luaL_checkstring(L, 1);
    // A missing type means 0; types other than 0 and 1 reach the saver as -1.
    int type = lua_gettop(L) >= 2 ? api_whole(L, 2) : 0;
    char path[PLAIN_NAME_BYTES + 16];
    // Anything but a written file is -1, with the reason.
    if (script_target(L, "screenshots", name, path, sizeof path) != 0) {
        print_diagnostic("screenshot: refused file name %s\n", lua_tostring(L, -1));
        lua_pushinteger(L, -1);
        // Moves the -1 below the reason already pushed by script_target, so the script gets (-1,
        // reason).
        lua_insert(L, -2);
        return 2;
    }
    write_ledger_clear_refusal();
    // The save runs inside the ledger's script scope, so its writes count against the scripts'
    // bounds and a refused write leaves a reason to report.
    write_ledger_enter_script();
    int result = save_screenshot_as(path, type == 0 || type == 1 ? type : -1);
    write_ledger_leave_script();
    lua_pushinteger(L, result == 0 ? 0 : -1);
    if (result == 0)
        return 1;
    const char *why = write_ledger_refusal();
    lua_pushstring(L, why[0] ? why : "the screenshot was not saved");
    return 2;
}

// One page every this many milliseconds from scripts.
enum { SCRIPT_PAGE_MS = 10000 };
// Shared pacing state for every script: whether a page was ever opened, the frame tick of the last
// one, and whether the player has been told of a refusal.
static int script_pages_opened;
static int32_t last_script_page;
static int page_refusal_said;

int lua_open_url(lua_State *L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Usage: open_url(string URL)\n");
    const char *url = luaL_checkstring(L, 1);
    if (!is_plain_url(url)) {
        fprintf(stderr, "open_url: refused URL\n");
        lua_pushboolean(L, 0);
        lua_pushstring(L, "open_url: not a plain http or https URL");
        return 2;
    }
    // A script opens the desktop's browser at most once every 10 s (the
    // frame clock's milliseconds); the player's own links are not paced.
    if (script_pages_opened && (uint32_t)(frame_tick - last_script_page) < SCRIPT_PAGE_MS) {
        // Only this file sets the flag and nothing clears it, so the player hears of pacing once
        // per run while every refused call still returns the reason.
        if (!page_refusal_said) {
            page_refusal_said = 1;
            script_tell_player("open_url: a script opens at most one page every 10 s; "
                               "the pages it asked for meanwhile are not opened");
        }
        lua_pushboolean(L, 0);
        lua_pushstring(L, "open_url: scripts open at most one page every 10 s");
        return 2;
    }
    script_pages_opened = 1;
    last_script_page = frame_tick;
    script_shell.launch_browser(url);
    lua_pushboolean(L, 1);
    return 1;
}

int lua_load_player(lua_State *L)
{
    if (lua_gettop(L) < 2)
        return luaL_error(L, "Usage: load_player(integer player, string nick)\n");
    // The customisation files write the fighter's records: a fighter of
    // the current game only.
    int player = api_player(L, 1, "player index out of range");
    // A refused nick returns nothing to the script; the only trace is the line on stderr.
    const char *nick = luaL_checkstring(L, 2);
    // The nick names a folder under "custom/": plain names only.
    if (!is_plain_file_name(nick)) {
        fprintf(stderr, "load_player: refused name\n");
        return 0;
    }
    script_shell.load_player_custom(player, nick);
    return 0;
}

int lua_step_game(lua_State *)
{
    script_shell.commit_turn();
    return 0;
}

int lua_step_to_end(lua_State *)
{
    core_outward.toggle_game_paused(0);
    return 0;
}

// Loads the fixed mod file into the live world, then calls engage_players on the fighters.
int lua_init_mod_world(lua_State *)
{
    // Nothing during replay playback, nor before the game's world exists
    // (a start-up script runs before it).
    if (replay_mode != REPLAY_LIVE || !physics_world)
        return 0;
    load_mod_world("classic.zmm");
    engage_players();
    return 0;
}

enum { EXPORT_PATH_BYTES = 256 };

int lua_get_spectators(lua_State *L)
{
    lua_newtable(L);
    int count = spectator_count();
    for (int i = 0; i < count; i++) {
        const char *name = spectator_name(i);
        // strnlen caps each name at SPECTATOR_NAME_BYTES, so a name with no terminator still
        // copies only that many bytes.
        lua_pushlstring(L, name, strnlen(name, SPECTATOR_NAME_BYTES));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int lua_export_mod(lua_State *L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Usage: export_mod(string name)\n");
    const char *name = luaL_checkstring(L, 1);
    // A plain file name, written among the mods: true, or nil and why not.
    char path[EXPORT_PATH_BYTES];
    // On refusal script_target has already pushed the reason, which the shared failure path below
    // places under nil.
    int refused = script_target(L, "data/mod", name, path, sizeof path);
    if (!refused) {
        write_ledger_clear_refusal();
        write_ledger_enter_script();
        // The ledger scope makes the write count as a script's; a failed write takes the ledger's
        // reason, or a general one when the ledger refused nothing.
        refused = write_mod(&current_world, path) != 0;
        write_ledger_leave_script();
        if (refused) {
            const char *why = write_ledger_refusal();
            lua_pushstring(L, why[0] ? why : "the mod was not written");
        }
    }
    if (refused) {
        char line[EXPORT_PATH_BYTES + 32];
        // The console line names the script's file name, not the built path; the snprintf cuts
        // long names to the buffer.
        snprintf(line, sizeof line, "unable to export to %s", name);
        echo_message(line, MSG_INGAME);
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    return 1;
}

int lua_reset_server(lua_State *)
{
    // A line that could not be sent is treated as a lost server connection.
    if (script_shell.send_server_line("reset\n") != 0) {
        script_shell.lost_contact();
    }
    return 0;
}
