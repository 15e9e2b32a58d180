// The shaders switch: shaders_active only after a set-up that succeeded.
// The switch runs the shader renderer's real set-up in the test window;
// a view larger than any render target makes that set-up fail.
#include "render/glsl_programs.h"

#include <gtest/gtest.h>

#include <string>

#include "core/outward.h"
#include "core/stats_file.h"
#include "platform/camera.h"
#include "platform/screenshot.h"
#include "render/floor_stains.h"
#include "render/render_target.h"
#include "render/scene.h"
#include "render/shader_setup.h"
#include "support/quiet_records.h"

namespace {

int32_t shaders_option;
std::string messages;

class ShaderSwitch : public ::testing::Test {
protected:
    RenderOptionRefs saved_refs;
    RenderOutward saved_outward;
    CoreOutward saved_core;
    int saved_w = 0, saved_h = 0;
    void SetUp() override
    {
        saved_refs = render_option_refs;
        saved_outward = render_outward;
        saved_core = core_outward;
        saved_w = view_width;
        saved_h = view_height;
        render_option_refs = RenderOptionRefs{};
        render_option_refs.shaders = &shaders_option;
        render_outward = quiet_render_outward();
        core_outward = quiet_core_outward();
        stats_file_path[0] = '\0';   // no stats file from tests
        shaders_option = 0;
        shaders_active = 0;
        render_resources_loaded = 1;
        free_shader_renderer();
        ASSERT_EQ(shader_renderer_ready, 0);
        ASSERT_EQ(render_target_count, 0);
        messages.clear();
        core_outward.echo = [](const char *text, int) { messages += text; };
    }
    void TearDown() override
    {
        free_shader_renderer();
        render_option_refs = saved_refs;
        render_outward = saved_outward;
        core_outward = saved_core;
        shaders_active = 0;
        render_resources_loaded = 0;
        view_width = saved_w;
        view_height = saved_h;
    }
};

// A view whose quarter is wider than any render target may be.
void view_too_large_for_targets()
{
    view_width = 4 * 20000;
    view_height = 4 * 20000;
}

} // namespace

TEST_F(ShaderSwitch, TurningOnRunsTheSetUpAndActivatesOnlyOnSuccess)
{
    EXPECT_EQ(set_shaders_enabled(1), 0);
    EXPECT_EQ(shader_renderer_ready, 1);
    EXPECT_GT(render_target_count, 0);
    EXPECT_EQ(shaders_active, 1);
    EXPECT_EQ(shaders_option, 1);
    // Already on: nothing is built twice (a new set-up would empty the
    // stain map and make its targets again).
    int fresh = 0;
    ASSERT_GE(stain_patch_for(0x0000ffu, 2, 3, &fresh), 1);
    ASSERT_EQ(stain_map.count, 1);
    const int targets = render_target_count, stains = stain_target;
    EXPECT_EQ(set_shaders_enabled(1), 0);
    EXPECT_EQ(stain_map.count, 1);
    EXPECT_EQ(render_target_count, targets);
    EXPECT_EQ(stain_target, stains);
    EXPECT_EQ(shader_renderer_ready, 1);
    // Off: the shader path stops and what the set-up made is freed.
    EXPECT_EQ(set_shaders_enabled(0), 0);
    EXPECT_EQ(shaders_active, 0);
    EXPECT_EQ(shaders_option, 0);
    EXPECT_EQ(shader_renderer_ready, 0);
    EXPECT_EQ(render_target_count, 0);
    EXPECT_TRUE(messages.empty()) << messages;
}

TEST_F(ShaderSwitch, AFailedSetUpLeavesShadersOffWithAMessage)
{
    view_too_large_for_targets();
    testing::internal::CaptureStderr();
    EXPECT_EQ(set_shaders_enabled(1), 1);
    std::string err = testing::internal::GetCapturedStderr();
    // The set-up ran, failed at its targets and left nothing behind.
    EXPECT_NE(err.find("Insufficient Video Memory"), std::string::npos) << err;
    EXPECT_EQ(shader_renderer_ready, 0);
    EXPECT_EQ(render_target_count, 0);
    EXPECT_EQ(shaders_active, 0);
    EXPECT_EQ(shaders_option, 0);
    EXPECT_NE(messages.find("they stay off"), std::string::npos) << messages;
}

TEST_F(ShaderSwitch, TurningOnBeforeTheRendererLoadsKeepsTheRequest)
{
    // A start-up script runs before the window: nothing can be built yet,
    // and the option must stay on for the renderer's start.
    render_resources_loaded = 0;
    EXPECT_EQ(set_shaders_enabled(1), 0);
    EXPECT_EQ(shader_renderer_ready, 0);
    EXPECT_EQ(render_target_count, 0);
    EXPECT_EQ(shaders_active, 0);
    EXPECT_EQ(shaders_option, 1);
    EXPECT_TRUE(messages.empty()) << messages;
    // Turned off again before the window: the option goes off.
    EXPECT_EQ(set_shaders_enabled(0), 0);
    EXPECT_EQ(shaders_option, 0);
    // Once loaded, the switch runs the set-up at once.
    render_resources_loaded = 1;
    EXPECT_EQ(set_shaders_enabled(1), 0);
    EXPECT_EQ(shader_renderer_ready, 1);
    EXPECT_EQ(shaders_active, 1);
}
