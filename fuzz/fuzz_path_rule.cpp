// fuzz-kind: parse
//
// Feeds names to the game's one path rule: the first byte picks the
// purpose, the rest is the name (cut at its first NUL, as a C string is).
// Besides not crashing, what the rule lets through must keep its promises:
// never absolute, never a "." or ".." part, no '\\', ':' or control
// character, no '/' for a one-name purpose, no blank where blanks are
// refused. The disk purposes look at a private folder of their own.
#include "core/paths.h"
#include "fuzz/fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

const int PURPOSES[] = {PATH_FOR_MOD,   PATH_FOR_NAME,  PATH_FOR_SUBPATH, PATH_FOR_UPDATE,
                        PATH_FOR_READ,  PATH_FOR_WRITE, PATH_FOR_REPLACE};

void check_promises(const std::string &name, int flags)
{
    if (name.empty() || name[0] == '/' || name[0] == '~')
        __builtin_trap();
    size_t start = 0;
    for (;;) {
        size_t end = name.find('/', start);
        std::string part = name.substr(start, end == std::string::npos ? std::string::npos
                                                                         : end - start);
        if (part.empty() || part == "." || part == "..")
            __builtin_trap();
        if ((flags & PATH_NO_HIDDEN) && part[0] == '.')
            __builtin_trap();
        if (end == std::string::npos)
            break;
        if (flags & PATH_ONE_NAME)
            __builtin_trap();
        start = end + 1;
    }
    for (unsigned char c : name) {
        if (c < 32 || c == 127 || c == '\\' || c == ':')
            __builtin_trap();
        if ((flags & PATH_NO_BLANKS) && c == ' ')
            __builtin_trap();
    }
    if (name.size() > PATH_NAME_MAX)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int flags = PURPOSES[data[0] % (sizeof PURPOSES / sizeof PURPOSES[0])];
    std::string name((const char *)data + 1, size - 1);
    name = name.c_str();
    int refusal = game_path_refusal(name.c_str(), flags, 0, fuzz_input::private_folder());
    if (refusal == PATH_OK)
        check_promises(name, flags);
    if (path_refusal_text(refusal) == nullptr)
        __builtin_trap();
    return 0;
}
