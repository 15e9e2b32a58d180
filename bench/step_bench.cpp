// Cost of the match core's frame step against the bare physics it wraps.
// Plays default matches headless through step_frame, the fighters' joints
// set each turn as a player sets them (the pending commands that input
// writes, committed as the turn commit does), so every turn start runs the
// recording path. The bare figure collides (dSpaceCollide with the game's
// own contacts and surfaces) and steps (the game's solver) from the very
// states the match's frames started from, recorded in a first, untimed run
// of the same matches: the physics work of the match's own frames without
// the game's code. ratio_player is the first over the second.
//
// A second set of matches is played with the default rules and the
// fighters close enough to break each other's joints and bleed: the blood
// drops only ever meet the ground, so its bare figure collides the drops
// with the ground alone. ratio_bleeding is its step over its bare physics.
//
// Each match is played and then stepped bare, in turn, for ROUNDS rounds;
// the times are the thread's own processor time, and each figure adds up
// the least time of each match over its rounds, so other work on a busy
// machine does not tilt the ratio.
#include <ctime>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/collide.h"
#include "core/ghost.h"
#include "core/motors.h"
#include "core/newgame.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/rules.h"
#include "core/step.h"
#include "core/blood.h"
#include "core/world.h"
#include "support/quiet_records.h"

namespace {

const int MATCHES = 3;
const int ROUNDS = 12;
// Matches 0..MATCHES-1 are the plain set, MATCHES..2*MATCHES-1 the bleeding.
const int ALL_MATCHES = 2 * MATCHES;

// Processor time of this thread: time spent waiting for a processor while
// other programs run is not counted.
double now_us()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec * 1e-3;
}

void default_rules()
{
    memset(&current_rules, 0, sizeof current_rules);
    current_rules.matchframes = 500;
    current_rules.turnframes[0] = 10;
    current_rules.turnframes_count = 1;
    current_rules.match_mode = 1;
}

int is_bleeding(int m) { return m >= MATCHES; }

// The game's default rules (dismemberment on), the fighters a fifth of the
// usual distance apart.
void bleeding_rules()
{
    GameRules rules;
    memset(&rules, 0, sizeof rules);
    fill_default_rules(0, &rules);
    rules.engagedistance = 20;
    start_game_with_rules(GAME_LOCAL, 0, &rules);
    stop_ghost();   // the opening preview would hold the fighters still
}

void start_match(int m)
{
    if (is_bleeding(m))
        bleeding_rules();
    else
        default_rules();
}

// The moves of each turn of match m, as a player gives them: every joint
// forward, back, hold or relax, changing each turn.
void set_moves(int m, int turn)
{
    for (int p = 0; p < 2; p++)
        for (int j = 0; j < NUM_JOINTS; j++)
            set_commanded_joint_state(p, j, 1 + (turn * (m + 1) + j + p) % 4);
}

// The world as a live frame's collision pass meets it: the fighters'
// bodies (with the forces the frame has added), their motors and broken
// joints, the drops.
struct FrameState {
    double body[2][NUM_BODIES][19];
    double motor[2][NUM_JOINTS][4];   // velocity, force, low and high stop
    int attached[2][NUM_JOINTS];        // a dismembered joint's hinge is not
    unsigned long bits[2][NUM_BODIES + NUM_JOINTS];   // severed parts collide anew
    int drop_on[NUM_BLOOD_DROPS];
    double drop[NUM_BLOOD_DROPS][13];
};
std::vector<FrameState> recorded[ALL_MATCHES];
long live_drops[ALL_MATCHES];   // live drops summed over the recorded frames
int recording = -1;   // the match whose frames record_frame notes

void get_body(dBodyID b, double *v)
{
    memcpy(v, dBodyGetPosition(b), 3 * sizeof(double));
    memcpy(v + 3, dBodyGetQuaternion(b), 4 * sizeof(double));
    memcpy(v + 7, dBodyGetLinearVel(b), 3 * sizeof(double));
    memcpy(v + 10, dBodyGetAngularVel(b), 3 * sizeof(double));
}

void set_body(dBodyID b, const double *v)
{
    dBodySetPosition(b, v[0], v[1], v[2]);
    dBodySetQuaternion(b, v + 3);
    dBodySetLinearVel(b, v[7], v[8], v[9]);
    dBodySetAngularVel(b, v[10], v[11], v[12]);
}

// Called by the step just before its collision pass.
void record_frame()
{
    if (recording < 0 || match_state.ghost_mode != GHOST_OFF)
        return;
    FrameState f;
    for (int p = 0; p < 2; p++) {
        for (int i = 0; i < NUM_BODIES; i++) {
            dBodyID b = players[p].body[i];
            get_body(b, f.body[p][i]);
            memcpy(f.body[p][i] + 13, dBodyGetForce(b), 3 * sizeof(double));
            memcpy(f.body[p][i] + 16, dBodyGetTorque(b), 3 * sizeof(double));
        }
        for (int j = 0; j < NUM_JOINTS; j++) {
            dJointID h = players[p].hinge[j];
            f.motor[p][j][0] = dJointGetHingeParam(h, dParamVel);
            f.motor[p][j][1] = dJointGetHingeParam(h, dParamFMax);
            f.motor[p][j][2] = dJointGetHingeParam(h, dParamLoStop);
            f.motor[p][j][3] = dJointGetHingeParam(h, dParamHiStop);
            f.attached[p][j] = dJointGetBody(h, 0) || dJointGetBody(h, 1);
            f.bits[p][NUM_BODIES + j] = dGeomGetCollideBits(players[p].joint_geom[j]);
        }
        for (int i = 0; i < NUM_BODIES; i++)
            f.bits[p][i] = dGeomGetCollideBits(players[p].geom[i]);
    }
    for (int i = 0; i < NUM_BLOOD_DROPS; i++) {
        f.drop_on[i] = dBodyIsEnabled(blood_drops[i].body) && dGeomIsEnabled(blood_drops[i].geom);
        get_body(blood_drops[i].body, f.drop[i]);
        live_drops[recording] += f.drop_on[i];
    }
    recorded[recording].push_back(f);
}

void load_frame(const FrameState &f)
{
    for (int p = 0; p < 2; p++) {
        for (int i = 0; i < NUM_BODIES; i++) {
            dBodyID b = players[p].body[i];
            const double *v = f.body[p][i];
            set_body(b, v);
            dBodySetForce(b, v[13], v[14], v[15]);
            dBodySetTorque(b, v[16], v[17], v[18]);
        }
        for (int j = 0; j < NUM_JOINTS; j++) {
            dJointID h = players[p].hinge[j];
            if (!f.attached[p][j] && (dJointGetBody(h, 0) || dJointGetBody(h, 1)))
                dJointAttach(h, nullptr, nullptr);   // once broken, for the match
            dJointSetHingeParam(h, dParamVel, f.motor[p][j][0]);
            dJointSetHingeParam(h, dParamFMax, f.motor[p][j][1]);
            dJointSetHingeParam(h, dParamLoStop, f.motor[p][j][2]);
            dJointSetHingeParam(h, dParamHiStop, f.motor[p][j][3]);
            dGeomSetCollideBits(players[p].joint_geom[j], f.bits[p][NUM_BODIES + j]);
        }
        for (int i = 0; i < NUM_BODIES; i++)
            dGeomSetCollideBits(players[p].geom[i], f.bits[p][i]);
    }
    for (int i = 0; i < NUM_BLOOD_DROPS; i++) {
        const BloodDrop &d = blood_drops[i];
        if (f.drop_on[i]) {
            dBodyEnable(d.body);
            dGeomEnable(d.geom);
            set_body(d.body, f.drop[i]);
        } else {
            dBodyDisable(d.body);
            dGeomDisable(d.geom);
        }
    }
}

// Plays match m; returns the microseconds spent in step_frame.
double play_match(int m, long *frames)
{
    double t = 0;
    game_init();
    start_match(m);
    replay_mode = REPLAY_LIVE;   // a live local match, every change recorded
    record_mode = 0;
    game_type = GAME_LOCAL;
    int turn = 0;
    while (!match_state.game_over) {
        // Between turns (paused, or the next turn's ghost preview runs).
        if (match_state.game_paused || match_state.ghost_mode != GHOST_OFF) {
            set_moves(m, turn++);
            start_turn(0);
        }
        double t0 = now_us();
        step_frame(0);
        t += now_us() - t0;
    }
    *frames = match_state.match_frame;
    game_shutdown();
    return t;
}

// The game's contacts and surfaces, nothing else.
void bare_contacts(void *, dGeomID a, dGeomID b)
{
    dContact c[MAX_CONTACTS];
    int n = pair_contacts(a, b, c);
    if (n <= 0)
        return;
    dBodyID ba = dGeomGetBody(a), bb = dGeomGetBody(b);
    for (int i = 0; i < n; i++)
        dJointAttach(dJointCreateContact(physics_world, contact_group, &c[i]), ba, bb);
}

// Bare collide + step from each recorded frame's state of match m: the
// match's own physics. Returns the microseconds spent.
double play_recorded(int m, long *frames)
{
    double t = 0;
    *frames = 0;
    game_init();
    start_match(m);
    int exact = world_is_ordinary();   // the game's choice of solver
    for (const FrameState &f : recorded[m]) {
        load_frame(f);
        // The fighters' collisions without the drops, then each live drop
        // against the ground: the drops' shapes are switched off and on
        // again outside the timed parts.
        for (int i = 0; i < NUM_BLOOD_DROPS; i++)
            if (f.drop_on[i])
                dGeomDisable(blood_drops[i].geom);
        double t0 = now_us();
        dSpaceCollide(live_space, nullptr, bare_contacts);
        t += now_us() - t0;
        for (int i = 0; i < NUM_BLOOD_DROPS; i++)
            if (f.drop_on[i])
                dGeomEnable(blood_drops[i].geom);
        t0 = now_us();
        for (int i = 0; i < NUM_BLOOD_DROPS; i++)
            if (f.drop_on[i])
                bare_contacts(nullptr, blood_drops[i].geom, live_ground);
        if (exact)
            dWorldStep(physics_world, world_step_size);
        else
            dWorldQuickStep(physics_world, world_step_size);
        dJointGroupEmpty(contact_group);
        t += now_us() - t0;
        (*frames)++;
    }
    game_shutdown();
    return t;
}

}  // namespace

int main()
{
    // Each match once, untimed, noting each live frame's state.
    core_outward.play_motion_sounds = record_frame;
    long match_frames[ALL_MATCHES];
    for (int m = 0; m < ALL_MATCHES; m++) {
        recording = m;
        play_match(m, &match_frames[m]);
    }
    recording = -1;
    core_outward.play_motion_sounds = quiet_core_outward().play_motion_sounds;

    double step_best[ALL_MATCHES], bare_best[ALL_MATCHES];
    for (int m = 0; m < ALL_MATCHES; m++) {
        if ((long)recorded[m].size() != match_frames[m])
            fprintf(stderr, "step_bench: match %d noted %zu frames of %ld\n", m,
                    recorded[m].size(), match_frames[m]);
    }
    for (int round = 0; round < ROUNDS; round++) {
        for (int m = 0; m < ALL_MATCHES; m++) {
            long frames = 0;
            double step = 0, bare = 0;
            // Which goes first alternates too.
            for (int k = 0; k < 2; k++) {
                if ((k + round) % 2 == 0) {
                    step = play_match(m, &frames);
                    if (frames != match_frames[m])
                        fprintf(stderr, "step_bench: match %d played %ld frames, not %ld\n", m,
                                frames, match_frames[m]);
                } else {
                    bare = play_recorded(m, &frames);
                }
            }
            if (round == 0 || step < step_best[m])
                step_best[m] = step;
            if (round == 0 || bare < bare_best[m])
                bare_best[m] = bare;
        }
    }
    // Per frame over each set.
    double step_us[2] = {0, 0}, bare_us[2] = {0, 0}, drops[2] = {0, 0};
    long frames[2] = {0, 0};
    for (int m = 0; m < ALL_MATCHES; m++) {
        int set = is_bleeding(m);
        step_us[set] += step_best[m];
        bare_us[set] += bare_best[m];
        drops[set] += live_drops[m];
        frames[set] += match_frames[m];
    }
    for (int set = 0; set < 2; set++) {
        long n = frames[set] > 0 ? frames[set] : 1;
        step_us[set] /= n;
        bare_us[set] /= n;
        drops[set] /= n;
    }

    printf("step_frame_us %.3f\n", step_us[0]);
    printf("bare_ode_us %.3f\n", bare_us[0]);
    printf("ratio_player %.3f\n", bare_us[0] > 0 ? step_us[0] / bare_us[0] : 0.0);
    printf("bleeding_live_drops %.1f\n", drops[1]);
    printf("step_bleeding_us %.3f\n", step_us[1]);
    printf("bare_bleeding_us %.3f\n", bare_us[1]);
    printf("ratio_bleeding %.3f\n", bare_us[1] > 0 ? step_us[1] / bare_us[1] : 0.0);
    return 0;
}
