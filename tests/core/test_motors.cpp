/*
 * Tests the joint-motor and grip commands of the core against the physics hinges and geoms they
 * drive. The fixture builds a fresh game for each test and puts the match in the paused edit
 * phase, so tests share no state. Most tests write a pending state with a command, call
 * apply_joint_states to push it into the hinges, then read the hinge parameters or geom sizes back
 * through the small helpers below. Each test also checks the refusals: out-of-range indices,
 * broken joints and a running match.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/motors.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/rules.h"
#include "core/world.h"

namespace {

class MotorTest : public ::testing::Test {
protected:
    // Resets the outward hooks before game_init, then sets live replay with the match paused, not
    // over and without ghosts. Edit commands such as cycling and toggling are refused unless
    // game_paused is 1.
    void SetUp() override
    {
        core_outward = CoreOutward();
        game_init();
        // Zeroed after game_init, so any rule values it set are cleared for every test.
        memset(&current_rules, 0, sizeof current_rules);
        replay_mode = REPLAY_LIVE;
        game_type = 0;
        match_state.game_paused = 1;   // the edit phase
        match_state.game_over = 0;
        match_state.ghost_mode = GHOST_OFF;
    }
    // Shuts the world down and restores the hooks, leaving replay_mode at REPLAY_CYCLE rather than
    // the live mode the tests used.
    void TearDown() override
    {
        game_shutdown();
        core_outward = CoreOutward();
        replay_mode = REPLAY_CYCLE;
    }
};

// Reads back the motor target velocity and maximum force that apply_joint_states writes to hinge j
// of player p.
double motor_vel(int p, int j) { return dJointGetHingeParam(players[p].hinge[j], dParamVel); }
double motor_force(int p, int j) { return dJointGetHingeParam(players[p].hinge[j], dParamFMax); }

// The relax state is seen restoring this radius to the joint table value.
double sphere_radius(int p, int j)
{
    return dGeomSphereGetRadius(players[p].joint_geom[j]);
}

// Hands 11 and 12 take their alt_sides lengths while gripping and length 0 otherwise.
void box_lengths(int p, int b, dVector3 out) { dGeomBoxGetLengths(players[p].geom[b], out); }

// Forward drives at minus the table velocity and back at plus it, both at full strength. Hold
// stops at a third of the strength (4 / 3 ≈ 1.333 here), and relax sets both to zero.
TEST_F(MotorTest, EveryStateDrivesTheHingeAsTheTableSays)
{
    const int j = JOINT_R_SHOULDER;   // strength 4, velocity 20
    const double s = builtin_joint_table[j].strength, v = builtin_joint_table[j].velocity;
    struct {
        int state;
        double vel, fmax;
    } table[] = {
        {MOTOR_FWD, -v, s},
        {MOTOR_BACK, v, s},
        {MOTOR_HOLD, 0, fabs(s / 3)},
        {MOTOR_RELAX, 0, 0},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.state);
        // Set to 0.5 before each row, so only relax is seen restoring the table radius and every
        // other state must leave it alone.
        dGeomSphereSetRadius(players[0].joint_geom[j], 0.5);
        ASSERT_EQ(set_commanded_joint_state(0, j, row.state), 0);
        apply_joint_states();
        EXPECT_NEAR(motor_vel(0, j), row.vel, 1e-6);
        EXPECT_NEAR(motor_force(0, j), row.fmax, 1e-6);
        // Applying consumes the pending state, while current_joint_state recovers it from the
        // hinge parameters alone.
        EXPECT_EQ(players[0].joint_state[j], MOTOR_NONE);   // consumed
        EXPECT_EQ(current_joint_state(0, j), row.state);   // read back from the hinge
        if (row.state == MOTOR_RELAX)
            EXPECT_NEAR(sphere_radius(0, j), builtin_joint_table[j].radius, 1e-6);
        else
            EXPECT_NEAR(sphere_radius(0, j), 0.5, 1e-9);
    }
    // A record marked no_input keeps its pending states.
    players[1].no_input = 1;
    // No index check is made on this return; the point is that no_input leaves the pending FWD
    // unapplied.
    set_commanded_joint_state(1, j, MOTOR_FWD);
    apply_joint_states();
    EXPECT_EQ(players[1].joint_state[j], MOTOR_FWD);
}

TEST_F(MotorTest, JointsAndRecordsOutsideTheFighterAreRefused)
{
    // Joints 20, 21 and -1 and players -1, fighters_built and 99 must be refused by every command.
    // The setter reports -1; cycle, toggle and set_joint_motor report 1.
    const int bad[][2] = {{0, 20}, {0, 21}, {0, -1}, {-1, 0}, {fighters_built, 0}, {99, 3}};
    double force_before[NUM_JOINTS];
    for (int j = 0; j < NUM_JOINTS; j++)
        force_before[j] = motor_force(0, j);
    for (const auto &b : bad) {
        SCOPED_TRACE(testing::Message() << "player " << b[0] << " joint " << b[1]);
        EXPECT_EQ(set_commanded_joint_state(b[0], b[1], MOTOR_HOLD), -1);
        EXPECT_EQ(cycle_joint_state(0, b[0], b[1]), 1);
        EXPECT_EQ(cycle_joint_state(1, b[0], b[1]), 1);
        EXPECT_EQ(toggle_joint_hold(b[0], b[1]), 1);
        EXPECT_EQ(set_joint_motor(b[0], b[1], MOTOR_FWD), 1);
    }
    // Nothing was written, in the joint table or behind it.
    for (int j = 0; j < NUM_JOINTS; j++) {
        EXPECT_EQ(players[0].joint_state[j], MOTOR_NONE);
        EXPECT_EQ(motor_force(0, j), force_before[j]);
    }
    EXPECT_EQ(players[0].no_input, 0);
    EXPECT_EQ(players[0].ghost_held, 0);
    // States outside 0..4 are refused too.
    EXPECT_EQ(set_commanded_joint_state(0, JOINT_ABS, 5), -1);
    EXPECT_EQ(set_commanded_joint_state(0, JOINT_ABS, -1), -1);
    // Refused states do not count as changes.
    EXPECT_EQ(players[0].changes, 0);
    // An accepted repeat is counted but reports "unchanged".
    EXPECT_EQ(set_commanded_joint_state(0, JOINT_ABS, MOTOR_FWD), 0);
    EXPECT_EQ(set_commanded_joint_state(0, JOINT_ABS, MOTOR_FWD), 1);
    // Both accepted calls count, even though the second reports 1 because the state was already
    // pending.
    EXPECT_EQ(players[0].changes, 2);
}

TEST_F(MotorTest, BrokenJointsRefuseCommands)
{
    // Fractured and dismembered joints are refused in different ways, as the two halves below
    // show.
    players[0].joints[JOINT_R_AXILLA].broken = JOINT_FRACTURED;
    players[0].joints[JOINT_R_ELBOW].broken = JOINT_DISMEMBERED;
    // Fractured: nothing reaches it.
    EXPECT_EQ(set_commanded_joint_state(0, JOINT_R_AXILLA, MOTOR_HOLD), -1);
    // The third argument selects the joint by index, and the first is the direction: 0 forward, 1
    // backward.
    EXPECT_EQ(cycle_joint_state(0, 0, 4), 1);
    EXPECT_EQ(toggle_joint_hold(0, JOINT_R_AXILLA), 1);
    // Skips only the fractured joint, so the changes count is NUM_JOINTS - 1.
    set_all_joint_states(0, MOTOR_HOLD);
    EXPECT_EQ(players[0].joint_state[JOINT_R_AXILLA], MOTOR_NONE);
    EXPECT_EQ(players[0].joint_state[JOINT_R_SHOULDER], MOTOR_HOLD);
    EXPECT_EQ(players[0].changes, NUM_JOINTS - 1);
    // Dismembered: no cycling or toggling, but a commanded state is taken.
    players[0].joint_state[JOINT_R_ELBOW] = MOTOR_NONE;
    EXPECT_EQ(cycle_joint_state(0, 0, 6), 1);
    EXPECT_EQ(toggle_joint_hold(0, JOINT_R_ELBOW), 1);
    EXPECT_EQ(players[0].joint_state[JOINT_R_ELBOW], MOTOR_NONE);
    EXPECT_EQ(set_commanded_joint_state(0, JOINT_R_ELBOW, MOTOR_RELAX), 0);
}

TEST_F(MotorTest, CyclingAndToggling)
{
    // The states cycle 1 → 2 → 3 → 4 → 1 forward and 4 → 3 backward.
    relax_all(0);   // velocity 0, force 0: relax
    EXPECT_EQ(cycle_joint_state(0, 0, 2), 0);
    EXPECT_EQ(players[0].joint_state[JOINT_LUMBAR], MOTOR_FWD);   // 4 -> 1
    const int forward[] = {MOTOR_BACK, MOTOR_HOLD, MOTOR_RELAX, MOTOR_FWD};
    // No apply runs between cycles, so each step starts from the pending state left by the
    // previous one.
    for (int s : forward) {
        cycle_joint_state(0, 0, 2);
        EXPECT_EQ(players[0].joint_state[JOINT_LUMBAR], s);
    }
    EXPECT_EQ(cycle_joint_state(1, 0, 7), 0);
    EXPECT_EQ(players[0].joint_state[JOINT_L_AXILLA], MOTOR_HOLD);   // relax backwards: 3
    // A pending state wins over the hinge: backward from a pending FWD (1) wraps to RELAX (4).
    players[0].joint_state[JOINT_L_AXILLA] = MOTOR_FWD;
    cycle_joint_state(1, 0, 7);
    EXPECT_EQ(players[0].joint_state[JOINT_L_AXILLA], MOTOR_RELAX);   // 1 backwards: 4

    // Toggling swaps hold and relax; any other state, such as BACK, becomes HOLD.
    hold_all(0);   // velocity 0, force 5: hold
    EXPECT_EQ(toggle_joint_hold(0, JOINT_L_ELBOW), 0);
    EXPECT_EQ(players[0].joint_state[JOINT_L_ELBOW], MOTOR_RELAX);
    EXPECT_EQ(toggle_joint_hold(0, JOINT_L_ELBOW), 0);
    EXPECT_EQ(players[0].joint_state[JOINT_L_ELBOW], MOTOR_HOLD);
    players[0].joint_state[JOINT_L_ELBOW] = MOTOR_BACK;
    toggle_joint_hold(0, JOINT_L_ELBOW);
    EXPECT_EQ(players[0].joint_state[JOINT_L_ELBOW], MOTOR_HOLD);

    // While the match simulates, the edit commands are refused.
    match_state.game_paused = 0;
    EXPECT_EQ(cycle_joint_state(0, 0, 2), 1);
    EXPECT_EQ(toggle_joint_hold(0, JOINT_L_ELBOW), 1);
    EXPECT_EQ(toggle_grip(0, 12), 1);
    EXPECT_EQ(players[0].joint_state[JOINT_L_ELBOW], MOTOR_HOLD);
}

TEST_F(MotorTest, StatesFromTextTakeTheSameRoadAsCommands)
{
    // Makes joint 1 fractured, so the pair "1 3" in the text is refused.
    players[0].joints[JOINT_SPLEX].broken = JOINT_FRACTURED;
    int no_input = players[0].no_input;
    // joint 20, state 9, state 7, a fractured joint, joint -1; then one good pair.
    set_joint_states_from_text(0, "20 1 3 9 5 7 1 3 -1 2 4 2");
    for (int j = 0; j < NUM_JOINTS; j++)
        EXPECT_EQ(players[0].joint_state[j], j == 4 ? MOTOR_BACK : MOTOR_NONE) << j;
    // A single change shows that the five refused pairs were not counted.
    EXPECT_EQ(players[0].changes, 1);
    EXPECT_EQ(players[0].no_input, no_input);
    // Records without bodies get nothing.
    set_joint_states_from_text(-1, "0 1");
    set_joint_states_from_text(fighters_built, "0 1");
    EXPECT_EQ(players[fighters_built].joint_state[JOINT_NECK], MOTOR_NONE);

    // Returns the number of values taken: the left grip request first, then the right.
    EXPECT_EQ(set_grips_from_text(0, "1 2"), 2);
    EXPECT_EQ(players[0].grip_req_l, 1);
    EXPECT_EQ(players[0].grip_req_r, 2);
    EXPECT_EQ(set_grips_from_text(-1, "1 1"), 0);
}

TEST_F(MotorTest, GripToggleFollowsRequestThenCurrentGrip)
{
    // Body 12 is driven through the left-hand fields. With no request pending, the current grip
    // decides: GRIP flips to RELEASE, NONE or RELEASE becomes GRIP, and an unknown value such as 7
    // gives NONE.
    const float *alt = builtin_body_table[12].alt_sides;
    struct {
        int req, cur, next;
    } table[] = {
        {GRIP_GRIP, GRIP_NONE, GRIP_RELEASE}, {GRIP_RELEASE, GRIP_GRIP, GRIP_GRIP},
        {GRIP_NONE, GRIP_GRIP, GRIP_RELEASE}, {GRIP_NONE, GRIP_NONE, GRIP_GRIP},
        {GRIP_NONE, GRIP_RELEASE, GRIP_GRIP}, {GRIP_NONE, 7, GRIP_NONE},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(testing::Message() << row.req << "," << row.cur);
        players[0].grip_req_l = row.req;
        players[0].grip_l = row.cur;
        ASSERT_EQ(toggle_grip(0, 12), 0);
        EXPECT_EQ(players[0].grip_req_l, row.next);
        dVector3 l;
        box_lengths(0, 12, l);
        // The box x-length is alt_sides[0] only when the new request is GRIP, else 0.
        EXPECT_NEAR(l[0], row.next == GRIP_GRIP ? alt[0] : 0, 1e-6);
    }
    // Body 10 is refused because it is not a hand.
    EXPECT_EQ(toggle_grip(0, 10), 1);   // not a hand
}

TEST_F(MotorTest, GripRequestsResizeHandsAndReleaseHinges)
{
    const float *alt = builtin_body_table[11].alt_sides;
    dVector3 l;
    set_grip(0, 11, GRIP_GRIP);
    box_lengths(0, 11, l);
    EXPECT_NEAR(l[1], alt[1], 1e-6);
    // Shrunk back by hand, the frame's commands enlarge it again.
    set_hand_geom_size(0, BODY_R_HAND, 0);
    apply_joint_states();
    box_lengths(0, 11, l);
    EXPECT_NEAR(l[1], alt[1], 1e-6);
    EXPECT_EQ(players[0].grip_r, GRIP_GRIP);
    EXPECT_EQ(players[0].grip_req_r, GRIP_NONE);

    // A grip hinge stays on a repeated grip request and goes on release.
    dJointID h = dJointCreateHinge(physics_world, nullptr);
    players[0].grip_joint[BODY_R_HAND] = h;
    players[0].grip_req_r = GRIP_GRIP;
    apply_joint_states();
    EXPECT_EQ(players[0].grip_joint[BODY_R_HAND], h);
    players[0].grip_req_r = GRIP_RELEASE;
    apply_joint_states();
    EXPECT_EQ(players[0].grip_joint[BODY_R_HAND], nullptr);
    EXPECT_EQ(players[0].grip_r, GRIP_RELEASE);
    box_lengths(0, 11, l);
    EXPECT_EQ(l[1], 0);

    // update_hand_sizes: a request wins, else the current grip.
    players[1].grip_l = GRIP_GRIP;
    players[1].grip_req_r = GRIP_GRIP;
    update_hand_sizes();
    box_lengths(1, 12, l);
    EXPECT_NEAR(l[0], alt[0], 1e-6);
    box_lengths(1, 11, l);
    EXPECT_NEAR(l[0], alt[0], 1e-6);
    players[1].grip_req_l = GRIP_RELEASE;
    update_hand_sizes();
    box_lengths(1, 12, l);
    EXPECT_EQ(l[0], 0);
}

TEST_F(MotorTest, StanceMovesTheFighterAndFractureOpensTheStops)
{
    ASSERT_GE(stance_count, 1);
    double stored[3];
    for (int k = 0; k < 3; k++)
        stored[k] = stance_slots[0].position[3][k];
    // Moved and set in motion first, so the stance load is seen replacing both.
    dBodySetPosition(players[1].body[BODY_STOMACH], 5, 5, 5);
    dBodySetLinearVel(players[1].body[BODY_STOMACH], 1, 2, 3);
    const double origin[3] = {stance_slots[0].origin[0] + 2, stance_slots[0].origin[1],
                              stance_slots[0].origin[2]};
    // Shifting the origin 2 along x moves the stomach by the same 2 from its stored slot row 3.
    // The load zeroes velocity, sets hinge force 5 and records the slot.
    ASSERT_EQ(load_stance(0, 1, origin), 0);
    const dReal *p = dBodyGetPosition(players[1].body[BODY_STOMACH]);
    EXPECT_NEAR(p[0], stored[0] + 2, 1e-9);
    EXPECT_NEAR(p[1], stored[1], 1e-9);
    EXPECT_EQ(dBodyGetLinearVel(players[1].body[BODY_STOMACH])[2], 0);
    EXPECT_NEAR(motor_force(1, 0), 5, 1e-9);
    EXPECT_EQ(players[1].stance_slot, 0);
    // Slots at stance_count or below 0 return 1.
    EXPECT_EQ(load_stance(stance_count, 1), 1);
    EXPECT_EQ(load_stance(-1, 1), 1);

    JointRuntime &rt = players[0].joints[JOINT_LUMBAR];
    // Fracturing widens the hinge stops to the joint's break_lo and break_hi, leaves a pending
    // RELAX and zeroes the motor force.
    fracture_joint_limits(0, JOINT_LUMBAR);
    EXPECT_NEAR(dJointGetHingeParam(players[0].hinge[JOINT_LUMBAR], dParamLoStop), rt.break_lo, 1e-6);
    EXPECT_NEAR(dJointGetHingeParam(players[0].hinge[JOINT_LUMBAR], dParamHiStop), rt.break_hi, 1e-6);
    EXPECT_EQ(players[0].joint_state[JOINT_LUMBAR], MOTOR_RELAX);
    EXPECT_EQ(motor_force(0, 2), 0);
}

}  // namespace
