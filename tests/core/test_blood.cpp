/*
 * Tests the blood drop pool: a ring of NUM_BLOOD_DROPS slots filled by two spawn calls, aged each
 * frame, damped, parked by a reset and counted when drops hit. It also tests the small vector and
 * pose helpers beside it. Each fixture test starts a fresh game and a cleared ring, and
 * core_outward is emptied on both sides so no hook set by one test reaches the next. The last test
 * runs the live world's collision pass and checks that drops stand in a space of their own and
 * land only on the ground.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/blood.h"
#include "core/collide.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/world.h"

namespace {

// Counts calls to on_hit; any test that installs on_hit as core_outward.on_blood_hit sets it to 0
// first.
int hits_seen;
void on_hit(int, double) { hits_seen++; }
// A player_blood_colour hook that fills pure red and returns 0 for player 1 only; every other
// player gets 1, and the spawn test shows such a player then takes default_blood_colour.
int red_blood(int player, float *rgb)
{
    if (player != 1)
        return 1;
    rgb[0] = 1.0f;
    rgb[1] = rgb[2] = 0.0f;
    return 0;
}

class BloodTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptied before game_init so the new game starts without hooks left from an earlier test.
        core_outward = CoreOutward();
        game_init();
        // After game_init, so every slot is parked and blood_ring_index is 0 when the test body
        // begins.
        reset_blood_drops();
    }
    void TearDown() override
    {
        game_shutdown();
        // Emptied again so no hook that points at this file's functions outlives the test.
        core_outward = CoreOutward();
    }
};

const double zero3[3] = {0, 0, 0};

TEST_F(BloodTest, BothSpawnsUseAll256SlotsAndWrapToSlotZero)
{
    // Both spawn calls advance the same blood_ring_index, so the ring is reset before each pass.
    for (int sized = 0; sized < 2; sized++) {
        reset_blood_drops();
        const double pos[3] = {1, 2, 3};
        const double up[3] = {0, 0, 1};
        // 257 spawns: the first 256 fill slots 0 to 255, and the 257th wraps to slot 0, overwrites
        // its kind with 256 and leaves the index at 1.
        for (int i = 0; i < 257; i++) {
            int slot = sized ? spawn_blood_drop_sized(0, i, pos, up, 1.0, 4.0)
                             : spawn_blood_drop(0, i, 1, 2, 3, zero3);
            EXPECT_EQ(slot, i % NUM_BLOOD_DROPS) << "sized " << sized << " spawn " << i;
        }
        EXPECT_EQ(blood_drops[0].kind, 256);
        EXPECT_EQ(blood_drops[255].kind, 255);
        EXPECT_EQ(blood_ring_index, 1);
    }
}

TEST_F(BloodTest, PlainSpawnStartsAtRestWithFullLife)
{
    core_outward.player_blood_colour = red_blood;
    // A velocity put on the slot beforehand shows that the plain spawn zeroes it; the v argument
    // does not become the drop's velocity.
    dBodySetLinearVel(blood_drops[0].body, 5, 5, 5);
    const double v[3] = {9, 9, 9};
    ASSERT_EQ(spawn_blood_drop(1, 33, 0.5, 1.5, 2.5, v), 0);
    const BloodDrop &d = blood_drops[0];
    EXPECT_EQ(d.life, BLOOD_DROP_LIFE);
    EXPECT_EQ(d.owner, 1);
    EXPECT_EQ(d.kind, 33);
    // colour_source points at the owner's own PlayerState.
    EXPECT_EQ(d.colour_source, &players[1]);
    EXPECT_FLOAT_EQ(d.colour[0], 1.0f);
    EXPECT_TRUE(dBodyIsEnabled(d.body));
    EXPECT_TRUE(dGeomIsEnabled(d.geom));
    EXPECT_DOUBLE_EQ(dBodyGetPosition(d.body)[1], 1.5);
    EXPECT_DOUBLE_EQ(dBodyGetLinearVel(d.body)[0], 0.0);
    // A fighter without a blood colour of its own gets the default.
    spawn_blood_drop(0, 1, 0, 0, 0, v);
    EXPECT_FLOAT_EQ(blood_drops[1].colour[0], default_blood_colour[0]);
}

TEST_F(BloodTest, SizedSpawnClampsSizeAndSkipsPlacingTinyDrops)
{
    const double pos[3] = {1, 2, 3};
    const double dir[3] = {0, 1, 0};
    // Tiny: the slot is taken, sized 0.01, but not placed and not live.
    const dReal *before = dBodyGetPosition(blood_drops[0].body);
    // Copied because the returned pointer points into the body's own position, which the spawn
    // could change.
    double b[3] = {before[0], before[1], before[2]};
    // A requested size of 0.001 is clamped up to 0.01. The slot and ring index are still used, but
    // life stays 0, the body stays off and the position does not move.
    ASSERT_EQ(spawn_blood_drop_sized(0, 5, pos, dir, 2.0, 0.001), 0);
    EXPECT_FLOAT_EQ(blood_drops[0].size, 0.01f);
    EXPECT_EQ(blood_drops[0].life, 0);
    EXPECT_FALSE(dBodyIsEnabled(blood_drops[0].body));
    EXPECT_DOUBLE_EQ(dBodyGetPosition(blood_drops[0].body)[2], b[2]);
    EXPECT_EQ(blood_ring_index, 1);

    // Huge: clamped to 0.05, placed off the position by the size, thrown.
    ASSERT_EQ(spawn_blood_drop_sized(0, 5, pos, dir, 2.0, 1000.0), 1);
    const BloodDrop &d = blood_drops[1];
    EXPECT_FLOAT_EQ(d.size, 0.05f);
    EXPECT_EQ(d.life, BLOOD_DROP_LIFE);
    EXPECT_TRUE(dBodyIsEnabled(d.body));
    EXPECT_NEAR(dBodyGetPosition(d.body)[0], 1.05, 1e-6);
    EXPECT_NEAR(dBodyGetPosition(d.body)[2], 3.05, 1e-6);
    EXPECT_DOUBLE_EQ(dBodyGetLinearVel(d.body)[1], 2.0);

    // In range: size times the slot's own factor.
    float factor = blood_drops[2].size_factor;
    spawn_blood_drop_sized(0, 5, pos, dir, 2.0, 0.02 / factor);
    EXPECT_NEAR(blood_drops[2].size, 0.02f, 1e-6);
}

TEST_F(BloodTest, DropLivesFiftyFramesAndIsOffOnTheFiftyFirst)
{
    spawn_blood_drop(0, 0, 0, 0, 5, zero3);
    // The body is still on after frames 1 to 50 and goes off on the 51st, when life reaches 0 and
    // the geom is disabled too.
    for (int f = 1; f <= 51; f++) {
        age_blood_drops();
        EXPECT_EQ(dBodyIsEnabled(blood_drops[0].body) != 0, f < 51) << f;
    }
    EXPECT_EQ(blood_drops[0].life, 0);
    EXPECT_FALSE(dGeomIsEnabled(blood_drops[0].geom));
    // Parked drops are left alone.
    EXPECT_EQ(blood_drops[1].life, 0);
}

TEST_F(BloodTest, DampingAddsForceAndCubedTorqueToLiveDropsOnly)
{
    spawn_blood_drop(0, 0, 0, 0, 5, zero3);
    dBodyID body = blood_drops[0].body;
    // With velocity (10, -20, 0) and spin (2, 0, -3), the force is -mass·0.001·v and the torque is
    // -mass·0.00001·w³: 2³ = 8 gives -8, and (-3)³ = -27 gives +27.
    dBodySetLinearVel(body, 10, -20, 0);
    dBodySetAngularVel(body, 2, 0, -3);
    // Slot 1 was never spawned, so it gets a velocity but damping must add no force to it.
    dBodySetLinearVel(blood_drops[1].body, 10, 0, 0);   // dead drop
    damp_blood_drops();
    dMass m;
    dBodyGetMass(body, &m);
    const dReal *f = dBodyGetForce(body);
    const dReal *t = dBodyGetTorque(body);
    EXPECT_NEAR(f[0], -m.mass * 0.001 * 10, 1e-12);
    EXPECT_NEAR(f[1], m.mass * 0.001 * 20, 1e-12);
    EXPECT_NEAR(t[0], -m.mass * 0.00001 * 8, 1e-12);
    EXPECT_NEAR(t[2], m.mass * 0.00001 * 27, 1e-12);
    EXPECT_EQ(dBodyGetForce(blood_drops[1].body)[0], 0.0);
}

TEST_F(BloodTest, ResetParksEveryDropAndClearsTheAmount)
{
    spawn_blood_drop(0, 3, 1, 1, 1, zero3);
    blood_hit(0, 2.0);
    EXPECT_GT(get_blood_amount(), 0.0);
    reset_blood_drops();
    EXPECT_EQ(get_blood_amount(), 0.0);
    EXPECT_EQ(blood_hit_count, 0);
    EXPECT_EQ(blood_ring_index, 0);
    // Each parked slot sits at its own place, y = i + 20 and z = i + 2, so slot 7 rests at y 27
    // and z 9.
    for (int i : {0, 7, 255}) {
        const BloodDrop &d = blood_drops[i];
        EXPECT_EQ(d.life, 0);
        EXPECT_EQ(d.kind, 0);
        EXPECT_EQ(d.colour_source, nullptr);
        EXPECT_FALSE(dBodyIsEnabled(d.body));
        const dReal *p = dBodyGetPosition(d.body);
        EXPECT_EQ(p[1], i + 20.0);
        EXPECT_EQ(p[2], i + 2.0);
    }
}

TEST_F(BloodTest, HitCountsAndAddsSizeTimesSpeed)
{
    core_outward.on_blood_hit = on_hit;
    hits_seen = 0;
    // The amount grows by size × speed × 100, here 0.02 × 3 × 100 = 6.
    blood_drops[4].size = 0.02f;
    blood_hit(4, 3.0);
    EXPECT_NEAR(get_blood_amount(), 0.02 * 3.0 * 100.0, 1e-6);
    EXPECT_EQ(blood_hit_count, 1);
    EXPECT_EQ(hits_seen, 1);
    // Indices -1 and NUM_BLOOD_DROPS are out of range and add no hit.
    blood_hit(-1, 3.0);
    blood_hit(NUM_BLOOD_DROPS, 3.0);
    EXPECT_EQ(blood_hit_count, 1);
    // Sets the amount to the given value and clears the hit count.
    reset_blood_amount(7.5);
    EXPECT_EQ(get_blood_amount(), 7.5);
    EXPECT_EQ(blood_hit_count, 0);
}

TEST_F(BloodTest, GhostSwitchesBringBackOnlyLiveDrops)
{
    spawn_blood_drop(0, 0, 0, 0, 5, zero3);
    // disable_blood_drops turns every body off, while enable_live_blood_drops brings back only the
    // drops with life left, so slot 1 stays off.
    disable_blood_drops();
    EXPECT_FALSE(dBodyIsEnabled(blood_drops[0].body));
    enable_live_blood_drops();
    EXPECT_TRUE(dBodyIsEnabled(blood_drops[0].body));
    EXPECT_FALSE(dBodyIsEnabled(blood_drops[1].body));
    EXPECT_EQ(get_blood_drop(-1), nullptr);
    EXPECT_EQ(get_blood_drop(256), nullptr);
    EXPECT_EQ(get_blood_drop(3), &blood_drops[3]);
}

TEST(BloodVectors, LengthsDifferencesAndNormalising)
{
    const double a[3] = {3, 4, 12};
    const double b[3] = {1, 1, 1};
    // (3, 4, 12) has squared length 169 and length 13.
    EXPECT_EQ(vec3_length_sq(a), 169.0);
    EXPECT_EQ(vec3_length(a), 13.0);
    EXPECT_EQ(vec3_length3(3, 4, 0), 5.0);
    const double *d = vec3_sub(a, b);
    EXPECT_EQ(d[0], 2.0);
    EXPECT_EQ(d[2], 11.0);
    EXPECT_EQ(vec3_distance_min5(a, a), 0.0);
    const double near4[3] = {4, 1, 1};
    // Distances under 5 come back as 0: (4,1,1) to (1,1,1) is 3.
    EXPECT_EQ(vec3_distance_min5(near4, b), 0.0);   // 3 is below 5
    EXPECT_EQ(vec3_distance_min5(a, zero3), 13.0);
    const double *n = vec3_normalised(a);
    EXPECT_NEAR(n[1], 4.0 / 13.0, 1e-15);
    // A zero vector normalises to zeros rather than dividing by zero.
    n = vec3_normalised(zero3);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(n[k], 0.0);
}

TEST(BloodVectors, RotationsAndTransforms)
{
    const double centre[3] = {1, 1, 0};
    const double east[3] = {2, 1, 7};
    double out[3];
    // A quarter turn about (1,1) takes (2,1) to (1,2), and z passes through unchanged.
    rotate_point_z(centre, east, out, M_PI / 2);
    EXPECT_NEAR(out[0], 1.0, 1e-12);
    EXPECT_NEAR(out[1], 2.0, 1e-12);
    EXPECT_EQ(out[2], 7.0);
    const double on_axis[3] = {1, 1, 3};
    rotate_point_z(centre, on_axis, out, 1.0);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 1.0);

    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, M_PI / 2);
    const double t[3] = {10, 0, 0};
    const double p[3] = {1, 0, 0};
    // The result is r·p + t: the quarter turn takes (1,0,0) to (0,1,0), and adding (10,0,0) gives
    // (10,1,0).
    transform_point(r, t, p, out);
    EXPECT_NEAR(out[0], 10.0, 1e-12);
    EXPECT_NEAR(out[1], 1.0, 1e-12);
}

TEST_F(BloodTest, GeomPosesBodyTurnsAndContactDistances)
{
    // A sphere that a turned body carries at an offset: the pose is the
    // sphere's own place in the world.
    dBodyID carrier = dBodyCreate(dBodyGetWorld(blood_drops[9].body));
    dGeomID tr = dCreateSphere(nullptr, 0.5);
    dGeomSetBody(tr, carrier);
    // The offset (1,0,0) turned a quarter about z becomes (0,1,0); with the carrier at (0,0,2),
    // the sphere's world position is (0,1,2).
    dGeomSetOffsetPosition(tr, 1, 0, 0);
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, M_PI / 2);
    dBodySetRotation(carrier, r);
    dBodySetPosition(carrier, 0, 0, 2);
    double pos[3], rot[12];
    ASSERT_EQ(geom_world_pose(tr, pos, rot), 0);
    EXPECT_NEAR(pos[0], 0.0, 1e-12);
    EXPECT_NEAR(pos[1], 1.0, 1e-12);
    EXPECT_NEAR(pos[2], 2.0, 1e-12);
    // A null geom gives 1 and no pose.
    EXPECT_EQ(geom_world_pose(nullptr, pos, rot), 1);

    dGeomID s1 = dCreateSphere(nullptr, 1.0);
    dGeomID s2 = dCreateSphere(nullptr, 1.0);
    dGeomSetPosition(s2, 1.5, 0, 0);
    // Unit spheres 1.5 apart overlap, so the squared distance lies between 0 and 4; at 5 apart
    // there is no contact, and the result is -1.
    double dsq = contact_distance_sq(s1, s2, 0, 0, 0);
    EXPECT_GT(dsq, 0.0);
    EXPECT_LT(dsq, 4.0);
    dGeomSetPosition(s2, 5, 0, 0);
    EXPECT_EQ(contact_distance_sq(s1, s2, 0, 0, 0), -1.0);
    dGeomDestroy(s1);
    dGeomDestroy(s2);
    dGeomDestroy(tr);
    dBodyDestroy(carrier);

    // Turning a body a quarter about a centre moves and turns it.
    dBodyID body = blood_drops[9].body;
    // The body at (2,0,4) is already turned a quarter. A further quarter about (1,0,0) takes its
    // offset (1,0) to (0,1), giving (1,1,4), and the two turns reverse the x axis.
    dBodySetPosition(body, 2, 0, 4);
    dBodySetRotation(body, r);
    const double c[3] = {1, 0, 0};
    set_geom_pose_rotated(body, c, M_PI / 2);
    const dReal *bp = dBodyGetPosition(body);
    EXPECT_NEAR(bp[0], 1.0, 1e-12);
    EXPECT_NEAR(bp[1], 1.0, 1e-12);
    EXPECT_EQ(bp[2], 4.0);
    const dReal *br = dBodyGetRotation(body);
    EXPECT_NEAR(br[0], -1.0, 1e-12);   // two quarter turns: x axis reversed
}

// The drops only ever meet the ground: they stand in no space the fighters
// and objects are collided in (a crowd of drops would be tested against each
// other and every fighter each frame), and the collision pass of the live
// world still lands them on the ground, and only there.
TEST_F(BloodTest, DropsHaveASpaceOfTheirOwnAndMeetOnlyTheGround)
{
    // Every drop's geom must be outside both the live and the ghost space, and a query of the live
    // space must not find it.
    for (int i = 0; i < NUM_BLOOD_DROPS; i++) {
        ASSERT_NE(dGeomGetSpace(blood_drops[i].geom), live_space) << i;
        ASSERT_NE(dGeomGetSpace(blood_drops[i].geom), ghost_space) << i;
        ASSERT_EQ(dSpaceQuery(live_space, blood_drops[i].geom), 0) << i;
    }
    core_outward.on_blood_hit = on_hit;
    hits_seen = 0;
    // 200 drops in a heap over the ground well clear of the fighters, and
    // one dropped through the head of fighter 0.
    const double down[3] = {0, 0, -1};
    for (int i = 0; i < 200; i++) {
        // Two layers of a 10 × 10 grid spaced 0.01 apart, the second layer 0.005 above the first,
        // which starts at height 0.2.
        double pos[3] = {5 + 0.01 * (i % 10), 5 + 0.01 * (i / 10 % 10), 0.2 + 0.005 * (i / 100)};
        ASSERT_GE(spawn_blood_drop_sized(0, 1, pos, down, 0.5, 1.0), 0);
    }
    const dReal *head = dBodyGetPosition(players[0].body[BODY_HEAD]);
    // Started 0.15 above the head so that its fall passes through the head.
    double through[3] = {head[0], head[1], head[2] + 0.15};
    int slot = spawn_blood_drop_sized(0, 1, through, down, 0.5, 1.0);
    ASSERT_GE(slot, 0);
    dBodyID head_body = players[0].body[BODY_HEAD];
    // Disabling every body keeps the fighter from falling or moving while the drops settle.
    for (int b = 0; b < NUM_BODIES; b++)
        dBodyDisable(players[0].body[b]);   // the fighter stands still
    double head_z = dBodyGetPosition(head_body)[2];
    // Each of the 80 frames collides the live space, steps the world and empties the contact
    // joints.
    for (int f = 0; f < 80; f++) {
        collide_space(live_space);
        dWorldStep(physics_world, 0.006);
        dJointGroupEmpty(contact_group);
    }
    EXPECT_GT(hits_seen, 200);
    for (int i = 0; i < 200; i++)
        EXPECT_GT(dBodyGetPosition(blood_drops[i].body)[2], 0.0) << "drop " << i << " fell through";
    // The drop met no part of the fighter: it fell past the head.
    EXPECT_LT(dBodyGetPosition(blood_drops[slot].body)[2], head_z - 0.3);
}

}  // namespace
