// The updater as the program runs it: started at launch, its lists fetched
// through a proxy on 127.0.0.1 that serves lists signed with a key the test
// makes (named to the program by ZM_UPDATE_KEY). What it finds in the game
// folder and how a server answers touch only the file concerned; what it
// writes stays in the game folder; an older list is refused; and once it
// has ended, the updater's process leaves the process table while the game
// goes on.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/paths.h"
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

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool file_exists_in(const std::string &dir, const std::string &name)
{
    return access((dir + "/" + name).c_str(), F_OK) == 0;
}

// A process's name and parent from /proc ("" and 0 when it is gone).
struct ProcessEntry {
    std::string name;
    long parent = 0;
    char state = 0;
};

ProcessEntry process_entry(long pid)
{
    ProcessEntry entry;
    std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat", "");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
        return entry;
    entry.name = stat.substr(open + 1, close - open - 1);
    entry.state = stat[close + 2];
    entry.parent = strtol(stat.c_str() + close + 4, nullptr, 10);
    return entry;
}

// The processes whose parent is pid, each "pid state".
std::vector<std::string> children_of(long pid)
{
    std::vector<std::string> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent *entry = readdir(proc)) {
        char *end = nullptr;
        long id = strtol(entry->d_name, &end, 10);
        if (id <= 0 || *end)
            continue;
        ProcessEntry e = process_entry(id);
        if (e.parent == pid)
            found.push_back(std::to_string(id) + " " + e.state);
    }
    closedir(proc);
    return found;
}

// The game this test started: its child that runs the program (0 when
// there is none yet).
long game_process()
{
    for (const std::string &child : children_of((long)getpid())) {
        long id = strtol(child.c_str(), nullptr, 10);
        if (process_entry(id).name == "zylomach")
            return id;
    }
    return 0;
}

// Whether the updater's log holds the file list's last line: its count of
// files, or why it was not fetched or not used.
bool update_log_ended(const std::string &log)
{
    size_t files = log.find("Fetching files updates...");
    return files != std::string::npos &&
           (log.find(" new files downloaded.\n", files) != std::string::npos ||
            log.find(" Unable to download ", files) != std::string::npos ||
            log.find(". Aborting.\n", files) != std::string::npos);
}

// Watches a run from beside it: waits for the game's process and the end of
// the updater's log, runs at_end (when given), then waits until the game
// has no child process left, and marks "updater_checked" in the runtime
// folder for the run's last action. What it found is in `children` (the
// game's children, "pid state", still there after a generous wait) and
// `problem`.
class UpdaterWatch {
public:
    UpdaterWatch(const std::string &dir, std::function<void()> at_end = nullptr)
        : dir_(dir), at_end_(std::move(at_end))
    {
        thread_ = std::thread([this] { watch(); });
    }
    ~UpdaterWatch() { join(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    long game = 0;
    std::vector<std::string> children;
    std::string problem;

private:
    void watch()
    {
        for (int k = 0; k < 12000 && !(game = game_process()); k++)
            sleep_ms(10);
        if (!game) {
            problem = "the game did not start";
            return;
        }
        bool ended = false;
        for (int k = 0; k < 3000 && !ended && process_entry(game).name == "zylomach"; k++) {
            ended = update_log_ended(read_whole_file(dir_ + "/autoupdate.log", ""));
            if (!ended)
                sleep_ms(50);
        }
        if (at_end_)
            at_end_();
        if (!ended)
            problem = "the updater's log never ended";
        // The updater ends right after its last line; its process then
        // leaves the table unless nobody reaps it.
        for (int k = 0; k < 3000; k++) {
            children = children_of(game);
            if (children.empty())
                break;
            sleep_ms(20);
        }
        write_whole_file(dir_ + "/updater_checked", "");
    }
    std::string dir_;
    std::function<void()> at_end_;
    std::thread thread_;
};

// The environment that sends the updater's requests to the test's proxy
// and names the test's key.
std::vector<std::pair<std::string, std::string>> update_env(const TestServer &proxy,
                                                            const TestKey &key)
{
    return {{"http_proxy", "http://" + proxy.host()},
            {"no_proxy", ""},
            {"NO_PROXY", ""},
            {"ZM_UPDATE_KEY", key.public_hex()}};
}

// A game start with the updater on, its requests sent to the test's proxy.
GameSetup updater_on(const TestServer &proxy, const TestKey &key)
{
    GameSetup setup;
    setup.args = {"-autoupdate", "1"};
    setup.env = update_env(proxy, key);
    return setup;
}

// A signed file list of one serial that names data/e2e_release.txt with
// the digest of `content`.
std::string release_list(const TestKey &key, int serial, const std::string &content)
{
    return key.sign("#serial " + std::to_string(serial) + "\ndata/e2e_release.txt " +
                    md5_of(content) + "\n");
}

// The names below a folder whose names contain needle, links not followed.
std::string names_with(const std::string &folder, const std::string &needle)
{
    std::string found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.find(needle) != std::string::npos)
            found += it->path().string() + "\n";
    }
    return found;
}

}  // namespace

// The file list names a FIFO the player has in the data tree, a file whose
// server stalls after the headers, one that comes cut short, one whose
// connection closes without a reply, one announced at 100 MB, and then a
// good file. Each of the bad ones is skipped with one line and the good file
// is installed; the updater then ends, and its process leaves the process
// table while the game runs on.
TEST(E2eUpdater, BadFilesAreSkippedAloneAndTheRestInstalls)
{
    TestKey key;
    const std::string good = "a file the update brings\n";
    CannedReply slow = stalled_reply("/cp/data/slow.txt");
    CannedReply cut = announced_reply("/cp/data/cut.txt", std::string(300, 'c'), 1200);
    CannedReply closed = hung_up_reply("/cp/data/closed.txt");
    CannedReply huge = announced_reply("/cp/data/huge.txt", "not 100 MB", 100000000);
    TestServer proxy({{"/cp/ver_updates.php", 200, key.sign("# nothing for the program\n")},
                      {"/zylomach/allfiles.php", 200,
                       key.sign("data/pipe.txt " + md5_of("x") + "\n"
                                "data/slow.txt " + md5_of("never") + "\n"
                                "data/cut.txt " + md5_of(std::string(1200, 'c')) + "\n"
                                "data/closed.txt " + md5_of("x") + "\n"
                                "data/huge.txt " + md5_of("x") + "\n"
                                "data/good.txt " + md5_of(good) + "\n")},
                      {"/cp/data/pipe.txt", 200, "x"},
                      slow, cut, closed, huge,
                      {"/cp/data/good.txt", 200, good}},
                     300);

    GameSetup setup = updater_on(proxy, key);
    setup.fifos = {"data/pipe.txt"};
    setup.files = {{"data/cut.txt", "the player's copy\n"}};
    setup.actions.push_back({"updater_checked", 0, "term"});
    UpdaterWatch watch(test_tmp_path("e2e_updater_bad_files"));
    GameRun run = run_game("updater_bad_files", setup);
    watch.join();
    ASSERT_FALSE(run.timed_out) << run.describe();
    EXPECT_TRUE(ended_cleanly(run));

    std::string log = run.file("autoupdate.log");
    EXPECT_EQ(watch.problem, "") << log;
    EXPECT_EQ(run.file("data/good.txt"), good) << log;
    EXPECT_EQ(run.file("data/cut.txt"), "the player's copy\n") << log;
    for (const char *name : {"data/slow.txt", "data/closed.txt", "data/huge.txt"})
        EXPECT_FALSE(run.exists(name)) << name << "\n" << log;
    EXPECT_EQ(names_with(run.dir + "/data", ".tmp"), "");
    struct stat st;
    ASSERT_EQ(lstat((run.dir + "/data/pipe.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(count_lines_with(log, "data/pipe.txt"), 1) << log;
    for (const char *line : {
             " The file data/pipe.txt is not a regular file. Skipped.\n",
             " Failed to download file: data/slow.txt (too slow). Continuing.\n",
             " Failed to download file: data/cut.txt. Continuing.\n",
             " Failed to download file: data/closed.txt. Continuing.\n",
             " Failed to download file: data/huge.txt (too large). Continuing.\n",
             " Downloading data/good.txt - New file\n",
             " Update done - 1 new files downloaded.\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    for (const char *name : {"data/slow.txt", "data/cut.txt", "data/closed.txt", "data/huge.txt"})
        EXPECT_EQ(count_lines_with(log, name), 2) << name << "\n" << log;   // with "Downloading"
    EXPECT_EQ(log.find("Aborting"), std::string::npos) << log;
    // The updater ended long before the game, and nothing of it is left.
    EXPECT_NE(watch.game, 0);
    EXPECT_TRUE(watch.children.empty()) << "the game's children: " << watch.children.front();
}

// While the updater writes many files, a thread swaps the game folder's
// "data" for a link to a copy of the data tree outside the game folder, again
// and again (the copy keeps the game's own reads whole). Nothing the update
// brings lands outside: each file is installed in the game's data folder or
// skipped with one line.
TEST(E2eUpdater, DataSwappedForALinkDuringTheUpdateLeadsNothingOutside)
{
    TestKey key;
    const std::string dir = test_tmp_path("e2e_updater_data_swap");
    const std::string outside = dir + "_outside";
    std::atomic<bool> swapping{false}, stop{false};
    std::atomic<long> swaps{0};
    std::string body;
    std::vector<std::string> names;
    std::vector<CannedReply> replies;
    for (int i = 0; i < 150; i++) {
        std::string name = i % 3 ? "data/e2e_update_" + std::to_string(i) + ".txt"
                                 : "data/e2e_update_set" + std::to_string(i % 5) + "/f" +
                                       std::to_string(i) + ".txt";
        std::string content = "update " + std::to_string(i) + "\n";
        body += name + " " + md5_of(content) + "\n";
        names.push_back(name);
        replies.push_back({"/cp/" + name, 200, content});
    }
    replies.push_back({"/zylomach/allfiles.php", 200, key.sign(body)});
    // The first list waits (a few seconds at most) until the swapping runs.
    replies.push_back({"/cp/ver_updates.php", 200, key.sign("# nothing for the program\n"), false,
                       [&] {
                           for (int k = 0; k < 800 && !swapping; k++)
                               sleep_ms(10);
                       }});
    TestServer proxy(replies, 300);

    std::thread swapper([&] {
        // Once the program has loaded its start-up script (a script behind a
        // link is refused, and the test's own would be), its runtime folder
        // is laid out and its updater asks for the list.
        struct stat loaded;
        for (int k = 0; k < 12000 && stat((dir + "/script_loaded").c_str(), &loaded) != 0 && !stop;
             k++)
            sleep_ms(10);
        std::error_code error;
        std::filesystem::remove_all(outside, error);
        std::filesystem::copy(dir + "/data", outside, std::filesystem::copy_options::recursive,
                              error);
        unlink((dir + "/data.swap").c_str());
        if (error || symlink(outside.c_str(), (dir + "/data.swap").c_str()) != 0)
            return;
        swapping = true;
        // The link stands a moment, the folder a while longer, so that
        // files also get through.
        for (int k = 0; !stop; k++) {
            if (renameat2(AT_FDCWD, (dir + "/data").c_str(), AT_FDCWD, (dir + "/data.swap").c_str(),
                          RENAME_EXCHANGE) == 0)
                swaps++;
            if (k % 2)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            else
                std::this_thread::yield();
        }
        struct stat st;
        if (lstat((dir + "/data").c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            renameat2(AT_FDCWD, (dir + "/data").c_str(), AT_FDCWD, (dir + "/data.swap").c_str(),
                      RENAME_EXCHANGE);
    });
    GameSetup setup = updater_on(proxy, key);
    setup.startup_lua = "e2e_mark('script_loaded')\n";
    setup.actions.push_back({"updater_checked", 0, "term"});
    UpdaterWatch watch(dir, [&] {
        stop = true;
        swapper.join();
    });
    GameRun run = run_game("updater_data_swap", setup);
    stop = true;
    watch.join();
    if (swapper.joinable())
        swapper.join();
    ASSERT_FALSE(run.timed_out) << run.describe();
    EXPECT_TRUE(ended_cleanly(run));
    EXPECT_GT(swaps.load(), 2);

    std::string log = run.file("autoupdate.log");
    EXPECT_EQ(watch.problem, "") << log;
    EXPECT_EQ(names_with(outside, "e2e_update"), "") << log;
    EXPECT_EQ(names_with(outside, ".tmp"), "") << log;
    int installed = 0;
    std::string unaccounted;
    for (const std::string &name : names) {
        bool in_place = run.file(name) != "";
        int skips = count_lines_with_both(log, name, "Skipped.");
        installed += in_place;
        if (in_place ? skips != 0 : skips != 1)
            unaccounted += name + "\n";
    }
    EXPECT_EQ(unaccounted, "") << log;
    EXPECT_NE(log.find(" Update done - " + std::to_string(installed) + " new files downloaded.\n"),
              std::string::npos)
        << log;
    std::error_code error;
    std::filesystem::remove_all(outside, error);
}

// A player's game takes a numbered file list, and the next start is served
// an older one (a list replayed from the network): it is refused with one
// line and the newer files stay. A script of that second run cannot write
// the updater's record of serials back to nothing.
TEST(E2eUpdater, AnOlderListIsRefused)
{
    TestKey key;
    const std::string newer = "release 8\n", older = "release 7\n";
    std::string state, installed;
    {
        TestServer proxy({{"/cp/ver_updates.php", 200, key.sign("# nothing for the program\n")},
                          {"/zylomach/allfiles.php", 200, release_list(key, 8, newer)},
                          {"/cp/data/e2e_release.txt", 200, newer}},
                         300);
        GameSetup setup = updater_on(proxy, key);
        setup.actions.push_back({"updater_checked", 0, "term"});
        UpdaterWatch watch(test_tmp_path("e2e_updater_serial_first"));
        GameRun run = run_game("updater_serial_first", setup);
        watch.join();
        ASSERT_FALSE(run.timed_out) << run.describe();
        std::string log = run.file("autoupdate.log");
        ASSERT_EQ(run.file("data/e2e_release.txt"), newer) << log;
        EXPECT_NE(log.find(" Update done - 1 new files downloaded.\n"), std::string::npos) << log;
        state = run.file(UPDATE_STATE_FILE_NAME);
        installed = run.file("data/e2e_release.txt");
        ASSERT_NE(state, "");
    }

    // The second start: the same game folder's record and file.
    std::atomic<bool> script_tried{false};
    const std::string dir = test_tmp_path("e2e_updater_serial_replay");
    TestServer proxy({{"/cp/ver_updates.php", 200, key.sign("# nothing for the program\n"), false,
                       [&] {
                           // The list waits (a few seconds at most) until
                           // the script has had its go at the record.
                           for (int k = 0; k < 800 && !file_exists_in(dir, "script_tried"); k++)
                               sleep_ms(10);
                       }},
                      {"/zylomach/allfiles.php", 200, release_list(key, 7, older)},
                      {"/cp/data/e2e_release.txt", 200, older}},
                     300);
    GameSetup setup = updater_on(proxy, key);
    setup.files = {{UPDATE_STATE_FILE_NAME, state}, {"data/e2e_release.txt", installed}};
    setup.startup_lua = R"lua(
local f, err = io.open('autoupdate.state', 'w')
if f then f:write('files_updates.txt 0\n') f:close() end
e2e_log('state ' .. tostring(f) .. '|' .. tostring(err))
e2e_mark('script_tried')
)lua";
    setup.actions.push_back({"updater_checked", 0, "term"});
    UpdaterWatch watch(dir);
    GameRun run = run_game("updater_serial_replay", setup);
    watch.join();
    ASSERT_FALSE(run.timed_out) << run.describe();
    EXPECT_TRUE(ended_cleanly(run));
    std::string log = run.file("autoupdate.log");
    EXPECT_EQ(run.file("data/e2e_release.txt"), newer) << log;
    EXPECT_EQ(count_lines_with(log, "Aborting"), 1) << log;
    EXPECT_NE(log.find(" files_updates.txt is older than the list installed before (serial 7 < 8). "
                       "Aborting.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(run.file(UPDATE_STATE_FILE_NAME), state);
    EXPECT_NE(run.log.find("state nil|autoupdate.state: one of the game's own files"),
              std::string::npos)
        << run.describe();
}
