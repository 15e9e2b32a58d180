// The sandbox around scripts, as a hostile script meets it: the time of a
// frame shared by every call into Lua and seen in C functions too, pattern
// functions that refuse what would backtrack or recurse without end (and
// otherwise match as Lua 5.1's do), io that cannot reach the game's
// standard input, change the files' finaliser or write without bound.
#include "script_fixture.h"

#include <time.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstring>

extern "C" {
#include <lualib.h>
}

#include "platform/loop.h"
#include "script/hooks.h"
#include "script/patterns.h"

namespace {

int lines_of(const std::string &text) { return (int)std::count(text.begin(), text.end(), '\n'); }

bool holds(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The budget clock of these tests: the thread's CPU time plus the time the
// stand-ins for slow game calls below say they took. They take it at once,
// so the budgets are judged the same however busy the machine is.
long long driven_ns;

long long driven_clock() { return script_thread_cpu_ns() + driven_ns; }

// A C function that takes a millisecond, as a slow game call does.
int slow_call(lua_State *)
{
    driven_ns += 1000000;
    return 0;
}

// A game call that takes long once (a renderer rebuilt): milliseconds as
// its argument.
int long_call(lua_State *L)
{
    driven_ns += luaL_checkinteger(L, 1) * 1000000LL;
    return 0;
}

const char ran_for[] = ": it ran for ";

// The text without the times the stop lines give ("...: it ran for 41 ms"
// becomes "..."), which depend on the CPU time the test took.
std::string without_run_times(std::string text)
{
    for (size_t at = text.find(ran_for); at != std::string::npos; at = text.find(ran_for, at)) {
        size_t end = text.find(" ms", at + sizeof ran_for - 1);
        if (end == std::string::npos)
            break;
        text.erase(at, end + 3 - at);
    }
    return text;
}

// The milliseconds of the first stop line's time in the text, -1 without one.
long long run_time_of(const std::string &text)
{
    size_t at = text.find(ran_for);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + sizeof ran_for - 1);
}

class Sandbox : public ScriptFolder {
protected:
    void start(int frame_ms = 100, long long write_budget = 0)
    {
        engine.limits.frame_milliseconds = frame_ms;
        engine.limits.clock = driven_clock;
        driven_ns = 0;
        engine.writes.byte_limit = write_budget;
        ASSERT_EQ(0, create_script_engine(&engine));
        lua_register(engine.state, "slow_call", slow_call);
        lua_register(engine.state, "long_call", long_call);
    }
    void SetUp() override
    {
        ScriptFolder::SetUp();
        script("startup.lua", "");
    }
    // What a new frame's draw2d hook leaves on standard error (without
    // the times of stop lines).
    std::string draw2d_in_a_new_frame()
    {
        script_begin_frame(&engine);
        ::testing::internal::CaptureStderr();
        fire_draw2d(&engine);
        return without_run_times(::testing::internal::GetCapturedStderr());
    }
    // Standard error since CaptureStderr, without the times of stop lines.
    static std::string captured() { return without_run_times(::testing::internal::GetCapturedStderr()); }
    // The line of a hook stopped by the frame's time and removed.
    static std::string stopped_and_removed(const char *event, int frame_ms)
    {
        return std::string("Lua script error: hook ") + event +
               " stopped: ran past the frame's time budget of " + std::to_string(frame_ms) +
               " ms; the hook is removed\n";
    }
};

// ---- one time budget per frame -----------------------------------------------------

TEST_F(Sandbox, HeavyHooksShareOneFramesTimeAndTheOneThatSpendsItGoes)
{
    start(40);
    // Each hook alone would hold the frame for a long time; together they
    // get the frame's 40 ms, and only the one running when they are spent
    // is stopped and removed. Coroutines and pcall do not hide the time.
    ASSERT_TRUE(run("runs = {}\n"
                    "local function heavy(name) return function()\n"
                    "  runs[name] = (runs[name] or 0) + 1\n"
                    "  if name == 'draw2d' then while true do pcall(slow_call) end end\n"
                    "  if name == 'draw3d' then coroutine.wrap(function() while true do end end)() end\n"
                    "  for i = 1, 1e12 do end\n"
                    "end end\n"
                    "set_event_hook('enter_frame', heavy('enter_frame'))\n"
                    "set_event_hook('draw3d', heavy('draw3d'))\n"
                    "set_event_hook('draw2d', heavy('draw2d'))"));
    const int events[] = {HOOK_ENTER_FRAME, HOOK_DRAW3D, HOOK_DRAW2D};
    for (int frame = 0; frame < 3; frame++) {
        script_begin_frame(&engine);
        ::testing::internal::CaptureStderr();
        fire_enter_frame(&engine);
        fire_draw3d(&engine);
        fire_draw2d(&engine);
        std::string err = captured();
        // One line per frame: the hook that was running, the others wait.
        EXPECT_EQ(1, lines_of(err)) << err;
        EXPECT_EQ(stopped_and_removed(EVENT_HOOK_NAMES[events[frame]], 40), err);
        EXPECT_EQ(-2, event_hook_refs[events[frame]]);
    }
    EXPECT_EQ("1 1 1", eval("runs.enter_frame .. ' ' .. runs.draw3d .. ' ' .. runs.draw2d"));
    EXPECT_EQ(0, lua_gettop(engine.state));
}

TEST_F(Sandbox, TheHookThatTookMostOfTheFrameGoesNotTheOneCutShort)
{
    start(1000);
    // The camera hook fits in the frame but leaves the draw2d hook, which
    // also would fit alone, too little of it.
    ASSERT_TRUE(run("drawn = 0\n"
                    "set_event_hook('camera', function() for i = 1, 60 do long_call(10) end end)\n"
                    "set_event_hook('draw2d', function() for i = 1, 60 do long_call(10) end "
                    "drawn = drawn + 1 end)"));
    script_begin_frame(&engine);
    ::testing::internal::CaptureStderr();
    fire_camera(&engine);
    fire_draw2d(&engine);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, lines_of(err)) << err;
    EXPECT_TRUE(holds(without_run_times(err),
                      "Lua script error: hook draw2d stopped: ran past the frame's time "
                      "budget of 1000 ms; hook camera took 60"))
        << err;
    // The draw2d hook was stopped at the first call past the frame's end.
    EXPECT_GE(run_time_of(err), 400) << err;
    EXPECT_LT(run_time_of(err), 420) << err;
    EXPECT_TRUE(holds(err, " ms of it and is removed\n")) << err;
    EXPECT_EQ(-2, event_hook_refs[HOOK_CAMERA]);
    EXPECT_NE(-2, event_hook_refs[HOOK_DRAW2D]);
    // Alone, the draw2d hook has the frame to itself.
    script_begin_frame(&engine);
    ::testing::internal::CaptureStderr();
    fire_camera(&engine);
    fire_draw2d(&engine);
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ("1", eval("drawn"));
}

// Every game call is charged, one long call as much as a loop of short
// ones; the stop line says how long the hook really ran.
TEST_F(Sandbox, OneLongGameCallIsChargedAsALoopOfThemIs)
{
    start(60);
    ASSERT_TRUE(run("done = 0 set_event_hook('draw2d', function() long_call(65000) "
                    "for i = 1, 10 do slow_call() end done = done + 1 end)\n"
                    "set_event_hook('draw3d', function() for i = 1, 20 do long_call(25) end "
                    "looped = true end)\n"
                    "set_event_hook('camera', function() long_call(40) slow_call() "
                    "fits = true end)"));
    script_begin_frame(&engine);
    ::testing::internal::CaptureStderr();
    fire_draw2d(&engine);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stopped_and_removed("draw2d", 60), without_run_times(err));
    EXPECT_GE(run_time_of(err), 65000) << err;
    EXPECT_LT(run_time_of(err), 65020) << err;
    EXPECT_EQ("0", eval("done"));
    script_begin_frame(&engine);
    ::testing::internal::CaptureStderr();
    fire_draw3d(&engine);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stopped_and_removed("draw3d", 60), without_run_times(err));
    EXPECT_GE(run_time_of(err), 75) << err;
    EXPECT_LT(run_time_of(err), 95) << err;
    EXPECT_EQ("nil", eval("looped"));
    // A long call within the budget is fine.
    script_begin_frame(&engine);
    ::testing::internal::CaptureStderr();
    fire_camera(&engine);
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ("true", eval("fits"));
}

TEST_F(Sandbox, HooksThatFitShareTheFrameAndRunEveryFrame)
{
    start(1000);
    ASSERT_TRUE(run("n = 0 set_event_hook('draw2d', function() for i = 1, 1000 do end n = n + 1 end)"));
    ::testing::internal::CaptureStderr();
    for (int frame = 0; frame < 50; frame++) {
        script_begin_frame(&engine);
        fire_draw2d(&engine);
    }
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ("50", eval("n"));
}

TEST_F(Sandbox, SlowCallsInALoopCountAgainstTheBudget)
{
    start(30);
    // A hundred thousand calls of a millisecond each: the budget sees each
    // call, whatever the instructions between them.
    struct Case {
        const char *body;
    } cases[] = {
        {"for i = 1, 100000 do calls = calls + 1 slow_call() end"},
        {"for i = 1, 100000 do calls = calls + 1 pcall(slow_call) end"},
        {"local f = slow_call for i = 1, 100000 do calls = calls + 1 f(f(f())) end"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(run(std::string("calls = 0 set_event_hook('draw2d', function() ") + c.body +
                        " end)"));
        EXPECT_EQ(stopped_and_removed("draw2d", 30), draw2d_in_a_new_frame()) << c.body;
        EXPECT_LT(std::stoi(eval("calls")), 1000) << c.body;
    }
}

TEST_F(Sandbox, AnnouncementsAndHookSetRemovalsShareTheFramesTime)
{
    start(30);
    ASSERT_TRUE(run("function announce_callback(n, text) while true do slow_call() end end\n"
                    "function remove_hooks(name) while true do end end"));
    script_begin_frame(&engine);
    ::testing::internal::CaptureStderr();
    call_announce_callback(&engine, 2, "endless");
    EXPECT_EQ("error running function `announce_callback': stopped: ran past the frame's time "
              "budget of 30 ms\n",
              captured());
    // The frame's time is spent: what else wants Lua in this frame waits.
    ASSERT_TRUE(run("set_event_hook('draw2d', function() drawn = (drawn or 0) + 1 end)"));
    fire_draw2d(&engine);
    EXPECT_EQ("nil", eval("drawn"));
    script_begin_frame(&engine);
    ::testing::internal::CaptureStderr();
    remove_hooks(&engine, "any");
    EXPECT_EQ("Lua script error: stopped: ran past the frame's time budget of 30 ms\n",
              captured());
    script_begin_frame(&engine);
    fire_draw2d(&engine);
    EXPECT_EQ("1", eval("drawn"));
}

ScriptEngine *loading_engine;

int load_from_hook(lua_State *L)
{
    load_script_file(loading_engine, luaL_checkstring(L, 1));
    return 0;
}

TEST_F(Sandbox, AStoppedHookThatALoadReplacedLeavesItsSuccessor)
{
    // startup.lua installs a draw2d hook; a load from the hook runs it
    // again (after clearing every hook) and then an endless script: the
    // stop ends the hook that ran, not the one startup.lua put in its place.
    script("startup.lua", "starts = (starts or 0) + 1 "
                          "set_event_hook('draw2d', function() load_from_hook('endless.lua') end)");
    script("endless.lua", "while true do end");
    start(30);
    loading_engine = &engine;
    lua_register(engine.state, "load_from_hook", load_from_hook);
    EXPECT_EQ("Lua script error in file endless.lua: stopped: ran past the frame's time budget of "
              "30 ms\n"
              "Lua script error: hook draw2d stopped: ran past the frame's time budget of 30 ms\n",
              draw2d_in_a_new_frame());
    EXPECT_EQ("2", eval("starts"));
    EXPECT_NE(-2, event_hook_refs[HOOK_DRAW2D]);
}

TEST_F(Sandbox, AScriptLoadHasATimeBudgetOfItsOwn)
{
    engine.limits.run_milliseconds = 50;
    start(10);
    script("endless.lua", "while true do slow_call() end");
    script("quick.lua", "quick = (quick or 0) + 1");
    // Some 12 MB of source: compiling it alone takes several times the budget.
    std::string huge;
    for (int i = 0; i < 1 << 21; i++)
        huge += "x = 1 ";
    script("huge.lua", huge);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(1, load_script_file(&engine, "endless.lua"));
    EXPECT_EQ("Lua script error in file endless.lua: stopped: ran past its time budget of 50 ms\n",
              captured());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(1, load_script_file(&engine, "huge.lua"));
    EXPECT_EQ("Lua script error in file huge.lua: stopped: ran past its time budget of 50 ms\n",
              captured());
    EXPECT_EQ("nil", eval("x"));
    // A load does not spend the frame's time of the hooks.
    ASSERT_TRUE(run("set_event_hook('draw2d', function() drawn = true end)"));
    fire_draw2d(&engine);
    EXPECT_EQ("true", eval("drawn"));
    EXPECT_EQ(0, load_script_file(&engine, "quick.lua"));
    EXPECT_EQ("1", eval("quick"));
}

// ---- patterns ----------------------------------------------------------------------

// Lua 5.1's own string library in a state of its own, to hold the bounded
// functions against.
class Patterns : public Sandbox {
protected:
    lua_State *stock = nullptr;
    void SetUp() override
    {
        Sandbox::SetUp();
        start(100000);
        stock = luaL_newstate();
        luaL_openlibs(stock);
    }
    void TearDown() override
    {
        lua_close(stock);
        Sandbox::TearDown();
    }
};

TEST_F(Patterns, MatchAsLua51Does)
{
    const char *chunks[] = {
        "return string.find('hello world', 'o w')",
        "return string.find('hello world', 'o', 6)",
        "return string.find('hello', 'l+')",
        "return string.find('hello', '')",
        "return string.find('hello', '', 10)",
        "return string.find('hello', 'x*', -2)",
        "return string.find('a.b', '.', 1, true)",
        "return string.find('a+b', '+', 1, true)",
        "return string.find('key = value', '(%w+)%s*=%s*(%w+)')",
        "return string.find('  trim  ', '^%s*(.-)%s*$')",
        "return string.match('2026-12-12', '(%d+)-(%d+)-(%d+)')",
        "return string.match('hello', '()ll()')",
        "return string.match('THE (quick) fox', '%((%a+)%)')",
        "return string.match('f(a(b)c)d', '%b()')",
        "return string.match('THE quick', '%f[%a]%a+', 4)",
        "return string.match('abcabc', '(abc)%1')",
        "return string.match('x = [[long]]', '%[(=*)%[(.-)%]%1%]')",
        "return string.match('\\0a\\0', '%z(a)%z')",
        "return string.match('caret^', 'caret^')",
        "return string.match('end$x', 'd$x')",
        "return string.match('abc', '^(a)(b)(c)$')",
        "return string.match('[]', '[]]')",
        "return string.match('a-z', '[a%-z]+')",
        "return string.match('Hello', '[^%l]')",
        "return string.match('aaa', 'a-b')",
        "return string.match('aaab', 'a-b')",
        "return string.match('hello', '.-(l+)(.*)')",
        "return string.gsub('hello world', 'o', '0')",
        "return string.gsub('hello world', '(%w+)', '<%1>')",
        "return string.gsub('hello world', '%w+', '%0 %0', 1)",
        "return string.gsub('abc', '', '-')",
        "return string.gsub('abc', '^', '>')",
        "return string.gsub('abc', 'b*', 'X')",
        "return string.gsub('$name is $age', '%$(%w+)', {name = 'ana', age = 7})",
        "return string.gsub('1 2 3', '%d', function(d) return d * 2 end)",
        "return string.gsub('1 2 3', '%d', function(d) if d == '2' then return false end end)",
        "return string.gsub('abc', '%w', '%%')",
        "return string.gsub('abc', '(b)', '%2')",
        "return string.gsub('abc', 'b', {b = {}})",
        "return string.gsub('abc', 'b', true)",
        "local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do t[#t + 1] = k .. v end "
        "return table.concat(t, ',')",
        "local t = {} for w in ('one two  three'):gmatch('%a+') do t[#t + 1] = w end "
        "return table.concat(t, ',')",
        "local t = {} for p in ('abc'):gmatch('()') do t[#t + 1] = p end return table.concat(t, ',')",
        "local t = {} for w in string.gfind('x y', '%a') do t[#t + 1] = w end return table.concat(t)",
        "return ('method call'):find('call')",
        "return ('%d'):rep(3):match('^(%%d)')",
        "return string.find('abc', '[a')",
        "return string.find('abc', '%')",
        "return string.find('abc', '(()')",
        "return string.find('abc', '%1')",
        "return string.find('abc', 'a)')",
        "return string.match('abc', '%f')",
        "return string.match('abc', '%b')",
        "return string.find('abc', 'b', 2.7)",
        "return string.find(12345, 34)",
        "return string.find('abc')",
    };
    for (const char *chunk : chunks)
        EXPECT_EQ(results(stock, chunk), results(engine.state, chunk)) << chunk;
}

TEST_F(Patterns, PatternsThatWouldBacktrackOrRecurseWithoutEndAreRefused)
{
    // Each would hold the game for ages, or overflow the C stack.
    struct Case {
        const char *chunk;
    } cases[] = {
        {"return string.find(('x'):rep(30), ('x*'):rep(30) .. 'y')"},
        {"return ('q'):rep(35):match(('q-'):rep(35) .. '$z')"},
        {"return string.gsub(('ab'):rep(20), ('(a?b?)'):rep(20) .. 'c', '')"},
        {"return string.find(('w'):rep(300000), ('w?'):rep(300000))"},
        {"return string.match(('m'):rep(250), ('()'):rep(31) .. ('m?'):rep(250))"},
        {"for w in string.gmatch(('k'):rep(25), ('k*'):rep(25) .. 'j') do end"},
    };
    for (const Case &c : cases) {
        std::string got = results(engine.state, c.chunk);
        EXPECT_TRUE(holds(got, "boolean:false|")) << c.chunk << " -> " << got;
        EXPECT_TRUE(holds(got, "pattern too complex")) << c.chunk << " -> " << got;
    }
    // A plain search takes linear time however the text and word are made.
    EXPECT_EQ("nil", eval("string.find(('a'):rep(2000000), ('a'):rep(100000) .. 'b', 1, true)"));
    EXPECT_EQ("nil", eval("string.find(('a'):rep(2000000), ('a'):rep(100000) .. 'b')"));
    // Long texts with simple patterns are fine.
    EXPECT_EQ("boolean:true|number:1000000",
              results(engine.state, "return #(('ab'):rep(1000000):gsub('b', ''))"));
}

TEST_F(Patterns, StepBoundGrowsWithTextAndPatternAndNeverWraps)
{
    EXPECT_EQ((size_t)PATTERN_STEP_FLOOR + 8, pattern_step_bound(0, 0));
    EXPECT_LT(pattern_step_bound(100, 10), pattern_step_bound(1000, 10));
    EXPECT_EQ((size_t)-1, pattern_step_bound((size_t)-2, (size_t)-2));
}

TEST_F(Patterns, ALongMatchInAHookMeetsTheFramesTime)
{
    engine.limits.frame_milliseconds = 30;
    // Quadratic but within the step bound for each start: one call of each
    // takes some fifty times the frame, and the clock stops it inside.
    const char *calls[] = {
        "s:find('.-b')",
        "s:match('a-b')",
        "s:gsub('a-b', '')",
        "for w in s:gmatch('a-b') do end",
    };
    ASSERT_TRUE(run("s = ('a'):rep(20000)"));
    for (const char *call : calls) {
        ASSERT_TRUE(run(std::string("calls = 0 set_event_hook('draw2d', function() "
                                    "for k = 1, 1000 do calls = k ") +
                        call + " end end)"));
        EXPECT_EQ(stopped_and_removed("draw2d", 30), draw2d_in_a_new_frame()) << call;
        EXPECT_EQ("1", eval("calls")) << call;
    }
}

// ---- long library calls ------------------------------------------------------------

TEST_F(Patterns, LongLibraryCallsAnswerAsLua51Does)
{
    const char *chunks[] = {
        "local t = {5, 3, 9, 1, 7, 3, 8} table.sort(t) return table.concat(t, ' ')",
        "local t = {5, 3, 9, 1, 7, 3, 8} table.sort(t, function(a, b) return a > b end) "
        "return table.concat(t, ',')",
        "local t = {'pear', 'apple', 'fig', 'Banana'} table.sort(t) return table.concat(t, '|')",
        "local t = {} for i = 1, 1000 do t[i] = (i * 7919) % 1009 end table.sort(t) "
        "for i = 2, #t do if t[i - 1] > t[i] then return 'unsorted at ' .. i end end return #t, t[1], t[1000]",
        "local t = {3, 1, 2} table.sort(t, nil) return unpack(t)",
        "local t = {} table.sort(t) return #t",
        "local t = {1, 'x', 2} table.sort(t)",
        "local t = {1, 2, 3} table.sort(t, 5)",
        "table.sort('no table')",
        "local t = {{v = 2}, {v = 1}} table.sort(t, function(a, b) return a.v < b.v end) return t[1].v, t[2].v",
        "return table.concat({1, 2, 3})",
        "return table.concat({1, 2, 3}, ', ', 2)",
        "return table.concat({1, 2, 3}, ', ', 2, 3)",
        "return table.concat({1, 2, 3}, ', ', 3, 2)",
        "return table.concat({}, 'x')",
        "return table.concat({1, {}, 3}, ',')",
        "return table.concat({'a', 'b'}, 7)",
        "return table.concat({'a', 'b'}, '-', 1, 5)",
        "return table.concat(nil)",
        "return string.rep('ab', 3)",
        "return string.rep('ab', 0)",
        "return string.rep('ab', -2)",
        "return string.rep('', 5)",
        "return ('x'):rep(2.9)",
        "return string.rep('ab')",
        "return loadstring('return 6 * 7')()",
        "return loadstring('return 1 +')",
        "return loadstring('x = = 1', 'named')",
        "return loadstring(('local a = 1 '):rep(20000) .. 'return a')()",
        "return loadstring()",
    };
    for (const char *chunk : chunks)
        EXPECT_EQ(results(stock, chunk), results(engine.state, chunk)) << chunk;
}

// ---- where the time goes -----------------------------------------------------------

// Loops of few instructions that each take long: a concatenation of large
// texts, an allocation that the collector's settings turn into whole
// collections. The budget sees them all the same, and the hook is stopped
// soon after its frame's time (judged on the thread's CPU time).
TEST_F(Sandbox, OneInstructionThatTakesLongMeetsTheFramesTime)
{
    start(100);
    struct Case {
        const char *setup;
        const char *hook;
    } cases[] = {
        {"", "local x = ('x'):rep(4 * 2^20) local y while true do y = x .. x .. x end"},
        {"heap = {} for i = 1, 300000 do heap[i] = {} end "
         "collectgarbage('setpause', 0) collectgarbage('setstepmul', 2^30)",
         "while true do local t = {} end"},
        {"heap = {} for i = 1, 300000 do heap[i] = {} end",
         "while true do collectgarbage('step', 2^30) collectgarbage() end"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(run(std::string(c.setup) + " set_event_hook('draw2d', function() " + c.hook +
                        " end)"));
        long long before = script_thread_cpu_ns();
        script_begin_frame(&engine);
        ::testing::internal::CaptureStderr();
        fire_draw2d(&engine);
        std::string err = ::testing::internal::GetCapturedStderr();
        long long spent = script_thread_cpu_ns() - before;
        EXPECT_EQ(stopped_and_removed("draw2d", 100), without_run_times(err)) << c.hook;
        EXPECT_LT(spent, 250 * 1000000LL) << c.hook << err;
        ASSERT_TRUE(run("heap = nil collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)"));
    }
}

TEST_F(Sandbox, CollectorSettingsFromAScriptStayWithinBounds)
{
    start();
    struct Case {
        const char *chunk;
        const char *result;
    } cases[] = {
        // Each setting answers the one before, as Lua's does.
        {"collectgarbage('setpause', 0) return collectgarbage('setpause', 200)", "100"},
        {"collectgarbage('setpause', 2^40) return collectgarbage('setpause', 200)", "1000"},
        {"collectgarbage('setpause', 150) return collectgarbage('setpause', 200)", "150"},
        {"collectgarbage('setstepmul', 2^30) return collectgarbage('setstepmul', 200)", "1000"},
        {"collectgarbage('setstepmul', 0) return collectgarbage('setstepmul', 200)", "100"},
        {"collectgarbage('setstepmul', 300) return collectgarbage('setstepmul', 200)", "300"},
        {"return collectgarbage()", "0"},
        {"return collectgarbage('collect')", "0"},
        {"return type(collectgarbage('count'))", "number"},
        {"return type(collectgarbage('step', 1e9))", "boolean"},
        {"collectgarbage('stop') local n = collectgarbage('restart') return n", "0"},
        {"return select(2, pcall(collectgarbage, 'sideways'))",
         "bad argument #1 to '?' (invalid option 'sideways')"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(run(std::string("answer = tostring((function() ") + c.chunk + " end)())"))
            << c.chunk;
        EXPECT_EQ(c.result, eval("answer")) << c.chunk;
    }
    // A full collection frees what nothing holds.
    ASSERT_TRUE(run("junk = {} for i = 1, 100000 do junk[i] = {i} end "
                    "before = collectgarbage('count') junk = nil collectgarbage() "
                    "freed = before - collectgarbage('count') > 2000"));
    EXPECT_EQ("true", eval("freed"));
}

int ask_quit(lua_State *)
{
    raise(SIGTERM);
    return 0;
}

// A quit signal stops the script that runs (a hook with time to spare),
// and no script runs after it.
TEST_F(Sandbox, AQuitSignalStopsTheRunningScriptAndWhatWouldFollow)
{
    script("later.lua", "later = true");
    start(100000);
    install_quit_signals();
    lua_register(engine.state, "ask_quit", ask_quit);
    ASSERT_TRUE(run("set_event_hook('draw2d', function() ask_quit() while true do end end)\n"
                    "set_event_hook('draw3d', function() drawn3d = true end)"));
    script_begin_frame(&engine);
    ::testing::internal::CaptureStderr();
    fire_draw2d(&engine);
    fire_draw3d(&engine);
    EXPECT_EQ(1, load_script_file(&engine, "later.lua"));
    std::string err = ::testing::internal::GetCapturedStderr();
    forget_quit_signal();
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    EXPECT_EQ("Lua script error: hook draw2d stopped: the game is quitting; the hook is removed\n"
              "Lua script error in file later.lua: not run: the game is quitting\n",
              err);
    EXPECT_EQ("nil", eval("drawn3d"));
    EXPECT_EQ("nil", eval("later"));
}

TEST_F(Sandbox, LongLibraryCallsMeetTheFramesTime)
{
    start(30);
    // Each a single call that takes some ten times the frame: it is
    // stopped inside, before the next call could be seen (without a look
    // at the clock inside, the first such call of a hook would run to its
    // end uncharged, as a one-off, and the second as well).
    struct Case {
        const char *body;
    } cases[] = {
        {"table.sort(big, function(a, b) return a < b end)"},
        {"table.sort(big)"},
        {"table.concat(big, ('s'):rep(8), 1, #big)"},
        {"string.rep('abc', 2^24)"},
        {"loadstring(big_source)"},
    };
    ASSERT_TRUE(run("big = {} for i = 1, 400000 do big[i] = (i * 7919) % 100003 end "
                    "big_source = ('x = 1 '):rep(2^21)"));
    for (const Case &c : cases) {
        ASSERT_TRUE(run(std::string("calls = 0 set_event_hook('draw2d', function() "
                                    "for k = 1, 1000 do calls = k ") +
                        c.body + " end end)"));
        EXPECT_EQ(stopped_and_removed("draw2d", 30), draw2d_in_a_new_frame()) << c.body;
        EXPECT_EQ("1", eval("calls")) << c.body;
    }
}

// ---- io ----------------------------------------------------------------------------

TEST_F(Sandbox, StandardInputEndsAtOnce)
{
    start();
    EXPECT_EQ("nil", eval("io.read()"));
    EXPECT_EQ("nil", eval("io.read('*n')"));
    EXPECT_EQ("", eval("io.read('*a')"));
    EXPECT_EQ("nil", eval("io.stdin:read('*l')"));
    EXPECT_EQ("0", eval("(function() local n = 0 for l in io.lines() do n = n + 1 end return n end)()"));
    EXPECT_EQ("0", eval("(function() local n = 0 for l in io.stdin:lines() do n = n + 1 end return n end)()"));
}

TEST_F(Sandbox, TheFilesFinaliserCannotBeChanged)
{
    start();
    const char *tries[] = {
        "getmetatable(io.stdout).__gc = function() while true do end end",
        "getmetatable(io.stdout).write = function() end",
        "local mt = getmetatable(io.stdout) mt.__index = {}",
        "getmetatable(io.stdout).close = nil",
    };
    for (const char *t : tries)
        EXPECT_FALSE(run(std::string("assert(pcall(function() ") + t + " end) == false) error()")) << t;
    for (const char *t : tries)
        EXPECT_TRUE(holds(eval(std::string("select(2, pcall(function() ") + t + " end))"),
                          "the methods of files cannot be changed"))
            << t;
    // The methods read through it; the metatable itself is out of reach,
    // also through a file's __index.
    EXPECT_EQ("function", eval("type(getmetatable(io.stdout).write)"));
    EXPECT_EQ("nil", eval("getmetatable(io.stdout).__index"));
    EXPECT_EQ("nil", eval("io.stdout.__index"));
    EXPECT_EQ("nil", eval("io.stdout.__gc"));
    EXPECT_EQ("false", eval("getmetatable(getmetatable(io.stdout))"));
    EXPECT_TRUE(holds(eval("tostring(io.stdout)"), "file ("));
    EXPECT_TRUE(holds(eval("select(2, pcall(setmetatable, io.stdout, "
                           "{__gc = function() while true do end end}))"),
                      "table expected"));
    EXPECT_TRUE(run("rawset(getmetatable(io.stdout), '__gc', function() while true do end end)"));
    ASSERT_TRUE(run("for i = 1, 50 do io.open('f' .. i .. '.txt', 'w') end collectgarbage()"));
    EXPECT_EQ(0, lua_gc(engine.state, LUA_GCCOLLECT, 0));
    destroy_script_engine(&engine);   // closes without a finaliser of the script's
    EXPECT_EQ(nullptr, engine.state);
}

TEST_F(Sandbox, ScriptWritesStopAtTheRunsBudgetWithOneLine)
{
    start(100000, 1000 + 7);
    ASSERT_TRUE(run("f = io.open('data/script/out.txt', 'w')"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ("true", eval("f:write(('x'):rep(600))"));
    EXPECT_EQ("true", eval("f:write(('y'):rep(300), 12345)"));
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(run("print('seen', 7)"));   // 7 bytes of the budget
    EXPECT_EQ("seen\t7\n", ::testing::internal::GetCapturedStdout());
    // Past the budget: nil and the reason, as a failed write gives, and one line.
    EXPECT_EQ("nil the scripts' write budget is spent",
              eval("(function() local a, b = f:write(('z'):rep(200)) return tostring(a) .. ' ' .. b end)()"));
    EXPECT_EQ("nil", eval("io.write('more')"));
    EXPECT_EQ("nil", eval("io.stdout:write('more')"));
    EXPECT_EQ("nil", eval("f:write('!')"));
    EXPECT_EQ("nil", eval("getmetatable(f).write(f, '!')"));
    EXPECT_EQ("nil", eval("io.output():write('!')"));
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(run("print('gone')"));
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    EXPECT_EQ("true", eval("f:write('')"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, lines_of(err)) << err;
    EXPECT_TRUE(holds(err, "budget")) << err;
    ASSERT_TRUE(run("f:close()"));
    EXPECT_EQ(905u, read_whole_file(root + "/data/script/out.txt").size());
}

TEST_F(Sandbox, NoRoadToAFileOutsideTheGameFolder)
{
    start();
    struct Case {
        const char *chunk;
        const char *expect;
    } cases[] = {
        {"return io.tmpfile()", "nil:nil|string:io.tmpfile: no file outside the game folder"},
        {"return io.open('/tmp/x', 'w')", "nil:nil|string:/tmp/x: absolute path"},
        {"return io.popen", "nil:nil"},
        {"return os, require, package, debug, newproxy", "nil:nil|nil:nil|nil:nil|nil:nil|nil:nil"},
        {"return select(2, pcall(io.lines, '/etc/passwd'))", "string:/etc/passwd: absolute path"},
        {"return select(2, pcall(io.output, '../x'))", "string:../x: path leaves the game folder"},
        {"return loadfile('/dev/stdin')", "nil:nil|string:/dev/stdin: absolute path"},
    };
    for (const Case &c : cases) {
        lua_State *L = engine.state;
        ASSERT_EQ(0, luaL_loadstring(L, packing(c.chunk, false).c_str()));
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(0, lua_pcall(L, 0, 1, 0)) << lua_tostring(L, -1);
        ::testing::internal::GetCapturedStderr();
        std::string got = lua_tostring(L, -1);
        lua_settop(L, 0);
        EXPECT_EQ(c.expect, got) << c.chunk;
    }
}

}  // namespace
