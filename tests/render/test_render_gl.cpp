// Drawing primitives and textures against a real (software) GL context.
#include "core/records.h"
#include "render/gl_draw.h"
#include "render/texture.h"
#include "render/ttf_text.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/camera.h"
#include "render/meshes.h"
#include "support/gl_window.h"
#include "support/test_support.h"

namespace {

// The window size; pixel_at uses H to flip rows.
const int W = 200, H = 150;

// The window stays open to the end of the process.
::testing::Environment *const gl_env = gl_window_environment(W, H);

struct Rgb {
    int r, g, b;
};

// The pixel at window column x and row y (row 0 at the top).
Rgb pixel_at(int x, int y)
{
    uint8_t p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL numbers rows from the bottom, so window row y is GL row H - 1 - y: row 20 is GL row 129.
    glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return Rgb{p[0], p[1], p[2]};
}

void clear_black()
{
    // A full-window viewport, so pixel_at coordinates match what is drawn.
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

TEST(Draw2d, FilledRectangleLandsOnItsPixels)
{
    clear_black();
    begin_2d();
    set_draw_color(1, 0, 0, 1);
    // Corners (10, 20) and (30, 40) cover columns 10..29 and rows 20..39: the far edges are
    // excluded, as the probes just outside each side show.
    draw_rect_filled(10, 20, 30, 40);
    end_2d();
    glFinish();
    struct Probe { int x, y; bool inside; } probes[] = {
        {10, 20, true}, {29, 20, true}, {10, 39, true}, {29, 39, true}, {20, 30, true},
        {9, 20, false}, {30, 20, false}, {10, 19, false}, {10, 40, false}, {30, 40, false},
    };
    for (const Probe &p : probes) {
        Rgb c = pixel_at(p.x, p.y);
        EXPECT_EQ(c.r, p.inside ? 255 : 0) << p.x << "," << p.y;
        EXPECT_EQ(c.g, 0);
    }
}

TEST(Draw2d, ProjectionAndModelviewAreRestored)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    // The projection and a non-identity modelview are sampled here, so a reset of either by the 2D
    // drawing would show.
    set_perspective_fov(50);
    GLfloat proj_before[16], mv_before[16], proj_after[16], mv_after[16];
    glGetFloatv(GL_PROJECTION_MATRIX, proj_before);
    glGetFloatv(GL_MODELVIEW_MATRIX, mv_before);
    // begin_2d and end_2d must put both matrices back exactly.
    begin_2d();
    draw_rect_outline(0, 0, 5, 5);
    end_2d();
    glGetFloatv(GL_PROJECTION_MATRIX, proj_after);
    glGetFloatv(GL_MODELVIEW_MATRIX, mv_after);
    for (int i = 0; i < 16; i++) {
        EXPECT_FLOAT_EQ(proj_after[i], proj_before[i]);
        EXPECT_FLOAT_EQ(mv_after[i], mv_before[i]);
    }
    // Clears the translation so it does not carry into later tests.
    glLoadIdentity();
}

TEST(Projection, SquarePerspectiveRoundTrip)
{
    set_perspective_fov(90);
    GLfloat want[16], got[16];
    glGetFloatv(GL_PROJECTION_MATRIX, want);
    // The window is 200 x 150 (4:3), so an aspect of 1 changes m[0].
    push_square_perspective();
    glGetFloatv(GL_PROJECTION_MATRIX, got);
    EXPECT_NE(got[0], want[0]);   // aspect 1 instead of 4:3
    // Popping must bring back the old projection exactly and leave the stored fov at 90.
    pop_square_perspective();
    glGetFloatv(GL_PROJECTION_MATRIX, got);
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    EXPECT_FLOAT_EQ(camera_state.fov, 90.0f);
    // Back to 50, the angle the earlier projection test also sets.
    set_perspective_fov(50);
}

TEST(DisplayLists, AllSevenAreBuiltAndDeleted)
{
    build_display_lists();
    // All seven handles are copied before deletion so they can be checked afterwards.
    GLuint lists[] = {display_lists.ico_sphere, display_lists.glut_sphere,
                      display_lists.hemisphere, display_lists.circle9, display_lists.circle25,
                      display_lists.textured_ring, display_lists.narrow_ring};
    for (GLuint l : lists)
        EXPECT_TRUE(glIsList(l)) << l;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // The solid sphere draws something in the middle of the view.
    clear_black();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, (double)W / H, 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The eye sits 5 units along -y looking at the origin with z up, so a sphere at the origin
    // covers the centre pixel.
    gluLookAt(0, -5, 0, 0, 0, 0, 0, 0, 1);
    // With lighting and texturing off the spheres show the flat colour, so green reads exactly
    // 255.
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0, 1, 0);
    glCallList(display_lists.glut_sphere);
    glCallList(display_lists.ico_sphere);
    glFinish();
    EXPECT_EQ(pixel_at(W / 2, H / 2).g, 255);
    glLoadIdentity();

    // Deleting frees each list and zeroes the stored handles.
    delete_display_lists();
    for (GLuint l : lists)
        EXPECT_FALSE(glIsList(l));
    EXPECT_EQ(display_lists.hemisphere, 0u);
}

void write_tga(const std::string &path, int size, int bpp, const std::vector<uint8_t> &bgr)
{
    // An 18-byte TGA header with image type 2 (uncompressed true colour) and no colour map; bytes
    // 12 and 14 take only the low byte of width and height, so size must stay below 256, byte 16
    // is bits per pixel, and byte 17 left at 0 means rows run bottom first.
    uint8_t h[18] = {0, 0, 2};
    h[12] = (uint8_t)size;
    h[14] = (uint8_t)size;
    h[16] = (uint8_t)bpp;
    FILE *f = fopen(path.c_str(), "wb");
    // A fatal assertion here returns from this helper only; the calling test goes on.
    ASSERT_NE(f, nullptr);
    fwrite(h, 1, 18, f);
    fwrite(bgr.data(), 1, bgr.size(), f);
    fclose(f);
}

// A scratch folder whose name holds capitals, as a user's folder may.
std::string capitalised_dir(const char *name)
{
    // Made under test_tmp_dir; a folder already there is used as it is.
    std::string dir = std::string(test_tmp_dir()) + "/" + name;
    mkdir(dir.c_str(), 0775);
    return dir;
}

TEST(Textures, SamePathUploadsOnceAndFreedTextureLoadsAgain)
{
    std::string dir = capitalised_dir("Textures");
    // One-pixel 24-bit images; the file holds B, G, R, so pixels[0] after loading is the file's
    // third byte, 30.
    write_tga(dir + "/once.tga", 1, 24, {10, 20, 30});
    write_tga(dir + "/other.tga", 1, 24, {1, 2, 3});
    Texture t;
    // texture_upload_count counts GL uploads, so the deltas below show which loads reached GL.
    int before = texture_upload_count;
    texture_init_and_load(&t, dir.c_str(), "once");
    ASSERT_TRUE(texture_loaded(&t));
    EXPECT_EQ(t.pixels[0], 30);   // RGB order
    // The same folder and name again is found already loaded and uploads nothing.
    EXPECT_TRUE(texture_load(&t, dir.c_str(), "once"));
    EXPECT_EQ(texture_upload_count, before + 1);
    unsigned id = t.id;

    EXPECT_TRUE(texture_load(&t, dir.c_str(), "other"));   // another name replaces it
    EXPECT_EQ(texture_upload_count, before + 2);
    // The old GL name must be deleted, unless GL handed the same name back.
    EXPECT_FALSE(glIsTexture(id) && id != t.id);

    // Freeing returns 0 and clears id, pixels and path, so the next load of the same name uploads
    // again.
    EXPECT_EQ(texture_free(&t), 0);
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.pixels, nullptr);
    EXPECT_STREQ(t.path, "");
    EXPECT_TRUE(texture_load(&t, dir.c_str(), "other"));
    EXPECT_EQ(texture_upload_count, before + 3);
    texture_free(&t);
}

TEST(Textures, RefusedFilesAreTintedAndReported)
{
    std::string dir = test_tmp_dir();
    std::vector<uint8_t> big(18, 0);
    // Image type 2; bytes 13 and 15 are the high bytes of width and height, 0x80 each, so both are
    // 0x8000 = 32768 at 32 bits per pixel, with no pixel data after the header.
    big[2] = 2;
    big[13] = 0x80;   // 32768 wide
    big[15] = 0x80;
    big[16] = 32;
    FILE *f = fopen((dir + "/huge.tga").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(big.data(), 1, big.size(), f);
    fclose(f);
    // A 4 x 4 24-bit image needs 48 pixel bytes; only 20 follow the header.
    write_tga(dir + "/short.tga", 4, 24, std::vector<uint8_t>(20, 7));

    // The line says why each file was refused.
    struct Case {
        const char *name, *why;
    } cases[] = {{"huge", "larger than the GL texture limit"},
                 {"short", "truncated"},
                 {"missing", "no such file"}};
    for (const Case &c : cases) {
        const char *name = c.name;
        Texture t;
        // Stderr is captured so the whole message, path and reason included, can be compared.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(texture_init_and_load_result(&t, dir.c_str(), name));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "failed to load texture " + dir + "/" + name + ": " + c.why + "\n");
        EXPECT_FALSE(texture_loaded(&t));
        EXPECT_EQ(t.pixels, nullptr);
        // A refused texture keeps no pixels and is tinted (1, 0, 1).
        EXPECT_FLOAT_EQ(t.colour[0], 1.0f);
        EXPECT_FLOAT_EQ(t.colour[1], 0.0f);
        EXPECT_FLOAT_EQ(t.colour[2], 1.0f);
    }
}

TEST(Textures, OverlongNamesAreBounded)
{
    // A 300-character folder makes the full path too long; the stored path is cut to 255
    // characters.
    std::string dir(300, 'd');
    Texture t;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(texture_init_and_load_result(&t, dir.c_str(), "name"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(strlen(t.path), 255u);
}

TEST(Textures, TableLoadsFromTheDataTree)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Table paths such as data/textures/buttons/play are relative, so the loader runs from the
    // runtime root.
    ASSERT_EQ(chdir(runtime_root()), 0);
    testing::internal::CaptureStderr();
    load_texture_table();
    std::string err = testing::internal::GetCapturedStderr();
    // The old directory comes back before any check can stop the test.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(err, "");
    // Each row's id equals its index, each has a Texture, and every row but SPARE_TABLE_ROW
    // loaded.
    for (int r = 0; r < TEXTURE_TABLE_ROWS; r++) {
        EXPECT_EQ(TextureTable[r].id, r);
        ASSERT_NE(TextureTable[r].texture, nullptr);
        EXPECT_EQ(table_texture_loaded(r), r != SPARE_TABLE_ROW) << r << " " << TextureTable[r].name;
    }
    EXPECT_STREQ(TextureTable[24].name, "ghost");
    EXPECT_STREQ(table_texture(17)->path, "data/textures/buttons/play");
    EXPECT_FALSE(spare_table_texture_loaded());

    // A table texture drawn upright in the overlay: the logo is opaque in
    // its middle.
    clear_black();
    begin_2d();
    // Row 6 drawn at the top-left corner at scale 0.5; the probe at (64, 64) must not be black.
    draw_table_texture(6, 0, 0, 0.5f);
    end_2d();
    glFinish();
    Rgb mid = pixel_at(64, 64);
    EXPECT_GT(mid.r + mid.g + mid.b, 0);

    // Freeing nulls every row's Texture pointer.
    free_texture_table();
    for (int r = 0; r < TEXTURE_TABLE_ROWS; r++)
        EXPECT_EQ(TextureTable[r].texture, nullptr);
}

TEST(Textures, QuadIsUpright)
{
    // File rows run bottom first: bottom row red, top row blue.
    std::string dir = test_tmp_dir();
    // Two by two, 24-bit, B, G, R per texel: the first row in the file, the bottom of the image,
    // is red (0, 0, 255), the second blue.
    write_tga(dir + "/updown.tga", 2, 24, {0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0});
    Texture t;
    texture_init_and_load(&t, dir.c_str(), "updown");
    ASSERT_TRUE(texture_loaded(&t));
    clear_black();
    begin_2d();
    draw_texture_quad(&t, 50, 50, 10, 10);   // 20 x 20 pixels
    end_2d();
    glFinish();
    // In window rows y 55 lies above y 65, so the top probe must show the file's last row, blue.
    Rgb top = pixel_at(55, 55), bottom = pixel_at(55, 65);
    // Linear filtering mixes in a little of the other row.
    EXPECT_GT(top.b, 200);
    EXPECT_LT(top.r, 60);
    EXPECT_GT(bottom.r, 200);
    EXPECT_LT(bottom.b, 60);
    texture_free(&t);
}

TEST(Textures, GeneratedTwoColourTexture)
{
    create_player_texture_slots();
    // 1.5 lies beyond 1 and packs as 255 in texel 0's red byte.
    const float c1[3] = {1.5f, 0, 0}, c2[3] = {0, 0, 1};
    int before = texture_upload_count;
    // 1 comes back here and also for a player with no slot.
    EXPECT_EQ(set_player_texture_colors(1, c1, c2), 1);
    Texture *t = player_color_textures[1];
    ASSERT_TRUE(texture_loaded(t));
    EXPECT_EQ(texture_upload_count, before + 1);
    // Generated textures are 32-bit RGBA: texel 0's red of 255 comes from c1, texel 64's blue of
    // 255 from c2.
    EXPECT_EQ(t->bpp, 32);
    EXPECT_EQ(t->pixels[0], 255);
    EXPECT_EQ(t->pixels[64 * 4 + 2], 255);
    // Regenerating replaces the GL texture rather than adding one.
    set_player_texture_colors(1, c2, c1);
    EXPECT_EQ(t->pixels[0], 0);
    EXPECT_EQ(set_player_texture_colors(9, c1, c2), 1);   // no such player: nothing
    free_player_texture_slots();
    EXPECT_EQ(player_color_textures[1], nullptr);
}

TEST(Textures, PlayerSlotLoaders)
{
    // Before create_player_texture_slots the loader returns 1.
    EXPECT_EQ(load_player_body_texture(0, BODY_HEAD, "x", "y"), 1);   // no slot made
    create_player_texture_slots();
    // body_name(BODY_HEAD) is "HEAD"; the loader looks for <base>/<subdir>/HEAD.tga,
    // whose name is lower-cased when opened; the base folder keeps its
    // capitals.
    std::string dir = capitalised_dir("Looks");
    mkdir((dir + "/look").c_str(), 0775);
    // The file is written in lower case though body_name gives HEAD.
    write_tga(dir + "/look/head.tga", 1, 24, {1, 2, 3});
    // 0 means the head colour texture was found; no bump or joint files were written, and those
    // three loaders return 1.
    EXPECT_EQ(load_player_body_texture(0, BODY_HEAD, "look", dir.c_str()), 0);
    EXPECT_EQ(load_player_body_bump_texture(0, BODY_HEAD, "look", dir.c_str()), 1);
    EXPECT_EQ(load_player_joint_texture(0, 25, "look", dir.c_str()), 1);
    EXPECT_EQ(load_player_joint_bump_texture(4, JOINT_NECK, "look", dir.c_str()), 1);
    free_player_texture_slots();
}

// No text: no decal. A text: a white 512 x 512 decal with the text in
// black, in the game's font.
TEST(Textures, DecalHoldsItsTextInTheGameFont)
{
    // set_font_root takes a prefix ending in a slash; it is emptied again at the end.
    set_font_root((std::string(runtime_root()) + "/").c_str());
    Texture t;
    texture_init(&t);
    // Empty text returns 0 without making a texture.
    EXPECT_EQ(render_text_decal(&t, "", 6), 0);
    EXPECT_FALSE(texture_loaded(&t));
    ASSERT_EQ(render_text_decal(&t, "abc", 6), 0);   // the chest's large letters
    EXPECT_TRUE(texture_loaded(&t));
    ASSERT_NE(t.pixels, nullptr);
    EXPECT_EQ(t.width, 512);
    EXPECT_EQ(t.height, 512);
    int dark = 0;
    // Counts texels whose red byte, every fourth byte, is under 64; more than 100 dark texels
    // means text was drawn on the white.
    for (int i = 0; i < 512 * 512; i++)
        dark += t.pixels[i * 4] < 64;
    EXPECT_GT(dark, 100);
    EXPECT_EQ(t.pixels[0], 255);   // the corner stays white
    texture_free(&t);
    set_font_root("");
}

// Whether the context's own extension list names every extension in `names`.
bool context_offers(const std::vector<std::string> &names)
{
    const char *list = (const char *)glGetString(GL_EXTENSIONS);
    // glGetString gives null without a current context or on error.
    if (!list)
        return false;
    std::vector<std::string> offered;
    // Splitting on spaces and comparing whole names keeps a name from matching as part of a longer
    // one.
    for (const char *p = list; *p;) {
        while (*p == ' ')
            p++;
        const char *end = p;
        while (*end && *end != ' ')
            end++;
        if (end > p)
            offered.emplace_back(p, end);
        p = end;
    }
    for (const std::string &n : names)
        if (std::find(offered.begin(), offered.end(), n) == offered.end())
            return false;
    return true;
}

// The set-up's answer (taken from the context), what it builds (the
// normalisation cube map and the meshes) and the message.
TEST(BumpMapping, SetUpReportsItsAnswer)
{
    // Saved so later tests see the state they found.
    const int saved_supported = bump_mapping_supported;
    const int expected = context_offers({"GL_ARB_multitexture", "GL_ARB_texture_cube_map",
                                         "GL_ARB_texture_env_combine",
                                         "GL_ARB_texture_env_dot3"});
    struct Case {
        const char *name;
        int answer;
    } cases[] = {
        {"context", expected},
    };
    for (const Case &c : cases) {
        free_bump_mapping();
        ASSERT_EQ(normalisation_cube_map, 0u) << c.name;
        ASSERT_EQ(sphere_mesh.count, 0) << c.name;
        // -1 matches neither 0 nor 1, so the check below passes only if init_bump_mapping stored
        // its own answer.
        bump_mapping_supported = -1;
        testing::internal::CaptureStderr();
        init_bump_mapping();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bump_mapping_supported, c.answer) << c.name;
        // Built only when supported.
        EXPECT_EQ(normalisation_cube_map != 0, c.answer == 1) << c.name;
        EXPECT_EQ(glIsTexture(normalisation_cube_map) == GL_TRUE, c.answer == 1) << c.name;
        EXPECT_EQ(box_mesh.count > 0, c.answer == 1) << c.name;
        EXPECT_EQ(sphere_mesh.count > 0, c.answer == 1) << c.name;
        EXPECT_EQ(capsule_mesh.count > 0, c.answer == 1) << c.name;
        // An unsupported context prints this one line; a supported one prints nothing.
        EXPECT_EQ(err, c.answer ? "" : "Extensions for bump mapping unsupported\n") << c.name;
        // Freed again so later tests start without the cube map and meshes.
        free_bump_mapping();
        EXPECT_EQ(normalisation_cube_map, 0u) << c.name;
        EXPECT_EQ(sphere_mesh.count, 0) << c.name;
    }
    bump_mapping_supported = saved_supported;
}

}  // namespace
