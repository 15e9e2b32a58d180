// Text helpers: 8-bit strings, numbers in text and diagnostics (see
// core/text.h; the 16-bit text and its lines are in core/text16.cpp).
#include "core/text.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <sys/types.h>

// ---- 8-bit text ---------------------------------------------------------

// The bytes of the well-formed UTF-8 character that starts at text (at
// most left bytes, left above 0); 0 when the bytes there are none.
static size_t utf8_char_length(const unsigned char *text, size_t left)
{
    unsigned char c = text[0];
    if (c < 0x80)
        return 1;
    size_t need;
    unsigned int code;
    if (c >= 0xc2 && c <= 0xdf) {
        need = 2;
        code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        need = 3;
        code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        need = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (left < need)
        return 0;
    for (size_t i = 1; i < need; i++) {
        if ((text[i] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (text[i] & 0x3f);
    }
    // Overlong forms, surrogates and what lies beyond U+10FFFF.
    static const unsigned int least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[need] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
        return 0;
    return need;
}

size_t whole_char_cut(const char *text, size_t length, size_t limit)
{
    if (!text || length <= limit)
        return text ? length : 0;
    const unsigned char *in = (const unsigned char *)text;
    // Only a continuation byte just past the limit can belong to a
    // character that starts before it.
    if ((in[limit] & 0xc0) != 0x80)
        return limit;
    size_t start = limit;
    while (start > 0 && limit - start < 3 && (in[start - 1] & 0xc0) == 0x80)
        start--;
    if (start == 0)
        return limit;
    unsigned char lead = in[--start];
    size_t need = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    return need && start + need > limit ? start : limit;
}

void n_strncpyz(char *dest, const char *src, int size)
{
    if (!src) {
        fprintf(stderr, "n_strncpyz: NULL src\n");
        return;
    }
    if (size < 1) {
        fprintf(stderr, "n_strncpyz: destsize < 1\n");
        return;
    }
    if (!dest)
        return;
    // The byte after the last that fits shows whether the cut splits a
    // character.
    size_t len = whole_char_cut(src, strnlen(src, (size_t)size), (size_t)size - 1);
    memmove(dest, src, len);
    dest[len] = '\0';
}

enum { FORMAT_BUFFER_SIZE = 32000 };

const char *format_to_static(const char *format, ...)
{
    // Per thread: a result stays valid until this thread's second call after it.
    thread_local char buffers[2][FORMAT_BUFFER_SIZE];
    thread_local unsigned counter = 0;
    char *buf = buffers[counter % 2];
    counter++;
    buf[0] = '\0';
    if (!format)
        return buf;
    va_list ap;
    va_start(ap, format);
    int r = vsnprintf(buf, FORMAT_BUFFER_SIZE, format, ap);
    va_end(ap);
    if (r < 0)
        buf[0] = '\0';
    buf[FORMAT_BUFFER_SIZE - 1] = '\0';
    return buf;
}

void to_lower(char *text)
{
    if (!text)
        return;
    for (; *text; text++)
        if (*text >= 'A' && *text <= 'Z')
            *text = (char)(*text - 'A' + 'a');
}

void to_upper(char *text)
{
    if (!text)
        return;
    for (; *text; text++)
        if (*text >= 'a' && *text <= 'z')
            *text = (char)(*text - 'a' + 'A');
}

int cut_tail(char *text, int n)
{
    if (!text || n < 0)
        return 0;
    size_t len = strlen(text);
    if (len < (size_t)n)
        return 0;
    text[len - (size_t)n] = '\0';
    return 1;
}

void collapse_blanks(char *text)
{
    if (!text)
        return;
    char *out = text;
    for (const char *in = text; *in; in++) {
        if (*in == ' ' && out > text && out[-1] == ' ')
            continue;
        *out++ = *in;
    }
    *out = '\0';
}

static char *trim_set(char *text, const char *trailing, const char *leading)
{
    if (!text)
        return text;
    size_t len = strlen(text);
    while (len > 0 && strchr(trailing, text[len - 1]))
        text[--len] = '\0';
    while (*text && strchr(leading, *text))
        text++;
    return text;
}

char *trim_blanks(char *text)
{
    return trim_set(text, " \t\r\n", " \t");
}

char *trim_quotes(char *text)
{
    return trim_set(text, " \t\r\n\"", " \t\"");
}

// Length of the tag when name is "[tag]rest" with a non-empty tag and a
// non-empty rest; otherwise -1.
static int name_tag_length(const char *name)
{
    if (!name || name[0] != '[')
        return -1;
    const char *close = strchr(name + 1, ']');
    if (!close)
        return -1;
    int tag_len = (int)(close - (name + 1));
    if (tag_len < 1 || close[1] == '\0')
        return -1;
    return tag_len;
}

void strip_name_tag(char *name)
{
    int tag_len = name_tag_length(name);
    if (tag_len < 0)
        return;
    char *rest = name + tag_len + 2;
    memmove(name, rest, strlen(rest) + 1);
}

// Copies at most size bytes (terminator included) without an error message.
static void copy_bounded(char *dest, const char *src, size_t src_len, int size)
{
    if (!dest || size < 1)
        return;
    src_len = whole_char_cut(src, src_len, (size_t)size - 1);
    memmove(dest, src, src_len);
    dest[src_len] = '\0';
}

void split_name_tag(const char *name, int size, char *tag_out, char *name_out)
{
    if (!name)
        name = "";
    // The outputs may share memory with the input: work on a copy.
    std::string whole(name);
    int tag_len = name_tag_length(whole.c_str());
    if (tag_len < 0) {
        copy_bounded(tag_out, "", 0, size);
        copy_bounded(name_out, whole.c_str(), whole.size(), size);
        return;
    }
    const char *rest = whole.c_str() + tag_len + 2;
    copy_bounded(tag_out, whole.c_str() + 1, (size_t)tag_len, size);
    copy_bounded(name_out, rest, strlen(rest), size);
}

void split_name_tag_lower(const char *name, int size, char *tag_out, char *name_out)
{
    split_name_tag(name, size, tag_out, name_out);
    if (size >= 1)
        to_lower(name_out);
}

int split_names(const char *text, char (*output)[32], int count)
{
    if (!text || !output || count < 1)
        return 0;
    if (text[0] == '\0' || strcmp(text, "\n") == 0)
        return 0;
    int found = 0;
    const char *p = text;
    while (*p && found < count) {
        size_t len = strcspn(p, "\t\r\n");
        if (len > 0) {
            copy_bounded(output[found], p, len, 32);
            found++;
        }
        p += len;
        if (*p)
            p++;
    }
    return found;
}

void sanitize_name(char *name)
{
    if (!name)
        return;
    static const char bad[] = "~!./\\*&| +'/:;<>";
    char *out = name;
    for (const char *in = name; *in; in++)
        if (!strchr(bad, *in))
            *out++ = *in;
    *out = '\0';
}

void str_replace(char *dest, int dest_size, const char *text,
                 const char *pattern, const char *replacement)
{
    if (!dest || dest_size < 1)
        return;
    if (!text)
        text = "";
    if (!replacement)
        replacement = "";
    // Built apart first, so that dest may be the text itself.
    std::string out;
    size_t plen = pattern ? strlen(pattern) : 0;
    if (plen == 0) {
        out = text;
    } else {
        const char *p = text;
        const char *hit;
        while ((hit = strstr(p, pattern)) != nullptr) {
            out.append(p, (size_t)(hit - p));
            out.append(replacement);
            p = hit + plen;
        }
        out.append(p);
    }
    copy_bounded(dest, out.c_str(), out.size(), dest_size);
}

static int is_directory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int make_path_dirs(const char *path)
{
    if (!path)
        return 0;
    std::string p(path);
    size_t last = p.rfind('/');
    if (last == std::string::npos)
        return 1;   // no directory level named
    int ok = 1;
    for (size_t i = 1; i <= last; i++) {
        if (p[i] != '/' || p[i - 1] == '/')
            continue;
        std::string level = p.substr(0, i);
        if (mkdir(level.c_str(), 0775) != 0) {
            if (errno != EEXIST || !is_directory(level.c_str()))
                ok = 0;
        }
    }
    return ok;
}

int file_exists(const char *path)
{
    if (!path)
        return 0;
    // Only looked at, never opened: opening a FIFO would wait for a writer.
    struct stat st;
    return stat(path, &st) == 0;
}

int read_whole_line(FILE *f, char *buffer, int size)
{
    if (!f || !buffer || size < 2 || !fgets(buffer, size, f))
        return 0;
    size_t got = strlen(buffer);
    if (got == 0 || buffer[got - 1] == '\n' || feof(f))
        return 1;
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
    return -1;
}

int is_power_of_two(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// The bytes of the well-formed, printable UTF-8 character that starts at
// text (at most left bytes); 0 when the byte there must be escaped.
static size_t printable_utf8(const unsigned char *text, size_t left)
{
    unsigned char c = text[0];
    if (c < 0x80)
        return c >= 0x20 && c < 0x7f ? 1 : 0;
    size_t n = utf8_char_length(text, left);
    // The C1 controls U+0080..U+009F.
    if (n == 2 && c == 0xc2 && text[1] <= 0x9f)
        return 0;
    return n;
}

int escape_control_bytes(char *dest, int size, const char *text, size_t length)
{
    if (!dest || size <= 0)
        return 0;
    const unsigned char *in = (const unsigned char *)(text ? text : "");
    if (!text)
        length = 0;
    size_t out = 0, room = (size_t)size - 1;
    for (size_t i = 0; i < length;) {
        size_t n = printable_utf8(in + i, length - i);
        if (n > 0) {
            if (out + n > room)
                break;
            memcpy(dest + out, in + i, n);
            out += n;
            i += n;
            continue;
        }
        if (out + 4 > room)
            break;
        static const char digits[] = "0123456789abcdef";
        dest[out++] = '\\';
        dest[out++] = 'x';
        dest[out++] = digits[in[i] >> 4];
        dest[out++] = digits[in[i] & 15];
        i++;
    }
    dest[out] = '\0';
    return (int)out;
}

int escape_control_text(char *dest, int size, const char *text)
{
    return escape_control_bytes(dest, size, text, text ? strlen(text) : 0);
}

// The files being read on this thread, innermost last (a replay's game
// loads its mod while the replay is read), with the diagnostics each has
// had so far.
namespace {
enum { FILE_DIAGNOSTIC_DEPTH = 16, FILE_DIAGNOSTIC_NAME_BYTES = 256 };
struct FileDiagnostics {
    char name[FILE_DIAGNOSTIC_NAME_BYTES];
    long count;
};
thread_local FileDiagnostics file_diagnostics[FILE_DIAGNOSTIC_DEPTH];
thread_local int file_diagnostic_depth = 0;

// A number with its thousands apart: 41230 gives "41,230".
void with_thousands(long n, char *out, size_t size)
{
    char digits[32];
    snprintf(digits, sizeof digits, "%ld", n < 0 ? 0 : n);
    size_t len = strlen(digits), used = 0;
    for (size_t i = 0; i < len && used + 2 < size; i++) {
        if (i > 0 && (len - i) % 3 == 0)
            out[used++] = ',';
        out[used++] = digits[i];
    }
    out[used] = '\0';
}

// Shows one composed diagnostic as one escaped line on standard error.
void show_diagnostic(const char *line, size_t length)
{
    // The line's own ends (a quoted line keeps the '\n' it was read with)
    // are the diagnostic's one line end, never a visible escape.
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
        length--;
    // Each byte may grow to four.
    char shown[4096 * 4 + 2];
    int out = escape_control_bytes(shown, (int)sizeof shown - 1, line, length);
    shown[out++] = '\n';
    shown[out] = '\0';
    fputs(shown, stderr);
}
}  // namespace

void begin_file_diagnostics(const char *name)
{
    if (file_diagnostic_depth < FILE_DIAGNOSTIC_DEPTH) {
        FileDiagnostics *f = &file_diagnostics[file_diagnostic_depth];
        n_strncpyz(f->name, name ? name : "", sizeof f->name);
        f->count = 0;
    }
    file_diagnostic_depth++;
}

void end_file_diagnostics()
{
    if (file_diagnostic_depth <= 0)
        return;
    file_diagnostic_depth--;
    if (file_diagnostic_depth >= FILE_DIAGNOSTIC_DEPTH)
        return;
    const FileDiagnostics *f = &file_diagnostics[file_diagnostic_depth];
    if (f->count <= FILE_DIAGNOSTICS_SHOWN)
        return;
    char more[32];
    with_thousands(f->count - FILE_DIAGNOSTICS_SHOWN, more, sizeof more);
    char line[FILE_DIAGNOSTIC_NAME_BYTES + 96];
    int n = snprintf(line, sizeof line, "%s: \xe2\x80\xa6 and %s more lines refused", f->name, more);
    if (n > 0)
        show_diagnostic(line, strnlen(line, sizeof line));
}

int file_diagnostic_allowed()
{
    if (file_diagnostic_depth <= 0)
        return 1;
    int top = file_diagnostic_depth <= FILE_DIAGNOSTIC_DEPTH ? file_diagnostic_depth - 1
                                                            : FILE_DIAGNOSTIC_DEPTH - 1;
    FileDiagnostics *f = &file_diagnostics[top];
    if (f->count < LONG_MAX)
        f->count++;
    return f->count <= FILE_DIAGNOSTICS_SHOWN;
}

void print_diagnostic(const char *format, ...)
{
    if (!format || !file_diagnostic_allowed())
        return;
    char line[4096];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0)
        return;
    // A diagnostic is one line, cut or not, whatever its format ends with.
    show_diagnostic(line, strnlen(line, sizeof line));
}
