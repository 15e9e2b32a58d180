// The program's start-up registers the server protocol's handlers in the
// command table; this test program does the same before its first test.
#include "net/net_handlers.h"

static const int server_commands_registered = register_server_commands();
