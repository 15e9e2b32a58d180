// Colour palette, belts and status prefixes.
#include "core/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each of the PALETTE_ROWS rows has a name and a number one above its index, so row 0 is number 1.
// The entry at index PALETTE_ROWS has a null name and marks the end, so the table holds
// PALETTE_ROWS + 1 entries.
TEST(Palette, RowsAreNumberedAndEndWithANullName)
{
    for (int i = 0; i < PALETTE_ROWS; i++) {
        ASSERT_NE(ColourPalette[i].name, nullptr) << i;
        EXPECT_EQ(ColourPalette[i].number, i + 1) << ColourPalette[i].name;
    }
    EXPECT_EQ(ColourPalette[PALETTE_ROWS].name, nullptr);
}

TEST(Palette, SampleRows)
{
    // Some stored components go above 1, such as gold's 1.3 red and pure's 1.3 in all three; only
    // the clamped lookup below caps them.
    struct Case { int row; const char *name; float r, g, b; } cases[] = {
        {0, "none", 1, 1, 1},          {7, "black", 0.01f, 0.01f, 0.01f},
        {20, "blood", 0.65f, 0.02f, 0.14f}, {25, "fracture", 0.5f, 0.5f, 1},
        {33, "gold", 1.3f, 1, 0.3f},   {50, "pure", 1.3f, 1.3f, 1.3f},
        {58, "menu_text_disabled", 0.5f, 0.5f, 0.5f},
        {66, "msg_url", 0.16f, 0.66f, 0.86f}, {67, "msg_urlsel", 1, 0, 1},
    };
    for (const Case &c : cases) {
        char name[32];
        get_colour_name(c.row, name, sizeof name);
        EXPECT_STREQ(name, c.name);
        float rgb[3];
        get_colour_rgb(c.row, rgb);
        EXPECT_FLOAT_EQ(rgb[0], c.r) << c.name;
        EXPECT_FLOAT_EQ(rgb[1], c.g) << c.name;
        EXPECT_FLOAT_EQ(rgb[2], c.b) << c.name;
        // colour_rgb_ptr must return the table's own storage, which the pointer comparison checks,
        // not a copy of it.
        EXPECT_EQ(colour_rgb_ptr(c.row), ColourPalette[c.row].rgb);
    }
}

TEST(Palette, ClampedAndFallbackLookups)
{
    float rgb[3];
    // Row 33 is stored as 1.3, 1, 0.3; the clamped copy caps red at 1.0 and keeps 0.3 blue.
    get_colour_rgb_clamped(33, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgb[1], 1.0f);
    EXPECT_FLOAT_EQ(rgb[2], 0.3f);

    // The second argument is the fallback row. Row 0 counts as unset and is replaced by row 2,
    // while a nonzero row such as 4 is used as given. colour_or_default follows the same rule with
    // plain numbers: 0 gives 9, 5 stays 5.
    get_colour_rgb_or(0, 2, rgb);   // row 0 falls back to red
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgb[1], 0.0f);
    get_colour_rgb_or(4, 2, rgb);   // blue stays
    EXPECT_FLOAT_EQ(rgb[2], 1.0f);
    EXPECT_FLOAT_EQ(rgb[0], 0.0f);

    EXPECT_EQ(colour_or_default(0, 9), 9);
    EXPECT_EQ(colour_or_default(5, 9), 5);

    // Out-of-range rows read row 0 instead of memory past the table.
    get_colour_rgb(68, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    // Row -1 likewise reads row 0, whose blue is 1.
    get_colour_rgb(-1, rgb);
    EXPECT_FLOAT_EQ(rgb[2], 1.0f);
}

TEST(Palette, NameCopyIsBounded)
{
    // The buffer is filled with 'x' first, so a missing terminator would show. The copy keeps 5
    // characters and ends them with '\0'.
    char small[6];
    memset(small, 'x', sizeof small);
    get_colour_name(59, small, sizeof small);   // "msg_notype"
    EXPECT_STREQ(small, "msg_n");
}

TEST(Palette, Blends)
{
    float c[3] = {0.2f, 0.4f, 0.6f};
    // Weight 1 replaces the colour outright. Row 0 blends to red 1, 0, 0, not to row 0's own
    // white, so blends use the same red fallback as get_colour_rgb_or.
    blend_to_colour(0, c, 1.0f);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 0.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);

    float d[3] = {0, 0, 0};
    blend_to_colour(4, d, 0.5f);   // halfway to blue
    EXPECT_FLOAT_EQ(d[2], 0.5f);
    EXPECT_FLOAT_EQ(d[0], 0.0f);

    const float a[3] = {1, 0, 0}, b[3] = {0, 0, 1};
    float out[3];
    // The weight is a's share: 0.25 gives red 0.25 and blue 0.75. At 1.5 the result equals a
    // rather than running past it, so the weight is held at 1.
    blend_rgb(a, 0.25f, b, out);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[2], 0.75f);
    blend_rgb(a, 1.5f, b, out);    // above 1: a unchanged
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
}

TEST(Belts, GradeForPoints)
{
    // Negative points still give White and its colour, but the name-only lookup gives "" and 0 to
    // go. to_next is the distance to the next minimum: 0 needs 20 for Yellow, and 150 needs 50
    // more. From 1,000,000 on, the grade is Elite with 0 to go.
    struct Case { int points; const char *name; int colour; const char *name_only; int to_next; } cases[] = {
        {-1, "White", 8, "", 0},
        {-1000000, "White", 8, "", 0},
        {0, "White", 8, "White", 20},
        {19, "White", 8, "White", 1},
        {20, "Yellow", 9, "Yellow", 30},
        {150, "Green", 10, "Green", 50},
        {999, "Brown", 19, "Brown", 1},
        {1000, "Black", 7, "Black", 1000},
        {9999, "9th Dan Black", 7, "9th Dan Black", 1},
        {99999, "God", 7, "God", 1},
        {999999, "One", 7, "One", 1},
        {1000000, "Elite", 7, "Elite", 0},
        {2000000000, "Elite", 7, "Elite", 0},
    };
    for (const Case &c : cases) {
        float rgb[3] = {-1, -1, -1};
        EXPECT_STREQ(belt_for_value(c.points, rgb), c.name) << c.points;
        float want[3];
        get_colour_rgb(c.colour, want);
        EXPECT_FLOAT_EQ(rgb[0], want[0]) << c.points;
        EXPECT_FLOAT_EQ(rgb[1], want[1]) << c.points;
        EXPECT_FLOAT_EQ(rgb[2], want[2]) << c.points;
        EXPECT_STREQ(belt_name_for_value(c.points), c.name_only) << c.points;
        EXPECT_EQ(points_to_next_belt(c.points), c.to_next) << c.points;
    }
}

TEST(Belts, TableIsDescendingAndNumbered)
{
    // Rows are numbered from 1 and their minimums fall strictly, so row 0 is the top grade at
    // 1,000,000 and row 20 the lowest at 0.
    for (int r = 0; r < BELT_ROWS; r++) {
        EXPECT_EQ(BeltTable[r].number, r + 1);
        EXPECT_EQ(belt_minimum(r), BeltTable[r].minimum);
        if (r > 0) {
            EXPECT_LT(BeltTable[r].minimum, BeltTable[r - 1].minimum);
        }
    }
    EXPECT_EQ(belt_minimum(0), 1000000);
    EXPECT_EQ(belt_minimum(20), 0);
}

TEST(StatusPrefix, HighestBitWins)
{
    // Bits 1, 2, 4 and 8 map to '+', '*', '#' and '@', and the highest of these that is set picks
    // the character: 3 gives '*', 15 gives '@'. 16 sets none of them and gives a space. out[1]
    // must be '\0', so the result is a one-character string.
    struct Case { int bits; char want; } cases[] = {
        {0, ' '}, {1, '+'}, {2, '*'}, {3, '*'}, {4, '#'}, {6, '#'},
        {8, '@'}, {12, '@'}, {15, '@'}, {16, ' '},
    };
    for (const Case &c : cases) {
        char out[2] = {'?', '?'};
        player_prefix_char(c.bits, out);
        EXPECT_EQ(out[0], c.want) << c.bits;
        EXPECT_EQ(out[1], '\0');
    }
}

}  // namespace
