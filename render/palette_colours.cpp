/*
 * Sets the drawing colour through set_draw_color, either from a palette index looked up with
 * colour_rgb_ptr or from caller RGB or RGBA arrays, with alpha 1 unless one is given.
 */
#include "render/palette_colours.h"

#include "core/palette.h"
#include "render/gl_draw.h"

void set_colour(int i, float alpha)
{
    const float *c = colour_rgb_ptr(i);
    set_draw_color(c[0], c[1], c[2], alpha);
}

void set_colour_opaque(int i)
{
    set_colour(i, 1.0f);
}

void set_colour_or(int a, int b)
{
    set_colour(a != 0 ? a : b, 1.0f);
}

void set_colour_rgba(const float rgba[4])
{
    set_draw_color(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void set_colour_rgb(const float rgb[3])
{
    set_draw_color(rgb[0], rgb[1], rgb[2], 1.0f);
}
