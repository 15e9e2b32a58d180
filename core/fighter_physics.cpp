// The small physics helpers on a built fighter: forces, turning, motors,
// collision bits and the stress on its hinges.
#include "core/world.h"

#include <cmath>
#include <cstdio>

#include "core/sane.h"
#include "core/world_build.h"

// ---- fighter helpers --------------------------------------------------------------------

void apply_body_forces()
{
    int n = match_state.num_players;
    if (n < 1)
        return;
    // Records n to 2n - 1 take the table of record r % n, so with two fighters records 0..3 use
    // tables 0, 1, 0, 1.
    for (int r = 0; r < 2 * n && r < fighters_built && r < MAX_PLAYERS; r++) {
        const BodyDef *bodies = player_body_table(r % n);
        if (!bodies)
            continue;
        // The sign follows the fighter, so a ghost pushes like its fighter.
        double sign = ((r % n) % 2 == 0) ? -1.0 : 1.0;
        // With n = 2, records 0 and 2 push with -f[1], records 1 and 3 with +f[1].
        for (int b = 0; b < NUM_BODIES; b++) {
            const float *f = bodies[b].force;
            // Zero forces and missing bodies are skipped; dBodySetForce replaces any force already
            // set on the body.
            if ((f[0] == 0 && f[1] == 0 && f[2] == 0) || !players[r].body[b])
                continue;
            dBodySetForce(players[r].body[b], f[0], sign * f[1], f[2]);
        }
    }
}

// Turns every body, body geom and joint sphere of a record on or off together; ghost_held is 1
// exactly when they were turned off here.
static void set_player_enabled(int record, int on)
{
    if (!has_bodies(record))
        return;
    PlayerState *p = &players[record];
    for (int b = 0; b < NUM_BODIES; b++) {
        if (on) {
            dBodyEnable(p->body[b]);
            dGeomEnable(p->geom[b]);
        } else {
            dBodyDisable(p->body[b]);
            dGeomDisable(p->geom[b]);
        }
    }
    for (int j = 0; j < NUM_JOINTS; j++) {
        if (on)
            dGeomEnable(p->joint_geom[j]);
        else
            dGeomDisable(p->joint_geom[j]);
    }
    p->ghost_held = on ? 0 : 1;
}

void enable_player(int record) { set_player_enabled(record, 1); }
void disable_player(int record) { set_player_enabled(record, 0); }

// Turns a built fighter about the vertical axis through body 0: positions rotate in the xy plane
// with z kept, and each orientation is premultiplied by the same turn. At 90 degrees a body 1 unit
// along +x of body 0 ends 1 unit along +y. Velocities are left unchanged.
void rotate_player(int record, double degrees)
{
    if (!has_bodies(record))
        return;
    PlayerState *p = &players[record];
    double a = degrees * M_PI / 180.0;
    dMatrix3 Rz;
    dRFromAxisAndAngle(Rz, 0, 0, 1, a);
    const dReal *c0 = dBodyGetPosition(p->body[0]);
    // Copied so the centre stays fixed while bodies, body 0 included, are moved.
    double c[3] = {c0[0], c0[1], c0[2]};
    double ca = cos(a), sa = sin(a);
    for (int b = 0; b < NUM_BODIES; b++) {
        dBodyID body = p->body[b];
        const dReal *pos = dBodyGetPosition(body);
        double dx = pos[0] - c[0], dy = pos[1] - c[1];
        double nz = pos[2];
        dBodySetPosition(body, c[0] + ca * dx - sa * dy, c[1] + sa * dx + ca * dy, nz);
        dMatrix3 R;
        dMultiply0_333(R, Rz, dBodyGetRotation(body));
        dBodySetRotation(body, R);
    }
}

// A motor driving toward velocity vel with at most fmax; an fmax of 0 turns the motor off.
static void set_motor(dJointID h, double vel, double fmax)
{
    dJointSetHingeParam(h, dParamVel, vel);
    dJointSetHingeParam(h, dParamFMax, fmax);
}

// Every hinge holds its angle with force 5; relax_all below lets every hinge go limp.
void hold_all(int record)
{
    if (!has_bodies(record))
        return;
    for (int j = 0; j < NUM_JOINTS; j++)
        set_motor(players[record].hinge[j], 0, 5);
}

void relax_all(int record)
{
    if (!has_bodies(record))
        return;
    for (int j = 0; j < NUM_JOINTS; j++)
        set_motor(players[record].hinge[j], 0, 0);
}

void hold_joint(int record, int joint)
{
    if (!has_bodies(record) || !valid_joint(joint))
        return;
    set_motor(players[record].hinge[joint], 0, hold_force(record, joint));
}

// Returns 1 for no built fighter or a bad joint, else 0; a sphere joint geom also gets its
// template radius back, scaled by world_size.
int relax_joint(int record, int joint)
{
    if (!has_bodies(record) || !valid_joint(joint))
        return 1;
    dGeomID s = players[record].joint_geom[joint];
    if (s && dGeomGetClass(s) == dSphereClass) {
        dGeomSphereSetRadius(s, world_size(joint_radius(record, joint)));
    }
    set_motor(players[record].hinge[joint], 0, 0);
    return 0;
}

// Zeroes forces, torques, velocities and motor targets; the motors' fmax stays, so held joints
// keep holding.
void stop_player(int record)
{
    if (!has_bodies(record))
        return;
    PlayerState *p = &players[record];
    for (int b = 0; b < NUM_BODIES; b++) {
        dBodySetForce(p->body[b], 0, 0, 0);
        dBodySetTorque(p->body[b], 0, 0, 0);
        dBodySetLinearVel(p->body[b], 0, 0, 0);
        dBodySetAngularVel(p->body[b], 0, 0, 0);
    }
    for (int j = 0; j < NUM_JOINTS; j++)
        dJointSetHingeParam(p->hinge[j], dParamVel, 0);
}

void restore_body_collide(int record, int body)
{
    if (!has_bodies(record) || body < 0 || body >= NUM_BODIES)
        return;
    dGeomSetCollideBits(players[record].geom[body], body_collide(record, body));
}

void restore_sphere_collide(int record, int joint)
{
    if (!has_bodies(record) || !valid_joint(joint))
        return;
    dGeomSetCollideBits(players[record].joint_geom[joint], sphere_collide(record));
}

// Both bodies of the joint and its sphere get severed_mask, and the hinge is attached to nothing,
// so it no longer links the two bodies.
void sever_joint_geoms(int record, int joint)
{
    if (!has_bodies(record) || !valid_joint(joint))
        return;
    PlayerState *p = &players[record];
    dGeomSetCollideBits(p->geom[builtin_joint_table[joint].body_a], severed_mask);
    dGeomSetCollideBits(p->geom[builtin_joint_table[joint].body_b], severed_mask);
    dGeomSetCollideBits(p->joint_geom[joint], severed_mask);
    dJointAttach(p->hinge[joint], nullptr, nullptr);
}

// Sum over three axes of squared force plus squared torque on the hinge's first body, from the
// last step's feedback; get_joint_stress gives the three terms apart.
double joint_stress(int record, int joint)
{
    if (!has_bodies(record) || !valid_joint(joint))
        return 0;
    const dJointFeedback &f = players[record].hinge_feedback[joint];
    double s = 0;
    for (int k = 0; k < 3; k++)
        s += f.f1[k] * f.f1[k] + f.t1[k] * f.t1[k];
    return s;
}

void get_joint_stress(int record, int joint, double out[3])
{
    out[0] = out[1] = out[2] = 0;
    if (!has_bodies(record) || !valid_joint(joint))
        return;
    const dJointFeedback &f = players[record].hinge_feedback[joint];
    for (int k = 0; k < 3; k++)
        out[k] = f.f1[k] * f.f1[k] + f.t1[k] * f.t1[k];
}

// Adds delta to one hinge parameter; a result not above 0 is reported on stderr but still set.
void adjust_hinge_param(int record, int joint, int param, double delta)
{
    if (!has_bodies(record) || !valid_joint(joint))
        return;
    dJointID h = players[record].hinge[joint];
    double v = dJointGetHingeParam(h, param) + delta;
    if (!(v > 0))
        fprintf(stderr, "new value less than 0\n");
    dJointSetHingeParam(h, param, v);
    fprintf(stderr, " set %f %s\n", v, joint_name(selected_joint));
}
