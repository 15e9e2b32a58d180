/*
 * Small GL services for the shader renderer. A one-line graphics report is built from the
 * GL_RENDERER string and three render options. has_gl_extension can add tags to it, and
 * append_graphics_stats writes it to the stats file. has_gl_extension decides whether the shader
 * path may run and lowers the shaders option when it may not. The rest are stateless helpers:
 * texture units, a screen-covering quad, a flat square frame, sampler settings, mipmapped uploads,
 * texture-coordinate seam repair and float-to-byte colour packing.
 */
#include "render/render_util.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/stats_file.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/screenshot.h"
#include "render/glsl_programs.h"
#include "render/render_target.h"
#include "render/sky.h"

// ---- names -----------------------------------------------------------------------

int is_plain_name(const char *name, int size_limit)
{
    // size_limit counts the terminating byte, so the name may be at most size_limit - 1 bytes; a
    // limit of 0 or 1 leaves no room and gives 0.
    return size_limit > 1 && game_path_ok(name, PATH_FOR_NAME, (size_t)(size_limit - 1));
}

// ---- the graphics statistics line -------------------------------------------------

char graphics_stats_line[GRAPHICS_STATS_TEXT];

// Any nonzero option value is reported as 1, so each option tag holds one digit.
static int option_digit(int32_t *ref) { return render_option(ref) ? 1 : 0; }

void append_graphics_stats_text(const char *text)
{
    if (!text)
        return;
    // strnlen keeps the scan inside the buffer; when only the terminator's byte is left, the text
    // is dropped whole.
    size_t used = strnlen(graphics_stats_line, sizeof graphics_stats_line);
    if (used >= sizeof graphics_stats_line - 1)
        return;
    // The space left, terminator included, is the copy limit.
    n_strncpyz(graphics_stats_line + used, text, (int)(sizeof graphics_stats_line - used));
}

void build_graphics_stats_line()
{
    const char *renderer = (const char *)glGetString(GL_RENDERER);
    char renderer_text[512];
    n_strncpyz(renderer_text, renderer ? renderer : "unknown", sizeof renderer_text);
    // The line goes to a server as one line of plain printable text.
    for (char *c = renderer_text; *c; c++)
        if ((unsigned char)*c < 0x20 || (unsigned char)*c > 0x7e)
            *c = '?';
    // snprintf replaces the whole line, so tags from has_gl_extension must be appended after this
    // call or they are lost.
    snprintf(graphics_stats_line, sizeof graphics_stats_line,
             "STAT_GRF 0;ZM%s,%s,LINUX,REF%i,FLD%i,SFT%i", "3.24", renderer_text,
             option_digit(render_option_refs.reflection), option_digit(render_option_refs.fluid),
             option_digit(render_option_refs.softshadow));
}

void append_graphics_stats()
{
    stats_file_record(graphics_stats_line);
}

int has_gl_extension()
{
    int count = 0;
    // gl20 needs both the version flag and every listed entry point actually loaded.
    bool gl20 = GLEW_VERSION_2_0 && glCreateProgram && glShaderSource && glCompileShader &&
                glLinkProgram && glUseProgram && glGetUniformLocation;
    // Each missing feature appends its own tag, so the report lists every absent one.
    if (!gl20)
        append_graphics_stats_text(",NOOGL20");
    if (!glewIsSupported("GL_ARB_shader_objects"))
        append_graphics_stats_text(",NOGLARB");
    else
        count++;
    if (!glewIsSupported("GL_ARB_fragment_shader"))
        append_graphics_stats_text(",NOGLARBFS");
    else
        count++;
    if (!glewIsSupported("GL_ARB_vertex_shader"))
        append_graphics_stats_text(",NOGLARBVS");
    else
        count++;
    if (gl20)
        count++;
    // The programs are built with the OpenGL 2.0 entry points: without them
    // the ARB extensions alone are not enough.
    if (count == 0 || !gl20) {
        fprintf(stderr, "No shader extension found. Abort\n");
        lower_render_option(render_option_refs.shaders);
        return 1;
    }
    bool fbo = glGenFramebuffers && glBindFramebuffer && glFramebufferTexture2D &&
               glCheckFramebufferStatus && glGenRenderbuffers;
    if (!fbo) {
        fprintf(stderr, "GL_EXT_framebuffer_object not supported. Abort.\n");
        lower_render_option(render_option_refs.shaders);
        return 1;
    }
    return 0;
}

// ---- GL state helpers -------------------------------------------------------------------

void use_texture_unit(int unit, uint32_t texture)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
}

void disable_texture_unit(int unit)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glDisable(GL_TEXTURE_2D);
}

void draw_fullscreen_quad()
{
    // All three matrices are reset so the quad's -1..1 coordinates land in clip space and cover
    // the viewport, with texture coordinates 0..1; the matrix mode ends as MODELVIEW.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Two triangles covering the square.
    glBegin(GL_TRIANGLES);
    glTexCoord2f(0, 0); glVertex2f(-1, -1);
    glTexCoord2f(1, 0); glVertex2f(1, -1);
    glTexCoord2f(1, 1); glVertex2f(1, 1);
    glTexCoord2f(0, 0); glVertex2f(-1, -1);
    glTexCoord2f(1, 1); glVertex2f(1, 1);
    glTexCoord2f(0, 1); glVertex2f(-1, 1);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void draw_square_frame(const float p[3], float half_size, float width)
{
    // The frame is the band between the outer square of half_size and an inner one smaller by 0.05
    // * width; e.g. half_size 1 and width 2 give an inner 0.9. The inner size stops at 0, so a
    // very wide band fills the square.
    float o = half_size, i = half_size - 0.05f * width;
    if (i < 0.0f)
        i = 0.0f;
    const float x = p[0], y = p[1], z = p[2];
    // Lighting is saved and turned off so the current colour is drawn as it is; glPopAttrib
    // restores it.
    glPushAttrib(GL_LIGHTING_BIT);
    glDisable(GL_LIGHTING);
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    // bottom, right, top, left
    glVertex3f(x - o, y - o, z); glVertex3f(x + o, y - o, z);
    glVertex3f(x + i, y - i, z); glVertex3f(x - i, y - i, z);
    glVertex3f(x + o, y - o, z); glVertex3f(x + o, y + o, z);
    glVertex3f(x + i, y + i, z); glVertex3f(x + i, y - i, z);
    glVertex3f(x + o, y + o, z); glVertex3f(x - o, y + o, z);
    glVertex3f(x - i, y + i, z); glVertex3f(x + i, y + i, z);
    glVertex3f(x - o, y + o, z); glVertex3f(x - o, y - o, z);
    glVertex3f(x - i, y - i, z); glVertex3f(x - i, y + i, z);
    glEnd();
    glPopAttrib();
}

void set_texture_sampling(uint32_t target, int min_filter, int mag_filter, int wrap)
{
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag_filter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    if (target == GL_TEXTURE_CUBE_MAP)
        glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap);
}

uint32_t upload_rgba_texture(const uint8_t *pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return 0;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id)
        return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    // Byte rows are read without padding, so widths that are not a multiple of 4 come in
    // correctly.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // gluBuild2DMipmaps builds every mipmap level, rescaling to power-of-two sizes when needed.
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    set_texture_sampling(GL_TEXTURE_2D, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

void fix_texcoord_seams(float *uv, int stride, int first, int last)
{
    if (!uv || stride < 2)
        return;
    // Vertices are taken three at a time as triangles; a partial triangle left before last stays
    // unchanged.
    for (int t = first; t + 3 <= last; t += 3) {
        for (int c = 0; c < 2; c++) {
            static const int pairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
            for (const auto &pair : pairs) {
                float *a = &uv[(size_t)(t + pair[0]) * stride + c];
                float *b = &uv[(size_t)(t + pair[1]) * stride + c];
                // E.g. u values 0.95 and 0.05 across the wrap: the 0.05 becomes 1.05, so the
                // triangle spans 0.95 to 1.05 instead of running back across the whole texture.
                if (std::fabs(*a - *b) > 0.5f) {
                    if (*a < *b)
                        *a += 1.0f;
                    else
                        *b += 1.0f;
                }
            }
        }
    }
}

static uint32_t channel_byte(float x)
{
    // Written as !(x > 0) so NaN becomes 0, as negatives do.
    if (!(x > 0.0f))
        return 0;
    if (x >= 1.0f)
        return 255;
    // Truncates, so 0.5 gives 127.
    return (uint32_t)(x * 255.0f);
}

uint32_t pack_rgba_u32(const float c[4])
{
    return channel_byte(c[0]) | channel_byte(c[1]) << 8 | channel_byte(c[2]) << 16 |
           channel_byte(c[3]) << 24;
}

uint32_t pack_rgb_u32(const float c[3])
{
    return channel_byte(c[0]) | channel_byte(c[1]) << 8 | channel_byte(c[2]) << 16;
}

void delete_renderer_textures()
{
    delete_render_targets();
    free_sky_textures();
}
