/*
 * Tests the name lookup functions, the built-in body and joint tables, and the accessors that read
 * and write the global player, match, rules and bout state. NameTables and BuiltinTables only read
 * static data, so they need no setup. The Access fixture zeroes players, match_state and
 * current_rules before each test and sets two players in live replay mode. It also sets the
 * world's per-player table pointers aside, then zeroes them. TearDown puts the pointers back, so
 * later tests see the tables they had before.
 */
#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <cstring>

#include "core/bout.h"
#include "core/records.h"
#include "core/rules.h"

namespace {

// One row per lookup, so a single loop can check all four name functions with mixed indices.
struct NameCase {
    const char *(*fn)(int);
    int index;
    const char *expected;
};

TEST(NameTables, Boundaries)
{
    // The index just past the last real entry gives a terminal name ('BODYPARTS' at 21, 'JOINTS'
    // at 20); only indices further out give 'NONE'. part_name puts bodies at 0..20 and joints at
    // 21..40, so part 40 is joint 19. Part -1 is GROUND and -2 is NONE.
    const NameCase cases[] = {
        {body_name, 0, "HEAD"},        {body_name, 4, "THORAX"},
        {body_name, 17, "L_LEG"},      {body_name, 18, "R_LEG"},
        {body_name, 20, "L_FOOT"},     {body_name, 21, "BODYPARTS"},
        {body_name, 22, "NONE"},       {body_name, -1, "NONE"},
        {joint_name, 0, "NECK"},       {joint_name, 19, "L_ANCHOR"},
        {joint_name, 20, "JOINTS"},    {joint_name, 21, "NONE"},
        {joint_name, -5, "NONE"},      {part_name, -1, "GROUND"},
        {part_name, -2, "NONE"},       {part_name, 0, "HEAD"},
        {part_name, 20, "L_FOOT"},     {part_name, 21, "NECK"},
        {part_name, 40, "L_ANCHOR"},   {part_name, 41, "JOINTS"},
        {part_name, 42, "NONE"},       {motor_state_name, 0, "MOTOR_NONE"},
        {motor_state_name, 3, "MOTOR_HOLD"}, {motor_state_name, 4, "MOTOR_RELAX"},
        {motor_state_name, 5, "NO_SUCH_MOTOR_STATE"},
        {motor_state_name, -1, "NO_SUCH_MOTOR_STATE"},
        {part_name, INT_MIN, "NONE"},  {body_name, INT_MIN, "NONE"},
        {joint_name, INT_MIN, "NONE"}, {motor_state_name, INT_MIN, "NO_SUCH_MOTOR_STATE"},
        {part_name, INT_MAX, "NONE"},
    };
    // The index goes into the failure message, so a failing row names itself.
    for (const NameCase &c : cases)
        EXPECT_STREQ(c.fn(c.index), c.expected) << "index " << c.index;
}

TEST(NameTables, JointToBody)
{
    // The mapping is not monotonic: joints 1..3 give bodies 3, 4, 2, and joints 16 and 17 give 18
    // and 17.
    const int expected[20] = {0, 3, 4, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 17, 19, 20};
    for (int j = 0; j < 20; j++)
        EXPECT_EQ(joint_to_body(j), expected[j]);
    EXPECT_EQ(joint_to_body(20), -1);
    EXPECT_EQ(joint_to_body(-1), -1);
}

TEST(BuiltinTables, Consistent)
{
    // Row 21 is a terminator rather than a body; it is checked after the loop.
    for (int i = 0; i < 21; i++) {
        const BodyDef &b = builtin_body_table[i];
        EXPECT_EQ(b.index, i);
        // Lower-case copy of the body name, but body 4 is "groin".
        char upper[32];
        // snprintf keeps the copy within 32 bytes, NUL included, so a longer name is cut off
        // rather than overflowing.
        snprintf(upper, sizeof upper, "%s", b.name);
        for (char *c = upper; *c; c++)
            *c = (char)toupper(*c);
        // Body 4 is named "groin" in the table while body_name(4) is "THORAX", so its comparison
        // is skipped.
        if (i != 4) {
            EXPECT_STREQ(upper, body_name(i));
        }
        // Only bodies 0, 11, 12, 19 and 20 have ground_flag set, and only 11 and 12 carry
        // BODY_HAND.
        EXPECT_EQ(b.ground_flag, (i == 0 || i == 11 || i == 12 || i == 19 || i == 20) ? 1 : 0)
            << b.name;
        EXPECT_EQ(b.flags, (i == 11 || i == 12) ? BODY_HAND : 0) << b.name;
    }
    EXPECT_STREQ(builtin_body_table[4].name, "groin");
    EXPECT_EQ(builtin_body_table[21].index, 21);
    EXPECT_EQ(builtin_body_table[21].shape, -1);

    for (int j = 0; j < 20; j++) {
        const JointDef &d = builtin_joint_table[j];
        EXPECT_EQ(d.index, j);
        // Outside the torso, the body a joint moves is one of the two it joins.
        int moved = joint_to_body(j);
        // Joints 1..3 are skipped because the bodies they map to (3, 4, 2) need not be either end
        // of the joint.
        if (j < 1 || j > 3) {
            EXPECT_TRUE(moved == d.body_a || moved == d.body_b) << d.name;
        }
        EXPECT_GT(d.hi_stop, d.lo_stop) << d.name;
        // This adds the components rather than taking the Euclidean length, so a single unit
        // component such as (0, 0, 1) passes.
        float axis_len = d.axis[0] + d.axis[1] + d.axis[2];
        EXPECT_FLOAT_EQ(axis_len, 1.0f) << d.name;
    }
    // Row 20 ends the joint table with a null name.
    EXPECT_EQ(builtin_joint_table[20].name, nullptr);
    EXPECT_STREQ(builtin_joint_table[18].name, "r_ankle");
    EXPECT_STREQ(builtin_joint_table[19].name, "l_ankle");
}

TEST(BuiltinTables, SampleRows)
{
    const BodyDef &head = builtin_body_table[0];
    EXPECT_EQ(head.shape, SHAPE_SPHERE);
    EXPECT_FLOAT_EQ(head.position[2], 2.65f);
    EXPECT_FLOAT_EQ(head.sides[0], 0.2f);
    const BodyDef &rhand = builtin_body_table[11];
    EXPECT_FLOAT_EQ(rhand.position[0], -0.35f);
    EXPECT_FLOAT_EQ(rhand.sides[0], 0.0f);
    EXPECT_FLOAT_EQ(rhand.alt_sides[2], 0.15f);
    EXPECT_FLOAT_EQ(rhand.colour[1], 0.8f);
    const BodyDef &lleg = builtin_body_table[17];
    EXPECT_EQ(lleg.shape, SHAPE_CYLINDER);
    EXPECT_FLOAT_EQ(lleg.position[0], 1.2f);
    EXPECT_FLOAT_EQ(lleg.sides[0], 0.13f);

    const JointDef &elbow = builtin_joint_table[6];
    EXPECT_FLOAT_EQ(elbow.anchor[0], 0.25f);
    EXPECT_FLOAT_EQ(elbow.lo_stop, 0.05f);
    EXPECT_FLOAT_EQ(elbow.velocity, 40.0f);
    EXPECT_EQ(elbow.body_a, 7);
    EXPECT_EQ(elbow.body_b, 6);
    EXPECT_EQ(elbow.group_flag, 1);
    const JointDef &ankle = builtin_joint_table[19];
    EXPECT_FLOAT_EQ(ankle.break_hi, 2.5f);
    EXPECT_FLOAT_EQ(ankle.break_lo, -0.7f);
    EXPECT_FLOAT_EQ(ankle.strength, 1.0f);
    // Exactly 8 of the 20 joints have group_flag set.
    int groups = 0;
    for (int j = 0; j < 20; j++)
        groups += builtin_joint_table[j].group_flag;
    EXPECT_EQ(groups, 8);
}

class Access : public ::testing::Test {
protected:
    void SetUp() override
    {
        memset(players, 0, sizeof players);
        memset(&match_state, 0, sizeof match_state);
        memset(&current_rules, 0, sizeof current_rules);
        match_state.num_players = 2;
        replay_mode = REPLAY_LIVE;
        // The built-in tables, whatever world a test before left.
        memcpy(kept_bodies, current_world.body_tables, sizeof kept_bodies);
        memcpy(kept_joints, current_world.joint_tables, sizeof kept_joints);
        memset(current_world.body_tables, 0, sizeof current_world.body_tables);
        memset(current_world.joint_tables, 0, sizeof current_world.joint_tables);
    }
    void TearDown() override
    {
        memcpy(current_world.body_tables, kept_bodies, sizeof kept_bodies);
        memcpy(current_world.joint_tables, kept_joints, sizeof kept_joints);
    }
    BodyDef *kept_bodies[MAX_PLAYERS];
    JointDef *kept_joints[MAX_PLAYERS];
};

TEST_F(Access, NextTurnframesCycles)
{
    // With entries {5, 10} and turn 3, entry 3 mod 2 = 1 is used, which is 10, and the result is
    // 11. The turn then becomes 4, which uses 5 and gives 6.
    current_rules.turnframes[0] = 5;
    current_rules.turnframes[1] = 10;
    current_rules.turnframes_count = 2;
    match_state.turn = 3;
    EXPECT_EQ(next_turnframes(), 11);
    EXPECT_EQ(match_state.turn, 4);
    EXPECT_EQ(next_turnframes(), 6);
    // An empty or broken list never yields a turn that can't end.
    current_rules.turnframes_count = 0;
    EXPECT_GE(next_turnframes(), 2);
    current_rules.turnframes_count = 1;
    current_rules.turnframes[0] = 0;
    EXPECT_GE(next_turnframes(), 2);
}

TEST_F(Access, JointIndexBounds)
{
    // While paused, joint 19 (L_ANCHOR) is the last one that can change. Joint 20, joint -1 and
    // player 8 are refused.
    match_state.game_paused = 1;
    EXPECT_EQ(can_change_joint(0, JOINT_L_ANCHOR), 1);
    EXPECT_EQ(can_change_joint(0, 20), 0);
    EXPECT_EQ(can_change_joint(0, -1), 0);
    EXPECT_EQ(can_change_joint(8, JOINT_NECK), 0);
    // A fractured joint cannot be changed even while paused.
    players[0].joints[JOINT_ABS].broken = JOINT_FRACTURED;
    EXPECT_EQ(can_change_joint(0, JOINT_ABS), 0);
    // Live and simulating: nothing may change.
    match_state.game_paused = 0;
    EXPECT_EQ(can_change_joint(0, JOINT_NECK), 0);
    EXPECT_EQ(get_commanded_state(0, 20), -1);
    EXPECT_EQ(get_player(-1), nullptr);
    EXPECT_EQ(get_player(8), nullptr);
    EXPECT_EQ(get_player(7), &players[7]);
    // With num_players at 2, the first ghost is the slot right after the fighters.
    EXPECT_EQ(get_first_ghost(), &players[2]);
}

TEST_F(Access, Selection)
{
    players[1].sel_a = players[1].sel_b = 4;
    // A bad joint returns 1 and leaves the selection as it was. A valid joint returns 0 and sets
    // both sel_a and sel_b to its index, which is 7 here.
    EXPECT_EQ(set_selection(1, 22), 1);
    EXPECT_EQ(players[1].sel_a, 4);
    EXPECT_EQ(set_selection(1, JOINT_L_AXILLA), 0);
    EXPECT_EQ(players[1].sel_a, 7);
    EXPECT_EQ(players[1].sel_b, 7);
    EXPECT_EQ(set_selection(-1, JOINT_NECK), 1);
}

TEST_F(Access, MirrorAndPositions)
{
    players[0].joint_state[JOINT_R_AXILLA] = MOTOR_FWD;
    players[0].joint_state[JOINT_L_AXILLA] = MOTOR_BACK;
    // FWD and BACK swap between joints 4 and 7. The second call shows that a HOLD on the left
    // leaves the right's BACK unchanged.
    mirror_joint_pair(0, 4, 7);
    EXPECT_EQ(players[0].joint_state[JOINT_R_AXILLA], MOTOR_BACK);
    EXPECT_EQ(players[0].joint_state[JOINT_L_AXILLA], MOTOR_FWD);
    players[0].joint_state[JOINT_L_AXILLA] = MOTOR_HOLD;
    mirror_joint_pair(0, 4, 7);
    EXPECT_EQ(players[0].joint_state[JOINT_R_AXILLA], MOTOR_BACK);

    players[0].joints[JOINT_LUMBAR].hi_stop = 1.0;
    players[0].joints[JOINT_LUMBAR].lo_stop = -1.0;
    // Over the range -1..1, an input of 0 gives (0 - (-1)) / 2 = 0.5. An input of 3 is held at
    // 1.0.
    EXPECT_DOUBLE_EQ(joint_position(0, JOINT_LUMBAR, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(joint_position(0, JOINT_LUMBAR, 3.0), 1.0);
    players[0].joints[JOINT_LUMBAR].lo_stop = 1.0;   // empty range from a mod
    EXPECT_EQ(joint_position(0, JOINT_LUMBAR, 0.5), 0.0);
    EXPECT_FLOAT_EQ(hold_force(0, JOINT_SPLEX), 4.0f / 3.0f);
}

TEST_F(Access, PartFlagsAndMaterials)
{
    // Both in-range parts report 1 here, while INT_MIN and INT_MAX report 0. part_material gives 0
    // for player -1 and for part 25.
    EXPECT_EQ(ground_forbidden(0, 0), 1);
    EXPECT_EQ(ground_forbidden(0, 21), 1);
    EXPECT_EQ(part_material(-1, 3), 0);
    EXPECT_EQ(part_material(0, 25), 0);
    // Parts far outside the tables name nothing, without overflowing.
    EXPECT_EQ(ground_forbidden(0, INT_MIN), 0);
    EXPECT_EQ(part_material(0, INT_MIN), 0);
    EXPECT_EQ(ground_forbidden(0, INT_MAX), 0);
}

TEST_F(Access, TeamsAndLosses)
{
    // Layout: player count, team count, then one team per player. Here that is 3 players, 2 teams,
    // and teams 0, 1, 0.
    int good[] = {3, 2, 0, 1, 0};
    EXPECT_EQ(set_teams(good, &current_rules), 0);
    EXPECT_EQ(match_state.num_players, 3);
    EXPECT_EQ(match_state.team_count, 2);
    EXPECT_EQ(players[1].team, 1);
    int bad[] = {5, 2, 0, 1, 0, 1, 0};
    // A rejected list returns 1 and leaves num_players at its previous value.
    EXPECT_EQ(set_teams(bad, &current_rules), 1);
    EXPECT_EQ(match_state.num_players, 3);
    int zero[] = {0, 0};
    EXPECT_EQ(set_teams(zero, &current_rules), 1);

    float pos[3] = {1, 2, 3};
    // With 3 players, only indices 0..2 can store a loss. A refused call returns 1 and sets no
    // PLAYER_LOST flag.
    EXPECT_EQ(store_loss(50, 3, 1, pos), 1);   // outside the match
    EXPECT_EQ(store_loss(50, -1, 1, pos), 1);
    EXPECT_EQ(players[3].flags & PLAYER_LOST, 0);
    EXPECT_EQ(store_loss(50, 2, 1, pos), 0);
    EXPECT_EQ(players[2].flags & PLAYER_LOST, PLAYER_LOST);
    EXPECT_EQ(match_state.ready_bits & PLAYER_LOST, PLAYER_LOST);
    EXPECT_FLOAT_EQ(match_result.loss[2].position[1], 2.0f);
}

TEST_F(Access, BoutQueries)
{
    // Bout ids are 100..103 at indices 0..3. Id 103 is not found by own_bout_index, and its queue
    // position comes out as 2. Id 101 at index 1 is found.
    memset(bout_list, 0, sizeof bout_list);
    num_bouts = 4;
    for (int i = 0; i < 4; i++)
        bout_list[i].user_id = 100 + i;
    own_id = 103;
    EXPECT_EQ(own_bout_index(), -1);
    EXPECT_EQ(is_fighting(), 0);
    set_own_queue_position();
    EXPECT_EQ(queue_position, 2);
    own_id = 101;
    EXPECT_EQ(own_bout_index(), 1);
    EXPECT_EQ(is_fighting(), 1);
    EXPECT_EQ(have_enough_fighters(), 1);
    num_bouts = 1;
    EXPECT_EQ(have_enough_fighters(), 0);
    EXPECT_EQ(own_bout_index(), -1);   // only listed entries count
    // Resets own_id so that later tests do not inherit an id that matches a bout entry.
    own_id = -1;
}

}  // namespace
