#include "script/long_calls.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstring>

#include "script/engine.h"

// Written in the style of C: errors are raised with luaL_error, which jumps
// over every frame in between, so nothing here owns anything.

namespace {

// Steps (comparisons, fields, copies) between two looks at the clock.
// UNPACK_MAX: at most so many results from one unpack (the C stack of Lua
// 5.1 holds 8000 slots).
enum { CLOCK_STEPS = 4096, UNPACK_MAX = 8000 };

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

// ---- positions and counts from script numbers ------------------------------------

// Lua 5.1 reads positions with luaL_checkint, whose conversion of a number
// past the int range (or of NaN) is undefined; here a position is the
// number cut toward zero and held within +-2^53, where every whole number
// is exact. NaN is refused.
const double POSITION_LIMIT = 9007199254740992.0;   // 2^53

long long position_arg(lua_State *L, int arg)
{
    lua_Number v = luaL_checknumber(L, arg);
    if (v != v)
        luaL_argerror(L, arg, "number has no integer representation");
    if (v > POSITION_LIMIT)
        v = POSITION_LIMIT;
    if (v < -POSITION_LIMIT)
        v = -POSITION_LIMIT;
    return (long long)v;
}

long long opt_position_arg(lua_State *L, int arg, long long fallback)
{
    return lua_isnoneornil(L, arg) ? fallback : position_arg(L, arg);
}

// t[key] := the value at the top (popped), raw, for any whole number key.
void raw_set_at(lua_State *L, int table, long long key)
{
    lua_pushnumber(L, (lua_Number)key);
    lua_insert(L, -2);
    lua_rawset(L, table);
}

// Pushes t[key], raw.
void raw_get_at(lua_State *L, int table, long long key)
{
    lua_pushnumber(L, (lua_Number)key);
    lua_rawget(L, table);
}

// ---- unpack and select ---------------------------------------------------------

// The elements i..j go on the stack only when there is room for them all
// (the stock version works out their count in int arithmetic, which wraps
// for far-apart ends and then writes past the stack).
int bounded_unpack(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    long long i = opt_position_arg(L, 2, 1);
    long long e = lua_isnoneornil(L, 3) ? (long long)lua_objlen(L, 1) : position_arg(L, 3);
    if (i > e)
        return 0;
    long long n = e - i + 1;
    if (n >= UNPACK_MAX || !lua_checkstack(L, (int)n))
        return luaL_error(L, "too many results to unpack");
    for (long long k = i; k <= e; k++)
        raw_get_at(L, 1, k);
    return (int)n;
}

int bounded_select(lua_State *L)
{
    int n = lua_gettop(L);
    if (lua_type(L, 1) == LUA_TSTRING && *lua_tostring(L, 1) == '#') {
        lua_pushinteger(L, n - 1);
        return 1;
    }
    long long i = position_arg(L, 1);
    if (i < 0)
        i = n + i;
    else if (i > n)
        i = n;
    luaL_argcheck(L, 1 <= i, 1, "index out of range");
    return n - (int)i;
}

// ---- table.insert, table.remove, table.maxn -------------------------------------

// Inserting moves the elements from pos to the border up by one; a
// position past the border is set without a move, as in Lua 5.1. A
// position below 1 would make Lua 5.1 move every slot down to it, one by
// one (2^31 of them for -2^31): it is refused. The moves look at the
// clock, since a table whose border lies far out (a few keys, far apart,
// where # searches by doubling) has few elements and a long way to move.
int bounded_insert(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    long long e = (long long)lua_objlen(L, 1) + 1;
    long long pos = e;
    switch (lua_gettop(L)) {
    case 2:
        break;
    case 3:
        pos = position_arg(L, 2);
        luaL_argcheck(L, pos >= 1, 2, "position out of bounds");
        if (pos > e)
            e = pos;
        break;
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    Pace p = {L, 0};
    for (long long i = e; i > pos; i--) {
        pace(&p);
        raw_get_at(L, 1, i - 1);
        raw_set_at(L, 1, i);
    }
    lua_pushvalue(L, -1);   // the value: the last argument
    raw_set_at(L, 1, pos);
    return 0;
}

// As in Lua 5.1: nothing for a position outside 1..#t; the moves look at
// the clock as insert's do.
int bounded_remove(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    long long e = (long long)lua_objlen(L, 1);
    long long pos = opt_position_arg(L, 2, e);
    if (!(1 <= pos && pos <= e))
        return 0;
    lua_settop(L, 2);
    raw_get_at(L, 1, pos);   // the result, kept at index 3
    Pace p = {L, 0};
    for (; pos < e; pos++) {
        pace(&p);
        raw_get_at(L, 1, pos + 1);
        raw_set_at(L, 1, pos);
    }
    lua_pushnil(L);
    raw_set_at(L, 1, e);
    return 1;
}

// Every key is looked at, with a look at the clock as it goes.
int bounded_maxn(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Number max = 0;
    Pace p = {L, 0};
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        pace(&p);
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            lua_Number v = lua_tonumber(L, -1);
            if (v > max)
                max = v;
        }
    }
    lua_pushnumber(L, max);
    return 1;
}

// ---- string.format -------------------------------------------------------------

// Lua 5.1's format, item by item, with two differences: the number of a
// %c, %d, %i, %o, %u, %x or %X is refused when the conversion to an integer
// would be undefined (NaN, the infinities, numbers past 64 bits; the stock
// function casts whatever it gets), and the walk over the format looks at
// the clock as it goes.
const char FORMAT_FLAGS[] = "-+ #0";
enum { FORMAT_BYTES = sizeof FORMAT_FLAGS + 12, FORMAT_ITEM_BYTES = 512 };

int is_digit(char c) { return c >= '0' && c <= '9'; }

// Copies the item at spec (after its '%') into form as "%...", with at most
// two digits of width and of precision; returns its conversion letter's
// place.
const char *scan_format(lua_State *L, const char *spec, char *form)
{
    const char *p = spec;
    while (*p != '\0' && strchr(FORMAT_FLAGS, *p) != nullptr)
        p++;
    if ((size_t)(p - spec) >= sizeof FORMAT_FLAGS)
        luaL_error(L, "invalid format (repeated flags)");
    for (int k = 0; k < 2 && is_digit(*p); k++)
        p++;
    if (*p == '.') {
        p++;
        for (int k = 0; k < 2 && is_digit(*p); k++)
            p++;
    }
    if (is_digit(*p))
        luaL_error(L, "invalid format (width or precision too long)");
    *form++ = '%';
    memcpy(form, spec, (size_t)(p - spec) + 1);
    form[p - spec + 1] = '\0';
    return p;
}

// "%5d" becomes "%5ld": the integer conversions print a long.
void widen_integer_format(char *form)
{
    size_t l = strlen(form);
    char conversion = form[l - 1];
    form[l - 1] = 'l';
    form[l] = conversion;
    form[l + 1] = '\0';
}

// The argument as the integer the conversion prints; refused when no
// integer stands for it.
long integer_item(lua_State *L, int arg, int is_unsigned)
{
    lua_Number v = luaL_checknumber(L, arg);
    if (v >= -9223372036854775808.0 && v < 9223372036854775808.0)
        return (long)v;
    if (is_unsigned && v >= 0 && v < 18446744073709551616.0)
        return (long)(unsigned long)v;
    luaL_argerror(L, arg, "number has no integer representation");
    return 0;
}

void add_quoted(lua_State *L, luaL_Buffer *b, int arg)
{
    size_t l = 0;
    const char *s = luaL_checklstring(L, arg, &l);
    luaL_addchar(b, '"');
    for (; l > 0; l--, s++) {
        switch (*s) {
        case '"':
        case '\\':
        case '\n':
            luaL_addchar(b, '\\');
            luaL_addchar(b, *s);
            break;
        case '\r':
            luaL_addlstring(b, "\\r", 2);
            break;
        case '\0':
            luaL_addlstring(b, "\\000", 4);
            break;
        default:
            luaL_addchar(b, *s);
            break;
        }
    }
    luaL_addchar(b, '"');
}

int bounded_format(lua_State *L)
{
    int top = lua_gettop(L);
    int arg = 1;
    size_t length = 0;
    const char *c = luaL_checklstring(L, arg, &length);
    const char *end = c + length;
    Pace p = {L, 0};
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (c < end) {
        pace(&p);
        if (*c != '%') {
            luaL_addchar(&b, *c++);
            continue;
        }
        if (*++c == '%') {
            luaL_addchar(&b, *c++);
            continue;
        }
        char form[FORMAT_BYTES];
        char item[FORMAT_ITEM_BYTES];
        if (++arg > top)
            luaL_argerror(L, arg, "no value");
        c = scan_format(L, c, form);
        switch (*c++) {
        case 'c':
            snprintf(item, sizeof item, form, (int)integer_item(L, arg, 0));
            break;
        case 'd':
        case 'i':
            widen_integer_format(form);
            snprintf(item, sizeof item, form, integer_item(L, arg, 0));
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            widen_integer_format(form);
            snprintf(item, sizeof item, form, (unsigned long)integer_item(L, arg, 1));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            snprintf(item, sizeof item, form, (double)luaL_checknumber(L, arg));
            break;
        case 'q':
            add_quoted(L, &b, arg);
            continue;
        case 's': {
            size_t l = 0;
            const char *s = luaL_checklstring(L, arg, &l);
            if (!strchr(form, '.') && l >= 100) {
                // Too long for the item's buffer, and with no precision
                // nothing to cut: the text as it is.
                lua_pushvalue(L, arg);
                luaL_addvalue(&b);
                continue;
            }
            snprintf(item, sizeof item, form, s);
            break;
        }
        default:
            return luaL_error(L, "invalid option '%%%c' to 'format'", *(c - 1));
        }
        luaL_addlstring(&b, item, strlen(item));
    }
    luaL_pushresult(&b);
    return 1;
}

}  // namespace

// Each install sets its rows' functions in the table at the top.
void install_bounded_table_functions(lua_State *L)
{
    static const luaL_Reg rows[] = {{"sort", bounded_sort},     {"concat", bounded_concat},
                                    {"insert", bounded_insert}, {"remove", bounded_remove},
                                    {"maxn", bounded_maxn},     {nullptr, nullptr}};
    luaL_register(L, nullptr, rows);
}

void install_bounded_rep(lua_State *L)
{
    static const luaL_Reg rows[] = {{"rep", bounded_rep}, {nullptr, nullptr}};
    luaL_register(L, nullptr, rows);
}

void install_bounded_base_functions(lua_State *L)
{
    static const luaL_Reg rows[] = {
        {"unpack", bounded_unpack},
        {"select", bounded_select},
        {"collectgarbage", bounded_collectgarbage},
        {nullptr, nullptr}};
    luaL_register(L, nullptr, rows);
}

void install_bounded_format(lua_State *L)
{
    static const luaL_Reg rows[] = {{"format", bounded_format}, {nullptr, nullptr}};
    luaL_register(L, nullptr, rows);
}
