// What the engine's own files share: the budget's allocator and hook
// (script/budget.cpp), the state's building and the loading of code
// (script/state.cpp). Not for use outside script/engine*.cpp,
// script/budget.cpp and script/state.cpp.
#pragma once

#include <cstddef>

struct lua_State;
struct lua_Debug;
struct ScriptLimits;

// The count hook runs every this many instructions at most.
enum { BUDGET_SLICE = 1000 };

// The state's allocator, with the limits as its user data.
void *script_limited_alloc(void *ud, void *ptr, size_t osize, size_t nsize);
// The hook that charges instructions and calls to the running call.
void script_budget_hook(lua_State *L, lua_Debug *ar);
// The limits of a state the engine made; null for any other state (a test's
// or a fuzzer's own), whose calls have no budget.
ScriptLimits *script_limits_of(lua_State *L);
// Forgets limits as those of the call stopped last (their state is closed).
void script_forget_stop(const ScriptLimits *limits);

// Opens the libraries and registers the API (runs inside lua_cpcall).
int build_script_state(lua_State *L);
// Compiles the file at path into a function on the stack (0), or pushes
// the message (1).
int load_script_chunk(lua_State *L, const char *path);
// A script's name below the scripts' folder: the game's path rule.
int is_safe_script_name(const char *name);
// Why a script may not load path, or null when it may.
const char *script_path_refusal(const char *path, size_t length);
