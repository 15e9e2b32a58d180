/*
 * Tests the customisation records against files written in a scratch folder. parse_custom and
 * parse_customs_args fill one PlayerCustoms from a keyword line, save_customs and load_customs
 * write and read a whole record, and customs_path turns a fighter's name into a path under
 * custom/. Looks sent per player through customs_line_for_player dress the match when
 * load_fighter_looks runs, without touching the fighter's own file; with nothing sent,
 * load_fighter_looks reads that file instead. Every test starts from cleared customs, zeroed
 * fighter_looks, two players and empty names.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/outward.h"
#include "core/records.h"
#include "core/text.h"
#include "net/login.h"
#include "render/fighter_draw.h"
#include "shell/customs.h"
#include "support/test_support.h"

namespace {

// Runs each test inside a fresh scratch folder, so "custom/..." lands there.
class CustomsTest : public InScratchFolder {
protected:
    void SetUp() override
    {
        // The base class must run first so that the working directory is already the scratch
        // folder when anything below reads or writes a file.
        InScratchFolder::SetUp();
        clear_player_customs();
        // fighter_looks is global and outlives a test, so zeroing it lets a later check for colour
        // 0 mean that nothing was applied.
        memset(fighter_looks, 0, sizeof fighter_looks);
        // Two players, matching the two slots that name_fighters fills.
        match_state.num_players = 2;
        for (int p = 0; p < MAX_PLAYERS; p++)
            players[p].name[0] = '\0';
    }
    // customs_path builds each fighter's folder from these names, so they decide which
    // custom/<name>/ file is read.
    void name_fighters(const char *first, const char *second)
    {
        n_strncpyz(players[0].name, first, sizeof players[0].name);
        n_strncpyz(players[1].name, second, sizeof players[1].name);
    }
};

// Counts newline characters only, so a last line without '\n' is not counted; each saved line ends
// with one, giving ten.
int line_count(const std::string &text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// Each case starts from a zeroed record; a result of 0 means the line was taken, 1 that it was
// refused, and the check reads back which fields changed.
TEST_F(CustomsTest, ParserTable)
{
    std::string long_text(40, 'x');
    struct Case {
        const char *line;
        int result;
        bool (*check)(const PlayerCustoms &);
    };
    // From these cases: a line needs "<keyword> <n>;" before its values, and the number before ';'
    // may be other than 0. In a colour pair, part 21 or colour 70 leaves the slot unchanged, while
    // part 20 and colour 67 are stored.
    const Case cases[] = {
        {"# a comment", 0, [](const PlayerCustoms &r) { return r.loaded == 0; }},
        {"", 1, [](const PlayerCustoms &r) { return r.loaded == 0; }},
        {"NOSUCH 0;1 2", 1, [](const PlayerCustoms &r) { return r.loaded == 0; }},
        {"BODCOL 0 3 5", 1, [](const PlayerCustoms &r) { return r.loaded == 0; }},
        {"BODCOL 0;21 5 3 70", 0,
         [](const PlayerCustoms &r) { return r.loaded == 1 && r.body_col[3] == 0; }},
        {"BODCOL 7;3 5", 0, [](const PlayerCustoms &r) { return r.body_col[3] == 5; }},
        {"BODCOL 0;-1 5 20 67", 0,
         [](const PlayerCustoms &r) { return r.body_col[20] == 67; }},
        {"GRADCOL2 0;4 9", 0, [](const PlayerCustoms &r) { return r.grad_col2[4] == 9; }},
        {"REPCOL 0;20 6", 0, [](const PlayerCustoms &r) { return r.rep_col[20] == 6; }},
        {"TRAILCOL 0;3 8 4 9", 0,
         [](const PlayerCustoms &r) { return r.trail_col[3] == 8 && r.loaded == 1; }},
        {"ITEM 0;1 99 7 8 2 3 1234 70 4 5 -9 6 6 6 6 68 -3", 0,
         [](const PlayerCustoms &r) {
             // ITEM sets all 20 parts of force, relax and repeat colour from one value each; 99
             // leaves force_col at 0, while 7 and 8 are stored.
             for (int j = 0; j < 20; j++)
                 if (r.force_col[j] != 0 || r.relax_col[j] != 7 || r.rep_col[j] != 8)
                     return false;
             // The remaining fields follow the line in order. 70 leaves timer_col at 0 and 68
             // leaves the fifth item_v11_15 entry at 0, the same bound that BODCOL applies.
             return r.item_v0 == 1 && r.item_v4 == 2 && r.item_v5 == 3 && r.item_v6 == 1234 &&
                    r.timer_col == 0 && r.item_v8 == 4 && r.item_v9 == 5 && r.item_v10 == -9 &&
                    r.item_v11_15[0] == 6 && r.item_v11_15[4] == 0 && r.item_v16 == -3;
         }},
        {"BELTNAME 0;Black belt\r", 0,
         [](const PlayerCustoms &r) { return strcmp(r.belt_name, "Black belt") == 0; }},
        {"TEXT 0;1 2 3 4 5 6 hello there", 0,
         [](const PlayerCustoms &r) { return strcmp(r.text, "hello there") == 0; }},
        {"TEXT 0;1 2 hello", 1, [](const PlayerCustoms &r) { return r.text[0] == '\0'; }},
    };
    for (const Case &c : cases) {
        PlayerCustoms r;
        // Zeroing the record makes a check for 0 or an empty string mean "not written".
        memset(&r, 0, sizeof r);
        EXPECT_EQ(parse_custom(c.line, &r), c.result) << c.line;
        EXPECT_TRUE(c.check(r)) << c.line;
    }

    PlayerCustoms r;
    memset(&r, 0, sizeof r);
    // The 40 'x' are cut to the 32 that r.text keeps, and the line still counts as taken.
    EXPECT_EQ(parse_custom(("TEXT 0;0 0 0 0 0 0 " + long_text).c_str(), &r), 0);
    EXPECT_EQ(std::string(r.text), std::string(32, 'x'));
    // A line carrying a '%' is data, never a format.
    EXPECT_EQ(parse_custom("BELTNAME 0;%s%n%s", &r), 0);
    EXPECT_STREQ(r.belt_name, "%s%n%s");

    // The network-only keywords reach the same record through the slot.
    EXPECT_EQ(parse_customs_args("DECAL", "4 12 0 0 averyverylongdecal", &r), 0);
    // The decal name keeps only its first nine characters, and the value 12 lands in the same slot
    // 4.
    EXPECT_STREQ(r.decal_name[4], "averyvery");
    EXPECT_EQ(r.decal_value[4], 12);
    // Slot 21 is refused here as well, the same bound as the colour parts.
    EXPECT_EQ(parse_customs_args("DECAL", "21 1 0 0 x", &r), 1);
    EXPECT_EQ(parse_customs_args("JFORCE", "2 11", &r), 0);
    EXPECT_EQ(r.force_col[2], 11);
    // GHOST is the equipment file's keyword and is not taken for a customs record.
    EXPECT_EQ(parse_customs_args("GHOST", "1 2 3", &r), 1);
}

TEST_F(CustomsTest, SaveLoadRoundTrip)
{
    PlayerCustoms r;
    memset(&r, 0, sizeof r);
    // Each part gets a different value between 0 and 67, so a swapped or shifted array would fail
    // the comparison below.
    for (int i = 0; i < CUSTOMS_PARTS; i++) {
        r.force_col[i] = i % 68;
        r.relax_col[i] = (i + 1) % 68;
        r.rep_col[i] = (i + 2) % 68;
        r.body_col[i] = (i + 3) % 68;
        r.grad_col1[i] = (i + 4) % 68;
        r.grad_col2[i] = 67 - i;
    }
    r.loaded = 1;
    r.item_v0 = 1; r.item_v4 = 4; r.item_v5 = 5; r.item_v6 = 600; r.timer_col = 7;
    r.item_v8 = 8; r.item_v9 = 9; r.item_v10 = -10; r.item_v16 = 16000;
    for (int i = 0; i < 5; i++)
        r.item_v11_15[i] = 11 + i;
    for (int i = 0; i < 4; i++)
        r.trail_col[i] = 20 + i;
    strcpy(r.text, "a short text");
    strcpy(r.belt_name, "Brown belt");

    // The nested folders do not exist yet, so a result of 0 means save_customs created them.
    ASSERT_EQ(save_customs("custom/deep/er/item.dat", &r), 0);
    std::string text = read_whole_file("custom/deep/er/item.dat");
    EXPECT_EQ(line_count(text), 10);
    size_t start = 0;
    // Saved lines come in this order, one per keyword.
    const char *keywords[] = {"TEXT", "ITEM", "BODCOL", "GRADCOL1", "GRADCOL2",
                              "FORCOL", "RELCOL", "REPCOL", "BELTNAME", "TRAILCOL"};
    for (const char *kw : keywords) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        // rfind at position 0 is true only when the line starts with the keyword followed by "
        // 0;".
        EXPECT_EQ(line.rfind(std::string(kw) + " 0;", 0), 0u) << line;
        start = end + 1;
    }

    PlayerCustoms back;
    // With a 0x55 fill, an equal memcmp shows that load_customs wrote every byte of the record,
    // not just the fields named in the file.
    memset(&back, 0x55, sizeof back);
    EXPECT_EQ(load_customs("custom/deep/er/item.dat", &back), 0);
    EXPECT_EQ(memcmp(&r, &back, sizeof r), 0);

    // A bad line is counted and the rest still loads; a missing file is 1.
    write_whole_file("bad.dat", "BODCOL 0;3 5\r\nWHAT 0;1\r\n#note\r\nBELTNAME 0;x\r\n");
    // The one unknown keyword is refused, while the comment line and the CRLF endings are
    // accepted.
    EXPECT_EQ(load_customs("bad.dat", &back), 1);
    EXPECT_EQ(back.body_col[3], 5);
    EXPECT_STREQ(back.belt_name, "x");
    EXPECT_EQ(load_customs("missing.dat", &back), 1);
    // A path that goes on below an ordinary file cannot be created, so the save fails with 1.
    EXPECT_EQ(save_customs("bad.dat/under/a/file", &r), 1);

    // Equipment: one GHOST line.
    get_equipment()->values[0] = 3;
    get_equipment()->values[1] = -4;
    get_equipment()->values[2] = 5;
    ASSERT_EQ(save_equipment("custom/me/equipment.dat"), 0);
    // Equipment is saved as a single line holding its three values.
    EXPECT_EQ(read_whole_file("custom/me/equipment.dat"), "GHOST 0;3 -4 5\n");
    memset(get_equipment(), 0, sizeof(EquipmentRecord));
    EXPECT_EQ(load_equipment("custom/me/equipment.dat"), 0);
    EXPECT_EQ(get_equipment()->values[1], -4);
    EXPECT_EQ(load_equipment("custom/none.dat"), 1);
    // The record held 3 before this load, so the failed load of a missing file clears the
    // equipment.
    EXPECT_EQ(get_equipment()->values[0], 0);
    write_whole_file("eq.dat", "GHAST 0;1 2 3\n");
    // A misspelt keyword makes the whole equipment file fail.
    EXPECT_EQ(load_equipment("eq.dat"), 1);
}

// A customisation file of junk says a few lines and how many more it had
// to say (each junk line says two); its good lines still load.
TEST_F(CustomsTest, JunkFileSaysAFewLines)
{
    std::string junk = "BODCOL 0;3 5\r\n";
    for (int i = 0; i < 300; i++)
        junk += "WHAT " + std::to_string(i) + ";1\r\n";
    // One more refused line of 5000 characters, then a good line after it, so the good lines on
    // both ends of the junk are checked.
    junk += std::string(5000, 'x') + "\r\nBELTNAME 0;y\r\n";
    write_whole_file("junk.dat", junk);
    PlayerCustoms back;
    testing::internal::CaptureStderr();
    // The result counts refused lines: the 300 WHAT lines plus the long one.
    EXPECT_EQ(load_customs("junk.dat", &back), 301);
    std::string err = testing::internal::GetCapturedStderr();
    // The 301 refused lines would say 602 lines; only FILE_DIAGNOSTICS_SHOWN of them appear, plus
    // one summary line counting the rest.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), FILE_DIAGNOSTICS_SHOWN + 1) << err;
    EXPECT_NE(err.find("junk.dat: \xe2\x80\xa6 and 596 more lines refused\n"), std::string::npos)
        << err;
    EXPECT_EQ(back.body_col[3], 5);
    EXPECT_STREQ(back.belt_name, "y");
}

TEST_F(CustomsTest, HostileNamesStayInsideCustomFolder)
{
    struct Case {
        const char *name;
        const char *path;   // null: refused
    };
    // In the accepted cases, names are lower-cased, a bracketed tag is dropped and slashes and
    // dots are removed. A name left with nothing is refused, and '%' is kept as plain text.
    const Case cases[] = {
        {"Kasu", "custom/kasu/item.dat"},
        {"[TAG]Uke", "custom/uke/item.dat"},
        {"../../etc", "custom/etc/item.dat"},
        {"..", nullptr},
        {"", nullptr},
        {"/", nullptr},
        {"a/../b", "custom/ab/item.dat"},
        {"x%s%n", "custom/x%s%n/item.dat"},
    };
    for (const Case &c : cases) {
        char out[CUSTOMS_PATH_BYTES];
        int r = customs_path(c.name, "item.dat", out, sizeof out);
        if (c.path) {
            EXPECT_EQ(r, 0) << c.name;
            EXPECT_STREQ(out, c.path) << c.name;
        } else {
            EXPECT_EQ(r, 1) << c.name;
        }
    }
    char small[12];
    // The twelve-byte buffer cannot hold the whole path, so the call fails and leaves an empty
    // string instead of a cut-off path.
    EXPECT_EQ(customs_path("averylongname", "item.dat", small, sizeof small), 1);
    EXPECT_STREQ(small, "");

    // Looks that a server sent for hostile names dress the match and write
    // nothing anywhere.
    n_strncpyz(players[0].name, "..", sizeof players[0].name);
    n_strncpyz(players[1].name, "../../up", sizeof players[1].name);
    customs_line_for_player("BODCOL", 0, "1 2");
    customs_line_for_player("BODCOL", 1, "1 3");
    // Player 4 has no staging record, so this line changes nothing.
    customs_line_for_player("BODCOL", 4, "1 4");   // no such staging record
    load_fighter_looks(1);
    EXPECT_EQ(read_whole_file("custom/up/item.dat", "<missing>"), "<missing>");
    EXPECT_EQ(read_whole_file("../up/item.dat", "<missing>"), "<missing>");
    // The sent colours still dress both fighters, although neither name yields a file path.
    EXPECT_EQ(player_customs[0].body_col[1], 2);
    EXPECT_EQ(player_customs[1].body_col[1], 3);
}

TEST_F(CustomsTest, GameStartSavesStagedLooksAndPushesColours)
{
    name_fighters("kasu", "uke");
    // ITEM values in order: force 12, relax 13 and joint 14 for every part, then later the ghost
    // colour 9 and the timer colour 15.
    customs_line_for_player("ITEM", 1, "0 12 13 14 0 9 0 15 0 0 0 0 0 0 0 0 0");
    customs_line_for_player("BODCOL", 1, "0 22 5 23");
    // FORCOL part 3 overrides the ITEM force colour for that part only; part 4 keeps 12.
    customs_line_for_player("FORCOL", 1, "3 30");
    load_fighter_looks(1);
    EXPECT_EQ(get_default_names_flag(), 1);

    // Staged looks dress the match without being stored.
    EXPECT_EQ(read_whole_file("custom/kasu/item.dat", "<missing>"), "<missing>");
    EXPECT_EQ(read_whole_file("custom/uke/item.dat", "<missing>"), "<missing>");
    // BODCOL "0 22 5 23" sets part 0 to 22 and part 5 to 23.
    EXPECT_EQ(player_customs[1].body_col[5], 23);
    EXPECT_EQ(fighter_looks[1].body_colour[0], 22);
    EXPECT_EQ(fighter_looks[1].force_colour[3], 30);
    EXPECT_EQ(fighter_looks[1].force_colour[4], 12);
    EXPECT_EQ(fighter_looks[1].relax_colour[0], 13);
    EXPECT_EQ(fighter_looks[1].joint_colour[19], 14);
    // The ghost record (1 + 2) takes the ghost and timer colours.
    EXPECT_EQ(player_customs[3].item_v5, 9);
    EXPECT_EQ(player_customs[3].timer_col, 15);
    EXPECT_EQ(fighter_looks[3].ghost_colour, 9);
    EXPECT_EQ(get_player_customs(1)->loaded, 0);   // staging emptied

    // Without staged looks the next start reads the fighter's own file.
    clear_player_customs();
    // Clearing the customs also reset the looks already pushed to fighter 1.
    EXPECT_EQ(fighter_looks[1].body_colour[0], 0);
    load_fighter_looks(1);
    // Nothing is sent and custom/uke/item.dat does not exist, so the colour stays 0.
    EXPECT_EQ(fighter_looks[1].body_colour[0], 0);
    n_strncpyz(players[0].name, "Kasu", sizeof players[0].name);
    // After renaming "kasu" to "Kasu", check_default_names clears the flag.
    check_default_names();
    EXPECT_EQ(get_default_names_flag(), 0);

    clear_customs_for_player(1);
    EXPECT_EQ(player_customs[1].loaded, 0);
    // Clearing one player drops both that player's record and the colours already applied to it.
    EXPECT_EQ(fighter_looks[1].force_colour[3], 0);

    // The GHOST values are saved under the login name.
    n_strncpyz(login_nick, "[clan]Me", sizeof login_nick);
    // The bracketed tag is dropped from the login name, so the file lands in custom/me/.
    set_ghost_equipment(1, 2, 3);
    EXPECT_EQ(read_whole_file("custom/me/equipment.dat"), "GHOST 0;1 2 3\n");
    EXPECT_EQ(load_user_equipment(), 0);
    EXPECT_EQ(get_equipment()->values[2], 3);
}

TEST_F(CustomsTest, ReplayLooksNeverOverwriteThePlayersOwnFile)
{
    // The player's own look, with a belt name and a text of its own.
    PlayerCustoms own;
    memset(&own, 0, sizeof own);
    ASSERT_EQ(parse_custom("BELTNAME 0;Black belt of mine", &own), 0);
    ASSERT_EQ(parse_custom("TEXT 0;0 0 0 0 0 0 my own words", &own), 0);
    ASSERT_EQ(parse_custom("BODCOL 0;0 7", &own), 0);
    ASSERT_EQ(save_customs("custom/kasu/item.dat", &own), 0);
    // The saved file is kept as text so that every later check can compare it byte for byte.
    const std::string before = read_whole_file("custom/kasu/item.dat");

    // A replay (or a server) sends another look for a fighter of that name.
    name_fighters("kasu", "uke");
    customs_line_for_player("BELTNAME", 0, "stranger");
    customs_line_for_player("BODCOL", 0, "0 40");
    customs_line_for_player("DECAL", 0, "3 1 0 0 logo");
    load_fighter_looks(1);
    EXPECT_STREQ(player_customs[0].belt_name, "stranger");
    EXPECT_EQ(fighter_looks[0].body_colour[0], 40);
    EXPECT_STREQ(player_customs[0].decal_name[3], "logo");   // kept for drawing
    // The sent look is used for drawing, but the player's own file stays as it was.
    EXPECT_EQ(read_whole_file("custom/kasu/item.dat"), before);

    // Another start in the same session (a bout-list update online) and a
    // new video mode keep the sent look.
    load_fighter_looks(1);
    EXPECT_STREQ(player_customs[0].belt_name, "stranger");
    reload_all_player_looks();
    EXPECT_STREQ(player_customs[0].belt_name, "stranger");
    EXPECT_STREQ(player_customs[0].decal_name[3], "logo");

    // The next offline game clears the fighters' customs first and is
    // dressed from the player's file again.
    for (int p = 0; p < MAX_FIGHTERS; p++)
        clear_customs_for_player(p);
    load_fighter_looks(1);
    EXPECT_STREQ(player_customs[0].belt_name, "Black belt of mine");
    EXPECT_EQ(fighter_looks[0].body_colour[0], 7);
    EXPECT_EQ(read_whole_file("custom/kasu/item.dat"), before);
}

}  // namespace
