// Where a script's time goes in the real program: a console script that a
// script runs is cut off once the script's frame is spent, and a quit
// signal ends the game, with its settings written, whatever console script
// is running.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e/e2e_support.h"
#include "support/test_support.h"

namespace {

int lines_in(const std::string &text) { return (int)std::count(text.begin(), text.end(), '\n'); }

}  // namespace

// A script writes a console script of 60,000 buddy lines (each rewrites the
// buddy list) and runs it from a hook: it runs on the hook's time, the
// hook is stopped with its line, which says how long it ran, and the frames
// go on.
TEST(E2eScriptTime, AConsoleScriptAScriptRunsStopsWhenTheFrameIsSpent)
{
    GameSetup setup;
    setup.startup_lua = R"lua(
e2e_script_time = e2e_script_time or {}
local S = e2e_script_time
add_hook('draw2d', 'long_exec', function()
  local frames = e2e_drawn_frames()
  if frames == 8 and not S.written then
    S.written = true
    local lines = {}
    for i = 1, 60000 do lines[i] = 'ab p' .. i end
    local f = assert(io.open('buddy_lines.txt', 'w'))
    f:write(table.concat(lines, '\n'), '\n')
    f:close()
    S.exec = frames
    set_event_hook('camera', function()
      run_cmd('exec buddy_lines.txt')
      e2e_log('exec returned')
    end)
  elseif S.exec and frames == S.exec + 30 then
    e2e_log('frames after ' .. (frames - S.exec))
    e2e_quit()
  end
end)
)lua";
    GameRun run = run_game("script_time_exec", setup);
    ASSERT_FALSE(run.timed_out) << run.describe();
    EXPECT_EQ(0, run.status) << run.describe();
    EXPECT_EQ(tagged(run.log, "frames after "), std::vector<std::string>{"30"}) << run.describe();
    EXPECT_EQ(0, count_lines_with(run.log, "exec returned")) << run.describe();
    EXPECT_EQ(1, count_lines_with(run.err, "Lua script error: hook camera stopped: ran past the "
                                           "frame's time budget of 100 ms: it ran for "))
        << run.describe();
    // Far from all of the lines ran.
    EXPECT_LT(lines_in(run.file("data/buddies.txt")), 30000) << run.describe();
}

// The player's own console script (profile.zms, run at the start) runs
// without a time budget, line by line; a TERM in the middle of it ends the
// game at once, in order: the settings are written.
TEST(E2eScriptTime, TermDuringAPlayersLongConsoleScriptEndsTheGameWithItsSettings)
{
    GameSetup setup;
    std::string profile = "loadscript profile_started.lua\n";
    for (int i = 1; i <= 90000; i++)
        profile += "ab f" + std::to_string(i) + "\n";
    setup.files = {{"profile.zms", profile},
                   {"data/script/profile_started.lua", "e2e_mark('profile_started')\n"}};
    GameAction term("profile_started", 0, "term");
    term.during_start = true;
    term.frames = 0;
    setup.actions.push_back(term);
    GameRun run = run_game("script_time_term", setup);
    ASSERT_FALSE(run.timed_out) << run.describe();
    EXPECT_EQ(0, run.status) << run.describe();
    ASSERT_TRUE(run.exists("profile_started")) << run.describe();
    EXPECT_NE(std::string::npos, run.file("default.cfg").find("matchframes")) << run.describe();
    EXPECT_LT(lines_in(run.file("data/buddies.txt")), 90000) << run.describe();
}
