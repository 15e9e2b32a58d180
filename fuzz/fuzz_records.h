// The core's record of calls upward with the tests' harmless defaults, as
// the game's start-up fills it before anything runs; a target that watches
// a slot puts its own in after.
#pragma once

#include "tests/support/quiet_records.h"

namespace fuzz_records {
inline const int core_filled = (core_outward = quiet_core_outward(), 0);
}
