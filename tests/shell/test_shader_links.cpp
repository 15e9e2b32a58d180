// The interface colours of the world shader are the palette's rows, and the
// renderer's rows go through its switches (the "shaders" row's real set-up:
// test_shader_links_gl.cpp).
#include "shell/shader_links.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/screenshot.h"
#include "render/scene.h"
#include "render/trails.h"
#include "render/world_shader.h"
#include "script/api_game.h"
#include "shell/options.h"
#include "core/palette.h"
#include "shell/settings.h"
#include "shell/app.h"

TEST(ShaderLinks, InterfaceColoursAreThePalettesRowsAndTrailsExist)
{
    fill_outward_records();
    bind_render_option_refs();
    start_trails();
    float before[3] = {ColourPalette[51].rgb[0], ColourPalette[51].rgb[1],
                       ColourPalette[51].rgb[2]};
    EXPECT_EQ(set_background(16, 0.3f, 0.2f, 0.1f), 0);
    EXPECT_FLOAT_EQ(ColourPalette[51].rgb[0], 0.3f);
    float v[4];
    get_shader(16, v);
    EXPECT_FLOAT_EQ(v[2], 0.1f);
    // A preset load puts the interface colours back to their defaults.
    load_worldshader_preset_index(0);
    EXPECT_FLOAT_EQ(ColourPalette[51].rgb[0], 0.01f);
    EXPECT_FLOAT_EQ(ColourPalette[67].rgb[2], 1.0f);
    (void)before;
    EXPECT_NE(trail_ribbon(3, 3), nullptr);
}

namespace {
int32_t seen_fluid, seen_frameskip;
}

// The Options page, the console and scripts flip the renderer's rows
// through its switches: a switch bound elsewhere sees every change.
TEST(ShaderLinks, RenderRowsGoThroughTheRenderersSwitches)
{
    reset_options();
    fill_outward_records();
    bind_render_option_refs();
    start_trails();
    RenderOptionRefs saved = render_option_refs;
    seen_fluid = get_option(OPT_FLUID);
    seen_frameskip = get_option(OPT_FRAMESKIP);
    render_option_refs.fluid = &seen_fluid;
    render_option_refs.frameskip = &seen_frameskip;
    int fluid = seen_fluid;
    EXPECT_EQ(apply_option(8, fluid ? "0" : "1"), 0);   // the Options page's row
    EXPECT_EQ(seen_fluid, !fluid);
    ASSERT_NE(script_shell.set_option, nullptr);
    // (the row itself is left alone by the switch bound here)
    script_shell.set_option("fluid", !fluid);   // a script asks for a change
    EXPECT_EQ(seen_fluid, fluid);
    script_shell.set_option("fluid", fluid);    // no change asked: no flip
    EXPECT_EQ(seen_fluid, fluid);
    int frameskip = seen_frameskip;
    EXPECT_EQ(switch_render_option(OPT_FRAMESKIP, frameskip), 0);
    EXPECT_EQ(seen_frameskip, frameskip);
    EXPECT_EQ(switch_render_option(OPT_FRAMESKIP, !frameskip), 0);
    EXPECT_EQ(seen_frameskip, !frameskip);
    EXPECT_EQ(switch_render_option(OPT_WIDTH, 1), 1);   // not a render switch
    render_option_refs = saved;
    reset_options();
}
