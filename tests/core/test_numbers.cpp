// The one reader of numbers that come in: each rule as its callers rely on it.
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- one number, by rule --------------------------------------------------------

enum Form { AT, AT_IN_RANGE, WORD, OR_ZERO };

TEST(Numbers, OneIntegerByRule)
{
    // text, form, base, 0 when read (or_zero: always), the value, where the rest starts
    struct Case { const char *text; Form form; NumberBase base; int result; int32_t value; int rest; };
    const Case cases[] = {
        {"  42 apples", AT, NUM_DECIMAL, 0, 42, 4},
        {"012", AT, NUM_DECIMAL, 0, 12, 3},              // decimal: a leading 0 is no octal
        {"012", AT, NUM_ANY_BASE, 0, 10, 3},             // "%i": leading 0 is octal
        {"0x1f", AT, NUM_ANY_BASE, 0, 31, 4},
        {"0x1f", AT, NUM_DECIMAL, 0, 0, 1},              // decimal stops at the x
        {"-7;", AT, NUM_ANY_BASE, 0, -7, 2},
        {"x9", AT, NUM_DECIMAL, 1, -1, 0},               // no number: value and text untouched
        {"", AT, NUM_DECIMAL, 1, -1, 0},
        {"99999999999", AT, NUM_DECIMAL, 0, INT32_MAX, 11},   // held to the limit
        {"-99999999999", AT, NUM_DECIMAL, 0, INT32_MIN, 12},
        {"99999999999", AT_IN_RANGE, NUM_DECIMAL, 1, -1, 0},  // refused past the limit
        {"2147483647x", AT_IN_RANGE, NUM_DECIMAL, 0, INT32_MAX, 10},
        {"12", WORD, NUM_ANY_BASE, 0, 12, 0},
        {" 0x10 ", WORD, NUM_ANY_BASE, 0, 16, 0},        // white space around the word may stand
        {"12abc", WORD, NUM_ANY_BASE, 1, -1, 0},         // the whole word must be the number
        {"12 13", WORD, NUM_DECIMAL, 1, -1, 0},
        {"2147483648", WORD, NUM_DECIMAL, 1, -1, 0},     // and fit 32 bits
        {"5x", OR_ZERO, NUM_DECIMAL, 0, 5, 0},
        {"none", OR_ZERO, NUM_DECIMAL, 0, 0, 0},
        {"0x10", OR_ZERO, NUM_ANY_BASE, 0, 16, 0},
        {"4294967297", OR_ZERO, NUM_DECIMAL, 0, INT32_MAX, 0},   // never wraps round to 1
    };
    for (const Case &c : cases) {
        int32_t v = -1;
        const char *rest = nullptr;
        int result = 0;
        switch (c.form) {
        case AT: result = read_int_at(c.text, c.base, &v, &rest); break;
        case AT_IN_RANGE: result = read_int_at_in_range(c.text, c.base, &v, &rest); break;
        case WORD: result = read_int_word(c.text, c.base, &v); break;
        case OR_ZERO: v = int_or_zero(c.text, c.base); break;
        }
        EXPECT_EQ(result, c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        if (c.form == AT || c.form == AT_IN_RANGE) {
            EXPECT_EQ(rest - c.text, c.rest) << c.text;
        }
    }
    EXPECT_EQ(int_or_zero(nullptr, NUM_DECIMAL), 0);
    EXPECT_EQ(read_int_word(nullptr, NUM_DECIMAL, nullptr), 1);
}

TEST(Numbers, RealNumbers)
{
    double d = -1;
    const char *rest = nullptr;
    EXPECT_EQ(read_double_at(" 2.5e1,", &d, &rest), 0);
    EXPECT_EQ(d, 25.0);
    EXPECT_STREQ(rest, ",");
    EXPECT_EQ(read_double_at("e5", &d, &rest), 1);
    EXPECT_EQ(d, 25.0);
    EXPECT_EQ(double_or_zero("-0.125kg"), -0.125);
    EXPECT_EQ(double_or_zero("kg"), 0.0);
    EXPECT_EQ(double_or_zero(nullptr), 0.0);
    float f = -1;
    EXPECT_EQ(read_float_word("1.5", &f), 0);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(read_float_word("1.5m", &f), 1);
    EXPECT_EQ(read_float_at("0.1", &f, nullptr), 0);
    EXPECT_EQ(f, strtof("0.1", nullptr));
}

TEST(Numbers, DigitsAlone)
{
    // text, most digits, 0 when read, the value
    struct Case { const char *text; int most; int result; unsigned long long value; };
    const Case cases[] = {
        {"65535", 5, 0, 65535},
        {"007", 5, 0, 7},
        {"123456", 5, 1, 0},            // too many digits
        {"", 5, 1, 0},
        {"+1", 5, 1, 0},                // no sign
        {" 1", 5, 1, 0},                // no white space
        {"12a", 5, 1, 0},
        {"999999999999999999", 18, 0, 999999999999999999ULL},
    };
    for (const Case &c : cases) {
        unsigned long long v = 0;
        EXPECT_EQ(read_digits(c.text, strlen(c.text), c.most, &v), c.result) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// ---- a series, as scanf reads it ------------------------------------------------

// Within the 32-bit range the series reads what sscanf read for the same
// text and conversions ("%i %i %f"), with an empty text as no value.
TEST(Numbers, SeriesReadsAsScanf)
{
    const char *texts[] = {
        "1 2 3.5", "  0x10\n-010\t7e-1 tail", "5", "5 x 6", "", "   ", "x", "1 2", "+3 -0 .5",
        "12abc 4", "1\r\n2 3",
    };
    for (const char *text : texts) {
        int a = -1, b = -1;
        float f = -1;
        int want = sscanf(text, "%i %i %f", &a, &b, &f);
        if (want < 0)
            want = 0;
        int32_t x = -1, y = -1;
        float g = -1;
        NumberScan s = scan_text(text);
        scan_ints(&s, NUM_ANY_BASE, {&x, &y});
        scan_float(&s, &g);
        EXPECT_EQ(s.read, want) << text;
        EXPECT_EQ(x, a) << text;
        EXPECT_EQ(y, b) << text;
        EXPECT_EQ(g, f) << text;
    }
}

TEST(Numbers, SeriesWordsAndWhereItStands)
{
    char name[6];
    int32_t n = -1;
    double d = -1;
    // A word longer than its buffer leaves its rest to the next step, as "%5s" does.
    NumberScan s = scan_text("  longname 3");
    scan_word(&s, name, sizeof name);
    EXPECT_STREQ(name, "longn");
    scan_int(&s, NUM_DECIMAL, &n);
    EXPECT_EQ(s.read, 1);   // "ame" is no number: the series stops there
    EXPECT_EQ(n, -1);
    scan_double(&s, &d);
    EXPECT_EQ(s.read, 1);
    EXPECT_STREQ(s.at, "ame 3");

    s = scan_text("7 1.5 rest");
    scan_int(&s, NUM_DECIMAL, &n);
    scan_doubles(&s, {&d});
    EXPECT_EQ(s.read, 2);
    EXPECT_STREQ(s.at, " rest");

    s = scan_text(nullptr);
    scan_word(&s, name, sizeof name);
    scan_ints(&s, NUM_DECIMAL, {&n});
    EXPECT_EQ(s.read, 0);
    EXPECT_EQ(scan_ints((const char *)nullptr, NUM_DECIMAL, {&n}), 0);
}

// ---- lists that end with the line ----------------------------------------

TEST(Numbers, ClampLong)
{
    EXPECT_EQ(clamp_long(0L), 0);
    EXPECT_EQ(clamp_long(-7L), -7);
    EXPECT_EQ(clamp_long(2147483647L), INT32_MAX);
    EXPECT_EQ(clamp_long(2147483648L), INT32_MAX);
    EXPECT_EQ(clamp_long(-2147483649L), INT32_MIN);
}

TEST(Numbers, IntegerListTable)
{
    // text, count, separator, numbers read, the numbers, where reading stopped
    struct Case { const char *text; int count; char separator; int read; int32_t values[4]; int rest; };
    const Case cases[] = {
        {" 4 5 6 7", 2, 0, 2, {4, 5}, 4},
        {"4 5\r\n6", 4, 0, 2, {4, 5}, 3},           // the line ends
        {"3 x 9", 4, 0, 1, {3}, 2},                  // stops at the start of "x"
        {"0x10", 2, 0, 1, {0}, 1},                   // base 10
        {"99999999999 -99999999999", 2, 0, 2, {INT32_MAX, INT32_MIN}, 24},
        {"1,2, 3", 3, ',', 3, {1, 2, 3}, 6},
        {"1 ,2", 2, ',', 1, {1}, 1},                 // the separator right after a number
        {"1,2,3,4", 3, ',', 3, {1, 2, 3}, 5},
        {"", 3, 0, 0, {}, 0},
    };
    for (const Case &c : cases) {
        int32_t out[4] = {-1, -1, -1, -1};
        const char *rest = nullptr;
        EXPECT_EQ(read_number_list(c.text, NUM_DECIMAL, c.count, out, c.separator, &rest), c.read) << c.text;
        for (int i = 0; i < c.read; i++)
            EXPECT_EQ(out[i], c.values[i]) << c.text << " " << i;
        if (c.read < 4) {
            EXPECT_EQ(out[c.read], -1) << c.text;
        }
        EXPECT_EQ(rest - c.text, c.rest) << c.text;
    }
    EXPECT_EQ(read_number_list(nullptr, NUM_DECIMAL, 3, (int32_t *)nullptr, 0, nullptr), 0);
}

TEST(Numbers, RealListsReadAsTheirType)
{
    float f[3] = {};
    EXPECT_EQ(read_number_list("0.1,-2.5,3e2", 3, f, ',', nullptr), 3);
    EXPECT_EQ(f[0], strtof("0.1", nullptr));
    EXPECT_EQ(f[2], 300.0f);
    double d[3] = {};
    const char *rest = nullptr;
    EXPECT_EQ(read_number_list("  0.1 -2 y", 3, d, 0, &rest), 2);
    EXPECT_EQ(d[0], 0.1);
    EXPECT_STREQ(rest, "y");
}

TEST(Numbers, IntegerListsNameTheirBase)
{
    int32_t v[2] = {};
    EXPECT_EQ(read_number_list("0x10 010", NUM_ANY_BASE, 2, v, 0, nullptr), 2);
    EXPECT_EQ(v[0], 16);
    EXPECT_EQ(v[1], 8);
    EXPECT_EQ(read_number_list("010,7", NUM_DECIMAL, 2, v, ',', nullptr), 2);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 7);
}
