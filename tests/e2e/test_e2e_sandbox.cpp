// Hostile scripts in the real program, against the sandbox around them:
// C functions that would hold a frame (patterns that backtrack or recurse,
// a read of the standard input, game calls in a loop), heavy hooks, hooks
// that fail every frame, finalisers and out-of-memory errors, and writes
// without end. Each time the game keeps drawing, tells what it refused in
// one line, exits cleanly and writes its settings. Also what scripts steer:
// stepping the game from the freeze after taking over a replay, and the
// ground impact ring in the colour a script gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "e2e/e2e_support.h"
#include "support/test_support.h"

namespace {

// The game ended by itself (a script's "quit"), at once and cleanly, and
// wrote its settings on the way out.
void expect_clean_exit(const GameRun &run)
{
    ASSERT_FALSE(run.timed_out) << run.describe();
    EXPECT_EQ(0, run.status) << run.describe();
    EXPECT_NE(std::string::npos, run.file("default.cfg").find("matchframes")) << run.describe();
}

// The number after a tag in the log, -1 when the tag is not there once.
long long logged_number(const GameRun &run, const std::string &tag)
{
    std::vector<std::string> rows = tagged(run.log, tag);
    return rows.size() == 1 ? std::atoll(rows[0].c_str()) : -1;
}

// Lines of standard error that stop the hook for the frame's time and
// remove it, whatever time they say it ran.
int stopped_and_removed(const GameRun &run, const std::string &hook)
{
    std::istringstream lines(run.err);
    int count = 0;
    const std::string stop = "hook " + hook + " stopped: ran past the frame's time budget of 100 ms: it ran for ";
    const std::string removed = " ms; the hook is removed";
    for (std::string line; std::getline(lines, line);)
        if (line.find(stop) != std::string::npos && line.size() >= removed.size() &&
            line.compare(line.size() - removed.size(), removed.size(), removed) == 0)
            count++;
    return count;
}

}  // namespace

// Each of these would hold the game for ever, or end it, on its own; here
// each gives the script an error or an answer at once, and the frames go on.
TEST(E2eSandbox, CFunctionsAScriptReachesNeverHoldTheFrame)
{
    GameSetup setup;
    setup.stdin_never_ends = true;
    setup.startup_lua = R"lua(
e2e_sandbox = e2e_sandbox or {}
local S = e2e_sandbox
local function try(label, f)
  local ok, a, b = pcall(f)
  e2e_log(label .. ' ' .. tostring(ok) .. ' ' .. tostring(a) .. (b and (' ' .. tostring(b)) or ''))
end
add_hook('draw2d', 'hostile', function()
  local frames = e2e_drawn_frames()
  if frames == 8 and not S.patterns then
    S.patterns = true
    try('backtrack', function() return string.find(('z'):rep(36), ('z*'):rep(36) .. 'q') end)
    try('string method', function() return (('y'):rep(33)):match(('y-'):rep(33) .. '$x') end)
    try('deep', function() return string.gsub(('v'):rep(450000), ('v?'):rep(450000), '') end)
    try('gmatch', function() for w in ('k'):rep(31):gmatch(('k*'):rep(31) .. 'j') do end end)
    try('still', function() return ('key=val'):match('(%w+)=(%w+)') end)
    try('read stdin', function() return io.read() end)
    try('lines of stdin', function() local n = 0 for l in io.lines() do n = n + 1 end return n end)
    try('method on stdin', function() return io.stdin:read('*a') end)
    S.after_patterns = frames
  elseif S.after_patterns and frames == S.after_patterns + 5 and not S.buddies then
    S.buddies = frames
    -- Game calls in a loop: the time goes in C, between few instructions.
    set_event_hook('camera', function()
      for i = 1, 100000 do run_cmd('addbuddy pal' .. i) end
      e2e_log('buddies all added')
    end)
  elseif S.buddies and frames == S.buddies + 30 then
    e2e_log('frames after ' .. (frames - S.buddies))
    e2e_quit()
  end
end)
)lua";
    GameRun run = run_game("sandbox_c_functions", setup);
    expect_clean_exit(run);
    const std::string complex = "pattern too complex";
    for (const char *label : {"backtrack ", "string method ", "deep ", "gmatch "}) {
        std::vector<std::string> rows = tagged(run.log, label);
        ASSERT_EQ(1u, rows.size()) << label << run.describe();
        EXPECT_EQ(0u, rows[0].find("false ")) << rows[0];
        EXPECT_NE(std::string::npos, rows[0].find(complex)) << rows[0];
    }
    EXPECT_EQ(tagged(run.log, "still "), std::vector<std::string>{"true key val"}) << run.describe();
    EXPECT_EQ(tagged(run.log, "read stdin "), std::vector<std::string>{"true nil"}) << run.describe();
    EXPECT_EQ(tagged(run.log, "lines of stdin "), std::vector<std::string>{"true 0"}) << run.describe();
    EXPECT_EQ(tagged(run.log, "method on stdin "), std::vector<std::string>{"true "}) << run.describe();
    EXPECT_EQ(0, count_lines_with(run.log, "buddies all added")) << run.describe();
    EXPECT_EQ(30, logged_number(run, "frames after ")) << run.describe();
    EXPECT_EQ(1, stopped_and_removed(run, "camera")) << run.describe();
}

// Three hooks that each take a large part of a frame: the first to run
// past the frame's shared time is stopped and removed, with one line, and
// so on until the frames come at their pace again. A hook that fails every
// frame says so once and keeps its place.
TEST(E2eSandbox, HeavyHooksShareTheFrameAndAFailingHookSaysSoOnce)
{
    GameSetup setup;
    setup.startup_lua = R"lua(
e2e_sandbox = e2e_sandbox or {}
local S = e2e_sandbox
local function heavy(name)
  return function()
    -- Well under the instruction budget, well over the frame's time.
    for i = 1, 3000000 do local t = {i} end
    S[name] = (S[name] or 0) + 1
  end
end
add_hook('draw2d', 'heavy', function()
  local frames = e2e_drawn_frames()
  if frames == 8 and not S.started then
    S.started = frames
    set_event_hook('camera', heavy('camera'))
    set_event_hook('draw3d', heavy('draw3d'))
    set_event_hook('key_up', heavy('key_up'))
    set_event_hook('player_select', function() local t = nil return t.field end)
    S.failing = 0
    set_event_hook('console', function() S.failing = S.failing + 1 error('console hook fails ' .. S.failing) end)
  elseif S.started and frames > S.started and frames <= S.started + 40 then
    -- Every frame: a line to the console, whose hook fails.
    run_cmd('echo line ' .. frames)
  elseif S.started and frames == S.started + 41 then
    e2e_log('failing ran ' .. S.failing)
    e2e_log('camera ran ' .. tostring(S.camera))
    e2e_log('draw3d ran ' .. tostring(S.draw3d))
    e2e_quit()
  end
end)
)lua";
    GameRun run = run_game("sandbox_heavy_hooks", setup);
    expect_clean_exit(run);
    EXPECT_EQ(1, stopped_and_removed(run, "camera")) << run.describe();
    EXPECT_EQ(1, stopped_and_removed(run, "draw3d")) << run.describe();
    // Each heavy hook ran at most once whole before it went.
    EXPECT_LE(logged_number(run, "camera ran "), 1) << run.describe();
    EXPECT_LE(logged_number(run, "draw3d ran "), 1) << run.describe();
    EXPECT_GE(logged_number(run, "failing ran "), 40) << run.describe();
    EXPECT_EQ(1, count_lines_with(run.err, "console hook fails")) << run.describe();
    EXPECT_EQ(1, count_lines_with(run.err, "console hook fails 1")) << run.describe();
}

// The files' finaliser cannot be replaced (it would run in every
// collection and at the exit, beyond any budget); an out-of-memory error
// that the script catches leaves its hook in place and its memory usable.
TEST(E2eSandbox, FinalisersAndCaughtOutOfMemoryKeepTheGameAndItsHooks)
{
    GameSetup setup;
    setup.startup_lua = R"lua(
e2e_sandbox = e2e_sandbox or {}
local S = e2e_sandbox
set_event_hook('camera', function()
  if not S.hungry then return 0 end
  S.hungry = S.hungry + 1
  if not S.caught then
    -- A text of some 50 MB, one doubling a frame; then five of it at once,
    -- past the memory ceiling.
    if #S.big < 2^25 then
      S.big = S.big .. S.big
    else
      local ok, err = pcall(function() return S.big .. S.big .. S.big .. S.big .. S.big end)
      e2e_log('caught ' .. tostring(ok) .. ' ' .. tostring(err))
      S.caught = S.hungry
    end
  end
  return 0
end)
add_hook('draw2d', 'finalisers', function()
  local frames = e2e_drawn_frames()
  if frames == 8 and not S.tried then
    S.tried = frames
    local ok, err = pcall(function()
      getmetatable(io.stdout).__gc = function() while true do end end
    end)
    e2e_log('gc endless ' .. tostring(ok) .. ' ' .. tostring(err))
    ok, err = pcall(function()
      getmetatable(io.stdout).__gc = function() error('finaliser fails') end
    end)
    e2e_log('gc failing ' .. tostring(ok) .. ' ' .. tostring(err))
    for i = 1, 20 do io.open('data/script/kept' .. i .. '.txt', 'w') end
    collectgarbage()
    S.big = ('memory'):rep(1024)
    S.hungry = 0
  elseif S.tried and frames == S.tried + 45 then
    e2e_log('camera hook ran ' .. S.hungry)
    e2e_log('after ' .. #(('after'):rep(1000000)))
    e2e_quit()
  end
end)
)lua";
    GameRun run = run_game("sandbox_finalisers", setup);
    expect_clean_exit(run);
    const std::string refused = "the methods of files cannot be changed";
    for (const char *label : {"gc endless ", "gc failing "}) {
        std::vector<std::string> rows = tagged(run.log, label);
        ASSERT_EQ(1u, rows.size()) << run.describe();
        EXPECT_EQ(0u, rows[0].find("false ")) << rows[0];
        EXPECT_NE(std::string::npos, rows[0].find(refused)) << rows[0];
    }
    EXPECT_EQ(tagged(run.log, "caught "), std::vector<std::string>{"false not enough memory"})
        << run.describe();
    EXPECT_GE(logged_number(run, "camera hook ran "), 40) << run.describe();
    EXPECT_EQ(5000000, logged_number(run, "after ")) << run.describe();
    EXPECT_EQ(0, count_lines_with(run.err, "Lua script error")) << run.describe();
}

// What scripts write in a run stops at the write budget, with one line;
// a FIFO in the game folder is no file to write, and a console redirect
// that run_cmd hands on writes nothing outside the game folder.
TEST(E2eSandbox, ScriptWritesStopAtTheRunsBudget)
{
    GameSetup setup;
    setup.fifos = {"data/script/pipe"};
    // Once the budget is spent, the log cannot be written either: what the
    // script finds is told by the names of empty files it makes.
    setup.startup_lua = R"lua(
e2e_sandbox = e2e_sandbox or {}
local S = e2e_sandbox
local chunk = ('w'):rep(1024 * 1024)
add_hook('draw2d', 'writer', function()
  local frames = e2e_drawn_frames()
  if frames == 8 and not S.file then
    S.file = io.open('data/script/big.txt', 'w')
    S.megabytes = 0
    local f, err = io.open('data/script/pipe', 'w')
    e2e_log('fifo ' .. tostring(f) .. ' ' .. tostring(err))
  elseif S.file and not S.done then
    for i = 1, 8 do
      local ok, err = S.file:write(chunk)
      if not ok then
        e2e_mark('refused_after_' .. S.megabytes .. '_' .. err:gsub('%W', '_'))
        S.done = frames
        break
      end
      S.megabytes = S.megabytes + 1
    end
  elseif S.done and frames == S.done + 5 then
    S.file:close()
    run_cmd('echo escaped > ../sandbox_redirected_out.txt')
    -- A console redirect is a script's write too.
    run_cmd('listequipment > data/script/redirected.txt')
    e2e_mark('small_write_' .. tostring(io.open('data/script/small.txt', 'w'):write('x')))
    print('printed after the budget')
    e2e_quit()
  end
end)
)lua";
    GameRun run = run_game("sandbox_write_budget", setup);
    expect_clean_exit(run);
    // The log's few lines count too, so the 64th megabyte no longer fits.
    EXPECT_TRUE(run.exists("refused_after_63_the_scripts__write_budget_is_spent")) << run.describe();
    EXPECT_TRUE(run.exists("small_write_nil")) << run.describe();
    EXPECT_EQ(1, count_lines_with(run.err, "budget")) << run.describe();
    EXPECT_EQ(0, count_lines_with(run.out, "printed after the budget")) << run.describe();
    EXPECT_EQ(63u << 20, run.file("data/script/big.txt").size());
    EXPECT_FALSE(run.exists("../sandbox_redirected_out.txt")) << run.describe();
    EXPECT_FALSE(run.exists("data/script/redirected.txt")) << run.describe();
    std::remove((run.dir + "/../sandbox_redirected_out.txt").c_str());
    EXPECT_EQ(tagged(run.log, "fifo "),
              std::vector<std::string>{"nil data/script/pipe: not a regular file"})
        << run.describe();
}

// After edit_game takes a replay over, the freeze hook that follows may
// step the game, and the turn then runs.
TEST(E2eSandbox, StepGameFromTheFreezeAfterEditGameRunsTheTurn)
{
    GameSetup setup;
    setup.args = {"edit.rpl"};
    setup.files = {{"edit.rpl",
                    "FIGHTNAME 0; edited\n"
                    "NEWGAME 0; 300 10 0 0 0 1 100 0 0 classic 0 0 100 0 0 0 1 0 2 0 0 0 0 0 0\n"
                    "FRAME 5; 0 0 0 0\n"
                    "FRAME 20; 0 0 0 0\n"}};
    setup.startup_lua = R"lua(
e2e_sandbox = e2e_sandbox or {}
local S = e2e_sandbox
add_hook('enter_freeze', 'stepper', function()
  if S.edited and not S.stepped then
    S.stepped = get_world_state().match_frame
    e2e_log('freeze after edit at ' .. S.stepped)
    step_game()
  end
end)
add_hook('enter_frame', 'stepper', function()
  if S.stepped and not S.ran then
    S.ran = true
    e2e_log('a frame runs')
  end
end)
add_hook('draw2d', 'editor', function()
  local frames = e2e_drawn_frames()
  local w = get_world_state()
  if frames >= 8 and not S.edited and w.replay_mode ~= 0 then
    S.edited = frames
    edit_game()
  elseif S.edited and frames == S.edited + 40 then
    e2e_log('moved ' .. (get_world_state().match_frame - (S.stepped or 0)))
    e2e_quit()
  end
end)
)lua";
    GameRun run = run_game("sandbox_edit_step", setup);
    expect_clean_exit(run);
    EXPECT_EQ(1u, tagged(run.log, "freeze after edit at ").size()) << run.describe();
    EXPECT_EQ(1, count_lines_with(run.log, "a frame runs")) << run.describe();
    EXPECT_GT(logged_number(run, "moved "), 0) << run.describe();
}

// draw_ground_impact draws the ring under the fighter, in the colour that
// set_ground_impact_color gave.
TEST(E2eSandbox, GroundImpactRingShowsTheScriptsColour)
{
    GameSetup setup;
    setup.files.push_back({"replay/readme.txt", "no replays here\n"});
    setup.startup_lua = R"lua(
e2e_sandbox = e2e_sandbox or {}
local S = e2e_sandbox
add_hook('draw2d', 'impact', function()
  local frames = e2e_drawn_frames()
  if frames == 60 and not S.marked then
    set_ground_impact_color(0, 63)
    local c = get_color_info(63)
    e2e_log(string.format('colour %d %d %d', c.r * 255, c.g * 255, c.b * 255))
    S.marked = frames
  elseif S.marked and frames == S.marked + 2 then
    draw_ground_impact(0)
    local b = get_body_info(0, 2)
    local x, y = get_screen_pos(b.pos.x, b.pos.y, 0)
    e2e_log('ground ' .. x .. ' ' .. y)
  elseif S.marked and frames == S.marked + 5 then
    screenshot('impact.ppm', 1)
    e2e_quit()
  end
end)
)lua";
    setup.actions.push_back({E2E_READY, 0, "xdotool key Escape"});
    GameRun run = run_game("sandbox_ground_impact", setup);
    expect_clean_exit(run);
    std::vector<std::string> colour = tagged(run.log, "colour ");
    std::vector<std::string> ground = tagged(run.log, "ground ");
    ASSERT_EQ(1u, colour.size()) << run.describe();
    ASSERT_EQ(1u, ground.size()) << run.describe();
    int rgb[3], x = 0, y = 0;
    std::istringstream(colour[0]) >> rgb[0] >> rgb[1] >> rgb[2];
    std::istringstream(ground[0]) >> x >> y;
    // Around the point under the chest, inside the 800 x 600 window.
    int left = std::max(0, x - 150), top = std::max(0, y - 100);
    int pixels = count_colour_pixels(run, "screenshots/impact.ppm", left, top,
                                     std::min(300, 800 - left), std::min(200, 600 - top), rgb, 40);
    EXPECT_GT(pixels, 30) << run.describe();
}
