#include "core/paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/safe_file.h"

// The login file's name in the game folder.
static const char *const LOGIN_FILE_NAME = "zm_login.dat";
const char *const UPDATE_STATE_FILE_NAME = "autoupdate.state";
const char *const SHIPPED_LIST_NAME = ".shipped-files";
const char *const SCRIPT_FILES_LIST_NAME = ".script-files";

// The game's own files in the game folder: the login file may not even be
// read; the others may be read but never written (the updater's record of
// the lists it installed among them: written over, it would let an old
// list back in).
static const char *const WRITE_GUARDED_NAMES[] = {"default.cfg", "servers.txt", "profile.zms",
                                                  UPDATE_STATE_FILE_NAME};

// A name of code the game runs: a script or a console script.
static int is_script_code(const std::string &name)
{
    size_t n = name.size();
    for (const char *tail : {".lua", ".zms"})
        if (n >= 4 && strcasecmp(name.c_str() + n - 4, tail) == 0)
            return 1;
    return 0;
}

// The text of the name: the rule and the purpose's text extras.
static int text_refusal(const char *name, int flags, size_t max_length)
{
    if (!name || !name[0])
        return PATH_REFUSED_EMPTY;
    size_t limit = max_length ? max_length : (size_t)PATH_NAME_MAX;
    size_t length = strnlen(name, limit + 1);
    if (length > limit)
        return PATH_REFUSED_LONG;
    if (name[0] == '/' || name[0] == '~')
        return PATH_REFUSED_ABSOLUTE;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c < 32 || c == 127 || c == '\\' || c == ':')
            return PATH_REFUSED_CHARACTER;
        // Tabs and the like are control characters, refused above.
        if ((flags & PATH_NO_BLANKS) && c == ' ')
            return PATH_REFUSED_BLANK;
        if (c == '/' && (flags & PATH_ONE_NAME))
            return PATH_REFUSED_FOLDER;
    }
    for (const char *part = name;;) {
        const char *end = strchr(part, '/');
        size_t n = end ? (size_t)(end - part) : strlen(part);
        if (n == 0 || (n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.'))
            return PATH_REFUSED_PART;
        if ((flags & PATH_NO_HIDDEN) && part[0] == '.')
            return PATH_REFUSED_HIDDEN;
        if (!end)
            break;
        part = end + 1;
    }
    return PATH_OK;
}

// realpath into a std::string; false when it fails.
static bool resolve(const std::string &path, std::string *out)
{
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return false;
    *out = resolved;
    return true;
}

static bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// 1 when target (resolved; st the file's status when it is there) is one of
// the game's own files that the purpose may not touch.
static int is_game_file(const std::string &target, const struct stat *st, const std::string &game,
                        int writing)
{
    size_t slash = target.find_last_of('/');
    std::string folder = target.substr(0, slash == 0 ? 1 : slash);
    std::string base = target.substr(slash + 1);
    struct stat other;
    auto guarded = [&](const char *name) {
        std::string path = game + "/" + name;
        if (target == path)
            return true;
        return st && stat(path.c_str(), &other) == 0 && same_file(*st, other);
    };
    // The login file, and the temporary files its writer leaves beside it.
    if (guarded(LOGIN_FILE_NAME))
        return 1;
    size_t login_length = strlen(LOGIN_FILE_NAME);
    if (folder == game && base.compare(0, login_length, LOGIN_FILE_NAME) == 0 &&
        base.size() > login_length && base[login_length] == '.')
        return 1;
    if (!writing)
        return 0;
    for (const char *name : WRITE_GUARDED_NAMES)
        if (guarded(name))
            return 1;
    // The program itself, under whatever name or link.
    std::string program;
    if (resolve("/proc/self/exe", &program)) {
        if (target == program)
            return 1;
        struct stat exe;
        if (st && stat(program.c_str(), &exe) == 0 && same_file(*st, exe))
            return 1;
    }
    return 0;
}

// ---- what scripts may write ----------------------------------------------------

// A list of names, one a line, as last read from its file (read again when
// the file changes).
struct NameList {
    std::string path;
    struct stat seen;
    bool loaded = false;
    std::set<std::string> names;
    size_t lines = 0;
};

// The lists and the files scripts made in this run, for the main thread
// and any other that asks.
static std::mutex script_files_lock;
static NameList shipped_list, script_files_list;
static std::set<std::string> made_this_run;

enum { NAME_LIST_MAX_BYTES = 4 << 20, SCRIPT_FILES_KEPT = 4096 };

// The list at path, read again when its file changed; empty when missing
// or not readable.
static const NameList &name_list(NameList *list, const std::string &path)
{
    struct stat st;
    bool present = stat(path.c_str(), &st) == 0;
    if (list->loaded && list->path == path &&
        (present ? list->seen.st_ino == st.st_ino && list->seen.st_dev == st.st_dev &&
                       list->seen.st_size == st.st_size &&
                       list->seen.st_mtim.tv_sec == st.st_mtim.tv_sec &&
                       list->seen.st_mtim.tv_nsec == st.st_mtim.tv_nsec
                 : list->seen.st_ino == 0))
        return *list;
    list->path = path;
    list->loaded = true;
    list->names.clear();
    list->lines = 0;
    memset(&list->seen, 0, sizeof list->seen);
    if (!present)
        return *list;
    list->seen = st;
    FILE *f = open_read_file(path.c_str(), NAME_LIST_MAX_BYTES);
    if (!f)
        return *list;
    char line[PATH_MAX + 2];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0]) {
            list->names.insert(line);
            list->lines++;
        }
    }
    fclose(f);
    return *list;
}

// The part of target below folder ("" when it does not lie below it).
static std::string below(const std::string &target, const std::string &folder)
{
    if (folder.empty() || target.size() <= folder.size() + 1 ||
        target.compare(0, folder.size(), folder) != 0 || target[folder.size()] != '/')
        return "";
    return target.substr(folder.size() + 1);
}

// PATH_SCRIPT's rule on the resolved target (there: it exists; data: the
// resolved data folder, "" when none).
static int script_write_refusal(const std::string &target, bool there, const std::string &data)
{
    size_t slash = target.find_last_of('/');
    if (is_script_code(target.substr(slash + 1)))
        return PATH_REFUSED_SCRIPT_CODE;
    std::lock_guard<std::mutex> hold(script_files_lock);
    std::string in_data = below(target, data);
    if (!in_data.empty() &&
        name_list(&shipped_list, data + "/" + SHIPPED_LIST_NAME).names.count(in_data))
        return PATH_REFUSED_SHIPPED;
    if (!there || made_this_run.count(target))
        return PATH_OK;
    std::string in_scripts = below(target, data.empty() ? "" : data + "/script");
    if (!in_scripts.empty() &&
        name_list(&script_files_list, data + "/script/" + SCRIPT_FILES_LIST_NAME)
            .names.count(in_scripts))
        return PATH_OK;
    return PATH_REFUSED_NOT_MADE;
}

// The disk: where the path leads, links followed.
static int disk_refusal(const char *name, int flags, const char *base)
{
    std::string root = base && base[0] ? base : ".";
    std::string path = base && base[0] ? root + "/" + name : std::string(name);
    std::string game, data;
    if (!resolve(root, &game))
        return PATH_REFUSED_OUTSIDE;
    std::string data_path;
    struct stat st;
    if (resolve(root + "/data", &data_path) && stat(data_path.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode) && data_path != "/")
        data = data_path;
    int writing = (flags & PATH_WRITE) != 0;

    std::string target;
    bool there = resolve(path, &target);
    int why = errno;
    struct stat link_st;
    bool link_at_name = lstat(path.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode);
    if (there) {
        if (stat(target.c_str(), &st) != 0)
            return PATH_REFUSED_NOT_FILE;
        if (!S_ISREG(st.st_mode) && !(flags & PATH_REPLACE))
            return PATH_REFUSED_NOT_FILE;
    } else {
        // Not there yet: a dangling link could point anywhere; the nearest
        // folder on the way that is there must lie inside.
        if (link_at_name || (why != ENOENT && why != ENOTDIR))
            return PATH_REFUSED_OUTSIDE;
        std::string folder = path;
        std::string rest;
        for (;;) {
            size_t slash = folder.find_last_of('/');
            std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
            rest = rest.empty() ? last : last + "/" + rest;
            folder = slash == std::string::npos ? "." : folder.substr(0, slash);
            if (folder.empty())
                return PATH_REFUSED_OUTSIDE;
            std::string found;
            if (resolve(folder, &found)) {
                if (stat(found.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                    return PATH_REFUSED_OUTSIDE;
                target = (found == "/" ? "" : found) + "/" + rest;
                break;
            }
            if ((errno != ENOENT && errno != ENOTDIR) || lstat(folder.c_str(), &st) == 0 ||
                folder == ".")
                return PATH_REFUSED_OUTSIDE;
        }
    }
    if (!(path_lies_in(target.c_str(), game.c_str()) ||
          (!data.empty() && path_lies_in(target.c_str(), data.c_str()))))
        return PATH_REFUSED_OUTSIDE;
    // A game folder at "/" would hold the system's own trees.
    for (const char *system_tree : {"/proc", "/sys", "/dev"})
        if (path_lies_in(target.c_str(), system_tree))
            return PATH_REFUSED_OUTSIDE;
    if ((flags & PATH_GUARDED) &&
        is_game_file(target, there ? &st : nullptr, game, writing))
        return PATH_REFUSED_GAME_FILE;
    if (flags & PATH_SCRIPT) {
        if (is_script_code(name))
            return PATH_REFUSED_SCRIPT_CODE;
        int refusal = script_write_refusal(target, there, data);
        if (refusal != PATH_OK)
            return refusal;
    }
    // A link at the name that is replaced rather than written through
    // still must not name one of the game's files (the program's link).
    if ((flags & PATH_GUARDED) && link_at_name && writing) {
        std::string name_itself;
        size_t slash = path.find_last_of('/');
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
        if (resolve(folder, &name_itself) &&
            is_game_file(name_itself + "/" + last, nullptr, game, writing))
            return PATH_REFUSED_GAME_FILE;
    }
    return PATH_OK;
}

int game_path_refusal(const char *name, int flags, size_t max_length, const char *base)
{
    int refusal = text_refusal(name, flags, max_length);
    if (refusal != PATH_OK || !(flags & (PATH_ON_DISK | PATH_GUARDED | PATH_SCRIPT)))
        return refusal;
    return disk_refusal(name, flags, base);
}

// The resolved game and data folders of base ("" when there is none).
static void game_folders(const char *base, std::string *game, std::string *data)
{
    std::string root = base && base[0] ? base : ".";
    game->clear();
    data->clear();
    resolve(root, game);
    std::string data_path;
    struct stat st;
    if (resolve(root + "/data", &data_path) && stat(data_path.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode) && data_path != "/")
        *data = data_path;
}

// The resolved place of name taken in base: its folder resolved, its last
// part as it is (the file need not be there).
static bool resolve_place(const char *name, const char *base, std::string *out)
{
    std::string path = base && base[0] ? std::string(base) + "/" + name : std::string(name);
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string resolved;
    if (!resolve(folder.empty() ? "/" : folder, &resolved))
        return false;
    // A link at the name: the file written is where it leads.
    std::string target;
    struct stat st;
    std::string at = (resolved == "/" ? "" : resolved) + "/" + last;
    if (lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && resolve(at, &target)) {
        *out = target;
        return true;
    }
    *out = at;
    return true;
}

void note_script_made_file(const char *name, const char *base)
{
    std::string target, game, data;
    if (!name || !resolve_place(name, base, &target))
        return;
    game_folders(base, &game, &data);
    std::lock_guard<std::mutex> hold(script_files_lock);
    if (!made_this_run.insert(target).second)
        return;
    std::string in_scripts = below(target, data.empty() ? "" : data + "/script");
    if (in_scripts.empty())
        return;
    std::string list_path = data + "/script/" + SCRIPT_FILES_LIST_NAME;
    NameList &list = const_cast<NameList &>(name_list(&script_files_list, list_path));
    if (list.names.count(in_scripts))
        return;
    if (list.lines >= 2 * SCRIPT_FILES_KEPT) {
        // The list keeps the names of files that are still there, the
        // newest ones: an old file dropped from it is only no longer
        // writable by scripts.
        std::vector<std::string> kept;
        FILE *f = open_read_file(list_path.c_str(), NAME_LIST_MAX_BYTES);
        char line[PATH_MAX + 2];
        while (f && fgets(line, sizeof line, f)) {
            line[strcspn(line, "\r\n")] = '\0';
            struct stat st;
            if (line[0] && lstat((data + "/script/" + line).c_str(), &st) == 0)
                kept.push_back(line);
        }
        if (f)
            fclose(f);
        std::string content;
        size_t from = kept.size() > SCRIPT_FILES_KEPT ? kept.size() - SCRIPT_FILES_KEPT : 0;
        for (size_t i = from; i < kept.size(); i++)
            content += kept[i] + "\n";
        safe_write_bytes(list_path.c_str(), content.data(), content.size());
        list.loaded = false;   // read again when next asked
    }
    int fd = open(list_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string line = in_scripts + "\n";
    ssize_t put = write(fd, line.data(), line.size());
    // The list as read stays current without reading it again.
    struct stat st;
    if (put == (ssize_t)line.size() && fstat(fd, &st) == 0 && list.path == list_path &&
        list.loaded) {
        list.seen = st;
        list.names.insert(in_scripts);
        list.lines++;
    }
    close(fd);
}

void forget_script_made_files()
{
    std::lock_guard<std::mutex> hold(script_files_lock);
    made_this_run.clear();
    shipped_list.loaded = false;
    script_files_list.loaded = false;
}

int is_game_own_file(const char *name, const char *base)
{
    std::string target, game, data;
    if (!name || !resolve_place(name, base, &target))
        return 0;
    game_folders(base, &game, &data);
    struct stat st;
    bool there = stat(target.c_str(), &st) == 0;
    return !game.empty() && is_game_file(target, there ? &st : nullptr, game, 1);
}

int game_path_ok(const char *name, int flags, size_t max_length, const char *base)
{
    return game_path_refusal(name, flags, max_length, base) == PATH_OK;
}

const char *path_refusal_text(int refusal)
{
    switch (refusal) {
    case PATH_REFUSED_EMPTY: return "no name";
    case PATH_REFUSED_LONG: return "name too long";
    case PATH_REFUSED_ABSOLUTE: return "absolute path";
    case PATH_REFUSED_CHARACTER: return "character not allowed in a path";
    case PATH_REFUSED_PART: return "path leaves the game folder";
    case PATH_REFUSED_FOLDER: return "a plain file name is needed";
    case PATH_REFUSED_BLANK: return "blank in the name";
    case PATH_REFUSED_HIDDEN: return "hidden name";
    case PATH_REFUSED_OUTSIDE: return "outside the game folder";
    case PATH_REFUSED_NOT_FILE: return "not a regular file";
    case PATH_REFUSED_GAME_FILE: return "one of the game's own files";
    case PATH_REFUSED_SCRIPT_CODE: return "scripts never write a .lua or .zms file";
    case PATH_REFUSED_SHIPPED: return "a file the game shipped";
    case PATH_REFUSED_NOT_MADE: return "a file that scripts did not make";
    default: return "";
    }
}
