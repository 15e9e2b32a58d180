#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/blood.h"
#include "core/bout.h"
#include "core/breaks.h"
#include "core/collide.h"
#include "core/ghost.h"
#include "core/motors.h"
#include "core/newgame.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/replay_buffer.h"
#include "core/replay_file.h"
#include "core/rules.h"
#include "core/sane.h"
#include "core/step.h"
#include "core/text.h"
#include "core/world.h"
#include "support/core_match.h"
#include "support/test_support.h"
#include "support/quiet_records.h"

namespace {

std::vector<std::string> echoes;
std::vector<std::string> banners;
void on_echo(const char *text, int) { echoes.push_back(text); }
void on_banner(int, int, const char *a, const char *b, const char *c)
{
    banners.push_back(std::string(a) + "|" + b + "|" + c);
}
class NewGameTest : public ::testing::Test {
protected:
    GameRules rules;
    char cwd[4096];

    void SetUp() override
    {
        echoes.clear();
        banners.clear();
        core_outward = quiet_core_outward();
        core_outward.echo = on_echo;
        core_outward.show_banner = on_banner;
        memset(&current_rules, 0, sizeof current_rules);
        memset(&mod_rules, 0, sizeof mod_rules);
        last_mod_name[0] = '\0';
        mod_load_failed = 0;
        match_title_showing = 0;
        game_init();
        world_build_counts = WorldBuildCounts();
        memset(&rules, 0, sizeof rules);
        fill_default_rules(0, &rules);
        own_id = -1;
        num_bouts = 0;
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    }
    void TearDown() override
    {
        game_shutdown();
        match_state.num_players = 2;
        memset(&current_rules, 0, sizeof current_rules);
        core_outward = quiet_core_outward();
        selected_player = -1;
        game_type = 0;
        num_bouts = 0;
        memset(bout_list, 0, sizeof bout_list);
        EXPECT_EQ(chdir(cwd), 0);
    }
    void in_runtime_root() { ASSERT_EQ(chdir(runtime_root()), 0); }
    void start(int type = 0, int from_replay = 0)
    {
        start_game_with_rules(type, from_replay, &rules);
    }
    int builds() { return world_build_counts.default_builds; }
    int loads() { return world_build_counts.mod_loads; }
};

// Geoms of two different fighters that touch.
int overlapping_pairs()
{
    int n = match_state.num_players, count = 0;
    for (int a = 0; a < n; a++)
        for (int b = a + 1; b < n; b++) {
            std::vector<dGeomID> ga, gb;
            for (int k = 0; k < NUM_BODIES; k++) {
                ga.push_back(players[a].geom[k]);
                gb.push_back(players[b].geom[k]);
            }
            for (int k = 0; k < NUM_JOINTS; k++) {
                ga.push_back(players[a].joint_geom[k]);
                gb.push_back(players[b].joint_geom[k]);
            }
            for (dGeomID x : ga)
                for (dGeomID y : gb) {
                    dContactGeom c;
                    count += dCollide(x, y, 1, &c, sizeof c) > 0;
                }
        }
    return count;
}

const dReal *pos(int p, int b) { return dBodyGetPosition(players[p].body[b]); }

int count_lines(const std::string &text) { return (int)std::count(text.begin(), text.end(), '\n'); }

// The way a fighter looks in the ground plane: from its lower legs to its
// feet (the built-in fighter looks towards -y).
void facing(int p, double out[2])
{
    for (int k = 0; k < 2; k++)
        out[k] = (pos(p, 19)[k] + pos(p, 20)[k]) - (pos(p, 17)[k] + pos(p, 18)[k]);
    double len = hypot(out[0], out[1]);
    out[0] /= len;
    out[1] /= len;
}

// Fighter p looks at the point within a few degrees.
void expect_looks_at(int p, double x, double y)
{
    double f[2];
    facing(p, f);
    double dx = x - pos(p, 0)[0], dy = y - pos(p, 0)[1];
    double len = hypot(dx, dy);
    EXPECT_GT((f[0] * dx + f[1] * dy) / len, 0.99) << "fighter " << p;
}

TEST_F(NewGameTest, RebuildDecisionsFollowTheRulesAndTheMod)
{
    start();
    EXPECT_EQ(builds(), 1);   // the current rules were empty
    start();
    EXPECT_EQ(builds(), 1);   // identical rules keep the world
    EXPECT_EQ(loads(), 0);

    const char *builtin[] = {"", "0", "classic", "CLASSIC.zmm", "DEFAULT.zmm"};
    for (const char *name : builtin) {
        int before = builds();
        n_strncpyz(rules.mod, name, sizeof rules.mod);
        rules.matchframes += 1;   // always a change
        start();
        EXPECT_EQ(builds(), before + 1) << name;
        EXPECT_EQ(loads(), 0) << name;
    }

    // Text past a terminator is no difference.
    n_strncpyz(rules.mod, "classic", sizeof rules.mod);
    start();
    int before = builds();
    GameRules dirty = rules;
    memset(dirty.mod + 8, 'x', 20);
    EXPECT_TRUE(same_rules(&dirty, &rules));
    start_game_with_rules(0, 0, &dirty);
    EXPECT_EQ(builds(), before);
    EXPECT_TRUE(echoes.empty());
}

TEST_F(NewGameTest, NamedModLoadsOnceLocallyAlwaysOnlineAndAfterAReplay)
{
    in_runtime_root();
    n_strncpyz(rules.mod, "pillars.zmm", sizeof rules.mod);
    start();
    EXPECT_EQ(loads(), 1);
    EXPECT_EQ(current_rules.matchframes, 800);   // the mod's gamerule section
    start();
    start();
    EXPECT_EQ(loads(), 1);   // the same mod is not read again locally
    EXPECT_EQ(current_rules.matchframes, 800);

    start(1);
    EXPECT_EQ(loads(), 2);   // online any change reloads, even of the same mod
    EXPECT_EQ(current_rules.matchframes, rules.matchframes);   // the server's rules stand
    start(1);
    EXPECT_EQ(loads(), 2);   // identical rules keep the world
    rules.turn_time_limit += 1;
    start(1);
    EXPECT_EQ(loads(), 3);

    rules.turn_time_limit += 1;
    start(0, 1);
    EXPECT_EQ(loads(), 3);
    EXPECT_EQ(last_mod_name[0], ' ');
    start();
    EXPECT_EQ(loads(), 4);   // the replay marked the mod for reloading
    EXPECT_STREQ(last_mod_name, "pillars.zmm");
    // Each local load says so with the mod's message; the online loads
    // and the replay's are quiet.
    const std::vector<std::string> said = {"Loaded mod pillars.zmm", "Pillars: mind the crate"};
    std::vector<std::string> twice = said;
    twice.insert(twice.end(), said.begin(), said.end());
    EXPECT_EQ(echoes, twice);
}

TEST_F(NewGameTest, MissingOrUnsafeModFallsBackToClassicWithOneMessage)
{
    in_runtime_root();
    const char *names[] = {"missing.zmm", "../mod/pillars.zmm", "sub/pillars.zmm", ".."};
    for (const char *name : names) {
        echoes.clear();
        n_strncpyz(rules.mod, name, sizeof rules.mod);
        start();
        ASSERT_EQ(echoes.size(), 1u) << name;
        EXPECT_EQ(echoes[0], std::string("Unable to load mod ") + name);
        EXPECT_STREQ(rules.mod, "classic");
        EXPECT_STREQ(current_rules.mod, "classic");
        EXPECT_EQ(mod_load_failed, 1);
        // The default world stands: no environment objects.
        for (int i = 0; i < NUM_ENV_OBJECTS; i++)
            EXPECT_EQ(env_bodies[i], nullptr);
        EXPECT_EQ(fighters_built, 4);
        start();
        EXPECT_EQ(echoes.size(), 1u) << name;   // said once
    }
}

TEST_F(NewGameTest, ShippedModsChangeThePhysicsWorld)
{
    in_runtime_root();
    n_strncpyz(rules.mod, "strongman.zmm", sizeof rules.mod);
    start();
    ASSERT_EQ(mod_load_failed, 0);
    for (int p = 0; p < 2; p++) {
        EXPECT_NEAR(dGeomSphereGetRadius(players[p].geom[BODY_HEAD]), 0.24, 1e-6);
        dVector3 l;
        dGeomBoxGetLengths(players[p].geom[BODY_R_BICEPS], l);
        EXPECT_NEAR(l[1], 0.26, 1e-6);
        dReal r, len;
        dGeomCapsuleGetParams(players[p].geom[BODY_R_THIGH], &r, &len);
        EXPECT_NEAR(r, 0.15, 1e-6);
        dJointID shoulder = players[p].hinge[JOINT_R_SHOULDER];
        EXPECT_NEAR(fabs(dJointGetHingeParam(shoulder, dParamLoStop)), 1.6, 1e-6);
        EXPECT_NEAR(fabs(dJointGetHingeParam(shoulder, dParamHiStop)), 1.6, 1e-6);
    }
    EXPECT_EQ(overlapping_pairs(), 0);

    n_strncpyz(rules.mod, "pillars.zmm", sizeof rules.mod);
    start();
    ASSERT_EQ(mod_load_failed, 0);
    EXPECT_NEAR(dGeomSphereGetRadius(players[0].geom[BODY_HEAD]), 0.2, 1e-6);   // built-in fighter
    ASSERT_NE(env_bodies[0], nullptr);
    EXPECT_EQ(env_bodies[0]->body, nullptr);   // a static pillar
    ASSERT_NE(env_bodies[2], nullptr);
    dBodyID crate = env_bodies[2]->body;
    ASSERT_NE(crate, nullptr);
    EXPECT_NEAR(dBodyGetPosition(crate)[2], 3.4, 1e-9);
    stop_ghost();
    for (int i = 0; i < 400; i++) {
        collide_space(live_space);
        dWorldStep(physics_world, world_step_size);
        dJointGroupEmpty(contact_group);
    }
    double z = dBodyGetPosition(crate)[2];
    EXPECT_LT(z, 3.0);    // it fell
    EXPECT_GT(z, 0.1);    // and came to rest on something
}

TEST_F(NewGameTest, TwoFightersFaceEachOtherAtTheEngageDistance)
{
    start();
    EXPECT_EQ(overlapping_pairs(), 0);
    EXPECT_NEAR(pos(0, 0)[0], pos(1, 0)[0], 1e-9);
    EXPECT_NEAR(pos(0, 0)[1] - pos(1, 0)[1], 1.0, 1e-9);   // engagedistance 100
    expect_looks_at(0, pos(1, 0)[0], pos(1, 0)[1]);
    expect_looks_at(1, pos(0, 0)[0], pos(0, 0)[1]);
    double low = 1e9;
    for (int p = 0; p < 2; p++)
        for (int b = 0; b < NUM_BODIES; b++)
            low = fmin(low, pos(p, b)[2]);
    EXPECT_NEAR(low, 0.1 - 0.01, 1e-6);   // the feet, engageheight 0

    double z0 = pos(0, 0)[2];
    rules.engagedistance = 300;
    rules.engageheight = 100;
    start();
    EXPECT_NEAR(pos(0, 0)[1] - pos(1, 0)[1], 3.0, 1e-9);
    EXPECT_NEAR(pos(0, 0)[2] - z0, 1.0, 1e-6);

    rules.engageheight = 0;
    rules.engagerotation = 90;
    start();
    double f[2];
    facing(0, f);
    EXPECT_NEAR(f[0], 1.0, 0.01);   // turned a quarter from -y
    EXPECT_NEAR(pos(0, 0)[1] - pos(1, 0)[1], 3.0, 1e-9);   // turned on the spot
}

// A placement that would put a body outside the world is refused with one
// line: the fighters stand at the usual height (or places) instead. One
// just inside is kept.
TEST_F(NewGameTest, PlacementOutsideTheWorldIsRefused)
{
    struct Case {
        int height;          // engageheight, cm
        const char *pos;     // engageplayerpos, or null
        bool refused;
    } cases[] = {
        {99990, nullptr, true},      // the heads at about 1002 m
        {99000, nullptr, false},     // the heads at about 993 m
        {0, "999.5,0,0,0,0,0", true},    // fighter 0's arms reach past 1000
        {0, "990,0,0,0,0,0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " " + (c.pos ? c.pos : ""));
        fill_default_rules(0, &rules);
        rules.engage_set = 0;
        rules.engageheight = c.height;
        if (c.pos) {
            ASSERT_EQ(set_rule_by_name("engageplayerpos", c.pos, &rules), 0);
        }
        echoes.clear();
        testing::internal::CaptureStderr();
        start();
        std::string err = testing::internal::GetCapturedStderr();
        double low = 1e9, far = 0;
        for (int p = 0; p < 2; p++)
            for (int b = 0; b < NUM_BODIES; b++) {
                for (int k = 0; k < 3; k++) {
                    EXPECT_LE(fabs(pos(p, b)[k]), SANE_POSITION) << p << " " << b;
                    far = fmax(far, fabs(pos(p, b)[k]));
                }
                low = fmin(low, pos(p, b)[2]);
            }
        if (c.refused) {
            EXPECT_NEAR(low, 0.1 - 0.01, 1e-6);   // the feet on the ground
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_NE(err.find(c.pos ? "Refused engageplayerpos: fighter 0 would stand outside "
                                       "the world"
                                     : "would stand outside the world"),
                      std::string::npos)
                << err;
            ASSERT_EQ(echoes.size(), 1u);
            EXPECT_EQ(echoes[0] + "\n", err);
        } else {
            EXPECT_GT(far, 900.0);   // where the rules put them
            EXPECT_EQ(err, "");
            EXPECT_TRUE(echoes.empty());
        }
    }
    // After a refusal the world still steps a frame without a crushing blow.
    fill_default_rules(0, &rules);
    rules.engage_set = 0;
    rules.engageheight = 99990;
    testing::internal::CaptureStderr();
    start();
    EXPECT_EQ(count_lines(testing::internal::GetCapturedStderr()), 1);
    // The match starting over by the same rules says it no more.
    echoes.clear();
    testing::internal::CaptureStderr();
    new_game_reset(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(echoes.empty());
    for (int i = 0; i < 5; i++)
        step_frame(0);
    EXPECT_LT(players[0].injury + players[1].injury, 1.0f);
}

TEST_F(NewGameTest, CirclesAndTeamRowsStandApart)
{
    struct Case {
        int players, teams, distance;
        double radius;
    } cases[] = {
        {3, 0, 100, 1.6},   // raised to 320
        {4, 0, 100, 1.6},
        {4, 0, 500, 2.5},
        {3, 2, 100, 1.6},   // an odd team game stands in the circle too
    };
    for (const Case &c : cases) {
        rules.players = c.players;
        rules.teams = c.teams;
        for (int i = 0; i < 4; i++)
            rules.team[i] = c.teams ? i % c.teams : 0;
        rules.engagedistance = c.distance;
        start();
        SCOPED_TRACE(c.players * 100 + c.teams * 10);
        ASSERT_EQ(fighters_built, 2 * c.players);
        EXPECT_EQ(overlapping_pairs(), 0);
        for (int i = 0; i < c.players; i++) {
            EXPECT_NEAR(hypot(pos(i, 0)[0] - 1.0, pos(i, 0)[1] + 0.1), c.radius, 1e-9);
            expect_looks_at(i, 1.0, -0.1);
        }
    }

    rules.players = 4;
    rules.teams = 2;
    for (int i = 0; i < 4; i++)
        rules.team[i] = i % 2;
    rules.engagedistance = 100;
    rules.engagespace = 100;
    start();
    EXPECT_EQ(overlapping_pairs(), 0);
    const double side = 100 / 200.0 + 1.5;
    const double want[4][2] = {{1 - side, 0.4}, {1 - side, -0.6}, {1 + side, 0.4}, {1 + side, -0.6}};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(pos(i, 0)[0], want[i][0], 1e-9) << i;
        EXPECT_NEAR(pos(i, 0)[1], want[i][1], 1e-9) << i;
        // Each looks across at the other team.
        expect_looks_at(i, pos(i, 0)[0], -0.1);
    }
    rules.engagespace = 0;
    start();
    EXPECT_EQ(overlapping_pairs(), 0);
}

TEST_F(NewGameTest, CustomEngagePositionsAreTheStanceOrigins)
{
    rules.engage_set = 1;
    const float at[2][3] = {{3, 4, 0.5f}, {-3, -4, 0}};
    memcpy(rules.engage_pos, at, sizeof at);
    rules.engage_rot[1][2] = 180;
    start();
    // Body 0 of the stance sits at (1, 0.85, 2.65 - 0.05) from its origin.
    EXPECT_NEAR(pos(0, 0)[0], 4.0, 1e-6);
    EXPECT_NEAR(pos(0, 0)[1], 4.85, 1e-6);
    EXPECT_NEAR(pos(0, 0)[2], 3.15, 1e-6);
    EXPECT_NEAR(pos(1, 0)[0], -2.0, 1e-6);
    double f[2];
    facing(1, f);
    EXPECT_NEAR(f[1], 1.0, 0.01);   // turned about its own spot
}

struct Snapshot {
    std::vector<double> values;
    std::vector<const void *> links;
};

void add(Snapshot &s, const dReal *v, int n)
{
    for (int k = 0; k < n; k++)
        s.values.push_back(v[k]);
}

Snapshot snapshot_fighters()
{
    Snapshot s;
    for (int p = 0; p < 2; p++) {
        const PlayerState &pl = players[p];
        for (int b = 0; b < NUM_BODIES; b++) {
            add(s, dBodyGetPosition(pl.body[b]), 3);
            add(s, dBodyGetQuaternion(pl.body[b]), 4);
            add(s, dBodyGetLinearVel(pl.body[b]), 3);
            dMass m;
            dBodyGetMass(pl.body[b], &m);
            s.values.push_back(m.mass);
            s.values.push_back(dGeomGetCollideBits(pl.geom[b]));
            s.values.push_back(dGeomGetCategoryBits(pl.geom[b]));
            if (dGeomGetClass(pl.geom[b]) == dBoxClass) {
                dVector3 l;
                dGeomBoxGetLengths(pl.geom[b], l);
                add(s, l, 3);
            }
            s.links.push_back(pl.grip_joint[b]);
        }
        for (int j = 0; j < NUM_JOINTS; j++) {
            dJointID h = pl.hinge[j];
            s.links.push_back(dJointGetBody(h, 0));
            s.links.push_back(dJointGetBody(h, 1));
            s.values.push_back(dJointGetHingeParam(h, dParamLoStop));
            s.values.push_back(dJointGetHingeParam(h, dParamHiStop));
            s.values.push_back(dJointGetHingeParam(h, dParamFMax));
            s.values.push_back(dGeomSphereGetRadius(pl.joint_geom[j]));
            s.values.push_back(dGeomGetCollideBits(pl.joint_geom[j]));
            s.values.push_back(pl.joints[j].broken);
            s.values.push_back(pl.joints[j].hi_stop);
            s.values.push_back(pl.joints[j].lo_stop);
            s.values.push_back(pl.joint_state[j]);
        }
        s.values.push_back(pl.injury);
        s.values.push_back(pl.score);
        s.values.push_back(pl.broken_count);
        s.values.push_back(pl.grip_l);
        s.values.push_back(pl.grip_req_r);
        s.values.push_back(pl.part_hit[21]);
    }
    return s;
}

TEST_F(NewGameTest, ResetAfterBreaksGivesBackTheFreshFighters)
{
    rules.flags |= RULE_FLAG_FRACTURE;
    start();
    stop_ghost();
    Snapshot fresh = snapshot_fighters();

    break_joint(0, JOINT_NECK, JOINT_DISMEMBERED);
    break_joint(0, JOINT_R_ELBOW, JOINT_FRACTURED);
    break_joint(1, JOINT_R_KNEE, JOINT_DISMEMBERED);
    players[1].part_hit[21] = 1.0f;
    grip_opponents_chest();
    ASSERT_NE(players[0].grip_joint[BODY_R_HAND], nullptr);
    for (int i = 0; i < 30; i++) {
        collide_space(live_space);
        dWorldStep(physics_world, world_step_size);
        dJointGroupEmpty(contact_group);
    }
    ASSERT_NE(snapshot_fighters().values, fresh.values);

    new_game_reset(0);
    Snapshot again = snapshot_fighters();
    EXPECT_EQ(again.links, fresh.links);
    ASSERT_EQ(again.values.size(), fresh.values.size());
    for (size_t i = 0; i < fresh.values.size(); i++)
        EXPECT_EQ(again.values[i], fresh.values[i]) << i;
}

TEST_F(NewGameTest, BoutEntriesAreBoundedAndTheEndMarkerPublishesThem)
{
    int32_t values[BOUT_VALUES] = {0, 2, 0, 0, 3};
    std::string long_name(400, 'n');
    update_bout_list(0, 11, values, long_name.c_str());
    EXPECT_EQ(strlen(bout_staging[0].name), 255u);
    EXPECT_STREQ(bout_staging[0].belt_text, "White BELT, RANK 3");
    values[1] = 1000000;
    values[4] = 0;
    update_bout_list(1, 12, values, "uke2");
    EXPECT_STREQ(bout_staging[1].belt_text, "Elite BELT, UNRANKED");
    update_bout_list(32, 13, values, "x");
    update_bout_list(-1, 13, values, "x");
    update_bout_list(1000000, -1, values, "x");
    EXPECT_EQ(num_bouts, 0);   // nothing published yet, nothing outside the list
    own_id = 12;
    update_bout_list(2, -1, nullptr, "");
    EXPECT_EQ(num_bouts, 2);
    EXPECT_EQ(bout_list[1].user_id, 12);
    EXPECT_EQ(strlen(players[0].name), 31u);
    EXPECT_STREQ(players[1].name, "uke2");
    EXPECT_EQ(players[1].bout_id, 12);
    EXPECT_EQ(queue_position, 0);
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0], std::string(31, 'n') + "|vs|uke2");

    // Fewer entries than fighters: the match starts over.
    match_state.match_frame = 77;
    update_bout_list(0, 11, values, "solo");
    update_bout_list(1, -1, nullptr, "");
    EXPECT_EQ(num_bouts, 1);
    EXPECT_EQ(match_state.match_frame, 0);
    update_bout_list(0, -1, nullptr, "");
    EXPECT_EQ(num_bouts, 0);
    EXPECT_EQ(bout_list[0].user_id, 0);
}

// A bout list that comes after its NEWGAME names the fighters, though the
// game took the names of the list before it and showed a title of them; a
// list of the same fighters while their title is up changes nothing.
TEST_F(NewGameTest, ABoutListAfterItsNewgameRenamesTheFighters)
{
    int32_t values[BOUT_VALUES] = {};
    auto bout_list_of = [&](int id_a, const char *a, int id_b, const char *b) {
        update_bout_list(0, id_a, values, a);
        update_bout_list(1, id_b, values, b);
        update_bout_list(2, -1, nullptr, "");
    };
    frame_tick = 50000;
    own_id = 41;
    for (int game = 0; game < 3; game++) {
        SCOPED_TRACE("game " + std::to_string(game));
        // The list of the game before, then the server's NEWGAME.
        bout_list_of(41, "ragnhild", 42 + game, "tor");
        start(GAME_ONLINE);
        EXPECT_STREQ(players[1].name, "tor");
        banners.clear();
        // The new bout arrives just after its NEWGAME.
        frame_tick += 200;
        bout_list_of(41, "ragnhild", 60 + game, "\xc3\x85sa");
        EXPECT_STREQ(players[0].name, "ragnhild");
        EXPECT_STREQ(players[1].name, "\xc3\x85sa");
        EXPECT_EQ(players[1].bout_id, 60 + game);
        ASSERT_EQ(banners.size(), 1u);
        EXPECT_EQ(banners[0], "ragnhild|vs|\xc3\x85sa");
        // The same fighters again (a spectator came) while the title is up.
        frame_tick += 200;
        bout_list_of(41, "ragnhild", 60 + game, "\xc3\x85sa");
        EXPECT_EQ(banners.size(), 1u);
        // Long after the title: the list names them again.
        frame_tick += 60000;
        bout_list_of(41, "ragnhild", 60 + game, "\xc3\x85sa2");
        EXPECT_STREQ(players[1].name, "\xc3\x85sa2");
        frame_tick += 60000;
    }
    frame_tick = 0;
}

TEST_F(NewGameTest, MatchTitleOfFourLongNamesFitsItsLines)
{
    rules.players = 4;
    start();
    for (int i = 0; i < 4; i++)
        set_player_name2(i, std::string(40, (char)('a' + i)).c_str());
    char lines[3][TITLE_LINE_SIZE];
    EXPECT_EQ(compose_match_title(lines), 2);
    std::string all = std::string(lines[0]) + " " + lines[1];
    std::string a(31, 'a'), b(31, 'b'), c(31, 'c'), d(31, 'd');
    EXPECT_EQ(all, a + " vs. " + b + " vs. " + c + " vs. " + d);
    EXPECT_LT(abs((int)strlen(lines[0]) - (int)strlen(lines[1])), 8);

    match_state.team_count = 2;
    for (int i = 0; i < 4; i++)
        players[i].team = i % 2;
    compose_match_title(lines);
    all = std::string(lines[0]) + " " + lines[1];
    EXPECT_EQ(all, a + " & " + c + " vs. " + b + " & " + d);

    // Teams are listed in team order, whoever stands first.
    for (int i = 0; i < 4; i++)
        players[i].team = (i + 1) % 2;
    compose_match_title(lines);
    all = std::string(lines[0]) + " " + lines[1];
    EXPECT_EQ(all, b + " & " + d + " vs. " + a + " & " + c);
}

TEST_F(NewGameTest, ResultListsSkipPaddingAndPlayersOutsideTheMatch)
{
    start();
    replay_mode = REPLAY_LIVE;
    match_state.match_frame = 123;
    const int32_t winners[4] = {-1, 5, 1, 1};
    const int32_t losers[4] = {0, -7, 2, 3};
    set_game_result(2, winners, losers);
    const int32_t want_w[4] = {1, -1, -1, -1};
    const int32_t want_l[4] = {0, -1, -1, -1};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(match_state.winners[i], want_w[i]);
        EXPECT_EQ(match_state.losers[i], want_l[i]);
    }
    EXPECT_EQ(match_state.wins[1], 1);
    EXPECT_EQ(match_state.game_over, 1);
    EXPECT_EQ(match_state.end_frame, 123);
    EXPECT_EQ(match_state.result_code, 2);

    players[0].score = 4.5f;
    const int32_t values[4] = {1, 2, 3, 4};
    set_game_values(9, values, nullptr);
    EXPECT_EQ(match_result.values[3], 4);
    EXPECT_EQ(match_result.scores[0], 4.5f);
    EXPECT_EQ(match_result.code, 9);
}

TEST_F(NewGameTest, SeekFindsTheFirstRecordAtOrAfterTheFrame)
{
    start();
    for (int i = 0; i < 20; i++)
        get_replay_frame(i)->frame = i * 10;
    match_state.frames_recorded = 20;
    struct Case {
        int frame, record;
    } cases[] = {{0, 0}, {35, 4}, {40, 4}, {190, 19}, {191, 20}, {100000, 20}};
    for (const Case &c : cases) {
        seek_match_frame(c.frame);
        EXPECT_EQ(match_state.match_frame, c.frame);
        EXPECT_EQ(match_state.replay_frame, c.record) << c.frame;
    }
    match_state.frames_recorded = 100000;   // never past the buffer
    for (int i = 20; i < REPLAY_FRAMES; i++)
        get_replay_frame(i)->frame = 1000;
    seek_match_frame(5000);
    EXPECT_EQ(match_state.replay_frame, REPLAY_FRAMES);
}

TEST_F(NewGameTest, LocalStartResetsTheMatchAndOpensTheOwnGhost)
{
    start();
    match_state.match_frame = 40;
    match_state.game_over = 1;
    players[1].score = 3;
    start();
    EXPECT_EQ(match_state.match_frame, 0);
    EXPECT_EQ(match_state.game_over, 0);
    EXPECT_EQ(match_state.end_frame, -1);
    EXPECT_EQ(players[1].score, 0);
    EXPECT_EQ(selected_player, 0);
    EXPECT_EQ(replay_mode, REPLAY_LIVE);
    EXPECT_EQ(match_state.ghost_mode, GHOST_ONE);
    EXPECT_EQ(match_state.ghost_row, 0);
    EXPECT_EQ(match_state.ghost_length, 100);
    EXPECT_EQ(players[0].no_input, 0);
    EXPECT_EQ(players[2].no_input, 1);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(match_state.winners[i], -1);

    // Online, the own fighter is found in the bout list and stays selected.
    update_bout_list(0, 50, nullptr, "alpha");
    update_bout_list(1, 60, nullptr, "beta");
    update_bout_list(2, -1, nullptr, "");
    own_id = 60;
    rules.batch_frames = 5;
    match_title_showing = 0;
    start(1);
    EXPECT_EQ(own_player_index, 1);
    EXPECT_EQ(selected_player, 1);
    EXPECT_EQ(record_mode, 1);
    EXPECT_EQ(match_state.ghost_mode, GHOST_OFF);
    EXPECT_EQ(match_state.game_paused, 1);
    EXPECT_STREQ(players[0].name, "alpha");
    EXPECT_STREQ(players[1].name, "beta");
}

}   // namespace

namespace {

// Plays a match of the given rules to its end with every joint driven and
// both hands gripping, and returns the fighters' poses frame by frame.
std::vector<std::vector<double>> play_whole_match(GameRules *rules)
{
    std::vector<std::vector<double>> poses;
    start_game_with_rules(0, 0, rules);
    unsigned seed = 99;
    for (int guard = 0; guard < 2000 && !match_state.game_over; guard++) {
        if (match_state.game_paused || match_state.ghost_mode != GHOST_OFF) {
            for (int p = 0; p < 2; p++) {
                for (int j = 0; j < NUM_JOINTS; j++) {
                    seed = seed * 1103515245u + 12345u;
                    set_commanded_joint_state(p, j, 1 + (seed >> 16) % 4);
                }
                players[p].grip_req_l = players[p].grip_req_r = 1;
            }
            start_turn(0);
        }
        step_frame(0);
        frame_tick += 16;
        std::vector<double> v;
        for (int p = 0; p < 2; p++)
            for (int b = 0; b < NUM_BODIES; b++) {
                const dReal *x = dBodyGetPosition(players[p].body[b]);
                v.insert(v.end(), x, x + 3);
            }
        poses.push_back(v);
    }
    return poses;
}

}  // namespace

TEST_F(NewGameTest, FreshFightersAfterAMatchStandWithHingesAtZero)
{
    rules.matchframes = 120;
    rules.engagedistance = 40;
    rules.flags |= RULE_FLAG_DISMEMBER | RULE_FLAG_FRACTURE;
    rules.dismemberthreshold = 40;
    GameRules first_rules = rules, second_rules = rules;
    std::vector<std::vector<double>> first = play_whole_match(&first_rules);
    ASSERT_TRUE(match_state.game_over);
    EXPECT_GT(players[0].broken_count + players[1].broken_count, 0);

    // The replay and the restart of a finished match: every hinge of every
    // record (fighters and ghosts) starts at angle 0 and joins its bodies.
    new_game_reset(0);
    for (int r = 0; r < fighters_built; r++)
        for (int j = 0; j < NUM_JOINTS; j++) {
            dJointID h = players[r].hinge[j];
            EXPECT_NEAR(dJointGetHingeAngle(h), 0.0, 1e-9) << "record " << r << " joint " << j;
            dVector3 a1, a2;
            dJointGetHingeAnchor(h, a1);
            dJointGetHingeAnchor2(h, a2);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(a1[k], a2[k], 1e-9) << "record " << r << " joint " << j;
        }
    // The head stands where a fresh fighter's head stands after a frame.
    const double head_z = pos(0, 0)[2];

    // A second game with the same rules is the first one again, frame by frame.
    std::vector<std::vector<double>> second = play_whole_match(&second_rules);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); i++)
        ASSERT_EQ(first[i], second[i]) << "frame " << i + 1;
    EXPECT_GT(head_z, 2.5);
}

// A rebuild for more players keeps the fighters' names and never hands a
// ghost's name to a new fighter; going back to fewer keeps the ghosts'.
TEST_F(NewGameTest, RebuildForMorePlayersNamesTheNewFightersNotAfterGhosts)
{
    start();
    set_player_name2(0, "me");
    ASSERT_STREQ(players[2].name, "GHOST1");
    for (int n : {3, 4, 2}) {
        rules.players = n;
        start();
        ASSERT_EQ(match_state.num_players, n);
        EXPECT_STREQ(players[0].name, "me") << n;
        EXPECT_STREQ(players[1].name, "uke") << n;
        const char *fighters[4] = {"me", "uke", "player3", "player4"};
        for (int i = 2; i < n; i++)
            EXPECT_STREQ(players[i].name, fighters[i]) << n;
        for (int k = 0; k < n; k++) {
            std::string ghost = "GHOST" + std::to_string(k + 1);
            EXPECT_EQ(std::string(players[n + k].name), ghost) << n;
        }
    }
}

// A replay whose NEWGAME line holds a rule the console would refuse (a
// negative match length would never end) is not played: reading stops with
// a message and the match in hand stays as it was.
TEST(NewgameRefusal, ReplayWithRulesOutOfRangeIsNotPlayed)
{
    core_outward = quiet_core_outward();
    game_init();
    GameRules rules;
    memset(&rules, 0, sizeof rules);
    fill_default_rules(0, &rules);
    start_game_with_rules(0, 0, &rules);
    int before = current_rules.matchframes;
    std::string path = test_tmp_path("negative_length.rpl");
    ASSERT_TRUE(write_whole_file(path, "#!/usr/bin/zylomach\nVERSION 10\n"
                                       "NEWGAME 0; -5 10 0 0 0 2 100 0 0 classic 0 0 100 0 0 0 1 0 2 0 0 0 0 0 0\n"
                                       "FRAME 0; 0 0\n"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_replay(path.c_str()), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("NEWGAME refused: field 1 is -5"), std::string::npos) << err;
    EXPECT_NE(err.find("not played: its game rules are out of range"), std::string::npos) << err;
    EXPECT_EQ(current_rules.matchframes, before);
    EXPECT_EQ(replay_rules, nullptr);
    game_shutdown();
}

namespace {

// The fighters' bodies and shapes, to the bit: positions, rotations and the
// sizes of their boxes, capsules and spheres.
uint64_t fighters_and_shapes_hash()
{
    uint64_t h = HASH_START;
    auto mix = [&](const dReal *v, int n) { hash_mix(&h, v, n); };
    for (int r = 0; r < match_state.num_players; r++) {
        for (int b = 0; b < NUM_BODIES; b++) {
            mix(dBodyGetPosition(players[r].body[b]), 3);
            mix(dBodyGetRotation(players[r].body[b]), 12);
            dGeomID g = players[r].geom[b];
            dReal size[3] = {0, 0, 0};
            if (dGeomGetClass(g) == dBoxClass)
                dGeomBoxGetLengths(g, size);
            else if (dGeomGetClass(g) == dCapsuleClass)
                dGeomCapsuleGetParams(g, &size[0], &size[1]);
            else if (dGeomGetClass(g) == dSphereClass)
                size[0] = dGeomSphereGetRadius(g);
            mix(size, 3);
        }
        for (int j = 0; j < NUM_JOINTS; j++) {
            double pose[3], rot[12];
            if (geom_world_pose(players[r].joint_geom[j], pose, rot) == 0)
                mix(pose, 3);
        }
    }
    return h;
}

// What a script's set_body_pos, set_body_sides and set_joint_pos write (and
// set_joint_radius, which also names the rules' mod "custom_creation"): the
// fighter's template rows, and the bodies, shapes and spheres at once.
void script_edits_fighter_template(int p, int radius)
{
    if (radius) {
        current_world.joint_tables[p][JOINT_R_ELBOW].radius *= 2.0f;
        dGeomSphereSetRadius(players[p].joint_geom[JOINT_R_ELBOW], current_world.joint_tables[p][JOINT_R_ELBOW].radius);
        n_strncpyz(current_rules.mod, "custom_creation", sizeof current_rules.mod);
    }
    BodyDef *chest = &current_world.body_tables[p][BODY_CHEST];
    chest->position[2] += 0.5f;
    dBodyID body = players[p].body[BODY_CHEST];
    const dReal *at = dBodyGetPosition(body);
    dBodySetPosition(body, at[0], at[1], at[2] + 0.5);
    BodyDef *hand = &current_world.body_tables[p][BODY_R_HAND];
    hand->sides[0] *= 3.0f;
    hand->sides[1] *= 3.0f;
    set_hand_geom_size(p, BODY_R_HAND, 0);
    current_world.joint_tables[p][JOINT_ABS].anchor[0] += 0.25f;
}

struct TemplateCase {
    const char *what;
    const char *mod;
    int edit_in_online_game;   // 0: in a local game before the first online one
    int radius;                // a joint sphere's radius too
};

}  // namespace

// An online game starts from the fighters of its rules' mod, whatever a
// script did to the templates before: every client's fighters are the same.
TEST_F(NewGameTest, OnlineGameStartsFromTheTemplateOfItsMod)
{
    in_runtime_root();
    const TemplateCase cases[] = {
        {"classic, edited in a local game", "classic", 0, 0},
        {"classic, edited in a local game, a joint's radius too", "classic", 0, 1},
        {"classic, edited in an online game, the same rules again", "classic", 1, 0},
        {"classic, edited in an online game, a joint's radius too", "classic", 1, 1},
        {"a named mod, edited in a local game", "pillars.zmm", 0, 0},
        {"a named mod, edited in an online game, the same rules again", "pillars.zmm", 1, 0},
    };
    for (const TemplateCase &c : cases) {
        GameRules online;
        memset(&online, 0, sizeof online);
        fill_default_rules(1, &online);
        n_strncpyz(online.mod, c.mod, sizeof online.mod);

        // A client that never ran the script.
        game_shutdown();
        game_init();
        GameRules fresh = online;
        start_game_with_rules(GAME_ONLINE, 0, &fresh);
        uint64_t clean = fighters_and_shapes_hash();
        std::vector<BodyDef> clean_bodies(current_world.body_tables[0],
                                          current_world.body_tables[0] + BODY_TABLE_ROWS);
        std::vector<JointDef> clean_joints(current_world.joint_tables[0],
                                           current_world.joint_tables[0] + JOINT_TABLE_ROWS);

        game_shutdown();
        game_init();
        last_mod_name[0] = '\0';
        if (c.edit_in_online_game) {
            GameRules first = online;
            start_game_with_rules(GAME_ONLINE, 0, &first);
        } else {
            GameRules local;
            memset(&local, 0, sizeof local);
            fill_default_rules(0, &local);
            n_strncpyz(local.mod, c.mod, sizeof local.mod);
            start_game_with_rules(GAME_LOCAL, 0, &local);
        }
        script_edits_fighter_template(0, c.radius);
        script_edits_fighter_template(1, c.radius);
        ASSERT_NE(fighters_and_shapes_hash(), clean) << c.what;
        GameRules next = online;
        start_game_with_rules(GAME_ONLINE, 0, &next);
        EXPECT_EQ(fighters_and_shapes_hash(), clean) << c.what;
        // The templates a later rebuild would take are the mod's too.
        for (int p = 0; p < 2; p++) {
            EXPECT_EQ(memcmp(current_world.body_tables[p], clean_bodies.data(),
                             sizeof(BodyDef) * BODY_TABLE_ROWS), 0) << c.what << " " << p;
            EXPECT_EQ(memcmp(current_world.joint_tables[p], clean_joints.data(),
                             sizeof(JointDef) * JOINT_TABLE_ROWS), 0) << c.what << " " << p;
        }
        if (strcmp(c.mod, "classic") == 0) {
            EXPECT_EQ(memcmp(default_body_templates, builtin_body_table, sizeof default_body_templates), 0)
                << c.what;
            EXPECT_EQ(memcmp(default_joint_templates, builtin_joint_table, sizeof default_joint_templates), 0)
                << c.what;
        }
    }
}
