/*
 * Opens the one SDL/GL window that the GL test programs share, reads back its pixels, and resets
 * its GL context between tests. gl_window_environment registers two objects with gtest. The first
 * is a listener that calls reset_gl_window_state at each test start, once a video surface exists.
 * The second is an environment whose SetUp opens the window. window_pixel_box reads the finished
 * frame and bounds the pixels past a red threshold. The suppression list reaches the leak
 * sanitizer through its default-suppressions hook.
 */
#include "support/gl_window.h"

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include <GL/glew.h>
#include <SDL/SDL.h>

#include "platform/camera.h"

// One pattern per line, each naming a library or call whose allocations are kept to the end of the
// process.
const char gl_lsan_suppressions[] = "leak:libX11.so\n"
                                    "leak:libGLX_mesa.so\n"
                                    "leak:libGLX.so\n"
                                    "leak:swrast_dri.so\n"
                                    "leak:libgallium\n"
                                    "leak:libLLVM\n"
                                    "leak:SDL_SetVideoMode\n"
                                    "leak:SDL_VideoInit\n"
                                    "leak:SDL_GL_SwapBuffers\n"
                                    "leak:glewInit\n";

// The leak sanitizer calls this C-linkage hook for its default suppressions, so the list applies
// without any environment setting.
extern "C" const char *__lsan_default_suppressions() { return gl_lsan_suppressions; }

// A window's shut-down unloads the GL driver; kept loaded, what it leaves
// behind can still be named by the suppressions above.
[[maybe_unused]] static void *const keep_gl_driver =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);

::testing::AssertionResult open_gl_window(int w, int h)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return ::testing::AssertionFailure() << "SDL_Init: " << SDL_GetError();
    // The order matters: SDL_OPENGL makes SetVideoMode create the GL context, and glewInit can
    // only load entry points once a context exists.
    if (!SDL_SetVideoMode(w, h, 0, SDL_OPENGL))
        return ::testing::AssertionFailure() << "SDL_SetVideoMode: " << SDL_GetError();
    if (glewInit() != GLEW_OK)
        return ::testing::AssertionFailure() << "glewInit failed";
    // The camera's view is set only after every step succeeded; on a failure it keeps its old
    // size.
    view_width = w;
    view_height = h;
    return ::testing::AssertionSuccess();
}

PixelBox window_pixel_box(int w, int h, bool dark, int threshold)
{
    // glFinish makes all queued drawing complete before the pixels are read.
    glFinish();
    std::vector<uint8_t> p((size_t)w * h * 4);
    // Alignment 1 packs rows at exactly w*4 bytes, which the index arithmetic below assumes;
    // reset_gl_window_state sets it back to 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    // The box starts inverted (x0 = w, x1 = -1, y0 = h, y1 = -1), so the first matching pixel sets
    // all four edges; with no match, count stays 0 and x1 < x0.
    PixelBox b = {w, -1, h, -1, 0};
    for (int gy = 0; gy < h; gy++)
        for (int x = 0; x < w; x++) {
            int red = p[((size_t)gy * w + x) * 4];
            // Only red is tested, and strictly: with threshold 128 and dark set, red 127 counts
            // but 128 does not.
            if (dark ? red < threshold : red > threshold) {
                // GL rows start at the bottom; with h = 600, read row 0 becomes y = 599, so y 0 is
                // the top row.
                int y = h - 1 - gy;
                b.count++;
                b.x0 = x < b.x0 ? x : b.x0;
                b.x1 = x > b.x1 ? x : b.x1;
                b.y0 = y < b.y0 ? y : b.y0;
                b.y1 = y > b.y1 ? y : b.y1;
            }
        }
    return b;
}

void reset_gl_window_state(int w, int h)
{
    view_width = w;
    view_height = h;
    // Pending errors are drained so that a later glGetError reports only what the next test
    // causes.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint depth = 0;
    // Every attribute group a test left pushed is popped; the state is then set explicitly below
    // anyway.
    for (glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth); depth > 0; depth--)
        glPopAttrib();
    for (glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &depth); depth > 0; depth--)
        glPopClientAttrib();

    // Whatever a test bound: the window's own buffers, no program, no
    // buffer objects, no texture on any unit.
    if (glBindFramebuffer)
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // These entry points are GLEW function pointers, null when the driver lacks them, so each is
    // checked before it is called.
    if (glBindRenderbuffer)
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    if (glUseProgram)
        glUseProgram(0);
    if (glBindBuffer) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    // Walking the units from the highest down leaves unit 0 active at the end, for both the server
    // and the client selector.
    for (int u = units - 1; u >= 0; u--) {
        glActiveTexture(GL_TEXTURE0 + u);
        glClientActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_GEN_R);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        // The texture matrix belongs to the active unit, so each unit's own matrix is reset here.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);

    // The window's size, identity matrices, nothing left pushed.
    const GLenum stacks[][2] = {{GL_PROJECTION, GL_PROJECTION_STACK_DEPTH},
                                {GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH}};
    for (const auto &stack : stacks) {
        glMatrixMode(stack[0]);
        // Popping stops at depth 1, because the bottom entry of a matrix stack cannot be popped;
        // it is loaded with identity below.
        for (glGetIntegerv(stack[1], &depth); depth > 1; depth--)
            glPopMatrix();
    }
    // The viewport and scissor box cover the whole window, so a test that shrank either one does
    // not clip the next.
    glViewport(0, 0, w, h);
    glScissor(0, 0, w, h);
    glDepthRange(0.0, 1.0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // The fragment tests and writes as a new context has them.
    const GLenum off[] = {
        GL_BLEND,          GL_DEPTH_TEST,          GL_STENCIL_TEST,        GL_SCISSOR_TEST,
        GL_CULL_FACE,      GL_ALPHA_TEST,          GL_FOG,                 GL_LIGHTING,
        GL_COLOR_MATERIAL, GL_NORMALIZE,           GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE,
        GL_CLIP_PLANE0,    GL_CLIP_PLANE1,         GL_COLOR_LOGIC_OP,      GL_LINE_SMOOTH,
        GL_POINT_SMOOTH,   GL_POLYGON_SMOOTH,      GL_LINE_STIPPLE,        GL_POLYGON_STIPPLE,
    };
    for (GLenum cap : off)
        glDisable(cap);
    // 8 stays as the fallback if the query leaves the value unwritten; GL requires at least 8
    // lights.
    GLint lights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    for (int i = 0; i < lights; i++)
        glDisable(GL_LIGHT0 + i);
    // Each function goes back to the value a new context starts with.
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(~0u);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glAlphaFunc(GL_ALWAYS, 0.0f);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glPolygonOffset(0.0f, 0.0f);
    glShadeModel(GL_SMOOTH);
    glLineWidth(1.0f);
    glPointSize(1.0f);

    // Colours, lights and materials at their first values.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClearStencil(0);
    const GLfloat black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    const GLfloat model_ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
    // As in a new context, light 0 alone has white diffuse and specular and the others stay black;
    // position (0,0,1,0) makes each one directional along +z.
    for (int i = 0; i < lights; i++) {
        const GLfloat position[4] = {0, 0, 1, 0}, direction[3] = {0, 0, -1};
        glLightfv(GL_LIGHT0 + i, GL_AMBIENT, black);
        glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, i == 0 ? white : black);
        glLightfv(GL_LIGHT0 + i, GL_SPECULAR, i == 0 ? white : black);
        glLightfv(GL_LIGHT0 + i, GL_POSITION, position);
        glLightfv(GL_LIGHT0 + i, GL_SPOT_DIRECTION, direction);
        glLightf(GL_LIGHT0 + i, GL_SPOT_EXPONENT, 0.0f);
        glLightf(GL_LIGHT0 + i, GL_SPOT_CUTOFF, 180.0f);
        glLightf(GL_LIGHT0 + i, GL_CONSTANT_ATTENUATION, 1.0f);
        glLightf(GL_LIGHT0 + i, GL_LINEAR_ATTENUATION, 0.0f);
        glLightf(GL_LIGHT0 + i, GL_QUADRATIC_ATTENUATION, 0.0f);
    }
    // These are the initial material values, applied to both faces.
    const GLfloat material_ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const GLfloat material_diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material_ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material_diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);

    // Pack alignment goes back to 4, undoing the 1 that window_pixel_box sets.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

namespace {

// Puts the shared window back before every test, so that no test reads
// what an earlier one left in the window's GL state or size.
class GlWindowReset : public ::testing::EmptyTestEventListener {
public:
    GlWindowReset(int w, int h) : w_(w), h_(h) {}
    void OnTestStart(const ::testing::TestInfo &) override
    {
        // Before the environment's SetUp has opened the window there is no context, so a test that
        // starts earlier skips the reset.
        if (SDL_GetVideoSurface())
            reset_gl_window_state(w_, h_);
    }

private:
    int w_, h_;
};

class GlWindowEnvironment : public ::testing::Environment {
public:
    GlWindowEnvironment(int w, int h) : w_(w), h_(h) {}
    // A failed open is reported through the message that open_gl_window built from SDL's or GLEW's
    // error.
    void SetUp() override { ASSERT_TRUE(open_gl_window(w_, h_)); }
    // Nothing is closed here, so the window and the GL driver stay until the process exits.
    void TearDown() override {}

private:
    int w_, h_;
};

} // namespace

::testing::Environment *gl_window_environment(int w, int h)
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new GlWindowReset(w, h));
    // gtest takes ownership of both the listener and the environment. Storing the returned pointer
    // in a global, as the header shows, registers them during static initialisation.
    return ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment(w, h));
}
