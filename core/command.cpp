/*
 * Turns text lines of the command language into handler calls, and encodes and decodes the binary
 * tails that some commands carry. A line is matched by name against a row table and sent to the
 * handler in the column its kind picks. A per-kind CommandStream keeps the matched row and number,
 * so a tail command's handler runs on the following call, when the caller passes the tail with its
 * pending byte set. The tail functions move little-endian int32 words holding millionths, and the
 * argument readers wrap the number scanners for handlers to use on the text after ';'.
 */
#include "core/command.h"

#include "core/command_handlers.h"
#include "core/numbers.h"
#include "core/sane.h"
#include "core/text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Column slots in order: network, replay, browser, customs. The customs
// column's rows are the customisation rows, with the replay column's handlers.
const CommandRow CommandTable[COMMAND_COUNT + 1] = {
    /*  0 */ {"NEWGAME", net_cmd_newgame, replay_cmd_newgame, browser_cmd_newgame, nullptr, CMD_FLAG_INFO},
    /*  1 */ {"RUN", net_cmd_run, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /*  2 */ {"TEAMS", net_cmd_teams, replay_cmd_teams, nullptr, nullptr, CMD_FLAG_INFO},
    /*  3 */ {"ENGAGE", net_cmd_engage, replay_cmd_engage, nullptr, nullptr, CMD_FLAG_INFO},
    /*  4 */ {"WIN", net_cmd_win, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /*  5 */ {"WIN2", net_cmd_win2, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /*  6 */ {"ID", net_cmd_id, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /*  7 */ {"CONNECT", net_cmd_connect, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /*  8 */ {"BOUT", net_cmd_bout, replay_cmd_bout, nullptr, nullptr, CMD_FLAG_INFO},
    /*  9 */ {"SPECS", net_cmd_specs, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 10 */ {"SAY", net_cmd_say, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 11 */ {"QAT", net_cmd_qat, replay_cmd_qat, nullptr, nullptr, CMD_FLAG_STATE},
    /* 12 */ {"POS", net_cmd_pos, replay_cmd_pos, nullptr, nullptr, CMD_FLAG_STATE},
    /* 13 */ {"HINGEFMAX", net_cmd_hingefmax, replay_cmd_hingefmax, nullptr, nullptr, CMD_FLAG_STATE},
    /* 14 */ {"HINGEVEL", net_cmd_hingevel, replay_cmd_hingevel, nullptr, nullptr, CMD_FLAG_STATE},
    /* 15 */ {"ANGVEL", net_cmd_angvel, replay_cmd_angvel, nullptr, nullptr, CMD_FLAG_STATE},
    /* 16 */ {"LINVEL", net_cmd_linvel, replay_cmd_linvel, nullptr, nullptr, CMD_FLAG_STATE},
    /* 17 */ {"P_QAT", net_cmd_p_qat, replay_cmd_p_qat, nullptr, nullptr, CMD_FLAG_STATE | CMD_FLAG_TAIL},
    /* 18 */ {"P_POS", net_cmd_p_pos, replay_cmd_p_pos, nullptr, nullptr, CMD_FLAG_STATE | CMD_FLAG_TAIL},
    /* 19 */ {"P_ANGVEL", net_cmd_p_angvel, replay_cmd_p_angvel, nullptr, nullptr, CMD_FLAG_STATE | CMD_FLAG_TAIL},
    /* 20 */ {"P_LINVEL", net_cmd_p_linvel, replay_cmd_p_linvel, nullptr, nullptr, CMD_FLAG_STATE | CMD_FLAG_TAIL},
    /* 21 */ {"WORLD", net_cmd_world, nullptr, nullptr, nullptr, CMD_FLAG_STATE},
    /* 22 */ {"CRUSH", net_cmd_crush, replay_cmd_crush, nullptr, nullptr, CMD_FLAG_STATE},
    /* 23 */ {"FRACT", net_cmd_fract, replay_cmd_fract, nullptr, nullptr, CMD_FLAG_STATE},
    /* 24 */ {"BREAK", net_cmd_break, nullptr, nullptr, nullptr, CMD_FLAG_STATE},
    /* 25 */ {"DISCL", net_cmd_discl, nullptr, nullptr, nullptr, CMD_FLAG_STATE},
    /* 26 */ {"GRIP", net_cmd_grip, replay_cmd_grip, nullptr, nullptr, CMD_FLAG_INPUT},
    /* 27 */ {"B_GRIP", net_cmd_b_grip, nullptr, nullptr, nullptr, CMD_FLAG_INPUT},
    /* 28 */ {"GRAB", net_cmd_grab, replay_cmd_grab, nullptr, nullptr, CMD_FLAG_STATE},
    /* 29 */ {"SIZE", net_cmd_size, nullptr, nullptr, nullptr, CMD_FLAG_STATE},
    /* 30 */ {"JOINT", net_cmd_joint, replay_cmd_joint, nullptr, nullptr, CMD_FLAG_INPUT},
    /* 31 */ {"B_JOINT", net_cmd_b_joint, nullptr, nullptr, nullptr, CMD_FLAG_INPUT},
    /* 32 */ {"BATCH", net_cmd_batch, nullptr, nullptr, nullptr, CMD_FLAG_INPUT},
    /* 33 */ {"GAME", net_cmd_game, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 34 */ {"LOST", net_cmd_lost, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 35 */ {"BODCOL", net_cmd_bodcol, replay_cmd_bodcol, nullptr, replay_cmd_bodcol, CMD_FLAG_INFO},
    /* 36 */ {"GRADCOL1", net_cmd_gradcol1, replay_cmd_gradcol1, nullptr, replay_cmd_gradcol1, CMD_FLAG_INFO},
    /* 37 */ {"GRADCOL2", net_cmd_gradcol2, replay_cmd_gradcol2, nullptr, replay_cmd_gradcol2, CMD_FLAG_INFO},
    /* 38 */ {"JFORCE", net_cmd_jforce, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 39 */ {"JRELAX", net_cmd_jrelax, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 40 */ {"JREPLAY", net_cmd_jreplay, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 41 */ {"TRAILCOL", net_cmd_trailcol, replay_cmd_trailcol, nullptr, replay_cmd_trailcol, CMD_FLAG_INFO},
    /* 42 */ {"ITEM", net_cmd_item, replay_cmd_item, nullptr, replay_cmd_item, CMD_FLAG_INFO},
    /* 43 */ {"DECAL", net_cmd_decal, replay_cmd_decal, nullptr, replay_cmd_decal, CMD_FLAG_INFO},
    /* 44 */ {"TEXT", net_cmd_text, replay_cmd_text, nullptr, replay_cmd_text, CMD_FLAG_INFO},
    /* 45 */ {"BELTNAME", net_cmd_beltname, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 46 */ {"GHOST", net_cmd_ghost, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 47 */ {"ECHO", net_cmd_echo, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 48 */ {"ZYLOMACH", net_cmd_zylomach, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 49 */ {"DISCONNECT", net_cmd_disconnect, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 50 */ {"KICK", net_cmd_kick, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 51 */ {"FIGHT", nullptr, replay_cmd_fight, nullptr, nullptr, CMD_FLAG_INFO},
    /* 52 */ {"FIGHTNAME", nullptr, replay_cmd_fightname, nullptr, nullptr, CMD_FLAG_INFO},
    /* 53 */ {"FRAME", net_cmd_frame, replay_cmd_frame, nullptr, nullptr, CMD_FLAG_INFO},
    /* 54 */ {"AUTHOR", nullptr, replay_cmd_author, nullptr, nullptr, CMD_FLAG_INFO},
    /* 55 */ {"VERSION", nullptr, replay_cmd_version, nullptr, nullptr, CMD_FLAG_INFO},
    /* 56 */ {"INFO", net_cmd_info, nullptr, browser_cmd_info, nullptr, CMD_FLAG_INFO},
    /* 57 */ {"CLIENTS", nullptr, nullptr, browser_cmd_clients, nullptr, CMD_FLAG_INFO},
    /* 58 */ {"FORWARD", net_cmd_forward, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    /* 59 */ {"DESC", nullptr, nullptr, browser_cmd_desc, nullptr, CMD_FLAG_INFO},
    /* 60 */ {"EMOTE", net_cmd_emote, replay_cmd_emote, nullptr, nullptr, CMD_FLAG_INFO},
    /* 61 */ {"P_ENV", net_cmd_p_env, replay_cmd_p_env, nullptr, nullptr, CMD_FLAG_STATE | CMD_FLAG_TAIL},
    /* 62 */ {"EPOS", nullptr, replay_cmd_epos, nullptr, nullptr, CMD_FLAG_STATE},
    /* 63 */ {"EQAT", nullptr, replay_cmd_eqat, nullptr, nullptr, CMD_FLAG_STATE},
    /* 64 */ {"EANGVEL", nullptr, replay_cmd_eangvel, nullptr, nullptr, CMD_FLAG_STATE},
    /* 65 */ {"ELINVEL", nullptr, replay_cmd_elinvel, nullptr, nullptr, CMD_FLAG_STATE},
    /* 66 */ {"ANNOUNCE", net_cmd_announce, nullptr, nullptr, nullptr, CMD_FLAG_INFO},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0}
};

// Zero-initialised, so each stream starts with no row. A call with *pending set before any tail
// command's text line just clears the byte and returns 0.
CommandStream command_streams[CMD_KINDS] = {};

// Picks a row's handler by kind. The final return covers any kind the switch does not name, and
// parse_cmd_stream treats a null handler as a line with nothing to run.
static CommandHandler column_handler(const CommandRow *row, int kind)
{
    switch (kind) {
    case CMD_KIND_NETWORK: return row->network;
    case CMD_KIND_REPLAY: return row->replay;
    case CMD_KIND_BROWSER: return row->browser;
    case CMD_KIND_CUSTOMS: return row->customs;
    }
    return nullptr;
}

// Reads "NAME number" from the start of a line. The name must fit the
// 256-byte buffer whole; the number follows "%i" rules (sign, 0x, leading 0).
static int read_line_start(const char *line, char name[CMD_NAME_SIZE], int *number,
                           const char **after)
{
    NumberScan s = scan_text(line);
    scan_word(&s, name, CMD_NAME_SIZE);
    if (s.read != 1 || (*s.at && !isspace((unsigned char)*s.at)))
        return -1;   // no name, or the word did not fit
    // Only a zero result from read_int_at counts as success; any other result becomes -1, and the
    // caller refuses the whole line.
    return read_int_at(s.at, NUM_ANY_BASE, number, after) == 0 ? 0 : -1;
}

int parse_cmd_stream(CommandStream *stream, const CommandRow *table, int kind,
                     const char *line, char *pending)
{
    // stream and table are dereferenced below and kind selects a column, so these are checked
    // before anything else.
    if (!stream || !table || kind < 0 || kind >= CMD_KINDS) {
        print_diagnostic("parse_cmd bad kind %d\n", kind);
        return -1;
    }

    // The tail announced by the previous text line of this stream.
    if (pending && *pending) {
        // The row and number are taken before the stream's row and the pending byte are cleared. A
        // tail is therefore delivered at most once, and a later call with pending set finds no
        // row.
        const CommandRow *row = stream->row;
        int number = stream->number;
        *pending = 0;
        stream->row = nullptr;
        // A null line, no remembered row, or a row without the tail flag drops the tail but still
        // returns 0.
        if (!line || !row || !(row->flags & CMD_FLAG_TAIL))
            return 0;
        // Only the network and replay columns take tails, which matches the check that sets
        // pending. A tail under any other kind is dropped.
        CommandHandler handler = nullptr;
        if (kind == CMD_KIND_NETWORK)
            handler = row->network;
        else if (kind == CMD_KIND_REPLAY)
            handler = row->replay;
        // The handler gets the raw tail bytes as args and the number from the text line; its
        // return value is not looked at.
        if (handler)
            handler(number, line);
        return 0;
    }

    // Cleared on every text line, so a refused or ignored line leaves no earlier row behind for a
    // following tail.
    stream->row = nullptr;
    if (!line)
        return -1;
    if (line[0] == '#')
        return 0;
    // strnlen stops after CMD_LINE_MAX + 1 bytes, so an overlong line is found without scanning it
    // whole. For example, a 2049-character line gives 2049 > 2048 and is ignored with 0, not
    // refused.
    if (strnlen(line, CMD_LINE_MAX + 1) > CMD_LINE_MAX)
        return 0;

    char name[CMD_NAME_SIZE];
    int number = 0;
    const char *after = nullptr;
    if (read_line_start(line, name, &number, &after) != 0) {
        print_diagnostic("parse_cmd wrong start %s\n", line);
        return -1;
    }
    // Stored before the name lookup, so the number is kept even when the name is unknown; in that
    // case the row stays null.
    stream->number = number;

    // A linear scan up to the nameless ending row. The first-letter test skips strcmp for most
    // rows, and a name matches only in full, so "WIN" never matches "WIN2".
    const CommandRow *row = table;
    // (The first letter first: most rows differ there.)
    while (row->name && (row->name[0] != name[0] || strcmp(row->name, name) != 0))
        row++;
    if (!row->name) {
        print_diagnostic("parse_cmd no op found %s\n", line);
        return -1;
    }
    // Remembered even when this kind's column has no handler.
    stream->row = row;

    // Arguments start after the first ';' anywhere in the line. For example, "POS 2; 1 2 3" passes
    // " 1 2 3" with its leading blank.
    const char *args = strchr(line, ';');
    args = args ? args + 1 : "";

    CommandHandler handler = column_handler(row, kind);
    if (!handler)
        return 0;

    // A tail command does not run now. Its handler is called on the next call, with the tail, the
    // number kept in the stream and this row.
    if ((kind == CMD_KIND_NETWORK || kind == CMD_KIND_REPLAY) &&
        (row->flags & CMD_FLAG_TAIL)) {
        if (!pending) {
            // Nobody would hand the tail over; the handler must not see text.
            print_diagnostic("parse_cmd no tail flag for %s\n", row->name);
            stream->row = nullptr;
            return -1;
        }
        *pending = 1;
        return 0;
    }

    // Every other line runs its handler at once; the handler's return value is dropped and the
    // line counts as handled.
    handler(number, args);
    return 0;
}

int parse_cmd_in(const CommandRow *table, int kind, const char *line, char *pending)
{
    // Checked here as well because kind indexes command_streams before parse_cmd_stream can check
    // it.
    if (kind < 0 || kind >= CMD_KINDS) {
        print_diagnostic("parse_cmd bad kind %d\n", kind);
        return -1;
    }
    return parse_cmd_stream(&command_streams[kind], table, kind, line, pending);
}

int parse_cmd(int kind, const char *line, char *pending)
{
    return parse_cmd_in(CommandTable, kind, line, pending);
}

// ---- packed tails --------------------------------------------------------

int32_t packed_tail_word(const char *tail, int i)
{
    // Bytes are assembled one at a time, least significant first, so the result does not depend on
    // host byte order or on 4-byte alignment. For example, bytes 03 00 00 00 give 3.
    const unsigned char *b = (const unsigned char *)tail + 4 * (size_t)i;
    uint32_t u = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) |
                 ((uint32_t)b[3] << 24);
    // A word with its top bit set reads as negative; for example, FF FF FF FF gives -1.
    return (int32_t)u;
}

int packed_tail_count(const char *tail)
{
    // A null tail counts as refused, and env_tail_groups and unpack_values pass that on.
    if (!tail)
        return -1;
    int32_t n = packed_tail_word(tail, 0);
    // The count includes word 0 itself, so 1 is a tail with no values. A zero, negative or
    // oversize count is refused before any value word is read.
    if (n < 1 || n > PACKED_TAIL_MAX_WORDS)
        return -1;
    return (int)n;
}

static void put_word(char *out, int i, int32_t v)
{
    // The exact inverse of packed_tail_word: least significant byte first, negatives stored in
    // two's complement.
    uint32_t u = (uint32_t)v;
    unsigned char *b = (unsigned char *)out + 4 * (size_t)i;
    b[0] = (unsigned char)(u & 0xff);
    b[1] = (unsigned char)((u >> 8) & 0xff);
    b[2] = (unsigned char)((u >> 16) & 0xff);
    b[3] = (unsigned char)((u >> 24) & 0xff);
}

int pack_tail(char *out, int out_bytes, const double *values, int count)
{
    // count 0 is allowed, in which case values may be null and the tail holds only its count word.
    if (!out || count < 0 || (count > 0 && !values))
        return -1;
    // For example, count 3 gives n = 4 and 16 bytes written; the word limit allows at most 511
    // values.
    int n = count + 1;
    if (n > PACKED_TAIL_MAX_WORDS || 4 * n > out_bytes)
        return -1;
    put_word(out, 0, n);
    for (int i = 0; i < count; i++)
        put_word(out, i + 1, to_millionths(values[i]));
    return 4 * n;
}

static int unpack_values(const char *tail, double *out, int capacity)
{
    int n = packed_tail_count(tail);
    if (n < 0)
        return -1;
    // For example, n = 7 gives 6 values. With capacity 3, only the first 3 are written and 3 is
    // returned; the rest are dropped without error.
    int values = n - 1;
    // A null out is treated as room for none, giving 0 rather than -1.
    if (!out || capacity < 0)
        capacity = 0;
    if (values > capacity)
        values = capacity;
    for (int i = 0; i < values; i++)
        out[i] = from_millionths(packed_tail_word(tail, i + 1));
    return values;
}

// Both row readers decode in the same way; the row width only describes how the caller lays out
// out.
int unpack_tail_rows3(const char *tail, double *out, int capacity)
{
    return unpack_values(tail, out, capacity);
}

int unpack_tail_rows4(const char *tail, double *out, int capacity)
{
    return unpack_values(tail, out, capacity);
}

// words points at the first of 13 value words, as env_tail_group returns it, not at a count word.
// No count or range is checked here.
void unpack_env_tail(const char *words, double position[3], double quaternion[4],
                     double angular_velocity[3], double linear_velocity[3])
{
    for (int i = 0; i < 3; i++)
        position[i] = from_millionths(packed_tail_word(words, i));
    for (int i = 0; i < 4; i++)
        quaternion[i] = from_millionths(packed_tail_word(words, 3 + i));
    for (int i = 0; i < 3; i++)
        angular_velocity[i] = from_millionths(packed_tail_word(words, 7 + i));
    for (int i = 0; i < 3; i++)
        linear_velocity[i] = from_millionths(packed_tail_word(words, 10 + i));
}

int env_tail_groups(const char *tail)
{
    int n = packed_tail_count(tail);
    if (n < 0)
        return 0;
    // Integer division drops a partial group: n = 27 gives 26 / 13 = 2 groups, and n = 13 gives 0.
    return (n - 1) / ENV_TAIL_GROUP_WORDS;
}

const char *env_tail_group(const char *tail, int group)
{
    // The range comes from env_tail_groups, so a null or refused tail gives null for every group.
    if (group < 0 || group >= env_tail_groups(tail))
        return nullptr;
    // Skips the count word and the earlier groups; for example, group 1 starts at byte 4 * 14 =
    // 56.
    return tail + 4 * (1 + ENV_TAIL_GROUP_WORDS * group);
}

int32_t to_millionths(double x)
{
    // For example, 1.5 becomes 1500000. Values keep a step of 1e-6, and the int32 range bounds
    // them near ±2147.48.
    return whole_number(x * 1000000.0);
}

double from_millionths(int32_t i)
{
    // Divides by the same scale, so 1500000 reads back as 1.5.
    return i / 1000000.0;
}

// ---- argument readers ------------------------------------------------------

static bool is_blank(char c)
{
    // '\r' and '\n' are left out so that the skipping loops stop at a line end.
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

static bool is_line_end(char c)
{
    return c == '\0' || c == '\r' || c == '\n';
}

// The next number's start, or null at the end of the line.
static const char *number_start(const char *p)
{
    while (is_blank(*p))
        p++;
    // Gives null rather than a pointer at the terminator, so read_word can tell an empty rest of
    // line from a word.
    return is_line_end(*p) ? nullptr : p;
}

// One blank-delimited word into word[CMD_WORD_SIZE]; *after is the text
// behind the word and its trailing blanks. 0 on success.
static int read_word(const char *text, char word[CMD_WORD_SIZE], const char **after)
{
    const char *p = number_start(text);
    if (!p)
        return -1;
    int len = 0;
    // isspace ends the word at any whitespace, line ends included. A 255-character word fits with
    // its NUL; a 256th non-space character refuses the whole word.
    while (p[len] && !isspace((unsigned char)p[len])) {
        if (len == CMD_WORD_SIZE - 1)
            return -1;
        word[len] = p[len];
        len++;
    }
    word[len] = '\0';
    p += len;
    // Only blanks are skipped after the word, so *after stops at a line end.
    while (is_blank(*p))
        p++;
    *after = p;
    return 0;
}

const char *read_float_token(const char *text, float *out, char *error)
{
    char word[CMD_WORD_SIZE];
    const char *after = nullptr;
    // The number the word starts with; the rest of the word is passed over.
    if (text && read_word(text, word, &after) == 0 && read_float_at(word, out, nullptr) == 0) {
        if (error)
            *error = 0;
        return after;
    }
    if (error)
        *error = 1;
    // On failure the caller's position is handed back unchanged, and nothing past the word is
    // consumed.
    return text;
}

const char *read_int_token(const char *text, int *out, char *error)
{
    char word[CMD_WORD_SIZE];
    const char *after = nullptr;
    // The number the word starts with; the rest of the word is passed over.
    if (text && read_word(text, word, &after) == 0 &&
        read_int_at(word, NUM_ANY_BASE, out, nullptr) == 0) {
        if (error)
            *error = 0;
        return after;
    }
    if (error)
        *error = 1;
    return text;
}

const char *read_doubles(const char *text, int n, double *out)
{
    const char *p = text;
    if (!p || !out)
        return p;
    // An n of zero or less writes nothing and returns text.
    for (int i = 0; i < n; i++) {
        out[i] = 0.0;   // a missing number
        read_double_at(p, &out[i], &p);
    }
    return p;
}

// Up to count numbers into out (row-major), stopping at the end of the line
// or at text that is not a number. Returns the text where it stopped.
static const char *read_double_values(const char *text, int count, double *out)
{
    const char *rest = text;
    read_number_list(text, count, out, 0, &rest);
    return rest;
}

const char *read_double_rows4(const char *text, int n, double (*rows)[4])
{
    // For example, n = 2 reads up to 8 numbers, into rows[0][0..3] and then rows[1][0..3]; n <= 0
    // reads none.
    return read_double_values(text, n > 0 ? 4 * n : 0, rows ? &rows[0][0] : nullptr);
}

const char *read_double_rows3(const char *text, int n, double (*rows)[3])
{
    return read_double_values(text, n > 0 ? 3 * n : 0, rows ? &rows[0][0] : nullptr);
}

const char *read_double_list(const char *text, int n, double *out)
{
    return read_double_values(text, n > 0 ? n : 0, out);
}

int parse_int_pairs(const char *text, int n, int (*pairs)[2])
{
    const char *p = text;
    int count = 0;
    if (!pairs)
        return 0;
    while (count < n) {
        // A temporary pair keeps a half pair out of pairs. For "1 2 3" with n = 2, the first pair
        // is stored, the second read gets only one number and stops, and 1 is returned with
        // pairs[1] unchanged.
        int32_t pair[2];
        if (read_number_list(p, NUM_DECIMAL, 2, pair, 0, &p) != 2)
            break;
        pairs[count][0] = pair[0];
        pairs[count][1] = pair[1];
        count++;
    }
    return count;
}

int read_int_list(const char *text, int n, int *out)
{
    return read_number_list(text, NUM_DECIMAL, n, out, 0, nullptr);
}

int read_separated_ints(const char *text, int n, int *out, char separator)
{
    if (!out)
        return 0;
    // Zeroed first so that slots beyond the numbers read, and all slots for a null text, come back
    // as 0.
    for (int i = 0; i < n; i++)
        out[i] = 0;
    const char *p = text;
    if (!p)
        return 0;
    int count = 0;
    while (count < n) {
        // The line-end test keeps a separator of '\0', '\r' or '\n' from being skipped past the
        // end of the line. For example, ',' with "7,8" and n = 4 leaves {7, 8, 0, 0} and returns
        // 2.
        while (is_blank(*p) || (*p == separator && !is_line_end(*p)))
            p++;
        if (read_number_list(p, NUM_DECIMAL, 1, &out[count], 0, &p) != 1)
            break;
        count++;
    }
    return count;
}
