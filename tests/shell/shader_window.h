// A window of the test's own in which the shader renderer may start: no
// stats file, shaders off, the render resources counted as loaded. Closing
// it frees the renderer, gives back the renderer's and the options' records,
// resets the options and ends SDL.
#pragma once

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include "core/stats_file.h"
#include "platform/screenshot.h"
#include "render/outward.h"
#include "render/scene.h"
#include "render/shader_setup.h"
#include "shell/options.h"
#include "shell/settings.h"
#include "support/gl_window.h"

class InShaderWindow : public ::testing::Test {
protected:
    RenderOutward saved_outward;
    RenderOptionRefs saved_refs;
    void open_shader_window(int w, int h)
    {
        ASSERT_TRUE(open_gl_window(w, h));
        saved_outward = render_outward;
        saved_refs = render_option_refs;
        stats_file_path[0] = '\0';   // no stats file from tests
        shaders_active = 0;
        render_resources_loaded = 1;
        free_shader_renderer();
    }
    void close_shader_window()
    {
        free_shader_renderer();
        shaders_active = 0;
        render_resources_loaded = 0;
        graphics_reload_pending = 0;
        render_outward = saved_outward;
        render_option_refs = saved_refs;
        reset_options();
        SDL_Quit();
    }
};
