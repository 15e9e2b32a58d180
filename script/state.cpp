// Building the state: the standard libraries opened and bounded, the
// roads that load code checked, the API functions and global tables
// registered.
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/paths.h"
#include "core/records.h"
#include "core/safe_file.h"
#include "core/text.h"
#include "script/api_colours.h"
#include "script/api_draw.h"
#include "script/api_fighters.h"
#include "script/api_game.h"
#include "script/engine.h"
#include "script/engine_parts.h"
#include "script/hooks.h"
#include "script/long_calls.h"
#include "script/patterns.h"
#include "script/reach.h"
#include "script/script_io.h"

// The API functions in registration order (117 rows, set_event_hook first
// and export_mod last); the engine registers whatever the table holds.
const ScriptApiFunction script_api_functions[] = {
    {"set_event_hook", lua_set_event_hook},
    {"echo", lua_echo},
    {"run_cmd", lua_run_cmd},
    {"start_new_game", lua_start_new_game},
    {"freeze_game", lua_freeze_game},
    {"unfreeze_game", lua_unfreeze_game},
    {"is_game_frozen", lua_is_game_frozen},
    {"step_game", lua_step_game},
    {"step_to_end", lua_step_to_end},
    {"edit_game", lua_edit_game},
    {"rewind_replay", lua_rewind_replay},
    {"set_ghost", lua_set_ghost},
    {"get_ghost", lua_get_ghost},
    {"set_default_rules", lua_set_default_rules},
    {"open_menu", lua_open_menu},
    {"get_shift_key_state", lua_get_shift_key_state},
    {"get_world_state", lua_get_world_state},
    {"get_bouts", lua_get_bouts},
    {"get_customs", lua_get_customs},
    {"get_spectators", lua_get_spectators},
    {"get_player_info", lua_get_player_info},
    {"get_game_rules", lua_get_game_rules},
    {"get_window_size", lua_get_window_size},
    {"get_option", lua_get_option},
    {"set_option", lua_set_option},
    {"load_player", lua_load_player},
    {"get_camera_info", lua_get_camera_info},
    {"set_camera_pos", lua_set_camera_pos},
    {"set_camera_lookat", lua_set_camera_lookat},
    {"get_joint_info", lua_get_joint_info},
    {"get_head_info", lua_get_head_info},
    {"get_body_info", lua_get_body_info},
    {"set_body_pos", lua_set_body_pos},
    {"set_body_sides", lua_set_body_sides},
    {"set_body_rotation", lua_set_body_rotation},
    {"get_joint_screen_pos", lua_get_joint_screen_pos},
    {"get_screen_pos", lua_get_screen_pos},
    {"set_joint_state", lua_set_joint_state},
    {"set_joint_radius", lua_set_joint_radius},
    {"get_joint_radius", lua_get_joint_radius},
    {"set_joint_pos", lua_set_joint_pos},
    {"get_joint_pos", lua_get_joint_pos},
    {"get_joint_pos2", lua_get_joint_pos2},
    {"get_grip_lock", lua_get_grip_lock},
    {"get_grip_info", lua_get_grip_info},
    {"set_grip_info", lua_set_grip_info},
    {"open_url", lua_open_url},
    {"dismember_joint", lua_dismember_joint},
    {"fracture_joint", lua_fracture_joint},
    {"get_joint_dismember", lua_get_joint_dismember},
    {"get_joint_fracture", lua_get_joint_fracture},
    {"init_mod_world", lua_init_mod_world},
    {"screenshot", lua_screenshot},
    {"set_fov", lua_set_fov},
    {"get_body_linear_vel", lua_get_body_linear_vel},
    {"get_body_angular_vel", lua_get_body_angular_vel},
    {"set_body_force", lua_set_body_force},
    {"set_body_torque", lua_set_body_torque},
    {"select_player", lua_select_player},
    {"disable_sound", lua_disable_sound},
    {"enable_sound", lua_enable_sound},
    {"set_volume", lua_set_volume},
    {"get_volume", lua_get_volume},
    {"load_texture", lua_load_texture},
    {"set_color", lua_set_color},
    {"get_color_info", lua_get_color_info},
    {"set_blood_color", lua_set_blood_color},
    {"set_joint_color", lua_set_joint_color},
    {"set_joint_relax_color", lua_set_joint_relax_color},
    {"set_joint_force_color", lua_set_joint_force_color},
    {"set_body_color", lua_set_body_color},
    {"set_torso_color", lua_set_torso_color},
    {"set_ghost_color", lua_set_ghost_color},
    {"set_ground_impact_color", lua_set_ground_impact_color},
    {"set_gradient_color", lua_set_gradient_color},
    {"set_gradient_primary_color", lua_set_gradient_primary_color},
    {"set_gradient_secondary_color", lua_set_gradient_secondary_color},
    {"indicate_joint", lua_indicate_joint},
    {"set_decal", lua_set_decal},
    {"draw_ground_impact", lua_draw_ground_impact},
    {"set_timex_color", lua_set_timex_color},
    {"set_trail_color", lua_set_trail_color},
    {"add_trail_particle", lua_add_trail_particle},
    {"set_body_texture", lua_set_body_texture},
    {"draw_quad", lua_draw_quad},
    {"draw_disk", lua_draw_disk},
    {"draw_text", lua_draw_text},
    {"draw_right_text", lua_draw_right_text},
    {"draw_centered_text", lua_draw_centered_text},
    {"draw_chat_input", lua_draw_chat_input},
    {"draw_chat_messages", lua_draw_chat_messages},
    {"draw_boxed_text", lua_draw_boxed_text},
    {"get_errno", lua_get_errno},
    {"draw_sphere", lua_draw_sphere},
    {"draw_sphere_m", lua_draw_sphere_m},
    {"draw_box", lua_draw_box},
    {"draw_box_m", lua_draw_box_m},
    {"draw_capsule", lua_draw_capsule},
    {"draw_capsule_m", lua_draw_capsule_m},
    {"get_num_blood_particles", lua_get_num_blood_particles},
    {"get_active_bloods", lua_get_active_bloods},
    {"get_blood_age", lua_get_blood_age},
    {"get_blood_radius", lua_get_blood_radius},
    {"get_blood_pos", lua_get_blood_pos},
    {"get_blood_vel", lua_get_blood_vel},
    {"get_total_chat_lines", lua_get_total_chat_lines},
    {"get_cur_chat_lines", lua_get_cur_chat_lines},
    {"get_compact_chat_lines", lua_get_compact_chat_lines},
    {"get_full_mode_chat_lines", lua_get_full_mode_chat_lines},
    {"get_chat_type", lua_get_chat_type},
    {"draw_chat_message", lua_draw_chat_message},
    {"chat_input_activate", lua_chat_input_activate},
    {"chat_input_deactivate", lua_chat_input_deactivate},
    {"chat_input_is_active", lua_chat_input_is_active},
    {"chat_input_clear", lua_chat_input_clear},
    {"reset_server", lua_reset_server},
    {"export_mod", lua_export_mod},
    {nullptr, nullptr},
};

enum { GLOBAL_NAME_BYTES = 32 };

// ---- building the state (runs inside lua_cpcall) -----------------------------------

struct NamedValue {
    const char *name;
    int value;
};

static void set_global_table(lua_State *L, const char *global, const NamedValue *rows, int count)
{
    lua_createtable(L, 0, count);
    for (int i = 0; i < count; i++) {
        lua_pushstring(L, rows[i].name);
        lua_pushinteger(L, rows[i].value);
        lua_settable(L, -3);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, global);
}

// A table of upper-cased names of a built-in table, valued by row index.
static void set_name_table(lua_State *L, const char *global, const char *const *names, int count)
{
    lua_createtable(L, 0, count);
    for (int i = 0; i < count; i++) {
        char upper[GLOBAL_NAME_BYTES];
        snprintf(upper, sizeof upper, "%s", names[i] ? names[i] : "");
        for (char *c = upper; *c; c++)
            if (*c >= 'a' && *c <= 'z')
                *c = (char)(*c - 'a' + 'A');
        lua_pushstring(L, upper);
        lua_pushinteger(L, i);
        lua_settable(L, -3);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, global);
}

// Lua takes a chunk whose first byte is this one for precompiled code,
// which it does not verify: a crafted one confuses types or loops. Such
// chunks are refused on every road that loads code.
static const char BINARY_REFUSAL[] = "precompiled chunks are not loaded";

static int is_binary_chunk(const char *text, size_t length)
{
    return length > 0 && text[0] == LUA_SIGNATURE[0];
}

// A text handed to the compiler in pieces, with a look at the script's time
// between them: a large text takes a while to compile.
struct TextPieces {
    const char *text;
    size_t left;
    int started;
};

static const char *next_piece(lua_State *L, void *ud, size_t *size)
{
    TextPieces *pieces = static_cast<TextPieces *>(ud);
    if (pieces->started)
        script_check_time(L);   // raised inside lua_load's own protection
    pieces->started = 1;
    size_t n = pieces->left < 64 * 1024 ? pieces->left : 64 * 1024;
    const char *piece = pieces->text;
    pieces->text += n;
    pieces->left -= n;
    *size = n;
    return n ? piece : nullptr;
}

// lua_load of a text: 0 with the function pushed, else the message pushed.
static int load_text(lua_State *L, const char *text, size_t length, const char *name)
{
    TextPieces pieces = {text, length, 0};
    return lua_load(L, next_piece, &pieces, name);
}

// Compiles the file at path into a function on the stack (0), or pushes
// the message (1). Only a regular file is read, so a FIFO or device named
// like a script never stalls the game.
int load_script_chunk(lua_State *L, const char *path)
{
    FILE *f = open_read_file(path, 16 * 1024 * 1024);
    if (!f) {
        lua_pushfstring(L, "cannot open %s", path);
        return 1;
    }
    std::string text;
    char piece[8192];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, f)) > 0)
        text.append(piece, got);
    fclose(f);
    // A first line starting with '#' is skipped, as the stock loader does
    // (which looks for precompiled code after it).
    size_t from = 0;
    if (!text.empty() && text[0] == '#') {
        from = text.find('\n');
        from = from == std::string::npos ? text.size() : from;
    }
    size_t code = from < text.size() && text[from] == '\n' ? from + 1 : from;
    if (is_binary_chunk(text.data() + code, text.size() - code)) {
        text.clear();
        text.shrink_to_fit();
        lua_pushfstring(L, "%s: %s", path, BINARY_REFUSAL);
        return 1;
    }
    std::string chunk_name = std::string("@") + path;
    return load_text(L, text.data() + from, text.size() - from, chunk_name.c_str()) != 0;
}

// loadstring(text [, name]): precompiled text gives nil and the reason, as
// a text that does not compile does.
static int checked_loadstring(lua_State *L)
{
    size_t length = 0;
    const char *text = luaL_checklstring(L, 1, &length);
    if (is_binary_chunk(text, length)) {
        lua_pushnil(L);
        lua_pushstring(L, BINARY_REFUSAL);
        return 2;
    }
    const char *name = luaL_optstring(L, 2, text);
    if (load_text(L, text, length, name) != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

// The reader handed to the stock load in place of the script's: it passes
// the pieces on and refuses the chunk when the first byte of its text (the
// first byte of the first piece that is not empty, however the pieces are
// cut) marks precompiled code. Upvalues: the script's reader, and whether
// that byte has been seen.
static int checked_reader(lua_State *L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, 1);
    if (lua_toboolean(L, lua_upvalueindex(2)) || !lua_isstring(L, -1))
        return 1;
    size_t length = 0;
    const char *piece = lua_tolstring(L, -1, &length);
    if (length == 0)
        return 1;
    if (is_binary_chunk(piece, length)) {
        lua_pushstring(L, BINARY_REFUSAL);
        return lua_error(L);
    }
    lua_pushboolean(L, 1);
    lua_replace(L, lua_upvalueindex(2));
    return 1;
}

// load(reader [, name]): as the stock one, through checked_reader.
static int checked_load(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_pushvalue(L, 1);
    lua_pushboolean(L, 0);
    lua_pushcclosure(L, checked_reader, 2);
    lua_replace(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// The message handler handed to the stock xpcall in place of the script's.
// A stop raised by the budget is raised from inside the count hook, where
// Lua runs a message handler with the hook held off: the script's handler
// would then run unbounded, so a stopped call passes the error on as it is.
static int checked_handler(lua_State *L)
{
    ScriptLimits *limits = script_limits_of(L);
    if (limits && limits->stopped != SCRIPT_GOING)
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

static int checked_xpcall(lua_State *L)
{
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushcclosure(L, checked_handler, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, LUA_MULTRET);
    return lua_gettop(L);
}

// A script's name below the scripts' folder: the game's path rule, with
// subfolders.
int is_safe_script_name(const char *name) { return game_path_ok(name, PATH_FOR_SUBPATH); }

// Why a script may not load path, or null when it may: the rule by which
// the io functions read (script/script_io.h).
const char *script_path_refusal(const char *path, size_t length)
{
    if (path && strlen(path) != length)
        return path_refusal_text(PATH_REFUSED_CHARACTER);
    return script_file_refusal(path, 0);
}

// The refusal of argument index (a file name), pushed as "<name>: <why>",
// or 0 when the name may be used.
static int refuse_script_path(lua_State *L, int index)
{
    size_t length = 0;
    const char *path = lua_tolstring(L, index, &length);
    const char *why = script_path_refusal(path, length);
    if (!why)
        return 0;
    lua_pushfstring(L, "%s: %s", path ? path : "?", why);
    print_diagnostic("Lua: refused file %s\n", lua_tostring(L, -1));
    return 1;
}

// Loads a chunk from a file inside the game folder (never standard input):
// 0 with the function pushed, or 1 with the message pushed.
static int load_confined_chunk(lua_State *L, int index)
{
    if (lua_type(L, index) != LUA_TSTRING) {
        lua_pushstring(L, "a file name is needed");
        return 1;
    }
    if (refuse_script_path(L, index))
        return 1;
    return load_script_chunk(L, lua_tostring(L, index));
}

static int confined_loadfile(lua_State *L)
{
    if (load_confined_chunk(L, 1) != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

static int confined_dofile(lua_State *L)
{
    if (load_confined_chunk(L, 1) != 0)
        return lua_error(L);
    int base = lua_gettop(L) - 1;
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

// Replaces table[name] (the table at the top) by fn with the old value as
// its upvalue.
static void wrap_field(lua_State *L, const char *name, lua_CFunction fn)
{
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, -2, name);
}

static int refused_file_method_change(lua_State *L)
{
    return luaL_error(L, "the methods of files cannot be changed");
}

// The files' metatable is the io library's own: its __gc closes a file
// that nothing holds any more. A script that changed it could hold the
// collection (and the exit) in a finaliser no budget sees, or keep every
// file open. So no script reaches it: a file's methods come from a table
// of their own (the stock metatable is its own __index, which would hand
// it out as file.__index), and getmetatable on a file gives a stand-in that
// reads the methods and refuses changes.
static void lock_file_metatable(lua_State *L)
{
    luaL_getmetatable(L, LUA_FILEHANDLE);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_newtable(L);   // the methods: every field whose name is no "__" event
    lua_pushnil(L);
    while (lua_next(L, -3) != 0) {
        const char *name = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "__";
        if (strncmp(name, "__", 2) != 0) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -4);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "__index");
    lua_newtable(L);                     // the stand-in
    lua_createtable(L, 0, 3);            // its metatable
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, refused_file_method_change);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_setfield(L, -3, "__metatable");
    lua_pop(L, 2);
}

// The standard input belongs to the game (a terminal, a pipe that never
// ends): the scripts' io.stdin, and so the default input of io.read and
// io.lines, reads from the null device, which ends at once.
static void detach_standard_input(lua_State *L)
{
    static FILE *null_input = fopen("/dev/null", "r");
    lua_getfield(L, -1, "stdin");
    if (FILE **file = static_cast<FILE **>(luaL_checkudata(L, -1, LUA_FILEHANDLE)))
        *file = null_input;   // null: "attempt to use a closed file", also at once
    lua_pop(L, 1);
}

int build_script_state(lua_State *L)
{
    const lua_CFunction openers[] = {luaopen_base, luaopen_math, luaopen_string, luaopen_table,
                                     luaopen_io};
    for (lua_CFunction open : openers) {
        lua_pushcclosure(L, open, 0);
        lua_call(L, 0, 0);
    }
    // io (files a script keeps for itself, within the write ledger's
    // bounds) and print (script/script_io.h); the files stay confined to
    // the game's folder, as do dofile and loadfile.
    install_script_io(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "io");
    if (lua_istable(L, -1))
        detach_standard_input(L);
    lua_pop(L, 1);
    lock_file_metatable(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "string");
    if (lua_istable(L, -1)) {
        install_bounded_rep(L);
        install_bounded_format(L);
        install_bounded_patterns(L);
    }
    lua_pop(L, 1);
    lua_getfield(L, LUA_GLOBALSINDEX, "table");
    if (lua_istable(L, -1))
        install_bounded_table_functions(L);
    lua_pop(L, 1);
    // Precompiled code is refused on every road; newproxy would let a
    // script run a finaliser inside a collection that nothing guards.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    wrap_field(L, "loadstring", checked_loadstring);
    wrap_field(L, "load", checked_load);
    wrap_field(L, "xpcall", checked_xpcall);
    lua_pushnil(L);
    lua_setfield(L, -2, "newproxy");
    install_bounded_base_functions(L);
    lua_pop(L, 1);
    lua_pushcclosure(L, confined_loadfile, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadfile");
    lua_pushcclosure(L, confined_dofile, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "dofile");

    for (const ScriptApiFunction *row = script_api_functions; row->name; row++) {
        lua_pushcclosure(L, row->function, 0);
        lua_setfield(L, LUA_GLOBALSINDEX, row->name);
    }
    // What script/reach.h does not list is not offered.
    offer_only_reached(L);

    lua_pushstring(L, program_version);
    lua_setfield(L, LUA_GLOBALSINDEX, "ZYLOMACH_VERSION");

    const char *joint_names[NUM_JOINTS];
    for (int i = 0; i < NUM_JOINTS; i++)
        joint_names[i] = builtin_joint_table[i].name;
    set_name_table(L, "JOINTS", joint_names, NUM_JOINTS);

    static const NamedValue joint_states[] = {
        {"FORWARD", MOTOR_FWD}, {"BACK", MOTOR_BACK}, {"HOLD", MOTOR_HOLD}, {"RELAX", MOTOR_RELAX}};
    set_global_table(L, "JOINT_STATE", joint_states, 4);

    const char *body_names[NUM_BODIES];
    for (int i = 0; i < NUM_BODIES; i++)
        body_names[i] = builtin_body_table[i].name;
    set_name_table(L, "BODYPARTS", body_names, NUM_BODIES);

    static const NamedValue fonts[] = {{"BIG", 0}, {"MEDIUM", 2}, {"SMALL", 1}};
    set_global_table(L, "FONTS", fonts, 3);

    static const NamedValue message_types[] = {{"NONE", 0}, {"SERVER", 1}, {"URL", 2},
                                               {"INGAME", 4}, {"USER", 8}, {"PLAYER", 16}};
    set_global_table(L, "MSGTYPE", message_types, 6);
    return 0;
}
