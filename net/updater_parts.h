// What the files of the updater (updater, update_trust) share among
// themselves; other code goes through updater.h.
#pragma once

#include <cstddef>
#include <cstdio>

#include "net/updater.h"

// Composes a message with one of the updater's fixed formats and logs it.
void logf_(const char *format, ...) __attribute__((format(printf, 1, 2)));

// ---- writing inside the game folder (updater.cpp) ----------------------------------

// A file being written: a temporary file beside its final name, both
// reached through the descriptor of the folder that holds them, so that no
// link swapped in on the way can send the writes elsewhere.
struct UpdateTemp {
    int folder;                           // -1 when closed
    FILE *f;
    char leaf[UPDATE_NAME_BYTES];         // the final name in the folder
    char temp[UPDATE_NAME_BYTES + 48];    // the temporary name in the folder
};

// Opens a file of the game folder for reading, following no link and never
// waiting on a FIFO or device: the stream, or nullptr with *error the errno
// of the failed open (0 when the name holds no regular file).
FILE *open_update_read(const char *path, int *error);
// 0 with the temporary file open; -1 with errno set.
int update_temp_open(UpdateTemp *t, const char *local_path);
void update_temp_abandon(UpdateTemp *t);
// Syncs and renames the temporary file over its final name: 0 when in place.
int update_temp_commit(UpdateTemp *t);

// ---- signatures and serials (update_trust.cpp) ------------------------------------
// 1 when text is exactly 2 * n hexadecimal digits; then bytes holds them.
int parse_hex(const char *text, size_t length, unsigned char *bytes, size_t n);
int is_md5_hex(const char *checksum);
// A list file read whole (at most UPDATE_MAX_LIST bytes), for the caller to
// free; nullptr when it could not be read (logged).
char *load_update_list(const char *path, size_t *size);
// 0 when a list's body may be used against the serials kept (refusals are
// logged); *keep is then 1 when its serial is to be kept once the list is read.
int check_list_serial(const char *path, const char *body, size_t size,
                      unsigned long long *serial, int *keep);
// Keeps the serial of a list about to be installed (a failure is logged).
void record_list_serial(const char *path, unsigned long long serial);
