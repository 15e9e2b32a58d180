// The stored settings and buddies in a whole run of the program: read at
// start, applied before the first frame, written back at shut-down.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/outward.h"
#include "core/rules.h"
#include "shell/app_in_process.h"
#include "shell/app.h"
#include "shell/buddies.h"
#include "platform/loop.h"
#include "shell/options.h"
#include "shell/settings.h"
#include "support/test_support.h"
#include "support/quiet_records.h"

namespace {

std::string read_file(const char *path) { return read_whole_file(path, "<missing>"); }

// Values the app showed on its first frame, before watch_frame changes anything, so they reflect
// what start-up took from default.cfg and buddies.txt.
struct SeenAtStart {
    int frames;
    int matchframes;
    int frameskip;
    int mousebuttons;
    int buddy;
};
// Global because watch_frame is handed over as a bare function pointer with no user data; the test
// resets it before each run.
SeenAtStart seen;

// The run calls this for each frame it draws. The first call records the start-up values and then
// sets matchframes to 777, so the saved file must show 777 rather than the 900 read in. The call
// that brings frames to 5 pushes SDL_QUIT, which ends the run and leads to the writing at
// shut-down.
void watch_frame(MatchState *, GameRules *, MatchResult *)
{
    if (seen.frames++ == 0) {
        seen.matchframes = setup_rules.matchframes;
        seen.frameskip = get_option(OPT_FRAMESKIP);
        seen.mousebuttons = get_option(OPT_MOUSEBUTTONS);
        // -1 marks an unset is_buddy hook, kept apart from 0 for "not a buddy"; the file lists
        // only pal, and the test expects 1 for the tagged name.
        seen.buddy = core_outward.is_buddy ? core_outward.is_buddy("[tag]pal") : -1;
        // Changed while running: written back at the end.
        setup_rules.matchframes = 777;
    }
    if (seen.frames == 5) {
        SDL_Event quit = {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
}

TEST(StoredSettings, ReadAtStartAndWrittenAtExit)
{
    std::string dir = test_tmp_path("settings_run");
    // A fresh scratch folder whose data/ holds links to each runtime data file, so the run finds
    // its assets while its settings are written here; rm -rf first drops any earlier run's files.
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "/data' && ln -s '" +
                      std::string(runtime_root()) + "/data/'* '" + dir + "/data/'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    FILE *f = fopen("default.cfg", "wb");
    ASSERT_NE(f, nullptr);
    fputs("#Automatically generated from Setup. Don't edit\r\n"
          "mousebuttons \"0\"\r\nframeskip \"1\"\r\nmatchframes \"900\"\r\n",
          f);
    fclose(f);
    // data/buddies.txt may be one of the links just made; removing it first keeps the write below
    // from going through the link into the shared data folder.
    remove("data/buddies.txt");
    f = fopen("data/buddies.txt", "wb");
    ASSERT_NE(f, nullptr);
    fputs("pal\r\n", f);
    fclose(f);

    seen = SeenAtStart();
    reset_options();
    int result = run_app_drawing(watch_frame);
    std::string written = read_file("default.cfg");
    std::string buddies = read_file("data/buddies.txt");
    // Options are reset and the folder restored before the checks, so a failed EXPECT still leaves
    // defaults and the runtime root for later tests.
    reset_options();
    ASSERT_EQ(chdir(runtime_root()), 0);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen.matchframes, 900);
    EXPECT_EQ(seen.frameskip, 1);
    EXPECT_EQ(seen.mousebuttons, 1);
    EXPECT_EQ(seen.buddy, 1);
    EXPECT_EQ(buddy_count(), 0);   // freed at shut-down
    EXPECT_EQ(buddies, "pal\r\n");
    EXPECT_EQ(written.rfind("#Automatically generated from Setup. Don't edit\r\n", 0), 0u);
    EXPECT_NE(written.find("matchframes \"777\"\r\n"), std::string::npos);
    EXPECT_NE(written.find("frameskip \"1\"\r\n"), std::string::npos);
    EXPECT_NE(written.find("mousebuttons \"1\"\r\n"), std::string::npos);
    EXPECT_NE(written.find("volume \"128\"\r\n"), std::string::npos);
}

}  // namespace

// The Options page's full-screen row makes the window again in the mode
// asked for, and only when it changes.
TEST(StoredSettings, FullScreenRowSwitchesTheWindow)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    reset_options();
    // The platform reads the window's option rows, as start-up binds them.
    PlatformOptions saved = platform_options;
    platform_options.width = &option_table[OPT_WIDTH].value;
    platform_options.height = &option_table[OPT_HEIGHT].value;
    platform_options.fullscreen = &option_table[OPT_FULLSCREEN].value;
    set_video_mode(800, 600, 0);
    ASSERT_NE(video_surface, nullptr);
    // On, on again, then off: the repeated 1 asks for no change, and each step still checks that
    // the window's fullscreen flag matches the row.
    for (int full : {1, 1, 0}) {
        SCOPED_TRACE(full);
        ASSERT_EQ(apply_option(4, full ? "1" : "0"), 0);
        EXPECT_EQ(get_fullscreen(), full);
        EXPECT_EQ(get_option(OPT_FULLSCREEN), full);
        ASSERT_NE(video_surface, nullptr);
        EXPECT_EQ((video_surface->flags & SDL_FULLSCREEN) != 0, full != 0);
    }
    platform_options = saved;
    SDL_Quit();
}
