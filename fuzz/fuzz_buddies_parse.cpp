// fuzz-kind: parse
// fuzz-corpus: buddies
// fuzz-sources: shell/buddies.cpp
//
// The buddy list ("data/buddies.txt") read as the game reads it, saved and
// read again: the same names come back in the same order, each a bounded
// name of one word.
#include "shell/buddies.h"
#include "core/palette.h"
#include "render/palette_colours.h"
#include "fuzz/fuzz_input.h"

#include <cstring>
#include <string>
#include <vector>

// Stand-ins for the palette, the text and the frame's colours, which only
// the bout name list's drawing reaches.
void get_colour_rgb(int, float out[3]) { out[0] = out[1] = out[2] = 0; }
void player_prefix_char(int, char out[2]) { out[0] = out[1] = '\0'; }
void set_colour_rgba(const float *) {}
void draw_text(int, float, float, const char *) {}
void name_list_fighter_colour(int, float rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 0; }
void name_list_banner_colour(float rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input::as_file(data, size, "buddies.txt");
    if (!path)
        return 0;
    clear_buddies();
    if (load_buddies(path) != 0)
        return 0;
    std::vector<std::string> names;
    for (const char *name = first_buddy(); name; name = next_buddy()) {
        if (strnlen(name, BUDDY_NAME_BYTES) >= BUDDY_NAME_BYTES || strpbrk(name, " \t\r\n"))
            __builtin_trap();
        names.push_back(name);
    }
    if ((int)names.size() != buddy_count())
        __builtin_trap();
    static char saved[400];
    snprintf(saved, sizeof saved, "%s/saved.txt", fuzz_input::private_folder());
    if (save_buddies(saved) == 0) {
        clear_buddies();
        load_buddies(saved);
        size_t i = 0;
        for (const char *name = first_buddy(); name; name = next_buddy(), i++)
            if (i >= names.size() || names[i] != name)
                __builtin_trap();
        if (i != names.size())
            __builtin_trap();
    }
    clear_buddies();
    return 0;
}
