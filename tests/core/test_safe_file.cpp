// Whole-file writes: the temporary file beside the name, the rename over the
// old file, and what a kill in the middle leaves; the replay writer and the
// autosave names on top of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/outward.h"
#include "core/records.h"
#include "core/replay_buffer.h"
#include "core/replay_file.h"
#include "core/rules.h"
#include "core/safe_file.h"
#include "core/text.h"
#include "core/world.h"
#include "support/kill_write.h"
#include "support/test_support.h"
#include "support/quiet_records.h"

namespace {

// Builds the path under test_tmp_path and makes the folder; mkdir's result is ignored, so a folder
// left by an earlier run is reused with whatever it still holds.
std::string fresh_dir(const char *name)
{
    std::string dir = test_tmp_path(name);
    mkdir(dir.c_str(), 0775);
    return dir;
}

TEST(SafeFile, CommitReplacesAndAbandonKeepsTheOldFile)
{
    std::string path = fresh_dir("safe_basic") + "/data.txt";
    ASSERT_TRUE(write_whole_file(path, "old"));
    // A mode unlike the usual default, so the later stat can show the committed file took the old
    // file's permissions.
    chmod(path.c_str(), 0600);

    SafeFile out;
    // safe_open returns 0 on success; everything written through out.f goes to a temporary file
    // beside path, not to path itself.
    ASSERT_EQ(safe_open(&out, path.c_str()), 0);
    fputs("new, half", out.f);
    // Until the commit the old file is untouched.
    EXPECT_EQ(read_whole_file(path), "old");
    safe_abandon(&out);
    EXPECT_EQ(read_whole_file(path), "old");
    // Finding nothing to remove is taken as the abandon having deleted its temporary file.
    EXPECT_EQ(remove_stale_temporaries(path), 0);

    ASSERT_EQ(safe_open(&out, path.c_str()), 0);
    fputs("new", out.f);
    // The commit moves the temporary file over path; only now does the name show the new bytes.
    ASSERT_EQ(safe_commit(&out), 0);
    EXPECT_EQ(read_whole_file(path), "new");
    EXPECT_EQ(remove_stale_temporaries(path), 0);
    // The old file's permissions are kept.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, dropping the file-type bits of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An executable bit never carries over.
    chmod(path.c_str(), 0755);
    // safe_write_bytes does open, write and commit in one call; the 0111 mask checks that the
    // owner, group and other execute bits are all cleared.
    EXPECT_EQ(safe_write_bytes(path.c_str(), "x", 1), 0);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_EQ(read_whole_file(path), "x");
}

TEST(SafeFile, FailuresLeaveNothingBehind)
{
    // Every refusal below writes to standard error; the capture keeps it out of the test output
    // and lets the end check that at least one message begins "Unable to".
    testing::internal::CaptureStderr();
    SafeFile out;
    // Each of these returns 1: a parent folder that does not exist, an empty name, a null name,
    // and a name 10 bytes longer than SAFE_PATH_BYTES.
    EXPECT_EQ(safe_open(&out, (test_tmp_path("no_such_folder") + "/x/y.txt").c_str()), 1);
    EXPECT_EQ(safe_open(&out, ""), 1);
    EXPECT_EQ(safe_open(&out, nullptr), 1);
    std::string long_path(SAFE_PATH_BYTES + 10, 'a');
    EXPECT_EQ(safe_open(&out, long_path.c_str()), 1);
    EXPECT_EQ(safe_commit(nullptr), 1);
    // A rename onto a folder fails: the temporary file goes away.
    std::string dir = fresh_dir("safe_fail");
    std::string folder = dir + "/taken";
    mkdir(folder.c_str(), 0775);
    ASSERT_TRUE(write_whole_file(folder + "/inside", "keep"));
    // The temporary file can be written but cannot be renamed onto a non-empty folder, so the call
    // fails, the folder's own file still says "keep", and no temporary file is left beside the
    // folder's name.
    EXPECT_EQ(safe_write_bytes(folder.c_str(), "x", 1), 1);
    EXPECT_EQ(read_whole_file(folder + "/inside"), "keep");
    EXPECT_EQ(remove_stale_temporaries(folder), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to"), std::string::npos) << err;
}

// Only regular files are replaced: a FIFO, a device or a folder at the path
// stays what it is. A file the owner could not read or write becomes one
// the owner can, so that the program reads back what it wrote.
TEST(SafeFile, OnlyRegularFilesAreReplacedAndTheOwnerCanReadThem)
{
    std::string dir = fresh_dir("safe_kinds");
    std::string fifo = dir + "/pipe.cfg", locked = dir + "/locked.cfg";
    // mkfifo fails on a name that already exists, so a pipe left by an earlier run is removed
    // first.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(safe_write_bytes(fifo.c_str(), "x", 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to replace " + fifo + ": not a regular file\n");
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(remove_stale_temporaries(fifo), 0);

    const struct {
        mode_t before, after;
    } modes[] = {{0000, 0600}, {0200, 0600}, {0444, 0644}, {0640, 0640}};
    for (const auto &m : modes) {
        ASSERT_TRUE(write_whole_file(locked, "old"));
        chmod(locked.c_str(), m.before);
        // std::oct makes a failure print the starting mode in octal, matching the table.
        ASSERT_EQ(safe_write_bytes(locked.c_str(), "new", 3), 0) << std::oct << m.before;
        ASSERT_EQ(stat(locked.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, m.after) << std::oct << m.before;
        EXPECT_EQ(read_whole_file(locked), "new");
    }
}

TEST(SafeFile, KillDuringWriteLeavesOldOrNewWhole)
{
    std::string path = fresh_dir("safe_kill") + "/blob.bin";
    // The new content is 30000 lines "line N\n": 180000 bytes of fixed text plus 138890 digits,
    // 318890 bytes, so it differs from the 200000-byte old file in both size and bytes and any mix
    // of the two is seen.
    std::string old_content(200000, 'o');
    std::string new_content;
    for (int i = 0; i < 30000; i++)
        new_content += "line " + std::to_string(i) + "\n";
    // Hands the writer and both permitted contents to expect_whole_after_kills; the file must hold
    // one or the other whole.
    expect_whole_after_kills(path, old_content, new_content, [&] {
        safe_write_bytes(path.c_str(), new_content.data(), new_content.size());
    });
    // Clears temporary files that interrupted writes left; the count is not needed here.
    remove_stale_temporaries(path);
}

// ---- replays ----------------------------------------------------------------------

class SafeReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The echo hook stores each echoed text in last_echo, which the autosave test reads to
        // learn which name was chosen.
        core_outward = quiet_core_outward();
        core_outward.echo = [](const char *text, int) { last_echo = text; };
        game_init();
        fill_default_rules(0, &current_rules);
        clear_replay_from(0);
        set_player_name(0, "kasu");
        set_player_name(1, "uke");
        // Fight name and replay author are cleared so that the replay header depends only on what
        // each test sets.
        set_fight_name("");
        set_replay_author("");
        // The working folder is saved because the autosave test changes into its own folder.
        ASSERT_NE(getcwd(old_dir_, sizeof old_dir_), nullptr);
    }
    void TearDown() override
    {
        // Return to the saved folder before shutdown so later tests resolve relative paths as
        // before.
        EXPECT_EQ(chdir(old_dir_), 0);
        game_shutdown();
        // Drops the echo hook so no later test writes into last_echo.
        core_outward = quiet_core_outward();
    }
    // Records with positions and joints, so that the file is large.
    void fill(int records, int seed)
    {
        // Positions depend on seed, record index, body and axis, e.g. seed 1, record 0, body 0,
        // axis 1 gives 1.1, so two seeds give different files; the joint set in each record gets 2
        // for seed 1 and 3 for seed 2.
        for (int i = 0; i < records; i++) {
            ReplayFrame *r = get_replay_frame(i);
            ASSERT_NE(r, nullptr);
            r->frame = i * 10;
            for (int p = 0; p < 2; p++) {
                r->change_counts[p] = 1;
                r->flags[p] |= RF_POS;
                for (int b = 0; b < NUM_BODIES; b++)
                    for (int k = 0; k < 3; k++)
                        r->positions[p][b][k] = seed + i * 0.001 + b + k * 0.1;
                r->joint_states[p][i % NUM_JOINTS] = 1 + seed % 3;
            }
        }
        // The writer is told that all filled records were recorded.
        match_state.frames_recorded = records;
    }
    // Static because the echo hook is a lambda with no capture, which can reach a static member
    // but not an instance one.
    static std::string last_echo;
    // Buffer for getcwd; SetUp fails if the path does not fit.
    char old_dir_[4096];
};
std::string SafeReplay::last_echo;

TEST_F(SafeReplay, KillDuringReplayWriteLeavesOldOrNewWhole)
{
    std::string path = fresh_dir("safe_replay") + "/match.rpl";
    fill(REPLAY_FRAMES, 1);
    ASSERT_EQ(write_replay(path.c_str(), 0), 0);
    std::string old_content = read_whole_file(path);
    fill(REPLAY_FRAMES, 2);
    ASSERT_EQ(write_replay(path.c_str(), 0), 0);
    std::string new_content = read_whole_file(path);
    // The second fill must change the file, or a kill could not be told apart from success.
    ASSERT_NE(old_content, new_content);
    // Above 100000 bytes, so a kill can land while the writer is part way through.
    ASSERT_GT(new_content.size(), 100000u);
    expect_whole_after_kills(path, old_content, new_content,
                             [&] { write_replay(path.c_str(), 0); });
    remove_stale_temporaries(path);
}

TEST_F(SafeReplay, AutosaveNeverReplacesAnEarlierMatch)
{
    std::string dir = fresh_dir("safe_autosave");
    // autosave_replay writes under the relative folder "autosave/", so it lands inside this test's
    // own folder.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Files from an earlier run are removed so numbering starts again at the bare name.
    for (const char *old : {"autosave/a_vs_b-4_12.rpl", "autosave/a_vs_b-4_12-2.rpl",
                            "autosave/a_vs_b-4_12-3.rpl"})
        std::remove(old);
    set_player_name(0, "a");
    set_player_name(1, "b");
    // The expected names hold 4 and 12, the nearest whole numbers to these two injuries.
    players[0].injury = 12.4f;
    players[1].injury = 3.6f;
    const char *expected[] = {"autosave/a_vs_b-4_12.rpl", "autosave/a_vs_b-4_12-2.rpl",
                              "autosave/a_vs_b-4_12-3.rpl"};
    // Each match gets its own author, so the contents show that the second and third saves took
    // the "-2" and "-3" names instead of writing over the first.
    for (int match = 0; match < 3; match++) {
        set_replay_author(("match " + std::to_string(match)).c_str());
        autosave_replay();
        // The echo is "> " followed by the name written.
        EXPECT_EQ(last_echo, std::string("> ") + expected[match]);
    }
    for (int match = 0; match < 3; match++)
        EXPECT_NE(read_whole_file(expected[match]).find("AUTHOR 0; match " + std::to_string(match)),
                  std::string::npos)
            << expected[match];

    // A long name keeps its ".rpl" ending and its number inside 255 characters.
    match_state.num_players = 4;
    for (int p = 0; p < 4; p++) {
        memset(players[p].name, 'n', 31);
        players[p].name[31] = '\0';
        players[p].score = 3e38f;
    }
    char first[256], second[256];
    ASSERT_EQ(autosave_name(first, sizeof first), 0);
    // Occupying the first name forces the next call onto its numbered form.
    ASSERT_TRUE(write_whole_file(first, "taken"));
    ASSERT_EQ(autosave_name(second, sizeof second), 0);
    EXPECT_EQ(strlen(second), 255u);
    EXPECT_EQ(std::string(second).substr(249), "-2.rpl");
    // The "-2" goes in place of the tail instead of growing the name: 249 shared characters plus
    // "-2.rpl" is 255.
    EXPECT_EQ(std::string(second).substr(0, 249), std::string(first).substr(0, 249));
    std::remove(first);
    // Restores the two-player match the other tests expect.
    match_state.num_players = 2;
}

}  // namespace

namespace {

TEST(SafeFile, OrphansOfKilledWritersAreRemovedAtTheNextCommit)
{
    std::string dir = fresh_dir("safe_orphans");
    std::string path = dir + "/settings.cfg";
    // A process that has ended: its pid names the orphan.
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    // Four leftover names: the ended pid on this path, this process's own pid, the ended pid on
    // another file's name, and a counter that is not a number.
    std::string orphan = path + "." + std::to_string(gone) + "-3.tmp";
    std::string mine = path + "." + std::to_string(getpid()) + "-999.tmp";
    std::string other_file = dir + "/other.cfg." + std::to_string(gone) + "-0.tmp";
    std::string not_ours = path + "." + std::to_string(gone) + "-x.tmp";
    for (const std::string &f : {orphan, mine, other_file, not_ours})
        ASSERT_TRUE(write_whole_file(f, "partial"));

    // A commit on path removes only the first of them; the other three must survive.
    ASSERT_EQ(safe_write_bytes(path.c_str(), "new", 3), 0);
    // read_whole_file returns its second argument when the file cannot be read, so "<gone>" shows
    // the orphan was removed.
    EXPECT_EQ(read_whole_file(orphan, "<gone>"), "<gone>");
    EXPECT_EQ(read_whole_file(mine), "partial");        // a live writer's file
    EXPECT_EQ(read_whole_file(other_file), "partial");  // another file's
    EXPECT_EQ(read_whole_file(not_ours), "partial");    // not a name we make
    for (const std::string &f : {mine, other_file, not_ours})
        std::remove(f.c_str());
}

}  // namespace

// Readers open only regular files: a FIFO, a device behind a link and a
// folder are refused at once with a line naming them, a missing file
// silently, a file above the size given too.
TEST(SafeFile, ReadersOpenOnlyRegularFilesOfBoundedSize)
{
    const std::string dir = test_tmp_path("read_open");
    mkdir(dir.c_str(), 0700);
    const std::string fifo = dir + "/a.rpl", zero = dir + "/zero.cfg", plain = dir + "/ok.txt";
    // Both names are removed first because mkfifo and symlink fail on a name that already exists.
    unlink(fifo.c_str());
    unlink(zero.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A link to /dev/zero puts a device behind a name ending in .cfg; the reader refuses it as not
    // a regular file.
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    ASSERT_TRUE(write_whole_file(plain, "0123456789"));
    struct Case {
        std::string path;
        // The largest size, in bytes, the reader accepts for this case.
        long max_bytes;
        bool opens;
        const char *said;   // in the refusal line ("" none)
        // The READ_ code open_read_file is expected to store through its last argument.
        int refusal;
        bool kept;          // a writer must leave the file alone
    };
    // A name below a regular file counts as missing and is refused silently; the ten-byte file is
    // refused with a limit of 9 and opens with a limit of 10, so a size equal to the limit is
    // allowed.
    const Case cases[] = {
        {fifo, READ_FILE_MAX_BYTES, false, "not a regular file", READ_NOT_REGULAR, true},
        {zero, READ_FILE_MAX_BYTES, false, "not a regular file", READ_NOT_REGULAR, true},
        {dir, READ_FILE_MAX_BYTES, false, "not a regular file", READ_NOT_REGULAR, true},
        {dir + "/missing", READ_FILE_MAX_BYTES, false, "", READ_MISSING, false},
        {plain + "/below", READ_FILE_MAX_BYTES, false, "", READ_MISSING, false},
        {plain, 9, false, "file too large", READ_TOO_LARGE, true},
        {plain, 10, true, "", READ_OPENED, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        // Starting at -1 shows that open_read_file stores a code on every path, including success.
        int refusal = -1;
        FILE *f = open_read_file(c.path.c_str(), c.max_bytes, &refusal);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(f != nullptr, c.opens);
        EXPECT_EQ(refusal, c.refusal);
        // read_refusal_keeps_file is nonzero for refusals where something exists at the name and a
        // writer must leave it, zero for a missing name or a successful open.
        EXPECT_EQ(read_refusal_keeps_file(refusal) != 0, c.kept);
        if (f)
            fclose(f);
        if (c.said[0])
            EXPECT_EQ(err, "Refused " + c.path + ": " + c.said + "\n");
        else
            EXPECT_EQ(err, "");
    }
    EXPECT_TRUE(file_exists(fifo.c_str()));   // looked at, never opened
    EXPECT_STREQ(read_refusal_text(READ_MISSING), "missing");
    EXPECT_STREQ(read_refusal_text(READ_UNREADABLE), "unreadable");
    EXPECT_STREQ(read_refusal_text(READ_NOT_REGULAR), "not a regular file");
    EXPECT_STREQ(read_refusal_text(READ_TOO_LARGE), "too large");
    EXPECT_STREQ(read_refusal_text(READ_OPENED), "");
    // No case above makes a file unreadable, so that code's keep rule is checked directly.
    EXPECT_EQ(read_refusal_keeps_file(READ_UNREADABLE), 1);
}

// A name from outside quoted in a reader's or writer's refusal reaches
// standard error escaped: its terminal controls neither act nor start a
// line of their own.
TEST(SafeFile, QuotedNamesInRefusalsAreEscaped)
{
    const std::string dir = test_tmp_path("quoted_names");
    mkdir(dir.c_str(), 0700);
    // The literal is split before "1m" because a hex escape takes every following hex digit, and
    // without the split the 1 would be read into the \x9b escape.
    const std::string name = "pipe\x1b]0;owned\x07\n\x9b" "1m.cfg";
    // The expected text shows each control byte as a backslash, x and two hex digits, the newline
    // included as \x0a, so the refusal stays on one line.
    const std::string shown = dir + "/pipe\\x1b]0;owned\\x07\\x0a\\x9b1m.cfg";
    const std::string fifo = dir + "/" + name;
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_read_file(fifo.c_str()), nullptr);
    // Reader and writer must both refuse the pipe, each with its own escaped line.
    EXPECT_EQ(safe_write_bytes(fifo.c_str(), "x", 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Refused " + shown + ": not a regular file\n"
              "Unable to replace " + shown + ": not a regular file\n");
    struct stat st;
    // lstat checks the name itself, so a pipe replaced by anything else, a link included, would
    // fail.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unlink(fifo.c_str());
}

// Start-up removes what killed writers left, in the folder and below it,
// and nothing else.
TEST(SafeFile, StaleTemporaryFilesAreRemovedAtStart)
{
    const std::string dir = test_tmp_path("stale_temps");
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/custom").c_str(), 0700);
    mkdir((dir + "/custom/kasu").c_str(), 0700);
    // A pid of 999999999 is taken as one no process holds, so this file and the one two folders
    // down count as stale.
    const std::string dead = dir + "/default.cfg.999999999-3.tmp";
    const std::string deep = dir + "/custom/kasu/item.dat.999999999-0.tmp";
    const std::string mine = dir + "/default.cfg." + std::to_string(getpid()) + "-0.tmp";
    // notes.tmp lacks the pid and counter before ".tmp", so it is not a name the writer makes and
    // must be kept.
    const std::string other = dir + "/notes.tmp";
    for (const std::string &p : {dead, deep, mine, other})
        ASSERT_TRUE(write_whole_file(p, "x"));
    testing::internal::CaptureStderr();
    // The return is the number of files removed: dead and deep.
    EXPECT_EQ(remove_stale_temps(dir.c_str(), 2), 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Removed stale temporary file " + dead), std::string::npos) << err;
    EXPECT_NE(access(dead.c_str(), F_OK), 0);
    EXPECT_NE(access(deep.c_str(), F_OK), 0);
    EXPECT_EQ(access(mine.c_str(), F_OK), 0);
    EXPECT_EQ(access(other.c_str(), F_OK), 0);
    unlink(mine.c_str());
}
