// The masses of a fighter's bodies and the world step that moves them.
#include "core/world.h"

#include <cmath>

#include "core/sane.h"
#include "core/world_build.h"

// ---- masses ------------------------------------------------------------------------------

void set_checked_mass(dBodyID body, dMass *m)
{
    if (!body || !m)
        return;
    // Too light a body makes every contact an explosion; a mass ODE's own
    // check refuses (no inertia, not positive definite) aborts the step.
    if (std::isfinite(m->mass) && m->mass > 0 && m->mass < SANE_MIN_BODY_MASS)
        dMassAdjust(m, SANE_MIN_BODY_MASS);
    if (!std::isfinite(m->mass) || !(m->mass > 0) || !dMassCheck(m)) {
        double total = std::isfinite(m->mass) && m->mass > SANE_MIN_BODY_MASS ? m->mass
                                                                              : SANE_MIN_BODY_MASS;
        dMassSetSphereTotal(m, total > SANE_FORCE ? (double)SANE_FORCE : total, 0.05);
    }
    dBodySetMass(body, m);
}

// Mass of a body whose own shape has no volume (the built-in hands are
// zero-size boxes until they grip): the joint spheres it carries, else its
// gripping box, else a small sphere. A zero mass would poison the step.
static void fallback_mass(int record, int body, double density, dMass *m)
{
    const JointDef *joints = player_joint_table(record);
    double total = 0;
    for (int k = 0; k < NUM_JOINTS; k++) {
        if (sphere_order[k].carrier != body || !joints)
            continue;
        double r = joints[sphere_order[k].joint].radius;
        if (r > 0)
            total += density * 4.0 / 3.0 * M_PI * r * r * r;
    }
    if (total > 0) {
        double r = cbrt(total / (density * 4.0 / 3.0 * M_PI));
        dMassSetSphereTotal(m, total, r);
        return;
    }
    const BodyDef *bodies = player_body_table(record);
    if (bodies) {
        const float *a = bodies[body].alt_sides;
        if (a[0] > 0 && a[1] > 0 && a[2] > 0) {
            dMassSetBox(m, density, a[0], a[1], a[2]);
            return;
        }
    }
    dMassSetSphere(m, density, 0.05);
}

// How far from its centre a body is pushed and pulled: its farthest hinge
// anchor, or the far side of a joint sphere it carries, by the record's
// tables (the hinges join the bodies of the built-in table).
static double body_reach(int record, int body)
{
    const BodyDef *bodies = player_body_table(record);
    const JointDef *joints = player_joint_table(record);
    if (!bodies || !joints)
        return 0;
    double reach = 0;
    for (int k = 0; k < NUM_JOINTS; k++) {
        int j = sphere_order[k].joint;
        int carried = sphere_order[k].carrier == body;
        if (!carried && builtin_joint_table[j].body_a != body &&
            builtin_joint_table[j].body_b != body)
            continue;
        double d2 = 0;
        for (int a = 0; a < 3; a++) {
            double e = (double)joints[j].anchor[a] - (double)bodies[body].position[a];
            d2 += e * e;
        }
        double d = sqrt(d2) + (carried ? world_size(joints[j].radius) : 0.0);
        reach = fmax(reach, d);
    }
    return std::isfinite(reach) ? reach : 0;
}

// A body whose inertia is tiny beside its mass at its hinges (a shape much
// smaller than the distance to its joints) makes the step's constraint
// matrix so badly conditioned that its solver breaks down and ODE aborts.
// Every principal moment is kept at or above INERTIA_REACH_SHARE times the
// mass times the reach squared; the built-in bodies lie at 0.0128 and above,
// so they and every ordinary shape keep their own inertia.
static const double INERTIA_REACH_SHARE = 0.005;

static const double MASS_SPREAD = 1000;

static void floor_inertia(int record, int body, dMass *m)
{
    if (m->mass < SANE_MIN_BODY_MASS)
        dMassAdjust(m, SANE_MIN_BODY_MASS);   // as set_checked_mass would
    double reach = body_reach(record, body);
    double least = INERTIA_REACH_SHARE * m->mass * reach * reach;
    if (!std::isfinite(least))
        return;
    for (int k = 0; k < 3; k++)
        if (m->I[k * 4 + k] < least)
            m->I[k * 4 + k] = least;
}

int set_body_masses(int record, double density)
{
    if (!valid_record(record))
        return 1;
    PlayerState *p = &players[record];
    dMass masses[NUM_BODIES];
    double heaviest = 0;
    for (int i = 0; i < NUM_BODIES; i++) {
        dGeomID g = p->geom[i];
        if (!g || !p->body[i])
            return 1;
        dMass &m = masses[i];
        dMassSetZero(&m);
        int ok = 0;
        switch (dGeomGetClass(g)) {
        case dBoxClass: {
            dVector3 l;
            dGeomBoxGetLengths(g, l);
            if (l[0] > 0 && l[1] > 0 && l[2] > 0) {
                dMassSetBox(&m, density, l[0], l[1], l[2]);
                ok = 1;
            }
            break;
        }
        case dCapsuleClass: {
            dReal r, len;
            dGeomCapsuleGetParams(g, &r, &len);
            if (r > 0) {
                dMassSetCapsule(&m, density, 3, r, len);
                ok = 1;
            }
            break;
        }
        case dSphereClass: {
            dReal r = dGeomSphereGetRadius(g);
            if (r > 0) {
                dMassSetSphere(&m, density, r);
                ok = 1;
            }
            break;
        }
        default:
            return 1;
        }
        if (!ok || !(m.mass > 0))
            fallback_mass(record, i, density, &m);
        if (std::isfinite(m.mass))
            heaviest = fmax(heaviest, m.mass);
    }
    double total = 0;
    for (int i = 0; i < NUM_BODIES; i++) {
        dMass &m = masses[i];
        // A body far lighter than the rest of its fighter (the built-in
        // ones differ by less than ten times) is as badly conditioned as a
        // thin one: it is made at least the heaviest's MASS_SPREAD-th.
        if (std::isfinite(m.mass) && m.mass > 0 && m.mass < heaviest / MASS_SPREAD)
            dMassAdjust(&m, heaviest / MASS_SPREAD);
        floor_inertia(record, i, &m);
        set_checked_mass(p->body[i], &m);
        total += m.mass;
    }
    p->total_mass = total;
    return 0;
}

// ---- the world step ---------------------------------------------------------------------

static int body_mass_in(dBodyID b, double *lightest, double *heaviest)
{
    if (!b || !dBodyIsEnabled(b))
        return 1;
    dMass m;
    dBodyGetMass(b, &m);
    if (!std::isfinite(m.mass) || !(m.mass > 0))
        return 0;
    *lightest = fmin(*lightest, m.mass);
    *heaviest = fmax(*heaviest, m.mass);
    return 1;
}

int world_is_ordinary()
{
    if (!physics_world)
        return 1;
    dVector3 g;
    dWorldGetGravity(physics_world, g);
    if (!(g[0] * g[0] + g[1] * g[1] + g[2] * g[2] <= ORDINARY_GRAVITY * ORDINARY_GRAVITY))
        return 0;
    double lightest = INFINITY, heaviest = 0;
    for (int p = 0; p < MAX_PLAYERS; p++) {
        if (!players[p].body[0])
            continue;
        for (int j = 0; j < NUM_JOINTS; j++) {
            if (!(fabsf(joint_strength(p, j)) <= ORDINARY_MOTOR) ||
                !(fabsf(joint_velocity(p, j)) <= ORDINARY_MOTOR) ||
                !(world_size(joint_radius(p, j)) <= ORDINARY_JOINT_RADIUS))
                return 0;
        }
        for (int i = 0; i < NUM_BODIES; i++)
            if (!body_mass_in(players[p].body[i], &lightest, &heaviest))
                return 0;
    }
    for (int i = 0; i < NUM_ENV_OBJECTS; i++) {
        if (env_bodies[i] && !body_mass_in(env_bodies[i]->body, &lightest, &heaviest))
            return 0;
        if (ghost_env_bodies[i] && !body_mass_in(ghost_env_bodies[i]->body, &lightest, &heaviest))
            return 0;
    }
    return heaviest <= lightest * ORDINARY_MASS_SPREAD;
}

void step_world(double step)
{
    if (!physics_world)
        return;
    if (world_is_ordinary()) {
        dWorldStep(physics_world, step);
    } else {
        dWorldQuickStep(physics_world, step);
    }
}
