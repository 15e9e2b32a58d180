/*
 * Keeps the one orbit camera in `camera_state` and moves it. Angle, horizontal distance and height
 * around a look-at point give the camera position through `place_camera_on_orbit`, and most
 * setters, the drag and the held keys call it after they change a field. Once a frame,
 * `update_camera` takes a target from the fighters' body positions, smooths it into `smoothed`,
 * sets the look-at point and height from it, places the camera and steps the shake. The shake
 * counts down on the frame clock and takes its offsets from a small cyclic table. A key table
 * turns w/s/a/d presses, with or without Shift, into held-key bits.
 */
#include "platform/camera.h"

#include <SDL/SDL.h>
#include <cmath>

#include "core/records.h"
#include "core/rules.h"
#include "platform/loop.h"

// Fields in declaration order: angle 0, distance 4, height 2.1, then the position that orbit
// placement gives around the origin (cos 0 × 4 = 4 on x), and a 50-degree field of view.
CameraState camera_state = {
    0.0f, 4.0f, 2.1f, 0.0f,
    {0, 0, 0}, {4.0f, 0, 2.1f}, {0, 0, 0},
    50.0f,
    0, 0, 0, 0,
    {0, 0, 0},
};

// Each shake step reads three entries, one per axis, so the cursor comes back to the same entry
// every four steps.
const float camera_shake_table[12] = {-1, 0, 1, 0, 1, -1, 0, 0, 1, -1, -1, 1};

int head_view_mode = 0;
int view_width = 800;
int view_height = 600;


// The outward call answers with a negative value when the option is unset, and the caller's
// default then applies.
static int camera_option(const char *name, int fallback)
{
    int v = platform_outward.camera_option(name);
    return v < 0 ? fallback : v;
}

static const double kDegToRad = 3.14159265358979323846 / 180.0;

// Angle 90, distance 4 and look-at (1, 2, z) give (1, 6); the camera z is height plus
// height_offset and ignores the look-at z.
void place_camera_on_orbit()
{
    CameraState &c = camera_state;
    double a = c.angle * kDegToRad;
    c.position[0] = (float)(c.lookat[0] + cos(a) * c.distance);
    c.position[1] = (float)(c.lookat[1] + sin(a) * c.distance);
    c.position[2] = c.height + c.height_offset;
}

void set_camera_lookat(const float vec[3])
{
    for (int k = 0; k < 3; k++)
        camera_state.lookat[k] = vec[k];
    place_camera_on_orbit();
}

void set_camera_lookat(const double vec[3])
{
    float f[3] = {(float)vec[0], (float)vec[1], (float)vec[2]};
    set_camera_lookat(f);
}

void set_camera_pos(const float vec[3])
{
    for (int k = 0; k < 3; k++)
        camera_state.position[k] = vec[k];
    // Keeps z as the orbit height, so a later placement recomputes x and y but holds this z, plus
    // height_offset.
    camera_state.height = vec[2];
}

void set_camera_orbit_angle(float angle)
{
    camera_state.angle = angle;
    place_camera_on_orbit();
}

void set_camera_orbit(int angle, float height, float distance)
{
    CameraState &c = camera_state;
    c.distance = distance;
    c.angle = (float)angle;
    c.height = height;
    double a = angle * kDegToRad;
    c.position[0] = (float)(c.lookat[0] + cos(a) * distance);
    c.position[1] = (float)(c.lookat[1] + sin(a) * distance);
    c.position[2] = height;
}

// Does not place the camera, so the position stays stale until something calls
// place_camera_on_orbit.
void set_camera_angle_height(float angle, float height)
{
    camera_state.angle = angle;
    camera_state.height = height;
}

// With kind 1, a drag of 10 px across turns 2 degrees and 100 px down adds 1 to the distance; the
// angle is not wrapped here.
void camera_orbit_drag(int kind, float a, float b)
{
    if (kind == 1) {
        camera_state.angle += 0.2f * a;
        camera_state.distance += 0.01f * b;
    } else if (kind == 2) {
        camera_state.height += 0.01f * b;
    }
    place_camera_on_orbit();
}

void apply_held_camera_keys_ghost(int mask, int ghost_on)
{
    if (ghost_on)
        return;
    CameraState &c = camera_state;
    // The else-if chain means that only the first held bit in this order moves the camera in one
    // call.
    if (mask & CAM_KEY_NEARER)
        c.distance -= 0.3f;
    else if (mask & CAM_KEY_FARTHER)
        c.distance += 0.3f;
    else if (mask & CAM_KEY_TURN_LEFT3)
        c.angle -= 3.0f;
    else if (mask & CAM_KEY_TURN_RIGHT3)
        c.angle += 3.0f;
    else if (mask & CAM_KEY_RAISE)
        c.height_offset += 0.1f;
    else if (mask & CAM_KEY_LOWER)
        c.height_offset -= 0.1f;
    else if (mask & CAM_KEY_TURN_LEFT15)
        c.angle -= 1.5f;
    else if (mask & CAM_KEY_TURN_RIGHT15)
        c.angle += 1.5f;

    if (mask & (CAM_KEY_TURN_LEFT3 | CAM_KEY_TURN_RIGHT3)) {
        // A single correction is enough for a 3-degree step: 359 + 3 = 362 becomes 2.
        if (c.angle > 360.0f)
            c.angle -= 360.0f;
        else if (c.angle < 0.0f)
            c.angle += 360.0f;
    } else if (mask & (CAM_KEY_RAISE | CAM_KEY_LOWER)) {
        // The height offset is clamped only when a height key drove this call.
        if (c.height_offset < -1.0f)
            c.height_offset = -1.0f;
        if (c.height_offset > 2.5f)
            c.height_offset = 2.5f;
    }
    // Checked on every call, so the camera never sits on or passes through the look-at point.
    if (c.distance < 0.3f)
        c.distance = 0.3f;
    place_camera_on_orbit();
}

void apply_held_camera_keys(int mask)
{
    apply_held_camera_keys_ghost(mask, match_state.ghost_mode != 0);
}

int held_camera_keys;
int camera_drag_mode;
int drag_first_motion;
int drag_origin_x, drag_origin_y;
int camera_keys_enabled = 1;

void enable_camera_keys() { camera_keys_enabled = 1; }
void disable_camera_keys() { camera_keys_enabled = 0; }

int apply_enabled_camera_keys()
{
    // The return value tells poll_events that the view moved, so it picks the joint under the
    // mouse again.
    if (!camera_keys_enabled || !held_camera_keys)
        return 0;
    apply_held_camera_keys(held_camera_keys);
    return 1;
}

void hold_height_drag_key(int up)
{
    const int turns = CAM_KEY_TURN_LEFT3 | CAM_KEY_TURN_RIGHT3;
    const int key = up ? CAM_KEY_RAISE : CAM_KEY_LOWER;
    // Example: held 0x25 with up set gives 0x25 & 0x1C = 0x04, then | 0x10 = 0x14; nearer and
    // lower are dropped.
    held_camera_keys = (held_camera_keys & (turns | key)) | key;
}

void set_camera_shake(int amount)
{
    camera_state.shake_amount = amount;
}

void set_shake_offset(const float vec[3])
{
    for (int k = 0; k < 3; k++)
        camera_state.shake_offset[k] = vec[k];
}

void camera_shake_step(MatchState *match, int now)
{
    CameraState &c = camera_state;
    // The time is taken before the early return, so a new shake does not count the idle time
    // before it.
    int elapsed = now - c.shake_last_time;
    c.shake_last_time = now;
    if (c.shake_amount <= 0) {
        c.shake_amount = 0;
        c.shake_accum = 0;
        return;
    }
    // Setting the amount to zero lets this step finish: the offsets become zero at the end.
    if ((match && (match->match_frame == 1 || match->game_paused)) || replay_mode == 0 ||
        head_view_mode != 0 || !camera_option("rumble", 0))
        c.shake_amount = 0;

    c.shake_accum += elapsed;
    // At most one change per call; only 30 ms is taken, so a long frame leaves the rest for later
    // calls.
    if (c.shake_accum > 29) {
        c.shake_accum -= 30;
        // Integer division: 300 ms at distance 4 gives 10 × 0.0002 × 4 = 0.008, and less than 30
        // ms gives 0.
        float s = (float)(c.shake_amount / 30) * 0.0002f * c.distance;
        for (int k = 0; k < 3; k++) {
            c.shake_cursor = (c.shake_cursor + 1) % 12;
            c.shake_offset[k] = s * camera_shake_table[c.shake_cursor];
        }
    }
    c.shake_amount -= elapsed;
    if (c.shake_amount <= 0) {
        for (int k = 0; k < 3; k++)
            c.shake_offset[k] = 0.0f;
        c.shake_accum = 0;
    }
}

void camera_shake_offsets(MatchState *match)
{
    camera_shake_step(match, frame_tick);
}

int camera_target_point(int selected, int online, int engagedistance, int num_fighters,
                        const double *const chest[], const double *const stomach[],
                        double out[3])
{
    // The clamp keeps indexing within the callers' arrays of MAX_FIGHTERS.
    if (num_fighters > MAX_FIGHTERS)
        num_fighters = MAX_FIGHTERS;
    if (selected >= 0 && selected < num_fighters && (online || engagedistance > 700)) {
        // A selected fighter without a chest position fails, and does not fall back to the mean.
        if (!chest[selected])
            return 1;
        for (int k = 0; k < 3; k++)
            out[k] = chest[selected][k];
        return 0;
    }
    // A selected index out of range falls through to the chest mean; chests at x 0 and 2 give x 1.
    const double *const *from = selected < 0 ? stomach : chest;
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int i = 0; i < num_fighters; i++) {
        if (!from[i])
            continue;
        for (int k = 0; k < 3; k++)
            sum[k] += from[i][k];
        n++;
    }
    if (n == 0)
        return 1;
    for (int k = 0; k < 3; k++)
        out[k] = sum[k] / n;
    return 0;
}

// The position of body b of player p, or null while the fighter is not built.
static const double *body_position(int p, int b)
{
    dBodyID body = players[p].body[b];
    if (!body)
        return nullptr;
    return dBodyGetPosition(body);
}

void update_camera(MatchState *match, float smoothing)
{
    // Smoothing 0 snaps to the target; 0.8 with previous 0 and target 1 gives 0.2.
    if (!camera_option("smoothcam", 1))
        smoothing = 0.0f;
    // A script that placed the camera skips everything, the shake step included.
    if (platform_outward.camera_hook() != 0)
        return;
    CameraState &c = camera_state;

    if (head_view_mode == 1 || head_view_mode == 2) {
        int from = head_view_mode == 1 ? 0 : 1;
        const double *eye = body_position(from, BODY_HEAD);
        const double *at = body_position(1 - from, BODY_HEAD);
        // Head view copies raw positions with no smoothing and keeps the last view while a body is
        // missing.
        if (eye && at) {
            for (int k = 0; k < 3; k++) {
                c.position[k] = (float)eye[k];
                c.lookat[k] = (float)at[k];
            }
        }
        camera_shake_offsets(match);
        return;
    }

    int fighters = match ? match->num_players : 0;
    if (fighters > MAX_FIGHTERS)
        fighters = MAX_FIGHTERS;
    const double *chest[MAX_FIGHTERS] = {};
    const double *stomach[MAX_FIGHTERS] = {};
    for (int i = 0; i < fighters; i++) {
        chest[i] = body_position(i, BODY_CHEST);
        stomach[i] = body_position(i, BODY_STOMACH);
    }
    // Starting from the previous value means that a failed target search leaves the camera where
    // it was.
    double target[3] = {c.smoothed[0], c.smoothed[1], c.smoothed[2]};
    camera_target_point(selected_player, game_type == GAME_ONLINE, current_rules.engagedistance,
                        fighters, chest, stomach, target);

    for (int k = 0; k < 3; k++)
        c.smoothed[k] = target[k] - smoothing * (target[k] - c.smoothed[k]);

    c.height = (float)c.smoothed[2];
    // The floor keeps the camera at least 1.1 high, and the look-at point is 0.5 below the target.
    if (c.height < 1.1f)
        c.height = 1.1f;
    c.lookat[0] = (float)c.smoothed[0];
    c.lookat[1] = (float)c.smoothed[1];
    c.lookat[2] = (float)(c.smoothed[2] - 0.5);
    place_camera_on_orbit();
    camera_shake_offsets(match);
}

void reset_camera_view(MatchState *match, int angle)
{
    int ed = current_rules.engagedistance;
    // Engage distance 500 gives 7.0; 400 or less gives 4.5.
    float distance = ed > 400 ? (float)(ed * 0.014) : 4.5f;
    set_camera_orbit(angle, 5.0f, distance);
    // Zero smoothing makes the first view jump straight to the fighters.
    update_camera(match, 0.0f);
}

const float *get_camera_pos()
{
    return camera_state.position;
}

const float *get_camera_lookat()
{
    return camera_state.lookat;
}

// ---- the camera keys ------------------------------------------------------------------

struct CameraKeyRow {
    int letter;
    int keep;          // low-byte bits kept by a press without Shift
    int bit;           // and the bit it sets
    int keep_shift;    // the same with Shift
    int bit_shift;
    int release;       // bits a release clears
};

// Example: 'w' without Shift on keys 0x0C gives (0x0C & 0x3D) | 0x01 = 0x0D.
static const CameraKeyRow camera_key_table[] = {
    {'w', 0x3D, 0x01, 0x1C, 0x10, 0xD1},
    {'s', 0x1E, 0x02, 0x2C, 0x20, 0xE2},
    {'a', 0x34, 0x04, 0xB3, 0x80, 0x84},
    {'d', 0x38, 0x08, 0x73, 0x40, 0x48},
};

static const CameraKeyRow *camera_row(int letter)
{
    for (const CameraKeyRow &row : camera_key_table)
        if (row.letter == letter)
            return &row;
    return nullptr;
}

int camera_letter(int key)
{
    switch (key) {
    // Shift is not seen here; callers pass it to camera_keys_after_press.
    case 'w': case SDLK_UP: case SDLK_KP8: return 'w';
    case 's': case SDLK_DOWN: case SDLK_KP2: return 's';
    case 'a': case SDLK_LEFT: case SDLK_KP4: return 'a';
    case 'd': case SDLK_RIGHT: case SDLK_KP6: return 'd';
    default: return 0;
    }
}

int camera_keys_after_press(int keys, int letter, int shift)
{
    const CameraKeyRow *row = camera_row(letter);
    if (!row)
        return keys;
    int keep = shift ? row->keep_shift : row->keep;
    int bit = shift ? row->bit_shift : row->bit;
    // Bits above the low byte pass through unchanged; only the camera byte is rewritten.
    return (keys & ~0xFF) | (keys & keep) | bit;
}

int camera_bits_cleared_by(int letter)
{
    const CameraKeyRow *row = camera_row(letter);
    return row ? row->release : 0;
}
