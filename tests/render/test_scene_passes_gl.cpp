// The shader renderer against a real (software) GL context: set-up, the
// scene passes over a new game, switching shaders on and off at run time
// without GL errors or leaked objects, motion blur targets and stains.
#include "render/scene_passes.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/stats_file.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/rules.h"
#include "core/blood.h"
#include "core/world.h"
#include "platform/camera.h"
#include "platform/loop.h"
#include "platform/screenshot.h"
#include "render/draw_queue.h"
#include "render/floor_stains.h"
#include "render/fluid_blood.h"
#include "render/gl_draw.h"
#include "render/glsl_programs.h"
#include "render/render_util.h"
#include "render/scene.h"
#include "render/shader_setup.h"
#include "render/texture.h"
#include "render/world_shader.h"
#include "render/render_target.h"
#include "support/test_support.h"
#include "render/render_options.h"
#include "support/painted_palette.h"
#include "support/quiet_records.h"

namespace {

const int SW = 200, SH = 150;   // the test window

// Installed as core_outward.get_option in SetUp: the four listed names read 1 and any other name
// reads 0, so every option not in the map is off in these tests.
int passes_option(const char *name)
{
    static const std::map<std::string, int> on = {
        {"uke", 1}, {"kasu", 1}, {"blood", 1}, {"bloodstains", 1}};
    auto it = on.find(name);
    return it == on.end() ? 0 : it->second;
}

// Motion blur off; transparency and the shader switch's state bound too.
struct Options : RenderOptionValues {
    // SetUp assigns options = Options() before each test, so every test starts with motion blur
    // off; tests that want it set options.motionblur themselves before load_render_resources.
    Options() { motionblur = 0; }
    // After the base binding, it also points render_option_refs at this object's transparency and
    // at shaders_active, so the renderer reads and writes those two through the refs.
    void bind()
    {
        RenderOptionValues::bind();
        render_option_refs.transparency = &transparency;
        render_option_refs.shaders_active = &shaders_active;
    }
};
// A single object serves all tests: its address never changes, so the refs that bind stores remain
// valid, while the assignment in SetUp resets its values.
Options options;

// begin_frame calls this as the step callback; the int argument is ignored, and each call draws
// the current match under the current rules.
void step_draws_scene(int) { draw_scene(&match_state, &current_rules); }

// One frame of the game through the platform's frame into the window.
std::vector<uint8_t> frame()
{
    // Zero-initialised so that step is the only callback set and the others stay null.
    AppCallbacks callbacks = {};
    callbacks.step = step_draws_scene;
    begin_frame(SW, SH, &callbacks, 0);
    // Waits until all drawing has finished so the read below sees the complete frame.
    glFinish();
    std::vector<uint8_t> px(SW * SH * 4);
    // Rows are packed with no padding, so pixel (x, y) starts at byte (y * SW + x) * 4, which is
    // the layout brightness and the tests index by.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SW, SH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

void save_ppm(const std::string &path, const std::vector<uint8_t> &rgba)
{
    // Writes the frame to a file for a person to inspect; no test reads the file back.
    write_gl_pixels_ppm(path, rgba.data(), SW, SH);
}

// Average brightness of a box (y 0 is the bottom row), 0..255.
double brightness(const std::vector<uint8_t> &px, int x, int y, int w, int h)
{
    // Sums R, G and B over the w x h box and divides by 3 * w * h, leaving out alpha: a 30 x 30
    // box with every channel at 100 gives 100.
    double sum = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            for (int c = 0; c < 3; c++)
                sum += px[(j * SW + i) * 4 + c];
    return sum / (3.0 * w * h);
}

// GL objects alive, by kind, among the first names.
struct GlObjects {
    int buffers = 0, textures = 0, programs = 0, framebuffers = 0;
    bool operator==(const GlObjects &o) const
    {
        return buffers == o.buffers && textures == o.textures && programs == o.programs &&
               framebuffers == o.framebuffers;
    }
};
// Probes names 1 to 2999 with glIs*, so a leak is seen only if the leaked object's name falls in
// that range; the results are compared, not checked against fixed counts.
GlObjects count_gl_objects()
{
    GlObjects n;
    for (GLuint name = 1; name < 3000; name++) {
        n.buffers += glIsBuffer(name) ? 1 : 0;
        n.textures += glIsTexture(name) ? 1 : 0;
        n.programs += glIsProgram(name) ? 1 : 0;
        n.framebuffers += glIsFramebuffer(name) ? 1 : 0;
    }
    return n;
}
// Formats the four counts for a failure message; 160 bytes holds the text with four ints of any
// size.
std::string describe(const GlObjects &n)
{
    char line[160];
    snprintf(line, sizeof line, "buffers %d textures %d programs %d framebuffers %d", n.buffers,
             n.textures, n.programs, n.framebuffers);
    return line;
}

class ScenePassesGl : public ::testing::Test {
protected:
    int saved_w = 0, saved_h = 0;
    PaintedPalette palette;
    void SetUp() override
    {
        // Saved so that TearDown can restore the view size and viewport for whatever runs next.
        saved_w = view_width;
        saved_h = view_height;
        view_width = SW;
        view_height = SH;
        options = Options();
        options.bind();
        core_outward = quiet_core_outward();
        // Soft colours, red and blue stronger in rows 2 and 5.
        palette.every_row(0.8f, 0.7f, 0.6f);
        palette.row(2, 1.0f, 0.7f, 0.6f);
        palette.row(5, 0.8f, 0.7f, 1.0f);
        // Assigned after the quiet hooks replace core_outward at 138, which would otherwise
        // overwrite it, and before game_init runs.
        core_outward.get_option = passes_option;
        game_init();
        replay_mode = REPLAY_LIVE;
        game_type = 0;
        render_outward = quiet_render_outward();
        // With this hook in place, a platform request to switch shaders runs the real
        // set_shaders_enabled.
        platform_outward.set_shaders_enabled = set_shaders_enabled;
        stats_file_path[0] = '\0';   // no stats file from tests
        glViewport(0, 0, SW, SH);
        set_perspective_fov(50);
        // Resets the camera for the match each time, so each test starts from the same view.
        reset_camera_view(&match_state, 0);
    }
    void TearDown() override
    {
        // Shuts the renderer down before the game, then resets the hooks, refs and shaders_active,
        // so the next test begins with no renderer and quiet hooks.
        shutdown_renderer();
        render_outward = quiet_render_outward();
        game_shutdown();
        core_outward = quiet_core_outward();
        // Cleared so that no ref still points into options or at the flag once the test is over.
        render_option_refs = RenderOptionRefs{};
        shaders_active = 0;
        view_width = saved_w;
        view_height = saved_h;
        glViewport(0, 0, saved_w, saved_h);
    }
};

} // namespace

TEST_F(ScenePassesGl, NewGameIsDrawnThroughTheQueueWithFloorShadowsAndReflection)
{
    options.shaders = 0;
    load_render_resources();
    std::vector<uint8_t> fixed = frame();
    ASSERT_EQ(shaders_active, 0);
    // Shut down so the next load builds everything again with shaders set to 1.
    shutdown_renderer();

    options.shaders = 1;
    load_render_resources();
    ASSERT_EQ(shader_renderer_ready, 1);
    ASSERT_EQ(shaders_active, 1);
    // Drains errors left from earlier calls, so the check below counts only errors raised by the
    // two frames.
    while (glGetError() != GL_NO_ERROR) {
    }
    frame();   // the first frame's occluders feed the second's floor
    std::vector<uint8_t> shaded = frame();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    save_ppm(test_tmp_path("scene_passes.ppm"), shaded);

    // Two fighters and the environment went through the queue.
    EXPECT_GT(draw_queue.count, 60);
    EXPECT_GT(occluder_count, 40);
    // A new game yields no ground markers, while the queue and occluder lists are filled.
    EXPECT_EQ(ground_marker_count, 0);
    // The picture is not the fixed-function one; the floor (low half) is
    // lit, neither black nor blank, and shaded near the fighters.
    double diff = 0;
    // Adds the absolute red and green differences at each pixel; dividing by the pixel count must
    // give more than 10, e.g. every pixel differing by 6 in red and 5 in green gives 11.
    for (size_t i = 0; i < fixed.size(); i += 4)
        diff += abs(fixed[i] - shaded[i]) + abs(fixed[i + 1] - shaded[i + 1]);
    EXPECT_GT(diff / (SW * SH), 10.0);
    // The 30 x 30 box at the bottom-left corner, x and y 10 to 39, is open floor.
    double floor_open = brightness(shaded, 10, 10, 30, 30);
    EXPECT_GT(floor_open, 30.0);
    EXPECT_LT(floor_open, 250.0);
    // The floor is one large quad: fog follows each pixel's own distance,
    // so the near floor keeps its colour and only the far floor fades
    // toward the background (a per-corner distance fogs it all alike).
    double floor_far = brightness(shaded, 150, 74, 40, 4);
    // The bound of 215 leaves room under 255 for the far box to be more than 30 brighter, which
    // the next check requires: 215 + 30 = 245.
    EXPECT_LT(floor_open, 215.0);
    EXPECT_GT(floor_far - floor_open, 30.0) << floor_open << " " << floor_far;
}

TEST_F(ScenePassesGl, SwitchingShadersAtRunTimeLeavesNoErrorOrObject)
{
    options.shaders = 0;
    load_render_resources();
    frame();
    // Taken after a fixed-function frame, so objects that this path makes are in both counts and
    // only the shader renderer's objects can make them differ.
    GlObjects before = count_gl_objects();
    while (glGetError() != GL_NO_ERROR) {
    }
    // Two rounds, so building again after a free is checked as well as the first build.
    for (int round = 0; round < 2; round++) {
        // On: the next frame builds the renderer and draws through it.
        options.shaders = 1;
        frame();
        EXPECT_EQ(shaders_active, 1);
        EXPECT_EQ(shader_renderer_ready, 1);
        EXPECT_GT(draw_queue.count, 0);
        // The second frame draws through the renderer that is already built; errors are checked
        // after it.
        frame();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << round;
        // Off: fixed function at once.
        options.shaders = 0;
        frame();
        EXPECT_EQ(shaders_active, 0);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << round;
    }
    // The flag alone (the render toggle) cannot turn on a renderer that is
    // not there.
    free_shader_renderer();
    // The flag is set by hand with no renderer built; the frame must put it back to 0.
    shaders_active = 1;
    frame();
    EXPECT_EQ(shaders_active, 0);
    // A video re-initialisation: tear down and build again.
    options.shaders = 1;
    frame();
    ASSERT_EQ(shader_renderer_ready, 1);
    shutdown_renderer();
    EXPECT_EQ(shader_renderer_ready, 0);
    load_render_resources();
    EXPECT_EQ(shader_renderer_ready, 1);
    frame();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // Freed before the second count, so the comparison is with the state from before the loop,
    // when there was no shader renderer.
    free_shader_renderer();
    GlObjects after = count_gl_objects();
    EXPECT_TRUE(before == after) << describe(before) << " / " << describe(after);
}

TEST_F(ScenePassesGl, WithoutShadersBothPassesLeaveListsAndStateAlone)
{
    options.shaders = 0;
    load_render_resources();
    // The counts are preset to nonzero values, so a pass that cleared or appended to them would
    // change them.
    reset_draw_queue();
    draw_queue.count = 3;
    occluder_count = 2;
    ground_marker_count = 1;
    draw_scene_lighting();
    draw_scene_objects();
    EXPECT_EQ(draw_queue.count, 3);
    EXPECT_EQ(occluder_count, 2);
    EXPECT_EQ(ground_marker_count, 1);
    // Starts at -1 so that a query that wrote nothing fails the check for program 0.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    // Emptied again, because the count of 3 was set by hand over entries that were never filled.
    reset_draw_queue();
    ground_marker_count = 0;
}

TEST_F(ScenePassesGl, MotionBlurMakesNineHalfTargetsAndDrawsSubFrames)
{
    options.motionblur = 1;
    load_render_resources();
    ASSERT_EQ(shader_renderer_ready, 1);
    // Load can leave the option off; the assertion halts the test instead of checking targets that
    // were never made.
    ASSERT_EQ(options.motionblur, 1) << "the probe keeps motion blur on llvmpipe";
    EXPECT_EQ(subframe_count, 8);
    // With 8 subframes there are 11 targets: the floor at 0, combine at 9 and stain at 10, with 1
    // to 8 between them; without blur the count falls to 3.
    EXPECT_EQ(render_target_count, 11);
    EXPECT_EQ(floor_target, 0);
    EXPECT_EQ(combine_target, 9);
    EXPECT_EQ(stain_target, 10);
    // Sizes follow the view: 200 / 2 = 100 and 200 / 4 = 50, while the stain target is 2048 wide
    // whatever the view.
    EXPECT_EQ(render_targets[1].width, SW / 2);
    EXPECT_EQ(render_targets[0].width, SW / 4);
    EXPECT_EQ(render_targets[stain_target].width, 2048);
    while (glGetError() != GL_NO_ERROR) {
    }
    frame();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    shutdown_renderer();
    options.motionblur = 0;
    load_render_resources();
    EXPECT_EQ(subframe_count, 0);
    EXPECT_EQ(render_target_count, 3);
}

TEST_F(ScenePassesGl, BloodOnTheFloorLeavesStainedPatches)
{
    load_render_resources();
    ASSERT_EQ(shader_renderer_ready, 1);
    const float velocity[3] = {1, 0, -2}, red[3] = {0.6f, 0, 0};
    for (int i = 0; i < 12; i++) {
        // Twelve points on the floor plane z = 0, x running from -0.3 to 0.8 and y from -0.6 to
        // -0.05.
        const float point[3] = {0.1f * i - 0.3f, 0.05f * i - 0.6f, 0};
        add_blood_stain(point, velocity, 0.08f, red);
    }
    // Before any frame is drawn, the stains wait as blot vertices and the quads are marked stale.
    EXPECT_GT(stain_blot_vertex_count, 0);
    EXPECT_TRUE(stain_quads_stale);
    while (glGetError() != GL_NO_ERROR) {
    }
    save_ppm(test_tmp_path("stains.ppm"), frame());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(stain_blot_vertex_count, 0) << "painted into the map";
    EXPECT_GE(stain_quads.count, 6);
    // The count is a nonzero multiple of six: each stain patch adds six entries.
    EXPECT_EQ(stain_quads.count % 6, 0);
}

namespace {

// A strand of live blood drops in front of the fighters: the frame's
// drawing turns them into fluid particles.
void spill_strand()
{
    // The default colour is saved and restored at the end, so drops spawned afterwards by other
    // tests use the usual colour.
    const float kept[3] = {default_blood_colour[0], default_blood_colour[1], default_blood_colour[2]};
    default_blood_colour[0] = 0.8f;
    default_blood_colour[1] = default_blood_colour[2] = 0.0f;
    for (int i = 0; i < 40; i++) {
        // Forty drops spread along x from 0.2 to 0.98 and along z from 1.0 to 1.39, all at y -1.2.
        const double p[3] = {0.2 + 0.02 * i, -1.2, 1.0 + 0.01 * i};
        const double d[3] = {1.0, 0.0, 0.5};
        spawn_blood_drop_sized(0, 0, p, d, 1.0, 10.0);
    }
    for (int k = 0; k < 3; k++)
        default_blood_colour[k] = kept[k];
}

int fluid_option(const char *name)
{
    // "fluid" reads 1, and every other name is passed on to passes_option, so the rest of the
    // scene is set up as in the other tests.
    if (std::string(name) == "fluid")
        return 1;
    return passes_option(name);
}

} // namespace

TEST_F(ScenePassesGl, FluidBloodStrandsAreDrawnAsParticles)
{
    // Installed before load_render_resources; the assertion after load checks that fluid stayed
    // on.
    core_outward.get_option = fluid_option;
    load_render_resources();
    spill_strand();
    ASSERT_EQ(shader_renderer_ready, 1);
    ASSERT_EQ(options.fluid, 1) << "the probe keeps fluid blood on llvmpipe";
    while (glGetError() != GL_NO_ERROR) {
    }
    std::vector<uint8_t> px = frame();
    save_ppm(test_tmp_path("fluid_blood.ppm"), px);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // One particle per drop spawned, and six vertices per particle: 40 * 6 = 240.
    EXPECT_EQ(blood_particle_buffer.count, 40);
    EXPECT_EQ(fluid_vertex_count, 40 * 6);
    int red = 0;
    // A pixel counts as blood when red is above 120 while green and blue are both below 60.
    for (int i = 0; i < SW * SH; i++) {
        const uint8_t *p = &px[i * 4];
        if (p[0] > 120 && p[1] < 60 && p[2] < 60)
            red++;
    }
    EXPECT_GT(red, 12) << "blood on the screen";
}

TEST_F(ScenePassesGl, ObjectProgramFollowsModeTextureAndBump)
{
    load_render_resources();
    ASSERT_EQ(shader_renderer_ready, 1);
    // unloaded keeps what texture_init gave it, while loaded gets a real GL texture name.
    Texture unloaded, loaded;
    texture_init(&unloaded);
    texture_init(&loaded);
    GLuint id = 0;
    glGenTextures(1, &id);
    loaded.id = id;
    DrawQueueEntry e;
    memset(&e, 0, sizeof e);
    // Ones at indexes 0, 4 and 8 are the diagonal of a 3 x 3 matrix, so shape and texgen are both
    // identity.
    e.shape[0] = e.shape[4] = e.shape[8] = 1;
    e.texgen[0] = e.texgen[4] = e.texgen[8] = 1;
    const struct {
        int mode;
        Texture *texture;
        Texture *bump;
        int32_t *expect;
    } cases[] = {
        {1, &loaded, nullptr, &active_programs.diffuse},
        {8, &unloaded, nullptr, &active_programs.diffuse},
        {8, nullptr, nullptr, &active_programs.diffuse},
        {8, &loaded, nullptr, &active_programs.diffuse_textured},
        {8 | 0x100, &loaded, nullptr, &active_programs.tcgen},
        // Bump mapping is off in these options: the bump texture is ignored.
        {8, &loaded, &loaded, &active_programs.diffuse_textured},
    };
    // From the rows: with a loaded texture, mode 1 gives diffuse and mode 8 gives
    // diffuse_textured; under mode 8, an unloaded or null texture falls back to diffuse; adding
    // 0x100 selects tcgen.
    for (const auto &c : cases) {
        e.mode = c.mode;
        e.texture = c.texture;
        e.bump = c.bump;
        int32_t program = select_object_program(&e);
        EXPECT_EQ(program, *c.expect) << c.mode;
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        // select_object_program binds the program as well as returning it, so GL's current program
        // has to match.
        EXPECT_EQ(current, program);
    }
    // Unbinds the program and both texture units before the texture is deleted, so no GL state is
    // left pointing at it.
    use_program(0);
    disable_texture_unit(1);
    disable_texture_unit(0);
    glDeleteTextures(1, &id);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ScenePassesGl, ShortenedShadowVolumesGiveTheSamePicture)
{
    options.reflection = 1;
    load_render_resources();
    ASSERT_EQ(shaders_active, 1);
    // A copy of the shader values, restored at the end so later tests see the defaults.
    WorldShaderValues saved = world_shader;
    world_shader.sky_on = 1;
    // Low sun along the fighters' line, a high one, one from the side.
    const float suns[][3] = {{0, 0.968f, 0.251f}, {0.28f, 0.19f, 0.94f}, {0.93f, 0, 0.37f},
                             {0, -0.968f, 0.251f}};
    for (const auto &sun : suns) {
        for (int k = 0; k < 3; k++)
            world_shader.sun_light_dir[k] = sun[k];
        world_shader.sharp_shadow = 0;
        // Each setting is drawn twice and the second frame kept, since the first frame's occluders
        // feed the floor of the second.
        frame();
        std::vector<uint8_t> unshadowed = frame();
        world_shader.sharp_shadow = 1;
        shadow_volumes_full_reach = 1;
        frame();
        std::vector<uint8_t> full = frame();
        shadow_volumes_full_reach = 0;
        frame();
        std::vector<uint8_t> cut = frame();
        int differ = 0, shadowed = 0;
        // Only the first three bytes, RGB, are compared, so alpha is ignored; the cut volumes must
        // match the full ones on every pixel, and more than 20 pixels must differ from the
        // unshadowed frame, so the match is not trivial.
        for (size_t i = 0; i < full.size(); i += 4) {
            differ += memcmp(&full[i], &cut[i], 3) != 0;
            shadowed += memcmp(&full[i], &unshadowed[i], 3) != 0;
        }
        EXPECT_GT(shadowed, 20) << sun[0] << " " << sun[1] << " " << sun[2];
        EXPECT_EQ(differ, 0) << sun[0] << " " << sun[1] << " " << sun[2];
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    world_shader = saved;
}
