// What a script reaches: exactly the functions of script/reach.h's table,
// each of which returns soon whatever its arguments (a result or an error
// in the script), and the game's own versions of the stock functions whose
// cost or safety depends on their arguments, which answer ordinary
// arguments as Lua 5.1 does.
#include "script_fixture.h"

#include <time.h>

#include <set>
#include <string>
#include <vector>

extern "C" {
#include <lualib.h>
}

#include "script/engine.h"
#include "script/reach.h"

namespace {

// Loads and runs the chunk given as a light userdata.
int run_chunk(lua_State *L)
{
    const char *chunk = static_cast<const char *>(lua_touserdata(L, 1));
    if (luaL_loadstring(L, chunk) != 0)
        return lua_error(L);
    lua_call(L, 0, 0);
    return 0;
}

// How one call under the frame's budget went.
struct Outcome {
    int result;            // SCRIPT_CALL_*
    std::string message;   // the error, when it failed
    long long cpu_ns;      // CPU time of this thread it took
};

class Reach : public ScriptFolder {
protected:
    lua_State *stock = nullptr;
    void SetUp() override
    {
        ScriptFolder::SetUp();
        script("startup.lua", "");
        ASSERT_EQ(0, create_script_engine(&engine));
        stock = luaL_newstate();
        luaL_openlibs(stock);
    }
    void TearDown() override
    {
        lua_close(stock);
        ScriptFolder::TearDown();
    }
    // Runs a chunk as a hook runs: in a frame of its own, under the frame's
    // time budget.
    Outcome in_a_frame(const std::string &chunk)
    {
        lua_State *L = engine.state;
        int top = lua_gettop(L);
        script_begin_frame(&engine);
        long long start = script_thread_cpu_ns();
        int result = script_guarded_call(&engine, SCRIPT_BUDGET_HOOK, run_chunk,
                                         const_cast<char *>(chunk.c_str()));
        Outcome out = {result, "", script_thread_cpu_ns() - start};
        if (result != SCRIPT_CALL_OK && lua_gettop(L) > top)
            out.message = script_error_text(L);
        lua_settop(L, top);
        return out;
    }
};

// The global `far`: a table of 31 keys whose border (#) lies at 5 * 2^27,
// where its search by doubling from the array part (1, 2 and 4) finds it.
const char far_table[] =
    "far = {} far[1] = 1 far[2] = 2 far[4] = 4 for k = 0, 27 do far[5 * 2^k] = k end";

// A call that no budget stops takes a few milliseconds; one the frame's
// 100 ms stops, about 100 ms of CPU. A second is far from both and far
// from the minutes that the stock functions take.
const long long CALL_CPU_LIMIT_NS = 1000000000LL;

// ---- the game's versions of stock functions ---------------------------------------

TEST_F(Reach, StockFunctionsAnswerOrdinaryArgumentsAsLua51Does)
{
    const char *chunks[] = {
        "return unpack({1, 2, 3})",
        "return unpack({1, 2, 3}, 2)",
        "return unpack({1, 2, 3}, 2, 3)",
        "return unpack({1, 2, 3}, 3, 2)",
        "return unpack({1, nil, 3}, 1, 3)",
        "return unpack({1, 2}, -1, 1)",
        "return unpack({1, 2, 3}, 1.9, 2.5)",
        "return unpack({[0] = 'z', 'a'}, 0)",
        "return select('#', unpack({}, 1, 7990))",
        "return unpack({}, 1, 8000)",
        "return unpack('x')",
        "return unpack({1, 2}, 'a')",
        "return select(2, 'a', 'b', 'c')",
        "return select(-1, 'a', 'b', 'c')",
        "return select('#', nil, nil)",
        "return select('#')",
        "return select(5, 'a')",
        "return select(2.7, 'a', 'b', 'c')",
        "return select(0, 'a')",
        "return select(-5, 'a')",
        "return select('x', 1)",
        "return select()",
        "local t = {1, 2, 3} table.insert(t, 4) return unpack(t)",
        "local t = {1, 2, 3} table.insert(t, 1, 0) return unpack(t)",
        "local t = {1, 2, 3} table.insert(t, 2, 'x') return unpack(t)",
        "local t = {1, 2, 3} table.insert(t, 4, 'x') return unpack(t)",
        "local t = {1, 2, 3} table.insert(t, 2.5, 'x') return unpack(t)",
        "local t = {1, 2, 3} table.insert(t, 7, 'x') return t[7], #t",
        "local t = {} table.insert(t, 'a') table.insert(t, 1, 'b') return unpack(t)",
        "local t = {1} table.insert(t, nil) return #t",
        "table.insert({})",
        "table.insert({}, 1, 2, 3)",
        "table.insert(nil, 1)",
        "table.insert({}, 'a', 1)",
        "local t = {1, 2, 3} return table.remove(t), #t",
        "local t = {1, 2, 3} return table.remove(t, 1), t[1], t[2], t[3], #t",
        "local t = {1, 2, 3} return table.remove(t, 2), unpack(t)",
        "return table.remove({})",
        "local t = {1, 2, 3} return table.remove(t, 5), #t",
        "local t = {1, 2, 3} return table.remove(t, 0), #t",
        "local t = {1, 2, 3} return table.remove(t, -1), #t",
        "return table.remove(nil)",
        "return table.maxn({1, 2, [10] = 3, [2.5] = 1, x = 4})",
        "return table.maxn({})",
        "return table.maxn({[-3] = 1})",
        "return table.maxn(5)",
        "return string.format('%d %5.2f %s %q %x %c', 42, 3.14159, 'hi', 'a\"b\\\\c\\n\\r\\0', 255, 65)",
        "return string.format('%5s|%-5d|%+d|% d|%05d|%#x|%#o', 'ab', 7, 3, 3, 42, 255, 8)",
        "return string.format('%%|%s|%s', 1, 2.5)",
        "return string.format('%d|%i', 3.7, -3.7)",
        "return string.format('%x|%X|%o|%u', -1, 2^40, -8, 2^63)",
        "return string.format('%d', -2^53)",
        "return string.format('%e|%E|%g|%G|%.3f', 12345.678, 0.001, 1e20, 1e-20, 1/3)",
        "return string.format('%5.1s|%.20s|%s', 'abc', ('x'):rep(150), ('y'):rep(150))",
        "return string.format('%q', 1)",
        "return string.format('%y', 1)",
        "return string.format('%d')",
        "return string.format('%d', 'x')",
        "return string.format('%s')",
        "return string.format('%-+ #0-d', 1)",
        "return string.format('%123d', 1)",
        "return string.format('%1.123f', 1)",
        "return string.format('%', 1)",
        "return string.format('%5')",
        "return string.format('a\\0b%sc', 'd')",
        "return string.format()",
        "return ('%d-%s'):format(4, 'x')",
        "return ('%d'):format()",
        "return string.format('%f|%g', 1/0, -1/0)",
    };
    for (const char *chunk : chunks)
        EXPECT_EQ(results(stock, chunk), results(engine.state, chunk)) << chunk;
}

// The calls that crash or hold the stock library: each now returns within
// the frame, with an error in the script.
TEST_F(Reach, HugePositionsAndCountsEndInAnErrorWithinTheFrame)
{
    // A table whose border lies far out: 31 keys, and # finds a border at
    // 5 * 2^27.
    ASSERT_TRUE(run(far_table));
    ASSERT_EQ(std::to_string(5LL << 27), eval("#far"));
    struct Case {
        const char *chunk;
        const char *message;   // a part of the error
    } cases[] = {
        {"unpack({}, -2^31, 2^31 - 1)", "too many results to unpack"},
        {"unpack({}, -2^53, 2^53)", "too many results to unpack"},
        {"unpack({}, 1, 1/0)", "too many results to unpack"},
        {"unpack({}, 0/0)", "no integer representation"},
        {"unpack(far)", "too many results to unpack"},
        {"select(-2^31, 1)", "index out of range"},
        {"select(-1/0, 1)", "index out of range"},
        {"select(0/0, 1)", "no integer representation"},
        {"table.insert({}, -2^31, 1)", "position out of bounds"},
        {"table.insert({1, 2}, -1/0, 1)", "position out of bounds"},
        {"table.insert({}, 0/0, 1)", "no integer representation"},
        {"table.insert(far, 1, 'x')", "stopped"},
        {"table.remove(far, 1)", "stopped"},
        {"string.format('%d', 0/0)", "no integer representation"},
        {"string.format('%x', 1/0)", "no integer representation"},
        {"string.format('%c', 2^70)", "no integer representation"},
        {"string.format('%d', 2^63)", "no integer representation"},
    };
    for (const Case &c : cases) {
        Outcome out = in_a_frame(c.chunk);
        if (std::string(c.message) == "stopped") {
            EXPECT_EQ(SCRIPT_CALL_STOPPED, out.result) << c.chunk;
        } else {
            EXPECT_NE(std::string::npos, out.message.find(c.message)) << c.chunk << ": " << out.message;
        }
        EXPECT_NE(SCRIPT_CALL_OK, out.result) << c.chunk;
        EXPECT_LT(out.cpu_ns, CALL_CPU_LIMIT_NS) << c.chunk;
    }
}

// ---- one table of what scripts reach ------------------------------------------------

// Every function a script can reach by name.
struct Reached {
    std::set<std::string> lua;      // globals and library functions: "unpack", "string.rep", "draw_text"
    std::set<std::string> methods;  // "read"
    std::vector<std::string> strays;  // functions below library tables, or named oddly
};

// Walks the globals, one level into each table they hold (the libraries,
// JOINTS and the like; a function one level further is a stray), the
// string metatable's __index and the methods of io files.
Reached walk_reached(lua_State *L)
{
    Reached r;
    const char *walk =
        "local out, strays = {}, {} "
        "local function name_of(k) return type(k) == 'string' and k or '<' .. tostring(k) .. '>' end "
        "for k, v in pairs(_G) do "
        "  if type(v) == 'function' then out[#out + 1] = name_of(k) "
        "  elseif type(v) == 'table' and v ~= _G then "
        "    for k2, v2 in pairs(v) do "
        "      if type(v2) == 'function' then out[#out + 1] = name_of(k) .. '.' .. name_of(k2) "
        "      elseif type(v2) == 'table' and v2 ~= v then "
        "        for k3, v3 in pairs(v2) do if type(v3) == 'function' then "
        "          strays[#strays + 1] = name_of(k) .. '.' .. name_of(k2) .. '.' .. name_of(k3) end end "
        "      end "
        "    end "
        "  end "
        "end "
        "for k, v in pairs(getmetatable('').__index) do "
        "  if type(v) == 'function' then out[#out + 1] = 'string.' .. name_of(k) end "
        "end "
        "return table.concat(out, ' '), table.concat(strays, ' ')";
    int top = lua_gettop(L);
    if (luaL_loadstring(L, walk) != 0 || lua_pcall(L, 0, 2, 0) != 0) {
        r.strays.push_back(std::string("<walk failed: ") + lua_tostring(L, -1) + ">");
        lua_settop(L, top);
        return r;
    }
    auto words = [](const char *text) {
        std::vector<std::string> out;
        std::string word;
        for (const char *c = text; ; c++) {
            if (*c == ' ' || *c == '\0') {
                if (!word.empty())
                    out.push_back(word);
                word.clear();
                if (!*c)
                    break;
            } else {
                word += *c;
            }
        }
        return out;
    };
    for (const std::string &w : words(lua_tostring(L, -2)))
        r.lua.insert(w);
    r.strays = words(lua_tostring(L, -1));
    // A file's methods: what file.name finds, the __index of the files'
    // metatable (which scripts cannot read as a table).
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_getfield(L, -1, "__index");
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        if (lua_isfunction(L, -1))
            r.methods.insert(lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "<not a name>");
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return r;
}

TEST_F(Reach, ScriptsReachExactlyTheFunctionsOfTheTable)
{
    Reached r = walk_reached(engine.state);
    EXPECT_TRUE(r.strays.empty()) << r.strays[0];
    for (const std::string &name : r.lua)
        EXPECT_TRUE(find_reach_row(REACH_LUA, name.c_str()) || find_reach_row(REACH_GAME, name.c_str()))
            << "offered but not in the table: " << name;
    for (const std::string &name : r.methods)
        EXPECT_TRUE(find_reach_row(REACH_FILE, name.c_str())) << "file method not in the table: " << name;
    int game_rows = 0;
    for (const ReachRow *row = script_reach; row->name; row++) {
        EXPECT_TRUE(row->cost && row->cost[0] && row->bound && row->bound[0] && row->writes &&
                    row->writes[0])
            << row->name;
        if (row->kind == REACH_LUA || row->kind == REACH_GAME) {
            EXPECT_EQ(1u, r.lua.count(row->name)) << "in the table but not offered: " << row->name;
        }
        if (row->kind == REACH_FILE) {
            EXPECT_EQ(1u, r.methods.count(row->name)) << "in the table but not offered: file:" << row->name;
        }
        game_rows += row->kind == REACH_GAME;
    }
    // The game functions are the registration table's, one row each.
    int registered = 0;
    for (const ScriptApiFunction *f = script_api_functions; f->name; f++, registered++)
        EXPECT_TRUE(find_reach_row(REACH_GAME, f->name)) << f->name;
    EXPECT_EQ(registered, game_rows);
    EXPECT_EQ(117, registered);
}

int offer_only_reached_in(lua_State *L)
{
    offer_only_reached(L);
    return 0;
}

TEST_F(Reach, WhatTheTableLacksIsTakenOut)
{
    // The whole stock library, taken down to the table's rows.
    ASSERT_EQ(0, lua_cpcall(stock, offer_only_reached_in, nullptr));
    for (const char *gone : {"newproxy", "module", "require", "os.execute", "os.remove", "io.popen",
                             "debug.getinfo", "package.loadlib"})
        EXPECT_EQ("boolean:true|nil:nil", results(stock, std::string("return ") + gone)) << gone;
    for (const char *kept : {"unpack", "string.dump", "table.insert", "coroutine.wrap", "io.open"})
        EXPECT_EQ("boolean:true|string:function", results(stock, std::string("return type(") + kept + ")"))
            << kept;
    EXPECT_EQ("boolean:true|string:function", results(stock, "return type(io.stdout.setvbuf)"));
    // The engine's state offers none of them either.
    for (const char *gone : {"newproxy", "module", "require", "os", "debug", "package", "io.popen"})
        EXPECT_EQ("nil", eval(gone)) << gone;
    // Console commands: only those of the table reach a script.
    EXPECT_EQ(nullptr, find_reach_row(REACH_COMMAND, "system"));
    EXPECT_EQ(0, script_reaches_command("system"));
    EXPECT_EQ(1, script_reaches_command("exec"));
}

// ---- every row, hostile arguments --------------------------------------------------

// Calls the function a row names (found as a script finds it) with each of
// a set of hostile argument lists, each call under the frame's budget in
// a frame of its own. A call may answer or fail (or be stopped); it must
// return, and within the frame.
TEST_F(Reach, EveryFunctionReturnsWithinTheFrameWhateverItsArguments)
{
    ASSERT_TRUE(run(std::string() +
        "io.output('hostile-output.txt') "
        "function hostile_sets() "
        "  " + std::string(far_table) + " local far = far "
        "  local deep = {} local d = deep for k = 1, 1000 do d[1] = {} d = d[1] end "
        "  local long = ('%d%s\\27'):rep(2^14) "
        "  local hi, lo = 2^31 - 1, -2^31 "
        "  return { "
        "    {n = 0}, "
        "    {0/0, 0/0, 0/0, n = 3}, "
        "    {1/0, -1/0, 1/0, n = 3}, "
        "    {lo, hi, lo, n = 3}, "
        "    {2^53, -2^53, 2^63, 2^1000, n = 4}, "
        "    {far, lo, hi, n = 3}, "
        "    {far, 1, far, n = 3}, "
        "    {far, n = 1}, "
        "    {long, lo, hi, n = 3}, "
        "    {long, hi, long, hi, n = 4}, "
        "    {'%d%c%x', 0/0, 1/0, 2^70, n = 4}, "
        "    {deep, deep, deep, n = 3}, "
        "    {hi, far, long, n = 3}, "
        "  } "
        "end "
        "function hostile_call(kind, name, set) "
        "  local f, args "
        "  if kind == 1 then "
        "    if io.type(hostile_file) ~= 'file' then hostile_file = io.open('hostile-file.txt', 'w+') end "
        "    f = hostile_file and hostile_file[name] "
        "    args = {hostile_file, unpack(set, 1, set.n)} args.n = set.n + 1 "
        "  else "
        "    f = _G "
        "    for part in name:gmatch('[^.]+') do f = f[part] end "
        "    args = set "
        "  end "
        "  if type(f) ~= 'function' then error('no function ' .. name) end "
        "  return pcall(f, unpack(args, 1, args.n)) "
        "end"));
    // What the calls print goes nowhere.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    for (const ReachRow *row = script_reach; row->name; row++) {
        if (row->kind == REACH_COMMAND)
            continue;   // console commands: run through run_cmd, a row of its own
        for (int set = 1; set <= 13; set++) {
            std::string chunk = "hostile_call(" + std::to_string(row->kind) + ", '" + row->name +
                                "', hostile_sets()[" + std::to_string(set) + "])";
            Outcome out = in_a_frame(chunk);
            EXPECT_LT(out.cpu_ns, CALL_CPU_LIMIT_NS) << row->name << " with set " << set;
            EXPECT_EQ(std::string::npos, out.message.find("no function")) << out.message;
            // The state stays usable after every call.
            EXPECT_EQ("2", eval("1 + 1")) << row->name << " with set " << set;
        }
    }
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
}

}  // namespace
