// The bounds of every call into Lua: the budget clock, the instruction
// count, the allocator's ceiling, and the guarded call that applies them.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <lua.h>
}

#include "platform/loop.h"
#include "script/engine.h"
#include "script/engine_parts.h"

// ---- bounds: time, instructions, the allocator's ceiling ----------------------------

// The count hook runs every BUDGET_SLICE instructions at most; once a call
// is stopped, after every instruction. Some instructions take long (a
// concatenation of large texts, a comparison with the same text already
// there), so the slice adapts: each call begins with a slice of one
// instruction, which doubles while slices take less than SLICE_TARGET_NS on
// the budget clock and shrinks in proportion when one takes longer.
enum { FIRST_SLICE = 1 };
constexpr long long SLICE_TARGET_NS = 2000000;
// The allocator reads the clock once this many bytes were allocated since
// the last reading (one allocation that large included).
enum { ALLOCATION_LOOK_BYTES = 1 << 20 };

static char stop_reason[128];
// The limits of the call stopped last, for the time it ran.
static const ScriptLimits *stopped_limits;

// The coarse monotonic clock in nanoseconds: it costs next to nothing,
// which matters as it is read on every call a script makes; its steps of a
// few milliseconds are small against the budgets.
static long long wall_ns()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The time the thread waited for a processor while it could have run, in
// nanoseconds (the second figure of its schedstat); -1 when the system
// does not say.
static long long processor_wait_ns()
{
    thread_local int schedstat = -2;
    if (schedstat == -2)
        schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (schedstat < 0)
        return -1;
    char text[96];
    ssize_t got = pread(schedstat, text, sizeof text - 1, 0);
    if (got <= 0) {
        close(schedstat);
        schedstat = -1;
        return -1;
    }
    text[got] = 0;
    char *end = nullptr;
    strtoll(text, &end, 10);
    char *after = nullptr;
    long long waited = strtoll(end, &after, 10);
    return after == end ? -1 : waited;
}

int script_time_scale = 1;

// The thread's own time: the monotonic clock less the time the thread
// waited for a processor, so that time spent running and time spent
// waiting on the disk count, and a busy machine's queue does not; its CPU
// time where the system does not say. Reading it costs a system call or
// two, the coarse clock does not: it is read again only once the coarse
// clock has moved.
long long script_thread_time_ns()
{
    thread_local long long seen_wall = -1;
    thread_local long long own = 0;
    long long wall = wall_ns();
    if (wall == seen_wall)
        return own;
    seen_wall = wall;
    struct timespec now;
    long long waited = processor_wait_ns();
    long long next;
    if (waited >= 0) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        next = (long long)now.tv_sec * 1000000000LL + now.tv_nsec - waited;
    } else {
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        next = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
    }
    if (next > own)
        own = next;
    return own;
}

// The thread's CPU time, read again only once the coarse clock has moved
// (the default budget clock).
long long script_thread_cpu_ns()
{
    thread_local long long seen_wall = -1;
    thread_local long long cpu = 0;
    long long wall = wall_ns();
    if (wall != seen_wall) {
        seen_wall = wall;
        struct timespec now;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        cpu = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
    }
    return cpu;
}

// The time budget of the outermost call running, in milliseconds.
static int budget_milliseconds(const ScriptLimits *limits)
{
    return limits->budget_is_frame ? limits->frame_milliseconds : limits->run_milliseconds;
}

static void note_stop(ScriptLimits *limits, int why)
{
    if (limits->stopped != SCRIPT_GOING)
        return;
    limits->stopped = why;
    stopped_limits = limits;
    if (why == SCRIPT_STOP_INSTRUCTIONS)
        snprintf(stop_reason, sizeof stop_reason, "ran past its budget of %lld instructions",
                 limits->budget);
    else if (why == SCRIPT_STOP_QUIT)
        snprintf(stop_reason, sizeof stop_reason, "the game is quitting");
    else
        snprintf(stop_reason, sizeof stop_reason, "ran past %s time budget of %d ms",
                 limits->budget_is_frame ? "the frame's" : "its", budget_milliseconds(limits));
}

// How long the outermost call ran (runs, while it still runs): the longer
// of its time on the budget clock and the time it held the thread.
static long long run_time_ns(const ScriptLimits *limits)
{
    if (limits->depth == 0)
        return limits->last_run_ns;
    long long ran = limits->clock() - limits->started_ns;
    long long held = script_thread_time_ns() - limits->started_held_ns;
    return ran > held ? ran : held;
}

const char *script_stop_reason()
{
    static char text[sizeof stop_reason + 48];
    if (!stopped_limits || stopped_limits->stopped != SCRIPT_STOP_TIME)
        return stop_reason;
    snprintf(text, sizeof text, "%s: it ran for %lld ms", stop_reason,
             run_time_ns(stopped_limits) / 1000000);
    return text;
}

// 1 when the running call is to stop by now: its time on either clock is
// spent, or a quit was asked for (the stop is noted).
static int out_of_time(ScriptLimits *limits)
{
    if (limits->stopped != SCRIPT_GOING)
        return 1;
    if (quit_signal_received())
        note_stop(limits, SCRIPT_STOP_QUIT);
    else if (limits->clock() > limits->deadline_ns ||
             script_thread_time_ns() > limits->held_deadline_ns)
        note_stop(limits, SCRIPT_STOP_TIME);
    return limits->stopped != SCRIPT_GOING;
}

// The state's allocator. While a guarded call runs, growth past the ceiling
// is refused (Lua raises "not enough memory", which the script may catch);
// outside one (the game's own pushes) it never fails, so no error is raised
// where nothing would catch it. Shrinking never fails. A call that
// allocates much reads the clock here too: one instruction (a
// concatenation of large texts) may allocate and copy for a long time.
// Once the call is to stop, large allocations are refused, so that the
// instruction ends at once, and the stop is raised at the next one.
void *script_limited_alloc(void *ud, void *ptr, size_t osize, size_t nsize)
{
    ScriptLimits *limits = static_cast<ScriptLimits *>(ud);
    if (nsize == 0) {
        free(ptr);
        limits->memory_in_use -= osize < limits->memory_in_use ? osize : limits->memory_in_use;
        return nullptr;
    }
    if (nsize > osize && limits->depth > 0) {
        size_t more = nsize - osize;
        if (more > limits->memory_ceiling || limits->memory_in_use > limits->memory_ceiling - more) {
            // The garbage goes before the script's next instruction (Lua 5.1
            // cannot collect inside an allocation), so a script that caught
            // the failure has its room again.
            limits->collection_wanted = 1;
            if (limits->state)
                lua_sethook(limits->state, script_budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, 1);
            return nullptr;
        }
        limits->grown_since_look += more;
        if (limits->grown_since_look >= ALLOCATION_LOOK_BYTES) {
            limits->grown_since_look = 0;
            if (out_of_time(limits)) {
                if (limits->state)
                    lua_sethook(limits->state, script_budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, 1);
                if (more >= ALLOCATION_LOOK_BYTES)
                    return nullptr;
            }
        }
    }
    void *grown = realloc(ptr, nsize);
    if (!grown)
        return nullptr;
    limits->memory_in_use = limits->memory_in_use - osize + nsize;
    return grown;
}

ScriptLimits *script_limits_of(lua_State *L)
{
    void *ud = nullptr;
    if (lua_getallocf(L, &ud) != script_limited_alloc)
        return nullptr;
    return static_cast<ScriptLimits *>(ud);
}

// Raises the stop; from now on every instruction and call raises it again,
// until the outermost call has returned.
static int raise_stop(lua_State *L)
{
    lua_sethook(L, script_budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, 1);
    lua_pushfstring(L, "stopped: %s", stop_reason);
    return lua_error(L);
}

size_t script_memory_ceiling(lua_State *L)
{
    ScriptLimits *limits = script_limits_of(L);
    return limits ? limits->memory_ceiling : SCRIPT_MEMORY_CEILING;
}

void script_check_time(lua_State *L)
{
    ScriptLimits *limits = script_limits_of(L);
    if (limits && limits->depth > 0 && out_of_time(limits))
        raise_stop(L);
}

int script_time_spent(ScriptEngine *engine)
{
    if (!engine || !engine->state || engine->limits.depth == 0)
        return 0;
    ScriptLimits *limits = &engine->limits;
    // What the game does for the script here (console lines, files
    // written) may wait rather than run: the time the thread was held
    // counts in full.
    if (!out_of_time(limits) &&
        script_thread_time_ns() - limits->started_held_ns > limits->allowed_ns)
        note_stop(limits, SCRIPT_STOP_TIME);
    if (limits->stopped == SCRIPT_GOING)
        return 0;
    lua_sethook(engine->state, script_budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, 1);
    return 1;
}

// Runs on every call a script makes (Lua or C function: a C function that
// is slow in a loop is seen at its next call) and every slice of
// instructions (counted for the running call, of any coroutine: each thread
// has its own count, inherited from the one that made it). Every call into
// the game is charged, however long it took.
void script_budget_hook(lua_State *L, lua_Debug *ar)
{
    ScriptLimits *limits = script_limits_of(L);
    if (!limits || limits->depth == 0)
        return;
    if (limits->collection_wanted) {
        limits->collection_wanted = 0;
        lua_gc(L, LUA_GCCOLLECT, 0);
        limits->memory_after_collection = limits->memory_in_use;
    }
    if (ar->event == LUA_HOOKCOUNT && limits->stopped == SCRIPT_GOING) {
        int count = lua_gethookcount(L);
        limits->used += count;
        long long now = limits->clock();
        long long took = now - limits->slice_began_ns;
        limits->slice_began_ns = now;
        long long next = count * 2LL;
        if (took > SLICE_TARGET_NS)
            next = count * SLICE_TARGET_NS / took;
        next = next < 1 ? 1 : next > BUDGET_SLICE ? (long long)BUDGET_SLICE : next;
        if (next != count)
            lua_sethook(L, script_budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, (int)next);
        if (limits->used >= limits->budget)
            note_stop(limits, SCRIPT_STOP_INSTRUCTIONS);
    }
    if (out_of_time(limits))
        raise_stop(L);
}

void script_begin_frame(ScriptEngine *engine)
{
    if (engine) {
        engine->limits.frame_spent_ns = 0;
        engine->limits.frame_number++;
    }
}

// A full collection, guarded: nothing it runs can end the program, and the
// memory ceiling holds while it runs.
static int collect_body(lua_State *L)
{
    ScriptLimits *limits = static_cast<ScriptLimits *>(lua_touserdata(L, 1));
    limits->depth++;
    lua_gc(L, LUA_GCCOLLECT, 0);
    limits->depth--;
    return 0;
}

// The protected call is made outside the ceiling (its own few bytes must
// not be refused on a full state); the collection inside it is bounded.
static void guarded_collection(lua_State *L, ScriptLimits *limits)
{
    int depth = limits->depth;
    limits->depth = 0;
    int top = lua_gettop(L);
    lua_cpcall(L, collect_body, limits);
    lua_settop(L, top);
    limits->depth = depth;
    limits->memory_after_collection = limits->memory_in_use;
}

int script_guarded_call(ScriptEngine *engine, int budget, ScriptCFunction body, void *ud)
{
    lua_State *L = engine->state;
    ScriptLimits *limits = &engine->limits;
    int outermost = limits->depth == 0;
    long long started = 0;
    if (outermost) {
        // A quit asked for: nothing more runs.
        if (quit_signal_received())
            return SCRIPT_CALL_SKIPPED;
        started = limits->clock();
        long long allowed;
        if (budget == SCRIPT_BUDGET_RUN) {
            limits->budget = limits->run_instructions;
            limits->budget_is_frame = 0;
            allowed = limits->run_milliseconds * 1000000LL * script_time_scale;
        } else {
            limits->budget = limits->hook_instructions;
            limits->budget_is_frame = 1;
            allowed = limits->frame_milliseconds * 1000000LL * script_time_scale -
                      limits->frame_spent_ns;
            // The frame's time went to the calls before (the one that spent
            // it was stopped and told so): this one waits for the next frame.
            if (allowed <= 0)
                return SCRIPT_CALL_SKIPPED;
        }
        limits->started_ns = started;
        limits->deadline_ns = started + allowed;
        limits->allowed_ns = allowed;
        limits->started_held_ns = script_thread_time_ns();
        limits->held_deadline_ns = limits->started_held_ns + allowed * SCRIPT_HELD_BUDGETS;
        limits->grown_since_look = 0;
        limits->slice_began_ns = started;
        limits->used = 0;
        limits->stopped = SCRIPT_GOING;
        lua_sethook(L, script_budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, FIRST_SLICE);
    } else if (budget == SCRIPT_BUDGET_RUN && limits->budget < limits->run_instructions) {
        // A script run from inside a hook may take a script run's
        // instructions (counted from the start of the outermost call), but
        // not more of the frame's time.
        limits->budget = limits->run_instructions;
    }
    limits->depth++;
    int status = lua_cpcall(L, body, ud);
    int stopped = limits->stopped;
    // What a call piled up goes at once when it was stopped, met the
    // ceiling, or left the state more than half full with that much new
    // since the last such collection (Lua's own pace would leave it in the
    // way of the next calls, whose allocations would fail meanwhile). It
    // runs in a protected call, under the ceiling, and runs no script code:
    // the only finalisers are io's own.
    size_t half = limits->memory_ceiling / 2;
    if ((outermost && stopped != SCRIPT_GOING) || status == LUA_ERRMEM ||
        (limits->memory_in_use > half &&
         limits->memory_in_use > limits->memory_after_collection + half / 2)) {
        lua_sethook(L, script_budget_hook, 0, 0);
        guarded_collection(L, limits);
        lua_sethook(L, script_budget_hook, LUA_MASKCOUNT | LUA_MASKCALL,
                    stopped != SCRIPT_GOING ? 1 : BUDGET_SLICE);
    }
    limits->depth--;
    if (outermost) {
        limits->last_call_ns = limits->clock() - started;
        long long held = script_thread_time_ns() - limits->started_held_ns;
        limits->last_run_ns = limits->last_call_ns > held ? limits->last_call_ns : held;
        if (budget != SCRIPT_BUDGET_RUN)
            limits->frame_spent_ns += limits->last_call_ns;
    }
    if (stopped != SCRIPT_GOING)
        return SCRIPT_CALL_STOPPED;
    return status == 0 ? SCRIPT_CALL_OK : SCRIPT_CALL_FAILED;
}

void script_forget_stop(const ScriptLimits *limits)
{
    if (stopped_limits == limits)
        stopped_limits = nullptr;
}
