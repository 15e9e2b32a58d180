// The scene a scripted page starts with: the previous game left, the
// page's script run, a short live turn begun, then the scripts' play hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/outward.h"
#include "core/records.h"
#include "shell/game_control.h"
#include "shell/hook_recorder.h"
#include "support/test_support.h"
#include "support/quiet_records.h"

namespace {

TEST(ScriptedScene, LeavesRunsTheScriptStartsATurnThenFiresPlay)
{
    CoreOutward saved_outward = core_outward;
    MatchState saved_match = match_state;
    int32_t saved_replay = replay_mode;
    core_outward = quiet_core_outward();
    // A script folder whose start script notes the leave and play events
    // (the play hook with the match as it finds it: paused, frames left in
    // the turn, match frame) and whose scene script notes that it ran.
    std::string root = test_tmp_path("scripted_scene");
    std::string mk = "rm -rf '" + root + "' && mkdir -p '" + root + "/data/script/kasushop'";
    ASSERT_EQ(system(mk.c_str()), 0);
    ASSERT_TRUE(write_whole_file(root + "/data/script/startup.lua",
        "calls = calls or ''\n"
        "set_event_hook('leave_game', function() calls = calls .. 'leave_game ' end)\n"
        "set_event_hook('play', function()\n"
        "  local w = get_world_state()\n"
        "  calls = calls .. 'play [' .. w.game_paused .. ',' .. w.turn_frame .. ',' ..\n"
        "          w.match_frame .. '] '\n"
        "end)\n"));
    ASSERT_TRUE(write_whole_file(root + "/data/script/kasushop/kasushop.lua",
                                 "calls = calls .. 'script '\n"));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    const char *const no_events[] = {nullptr};
    HookRecorder hooks(no_events);
    match_state.game_paused = 1;
    match_state.ghost_mode = 0;
    match_state.game_over = 0;
    match_state.match_frame = 77;
    replay_mode = REPLAY_LIVE;

    start_scripted_scene("kasushop/kasushop.lua");
    // The match was reset, and the turn of 50 frames runs when the hook fires.
    EXPECT_EQ("leave_game script play [0,51,0] ", hooks.calls());

    ASSERT_EQ(chdir(cwd), 0);
    core_outward = saved_outward;
    match_state = saved_match;
    replay_mode = saved_replay;
}

}  // namespace
