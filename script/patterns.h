// The string library's pattern functions (find, match, gmatch, gsub and
// its old name gfind) with the pattern language of Lua 5.1, bounded: a
// match that would recurse deeper than PATTERN_MAX_DEPTH, or one attempt
// (from one start position) that would take more steps than its bound,
// fails with the error "pattern too complex", and a long match gives the
// running script's time budget a look every few thousand steps. A plain
// search ("find" with no special character, or with plain set) takes
// linear time. What a pattern matches, and the values returned, are
// those of Lua 5.1.
#pragma once

#include <cstddef>

struct lua_State;

enum {
    // Nested pattern items (quantifiers, captures, '?') one match may hold open.
    PATTERN_MAX_DEPTH = 200,
    // Steps one attempt may take at least; it may take more on long texts
    // (see pattern_step_bound).
    PATTERN_STEP_FLOOR = 200000,
    // Steps between two looks at the time budget.
    PATTERN_CLOCK_STEPS = 4096,
};

// The steps one attempt may take on a text of subject_length bytes with a
// pattern of pattern_length bytes: enough for every pattern that works in
// time linear in each (a few steps per pair of text and pattern byte), far
// less than a pattern that backtracks through the text again and again.
size_t pattern_step_bound(size_t subject_length, size_t pattern_length);

// Replaces find, match, gmatch, gsub and gfind in the table at the top of
// the stack (the string library) by the bounded ones.
void install_bounded_patterns(lua_State *L);
