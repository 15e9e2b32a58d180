// What the program keeps of the player's files: a settings file or buddies
// list it could not read stays as it is (and the console says why).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <unistd.h>

#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"
#include "support/test_support.h"

namespace {

// How the file is made one the program cannot read.
enum Kind { OVERSIZED, FIFO, FOLDER };

struct KeptCase {
    const char *what;
    Kind kind;
    const char *said;   // the reason in the console line
};

// A settings file of valid lines, over the store's 1 MB bound.
std::string oversized_settings()
{
    std::string text = "#Automatically generated from Setup. Don't edit\r\nvolume \"20\"\r\n";
    text += "#" + std::string(1100000, 'x') + "\r\n";
    return text;
}

bool is_fifo(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

void make_unreadable(GameSetup *setup, const std::string &path, Kind kind)
{
    if (kind == OVERSIZED)
        setup->files.push_back({path, oversized_settings()});
    else if (kind == FIFO)
        setup->fifos.push_back(path);
    else
        setup->files.push_back({path + "/inside.txt", "kept\n"});
}

void expect_unchanged(const GameRun &run, const std::string &path, Kind kind)
{
    if (kind == OVERSIZED)
        EXPECT_TRUE(run.file(path) == oversized_settings()) << path << " was rewritten";
    else if (kind == FIFO)
        EXPECT_TRUE(is_fifo(run.dir + "/" + path)) << path << " was replaced";
    else
        EXPECT_EQ(run.file(path + "/inside.txt"), "kept\n");
}

// Pixels in the colour of the console's in-game lines, in the console's
// rows right of where a short line ends (the screenshot "notice.ppm").
int notice_pixels(const GameRun &run)
{
    const int in_game_line[3] = {191, 102, 102};
    return count_colour_pixels(run, "notice.ppm", 520, 410, 120, 70, in_game_line, 30);
}

// Runs the game with the file at `path` made unreadable, until the script
// marks `done`.
GameRun run_with_unreadable(const char *name, const std::string &path, Kind kind,
                            const std::string &script, const char *done)
{
    GameSetup setup;
    setup.args = {"-autoupdate", "0"};
    setup.startup_lua = script;
    make_unreadable(&setup, path, kind);
    setup.actions.push_back({done, 0, "term"});
    return run_game(name, setup);
}

// Lua that logs the console and, as the first game starts, runs the
// console commands, then marks `mark` three frames on.
std::string console_commands_at_start(std::initializer_list<const char *> commands,
                                      const char *mark)
{
    std::string lua = "e2e_log_console()\ne2e_once(\"new_game\", function()\n";
    for (const char *command : commands)
        lua += std::string("  run_cmd(\"") + command + "\")\n";
    return lua + "  e2e_mark_after(\"" + mark + "\", 3)\nend)\n";
}

}  // namespace

// A settings file that is there but cannot be read is never written over,
// even after a run that changed an option; the console says so once, with
// why, and the line is on the screen at start. A readable one gets the
// changed option as before.
TEST(E2eFilesKept, UnreadableSettingsFileIsKept)
{
    const KeptCase cases[] = {
        {"too large", OVERSIZED, "too large"},
        {"a named pipe", FIFO, "not a regular file"},
        {"a folder", FOLDER, "not a regular file"},
    };
    const std::string script = console_commands_at_start({"frameskip 1"}, "changed");
    for (const KeptCase &c : cases) {
        SCOPED_TRACE(c.what);
        GameSetup setup;
        setup.args = {"-autoupdate", "0"};
        setup.startup_lua = script;
        make_unreadable(&setup, "default.cfg", c.kind);
        setup.actions.push_back({"changed", 0, "screenshot notice.ppm"});
        setup.actions.push_back({"", 0, "term"});
        GameRun run = run_game("keep_settings", setup);
        EXPECT_TRUE(ended_cleanly(run));
        EXPECT_NE(run.log.find("console Frame skipping toggled on."), std::string::npos)
            << run.describe();
        expect_unchanged(run, "default.cfg", c.kind);
        const std::string said = std::string("console default.cfg could not be read (") + c.said +
                                 "): changes to the settings will not be saved";
        EXPECT_EQ(count_lines_with(run.log, said), 1) << run.describe();
        EXPECT_NE(run.err.find(std::string("unable to open default.cfg: ") + c.said),
                  std::string::npos)
            << run.err;
        // And the player sees it: the line is on the screen, its right
        // part further right than the console's short lines reach.
        EXPECT_GT(notice_pixels(run), 40) << run.describe();
    }

    // A readable file: the changed option is saved, and nothing is said.
    GameSetup setup;
    setup.args = {"-autoupdate", "0"};
    setup.startup_lua = script;
    setup.files.push_back({"default.cfg", "volume \"20\"\r\n"});
    setup.actions.push_back({"changed", 0, "screenshot notice.ppm"});
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("keep_settings_readable", setup);
    EXPECT_TRUE(ended_cleanly(run));
    std::string saved = run.file("default.cfg");
    EXPECT_NE(saved.find("frameskip \"1\"\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("volume \"20\"\r\n"), std::string::npos) << saved;
    EXPECT_EQ(run.log.find("will not be saved"), std::string::npos) << run.describe();
    EXPECT_LT(notice_pixels(run), 5) << run.describe();

    // No file at all: it is made, as before.
    setup.files.clear();
    run = run_game("keep_settings_missing", setup);
    EXPECT_TRUE(ended_cleanly(run));
    EXPECT_NE(run.file("default.cfg").find("frameskip \"1\"\r\n"), std::string::npos)
        << run.describe();
    EXPECT_NE(run.err.find("unable to open default.cfg: missing"), std::string::npos) << run.err;
}

// A buddies list that cannot be read is not replaced by "addbuddy": the
// console says, once, that the change will not be saved and why.
TEST(E2eFilesKept, UnreadableBuddiesListIsKept)
{
    const KeptCase cases[] = {
        {"a named pipe", FIFO, "not a regular file"},
        {"a folder", FOLDER, "not a regular file"},
    };
    const std::string script =
        console_commands_at_start({"addbuddy newfriend", "addbuddy otherfriend"}, "added");
    for (const KeptCase &c : cases) {
        SCOPED_TRACE(c.what);
        GameRun run =
            run_with_unreadable("keep_buddies", "data/buddies.txt", c.kind, script, "added");
        EXPECT_TRUE(ended_cleanly(run));
        EXPECT_NE(run.log.find("console newfriend was added to your buddies list."),
                  std::string::npos)
            << run.describe();
        expect_unchanged(run, "data/buddies.txt", c.kind);
        const std::string said = std::string("console data/buddies.txt could not be read (") +
                                 c.said + "): changes to the buddies list will not be saved";
        EXPECT_EQ(count_lines_with(run.log, said), 1) << run.describe();
    }

    // A readable list gets the new names.
    GameSetup setup;
    setup.args = {"-autoupdate", "0"};
    setup.startup_lua = script;
    setup.files.push_back({"data/buddies.txt", "oldfriend\r\n"});
    setup.actions.push_back({"added", 0, "term"});
    GameRun run = run_game("keep_buddies_readable", setup);
    EXPECT_TRUE(ended_cleanly(run));
    EXPECT_EQ(run.file("data/buddies.txt"), "oldfriend\r\nnewfriend\r\notherfriend\r\n");
    EXPECT_EQ(run.log.find("will not be saved"), std::string::npos) << run.describe();
}

