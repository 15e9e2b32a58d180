/*
 * Keeps a fixed table of framebuffer targets, each an RGBA8 texture with an optional depth
 * renderbuffer, and tracks which one is bound. create_render_target appends to the table and
 * shares one depth buffer among targets of the same size. bind_render_target switches between a
 * target and the window. It saves the window viewport on the first switch away and restores it on
 * the way back. bind_target_texture samples a target's colour, and delete_render_targets tears
 * everything down. Targets are never removed one by one, so a returned index stays valid until
 * that full delete.
 */
#include "render/render_target.h"

#include <GL/glew.h>

#include <cstdio>

#include "render/render_util.h"

// ---- render targets -----------------------------------------------------------------

RenderTarget render_targets[RENDER_TARGETS];
int32_t render_target_count = 0;
uint32_t shared_depth_buffer = 0;
// The shared depth renderbuffer's size.
static int32_t shared_depth_width = 0, shared_depth_height = 0;
int32_t bound_render_target = -1;
int32_t window_viewport_width = 0, window_viewport_height = 0;
// The viewport read when leaving the window; it is used only while the window size globals are 0.
static GLint saved_window_viewport[4];
static int have_saved_viewport = 0;

static GLuint make_depth_buffer(int width, int height)
{
    GLuint depth = 0;
    glGenRenderbuffers(1, &depth);
    // 0 means no name was made, and the caller treats a 0 depth as failure.
    if (!depth)
        return 0;
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return depth;
}

// The GL objects of one target: its colour texture, framebuffer and own
// depth buffer.
static void delete_target_objects(const RenderTarget &t)
{
    if (t.texture) {
        GLuint id = t.texture;
        glDeleteTextures(1, &id);
    }
    if (t.framebuffer && glDeleteFramebuffers) {
        GLuint id = t.framebuffer;
        glDeleteFramebuffers(1, &id);
    }
    if (t.own_depth && glDeleteRenderbuffers) {
        GLuint id = t.own_depth;
        glDeleteRenderbuffers(1, &id);
    }
}

static void delete_shared_depth()
{
    if (shared_depth_buffer && glDeleteRenderbuffers) {
        GLuint id = shared_depth_buffer;
        glDeleteRenderbuffers(1, &id);
    }
    shared_depth_buffer = 0;
    shared_depth_width = shared_depth_height = 0;
}

int create_render_target(int width, int height, int with_depth)
{
    // The negative check also guards the array index written at the end.
    if (render_target_count >= RENDER_TARGETS || render_target_count < 0) {
        fprintf(stderr, "create_render_target: all %i render targets are in use\n",
                RENDER_TARGETS);
        return -1;
    }
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        fprintf(stderr, "create_render_target: bad size %i x %i\n", width, height);
        return -1;
    }
    if (!glGenFramebuffers) {
        fprintf(stderr, "create_render_target: no framebuffer objects\n");
        return -1;
    }
    // Earlier errors are drained so the one glGetError after set-up blames this target alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    RenderTarget t = {};
    t.width = width;
    t.height = height;
    t.has_depth = with_depth ? 1 : 0;
    GLuint fb = 0, tex = 0;
    glGenFramebuffers(1, &fb);
    glGenTextures(1, &tex);
    t.framebuffer = fb;
    t.texture = tex;
    GLuint depth = 0;
    int made_shared = 0;
    if (with_depth) {
        // The first target that wants depth fixes the shared buffer's size; e.g. a 1024 x 1024
        // target followed by a 512 x 512 one gives the second its own buffer.
        if (!shared_depth_buffer) {
            shared_depth_buffer = make_depth_buffer(width, height);
            shared_depth_width = width;
            shared_depth_height = height;
            made_shared = 1;
            depth = shared_depth_buffer;
        } else if (shared_depth_width == width && shared_depth_height == height) {
            depth = shared_depth_buffer;
        } else {
            // A depth buffer of another size makes the framebuffer incomplete.
            t.own_depth = make_depth_buffer(width, height);
            depth = t.own_depth;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    set_texture_sampling(GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    // With no depth asked for, depth is 0, which attaches no depth buffer.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The framebuffer was unbound just above, so the tracked binding is the window again.
    bound_render_target = -1;
    GLenum error = glGetError();
    if (status != GL_FRAMEBUFFER_COMPLETE || error != GL_NO_ERROR || !fb || !tex ||
        (with_depth && !depth)) {
        fprintf(stderr, "create_render_target: %i x %i target is not usable (status 0x%x, error 0x%x)\n",
                width, height, (unsigned)status, (unsigned)error);
        delete_target_objects(t);
        // The shared buffer is freed only if this call made it; one made earlier stays for the
        // targets already using it.
        if (made_shared)
            delete_shared_depth();
        return -1;
    }
    render_targets[render_target_count] = t;
    // Returns the slot just filled, then counts it.
    return render_target_count++;
}

static void restore_window_viewport()
{
    // The window size globals take precedence; the saved viewport is only a fallback.
    if (window_viewport_width > 0 && window_viewport_height > 0)
        glViewport(0, 0, window_viewport_width, window_viewport_height);
    else if (have_saved_viewport)
        glViewport(saved_window_viewport[0], saved_window_viewport[1],
                   saved_window_viewport[2], saved_window_viewport[3]);
}

void bind_render_target(int n)
{
    // -2 applies the current binding again, a target or the window, including its viewport.
    if (n == -2)
        n = bound_render_target;
    if (!glBindFramebuffer)
        return;
    if (n < 0 || n >= render_target_count) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (bound_render_target >= 0)
            restore_window_viewport();
        bound_render_target = -1;
        return;
    }
    // Only a switch away from the window saves the viewport; switching between targets keeps the
    // one saved first.
    if (bound_render_target < 0) {
        glGetIntegerv(GL_VIEWPORT, saved_window_viewport);
        have_saved_viewport = 1;
    }
    const RenderTarget &t = render_targets[n];
    // Binding the same framebuffer again is skipped, but its viewport is always set again.
    if (bound_render_target != n)
        glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glViewport(0, 0, t.width, t.height);
    bound_render_target = n;
}

void delete_render_targets()
{
    // Goes back to the window first, so no deleted framebuffer stays bound and the window viewport
    // returns.
    if (render_target_count > 0 && glBindFramebuffer && bound_render_target >= 0)
        bind_render_target(-1);
    for (int i = 0; i < render_target_count && i < RENDER_TARGETS; i++) {
        delete_target_objects(render_targets[i]);
        render_targets[i] = RenderTarget{};
    }
    delete_shared_depth();
    render_target_count = 0;
    bound_render_target = -1;
}

void bind_target_texture(int unit, int target)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    // The unit is turned off first, so a bad target index leaves it disabled instead of showing an
    // old texture.
    glDisable(GL_TEXTURE_2D);
    if (target < 0 || target >= render_target_count)
        return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, render_targets[target].texture);
}
