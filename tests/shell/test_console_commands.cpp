#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/hud.h"

#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <string>
#include <vector>

#include "core/outward.h"
#include "core/paths.h"
#include "net/browser.h"
#include "net/client.h"
#include "core/records.h"
#include "core/text.h"
#include "render/fighter_draw.h"
#include "script/reach.h"
#include "shell/console_commands.h"
#include "shell/customs.h"
#include "shell/game_control.h"
#include "shell/customs.h"
#include "shell/options.h"
#include "shell/buddies.h"
#include "script/write_ledger.h"
#include "support/kill_write.h"
#include "support/test_support.h"
#include "support/quiet_records.h"

namespace {

std::vector<std::string> echoed;

void capture_echo(const char *text, int) { echoed.push_back(text ? text : "(null)"); }

int dispatch(const char *text, int from_server = 0)
{
    char16 wide[256];
    local_to_utf16(wide, text, (int)strlen(text));
    return console_dispatch_from(wide, from_server);
}

class ConsoleCommands : public ::testing::Test {
protected:
    CoreOutward saved_core;
    void SetUp() override
    {
        saved_core = core_outward;
        core_outward.echo = capture_echo;
        core_outward.show_banner = quiet_core_outward().show_banner;
        echoed.clear();
        reset_options();
        snprintf(console_base_dir, sizeof console_base_dir, "%s", test_tmp_dir());
    }
    void TearDown() override
    {
        core_outward = saved_core;
        console_base_dir[0] = 0;
        reset_options();
    }
};

TEST_F(ConsoleCommands, TableRowsNamesAndAliases)
{
    int rows = 0;
    std::set<std::string> words;
    while (console_command_table[rows].name) {
        const ConsoleCommand &r = console_command_table[rows];
        EXPECT_TRUE(words.insert(r.name).second) << r.name;
        EXPECT_TRUE(words.insert(r.alias).second) << r.alias;
        EXPECT_NE(r.handler, nullptr);
        rows++;
    }
    EXPECT_EQ(rows, 49);
    struct { const char *word; int row; } cases[] = {
        {"clear", 0}, {"cl", 0}, {"help", 2}, {"lm", 3}, {"exec", 19}, {"ex", 19},
        {"system", 21}, {"ordereddrawing", 47}, {"grarrr", 48}, {"Clear", -1}, {"", -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(find_console_command(c.word), c.row) << c.word;
}

TEST_F(ConsoleCommands, HelpAndArgumentModes)
{
    // The chat window opens to the help's 48 lines.
    RenderOutward saved_hud = render_outward;
    render_outward.console_capacity = [] { return 100; };
    chat_window.visible_lines = 0;
    EXPECT_EQ(dispatch("help"), 0);
    render_outward = saved_hud;
    EXPECT_EQ(echoed.size(), 48u);
    EXPECT_EQ(echoed[0], "clear[cl] - clear chat log");
    EXPECT_EQ(chat_window.visible_lines, 48);
    EXPECT_EQ(chat_window.full_lines, 48);
    echoed.clear();
    dispatch("he set");
    EXPECT_EQ(echoed.size(), 26u);
    echoed.clear();
    dispatch("help other");
    EXPECT_TRUE(echoed.empty());

    struct { const char *line; int result; const char *echo; } cases[] = {
        {"loadmod", 0, "loadmod needs a parameter"},
        {"lm", 0, "lm needs a parameter"},
        {"loadmod    ", 0, nullptr},    // blanks only: standard error
        {"  # a comment", 1, nullptr},
        {"", 1, nullptr},
        {"nosuchcommand 1", 1, nullptr},
        {"smoothcamera", 0, "smoothcam is on"},
        {"echo  hello there", 0, "hello there"},
        {"jointsound 0", 0, "joint over sound toggled off."},
        {"rc 1", 0, "Rumble cam toggled on"},
        {"system rm -rf x", 0, "system: no program data/bin/rm -rf x"},
        {"system ../../bin/sh -c x", 0, "system: ../../bin/sh -c x is not a program in data/bin"},
        {"list", 0, nullptr},   // no server browser here: nothing listed
        {"povshot ../../x.pov", 0, "unable to create file raytrace/../../x.pov"},
        {"loadplayer 0 ../x", 0, "loadplayer needs a player number and a name"},
        {"loadplayer 9 uke", 0, "loadplayer needs a player number and a name"},
        {"timecolor 99", 0, nullptr},   // offline: nothing
    };
    set_option(OPT_SMOOTHCAM, 1);
    for (auto &c : cases) {
        echoed.clear();
        EXPECT_EQ(dispatch(c.line), c.result) << c.line;
        if (c.echo) {
            ASSERT_EQ(echoed.size(), 1u) << c.line;
            EXPECT_EQ(echoed[0], c.echo);
        } else {
            EXPECT_TRUE(echoed.empty()) << c.line;
        }
    }
    EXPECT_EQ(get_option(OPT_SMOOTHCAM), 1);
    EXPECT_EQ(get_option(OPT_RUMBLE), 1);
    dispatch("smc 0");
    EXPECT_EQ(get_option(OPT_SMOOTHCAM), 0);
    dispatch("option altimeter 1");
    EXPECT_EQ(get_option(OPT_ALTIMETER), 1);

    // "option" alone says what it takes: every option name, a few lines.
    echoed.clear();
    EXPECT_EQ(dispatch("option"), 0);
    ASSERT_GE(echoed.size(), 3u);
    EXPECT_EQ(echoed[0], "option needs a parameter");
    std::string names;
    for (size_t k = 1; k < echoed.size(); k++) {
        EXPECT_LT(echoed[k].size(), 200u);
        names += echoed[k] + " ";
    }
    for (int row = 0; row < NUM_OPTIONS; row++)
        EXPECT_NE(names.find(std::string(" ") + option_table[row].name + " "), std::string::npos)
            << option_table[row].name;
}

TEST_F(ConsoleCommands, ServerLinesRunOnlyHarmlessCommands)
{
    std::set<std::string> safe;
    for (int i = 0; console_command_table[i].name; i++)
        if (console_command_table[i].server_safe)
            safe.insert(console_command_table[i].name);
    // What servers rely on: views, options of the view, the player's own
    // look, lines to the server itself, read-only lists. Never a shell, a
    // file written, a script loaded, a connect, the window or the program.
    EXPECT_EQ(safe, (std::set<std::string>{
                        "clear", "jointsound", "help", "zoomplayer", "loadplayer", "chatlines",
                        "smoothcamera", "altimeter", "speedometer", "echo", "emote",
                        "centerprint", "set", "benchmark", "setframes", "moveplayer",
                        "smartcamera", "rumblecam", "clearblood", "worldshader",
                        "loadworldshader", "frameskip", "spec", "enter", "timecolor", "search",
                        "list", "listbuddy", "listequipment", "ordereddrawing"}));
    for (const char *never : {"system", "exec", "loadscript", "povshot", "exportworld",
                              "exportworldshader", "addbuddy", "removebuddy", "connect", "join",
                              "quit", "option", "resolution", "removehooks", "loadmod"})
        EXPECT_EQ(safe.count(never), 0u) << never;

    // Every other row is refused by name and alias, and does nothing.
    for (int i = 0; console_command_table[i].name; i++) {
        const ConsoleCommand &r = console_command_table[i];
        if (r.server_safe)
            continue;
        for (const char *word : {r.name, r.alias}) {
            echoed.clear();
            std::string line = std::string(word) + " 1";
            EXPECT_EQ(dispatch(line.c_str(), 1), 0) << word;
            ASSERT_EQ(echoed.size(), 1u) << word;
            EXPECT_EQ(echoed[0], std::string("the server may not run ") + r.name);
        }
    }
    EXPECT_EQ(get_option(OPT_SMOOTHCAM), option_table[OPT_SMOOTHCAM].value);

    // No redirect either, even of a harmless command.
    std::string target = test_tmp_path("from_server.txt");
    remove(target.c_str());
    echoed.clear();
    run_console_command("echo hi > from_server.txt", 1);
    EXPECT_EQ(read_whole_file(target, "<missing>"), "<missing>");
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0], "the server may not redirect console output");
    echoed.clear();
    run_console_command("echo from the server", 1);
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0], "from the server");
}

TEST_F(ConsoleCommands, OfflineChatLinesRunCommandsAndSendNothing)
{
    game_type = 0;
    set_option(OPT_SMOOTHCAM, 1);
    submit_chat_text("/smc    0");
    EXPECT_EQ(get_option(OPT_SMOOTHCAM), 0);
    echoed.clear();
    for (const char *line : {"hello there", "/nosuchcommand x", "/", "", "/spec"})
        submit_chat_text(line);
    EXPECT_TRUE(echoed.empty());   // no "not connected": offline nothing is sent
}

TEST_F(ConsoleCommands, RedirectWritesTheLinesInsteadOfEchoing)
{
    std::string target = test_tmp_path("rules.txt");
    remove(target.c_str());
    EXPECT_EQ(dispatch("set > rules.txt"), 0);
    EXPECT_TRUE(echoed.empty());
    std::string text = read_whole_file(target);
    int lines = 0;
    for (size_t at = 0; (at = text.find("set ", at)) != std::string::npos; at = text.find('\n', at))
        lines++;
    EXPECT_EQ(lines, 26);
    EXPECT_EQ(console_output_file, nullptr);
    EXPECT_EQ(dispatch("echo quiet > echo.txt"), 0);
    EXPECT_TRUE(echoed.empty());
    EXPECT_EQ(read_whole_file(test_tmp_path("echo.txt")), "");
}

TEST_F(ConsoleCommands, KillDuringRedirectLeavesTheOldFile)
{
    std::string target = test_tmp_path("kill_rules.txt");
    remove(target.c_str());
    ASSERT_EQ(dispatch("set > kill_rules.txt"), 0);
    std::string new_content = read_whole_file(target);
    ASSERT_GT(new_content.size(), 100u);
    expect_whole_after_kills(target, "an earlier listing\n", new_content,
                             [] { dispatch("set > kill_rules.txt"); });
    remove_stale_temporaries(target);
    EXPECT_EQ(console_output_file, nullptr);

    // A target that cannot be replaced (a folder) is reported once the
    // command has run, and nothing is left beside it.
    std::string folder = test_tmp_path("redirect_folder");
    mkdir(folder.c_str(), 0755);
    echoed.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(dispatch("set > redirect_folder"), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0], "Unable to write redirect_folder");
    EXPECT_EQ(remove_stale_temporaries(folder), 0);
    EXPECT_EQ(console_output_file, nullptr);
}

// A profile script that cannot be read (a link that leads round in a loop)
// is skipped with one line; a missing one says nothing.
TEST_F(ConsoleCommands, UnreadableProfileIsSkippedWithOneLine)
{
    std::string profile = test_tmp_path("profile.zms");
    remove(profile.c_str());
    testing::internal::CaptureStderr();
    run_profile_script();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(symlink("profile.zms", profile.c_str()), 0);
    testing::internal::CaptureStderr();
    run_profile_script();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "profile.zms skipped: Too many levels of symbolic links\n");
    EXPECT_TRUE(echoed.empty());
    remove(profile.c_str());
}

// A console script of over-long lines says a few of them and counts the
// rest; its other lines still run.
TEST_F(ConsoleCommands, ScriptOfLongLinesSaysAFew)
{
    std::string text;
    for (int i = 0; i < 40; i++)
        text += "echo " + std::string(3000, 'z') + "\n";
    text += "smc 0\n";
    ASSERT_TRUE(write_whole_file(test_tmp_path("long_lines.zms"), text));
    set_option(OPT_SMOOTHCAM, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dispatch("exec long_lines.zms"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    int said = 0;
    for (const std::string &line : echoed)
        said += line.find("is too long") != std::string::npos;
    EXPECT_EQ(said, FILE_DIAGNOSTICS_SHOWN);
    EXPECT_EQ(err, "long_lines.zms: \xe2\x80\xa6 and 35 more lines refused\n");
    EXPECT_EQ(get_option(OPT_SMOOTHCAM), 0);
}

TEST_F(ConsoleCommands, ExecRunsAScratchScript)
{
    ASSERT_TRUE(write_whole_file(test_tmp_path("scratch.zms"),
                                 "# set up\r\n  option altimeter 1  \r\nsmc 0\nnot a command\n"
                                 "exec scratch.zms\n"));
    set_option(OPT_SMOOTHCAM, 1);
    EXPECT_EQ(dispatch("exec scratch.zms"), 0);
    EXPECT_EQ(get_option(OPT_ALTIMETER), 1);
    EXPECT_EQ(get_option(OPT_SMOOTHCAM), 0);
    ASSERT_GE(echoed.size(), 5u);
    EXPECT_EQ(echoed[0], "# set up");
    EXPECT_EQ(echoed[1], "option altimeter 1");
    // The script that runs itself is not run again within itself.
    EXPECT_EQ(echoed.back(), "scratch.zms is running already: not run again");
}

// Scripts that exec themselves or each other many times over end soon: a
// file is never run within itself, and one run takes a bounded count of
// lines, with one line saying where it stopped.
TEST_F(ConsoleCommands, ExecFanOutIsBounded)
{
    std::string ten_selves;
    for (int i = 0; i < 10; i++)
        ten_selves += "exec selves.zms\n";
    ASSERT_TRUE(write_whole_file(test_tmp_path("selves.zms"), ten_selves));
    echoed.clear();
    EXPECT_EQ(dispatch("exec selves.zms"), 0);
    EXPECT_EQ((int)echoed.size(), 20);
    // Eight files, each running the next ten times: ten million lines.
    for (int k = 0; k < 8; k++) {
        std::string text;
        for (int i = 0; i < 10; i++)
            text += k < 7 ? "exec fan" + std::to_string(k + 1) + ".zms\n" : "chatlines 9\n";
        ASSERT_TRUE(write_whole_file(test_tmp_path(("fan" + std::to_string(k) + ".zms").c_str()), text));
    }
    echoed.clear();
    EXPECT_EQ(dispatch("exec fan0.zms"), 0);
    int stops = 0;
    for (const std::string &line : echoed)
        stops += line.rfind("Console scripts stopped at line ", 0) == 0;
    EXPECT_EQ(stops, 1);
    EXPECT_LT(echoed.size(), 200000u);
    // The next run starts with the whole allowance again.
    echoed.clear();
    EXPECT_EQ(dispatch("exec selves.zms"), 0);
    EXPECT_EQ((int)echoed.size(), 20);
}

TEST_F(ConsoleCommands, PathsStayInsideTheGameFolders)
{
    struct { const char *path; int ok; } cases[] = {
        {"profile.zms", 1}, {"data/script/x.zms", 1}, {"a..b.zms", 1},
        {"", 0}, {"/etc/passwd", 0}, {"../x.zms", 0}, {"data/../../x", 0}, {"..", 0},
        {"~/x.zms", 0}, {"C:\\x.zms", 0}, {"data\\x", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(game_path_ok(c.path, PATH_FOR_READ, 0, console_base_dir), c.ok) << c.path;

    for (const char *line : {"exec /etc/passwd", "exec ../x.zms", "ex data/../../x.zms"}) {
        echoed.clear();
        EXPECT_EQ(dispatch(line), 0) << line;
        ASSERT_EQ(echoed.size(), 1u);
        EXPECT_EQ(echoed[0].rfind("Unable to open ", 0), 0u) << echoed[0];
    }
    echoed.clear();
    dispatch("ew ../world.zmm");
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0], "unable to export to ../world.zmm");
    std::string world = test_tmp_path("world.zmm");
    remove(world.c_str());
    echoed.clear();
    dispatch("exportworld world.zmm");
    EXPECT_TRUE(echoed.empty());
    EXPECT_NE(read_whole_file(world, "<missing>"), "<missing>");
    echoed.clear();
    EXPECT_EQ(dispatch("echo x > ../escape.txt"), 1);
    EXPECT_EQ(run_console_script("missing.zms"), 1);
}

TEST_F(ConsoleCommands, SystemRunsOnlyDataBinProgramsWithoutAShell)
{
    // A real program in the scratch folder's data/bin writes its arguments.
    std::string bin = test_tmp_path("data");
    mkdir(bin.c_str(), 0755);
    bin += "/bin";
    mkdir(bin.c_str(), 0755);
    std::string prog = bin + "/note";
    std::string out = test_tmp_path("note.out");
    remove(out.c_str());
    ASSERT_TRUE(write_whole_file(prog, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + out + "\"\n"));
    chmod(prog.c_str(), 0755);
    echoed.clear();
    EXPECT_EQ(dispatch("system note a;b $(id) `x`"), 0);
    std::string written;
    for (int i = 0; i < 200 && (written = read_whole_file(out, "")).empty(); i++)
        usleep(10000);
    // each word arrives as it was typed: nothing is read by a shell
    EXPECT_EQ(written, "a;b|$(id)|`x`|");
    EXPECT_TRUE(echoed.empty());

    std::string plain = bin + "/plain.txt";
    ASSERT_TRUE(write_whole_file(plain, "not a program"));
    chmod(plain.c_str(), 0644);
    struct {
        const char *line;
        const char *echo;
    } refused[] = {
        {"system ../../../bin/sh", "system: ../../../bin/sh is not a program in data/bin"},
        {"system /bin/sh", "system: /bin/sh is not a program in data/bin"},
        {"system .hidden", "system: .hidden is not a program in data/bin"},
        {"system plain.txt", "system: no program data/bin/plain.txt"},
        {"system missing", "system: no program data/bin/missing"},
    };
    for (auto &c : refused) {
        echoed.clear();
        dispatch(c.line);
        ASSERT_EQ(echoed.size(), 1u) << c.line;
        EXPECT_EQ(echoed[0], c.echo);
    }
    // the game server may never start programs: only the player's own line
    // runs the program
    remove(out.c_str());
    echoed.clear();
    EXPECT_EQ(dispatch("system note server", 1), 0);
    EXPECT_EQ(dispatch("system note player"), 0);
    for (int i = 0; i < 200 && (written = read_whole_file(out, "")).empty(); i++)
        usleep(10000);
    EXPECT_EQ(written, "player|");
}

// The window's own commands (a new size, motion blur on) are tested with a
// window: see test_console_commands_gl.cpp.
TEST_F(ConsoleCommands, WindowAndPlayerCommandsCheckTheirNumbers)
{
    echoed.clear();
    dispatch("re 0 768");          // not both above 0: nothing
    dispatch("re 100000 768");     // refused with a line
    dispatch("re 10 10");
    dispatch("re 320 239");        // a height below 240
    dispatch("re 319 240");        // a width below 320
    ASSERT_EQ(echoed.size(), 4u);
    EXPECT_EQ(echoed[0], "resolution 100000 768 is out of range (width 320 to 8192, height 240 "
                         "to 8192)");
    EXPECT_EQ(echoed[2], "resolution 320 239 is out of range (width 320 to 8192, height 240 to "
                         "8192)");
    echoed.clear();
    dispatch("grarrr 0");
    EXPECT_EQ(echoed.back(), "Super Secret Motion Blur toggled off.");

    echoed.clear();
    dispatch("moveplayer 0 nan 0 1");
    dispatch("mp 0 1e300 0 1");
    dispatch("mp 7 0 0 1");
    ASSERT_EQ(echoed.size(), 3u);
    EXPECT_EQ(echoed[0], "moveplayer: position out of range");
    EXPECT_EQ(echoed[1], "moveplayer: position out of range");
    EXPECT_EQ(echoed[2], "moveplayer: no player 7");

    // listequipment writes the equipment line, here into a redirect file
    EquipmentRecord saved_equipment = *get_equipment();
    *get_equipment() = EquipmentRecord{{4, -5, 6}};
    std::string path = test_tmp_path("equipment.txt");
    EXPECT_EQ(dispatch("le > equipment.txt"), 0);
    EXPECT_EQ(read_whole_file(path), "GHOST 0;4 -5 6\n");
    *get_equipment() = saved_equipment;
    // login while not connected sends nothing and says nothing
    echoed.clear();
    dispatch("login bob secret");
    EXPECT_TRUE(echoed.empty());
}

}  // namespace

// Online, "timecolor" colours the own fighter's turn dial now, and again
// after the next game start reads the fighters' looks; 0 gives the dial its
// own colour back.
TEST_F(ConsoleCommands, TimeColourStaysWithTheOwnFighter)
{
    game_type = 1;
    match_state.num_players = 2;
    own_player_index = 1;
    for (auto &c : player_customs)
        c = PlayerCustoms();
    for (auto &l : fighter_looks)
        l.timer_colour = 0;
    EXPECT_EQ(dispatch("timecolor 7"), 0);
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_EQ(echoed[0], "Time color changed to: 7");
    EXPECT_EQ(player_customs[1].timer_col, 7);
    EXPECT_EQ(fighter_looks[1].timer_colour, 7);
    EXPECT_EQ(fighter_looks[0].timer_colour, 0);
    // The next game's looks come from the files (none here): the choice stays.
    load_fighter_looks(0);
    EXPECT_EQ(fighter_looks[1].timer_colour, 7);
    echoed.clear();
    dispatch("timecolor 68");
    EXPECT_EQ(echoed[0], "Invalid input. Please enter a color between 0 and 68");
    EXPECT_EQ(fighter_looks[1].timer_colour, 7);
    dispatch("timecolor 0");
    EXPECT_EQ(fighter_looks[1].timer_colour, 0);
    load_fighter_looks(0);
    EXPECT_EQ(fighter_looks[1].timer_colour, 0);
    game_type = 0;
    own_player_index = -1;
}

// The same lines from the player, a script and the game server: one place
// decides, and each refusal is one line.
TEST_F(ConsoleCommands, EachOriginMayDoItsOwnShare)
{
    // A real program in the scratch folder's data/bin notes its argument.
    std::string bin = test_tmp_path("data");
    mkdir(bin.c_str(), 0755);
    bin += "/bin";
    mkdir(bin.c_str(), 0755);
    std::string out = test_tmp_path("tool.out");
    remove(out.c_str());
    ASSERT_TRUE(write_whole_file(bin + "/tool", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + out + "\"\n"));
    chmod((bin + "/tool").c_str(), 0755);
    ASSERT_TRUE(write_whole_file(test_tmp_path("runs_tool.zms"), "system tool by-exec\n"));

    const int origins[] = {CONSOLE_FROM_PLAYER, CONSOLE_FROM_SCRIPT, CONSOLE_FROM_SERVER};
    const char *const origin_names[] = {"player", "script", "server"};
    struct Case {
        const char *line;
        const char *refusal[3];   // by origin; null: runs
    } cases[] = {
        {"system tool", {nullptr, "a script may not run system", "the server may not run system"}},
        // A console script runs with the origin of the line that ran it.
        {"exec runs_tool.zms", {nullptr, "a script may not run system",
                                "the server may not run exec"}},
    };
    for (const Case &c : cases)
        for (int k = 0; k < 3; k++) {
            echoed.clear();
            std::string line = c.line;
            if (line.rfind("system", 0) == 0)
                line += std::string(" ") + origin_names[k];
            run_console_command(line.c_str(), origins[k]);
            if (c.refusal[k]) {
                ASSERT_FALSE(echoed.empty()) << line;
                EXPECT_EQ(echoed.back(), c.refusal[k]) << line;
            }
        }
    // The programs run side by side, in no set order: once the player's
    // three have noted themselves, the notes hold the player's programs
    // alone.
    run_console_command("system tool end", CONSOLE_FROM_PLAYER);
    std::string written = read_whole_file(out, "");
    for (int i = 0; i < 2000 && std::count(written.begin(), written.end(), '\n') < 3; i++) {
        usleep(10000);
        written = read_whole_file(out, "");
    }
    std::vector<std::string> notes;
    for (size_t p = 0, n; (n = written.find('\n', p)) != std::string::npos; p = n + 1)
        notes.push_back(written.substr(p, n - p));
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<std::string>{"by-exec", "end", "player"}));

    // The widened share of the server: the view's options.
    set_option(OPT_SMOOTHCAM, 1);
    run_console_command("smc 0", CONSOLE_FROM_SERVER);
    EXPECT_EQ(get_option(OPT_SMOOTHCAM), 0);
    const ConsoleCommand *echo_row = &console_command_table[find_console_command("echo")];
    EXPECT_EQ(console_origin_refusal(echo_row, CONSOLE_FROM_SCRIPT, 1), nullptr);
    EXPECT_EQ(console_origin_refusal(echo_row, CONSOLE_FROM_PLAYER, 1), nullptr);
    EXPECT_STREQ(console_origin_refusal(echo_row, CONSOLE_FROM_SERVER, 1),
                 "the server may not redirect console output");
}

// The commands a script's run_cmd reaches are the command rows of the
// scripts' table of reach, each a command of the console; any other is
// refused to a script, by name or alias.
TEST_F(ConsoleCommands, AScriptRunsOnlyTheCommandsOfItsTable)
{
    int listed = 0;
    for (const ReachRow *row = script_reach; row->name; row++)
        if (row->kind == REACH_COMMAND) {
            EXPECT_GE(find_console_command(row->name), 0) << row->name;
            listed++;
        }
    int refused = 0;
    for (int i = 0; console_command_table[i].name; i++) {
        const ConsoleCommand *row = &console_command_table[i];
        const char *why = console_origin_refusal(row, CONSOLE_FROM_SCRIPT, 0);
        EXPECT_EQ(why == nullptr, script_reaches_command(row->name) == 1) << row->name;
        refused += why != nullptr;
    }
    EXPECT_EQ(CONSOLE_COMMANDS, listed + refused);
    EXPECT_EQ(1, refused);   // system
    echoed.clear();
    run_console_command("sy tool", CONSOLE_FROM_SCRIPT);
    ASSERT_FALSE(echoed.empty());
    EXPECT_EQ(echoed.back(), "a script may not run system");
}

// A connect hands the login to the server: a script's goes only to a host
// the player chose (typed, listed), and is otherwise refused with one line.
TEST_F(ConsoleCommands, AScriptConnectsOnlyWhereThePlayerChose)
{
    // No connection to begin on: a connect that goes ahead says it failed,
    // and nothing leaves the machine.
    ClientLinks saved_client = client_links;
    client_links = quiet_client_links();
    forget_chosen_servers();
    char saved_servers_file[sizeof servers_file_path];
    memcpy(saved_servers_file, servers_file_path, sizeof saved_servers_file);
    std::string listed = test_tmp_path("servers.txt");
    ASSERT_TRUE(write_whole_file(listed, "listed.example:4000 The listed one\n"));
    n_strncpyz(servers_file_path, listed.c_str(), sizeof servers_file_path);
    struct Step {
        int origin;
        const char *address;
        bool connects;
    } steps[] = {
        {CONSOLE_FROM_SCRIPT, "thief.example:20184", false},
        {CONSOLE_FROM_SCRIPT, "listed.example:4000", true},
        {CONSOLE_FROM_SCRIPT, "LISTED.example:4000", true},
        {CONSOLE_FROM_SCRIPT, "listed.example", false},   // another port of the listed host
        {CONSOLE_FROM_SCRIPT, "10.1.2.3:7", false},
        {CONSOLE_FROM_PLAYER, "10.1.2.3:7", true},   // typed: the player's choice
        {CONSOLE_FROM_SCRIPT, "10.1.2.3:7", true},
        {CONSOLE_FROM_SCRIPT, "10.1.2.3:8", false},   // the same host, another port
        {CONSOLE_FROM_SCRIPT, "10.1.2.4:7", false},
        {CONSOLE_FROM_SCRIPT, "bad host name", false},
    };
    for (const Step &s : steps) {
        echoed.clear();
        run_console_command((std::string("connect ") + s.address).c_str(), s.origin);
        ASSERT_EQ(echoed.size(), 1u) << s.address;
        if (s.connects)
            EXPECT_EQ(echoed[0], std::string("Failed to connect to ") + s.address);
        else
            EXPECT_EQ(echoed[0], std::string("a script may not connect to ") + s.address +
                                     ": not a server you chose");
    }
    forget_chosen_servers();
    memcpy(servers_file_path, saved_servers_file, sizeof servers_file_path);
    client_links = saved_client;
}

// A script's console lines write through the scripts' write ledger: only
// files scripts made or new ones (never a shipped file, never the player's),
// within the run's bytes; past them a redirect is not put in place and the
// buddy list stays as it was. The player's own lines write what they name,
// uncounted.
TEST_F(ConsoleCommands, AScriptsLinesWriteWithinTheScriptsBounds)
{
    std::string base = test_tmp_path("console_script_writes");
    ASSERT_EQ(system(("rm -rf '" + base + "'").c_str()), 0);
    for (const char *folder : {"", "/data", "/data/mod", "/data/script", "/replay"})
        ASSERT_EQ(mkdir((base + folder).c_str(), 0755), 0) << folder;
    ASSERT_TRUE(write_whole_file(base + "/data/" + SHIPPED_LIST_NAME, "mod/classic.zmm\n"));
    ASSERT_TRUE(write_whole_file(base + "/data/mod/classic.zmm", "shipped mod"));
    ASSERT_TRUE(write_whole_file(base + "/replay/mine.rpl", "the player's replay"));
    snprintf(console_base_dir, sizeof console_base_dir, "%s", base.c_str());
    forget_script_made_files();
    clear_buddies();
    core_outward.file_write_begins = write_ledger_file_begins;
    core_outward.file_write_ends = write_ledger_file_ends;
    core_outward.file_written = write_ledger_file_written;
    WriteLedger ledger{};
    ledger.byte_limit = 300;
    write_ledger_open(&ledger, nullptr, nullptr);

    run_console_command("set > replay/mine.rpl", CONSOLE_FROM_PLAYER);
    EXPECT_GT(read_whole_file(base + "/replay/mine.rpl").size(), 300u);
    ASSERT_TRUE(write_whole_file(base + "/replay/mine.rpl", "the player's replay"));
    EXPECT_EQ(0, ledger.bytes);

    echoed.clear();
    write_ledger_clear_refusal();
    run_console_command("listequipment > replay/mine.rpl", CONSOLE_FROM_SCRIPT);
    run_console_command("exportworld data/mod/classic.zmm", CONSOLE_FROM_SCRIPT);
    run_console_command("povshot ../data/mod/classic.zmm", CONSOLE_FROM_SCRIPT);
    EXPECT_EQ(echoed, (std::vector<std::string>{
                          "Unable to open replay/mine.rpl: a file that scripts did not make",
                          "unable to export to data/mod/classic.zmm",
                          "unable to create file raytrace/../data/mod/classic.zmm"}));
    EXPECT_STRNE("", write_ledger_refusal());   // told to the script's run_cmd
    EXPECT_EQ("the player's replay", read_whole_file(base + "/replay/mine.rpl"));
    EXPECT_EQ("shipped mod", read_whole_file(base + "/data/mod/classic.zmm"));

    run_console_command("listequipment > data/script/eq.txt", CONSOLE_FROM_SCRIPT);
    long long eq = (long long)read_whole_file(base + "/data/script/eq.txt").size();
    EXPECT_GT(eq, 0);
    EXPECT_EQ(eq, ledger.bytes);
    EXPECT_EQ(1, ledger.files);
    run_console_command("listequipment > data/script/eq.txt", CONSOLE_FROM_SCRIPT);   // its own
    EXPECT_EQ(eq, ledger.bytes);

    echoed.clear();
    write_ledger_clear_refusal();
    run_console_command("set > data/script/rules.txt", CONSOLE_FROM_SCRIPT);
    EXPECT_STREQ("the scripts' write budget is spent", write_ledger_refusal());
    EXPECT_FALSE(file_exists((base + "/data/script/rules.txt").c_str()));
    run_console_command("addbuddy scriptpal", CONSOLE_FROM_SCRIPT);
    EXPECT_EQ(0, buddy_count());
    EXPECT_FALSE(file_exists((base + "/data/buddies.txt").c_str()));
    EXPECT_EQ(echoed.back(), "Unable to write data/script/rules.txt");

    run_console_command("addbuddy playerpal", CONSOLE_FROM_PLAYER);
    EXPECT_EQ(1, buddy_count());
    EXPECT_EQ("playerpal\r\n", read_whole_file(base + "/data/buddies.txt"));
    write_ledger_close(&ledger);
    clear_buddies();
    forget_script_made_files();
}

// The game's own files are never written by a redirect or an export, nor
// read by a console script, whoever runs the line.
TEST_F(ConsoleCommands, TheGamesOwnFilesAreOutOfReach)
{
    const char *own[] = {"zm_login.dat", "default.cfg", "servers.txt", "profile.zms"};
    for (const char *name : own)
        ASSERT_TRUE(write_whole_file(test_tmp_path(name), std::string("kept ") + name));
    for (int origin : {CONSOLE_FROM_PLAYER, CONSOLE_FROM_SCRIPT}) {
        for (const char *name : own) {
            echoed.clear();
            std::string line = std::string("echo x > ") + name;
            run_console_command(line.c_str(), origin);
            ASSERT_EQ(echoed.size(), 1u) << line;
            EXPECT_EQ(echoed[0], std::string("Unable to open ") + name +
                                     ": one of the game's own files");
            echoed.clear();
            run_console_command((std::string("exportworld ") + name).c_str(), origin);
            EXPECT_EQ(read_whole_file(test_tmp_path(name)), std::string("kept ") + name);
        }
        echoed.clear();
        run_console_command("exec zm_login.dat", origin);
        ASSERT_EQ(echoed.size(), 1u);
        EXPECT_EQ(echoed[0], "Unable to open zm_login.dat: one of the game's own files");
    }
}
