#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/records.h"
#include "core/replay_buffer.h"
#include "core/rules.h"
#include "shell/app.h"
#include "shell/game_control.h"
#include "shell/options.h"
#include "core/ghost.h"
#include "core/motors.h"
#include "core/world.h"
#include "platform/loop.h"
#include "platform/sound.h"
#include "shell/hook_recorder.h"
#include "support/test_support.h"

namespace {

// The scripts' view of a game's start and pause: each event notes the match
// frame it finds ("new_game@0").
const char *const game_events[] = {"leave_game", "new_game", "exit_freeze", "enter_freeze",
                                   nullptr};
const char *const note_frame = "function respond(event)\n"
                               "  calls = calls .. '@' .. get_world_state().match_frame .. ' '\n"
                               "end";

class GameControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        game_init();
        game_type = 0;
        replay_mode = REPLAY_LIVE;
        match_state = MatchState();
        match_state.num_players = 2;
        setup_rules.players = 2;
        setup_rules.teams = 0;
        selected_player = -1;
        set_local_user("");
        reset_options();
    }
    void TearDown() override
    {
        game_shutdown();
        game_type = 0;
        replay_mode = REPLAY_LIVE;
        sound_enabled = 0;
        current_track = -1;
    }
};

TEST_F(GameControl, NewGameNamesAndOrder)
{
    HookRecorder hooks(game_events, note_frame);
    match_state.match_frame = 55;
    for (int j = 0; j < NUM_JOINTS; j++)
        players[1].joint_state[j] = MOTOR_RELAX;
    begin_new_game();
    EXPECT_STREQ(players[0].name, "kasu");   // empty local user name
    EXPECT_STREQ(players[1].name, "uke");
    // The old game is left, then the new one starts and is announced.
    EXPECT_EQ(hooks.calls(), "leave_game @55 new_game @0 ");
    EXPECT_EQ(game_type, 0);
    // The other fighter holds every joint.
    for (int j = 0; j < NUM_JOINTS; j++)
        EXPECT_EQ(get_commanded_state(1, j), MOTOR_HOLD) << j;

    set_local_user("somebody_with_a_name_longer_than_32_bytes");
    begin_new_game();
    EXPECT_EQ(std::string(players[0].name), std::string("somebody_with_a_name_longer_than").substr(0, 31));
}

TEST_F(GameControl, PauseAndResume)
{
    HookRecorder hooks(game_events);
    // A live online game cannot be paused from here.
    game_type = 1;
    match_state.game_paused = 0;
    EXPECT_EQ(toggle_game_paused(5), 0);
    EXPECT_EQ(match_state.game_paused, 0);
    EXPECT_EQ(hooks.calls(), "");

    // Pausing runs the own ghost of the first fighter while the match waits.
    game_type = 0;
    toggle_game_paused(7);
    EXPECT_EQ(match_state.turn_frame, 7);
    EXPECT_EQ(selected_player, 0);
    EXPECT_EQ(match_state.ghost_mode, GHOST_ONE);
    EXPECT_EQ(hooks.calls(), "enter_freeze ");
    hooks.clear();
    toggle_game_paused(0);
    EXPECT_EQ(match_state.game_paused, 0);
    EXPECT_EQ(hooks.calls(), "exit_freeze ");
}

TEST_F(GameControl, ExitReplay)
{
    struct Case {
        const char *what;
        int position;
        int game_over;
        int ghost;
        const char *calls;
        int recorded_after;   // frames kept in the replay buffer
        int replay_mode_after;
    };
    // The freeze hook comes last, once the game is free play, so a script
    // may commit the turn from it.
    const Case cases[] = {
        {"at position 0 nothing is truncated", 0, 0, 0, "enter_freeze ", 999, REPLAY_LIVE},
        {"at position 10", 10, 0, 0, "enter_freeze ", 10, REPLAY_LIVE},
        {"at position 300, past the first 256 records", 300, 0, 0, "enter_freeze ", 300,
         REPLAY_LIVE},
        {"past the buffer", REPLAY_FRAMES, 0, 0, "enter_freeze ", 999, REPLAY_PLAYING},
        {"game over", 10, 1, 0, "", 999, REPLAY_PLAYING},
        {"ghost running", 10, 0, 1, "", 999, REPLAY_PLAYING},
    };
    HookRecorder hooks(game_events);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hooks.clear();
        replay_mode = REPLAY_PLAYING;
        match_state = MatchState();
        match_state.num_players = 2;
        // The recorded frames before the position are of other match frames.
        match_state.match_frame = 5;
        match_state.frames_recorded = 999;
        match_state.replay_frame = c.position;
        match_state.game_over = c.game_over;
        match_state.ghost_mode = c.ghost;
        exit_replay();
        EXPECT_EQ(hooks.calls(), c.calls);
        EXPECT_EQ(match_state.frames_recorded, c.recorded_after);
        EXPECT_EQ(replay_mode, c.replay_mode_after);
    }
}

// The start callback in a folder of the test's own.
void in_scratch(const char *name, bool replay_dir, bool replay_file)
{
    std::string dir = test_tmp_path(name);
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (replay_dir)
        cmd += " && mkdir '" + dir + "/replay'";
    if (replay_file)
        cmd += " && echo x > '" + dir + "/replay/a.rpl'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

TEST_F(GameControl, StartTurnsSoundOnInEveryBranch)
{
    struct Case {
        const char *what;
        const char *replay_arg;   // null: none on the command line
        bool replay_dir, replay_file;
        int music;
        const char *expected_calls;
        int replay_mode_after;
    };
    const Case cases[] = {
        {"no replay folder", nullptr, false, false, 1, "leave_game new_game ", REPLAY_LIVE},
        {"empty replay folder", nullptr, true, false, 0, "leave_game new_game ", REPLAY_LIVE},
        {"a replay in the folder", nullptr, true, true, 1, "leave_game ", REPLAY_CYCLE},
        {"replay on the command line", "nothere.rpl", false, false, 1, "leave_game ",
         REPLAY_PLAYING},
    };
    HookRecorder hooks(game_events);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        in_scratch("app_control_start", c.replay_dir, c.replay_file);
        hooks.clear();
        sound_enabled = 0;
        current_track = -1;
        replay_mode = REPLAY_LIVE;
        std::string arg = c.replay_arg ? c.replay_arg : "";
        char program[] = "zylomach";
        char *argv[] = {program, &arg[0], nullptr};
        parse_command_line(c.replay_arg ? 2 : 1, argv);
        set_option(OPT_MUSIC, c.music);
        on_start();
        EXPECT_EQ(hooks.calls(), c.expected_calls);
        // Sound comes on, and the first track plays when music is on.
        EXPECT_EQ(sound_enabled, 1);
        EXPECT_EQ(current_track, c.music ? 0 : -1);
        EXPECT_EQ(replay_mode, c.replay_mode_after);
    }
    parse_command_line(0, nullptr);
    ASSERT_EQ(chdir(runtime_root()), 0);
}

TEST_F(GameControl, FileListAndAccessors)
{
    in_scratch("app_control_list", true, true);
    system("touch replay/b.rpl replay/.rpl replay/c.rplx replay/d.RPL");
    // every name holding ".rpl" (case kept): a.rpl, b.rpl, .rpl, c.rplx
    EXPECT_EQ(scan_replays(), 3);
    ASSERT_EQ(chdir(runtime_root()), 0);
    EXPECT_EQ(build_file_list(&mod_files, "no/such/folder", "zmm"), -1);

    ensure_local_user_name();
    EXPECT_STREQ(get_local_user(), "uke");
    set_local_password(nullptr);
    selected_player = -1;
    double out[3];
    EXPECT_EQ(selected_joint_screen_pos(out), 1);
    EXPECT_EQ(body_screen_pos(9, BODY_HEAD, out), 1);
}

}  // namespace
