// A palette a test paints for its own run: the rows as they were come back
// when the painter goes (the end of the test or of its fixture).
#pragma once

#include <cmath>
#include <cstring>

#include "core/palette.h"

class PaintedPalette {
public:
    PaintedPalette() { memcpy(saved_, ColourPalette, sizeof saved_); }
    ~PaintedPalette() { memcpy(ColourPalette, saved_, sizeof saved_); }
    PaintedPalette(const PaintedPalette &) = delete;
    PaintedPalette &operator=(const PaintedPalette &) = delete;

    void row(int i, float r, float g, float b)
    {
        ColourPalette[i].rgb[0] = r;
        ColourPalette[i].rgb[1] = g;
        ColourPalette[i].rgb[2] = b;
    }
    void every_row(float r, float g, float b)
    {
        for (int i = 0; i < PALETTE_ROWS; i++)
            row(i, r, g, b);
    }
    // Every row's red is its number / 100, so a colour drawn names its row.
    void numbered(float g, float b)
    {
        for (int i = 0; i < PALETTE_ROWS; i++)
            row(i, (float)i / 100.0f, g, b);
    }

private:
    PaletteColour saved_[PALETTE_ROWS + 1];
};

// The row of a colour drawn from a numbered palette.
inline int numbered_row(float red) { return (int)lroundf(red * 100.0f); }
