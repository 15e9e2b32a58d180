// Framebuffer render targets of the shader renderer: up to 16 RGBA8 targets
// with a shared (or their own) depth buffer, binding one or the window, and
// deleting them all.
#pragma once

#include <cstdint>

// ---- render targets ----------------------------------------------------------------
enum { RENDER_TARGETS = 16 };
struct RenderTarget {
    uint32_t framebuffer;
    uint32_t texture;
    int32_t width, height;
    int32_t has_depth;
    uint32_t own_depth;           // a depth buffer of its own (size differs), or 0
};
extern RenderTarget render_targets[RENDER_TARGETS];
extern int32_t render_target_count;
// The depth renderbuffer shared by targets that ask for depth.
extern uint32_t shared_depth_buffer;
// The bound target, -1 for the window.
extern int32_t bound_render_target;
// The window's viewport that binding -1 restores (start-up sets it from the
// window size; 0 x 0: the viewport is left alone).
extern int32_t window_viewport_width, window_viewport_height;

// A target of RGBA8 colour (and the shared depth when asked for; a target
// whose size differs from the shared depth buffer gets a depth buffer of its
// own). Returns the new index, or -1 when all 16 are used, the GL fails or
// the framebuffer is not complete (nothing is left behind then).
int create_render_target(int width, int height, int with_depth);
// -2: the current target again; another negative n: the window; else n.
void bind_render_target(int n);
// Texture unit `unit` shows target `target`'s colour (a bad target: off).
void bind_target_texture(int unit, int target);
// Deletes every target and the depth buffers, whatever the options say.
void delete_render_targets();
