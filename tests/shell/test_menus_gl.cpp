// The Options page with the shader renderer running in a window of the
// test's own: what the page changes is drawn with from the moment the page
// is left.
#include "shell/menus.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include "core/stats_file.h"
#include "core/text.h"
#include "platform/screenshot.h"
#include "render/glsl_programs.h"
#include "render/scene.h"
#include "render/shader_setup.h"
#include "shell/app.h"
#include "shell/game_control.h"
#include "shell/options.h"
#include "shell/settings.h"
#include "shell/shader_links.h"
#include "shell/widgets.h"
#include "shell/shader_window.h"
#include "support/gl_window.h"

namespace {

const int W = 200, H = 150;

class OptionsPageGl : public InShaderWindow {
protected:
    ScrollList list{};
    TextLines chat{};
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_shader_window(W, H));
        reset_options();
        list_init(&list);
        text_lines_init(&chat, 32);
        lend_menu_objects(&list, &chat);
        menu_state = 0;
    }
    void TearDown() override
    {
        lend_menu_objects(nullptr, nullptr);
        text_lines_free(&chat);
        free_button_list();
        drop_slider();
        menu_state = 0;
        close_shader_window();
    }
    // The page's row as the player types it over the old value.
    void retype_row(int row, const char *text)
    {
        text_lines_set_row(&chat, row);
        chat.rows[row][0] = 0;
        for (const char *c = text; *c; c++)
            text_lines_append_char(&chat, (char16)*c);
    }
};

}  // namespace

// Soft shadows and ambient occlusion turned off on the page: once it is
// left, the floor and the fighters are drawn with the plain programs.
TEST_F(OptionsPageGl, ShadowAndOcclusionChoicesTakeEffectWhenThePageIsLeft)
{
    fill_outward_records();
    bind_render_option_refs();
    start_trails();
    render_option_refs.shaders = &option_table[OPT_SHADERS].value;
    ASSERT_EQ(apply_option(7, "1"), 0);
    ASSERT_EQ(shaders_active, 1);
    ASSERT_EQ(get_option(OPT_SOFTSHADOW), 1);
    ASSERT_NE(sh_ground, 0);
    ASSERT_NE(active_programs.ground, sh_ground) << "soft shadows draw the floor";
    // Bump mapping off first, so that occlusion alone picks the fighters'
    // programs.
    ASSERT_EQ(apply_option(13, "0"), 0);
    ASSERT_EQ(get_option(OPT_AMBIENTOCCLUSION), 1);
    ASSERT_NE(active_programs.diffuse, sh_diff) << "occlusion draws the fighters";

    switch_menu(MENU_OPTIONS);
    ASSERT_EQ(menu_state, MENU_OPTIONS);
    retype_row(10, "0");
    retype_row(12, "0");
    list.hover = 10;
    menu_enter();
    EXPECT_EQ(menu_state, MENU_GAME);
    EXPECT_EQ(get_option(OPT_SOFTSHADOW), 0);
    EXPECT_EQ(active_programs.ground, sh_ground);
    EXPECT_EQ(active_programs.diffuse, sh_diff);
    EXPECT_EQ(shaders_active, 1);
    EXPECT_EQ(graphics_reload_pending, 0);

    // And back on: the soft floor again.
    switch_menu(MENU_OPTIONS);
    retype_row(10, "1");
    list.hover = 10;
    menu_enter();
    EXPECT_NE(active_programs.ground, sh_ground);
    EXPECT_EQ(graphics_reload_pending, 0);
}
