#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/outward.h"
#include "core/rules.h"
#include "core/safe_file.h"
#include "core/text.h"
#include "platform/loop.h"
#include "platform/screenshot.h"
#include "platform/sound.h"
#include "render/trails.h"
#include "shell/file_list.h"
#include "shell/options.h"
#include "shell/shader_links.h"
#include "shell/settings.h"
#include "support/test_support.h"
#include "support/quiet_records.h"

namespace {

std::string read_file(const char *path) { return read_whole_file(path, "<missing>"); }

void write_file(const char *path, const std::string &text)
{
    ASSERT_TRUE(write_whole_file(path, text));
}

// What the store drives: the platform's volumes, music and full-screen
// state, and the render switches on the option rows (no renderer: the
// "shaders" switch flips only its option).
void reset_driven_state()
{
    effect_volume = 128;
    music_volume = 40;
    sound_enabled = 0;
    current_track = -1;
    fullscreen_active = 0;
    bind_render_option_refs();
    platform_outward.set_shaders_enabled = quiet_platform_outward().set_shaders_enabled;
}

// Each test runs in a scratch folder of its own: "default.cfg" is read and
// written relative to the working directory.
class Settings : public InScratchFolder {
protected:
    void SetUp() override
    {
        InScratchFolder::SetUp();
        remove("default.cfg");
        reset_options();
        reset_driven_state();
        graphics_reload_pending = 0;
        cmdline_mod[0] = '\0';
        memset(&setup_rules, 0, sizeof setup_rules);
        memset(&mod_rules, 0, sizeof mod_rules);
        fill_default_rules(0, &setup_rules);
        fill_default_rules(0, &mod_rules);
    }
    void TearDown() override
    {
        reset_driven_state();
        reset_options();
        cmdline_mod[0] = '\0';
        InScratchFolder::TearDown();
    }
};

TEST_F(Settings, TablesInOrder)
{
    SetupKeyStore store("default.cfg");
    const char *keys[] = {"nick", "mousebuttons", "noreload", "default", "engageplayerrot",
                          "damage"};
    int positions[] = {0, 1, 15, 16, 34, 35};
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(store.rows[positions[i]].key, keys[i]);
    EXPECT_STREQ(store.rows[SETTINGS_KEYS].key, "");
    EXPECT_STREQ(OptionsMenuTable[8].label, "    Fluid Blood");
    EXPECT_STREQ(OptionsMenuTable[14].label, "Disable Graphics Reloading (Advanced)");
    EXPECT_STREQ(OptionsMenuTable[5].key, "autosave_rpl");
    // Every rules row names the rule option of the same number.
    for (int i = 0; i < RULES_MENU_ROWS; i++)
        EXPECT_STREQ(RulesMenuTable[i].key, game_rule_options[i].name) << i;
    EXPECT_STREQ(RulesMenuTable[17].label, "Engage Players Position");
}

TEST_F(Settings, ReadsFileAndCutsValues)
{
    std::string long_value(200, 'x');
    write_file("default.cfg",
               "#Automatically generated from Setup. Don't edit\r\n"
               "volume \"64\"\r\n"
               "nick \"[tag]some one\"\r\n"
               "bogus \"1\"\r\n"
               "music\r\n"
               "#fluid \"0\"\r\n"
               "turnframes 5,6,7\n"
               "mod \"" + long_value + "\"\r\n");
    testing::internal::CaptureStderr();
    SetupKeyStore store("default.cfg");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no such key bogus\n"), std::string::npos);

    char out[256];
    struct Case { const char *key; int result; const char *value; };
    const Case cases[] = {
        {"volume", 0, "64"},
        {"nick", 0, "[tag]some one"},   // the whole rest of the line
        {"turnframes", 0, "5,6,7"},     // no quotes, LF line end
        {"music", 1, ""},               // a key without a value sets nothing
        {"fluid", 1, ""},               // comment line
        {"damage", 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.get(c.key, out, sizeof out), c.result);
        EXPECT_STREQ(out, c.value);
    }
    EXPECT_EQ(store.get("mod", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), std::string(127, 'x'));
    EXPECT_EQ(store.get("volume", out, 2), 0);   // bounded copy
    EXPECT_STREQ(out, "6");
}

TEST_F(Settings, GetSetErrorsAndMissingFile)
{
    testing::internal::CaptureStderr();
    SetupKeyStore store("default.cfg");
    char out[16] = "junk";
    EXPECT_EQ(store.get("nosuch", out, sizeof out), 1);
    EXPECT_EQ(store.set("nosuch", "1"), 1);
    EXPECT_EQ(store.find("nosuch"), nullptr);
    EXPECT_EQ(store.find(nullptr), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("unable to open default.cfg: missing\n"), std::string::npos);
    EXPECT_NE(err.find("no such key nosuch\n"), std::string::npos);
    for (int i = 0; i < SETTINGS_KEYS; i++)
        EXPECT_STREQ(store.rows[i].value, "");

    EXPECT_EQ(store.set("nick", std::string(300, 'n').c_str()), 0);
    EXPECT_EQ(strlen(store.find("nick")->value), 127u);
    // A line end in a value cannot start a line of its own in the file.
    EXPECT_EQ(store.set("nick", "bob\r\nmatchframes \"1\""), 0);
    EXPECT_STREQ(store.find("nick")->value, "bob");
}

TEST_F(Settings, WritesOnlySetValuesWithCrLf)
{
    SetupKeyStore store("default.cfg");
    store.set("nick", "bob");
    store.set("damage", "2");
    store.set("music", "");
    ASSERT_EQ(store.write(), 0);
    EXPECT_EQ(read_file("default.cfg"),
              "#Automatically generated from Setup. Don't edit\r\n"
              "nick \"bob\"\r\n"
              "damage \"2\"\r\n");
    SetupKeyStore again("default.cfg");
    char out[32];
    EXPECT_EQ(again.get("damage", out, sizeof out), 0);
    EXPECT_STREQ(out, "2");
    EXPECT_EQ(again.get("music", out, sizeof out), 1);

    SetupKeyStore nowhere("no/such/dir/default.cfg");
    testing::internal::CaptureStderr();
    EXPECT_EQ(nowhere.write(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to open"),
              std::string::npos);
}

TEST_F(Settings, ApplyOptionRows)
{
    struct Case { int row; const char *text; int option; int expected; };
    const Case cases[] = {
        {0, "0", OPT_MOUSEBUTTONS, 1},    {0, "-4", OPT_MOUSEBUTTONS, 1},
        {0, "3", OPT_MOUSEBUTTONS, 3},    {5, "0", OPT_AUTOSAVE, 0},
        {5, "7", OPT_AUTOSAVE, 0},        {5, "1", OPT_AUTOSAVE, 1},
        {6, "1", OPT_FRAMESKIP, 1},       {11, "1", OPT_TRANSPARENCY, 1},
        {14, "1", OPT_NORELOAD, 1},       {8, "1", OPT_FLUID, 1},  // already on
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.text);
        reset_options();
        EXPECT_EQ(apply_option(c.row, c.text), 0);
        EXPECT_EQ(get_option(c.option), c.expected);
    }
    EXPECT_EQ(graphics_reload_pending, 0);
    EXPECT_EQ(apply_option(15, "1"), 1);
    EXPECT_EQ(apply_option(-1, "1"), 1);
    char out[8] = "x";
    EXPECT_EQ(get_option_text(15, out, sizeof out), 1);
    EXPECT_STREQ(out, "");
}

TEST_F(Settings, ApplyOptionSideEffects)
{
    apply_option(1, "64");
    EXPECT_EQ(effect_volume, 64);
    apply_option(3, "500");
    EXPECT_EQ(music_volume, 128);

    // music: the same value does nothing; another stops and starts n - 1.
    sound_enabled = 1;
    apply_option(2, "1");
    EXPECT_EQ(current_track, -1);
    apply_option(2, "9");
    EXPECT_EQ(get_option(OPT_MUSIC), 5);
    EXPECT_EQ(current_track, 4);
    current_track = -1;
    apply_option(2, "0");
    EXPECT_EQ(get_option(OPT_MUSIC), 0);
    EXPECT_EQ(current_track, -1) << "no track for 0";
    sound_enabled = 0;

    // Full screen as it already is: nothing to switch (there is no window
    // here to make again).
    fullscreen_active = 1;
    apply_option(4, "1");
    EXPECT_EQ(get_fullscreen(), 1);
    fullscreen_active = 0;
    apply_option(4, "0");
    EXPECT_EQ(get_fullscreen(), 0);

    // reflection off marks the graphics for reloading.
    apply_option(9, "0");
    EXPECT_EQ(get_option(OPT_REFLECTION), 0);
    EXPECT_EQ(graphics_reload_pending, 1);
    apply_option(13, "0");
    EXPECT_EQ(get_option(OPT_BUMPMAPPING), 0);
    apply_option(7, "1");
    EXPECT_EQ(get_option(OPT_SHADERS), 1);
    apply_option(13, "1");
    EXPECT_EQ(get_option(OPT_BUMPMAPPING), 1);

    // While sound is off the volume set is kept and shown.
    apply_option(1, "33");
    char out[16];
    ASSERT_EQ(get_option_text(1, out, sizeof out), 0);
    EXPECT_STREQ(out, "33");
}

TEST_F(Settings, LoadAppliesStoredValues)
{
    mkdir("data", 0755);
    write_file("default.cfg",
               "#Automatically generated from Setup. Don't edit\r\n"
               "volume \"64\"\r\n"
               "mousebuttons \"0\"\r\n"
               "autosave_rpl \"0\"\r\n"
               "default \"single\"\r\n"
               "matchframes \"900\"\r\n"
               "turnframes \"5,6,7\"\r\n"
               "dismemberment \"1\"\r\n"
               "disqualification \"0\"\r\n"
               "engageplayerpos \"1,2,3,4,5,6\"\r\n"
               "damage \"2\"\r\n");
    setup_rules.matchframes = 1;
    mod_rules.matchframes = 1;
    SetupKeyStore store("default.cfg");
    load_settings(&store);
    EXPECT_EQ(effect_volume, 64);
    EXPECT_EQ(get_option(OPT_MOUSEBUTTONS), 1);
    EXPECT_EQ(get_option(OPT_AUTOSAVE), 0);
    EXPECT_EQ(setup_rules.matchframes, 900);
    EXPECT_EQ(mod_rules.matchframes, 500);   // offline default
    ASSERT_EQ(setup_rules.turnframes_count, 3);
    EXPECT_EQ(setup_rules.turnframes[2], 7);
    EXPECT_TRUE(setup_rules.flags & RULE_FLAG_DISMEMBER);
    EXPECT_FALSE(setup_rules.flags & RULE_FLAG_DQ);
    EXPECT_EQ(setup_rules.engage_set, 1);
    EXPECT_FLOAT_EQ(setup_rules.engage_pos[1][2], 6.0f);
    EXPECT_EQ(setup_rules.damage, 2);
    EXPECT_STREQ(setup_rules.mod, "classic");

    // A mod on the command line wins over the stored one.
    n_strncpyz(cmdline_mod, "other.zmm", sizeof cmdline_mod);
    load_settings(&store);
    EXPECT_STREQ(setup_rules.mod, "other.zmm");
    // Without a store the defaults stay.
    cmdline_mod[0] = '\0';
    load_settings(nullptr);
    EXPECT_EQ(setup_rules.matchframes, 500);
}

// A stored value out of its row's range says in one line which key, which
// value and what the game used instead; a value in range says nothing.
TEST_F(Settings, OutOfRangeStoredValuesSayWhatWasUsed)
{
    write_file("default.cfg",
               "#Automatically generated from Setup. Don't edit\r\n"
               "volume \"500\"\r\n"
               "musicvolume \"64\"\r\n"
               "music \"-3\"\r\n"
               "mousebuttons \"-7\"\r\n"
               "frameskip \"7\"\r\n"
               "autosave_rpl \"yes\"\r\n"
               "matchframes \"-40\"\r\n"
               "dojosize \"250\"\r\n");
    SetupKeyStore store("default.cfg");
    testing::internal::CaptureStderr();
    load_settings(&store);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "default.cfg: mousebuttons -7 is out of range: 1 used\n"
              "default.cfg: volume 500 is out of range: 128 used\n"
              "default.cfg: music -3 is out of range: 0 used\n"
              "default.cfg: autosave_rpl yes is out of range: 0 used\n"
              "default.cfg: frameskip 7 is out of range: 0 used\n"
              "default.cfg: \xe2\x80\xa6 and 1 more lines refused\n");
    EXPECT_EQ(effect_volume, 128);
    EXPECT_EQ(setup_rules.matchframes, 500);
    EXPECT_EQ(setup_rules.dojosize, 250);
    // The rule alone in its file.
    write_file("default.cfg", "matchframes \"-40\"\r\n");
    SetupKeyStore rules_only("default.cfg");
    testing::internal::CaptureStderr();
    load_settings(&rules_only);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "default.cfg: matchframes -40 is out of range (1 to 10000): 500 used\n");
}

// A game server's RUN lines change view options for this run of the game:
// the value the player had is saved, unless the row changes again later.
TEST_F(Settings, ServerChangesLastThisRunOnly)
{
    write_file("default.cfg", "frameskip \"0\"\r\ntransparency \"1\"\r\nvolume \"90\"\r\n");
    SetupKeyStore store("default.cfg");
    load_settings(&store);
    ASSERT_EQ(get_option(OPT_FRAMESKIP), 0);
    // The server turns frame skipping on and ordered drawing off, twice.
    for (int i = 0; i < 2; i++) {
        begin_server_option_change();
        set_option(OPT_FRAMESKIP, 1);
        end_server_option_change();
        begin_server_option_change();
        set_option(OPT_TRANSPARENCY, 0);
        end_server_option_change();
    }
    // The player sets the volume meanwhile.
    apply_option(1, "70");
    ASSERT_EQ(save_settings(&store), 0);
    std::string text = read_file("default.cfg");
    EXPECT_NE(text.find("frameskip \"0\"\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("transparency \"1\"\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("volume \"70\"\r\n"), std::string::npos) << text;
    EXPECT_EQ(get_option(OPT_FRAMESKIP), 1);   // still in force for this run
    // The player turns frame skipping on after the server: the player's.
    begin_server_option_change();
    set_option(OPT_FRAMESKIP, 0);
    end_server_option_change();
    set_option(OPT_FRAMESKIP, 1);
    ASSERT_EQ(save_settings(&store), 0);
    text = read_file("default.cfg");
    EXPECT_NE(text.find("frameskip \"1\"\r\n"), std::string::npos) << text;
    load_settings(nullptr);   // a new session forgets what the server held
}

TEST_F(Settings, SaveRoundTrip)
{
    SetupKeyStore store("default.cfg");
    set_option(OPT_MOUSEBUTTONS, 2);
    set_option(OPT_FRAMESKIP, 1);
    effect_volume = 77;
    setup_rules.matchframes = 1234;
    setup_rules.flags |= RULE_FLAG_FRACTURE;
    ASSERT_EQ(save_settings(&store), 0);
    std::string text = read_file("default.cfg");
    const char *lines[] = {"mousebuttons \"2\"\r\n", "volume \"77\"\r\n",
                           "frameskip \"1\"\r\n",    "default \"single\"\r\n",
                           "matchframes \"1234\"\r\n", "fracture \"1\"\r\n",
                           "mod \"classic\"\r\n"};
    for (const char *line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Unset positions write no line; nick was never set.
    EXPECT_EQ(text.find("engageplayerpos"), std::string::npos);
    EXPECT_EQ(text.find("nick"), std::string::npos);

    reset_options();
    effect_volume = 128;
    SetupKeyStore again("default.cfg");
    load_settings(&again);
    EXPECT_EQ(get_option(OPT_MOUSEBUTTONS), 2);
    EXPECT_EQ(get_option(OPT_FRAMESKIP), 1);
    EXPECT_EQ(effect_volume, 77);
    EXPECT_EQ(setup_rules.matchframes, 1234);
    EXPECT_TRUE(setup_rules.flags & RULE_FLAG_FRACTURE);
    EXPECT_EQ(save_settings(nullptr), 1);
}

// A value is kept as the file gives it back: one cut at the size limit
// just after a blank, or set with quotes or blanks at its ends, reads back
// as it was stored.
TEST_F(Settings, ValuesSurviveWriteAndRead)
{
    SetupKeyStore store("default.cfg");
    std::string cut_at_blank = std::string(126, 'x') + " tail";
    struct Case {
        const char *key;
        std::string set, kept;
    } cases[] = {
        {"turnframes", cut_at_blank, std::string(126, 'x')},
        {"nick", "\"quoted\"", "quoted"},
        {"mod", "  spaced.zmm \t", "spaced.zmm"},
        {"music", "plain", "plain"},
    };
    for (const Case &c : cases)
        ASSERT_EQ(store.set(c.key, c.set.c_str()), 0) << c.key;
    ASSERT_EQ(store.write(), 0);
    SetupKeyStore again("default.cfg");
    for (const Case &c : cases) {
        char value[SETTINGS_VALUE_BYTES];
        store.get(c.key, value, sizeof value);
        EXPECT_EQ(std::string(value), c.kept) << c.key;
        again.get(c.key, value, sizeof value);
        EXPECT_EQ(std::string(value), c.kept) << c.key;
    }
}

// A settings file that is there but could not be read keeps its bytes:
// saving writes nothing over it, and the player is told once why changes
// will not be saved. A missing one is made as before.
TEST_F(Settings, FileThatCouldNotBeReadIsNeverWrittenOver)
{
    static std::vector<std::string> echoed;
    echoed.clear();
    core_outward.echo = [](const char *text, int) { echoed.push_back(text); };
    const std::string big = "volume \"20\"\r\n#" + std::string(1100000, 'x') + "\r\n";
    enum { BIG, PIPE, FOLDER };
    struct Case {
        const char *file;
        int kind;
        int refusal;
        const char *said;
    } cases[] = {
        {"kept_big.cfg", BIG, READ_TOO_LARGE, "too large"},
        {"kept_pipe.cfg", PIPE, READ_NOT_REGULAR, "not a regular file"},
        {"kept_folder.cfg", FOLDER, READ_NOT_REGULAR, "not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = c.file;
        unlink(c.file);
        rmdir(c.file);
        if (c.kind == BIG)
            write_file(c.file, big);
        else if (c.kind == PIPE)
            ASSERT_EQ(mkfifo(c.file, 0644), 0);
        else
            ASSERT_EQ(mkdir(c.file, 0755), 0);
        echoed.clear();
        testing::internal::CaptureStderr();
        SetupKeyStore store(name.c_str());
        EXPECT_EQ(store.refusal, c.refusal);
        EXPECT_EQ(store.kept(), 1);
        load_settings(&store);
        EXPECT_TRUE(echoed.empty());   // said by the session once its console is clear
        EXPECT_EQ(tell_settings_kept(&store), 1);
        EXPECT_EQ(tell_settings_kept(&store), 0);   // told once
        set_option(OPT_FRAMESKIP, 1);
        EXPECT_EQ(save_settings(&store), 1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("unable to open " + name + ": " + c.said + "\n"), std::string::npos)
            << err;
        EXPECT_NE(err.find("Not writing " + name + ": it could not be read (" + c.said + ")\n"),
                  std::string::npos)
            << err;
        ASSERT_EQ(echoed.size(), 1u);
        EXPECT_EQ(echoed[0], name + " could not be read (" + c.said +
                                 "): changes to the settings will not be saved");
        struct stat st;
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        if (c.kind == BIG)
            EXPECT_TRUE(read_file(c.file) == big) << "rewritten";
        else if (c.kind == PIPE)
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        else
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The defaults are played with.
        EXPECT_EQ(effect_volume, 128);
    }

    // Missing: said on stderr only, and the file is made at the save (and
    // removed again, so that a repeated run finds it missing too).
    echoed.clear();
    remove("fresh.cfg");   // left by an earlier repeat of this test
    testing::internal::CaptureStderr();
    SetupKeyStore fresh("fresh.cfg");
    load_settings(&fresh);
    EXPECT_EQ(tell_settings_kept(&fresh), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fresh.refusal, READ_MISSING);
    EXPECT_EQ(fresh.kept(), 0);
    EXPECT_TRUE(echoed.empty());
    ASSERT_EQ(save_settings(&fresh), 0);
    EXPECT_NE(read_file("fresh.cfg").find("frameskip \"1\"\r\n"), std::string::npos);
    EXPECT_EQ(fresh.refusal, READ_MISSING);
    remove("fresh.cfg");
    core_outward.echo = quiet_core_outward().echo;
}

TEST_F(Settings, SaveAllAtExitFreesFirst)
{
    // Without the program's store nothing is written, but the trails and
    // the file lists go.
    ASSERT_EQ(start_trails(), 0);
    ASSERT_NE(trail_ribbons[0], nullptr);
    mkdir("replay", 0755);
    write_file("replay/one.rpl", "x");
    ASSERT_EQ(build_file_list(&replay_files, "replay", "rpl"), 0);
    save_all_at_exit();
    EXPECT_EQ(trail_ribbons[0], nullptr);
    EXPECT_EQ(replay_files.names, nullptr);
    EXPECT_EQ(replay_files.count, 0);
    EXPECT_EQ(read_file("default.cfg"), "<missing>");
}

}  // namespace

TEST_F(Settings, CommandLineOptionsWinOverStoredOnesForThisRunOnly)
{
    write_file("default.cfg",
               "#Automatically generated from Setup. Don't edit\r\n"
               "shaders \"0\"\r\n"
               "reflection \"0\"\r\n"
               "fluid \"0\"\r\n"
               "frameskip \"1\"\r\n"
               "fullscreen \"1\"\r\n");
    const char *argv[] = {"zylomach", "-shaders", "1", "-reflection", "1", "-fullscreen", "0",
                          "-fluid"};
    ASSERT_EQ(parse_command_line(8, (char **)argv), 0);
    set_option(OPT_FLUID, 1);
    SetupKeyStore store("default.cfg");
    load_settings(&store);
    // Given a value on the command line: that value holds, no toggle runs.
    EXPECT_EQ(get_option(OPT_SHADERS), 1);
    EXPECT_EQ(get_option(OPT_REFLECTION), 1);
    EXPECT_EQ(get_fullscreen(), 0);
    // Not on the command line (or named without a value): the stored value.
    EXPECT_EQ(get_option(OPT_FRAMESKIP), 1);
    EXPECT_EQ(get_option(OPT_FLUID), 0);

    // Unchanged at exit, the stored choice is kept; changed during the run
    // (the Options page), the new choice is saved.
    apply_option(9, "0");
    ASSERT_EQ(save_settings(&store), 0);
    std::string text = read_file("default.cfg");
    EXPECT_NE(text.find("shaders \"0\"\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("fullscreen \"1\"\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("reflection \"0\"\r\n"), std::string::npos) << text;
    apply_option(7, "0");
    apply_option(9, "1");
    ASSERT_EQ(save_settings(&store), 0);
    text = read_file("default.cfg");
    EXPECT_NE(text.find("reflection \"1\"\r\n"), std::string::npos) << text;

    // Once the stored settings are in, later requests are ordinary changes.
    mark_option_requested(OPT_MUSIC);
    EXPECT_EQ(option_requested[OPT_MUSIC], 0);
}

// The Options page: a value the player sets is saved, also when it ends up
// where the command line had put it; Enter without a change keeps the
// stored choice.
TEST_F(Settings, OptionsPageChoiceIsSavedOverTheCommandLine)
{
    write_file("default.cfg", "shaders \"0\"\r\nreflection \"0\"\r\n");
    const char *argv[] = {"zylomach", "-shaders", "1", "-reflection", "1"};
    ASSERT_EQ(parse_command_line(5, (char **)argv), 0);
    SetupKeyStore store("default.cfg");
    load_settings(&store);
    ASSERT_EQ(get_option(OPT_SHADERS), 1);
    // Shaders 0, Enter; Shaders 1, Enter; reflection left as shown.
    choose_option(7, "0");
    choose_option(9, "1");
    EXPECT_EQ(get_option(OPT_SHADERS), 0);
    choose_option(7, "1");
    choose_option(9, "1");
    EXPECT_EQ(get_option(OPT_SHADERS), 1);
    ASSERT_EQ(save_settings(&store), 0);
    std::string text = read_file("default.cfg");
    EXPECT_NE(text.find("shaders \"1\"\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("reflection \"0\"\r\n"), std::string::npos) << text;
}

TEST_F(Settings, StartUpScriptRequestsWinOverStoredOnes)
{
    write_file("default.cfg", "shaders \"0\"\r\nsoftshadow \"0\"\r\n");
    // A start-up script's set_option runs before the stored settings load.
    mark_option_requested(OPT_SHADERS);
    set_option(OPT_SHADERS, 1);
    SetupKeyStore store("default.cfg");
    load_settings(&store);
    EXPECT_EQ(get_option(OPT_SHADERS), 1);
    EXPECT_EQ(get_option(OPT_SOFTSHADOW), 0);
}
