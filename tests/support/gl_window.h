// The window the GL test programs share: an SDL window with a (software) GL
// context, the leak suppressions of the libraries behind it, and the GL
// driver kept loaded to the end of the process.
#pragma once

#include <gtest/gtest.h>

// The X, Mesa, SDL and GLEW libraries keep a few allocations to the end of
// the process (visual lists, driver records); they are not this program's
// to free. The same list is the sanitizer's default for these programs and
// can be handed to a child program.
extern const char gl_lsan_suppressions[];

// Starts SDL's video, opens a w x h window with a GL context, starts GLEW
// and sets the camera's view to the window's size.
::testing::AssertionResult open_gl_window(int w, int h);

// The box and count of the window's pixels whose red channel lies below
// `threshold` (dark) or above it (lit); window coordinates, row 0 at the top.
struct PixelBox {
    int x0, x1, y0, y1, count;
};
PixelBox window_pixel_box(int w, int h, bool dark, int threshold);

// Puts a w x h window's GL context back to the state a new context starts
// in (no framebuffer, program, buffer or texture bound; tests, lights and
// materials at their first values; viewport, scissor box and the camera's
// view at the window's size; identity matrices).
void reset_gl_window_state(int w, int h);

// Opens the window before the program's first test and leaves it open to the
// end of the process: closing it unloads the GL driver, and what the driver
// keeps could no longer be named. Before every test the window's GL state
// is put back (reset_gl_window_state), so that no test reads what an
// earlier one left there. Use as
//   ::testing::Environment *const gl_env = gl_window_environment(W, H);
::testing::Environment *gl_window_environment(int w, int h);
