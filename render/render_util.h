// Small services of the shader renderer: the graphics statistics line, the
// check of the GL features the shader path needs, and thin GL state helpers
// (texture units, the screen quad, textures from pixels, colour packing).
// Framebuffer render targets are render/render_target.h, vertex-buffer
// objects render/render_object.h, the fluid-blood particle buffer
// render/fluid_blood.h, the floor-patch grid and the stain-map bookkeeping
// render/floor_stains.h.
#pragma once

#include <cstdint>

// 1 when the name may become one part of a path (the game's path rule for
// one plain name, core/paths.h), shorter than size_limit bytes.
int is_plain_name(const char *name, int size_limit);

// ---- the graphics statistics line ------------------------------------------------
enum { GRAPHICS_STATS_TEXT = 4096 };
extern char graphics_stats_line[GRAPHICS_STATS_TEXT];
// "STAT_GRF 0;ZM3.24,<GL_RENDERER>,LINUX,REF<r>,FLD<f>,SFT<s>".
void build_graphics_stats_line();
// Appends text to the line (bounded).
void append_graphics_stats_text(const char *text);
// Records the line in the stats file (core/stats_file.h) unless the file
// already holds it; a file that cannot be written is skipped.
void append_graphics_stats();
// 0 when the shader path can run (GL 2.0 programs and framebuffer
// objects); otherwise 1, `shaders` is lowered and a line goes to stderr.
int has_gl_extension();

// ---- GL state helpers -------------------------------------------------------------------
void use_texture_unit(int unit, uint32_t texture);
void disable_texture_unit(int unit);
void draw_fullscreen_quad();
void draw_square_frame(const float point[3], float half_size, float width);
// The bound texture of `target`: its filters, and `wrap` on every axis it
// has (three for a cube map, else two).
void set_texture_sampling(uint32_t target, int min_filter, int mag_filter, int wrap);
// RGBA pixels to a mipmapped texture; the GL name, 0 on failure.
uint32_t upload_rgba_texture(const uint8_t *pixels, int width, int height);
// Per triangle of vertices [first, last): u (then v) differing by more than
// 0.5 moves the smaller by 1. uv points at the first vertex's u, stride in
// floats.
void fix_texcoord_seams(float *uv, int stride, int first, int last);
// Clamped float colour to bytes: R | G << 8 | B << 16 | A << 24; the rgb
// form leaves alpha 0.
uint32_t pack_rgba_u32(const float colour[4]);
uint32_t pack_rgb_u32(const float colour[3]);
// At shutdown: every render target and the renderer's own textures (sky,
// sun), whatever the options say.
void delete_renderer_textures();
