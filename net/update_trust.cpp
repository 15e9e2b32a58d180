// What makes an update list trusted: the release key's signature over its
// bytes and a serial never older than the one installed before.
#include "net/updater.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/evp.h>

#include "core/numbers.h"
#include "core/text.h"
#include "net/md5.h"
#include "net/updater_parts.h"

// ---- signatures ------------------------------------------------------------------

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 1 when text is exactly 2 * n hexadecimal digits; then bytes holds them.
int parse_hex(const char *text, size_t length, unsigned char *bytes, size_t n)
{
    if (length != 2 * n)
        return 0;
    for (size_t i = 0; i < n; i++) {
        int high = hex_value(text[2 * i]), low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return 0;
        bytes[i] = (unsigned char)(high * 16 + low);
    }
    return 1;
}

int is_md5_hex(const char *checksum)
{
    unsigned char digest[MD5_DIGEST_BYTES];
    return parse_hex(checksum, strlen(checksum), digest, sizeof digest);
}

int verify_update_signature(const unsigned char *signature, const void *bytes, size_t size)
{
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, update_public_key,
                                                UPDATE_KEY_BYTES);
    if (!key)
        return 1;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    int good = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
               EVP_DigestVerify(context, signature, UPDATE_SIGNATURE_BYTES,
                                (const unsigned char *)bytes, size) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return good ? 0 : 1;
}

// Reads a list file whole: a regular file of at most UPDATE_MAX_LIST bytes
// (a FIFO or device never holds the updater up, and no link is followed). A
// buffer for the caller to free, or nullptr when it could not be read
// (logged).
char *load_update_list(const char *path, size_t *size)
{
    int error = 0;
    FILE *f = open_update_read(path, &error);
    if (!f) {
        logf_("Unable to open %s. Aborting.", path);
        return nullptr;
    }
    char *text = (char *)malloc(UPDATE_MAX_LIST + 2);
    size_t got = text ? fread(text, 1, UPDATE_MAX_LIST + 1, f) : 0;
    fclose(f);
    if (!text || got > UPDATE_MAX_LIST) {
        logf_("%s is too large. Aborting.", path);
        free(text);
        return nullptr;
    }
    text[got] = '\0';
    *size = got;
    return text;
}

int verify_update_bytes(const char *path, const char *text, size_t size, const char **body,
                        size_t *body_size)
{
    if (size > 0 && text[0] == '<') {
        logf_("%s content invalid - server might be busy. Aborting.", path);
        return 1;
    }
    // "#signature <128 hex digits>" on the first line signs every byte
    // after that line.
    static const char prefix[] = "#signature ";
    const size_t prefix_length = sizeof prefix - 1;
    const char *end = (const char *)memchr(text, '\n', size);
    unsigned char signature[UPDATE_SIGNATURE_BYTES];
    int good = 0;
    if (end && size > prefix_length && memcmp(text, prefix, prefix_length) == 0) {
        size_t length = (size_t)(end - text) - prefix_length;
        if (length > 0 && text[prefix_length + length - 1] == '\r')
            length--;
        good = parse_hex(text + prefix_length, length, signature, sizeof signature) &&
               verify_update_signature(signature, end + 1, size - (size_t)(end + 1 - text)) == 0;
    }
    if (!good) {
        logf_("%s is not signed with the release key. Aborting.", path);
        return 1;
    }
    *body = end + 1;
    *body_size = size - (size_t)(end + 1 - text);
    return 0;
}

// ---- serials ---------------------------------------------------------------------

// A signed list may carry a serial number on the first line of its body,
// "#serial N" (1 to 18 decimal digits; older readers take it for a
// comment). The updater keeps the last serial it took for each list in its
// state file, lines "<list> <serial>", and refuses an older list: a list
// replayed from the network never puts old files back. A list without a
// serial counts as serial 0, the oldest: lists of a server that never
// numbers them are all taken, and once a numbered list was installed an
// unnumbered one (from before the numbering) is refused.

enum { SERIAL_DIGITS = 18, STATE_MAX_BYTES = 4096 };

// 1 when text (length bytes) is 1 to 18 decimal digits; then *value holds
// them.
static int parse_serial(const char *text, size_t length, unsigned long long *value)
{
    return read_digits(text, length, SERIAL_DIGITS, value) == 0;
}

// The serial of a list's body: 1 with *serial set, 0 when the body carries
// none, -1 when its serial line holds no serial (its start, escaped, in
// shown).
static int list_serial(const char *body, size_t size, unsigned long long *serial, char *shown,
                       size_t shown_size)
{
    static const char prefix[] = "#serial ";
    const size_t prefix_length = sizeof prefix - 1;
    if (size < prefix_length || memcmp(body, prefix, prefix_length) != 0)
        return 0;
    const char *value = body + prefix_length;
    const char *end = (const char *)memchr(value, '\n', size - prefix_length);
    size_t length = end ? (size_t)(end - value) : size - prefix_length;
    if (length > 0 && value[length - 1] == '\r')
        length--;
    if (parse_serial(value, length, serial))
        return 1;
    escape_control_bytes(shown, (int)shown_size, value, length < 32 ? length : 32);
    return -1;
}

// Reads the state file into text (at most STATE_MAX_BYTES): 0 read (a
// missing file reads as empty), 1 when something is there that is not the
// updater's file of serial lines (a link, a FIFO, too large, a bad line).
static int read_kept_serials(char *text, size_t text_size)
{
    text[0] = '\0';
    int error = 0;
    FILE *f = open_update_read(UPDATE_STATE_FILE_NAME, &error);
    if (!f)
        return error == ENOENT ? 0 : 1;
    size_t got = fread(text, 1, text_size - 1, f);
    int bad = ferror(f) || got >= text_size - 1;
    fclose(f);
    text[got] = '\0';
    if (bad || strlen(text) != got)
        return 1;
    for (const char *line = text; *line;) {
        const char *end = strchr(line, '\n');
        if (!end)
            return 1;
        const char *blank = (const char *)memchr(line, ' ', (size_t)(end - line));
        unsigned long long value = 0;
        if (!blank || blank == line ||
            !parse_serial(blank + 1, (size_t)(end - blank - 1), &value))
            return 1;
        line = end + 1;
    }
    return 0;
}

// The serial kept for list in text: 1 with *serial set, 0 when none is kept.
static int kept_serial(const char *text, const char *list, unsigned long long *serial)
{
    size_t n = strlen(list);
    for (const char *line = text; *line; line = strchr(line, '\n') + 1) {
        const char *end = strchr(line, '\n');
        if ((size_t)(end - line) > n && strncmp(line, list, n) == 0 && line[n] == ' ')
            return parse_serial(line + n + 1, (size_t)(end - line - n - 1), serial);
    }
    return 0;
}

// Writes the state file anew with serial as list's and the other lists'
// lines as they were: 0 when in place.
static int keep_serial(const char *text, const char *list, unsigned long long serial)
{
    UpdateTemp out;
    if (update_temp_open(&out, UPDATE_STATE_FILE_NAME) != 0)
        return 1;
    size_t n = strlen(list);
    for (const char *line = text; *line; line = strchr(line, '\n') + 1) {
        const char *end = strchr(line, '\n');
        if (!((size_t)(end - line) > n && strncmp(line, list, n) == 0 && line[n] == ' '))
            fwrite(line, 1, (size_t)(end - line + 1), out.f);
    }
    fprintf(out.f, "%s %llu\n", list, serial);
    if (ferror(out.f)) {
        update_temp_abandon(&out);
        return 1;
    }
    return update_temp_commit(&out);
}

// 0 when a list's body may be used against the serials kept (refusals are
// logged); *keep is then 1 when its serial is to be kept once the list is
// read.
int check_list_serial(const char *path, const char *body, size_t size,
                             unsigned long long *serial, int *keep)
{
    *keep = 0;
    char shown[80];
    int numbered = list_serial(body, size, serial, shown, sizeof shown);
    if (numbered < 0) {
        logf_("%s has a bad serial \"%s\". Aborting.", path, shown);
        return 1;
    }
    if (!numbered)
        *serial = 0;
    char text[STATE_MAX_BYTES];
    if (read_kept_serials(text, sizeof text) != 0) {
        logf_("%s cannot be read as serials. Aborting.", UPDATE_STATE_FILE_NAME);
        return 1;
    }
    unsigned long long last = 0;
    int known = kept_serial(text, path, &last);
    if (known && *serial < last) {
        if (numbered)
            logf_("%s is older than the list installed before (serial %llu < %llu). Aborting.",
                  path, *serial, last);
        else
            logf_("%s carries no serial, but serial %llu was installed before. Aborting.", path,
                  last);
        return 1;
    }
    *keep = numbered && (!known || *serial > last);
    return 0;
}

// Keeps the serial of a list about to be installed; a failure is logged
// and the update goes on.
void record_list_serial(const char *path, unsigned long long serial)
{
    char text[STATE_MAX_BYTES];
    if (read_kept_serials(text, sizeof text) != 0 || keep_serial(text, path, serial) != 0)
        logf_("Unable to keep serial %llu of %s in %s.", serial, path, UPDATE_STATE_FILE_NAME);
}
