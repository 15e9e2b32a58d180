// fuzz-kind: parse
// fuzz-corpus: settings
// fuzz-sources: shell/settings.cpp shell/options.cpp
//
// The settings file ("default.cfg") read into the settings store as the
// game reads it at start and applied to the options and the offline rules,
// then written back as at shut-down and read again: every value survives
// the round trip unchanged, and each stays one line. The renderer's option
// switches the options reach are stand-ins.
#include "shell/settings.h"
#include "core/text.h"
#include "platform/loop.h"
#include "platform/screenshot.h"
#include "platform/sound.h"
#include "render/trails.h"
#include "shell/app.h"
#include "shell/file_list.h"
#include "shell/shader_links.h"
#include "fuzz/fuzz_input.h"

#include <cstring>
#include <new>

// Stand-ins for the renderer's switches, the sound, the window and the
// program's store.
RenderOptionRefs render_option_refs;
int shaders_active;
int32_t effect_volume = 128;
static int music_volume_room = 128;
void set_effect_volume(int volume) { effect_volume = volume; }
int get_music_volume() { return music_volume_room; }
void set_music_volume(int volume) { music_volume_room = volume; }
void start_music(int) {}
void stop_music() {}
void toggle_fullscreen() {}
int get_fullscreen() { return 0; }
void toggle_render_option(int) {}
void rebuild_shader_programs() {}
void destroy_trails() {}
void free_file_lists() {}
static SetupKeyStore *current_store;
SetupKeyStore *get_setup_store() { return current_store; }

alignas(SetupKeyStore) static unsigned char room[sizeof(SetupKeyStore)];
alignas(SetupKeyStore) static unsigned char again_room[sizeof(SetupKeyStore)];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input::as_file(data, size, "default.cfg");
    if (!path)
        return 0;
    SetupKeyStore *store = new (room) SetupKeyStore(path);
    current_store = store;
    load_settings(store);
    static char written[400];
    snprintf(written, sizeof written, "%s/written.cfg", fuzz_input::private_folder());
    n_strncpyz(store->path, written, sizeof store->path);
    if (store->write() == 0) {
        SetupKeyStore *again = new (again_room) SetupKeyStore(written);
        for (int i = 0; i < SETTINGS_KEYS; i++) {
            const char *value = store->rows[i].value;
            if (strpbrk(value, "\r\n") || strcmp(value, again->rows[i].value) != 0)
                __builtin_trap();
        }
        again->~SetupKeyStore();
    }
    store->~SetupKeyStore();
    return 0;
}
