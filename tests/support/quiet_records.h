// Records of calls upward filled with harmless defaults: every slot does
// nothing, or answers "none" (0, an empty text, a null pointer, 1 for
// "not found" or "failed", -1 for an unknown option). Every test program
// starts from these (quiet_start.cpp); a test puts in what it watches and
// goes back to them after.
#pragma once

#include <cstdio>

#include "core/outward.h"
#include "core/records.h"
#include "net/client.h"
#include "platform/loop.h"
#include "platform/screenshot.h"
#include "render/outward.h"
#include "script/api_game.h"


inline CoreOutward quiet_core_outward()
{
    CoreOutward o;
    // echo is the one core slot that shows anything: each message goes to stderr with a newline,
    // and the second argument is ignored.
    o.echo = [](const char *text, int) { fprintf(stderr, "%s\n", text); };
    o.draw_frame_layers = [](MatchState *match, GameRules *rules, MatchResult *result) {};
    o.hook_enter_frame = []() {};
    o.hook_end_game = [](int result_code) {};
    o.hook_enter_freeze = []() {};
    o.play_motion_sounds = []() {};
    o.play_score_sounds = []() {};
    o.announce_game_result = []() {};
    o.on_turn_alert = []() {};
    o.update_trails = []() {};
    o.commit_turn = [](int mode) {};
    o.begin_replay = []() {};
    o.play_next_replay = []() {};
    o.toggle_game_paused = [](int mode) {};
    // is_connected, get_option and banner_showing all answer 0 for any input.
    o.is_connected = []() { return 0; };
    o.get_option = [](const char *name) { return 0; };
    // Answers 1, the "failed" answer, and leaves the colour array unwritten.
    o.player_blood_colour = [](int, float *) { return 1; };
    o.on_blood_hit = [](int drop, double speed) {};
    o.run_script = [](const char *request) {};
    o.parse_customs_line = [](const char *keyword, int player, const char *args) {};
    o.clear_customs = [](int player) {};
    o.clear_floor_stains = []() {};
    o.show_banner = [](int font, int seconds, const char *line1, const char *line2, const char *line3) {};
    o.banner_showing = []() { return 0; };
    o.reset_camera = [](double degrees) {};
    o.reset_trails = []() {};
    o.load_fighter_looks = []() {};
    o.layout_game_buttons = [](int spectator) {};
    o.close_connection = []() {};
    o.clear_spectators = []() {};
    o.sync_spectators = []() {};
    o.run_console_command = [](const char *text, int origin) {};
    o.set_ghost_equipment = [](int a, int b, int c) {};
    o.hook_announce = [](int number, const char *text) {};
    o.is_buddy = [](const char *name) { return 0; };
    // Both file-write hooks answer 0 whatever the path or sizes, and file_written records nothing.
    o.file_write_begins = [](const char *path) { return 0; };
    o.file_write_ends = [](const char *path, long long old_size, long long new_size) { return 0; };
    o.file_written = [](const char *path, int made) {};
    o.stop_updater = []() {};
    return o;
}

inline PlatformOutward quiet_platform_outward()
{
    PlatformOutward o;
    o.init_glut = [](int *argc, char **argv) {};
    o.init_fonts = []() { return 0; };
    o.reset_draw_state = []() {};
    o.set_perspective_fov = [](float fov) {};
    o.load_world_shader_preset = []() {};
    o.load_render_resources = []() {};
    o.shutdown_renderer = []() {};
    o.reload_all_player_looks = []() {};
    o.init_session = []() {};
    o.save_all_at_exit = []() {};
    o.save_settings_now = []() {};
    o.on_mouse_move = [](int buttons, int x, int y) {};
    o.pick_joint = [](int mods, int pick, double near_point[3], double far_point[3], int x, int y) {};
    // Answers 1 without writing the position array; pov_begin_animation and write_scene below also
    // answer 1.
    o.selected_joint_screen_pos = [](double *) { return 1; };
    o.set_drawn_cursor_visible = [](int visible) {};
    o.custom_cursor_in_use = []() { return 0; };
    o.pov_begin_animation = [] { return 1; };
    o.pov_write_frame = [](int frame) {};
    o.pov_end_animation = []() {};
    // Every camera option name gets -1, the unknown-option answer.
    o.camera_option = [](const char *) { return -1; };
    o.camera_hook = []() { return 0; };
    o.write_scene = [](const char *) { return 1; };
    // Unlike the other slots, this one changes state. It writes the requested value into the
    // shaders option row and forces shaders_active to 0, each only when its pointer is set, and it
    // always reports 0.
    o.set_shaders_enabled = [](int on) {
        // The option row alone flips; no renderer to switch.
        if (render_option_refs.shaders)
            *render_option_refs.shaders = on;
        if (render_option_refs.shaders_active)
            *render_option_refs.shaders_active = 0;
        return 0;
    };
    return o;
}

inline RenderOutward quiet_render_outward()
{
    RenderOutward o;
    // Both console counts are 0, so any loop over console lines or capacity runs no times.
    o.console_line_count = []() { return 0; };
    o.console_capacity = []() { return 0; };
    o.console_set_rows = [](int rows, int x, int first_row_y, int row_height) {};
    o.console_scroll = [](int position) {};
    o.menu_state = []() { return 0; };
    o.spectator_offset = []() { return 0; };
    // Returns a string literal, never null, whatever the fighter number.
    o.fighter_display_text = [](int) -> const char * { return ""; };
    o.can_command_joint = []() { return 0; };
    o.pick_kind = []() { return 0; };
    o.reload_script_textures = []() {};
    o.free_script_textures = []() {};
    return o;
}

inline ClientLinks quiet_client_links()
{
    ClientLinks o;
    o.start_online_game = []() {};
    o.clear_banner = []() {};
    return o;
}

inline ScriptShell quiet_script_shell()
{
    ScriptShell o;
    o.echo_nohook = [](const char *text, int kind) {};
    // Answers 1, "not found", and leaves the out-parameter unwritten; load_player_custom also
    // answers 1.
    o.find_option = [](const char *, int *) { return 1; };
    o.set_option = [](const char *name, int value) {};
    o.switch_menu = [](int page) {};
    o.begin_new_game = []() {};
    o.exit_replay = []() {};
    o.error_flag = []() { return 0; };
    o.launch_browser = [](const char *url) {};
    o.load_player_custom = [](int, const char *) { return 1; };
    // select_player is the one script slot that acts: it stores p in selected_player, so a test
    // sees the change, and end_core_game later sets it back to -1.
    o.select_player = [](int p) { selected_player = p; };
    o.commit_turn = []() {};
    // Answers 1, "failed", and sends nothing.
    o.send_server_line = [](const char *) { return 1; };
    o.lost_contact = []() {};
    // Hands back null, so no custom colour storage exists for any player, field or part;
    // chat_input below does the same.
    o.custom_colour = [](int player, int field, int part) -> int * { return nullptr; };
    o.push_look = [](int player) {};
    o.set_custom_decal = [](int player, int body, const char *text) {};
    o.reload_player_textures = [](int player) {};
    // All three console row counts are 0, and console_line_kind answers 0 for every index.
    o.console_rows_shown = []() { return 0; };
    o.console_compact_rows = []() { return 0; };
    o.console_full_rows = []() { return 0; };
    o.console_line_kind = [](int i) { return 0; };
    o.draw_console_line = [](int i, int x, int y) {};
    o.draw_console_at = [](int x, int y) {};
    o.draw_say_box = [](int x, int y, int force) {};
    o.chat_input = []() -> TextLines * { return nullptr; };
    return o;
}
