// The menus as a new player meets them: the main menu over the live scene at
// the first start, Esc in and out of it, pages opened by scripts and keys,
// Quit, a replay saved from its page and watched from the replays page, a
// full-screen switch that leaves the pointer where it was; keys pressed the
// way a hand (or xdotool) lets go of them, a saved replay's title over the
// menus, the console's help, and the pages read one after the other.
#include <gtest/gtest.h>

#include "e2e/e2e_steps.h"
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
    setup.startup_lua = lua_open_options_page();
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

namespace {

// The match behind the menus with its ghost preview off, held still:
// "ready" once it stands.
const char still_match_lua[] = R"(
add_hook("new_game", "e2e_still", function() set_ghost(0) e2e_mark_after("still", 30) end)
)";

// From the game through Esc, Setup and Options; the page left with Enter
// (with `edit` typed into the hovered row first, when given).
void options_round_trip(GameSetup &setup, const char *picture, const char *edit)
{
    add_actions(setup, {"xdotool key Escape", "xdotool mousemove 400 285", "xdotool click 1",
                        "xdotool mousemove 400 135", "xdotool click 1"});
    if (edit) {
        // Soft Shadows: the eleventh row of the page.
        add_actions(setup, {"xdotool mousemove 200 330", "xdotool key BackSpace"});
        setup.actions.push_back({"", 0, std::string("xdotool type ") + edit});
    }
    setup.actions.push_back({"", 0, "xdotool key Return"});
    GameAction shot{"", 0, std::string("screenshot ") + picture};
    shot.frames = 40;   // the camera settles where the menu left it
    setup.actions.push_back(shot);
}

}  // namespace

// "Soft Shadows" changed on the Options page shows as soon as the page is
// left: two round trips without a change give the same picture, the one
// that turns it off another.
TEST(E2eMenus, OptionsPageShadowChoiceShowsWhenThePageIsLeft)
{
    GameSetup setup;
    empty_replay_folder(setup);
    setup.args = {"-shaders", "1"};
    setup.startup_lua = std::string(still_match_lua) + R"(
add_hook("draw2d", "e2e_shaders", function()
  if e2e_drawn_frames() == 10 then e2e_log("shaders " .. get_option("shaders")) end
end)
)";
    setup.actions.push_back({"still", 0, "xdotool key Escape"});
    options_round_trip(setup, "first.ppm", nullptr);
    options_round_trip(setup, "again.ppm", nullptr);
    options_round_trip(setup, "soft_off.ppm", "0");
    setup.actions.push_back({"", 0, "term"});
    setup.timeout_ms = 240000;
    GameRun run = run_game("menus_soft_shadows", setup);
    ASSERT_FALSE(run.timed_out) << run.describe();
    if (tagged(run.log, "shaders ") != std::vector<std::string>{"1"})
        GTEST_SKIP() << "no shader support on this display";
    // The scene below the HUD and above the bar.
    int same = count_differing_pixels(run, "first.ppm", "again.ppm", 0, 100, 800, 360, 40);
    int changed = count_differing_pixels(run, "first.ppm", "soft_off.ppm", 0, 100, 800, 360, 40);
    ASSERT_GE(same, 0) << run.describe();
    EXPECT_LT(same, 200) << "the scene moves by itself";
    EXPECT_GT(changed, 2000) << "soft shadows off changed nothing on the screen";
}

namespace {

// The Mods page's parts: its rows (17 pixels from y 100, from x 150) and
// the line under them that names the loaded mod.
const int MOD_ROWS_X = 140, MOD_ROWS_Y = 98, MOD_ROWS_W = 500, MOD_ROWS_H = 72;
const int LOADED_X = 0, LOADED_Y = 496, LOADED_W = 800, LOADED_H = 30;

}  // namespace

// The keys' row stays highlighted when the pointer leaves the list, and
// Enter loads that mod; the page then names it, and its last row goes back
// to the standard game.
TEST(E2eMenus, ModsPageKeepsTheKeysRowAndSaysWhatIsLoaded)
{
    GameSetup setup;
    empty_replay_folder(setup);
    setup.startup_lua = R"(
add_hook("new_game", "e2e", function()
  e2e_log("mod " .. tostring(get_game_rules().mod))
  e2e_mark_after("game", 5)
end)
)";
    // Setup, then Mods (its second row).
    add_actions(setup, {"xdotool mousemove 400 285", "xdotool click 1",
                        "xdotool mousemove 400 165", "xdotool click 1",
                        "xdotool mousemove 790 590", "screenshot mods.ppm",
                        "xdotool key Home Down Down", "screenshot keyed.ppm",
                        "xdotool mousemove 780 20", "xdotool mousemove 790 580",
                        "screenshot pointer_off.ppm"});
    setup.actions.push_back({"", 0, "rm -f game"});
    setup.actions.push_back({"", 0, "xdotool key Return", "game"});
    // Back on the page: the loaded mod is named; the last row is the
    // standard game.
    add_actions(setup, {"xdotool key Escape", "xdotool mousemove 400 285", "xdotool click 1",
                        "xdotool mousemove 400 165", "xdotool click 1",
                        "xdotool mousemove 790 590", "screenshot loaded.ppm"});
    setup.actions.push_back({"", 0, "rm -f game"});
    setup.actions.push_back({"", 0, "xdotool key End Return", "game"});
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("menus_mods_keys", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();

    // The keys moved the highlight; the pointer leaving kept it.
    int moved = count_differing_pixels(run, "mods.ppm", "keyed.ppm", MOD_ROWS_X, MOD_ROWS_Y,
                                       MOD_ROWS_W, MOD_ROWS_H, 40);
    int kept = count_differing_pixels(run, "keyed.ppm", "pointer_off.ppm", MOD_ROWS_X,
                                      MOD_ROWS_Y, MOD_ROWS_W, MOD_ROWS_H, 40);
    ASSERT_GE(moved, 0) << run.describe();
    EXPECT_GT(moved, 20) << run.describe();
    EXPECT_LT(kept, 5) << "the highlight went with the pointer";
    // Enter loaded the third mod of the list, the highlighted one.
    std::vector<std::string> mods = tagged(run.log, "mod ");
    ASSERT_GE(mods.size(), 3u) << run.describe();
    EXPECT_NE(mods[1], mods[0]) << run.describe();
    EXPECT_NE(mods[1].find(".zmm"), std::string::npos) << run.describe();
    int differ = count_differing_pixels(run, "mods.ppm", "loaded.ppm", LOADED_X, LOADED_Y,
                                        LOADED_W, LOADED_H, 40);
    EXPECT_GT(differ, 20) << "the page does not say which mod is loaded";
    EXPECT_EQ(mods.back(), "classic") << run.describe();
}

// 't' on the main menu opens the chat as in a match: the letters typed
// next go into it, Enter runs the line and the main menu is back.
TEST(E2eMenus, TOnTheMainMenuOpensTheChat)
{
    GameSetup setup;
    empty_replay_folder(setup);
    setup.startup_lua = R"(
e2e_log_console("console")
add_hook("exit_freeze", "e2e", function() e2e_log("match runs") end)
)";
    add_actions(setup, {"xdotool mousemove 790 590", "screenshot menu.ppm", "xdotool key t",
                        "screenshot chat.ppm", "xdotool type /echo", "xdotool key space",
                        "xdotool type pz"});
    setup.actions.push_back({"", 0, "xdotool key Return"});
    add_actions(setup, {"screenshot back.ppm", "term"});
    GameRun run = run_game("menus_t_chat", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    // The say box at the bottom left.
    int chat = count_differing_pixels(run, "menu.ppm", "chat.ppm", 0, 490, 400, 40, 40);
    ASSERT_GE(chat, 0) << run.describe();
    EXPECT_GT(chat, 20) << "no chat box";
    EXPECT_NE(run.log.find("console pz"), std::string::npos) << run.describe();
    EXPECT_EQ(run.log.find("match runs"), std::string::npos) << run.describe();
    // The main menu's title stands again, where the chat showed the match.
    double title_chat = brightness(run, "chat.ppm", TITLE_X, TITLE_Y, TITLE_W, TITLE_H);
    double title_back = brightness(run, "back.ppm", TITLE_X, TITLE_Y, TITLE_W, TITLE_H);
    ASSERT_GE(title_back, 0) << run.describe();
    EXPECT_LT(title_back, title_chat - 15) << title_back << " " << title_chat;
}

namespace {

// Logs "mode N" whenever the replay mode changes (draw2d runs in replays
// too); marks "replaying" when a replay first plays and "live_again" when
// a live game follows it.
const char replay_mode_lua[] = R"(
local last = -1
local replayed = false
add_hook("draw2d", "e2e", function()
  local m = get_world_state().replay_mode
  if m ~= last then
    last = m
    e2e_log("mode " .. m)
    if m ~= 0 then
      replayed = true
      e2e_mark("replaying")
    elseif replayed then
      e2e_mark("live_again")
    end
  end
end)
)";

std::string last_line_with(const std::string &text, const std::string &prefix)
{
    size_t at = text.rfind(prefix);
    if (at == std::string::npos)
        return "";
    size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace

// "xdotool key ctrl+n" lets go of Ctrl before n: the new game must still start.
TEST(E2eMenus, CtrlNStartsANewGameWhicheverKeyIsReleasedFirst)
{
    GameSetup setup;
    empty_replay_folder(setup);
    setup.startup_lua = replay_mode_lua;
    setup.actions.push_back({"", 0, "xdotool key Escape"});
    setup.actions.push_back({"", 0, "xdotool key r", "replaying"});
    setup.actions.push_back({"", 0, "xdotool key ctrl+n", "live_again"});
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("walk_ctrl_n", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    // r started the replay, Ctrl+n left it for a new live game.
    ASSERT_NE(run.log.find("mode 1"), std::string::npos) << run.describe();
    EXPECT_EQ(last_line_with(run.log, "mode "), "mode 0") << run.log;
}

// A replay's title stands under the scores in game; on the menu pages it
// would write over the page's own title, so it is left out there.
TEST(E2eMenus, ReplayTitleStaysOffTheMenuPages)
{
    GameSetup setup;
    empty_replay_folder(setup);
    setup.startup_lua = std::string(replay_mode_lua) + R"(
e2e_mark_on_console("WWWWWWWW", "saved")
)";
    // Each action waits for frames drawn after the one before. The replay
    // is held still ('p') and the main menu seen over it before it has a
    // title, then again once it has one.
    setup.actions.push_back({"", 0, "xdotool mousemove 790 590 key Escape"});
    setup.actions.push_back({"", 0, "xdotool key r", "replaying"});
    add_actions(setup, {"xdotool key p", "xdotool key Escape", "screenshot untitled_menu.ppm",
                        "xdotool key Escape", "xdotool key f",
                        "xdotool type --delay 20 WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"});
    setup.actions.push_back({"", 0, "xdotool key Return", "saved"});
    add_actions(setup, {"screenshot game.ppm", "xdotool key Escape", "screenshot menu.ppm",
                        "term"});
    GameRun run = run_game("walk_title", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    // The band of the replay title, between the names at the sides: the
    // long title shows there in game; on the main menu the band is as it
    // was before the replay had a title (the menu's own title alone).
    int l0 = -1, r0 = -1;
    ASSERT_TRUE(dark_extent(run, "game.ppm", 220, 62, 360, 14, 120, &l0, &r0)) << run.describe();
    EXPECT_GE(l0, 0) << "the title is not shown in game";
    int over = count_differing_pixels(run, "untitled_menu.ppm", "menu.ppm", 220, 62, 360, 14, 60);
    ASSERT_GE(over, 0) << run.describe();
    EXPECT_LT(over, 10) << "title drawn over the main menu";
}

// The About page: its credit lines end left of the logo beside them.
TEST(E2eMenus, AboutCreditsClearTheLogo)
{
    GameSetup setup;
    empty_replay_folder(setup);
    // Setup, then About (the sixth row).
    add_actions(setup, {"xdotool mousemove 400 285 click 1", "xdotool mousemove 400 285 click 1",
                        "screenshot about.ppm", "term"});
    GameRun run = run_game("walk_about", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    // The page is up: its title darkens the top band.
    int tl = -1, tr = -1;
    ASSERT_TRUE(dark_extent(run, "about.ppm", 250, 40, 300, 40, 120, &tl, &tr)) << run.describe();
    ASSERT_GE(tl, 0) << run.describe();
    // Just above the logo's top edge, right of the middle: no text there.
    int l = -1, r = -1;
    ASSERT_TRUE(dark_extent(run, "about.ppm", 560, 190, 200, 14, 120, &l, &r));
    EXPECT_EQ(l, -1) << "text beside the logo at " << l << ".." << r;
}

// Enter on the login page with the user name left empty: the page stays
// and the console says (kind 4) what is missing.
TEST(E2eMenus, LoginWithoutUserNameSaysWhatIsMissing)
{
    GameSetup setup;
    empty_replay_folder(setup);
    setup.startup_lua = R"(
e2e_log_console("echo", true)
e2e_mark_on_console("Enter a user name", "told")
)";
    // Multi Player without a stored login opens the login page.
    add_actions(setup, {"xdotool mousemove 400 165 click 1", "xdotool key --repeat 24 BackSpace"});
    setup.actions.push_back({"", 0, "xdotool key Return", "told"});
    add_actions(setup, {"screenshot login.png", "screenshot login.ppm", "term"});
    GameRun run = run_game("walk_login", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    EXPECT_NE(run.log.find("echo 4 Enter a user name to log in"), std::string::npos)
        << run.describe();
    // The page itself shows it too (its console is hidden behind the page):
    // text on the row under the form.
    int l = -1, r = -1;
    ASSERT_TRUE(dark_extent(run, "login.ppm", 150, 168, 400, 14, 200, &l, &r)) << run.describe();
    EXPECT_GE(l, 150) << run.describe();
}

// The result banner stands where the main menu's rows are: over the menu
// (opened on the replay after the match) it waits.
TEST(E2eMenus, ResultBannerWaitsBehindTheMainMenu)
{
    GameSetup setup;
    setup.args = {"none.rpl"};
    setup.startup_lua = R"(
add_hook("new_game", "e2e", function()
  run_cmd("setframes 30")
  e2e_mark("started")
end)
add_hook("console", "e2e", function(text, kind)
  if string.find(text, "WINS") or string.find(text, "DRAW") then
    e2e_mark("result")
  end
end)
)";
    play_to_the_result(setup, 790, "over.ppm");
    add_actions(setup, {"xdotool key Escape", "screenshot menu.ppm", "screenshot menu.png",
                        "xdotool key Escape", "screenshot back.png", "term"});
    GameRun run = run_game("walk_banner", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    // The banner's band, 0.55 of the height, in the middle: its yellow
    // letters in game, none over the menu.
    const int yellow[3] = {255, 195, 60};
    int in_game = count_colour_pixels(run, "over.ppm", 300, 326, 200, 40, yellow, 40);
    int over_menu = count_colour_pixels(run, "menu.ppm", 300, 326, 200, 40, yellow, 40);
    EXPECT_GT(in_game, 40) << run.describe();
    EXPECT_EQ(over_menu, 0) << run.describe();
}

// In game, with the play bar up and a tall console full of long lines: no
// row runs under the bar's buttons (the rows stand clear above them) and
// the rows beside the ghost and help icons at the left edge start right of
// them.
TEST(E2eMenus, ConsoleRowsStandClearOfTheButtons)
{
    GameSetup setup;
    empty_replay_folder(setup);
    setup.startup_lua = R"(
local said = false
add_hook("draw2d", "e2e", function()
  if not said then
    said = true
    run_cmd("chatlines 16")
    run_cmd("help")
    echo(string.rep("many words in one long line ", 12))
    e2e_mark_after("said", 3)
  end
end)
)";
    setup.actions.push_back({"said", 0, "xdotool mousemove 790 20 key Escape"});
    add_actions(setup, {"screenshot console.ppm", "screenshot console.png", "term"});
    GameRun run = run_game("walk_console", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    // The console's text (the game's dark red, fully drawn in the tall
    // console) fills the rows left of the bar, up to the bar's top (the
    // icons of 64 stand 60 above the bottom: from y 476), and none of it is
    // under the bar or under the icons at the left edge (x 2 to 34, from
    // y 268 to 335).
    const int text[3] = {148, 0, 0};
    int rows = count_colour_pixels(run, "console.ppm", 8, 360, 280, 116, text, 30);
    int under_bar = count_colour_pixels(run, "console.ppm", 300, 476, 216, 64, text, 30);
    int under_icons = count_colour_pixels(run, "console.ppm", 2, 262, 36, 78, text, 30);
    int beside_icons = count_colour_pixels(run, "console.ppm", 38, 262, 200, 78, text, 30);
    EXPECT_GT(rows, 300) << run.describe();
    EXPECT_EQ(under_bar, 0) << run.describe();
    EXPECT_EQ(under_icons, 0) << run.describe();
    EXPECT_GT(beside_icons, 100) << run.describe();
}
