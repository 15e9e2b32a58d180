// The graphics statistics file: which lines count as the game's own, how
// the renderer records a line and how the client reads them back.
#include "core/stats_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/text.h"
#include "support/test_support.h"

namespace {

// Points the global stats_file_path at a fresh temporary file for each test and restores the
// previous path afterwards, so no test reads or writes the real stats file and each one starts
// with no file there at all.
class StatsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current path is saved before it is overwritten, so TearDown can put back whatever
        // the rest of the suite expects.
        n_strncpyz(saved_, stats_file_path, sizeof saved_);
        path_ = test_tmp_path("stats_file.dat");
        // Removes any file left by an earlier run. A failure when nothing exists is ignored.
        remove(path_.c_str());
        n_strncpyz(stats_file_path, path_.c_str(), sizeof stats_file_path);
    }
    void TearDown() override
    {
        remove(path_.c_str());
        // The file is removed before the path is restored, while stats_file_path still names it.
        n_strncpyz(stats_file_path, saved_, sizeof stats_file_path);
    }
    // Every line that stats_file_next gives.
    std::string read_back()
    {
        std::string lines;
        // Returns "(none)" when no file can be opened, and otherwise each line followed by "|". An
        // existing empty file therefore gives "" and stays distinct from a missing one.
        FILE *f = stats_file_open();
        if (!f)
            return "(none)";
        // The buffer holds STATS_LINE_BYTES, so a longer line has to be dropped by
        // stats_file_next. The overlong-line test expects no pieces of it in the result.
        char line[STATS_LINE_BYTES];
        while (stats_file_next(f, line, sizeof line))
            lines += std::string(line) + "|";
        fclose(f);
        return lines;
    }
    // Sized like stats_file_path, so copying it back in TearDown always fits.
    char saved_[sizeof stats_file_path];
    std::string path_;
};

TEST_F(StatsFile, WellFormedIsWhatTheRendererWrites)
{
    struct Case {
        std::string line;
        // The expected return of stats_line_well_formed: 1 to accept the line, 0 to refuse it.
        int good;
    } cases[] = {
        {"STAT_GRF 0;ZM3.24,Mesa X,LINUX,REF1,FLD0,SFT1", 1},
        {"STAT_GRF 0;ZM3.24,llvmpipe (LLVM 15.0.6, 256 bits),LINUX,REF0,FLD0,SFT0,SUCCESS", 1},
        {"STAT_GRF 0;ZM3.24,Old,LINUX,REF0,FLD0,SFT0,NOOGL20,NOGLARB,NOGLARBFS,NOGLARBVS,NOSHADER", 1},
        {"STAT_GRF 0;ZM3.24,Card,LINUX,REF1,FLD1,SFT1,FAIL", 1},
        {"STAT_GRF 0;ZM3.24,Card,LINUX,REF2,FLD1,SFT1", 0},          // not a digit 0/1
        {"STAT_GRF 0;ZM3.24,Card,LINUX,REF1,FLD1,SFT1,EXTRA", 0},    // unknown piece
        {"STAT_GRF 0;ZM3.24,,LINUX,REF1,FLD1,SFT1", 0},              // no renderer
        {"STAT_GRF 0;ZMx,Card,LINUX,REF1,FLD1,SFT1", 0},             // no version
        {"STAT_GRF 1;ZM3.24,Card,LINUX,REF1,FLD1,SFT1", 0},
        {"SAY 0;hello", 0},
        {"STAT_GRF 0;ZM3.24,Ca\x1b[2Jrd,LINUX,REF1,FLD1,SFT1", 0},   // a control byte
        {"STAT_GRF 0;ZM3.24,Card\nSAY 0;x,LINUX,REF1,FLD1,SFT1", 0}, // a second line
        {"STAT_GRF 0;ZM3.24,Caf\xc3\xa9,LINUX,REF1,FLD1,SFT1", 0},   // not plain ASCII
        {"STAT_GRF 0;ZM3.24," + std::string(5000, 'a') + ",LINUX,REF1,FLD1,SFT1", 0},
        {"", 0},
    };
    // Only the first 80 characters go into a failure message, so the 5000-byte case does not flood
    // the log.
    for (const Case &c : cases)
        EXPECT_EQ(stats_line_well_formed(c.line.c_str()), c.good) << c.line.substr(0, 80);
    // A null pointer is refused with 0, like any other malformed input.
    EXPECT_EQ(stats_line_well_formed(nullptr), 0);
}

TEST_F(StatsFile, RecordKeepsOneCopyAndOnlyWellFormedLines)
{
    const char *one = "STAT_GRF 0;ZM3.24,One,LINUX,REF1,FLD1,SFT1";
    const char *two = "STAT_GRF 0;ZM3.24,Two,LINUX,REF0,FLD0,SFT0,FAIL";
    // Seeds the file with one good line and a SAY line carrying ESC and BEL bytes, so the next
    // record has to rewrite the file without that line.
    ASSERT_TRUE(write_whole_file(path_, std::string(one) + "\nSAY 0;\x1b]0;x\x07\n"));
    testing::internal::CaptureStderr();
    // A trailing newline on the argument is accepted and not doubled: the file ends with two on a
    // single line. A return of 0 means the line was recorded.
    EXPECT_EQ(stats_file_record((std::string(two) + "\n").c_str()), 0);
    // Lines already present are not added again, so after these three calls the file holds exactly
    // one copy each of one and two.
    EXPECT_EQ(stats_file_record(one), 0);
    EXPECT_EQ(stats_file_record(two), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_whole_file(path_), std::string(one) + "\n" + two + "\n");
    // The odd line was named once, escaped, when the file was rewritten.
    EXPECT_NE(err.find("Skipped a stats line of unknown form in " + path_ + ": SAY 0;\\x1b]0;x\\x07\n"),
              std::string::npos) << err;
    // A malformed line is refused with 1 and the file keeps its contents, which read_back confirms
    // through the reading path.
    EXPECT_EQ(stats_file_record("SAY 0;hello"), 1);
    EXPECT_EQ(read_back(), std::string(one) + "|" + two + "|");
}

TEST_F(StatsFile, ReadingSkipsLinesOfOtherFormsAndOverlongOnes)
{
    const char *one = "STAT_GRF 0;ZM3.24,One,LINUX,REF1,FLD1,SFT1";
    // PING is a line of another form, the 9000-byte line is longer than the read buffer, the good
    // line ends in CRLF, and the last line has no final newline.
    ASSERT_TRUE(write_whole_file(path_, "PING\n" + std::string(9000, 'S') + "\n" + one + "\r\n" +
                                            "STAT_GRF 0;ZM3.24,Last,LINUX,REF0,FLD0,SFT0"));
    testing::internal::CaptureStderr();
    // The carriage return is stripped, and the last line is returned even without a newline.
    EXPECT_EQ(read_back(), std::string(one) + "|STAT_GRF 0;ZM3.24,Last,LINUX,REF0,FLD0,SFT0|");
    std::string err = testing::internal::GetCapturedStderr();
    // Each skipped line is reported on stderr after a colon. For the long one only its start is
    // checked.
    EXPECT_NE(err.find(": PING\n"), std::string::npos) << err;
    EXPECT_NE(err.find(": SSSS"), std::string::npos) << err;
}

TEST_F(StatsFile, RecordReplacesALinkAndLeavesAFifoAlone)
{
    const char *one = "STAT_GRF 0;ZM3.24,One,LINUX,REF1,FLD1,SFT1";
    std::string elsewhere = test_tmp_path("stats_file_elsewhere.dat");
    ASSERT_TRUE(write_whole_file(elsewhere, "kept\n"));
    // path_ becomes a symbolic link to another file, and recording must not write through it.
    ASSERT_EQ(symlink(elsewhere.c_str(), path_.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(stats_file_record(one), 0);
    testing::internal::GetCapturedStderr();
    // The target keeps "kept" and lstat sees a regular file holding only the new line. The link
    // was replaced, not followed.
    EXPECT_EQ(read_whole_file(elsewhere), "kept\n");
    struct stat st;
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_whole_file(path_), std::string(one) + "\n");
    remove(elsewhere.c_str());

    remove(path_.c_str());
    // With a FIFO at the path, recording returns 1 and the FIFO is still there afterwards: it is
    // neither written through nor replaced.
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(stats_file_record(one), 1);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
