#include "script/engine.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/records.h"
#include "core/paths.h"
#include "core/safe_file.h"
#include "script/api_colours.h"
#include "script/api_draw.h"
#include "script/api_fighters.h"
#include "script/api_game.h"
#include "script/hooks.h"
#include "core/text.h"
#include "platform/loop.h"
#include "script/long_calls.h"
#include "script/patterns.h"
#include "script/reach.h"
#include "script/script_io.h"


// The API functions in registration order (117 rows, set_event_hook first
// and export_mod last); the engine registers whatever the table holds.
const ScriptApiFunction script_api_functions[] = {
    {"set_event_hook", lua_set_event_hook},
    {"echo", lua_echo},
    {"run_cmd", lua_run_cmd},
    {"start_new_game", lua_start_new_game},
    {"freeze_game", lua_freeze_game},
    {"unfreeze_game", lua_unfreeze_game},
    {"is_game_frozen", lua_is_game_frozen},
    {"step_game", lua_step_game},
    {"step_to_end", lua_step_to_end},
    {"edit_game", lua_edit_game},
    {"rewind_replay", lua_rewind_replay},
    {"set_ghost", lua_set_ghost},
    {"get_ghost", lua_get_ghost},
    {"set_default_rules", lua_set_default_rules},
    {"open_menu", lua_open_menu},
    {"get_shift_key_state", lua_get_shift_key_state},
    {"get_world_state", lua_get_world_state},
    {"get_bouts", lua_get_bouts},
    {"get_customs", lua_get_customs},
    {"get_spectators", lua_get_spectators},
    {"get_player_info", lua_get_player_info},
    {"get_game_rules", lua_get_game_rules},
    {"get_window_size", lua_get_window_size},
    {"get_option", lua_get_option},
    {"set_option", lua_set_option},
    {"load_player", lua_load_player},
    {"get_camera_info", lua_get_camera_info},
    {"set_camera_pos", lua_set_camera_pos},
    {"set_camera_lookat", lua_set_camera_lookat},
    {"get_joint_info", lua_get_joint_info},
    {"get_head_info", lua_get_head_info},
    {"get_body_info", lua_get_body_info},
    {"set_body_pos", lua_set_body_pos},
    {"set_body_sides", lua_set_body_sides},
    {"set_body_rotation", lua_set_body_rotation},
    {"get_joint_screen_pos", lua_get_joint_screen_pos},
    {"get_screen_pos", lua_get_screen_pos},
    {"set_joint_state", lua_set_joint_state},
    {"set_joint_radius", lua_set_joint_radius},
    {"get_joint_radius", lua_get_joint_radius},
    {"set_joint_pos", lua_set_joint_pos},
    {"get_joint_pos", lua_get_joint_pos},
    {"get_joint_pos2", lua_get_joint_pos2},
    {"get_grip_lock", lua_get_grip_lock},
    {"get_grip_info", lua_get_grip_info},
    {"set_grip_info", lua_set_grip_info},
    {"open_url", lua_open_url},
    {"dismember_joint", lua_dismember_joint},
    {"fracture_joint", lua_fracture_joint},
    {"get_joint_dismember", lua_get_joint_dismember},
    {"get_joint_fracture", lua_get_joint_fracture},
    {"init_mod_world", lua_init_mod_world},
    {"screenshot", lua_screenshot},
    {"set_fov", lua_set_fov},
    {"get_body_linear_vel", lua_get_body_linear_vel},
    {"get_body_angular_vel", lua_get_body_angular_vel},
    {"set_body_force", lua_set_body_force},
    {"set_body_torque", lua_set_body_torque},
    {"select_player", lua_select_player},
    {"disable_sound", lua_disable_sound},
    {"enable_sound", lua_enable_sound},
    {"set_volume", lua_set_volume},
    {"get_volume", lua_get_volume},
    {"load_texture", lua_load_texture},
    {"set_color", lua_set_color},
    {"get_color_info", lua_get_color_info},
    {"set_blood_color", lua_set_blood_color},
    {"set_joint_color", lua_set_joint_color},
    {"set_joint_relax_color", lua_set_joint_relax_color},
    {"set_joint_force_color", lua_set_joint_force_color},
    {"set_body_color", lua_set_body_color},
    {"set_torso_color", lua_set_torso_color},
    {"set_ghost_color", lua_set_ghost_color},
    {"set_ground_impact_color", lua_set_ground_impact_color},
    {"set_gradient_color", lua_set_gradient_color},
    {"set_gradient_primary_color", lua_set_gradient_primary_color},
    {"set_gradient_secondary_color", lua_set_gradient_secondary_color},
    {"indicate_joint", lua_indicate_joint},
    {"set_decal", lua_set_decal},
    {"draw_ground_impact", lua_draw_ground_impact},
    {"set_timex_color", lua_set_timex_color},
    {"set_trail_color", lua_set_trail_color},
    {"add_trail_particle", lua_add_trail_particle},
    {"set_body_texture", lua_set_body_texture},
    {"draw_quad", lua_draw_quad},
    {"draw_disk", lua_draw_disk},
    {"draw_text", lua_draw_text},
    {"draw_right_text", lua_draw_right_text},
    {"draw_centered_text", lua_draw_centered_text},
    {"draw_chat_input", lua_draw_chat_input},
    {"draw_chat_messages", lua_draw_chat_messages},
    {"draw_boxed_text", lua_draw_boxed_text},
    {"get_errno", lua_get_errno},
    {"draw_sphere", lua_draw_sphere},
    {"draw_sphere_m", lua_draw_sphere_m},
    {"draw_box", lua_draw_box},
    {"draw_box_m", lua_draw_box_m},
    {"draw_capsule", lua_draw_capsule},
    {"draw_capsule_m", lua_draw_capsule_m},
    {"get_num_blood_particles", lua_get_num_blood_particles},
    {"get_active_bloods", lua_get_active_bloods},
    {"get_blood_age", lua_get_blood_age},
    {"get_blood_radius", lua_get_blood_radius},
    {"get_blood_pos", lua_get_blood_pos},
    {"get_blood_vel", lua_get_blood_vel},
    {"get_total_chat_lines", lua_get_total_chat_lines},
    {"get_cur_chat_lines", lua_get_cur_chat_lines},
    {"get_compact_chat_lines", lua_get_compact_chat_lines},
    {"get_full_mode_chat_lines", lua_get_full_mode_chat_lines},
    {"get_chat_type", lua_get_chat_type},
    {"draw_chat_message", lua_draw_chat_message},
    {"chat_input_activate", lua_chat_input_activate},
    {"chat_input_deactivate", lua_chat_input_deactivate},
    {"chat_input_is_active", lua_chat_input_is_active},
    {"chat_input_clear", lua_chat_input_clear},
    {"reset_server", lua_reset_server},
    {"export_mod", lua_export_mod},
    {nullptr, nullptr},
};

enum {
    REQUEST_BUFFER = 256,
    GLOBAL_NAME_BYTES = 32
};

int script_engine_usable(const ScriptEngine *engine)
{
    return engine && engine->state && engine->owner == std::this_thread::get_id();
}

const char *script_error_text(lua_State *L)
{
    const char *message = lua_tostring(L, -1);
    return message ? message : "(error object is not a string)";
}

// ---- bounds: time, instructions, the allocator's ceiling ----------------------------

// The count hook runs every this many instructions at most; once a call is
// stopped, after every instruction. Some instructions take long (a
// concatenation of large texts, a comparison with the same text already
// there), so the slice adapts: each call begins with a slice of one
// instruction, which doubles while slices take less than SLICE_TARGET_NS on
// the budget clock and shrinks in proportion when one takes longer.
enum { BUDGET_SLICE = 1000, FIRST_SLICE = 1 };
constexpr long long SLICE_TARGET_NS = 2000000;
// The allocator reads the clock once this many bytes were allocated since
// the last reading (one allocation that large included).
enum { ALLOCATION_LOOK_BYTES = 1 << 20 };

static char stop_reason[128];
// The limits of the call stopped last, for the time it ran.
static const ScriptLimits *stopped_limits;
static long long wall_ns();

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

void script_tell_player(const char *line)
{
    fprintf(stderr, "%s\n", line);
    script_shell.echo_nohook(line, 4);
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

static void budget_hook(lua_State *L, lua_Debug *ar);

// The limits of a state the engine made; null for any other state (a test's
// or a fuzzer's own), whose calls have no budget.
static ScriptLimits *limits_of(lua_State *L);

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
static void *limited_alloc(void *ud, void *ptr, size_t osize, size_t nsize)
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
                lua_sethook(limits->state, budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, 1);
            return nullptr;
        }
        limits->grown_since_look += more;
        if (limits->grown_since_look >= ALLOCATION_LOOK_BYTES) {
            limits->grown_since_look = 0;
            if (out_of_time(limits)) {
                if (limits->state)
                    lua_sethook(limits->state, budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, 1);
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

static ScriptLimits *limits_of(lua_State *L)
{
    void *ud = nullptr;
    if (lua_getallocf(L, &ud) != limited_alloc)
        return nullptr;
    return static_cast<ScriptLimits *>(ud);
}

// Raises the stop; from now on every instruction and call raises it again,
// until the outermost call has returned.
static int raise_stop(lua_State *L)
{
    lua_sethook(L, budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, 1);
    lua_pushfstring(L, "stopped: %s", stop_reason);
    return lua_error(L);
}

size_t script_memory_ceiling(lua_State *L)
{
    ScriptLimits *limits = limits_of(L);
    return limits ? limits->memory_ceiling : SCRIPT_MEMORY_CEILING;
}

void script_check_time(lua_State *L)
{
    ScriptLimits *limits = limits_of(L);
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
    lua_sethook(engine->state, budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, 1);
    return 1;
}

// Runs on every call a script makes (Lua or C function: a C function that
// is slow in a loop is seen at its next call) and every slice of
// instructions (counted for the running call, of any coroutine: each thread
// has its own count, inherited from the one that made it). Every call into
// the game is charged, however long it took.
static void budget_hook(lua_State *L, lua_Debug *ar)
{
    ScriptLimits *limits = limits_of(L);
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
        next = next < 1 ? 1 : next > BUDGET_SLICE ? BUDGET_SLICE : next;
        if (next != count)
            lua_sethook(L, budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, (int)next);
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
            allowed = limits->run_milliseconds * 1000000LL;
        } else {
            limits->budget = limits->hook_instructions;
            limits->budget_is_frame = 1;
            allowed = limits->frame_milliseconds * 1000000LL - limits->frame_spent_ns;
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
        lua_sethook(L, budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, FIRST_SLICE);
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
        lua_sethook(L, budget_hook, 0, 0);
        guarded_collection(L, limits);
        lua_sethook(L, budget_hook, LUA_MASKCOUNT | LUA_MASKCALL,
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

static int unprotected_error(lua_State *L)
{
    print_diagnostic("Lua: unprotected error: %s\n", script_error_text(L));
    return 0;
}

// ---- building the state (runs inside lua_cpcall) -----------------------------------

struct NamedValue {
    const char *name;
    int value;
};

static void set_global_table(lua_State *L, const char *global, const NamedValue *rows, int count)
{
    lua_createtable(L, 0, count);
    for (int i = 0; i < count; i++) {
        lua_pushstring(L, rows[i].name);
        lua_pushinteger(L, rows[i].value);
        lua_settable(L, -3);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, global);
}

// A table of upper-cased names of a built-in table, valued by row index.
static void set_name_table(lua_State *L, const char *global, const char *const *names, int count)
{
    lua_createtable(L, 0, count);
    for (int i = 0; i < count; i++) {
        char upper[GLOBAL_NAME_BYTES];
        snprintf(upper, sizeof upper, "%s", names[i] ? names[i] : "");
        for (char *c = upper; *c; c++)
            if (*c >= 'a' && *c <= 'z')
                *c = (char)(*c - 'a' + 'A');
        lua_pushstring(L, upper);
        lua_pushinteger(L, i);
        lua_settable(L, -3);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, global);
}

// Lua takes a chunk whose first byte is this one for precompiled code,
// which it does not verify: a crafted one confuses types or loops. Such
// chunks are refused on every road that loads code.
static const char BINARY_REFUSAL[] = "precompiled chunks are not loaded";

static int is_binary_chunk(const char *text, size_t length)
{
    return length > 0 && text[0] == LUA_SIGNATURE[0];
}

// A text handed to the compiler in pieces, with a look at the script's time
// between them: a large text takes a while to compile.
struct TextPieces {
    const char *text;
    size_t left;
    int started;
};

static const char *next_piece(lua_State *L, void *ud, size_t *size)
{
    TextPieces *pieces = static_cast<TextPieces *>(ud);
    if (pieces->started)
        script_check_time(L);   // raised inside lua_load's own protection
    pieces->started = 1;
    size_t n = pieces->left < 64 * 1024 ? pieces->left : 64 * 1024;
    const char *piece = pieces->text;
    pieces->text += n;
    pieces->left -= n;
    *size = n;
    return n ? piece : nullptr;
}

// lua_load of a text: 0 with the function pushed, else the message pushed.
static int load_text(lua_State *L, const char *text, size_t length, const char *name)
{
    TextPieces pieces = {text, length, 0};
    return lua_load(L, next_piece, &pieces, name);
}

// Compiles the file at path into a function on the stack (0), or pushes
// the message (1). Only a regular file is read, so a FIFO or device named
// like a script never stalls the game.
static int load_script_chunk(lua_State *L, const char *path)
{
    FILE *f = open_read_file(path, 16 * 1024 * 1024);
    if (!f) {
        lua_pushfstring(L, "cannot open %s", path);
        return 1;
    }
    std::string text;
    char piece[8192];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, f)) > 0)
        text.append(piece, got);
    fclose(f);
    // A first line starting with '#' is skipped, as the stock loader does
    // (which looks for precompiled code after it).
    size_t from = 0;
    if (!text.empty() && text[0] == '#') {
        from = text.find('\n');
        from = from == std::string::npos ? text.size() : from;
    }
    size_t code = from < text.size() && text[from] == '\n' ? from + 1 : from;
    if (is_binary_chunk(text.data() + code, text.size() - code)) {
        text.clear();
        text.shrink_to_fit();
        lua_pushfstring(L, "%s: %s", path, BINARY_REFUSAL);
        return 1;
    }
    std::string chunk_name = std::string("@") + path;
    return load_text(L, text.data() + from, text.size() - from, chunk_name.c_str()) != 0;
}

// loadstring(text [, name]): precompiled text gives nil and the reason, as
// a text that does not compile does.
static int checked_loadstring(lua_State *L)
{
    size_t length = 0;
    const char *text = luaL_checklstring(L, 1, &length);
    if (is_binary_chunk(text, length)) {
        lua_pushnil(L);
        lua_pushstring(L, BINARY_REFUSAL);
        return 2;
    }
    const char *name = luaL_optstring(L, 2, text);
    if (load_text(L, text, length, name) != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

// The reader handed to the stock load in place of the script's: it passes
// the pieces on and refuses the chunk when the first byte of its text (the
// first byte of the first piece that is not empty, however the pieces are
// cut) marks precompiled code. Upvalues: the script's reader, and whether
// that byte has been seen.
static int checked_reader(lua_State *L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, 1);
    if (lua_toboolean(L, lua_upvalueindex(2)) || !lua_isstring(L, -1))
        return 1;
    size_t length = 0;
    const char *piece = lua_tolstring(L, -1, &length);
    if (length == 0)
        return 1;
    if (is_binary_chunk(piece, length)) {
        lua_pushstring(L, BINARY_REFUSAL);
        return lua_error(L);
    }
    lua_pushboolean(L, 1);
    lua_replace(L, lua_upvalueindex(2));
    return 1;
}

// load(reader [, name]): as the stock one, through checked_reader.
static int checked_load(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_pushvalue(L, 1);
    lua_pushboolean(L, 0);
    lua_pushcclosure(L, checked_reader, 2);
    lua_replace(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// The message handler handed to the stock xpcall in place of the script's.
// A stop raised by the budget is raised from inside the count hook, where
// Lua runs a message handler with the hook held off: the script's handler
// would then run unbounded, so a stopped call passes the error on as it is.
static int checked_handler(lua_State *L)
{
    ScriptLimits *limits = limits_of(L);
    if (limits && limits->stopped != SCRIPT_GOING)
        return 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

static int checked_xpcall(lua_State *L)
{
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushcclosure(L, checked_handler, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, LUA_MULTRET);
    return lua_gettop(L);
}

// A script's name below the scripts' folder: the game's path rule, with
// subfolders.
static int is_safe_script_name(const char *name) { return game_path_ok(name, PATH_FOR_SUBPATH); }

// Why a script may not load path, or null when it may: the rule by which
// the io functions read (script/script_io.h).
static const char *script_path_refusal(const char *path, size_t length)
{
    if (path && strlen(path) != length)
        return path_refusal_text(PATH_REFUSED_CHARACTER);
    return script_file_refusal(path, 0);
}

// The refusal of argument index (a file name), pushed as "<name>: <why>",
// or 0 when the name may be used.
static int refuse_script_path(lua_State *L, int index)
{
    size_t length = 0;
    const char *path = lua_tolstring(L, index, &length);
    const char *why = script_path_refusal(path, length);
    if (!why)
        return 0;
    lua_pushfstring(L, "%s: %s", path ? path : "?", why);
    print_diagnostic("Lua: refused file %s\n", lua_tostring(L, -1));
    return 1;
}

// Loads a chunk from a file inside the game folder (never standard input):
// 0 with the function pushed, or 1 with the message pushed.
static int load_confined_chunk(lua_State *L, int index)
{
    if (lua_type(L, index) != LUA_TSTRING) {
        lua_pushstring(L, "a file name is needed");
        return 1;
    }
    if (refuse_script_path(L, index))
        return 1;
    return load_script_chunk(L, lua_tostring(L, index));
}

static int confined_loadfile(lua_State *L)
{
    if (load_confined_chunk(L, 1) != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

static int confined_dofile(lua_State *L)
{
    if (load_confined_chunk(L, 1) != 0)
        return lua_error(L);
    int base = lua_gettop(L) - 1;
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

// Replaces table[name] (the table at the top) by fn with the old value as
// its upvalue.
static void wrap_field(lua_State *L, const char *name, lua_CFunction fn)
{
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, -2, name);
}

static int refused_file_method_change(lua_State *L)
{
    return luaL_error(L, "the methods of files cannot be changed");
}

// The files' metatable is the io library's own: its __gc closes a file
// that nothing holds any more. A script that changed it could hold the
// collection (and the exit) in a finaliser no budget sees, or keep every
// file open. So no script reaches it: a file's methods come from a table
// of their own (the stock metatable is its own __index, which would hand
// it out as file.__index), and getmetatable on a file gives a stand-in that
// reads the methods and refuses changes.
static void lock_file_metatable(lua_State *L)
{
    luaL_getmetatable(L, LUA_FILEHANDLE);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_newtable(L);   // the methods: every field whose name is no "__" event
    lua_pushnil(L);
    while (lua_next(L, -3) != 0) {
        const char *name = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "__";
        if (strncmp(name, "__", 2) != 0) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, -4);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "__index");
    lua_newtable(L);                     // the stand-in
    lua_createtable(L, 0, 3);            // its metatable
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, refused_file_method_change);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_setfield(L, -3, "__metatable");
    lua_pop(L, 2);
}

// The standard input belongs to the game (a terminal, a pipe that never
// ends): the scripts' io.stdin, and so the default input of io.read and
// io.lines, reads from the null device, which ends at once.
static void detach_standard_input(lua_State *L)
{
    static FILE *null_input = fopen("/dev/null", "r");
    lua_getfield(L, -1, "stdin");
    if (FILE **file = static_cast<FILE **>(luaL_checkudata(L, -1, LUA_FILEHANDLE)))
        *file = null_input;   // null: "attempt to use a closed file", also at once
    lua_pop(L, 1);
}

static int build_state(lua_State *L)
{
    const lua_CFunction openers[] = {luaopen_base, luaopen_math, luaopen_string, luaopen_table,
                                     luaopen_io};
    for (lua_CFunction open : openers) {
        lua_pushcclosure(L, open, 0);
        lua_call(L, 0, 0);
    }
    // io (files a script keeps for itself, within the write ledger's
    // bounds) and print (script/script_io.h); the files stay confined to
    // the game's folder, as do dofile and loadfile.
    install_script_io(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "io");
    if (lua_istable(L, -1))
        detach_standard_input(L);
    lua_pop(L, 1);
    lock_file_metatable(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "string");
    if (lua_istable(L, -1)) {
        install_bounded_rep(L);
        install_bounded_format(L);
        install_bounded_patterns(L);
    }
    lua_pop(L, 1);
    lua_getfield(L, LUA_GLOBALSINDEX, "table");
    if (lua_istable(L, -1))
        install_bounded_table_functions(L);
    lua_pop(L, 1);
    // Precompiled code is refused on every road; newproxy would let a
    // script run a finaliser inside a collection that nothing guards.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    wrap_field(L, "loadstring", checked_loadstring);
    wrap_field(L, "load", checked_load);
    wrap_field(L, "xpcall", checked_xpcall);
    lua_pushnil(L);
    lua_setfield(L, -2, "newproxy");
    install_bounded_base_functions(L);
    lua_pop(L, 1);
    lua_pushcclosure(L, confined_loadfile, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadfile");
    lua_pushcclosure(L, confined_dofile, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "dofile");

    for (const ScriptApiFunction *row = script_api_functions; row->name; row++) {
        lua_pushcclosure(L, row->function, 0);
        lua_setfield(L, LUA_GLOBALSINDEX, row->name);
    }
    // What script/reach.h does not list is not offered.
    offer_only_reached(L);

    lua_pushstring(L, program_version);
    lua_setfield(L, LUA_GLOBALSINDEX, "ZYLOMACH_VERSION");

    const char *joint_names[NUM_JOINTS];
    for (int i = 0; i < NUM_JOINTS; i++)
        joint_names[i] = builtin_joint_table[i].name;
    set_name_table(L, "JOINTS", joint_names, NUM_JOINTS);

    static const NamedValue joint_states[] = {
        {"FORWARD", MOTOR_FWD}, {"BACK", MOTOR_BACK}, {"HOLD", MOTOR_HOLD}, {"RELAX", MOTOR_RELAX}};
    set_global_table(L, "JOINT_STATE", joint_states, 4);

    const char *body_names[NUM_BODIES];
    for (int i = 0; i < NUM_BODIES; i++)
        body_names[i] = builtin_body_table[i].name;
    set_name_table(L, "BODYPARTS", body_names, NUM_BODIES);

    static const NamedValue fonts[] = {{"BIG", 0}, {"MEDIUM", 2}, {"SMALL", 1}};
    set_global_table(L, "FONTS", fonts, 3);

    static const NamedValue message_types[] = {{"NONE", 0}, {"SERVER", 1}, {"URL", 2},
                                               {"INGAME", 4}, {"USER", 8}, {"PLAYER", 16}};
    set_global_table(L, "MSGTYPE", message_types, 6);
    return 0;
}

// ---- lifecycle ---------------------------------------------------------------------

int create_script_engine(ScriptEngine *engine)
{
    if (!engine)
        return 1;
    engine->state = nullptr;
    engine->error_flag = 0;
    return init_script_engine(engine);
}

int init_script_engine(ScriptEngine *engine)
{
    if (!engine)
        return 1;
    if (engine->state)
        destroy_script_engine(engine);
    engine->owner = std::this_thread::get_id();
    ScriptLimits *limits = &engine->limits;
    if (limits->hook_instructions <= 0)
        limits->hook_instructions = SCRIPT_HOOK_INSTRUCTIONS;
    if (limits->run_instructions <= 0)
        limits->run_instructions = SCRIPT_RUN_INSTRUCTIONS;
    if (limits->memory_ceiling == 0)
        limits->memory_ceiling = SCRIPT_MEMORY_CEILING;
    if (limits->frame_milliseconds <= 0)
        limits->frame_milliseconds = SCRIPT_FRAME_MILLISECONDS;
    if (limits->run_milliseconds <= 0)
        limits->run_milliseconds = SCRIPT_RUN_MILLISECONDS;
    if (!limits->clock)
        limits->clock = script_thread_cpu_ns;
    limits->frame_spent_ns = 0;
    limits->memory_in_use = 0;
    limits->memory_after_collection = 0;
    limits->depth = 0;
    limits->stopped = SCRIPT_GOING;
    limits->collection_wanted = 0;
    limits->state = nullptr;
    engine->state = lua_newstate(limited_alloc, limits);
    limits->state = engine->state;
    write_ledger_open(&engine->writes, engine->state, engine);
    if (!engine->state) {
        fprintf(stderr, "Lua: cannot create a state\n");
        engine->error_flag = 1;
        return 1;
    }
    lua_atpanic(engine->state, unprotected_error);
    lua_sethook(engine->state, budget_hook, LUA_MASKCOUNT | LUA_MASKCALL, BUDGET_SLICE);
    if (lua_cpcall(engine->state, build_state, nullptr) != 0) {
        print_diagnostic("Lua script error: %s\n", script_error_text(engine->state));
        lua_settop(engine->state, 0);
    }
    clear_event_hooks(engine);
    return load_script_file(engine, "startup.lua");
}

void destroy_script_engine(ScriptEngine *engine)
{
    if (!engine || !engine->state)
        return;
    lua_close(engine->state);
    write_ledger_close(&engine->writes);
    engine->state = nullptr;
    engine->limits.state = nullptr;
    if (stopped_limits == &engine->limits)
        stopped_limits = nullptr;
    // Closing the state freed every hook function.
    for (int i = 0; i < EVENT_HOOK_COUNT; i++)
        event_hook_refs[i] = LUA_NOREF;
}

// ---- loading -----------------------------------------------------------------------

static int set_arg1(lua_State *L)
{
    lua_pushstring(L, static_cast<const char *>(lua_touserdata(L, 1)));
    lua_setfield(L, LUA_GLOBALSINDEX, "ARG1");
    return 0;
}

// Loads the file named by the light userdata and runs it.
static int run_script_body(lua_State *L)
{
    const char *path = static_cast<const char *>(lua_touserdata(L, 1));
    if (load_script_chunk(L, path) != 0)
        return lua_error(L);
    lua_call(L, 0, 0);
    return 0;
}

// Scripts running now, each inside a load of its own.
static int running_scripts;
enum { MAX_NESTED_LOADS = 2 };

static int fail_load(ScriptEngine *engine, const char *name, const char *message)
{
    engine->error_flag = 1;
    print_diagnostic("Lua script error in file %s: %s\n", name, message);
    return 1;
}

int load_script_file(ScriptEngine *engine, const char *request)
{
    if (!engine)
        return 1;
    engine->error_flag = 0;
    char name[REQUEST_BUFFER] = {0};
    char argument[REQUEST_BUFFER] = {0};
    // "%64s %32s": a first word longer than 64 bytes gives its first 64
    // bytes as the name and the next (up to 32) bytes of the same word as
    // the argument.
    sscanf(request ? request : "", "%64s %32s", name, argument);

    if (!script_engine_usable(engine))
        return fail_load(engine, name, "no usable Lua state");
    // A running script may load another (which may load one more); deeper
    // chains, such as a startup.lua that loads a script, would recurse
    // without end.
    if (quit_signal_received())
        return fail_load(engine, name, "not run: the game is quitting");
    if (running_scripts > MAX_NESTED_LOADS)
        return fail_load(engine, name, "scripts loading scripts nested too deep");

    if (strcmp(name, "startup.lua") != 0) {
        clear_event_hooks(engine);
        load_script_file(engine, "startup.lua");
        engine->error_flag = 0;
    }
    lua_State *L = engine->state;
    int top = lua_gettop(L);
    if (lua_cpcall(L, set_arg1, argument) != 0) {
        fail_load(engine, name, script_error_text(L));
        lua_settop(L, top);
        return 1;
    }
    if (!is_safe_script_name(name))
        return fail_load(engine, name, "unsafe script path");

    char path[REQUEST_BUFFER + 16];
    snprintf(path, sizeof path, "data/script/%s", name);
    // The loader goes by the io functions' rule: a link that leads out of
    // the game's folders is not followed.
    if (const char *why = script_path_refusal(path, strlen(path))) {
        char message[sizeof path + 64];
        snprintf(message, sizeof message, "%s: %s", path, why);
        return fail_load(engine, name, message);
    }
    running_scripts++;
    int outcome = script_guarded_call(engine, SCRIPT_BUDGET_RUN, run_script_body, path);
    running_scripts--;
    if (outcome == SCRIPT_CALL_OK) {
        engine->error_flag = 0;
        lua_settop(L, top);
        return 0;
    }
    if (outcome == SCRIPT_CALL_SKIPPED)
        return fail_load(engine, name, "not run: the game is quitting");
    if (outcome == SCRIPT_CALL_STOPPED) {
        char message[200];
        snprintf(message, sizeof message, "stopped: %s", script_stop_reason());
        fail_load(engine, name, message);
        lua_settop(L, top);
        return 1;
    }
    fail_load(engine, name, script_error_text(L));
    lua_settop(L, top);
    return 1;
}
