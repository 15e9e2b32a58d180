// Replays written after matches played as a player plays them, compared
// byte for byte with files the game wrote for the same matches before:
// what the recording path does with the bodies (rounding them to the
// written values and putting them back exactly) must not move a single
// digit of a replay. The files live in tests/core/replays/; when the
// physics is meant to change, ZM_WRITE_REPLAY_FILES=1 writes them anew
// from this build (and the test then fails, so that it is never left set).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ghost.h"
#include "core/motors.h"
#include "core/newgame.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/replay_buffer.h"
#include "core/replay_file.h"
#include "core/rules.h"
#include "core/step.h"
#include "core/world.h"
#include "support/core_match.h"
#include "support/crate_fixture.h"
#include "support/test_support.h"
#include "support/quiet_records.h"

namespace {

class ReplayBytesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_outward = quiet_core_outward();
        game_init();
        put_crate_in_default_world();
        memset(bout_list, 0, sizeof bout_list);
        fill_default_rules(0, &current_rules);
        replay_mode = REPLAY_LIVE;
        record_mode = 0;
        game_type = 0;
        ghost_setting = GHOST_OFF;
        frame_tick = 1000;
        selected_player = 0;
        clear_replay_from(0);
        clear_replay_labels();
    }
    void TearDown() override { end_core_game(); }

    static void start_rough_game()
    {
        GameRules rules = current_rules;
        rules.matchframes = 200;
        rules.turnframes[0] = 20;
        rules.turnframes_count = 1;
        rules.engagedistance = 30;
        rules.flags |= RULE_FLAG_DISMEMBER | RULE_FLAG_FRACTURE;
        rules.dismemberthreshold = 40;
        rules.fracturethreshold = 30;
        start_game_with_rules(0, 0, &rules);
        set_player_name(0, "kasu");
        set_player_name(1, "uke");
        replay_mode = REPLAY_LIVE;
    }

    static void step()
    {
        step_frame(0);
        frame_tick += 16;
    }

    // Each edit phase as a player goes through it: joints changed one by
    // one (cycled, held, set), hands toggled, now and then an emote; the
    // ghost preview runs a few frames; then the turn is committed.
    static void play_as_player(unsigned seed)
    {
        for (int guard = 0; guard < 2000 && !match_state.game_over; guard++) {
            if (match_state.game_paused || match_state.ghost_mode != GHOST_OFF) {
                for (int p = 0; p < 2; p++) {
                    for (int j = 0; j < NUM_JOINTS; j++) {
                        seed = seed * 1103515245u + 12345u;
                        unsigned pick = (seed >> 16) % 8;
                        if (pick < 3)
                            cycle_joint_state(pick == 2, p, j);
                        else if (pick == 3)
                            toggle_joint_hold(p, j);
                        else if (pick < 6)
                            set_commanded_joint_state(p, j, 1 + (seed >> 20) % 4);
                    }
                    seed = seed * 1103515245u + 12345u;
                    if ((seed >> 16) % 3 == 0)
                        toggle_grip(p, 11 + (seed >> 20) % 2);
                    if ((seed >> 18) % 5 == 0)
                        set_emote(p, p ? "ouch" : "hai", 2);
                }
                refresh_ghost();
                for (int g = 0; g < 3; g++)
                    step();
                start_turn(0);
            }
            step();
        }
    }

    // Checks the file just written against the kept one (or keeps it).
    static void expect_kept_bytes(const std::string &written, const char *name)
    {
        std::string kept_path = std::string(source_dir()) + "/tests/core/replays/" + name;
        std::string bytes = read_whole_file(written);
        ASSERT_FALSE(bytes.empty());
        const char *renew = getenv("ZM_WRITE_REPLAY_FILES");
        if (renew && strcmp(renew, "1") == 0) {
            ASSERT_TRUE(write_whole_file(kept_path, bytes));
            FAIL() << "wrote " << kept_path << " anew";
        }
        std::string kept = read_whole_file(kept_path, "(missing)");
        if (bytes == kept)
            return;
        size_t at = 0;
        while (at < bytes.size() && at < kept.size() && bytes[at] == kept[at])
            at++;
        size_t line_start = kept.rfind('\n', at == 0 ? 0 : at - 1);
        line_start = line_start == std::string::npos ? 0 : line_start + 1;
        int line = 1;
        for (size_t k = 0; k < line_start; k++)
            line += kept[k] == '\n';
        FAIL() << name << " differs from line " << line << ":\n kept:    "
               << kept.substr(line_start, 120) << "\n written: " << bytes.substr(line_start, 120);
    }
};

TEST_F(ReplayBytesTest, PlayedMatchWritesTheKnownBytes)
{
    start_rough_game();
    play_as_player(4242);
    ASSERT_TRUE(match_state.game_over);
    ASSERT_GT(match_state.frames_recorded, 8);
    std::string path = test_tmp_path("played.rpl");
    ASSERT_EQ(write_replay(path.c_str(), 0), 0);
    std::string text = read_whole_file(path);
    // The match went through every kind of line the recording writes.
    for (const char *kind : {"\nJOINT ", "\nGRIP ", "\nQAT ", "\nEQAT 0;", "\nCRUSH ", "\nEMOTE "})
        EXPECT_NE(text.find(kind), std::string::npos) << kind;
    expect_kept_bytes(path, "played.rpl");
}

// A replay watched up to a turn and taken over from there: the bodies
// the playback put back are where the new turns start from.
TEST_F(ReplayBytesTest, MatchTakenOverFromAReplayWritesTheKnownBytes)
{
    std::string source = std::string(source_dir()) + "/tests/core/replays/played.rpl";
    ASSERT_EQ(read_replay(source.c_str()), 0);
    ASSERT_GT(match_state.frames_recorded, 4);
    match_state.match_frame = 0;
    match_state.replay_frame = 0;
    match_state.ghost_mode = GHOST_OFF;
    match_state.turn_frame = 0;
    replay_mode = REPLAY_PLAYING;
    unpause_game();
    while (match_state.match_frame < 87)
        step();
    ASSERT_GT(match_state.replay_frame, 2);
    // Taken over: the records not yet played go, the match goes on live.
    clear_replay_from(match_state.replay_frame);
    replay_mode = REPLAY_LIVE;
    pause_game();
    play_as_player(99);
    ASSERT_TRUE(match_state.game_over);
    std::string path = test_tmp_path("taken_over.rpl");
    ASSERT_EQ(write_replay(path.c_str(), 0), 0);
    expect_kept_bytes(path, "taken_over.rpl");
}

}  // namespace
