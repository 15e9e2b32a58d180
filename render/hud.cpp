/*
 * Builds the match's 2D overlay: display names for joints and motor states, text colour sets, chat
 * window sizing, help pages with scoring lines drawn from the rules in force, scores, turn timer
 * and name lists, a replay title cut to fit, a drawn mouse cursor, word-wrapped UTF-16 text, a
 * physics debug panel and a speedometer. Most drawing functions read shared globals (match_state,
 * players, current_rules, view_width, view_height, frame_tick). Each sets the current colour with
 * draw_palette_colour before it draws, so the colour call must come first. Pure helpers that
 * compute text or layout are split from the drawing functions that call them, so they can be used
 * on their own. The turn alert, the caret blink and the cursor animation keep their timing in
 * globals that move on with the tick each call passes in.
 */
#include "render/hud.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <SDL/SDL.h>

#include "core/collide.h"
#include "core/outward.h"
#include "core/ground_impacts.h"
#include "core/records.h"
#include "core/rules.h"
#include "core/text.h"
#include "platform/camera.h"
#include "render/gl_draw.h"
#include "render/fighter_draw.h"
#include "render/scene.h"
#include "render/texture.h"
#include "render/ttf_text.h"
#include "core/replay_buffer.h"
#include "core/bout.h"
#include "platform/loop.h"


// ---- names ---------------------------------------------------------------------

static const char *const joint_display_names[NUM_JOINTS] = {
    "NECK", "CHEST", "LUMBAR", "ABS", "RIGHT PECS", "RIGHT SHOULDER", "RIGHT ELBOW",
    "LEFT PECS", "LEFT SHOULDER", "LEFT ELBOW", "RIGHT WRIST", "LEFT WRIST", "RIGHT GLUTE",
    "LEFT GLUTE", "RIGHT HIP", "LEFT HIP", "RIGHT KNEE", "LEFT KNEE", "RIGHT ANKLE",
    "LEFT ANKLE"};

// An index outside the joint table gives "XXX" rather than reading past the array.
const char *joint_display_name(int joint)
{
    if (joint < 0 || joint >= NUM_JOINTS)
        return "XXX";
    return joint_display_names[joint];
}

// Columns of the forward and back motion names: joint 1, joint 2, the
// contracting group, the shoulders, every other joint.
enum { MOTION_CHEST, MOTION_LUMBAR, MOTION_CONTRACT, MOTION_SHOULDER, MOTION_OTHER };

// One row of labels: the word shown for a joint driven forward and the word for one driven back.
struct MotionNames {
    const char *forward;
    const char *back;
};
// Rows follow the MOTION_* enum order, which is what motion_column returns as an index.
static const MotionNames motion_names[5] = {
    {"RIGHT ROTATING", "LEFT ROTATING"},
    {"RIGHT BENDING", "LEFT BENDING"},
    {"CONTRACTING", "EXTENDING"},
    {"LOWERING", "RAISING"},
    {"EXTENDING", "CONTRACTING"},
};

// Picks the label row for a joint. For example, joint 3 (ABS) uses the contracting row, and joint
// 6 (RIGHT ELBOW) falls to MOTION_OTHER, where forward reads "EXTENDING".
static int motion_column(int joint)
{
    switch (joint) {
    case 1: return MOTION_CHEST;
    case 2: return MOTION_LUMBAR;
    case 3: case 12: case 13: case 14: case 15: case 18: case 19: return MOTION_CONTRACT;
    case 5: case 8: return MOTION_SHOULDER;
    default: return MOTION_OTHER;
    }
}

const char *joint_state_display_name(int state, int joint)
{
    switch (state) {
    case MOTOR_FWD: return motion_names[motion_column(joint)].forward;
    case MOTOR_BACK: return motion_names[motion_column(joint)].back;
    case MOTOR_HOLD: return "HOLDING";
    case MOTOR_RELAX: return "RELAXING";
    default: return "???";
    }
}

// ---- text colours --------------------------------------------------------------

TextColourSet text_colours = {51, 52, 53, 54};


// The four roles take four consecutive palette indices from first. With 51 they are text 51,
// background 52, selected 53 and disabled 54; with 55 they are 55 to 58.
static void select_colour_set(int first)
{
    text_colours.text = first;
    text_colours.background = first + 1;
    text_colours.selected = first + 2;
    text_colours.disabled = first + 3;
    text_colour_index = first;   // the scene's dojo outline follows the text colour
    float rgb[3];
    // The clear colour follows the background role, so a cleared screen matches the colour text is
    // set on.
    palette_rgb(text_colours.background, rgb);
    set_clear_color(rgb);
}

void use_text_colors() { select_colour_set(51); }
void use_menu_text_colors() { select_colour_set(55); }

// Sets the current draw colour from the palette with the given alpha. Every later draw call uses
// it until it is set again.
void draw_palette_colour(int index, float alpha)
{
    float rgb[3];
    palette_rgb(index, rgb);
    set_draw_color(rgb[0], rgb[1], rgb[2], alpha);
}

// ---- chat window ---------------------------------------------------------------

enum { CHAT_COMPACT_LIMIT = 5, CHAT_DEFAULT_CAPACITY = 100 };

ChatWindow chat_window = {4, 10, 4, 0.6f};

int compact_chat_lines_setting() { return chat_window.compact_lines; }
int full_chat_lines_setting() { return chat_window.full_lines; }
int get_console_visible_lines() { return chat_window.visible_lines; }

static int console_lines_held()
{
    return render_outward.console_line_count();
}

// A zero or negative n toggles between the full height (alpha 1) and the compact height (alpha
// 0.6). A positive n sets an explicit height, clamped to the console's capacity (at least 1).
// Under 5 it is stored as the compact height, otherwise as the full height. For example, n = 7
// with capacity 100 gives alpha 1, full_lines 7 and visible_lines 7.
void set_chat_lines(int n)
{
    int explicit_height = n > 0;
    if (!explicit_height) {
        if (chat_window.alpha < 1.0f) {
            chat_window.alpha = 1.0f;
            chat_window.visible_lines = chat_window.full_lines;
        } else {
            chat_window.alpha = 0.6f;
            chat_window.visible_lines = chat_window.compact_lines;
        }
        // On a toggle, a console holding fewer lines than the compact height is scrolled to
        // position 0.
        if (console_lines_held() < chat_window.compact_lines)
            render_outward.console_scroll(0);
    } else {
        int capacity = render_outward.console_capacity();
        if (capacity < 1)
            capacity = 1;
        if (n > capacity)
            n = capacity;
        if (n < CHAT_COMPACT_LIMIT) {
            chat_window.alpha = 0.6f;
            chat_window.compact_lines = n;
        } else {
            chat_window.alpha = 1.0f;
            chat_window.full_lines = n;
        }
        chat_window.visible_lines = n;
    }
    // The rows sit above the bottom by as many rows as there are lines to show, min(held, rows).
    // For example, view_height 600, 3 lines held and 10 rows give a top y of 600 - 60 - 80 = 460
    // at x 8, with rows 20 pixels apart.
    int rows = chat_window.visible_lines;
    int held = console_lines_held();
    int shown = held < rows ? held : rows;
    render_outward.console_set_rows(rows, 8, view_height - 20 * shown - 80, 20);
    if (explicit_height)
        render_outward.console_scroll(-1);
}

// ---- banner --------------------------------------------------------------------

char banner_lines[BANNER_LINES][BANNER_TEXT];

// Each line becomes empty by ending it at its first byte; the rest of each buffer is left as it
// was.
void clear_banner()
{
    for (int i = 0; i < BANNER_LINES; i++)
        banner_lines[i][0] = '\0';
}

// ---- help pages ----------------------------------------------------------------

static const char *const help_multiplayer[] = {
    "HELP - Multi Player", "While playing:", "Select a joint by pointing it",
    "z - Toggle force  ,  x - Toggle hold/relax",
    "c - Hold all/Relax all  ,  'space' - End your turn",
    "l (at a wrist) or click a hand - Grip / let go", "Emotes: type /emote I win!", "",
    "To spectate: type /spec", "To re-join: type /enter", "",
    "Enter or t - Start chat / Console", "TAB - enlarge / shrink chat window",
    "g, b - Toggle ghosts", "f - Save replay", "Ctrl-Enter - Toggle full screen",
    "F8 - Take screenshot"};
static const char *const help_replay[] = {
    "HELP - Replays", "'space' or Ctrl-n - New game", "Enter or t - Start console",
    "p - Pause / play", "r - Restart replay", "Ctrl-[, ] - Previous, next replay",
    "f - Save replay", "e - Edit replay", "Ctrl-Enter - Toggle full screen",
    "F8 - Take screenshot"};
static const char *const help_single[] = {
    "HELP - Single Player", "Select a joint by pointing it", "z - Toggle force",
    "x - Toggle hold/relax", "c - Hold all/Relax all",
    "l (at a wrist) or click a hand - Grip / let go", "'space' - End turn",
    "shift + space - step 1 frame", "Enter or t - Start console", "g, b - Toggle ghosts",
    "p - Play to end / pause", "r - Start replay", "Ctrl-n - New game",
    "Ctrl-Enter - Toggle full screen", "F8 - Take screenshot"};

// One help page: its lines, with the title first, and how many there are.
struct HelpPage {
    const char *const *lines;
    int count;
};
// Indexed by the page numbers that help_page_for_situation returns, so the row order must follow
// those constants. The counts come from sizeof, so adding a line to a page needs no other change.
static const HelpPage help_pages[3] = {
    {help_multiplayer, (int)(sizeof help_multiplayer / sizeof *help_multiplayer)},
    {help_replay, (int)(sizeof help_replay / sizeof *help_replay)},
    {help_single, (int)(sizeof help_single / sizeof *help_single)},
};

// A page number outside 0 to 2 falls back to the single player page. count may be null when only
// the lines are wanted.
const char *const *help_page_lines(int page, int *count)
{
    if (page < 0 || page > 2)
        page = HELP_SINGLE;
    if (count)
        *count = help_pages[page].count;
    return help_pages[page].lines;
}

// Any replay mode other than REPLAY_LIVE counts as showing a replay.
static int replay_shown()
{
    return replay_mode != REPLAY_LIVE;
}

// An online game type alone is not enough: without a connection the HUD treats the game as
// offline.
int hud_online_game()
{
    return game_type == GAME_ONLINE && core_outward.is_connected();
}

// Online is tested first, so a replay watched while connected still gets the multiplayer page.
int help_page_for_situation()
{
    if (hud_online_game())
        return HELP_MULTIPLAYER;
    if (replay_shown())
        return HELP_REPLAY;
    return HELP_SINGLE;
}

// Writes at most max lines, each cut to HELP_LINE_BYTES by snprintf, and returns how many were
// written. Lines past max are dropped without notice.
int scoring_help_lines(const GameRules *rules, int online, char lines[][HELP_LINE_BYTES],
                       int max)
{
    if (!rules || !lines || max <= 0)
        return 0;
    int n = 0;
    // Each call fills the next line only while there is room, so the code below can add lines
    // without counting them.
    auto add = [&](const char *format, auto... values) {
        if (n < max)
            snprintf(lines[n++], HELP_LINE_BYTES, format, values...);
    };
    add("HOW TO SCORE");
    // What scores (the damage pass of the match core).
    if (online && rules->opening_frames > 0)
        add("Blows score from frame %i on, at %i m/s or more", (int)rules->opening_frames,
            (int)MIN_BLOW_SPEED);
    else
        add("Blows score at %i m/s or more: the harder, the more", (int)MIN_BLOW_SPEED);
    // Damage rule 0 scores hits on others, 2 scores only self hits as a cost, and any other value
    // mixes the two.
    switch (rules->damage) {
    case 0: add("Points for hits on others; the head counts most"); break;
    case 2: add("Only hits on yourself count, and they cost points"); break;
    default: add("Points for hits on others; hits on yourself cost"); break;
    }
    // What puts a fighter out.
    int frames = rules->dqtimeout;
    // Builds the time suffix. For example, dqtimeout 50 gives " for 50 frames"; with no timeout
    // the suffix is empty.
    char when[32];
    if (frames > 0)
        snprintf(when, sizeof when, " for %i frames", frames);
    else
        when[0] = '\0';
    int dq = (rules->flags & RULE_FLAG_DQ) != 0, dojo = rules->dojosize != 0;
    // For example, with the DQ flag and a 50-frame timeout this reads "Out: more than hands and
    // feet down for 50 frames".
    if (dq)
        add("Out: more than hands and feet %s%s", frames > 0 ? "down" : "touching the floor",
            when);
    if (dojo)
        add("Out: touching the floor outside the dojo%s", when);
    if (!dq && !dojo)
        add("Nobody goes out under these rules");
    // Who wins.
    if (rules->teams > 1)
        add("After %i frames the team with more points wins", (int)rules->matchframes);
    else
        add("After %i frames the higher score wins; equal scores draw", (int)rules->matchframes);
    // The penalty line only appears when some rule can put a fighter out.
    if (dq || dojo)
        add("Out loses 3000 points; the last one left wins at once");
    return n;
}

// Draws a translucent disk behind the help page's title and rows. The rows are spaced to fit the
// window height.
void draw_help_overlay()
{
    int count = 0;
    int page = help_page_for_situation();
    const char *const *lines = help_page_lines(page, &count);
    // A match's page ends with how to score under the rules in force.
    char scoring[HELP_SCORING_LINES][HELP_LINE_BYTES];
    // The replay page gets no scoring lines.
    int scored = page == HELP_REPLAY ? 0
                                     : scoring_help_lines(&current_rules, page == HELP_MULTIPLAYER,
                                                          scoring, HELP_SCORING_LINES);
    // The rows below the title (a blank one before the scoring, where there
    // is room) share the height down to the hint line, 25 pixels apart
    // where they fit.
    int bottom = view_height - 75;
    int gap = scored ? 1 : 0;
    int step = 25;
    // Shrinks the row step to fit above the bottom. If the step falls under 20, it drops the blank
    // row and tries again at 25. For example, with bottom 525 and 23 rows, 25-pixel steps would
    // end at 680, so the step becomes 395/22 = 17. That is under 20, so the gap goes, and 22 rows
    // give 395/21 = 18.
    for (;;) {
        int rows = count - 1 + scored + gap;
        if (rows > 1 && 130 + step * (rows - 1) > bottom)
            step = (bottom - 130) / (rows - 1);
        if (step >= 20 || !gap)
            break;
        gap = 0;
        step = 25;
    }
    // The 16-pixel floor keeps rows readable, so on a short window the last rows can run past the
    // bottom.
    if (step < 16)
        step = 16;
    int rows = count - 1 + scored + gap;
    int last_y = 130 + step * (rows - 1);
    // The disk is centred at y 280 with a radius of at least 240. It grows to reach 25 pixels past
    // the last row; for example, a last row at 655 gives a radius of 400.
    float radius = 240.0f;
    if (last_y + 25 - 280 > radius)
        radius = (float)(last_y + 25 - 280);
    draw_palette_colour(text_colours.background, 0.7f);
    draw_partial_disk_2d((float)view_width / 2.0f, 280.0f, 0.0f, radius, 32, 2, 0.0f, 360.0f, 1);
    draw_palette_colour(text_colours.text, 1.0f);
    draw_text_centred(2, 80, lines[0]);
    int y = 130;
    for (int i = 1; i < count; i++, y += step) {
        // Drawing each line twice, one pixel apart, thickens the text.
        draw_text_centred(1, y, lines[i]);
        draw_text_centred(1, y + 1, lines[i]);
    }
    // Skips the blank row between the page and the scoring lines when it was kept.
    y += gap * step;
    for (int i = 0; i < scored; i++, y += step) {
        // The heading in the highlight colour.
        draw_palette_colour(i == 0 ? text_colours.selected : text_colours.text, 1.0f);
        draw_text_centred(1, y, scoring[i]);
        draw_text_centred(1, y + 1, scoring[i]);
    }
}

// ---- match HUD -----------------------------------------------------------------

static int text_width_in(int font, const char *text)
{
    return text_width(font, text);
}

// Copies the text and returns if it fits. Otherwise it cuts back one UTF-8 character at a time and
// appends "..", stopping as soon as the result fits. If nothing fits, the result is ".." alone, or
// empty when size is under 3.
void fit_text_width(int font, const char *text, int room, char *out, int size)
{
    if (!out || size < 1)
        return;
    n_strncpyz(out, text ? text : "", size);
    if (text_width_in(font, out) <= room)
        return;
    // Cut at a character's start, and ".." after what is left.
    int length = (int)strlen(out);
    while (length > 0) {
        length--;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut never lands inside
        // one.
        while (length > 0 && ((unsigned char)out[length] & 0xC0) == 0x80)
            length--;
        // ".." and the terminator need 3 bytes from length, so a cut that leaves no room for them
        // keeps cutting.
        if (length + 3 > size)
            continue;
        memcpy(out + length, "..", 3);
        if (text_width_in(font, out) <= room)
            return;
    }
    n_strncpyz(out, size >= 3 ? ".." : "", size);
}

// Joins title and author as "title by author". For example, title "vs" with fighters named A and B
// and author C gives "A vs B by C". With fewer than two named fighters the title stays "vs".
void replay_title_line(const char *title, const char *author, char *out, int size)
{
    if (!out || size < 1)
        return;
    out[0] = '\0';
    if (!title || !title[0])
        return;
    // "vs" alone (what an autosave and an online match's result replay
    // carry) stands for the fighters' names around it.
    char names[4 * 40 + 16];
    if (strcmp(title, "vs") == 0) {
        names[0] = '\0';
        int n = match_state.num_players;
        if (n > MAX_FIGHTERS)
            n = MAX_FIGHTERS;
        int named = 0;
        for (int p = 0; p < n; p++)
            if (players[p].name[0]) {
                // Appends after what is already there; snprintf stops at the buffer's end.
                size_t used = strlen(names);
                snprintf(names + used, sizeof names - used, "%s%s", named ? " vs " : "",
                         players[p].name);
                named++;
            }
        if (named >= 2)
            title = names;
    }
    if (author && author[0])
        snprintf(out, (size_t)size, "%s by %s", title, author);
    else
        snprintf(out, (size_t)size, "%s", title);
}

// Each side takes a quarter of the width, or more if a name needs it (plus a score-wide sample
// when more than two fight), with 8 pixels spare. The room left between the sides, less 10 on
// each, has a floor of 100. For example, view_width 800 with short names gives a side of 200 and a
// room of 380.
int replay_title_room()
{
    // Between the two sides' names (and the scores over them), and no wider
    // than the middle half of the window.
    int side = view_width / 4;
    int n = match_state.num_players;
    if (n > MAX_FIGHTERS)
        n = MAX_FIGHTERS;
    for (int p = 0; p < n; p++) {
        // Beside more than two fighters each name has its score.
        int w = text_width_in(2, players[p].name) + (n > 2 ? text_width_in(2, "  00000") : 0);
        if (w + 8 > side)
            side = w + 8;
    }
    int room = view_width - 2 * (side + 10);
    return room < 100 ? 100 : room;
}

// Draws the replay's title centred at y 60, cut to the room between the names.
void draw_replay_title()
{
    if (!replay_shown())
        return;
    const char *title = fight_name;
    const char *author = replay_author;
    char line[600];
    replay_title_line(title, author, line, sizeof line);
    if (!line[0])
        return;
    int room = replay_title_room();
    char shown[900];
    fit_text_width(1, line, room, shown, sizeof shown);
    // A long title keeps its author: the title itself is cut first.
    if (strcmp(shown, line) != 0 && author && author[0]) {
        char by[300];
        snprintf(by, sizeof by, " by %s", author);
        int by_width = text_width_in(1, by);
        // The author is only kept whole when " by author" takes at most half the room. Otherwise
        // the plain cut of the whole line stands, and it may lose the author.
        if (by_width <= room / 2) {
            char head[600];
            // The head is built without an author so that a "vs" title still expands to the
            // fighters' names.
            replay_title_line(title, nullptr, head, sizeof head);
            char cut[600];
            fit_text_width(1, head, room - by_width, cut, sizeof cut);
            snprintf(shown, sizeof shown, "%s%s", cut, by);
        }
    }
    draw_palette_colour(text_colours.text, 0.85f);
    draw_text_centred(1, 60, shown);
}

static void fighter_colour(int p, float alpha)
{
    draw_palette_colour(players[p].colour, alpha);
}

// Tries fonts 0, 2 and 1 in that order. If none fits, font 1 is used anyway.
int score_font(const char *text)
{
    // Each score keeps to its quarter of the width, clear of a page title
    // centred above the game: a long one steps down to the smaller fonts.
    int room = view_width / 4 - 10;
    static const int fonts[] = {0, 2, 1};
    for (int f : fonts)
        if (text_width(f, text) <= room)
            return f;
    return 1;
}

// Draws scores only in two-fighter matches. Scores print as whole numbers ("%.0f" rounds).
void draw_hud_scores()
{
    if (match_state.num_players != 2)
        return;
    // Each score on its own fighter's side, over its name: the first
    // fighter's name, belt line and icon stand at the right, the second's
    // at the left.
    char text[64];
    fighter_colour(1, 1.0f);
    snprintf(text, sizeof text, "%.0f", (double)players[1].score);
    draw_text(score_font(text), 10, 0, text);
    fighter_colour(0, 1.0f);
    snprintf(text, sizeof text, "%.0f", (double)players[0].score);
    draw_text_right(score_font(text), 10, 0, text);
}

// Frames left drop to 0 once the count runs out or the game is over.
void frames_left_text(const MatchState *match, const GameRules *rules, char *out, int size)
{
    int left = rules->matchframes - match->match_frame;
    if (left <= 0 || match->game_over)
        left = 0;
    snprintf(out, (size_t)size, "%i", left);
}

// Returns -1 (no entry to show) unless the rules hold 2 to MAX_TURNFRAMES entries. The turn wraps
// by the count, and a negative remainder is moved into range: count 3 and turn 7 give entry index
// 1.
int current_turn_entry(const MatchState *match, const GameRules *rules)
{
    int count = rules->turnframes_count;
    if (count <= 1 || count > MAX_TURNFRAMES)
        return -1;
    int turn = match->turn % count;
    if (turn < 0)
        turn += count;
    return rules->turnframes[turn];
}

// Places the entry below font 0's height, at no less than y 50.
int turn_entry_y()
{
    int below = font_height(0);
    return below > 50 ? below : 50;
}

static int menu_state_now() { return render_outward.menu_state(); }

int32_t turn_alert_tick;

enum { TURN_CUE_MS = 1200, TURN_CUE_PHASE_MS = 150, TURN_CUE_COLOUR = 9 };

// Tick 0 means no alert, so an alert starting at tick 0 is stored as 1.
void reset_turn_alert(int32_t now) { turn_alert_tick = now ? now : 1; }

// Bright during the even 150 ms phases of the first 1200 ms after the alert: 0 to 149 bright, 150
// to 299 dim, and so on, four bright phases in all. A negative or later time, or no alert, gives
// 0.
int turn_cue_bright(int32_t now)
{
    if (!turn_alert_tick)
        return 0;
    int32_t since = now - turn_alert_tick;
    if (since < 0 || since >= TURN_CUE_MS)
        return 0;
    return (since / TURN_CUE_PHASE_MS) % 2 == 0;
}

// The dial's colour while time is left: the player's own timer colour,
// else green.
static int own_timer_colour()
{
    int c = fighter_looks[timer_dial_player()].timer_colour;
    return c > 0 ? c : 5;   // the palette keeps its own rows in range
}

// The player's own index when it names one of the current fighters (capped at MAX_FIGHTERS), else
// fighter 0.
int timer_dial_player()
{
    int n = match_state.num_players;
    if (n > MAX_FIGHTERS)
        n = MAX_FIGHTERS;
    return own_player_index >= 0 && own_player_index < n ? own_player_index : 0;
}

// Draws nothing unless the menu state is 0 or 16. Then it draws the online turn dial, the frames
// left and the turn's entry.
void draw_turn_timer(const GameRules *rules)
{
    int menu = menu_state_now();
    if (menu != 0 && menu != 16)
        return;
    // The dial is drawn only online, outside replays, while turn_frame is 0, the rules set a turn
    // time limit and a timeout is pending.
    if (hud_online_game() && match_state.turn_frame == 0 && !replay_shown() &&
        rules->turn_time_limit > 0 && turn_timeout) {
        // Fraction of the turn left: milliseconds to the timeout over the limit in milliseconds.
        // For example, 5000 ms left of a 20 s limit gives 0.25, which is then clamped to 0 to 1.
        float f = (float)(turn_timeout - frame_tick) / ((float)rules->turn_time_limit * 1000.0f);
        if (f < 0.0f)
            f = 0.0f;
        if (f > 1.0f)
            f = 1.0f;
        // A new turn's alert flashes the dial bright a few times.
        if (turn_cue_bright(frame_tick))
            draw_palette_colour(TURN_CUE_COLOUR, 1.0f);
        else
            draw_palette_colour(f < 0.1f ? 3 : own_timer_colour(), 1.0f - 0.9f * f);
        // A disk 40 pixels across, starting at 180 degrees and sweeping back 360 degrees times the
        // fraction left.
        draw_partial_disk_2d((float)view_width / 2.0f, 42.0f, 0.0f, 40.0f, 32, 2, 180.0f,
                             -360.0f * f, 0);
    }
    // The frames left stand centred at the top, clear of the two scores in
    // the corners; the turn's entry goes under them.
    char text[32];
    fighter_colour(0, 1.0f);
    frames_left_text(&match_state, rules, text, sizeof text);
    draw_text_centred(0, 0, text);
    // The turn entry is hidden in replays.
    int entry = replay_shown() ? -1 : current_turn_entry(&match_state, rules);
    if (entry >= 0) {
        snprintf(text, sizeof text, "%i", entry);
        draw_text_centred(1, turn_entry_y(), text);
    }
}

// Fills order with fighter indices in drawing order and side with 0 (left) or 1 (right), then
// returns how many there are. Without teams, the first half, rounded up, goes left: with 3
// fighters, 0 and 1 go left and 2 goes right.
int name_list_sides(const MatchState *match, const GameRules *rules, int order[4], int side[4])
{
    int count = match->num_players;
    if (count < 0)
        count = 0;
    if (count > MAX_FIGHTERS)
        count = MAX_FIGHTERS;
    if (!rules->teams) {
        for (int k = 0; k < count; k++) {
            order[k] = k;
            side[k] = k < (count + 1) / 2 ? 0 : 1;
        }
        return count;
    }
    // Team order: by team number, fighters of one team in their own order;
    // the side changes whenever the team does.
    int k = 0;
    // The last pass, team == MAX_FIGHTERS, collects fighters whose team number is out of range, so
    // each fighter is listed exactly once.
    for (int team = 0; team <= MAX_FIGHTERS && k < count; team++)
        for (int p = 0; p < count; p++)
            if (rules->team[p] == team || (team == MAX_FIGHTERS && (rules->team[p] < 0 ||
                                                                      rules->team[p] >= MAX_FIGHTERS)))
                order[k++] = p;
    int current = 0;
    // Teams 0, 1 and 2 in turn give sides 0, 1 and 0.
    for (int i = 0; i < k; i++) {
        if (i > 0 && rules->team[order[i]] != rules->team[order[i - 1]])
            current = !current;
        side[i] = current;
    }
    return k;
}

// Stacks each side's rows by font 2's height. Left rows read "name  score" and right rows "score
// name".
void draw_hud_name_list()
{
    int order[4], side[4];
    int count = name_list_sides(&match_state, &current_rules, order, side);
    int row_height = font_height(2);
    int rows[2] = {0, 0};
    // Online, before a result arrives, an empty name shows as "Waiting..".
    int waiting = hud_online_game() && !match_result.valid;
    for (int k = 0; k < count; k++) {
        const PlayerState *p = &players[order[k]];
        char line[80];
        int y = rows[side[k]]++ * row_height;
        fighter_colour(order[k], 0.9f);
        const char *name = waiting && !p->name[0] ? "Waiting.." : p->name;
        if (side[k] == 0) {
            snprintf(line, sizeof line, "%s  %.0f", name, (double)p->score);
            // A fighter who is out on the left is indented to x 40.
            draw_text(2, p->out ? 40.0f : 8.0f, (float)y, line);
        } else {
            snprintf(line, sizeof line, "%.0f  %s", (double)p->score, name);
            draw_text_right(2, 8, y, line);
        }
    }
}

// Shows each fighter's display text at y 116, even indices on the left and odd on the right, in
// matches of up to two. It is moved 32 pixels in when the fighter is out and the avatar option is
// on.
void draw_hud_names()
{
    if (match_state.num_players > 2)
        return;
    int avatar = core_outward.get_option("avatar");
    for (int p = 0; p < match_state.num_players; p++) {
        const char *text = render_outward.fighter_display_text(p);
        if (!text || !text[0])
            continue;
        int x = 35 + (players[p].out && avatar ? 32 : 0);
        fighter_colour(p, 1.0f);
        if (p % 2 == 0)
            draw_text(1, (float)x, 116.0f, text);
        else
            draw_text_right(1, x, 116, text);
    }
}

enum { SPECTATORS_SHOWN = 32 };

// Lists up to 32 spectators 25 pixels apart from y 180, shifted down by the scroll offset. The
// first row past max_rows shows "..." and ends the list; view_height 600 gives 14 rows.
void draw_spectator_list()
{
    if (!hud_online_game())
        return;
    int count = spectator_count();
    if (count > SPECTATORS_SHOWN)
        count = SPECTATORS_SHOWN;
    int offset = render_outward.spectator_offset();
    int max_rows = (view_height - 230) / 25;
    draw_palette_colour(8, 0.6f);
    for (int i = 0; i < count; i++) {
        int row = offset + i;
        float y = (float)(180 + 25 * row);
        if (row + 1 > max_rows) {
            draw_text(1, 8.0f, y, "...");
            return;
        }
        // The name is looked up by list position i, not by the shifted row.
        draw_text(1, 8.0f, y, spectator_name(i));
    }
}

// Strength is scaled by 3000 and added to the current shake, and the sum is clamped to 0 to 2000;
// 0.5 adds 1500. The sum is taken in long before it is clamped.
void add_camera_shake(float strength)
{
    long amount = (long)camera_state.shake_amount + (long)(strength * 3000.0f);
    if (amount > 2000)
        amount = 2000;
    if (amount < 0)
        amount = 0;
    camera_state.shake_amount = (int)amount;
}

TextCaret text_caret = {0, 0};

// Builds "label: text" with a "_" caret when focused. The caret state is one shared global that
// this call toggles every 500 ms, so all boxes blink together. The text is capped at
// TEXT_ROW_UNITS bytes, and masking turns each byte into '*'.
void text_input_box_line(const char *label, const char *text, int focused, int masked, int now,
                         char *out, int size)
{
    // next_toggle 0 means no blink is scheduled yet, so the first call starts the 500 ms timer.
    if (text_caret.next_toggle == 0)
        text_caret.next_toggle = now + 500;
    if (now >= text_caret.next_toggle) {
        text_caret.on = !text_caret.on;
        text_caret.next_toggle = now + 500;
    }
    char shown[TEXT_ROW_UNITS + 1];
    int n = 0;
    for (; text && text[n] && n < TEXT_ROW_UNITS; n++)
        shown[n] = masked ? '*' : text[n];
    shown[n] = '\0';
    snprintf(out, (size_t)size, "%s: %s%s", label ? label : "", shown,
             focused && text_caret.on ? "_" : "");
}

// A focused box is drawn in the selected colour, others in the text colour.
void draw_text_input_box(int x, int y, const char *label, const char *text, int focused,
                         int masked)
{
    char line[TEXT_ROW_UNITS + 80];
    text_input_box_line(label, text, focused, masked, frame_tick, line, sizeof line);
    draw_palette_colour(focused ? text_colours.selected : text_colours.text, 1.0f);
    draw_text(1, (float)x, (float)y, line);
}

// The replay title, scores and timer draw between begin_2d and end_2d.
void draw_match_hud(const GameRules *rules)
{
    begin_2d();
    draw_replay_title();
    draw_hud_scores();
    draw_turn_timer(rules);
    end_2d();
}

// ---- drawn cursor --------------------------------------------------------------

DrawnCursor drawn_cursor = {0, 1, 0, 0, 0, 1};

// While the drawn cursor is in use the system cursor is hidden, so only one shows.
void set_custom_cursor(int on)
{
    drawn_cursor.in_use = on;
    SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

// Kind and frame outside their ranges fall back to 0. Each kind's three frame columns hold the
// same texture row.
int cursor_texture_row(int kind, int frame)
{
    static const int rows[5][3] = {
        {11, 11, 11}, {11, 11, 11}, {14, 14, 14}, {15, 15, 15}, {16, 16, 16}};
    if (kind < 0 || kind > 4)
        kind = 0;
    if (frame < 0 || frame > 2)
        frame = 0;
    return rows[kind][frame];
}

// Adds the milliseconds since the last call (a zero or negative gap adds nothing) and moves the
// frame on once per CURSOR_FRAME_MS, wrapping at 3. In the game view, with a joint command
// allowed, pointing at a joint gives kind 2 and pick kind 2 gives kind 4, unless the rules turn
// off the grip cursor; both return 2. Anything else resets kind and frame to 0 and returns 1.
// Changing kind restarts the animation.
int update_cursor_state(int now, int menu, int can_command, int pick, int joint, int rule_flags)
{
    int elapsed = now - drawn_cursor.last_tick;
    drawn_cursor.last_tick = now;
    if (elapsed > 0)
        drawn_cursor.accumulated += elapsed;
    // A loop rather than one step, so a long gap between calls skips the right number of frames.
    while (drawn_cursor.accumulated >= CURSOR_FRAME_MS) {
        drawn_cursor.accumulated -= CURSOR_FRAME_MS;
        drawn_cursor.frame = (drawn_cursor.frame + 1) % 3;
    }
    if (menu == 0 && can_command) {
        int kind = -1;
        if (pick == 1 && joint >= 0)
            kind = 2;
        else if (pick == 2 && !(rule_flags & RULE_FLAG_NO_GRIP_CURSOR))
            kind = 4;
        if (kind >= 0) {
            if (kind != drawn_cursor.kind)
                drawn_cursor.frame = 0;
            drawn_cursor.kind = kind;
            return 2;
        }
    }
    drawn_cursor.kind = 0;
    drawn_cursor.frame = 0;
    return 1;
}

// Draws the cursor at the mouse only when it is in use and visible and the window has the mouse.
// The state it draws was set by the previous call, since update_cursor_state runs after the draw.
void draw_mouse_cursor()
{
    if (drawn_cursor.in_use && drawn_cursor.visible &&
        (SDL_GetAppState() & SDL_APPMOUSEFOCUS)) {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        draw_table_texture(cursor_texture_row(drawn_cursor.kind, drawn_cursor.frame), (float)x,
                           (float)y, 1.0f);
    }
    int can = render_outward.can_command_joint();
    int pick = render_outward.pick_kind();
    int system = update_cursor_state(frame_tick, menu_state_now(), can, pick, selected_joint,
                                     current_rules.flags);
    set_system_cursor(system);
}

// ---- boxed text ----------------------------------------------------------------

int break_boxed_text(const uint16_t *text, int width,
                     int (*width_of)(const uint16_t *units, int n, void *user), void *user,
                     int *starts, int *lengths, int max_lines)
{
    // Splits text into lines no wider than width, writing each line's start and length, and
    // returns the count. It stops at max_lines, so the arrays must hold that many and any text
    // left over is dropped. Empty or null input gives 0.
    if (!text || !width_of || max_lines <= 0)
        return 0;
    // Text is read up to BOXED_TEXT_UNITS units even without a terminator.
    int n = 0;
    while (n < BOXED_TEXT_UNITS && text[n])
        n++;
    if (n == 0)
        return 0;
    int lines = 0;
    int pos = 0;
    while (pos < n && lines < max_lines) {
        // Longest run from pos that fits.
        int end = pos;
        int last_blank = -1;
        // Grows the run one unit at a time while the measured run from pos still fits, noting the
        // last blank seen.
        while (end < n && width_of(text + pos, end - pos + 1, user) <= width) {
            if (text[end] == ' ')
                last_blank = end;
            end++;
        }
        int length;
        int next;
        // If the text ran out, the rest is one line. Otherwise it breaks at the last blank. For
        // example, if "HELLO WORLD" fits only up to "HELLO WO", the line is "HELLO" and the next
        // starts at "WORLD".
        if (end >= n) {
            length = n - pos;
            next = n;
        } else if (last_blank > pos) {
            length = last_blank - pos;
            next = last_blank + 1;
        } else {
            // A word wider than the box: cut after at most 20 units, and
            // never less than one so the text always moves on.
            length = end - pos;
            if (length > BOXED_WORD_CUT)
                length = BOXED_WORD_CUT;
            if (length < 1)
                length = 1;
            next = pos + length;
        }
        starts[lines] = pos;
        lengths[lines] = length;
        lines++;
        pos = next;
        // Blanks at the start of the next line are skipped.
        while (pos < n && text[pos] == ' ')
            pos++;
    }
    return lines;
}

// user points to the font number. The run is copied into a terminated buffer because
// wide_text_width measures up to a terminator; runs are capped at BOXED_TEXT_UNITS.
static int hook_width(const uint16_t *units, int n, void *user)
{
    int font = *(const int *)user;
    uint16_t run[BOXED_TEXT_UNITS + 1];
    if (n > BOXED_TEXT_UNITS)
        n = BOXED_TEXT_UNITS;
    memcpy(run, units, sizeof(uint16_t) * (size_t)n);
    run[n] = 0;
    return wide_text_width(font, run);
}

// Draws the text on one line if it fits, or if even a "W" is wider than the box, where wrapping
// cannot help. Otherwise it wraps with break_boxed_text and draws each line line_height lower. It
// stops before a line would cross y + height; a line_height of 0 or less skips that check.
void draw_boxed_text(int font, int x, int y, int width, int height, int line_height,
                     const uint16_t *text)
{
    if (!text)
        return;
    uint16_t line[BOXED_TEXT_UNITS + 1];
    int n = 0;
    while (n < BOXED_TEXT_UNITS && text[n])
        n++;
    memcpy(line, text, sizeof(uint16_t) * (size_t)n);
    line[n] = 0;
    const uint16_t w_unit[2] = {'W', 0};
    int total = hook_width(line, n, &font);
    int w_width = wide_text_width(font, w_unit);
    if (total <= width || w_width > width) {
        draw_wide_text_font(font, (float)x, (float)y, line);
        return;
    }
    int starts[BOXED_TEXT_UNITS], lengths[BOXED_TEXT_UNITS];
    int lines = break_boxed_text(line, width, hook_width, &font, starts, lengths,
                                 BOXED_TEXT_UNITS);
    for (int i = 0; i < lines; i++) {
        int row_y = y + i * line_height;
        if (line_height > 0 && row_y + line_height > y + height)
            break;
        uint16_t row[BOXED_TEXT_UNITS + 1];
        memcpy(row, line + starts[i], sizeof(uint16_t) * (size_t)lengths[i]);
        row[lengths[i]] = 0;
        draw_wide_text_font(font, (float)x, (float)row_y, row);
    }
}

void draw_boxed_text_8bit(const char *text, int font, int x, int y, int width, int height,
                          int line_height)
{
    if (!text)
        return;
    // 2048 bytes of UTF-16: 1023 units and a terminator.
    char16 wide[1024];
    // Converts at most 1023 units so the terminator still fits in the 1024-unit buffer.
    local_to_utf16(wide, text, 1023);
    draw_boxed_text(font, x, y, width, height, line_height, wide);
}

// ---- debug panel -----------------------------------------------------------------

int debug_overlay_lines(char lines[][128], int max_lines)
{
    // Always starts with the exit hint. Player details follow only when the selected player is in
    // range and has bodies: hinge readings for the selected joint if it has a hinge, then
    // velocities and position for the selected body. Returns the number of lines written, at most
    // max_lines.
    int n = 0;
    auto add = [&](const char *text) {
        if (n < max_lines)
            snprintf(lines[n++], 128, "%s", text);
    };
    add("DEBUG: PRESS 'i' TO EXIT");
    int p = selected_player, j = selected_joint, b = selected_body;
    if (p < 0 || p >= MAX_PLAYERS || !has_bodies(p))
        return n;
    PlayerState *pl = &players[p];
    char text[128];
    if (j >= 0 && j < NUM_JOINTS && pl->hinge[j]) {
        dJointID h = pl->hinge[j];
        const dJointFeedback &f = pl->hinge_feedback[j];
        // ODE hinge motor settings: the maximum force and the target velocity. The torque figure
        // is the length of the feedback's t1 vector.
        double fmax = dJointGetHingeParam(h, dParamFMax);
        double vel = dJointGetHingeParam(h, dParamVel);
        double torque = sqrt(f.t1[0] * f.t1[0] + f.t1[1] * f.t1[1] + f.t1[2] * f.t1[2]);
        snprintf(text, sizeof text, "tot fmx%.2f vl%.2f jf%.2f %.2f %.2f<t%.2f\n", fmax, vel,
                 f.f1[0], f.f1[1], f.f1[2], torque);
        add(text);
        dVector3 axis;
        dJointGetHingeAxis(h, axis);
        snprintf(text, sizeof text, "axis %.2f %.2f %.2f", axis[0], axis[1], axis[2]);
        add(text);
        snprintf(text, sizeof text, "hinge angle %f rate %f", dJointGetHingeAngle(h),
                 dJointGetHingeAngleRate(h));
        add(text);
        snprintf(text, sizeof text, "vel %.2f fmax %.2f\n", vel, fmax);
        add(text);
        snprintf(text, sizeof text, "Lo %.2f Hi %.2f\n", dJointGetHingeParam(h, dParamLoStop),
                 dJointGetHingeParam(h, dParamHiStop));
        add(text);
        snprintf(text, sizeof text, "jfb F %.1f %.1f %.1f T %.1f %.1f %.1f", f.f1[0], f.f1[1],
                 f.f1[2], f.t1[0], f.t1[1], f.t1[2]);
        add(text);
    }
    // Body readings use ODE's world-frame linear velocity, angular velocity and position.
    if (b >= 0 && b < NUM_BODIES && pl->body[b]) {
        const dReal *lv = dBodyGetLinearVel(pl->body[b]);
        const dReal *av = dBodyGetAngularVel(pl->body[b]);
        const dReal *pos = dBodyGetPosition(pl->body[b]);
        const char *name = body_name(b);
        snprintf(text, sizeof text, "%s lvel %.3f %.3f %.3f avel %.3f %.3f %.3f", name ? name : "",
                 lv[0], lv[1], lv[2], av[0], av[1], av[2]);
        add(text);
        snprintf(text, sizeof text, "%s pos %.2f %.2f %2f", name ? name : "", pos[0], pos[1], pos[2]);
        add(text);
    }
    return n;
}

// The panel stands right of the control bar's icon column (the ghost and
// help icons, 32 pixels wide at x 2, from the middle of the window down),
// which its lower rows reach.
enum { DEBUG_PANEL_X = 44 };

void draw_debug_overlay()
{
    char lines[12][128];
    int n = debug_overlay_lines(lines, 12);
    draw_palette_colour(text_colours.text, 1.0f);
    for (int i = 0; i < n; i++) {
        // the panel shows one line per row, without the formats' newlines
        char *nl = strchr(lines[i], '\n');
        if (nl)
            *nl = '\0';
        draw_text(1, (float)DEBUG_PANEL_X, (float)(140 + 20 * i), lines[i]);
    }
}

// ---- speedometer -----------------------------------------------------------------

double fighter_top_speed(int p)
{
    // Returns the fastest linear speed of any of the fighter's bodies. Squared speeds are compared
    // and one square root is taken at the end: a velocity of (3, 4, 0) gives 25, then 5.0. An
    // invalid player, or one without bodies, gives 0.
    if (p < 0 || p >= MAX_PLAYERS || !has_bodies(p))
        return 0.0;
    double best = 0.0;
    for (int b = 0; b < NUM_BODIES; b++) {
        if (!players[p].body[b])
            continue;
        const dReal *v = dBodyGetLinearVel(players[p].body[b]);
        double s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        if (s > best)
            best = s;
    }
    return sqrt(best);
}

// Shows the top speed of at most the first two fighters, right-aligned at view_height - 120 and 20
// pixels lower for the second.
void draw_speedometer()
{
    int n = match_state.num_players < 2 ? match_state.num_players : 2;
    for (int p = 0; p < n; p++) {
        char text[32];
        snprintf(text, sizeof text, "%.2f", fighter_top_speed(p));
        fighter_colour(p, 1.0f);
        draw_text_right(2, 0, view_height - 120 + 20 * p, text);
    }
}
