#include "script/engine.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/text.h"
#include "platform/loop.h"
#include "script/api_game.h"
#include "script/engine_parts.h"
#include "script/hooks.h"
#include "script/write_ledger.h"

// Loading and running the scripts under "data/script/", and the state's
// life: made, filled (script/state.cpp), bounded (script/budget.cpp),
// closed.
enum { REQUEST_BUFFER = 256 };

int script_engine_usable(const ScriptEngine *engine)
{
    return engine && engine->state && engine->owner == std::this_thread::get_id();
}

const char *script_error_text(lua_State *L)
{
    const char *message = lua_tostring(L, -1);
    return message ? message : "(error object is not a string)";
}

void script_tell_player(const char *line)
{
    // The game's own line about scripts: never counted, never dropped.
    write_ledger_enter_uncounted();
    fprintf(stderr, "%s\n", line);
    write_ledger_leave_uncounted();
    script_shell.echo_nohook(line, 4);
}

static int unprotected_error(lua_State *L)
{
    print_diagnostic("Lua: unprotected error: %s\n", script_error_text(L));
    return 0;
}

// ---- lifecycle ---------------------------------------------------------------------

int create_script_engine(ScriptEngine *engine)
{
    if (!engine)
        return 1;
    engine->state = nullptr;
    engine->error_flag = 0;
    return init_script_engine(engine);
}

int init_script_engine(ScriptEngine *engine)
{
    if (!engine)
        return 1;
    if (engine->state)
        destroy_script_engine(engine);
    engine->owner = std::this_thread::get_id();
    ScriptLimits *limits = &engine->limits;
    if (limits->hook_instructions <= 0)
        limits->hook_instructions = SCRIPT_HOOK_INSTRUCTIONS;
    if (limits->run_instructions <= 0)
        limits->run_instructions = SCRIPT_RUN_INSTRUCTIONS;
    if (limits->memory_ceiling == 0)
        limits->memory_ceiling = SCRIPT_MEMORY_CEILING;
    if (limits->frame_milliseconds <= 0)
        limits->frame_milliseconds = SCRIPT_FRAME_MILLISECONDS;
    if (limits->run_milliseconds <= 0)
        limits->run_milliseconds = SCRIPT_RUN_MILLISECONDS;
    if (!limits->clock)
        limits->clock = script_thread_cpu_ns;
    limits->frame_spent_ns = 0;
    limits->memory_in_use = 0;
    limits->memory_after_collection = 0;
    limits->depth = 0;
    limits->stopped = SCRIPT_GOING;
    limits->collection_wanted = 0;
    limits->state = nullptr;
    engine->state = lua_newstate(script_limited_alloc, limits);
    limits->state = engine->state;
    write_ledger_open(&engine->writes, engine->state, engine);
    if (!engine->state) {
        fprintf(stderr, "Lua: cannot create a state\n");
        engine->error_flag = 1;
        return 1;
    }
    lua_atpanic(engine->state, unprotected_error);
    lua_sethook(engine->state, script_budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, BUDGET_SLICE);
    if (lua_cpcall(engine->state, build_script_state, nullptr) != 0) {
        print_diagnostic("Lua script error: %s\n", script_error_text(engine->state));
        lua_settop(engine->state, 0);
    }
    clear_event_hooks(engine);
    return load_script_file(engine, "startup.lua");
}

void destroy_script_engine(ScriptEngine *engine)
{
    if (!engine || !engine->state)
        return;
    lua_close(engine->state);
    write_ledger_close(&engine->writes);
    engine->state = nullptr;
    engine->limits.state = nullptr;
    script_forget_stop(&engine->limits);
    // Closing the state freed every hook function.
    for (int i = 0; i < EVENT_HOOK_COUNT; i++)
        event_hook_refs[i] = LUA_NOREF;
}

// ---- loading -----------------------------------------------------------------------

static int set_arg1(lua_State *L)
{
    lua_pushstring(L, static_cast<const char *>(lua_touserdata(L, 1)));
    lua_setfield(L, LUA_GLOBALSINDEX, "ARG1");
    return 0;
}

// Loads the file named by the light userdata and runs it.
static int run_script_body(lua_State *L)
{
    const char *path = static_cast<const char *>(lua_touserdata(L, 1));
    if (load_script_chunk(L, path) != 0)
        return lua_error(L);
    lua_call(L, 0, 0);
    return 0;
}

// Scripts running now, each inside a load of its own.
static int running_scripts;
enum { MAX_NESTED_LOADS = 2 };

static int fail_load(ScriptEngine *engine, const char *name, const char *message)
{
    engine->error_flag = 1;
    print_diagnostic("Lua script error in file %s: %s\n", name, message);
    return 1;
}

int load_script_file(ScriptEngine *engine, const char *request)
{
    if (!engine)
        return 1;
    engine->error_flag = 0;
    char name[REQUEST_BUFFER] = {0};
    char argument[REQUEST_BUFFER] = {0};
    // "%64s %32s": a first word longer than 64 bytes gives its first 64
    // bytes as the name and the next (up to 32) bytes of the same word as
    // the argument.
    sscanf(request ? request : "", "%64s %32s", name, argument);

    if (!script_engine_usable(engine))
        return fail_load(engine, name, "no usable Lua state");
    // A running script may load another (which may load one more); deeper
    // chains, such as a startup.lua that loads a script, would recurse
    // without end.
    if (quit_signal_received())
        return fail_load(engine, name, "not run: the game is quitting");
    if (running_scripts > MAX_NESTED_LOADS)
        return fail_load(engine, name, "scripts loading scripts nested too deep");

    if (strcmp(name, "startup.lua") != 0) {
        clear_event_hooks(engine);
        load_script_file(engine, "startup.lua");
        engine->error_flag = 0;
    }
    lua_State *L = engine->state;
    int top = lua_gettop(L);
    if (lua_cpcall(L, set_arg1, argument) != 0) {
        fail_load(engine, name, script_error_text(L));
        lua_settop(L, top);
        return 1;
    }
    if (!is_safe_script_name(name))
        return fail_load(engine, name, "unsafe script path");

    char path[REQUEST_BUFFER + 16];
    snprintf(path, sizeof path, "data/script/%s", name);
    // The loader goes by the io functions' rule: a link that leads out of
    // the game's folders is not followed.
    if (const char *why = script_path_refusal(path, strlen(path))) {
        char message[sizeof path + 64];
        snprintf(message, sizeof message, "%s: %s", path, why);
        return fail_load(engine, name, message);
    }
    running_scripts++;
    int outcome = script_guarded_call(engine, SCRIPT_BUDGET_RUN, run_script_body, path);
    running_scripts--;
    if (outcome == SCRIPT_CALL_OK) {
        engine->error_flag = 0;
        lua_settop(L, top);
        return 0;
    }
    if (outcome == SCRIPT_CALL_SKIPPED)
        return fail_load(engine, name, "not run: the game is quitting");
    if (outcome == SCRIPT_CALL_STOPPED) {
        char message[200];
        snprintf(message, sizeof message, "stopped: %s", script_stop_reason());
        fail_load(engine, name, message);
        lua_settop(L, top);
        return 1;
    }
    fail_load(engine, name, script_error_text(L));
    lua_settop(L, top);
    return 1;
}
