/*
 * Checks the rule code through its public calls: default rule sets, the option table and named
 * options, the turn-frames list, engage positions and rotations, mod names looked up on disk, and
 * NEWGAME, ENGAGE and TEAMS lines written and read back. Most tests start from zeroed rules given
 * defaults by fill_default_rules, and compare whole structs bytewise to show that a refused value
 * changes nothing. The console setters keep narrow ranges, while parse_newgame_line takes a
 * server's values and refuses only what the game cannot hold. Some checks read globals the rule
 * code writes, such as match_state.turn_length and mod_rules.
 */
#include "core/records.h"
#include "core/rules.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every field a test does not set is zero, so bytewise comparisons of whole structs hold.
GameRules zero_rules()
{
    GameRules r;
    memset(&r, 0, sizeof r);
    return r;
}

// The arguments of a command line: everything after its first ';'.
const char *arguments_of(const char *line)
{
    // A written line such as "NEWGAME 1; 500 ..." gives " 500 ...", with its leading blank kept; a
    // line without ';' is returned whole.
    const char *semi = strchr(line, ';');
    return semi ? semi + 1 : line;
}

std::string turnframes_of(const GameRules &r)
{
    // Option 2's text is the list as parsed, joined with commas, unlike turnframes_text, which
    // keeps the text as given: "10,0,5" reads "10,5" here.
    return get_rule_text(0, 2, &r);
}

}  // namespace

TEST(Rules, DefaultsSingleAndMulti)
{
    // Only the exact value "multi" selects the multiplayer defaults; "Multi" and the empty text
    // get the single ones, and in every case the mod becomes classic.
    struct Case {
        const char *value;
        int matchframes, flags, turn_time_limit;
    } cases[] = {
        {"multi", 120, 3, 20},
        {"single", 500, 2, 0},
        {"", 500, 2, 0},
        {"Multi", 500, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        GameRules r = zero_rules();
        r.engagespace = 77;
        r.newgame_field16 = 16;
        r.newgame_field24 = 24;
        r.engage_set = 1;
        r.team[1] = 1;
        r.mod[0] = 'x';
        ASSERT_EQ(0, set_rule_by_name("default", c.value, &r));
        EXPECT_EQ(c.matchframes, r.matchframes);
        EXPECT_EQ(c.flags, r.flags);
        EXPECT_EQ(c.turn_time_limit, r.turn_time_limit);
        EXPECT_STREQ("classic", r.mod);
        EXPECT_EQ(1, r.turnframes_count);
        EXPECT_EQ(10, r.turnframes[0]);
        EXPECT_STREQ("10", r.turnframes_text);
        EXPECT_EQ(100, r.engagedistance);
        EXPECT_EQ(100, r.dismemberthreshold);
        EXPECT_EQ(2, r.players);
        EXPECT_EQ(1, r.match_mode);
        EXPECT_EQ(0, r.teams);
        // Left as they were.
        EXPECT_EQ(77, r.engagespace);
        EXPECT_EQ(16, r.newgame_field16);
        EXPECT_EQ(24, r.newgame_field24);
        EXPECT_EQ(1, r.engage_set);
        EXPECT_EQ(1, r.team[1]);
    }
    GameRules r = zero_rules();
    // Option 0's text follows get_rule_text's first argument, not the rules: the same multi rules
    // read "single" when asked with 0.
    fill_default_rules(1, &r);
    EXPECT_STREQ("multi", get_rule_text(1, 0, &r));
    EXPECT_STREQ("single", get_rule_text(0, 0, &r));
}

TEST(Rules, OptionTableAndNamedRules)
{
    int rows = 0;
    // The table ends at the first negative id, and each row's id equals its index.
    while (game_rule_options[rows].id >= 0) {
        EXPECT_EQ(rows, game_rule_options[rows].id);
        rows++;
    }
    EXPECT_EQ(26, rows);

    GameRules r = zero_rules();
    fill_default_rules(0, &r);
    // "dt" is in rows 9 and 11; the first row wins.
    EXPECT_EQ(0, set_rule_by_name("dt", "250", &r));
    EXPECT_EQ(250, r.dismemberthreshold);
    EXPECT_EQ(0, r.dojotype);
    EXPECT_STREQ("250", get_rule_text_by_name("dt", 0, &r));
    EXPECT_EQ(0, set_rule_by_name("dojotype", "3", &r));
    EXPECT_EQ(3, r.dojotype);
    EXPECT_EQ(250, r.dismemberthreshold);

    // Flag options and the flags word agree.
    EXPECT_EQ(0, set_rule_by_name("fr", "1", &r));
    EXPECT_EQ(0, set_rule_by_name("dq", "1", &r));
    // The short flag names set or clear bits of the one flags word the flags option prints; di 0
    // clears dismemberment, leaving fracture and DQ set.
    EXPECT_EQ(0, set_rule_by_name("di", "0", &r));
    EXPECT_EQ(RULE_FLAG_FRACTURE | RULE_FLAG_DQ, r.flags);
    EXPECT_STREQ("1", get_rule_text_by_name("fracture", 0, &r));
    EXPECT_STREQ("0", get_rule_text_by_name("dismemberment", 0, &r));
    EXPECT_STREQ("9", get_rule_text_by_name("flags", 0, &r));

    // Server-only and unknown names.
    EXPECT_EQ(1, set_rule_by_name("desc", "hello", &r));
    EXPECT_EQ(1, set_rule_by_name("maxclients", "5", &r));
    EXPECT_EQ(1, set_rule_by_name("nosuch", "5", &r));
    // Refused names return 1, and the text of an unknown or server-only name reads "none".
    EXPECT_STREQ("none", get_rule_text_by_name("nosuch", 0, &r));
    EXPECT_STREQ("none", get_rule_text_by_name("motd", 0, &r));

    // Numbers beyond 32 bits are held at the ends, not wrapped.
    EXPECT_EQ(0, set_rule_by_name("dqtimeout", "99999999999", &r));
    EXPECT_EQ(INT32_MAX, r.dqtimeout);

    // set_rule writes mod_rules too, and only when the name was known.
    fill_default_rules(0, &mod_rules);
    // mod_rules is given defaults just before, so the value found there can only have come from
    // this call.
    EXPECT_EQ(0, set_rule("engagedistance", "340", &r));
    EXPECT_EQ(340, r.engagedistance);
    EXPECT_EQ(340, mod_rules.engagedistance);
    EXPECT_EQ(1, set_rule("desc", "x", &r));
}

TEST(Rules, TurnframesList)
{
    GameRules r = zero_rules();
    fill_default_rules(0, &r);

    // Each text is stored as given, its values of 1 and up form the list, and the first becomes
    // match_state.turn_length; a field that is not a number is skipped and reading goes on, as
    // "12,abc,4" gives 12,4.
    struct Case {
        const char *text;
        const char *joined;
        int first;
    } cases[] = {
        {"5,10,15", "5,10,15", 5},
        {"7", "7", 7},
        {"10,0,5", "10,5", 10},    // values below 1 are skipped
        {"-3,8", "8", 8},
        {"12,abc,4", "12,4", 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(0, set_rule_by_name("tf", c.text, &r));
        EXPECT_EQ(c.joined, turnframes_of(r));
        EXPECT_STREQ(c.text, r.turnframes_text);
        EXPECT_EQ(c.first, match_state.turn_length);
    }

    // A text without a usable value keeps the list, its text and the turn
    // length.
    parse_turnframes("20,30", &r);
    // A number beyond 32 bits is unusable here, like zero, negatives and empty fields.
    for (const char *bad : {"", "0", "-5", "abc", ",,,", "0,0,-1", "99999999999"}) {
        SCOPED_TRACE(bad);
        parse_turnframes(bad, &r);
        EXPECT_EQ("20,30", turnframes_of(r));
        EXPECT_STREQ("20,30", r.turnframes_text);
        EXPECT_EQ(20, match_state.turn_length);
    }

    // Forty values: the first 32 are kept.
    std::string forty;
    for (int i = 1; i <= 40; i++)
        forty += (i > 1 ? "," : "") + std::to_string(i);
    // The list stops at 32 values, but the text is kept whole.
    parse_turnframes(forty.c_str(), &r);
    ASSERT_EQ(32, r.turnframes_count);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(i + 1, r.turnframes[i]);
    EXPECT_EQ(forty, r.turnframes_text);

    // A text longer than its buffer is cut at a comma, never inside a number.
    std::string lng;
    // Seven characters a step up to 406, plus a final 9; at most 255 are kept, the last a 6, so
    // the cut falls after a whole 123456, and the list still stops at 32.
    while (lng.size() < 400)
        lng += "123456,";
    lng += "9";
    parse_turnframes(lng.c_str(), &r);
    size_t kept = strlen(r.turnframes_text);
    EXPECT_LE(kept, 255u);
    EXPECT_EQ('6', r.turnframes_text[kept - 1]);
    EXPECT_EQ(32, r.turnframes_count);
    for (int i = 0; i < r.turnframes_count; i++)
        EXPECT_EQ(123456, r.turnframes[i]);
}

TEST(Rules, EngagePlayerPositionsAndRotations)
{
    GameRules r = zero_rules();
    fill_default_rules(0, &r);   // two players

    // For two fighters the text holds three numbers each, so 5.5 is the second fighter's second
    // coordinate; option 17 prints two decimals while engage_text keeps the text as given.
    EXPECT_EQ(0, set_rule_by_name("engageplayerpos", "1,2,3,-4,5.5,6", &r));
    EXPECT_EQ(1, r.engage_set);
    EXPECT_FLOAT_EQ(5.5f, r.engage_pos[1][1]);
    EXPECT_STREQ("1.00,2.00,3.00,-4.00,5.50,6.00", get_rule_text(0, 17, &r));
    EXPECT_STREQ("1,2,3,-4,5.5,6", r.engage_text);

    // Rotations: complete leaves the byte alone, short clears it.
    EXPECT_EQ(0, set_rule_by_name("pr", "0,0,90,0,0,270", &r));
    EXPECT_EQ(1, r.engage_set);
    EXPECT_STREQ("0,0,90,0,0,270", get_rule_text(0, 18, &r));
    EXPECT_EQ(0, set_rule_by_name("pr", "1,2,3", &r));
    EXPECT_EQ(0, r.engage_set);
    // The short text still writes the three values it read over the first fighter's rotations, and
    // the second fighter's 0,0,270 stays.
    EXPECT_STREQ("1,2,3,0,0,270", get_rule_text(0, 18, &r));

    struct Case {
        const char *text;
        int set;
    } cases[] = {
        {"1,2,3,4,5,6", 1},
        {"1,2,3,4,5,6\r", 1},    // a mod file's line end
        {"1,2,3", 0},
        {"1,2,3,4,5,6,7", 0},
        {"1,2,3,4,5,x", 0},
        {"", 0},
    };
    // Exactly six numbers set engage_set, a trailing carriage return allowed; too few, too many, a
    // non-number or nothing clears it and empties the position text.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(0, set_rule_by_name("pp", c.text, &r));
        EXPECT_EQ(c.set, r.engage_set);
        if (!c.set) {
            EXPECT_STREQ("", get_rule_text(0, 17, &r));
        }
    }

    // Four players read twelve numbers; an overlong text is cut in the copy.
    r.players = 4;
    EXPECT_EQ(0, set_rule_by_name("pp", "1,1,1,2,2,2,3,3,3,4,4,4", &r));
    EXPECT_EQ(1, r.engage_set);
    EXPECT_FLOAT_EQ(4.0f, r.engage_pos[3][2]);
    // A 600-digit text is refused, and its stored copy is cut to 255 characters.
    std::string huge(600, '9');
    EXPECT_EQ(0, set_rule_by_name("pp", huge.c_str(), &r));
    EXPECT_EQ(0, r.engage_set);
    EXPECT_EQ(255u, strlen(r.engage_text));
}

TEST(Rules, NewgameRoundTrip)
{
    GameRules a = zero_rules();
    fill_default_rules(1, &a);
    a.matchframes = 1500;
    parse_turnframes("12,34,56", &a);
    a.turn_time_limit = 3;
    a.opening_frames = 4;
    a.opening_turn_frames = 5;
    a.flags = 11;
    a.engagedistance = 7;
    a.damage = 2;
    a.sumo = 1;
    strcpy(a.mod, "aikido.zmm");
    a.newgame_field11 = 11;
    a.dojosize = 12;
    a.dismemberthreshold = 13;
    a.fracturethreshold = 14;
    a.engageheight = 15;
    a.newgame_field16 = 16;
    a.match_mode = 3;
    a.batch_frames = 18;
    a.players = 4;
    a.engagerotation = 20;
    a.teams = 2;
    a.engagespace = 22;
    a.dqtimeout = 23;
    a.newgame_field24 = -24;
    a.dojotype = 25;

    // The line starts with the command and game number and ends with a newline; parsing its
    // arguments reports all 25 fields and gives back every value set above.
    const char *line = write_newgame_line(1, &a);
    EXPECT_EQ(0, strncmp(line, "NEWGAME 1;", 10));
    EXPECT_EQ('\n', line[strlen(line) - 1]);

    GameRules b = zero_rules();
    EXPECT_EQ(25, parse_newgame_line(arguments_of(line), &b));
    EXPECT_EQ(a.matchframes, b.matchframes);
    EXPECT_STREQ(a.turnframes_text, b.turnframes_text);
    EXPECT_EQ("12,34,56", turnframes_of(b));
    EXPECT_EQ(a.turn_time_limit, b.turn_time_limit);
    EXPECT_EQ(a.opening_frames, b.opening_frames);
    EXPECT_EQ(a.opening_turn_frames, b.opening_turn_frames);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.engagedistance, b.engagedistance);
    EXPECT_EQ(a.damage, b.damage);
    EXPECT_EQ(a.sumo, b.sumo);
    EXPECT_STREQ(a.mod, b.mod);
    EXPECT_EQ(a.newgame_field11, b.newgame_field11);
    EXPECT_EQ(a.dojosize, b.dojosize);
    EXPECT_EQ(a.dismemberthreshold, b.dismemberthreshold);
    EXPECT_EQ(a.fracturethreshold, b.fracturethreshold);
    EXPECT_EQ(a.engageheight, b.engageheight);
    EXPECT_EQ(a.newgame_field16, b.newgame_field16);
    EXPECT_EQ(a.match_mode, b.match_mode);
    EXPECT_EQ(a.batch_frames, b.batch_frames);
    EXPECT_EQ(a.players, b.players);
    EXPECT_EQ(a.engagerotation, b.engagerotation);
    EXPECT_EQ(a.teams, b.teams);
    EXPECT_EQ(a.engagespace, b.engagespace);
    EXPECT_EQ(a.dqtimeout, b.dqtimeout);
    EXPECT_EQ(a.newgame_field24, b.newgame_field24);
    EXPECT_EQ(a.dojotype, b.dojotype);

    // Clamps: players 5 -> 2 (and then teams 3 -> 0), match mode 0 -> 1.
    a.players = 5;
    a.teams = 3;
    a.match_mode = 0;
    b = zero_rules();
    parse_newgame_line(arguments_of(write_newgame_line(0, &a)), &b);
    EXPECT_EQ(2, b.players);
    EXPECT_EQ(0, b.teams);
    EXPECT_EQ(1, b.match_mode);

    // The largest line: a full turn-frames text, a 255-character mod name
    // and every integer at its widest. Nothing is cut.
    GameRules w = zero_rules();
    fill_default_rules(0, &w);
    std::string tf;
    // Adds "2147483646" while eleven more characters fit in 255: 23 values, 252 characters.
    while (tf.size() + 11 <= 255)
        tf += (tf.empty() ? "" : ",") + std::string("2147483646");
    parse_turnframes(tf.c_str(), &w);
    std::string mod(255, 'm');
    strcpy(w.mod, mod.c_str());
    // The widest value each field may hold (its range's ends, the whole int
    // range for the fields carried as they come).
    w.matchframes = 10000;
    w.turn_time_limit = 86400;
    w.opening_frames = INT32_MAX;
    w.opening_turn_frames = INT32_MAX - 1;
    w.flags = INT32_MAX;
    w.engagedistance = 100000;
    w.damage = 2;
    w.sumo = 1;
    w.newgame_field11 = INT32_MIN;
    w.dojosize = 100000;
    w.dismemberthreshold = INT32_MAX;
    w.fracturethreshold = INT32_MAX;
    w.engageheight = -100000;
    w.newgame_field16 = INT32_MIN;
    w.batch_frames = INT32_MAX - 1;
    w.engagerotation = -3600;
    w.engagespace = 100000;
    w.dqtimeout = INT32_MAX;
    w.newgame_field24 = INT32_MIN;
    w.dojotype = 255;
    // With the game number at INT32_MIN and every field at its widest, the line passes 600
    // characters and still reads back whole.
    line = write_newgame_line(INT32_MIN, &w);
    EXPECT_GT(strlen(line), 600u);
    EXPECT_EQ('\n', line[strlen(line) - 1]);
    b = zero_rules();
    EXPECT_EQ(25, parse_newgame_line(arguments_of(line), &b));
    EXPECT_STREQ(w.mod, b.mod);
    EXPECT_STREQ(w.turnframes_text, b.turnframes_text);
    EXPECT_EQ(INT32_MIN, b.newgame_field24);
    EXPECT_EQ(255, b.dojotype);

    // A turn-frames text with blanks travels as its values.
    parse_turnframes("10, 20", &w);
    b = zero_rules();
    // The line carries the parsed values, not the text with its blank, so it reads back as
    // "10,20".
    EXPECT_EQ(25, parse_newgame_line(arguments_of(write_newgame_line(0, &w)), &b));
    EXPECT_EQ("10,20", turnframes_of(b));
}

TEST(Rules, HostileNewgameLines)
{
    GameRules base = zero_rules();
    fill_default_rules(0, &base);
    strcpy(base.mod, "old.zmm");
    parse_turnframes("15", &base);

    std::string long_word(300, 'a');
    // fields is what parse_newgame_line returns: the count of fields taken before the first it
    // cannot read, or -1 when the line is refused whole; fields not reached keep base's values.
    struct Case {
        std::string arguments;
        int fields;
        int matchframes;
        const char *turnframes;
        const char *mod;
        int dojotype;
    } cases[] = {
        {"", 0, 500, "15", "old.zmm", 0},
        {" 900\r\n", 1, 900, "15", "old.zmm", 0},
        {" 900 7,8 1 2", 4, 900, "7,8", "old.zmm", 0},
        {" 900 " + long_word + " 1 2 3", 1, 900, "15", "old.zmm", 0},
        {" 900 0 0 0 0 0 0 0 0 ../x 0 0 0 0 0 0 0 0 0 0 0 0 0 0 6", 25, 900, "15", "old.zmm", 6},
        {" 900 10 0 0 0 0 0 0 0 a/b 0 0 0 0 0 0 0 0 0 0 0 0 0 0 6", 25, 900, "10", "old.zmm", 6},
        {" 900 10 0 0 0 0 0 0 0 a\\b", 10, 900, "10", "old.zmm", 0},
        {" 900 10 0 0 0 0 0 0 0 .hidden", 10, 900, "10", "old.zmm", 0},
        {" 900 10 0 0 0 0 0 0 0 " + long_word + " 0", 9, 900, "10", "old.zmm", 0},
        {" 900 10 0 0 0 0 0 0 0 new.zmm", 10, 900, "10", "new.zmm", 0},
        {" 99999999999 10", 0, 500, "15", "old.zmm", 0},
        {" 900 10 x", 2, 900, "10", "old.zmm", 0},
        {" 0x10 10", 2, 16, "10", "old.zmm", 0},
        // a match longer than the replay buffer is the server's to hold;
        // a negative length refuses the line and the rules stay as they were
        {" 10001 10", 2, 10001, "10", "old.zmm", 0},
        {" -5 10", -1, 500, "15", "old.zmm", 0},
    };
    // " 900 10 x" takes two fields, and a word too long for its field stops reading there, so an
    // overlong turn-frames text gives 1 and an overlong mod 9. A mod name with a path separator or
    // a leading dot is counted as read, yet the mod stays old.zmm. "0x10" is read as 16, an
    // out-of-range first number gives 0 fields, and players stays 2 throughout.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        GameRules r = base;
        EXPECT_EQ(c.fields, parse_newgame_line(c.arguments.c_str(), &r));
        EXPECT_EQ(c.matchframes, r.matchframes);
        EXPECT_STREQ(c.turnframes, r.turnframes_text);
        EXPECT_STREQ(c.mod, r.mod);
        EXPECT_EQ(c.dojotype, r.dojotype);
        EXPECT_EQ(2, r.players);
    }
}

TEST(Rules, ModByName)
{
    // Builds data/mod under a temporary directory and works from there, so mod names resolve
    // against it: good.zmm inside, evil.zmm one level up, a hidden .hid.zmm and a directory adir.
    const char *tmp = test_tmp_dir();
    std::string dir = std::string(tmp) + "/rules_mods";
    mkdir(tmp, 0755);
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/data").c_str(), 0755);
    mkdir((dir + "/data/mod").c_str(), 0755);
    mkdir((dir + "/data/mod/adir").c_str(), 0755);
    for (const char *f : {"/data/mod/good.zmm", "/data/evil.zmm", "/data/mod/.hid.zmm"}) {
        FILE *fp = fopen((dir + f).c_str(), "w");
        ASSERT_NE(nullptr, fp);
        fclose(fp);
    }
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(dir.c_str()));

    // Only classic or the plain name of a file in data/mod is taken, with a trailing carriage
    // return dropped; a missing file, a path leaving data/mod, a hidden name, a directory or the
    // empty text falls back to classic, and the setter still returns 0.
    struct Case {
        const char *value;
        const char *mod;
    } cases[] = {
        {"good.zmm", "good.zmm"},
        {"classic", "classic"},
        {"good.zmm\r", "good.zmm"},
        {"missing.zmm", "classic"},
        {"../evil.zmm", "classic"},
        {"mod/../../data/evil.zmm", "classic"},
        {".hid.zmm", "classic"},
        {"adir", "classic"},
        {"", "classic"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        GameRules r = zero_rules();
        fill_default_rules(0, &r);
        EXPECT_EQ(0, set_rule_by_name("mod", c.value, &r));
        EXPECT_STREQ(c.mod, r.mod);
    }
    // A 2000-character name also falls back to classic.
    std::string huge(2000, 'g');
    GameRules r = zero_rules();
    fill_default_rules(0, &r);
    EXPECT_EQ(0, set_rule_by_name("mo", huge.c_str(), &r));
    EXPECT_STREQ("classic", r.mod);

    ASSERT_EQ(0, chdir(cwd));
}

TEST(Rules, EngageAndTeamsLines)
{
    GameRules r = zero_rules();
    fill_default_rules(0, &r);
    char out[512];

    // No slot outside 0..3: refused, nothing changes.
    for (int player : {-1, 4, 7}) {
        GameRules before = r;
        EXPECT_EQ(1, parse_engage_line(" 1 2 3 4 5 6", player, &r));
        EXPECT_EQ(0, memcmp(&before, &r, sizeof r));
    }

    // With engage_set still 0 nothing is written, not even an empty line.
    write_engage_lines(out, sizeof out, &r);
    EXPECT_STREQ("", out);

    EXPECT_EQ(0, parse_engage_line(" 1.5 -2 0.25 10 20 30\n", 1, &r));
    EXPECT_EQ(1, r.engage_set);
    EXPECT_FLOAT_EQ(1.5f, r.engage_pos[1][0]);
    EXPECT_EQ(30, r.engage_rot[1][2]);

    // Once set, one line per fighter is written, positions with six decimals and rotations as
    // integers, the unset slot 0 as zeros.
    write_engage_lines(out, sizeof out, &r);
    EXPECT_STREQ("ENGAGE 0; 0.000000 0.000000 0.000000 0 0 0\n"
                 "ENGAGE 1; 1.500000 -2.000000 0.250000 10 20 30\n",
                 out);
    // Reading the written lines back gives the same values.
    GameRules back = zero_rules();
    back.players = 2;
    const char *second = strchr(out, '\n') + 1;
    EXPECT_EQ(0, parse_engage_line(arguments_of(second), 1, &back));
    EXPECT_EQ(0, memcmp(r.engage_pos[1], back.engage_pos[1], sizeof back.engage_pos[1]));
    EXPECT_EQ(0, memcmp(r.engage_rot[1], back.engage_rot[1], sizeof back.engage_rot[1]));

    // A short buffer holds whole lines only.
    char small[60];
    // The first line is 43 characters, so 60 bytes hold it and its terminator but not the second;
    // 10 bytes hold no line and leave an empty string.
    write_engage_lines(small, sizeof small, &r);
    EXPECT_STREQ("ENGAGE 0; 0.000000 0.000000 0.000000 0 0 0\n", small);
    write_engage_lines(small, 10, &r);
    EXPECT_STREQ("", small);

    r.players = 3;
    r.team[0] = 0;
    r.team[1] = 1;
    r.team[2] = 0;
    // The player count is written as given, then one team number per fighter.
    write_teams_line(out, sizeof out, &r);
    EXPECT_STREQ("TEAMS 3;0 1 0\n", out);
    r.players = 9;   // never reads past the four slots
    r.team[3] = 1;
    write_teams_line(out, sizeof out, &r);
    EXPECT_STREQ("TEAMS 9;0 1 0 1\n", out);
    // Too small for the whole line, the buffer gets an empty string.
    write_teams_line(small, 5, &r);
    EXPECT_STREQ("", small);
}

TEST(Rules, NumberRulesRefuseValuesOutsideTheirRange)
{
    GameRules r = zero_rules();
    fill_default_rules(0, &r);
    int frames = r.matchframes;
    // A refused value returns 1 and leaves the struct byte for byte as it was, an accepted one 0;
    // the cases walk range edges, matchframes taking 1 to 10000, and the short name mf ends it at
    // 700.
    struct Case {
        const char *name, *value;
        int accepted;
    } cases[] = {
        {"matchframes", "-20", 0}, {"matchframes", "0", 0}, {"matchframes", "abc", 0},
        {"matchframes", "1", 1},   {"matchframes", "10000", 1}, {"matchframes", "10001", 0},
        {"mf", "700", 1},          {"damage", "3", 0},
        {"damage", "2", 1},        {"sumo", "-1", 0},       {"sumo", "1", 1},
        {"dojosize", "-5", 0},     {"dojosize", "400", 1},  {"engagerotation", "99999", 0},
        {"engageheight", "-50", 1}, {"dqtimeout", "-1", 0}, {"dojotype", "256", 0},
    };
    for (const Case &c : cases) {
        GameRules before = r;
        int result = set_rule_by_name(c.name, c.value, &r);
        EXPECT_EQ(result, c.accepted ? 0 : 1) << c.name << " " << c.value;
        if (!c.accepted) {
            EXPECT_EQ(0, memcmp(&before, &r, sizeof r)) << c.name << " " << c.value;
        }
    }
    EXPECT_EQ(700, r.matchframes);
    EXPECT_NE(frames, -20);
    // every range is sound and names a number rule
    for (int id = 0; id < 26; id++) {
        const RuleRange *range = rule_range(id);
        if (!range)
            continue;
        EXPECT_LE(range->min, range->max) << id;
        EXPECT_EQ(game_rule_options[id].text_valued, 0) << id;
    }
    EXPECT_EQ(rule_range(3), nullptr);   // the mod is a text
}

namespace {

// A NEWGAME line's arguments with one field (numbered from 1) replaced.
std::string newgame_with(int field, const std::string &value)
{
    // The 25 default NEWGAME arguments, field 10 the mod; field must be 1 to 25. Each gets a
    // leading blank, as in the arguments after a written line's ';'.
    std::vector<std::string> fields = {"500", "10", "0",  "0", "0",  "2", "100", "0", "0",
                                       "classic", "0", "0", "100", "0", "0", "0", "1", "0",
                                       "2", "0", "0", "0", "0", "0", "0"};
    fields[field - 1] = value;
    std::string line;
    for (const std::string &f : fields)
        line += " " + f;
    return line;
}

}  // namespace

// A server's NEWGAME is taken as it comes, its long matches and other
// values the console would not set included; only what the game cannot hold
// (a negative length, fighters placed beyond the world, a turn count the
// frame counters would overflow) refuses the line whole, with one line on
// stderr, and the rules stay as they were.
TEST(Rules, NewgameTakesTheServersRulesAndRefusesOnlyWhatCannotBeHeld)
{
    // For each field a value just outside its range is refused whole, its stderr one line naming
    // the field and the value as given and going on from ", out of range"; a value the console
    // would refuse is taken.
    struct Case {
        int field;
        const char *low, *high;   // just outside; null: that side is open
        const char *inside;       // taken although the console refuses it (null: none)
    };
    const Case cases[] = {
        {1, "-1", nullptr, "15000"},
        {1, nullptr, nullptr, "2147483647"},
        {3, "-1", nullptr, "99999"},
        {4, "-1", nullptr, "2147483647"},
        {5, "-1", "2147483647", "2147483646"},
        {6, nullptr, nullptr, "-7"},
        {7, "-1", "100001", "100000"},
        {8, nullptr, nullptr, "5"},
        {9, nullptr, nullptr, "3"},
        {12, "-1", nullptr, "250000"},
        {13, nullptr, nullptr, "-40"},
        {14, nullptr, nullptr, "-2147483648"},
        {15, "-100001", "100001", "-100000"},
        {18, "-1", "2147483647", "2147483646"},
        {20, nullptr, nullptr, "2147483647"},
        {22, "-1", "100001", "100000"},
        {23, "-1", nullptr, "2147483647"},
        {25, nullptr, nullptr, "300"},
    };
    for (const Case &c : cases) {
        for (const char *bad : {c.low, c.high}) {
            if (!bad)
                continue;
            SCOPED_TRACE("field " + std::to_string(c.field) + " = " + bad);
            GameRules r = zero_rules();
            fill_default_rules(0, &r);
            GameRules before = r;
            testing::internal::CaptureStderr();
            EXPECT_EQ(parse_newgame_line(newgame_with(c.field, bad).c_str(), &r), -1);
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(err, "NEWGAME refused: field " + std::to_string(c.field) + " is " + bad +
                               err.substr(err.find(", out of range")));
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
            EXPECT_EQ(memcmp(&r, &before, sizeof r), 0);
        }
        SCOPED_TRACE("field " + std::to_string(c.field) + " = " + c.inside);
        GameRules r = zero_rules();
        fill_default_rules(0, &r);
        testing::internal::CaptureStderr();
        // A value taken gives 25 fields and no stderr, and writing the rules back reproduces the
        // same arguments, in this field order and number format.
        EXPECT_EQ(parse_newgame_line(newgame_with(c.field, c.inside).c_str(), &r), 25);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // The line written from the rules taken carries the value back.
        std::string line = write_newgame_line(0, &r);
        std::string expected = "NEWGAME 0;" + newgame_with(c.field, c.inside) + "\n";
        EXPECT_EQ(line, expected);
    }
    // The console keeps its own ranges for the player's own games.
    GameRules s = zero_rules();
    fill_default_rules(0, &s);
    testing::internal::CaptureStderr();
    // The 15000 frames a server may send is refused by the console setter, and the default 500
    // stays.
    EXPECT_EQ(set_rule_by_name("matchframes", "15000", &s), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.matchframes, 500);
}

// The fields that have no range are carried or clamped as before; an
// ENGAGE line is held to the world's range like the console's
// "engageplayerpos", and names only the four fighters.
TEST(Rules, NewgameClampsAndEngageRanges)
{
    GameRules r = zero_rules();
    fill_default_rules(0, &r);
    // Nine players are clamped to 2 rather than refused, and a negative field 24 is carried as it
    // is.
    EXPECT_EQ(parse_newgame_line(newgame_with(19, "9").c_str(), &r), 25);
    EXPECT_EQ(r.players, 2);
    EXPECT_EQ(parse_newgame_line(newgame_with(24, "-24").c_str(), &r), 25);
    EXPECT_EQ(r.newgame_field24, -24);

    struct EngageCase {
        int player;
        const char *line;
        int result;
    };
    const EngageCase cases[] = {
        {0, " 1 2 0.5 0 0 90", 0},
        {3, " -1000 1000 0 0 0 0", 0},
        {0, " 1000.5 0 0 0 0 0", 1},
        {1, " 0 -1e30 0 0 0 0", 1},
        {1, " nan 0 0 0 0 0", 1},
        {4, " 1 2 3 0 0 0", 1},
        {-1, " 1 2 3 0 0 0", 1},
    };
    // Coordinates from -1000 to 1000 are taken; 1000.5, -1e30, nan and slots outside 0 to 3 are
    // refused, and engage_set is set only when the line is taken.
    for (const EngageCase &c : cases) {
        SCOPED_TRACE(c.line);
        GameRules g = zero_rules();
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse_engage_line(c.line, c.player, &g), c.result);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(g.engage_set, c.result == 0 ? 1 : 0);
    }
    GameRules s = zero_rules();
    s.players = 2;
    testing::internal::CaptureStderr();
    // The console's engageplayerpos refuses the same out-of-world coordinate.
    set_rule_by_name("engageplayerpos", "1000.5,0,0,0,0,0", &s);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.engage_set, 0);
}
