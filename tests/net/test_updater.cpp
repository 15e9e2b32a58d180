// The updater against a small HTTP server on 127.0.0.1 that this test runs
// in a thread of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "net/md5.h"
#include "net/scripted_peer.h"
#include "net/update_peer.h"
#include "core/paths.h"
#include "core/safe_file.h"
#include "net/updater.h"
#include "support/test_support.h"

namespace {

std::string md5_of(const std::string &text)
{
    char hex[MD5_HEX_BYTES];
    md5_hex_string(text.c_str(), hex, sizeof hex);
    return hex;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The names in a folder (none when it is missing), sorted, one a line.
std::string names_in(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string &name : names)
        listing += name + "\n";
    return listing;
}

// Runs each test in a folder of its own as the working directory, with the
// log in a file there.
class Updater : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(old_dir_, sizeof old_dir_), nullptr);
        dir_ = test_tmp_path(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string cmd = "rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        update_stop = 0;
        low_speed_seconds_ = update_low_speed_seconds;
        memcpy(shipped_key_, update_public_key, sizeof shipped_key_);
        key_.install();
        ASSERT_EQ(open_update_log("autoupdate.log"), 0);
    }
    void TearDown() override
    {
        close_update_log();
        update_stop = 0;
        update_low_speed_seconds = low_speed_seconds_;
        memcpy(update_public_key, shipped_key_, sizeof shipped_key_);
        EXPECT_EQ(chdir(old_dir_), 0);
    }
    // What was logged since the last call (the log goes on in a new file).
    std::string log()
    {
        close_update_log();
        std::string text = read_whole_file(log_name_);
        log_name_ = "autoupdate.log." + std::to_string(++logs_);
        open_update_log(log_name_.c_str());
        return text;
    }
    // Every file under the test's folder with its content, except the log
    // and the lists.
    std::string tree()
    {
        std::string listing;
        walk(".", &listing);
        return listing;
    }
    void walk(const std::string &folder, std::string *listing)
    {
        DIR *dir = opendir(folder.c_str());
        if (!dir)
            return;
        std::vector<std::string> names;
        while (dirent *entry = readdir(dir))
            names.push_back(entry->d_name);
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            if (name == "." || name == ".." || name.rfind("autoupdate.log", 0) == 0 ||
                name == "ver_updates.txt" || name == "files_updates.txt")
                continue;
            std::string path = folder + "/" + name;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                *listing += path + "/\n";
                walk(path, listing);
            } else {
                *listing += path + " " + std::to_string(st.st_mode & 0777) + " " +
                            read_whole_file(path) + "\n";
            }
        }
    }
    TestKey key_;
    std::string log_name_ = "autoupdate.log";
    int logs_ = 0;
    int low_speed_seconds_ = 0;
    unsigned char shipped_key_[UPDATE_KEY_BYTES];
    char old_dir_[1024];
    std::string dir_;
};

TEST_F(Updater, ReadsListLinesFlagsAndChecksums)
{
    write_whole_file("same.txt", "same");
    std::string list =
        "# a comment\n"
        "Data/Upper.TXT " + md5_of("x") + "\n"
        "flag18.txt " + md5_of("x") + " 18\n"
        "flag2.txt " + md5_of("x") + " 2\n"
        "flag0.txt 0 0\n"
        "[tag]data/tagged.txt 1\n"
        "same.txt " + md5_of("same") + "\n"
        "lonely\n"
        "\n"
        "short.txt abc\n";
    write_whole_file("list.txt", list);
    UpdateList items = {nullptr, 0, 0};
    ASSERT_EQ(read_update_list("list.txt", &items), 0);
    struct Want { const char *name, *local; int fields, flags; } want[] = {
        {"data/upper.txt", "data/upper.txt", 2, 0},
        {"flag18.txt", "flag18.txt", 3, 18},
        {"flag0.txt", "flag0.txt", 3, 0},
        {"[tag]data/tagged.txt", "data/tagged.txt", 2, 0},
    };
    ASSERT_EQ(items.count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(items.items[i]->name, want[i].name);
        EXPECT_STREQ(items.items[i]->local_path, want[i].local);
        EXPECT_EQ(items.items[i]->fields, want[i].fields);
        EXPECT_EQ(items.items[i]->flags, want[i].flags);
    }
    free_update_list(&items);
    std::string text = log();
    EXPECT_TRUE(contains(text, " Wrong number of parameters (1). Skipped.\n")) << text;
    EXPECT_TRUE(contains(text, " Wrong number of parameters (-1). Skipped.\n")) << text;
    EXPECT_TRUE(contains(text, " Checksum wrong length (3): \"abc\". Skipped.\n")) << text;
    EXPECT_FALSE(contains(text, "flag2")) << text;
    EXPECT_FALSE(contains(text, "same")) << text;

    write_whole_file("busy.txt", "<!DOCTYPE html>\n<html>\n");
    EXPECT_EQ(read_update_list("busy.txt", &items), 1);
    EXPECT_EQ(items.count, 0);
    EXPECT_EQ(process_update_list("busy.txt", "127.0.0.1:1", 0), 1);
    EXPECT_TRUE(contains(log(), "busy.txt content invalid - server might be busy. Aborting.\n"));
}

TEST_F(Updater, RefusesHostileNames)
{
    const char *hostile[] = {"../escape.txt", "/etc/passwd", "data/../../x.txt", "a//b.txt",
                             "a\\b.txt", "./x.txt", "data/", "..", "c:x.txt"};
    // The tag is cut before the check, so this name is hostile only then.
    std::string list = "[tag]../x.txt 1\n";
    for (const char *name : hostile) {
        EXPECT_EQ(safe_update_path(name), 0) << name;
        list += std::string(name) + " 1\n";
    }
    std::string longname(300, 'a');
    EXPECT_EQ(safe_update_path(longname.c_str()), 0);
    for (const char *name : {"a.txt", "data/x/y.lua", "..hidden/a", "a..b"})
        EXPECT_EQ(safe_update_path(name), 1) << name;

    write_whole_file("list.txt", list);
    UpdateList items = {nullptr, 0, 0};
    ASSERT_EQ(read_update_list("list.txt", &items), 0);
    EXPECT_EQ(items.count, 0);
    free_update_list(&items);
    std::string text = log();
    EXPECT_TRUE(contains(text, "Unsafe file name ../escape.txt. Skipped.\n")) << text;
    EXPECT_TRUE(contains(text, "Unsafe file name [tag]../x.txt. Skipped.\n")) << text;
}

TEST_F(Updater, InstallsVerifiedFilesOnly)
{
    std::string good = "new good content\n";
    std::string game = "new program";
    std::string helper = "helper build";
    TestServer server({
        {"/cp/ver_updates.php", 200,
         key_.sign("zylomach " + md5_of(game) + " 26\n"
                   "helper.exe " + md5_of(helper) + "\n")},
        {"/cp/zylomach", 200, game},
        {"/cp/helper.exe", 200, helper},
        {"/zylomach/allfiles.php", 200,
         key_.sign("data/good.txt " + md5_of(good) + "\n"
                   "data/bad.txt " + md5_of("what was promised") + "\n"
                   "data/gone.txt " + md5_of("x") + "\n"
                   "data/keep.txt 0\n"
                   "data/always.txt 1\n"
                   "data/new/deep.txt " + md5_of(good) + "\n")},
        {"/cp/data/good.txt", 200, good},
        {"/cp/data/bad.txt", 200, "something else"},
        {"/cp/data/keep.txt", 200, "never fetched"},
        {"/cp/data/always.txt", 200, "unverified"},
        {"/cp/data/new/deep.txt", 200, good},
    });
    mkdir("data", 0755);
    write_whole_file("data/good.txt", "old good");
    write_whole_file("data/bad.txt", "old bad");
    write_whole_file("data/keep.txt", "mine");
    write_whole_file("data/always.txt", "mine too");

    fetch_update_lists(server.host().c_str(), server.host().c_str());

    // The program's new build lands beside it, executable; another program
    // of the version list lands too, but never executable.
    EXPECT_EQ(read_whole_file("zylomach.upd"), game);
    struct stat st;
    ASSERT_EQ(stat("zylomach.upd", &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(read_whole_file("helper.upd"), helper);
    ASSERT_EQ(stat("helper.upd", &st), 0);
    EXPECT_FALSE(st.st_mode & 0111);
    EXPECT_EQ(read_whole_file("data/good.txt"), good);
    EXPECT_EQ(read_whole_file("data/new/deep.txt"), good);
    EXPECT_EQ(read_whole_file("data/bad.txt"), "old bad");
    EXPECT_EQ(read_whole_file("data/keep.txt"), "mine");
    EXPECT_EQ(read_whole_file("data/always.txt"), "mine too");
    EXPECT_EQ(read_whole_file("data/gone.txt", "none"), "none");
    // No temporary file is left anywhere.
    EXPECT_FALSE(contains(tree(), ".tmp")) << tree();

    std::string text = log();
    for (const char *line : {
             " Fetching version updates...\n",
             " Downloading zylomach.upd - New file\n",
             " Downloading helper.upd - New file\n",
             " Update done - 2 new files downloaded.\n",
             " Fetching files updates...\n",
             " Downloading data/good.txt - Updated file\n",
             " Wrong checksum in downloaded file: data/bad.txt. Deleted.\n",
             " curl error - 22\n",
             " Failed to download file: data/gone.txt. Continuing.\n",
             " No checksum for data/always.txt. Skipped.\n",
             " Downloading data/new/deep.txt - New file\n",
             " Update done - 2 new files downloaded.\n"})
        EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
    EXPECT_FALSE(contains(text, "keep.txt")) << text;
    // Every line carries the day-month-year stamp.
    EXPECT_EQ(text[2], '-');
    EXPECT_EQ(text[5], '-');
}

TEST_F(Updater, HostileSignedListInstallsNothing)
{
    // Even a list that verifies cannot plant files: wrong digests, paths out
    // of the data tree, executables and unverified content are all refused.
    std::string script = "os.execute('x')\n";
    std::string tool = "#!/bin/sh\nrm -rf ~\n";
    TestServer server({
        {"/cp/ver_updates.php", 200,
         key_.sign("../zylomach " + md5_of(tool) + " 26\n"
                   "data/zylomach " + md5_of(tool) + " 26\n"
                   "helper " + md5_of(tool) + " 26\n")},
        {"/zylomach/allfiles.php", 200,
         key_.sign("data/script/startup.lua " + md5_of(script) + "\n"
                   "../escape.txt " + md5_of(script) + "\n"
                   "data/../../up.txt " + md5_of(script) + "\n"
                   "/tmp/abs.txt " + md5_of(script) + "\n"
                   "[tag]../tagged.txt " + md5_of(script) + "\n"
                   "default.cfg " + md5_of(script) + "\n"
                   "zylomach " + md5_of(tool) + " 26\n"
                   "data/bin/tool.sh " + md5_of(tool) + " 26\n"
                   "data/blank.txt 1\n")},
        {"/cp/data/script/startup.lua", 200, "-- not what the list promised\n"},
        {"/cp/../escape.txt", 200, script},
        {"/cp/default.cfg", 200, script},
        {"/cp/zylomach", 200, tool},
        {"/cp/data/zylomach", 200, tool},
        {"/cp/data/bin/tool.sh", 200, tool},
        {"/cp/data/blank.txt", 200, script},
    });
    mkdir("data", 0755);
    mkdir("data/script", 0755);
    write_whole_file("data/script/startup.lua", "-- the shipped script\n");
    write_whole_file("default.cfg", "volume \"3\"\r\n");
    const std::string before = tree();

    fetch_update_lists(server.host().c_str(), server.host().c_str());

    EXPECT_EQ(tree(), before);
    EXPECT_NE(access("../escape.txt", F_OK), 0);
    EXPECT_NE(access("../up.txt", F_OK), 0);
    EXPECT_NE(access("/tmp/abs.txt", F_OK), 0);
    std::string text = log();
    for (const char *line : {
             " Wrong checksum in downloaded file: data/script/startup.lua. Deleted.\n",
             " Unsafe file name ../escape.txt. Skipped.\n",
             " Not an update path: default.cfg. Skipped.\n",
             " Not an update path: data/zylomach. Skipped.\n",
             " Refused to make helper.upd executable. Skipped.\n",
             " Refused to make data/bin/tool.sh executable. Skipped.\n",
             " No checksum for data/blank.txt. Skipped.\n",
             " Update done - 0 new files downloaded.\n"})
        EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
    EXPECT_FALSE(contains(text, "Update done - 1")) << text;
}

TEST_F(Updater, ListsWithoutTheReleaseSignatureAreNotUsed)
{
    std::string good = "content\n";
    std::string body = "data/a.txt " + md5_of(good) + "\n";
    TestKey stranger;
    std::string tampered = key_.sign(body);
    tampered.replace(tampered.find("data/a.txt"), 10, "data/b.txt");
    struct Case {
        const char *what;
        std::string list;
    } cases[] = {
        {"unsigned", body},
        {"signed by another key", stranger.sign(body)},
        {"changed after signing", tampered},
        {"signature cut short", key_.sign(body).substr(0, 60) + "\n" + body},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        TestServer server({
            {"/cp/ver_updates.php", 200, c.list},
            {"/zylomach/allfiles.php", 200, c.list},
            {"/cp/data/a.txt", 200, good},
            {"/cp/data/b.txt", 200, good},
        });
        fetch_update_lists(server.host().c_str(), server.host().c_str());
        EXPECT_NE(access("data/a.txt", F_OK), 0) << c.what;
        EXPECT_NE(access("data/b.txt", F_OK), 0) << c.what;
        std::string text = log();
        EXPECT_TRUE(contains(text, "files_updates.txt is not signed with the release key. Aborting."))
            << c.what << "\n" << text;
        for (const std::string &request : server.requests)
            EXPECT_EQ(request.rfind("/cp/data/", 0), std::string::npos) << c.what << " " << request;
    }
    // The same list, signed, is used.
    TestServer server({{"/zylomach/allfiles.php", 200, key_.sign(body)}, {"/cp/data/a.txt", 200, good}});
    fetch_update_lists(server.host().c_str(), server.host().c_str());
    EXPECT_EQ(read_whole_file("data/a.txt"), good);
}

// The signature is checked over the bytes that are parsed: the list file
// is read once, so one swapped on disk after the check is never obeyed.
TEST_F(Updater, ListIsReadOnceForCheckAndParse)
{
    std::string good = "kept content\n";
    write_whole_file("files_updates.txt", key_.sign("data/one.txt " + md5_of(good) + "\n"));
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // Closes are watched too: two opens in a row with nothing between
    // would be merged into one event.
    ASSERT_GE(inotify_add_watch(watch, "files_updates.txt", IN_OPEN | IN_CLOSE), 0);
    TestServer server({{"/cp/data/one.txt", 200, good}});

    EXPECT_EQ(process_update_list("files_updates.txt", server.host().c_str(), 0), 0);

    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
        for (char *p = events; p < events + n; p += sizeof(inotify_event) + ((inotify_event *)p)->len)
            opens += (((inotify_event *)p)->mask & IN_OPEN) != 0;
    close(watch);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(read_whole_file("data/one.txt"), good);
}

// What cannot be read as a file at a listed name (a FIFO, a folder, a file
// the updater may not read) is skipped with one line; the rest goes on.
TEST_F(Updater, OddThingsAtListedNamesAreSkippedAlone)
{
    std::string good = "after the odd ones\n";
    mkdir("data", 0755);
    ASSERT_EQ(mkfifo("data/pipe.txt", 0644), 0);
    ASSERT_EQ(mkdir("data/folder.txt", 0755), 0);
    write_whole_file("data/locked.txt", "mine\n");
    chmod("data/locked.txt", 0);
    bool can_lock = access("data/locked.txt", R_OK) != 0;   // not as root
    TestServer server({
        {"/zylomach/allfiles.php", 200,
         key_.sign("data/pipe.txt " + md5_of("x") + "\n"
                   "data/folder.txt " + md5_of("x") + "\n"
                   "data/locked.txt " + md5_of("x") + "\n"
                   "data/good.txt " + md5_of(good) + "\n")},
        {"/cp/data/pipe.txt", 200, "x"},
        {"/cp/data/folder.txt", 200, "x"},
        {"/cp/data/locked.txt", 200, "not what was listed"},
        {"/cp/data/good.txt", 200, good},
    });

    fetch_update_lists(server.host().c_str(), server.host().c_str());

    EXPECT_EQ(read_whole_file("data/good.txt"), good);
    struct stat st;
    ASSERT_EQ(lstat("data/pipe.txt", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat("data/folder.txt", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    chmod("data/locked.txt", 0644);
    std::string text = log();
    EXPECT_EQ(count_lines_with(text, "data/pipe.txt"), 1) << text;
    EXPECT_EQ(count_lines_with(text, "data/folder.txt"), 1) << text;
    EXPECT_TRUE(contains(text, " The file data/pipe.txt is not a regular file. Skipped.\n")) << text;
    EXPECT_TRUE(contains(text, " The file data/folder.txt is not a regular file. Skipped.\n")) << text;
    if (can_lock) {
        EXPECT_TRUE(contains(text, " The file data/locked.txt cannot be opened (errno=13). Skipped.\n"))
            << text;
        EXPECT_EQ(read_whole_file("data/locked.txt"), "mine\n");
    }
    EXPECT_TRUE(contains(text, " Update done - 1 new files downloaded.\n")) << text;
    for (const std::string &request : server.requests)
        EXPECT_EQ(request.find("pipe"), std::string::npos) << request;
}

// A listed name that cannot be opened at all (a link loop, a file where a
// folder should be) is skipped with one line naming the error, as root too.
TEST_F(Updater, UnopenableListedNamesAreSkippedAlone)
{
    std::string good = "after the unopenable ones\n";
    mkdir("data", 0755);
    ASSERT_EQ(symlink("loop.txt", "data/loop.txt"), 0);
    write_whole_file("data/file.txt", "a file, not a folder\n");
    TestServer server({
        {"/zylomach/allfiles.php", 200,
         key_.sign("data/loop.txt " + md5_of("x") + "\n"
                   "data/file.txt/below.txt " + md5_of("x") + "\n"
                   "data/good.txt " + md5_of(good) + "\n")},
        {"/cp/data/loop.txt", 200, "x"},
        {"/cp/data/file.txt/below.txt", 200, "x"},
        {"/cp/data/good.txt", 200, good},
    });

    fetch_update_lists(server.host().c_str(), server.host().c_str());

    EXPECT_EQ(read_whole_file("data/good.txt"), good);
    struct stat st;
    ASSERT_EQ(lstat("data/loop.txt", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_whole_file("data/file.txt"), "a file, not a folder\n");
    std::string text = log();
    EXPECT_TRUE(contains(text, " The file data/loop.txt cannot be opened (errno=" +
                                   std::to_string(ELOOP) + "). Skipped.\n"))
        << text;
    EXPECT_TRUE(contains(text, " The file data/file.txt/below.txt cannot be opened (errno=" +
                                   std::to_string(ENOTDIR) + "). Skipped.\n"))
        << text;
    EXPECT_TRUE(contains(text, " Update done - 1 new files downloaded.\n")) << text;
    for (const std::string &request : server.requests)
        EXPECT_EQ(request.find("/cp/data/loop"), std::string::npos) << request;
}

// A list at its name that is not a plain file of bounded size (a FIFO, a
// folder, a link loop, an endless file) is refused at once, never waited
// on; and a FIFO at the name a list is fetched to is not replaced.
TEST_F(Updater, ListFilesOtherThanPlainFilesAreRefusedAtOnce)
{
    ASSERT_EQ(mkfifo("fifo_list.txt", 0644), 0);
    ASSERT_EQ(mkdir("folder_list.txt", 0755), 0);
    ASSERT_EQ(symlink("loop_list.txt", "loop_list.txt"), 0);
    std::string big = key_.sign(std::string(UPDATE_MAX_LIST, '#'));
    write_whole_file("big_list.txt", big);
    struct Case {
        const char *path, *logged;
    } cases[] = {
        {"fifo_list.txt", "Unable to open fifo_list.txt. Aborting."},
        {"folder_list.txt", "Unable to open folder_list.txt. Aborting."},
        {"loop_list.txt", "Unable to open loop_list.txt. Aborting."},
        {"big_list.txt", "big_list.txt is too large. Aborting."},
    };
    for (const Case &c : cases) {
        UpdateList items = {nullptr, 0, 0};
        EXPECT_EQ(read_update_list(c.path, &items), 1) << c.path;
        EXPECT_EQ(items.count, 0) << c.path;
        EXPECT_EQ(process_update_list(c.path, "127.0.0.1:1", 0), 1) << c.path;
    }

    std::string good = "never fetched\n";
    ASSERT_EQ(mkfifo("files_updates.txt", 0644), 0);
    TestServer server({{"/zylomach/allfiles.php", 200, key_.sign("data/a.txt " + md5_of(good) + "\n")},
                       {"/cp/data/a.txt", 200, good}});
    fetch_update_lists(server.host().c_str(), server.host().c_str());
    struct stat st;
    ASSERT_EQ(lstat("files_updates.txt", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_NE(access("data/a.txt", F_OK), 0);

    std::string text = log();
    for (const Case &c : cases)
        EXPECT_EQ(count_lines_with(text, c.logged), 2) << c.path << "\n" << text;
    EXPECT_TRUE(contains(text, "Unable to download http://" + server.host() +
                                   "/zylomach/allfiles.php .\n"))
        << text;
    // The download's temporary file went away with the refusal.
    std::string left;
    if (DIR *here = opendir(".")) {
        while (dirent *entry = readdir(here))
            if (strstr(entry->d_name, ".tmp"))
                left += std::string(entry->d_name) + "\n";
        closedir(here);
    }
    EXPECT_EQ(left, "");
}

// A file whose server stalls after the headers runs out of time alone,
// even as the list's first download; the next file comes all the same.
TEST_F(Updater, SlowFileTimesOutAlone)
{
    update_low_speed_seconds = 1;
    std::string good = "on time\n";
    CannedReply stalled = stalled_reply("/cp/data/slow.txt");
    TestServer server({
        {"/zylomach/allfiles.php", 200,
         key_.sign("data/slow.txt " + md5_of("never") + "\n"
                   "data/good.txt " + md5_of(good) + "\n")},
        stalled,
        {"/cp/data/good.txt", 200, good},
    });

    fetch_update_lists(server.host().c_str(), server.host().c_str());

    EXPECT_EQ(read_whole_file("data/good.txt"), good);
    EXPECT_NE(access("data/slow.txt", F_OK), 0);
    EXPECT_FALSE(contains(tree(), ".tmp")) << tree();
    std::string text = log();
    EXPECT_TRUE(contains(text, " Failed to download file: data/slow.txt (too slow). Continuing.\n"))
        << text;
    EXPECT_TRUE(contains(text, " Update done - 1 new files downloaded.\n")) << text;
}

// The runtime folder with links in its data tree: some lead out of the game
// folder, some stay in it.
class UpdaterLinked : public Updater {
protected:
    void SetUp() override
    {
        Updater::SetUp();
        if (HasFatalFailure())
            return;
        data_ = dir_ + "/data";
        outside_ = dir_ + "_outside";
        std::string cmd = "rm -rf '" + outside_ + "' && mkdir -p '" + data_ + "/sub' '" +
                          outside_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        write_whole_file(outside_ + "/target.txt", "not the game's\n");
        ASSERT_EQ(symlink(outside_.c_str(), "data/evil"), 0);
        ASSERT_EQ(symlink((outside_ + "/target.txt").c_str(), "data/link.txt"), 0);
        ASSERT_EQ(symlink((outside_ + "/none.txt").c_str(), "data/dangling.txt"), 0);
        ASSERT_EQ(symlink((data_ + "/sub").c_str(), "data/alias"), 0);
        ASSERT_EQ(symlink("sub/inner.txt", "data/near.txt"), 0);
        write_whole_file("data/sub/inner.txt", "inner\n");
        ASSERT_EQ(mkdir("docs", 0755), 0);
    }
    // The names in the folder outside both game folders, and the one file's
    // content.
    std::string outside_listing()
    {
        return names_in(outside_) + read_whole_file(outside_ + "/target.txt");
    }
    std::string data_, outside_;
};

TEST_F(UpdaterLinked, WritePathsMustResolveInsideTheGameFolders)
{
    struct Case {
        const char *path;
        int inside;
    } cases[] = {
        {"a.upd", 1},                   // beside the program
        {"docs/x.txt", 1},              // a real folder of the game folder
        {"data/a.txt", 1},              // the data folder
        {"data/new/deep/x.txt", 1},     // folders still to be made, inside
        {"data/alias/x.txt", 1},        // a link within the data tree that stays in it
        {"data/near.txt", 1},           // a final link that stays inside
        {"data/evil/x.txt", 0},         // a link inside data that leads out
        {"data/evil/new/x.txt", 0},     // ... also below folders still to be made
        {"data/link.txt", 0},           // the final name links out
        {"data/dangling.txt", 0},       // ... or to nothing
        {"data/dangling.txt/x.txt", 0}, // a dangling link on the way
        {"data/sub/inner.txt/x", 0},    // a file on the way
    };
    for (const Case &c : cases)
        EXPECT_EQ(game_path_ok(c.path, PATH_ON_DISK | PATH_WRITE | PATH_REPLACE, SAFE_PATH_BYTES - 1),
                  c.inside)
            << c.path;
    EXPECT_EQ(outside_listing(), "target.txt\nnot the game's\n");
}

TEST_F(UpdaterLinked, DownloadsNeverLandThroughLinksOutOfTheGame)
{
    std::string good = "new content\n";
    std::string hostile = "planted\n";
    TestServer server({
        {"/zylomach/allfiles.php", 200,
         key_.sign("data/evil/x.txt " + md5_of(hostile) + "\n"
                   "data/evil/new/x.txt " + md5_of(hostile) + "\n"
                   "data/link.txt " + md5_of(hostile) + "\n"
                   "data/dangling.txt " + md5_of(hostile) + "\n"
                   "data/a.txt " + md5_of(good) + "\n"
                   "data/new/deep.txt " + md5_of(good) + "\n")},
        {"/cp/data/evil/x.txt", 200, hostile},
        {"/cp/data/evil/new/x.txt", 200, hostile},
        {"/cp/data/link.txt", 200, hostile},
        {"/cp/data/dangling.txt", 200, hostile},
        {"/cp/data/a.txt", 200, good},
        {"/cp/data/new/deep.txt", 200, good},
    });

    fetch_update_lists(server.host().c_str(), server.host().c_str());

    // Nothing landed outside, and the links at the names are still links.
    EXPECT_EQ(outside_listing(), "target.txt\nnot the game's\n");
    struct stat st;
    ASSERT_EQ(lstat("data/link.txt", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat("data/dangling.txt", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The rest is installed.
    EXPECT_EQ(read_whole_file(data_ + "/a.txt"), good);
    EXPECT_EQ(read_whole_file(data_ + "/new/deep.txt"), good);
    // A link is never followed: on the way (a folder opened with
    // O_NOFOLLOW fails with ENOTDIR) or at the name (ELOOP).
    const std::string on_way = "(errno=" + std::to_string(ENOTDIR) + "). Skipped.\n";
    const std::string at_name = "(errno=" + std::to_string(ELOOP) + "). Skipped.\n";
    std::string text = log();
    for (const std::string &line : {
             " The file data/evil/x.txt cannot be opened " + on_way,
             " The file data/evil/new/x.txt cannot be opened " + on_way,
             " The file data/link.txt cannot be opened " + at_name,
             " The file data/dangling.txt cannot be opened " + at_name,
             std::string(" Update done - 2 new files downloaded.\n")})
        EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
    for (const std::string &request : server.requests)
        EXPECT_EQ(request.find("evil"), std::string::npos) << request;
}

// Folders below the data tree are opened without following links: a link
// on the way is refused even where it leads inside, and a folder swapped
// for a link while its file downloads does not move the write.
TEST_F(UpdaterLinked, WritesFollowNoLinkBelowTheDataEntry)
{
    std::string good = "through the handle\n";
    TestServer server({
        {"/zylomach/allfiles.php", 200,
         key_.sign("data/alias/x.txt " + md5_of(good) + "\n"
                   "data/swap/y.txt " + md5_of(good) + "\n")},
        {"/cp/data/alias/x.txt", 200, good},
        {"/cp/data/swap/y.txt", 200, good, false, [this] {
             // The folder leaves, and a link out of the game takes its name.
             rename((data_ + "/swap").c_str(), (data_ + "/swapped").c_str());
             symlink(outside_.c_str(), (data_ + "/swap").c_str());
         }},
    });
    ASSERT_EQ(mkdir((data_ + "/swap").c_str(), 0755), 0);

    fetch_update_lists(server.host().c_str(), server.host().c_str());

    EXPECT_EQ(outside_listing(), "target.txt\nnot the game's\n");
    EXPECT_NE(access((data_ + "/sub/x.txt").c_str(), F_OK), 0);
    // The file went into the folder that was opened, wherever it now is.
    EXPECT_EQ(read_whole_file(data_ + "/swapped/y.txt"), good);
    std::string text = log();
    EXPECT_TRUE(contains(text, " The file data/alias/x.txt cannot be opened (errno=" +
                                   std::to_string(ENOTDIR) + "). Skipped.\n"))
        << text;
    EXPECT_TRUE(contains(text, " Update done - 1 new files downloaded.\n")) << text;
}

// A game folder whose "data" entry is itself a link (an older runtime
// layout linked it to a data tree elsewhere, or someone swapped it in) gets
// nothing written through it: each file under it is skipped with one line,
// and what the list puts beside the program still comes.
TEST_F(Updater, ADataEntryThatIsALinkIsNotFollowed)
{
    const std::string elsewhere = dir_ + "_elsewhere";
    ASSERT_EQ(system(("rm -rf '" + elsewhere + "' && mkdir -p '" + elsewhere + "/sub'").c_str()), 0);
    write_whole_file(elsewhere + "/old.txt", "old\n");
    ASSERT_EQ(symlink(elsewhere.c_str(), "data"), 0);
    std::string content = "new\n";
    std::string program = "a new build";
    TestServer server({
        {"/cp/ver_updates.php", 200, key_.sign("zylomach " + md5_of(program) + " 26\n")},
        {"/cp/zylomach", 200, program},
        {"/zylomach/allfiles.php", 200,
         key_.sign("data/old.txt " + md5_of(content) + "\n"
                   "data/new.txt " + md5_of(content) + "\n"
                   "data/sub/deep.txt " + md5_of(content) + "\n"
                   "data/more/deeper.txt " + md5_of(content) + "\n")},
        {"/cp/data/old.txt", 200, content},
        {"/cp/data/new.txt", 200, content},
        {"/cp/data/sub/deep.txt", 200, content},
        {"/cp/data/more/deeper.txt", 200, content},
    });

    fetch_update_lists(server.host().c_str(), server.host().c_str());

    EXPECT_EQ(names_in(elsewhere), "old.txt\nsub\n");
    EXPECT_EQ(names_in(elsewhere + "/sub"), "");
    EXPECT_EQ(read_whole_file(elsewhere + "/old.txt"), "old\n");
    EXPECT_EQ(read_whole_file("zylomach.upd"), program);
    std::string text = log();
    for (const char *name : {"data/old.txt", "data/new.txt", "data/sub/deep.txt", "data/more/deeper.txt"})
        EXPECT_TRUE(contains(text, std::string(" The file ") + name + " cannot be opened (errno=" +
                                       std::to_string(ENOTDIR) + "). Skipped.\n"))
            << name << "\n" << text;
    EXPECT_TRUE(contains(text, " Update done - 0 new files downloaded.\n")) << text;
    for (const std::string &request : server.requests)
        EXPECT_EQ(request.rfind("/cp/data/", 0), std::string::npos) << request;
}

// A link to a file outside the game put at the name while the file
// downloads is replaced by the rename, never written through.
TEST_F(UpdaterLinked, ALinkPutAtTheNameMidDownloadIsReplaced)
{
    std::string good = "the listed content\n";
    TestServer server({
        {"/zylomach/allfiles.php", 200, key_.sign("data/leaf.txt " + md5_of(good) + "\n")},
        {"/cp/data/leaf.txt", 200, good, false, [this] {
             symlink((outside_ + "/target.txt").c_str(), (data_ + "/leaf.txt").c_str());
         }},
    });

    fetch_update_lists(server.host().c_str(), server.host().c_str());

    EXPECT_EQ(outside_listing(), "target.txt\nnot the game's\n");
    struct stat st;
    ASSERT_EQ(lstat((data_ + "/leaf.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_whole_file(data_ + "/leaf.txt"), good);
    std::string text = log();
    EXPECT_TRUE(contains(text, " Update done - 1 new files downloaded.\n")) << text;
}

TEST(UpdaterStart, CommandLineAndStoredSettingDecide)
{
    struct Case {
        std::vector<const char *> args;
        const char *stored;
        int fallback, wanted;
    } cases[] = {
        {{"zylomach"}, nullptr, 1, 1},
        {{"zylomach"}, "", 1, 1},
        {{"zylomach"}, "0", 1, 0},
        {{"zylomach"}, "1", 0, 1},
        {{"zylomach", "-autoupdate", "0"}, nullptr, 1, 0},
        {{"zylomach", "-autoupdate", "0"}, "1", 1, 0},
        {{"zylomach", "-autoupdate", "1"}, "0", 1, 1},
        {{"zylomach", "-autoupdate", "0", "x.rpl", "-autoupdate", "1"}, nullptr, 1, 1},
        {{"zylomach", "/autoupdate", "0"}, nullptr, 1, 0},
        {{"zylomach", "-autoupdate"}, "0", 1, 0},
        {{"zylomach", "-autoupdatex", "0"}, nullptr, 1, 1},
    };
    for (const Case &c : cases) {
        std::vector<char *> argv;
        for (const char *a : c.args)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        EXPECT_EQ(autoupdate_wanted((int)c.args.size(), argv.data(), c.stored, c.fallback), c.wanted)
            << c.args.size() << " " << (c.stored ? c.stored : "(none)");
    }
}

TEST_F(Updater, LogsAnUnreachableServer)
{
    // A port that was free a moment ago and has no listener now.
    int port = 0;
    close(loopback_socket(&port));
    std::string host = "127.0.0.1:" + std::to_string(port);

    fetch_update_lists(host.c_str(), host.c_str());
    std::string text = log();
    EXPECT_TRUE(contains(text, " curl error - 7\n")) << text;
    EXPECT_TRUE(contains(text, " Unable to download http://" + host + "/cp/ver_updates.php .\n")) << text;
    EXPECT_TRUE(contains(text, " Unable to download http://" + host + "/zylomach/allfiles.php .\n")) << text;
    EXPECT_NE(access("files_updates.txt", F_OK), 0);
}

// A stop asked for while a server stalls mid-transfer ends the transfer
// at once: the child does not outlive the game by the transfer's time-out.
TEST_F(Updater, StopEndsAStalledTransfer)
{
    ScriptedPeer stalled;   // takes the request and never answers
    std::thread stopper([&] {
        if (stalled.wait_for("GET ", 10000))
            update_stop = 1;
    });
    auto start = std::chrono::steady_clock::now();
    std::string url = "http://" + stalled.address() + "/cp/ver_updates.php";
    EXPECT_NE(fetch_url_to_file(url.c_str(), "ver_updates.txt"), 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stopper.join();
    stalled.stop();
    EXPECT_LT(seconds, 10.0);
    EXPECT_NE(access("ver_updates.txt", F_OK), 0);
}



// The game folder's own "data" entry swapped for a link to a folder outside
// the game, again and again, while an update writes many files into data/
// and folders below it: whatever the moment of each swap, nothing lands
// outside, and every listed file is either installed inside or skipped with
// one line.
TEST_F(Updater, DataSwappedForALinkDuringTheUpdateLeadsNothingOutside)
{
    const std::string outside = dir_ + "_outside";
    ASSERT_EQ(system(("rm -rf '" + outside + "' && mkdir -p '" + outside + "'").c_str()), 0);
    ASSERT_EQ(mkdir("data", 0755), 0);
    ASSERT_EQ(symlink(outside.c_str(), "data.swap"), 0);
    const int files = 160;
    std::string body;
    std::vector<CannedReply> replies;
    std::vector<std::string> names;
    for (int i = 0; i < files; i++) {
        // Files straight in data/ and in folders still to be made.
        std::string name = i % 2 ? "data/f" + std::to_string(i) + ".txt"
                                 : "data/set" + std::to_string(i % 8) + "/g" + std::to_string(i) + ".txt";
        std::string content = "content of " + name + "\n";
        body += name + " " + md5_of(content) + "\n";
        replies.push_back({"/cp/" + name, 200, content});
        names.push_back(name);
    }
    replies.push_back({"/zylomach/allfiles.php", 200, key_.sign(body)});
    TestServer server(replies, 120);

    // Each swap trades the two names at once: "data" is always there, now
    // the folder, now the link.
    ASSERT_EQ(renameat2(AT_FDCWD, "data", AT_FDCWD, "data.swap", RENAME_EXCHANGE), 0)
        << strerror(errno);
    ASSERT_EQ(renameat2(AT_FDCWD, "data", AT_FDCWD, "data.swap", RENAME_EXCHANGE), 0);
    std::atomic<bool> done{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!done) {
            if (renameat2(AT_FDCWD, "data", AT_FDCWD, "data.swap", RENAME_EXCHANGE) == 0)
                swaps++;
            std::this_thread::yield();
        }
    });
    fetch_update_lists(server.host().c_str(), server.host().c_str());
    done = true;
    swapper.join();
    struct stat st;
    ASSERT_EQ(lstat("data", &st), 0);
    if (S_ISLNK(st.st_mode)) {
        ASSERT_EQ(renameat2(AT_FDCWD, "data", AT_FDCWD, "data.swap", RENAME_EXCHANGE), 0);
    }

    EXPECT_GT(swaps.load(), 2);
    // Nothing outside: no file, no folder, no temporary file.
    EXPECT_EQ(names_in(outside), "");
    std::string text = log();
    int installed = 0;
    std::string unaccounted;
    for (const std::string &name : names) {
        int skips = count_lines_with_both(text, name, "Skipped.");
        std::string there = read_whole_file(name, "");
        bool in_place = there == "content of " + name + "\n";
        installed += in_place;
        if (in_place ? skips != 0 : skips != 1 || !there.empty())
            unaccounted += name + "\n";
    }
    EXPECT_EQ(unaccounted, "") << text;
    EXPECT_TRUE(contains(text, " Update done - " + std::to_string(installed) + " new files downloaded.\n"))
        << text;
}

// A signed list carries a serial number on the line after its signature;
// the updater keeps the last one it took for each list, in a file of its
// own, and refuses an older list with one line, so a list replayed from the
// network never puts old files back. A list without a serial counts as the
// oldest: taken while no serial was ever kept, refused once one was.
TEST_F(Updater, AnOlderListIsRefused)
{
    std::string v1 = "first release\n", v2 = "second release\n", v3 = "third release\n";
    auto list = [&](const std::string &serial_line, const std::string &content) {
        return key_.sign(serial_line + "data/a.txt " + md5_of(content) + "\n");
    };
    struct Step {
        const char *what;
        std::string files_list, ver_list;
        std::string content;   // data/a.txt afterwards
        const char *logged;    // a line of the log, or null
    } steps[] = {
        {"no serial ever kept: a list without one is taken", list("", v1), "", v1, nullptr},
        {"the first serial", list("#serial 41\n", v2), "", v2, nullptr},
        {"the same list again", list("#serial 41\n", v2), "", v2, nullptr},
        {"an older list", list("#serial 40\n", v1), "", v2,
         " files_updates.txt is older than the list installed before (serial 40 < 41). Aborting.\n"},
        {"a list without a serial now", list("", v1), "", v2,
         " files_updates.txt carries no serial, but serial 41 was installed before. Aborting.\n"},
        {"a serial that is not a number", list("#serial 42x\n", v3), "", v2,
         " files_updates.txt has a bad serial \"42x\". Aborting.\n"},
        {"a serial too long", list("#serial 1234567890123456789\n", v3), "", v2,
         " files_updates.txt has a bad serial \"1234567890123456789\". Aborting.\n"},
        {"the serial only where it counts", list("# a comment\n#serial 99\n", v3), "", v2,
         " files_updates.txt carries no serial, but serial 41 was installed before. Aborting.\n"},
        // Each list keeps its own serial.
        {"the version list's own", list("#serial 1000000000000\n", v3),
         key_.sign("#serial 7\n# nothing for the program\n"), v3, nullptr},
        {"the version list older", list("#serial 1000000000000\n", v3),
         key_.sign("#serial 6\n# nothing for the program\n"), v3,
         " ver_updates.txt is older than the list installed before (serial 6 < 7). Aborting.\n"},
        {"a newer one after all that", list("#serial 1000000000001\n", v1), "", v1, nullptr},
    };
    mkdir("data", 0755);
    for (const Step &step : steps) {
        std::vector<CannedReply> replies = {{"/zylomach/allfiles.php", 200, step.files_list},
                                            {"/cp/data/a.txt", 200, ""}};
        // The server answers data/a.txt with whatever the list names.
        for (const std::string &content : {v1, v2, v3})
            if (step.files_list.find(md5_of(content)) != std::string::npos)
                replies[1].body = content;
        if (!step.ver_list.empty())
            replies.push_back({"/cp/ver_updates.php", 200, step.ver_list});
        TestServer server(replies);
        fetch_update_lists(server.host().c_str(), server.host().c_str());
        EXPECT_EQ(read_whole_file("data/a.txt"), step.content) << step.what;
        std::string text = log();
        if (step.logged) {
            EXPECT_EQ(count_lines_with(text, "Aborting."), 1) << step.what << "\n" << text;
            EXPECT_TRUE(contains(text, step.logged)) << step.what << "\n" << text;
            // Nothing of a refused list is fetched.
            for (const std::string &request : server.requests)
                EXPECT_NE(request, "/cp/data/a.txt") << step.what;
        } else {
            EXPECT_FALSE(contains(text, "Aborting.")) << step.what << "\n" << text;
        }
    }
}

// The kept serials are the updater's own: a state file that cannot be read
// as its lines refuses every numbered list rather than forget what was
// installed, and a link or FIFO put at its name is neither followed nor
// waited on.
TEST_F(Updater, TheKeptSerialsAreReadOnlyAsTheUpdatersOwnFile)
{
    std::string content = "numbered\n";
    std::string numbered = key_.sign("#serial 5\ndata/a.txt " + md5_of(content) + "\n");
    const std::string outside = dir_ + "_outside";
    ASSERT_EQ(system(("rm -rf '" + outside + "' && mkdir -p '" + outside + "'").c_str()), 0);
    write_whole_file(outside + "/state", "files_updates.txt 1\n");
    struct Case {
        const char *what;
        std::function<void()> make;
        bool taken;
    } cases[] = {
        {"missing", [] {}, true},
        {"a FIFO", [] { mkfifo(UPDATE_STATE_FILE_NAME, 0644); }, false},
        {"a link to a file outside", [&] { symlink((outside + "/state").c_str(), UPDATE_STATE_FILE_NAME); },
         false},
        {"junk", [] { write_whole_file(UPDATE_STATE_FILE_NAME, "files_updates.txt many\n"); }, false},
    };
    mkdir("data", 0755);
    for (const Case &c : cases) {
        unlink(UPDATE_STATE_FILE_NAME);
        unlink("data/a.txt");
        c.make();
        TestServer server({{"/zylomach/allfiles.php", 200, numbered}, {"/cp/data/a.txt", 200, content}});
        fetch_update_lists(server.host().c_str(), server.host().c_str());
        EXPECT_EQ(read_whole_file("data/a.txt"), c.taken ? content : "") << c.what;
        std::string text = log();
        if (!c.taken) {
            EXPECT_TRUE(contains(text, std::string(" ") + UPDATE_STATE_FILE_NAME +
                                           " cannot be read as serials. Aborting.\n"))
                << c.what << "\n" << text;
        }
        EXPECT_EQ(read_whole_file(outside + "/state"), "files_updates.txt 1\n") << c.what;
    }
    unlink(UPDATE_STATE_FILE_NAME);
}

// A file that comes cut short, a connection closed without a reply, and a
// file larger than a download may be (announced so, or found so on the
// way) are each skipped with one line; the files after them come all the
// same, and the old file stays whole.
TEST_F(Updater, OneBadDownloadIsSkippedAlone)
{
    long max_download = update_max_download_bytes;
    update_max_download_bytes = 4096;
    std::string good = "the good one\n";
    std::string big(10000, 'b');
    CannedReply cut = announced_reply("/cp/data/cut.txt", std::string(500, 'c'), 2000);
    CannedReply closed = hung_up_reply("/cp/data/closed.txt");
    CannedReply announced = announced_reply("/cp/data/announced.txt", "small", 1000000000);
    CannedReply streamed = announced_reply("/cp/data/streamed.txt", big, -2);
    TestServer server({
        {"/zylomach/allfiles.php", 200,
         key_.sign("data/cut.txt " + md5_of(std::string(2000, 'c')) + "\n"
                   "data/closed.txt " + md5_of("x") + "\n"
                   "data/announced.txt " + md5_of("x") + "\n"
                   "data/streamed.txt " + md5_of(big) + "\n"
                   "data/good.txt " + md5_of(good) + "\n")},
        cut, closed, announced, streamed,
        {"/cp/data/good.txt", 200, good},
    });
    mkdir("data", 0755);
    write_whole_file("data/cut.txt", "the old one\n");

    fetch_update_lists(server.host().c_str(), server.host().c_str());
    update_max_download_bytes = max_download;

    EXPECT_EQ(read_whole_file("data/good.txt"), good);
    EXPECT_EQ(read_whole_file("data/cut.txt"), "the old one\n");
    for (const char *name : {"data/closed.txt", "data/announced.txt", "data/streamed.txt"})
        EXPECT_NE(access(name, F_OK), 0) << name;
    EXPECT_FALSE(contains(tree(), ".tmp")) << tree();
    std::string text = log();
    for (const char *name : {"data/cut.txt", "data/closed.txt"}) {
        EXPECT_EQ(count_lines_with(text, name), 2) << name << "\n" << text;   // with "Downloading"
        EXPECT_TRUE(contains(text, std::string(" Failed to download file: ") + name + ". Continuing.\n"))
            << text;
    }
    for (const char *name : {"data/announced.txt", "data/streamed.txt"}) {
        EXPECT_EQ(count_lines_with(text, name), 2) << name << "\n" << text;
        EXPECT_TRUE(contains(text, std::string(" Failed to download file: ") + name +
                                       " (too large). Continuing.\n"))
            << text;
    }
    EXPECT_TRUE(contains(text, " Update done - 1 new files downloaded.\n")) << text;
    EXPECT_FALSE(contains(text, "Aborting")) << text;
}

// An update server that cannot be reached at all still ends the list at
// its first file: every other file would wait on it the same way.
TEST_F(Updater, AnUnreachableFileServerEndsTheList)
{
    int port = 0;
    close(loopback_socket(&port));
    std::string gone = "127.0.0.1:" + std::to_string(port);
    write_whole_file("files_updates.txt", key_.sign("data/a.txt " + md5_of("a") + "\n"
                                                    "data/b.txt " + md5_of("b") + "\n"));
    EXPECT_EQ(process_update_list("files_updates.txt", gone.c_str(), 0), 0);
    std::string text = log();
    EXPECT_TRUE(contains(text, " Failed to download file: data/a.txt. Aborting.\n")) << text;
    EXPECT_FALSE(contains(text, "data/b.txt")) << text;
    EXPECT_TRUE(contains(text, " Update terminated - 0 new files downloaded.\n")) << text;
}

// Whether a process is there at all: a zombie still is.
bool process_exists(pid_t pid)
{
    return access(("/proc/" + std::to_string((long)pid)).c_str(), F_OK) == 0;
}

// The process's state letter from /proc ('Z' a zombie), 0 when it is gone.
char process_state(pid_t pid)
{
    std::string stat = read_whole_file("/proc/" + std::to_string((long)pid) + "/stat", "");
    size_t close_paren = stat.rfind(')');
    return close_paren == std::string::npos || close_paren + 2 >= stat.size() ? 0 : stat[close_paren + 2];
}

// Waits (bounded, generously) until the process is gone from the process
// table; false when it is still there, as what.
bool wait_gone(pid_t pid, char *state)
{
    for (int k = 0; k < 6000 && process_exists(pid); k++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    *state = process_state(pid);
    return !process_exists(pid);
}

// The updater child leaves the process table when it ends, whether it ends
// by itself or because it was stopped, with nothing in the game waiting for
// it.
TEST_F(Updater, TheEndedUpdaterIsReaped)
{
    ScriptedPeer stalling;   // takes every request and never answers
    int port = 0;
    close(loopback_socket(&port));
    struct Case {
        const char *what;
        std::string proxy;
        bool stop;
    } cases[] = {
        {"ends by itself (no server answers)", "http://127.0.0.1:" + std::to_string(port), false},
        {"stopped in a stalled transfer", "http://" + stalling.address(), true},
    };
    for (const Case &c : cases) {
        std::string folder = dir_ + "/child";
        mkdir(folder.c_str(), 0755);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        setenv("http_proxy", c.proxy.c_str(), 1);
        setenv("no_proxy", "", 1);
        pid_t pid = (pid_t)start_updater();
        unsetenv("http_proxy");
        unsetenv("no_proxy");
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        ASSERT_GT(pid, 0) << c.what;
        if (c.stop) {
            ASSERT_TRUE(stalling.wait_for("GET ", 30000)) << c.what;
            stop_updater(pid);
        }
        char state = 0;
        EXPECT_TRUE(wait_gone(pid, &state)) << c.what << ": still there, state " << state;
        // No second reap is possible: it is not our child any more.
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << c.what;
        EXPECT_NE(read_whole_file(folder + "/autoupdate.log").find("Fetching files updates"),
                  std::string::npos)
            << c.what;
    }
}

}  // namespace
