/*
 * Tests the replay file writer and reader: the exact header, how text holding format signs or line
 * breaks is written, a full record buffer written, read and written again to the same bytes, how
 * FRAME lines are grouped into records, packed binary tails, and bad lines reported and skipped.
 * Other tests play matches through play_match, save them with write_replay and play the file back
 * through play_file, comparing a per-frame hash of every fighter body so that any drift shows as
 * the first differing frame. SetUp resets the shared globals (rules, modes, names, labels, record
 * buffer) and sends echo text into echoes; TearDown ends the core game. The last tests check
 * autosave names and the longest match the rules accept.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/command.h"
#include "support/core_match.h"
#include "support/crate_fixture.h"
#include "core/outward.h"
#include "core/ghost.h"
#include "core/motors.h"
#include "core/records.h"
#include "core/replay_buffer.h"
#include "core/newgame.h"
#include "core/replay_file.h"
#include "core/rules.h"
#include "core/step.h"
#include "core/text.h"
#include "core/world.h"
#include "support/test_support.h"
#include "support/quiet_records.h"

namespace {

// Every text the core echoes, in order; SetUp clears it, so a test sees only its own echoes and
// can check the count or the last one.
std::vector<std::string> echoes;
// The int argument is ignored; only the text is kept.
void on_echo(const char *text, int) { echoes.push_back(text); }

std::string slurp(const std::string &path) { return read_whole_file(path); }

void put_file(const std::string &path, const std::string &bytes)
{
    write_whole_file(path, bytes);
}

class ReplayFileTest : public ::testing::Test {
protected:
    // Runs before each test, so no test depends on the globals another test left behind.
    void SetUp() override
    {
        echoes.clear();
        core_outward = quiet_core_outward();
        // Set after the quiet table is assigned, since that assignment replaces every hook at
        // once.
        core_outward.echo = on_echo;
        game_init();
        memset(bout_list, 0, sizeof bout_list);
        fill_default_rules(0, &current_rules);
        // Short matches, 60 frames in turns of 10, keep the match tests quick; the header test
        // builds its expected NEWGAME line from these same rules.
        current_rules.matchframes = 60;
        current_rules.turnframes[0] = 10;
        current_rules.turnframes_count = 1;
        replay_mode = REPLAY_LIVE;
        record_mode = 0;
        game_type = 0;
        ghost_setting = GHOST_OFF;
        match_state.ghost_mode = GHOST_OFF;
        match_state.match_mode = 1;
        frame_tick = 1000;
        selected_player = 0;
        // Empties the record buffer from its first record on.
        clear_replay_from(0);
        // These names are what the header test expects in its BOUT and WIN lines.
        set_player_name(0, "kasu");
        set_player_name(1, "uke");
        clear_replay_labels();
    }
    void TearDown() override { end_core_game(); }
};

// ---- the writer --------------------------------------------------------------------

TEST_F(ReplayFileTest, HeaderOnlyWhenNothingIsRecorded)
{
    // The header shows "#SCORE 12 3": the fraction is dropped, so 12.7 becomes 12 rather than 13.
    players[0].score = 12.7f;
    players[1].score = 3.2f;
    // Result 0 with winner 0 gives the line "#WIN 0 kasu", the winner's name taken from players.
    match_state.result_code = 0;
    match_state.winners[0] = 0;
    set_fight_name("final");
    set_replay_author("ref");
    std::string path = test_tmp_path("header.rpl");
    ASSERT_EQ(write_replay(path.c_str(), 0), 0);
    std::string expected = "#!/usr/bin/zylomach\n"
                           "#made with zylomach-3.24\n"
                           "#SCORE 12 3\n"
                           "#WIN 0 kasu\n"
                           "VERSION 10\n"
                           "FIGHTNAME 0; final\n"
                           "BOUT 0; kasu\n"
                           "BOUT 1; uke\n"
                           "AUTHOR 0; ref\n";
    // The NEWGAME line comes from write_newgame_line on the same rules, so this test does not fix
    // that line's format.
    expected += write_newgame_line(0, &current_rules);
    EXPECT_EQ(slurp(path), expected);
    // As the file equals expected, these two checks hold for the file too: it ends with a line end
    // and holds no carriage return.
    EXPECT_EQ(expected.substr(expected.size() - 1), "\n");
    EXPECT_EQ(expected.find('\r'), std::string::npos);

    // Bout names are taken when asked for.
    strcpy(bout_list[0].name, "boutname");
    // With 1 the BOUT and WIN names come from bout_list; bout_list[1] was zeroed in SetUp, so its
    // BOUT line carries an empty name.
    ASSERT_EQ(write_replay(path.c_str(), 1), 0);
    EXPECT_NE(slurp(path).find("BOUT 0; boutname\nBOUT 1; \n"), std::string::npos);
    EXPECT_NE(slurp(path).find("#WIN 0 boutname\n"), std::string::npos);
}

TEST_F(ReplayFileTest, UnwritablePathFails)
{
    testing::internal::CaptureStderr();
    // An unopenable path makes write_replay return 1 and print one line naming the path on stderr.
    EXPECT_EQ(write_replay("/nonexistent-dir/x.rpl", 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to open /nonexistent-dir/x.rpl\n");
}

// Fills every record with changes of both fighters.
void fill_buffer(int records)
{
    // Record i gets frame 3i, so frame numbers rise strictly; the sine of index, body, component
    // and player makes nearly every stored number differ.
    for (int i = 0; i < records; i++) {
        ReplayFrame *r = get_replay_frame(i);
        r->frame = 3 * i;
        for (int p = 0; p < 2; p++) {
            // Between 1 and 3 changes per fighter, cycling with the record index.
            r->change_counts[p] = 1 + i % 3;
            r->flags[p] = RF_POS | RF_QAT | RF_LINVEL | RF_ANGVEL;
            r->injuries[p] = (float)(i * 1.5 + p);
            r->scores[p] = (float)(i * 2 + p);
            for (int j = 0; j < NUM_JOINTS; j++)
                r->joint_states[p][j] = (i + j + p) % 5;
            r->left_grips[p] = i % 3 == 0;
            // The right grip is 2 in records 1, 5, 9 and so on, 0 elsewhere.
            r->right_grips[p] = (i % 4 == 1) ? 2 : 0;
            for (int b = 0; b < NUM_BODIES; b++)
                for (int k = 0; k < 4; k++) {
                    double v = std::sin(i * 0.37 + b * 1.1 + k * 0.13 + p);
                    if (k < 3) {
                        r->positions[p][b][k] = 3 * v;
                        r->linear_velocities[p][b][k] = 40 * v;
                        r->angular_velocities[p][b][k] = -25 * v;
                    }
                    r->quaternions[p][b][k] = v;
                }
            // Record 0 takes all three extras (0 is a multiple of 7, 11 and 13); every 7th record
            // has a crush, every 11th a fracture, every 13th an emote.
            if (i % 7 == 0) {
                r->flags[p] |= RF_CRUSH;
                r->breaks[p][(i + p) % NUM_JOINTS] = 1;
            }
            if (i % 11 == 0) {
                r->flags[p] |= RF_FRACT;
                r->breaks[p][(i + 5) % NUM_JOINTS] = 2;
            }
            if (i % 13 == 0) {
                r->flags[p] |= RF_EMOTE;
                // "%%" prints one percent sign, so record 13 holds "100% 13", which the round-trip
                // test looks for.
                snprintf(r->emotes[p], sizeof r->emotes[p], "100%% %d", i);
            }
        }
    }
    // Set by hand, since the records were filled directly rather than by playing.
    match_state.frames_recorded = records;
}

TEST_F(ReplayFileTest, FullBufferRoundTripIsByteIdentical)
{
    // Texts holding printf signs must reach the file as written, showing the writer passes them as
    // data and not as a format.
    set_player_name(0, "100%s%n");
    set_fight_name("cup %d%%");
    set_replay_author("%x author");
    fill_buffer(REPLAY_FRAMES);
    std::string a = test_tmp_path("round_a.rpl"), b = test_tmp_path("round_b.rpl");
    ASSERT_EQ(write_replay(a.c_str(), 0), 0);
    const std::string first = slurp(a);
    EXPECT_NE(first.find("BOUT 0; 100%s%n\n"), std::string::npos);
    EXPECT_NE(first.find("FIGHTNAME 0; cup %d%%\n"), std::string::npos);
    EXPECT_NE(first.find("EMOTE 0;100% 13\n"), std::string::npos);

    clear_replay_from(0);
    // Changed before reading, so the name check after the read proves the reader put the file's
    // name back.
    set_player_name(0, "other");
    ASSERT_EQ(read_replay(a.c_str()), 0);
    EXPECT_EQ(match_state.frames_recorded, REPLAY_FRAMES);
    EXPECT_STREQ(players[0].name, "100%s%n");
    EXPECT_STREQ(replay_author, "%x author");
    // Writing what was read must give the first file byte for byte.
    ASSERT_EQ(write_replay(b.c_str(), 0), 0);
    EXPECT_EQ(slurp(b), first);
}

// ---- the reader --------------------------------------------------------------------

const char *header = "#!/usr/bin/zylomach\nVERSION 10\n";

TEST_F(ReplayFileTest, MissingFileIsReportedAndChangesNothing)
{
    fill_buffer(3);
    testing::internal::CaptureStderr();
    std::string path = test_tmp_path("does_not_exist.rpl");
    // A missing file returns 1, says so on stderr, and leaves the three filled records counted.
    EXPECT_EQ(read_replay(path.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to open " + path + "\n");
    EXPECT_EQ(match_state.frames_recorded, 3);
}

TEST_F(ReplayFileTest, FrameRecordRule)
{
    std::string path = test_tmp_path("frames.rpl");
    // A FRAME line holds two injuries and optionally two scores; a second FRAME with the same
    // number updates the same record, and a FRAME that got no change lines is taken over by the
    // next FRAME.
    put_file(path, std::string(header) +
                       "FRAME 0; 1 2 3 4\n"
                       "JOINT 0; 1 2\n"
                       "FRAME 0; 5 6\n"          // same number: same record
                       "JOINT 1; 3 3\n"
                       "FRAME 10; 0 0\n"         // the next record
                       "FRAME 20; 0 0\n"         // no change at 10: reused
                       "FRACT 1; 4\n"
                       "GRIP 0; 1 2\n");
    ASSERT_EQ(read_replay(path.c_str()), 0);
    // Only two records: frame 0, and the one first opened for 10 then reused for 20.
    EXPECT_EQ(match_state.frames_recorded, 2);
    ReplayFrame *r0 = get_replay_frame(0), *r1 = get_replay_frame(1);
    EXPECT_EQ(r0->frame, 0);
    EXPECT_EQ(r0->joint_states[0][1], 2);
    EXPECT_EQ(r0->joint_states[1][3], 3);
    // The second "FRAME 0" line gave injuries 5 and 6 in place of 1 and 2, while its missing
    // scores left 3 and 4.
    EXPECT_FLOAT_EQ(r0->injuries[0], 5);
    EXPECT_FLOAT_EQ(r0->injuries[1], 6);
    EXPECT_FLOAT_EQ(r0->scores[0], 3);   // kept: the second line held no scores
    EXPECT_EQ(r1->frame, 20);
    // "FRACT 1; 4" marks joint 4 of player 1 fractured and sets the record's fracture flag.
    EXPECT_EQ(r1->breaks[1][4], JOINT_FRACTURED);
    EXPECT_TRUE(r1->flags[1] & RF_FRACT);
    EXPECT_EQ(r1->left_grips[0], 1);
    EXPECT_EQ(r1->right_grips[0], 2);

    // Written back, the fracture gives the same line.
    std::string out = test_tmp_path("frames_out.rpl");
    ASSERT_EQ(write_replay(out.c_str(), 0), 0);
    // The writer always writes four numbers after FRAME; this record's scores were never given, so
    // they are written as 0.
    EXPECT_NE(slurp(out).find("FRAME 20; 0 0 0 0\nFRACT 1; 4\n"), std::string::npos);
}

TEST_F(ReplayFileTest, PackedTailInsideAFile)
{
    // Value i is i*0.25 - 3, so entry 0 is -3 and entry 62 (body 20, component 2) is 12.5.
    double values[NUM_BODIES * 3];
    for (int i = 0; i < NUM_BODIES * 3; i++)
        values[i] = i * 0.25 - 3;
    char tail[PACKED_TAIL_BYTES];
    // pack_tail returns how many bytes it wrote; the file carries them right after the "P_POS 1;"
    // line end.
    int bytes = pack_tail(tail, sizeof tail, values, NUM_BODIES * 3);
    ASSERT_GT(bytes, 0);
    std::string file = std::string(header) + "FRAME 4; 0 0\nP_POS 1;\n";
    file.append(tail, bytes);
    file += "EMOTE 1; hi there\n";
    std::string path = test_tmp_path("tail.rpl");
    put_file(path, file);
    ASSERT_EQ(read_replay(path.c_str()), 0);
    ReplayFrame *r = get_replay_frame(0);
    EXPECT_TRUE(r->flags[1] & RF_POS);
    EXPECT_DOUBLE_EQ(r->positions[1][0][0], -3);
    EXPECT_DOUBLE_EQ(r->positions[1][20][2], 62 * 0.25 - 3);
    // Text lines pick up again after the binary tail, so the reader must know where the tail ends.
    EXPECT_STREQ(r->emotes[1], "hi there");   // the line after the tail is read
    EXPECT_EQ(match_state.frames_recorded, 1);
}

TEST_F(ReplayFileTest, BadLinesAreReportedAndSkipped)
{
    // Each case is read alone after the header; read_replay still returns 0, the stderr text is
    // looked for, and replay_author shows which AUTHOR lines were taken. The last body splits its
    // literal because "\x7f" directly followed by "A" would be read as one longer hex escape.
    struct Case {
        const char *what;
        std::string body;
        const char *stderr_has;   // null: nothing in particular
        const char *author;       // replay_author after reading
    } cases[] = {
        {"overlong line", std::string(3000, 'A') + "\nAUTHOR 0; after\n", "line longer than 2047",
         "after"},
        {"last line without a line end", "AUTHOR 0; one\nAUTHOR 0; two", nullptr, "one"},
        {"NUL ends a line", std::string("AUTHOR 0; nul\0AUTHOR 0; next\n", 29), nullptr, "next"},
        {"negative BOUT", "BOUT -1; evil\nAUTHOR 0; x\n",
         "BOUT parameter out of range (-1 ; \"evil\")", "x"},
        {"large BOUT", "BOUT 4; evil\nAUTHOR 0; y\n", "BOUT parameter out of range (4 ; \"evil\")",
         "y"},
        {"unknown command", "BOGUS 1; 2\nAUTHOR 0; z\n", "parse_cmd no op found", "z"},
        {"refused tail count", "P_QAT 0;\n\xff\xff\xff\x7f" "AUTHOR 0; w\n", "tail", ""},
    };
    // Cases, in order: the line after an overlong one is still read; a last line with no line end
    // is dropped; a NUL ends a line, which is why that string is built with an explicit length of
    // 29; BOUT players -1 and 4 are refused; an unknown command is reported; and after a refused
    // tail count the AUTHOR line that follows is not taken.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied before each case, so the author left afterwards comes from that case alone.
        set_replay_author("");
        std::string path = test_tmp_path("bad.rpl");
        put_file(path, std::string(header) + c.body);
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_replay(path.c_str()), 0);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.stderr_has) {
            EXPECT_NE(err.find(c.stderr_has), std::string::npos) << err;
        }
        EXPECT_STREQ(replay_author, c.author);
    }
}

TEST_F(ReplayFileTest, HandlersRefuseBadNumbers)
{
    std::string path = test_tmp_path("numbers.rpl");
    // Most lines here are refused; the ones taken are joint 19 set to 4 from the pairs 20 1, -3 2,
    // 19 4, the dismembering of joint 3 from the CRUSH line, and the GRAB of slot 3 for player 1.
    put_file(path, std::string(header) +
                       "FRAME 1; 0 0\n"
                       "JOINT 4; 1 1\nJOINT -1; 1 1\nJOINT 0; 20 1 -3 2 19 4\n"
                       "POS 9; 1 2 3\nQAT -7; 1 0 0 0\nGRIP 1000; 1 1\n"
                       "CRUSH 0; -1 20 2000000000 3\nFRACT 5; 1\nEMOTE 4;x\n"
                       "GRAB 0; 1 2 21 4 0 0 0\nGRAB 0; 1 2 -1 4 0 0 0\nGRAB 9; 1 2 0 4 0 0 0\n"
                       "GRAB 1; 1 2 3 4 0.5 0.25 1\n"
                       "ENGAGE 7; 1 2 3 0 0 0\nTEAMS 99; 1 1\nTEAMS 2; 0 2147483647\n");
    testing::internal::CaptureStderr();
    ASSERT_EQ(read_replay(path.c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    ReplayFrame *r = get_replay_frame(0);
    EXPECT_EQ(r->joint_states[0][19], 4);
    for (int j = 0; j < 19; j++)
        EXPECT_EQ(r->joint_states[0][j], 0) << j;
    EXPECT_EQ(r->breaks[0][3], JOINT_DISMEMBERED);
    EXPECT_EQ(replay_grabs[1][3].valid, 1);
    EXPECT_DOUBLE_EQ(replay_grabs[1][3].position[1], 0.25);
    // One file says a few lines and counts the rest.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), FILE_DIAGNOSTICS_SHOWN + 1) << err;
    EXPECT_NE(err.find("numbers.rpl: \xe2\x80\xa6 and 13 more lines refused\n"), std::string::npos)
        << err;
    // Each line alone says why it was refused.
    const struct {
        const char *line, *message;
    } lines[] = {
        {"JOINT 4; 1 1\n", "JOINT player 4"},
        {"JOINT -1; 1 1\n", "JOINT player -1"},
        {"JOINT 0; 20 1\n", "JOINT joint 20"},
        {"POS 9; 1 2 3\n", "POS player 9"},
        {"GRIP 1000; 1 1\n", "GRIP player 1000"},
        {"CRUSH 0; -1 3\n", "CRUSH joint -1"},
        {"FRACT 5; 1\n", "FRACT player 5"},
        {"GRAB 0; 1 2 21 4 0 0 0\n", "GRAB slot 21"},
        {"GRAB 0; 1 2 -1 4 0 0 0\n", "GRAB slot -1"},
        {"GRAB 9; 1 2 0 4 0 0 0\n", "GRAB player 9"},
        {"ENGAGE 7; 1 2 3 0 0 0\n", "ENGAGE player 7"},
        {"TEAMS 99; 1 1\n", "TEAMS players 99"},
        {"TEAMS 2; 0 2147483647\n", "TEAMS team 2147483647"},
    };
    // Each bad line read alone is its file's first refusal, so its own message is shown rather
    // than counted away.
    for (const auto &l : lines) {
        put_file(path, std::string(header) + "FRAME 1; 0 0\n" + l.line);
        testing::internal::CaptureStderr();
        ASSERT_EQ(read_replay(path.c_str()), 0);
        err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(l.message), std::string::npos) << l.message << "\n" << err;
    }
}

// The names of a replay of more fighters than the game before it had stand
// from its first play: the file gives them before the NEWGAME line that
// turns the ghosts' records into fighters.
TEST_F(ReplayFileTest, NamesOfAddedFightersStandFromTheFirstPlay)
{
    // The game starts with 2 fighters, and the file's NEWGAME line raises that to 4.
    ASSERT_EQ(match_state.num_players, 2);
    GameRules rules;
    // Zeroed first, so any field fill_default_rules leaves alone is 0 and not stack garbage.
    memset(&rules, 0, sizeof rules);
    fill_default_rules(0, &rules);
    rules.players = 4;
    rules.matchframes = 40;
    std::string path = test_tmp_path("four_names.rpl");
    put_file(path, std::string("#!/usr/bin/zylomach\nVERSION 10\nBOUT 0; ahti\nBOUT 1; berit\n"
                               "BOUT 2; cecilie\nBOUT 3; dagny\n") +
                       write_newgame_line(0, &rules) + "FRAME 0; 0 0 0 0\nJOINT 2; 4 1\n");
    // Read twice: the first read grows the game from 2 fighters to 4, the second reads into a game
    // that already has 4, and the names must stand either way.
    for (int play = 0; play < 2; play++) {
        SCOPED_TRACE(play);
        ASSERT_EQ(read_replay(path.c_str()), 0);
        ASSERT_EQ(match_state.num_players, 4);
        EXPECT_STREQ(players[0].name, "ahti");
        EXPECT_STREQ(players[1].name, "berit");
        EXPECT_STREQ(players[2].name, "cecilie");
        EXPECT_STREQ(players[3].name, "dagny");
    }
    // A FIGHT line names the first two as well; the last name given stands.
    put_file(path, std::string("#!/usr/bin/zylomach\nBOUT 0; ahti\nFIGHT 0; bout eino frida\n") +
                       write_newgame_line(0, &rules));
    ASSERT_EQ(read_replay(path.c_str()), 0);
    EXPECT_STREQ(players[0].name, "eino");
    EXPECT_STREQ(players[1].name, "frida");
    // Names longer than a name holds are cut on a whole character, and the
    // rest of a long name is no name of its own.
    const std::string long_a = std::string(30, 'e') + "\xc3\xa9" + "tail";
    put_file(path, "#!/usr/bin/zylomach\nFIGHT 0; bout " + long_a + " frida\n" +
                       write_newgame_line(0, &rules));
    ASSERT_EQ(read_replay(path.c_str()), 0);
    EXPECT_EQ(std::string(players[0].name), std::string(30, 'e'));
    EXPECT_STREQ(players[1].name, "frida");
}

TEST_F(ReplayFileTest, FramePastTheBufferStopsWithOneMessage)
{
    std::string body = header;
    // Every FRAME has its own number and a JOINT change, so each asks for a new record, 40 more
    // than the buffer holds.
    for (int i = 0; i < REPLAY_FRAMES + 40; i++)
        body += "FRAME " + std::to_string(i) + "; 0 0\nJOINT 0; 1 1\n";
    std::string path = test_tmp_path("long.rpl");
    put_file(path, body);
    testing::internal::CaptureStderr();
    ASSERT_EQ(read_replay(path.c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // The buffer ends full, its last record being frame REPLAY_FRAMES-1.
    EXPECT_EQ(match_state.frames_recorded, REPLAY_FRAMES);
    EXPECT_EQ(get_replay_frame(REPLAY_FRAMES - 1)->frame, REPLAY_FRAMES - 1);
    std::string said = "more than " + std::to_string(REPLAY_FRAMES) + " frames";
    size_t first = err.find(said);
    ASSERT_NE(first, std::string::npos) << err.substr(0, 400);
    // Searching again past the first hit proves the 40 extra frames gave one message, not one
    // each.
    EXPECT_EQ(err.find(said, first + 1), std::string::npos);
}

TEST_F(ReplayFileTest, InjectedLinesInTextsAreCut)
{
    // A line break, or a carriage return, inside a text would start a forged line in the file; the
    // writer must cut the text there.
    set_player_name(0, "a\nAUTHOR 0; pwned");
    set_fight_name("f\rAUTHOR 0; pwned");
    fill_buffer(1);
    snprintf(get_replay_frame(0)->emotes[1], REPLAY_EMOTE_SIZE, "hey\nAUTHOR 0; pwned");
    get_replay_frame(0)->flags[1] |= RF_EMOTE;
    std::string path = test_tmp_path("inject.rpl");
    ASSERT_EQ(write_replay(path.c_str(), 0), 0);
    EXPECT_EQ(slurp(path).find("pwned"), std::string::npos);
    // Set before reading, so its being empty after the read shows the reader took the file's own
    // author and no forged AUTHOR line.
    set_replay_author("kept");
    ASSERT_EQ(read_replay(path.c_str()), 0);
    EXPECT_STREQ(replay_author, "");
    EXPECT_STREQ(players[0].name, "a");
    EXPECT_STREQ(get_replay_frame(0)->emotes[1], "hey");
}

// ---- a saved match replays -----------------------------------------------------------

struct Frames {
    // One hash per frame for fast comparing, and the full numbers to tell how far a differing
    // frame is off.
    std::vector<uint64_t> hash;
    std::vector<std::vector<double>> state;
};

// Appends, for the first two players, each body's 3 position values and the 12 values of ODE's 3x4
// rotation matrix, then hashes the raw bytes of all those doubles with 64-bit FNV-1a, so a change
// in any bit changes the hash.
void take_frame(Frames *f)
{
    uint64_t h = 1469598103934665603ull;
    std::vector<double> s;
    for (int r = 0; r < 2; r++)
        for (int b = 0; b < NUM_BODIES; b++) {
            const dReal *p = dBodyGetPosition(players[r].body[b]);
            const dReal *R = dBodyGetRotation(players[r].body[b]);
            s.insert(s.end(), p, p + 3);
            s.insert(s.end(), R, R + 12);
        }
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t k = 0; k < s.size() * sizeof(double); k++) {
        h ^= bytes[k];
        h *= 1099511628211ull;
    }
    f->hash.push_back(h);
    f->state.push_back(s);
}

// What a driven match did besides moving: breaks, steps with a hand
// gripping, and how far the crate (the first moving object) went.
struct Happened {
    // Counts of breaks and of hand-gripping steps, and crate travel in world units.
    int breaks = 0, grips = 0;
    double crate_travel = 0;
};

// How a test plays a match from a seed, at most `steps` steps. With
// as_player each turn is set as the player sets it (the commanded states,
// both hands gripping, and the ghost refreshed and run a few frames before
// the turn is committed); without, the states and the left grip are written
// straight into the records.
struct MatchDriver {
    unsigned seed;
    int steps;
    bool as_player;
};

// In each edit phase (paused or ghosting) a linear congruential step per joint picks states 1 to
// 4, then the turn starts; play_match steps one frame a pass, for at most driver.steps passes or
// until game over.
void play_match(const MatchDriver &driver, Frames *out, Happened *seen = nullptr)
{
    unsigned seed = driver.seed;
    // The crate is looked up only when happenings are asked for.
    dBodyID crate = seen ? moving_env_body(0) : nullptr;
    const dReal *c0 = crate ? dBodyGetPosition(crate) : nullptr;
    // Copied, since ODE's position pointer points into the body and follows it as it moves.
    double start[3] = {c0 ? c0[0] : 0, c0 ? c0[1] : 0, c0 ? c0[2] : 0};
    for (int guard = 0; guard < driver.steps && !match_state.game_over; guard++) {
        if ((match_state.game_paused || match_state.ghost_mode != GHOST_OFF) &&
            !match_state.game_over) {
            for (int p = 0; p < 2; p++) {
                for (int j = 0; j < NUM_JOINTS; j++) {
                    seed = seed * 1103515245u + 12345u;
                    int state = 1 + (seed >> 16) % 4;
                    if (driver.as_player)
                        set_commanded_joint_state(p, j, state);
                    else
                        players[p].joint_state[j] = state;
                }
                seed = seed * 1103515245u + 12345u;
                if (driver.as_player) {
                    // As a player, the left grip request is 1 or 2 and the right one always 1.
                    players[p].grip_req_l = 1 + (seed >> 20) % 2;
                    players[p].grip_req_r = 1;
                } else {
                    players[p].grip_req_l = (seed >> 20) % 3;
                }
            }
            if (driver.as_player) {
                refresh_ghost();
                for (int g = 0; g < 3; g++) {
                    step_frame(0);
                    frame_tick += 16;
                }
            }
            start_turn(0);
        }
        step_frame(0);
        frame_tick += 16;
        // Counted each step and each gripping hand, so a hand held for 10 steps adds 10.
        if (seen)
            for (int p = 0; p < 2; p++)
                for (int h : {BODY_R_HAND, BODY_L_HAND})
                    if (players[p].grip_joint[h])
                        seen->grips++;
        // A hash is added only when the match frame passes the number taken, so steps that do not
        // advance the match, such as ghost frames, add none.
        if ((int)out->hash.size() < match_state.match_frame)
            take_frame(out);
    }
    if (!seen)
        return;
    seen->breaks = players[0].broken_count + players[1].broken_count;
    if (crate) {
        const dReal *c = dBodyGetPosition(crate);
        // Only the x and z distances count, summed; y is ignored.
        seen->crate_travel = fabs(c[2] - start[2]) + fabs(c[0] - start[0]);
    }
}

// Plays the replay just read from its first frame, no ghost, not paused.
void play_loaded_replay_from_start()
{
    // Zeroes the frame counters so playback starts at the first record, then switches to playing.
    match_state.match_frame = 0;
    match_state.replay_frame = 0;
    match_state.game_paused = 0;
    match_state.ghost_mode = GHOST_OFF;
    match_state.turn_frame = 0;
    replay_mode = REPLAY_PLAYING;
}

// A shut down and new game gives each playback the same fresh start; after_init runs before
// reading, so a test can put back the crate its match had. A failed ASSERT here returns from
// play_file only, and the caller's size check then fails.
void play_file(const char *path, int frames, Frames *out, void (*after_init)() = nullptr)
{
    game_shutdown();
    game_init();
    if (after_init)
        after_init();
    ASSERT_EQ(read_replay(path), 0);
    ASSERT_GT(match_state.frames_recorded, 0);
    play_loaded_replay_from_start();
    // One hash per step, unlike play_match, since playback has no edit phase.
    while ((int)out->hash.size() < frames) {
        step_frame(0);
        frame_tick += 16;
        take_frame(out);
    }
}

// A file read once is known while the game holds what reading it left: its
// playback does not change that; another game, another file or a change to
// the file does. A refused file is known as refused.
TEST_F(ReplayFileTest, AFileReadOnceIsKnownWhileTheGameHoldsIt)
{
    // A copy of the kept replay, so the test can rewrite it without touching the original.
    std::string path = test_tmp_path("known.rpl");
    put_file(path, read_whole_file(std::string(source_dir()) + "/tests/core/replays/played.rpl"));
    // replay_read_before gives -1 for an unknown file, 0 for one read and taken, 1 for one
    // refused.
    EXPECT_EQ(replay_read_before(path.c_str()), -1);
    ASSERT_EQ(read_replay(path.c_str()), 0);
    EXPECT_EQ(replay_read_before(path.c_str()), 0);
    EXPECT_EQ(replay_read_before((path + "x").c_str()), -1);
    match_state.match_frame = 0;
    match_state.replay_frame = 0;
    match_state.game_paused = 0;
    match_state.ghost_mode = GHOST_OFF;
    replay_mode = REPLAY_PLAYING;
    // Two hundred frames of playback leave the file known.
    for (int i = 0; i < 200; i++) {
        step_frame(0);
        frame_tick += 16;
    }
    EXPECT_EQ(replay_read_before(path.c_str()), 0);
    // A live game in between.
    GameRules rules = current_rules;
    // Starting a live game forgets the file.
    start_game_with_rules(0, 0, &rules);
    EXPECT_EQ(replay_read_before(path.c_str()), -1);
    ASSERT_EQ(read_replay(path.c_str()), 0);
    EXPECT_EQ(replay_read_before(path.c_str()), 0);
    // The file written again.
    put_file(path, read_whole_file(path) + "FRAME 9999; 0 0\n");
    EXPECT_EQ(replay_read_before(path.c_str()), -1);
    // Refused rules: known as refused, said once.
    std::string refused = test_tmp_path("refused_rules.rpl");
    // A NEWGAME line whose rules the reader refuses: the read returns 1, and the refusal is echoed
    // once.
    put_file(refused, "VERSION 10\nNEWGAME 0; -5 10 0 0 0 2 100 0 0 classic 0 0 100 0 0 0 1 0 2 "
                      "0 0 0 0 0 0\n");
    testing::internal::CaptureStderr();
    echoes.clear();
    EXPECT_EQ(read_replay(refused.c_str()), 1);
    EXPECT_EQ(replay_read_before(refused.c_str()), 1);
    // The stderr text is dropped; only the single echo is checked.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(echoes.size(), 1u);
}

TEST_F(ReplayFileTest, SavedMatchReplaysTheSameEveryTime)
{
    // A match begins as every match does, from its rules.
    GameRules rules = current_rules;
    start_game_with_rules(0, 0, &rules);
    replay_mode = REPLAY_LIVE;
    Frames live;
    // The turns are written straight into the records, not set as a player would.
    play_match({777, 400, false}, &live);
    // At least 55 hashes from a 60-frame match.
    ASSERT_GE(live.hash.size(), 55u);
    std::string path = test_tmp_path("match.rpl");
    ASSERT_EQ(write_replay(path.c_str(), 0), 0);

    Frames a, b;
    // Both playbacks start from a fresh game and must match each other and the live match at every
    // frame.
    play_file(path.c_str(), (int)live.hash.size(), &a);
    play_file(path.c_str(), (int)live.hash.size(), &b);
    ASSERT_EQ(a.hash.size(), live.hash.size());
    // Every playback of the file is the same, bit for bit, at every frame.
    for (size_t i = 0; i < a.hash.size(); i++)
        ASSERT_EQ(a.hash[i], b.hash[i]) << "frame " << i + 1;
    // And it follows the match as it was played, bit for bit: a recorded
    // frame keeps what its file holds and the played match went on from it.
    for (size_t i = 0; i < a.hash.size(); i++)
        ASSERT_EQ(a.hash[i], live.hash[i]) << "frame " << i + 1;
}

TEST_F(ReplayFileTest, RoughMatchReplaysBitIdenticalFromItsFile)
{
    // The crate goes in before the game starts, so the match has one moving object.
    put_crate_in_default_world();
    GameRules rules = current_rules;
    rules.matchframes = 300;
    rules.turnframes[0] = 25;
    rules.engagedistance = 30;
    rules.flags |= RULE_FLAG_DISMEMBER | RULE_FLAG_FRACTURE;
    rules.dismemberthreshold = 40;
    rules.fracturethreshold = 30;
    start_game_with_rules(0, 0, &rules);
    ASSERT_EQ(moving_env_count(), 1);
    replay_mode = REPLAY_LIVE;
    Frames live;
    Happened seen;
    // Played as a player, for at most 1200 steps, with breaks and grips counted.
    play_match({4242, 1200, true}, &live, &seen);
    ASSERT_TRUE(match_state.game_over);
    EXPECT_GT(seen.breaks, 0);
    EXPECT_GT(seen.grips, 0);
    EXPECT_GT(seen.crate_travel, 0.5);
    // Kept to compare with the values the playback leaves.
    float scores[2] = {players[0].score, players[1].score};
    float injuries[2] = {players[0].injury, players[1].injury};
    ASSERT_GE(live.hash.size(), 299u);
    std::string path = test_tmp_path("rough.rpl");
    ASSERT_EQ(write_replay(path.c_str(), 0), 0);
    std::string text = slurp(path);
    EXPECT_NE(text.find("\nCRUSH "), std::string::npos);
    EXPECT_NE(text.find("\nGRIP "), std::string::npos);
    EXPECT_NE(text.find("\nEPOS 0;"), std::string::npos);

    // The replay that follows the match in memory starts at frame 0 and is
    // the match again.
    stop_ghost();
    new_game_reset(0);
    replay_mode = REPLAY_PLAYING;
    match_state.turn_frame = 0;
    unpause_game();
    Frames memory;
    while (memory.hash.size() < live.hash.size()) {
        step_frame(0);
        frame_tick += 16;
        take_frame(&memory);
    }
    for (size_t i = 0; i < memory.hash.size(); i++)
        ASSERT_EQ(memory.hash[i], live.hash[i]) << "in memory, frame " << i + 1;

    Frames again;
    // The crate is added after the new game and before reading, as in the live match.
    play_file(path.c_str(), (int)live.hash.size(), &again, put_crate_in_default_world);
    ASSERT_EQ(again.hash.size(), live.hash.size());
    for (size_t i = 0; i < again.hash.size(); i++) {
        // At the first differing frame, reports the largest absolute difference in any body
        // number, then stops.
        if (again.hash[i] != live.hash[i]) {
            double worst = 0;
            for (size_t k = 0; k < live.state[i].size(); k++)
                worst = std::max(worst, fabs(live.state[i][k] - again.state[i][k]));
            FAIL() << "frame " << i + 1 << " differs by up to " << worst;
        }
    }
    // Compared exactly, since the playback must give the same float bits.
    for (int p = 0; p < 2; p++) {
        EXPECT_EQ(players[p].score, scores[p]) << p;
        EXPECT_EQ(players[p].injury, injuries[p]) << p;
    }
}

// ---- autosave -------------------------------------------------------------------------

TEST_F(ReplayFileTest, AutosaveNames)
{
    struct Case {
        int players;
        const char *names[4];
        float injury[4];
        float score[4];
        const char *expected;   // null: refused
    } cases[] = {
        {2, {"a", "b"}, {12.4f, 3.6f}, {0, 0}, "autosave/a_vs_b-4_12.rpl"},
        {3, {"a", "b", "c"}, {1, 2, 3}, {10.4f, 20.6f, 0}, "autosave/a_vs_b_vs_c-10_21_0.rpl"},
        {2, {"../../etc", "x/y"}, {0, 0}, {0, 0}, "autosave/etc_vs_xy-0_0.rpl"},
        {2, {"..", "b"}, {0, 1}, {0, 0}, "autosave/_vs_b-1_0.rpl"},
        {2, {"a b:c", "[t]d"}, {0, 0}, {0, 0}, "autosave/abc_vs_[t]d-0_0.rpl"},
        {2, {"", "b"}, {0, 0}, {0, 0}, nullptr},
        {3, {"a", "b", ""}, {0, 0, 0}, {0, 0, 0}, nullptr},
    };
    for (const Case &c : cases) {
        match_state.num_players = c.players;
        for (int p = 0; p < c.players; p++) {
            n_strncpyz(players[p].name, c.names[p], sizeof players[p].name);
            players[p].injury = c.injury[p];
            players[p].score = c.score[p];
        }
        char name[256];
        int refused = autosave_name(name, sizeof name);
        if (c.expected) {
            EXPECT_EQ(refused, 0) << c.expected;
            EXPECT_STREQ(name, c.expected);
        } else {
            EXPECT_EQ(refused, 1) << c.names[0];
        }
    }

    // Long names with huge values are cut to 251 characters before ".rpl".
    match_state.num_players = 4;
    for (int p = 0; p < 4; p++) {
        memset(players[p].name, 'n', 31);
        players[p].name[31] = '\0';
        players[p].score = 3e38f;
    }
    char name[256];
    ASSERT_EQ(autosave_name(name, sizeof name), 0);
    EXPECT_EQ(strlen(name), 255u);
    EXPECT_EQ(std::string(name).substr(0, 9), "autosave/");
    EXPECT_EQ(std::string(name).substr(251), ".rpl");
}

TEST_F(ReplayFileTest, AutosaveWritesIntoItsFolder)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string dir = test_tmp_path("autosave_run");
    mkdir(dir.c_str(), 0775);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    std::remove("autosave/a_vs_b-4_12.rpl");
    rmdir("autosave");
    set_player_name(0, "a");
    set_player_name(1, "b");
    players[0].injury = 12.4f;
    players[1].injury = 3.6f;
    autosave_replay();
    std::string saved = slurp("autosave/a_vs_b-4_12.rpl");
    int back = chdir(cwd);
    ASSERT_EQ(back, 0);
    EXPECT_NE(saved.find("FIGHTNAME 0; vs\n"), std::string::npos);
    ASSERT_FALSE(echoes.empty());
    EXPECT_EQ(echoes.back(), "> autosave/a_vs_b-4_12.rpl");

    players[1].name[0] = '\0';
    autosave_replay();
    EXPECT_EQ(echoes.back(), "Failed to save replay. players struct lack names");
}

}  // namespace

namespace {

// Searching on from one past each hit counts overlapping occurrences too.
int count_substr(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// The same FNV-1a as take_frame, but over the raw dReal values straight from ODE without copying
// them; its values are compared only with each other.
uint64_t fighters_hash()
{
    uint64_t h = 1469598103934665603ull;
    for (int r = 0; r < 2; r++)
        for (int b = 0; b < NUM_BODIES; b++) {
            const dReal *v[2] = {dBodyGetPosition(players[r].body[b]),
                                 dBodyGetRotation(players[r].body[b])};
            int n[2] = {3, 12};
            for (int k = 0; k < 2; k++) {
                const unsigned char *bytes = reinterpret_cast<const unsigned char *>(v[k]);
                for (size_t i = 0; i < n[k] * sizeof(dReal); i++) {
                    h ^= bytes[i];
                    h *= 1099511628211ull;
                }
            }
        }
    return h;
}

}  // namespace

// The longest match the rules accept, with a turn (and a command) every
// frame: every frame is recorded, saved, read back and replayed as played.
TEST_F(ReplayFileTest, LongestMatchTheRulesAcceptIsSavedAndReplayedWhole)
{
    GameRules rules = current_rules;
    std::string longest = std::to_string(MATCHFRAMES_MAX);
    // The longest match the rules accept; one frame more is refused.
    ASSERT_EQ(set_rule_by_name("matchframes", longest.c_str(), &rules), 0);
    ASSERT_NE(set_rule_by_name("matchframes", std::to_string(MATCHFRAMES_MAX + 1).c_str(), &rules),
              0);
    ASSERT_EQ(rules.matchframes, MATCHFRAMES_MAX);
    // Turns of 1 frame make every frame an edit phase.
    ASSERT_EQ(set_rule_by_name("turnframes", "1", &rules), 0);
    start_game_with_rules(0, 0, &rules);
    replay_mode = REPLAY_LIVE;

    std::vector<uint64_t> live;
    unsigned seed = 31337;
    // The guard of three steps per frame leaves room for paused steps.
    for (int guard = 0; guard < 3 * MATCHFRAMES_MAX && !match_state.game_over; guard++) {
        if (match_state.game_paused || match_state.ghost_mode != GHOST_OFF) {
            // One fighter's command a turn makes the frame a record.
            seed = seed * 1103515245u + 12345u;
            // Changing one joint of player 0 each turn is enough to make every frame a record.
            players[0].joint_state[(seed >> 8) % NUM_JOINTS] = 1 + (seed >> 16) % 4;
            start_turn(0);
        }
        step_frame(0);
        frame_tick += 16;
        if ((int)live.size() < match_state.match_frame)
            live.push_back(fighters_hash());
    }
    ASSERT_EQ(match_state.game_over, 1);
    EXPECT_EQ(match_state.end_frame, MATCHFRAMES_MAX);
    // Every frame is a record, and none was lost to a full buffer, shown also by no "Replay full"
    // echo.
    ASSERT_EQ(match_state.frames_recorded, MATCHFRAMES_MAX);
    EXPECT_EQ(get_replay_frame(MATCHFRAMES_MAX - 1)->frame, MATCHFRAMES_MAX - 1);
    for (const std::string &e : echoes)
        EXPECT_EQ(e.find("Replay full"), std::string::npos) << e;

    std::string path = test_tmp_path("longest.rpl");
    ASSERT_EQ(write_replay(path.c_str(), 0), 0);
    std::string text = slurp(path);
    // One FRAME line per record, the last one for frame MATCHFRAMES_MAX-1.
    EXPECT_EQ(count_substr(text, "\nFRAME "), MATCHFRAMES_MAX);
    EXPECT_NE(text.find("\nFRAME " + std::to_string(MATCHFRAMES_MAX - 1) + ";"), std::string::npos);
    text.clear();

    // A fresh game, so the rules and records come from the file alone.
    game_shutdown();
    game_init();
    testing::internal::CaptureStderr();
    ASSERT_EQ(read_replay(path.c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("more than"), std::string::npos) << err.substr(0, 300);
    ASSERT_EQ(match_state.frames_recorded, MATCHFRAMES_MAX);
    // The file's NEWGAME line brings back the longest match length.
    EXPECT_EQ(current_rules.matchframes, MATCHFRAMES_MAX);
    play_loaded_replay_from_start();
    // Each playback step must give the live hash of the same frame.
    for (size_t i = 0; i < live.size(); i++) {
        step_frame(0);
        frame_tick += 16;
        ASSERT_EQ(fighters_hash(), live[i]) << "frame " << i + 1;
    }
    // Playback has used every record.
    EXPECT_EQ(match_state.replay_frame, MATCHFRAMES_MAX);
}
