#include "script/long_calls.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/engine.h"

// Written in the style of C: errors are raised with luaL_error, which jumps
// over every frame in between, so nothing here owns anything.

namespace {

// Steps (comparisons, fields, copies) between two looks at the clock.
enum { CLOCK_STEPS = 4096 };

struct Pace {
    lua_State *L;
    int steps;
};

inline void pace(Pace *p)
{
    if (++p->steps >= CLOCK_STEPS) {
        p->steps = 0;
        script_check_time(p->L);
    }
}

// ---- table.sort: a heap sort (no recursion, no worst case past n log n,
// and no index outside 1..n whatever the order function answers) ---------

// a < b for the values at the stack indexes a and b, by the order function
// at index 2 or by Lua's "<".
int sort_less(lua_State *L, int a, int b, Pace *p)
{
    pace(p);
    if (lua_isnil(L, 2))
        return lua_lessthan(L, a, b);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, a > 0 ? a : a - 1);
    lua_pushvalue(L, b > 0 ? b : b - 2);
    lua_call(L, 2, 1);
    int less = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return less;
}

// Moves element k of the heap 1..n down to its place.
void sift_down(lua_State *L, int k, int n, Pace *p)
{
    lua_rawgeti(L, 1, k);   // the moving value, at the top while it moves
    while (2 * k <= n) {
        int j = 2 * k;
        if (j < n) {
            lua_rawgeti(L, 1, j);
            lua_rawgeti(L, 1, j + 1);
            if (sort_less(L, -2, -1, p))
                j++;
            lua_pop(L, 2);
        }
        lua_rawgeti(L, 1, j);
        // The moving value stays at -2, the child is at -1.
        if (!sort_less(L, -2, -1, p)) {
            lua_pop(L, 1);
            break;
        }
        lua_rawseti(L, 1, k);   // the child goes up
        k = j;
    }
    lua_rawseti(L, 1, k);
}

int bounded_sort(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = (int)lua_objlen(L, 1);
    if (!lua_isnoneornil(L, 2))
        luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    luaL_checkstack(L, 8, "too many arguments");
    Pace p = {L, 0};
    for (int k = n / 2; k >= 1; k--)
        sift_down(L, k, n, &p);
    for (int end = n; end > 1; end--) {
        lua_rawgeti(L, 1, 1);
        lua_rawgeti(L, 1, end);
        lua_rawseti(L, 1, 1);
        lua_rawseti(L, 1, end);
        sift_down(L, 1, end - 1, &p);
    }
    return 0;
}

// ---- table.concat ----------------------------------------------------------------

int bounded_concat(lua_State *L)
{
    size_t lsep = 0;
    const char *sep = luaL_optlstring(L, 2, "", &lsep);
    luaL_checktype(L, 1, LUA_TTABLE);
    int i = luaL_optint(L, 3, 1);
    int last = luaL_opt(L, luaL_checkint, 4, (int)lua_objlen(L, 1));
    Pace p = {L, 0};
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (; i <= last; i++) {
        pace(&p);
        lua_rawgeti(L, 1, i);
        if (!lua_isstring(L, -1))
            luaL_error(L, "invalid value (%s) at index %d in table for 'concat'",
                       luaL_typename(L, -1), i);
        luaL_addvalue(&b);
        if (i == last)
            break;   // also keeps i from passing the int range
        luaL_addlstring(&b, sep, lsep);
    }
    luaL_pushresult(&b);
    return 1;
}

// ---- string.rep ----------------------------------------------------------------

// An empty text or a count below one gives "" at once (the stock loop would
// spin through the count), and a result larger than the memory ceiling is
// refused before anything is built.
int bounded_rep(lua_State *L)
{
    size_t length = 0;
    const char *s = luaL_checklstring(L, 1, &length);
    lua_Number count = luaL_checknumber(L, 2);
    if (length == 0 || !(count >= 1)) {
        lua_pushliteral(L, "");
        return 1;
    }
    if (count * (double)length > (double)script_memory_ceiling(L))
        return luaL_error(L, "resulting string too large");
    int n = luaL_checkint(L, 2);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // A look at the clock every so many bytes, whatever the text's length.
    size_t since = 0;
    while (n-- > 0) {
        luaL_addlstring(&b, s, length);
        since += length;
        if (since >= 64 * 1024) {
            since = 0;
            script_check_time(L);
        }
    }
    luaL_pushresult(&b);
    return 1;
}

// ---- collectgarbage ---------------------------------------------------------------

// The collector's settings a script may choose: outside these a single
// allocation could run whole collections back to back ("setpause" 0 with
// a huge "setstepmul"; a "setstepmul" of 0 takes off the step's limit).
enum { GC_SETTING_LOW = 100, GC_SETTING_HIGH = 1000, GC_STEP_KB_HIGH = 1024 };

int clamped(lua_Integer value, int low, int high)
{
    return value < low ? low : value > high ? high : (int)value;
}

// Runs the collector in steps, with a look at the clock after each, until
// `cycles` cycles have ended (the one under way and, for a full
// collection, one more that sees every object).
void stepped_collection(lua_State *L, int cycles)
{
    while (cycles > 0) {
        if (lua_gc(L, LUA_GCSTEP, 0))
            cycles--;
        script_check_time(L);
    }
}

// Lua 5.1's collectgarbage with bounded settings: a pause or step
// multiplier outside 100..1000 is taken as the nearest end of it, a step
// of more than 1024 KB as 1024 KB, and a full collection runs in steps on
// the script's time. Answers as Lua 5.1's does.
int bounded_collectgarbage(lua_State *L)
{
    static const char *const options[] = {"stop", "restart", "collect", "count", "step",
                                          "setpause", "setstepmul", nullptr};
    int option = luaL_checkoption(L, 1, "collect", options);
    lua_Integer arg = luaL_optinteger(L, 2, 0);
    switch (option) {
    case 0:
        lua_gc(L, LUA_GCSTOP, 0);
        break;
    case 1:
        lua_gc(L, LUA_GCRESTART, 0);
        break;
    case 2:
        stepped_collection(L, 2);
        break;
    case 3: {
        int kb = lua_gc(L, LUA_GCCOUNT, 0);
        int bytes = lua_gc(L, LUA_GCCOUNTB, 0);
        lua_pushnumber(L, kb + (lua_Number)bytes / 1024);
        return 1;
    }
    case 4: {
        int kb = arg < 0 ? 0 : arg > GC_STEP_KB_HIGH ? GC_STEP_KB_HIGH : (int)arg;
        lua_pushboolean(L, lua_gc(L, LUA_GCSTEP, kb));
        script_check_time(L);
        return 1;
    }
    case 5:
        lua_pushinteger(L, lua_gc(L, LUA_GCSETPAUSE, clamped(arg, GC_SETTING_LOW, GC_SETTING_HIGH)));
        return 1;
    default:
        lua_pushinteger(L,
                        lua_gc(L, LUA_GCSETSTEPMUL, clamped(arg, GC_SETTING_LOW, GC_SETTING_HIGH)));
        return 1;
    }
    lua_pushinteger(L, 0);
    return 1;
}

}  // namespace

void install_bounded_collectgarbage(lua_State *L)
{
    lua_pushcfunction(L, bounded_collectgarbage);
    lua_setfield(L, LUA_GLOBALSINDEX, "collectgarbage");
}

void install_bounded_table_functions(lua_State *L)
{
    lua_pushcfunction(L, bounded_sort);
    lua_setfield(L, -2, "sort");
    lua_pushcfunction(L, bounded_concat);
    lua_setfield(L, -2, "concat");
}

void install_bounded_rep(lua_State *L)
{
    lua_pushcfunction(L, bounded_rep);
    lua_setfield(L, -2, "rep");
}
