// Key combinations in the real program, typed as a hand types them.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_support.h"

// Ctrl+Enter toggles full screen whichever key is let go first; with Ctrl
// let go first it is no plain Enter: the main menu starts no game, and in a
// match no chat opens (the game still hears the next key).
TEST(E2eKeys, CtrlEnterTogglesFullScreenInEitherReleaseOrder)
{
    GameSetup setup;
    setup.startup_lua = R"(
local games = 0
local shown = -1
add_hook("new_game", "e2e", function() games = games + 1 end)
add_hook("draw2d", "e2e_full", function()
  local full = get_option("fullscreen")
  if full ~= shown then
    shown = full
    e2e_log("fullscreen " .. full .. " games " .. games)
    e2e_mark("full" .. full)
  end
end)
add_hook("key_up", "e2e", function(key)
  if key == string.byte("9") then
    e2e_log("heard 9 games " .. games)
    e2e_mark("heard")
  end
end)
)";
    const std::string ctrl_first = "xdotool keydown ctrl keydown Return keyup ctrl keyup Return";
    const std::string enter_first = "xdotool keydown ctrl keydown Return keyup Return keyup ctrl";
    // On the main menu, with the pointer on its first row ("Single Player").
    setup.actions.push_back({"", 0, "xdotool mousemove 400 135"});
    setup.actions.push_back({"", 0, ctrl_first, "full1"});
    setup.actions.push_back({"", 0, enter_first, "full0"});
    // In the match behind the menu.
    setup.actions.push_back({"", 0, "xdotool key Escape"});
    setup.actions.push_back({"", 0, "rm -f full1"});
    setup.actions.push_back({"", 0, ctrl_first, "full1"});
    setup.actions.push_back(repeat_until("", "xdotool key 9", "heard", 1000));
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("keys_ctrl_enter", setup);

    EXPECT_FALSE(run.timed_out) << run.describe();
    // The first game is the one behind the menu: no other started.
    EXPECT_EQ(count_lines_with(run.log, "fullscreen 1 games 1"), 2) << run.describe();
    EXPECT_EQ(count_lines_with(run.log, "fullscreen 0 games 1"), 2) << run.describe();
    EXPECT_NE(run.log.find("heard 9 games 1"), std::string::npos) << run.describe();
}

// "/resolution 320 240" makes the window that small; a script's size stays
// within the screen (the X server's is 1024 x 768) whichever way it asks
// (options, "option", "resolution"): a larger one is refused with a line
// and the window keeps its size, a smaller one is made.
TEST(E2eKeys, ResolutionTakesLowHeightsAndKeepsScriptsOnTheScreen)
{
    GameSetup setup;
    setup.files.push_back({"replay/readme.txt", "no replays\n"});
    setup.startup_lua = R"(
e2e_log_console("console")
local last = ""
add_hook("draw2d", "e2e_size", function()
  local now = get_option("width") .. "x" .. get_option("height")
  if now ~= last then
    last = now
    e2e_log("size " .. now)
    e2e_mark_after("size_" .. now, 5)
  end
end)
e2e_on_key(string.byte("9"), function()
  -- Every road to the window's size: the options, then a new window.
  set_option("width", 1280)
  run_cmd("option height 1000")
  run_cmd("grarrr 1")
  run_cmd("grarrr 0")
  run_cmd("resolution 1280 1000")
  run_cmd("resolution 640 480")
end)
)";
    add_actions(setup, {"xdotool mousemove 790 590", "xdotool key Escape", "screenshot big.ppm",
                        "xdotool key t", "xdotool type /resolution", "xdotool key space",
                        "xdotool type 320", "xdotool key space", "xdotool type 240"});
    setup.actions.push_back({"", 0, "xdotool key Return", "size_320x240"});
    add_actions(setup, {"screenshot small.ppm"});
    setup.actions.push_back({"", 0, "xdotool key 9", "size_640x480"});
    add_actions(setup, {"screenshot script.ppm", "term"});
    GameRun run = run_game("keys_resolution", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    EXPECT_NE(run.log.find("size 320x240"), std::string::npos) << run.describe();
    EXPECT_EQ(run.log.find("size 1280x"), std::string::npos) << run.describe();
    EXPECT_EQ(run.log.find("x1000"), std::string::npos) << run.describe();
    EXPECT_NE(run.log.find("console resolution 1280 240 is larger than the screen"),
              std::string::npos)
        << run.describe();
    EXPECT_NE(run.log.find("console resolution 320 1000 is larger than the screen"),
              std::string::npos)
        << run.describe();
    EXPECT_NE(run.log.find("console resolution 1280 1000 is larger than the screen"),
              std::string::npos)
        << run.describe();
    // The screen outside the window is black: the window's edge moved in to
    // 320 x 240, then out to 640 x 480.
    const struct {
        const char *picture;
        int x, y;
        bool window;
    } probes[] = {
        {"big.ppm", 500, 400, true},     {"small.ppm", 500, 400, false},
        {"small.ppm", 200, 150, true},   {"script.ppm", 500, 400, true},
        {"script.ppm", 700, 550, false}, {"script.ppm", 1000, 700, false},
    };
    for (const auto &p : probes) {
        double rgb[3];
        ASSERT_TRUE(region_colour(run, p.picture, p.x, p.y, 20, 20, rgb)) << run.describe();
        double light = (rgb[0] + rgb[1] + rgb[2]) / 3;
        if (p.window)
            EXPECT_GT(light, 40) << p.picture << " at " << p.x << "," << p.y;
        else
            EXPECT_LT(light, 5) << p.picture << " at " << p.x << "," << p.y;
    }
}
