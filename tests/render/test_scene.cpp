// The depth-sorted list and the fighter drawing against a real physics
// world, with a recorder standing in for the GL drawers.
#include "render/fighter_draw.h"
#include "render/draw_queue.h"
#include "render/scene.h"
#include "render/sorted_list.h"

#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/motors.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/world.h"
#include "platform/camera.h"
#include "render/palette_rows.h"
#include "support/quiet_records.h"

namespace {

// ---- the sorted list ---------------------------------------------------------------

SortedDrawEntry entry(int group, int key, float depth)
{
    // Sets only the three fields the sort reads, and gives the depth directly instead of deriving
    // it from a position, so each case below fixes the order exactly.
    SortedDrawEntry e;
    e.group = group;
    e.key = key;
    e.depth = depth;
    return e;
}

// Starts the list empty and ignores each append's result, so entries past the list's capacity are
// dropped without failing the test.
void fill_list(const std::vector<SortedDrawEntry> &entries)
{
    sorted_draw_list.count = 0;
    for (const SortedDrawEntry &e : entries)
        append_sorted_entry(e);
}

// Receives a copy of every record handed to draw_recorder, in drawing order; both fixtures share
// it and clear it in SetUp.
std::vector<DrawRecord> records;
void record_draw(const DrawRecord *r) { records.push_back(*r); }

class SortedList : public ::testing::Test {
protected:
    // Installing the recorder makes every draw land in records, and putting the camera at the
    // origin makes a geometry's depth depend on its own position alone.
    void SetUp() override
    {
        sorted_draw_list.count = 0;
        records.clear();
        draw_recorder = record_draw;
        for (float &v : camera_state.position)
            v = 0;
    }
    // Removes the recorder so that no later test keeps pushing into records.
    void TearDown() override
    {
        draw_recorder = nullptr;
        sorted_draw_list.count = 0;
    }
};

TEST_F(SortedList, MaterialAndEntryDefaults)
{
    SortedDrawMaterial m;
    EXPECT_EQ(m.mode, 0);
    EXPECT_EQ(m.texture, nullptr);
    EXPECT_EQ(m.shade_model, GL_FLAT);
    // Zeroes every geometry field, so only the two position values set next affect the depth.
    SortedGeometry g = {};
    g.position[0] = 3;
    g.position[1] = 4;
    camera_state.position[2] = 0;
    // The depth is the squared distance to the camera, 3*3 + 4*4 = 25, with no square root taken.
    SortedDrawEntry e(m, g);
    EXPECT_FLOAT_EQ(e.depth, 25.0f);
    EXPECT_EQ(e.key, 0);
    // At the camera itself the depth is 0.
    camera_state.position[0] = 3;
    camera_state.position[1] = 4;
    EXPECT_FLOAT_EQ(SortedDrawEntry(m, g).depth, 0.0f);
}

// Drawn order (last row first) for a few lists of (group, key, depth).
TEST_F(SortedList, DrawOrderBackToFront)
{
    // Each case gives the entries in append order and the depths expected in record order. Tracing
    // the last case: group 1 holds the farthest depth, 8, so it is drawn first. Within it key 1
    // (depth 3) comes before key 0 (depth 8), and group 0 follows the same pattern as 1 then 2.
    struct Case {
        const char *what;
        std::vector<SortedDrawEntry> in;
        std::vector<float> drawn_depths;
    } cases[] = {
        {"different groups: by depth whatever the keys",
         {entry(0, 1, 5), entry(1, 0, 9)}, {9, 5}},
        {"same group, equal keys: by depth", {entry(2, 0, 1), entry(2, 0, 7), entry(2, 0, 4)},
         {7, 4, 1}},
        {"same group, keys differ: larger key first",
         {entry(3, 0, 9), entry(3, 1, 1)}, {1, 9}},
        {"groups stay whole, the farthest group first",
         {entry(0, 0, 2), entry(1, 1, 3), entry(0, 1, 1), entry(1, 0, 8)}, {3, 8, 1, 2}},
    };
    for (const Case &c : cases) {
        fill_list(c.in);
        sort_sorted_list();
        // Records accumulate across cases, so each case clears them after sorting and before it
        // draws.
        records.clear();
        for (int i = 0; i < sorted_draw_list.count; i++)
            sorted_draw_list.entries[i].position[0] = sorted_draw_list.entries[i].depth;
        draw_sorted_list();
        ASSERT_EQ(records.size(), c.drawn_depths.size()) << c.what;
        for (size_t i = 0; i < records.size(); i++)
            EXPECT_FLOAT_EQ((float)records[i].position[0], c.drawn_depths[i]) << c.what << " " << i;
        // Drawing empties the list, which leaves it ready for the next case's fill.
        EXPECT_EQ(sorted_draw_list.count, 0);
    }
}

// Only 4 groups, 2 keys and 6 whole depths among 120 entries make many ties, which tests the equal
// cases. The loops check irreflexivity, asymmetry and transitivity, with c stepping by 7 so that
// 18 third entries are tried per pair.
TEST_F(SortedList, OrderIsStrictWeakOnRandomEntries)
{
    srand(7);
    std::vector<SortedDrawEntry> v;
    for (int i = 0; i < 120; i++)
        v.push_back(entry(rand() % 4, rand() % 2, (float)(rand() % 6)));
    fill_list(v);
    sort_sorted_list();   // fills the group depths
    const SortedDrawEntry *e = sorted_draw_list.entries;
    int n = sorted_draw_list.count;
    for (int a = 0; a < n; a++) {
        EXPECT_FALSE(sorted_draw_less(e[a], e[a]));
        for (int b = 0; b < n; b++) {
            if (sorted_draw_less(e[a], e[b])) {
                EXPECT_FALSE(sorted_draw_less(e[b], e[a]));
            }
            for (int c = 0; c < n; c += 7)
                if (sorted_draw_less(e[a], e[b]) && sorted_draw_less(e[b], e[c])) {
                    EXPECT_TRUE(sorted_draw_less(e[a], e[c]));
                }
        }
    }
    // The pointer-taking comparator must report an entry as equal to itself.
    EXPECT_EQ(compare_sorted_draw(&e[0], &e[0]), 0);
}

// A list filled to capacity, with 8 groups and depths in steps of 0.5 from 0 to 24.5.
TEST_F(SortedList, SortsAFullListOfRandomEntries)
{
    srand(11);
    std::vector<SortedDrawEntry> v;
    for (int i = 0; i < SORTED_LIST_ROWS; i++)
        v.push_back(entry(rand() % 8, rand() % 2, (float)(rand() % 50) * 0.5f));
    fill_list(v);
    // fill_list drops overflow silently, so this confirms every entry got in before sorting.
    ASSERT_EQ(sorted_draw_list.count, SORTED_LIST_ROWS);
    sort_sorted_list();
    const SortedDrawEntry *e = sorted_draw_list.entries;
    // Maps each group whose block has ended to the index where it ended. If a group later starts a
    // new block, it is already in the map and the test fails.
    std::map<int, int> seen_end;   // each group is one block
    for (int i = 1; i < SORTED_LIST_ROWS; i++) {
        // Each neighbour pair must be in order, which makes the whole list non-decreasing under
        // sorted_draw_less.
        EXPECT_FALSE(sorted_draw_less(e[i], e[i - 1])) << i;
        if (e[i].group != e[i - 1].group) {
            EXPECT_EQ(seen_end.count(e[i].group), 0u) << "group split: " << e[i].group;
            seen_end[e[i - 1].group] = i;
        }
    }
}

TEST_F(SortedList, RefusesThe1025thEntryAndKeepsFourShapeValues)
{
    SortedDrawMaterial m;
    m.mode = DRAW_HALF_KEEP;
    SortedGeometry g = {};
    // Four distinct values, one zero and one negative, so each can be traced separately into the
    // record's size array.
    g.shape[0] = 0.25;
    g.shape[1] = 0;
    g.shape[2] = -1;
    g.shape[3] = 0.5;
    SortedDrawEntry half(m, g);
    // The kind is set after construction, overriding whatever the constructor chose.
    half.kind = SORTED_HALF_SPHERE;
    for (int i = 0; i < SORTED_LIST_ROWS; i++)
        ASSERT_EQ(append_sorted_entry(half), 0);
    // Every refused append writes one line to stderr. Capturing it lets the test check that two
    // refusals print exactly two lines.
    testing::internal::CaptureStderr();
    EXPECT_EQ(append_sorted_entry(half), 1);
    EXPECT_EQ(append_sorted_entry(half), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "OH NOES!! GRARRR TOO MANY!!\nOH NOES!! GRARRR TOO MANY!!\n");
    // The refusals neither grow the list nor overwrite any of its rows.
    EXPECT_EQ(sorted_draw_list.count, SORTED_LIST_ROWS);
    draw_sorted_list();
    ASSERT_EQ(records.size(), (size_t)SORTED_LIST_ROWS);
    // All rows are identical, so the last record stands for any of them.
    const DrawRecord &r = records.back();
    EXPECT_EQ(r.what, REC_HALF_SPHERE);
    EXPECT_EQ(r.kind, DRAW_HALF_KEEP);
    EXPECT_DOUBLE_EQ(r.size[0], 0.25);
    EXPECT_DOUBLE_EQ(r.size[2], -1);
    EXPECT_DOUBLE_EQ(r.size[3], 0.5);
    EXPECT_EQ(sorted_draw_list.count, 0);
}

// ---- fighter drawing on a real world --------------------------------------------------

std::map<std::string, int> test_options;
// Any option missing from test_options reads as 0, so it is off.
int test_option(const char *name)
{
    auto it = test_options.find(name);
    return it == test_options.end() ? 0 : it->second;
}

// A few palette rows as the game's palette has them, and row 11 green.
int test_palette(int index, float *rgb)
{
    // Row 11 is forced to pure green; every other row comes from the shared few rows.
    if (index == 11) {
        rgb[0] = 0;
        rgb[1] = 1;
        rgb[2] = 0;
        return 0;
    }
    return few_palette_rows(index, rgb);
}

class FighterDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks are replaced before game_init, so the world is built with these options and
        // palette in place. Here blood and transparency are off.
        core_outward = quiet_core_outward();
        core_outward.get_option = test_option;
        core_outward.palette_colour = test_palette;
        test_options = {{"uke", 1}, {"kasu", 1}, {"bruise", 1}, {"blood", 0},
                        {"transparency", 0}};
        game_init();
        // Zeroed after game_init, so every test starts with no bruises and with every fighter
        // counted as in the fight.
        memset(fighter_looks, 0, sizeof fighter_looks);
        records.clear();
        draw_recorder = record_draw;
        sorted_draw_list.count = 0;
        shaders_active = 0;
        head_view_mode = 0;
        replay_mode = REPLAY_LIVE;
        game_type = 0;
        // -1 lies outside any player or joint index.
        selected_player = -1;
        selected_joint = -1;
    }
    // Puts back each global that a test changes. num_players is reset to 2 after game_shutdown, as
    // the later fixtures expect.
    void TearDown() override
    {
        draw_recorder = nullptr;
        shaders_active = 0;
        head_view_mode = 0;
        game_type = 0;
        num_bouts = 0;
        sorted_draw_list.count = 0;
        match_state.ghost_mode = GHOST_OFF;
        game_shutdown();
        match_state.num_players = 2;
        core_outward = quiet_core_outward();
    }

    // Returns the geom records of one geom. Their count is the number of passes that drew it, for
    // example 3 for shadow, outline and colour.
    static std::vector<DrawRecord> of_geom(dGeomID g)
    {
        std::vector<DrawRecord> out;
        for (const DrawRecord &r : records)
            if (r.what == REC_GEOM && r.geom == g)
                out.push_back(r);
        return out;
    }
    // Joint-sphere records (whole or half) centred at joint j's anchor.
    static std::vector<DrawRecord> at_joint(int record, int j)
    {
        dVector3 a;
        dJointGetHingeAnchor(players[record].hinge[j], a);
        std::vector<DrawRecord> out;
        for (const DrawRecord &r : records)
            if ((r.what == REC_SPHERE || r.what == REC_HALF_SPHERE) &&
                std::fabs(r.position[0] - a[0]) < 1e-9 && std::fabs(r.position[1] - a[1]) < 1e-9 &&
                std::fabs(r.position[2] - a[2]) < 1e-9)
                out.push_back(r);
        return out;
    }
};

TEST_F(FighterDraw, GateDrawsAtOnceUnlessShadersAndTransparency)
{
    struct Case {
        int shaders, transparency;
        bool queued;
    } cases[] = {{0, 0, false}, {0, 1, false}, {1, 0, false}, {1, 1, true}};
    for (const Case &c : cases) {
        shaders_active = c.shaders;
        test_options["transparency"] = c.transparency;
        records.clear();
        sorted_draw_list.count = 0;
        // A body box, then a joint sphere, so entries[0] is the box and entries[1] the sphere.
        draw_or_queue_geom(players[0].geom[BODY_STOMACH], DRAW_PLAIN, nullptr, nullptr);
        draw_or_queue_geom(players[0].joint_geom[JOINT_R_AXILLA], DRAW_PLAIN, nullptr, nullptr);
        EXPECT_EQ(sorted_draw_list.count, c.queued ? 2 : 0) << c.shaders << c.transparency;
        EXPECT_EQ(records.size(), c.queued ? 0u : 2u);
        if (c.queued) {
            const SortedDrawEntry &body = sorted_draw_list.entries[0];
            const SortedDrawEntry &joint = sorted_draw_list.entries[1];
            EXPECT_EQ(body.kind, SORTED_BOX);
            // Bodies take key 0 and joints key 1. Under the key order checked above, a group's
            // joint spheres are therefore drawn before its body boxes.
            EXPECT_EQ(body.key, 0);
            EXPECT_EQ(joint.kind, SORTED_SPHERE);
            EXPECT_EQ(joint.key, 1);
            // A queued sphere keeps its radius in shape[0] and is centred on the hinge anchor.
            EXPECT_DOUBLE_EQ(joint.shape[0], dGeomSphereGetRadius(players[0].joint_geom[JOINT_R_AXILLA]));
            dVector3 a;
            dJointGetHingeAnchor(players[0].hinge[JOINT_R_AXILLA], a);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(joint.position[k], a[k], 1e-9);
        }
    }
    // A plane geom is neither drawn nor queued.
    sorted_draw_list.count = 0;
    // live_ground is a plane; it produces neither a record nor a queued entry.
    draw_or_queue_geom(live_ground, DRAW_PLAIN, nullptr, nullptr);
    EXPECT_EQ(sorted_draw_list.count, 0);
}

TEST_F(FighterDraw, ShadersWithoutTransparencyQueueNothing)
{
    shaders_active = 1;
    draw_fighters(&match_state);
    EXPECT_EQ(sorted_draw_list.count, 0);
    // With transparency off, the fighter takes the ordinary multi-pass path even though shaders
    // are active.
    EXPECT_EQ(of_geom(players[1].geom[BODY_R_PECS]).size(), 3u);   // shadow, outline, colour
}

TEST_F(FighterDraw, HeadViewDropsHeadAndNeckInEveryPassAndTheGhost)
{
    for (int view = 1; view <= 2; view++) {
        head_view_mode = view;
        match_state.ghost_mode = GHOST_ALL;
        records.clear();
        draw_fighters(&match_state);
        // View 1 hides player 0 and shows player 1; view 2 is the reverse. Ghosts follow the
        // players in the array, so with 2 players the hidden fighter's ghost in view 1 is
        // players[2].
        int hidden = view - 1, shown = 2 - view;
        int ghost = match_state.num_players + hidden;
        EXPECT_TRUE(of_geom(players[hidden].geom[BODY_HEAD]).empty()) << view;
        EXPECT_TRUE(of_geom(players[hidden].joint_geom[JOINT_NECK]).empty());
        EXPECT_TRUE(at_joint(hidden, 0).empty());
        EXPECT_TRUE(of_geom(players[ghost].geom[BODY_HEAD]).empty());
        EXPECT_TRUE(of_geom(players[ghost].joint_geom[JOINT_NECK]).empty());
        // Only the head and neck are dropped; the rest of the hidden fighter is still drawn.
        EXPECT_FALSE(of_geom(players[hidden].geom[BODY_BREAST]).empty());
        EXPECT_EQ(of_geom(players[shown].geom[BODY_HEAD]).size(), 3u);
        EXPECT_FALSE(at_joint(shown, 0).empty());
    }
}

TEST_F(FighterDraw, JointStatesGiveSpheresOrHalvesAtTheirRadii)
{
    PlayerState *p = &players[0];
    p->joint_state[JOINT_SPLEX] = MOTOR_HOLD;
    p->joint_state[JOINT_LUMBAR] = MOTOR_RELAX;
    p->joint_state[JOINT_ABS] = MOTOR_FWD;
    p->joint_state[JOINT_R_AXILLA] = MOTOR_BACK;
    p->joint_state[JOINT_R_SHOULDER] = 9;   // out of range: relax
    p->joint_state[JOINT_R_ELBOW] = MOTOR_NONE;
    // MOTOR_NONE leaves the shape to the hinge's own motor. A negative velocity with force is
    // expected to show as forward (sign 1 in the cases), while velocity 0 with force shows as
    // hold.
    dJointSetHingeParam(p->hinge[JOINT_R_ELBOW], dParamVel, -2.0);   // the hinge shows forward
    dJointSetHingeParam(p->hinge[JOINT_R_ELBOW], dParamFMax, 10.0);
    p->joint_state[JOINT_L_AXILLA] = MOTOR_NONE;
    dJointSetHingeParam(p->hinge[JOINT_L_AXILLA], dParamVel, 0.0);
    dJointSetHingeParam(p->hinge[JOINT_L_AXILLA], dParamFMax, 10.0);   // hold
    draw_fighter_joints(&match_state, p, 0, DRAW_PLAIN, 1.0f);

    // Whole spheres use 1.0 of the radius for hold and 0.9 for relax; forward and back give two
    // halves with opposite signs. Joint numbers index players[0]'s hinges and geoms directly.
    struct Case {
        int joint;
        int halves;          // 0: one whole sphere
        double scale;        // whole sphere radius / r
        double sign;         // halves: normal = sign * axis
    } cases[] = {{1, 0, 1.0, 0}, {2, 0, 0.9, 0}, {3, 2, 1.0, 1}, {4, 2, 1.0, -1},
                 {5, 0, 0.9, 0}, {6, 2, 1.0, 1},  {7, 0, 1.0, 0}};
    const JointDef *table = player_joint_table(0);
    for (const Case &c : cases) {
        double r = dGeomSphereGetRadius(p->joint_geom[c.joint]);
        std::vector<DrawRecord> got = at_joint(0, c.joint);
        if (c.halves == 0) {
            ASSERT_EQ(got.size(), 1u) << c.joint;
            EXPECT_EQ(got[0].what, REC_SPHERE);
            EXPECT_NEAR(got[0].size[0], c.scale * r, 1e-9) << c.joint;
            continue;
        }
        ASSERT_EQ(got.size(), 2u) << c.joint;
        // The expected normals come from player 0's joint table, not from the live hinge axis.
        const float *axis = table[c.joint].axis;
        EXPECT_EQ(got[0].what, REC_HALF_SPHERE);
        EXPECT_EQ(got[0].kind, DRAW_HALF_KEEP);
        // The first half keeps the full radius with normal sign*axis. The second is drawn at 0.8
        // of the radius with the opposite normal, carried in size[1..3].
        EXPECT_NEAR(got[0].size[0], r, 1e-9);
        EXPECT_EQ(got[1].kind, DRAW_HALF_OTHER);
        EXPECT_NEAR(got[1].size[0], 0.8 * r, 1e-9);
        for (int k = 0; k < 3; k++) {
            EXPECT_DOUBLE_EQ(got[0].size[1 + k], c.sign * axis[k]) << c.joint;
            EXPECT_DOUBLE_EQ(got[1].size[1 + k], -c.sign * axis[k]);
        }
    }
    // Hold in the force colour, relax in the relax colour.
    EXPECT_FLOAT_EQ(at_joint(0, 1)[0].colour[0], 0.85f);
    EXPECT_FLOAT_EQ(at_joint(0, 2)[0].colour[0], 0.93f);
}

TEST_F(FighterDraw, BrokenJointsTakeTheirColours)
{
    PlayerState *p = &players[1];
    p->joints[JOINT_LUMBAR].broken = JOINT_DISMEMBERED;
    p->joints[JOINT_ABS].broken = JOINT_FRACTURED;
    draw_fighter_joints(&match_state, p, 1, DRAW_PLAIN, 1.0f);
    // Broken joints show up as geom records of their joint geom, not as the sphere records that
    // at_joint finds, and each gets exactly one record.
    std::vector<DrawRecord> d = of_geom(p->joint_geom[JOINT_LUMBAR]), f = of_geom(p->joint_geom[JOINT_ABS]);
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_FLOAT_EQ(d[0].colour[0], 1.0f);   // palette 2
    EXPECT_FLOAT_EQ(d[0].colour[1], 0.0f);
    EXPECT_FLOAT_EQ(f[0].colour[2], 1.0f);   // palette 25
    EXPECT_FLOAT_EQ(f[0].colour[0], 0.5f);
}

TEST_F(FighterDraw, BruiseIsStrictlyAboveTheThreshold)
{
    match_state.game_paused = 1;
    // Body 4 holds exactly 0.001 and must show no bruise; body 6 holds 0.5.
    fighter_looks[0].body_bruise[4] = 0.001f;
    fighter_looks[0].body_bruise[6] = 0.5f;
    draw_fighter_bodies(&match_state, &players[0], DRAW_PLAIN, 1.0f);
    std::vector<DrawRecord> at = of_geom(players[0].geom[BODY_THORAX]), hurt = of_geom(players[0].geom[BODY_R_BICEPS]);
    ASSERT_EQ(at.size(), 1u);
    ASSERT_EQ(hurt.size(), 1u);
    EXPECT_FLOAT_EQ(at[0].colour[1], 1.0f);     // palette 0, white
    // Blending white (1,1,1) halfway toward red (1,0,0) gives (1, 0.5, 0.5), so the green channel
    // shows the mix.
    EXPECT_FLOAT_EQ(hurt[0].colour[0], 1.0f);   // half way to red
    EXPECT_FLOAT_EQ(hurt[0].colour[1], 0.5f);
    EXPECT_FLOAT_EQ(fighter_looks[0].body_bruise[6], 0.5f);   // paused: no decay
    match_state.game_paused = 0;
    draw_fighter_bodies(&match_state, &players[0], DRAW_PLAIN, 1.0f);
    // Each unpaused draw multiplies a bruise by 0.99.
    EXPECT_FLOAT_EQ(fighter_looks[0].body_bruise[6], 0.5f * 0.99f);
    // Torso parts in the fighter's colour (fighter 0 starts with palette 3).
    std::vector<DrawRecord> chest = of_geom(players[0].geom[BODY_CHEST]);
    ASSERT_FALSE(chest.empty());
    EXPECT_FLOAT_EQ(chest[0].colour[0], 0.58f);
}

TEST_F(FighterDraw, GhostBodiesAreNeverQueuedAndTheListEndsEmpty)
{
    shaders_active = 1;
    test_options["transparency"] = 1;
    match_state.ghost_mode = GHOST_ALL;
    int n = match_state.num_players;
    for (int i = 0; i < n; i++)
        for (int b = 0; b < NUM_BODIES; b++) {
            // Ghosts move 10 along x, so no ghost shares a position with its fighter. Any
            // list-drawn record at a ghost position can then only come from the ghost.
            const dReal *pos = dBodyGetPosition(players[n + i].body[b]);
            dBodySetPosition(players[n + i].body[b], pos[0] + 10, pos[1], pos[2]);
        }
    draw_fighters_sorted(&match_state);
    // Every queued entry has been drawn and the list cleared by the end of the sorted draw.
    EXPECT_EQ(sorted_draw_list.count, 0);
    for (int i = 0; i < n; i++) {
        for (int b = 0; b < NUM_BODIES; b++) {
            dGeomID g = players[n + i].geom[b];
            // One record means a ghost body gets a single pass, drawn at once rather than queued.
            EXPECT_EQ(of_geom(g).size(), 1u) << "ghost body drawn at once " << b;
            const dReal *pos = dGeomGetPosition(g);
            for (const DrawRecord &r : records)
                if (r.what != REC_GEOM) {
                    EXPECT_FALSE(r.position[0] == pos[0] && r.position[1] == pos[1] &&
                                 r.position[2] == pos[2])
                        << "ghost body came through the list " << b;
                }
        }
        // Ghost joints go through the list (the drawn records are spheres).
        EXPECT_TRUE(of_geom(players[n + i].joint_geom[JOINT_ABS]).empty());
    }
    // Counts direct geom records of fighter 0's bodies; in sorted mode there must be none, because
    // those bodies went through the list.
    int fighter_geoms = 0;
    for (const DrawRecord &r : records)
        if (r.what == REC_GEOM)
            for (int b = 0; b < NUM_BODIES; b++)
                fighter_geoms += r.geom == players[0].geom[b];
    EXPECT_EQ(fighter_geoms, 0) << "fighter bodies are queued in sorted mode";
}

TEST_F(FighterDraw, GhostAlphaNeverGoesBelowZero)
{
    match_state.ghost_mode = GHOST_ALL;
    struct Case {
        bool sorted;
        int flags;
        float progress;
        int length;
        float alpha;
    } cases[] = {
        {false, 0, 50, 100, 0.3f}, {false, 1, 50, 100, 0.25f}, {false, 1, 300, 100, 0.0f},
        {true, 0, 20, 0, 0.4f},    {true, 0, 250, 0, 0.0f},
    };
    for (const Case &c : cases) {
        match_state.ghost_flags = c.flags;
        match_state.ghost_progress = c.progress;
        match_state.ghost_length = c.length;
        shaders_active = c.sorted;
        test_options["transparency"] = c.sorted;
        records.clear();
        if (c.sorted)
            draw_fighters_sorted(&match_state);
        else
            draw_fighters(&match_state);
        EXPECT_FLOAT_EQ(ghost_alpha, c.alpha) << c.progress;
        std::vector<DrawRecord> g = of_geom(players[match_state.num_players].geom[BODY_STOMACH]);
        ASSERT_EQ(g.size(), 1u);
        // The ghost stomach is drawn once on either path, with alpha equal to ghost_alpha.
        EXPECT_FLOAT_EQ(g[0].colour[3], c.alpha);
    }
}

TEST_F(FighterDraw, OnlineWithoutBoutsFadesEveryFighter)
{
    // game_type 1 with no bouts draws each fighter as one faint pass at alpha 0.15.
    game_type = 1;
    num_bouts = 0;
    draw_fighters(&match_state);
    for (int i = 0; i < match_state.num_players; i++) {
        std::vector<DrawRecord> g = of_geom(players[i].geom[BODY_R_TRICEPS]);
        ASSERT_EQ(g.size(), 1u) << "no shadow or outline pass";
        EXPECT_FLOAT_EQ(g[0].colour[3], 0.15f);
    }
}

TEST_F(FighterDraw, HiddenFightersAndTheBodyRecords)
{
    // Turning off uke hides player 1; reset_body_records clears what the draw then fills.
    test_options["uke"] = 0;
    reset_body_records();
    draw_fighters(&match_state);
    EXPECT_TRUE(of_geom(players[1].geom[BODY_CHEST]).empty());
    EXPECT_FALSE(of_geom(players[0].geom[BODY_CHEST]).empty());
    // The highest body of the frame is fighter 0's head.
    EXPECT_EQ(body_records[HIGHEST_FRAME].player, 0);
    EXPECT_EQ(body_records[HIGHEST_FRAME].body, 0);
    // Body 0 is checked against the head's height, so the record holds the head's z in value.
    EXPECT_NEAR(body_records[HIGHEST_FRAME].value, dBodyGetPosition(players[0].body[BODY_HEAD])[2],
                1e-9);
    // Not in the fight: drawn whatever the option says.
    fighter_looks[1].not_in_fight = 1;
    records.clear();
    draw_fighters(&match_state);
    EXPECT_FALSE(of_geom(players[1].geom[BODY_CHEST]).empty());
}

TEST_F(FighterDraw, SceneShapesGoToTheQueueWithShaders)
{
    // With no recorder, the render calls take their real path, and with shaders active that path
    // appends to draw_queue.
    draw_recorder = nullptr;
    shaders_active = 1;
    draw_queue.count = 0;
    // r is a 3x4 identity rotation, with every fourth value as padding.
    const float p[3] = {1, 2, 3}, r[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    render_half_sphere(p, r, 0.3f, 0, 1, 0, DRAW_HALF_KEEP, nullptr, nullptr);
    ASSERT_EQ(draw_queue.count, 1);
    const float sides[3] = {1, 2, 3};
    render_box(p, nullptr, nullptr, r, sides, DRAW_PLAIN, nullptr, nullptr);
    ASSERT_EQ(draw_queue.count, 2);
    // The box mesh spans -1..1: each axis holds half the side.
    for (int k = 0; k < 3; k++)
        EXPECT_FLOAT_EQ(draw_queue.entries[1].shape[k * 3 + k], 0.5f * sides[k]) << k;
    render_sphere(p, nullptr, nullptr, r, 0.5f, DRAW_PLAIN, nullptr, nullptr);
    render_capsule(p, nullptr, nullptr, r, 1.0f, 0.2f, DRAW_PLAIN, nullptr, nullptr);
    ASSERT_EQ(draw_queue.count, 4);
    EXPECT_FLOAT_EQ(draw_queue.entries[2].shape[0], 0.5f);   // the sphere's radius
    EXPECT_FLOAT_EQ(draw_queue.entries[3].shape[0], 0.2f);   // the capsule's radius
    // A capsule's stretch is length / (2 * radius) - 1, here 1 / 0.4 - 1 = 1.5.
    EXPECT_FLOAT_EQ(draw_queue.entries[3].stretch, 1.0f / 0.4f - 1.0f);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(draw_queue.entries[i].position[2], 3.0f) << i;
    draw_queue.count = 0;
}

// An open hand (a box of no size in the physics) is drawn as a box of half
// its gripping size, a gripping one at its gripping size, on both paths
// of the shader renderer; the fixed path draws the same shape.
TEST_F(FighterDraw, OpenHandsAreDrawnAtHalfTheirGrippingSize)
{
    // The queued boxes (their meshes span -1..1) and their sides.
    struct QueuedBox {
        float size[3];
    };
    draw_recorder = nullptr;
    shaders_active = 1;
    draw_queue.count = 0;
    const double *at = dGeomGetPosition(players[0].geom[BODY_L_HAND]);
    // Picks queued entries within 1e-5 of the left hand. A box's shape holds its axes scaled by
    // half its sides, so twice the length of column c recovers side c whatever the rotation.
    auto boxes_at_hand = [&]() {
        std::vector<QueuedBox> out;
        for (int i = 0; i < draw_queue.count; i++) {
            const DrawQueueEntry &e = draw_queue.entries[i];
            if (std::fabs(e.position[0] - at[0]) < 1e-5 && std::fabs(e.position[1] - at[1]) < 1e-5 &&
                std::fabs(e.position[2] - at[2]) < 1e-5) {
                QueuedBox b;
                for (int c = 0; c < 3; c++)
                    b.size[c] = 2.0f * std::sqrt(e.shape[c] * e.shape[c] + e.shape[3 + c] * e.shape[3 + c] +
                                                 e.shape[6 + c] * e.shape[6 + c]);
                out.push_back(b);
            }
        }
        return out;
    };
    const float open[3] = {0.15f, 0.05f, 0.075f}, gripping[3] = {0.3f, 0.1f, 0.15f};
    draw_fighters(&match_state);
    std::vector<QueuedBox> drawn = boxes_at_hand();
    ASSERT_FALSE(drawn.empty());
    for (const QueuedBox &s : drawn)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(s.size[k], open[k], 1e-6) << k;
    // Player 0 grips with body 12, after which the left hand's boxes must take the full gripping
    // size.
    set_grip(0, 12, GRIP_GRIP);
    draw_queue.count = 0;
    draw_fighters(&match_state);
    drawn = boxes_at_hand();
    ASSERT_FALSE(drawn.empty());
    for (const QueuedBox &s : drawn)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(s.size[k], gripping[k], 1e-6) << k;
    draw_queue.count = 0;

    // The sorted list takes the same sides; anything but a hand keeps its own.
    test_options["transparency"] = 1;
    sorted_draw_list.count = 0;
    draw_or_queue_geom(players[1].geom[BODY_R_HAND], DRAW_PLAIN, nullptr, nullptr);
    draw_or_queue_geom(players[1].geom[BODY_STOMACH], DRAW_PLAIN, nullptr, nullptr);
    ASSERT_EQ(sorted_draw_list.count, 2);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(sorted_draw_list.entries[0].shape[k], open[k], 1e-6) << k;
    dVector3 stomach;
    dGeomBoxGetLengths(players[1].geom[BODY_STOMACH], stomach);
    for (int k = 0; k < 3; k++)
        EXPECT_DOUBLE_EQ(sorted_draw_list.entries[1].shape[k], stomach[k]) << k;
    double sides[3];
    // Returns 0 for a body that is not a hand, which leaves the box's own lengths in use.
    EXPECT_EQ(hand_shown_sides(&players[1], BODY_STOMACH, sides), 0);
    sorted_draw_list.count = 0;
}

TEST(BodyMatrix, MapsLocalAxesLikeTheRotation)
{
    dMatrix3 R;
    dRFromEulerAngles(R, 0.3, -0.7, 1.1);
    float rf[12], m[16];
    // All 12 values are copied, padding included, in ODE's row-major 3x4 order.
    for (int k = 0; k < 12; k++)
        rf[k] = (float)R[k];
    const float p[3] = {4, 5, 6};
    body_matrix(p, rf, m);
    const double local[3] = {0.2, -1.5, 0.7};
    dVector3 want;
    dMultiply0_331(want, R, local);
    for (int row = 0; row < 3; row++) {
        // m is read column-major: column j sits at m[4j..4j+2] and the translation at m[12..14].
        double got = m[row] * local[0] + m[4 + row] * local[1] + m[8 + row] * local[2] + m[12 + row];
        EXPECT_NEAR(got, want[row] + p[row], 1e-5) << row;
    }
    EXPECT_FLOAT_EQ(m[15], 1.0f);
    EXPECT_FLOAT_EQ(m[3], 0.0f);
}

}  // namespace
