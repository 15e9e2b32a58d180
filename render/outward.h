// The renderer's calls upward: the one record through which the drawing
// reaches the layers above it (the shell's message console, menus, looks
// and spectators; the scripts' textures). The renderer
// knows no console, menu or Lua: fill_render_outward (shell/app.cpp, in
// this header's order) fills every slot and start-up checks it.
#pragma once

#include <cstdint>

struct RenderOutward {
    // ---- what the HUD reads beyond the match records ----
    int (*console_line_count)();      // lines the console holds
    int (*console_capacity)();        // lines the console can hold
    void (*console_set_rows)(int rows, int x, int first_row_y, int row_height);
    void (*console_scroll)(int position);   // -1: last row
    int (*menu_state)();              // 0 in game, 16 the multiplayer page
    // The rows the spectator list moves down (below the bout list's names).
    int (*spectator_offset)();
    // A fighter's display text for the name row ("" for none).
    const char *(*fighter_display_text)(int player);
    // The drawn cursor: whether joints may be commanded now and what the
    // pointer is over (0 nothing, 1 a joint, 2 a hand).
    int (*can_command_joint)();
    int (*pick_kind)();

    // ---- the scripts' textures, made again and freed with the GL context ----
    void (*reload_script_textures)();
    void (*free_script_textures)();
};
extern RenderOutward render_outward;

// 0 when a font start-up failure may end the program (the default).
extern int keep_running_without_fonts;
