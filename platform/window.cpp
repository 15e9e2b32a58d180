// The window: video mode and its re-creation, GL state, cursors, mouse grab
// and the mouse ray.
#include "platform/loop.h"

#include <GL/glew.h>
#include <GL/glu.h>
#include <SDL/SDL.h>
#include <cstdio>

#include "core/numbers.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/camera.h"

// The surface of the current mode, set only when try_video_mode opens one. reinit_video reads its
// size and full-screen flag as the mode to fall back to, and reads the options instead while it is
// still null.
SDL_Surface *video_surface;

// Sets the GL attributes and the mode once, with or without multisampling.
static SDL_Surface *open_mode(int width, int height, int fullscreen, int multisample)
{
    // SDL 1.2 reads these attributes when SDL_SetVideoMode creates the context, so they are set
    // again before each attempt. Multisampling asks for one buffer of 4 samples, or for none.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    // The shadow passes draw into the stencil buffer.
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisample ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisample ? 4 : 0);
    // A depth of 0 asks SDL for the display's current bits per pixel. Full screen adds
    // SDL_FULLSCREEN to the GL flag, and a window asks for a hardware surface instead.
    Uint32 flags = fullscreen ? (SDL_OPENGL | SDL_FULLSCREEN) : (SDL_OPENGL | SDL_HWSURFACE);
    return SDL_SetVideoMode(width, height, 0, flags);
}

// Tries multisampling when the antialiasing option is on, and falls back once to a mode without
// it. It returns -1 only when both attempts fail; video_surface and the options are then left as
// they were. On success it stores the size SDL actually gave back, which can differ from the
// request. GLEW and font failures are only printed, and the call still returns 0.
int try_video_mode(int width, int height, int fullscreen)
{
    int multisample = *platform_options.antialiasing != 0;
    SDL_Surface *surface = open_mode(width, height, fullscreen, multisample);
    if (!surface) {
        fprintf(stderr, "Unable to create OpenGL FSAA screen: %s\n", SDL_GetError());
        fprintf(stderr, "Trying without FSAA instead\n");
        surface = open_mode(width, height, fullscreen, 0);
        if (!surface) {
            fprintf(stderr, "Unable to create OpenGL screen: %s\n", SDL_GetError());
            return -1;
        }
    }
    video_surface = surface;
    *platform_options.width = surface->w;
    *platform_options.height = surface->h;
    view_width = surface->w;
    view_height = surface->h;
    // glewInit needs a current context, so it can only run after SDL_SetVideoMode has made one.
    GLenum glew = glewInit();
    if (glew != GLEW_OK)
        fprintf(stderr, "glewInit failed %s\n", (const char *)glewGetErrorString(glew));
    if (platform_outward.init_fonts && platform_outward.init_fonts() != 0)
        fprintf(stderr, "SDL_ttf Init failed %s\n", SDL_GetError());
    return 0;
}

// Used at start-up, when there is no earlier mode to fall back to: any failure ends the program
// with status 1.
void set_video_mode(int width, int height, int fullscreen)
{
    if (try_video_mode(width, height, fullscreen) != 0) {
        SDL_Quit();
        exit_program(1);
    }
}

void init_gl_state()
{
    // The options hold the real surface size at this point, because try_video_mode wrote it there.
    glViewport(0, 0, *platform_options.width, *platform_options.height);
    // Blending is given its function here but not enabled. Light 0 gets no ambient term and white
    // diffuse and specular; whether lighting is on is not set here.
    glClearAccum(1.0f, 1.0f, 1.0f, 0.0f);
    // A new context starts black; the remembered clear colour is white.
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    if (platform_outward.set_perspective_fov)
        platform_outward.set_perspective_fov(50.0f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const GLfloat ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
}

// The pointer's place in the window before a mode change, put back after
// it: a new mode puts the pointer at the screen's centre, which on a menu
// page is a row that the next Enter or click would choose.
static void restore_pointer(int x, int y)
{
    // Clamps the old position into the new mode, which may be smaller. For example, a pointer at
    // (1800, 900) going to a 1280x720 mode lands at (1279, 719). The clamp to 0 also keeps
    // negative values from wrapping in the Uint16 cast.
    int width = *platform_options.width, height = *platform_options.height;
    if (x >= width)
        x = width - 1;
    if (y >= height)
        y = height - 1;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    SDL_WarpMouse((Uint16)x, (Uint16)y);
}

// Re-creates the window at the size and full-screen state held in the options. If that fails, it
// reports the failure in game, restores the old full-screen flag and retries the old mode; if that
// also fails, it saves and exits. After a mode opens, the GL state and the renderer's resources
// are rebuilt.
void reinit_video()
{
    // Where the pointer was, when it was over the window: in full screen
    // the window is the whole screen, so it is put back there as well.
    int pointer_x = 0, pointer_y = 0;
    SDL_GetMouseState(&pointer_x, &pointer_y);
    int pointer_inside = (SDL_GetAppState() & SDL_APPMOUSEFOCUS) != 0;
    // set_resolution and toggle_fullscreen change the options before calling here, so only the
    // surface still holds the mode being left.
    int old_width = video_surface ? video_surface->w : *platform_options.width;
    int old_height = video_surface ? video_surface->h : *platform_options.height;
    int old_fullscreen =
        video_surface ? (video_surface->flags & SDL_FULLSCREEN) != 0 : fullscreen_active;
    int width = *platform_options.width;
    int height = *platform_options.height;
    if (try_video_mode(width, height, fullscreen_active) != 0) {
        char line[160];
        snprintf(line, sizeof line, "Unable to set video mode %ix%i%s, keeping %ix%i",
                 width, height, fullscreen_active ? " full screen" : "", old_width,
                 old_height);
        echo_message(line, MSG_INGAME);
        // Both flags go back, so a flip made by toggle_fullscreen is undone. The old size returns
        // to the options through try_video_mode's success path.
        fullscreen_active = old_fullscreen;
        *platform_options.fullscreen = old_fullscreen;
        if (try_video_mode(old_width, old_height, old_fullscreen) != 0) {
            // Not even the mode we had: keep what the player set, then stop.
            if (platform_outward.save_all_at_exit)
                platform_outward.save_all_at_exit();
            SDL_Quit();
            exit_program(1);
        }
    }
    if (pointer_inside || fullscreen_active)
        restore_pointer(pointer_x, pointer_y);
    // GL state is set first. Then the renderer is shut down, its resources are loaded again, and
    // the players' looks are reloaded. Each hook runs only when it is set.
    init_gl_state();
    if (platform_outward.shutdown_renderer)
        platform_outward.shutdown_renderer();
    if (platform_outward.load_render_resources)
        platform_outward.load_render_resources();
    if (platform_outward.reload_all_player_looks)
        platform_outward.reload_all_player_looks();
}

// The wanted size goes into the options first, because reinit_video reads it from there.
void set_resolution(int width, int height)
{
    *platform_options.width = width;
    *platform_options.height = height;
    reinit_video();
}

int screen_size(int *width, int *height)
{
    // Returns 1, leaving the outputs unset, when video is not initialised or SDL gives no list:
    // null for no modes, -1 for any size, or an empty list. Otherwise it returns 0.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return 1;
    SDL_Rect **modes = SDL_ListModes(nullptr, SDL_OPENGL | SDL_FULLSCREEN);
    if (!modes || modes == (SDL_Rect **)-1 || !modes[0])
        return 1;
    // The modes come largest first.
    *width = modes[0]->w;
    *height = modes[0]->h;
    return 0;
}

void toggle_fullscreen()
{
    *platform_options.fullscreen = !*platform_options.fullscreen;
    // If the new mode fails, reinit_video sets both flags back from the old surface.
    fullscreen_active = !fullscreen_active;
    reinit_video();
}

int get_fullscreen() { return fullscreen_active; }

int has_input_focus() { return (SDL_GetAppState() & SDL_APPINPUTFOCUS) != 0; }

// Both only clear the running flag.
void quit_game() { running = 0; }
void request_quit() { running = 0; }

// ---- mouse -----------------------------------------------------------------------

void grab_mouse()
{
    // A failed grab is only printed; the cursor is hidden and the drawn cursor turned off either
    // way.
    if (SDL_WM_GrabInput(SDL_GRAB_ON) != SDL_GRAB_ON)
        fprintf(stderr, "Failed to set GrabInput to SDL_GRAB_ON\n");
    SDL_ShowCursor(SDL_DISABLE);
    drag_first_motion = 1;
    if (platform_outward.set_drawn_cursor_visible)
        platform_outward.set_drawn_cursor_visible(0);
}

void release_mouse()
{
    if (SDL_WM_GrabInput(SDL_GRAB_OFF) != SDL_GRAB_OFF)
        fprintf(stderr, "Failed to unset GrabInput\n");
    // The system cursor comes back only when no custom cursor is in use.
    int custom = platform_outward.custom_cursor_in_use && platform_outward.custom_cursor_in_use();
    if (!custom)
        SDL_ShowCursor(SDL_ENABLE);
    if (platform_outward.set_drawn_cursor_visible)
        platform_outward.set_drawn_cursor_visible(1);
    double pos[3];
    // When the hook reports the selected joint's screen position (it returns 0), the pointer is
    // warped there. Otherwise it returns to the drag origin.
    if (platform_outward.selected_joint_screen_pos &&
        platform_outward.selected_joint_screen_pos(pos) == 0) {
        int height = *platform_options.height;
        // The joint's y is flipped with the window height: in a 600-high window, a y of 100
        // becomes row 500.
        SDL_WarpMouse((Uint16)(int)pos[0], (Uint16)(int)(height - pos[1]));
    } else {
        SDL_WarpMouse((Uint16)drag_origin_x, (Uint16)drag_origin_y);
    }
}

// Reads the GL matrices in force at the call, so it must run while the scene's camera matrices are
// loaded. Window depth 0 gives the point on the near plane and depth 1 the point on the far plane;
// together they make the mouse ray.
void unproject_mouse(int x, int y, double near_point[3], double far_point[3])
{
    GLint viewport[4];
    GLdouble modelview[16], projection[16];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    // GL rows count from the bottom. In a 600-high viewport, window row 0 becomes GL row 599.
    double wy = viewport[3] - 1 - y;
    gluUnProject(x, wy, 0.0, modelview, projection, viewport, &near_point[0], &near_point[1],
                 &near_point[2]);
    gluUnProject(x, wy, 1.0, modelview, projection, viewport, &far_point[0], &far_point[1],
                 &far_point[2]);
}

int project_to_screen(double x, double y, double z, double out[3])
{
    GLint viewport[4];
    GLdouble modelview[16], projection[16];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    // Returns gluProject's success flag. out[1] is flipped with the options height into a top-down
    // y, and out[2] is the window depth.
    int result = gluProject(x, y, z, modelview, projection, viewport, &out[0], &out[1], &out[2]);
    out[1] = *platform_options.height - out[1];
    return result;
}

// ---- cursors ----------------------------------------------------------------------

// 'X' black, '.' white, anything else clear; rows not listed are blank.
const char *const arrow_cursor_image[33] = {
    "X",
    "XX",
    "XXX",
    "XXXX",
    "XX.XX",
    "XX..XX",
    "XX...XX",
    "XX....XX",
    "XX.....XX",
    "XX......XX",
    "XX.......XX",
    "XX........XX",
    "XX........XXX",
    "XX......XXX",
    "XX....XXX",
    "XX..XXX",
    "XXXXX",
    "XXX",
    "X",
    "", "", "", "", "", "", "", "", "", "", "", "", "",   // rows 19..31
    "0,0",
};

// Same layout as the arrow with the colours swapped: a white outline around a black fill. The 33rd
// entry holds the hot spot "0,0".
const char *const pick_cursor_image[33] = {
    ".",
    "..",
    ".X.",
    ".XX.",
    ".XXX.",
    ".XXXX.",
    ".XXXXX.",
    ".XXXXXX.",
    ".XXXXXXX.",
    ".XXXXXXXX.",
    ".XXXXXXXXX.",
    ".XXXXXXXXXX.",
    ".XXXXXXXXXXX.",
    ".XXXXXXXXX.",
    ".XXXXXXX.",
    ".XXXXX.",
    ".XXX.",
    ".X.",
    ".",
    "", "", "", "", "", "", "", "", "", "", "", "", "",   // rows 19..31
    "0,0",
};

// Packs a 32x32 image at one bit per pixel, 4 bytes per row, with the leftmost pixel in the top
// bit; this is the data and mask layout SDL_CreateCursor takes. For example, row 2, column 10 is
// byte 9, bit 0x20. 'X' sets both data and mask, '.' sets only the mask, null rows are skipped and
// columns past 32 are ignored. It returns 1 when image[32] does not give exactly two numbers; the
// bits are still filled and the hot spot stays 0,0.
int build_cursor_bits(const char *const image[33], uint8_t data[128], uint8_t mask[128],
                      int *hot_x, int *hot_y)
{
    for (int i = 0; i < 128; i++)
        data[i] = mask[i] = 0;
    for (int row = 0; row < 32; row++) {
        const char *line = image[row];
        if (!line)
            continue;
        for (int col = 0; col < 32 && line[col]; col++) {
            int byte = row * 4 + col / 8;
            uint8_t bit = (uint8_t)(0x80 >> (col % 8));
            if (line[col] == 'X') {
                data[byte] |= bit;
                mask[byte] |= bit;
            } else if (line[col] == '.') {
                mask[byte] |= bit;
            }
        }
    }
    *hot_x = *hot_y = 0;
    int32_t hot[2] = {0, 0};
    if (read_number_list(image[32], NUM_DECIMAL, 2, hot, ',', nullptr) != 2)
        return 1;
    *hot_x = hot[0];
    *hot_y = hot[1];
    return 0;
}
