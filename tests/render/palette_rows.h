// A few palette rows as the game's palette has them, for the drawing tests
// that hand the renderer a palette of their own.
#pragma once

#include <array>
#include <map>

// Row index's colour into rgb (0), or 1 for a row not among them.
inline int few_palette_rows(int index, float *rgb)
{
    static const std::map<int, std::array<float, 3>> rows = {
        {0, {1, 1, 1}},          {1, {1, 1, 1}},
        {2, {1, 0, 0}},          {3, {0.58f, 0, 0}},
        {5, {0.16f, 0.66f, 0.86f}}, {7, {0.01f, 0.01f, 0.01f}},
        {16, {1, 0.73f, 0.15f}}, {21, {0.93f, 0.75f, 0.65f}},
        {23, {0.85f, 0.28f, 0}}, {25, {0.5f, 0.5f, 1}},
        {51, {0.01f, 0.01f, 0.01f}},
    };
    auto it = rows.find(index);
    if (it == rows.end())
        return 1;
    for (int k = 0; k < 3; k++)
        rgb[k] = it->second[k];
    return 0;
}
