// The scripts' write ledger as a hostile script meets it: a file costs what
// it grows (a seek past its end counts the gap), empty files count as
// files, files held open are bounded, the game's own whole-file writes made
// while a script runs are counted (the player's are not); scripts change
// only the files scripts made, never code or a shipped file; what they
// print reaches the terminal escaped; pages open at most every 10 s.
#include "script_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/outward.h"
#include "core/paths.h"
#include "core/records.h"
#include "core/safe_file.h"
#include "script/api_game.h"
#include "script/write_ledger.h"
#include "support/quiet_records.h"

namespace {

int lines_of(const std::string &text) { return (int)std::count(text.begin(), text.end(), '\n'); }

bool holds(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

long long size_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// A game call that writes a whole file as the game's commands do:
// game_write(name, bytes).
int game_write(lua_State *L)
{
    std::string bytes((size_t)luaL_checkinteger(L, 2), 'g');
    lua_pushboolean(L, safe_write_bytes(luaL_checkstring(L, 1), bytes.data(), bytes.size()) == 0);
    return 1;
}

class ScriptWrites : public ScriptFolder {
protected:
    CoreOutward saved_core;
    void start(long long bytes = 0, int files = 0, int open = 0)
    {
        engine.writes.byte_limit = bytes;
        engine.writes.file_limit = files;
        engine.writes.open_limit = open;
        ASSERT_EQ(0, create_script_engine(&engine));
        lua_register(engine.state, "game_write", game_write);
    }
    void SetUp() override
    {
        ScriptFolder::SetUp();
        forget_script_made_files();
        script("startup.lua", "");
        saved_core = core_outward;
        core_outward.file_write_begins = write_ledger_file_begins;
        core_outward.file_write_ends = write_ledger_file_ends;
        core_outward.file_written = write_ledger_file_written;
    }
    void TearDown() override
    {
        core_outward = saved_core;
        ScriptFolder::TearDown();
        forget_script_made_files();
    }
    std::string file(const std::string &relative) { return read_whole_file(root + "/" + relative); }
    // A call's results as "a|b" (nil as "nil").
    std::string results(const std::string &call)
    {
        return eval("(function(...) local t = {} for i = 1, select('#', ...) do t[i] = "
                    "tostring(select(i, ...)) end return table.concat(t, '|') end)(" + call + ")");
    }
};

// A file costs what it grows: writing its bytes again, or writing a file
// that was truncated up to its old size, costs nothing.
TEST_F(ScriptWrites, AFileCostsWhatItGrows)
{
    start(1000);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(run("f = io.open('data/script/a.txt', 'w')"));
    EXPECT_EQ("true", results("f:write(('x'):rep(600))"));
    EXPECT_EQ("0", results("f:seek('set', 0)"));
    EXPECT_EQ("true", results("f:write(('y'):rep(600))"));
    ASSERT_TRUE(run("f:close() f = io.open('data/script/a.txt', 'w')"));
    EXPECT_EQ("true", results("f:write(('z'):rep(600))"));
    EXPECT_EQ("true", results("f:write(('w'):rep(400))"));
    EXPECT_EQ("nil|the scripts' write budget is spent", results("f:write('!')"));
    ASSERT_TRUE(run("f:close()"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, lines_of(err)) << err;
    EXPECT_TRUE(holds(err, "budget")) << err;
    EXPECT_EQ(1000, size_of(root + "/data/script/a.txt"));
}

// A seek past the end and a write there grows the file by the gap too; a
// file opened for appending grows by every write, wherever it seeks.
TEST_F(ScriptWrites, ASeekPastTheEndCountsTheGap)
{
    start(1000);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(run("f = io.open('data/script/gap.bin', 'w')"));
    EXPECT_EQ("900", results("f:seek('set', 900)"));
    EXPECT_EQ("true", results("f:write('ab')"));
    ASSERT_TRUE(run("f:seek('set', 2000)"));
    EXPECT_EQ("nil|the scripts' write budget is spent", results("f:write('c')"));
    ASSERT_TRUE(run("f:seek('set', 2^40)"));
    EXPECT_EQ("nil|the scripts' write budget is spent", results("f:write('c')"));
    ASSERT_TRUE(run("f:close()"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(902, size_of(root + "/data/script/gap.bin"));

    destroy_script_engine(&engine);
    start(100);
    ASSERT_TRUE(run("a = io.open('data/script/log.txt', 'a') a:write(('l'):rep(60)) a:seek('set', 0)"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ("nil|the scripts' write budget is spent", results("a:write(('m'):rep(50))"));
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(run("a:close()"));
    EXPECT_EQ(60, size_of(root + "/data/script/log.txt"));
}

// A file made counts whatever its size, on every road to a new file.
TEST_F(ScriptWrites, EmptyFilesCountAgainstTheFileBudget)
{
    start(0, 4);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++)
        ASSERT_EQ("true", eval("io.open('data/script/e" + std::to_string(i) + "', 'w'):close()"));
    ASSERT_TRUE(run("io.output('data/script/e3') io.output(io.stdout)"));
    const std::string spent = "the scripts' file budget is spent: at most 4 files a run";
    EXPECT_EQ("nil|data/script/e4: " + spent, results("io.open('data/script/e4', 'w')"));
    EXPECT_EQ("false|data/script/e5: " + spent, results("pcall(io.output, 'data/script/e5')"));
    // A file the scripts made is theirs to write again.
    EXPECT_EQ("true", eval("io.open('data/script/e0', 'w'):write('again')"));
    EXPECT_EQ("true", eval("io.open('data/script/e1', 'a') ~= nil"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, lines_of(err)) << err;
    EXPECT_TRUE(holds(err, "at most 4 files")) << err;
    EXPECT_EQ(-1, size_of(root + "/data/script/e4"));
    // The game's own commands make no file for a script past the budget.
    script("shot.lua", "made = game_write('data/script/g', 0)");
    ASSERT_EQ(0, load_script_file(&engine, "shot.lua"));
    EXPECT_EQ("false", eval("made"));
    EXPECT_EQ(-1, size_of(root + "/data/script/g"));
}

// A script holds at most so many files at once: closed files, files whose
// lines have all been read and files that nothing holds any more make room.
TEST_F(ScriptWrites, FilesHeldOpenAreBounded)
{
    start(0, 0, 4);
    put("data/script/r.txt", "one\ntwo\n");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(run("held = {io.open('data/script/r.txt'), io.open('data/script/w.txt', 'w'),"
                    " io.open('data/script/r.txt', 'rb')}"
                    " lines = io.lines('data/script/r.txt')"));
    const std::string full = "too many files open: a script holds at most 4 at once";
    EXPECT_EQ("nil|data/script/r.txt: " + full, results("io.open('data/script/r.txt')"));
    EXPECT_EQ("false|data/script/r.txt: " + full, results("pcall(io.lines, 'data/script/r.txt')"));
    ASSERT_TRUE(run("held[1]:close()"));
    EXPECT_EQ("file", eval("io.type(io.open('data/script/r.txt'))"));   // dropped unclosed
    // The file dropped above holds the place until a collection finds it.
    EXPECT_EQ("file", eval("io.type(io.open('data/script/r.txt'))"));
    ASSERT_TRUE(run("for l in lines do end"));   // the lines' file closes at the end
    EXPECT_EQ("true", eval("io.open('data/script/r.txt') ~= nil"));
    ASSERT_TRUE(run("held = nil"));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ("file", eval("io.type(io.open('data/script/r.txt'))")) << i;
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, lines_of(err)) << err;
    EXPECT_TRUE(holds(err, "holds 4 files open")) << err;
}

// What a script may write: new files, and the files scripts made (in this
// run; under data/script/ in earlier runs too, by the names the game keeps
// there), never a .lua or .zms file nor a file the build shipped (listed,
// whether it is there or not), nor any other file that was there.
TEST_F(ScriptWrites, ScriptsChangeOnlyTheFilesScriptsMade)
{
    put(std::string("data/") + SHIPPED_LIST_NAME,
        "fonts/a.ttf\nmod/classic.zmm\nfonts/missing.ttf\nscript/shipped.txt\n");
    put("data/fonts/a.ttf", "font");
    put("data/mod/classic.zmm", "mod");
    put("data/script/shipped.txt", "shipped");
    put(std::string("data/script/") + SCRIPT_FILES_LIST_NAME,
        "old.txt\nstartup.lua\nshipped.txt\n");
    put("data/script/old.txt", "old");
    put("data/script/player.txt", "player's");
    put("replay/r.rpl", "replay");
    start();
    const std::string shipped = "a file the game shipped", code = "scripts never write a .lua or .zms file",
                      not_made = "a file that scripts did not make";
    struct Case {
        const char *name;
        const char *mode;
        std::string refusal;   // "" when written
    } cases[] = {
        {"data/fonts/a.ttf", "w", shipped},
        {"data/fonts/missing.ttf", "w", shipped},
        {"data/mod/classic.zmm", "a", shipped},
        {"data/script/shipped.txt", "r+", shipped},
        {"data/script/startup.lua", "a", code},
        {"data/script/new.lua", "w", code},
        {"data/script/new.ZMS", "wb", code},
        {"data/script/player.txt", "r+", not_made},
        {"replay/r.rpl", "w", not_made},
        {"data/script/old.txt", "a", ""},
        {"replay/new.rpl", "w", ""},
        {"replay/new.rpl", "a", ""},
        {"data/script/new.txt", "w", ""},
        {"data/script/new.txt", "w+b", ""},
    };
    ::testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        std::string call = std::string("(function() local f, e = io.open('") + c.name + "', '" +
                           c.mode + "') if f then f:write('!') f:close() return 'written' end return e end)()";
        EXPECT_EQ(c.refusal.empty() ? "written" : std::string(c.name) + ": " + c.refusal, eval(call))
            << c.name << " " << c.mode;
    }
    // Reading is another matter; a mode io does not know is refused.
    EXPECT_EQ("font", eval("io.open('data/fonts/a.ttf'):read('*a')"));
    EXPECT_EQ("nil|data/script/x.txt: invalid mode", results("io.open('data/script/x.txt', 'wx')"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ("font", file("data/fonts/a.ttf"));
    EXPECT_EQ(-1, size_of(root + "/data/fonts/missing.ttf"));
    EXPECT_EQ("player's", file("data/script/player.txt"));
    EXPECT_EQ("old!", file("data/script/old.txt"));
    EXPECT_EQ("!!", file("replay/new.rpl"));
    // The names made under data/script/ are kept for later runs.
    EXPECT_EQ("old.txt\nstartup.lua\nshipped.txt\nnew.txt\n",
              file(std::string("data/script/") + SCRIPT_FILES_LIST_NAME));

    // The next run: what scripts made under data/script/ is still theirs,
    // what they made elsewhere is no longer.
    destroy_script_engine(&engine);
    forget_script_made_files();
    start();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ("true", eval("io.open('data/script/new.txt', 'a') ~= nil"));
    EXPECT_EQ("replay/new.rpl: " + not_made, results("select(2, io.open('replay/new.rpl', 'a'))"));
    ::testing::internal::GetCapturedStderr();
}

// The game's whole-file writes are a script's while a script runs (its
// bytes and files counted, past the bounds refused), never the player's,
// and never the game's own files (the settings are written whatever).
TEST_F(ScriptWrites, TheGamesWritesForAScriptAreCountedThePlayersAreNot)
{
    start(1000, 10);
    script("writer.lua", "first = game_write('data/script/g1', 800)\n"
                         "again = game_write('data/script/g1', 800)\n"
                         "second = game_write('data/script/g2', 300)\n"
                         "settings = game_write('default.cfg', 5000)\n");
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(0, load_script_file(&engine, "writer.lua"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ("true", eval("first"));
    EXPECT_EQ("true", eval("again"));
    EXPECT_EQ("false", eval("second"));
    EXPECT_EQ("true", eval("settings"));
    EXPECT_EQ(1, count_lines_with(err, "budget of 0 MB")) << err;
    EXPECT_EQ(-1, size_of(root + "/data/script/g2"));
    EXPECT_EQ(5000, size_of(root + "/default.cfg"));
    // The player's own writes (no script running) are the player's.
    ASSERT_EQ(0, safe_write_bytes("data/script/p1", std::string(4000, 'p').data(), 4000));
    EXPECT_EQ(4000, size_of(root + "/data/script/p1"));
    // The file a script's command made is the scripts' from then on.
    EXPECT_EQ("true", eval("io.open('data/script/g1', 'r+') ~= nil"));
    // What the game writes on a script's behalf after its run (the
    // autosave of a match it began) is counted as well.
    ASSERT_EQ(0, mkdir((root + "/autosave").c_str(), 0755));
    writing_for_script = 1;
    int refused = safe_write_bytes("autosave/s.rpl", "r", 1);
    writing_for_script = 0;
    EXPECT_EQ(1, refused);
    EXPECT_EQ(-1, size_of(root + "/autosave/s.rpl"));
    ASSERT_EQ(0, safe_write_bytes("autosave/p.rpl", "r", 1));
}

// Text a script prints reaches the terminal with its control bytes escaped,
// newlines and tabs kept, a character never cut in two.
TEST_F(ScriptWrites, WhatAScriptPrintsIsEscaped)
{
    start();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(run("print('a\\27[1mb\\7', 'c\\rd\\te')"));
    ASSERT_TRUE(run("io.write('w\\27]2;x\\7\\n', 5, '\\n')"));
    ASSERT_TRUE(run("io.stdout:write('o\\155\\n')"));
    ASSERT_TRUE(run("io.stderr:write('e\\0\\27\\n')"));
    ASSERT_TRUE(run("print(('x'):rep(1023) .. '\\226\\130\\172' .. ('y'):rep(2000) .. '\\27')"));
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ("a\\x1b[1mb\\x07\tc\\x0dd\te\nw\\x1b]2;x\\x07\n5\no\\x9b\n" + std::string(1023, 'x') +
                  "\xe2\x82\xac" + std::string(2000, 'y') + "\\x1b\n",
              out);
    EXPECT_EQ("e\\x00\\x1b\n", err);
}

// A script opens at most one page every 10 s of the frame clock; the
// refusal tells the script, and the player once.
TEST_F(ScriptWrites, OpenUrlIsPacedForScripts)
{
    start();
    static int launched;
    launched = 0;
    ScriptShell saved = script_shell;
    script_shell.launch_browser = [](const char *) { launched++; };
    script_shell.echo_nohook = quiet_script_shell().echo_nohook;
    frame_tick += 1000000;   // far from any page this process opened before
    ::testing::internal::CaptureStderr();
    EXPECT_EQ("true", results("open_url('http://example.com/1')"));
    const std::string paced = "false|open_url: scripts open at most one page every 10 s";
    EXPECT_EQ(paced, results("open_url('http://example.com/2')"));
    EXPECT_EQ(paced, results("open_url('http://example.com/3')"));
    frame_tick += 9999;
    EXPECT_EQ(paced, results("open_url('http://example.com/4')"));
    frame_tick += 1;
    EXPECT_EQ("true", results("open_url('http://example.com/5')"));
    EXPECT_EQ(paced, results("open_url('http://example.com/6')"));
    std::string err = ::testing::internal::GetCapturedStderr();
    script_shell = saved;
    EXPECT_EQ(2, launched);
    EXPECT_LE(lines_of(err), 1) << err;
}

}  // namespace
