// The io library as scripts get it, and their print: every file is opened
// by the game's path rule (core/paths.h; a file opened for writing by
// PATH_FOR_SCRIPT_WRITE, so a script changes only the files scripts made),
// every file made, held open and grown passes the write ledger
// (script/write_ledger.h), and what reaches the terminal has its control
// bytes escaped (core/text.h; newlines and tabs kept).
#pragma once

struct lua_State;

// Replaces, in the state being built (inside a protected call, the io
// library opened): io.open, io.lines, io.input, io.output, io.write,
// io.tmpfile and io.popen, the files' write method and the closing of
// files, and the global print.
void install_script_io(lua_State *L);

// Why a script may not open path with mode, or null when it may.
const char *script_file_refusal(const char *path, int writing);
