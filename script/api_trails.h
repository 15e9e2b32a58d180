// Lua API functions on the fighters' motion trails, which live with the
// renderer (render/trails.h).
#pragma once

struct lua_State;
struct ScriptApiFunction;

int lua_set_trail_color(lua_State *L);
int lua_add_trail_particle(lua_State *L);

// The two functions in registration order ("set_trail_color",
// "add_trail_particle"), ended by a null name.
extern const ScriptApiFunction trail_api_functions[];
// Registers them as globals of the state.
void register_trail_api(lua_State *L);
