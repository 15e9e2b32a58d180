/*
 * Lua functions that set fighter colours, decals and body textures. Each checks its arguments
 * through the api_* helpers, then writes either straight into fighter_looks (blood, impact, ghost,
 * joint highlights, gradient tints) or into the fighter's customisation record through
 * script_shell.custom_colour, after which push_look or reload_player_textures makes the drawing
 * follow the record. Texture and GL work (gradients, decals, body textures) runs only when
 * script_gl_ready is set.
 */
#include "script/api_colours.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "render/fighter_draw.h"
#include "render/scene.h"
#include "render/texture.h"
#include "script/api_game.h"
#include "script/api_support.h"
#include "script/script_textures.h"
#include "core/palette.h"
#include "core/text.h"

namespace {

const char PLAYER_RANGE[] = "player index out of range";
const char BODY_RANGE[] = "body index out of range";
// Decal text is at most 10 bytes; the other two are the palette colours of an indicated and of a
// plain joint.
enum { DECAL_TEXT_MAX = 10, HIGHLIGHT_ON = 11, HIGHLIGHT_OFF = 23 };
// The bodies set_torso_color paints; these and body 0 are the ones kept out of gradients.
const int torso_bodies[4] = {1, 2, 5, 8};

void colour_rgb(int colour, float rgb[3])
{
    // Zeroed first, so any channel palette_colour does not write stays black.
    rgb[0] = rgb[1] = rgb[2] = 0;
    palette_colour(colour, rgb);
}

// Stores a colour in the fighter's customisation record, which the
// drawing's look follows (push_look).
void store_colour(int p, int field, int part, int colour)
{
    // Nothing is stored when the record gives no slot for this player, field and part.
    if (int *slot = script_shell.custom_colour(p, field, part))
        *slot = colour;
}

// The fighter's look follows its record again.
void push_look(int p)
{
    script_shell.push_look(p);
}

// (player, colour) with the usage text, the player check and the colour check.
void player_and_colour(lua_State *L, const char *usage, int *p, int *colour)
{
    api_need_args(L, 2, usage);
    *p = api_player(L, 1, PLAYER_RANGE);
    *colour = api_colour(L, 2);
}

int set_gradient_side(lua_State *L, const char *usage, int field)
{
    int p, c;
    player_and_colour(L, usage, &p, &c);
    // Writes only the record's gradient entries, then rebuilds the player's textures from it.
    for (int b = 0; b < NUM_BODIES; b++)
        if (is_gradient_body(b))
            store_colour(p, field, b, c);
    script_shell.reload_player_textures(p);
    return 0;
}

}  // namespace

int is_gradient_body(int b)
{
    // Out-of-range indices also give 0.
    return b >= 0 && b < NUM_BODIES && b != 0 && b != 1 && b != 2 && b != 5 && b != 8;
}

int lua_get_color_info(lua_State *L)
{
    api_need_args(L, 1, "Usage: color_table = get_color_info(integer color_index)\n");
    int c = api_colour(L, 1);
    char name[64] = "";
    get_colour_name(c, name, sizeof name);
    float rgb[3];
    colour_rgb(c, rgb);
    // A table {name, r, g, b}, pre-sized for the four fields.
    lua_createtable(L, 0, 4);
    lua_pushstring(L, name);
    lua_setfield(L, -2, "name");
    const char *keys[3] = {"r", "g", "b"};
    for (int k = 0; k < 3; k++) {
        lua_pushnumber(L, rgb[k]);
        lua_setfield(L, -2, keys[k]);
    }
    return 1;
}

int lua_set_blood_color(lua_State *L)
{
    int p, c;
    player_and_colour(L, "Usage: set_blood_color(integer player, integer color)", &p, &c);
    // A direct write to the drawing's look, with no record change and no push_look.
    fighter_looks[p].blood_colour = c;
    return 0;
}

int lua_set_ground_impact_color(lua_State *L)
{
    int p, c;
    player_and_colour(L, "Usage: set_ground_impact_color(integer player, integer color)", &p, &c);
    fighter_looks[p].impact_colour = c;
    return 0;
}

int lua_set_timex_color(lua_State *L)
{
    int p, c;
    player_and_colour(L, "Usage: set_timex_color(integer player, integer color)", &p, &c);
    store_colour(p, CUSTOM_TIMER, 0, c);
    push_look(p);
    return 0;
}

int lua_set_ghost_color(lua_State *L)
{
    int p, c;
    player_and_colour(L, "Usage: set_ghost_color(integer player, integer color)", &p, &c);
    // The ghost copies follow the fighters in the player records, and a
    // ghost is drawn in its own record's ghost colour.
    int ghost = p + match_state.num_players;
    if (ghost < MAX_PLAYERS)
        fighter_looks[ghost].ghost_colour = c;
    return 0;
}

int lua_set_torso_color(lua_State *L)
{
    int p, c;
    player_and_colour(L, "Usage: set_torso_color(integer player, integer color)\n", &p, &c);
    for (int b : torso_bodies)
        store_colour(p, CUSTOM_BODY, b, c);
    push_look(p);
    return 0;
}

int lua_set_body_color(lua_State *L)
{
    api_need_args(L, 3, "Usage: set_body_color(integer player, integer body_index, integer color)");
    int p = api_player(L, 1, PLAYER_RANGE);
    int b = api_index(L, 2, NUM_BODIES - 1, BODY_RANGE);
    int c = api_colour(L, 3);
    store_colour(p, CUSTOM_BODY, b, c);
    push_look(p);
    return 0;
}

int lua_set_joint_color(lua_State *L)
{
    api_need_args(L, 3, "Usage: set_joint_color(integer player, integer relax, integer force)");
    int p = api_player(L, 1, PLAYER_RANGE);
    int relax = api_colour(L, 2);
    int force = api_colour(L, 3);
    for (int j = 0; j < NUM_JOINTS; j++) {
        store_colour(p, CUSTOM_RELAX, j, relax);
        store_colour(p, CUSTOM_FORCE, j, force);
    }
    push_look(p);
    return 0;
}

int lua_set_joint_relax_color(lua_State *L)
{
    int p, c;
    player_and_colour(L, "Usage: set_joint_relax_color(integer player, integer color)", &p, &c);
    for (int j = 0; j < NUM_JOINTS; j++)
        store_colour(p, CUSTOM_RELAX, j, c);
    push_look(p);
    return 0;
}

int lua_set_joint_force_color(lua_State *L)
{
    int p, c;
    player_and_colour(L, "Usage: set_joint_force_color(integer player, integer color)", &p, &c);
    for (int j = 0; j < NUM_JOINTS; j++)
        store_colour(p, CUSTOM_FORCE, j, c);
    push_look(p);
    return 0;
}

int lua_set_gradient_primary_color(lua_State *L)
{
    return set_gradient_side(L, "Usage: set_gradient_primary_color(integer player, integer color)",
                             CUSTOM_GRADIENT1);
}

int lua_set_gradient_secondary_color(lua_State *L)
{
    return set_gradient_side(L, "Usage: set_gradient_secondary_color(integer player, integer color)",
                             CUSTOM_GRADIENT2);
}

int lua_set_gradient_color(lua_State *L)
{
    api_need_args(L, 3, "Usage: set_gradient_color(number player, number color1, number color2)\n");
    int p = api_player(L, 1, PLAYER_RANGE);
    int c1 = api_colour(L, 2);
    int c2 = api_colour(L, 3);
    // Unchanged when the gradient parts already carry these two colours
    // (the first gradient part speaks for all of them).
    int *a = script_shell.custom_colour(p, CUSTOM_GRADIENT1, 3);
    int *b = script_shell.custom_colour(p, CUSTOM_GRADIENT2, 3);
    if (a && b && *a == c1 && *b == c2)
        return 0;
    float rgb1[3], rgb2[3];
    colour_rgb(c1, rgb1);
    colour_rgb(c2, rgb2);
    // Unlike the primary and secondary setters, this writes the tints and GL gradients itself
    // instead of reloading textures. The tint is the colour itself when both colours match and
    // white otherwise.
    for (int b = 0; b < NUM_BODIES; b++) {
        if (!is_gradient_body(b))
            continue;
        store_colour(p, CUSTOM_GRADIENT1, b, c1);
        store_colour(p, CUSTOM_GRADIENT2, b, c2);
        float *tint = fighter_looks[p].body_tint[b];
        for (int k = 0; k < 3; k++)
            tint[k] = c1 == c2 ? rgb1[k] : 1.0f;
        fighter_looks[p].body_tinted[b] = 1;
        if (script_gl_ready)
            set_player_body_gradient(p, b, rgb1, rgb2);
    }
    return 0;
}

int lua_indicate_joint(lua_State *L)
{
    api_need_args(L, 2, "Usage: indicate_joint(integer player, integer joint, integer indicate)\n");
    int p = api_player(L, 1, PLAYER_RANGE);
    int j = api_index(L, 2, NUM_JOINTS - 1, "joint index out of range");
    // The third argument is optional (only two are required); without it the joint is turned off.
    int on = lua_gettop(L) >= 3 && api_whole_or_zero(L, 3) != 0;
    colour_rgb(on ? HIGHLIGHT_ON : HIGHLIGHT_OFF, fighter_looks[p].joint_highlight[j]);
    fighter_looks[p].joint_indicated[j] = on;
    return 0;
}

int lua_set_decal(lua_State *L)
{
    api_need_args(L, 4,
                  "Usage: set_decal(integer player_index, integer body_index, string text, number color)\n");
    int p = api_player(L, 1, PLAYER_RANGE);
    int b = api_index(L, 2, NUM_BODIES - 1, BODY_RANGE);
    size_t length = 0;
    const char *text = luaL_checklstring(L, 3, &length);
    // Refuses text over 10 bytes and text with an embedded NUL: "a\0b" has length 3 but strlen 1.
    if (length > DECAL_TEXT_MAX || strlen(text) != length)
        return luaL_error(L, "text too long");
    api_colour(L, 4);
    script_shell.set_custom_decal(p, b, text);
    if (script_gl_ready)
        set_player_body_decal(p, b, text);
    return 0;
}

int lua_set_body_texture(lua_State *L)
{
    api_need_args(L, 2,
                  "Usage: set_body_texture(int body, int number) where body=bodyparts and number=texture number\n");
    int b = api_index(L, 1, NUM_BODIES - 1, BODY_RANGE);
    int number = api_whole(L, 2);
    char name[64];
    // Texture name is the body's built-in name followed by the number, e.g. a body named X with
    // number 3 gives X3.
    snprintf(name, sizeof name, "%s%i", builtin_body_table[b].name, number);
    bool loaded = false;
    TgaResult r = TGA_OK;
    if (script_gl_ready)
        for (int p = 0; p < SLOT_PLAYERS; p++)
            if (Texture *slot = player_body_textures[p][b]) {
                // Loads into every player slot that has a texture for this body; loaded becomes
                // true if any load succeeds, while r keeps only the last result.
                r = texture_load_result(slot, "data/script/customise", name,
                                        SCRIPT_BODY_TEXTURE_BYTES);
                loaded = r == TGA_OK || loaded;
            }
    // The budget message follows the last slot's result alone.
    if (r == TGA_OVER_BUDGET)
        print_diagnostic("set_body_texture: %s is larger than 512 x 512 pixels", name);
    if (loaded)
        return 0;
    // When nothing loaded, including when GL is not ready, the number is handed back as one
    // result; a successful load returns none.
    lua_pushinteger(L, number);
    return 1;
}
