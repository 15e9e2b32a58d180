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
// Each match is played and then stepped bare, in turn, for ROUNDS rounds;
// the times are the thread's own processor time, and each figure adds up
// the least time of each match over its rounds, so other work on a busy
// machine does not tilt the ratio.
#include <ctime>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/collide.h"
#include "core/motors.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/rules.h"
#include "core/step.h"
#include "core/blood.h"
#include "core/world.h"

namespace {

const int MATCHES = 3;
const int ROUNDS = 12;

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

// The moves of each turn of match m, as a player gives them: every joint
// forward, back, hold or relax, changing each turn.
void set_moves(int m, int turn)
{
    for (int p = 0; p < 2; p++)
        for (int j = 0; j < NUM_JOINTS; j++)
            set_commanded_joint_state(p, j, 1 + (turn * (m + 1) + j + p) % 4);
}

// The world as a live frame's collision pass meets it: the fighters'
// bodies (with the forces the frame has added), their motors, the drops.
struct FrameState {
    double body[2][NUM_BODIES][19];
    double motor[2][NUM_JOINTS][2];
    int drop_on[NUM_BLOOD_DROPS];
    double drop[NUM_BLOOD_DROPS][13];
};
std::vector<FrameState> recorded[MATCHES];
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
            f.motor[p][j][0] = dJointGetHingeParam(players[p].hinge[j], dParamVel);
            f.motor[p][j][1] = dJointGetHingeParam(players[p].hinge[j], dParamFMax);
        }
    }
    for (int i = 0; i < NUM_BLOOD_DROPS; i++) {
        f.drop_on[i] = dBodyIsEnabled(blood_drops[i].body) && dGeomIsEnabled(blood_drops[i].geom);
        get_body(blood_drops[i].body, f.drop[i]);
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
            dJointSetHingeParam(players[p].hinge[j], dParamVel, f.motor[p][j][0]);
            dJointSetHingeParam(players[p].hinge[j], dParamFMax, f.motor[p][j][1]);
        }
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
    default_rules();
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
    default_rules();
    int exact = world_is_ordinary();   // the game's choice of solver
    for (const FrameState &f : recorded[m]) {
        load_frame(f);
        double t0 = now_us();
        dSpaceCollide(live_space, nullptr, bare_contacts);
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
    long match_frames[MATCHES];
    for (int m = 0; m < MATCHES; m++) {
        recording = m;
        play_match(m, &match_frames[m]);
    }
    recording = -1;
    core_outward.play_motion_sounds = nullptr;

    double step_best[MATCHES], bare_best[MATCHES];
    long total_frames = 0;
    for (int m = 0; m < MATCHES; m++) {
        total_frames += match_frames[m];
        if ((long)recorded[m].size() != match_frames[m])
            fprintf(stderr, "step_bench: match %d noted %zu frames of %ld\n", m,
                    recorded[m].size(), match_frames[m]);
    }
    for (int round = 0; round < ROUNDS; round++) {
        for (int m = 0; m < MATCHES; m++) {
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
    double step_us = 0, bare_us = 0;
    for (int m = 0; m < MATCHES; m++) {
        step_us += step_best[m];
        bare_us += bare_best[m];
    }
    step_us /= total_frames > 0 ? total_frames : 1;
    bare_us /= total_frames > 0 ? total_frames : 1;

    printf("step_frame_us %.3f\n", step_us);
    printf("bare_ode_us %.3f\n", bare_us);
    printf("ratio_player %.3f\n", bare_us > 0 ? step_us / bare_us : 0.0);
    return 0;
}
