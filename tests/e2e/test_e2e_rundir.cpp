// The runtime folder as `make run` lays it out (tools/make-rundir.sh): every
// file the game writes, data/stats.dat included, stays inside it, and
// nothing reaches the source tree.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/test_support.h"

namespace {

std::string real(const std::string &path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : "";
}

// Every link under folder (relative names).
void links_under(const std::string &folder, const std::string &prefix,
                 std::vector<std::string> *links)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        std::string path = folder + "/" + name;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode))
            links->push_back(prefix + name);
        else if (S_ISDIR(st.st_mode))
            links_under(path, prefix + name + "/", links);
    }
    closedir(dir);
}

}  // namespace

// With shaders on, the renderer records its statistics line in
// data/stats.dat at start: the file lies in the runtime folder itself,
// whose only link is the program, and the source tree gets none. Laying
// the folder out again keeps what the game wrote.
TEST(E2eRundir, WhatTheGameWritesStaysInTheRuntimeFolder)
{
    const std::string source_stats = std::string(source_dir()) + "/data/stats.dat";
    const bool source_had_stats = access(source_stats.c_str(), F_OK) == 0;
    GameSetup setup;
    setup.args = {"-autoupdate", "0", "-shaders", "1"};
    setup.actions.push_back({"data/stats.dat", 0, "term"});
    GameRun run = run_game("rundir_stats", setup);
    ASSERT_FALSE(run.timed_out) << run.describe();

    std::string stats = real(run.dir + "/data/stats.dat");
    ASSERT_FALSE(stats.empty()) << run.describe();
    EXPECT_EQ(stats.rfind(real(run.dir) + "/", 0), 0u) << stats;
    EXPECT_EQ(run.file("data/stats.dat").rfind("STAT_GRF 0;ZM3.24,", 0), 0u)
        << run.file("data/stats.dat");
    std::vector<std::string> links;
    links_under(run.dir, "", &links);
    EXPECT_EQ(links, std::vector<std::string>{"zylomach"});
    if (!source_had_stats) {
        EXPECT_NE(access(source_stats.c_str(), F_OK), 0) << "the game wrote into the source tree";
    }

    const std::string before = run.file("data/stats.dat");
    std::string program = ZM_PROGRAM;
    ASSERT_EQ(system((std::string(source_dir()) + "/tools/make-rundir.sh '" + run.dir + "' '" +
                      program.substr(0, program.rfind('/')) + "'")
                         .c_str()),
              0);
    EXPECT_EQ(run.file("data/stats.dat"), before);
}
