// A crate that falls between the fighters of the default world, so that
// played matches and the files written of them hold a moving object too;
// the fighters stand close enough to hit, grip and break each other.
#pragma once

#include <cstring>

#include "core/records.h"

inline void put_crate_in_default_world()
{
    EnvObject *o = &default_world.objects[0];
    memset(o, 0, sizeof *o);
    o->used = 1;
    o->shape = 1;
    o->position[0] = 1.0;
    o->position[1] = -0.1;
    o->position[2] = 3.2;
    for (int k = 0; k < 3; k++)
        o->sides[k] = 0.3;
    o->mass = 0.5;
}
