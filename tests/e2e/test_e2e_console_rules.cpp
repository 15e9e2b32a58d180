// Console lines from a game server ("RUN") in the real program: the
// harmless commands servers rely on run (view options, echoes, lines to
// the server itself), and every command that would start a program, load
// a script, write a file, connect elsewhere or end the game is refused with
// one line, as is any redirect. The game stays with its server.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_steps.h"
#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"
#include "support/test_support.h"

TEST(E2eConsoleRules, ServerRunsOnlyTheHarmlessCommands)
{
    ScriptedPeer server;
    std::thread driver([&] {
        if (!server.wait_for("mlogin", 120000))
            return;
        server.push("RUN 0;smc 0\n"
                    "RUN 0;altimeter 1\n"
                    "RUN 0;echo a line from the server\n"
                    "RUN 0;emote waves\n"
                    "RUN 0;system tool\n"
                    "RUN 0;exec server.zms\n"
                    "RUN 0;loadscript server.lua\n"
                    "RUN 0;povshot server.pov\n"
                    "RUN 0;exportworld server.zmm\n"
                    "RUN 0;exportworldshader server.inc\n"
                    "RUN 0;addbuddy servant\n"
                    "RUN 0;connect 127.0.0.1:1\n"
                    "RUN 0;option hud 0\n"
                    "RUN 0;quit\n"
                    "RUN 0;echo redirected > server.txt\n"
                    "SAY 0;after the run lines\n");
    });

    GameSetup setup;
    setup.files.push_back({"data/bin/tool", "#!/bin/sh\ntouch tool_ran\n"});
    setup.files.push_back({"server.zms", "echo server script ran\n"});
    setup.files.push_back({"data/script/server.lua", "e2e_mark('server_lua_ran')\n"});
    setup.startup_lua = R"lua(
set_option('smoothcam', 1)
set_option('altimeter', 0)
add_hook('console', 'e2e_rules', function(text)
  text = tostring(text)
  e2e_log('console ' .. text)
  if string.find(text, 'after the run lines', 1, true) then
    e2e_log('options ' .. get_option('smoothcam') .. ' ' .. get_option('altimeter') .. ' ' ..
            get_option('hud'))
    e2e_mark('after')
  end
end)
)lua" + connect_on_first_game(server.port);
    GameRun run = run_game_online("console_rules_run", setup, server, driver, "after");

    ASSERT_FALSE(run.timed_out) << run.describe();
    EXPECT_EQ(run.status, 0) << run.describe();
    // The harmless share ran: the view's options changed, the echo shows,
    // the emote went to the server.
    EXPECT_EQ(tagged(run.log, "options "), std::vector<std::string>{"0 1 1"}) << run.describe();
    EXPECT_EQ(count_lines_with(run.log, "console a line from the server"), 1) << run.describe();
    EXPECT_NE(server.text().find("emote waves\n"), std::string::npos) << server.text();
    // Every other line: one refusal each, and nothing done.
    EXPECT_EQ(tagged(run.log, "console the server may not run "),
              (std::vector<std::string>{"system", "exec", "loadscript", "povshot", "exportworld",
                                        "exportworldshader", "addbuddy", "connect", "option",
                                        "quit"}))
        << run.describe();
    EXPECT_EQ(count_lines_with(run.log, "console the server may not redirect console output"), 1)
        << run.describe();
    EXPECT_EQ(count_lines_with(run.log, "server script ran"), 0) << run.describe();
    for (const char *file : {"tool_ran", "server_lua_ran", "raytrace/server.pov", "server.zmm",
                             "data/shader/server.inc", "server.txt", "data/buddies.txt"})
        EXPECT_FALSE(run.exists(file)) << file << run.describe();
    EXPECT_EQ(count_lines_with(run.log, "Connected to 127.0.0.1:1"), 0) << run.describe();
    EXPECT_EQ(run.log.find("Lost contact"), std::string::npos) << run.describe();
}
