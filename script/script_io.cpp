#include "script/script_io.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/paths.h"
#include "core/text.h"
#include "script/write_ledger.h"

const char *script_file_refusal(const char *path, int writing)
{
    if (!path || !path[0])
        return path_refusal_text(PATH_REFUSED_EMPTY);
    int refusal = game_path_refusal(path, writing ? PATH_FOR_SCRIPT_WRITE : PATH_FOR_WRITE,
                                    PATH_MAX - 1);
    return refusal == PATH_OK ? nullptr : path_refusal_text(refusal);
}

// ---- modes and refusals -----------------------------------------------------------

struct OpenMode {
    int writing;     // the file is written
    int makes;       // a missing file is made ("w", "a")
    int truncates;   // "w"
    int appending;   // "a"
};

// A mode as C's fopen reads it: "r", "w" or "a", then '+' and 'b' in any
// order, once each. 0 when valid.
static int read_mode(const char *mode, OpenMode *out)
{
    if (!mode || !mode[0] || !strchr("rwa", mode[0]))
        return 1;
    int plus = 0, binary = 0;
    for (const char *c = mode + 1; *c; c++) {
        if (*c == '+' && !plus)
            plus = 1;
        else if (*c == 'b' && !binary)
            binary = 1;
        else
            return 1;
    }
    out->writing = mode[0] != 'r' || plus;
    out->makes = mode[0] != 'r';
    out->truncates = mode[0] == 'w';
    out->appending = mode[0] == 'a';
    return 0;
}

// nil and a reason, as io gives for a file it cannot open.
static int fail(lua_State *L, const char *name, const char *why)
{
    lua_pushnil(L);
    if (name)
        lua_pushfstring(L, "%s: %s", name, why);
    else
        lua_pushstring(L, why);
    return 2;
}

static int is_there(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

static long long size_of(FILE *f)
{
    struct stat st;
    return f && fstat(fileno(f), &st) == 0 ? (long long)st.st_size : 0;
}

// Why a script may not open name with mode (a refusal of the path rule or
// of the ledger), or null; a path refusal is told on standard error.
static const char *open_refusal(lua_State *L, const char *name, const OpenMode &mode,
                                int *made)
{
    *made = 0;
    if (const char *why = script_file_refusal(name, mode.writing)) {
        print_diagnostic("Lua: refused file %s: %s\n", name, why);
        return why;
    }
    if (write_ledger_may_hold(L) != 0)
        return write_ledger_refusal();
    if (mode.makes && !is_there(name)) {
        if (write_ledger_may_make(L) != 0)
            return write_ledger_refusal();
        *made = 1;
    }
    return nullptr;
}

// The size of the file at path, 0 when there is none.
static long long size_at(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? (long long)st.st_size : 0;
}

// The file the stock function left at index is held from now on. Its end
// is where the file ended before it was opened: a file truncated and
// written again up to its old size has not grown.
static void hold_file(lua_State *L, int index, const OpenMode &mode, int made, const char *name,
                      long long size_before)
{
    FILE **box = static_cast<FILE **>(luaL_checkudata(L, index, LUA_FILEHANDLE));
    if (!box || !*box)
        return;
    long long now = size_of(*box);
    write_ledger_hold(L, box, now > size_before ? now : size_before, mode.appending);
    if (made)
        write_ledger_made(L, name);
}

// Calls the stock function (upvalue 1) with the arguments as they are.
static int call_stock(lua_State *L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// ---- opening -------------------------------------------------------------------

// io.open(name [, mode]): a file inside the game folder, by the path rule
// for its mode, within the ledger's bounds; else nil and the reason.
static int script_io_open(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    const char *mode_text = luaL_optstring(L, 2, "r");
    OpenMode mode;
    if (read_mode(mode_text, &mode) != 0)
        return fail(L, name, "invalid mode");
    int made = 0;
    if (const char *why = open_refusal(L, name, mode, &made))
        return fail(L, name, why);
    long long size_before = size_at(name);
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushstring(L, name);
    lua_pushstring(L, mode_text);
    lua_call(L, 2, LUA_MULTRET);
    if (lua_type(L, 3) == LUA_TUSERDATA)
        hold_file(L, 3, mode, made, name, size_before);
    return lua_gettop(L) - 2;
}

// io.lines(name): the file is read, held until its lines end.
static int script_io_lines(lua_State *L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return call_stock(L);
    const char *name = lua_tostring(L, 1);
    OpenMode mode = {0, 0, 0, 0};
    int made = 0;
    if (const char *why = open_refusal(L, name, mode, &made))
        return luaL_error(L, "%s: %s", name, why);
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    // The iterator's first upvalue is its file.
    if (lua_getupvalue(L, -1, 1)) {
        if (lua_type(L, -1) == LUA_TUSERDATA)
            hold_file(L, -1, mode, 0, name, 0);
        lua_pop(L, 1);
    }
    return 1;
}

// io.input(name) and io.output(name): the default file by name, opened as
// io.open opens it ("r" and "w"); with a file or nothing, as they are.
static int default_file(lua_State *L, const char *mode_text)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return call_stock(L);
    const char *name = lua_tostring(L, 1);
    OpenMode mode;
    read_mode(mode_text, &mode);
    int made = 0;
    if (const char *why = open_refusal(L, name, mode, &made))
        return luaL_error(L, "%s: %s", name, why);
    long long size_before = size_at(name);
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    hold_file(L, -1, mode, made, name, size_before);
    return 1;
}

static int script_io_input(lua_State *L) { return default_file(L, "r"); }
static int script_io_output(lua_State *L) { return default_file(L, "w"); }

// io.tmpfile would make a file outside the game's folder.
static int refused_tmpfile(lua_State *L)
{
    lua_pushnil(L);
    lua_pushstring(L, "io.tmpfile: no file outside the game folder");
    fprintf(stderr, "Lua: refused file %s\n", lua_tostring(L, -1));
    return 2;
}

// ---- closing -------------------------------------------------------------------

// The io library's own closer of files (what it keeps as "__close").
static lua_CFunction stock_close;

// Every file io closes (close, io.close, the end of io.lines, the
// collection of a file nothing holds) comes here: the ledger lets it go.
static int closing_file(lua_State *L)
{
    write_ledger_let_go(L, lua_touserdata(L, 1));
    return stock_close(L);
}

// ---- the terminal --------------------------------------------------------------

enum { ESCAPE_PIECE = 1024 };

// Writes length bytes of a script's text to out with its control bytes
// escaped, newlines and tabs kept.
static void write_escaped(FILE *out, const char *text, size_t length)
{
    char shown[ESCAPE_PIECE * 4 + 1];
    size_t i = 0;
    while (i < length) {
        if (text[i] == '\n' || text[i] == '\t') {
            fputc(text[i], out);
            i++;
            continue;
        }
        size_t end = i;
        while (end < length && end - i < ESCAPE_PIECE && text[end] != '\n' && text[end] != '\t')
            end++;
        // A piece cut short ends before a character's continuation bytes.
        size_t cut = end;
        if (end < length && end - i == ESCAPE_PIECE)
            while (cut > i + 1 && end - cut < 3 && ((unsigned char)text[cut] & 0xc0) == 0x80)
                cut--;
        int n = escape_control_bytes(shown, (int)sizeof shown, text + i, cut - i);
        fwrite(shown, 1, (size_t)n, out);
        i = cut;
    }
}

// The bytes write(...) would write from the arguments from `first` on, each
// checked as io checks it (a string or a number).
static size_t bytes_to_write(lua_State *L, int first)
{
    size_t total = 0;
    for (int i = first; i <= lua_gettop(L); i++) {
        size_t length = 0;
        if (lua_type(L, i) == LUA_TNUMBER)
            lua_tolstring(L, i, &length);
        else
            luaL_checklstring(L, i, &length);
        total += length;
    }
    return total;
}

static int spent(lua_State *L)
{
    lua_pushnil(L);
    lua_pushstring(L, write_ledger_refusal());
    return 2;
}

// file:write(...) and io.write(...) on the io file in box, the text from
// the argument `first` on: to the terminal escaped; to a file within the
// ledger's count of its growth; past a bound nil and the reason, as a
// write that failed gives. Upvalue 1: the stock function, called with the
// arguments as they are.
static int write_through(lua_State *L, FILE **box, int first)
{
    FILE *f = box ? *box : nullptr;
    if (!f)
        return call_stock(L);   // its own error for a closed file
    size_t total = bytes_to_write(L, first);
    if (f == stdout || f == stderr) {
        if (write_ledger_allow_bytes(L, total) != 0)
            return spent(L);
        write_ledger_enter_uncounted();   // counted above
        for (int i = first; i <= lua_gettop(L); i++) {
            size_t length = 0;
            const char *text = lua_tolstring(L, i, &length);
            write_escaped(f, text, length);
        }
        write_ledger_leave_uncounted();
        lua_pushboolean(L, 1);
        return 1;
    }
    long position = ftell(f);
    if (write_ledger_may_grow(L, box, position < 0 ? 0 : position, size_of(f), total) != 0)
        return spent(L);
    return call_stock(L);
}

static int script_file_write(lua_State *L)
{
    return write_through(L, static_cast<FILE **>(luaL_checkudata(L, 1, LUA_FILEHANDLE)), 2);
}

// io.write(...): the same on the default output (upvalue 2: the stock
// io.output, which gives it).
static int script_io_write(lua_State *L)
{
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_call(L, 0, 1);
    FILE **box = static_cast<FILE **>(luaL_checkudata(L, -1, LUA_FILEHANDLE));
    lua_pop(L, 1);   // the io library holds it as its default output
    return write_through(L, box, 1);
}

// print(...): as the stock one (each value through the global tostring,
// tabs between, a line end), on the program's standard output escaped,
// within the ledger's bytes (past them nothing is printed).
static int script_print(lua_State *L)
{
    int n = lua_gettop(L);
    luaL_checkstack(L, n + 2, "too many values to print");
    lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
    size_t total = 1;
    for (int i = 1; i <= n; i++) {
        lua_pushvalue(L, n + 1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t length = 0;
        if (!lua_tolstring(L, -1, &length))
            return luaL_error(L, "'tostring' must return a string to 'print'");
        total += length + (i > 1);
    }
    if (write_ledger_allow_bytes(L, total) != 0)
        return 0;
    for (int i = 1; i <= n; i++) {
        size_t length = 0;
        const char *text = lua_tolstring(L, n + 1 + i, &length);
        if (i > 1)
            fputc('\t', stdout);
        write_escaped(stdout, text, length);
    }
    fputc('\n', stdout);
    return 0;
}

// ---- installing ----------------------------------------------------------------

// Replaces table[name] (the table at the top) by fn with the old value
// (and `extra` more values from the stack's top, popped) as its upvalues.
static void replace_field(lua_State *L, const char *name, lua_CFunction fn, int extra = 0)
{
    lua_getfield(L, -1 - extra, name);
    lua_insert(L, -1 - extra);
    lua_pushcclosure(L, fn, 1 + extra);
    lua_setfield(L, -2, name);
}

// The io library keeps its closer of files in the environment of its
// functions; the closer becomes closing_file.
static void watch_closing(lua_State *L)
{
    lua_getfield(L, -1, "close");
    lua_getfenv(L, -1);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "__close");
        lua_CFunction stock = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        if (stock && stock != closing_file) {
            stock_close = stock;
            lua_pushcfunction(L, closing_file);
            lua_setfield(L, -2, "__close");
        }
    }
    lua_pop(L, 2);
}

void install_script_io(lua_State *L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "io");
    if (lua_istable(L, -1)) {
        watch_closing(L);
        // io.popen would hand any script a command shell.
        lua_pushnil(L);
        lua_setfield(L, -2, "popen");
        lua_pushcfunction(L, refused_tmpfile);
        lua_setfield(L, -2, "tmpfile");
        lua_getfield(L, -1, "output");   // io.write's second upvalue
        replace_field(L, "write", script_io_write, 1);
        replace_field(L, "open", script_io_open);
        replace_field(L, "lines", script_io_lines);
        replace_field(L, "input", script_io_input);
        replace_field(L, "output", script_io_output);
    }
    lua_pop(L, 1);
    luaL_getmetatable(L, LUA_FILEHANDLE);
    if (lua_istable(L, -1))
        replace_field(L, "write", script_file_write);
    lua_pop(L, 1);
    lua_pushcfunction(L, script_print);
    lua_setfield(L, LUA_GLOBALSINDEX, "print");
}
