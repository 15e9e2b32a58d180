// The script engine: the globals a fresh state holds, the loader's request
// handling, and failures that leave the program and the state running.
#include "script_fixture.h"

#include <algorithm>
#include <cstring>

#include "core/outward.h"
#include "script/hooks.h"

namespace {

// Appends S[ARG1] to the global trace, so a test can see each time startup.lua ran and which
// argument it had.
const char *const trace_startup = "trace = (trace or '') .. 'S[' .. ARG1 .. ']'\n";

TEST_F(ScriptFolder, FreshStateHoldsTheLibrariesAndGlobalTables)
{
    script("startup.lua", "");
    ASSERT_EQ(0, create_script_engine(&engine));
    ASSERT_NE(nullptr, engine.state);
    EXPECT_EQ(0, engine.error_flag);

    // ARG1 is empty when no request has run; os, debug, package and require are absent, while io,
    // string, table, math and coroutine are present.
    expect_values({
        {"ZYLOMACH_VERSION", "3.24"},
        {"JOINTS.NECK", "0"},
        {"JOINTS.R_SHOULDER", "5"},
        {"JOINTS.L_ANKLE", "19"},
        {"JOINT_STATE.FORWARD", "1"},
        {"JOINT_STATE.RELAX", "4"},
        {"BODYPARTS.HEAD", "0"},
        {"BODYPARTS.L_LEG", "17"},
        {"BODYPARTS.R_LEG", "18"},
        {"BODYPARTS.L_FOOT", "20"},
        {"FONTS.BIG .. FONTS.SMALL .. FONTS.MEDIUM", "012"},
        {"MSGTYPE.NONE .. MSGTYPE.SERVER .. MSGTYPE.URL", "012"},
        {"MSGTYPE.INGAME .. MSGTYPE.USER .. MSGTYPE.PLAYER", "4816"},
        {"ARG1", ""},
        {"type(os)", "nil"},
        {"type(debug)", "nil"},
        {"type(package)", "nil"},
        {"type(require)", "nil"},
        {"type(io.open)", "function"},
        {"type(string.format)", "function"},
        {"type(table.concat)", "function"},
        {"type(math.floor)", "function"},
        {"type(coroutine.wrap)", "function"},
        {"type(set_event_hook)", "function"},
    });

    // The name tables hold exactly the built-in rows.
    EXPECT_EQ("20", eval("(function() local n = 0 for _ in pairs(JOINTS) do n = n + 1 end return n end)()"));
    // JOINTS runs from NECK 0 to L_ANKLE 19, giving 20 rows; BODYPARTS runs from HEAD 0 to L_FOOT
    // 20, giving 21 rows.
    EXPECT_EQ("21", eval("(function() local n = 0 for _ in pairs(BODYPARTS) do n = n + 1 end return n end)()"));
    // Every hook ref is -2, the value of Lua's LUA_NOREF, because startup.lua set no hooks.
    for (int i = 0; i < EVENT_HOOK_COUNT; i++)
        EXPECT_EQ(-2, event_hook_refs[i]);
}

TEST_F(ScriptFolder, RequestsNameTheFileAndTheArgument)
{
    // 60 letters plus ".lua" make exactly 64 bytes, the most the file-name field takes.
    const std::string long_name = std::string(60, 'n') + ".lua";   // 64 bytes
    script("startup.lua", trace_startup);
    script("foo.lua", "trace = trace .. 'F[' .. ARG1 .. ']'\n");
    script("sub/deep.lua", "trace = trace .. 'D[' .. ARG1 .. ']'\n");
    script(long_name, "trace = trace .. 'L[' .. ARG1 .. ']'\n");
    ASSERT_EQ(0, create_script_engine(&engine));
    // Creating the engine runs startup.lua once, with an empty ARG1.
    EXPECT_EQ("S[]", eval("trace"));

    // Each trace shows that startup.lua runs before the requested file with an empty ARG1, and
    // runs only once when it is the file requested; tabs and repeated spaces separate words, and
    // any word after the argument is dropped.
    struct Case {
        std::string request;
        const char *trace;
    } cases[] = {
        {"startup.lua", "S[]"},
        {"startup.lua x", "S[x]"},
        {"foo.lua bar", "S[]F[bar]"},
        {"  foo.lua\tbar  baz", "S[]F[bar]"},
        {"foo.lua", "S[]F[]"},
        {"sub/deep.lua 7", "S[]D[7]"},
        // The first word cut to 64 bytes; the rest of that word is read as
        // the argument (the "%64s %32s" split).
        {long_name + "EXTRA arg", "S[]L[EXTRA]"},
        // The argument cut to 32 bytes.
        {"foo.lua " + std::string(40, 'a'), nullptr},
    };
    for (const Case &c : cases) {
        // The trace is reset before each request, so it shows only what that request ran.
        ASSERT_TRUE(run("trace = ''"));
        EXPECT_EQ(0, load_script_file(&engine, c.request.c_str())) << c.request;
        EXPECT_EQ(0, engine.error_flag);
        // A null trace stands for the cut case: 40 'a's come back as 32.
        std::string expected = c.trace ? c.trace : "S[]F[" + std::string(32, 'a') + "]";
        EXPECT_EQ(expected, eval("trace")) << c.request;
    }
}

TEST_F(ScriptFolder, FailedLoadsAreReportedAndTheStateGoesOn)
{
    script("startup.lua", trace_startup);
    script("good.lua", "trace = trace .. 'G'\n");
    script("syntax.lua", "this is not lua\n");
    script("boom.lua", "trace = trace .. 'B'\nerror('boom')\n");
    script("table_error.lua", "error({})\n");
    // Both outside.lua files exist, so an OUT in the trace would show that a path escaping the
    // script folder had been run.
    ASSERT_TRUE(write_whole_file(root + "/data/outside.lua", "trace = trace .. 'OUT'\n"));
    ASSERT_TRUE(write_whole_file(root + "/outside.lua", "trace = trace .. 'OUT'\n"));
    ASSERT_EQ(0, create_script_engine(&engine));

    // S[] in every case shows that startup.lua still ran; only boom.lua gets far enough to add its
    // own mark.
    struct Case {
        const char *request;
        const char *message;   // part of the one stderr line
        const char *trace;     // what ran before the failure
    } cases[] = {
        {"missing.lua", "Lua script error in file missing.lua: ", "S[]"},
        {"syntax.lua", "Lua script error in file syntax.lua: ", "S[]"},
        {"boom.lua", "boom", "S[]B"},
        {"table_error.lua", "(error object is not a string)", "S[]"},
        {"../outside.lua", "Lua script error in file ../outside.lua: unsafe script path", "S[]"},
        {"sub/../../../outside.lua", "unsafe script path", "S[]"},
        {"/etc/passwd", "unsafe script path", "S[]"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(run("trace = ''"));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(1, load_script_file(&engine, c.request)) << c.request;
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find(c.message)) << c.request << ": " << err;
        // Each failure prints exactly one line to stderr.
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
        EXPECT_EQ(1, engine.error_flag);
        EXPECT_EQ(c.trace, eval("trace")) << c.request;

        // The next good load clears the flag.
        EXPECT_EQ(0, load_script_file(&engine, "good.lua"));
        EXPECT_EQ(0, engine.error_flag);
        // A successful load leaves nothing on the Lua stack.
        EXPECT_EQ(0, lua_gettop(engine.state));
    }
}

// With no startup.lua present, creation returns 1 and raises the flag, but the state is still
// made.
TEST_F(ScriptFolder, BrokenOrMissingStartupDoesNotStopOtherScripts)
{
    script("foo.lua", "ran = ARG1\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(1, create_script_engine(&engine));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Lua script error in file startup.lua: ")) << err;
    ASSERT_NE(nullptr, engine.state);
    EXPECT_EQ(1, engine.error_flag);

    // The broken startup.lua is written only after creation, so only the load of foo.lua below
    // runs it.
    script("startup.lua", "error('startup broke')\n");
    ::testing::internal::CaptureStderr();
    // Startup's error is printed but does not count against this load: the result is 0, the flag
    // is cleared and foo.lua runs with ARG1 "yes".
    EXPECT_EQ(0, load_script_file(&engine, "foo.lua yes"));
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("startup broke")) << err;
    EXPECT_EQ(0, engine.error_flag);
    EXPECT_EQ("yes", eval("ran"));
}

TEST_F(ScriptFolder, ShippedStartupScriptLoads)
{
    // Reads the real startup.lua from the runtime data folder, not one written by the test.
    std::string shipped = read_whole_file(std::string(runtime_root()) + "/data/script/startup.lua");
    ASSERT_FALSE(shipped.empty());
    script("startup.lua", shipped);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(0, create_script_engine(&engine));
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    // The shipped script defines remove_hooks but leaves every event hook unset.
    EXPECT_EQ("function", eval("type(remove_hooks)"));
    for (int i = 0; i < EVENT_HOOK_COUNT; i++)
        EXPECT_EQ(-2, event_hook_refs[i]);
}

TEST_F(ScriptFolder, WithoutAStateNothingRuns)
{
    // create_script_engine was never called, so there is no state.
    EXPECT_EQ(nullptr, engine.state);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(1, load_script_file(&engine, "foo.lua"));
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("foo.lua"));
    EXPECT_EQ(1, engine.error_flag);
    destroy_script_engine(&engine);   // twice is harmless
    // A null engine fails with 1 instead of running anything.
    EXPECT_EQ(1, load_script_file(nullptr, "foo.lua"));
}

}  // namespace

namespace {
// The console callback is a lambda without captures, so it reaches the engine through this pointer
// at namespace scope.
ScriptEngine *loading_engine;
}

TEST_F(ScriptFolder, ScriptsLoadingScriptsStopAtAFixedDepth)
{
    // Each script loads the other through the console, as "loadscript" does.
    CoreOutward saved = core_outward;
    core_outward.run_console_command = [](const char *text, int) {
        load_script_file(loading_engine, text);
    };
    script("startup.lua", "");
    // a.lua and b.lua load each other through run_cmd, and runs counts every script that actually
    // ran.
    script("a.lua", "runs = (runs or 0) + 1\nrun_cmd('b.lua')\n");
    script("b.lua", "runs = (runs or 0) + 1\nrun_cmd('a.lua')\n");
    ASSERT_EQ(0, create_script_engine(&engine));
    loading_engine = &engine;
    ::testing::internal::CaptureStderr();
    load_script_file(&engine, "a.lua");
    std::string err = ::testing::internal::GetCapturedStderr();
    core_outward = saved;
    // A count of 3 means a, b and a ran, then the next nested load was refused with "nested too
    // deep".
    EXPECT_EQ("3", eval("runs"));
    EXPECT_NE(err.find("nested too deep"), std::string::npos) << err;
    // The engine goes on: a plain load works afterwards.
    script("plain.lua", "plain = 1\n");
    // A later top-level load works again, so the refused chain does not keep blocking loads.
    EXPECT_EQ(0, load_script_file(&engine, "plain.lua"));
    EXPECT_EQ("1", eval("plain"));
}
