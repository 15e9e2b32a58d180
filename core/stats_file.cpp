/*
 * Keeps the stats file to lines of one strict form and rewrites it atomically.
 * stats_line_well_formed is the gate in both directions: stats_file_next skips lines that fail it,
 * and stats_file_record refuses a line that fails it. stats_file_record then reads the existing
 * file through stats_file_next and stops if the line is already there; otherwise it writes back
 * the kept lines plus the new one through safe_write_bytes. Every function works on the shared
 * stats_file_path.
 */
#include "core/stats_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/safe_file.h"
#include "core/text.h"

char stats_file_path[256] = "data/stats.dat";

// The pieces the renderer may append after the option digits.
static const char *const stats_suffixes[] = {
    ",NOGLARBFS", ",NOGLARBVS", ",NOGLARB", ",NOOGL20", ",NOSHADER", ",FAIL", ",SUCCESS",
};

static int ends_with(const char *text, size_t length, const char *tail)
{
    size_t n = strlen(tail);
    return length >= n && memcmp(text + length - n, tail, n) == 0;
}

int stats_line_well_formed(const char *line)
{
    static const char head[] = "STAT_GRF 0;ZM";
    if (!line)
        return 0;
    size_t length = strnlen(line, STATS_LINE_BYTES);
    // Lines longer than 4094 bytes are rejected, which leaves room for a line end and a
    // terminator.
    if (length > STATS_LINE_BYTES - 2 || strncmp(line, head, sizeof head - 1) != 0)
        return 0;
    for (size_t i = 0; i < length; i++)
        if ((unsigned char)line[i] < 0x20 || (unsigned char)line[i] > 0x7e)
            return 0;
    // Peel the known pieces off the end.
    for (int peeled = 1; peeled;) {
        peeled = 0;
        for (const char *suffix : stats_suffixes)
            if (ends_with(line, length, suffix)) {
                length -= strlen(suffix);
                peeled = 1;
                break;
            }
    }
    // ",LINUX,REF?,FLD?,SFT?": 21 characters, each ? a 0 or a 1.
    static const char options[] = ",LINUX,REF?,FLD?,SFT?";
    const size_t options_length = sizeof options - 1;
    // Keeps the options tail from overlapping the fixed head.
    if (length < sizeof head - 1 + options_length)
        return 0;
    const char *tail = line + length - options_length;
    for (size_t i = 0; i < options_length; i++)
        if (options[i] == '?' ? (tail[i] != '0' && tail[i] != '1') : tail[i] != options[i])
            return 0;
    // The version, a comma, and a renderer name of at least one character.
    const char *p = line + sizeof head - 1;
    const char *version = p;
    while (p < tail && ((*p >= '0' && *p <= '9') || *p == '.'))
        p++;
    // For "STAT_GRF 0;ZM1.2,GL,LINUX,REF0,FLD1,SFT0" the version is "1.2", p stops at the comma,
    // and the renderer "GL" lies between it and the tail.
    return p > version && p < tail && *p == ',' && p + 1 < tail;
}

FILE *stats_file_open()
{
    return open_read_file(stats_file_path, 1 << 20);
}

int stats_file_next(FILE *f, char *line, int size)
{
    if (!f || !line || size < 2)
        return 0;
    char buffer[STATS_LINE_BYTES];
    for (;;) {
        int got = read_whole_line(f, buffer, sizeof buffer);
        if (got == 0)
            return 0;
        size_t n = strlen(buffer);
        while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'))
            buffer[--n] = '\0';
        // Only a read that returned 1 and fits in size with its terminator is accepted; anything
        // else is skipped with a diagnostic.
        if (got == 1 && (int)n < size && stats_line_well_formed(buffer)) {
            memcpy(line, buffer, n + 1);
            return 1;
        }
        print_diagnostic("Skipped a stats line of unknown form in %s: %.60s\n", stats_file_path,
                         buffer);
    }
}

void stats_file_remove()
{
    remove(stats_file_path);
}

int stats_file_record(const char *line)
{
    char want[STATS_LINE_BYTES];
    n_strncpyz(want, line ? line : "", sizeof want);
    size_t n = strlen(want);
    while (n > 0 && (want[n - 1] == '\n' || want[n - 1] == '\r'))
        want[--n] = '\0';
    if (!stats_line_well_formed(want))
        return 1;
    std::string content;
    int kept = 0;
    int refusal = READ_OPENED;
    FILE *f = open_read_file(stats_file_path, 1 << 20, &refusal);
    // A missing file continues with empty content; a file that is there but refused is left alone
    // and no write happens.
    if (!f && read_refusal_keeps_file(refusal))
        return 1;
    if (f) {
        char stored[STATS_LINE_BYTES];
        while (stats_file_next(f, stored, sizeof stored)) {
            if (strcmp(stored, want) == 0) {
                fclose(f);
                return 0;
            }
            // A full file keeps its first lines.
            if (kept < STATS_MAX_LINES - 1) {
                content += stored;
                content += '\n';
                kept++;
            }
        }
        fclose(f);
    }
    content += want;
    content += '\n';
    // Maps any nonzero result to 1.
    return safe_write_bytes(stats_file_path, content.data(), content.size()) == 0 ? 0 : 1;
}
