// Lua API on the game as a whole: usage errors, the flow and selection
// setters, and the state queries read back from the core records.
#include "script_fixture.h"

#include <cstring>

#include <SDL/SDL.h>

#include "core/bout.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/rules.h"
#include "platform/camera.h"
#include "platform/loop.h"
#include "platform/sound.h"
#include "script/api_game.h"

namespace {

// The hook lambdas below capture nothing, so whatever they record is kept in file-scope values
// like these. SetUp clears both before each test, and -1 in echoed_kind means no echo has arrived
// yet.
std::string echoed;
int echoed_kind = -1;

// SetUp copies every global that a test in this file writes, and TearDown writes it back. The
// match record, rules, shell hooks and selection all outlive the fixture, so without this one
// test's values would carry into the next.
class ApiGame : public ScriptFolder {
protected:
    MatchState saved_match{};
    ScriptShell saved_shell{};
    CoreOutward saved_outward{};
    // Slots 0 to 4 hold selected_player, selected_joint, game_type, num_bouts and replay_mode, in
    // that order. SetUp and TearDown must use the same slot for each value.
    int32_t saved_values[6]{};
    GameRules saved_rules{}, saved_setup{};

    void SetUp() override
    {
        ScriptFolder::SetUp();
        saved_match = match_state;
        saved_rules = current_rules;
        saved_setup = setup_rules;
        saved_shell = script_shell;
        saved_outward = core_outward;
        saved_values[0] = selected_player;
        saved_values[1] = selected_joint;
        saved_values[2] = game_type;
        saved_values[3] = num_bouts;
        saved_values[4] = replay_mode;
        // The empty startup script is written before the engine is created, and a nonzero result
        // from creation ends the test at once.
        script("startup.lua", "");
        ASSERT_EQ(0, create_script_engine(&engine));
        echoed.clear();
        echoed_kind = -1;
        // The console echo is replaced only after the engine exists. The saved shell that TearDown
        // puts back removes this recorder again.
        script_shell.echo_nohook = [](const char *text, int kind) {
            echoed = text;
            echoed_kind = kind;
        };
    }
    void TearDown() override
    {
        match_state = saved_match;
        current_rules = saved_rules;
        setup_rules = saved_setup;
        script_shell = saved_shell;
        core_outward = saved_outward;
        selected_player = saved_values[0];
        selected_joint = saved_values[1];
        game_type = saved_values[2];
        num_bouts = saved_values[3];
        replay_mode = saved_values[4];
        ScriptFolder::TearDown();
    }
};

TEST_F(ApiGame, TooFewArgumentsRaiseTheUsageTexts)
{
    const struct {
        const char *call;
        const char *text;
    } cases[] = {
        {"echo()", "Usage: echo(string message)\n"},
        {"set_ghost()", "Usage: set_ghost(number ghost_mode[0|1|2])\n"},
        {"get_game_rules(1)", "Usage: rules = get_game_rules()\n"},
        {"select_player()", "Usage: select_player(integer player)\n"},
        {"set_camera_pos(1, 2)", "Usage: set_camera_pos(number pos_x, number pos_y, number pos_z)\n"},
        {"set_camera_lookat(1)", "Usage: set_camera_lookat(number pos_x, number pos_y, number pos_z)\n"},
        {"set_fov()", "Usage: set_fov(integer deg)\n"},
        {"set_volume()", "Usage: set_volume(integer volume)\n"},
        {"screenshot()", "Usage: screenshot(string filename, [number filetype])\n"},
        {"open_url()", "Usage: open_url(string URL)\n"},
        {"load_player(0)", "Usage: load_player(integer player, string nick)\n"},
        {"run_cmd()", "Usage: run_cmd(string command)\n"},
        {"run_cmd({})", "Usage: run_cmd(string command)\n"},
        {"open_menu()", "Usage: open_menu(int menu)"},
        {"get_option()", "Usage: value = get_option(string option_name)\n"},
        {"set_option('x')", "Usage: set_option(string option_name, integer value)\n"},
    };
    // Each call must compile, so the failure always comes from running it. Popping the message
    // returns the stack to where it was for the next row.
    for (const auto &c : cases) {
        lua_State *L = engine.state;
        ASSERT_EQ(0, luaL_loadstring(L, c.call));
        ASSERT_NE(0, lua_pcall(L, 0, 0, 0)) << c.call;
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        // The message carries the chunk position before the usage text.
        ASSERT_GE(message.size(), strlen(c.text)) << c.call;
        // Only the tail is compared, trailing newline included. open_menu's text has none, so
        // adding one to its expected row would make it fail.
        EXPECT_EQ(c.text, message.substr(message.size() - strlen(c.text))) << c.call;
    }
}

TEST_F(ApiGame, FlowSettersReachTheMatchRecord)
{
    // These fields are set to known values because match_state otherwise holds whatever the game
    // or an earlier test left in it. TearDown restores the saved record.
    replay_mode = 0;
    match_state.ghost_mode = GHOST_OFF;
    match_state.game_over = 0;
    ASSERT_TRUE(run("freeze_game()"));
    EXPECT_EQ(1, match_state.game_paused);
    EXPECT_EQ("1", eval("is_game_frozen()"));
    // eval passes the result through tostring, so only this type check tells a number 1 apart from
    // a string or a boolean.
    EXPECT_EQ("number", eval("type(is_game_frozen())"));
    ASSERT_TRUE(run("unfreeze_game()"));
    EXPECT_EQ(0, match_state.game_paused);
    EXPECT_EQ("0", eval("is_game_frozen()"));

    // Modes outside 0..2 do nothing; a non-numeric string reads as 0.
    match_state.ghost_mode = 2;
    // With mode 2 already in place, a refused value shows as get_ghost still reading 2 after the
    // call.
    ASSERT_TRUE(run("set_ghost(5)"));
    EXPECT_EQ("2", eval("get_ghost()"));

    // Online, the replay is never restarted.
    static int rewinds;
    // Static because the captureless lambda can only count into storage outside itself. game_type
    // 1 is the online case with no rewind; 0 is the offline case, where begin_replay is called
    // once.
    rewinds = 0;
    core_outward.begin_replay = [] { rewinds++; };
    game_type = 1;
    ASSERT_TRUE(run("rewind_replay()"));
    EXPECT_EQ(0, rewinds);
    game_type = 0;
    ASSERT_TRUE(run("rewind_replay()"));
    EXPECT_EQ(1, rewinds);
}

TEST_F(ApiGame, SelectPlayerClearsSelectsOrIgnores)
{
    match_state.num_players = 2;
    selected_player = 0;
    selected_joint = JOINT_R_AXILLA;
    const struct {
        const char *call;
        int player, joint;
    } steps[] = {
        {"select_player(1)", 1, 4},
        {"select_player(2)", 1, 4},   // num_players: ignored, no error
        {"select_player(-7)", 1, 4},
        {"select_player(-1)", -1, -1},
    };
    // Rows run in order on the same state, so each expectation is the selection after that row. 2
    // (equal to num_players) and -7 leave player 1 and joint 4 untouched, while -1 clears both to
    // -1.
    for (const auto &s : steps) {
        ASSERT_TRUE(run(s.call)) << s.call;
        EXPECT_EQ(s.player, selected_player) << s.call;
        EXPECT_EQ(s.joint, selected_joint) << s.call;
    }
    // A string that is not a number makes select_player raise an error, unlike the camera setters,
    // which read it as 0.
    EXPECT_FALSE(run("select_player('x')"));

    // In the game a fighter is selected through the shell, as a click does
    // (sound, selection reset, the fighter's ghost); out of range goes nowhere.
    static std::vector<int> chosen;
    chosen.clear();
    script_shell.select_player = [](int p) { chosen.push_back(p); };
    selected_player = 0;
    // Through the hook, 1 and 0 reach the shell and 2 is dropped, giving {1, 0}. The hook changes
    // no selection, so selected_player keeps the 0 set before.
    ASSERT_TRUE(run("select_player(1) select_player(2) select_player(0)"));
    EXPECT_EQ(chosen, (std::vector<int>{1, 0}));
    EXPECT_EQ(0, selected_player);   // the shell's business, not the script's
    script_shell.select_player = nullptr;
}

TEST_F(ApiGame, EchoGoesToTheConsoleAsInGameText)
{
    ASSERT_TRUE(run("echo('hello')"));
    EXPECT_EQ("hello", echoed);
    EXPECT_EQ(MSG_INGAME, echoed_kind);
    // A number is echoed as its text form, so 12 arrives as "12".
    ASSERT_TRUE(run("echo(12)"));
    EXPECT_EQ("12", echoed);
    ASSERT_TRUE(run("echo({})"));   // no text: an empty line
    EXPECT_EQ("", echoed);
}

TEST_F(ApiGame, QueriesReadTheCoreRecords)
{
    match_state.num_players = 2;
    match_state.match_frame = 123;
    selected_player = 1;
    num_bouts = 2;
    snprintf(bout_list[0].name, sizeof bout_list[0].name, "alpha");
    snprintf(bout_list[1].name, sizeof bout_list[1].name, "beta");
    // Both tables are taken once into globals and then read back field by field with eval.
    // get_bouts lists the bout_list names up to num_bouts, so the two names come back joined as
    // alpha,beta.
    ASSERT_TRUE(run("w = get_world_state() b = get_bouts()"));
    EXPECT_EQ("123", eval("w.match_frame"));
    EXPECT_EQ("2", eval("w.num_players"));
    EXPECT_EQ("1", eval("w.selected_player"));
    EXPECT_EQ("2", eval("w.num_bouts"));
    EXPECT_EQ("alpha,beta", eval("table.concat(b, ',')"));
    // get_customs returns no values at all here, so select('#') counts 0.
    EXPECT_EQ("0", eval("select('#', get_customs())"));

    // A count beyond the list is held to its size.
    num_bouts = 1000;
    EXPECT_EQ(std::to_string(MAX_BOUTS), eval("#get_bouts()"));

    current_rules.matchframes = 777;
    ASSERT_TRUE(run("r = get_game_rules()"));
    EXPECT_EQ("777", eval("r.matchframes"));
    EXPECT_EQ("string", eval("type(r.mod)"));
    EXPECT_EQ("string", eval("type(r.motd)"));
    int count = 0;
    // game_rule_options ends with a row whose id is -1. The rules table must hold exactly one key
    // for each row before that one.
    for (const GameRuleOption *row = game_rule_options; row->id != -1; row++)
        count++;
    EXPECT_EQ(std::to_string(count), eval("(function() local n = 0 for _ in pairs(r) do n = n + 1 end return n end)()"));
}

TEST_F(ApiGame, SetDefaultRulesFillsTheSetupRules)
{
    GameRules expected{};
    fill_default_rules(0, &expected);
    // -5 is stored first so that a setter which wrote nothing would leave a value the comparison
    // can tell apart from a fresh default.
    setup_rules.matchframes = -5;
    ASSERT_TRUE(run("set_default_rules()"));
    EXPECT_EQ(expected.matchframes, setup_rules.matchframes);
    EXPECT_EQ(expected.turn_time_limit, setup_rules.turn_time_limit);
}

// A stand-in option table of two rows and a recorder of menu pages.
int fake_width = 1024;
// The set_option hook writes this value and find_option reads it back, so a value set from a
// script comes back from get_option.
int fake_autosave = 0;
// -100 means no menu page was opened; it is put back before each open_menu call.
int opened_page = -100;
std::string last_command;

TEST_F(ApiGame, OptionsMenusAndCommandsGoThroughTheShell)
{
    // Without an option table the window keeps its default size.
    script_shell.find_option = nullptr;
    EXPECT_EQ("800 600", eval("(function() local w, h = get_window_size() return w .. ' ' .. h end)()"));

    // The lookup returns 0 for a known name after writing its value, and 1 for any other name.
    // Height is not known to it, so only the width changes, giving 1024 600.
    script_shell.find_option = [](const char *name, int *value) {
        if (!strcmp(name, "width"))
            *value = fake_width;
        else if (!strcmp(name, "autosave"))
            *value = fake_autosave;
        else
            return 1;
        return 0;
    };
    script_shell.set_option = [](const char *name, int value) {
        if (!strcmp(name, "autosave"))
            fake_autosave = value;
    };
    EXPECT_EQ("1024 600", eval("(function() local w, h = get_window_size() return w .. ' ' .. h end)()"));
    ASSERT_TRUE(run("set_option('autosave', 3) set_option('nosuch', 1)"));
    EXPECT_EQ("3", eval("get_option('autosave')"));
    // An unknown option gives no return values at all. Assigning that call to v therefore sets v
    // to nil over its earlier 5.
    EXPECT_EQ("0", eval("select('#', get_option('nosuch'))"));
    ASSERT_TRUE(run("v = 5 v = get_option('nosuch')"));
    EXPECT_EQ("nil", eval("v"));

    script_shell.switch_menu = [](int page) { opened_page = page; };
    const struct {
        int menu, page;
    } menus[] = {{1, 0}, {2, 1}, {3, 9}, {4, 12}, {5, 11}, {6, 2}, {7, 3},
                 {8, 5}, {9, 4}, {11, 7}, {12, 6}, {13, 8}, {0, -100},
                 {10, -100}, {14, -100}, {-1, -100}};
    // Each menu number opens the page listed beside it. 0, 10, 14 and -1 open none, so opened_page
    // stays at -100.
    for (const auto &m : menus) {
        opened_page = -100;
        ASSERT_TRUE(run("open_menu(" + std::to_string(m.menu) + ")"));
        EXPECT_EQ(m.page, opened_page) << m.menu;
    }

    // A script's line is marked as a script's, for the console to judge.
    core_outward.run_console_command = [](const char *text, int origin) {
        last_command = text + std::string(origin == CONSOLE_FROM_SCRIPT   ? " (script)"
                                          : origin == CONSOLE_FROM_SERVER ? " (server)"
                                                                          : "");
    };
    ASSERT_TRUE(run("run_cmd('echo hi')"));
    EXPECT_EQ("echo hi (script)", last_command);
    // A number given to run_cmd is passed on as its text.
    ASSERT_TRUE(run("run_cmd(42)"));
    EXPECT_EQ("42 (script)", last_command);

    // Only the two shift bits of the modifier state reach scripts.
    SDL_SetModState((SDLMod)(0x40 | 2));
    EXPECT_EQ("2", eval("get_shift_key_state()"));
    SDL_SetModState(KMOD_NONE);
    // get_errno returns whatever the shell's error_flag hook returns, here 1.
    script_shell.error_flag = [] { return 1; };
    EXPECT_EQ("1", eval("get_errno()"));
}

TEST_F(ApiGame, CameraAndSoundReachThePlatform)
{
    CameraState saved_camera = camera_state;
    int saved_sound = sound_enabled, saved_volume = effect_volume;
    audio_unavailable = 0;

    // Unchecked numbers: a string that is no number reads as 0.
    ASSERT_TRUE(run("set_camera_pos(1, 2.5, 'x') set_camera_lookat(-4, 5, 6) set_fov(70)"));
    EXPECT_EQ(1.0f, camera_state.position[0]);
    EXPECT_EQ(2.5f, camera_state.position[1]);
    EXPECT_EQ(0.0f, camera_state.position[2]);
    EXPECT_EQ(-4.0f, camera_state.lookat[0]);
    EXPECT_EQ(70.0f, camera_state.fov);
    ASSERT_TRUE(run("c = get_camera_info()"));
    // get_camera_info reads the same camera_state back, so the 0 that came from 'x' appears in
    // pos.z.
    EXPECT_EQ("1 2.5 0 / -4 5 6", eval("c.pos.x .. ' ' .. c.pos.y .. ' ' .. c.pos.z .. ' / ' .. "
                                       "c.lookat.x .. ' ' .. c.lookat.y .. ' ' .. c.lookat.z"));

    ASSERT_TRUE(run("disable_sound()"));
    EXPECT_EQ(0, sound_enabled);
    EXPECT_EQ("0", eval("get_volume()")) << "no volume while sound is off";
    ASSERT_TRUE(run("enable_sound() set_volume(40)"));
    EXPECT_EQ(1, sound_enabled);
    EXPECT_EQ(40, effect_volume);
    EXPECT_EQ("40", eval("get_volume()"));
    // set_volume checks its argument, so a non-numeric string raises an error instead of reading
    // as 0.
    EXPECT_FALSE(run("set_volume('loud')"));
    // The camera and volume are put back by hand because the fixture does not save them.
    // sound_enabled is restored last, after the volume.
    camera_state = saved_camera;
    sound_enabled = 0;
    set_effect_volume(saved_volume);
    sound_enabled = saved_sound;
}

// Records what reached the browser or load_player hook. It is cleared before each case, so an
// empty text after the call means the call was refused before reaching the hook.
std::string outside_call;

TEST_F(ApiGame, OutsideActionsTakeOnlyPlainNames)
{
    // load_player writes a fighter of the current game.
    match_state.num_players = 2;
    // Screenshots: a plain name reaches the saver, which has no frame here
    // and answers -1; any other name is refused before.
    const struct {
        const char *call;
        bool refused;
    } shots[] = {
        {"screenshot('shot.bmp')", false}, {"screenshot('shot.ppm', 1)", false},
        {"screenshot('shot', 7)", false},  {"screenshot('../etc/x')", true},
        {"screenshot('a/b')", true},       {"screenshot('')", true},
        {"screenshot('..')", true},
    };
    for (const auto &c : shots) {
        // Stderr is captured per call, so one name's refusal line is never counted for another.
        // Every name, refused or not, evaluates to -1.
        testing::internal::CaptureStderr();
        EXPECT_EQ("-1", eval(c.call)) << c.call;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.refused, err.find("screenshot: refused file name") != std::string::npos)
            << c.call;
    }
    script_shell.launch_browser = [](const char *url) { outside_call = url; };
    frame_tick += 1000000;   // no page opened by a script lately
    script_shell.load_player_custom = [](int player, const char *nick) {
        outside_call = std::to_string(player) + " " + nick;
        return 0;
    };
    const struct {
        const char *call;
        const char *result;   // nullptr: no result value
        const char *reached;  // "" when refused
    } cases[] = {
        {"open_url('https://example.org/a?b=1&c=2')", nullptr, "https://example.org/a?b=1&c=2"},
        {"open_url('http://x.org/;rm -rf')", nullptr, ""},
        {"open_url('http://x.org/$(id)')", nullptr, ""},
        {"open_url('http://x.org/`id`')", nullptr, ""},
        {"open_url('file:///etc/passwd')", nullptr, ""},
        {"open_url(\"http://x.org/'\")", nullptr, ""},
        {"open_url('http://x.org/' .. string.rep('a', 300))", nullptr, ""},
        {"load_player(1, 'someone')", nullptr, "1 someone"},
        {"load_player(1, '../../x')", nullptr, ""},
    };
    // Rows with a result are read through eval; the others run as statements that must not raise.
    // In both cases the hook record shows whether the value got through.
    for (const auto &c : cases) {
        outside_call.clear();
        if (c.result) {
            EXPECT_EQ(c.result, eval(c.call)) << c.call;
        } else {
            EXPECT_TRUE(run(c.call)) << c.call;
        }
        EXPECT_EQ(c.reached, outside_call) << c.call;
    }
}

}  // namespace
