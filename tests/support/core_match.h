// Match-core set-ups the test programs share.
#pragma once

#include <cstdint>

#include "core/records.h"

// A built world and a live local game of one fighter pair's match: the
// rules cleared but for `matchframes`, one turn length `turnframes` and the
// plain match mode; not a replay, offline, the frame clock at 1000. The
// outward record is left as the caller set it.
void begin_local_match(int matchframes, int turnframes);

// Makes an environment object a moving half-metre box of mass 0.1 standing
// on the floor 3 along x (its other fields stay).
void make_small_moving_box(EnvObject *o);

// Ends the game a core fixture began: the world shut down, the quiet
// outward record back, no fighter selected.
void end_core_game();

// Clears the bout list and the fight's name and author line.
void clear_replay_labels();

// Fighter 0's right hand takes hold of fighter 1's chest.
void grip_opponents_chest();

// Mixes n values into an FNV-1a hash, byte by byte.
void hash_mix(uint64_t *h, const dReal *v, int n);
constexpr uint64_t HASH_START = 1469598103934665603ull;

// A hash of the bodies' positions and rotations of the first `fighters`
// records, to the bit.
uint64_t fighters_hash(int fighters);
