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
    add_actions(setup, {"xdotool mousemove 400 300", "xdotool key Escape"});
    setup.actions.push_back(repeat_until("", "xdotool key q", "started", 1000));
    setup.actions.push_back({"swung", 0, "term"});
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
