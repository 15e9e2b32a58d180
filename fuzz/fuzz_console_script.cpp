// fuzz-kind: parse
// fuzz-corpus: console_script
// fuzz-sources: shell/console_commands.cpp shell/console_dispatch.cpp shell/programs.cpp shell/buddies.cpp render/palette_colours.cpp shell/options.cpp net/md5.cpp script/reach.cpp
//
// A console script (".zms", run by "exec" and as the profile script) run
// line by line through the console's interpreter as the game runs it: the
// command table, the argument parsing and the commands that only keep
// values (options, rules, buddies, the console's own state). What lies
// beyond the interpreter (the window, the renderer, the network, the Lua
// engine, the game start, file writers) is stand-ins that do nothing; the
// script's own "exec" of itself is bounded by the interpreter's depth.
// The script runs in a private game folder (its own data/), so the path
// rule lets it through to the interpreter; what its commands keep (buddies,
// files they write, the console's lines) goes after each input, so the
// memory and the folder stay as they were.
#include "shell/console_commands.h"
#include "core/rules.h"
#include "core/text.h"
#include "net/browser.h"
#include "net/client.h"
#include "net/connection.h"
#include "platform/camera.h"
#include "platform/loop.h"
#include "platform/screenshot.h"
#include "render/floor_stains.h"
#include "render/gl_draw.h"
#include "render/hud.h"
#include "render/scene.h"
#include "render/world_shader.h"
#include "script/engine.h"
#include "script/hooks.h"
#include "script/write_ledger.h"
#include "shell/app.h"
#include "shell/console.h"
#include "shell/frame_layers.h"
#include "render/ttf_text.h"
#include "shell/customs.h"
#include "shell/game_control.h"
#include "shell/online_glue.h"
#include "shell/povray.h"
#include "shell/shader_links.h"
#include "fuzz/fuzz_input.h"

#include <cstring>
#include <ftw.h>
#include <unistd.h>

#include "shell/buddies.h"

// Stand-ins for what lies beyond the interpreter.
RenderOptionRefs render_option_refs;
int shaders_active;
MessageConsole message_console;
TextColourSet text_colours;
void show_banner(int, int, int, const char *, const char *, const char *, int, int) {}
void note_chosen_server(const char *) {}
int server_was_chosen(const char *) { return 0; }
void set_chat_lines(int) {}
void clear_blood_stains() {}
void draw_text(int, float, float, const char *) {}
void name_list_fighter_colour(int, float rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 0; }
void name_list_banner_colour(float rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 0; }
static GameRules setup_rules_room;
static EquipmentRecord equipment_room;
static TextLines chat_room;
void begin_new_game() {}
ServerEntry *browser_entry_at(ServerBrowser *, int) { return nullptr; }
const ServerInfo *entry_snapshot(ServerEntry *) { return nullptr; }
void choose_timer_colour(int) {}
void clear_console() {}
int client_is_connected() { return 0; }
int connect_to_server(const char *) { return 1; }
TextLines *get_chat_input() { return &chat_room; }
EquipmentRecord *get_equipment() { return &equipment_room; }
int get_fullscreen() { return 0; }
ServerConnection *get_game_connection() { return nullptr; }
ScriptEngine *get_script_engine() { return nullptr; }
ServerBrowser *get_server_browser() { return nullptr; }
GameRules *get_setup_rules() { return &setup_rules_room; }
int get_shader(unsigned, float out[4]) { out[0] = out[1] = out[2] = out[3] = 0; return 1; }
int is_online_game() { return 0; }
void layout_screen(int) {}
int load_player_custom(int, const char *) { return 1; }
int load_script_file(ScriptEngine *, const char *) { return 1; }
int quit_signal_received() { return 0; }
int script_time_spent(ScriptEngine *) { return 0; }
void begin_server_option_change() {}
void end_server_option_change() {}
void write_ledger_enter_script() {}
void write_ledger_leave_script() {}
void write_ledger_note_refusal(const char *) {}
unsigned write_ledger_refusals() { return 0; }
int net_is_connected(const ServerConnection *) { return 0; }
int pov_write_scene(const char *) { return 1; }
int read_worldshader_file(const char *) { return 1; }
void reinit_video() {}
void remove_hooks(ScriptEngine *, const char *) {}
void request_quit() {}
int screen_size(int *, int *) { return 1; }
int send_server_line_checked(const char *) { return 1; }
void set_camera_shake(int) {}
void set_draw_color(float, float, float, float) {}
void set_resolution(int, int) {}
int set_worldshader_value(unsigned, float, float, float) { return 1; }
int start_browser_thread() { return 1; }
int switch_render_option(int, int) { return 0; }
void toggle_fullscreen() {}
int worldshader_file_path(const char *, char *out, int size)
{
    if (size > 0)
        out[0] = '\0';
    return 1;
}
int write_worldshader_file(const char *) { return 1; }

// Removes what an input's commands wrote into the game folder: every
// entry but the input and data/script.
static int remove_written(const char *path, const struct stat *, int, struct FTW *ftw)
{
    const char *inside = path + strlen(fuzz_input::folder);
    if (ftw->level == 0 || strcmp(inside, "/input.zms") == 0 || strcmp(inside, "/data") == 0 ||
        strcmp(inside, "/data/script") == 0)
        return 0;
    remove(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready = [] {
        // The script is named relative to the game folder, as a player
        // names it.
        if (chdir(fuzz_input::game_folder()) != 0)
            return 0;
        fill_default_rules(0, &setup_rules_room);
        text_lines_init(&chat_room, 4);
        return 1;
    }();
    if (!ready || !fuzz_input::as_file(data, size, "input.zms"))
        return 0;
    run_console_script("input.zms");
    clear_buddies();
    init_name_list();
    nftw(fuzz_input::folder, remove_written, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
