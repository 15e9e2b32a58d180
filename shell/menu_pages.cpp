// Drawing of the menu pages: the title, subtitle, line and hint helpers, the
// main and setup menus, the file-list pages and the pages that edit rows.
// Everything draws in 2D over whatever is behind the page.

// GLEW comes before any other GL header.
#include "render/gl_draw.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/newgame.h"
#include "core/records.h"
#include "core/rules.h"
#include "net/login.h"
#include "platform/camera.h"
#include "render/hud.h"
#include "render/texture.h"
#include "core/outward.h"
#include "shell/app.h"
#include "shell/console.h"
#include "shell/menus.h"
#include "core/palette.h"
#include "render/palette_colours.h"
#include "shell/settings.h"
#include "render/ttf_text.h"

// Font slots passed to the text calls: titles use slot 0, menu rows and hints use 2, and list rows
// and the count line use 1. LOGO_ROW is the row of the texture table that the About page's logo is
// read from.
enum { TITLE_FONT = 0, ROW_FONT = 2, LIST_FONT = 1, LOGO_ROW = 6 };

// The hint shared by the pages whose rows are typed into and saved with Enter: save replay,
// options and game rules.
static const char edit_hint[] = "Hit ENTER to save ; ESC to cancel";

// The title is drawn twice. First comes a shadow in the selected colour at 60% alpha, at y 32 with
// an offset of 2. Then the text colour is drawn at y 30 over it, so the shadow shows two pixels
// below and beside the title.
void draw_menu_title(const char *text)
{
    set_colour(text_colours.selected, 0.6f);
    draw_text_centred_offset(TITLE_FONT, 32, text, 2);
    set_colour(text_colours.text, 1.0f);
    draw_text_centred(TITLE_FONT, 30, text);
}

// Uses the same two-pass shadow as the title, but with the row font at the very top of the window
// (y 3, then y 1).
void draw_menu_subtitle(const char *text)
{
    set_colour(text_colours.selected, 0.6f);
    draw_text_centred_offset(ROW_FONT, 3, text, 2);
    set_colour(text_colours.text, 1.0f);
    draw_text_centred(ROW_FONT, 1, text);
}

// Draws a null-terminated array of lines, centred and 40 pixels apart from y 150; three lines land
// at 150, 190 and 230. A null array draws nothing.
void draw_menu_lines(const char *const *lines)
{
    if (!lines)
        return;
    // Every shadow, two pixels lower, is drawn before any line, so no later shadow falls across a
    // line that is already drawn.
    set_colour(text_colours.background, 1.0f);
    for (int i = 0; lines[i]; i++)
        draw_text_centred(ROW_FONT, 152 + 40 * i, lines[i]);
    set_colour(text_colours.text, 1.0f);
    for (int i = 0; lines[i]; i++)
        draw_text_centred(ROW_FONT, 150 + 40 * i, lines[i]);
}

// Pinned 30 pixels above the bottom edge, so the hint follows the window's height.
void draw_menu_hint(const char *text)
{
    set_colour(text_colours.text, 1.0f);
    draw_text_centred(ROW_FONT, view_height - 30, text);
}

// The list has files->last + 1 names, plus one more row at index files->last + 1 when last_row is
// given. Only the rows from l->first on that fit in visible_rows are drawn. With last 4 and a
// last_row, rows is 6; with first 0 and 20 visible rows, the loop stops at index 6 and the count
// reads " 6 -  6".
void draw_file_list_page(const char *title, const char *hint, const FileList *files,
                         const char *const *empty_note, const char *last_row)
{
    draw_menu_title(title);
    const ScrollList *l = get_menu_list();
    int shown = 0;
    int rows = files ? files->last + 1 + (last_row ? 1 : 0) : 0;
    if (l && files) {
        for (int i = 0; i < l->visible_rows; i++) {
            int index = l->first + i;
            // Stops at the first index past the list, so shown ends as the last drawn index plus
            // one.
            if (index < 0 || index >= rows)
                break;
            char line[FILE_NAME_BYTES + 80];
            // The shown number is 1-based and padded to two places. The buffer has room for a
            // whole name plus that prefix.
            snprintf(line, sizeof line, "%2i %s", index + 1,
                     index <= files->last ? files->names[index] : last_row);
            float y = (float)(l->first_y + i * l->row_height);
            // The hovered row is drawn one pixel to the right and again at l->x, both in the
            // selected colour, which thickens it. Every other row is drawn once in the text
            // colour.
            if (index == l->hover) {
                set_colour(text_colours.selected, 1.0f);
                draw_text(LIST_FONT, (float)l->x + 1, y, line);
            } else {
                set_colour(text_colours.text, 1.0f);
            }
            draw_text(LIST_FONT, (float)l->x, y, line);
            shown = index + 1;
        }
    }
    // The note shows whenever there are no file names, even when last_row adds a row to the list
    // above it.
    if (!files || files->last < 0) {
        // Nothing to list: what is missing and where the list comes from.
        draw_menu_lines(empty_note);
    } else {
        char count[32];
        // The count line pairs the rows reached so far with the total, 60 pixels above the bottom
        // edge, between the list and the hint.
        snprintf(count, sizeof count, "%2i - %2i", shown, rows);
        set_colour(text_colours.text, 1.0f);
        draw_text_centred(LIST_FONT, view_height - 60, count);
    }
    draw_menu_hint(hint);
}

// A row of the main or setup menu: the hovered one in the highlight colour
// twice (the shadow one pixel off), the others with a shadow two pixels off.
static void draw_menu_item(int row, const char *caption)
{
    const ScrollList *l = get_menu_list();
    // A zero row height means no layout has been made for this page, so nothing is drawn.
    if (!l || l->row_height <= 0)
        return;
    int y = l->first_y + row * l->row_height;
    if (menu_row_hovered(row)) {
        set_colour(text_colours.selected, 1.0f);
        draw_text_centred_offset(ROW_FONT, y + 1, caption, 1);
        draw_text_centred(ROW_FONT, y, caption);
    } else {
        set_colour(text_colours.background, 0.8f);
        draw_text_centred_offset(ROW_FONT, y + 2, caption, 2);
        set_colour(text_colours.text, 1.0f);
        draw_text_centred(ROW_FONT, y, caption);
    }
}

// A light panel behind the rows keeps them readable over the fighters.
static void draw_menu_panel()
{
    const ScrollList *l = get_menu_list();
    if (!l || l->row_height <= 0)
        return;
    // The panel reaches from 6 pixels above the first row to 4 pixels below the last visible row,
    // in the background colour at 55% alpha.
    set_colour(text_colours.background, 0.55f);
    draw_rect_filled((float)l->x, (float)(l->first_y - 6), (float)l->right,
                     (float)(l->first_y + l->visible_rows * l->row_height + 4));
}

void draw_main_menu()
{
    // The panel goes first so the rows are drawn over it. Each of the MENU_ITEMS rows takes its
    // caption from the item table, in table order.
    draw_menu_panel();
    draw_menu_title("ZYLOMACH");
    for (int i = 0; i < MENU_ITEMS; i++)
        draw_menu_item(i, MainMenuItems[i].caption);
    draw_menu_hint("Hit ESC to close MENU");
}

void draw_setup_menu()
{
    // Drawn like the main menu, with the captions from the setup table.
    draw_menu_panel();
    draw_menu_title("SETUP");
    for (int i = 0; i < MENU_ITEMS; i++)
        draw_menu_item(i, SetupMenuItems[i].caption);
    draw_menu_hint("Hit ESC to return to MAIN MENU");
}

// The focused edit row is the one the keys type into.
static int focused_row()
{
    const TextLines *t = get_chat_input();
    // -1 when there is no chat input, so no row counts as focused.
    return t ? t->current_row : -1;
}

// Reads the row's text from the edit buffer. A max_chars above 0 cuts only the shown copy and
// leaves the buffer as it is; 0 shows the whole row. masked is passed on to the input box.
static void draw_form_row(int row, int x, const char *label, int masked, int max_chars)
{
    const ScrollList *l = get_menu_list();
    if (!l)
        return;
    char text[TEXT_ROW_UNITS];
    edit_row_text(row, text, sizeof text);
    // The cut applies only when it falls inside the local buffer.
    if (max_chars > 0 && max_chars < (int)sizeof text)
        text[max_chars] = '\0';
    int y = l->first_y + row * l->row_height;
    draw_text_input_box(x, y, label, text, row == focused_row(), masked);
}

void draw_login_page()
{
    draw_menu_title("LOGIN");
    draw_form_row(0, 150, "Username", 0, 0);
    draw_form_row(1, 150, "Password", 1, 0);
    const ScrollList *l = get_menu_list();
    if (l && l->row_height > 0) {
        static const char *const plain[] = {"", "", "Your login is kept in zm_login.dat", "",
                                            "", "No account yet? Register"};
        // Only rows 2 and 5 have text; the empty entries are skipped. Row 5 is highlighted when
        // hovered because Enter on that row opens the registration.
        for (int row = 2; row < 6; row++) {
            if (!plain[row][0])
                continue;
            set_colour(menu_row_hovered(row) ? text_colours.selected : text_colours.text, 1.0f);
            draw_text(LIST_FONT, 150, (float)(l->first_y + row * l->row_height), plain[row]);
        }
        // The console is hidden behind this page: its reason shows here.
        if (login_notice) {
            set_colour(console_kind_colour(MSG_INGAME), 1.0f);
            draw_text(LIST_FONT, 150, (float)(l->first_y + 3 * l->row_height), login_notice);
        }
    }
    draw_menu_hint("Hit ENTER to log in ; ESC to cancel");
}

// Each note is null-terminated for draw_menu_lines.
static const char *const no_replays_note[] = {
    "No replays to list", "The list shows the .rpl files of the replay folder.",
    "Press F in a game to save one there.", nullptr};
const char *const no_servers_note[] = {
    "No servers to list", "The list comes from servers.txt in the game's folder:",
    "one server a line, host:port and a description.", "Press R to read it again.", nullptr};
static const char *const no_mods_note[] = {"No mods to list",
                                           "The list shows the .zmm files of data/mod.", nullptr};
static const char *const no_scripts_note[] = {
    "No scripts to list", "The list shows the .lua files of data/script.", nullptr};

void draw_replays_page()
{
    draw_file_list_page("REPLAYS", "Hit ENTER to watch ; ESC to cancel", &replay_files,
                        no_replays_note);
}

void draw_mods_page()
{
    // The extra last row is the way back to the standard game; its index is mod_files.last + 1.
    draw_file_list_page("MODS", "Hit ENTER to load ; ESC to cancel", &mod_files, no_mods_note,
                        "Standard game (no mod)");
    // Which mod the games start with (kept in the settings from one run to
    // the next), and the way back.
    char line[sizeof setup_rules.mod + 80];
    // The line buffer has room for the whole mod name plus the fixed text.
    if (is_builtin_mod(setup_rules.mod))
        snprintf(line, sizeof line, "Loaded: the standard game (no mod)");
    else
        snprintf(line, sizeof line, "Loaded: %s  -  the last row goes back to the standard game",
                 setup_rules.mod);
    set_colour(text_colours.text, 1.0f);
    // Placed 95 pixels above the bottom edge, above the count line at 60 and the hint at 30. The
    // Mods page keeps room for it when sizing its list.
    draw_text_centred(LIST_FONT, view_height - 95, line);
}

void draw_scripts_page()
{
    draw_file_list_page("SCRIPTS", "Hit ENTER to load ; ESC to cancel", &script_files,
                        no_scripts_note);
}

void draw_save_replay_page()
{
    draw_menu_title("SAVE REPLAY");
    // Both rows are shown cut to 256 characters.
    draw_form_row(0, 20, "Filename", 0, 256);
    draw_form_row(1, 20, "Author", 0, 256);
    draw_menu_hint(edit_hint);
}

void draw_options_page()
{
    draw_menu_title("Options");
    for (int row = 0; row < OPTIONS_MENU_ROWS; row++)
        draw_form_row(row, 20, OptionsMenuTable[row].label, 0, 0);
    draw_menu_hint(edit_hint);
}

void draw_rules_page()
{
    draw_menu_title("GAME RULES");
    for (int row = 0; row < RULES_MENU_ROWS; row++)
        draw_form_row(row, 20, RulesMenuTable[row].label, 0, 16);
    draw_menu_hint(edit_hint);
}

void draw_about_page()
{
    // Only the first line stands above the logo: the lines below it stay
    // short enough to end left of it.
    static const char *const credits[] = {
        "zylomach, a turn-based fighting game of jointed bodies", "Physics: ODE",
        "Scripting: Lua", nullptr,
    };
    // pulse is static and grows by 0.00001 each frame. The scale sinf(pulse) * 10 + 1 starts at 1;
    // after 100000 frames pulse is 1 and the scale is about 9.4.
    static float pulse;
    draw_menu_title("ABOUT");
    draw_menu_lines(credits);
    pulse += 0.00001f;
    const Texture *logo = table_texture(LOGO_ROW);
    // The logo is drawn only once its texture has loaded.
    if (logo && texture_loaded(logo)) {
        float scale = sinf(pulse) * 10.0f + 1.0f;
        draw_texture_quad(logo, 500, 200, scale, scale);
    }
    char hint[64];
    snprintf(hint, sizeof hint, "Version %s ; ESC to return", program_version);
    draw_menu_hint(hint);
}

void draw_plain_server_page()
{
    draw_menu_title("MULTI PLAYER");
    draw_menu_lines(no_servers_note);
    draw_menu_hint("Select a server to connect ; ESC - Cancel ; 'R' - Refresh");
}
