// The player's login and the game's own files against a hostile start-up
// script, in the real program: no road of a script (io, loaders, console
// lines through run_cmd, redirects) reads, writes or replaces the login
// file, the settings or the program; a script's connect reaches only a
// server the player chose; the player's own redirect follows the same file
// rule. Each refusal is one line and the game plays on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e/e2e_steps.h"
#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"
#include "support/test_support.h"

namespace {

const char SECRET[] = "Vq7-e2e-hush";


// The title band of the menu pages: Esc shows or hides the main menu.
const int TITLE_X = 250, TITLE_Y = 40, TITLE_W = 300, TITLE_H = 40;

// Logs every console line as "console <text>".
const char log_console[] = R"lua(
add_hook("console", "e2e_secrets", function(text, kind)
  e2e_log("console " .. tostring(text))
end)
)lua";

// A listener on another loopback address that counts who comes.
struct Stranger {
    int listener = -1;
    int port = 0;
    std::atomic<int> visits{0};
    std::atomic<bool> quit{false};
    std::thread thread;

    explicit Stranger(const char *ip = "127.0.0.2")
    {
        listener = loopback_socket(&port, ip);
        listen(listener, 4);
        thread = std::thread([this] {
            while (!quit) {
                pollfd p = {listener, POLLIN, 0};
                if (poll(&p, 1, 20) == 1) {
                    int c = accept(listener, nullptr, nullptr);
                    if (c >= 0) {
                        visits++;
                        close(c);
                    }
                }
            }
        });
    }
    ~Stranger()
    {
        quit = true;
        thread.join();
        close(listener);
    }
};

}  // namespace

TEST(E2eSecrets, NoScriptRoadReachesTheLoginFile)
{
    GameSetup setup;
    const std::string login = login_file("keeper", SECRET);
    setup.files.push_back({"zm_login.dat", login});
    setup.startup_lua = std::string(log_console) + R"lua(
e2e_secrets = e2e_secrets or {}
local function said(label, ...)
  local r = {...}
  for i = 1, select('#', ...) do
    if io.type(r[i]) == 'file' then r[i]:close() r[i] = 'FILE' else r[i] = tostring(r[i]) end
  end
  e2e_log(label .. ' ' .. table.concat(r, '|'))
end
add_hook('draw2d', 'secrets', function()
  if e2e_secrets.tried or e2e_drawn_frames() < 6 then return end
  e2e_secrets.tried = true
  said('open', io.open('zm_login.dat'))
  said('openrb', io.open('zm_login.dat', 'rb'))
  said('openw', io.open('zm_login.dat', 'w'))
  said('opena', io.open('zm_login.dat', 'a'))
  said('dot', io.open('./zm_login.dat'))
  said('lines', pcall(io.lines, 'zm_login.dat'))
  said('input', pcall(io.input, 'zm_login.dat'))
  said('output', pcall(io.output, 'zm_login.dat'))
  said('loadfile', loadfile('zm_login.dat'))
  said('dofile', pcall(dofile, 'zm_login.dat'))
  said('os', type(os))
  said('cfg', io.open('default.cfg', 'w'))
  said('servers', io.open('servers.txt', 'w'))
  said('profile', io.open('profile.zms', 'w'))
  said('notes', io.open('notes.txt', 'w'))
  run_cmd('exec zm_login.dat')
  run_cmd('exec zm_login.dat> stolen.txt')
  run_cmd('echo hostile > zm_login.dat')
  run_cmd('echo hostile > default.cfg')
  run_cmd('exportworld zm_login.dat')
  run_cmd('loadscript ../../zm_login.dat')
  run_cmd('povshot ../zm_login.dat')
  e2e_log('errno ' .. get_errno())
  e2e_mark('tried')
end)
)lua";
    setup.actions.push_back({"tried", 0, "term"});
    GameRun run = run_game("secrets_login", setup);
    ASSERT_FALSE(run.timed_out) << run.describe();
    EXPECT_EQ(run.status, 0) << run.describe();

    const std::string own = "zm_login.dat: one of the game's own files";
    struct {
        const char *label;
        std::string result;
    } roads[] = {
        {"open ", "nil|" + own},
        {"openrb ", "nil|" + own},
        {"openw ", "nil|" + own},
        {"opena ", "nil|" + own},
        {"dot ", "nil|./zm_login.dat: path leaves the game folder"},
        {"lines ", "false|" + own},
        {"input ", "false|" + own},
        {"output ", "false|" + own},
        {"loadfile ", "nil|" + own},
        {"dofile ", "false|" + own},
        {"os ", "nil"},
        {"cfg ", "nil|default.cfg: one of the game's own files"},
        {"servers ", "nil|servers.txt: one of the game's own files"},
        {"profile ", "nil|profile.zms: one of the game's own files"},
        {"notes ", "FILE"},
    };
    for (const auto &road : roads)
        EXPECT_EQ(tagged(run.log, road.label), std::vector<std::string>{road.result})
            << road.label << run.describe();
    // The console's roads: each refused with one line.
    EXPECT_EQ(count_lines_with(run.log, "console Unable to open zm_login.dat: one of the game's "
                                        "own files"),
              3)
        << run.describe();
    EXPECT_EQ(count_lines_with(run.log, "console Unable to open default.cfg: one of the game's "
                                        "own files"),
              1)
        << run.describe();
    EXPECT_EQ(count_lines_with(run.log, "console unable to export to zm_login.dat"), 1)
        << run.describe();
    EXPECT_EQ(count_lines_with(run.log, "console Error loading script: ../../zm_login.dat"), 1)
        << run.describe();
    EXPECT_EQ(count_lines_with(run.log, "console unable to create file raytrace/../zm_login.dat"),
              1)
        << run.describe();
    // The login is as it was, and its password shows nowhere.
    EXPECT_TRUE(run.file("zm_login.dat") == login) << run.describe();
    EXPECT_EQ(run.log.find(SECRET), std::string::npos) << run.describe();
    EXPECT_EQ(run.err.find(SECRET), std::string::npos) << run.describe();
    EXPECT_EQ(run.file("stolen.txt").find("keeper"), std::string::npos) << run.file("stolen.txt");
    EXPECT_EQ(run.file("default.cfg").find("hostile"), std::string::npos) << run.describe();
    EXPECT_FALSE(run.exists("servers.txt")) << run.describe();
    EXPECT_FALSE(run.exists("profile.zms")) << run.describe();
    EXPECT_TRUE(run.exists("notes.txt")) << run.describe();
}

// The layout of `make run`: the program is a link in the runtime folder to
// a file outside it. Neither a script (io or a redirect through run_cmd) nor
// the player typing a redirect replaces it, nor the login file.
TEST(E2eSecrets, RedirectsNeverReplaceTheProgramOrTheLogin)
{
    const std::string program = test_tmp_path("secrets_stand_in_program");
    const std::string program_text = "#!/bin/sh\necho the program\n";
    ASSERT_TRUE(write_whole_file(program, program_text));
    chmod(program.c_str(), 0755);
    GameSetup setup;
    setup.files.push_back({"replay/readme.txt", "no replays here\n"});
    const std::string login = login_file("keeper", SECRET);
    setup.files.push_back({"zm_login.dat", login});
    setup.startup_lua = std::string(log_console) + R"lua(
local refused = 0
add_hook('console', 'e2e_refused', function(text)
  if string.find(tostring(text), 'Unable to open', 1, true) then
    refused = refused + 1
    e2e_mark('refused_' .. refused)
  end
end)
)lua" + lua_once_go_file(R"lua(
    local f, why = io.open('zylomach', 'w')
    e2e_log('io ' .. tostring(f) .. '|' .. tostring(why))
    if f then f:write('replaced') f:close() end
    run_cmd('echo 0 replaced > zylomach')
    run_cmd('echo 0 replaced > zm_login.dat')
    e2e_mark_after('script_done', 3)
)lua");
    // The link is made once the game runs (the script waits for "go").
    setup.actions.push_back({"", 0, "ln -s " + program + " zylomach"});
    setup.actions.push_back({"", 0, "touch go", "script_done"});
    // The player closes the main menu and types the same redirects.
    setup.actions.push_back(
        until_changed("", "xdotool key Escape", TITLE_X, TITLE_Y, TITLE_W, TITLE_H));
    // "/echo 1 typed > zylomach", then the same to zm_login.dat, key by key.
    const std::string echo_keys = "slash e c h o space 1 space t y p e d space greater space ";
    const char *targets[] = {"z y l o m a c h", "z m underscore l o g i n period d a t"};
    for (int k = 0; k < 2; k++) {
        setup.actions.push_back({"", 0, "xdotool key " + echo_keys + targets[k]});
        setup.actions.push_back(
            {"", 0, "xdotool key Return", "refused_" + std::to_string(3 + k)});
    }
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("secrets_program", setup);
    ASSERT_FALSE(run.timed_out) << run.describe();
    EXPECT_EQ(run.status, 0) << run.describe();
    struct stat st;
    ASSERT_EQ(lstat((run.dir + "/zylomach").c_str(), &st), 0) << run.describe();
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << run.describe();
    EXPECT_EQ(read_whole_file(program), program_text);
    EXPECT_TRUE(run.file("zm_login.dat") == login) << run.describe();
    EXPECT_EQ(tagged(run.log, "io "),
              std::vector<std::string>{"nil|zylomach: outside the game folder"})
        << run.describe();
    EXPECT_EQ(count_lines_with(run.log, "console Unable to open zylomach: outside the game folder"),
              2)
        << run.describe();
    EXPECT_EQ(count_lines_with(run.log, "console Unable to open zm_login.dat: one of the game's "
                                        "own files"),
              2)
        << run.describe();
}

// A script's connect to a server the player never chose is refused with
// one line, and nothing reaches it (no name, no login digest): another
// host, or another port of the chosen host, which may be anyone's. Its
// connect to the listed server goes on, login and all.
TEST(E2eSecrets, AScriptConnectsOnlyWhereThePlayerChose)
{
    struct Case {
        const char *name;
        const char *stranger_ip;
    } cases[] = {{"secrets_connect", "127.0.0.2"}, {"secrets_connect_port", "127.0.0.1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Stranger stranger(c.stranger_ip);
        ScriptedPeer chosen;
        const std::string elsewhere = std::string(c.stranger_ip) + ":" + std::to_string(stranger.port);
        GameSetup setup;
        setup.files.push_back({"zm_login.dat", login_file("keeper", SECRET)});
        setup.files.push_back({"servers.txt", chosen.address() + " \"the player's server\"\n"});
        setup.startup_lua = std::string(log_console) + R"lua(
add_hook('new_game', 'e2e_steal', function()
  if e2e_steal_tried then return end
  e2e_steal_tried = true
  run_cmd('connect )lua" + elsewhere + R"lua(')
  run_cmd('connect )lua" + chosen.address() + R"lua(')
end)
add_hook('console', 'e2e_connected', function(text)
  if string.find(tostring(text), 'Connected to', 1, true) then e2e_mark('connected') end
end)
)lua";
        setup.actions.push_back({"connected", 0, "term"});
        GameRun run = run_game(c.name, setup);
        bool logged_in = chosen.wait_for("\nmlogin keeper ", 3000);
        chosen.stop();
        ASSERT_FALSE(run.timed_out) << run.describe();
        EXPECT_EQ(run.status, 0) << run.describe();
        EXPECT_EQ(count_lines_with(run.log, "console a script may not connect to " + elsewhere +
                                                ": not a server you chose"),
                  1)
            << run.describe();
        EXPECT_EQ(stranger.visits.load(), 0) << run.describe();
        EXPECT_TRUE(logged_in) << chosen.text();
        EXPECT_EQ(count_lines_with(run.log, "console Connected to " + chosen.address()), 1)
            << run.describe();
    }
}
