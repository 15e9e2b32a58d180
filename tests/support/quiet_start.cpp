// Compiled into every test program: before the first test, the records of
// calls upward of the libraries the program links hold harmless defaults
// (support/quiet_records.h), as start-up fills them in the game.
#include "support/quiet_records.h"

namespace {

int fill_quietly()
{
    core_outward = quiet_core_outward();
#if defined(ZM_TESTS_platform) || defined(ZM_TESTS_render) || defined(ZM_TESTS_script) || \
    defined(ZM_TESTS_shell)
    platform_outward = quiet_platform_outward();
#endif
#if defined(ZM_TESTS_render) || defined(ZM_TESTS_script) || defined(ZM_TESTS_shell)
    render_outward = quiet_render_outward();
    // A test's working folder holds no fonts: its renderer runs on without.
    keep_running_without_fonts = 1;
#endif
#if defined(ZM_TESTS_net) || defined(ZM_TESTS_shell)
    client_links = quiet_client_links();
#endif
#if defined(ZM_TESTS_script) || defined(ZM_TESTS_shell)
    script_shell = quiet_script_shell();
#endif
    return 0;
}

const int filled = fill_quietly();

}  // namespace
