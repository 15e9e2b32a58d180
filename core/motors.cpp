// Joint motors, grips and stances of the fighters.
#include "core/motors.h"
#include "core/sane.h"

#include <cmath>
#include <cstdio>

#include "core/command.h"
#include "core/ghost.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/world.h"


// Keeps each fighter's commanded joint motor states and grip requests, and turns them into ODE
// hinge settings and hand geom sizes. Edit calls write players[].joint_state and the grip request
// fields, where MOTOR_NONE and GRIP_NONE mean nothing is pending. apply_joint_states then drives
// each pending joint through set_joint_motor, copies grip requests into the current grip, and
// clears both. make_grip and release_grip create and destroy the hinge that holds a hand to an
// object or to a body, and load_stance places a fighter's bodies from a saved stance slot.
static int valid_joint(int j) { return j >= 0 && j < NUM_JOINTS; }
int is_hand(int body) { return body == LEFT_HAND || body == RIGHT_HAND; }
static int ghost_run() { return match_state.ghost_mode != GHOST_OFF; }

// Reads the state back from the hinge using the sign convention of set_joint_motor: negative
// velocity is forward and positive is back. Zero velocity with a nonzero max force is hold, and
// anything else, including a null hinge, counts as relaxed.
int hinge_motor_state(dJointID h)
{
    if (!h)
        return MOTOR_RELAX;
    double v = dJointGetHingeParam(h, dParamVel);
    if (v < 0)
        return MOTOR_FWD;
    if (v > 0)
        return MOTOR_BACK;
    return dJointGetHingeParam(h, dParamFMax) != 0 ? MOTOR_HOLD : MOTOR_RELAX;
}

// A pending command in the MOTOR_FWD..MOTOR_RELAX range wins. A pending MOTOR_NONE falls through
// to the hinge's live state, so the result is MOTOR_NONE only for a bad player or joint.
int current_joint_state(int player, int joint)
{
    if (!has_bodies(player) || !valid_joint(joint))
        return MOTOR_NONE;
    int s = players[player].joint_state[joint];
    if (s >= MOTOR_FWD && s <= MOTOR_RELAX)
        return s;
    return hinge_motor_state(players[player].hinge[joint]);
}

// Returns -1 when refused (bad index or state, or a fractured joint), 1 when the state was already
// pending, and 0 when it was newly stored. MOTOR_NONE is accepted and clears a pending command.
int set_commanded_joint_state(int player, int joint, int state)
{
    if (!has_bodies(player) || !valid_joint(joint))
        return -1;
    if (state < MOTOR_NONE || state > MOTOR_RELAX)
        return -1;
    PlayerState *p = &players[player];
    if (p->joints[joint].broken == JOINT_FRACTURED)
        return -1;
    // Counted before the duplicate check, so repeating the same state still bumps changes.
    p->changes += 1;
    if (p->joint_state[joint] == state)
        return 1;
    p->joint_state[joint] = state;
    return 0;
}

// Cycling and toggling are edit-phase commands on intact joints.
static int may_edit(int player, int joint)
{
    if (!has_bodies(player) || !valid_joint(joint))
        return 0;
    if (is_simulating())
        return 0;
    return players[player].joints[joint].broken == JOINT_INTACT;
}

// Steps one value through the contiguous MOTOR_FWD..MOTOR_RELAX range with wraparound: forward
// from MOTOR_RELAX gives MOTOR_FWD, and backward from MOTOR_FWD gives MOTOR_RELAX. Returns 1 when
// refused and 0 otherwise.
int cycle_joint_state(int backwards, int player, int joint)
{
    if (!may_edit(player, joint))
        return 1;
    int s = current_joint_state(player, joint);
    if (backwards)
        s = s <= MOTOR_FWD ? MOTOR_RELAX : s - 1;
    else
        s = s >= MOTOR_RELAX ? MOTOR_FWD : s + 1;
    return set_commanded_joint_state(player, joint, s) < 0 ? 1 : 0;
}

// Hold becomes relax; every other state, forward and back included, becomes hold.
int toggle_joint_hold(int player, int joint)
{
    if (!may_edit(player, joint))
        return 1;
    int s = current_joint_state(player, joint) == MOTOR_HOLD ? MOTOR_RELAX : MOTOR_HOLD;
    return set_commanded_joint_state(player, joint, s) < 0 ? 1 : 0;
}

// Unlike set_commanded_joint_state, this skips fractured joints silently and counts a change even
// when the state is unchanged. Passing MOTOR_NONE clears every pending command.
void set_all_joint_states(int player, int state)
{
    if (!has_bodies(player) || state < MOTOR_NONE || state > MOTOR_RELAX)
        return;
    PlayerState *p = &players[player];
    for (int j = 0; j < NUM_JOINTS; j++) {
        if (p->joints[j].broken == JOINT_FRACTURED)
            continue;
        p->changes += 1;
        p->joint_state[j] = state;
    }
}

void set_joint_states_from_text(int player, const char *text)
{
    if (!has_bodies(player) || !text)
        return;
    int pairs[NUM_JOINTS][2];
    // At most NUM_JOINTS (joint, state) pairs are read. Each one is checked by
    // set_commanded_joint_state, so bad pairs are dropped without notice.
    int n = parse_int_pairs(text, NUM_JOINTS, pairs);
    for (int i = 0; i < n; i++)
        set_commanded_joint_state(player, pairs[i][0], pairs[i][1]);
}

// Only the player index is checked, not whether bodies exist, and the hand geoms are not resized
// here. One parsed number sets only the left request. The return value is the count of numbers
// parsed.
int set_grips_from_text(int player, const char *text)
{
    if (player < 0 || player >= MAX_PLAYERS || !text)
        return 0;
    int l = 0, r = 0;
    int n = scan_ints(text, NUM_ANY_BASE, {&l, &r});
    if (n >= 1)
        players[player].grip_req_l = l;
    if (n >= 2)
        players[player].grip_req_r = r;
    return n;
}

// Forward and back drive the hinge at joint_velocity with joint_strength as the force limit. Hold
// stops it with hold_force, and relax is delegated to relax_joint. Any other state, MOTOR_NONE
// included, leaves the hinge untouched and still returns 0.
int set_joint_motor(int player, int joint, int state)
{
    if (!has_bodies(player) || !valid_joint(joint))
        return 1;
    dJointID h = players[player].hinge[joint];
    if (!h)
        return 1;
    double s = joint_strength(player, joint);
    double v = joint_velocity(player, joint);
    switch (state) {
    case MOTOR_FWD:
        dJointSetHingeParam(h, dParamVel, -v);
        dJointSetHingeParam(h, dParamFMax, s);
        break;
    case MOTOR_BACK:
        dJointSetHingeParam(h, dParamVel, v);
        dJointSetHingeParam(h, dParamFMax, s);
        break;
    case MOTOR_HOLD:
        dJointSetHingeParam(h, dParamVel, 0);
        dJointSetHingeParam(h, dParamFMax, hold_force(player, joint));
        break;
    case MOTOR_RELAX:
        relax_joint(player, joint);
        break;
    default:
        break;
    }
    return 0;
}

// ---- grips -------------------------------------------------------------------------

static int32_t *grip_request(PlayerState *p, int hand)
{
    return hand == LEFT_HAND ? &p->grip_req_l : &p->grip_req_r;
}

static int32_t *grip_current(PlayerState *p, int hand)
{
    return hand == LEFT_HAND ? &p->grip_l : &p->grip_r;
}

void set_hand_geom_size(int player, int body, int gripping)
{
    if (!has_bodies(player) || body < 0 || body >= NUM_BODIES)
        return;
    const BodyDef *table = player_body_table(player);
    dGeomID g = players[player].geom[body];
    if (!table || !g)
        return;
    // alt_sides gives a hand its gripping size and sides its normal size. world_size converts each
    // side before use.
    const float *s = gripping ? table[body].alt_sides : table[body].sides;
    double a = world_size(s[0]), b = world_size(s[1]), c = world_size(s[2]);
    // The geom's own class decides: a call for another class would abort.
    switch (dGeomGetClass(g)) {
    case dBoxClass:
        dGeomBoxSetLengths(g, a, b, c);
        break;
    case dCapsuleClass:
        // For a capsule the first side is the radius and the second the length; a sphere uses only
        // the first side.
        dGeomCapsuleSetParams(g, a, b);
        break;
    case dSphereClass:
        dGeomSphereSetRadius(g, a);
        break;
    default:
        break;
    }
}

// Unlike toggle_grip, this is allowed during simulation and does not refresh the ghost.
int set_grip(int player, int hand, int value)
{
    if (!has_bodies(player) || !is_hand(hand))
        return 1;
    *grip_request(&players[player], hand) = value;
    set_hand_geom_size(player, hand, value == GRIP_GRIP);
    return 0;
}

int toggle_grip(int player, int hand)
{
    if (!has_bodies(player) || !is_hand(hand) || is_simulating())
        return 1;
    PlayerState *p = &players[player];
    int32_t *req = grip_request(p, hand);
    int next;
    if (*req == GRIP_GRIP) {
        next = GRIP_RELEASE;
    } else if (*req == GRIP_RELEASE) {
        next = GRIP_GRIP;
    } else {
        // No request: a gripping hand lets go, an open one closes.
        int cur = *grip_current(p, hand);
        if (cur == GRIP_GRIP)
            next = GRIP_RELEASE;
        else if (cur == GRIP_NONE || cur == GRIP_RELEASE)
            next = GRIP_GRIP;
        else
            next = GRIP_NONE;
    }
    *req = next;
    set_hand_geom_size(player, hand, next == GRIP_GRIP);
    // The ghost is refreshed so its preview follows the new request.
    refresh_ghost();
    return 0;
}

void update_hand_sizes()
{
    int n = match_state.num_players;
    for (int r = 0; r < n && r < MAX_FIGHTERS; r++) {
        if (!has_bodies(r))
            continue;
        PlayerState *p = &players[r];
        static const int hands[2] = {LEFT_HAND, RIGHT_HAND};
        for (int hand : hands) {
            int req = *grip_request(p, hand);
            // A pending request decides the size; with none pending, the hand keeps the size of
            // its current grip.
            int gripping = req == GRIP_GRIP || (req == GRIP_NONE && *grip_current(p, hand) == GRIP_GRIP);
            set_hand_geom_size(r, hand, gripping);
        }
    }
}

// Works on any player index in range, even without bodies. Nulling the pointer makes a second call
// do nothing.
void release_grip(int player, int body)
{
    if (player < 0 || player >= MAX_PLAYERS || body < 0 || body >= NUM_BODIES)
        return;
    PlayerState *p = &players[player];
    if (p->grip_joint[body]) {
        dJointDestroy(p->grip_joint[body]);
        p->grip_joint[body] = nullptr;
    }
}

void release_all_grips(int player)
{
    for (int b = 0; b < NUM_BODIES; b++)
        release_grip(player, b);
}

int make_grip(int player, int other, int hand, int index, const dContactGeom *contact)
{
    if (!has_bodies(player) || !is_hand(hand) || !physics_world)
        return 0;
    PlayerState *p = &players[player];
    // grip_joint, grip_target and grip_feedback are indexed by the hand's body index. When the
    // hand already holds something, the result is 1 only for a contact with the same environment
    // object.
    if (p->grip_joint[hand]) {
        // Contacts with the object already held are dropped.
        return other < 0 && p->grip_target[hand] == index;
    }
    dBodyID hand_body = p->body[hand];
    dBodyID target = nullptr;
    if (other < 0) {
        if (index < 0 || index >= NUM_ENV_OBJECTS)
            return 0;
        // During a ghost run the grip attaches to the ghost copies, not to the live objects.
        EnvBody *object = ghost_run() ? ghost_env_bodies[index] : env_bodies[index];
        if (!object || (object->t.flags & ENV_NO_GRIP))
            return 0;
        target = object->body;   // null for a static object: held to the world
    } else {
        if (!has_bodies(other) || index < 0 || index >= NUM_BODIES)
            return 0;
        const BodyDef *table = player_body_table(other);
        if (table && (table[index].flags & BODY_NO_GRIP))
            return 0;
        target = players[other].body[index];
        if (!target || target == hand_body)
            return 0;
    }
    dJointID h = dJointCreateHinge(physics_world, nullptr);
    p->grip_joint[hand] = h;
    dJointAttach(h, hand_body, target);
    if (other < 0) {
        p->grip_target[hand] = index;
        // Without a contact the anchor is left where hinge creation put it. The axis is the first
        // row of the hand's rotation matrix.
        if (contact)
            dJointSetHingeAnchor(h, contact->pos[0], contact->pos[1], contact->pos[2]);
        const dReal *R = dBodyGetRotation(hand_body);
        dJointSetHingeAxis(h, R[0], R[1], R[2]);
    } else {
        p->grip_target[hand] = -1;
        const dReal *a = dBodyGetPosition(hand_body);
        const dReal *b = dBodyGetPosition(target);
        // A grip on another fighter is anchored halfway between the two bodies' centres.
        dJointSetHingeAnchor(h, (a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2);
    }
    dJointSetHingeParam(h, dParamFMax, 100);
    dJointSetFeedback(h, &p->grip_feedback[hand]);
    // A new grip returns 1 for an environment object and 0 for a fighter's body.
    return other < 0 ? 1 : 0;
}

// ---- the frame's commands ----------------------------------------------------------

void apply_joint_states()
{
    for (int r = 0; r < fighters_built && r < MAX_PLAYERS; r++) {
        PlayerState *p = &players[r];
        // Players with no_input keep their pending commands, so those commands are applied on a
        // later frame once input is allowed.
        if (p->no_input)
            continue;
        for (int j = 0; j < NUM_JOINTS; j++) {
            if (p->joint_state[j] == MOTOR_NONE)
                continue;
            set_joint_motor(r, j, p->joint_state[j]);
            // Clearing after applying means each command reaches the hinge only once.
            p->joint_state[j] = MOTOR_NONE;
        }
        static const int hands[2] = {LEFT_HAND, RIGHT_HAND};
        for (int hand : hands) {
            int req = *grip_request(p, hand);
            if (req == GRIP_NONE)
                continue;
            *grip_current(p, hand) = req;
            // A grip request only enlarges the hand here; the holding joint comes from make_grip.
            // Any other request shrinks the hand and destroys an existing grip joint.
            if (req == GRIP_GRIP) {
                set_hand_geom_size(r, hand, 1);
            } else {
                set_hand_geom_size(r, hand, 0);
                release_grip(r, hand);
            }
        }
        p->grip_req_l = GRIP_NONE;
        p->grip_req_r = GRIP_NONE;
    }
}

// ---- fracture and stances -------------------------------------------------------------

void fracture_joint_limits(int player, int joint)
{
    if (!has_bodies(player) || !valid_joint(joint))
        return;
    PlayerState *p = &players[player];
    // The reference reads broken live, so a joint already fractured gets its stops widened and is
    // relaxed, but no new relax command is queued.
    const JointRuntime &rt = p->joints[joint];
    if (p->hinge[joint]) {
        dJointSetHingeParam(p->hinge[joint], dParamLoStop, rt.break_lo);
        dJointSetHingeParam(p->hinge[joint], dParamHiStop, rt.break_hi);
    }
    relax_joint(player, joint);
    if (rt.broken != JOINT_FRACTURED) {
        p->joint_state[joint] = MOTOR_RELAX;
        p->changes += 1;
    }
}

int load_stance(int slot, int player, const double *origin)
{
    // Returns 1 for an out-of-range slot or one with an empty name, and 0 after the bodies are
    // placed.
    if (!has_bodies(player) || slot < 0 || slot >= stance_count || slot >= NUM_STANCES)
        return 1;
    const StanceSlot *s = &stance_slots[slot];
    if (!s->name[0])
        return 1;
    PlayerState *p = &players[player];
    for (int j = 0; j < NUM_JOINTS; j++) {
        if (!p->hinge[j])
            continue;
        // The motors are weakened to a small force with zero velocity, so they barely fight the
        // new pose.
        dJointSetHingeParam(p->hinge[j], dParamFMax, 5);
        dJointSetHingeParam(p->hinge[j], dParamVel, 0);
    }
    double d[3] = {0, 0, 0};
    if (origin)
        for (int k = 0; k < 3; k++)
            d[k] = origin[k] - s->origin[k];
    for (int b = 0; b < NUM_BODIES; b++) {
        dBodyID body = p->body[b];
        if (!body)
            continue;
        dBodySetPosition(body, s->position[b][0] + d[0], s->position[b][1] + d[1],
                         s->position[b][2] + d[2]);
        dQuaternion q = {s->quaternion[b][0], s->quaternion[b][1], s->quaternion[b][2],
                         s->quaternion[b][3]};
        dBodySetQuaternion(body, q);
        // Velocities, forces and torques are zeroed so the bodies start from rest in the new pose.
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
        dBodySetForce(body, 0, 0, 0);
        dBodySetTorque(body, 0, 0, 0);
    }
    p->stance_slot = slot;
    return 0;
}
