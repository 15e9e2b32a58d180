// The Options page's and scripts' "shaders" go through the real switch: the
// shader renderer's set-up runs in a window of the test's own; a view larger
// than any render target makes that set-up fail.
#include "shell/shader_links.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <string>

#include "core/stats_file.h"
#include "platform/camera.h"
#include "platform/screenshot.h"
#include "render/render_target.h"
#include "render/scene.h"
#include "render/shader_setup.h"
#include "script/api_game.h"
#include "shell/options.h"
#include "shell/settings.h"
#include "shell/shader_window.h"
#include "support/gl_window.h"
#include "shell/app.h"

namespace {

const int W = 200, H = 150;

// The window is opened for the test and closed after it: the other window
// tests of this program open windows of their own size and attributes.
class ShaderLinksGl : public InShaderWindow {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_shader_window(W, H)); }
    void TearDown() override { close_shader_window(); }
};

} // namespace

TEST_F(ShaderLinksGl, OptionsRowAndScriptsRunTheSetUp)
{
    reset_options();
    fill_outward_records();
    bind_render_option_refs();
    start_trails();
    render_option_refs.shaders = &option_table[OPT_SHADERS].value;
    ASSERT_EQ(shader_renderer_ready, 0);
    EXPECT_EQ(apply_option(7, "1"), 0);
    EXPECT_EQ(shader_renderer_ready, 1);
    EXPECT_EQ(shaders_active, 1);
    EXPECT_EQ(get_option(OPT_SHADERS), 1);
    EXPECT_EQ(apply_option(7, "0"), 0);
    EXPECT_EQ(shaders_active, 0);
    EXPECT_EQ(shader_renderer_ready, 0);
    EXPECT_EQ(get_option(OPT_SHADERS), 0);
    // A set-up that fails (no render target fits the view): it runs, and
    // the option stays off.
    view_width = view_height = 4 * 20000;
    ASSERT_NE(script_shell.set_option, nullptr);
    testing::internal::CaptureStderr();
    script_shell.set_option("shaders", 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Insufficient Video Memory"), std::string::npos) << err;
    EXPECT_EQ(shader_renderer_ready, 0);
    EXPECT_EQ(render_target_count, 0);
    EXPECT_EQ(shaders_active, 0);
    EXPECT_EQ(get_option(OPT_SHADERS), 0);
    view_width = W;
    view_height = H;
    // Other rows flip as before.
    int fluid = get_option(OPT_FLUID);
    EXPECT_EQ(apply_option(8, fluid ? "0" : "1"), 0);
    EXPECT_NE(get_option(OPT_FLUID), fluid);

    // A start-up script's request before the window exists is kept for the
    // renderer's start instead of being undone.
    render_resources_loaded = 0;
    script_shell.set_option("shaders", 1);
    EXPECT_EQ(shader_renderer_ready, 0);
    EXPECT_EQ(render_target_count, 0);
    EXPECT_EQ(get_option(OPT_SHADERS), 1);
    EXPECT_EQ(shaders_active, 0);
    script_shell.set_option("shaders", 0);
    EXPECT_EQ(get_option(OPT_SHADERS), 0);
}
