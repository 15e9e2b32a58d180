#include "script/write_ledger.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "core/paths.h"
#include "core/safe_file.h"
#include "core/text.h"
#include "script/api_game.h"
#include "script/engine.h"

// The registry key under which a state keeps its ledger (a light userdata).
static char ledger_key;

// The ledger of the game's writes while scripts run, its engine, and the
// thread that runs the scripts (the only one whose writes may be theirs).
static WriteLedger *game_ledger;
static ScriptEngine *game_engine;
static std::thread::id scripts_thread;
// Console lines of scripts being run (write_ledger_enter_script).
static int script_lines;

static const char BYTES_SPENT[] = "the scripts' write budget is spent";
static const char BYTES_SPENT_LINE[] =
    "Scripts may write no more: this run's budget of %lld MB of script writes is spent";

static int register_ledger(lua_State *L)
{
    lua_pushlightuserdata(L, &ledger_key);
    lua_pushvalue(L, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

void write_ledger_open(WriteLedger *ledger, lua_State *L, ScriptEngine *engine)
{
    if (!ledger)
        return;
    if (ledger->byte_limit <= 0)
        ledger->byte_limit = SCRIPT_WRITE_BUDGET;
    if (ledger->file_limit <= 0)
        ledger->file_limit = SCRIPT_FILE_BUDGET;
    if (ledger->open_limit <= 0 || ledger->open_limit > SCRIPT_OPEN_FILES)
        ledger->open_limit = SCRIPT_OPEN_FILES;
    ledger->bytes = 0;
    ledger->files = 0;
    ledger->open_count = 0;
    memset(ledger->open, 0, sizeof ledger->open);
    ledger->collected = 0;
    ledger->bytes_said = ledger->files_said = ledger->open_said = 0;
    if (L)
        lua_cpcall(L, register_ledger, ledger);
    game_ledger = ledger;
    game_engine = engine;
    scripts_thread = engine ? engine->owner : std::this_thread::get_id();
}

void write_ledger_close(WriteLedger *ledger)
{
    if (ledger && game_ledger == ledger) {
        game_ledger = nullptr;
        game_engine = nullptr;
    }
}

WriteLedger *write_ledger_of(lua_State *L)
{
    if (!L)
        return nullptr;
    lua_pushlightuserdata(L, &ledger_key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    WriteLedger *ledger = static_cast<WriteLedger *>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return ledger;
}

int write_ledger_scripting()
{
    if (!game_ledger || scripts_thread != std::this_thread::get_id())
        return 0;
    if (script_lines > 0)
        return 1;
    const ScriptEngine *e = game_engine;
    return e && e->state && e->limits.depth > 0;
}

void write_ledger_enter_script() { script_lines++; }

void write_ledger_leave_script()
{
    if (script_lines > 0)
        script_lines--;
}

// ---- refusals -------------------------------------------------------------------

static char last_refusal[192];
static unsigned refusals;

void write_ledger_clear_refusal() { last_refusal[0] = '\0'; }

const char *write_ledger_refusal() { return last_refusal; }

void write_ledger_note_refusal(const char *why)
{
    snprintf(last_refusal, sizeof last_refusal, "%s", why ? why : "");
    refusals++;
}

unsigned write_ledger_refusals() { return refusals; }

// A refusal over a bound of `limit`: the script's reason (why_format with
// the limit) noted, the player told once a run (line_format likewise).
static int refuse(int *said, long long limit, const char *why_format, const char *line_format)
{
    char why[128], line[192];
    snprintf(why, sizeof why, why_format, limit);
    snprintf(line, sizeof line, line_format, limit);
    write_ledger_note_refusal(why);
    if (!*said) {
        *said = 1;
        script_tell_player(line);
    }
    return 1;
}

static int refuse_bytes(WriteLedger *ledger)
{
    ledger->bytes = ledger->byte_limit;   // spent: later writes fail too
    return refuse(&ledger->bytes_said, ledger->byte_limit >> 20, BYTES_SPENT, BYTES_SPENT_LINE);
}

static int refuse_files(WriteLedger *ledger)
{
    return refuse(&ledger->files_said, ledger->file_limit,
                  "the scripts' file budget is spent: at most %lld files a run",
                  "Scripts may make no more files: this run's budget of at most %lld files is "
                  "spent");
}

static int refuse_open(WriteLedger *ledger)
{
    return refuse(&ledger->open_said, ledger->open_limit,
                  "too many files open: a script holds at most %lld at once",
                  "A script holds %lld files open, the most scripts may hold at once: it opens "
                  "no more until it closes some");
}

// Counts bytes against the budget; 1 (refused) when they do not fit.
static int charge_bytes(WriteLedger *ledger, long long bytes)
{
    if (bytes <= 0)
        return 0;
    if (bytes <= ledger->byte_limit - ledger->bytes) {
        ledger->bytes += bytes;
        return 0;
    }
    return refuse_bytes(ledger);
}

static int charge_file(WriteLedger *ledger)
{
    if (ledger->files >= ledger->file_limit)
        return refuse_files(ledger);
    ledger->files++;
    return 0;
}

// ---- whole-file writes of the game ------------------------------------------------

// The ledger that counts a whole-file write at path now, or null: no
// script runs and the game writes nothing on a script's behalf, or the
// file is one of the game's own (the settings, written at the quit
// whatever a script did).
static WriteLedger *counting(const char *path)
{
    if (!game_ledger || !path || !(write_ledger_scripting() || writing_for_script) ||
        is_game_own_file(path))
        return nullptr;
    return game_ledger;
}

int write_ledger_file_begins(const char *path)
{
    WriteLedger *ledger = counting(path);
    struct stat st;
    if (!ledger || stat(path, &st) == 0)
        return 0;
    return ledger->files >= ledger->file_limit ? refuse_files(ledger) : 0;
}

int write_ledger_file_ends(const char *path, long long old_size, long long new_size)
{
    WriteLedger *ledger = counting(path);
    if (!ledger)
        return 0;
    if (old_size < 0 && ledger->files >= ledger->file_limit)
        return refuse_files(ledger);
    if (charge_bytes(ledger, new_size - (old_size > 0 ? old_size : 0)) != 0)
        return 1;
    if (old_size < 0)
        charge_file(ledger);
    return 0;
}

void write_ledger_file_written(const char *path, int made)
{
    if (made && counting(path))
        note_script_made_file(path);
}

// ---- the io library ---------------------------------------------------------------

int write_ledger_allow_bytes(lua_State *L, size_t bytes)
{
    WriteLedger *ledger = write_ledger_of(L);
    return ledger ? charge_bytes(ledger, (long long)bytes) : 0;
}

int write_ledger_may_hold(lua_State *L)
{
    WriteLedger *ledger = write_ledger_of(L);
    if (!ledger || ledger->open_count < ledger->open_limit)
        return 0;
    // Files that nothing holds any more are closed by the collection; one
    // collection until a file is let go again.
    if (!ledger->collected) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        ledger->collected = 1;
        if (ledger->open_count < ledger->open_limit)
            return 0;
    }
    return refuse_open(ledger);
}

int write_ledger_may_make(lua_State *L)
{
    WriteLedger *ledger = write_ledger_of(L);
    if (!ledger || ledger->files < ledger->file_limit)
        return 0;
    return refuse_files(ledger);
}

void write_ledger_made(lua_State *L, const char *name)
{
    WriteLedger *ledger = write_ledger_of(L);
    if (!ledger)
        return;
    charge_file(ledger);
    note_script_made_file(name);
}

static LedgerFile *held(WriteLedger *ledger, void *box)
{
    for (int i = 0; i < SCRIPT_OPEN_FILES; i++)
        if (ledger->open[i].box == box)
            return &ledger->open[i];
    return nullptr;
}

void write_ledger_hold(lua_State *L, void *box, long long end, int appending)
{
    WriteLedger *ledger = write_ledger_of(L);
    if (!ledger || !box || held(ledger, box))
        return;
    LedgerFile *row = held(ledger, nullptr);
    if (!row)
        return;
    row->box = box;
    row->end = end;
    row->appending = appending;
    ledger->open_count++;
}

void write_ledger_let_go(lua_State *L, void *box)
{
    WriteLedger *ledger = write_ledger_of(L);
    LedgerFile *row = ledger && box ? held(ledger, box) : nullptr;
    if (!row)
        return;
    row->box = nullptr;
    ledger->open_count--;
    ledger->collected = 0;
}

int write_ledger_may_grow(lua_State *L, void *box, long long position, long long end,
                          size_t bytes)
{
    WriteLedger *ledger = write_ledger_of(L);
    if (!ledger)
        return 0;
    LedgerFile *row = held(ledger, box);
    long long known_end = row ? (row->end > end ? row->end : end) : end;
    long long from = row && row->appending ? known_end : position;
    long long new_end = from + (long long)bytes;
    if (new_end < from)   // no file grows that far
        return refuse_bytes(ledger);
    if (new_end > known_end && charge_bytes(ledger, new_end - known_end) != 0)
        return 1;
    if (row && new_end > row->end)
        row->end = new_end;
    return 0;
}

// ---- the terminal -----------------------------------------------------------------

// Where the counted standard error writes, the thread that installed it
// (the scripts' thread: the only one whose lines may be theirs) and the
// depth of writes not to count.
static int terminal_fd = -1;
static std::thread::id terminal_thread;
static int uncounted_writes;

void write_ledger_enter_uncounted() { uncounted_writes++; }

void write_ledger_leave_uncounted()
{
    if (uncounted_writes > 0)
        uncounted_writes--;
}

static void write_all(const char *bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = write(terminal_fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        size -= (size_t)n;
    }
}

// A line of the game's said while a script runs costs its bytes. Once the
// bytes are spent it is dropped; the player learns of it in one line,
// written here directly (stdio is in the middle of this very write).
static ssize_t terminal_write(void *, const char *bytes, size_t size)
{
    WriteLedger *ledger = game_ledger;
    if (std::this_thread::get_id() == terminal_thread && uncounted_writes == 0 && ledger &&
        write_ledger_scripting()) {
        if ((long long)size > ledger->byte_limit - ledger->bytes) {
            ledger->bytes = ledger->byte_limit;
            if (!ledger->bytes_said) {
                ledger->bytes_said = 1;
                char line[192];
                int n = snprintf(line, sizeof line, BYTES_SPENT_LINE, ledger->byte_limit >> 20);
                write_all(line, (size_t)n);
                write_all("\n", 1);
                script_shell.echo_nohook(line, 4);
            }
            return (ssize_t)size;
        }
        ledger->bytes += (long long)size;
    }
    write_all(bytes, size);
    return (ssize_t)size;
}

int write_ledger_count_terminal()
{
    if (terminal_fd >= 0)
        return 0;
    cookie_io_functions_t io = {};
    io.write = terminal_write;
    terminal_fd = STDERR_FILENO;
    terminal_thread = std::this_thread::get_id();
    FILE *counted = fopencookie(nullptr, "w", io);
    if (!counted) {
        terminal_fd = -1;
        return 1;
    }
    setvbuf(counted, nullptr, _IONBF, 0);
    fflush(stderr);
    stderr = counted;
    return 0;
}
