// The program's start and its ways out (the first frames, the scripts and
// quit), and the console's links under the mouse, as a player or a script
// meets them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_steps.h"
#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"
#include "support/test_support.h"

namespace {

// An environment variable set for one test and put back afterwards.
struct ScopedEnv {
    std::string name;
    bool had = false;
    std::string old;
    ScopedEnv(const char *n, const char *value) : name(n)
    {
        const char *now = getenv(n);
        had = now != nullptr;
        if (had)
            old = now;
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~ScopedEnv()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Counts the connections made to a port on 127.0.0.1; each is taken and
// left open until the counter stops.
struct ConnectionCounter {
    int listener = -1;
    int port = 0;
    std::atomic<int> count{0};
    std::atomic<bool> quit{false};
    std::vector<int> clients;
    std::thread thread;

    ConnectionCounter()
    {
        listener = loopback_socket(&port);
        listen(listener, 8);
        thread = std::thread([this] {
            while (!quit)
                take(20);
        });
    }
    void take(int ms)
    {
        pollfd p = {listener, POLLIN, 0};
        if (poll(&p, 1, ms) == 1) {
            int c = accept(listener, nullptr, nullptr);
            if (c >= 0) {
                clients.push_back(c);
                count++;
            }
        }
    }
    // The count once every connection still waiting has been taken.
    int stop()
    {
        quit = true;
        if (thread.joinable())
            thread.join();
        take(0);
        for (int i = 0; i < 8; i++)
            take(0);
        for (int c : clients)
            close(c);
        clients.clear();
        if (listener >= 0)
            close(listener);
        listener = -1;
        return count;
    }
    ~ConnectionCounter() { stop(); }
};

// The processes (other than zombies) whose working directory is dir.
std::vector<int> processes_in(const std::string &dir)
{
    std::vector<int> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent *entry = readdir(proc)) {
        int pid = atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::string base = std::string("/proc/") + entry->d_name;
        std::string stat = read_whole_file(base + "/stat");
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos || close_paren + 2 >= stat.size() ||
            stat[close_paren + 2] == 'Z')
            continue;
        char cwd[4096];
        ssize_t n = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
        if (n <= 0)
            continue;
        cwd[n] = 0;
        if (dir == cwd)
            found.push_back(pid);
    }
    closedir(proc);
    return found;
}

}  // namespace

// The program as a player starts it: the first frames, the scripts and quit.
TEST(E2eStartAndExit, ScriptRunsAndQuitWritesSettings)
{
    GameSetup setup;
    setup.startup_lua = R"(
e2e_log("startup")
local frames = 0
add_hook("enter_frame", "e2e", function()
  frames = frames + 1
end)
-- quits from a console command once the match runs
add_hook("new_game", "e2e", function() e2e_log("new_game") end)
)";
    // The first frames drawn (the prelude's "ready"), then a picture of them.
    add_actions(setup, {"screenshot start.png", "term"});
    GameRun run = run_game("startup", setup);
    EXPECT_TRUE(ended_cleanly(run));
    EXPECT_NE(run.log.find("startup"), std::string::npos) << run.describe();
    EXPECT_TRUE(run.exists("default.cfg")) << run.describe();
}

// A start-up script's frames begin with the first match open: its first
// camera and draw2d hooks come after the program's first new game, and a
// game the script starts in its first frame is the one that stays.
TEST(E2eStartAndExit, ScriptFramesBeginWithTheFirstMatchOpen)
{
    GameSetup setup;
    setup.args = {"-autoupdate", "0"};
    setup.startup_lua = R"lua(
local games = 0
local cameras = 0
local frames = 0
add_hook('new_game', 'e2e', function()
  games = games + 1
  e2e_log('event new_game ' .. games)
end)
add_hook('camera', 'e2e', function()
  cameras = cameras + 1
  if cameras == 1 then e2e_log('event camera') end
end)
add_hook('draw2d', 'e2e', function()
  frames = frames + 1
  if frames == 1 then
    e2e_log('event draw2d')
    run_cmd('set matchframes 321')
    start_new_game()
  elseif frames == 30 then
    e2e_log('games ' .. games .. ' matchframes ' .. get_game_rules().matchframes)
    e2e_quit()
  end
end)
)lua";
    setup.timeout_ms = 90000;
    GameRun run = run_game("start_first_frames", setup);
    ASSERT_TRUE(ended_cleanly(run));
    std::vector<std::string> events = tagged(run.log, "event ");
    ASSERT_GE(events.size(), 3u) << run.describe();
    EXPECT_EQ(events[0], "new_game 1") << run.describe();
    // The program's own first game, then the script's; nothing after it.
    EXPECT_EQ(tagged(run.log, "games "), std::vector<std::string>{"2 matchframes 321"})
        << run.describe();
}

// The player's profile.zms runs once a start: a profile that connects makes
// one connection, not one, a quit and another.
TEST(E2eStartAndExit, ProfileRunsOnceAtStart)
{
    ConnectionCounter server;
    GameSetup setup;
    setup.args = {"-autoupdate", "0"};
    setup.files = {{"profile.zms", "echo profile ran\nconnect 127.0.0.1:" +
                                       std::to_string(server.port) + "\n"}};
    setup.startup_lua = R"lua(
add_hook('console', 'e2e', function(text, kind)
  if string.find(tostring(text), 'profile ran', 1, true) then e2e_log('profile ' .. kind .. ' ' .. text) end
end)
local frames = 0
add_hook('draw2d', 'e2e', function()
  frames = frames + 1
  if frames == 60 then e2e_quit() end
end)
)lua";
    setup.timeout_ms = 90000;
    GameRun run = run_game("start_profile", setup);
    int connections = server.stop();
    ASSERT_TRUE(ended_cleanly(run));
    // The script's line, then what it said: once each.
    EXPECT_EQ(tagged(run.log, "profile "),
              (std::vector<std::string>{"4 echo profile ran", "4 profile ran"}))
        << run.describe();
    EXPECT_EQ(connections, 1) << run.describe();
}

// A console line with a link, hovered and clicked with the mouse, opens the
// link in the browser (a stand-in launcher first on the PATH records it).
TEST(E2eStartAndExit, ClickedConsoleLinkOpensTheBrowser)
{
    std::string bin = fake_browser_folder("e2e_start_browser", "\"$@\"");
    ASSERT_FALSE(bin.empty());
    const char *path_now = getenv("PATH");
    ScopedEnv path("PATH", (bin + ":" + (path_now ? path_now : "/usr/bin:/bin")).c_str());

    GameSetup setup;
    setup.args = {"-autoupdate", "0"};
    // The newest console line stands in the bottom row: in game the rows
    // stand clear above the play bar (whose icons reach up to y 476 in the
    // 600 pixels of the window), so that row spans y 456 to 476; its text
    // starts at x 8.
    setup.startup_lua = R"lua(
local frames = 0
add_hook('draw2d', 'e2e', function()
  frames = frames + 1
  if frames == 2 then echo('www.example.com/zylo is the place') end
  if frames == 10 then e2e_mark('ready') end
  local f = io.open('browser.txt')
  if f then f:close(); e2e_quit() elseif frames > 3000 then e2e_quit() end
end)
)lua";
    // The main menu is left for the game first; the events come in order.
    setup.actions.push_back({"ready", 0, "xdotool mousemove 400 300 key Escape"});
    // The pointer onto the line and a click, in one go (the move is handled
    // before the click), until the launcher has run.
    setup.actions.push_back(repeat_until("", "xdotool mousemove 60 466 click 1", "browser.txt", 1500));
    setup.timeout_ms = 90000;
    GameRun run = run_game("start_link", setup);
    ASSERT_TRUE(ended_cleanly(run));
    EXPECT_EQ(run.file("browser.txt"), "http://www.example.com/zylo\n") << run.describe();
}

// A start that fails (here the fonts can't be read) still tells the updater
// child to stop: with its server stalling mid-request, the child goes with
// the game instead of staying behind.
TEST(E2eStartAndExit, FailedStartStopsTheUpdater)
{
    ScriptedPeer proxy;   // takes the updater's request and never answers
    std::string address = "http://" + proxy.address();
    ScopedEnv http_proxy("http_proxy", address.c_str());
    ScopedEnv no_proxy("no_proxy", nullptr);
    ScopedEnv no_proxy_upper("NO_PROXY", nullptr);

    GameSetup setup;
    setup.args = {"-autoupdate", "1"};
    setup.files = {{"data/fonts/zylomach.ttf", "not a font"}};
    setup.timeout_ms = 90000;
    GameRun run = run_game("start_updater", setup);
    ASSERT_FALSE(run.timed_out) << run.describe();
    EXPECT_EQ(run.status, 1) << run.describe();
    EXPECT_NE(run.err.find("Failed to load fonts"), std::string::npos) << run.describe();

    std::vector<int> left = processes_in(run.dir);
    for (int k = 0; k < 150 && !left.empty(); k++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        left = processes_in(run.dir);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " process(es) stayed in " << run.dir << "\n"
                              << run.file("autoupdate.log");
    for (int pid : left)
        kill(pid, SIGKILL);
    proxy.stop();
}

// Without an X display the game says what SDL found, in its own words, and
// ends with status 1; no other library speaks first, and the terminal is
// left as it was (no text-mode driver takes it over).
TEST(E2eStartAndExit, NoDisplayEndsWithTheSdlMessage)
{
    GameSetup setup;
    setup.env = {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"WAYLAND_DISPLAY", ""}};
    setup.timeout_ms = 60000;
    GameRun run = run_game("start_no_display", setup);
    ASSERT_FALSE(run.timed_out) << run.describe();
    EXPECT_EQ(run.status, 1) << run.describe();
    EXPECT_EQ(run.err.rfind("Unable to initialize SDL: ", 0) == 0 ||
                  run.err.find("\nUnable to initialize SDL: ") != std::string::npos,
              true)
        << run.describe();
    EXPECT_EQ(run.err.find("failed to open display"), std::string::npos) << run.describe();
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.describe();
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.describe();
}

// The physics engine's own messages (here its solver's, when a script puts
// the second fighter's bodies onto the first one's) reach the terminal as
// the game's diagnostic lines: named, on one line each, no raw blank lines.
TEST(E2eStartAndExit, PhysicsMessagesComeAsTheGamesOwnLines)
{
    GameSetup setup;
    setup.files.push_back({"replay/readme.txt", "no replays\n"});
    setup.startup_lua = R"(
e2e_watch_end("ended", 3)
local frames = 0
add_hook("enter_frame", "e2e_pile", function()
  frames = frames + 1
  if frames % 3 == 1 then
    for b = 0, 20 do
      local i = get_body_info(0, b)
      set_body_pos(1, b, i.pos.x, i.pos.y, i.pos.z)
    end
  end
end)
)";
    // The match plays to its end.
    add_actions(setup, {"xdotool key Escape", "xdotool key p"});
    setup.actions.push_back({"ended", 0, "term"});
    GameRun run = run_game("start_physics_messages", setup);
    ASSERT_FALSE(run.timed_out) << run.describe();
    EXPECT_NE(run.err.find("ODE: LCP internal error"), std::string::npos) << run.describe();
    EXPECT_EQ(run.err.find("ODE Message"), std::string::npos) << run.describe();
    EXPECT_EQ(run.err.find("\n\n"), std::string::npos) << run.describe();
}
