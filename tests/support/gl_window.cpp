#include "support/gl_window.h"

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include <GL/glew.h>
#include <SDL/SDL.h>

#include "platform/camera.h"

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

extern "C" const char *__lsan_default_suppressions() { return gl_lsan_suppressions; }

// A window's shut-down unloads the GL driver; kept loaded, what it leaves
// behind can still be named by the suppressions above.
[[maybe_unused]] static void *const keep_gl_driver =
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);

::testing::AssertionResult open_gl_window(int w, int h)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return ::testing::AssertionFailure() << "SDL_Init: " << SDL_GetError();
    if (!SDL_SetVideoMode(w, h, 0, SDL_OPENGL))
        return ::testing::AssertionFailure() << "SDL_SetVideoMode: " << SDL_GetError();
    if (glewInit() != GLEW_OK)
        return ::testing::AssertionFailure() << "glewInit failed";
    view_width = w;
    view_height = h;
    return ::testing::AssertionSuccess();
}

PixelBox window_pixel_box(int w, int h, bool dark, int threshold)
{
    glFinish();
    std::vector<uint8_t> p((size_t)w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    PixelBox b = {w, -1, h, -1, 0};
    for (int gy = 0; gy < h; gy++)
        for (int x = 0; x < w; x++) {
            int red = p[((size_t)gy * w + x) * 4];
            if (dark ? red < threshold : red > threshold) {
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

namespace {

class GlWindowEnvironment : public ::testing::Environment {
public:
    GlWindowEnvironment(int w, int h) : w_(w), h_(h) {}
    void SetUp() override { ASSERT_TRUE(open_gl_window(w_, h_)); }
    void TearDown() override {}

private:
    int w_, h_;
};

} // namespace

::testing::Environment *gl_window_environment(int w, int h)
{
    return ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment(w, h));
}
