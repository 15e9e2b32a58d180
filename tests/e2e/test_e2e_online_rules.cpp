// A game server's rules as the real program takes them: a match longer than
// the console lets a player set is played, and a rule the game cannot hold
// is refused with one line.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <thread>

#include "core/rules.h"
#include "e2e/e2e_steps.h"
#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"

namespace {

// The server's NEWGAME line: its multiplayer defaults with a match of
// `matchframes` frames.
std::string newgame_with_match(int matchframes)
{
    GameRules rules;
    memset(&rules, 0, sizeof rules);
    fill_default_rules(1, &rules);
    rules.matchframes = matchframes;
    rules.dismemberthreshold = 137;
    return write_newgame_line(0, &rules);
}

// The console lines, and the rules in play once the server's greeting (sent
// after its NEWGAME) has been seen.
const char watch_lua[] = R"(
add_hook("console", "e2e", function(text, kind)
  text = tostring(text)
  e2e_log("console " .. text)
  if string.find(text, "greetings from the long server", 1, true) then
    local r = get_game_rules()
    e2e_log("rules " .. r.matchframes .. " " .. r.dismemberthreshold)
    e2e_mark("joined")
  end
  if string.find(text, "your move arrived", 1, true) then e2e_mark("moved") end
end)
)";

}  // namespace

// A server whose match is longer than the console's range: the client takes
// its rules, the own fighter's move goes out on space.
TEST(E2eOnlineRules, LongServerMatchIsPlayed)
{
    const int frames = 11234;
    ScriptedPeer server;
    std::string seen;
    std::thread driver([&] {
        if (!server.wait_for("mlogin", 120000))
            return;
        server.push(two_fighter_bout_lines() +
                    newgame_with_match(frames) + "SAY 0;greetings from the long server\n");
        if (!server.wait_for("JOINT 0;", 120000))
            return;
        seen = server.text();
        server.push("SAY 0;your move arrived\n");
    });

    GameSetup setup;
    setup.startup_lua = std::string(watch_lua) + connect_on_first_game(server.port);
    setup.actions.push_back({"joined", 0, "xdotool mousemove 400 300 key Escape"});
    setup.actions.push_back(repeat_until("", "xdotool key space", "moved", 1500));
    GameRun run = run_game_online("online_rules_long", setup, server, driver, "");

    EXPECT_FALSE(run.timed_out) << run.describe();
    EXPECT_NE(run.log.find("rules 11234 137"), std::string::npos) << run.describe();
    EXPECT_NE(seen.find("GRIP 0;"), std::string::npos) << seen;
    EXPECT_NE(seen.find("JOINT 0;"), std::string::npos) << seen;
    EXPECT_EQ(run.err.find("NEWGAME refused"), std::string::npos) << run.err;
    EXPECT_EQ(run.log.find("was not started"), std::string::npos) << run.describe();
}

// A match of a negative length cannot be played: the line is refused whole,
// said once on stderr and once to the player, and the rules stay as they were.
TEST(E2eOnlineRules, NegativeMatchLengthIsRefusedInOneLine)
{
    ScriptedPeer server;
    std::thread driver([&] {
        if (!server.wait_for("mlogin", 120000))
            return;
        server.push(two_fighter_bout_lines() +
                    newgame_with_match(-77) + "SAY 0;greetings from the long server\n");
    });

    GameSetup setup;
    setup.startup_lua = std::string(watch_lua) + connect_on_first_game(server.port);
    GameRun run = run_game_online("online_rules_negative", setup, server, driver, "joined");

    EXPECT_FALSE(run.timed_out) << run.describe();
    EXPECT_EQ(count_lines_with(run.err, "NEWGAME refused: field 1 is -77"), 1) << run.err;
    EXPECT_EQ(count_lines_with(run.log, "console The server's new game was not started"), 1)
        << run.describe();
    EXPECT_EQ(run.log.find("rules -77"), std::string::npos) << run.describe();
}
