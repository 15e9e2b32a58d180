// What the screen tells the player, seen from outside: the result of a match,
// the joint line, the HUD switches, the F8 screenshot files and each score
// over its own fighter's name.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "core/rules.h"
#include "e2e/e2e_steps.h"
#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"
#include "support/test_support.h"

namespace {

// A replay named on the command line starts the program in game (no title
// page); Space then leaves the empty replay for a new game, which marks
// "started" five drawn frames later. The script's own Lua follows.
GameSetup new_game_setup(const std::string &lua)
{
    GameSetup setup;
    setup.startup_lua =
        "add_hook(\"new_game\", \"e2e_start\", function() e2e_mark_after(\"started\", 5) end)\n" +
        lua;
    setup.args = {"none.rpl"};
    setup.actions.push_back({"", 0, "xdotool mousemove 400 20 key space", "started"});
    return setup;
}

// Waits up to two minutes for a file of a game's runtime folder.
bool wait_for_file(const std::string &path)
{
    for (int i = 0; i < 12000; i++) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A short match played to its end with 'p'; the console hook sees the
// result line that goes with the banner.
TEST(E2eHud, MatchEndAnnouncesTheResult)
{
    GameSetup setup = new_game_setup(R"(
local live = false
add_hook("new_game", "e2e", function()
  run_cmd("setframes 30")
  live = true
  e2e_log("new_game")
end)
add_hook("console", "e2e", function(text, kind)
  if live and (string.find(text, "WINS") or string.find(text, "DRAW")) then
    e2e_log("result: " .. text)
    e2e_mark("result")
  end
end)
add_hook("end_game", "e2e", function(code) e2e_log("end_game " .. tostring(code)) end)
)");
    setup.actions.push_back({"started", 0, "xdotool key p", "result"});
    setup.actions.push_back({"result", 0, "screenshot result.png"});
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("hud_result", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    EXPECT_EQ(count_lines_with(run.log, "end_game"), 1) << run.describe();
    bool announced = run.log.find("result: ") != std::string::npos &&
                     (run.log.find("  WINS !") != std::string::npos ||
                      run.log.find("DRAW!") != std::string::npos ||
                      run.log.find("DRAW !") != std::string::npos);
    EXPECT_TRUE(announced) << run.describe();
}

// The scores stand in the top corners; "option hud 0" takes them away.
TEST(E2eHud, HudOptionHidesTheScores)
{
    GameSetup setup = new_game_setup(R"(
add_hook("key_down", "e2e", function(key)
  if key == string.byte("h") then
    run_cmd("option hud 0")
    e2e_log("hud " .. tostring(get_option("hud")))
    e2e_mark_after("hidden", 3)
    return 1
  end
end)
)");
    setup.actions.push_back({"started", 0, "screenshot shown.ppm"});
    setup.actions.push_back({"", 0, "xdotool key h", "hidden"});
    setup.actions.push_back({"hidden", 0, "screenshot hidden.ppm"});
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("hud_option", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    EXPECT_NE(run.log.find("hud 0"), std::string::npos) << run.describe();
    // The second score is drawn in its fighter's colour at the top left, the
    // first at the top right; with the HUD off both places show the sky.
    for (int x : {8, 752}) {
        double shown[3], hidden[3];
        ASSERT_TRUE(region_colour(run, "shown.ppm", x, 8, 40, 45, shown)) << run.describe();
        ASSERT_TRUE(region_colour(run, "hidden.ppm", x, 8, 40, 45, hidden)) << run.describe();
        double diff = 0;
        for (int k = 0; k < 3; k++)
            diff += std::abs(shown[k] - hidden[k]);
        EXPECT_GT(diff, 30.0) << "x " << x << " shown " << shown[0] << "," << shown[1] << ","
                              << shown[2] << " hidden " << hidden[0] << "," << hidden[1] << ","
                              << hidden[2];
        // the hidden place is plain background: near grey, no fighter colour
        EXPECT_LT(std::abs(hidden[0] - hidden[2]), 20.0) << x;
    }
}

// F8 writes the picture and the POV-Ray scene beside it and says so.
TEST(E2eHud, F8WritesTheScreenshotAndTheScene)
{
    GameSetup setup = new_game_setup(R"(
add_hook("console", "e2e", function(text, kind)
  if string.find(text, "^Wrote ") or string.find(text, "screenshot") then
    e2e_log("said: " .. text)
    e2e_mark("said")
  end
end)
)");
    setup.actions.push_back({"started", 0, "xdotool key F8", "said"});
    setup.actions.push_back({"said", 0, "term"});
    GameRun run = run_game("hud_f8", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    size_t at = run.log.find("said: Wrote screenshots/");
    ASSERT_NE(at, std::string::npos) << run.describe();
    const size_t prefix = std::string("said: Wrote ").size();
    std::string line = run.log.substr(at + prefix, run.log.find('\n', at) - at - prefix);
    // "Wrote screenshots/<stamp>.bmp raytrace/screenshot-<stamp>.pov"
    size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    ASSERT_GT(blank, 4u) << line;
    ASSERT_GT(line.size(), blank + 5) << line;
    std::string image = line.substr(0, blank), scene = line.substr(blank + 1);
    EXPECT_EQ(image.substr(image.size() - 4), ".bmp") << line;
    EXPECT_EQ(scene.rfind("raytrace/screenshot-", 0), 0u) << line;
    EXPECT_EQ(scene.substr(scene.size() - 4), ".pov") << line;
    EXPECT_EQ(run.file(image).substr(0, 2), "BM") << image;
    std::string pov = run.file(scene);
    EXPECT_EQ(pov.rfind("#include \"glossy.inc\"\n", 0), 0u) << scene;
    EXPECT_EQ(count_lines_with(pov, "Camera("), 1) << scene;
    EXPECT_EQ(count_lines_with(pov, "Joint ("), 40) << scene;
}

// Pointing at the first fighter's left knee shows the joint line; 'x' holds
// the joint and the line changes with it ("RELAXING LEFT KNEE" becomes
// "HOLDING LEFT KNEE"; the words themselves are pinned by the unit tests).
TEST(E2eHud, JointLineFollowsTheHeldJoint)
{
    GameSetup setup = new_game_setup(R"(
local last = ""
add_hook("draw2d", "e2e", function()
  local w = get_world_state()
  local now = tostring(w.selected_player) .. " " .. tostring(w.selected_joint)
  if now ~= last then
    last = now
    e2e_log("selected " .. now)
    if now == "0 17" then e2e_mark("knee") end
  end
end)
add_hook("key_down", "e2e", function(key)
  if key == string.byte("x") then e2e_mark("pressed") end
end)
)");
    // The knee of the engage pose under the default camera: the pointer
    // goes there (again, until the game has picked the knee).
    setup.actions.push_back(
        repeat_until("started", "xdotool mousemove 455 400 mousemove 462 405", "knee", 1500));
    setup.actions.push_back({"knee", 0, "screenshot before.ppm"});
    setup.actions.push_back({"", 0, "xdotool key x", "pressed"});
    setup.actions.push_back({"pressed", 0, "screenshot after.ppm"});
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("hud_joint_line", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    ASSERT_TRUE(run.exists("knee")) << run.describe();
    // the line stands centred at 60 pixels above the bottom
    double before[3], after[3], clear[3];
    ASSERT_TRUE(region_colour(run, "before.ppm", 250, 542, 300, 22, before))
        << run.describe();
    ASSERT_TRUE(region_colour(run, "after.ppm", 250, 542, 300, 22, after));
    ASSERT_TRUE(region_colour(run, "before.ppm", 560, 542, 200, 22, clear));
    // text is drawn: darker than the plain floor beside it
    EXPECT_LT(before[0] + before[1] + before[2], clear[0] + clear[1] + clear[2] - 15)
        << before[0] << " vs " << clear[0];
    double diff = 0;
    for (int k = 0; k < 3; k++)
        diff += std::abs(before[k] - after[k]);
    EXPECT_GT(diff, 0.5) << "the line did not change";
    EXPECT_EQ(count_lines_with(run.log, "selected 0 17"), 1) << run.describe();
    // The text's extent: "RELAXING LEFT KNEE" before, the narrower
    // "HOLDING LEFT KNEE" after, both centred in the 800-pixel window (a
    // line stuck at "??? LEFT KNEE" would be far narrower and never change).
    int l0 = 0, r0 = 0, l1 = 0, r1 = 0;
    ASSERT_TRUE(dark_extent(run, "before.ppm", 0, 549, 800, 12, 120, &l0, &r0));
    ASSERT_TRUE(dark_extent(run, "after.ppm", 0, 549, 800, 12, 120, &l1, &r1));
    int w0 = r0 - l0, w1 = r1 - l1;
    EXPECT_GT(w0, 240) << l0 << ".." << r0;
    EXPECT_LT(w1, w0) << l1 << ".." << r1 << " vs " << l0 << ".." << r0;
    EXPECT_GT(w1, w0 - 40) << l1 << ".." << r1 << " vs " << l0 << ".." << r0;
    EXPECT_NEAR((l1 + r1) / 2.0, 400.0, 6.0);
}

}  // namespace

// Online results from a scripted server: a winner on a streak while another
// player waits, then a belt upgrade. The console hook reads the result line
// that goes with each banner.
TEST(E2eHud, OnlineResultShowsStreakAndUpgrade)
{
    const std::string newgame = server_newgame_line();
    ScriptedPeer server;
    // The server goes on when the player has seen each step (the game's
    // markers in its runtime folder).
    const std::string dir = test_tmp_path("e2e_hud_online_result");
    std::thread driver([&] {
        if (!server.wait_for("mlogin", 120000))
            return;
        // me: belt value 99 (Orange), rank 3, a streak of 5; one waits.
        const std::string bouts = "ID 5;\nBOUT 0; 5 99 0 0 3 0 me 5\nBOUT 1; 6 20 0 0 0 0 you 0\n"
                                  "BOUT 2; 7 0 0 0 0 0 waiting 0\nBOUT 3; -1\n";
        server.push(bouts + newgame + "GHOST 0; 1 0 1\nSAY 0;joined\n");
        if (!wait_for_file(dir + "/joined"))
            return;
        server.push("WIN 0; 0 0 1 99 0 0 0 0 0\n");
        if (!wait_for_file(dir + "/won"))
            return;
        // The next game ends with me reaching 100: the Green belt.
        server.push(bouts + newgame + "WIN 0; 1 0 1 100 12 0 0 0 0\n");
    });

    GameSetup setup;
    setup.startup_lua = R"(
)" + connect_on_first_game(server.port) + R"(
add_hook("console", "e2e", function(text, kind)
  text = tostring(text)
  if string.find(text, "joined", 1, true) then e2e_mark("joined") end
  if string.find(text, "WINS", 1, true) or string.find(text, "UPGRADED", 1, true) then
    e2e_log("result: " .. text)
  end
  if string.find(text, "WINS", 1, true) then e2e_mark_after("won", 5) end
  if string.find(text, "UPGRADED", 1, true) then e2e_mark("upgraded") end
end)
)";
    setup.actions.push_back({"joined", 0, "xdotool mousemove 400 300 key Escape"});
    setup.actions.push_back({"upgraded", 0, "screenshot upgraded.png"});
    GameRun run = run_game_online("hud_online_result", setup, server, driver, "");

    EXPECT_FALSE(run.timed_out) << run.describe();
    EXPECT_NE(run.log.find("result: me  WINS !  STREAK 5"), std::string::npos) << run.describe();
    EXPECT_NE(run.log.find("result: UPGRADED!  me - Green BELT"), std::string::npos)
        << run.describe();
}

// After a played match each score stands over its own fighter's name: the
// first fighter (red) at the right, the second (blue) at the left, score
// and name in the same colour on each side.
TEST(E2eHud, EachScoreStandsOverItsOwnName)
{
    GameSetup setup;
    setup.args = {"-autoupdate", "0", "none.rpl"};
    setup.startup_lua = R"(
local live = false
add_hook("new_game", "e2e", function()
  run_cmd("setframes 30")
  live = true
  e2e_mark_after("started", 5)
end)
add_hook("console", "e2e", function(text, kind)
  text = tostring(text)
  if live and (string.find(text, "WINS", 1, true) or string.find(text, "DRAW", 1, true)) then
    e2e_log("result " .. text)
    e2e_mark_after("result", 5)
  end
end)
)";
    play_to_the_result(setup, 400, "result.ppm");
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("keep_scores", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    ASSERT_TRUE(run.exists("result.ppm")) << run.describe();

    const int red[3] = {155, 17, 17}, blue[3] = {54, 173, 221};
    const struct {
        const char *what;
        int x, y, w, h;
        const int *own;
        const int *other;
    } places[] = {
        {"left score", 5, 5, 120, 45, blue, red},
        {"left name", 5, 52, 150, 25, blue, red},
        {"right score", 675, 5, 120, 45, red, blue},
        {"right name", 645, 52, 150, 25, red, blue},
    };
    for (const auto &p : places) {
        EXPECT_GT(count_colour_pixels(run, "result.ppm", p.x, p.y, p.w, p.h, p.own, 40), 20)
            << p.what << "\n" << run.describe();
        EXPECT_LT(count_colour_pixels(run, "result.ppm", p.x, p.y, p.w, p.h, p.other, 40), 3)
            << p.what << "\n" << run.describe();
    }
}

namespace {

// The play bar's play/pause button (64 pixels, its left edge 100 pixels left
// of the middle, its bottom 60 pixels above the window's): the middle of its
// picture, where "play" shows a triangle and "pause" two bars.
const int PLAY_GLYPH_X = 312, PLAY_GLYPH_Y = 488, PLAY_GLYPH_W = 40, PLAY_GLYPH_H = 40;

}  // namespace

// A new game waits for the first move: its button shows "play", as it does
// once 'p' pauses the match, and "pause" only while the frames run.
TEST(E2eHud, PlayButtonShowsPlayWhileTheMatchWaits)
{
    GameSetup setup = new_game_setup(R"(
add_hook("exit_freeze", "e2e", function() e2e_mark_after("running", 5) end)
add_hook("enter_freeze", "e2e", function() e2e_mark_after("paused", 5) end)
)");
    setup.actions.push_back({"started", 0, "screenshot waiting.ppm"});
    setup.actions.push_back({"", 0, "xdotool key p", "running"});
    setup.actions.push_back({"running", 0, "screenshot running.ppm"});
    setup.actions.push_back({"", 0, "xdotool key p", "paused"});
    setup.actions.push_back({"paused", 0, "screenshot paused.ppm"});
    setup.actions.push_back({"", 0, "term"});
    GameRun run = run_game("hud_play_button", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();

    int waiting_vs_paused =
        count_differing_pixels(run, "waiting.ppm", "paused.ppm", PLAY_GLYPH_X, PLAY_GLYPH_Y,
                               PLAY_GLYPH_W, PLAY_GLYPH_H, 40);
    int waiting_vs_running =
        count_differing_pixels(run, "waiting.ppm", "running.ppm", PLAY_GLYPH_X, PLAY_GLYPH_Y,
                               PLAY_GLYPH_W, PLAY_GLYPH_H, 40);
    ASSERT_GE(waiting_vs_paused, 0) << run.describe();
    ASSERT_GE(waiting_vs_running, 0) << run.describe();
    // The same picture while the match waits, whatever made it wait.
    EXPECT_LT(waiting_vs_paused, 20) << "waiting and paused differ";
    EXPECT_GT(waiting_vs_running, 100) << "waiting and running look alike";
}

namespace {

// A replay file of two fighters, "ingrid" and "jarle", with a title and
// an author, that holds still (no moves).
std::string named_replay(const std::string &title)
{
    GameRules rules;
    memset(&rules, 0, sizeof rules);
    fill_default_rules(0, &rules);
    return "#!/usr/bin/zylomach\n#made with zylomach-3.24\nVERSION 10\nFIGHTNAME 0; " + title +
           "\nBOUT 0; ingrid\nBOUT 1; jarle\nAUTHOR 0; kasuX\n" + write_newgame_line(0, &rules) +
           "FRAME 0; 0 0 0 0\n";
}

// Plays the replay (started held, "-pause": the fighters stand) and takes
// a picture once it shows.
GameRun show_replay(const char *name, const std::string &title)
{
    GameSetup setup;
    setup.files.push_back({"replay/shown.rpl", named_replay(title)});
    setup.args = {"-pause", "replay/shown.rpl"};
    setup.startup_lua = R"(
add_hook("draw2d", "e2e_names", function()
  if e2e_drawn_frames() == 30 then e2e_mark("shown") end
end)
)";
    setup.actions.push_back({"shown", 0, "xdotool mousemove 790 590"});
    setup.actions.push_back({"", 0, "screenshot title.ppm"});
    setup.actions.push_back({"", 0, "term"});
    return run_game(name, setup);
}

// Grey text pixels (the title's colour over the light scene) of a rectangle.
int title_pixels(const GameRun &run, int x, int y, int w, int h)
{
    const int grey[3] = {70, 70, 70};
    return count_colour_pixels(run, "title.ppm", x, y, w, h, grey, 60);
}

}  // namespace

// An autosaved or online result replay carries "vs" for its title: the
// title shows the fighters' names around it, the same picture as a replay
// titled with the names. A long title stays in the middle, clear of the
// frame counter above it and of the names in the corners.
TEST(E2eHud, ReplayTitlesCarryTheNamesAndStandClear)
{
    GameRun vs = show_replay("hud_title_vs", "vs");
    GameRun named = show_replay("hud_title_named", "ingrid vs jarle");
    GameRun long_title = show_replay(
        "hud_title_long", "The grand final of the autumn tournament, fought in the old dojo by the "
                          "river on the longest night of the year, seen from the gallery");
    for (const GameRun *run : {&vs, &named, &long_title})
        ASSERT_FALSE(run->timed_out) << run->describe();

    // The title band, under the counter: the same text in both.
    // The two runs have folders of their own: the second picture is copied.
    write_whole_file(vs.dir + "/named.ppm", named.file("title.ppm"));
    int differ = count_differing_pixels(vs, "title.ppm", "named.ppm", 150, 56, 500, 30, 40);
    ASSERT_GE(differ, 0) << vs.describe();
    EXPECT_LT(differ, 25) << "\"vs\" is not shown as \"ingrid vs jarle\"";
    EXPECT_GT(title_pixels(vs, 150, 56, 500, 30), 40) << vs.describe();

    // The long title: nothing of it in the corners beside the names, nor up
    // among the counter's digits.
    EXPECT_GT(title_pixels(long_title, 200, 50, 400, 40), 40) << long_title.describe();
    EXPECT_LT(title_pixels(long_title, 0, 50, 160, 40), 3) << long_title.describe();
    EXPECT_LT(title_pixels(long_title, 640, 50, 160, 40), 3) << long_title.describe();
    int red_top = -1, red_bottom = -1;
    const int red[3] = {155, 17, 17};
    for (int y = 0; y < 100; y++)
        if (count_colour_pixels(long_title, "title.ppm", 300, y, 200, 1, red, 40) > 0) {
            if (red_top < 0)
                red_top = y;
            red_bottom = y;
        }
    ASSERT_GE(red_bottom, 0) << "no counter drawn\n" << long_title.describe();
    EXPECT_LT(title_pixels(long_title, 150, 0, 500, red_bottom + 1), 3)
        << "the title reaches up to the counter (rows 0.." << red_bottom << ")";
}

// F1 in a match tells how to score under the rules in force: its page
// changes with them (here the match's length), and stays as it was when
// they do not.
TEST(E2eHud, HelpPageSaysHowToScoreUnderTheRulesInForce)
{
    GameSetup setup = new_game_setup(R"(
e2e_on_key(string.byte("9"), function()
  run_cmd("setframes 777")
  e2e_mark_after("longer", 5)
end)
-- The ghost preview off and the camera without its glide, so that
-- nothing moves behind the page.
add_hook("new_game", "e2e_still", function()
  set_ghost(0)
  set_option("smoothcam", 0)
  e2e_mark_after("still", 60)
end)
)");
    setup.actions.push_back({"still", 0, "xdotool key F1"});
    add_actions(setup, {"screenshot first.ppm", "xdotool key F1",
                        "xdotool key F1", "screenshot again.ppm", "xdotool key F1"});
    setup.actions.push_back({"", 0, "xdotool key 9", "longer"});
    add_actions(setup, {"xdotool key F1", "screenshot longer.ppm", "term"});
    GameRun run = run_game("hud_help_scoring", setup);
    EXPECT_FALSE(run.timed_out) << run.describe();
    // The page below the frame counter.
    int same = count_differing_pixels(run, "first.ppm", "again.ppm", 100, 110, 600, 440, 40);
    int changed = count_differing_pixels(run, "first.ppm", "longer.ppm", 100, 110, 600, 440, 40);
    ASSERT_GE(same, 0) << run.describe();
    EXPECT_LT(same, 30) << "the page moves by itself";
    EXPECT_GT(changed, 30) << "the page does not read the rules";
}
