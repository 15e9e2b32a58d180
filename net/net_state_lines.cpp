// The network column's lines of the game's state at a turn's end: the
// bodies' received state (plain and packed), hinge values, breaks, and the
// moves (joints, grips, batches, grabs, hand sizes).
#include "net/net_handlers.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bout.h"
#include "core/command.h"
#include "core/command_handlers.h"
#include "core/motors.h"
#include "core/newgame.h"
#include "core/numbers.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/replay_buffer.h"
#include "core/replay_file.h"
#include "core/rules.h"
#include "core/sane.h"
#include "core/text.h"
#include "net/net_lines.h"

// ---- received body state ------------------------------------------------------------------

// The received-state row of a body for one of the four body-state flags.
static double *received_field(BodyStateRecord *s, int flag)
{
    // Any flag other than the first three selects the angular velocity row.
    switch (flag) {
    case RECEIVED_QAT: return s->quaternion;
    case RECEIVED_POS: return s->position;
    case RECEIVED_LINVEL: return s->linear_vel;
    default: return s->angular_vel;
    }
}

// Rows of a body state that the world can take. A line may leave rows
// out (all NaN from the reader) where missing_ok is set; a row it holds is
// checked whole.
static int sane_received_rows(const double *values, int flag, int rows, int missing_ok)
{
    // Quaternion rows are four values wide and the others three. Positions have their own bound,
    // while both velocities share the speed bound.
    int width = flag == RECEIVED_QAT ? 4 : 3;
    double limit = flag == RECEIVED_POS ? SANE_POSITION : SANE_SPEED;
    for (int b = 0; b < rows; b++) {
        int verdict = sane_state_row(values + (size_t)b * width, width, limit);
        // One bad row refuses the whole set. An absent row refuses it only when missing_ok is 0.
        if (verdict == SANE_ROW_BAD || (verdict == SANE_ROW_ABSENT && !missing_ok))
            return 0;
    }
    return 1;
}

// Reads up to 21 rows of width numbers; a row the line left out keeps what
// was received before.
static int body_rows(const char *command, int number, const char *args, int flag)
{
    if (!fighter_ok(command, number))
        return 0;
    int width = flag == RECEIVED_QAT ? 4 : 3;
    // The buffer is sized for four-wide rows; three-wide reads use only the first NUM_BODIES*3
    // values. NaN marks a value the line did not carry.
    double values[NUM_BODIES * 4];
    for (double &v : values)
        v = NAN;
    if (width == 4)
        read_double_rows4(args, NUM_BODIES, (double (*)[4])values);
    else
        read_double_rows3(args, NUM_BODIES, (double (*)[3])values);
    // All rows are checked before any is written, so a refused line leaves every saved state as it
    // was.
    if (!sane_received_rows(values, flag, NUM_BODIES, 1)) {
        refuse_input(command, args);
        return 0;
    }
    for (int b = 0; b < NUM_BODIES; b++) {
        const double *row = values + (size_t)b * width;
        // Only absence matters at this point, since rows that fail the bounds were already refused
        // above.
        if (sane_state_row(row, width, SANE_FORCE) == SANE_ROW_ABSENT)
            continue;
        memcpy(received_field(&players[number].saved_state[b], flag), row, sizeof(double) * width);
    }
    // The flag is set even when every row was absent.
    players[number].flags |= flag;
    return 0;
}

int net_cmd_qat(int number, const char *args)
{
    return body_rows("QAT", number, args, RECEIVED_QAT);
}
int net_cmd_pos(int number, const char *args)
{
    return body_rows("POS", number, args, RECEIVED_POS);
}
int net_cmd_linvel(int number, const char *args)
{
    return body_rows("LINVEL", number, args, RECEIVED_LINVEL);
}
int net_cmd_angvel(int number, const char *args)
{
    return body_rows("ANGVEL", number, args, RECEIVED_ANGVEL);
}

static int body_tail(const char *command, int number, const char *tail, int flag)
{
    if (!fighter_ok(command, number))
        return 0;
    int width = flag == RECEIVED_QAT ? 4 : 3;
    double values[NUM_BODIES * 4];
    // got counts values, not rows. A negative count means the tail could not be unpacked.
    int got = width == 4 ? unpack_tail_rows4(tail, values, NUM_BODIES * 4)
                         : unpack_tail_rows3(tail, values, NUM_BODIES * 3);
    if (got < 0) {
        print_diagnostic("%s tail refused\n", command);
        return 0;
    }
    // Packed tails may not leave rows out, so missing_ok is 0. Only the got/width rows that
    // arrived are checked.
    if (!sane_received_rows(values, flag, got / width, 0)) {
        refuse_input(command, "packed rows");
        return 0;
    }
    // Value i goes to body i/width, component i%width. For example, with width 3 and got 9, bodies
    // 0 to 2 are written and the rest keep their earlier state.
    for (int i = 0; i < got; i++)
        received_field(&players[number].saved_state[i / width], flag)[i % width] = values[i];
    players[number].flags |= flag;
    return 0;
}

int net_cmd_p_qat(int number, const char *tail)
{
    return body_tail("P_QAT", number, tail, RECEIVED_QAT);
}
int net_cmd_p_pos(int number, const char *tail)
{
    return body_tail("P_POS", number, tail, RECEIVED_POS);
}
int net_cmd_p_angvel(int number, const char *tail)
{
    return body_tail("P_ANGVEL", number, tail, RECEIVED_ANGVEL);
}
int net_cmd_p_linvel(int number, const char *tail)
{
    return body_tail("P_LINVEL", number, tail, RECEIVED_LINVEL);
}

// Hinge values act at once, unlike joint states (which wait for the next
// frame's apply_joint_states): the server sends them with the body state of
// the turn's end. Reading stops at the first missing or non-finite value.
static void hinge_values(const char *command, int number, const char *args, int param, int flag)
{
    // Built bodies are required because the values go straight into the hinges.
    if (!built_fighter_ok(command, number))
        return;
    double values[NUM_JOINTS];
    // NaN marks the end of what the list carried.
    for (double &v : values)
        v = NAN;
    read_double_list(args, NUM_JOINTS, values);
    // Every value is checked before anything is stored, so one bad value refuses the whole line.
    // Infinity, a magnitude past SANE_FORCE, or a negative maximum force all refuse it.
    for (int j = 0; j < NUM_JOINTS && !std::isnan(values[j]); j++)
        if (!std::isfinite(values[j]) || fabs(values[j]) > SANE_FORCE ||
            (param == dParamFMax && values[j] < 0)) {
            refuse_input(command, args);
            return;
        }
    double *received =
        param == dParamVel ? received_hinge_vel[number] : received_hinge_fmax[number];
    // This loop stops at the first NaN, so a short list updates only its leading joints. The
    // received copy is kept even for a joint without a hinge.
    for (int j = 0; j < NUM_JOINTS && std::isfinite(values[j]); j++) {
        received[j] = values[j];
        if (players[number].hinge[j])
            dJointSetHingeParam(players[number].hinge[j], param, values[j]);
    }
    // The flag is set even when the list carried no values.
    players[number].flags |= flag;
}

int net_cmd_hingevel(int number, const char *args)
{
    hinge_values("HINGEVEL", number, args, dParamVel, RECEIVED_HINGEVEL);
    return 0;
}

int net_cmd_hingefmax(int number, const char *args)
{
    hinge_values("HINGEFMAX", number, args, dParamFMax, RECEIVED_HINGEFMAX);
    return 0;
}

int net_cmd_world(int, const char *)
{
    // WORLD_READY_BITS (0x11f) is QAT, LINVEL, ANGVEL, POS, CRUSH and FRACT, without RESULT or the
    // hinge bits. It is set on the match, not on each player.
    match_state.ready_bits |= WORLD_READY_BITS;
    return 0;
}

int net_cmd_p_env(int, const char *tail)
{
    // Groups past NUM_ENV_OBJECTS are ignored.
    int groups = env_tail_groups(tail);
    if (groups > NUM_ENV_OBJECTS)
        groups = NUM_ENV_OBJECTS;
    // Every group is unpacked and checked first, then unpacked again into received_env. One bad
    // group therefore leaves the received environment untouched.
    for (int g = 0; g < groups; g++) {
        double pos[3], quat[4], ang[3], lin[3];
        unpack_env_tail(env_tail_group(tail, g), pos, quat, ang, lin);
        if (!sane_env_state(pos, quat, ang, lin)) {
            refuse_input("P_ENV", "packed object state");
            return 0;
        }
    }
    for (int g = 0; g < groups; g++)
        unpack_env_tail(env_tail_group(tail, g), received_env.position[g],
                        received_env.quaternion[g], received_env.angular_velocity[g],
                        received_env.linear_velocity[g]);
    // The count is only what this line carried, so entries past it keep stale data.
    received_env.count = groups;
    received_env.received = 1;
    return 0;
}

// ---- breaks ---------------------------------------------------------------------------------

// Online, a break is a timed break that the frame step carries out at its
// frame (apply_timed_breaks).
static void set_timed_break(int player, int joint, int kind, int frame)
{
    // Each joint holds one timed break, so a later line for the same joint replaces the earlier
    // kind and frame.
    players[player].timed_breaks[joint].kind = kind;
    players[player].timed_breaks[joint].frame = frame;
}

static void break_list(const char *command, int number, const char *args, int kind, int flag)
{
    if (!fighter_ok(command, number))
        return;
    int joints[NUM_JOINTS];
    // All joint numbers are checked before any break is set, so one out-of-range joint drops the
    // whole line.
    int n = read_int_list(args, NUM_JOINTS, joints);
    for (int i = 0; i < n; i++)
        if (!joint_ok(command, joints[i]))
            return;
    // Due at once: the next live frame breaks them.
    for (int i = 0; i < n; i++)
        set_timed_break(number, joints[i], kind, match_state.match_frame);
    players[number].flags |= flag;
}

int net_cmd_crush(int number, const char *args)
{
    break_list("CRUSH", number, args, JOINT_DISMEMBERED, RECEIVED_CRUSH);
    return 0;
}

int net_cmd_fract(int number, const char *args)
{
    break_list("FRACT", number, args, JOINT_FRACTURED, RECEIVED_FRACT);
    return 0;
}

// "frame joint": the joint breaks when the match reaches the frame.
static void timed_break(const char *command, int number, const char *args, int kind)
{
    if (!fighter_ok(command, number))
        return;
    int frame = 0, joint = -1;
    // Both values are required. The frame is stored as given.
    if (scan_ints(args, NUM_ANY_BASE, {&frame, &joint}) != 2) {
        print_diagnostic("%s needs a frame and a joint\n", command);
        return;
    }
    if (!joint_ok(command, joint))
        return;
    set_timed_break(number, joint, kind, frame);
}

int net_cmd_break(int number, const char *args)
{
    timed_break("BREAK", number, args, JOINT_DISMEMBERED);
    return 0;
}

int net_cmd_discl(int number, const char *args)
{
    timed_break("DISCL", number, args, JOINT_FRACTURED);
    return 0;
}

// ---- moves ------------------------------------------------------------------------------------

static int grip_value_ok(const char *command, int v)
{
    // The accepted range is GRIP_NONE to GRIP_RELEASE inclusive.
    if (v >= GRIP_NONE && v <= GRIP_RELEASE)
        return 1;
    print_diagnostic("%s grip %d out of range\n", command, v);
    return 0;
}

// "left right": 1 when both were read and are grip values.
static int read_grips(const char *command, const char *args, int *left, int *right)
{
    if (scan_ints(args, NUM_ANY_BASE, {left, right}) != 2) {
        print_diagnostic("%s needs two grip values\n", command);
        return 0;
    }
    // && stops at the first bad value, so at most one grip diagnostic is printed.
    return grip_value_ok(command, *left) && grip_value_ok(command, *right);
}

int net_cmd_grip(int number, const char *args)
{
    // Player -1 is dropped without a diagnostic, unlike other out-of-range numbers.
    if (number == -1 || !fighter_ok("GRIP", number))
        return 0;
    int left = 0, right = 0;
    if (!read_grips("GRIP", args, &left, &right))
        return 0;
    players[number].grip_req_l = left;
    players[number].grip_req_r = right;
    return 0;
}

int net_cmd_b_grip(int number, const char *args)
{
    if (!fighter_ok("B_GRIP", number))
        return 0;
    int left = 0, right = 0;
    if (!read_grips("B_GRIP", args, &left, &right))
        return 0;
    // This is the slot the last BATCH named for this player. BATCH stores only 0 to
    // NET_BATCH_SLOTS-1 and the reset zeroes it, so the index stays in range. Until a BATCH
    // arrives, writes go to slot 0.
    int slot = net_batch.slot[number];
    net_batch.grips[number][slot][0] = left;
    net_batch.grips[number][slot][1] = right;
    return 0;
}

// Up to 20 "joint state" pairs; 0 (and nothing kept) when a joint is out of range.
static int read_joint_pairs(const char *command, const char *args, int (*pairs)[2], int *count)
{
    *count = parse_int_pairs(args, NUM_JOINTS, pairs);
    // Every joint number is checked before the caller uses any pair. The state values themselves
    // are not checked.
    for (int i = 0; i < *count; i++)
        if (!joint_ok(command, pairs[i][0]))
            return 0;
    return 1;
}

int net_cmd_joint(int number, const char *args)
{
    if (!built_fighter_ok("JOINT", number))
        return 0;
    int pairs[NUM_JOINTS][2];
    int n = 0;
    if (!read_joint_pairs("JOINT", args, pairs, &n))
        return 0;
    for (int i = 0; i < n; i++)
        set_commanded_joint_state(number, pairs[i][0], pairs[i][1]);
    // The fighter counts as ready even when the line held no pairs.
    players[number].ready = 1;
    return 0;
}

int net_cmd_b_joint(int number, const char *args)
{
    if (!fighter_ok("B_JOINT", number))
        return 0;
    int pairs[NUM_JOINTS][2];
    int n = 0;
    if (!read_joint_pairs("B_JOINT", args, pairs, &n))
        return 0;
    int slot = net_batch.slot[number];
    // A later pair for the same joint in the same slot overwrites the earlier one.
    for (int i = 0; i < n; i++)
        net_batch.joints[number][slot][pairs[i][0]] = pairs[i][1];
    return 0;
}

int net_cmd_batch(int number, const char *args)
{
    if (!fighter_ok("BATCH", number))
        return 0;
    int v = 0;
    char error = 0;
    // Only the first value of the line is read.
    read_int_token(args, &v, &error);
    if (error) {
        print_diagnostic("BATCH needs a value\n");
        return 0;
    }
    // BATCH_DONE (-1) ends the batch and marks the player ready, leaving the slot as it was.
    if (v == BATCH_DONE) {
        players[number].ready = 1;
        return 0;
    }
    if (v < 0 || v >= NET_BATCH_SLOTS) {
        print_diagnostic("BATCH slot %d out of range\n", v);
        return 0;
    }
    // The B_JOINT and B_GRIP lines that follow write into this slot.
    net_batch.slot[number] = v;
    return 0;
}

int net_cmd_grab(int number, const char *args)
{
    if (!fighter_ok("GRAB", number))
        return 0;
    // The line is parsed straight into this fighter's network grab records.
    read_grab_line(args, net_grabs[number]);
    return 0;
}

// Two (hand body, closed) pairs; the hand geoms change size at once.
int net_cmd_size(int number, const char *args)
{
    if (!built_fighter_ok("SIZE", number))
        return 0;
    int v[4] = {0, 0, 0, 0};
    // This counts whole pairs. For example, three values read give one pair, and the odd value is
    // dropped.
    int pairs = scan_ints(args, NUM_ANY_BASE, {&v[0], &v[1], &v[2], &v[3]}) / 2;
    for (int i = 0; i < pairs; i++) {
        int body = v[2 * i];
        // Both bodies are checked before either geom changes.
        if (body != LEFT_HAND_BODY && body != RIGHT_HAND_BODY) {
            print_diagnostic("SIZE body %d is not a hand\n", body);
            return 0;
        }
    }
    for (int i = 0; i < pairs; i++)
        set_hand_geom_size(number, v[2 * i], v[2 * i + 1] != 0);
    return 0;
}
