/*
 * Tests the mod reader and writer, then plays whole matches of mods built at the limits the reader
 * accepts. The reader fills shared globals: mod_body_sets and mod_joint_sets hold the body and
 * joint templates, mod_world holds objects, gravity and friction, and mod_rules holds the rules
 * from a gamerule section. assign_player_templates must run after a read and before anything reads
 * mod_world's per-player tables. Each ModFile test starts by reading an empty file, so it begins
 * from built-in values. ModPhysics builds a real world from the mod, plays a match with a fixed
 * command sequence, and checks that the match ends and no body position goes infinite or NaN.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ode/ode.h>
#include <cstring>
#include <string>

#include "core/mod.h"
#include "core/motors.h"
#include "core/newgame.h"
#include "core/outward.h"
#include "core/step.h"
#include "core/world.h"
#include "core/records.h"
#include "core/rules.h"
#include "core/text.h"
#include "support/kill_write.h"
#include "support/test_support.h"

namespace {

// Reads a mod from text written to a scratch file.
int read_mod_text(const char *name, const std::string &text)
{
    // Mode "w" truncates the file, so writing the same name again replaces the earlier text; the
    // Diagnostics loop relies on this to read an empty file before every case.
    std::string path = test_tmp_path(name);
    FILE *f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    // The tests expect 0 when the file opened, even if some of its lines were refused, and 1 when
    // it could not be opened.
    return read_mod(path.c_str());
}

// Runs one line through parse_mod_cmd on its own and returns what it printed to stderr; an empty
// result means the line was taken without complaint. The section opened by an earlier line still
// applies, which is how a case's setup line gives context to the line under test.
std::string parse_stderr(const char *line)
{
    testing::internal::CaptureStderr();
    parse_mod_cmd(line);
    return testing::internal::GetCapturedStderr();
}

class ModFile : public ::testing::Test {
protected:
    // Default rules go into mod_rules before the read, because a gamerule section in the file
    // writes straight into mod_rules.
    void SetUp() override
    {
        match_state.num_players = 2;
        fill_default_rules(0, &mod_rules);
        ASSERT_EQ(read_mod_text("empty.zmm", ""), 0);
    }
};

TEST_F(ModFile, Diagnostics)
{
    // Each case is an optional context line, the line under test, and its exact stderr output,
    // newline included; an empty message means the line was accepted.
    struct Case {
        const char *setup;   // a line run first (may be null)
        const char *line;
        const char *message;
    };
    // Some cases mark limits. A joint radius of 10 is accepted and 10.5 refused, while a body
    // takes radius 50. Env_obj accepts neither 0 nor 17. "pos" followed only by spaces counts as
    // having no parameter. A "force" line outside any body prints nothing.
    const Case cases[] = {
        {nullptr, "frobnicate 1", "parse_mod_cmd no op found frobnicate 1\n"},
        {nullptr, "pos", "pos needs a parameter\n"},
        {nullptr, "pos   ", "pos needs a parameter\n"},
        {nullptr, "sides 1 1 1", "sides statement out of context\n"},
        {nullptr, "range 0 1", "range statement out of context\n"},
        {nullptr, "pos 1 2 3", "pos statement out of context\n"},
        {nullptr, "axis 1 0 0", "axis statement out of context\n"},
        {nullptr, "rot 1 0 0", "rotate statement out of context\n"},
        {nullptr, "color 1 0 0", "color statement out of context\n"},
        {nullptr, "shape box", "shape statement out of context\n"},
        {nullptr, "material steel", "material statement out of context\n"},
        {nullptr, "mass 1", "mass statement out of context\n"},
        {nullptr, "velocity 1", "velocity statement out of context\n"},
        {nullptr, "strength 1", "strength statement out of context\n"},
        {nullptr, "flag 1", "flag statement out of context\n"},
        {nullptr, "radius 1", "Unexpected radius command\n"},
        {nullptr, "force 1 2 3", ""},
        {nullptr, "player 4", "Invalid player index: 4\n"},
        {nullptr, "player -1", "Invalid player index: -1\n"},
        {nullptr, "env_obj 17", "Environment object out of range (17)\n"},
        {nullptr, "env_obj 0", "Environment object out of range (0)\n"},
        {nullptr, "gravity 1 2", "not enough arguments to gravity\n"},
        {nullptr, "body nose", "no such body nose\n"},
        {nullptr, "joint elbow", "no such joint elbow\n"},
        {"body head", "sides 1", "not enough arguments to sides\n"},
        {"body head", "sides 1 -1", "arguments negative\n"},
        {"body r_hand", "alt_sides -1 1 1", "arguments negative\n"},
        {"body r_hand", "alt_sides 1", "not enough arguments to alt_sides\n"},
        {"body head", "pos 1 2", "not enough arguments to pos\n"},
        {"body head", "rot 1 2", "not enough arguments to rot\n"},
        {"body head", "color 1 2", "not enough arguments to color\n"},
        {"body head", "force 1", "not enough arguments to force\n"},
        {"body head", "shape cone", "No such shape (cone)\n"},
        {"body head", "material wood", "Unknown material (wood)\n"},
        {"body head", "range 0 1", "range statement out of context\n"},
        {"joint neck", "range 1", "not enough arguments to range\n"},
        {"joint neck", "axis 1 0", "not enough arguments to axis\n"},
        {"joint neck", "sides 1 1", "sides statement out of context\n"},
        // An unknown body leaves no body to write to.
        {"body nose", "pos 1 2 3", "pos statement out of context\n"},
        {"joint nose", "radius 1", "Unexpected radius command\n"},
        // A joint sphere wider than the world step can take; a body may be.
        {"joint neck", "radius 10.5", "refused radius: 10.5\n"},
        {"joint neck", "radius 10", ""},
        {"body head", "radius 50", ""},
        {"env_obj 2", "mass 0", "mass must be above 0 (0)\n"},
        {"env_obj 2", "mass -3", "mass must be above 0 (-3)\n"},
        {"world", "color 1 2 3", ""},
        {"blood", "color 1", ""},
        {"# a comment", "", ""},
    };
    for (const Case &c : cases) {
        // Reading the empty file again resets the parser before each case, so the section opened
        // by one case's setup line cannot carry over into the next case.
        ASSERT_EQ(read_mod_text("diag.zmm", ""), 0);
        if (c.setup)
            parse_stderr(c.setup);
        EXPECT_EQ(parse_stderr(c.line), c.message) << c.line;
    }
}

TEST_F(ModFile, PropertiesLand)
{
    // Lines end in CR LF and property lines are indented, as in the shipped files; both must be
    // accepted.
    const char *text =
        "body head\r\n"
        "   radius 0.3\r\n"
        "   rot 180 0 0\r\n"
        "joint l_axilla\r\n"
        "   range -0.5 0.75\r\n"
        "   strength 9\r\n"
        "env_obj 16\r\n"
        "   color 0.5 0.25 1\r\n"
        "   mass 2\r\n"
        "world\r\n"
        "   gravity 0 0 -5\r\n"
        "   friction 300\r\n";
    ASSERT_EQ(read_mod_text("props.zmm", text), 0);
    // On a body, "radius" writes the first side.
    EXPECT_FLOAT_EQ(mod_body_sets[0][0].sides[0], 0.3f);
    // Rotations are given in degrees and stored in radians: 180 becomes pi.
    EXPECT_FLOAT_EQ(mod_body_sets[0][0].rotation[0], (float)M_PI);
    // The test expects l_axilla's range and strength in row 7 of the joint set.
    EXPECT_FLOAT_EQ(mod_joint_sets[0][7].lo_stop, -0.5f);
    EXPECT_FLOAT_EQ(mod_joint_sets[0][7].hi_stop, 0.75f);
    EXPECT_FLOAT_EQ(mod_joint_sets[0][7].strength, 9.0f);
    // Object numbers in the file start at 1: "env_obj 16" fills objects[15].
    EnvObject &o = mod_world.objects[15];
    EXPECT_EQ(o.used, 1);
    EXPECT_FLOAT_EQ(o.colour[2], 1.0f);
    // The color line gives three components, and the fourth component is expected to be 1.
    EXPECT_FLOAT_EQ(o.colour[3], 1.0f);   // alpha defaults to 1
    EXPECT_DOUBLE_EQ(o.mass, 2.0);
    EXPECT_FLOAT_EQ(mod_world.gravity[2], -5.0f);
    EXPECT_FLOAT_EQ(mod_world.ground_mu, 300.0f);
    // A file with no "player" line writes the shared set 0, so after assign_player_templates every
    // player, ghosts included, points at set 0.
    EXPECT_EQ(mod_parser.shared, 1);
    assign_player_templates();
    for (int p = 0; p < MAX_PLAYERS; p++)
        EXPECT_EQ(mod_world.body_tables[p], mod_body_sets[0]);
}

TEST_F(ModFile, FreshStateEachFile)
{
    // This file ends inside a gamerule section and leaves a nonzero rotation on object 1.
    ASSERT_EQ(read_mod_text("a.zmm", "env_obj 1\r\n   rot 0 90 0\r\ngamerule\r\n"), 0);
    EXPECT_NE(mod_world.objects[0].rotation[1], 0.0);
    // The next file starts outside any section and with zero rotations.
    ASSERT_EQ(read_mod_text("b.zmm", "env_obj 1\r\n"), 0);
    // The second read found object 1 with no rotation, so per-object values are reset for each
    // file.
    EXPECT_EQ(mod_world.objects[0].rotation[1], 0.0);
    // A rule name is recognised only inside a gamerule section; after the fresh read it is an
    // unknown command.
    EXPECT_EQ(parse_stderr("matchframes 9"), "parse_mod_cmd no op found matchframes 9\n");
}

TEST_F(ModFile, GameruleSection)
{
    ASSERT_EQ(read_mod_text("rules.zmm",
                            "gamerule\r\n"
                            "matchframes 777\r\n"
                            "pos 1 2 3\r\n"),
              0);
    // Inside the section, known rule names set mod_rules, and any other line is handled as an
    // ordinary command.
    EXPECT_EQ(mod_rules.matchframes, 777);
    // "pos" is no rule: it runs as a command, out of context here.
    EXPECT_EQ(parse_stderr("pos 1 2 3"), "pos statement out of context\n");
    // A 3000-digit value must be read without overrunning a buffer; the test only asks that
    // parsing it returns.
    std::string longval(3000, '7');
    parse_stderr(("matchframes " + longval).c_str());   // bounded, no overflow
}

TEST_F(ModFile, PlayerSets)
{
    match_state.num_players = 2;
    // "player 1" sends the following body lines to template set 1 instead of the shared set.
    ASSERT_EQ(read_mod_text("sets.zmm",
                            "player 1\r\nbody head\r\nradius 0.5\r\n"),
              0);
    assign_player_templates();
    EXPECT_EQ(mod_world.body_tables[0], mod_body_sets[0]);
    EXPECT_EQ(mod_world.body_tables[1], mod_body_sets[1]);
    // Players 1 and 3 share set 1, which pairs each fighter with its ghost; players 0 and 2 keep
    // set 0.
    EXPECT_EQ(mod_world.body_tables[3], mod_body_sets[1]);   // ghost of fighter 1
    EXPECT_FLOAT_EQ(mod_world.body_tables[1][BODY_HEAD].sides[0], 0.5f);
    // Set 0 keeps the built-in head size, 0.2.
    EXPECT_FLOAT_EQ(mod_world.body_tables[0][BODY_HEAD].sides[0], 0.2f);
}

// The property lines after a refused "env_obj" or "player" line belong to
// the refused object: they change neither the object before it nor the set
// of body and joint templates every fighter shares.
TEST_F(ModFile, LinesOfARefusedObjectAreRefusedWithIt)
{
    match_state.num_players = 2;
    testing::internal::CaptureStderr();
    // The objects are 3 (accepted), 17 (refused), then players 4 (refused), 1 (accepted) and 9
    // (refused). Every property line under a refused line must be refused too.
    ASSERT_EQ(read_mod_text("refused.zmm",
                            "env_obj 3\r\n   pos 1 2 0.5\r\n   mass 4\r\n"
                            "env_obj 17\r\n   pos 9 9 9\r\n   mass 50\r\n   shape sphere\r\n"
                            "   color 1 0 0\r\n   sides 3 3 3\r\n   flag 8\r\n"
                            "player 4\r\nbody head\r\n   sides 0.9 0.9 0.9\r\n"
                            "joint neck\r\n   radius 0.7\r\n   strength 99\r\n"
                            "player 1\r\nbody head\r\n   sides 0.3 0.3 0.3\r\n"
                            "player 9\r\nbody chest\r\n   pos 5 5 5\r\n"),
              0);
    std::string err = testing::internal::GetCapturedStderr();
    const EnvObject &third = mod_world.objects[2];
    // Object 3 keeps only its own lines: none of the later shape, color, sides or flag lines reach
    // it.
    EXPECT_FLOAT_EQ((float)third.position[0], 1.0f);
    EXPECT_FLOAT_EQ((float)third.position[2], 0.5f);
    EXPECT_DOUBLE_EQ(third.mass, 4.0);
    EXPECT_EQ(third.shape, SHAPE_BOX);
    EXPECT_EQ(third.flags, 0);
    // The shared set (and set 1 besides its own head) keep the built-in
    // values.
    EXPECT_FLOAT_EQ(mod_body_sets[0][0].sides[0], 0.2f);
    // Set 0's neck is compared against builtin_joint_table, so a refused player's joint lines must
    // not land in the shared set.
    EXPECT_FLOAT_EQ(mod_joint_sets[0][0].radius, builtin_joint_table[0].radius);
    EXPECT_FLOAT_EQ(mod_joint_sets[0][0].strength, builtin_joint_table[0].strength);
    EXPECT_FLOAT_EQ(mod_body_sets[1][0].sides[0], 0.3f);
    EXPECT_FLOAT_EQ(mod_body_sets[1][2].position[0], builtin_body_table[2].position[0]);
    // The refusals, at most a few lines of them for the file.
    EXPECT_EQ(err.rfind("Environment object out of range (17)\npos statement out of context\n"
                        "mass statement out of context\n", 0), 0u) << err;
    // Once the number of shown diagnostics is used up, the rest of the file's refusals are
    // reported as a single summary line with a count.
    EXPECT_NE(err.find("refused.zmm: \xe2\x80\xa6 and 8 more lines refused\n"), std::string::npos)
        << err;
    // The number of lines counts the FILE_DIAGNOSTICS_SHOWN messages plus that one summary line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), FILE_DIAGNOSTICS_SHOWN + 1) << err;
}

TEST_F(ModFile, MissingFile)
{
    testing::internal::CaptureStderr();
    // A missing file returns 1 and prints one line that names its path.
    EXPECT_EQ(read_mod("data/mod/not-there.zmm"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to open mod data/mod/not-there.zmm\n");
}

bool same_body(const BodyDef &a, const BodyDef &b)
{
    // Arrays are compared with memcmp, that is bit by bit, so 0 and -0 differ; scalar fields are
    // compared with ==.
    return a.shape == b.shape && a.material == b.material && a.flags == b.flags &&
           !memcmp(a.position, b.position, sizeof a.position) &&
           !memcmp(a.rotation, b.rotation, sizeof a.rotation) &&
           !memcmp(a.sides, b.sides, sizeof a.sides) &&
           !memcmp(a.alt_sides, b.alt_sides, sizeof a.alt_sides) &&
           !memcmp(a.colour, b.colour, sizeof a.colour) &&
           !memcmp(a.force, b.force, sizeof a.force);
}

bool same_joint(const JointDef &a, const JointDef &b)
{
    // Applies the same bitwise rule to joints: anchor, axis and colour by memcmp, all other fields
    // by ==.
    return !memcmp(a.anchor, b.anchor, sizeof a.anchor) &&
           !memcmp(a.axis, b.axis, sizeof a.axis) && a.radius == b.radius &&
           a.hi_stop == b.hi_stop && a.lo_stop == b.lo_stop && a.strength == b.strength &&
           a.velocity == b.velocity && a.material == b.material && a.flags == b.flags &&
           !memcmp(a.colour, b.colour, sizeof a.colour);
}

void expect_same_world(const WorldDescription &a, const WorldDescription &b, int n)
{
    // Only the first n players' tables are compared; the environment objects and world values are
    // always compared in full.
    for (int p = 0; p < n; p++) {
        for (int i = 0; i < NUM_BODIES; i++)
            EXPECT_TRUE(same_body(a.body_tables[p][i], b.body_tables[p][i]))
                << "player " << p << " body " << i;
        for (int j = 0; j < NUM_JOINTS; j++)
            EXPECT_TRUE(same_joint(a.joint_tables[p][j], b.joint_tables[p][j]))
                << "player " << p << " joint " << j;
    }
    for (int i = 0; i < NUM_ENV_OBJECTS; i++) {
        const EnvObject &x = a.objects[i], &y = b.objects[i];
        EXPECT_EQ(x.used, y.used) << "object " << i;
        // Fields are compared only when both objects are in use; an unused slot must match only in
        // its used flag.
        if (!x.used || !y.used)
            continue;
        EXPECT_EQ(x.shape, y.shape);
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.material[0], y.material[0]);
        EXPECT_EQ(x.mass, y.mass);
        EXPECT_FALSE(memcmp(x.position, y.position, sizeof x.position)) << "object " << i;
        EXPECT_FALSE(memcmp(x.sides, y.sides, sizeof x.sides)) << "object " << i;
        EXPECT_FALSE(memcmp(x.colour, y.colour, sizeof x.colour)) << "object " << i;
        // Rotations pass through a degree and radian conversion on the round trip, so they are
        // compared within 1e-9 instead of bit for bit.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(x.rotation[k], y.rotation[k], 1e-9) << "object " << i;
    }
    EXPECT_FALSE(memcmp(a.gravity, b.gravity, sizeof a.gravity));
    EXPECT_EQ(a.ground_mu, b.ground_mu);
    EXPECT_EQ(a.mod_version, b.mod_version);
    EXPECT_STREQ(a.mod_text, b.mod_text);
}

// Keeps a copy of the mod's tables and points a description at it.
struct WorldCopy {
    WorldDescription world;
    BodyDef bodies[MOD_TEMPLATE_SETS][BODY_TABLE_ROWS];
    JointDef joints[MOD_TEMPLATE_SETS][JOINT_TABLE_ROWS];

    void take()
    {
        assign_player_templates();
        world = mod_world;
        memcpy(bodies, mod_body_sets, sizeof bodies);
        memcpy(joints, mod_joint_sets, sizeof joints);
        for (int p = 0; p < MAX_PLAYERS; p++) {
            // Each player's pointer is moved to the same offset in the copy. Worked example: a
            // player on set 1 points at mod_body_sets[0] + BODY_TABLE_ROWS, so its copy points at
            // bodies[0] + BODY_TABLE_ROWS, which is bodies[1]. This works because the sets are
            // rows of one contiguous array.
            world.body_tables[p] = bodies[0] + (mod_world.body_tables[p] - mod_body_sets[0]);
            world.joint_tables[p] = joints[0] + (mod_world.joint_tables[p] - mod_joint_sets[0]);
        }
    }
};

TEST_F(ModFile, WriteReadRoundTrip)
{
    // A null entry means the built-in world, taken from an empty file; the others are shipped mods
    // under runtime_root.
    const char *mods[] = {nullptr, "strongman.zmm", "pillars.zmm"};
    for (const char *name : mods) {
        SCOPED_TRACE(name ? name : "default");
        if (name) {
            std::string path = std::string(runtime_root()) + "/data/mod/" + name;
            ASSERT_EQ(read_mod(path.c_str()), 0);
        } else {
            ASSERT_EQ(read_mod_text("default.zmm", ""), 0);
        }
        // The rules are saved before writing, because the following read replaces mod_rules and
        // must reproduce it byte for byte.
        GameRules rules_before = mod_rules;
        static WorldCopy first, second;
        first.take();
        std::string out = test_tmp_path("roundtrip.zmm");
        // Writes the copied description out and reads it back; the second copy must match the
        // first table by table and object by object.
        ASSERT_EQ(write_mod(&first.world, out.c_str()), 0);
        ASSERT_EQ(read_mod(out.c_str()), 0);
        second.take();
        expect_same_world(first.world, second.world, match_state.num_players);
        EXPECT_EQ(memcmp(&rules_before, &mod_rules, sizeof mod_rules), 0);

        // Lines end with CR LF.
        FILE *f = fopen(out.c_str(), "rb");
        char line[256];
        // Only the first line is checked. fgets keeps the newline, so a CR LF ending puts '\r' at
        // len - 2.
        ASSERT_TRUE(fgets(line, sizeof line, f));
        fclose(f);
        size_t len = strlen(line);
        ASSERT_GE(len, 2u);
        EXPECT_EQ(line[len - 2], '\r');
    }
}

TEST_F(ModFile, KillDuringExportLeavesAWholeMod)
{
    // The old file is the default world, the new one a shipped mod.
    ASSERT_EQ(read_mod_text("default.zmm", ""), 0);
    static WorldCopy before, after;
    before.take();
    std::string path = test_tmp_path("kill_export.zmm");
    ASSERT_EQ(write_mod(&before.world, path.c_str()), 0);
    std::string old_content = read_whole_file(path);
    std::string mod = std::string(runtime_root()) + "/data/mod/strongman.zmm";
    ASSERT_EQ(read_mod(mod.c_str()), 0);
    after.take();
    ASSERT_EQ(write_mod(&after.world, path.c_str()), 0);
    std::string new_content = read_whole_file(path);
    ASSERT_NE(old_content, new_content);
    // The support helper repeats the write while killing it and is given both contents; the test
    // name states the rule that the file must always be a whole mod.
    expect_whole_after_kills(path, old_content, new_content,
                             [&] { write_mod(&after.world, path.c_str()); });
    // A killed write can leave temporary files next to the target; they are removed so they cannot
    // affect later tests.
    remove_stale_temporaries(path);

    testing::internal::CaptureStderr();
    // A path in a directory that does not exist makes write_mod return 1, and its message names
    // the path.
    EXPECT_EQ(write_mod(&after.world, "/nonexistent/x.zmm"), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent/x.zmm"), std::string::npos);
}

// The mod the help names is the built-in world written out: read, it gives
// the built-in fighters exactly, with one template set for every player.
TEST_F(ModFile, ShippedClassicIsTheBuiltInWorld)
{
    static WorldCopy builtin, classic;
    // The empty read gives the built-in world, which is the reference classic.zmm must match.
    ASSERT_EQ(read_mod_text("default.zmm", ""), 0);
    builtin.take();
    std::string path = std::string(runtime_root()) + "/data/mod/classic.zmm";
    testing::internal::CaptureStderr();
    ASSERT_EQ(read_mod(path.c_str()), 0);
    // The shipped classic file must read with no diagnostics at all.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    classic.take();
    EXPECT_EQ(classic.world.mod_version, 1);
    EXPECT_STREQ(classic.world.mod_text, "Classic: the built-in fighters");
    // Version and description text legitimately differ, so they are copied over from the built-in
    // world before the comparison.
    classic.world.mod_version = builtin.world.mod_version;
    memcpy(classic.world.mod_text, builtin.world.mod_text, sizeof classic.world.mod_text);
    // Comparing 2, 3 and then 4 players covers every player's template pointer, ghosts included.
    // The player count is set back to 2 afterwards.
    for (int players = 2; players <= 4; players++) {
        match_state.num_players = players;
        expect_same_world(builtin.world, classic.world, players);
    }
    match_state.num_players = 2;
}

TEST_F(ModFile, ShippedModsSayWhatTheyChange)
{
    std::string dir = std::string(runtime_root()) + "/data/mod/";
    ASSERT_EQ(read_mod((dir + "strongman.zmm").c_str()), 0);
    EXPECT_FLOAT_EQ(mod_body_sets[0][0].sides[0], 0.24f);
    EXPECT_FLOAT_EQ(mod_joint_sets[0][5].strength, 6.0f);
    EXPECT_STREQ(mod_world.mod_text, "Strongman: thick limbs and strong joints");

    // The rules are reset before pillars so that its gamerule values are checked against defaults
    // and not against strongman's leftovers.
    fill_default_rules(0, &mod_rules);
    ASSERT_EQ(read_mod((dir + "pillars.zmm").c_str()), 0);
    EXPECT_TRUE(mod_world.objects[0].used && mod_world.objects[1].used &&
                mod_world.objects[2].used);
    EXPECT_EQ(mod_world.objects[0].flags, ENV_STATIC);
    EXPECT_EQ(mod_rules.matchframes, 800);
    EXPECT_EQ(mod_rules.turnframes_count, 2);
    EXPECT_EQ(mod_rules.flags & RULE_FLAG_FRACTURE, RULE_FLAG_FRACTURE);
}

}  // namespace

// ---- mods at the corners of what the reader accepts play whole matches --------

namespace {

// The names are in table order, so body b in corner_mod's text is row b of the templates.
const char *const mod_body_names[NUM_BODIES] = {
    "head",   "breast", "chest",   "stomach", "groin",   "r_pecs", "r_biceps",
    "r_triceps", "l_pecs", "l_biceps", "l_triceps", "r_hand", "l_hand", "r_butt",
    "l_butt", "r_thigh", "l_thigh", "l_leg",   "r_leg",   "r_foot", "l_foot"};
const char *const mod_joint_names[NUM_JOINTS] = {
    "neck",    "chest",   "lumbar",  "abs",     "r_pecs",  "r_shoulder", "r_elbow",
    "l_pecs",  "l_shoulder", "l_elbow", "r_wrist", "l_wrist", "r_glute", "l_glute",
    "r_hip",   "l_hip",   "r_knee",  "l_knee",  "r_ankle", "l_ankle"};

// Every joint with the given lines, every body (or every second one, from
// the first or the second) with the given sides.
std::string corner_mod(const char *joint_lines, const char *sides, const char *other_sides)
{
    std::string text;
    for (const char *j : mod_joint_names)
        text += std::string("joint ") + j + "\r\n" + joint_lines;
    for (int b = 0; b < NUM_BODIES; b++) {
        // Odd indices get other_sides when it is given. With null sides no body lines are written,
        // so the bodies stay built-in. Example: b = 1 ("breast") uses other_sides, b = 0 ("head")
        // uses sides.
        const char *s = (b % 2 && other_sides) ? other_sides : sides;
        if (s)
            text += std::string("body ") + mod_body_names[b] + "\r\n   sides " + s + "\r\n";
    }
    return text;
}

struct MatchEnd {
    int ended = 0;
};
MatchEnd match_end;
// This is installed as core_outward.hook_end_game, so a match that ends sets match_end.ended.
void note_end_game(int) { match_end.ended = 1; }

class ModPhysics : public ::testing::Test {
protected:
    void SetUp() override
    {
        match_end = MatchEnd();
        // A default CoreOutward with only the end hook set, so the only outside effect a test sees
        // is the end of the match.
        core_outward = CoreOutward();
        core_outward.hook_end_game = note_end_game;
        game_init();
        frame_tick = 1000;
        selected_player = -1;
    }
    void TearDown() override
    {
        game_shutdown();
        core_outward = CoreOutward();
    }

    // Reads the mod and starts a local match of it as a game start does.
    void start_mod_match(const char *name, const std::string &text, int matchframes)
    {
        match_state.num_players = 2;
        fill_default_rules(0, &mod_rules);
        ASSERT_EQ(read_mod_text(name, text), 0);
        // The order matters: the old world is destroyed, templates are assigned from the new read,
        // and the world is built from mod_world before the match starts on it.
        destroy_world();
        assign_player_templates();
        build_world(&mod_world);
        GameRules rules = mod_rules;
        // The mod's rules are kept except for the match length, which each case sets itself.
        rules.matchframes = matchframes;
        current_rules = rules;
        start_game_with_rules(0, 1, &rules);
        // REPLAY_LIVE is set before new_game_reset, so the reset starts a live match.
        replay_mode = REPLAY_LIVE;
        new_game_reset(0);
    }

    // Plays the match the way a player does: each turn every joint gets a
    // state from a fixed sequence and the turn starts. Returns the frames
    // stepped.
    int play(unsigned seed, int max_frames)
    {
        // x is a linear congruential generator (multiplier 1103515245, increment 12345), so a seed
        // always gives the same sequence. Bits 16 and up, taken mod 4, plus 1 give a state from 1
        // to 4.
        unsigned x = seed;
        int frames = 0;
        for (; frames < max_frames && !match_state.game_over; frames++) {
            // Commands are given only while the game is paused or a ghost is running, that is,
            // when a turn is waiting, and start_turn then starts it; on other frames the step just
            // runs.
            if ((match_state.game_paused || match_state.ghost_mode != GHOST_OFF)) {
                for (int p = 0; p < 2; p++)
                    for (int j = 0; j < NUM_JOINTS; j++) {
                        x = x * 1103515245u + 12345u;
                        set_commanded_joint_state(p, j, 1 + (int)((x >> 16) % 4));
                    }
                start_turn(0);
            }
            step_frame(0);
            // The frame clock moves 16 ticks each frame, as in real play.
            frame_tick += 16;
        }
        return frames;
    }
};

TEST_F(ModPhysics, AcceptedCornersPlayWholeMatches)
{
    struct Case {
        const char *what;
        const char *joints;
        const char *sides;
        const char *other_sides;
        int matchframes;
    };
    // Each case pushes joint strength, velocity, sphere radius or range, and body size to the edge
    // of what the reader accepts; negative strength and velocity are included. The case with
    // radius-10 joint spheres runs a 200-frame match, the others 500.
    const Case cases[] = {
        {"strongest, fastest, smallest", "   strength 1000000\r\n   velocity 1000000\r\n",
         "0.001 0.001 0.001", nullptr, 500},
        {"fastest, smallest", "   velocity 1000000\r\n", "0.001 0.001 0.001", nullptr, 500},
        {"strongest backwards, smallest", "   strength -1000000\r\n   velocity -1000000\r\n",
         "0.001 0.001 0.001", nullptr, 500},
        {"smallest joint spheres, widest ranges",
         "   strength 1000000\r\n   velocity 1000000\r\n   radius 0.001\r\n   range -100 100\r\n",
         "0.001 0.001 0.001", nullptr, 500},
        {"largest joint spheres", "   strength 1000000\r\n   velocity 1000000\r\n   radius 10\r\n",
         "0.001 0.001 0.001", nullptr, 200},
        {"strongest, built-in bodies", "   strength 1000000\r\n   velocity 1000000\r\n", nullptr,
         nullptr, 500},
    };
    for (const Case &c : cases) {
        for (unsigned seed = 1; seed <= 4; seed++) {
            SCOPED_TRACE(std::string(c.what) + ", sequence " + std::to_string(seed));
            testing::internal::CaptureStderr();
            // The mod's warnings are captured and thrown away, so only the match's outcome decides
            // the test.
            start_mod_match("corner.zmm", corner_mod(c.joints, c.sides, c.other_sides),
                            c.matchframes);
            // Four times the match length leaves room for turn pauses; running out of frames shows
            // up as a match that never ended.
            int frames = play(seed, 4 * c.matchframes);
            testing::internal::GetCapturedStderr();
            EXPECT_TRUE(match_end.ended) << "after " << frames << " frames";
            // The match must end by reaching its frame limit, and no earlier.
            EXPECT_GE(match_state.match_frame, c.matchframes);
            match_end = MatchEnd();
            for (int p = 0; p < 2; p++)
                for (int b = 0; b < NUM_BODIES; b++) {
                    const dReal *x = dBodyGetPosition(players[p].body[b]);
                    // One non-finite position ends the test with ASSERT, since a broken world
                    // makes every later case meaningless.
                    ASSERT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]));
                }
        }
    }
}

}  // namespace
