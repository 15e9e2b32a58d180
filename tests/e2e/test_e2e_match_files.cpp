// Matches, replays and the game's other files as the real program reads
// and writes them: names cut on a whole character, placements inside the
// world, mod lines of refused objects, the names of an online bout, the
// replay behind the menu read once, diagnostics that say a few lines and
// end their line, settings a server changes for one run, the clash sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/rules.h"
#include "core/text.h"
#include "e2e/e2e_steps.h"
#include "e2e/e2e_support.h"
#include "net/scripted_peer.h"

namespace {

int count_lines(const std::string &text) { return (int)std::count(text.begin(), text.end(), '\n'); }

// 1 when the bytes are well-formed UTF-8 throughout.
bool valid_utf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        size_t need = c < 0x80 ? 1 : (c >= 0xc2 && c <= 0xdf) ? 2 : (c >= 0xe0 && c <= 0xef) ? 3
                                   : (c >= 0xf0 && c <= 0xf4) ? 4 : 0;
        if (need == 0 || i + need > s.size())
            return false;
        for (size_t k = 1; k < need; k++)
            if (((unsigned char)s[i + k] & 0xc0) != 0x80)
                return false;
        i += need;
    }
    return true;
}

}  // namespace

// ---- the replay behind the menu --------------------------------------------------------

// A replay of junk alone in replay/: it plays behind the main menu round
// after round, but it is read once, and its reading says a few lines and
// how many more there were.
TEST(E2eMatchFiles, JunkReplayBehindTheMenuIsReadOnceAndSaysAFewLines)
{
    std::string junk = "#!/usr/bin/zylomach\nVERSION 10\n";
    for (int i = 0; i < 120000; i++)
        junk += "bout " + std::to_string(i % 7) + "; delta " + std::to_string(i) + "\n";
    GameSetup setup;
    setup.files.push_back({"replay/aaa_junk.rpl", junk});
    // Each round behind the menu starts the replay again.
    setup.startup_lua = R"(
e2e_rounds = e2e_rounds or 0
add_hook("leave_game", "e2e_rounds", function()
  e2e_rounds = e2e_rounds + 1
  e2e_log("round " .. e2e_rounds)
  if e2e_rounds == 4 then e2e_mark("rounds") end
end)
)";
    setup.actions.push_back({"rounds", 0, "term"});
    GameRun run = run_game("match_files_junk_menu", setup);

    ASSERT_TRUE(run.exists("rounds")) << run.describe();
    EXPECT_LE(count_lines_with(run.err, "parse_cmd no op found"), FILE_DIAGNOSTICS_SHOWN)
        << run.err.substr(0, 2000);
    EXPECT_EQ(count_lines_with(run.err, "replay/aaa_junk.rpl: \xe2\x80\xa6 and 119,995 more lines "
                                        "refused"),
              1)
        << run.err.substr(0, 2000);
    // The quoted lines end where they end, without a visible line end.
    EXPECT_EQ(run.err.find("\\x0a"), std::string::npos) << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("parse_cmd no op found bout 0; delta 0\n"), std::string::npos)
        << run.err.substr(0, 2000);
}

// ---- the clash sound ---------------------------------------------------------------------

namespace {

// A WAV file of 16-bit mono samples at 22050 Hz.
std::string wav(const std::vector<int16_t> &samples)
{
    auto le32 = [](uint32_t v) {
        std::string s;
        for (int k = 0; k < 4; k++)
            s += (char)((v >> (8 * k)) & 0xff);
        return s;
    };
    auto le16 = [](uint16_t v) { return std::string{(char)(v & 0xff), (char)(v >> 8)}; };
    std::string data;
    for (int16_t v : samples)
        data += le16((uint16_t)v);
    return "RIFF" + le32(36 + (uint32_t)data.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
           le32(22050) + le32(22050 * 2) + le16(2) + le16(16) + "data" +
           le32((uint32_t)data.size()) + data;
}

const char *const sound_files[] = {
    "pain1.wav", "pain2.wav", "pain3.wav", "pain4.wav", "pain5.wav", "pain6.wav", "pain7.wav",
    "pain8.wav", "body_hit_head1.wav", "body_hit_head2.wav", "body_hit_head3.wav",
    "body_hit1.wav", "body_hit2.wav", "body_hit3.wav", "body_hit4.wav", "body_hit5.wav",
    "body_impact_hard1.wav", "body_impact_hard2.wav", "body_impact_soft1.wav",
    "body_impact_soft2.wav", "body_impact_mini1.wav", "body_impact_mini2.wav",
    "body_break_hard1.wav", "body_swoosh_hand.wav", "body_swoosh_feet.wav", "body_swoosh.wav",
    "footstep.wav", "menu_click.wav", "select_player.wav", "joint_hold.wav", "button_click.wav",
    "fight_alert.wav", "gameover.wav", "foul.wav", "splash0.wav", "splash1.wav", "splash2.wav",
    "splash3.wav", "splash4.wav", "splash5.wav", "splash6.wav", "splash7.wav", "splash8.wav",
    "slowdown.wav", "weapon-hit.wav", "weapon-clash.wav", "grading.wav", "neck_fracture.wav"};

const char *const joint_names_lower[] = {
    "neck", "chest", "lumbar", "abs", "r_pecs", "r_shoulder", "r_elbow", "l_pecs", "l_shoulder",
    "l_elbow", "r_wrist", "l_wrist", "r_glute", "l_glute", "r_hip", "l_hip", "r_knee", "l_knee",
    "r_ankle", "l_ankle"};

const char *const body_names_lower[] = {
    "head", "breast", "chest", "stomach", "thorax", "r_pecs", "r_biceps", "r_triceps", "l_pecs",
    "l_biceps", "l_triceps", "r_hand", "l_hand", "r_butt", "l_butt", "r_thigh", "l_thigh",
    "l_leg", "r_leg", "r_foot", "l_foot"};

// The number of non-zero 16-bit samples of the raw audio the game wrote.
long loud_samples(const std::string &raw)
{
    long loud = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        int16_t v = (int16_t)((unsigned char)raw[i] | ((unsigned char)raw[i + 1] << 8));
        loud += v > 200 || v < -200;
    }
    return loud;
}

// A match of two fighters in steel whose arms swing into each other, heard
// through SDL's disk audio: every sound of the game is silence except the
// clash, a loud tone. `steel` 0 gives the fighters the flesh they have by
// default.
GameRun clash_match(const char *name, bool steel)
{
    GameSetup setup;
    std::vector<int16_t> quiet(2205, 0), tone;
    for (int i = 0; i < 22050; i++)
        tone.push_back((i / 25) % 2 ? 20000 : -20000);
    for (const char *file : sound_files)
        setup.files.push_back({std::string("data/sounds/") + file,
                               wav(strcmp(file, "weapon-clash.wav") == 0 ? tone : quiet)});
    std::string mod = "version 1\r\nmessage blades\r\n";
    for (const char *body : body_names_lower)
        mod += std::string("body ") + body + "\r\n   material " + (steel ? "steel" : "flesh") +
               "\r\n";
    for (const char *joint : joint_names_lower)
        mod += std::string("joint ") + joint + "\r\n   material " + (steel ? "steel" : "flesh") +
               "\r\n";
    setup.files.push_back({"data/mod/blades.zmm", mod});
    setup.args = {"-music", "0"};
    setup.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "audio.raw"},
                 {"SDL_DISKAUDIODELAY", "20"}};
    // Both fighters swing their arms forward into the other's, turn after
    // turn, until the match frame 60.
    setup.startup_lua = R"(
e2e_once("key_down", function()
  run_cmd("set mod blades.zmm")
  run_cmd("set engagedistance 10")
  run_cmd("set matchframes 200")
  start_new_game()
  e2e_mark("started")
  for p = 0, 1 do
    for j = 0, 19 do set_joint_state(p, j, 3) end
    set_joint_state(p, 4, 1)
    set_joint_state(p, 7, 1)
  end
  step_game()
end)
add_hook("enter_freeze", "e2e_clash", function()
  local w = get_world_state()
  if w.replay_mode ~= 0 then return end
  e2e_log("freeze " .. w.match_frame .. " " .. get_player_info(0).injury .. " " ..
          get_player_info(1).injury)
  if w.match_frame >= 60 then
    e2e_mark_after("swung", 30)
    return
  end
  step_game()
end)
)";
    play_from_menu_with_q(setup, "swung");
    return run_game(name, setup);
}

}  // namespace

// Steel meeting steel between the fighters plays the clash sound; the same
// swing in flesh does not.
TEST(E2eMatchFiles, SteelOnSteelPlaysTheClash)
{
    GameRun steel = clash_match("match_files_clash_steel", true);
    ASSERT_TRUE(steel.exists("swung")) << steel.describe();
    ASSERT_TRUE(steel.exists("audio.raw")) << steel.describe();
    EXPECT_GT(loud_samples(steel.file("audio.raw")), 1000) << steel.log;

    GameRun flesh = clash_match("match_files_clash_flesh", false);
    ASSERT_TRUE(flesh.exists("swung")) << flesh.describe();
    ASSERT_TRUE(flesh.exists("audio.raw")) << flesh.describe();
    EXPECT_EQ(loud_samples(flesh.file("audio.raw")), 0) << flesh.log;
}

// ---- names cut on a whole character --------------------------------------------------------

namespace {

// Eleven characters of three bytes: 33 bytes, two more than a name holds.
const std::string LONG_NAME = "\xe6\xad\xa6\xe9\x81\x93\xe3\x81\xae\xe9\x81\x94\xe4\xba\xba\xe5"
                              "\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e\xe3\x81\xa7\xe3\x81"
                              "\x99";
// Its first ten characters: the most that fit.
const std::string LONG_NAME_KEPT = LONG_NAME.substr(0, 30);

}  // namespace

// A replay's names and a fighter named at the console, longer than a name
// holds: a script sees them cut on a whole character, and the autosave of
// the match is named with whole characters.
TEST(E2eMatchFiles, LongNamesAreCutOnAWholeCharacter)
{
    GameRules rules;
    memset(&rules, 0, sizeof rules);
    fill_default_rules(0, &rules);
    rules.matchframes = 40;
    const std::string accented = std::string(30, 'a') + "\xc3\xa9";   // 32 bytes
    std::string replay = "#!/usr/bin/zylomach\nVERSION 10\nFIGHTNAME 0; names\nBOUT 0; " +
                         LONG_NAME + "\nBOUT 1; " + accented + "\n" +
                         write_newgame_line(0, &rules) + "FRAME 0; 0 0 0 0\nJOINT 0; 4 1\n";

    GameSetup setup;
    setup.files.push_back({"replay/names.rpl", replay});
    setup.startup_lua = R"(
local told = false
add_hook("draw2d", "e2e_names", function()
  if not told and string.sub(get_player_info(1).name, 1, 3) == "aaa" then
    told = true
    e2e_log("replay names: " .. get_player_info(0).name .. "|" .. get_player_info(1).name)
    e2e_mark("replay_names")
  end
end)
e2e_once("key_down", function()
  run_cmd("set matchframes 30")
  run_cmd("set turnframes 10")
  start_new_game()
  run_cmd("loadplayer 1 )" + LONG_NAME + R"(")
  e2e_log("match names: " .. get_player_info(0).name .. "|" .. get_player_info(1).name)
  e2e_mark("started")
  step_game()
end)
add_hook("enter_freeze", "e2e_turns", function()
  if get_world_state().replay_mode == 0 then step_game() end
end)
e2e_watch_end()
)";
    play_from_menu_with_q(setup, "ended", "started", "replay_names");
    GameRun run = run_game("match_files_long_names", setup);

    ASSERT_TRUE(run.exists("ended")) << run.describe();
    std::vector<std::string> seen = tagged(run.log, "replay names: ");
    ASSERT_EQ(seen.size(), 1u) << run.log;
    EXPECT_EQ(seen[0], LONG_NAME_KEPT + "|" + std::string(30, 'a'));
    seen = tagged(run.log, "match names: ");
    ASSERT_EQ(seen.size(), 1u) << run.log;
    EXPECT_EQ(seen[0], "kasu|" + LONG_NAME_KEPT);
    std::vector<std::string> saved = files_in(run, "autosave");
    ASSERT_EQ(saved.size(), 1u) << run.describe();
    EXPECT_TRUE(valid_utf8(saved[0])) << saved[0];
    EXPECT_EQ(saved[0].rfind("kasu_vs_" + LONG_NAME_KEPT + "-", 0), 0u) << saved[0];
}

// ---- the engage placement ----------------------------------------------------------------

// An engage height that would put the fighters' heads above the world's
// edge is refused with one line: they stand at the usual height, and a turn
// does them no harm. One that keeps them inside is taken.
TEST(E2eMatchFiles, EngageHeightAboveTheWorldIsRefused)
{
    GameSetup setup;
    setup.startup_lua = R"(
e2e_log_console()
e2e_once("key_down", function()
  run_cmd("set engageheight 99900")
  start_new_game()
  e2e_log("start head " .. string.format("%.2f", get_body_info(0, 0).pos.z))
  step_game()
end)
add_hook("enter_freeze", "e2e_turn", function()
  local w = get_world_state()
  if w.replay_mode ~= 0 or w.match_frame < 10 then return end
  e2e_log(string.format("after head %.2f injury %.0f %.0f", get_body_info(0, 0).pos.z,
                        get_player_info(0).injury, get_player_info(1).injury))
  if not e2e_second then
    e2e_second = true
    run_cmd("set engageheight 99000")
    start_new_game()
    e2e_log("start head " .. string.format("%.2f", get_body_info(0, 0).pos.z))
    e2e_mark("second")
  end
end)
)";
    play_from_menu_with_q(setup, "", "second");
    GameRun run = run_game("match_files_engage_height", setup);

    ASSERT_TRUE(run.exists("second")) << run.describe();
    std::vector<std::string> starts = tagged(run.log, "start head ");
    ASSERT_EQ(starts.size(), 2u) << run.log;
    EXPECT_LT(std::stod(starts[0]), 3.0) << run.log;
    EXPECT_GT(std::stod(starts[1]), 990.0) << run.log;
    std::vector<std::string> after = tagged(run.log, "after head ");
    ASSERT_GE(after.size(), 1u) << run.log;
    EXPECT_NE(after[0].find("injury 0 0"), std::string::npos) << run.log;
    EXPECT_EQ(count_lines_with(run.err, "Refused engageheight 99900: fighter 0 would stand outside "
                                        "the world"),
              1)
        << run.err;
    EXPECT_EQ(count_lines_with(run.log, "console Refused engageheight 99900"), 1) << run.log;
    EXPECT_EQ(run.err.find("ODE"), std::string::npos) << run.err;
}

// ---- mod lines of a refused object -----------------------------------------------------------

// The lines after a refused "env_obj 17" and "player 4" belong to them:
// object 3 keeps its place and size, and every fighter its own head and
// neck, as the game's own export of the world shows.
TEST(E2eMatchFiles, ModLinesAfterARefusedObjectAreRefusedWithIt)
{
    GameSetup setup;
    setup.files.push_back({"data/mod/refused.zmm",
                           "env_obj 3\r\n   shape box\r\n   pos 1 -2 0.5\r\n"
                           "   sides 0.4 0.4 0.4\r\n   mass 2\r\n"
                           "env_obj 17\r\n   pos 5 5 30\r\n   sides 3 3 3\r\n   flag 8\r\n"
                           "player 4\r\n   body head\r\n      sides 0.9 0.9 0.9\r\n"
                           "   joint neck\r\n      radius 0.5\r\n"});
    setup.startup_lua = R"(
e2e_once("key_down", function()
  run_cmd("set mod refused.zmm")
  start_new_game()
  e2e_log(string.format("head %.2f %.2f neck %.2f", get_body_info(0, 0).sides.x,
                        get_body_info(1, 0).sides.x, get_joint_radius(1, 0)))
  run_cmd("exportworld exported.zmm")
  e2e_mark("exported")
end)
)";
    play_from_menu_with_q(setup, "", "exported");
    GameRun run = run_game("match_files_refused_mod_lines", setup);

    ASSERT_TRUE(run.exists("exported")) << run.describe();
    EXPECT_NE(run.log.find("head 0.20 0.20 neck 0.11"), std::string::npos) << run.log;
    std::string world = run.file("exported.zmm");
    size_t object = world.find("env_obj 3\r\n");
    ASSERT_NE(object, std::string::npos) << world;
    EXPECT_EQ(count_lines_with(world, "env_obj"), 1) << world;
    std::string block = world.substr(object);
    EXPECT_NE(block.find("pos 1.000000 -2.000000 0.500000"), std::string::npos) << block;
    EXPECT_NE(block.find("sides 0.400000 0.400000 0.400000"), std::string::npos) << block;
    EXPECT_NE(block.find("flag 0"), std::string::npos) << block;
    EXPECT_NE(run.err.find("Environment object out of range (17)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Invalid player index: 4"), std::string::npos) << run.err;
}

// ---- the names of an online bout -------------------------------------------------------------

// The bout of the next game comes after its NEWGAME (the game took the
// names of the bout before): the fighters take the new names.
TEST(E2eMatchFiles, BoutListAfterItsNewgameRenamesTheFighters)
{
    ScriptedPeer server;
    std::thread driver([&] {
        if (!start_bout_then_wait(server, "SAY 0;first game\n", "set next"))
            return;
        server.push(server_newgame_line() +
                    "BOUT 0; 5 0 0 0 0 0 me 0\nBOUT 1; 7 0 0 0 0 0 bj\xc3\xb6rn 0\nBOUT 2; -1\n"
                    "SAY 0;second game\n");
    });
    GameSetup setup;
    setup.startup_lua = R"(
add_hook("console", "e2e_games", function(text)
  text = tostring(text)
  for _, game in ipairs({"first", "second"}) do
    if string.find(text, game .. " game", 1, true) then
      e2e_log(game .. " names " .. get_player_info(0).name .. "|" .. get_player_info(1).name)
      e2e_mark(game)
      if game == "first" then run_cmd("set next 1") end
    end
  end
end)
)" + connect_on_first_game(server.port);
    GameRun run =
        run_game_online("match_files_bout_after_newgame", setup, server, driver, "second");

    ASSERT_TRUE(run.exists("second")) << run.describe();
    EXPECT_NE(run.log.find("first names me|you"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("second names me|bj\xc3\xb6rn"), std::string::npos) << run.log;
}

// ---- settings and the profile script -----------------------------------------------------------

// Values of default.cfg out of their range say in one line what was used;
// a profile script that is a link leading round in a loop is skipped with
// one line; a diagnostic without its own line end still ends its line.
TEST(E2eMatchFiles, StartUpFilesSayWhatTheyDid)
{
    GameSetup setup;
    setup.files.push_back({"default.cfg", "#Automatically generated from Setup. Don't edit\r\n"
                                          "volume \"300\"\r\nmusic \"9\"\r\n"
                                          "matchframes \"0\"\r\n"});
    setup.startup_lua = R"(
e2e_once("draw2d", function()
  run_cmd("loadworldshader missing_preset.inc")
  e2e_mark("said")
end)
)";
    setup.actions.push_back({"said", 0, "term"});
    setup.links.push_back({"profile.zms", "profile.zms"});
    GameRun run = run_game("match_files_start_up_files", setup);

    ASSERT_TRUE(run.exists("said")) << run.describe();
    EXPECT_EQ(count_lines_with(run.err, "default.cfg: volume 300 is out of range: 128 used"), 1)
        << run.err;
    EXPECT_EQ(count_lines_with(run.err, "default.cfg: music 9 is out of range: 5 used"), 1)
        << run.err;
    EXPECT_EQ(count_lines_with(run.err, "default.cfg: matchframes 0 is out of range (1 to "), 1)
        << run.err;
    EXPECT_EQ(count_lines_with(run.err, "profile.zms skipped: Too many levels of symbolic links"),
              1)
        << run.err;
    // The missing preset's line ends before the next diagnostic.
    size_t missing = run.err.find("missing_preset.inc");
    ASSERT_NE(missing, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(missing, 19), "missing_preset.inc\n") << run.err;
}

// ---- a server's RUN lines ------------------------------------------------------------------------

// View settings a server changes with RUN lines hold while the game runs and
// are not written to default.cfg: the player's values are saved.
TEST(E2eMatchFiles, ServerViewSettingsLastThisRunOnly)
{
    ScriptedPeer server;
    std::thread driver([&] {
        if (!start_bout_after_login(
                server, "RUN 0;frameskip 1\nRUN 0;ordereddrawing 0\nSAY 0;view set\n"))
            return;
    });
    GameSetup setup;
    setup.files.push_back({"default.cfg", "#Automatically generated from Setup. Don't edit\r\n"
                                          "frameskip \"0\"\r\ntransparency \"1\"\r\n"
                                          "volume \"77\"\r\n"});
    setup.startup_lua = R"(
add_hook("console", "e2e_view", function(text)
  if string.find(tostring(text), "view set", 1, true) then
    e2e_log("options " .. get_option("frameskip") .. " " .. get_option("transparency"))
    e2e_mark("view_set")
  end
end)
)" + connect_on_first_game(server.port);
    GameRun run = run_game_online("match_files_server_view", setup, server, driver, "view_set");

    ASSERT_TRUE(run.exists("view_set")) << run.describe();
    EXPECT_TRUE(ended_cleanly(run));
    EXPECT_NE(run.log.find("options 1 0"), std::string::npos) << run.log;
    std::string saved = run.file("default.cfg");
    EXPECT_NE(saved.find("frameskip \"0\"\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("transparency \"1\"\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("volume \"77\"\r\n"), std::string::npos) << saved;
}
