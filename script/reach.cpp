/*
 * Lists, row by row, every function and console command a script may reach, and removes from the
 * Lua state every function that is not listed. Each row holds a kind and a name, then three texts:
 * what the work grows with, what holds it, and what the call may write. The kinds are REACH_LUA
 * for library functions (bare like "unpack" or qualified like "string.find"), REACH_GAME for game
 * globals, REACH_FILE for methods of open files and REACH_COMMAND for console commands. The
 * lookups here compare only kind and name, by a linear scan that ends at the row with a null name.
 * offer_only_reached walks the globals, each table they hold and the files' method table, setting
 * to nil every function whose name finds no row. It only removes, so functions installed after it
 * runs are not checked.
 */
#include "script/reach.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

// Read each row as: calling `name` costs work that grows with `cost`, is
// held by `bound`, and may write `writes`. "(game version)" marks the
// library functions the game offers in versions of its own
// (script/long_calls.h, script/patterns.h, script/script_io.h). Every call
// of every row also runs under the engine's time, instruction and memory
// budgets (script/engine.h).
const ReachRow script_reach[] = {
    {REACH_LUA, "assert", "the number of arguments", "the Lua stack (8000 slots)", "nothing"},
    {REACH_LUA, "collectgarbage", "the heap (a full collection)",
     "(game version) pause and step multiplier within 100..1000, a step within 1024 KB; "
     "a full collection in steps with a look at the clock",
     "nothing"},
    {REACH_LUA, "dofile", "the file's size and what its chunk runs",
     "loaded as loadfile does; the chunk runs under the budgets", "nothing"},
    {REACH_LUA, "error", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "gcinfo", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "getfenv", "a level: the calls on the stack", "needs none", "nothing"},
    {REACH_LUA, "getmetatable", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "ipairs", "(an iterator; each step a fixed amount)", "needs none", "nothing"},
    {REACH_LUA, "load", "the pieces its reader gives",
     "each call it makes passes the call hook: the time budget; precompiled code refused",
     "the compiled function in the state"},
    {REACH_LUA, "loadfile", "the file's size",
     "game-folder files only, by the io rule; precompiled code refused",
     "the compiled function in the state"},
    {REACH_LUA, "loadstring", "the length of the text",
     "the compiler looks at the clock; precompiled code refused",
     "the compiled function in the state"},
    {REACH_LUA, "next", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "pairs", "(an iterator; each step a fixed amount)", "needs none", "nothing"},
    {REACH_LUA, "pcall", "what the function runs", "the budgets of the call it is in", "nothing"},
    {REACH_LUA, "print", "the number of arguments and their length",
     "the write ledger's bytes", "the terminal, control bytes escaped, counted"},
    {REACH_LUA, "rawequal", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "rawget", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "rawset", "a fixed amount of work", "needs none", "tables and values in the state"},
    {REACH_LUA, "select", "its position",
     "positions of any size held within the arguments (game version)", "nothing"},
    {REACH_LUA, "setfenv", "a fixed amount of work",
     "a level: the calls on the stack; C functions refused", "tables and values in the state"},
    {REACH_LUA, "setmetatable", "a fixed amount of work",
     "the files' metatable is out of reach", "tables and values in the state"},
    {REACH_LUA, "tonumber", "the length of the text",
     "the memory ceiling; linear in it", "nothing"},
    {REACH_LUA, "tostring", "the value's __tostring",
     "the call hook; C stack depth (200 calls)", "nothing"},
    {REACH_LUA, "type", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "unpack", "the positions asked",
     "at most 8000 results; positions of any size (game version)", "nothing"},
    {REACH_LUA, "xpcall", "what the function and handler run",
     "the budgets; a stopped call skips the handler", "nothing"},
    {REACH_LUA, "coroutine.create", "a fixed amount of work",
     "the memory ceiling", "tables and values in the state"},
    {REACH_LUA, "coroutine.resume", "what the coroutine runs",
     "the budgets, shared with its maker; nested resumes end at the C stack bound (200)",
     "nothing"},
    {REACH_LUA, "coroutine.running", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "coroutine.status", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "coroutine.wrap", "a fixed amount of work",
     "as coroutine.resume", "tables and values in the state"},
    {REACH_LUA, "coroutine.yield", "the number of arguments",
     "the Lua stack (8000 slots)", "nothing"},
    {REACH_LUA, "string.byte", "the positions asked",
     "a slice of at most the free stack (\"string slice too long\")", "nothing"},
    {REACH_LUA, "string.char", "the number of arguments", "the Lua stack (8000 slots)", "nothing"},
    {REACH_LUA, "string.dump", "the function's size",
     "the memory ceiling; loading it back is refused", "nothing"},
    {REACH_LUA, "string.find", "text and pattern lengths",
     "the pattern functions' step bound and the clock (game version)", "nothing"},
    {REACH_LUA, "string.format", "the format's and texts' lengths",
     "integer conversions of NaN, infinities and numbers past 64 bits refused; the memory "
     "ceiling; a look at the clock (game version)",
     "nothing"},
    {REACH_LUA, "string.gfind", "text and pattern lengths",
     "the pattern functions' step bound and the clock (game version)", "nothing"},
    {REACH_LUA, "string.gmatch", "text and pattern lengths",
     "the pattern functions' step bound and the clock (game version)", "nothing"},
    {REACH_LUA, "string.gsub", "text, pattern and replacement lengths, the count",
     "the pattern functions' step bound and the clock (game version)", "nothing"},
    {REACH_LUA, "string.len", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "string.lower", "the length of the text",
     "the memory ceiling; linear in it", "nothing"},
    {REACH_LUA, "string.match", "text and pattern lengths",
     "the pattern functions' step bound and the clock (game version)", "nothing"},
    {REACH_LUA, "string.rep", "the text's length times the count",
     "results past the memory ceiling refused before they are built; looks at the clock as it "
     "goes: the time budget (game version)",
     "nothing"},
    {REACH_LUA, "string.reverse", "the length of the text",
     "the memory ceiling; linear in it", "nothing"},
    {REACH_LUA, "string.sub", "the length of the text",
     "positions clamped to the text; the memory ceiling; linear in it", "nothing"},
    {REACH_LUA, "string.upper", "the length of the text",
     "the memory ceiling; linear in it", "nothing"},
    {REACH_LUA, "table.concat", "the positions asked and the texts' lengths",
     "looks at the clock as it goes: the time budget; the memory ceiling (game version)",
     "nothing"},
    {REACH_LUA, "table.foreach", "the table's size",
     "each call it makes passes the call hook: the time budget", "nothing"},
    {REACH_LUA, "table.foreachi", "the table's border (#t)",
     "each call it makes passes the call hook: the time budget", "nothing"},
    {REACH_LUA, "table.getn", "the border search (log of #t)", "needs none", "nothing"},
    {REACH_LUA, "table.insert", "the border (#t) minus the position",
     "positions below 1 refused; looks at the clock as it goes: the time budget (game version)",
     "tables and values in the state"},
    {REACH_LUA, "table.maxn", "the table's size",
     "looks at the clock as it goes: the time budget (game version)", "nothing"},
    {REACH_LUA, "table.remove", "the border (#t) minus the position",
     "looks at the clock as it goes: the time budget (game version)",
     "tables and values in the state"},
    {REACH_LUA, "table.setn", "a fixed amount of work", "always refused (obsolete)", "nothing"},
    {REACH_LUA, "table.sort", "the border (#t), n log n comparisons",
     "a heap sort that looks at the clock as it goes: the time budget (game version)",
     "tables and values in the state"},
    {REACH_LUA, "math.abs", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.acos", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.asin", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.atan", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.atan2", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.ceil", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.cos", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.cosh", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.deg", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.exp", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.floor", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.fmod", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.frexp", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.ldexp", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.log", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.log10", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.max", "the number of arguments", "the Lua stack (8000 slots)", "nothing"},
    {REACH_LUA, "math.min", "the number of arguments", "the Lua stack (8000 slots)", "nothing"},
    {REACH_LUA, "math.mod", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.modf", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.pow", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.rad", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.random", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.randomseed", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.sin", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.sinh", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.sqrt", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.tan", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "math.tanh", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "io.close", "a fixed amount of work",
     "standard files are not closed", "closes a script's file"},
    {REACH_LUA, "io.flush", "a fixed amount of work",
     "needs none", "the default output's buffered bytes, counted when written"},
    {REACH_LUA, "io.input", "a fixed amount of work",
     "game-folder files only (the io rule); the standard input reads as empty", "nothing"},
    {REACH_LUA, "io.lines", "the file's line lengths",
     "game-folder files only; the write ledger: bytes, files made, handles open", "nothing"},
    {REACH_LUA, "io.open", "a fixed amount of work",
     "game-folder files only, written only where scripts may write; the write ledger: bytes, "
     "files made, handles open",
     "a new file or one scripts made, counted"},
    {REACH_LUA, "io.output", "a fixed amount of work",
     "as io.open", "a new file or one scripts made, counted"},
    {REACH_LUA, "io.read", "the bytes asked and the file's size",
     "the memory ceiling; the standard input reads as empty", "nothing"},
    {REACH_LUA, "io.tmpfile", "a fixed amount of work", "always refused", "nothing"},
    {REACH_LUA, "io.type", "a fixed amount of work", "needs none", "nothing"},
    {REACH_LUA, "io.write", "the texts' lengths",
     "the write ledger: bytes, files made, handles open", "the default output, counted"},
    {REACH_FILE, "close", "a fixed amount of work",
     "standard files are not closed", "closes the file"},
    {REACH_FILE, "flush", "a fixed amount of work",
     "needs none", "buffered bytes, counted when written"},
    {REACH_FILE, "lines", "the file's line lengths", "the memory ceiling", "nothing"},
    {REACH_FILE, "read", "the bytes asked and the file's size", "the memory ceiling", "nothing"},
    {REACH_FILE, "seek", "a fixed amount of work",
     "a write past the end counts the gap in the write ledger", "nothing"},
    {REACH_FILE, "setvbuf", "a fixed amount of work",
     "the C library sizes the buffer itself", "nothing"},
    {REACH_FILE, "write", "the texts' lengths",
     "the write ledger: bytes, files made, handles open", "the file, counted"},
    {REACH_GAME, "set_event_hook", "a fixed amount of work",
     "19 events, one function each", "the hook's reference in the state"},
    {REACH_GAME, "echo", "the text's length", "the console's line bound", "a console line"},
    {REACH_GAME, "run_cmd", "the console line, and what the command does",
     "only the console commands listed here; the write ledger", "what the command writes, counted"},
    {REACH_GAME, "start_new_game", "a new game",
     "the game's own set-up",
     "a new game; the looks it saves and the match's autosave, counted"},
    {REACH_GAME, "freeze_game", "a fixed amount of work", "needs none", "game state"},
    {REACH_GAME, "unfreeze_game", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "is_game_frozen", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "step_game", "a fixed amount of work", "needs none", "game state"},
    {REACH_GAME, "step_to_end", "the frames left of the turn",
     "the match's frame count", "game state"},
    {REACH_GAME, "edit_game", "a fixed amount of work", "needs none", "game state"},
    {REACH_GAME, "rewind_replay", "a fixed amount of work", "needs none", "game state"},
    {REACH_GAME, "set_ghost", "a fixed amount of work", "needs none", "game state"},
    {REACH_GAME, "get_ghost", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "set_default_rules", "a fixed amount of work", "needs none", "game state"},
    {REACH_GAME, "open_menu", "a fixed amount of work", "menu numbers checked", "the menu shown"},
    {REACH_GAME, "get_shift_key_state", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_world_state", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_bouts", "the bout list", "the list's fixed size", "nothing"},
    {REACH_GAME, "get_customs", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_spectators", "the spectator list", "the list's fixed size", "nothing"},
    {REACH_GAME, "get_player_info", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_game_rules", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_window_size", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_option", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "set_option", "a fixed amount of work",
     "values checked; the window within the screen and 4096 a side",
     "an option (saved with the settings)"},
    {REACH_GAME, "load_player", "a fixed amount of work",
     "plain names under custom/ only", "the fighter's looks in the game"},
    {REACH_GAME, "get_camera_info", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "set_camera_pos", "a fixed amount of work",
     "numbers checked where they enter", "the camera"},
    {REACH_GAME, "set_camera_lookat", "a fixed amount of work",
     "numbers checked where they enter", "the camera"},
    {REACH_GAME, "get_joint_info", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_head_info", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_body_info", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "set_body_pos", "a fixed amount of work",
     "numbers checked where they enter", "game state"},
    {REACH_GAME, "set_body_sides", "a fixed amount of work",
     "numbers checked where they enter", "game state"},
    {REACH_GAME, "set_body_rotation", "a fixed amount of work",
     "numbers checked where they enter", "game state"},
    {REACH_GAME, "get_joint_screen_pos", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_screen_pos", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "set_joint_state", "a fixed amount of work",
     "indexes checked where they enter", "game state"},
    {REACH_GAME, "set_joint_radius", "a fixed amount of work",
     "numbers checked where they enter", "game state"},
    {REACH_GAME, "get_joint_radius", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "set_joint_pos", "a fixed amount of work",
     "numbers checked where they enter", "game state"},
    {REACH_GAME, "get_joint_pos", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_joint_pos2", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_grip_lock", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_grip_info", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "set_grip_info", "a fixed amount of work",
     "indexes checked where they enter", "game state"},
    {REACH_GAME, "open_url", "the text's length",
     "plain http(s) URLs only; one page every 10 s", "starts the desktop's browser"},
    {REACH_GAME, "dismember_joint", "a fixed amount of work",
     "indexes checked where they enter", "game state"},
    {REACH_GAME, "fracture_joint", "a fixed amount of work",
     "indexes checked where they enter", "game state"},
    {REACH_GAME, "get_joint_dismember", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_joint_fracture", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "init_mod_world", "the mod's objects", "the mod limits", "game state"},
    {REACH_GAME, "screenshot", "the window's pixels",
     "the window's size; names by the scripts' write rule; the write ledger",
     "an image file, counted"},
    {REACH_GAME, "set_fov", "a fixed amount of work",
     "numbers checked where they enter", "the camera"},
    {REACH_GAME, "get_body_linear_vel", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_body_angular_vel", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "set_body_force", "a fixed amount of work",
     "numbers checked where they enter", "game state"},
    {REACH_GAME, "set_body_torque", "a fixed amount of work",
     "numbers checked where they enter", "game state"},
    {REACH_GAME, "select_player", "a fixed amount of work",
     "indexes checked where they enter", "game state"},
    {REACH_GAME, "disable_sound", "a fixed amount of work", "needs none", "the sound setting"},
    {REACH_GAME, "enable_sound", "a fixed amount of work", "needs none", "the sound setting"},
    {REACH_GAME, "set_volume", "a fixed amount of work",
     "numbers checked where they enter", "the sound setting"},
    {REACH_GAME, "get_volume", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "load_texture", "the image's size",
     "names under data/script/ only; the script texture table's slots and bytes",
     "a texture in the table"},
    {REACH_GAME, "set_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the drawing colour"},
    {REACH_GAME, "get_color_info", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "set_blood_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "set_joint_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "set_joint_relax_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "set_joint_force_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "set_body_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "set_torso_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "set_ghost_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "set_ground_impact_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "set_gradient_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "set_gradient_primary_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "set_gradient_secondary_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "indicate_joint", "a fixed amount of work",
     "indexes checked where they enter", "game state"},
    {REACH_GAME, "set_decal", "a fixed amount of work",
     "10 characters; indexes checked where they enter", "game state"},
    {REACH_GAME, "draw_ground_impact", "a fixed amount of work",
     "numbers checked where they enter; draws only inside a draw hook", "the frame being drawn"},
    {REACH_GAME, "set_timex_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "set_trail_color", "a fixed amount of work",
     "colour numbers checked where they enter", "the fighter's colours in the game"},
    {REACH_GAME, "add_trail_particle", "a fixed amount of work",
     "the trail's fixed particle count; numbers checked where they enter", "game state"},
    {REACH_GAME, "set_body_texture", "the image's size",
     "indexes checked where they enter; one image of at most 512 x 512 a body",
     "the body's texture in the game"},
    {REACH_GAME, "draw_quad", "a fixed amount of work",
     "numbers checked where they enter; draws only inside a draw hook", "the frame being drawn"},
    {REACH_GAME, "draw_disk", "the slices and loops asked",
     "capped counts; numbers checked where they enter; draws only inside a draw hook",
     "the frame being drawn"},
    {REACH_GAME, "draw_text", "the text's length",
     "the glyph cache's ceiling; numbers checked where they enter; draws only inside a draw hook",
     "the frame being drawn"},
    {REACH_GAME, "draw_right_text", "the text's length",
     "the glyph cache's ceiling; numbers checked where they enter; draws only inside a draw hook",
     "the frame being drawn"},
    {REACH_GAME, "draw_centered_text", "the text's length",
     "the glyph cache's ceiling; numbers checked where they enter; draws only inside a draw hook",
     "the frame being drawn"},
    {REACH_GAME, "draw_chat_input", "a fixed amount of work",
     "numbers checked where they enter; draws only inside a draw hook", "the frame being drawn"},
    {REACH_GAME, "draw_chat_messages", "the chat lines shown",
     "the chat's fixed line count", "the frame being drawn"},
    {REACH_GAME, "draw_boxed_text", "the text's length",
     "the box; the glyph cache's ceiling; numbers checked where they enter; draws only inside a "
     "draw hook",
     "the frame being drawn"},
    {REACH_GAME, "get_errno", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "draw_sphere", "a fixed amount of work",
     "numbers checked where they enter; draws only inside a draw hook", "the frame being drawn"},
    {REACH_GAME, "draw_sphere_m", "a fixed amount of work",
     "numbers checked where they enter; draws only inside a draw hook", "the frame being drawn"},
    {REACH_GAME, "draw_box", "a fixed amount of work",
     "numbers checked where they enter; draws only inside a draw hook", "the frame being drawn"},
    {REACH_GAME, "draw_box_m", "a fixed amount of work",
     "numbers checked where they enter; draws only inside a draw hook", "the frame being drawn"},
    {REACH_GAME, "draw_capsule", "a fixed amount of work",
     "numbers checked where they enter; draws only inside a draw hook", "the frame being drawn"},
    {REACH_GAME, "draw_capsule_m", "a fixed amount of work",
     "numbers checked where they enter; draws only inside a draw hook", "the frame being drawn"},
    {REACH_GAME, "get_num_blood_particles", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_active_bloods", "the blood particles", "their fixed count", "nothing"},
    {REACH_GAME, "get_blood_age", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_blood_radius", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_blood_pos", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_blood_vel", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_total_chat_lines", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_cur_chat_lines", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_compact_chat_lines", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_full_mode_chat_lines", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "get_chat_type", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "draw_chat_message", "the text's length",
     "numbers checked where they enter; draws only inside a draw hook", "the frame being drawn"},
    {REACH_GAME, "chat_input_activate", "a fixed amount of work", "needs none", "the chat line"},
    {REACH_GAME, "chat_input_deactivate", "a fixed amount of work", "needs none", "the chat line"},
    {REACH_GAME, "chat_input_is_active", "a fixed amount of work", "needs none", "nothing"},
    {REACH_GAME, "chat_input_clear", "a fixed amount of work", "needs none", "the chat line"},
    {REACH_GAME, "reset_server", "a fixed amount of work", "needs none", "the server connection"},
    {REACH_GAME, "export_mod", "the world's objects",
     "names by the scripts' write rule under data/mod/; the write ledger", "a mod file, counted"},
    {REACH_COMMAND, "clear", "a fixed amount of work", "needs none", "the chat log"},
    {REACH_COMMAND, "jointsound", "a fixed amount of work",
     "needs none", "an option (saved with the settings)"},
    {REACH_COMMAND, "help", "the command table", "its 49 rows", "console lines"},
    {REACH_COMMAND, "loadmod", "the mod's size",
     "mod files of the game folder; the mod limits",
     "the world, a new game (the match's autosave counted)"},
    {REACH_COMMAND, "zoomplayer", "a fixed amount of work", "needs none", "the camera"},
    {REACH_COMMAND, "resolution", "the window's pixels",
     "within the screen and 4096 a side", "the window; the settings"},
    {REACH_COMMAND, "quit", "a fixed amount of work",
     "needs none", "ends the run (the settings are saved)"},
    {REACH_COMMAND, "loadplayer", "a fixed amount of work", "plain names", "the fighter's looks"},
    {REACH_COMMAND, "povshot", "the scene's objects",
     "names by the scripts' write rule; the write ledger", "a scene file, counted"},
    {REACH_COMMAND, "chatlines", "a fixed amount of work", "numbers checked", "the chat view"},
    {REACH_COMMAND, "smoothcamera", "a fixed amount of work",
     "needs none", "an option (saved with the settings)"},
    {REACH_COMMAND, "altimeter", "a fixed amount of work",
     "needs none", "an option (saved with the settings)"},
    {REACH_COMMAND, "speedometer", "a fixed amount of work",
     "needs none", "an option (saved with the settings)"},
    {REACH_COMMAND, "echo", "the 512-byte argument", "needs none", "console lines"},
    {REACH_COMMAND, "emote", "the 512-byte argument", "needs none", "a chat line to the server"},
    {REACH_COMMAND, "centerprint", "the 512-byte argument", "needs none", "the centre message"},
    {REACH_COMMAND, "connect", "a fixed amount of work",
     "only a host and port the player chose", "a connection"},
    {REACH_COMMAND, "set", "the rule's text", "rules checked by name and range", "the match rules"},
    {REACH_COMMAND, "pass", "a fixed amount of work", "needs none", "the server password sent"},
    {REACH_COMMAND, "exec", "the console script's lines",
     "100,000 lines; each line as a script's; the write ledger counts them; stops once "
     "the script's time is spent",
     "what its lines write, counted"},
    {REACH_COMMAND, "exportworld", "the world's objects",
     "names by the scripts' write rule; the write ledger", "a mod file, counted"},
    {REACH_COMMAND, "option", "a fixed amount of work",
     "values checked; the window within the screen and 4096 a side",
     "an option (saved with the settings)"},
    {REACH_COMMAND, "benchmark", "a fixed amount of work",
     "needs none", "an option (saved with the settings)"},
    {REACH_COMMAND, "setframes", "a fixed amount of work", "the rule's range", "the match rules"},
    {REACH_COMMAND, "moveplayer", "a fixed amount of work",
     "positions within the world's range", "a fighter's position"},
    {REACH_COMMAND, "loadscript", "the script",
     "the script loader's own budget and nesting bound", "what the script writes, counted"},
    {REACH_COMMAND, "removehooks", "a fixed amount of work", "needs none", "the hooks"},
    {REACH_COMMAND, "smartcamera", "a fixed amount of work", "needs none", "the camera"},
    {REACH_COMMAND, "rumblecam", "a fixed amount of work", "needs none", "the camera"},
    {REACH_COMMAND, "clearblood", "a fixed amount of work", "needs none", "the floor stains"},
    {REACH_COMMAND, "worldshader", "a fixed amount of work", "numbers checked", "the world shader"},
    {REACH_COMMAND, "loadworldshader", "the preset's size",
     "presets under data/shader/", "the world shader"},
    {REACH_COMMAND, "exportworldshader", "a fixed amount of work",
     "names by the scripts' write rule; the write ledger", "a preset file, counted"},
    {REACH_COMMAND, "frameskip", "a fixed amount of work",
     "needs none", "an option (saved with the settings)"},
    {REACH_COMMAND, "login", "a fixed amount of work",
     "only to a server the player chose", "the login sent"},
    {REACH_COMMAND, "spec", "a fixed amount of work", "needs none", "a line to the server"},
    {REACH_COMMAND, "enter", "a fixed amount of work", "needs none", "a line to the server"},
    {REACH_COMMAND, "timecolor", "a fixed amount of work", "needs none", "the time colour"},
    {REACH_COMMAND, "search", "the server list", "its fixed size", "console lines"},
    {REACH_COMMAND, "join", "a fixed amount of work", "listed servers only", "a connection"},
    {REACH_COMMAND, "list", "the server list", "its fixed size", "console lines"},
    {REACH_COMMAND, "refresh", "a fixed amount of work", "needs none", "the server list fetched"},
    {REACH_COMMAND, "addbuddy", "the buddy list",
     "the write ledger", "the buddy list file, counted"},
    {REACH_COMMAND, "removebuddy", "the buddy list",
     "the write ledger", "the buddy list file, counted"},
    {REACH_COMMAND, "listbuddy", "the buddy list", "the names it holds", "console lines"},
    {REACH_COMMAND, "listequipment", "a fixed amount of work", "needs none", "console lines"},
    {REACH_COMMAND, "ordereddrawing", "a fixed amount of work",
     "needs none", "an option (saved with the settings)"},
    {REACH_COMMAND, "motionblur", "a fixed amount of work",
     "needs none", "an option (saved with the settings)"},
    {0, nullptr, nullptr, nullptr, nullptr},
};

// The scan follows table order and stops at the closing row, whose name is null; the first row
// matching both kind and name wins. The kind matters: "echo" is both a game function and a console
// command, each kind finds its own row, and "echo" asked as REACH_LUA finds nothing.
const ReachRow *find_reach_row(int kind, const char *name)
{
    // A null name matches nothing and never reaches strcmp.
    if (!name)
        return nullptr;
    for (const ReachRow *row = script_reach; row->name; row++)
        if (row->kind == kind && strcmp(row->name, name) == 0)
            return row;
    // An unlisted name ends here, for instance "os.time" or "require", for which the table has no
    // row of any kind.
    return nullptr;
}

// Nonzero only for names with a REACH_COMMAND row, such as "exec" or "loadmod". A name listed only
// as a game function, like "draw_text", gives 0.
int script_reaches_command(const char *name) { return find_reach_row(REACH_COMMAND, name) != nullptr; }

namespace {

// A global function is offered as a library function ("unpack") or a game
// function ("draw_text").
int global_reached(const char *name)
{
    // A bare global name is checked against both kinds, because base functions like "unpack" are
    // REACH_LUA rows and game functions like "draw_text" are REACH_GAME rows.
    return find_reach_row(REACH_LUA, name) || find_reach_row(REACH_GAME, name);
}

// qualified is "table.key" as drop_unreached builds it, and only REACH_LUA rows answer. "math.sin"
// stays, while a function at "math.foo", or under any table with no rows of its own, is dropped.
int library_reached(const char *qualified) { return find_reach_row(REACH_LUA, qualified) != nullptr; }

// File methods are looked up by their bare names, such as "read" or "seek".
int method_reached(const char *name) { return find_reach_row(REACH_FILE, name) != nullptr; }

// Sets to nil every function of the table at the top whose name (prefix
// and key) the test rejects; string keys only name functions.
void drop_unreached(lua_State *L, const char *prefix, int (*reached)(const char *))
{
    // The keys to drop are gathered first: a table must not change under
    // lua_next.
    lua_newtable(L);
    // dropped counts the keys stored at 1..dropped in the new list table. From here the stack
    // holds the target table, the list, and then the key that lua_next works from.
    int dropped = 0;
    lua_pushnil(L);
    // lua_next reaches the target at -3, below the list and the current key.
    while (lua_next(L, -3) != 0) {
        int function = lua_isfunction(L, -1);
        // Only the key stays on the stack. Values that are not functions, such as the library
        // tables among the globals, are never dropped.
        lua_pop(L, 1);
        if (!function)
            continue;
        // An empty name means the key could not be named, and its function is dropped.
        char name[96] = "";
        // lua_tolstring is called only on string keys. On a number key it would turn the key into
        // a string in place and break the lua_next walk.
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t length = 0;
            const char *key = lua_tolstring(L, -1, &length);
            // A key with a zero byte inside stays unnamed, so it cannot pass as a shorter listed
            // name. A name longer than 95 bytes is cut by snprintf and matches no row, because
            // every row's name is far shorter.
            if (strlen(key) == length)
                snprintf(name, sizeof name, "%s%s", prefix, key);
        }
        // Listed functions are kept; every other function is remembered for removal.
        if (name[0] && reached(name))
            continue;
        // A copy of the key goes into the list, and the original stays for lua_next. With the copy
        // pushed, the list sits at -3, below the key and its copy.
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, ++dropped);
    }
    // The second pass runs once the walk is over. The target is at -4, under the list, the key and
    // nil, and lua_rawset clears the entry without calling any __newindex.
    for (int i = 1; i <= dropped; i++) {
        lua_rawgeti(L, -1, i);
        lua_pushnil(L);
        lua_rawset(L, -4);
    }
    // Pops the list, leaving the stack as it was on entry.
    lua_pop(L, 1);
}

}  // namespace

// Leaves the stack as it found it. What it removes depends only on the rows above and on the names
// present in the state when it runs.
void offer_only_reached(lua_State *L)
{
    // The functions of every table the globals hold (the libraries, and
    // any other a library left there; _G aside), by "table.key"; then the
    // globals' own.
    lua_pushnil(L);
    // Library tables change during this walk, but the globals table itself does not, so lua_next
    // over the globals stays valid. While drop_unreached works, the key is at -2 and the library
    // table is at the top.
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        // _G points back at the globals, which are handled once below with bare names. A table
        // stored under a key that is not a string is left alone.
        if (lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_GLOBALSINDEX) &&
            lua_type(L, -2) == LUA_TSTRING) {
            char prefix[64];
            // The key is known to be a string, so lua_tostring does not convert it in place; the
            // key "string" gives the prefix "string.". A library name longer than 62 bytes is cut
            // short.
            snprintf(prefix, sizeof prefix, "%s.", lua_tostring(L, -2));
            drop_unreached(L, prefix, library_reached);
        }
        // Pops the table and keeps the key for the next lua_next.
        lua_pop(L, 1);
    }
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    // The globals themselves: library tables stay, since only functions are dropped, and each bare
    // function name needs a REACH_LUA or REACH_GAME row. "print" stays, while a function under a
    // global name such as "require", which has no row, is removed.
    drop_unreached(L, "", global_reached);
    lua_pop(L, 1);
    // The files' methods: the table that the files' metatable reads them
    // from.
    luaL_getmetatable(L, LUA_FILEHANDLE);
    if (lua_istable(L, -1)) {
        // Methods are filtered in the __index table, where a file handle's method calls are looked
        // up. Only names with a REACH_FILE row, such as "write" or "lines", stay.
        lua_getfield(L, -1, "__index");
        if (lua_istable(L, -1))
            drop_unreached(L, "", method_reached);
        // Pops __index here and the metatable next, so the stack ends as it began.
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}
