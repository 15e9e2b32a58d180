// The graphics statistics file, "data/stats.dat": the renderer records its
// statistics line there at start, and the online client sends the file's
// lines to the next server it connects to and then removes the file. Both
// go through here; only lines of the form the game writes are kept or sent.
#pragma once

#include <cstdio>

enum {
    STATS_LINE_BYTES = 4096,   // a line with its line end and terminator
    STATS_MAX_LINES = 32       // distinct lines the file keeps
};

// "data/stats.dat" (tests point it elsewhere).
extern char stats_file_path[256];

// 1 when line (without its line end) has the form the renderer writes:
//   "STAT_GRF 0;ZM" <version: digits and dots> "," <renderer: printable
//   ASCII> ",LINUX,REF" <0|1> ",FLD" <0|1> ",SFT" <0|1>
// followed by any of ",NOOGL20", ",NOGLARB", ",NOGLARBFS", ",NOGLARBVS",
// ",NOSHADER", ",FAIL", ",SUCCESS"; at most STATS_LINE_BYTES - 2 bytes.
int stats_line_well_formed(const char *line);
// Records line (without a line end; a trailing one is cut) in the file
// unless the file already holds it. The file is rewritten whole with its
// well-formed lines and this one, so a link at its name is replaced, not
// written through. 0 when the line is there; 1 when the line is not
// well-formed or the file could not be written (a FIFO, device or
// unreadable file at the name is left alone).
int stats_file_record(const char *line);
// Opens the file for reading; nullptr when it is missing or refused.
FILE *stats_file_open();
// The next well-formed line of f into line (size bytes; without its line
// end). 1 when a line was read, 0 at the end. A line of another form is
// skipped with one diagnostic ("Skipped a stats line of unknown form").
int stats_file_next(FILE *f, char *line, int size);
// Removes the file (after its lines have been sent).
void stats_file_remove();
