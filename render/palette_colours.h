// The drawing colour set from the palette (core/palette.h) or from plain
// RGB values, through set_draw_color.
#pragma once

void set_colour(int i, float alpha);
void set_colour_opaque(int i);
void set_colour_or(int a, int b);
void set_colour_rgba(const float rgba[4]);
void set_colour_rgb(const float rgb[3]);
