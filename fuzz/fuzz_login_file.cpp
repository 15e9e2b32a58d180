// fuzz-kind: parse
// fuzz-corpus: login_file
// fuzz-sources: net/login.cpp net/md5.cpp
//
// The login file ("zm_login.dat": UTF-16 "user" and "pass" lines) read as
// the game reads it at start, converted to the nick and password the
// client sends. Both must come back terminated within their buffers.
#include "net/login.h"
#include "fuzz/fuzz_input.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input::as_file(data, size, "zm_login.dat");
    if (!path)
        return 0;
    n_strncpyz(login_file_path, path, sizeof login_file_path);
    char nick[LOGIN_NAME_BYTES];
    char password[LOGIN_NAME_BYTES];
    memset(nick, 0, sizeof nick);
    memset(password, 0, sizeof password);
    memset(login_user16, 0, sizeof login_user16);
    memset(login_pass16, 0, sizeof login_pass16);
    if (login_load(nick, password) == 0) {
        if (strnlen(nick, sizeof nick) >= sizeof nick ||
            strnlen(password, sizeof password) >= sizeof password)
            __builtin_trap();
    }
    if (str16_len(login_user16) >= LOGIN_FILE_UNITS || str16_len(login_pass16) >= LOGIN_FILE_UNITS)
        __builtin_trap();
    return 0;
}
