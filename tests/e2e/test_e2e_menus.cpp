// The menus as a new player meets them: the main menu over the live scene at
// the first start, Esc in and out of it, pages opened by scripts and keys,
// Quit, a replay saved from its page and watched from the replays page, and
// a full-screen switch that leaves the pointer where it was.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace {

// The window's parts: the title band of the pages and the middle of the
// scene, where the fighters stand.
const int TITLE_X = 250, TITLE_Y = 40, TITLE_W = 300, TITLE_H = 40;
const int SCENE_X = 300, SCENE_Y = 330, SCENE_W = 200, SCENE_H = 100;

double brightness(const GameRun &run, const char *ppm, int x, int y, int w, int h)
{
    double rgb[3];
    if (!region_colour(run, ppm, x, y, w, h, rgb))
        return -1;
    return (rgb[0] + rgb[1] + rgb[2]) / 3;
}

// A folder "replay/" without replays.
void empty_replay_folder(GameSetup &setup)
{
    setup.files.push_back({"replay/readme.txt", "no replays here\n"});
}

TEST(E2eMenus, MainMenuOverTheSceneEscAndQuit)
{
    GameSetup setup;
    empty_replay_folder(setup);
    setup.startup_lua = R"(
add_hook("new_game", "e2e", function()
  e2e_log("new_game")
  e2e_mark_after("scene_up", 3)
end)
)";
    // Every action waits for a few frames drawn after the one before.
    setup.actions.push_back({"scene_up", 0, "screenshot menu.ppm"});
    add_actions(setup, {"xdotool key Escape", "screenshot game.ppm"});
    // Esc in game opens the main menu again; its last row quits.
    add_actions(setup, {"xdotool key Escape", "screenshot again.ppm", "xdotool mousemove 400 315",
                        "xdotool click 1"});
    GameRun run = run_game("menus_main", setup);
    EXPECT_TRUE(ended_cleanly(run));
    EXPECT_TRUE(run.exists("default.cfg")) << run.describe();
    // A live game runs behind the menu.
    EXPECT_NE(run.log.find("new_game"), std::string::npos) << run.describe();

    double title_menu = brightness(run, "menu.ppm", TITLE_X, TITLE_Y, TITLE_W, TITLE_H);
    double title_game = brightness(run, "game.ppm", TITLE_X, TITLE_Y, TITLE_W, TITLE_H);
    double title_again = brightness(run, "again.ppm", TITLE_X, TITLE_Y, TITLE_W, TITLE_H);
    double scene_menu = brightness(run, "menu.ppm", SCENE_X, SCENE_Y, SCENE_W, SCENE_H);
    ASSERT_GE(title_menu, 0) << run.describe();
    ASSERT_GE(title_game, 0) << run.describe();
    // The title is drawn over the scene, and the fighters show behind it.
    EXPECT_LT(title_menu, title_game - 15) << title_menu << " " << title_game;
    EXPECT_LT(title_again, title_game - 15) << title_again << " " << title_game;
    EXPECT_LT(scene_menu, 245) << scene_menu;
}

TEST(E2eMenus, ScriptAndKeysMoveBetweenPages)
{
    GameSetup setup;
    empty_replay_folder(setup);
    // Script page 3 is the options page; it hides the game. It opens once
    // the first frames are drawn.
    setup.startup_lua = R"(
local opened = false
add_hook("draw2d", "e2e", function()
  if not opened and e2e_drawn_frames() >= 5 then
    opened = true
    open_menu(3)
    e2e_mark("opened")
  end
end)
)";
    setup.actions.push_back({"opened", 0, "screenshot options.ppm"});
    // Esc leaves the options page for the setup menu (the game behind again),
    // Esc again the main menu, whose Setup row opens setup with Enter.
    add_actions(setup, {"xdotool key Escape", "screenshot setup.ppm", "xdotool key Escape",
                        "xdotool mousemove 790 590",
                        "xdotool key Home Down Down Down Down Down Return", "screenshot setup2.ppm",
                        "term"});
    GameRun run = run_game("menus_pages", setup);
    EXPECT_TRUE(ended_cleanly(run));

    double scene_options = brightness(run, "options.ppm", SCENE_X, SCENE_Y, SCENE_W, SCENE_H);
    double scene_setup = brightness(run, "setup.ppm", SCENE_X, SCENE_Y, SCENE_W, SCENE_H);
    double title_options = brightness(run, "options.ppm", TITLE_X, TITLE_Y, TITLE_W, TITLE_H);
    double title_setup2 = brightness(run, "setup2.ppm", TITLE_X, TITLE_Y, TITLE_W, TITLE_H);
    ASSERT_GE(scene_options, 0) << run.describe();
    ASSERT_GE(scene_setup, 0) << run.describe();
    // The options page stands alone; the setup menu shows the fighters.
    EXPECT_GT(scene_options, 250) << scene_options;
    EXPECT_LT(scene_setup, scene_options - 10) << scene_setup;
    EXPECT_LT(title_options, 235) << title_options;
    EXPECT_LT(title_setup2, 235) << title_setup2;
}

TEST(E2eMenus, SavedReplayIsListedAndLoadsBack)
{
    GameSetup setup;
    empty_replay_folder(setup);
    setup.startup_lua = R"(
e2e_watch_turns()
e2e_log_console("echo")
e2e_mark_on_console("replay/e2efight.rpl", "saved")
add_hook("key_up", "e2e", function(key)
  if key == string.byte("9") then
    e2e_log("replay_mode " .. get_world_state().replay_mode)
    e2e_mark("mode_logged")
  end
end)
)";
    // Close the menu, play a turn to its end, then save it as "e2efight".
    setup.actions.push_back({"", 0, "xdotool key Escape"});
    setup.actions.push_back({"", 0, "xdotool key space", "turn_over"});
    add_actions(setup, {"xdotool key f", "xdotool type e2efight"});
    setup.actions.push_back({"", 0, "xdotool key Return", "saved"});
    // The replays page (third row of the main menu) lists it; Enter plays it.
    add_actions(setup, {"xdotool key Escape", "xdotool mousemove 790 590",
                        "xdotool key Home Down Down Return", "screenshot replays.ppm",
                        "xdotool key Home Return"});
    // The key is heard once the menu has made way for the replay.
    setup.actions.push_back(repeat_until("", "xdotool key 9", "mode_logged", 1000));
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("menus_save", setup);
    EXPECT_TRUE(ended_cleanly(run));
    // Space played the turn once the menu was closed.
    EXPECT_NE(run.log.find("turn runs"), std::string::npos) << run.describe();
    ASSERT_TRUE(run.exists("replay/e2efight.rpl")) << run.describe();
    std::string saved = run.file("replay/e2efight.rpl");
    EXPECT_NE(saved.find("FIGHTNAME 0; e2efight"), std::string::npos) << saved;
    EXPECT_NE(run.log.find("echo > replay/e2efight.rpl"), std::string::npos) << run.describe();
    // The first row of the list holds the name.
    double row = brightness(run, "replays.ppm", 150, 100, 150, 16);
    double below = brightness(run, "replays.ppm", 150, 200, 150, 16);
    ASSERT_GE(row, 0) << run.describe();
    EXPECT_LT(row, below - 5) << row << " " << below;
    // Chosen from the list, it plays as a replay.
    size_t saved_at = run.log.find("echo > replay/e2efight.rpl");
    ASSERT_NE(saved_at, std::string::npos);
    EXPECT_NE(run.log.find("replay_mode 1", saved_at), std::string::npos) << run.log;
}

TEST(E2eMenus, ControlBarButtonsAct)
{
    GameSetup setup;
    empty_replay_folder(setup);
    setup.startup_lua = "e2e_watch_turns()\n";
    add_actions(setup, {"xdotool key Escape", "screenshot before.ppm"});
    // Help: the second icon at the left edge, below the middle. Each step
    // waits for frames drawn after the one before, so the hover is seen
    // before the click.
    add_actions(setup, {"xdotool mousemove 16 318", "xdotool mousemove 18 320", "xdotool click 1",
                        "screenshot help.ppm"});
    // Any key closes the help page; Next Turn of the play bar runs the turn.
    add_actions(setup, {"xdotool key Escape", "xdotool mousemove 430 506",
                        "xdotool mousemove 432 508"});
    setup.actions.push_back({"", 0, "xdotool click 1", "turn_runs"});
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("menus_bar", setup);
    EXPECT_TRUE(ended_cleanly(run));
    // The help page's title band darkens the top of the window.
    double before = brightness(run, "before.ppm", 250, 75, 300, 30);
    double help = brightness(run, "help.ppm", 250, 75, 300, 30);
    ASSERT_GE(before, 0) << run.describe();
    EXPECT_LT(help, before - 10) << help << " " << before;
    EXPECT_NE(run.log.find("turn runs"), std::string::npos) << run.describe();
}


TEST(E2eMenus, StoredLoginNamesThePlayerAndProfileRuns)
{
    GameSetup setup;
    empty_replay_folder(setup);
    setup.files.push_back({"zm_login.dat", login_file("tester", "secret")});
    setup.files.push_back({"profile.zms", "echo profile ran\n"});
    setup.startup_lua = R"(
e2e_log_console("echo")
e2e_mark_on_console("replay/named.rpl", "saved")
)";
    // The save page's author row holds the player's name; the file names the fighter.
    add_actions(setup, {"xdotool key Escape", "xdotool key f", "xdotool type named"});
    setup.actions.push_back({"", 0, "xdotool key Return", "saved"});
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("menus_login", setup);
    EXPECT_TRUE(ended_cleanly(run));
    EXPECT_NE(run.log.find("echo profile ran"), std::string::npos) << run.describe();
    std::string saved = run.file("replay/named.rpl");
    EXPECT_NE(saved.find("BOUT 0; tester"), std::string::npos) << saved << run.describe();
    EXPECT_NE(saved.find("AUTHOR 0; tester"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("secret"), std::string::npos);
}

}  // namespace

// Ctrl+Enter on the main menu switches to full screen, the pointer staying
// where the player left it (in window terms): beside the rows, Enter or a
// click then chooses nothing (the screen's centre is the "Quit" row), and
// the game goes on.
TEST(E2eMenus, FullScreenSwitchLeavesThePointerAndTheGameRunning)
{
    const struct {
        const char *what, *input;
    } cases[] = {
        {"Enter", "xdotool key Return"},
        {"a click", "xdotool click 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GameSetup setup;
        setup.args = {"-autoupdate", "0"};
        setup.files.push_back({"replay/readme.txt", "no replays\n"});
        setup.startup_lua = R"(
e2e_log_console()
e2e_on_key(293, function()
  e2e_log("alive " .. tostring(get_option("fullscreen")))
  e2e_mark("alive")
end)
)";
        // The pointer rests beside the rows, in the window's lower left.
        setup.actions.push_back({"", 0, "xdotool mousemove 60 560"});
        // Return goes up while ctrl is held: the switch.
        setup.actions.push_back({"", 0, "xdotool keydown ctrl key Return keyup ctrl"});
        GameAction input{"", 0, c.input};
        input.frames = 20;
        setup.actions.push_back(input);
        // Off the menu, into the game, whose key hook answers.
        GameAction leave{"", 0, "xdotool key Escape"};
        leave.frames = 20;
        setup.actions.push_back(leave);
        setup.actions.push_back(repeat_until("", "xdotool key F12", "alive", 1000));
        setup.actions.push_back({"alive", 0, "term"});
        GameRun run = run_game("keep_fullscreen", setup);
        EXPECT_TRUE(ended_cleanly(run));
        EXPECT_TRUE(run.exists("alive")) << run.describe();
        EXPECT_NE(run.log.find("alive 1"), std::string::npos) << run.describe();
    }
}
