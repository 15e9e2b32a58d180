// Every client of an online game sees the same match: a spectator that has
// fallen behind the server's lines runs the same turns as one that gets
// them in time, and a script's changes to the fighters' templates do not
// reach the next online game.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/rules.h"
#include "e2e/e2e_steps.h"
#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"

namespace {

// The server's lines of turn k: the match's ready bits, then each fighter's
// move (every joint set).
std::string turn_lines(int k)
{
    std::string lines = "WORLD 0;\nGAME 0;\n";
    for (int p = 0; p < 2; p++) {
        lines += "GRIP " + std::to_string(p) + ";0 0\n";
        lines += "JOINT " + std::to_string(p) + ";";
        for (int j = 0; j < 20; j++)
            lines += " " + std::to_string(j) + " " + std::to_string(1 + (k * 5 + j * 3 + p) % 4);
        lines += "\n";
    }
    return lines;
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Waits (bounded) until the run's folder holds the mark.
bool wait_mark(const std::string &run_name, const std::string &mark, int ms = 120000)
{
    std::string path = test_tmp_path(("e2e_" + run_name).c_str()) + "/" + mark;
    for (int k = 0; k < ms / 10; k++) {
        if (file_exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// At each turn's end the spectator logs where the fighters' heads, hands
// and feet stand; after ten it is done.
const char spectator_lua[] = R"(
local ends = 0
add_hook("enter_freeze", "e2e_turn_ends", function()
  local w = get_world_state()
  if w.game_type ~= 1 then return end
  ends = ends + 1
  local parts = {}
  for p = 0, 1 do
    for _, b in ipairs({0, 11, 12, 19, 20}) do
      local pos = get_body_info(p, b).pos
      parts[#parts + 1] = string.format("%.5f %.5f %.5f", pos.x, pos.y, pos.z)
    end
  end
  e2e_log("turnend " .. ends .. " " .. w.match_frame .. " " .. table.concat(parts, " "))
  e2e_mark("freeze_" .. ends)
  if ends == 10 then e2e_mark("done") end
end)
-- A spectator whose turns stopped short of ten: done once it has stood
-- waiting for 600 drawn frames.
local idle = 0
add_hook("draw2d", "e2e_idle", function()
  local w = get_world_state()
  if w.game_type == 1 and w.game_paused == 1 and ends > 0 then idle = idle + 1 else idle = 0 end
  if idle == 600 then e2e_mark("done") end
end)
)";

// Watches ten turns as a spectator: `early` sends every turn's lines at
// once after the new game, else each once the last turn has ended.
GameRun watch_ten_turns(const char *name, bool early)
{
    ScriptedPeer server;
    std::thread driver([&] {
        if (!server.wait_for("mlogin", 120000))
            return;
        server.push(std::string("ID 9;\nBOUT 0; 5 0 0 0 0 0 red 0\nBOUT 1; 6 0 0 0 0 0 blue 0\n"
                                "BOUT 2; -1\n") +
                    server_newgame_line());
        if (early) {
            std::string all;
            for (int k = 0; k < 10; k++)
                all += turn_lines(k);
            server.push(all);
            return;
        }
        for (int k = 0; k < 10; k++) {
            if (k > 0 && !wait_mark(name, "freeze_" + std::to_string(k)))
                return;
            server.push(turn_lines(k));
        }
    });
    GameSetup setup;
    setup.startup_lua = std::string(spectator_lua) + connect_on_first_game(server.port);
    setup.actions.push_back({"done", 0, "term"});
    GameRun run = run_game(name, setup);
    server.stop();
    driver.join();
    return run;
}

}  // namespace

TEST(E2eOnlineSameMatch, SpectatorBehindTheServersLinesSeesTheSameTurns)
{
    GameRun in_time = watch_ten_turns("spectator_in_time", false);
    ASSERT_FALSE(in_time.timed_out) << in_time.describe();
    GameRun behind = watch_ten_turns("spectator_behind", true);
    ASSERT_FALSE(behind.timed_out) << behind.describe();
    std::vector<std::string> a = tagged(in_time.log, "turnend "), b = tagged(behind.log, "turnend ");
    ASSERT_EQ(a.size(), 10u) << in_time.describe();
    ASSERT_EQ(b.size(), 10u) << behind.describe();
    int equal = 0;
    for (size_t k = 0; k < a.size(); k++) {
        equal += a[k] == b[k];
        EXPECT_EQ(b[k], a[k]) << "turn end " << k + 1;
    }
    EXPECT_EQ(equal, 10);
    // The turns ran ten frames each: the ends at frames 10, 20, ... 100.
    EXPECT_EQ(a[9].rfind("10 100 ", 0), 0u) << a[9];
}

// A script changes the fighters' templates (set_body_pos, set_body_sides):
// in the local game behind the menu before it connects, and again between
// two online games with the same rules. Each online game's fighters stand
// and are shaped as the built-in ones, as on every other client.
TEST(E2eOnlineSameMatch, ScriptTemplateEditsDoNotReachOnlineGames)
{
    ScriptedPeer server;
    std::thread driver([&] {
        if (!start_bout_after_login(server, "SAY 0;first game\n"))
            return;
        if (!wait_mark("online_templates", "edited"))
            return;
        server.push(server_newgame_line() + "SAY 0;second game\n");
    });
    std::string port = std::to_string(server.port);
    GameSetup setup;
    setup.startup_lua = "-- e2e chosen server 127.0.0.1:" + port + "\n" + R"(
local function fighters_line(tag)
  local parts = {}
  for p = 0, 1 do
    for _, b in ipairs({2, 15}) do
      local info = get_body_info(p, b)
      parts[#parts + 1] = string.format("%.5f %.5f %.5f %.5f %.5f %.5f", info.pos.x, info.pos.y,
                                        info.pos.z, info.sides.x, info.sides.y, info.sides.z)
    end
  end
  e2e_log(tag .. " " .. table.concat(parts, " "))
end
local function edit_templates()
  for p = 0, 1 do
    local chest = get_body_info(p, 2)
    set_body_sides(p, 2, chest.sides.x * 1.5, chest.sides.y * 1.5, chest.sides.z * 1.5)
    local leg = get_body_info(p, 15).pos
    set_body_pos(p, 15, leg.x, leg.y, leg.z + 0.5)
  end
end
local connected = false
add_hook("new_game", "e2e_connect", function()
  if connected then return end
  connected = true
  fighters_line("local")
  edit_templates()
  fighters_line("local_edited")
  run_cmd("connect 127.0.0.1:)" + port + R"(")
end)
add_hook("console", "e2e", function(text)
  text = tostring(text)
  if string.find(text, "first game", 1, true) then
    fighters_line("game1")
    edit_templates()
    fighters_line("edited")
    e2e_mark("edited")
  elseif string.find(text, "second game", 1, true) then
    fighters_line("game2")
    e2e_mark("done")
  end
end)
)";
    GameRun run = run_game_online("online_templates", setup, server, driver, "done");
    ASSERT_FALSE(run.timed_out) << run.describe();
    std::vector<std::string> local = tagged(run.log, "local "),
                             local_edited = tagged(run.log, "local_edited "),
                             first = tagged(run.log, "game1 "), edited = tagged(run.log, "edited "),
                             second = tagged(run.log, "game2 ");
    ASSERT_EQ(local.size(), 1u) << run.describe();
    ASSERT_EQ(local_edited.size(), 1u) << run.describe();
    ASSERT_EQ(first.size(), 1u) << run.describe();
    ASSERT_EQ(edited.size(), 1u) << run.describe();
    ASSERT_EQ(second.size(), 1u) << run.describe();
    // The edits took effect where they were made.
    EXPECT_NE(local_edited[0], local[0]);
    EXPECT_NE(edited[0], first[0]);
    // Both online games have the built-in fighters, as the local game had
    // them before the script (the same engage distance places them alike).
    EXPECT_EQ(first[0], local[0]);
    EXPECT_EQ(second[0], local[0]);
}
