/*
 * Shared match-core set-ups for the test programs. begin_local_match builds the world and a
 * one-turn-length offline match, and end_core_game undoes it and puts the quiet outward record
 * back. The other helpers grip, clear labels, shape world objects, or hash the fighters' bodies
 * through hash_mix so that two runs can be compared.
 */
#include "support/core_match.h"

#include <cstring>

#include "core/motors.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/replay_buffer.h"
#include "core/rules.h"
#include "core/step.h"
#include "core/world.h"
#include "support/quiet_records.h"

void begin_local_match(int matchframes, int turnframes)
{
    game_init();
    // The whole rule record is zeroed first, so no field from an earlier test survives; only the
    // fields set below are non-zero.
    memset(&current_rules, 0, sizeof current_rules);
    current_rules.matchframes = matchframes;
    current_rules.turnframes[0] = turnframes;
    current_rules.turnframes_count = 1;
    current_rules.match_mode = 1;
    replay_mode = REPLAY_LIVE;
    game_type = 0;
    frame_tick = 1000;
}

void end_core_game()
{
    game_shutdown();
    core_outward = quiet_core_outward();
    selected_player = -1;
}

void clear_replay_labels()
{
    clear_bout_list();
    set_fight_name("");
    set_replay_author("");
}

void grip_opponents_chest()
{
    set_grip(0, 11, GRIP_GRIP);
    dContactGeom contact = {};
    // The grip's contact point is the centre of fighter 1's chest, copied from the body's
    // position.
    const dReal *c = dBodyGetPosition(players[1].body[BODY_CHEST]);
    for (int k = 0; k < 3; k++)
        contact.pos[k] = c[k];
    make_grip(0, 1, 11, 2, &contact);
}

void hash_mix(uint64_t *h, const dReal *v, int n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(v);
    // The raw bytes of the dReal values are mixed, so equal hashes need bit-identical values, not
    // just close ones.
    for (size_t k = 0; k < n * sizeof(dReal); k++) {
        *h ^= p[k];
        *h *= 1099511628211ull;
    }
}

uint64_t fighters_hash(int fighters)
{
    uint64_t h = HASH_START;
    for (int r = 0; r < fighters; r++)
        for (int b = 0; b < NUM_BODIES; b++) {
            hash_mix(&h, dBodyGetPosition(players[r].body[b]), 3);
            hash_mix(&h, dBodyGetRotation(players[r].body[b]), 12);
        }
    return h;
}

void make_small_moving_box(EnvObject *o)
{
    o->used = 1;
    o->shape = SHAPE_BOX;
    o->sides[0] = o->sides[1] = o->sides[2] = 0.5;
    o->position[0] = 3;
    o->position[2] = 0.25;
    o->mass = 0.1;
}
