// What the files of the physics world (world, body_mass, env_objects,
// fighter_physics) share among themselves; other code goes through world.h.
#pragma once

#include <cstdint>

#include "core/world.h"

// Joint spheres in creation order, each with the body that carries it.
struct SphereSeat {
    uint8_t joint, carrier;
};
inline constexpr SphereSeat sphere_order[NUM_JOINTS] = {
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {13, 14}, {12, 13}, {15, 16},
    {14, 15}, {18, 18}, {19, 17}, {16, 15}, {17, 16}, {7, 8},   {4, 5},
    {8, 9},   {5, 6},   {9, 10},  {6, 7},   {11, 12}, {10, 11}};

inline int valid_record(int r) { return r >= 0 && r < MAX_PLAYERS; }
inline int valid_joint(int j) { return j >= 0 && j < NUM_JOINTS; }

// An entry of geom_info that names nothing yet; the next free one, or null
// (with a diagnostic) when the table is full.
void clear_geom_info(GeomInfo *g, int serial);
GeomInfo *new_geom_info();
void set_bits(dGeomID g, uint32_t category, uint32_t collide);
// A sphere, capsule or box of the given sides (in world sizes) in the space.
dGeomID make_shape_geom(dSpaceID space, int shape, const double sides[3]);
// Destroys the live and ghost objects and lets go of their geom infos.
void forget_env_objects();
