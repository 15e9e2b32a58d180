// Small services of the shader renderer: the graphics statistics line, the
// check of the GL features the shader path needs, framebuffer render
// targets, vertex-buffer objects and thin GL state helpers. The fluid-blood
// particle buffer is render/fluid_blood.h, the floor-patch grid and the
// stain-map bookkeeping render/floor_stains.h.
#pragma once

#include <cstdint>

// 1 when the name may become one part of a path: not empty, no '/', '\\',
// ':', "..", no leading '.', no control characters, shorter than size_limit.
int is_plain_name(const char *name, int size_limit);

// ---- the graphics statistics line ------------------------------------------------
enum { GRAPHICS_STATS_TEXT = 4096 };
extern char graphics_stats_line[GRAPHICS_STATS_TEXT];
// Where the line is appended ("data/stats.dat").
extern const char *graphics_stats_path;
// "STAT_GRF 0;ZM3.24,<GL_RENDERER>,LINUX,REF<r>,FLD<f>,SFT<s>".
void build_graphics_stats_line();
// Appends text to the line (bounded).
void append_graphics_stats_text(const char *text);
// Appends the line (with a line end) to the stats file unless the file
// already holds the same line; a file that cannot be opened is skipped.
void append_graphics_stats();
// 0 when the shader path can run (GL 2.0 programs and framebuffer
// objects); otherwise 1, `shaders` is lowered and a line goes to stderr.
int has_gl_extension();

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
// The depth renderbuffer shared by targets that ask for depth, its size.
extern uint32_t shared_depth_buffer;
extern int32_t shared_depth_width, shared_depth_height;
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
// Deletes every target and the depth buffers, whatever the options say.
void delete_render_targets();

// ---- vertex buffers -------------------------------------------------------------------
struct RenderObject {
    uint32_t vertex_buffer;
    uint32_t index_buffer;
    int32_t vertex_count;
    int32_t index_count;
};
// Builds the pair; 0 on success. Refuses (1, one stderr line, an empty
// object) a bad index, a vertex count above 65536, a non-positive size or
// count, and GL failures (which also set renderer_error_flag).
int renderobject_create(RenderObject *object, const void *vertices, int vertex_size,
                        int vertex_count, const uint16_t *indices, int index_count);
void renderobject_draw(const RenderObject *object);
void renderobject_free(RenderObject *object);

// ---- GL state helpers -------------------------------------------------------------------
void use_texture_unit(int unit, uint32_t texture);
void disable_texture_unit(int unit);
void disable_texture_unit_and_cube(int unit);
void bind_target_texture(int unit, int target);
void bind_vertex_format_pn(const RenderObject *object);    // stride 24
void bind_vertex_format_pnt(const RenderObject *object);   // stride 32
void unbind_vertex_buffers();
void draw_fullscreen_quad();
void draw_ground_quad(const float point[3]);
void draw_square_frame(const float point[3], float half_size, float width);
// RGBA pixels (red and blue swapped here) to a mipmapped texture; the GL
// name, 0 on failure.
uint32_t make_texture_from_pixels(uint8_t *pixels, int width, int height);
// The same for pixels already in RGBA order (nothing swapped).
uint32_t upload_rgba_texture(const uint8_t *pixels, int width, int height);
// Texture matrix 0 := the pose's rotation (three rows of four) and position.
void load_texture_matrix_from_pose(const float rotation[12], const float position[3]);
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
