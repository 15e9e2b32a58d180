// The scripts' write ledger: every byte and every file the game writes
// because a script asked, counted against the bounds of one run of the
// game, whatever the road: the io library (script/script_io.h), the
// terminal (what scripts print, and the game's own lines on standard error
// while a script runs), and the whole-file writes of the game's own commands
// (screenshots, scene and world exports, the mod export, console
// redirects, the buddy list, looks) made while a script runs, and the
// autosave of a match a script began, which core's safe_file hands to the
// ledger (core_outward.file_write_*).
//
// The bounds of a run:
//   - bytes: what the files grow by (a write past a file's end counts the
//     gap before it; a file written again at its old size costs nothing),
//     and what goes to the terminal;
//   - files made, empty ones too;
//   - io files a script holds open at once.
// Past a bound the script is refused (the road's own way of failing, with
// the reason), and the player is told once in a run, in one line.
// The player's own actions (typed lines, keys, menus) are never counted,
// nor the game's own files (the settings written at the quit).
#pragma once

#include <cstddef>

struct lua_State;
struct ScriptEngine;

// Bytes scripts may make the game write in one run, files they may make,
// and io files they may hold open at once.
constexpr long long SCRIPT_WRITE_BUDGET = 64LL << 20;
enum { SCRIPT_FILE_BUDGET = 1000, SCRIPT_OPEN_FILES = 64 };

// An io file a script holds.
struct LedgerFile {
    void *box;          // the io file's box (its FILE **); null: a free row
    long long end;      // the file's end as far as the writes through it know
    int appending;      // every write lands at the end
};

struct WriteLedger {
    long long byte_limit;   // 0 until the ledger is opened: SCRIPT_WRITE_BUDGET
    int file_limit;         // likewise SCRIPT_FILE_BUDGET
    int open_limit;         // likewise SCRIPT_OPEN_FILES (never more)
    long long bytes;        // counted so far in this run
    int files;              // files made so far in this run
    int open_count;         // io files held now
    LedgerFile open[SCRIPT_OPEN_FILES];
    int collected;          // a collection looked for unreachable files since the last close
    int bytes_said, files_said, open_said;   // the player was told
};

// Starts the run's count (limits left at 0 take their defaults) and makes
// the ledger the one of the state L (and the threads it makes), and of the
// game's writes while engine's scripts run. L and engine may be null (a
// test's bare ledger).
void write_ledger_open(WriteLedger *ledger, lua_State *L, ScriptEngine *engine);
// The ledger is no longer the game's (its engine is gone).
void write_ledger_close(WriteLedger *ledger);
// The ledger of a state, or null for a state the engine did not make (a
// test's or a fuzzer's own, whose writes go uncounted).
WriteLedger *write_ledger_of(lua_State *L);

// 1 while the game's writes are a script's: a script of the engine runs
// (on its thread), or a console line of a script's is being run.
int write_ledger_scripting();
// Marks the game's writes between the two as a script's (a console line
// that came from a script). Nested pairs are counted.
void write_ledger_enter_script();
void write_ledger_leave_script();

// Standard error from here on counts what the game says there while a
// script runs (the diagnostic of a call refused, say) against the run's
// bytes, as it counts what scripts print; once they are spent such lines
// are not written. Other threads' lines, and those between the two calls
// below, are always written. The game calls it once, before any script
// state is made; 0 when in place.
int write_ledger_count_terminal();
// Marks what is written to standard error between the two as counted
// already (a script's own text, charged when it asked) or as the game's
// line to the player about scripts. Nested pairs are counted.
void write_ledger_enter_uncounted();
void write_ledger_leave_uncounted();

// Why the last write a script asked for was refused since the last clear
// ("" when none was).
void write_ledger_clear_refusal();
const char *write_ledger_refusal();
// Notes a write refused on the scripts' behalf for another reason (a file
// scripts may not write), for write_ledger_refusal.
void write_ledger_note_refusal(const char *why);
// How many refusals were noted in this run (a caller tells its own write's
// refusal by the count going up).
unsigned write_ledger_refusals();

// Whole-file writes (the core_outward slots): before the new content of
// path begins, before it replaces what is there, once it is in place.
int write_ledger_file_begins(const char *path);
int write_ledger_file_ends(const char *path, long long old_size, long long new_size);
void write_ledger_file_written(const char *path, int made);

// ---- the io library's roads (0: go on; 1: refused, the reason in
// write_ledger_refusal) ----
// Bytes for the terminal.
int write_ledger_allow_bytes(lua_State *L, size_t bytes);
// One more io file held open (a collection may first close the ones that
// nothing holds any more).
int write_ledger_may_hold(lua_State *L);
// One more file made.
int write_ledger_may_make(lua_State *L);
// The file at name was made (counted; scripts may change it from now on).
void write_ledger_made(lua_State *L, const char *name);
// An io file is held from now on, its end at `end`; it is let go when
// closed (by any road, the collection's included).
void write_ledger_hold(lua_State *L, void *box, long long end, int appending);
void write_ledger_let_go(lua_State *L, void *box);
// bytes about to be written at position of an io file held (end: the
// file's size on disk, for a file not held): the growth of the file is
// counted.
int write_ledger_may_grow(lua_State *L, void *box, long long position, long long end,
                          size_t bytes);
