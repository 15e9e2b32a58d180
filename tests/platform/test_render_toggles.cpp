// The render option switches flip exactly their own value.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/loop.h"
#include "platform/screenshot.h"
#include "support/quiet_records.h"

// Binds nine option slots to separate values, then checks that each of the eight simple toggles
// sets only its own value to 1 and that a second call returns it to 0.
TEST(RenderToggles, EachFlipsItsOwnOptionOnly)
{
    int32_t v[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    int active = 0;
    // Each test starts from a freshly value-initialised set of references, not bindings left by
    // another test.
    render_option_refs = RenderOptionRefs{};
    // The slots follow the toggles array index for index. Shaders comes ninth, so the inner check
    // also proves no simple toggle touches v[8].
    int32_t **const slots[9] = {&render_option_refs.fluid,        &render_option_refs.reflection,
                                &render_option_refs.softshadow,   &render_option_refs.ambientocclusion,
                                &render_option_refs.bumpmapping,  &render_option_refs.noreload,
                                &render_option_refs.transparency, &render_option_refs.frameskip,
                                &render_option_refs.shaders};
    for (int i = 0; i < 9; i++)
        *slots[i] = &v[i];
    render_option_refs.shaders_active = &active;
    void (*const toggles[8])() = {toggle_fluid,          toggle_reflection,  toggle_softshadow,
                                  toggle_ambientocclusion, toggle_bumpmapping, toggle_noreload,
                                  toggle_transparency,   toggle_frameskip};
    for (int i = 0; i < 8; i++) {
        toggles[i]();
        for (int k = 0; k < 9; k++)
            EXPECT_EQ(v[k], k == i ? 1 : 0) << i << " " << k;
        // Flipping back leaves all values 0 for the next round.
        toggles[i]();
        EXPECT_EQ(v[i], 0);
    }
    // Any non-zero value counts as on.
    v[0] = 2;
    // 2 flips to 0, not to 1 or 3: the toggle treats the value as a boolean.
    toggle_fluid();
    EXPECT_EQ(v[0], 0);

    // shaders without the renderer's switch: only the option flips; nothing
    // can be active without a set-up.
    platform_outward.set_shaders_enabled = quiet_platform_outward().set_shaders_enabled;
    toggle_shaders();
    EXPECT_EQ(v[8], 1);
    EXPECT_EQ(get_shaders_active(), 0);
    toggle_shaders();
    EXPECT_EQ(v[8], 0);
    EXPECT_EQ(get_shaders_active(), 0);

    // Unbound values are skipped.
    render_option_refs = RenderOptionRefs();
    toggle_fluid();
    toggle_shaders();
    EXPECT_EQ(get_shaders_active(), 0);
}

namespace {
// These are shared between fake_switch and the test: how often the switch was called, the last
// argument, and the values the switch writes.
int switch_calls, switch_last;
int32_t switch_option;
int switch_active;
// Writes the requested state into both the option and the active flag the test binds, as a
// successful set-up would, and returns 0.
int fake_switch(int on)
{
    switch_calls++;
    switch_last = on;
    switch_option = on;
    switch_active = on;   // a set-up that succeeds
    return 0;
}
} // namespace

// Each toggle_shaders call passes the flipped option (1, then 0) to set_shaders_enabled exactly
// once. get_shaders_active then reports the active flag the switch wrote.
TEST(RenderToggles, ShadersGoThroughTheRenderersSwitch)
{
    render_option_refs = RenderOptionRefs{};
    render_option_refs.shaders = &switch_option;
    render_option_refs.shaders_active = &switch_active;
    platform_outward.set_shaders_enabled = fake_switch;
    switch_option = 0;
    switch_active = 0;
    switch_calls = 0;
    toggle_shaders();
    EXPECT_EQ(switch_calls, 1);
    EXPECT_EQ(switch_last, 1);
    EXPECT_EQ(get_shaders_active(), 1);
    toggle_shaders();
    EXPECT_EQ(switch_calls, 2);
    EXPECT_EQ(switch_last, 0);
    EXPECT_EQ(get_shaders_active(), 0);
    // Unbinds these file-scope values and restores the quiet switch, so later tests neither call
    // fake_switch nor write into these globals.
    render_option_refs = RenderOptionRefs{};
    platform_outward.set_shaders_enabled = quiet_platform_outward().set_shaders_enabled;
}
