// Scroll list operations, button press states and the control bar.
#include "shell/widgets.h"

// GLEW comes before any other GL header.
#include "render/gl_draw.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ghost.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/step.h"
#include "net/browser.h"
#include "platform/camera.h"
#include "render/hud.h"
#include "render/texture.h"
#include "shell/app.h"
#include "shell/console.h"
#include "shell/menus.h"
#include "shell/game_control.h"
#include "shell/input.h"
#include "shell/options.h"
#include "shell/palette.h"
#include "shell/ttf_text.h"

// ---- scroll list ------------------------------------------------------------------

void list_init(ScrollList *list)
{
    // Zeroing clears the count, the position and every flag, keep_position and hit_test_off
    // included. The three values below are the defaults: five visible rows, and -1 for no hovered
    // row and no chosen row.
    memset(list, 0, sizeof(*list));
    list->visible_rows = 5;
    list->hover = -1;
    list->chosen = -1;
}

// Keeps 0 <= first and first + visible <= count, the hover inside the rows.
static void list_clamp(ScrollList *l)
{
    // Visible rows never exceed the count, so the page is never longer than the list.
    if (l->visible_rows > l->count)
        l->visible_rows = l->count;
    if (l->visible_rows < 0)
        l->visible_rows = 0;
    // first may go no further than the last full page. Example: count 12, visible 5, first 9 gives
    // first 7.
    if (l->first > l->count - l->visible_rows)
        l->first = l->count - l->visible_rows;
    if (l->first < 0)
        l->first = 0;
    // Only a hover past the end is pulled back, to the last row; -1 (no row) stays as it is. With
    // count 0 it becomes -1.
    if (l->hover >= l->count)
        l->hover = l->count - 1;
}

void list_set_count(ScrollList *l, int count, int visible)
{
    // A negative count is treated as an empty list.
    l->count = count > 0 ? count : 0;
    l->visible_rows = visible < l->count ? visible : l->count;
    // keep_position lets a list that is refilled keep its scroll and hover; without it, the list
    // goes back to the top with the first row hovered.
    if (!l->keep_position) {
        l->first = 0;
        l->hover = 0;
        l->keyed_hover = 0;
    }
    list_clamp(l);
    // An empty list has no row to hover, whatever keep_position left.
    if (l->count == 0)
        l->hover = -1;
}

int list_hovered_index(const ScrollList *l)
{
    // Gives -1 both for no hover and for a hover that is out of range, so callers can index with
    // any other value.
    return l->hover >= 0 && l->hover < l->count ? l->hover : -1;
}

void list_move_down(ScrollList *l)
{
    // Stops on the last row; an empty list does nothing.
    if (l->count <= 0 || l->hover >= l->count - 1)
        return;
    // With no hover, the first press takes the top visible row instead of moving past it.
    l->hover = l->hover < 0 ? l->first : l->hover + 1;
    // Scrolls so that the hover becomes the bottom visible row. Example: first 0, visible 5, hover
    // 4 to 5 gives first 1.
    if (l->hover >= l->first + l->visible_rows)
        l->first = l->hover - l->visible_rows + 1;
    list_clamp(l);
}

void list_move_up(ScrollList *l)
{
    // Stops on row 0. A hover of -1 passes this test and takes the top visible row below.
    if (l->count <= 0 || l->hover == 0)
        return;
    l->hover = l->hover < 0 ? l->first : l->hover - 1;
    // Scrolls up just far enough to show the hover.
    if (l->hover < l->first)
        l->first = l->hover;
    list_clamp(l);
}

void list_first(ScrollList *l)
{
    l->first = 0;
    l->hover = l->count > 0 ? 0 : -1;
}

void list_last(ScrollList *l)
{
    // Example: count 12, visible 5 gives first 7 and hover 11. An empty list is clamped to first 0
    // and hover -1.
    l->first = l->count - l->visible_rows;
    l->hover = l->count - 1;
    list_clamp(l);
}

void list_page_down(ScrollList *l)
{
    if (l->count <= 0)
        return;
    // Moves a page on and clamps, then hovers the bottom row of the page. Example: count 12,
    // visible 5, first 5 gives first 10, clamped to 7, and hover 11.
    l->first += l->visible_rows;
    list_clamp(l);
    l->hover = l->first + l->visible_rows - 1;
}

void list_page_up(ScrollList *l)
{
    if (l->count <= 0)
        return;
    // At the top, page up only moves the hover to row 0.
    if (l->first == 0) {
        l->hover = 0;
        return;
    }
    // Example: first 7, visible 5 gives first 2 and hover 2.
    l->first -= l->visible_rows;
    list_clamp(l);
    l->hover = l->first;
}

int list_row_at(const ScrollList *l, int x, int y)
{
    // LIST_NO_HIT_TEST is not -1: it tells callers that this list has no row geometry, or has hit
    // tests turned off. A -1 means the pointer missed the rows.
    if (l->row_height <= 0 || l->hit_test_off)
        return LIST_NO_HIT_TEST;
    int bottom = l->first_y + l->visible_rows * l->row_height;
    // x is inclusive at both ends; y is half-open, so the first pixel below the last visible row
    // misses.
    if (x < l->x || x > l->right || y < l->first_y || y >= bottom)
        return -1;
    // Example: first_y 100, row_height 20, first 3, y 145 gives row 3 + 45/20 = 5. A row past
    // count, on a short list, gives -1.
    int row = l->first + (y - l->first_y) / l->row_height;
    return row < l->count ? row : -1;
}

void list_update_hover(ScrollList *l, int x, int y)
{
    // A list without a place on the screen keeps its keyboard hover, and so
    // does one whose page does its own hit test.
    int row = list_row_at(l, x, y);
    if (row == LIST_NO_HIT_TEST)
        return;
    // The scroll flags are cleared on every pointer move, so they stay set only while the pointer
    // stays above or below the rows.
    l->scroll_up = 0;
    l->scroll_down = 0;
    if (row >= 0) {
        // The pointer on a row chooses it.
        l->hover = row;
        l->keyed_hover = 0;
        return;
    }
    // Off the rows: a row the keys chose stays chosen (Enter takes it), a
    // row the pointer chose goes with the pointer.
    if (!l->keyed_hover || l->hover < 0 || l->hover >= l->count) {
        l->hover = -1;
        l->keyed_hover = 0;
    }
    int bottom = l->first_y + l->visible_rows * l->row_height;
    // Only a list with more rows than it shows scrolls, and only when the pointer is inside the
    // list's columns and above the first row (up) or below the last (down).
    if (x >= l->x && x <= l->right && l->count > l->visible_rows &&
        (y < l->first_y || y >= bottom)) {
        if (y < l->first_y)
            l->scroll_up = 1;
        else
            l->scroll_down = 1;
    }
}

// ---- buttons ----------------------------------------------------------------------

static int button_hit(const Button *b, int x, int y)
{
    // Hidden buttons never take the pointer.
    if (!b->visible)
        return 0;
    // An icon's y is its bottom edge, so it spans y - size to y; other kinds hang down from y. The
    // strict tests mean that edge pixels miss.
    if (b->kind == BUTTON_ICON)
        return b->x < x && x < b->x + b->size && b->y - b->size < y && y < b->y;
    return b->x < x && x < b->x + b->width && b->y < y && y < b->y + b->height;
}

// Returns 1 when the button takes the event: the pointer is over it, or the button is still held
// after being dragged off. The callback fires only on a release over the button that follows a
// press which began there.
int button_press(Button *b, int down, int x, int y, Button *group, int group_count)
{
    if (button_hit(b, x, y)) {
        if (down) {
            // Pressing from idle (the mouse came in with the button held)
            // only hovers: a press must start on the button.
            b->state = (b->state == BUTTON_IDLE) ? BUTTON_HOVERED : BUTTON_PRESSED;
            b->scale = 1.2f;
            return 1;
        }
        if (b->state == BUTTON_PRESSED) {
            // A header click clears the sort mark of every other header in the group, then cycles
            // its own: 0 or 2 gives 1, and 1 gives 2.
            if (b->kind == BUTTON_HEADER) {
                for (int i = 0; group && i < group_count; i++)
                    if (&group[i] != b && group[i].kind == BUTTON_HEADER)
                        group[i].sort_state = 0;
                b->sort_state = b->sort_state == 1 ? 2 : 1;
            }
            // The callback gets the new sort state; for a button that is not a header, this is
            // whatever sort_state the button was built with.
            if (b->callback)
                b->callback(b->sort_state);
        }
        b->state = BUTTON_HOVERED;
        b->scale = 1.2f;
        return 1;
    }
    // Still held after leaving the button: it keeps the event, so nothing under the pointer reacts
    // to the drag.
    if (down && (b->state == BUTTON_PRESSED || b->state == BUTTON_DRAGGED_OUT)) {
        b->state = BUTTON_DRAGGED_OUT;
        b->scale = 1.0f;
        return 1;
    }
    // Released outside (also after a drag-out) or never pressed: idle.
    b->state = BUTTON_IDLE;
    b->scale = 1.0f;
    return 0;
}

// ---- per-menu button list ------------------------------------------------------------

// The server page's column headers sort the program's server browser.
static void sort_by(int column, int state)
{
    // State 0 (no sort) leaves the browser as it is. The last argument is whether the state is 2.
    // Example: a first click on DESCRIPTION gives state 1, so browser_set_sort(browser, 1, false).
    ServerBrowser *browser = get_server_browser();
    if (browser && state)
        browser_set_sort(browser, column, state == 2);
}
// One wrapper per column, because a button's callback carries only the sort state.
static void sort_0(int s) { sort_by(0, s); }
static void sort_1(int s) { sort_by(1, s); }
static void sort_2(int s) { sort_by(2, s); }
static void sort_3(int s) { sort_by(3, s); }
static void sort_4(int s) { sort_by(4, s); }

static const MenuButtonRow MenuButtonTable[MENU_BUTTON_ROWS] = {
    {1, BUTTON_HEADER, 0, 0, 30, "#", sort_0, 30, 20, 1},
    {1, BUTTON_HEADER, 0, 1, 30, "DESCRIPTION", sort_1, 300, 20, 0},
    {1, BUTTON_HEADER, 0, 2, 30, "MOD", sort_2, 190, 20, 0},
    {1, BUTTON_HEADER, 0, 3, 30, "PLAYERS", sort_3, 100, 20, 0},
    {1, BUTTON_HEADER, 0, 4, 30, "BUDDIES", sort_4, 100, 20, 0},
};

// Owns its button array, grown in build_button_list and released by free_button_list.
ButtonList menu_buttons;

void free_button_list()
{
    free(menu_buttons.buttons);
    menu_buttons.buttons = nullptr;
    menu_buttons.count = 0;
    menu_buttons.capacity = 0;
}

int build_button_list(int menu)
{
    // A rebuild keeps the allocated block and just refills it from the start.
    menu_buttons.count = 0;
    for (const MenuButtonRow &r : MenuButtonTable) {
        if (r.menu != menu)
            continue;
        // Grows by 20 buttons at a time. When realloc fails, the old block is still owned here,
        // but the list is left empty and 1 is returned.
        if (menu_buttons.count == menu_buttons.capacity) {
            int cap = menu_buttons.capacity + 20;
            Button *grown = (Button *)realloc(menu_buttons.buttons, sizeof(Button) * (size_t)cap);
            if (!grown) {
                fprintf(stderr, "build_button_list: out of memory\n");
                menu_buttons.count = 0;
                return 1;
            }
            menu_buttons.buttons = grown;
            menu_buttons.capacity = cap;
        }
        Button *b = &menu_buttons.buttons[menu_buttons.count++];
        // Zeroing first sets the state to idle and gives a zero-terminated label, because strncpy
        // below copies at most size - 1 bytes.
        memset(b, 0, sizeof(*b));
        b->kind = r.kind;
        b->texture = r.texture;
        // The x comes from the live HUD columns; place_button_list refreshes it when the window
        // changes size.
        b->x = screen_layout.hud_columns[r.column];
        b->y = r.y;
        b->width = r.width;
        b->height = r.height;
        b->sort_state = r.sort_state;
        b->scale = 1.0f;
        b->visible = 1;
        strncpy(b->label, r.label, sizeof(b->label) - 1);
        b->callback = r.callback;
    }
    return 0;
}

// Expects the list to have been built for the current menu_state, since buttons are matched to
// table rows only by their order.
void place_button_list()
{
    int i = 0;
    for (const MenuButtonRow &r : MenuButtonTable) {
        if (i >= menu_buttons.count)
            break;
        if (r.menu != menu_state)
            continue;
        menu_buttons.buttons[i++].x = screen_layout.hud_columns[r.column];
    }
}

int offer_button_list(int left_down, int x, int y)
{
    int taken = 0;
    // Every button gets the event, with no early stop, so the buttons the pointer left fall back
    // to idle. The group lets a header clear its siblings.
    for (int i = 0; i < menu_buttons.count; i++)
        if (button_press(&menu_buttons.buttons[i], left_down, x, y, menu_buttons.buttons,
                         menu_buttons.count))
            taken = 1;
    return taken;
}

// ---- control bar ------------------------------------------------------------------

Button control_bar[CONTROL_BUTTONS];

// The game page (menu 0) in an offline match.
static int offline_in_game() { return menu_state == 0 && !is_connected(); }

// The play bar's button always toggles; the replay row's Play and Rewind act only offline in game.
static void cb_play(int) { toggle_game_paused(0); }
static void cb_play_offline(int) { if (offline_in_game()) toggle_game_paused(0); }
static void cb_replay(int) { begin_replay(0); }
static void cb_replay_offline(int) { if (offline_in_game()) begin_replay(0); }
// mode comes from the button: 1 for Next Frame, 0 for Next Turn.
static void cb_commit(int mode)
{
    // In game, between turns of a live match (a ghost preview may run).
    if (menu_state == 0 && !is_simulating() && replay_mode == REPLAY_LIVE &&
        !match_state.game_over)
        commit_move(mode);
}
static void cb_next_frame(int) { cb_commit(1); }
static void cb_next_turn(int) { cb_commit(0); }
static void cb_console_down(int)
{
    ScrollList *l = get_console_list();
    if (l)
        list_move_down(l);
}
// Previous and next replay of "replay/" (rescanned first; an empty list
// does nothing).
static void cb_previous(int)
{
    if (offline_in_game())
        step_replay_list(-1);
}
static void cb_next(int)
{
    if (offline_in_game())
        step_replay_list(1);
}
// The chat input closes when open, else the say box opens.
static void cb_chat(int)
{
    TextLines *chat = get_chat_input();
    // When the say page shows, or the chat input is active, the input is emptied and closed and
    // the game page comes back; otherwise the say page opens.
    if (menu_state == 16 || (chat && text_lines_is_active(chat))) {
        if (chat) {
            text_lines_clear(chat);
            text_lines_deactivate(chat);
        }
        switch_menu(0);
        return;
    }
    switch_menu(16);
}
static void cb_ghost(int) { cycle_ghost_button(); }
static void cb_help(int) { help_overlay = !help_overlay; }
static void cb_console_up(int)
{
    ScrollList *l = get_console_list();
    if (l)
        list_move_up(l);
}

// Icons are square, with width and height equal to size. The memset leaves them hidden until a
// show_ call.
static void make_icon(int slot, const char *label, int size, int texture, void (*callback)(int))
{
    Button *b = &control_bar[slot];
    memset(b, 0, sizeof(*b));
    b->kind = BUTTON_ICON;
    b->size = size;
    b->width = size;
    b->height = size;
    b->texture = texture;
    b->scale = 1.0f;
    strncpy(b->label, label, sizeof(b->label) - 1);
    b->callback = callback;
}

void place_control_bar(int w, int h)
{
    // The replay row sits 30 pixels above the bottom and the play bar 30 above that. Example: h
    // 600 gives 570 and 540, chat at y 510, console down at y 480 and up at 462, ghost at y 300
    // and help at 335.
    int row = h - 30, bar = row - 30;
    static const struct {
        int slot, x_from_centre, left, y_kind, y_offset;
    } places[] = {
        // y_kind 0: the replay row, 1: the play bar, 2: the row less the
        // offset, 3: half the height plus the offset
        {CB_PREVIOUS, -100, 0, 0, 0}, {CB_PLAY, -50, 0, 0, 0},
        {CB_REWIND, 0, 0, 0, 0},      {CB_NEXT, 50, 0, 0, 0},
        {CB_BAR_PLAY, -100, 0, 1, 0}, {CB_NEXT_FRAME, -50, 0, 1, 0},
        {CB_NEXT_TURN, 0, 0, 1, 0},   {CB_REPLAY, 50, 0, 1, 0},
        {CB_CHAT, 0, 2, 2, 60},       {CB_CONSOLE_DOWN, 0, 6, 2, 90},
        {CB_CONSOLE_UP, 0, 6, 2, 108}, {CB_GHOST, 0, 2, 3, 0},
        {CB_HELP, 0, 2, 3, 35},
    };
    for (const auto &p : places) {
        Button *b = &control_bar[p.slot];
        // A nonzero left pins x to that column. Otherwise x is relative to the centre; with w 800,
        // Previous, Play, Rewind and Next fall at x 300, 350, 400 and 450.
        b->x = p.left ? p.left : w / 2 + p.x_from_centre;
        switch (p.y_kind) {
        case 0: b->y = row; break;
        case 1: b->y = bar; break;
        case 2: b->y = row - p.y_offset; break;
        default: b->y = h / 2 + p.y_offset; break;
        }
    }
}

void create_control_bar(int w, int h)
{
    make_icon(CB_PREVIOUS, "Previous", 64, 20, cb_previous);
    make_icon(CB_PLAY, "Play", 64, 17, cb_play_offline);
    make_icon(CB_REWIND, "Rewind", 64, 21, cb_replay_offline);
    make_icon(CB_NEXT, "Next", 64, 19, cb_next);
    make_icon(CB_BAR_PLAY, "Play", 64, 17, cb_play);
    make_icon(CB_NEXT_FRAME, "Next Frame", 64, 22, cb_next_frame);
    make_icon(CB_NEXT_TURN, "Next Turn", 64, 23, cb_next_turn);
    make_icon(CB_REPLAY, "Replay", 64, 21, cb_replay);
    make_icon(CB_CHAT, "", 32, 29, cb_chat);
    make_icon(CB_CONSOLE_DOWN, "", 16, 31, cb_console_down);
    make_icon(CB_CONSOLE_UP, "", 16, 30, cb_console_up);
    make_icon(CB_GHOST, "Ghost", 32, 24, cb_ghost);
    make_icon(CB_HELP, "Help", 32, 28, cb_help);
    // CB_LAST has size 0, so the strict hit test in button_hit can never match it.
    make_icon(CB_LAST, "", 0, 0, nullptr);
    // Sets the places straight away, so that clicks land right before the first draw.
    place_control_bar(w, h);
}

void cycle_ghost_button()
{
    // Cycles off, then own ghost, then all ghosts, then off; ghost_setting is read back after each
    // toggle.
    if (ghost_setting == GHOST_OFF) {
        toggle_ghost_own();
    } else if (ghost_setting == GHOST_ONE) {
        toggle_ghost_all();
    } else {
        stop_ghost();
        ghost_setting = GHOST_OFF;
    }
    static const int icons[3] = {24, 25, 26};
    // An out-of-range setting falls back to the first icon, so the lookup stays inside the table.
    int g = ghost_setting >= GHOST_OFF && ghost_setting <= GHOST_ALL ? ghost_setting : 0;
    control_bar[CB_GHOST].texture = icons[g];
}

void hide_all_buttons()
{
    for (int i = 0; i < CONTROL_BUTTONS; i++)
        control_bar[i].visible = 0;
}

void show_replay_buttons()
{
    hide_all_buttons();
    control_bar[CB_PLAY].visible = 1;
    control_bar[CB_NEXT].visible = 1;
    control_bar[CB_PREVIOUS].visible = 1;
    control_bar[CB_REWIND].visible = 1;
}

void show_play_buttons()
{
    hide_all_buttons();
    static const int shown[] = {CB_GHOST, CB_HELP, CB_BAR_PLAY, CB_NEXT_FRAME, CB_NEXT_TURN,
                                CB_REPLAY};
    for (int i : shown)
        control_bar[i].visible = 1;
}

void hide_turn_buttons()
{
    static const int turn[] = {CB_BAR_PLAY, CB_NEXT_FRAME, CB_NEXT_TURN, CB_REPLAY};
    for (int i : turn)
        control_bar[i].visible = 0;
}

void show_icon_buttons()
{
    control_bar[CB_CHAT].visible = 1;
    control_bar[CB_CONSOLE_DOWN].visible = 1;
    control_bar[CB_CONSOLE_UP].visible = 1;
}

void set_play_icon(int paused)
{
    // Both Play buttons always show the same icon; the paused one is the texture they were made
    // with.
    int icon = paused ? 17 : 18;
    control_bar[CB_PLAY].texture = icon;
    control_bar[CB_BAR_PLAY].texture = icon;
}

int match_frames_run()
{
    // Frames run only when the match is not paused and no ghost preview is running.
    return !match_state.game_paused && match_state.ghost_mode == GHOST_OFF;
}

void update_play_icon() { set_play_icon(!match_frames_run()); }

void hide_last_control_button() { control_bar[CB_LAST].visible = 0; }

// The bar belongs to the game: a page that hides the game hides it too.
// The help page stands where the replay and play bars are: while it shows
// they are neither drawn nor clicked (the small icons at the edges stay).
static int under_help_page(int button)
{
    // Hides every slot numbered from CB_PREVIOUS through CB_REPLAY.
    return help_overlay && button >= CB_PREVIOUS && button <= CB_REPLAY;
}

int control_bar_shown()
{
    // Needs the GUI option and a page that keeps the game drawn behind it.
    int behind = menu_game_behind(menu_state);
    return get_option(OPT_GUI) != 0 && behind;
}

int offer_control_bar(int left_down, int x, int y)
{
    int taken = 0;
    int shown = control_bar_shown();
    // Every button sees the mouse so that the others fall back to idle; a
    // bar that is not drawn takes nothing (its buttons only fall back).
    for (int i = 0; i < CONTROL_BUTTONS; i++) {
        Button *b = &control_bar[i];
        // Hidden buttons go back to idle, so one pressed before it was hidden cannot fire later.
        if (!shown || under_help_page(i)) {
            b->state = BUTTON_IDLE;
            b->scale = 1.0f;
            continue;
        }
        if (button_press(b, left_down, x, y, nullptr, 0))
            taken = 1;
    }
    return taken;
}

int offer_all_buttons(int left_down, int x, int y)
{
    // Order of priority: the bar, then the slider, then the menu buttons. The first that takes the
    // event ends the search, so the later ones do not see it.
    if (offer_control_bar(left_down, x, y))
        return 1;
    if (offer_slider(left_down, x, y))
        return 1;
    return offer_button_list(left_down, x, y);
}

// ---- slider --------------------------------------------------------------------------

Slider menu_slider;

void create_slider(ScrollList *list, int x, int y, int height)
{
    // Always clears the old slider first, so a list that fits its page ends up with no slider at
    // all. The list is only pointed to and must outlive the slider.
    drop_slider();
    if (!list || list->count <= list->visible_rows || height <= 0)
        return;
    menu_slider.active = 1;
    menu_slider.list = list;
    menu_slider.x = x;
    menu_slider.y = y;
    menu_slider.width = 15;
    menu_slider.height = height;
}

void drop_slider() { memset(&menu_slider, 0, sizeof menu_slider); }

int slider_held() { return menu_slider.active && menu_slider.dragging; }

int slider_thumb(const Slider *s, int *offset, int *size)
{
    if (!s->active || !s->list || s->list->count <= 0 || s->height <= 0)
        return 1;
    const ScrollList *l = s->list;
    // The thumb is as long as the visible share of the track, and at least 8 pixels unless the
    // track is shorter. long keeps the product from overflowing where long is the wider type.
    int thumb = (int)((long)s->height * l->visible_rows / l->count);
    if (thumb > s->height)
        thumb = s->height;
    if (thumb < 8)
        thumb = s->height < 8 ? s->height : 8;
    int span = l->count - l->visible_rows;
    int off = 0;
    // Example: height 200, visible 5, count 20 gives a thumb of 50; with span 15 and first 6, the
    // offset is 6 * 150 / 15 = 60.
    if (span > 0)
        off = (int)((long)l->first * (s->height - thumb) / span);
    if (off > s->height - thumb)
        off = s->height - thumb;
    if (off < 0)
        off = 0;
    *offset = off;
    *size = thumb;
    return 0;
}

// Moves the list's first row to `first` (clamped), keeping the hover on the page.
static void scroll_list_to(ScrollList *l, int first)
{
    int span = l->count - l->visible_rows;
    if (first > span)
        first = span;
    if (first < 0)
        first = 0;
    // The hover keeps its place within the page, clamped into the new page. Example: first 2,
    // hover 4, moved to 7 gives hover 9.
    int hover_row = l->hover - l->first;
    l->first = first;
    if (l->hover >= 0) {
        if (hover_row < 0)
            hover_row = 0;
        if (hover_row >= l->visible_rows)
            hover_row = l->visible_rows - 1;
        l->hover = first + hover_row;
    }
}

int offer_slider(int left_down, int x, int y)
{
    Slider *s = &menu_slider;
    if (!s->active || !s->list)
        return 0;
    int off = 0, thumb = 0;
    if (slider_thumb(s, &off, &thumb) != 0)
        return 0;
    ScrollList *l = s->list;
    // held stores the button state from the last call, so only the step from up to down counts as
    // a new press.
    int new_press = left_down && !s->held;
    s->held = left_down;
    int inside = x >= s->x && x < s->x + s->width && y >= s->y && y < s->y + s->height;
    int on_thumb = inside && y >= s->y + off && y < s->y + off + thumb;
    s->hover = on_thumb;
    if (s->dragging) {
        // The release that ends a drag is still taken, so nothing under the pointer acts on it.
        if (!left_down) {
            s->dragging = 0;
            return 1;
        }
        int span = l->count - l->visible_rows;
        int room = s->height - thumb;
        // grab is where inside the thumb it was caught, so the thumb does not jump to the pointer.
        // Example: room 150, span 15, top 60 gives first 6.
        int top = y - s->grab - s->y;
        if (room > 0 && span > 0)
            scroll_list_to(l, (int)lround((double)top * span / room));
        return 1;
    }
    if (!new_press || !inside)
        return 0;
    if (on_thumb) {
        s->dragging = 1;
        s->grab = y - (s->y + off);
        return 1;
    }
    // On the track: as many rows as the pointer lies from the thumb's centre.
    double step = (double)s->height / l->count;
    // Pixels per row are height / count, and the cast truncates toward zero. Example: height 200,
    // count 20 gives a step of 10; a click 35 pixels below the thumb's centre moves 3 rows, and a
    // click closer than one step still moves one row.
    int rows = (int)((y - (s->y + off + thumb / 2)) / step);
    if (rows == 0)
        rows = y < s->y + off ? -1 : 1;
    scroll_list_to(l, l->first + rows);
    return 1;
}

// ---- drawing --------------------------------------------------------------------------

static void draw_icon(const Button *b)
{
    const Texture *t = table_texture(b->texture);
    float size = (float)b->size * b->scale;
    // Scaled about the icon's centre; a pressed icon sits 3 pixels right and up.
    float cx = (float)b->x + b->size * 0.5f, cy = (float)b->y - b->size * 0.5f;
    if (b->state == BUTTON_PRESSED) {
        cx += 3;
        cy -= 3;
    }
    // A texture that is missing or not loaded gets a dim outline, so the button can still be
    // found.
    if (t && texture_loaded(t)) {
        draw_textured_quad(t, cx - size * 0.5f, cy - size * 0.5f, size, size);
    } else {
        set_colour(text_colours.text, 0.5f);
        draw_rect_outline(cx - size * 0.5f, cy - size * 0.5f, cx + size * 0.5f, cy + size * 0.5f);
    }
}

// A hovered icon's label, drawn after every button so that no other button
// covers it: under the icon (above it where the bottom hint line stands),
// kept inside the window.
static void draw_icon_label(const Button *b)
{
    if (!b->visible || b->kind != BUTTON_ICON || b->state != BUTTON_HOVERED || !b->label[0])
        return;
    float cx = (float)b->x + b->size * 0.5f;
    float w = (float)text_width(1, b->label);
    float x = cx - w * 0.5f;
    // Pulled left to stay 2 pixels inside the right edge, then right to stay 2 inside the left;
    // the left limit wins on a label wider than the window.
    if (x + w > view_width - 2)
        x = view_width - 2 - w;
    if (x < 2)
        x = 2;
    float y = (float)b->y + 2;
    // Within 60 pixels of the bottom, the label goes 20 pixels above the icon's top.
    if (y + 20 > view_height - 40)
        y = (float)(b->y - b->size - 20);
    set_colour(text_colours.background, 0.6f);
    draw_rect_filled(x - 2, y - 1, x + w + 2, y + (float)font_height(1) + 1);
    set_colour(text_colours.text, 0.9f);
    draw_text(1, x, y, b->label);
}

static void draw_header(const Button *b)
{
    float x1 = (float)b->x, y1 = (float)b->y;
    float x2 = x1 + b->width, y2 = y1 + b->height;
    set_colour(text_colours.background, 0.6f);
    draw_rect_filled(x1, y1, x2, y2);
    set_colour(text_colours.text, 1.0f);
    draw_rect_outline(x1, y1, x2, y2);
    int strong = b->state == BUTTON_PRESSED || b->state == BUTTON_HOVERED;
    set_colour(strong ? text_colours.selected : text_colours.text, 1.0f);
    draw_text(1, x1 + 4, y1 + 1, b->label);
    // sort_state 1 draws an up mark in the lower right, 2 a down mark in the upper right, and 0
    // nothing.
    if (b->sort_state == 1)
        draw_triangle_2d(x2 - 14, y2 - 6, 8, 8);    // up
    else if (b->sort_state == 2)
        draw_triangle_2d(x2 - 14, y1 + 6, -8, 8);   // down
}

static void draw_arrow(const Button *b)
{
    float x = (float)b->x, y = (float)b->y;
    // Unset sizes default to 12 pixels.
    float w = (float)(b->width > 0 ? b->width : 12), h = (float)(b->height > 0 ? b->height : 12);
    set_colour(b->state == BUTTON_HOVERED || b->state == BUTTON_PRESSED ? text_colours.selected
                                                                         : text_colours.text,
               1.0f);
    // texture picks the arrow here: 0 up, 1 down, 2 two up arrows, anything else two down arrows.
    switch (b->texture) {
    case 0: draw_triangle_2d(x, y + h, h, w); break;     // up
    case 1: draw_triangle_2d(x, y, -h, w); break;        // down
    case 2:
        draw_triangle_2d(x, y + h * 0.5f, h * 0.5f, w);
        draw_triangle_2d(x, y + h, h * 0.5f, w);
        break;
    default:
        draw_triangle_2d(x, y, -h * 0.5f, w);
        draw_triangle_2d(x, y + h * 0.5f, -h * 0.5f, w);
        break;
    }
}

void draw_button(const Button *b)
{
    if (!b->visible)
        return;
    switch (b->kind) {
    case BUTTON_ICON: draw_icon(b); break;
    case BUTTON_HEADER: draw_header(b); break;
    default: draw_arrow(b); break;
    }
}

static void draw_slider()
{
    const Slider *s = &menu_slider;
    int off = 0, thumb = 0;
    if (slider_thumb(s, &off, &thumb) != 0)
        return;
    float x1 = (float)s->x, x2 = (float)(s->x + s->width);
    set_colour(text_colours.background, 0.5f);
    draw_rect_filled(x1, (float)s->y, x2, (float)(s->y + s->height));
    set_colour(text_colours.text, 1.0f);
    draw_rect_outline(x1, (float)s->y, x2, (float)(s->y + s->height));
    set_colour(s->dragging || s->hover ? text_colours.selected : text_colours.text, 0.9f);
    draw_rect_filled(x1 + 2, (float)(s->y + off), x2 - 2, (float)(s->y + off + thumb));
}

void draw_buttons()
{
    // The places follow the window size.
    static int placed_width = -1, placed_height = -1;
    // The statics start at -1, so the first call always places the buttons and a later call does
    // so only after a resize.
    if (view_width != placed_width || view_height != placed_height) {
        placed_width = view_width;
        placed_height = view_height;
        place_control_bar(view_width, view_height);
        place_button_list();
    }
    // Whatever paused or resumed the match, the play buttons show it.
    update_play_icon();
    int bar = control_bar_shown();
    if (bar)
        for (int i = 0; i < CONTROL_BUTTONS; i++)
            if (!under_help_page(i))
                draw_button(&control_bar[i]);
    for (int i = 0; i < menu_buttons.count; i++)
        draw_button(&menu_buttons.buttons[i]);
    // The slider goes above the menu buttons and the labels go on top of everything, each in its
    // own pass.
    draw_slider();
    if (bar)
        for (int i = 0; i < CONTROL_BUTTONS; i++)
            if (!under_help_page(i))
                draw_icon_label(&control_bar[i]);
}

void bind_widgets()
{
    // Uses the window size at bind time; draw_buttons moves the buttons when that size changes.
    create_control_bar(view_width, view_height);
}
