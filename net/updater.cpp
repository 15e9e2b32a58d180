// The updater process: list fetching, list parsing, verified downloads and
// the time-stamped log.
#include "net/updater.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "net/md5.h"
#include "net/updater_parts.h"

// The update servers of this game. Placeholder names that never resolve;
// a deployment puts its own hosts here.
static const char UPDATE_CONTENT_HOST[] = "updates.zylomach.invalid";
static const char UPDATE_FORUM_HOST[] = "forum.zylomach.invalid";
// The program's own file name: the only download that may be executable.
static const char UPDATE_PROGRAM_NAME[] = "zylomach";

// The release key's public half. Lists are signed where they are made; the
// program only verifies. A deployment puts its own key here.
unsigned char update_public_key[UPDATE_KEY_BYTES] = {
    0xd9, 0x12, 0x78, 0x4a, 0x4b, 0x40, 0x7a, 0x52, 0xb3, 0x24, 0xaf, 0x7f,
    0x44, 0x27, 0x55, 0xaf, 0x15, 0x14, 0xc0, 0x01, 0x7c, 0xd0, 0x99, 0x15,
    0xd9, 0xab, 0xf9, 0x27, 0x94, 0x38, 0x45, 0xb3,
};

volatile sig_atomic_t update_stop = 0;

static FILE *log_file = nullptr;

// The game folder (the working directory), opened once for a whole update:
// every file the updater reads or writes is reached from this handle one
// name at a time, following no link, so that nothing swapped into the
// folder while the update runs ("data" included) can lead a read or a write
// elsewhere. -1 while no update holds it.
static int game_folder = -1;

// Opens the game folder unless an update already holds it: 1 when this call
// opened it (release it with release_game_folder(1)), 0 when it was held,
// -1 when it cannot be opened (errno set).
static int hold_game_folder()
{
    if (game_folder >= 0)
        return 0;
    game_folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return game_folder >= 0 ? 1 : -1;
}

static void release_game_folder(int held)
{
    if (held == 1 && game_folder >= 0) {
        close(game_folder);
        game_folder = -1;
    }
}

// ---- log ----------------------------------------------------------------------

int open_update_log(const char *path)
{
    close_update_log();
    log_file = fopen(path, "w");
    return log_file ? 0 : 1;
}

void close_update_log()
{
    if (log_file)
        fclose(log_file);
    log_file = nullptr;
}

void update_log(const char *message)
{
    FILE *out = log_file ? log_file : stdout;
    time_t now = time(nullptr);
    struct tm local;
    memset(&local, 0, sizeof local);
    localtime_r(&now, &local);
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%02i-%02i-%i %02i:%02i:%02i ", local.tm_mday,
             local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
             local.tm_sec);
    fputs(stamp, out);
    fputs(message, out);
    fputc('\n', out);
    fflush(out);
}

void logf_(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void vlogf_(const char *format, va_list args)
{
    char message[2048];
    vsnprintf(message, sizeof message, format, args);
    update_log(message);
}

void logf_(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vlogf_(format, args);
    va_end(args);
}

// ---- process ---------------------------------------------------------------------

static void on_stop_signal(int)
{
    update_stop = 1;
}

// The parent's side of the child. The child is reaped as soon as it ends, by
// a thread that waits for that one process alone: a finished updater never
// lingers in the process table as a zombie while the game runs, no other
// child of the game is touched, and no signal handler interrupts the game's
// calls. The id is cleared (under the lock) before the child is reaped, so a
// stop never signals an id that the system may already have given to
// another process.
static pthread_mutex_t child_lock = PTHREAD_MUTEX_INITIALIZER;
static pid_t child_pid = -1;

static void *reap_child(void *arg)
{
    pid_t pid = (pid_t)(intptr_t)arg;
    siginfo_t info;
    // Waits for the end without reaping: the id stays the child's until it
    // is cleared below.
    while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    pthread_mutex_lock(&child_lock);
    if (child_pid == pid)
        child_pid = -1;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pthread_mutex_unlock(&child_lock);
    return nullptr;
}

// Starts the reaping thread for pid. The thread takes no signal: those the
// game handles go to its own threads.
static void watch_child(pid_t pid)
{
    pthread_mutex_lock(&child_lock);
    child_pid = pid;
    pthread_mutex_unlock(&child_lock);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    if (pthread_create(&thread, &attr, reap_child, (void *)(intptr_t)pid) != 0)
        fprintf(stderr, "Unable to watch the updater process %ld\n", (long)pid);
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

int start_updater()
{
    pid_t pid = fork();
    if (pid == 0) {
        run_updater();
        _exit(0);
    }
    if (pid < 0) {
        fprintf(stderr, "Failed to fork (Error code: %d)\n", (int)pid);
        return -1;
    }
    watch_child(pid);
    return (int)pid;
}

void stop_updater(int pid)
{
    pthread_mutex_lock(&child_lock);
    if (pid > 0 && (pid_t)pid == child_pid)
        kill((pid_t)pid, SIGUSR1);
    pthread_mutex_unlock(&child_lock);
}

int autoupdate_wanted(int argc, char **argv, const char *stored, int fallback)
{
    int wanted = fallback != 0;
    if (stored && stored[0])
        wanted = int_or_zero(stored, NUM_DECIMAL) != 0;
    // The command line reads option words as the option table does: any
    // first character, then the name, then the value; the last one counts.
    for (int i = 1; argv && i < argc; i++) {
        const char *arg = argv[i];
        if (!arg || strlen(arg) < 2 || strcmp(arg + 1, "autoupdate") != 0)
            continue;
        if (i + 1 < argc && argv[i + 1])
            wanted = int_or_zero(argv[i + 1], NUM_DECIMAL) != 0;
    }
    return wanted;
}

int parse_hex(const char *text, size_t length, unsigned char *bytes, size_t n);

void use_update_key_from_environment()
{
    const char *text = getenv("ZM_UPDATE_KEY");
    if (!text || !text[0])
        return;
    unsigned char key[UPDATE_KEY_BYTES];
    if (!parse_hex(text, strlen(text), key, sizeof key)) {
        update_log("ZM_UPDATE_KEY is not a key. The release key stays.");
        return;
    }
    memcpy(update_public_key, key, sizeof key);
    update_log("Lists are checked with the key of ZM_UPDATE_KEY.");
}

void run_updater()
{
    if (open_update_log("autoupdate.log") != 0) {
        fputs("Unable to open logfile for writing\n", stderr);
        return;
    }
    update_log("Initializing KasuUpdate");
    use_update_key_from_environment();
    fetch_update_lists(UPDATE_CONTENT_HOST, UPDATE_FORUM_HOST);
    close_update_log();
}

// Downloads one list (the address made fresh with the time) and works
// through it, files coming from `content_host`.
static void fetch_update_list(const char *list_host, const char *list_path, const char *local,
                              const char *content_host, int mode)
{
    char url[UPDATE_URL_BYTES];
    char timed[UPDATE_URL_BYTES + 32];
    snprintf(url, sizeof url, "http://%s%s", list_host, list_path);
    snprintf(timed, sizeof timed, "%s?%li", url, (long)time(nullptr));
    if (fetch_url_to_file(timed, local) != 0)
        logf_("Unable to download %s .", url);
    else
        process_update_list(local, content_host, mode);
}

void fetch_update_lists(const char *content_host, const char *forum_host)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);

    // Both lists and every file are reached from one handle of the game
    // folder, opened here.
    int held = hold_game_folder();
    update_log("Fetching version updates...");
    fetch_update_list(content_host, "/cp/ver_updates.php", "ver_updates.txt", content_host, 1);
    update_log("Fetching files updates...");
    fetch_update_list(forum_host, "/zylomach/allfiles.php", "files_updates.txt", content_host, 0);
    release_game_folder(held);
}

// ---- transfer ----------------------------------------------------------------------

struct DownloadSink {
    FILE *file;
    long written;
    int too_large;   // the body went past update_max_download_bytes
};

static size_t write_chunk(char *data, size_t size, size_t count, void *user)
{
    DownloadSink *sink = (DownloadSink *)user;
    size_t bytes = size * count;
    if (bytes == 0)
        return 0;
    if (sink->written + (long)bytes > update_max_download_bytes) {
        sink->too_large = 1;
        return 0;   // aborts the transfer
    }
    size_t put = fwrite(data, 1, bytes, sink->file);
    sink->written += (long)put;
    return put;
}

// A stop asked for (SIGUSR1) ends the transfer in hand: the game has gone,
// and a stalled server must not keep the child waiting.
static int stop_transfer(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return update_stop ? 1 : 0;
}

long update_max_download_bytes = 64L * 1024 * 1024;
// Each transfer ends when it stays below update_low_speed_bytes a second
// for update_low_speed_seconds, or after update_file_seconds in all: a
// slow file is skipped alone.
static int update_low_speed_bytes = 256;
int update_low_speed_seconds = 10;
static int update_file_seconds = 600;

// How a failed transfer ended, beyond libcurl's code.
struct TransferEnd {
    int reached;     // a connection to the server (or proxy) was made
    int slow;        // reached, and then out of time
    int too_large;   // larger than update_max_download_bytes
};

// Fetches url into out (an open temporary file). The libcurl result code;
// *end (when given) says how a failure came about.
static int fetch_url_to_stream(const char *url, FILE *out, TransferEnd *end)
{
    if (end)
        memset(end, 0, sizeof *end);
    char fixed[UPDATE_URL_BYTES * 3];
    str_replace(fixed, (int)sizeof fixed, url, " ", "%20");

    curl_global_init(CURL_GLOBAL_ALL);
    CURL *curl = curl_easy_init();
    if (!curl) {
        // Nothing was fetched: the caller must not read the file as a list.
        update_log("curl could not start.");
        curl_global_cleanup();
        return CURLE_FAILED_INIT;
    }
    DownloadSink sink = {out, 0, 0};
    struct curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "Pragma: no-cache");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_URL, fixed);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Plain HTTP only, no redirects. The transport is not trusted: a list
    // counts only with the release key's signature, and a file only when
    // its digest matches the signed list.
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
#else
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, (long)CURLPROTO_HTTP);
#endif
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Each transfer has its own time: a server that trickles or stalls
    // ends this file, not the update.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, (long)update_low_speed_bytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, (long)update_low_speed_seconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, (long)update_file_seconds);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE, update_max_download_bytes);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_chunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stop_transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK && end) {
        double connected = 0;
        end->reached = curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME, &connected) == CURLE_OK &&
                       connected > 0;
        end->slow = end->reached && result == CURLE_OPERATION_TIMEDOUT;
        end->too_large = sink.too_large || result == CURLE_FILESIZE_EXCEEDED;
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (result != CURLE_OK)
        logf_("curl error - %d", (int)result);
    curl_global_cleanup();
    if (result == CURLE_OK && fflush(out) != 0)
        return CURLE_WRITE_ERROR;
    return (int)result;
}

// ---- writing inside the game folder ----------------------------------------------

// Opens the folder that holds local_path, one step at a time from the game
// folder's handle: every folder on the way, "data" included, is opened with
// O_NOFOLLOW, and with make set, one that is missing is made (mkdirat).
// The folder's descriptor and the file name, or -1 with errno set (ELOOP or
// ENOTDIR: a link or a file stands on the way; ENOENT: a folder is missing
// and make is 0).
static int open_update_folder(const char *local_path, int make, const char **leaf)
{
    int held = hold_game_folder();
    if (held < 0)
        return -1;
    int folder = fcntl(game_folder, F_DUPFD_CLOEXEC, 0);
    int saved = errno;
    release_game_folder(held);
    if (folder < 0) {
        errno = saved;
        return -1;
    }
    const char *p = local_path;
    for (;;) {
        const char *slash = strchr(p, '/');
        if (!slash)
            break;
        char part[UPDATE_NAME_BYTES];
        size_t n = (size_t)(slash - p);
        if (n == 0 || n >= sizeof part) {
            close(folder);
            errno = EINVAL;
            return -1;
        }
        memcpy(part, p, n);
        part[n] = '\0';
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = openat(folder, part, flags);
        if (next < 0 && errno == ENOENT && make) {
            if (mkdirat(folder, part, 0755) != 0 && errno != EEXIST) {
                saved = errno;
                close(folder);
                errno = saved;
                return -1;
            }
            next = openat(folder, part, flags);
        }
        saved = errno;
        close(folder);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        folder = next;
        p = slash + 1;
    }
    *leaf = p;
    return folder;
}

// Opens a file of the game folder for reading through the folder handles,
// following no link, and never waiting on a FIFO or device. The stream, or
// nullptr with *error the errno of the failed open (ENOENT when missing), or
// 0 when the name holds something other than a regular file.
FILE *open_update_read(const char *path, int *error)
{
    *error = 0;
    const char *leaf = nullptr;
    int folder = open_update_folder(path, 0, &leaf);
    if (folder < 0) {
        *error = errno;
        return nullptr;
    }
    int fd = openat(folder, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    *error = fd < 0 ? errno : 0;
    close(folder);
    if (fd < 0)
        return nullptr;
    struct stat st;
    FILE *f = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        f = fdopen(fd, "rb");
    else
        *error = 0;
    if (!f)
        close(fd);
    return f;
}

// 0 with the temporary file open; -1 with errno set.
int update_temp_open(UpdateTemp *t, const char *local_path)
{
    static unsigned serial = 0;
    t->f = nullptr;
    t->temp[0] = '\0';
    const char *leaf = nullptr;
    t->folder = open_update_folder(local_path, 1, &leaf);
    if (t->folder < 0)
        return -1;
    snprintf(t->leaf, sizeof t->leaf, "%s", leaf);
    // The old file's permissions carry over, without an execute bit.
    mode_t mode = 0644;
    struct stat old;
    if (fstatat(t->folder, t->leaf, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
        mode = (old.st_mode & 0666) | S_IRUSR | S_IWUSR;
    for (int attempt = 0; attempt < 100; attempt++) {
        snprintf(t->temp, sizeof t->temp, "%s.%ld-%u.tmp", t->leaf, (long)getpid(), serial++);
        int fd = openat(t->folder, t->temp,
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd >= 0) {
            fchmod(fd, mode);   // whatever the umask made of it
            t->f = fdopen(fd, "w+b");
            if (t->f)
                return 0;
            close(fd);
            unlinkat(t->folder, t->temp, 0);
        }
        break;
    }
    int saved = errno;
    close(t->folder);
    t->folder = -1;
    t->temp[0] = '\0';
    errno = saved;
    return -1;
}

void update_temp_abandon(UpdateTemp *t)
{
    if (t->f)
        fclose(t->f);
    t->f = nullptr;
    if (t->folder >= 0) {
        if (t->temp[0])
            unlinkat(t->folder, t->temp, 0);
        close(t->folder);
    }
    t->folder = -1;
}

// The MD5 of the temporary file's content against checksum: 0 when equal.
static int update_temp_check(UpdateTemp *t, const char *checksum)
{
    unsigned char digest[MD5_DIGEST_BYTES];
    char hex[MD5_HEX_BYTES];
    if (fflush(t->f) != 0 || fseek(t->f, 0, SEEK_SET) != 0 || md5_file(t->f, digest) != 0)
        return 1;
    md5_hex(digest, hex);
    return strcmp(hex, checksum) != 0 ? 1 : 0;
}

// Syncs the content and renames the temporary file over the final name
// within the folder (a link standing at the name is replaced, never
// followed). 0 when in place; 1 with errno set, the temporary file removed.
int update_temp_commit(UpdateTemp *t)
{
    int failed = fflush(t->f) != 0 || fsync(fileno(t->f)) != 0;
    if (fclose(t->f) != 0)
        failed = 1;
    t->f = nullptr;
    struct stat there;
    if (!failed && fstatat(t->folder, t->leaf, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode)) {
        errno = EEXIST;
        failed = 1;
    }
    if (!failed && renameat(t->folder, t->temp, t->folder, t->leaf) != 0)
        failed = 1;
    int saved = errno;
    if (failed)
        unlinkat(t->folder, t->temp, 0);
    else
        fsync(t->folder);
    close(t->folder);
    t->folder = -1;
    errno = saved;
    return failed;
}

int fetch_url_to_file(const char *url, const char *path)
{
    UpdateTemp out;
    if (update_temp_open(&out, path) != 0) {
        logf_("Unable to open %s for writing.", path);
        return CURLE_WRITE_ERROR;
    }
    int result = fetch_url_to_stream(url, out.f, nullptr);
    if (result != 0) {
        update_temp_abandon(&out);
        return result;
    }
    return update_temp_commit(&out) == 0 ? 0 : CURLE_WRITE_ERROR;
}

// ---- files and lists -------------------------------------------------------------

// check_update_file's codes; with 4, *error is the errno of the failed
// open, or 0 when the name holds something other than a regular file (a
// FIFO, a device, a folder), which is never opened for reading as a file.
static int local_file_state(const char *path, const char *checksum, int *error)
{
    FILE *f = open_update_read(path, error);
    if (!f) {
        if (*error == ENOENT)
            return 2;
        return 4;
    }
    int result = 1;
    if (strcmp(checksum, "0") == 0) {
        result = 0;
    } else if (strcmp(checksum, "1") != 0) {
        unsigned char digest[MD5_DIGEST_BYTES];
        char hex[MD5_HEX_BYTES];
        if (md5_file(f, digest) == 0) {
            md5_hex(digest, hex);
            result = strcmp(hex, checksum) != 0 ? 1 : 0;
        }
    }
    fclose(f);
    return result;
}

int check_update_file(const char *path, const char *checksum)
{
    int error = 0;
    int result = local_file_state(path, checksum, &error);
    if (result == 4)
        errno = error ? error : EINVAL;
    return result;
}

int safe_update_path(const char *path)
{
    return game_path_ok(path, PATH_FOR_UPDATE, UPDATE_NAME_BYTES - 1);
}

// ---- lists -------------------------------------------------------------------------

int update_path_allowed(const char *local_path, int mode)
{
    if (!safe_update_path(local_path))
        return 0;
    if (mode == 1)
        return strchr(local_path, '/') == nullptr;   // beside the program
    return strncmp(local_path, UPDATE_DATA_FOLDER, strlen(UPDATE_DATA_FOLDER)) == 0;
}

int update_may_execute(const UpdateItem *item, int mode)
{
    char name[UPDATE_NAME_BYTES];
    memcpy(name, item->name, sizeof name);
    name[sizeof name - 1] = '\0';
    strip_name_tag(name);
    return mode == 1 && strcmp(name, UPDATE_PROGRAM_NAME) == 0;
}

void free_update_list(UpdateList *list)
{
    for (int i = 0; i < list->count; i++)
        free(list->items[i]);
    free(list->items);
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}

// Appends an item; 1 when the array cannot grow.
static int append_item(UpdateList *list, const UpdateItem *item)
{
    if (list->count >= list->capacity) {
        int capacity = list->capacity + UPDATE_LIST_STEP;
        UpdateItem **grown =
            (UpdateItem **)realloc(list->items, sizeof(UpdateItem *) * (size_t)capacity);
        if (!grown)
            return 1;
        list->items = grown;
        list->capacity = capacity;
    }
    UpdateItem *copy = (UpdateItem *)malloc(sizeof(UpdateItem));
    if (!copy)
        return 1;
    *copy = *item;
    list->items[list->count++] = copy;
    return 0;
}

static void strip_line_end(char *line)
{
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r' ||
                     line[n - 1] == '\n'))
        line[--n] = '\0';
}

int parse_update_list(const char *path, const char *text, size_t size, UpdateList *list)
{
    free_update_list(list);
    const char *end = text + size;
    char line[UPDATE_LINE_BYTES];
    for (const char *start = text; start < end && !update_stop;) {
        const char *newline = (const char *)memchr(start, '\n', (size_t)(end - start));
        size_t length = (size_t)((newline ? newline : end) - start);
        const char *next = newline ? newline + 1 : end;
        if (length >= sizeof line) {
            logf_("Line too long (%i). Skipped.", (int)length);
            start = next;
            continue;
        }
        memcpy(line, start, length);
        line[length] = '\0';
        start = next;
        strip_line_end(line);
        if (line[0] == '<') {
            logf_("%s content invalid - server might be busy. Aborting.", path);
            free_update_list(list);
            return 1;
        }
        if (line[0] == '#')
            continue;
        UpdateItem item;
        memset(&item, 0, sizeof item);
        char flags_text[3] = "";
        int fields = sscanf(line, "%255s %32s %2s", item.name, item.checksum, flags_text);
        if (fields != 2 && fields != 3) {
            logf_("Wrong number of parameters (%d). Skipped.", fields);
            continue;
        }
        item.fields = fields;
        if (fields == 3) {
            item.flags = int_or_zero(flags_text, NUM_DECIMAL);
            if (item.flags != 0 && (item.flags & 0x12) != 0x12)
                continue;
        }
        size_t sum_len = strlen(item.checksum);
        if (sum_len != 32 && sum_len != 1) {
            logf_("Checksum wrong length (%i): \"%s\". Skipped.", (int)sum_len, item.checksum);
            continue;
        }
        for (char *c = item.name; *c; c++)
            if (*c >= 'A' && *c <= 'Z')
                *c = (char)(*c - 'A' + 'a');
        memcpy(item.local_path, item.name, sizeof item.local_path);
        strip_name_tag(item.local_path);
        if (!safe_update_path(item.local_path)) {
            logf_("Unsafe file name %s. Skipped.", item.name);
            continue;
        }
        if (check_update_file(item.local_path, item.checksum) != 0)
            append_item(list, &item);
    }
    return 0;
}

int read_update_list(const char *path, UpdateList *list)
{
    free_update_list(list);
    size_t size = 0;
    char *text = load_update_list(path, &size);
    if (!text)
        return 1;
    int result = parse_update_list(path, text, size, list);
    free(text);
    return result;
}

// The version list's local path: the name with its extension cut and ".upd"
// appended, so that new executables land beside the running program.
static void version_local_path(UpdateItem *item)
{
    char path[UPDATE_NAME_BYTES];
    snprintf(path, sizeof path, "%s", item->name);
    if (strchr(path, '.'))
        cut_tail(path, 4);
    size_t n = strlen(path);
    if (n + 4 >= sizeof path)
        path[sizeof path - 5] = '\0';
    strcat(path, ".upd");
    strip_name_tag(path);
    memcpy(item->local_path, path, sizeof item->local_path);
}

static void abort_update(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void abort_update(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vlogf_(format, args);
    va_end(args);
    update_stop = 1;
}

static int process_held_list(const char *path, const char *host, int mode);

int process_update_list(const char *path, const char *host, int mode)
{
    int held = hold_game_folder();
    int result = process_held_list(path, host, mode);
    release_game_folder(held);
    return result;
}

static int process_held_list(const char *path, const char *host, int mode)
{
    UpdateList list = {nullptr, 0, 0};
    int downloaded = 0;
    if (!update_stop) {
        // The list is read once: the signature is checked over the very
        // bytes that are then parsed, so a list swapped on disk in between
        // is never obeyed.
        size_t size = 0;
        char *text = load_update_list(path, &size);
        if (!text)
            return 1;
        const char *body = nullptr;
        size_t body_size = 0;
        unsigned long long serial = 0;
        int keep = 0;
        int failed = verify_update_bytes(path, text, size, &body, &body_size) != 0 ||
                     check_list_serial(path, body, body_size, &serial, &keep) != 0 ||
                     parse_update_list(path, body, body_size, &list) != 0;
        free(text);
        if (failed)
            return 1;
        // Kept before anything is installed: a list replayed later, even
        // while this one is cut short, is refused.
        if (keep)
            record_list_serial(path, serial);
    }

    for (int i = 0; i < list.count && !update_stop; i++) {
        UpdateItem *item = list.items[i];
        if (mode == 1)
            version_local_path(item);
        // Only the data tree is ever written, and the version list's new
        // programs land beside the running one.
        if (!update_path_allowed(item->local_path, mode)) {
            logf_("Not an update path: %s. Skipped.", item->name);
            continue;
        }
        int executable = item->fields == 3 && (item->flags & 0x08);
        if (executable && !update_may_execute(item, mode)) {
            logf_("Refused to make %s executable. Skipped.", item->local_path);
            continue;
        }
        int error = 0;
        int r = local_file_state(item->local_path, item->checksum, &error);
        if (r == 0)
            continue;
        // Something at the name that cannot be read as a file is left as it
        // is, and so is a name with a link on its way or at its end: every
        // path is reached from the game folder's handle following no link,
        // so nothing swapped in while the update runs leads a read or a
        // write out of the game folder. The rest of the list goes on.
        if (r == 4) {
            if (error)
                logf_("The file %s cannot be opened (errno=%i). Skipped.", item->local_path, error);
            else
                logf_("The file %s is not a regular file. Skipped.", item->local_path);
            continue;
        }
        // Nothing is installed without a digest to check it against.
        if (!is_md5_hex(item->checksum)) {
            logf_("No checksum for %s. Skipped.", item->local_path);
            continue;
        }

        char url[UPDATE_URL_BYTES];
        int n = snprintf(url, sizeof url, "http://%s/cp/%s?%li", host, item->name,
                         (long)time(nullptr));
        if (n < 0 || n >= (int)sizeof url) {
            logf_("Unsafe file name %s. Skipped.", item->name);
            continue;
        }
        logf_(r == 1 ? "Downloading %s - Updated file" : "Downloading %s - New file",
              item->local_path);
        // The download goes to a temporary file beside the old one and is
        // renamed over it only once its digest matches: the old file stays
        // whole until then.
        UpdateTemp temp;
        if (update_temp_open(&temp, item->local_path) != 0) {
            if (errno == ELOOP || errno == ENOTDIR) {
                logf_("A link or a file stands on the way to %s. Skipped.", item->local_path);
                continue;
            }
            abort_update("Unable to open %s for writing. Aborting.", item->local_path);
            break;
        }
        TransferEnd end;
        int code = fetch_url_to_stream(url, temp.f, &end);
        if (code != 0) {
            update_temp_abandon(&temp);
            // What went wrong with this one file (an HTTP error, a file cut
            // short, a connection closed, a file too slow or too large)
            // skips it alone; a server that cannot be reached, a failure
            // here (the disk, memory) or a stop ends the list.
            if (!update_stop && end.slow) {
                logf_("Failed to download file: %s (too slow). Continuing.", item->name);
                continue;
            }
            if (!update_stop && end.too_large) {
                logf_("Failed to download file: %s (too large). Continuing.", item->name);
                continue;
            }
            int local = code == CURLE_WRITE_ERROR || code == CURLE_OUT_OF_MEMORY ||
                        code == CURLE_FAILED_INIT || code == CURLE_ABORTED_BY_CALLBACK;
            if (!update_stop &&
                (code == CURLE_HTTP_RETURNED_ERROR || (end.reached && !local) ||
                 (code == CURLE_OPERATION_TIMEDOUT && downloaded > 0))) {
                logf_("Failed to download file: %s. Continuing.", item->name);
                continue;
            }
            abort_update("Failed to download file: %s. Aborting.", item->name);
            break;
        }
        if (update_temp_check(&temp, item->checksum) != 0) {
            logf_("Wrong checksum in downloaded file: %s. Deleted.", item->local_path);
            update_temp_abandon(&temp);
            continue;
        }
        // The program's new build is executable before it takes its name.
        if (executable && fchmod(fileno(temp.f), 0755) != 0) {
            update_temp_abandon(&temp);
            abort_update("Failed to set %s as executable. Aborting.", item->local_path);
            break;
        }
        if (update_temp_commit(&temp) != 0) {
            if (errno == EEXIST) {
                logf_("The file %s is not a regular file. Skipped.", item->local_path);
                continue;
            }
            abort_update("Failed to rename %s to %s. Aborting.", temp.temp, item->local_path);
            break;
        }
        downloaded++;
    }
    free_update_list(&list);
    if (update_stop)
        logf_("Update terminated - %i new files downloaded.", downloaded);
    else
        logf_("Update done - %i new files downloaded.", downloaded);
    return 0;
}
