/*
 * Replaces whole files so that a crash cannot leave them half written, and opens files for reading
 * without blocking on special files. safe_open asks core_outward whether the write may begin, then
 * creates a uniquely named temporary file beside the target. The caller writes into sf->f and then
 * calls either safe_commit or safe_abandon. safe_commit flushes and syncs the temporary file,
 * checks the target, clears the write with core_outward, renames the temporary over the target,
 * syncs the folder and sweeps up dead writers' temporaries. open_read_file and remove_stale_temps
 * share the same "<name>.<pid>-<n>.tmp" naming that safe_open produces.
 */
#include "core/safe_file.h"
#include "core/numbers.h"
#include "core/text.h"

#include "core/outward.h"
#include "core/paths.h"

#include <atomic>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

// Compared with each crash_point step in safe_commit; 0 matches none of the steps 1 to 4, so no
// commit is interrupted.
int safe_file_crash_step = 0;
int writing_for_script = 0;

// Declared ahead because remove_orphans parses temporary names before the definition further down.
static long temp_tail_pid(const char *tail);

static void crash_point(int step)
{
    // SIGKILL cannot be caught, so the process stops at once with no exit handlers or stdio
    // flushing, as a real crash would.
    if (safe_file_crash_step == step)
        raise(SIGKILL);
}

int safe_open(SafeFile *sf, const char *path, int private_file)
{
    if (!sf)
        return 1;
    // Cleared before any early return, so a safe_abandon after a failed open finds no stream and
    // no temporary name, and removes nothing.
    sf->f = nullptr;
    sf->path[0] = sf->temp[0] = '\0';
    // The temporary name is longer still, and its length is checked again after formatting.
    if (!path || !path[0] || strlen(path) >= sizeof sf->path) {
        errno = ENAMETOOLONG;
        return 1;
    }
    strcpy(sf->path, path);
    // A write a script asked for may be over the scripts' bounds.
    if (core_outward.file_write_begins(path) != 0) {
        errno = EDQUOT;
        return 1;
    }
    // The old file's permissions carry over, but never an execute bit, and
    // the owner can always read and write the new content.
    mode_t mode = private_file ? 0600 : 0666;
    struct stat old;
    if (stat(path, &old) == 0)
        mode = (old.st_mode & mode) | S_IRUSR | S_IWUSR;
    // The pid separates processes and this counter separates opens within one process, even across
    // threads. Each attempt takes a new number, so a collision simply moves on to the next name.
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; attempt++) {
        // For example "data/stats.dat.1234-0.tmp"; temp_tail_pid later reads this form back.
        int n = snprintf(sf->temp, sizeof sf->temp, "%s.%ld-%u.tmp", path, (long)getpid(),
                         serial.fetch_add(1));
        if (n < 0 || n >= (int)sizeof sf->temp) {
            sf->temp[0] = '\0';
            errno = ENAMETOOLONG;
            return 1;
        }
        // O_EXCL makes the open fail on any existing name, including a link, so nothing already
        // present is written through. EEXIST retries with the next serial number.
        int fd = open(sf->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            sf->temp[0] = '\0';
            return 1;
        }
        sf->f = fdopen(fd, "wb");
        if (!sf->f) {
            close(fd);
            // The created file is removed, so a failed open leaves nothing behind, as the return
            // value promises.
            unlink(sf->temp);
            sf->temp[0] = '\0';
            return 1;
        }
        return 0;
    }
    // Reached only after 100 names were all taken.
    sf->temp[0] = '\0';
    errno = EEXIST;
    return 1;
}

// Syncs the folder that holds path, so that the rename itself is on disk.
static void sync_folder(const char *path)
{
    char folder[SAFE_PATH_BYTES];
    snprintf(folder, sizeof folder, "%s", path);
    // "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".".
    char *slash = strrchr(folder, '/');
    if (!slash)
        strcpy(folder, ".");
    else if (slash == folder)
        folder[1] = '\0';
    else
        *slash = '\0';
    // Failures are ignored because the rename has already happened; the sync only makes it
    // durable.
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Removes the temporary files that writers killed before their commit left
// beside path: "<name>.<pid>-<n>.tmp" whose process no longer exists. A live
// process's file (this one's included) is never touched.
static void remove_orphans(const char *path)
{
    char folder[SAFE_PATH_BYTES];
    snprintf(folder, sizeof folder, "%s", path);
    const char *base = path;
    char *slash = strrchr(folder, '/');
    if (!slash) {
        strcpy(folder, ".");
    } else {
        // base points into the original path at the same offset as the slash in the copy, so it
        // names the file without its folder.
        base = path + (slash - folder) + 1;
        if (slash == folder)
            folder[1] = '\0';
        else
            *slash = '\0';
    }
    size_t base_length = strlen(base);
    DIR *dir = opendir(folder);
    if (!dir)
        return;
    while (struct dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        // With base "stats.dat", the entry "stats.dat.1234-0.tmp" passes and its tail "1234-0.tmp"
        // is handed to temp_tail_pid.
        if (strncmp(name, base, base_length) != 0 || name[base_length] != '.')
            continue;
        long pid = temp_tail_pid(name + base_length + 1);
        if (pid == 0 || pid == (long)getpid())
            continue;
        // Signal 0 only probes. Success, or EPERM from another user's process, means the pid is in
        // use, so only ESRCH counts as gone.
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH)
            continue;
        char orphan[SAFE_PATH_BYTES + 256];
        snprintf(orphan, sizeof orphan, "%s/%s", folder, name);
        unlink(orphan);
    }
    closedir(dir);
}

int safe_commit(SafeFile *sf)
{
    if (!sf || !sf->f)
        return 1;
    FILE *f = sf->f;
    // Cleared first, so the stream is never closed twice by a repeated commit or a later abandon.
    sf->f = nullptr;
    crash_point(1);
    // ferror catches earlier fwrite failures that a successful fflush would not report.
    int failed = fflush(f) != 0 || ferror(f);
    crash_point(2);
    // fsync is skipped once a step has failed, but fclose still runs so the descriptor is always
    // released.
    if (!failed && fsync(fileno(f)) != 0)
        failed = 1;
    if (fclose(f) != 0)
        failed = 1;
    crash_point(3);
    if (failed) {
        print_diagnostic("Unable to write %s\n", sf->path);
        unlink(sf->temp);
        return 1;
    }
    // Only a regular file is replaced: a FIFO, a device or a folder that
    // stands at the name stays what it is.
    struct stat target;
    // stat follows links, so a link to a regular file passes; rename then replaces the link
    // itself, not its target.
    int there = stat(sf->path, &target) == 0;
    if (there && !S_ISREG(target.st_mode)) {
        print_diagnostic("Unable to replace %s: not a regular file\n", sf->path);
        unlink(sf->temp);
        return 1;
    }
    struct stat written;
    // core_outward receives the old size (-1 when no file exists) and the new size (0 if the
    // temporary cannot be stat'ed). A nonzero answer drops the write with EDQUOT.
    if (core_outward.file_write_ends(sf->path, there ? (long long)target.st_size : -1,
                                     stat(sf->temp, &written) == 0 ? (long long)written.st_size
                                                                    : 0) != 0) {
        unlink(sf->temp);
        errno = EDQUOT;
        return 1;
    }
    // The temporary file sits in the same folder, so the rename stays within one filesystem and
    // swaps the name in one step.
    if (rename(sf->temp, sf->path) != 0) {
        print_diagnostic("Unable to replace %s: %s\n", sf->path, strerror(errno));
        unlink(sf->temp);
        return 1;
    }
    core_outward.file_written(sf->path, !there);
    crash_point(4);
    // The sweep comes after the new content is in place, so its outcome never changes the result.
    sync_folder(sf->path);
    remove_orphans(sf->path);
    return 0;
}

const char *read_refusal_text(int refusal)
{
    switch (refusal) {
    case READ_MISSING: return "missing";
    case READ_UNREADABLE: return "unreadable";
    case READ_NOT_REGULAR: return "not a regular file";
    case READ_TOO_LARGE: return "too large";
    default: return "";
    }
}

int read_refusal_keeps_file(int refusal)
{
    // READ_MISSING and READ_OPENED both give 0: a missing file may be created.
    return refusal == READ_UNREADABLE || refusal == READ_NOT_REGULAR || refusal == READ_TOO_LARGE;
}

FILE *open_read_file(const char *path, long max_bytes, int *refusal)
{
    int unused;
    // Pointing at a local when no refusal is wanted lets every later store skip a null check.
    int *why = refusal ? refusal : &unused;
    *why = READ_MISSING;
    if (!path || !path[0]) {
        errno = ENOENT;
        return nullptr;
    }
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // ENOENT and ENOTDIR leave READ_MISSING; any other error, such as EACCES, means something
        // is there.
        if (errno != ENOENT && errno != ENOTDIR)
            *why = READ_UNREADABLE;
        return nullptr;
    }
    struct stat st;
    const char *reason = nullptr;
    // fstat on the open descriptor checks the very file that was opened, not a name that could
    // change in between.
    if (fstat(fd, &st) != 0) {
        reason = strerror(errno);
        *why = READ_UNREADABLE;
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        *why = READ_NOT_REGULAR;
    } else if (max_bytes >= 0 && st.st_size > max_bytes) {
        // A negative max_bytes means no bound. The bound is inclusive, so a file of exactly
        // max_bytes bytes is opened.
        reason = "file too large";
        *why = READ_TOO_LARGE;
    }
    if (reason) {
        print_diagnostic("Refused %s: %s\n", path, reason);
        close(fd);
        // A refusal sets EINVAL, which tells it apart from the ENOENT of a missing file.
        errno = EINVAL;
        return nullptr;
    }
    // Restores blocking reads for the regular file; if F_GETFL fails, O_NONBLOCK stays set.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        *why = READ_UNREADABLE;
        return nullptr;
    }
    *why = READ_OPENED;
    return f;
}

int is_regular_file(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The "<pid>-<n>.tmp" tail of a temporary file's name (after its base name
// and a dot); the pid, or 0 when name does not end that way.
static long temp_tail_pid(const char *tail)
{
    // "1234-7.tmp" gives 1234. "1234-7.tmp.bak" and "0-7.tmp" give 0: the first has trailing text
    // and the second has no positive pid.
    int32_t pid = 0, n = 0;
    const char *end = tail;
    if (read_int_at(tail, NUM_DECIMAL, &pid, &end) != 0 || pid <= 0 || *end != '-')
        return 0;
    const char *rest = end + 1;
    if (read_int_at(end + 1, NUM_DECIMAL, &n, &rest) != 0 || strcmp(rest, ".tmp") != 0)
        return 0;
    return pid;
}

int remove_stale_temps(const char *folder, int depth)
{
    // A null or empty folder means the current folder.
    const char *base = folder && folder[0] ? folder : ".";
    DIR *dir = opendir(base);
    if (!dir)
        return 0;
    int removed = 0;
    time_t now = time(nullptr);
    while (struct dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        char full[SAFE_PATH_BYTES + 256];
        int n = snprintf(full, sizeof full, "%s/%s", base, name);
        if (n < 0 || n >= (int)sizeof full)
            continue;
        struct stat st;
        // lstat does not follow links, so a link is neither descended into nor removed, since it
        // is not S_ISREG.
        if (lstat(full, &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // A depth of 0 scans only this folder.
            if (depth > 0)
                removed += remove_stale_temps(full, depth - 1);
            continue;
        }
        size_t length = strlen(name);
        if (!S_ISREG(st.st_mode) || length < 5 || strcmp(name + length - 4, ".tmp") != 0)
            continue;
        // "<file>.<pid>-<n>.tmp": the pid follows the last dot before the
        // last dash.
        const char *dash = strrchr(name, '-');
        if (!dash)
            continue;
        const char *dot = dash;
        // In "save.rpl.88-3.tmp" this walks back from the last dash to "88-3.tmp". At least one
        // character must precede that dot.
        while (dot > name && dot[-1] != '.')
            dot--;
        if (dot <= name + 1)
            continue;
        long pid = temp_tail_pid(dot);
        if (pid == 0 || pid == (long)getpid())
            continue;
        int gone = kill((pid_t)pid, 0) != 0 && errno == ESRCH;
        // Compares the modification time with 86400 seconds.
        int old = now - st.st_mtime > 24 * 60 * 60;
        // Only files actually unlinked are reported and counted.
        if ((gone || old) && unlink(full) == 0) {
            print_diagnostic("Removed stale temporary file %s\n", full);
            removed++;
        }
    }
    closedir(dir);
    return removed;
}

void safe_abandon(SafeFile *sf)
{
    if (!sf)
        return;
    if (sf->f)
        fclose(sf->f);
    sf->f = nullptr;
    // After a failed safe_open the name is empty, so nothing is unlinked.
    if (sf->temp[0])
        unlink(sf->temp);
}

int safe_write_bytes(const char *path, const void *bytes, size_t size, int private_file)
{
    SafeFile sf;
    if (safe_open(&sf, path, private_file) != 0)
        return 1;
    // A size of 0 writes an empty file without touching bytes.
    if (size && fwrite(bytes, 1, size, sf.f) != size) {
        print_diagnostic("Unable to write %s\n", path);
        safe_abandon(&sf);
        return 1;
    }
    return safe_commit(&sf);
}

int path_lies_in(const char *resolved, const char *folder)
{
    if (!resolved || !folder || !folder[0])
        return 0;
    // "/" needs its own case: the check below would require the character after it to be a second
    // '/'.
    if (strcmp(folder, "/") == 0)
        return resolved[0] == '/';
    size_t n = strlen(folder);
    // Folder "/data" matches "/data" and "/data/x" but not "/database", because the next character
    // must be '/' or the end.
    return strncmp(resolved, folder, n) == 0 && (resolved[n] == '/' || resolved[n] == '\0');
}
