// The script engine: the program's one Lua 5.1 state, the standard
// libraries it opens, the API functions and global values it registers,
// and the loader of the scripts under "data/script/".
#pragma once

#include <cstddef>
#include <thread>

#include "script/write_ledger.h"

struct lua_State;
typedef int (*ScriptCFunction)(lua_State *L);

// The bounds of every call into Lua.
// - Time: the calls into Lua of one frame (hooks, announce_callback,
//   remove_hooks, the collections after them) share one time budget
//   (script_begin_frame starts the next frame's); a script load has a
//   budget of its own. The budget is judged on the budget clock, the
//   thread's CPU time unless a test drives its own, so a busy machine
//   does not cut a script short. The time a call holds the thread (the
//   wall clock less the time the thread waited for a processor: waits on
//   the disk or on the renderer's threads count) is bounded too, to
//   SCRIPT_HELD_BUDGETS budgets, and between the lines of a console script
//   a script runs to one budget. The clock is read as the script runs:
//   every so many instructions (fewer when instructions take long), on
//   every function call it makes (so a C function called in a loop counts
//   too), at large allocations (one concatenation of big texts is one
//   instruction), inside the long C functions and between the lines of a
//   console script a script runs. Every call into the game is charged in
//   full. A quit asked for by signal stops the running call at once.
// - Instructions: a hook and a script run each get an instruction budget
//   (the calls they make into Lua again, such as a hook fired from inside a
//   script, share it).
// - Memory: the state may hold at most the memory ceiling while a call
//   runs; an allocation past it fails with Lua's "not enough memory",
//   which a script may catch.
// - Files: what scripts make the game write, in the whole run, is counted
//   by the write ledger (script/write_ledger.h).
enum {
    SCRIPT_HOOK_INSTRUCTIONS = 20000000,
    SCRIPT_RUN_INSTRUCTIONS = 200000000,
    SCRIPT_FRAME_MILLISECONDS = 100,
    SCRIPT_RUN_MILLISECONDS = 2000,
    // The time a call may hold the thread, in budgets, whatever the budget
    // clock says.
    SCRIPT_HELD_BUDGETS = 5,
};
constexpr size_t SCRIPT_MEMORY_CEILING = (size_t)256 << 20;

// What stopped the running call: nothing, its instructions, its time, a
// quit asked for by signal.
enum { SCRIPT_GOING = 0, SCRIPT_STOP_INSTRUCTIONS, SCRIPT_STOP_TIME, SCRIPT_STOP_QUIT };

// A clock in nanoseconds that only goes forward.
typedef long long (*ScriptClock)();

struct ScriptLimits {
    long long hook_instructions;   // 0 until the state is made: the defaults above
    long long run_instructions;
    size_t memory_ceiling;
    int frame_milliseconds;        // likewise 0 until then
    int run_milliseconds;
    ScriptClock clock;             // the budget clock; null until then: the thread's CPU time
    size_t memory_in_use;          // bytes the state holds now
    size_t memory_after_collection; // ... after the last full collection after a call
    size_t grown_since_look;       // bytes allocated since the clock was last read
    long long budget;              // of the outermost call running
    long long used;                // instructions it has run
    long long slice_began_ns;      // the last count hook (budget clock)
    long long started_ns;          // its start on the budget clock
    long long deadline_ns;         // its end on the budget clock
    long long allowed_ns;          // its budget
    long long started_held_ns;     // its start on the thread's own time
    long long held_deadline_ns;    // ... and the most it may hold the thread
    int budget_is_frame;           // 1: the frame's budget, 0: a load's own
    long long frame_spent_ns;      // spent in Lua in this frame (budget clock)
    long long frame_number;        // frames begun (script_begin_frame)
    long long last_call_ns;        // time of the last outermost call (budget clock)
    long long last_run_ns;         // ... the longer of that and the time it held the thread
    int collection_wanted;         // an allocation was refused: collect at the next hook
    lua_State *state;              // the state these limits bound
    int depth;                     // guarded calls running, nested
    int stopped;                   // SCRIPT_GOING or what stopped it
};

// One heap object for the whole run (get_script_engine, shell/app.h).
struct ScriptEngine {
    lua_State *state;   // null until init_script_engine runs
    int error_flag;     // 0 after a script loaded and ran, 1 after a failure
    // The thread that created the state: the only one that may use it.
    std::thread::id owner;
    ScriptLimits limits;
    WriteLedger writes;   // what scripts made the game write in this run
};

// How a guarded call ended. SKIPPED: the frame's time was spent before it
// began, so it did not run.
enum { SCRIPT_CALL_OK = 0, SCRIPT_CALL_FAILED = 1, SCRIPT_CALL_STOPPED = 2, SCRIPT_CALL_SKIPPED = 3 };
// Which budget a guarded call gets when it is the outermost one.
enum { SCRIPT_BUDGET_HOOK = 0, SCRIPT_BUDGET_RUN = 1 };

// Runs body in a protected call (lua_cpcall: ud is its only argument, a
// light userdata) under the budgets. On failure the error value is left on
// the stack's top (after a stop it may not be there: restore the top).
// SCRIPT_CALL_STOPPED: the call ran out of time or instructions; a pcall
// inside the script cannot hold the stop back, as every further
// instruction and call raises it again, up to the outermost call. After a
// stop or a failed allocation the garbage is collected, guarded as well.
int script_guarded_call(ScriptEngine *engine, int budget, ScriptCFunction body, void *ud);
// Why the last stopped call stopped, as a phrase ("ran past the frame's
// time budget of 100 ms: it ran for 2310 ms"; the time is the longer of
// the call's time on the budget clock and the time it held the thread).
const char *script_stop_reason();
// A new frame: the calls into Lua from here on share a fresh time budget.
void script_begin_frame(ScriptEngine *engine);
// Inside a guarded call of the engine's state: raises the stop when the
// call's time is spent. Long C functions call it as they go; elsewhere it
// does nothing.
void script_check_time(lua_State *L);
// The same for C++ code that may not raise an error in the middle (the
// console's script runner): 1 when the running guarded call is to stop
// (the stop is noted and raised at the script's next instruction), 0 when
// it may go on or no guarded call runs.
int script_time_spent(ScriptEngine *engine);
// The thread's own time in nanoseconds: the monotonic clock less the time
// the thread waited for a processor (its CPU time where the system does
// not say).
long long script_thread_time_ns();
// The thread's CPU time in nanoseconds (the default budget clock).
long long script_thread_cpu_ns();
// One line on what a script's bound did, on standard error and in the
// message console (not offered to the console hook).
void script_tell_player(const char *line);
// The memory ceiling of the engine's state (the default for another).
size_t script_memory_ceiling(lua_State *L);

// 1 when the engine's state exists and the calling thread owns it.
int script_engine_usable(const ScriptEngine *engine);
// The error message at the top of the stack, whatever its type.
const char *script_error_text(lua_State *L);

// The program version that scripts see as ZYLOMACH_VERSION.

// A row of the API registration table: a Lua global name and its function.
struct ScriptApiFunction {
    const char *name;
    ScriptCFunction function;
};
// The registration table in registration order, ended by a null name.
extern const ScriptApiFunction script_api_functions[];

// Sets state to null and error_flag to 0, then runs init_script_engine and
// returns its result.
int create_script_engine(ScriptEngine *engine);
// Builds the state (libraries base, math, string, table, io; the API
// functions; the global tables), clears the hooks and returns the result of
// loading "startup.lua" (0 or 1).
int init_script_engine(ScriptEngine *engine);
// Closes the Lua state (state becomes null).
void destroy_script_engine(ScriptEngine *engine);
// Loads and runs one script. The request is "file [argument]": the file
// relative to "data/script/" (at most 64 bytes; subfolders allowed, no
// absolute path and no ".." component) and an optional argument word (at
// most 32 bytes) that the script sees as ARG1. Every file other than
// "startup.lua" first clears the hooks and runs "startup.lua" again.
// 0 on success, 1 on failure (reported on standard error); error_flag is
// set to the same value.
int load_script_file(ScriptEngine *engine, const char *request);

// How many times every budget's time is stretched (1 unless set): the
// game stretches it in a build with AddressSanitizer, whose checked code
// runs that much slower.
extern int script_time_scale;
