// A match played in the running program is what its autosave holds, and
// playing that file back shows the same fighters frame by frame; the replay
// of a finished match waits for the result banner.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_steps.h"
#include "e2e/e2e_support.h"

namespace {

// The lines of a scene export that describe the fighters' bodies and joints
// (position, rotation, speeds): what must be the same in a replay.
std::string fighter_lines(const std::string &scene)
{
    std::istringstream in(scene);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("Body", 0) == 0 || line.rfind("Joint", 0) == 0)
            out += line + "\n";
    return out;
}

// The rules of the scripted match: short, close, breakable.
const char rules_lua[] = R"(
local function set_rules()
  run_cmd("set matchframes 240")
  run_cmd("set turnframes 40")
  run_cmd("set engagedistance 34")
  run_cmd("set dismemberment 1")
  run_cmd("set fracture 1")
  run_cmd("set dismemberthreshold 1")
  run_cmd("set fracturethreshold 1")
end
)";

GameRun play_scripted_match()
{
    GameSetup setup;
    setup.startup_lua = std::string(rules_lua) + R"(
local started = false
e2e_once("key_down", function()
  started = true
  set_rules()
  start_new_game()
  e2e_mark("started")
end)
-- the fighters as they stand when each frame of the match begins
add_hook("enter_frame", "e2e", function()
  run_cmd("povshot live_" .. get_world_state().match_frame .. ".pov")
end)
e2e_watch_freezes()
e2e_watch_end()
)";
    // Each action waits for frames drawn after the one before.
    add_actions(setup, {"xdotool mousemove 400 300", "xdotool key Escape"});
    // The game's key hook hears q once the menu is closed.
    setup.actions.push_back(repeat_until("", "xdotool key q", "started", 1000));
    // Pointing at the own fighter's right wrist, held out to the right: grip.
    setup.actions.push_back({"started", 0, "xdotool mousemove 528 168"});
    setup.actions.push_back({"", 0, "xdotool key l"});
    // Each turn: every joint of the own fighter held, then relaxed, and so on.
    for (int turn = 0; turn < 6; turn++) {
        std::string edit = turn == 0 ? "started" : "freeze_" + std::to_string(turn);
        setup.actions.push_back({edit, 0, "xdotool mousemove 700 500"});
        add_actions(setup, {"xdotool key c", "xdotool key space"});
    }
    setup.actions.push_back({"ended", 0, "term"});
    return run_game("replay_live", setup);
}

}  // namespace

TEST(E2eReplays, PlayedMatchIsSavedAndReplaysFrameByFrame)
{
    GameRun live = play_scripted_match();
    ASSERT_FALSE(live.timed_out) << live.describe();
    ASSERT_NE(live.log.find("end_game 240"), std::string::npos) << live.describe();

    std::string text = the_one_autosave(live);
    ASSERT_NE(text, "") << live.describe();
    // Every kind of record the match made is in the file.
    EXPECT_EQ(count_lines_with(text, "NEWGAME 0; 240 40"), 1) << text.substr(0, 800);
    EXPECT_GE(count_lines_with(text, "FRAME "), 5);
    EXPECT_GE(count_lines_with(text, "JOINT 0;"), 5);
    EXPECT_GE(count_lines_with(text, "GRIP 0;"), 1);
    EXPECT_GE(count_lines_with(text, "CRUSH ") + count_lines_with(text, "FRACT "), 1);
    EXPECT_GE(count_lines_with(text, "POS 0;"), 5);
    EXPECT_GE(count_lines_with(text, "QAT 1;"), 1);

    // The file played back: each pause shows the fighters exactly as they
    // stood at that frame of the match.
    GameSetup setup;
    setup.args = {"match.rpl"};
    setup.files = {{"match.rpl", text}};
    setup.startup_lua = R"(
add_hook("enter_freeze", "e2e", function()
  local w = get_world_state()
  if w.replay_mode ~= 0 then
    run_cmd("povshot replay_" .. w.match_frame .. ".pov")
    e2e_log("paused " .. w.match_frame)
  end
end)
)";
    setup.actions.push_back({"", 0, "xdotool mousemove 700 500"});
    for (int k = 0; k < 7; k++) {
        // The replay runs ten drawn frames, then p pauses it, and p again
        // lets it go on.
        GameAction pause = {"", 0, "xdotool key p"};
        pause.frames = 10;
        setup.actions.push_back(pause);
        setup.actions.push_back({"", 0, "xdotool key p"});
        // Midway the replay is restarted with r: it plays the match again
        // from its first frame, the same as before.
        if (k == 3)
            setup.actions.push_back({"", 0, "xdotool key r"});
    }
    setup.actions.push_back({"", 0, "term"});
    GameRun replay = run_game("replay_file", setup);
    ASSERT_FALSE(replay.timed_out) << replay.describe();

    int compared = 0;
    std::istringstream log(replay.log);
    std::string word;
    int frame;
    int restarted = 0, last = -1;
    while (log >> word >> frame) {
        if (word != "paused" || frame < 1 || frame >= 240)
            continue;
        if (frame < last)
            restarted = 1;
        last = frame;
        std::string name = std::to_string(frame) + ".pov";
        std::string played = fighter_lines(live.file("raytrace/live_" + name));
        std::string shown = fighter_lines(replay.file("raytrace/replay_" + name));
        ASSERT_FALSE(played.empty()) << name;
        EXPECT_EQ(shown, played) << "frame " << frame;
        compared++;
    }
    EXPECT_GE(compared, 4) << replay.describe();
    EXPECT_EQ(restarted, 1) << replay.describe();
}

// Offline, the replay of a finished match waits while the banner shows: a
// script keeps a banner up past the usual four seconds and the replay starts
// only once it has gone.
TEST(E2eReplays, FinishedMatchReplayWaitsForTheBanner)
{
    GameSetup setup;
    setup.args = {"-autoupdate", "0"};
    setup.startup_lua = R"lua(
local phase = 0
local ended, last_cp = nil, nil
add_hook('end_game', 'e2e', function()
  ended = get_world_state().frame_tick
end)
add_hook('draw2d', 'e2e', function()
  local w = get_world_state()
  if phase == 0 then
    phase = 1
    run_cmd('set matchframes 20')
    run_cmd('set turnframes 20')
    start_new_game()
  elseif phase == 1 then
    phase = 2
    step_game()
  elseif phase == 2 and ended then
    if w.replay_mode ~= 0 then
      e2e_log('replay ' .. (w.frame_tick - ended) .. ' ' .. (last_cp - ended))
      e2e_quit()
    elseif w.frame_tick - ended < 7000 and
           (last_cp == nil or w.frame_tick - last_cp >= 1000) then
      run_cmd('cp holding on')
      last_cp = w.frame_tick
    end
  end
end)
)lua";
    setup.timeout_ms = 90000;
    GameRun run = run_game("replays_banner_wait", setup);
    ASSERT_TRUE(ended_cleanly(run));
    std::vector<std::string> replay = tagged(run.log, "replay ");
    ASSERT_EQ(replay.size(), 1u) << run.describe();
    int after_end = 0, last_banner = 0;
    ASSERT_EQ(sscanf(replay[0].c_str(), "%d %d", &after_end, &last_banner), 2) << replay[0];
    // The last banner lasts three seconds from its start.
    EXPECT_GE(after_end, last_banner + 3000) << run.describe();
}
