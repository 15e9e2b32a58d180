// The HUD pieces that draw text, with recording text hooks, inside a real
// (software) GL context; the window comes from test_render_gl.cpp.
#include "render/hud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/bout.h"
#include "core/ground_impacts.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/rules.h"
#include "platform/camera.h"
#include "render/fighter_draw.h"
#include "render/gl_draw.h"
#include "render/scene.h"
#include "render/ttf_text.h"
#include "support/gl_window.h"
#include "support/painted_palette.h"
#include "support/quiet_records.h"
#include "support/test_support.h"
#include "core/replay_buffer.h"

namespace {

struct Call {
    std::string how;   // "left", "right", "centred"
    int slot, x, y;
    std::string text;
};
std::vector<Call> calls;

// The text the HUD draws, as the text drawers receive it (no font is open:
// every text is zero pixels wide and high).
void record_hooks()
{
    calls.clear();
    render_outward = quiet_render_outward();
    text_drawn_watch = [](const TextDrawn *d) {
        if (!d->text)
            return;
        const char *how = d->how == 'l' ? "left" : d->how == 'r' ? "right" : "centred";
        calls.push_back({how, d->slot, (int)d->x, (int)d->y, d->text});
    };
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The game's fonts, opened for a test that measures in them.
void open_game_fonts()
{
    set_font_root((std::string(runtime_root()) + "/").c_str());
    ASSERT_EQ(init_font_ttf(), 0);
}

void two_fighters(GameRules *rules)
{
    *rules = GameRules();
    rules->matchframes = 500;
    rules->turnframes_count = 2;
    rules->turnframes[0] = 10;
    rules->turnframes[1] = 25;
    match_state = MatchState();
    match_state.num_players = 2;
    match_state.match_frame = 100;
    match_state.turn = 3;
    players[0].score = 1234.4f;
    players[1].score = 99.6f;
    game_type = 0;
    replay_mode = REPLAY_LIVE;
}

TEST(HudGl, MatchHudDrawsScoresFramesLeftAndTurnEntry)
{
    record_hooks();
    GameRules rules;
    two_fighters(&rules);
    draw_match_hud(&rules);
    ASSERT_EQ(calls.size(), 4u);
    // Each score on its fighter's side, over its name: the second fighter's
    // from the left edge, the first's from the right.
    EXPECT_EQ(calls[0].how, "left");
    EXPECT_EQ(calls[0].text, "100");
    EXPECT_EQ(calls[0].slot, 0);
    EXPECT_EQ(calls[0].x, 10);
    EXPECT_EQ(calls[1].how, "right");
    EXPECT_EQ(calls[1].text, "1234");
    EXPECT_EQ(calls[1].x, 10);
    // Frames left centred at the top, clear of both scores in the corners,
    // then the turn's entry centred under them (y 50 with no font height).
    EXPECT_EQ(calls[2].how, "centred");
    EXPECT_EQ(calls[2].text, "400");
    EXPECT_EQ(calls[2].slot, 0);
    EXPECT_EQ(calls[2].y, 0);
    EXPECT_EQ(calls[3].how, "centred");
    EXPECT_EQ(calls[3].slot, 1);
    EXPECT_EQ(calls[3].y, 50);
    EXPECT_EQ(calls[3].text, "25");

    // A replay on screen: no turn entry; a title with its author at y 60.
    record_hooks();
    replay_mode = REPLAY_CYCLE;
    strcpy(fight_name, "Fight");
    strcpy(replay_author, "ann");
    draw_match_hud(&rules);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].text, "Fight by ann");
    EXPECT_EQ(calls[0].y, 60);
    EXPECT_EQ(calls[3].text, "400");
    replay_mode = REPLAY_LIVE;

    // Three fighters: no scores; a menu page other than 0 and 16: no timer.
    record_hooks();
    match_state.num_players = 3;
    render_outward.menu_state = [] { return 13; };
    draw_match_hud(&rules);
    EXPECT_TRUE(calls.empty());
    // Nobody watching: nothing drawn, nothing breaks.
    text_drawn_watch = nullptr;
    render_outward = quiet_render_outward();
    match_state.num_players = 2;
    render_outward.menu_state = quiet_render_outward().menu_state;
    draw_match_hud(&rules);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(HudGl, FramesLeftAndTurnEntryNeverOverlapTheScores)
{
    open_game_fonts();
    record_hooks();
    GameRules rules;
    two_fighters(&rules);
    draw_hud_scores();
    draw_turn_timer(&rules);
    ASSERT_EQ(calls.size(), 4u);
    // the scores stand in the two corners, the frames left between them
    EXPECT_EQ(calls[0].how, "left");
    EXPECT_EQ(calls[1].how, "right");
    EXPECT_EQ(calls[2].how, "centred");
    EXPECT_EQ(calls[2].text, "400");
    // the turn's entry stands below the frames left in their tall font
    EXPECT_EQ(calls[3].how, "centred");
    EXPECT_GT(font_height(0), 50);
    EXPECT_EQ(calls[3].y, font_height(0));
    render_outward = quiet_render_outward();
    close_fonts();
}

// A score too long for its quarter of the window steps down to the smaller
// fonts, so that it never runs into a page title centred above the game.
TEST(HudGl, LongScoresStepDownToSmallerFonts)
{
    open_game_fonts();
    record_hooks();
    view_width = 800;   // a quarter less the margin: 190 pixels
    const int room = 190;
    GameRules rules;
    two_fighters(&rules);
    // The fonts from the largest down: 0, 2, 1. Each score stands in the
    // first that holds it, in font 1 when none does.
    const int steps[] = {0, 2, 1};
    std::set<int> used;
    for (float score : {1234.0f, -1234567.0f, -123456789.0f, -1234567890123.0f, -1e30f}) {
        calls.clear();
        players[0].score = players[1].score = score;
        draw_hud_scores();
        ASSERT_EQ(calls.size(), 2u);
        for (const Call &c : calls) {
            int step = 0;
            while (steps[step] != c.slot)
                step++;
            for (int larger = 0; larger < step; larger++)
                EXPECT_GT(text_width(steps[larger], c.text.c_str()), room) << c.text;
            if (c.slot != 1)
                EXPECT_LE(text_width(c.slot, c.text.c_str()), room) << c.text;
            used.insert(c.slot);
        }
    }
    EXPECT_EQ(used, (std::set<int>{0, 1, 2}));
    render_outward = quiet_render_outward();
    close_fonts();
}

// The page's title, then each line twice (one pixel apart), then how to
// score under the match's rules: 25 pixels a row in a tall window, rows
// closed up (the blank one before the scoring dropped when even closer
// rows would not fit) to stay above the hint line in a short one.
TEST(HudGl, HelpOverlayTitleThenEachLineTwiceThenTheScoring)
{
    game_type = 0;
    replay_mode = REPLAY_LIVE;
    GameRules saved_rules = current_rules;
    fill_default_rules(0, &current_rules);
    current_rules.matchframes = 321;
    int saved_height = view_height;
    int n = 0;
    const char *const *lines = help_page_lines(HELP_SINGLE, &n);
    char scoring[HELP_SCORING_LINES][HELP_LINE_BYTES];
    int scored = scoring_help_lines(&current_rules, 0, scoring, HELP_SCORING_LINES);
    ASSERT_GE(scored, 4);
    for (int height : {1000, 600}) {
        SCOPED_TRACE(height);
        view_height = height;
        record_hooks();
        begin_2d();
        draw_help_overlay();
        end_2d();
        ASSERT_EQ((int)calls.size(), 1 + 2 * (n - 1) + 2 * scored);
        EXPECT_EQ(calls[0].text, "HELP - Single Player");
        EXPECT_EQ(calls[0].slot, 2);
        EXPECT_EQ(calls[0].y, 80);
        int step = calls[3].y - calls[1].y;
        if (height == 1000) {
            EXPECT_EQ(step, 25);
        } else {
            EXPECT_LT(step, 25);
        }
        EXPECT_GE(step, 16);
        for (int i = 1; i < n; i++) {
            const Call &a = calls[1 + 2 * (i - 1)], &b = calls[2 + 2 * (i - 1)];
            EXPECT_EQ(a.text, lines[i]);
            EXPECT_EQ(a.y, 130 + step * (i - 1));
            EXPECT_EQ(b.y, a.y + 1);
            EXPECT_EQ(a.slot, 1);
        }
        // A blank row before the scoring where it fits (always at 1000).
        int gap = (calls[1 + 2 * (n - 1)].y - (130 + step * (n - 1))) / step;
        EXPECT_TRUE(gap == 0 || gap == 1) << gap;
        if (height == 1000) {
            EXPECT_EQ(gap, 1);
        }
        for (int i = 0; i < scored; i++) {
            const Call &a = calls[1 + 2 * (n - 1) + 2 * i];
            EXPECT_EQ(a.text, scoring[i]);
            EXPECT_EQ(a.y, 130 + step * (n - 1 + gap + i));
            EXPECT_EQ(a.slot, 1);
        }
        EXPECT_LE(calls.back().y, height - 74);
        EXPECT_NE(calls.back().text.find("321"), std::string::npos) << calls.back().text;
    }
    // A replay's page has no scoring.
    replay_mode = REPLAY_PLAYING;
    record_hooks();
    begin_2d();
    draw_help_overlay();
    end_2d();
    help_page_lines(HELP_REPLAY, &n);
    EXPECT_EQ((int)calls.size(), 1 + 2 * (n - 1));
    replay_mode = REPLAY_LIVE;
    view_height = saved_height;
    current_rules = saved_rules;
}

TEST(HudGl, SpectatorListStopsWithDotsWhenTheWindowIsShort)
{
    record_hooks();
    game_type = 1;
    core_outward.is_connected = [] { return 1; };
    char names[SPECTATOR_NAMES][32];
    for (int i = 0; i < SPECTATOR_NAMES; i++)
        snprintf(names[i], sizeof names[i], "s%i", i);
    set_spectator_names(names, SPECTATOR_NAMES);
    int saved = view_height;
    view_height = 400;   // (400 - 230) / 25 = 6 rows
    begin_2d();
    draw_spectator_list();
    end_2d();
    ASSERT_EQ(calls.size(), 7u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(calls[i].text, "s" + std::to_string(i));
        EXPECT_EQ(calls[i].y, 180 + 25 * i);
        EXPECT_EQ(calls[i].x, 8);
    }
    EXPECT_EQ(calls[6].text, "...");
    EXPECT_EQ(calls[6].y, 180 + 25 * 6);

    // A tall window: at most 32 names, no dots.
    calls.clear();
    view_height = 2000;
    draw_spectator_list();
    EXPECT_EQ(calls.size(), 32u);
    EXPECT_EQ(calls.back().text, "s31");
    // Offline: nothing.
    calls.clear();
    game_type = 0;
    draw_spectator_list();
    EXPECT_TRUE(calls.empty());
    view_height = saved;
    set_spectator_names(nullptr, 0);
}

TEST(HudGl, NameListRowsDownBothSides)
{
    open_game_fonts();
    record_hooks();
    const int row = font_height(2);
    ASSERT_GT(row, 0);
    GameRules rules;
    two_fighters(&rules);
    current_rules = GameRules();
    match_state.num_players = 4;
    strcpy(players[0].name, "a");
    strcpy(players[1].name, "b");
    strcpy(players[2].name, "c");
    strcpy(players[3].name, "d");
    players[2].score = 7;
    players[3].score = 8;
    players[1].out = 1;
    draw_hud_name_list();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].text, "a  1234");
    EXPECT_EQ(calls[0].x, 8);
    EXPECT_EQ(calls[0].y, 0);
    EXPECT_EQ(calls[1].text, "b  100");
    EXPECT_EQ(calls[1].x, 40);   // flagged out
    EXPECT_EQ(calls[1].y, row);
    EXPECT_EQ(calls[2].how, "right");
    EXPECT_EQ(calls[2].text, "7  c");
    EXPECT_EQ(calls[2].y, 0);
    EXPECT_EQ(calls[3].text, "8  d");
    EXPECT_EQ(calls[3].y, row);
    players[1].out = 0;
    close_fonts();
}

TEST(HudGl, TextColourSetsPickTheirPaletteRowsAndClearColour)
{
    record_hooks();
    PaintedPalette palette;
    palette.numbered(0.5f, 0.25f);
    use_menu_text_colors();
    EXPECT_EQ(text_colours.text, 55);
    EXPECT_EQ(text_colours.background, 56);
    EXPECT_EQ(text_colours.selected, 57);
    EXPECT_EQ(text_colours.disabled, 58);
    EXPECT_FLOAT_EQ(remembered_clear_colour[0], 0.56f);
    use_text_colors();
    EXPECT_EQ(text_colours.text, 51);
    EXPECT_EQ(text_colours.background, 52);
    EXPECT_FLOAT_EQ(remembered_clear_colour[0], 0.52f);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_NEAR(clear[0], 0.52f, 1e-3);
}

}   // namespace

namespace {
std::vector<int> palette_rows;
}

// The online turn dial wears the own fighter's timer colour while time is
// well left, and the warning colour near the end.
TEST(HudGl, TurnDialWearsTheOwnTimerColour)
{
    record_hooks();
    render_outward = quiet_render_outward();
    PaintedPalette palette;
    core_outward.is_connected = [] { return 1; };
    GameRules rules;
    two_fighters(&rules);
    rules.turn_time_limit = 10;
    game_type = 1;
    match_state.turn_frame = 0;
    frame_tick = 100000;
    for (auto &l : fighter_looks)
        l.timer_colour = 0;
    const struct {
        int own, timer0, timer1, left_ms, want;
    } cases[] = {
        {0, 0, 0, 5000, 5},    // no colour of its own: green
        {0, 7, 9, 5000, 7},    // fighter 0's
        {1, 7, 9, 5000, 9},    // the own fighter's, not fighter 0's
        {-1, 7, 9, 5000, 7},   // a spectator sees fighter 0's
        {1, 7, 9, 500, 3},     // the last tenth warns
    };
    for (const auto &c : cases) {
        own_player_index = c.own;
        fighter_looks[0].timer_colour = c.timer0;
        fighter_looks[1].timer_colour = c.timer1;
        turn_timeout = frame_tick + c.left_ms;
        // Only the wanted row is lit: the dial shows on black only in it.
        palette.every_row(0, 0, 0);
        palette.row(c.want, 1, 1, 1);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        begin_2d();
        draw_turn_timer(&rules);
        end_2d();
        EXPECT_GT(window_pixel_box(view_width, view_height, false, 60).count, 0)
            << c.own << " " << c.left_ms;
    }
    own_player_index = -1;
    turn_timeout = 0;
    game_type = 0;
    for (auto &l : fighter_looks)
        l.timer_colour = 0;
    render_outward = quiet_render_outward();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Every row of the debug panel stands right of the icon column at the left
// edge (ghost and help icons, x 2..34).
TEST(HudGl, DebugPanelClearsTheIconColumn)
{
    record_hooks();
    draw_debug_overlay();
    ASSERT_FALSE(calls.empty());
    for (const Call &c : calls)
        EXPECT_GE(c.x, 40) << c.text;
    render_outward = quiet_render_outward();
}

// A ground impact mark wears the colour a script gave the fighter's
// impacts, over the mark's own and the fighter's.
TEST(HudGl, GroundImpactWearsTheScriptsColour)
{
    record_hooks();
    PaintedPalette palette;
    palette.numbered(0.5f, 0.5f);
    GameRules rules;
    two_fighters(&rules);
    current_rules = rules;
    players[0].colour = 3;
    // The rings are recorded, not drawn: their colour names the row.
    draw_recorder = [](const DrawRecord *r) { palette_rows.push_back(numbered_row(r->colour[0])); };
    const struct {
        int script, mark, want;
    } cases[] = {{0, 0, 3}, {0, 8, 8}, {4, 8, 4}};
    for (const auto &c : cases) {
        reset_ground_impacts();
        ground_impacts[0].frame = match_state.match_frame;
        ground_impacts[0].countdown = GROUND_IMPACT_FRESH - 1;
        ground_impacts[0].colour = c.mark;
        fighter_looks[0].impact_colour = c.script;
        palette_rows.clear();
        draw_dq_impacts();
        ASSERT_EQ(palette_rows.size(), 1u) << c.want;
        EXPECT_EQ(palette_rows[0], c.want);
    }
    draw_recorder = nullptr;
    fighter_looks[0].impact_colour = 0;
    reset_ground_impacts();
    current_rules = GameRules();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A script's one-colour gradient tints the body parts it covers, wherever
// they are drawn without a texture; an indicated joint's highlight is kept.
TEST(HudGl, ScriptTintMultipliesTheBodysColour)
{
    PaintedPalette palette;
    palette.every_row(0.8f, 0.8f, 0.8f);
    FighterLook saved = fighter_looks[0];
    match_state = MatchState();
    match_state.num_players = 2;
    float rgb[3];
    get_body_draw_color(&match_state, &players[0], 15, rgb);
    EXPECT_FLOAT_EQ(rgb[1], 0.8f);
    fighter_looks[0].body_tinted[15] = 1;
    fighter_looks[0].body_tint[15][0] = 0.0f;
    fighter_looks[0].body_tint[15][1] = 1.0f;
    fighter_looks[0].body_tint[15][2] = 0.5f;
    get_body_draw_color(&match_state, &players[0], 15, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.0f);
    EXPECT_FLOAT_EQ(rgb[1], 0.8f);
    EXPECT_FLOAT_EQ(rgb[2], 0.4f);
    get_body_draw_color(&match_state, &players[0], 14, rgb);   // an untinted part
    EXPECT_FLOAT_EQ(rgb[0], 0.8f);
    fighter_looks[0] = saved;
}

namespace {

struct WideCall {
    int font, x, y;
    std::string text;   // the UTF-16 units, each cut to a byte
};
std::vector<WideCall> wide_calls;

void record_wide_text()
{
    wide_calls.clear();
    text_drawn_watch = [](const TextDrawn *d) {
        if (!d->wide)
            return;
        WideCall c = {d->slot, (int)d->x, (int)d->y, {}};
        for (int i = 0; d->wide[i]; i++)
            c.text.push_back((char)d->wide[i]);
        wide_calls.push_back(c);
    };
}

}   // namespace

// A line longer than its room is cut at a character's start with ".."
// after what is left, measured in the font it is drawn in.
TEST(HudGl, LongTitlesAreCutToTheirRoom)
{
    open_game_fonts();
    char cut[16];
    fit_text_width(1, "abcd", text_width(1, "abcd"), cut, sizeof cut);
    EXPECT_STREQ(cut, "abcd");
    fit_text_width(1, "abcdefgh", text_width(1, "ab.."), cut, sizeof cut);
    EXPECT_STREQ(cut, "ab..");
    // A character of two bytes is never split: one pixel short of it, the
    // whole character goes.
    fit_text_width(1, "a\xc3\xa9" "bcdef", text_width(1, "a\xc3\xa9..") - 1, cut, sizeof cut);
    EXPECT_STREQ(cut, "a..");
    close_fonts();
}

TEST(HudGl, BoxedTextDrawsRowsInsideTheBoxOnly)
{
    open_game_fonts();
    record_wide_text();
    // Room for the widest word and a blank, never for two words.
    int words = 0;
    for (const char *w : {"aaaa", "bbbb", "cccc", "dddd"})
        words = std::max(words, text_width(2, w));
    int room = words + text_width(2, " ");
    draw_boxed_text_8bit("aaaa bbbb cccc dddd", 2, 5, 100, room, 50, 20);
    // The third row (140 to 160) would end past the box's bottom at 150.
    ASSERT_EQ(wide_calls.size(), 2u);
    EXPECT_EQ(wide_calls[0].text, "aaaa");
    EXPECT_EQ(wide_calls[0].font, 2);
    EXPECT_EQ(wide_calls[0].x, 5);
    EXPECT_EQ(wide_calls[0].y, 100);
    EXPECT_EQ(wide_calls[1].text, "bbbb");
    EXPECT_EQ(wide_calls[1].y, 120);

    // Fits: one line as it is. A box narrower than "W": one line too.
    wide_calls.clear();
    draw_boxed_text_8bit("short", 1, 0, 0, 500, 100, 20);
    draw_boxed_text_8bit("no room at all", 1, 0, 0, 5, 100, 20);
    ASSERT_EQ(wide_calls.size(), 2u);
    EXPECT_EQ(wide_calls[0].text, "short");
    EXPECT_EQ(wide_calls[1].text, "no room at all");

    // A long 8-bit text is cut to 256 units, never copied past the buffers.
    wide_calls.clear();
    std::string huge(3000, 'x');
    draw_boxed_text_8bit(huge.c_str(), 1, 0, 0, 100000, 100, 20);
    ASSERT_EQ(wide_calls.size(), 1u);
    EXPECT_EQ(wide_calls[0].text.size(), 256u);
    text_drawn_watch = nullptr;
    close_fonts();
}
