// Everything a script reaches, in one table: every function of the Lua
// libraries it is offered (base with coroutine, string, table, math, io),
// every method of its io files, every game function the engine registers
// and every console command its run_cmd may run. Each row says what the
// work of a call grows with, what holds it, and what the call may write.
// What the table does not list is not offered: the engine takes every
// other function out of the state it builds, and the console refuses a
// script any other command.
#pragma once

struct lua_State;

enum ReachKind {
    REACH_LUA = 0,    // a library function: "unpack", "string.rep", "io.open"
    REACH_FILE = 1,   // a method of io files: "read" (file:read)
    REACH_GAME = 2,   // a game function, a global: "draw_text"
    REACH_COMMAND = 3 // a console command by its name: "exec"
};

struct ReachRow {
    int kind;            // ReachKind
    const char *name;
    const char *cost;    // what the work of one call grows with
    const char *bound;   // what holds it
    const char *writes;  // what it may write or change outside the state
};

// Every row, ended by one with a null name.
extern const ReachRow script_reach[];

// The row of kind and name, or null.
const ReachRow *find_reach_row(int kind, const char *name);
// 1 when a script's run_cmd may run the console command of that name.
int script_reaches_command(const char *name);

// In the state being built (inside a protected call, after the libraries
// and the game functions are in place): takes out every function of the
// globals, of the library tables and of the files' methods that has no row.
void offer_only_reached(lua_State *L);
