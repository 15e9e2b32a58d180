/*
 * Checks numbers read from outside before the simulation uses them, and reports refusals together
 * with where they came from. set_input_source stores a name and line in file-static state, and
 * every later refuse_input call prefixes its diagnostic with them, so callers set the source
 * before checking its entries. The sane_ checks reject NaN, infinities and values beyond a limit,
 * and quaternions and axes must also have a non-negligible length. world_size and whole_number
 * clamp values instead of refusing them.
 */
#include "core/sane.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/text.h"

static char source_name[256];
static int source_line;

void set_input_source(const char *name, int line)
{
    // A null name becomes empty, and an empty name drops the prefix from refuse_input's lines.
    n_strncpyz(source_name, name ? name : "", sizeof source_name);
    source_line = line;
}

void refuse_input(const char *what, const char *text)
{
    // The text is quoted up to its first line end and at most 60 characters.
    char shown[64];
    int n = 0;
    const char *p = text ? text : "";
    while (*p == ' ' || *p == '\t')
        p++;
    // The cut stops at the first line end and at most 60 bytes, so shown[64] always has room for
    // the terminator. Control characters become spaces.
    size_t length = whole_char_cut(p, strcspn(p, "\r\n"), 60);
    for (; n < (int)length; p++)
        shown[n++] = (unsigned char)*p < 32 ? ' ' : *p;
    shown[n] = '\0';
    if (source_name[0] && source_line > 0)
        print_diagnostic("%s:%d: refused %s: %s\n", source_name, source_line, what, shown);
    else if (source_name[0])
        print_diagnostic("%s: refused %s: %s\n", source_name, what, shown);
    else
        print_diagnostic("refused %s: %s\n", what, shown);
}

int sane_values(const double *v, int n, double limit)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]) || fabs(v[i]) > limit)
            return 0;
    return 1;
}

int sane_floats(const float *v, int n, double limit)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]) || fabs((double)v[i]) > limit)
            return 0;
    return 1;
}

int sane_size(double v)
{
    return v == 0.0 || (v >= SANE_MIN_SIZE && v <= SANE_SIZE);
}

double world_size(double v)
{
    // Written as !(v > 0.0) so that NaN also gives 0.
    if (!(v > 0.0))
        return 0.0;
    if (v < SANE_MIN_SIZE)
        return SANE_MIN_SIZE;
    return v > SANE_SIZE ? (double)SANE_SIZE : v;
}

int sane_quaternion(const double q[4])
{
    if (!sane_values(q, 4, SANE_FORCE))
        return 0;
    double len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // The squared length must exceed 1e-12, that is, a length above 1e-6.
    return len2 > 1e-12;
}

int sane_axis(const double v[3])
{
    if (!sane_values(v, 3, SANE_FORCE))
        return 0;
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 1e-12;
}

int sane_rows(const double *rows, int count, int width, double limit)
{
    for (int i = 0; i < count; i++) {
        const double *v = rows + (size_t)i * width;
        // A row of width 4 is checked as a quaternion, so limit does not apply to it.
        if (width == 4 ? !sane_quaternion(v) : !sane_values(v, width, limit))
            return 0;
    }
    return 1;
}

int sane_state_row(const double *row, int width, double limit)
{
    int missing = 0;
    // A row that is all NaN is absent; one that is only partly NaN is bad.
    for (int i = 0; i < width; i++)
        missing += std::isnan(row[i]) ? 1 : 0;
    if (missing == width)
        return SANE_ROW_ABSENT;
    return sane_rows(row, 1, width, limit) ? SANE_ROW_OK : SANE_ROW_BAD;
}

int sane_env_state(const double pos[3], const double quat[4], const double ang[3],
                   const double lin[3])
{
    return sane_values(pos, 3, SANE_POSITION) && sane_quaternion(quat) &&
           sane_values(ang, 3, SANE_SPEED) && sane_values(lin, 3, SANE_SPEED);
}

int32_t whole_number(double v)
{
    if (std::isnan(v))
        return 0;
    // 3e9 gives INT32_MAX; values in range truncate toward zero, so -2.7 gives -2.
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)v;
}
