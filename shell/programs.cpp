// Programs the game starts: detached, never through a shell.
#include "shell/console_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/text.h"
#include "platform/loop.h"

// Starts a program detached from the game: a child forks the program's own
// process and leaves at once, so nothing is left to reap later. Nothing
// goes through a shell; the arguments reach the program as they are.
static int spawn_detached(const char *path, char *const argv[], int search_path)
{
    pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        pid_t program = fork();
        if (program == 0) {
            int null_fd = open("/dev/null", O_RDWR);
            if (null_fd >= 0) {
                dup2(null_fd, 0);
                dup2(null_fd, 1);
            }
            if (search_path)
                execvp(path, argv);
            else
                execv(path, argv);
            _exit(127);
        }
        _exit(program < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

int start_program(const char *path, char *const argv[], int search_path)
{
    if (!path || !argv || !argv[0])
        return 1;
    return spawn_detached(path, argv, search_path);
}

// A URL may only hold printable characters without blanks: it goes to the
// browser as one argument.
static int url_ok(const char *url)
{
    if (!url || !url[0] || url[0] == '-')
        return 0;
    for (const unsigned char *p = (const unsigned char *)url; *p; p++)
        if (*p <= ' ' || *p == 0x7f)
            return 0;
    return 1;
}

// The first of the desktop's browser launchers that is on the PATH.
static const char *browser_launcher()
{
    static const char *const launchers[] = {"xdg-open", "x-www-browser", "mozilla"};
    const char *path = getenv("PATH");
    for (const char *launcher : launchers) {
        const char *dir = path ? path : "";
        while (*dir) {
            const char *end = strchr(dir, ':');
            size_t length = end ? (size_t)(end - dir) : strlen(dir);
            char full[1024];
            if (length > 0 && length < sizeof full - 32) {
                snprintf(full, sizeof full, "%.*s/%s", (int)length, dir, launcher);
                if (access(full, X_OK) == 0)
                    return launcher;
            }
            dir += length;
            if (*dir == ':')
                dir++;
        }
    }
    return "mozilla";
}

int launch_browser(const char *url)
{
    if (!url)
        return 3;
    if (!url_ok(url)) {
        fprintf(stderr, "launch_browser: refused url\n");
        return 1;
    }
    if (get_fullscreen())
        toggle_fullscreen();
    char program[64];
    n_strncpyz(program, browser_launcher(), sizeof program);
    char link[CONSOLE_ARG_BYTES * 2];
    n_strncpyz(link, url, sizeof link);
    char *argv[] = {program, link, nullptr};
    return start_program(program, argv, 1) == 0 ? 0 : 1;
}
