// The spectator list of the online game.
#include "core/bout.h"

#include <cstring>

#include "core/text.h"

static char spectators[SPECTATOR_NAMES][SPECTATOR_NAME_BYTES];

void set_spectator_names(const char (*names)[32], int count)
{
    // Clearing everything first leaves the slots past count empty, and an empty slot ends
    // spectator_count's scan.
    memset(spectators, 0, sizeof spectators);
    if (!names || count < 0)
        count = 0;
    if (count > SPECTATOR_NAMES)
        count = SPECTATOR_NAMES;
    for (int i = 0; i < count; i++)
        n_strncpyz(spectators[i], names[i], SPECTATOR_NAME_BYTES);
}

int spectator_count()
{
    int count = 0;
    // Stops at the first empty name, so an empty name given in the middle hides those after it.
    while (count < SPECTATOR_NAMES && spectators[count][0])
        count++;
    return count;
}

const char *spectator_name(int i)
{
    // An index out of range gives "".
    return i >= 0 && i < SPECTATOR_NAMES ? spectators[i] : "";
}
