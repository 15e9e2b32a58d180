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
