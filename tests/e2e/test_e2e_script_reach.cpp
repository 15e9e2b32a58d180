// What a hostile script reaches beyond the game's files, in the real
// program: the library functions (huge positions and counts end in an
// error, and the game draws on), the terminal (what it prints goes there
// with control bytes escaped), the desktop's browser (one page every 10 s
// from scripts), and the memory of the text drawing (the glyph cache has a
// ceiling) and of the scripts' images (64 MB of pixels together).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/test_support.h"

// Library calls that would crash the game (unpack over the whole int
// range) or hold it for ever (moving 2^31 slots, or the hundreds of
// millions below a far border) give the script an error, at once or at the
// frame's time; the game draws its next frames and quits cleanly.
TEST(E2eScriptReach, HugeLibraryArgumentsLeaveTheGameDrawing)
{
    GameSetup setup;
    setup.startup_lua = lua_in_game(8, R"lua(
    local function try(label, f)
      local ok, err = pcall(f)
      e2e_log(label .. ' ' .. tostring(ok) .. ' ' .. tostring(err))
    end
    try('unpack', function() return unpack({}, -2^31, 2^31 - 1) end)
    try('insert', function() table.insert({}, -2^31, 'x') end)
    try('remove', function() return table.remove({1, 2}, -2^31) end)
    try('select', function() return select(-2^31, 1) end)
    try('format', function() return string.format('%d', 0/0) end)
    try('still', function() return table.concat({unpack({1, 2, 3}, 2)}, ',') end)
    -- 31 keys whose border lies at 5 * 2^27: inserting or removing at 1
    -- moves every slot below it.
    e2e_far = {} e2e_far[1] = 1 e2e_far[2] = 2 e2e_far[4] = 4
    for k = 0, 27 do e2e_far[5 * 2^k] = k end
    set_event_hook('camera', function() table.insert(e2e_far, 1, 'x') end)
    set_event_hook('draw3d', function() table.remove(e2e_far, 1) end)
    e2e_far_from = frame
)lua", R"lua(
  if e2e_far_from and frame == e2e_far_from + 30 then
    e2e_log('frames after ' .. (frame - e2e_far_from))
    e2e_quit()
  end
)lua");
    GameRun run = run_game("script_reach_library", setup);
    ASSERT_TRUE(ended_cleanly(run));
    struct Row {
        const char *label;
        const char *starts;
    } rows[] = {
        {"unpack ", "false "}, {"insert ", "false "}, {"remove ", "true nil"},
        {"select ", "false "}, {"format ", "false "}, {"still ", "true 2,3"},
    };
    for (const Row &r : rows) {
        std::vector<std::string> got = tagged(run.log, r.label);
        ASSERT_EQ(1u, got.size()) << r.label << run.describe();
        EXPECT_EQ(0u, got[0].find(r.starts)) << r.label << got[0];
    }
    EXPECT_NE(std::string::npos, tagged(run.log, "unpack ")[0].find("too many results to unpack"));
    EXPECT_NE(std::string::npos, tagged(run.log, "insert ")[0].find("position out of bounds"));
    EXPECT_NE(std::string::npos, tagged(run.log, "select ")[0].find("index out of range"));
    EXPECT_NE(std::string::npos, tagged(run.log, "format ")[0].find("no integer representation"));
    EXPECT_EQ(tagged(run.log, "frames after "), std::vector<std::string>{"30"}) << run.describe();
    EXPECT_EQ(1, count_lines_with(run.err, "hook camera stopped")) << run.describe();
    EXPECT_EQ(1, count_lines_with(run.err, "hook draw3d stopped")) << run.describe();
}

// Every console command a script's run_cmd reaches, one line a frame,
// each with hostile arguments (huge and negative numbers, NaN, a text of the
// longest a line holds, paths out of the folder, format directives,
// control bytes): the game draws the next frame after each, no hook is
// stopped for the frame's time, and it quits cleanly. Left out: quit (it
// ends the run), refresh (the server list's thread goes to the network),
// loadscript (a load starts the scripts afresh).
TEST(E2eScriptReach, EveryConsoleCommandWithHostileArgumentsLeavesTheGameDrawing)
{
    GameSetup setup;
    setup.startup_lua = lua_in_game(8, R"lua(
    e2e_commands = {'clear', 'jointsound', 'help', 'loadmod', 'zoomplayer', 'resolution',
      'loadplayer', 'povshot', 'chatlines', 'smoothcamera', 'altimeter', 'speedometer', 'echo',
      'emote', 'centerprint', 'connect', 'set', 'pass', 'exec', 'exportworld', 'option',
      'benchmark', 'setframes', 'moveplayer', 'removehooks', 'smartcamera', 'rumblecam',
      'clearblood', 'worldshader', 'loadworldshader', 'exportworldshader', 'frameskip', 'login',
      'spec', 'enter', 'timecolor', 'search', 'join', 'list', 'addbuddy', 'removebuddy',
      'listbuddy', 'listequipment', 'ordereddrawing', 'motionblur'}
    e2e_arguments = {'', '-2147483648 2147483647 -2147483648 2147483647', 'nan inf -inf nan',
      '0 nan nan nan', '99999999999999999999 1e308 -1e308 1e-308', ('9'):rep(490),
      '../../../../etc/passwd', '%d%s%n%x %99999999d', '1 ' .. (''):rep(200)}
    e2e_next, e2e_argument = 1, 1
)lua", R"lua(
  if e2e_next and frame > 8 then
    local name = e2e_commands[e2e_next]
    if name then
      run_cmd(name .. ' ' .. e2e_arguments[e2e_argument])
      e2e_argument = e2e_argument + 1
      if e2e_argument > #e2e_arguments then
        e2e_log('ran ' .. name .. ' at ' .. frame)
        e2e_next, e2e_argument = e2e_next + 1, 1
      end
    elseif not e2e_done then
      e2e_done = frame
    elseif frame == e2e_done + 10 then
      e2e_log('frames after ' .. (frame - e2e_done))
      e2e_quit()
    end
  end
)lua");
    setup.timeout_ms = 240000;
    GameRun run = run_game("script_reach_commands", setup);
    ASSERT_TRUE(ended_cleanly(run));
    EXPECT_EQ(45u, tagged(run.log, "ran ").size()) << run.describe();
    EXPECT_EQ(tagged(run.log, "frames after "), std::vector<std::string>{"10"}) << run.describe();
    EXPECT_EQ(0, count_lines_with(run.err, " stopped")) << run.describe();
}

// print, io.write, io.stdout:write and io.stderr:write reach the terminal
// with every control byte escaped ("\x1b"), newlines and tabs kept.
TEST(E2eScriptReach, WhatAScriptPrintsReachesTheTerminalEscaped)
{
    GameSetup setup;
    setup.startup_lua = lua_in_game(8, R"lua(
    print('p\27[31mred\7bell\rcr', 'tab\tend')
    io.write('w\27]0;title\7\n')
    io.stdout:write('o\27[2J', 'two\n')
    io.stderr:write('e\27[5m\r\n')
    io.output(io.stderr)
    io.write('d\27c\n')
    io.output(io.stdout)
    print(('\27'):rep(3) .. '\226\130\172 kept')
    e2e_quit()
)lua");
    GameRun run = run_game("script_reach_terminal", setup);
    ASSERT_TRUE(ended_cleanly(run));
    EXPECT_EQ(std::string::npos, run.out.find('\x1b')) << run.out;
    EXPECT_EQ(std::string::npos, run.err.find('\x1b')) << run.err;
    EXPECT_EQ(std::string::npos, run.out.find('\a')) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find('\r')) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("p\\x1b[31mred\\x07bell\\x0dcr\ttab\tend\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("w\\x1b]0;title\\x07\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("o\\x1b[2Jtwo\n")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\\x1b\\x1b\\x1b\xe2\x82\xac kept\n")) << run.out;
    EXPECT_NE(std::string::npos, run.err.find("e\\x1b[5m\\x0d\n")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("d\\x1bc\n")) << run.err;
}

// A hundred and fifty pages asked at once open one browser; the next page
// opens once ten seconds have gone by. The script learns of each refusal,
// the player reads one line at most.
TEST(E2eScriptReach, AScriptOpensAtMostOnePageEveryTenSeconds)
{
    std::string bin = test_tmp_path("e2e_counting_browser");
    mkdir(bin.c_str(), 0755);
    std::string launcher = bin + "/xdg-open";
    ASSERT_TRUE(write_whole_file(launcher, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> browser.log\n"));
    chmod(launcher.c_str(), 0755);
    const char *path_now = getenv("PATH");
    std::string old_path = path_now ? path_now : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);

    GameSetup setup;
    setup.startup_lua = R"lua(
e2e_log_console()
)lua" + lua_in_game(8, R"lua(
    local opened, refused, why = 0, 0, nil
    for i = 1, 150 do
      local ok, err = open_url('http://example.com/' .. i)
      if ok then opened = opened + 1 else refused = refused + 1 why = err end
    end
    e2e_log('asked ' .. opened .. ' ' .. refused .. ' ' .. tostring(why))
    e2e_urls_at = get_world_state().frame_tick
)lua", R"lua(
  if e2e_urls_at and not e2e_urls_later and get_world_state().frame_tick - e2e_urls_at >= 10500 then
    e2e_urls_later = true
    e2e_log('later ' .. tostring(open_url('http://example.com/later')))
  end
  if e2e_urls_later and not e2e_urls_quit then
    local f = io.open('browser.log')
    local seen = f and f:read('*a') or ''
    if f then f:close() end
    if seen:find('later', 1, true) then e2e_urls_quit = true e2e_quit() end
  end
)lua");
    GameRun run = run_game("script_reach_browser", setup);
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(ended_cleanly(run));
    EXPECT_EQ("http://example.com/1\nhttp://example.com/later\n", run.file("browser.log"))
        << run.describe();
    std::vector<std::string> asked = tagged(run.log, "asked ");
    ASSERT_EQ(1u, asked.size()) << run.describe();
    EXPECT_EQ(0u, asked[0].rfind("1 149 ", 0)) << asked[0];
    EXPECT_NE(std::string::npos, asked[0].find("10 s")) << asked[0];
    EXPECT_EQ(tagged(run.log, "later "), std::vector<std::string>{"true"}) << run.describe();
    EXPECT_LE(count_lines_with(run.log, "console open_url"), 1) << run.describe();
}

namespace {

// A run that draws `count` characters in the big font, 16 a frame, from
// the code `first` on (0: the same few letters over and over), then quits.
GameRun draw_characters(const char *name, int first, int count)
{
    GameSetup setup;
    setup.startup_lua = R"lua(
local function utf8(code)
  if code < 0x80 then return string.char(code) end
  if code < 0x800 then
    return string.char(0xc0 + math.floor(code / 64), 0x80 + code % 64)
  end
  return string.char(0xe0 + math.floor(code / 4096), 0x80 + math.floor(code / 64) % 64,
                     0x80 + code % 64)
end
e2e_drawn = e2e_drawn or 0
add_hook('draw2d', 'e2e_glyphs', function()
  if e2e_drawn_frames() < 8 then return end
  if e2e_drawn >= )lua" + std::to_string(count) + R"lua( then
    if not e2e_glyphs_done then e2e_glyphs_done = true e2e_log('drawn ' .. e2e_drawn) e2e_quit() end
    return
  end
  local first = )lua" + std::to_string(first) + R"lua(
  local t = {}
  for i = 0, 15 do
    t[#t + 1] = first > 0 and utf8(first + e2e_drawn + i) or string.char(65 + i % 26)
  end
  draw_text(table.concat(t), 10, 100, FONTS.BIG)
  e2e_drawn = e2e_drawn + 16
end)
)lua";
    return run_game(name, setup);
}

}  // namespace

// Every new character drawn used to stay in the glyph cache, with its
// texture, for the rest of the run. Now the cache has a ceiling and drops
// the glyphs not used lately: drawing thousands of different characters
// takes little more memory than drawing the same few again and again.
TEST(E2eScriptReach, TheGlyphCacheHasACeiling)
{
    GameRun same = draw_characters("script_reach_glyphs_same", 0, 4096);
    ASSERT_TRUE(ended_cleanly(same));
    GameRun many = draw_characters("script_reach_glyphs_many", 0x400, 4096);
    ASSERT_TRUE(ended_cleanly(many));
    EXPECT_EQ(tagged(many.log, "drawn "), std::vector<std::string>{"4096"}) << many.describe();
    ASSERT_GT(same.peak_memory_kb, 0);
    ASSERT_GT(many.peak_memory_kb, 0);
    long grown_kb = many.peak_memory_kb - same.peak_memory_kb;
    EXPECT_LT(grown_kb, 40 * 1024) << "same " << same.peak_memory_kb << " kB, many "
                                   << many.peak_memory_kb << " kB";
}

namespace {

// A run whose script writes one image of 16 MB of pixels (2048 x 2048 at 32
// bits) and loads it under `names` spellings of its name, one a frame
// ("big.tga", "Big.tga", "bIg.tga" ... all open big.tga), logging each id.
GameRun load_one_image_under_names(const char *name, int names)
{
    GameSetup setup;
    setup.startup_lua = R"lua(
local S = {at = 0, ids = {}}
add_hook('draw2d', 'e2e_images', function()
  if e2e_drawn_frames() < 8 or S.done then return end
  if S.at < 16 then
    -- A megabyte a frame, as a script that keeps within its time does.
    local f = io.open('data/script/big.tga', S.at == 0 and 'wb' or 'ab')
    if S.at == 0 then
      f:write(string.char(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 32, 0))
    end
    f:write(string.rep('@', 2048 * 2048 * 4 / 16))
    f:close()
  elseif S.at < 16 + )lua" + std::to_string(names) + R"lua( then
    local n, spelt = S.at - 16, ''
    for i = 1, #'big.tga' do
      local c = ('big.tga'):sub(i, i)
      if c:match('%a') and n % 2 == 1 then c = c:upper() end
      if c:match('%a') then n = math.floor(n / 2) end
      spelt = spelt .. c
    end
    S.ids[#S.ids + 1] = load_texture(spelt)
  else
    S.done = true
    e2e_log('ids ' .. table.concat(S.ids, ' '))
    e2e_quit()
  end
  S.at = S.at + 1
end)
)lua";
    return run_game(name, setup);
}

}  // namespace

// The same file under many spellings of its name used to load again for
// each, its pixels kept each time in memory and in GL: the scripts' images
// hold at most 64 MB of pixels together, the load past that answers -1 and
// the player reads one line.
TEST(E2eScriptReach, TheScriptsImagesHoldAtMost64MB)
{
    GameRun once = load_one_image_under_names("script_reach_images_once", 1);
    ASSERT_TRUE(ended_cleanly(once));
    EXPECT_EQ(tagged(once.log, "ids "), std::vector<std::string>{"0"}) << once.describe();
    GameRun many = load_one_image_under_names("script_reach_images_many", 24);
    ASSERT_TRUE(ended_cleanly(many));
    std::string refused;
    for (int i = 4; i < 24; i++)
        refused += " -1";
    EXPECT_EQ(tagged(many.log, "ids "), std::vector<std::string>{"0 1 2 3" + refused})
        << many.describe();
    EXPECT_EQ(1, count_lines_with(many.err, "Script textures full: at most 64 MB")) << many.err;
    ASSERT_GT(once.peak_memory_kb, 0);
    ASSERT_GT(many.peak_memory_kb, 0);
    long grown_kb = many.peak_memory_kb - once.peak_memory_kb;
    EXPECT_LT(grown_kb, 160 * 1024) << "once " << once.peak_memory_kb << " kB, many "
                                    << many.peak_memory_kb << " kB";
}

// set_body_texture puts one image into every fighter's slot of a body, in
// memory and in GL: an image of 512 x 512 is taken, a larger one is not
// read (the call answers the number, as for a missing file) and the player
// reads why.
TEST(E2eScriptReach, ABodyTextureIsAtMost512Pixels)
{
    GameSetup setup;
    setup.startup_lua = R"lua(
local function image(name, side)
  local f = io.open('data/script/customise/' .. name .. '.tga', 'wb')
  f:write(string.char(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, side % 256, math.floor(side / 256),
                      side % 256, math.floor(side / 256), 32, 0))
  f:write(string.rep('@', side * side * 4))
  f:close()
end
local S = {at = 0}
add_hook('draw2d', 'e2e_body', function()
  if e2e_drawn_frames() < 8 or S.done then return end
  S.at = S.at + 1
  if S.at == 1 then image('head1', 512)
  elseif S.at == 2 then image('head2', 1024)
  elseif S.at == 3 then e2e_log('fits ' .. select('#', set_body_texture(0, 1)))
  elseif S.at == 4 then e2e_log('larger ' .. tostring(set_body_texture(0, 2)))
  else S.done = true e2e_quit() end
end)
)lua";
    setup.files.push_back({"data/script/customise/.keep", ""});
    GameRun run = run_game("script_reach_body_texture", setup);
    ASSERT_TRUE(ended_cleanly(run));
    // Taken: nothing answered.
    EXPECT_EQ(tagged(run.log, "fits "), std::vector<std::string>{"0"}) << run.describe();
    EXPECT_EQ(tagged(run.log, "larger "), std::vector<std::string>{"2"}) << run.describe();
    EXPECT_EQ(1, count_lines_with(run.err, "set_body_texture: head2 is larger than 512 x 512"))
        << run.err;
}
