/*
 * Tests the breaking of fighters' joints. It covers the dismember and fracture thresholds, which
 * depend on the joint, whether it was hit, its angle and the rules; breaks under a real hinge
 * load; the injury and score each break charges; timed and cut-pending breaks; and the bleeding of
 * dismembered joints into the blood ring. Each test starts a local match with both threshold rules
 * at 100, no game over and an empty match result. The bleeding tests read the blood ring through
 * live_drops and blood_ring_index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/blood.h"
#include "core/bout.h"
#include "core/breaks.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/rules.h"
#include "core/step.h"
#include "core/world.h"
#include "support/core_match.h"

namespace {

class BreaksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_outward = CoreOutward();
        begin_local_match(500, 100);
        reset_blood_drops();
        // The case table below shows that a rule scales a threshold by rule / 100, so 100 leaves
        // it unscaled, 50 halves it, 200 doubles it and 0 also leaves it.
        current_rules.dismemberthreshold = 100;
        current_rules.fracturethreshold = 100;
        match_state.game_over = 0;
        match_result = MatchResult();
    }
    void TearDown() override
    {
        game_shutdown();
        core_outward = CoreOutward();
    }
};

// A drop counts only while it has life left and its body is on.
int live_drops()
{
    int n = 0;
    for (int i = 0; i < NUM_BLOOD_DROPS; i++)
        n += blood_drops[i].life > 0 && dBodyIsEnabled(blood_drops[i].body);
    return n;
}

TEST_F(BreaksTest, ThresholdsByJointHitAndRule)
{
    PlayerState *p = &players[0];
    // Stops from 0 to 2 on these joints make the angle matter to their threshold.
    for (int j : {6, 9, 16, 17}) {
        p->joints[j].lo_stop = 0.0;
        p->joints[j].hi_stop = 2.0;
    }
    // For the joints given stops, the threshold runs linearly from 220 at the lo stop to 420 at
    // the hi stop: angle 1 of 0–2 gives 320. Angles past a stop count as the stop. A hit cuts a
    // threshold to a quarter (420 → 105, 220 → 55) except at 18 and 19, which stay 350.
    struct Case {
        int joint;
        float hit;
        double angle;
        int dt_rule, ft_rule;
        double dismember, fracture;
    } cases[] = {
        {0, 0, 0.0, 100, 100, 100, 100},
        {0, 1, 0.0, 100, 100, 25, 25},
        {16, 0, 2.0, 100, 100, 420, 420},    // knee at its hi stop
        {16, 0, 3.0, 100, 100, 420, 420},    // beyond it counts as the stop
        {17, 0, 0.0, 100, 100, 220, 220},    // at its lo stop
        {6, 0, 1.0, 100, 100, 320, 320},
        {9, 1, 2.0, 100, 100, 105, 105},     // hit: a quarter
        {18, 1, 0.0, 100, 100, 350, 350},    // ankles ignore hits
        {19, 0, 0.0, 100, 100, 350, 350},
        {2, 0, 0.0, 100, 100, 220, 220},
        {2, 1, 0.0, 100, 100, 55, 55},
        {2, 0, 0.0, 50, 100, 110, 220},      // 50 halves
        {2, 0, 0.0, 0, 50, 220, 110},        // 0 leaves it
        {0, 0, 0.0, 200, 0, 200, 100},
    };
    for (const Case &c : cases) {
        memset(p->part_hit, 0, sizeof p->part_hit);
        // A joint's hit mark lives at part_hit[21 + joint].
        p->part_hit[21 + c.joint] = c.hit;
        current_rules.dismemberthreshold = c.dt_rule;
        current_rules.fracturethreshold = c.ft_rule;
        EXPECT_NEAR(joint_break_threshold(0, c.joint, c.angle), c.dismember, 1e-4)
            << "joint " << c.joint << " angle " << c.angle << " rule " << c.dt_rule;
        EXPECT_NEAR(fracture_threshold(0, c.joint, c.angle), c.fracture, 1e-4)
            << "joint " << c.joint << " angle " << c.angle << " rule " << c.ft_rule;
    }
    // A joint whose stops meet does not divide by zero.
    current_rules.dismemberthreshold = 100;
    p->joints[JOINT_R_KNEE].lo_stop = p->joints[JOINT_R_KNEE].hi_stop = 1.0;
    // With equal stops, the threshold is the lo-stop value, 220.
    EXPECT_EQ(joint_break_threshold(0, JOINT_R_KNEE, 1.0), 220.0);
}

// Pulls the head of fighter 0 up hard for one world step so the neck's
// hinge carries a large load.
double load_neck()
{
    // Pulls the head up with a force of 2000 for one step of world_step_size, then reads the
    // neck's stress from its hinge feedback.
    dBodyAddForce(players[0].body[BODY_HEAD], 0, 0, 2000);
    dWorldStep(physics_world, world_step_size);
    return joint_stress(0, JOINT_NECK);
}

TEST_F(BreaksTest, LoadedNeckBreaksByTheRuleFlags)
{
    struct Case {
        int flags;
        int dt_rule, ft_rule;   // 0 unscaled
        int kind;
    } cases[] = {
        {RULE_FLAG_FRACTURE, 0, 0, JOINT_FRACTURED},
        {RULE_FLAG_DISMEMBER, 0, 0, JOINT_DISMEMBERED},
        {RULE_FLAG_FRACTURE | RULE_FLAG_DISMEMBER, 0, 0, JOINT_DISMEMBERED},
        {0, 0, 0, JOINT_INTACT},
        // Both flags, the load between the two thresholds: fracture.
        {RULE_FLAG_FRACTURE | RULE_FLAG_DISMEMBER, -1, 0, JOINT_FRACTURED},
    };
    for (const Case &c : cases) {
        // A fresh game for each case, because the case before may have broken the neck.
        game_shutdown();
        game_init();
        reset_blood_drops();
        match_state.game_over = 0;
        double stress = load_neck();
        // The bounds keep the load above the unscaled thresholds and make stress × 10 a dismember
        // rule far above it.
        ASSERT_GT(stress, 1e4);
        ASSERT_LT(stress, 1e8);
        // Only the neck is under test: the other joints read no load.
        for (int j = 1; j < NUM_JOINTS; j++)
            memset(&players[0].hinge_feedback[j], 0, sizeof(dJointFeedback));
        current_rules.flags = c.flags;
        current_rules.fracturethreshold = c.ft_rule;
        // -1: a dismember threshold far above the load.
        current_rules.dismemberthreshold = c.dt_rule == -1 ? (int)(stress * 10) : c.dt_rule;
        float injury = players[0].injury, score = players[0].score;
        check_joint_breaks(0);
        const JointRuntime &rt = players[0].joints[JOINT_NECK];
        EXPECT_EQ(rt.broken, c.kind) << "flags " << c.flags;
        for (int j = 1; j < NUM_JOINTS; j++)
            EXPECT_EQ(players[0].joints[j].broken, JOINT_INTACT) << j;
        // Any break of this joint adds 15000 to injury and takes the same from score.
        float charged = c.kind == JOINT_INTACT ? 0.0f : 15000.0f;
        EXPECT_EQ(players[0].injury - injury, charged);
        EXPECT_EQ(score - players[0].score, charged);
        EXPECT_EQ(players[0].broken_count, c.kind == JOINT_INTACT ? 0 : 1);
        // Dismembering plays sound 22, detaches the hinge from its first body and sets the joint
        // geom's collide bits to severed_mask. It also sets every hinge's FMax to 0 and spawns the
        // first drop with kind 21 + the joint.
        if (c.kind == JOINT_DISMEMBERED) {
            EXPECT_EQ(players[0].break_sound, 22);
            EXPECT_EQ(dJointGetBody(players[0].hinge[JOINT_NECK], 0), nullptr);
            EXPECT_EQ(dGeomGetCollideBits(players[0].joint_geom[JOINT_NECK]), severed_mask);
            for (int j = 0; j < NUM_JOINTS; j++)
                EXPECT_EQ(dJointGetHingeParam(players[0].hinge[j], dParamFMax), 0.0) << j;
            EXPECT_EQ(blood_drops[0].life, BLOOD_DROP_LIFE);
            EXPECT_EQ(blood_drops[0].kind, 21);
        }
        if (c.kind == JOINT_FRACTURED) {
            EXPECT_EQ(players[0].break_sound, 47);   // the neck's own sound
        }
    }
}

TEST_F(BreaksTest, ChargesByJointAndNotOnceTheGameIsOver)
{
    struct Case {
        int joint, kind;
        float value;
    } cases[] = {
        {0, JOINT_FRACTURED, 15000}, {10, JOINT_FRACTURED, 2000}, {11, JOINT_DISMEMBERED, 2000},
        {5, JOINT_FRACTURED, 5000},  {16, JOINT_DISMEMBERED, 5000},
    };
    for (const Case &c : cases) {
        float injury = players[1].injury, score = players[1].score;
        break_joint(1, c.joint, c.kind);
        EXPECT_EQ(players[1].joints[c.joint].broken, c.kind);
        EXPECT_EQ(players[1].joints[c.joint].replay_pending, c.kind);
        EXPECT_EQ(players[1].joints[c.joint].bleed, 30.0f);
        EXPECT_EQ(players[1].injury - injury, c.value) << c.joint;
        EXPECT_EQ(score - players[1].score, c.value) << c.joint;
    }
    // The last case dismembered, so the break sound is 22.
    EXPECT_EQ(players[1].break_sound, 22);
    // A fracture opens the hinge stops to the break range.
    EXPECT_NEAR(dJointGetHingeParam(players[1].hinge[JOINT_R_SHOULDER], dParamHiStop),
                players[1].joints[JOINT_R_SHOULDER].break_hi, 1e-9);
    EXPECT_NEAR(dJointGetHingeParam(players[1].hinge[JOINT_R_SHOULDER], dParamLoStop),
                players[1].joints[JOINT_R_SHOULDER].break_lo, 1e-9);

    // Once the game is over, breaks are still recorded but charge no injury or score.
    match_state.game_over = 1;
    float injury = players[0].injury, score = players[0].score;
    break_joint(0, JOINT_ABS, JOINT_DISMEMBERED);
    break_joint(0, JOINT_R_AXILLA, JOINT_FRACTURED);
    EXPECT_EQ(players[0].joints[JOINT_ABS].broken, JOINT_DISMEMBERED);
    EXPECT_EQ(players[0].injury, injury);
    EXPECT_EQ(players[0].score, score);
}

TEST_F(BreaksTest, OnlyKindsOneAndTwoBreakAndTheSameBreakCountsOnce)
{
    // Kinds other than JOINT_FRACTURED and JOINT_DISMEMBERED leave the joint intact and charge
    // nothing.
    for (int kind : {0, 3, -1, 99}) {
        break_joint(0, JOINT_ABS, kind);
        EXPECT_EQ(players[0].joints[JOINT_ABS].broken, JOINT_INTACT) << kind;
        EXPECT_EQ(players[0].broken_count, 0) << kind;
        EXPECT_EQ(players[0].injury, 0.0f) << kind;
    }
    break_joint(0, JOINT_ABS, JOINT_DISMEMBERED);
    // Breaking an already broken joint adds no count and no charge.
    break_joint(0, JOINT_ABS, JOINT_DISMEMBERED);
    EXPECT_EQ(players[0].broken_count, 1);
    EXPECT_EQ(players[0].injury, 5000.0f);
    // Bad indices are ignored.
    break_joint(-1, JOINT_ABS, 1);
    break_joint(0, 20, 1);
    break_joint(MAX_PLAYERS, JOINT_NECK, 1);
}

TEST_F(BreaksTest, TimedBreaksRunAtTheirFrameOnceAndOthersNever)
{
    match_state.num_players = 2;
    // A timed break is indexed by joint and holds a kind and a frame; kinds 0 and 7 never break,
    // and an entry that has fired has its kind cleared to 0.
    players[0].timed_breaks[2] = {JOINT_FRACTURED, 5};
    players[1].timed_breaks[7] = {JOINT_DISMEMBERED, 3};
    players[1].timed_breaks[8] = {0, 1};
    players[1].timed_breaks[9] = {7, 1};
    apply_timed_breaks(2);
    EXPECT_EQ(players[1].broken_count, 0);
    apply_timed_breaks(4);
    EXPECT_EQ(players[1].joints[JOINT_L_AXILLA].broken, JOINT_DISMEMBERED);
    EXPECT_EQ(players[0].joints[JOINT_LUMBAR].broken, JOINT_INTACT);
    apply_timed_breaks(5);
    apply_timed_breaks(6);
    EXPECT_EQ(players[0].joints[JOINT_LUMBAR].broken, JOINT_FRACTURED);
    EXPECT_EQ(players[0].broken_count, 1);
    EXPECT_EQ(players[1].broken_count, 1);
    EXPECT_EQ(players[1].joints[JOINT_L_SHOULDER].broken, JOINT_INTACT);
    EXPECT_EQ(players[1].joints[JOINT_L_ELBOW].broken, JOINT_INTACT);
    EXPECT_EQ(players[0].timed_breaks[2].kind, 0);
}

TEST_F(BreaksTest, CutPendingBreaksWithoutRuleFlags)
{
    current_rules.flags = 0;
    // A pending cut breaks the joint even when no rule flag is set, and is cleared once applied.
    players[0].joints[JOINT_R_GLUTE].cut_pending = JOINT_DISMEMBERED;
    check_joint_breaks(0);
    EXPECT_EQ(players[0].joints[JOINT_R_GLUTE].broken, JOINT_DISMEMBERED);
    EXPECT_EQ(players[0].joints[JOINT_R_GLUTE].cut_pending, 0);
}

TEST_F(BreaksTest, DismemberedJointBleedsDropsThatFlyAndDie)
{
    current_rules.flags = 0;
    // The break itself throws one drop.
    break_joint(0, JOINT_R_SHOULDER, JOINT_DISMEMBERED);
    ASSERT_EQ(live_drops(), 1);
    start_turn(0);
    int most = 0, flew = 0;
    // During 40 frames the cut keeps throwing drops of its joint's kind (21 + 5), some of them
    // moving, and its bleed falls below 30.
    for (int f = 0; f < 40; f++) {
        step_frame(0);
        most = live_drops() > most ? live_drops() : most;
        for (int i = 0; i < NUM_BLOOD_DROPS; i++)
            if (blood_drops[i].life > 0 && blood_drops[i].kind == 21 + 5) {
                const dReal *v = dBodyGetLinearVel(blood_drops[i].body);
                flew |= v[0] != 0 || v[1] != 0 || v[2] != 0;
            }
    }
    EXPECT_GT(most, 1);
    EXPECT_TRUE(flew);
    EXPECT_LT(players[0].joints[JOINT_R_SHOULDER].bleed, 30.0f);
    // The first drop, from the break itself, has used up its life.
    for (int f = 0; f < 11; f++)
        step_frame(0);
    EXPECT_FALSE(dBodyIsEnabled(blood_drops[0].body));
    EXPECT_EQ(blood_drops[0].life, 0);
}

TEST_F(BreaksTest, BleedingWithoutChangeOfSpeedOnlyCounts)
{
    break_joint(0, JOINT_R_SHOULDER, JOINT_DISMEMBERED);
    int ring = blood_ring_index;
    // After dismemberment, the body that carries the joint's geom is the one whose speed drives
    // the bleeding.
    dBodyID b = dGeomGetBody(players[0].joint_geom[JOINT_R_SHOULDER]);
    ASSERT_NE(b, nullptr);
    dBodySetLinearVel(b, 0, 0, 0);
    // With no change of speed, a call only spends one unit of bleed and throws no drop.
    players[0].joints[JOINT_R_SHOULDER].last_speed = 0.0;
    bleed_joint(0, JOINT_R_SHOULDER);
    EXPECT_EQ(players[0].joints[JOINT_R_SHOULDER].bleed, 29.0f);
    EXPECT_EQ(blood_ring_index, ring);
    // A change of speed throws blood.
    dBodySetLinearVel(b, 0, 0, 30);
    // The change from 0 to 30 throws drops, spends one more unit and stores 30 as the new
    // last_speed.
    bleed_joint(0, JOINT_R_SHOULDER);
    EXPECT_EQ(players[0].joints[JOINT_R_SHOULDER].bleed, 28.0f);
    EXPECT_EQ(players[0].joints[JOINT_R_SHOULDER].last_speed, 30.0);
    EXPECT_EQ(blood_ring_index, ring + 2);   // change 20 > 10: two drops
    // Intact joints do not bleed.
    ring = blood_ring_index;
    // Player 1 has no broken joint, so bleeding it throws nothing.
    bleed_player(1);
    EXPECT_EQ(blood_ring_index, ring);
}

}  // namespace
