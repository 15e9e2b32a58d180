/*
 * Captures the GL frame buffer and writes it either as a 24-bit BMP through SDL or as a binary P6
 * PPM, and each file is written beside its target and renamed over it only when complete. save_bmp
 * and save_ppm take the size from a surface, read the frame into a malloc'd buffer with
 * read_frame, and pass the bottom-first rows to write_bmp_pixels or write_ppm_pixels, which store
 * them top-first. take_screenshot builds a local-time stamp, finds unused names under screenshots
 * and raytrace, saves the image, asks platform_outward.write_scene for the scene file, and echoes
 * one message. The toggles flip option values through the pointers in render_option_refs and skip
 * any that are null.
 */
#include "platform/screenshot.h"

#include <GL/glew.h>
#include <SDL/SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/outward.h"
#include "core/safe_file.h"
#include "core/text.h"
#include "platform/loop.h"


// Reads the whole w x h frame buffer as tight GL_RGB rows (bottom row first).
static int read_frame(unsigned char *pixels, int w, int h)
{
    GLint old_alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &old_alignment);
    // Pack alignment 1 keeps each row exactly w*3 bytes, as the caller's buffer assumes. For
    // example, w=641 gives 1923-byte rows, which alignment 4 would pad to 1924 and so write past
    // the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    // Restores the caller's alignment so that later pixel reads elsewhere behave as before.
    glPixelStorei(GL_PACK_ALIGNMENT, old_alignment);
    return 0;
}

// With no surface given, SDL's video surface is used, and only for its width and height.
static SDL_Surface *size_source(SDL_Surface *surface)
{
    return surface ? surface : SDL_GetVideoSurface();
}

int write_bmp_pixels(const char *path, const unsigned char *pixels, int w, int h)
{
    if (!path || !pixels || w <= 0 || h <= 0)
        return -1;
    // The masks give red, green and blue in the low, middle and high byte of each 24-bit pixel.
    SDL_Surface *image = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xff, 0xff00, 0xff0000, 0);
    if (!image) {
        fprintf(stderr, "save_bmp: %s\n", SDL_GetError());
        return -1;
    }
    const size_t row = (size_t)w * 3;
    if (SDL_MUSTLOCK(image))
        SDL_LockSurface(image);
    // Source rows are tight and bottom-first, while destination rows use the surface's pitch and
    // run top-first. With h=480, destination row 0 receives source row 479.
    for (int y = 0; y < h; y++)
        memcpy((unsigned char *)image->pixels + (size_t)y * image->pitch,
               pixels + (size_t)(h - 1 - y) * row, row);
    if (SDL_MUSTLOCK(image))
        SDL_UnlockSurface(image);
    // The image goes to a file beside the target and is renamed over it
    // when whole, so a kill never leaves half a picture under its name.
    SafeFile file;
    if (safe_open(&file, path) != 0) {
        print_diagnostic("cannot save %s: %s\n", path, strerror(errno));
        SDL_FreeSurface(image);
        return -1;
    }
    // Autoclose 0 leaves the FILE with the SafeFile, so only safe_commit or safe_abandon closes
    // it.
    SDL_RWops *out = SDL_RWFromFP(file.f, 0);
    int saved = out && SDL_SaveBMP_RW(image, out, 0) == 0;
    if (!saved)
        fprintf(stderr, "cannot save %s: %s\n", path, SDL_GetError());
    if (out)
        SDL_RWclose(out);
    SDL_FreeSurface(image);
    if (!saved) {
        safe_abandon(&file);
        return -1;
    }
    // A failed rename or close also reports -1.
    return safe_commit(&file) == 0 ? 0 : -1;
}

int save_bmp(const char *path, SDL_Surface *surface)
{
    SDL_Surface *source = size_source(surface);
    if (!path || !source || source->w <= 0 || source->h <= 0) {
        fprintf(stderr, "save_bmp: no window to save\n");
        return -1;
    }
    const int w = source->w, h = source->h;
    // The size is computed in size_t so that w*3*h does not overflow int.
    unsigned char *pixels = (unsigned char *)malloc((size_t)w * 3 * (size_t)h);
    if (!pixels) {
        fprintf(stderr, "save_bmp: out of memory\n");
        return -1;
    }
    read_frame(pixels, w, h);
    int result = write_bmp_pixels(path, pixels, w, h);
    free(pixels);
    return result;
}

int write_ppm_pixels(const char *path, const unsigned char *pixels, int w, int h)
{
    // Failures here return 1, unlike the BMP writer's -1.
    if (!path || !pixels || w <= 0 || h <= 0)
        return 1;
    SafeFile file;
    if (safe_open(&file, path) != 0) {
        print_diagnostic("cannot open %s for writing\n", path);
        return 1;
    }
    const size_t row = (size_t)w * 3;
    fprintf(file.f, "P6\n%d %d\n255\n", w, h);
    // PPM stores the top row first, so the loop starts from the last row of the bottom-first
    // buffer.
    for (int y = h - 1; y >= 0; y--)
        if (fwrite(pixels + (size_t)y * row, 1, row, file.f) != row) {
            print_diagnostic("cannot write %s\n", path);
            safe_abandon(&file);
            return 1;
        }
    // Passes on safe_commit's own result.
    return safe_commit(&file);
}

int save_ppm(const char *path)
{
    SDL_Surface *source = size_source(nullptr);
    if (!path || !source || source->w <= 0 || source->h <= 0) {
        fprintf(stderr, "save_ppm: no window to save\n");
        return 1;
    }
    const int w = source->w, h = source->h;
    unsigned char *pixels = (unsigned char *)malloc((size_t)w * 3 * (size_t)h);
    if (!pixels) {
        fprintf(stderr, "save_ppm: out of memory\n");
        return 1;
    }
    read_frame(pixels, w, h);
    int result = write_ppm_pixels(path, pixels, w, h);
    free(pixels);
    return result;
}

int save_screenshot_as(const char *path, int type)
{
    if (type == SCREENSHOT_BMP)
        return save_bmp(path, nullptr);
    if (type == SCREENSHOT_PPM)
        return save_ppm(path);
    return -1;
}

// The struct is zeroed first, so the stamp reads all zeros if localtime_r fails. The 5th at
// 09:03:07 gives "05-09-03-07".
void screenshot_stamp(char *out, int size)
{
    time_t now = time(nullptr);
    struct tm local;
    memset(&local, 0, sizeof local);
    localtime_r(&now, &local);
    snprintf(out, size, "%02i-%02i-%02i-%02i", local.tm_mday, local.tm_hour, local.tm_min,
             local.tm_sec);
}

// With folder "screenshots", base "screenshot", stamp "05-09-03-07" and ext "bmp", it tries
// "screenshots/screenshot-05-09-03-07.bmp" first, then "...-2.bmp" and so on.
int free_screenshot_path(char *out, int size, const char *folder, const char *base,
                         const char *stamp, const char *ext)
{
    for (int n = 1; n <= 99; n++) {
        int len = n == 1 ? snprintf(out, size, "%s/%s-%s.%s", folder, base, stamp, ext)
                         : snprintf(out, size, "%s/%s-%s-%i.%s", folder, base, stamp, n, ext);
        // A truncated name is refused, and out is left empty.
        if (len < 0 || len >= size) {
            if (size > 0)
                out[0] = 0;
            return 1;
        }
        if (!file_exists(out))
            return 0;
    }
    out[0] = 0;
    return 1;
}

void take_screenshot()
{
    char stamp[32];
    screenshot_stamp(stamp, sizeof stamp);
    char image[128], scene[128], line[320];
    make_path_dirs("screenshots/x");
    make_path_dirs("raytrace/x");
    // The && short-circuits, so nothing is saved when no free name was found. The scene below is
    // still attempted when the image fails.
    int image_ok = free_screenshot_path(image, sizeof image, "screenshots", "screenshot", stamp,
                                        "bmp") == 0 &&
                   save_bmp(image, nullptr) == 0;
    int scene_ok = free_screenshot_path(scene, sizeof scene, "raytrace", "screenshot", stamp,
                                        "pov") == 0 &&
                   platform_outward.write_scene(scene) == 0;
    if (image_ok && scene_ok)
        snprintf(line, sizeof line, "Wrote %s %s", image, scene);
    else if (image_ok)
        snprintf(line, sizeof line, "Wrote %s", image);
    else if (scene_ok)
        snprintf(line, sizeof line, "Wrote %s (screenshot failed)", scene);
    else
        snprintf(line, sizeof line, "Unable to save screenshot");
    // Exactly one of the four lines is echoed, and it reports which files were written.
    echo_message(line, MSG_INGAME);
}

// ---- render option switches ------------------------------------------------------

RenderOptionRefs render_option_refs;

template <typename T> static void flip(T *value)
{
    // Zero becomes 1 and any non-zero value becomes 0. A null pointer leaves nothing to flip.
    if (value)
        *value = *value ? 0 : 1;
}

void toggle_fluid() { flip(render_option_refs.fluid); }
void toggle_reflection() { flip(render_option_refs.reflection); }
void toggle_softshadow() { flip(render_option_refs.softshadow); }
void toggle_ambientocclusion() { flip(render_option_refs.ambientocclusion); }
void toggle_bumpmapping() { flip(render_option_refs.bumpmapping); }
void toggle_noreload() { flip(render_option_refs.noreload); }
void toggle_transparency() { flip(render_option_refs.transparency); }
void toggle_frameskip() { flip(render_option_refs.frameskip); }

void toggle_shaders()
{
    // A null shaders pointer counts as off, so the renderer is asked to turn shaders on.
    int on = render_option_refs.shaders && *render_option_refs.shaders ? 0 : 1;
    platform_outward.set_shaders_enabled(on);
}

int get_shaders_active()
{
    // Reports 0 while no renderer value is linked.
    return render_option_refs.shaders_active ? *render_option_refs.shaders_active : 0;
}
