// Lua API on the fighters' motion trails. The arguments are checked here;
// the trails themselves live with the renderer.
#include "script/api_trails.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "script/api_colours.h"
#include "script/api_support.h"
#include "script/engine.h"
#include "core/palette.h"
#include "render/trails.h"

// Switches the player's four trails on (colour 1..67: their points take the
// colour's RGB) or off (colour 0).
static void set_player_trail_colour(int player, int colour)
{
    // Stays black when the colour is 0, so switched-off trails also have their point colour reset
    // to zero.
    float rgb[3] = {0, 0, 0};
    if (colour > 0)
        palette_colour(colour, rgb);
    for (int t = 0; t < TRAILS_PER_PLAYER; t++) {
        TrailRibbon *r = trail_ribbon(player, t);
        // Trails the renderer has no ribbon for are passed over, and the other trails are still
        // set.
        if (!r)
            continue;
        // Any nonzero colour switches the trail on, and 0 switches it off, in the same pass that
        // sets the colour.
        r->enabled = colour != 0;
        trail_set_point_color(r, rgb);
    }
}

const ScriptApiFunction trail_api_functions[] = {
    {"set_trail_color", lua_set_trail_color},
    {"add_trail_particle", lua_add_trail_particle},
    {nullptr, nullptr},
};

void register_trail_api(lua_State *L)
{
    // Stops at the row with the null name, so that row itself is never registered.
    for (const ScriptApiFunction *f = trail_api_functions; f->name; f++)
        lua_register(L, f->name, f->function);
}

int lua_set_trail_color(lua_State *L)
{
    api_need_args(L, 2, "Usage: set_trail_color(integer player, integer color)");
    int player = api_player(L, 1, "player index out of range");
    int colour = api_colour(L, 2);
    set_player_trail_colour(player, colour);
    return 0;
}

int lua_add_trail_particle(lua_State *L)
{
    const char *usage =
        "Usage: add_trail_particle(integer player, integer emitter_id, number pt1_x, number pt1_y, "
        "number pt1_z, number pt2_x, number pt2_y, number pt2_z)";
    api_need_args(L, 8, usage);
    int player = api_player(L, 1, "player index out of range");
    int emitter = api_index(L, 2, 3, "Emitter index out of range");
    float a[3], b[3];
    // Each pass reads one axis of both points: k = 0 takes argument 3 (pt1_x) and argument 6
    // (pt2_x).
    for (int k = 0; k < 3; k++) {
        a[k] = (float)api_finite(L, 3 + k, API_WORLD_LIMIT, usage);
        b[k] = (float)api_finite(L, 6 + k, API_WORLD_LIMIT, usage);
    }
    trail_add_point(trail_ribbon(player, emitter), a, b, 1);
    // Returns no values to Lua.
    return 0;
}
