// A match played in the running program and its autosaved replay played
// back show the same thing at every match frame: which joints are broken,
// each fighter's injury and score, the blood drops; the match's last frame
// (where a break falls here) and the frames after its end included.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

// Logs, once per match frame and as drawn, what the frame shows:
// "<tag> <frame> <injury0> <score0> <injury1> <score1> <broken> <drops>",
// the broken joints as one character each (0 intact, 1 dismembered, 2
// fractured) for both fighters.
const char show_lua[] = R"(
local last_logged = -1
function e2e_frame_line(tag)
  local w = get_world_state()
  if w.match_frame == last_logged then return end
  last_logged = w.match_frame
  local parts = {}
  local broken = ""
  for p = 0, 1 do
    local info = get_player_info(p)
    parts[#parts + 1] = string.format("%d %d", info.injury, info.score)
    for j = 0, 19 do
      if get_joint_dismember(p, j) then broken = broken .. "1"
      elseif get_joint_fracture(p, j) then broken = broken .. "2"
      else broken = broken .. "0" end
    end
  end
  local drops = 0
  for _ in pairs(get_active_bloods()) do drops = drops + 1 end
  e2e_log(tag .. " " .. w.match_frame .. " " .. table.concat(parts, " ") .. " " .. broken ..
          " " .. drops)
end
)";

// The match: short, the fighters close, breakable; each turn a script sets
// every joint of both fighters and commits it from the edit phase; one
// frame before the end it asks for a dismemberment of uke's left elbow,
// which the last frame carries out.
const char match_lua[] = R"(
local turn = 0
local function set_moves()
  for p = 0, 1 do
    for j = 0, 19 do
      if not get_joint_dismember(p, j) and not get_joint_fracture(p, j) then
        set_joint_state(p, j, 1 + (turn * 5 + j * 3 + p) % 4)
      end
    end
  end
  turn = turn + 1
end
e2e_once("key_down", function()
  run_cmd("set matchframes 150")
  run_cmd("set turnframes 25")
  run_cmd("set engagedistance 30")
  run_cmd("set dismemberment 1")
  run_cmd("set fracture 1")
  run_cmd("set dismemberthreshold 60")
  run_cmd("set fracturethreshold 40")
  start_new_game()
  if is_game_frozen() == 1 then
    set_moves()
    step_game()
  end
  e2e_mark("started")
end)
add_hook("enter_freeze", "e2e_moves", function()
  local w = get_world_state()
  if w.replay_mode == 0 and w.match_frame < 150 then
    set_moves()
    step_game()
  end
end)
add_hook("enter_frame", "e2e_last_break", function()
  local w = get_world_state()
  if w.match_frame == 149 and not get_joint_dismember(1, 9) then
    dismember_joint(1, 9)
  end
end)
add_hook("draw2d", "e2e_frames", function()
  local w = get_world_state()
  if w.replay_mode == 0 and w.match_frame > 0 and w.match_frame <= 170 then
    e2e_frame_line("live")
  end
  if w.replay_mode == 0 and w.match_frame >= 170 then e2e_mark("after_end") end
end)
e2e_watch_end()
)";

// Frame -> line, the first line of each frame of the tag.
std::map<int, std::string> frames_of(const std::string &log, const std::string &tag)
{
    std::map<int, std::string> out;
    for (const std::string &line : tagged(log, tag + " ")) {
        std::istringstream in(line);
        int frame = -1;
        in >> frame;
        if (frame >= 0 && !out.count(frame))
            out[frame] = line;
    }
    return out;
}

}  // namespace

TEST(E2eReplayEqual, EveryFrameOfTheAutosavedReplayShowsTheMatchAsPlayed)
{
    GameSetup setup;
    setup.startup_lua = std::string(show_lua) + match_lua;
    add_actions(setup, {"xdotool mousemove 400 300", "xdotool key Escape"});
    setup.actions.push_back(repeat_until("", "xdotool key q", "started", 1000));
    // The end of the match as the player sees it (the scores at the top).
    setup.actions.push_back({"after_end", 0, "screenshot end.ppm"});
    setup.actions.push_back({"", 0, "term"});
    GameRun live = run_game("replay_equal_live", setup);
    ASSERT_FALSE(live.timed_out) << live.describe();
    ASSERT_NE(live.log.find("end_game 150"), std::string::npos) << live.describe();
    std::map<int, std::string> played = frames_of(live.log, "live");
    ASSERT_TRUE(played.count(149) && played.count(150)) << live.describe();
    // The match broke joints, and uke's left elbow broke on the last frame.
    auto broken_of = [](const std::string &line) {
        std::istringstream in(line);
        std::string word;
        for (int k = 0; k < 6; k++)
            in >> word;
        return word;
    };
    std::string before = broken_of(played[149]), at_end = broken_of(played[150]);
    ASSERT_EQ(before.size(), 40u) << played[149];
    EXPECT_EQ(before[20 + 9], '0') << played[149];
    EXPECT_EQ(at_end[20 + 9], '1') << played[150];
    int breaks = 0;
    for (char c : at_end)
        breaks += c != '0';
    EXPECT_GE(breaks, 3) << played[150];

    std::vector<std::string> saved = files_in(live, "autosave");
    ASSERT_EQ(saved.size(), 1u) << live.describe();
    std::string text = live.file("autosave/" + saved[0]);
    EXPECT_EQ(count_lines_with(text, "NEWGAME 0; 150 25"), 1) << text.substr(0, 800);
    // The last frame's break is in the file.
    EXPECT_NE(text.find("CRUSH 1; 9"), std::string::npos);

    // The file played back, each pause at a turn's end let go at once.
    GameSetup back;
    back.args = {"match.rpl"};
    back.files = {{"match.rpl", text}};
    back.startup_lua = std::string(show_lua) + R"(
add_hook("enter_freeze", "e2e", function()
  if get_world_state().replay_mode ~= 0 then unfreeze_game() end
end)
add_hook("draw2d", "e2e_frames", function()
  local w = get_world_state()
  if w.replay_mode ~= 0 and w.match_frame > 0 and w.match_frame <= 170 then
    e2e_frame_line("replay")
  end
  if w.replay_mode ~= 0 and w.match_frame >= 170 then e2e_mark("after_end") end
end)
)";
    back.actions.push_back({"after_end", 0, "screenshot end.ppm"});
    back.actions.push_back({"", 0, "term"});
    GameRun replay = run_game("replay_equal_back", back);
    ASSERT_FALSE(replay.timed_out) << replay.describe();
    std::map<int, std::string> shown = frames_of(replay.log, "replay");

    int compared = 0, differing = 0;
    for (const auto &frame : played) {
        auto it = shown.find(frame.first);
        if (it == shown.end())
            continue;   // a frame the replay's drawing skipped over
        compared++;
        if (it->second != frame.second && differing++ < 4)
            ADD_FAILURE() << "frame " << frame.first << "\n live:   " << frame.second
                          << "\n replay: " << it->second;
    }
    EXPECT_EQ(differing, 0) << "of " << compared << " frames";
    // Nearly every frame was drawn in both, the last one and those after
    // the end among them.
    EXPECT_GE(compared, 150) << replay.describe();
    EXPECT_TRUE(shown.count(150)) << replay.describe();
    EXPECT_TRUE(shown.count(165)) << replay.describe();
}
