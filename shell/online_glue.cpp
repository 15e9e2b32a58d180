#include "shell/online_glue.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

extern "C" {
#include <lua.h>
}

#include "core/bout.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/rules.h"
#include "net/server_info.h"
#include "core/text.h"
#include "net/browser.h"
#include "net/client.h"
#include "net/login.h"
#include "net/worker.h"
#include "platform/camera.h"
#include "render/hud.h"
#include "script/engine.h"
#include "script/hooks.h"
#include "shell/app.h"
#include "shell/buddies.h"
#include "shell/console.h"
#include "shell/game_control.h"
#include "shell/menus.h"
#include "core/palette.h"
#include "render/palette_colours.h"
#include "shell/widgets.h"
#include "render/ttf_text.h"


// ---- the game connection's slots ----------------------------------------------------

// The shell's raw send (its callers handle a failure themselves); a
// "READY" that went out sets the result record's ready mark.
int game_send_line(const char *line)
{
    if (send_server_line(line) < 0)
        return 1;
    if (line && strcmp(line, "READY\n") == 0)
        ready_sent = 1;
    return 0;
}

void game_close_connection()
{
    if (ServerConnection *c = client_connection())
        net_quit(c);
}

// ---- lines from the game server ------------------------------------------------------

// "ANNOUNCE": the scripts' global announce_callback(number, text), run
// under the scripts' budget like any other call into Lua.
void announce_to_scripts(int number, const char *text)
{
    call_announce_callback(get_script_engine(), number, text);
}

// "SPECS": the spectator names (an empty list clears it).
// A server just connected: nothing of the last one's spectators or bout
// names stays on screen, even when this one sends none; then the online game.
void start_game_on_new_server()
{
    set_spectator_names(nullptr, 0);
    clear_spectator_names();
    new_mp_game_setup();
}

// ---- replays --------------------------------------------------------------------------

int32_t bar_replay_index = 0;

static void step_replay(int by)
{
    int last = replay_files.last;
    if (last >= 0) {
        bar_replay_index += by;
        if (bar_replay_index > last)
            bar_replay_index = 0;
        if (bar_replay_index < 0)
            bar_replay_index = last;
        char path[FILE_NAME_BYTES + 8];
        snprintf(path, sizeof path, "replay/%s", replay_files.names[bar_replay_index]);
        if (read_replay_file(path) == 0)
            begin_replay(0);
    }
    reset_camera_view(&match_state, 0);
}

void play_next_replay() { step_replay(1); }
void play_previous_replay() { step_replay(-1); }

// ---- the browser thread ---------------------------------------------------------------

int start_browser_thread()
{
    WorkerThread *w = get_browser_thread();
    ServerBrowser *b = get_server_browser();
    if (!w || !b)
        return 0;
    if (!w->step)
        worker_init(w, browser_thread_start, browser_thread_step, browser_thread_condition, b, 1);
    if (worker_is_running(w)) {
        // Asked for during a pass: the thread makes one more when this one
        // ends, so a refresh asked for just as a pass ends is not lost.
        worker_create(w);
        return 1;
    }
    // A list that was missing or empty is read again: a servers.txt put in
    // place meanwhile counts from this refresh on.
    if (b->count == 0 && b->path[0])
        servers_txt_read(b, b->path);
    // Shown as refreshing from now on; the pass itself sets it again.
    b->refreshing.store(1);
    int r = worker_create(w);
    if (r != 0)
        b->refreshing.store(0);
    return r;
}

// ---- the server-list page -------------------------------------------------------------

enum { LIST_TOP = 58, LIST_ROW = 17, RULES_NO_GRIP = 4 };

static int list_rows()
{
    int rows = (view_height - 200) / LIST_ROW;
    return rows < 1 ? 1 : rows;
}

static int list_column_base()
{
    return screen_layout.hud_columns[0] > 0 ? screen_layout.hud_columns[0] : 20;
}

// The rows answer the mouse where draw_server_list draws them: from
// LIST_TOP, LIST_ROW apart, across the columns.
static void place_server_rows(ScrollList *list)
{
    int c = list_column_base();
    list->first_y = LIST_TOP;
    list->row_height = LIST_ROW;
    list->x = c - 14;
    list->right = c + 720;
    list->hit_test_off = 0;
}

void enter_server_list()
{
    ServerBrowser *b = get_server_browser();
    ScrollList *list = get_menu_list();
    if (list && b) {
        list->count = b->count;
        list->visible_rows = list_rows();
        if (list->hover >= b->count || list->hover < 0)
            list->hover = 0;
        if (list->first > list->hover)
            list->first = 0;
        place_server_rows(list);
    }
    ensure_local_user_name();
    if (b && b->count > 0 && b->passes.load() == 0)
        start_browser_thread();
}

void leave_server_list(int row)
{
    ServerBrowser *b = get_server_browser();
    ServerEntry *e = b ? browser_entry_at(b, row) : nullptr;
    if (!e)
        return;
    char address[SERVER_TEXT_SIZE];
    n_strncpyz(address, entry_snapshot(e)->address, sizeof address);
    if (!address[0])
        return;
    // A fresh start with the chosen server.
    net_disconnect();
    set_spectator_names(nullptr, 0);
    clear_console();
    // The page goes: the game (and the console with the connect's outcome)
    // shows from here on.
    close_menu();
    note_chosen_server(address);
    connect_to_server(address);
}

// The text cut to the width in pixels, with ".." when it did not fit.
static void fit_text(int font, const char *text, int width, char *out, int size)
{
    n_strncpyz(out, text, size);
    if (text_width(font, out) <= width)
        return;
    int keep = text_fit_length(font, out, width - text_width(font, ".."));
    if (keep < 0)
        keep = 0;
    if (keep > size - 3)
        keep = size - 3;
    out[keep] = '\0';
    strcat(out, "..");
}

static void draw_details(const ServerInfo *s, int y)
{
    char line[512];
    const GameRules *r = &s->rules;
    set_colour(text_colours.text, 1.0f);
    draw_text(2, 30, (float)y, "DETAILS");
    y += 22;
    snprintf(line, sizeof line,
             "Disqualification: %s   Dismemberment: %s %i%%   Fracture: %s %i%%",
             (r->flags & RULE_FLAG_DQ) ? "Yes" : "No",
             (r->flags & RULE_FLAG_DISMEMBER) ? "Yes" : "No", r->dismemberthreshold,
             (r->flags & RULE_FLAG_FRACTURE) ? "Yes" : "No", r->fracturethreshold);
    draw_text(1, 30, (float)y, line);
    y += 17;
    snprintf(line, sizeof line,
             "Engage dist: %i cm   Reaction Time: %i sec   Gripping: %s   Clock: %i/%s   IP: %s",
             r->engagedistance, r->turn_time_limit, (r->flags & RULES_NO_GRIP) ? "No" : "Yes",
             r->matchframes, r->turnframes_text[0] ? r->turnframes_text : "-", s->address);
    char cut[512];
    fit_text(1, line, view_width - 40, cut, sizeof cut);
    draw_text(1, 30, (float)y, cut);
    y += 22;
    draw_text(2, 30, (float)y, "PLAYERS");
    y += 22;
    int x = 30;
    for (int k = 0; k < SERVER_NAMES && y < view_height - 40; k++) {
        if (!s->names[k][0])
            continue;
        int w = text_width(1, s->names[k]) + 12;
        if (x + w > view_width - 20) {
            x = 30;
            y += 17;
            if (y >= view_height - 40)
                break;
        }
        draw_text(1, (float)x, (float)y, s->names[k]);
        x += w;
    }
}

void draw_server_list()
{
    ServerBrowser *b = get_server_browser();
    ScrollList *list = get_menu_list();
    if (!b || !list)
        return;
    static int blink = 0;
    blink = (blink + 1) % 60;
    set_colour(text_colours.text, 1.0f);
    // The title above the column buttons (y 30 to 50), the rows below them.
    draw_text_centred(2, 6, "MULTI PLAYER");
    int c = list_column_base();
    list->count = b->count;
    list->visible_rows = list_rows();
    place_server_rows(list);
    if (b->count == 0) {
        draw_menu_lines(no_servers_note);
        draw_text_centred(1, view_height - 52,
                          "Select a server to connect ; ESC - Cancel ; 'R' - Refresh");
        return;
    }
    int first = list->first < 0 ? 0 : list->first;
    int polled = is_refreshing(b) ? b->current.load() : -1;
    int y = LIST_TOP;
    int shown = first;
    char text[400], cut[400];
    for (int row = first; row < b->count && row < first + list->visible_rows; row++) {
        ServerEntry *e = browser_entry_at(b, row);
        if (!e)
            break;
        const ServerInfo *s = entry_snapshot(e);
        set_colour(row == list->hover ? text_colours.selected : text_colours.text, 1.0f);
        snprintf(text, sizeof text, "%2i", row + 1);
        draw_text(1, (float)c, (float)y, text);
        fit_text(1, s->reachable ? s->description : "No Connection..", 290, cut, sizeof cut);
        draw_text(1, (float)(c + 30), (float)y, cut);
        fit_text(1, s->rules.mod, 180, cut, sizeof cut);
        draw_text(1, (float)(c + 330), (float)y, cut);
        snprintf(text, sizeof text, "%2i/%2i", s->info_count, s->info_a);
        draw_text(1, (float)(c + 520), (float)y, text);
        snprintf(text, sizeof text, "%2i", s->buddies);
        draw_text(1, (float)(c + 620), (float)y, text);
        if (s->position == polled && polled >= 0 && blink < 30)
            draw_text(1, (float)(c - 14), (float)y, "X");
        y += LIST_ROW;
        shown = row + 1;
    }
    set_colour(text_colours.text, 1.0f);
    snprintf(text, sizeof text, "%2i - %2i", shown, b->count);
    draw_text(1, (float)c, (float)(y + 4), text);
    if (is_refreshing(b))
        draw_text(1, (float)(c + 330), (float)(y + 4), "Refreshing server list...");
    ServerEntry *hovered = browser_entry_at(b, list->hover);
    if (hovered) {
        const ServerInfo *s = entry_snapshot(hovered);
        if (s->reachable)
            draw_details(s, y + 30);
    }
    // Above the game's own hint line.
    draw_text_centred(1, view_height - 52, "Select a server to connect ; ESC - Cancel ; 'R' - Refresh");
}

// ---- wiring ---------------------------------------------------------------------------

// The server list read and the browser's worker set up, at start-up.
void start_online()
{
    ServerBrowser *b = get_server_browser();
    if (b && b->count == 0 && b->path[0])
        servers_txt_read(b, b->path);
    if (WorkerThread *w = get_browser_thread())
        worker_init(w, browser_thread_start, browser_thread_step, browser_thread_condition, b, 1);
}
