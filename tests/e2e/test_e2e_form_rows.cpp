// The pages that edit rows (Options, Game Rules, Login) type into the row
// they highlight: a player who moves the highlight with Down or Tab onto a
// row and types changes that row and no other.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_steps.h"
#include "e2e/e2e_support.h"

namespace {

// The highlighted row's text colour on the Options page, and where the
// rows' texts stand (a row every 22 pixels from y 100, x 20).
const int highlight[3] = {41, 168, 219};
GameAction highlight_on_row(const std::string &keys, int row)
{
    return until_colour("", "xdotool key " + keys, 20, 100 + 22 * row + 2, 120, 14, highlight, 30,
                        1500);
}

}  // namespace

TEST(E2eFormRows, TypingGoesIntoTheHighlightedRow)
{
    GameSetup setup;
    // Script page 3 is the Options page; key 9 in the game tells the
    // options the page left behind.
    setup.startup_lua = std::string(lua_open_options_page()) + R"(
add_hook("key_up", "e2e", function(key)
  if key == string.byte("9") then
    e2e_log("frameskip " .. get_option("frameskip") .. " autosave " .. get_option("autosave") ..
            " shaders " .. get_option("shaders"))
    e2e_mark("logged")
  end
end)
)";
    // The pointer rests off the rows; Down moves the highlight to "Music
    // Volume", Tab on to "Frame Skipping", which is then typed into.
    setup.actions.push_back({"opened", 0, "xdotool mousemove 790 590"});
    setup.actions.push_back(highlight_on_row("Down", 3));
    setup.actions.push_back(highlight_on_row("Tab", 6));
    setup.actions.push_back({"", 0, "screenshot typing.png"});
    setup.actions.push_back({"", 0, "xdotool key BackSpace 1 Return"});
    setup.actions.push_back(repeat_until("", "xdotool key 9", "logged", 1000));
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("form_rows_options", setup);

    EXPECT_FALSE(run.timed_out) << run.describe();
    EXPECT_NE(run.log.find("frameskip 1 autosave 1 shaders 0"), std::string::npos)
        << run.describe();
}
