#include "support/core_match.h"

#include <cstring>

#include "core/records.h"
#include "core/rules.h"
#include "core/step.h"
#include "core/world.h"

void begin_local_match(int matchframes, int turnframes)
{
    game_init();
    memset(&current_rules, 0, sizeof current_rules);
    current_rules.matchframes = matchframes;
    current_rules.turnframes[0] = turnframes;
    current_rules.turnframes_count = 1;
    current_rules.match_mode = 1;
    replay_mode = REPLAY_LIVE;
    game_type = 0;
    frame_tick = 1000;
}

uint64_t fighters_hash(int fighters)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const dReal *v, int n) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(v);
        for (size_t k = 0; k < n * sizeof(dReal); k++) {
            h ^= p[k];
            h *= 1099511628211ull;
        }
    };
    for (int r = 0; r < fighters; r++)
        for (int b = 0; b < NUM_BODIES; b++) {
            mix(dBodyGetPosition(players[r].body[b]), 3);
            mix(dBodyGetRotation(players[r].body[b]), 12);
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
