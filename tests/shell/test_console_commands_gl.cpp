// The console's window commands with a window: "resolution" makes the window
// again in the size asked for, motion blur switched on makes it again too.
#include <gtest/gtest.h>

#include <SDL/SDL.h>
#include <cstring>
#include <string>
#include <vector>

#include "core/outward.h"
#include "core/text.h"
#include "platform/loop.h"
#include "shell/console_commands.h"
#include "script/api_game.h"
#include "shell/options.h"
#include "shell/shader_links.h"
#include "shell/app.h"
#include "render/glsl_programs.h"

namespace {

std::vector<std::string> echoed;
int resources_loaded;

int dispatch(const char *text, int origin = CONSOLE_FROM_PLAYER)
{
    char16 wide[256];
    local_to_utf16(wide, text, (int)strlen(text));
    return console_dispatch_from(wide, origin);
}

TEST(ConsoleWindowCommands, ResolutionAndMotionBlurMakeTheWindowAgain)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    reset_options();
    echoed.clear();
    resources_loaded = 0;
    CoreOutward saved_core = core_outward;
    PlatformOutward saved_platform = platform_outward;
    PlatformOptions saved_options = platform_options;
    ScriptShell saved_shell = script_shell;
    core_outward.echo = [](const char *text, int) { echoed.push_back(text ? text : ""); };
    // Every new window loads the renderer's resources again.
    platform_outward.load_render_resources = [] { resources_loaded++; };
    platform_options.width = &option_table[OPT_WIDTH].value;
    platform_options.height = &option_table[OPT_HEIGHT].value;
    platform_options.fullscreen = &option_table[OPT_FULLSCREEN].value;
    set_video_mode(800, 600, 0);
    ASSERT_NE(video_surface, nullptr);

    dispatch("resolution 1024 768");
    ASSERT_NE(video_surface, nullptr);
    EXPECT_EQ(video_surface->w, 1024);
    EXPECT_EQ(video_surface->h, 768);
    EXPECT_EQ(get_option(OPT_WIDTH), 1024);
    EXPECT_EQ(resources_loaded, 1);
    // Sizes that are refused leave the window as it is.
    dispatch("re 0 768");
    dispatch("re 100000 768");
    dispatch("re 10 10");
    EXPECT_EQ(video_surface->w, 1024);
    EXPECT_EQ(resources_loaded, 1);

    // The lowest height is 240, below the lowest width.
    dispatch("resolution 320 240");
    EXPECT_EQ(video_surface->w, 320);
    EXPECT_EQ(video_surface->h, 240);
    EXPECT_EQ(resources_loaded, 2);
    // A script's size stays within the screen (the test's X server is
    // 1024 x 768): taller or wider is refused with a line, smaller is made.
    echoed.clear();
    dispatch("resolution 1280 1000", CONSOLE_FROM_SCRIPT);
    dispatch("resolution 800 769", CONSOLE_FROM_SCRIPT);
    EXPECT_EQ(video_surface->w, 320);
    EXPECT_EQ(resources_loaded, 2);
    ASSERT_EQ(echoed.size(), 2u);
    EXPECT_EQ(echoed[0], "resolution 1280 1000 is larger than the screen (1024 x 768)");
    dispatch("resolution 1024 768", CONSOLE_FROM_SCRIPT);
    EXPECT_EQ(video_surface->w, 1024);
    EXPECT_EQ(video_surface->h, 768);
    EXPECT_EQ(resources_loaded, 3);
    // The options a new window is made from: the same bound for a script's
    // "option" and set_option; the player's own "option" is not bounded.
    echoed.clear();
    dispatch("option width 2000", CONSOLE_FROM_SCRIPT);
    // The scripts' option calls as start-up fills them.
    platform_outward.set_shaders_enabled = set_shaders_enabled;
    script_shell.find_option = script_find_option;
    script_shell.set_option = script_set_option_with_shaders;
    bind_render_option_refs();
    ASSERT_NE(script_shell.set_option, nullptr);
    script_shell.set_option("height", 900);
    EXPECT_EQ(get_option(OPT_WIDTH), 1024);
    EXPECT_EQ(get_option(OPT_HEIGHT), 768);
    ASSERT_EQ(echoed.size(), 2u);
    EXPECT_EQ(echoed[0], "resolution 2000 768 is larger than the screen (1024 x 768)");
    EXPECT_EQ(echoed[1], "resolution 1024 900 is larger than the screen (1024 x 768)");
    script_shell.set_option("width", 640);
    EXPECT_EQ(get_option(OPT_WIDTH), 640);
    dispatch("option width 1024");
    EXPECT_EQ(get_option(OPT_WIDTH), 1024);

    echoed.clear();
    dispatch("motionblur 1");
    EXPECT_EQ(resources_loaded, 4);
    ASSERT_FALSE(echoed.empty());
    EXPECT_EQ(echoed.back(), "Super Secret Motion Blur toggled on.");
    dispatch("grarrr 0");
    EXPECT_EQ(resources_loaded, 4);
    EXPECT_EQ(echoed.back(), "Super Secret Motion Blur toggled off.");

    core_outward = saved_core;
    platform_outward = saved_platform;
    platform_options = saved_options;
    script_shell = saved_shell;
    reset_options();
    SDL_Quit();
}

}  // namespace
