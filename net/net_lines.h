// What the network column's handlers share (net_handlers.cpp,
// net_results.cpp, net_state_lines.cpp): the bits of what the server sent
// for a turn's end, and the checks every number of a line passes before it
// is used, each failure one line on standard error.
#pragma once

#include "core/bout.h"
#include "core/records.h"

// PlayerState.flags bits of what the server sent for the end of a turn.
enum {
    RECEIVED_QAT = 0x1,
    RECEIVED_LINVEL = 0x2,
    RECEIVED_ANGVEL = 0x4,
    RECEIVED_POS = 0x8,
    RECEIVED_CRUSH = 0x10,
    RECEIVED_RESULT = 0x20,
    RECEIVED_HINGEVEL = 0x40,
    RECEIVED_HINGEFMAX = 0x80,
    RECEIVED_FRACT = 0x100,
    WORLD_READY_BITS = 0x11f
};

enum { LEFT_HAND_BODY = 12, RIGHT_HAND_BODY = 11, BATCH_DONE = -1, MAX_BOUT_SLOT = MAX_BOUTS - 1 };

// The fighters of the match (0..MAX_FIGHTERS).
int fighters_in_match();
// 1 for a fighter of the match; else 0 after "<command> player <p> out of range".
int fighter_ok(const char *command, int p);
// The same for a fighter whose bodies and hinges exist.
int built_fighter_ok(const char *command, int p);
// 1 for a joint number; else 0 after "<command> joint <j> out of range".
int joint_ok(const char *command, int j);
// A trimmed, writable copy of a handler's arguments in buffer.
char *trimmed(const char *args, char *buffer, int size);
// Marks every fighter and the match as having received the result, dated
// at the frame the match has reached.
void mark_result_received();
