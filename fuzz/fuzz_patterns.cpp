// fuzz-kind: parse
// fuzz-corpus: patterns
// fuzz-sources: script/patterns.cpp
//
// The scripts' bounded pattern functions (string.find, match, gmatch and
// gsub) held against Lua 5.1's own on the same text and pattern. The first
// byte picks the function and its start position; the rest is the text, a
// zero byte, and the pattern. The bounded one must never crash, hang or
// overflow the stack; unless it refused the pattern as too complex, it
// must give what Lua's gives (values or error message alike).
#include <cstdint>
#include <cstring>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "script/patterns.h"

// The engine's time check: no script budget runs here.
void script_check_time(lua_State *) {}

namespace {

lua_State *bounded_state;
lua_State *stock_state;

lua_State *new_state(bool bounded)
{
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
    if (bounded) {
        lua_getfield(L, LUA_GLOBALSINDEX, "string");
        install_bounded_patterns(L);
        lua_pop(L, 1);
    }
    // run(op, init, text, pattern): every result as one text.
    const char *code =
        "local ops = {\n"
        "  function(s, p, i) return string.find(s, p, i) end,\n"
        "  function(s, p, i) return string.match(s, p, i) end,\n"
        "  function(s, p, i) local t = {} for a, b in string.gmatch(s, p) do\n"
        "    t[#t + 1] = tostring(a) .. ',' .. tostring(b) if #t > 100 then break end end\n"
        "    return table.concat(t, ';') end,\n"
        "  function(s, p, i) return string.gsub(s, p, '<%0|%1>', i) end,\n"
        "  function(s, p, i) return string.gsub(s, p, function(a, b) return b or a end) end,\n"
        "  function(s, p, i) return string.find(s, p, i, true) end,\n"
        "}\n"
        "function run(op, i, s, p)\n"
        "  local r = {n = 0}\n"
        "  local function keep(...) r.n = select('#', ...) for k = 1, r.n do r[k] = tostring((select(k, ...))) end end\n"
        "  keep(pcall(ops[op], s, p, i))\n"
        "  return table.concat(r, '|', 1, r.n)\n"
        "end\n";
    if (luaL_dostring(L, code) != 0)
        __builtin_trap();
    return L;
}

std::string run(lua_State *L, int op, int init, const std::string &text, const std::string &pattern)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "run");
    lua_pushinteger(L, op);
    lua_pushinteger(L, init);
    lua_pushlstring(L, text.data(), text.size());
    lua_pushlstring(L, pattern.data(), pattern.size());
    if (lua_pcall(L, 4, 1, 0) != 0)
        __builtin_trap();
    size_t length = 0;
    const char *out = lua_tolstring(L, -1, &length);
    std::string result(out ? out : "", length);
    lua_pop(L, 1);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    bounded_state = new_state(true);
    stock_state = new_state(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int op = 1 + data[0] % 6;
    int init = (int)(data[0] / 6) % 9 - 3;
    const char *rest = reinterpret_cast<const char *>(data + 1);
    size_t rest_size = size - 1;
    const char *zero = static_cast<const char *>(memchr(rest, 0, rest_size));
    if (!zero)
        return 0;
    std::string text(rest, (size_t)(zero - rest));
    std::string pattern(zero + 1, rest_size - (size_t)(zero + 1 - rest));
    // Lua's own matcher recurses once a pattern item: short inputs keep it
    // (run for comparison) well inside its stack and its time.
    if (text.size() > 64 || pattern.size() > 48)
        return 0;
    std::string bounded = run(bounded_state, op, init, text, pattern);
    if (bounded.find("pattern too complex") != std::string::npos)
        return 0;
    std::string stock = run(stock_state, op, init, text, pattern);
    if (bounded != stock)
        __builtin_trap();
    lua_gc(bounded_state, LUA_GCSTEP, 0);
    lua_gc(stock_state, LUA_GCSTEP, 0);
    return 0;
}
