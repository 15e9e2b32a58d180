/*
 * Aims the world's single mouse ray and measures how far along it the ray meets a fighter's joint
 * spheres and bodies. aim_mouse_ray must run first, since every distance is a collision against
 * the ray's current placement. Hands are measured as a temporary box of their shown size, so a
 * resting hand can still be picked. Clicks and hovers scan one fighter per call, keeping the
 * nearest hit.
 */
#include "core/mouse_pick.h"

#include <cmath>

#include "core/motors.h"
#include "core/world.h"

int aim_mouse_ray(const double from[3], const double to[3])
{
    if (!mouse_ray || !from || !to)
        return 1;
    double dir[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // The negated test also refuses a NaN length from non-finite points.
    if (!(length > 0))
        return 1;
    dGeomRaySet(mouse_ray, from[0], from[1], from[2], dir[0] / length, dir[1] / length,
                dir[2] / length);
    dGeomRaySetLength(mouse_ray, 100);
    dGeomEnable(mouse_ray);
    return 0;
}

void switch_off_mouse_ray()
{
    if (mouse_ray)
        dGeomDisable(mouse_ray);
}

int hand_shown_sides(const PlayerState *p, int body, double sides[3])
{
    if (!p || !is_hand(body))
        return 0;
    dGeomID g = p->geom[body];
    if (!g || dGeomGetClass(g) != dBoxClass)
        return 0;
    dVector3 l;
    dGeomBoxGetLengths(g, l);
    // A gripping hand's box already has a size and is used as it is.
    if (l[0] > 0 && l[1] > 0 && l[2] > 0) {
        for (int k = 0; k < 3; k++)
            sides[k] = l[k];
        return 1;
    }
    // The record comes from the pointer's offset into players; an offset outside falls back to
    // record 0's table. Each side is half of alt_sides (0.2 gives 0.1), or 0.1 when that side is
    // not positive, not finite or 10 or more.
    long record = p - players;
    const BodyDef *table = player_body_table(record >= 0 && record < MAX_PLAYERS ? (int)record : 0);
    const float *grip = table ? table[body].alt_sides : nullptr;
    for (int k = 0; k < 3; k++)
        sides[k] = grip && grip[k] > 0 && std::isfinite(grip[k]) && grip[k] < 10 ? 0.5 * grip[k]
                                                                                : 0.1;
    return 1;
}

double mouse_ray_distance(dGeomID geom)
{
    if (!geom || !mouse_ray)
        return -1;
    dContactGeom contact;
    // For a ray, the contact depth is the distance from the ray's start.
    if (dCollide(mouse_ray, geom, 1, &contact, sizeof contact) < 1)
        return -1;
    return contact.depth;
}

double mouse_ray_body_distance(int p, int body)
{
    const PlayerState *f = &players[p];
    double sides[3];
    if (!is_hand(body) || !f->geom[body] || !hand_shown_sides(f, body, sides))
        return mouse_ray_distance(f->geom[body]);
    // The box belongs to no space and is destroyed after this one collision.
    dGeomID box = dCreateBox(nullptr, sides[0], sides[1], sides[2]);
    const dReal *at = dGeomGetPosition(f->geom[body]);
    dGeomSetPosition(box, at[0], at[1], at[2]);
    dGeomSetRotation(box, dGeomGetRotation(f->geom[body]));
    double d = mouse_ray_distance(box);
    dGeomDestroy(box);
    return d;
}

void ray_hit_on_fighter(int p, RayHit *hit)
{
    const PlayerState *f = &players[p];
    for (int j = 0; j < NUM_JOINTS; j++) {
        double d = mouse_ray_distance(f->joint_geom[j]);
        // Joints are scanned first and the test is strict, so a body at an equal distance does not
        // replace a joint.
        if (d >= 0 && d < hit->distance)
            *hit = {p, j, -1, d};
    }
    for (int b = 0; b < NUM_BODIES; b++) {
        double d = mouse_ray_body_distance(p, b);
        if (d >= 0 && d < hit->distance)
            *hit = {p, -1, b, d};
    }
}

RayHit ray_hover_on_fighter(int p)
{
    const PlayerState *f = &players[p];
    RayHit hit = {p, -1, -1, 1000000.0};
    for (int j = 0; j < NUM_JOINTS; j++) {
        double d = mouse_ray_distance(f->joint_geom[j]);
        if (d >= 0 && d < hit.distance) {
            hit.distance = d;
            hit.joint = j;
        }
    }
    const int hands[2] = {LEFT_HAND, RIGHT_HAND};
    for (int hand : hands) {
        double d = mouse_ray_body_distance(p, hand);
        // Joint and body are kept apart, so a nearer hand can leave both set.
        if (d >= 0 && d < hit.distance) {
            hit.distance = d;
            hit.body = hand;
        }
    }
    return hit;
}
