// The list of every slot of the outward records, and the start-up report
// of the slots left empty: with ZM_SLOT_REPORT=<path> in the environment,
// the program writes one "record.slot" line per empty slot into that file
// once the session has started (the end-to-end slot test reads it).
#include "shell/slot_report.h"

#include <cstdio>
#include <cstdlib>

#include "core/outward.h"
#include "net/client.h"
#include "platform/camera.h"
#include "platform/loop.h"
#include "platform/screenshot.h"
#include "render/hud.h"
#include "render/scene.h"
#include "render/texture.h"
#include "script/api_game.h"
#include "script/api_trails.h"
#include "shell/buddies.h"
#include "shell/console.h"
#include "shell/widgets.h"

// An X-macro: each SLOT(record, slot) line names a global record and one of its members, and a
// caller passes in a macro that takes (record, slot), so the list expands to one use per pair, in
// this order. A new slot added here is checked by report_empty_slots with no other change. The
// trailing backslash on the last entry carries the macro onto the blank line below, which ends it;
// an entry added after it needs its own backslash.
#define ZM_OUTWARD_SLOTS(SLOT) \
    SLOT(core_outward, echo) \
    SLOT(core_outward, draw_frame_layers) \
    SLOT(core_outward, hook_enter_frame) \
    SLOT(core_outward, hook_end_game) \
    SLOT(core_outward, hook_enter_freeze) \
    SLOT(core_outward, play_motion_sounds) \
    SLOT(core_outward, play_score_sounds) \
    SLOT(core_outward, announce_game_result) \
    SLOT(core_outward, on_turn_alert) \
    SLOT(core_outward, update_trails) \
    SLOT(core_outward, commit_turn) \
    SLOT(core_outward, begin_replay) \
    SLOT(core_outward, play_next_replay) \
    SLOT(core_outward, toggle_game_paused) \
    SLOT(core_outward, is_connected) \
    SLOT(core_outward, get_option) \
    SLOT(core_outward, mark_ground_impact) \
    SLOT(core_outward, palette_colour) \
    SLOT(core_outward, player_blood_colour) \
    SLOT(core_outward, on_blood_hit) \
    SLOT(core_outward, run_script) \
    SLOT(core_outward, parse_customs_line) \
    SLOT(core_outward, clear_customs) \
    SLOT(core_outward, clear_floor_stains) \
    SLOT(core_outward, belt_name) \
    SLOT(core_outward, show_banner) \
    SLOT(core_outward, banner_showing) \
    SLOT(core_outward, reset_camera) \
    SLOT(core_outward, clear_ground_impacts) \
    SLOT(core_outward, reset_trails) \
    SLOT(core_outward, load_fighter_looks) \
    SLOT(core_outward, layout_game_buttons) \
    SLOT(core_outward, close_connection) \
    SLOT(core_outward, clear_spectators) \
    SLOT(core_outward, sync_spectators) \
    SLOT(core_outward, run_console_command) \
    SLOT(core_outward, connect_to_server) \
    SLOT(core_outward, forward_to_server) \
    SLOT(core_outward, server_address_text) \
    SLOT(core_outward, set_spectator_names) \
    SLOT(core_outward, set_ghost_equipment) \
    SLOT(core_outward, hook_announce) \
    SLOT(core_outward, is_buddy) \
    SLOT(core_outward, publish_server_info) \
    SLOT(core_outward, poll_next_server) \
    SLOT(core_outward, stop_updater) \
    SLOT(core_outward, listed_server_host) \
    SLOT(platform_outward, init_glut) \
    SLOT(platform_outward, init_fonts) \
    SLOT(platform_outward, reset_draw_state) \
    SLOT(platform_outward, set_perspective_fov) \
    SLOT(platform_outward, load_world_shader_preset) \
    SLOT(platform_outward, load_render_resources) \
    SLOT(platform_outward, shutdown_renderer) \
    SLOT(platform_outward, reload_all_player_looks) \
    SLOT(platform_outward, load_sound_effects) \
    SLOT(platform_outward, free_sound_effects) \
    SLOT(platform_outward, init_session) \
    SLOT(platform_outward, save_all_at_exit) \
    SLOT(platform_outward, on_mouse_move) \
    SLOT(platform_outward, pick_joint) \
    SLOT(platform_outward, selected_joint_screen_pos) \
    SLOT(platform_outward, set_drawn_cursor_visible) \
    SLOT(platform_outward, custom_cursor_in_use) \
    SLOT(platform_outward, pov_begin_animation) \
    SLOT(platform_outward, pov_write_frame) \
    SLOT(platform_outward, pov_end_animation) \
    SLOT(platform_options, width) \
    SLOT(platform_options, height) \
    SLOT(platform_options, antialiasing) \
    SLOT(platform_options, fullscreen) \
    SLOT(platform_options, frameskip) \
    SLOT(platform_options, noreload) \
    SLOT(render_option_refs, fluid) \
    SLOT(render_option_refs, reflection) \
    SLOT(render_option_refs, softshadow) \
    SLOT(render_option_refs, ambientocclusion) \
    SLOT(render_option_refs, bumpmapping) \
    SLOT(render_option_refs, noreload) \
    SLOT(render_option_refs, transparency) \
    SLOT(render_option_refs, frameskip) \
    SLOT(render_option_refs, shaders) \
    SLOT(render_option_refs, shaders_active) \
    SLOT(render_option_refs, motionblur) \
    SLOT(platform_outward, camera_option) \
    SLOT(platform_outward, camera_hook) \
    SLOT(platform_outward, write_scene) \
    SLOT(platform_outward, set_shaders_enabled) \
    SLOT(render_outward, draw_text) \
    SLOT(render_outward, draw_text_right) \
    SLOT(render_outward, draw_text_centred) \
    SLOT(render_outward, draw_wide_text) \
    SLOT(render_outward, font_height) \
    SLOT(render_outward, text_width) \
    SLOT(render_outward, wide_text_width) \
    SLOT(render_outward, replay_shown) \
    SLOT(render_outward, is_connected) \
    SLOT(render_outward, console_line_count) \
    SLOT(render_outward, console_capacity) \
    SLOT(render_outward, console_set_rows) \
    SLOT(render_outward, console_scroll) \
    SLOT(render_outward, replay_title) \
    SLOT(render_outward, replay_author) \
    SLOT(render_outward, menu_state) \
    SLOT(render_outward, match_result_valid) \
    SLOT(render_outward, spectator_count) \
    SLOT(render_outward, spectator_name) \
    SLOT(render_outward, spectator_offset) \
    SLOT(render_outward, fighter_display_text) \
    SLOT(render_outward, avatar_view_shown) \
    SLOT(render_outward, can_command_joint) \
    SLOT(render_outward, pick_kind) \
    SLOT(render_outward, set_system_cursor) \
    SLOT(render_outward, init_fonts) \
    SLOT(render_outward, render_text_texture) \
    SLOT(render_outward, palette_rgb) \
    SLOT(render_outward, close_fonts) \
    SLOT(render_outward, reload_script_textures) \
    SLOT(render_outward, free_script_textures) \
    SLOT(render_outward, init_shader_renderer) \
    SLOT(render_outward, free_shader_renderer) \
    SLOT(render_outward, add_fluid_blood) \
    SLOT(render_outward, add_floor_stain) \
    SLOT(render_outward, bump_box) \
    SLOT(render_outward, bump_sphere) \
    SLOT(render_outward, bump_capsule) \
    SLOT(render_outward, bump_supported) \
    SLOT(render_outward, bump_build) \
    SLOT(render_outward, bump_release) \
    SLOT(script_shell, echo_nohook) \
    SLOT(script_shell, find_option) \
    SLOT(script_shell, set_option) \
    SLOT(script_shell, switch_menu) \
    SLOT(script_shell, begin_new_game) \
    SLOT(script_shell, exit_replay) \
    SLOT(script_shell, key_modifiers) \
    SLOT(script_shell, error_flag) \
    SLOT(script_shell, camera_position) \
    SLOT(script_shell, camera_lookat) \
    SLOT(script_shell, set_fov) \
    SLOT(script_shell, set_sound) \
    SLOT(script_shell, set_volume) \
    SLOT(script_shell, get_volume) \
    SLOT(script_shell, save_screenshot) \
    SLOT(script_shell, launch_browser) \
    SLOT(script_shell, load_player_custom) \
    SLOT(script_shell, select_player) \
    SLOT(script_shell, commit_turn) \
    SLOT(script_shell, spectator_name) \
    SLOT(script_shell, send_server_line) \
    SLOT(script_shell, lost_contact) \
    SLOT(script_shell, colour_name) \
    SLOT(script_shell, custom_colour) \
    SLOT(script_shell, push_look) \
    SLOT(script_shell, set_custom_decal) \
    SLOT(script_shell, reload_player_textures) \
    SLOT(script_shell, console_line_count) \
    SLOT(script_shell, console_rows_shown) \
    SLOT(script_shell, console_compact_rows) \
    SLOT(script_shell, console_full_rows) \
    SLOT(script_shell, console_line_kind) \
    SLOT(script_shell, draw_console_line) \
    SLOT(script_shell, draw_console_at) \
    SLOT(script_shell, draw_say_box) \
    SLOT(script_shell, chat_input) \
    SLOT(client_links, connection) \
    SLOT(client_links, start_online_game) \
    SLOT(client_links, clear_banner) \
    SLOT(client_links, hook_exit_freeze) \


// Writes one line per member that tests false, with the names spelled by # as they stand in the
// list (for example "core_outward.echo"), and returns how many there were. The test is
// !(record).slot, so a null pointer is reported, and so is a zero in any member that holds a
// number. out must be an open stream; nothing here checks it.
int report_empty_slots(FILE *out)
{
    int empty = 0;
// Defined only for the one expansion below and undefined right after, so the name cannot clash
// with a later use of the list.
#define ZM_REPORT_SLOT(record, slot)                  \
    if (!(record).slot) {                             \
        fprintf(out, "%s.%s\n", #record, #slot);      \
        empty++;                                      \
    }
    // Expands to one if-block per pair of ZM_OUTWARD_SLOTS, all in sequence; a slot listed twice
    // is reported twice.
    ZM_OUTWARD_SLOTS(ZM_REPORT_SLOT)
#undef ZM_REPORT_SLOT
    return empty;
}

// The init_session that was in place before bind_slot_report took the slot; null until then, and
// start_session_and_report skips it while null.
static void (*session_start)();

// Runs the earlier session start first, so the report sees every slot that the session start fills
// in, and only then writes the report.
static void start_session_and_report()
{
    if (session_start)
        session_start();
    // Read again here rather than kept from bind_slot_report. An empty value, or a file that
    // cannot be opened for writing, gives no report and no message.
    const char *path = getenv("ZM_SLOT_REPORT");
    // "w" truncates the file, so each session start replaces any earlier report.
    FILE *out = path && path[0] ? fopen(path, "w") : nullptr;
    if (!out)
        return;
    report_empty_slots(out);
    // The closing "end" line tells a reader that the report was written in full, and not cut short
    // by a crash partway through.
    fprintf(out, "end\n");
    fclose(out);
}

void bind_slot_report()
{
    // Binds only when the variable exists. The second test stops a second call from saving
    // start_session_and_report as session_start; if that happened, the function would call itself
    // without end.
    if (!getenv("ZM_SLOT_REPORT") || platform_outward.init_session == start_session_and_report)
        return;
    // The old slot value has to be saved before it is overwritten, or the real session start would
    // be lost.
    session_start = platform_outward.init_session;
    platform_outward.init_session = start_session_and_report;
}
