// Picking with the world's mouse ray: pointing the ray along the mouse, where
// it meets a fighter's joint spheres and bodies, and the box that a hand is
// shown and met as while it does not grip. What a pick then selects is the
// shell's keyboard and mouse input (shell/input.h).
#pragma once

#include <ode/ode.h>

#include "core/records.h"

// Where the ray met a fighter: the player, the joint or body (-1: none) and
// the distance along the ray.
struct RayHit {
    int player, joint, body;
    double distance;
};

// Points the world's mouse ray from `from` towards `to` (length 100) and
// switches it on; 1, with nothing switched on, when there is no ray or the
// two points coincide.
int aim_mouse_ray(const double from[3], const double to[3]);
void switch_off_mouse_ray();

// A hand that does not grip has no size in the physics (its box is 0 0 0);
// it is drawn, and picked, as a box of half its gripping size, so that the
// player sees and can click it past the wrist. The sides a hand is shown
// with (its box when that has a size); 0 for anything but a hand's box.
int hand_shown_sides(const PlayerState *player, int body, double sides[3]);

// Distance along the mouse ray to a geom; -1 when the ray misses it or there
// is no geom.
double mouse_ray_distance(dGeomID geom);
// The same to a fighter's body as it is drawn (a resting hand as its shown box).
double mouse_ray_body_distance(int player, int body);

// A click: fighter `player`'s joint spheres, then its bodies; each hit
// nearer than hit->distance replaces *hit.
void ray_hit_on_fighter(int player, RayHit *hit);
// A hover over fighter `player`: the nearest joint sphere closer than
// 1000000 (joint, -1 none), then the left and the right hand when nearer
// than that (body, -1 none).
RayHit ray_hover_on_fighter(int player);
