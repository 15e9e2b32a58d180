// A console connect given a host name in the real program: the name is
// looked up off the main thread and the login goes out as with an address.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"

TEST(E2eConnectByName, ConsoleConnectByHostName)
{
    ScriptedPeer server;
    const std::string address = "localhost:" + std::to_string(server.port);
    GameSetup setup;
    // The player's choice: servers.txt lists the host.
    setup.startup_lua = "-- e2e chosen server " + address + R"(
e2e_log_console("console", true)
e2e_mark_on_console("Connected to", "connected")
e2e_once("new_game", function()
  run_cmd("connect )" + address + R"(")
end)
)";
    setup.actions.push_back({"connected", 0, "term"});
    GameRun run = run_game("resolver_connect", setup);
    bool saw_login = server.wait_for("\nmlogin ", 3000);
    std::string seen = server.text();
    server.stop();

    EXPECT_FALSE(run.timed_out) << run.describe();
    EXPECT_TRUE(saw_login) << seen;
    EXPECT_EQ(seen.rfind("NICK ", 0), 0u) << seen;
    EXPECT_NE(run.log.find("console 4 Connected to " + address), std::string::npos)
        << run.describe();
    EXPECT_EQ(run.log.find("Failed to connect"), std::string::npos) << run.describe();
}
