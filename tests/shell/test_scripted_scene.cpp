// The scene a scripted page starts with: the previous game left, the
// page's script run, a short live turn begun, then the scripts' play hook.
#include <gtest/gtest.h>

#include <string>

#include "core/outward.h"
#include "core/records.h"
#include "shell/game_control.h"
#include "shell/hook_recorder.h"

namespace {

HookRecorder *recorder;

TEST(ScriptedScene, LeavesRunsTheScriptStartsATurnThenFiresPlay)
{
    CoreOutward saved_outward = core_outward;
    MatchState saved_match = match_state;
    int32_t saved_replay = replay_mode;
    core_outward = CoreOutward();
    // The play hook notes the match as it finds it: paused, frames left
    // in the turn, match frame.
    const char *const events[] = {"leave_game", "play", nullptr};
    HookRecorder hooks(events, "function respond(event)\n"
                               "  if event ~= 'play' then return end\n"
                               "  local w = get_world_state()\n"
                               "  calls = calls .. '[' .. w.game_paused .. ',' .. w.turn_frame .. ',' ..\n"
                               "          w.match_frame .. '] '\n"
                               "end");
    recorder = &hooks;
    core_outward.run_script = [](const char *request) {
        recorder->run(std::string("calls = calls .. 'script:") + request + " '");
    };
    match_state.game_paused = 1;
    match_state.ghost_mode = 0;
    match_state.game_over = 0;
    match_state.match_frame = 77;
    replay_mode = REPLAY_LIVE;

    start_scripted_scene("kasushop/kasushop.lua");
    // The match was reset, and the turn of 50 frames runs when the hook fires.
    EXPECT_EQ("leave_game script:kasushop/kasushop.lua play [0,51,0] ", hooks.calls());

    recorder = nullptr;
    core_outward = saved_outward;
    match_state = saved_match;
    replay_mode = saved_replay;
}

}  // namespace
