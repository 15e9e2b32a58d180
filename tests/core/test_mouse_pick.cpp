// Picking with the mouse ray: aiming, joint spheres, bodies and resting hands.
#include "core/mouse_pick.h"

#include <gtest/gtest.h>

#include "core/motors.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/world.h"
#include "support/quiet_records.h"

namespace {

class MousePickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Output is routed to quiet hooks before game_init, so building the world prints nothing.
        core_outward = quiet_core_outward();
        game_init();
    }
    void TearDown() override
    {
        // The ray is switched off before shutdown, so every test starts with it disabled.
        switch_off_mouse_ray();
        game_shutdown();
        core_outward = quiet_core_outward();
    }
    // Aims the ray down at a point from 5 m above it.
    static int aim_down_at(const dReal *at)
    {
        // The two ends lie 10 m apart on either side of the point, so a hit at the point is about
        // 5 m from the start, which the neck test checks as between 4 and 6.
        const double from[3] = {at[0], at[1], at[2] + 5};
        const double to[3] = {at[0], at[1], at[2] - 5};
        return aim_mouse_ray(from, to);
    }
};

TEST_F(MousePickTest, AimingNeedsARayAndTwoPoints)
{
    switch_off_mouse_ray();
    const double a[3] = {1, 2, 3};
    // Two identical points give no direction: aiming returns 1 and the ray stays off. A null end
    // point is refused with 1 in the same way.
    EXPECT_EQ(aim_mouse_ray(a, a), 1);
    EXPECT_FALSE(dGeomIsEnabled(mouse_ray));
    EXPECT_EQ(aim_mouse_ray(a, nullptr), 1);
    const double b[3] = {1, 2, -3};
    EXPECT_EQ(aim_mouse_ray(a, b), 0);
    EXPECT_TRUE(dGeomIsEnabled(mouse_ray));
    // The ray is 100 long even though its two points are only 6 apart.
    EXPECT_EQ(dGeomRayGetLength(mouse_ray), 100.0);
    switch_off_mouse_ray();
    EXPECT_FALSE(dGeomIsEnabled(mouse_ray));
}

TEST_F(MousePickTest, HoverFindsTheTopJointUnderARayFromAbove)
{
    // The neck is the highest joint: a ray straight down meets it first.
    ASSERT_EQ(aim_down_at(dGeomGetPosition(players[0].joint_geom[JOINT_NECK])), 0);
    RayHit hit = ray_hover_on_fighter(0);
    EXPECT_EQ(hit.player, 0);
    EXPECT_EQ(hit.joint, JOINT_NECK);
    EXPECT_EQ(hit.body, -1);
    EXPECT_GT(hit.distance, 4.0);
    EXPECT_LT(hit.distance, 6.0);
    // Fighter 1 stands elsewhere, so the same downward ray over fighter 0's neck meets none of its
    // joints.
    RayHit other = ray_hover_on_fighter(1);
    EXPECT_EQ(other.joint, -1);
}

TEST_F(MousePickTest, ARestingHandIsMetAsItsShownBox)
{
    double sides[3];
    ASSERT_EQ(hand_shown_sides(&players[0], LEFT_HAND, sides), 1);
    // Only hands have a shown box: the head gives 0.
    EXPECT_EQ(hand_shown_sides(&players[0], BODY_HEAD, sides), 0);
    ASSERT_EQ(aim_down_at(dGeomGetPosition(players[0].geom[LEFT_HAND])), 0);
    EXPECT_GE(mouse_ray_body_distance(0, LEFT_HAND), 0);
    // The hit starts empty, with player, joint and body at -1 and a far distance; the test then
    // accepts either the hand's box or a joint sphere near it.
    RayHit hit = {-1, -1, -1, 100000.0};
    ray_hit_on_fighter(0, &hit);
    EXPECT_EQ(hit.player, 0);
    EXPECT_TRUE(hit.body == LEFT_HAND || hit.joint >= 0);
}

TEST_F(MousePickTest, ARayBesideTheFighterMeetsNothing)
{
    // The ray runs 50 m off in both x and y, clear of every fighter.
    const double from[3] = {50, 50, 5};
    const double to[3] = {50, 50, -5};
    ASSERT_EQ(aim_mouse_ray(from, to), 0);
    RayHit hit = {-1, -1, -1, 100000.0};
    ray_hit_on_fighter(0, &hit);
    EXPECT_EQ(hit.player, -1);
    RayHit hover = ray_hover_on_fighter(0);
    EXPECT_EQ(hover.joint, -1);
    EXPECT_EQ(hover.body, -1);
}

}  // namespace
