// A match and its replay are the same match: played live as a player plays
// it (moves set in each edit phase, the ghost preview running a few frames,
// then the turn committed), saved, read back and played, every match frame
// shows the same breaks, injuries, scores, blood drops and bodies, the last
// frame and the frames after the end included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/blood.h"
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
#include "support/test_support.h"
#include "support/quiet_records.h"

namespace {

// What a frame shows of the match.
struct FrameView {
    // A frame of -1 marks a slot no step has filled: note fills only such slots, last_break_frame
    // skips them, and the test requires each compared slot to hold its own frame number.
    int frame = -1;
    // Only the rows of the match's fighters are written; the rest stay zero in both runs, so
    // memcmp over the whole arrays compares just those fighters.
    int broken[MAX_FIGHTERS][NUM_JOINTS] = {};
    float injury[MAX_FIGHTERS] = {};
    float score[MAX_FIGHTERS] = {};
    int drops = 0;
    uint64_t bodies = 0;
    int game_over = 0;
    int winners[4] = {-1, -1, -1, -1};
};

// Reads the global match, fighter and blood state as it stands after the latest step; a blood drop
// counts only while its life is above zero and its body is enabled.
FrameView view_now()
{
    FrameView v;
    v.frame = match_state.match_frame;
    int n = match_state.num_players;
    for (int p = 0; p < n; p++) {
        for (int j = 0; j < NUM_JOINTS; j++)
            v.broken[p][j] = players[p].joints[j].broken;
        v.injury[p] = players[p].injury;
        v.score[p] = players[p].score;
    }
    for (int i = 0; i < NUM_BLOOD_DROPS; i++)
        if (blood_drops[i].life > 0 && dBodyIsEnabled(blood_drops[i].body))
            v.drops++;
    v.bodies = fighters_hash(n);
    v.game_over = match_state.game_over;
    for (int i = 0; i < 4; i++)
        v.winners[i] = match_state.winners[i];
    return v;
}

// Injury and score are cut to whole numbers here, so two views that memcmp finds different can
// print alike; a joint is listed only where its broken value is nonzero.
std::string describe(const FrameView &v, int players)
{
    std::string s = "frame " + std::to_string(v.frame) + ":";
    for (int p = 0; p < players; p++) {
        s += " [" + std::to_string((int)v.injury[p]) + " " + std::to_string((int)v.score[p]);
        for (int j = 0; j < NUM_JOINTS; j++)
            if (v.broken[p][j])
                s += " j" + std::to_string(j) + "=" + std::to_string(v.broken[p][j]);
        s += "]";
    }
    s += " drops " + std::to_string(v.drops) + (v.game_over ? " over" : "");
    return s;
}

// The view at the first step that reaches each match frame.
struct Views {
    std::vector<FrameView> by_frame;
    // Grows the vector to reach the current match frame and keeps the first view taken at it, so
    // later steps on the same frame, such as those of an edit phase, leave it alone; a frame no
    // step lands on stays at -1.
    void note()
    {
        int f = match_state.match_frame;
        if (f >= (int)by_frame.size())
            by_frame.resize(f + 1);
        if (by_frame[f].frame < 0)
            by_frame[f] = view_now();
    }
};

struct MatchCase {
    const char *what;
    int players;
    int matchframes;   // 0: the frame of the last break of a long match
    unsigned seed;
};

class ReplayMatchTest : public ::testing::TestWithParam<MatchCase> {
protected:
    void SetUp() override
    {
        core_outward = quiet_core_outward();
        game_init();
        memset(bout_list, 0, sizeof bout_list);
        ghost_setting = GHOST_OFF;
        frame_tick = 1000;
        clear_replay_labels();
    }
    void TearDown() override { end_core_game(); }

    // Default local rules, the fighters close enough to break each other.
    static GameRules rough_rules(int players, int matchframes)
    {
        // Zeroed rules given the defaults of fill_default_rules(0, ...), then one 12-frame turn, a
        // short engage distance (25 for two fighters, 60 for more) and low dismember and fracture
        // thresholds with both flags on.
        GameRules rules;
        memset(&rules, 0, sizeof rules);
        fill_default_rules(0, &rules);
        rules.players = players;
        rules.matchframes = matchframes;
        rules.turnframes[0] = 12;
        rules.turnframes_count = 1;
        rules.engagedistance = players == 2 ? 25 : 60;
        rules.flags |= RULE_FLAG_DISMEMBER | RULE_FLAG_FRACTURE;
        rules.dismemberthreshold = 45;
        rules.fracturethreshold = 35;
        return rules;
    }

    static void step()
    {
        step_frame(0);
        frame_tick += 16;
    }

    // Plays the match live to its end and `after` frames beyond.
    static Views play_live(const GameRules &given, unsigned seed, int after)
    {
        // Whenever the match waits for moves (paused, or a ghost mode on), each joint of each
        // fighter gets a state drawn from the seed, the ghost is refreshed and run three steps,
        // and the turn is committed; the view is noted only after the step that follows, never
        // after the ghost steps.
        GameRules rules = given;
        start_game_with_rules(GAME_LOCAL, 0, &rules);
        set_player_name(0, "kasu");
        set_player_name(1, "uke");
        if (rules.players > 2)
            set_player_name(2, "tori");
        replay_mode = REPLAY_LIVE;
        record_mode = 0;
        selected_player = 0;
        Views views;
        views.note();
        int n = match_state.num_players;
        int end = -1;
        // The guard stops a match that never ends, and the caller then fails on game_over. The end
        // is the first frame seen with the match over; with end 240 and after 30 the loop stops at
        // frame 270.
        for (int guard = 0; guard < 20000; guard++) {
            if (match_state.game_over && end < 0)
                end = match_state.match_frame;
            if (end >= 0 && match_state.match_frame >= end + after)
                break;
            if (!match_state.game_over &&
                (match_state.game_paused || match_state.ghost_mode != GHOST_OFF)) {
                for (int p = 0; p < n; p++)
                    for (int j = 0; j < NUM_JOINTS; j++) {
                        // A linear congruential draw; bits 16 and up, taken modulo 4 plus 1, give
                        // states 1 to 4, so the moves depend only on the seed and how many draws
                        // came before.
                        seed = seed * 1103515245u + 12345u;
                        set_commanded_joint_state(p, j, 1 + (seed >> 16) % 4);
                    }
                refresh_ghost();
                for (int g = 0; g < 3; g++)
                    step();
                start_turn(0);
            }
            step();
            views.note();
        }
        return views;
    }

    // Reads the replay and plays it as the replay buttons start it.
    static Views play_back(const std::string &path, int last_frame)
    {
        Views views;
        // A replay that fails to load gives empty views, and the caller then fails on the frame
        // count; otherwise the match is reset to its start, set to play back, unpaused and stepped
        // until it reaches last_frame.
        if (read_replay(path.c_str()) != 0)
            return views;
        stop_ghost();
        new_game_reset(0);
        replay_mode = REPLAY_PLAYING;
        unpause_game();
        views.note();
        for (int guard = 0; guard < 20000 && match_state.match_frame < last_frame; guard++) {
            step();
            views.note();
        }
        return views;
    }

    // The last match frame at which a joint broke.
    static int last_break_frame(const Views &v, int players)
    {
        // Compares each filled frame with the one before and keeps the latest frame where any
        // joint's broken value changed; no change gives -1.
        int last = -1;
        for (size_t f = 1; f < v.by_frame.size(); f++)
            for (int p = 0; p < players; p++)
                for (int j = 0; j < NUM_JOINTS; j++)
                    if (v.by_frame[f].frame >= 0 && v.by_frame[f - 1].frame >= 0 &&
                        v.by_frame[f].broken[p][j] != v.by_frame[f - 1].broken[p][j])
                        last = (int)f;
        return last;
    }
};

TEST_P(ReplayMatchTest, EveryFrameOfTheReplayShowsTheMatchAsPlayed)
{
    const MatchCase c = GetParam();
    int matchframes = c.matchframes;
    if (matchframes == 0) {
        // A long match first, to find its last break; the same match cut
        // to end on that very frame breaks a joint on its last frame.
        Views probe = play_live(rough_rules(c.players, 600), c.seed, 0);
        // More than 20 frames keeps the cut match long enough to break joints before its end; it
        // is then played from a restarted game.
        matchframes = last_break_frame(probe, c.players);
        ASSERT_GT(matchframes, 20) << c.what;
        game_shutdown();
        game_init();
    }
    GameRules rules = rough_rules(c.players, matchframes);
    const int after = 30;
    Views live = play_live(rules, c.seed, after);
    ASSERT_TRUE(match_state.game_over) << c.what;
    int end = match_state.end_frame;
    ASSERT_EQ(end, matchframes) << c.what;
    // note resizes to the frame plus one, so the last index is the highest frame reached.
    int last = (int)live.by_frame.size() - 1;
    ASSERT_EQ(last, end + after) << c.what;
    int breaks = 0;
    // Counts changes of any joint's broken value between neighbouring frames, up to the end frame
    // only.
    for (int f = 1; f <= end; f++)
        for (int p = 0; p < c.players; p++)
            for (int j = 0; j < NUM_JOINTS; j++)
                if (live.by_frame[f].broken[p][j] != live.by_frame[f - 1].broken[p][j])
                    breaks++;
    ASSERT_GE(breaks, 2) << c.what << ": the match must break joints";
    // Checked over the whole run, so no joint may change in the frames after the end either.
    if (c.matchframes == 0) {
        ASSERT_EQ(last_break_frame(live, c.players), end) << c.what << ": a break on the last frame";
    }

    // The name carries the player count and the requested frames, giving three distinct files:
    // 2_240, 2_0 and 3_0.
    std::string path = test_tmp_path((std::string("replay_match_") + std::to_string(c.players) +
                                      "_" + std::to_string(c.matchframes) + ".rpl").c_str());
    ASSERT_EQ(write_replay(path.c_str(), 0), 0);
    Views replay = play_back(path, last);
    ASSERT_EQ((int)replay.by_frame.size() - 1, last) << c.what;

    int differing = 0;
    // Floats are compared by their bytes, so the replay must match bit for bit; every differing
    // frame counts, but only the first four are printed.
    for (int f = 0; f <= last; f++) {
        const FrameView &a = live.by_frame[f];
        const FrameView &b = replay.by_frame[f];
        ASSERT_EQ(a.frame, f) << c.what;
        ASSERT_EQ(b.frame, f) << c.what;
        bool same = memcmp(a.broken, b.broken, sizeof a.broken) == 0 &&
                    memcmp(a.injury, b.injury, sizeof a.injury) == 0 &&
                    memcmp(a.score, b.score, sizeof a.score) == 0 && a.drops == b.drops &&
                    a.bodies == b.bodies && a.game_over == b.game_over &&
                    memcmp(a.winners, b.winners, sizeof a.winners) == 0;
        if (!same && differing++ < 4)
            ADD_FAILURE() << c.what << "\n live:   " << describe(a, c.players)
                          << "\n replay: " << describe(b, c.players)
                          << (a.bodies != b.bodies ? "\n (bodies differ)" : "")
                          << (memcmp(a.winners, b.winners, sizeof a.winners) ? "\n (winners differ)" : "");
    }
    EXPECT_EQ(differing, 0) << c.what << ": frames that differ of " << last + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Matches, ReplayMatchTest,
    ::testing::Values(MatchCase{"two fighters, breaks during the match", 2, 240, 777u},
                      MatchCase{"two fighters, a break on the last frame", 2, 0, 4711u},
                      MatchCase{"three fighters, a break on the last frame", 3, 0, 31337u}),
    [](const ::testing::TestParamInfo<MatchCase> &i) {
        // Names the cases 2fighters_240, 2fighters_lastbreak and 3fighters_lastbreak.
        return std::to_string(i.param.players) + "fighters_" +
               (i.param.matchframes ? std::to_string(i.param.matchframes) : std::string("lastbreak"));
    });

}  // namespace
