// The orbit camera: held keys, the target rule, smoothing and the shake.
#include "platform/camera.h"
#include "platform/loop.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>

#include <cmath>

#include "core/records.h"
#include "core/rules.h"
#include "support/quiet_records.h"

namespace {

// Camera state, key masks, replay and head-view flags are globals shared by every test, so each
// test starts from the same known values and puts the outward option and hook back afterwards.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Distance 4, height 2.1 and fov 50 are the values the expected results below are worked
        // from, for example 4.0 + 0.3 = 4.3 for one farther step.
        camera_state = CameraState{};
        camera_state.distance = 4.0f;
        camera_state.height = 2.1f;
        camera_state.fov = 50.0f;
        platform_outward.camera_option = quiet_platform_outward().camera_option;
        platform_outward.camera_hook = quiet_platform_outward().camera_hook;
        head_view_mode = 0;
        held_camera_keys = 0;
        camera_keys_enabled = 1;
        // Replay mode on and match frame 10 keep the shake alive; ShakeIsCancelled shows that live
        // play or frame 1 would cancel it.
        replay_mode = 1;
        match = MatchState{};
        match.match_frame = 10;
    }
    void TearDown() override
    {
        platform_outward.camera_option = quiet_platform_outward().camera_option;
        platform_outward.camera_hook = quiet_platform_outward().camera_hook;
    }
    MatchState match;
};

TEST_F(CameraTest, NearerKeyStopsAtMinimumDistance)
{
    // Each nearer step takes 0.3 off: 4.0 reaches 0.4 after 12 steps, and the 13th would give 0.1,
    // so the distance holds at 0.3 and one more press leaves it there.
    for (int i = 0; i < 20; i++)
        apply_held_camera_keys_ghost(CAM_KEY_NEARER, 0);
    EXPECT_FLOAT_EQ(camera_state.distance, 0.3f);
    apply_held_camera_keys_ghost(CAM_KEY_NEARER, 0);
    EXPECT_FLOAT_EQ(camera_state.distance, 0.3f);
}

TEST_F(CameraTest, HeldKeyTable)
{
    struct Case {
        const char *what;
        float angle, offset;
        int mask;
        // Each row sets angle and height offset, resets the distance to 4, applies one mask
        // outside a ghost, and compares all three values.
        float want_angle, want_offset, want_distance;
    } cases[] = {
        {"farther", 0, 0, CAM_KEY_FARTHER, 0, 0, 4.3f},
        {"both 3-degree turns only turn left", 90, 0, CAM_KEY_TURN_LEFT3 | CAM_KEY_TURN_RIGHT3, 87, 0, 4.0f},
        {"+3 from 359 wraps to 2", 359, 0, CAM_KEY_TURN_RIGHT3, 2, 0, 4.0f},
        {"-3 from 1 wraps to 358", 1, 0, CAM_KEY_TURN_LEFT3, 358, 0, 4.0f},
        {"+1.5 is not wrapped", 359.5f, 0, CAM_KEY_TURN_RIGHT15, 361, 0, 4.0f},
        {"-1.5 is not wrapped", 1, 0, CAM_KEY_TURN_LEFT15, -0.5f, 0, 4.0f},
        {"-1.5 wins over +1.5", 10, 0, CAM_KEY_TURN_LEFT15 | CAM_KEY_TURN_RIGHT15, 8.5f, 0, 4.0f},
        {"raise clamps at 2.5", 0, 2.45f, CAM_KEY_RAISE, 0, 2.5f, 4.0f},
        {"lower clamps at -1", 0, -0.95f, CAM_KEY_LOWER, 0, -1.0f, 4.0f},
        {"nearer first, turn bit still wraps", 361, 0, CAM_KEY_NEARER | CAM_KEY_TURN_RIGHT3, 1, 0, 3.7f},
        {"turn bit skips the height clamp", 10, 3.0f, CAM_KEY_TURN_RIGHT3 | CAM_KEY_RAISE, 13, 3.0f, 4.0f},
    };
    for (const Case &c : cases) {
        camera_state.angle = c.angle;
        camera_state.height_offset = c.offset;
        camera_state.distance = 4.0f;
        apply_held_camera_keys_ghost(c.mask, 0);
        EXPECT_NEAR(camera_state.angle, c.want_angle, 1e-4) << c.what;
        EXPECT_NEAR(camera_state.height_offset, c.want_offset, 1e-4) << c.what;
        EXPECT_NEAR(camera_state.distance, c.want_distance, 1e-4) << c.what;
    }
}

// A nonzero second argument marks a ghost, and the farther key then leaves the distance at 4.
TEST_F(CameraTest, HeldKeysMoveNothingDuringAGhost)
{
    apply_held_camera_keys_ghost(CAM_KEY_FARTHER, 1);
    EXPECT_FLOAT_EQ(camera_state.distance, 4.0f);
}

TEST_F(CameraTest, HeldKeysApplyOnlyWhileEnabled)
{
    held_camera_keys = CAM_KEY_FARTHER;
    disable_camera_keys();
    // The return value reports whether any held key was applied: 0 while disabled or with no keys
    // held, 1 once enabled with the farther bit held.
    EXPECT_EQ(apply_enabled_camera_keys(), 0);
    EXPECT_FLOAT_EQ(camera_state.distance, 4.0f);
    enable_camera_keys();
    EXPECT_EQ(apply_enabled_camera_keys(), 1);
    EXPECT_NEAR(camera_state.distance, 4.3f, 1e-5);
    held_camera_keys = 0;
    EXPECT_EQ(apply_enabled_camera_keys(), 0);
}

TEST_F(CameraTest, HeightDragHoldsOneHeightKeyAndKeepsTheTurns)
{
    // A drag clears nearer and lower but keeps the turn bit, then holds raise for 1 or lower for
    // 0.
    held_camera_keys = CAM_KEY_TURN_LEFT3 | CAM_KEY_NEARER | CAM_KEY_LOWER;
    hold_height_drag_key(1);
    EXPECT_EQ(held_camera_keys, CAM_KEY_TURN_LEFT3 | CAM_KEY_RAISE);
    hold_height_drag_key(0);
    EXPECT_EQ(held_camera_keys, CAM_KEY_TURN_LEFT3 | CAM_KEY_LOWER);
    held_camera_keys = 0;
}

TEST_F(CameraTest, KeysReplaceTheCameraOnItsOrbit)
{
    camera_state.lookat[0] = 1.0f;
    camera_state.lookat[1] = 2.0f;
    camera_state.angle = 87.0f;
    camera_state.height_offset = 0.4f;
    // With look-at (1, 2), angle 90, distance 4, height 2.1 and offset 0.4 the camera sits at x =
    // 1 + 4·cos 90° = 1, y = 2 + 4·sin 90° = 6, z = 2.1 + 0.4 = 2.5.
    apply_held_camera_keys_ghost(CAM_KEY_TURN_RIGHT3, 0);   // to 90 degrees
    EXPECT_NEAR(camera_state.position[0], 1.0f, 1e-5);
    EXPECT_NEAR(camera_state.position[1], 6.0f, 1e-5);
    EXPECT_NEAR(camera_state.position[2], 2.5f, 1e-5);
}

TEST_F(CameraTest, OrbitAndDrag)
{
    // Look-at is still at the origin from SetUp, so angle 180 at distance 3 puts x at -3, and the
    // height 5 becomes z.
    set_camera_orbit(180, 5.0f, 3.0f);
    EXPECT_NEAR(camera_state.position[0], -3.0f, 1e-5);
    EXPECT_FLOAT_EQ(camera_state.position[2], 5.0f);
    // Mode 1 turns by dx/5 degrees (10 → +2) and adds dy/100 to the distance (3 + 1 = 4); mode 2
    // adds dy/100 to the height (5 - 0.5 = 4.5); mode 7 moves nothing.
    camera_orbit_drag(1, 10.0f, 100.0f);
    EXPECT_FLOAT_EQ(camera_state.angle, 182.0f);
    EXPECT_FLOAT_EQ(camera_state.distance, 4.0f);
    camera_orbit_drag(2, 0.0f, -50.0f);
    EXPECT_FLOAT_EQ(camera_state.height, 4.5f);
    camera_orbit_drag(7, 99.0f, 99.0f);
    EXPECT_FLOAT_EQ(camera_state.angle, 182.0f);
}

// Rows are fighters 0 to 3; the fourth chest row only counts when four fighters are asked for, and
// the zero stomach rows are never averaged in the cases below.
const double kChest[4][3] = {{1, 0, 1.5}, {3, 2, 1.7}, {-1, 4, 1.0}, {5, 5, 5}};
const double kStomach[4][3] = {{1, 0, 1.0}, {3, 2, 1.2}, {0, 0, 0}, {0, 0, 0}};

TEST(CameraTarget, SelectionCases)
{
    // The function takes one pointer per fighter, and a null pointer stands for a missing body.
    const double *chest[4] = {kChest[0], kChest[1], kChest[2], kChest[3]};
    const double *stomach[4] = {kStomach[0], kStomach[1], kStomach[2], kStomach[3]};
    struct Case {
        const char *what;
        // When a fighter is selected, a local match with an engage distance above 700 follows that
        // fighter's chest, and so does any online match; otherwise chests are averaged, for
        // example (1.5 + 1.7) / 2 = 1.6 for two fighters and (1 + 3 - 1) / 3 = 1 for three.
        int selected, online, engage, fighters;
        double want[3];
    } cases[] = {
        {"none selected: stomach mean", -1, 0, 500, 2, {2, 1, 1.1}},
        {"none selected online: stomach mean", -1, 1, 500, 2, {2, 1, 1.1}},
        {"online: selected chest", 1, 1, 100, 2, {3, 2, 1.7}},
        {"local far engage: selected chest", 0, 0, 701, 2, {1, 0, 1.5}},
        {"local engage 700: chest mean", 0, 0, 700, 2, {2, 1, 1.6}},
        {"local three fighters: chest mean", 2, 0, 500, 3, {1, 2, 1.4}},
    };
    for (const Case &c : cases) {
        // The 9s show that every axis is written.
        double out[3] = {9, 9, 9};
        EXPECT_EQ(camera_target_point(c.selected, c.online, c.engage, c.fighters, chest, stomach, out), 0)
            << c.what;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(out[k], c.want[k], 1e-9) << c.what << " axis " << k;
    }
}

TEST(CameraTarget, MissingBodiesAreLeftOut)
{
    const double *chest[4] = {kChest[0], nullptr, nullptr, nullptr};
    const double *none[4] = {nullptr, nullptr, nullptr, nullptr};
    double out[3] = {7, 7, 7};
    // With only fighter 0's chest present, the mean over present bodies is that chest alone, x =
    // 1.
    EXPECT_EQ(camera_target_point(0, 0, 0, 2, chest, none, out), 0);
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    out[0] = 7;
    // No stomachs and none selected, or an online match whose selected chest is null, gives 1 and
    // leaves out untouched.
    EXPECT_EQ(camera_target_point(-1, 0, 0, 2, chest, none, out), 1);
    EXPECT_DOUBLE_EQ(out[0], 7.0);   // unchanged
    EXPECT_EQ(camera_target_point(1, 1, 0, 2, chest, none, out), 1);
}

// Two fighters with real bodies for update_camera.
class CameraWorldTest : public CameraTest {
protected:
    // Fighter p's body b is placed at (2p, 0, 0.5 + 0.1b + p), so body 0 of each fighter is at z
    // 0.5 and 1.5, and body 3 at z 0.8 and 1.8.
    void SetUp() override
    {
        CameraTest::SetUp();
        dInitODE();
        world = dWorldCreate();
        for (int p = 0; p < 2; p++)
            for (int b = 0; b < 4; b++) {
                players[p].body[b] = dBodyCreate(world);
                dBodySetPosition(players[p].body[b], p * 2.0, 0.0, 0.5 + b * 0.1 + p);
            }
        match.num_players = 2;
        // With no fighter selected, update_camera follows the stomach mean.
        selected_player = -1;
        game_type = 0;
        current_rules.engagedistance = 100;
    }
    void TearDown() override
    {
        // dWorldDestroy frees the bodies, so the global players array is cleared first and no
        // later test reaches them.
        for (int p = 0; p < 2; p++)
            for (int b = 0; b < 4; b++)
                players[p].body[b] = nullptr;
        dWorldDestroy(world);
        dCloseODE();
        CameraTest::TearDown();
    }
    dWorldID world;
};

int option_smoothcam_off(const char *name)
{
    // Answers 0 for any option whose name begins with 's', which switches smoothcam off, and -1
    // for every other option.
    return name[0] == 's' ? 0 : -1;
}

TEST_F(CameraWorldTest, SmoothedTargetAndLookAt)
{
    // Stomach (body 3) means: x 1, z 0.8 + 0.5 = 1.3.
    update_camera(&match, 0.0f);
    EXPECT_NEAR(camera_state.lookat[0], 1.0f, 1e-6);
    // The stomach mean has z (0.8 + 1.8) / 2 = 1.3; the height takes that value and the look-at
    // sits 0.5 below it.
    EXPECT_NEAR(camera_state.lookat[2], 0.8f, 1e-6);
    EXPECT_NEAR(camera_state.height, 1.3f, 1e-6);

    // With 0.97 the target is approached by 3 % a frame.
    camera_state.smoothed[0] = camera_state.smoothed[1] = camera_state.smoothed[2] = 0.0;
    update_camera(&match, 0.97f);
    // First step from zero: 0.97·0 + 0.03·1 = 0.03; the second gives 0.03 + 0.97·0.03 = 0.0591.
    EXPECT_NEAR(camera_state.smoothed[0], 0.03, 1e-6);
    // A smoothed z of 0.03·1.3 = 0.039 would be far too low, so the height is raised to its floor
    // of 1.1.
    EXPECT_NEAR(camera_state.height, 1.1f, 1e-6);   // at least 1.1
    update_camera(&match, 0.97f);
    EXPECT_NEAR(camera_state.smoothed[0], 0.03 + 0.97 * 0.03, 1e-6);

    // smoothcam off: straight to the target.
    platform_outward.camera_option = option_smoothcam_off;
    update_camera(&match, 0.97f);
    EXPECT_NEAR(camera_state.lookat[0], 1.0f, 1e-6);
}

// A hook that answers 1 has placed the camera itself, so update_camera leaves the look-at at 42.
int script_places_camera()
{
    return 1;
}

TEST_F(CameraWorldTest, ScriptHookAndHeadView)
{
    camera_state.lookat[0] = 42.0f;
    platform_outward.camera_hook = script_places_camera;
    update_camera(&match, 0.0f);
    EXPECT_FLOAT_EQ(camera_state.lookat[0], 42.0f);
    platform_outward.camera_hook = quiet_platform_outward().camera_hook;

    head_view_mode = 2;   // in fighter 1's head, looking at fighter 0's
    update_camera(&match, 0.0f);
    // Mode 2 puts the camera at fighter 1's body 0, (2, 0, 1.5), and aims it at fighter 0's body
    // 0, (0, 0, 0.5).
    EXPECT_FLOAT_EQ(camera_state.position[0], 2.0f);
    EXPECT_FLOAT_EQ(camera_state.position[2], 1.5f);
    EXPECT_FLOAT_EQ(camera_state.lookat[0], 0.0f);
    EXPECT_FLOAT_EQ(camera_state.lookat[2], 0.5f);
}

TEST_F(CameraWorldTest, ResetViewDistanceFollowsEngageDistance)
{
    // The reset distance is the engage distance times 0.014 (500 → 7, 1000 → 14), with a floor of
    // 4.5: 300 and 400 would give 4.2 and 5.6 but both land on 4.5.
    struct Case { int engage; float distance; } cases[] = {{500, 7.0f}, {300, 4.5f}, {400, 4.5f}, {1000, 14.0f}};
    for (const Case &c : cases) {
        current_rules.engagedistance = c.engage;
        reset_camera_view(&match, 90);
        EXPECT_NEAR(camera_state.distance, c.distance, 1e-5) << c.engage;
        EXPECT_FLOAT_EQ(camera_state.angle, 90.0f);
    }
}

int rumble_on(const char *name)
{
    // Only the option named "rumble" answers 1; every other name answers -1.
    return std::string(name) == "rumble" ? 1 : -1;
}

TEST_F(CameraTest, ShakeSequenceFromAScriptedClock)
{
    platform_outward.camera_option = rumble_on;
    camera_shake_step(&match, 1000);   // first call only stamps the clock
    set_camera_shake(300);
    int now = 1000;
    bool saw_nonzero = false;
    float first_scale = -1;
    for (int step = 0; step < 30; step++) {
        now += 10;
        float before[3] = {camera_state.shake_offset[0], camera_state.shake_offset[1],
                           camera_state.shake_offset[2]};
        int cursor_before = camera_state.shake_cursor;
        camera_shake_step(&match, now);
        // ms counts from the stamp at 1000 and runs from 10 to 300 in steps of 10; at 300 the
        // shake is over and every offset must be zero.
        int ms = now - 1000;
        if (ms < 300 && ms % 30 == 0) {
            // Every 30 ms a new offset from the next three table entries.
            float s = (float)((300 - ms + 10) / 30) * 0.0002f * 4.0f;
            for (int k = 0; k < 3; k++) {
                // The cursor moves by one before each of the three reads and wraps at 12 entries.
                float want = s * camera_shake_table[(cursor_before + 1 + k) % 12];
                EXPECT_NEAR(camera_state.shake_offset[k], want, 1e-7) << ms;
                if (want != 0)
                    saw_nonzero = true;
                if (first_scale < 0 && want != 0)
                    first_scale = fabsf(want);
            }
        } else if (ms < 300) {
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(camera_state.shake_offset[k], before[k]) << ms;
        } else {
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(camera_state.shake_offset[k], 0.0f) << ms;
        }
    }
    EXPECT_TRUE(saw_nonzero);
    EXPECT_NEAR(first_scale, 0.008f - 0.0008f, 1e-6);   // amount 280 at the first change
    EXPECT_EQ(camera_state.shake_amount, 0);
}

TEST_F(CameraTest, ShakeFirstOffsetScale)
{
    platform_outward.camera_option = rumble_on;
    camera_shake_step(&match, 0);
    set_camera_shake(300);
    // All 30 ms arrive in one step, so the scale is 300 / 30 · 0.0008 = 0.008 and each offset is
    // either 0 or ±0.008.
    camera_shake_step(&match, 30);   // 30 ms at once: amount still 300
    for (int k = 0; k < 3; k++) {
        float v = fabsf(camera_state.shake_offset[k]);
        EXPECT_TRUE(v == 0.0f || fabsf(v - 0.008f) < 1e-7) << v;
    }
    // At least one of the three offsets is nonzero.
    EXPECT_NE(camera_state.shake_offset[0] + camera_state.shake_offset[1] +
                  camera_state.shake_offset[2] * 0.5f, 0.0f);
}

TEST_F(CameraTest, ShakeIsCancelled)
{
    struct Case {
        const char *what;
        // Each row turns on exactly one cancelling condition, and the last row turns rumble off.
        int frame, replay, paused, head, rumble;
    } cases[] = {
        {"match frame 1", 1, 1, 0, 0, 1},
        {"live play", 10, 0, 0, 0, 1},
        {"paused", 10, 1, 1, 0, 1},
        {"head view", 10, 1, 0, 1, 1},
        {"rumble off", 10, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        camera_state.shake_offset[0] = 0.5f;
        // A last time of 0 makes the step at 10 see 10 ms pass.
        camera_state.shake_last_time = 0;
        platform_outward.camera_option = c.rumble ? rumble_on : quiet_platform_outward().camera_option;
        match.match_frame = c.frame;
        match.game_paused = c.paused;
        replay_mode = c.replay;
        head_view_mode = c.head;
        set_camera_shake(300);
        camera_shake_step(&match, 10);
        EXPECT_LE(camera_state.shake_amount, 0) << c.what;
        EXPECT_EQ(camera_state.shake_offset[0], 0.0f) << c.what;
        EXPECT_EQ(camera_state.shake_accum, 0) << c.what;
    }
    // The last row leaves head view on.
    head_view_mode = 0;
}

}  // namespace

// The camera keys' table: the bits a press keeps and sets, the bits a
// release clears, and the keys that count as each letter.
TEST(CameraKeys, MaskTable)
{
    struct Case {
        int before, letter, shift, after;
    };
    // Pressing with 0x1FF held: for 'w' the bits 0x02, 0x40 and 0x80 are cleared, 0x01 stays set
    // and 0x100 is untouched, which gives 0x13D.
    const Case cases[] = {
        {0x00, 'w', 0, 0x01}, {0x00, 'w', 1, 0x10}, {0x00, 's', 0, 0x02}, {0x00, 's', 1, 0x20},
        {0x00, 'a', 0, 0x04}, {0x00, 'a', 1, 0x80}, {0x00, 'd', 0, 0x08}, {0x00, 'd', 1, 0x40},
        // every other bit, to see which survive; bits above the low byte always do
        {0x1FF, 'w', 0, 0x13D}, {0x1FF, 'w', 1, 0x11C}, {0x1FF, 's', 0, 0x11E},
        {0x1FF, 's', 1, 0x12C}, {0x1FF, 'a', 0, 0x134}, {0x1FF, 'a', 1, 0x1B3},
        {0x1FF, 'd', 0, 0x138}, {0x1FF, 'd', 1, 0x173},
        // not a camera key
        {0x55, 'q', 0, 0x55},
    };
    for (const Case &c : cases)
        EXPECT_EQ(camera_keys_after_press(c.before, c.letter, c.shift), c.after)
            << (char)c.letter << " shift " << c.shift;
    // Releasing 'w' clears 0xD1, which is 0x01 | 0x10 | 0x40 | 0x80: both of its own bits and two
    // bits it shares with 'a' and 'd'.
    EXPECT_EQ(camera_bits_cleared_by('w'), 0xD1);
    EXPECT_EQ(camera_bits_cleared_by('a'), 0x84);
    EXPECT_EQ(camera_bits_cleared_by('s'), 0xE2);
    EXPECT_EQ(camera_bits_cleared_by('d'), 0x48);
    // Arrow keys and keypad 8, 2, 4 and 6 count as w, s, a and d; any other key maps to 0.
    const int keys[][2] = {{'w', 'w'}, {SDLK_UP, 'w'},   {SDLK_KP8, 'w'},  {'s', 's'},
                           {SDLK_DOWN, 's'}, {SDLK_KP2, 's'}, {SDLK_LEFT, 'a'}, {SDLK_KP4, 'a'},
                           {SDLK_RIGHT, 'd'}, {SDLK_KP6, 'd'}, {'q', 0}};
    for (const auto &k : keys)
        EXPECT_EQ(camera_letter(k[0]), k[1]) << k[0];
}
