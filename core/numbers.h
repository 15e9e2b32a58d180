// Numbers that come in. Every number the game reads from outside (a file, a
// server or replay line, a script, the console, the command line) is read
// here, and each call names the rule its input follows: how an integer is
// written, and how much of the text the number takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// How an integer is written.
enum NumberBase {
    // As "%i" reads it: an optional sign, then "0x" and hexadecimal digits,
    // a leading "0" and octal digits, or decimal digits.
    NUM_ANY_BASE = 0,
    // An optional sign and base-10 digits: "012" is twelve, "0x10" is 0.
    NUM_DECIMAL = 10,
};

// Integers are held to the 32-bit range: a larger one reads as the limit,
// unless the rule says the whole word must fit.
int32_t clamp_long(long v);

// ---- one number at the start of the text ------------------------------------
// White space before the number is passed over; what follows it is the
// caller's. 0 when a number stood there: *out holds it and *rest (when not
// null) the text right after it. 1 when none did: *out is left as it was and
// *rest is the text.
int read_int_at(const char *text, NumberBase base, int32_t *out, const char **rest);
int read_float_at(const char *text, float *out, const char **rest);
int read_double_at(const char *text, double *out, const char **rest);
// As read_int_at, but a number past the 32-bit range is refused (1), not held
// to the limit.
int read_int_at_in_range(const char *text, NumberBase base, int32_t *out, const char **rest);

// ---- the number at the start, or 0 ------------------------------------------
// The number the text starts with (white space before it passed over,
// whatever follows ignored); 0 when it starts with none or is null.
int32_t int_or_zero(const char *text, NumberBase base);
double double_or_zero(const char *text);

// ---- a whole word -------------------------------------------------------------
// The text must be the number and nothing else (white space may stand before
// and after it); an integer must also fit 32 bits. 0 when it is (*out := the
// number), 1 otherwise (*out left as it was).
int read_int_word(const char *word, NumberBase base, int32_t *out);
int read_float_word(const char *word, float *out);

// ---- digits alone --------------------------------------------------------------
// The length bytes of text must be 1 to max_digits decimal digits and nothing
// else (no sign, no white space); 0 when they are (*out := their value), 1
// otherwise. max_digits is at most 19.
int read_digits(const char *text, size_t length, int max_digits, unsigned long long *out);

// ---- a series of values apart by white space, as scanf reads them -----------
// Each step passes over white space (line ends too) and reads one value; the
// first that fails stops the series, and every step after it does nothing.
// read counts the values read; at is where the series stands, right after
// the last value read. A null text reads nothing.
struct NumberScan {
    const char *at;
    int read;
    int stopped;
};
NumberScan scan_text(const char *text);
void scan_int(NumberScan *s, NumberBase base, int32_t *out);
void scan_float(NumberScan *s, float *out);
void scan_double(NumberScan *s, double *out);
// One word as "%Ns" reads it: at most size-1 characters that are not white
// space; the rest of a longer word is where the next step starts.
void scan_word(NumberScan *s, char *out, int size);
// Several values of one kind in a row.
void scan_ints(NumberScan *s, NumberBase base, std::initializer_list<int32_t *> out);
void scan_floats(NumberScan *s, std::initializer_list<float *> out);
void scan_doubles(NumberScan *s, std::initializer_list<double *> out);
// A text of integers alone, as "%i %i ..." reads it; how many were read.
int scan_ints(const char *text, NumberBase base, std::initializer_list<int32_t *> out);

// ---- lists that end with the line -------------------------------------------
// Reads at most count numbers of text into out, in order. Blanks (not line
// ends) may stand before each number. With separator 0 the numbers stand
// apart by blanks; with a separator, every number after the first follows
// one separator character that stands right after the number before it.
// Reading stops at the end of the line ('\r', '\n' or the end of the text),
// at anything that is not a number and at a missing separator. *rest (when
// not null) is the text where reading stopped: just after the last number
// read, or at the start of what was not a number. Returns how many numbers
// were read.
int read_number_list(const char *text, NumberBase base, int count, int32_t *out,
                     char separator, const char **rest);
int read_number_list(const char *text, int count, float *out, char separator,
                     const char **rest);
int read_number_list(const char *text, int count, double *out, char separator,
                     const char **rest);
