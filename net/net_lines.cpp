// The checks and marks the network column's handlers share.
#include "net/net_lines.h"

#include <cstdio>

#include "core/records.h"
#include "core/sane.h"
#include "core/text.h"

int fighters_in_match()
{
    int n = match_state.num_players;
    if (n < 0)
        return 0;
    return n > MAX_FIGHTERS ? MAX_FIGHTERS : n;
}

// A fighter of the match.
int fighter_ok(const char *command, int p)
{
    if (p >= 0 && p < fighters_in_match())
        return 1;
    print_diagnostic("%s player %d out of range\n", command, p);
    return 0;
}

// A fighter of the match whose bodies and hinges exist.
int built_fighter_ok(const char *command, int p)
{
    if (!fighter_ok(command, p))
        return 0;
    if (p < fighters_built && players[p].body[0])
        return 1;
    print_diagnostic("%s player %d has no bodies\n", command, p);
    return 0;
}

int joint_ok(const char *command, int j)
{
    if (j >= 0 && j < NUM_JOINTS)
        return 1;
    print_diagnostic("%s joint %d out of range\n", command, j);
    return 0;
}

// A trimmed, writable copy of a handler's arguments.
char *trimmed(const char *args, char *buffer, int size)
{
    n_strncpyz(buffer, args ? args : "", size);
    return trim_blanks(buffer);
}

// A result line marks every fighter and the match as having received it,
// and dates it at the frame the match has reached: no line carries that
// frame, and the match ends on the frame it was received (or, received
// ahead of the frames, on that frame once the frames get there).
void mark_result_received()
{
    match_result.frame = match_state.match_frame;
    int n = fighters_in_match();
    for (int p = 0; p < n; p++)
        players[p].flags |= RECEIVED_RESULT;
    match_state.ready_bits |= RECEIVED_RESULT;
}
