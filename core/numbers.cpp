// Numbers that come in: the one place that turns text into numbers.
#include "core/numbers.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

// Where long is wider than 32 bits, for example 5000000000 becomes INT32_MAX and -5000000000
// becomes INT32_MIN; where long is 32 bits neither test can hold and the value passes through.
int32_t clamp_long(long v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return (int32_t)v;
}

// ---- one number at the start of the text ------------------------------------

// The number at text by convert (which reads as strtol does and says
// whether the value may be taken); 0 when read.
template <typename T, typename Convert>
static int read_at(const char *text, T *out, const char **rest, Convert convert)
{
    // *rest is set to the start before anything is read, so every failure path leaves it there,
    // and *out is written only after a successful read.
    if (rest)
        *rest = text;
    if (!text)
        return 1;
    char *end = nullptr;
    T v;
    // strtol, strtof and strtod set end back to the start when they read nothing (empty text,
    // "abc", white space alone), so end == text means no number; convert returning false refuses a
    // number that was read but may not be taken.
    if (!convert(text, &end, &v) || end == text)
        return 1;
    if (out)
        *out = v;
    if (rest)
        *rest = end;
    return 0;
}

int read_int_at(const char *text, NumberBase base, int32_t *out, const char **rest)
{
    // strtol already saturates at LONG_MAX or LONG_MIN, and clamp_long narrows further, so
    // "9999999999" reads as INT32_MAX and still counts as read.
    return read_at(text, out, rest, [base](const char *t, char **end, int32_t *v) {
        *v = clamp_long(strtol(t, end, (int)base));
        return true;
    });
}

int read_int_at_in_range(const char *text, NumberBase base, int32_t *out, const char **rest)
{
    return read_at(text, out, rest, [base](const char *t, char **end, int32_t *v) {
        // strtol sets errno only on overflow, so a stale ERANGE left by an earlier call would
        // otherwise refuse a good number.
        errno = 0;
        long n = strtol(t, end, (int)base);
        *v = (int32_t)n;
        // The cast above is harmless on refusal, because read_at stores v only when this returns
        // true; "3000000000" is refused and *out stays as it was.
        return errno != ERANGE && n <= INT32_MAX && n >= INT32_MIN;
    });
}

int read_float_at(const char *text, float *out, const char **rest)
{
    return read_at(text, out, rest, [](const char *t, char **end, float *v) {
        *v = strtof(t, end);
        return true;
    });
}

int read_double_at(const char *text, double *out, const char **rest)
{
    return read_at(text, out, rest, [](const char *t, char **end, double *v) {
        *v = strtod(t, end);
        return true;
    });
}

// White space from p on; the text after it.
static const char *past_space(const char *p)
{
    // The unsigned char cast keeps isspace defined for bytes above 127.
    while (*p && isspace((unsigned char)*p))
        p++;
    return p;
}

// ---- the number at the start, or 0 ------------------------------------------

int32_t int_or_zero(const char *text, NumberBase base)
{
    // read_int_at leaves v untouched on failure, so null or non-numeric text gives 0, while
    // "12abc" gives 12.
    int32_t v = 0;
    read_int_at(text, base, &v, nullptr);
    return v;
}

double double_or_zero(const char *text)
{
    double v = 0.0;
    read_double_at(text, &v, nullptr);
    return v;
}

// ---- a whole word -------------------------------------------------------------

int read_int_word(const char *word, NumberBase base, int32_t *out)
{
    int32_t v = 0;
    const char *end = word;
    // The in-range reader refuses 32-bit overflow, and past_space(end) must reach the terminator,
    // so " 42 " is taken and "42x" is refused; a null word fails in read_int_at_in_range before
    // past_space runs.
    if (read_int_at_in_range(word, base, &v, &end) != 0 || *past_space(end) != '\0')
        return 1;
    if (out)
        *out = v;
    return 0;
}

int read_float_word(const char *word, float *out)
{
    if (!word)
        return 1;
    float v = 0.0f;
    const char *end = word;
    if (read_float_at(word, &v, &end) != 0 || *past_space(end) != '\0')
        return 1;
    if (out)
        *out = v;
    return 0;
}

// ---- digits alone --------------------------------------------------------------

int read_digits(const char *text, size_t length, int max_digits, unsigned long long *out)
{
    // Nineteen nines still fit in unsigned long long, so n * 10 + digit cannot overflow; a
    // twentieth digit could, hence the cap. "0042" with max_digits 4 gives 42.
    if (!text || length == 0 || max_digits < 1 || max_digits > 19 || length > (size_t)max_digits)
        return 1;
    unsigned long long n = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9')
            return 1;
        n = n * 10 + (unsigned long long)(text[i] - '0');
    }
    if (out)
        *out = n;
    return 0;
}

// ---- a series of values apart by white space ----------------------------------

NumberScan scan_text(const char *text)
{
    NumberScan s;
    s.at = text;
    s.read = 0;
    // A null text starts stopped, so every step does nothing and read stays 0.
    s.stopped = text == nullptr;
    return s;
}

// Moves the series past a value read (0) or stops it (anything else).
static void scan_step(NumberScan *s, int failed, const char *rest)
{
    // A failed step leaves at where it was, just after the last value read.
    if (failed) {
        s->stopped = 1;
        return;
    }
    s->at = rest;
    s->read++;
}

// One value of the series by read (one of the read_*_at calls above).
template <typename T, typename Read>
static void scan_value(NumberScan *s, T *out, Read read)
{
    if (s->stopped)
        return;
    const char *rest = s->at;
    int failed = read(s->at, out, &rest);
    scan_step(s, failed, rest);
}

void scan_int(NumberScan *s, NumberBase base, int32_t *out)
{
    scan_value(s, out, [base](const char *t, int32_t *v, const char **rest) {
        return read_int_at(t, base, v, rest);
    });
}

void scan_float(NumberScan *s, float *out) { scan_value(s, out, read_float_at); }

void scan_double(NumberScan *s, double *out) { scan_value(s, out, read_double_at); }

void scan_word(NumberScan *s, char *out, int size)
{
    if (s->stopped)
        return;
    // With size 4 and "  abcdef", out gets "abc" and at is left at "def"; a size below 2, or
    // nothing but white space left, copies nothing and stops the series.
    const char *p = past_space(s->at);
    int n = 0;
    while (n < size - 1 && p[n] && !isspace((unsigned char)p[n])) {
        out[n] = p[n];
        n++;
    }
    if (n == 0) {
        s->stopped = 1;
        return;
    }
    out[n] = '\0';
    scan_step(s, 0, p + n);
}

void scan_ints(NumberScan *s, NumberBase base, std::initializer_list<int32_t *> out)
{
    // After a failure the remaining pointers keep their old values.
    for (int32_t *v : out)
        scan_int(s, base, v);
}

void scan_floats(NumberScan *s, std::initializer_list<float *> out)
{
    for (float *v : out)
        scan_float(s, v);
}

void scan_doubles(NumberScan *s, std::initializer_list<double *> out)
{
    for (double *v : out)
        scan_double(s, v);
}

int scan_ints(const char *text, NumberBase base, std::initializer_list<int32_t *> out)
{
    NumberScan s = scan_text(text);
    scan_ints(&s, base, out);
    // "1 2 x" read into three pointers returns 2 and leaves the third untouched.
    return s.read;
}

// ---- lists that end with the line -------------------------------------------

namespace {

bool is_list_blank(char c)
{
    // Unlike isspace, '\r' and '\n' are not blanks here, so a list never runs on into the next
    // line.
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool is_list_line_end(char c)
{
    return c == '\0' || c == '\r' || c == '\n';
}

// One number at text, which is neither a blank nor a line end; 0 when read.
int read_one(const char *text, NumberBase base, const char **end, int32_t *out)
{
    // These overloads let read_list pick the reader by T; floating-point readers ignore base.
    return read_int_at(text, base, out, end);
}

int read_one(const char *text, NumberBase, const char **end, float *out)
{
    return read_float_at(text, out, end);
}

int read_one(const char *text, NumberBase, const char **end, double *out)
{
    return read_double_at(text, out, end);
}

template <typename T>
int read_list(const char *text, NumberBase base, int count, T *out, char separator,
              const char **rest)
{
    const char *p = text;
    int n = 0;
    // A null text or null out reads nothing: the function returns 0 and *rest is text.
    while (p && out && n < count) {
        const char *q = p;
        if (n > 0 && separator) {
            // The separator must stand right after the previous number, with no blanks before it:
            // "1 ,2" stops after 1, while "1, 2" reads both.
            if (*q != separator)
                break;
            q++;
        }
        while (is_list_blank(*q))
            q++;
        // This check comes before read_one because strtol would skip a line end as white space and
        // read from the next line; p stays just after the last number.
        if (is_list_line_end(*q))
            break;
        const char *end = q;
        T v;
        if (read_one(q, base, &end, &v) != 0) {
            // On a failed read, rest points at what is not a number, past blanks and the
            // separator: "1,x" with ',' leaves rest at "x".
            p = q;
            break;
        }
        out[n++] = v;
        p = end;
    }
    if (rest)
        *rest = p;
    return n;
}

}  // namespace

int read_number_list(const char *text, NumberBase base, int count, int32_t *out,
                     char separator, const char **rest)
{
    return read_list(text, base, count, out, separator, rest);
}

int read_number_list(const char *text, int count, float *out, char separator,
                     const char **rest)
{
    // Floating-point readers never use base, so NUM_DECIMAL only fills the template's parameter.
    return read_list(text, NUM_DECIMAL, count, out, separator, rest);
}

int read_number_list(const char *text, int count, double *out, char separator,
                     const char **rest)
{
    return read_list(text, NUM_DECIMAL, count, out, separator, rest);
}
