/*
 * Checks the physics world the game builds. game_init builds two fighters and a ghost record for
 * each, with bodies, hinges, masses and collision bits taken from the built-in tables, and puts
 * live and ghost parts in separate spaces. Further cases check that destroy and rebuild cycles
 * keep counts stable, that environment objects appear in both spaces and serialise within their
 * buffers, and that joint presets and severing change motors and masks. Worlds outside the
 * built-in envelope take the iterative step and stay finite, and engine messages print once per
 * kind per match. The WorldTest fixture brackets every case with game_init and game_shutdown, so
 * each case starts from a freshly built default world.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/collide.h"
#include "core/mod.h"
#include "core/newgame.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/rules.h"
#include "core/step.h"
#include "core/world.h"
#include "support/test_support.h"
#include "support/core_match.h"

namespace {

// Every case in this file shares this fixture, so the globals it resets are the only state carried
// between cases.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The outward state is reset before game_init, so initialisation never sees values left by
        // an earlier case.
        core_outward = CoreOutward();
        game_init();
    }
    void TearDown() override
    {
        game_shutdown();
        // One case raises num_players to 3. Without this reset, every later game_init would build
        // six records instead of four.
        match_state.num_players = 2;
        core_outward = CoreOutward();
    }
};

// Applies the engine's pair filter: two geoms are considered when either one's category bits
// overlap the other's collide bits. For example, category 1 against collide 62 gives 1 & 62 = 0,
// while category 2 gives 2 & 62 = 2. The || yields 0 or 1, which lets cases compare it with a
// plain expected value.
int touches(dGeomID a, dGeomID b)
{
    return (dGeomGetCategoryBits(a) & dGeomGetCollideBits(b)) ||
           (dGeomGetCategoryBits(b) & dGeomGetCollideBits(a));
}

TEST_F(WorldTest, BuildsFightersGhostsAndTheirRecords)
{
    // Four records are built: the two fighters plus a ghost for each, named GHOST1 and GHOST2
    // below.
    EXPECT_EQ(fighters_built, 4);
    ASSERT_NE(physics_world, nullptr);
    // The compare is exact against 0.2f widened to double. It therefore passes only when the
    // world's CFM was set from the float constant; the double 0.2 would fail.
    EXPECT_EQ(dWorldGetCFM(physics_world), (double)0.2f);
    dVector3 g;
    dWorldGetGravity(physics_world, g);
    EXPECT_FLOAT_EQ(g[2], -9.82f);
    // Bodies exist exactly for the records below fighters_built.
    for (int r = 0; r < MAX_PLAYERS; r++) {
        // Records at fighters_built and above, up to MAX_PLAYERS, must have no bodies and no
        // hinges at all.
        for (int b = 0; b < NUM_BODIES; b++)
            EXPECT_EQ(players[r].body[b] != nullptr, r < fighters_built) << r << " " << b;
        for (int j = 0; j < NUM_JOINTS; j++)
            EXPECT_EQ(players[r].hinge[j] != nullptr, r < fighters_built);
    }
    EXPECT_STREQ(players[0].name, "kasu");
    EXPECT_STREQ(players[1].name, "uke");
    EXPECT_STREQ(players[2].name, "GHOST1");
    EXPECT_STREQ(players[3].name, "GHOST2");
    EXPECT_STREQ(players[3].name_lower, "ghost2");
    for (int r = 0; r < 4; r++) {
        // Records 2 and 3 are ghosts. They take no input, their bodies and geoms start disabled,
        // and their geoms live in ghost_space, not live_space.
        int ghost = r >= 2;
        EXPECT_EQ(players[r].is_ghost, ghost);
        EXPECT_EQ(players[r].no_input, ghost);
        EXPECT_EQ(players[r].own_index, r);
        EXPECT_EQ(dBodyIsEnabled(players[r].body[BODY_R_PECS]) != 0, !ghost);
        EXPECT_EQ(dGeomIsEnabled(players[r].geom[BODY_R_PECS]) != 0, !ghost);
        EXPECT_EQ(dGeomIsEnabled(players[r].joint_geom[JOINT_L_AXILLA]) != 0, !ghost);
        EXPECT_EQ(dGeomGetSpace(players[r].geom[BODY_HEAD]), ghost ? ghost_space : live_space);
    }
    // One shared table set: only "INIT".
    EXPECT_EQ(stance_count, 1);
    EXPECT_STREQ(stance_slots[0].name, "INIT");
    // Slot 7 of the default world points at the built-in body table itself, not at a copy.
    EXPECT_EQ(default_world.body_tables[7], default_body_templates);
    EXPECT_EQ(match_state.num_players, 2);
    // A fresh init leaves the match paused, cycling replays, with no own player (-1) and losers[0]
    // at -1.
    EXPECT_EQ(match_state.game_paused, 1);
    EXPECT_EQ(replay_mode, REPLAY_CYCLE);
    EXPECT_EQ(own_player_index, -1);
    EXPECT_EQ(match_state.ghost_length, 100);
    EXPECT_EQ(match_state.losers[0], -1);
}

TEST_F(WorldTest, PlacesBodiesAndHingesFromTheTables)
{
    // Fighter 1 stands at offset (0, -1, 0).
    const dReal *head = dBodyGetPosition(players[1].body[BODY_HEAD]);
    // The head's y of -0.15 is the table height shifted by fighter 1's -1 offset. The neck anchor
    // below shows the same shift: 0.9 - 1.0.
    EXPECT_NEAR(head[0], 1.0, 1e-6);
    EXPECT_NEAR(head[1], -0.15, 1e-6);
    EXPECT_NEAR(head[2], 2.65, 1e-6);
    dVector3 anchor;
    dJointGetHingeAnchor(players[1].hinge[JOINT_NECK], anchor);
    EXPECT_NEAR(anchor[1], 0.9 - 1.0, 1e-6);
    EXPECT_NEAR(anchor[2], 2.5, 1e-6);
    dVector3 axis;
    dJointGetHingeAxis(players[0].hinge[JOINT_LUMBAR], axis);   // along y
    EXPECT_NEAR(axis[1], 1.0, 1e-9);
    // Every hinge copies its stops, its first body and its break_hi threshold straight from
    // builtin_joint_table.
    for (int j = 0; j < NUM_JOINTS; j++) {
        EXPECT_FLOAT_EQ(dJointGetHingeParam(players[0].hinge[j], dParamHiStop),
                        builtin_joint_table[j].hi_stop);
        EXPECT_FLOAT_EQ(dJointGetHingeParam(players[0].hinge[j], dParamLoStop),
                        builtin_joint_table[j].lo_stop);
        EXPECT_EQ(dJointGetBody(players[0].hinge[j], 0),
                  players[0].body[builtin_joint_table[j].body_a]);
        EXPECT_FLOAT_EQ(players[0].joints[j].break_hi, builtin_joint_table[j].break_hi);
    }
    // The joint sphere sits at its anchor and is carried by its body.
    dGeomID t = players[0].joint_geom[JOINT_R_KNEE];   // carried by BODY_R_THIGH
    EXPECT_EQ(dGeomGetBody(t), players[0].body[BODY_R_THIGH]);
    const GeomInfo *gi = static_cast<const GeomInfo *>(dGeomGetData(t));
    ASSERT_NE(gi, nullptr);
    EXPECT_EQ(gi->geom_class, GEOM_JOINT);
    // Joint spheres get part numbers past the body numbers: here 21 + 16 = 37.
    EXPECT_EQ(gi->part, 21 + 16);
    ASSERT_TRUE(dGeomIsOffset(t));
    const dReal *offset = dGeomGetOffsetPosition(t);
    // The sphere's offset is local to the thigh: the anchor height less the thigh's centre, 0.8 -
    // 1.1 = -0.3.
    EXPECT_NEAR(offset[2], 0.8 - 1.1, 1e-6);
    const GeomInfo *bi = static_cast<const GeomInfo *>(dGeomGetData(players[0].geom[BODY_L_LEG]));
    // A body geom's info also records the joint it carries and the owning player.
    EXPECT_EQ(bi->joint, 17);   // l_leg carries the left knee's index
    EXPECT_EQ(bi->player, 0);
}

TEST_F(WorldTest, MassesComeFromTheShapes)
{
    // Expected masses are density 0.25 times the shape volume. Body 0 is a sphere of radius 0.2,
    // giving about 0.00838. Body 2 is a 0.5 × 0.15 × 0.2 box, giving 0.00375. Body 15 is a capsule
    // of radius 0.12 and length 0.3.
    struct Case {
        int body;
        double mass;
    } cases[] = {
        {0, 0.25 * 4.0 / 3.0 * M_PI * 0.2 * 0.2 * 0.2},
        {2, 0.25 * 0.5 * 0.15 * 0.2},
        {15, 0.25 * (M_PI * 0.12 * 0.12 * 0.3 + 4.0 / 3.0 * M_PI * 0.12 * 0.12 * 0.12)},
        // the lightest bodies, the two buttocks, keep their own mass too
        {13, 0.25 * 0.1 * 0.1 * 0.1},
        {14, 0.25 * 0.1 * 0.1 * 0.1},
    };
    for (const Case &c : cases) {
        dMass m;
        dBodyGetMass(players[0].body[c.body], &m);
        EXPECT_NEAR(m.mass, c.mass, 1e-9) << "body " << c.body;
    }
    double total = 0;
    for (int b = 0; b < NUM_BODIES; b++) {
        dMass m;
        dBodyGetMass(players[0].body[b], &m);
        // Every body, including the hands, must have a positive, finite mass, because total_mass
        // is summed from all of them.
        EXPECT_TRUE(m.mass > 0 && std::isfinite(m.mass)) << "body " << b;   // hands too
        total += m.mass;
    }
    // total_mass must equal the sum over all NUM_BODIES bodies, within rounding.
    EXPECT_NEAR(players[0].total_mass, total, 1e-12);
}

TEST_F(WorldTest, CollisionTablesAndFilterMatrix)
{
    // Index 0 of the category table is empty and each later index holds one bit, so index k has
    // bit k-1.
    const uint32_t cat[COLLIDE_BITS] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
    const uint32_t col[COLLIDE_BITS] = {0,   62,   61,   59,   55,   8127, 0,
                                        128, 0,    7712, 7456, 6944, 5920, 8096};
    for (int k = 0; k < COLLIDE_BITS; k++) {
        EXPECT_EQ(category_bit[k], cat[k]) << k;
        EXPECT_EQ(collide_mask[k], col[k]) << k;
    }
    EXPECT_EQ(severed_mask, 191u);

    // The cases cover the main rules. Torso parts miss the ground while limbs, extremities and
    // joint spheres touch it. A fighter's own torso parts skip each other, but a hand still meets
    // its own torso. Drops hit only the ground, ghosts miss live fighters, and the mouse ray is
    // filtered out of fighter pairs.
    dGeomID drop = blood_drops[3].geom;
    const PlayerState &a = players[0], &b = players[1], &ghost = players[2];
    struct Case {
        const char *what;
        dGeomID x, y;
        int expected;
    } cases[] = {
        {"torso vs ground", a.geom[BODY_CHEST], live_ground, 0},
        {"stomach vs ground", a.geom[BODY_STOMACH], live_ground, 0},
        {"head vs ground", a.geom[BODY_HEAD], live_ground, 1},
        {"r_hand vs ground", a.geom[BODY_R_HAND], live_ground, 1},
        {"l_hand vs ground", a.geom[BODY_L_HAND], live_ground, 1},
        {"r_foot vs ground", a.geom[BODY_R_FOOT], live_ground, 1},
        {"l_foot vs ground", a.geom[BODY_L_FOOT], live_ground, 1},
        {"joint sphere vs ground", a.joint_geom[JOINT_ABS], live_ground, 1},
        {"fighter vs fighter", a.geom[BODY_CHEST], b.geom[BODY_CHEST], 1},
        {"hand vs fighter", a.geom[BODY_R_HAND], b.geom[BODY_HEAD], 1},
        {"hand vs own torso", a.geom[BODY_R_HAND], a.geom[BODY_CHEST], 1},
        {"own torso vs own torso", a.geom[BODY_BREAST], a.geom[BODY_CHEST], 0},
        {"drop vs fighter", drop, a.geom[BODY_CHEST], 0},
        {"drop vs hand", drop, a.geom[BODY_R_HAND], 0},
        {"drop vs ground", drop, live_ground, 1},
        {"ghost vs live fighter", ghost.geom[BODY_CHEST], b.geom[BODY_CHEST], 0},
        {"ghost head vs ghost ground", ghost.geom[BODY_HEAD], ghost_ground, 1},
        {"mouse ray vs fighter", mouse_ray, a.geom[BODY_HEAD], 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(touches(c.x, c.y), c.expected) << c.what;
}

TEST_F(WorldTest, BloodDropsAndMouseRay)
{
    for (int i = 0; i < NUM_BLOOD_DROPS; i++) {
        const BloodDrop &d = blood_drops[i];
        ASSERT_NE(d.body, nullptr);
        EXPECT_FALSE(dBodyIsEnabled(d.body));
        // Drop i is parked, disabled, at height 10 + i, so no two drops start at the same place.
        EXPECT_NEAR(dBodyGetPosition(d.body)[2], 10.0 + i, 1e-9);
        // Size is |2 sin(tan i)| * 0.01 + 0.005, which always lies between 0.005 and 0.025.
        EXPECT_NEAR(d.size, std::fabs(2 * std::sin(std::tan((double)i))) * 0.01 + 0.005, 1e-6);
        const GeomInfo *gi = static_cast<const GeomInfo *>(dGeomGetData(d.geom));
        EXPECT_EQ(gi->geom_class, GEOM_DROP);
        EXPECT_EQ(gi->drop, i);
    }
    ASSERT_EQ(get_mouse_ray(), mouse_ray);
    // The mouse ray is 100 long and sits in the live space. get_mouse_ray returns that same
    // global.
    EXPECT_EQ(dGeomRayGetLength(mouse_ray), 100.0);
    EXPECT_EQ(dGeomGetSpace(mouse_ray), live_space);
}

TEST_F(WorldTest, DestroyAndRebuildManyTimes)
{
    int geoms = dSpaceGetNumGeoms(live_space);
    int infos = geom_info_count;
    // Fifty cycles would expose any geom or geom_info entry that destroy leaves behind. Each
    // destroy must null the globals and zero the counters before the rebuild restores the original
    // counts.
    for (int cycle = 0; cycle < 50; cycle++) {
        destroy_world();
        ASSERT_EQ(physics_world, nullptr);
        ASSERT_EQ(live_space, nullptr);
        ASSERT_EQ(mouse_ray, nullptr);
        ASSERT_EQ(fighters_built, 0);
        ASSERT_EQ(geom_info_count, 0);
        ASSERT_EQ(collision_count, 0);
        ASSERT_EQ(players[0].body[BODY_HEAD], nullptr);
        ASSERT_EQ(rebuild_world(), 0);
        ASSERT_EQ(fighters_built, 4);
        ASSERT_EQ(geom_info_count, infos);
        ASSERT_EQ(dSpaceGetNumGeoms(live_space), geoms);
    }
    // Building over a live world replaces it instead of stacking a second one.
    ASSERT_EQ(build_world(&default_world), 0);
    EXPECT_EQ(fighters_built, 4);
    EXPECT_EQ(geom_info_count, infos);
}

TEST_F(WorldTest, MissingModFallsBackToTheDefaultWorld)
{
    // A mod file that cannot be read still returns 0, and the built-in tables are in use
    // afterwards.
    EXPECT_EQ(load_mod_world("no_such_mod.zmm"), 0);
    EXPECT_EQ(fighters_built, 4);
    EXPECT_NE(players[1].body[BODY_L_FOOT], nullptr);
    EXPECT_EQ(current_world.body_tables[0], default_body_templates);
}

// A world with one moving and one static environment object.
void build_with_objects()
{
    // Works on a copy so default_world itself stays unchanged. Slot 0 gets a small moving box and
    // slot 2 a static copy of it moved to x = -3. Slot 1 stays unused.
    WorldDescription w = default_world;
    EnvObject &o = w.objects[0];
    make_small_moving_box(&o);
    EnvObject &s = w.objects[2];
    s = o;
    s.flags = ENV_STATIC;
    s.position[0] = -3;
    ASSERT_EQ(build_world(&w), 0);
    // Objects are reset after the build, which places them at their described positions before the
    // cases read them.
    reset_env_objects();
}

TEST_F(WorldTest, EnvironmentObjectsInBothSpaces)
{
    build_with_objects();
    ASSERT_NE(env_bodies[0], nullptr);
    ASSERT_NE(ghost_env_bodies[0], nullptr);
    EXPECT_EQ(env_bodies[1], nullptr);
    EXPECT_NE(env_bodies[0]->body, nullptr);
    // A static object gets a geom but no body.
    EXPECT_EQ(env_bodies[2]->body, nullptr);   // static: geom only
    // The live moving object uses category_bit[5] and collide_mask[5]. Its ghost copy uses index
    // 13 (4096 and 8096), and the static ghost copy gets 32, index 6.
    EXPECT_EQ(dGeomGetCategoryBits(env_bodies[0]->geom), 16u);
    EXPECT_EQ(dGeomGetCollideBits(env_bodies[0]->geom), 8127u);
    EXPECT_EQ(dGeomGetCategoryBits(ghost_env_bodies[0]->geom), 4096u);
    EXPECT_EQ(dGeomGetCollideBits(ghost_env_bodies[0]->geom), 8096u);
    EXPECT_EQ(dGeomGetCategoryBits(ghost_env_bodies[2]->geom), 32u);
    EXPECT_EQ(dGeomGetSpace(ghost_env_bodies[0]->geom), ghost_space);
    EXPECT_NEAR(dGeomGetPosition(env_bodies[0]->geom)[0], 3.0, 1e-12);
    EXPECT_EQ(get_env_body(0), env_bodies[0]);
    // 0x100 resolves to object 0, as if only the low byte counts. Low bytes of 16 and above give
    // null.
    EXPECT_EQ(get_env_body(0x100), env_bodies[0]);
    for (int i : {16, 17, 100, 255})
        EXPECT_EQ(get_env_body(i), nullptr) << i;

    // Rebuilding the objects takes the old geoms out of the space.
    int geoms = dSpaceGetNumGeoms(live_space);
    // Rebuilding twice in a row must replace the geoms in the live space, not add a second set.
    build_env_objects();
    build_env_objects();
    EXPECT_EQ(dSpaceGetNumGeoms(live_space), geoms);

    // However often the objects are rebuilt, each keeps its geom info (which
    // grips and damage read) and the table does not grow.
    int infos = geom_info_count;
    // Two hundred rebuilds must neither grow geom_info_count nor lose the info that links each
    // geom back to its own slot index.
    for (int k = 0; k < 200; k++)
        build_env_objects();
    EXPECT_EQ(geom_info_count, infos);
    for (int i : {0, 2}) {
        const GeomInfo *gi = (const GeomInfo *)dGeomGetData(env_bodies[i]->geom);
        ASSERT_NE(gi, nullptr) << i;
        EXPECT_EQ(gi->geom_class, GEOM_ENV);
        EXPECT_EQ(gi->body, i);
    }
}

TEST_F(WorldTest, EnvStateLineStaysInsideItsBuffer)
{
    build_with_objects();
    char big[4096];
    // With room, the call returns 0 and writes one line. It starts with "ENV 0;", prints values
    // with eight decimals and ends in a newline.
    ASSERT_EQ(format_env_state(big, sizeof big), 0);
    EXPECT_EQ(std::strncmp(big, "ENV 0; 3.00000000 0.00000000 0.25000000 1.00000000", 50), 0)
        << big;
    EXPECT_EQ(big[strlen(big) - 1], '\n');
    int numbers = 0;
    for (const char *c = big; *c; c++)
        numbers += *c == ' ';
    // There are 14 spaces: one after "ENV", one after "0;" and twelve between the 13 numbers.
    EXPECT_EQ(numbers, 1 + 13);

    // A blown-up simulation prints numbers hundreds of digits long.
    dBodySetLinearVel(env_bodies[0]->body, 1e300, -1e300, 1e300);
    // Velocities of ±1e300 print hundreds of digits. Each short size must return 1 and write a
    // terminated string shorter than size. The 'x' fill shows that no byte at or past size was
    // touched.
    for (int size : {1, 6, 7, 40, 300, 700}) {
        char buf[1024];
        memset(buf, 'x', sizeof buf);
        int r = format_env_state(buf, size);
        EXPECT_EQ(r, 1) << size;
        EXPECT_LT((int)strlen(buf), size);
        for (int k = size; k < (int)sizeof buf; k++)
            ASSERT_EQ(buf[k], 'x') << "size " << size << " byte " << k;
    }
    // The failed calls leave nothing behind, and 4096 bytes is still enough to hold the huge
    // numbers.
    EXPECT_EQ(format_env_state(big, sizeof big), 0);

    char packed[256];
    int length = -1;
    ASSERT_EQ(format_env_state_packed(packed, sizeof packed, &length), 0);
    // The length is the 9 bytes of "P_ENV 0;" with its terminator, then 14 four-byte words, then a
    // newline.
    ASSERT_EQ(length, 9 + 4 * 14 + 1);
    EXPECT_STREQ(packed, "P_ENV 0;");
    auto word = [&](int i) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(packed + 9 + 4 * i);
        // Rebuilds a little-endian int32. p[3] is widened to uint32 before the 24-bit shift so the
        // top bit never shifts into the sign of an int.
        return (int32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24);
    };
    // Word 0 is 14 and the values follow scaled by one million: x = 3.0 gives 3000000 and z = 0.25
    // gives 250000.
    EXPECT_EQ(word(0), 14);
    EXPECT_EQ(word(1), 3000000);
    EXPECT_EQ(word(3), 250000);
    // Values beyond the int32 range saturate at INT32_MAX or INT32_MIN.
    EXPECT_EQ(word(11), INT32_MAX);   // clamped, not undefined
    EXPECT_EQ(word(12), INT32_MIN);
    EXPECT_EQ(packed[length - 1], '\n');
    // A buffer of 40 bytes cannot hold the packed form, so the call returns 1 and reports a length
    // of 0.
    EXPECT_EQ(format_env_state_packed(packed, 40, &length), 1);
    EXPECT_EQ(length, 0);
}

TEST_F(WorldTest, BodyForceSignFollowsTheFighter)
{
    // Restarts with three players, so that six records are built.
    game_shutdown();
    match_state.num_players = 3;
    game_init();
    match_state.num_players = 3;
    BodyDef saved = default_body_templates[3];
    // Row 3 of the shared template table gets force (1, 2, 3). Only its y component flips with the
    // fighter.
    default_body_templates[3].force[0] = 1;
    default_body_templates[3].force[1] = 2;
    default_body_templates[3].force[2] = 3;
    ASSERT_EQ(build_world(&default_world), 0);
    ASSERT_EQ(fighters_built, 6);
    apply_body_forces();
    // Records 3, 4, 5 are the ghosts of fighters 0, 1, 2.
    const double expected_y[6] = {-2, 2, -2, -2, 2, -2};
    for (int r = 0; r < 6; r++) {
        const dReal *f = dBodyGetForce(players[r].body[BODY_STOMACH]);
        EXPECT_EQ(f[0], 1.0) << r;
        EXPECT_EQ(f[1], expected_y[r]) << r;
        EXPECT_EQ(f[2], 3.0) << r;
        // A row without a force leaves the thorax with no y force on any record.
        EXPECT_EQ(dBodyGetForce(players[r].body[BODY_THORAX])[1], 0.0);
    }
    // The template table is global, so the row is restored before later cases rebuild from it.
    default_body_templates[3] = saved;
}

TEST_F(WorldTest, HingePresetsAndSevering)
{
    hold_all(0);
    // hold_all sets every motor's FMax to 5. hold_joint uses the joint's strength divided by 3, so
    // strength 4 gives 4/3.
    EXPECT_EQ(dJointGetHingeParam(players[0].hinge[JOINT_R_AXILLA], dParamFMax), 5.0);
    hold_joint(0, JOINT_SPLEX);   // strength 4
    EXPECT_FLOAT_EQ(dJointGetHingeParam(players[0].hinge[JOINT_SPLEX], dParamFMax), 4.0f / 3.0f);
    relax_all(0);
    EXPECT_EQ(dJointGetHingeParam(players[0].hinge[JOINT_SPLEX], dParamFMax), 0.0);
    // relax_joint returns 1 for index 20 and 0 for the neck.
    EXPECT_EQ(relax_joint(0, 20), 1);
    EXPECT_EQ(relax_joint(0, JOINT_NECK), 0);

    // Severing puts severed_mask on both bodies of the elbow and on its sphere, and detaches the
    // hinge's first body.
    sever_joint_geoms(0, JOINT_L_ELBOW);   // between BODY_L_BICEPS and BODY_L_TRICEPS
    EXPECT_EQ(dGeomGetCollideBits(players[0].geom[BODY_L_BICEPS]), severed_mask);
    EXPECT_EQ(dGeomGetCollideBits(players[0].geom[BODY_L_TRICEPS]), severed_mask);
    EXPECT_EQ(dGeomGetCollideBits(players[0].joint_geom[JOINT_L_ELBOW]), severed_mask);
    EXPECT_EQ(dJointGetBody(players[0].hinge[JOINT_L_ELBOW], 0), nullptr);
    restore_body_collide(0, BODY_L_BICEPS);
    restore_sphere_collide(0, JOINT_L_ELBOW);
    // Restoring gives the body its usual 62. Spheres, and a ghost's hand, also get bit 128: the
    // ghost hand ends with collide_mask[9] | 128.
    EXPECT_EQ(dGeomGetCollideBits(players[0].geom[BODY_L_BICEPS]), 62u);
    EXPECT_EQ(dGeomGetCollideBits(players[0].joint_geom[JOINT_L_ELBOW]), 62u | 128u);
    restore_body_collide(2, BODY_L_HAND);   // a ghost's hand
    EXPECT_EQ(dGeomGetCollideBits(players[2].geom[BODY_L_HAND]), 7712u | 128u);

    // Disabling a player turns off its bodies and sets ghost_held; enabling it clears both.
    disable_player(1);
    EXPECT_FALSE(dBodyIsEnabled(players[1].body[BODY_HEAD]));
    EXPECT_EQ(players[1].ghost_held, 1);
    enable_player(1);
    EXPECT_TRUE(dBodyIsEnabled(players[1].body[BODY_HEAD]));
    EXPECT_EQ(players[1].ghost_held, 0);

    const dReal *c = dBodyGetPosition(players[0].body[BODY_HEAD]);
    double cx = c[0], cy = c[1];
    const dReal *h = dBodyGetPosition(players[0].body[BODY_R_HAND]);
    double dx = h[0] - cx, dy = h[1] - cy;
    // A 90-degree turn about the head maps the hand's offset (dx, dy) to (-dy, dx). For example,
    // (0.3, 0) becomes (0, 0.3).
    rotate_player(0, 90);
    h = dBodyGetPosition(players[0].body[BODY_R_HAND]);
    EXPECT_NEAR(h[0] - cx, -dy, 1e-9);
    EXPECT_NEAR(h[1] - cy, dx, 1e-9);
}

}  // namespace

// ---- the world step ---------------------------------------------------------------------

namespace {

// These tables are globals because the case lambdas below convert to plain function pointers and
// cannot capture anything.
BodyDef step_bodies[BODY_TABLE_ROWS];
JointDef step_joints[JOINT_TABLE_ROWS];

// The default world with fighter 0 made from step_bodies and step_joints
// (copies of the built-in tables the case then changes).
WorldDescription world_for_step()
{
    // Each build starts from fresh copies of the built-in tables, so a change from one case never
    // leaks into the next.
    memcpy(step_bodies, default_body_templates, sizeof step_bodies);
    memcpy(step_joints, default_joint_templates, sizeof step_joints);
    WorldDescription w = default_world;
    // Only fighter 0 reads from the copies. The other fighters keep the built-in tables.
    w.body_tables[0] = step_bodies;
    w.joint_tables[0] = step_joints;
    return w;
}

}  // namespace

// The built-in world and the make of the shipped mods keep the exact step;
// each way out of the envelope alone turns the world to the iterative one.
TEST_F(WorldTest, OnlyWorldsOutsideTheBuiltInMakeTakeTheIterativeStep)
{
    EXPECT_EQ(world_is_ordinary(), 1);
    build_with_objects();
    EXPECT_EQ(world_is_ordinary(), 1);
    {
        // A shipped mod's heaviest object beside the lightest built-in body.
        WorldDescription w = world_for_step();
        w.objects[0].used = 1;
        w.objects[0].shape = SHAPE_BOX;
        w.objects[0].sides[0] = w.objects[0].sides[1] = w.objects[0].sides[2] = 0.5;
        w.objects[0].position[0] = 3;
        w.objects[0].mass = 0.5;
        for (int j = 0; j < NUM_JOINTS; j++) {
            step_joints[j].strength = 6;
            step_joints[j].velocity = 60;
            step_joints[j].radius = 0.24f;
        }
        ASSERT_EQ(build_world(&w), 0);
        reset_env_objects();
        EXPECT_EQ(world_is_ordinary(), 1);
    }
    struct Case {
        const char *what;
        void (*change)(WorldDescription *w);
    };
    // Each case crosses exactly one limit: strength 1001, velocity -1001, sphere radius 1.5,
    // gravity -1001 or an object of mass 100.
    const Case cases[] = {
        {"a strong motor", [](WorldDescription *) { step_joints[4].strength = 1001; }},
        {"a fast motor", [](WorldDescription *) { step_joints[7].velocity = -1001; }},
        {"a wide joint sphere", [](WorldDescription *) { step_joints[0].radius = 1.5f; }},
        {"a strong gravity", [](WorldDescription *w) { w->gravity[2] = -1001; }},
        {"a heavy object",
         [](WorldDescription *w) {
             EnvObject &o = w->objects[1];
             o.used = 1;
             o.shape = SHAPE_SPHERE;
             o.sides[0] = o.sides[1] = o.sides[2] = 0.5;
             o.position[0] = -3;
             o.mass = 100;
         }},
    };
    for (const Case &c : cases) {
        WorldDescription w = world_for_step();
        c.change(&w);
        ASSERT_EQ(build_world(&w), 0) << c.what;
        reset_env_objects();
        EXPECT_EQ(world_is_ordinary(), 0) << c.what;
    }
}

// The make that broke the exact step down (every motor at a million, every
// body a millimetre cube, a heavy and a light object in the fray) plays
// frame after frame on the iterative step, and every body stays finite.
TEST_F(WorldTest, ExtremeMakeStepsWithoutBreakingDown)
{
    // Every motor is set to a million and every body shrunk to a 1 mm cube. Two tiny boxes of mass
    // 0.001 and 1e6 sit at x = -0.5 and 0.5.
    WorldDescription w = world_for_step();
    for (int j = 0; j < NUM_JOINTS; j++) {
        step_joints[j].strength = 1000000;
        step_joints[j].velocity = 1000000;
    }
    for (int b = 0; b < NUM_BODIES; b++)
        step_bodies[b].sides[0] = step_bodies[b].sides[1] = step_bodies[b].sides[2] = 0.001f;
    const double objects[2][2] = {{0.001, 1}, {1000000, 1.5}};
    for (int i = 0; i < 2; i++) {
        EnvObject &o = w.objects[i];
        o.used = 1;
        o.shape = SHAPE_BOX;
        o.sides[0] = o.sides[1] = o.sides[2] = 0.001f;
        o.position[0] = (float)(i - 0.5);
        o.position[2] = (float)objects[i][1];
        o.mass = (float)objects[i][0];
    }
    ASSERT_EQ(build_world(&w), 0);
    reset_env_objects();
    ASSERT_EQ(world_is_ordinary(), 0);
    for (int frame = 0; frame < 300; frame++) {
        for (int p = 0; p < 2; p++)
            for (int j = 0; j < NUM_JOINTS; j++) {
                // Motor direction flips every ten frames, alternating by joint and player parity,
                // so neighbouring joints push against each other.
                dJointSetHingeParam(players[p].hinge[j], dParamVel,
                                    (frame / 10 + j + p) % 2 ? 1000000 : -1000000);
                dJointSetHingeParam(players[p].hinge[j], dParamFMax, 1000000);
            }
        // Collide, step, then empty the contact group. Without the empty, the previous frame's
        // contacts would pile up into the next step.
        collide_space(live_space);
        step_world(world_step_size);
        dJointGroupEmpty(contact_group);
    }
    for (int p = 0; p < 2; p++)
        for (int b = 0; b < NUM_BODIES; b++) {
            const dReal *pos = dBodyGetPosition(players[p].body[b]);
            // The sum is finite only when all three coordinates are finite, so a NaN or infinity
            // in any one fails the check.
            EXPECT_TRUE(std::isfinite(pos[0] + pos[1] + pos[2])) << p << " " << b;
        }
}

// Mods the reader accepts whose first frames aborted the exact step (kept
// as fuzz seeds): each is read, built and played through the game's own
// frame step for a turn with every joint driven.
TEST_F(WorldTest, ModsThatBrokeTheExactStepPlayATurn)
{
    for (const char *name : {"corner_13.zmm", "corner_14.zmm", "corner_15.zmm"}) {
        std::string path = std::string(source_dir()) + "/fuzz/corpus/mod/" + name;
        // Destroys the current world first so the mod is read and built from scratch. Templates
        // are assigned before build_world reads them.
        destroy_world();
        ASSERT_EQ(read_mod(path.c_str()), 0) << name;
        assign_player_templates();
        ASSERT_EQ(build_world(&mod_world), 0) << name;
        EXPECT_EQ(world_is_ordinary(), 0) << name;
        GameRules rules = mod_rules;
        current_rules = rules;
        // The rules are copied into current_rules before the game starts. The replay mode is set
        // to live before the reset.
        start_game_with_rules(0, 1, &rules);
        replay_mode = REPLAY_LIVE;
        new_game_reset(0);
        for (int p = 0; p < fighter_count(); p++)
            for (int j = 0; j < NUM_JOINTS; j++)
                players[p].joint_state[j] = 1 + (j + p) % 4;
        start_turn(40);
        // Steps at most 40 frames, stopping early if the match ends. The case passes as long as no
        // frame aborts.
        for (int frame = 0; frame < 40 && !match_state.game_over; frame++)
            step_frame(0);
    }
}

namespace {

// The messages the physics engine gives through its message call: the
// same kind (number and text) again in one match says nothing more, another
// kind does, and a new match starts afresh; control bytes come escaped.
TEST_F(WorldTest, PhysicsMessagesComeOnceAKindAMatch)
{
    const char lcp[] = "LCP internal error, s <= 0 (s=%.4e)";
    new_game_reset(0);
    testing::internal::CaptureStderr();
    // The first kind-3 message prints with s = 0. Later kind-3 messages are dropped even though
    // their arguments differ.
    dMessage(3, lcp, 0.0);
    dMessage(3, lcp, -1e-9);
    for (int i = 0; i < 50; i++)
        dMessage(3, lcp, (double)i);
    // A new kind prints once, with the ESC byte written out as \x1b.
    dMessage(2, "odd \x1b[31m text %d", 7);
    // A new match clears the record, so kind 3 prints again.
    new_game_reset(0);
    dMessage(3, lcp, 0.0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ODE: LCP internal error, s <= 0 (s=0.0000e+00)\n"
                   "ODE: odd \\x1b[31m text 7\n"
                   "ODE: LCP internal error, s <= 0 (s=0.0000e+00)\n");
}

// Its fatal errors and failed checks never return into the engine: the
// program ends with status 1 after one diagnostic line.
TEST_F(WorldTest, PhysicsErrorsEndTheProgramWithOneLine)
{
    std::string style = testing::FLAGS_gtest_death_test_style;
    // The threadsafe style re-runs the binary for each death test. The previous style is restored
    // afterwards so later cases are unaffected.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // A fatal error exits with status 1 after the single line "ODE error <n>: <text>".
    EXPECT_EXIT(dError(5, "boom %d", 2), testing::ExitedWithCode(1), "ODE error 5: boom 2\n");
    // A failed check ends the program the same way. The expected text is a regex, so its
    // parentheses are escaped.
    EXPECT_EXIT(dDebug(6, "Bad argument(s) in %s()", "dBodySetPosition"),
                testing::ExitedWithCode(1),
                "ODE error 6: Bad argument\\(s\\) in dBodySetPosition\\(\\)\n");
    testing::FLAGS_gtest_death_test_style = style;
}

}  // namespace
