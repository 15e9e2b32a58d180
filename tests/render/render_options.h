// The render options the renderer reads, held as the option table would
// hold them and bound into render_option_refs; shared by the GL tests.
#pragma once

#include <cstdint>

#include "platform/screenshot.h"

struct RenderOptionValues {
    int32_t shaders = 1, softshadow = 1, fluid = 1, bumpmapping = 0, ambientocclusion = 1,
            motionblur = 1, reflection = 1, transparency = 0;
    // Binds every option above but transparency; the other slots are empty.
    void bind()
    {
        render_option_refs = RenderOptionRefs{};
        render_option_refs.shaders = &shaders;
        render_option_refs.softshadow = &softshadow;
        render_option_refs.fluid = &fluid;
        render_option_refs.bumpmapping = &bumpmapping;
        render_option_refs.ambientocclusion = &ambientocclusion;
        render_option_refs.motionblur = &motionblur;
        render_option_refs.reflection = &reflection;
    }
};
