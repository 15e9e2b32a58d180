/*
 * Tests game_path_refusal, which answers PATH_OK or a refusal code for a name and a purpose. Text
 * purposes judge the name alone and are checked from a table. Disk purposes also take a game
 * folder, so those tests first build real folders under the test temp path with symlinks, a hard
 * link and a named pipe, and expect answers that depend on where each name really leads. Script
 * purposes add a record of script-made files: note_script_made_file adds to it,
 * forget_script_made_files clears it as a new run would, and a list file under data/script/
 * carries names from one run to the next.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/paths.h"
#include "support/test_support.h"

namespace {

// The purposes that look only at the text.
const int TEXT_PURPOSES[] = {PATH_FOR_MOD, PATH_FOR_NAME, PATH_FOR_SUBPATH, PATH_FOR_UPDATE};

// One name with the code expected for each text purpose; refusal[k] pairs with TEXT_PURPOSES[k].
struct NameCase {
    const char *name;
    // Expected result for PATH_FOR_MOD, PATH_FOR_NAME, PATH_FOR_SUBPATH,
    // PATH_FOR_UPDATE.
    int refusal[4];
};

// Purposes differ in strictness. A blank is refused only for mods, and a slash is a folder refusal
// for mods and names but allowed for subpaths and updates. A leading dot is hidden for all but
// updates. A "." or ".." part, or an empty part as in "a//b" or "data/", is a part refusal
// wherever folders are allowed, while "a..b" is an ordinary part. Absolute and "~" names, ':',
// backslash, newline and DEL are refused for every purpose.
const NameCase NAME_CASES[] = {
    {"pillars.zmm", {PATH_OK, PATH_OK, PATH_OK, PATH_OK}},
    {"a..b.zmm", {PATH_OK, PATH_OK, PATH_OK, PATH_OK}},
    {"kasu\xe9.tga", {PATH_OK, PATH_OK, PATH_OK, PATH_OK}},
    {"my fight", {PATH_REFUSED_BLANK, PATH_OK, PATH_OK, PATH_OK}},
    {"sub/pillars.zmm",
     {PATH_REFUSED_FOLDER, PATH_REFUSED_FOLDER, PATH_OK, PATH_OK}},
    {"..hidden/a", {PATH_REFUSED_FOLDER, PATH_REFUSED_FOLDER, PATH_REFUSED_HIDDEN, PATH_OK}},
    {".bashrc", {PATH_REFUSED_HIDDEN, PATH_REFUSED_HIDDEN, PATH_REFUSED_HIDDEN, PATH_OK}},
    {"", {PATH_REFUSED_EMPTY, PATH_REFUSED_EMPTY, PATH_REFUSED_EMPTY, PATH_REFUSED_EMPTY}},
    {"..", {PATH_REFUSED_PART, PATH_REFUSED_PART, PATH_REFUSED_PART, PATH_REFUSED_PART}},
    {".", {PATH_REFUSED_PART, PATH_REFUSED_PART, PATH_REFUSED_PART, PATH_REFUSED_PART}},
    {"../x", {PATH_REFUSED_FOLDER, PATH_REFUSED_FOLDER, PATH_REFUSED_PART, PATH_REFUSED_PART}},
    {"data/../../x", {PATH_REFUSED_FOLDER, PATH_REFUSED_FOLDER, PATH_REFUSED_PART,
                      PATH_REFUSED_PART}},
    {"a//b", {PATH_REFUSED_FOLDER, PATH_REFUSED_FOLDER, PATH_REFUSED_PART, PATH_REFUSED_PART}},
    {"data/", {PATH_REFUSED_FOLDER, PATH_REFUSED_FOLDER, PATH_REFUSED_PART, PATH_REFUSED_PART}},
    {"./x", {PATH_REFUSED_FOLDER, PATH_REFUSED_FOLDER, PATH_REFUSED_PART, PATH_REFUSED_PART}},
    {"/etc/passwd", {PATH_REFUSED_ABSOLUTE, PATH_REFUSED_ABSOLUTE, PATH_REFUSED_ABSOLUTE,
                     PATH_REFUSED_ABSOLUTE}},
    {"~/x", {PATH_REFUSED_ABSOLUTE, PATH_REFUSED_ABSOLUTE, PATH_REFUSED_ABSOLUTE,
             PATH_REFUSED_ABSOLUTE}},
    // The one rule for ':' that mods, textures and updates all share.
    {"c:x.zmm", {PATH_REFUSED_CHARACTER, PATH_REFUSED_CHARACTER, PATH_REFUSED_CHARACTER,
                 PATH_REFUSED_CHARACTER}},
    {"a\\b", {PATH_REFUSED_CHARACTER, PATH_REFUSED_CHARACTER, PATH_REFUSED_CHARACTER,
              PATH_REFUSED_CHARACTER}},
    {"x\ny", {PATH_REFUSED_CHARACTER, PATH_REFUSED_CHARACTER, PATH_REFUSED_CHARACTER,
              PATH_REFUSED_CHARACTER}},
    {"x\x7fy", {PATH_REFUSED_CHARACTER, PATH_REFUSED_CHARACTER, PATH_REFUSED_CHARACTER,
                PATH_REFUSED_CHARACTER}},
};

// Runs rm and mkdir through the shell, so each test starts with an empty folder even after an
// earlier run left one behind. The path is single-quoted in the command, so it must not contain a
// quote. The path is returned even if the command failed; the EXPECT records the failure.
std::string make_folder(const char *name)
{
    std::string dir = test_tmp_path(name);
    std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    return dir;
}

// What the disk purposes say of a name taken in a game folder.
struct DiskCase {
    // The code expected for PATH_FOR_READ, PATH_FOR_WRITE and PATH_FOR_REPLACE, in that order.
    const char *name;
    int read, write, replace;
};

// Takes the array by reference with N deduced, so the range loop walks every case without a
// separate count.
template <size_t N>
void expect_disk_refusals(const std::string &game, const DiskCase (&cases)[N])
{
    for (const DiskCase &c : cases) {
        EXPECT_EQ(game_path_refusal(c.name, PATH_FOR_READ, 0, game.c_str()), c.read) << c.name;
        EXPECT_EQ(game_path_refusal(c.name, PATH_FOR_WRITE, 0, game.c_str()), c.write) << c.name;
        EXPECT_EQ(game_path_refusal(c.name, PATH_FOR_REPLACE, 0, game.c_str()), c.replace)
            << c.name;
    }
}

// The running program's file, links followed ("" when unknown).
std::string program_path()
{
    // readlink writes no terminator and may truncate, so at most size-1 bytes are read, leaving
    // room for the '\0' placed at index n. n <= 0 covers failure; the "" result then makes
    // callers' ASSERT_NE stop the test.
    char program[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    if (n <= 0)
        return "";
    program[n] = '\0';
    return program;
}

}  // namespace

TEST(GamePaths, NamesByPurpose)
{
    // Each name is tried under all four text purposes without a folder. A null name reads as
    // empty, and game_path_ok gives 1 for an accepted name.
    for (const NameCase &c : NAME_CASES)
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(game_path_refusal(c.name, TEXT_PURPOSES[k]), c.refusal[k])
                << "name '" << c.name << "' purpose " << k;
    for (int purpose : TEXT_PURPOSES) {
        EXPECT_EQ(game_path_refusal(nullptr, purpose), PATH_REFUSED_EMPTY);
        EXPECT_EQ(game_path_ok("plain", purpose), 1);
    }
}

TEST(GamePaths, LengthIsThePurposeLimitOrTheDefault)
{
    // A name of exactly PATH_NAME_MAX characters passes and one more is too long. A third argument
    // of 6 replaces the default limit: 6 letters pass, 7 fail. The loop relies on the refusal
    // codes running without gaps from PATH_REFUSED_EMPTY to PATH_REFUSED_GAME_FILE, each with
    // text, while PATH_OK has "".
    std::string at_limit(PATH_NAME_MAX, 'a'), past(PATH_NAME_MAX + 1, 'a');
    EXPECT_EQ(game_path_refusal(at_limit.c_str(), PATH_FOR_NAME), PATH_OK);
    EXPECT_EQ(game_path_refusal(past.c_str(), PATH_FOR_NAME), PATH_REFUSED_LONG);
    EXPECT_EQ(game_path_refusal("abcdef", PATH_FOR_NAME, 6), PATH_OK);
    EXPECT_EQ(game_path_refusal("abcdefg", PATH_FOR_NAME, 6), PATH_REFUSED_LONG);
    for (int refusal = PATH_REFUSED_EMPTY; refusal <= PATH_REFUSED_GAME_FILE; refusal++)
        EXPECT_STRNE(path_refusal_text(refusal), "") << refusal;
    EXPECT_STREQ(path_refusal_text(PATH_OK), "");
}

TEST(GamePaths, DiskPurposesStayInsideTheGameFolder)
{
    // game/data is a link to a folder elsewhere, yet names under it pass. out_folder, also a link
    // to a folder outside, is refused, so the two links are not judged alike.
    std::string game = make_folder("paths_game");
    std::string outside = make_folder("paths_outside");
    std::string data = make_folder("paths_data_tree");
    ASSERT_EQ(symlink(data.c_str(), (game + "/data").c_str()), 0);
    ASSERT_TRUE(write_whole_file(game + "/notes.txt", "x"));
    ASSERT_TRUE(write_whole_file(data + "/script.lua", "x"));
    ASSERT_TRUE(write_whole_file(outside + "/secret.txt", "x"));
    ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (game + "/out_link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/none").c_str(), (game + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (game + "/out_folder").c_str()), 0);
    ASSERT_EQ(mkdir((game + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((game + "/pipe").c_str(), 0644), 0);

    // New files and new nested folders pass for all three purposes. Links leading outside are
    // refused even when dangling, with no target on disk. A folder or a pipe is not a file for
    // read and write, but replace accepts both. "../" is a part refusal here too.
    const DiskCase cases[] = {
        {"notes.txt", PATH_OK, PATH_OK, PATH_OK},
        {"new.txt", PATH_OK, PATH_OK, PATH_OK},
        {"new/deeper/file.txt", PATH_OK, PATH_OK, PATH_OK},
        {"data/script.lua", PATH_OK, PATH_OK, PATH_OK},
        {"data/new.lua", PATH_OK, PATH_OK, PATH_OK},
        {"out_link", PATH_REFUSED_OUTSIDE, PATH_REFUSED_OUTSIDE, PATH_REFUSED_OUTSIDE},
        {"dangling", PATH_REFUSED_OUTSIDE, PATH_REFUSED_OUTSIDE, PATH_REFUSED_OUTSIDE},
        {"out_folder/secret.txt", PATH_REFUSED_OUTSIDE, PATH_REFUSED_OUTSIDE,
         PATH_REFUSED_OUTSIDE},
        {"out_folder/new.txt", PATH_REFUSED_OUTSIDE, PATH_REFUSED_OUTSIDE, PATH_REFUSED_OUTSIDE},
        {"folder", PATH_REFUSED_NOT_FILE, PATH_REFUSED_NOT_FILE, PATH_OK},
        {"pipe", PATH_REFUSED_NOT_FILE, PATH_REFUSED_NOT_FILE, PATH_OK},
        {"../paths_outside/secret.txt", PATH_REFUSED_PART, PATH_REFUSED_PART, PATH_REFUSED_PART},
    };
    expect_disk_refusals(game, cases);
}

TEST(GamePaths, TheGamesOwnFilesAreGuarded)
{
    // A hard link and a symlink reach zm_login.dat under other names, and the program itself is
    // linked in as a development layout would have it.
    std::string game = make_folder("paths_guarded");
    ASSERT_TRUE(write_whole_file(game + "/zm_login.dat", "u"));
    ASSERT_TRUE(write_whole_file(game + "/default.cfg", "c"));
    ASSERT_EQ(mkdir((game + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(link((game + "/zm_login.dat").c_str(), (game + "/sub/hard").c_str()), 0);
    ASSERT_EQ(symlink("../default.cfg", (game + "/sub/cfg_link").c_str()), 0);
    ASSERT_EQ(symlink("../zm_login.dat", (game + "/sub/login_link").c_str()), 0);
    const std::string program = program_path();
    ASSERT_NE(program, "");
    // The layout of a development run: the program a link in the folder.
    ASSERT_EQ(symlink(program.c_str(), (game + "/zylomach").c_str()), 0);

    // zm_login.dat is refused for all three purposes, also under a temp-style suffix, a hard link
    // or a symlink. default.cfg and the other listed files may be read but not written or
    // replaced. sub/zm_login.dat and zm_login.datx are other files and pass. The program link is
    // refused as outside because its target lies beyond this folder.
    const DiskCase cases[] = {
        {"zm_login.dat", PATH_REFUSED_GAME_FILE, PATH_REFUSED_GAME_FILE, PATH_REFUSED_GAME_FILE},
        {"zm_login.dat.123-4.tmp", PATH_REFUSED_GAME_FILE, PATH_REFUSED_GAME_FILE,
         PATH_REFUSED_GAME_FILE},
        {"sub/hard", PATH_REFUSED_GAME_FILE, PATH_REFUSED_GAME_FILE, PATH_REFUSED_GAME_FILE},
        {"sub/login_link", PATH_REFUSED_GAME_FILE, PATH_REFUSED_GAME_FILE,
         PATH_REFUSED_GAME_FILE},
        {"default.cfg", PATH_OK, PATH_REFUSED_GAME_FILE, PATH_REFUSED_GAME_FILE},
        {"sub/cfg_link", PATH_OK, PATH_REFUSED_GAME_FILE, PATH_REFUSED_GAME_FILE},
        {"servers.txt", PATH_OK, PATH_REFUSED_GAME_FILE, PATH_REFUSED_GAME_FILE},
        {"profile.zms", PATH_OK, PATH_REFUSED_GAME_FILE, PATH_REFUSED_GAME_FILE},
        {"autoupdate.state", PATH_OK, PATH_REFUSED_GAME_FILE, PATH_REFUSED_GAME_FILE},
        {"zylomach", PATH_REFUSED_OUTSIDE, PATH_REFUSED_OUTSIDE, PATH_REFUSED_OUTSIDE},
        {"sub/zm_login.dat", PATH_OK, PATH_OK, PATH_OK},
        {"zm_login.datx", PATH_OK, PATH_OK, PATH_OK},
    };
    expect_disk_refusals(game, cases);
}

TEST(GamePaths, TheProgramItselfIsGuardedWhereverItLies)
{
    // A game folder that holds the program (an installed layout): its own
    // file is never written, under its name or a link.
    const std::string program = program_path();
    ASSERT_NE(program, "");
    // Splits the program path at its last slash and uses the program's own folder as the game
    // folder. Reading the program passes, but write and replace are refused.
    const std::string folder = program.substr(0, program.find_last_of('/'));
    const std::string base = program.substr(program.find_last_of('/') + 1);
    const DiskCase cases[] = {
        {base.c_str(), PATH_OK, PATH_REFUSED_GAME_FILE, PATH_REFUSED_GAME_FILE},
    };
    expect_disk_refusals(folder, cases);
}

// What a script may name for writing: a new file, or one scripts made (in
// this run; under data/script/ also in earlier runs, by the names kept
// there), never code, never a shipped file (there or not), never another
// file that is there, whatever name or link leads to it.
TEST(GamePaths, ScriptsWriteOnlyWhatScriptsMade)
{
    // Clears the record first so files noted by an earlier test do not count. The shipped list
    // mixes "\r\n" and "\n" and names gone.ttf, which is not on disk. The script list also names
    // data.txt, which is shipped.
    forget_script_made_files();
    std::string game = make_folder("paths_script_writes");
    ASSERT_EQ(mkdir((game + "/data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((game + "/data/fonts").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((game + "/data/script").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((game + "/replay").c_str(), 0755), 0);
    ASSERT_TRUE(write_whole_file(game + "/data/" + SHIPPED_LIST_NAME,
                                 "fonts/ascii.ttf\r\nfonts/gone.ttf\nscript/data.txt\n"));
    ASSERT_TRUE(write_whole_file(game + "/data/fonts/ascii.ttf", "font"));
    ASSERT_TRUE(write_whole_file(game + "/data/script/" + SCRIPT_FILES_LIST_NAME,
                                 "earlier.txt\nsub/deeper.txt\ndata.txt\n"));
    ASSERT_TRUE(write_whole_file(game + "/data/script/earlier.txt", "e"));
    ASSERT_TRUE(write_whole_file(game + "/data/script/data.txt", "d"));
    ASSERT_TRUE(write_whole_file(game + "/data/script/players.txt", "p"));
    ASSERT_TRUE(write_whole_file(game + "/replay/mine.rpl", "r"));
    ASSERT_EQ(symlink("../data/fonts/ascii.ttf", (game + "/replay/font_link").c_str()), 0);
    ASSERT_EQ(symlink("../data/script/earlier.txt", (game + "/replay/earlier_link").c_str()), 0);
    // Shipped names are refused whether present or not, and shipped wins over the script list for
    // data.txt. .lua in any case and .zms are code even when new. Existing files that scripts did
    // not make are refused. Links are followed: font_link reaches a shipped file and earlier_link
    // a listed one. Write and replace must agree on every case.
    struct Case {
        const char *name;
        int refusal;
    } cases[] = {
        {"data/fonts/ascii.ttf", PATH_REFUSED_SHIPPED},
        {"data/fonts/gone.ttf", PATH_REFUSED_SHIPPED},
        {"data/script/data.txt", PATH_REFUSED_SHIPPED},
        {"replay/font_link", PATH_REFUSED_SHIPPED},
        {"data/script/x.lua", PATH_REFUSED_SCRIPT_CODE},
        {"data/script/X.Lua", PATH_REFUSED_SCRIPT_CODE},
        {"new.zms", PATH_REFUSED_SCRIPT_CODE},
        {"data/script/players.txt", PATH_REFUSED_NOT_MADE},
        {"replay/mine.rpl", PATH_REFUSED_NOT_MADE},
        {"data/script/earlier.txt", PATH_OK},
        {"replay/earlier_link", PATH_OK},
        {"data/script/new.txt", PATH_OK},
        {"replay/new.rpl", PATH_OK},
        {"new/folder/file.txt", PATH_OK},
        {"zm_login.dat", PATH_REFUSED_GAME_FILE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(game_path_refusal(c.name, PATH_FOR_SCRIPT_WRITE, 0, game.c_str()), c.refusal)
            << c.name;
        EXPECT_EQ(game_path_refusal(c.name, PATH_FOR_SCRIPT_REPLACE, 0, game.c_str()), c.refusal)
            << c.name;
    }
    // The player's rule is not the scripts'.
    EXPECT_EQ(game_path_refusal("replay/mine.rpl", PATH_FOR_REPLACE, 0, game.c_str()), PATH_OK);
    // The player's purposes ignore the script rules: replacing a replay and writing a shipped font
    // both pass.
    EXPECT_EQ(game_path_refusal("data/fonts/ascii.ttf", PATH_FOR_WRITE, 0, game.c_str()), PATH_OK);

    // Made by a script, a file is the scripts' to change; one under
    // data/script/ is named in the list for later runs.
    ASSERT_TRUE(write_whole_file(game + "/replay/made.rpl", "m"));
    ASSERT_TRUE(write_whole_file(game + "/data/script/made.txt", "m"));
    // Noting a file makes it writable in this run. Only the one under data/script/ is appended to
    // the list, as a name relative to that folder. After the forget below, replay/made.rpl is
    // refused again, while data/script/made.txt stays writable through the list.
    note_script_made_file("replay/made.rpl", game.c_str());
    note_script_made_file("data/script/made.txt", game.c_str());
    EXPECT_EQ(game_path_refusal("replay/made.rpl", PATH_FOR_SCRIPT_WRITE, 0, game.c_str()), PATH_OK);
    EXPECT_EQ(game_path_refusal("data/script/made.txt", PATH_FOR_SCRIPT_WRITE, 0, game.c_str()),
              PATH_OK);
    EXPECT_EQ(read_whole_file(game + "/data/script/" + SCRIPT_FILES_LIST_NAME),
              "earlier.txt\nsub/deeper.txt\ndata.txt\nmade.txt\n");
    forget_script_made_files();   // a later run
    EXPECT_EQ(game_path_refusal("replay/made.rpl", PATH_FOR_SCRIPT_WRITE, 0, game.c_str()),
              PATH_REFUSED_NOT_MADE);
    EXPECT_EQ(game_path_refusal("data/script/made.txt", PATH_FOR_SCRIPT_WRITE, 0, game.c_str()),
              PATH_OK);
    // The game's own files, whatever the name that leads there.
    EXPECT_EQ(is_game_own_file("default.cfg", game.c_str()), 1);
    // is_game_own_file gives 1 for default.cfg and 0 for a script-made file.
    EXPECT_EQ(is_game_own_file("data/script/made.txt", game.c_str()), 0);
}
