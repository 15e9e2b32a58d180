// The updater as the program runs it: started at launch, its lists fetched
// through a proxy on 127.0.0.1 that serves lists signed with a key the test
// makes (named to the program by ZM_UPDATE_KEY). What it finds in the game
// folder and how slow a server is touch only the file concerned.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "net/update_peer.h"
#include "support/test_support.h"

namespace {

// The digest as the lists give it, made apart from the program's own MD5.
std::string md5_of(const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < n; i++) {
        snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

}  // namespace

// The file list names a FIFO the player has in the data tree, a file whose
// server stalls after the headers, and then a good file. The FIFO and the
// slow file are each skipped with one line, and the good file is installed.
TEST(E2eUpdater, OddAndSlowFilesAreSkippedAloneAndTheRestInstalls)
{
    TestKey key;
    const std::string good = "a file the update brings\n";
    CannedReply slow = {"/cp/data/slow.txt", 200, ""};
    slow.stall = true;
    TestServer proxy({{"/cp/ver_updates.php", 200, key.sign("# nothing for the program\n")},
                      {"/zylomach/allfiles.php", 200,
                       key.sign("data/pipe.txt " + md5_of("x") + "\n"
                                "data/slow.txt " + md5_of("never") + "\n"
                                "data/good.txt " + md5_of(good) + "\n")},
                      {"/cp/data/pipe.txt", 200, "x"},
                      slow,
                      {"/cp/data/good.txt", 200, good}},
                     110);

    GameSetup setup;
    setup.args = {"-autoupdate", "1"};
    setup.fifos = {"data/pipe.txt"};
    setup.env = {{"http_proxy", "http://" + proxy.host()},
                 {"no_proxy", ""},
                 {"NO_PROXY", ""},
                 {"ZM_UPDATE_KEY", key.public_hex()}};
    setup.actions.push_back({"data/good.txt", 0, "term"});
    GameRun run = run_game("updater_odd_files", setup);
    ASSERT_FALSE(run.timed_out) << run.describe();

    // The child ends on its own once the list is done: its last line.
    std::string log;
    for (int k = 0; k < 300; k++) {
        log = run.file("autoupdate.log");
        if (log.find(" new files downloaded.\n", log.find("Fetching files updates")) !=
            std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(run.file("data/good.txt"), good) << log;
    EXPECT_FALSE(run.exists("data/slow.txt")) << log;
    struct stat st;
    ASSERT_EQ(lstat((run.dir + "/data/pipe.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(count_lines_with(log, "data/pipe.txt"), 1) << log;
    EXPECT_NE(log.find(" The file data/pipe.txt is not a regular file. Skipped.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" Failed to download file: data/slow.txt (too slow). Continuing.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" Downloading data/good.txt - New file\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" - 1 new files downloaded.\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Aborting"), std::string::npos) << log;
}
