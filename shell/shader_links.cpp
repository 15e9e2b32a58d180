#include "shell/shader_links.h"

#include <cstring>

#include "core/outward.h"
#include "platform/loop.h"
#include "platform/screenshot.h"
#include "render/floor_stains.h"
#include "render/glsl_programs.h"
#include "render/render_util.h"
#include "render/scene.h"
#include "render/sky.h"
#include "render/trails.h"
#include "render/world_shader.h"
#include "script/api_game.h"
#include "script/api_trails.h"
#include "shell/console_commands.h"
#include "shell/game_control.h"
#include "shell/options.h"
#include "core/palette.h"
#include "shell/settings.h"


// The renderer's switches, each with the option row it flips; "shaders"
// turns the shader path on or off for real.
static const struct {
    int option;
    void (*toggle)();
} render_switches[] = {
    {OPT_FLUID, toggle_fluid},
    {OPT_REFLECTION, toggle_reflection},
    {OPT_SOFTSHADOW, toggle_softshadow},
    {OPT_AMBIENTOCCLUSION, toggle_ambientocclusion},
    {OPT_BUMPMAPPING, toggle_bumpmapping},
    {OPT_NORELOAD, toggle_noreload},
    {OPT_TRANSPARENCY, toggle_transparency},
    {OPT_FRAMESKIP, toggle_frameskip},
    {OPT_SHADERS, toggle_shaders},
};

static void (*render_switch(int option))()
{
    for (const auto &s : render_switches)
        if (s.option == option)
            return s.toggle;
    return nullptr;
}

int switch_render_option(int option, int on)
{
    void (*toggle)() = render_switch(option);
    if (!toggle)
        return 1;
    if ((get_option(option) != 0) != (on != 0))
        toggle();
    return 0;
}

// The renderer's rows flip through their switches, the others as before.
void toggle_render_option(int option)
{
    if (void (*toggle)() = render_switch(option)) {
        toggle();
        return;
    }
    set_option(option, get_option(option) ? 0 : 1);
}

void rebuild_shader_programs()
{
    if (!shaders_active)
        return;
    shaders_active = 0;
    set_shaders_enabled(1);
}

// The GL objects of trails and sky go with the context (full-screen switch,
// new video mode); the next player looks and set-up load them again.
void shutdown_renderer_with_shader_objects()
{
    free_trail_textures();
    shutdown_renderer();
    delete_renderer_textures();
    shaders_active = 0;
}

// Scripts that set "shaders" go through the same switch as the menu. What a
// start-up script sets before the stored settings load is a request for this
// run, like the command line's.
void script_set_option_with_shaders(const char *name, int value)
{
    // The window's size stays within the screen, as "resolution" does.
    char refused[128];
    if (name && script_window_option_refusal(name, value, refused, sizeof refused)) {
        echo_message(refused, MSG_INGAME);
        return;
    }
    if (name)
        mark_option_requested(option_row(name));
    if (name && switch_render_option(option_row(name), value) == 0)
        return;
    set_option_by_name(name, value);
}

int script_find_option(const char *name, int *value)
{
    int row = option_row(name);
    if (row < 0 || !value)
        return 1;
    *value = get_option(row);
    return 0;
}

int start_trails()
{
    if (trail_ribbons[0])
        return 0;
    return create_trails();
}

