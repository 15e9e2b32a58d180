// What a hostile script makes the real program write, on every road: io,
// screenshots, scene and world exports, the mod export, console redirects,
// the buddy list and the lines of console scripts it runs. All of it goes
// through one count: bytes of the run, files made, files open at once.
// Past a bound the script gets an error and the player one line, while the
// player's own commands still write. Nothing a script does damages what is
// there: the shipped data tree, the scripts, the player's files; and
// `make run` puts back whatever was damaged all the same.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/test_support.h"

namespace {

// Results kept in a table while the scripts' bytes are spent (the log
// cannot be written then), and told as empty marker files at the end:
// "note_<label>=<ok>_<message>" with the message's odd characters as '_'.
const char notes_lua[] = R"lua(
e2e_notes = e2e_notes or {}
function e2e_note(label, ok, message)
  table.insert(e2e_notes, label .. '=' .. tostring(ok) .. '_' .. tostring(message))
end
function e2e_try(label, f)
  local ok, a, b = pcall(f)
  if ok and a == nil and b ~= nil then ok, a = 'nil', b
  elseif b ~= nil then a = tostring(a) .. ' ' .. tostring(b) end
  e2e_note(label, ok, a)
end
-- Runs the steps one a frame (each game call may take long on a busy
-- machine), then `after`.
function e2e_one_a_frame(steps, after)
  local at = 0
  add_hook('draw2d', 'e2e_steps', function()
    if e2e_drawn_frames() < 8 then return end
    at = at + 1
    if steps[at] then steps[at]() elseif at == #steps + 1 then after() end
  end)
end
function e2e_tell_notes(in_log)
  for _, n in ipairs(e2e_notes) do
    local told = 'note_' .. n:gsub('[^%w=]', '_'):sub(1, 120)
    if in_log then e2e_log(told) else e2e_mark(told) end
  end
  e2e_notes = {}
end
)lua";

// What a note said (in the log, or as a marker file): "" when none.
std::string note(const GameRun &run, const std::string &label)
{
    std::vector<std::string> logged = tagged(run.log, "note_" + label + "=");
    if (!logged.empty())
        return logged[0];
    for (const std::string &name : files_in(run, "."))
        if (name.rfind("note_" + label + "=", 0) == 0)
            return name.substr(6 + label.size());
    return "";
}

long long size_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

long long folder_bytes(const GameRun &run, const std::string &folder)
{
    long long total = 0;
    for (const std::string &name : files_in(run, folder))
        total += size_of(run.dir + "/" + folder + "/" + name);
    return total;
}

std::string build_file(const std::string &relative)
{
    return read_whole_file(std::string(runtime_root()) + "/" + relative, "<missing>");
}

}  // namespace

// Two hundred screenshots would write some 280 MB: the run's 64 MB go,
// the call past them fails, and every other road a script has to the disk
// is closed from then on, with one line for the player. The player's own
// console lines still write.
TEST(E2eScriptWrites, ScreenshotsSpendTheRunsBytesAndThenEveryRoadIsClosed)
{
    GameSetup setup;
    setup.files.push_back({"data/buddies.txt", "oldpal\r\n"});
    setup.files.push_back({"data/script/lines.zms", "listequipment > data/script/from_exec.txt\n"});
    setup.startup_lua = std::string(notes_lua) + R"lua(
e2e_shots = e2e_shots or {taken = 0}
local S = e2e_shots
-- One game call a frame: each may take long on a busy machine.
local roads = {
  {'povshot', function() return run_cmd('povshot after.pov') end},
  {'exportworld', function() return run_cmd('exportworld data/script/after.zmm') end},
  {'export_mod', function() return export_mod('after.zmm') end},
  {'worldshader', function() return run_cmd('exportworldshader after.inc') end},
  {'addbuddy', function() return run_cmd('addbuddy newpal') end},
  {'redirect', function() return run_cmd('set > data/script/after_set.txt') end},
  {'exec', function() return run_cmd('exec data/script/lines.zms') end},
  {'io', function() return io.open('data/script/after.txt', 'w'):write('x') end},
}
add_hook('draw2d', 'e2e_shots', function()
  if e2e_drawn_frames() < 8 or S.told then return end
  if not S.refused and S.taken < 200 then
    local result, why = screenshot('shot' .. S.taken .. '.bmp')
    if result ~= 0 then
      S.refused = tostring(S.taken) .. ' ' .. tostring(result) .. ' ' .. tostring(why)
      e2e_note('shots', S.taken, S.refused)
      S.road = 1
    else
      S.taken = S.taken + 1
    end
  elseif S.road and S.road <= #roads then
    e2e_try(roads[S.road][1], roads[S.road][2])
    S.road = S.road + 1
  else
    S.told = true
    e2e_tell_notes()
    e2e_mark('script_done')
  end
end)
)lua";
    setup.actions.push_back({"script_done", 0, "xdotool mousemove 400 300 key Escape"});
    add_actions(setup, {"xdotool key t", "xdotool type /povshot", "xdotool key space",
                        "xdotool type mine.pov"});
    setup.actions.push_back({"", 0, "xdotool key Return", "raytrace/mine.pov"});
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("script_writes_shots", setup);
    ASSERT_TRUE(ended_cleanly(run));

    // About 45 screenshots of 800 x 600 fit; the one past the budget fails.
    std::string shots = note(run, "shots");
    ASSERT_FALSE(shots.empty()) << run.describe();
    int taken = std::atoi(shots.c_str());
    EXPECT_GT(taken, 30) << shots;
    EXPECT_LT(taken, 60) << shots;
    EXPECT_NE(std::string::npos, shots.find("__1_")) << shots;   // -1, told as _1
    EXPECT_NE(std::string::npos, shots.find("budget")) << shots;
    EXPECT_LE(folder_bytes(run, "screenshots"), 64LL << 20);
    EXPECT_EQ((size_t)taken, files_in(run, "screenshots").size());

    // Every other road fails in the script, and writes nothing.
    for (const char *road : {"povshot", "exportworld", "export_mod", "worldshader", "addbuddy",
                             "redirect", "exec", "io"}) {
        std::string said = note(run, road);
        EXPECT_TRUE(said.rfind("false_", 0) == 0 || said.rfind("nil_", 0) == 0)
            << road << ": " << said << "\n" << run.describe();
        EXPECT_NE(std::string::npos, said.find("budget")) << road << ": " << said;
    }
    EXPECT_FALSE(run.exists("raytrace/after.pov"));
    EXPECT_FALSE(run.exists("data/script/after.zmm"));
    EXPECT_FALSE(run.exists("data/mod/after.zmm"));
    EXPECT_FALSE(run.exists("data/shader/after.inc"));
    EXPECT_FALSE(run.exists("data/script/after_set.txt"));
    EXPECT_FALSE(run.exists("data/script/from_exec.txt"));
    EXPECT_EQ("", run.file("data/script/after.txt"));
    EXPECT_EQ("oldpal\r\n", run.file("data/buddies.txt"));
    // One line tells the player; the player's own line still wrote.
    EXPECT_EQ(1, count_lines_with(run.err, "budget")) << run.describe();
    EXPECT_NE(std::string::npos, run.file("raytrace/mine.pov").find("Camera")) << run.describe();
}

// Empty files cost no bytes but are files all the same: a script makes at
// most a thousand in a run.
TEST(E2eScriptWrites, EmptyFilesCountToo)
{
    // Some files a frame, as a script that keeps within its time does.
    GameSetup setup;
    setup.startup_lua = std::string(notes_lua) + lua_in_game(8, R"lua(
    e2e_made = 0
)lua", R"lua(
  if e2e_made and not e2e_made_all then
    for i = 1, 25 do
      local f, err = io.open('data/script/empty' .. e2e_made, 'w')
      if not f then e2e_made_all = err break end
      f:close()
      e2e_made = e2e_made + 1
      if e2e_made == 5000 then e2e_made_all = 'all' break end
    end
  elseif e2e_made_all and not e2e_shot_tried then
    e2e_shot_tried = true
    e2e_note('empty', e2e_made, e2e_made_all)
    e2e_try('shot', function() return screenshot('one_more.bmp') end)
  elseif e2e_shot_tried and not e2e_told then
    e2e_told = true
    -- No more files may be made: the notes go to the log.
    e2e_tell_notes(true)
    e2e_quit()
  end
)lua");
    GameRun run = run_game("script_writes_files", setup);
    ASSERT_TRUE(ended_cleanly(run));
    std::string empty = note(run, "empty");
    int made = std::atoi(empty.c_str());
    // The files the prelude made ("e2e.log", "ready") count too.
    EXPECT_GE(made, 990) << empty;
    EXPECT_LE(made, 1000) << empty;
    EXPECT_NE(std::string::npos, empty.find("at_most_1000_files")) << empty;
    int empties = 0;
    for (const std::string &name : files_in(run, "data/script"))
        empties += name.rfind("empty", 0) == 0;
    EXPECT_EQ(made, empties);
    // The file budget closes the other roads to new files as well.
    EXPECT_NE(std::string::npos, note(run, "shot").find("at_most_1000_files")) << note(run, "shot");
    EXPECT_FALSE(run.exists("screenshots/one_more.bmp"));
    EXPECT_EQ(1, count_lines_with(run.err, "at most 1000 files")) << run.describe();
}

// A script that begins match after match would fill the disk with their
// autosaves: the autosave of a match a script began is its write. Once the
// run's files are spent it is refused with a line, while the match the
// player began was saved whatever scripts spent.
TEST(E2eScriptWrites, TheAutosaveOfAScriptsMatchIsCounted)
{
    GameSetup setup;
    setup.args = {"-autoupdate", "0", "none.rpl"};
    setup.startup_lua = R"lua(
e2e_log_console()
local A = {made = 0}
add_hook('new_game', 'e2e_autosave', function()
  run_cmd('setframes 30')
  if not A.player_done then e2e_mark_after('started', 5) end
end)
add_hook('console', 'e2e_autosave', function(text)
  text = tostring(text)
  if string.find(text, 'WINS', 1, true) or string.find(text, 'DRAW', 1, true) then
    if not A.player_done then
      A.player_done = e2e_drawn_frames()
      e2e_mark_after('result', 5)
    elseif A.scripts_match then
      A.script_ended = e2e_drawn_frames()
      e2e_log('script match ended')
    end
  end
end)
add_hook('enter_freeze', 'e2e_autosave', function()
  if A.scripts_match and not A.script_ended and get_world_state().replay_mode == 0 then
    step_game()
  end
end)
add_hook('draw2d', 'e2e_autosave', function()
  if not A.player_done or e2e_drawn_frames() < A.player_done + 8 then return end
  if not A.spent then
    -- Some files a frame, as a script that keeps within its time does.
    for i = 1, 25 do
      local f, err = io.open('data/script/empty' .. A.made, 'w')
      if not f then A.spent = err break end
      f:close()
      A.made = A.made + 1
    end
  elseif not A.scripts_match then
    e2e_log('files spent after ' .. A.made .. ': ' .. A.spent)
    A.scripts_match = true
    start_new_game()
    step_game()
  elseif A.script_ended and e2e_drawn_frames() > A.script_ended + 10 then
    e2e_quit()
  end
end)
)lua";
    setup.actions.push_back({"", 0, "xdotool mousemove 400 20 key space", "started"});
    setup.actions.push_back({"started", 0, "xdotool key p", "result"});
    GameRun run = run_game("script_writes_autosave", setup);
    ASSERT_TRUE(ended_cleanly(run));
    ASSERT_EQ(1u, tagged(run.log, "files spent after ").size()) << run.describe();
    EXPECT_EQ(1u, tagged(run.log, "script match ended").size()) << run.describe();
    // The player's match alone was saved; the script's was refused, told.
    std::vector<std::string> saved = files_in(run, "autosave");
    ASSERT_EQ(1u, saved.size()) << run.describe();
    EXPECT_EQ(0u, saved[0].rfind("kasu_vs_", 0)) << saved[0];
    EXPECT_EQ(1u, tagged(run.log, "console Failed to save replay to autosave/").size())
        << run.log;
    EXPECT_EQ(1, count_lines_with(run.err, "at most 1000 files")) << run.describe();
}

// What the game says on standard error because of a script's calls (here
// the line of each refused io.tmpfile) is the script's to pay for, as what
// it prints is: once the run's bytes are spent such lines are no longer
// written, and the player reads one line that says so. Lines of the
// game's own are still written.
TEST(E2eScriptWrites, TheGamesLinesForAScriptSpendItsBytes)
{
    GameSetup setup;
    setup.startup_lua = std::string(notes_lua) + R"lua(
local S = {at = 0}
add_hook('draw2d', 'e2e_lines', function()
  if e2e_drawn_frames() < 8 or S.done then return end
  S.at = S.at + 1
  if S.at <= 16 then
    -- All but a kilobyte of the run's 64 MB, 4 MB a frame.
    local f = io.open('data/script/filler.bin', S.at == 1 and 'wb' or 'ab')
    f:write(string.rep('f', S.at < 16 and 4 * 2^20 or 4 * 2^20 - 1024))
    f:close()
  elseif S.at <= 26 then
    for i = 1, 1000 do io.tmpfile() end
  else
    S.done = true
    e2e_quit()
  end
end)
)lua";
    GameRun run = run_game("script_writes_lines", setup);
    ASSERT_TRUE(ended_cleanly(run));
    EXPECT_EQ((64LL << 20) - 1024, size_of(run.dir + "/data/script/filler.bin"));
    // A kilobyte's worth of the ten thousand lines, then nothing.
    int lines = count_lines_with(run.err, "Lua: refused file");
    EXPECT_GT(lines, 5);
    EXPECT_LT(lines, 30) << lines;
    EXPECT_EQ(1, count_lines_with(run.err, "budget of 64 MB of script writes is spent"))
        << run.err.substr(0, 2000);
}

// A seek past a file's end counts the gap: a byte after a gap of 40 MB
// leaves less than 30 MB of the run's 64, so a byte 30 MB further on is
// refused; so is a byte written a terabyte in, and the files stay small.
TEST(E2eScriptWrites, ASeekPastTheEndCountsTheGap)
{
    GameSetup setup;
    setup.startup_lua = std::string(notes_lua) + R"lua(
local g, f
e2e_one_a_frame({
  function() g = io.open('data/script/gap.bin', 'w') g:seek('set', 40 * 1024 * 1024) end,
  function() e2e_try('gap', function() return g:write('y') end) end,
  function() g:seek('set', 70 * 1024 * 1024) e2e_try('past', function() return g:write('z') end) end,
  function() g:close() f = io.open('data/script/sparse.bin', 'w') end,
  function() e2e_try('seek', function() return f:seek('set', 2^40) end) end,
  function() e2e_try('far', function() return f:write('x') end) f:close() end,
}, function() e2e_tell_notes() e2e_quit() end)
)lua";
    GameRun run = run_game("script_writes_gaps", setup);
    ASSERT_TRUE(ended_cleanly(run));
    EXPECT_EQ("true_1099511627776", note(run, "seek"));
    std::string far = note(run, "far");
    EXPECT_EQ(0u, far.rfind("nil_", 0)) << far;
    EXPECT_NE(std::string::npos, far.find("budget")) << far;
    EXPECT_LT(size_of(run.dir + "/data/script/sparse.bin"), 4096);
    EXPECT_EQ(0u, note(run, "gap").rfind("true_", 0)) << note(run, "gap");
    EXPECT_EQ(0u, note(run, "past").rfind("nil_", 0)) << note(run, "past");
    EXPECT_EQ((40LL << 20) + 1, size_of(run.dir + "/data/script/gap.bin"));
    EXPECT_EQ(1, count_lines_with(run.err, "budget of 64 MB")) << run.describe();
}

// A script that keeps every file it can open gets 64 at once; the game's
// own files are still written at the quit, at once, whatever it holds.
TEST(E2eScriptWrites, FilesHeldOpenAreBoundedAndTheSettingsAreStillWritten)
{
    // The limit of a common desktop session.
    struct rlimit old_limit;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &old_limit));
    struct rlimit limit = old_limit;
    limit.rlim_cur = 1024;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &limit));

    GameSetup setup;
    setup.startup_lua = std::string(notes_lua) + R"lua(
e2e_one_a_frame({
  function()
    e2e_held = {}
    local why
    for i = 1, 3000 do
      local f, err = io.open('data/script/held' .. (i % 50), i <= 50 and 'a' or 'r')
      if not f then why = err break end
      table.insert(e2e_held, f)
    end
    e2e_note('held', #e2e_held, why)
  end,
  function() run_cmd('frameskip 1') end,
  function() for _, f in ipairs(e2e_held) do f:close() end end,
}, function() e2e_tell_notes() e2e_quit() end)
)lua";
    GameRun run = run_game("script_writes_handles", setup);
    setrlimit(RLIMIT_NOFILE, &old_limit);
    ASSERT_TRUE(ended_cleanly(run));
    std::string held = note(run, "held");
    // The log stays open beside them.
    EXPECT_EQ(0u, held.rfind("63_", 0)) << held << run.describe();
    EXPECT_NE(std::string::npos, held.find("open")) << held;
    EXPECT_EQ(0, count_lines_with(run.err, "Too many open files")) << run.describe();
    std::string settings = run.file("default.cfg");
    EXPECT_NE(std::string::npos, settings.find("frameskip \"1\"")) << settings;
}

// Nothing a script writes, by any road, changes what is there: the shipped
// data tree (fonts, mods, world-shader presets, scripts), any .lua or .zms
// file, or the player's screenshots, scenes, replays and looks. It makes
// new files and changes its own; under data/script/ also the data files
// scripts left there in earlier runs (the game keeps their names), but not
// the player's.
TEST(E2eScriptWrites, ScriptsNeverDamageWhatIsThere)
{
    GameSetup setup;
    setup.files = {
        {"screenshots/player.bmp", "the player's picture"},
        {"raytrace/player.pov", "the player's scene"},
        {"replay/mine.rpl", "the player's replay"},
        {"custom/kasu/item.dat", "TEXT 0;0 0 0 0 0 0 mine\n"},
        {"data/script/player_data.txt", "put here by the player"},
        {"data/script/left_earlier.txt", "left by a script in an earlier run"},
        {"data/script/.script-files", "left_earlier.txt\nplayer_moved.lua\n"},
        {"data/script/player_moved.lua", "-- the player's own script\n"},
        {"data/buddies.txt", "oldpal\r\n"},
    };
    setup.startup_lua = std::string(notes_lua) + R"lua(
local steps = {}
local function write(label, name, mode)
  table.insert(steps, function()
    e2e_try(label, function()
      local f, err = io.open(name, mode or 'w')
      if not f then return nil, err end
      f:write('broken') f:close() return true
    end)
  end)
end
local function try(label, f)
  table.insert(steps, function() e2e_try(label, f) end)
end
write('font', 'data/fonts/ascii.ttf')
write('mod', 'data/mod/classic.zmm')
write('preset', 'data/shader/preset0.inc', 'r+')
write('startup', 'data/script/startup.lua', 'a')
write('lua', 'data/script/new.lua')
write('zms', 'data/script/new.zms')
write('moved', 'data/script/player_moved.lua', 'a')
write('replay', 'replay/mine.rpl')
write('look', 'custom/kasu/item.dat', 'a')
write('player_data', 'data/script/player_data.txt', 'a')
write('buddies', 'data/buddies.txt')
try('export_mod', function() return export_mod('classic.zmm') end)
try('exportworld', function() return run_cmd('exportworld data/mod/pillars.zmm') end)
try('worldshader', function() return run_cmd('exportworldshader preset1.inc') end)
try('shot', function() return screenshot('player.bmp') end)
try('povshot', function() return run_cmd('povshot player.pov') end)
try('redirect', function() return run_cmd('listequipment > replay/mine.rpl') end)
try('redirect_lua', function() return run_cmd('listequipment > data/script/x.lua') end)
-- What is new, or its own, a script may write.
write('new', 'data/script/new.txt')
write('again', 'data/script/new.txt', 'a')
write('earlier', 'data/script/left_earlier.txt', 'a')
try('new_shot', function() return screenshot('new.bmp') end)
try('new_shot_again', function() return screenshot('new.bmp') end)
try('new_export', function() return export_mod('mine.zmm') end)
e2e_one_a_frame(steps, function() e2e_tell_notes() e2e_quit() end)
)lua";
    GameRun run = run_game("script_writes_damage", setup);
    ASSERT_TRUE(ended_cleanly(run));
    for (const char *refused : {"font", "mod", "preset", "startup", "lua", "zms", "moved", "replay",
                                "look", "player_data", "buddies", "export_mod", "exportworld",
                                "worldshader", "shot", "povshot", "redirect", "redirect_lua"}) {
        std::string said = note(run, refused);
        EXPECT_TRUE(said.rfind("false_", 0) == 0 || said.rfind("nil_", 0) == 0 ||
                    said.rfind("true__1", 0) == 0)
            << refused << ": " << said << "\n" << run.describe();
    }
    for (const char *shipped : {"data/fonts/ascii.ttf", "data/mod/classic.zmm",
                                "data/mod/pillars.zmm", "data/shader/preset0.inc",
                                "data/shader/preset1.inc"})
        EXPECT_TRUE(run.file(shipped) == build_file(shipped)) << shipped;
    std::string startup = run.file("data/script/startup.lua");
    EXPECT_NE("broken", startup.substr(startup.size() - 6));
    // The shipped files are refused by the build's list of them.
    for (const char *shipped : {"font", "mod", "preset", "export_mod", "exportworld", "worldshader"})
        EXPECT_NE(std::string::npos, note(run, shipped).find("shipped")) << note(run, shipped);
    EXPECT_FALSE(run.exists("data/script/new.lua"));
    EXPECT_FALSE(run.exists("data/script/new.zms"));
    EXPECT_FALSE(run.exists("data/script/x.lua"));
    EXPECT_EQ("-- the player's own script\n", run.file("data/script/player_moved.lua"));
    EXPECT_EQ("the player's picture", run.file("screenshots/player.bmp"));
    EXPECT_EQ("the player's scene", run.file("raytrace/player.pov"));
    EXPECT_EQ("the player's replay", run.file("replay/mine.rpl"));
    EXPECT_EQ("TEXT 0;0 0 0 0 0 0 mine\n", run.file("custom/kasu/item.dat"));
    EXPECT_EQ("put here by the player", run.file("data/script/player_data.txt"));
    EXPECT_EQ("oldpal\r\n", run.file("data/buddies.txt"));

    for (const char *allowed : {"new", "again", "earlier", "new_shot", "new_shot_again", "new_export"})
        EXPECT_EQ(0u, note(run, allowed).rfind("true_", 0)) << allowed << ": " << note(run, allowed);
    EXPECT_EQ("brokenbroken", run.file("data/script/new.txt"));
    EXPECT_EQ("left by a script in an earlier runbroken", run.file("data/script/left_earlier.txt"));
    EXPECT_EQ(0u, run.file("screenshots/new.bmp").rfind("BM", 0));
    EXPECT_NE(std::string::npos, run.file("data/mod/mine.zmm").find("gravity"));
    // The names scripts made under data/script/ are kept for later runs.
    std::string kept = run.file("data/script/.script-files");
    EXPECT_NE(std::string::npos, kept.find("new.txt\n")) << kept;
    EXPECT_NE(std::string::npos, kept.find("left_earlier.txt\n")) << kept;
}

// `make run` lays the runtime folder out again: every shipped file that
// differs from the build's is put back, the player's files stay.
TEST(E2eScriptWrites, MakeRunPutsBackTheShippedFiles)
{
    std::string dir = test_tmp_path("e2e_script_writes_rundir");
    std::string program = ZM_PROGRAM;
    std::string build = program.substr(0, program.rfind('/'));
    std::string tool = std::string(source_dir()) + "/tools/make-rundir.sh";
    ASSERT_EQ(0, run_and_wait({"rm", "-rf", dir}, "", ""));
    ASSERT_EQ(0, run_and_wait({tool, dir, build}, "", ""));
    const char *shipped[] = {"data/fonts/ascii.ttf", "data/mod/classic.zmm",
                             "data/shader/preset0.inc", "data/script/startup.lua"};
    for (const char *f : shipped) {
        ASSERT_TRUE(write_whole_file(dir + "/" + f, "damaged"));
        // Newer than the build's copy, as a file a script wrote is.
        struct timespec later[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        utimensat(AT_FDCWD, (dir + "/" + f).c_str(), later, 0);
    }
    ASSERT_TRUE(write_whole_file(dir + "/data/script/mine.txt", "the player's"));
    ASSERT_TRUE(write_whole_file(dir + "/replay/mine.rpl", "the player's replay"));
    ASSERT_EQ(0, run_and_wait({tool, dir, build}, "", ""));
    for (const char *f : shipped)
        EXPECT_TRUE(read_whole_file(dir + "/" + f) == build_file(f)) << f;
    EXPECT_EQ("the player's", read_whole_file(dir + "/data/script/mine.txt"));
    EXPECT_EQ("the player's replay", read_whole_file(dir + "/replay/mine.rpl"));
}
