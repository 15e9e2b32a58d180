// Blood drops that land on the floor leave stains through the renderer.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/blood.h"
#include "core/collide.h"
#include "core/newgame.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/world.h"
#include "render/floor_stains.h"
#include "render/scene.h"
#include "shell/app.h"
#include "support/quiet_records.h"

namespace {

// The stains are read from what the renderer's floor stain code queued:
// the blots for the stain map and the stained patches.
int stains;
int first_stain_blot = -1;          // the first stain's main blot
float first_hit_velocity[3];        // the drop's velocity when it stained

// As the program's start-up binds it, with what each hit left counted:
// every blood hit of the collisions reaches the stain code.
void hit_and_count(int drop, double speed)
{
    const BloodDrop *d = get_blood_drop(drop);
    float v[3] = {0, 0, 0};
    if (d && d->body) {
        const dReal *lv = dBodyGetLinearVel(d->body);
        for (int k = 0; k < 3; k++)
            v[k] = (float)lv[k];
    }
    int before = stain_blot_vertex_count;
    stain_where_blood_landed(drop, speed);
    if (stain_blot_vertex_count == before)
        return;
    if (stains++ == 0) {
        first_stain_blot = before;
        memcpy(first_hit_velocity, v, sizeof v);
    }
}

// A blot's centre on the floor and its radius, from its first cell's quad:
// that cell holds the blot's lowest corner (offsets -1, -1), and the quad's
// width in the map over its width in offsets is the radius.
struct Blot {
    float x, y, radius;
    bool found;
};
Blot blot_at(int first_vertex)
{
    const StainBlotVertex &a = stain_blot_vertices[first_vertex];
    const StainBlotVertex &b = stain_blot_vertices[first_vertex + 1];   // (u1, v0)
    const StainBlotVertex &c = stain_blot_vertices[first_vertex + 2];   // (u1, v1)
    const float map_per_floor = 1.0f / FLOOR_CELL_STEP / STAIN_MAP_SIZE;
    const float slot = 1.0f / FLOOR_PATCH_GRID;
    float u0 = (a.position[0] + 1) / 2, u1 = (b.position[0] + 1) / 2;
    float v0 = (a.position[1] + 1) / 2, v1 = (c.position[1] + 1) / 2;
    Blot blot = {0, 0, 0, false};
    blot.radius = (u1 - u0) / map_per_floor / (b.offset[0] - a.offset[0]);
    float radius_y = (v1 - v0) / map_per_floor / (c.offset[1] - a.offset[1]);
    if (fabsf(radius_y - blot.radius) > 1e-3f)
        return blot;
    for (int i = 0; i < stain_map.count; i++) {
        const StainPatch &e = stain_map.entries[i];
        float su = floor_patch_uv[e.patch][0], sv = floor_patch_uv[e.patch][1];
        if (u0 < su - 1e-6f || u0 >= su + slot || v0 < sv - 1e-6f || v0 >= sv + slot)
            continue;
        blot.x = e.cell_x * FLOOR_CELL_SIZE + (u0 - su) / map_per_floor - a.offset[0] * blot.radius;
        blot.y = e.cell_y * FLOOR_CELL_SIZE + (v0 - sv) / map_per_floor - a.offset[1] * blot.radius;
        blot.found = true;
    }
    return blot;
}

int stains_on(const char *name) { return std::string(name) == "bloodstains" ? 1 : 0; }

class BloodStains : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_outward = quiet_core_outward();
        core_outward.get_option = stains_on;
        core_outward.on_blood_hit = hit_and_count;
        game_init();
        render_outward = quiet_render_outward();
        saved_active = shaders_active;
        shaders_active = 0;
        clear_blood_stains();
        ASSERT_EQ(init_floor_patches(), 0);
        stain_blot_vertex_count = 0;
        stains = 0;
        first_stain_blot = -1;
        shaders_active = 1;
    }
    void TearDown() override
    {
        shaders_active = 0;
        clear_blood_stains();
        stain_blot_vertex_count = 0;
        shaders_active = saved_active;
        render_outward = quiet_render_outward();
        game_shutdown();
        core_outward = quiet_core_outward();
    }
    int saved_active = 0;
};

// One frame of the live world as the match step runs it: the collisions
// (whose blood hits reach the stain code) and the world step.
void step_world()
{
    collide_space(live_space);
    dWorldStep(physics_world, world_step_size);
    dJointGroupEmpty(contact_group);
}

// A drop thrown as a cut joint bleeds one (size 4, sideways), away from
// the fighters, falls through the real collisions until it meets the
// floor: it stains there, at its place on the floor, once it lands.
TEST_F(BloodStains, AFallingDropStainsWhereItMeetsTheFloor)
{
    const double at[3] = {3.0, -2.0, 1.2};
    const double out[3] = {1.0, 0.0, 0.0};
    int drop = spawn_blood_drop_sized(0, 21 + 10, at, out, 1.0, 4.0);
    ASSERT_GE(drop, 0);
    BloodDrop *d = get_blood_drop(drop);
    double last_z = 10;
    for (int frame = 0; frame < 400 && stains == 0; frame++) {
        last_z = dBodyGetPosition(d->body)[2];
        step_world();
    }
    ASSERT_GE(stains, 1) << "the drop stopped at z " << last_z;
    ASSERT_GE(first_stain_blot, 0);
    Blot blot = blot_at(first_stain_blot);
    ASSERT_TRUE(blot.found);
    const dReal *p = dBodyGetPosition(d->body);
    EXPECT_NEAR(blot.x, p[0], 0.05);
    EXPECT_NEAR(blot.y, p[1], 0.05);
    EXPECT_GT(blot.x, 3.0f);   // it flew outwards before it fell
    // The main blot of a stain the drop's size: 1.3 x 1.2 x size, grown
    // with the speed (a fifth of it, up to 2) by half of it.
    float l = 0.2f * sqrtf(first_hit_velocity[0] * first_hit_velocity[0] +
                           first_hit_velocity[1] * first_hit_velocity[1] +
                           first_hit_velocity[2] * first_hit_velocity[2]);
    if (l > 2.0f)
        l = 2.0f;
    EXPECT_NEAR(blot.radius, 1.3f * 1.2f * (0.5f * l + 1.0f) * (float)d->size, 1e-3)
        << "size " << d->size << " speed " << l;
}

TEST_F(BloodStains, DropsAboveTheFloorOrAtRestLeaveNone)
{
    const double at[3] = {0.5, -0.25, 1.0};
    const double still[3] = {0, 0, 0};
    int drop = spawn_blood_drop_sized(0, 21 + 10, at, still, 0.0, 5.0);
    ASSERT_GE(drop, 0);
    // In the air (a hit on a fighter or an object above the floor), out of
    // range, or at no speed: nothing.
    hit_and_count(drop, 1.5);
    hit_and_count(-1, 1.5);
    hit_and_count(100000, 1.5);
    EXPECT_EQ(stains, 0);
    EXPECT_EQ(stain_map.count, 0);
    for (int frame = 0; frame < 400 && stains == 0; frame++)
        step_world();
    ASSERT_EQ(stains, 1);
    hit_and_count(drop, 0.0);
    EXPECT_EQ(stains, 1);
    const int blots = stain_blot_vertex_count, patches = stain_map.count;

    // Without the shader renderer there is no floor to stain.
    shaders_active = 0;
    hit_and_count(drop, 1.5);
    EXPECT_EQ(stains, 1);
    EXPECT_EQ(stain_blot_vertex_count, blots);
    EXPECT_EQ(stain_map.count, patches);
}

} // namespace
