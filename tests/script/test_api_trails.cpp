// The Lua trail functions: argument checks and what they do to the trails.
#include "script/api_trails.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/outward.h"
#include "core/records.h"
#include "render/trails.h"
#include "support/painted_palette.h"

namespace {

class TrailApi : public ::testing::Test {
protected:
    lua_State *L = nullptr;
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        register_trail_api(L);
        // Two players make 0 and 1 the only valid player indexes, so index 2 below is the first
        // one out of range.
        match_state.num_players = 2;
        // Row 22 is the colour the first test uses to switch trails on.
        palette.row(22, 0.25f, 0.5f, 0.75f);
        // destroy_trails runs before create_trails, so each test's trails are made fresh rather
        // than kept from an earlier test; creation must report 0.
        destroy_trails();
        ASSERT_EQ(create_trails(), 0);
        // Both players' trails on, as a scene with trails has them.
        for (int p = 0; p < 2; p++)
            for (int t = 0; t < 4; t++)
                trail_ribbon(p, t)->enabled = 1;
    }
    // The Lua state is closed before the trails are destroyed, and both are rebuilt in the next
    // SetUp.
    void TearDown() override
    {
        lua_close(L);
        destroy_trails();
    }
    PaintedPalette palette;
    // "" when the chunk ran, else its error text.
    std::string run(const char *chunk)
    {
        // luaL_dostring returns 0 on success; on failure it leaves the error value on the stack,
        // and popping it keeps the stack balanced for the next chunk.
        if (luaL_dostring(L, chunk) == 0)
            return "";
        std::string e = lua_tostring(L, -1);
        lua_pop(L, 1);
        return e;
    }
};

// Error texts carry Lua's chunk-and-line prefix, so the tests look for a substring rather than
// comparing the whole text.
bool has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

} // namespace

TEST_F(TrailApi, SetTrailColorChecksItsArguments)
{
    // Colour 22 switches the player's four trails on; colour 0 off.
    for (int t = 0; t < 4; t++)
        trail_ribbon(1, t)->enabled = 0;
    // Player 1's four trails were switched off just above, so this line shows colour 22 switching
    // them back on.
    EXPECT_EQ(run("set_trail_color(1, 22)"), "");
    for (int t = 0; t < 4; t++) {
        EXPECT_EQ(trail_ribbon(1, t)->enabled, 1) << t;
        EXPECT_EQ(trail_ribbon(0, t)->enabled, 1) << "the other player's trails are as they were";
    }
    EXPECT_EQ(run("set_trail_color(0, 0)"), "");
    for (int t = 0; t < 4; t++)
        EXPECT_EQ(trail_ribbon(0, t)->enabled, 0) << t;
    EXPECT_TRUE(has(run("set_trail_color(1)"),
                    "Usage: set_trail_color(integer player, integer color)"));
    EXPECT_TRUE(has(run("set_trail_color(2, 1)"), "player index out of range"));
    EXPECT_TRUE(has(run("set_trail_color(-1, 1)"), "player index out of range"));
    // Colour 68 is rejected, while 0 and 22 are accepted.
    EXPECT_TRUE(has(run("set_trail_color(0, 68)"), "color index out of range"));
}

TEST_F(TrailApi, AddTrailParticleChecksItsArguments)
{
    // The segment joins trail 3 of player 0.
    EXPECT_EQ(run("add_trail_particle(0, 3, 1, 2, 3, 4, 5, 6)"), "");
    // The six numbers are two points: last_a gets 1, 2, 3 and last_b gets 4, 5, 6, so last_a[2] is
    // 3 and last_b[0] is 4.
    TrailRibbon *r = trail_ribbon(0, 3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->has_last, 1);
    EXPECT_FLOAT_EQ(r->last_a[2], 3);
    EXPECT_FLOAT_EQ(r->last_b[0], 4);
    // Only the named emitter changes; trail 2 of the same player still has no segment.
    EXPECT_EQ(trail_ribbon(0, 2)->has_last, 0);
    // Seven arguments instead of eight give the usage error.
    EXPECT_TRUE(has(run("add_trail_particle(0, 3, 1, 2, 3, 4, 5)"),
                    "Usage: add_trail_particle(integer player, integer emitter_id, number pt1_x"));
    // Emitters run from 0 to 3, so 4 is the first index out of range.
    EXPECT_TRUE(has(run("add_trail_particle(0, 4, 1, 2, 3, 4, 5, 6)"), "Emitter index out of range"));
    EXPECT_TRUE(has(run("add_trail_particle(5, 0, 1, 2, 3, 4, 5, 6)"), "player index out of range"));
    // Numbers that are not finite get the usage error.
    EXPECT_TRUE(has(run("add_trail_particle(0, 0, 0/0, 2, 3, 4, 5, 6)"), "Usage: add_trail_particle"));
}
