// The script texture table against a real (software) GL context: loading,
// the full table, and the drop and reload around a new video mode.
#include "script/script_textures.h"

#include <GL/glew.h>
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "render/texture.h"
#include "support/gl_window.h"
#include "support/test_support.h"

namespace {

::testing::Environment *const gl_env = gl_window_environment(64, 64);

class ScriptTexturesGl : public ::testing::Test {
protected:
    ScriptTextureTable table{};
    std::string image;

    void SetUp() override
    {
        init_script_textures(&table);
        script_gl_ready = 1;
        image = test_tmp_path("script_texture_red.tga");
        ASSERT_TRUE(write_whole_file(image, solid_tga(8, 255, 0, 0)));
    }
    void TearDown() override
    {
        destroy_script_textures(&table);
        script_gl_ready = 0;
    }
};

}  // namespace

TEST_F(ScriptTexturesGl, SamePathSameSlotAndAFullTableRefuses)
{
    int slot = find_or_load_script_texture(&table, image.c_str());
    ASSERT_EQ(0, slot);
    ASSERT_NE(nullptr, get_script_texture(&table, 0));
    EXPECT_NE(0u, get_script_texture(&table, 0)->id);
    EXPECT_EQ(0, find_or_load_script_texture(&table, image.c_str()));

    // A missing file still takes its slot (it draws as nothing).
    for (int i = 1; i < SCRIPT_TEXTURE_SLOTS; i++) {
        std::string missing = test_tmp_path(("missing_" + std::to_string(i) + ".tga").c_str());
        ASSERT_EQ(i, find_or_load_script_texture(&table, missing.c_str()));
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, find_or_load_script_texture(&table, "data/script/one_more.tga"));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Texture slots full\n"), std::string::npos) << err;
    EXPECT_EQ(nullptr, get_script_texture(&table, -1));
    EXPECT_EQ(nullptr, get_script_texture(&table, SCRIPT_TEXTURE_SLOTS));
}

TEST_F(ScriptTexturesGl, UnloadAndReloadKeepEverySlot)
{
    std::string second = test_tmp_path("script_texture_green.tga");
    ASSERT_TRUE(write_whole_file(second, solid_tga(8, 0, 255, 0)));
    ASSERT_EQ(0, find_or_load_script_texture(&table, image.c_str()));
    ASSERT_EQ(1, find_or_load_script_texture(&table, second.c_str()));

    // Before a new video mode: the textures go, the paths stay.
    unload_script_textures(&table);
    EXPECT_EQ(nullptr, get_script_texture(&table, 0));
    EXPECT_EQ(nullptr, get_script_texture(&table, 1));
    EXPECT_EQ(image, table.paths[0]);

    reload_script_textures(&table);
    for (int slot = 0; slot < 2; slot++) {
        Texture *t = get_script_texture(&table, slot);
        ASSERT_NE(nullptr, t) << slot;
        EXPECT_NE(0u, t->id) << slot;
        EXPECT_EQ(8, t->width);
    }
    // The same image in the same slot: red stays in 0, green in 1.
    const uint8_t *red = get_script_texture(&table, 0)->pixels;
    const uint8_t *green = get_script_texture(&table, 1)->pixels;
    ASSERT_TRUE(red && green);
    EXPECT_EQ(0, red[1]);
    EXPECT_EQ(255, green[1]);
    EXPECT_EQ(0, find_or_load_script_texture(&table, image.c_str()));
    EXPECT_EQ(1, find_or_load_script_texture(&table, second.c_str()));
    // A second reload loads nothing twice.
    Texture *kept = get_script_texture(&table, 1);
    reload_script_textures(&table);
    EXPECT_EQ(kept, get_script_texture(&table, 1));

    free_script_texture(&table, 1);
    EXPECT_EQ(nullptr, get_script_texture(&table, 1));
    EXPECT_EQ('\0', table.paths[1][0]);
}

// The table's images hold at most 64 MB of pixels together, however the
// same file is named ("BIG.tga", "[a]big.tga" ... open big.tga): an image
// past that is refused and leaves its slot free, a freed slot makes room,
// and a reload keeps within the bound.
TEST_F(ScriptTexturesGl, TheImagesHoldAtMostTheTablesBytesHoweverAFileIsNamed)
{
    const int side = 2048;   // 16 MB of pixels at 32 bits
    std::string tga = tga_header(side, false);
    tga[16] = 32;
    tga.append((size_t)side * side * 4, '\x40');
    std::string folder = test_tmp_dir();
    ASSERT_TRUE(write_whole_file(folder + "/big.tga", tga));
    const char *names[] = {"big.tga", "BIG.tga", "[a]big.tga", "[b]Big.tga", "[c]big.TGA"};
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(i, find_or_load_script_texture(&table, (folder + "/" + names[i]).c_str()))
            << names[i];
    EXPECT_EQ((long long)SCRIPT_TEXTURE_BYTES, script_texture_bytes(&table));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, find_or_load_script_texture(&table, (folder + "/" + names[4]).c_str()));
    EXPECT_EQ(-1, find_or_load_script_texture(&table, image.c_str()));   // not one pixel more
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, count_lines_with(err, "Script textures full: at most 64 MB")) << err;
    EXPECT_EQ('\0', table.paths[4][0]);
    EXPECT_EQ((long long)SCRIPT_TEXTURE_BYTES, script_texture_bytes(&table));

    free_script_texture(&table, 1);
    EXPECT_EQ(1, find_or_load_script_texture(&table, image.c_str()));
    unload_script_textures(&table);
    EXPECT_EQ(0, script_texture_bytes(&table));
    reload_script_textures(&table);
    EXPECT_EQ(3LL * side * side * 4 + 8 * 8 * 3, script_texture_bytes(&table));
}
