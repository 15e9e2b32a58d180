// Outside text on the player's terminal and to the next server: a game
// server's ECHO line and unknown commands reach standard error escaped,
// and only statistics lines of the game's own form go from data/stats.dat
// to the server the player connects to.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <string>
#include <thread>

#include "e2e/e2e_steps.h"
#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"
#include "support/test_support.h"

namespace {

void touch(const std::string &path)
{
    if (FILE *f = fopen(path.c_str(), "w"))
        fclose(f);
}

// A console hook that marks `name` once a console line holds `text`.
std::string mark_on_console(const std::string &text, const std::string &name)
{
    return "add_hook('console', 'e2e_" + name + "', function(text)\n"
           "  if string.find(tostring(text), '" + text + "', 1, true) then\n"
           "    e2e_mark('" + name + "')\n"
           "  end\n"
           "end)\n";
}

}  // namespace

// A server sends an ECHO whose text sets the terminal's title, clears the
// screen and holds a one-byte CSI, a line of an unknown command with
// colour codes, and redirects to an address with controls in it. Standard
// error shows every text escaped and holds no terminal control at all.
TEST(E2eTerminal, ServerTextReachesStandardErrorEscaped)
{
    ScriptedPeer server;
    std::thread driver([&] {
        if (!server.wait_for("mlogin", 120000))
            return;
        server.push("ECHO 0;look\x1b]0;owned\x07\x1b[2J\xc2\x9b""1mhere\n"
                    "PAINT\x1b[31m 0;red\n"
                    "CONNECT 0;\x1b]0;owned\x07" "evil.invalid:1\n"
                    "FORWARD 0;\x1b[2Jevil.invalid:1\n"
                    "SAY 0;after the echo\n");
    });
    GameSetup setup;
    setup.args = {"-autoupdate", "0"};
    setup.startup_lua = mark_on_console("after the echo", "echoed") +
                        connect_on_first_game(server.port);
    GameRun run = run_game_online("terminal_echo", setup, server, driver, "echoed");

    ASSERT_TRUE(run.exists("echoed")) << run.describe();
    EXPECT_NE(run.err.find("got echo 'look\\x1b]0;owned\\x07\\x1b[2J\\xc2\\x9b1mhere'\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("PAINT\\x1b[31m 0;red\n"), std::string::npos) << run.err;
    EXPECT_EQ(count_lines_with(run.err, "Refused CONNECT to \\x1b]0;owned\\x07evil.invalid:1: "),
              1)
        << run.err;
    EXPECT_EQ(count_lines_with(run.err, "Refused FORWARD to \\x1b[2Jevil.invalid:1: "), 1)
        << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("\xc2\x9b"), std::string::npos) << run.err;
}

// data/stats.dat holds a line of the renderer's form and lines a script
// slipped in (a chat line with terminal codes, a second NICK). At connect
// the server gets the renderer's line only; the others are named on
// standard error, escaped, and the file is gone afterwards.
TEST(E2eTerminal, OnlyWellFormedStatsLinesGoToTheServer)
{
    ScriptedPeer server;
    std::string run_dir = test_tmp_path("e2e_terminal_stats");
    const std::string good = "STAT_GRF 0;ZM3.24,Test Card 9,LINUX,REF1,FLD0,SFT1,SUCCESS";
    std::string seen;
    std::thread driver([&] {
        if (!server.wait_for("mlogin", 120000))
            return;
        // The stats lines go out right after the login, before the first
        // ping of the first poll.
        if (!server.wait_for("PING\n", 120000))
            return;
        seen = server.text();
        touch(run_dir + "/checked");
    });
    GameSetup setup;
    setup.args = {"-autoupdate", "0"};
    setup.files = {{"data/stats.dat", good + "\n"
                                      "SAY 0;\x1b[2Jspoofed\n"
                                      "NICK admin\n"}};
    setup.startup_lua = connect_on_first_game(server.port);
    GameRun run = run_game_online("terminal_stats", setup, server, driver, "checked");

    ASSERT_TRUE(run.exists("checked")) << run.describe();
    EXPECT_NE(seen.find("\n" + good + "\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("spoofed"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("NICK admin"), std::string::npos) << seen;
    EXPECT_EQ(count_lines_with(seen, "STAT_GRF"), count_lines_with(seen, "STAT_GRF 0;ZM3.24,"))
        << seen;
    EXPECT_NE(run.err.find("Skipped a stats line of unknown form in data/stats.dat: "
                           "SAY 0;\\x1b[2Jspoofed\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("Skipped a stats line of unknown form in data/stats.dat: NICK admin\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(run.exists("data/stats.dat")) << run.describe();
}

// data/stats.dat is a FIFO: the connect neither waits on it nor sends a
// line from it, and it stays as it is, named once on standard error.
TEST(E2eTerminal, AFifoAsTheStatsFileHoldsNothingUp)
{
    ScriptedPeer server;
    std::string run_dir = test_tmp_path("e2e_terminal_stats_fifo");
    std::string seen;
    std::thread driver([&] {
        if (!server.wait_for("mlogin", 120000) || !server.wait_for("PING\n", 120000))
            return;
        seen = server.text();
        touch(run_dir + "/checked");
    });
    GameSetup setup;
    setup.args = {"-autoupdate", "0"};
    setup.fifos = {"data/stats.dat"};
    setup.startup_lua = connect_on_first_game(server.port);
    GameRun run = run_game_online("terminal_stats_fifo", setup, server, driver, "checked");

    ASSERT_TRUE(run.exists("checked")) << run.describe();
    EXPECT_NE(seen.find("mlogin"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("STAT_GRF"), std::string::npos) << seen;
    struct stat st;
    ASSERT_EQ(lstat((run.dir + "/data/stats.dat").c_str(), &st), 0) << run.describe();
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << run.describe();
    EXPECT_EQ(count_lines_with(run.err, "Refused data/stats.dat: not a regular file"), 1)
        << run.err;
}
