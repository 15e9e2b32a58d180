// The one rule for a name from outside (a player, a script, a server line,
// a replay, a mod, an update list) that becomes a path. Every such check
// calls game_path_refusal with the flags of its purpose; nothing else in
// the program decides whether an outside name may be used as a path.
//
// The rule, always:
//   - not empty, at most max_length bytes (PATH_NAME_MAX when 0);
//   - not absolute: no leading '/' or '~';
//   - no '\\', no ':' (no other system's folders or drives, no URLs), no
//     control characters;
//   - parts between '/' are not empty (no "//", no trailing '/') and are
//     never "." or "..".
// Extras by purpose (flags):
//   PATH_ONE_NAME   one file name: no '/' at all;
//   PATH_NO_BLANKS  no blanks (a name that travels inside a line);
//   PATH_NO_HIDDEN  no part starts with '.';
//   PATH_ON_DISK    what the path names, links followed, lies inside the
//                   game folder (the working directory, or base) or its
//                   data folder, and is a regular file or not there yet
//                   (a folder on the way that is not there yet would be
//                   made inside);
//   PATH_WRITE      the file is written through (with PATH_ON_DISK a link
//                   at the name must lead inside too);
//   PATH_REPLACE    the file is replaced by a rename (a folder or device at
//                   the name is left to the writer to refuse);
//   PATH_GUARDED    never the game's own files: the login file (not even
//                   read); written, also the program, the settings file,
//                   the server list, the start-up console script and the
//                   updater's record of the lists it installed.
//                   Implies PATH_ON_DISK.
//   PATH_SCRIPT     a file a script names for writing (through io, or for
//                   a command that writes it): never a ".lua" or ".zms"
//                   file, never a file the build shipped (named in the data
//                   tree's list of shipped files, whether it is there or
//                   not), and a file that is there only when scripts made
//                   it: in this run (note_script_made_file), or, under
//                   data/script/, in an earlier run (the names kept in
//                   data/script/.script-files). So a script changes nothing
//                   that was there before it: no font, mod, preset or
//                   script, none of the player's replays, screenshots,
//                   looks or buddies. Implies PATH_ON_DISK.
#pragma once

#include <cstddef>

enum { PATH_NAME_MAX = 255 };

enum PathFlags {
    PATH_ONE_NAME = 1 << 0,
    PATH_NO_BLANKS = 1 << 1,
    PATH_NO_HIDDEN = 1 << 2,
    PATH_ON_DISK = 1 << 3,
    PATH_WRITE = 1 << 4,
    PATH_REPLACE = 1 << 5,
    PATH_GUARDED = 1 << 6,
    PATH_SCRIPT = 1 << 7,
};

// The purposes, each its flags.
enum PathPurpose {
    // A mod's file name, directly inside data/mod/ (it travels in lines).
    PATH_FOR_MOD = PATH_ONE_NAME | PATH_NO_BLANKS | PATH_NO_HIDDEN,
    // One name under a fixed folder: a customisation name, a texture, a
    // world-shader file, a replay, a screenshot, an exported mod, a
    // program of data/bin.
    PATH_FOR_NAME = PATH_ONE_NAME | PATH_NO_HIDDEN,
    // A name below a fixed folder, subfolders allowed: a script, a script's
    // texture.
    PATH_FOR_SUBPATH = PATH_NO_HIDDEN,
    // A file a script or the console reads in the game folder.
    PATH_FOR_READ = PATH_NO_HIDDEN | PATH_ON_DISK | PATH_GUARDED,
    // A file a script writes in the game folder.
    PATH_FOR_WRITE = PATH_FOR_READ | PATH_WRITE,
    // A file the console writes (a redirect, an export): replaced whole.
    PATH_FOR_REPLACE = PATH_FOR_READ | PATH_WRITE | PATH_REPLACE,
    // The same two when a script names the file.
    PATH_FOR_SCRIPT_WRITE = PATH_FOR_WRITE | PATH_SCRIPT,
    PATH_FOR_SCRIPT_REPLACE = PATH_FOR_REPLACE | PATH_SCRIPT,
    // A file an update list names, relative to the program's folder.
    PATH_FOR_UPDATE = 0,
};

enum PathRefusal {
    PATH_OK = 0,
    PATH_REFUSED_EMPTY,
    PATH_REFUSED_LONG,
    PATH_REFUSED_ABSOLUTE,
    PATH_REFUSED_CHARACTER,
    PATH_REFUSED_PART,       // an empty, "." or ".." part
    PATH_REFUSED_FOLDER,     // a folder part where one name is wanted
    PATH_REFUSED_BLANK,
    PATH_REFUSED_HIDDEN,
    PATH_REFUSED_OUTSIDE,    // leads outside the game folder
    PATH_REFUSED_NOT_FILE,   // not a regular file
    PATH_REFUSED_GAME_FILE,  // the login file, the program or a settings file
    PATH_REFUSED_SCRIPT_CODE,  // a script names a ".lua" or ".zms" file
    PATH_REFUSED_SHIPPED,    // a script names a file the build shipped
    PATH_REFUSED_NOT_MADE,   // a script names a file that scripts did not make
};

// PATH_OK when name may be used for the purpose, else why not. base: the
// folder the name is taken in (null or "": the working directory); only
// PATH_ON_DISK and PATH_GUARDED look at the disk.
int game_path_refusal(const char *name, int flags, size_t max_length = 0,
                      const char *base = nullptr);
// 1 when game_path_refusal gives PATH_OK.
int game_path_ok(const char *name, int flags, size_t max_length = 0, const char *base = nullptr);
// A few words for a refusal ("" for PATH_OK).
const char *path_refusal_text(int refusal);

// The updater's own record (the serials of the lists it installed) in the
// game folder.
extern const char *const UPDATE_STATE_FILE_NAME;
// The list of the files the build shipped, inside the data folder: one
// name a line, relative to the data folder ("fonts/ascii.ttf").
extern const char *const SHIPPED_LIST_NAME;
// The names of the files scripts made under data/script/, kept there for
// later runs: one name a line, relative to data/script/.
extern const char *const SCRIPT_FILES_LIST_NAME;

// Notes that scripts made the file at name (taken in base, as for
// game_path_refusal) in this run, so that they may change it from now on;
// a file under data/script/ is added to the list kept there too.
void note_script_made_file(const char *name, const char *base = nullptr);
// Forgets what scripts made in this run (tests).
void forget_script_made_files();
// 1 when name (taken in base) is one of the game's own files that it
// writes itself (the settings, the server list, the start-up console
// script, the login file).
int is_game_own_file(const char *name, const char *base = nullptr);
