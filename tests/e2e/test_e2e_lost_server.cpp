// A server that goes away in the middle of a match, as the player meets it:
// the screen says what to do next instead of offering a turn, space says it
// again, and doing as told connects again.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "e2e/e2e_steps.h"
#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"

TEST(E2eLostServer, ScreenAndSpaceTellHowToGoOn)
{
    ScriptedPeer server;
    std::thread driver([&] {
        // The player's script asks for the drop once the match is on screen.
        if (!start_bout_then_wait(server, "SAY 0;the match is on\n", "emote leave me\n"))
            return;
        server.drop_client();
    });

    GameSetup setup;
    setup.startup_lua = R"(
add_hook("console", "e2e", function(text, kind)
  text = tostring(text)
  e2e_log("console " .. text)
  if string.find(text, "the match is on", 1, true) then e2e_mark("joined") end
  if string.find(text, "lost contact", 1, true) then e2e_mark_after("lost", 5) end
  if string.find(text, "Not connected.", 1, true) then e2e_mark("told") end
  if string.find(text, "Connected to", 1, true) then
    connects = (connects or 0) + 1
    if connects == 2 then e2e_mark("back") end
  end
end)
add_hook("key_up", "e2e", function(key)
  if key == string.byte("9") then run_cmd("emote leave me") end
end)
)" + connect_on_first_game(server.port);
    setup.actions.push_back({"joined", 0, "xdotool mousemove 400 300 key Escape"});
    setup.actions.push_back({"", 0, "screenshot playing.ppm"});
    setup.actions.push_back(repeat_until("", "xdotool key 9", "lost", 1500));
    setup.actions.push_back({"", 0, "screenshot lost.ppm"});
    setup.actions.push_back(repeat_until("", "xdotool key space", "told", 1500));
    // Doing as told connects again (the server's port still takes it).
    setup.actions.push_back({"", 0, "xdotool key t"});
    setup.actions.push_back({"", 0, "xdotool type /connect"});
    setup.actions.push_back({"", 0, "xdotool key space"});
    setup.actions.push_back({"", 0, "xdotool type " + server.address()});
    setup.actions.push_back({"", 0, "xdotool key Return", "back"});
    GameRun run = run_game_online("lost_server", setup, server, driver, "");

    EXPECT_FALSE(run.timed_out) << run.describe();
    // Space offers no turn: it tells how to go on.
    const std::string told = "console Not connected. To reconnect, press T and type /connect " +
                             server.address() + ", or press ESC for the menu";
    EXPECT_NE(run.log.find(told), std::string::npos) << run.describe();
    // The screen tells it under "Not Connected": a line of text where the
    // playing screen had none, left and right of the fighters (and right
    // of the buttons at the left edge).
    for (int x : {40, 560}) {
        SCOPED_TRACE(x);
        int left = -1, right = -1;
        ASSERT_TRUE(dark_extent(run, "lost.ppm", x, 303, 200, 14, 80, &left, &right))
            << run.describe();
        EXPECT_GE(left, 0) << run.describe();
        ASSERT_TRUE(dark_extent(run, "playing.ppm", x, 303, 200, 14, 80, &left, &right));
        EXPECT_EQ(left, -1) << run.describe();
    }
}
