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

// Opens the window before the program's first test and leaves it open to the
// end of the process: closing it unloads the GL driver, and what the driver
// keeps could no longer be named. Use as
//   ::testing::Environment *const gl_env = gl_window_environment(W, H);
::testing::Environment *gl_window_environment(int w, int h);
