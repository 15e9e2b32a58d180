// Program entry, on top of the shell: the shell's start-up runs the whole
// program.
#include "core/outward.h"
#include "core/text.h"
#include "net/updater.h"
#include "platform/loop.h"
#include "shell/app.h"
#include "shell/options.h"
#include "shell/settings.h"

int main(int argc, char **argv)
{
    // Names, chat, file names and typed text are in the player's character
    // set: the one the environment's locale names.
    use_environment_charset();
    // Every record of calls upward is filled before anything can end the
    // program (exit_program stops the updater through one).
    fill_outward_records();
    // "-autoupdate 0" on the command line or "autoupdate 0" in default.cfg
    // keeps the updater from starting at all: no child, no request.
    char stored[SETTINGS_VALUE_BYTES];
    int has_stored = read_stored_setting("default.cfg", "autoupdate", stored, sizeof stored) == 0;
    if (autoupdate_wanted(argc, argv, has_stored ? stored : nullptr, get_option(OPT_AUTOUPDATE)))
        note_updater_started(start_updater());
    // After the fork: the updater keeps the default ends of these signals.
    install_quit_signals();
    start_quit_watchdog();
    app_run(argc, argv);
    stop_running_updater();
    return 0;
}
