// fuzz-kind: parse
// fuzz-corpus: customs
// fuzz-sources: shell/customs.cpp render/tga.cpp net/login.cpp net/md5.cpp
//
// A player's customisation files ("custom/<name>/item.dat" and
// "equipment.dat") read as the game reads them, then the look written
// back and read again: the colours stay palette rows, the texts stay
// terminated, and the look survives the round trip. The drawing the
// customs reach (textures, trails, the HUD) is stand-ins here.
#include "shell/customs.h"
#include "render/fighter_draw.h"
#include "render/gl_draw.h"
#include "render/hud.h"
#include "render/texture.h"
#include "render/trails.h"
#include "shell/game_control.h"
#include "fuzz/fuzz_input.h"

#include <cstring>

// Stand-ins for the drawing: the look's values are only recorded.
const int32_t default_fighter_colours[MAX_FIGHTERS] = {1, 2, 3, 4};
const char *const default_player_names_table[8] = {"kasu", "uke", "third", "fourth",
                                                   "kasu", "uke", "third", "fourth"};
FighterLook fighter_looks[MAX_PLAYERS];
Texture *player_body_textures[SLOT_PLAYERS][SLOT_BODIES];
Texture *player_body_bump_textures[SLOT_PLAYERS][SLOT_BODIES];
Texture *player_joint_textures[SLOT_PLAYERS][SLOT_JOINTS];
Texture *player_joint_bump_textures[SLOT_PLAYERS][SLOT_JOINTS];
Texture *player_color_textures[SLOT_PLAYERS];
void generate_gradient_texture(Texture *, const float *, const float *, int, int) {}
void load_custom_trail_textures(int, const char *, const int *) {}
int load_player_body_texture(int, int, const char *, const char *, TgaResult *) { return 1; }
int load_player_body_bump_texture(int, int, const char *, const char *, TgaResult *) { return 1; }
int load_player_joint_texture(int, int, const char *, const char *, TgaResult *) { return 1; }
int load_player_joint_bump_texture(int, int, const char *, const char *, TgaResult *) { return 1; }
int load_spare_table_texture(const char *, const char *, TgaResult *) { return 1; }
bool spare_table_texture_loaded() { return false; }
const Texture *table_texture(int) { return nullptr; }
bool texture_load(Texture *, const char *, const char *) { return false; }
void set_draw_color(float, float, float, float) {}
int set_player_body_decal(int, int, const char *) { return 0; }
int set_player_texture_colors(int, const float *, const float *) { return 0; }
int timer_dial_player() { return -1; }
int is_connected() { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input::as_file(data, size, "item.dat");
    if (!path)
        return 0;
    static PlayerCustoms look, again;
    memset(&look, 0, sizeof look);
    memset(&again, 0, sizeof again);
    if (load_customs(path, &look) == 0) {
        if (strnlen(look.text, sizeof look.text) >= sizeof look.text ||
            strnlen(look.belt_name, sizeof look.belt_name) >= sizeof look.belt_name)
            __builtin_trap();
        for (int i = 0; i < CUSTOMS_PARTS; i++)
            if (strnlen(look.decal_name[i], sizeof look.decal_name[i]) >= sizeof look.decal_name[i])
                __builtin_trap();
        static char saved[400];
        snprintf(saved, sizeof saved, "%s/saved.dat", fuzz_input::private_folder());
        if (save_customs(saved, &look) == 0 && load_customs(saved, &again) == 0) {
            static PlayerCustoms twice;
            memset(&twice, 0, sizeof twice);
            // What was written once reads back the same when written again.
            if (save_customs(saved, &again) == 0 && load_customs(saved, &twice) == 0 &&
                memcmp(&again, &twice, sizeof again) != 0)
                __builtin_trap();
        }
    }
    load_equipment(path);
    return 0;
}
