// The orbit camera: an angle about the vertical (z) axis, a horizontal
// distance and a height around a look-at point that follows the fighters,
// with a short shake after hard hits, and the held camera keys that move it.
#pragma once

struct MatchState;

struct CameraState {
    float angle;            // degrees about z
    float distance;         // horizontal distance from the look-at point
    float height;           // camera z before the height offset
    float height_offset;    // raise/lower keys, -1.0 .. 2.5
    float lookat[3];
    float position[3];
    float shake_offset[3];  // added to the position when the view is set
    float fov;              // degrees
    int shake_amount;       // remaining shake, ms
    int shake_accum;        // ms since the offset last changed
    int shake_last_time;    // frame clock of the previous shake step
    int shake_cursor;       // into camera_shake_table
    double smoothed[3];     // previous frame's smoothed target
};

extern CameraState camera_state;
extern const float camera_shake_table[12];

// 0 the orbit camera; 1 in fighter 0's head looking at fighter 1's; 2 the
// reverse. Set by the view keys together with the field of view.
extern int head_view_mode;

// The window's size in pixels; the video-mode code writes what it got.
extern int view_width;
extern int view_height;

// Held camera keys: the movements that the shell's key handler and the
// height drag hold down, applied once a frame while camera_keys_enabled is
// set (1 at start; the menus clear and set it).
extern int held_camera_keys;
extern int camera_keys_enabled;
// The mouse drag that turns the camera: its kind (0 none, 1 orbit drag, 2
// height drag, set by the shell's keys and buttons), whether the next motion
// is its first, and where it was last.
extern int camera_drag_mode;
extern int drag_first_motion;
extern int drag_origin_x, drag_origin_y;
void enable_camera_keys();
void disable_camera_keys();

// Held-key bits of held_camera_keys.
enum {
    CAM_KEY_NEARER = 0x01,
    CAM_KEY_FARTHER = 0x02,
    CAM_KEY_TURN_LEFT3 = 0x04,    // -3 degrees
    CAM_KEY_TURN_RIGHT3 = 0x08,   // +3 degrees
    CAM_KEY_RAISE = 0x10,
    CAM_KEY_LOWER = 0x20,
    CAM_KEY_TURN_RIGHT15 = 0x40,  // +1.5 degrees
    CAM_KEY_TURN_LEFT15 = 0x80    // -1.5 degrees
};


void place_camera_on_orbit();
void set_camera_lookat(const float vec[3]);
void set_camera_lookat(const double vec[3]);
void set_camera_pos(const float vec[3]);
void set_camera_orbit_angle(float angle);
void set_camera_orbit(int angle, float height, float distance);
void set_camera_angle_height(float angle, float height);
void camera_orbit_drag(int kind, float a, float b);
void apply_held_camera_keys(int mask);
// Once a frame: applies the held keys when they are enabled and any is
// held; 1 when it did.
int apply_enabled_camera_keys();
// One height-drag step: keeps the two 3-degree turns and holds raise (up
// non-zero) or lower in place of the other height key.
void hold_height_drag_key(int up);
// The held-key movement itself; ghost_on makes it move nothing.
void apply_held_camera_keys_ghost(int mask, int ghost_on);
void set_camera_shake(int amount);
void camera_shake_offsets(MatchState *match);
// One shake step at frame-clock time `now` (camera_shake_offsets uses frame_tick).
void camera_shake_step(MatchState *match, int now);
void update_camera(MatchState *match, float smoothing);
void reset_camera_view(MatchState *match, int angle);
const float *get_camera_pos();
const float *get_camera_lookat();
void set_shake_offset(const float vec[3]);

// The look-at target rule, from the fighters' positions: with no selected
// player (-1) the mean of the STOMACH positions; online, or locally with an
// engage distance above 700, the selected fighter's CHEST; else the mean of
// the CHEST positions. A fighter whose position is missing (null) is left
// out; returns 1 and leaves out unchanged when no position is usable.
int camera_target_point(int selected, int online, int engagedistance, int num_fighters,
                        const double *const chest[], const double *const stomach[],
                        double out[3]);

// The camera bits after a press of a camera key (w, s, a, d by letter) with
// or without Shift; the bits a release of it clears. Keys that are not
// camera keys leave the mask as it is / clear nothing.
int camera_keys_after_press(int keys, int letter, int shift);
int camera_bits_cleared_by(int letter);
// The camera letter of a key ('w', 's', 'a', 'd'; arrows and keypad
// included), 0 for any other key.
int camera_letter(int key);
