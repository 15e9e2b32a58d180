/*
 * Carries out the console's slash commands: each handler takes the text after the command word
 * (possibly null) and acts on options, rules, the connection, the server browser, buddies, files
 * or the console itself. find_console_command looks a word up in console_command_table by full
 * name or alias, and the caller runs the entry's handler. Three globals are shared by all
 * handlers: console_output_file redirects listing output into a file, console_base_dir roots every
 * game path, and console_running_origin tells a player's line from a script's. The origin decides
 * whether files may be replaced, which servers may be joined and how large the window may become,
 * and it is handed on to scripts that a line starts.
 */
#include "shell/console_commands.h"
#include "shell/console_parts.h"

#include <cmath>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/mod.h"
#include "core/numbers.h"
#include "core/outward.h"
#include "core/paths.h"
#include "core/records.h"
#include "core/rules.h"
#include "core/text.h"
#include "net/browser.h"
#include "net/client.h"
#include "net/connection.h"
#include "net/md5.h"
#include "core/replay_buffer.h"
#include "platform/camera.h"
#include "platform/loop.h"
#include "script/engine.h"
#include "script/hooks.h"
#include "script/reach.h"
#include "script/write_ledger.h"
#include "shell/app.h"
#include "shell/buddies.h"
#include "shell/console.h"
#include "shell/menus.h"
#include "render/floor_stains.h"
#include "render/render_util.h"
#include "render/hud.h"
#include "shell/customs.h"
#include "shell/game_control.h"
#include "core/safe_file.h"
#include "shell/online_glue.h"
#include "shell/options.h"
#include "shell/povray.h"
#include "shell/settings.h"
#include "shell/shader_links.h"
#include "render/world_shader.h"

// While non-null, console_out_line writes listing lines here, each followed by a newline, instead
// of echoing them, and cmd_echo says nothing at all.
FILE *console_output_file = nullptr;
// Folder that game paths are joined to; empty leaves paths relative to the working directory.
char console_base_dir[256] = "";


// ---- helpers -------------------------------------------------------------------

void console_say(const char *text) { echo_message(text, MSG_INGAME); }

// One output line: into the redirect file while there is one, else echoed.
void console_out_line(const char *text)
{
    // Only listings (set without arguments, list, search, worldshader reads, listequipment) go
    // through here; console_say always echoes.
    if (console_output_file)
        fprintf(console_output_file, "%s\n", text);
    else
        console_say(text);
}

// Decimal reading used by the on/off, player number and count commands.
static int number_of(const char *arg) { return int_or_zero(arg, NUM_DECIMAL); }

// A game path (relative, checked by the caller) joined to the base folder.
void console_game_path(const char *relative, char *out, int size)
{
    // Example: base "games/tb" with "raytrace/a.pov" gives "games/tb/raytrace/a.pov"; snprintf
    // cuts the result to size bytes.
    if (console_base_dir[0])
        snprintf(out, size, "%s/%s", console_base_dir, relative);
    else
        snprintf(out, size, "%s", relative);
}

// Why a game path (relative to the base folder) may not be used for the
// purpose's flags (core/paths.h), or null when it may.
const char *console_file_refusal(const char *relative, int flags)
{
    // An empty base is passed as null, so the check is not made against an empty folder name.
    int refusal = game_path_refusal(relative, flags, 0, console_base_dir[0] ? console_base_dir : nullptr);
    return refusal == PATH_OK ? nullptr : path_refusal_text(refusal);
}

// Who the line being run comes from (ConsoleOrigin); a console script that
// a line runs goes on with that line's origin.
int console_running_origin = CONSOLE_FROM_PLAYER;

// Why a file that a command of this origin names may not be written (it is
// replaced whole), or null when it may. A script's name goes by the rule
// for scripts (only the files scripts made); a refusal is noted for it.
const char *console_write_refusal(const char *relative, int origin)
{
    // Scripts are checked under the stricter replace rule, and only their refusals go into the
    // write ledger, as "<relative>: <why>".
    int script = origin == CONSOLE_FROM_SCRIPT;
    const char *why = console_file_refusal(relative, script ? PATH_FOR_SCRIPT_REPLACE : PATH_FOR_REPLACE);
    if (why && script) {
        char note[CONSOLE_ARG_BYTES + 64];
        snprintf(note, sizeof note, "%s: %s", relative, why);
        write_ledger_note_refusal(note);
    }
    return why;
}

static int named_write_ok(const char *relative)
{
    // Uses the origin of the line running now, so commands inside a script that exec started are
    // checked under the script rule.
    return console_write_refusal(relative, console_running_origin) == nullptr;
}

// Sends a line on the game connection; 0 sent.
int console_send_line(const char *text)
{
    // Nothing is sent while disconnected: the player is told and 1 is returned, so callers such as
    // cmd_spec print no success line.
    if (!client_is_connected()) {
        console_say("not connected to a server");
        return 1;
    }
    // A failed send is handled as every other one of the client.
    return send_server_line_checked(text);
}

static void toggle_option(int row, const char *arg, const char *on_text, const char *off_text)
{
    // The render-option switch gets the first try; only when it reports non-zero is the value
    // stored plainly. The reply reads the option back, so it shows the stored state rather than
    // the typed number.
    if (switch_render_option(row, number_of(arg)) != 0)
        set_option(row, number_of(arg));
    console_say(get_option(row) ? on_text : off_text);
}

// Sets the option from a number, or reports "<name> is on/off" without one.
static void option_or_report(int row, const char *arg, const char *name)
{
    // With a number the option is set silently; only a bare command reports.
    if (arg) {
        set_option(row, number_of(arg));
        return;
    }
    char line[64];
    snprintf(line, sizeof line, "%s is %s", name, get_option(row) ? "on" : "off");
    console_say(line);
}

// ---- handlers ------------------------------------------------------------------

static void cmd_clear(const ConsoleCommand *, const char *) { clear_console(); }

static void cmd_jointsound(const ConsoleCommand *, const char *arg)
{
    toggle_option(OPT_JOINTSOUND, arg, "joint over sound toggled on.", "joint over sound toggled off.");
}

static void cmd_help(const ConsoleCommand *, const char *arg)
{
    char line[256];
    if (!arg) {
        int printed = 0;
        // The table ends at its entry with a null name.
        for (int i = 0; console_command_table[i].name; i++) {
            const ConsoleCommand *r = &console_command_table[i];
            // motionblur is left out of the help list but is still found by name and alias.
            if (!strcmp(r->name, "motionblur"))
                continue;
            // Example line: "clear[cl] - clear chat log".
            snprintf(line, sizeof line, "%s[%s] - %s", r->name, r->alias, r->usage);
            console_say(line);
            printed++;
        }
        // The chat window is resized to the number of printed lines so the whole list can show.
        set_chat_lines(printed);
        return;
    }
    // Any argument other than "set" prints nothing.
    if (strcmp(arg, "set"))
        return;
    // The rule list ends at the entry whose id is -1; each rule is shown as "name[short]".
    for (int i = 0; game_rule_options[i].id != -1; i++) {
        snprintf(line, sizeof line, "%s[%s]", game_rule_options[i].name,
                 game_rule_options[i].short_name);
        console_say(line);
    }
}

static void cmd_loadmod(const ConsoleCommand *, const char *arg)
{
    // The name is checked as a mod path before it is copied (cut to the field's size) into the
    // setup rules; begin_new_game then starts a game with it.
    if (!game_path_ok(arg, PATH_FOR_MOD)) {
        console_say("invalid mod name");
        return;
    }
    GameRules *rules = get_setup_rules();
    n_strncpyz(rules->mod, arg, sizeof rules->mod);
    begin_new_game();
}

static void cmd_zoomplayer(const ConsoleCommand *, const char *arg)
{
    int p = number_of(arg);
    // A number outside 0 .. num_players - 1 is ignored without a message.
    if (p >= 0 && p < match_state.num_players) {
        selected_player = p;
        set_selection(p, 0);
    }
}

static void cmd_quit(const ConsoleCommand *, const char *) { request_quit(); }

static void cmd_povshot(const ConsoleCommand *, const char *arg)
{
    char relative[CONSOLE_ARG_BYTES + 16];
    char full[CONSOLE_ARG_BYTES + 288];
    char line[CONSOLE_ARG_BYTES + 64];
    // The write check goes by the relative "raytrace/<name>", while the scene is written to the
    // same path under the base folder.
    snprintf(relative, sizeof relative, "raytrace/%s", arg);
    console_game_path(relative, full, sizeof full);
    // A refused name skips pov_write_scene entirely; both a refusal and a failed write give the
    // "unable to create" line.
    if (named_write_ok(relative) && pov_write_scene(full) == 0)
        snprintf(line, sizeof line, "saved file to %s", relative);
    else
        snprintf(line, sizeof line, "unable to create file %s", relative);
    console_say(line);
}

static void cmd_chatlines(const ConsoleCommand *, const char *arg) { set_chat_lines(number_of(arg)); }

static void cmd_smoothcamera(const ConsoleCommand *, const char *arg)
{
    option_or_report(OPT_SMOOTHCAM, arg, "smoothcam");
}
static void cmd_altimeter(const ConsoleCommand *, const char *arg)
{
    option_or_report(OPT_ALTIMETER, arg, "altimeter");
}
static void cmd_speedometer(const ConsoleCommand *, const char *arg)
{
    option_or_report(OPT_SPEEDOMETER, arg, "speedometer");
}
static void cmd_benchmark(const ConsoleCommand *, const char *arg)
{
    option_or_report(OPT_BENCHMARK, arg, "benchmark");
}

static void cmd_echo(const ConsoleCommand *, const char *arg)
{
    if (!console_output_file)
        console_say(arg);
}

static void cmd_emote(const ConsoleCommand *, const char *arg)
{
    char line[CONSOLE_ARG_BYTES + 16];
    // The trailing newline ends the line for the server; a very long argument is cut by snprintf.
    snprintf(line, sizeof line, "emote %s\n", arg);
    console_send_line(line);
}

static void cmd_pass(const ConsoleCommand *, const char *arg)
{
    char line[CONSOLE_ARG_BYTES + 16];
    snprintf(line, sizeof line, "pass %s\n", arg);
    console_send_line(line);
}

static void cmd_centerprint(const ConsoleCommand *, const char *arg)
{
    // Font 2 in the text colour for 3 seconds, the argument as the first line and the other two
    // empty, no pause, and shadow -1 (none).
    show_banner(2, text_colours.text, 3, arg, "", "", 0, -1);
}

static void cmd_connect(const ConsoleCommand *, const char *arg)
{
    // The connect hands the login to the server: a script's connect goes
    // only where the player chose; the player's own choice is noted.
    if (console_running_origin == CONSOLE_FROM_SCRIPT && !server_was_chosen(arg)) {
        char line[CONSOLE_ARG_BYTES + 96];
        snprintf(line, sizeof line, "a script may not connect to %s: not a server you chose", arg);
        console_say(line);
        return;
    }
    // Only the player's own connects are recorded as chosen, which is what later lets a script
    // connect to that same server.
    if (console_running_origin == CONSOLE_FROM_PLAYER)
        note_chosen_server(arg);
    connect_to_server(arg);
}

// A number rule that refused its value says so, with the values it takes.
static void refused_rule(const char *name, const char *value)
{
    // A rule is matched by full or short name; a rule with no range returns without a message.
    // Example: "set matchframes 99999" refused gives "matchframes 99999 is out of range (<min> to
    // <max>)".
    for (int i = 0; game_rule_options[i].id != -1; i++) {
        const GameRuleOption *o = &game_rule_options[i];
        if (strcmp(o->name, name) && strcmp(o->short_name, name))
            continue;
        const RuleRange *r = rule_range(o->id);
        if (!r)
            return;
        char line[CONSOLE_ARG_BYTES + 96];
        snprintf(line, sizeof line, "%s %s is out of range (%ld to %ld)", o->name, value, r->min,
                 r->max);
        console_say(line);
        return;
    }
}

static void cmd_set(const ConsoleCommand *, const char *arg)
{
    // Online the command shows current_rules and sends changes to the server; offline it edits and
    // shows the setup rules.
    int online = is_online_game();
    GameRules *rules = online ? &current_rules : get_setup_rules();
    char line[CONSOLE_ARG_BYTES * 2 + 16];
    if (!arg) {
        // The chat window is set to 26 rows for the full rule listing.
        set_chat_lines(26);
        for (int i = 0; game_rule_options[i].id != -1; i++) {
            const char *text = get_rule_text_by_name(game_rule_options[i].name, online, rules);
            // A rule without text is listed as "set <name> " with nothing after it.
            snprintf(line, sizeof line, "set %s %s", game_rule_options[i].name, text ? text : "");
            console_out_line(line);
        }
        return;
    }
    char name[CONSOLE_ARG_BYTES];
    char value[CONSOLE_ARG_BYTES];
    value[0] = 0;
    // The name is the first word and the value the rest of the line up to a newline; each is read
    // into at most 511 characters. "set matchframes 500" gives got 2, "set matchframes" gives 1.
    int got = sscanf(arg, "%511s %511[^\n]", name, value);
    if (got < 1)
        return;
    if (got == 2) {
        if (online) {
            // Online the change is only sent; the server's answer is what reports it.
            snprintf(line, sizeof line, "set %s %s\n", name, value);
            console_send_line(line);
        } else if (set_rule(name, value, rules) != 0) {
            refused_rule(name, value);
        }
    }
    // Offline the rule's text is read back after any change and said, so a name alone shows its
    // value and a refused value leaves the old one shown.
    if (!online) {
        const char *text = get_rule_text_by_name(name, 0, rules);
        if (text)
            console_say(text);
    }
}

static void cmd_exec(const ConsoleCommand *, const char *arg)
{
    // The current origin goes with the script, so a script run by a script keeps the script rules.
    run_console_script_from(arg, console_running_origin);
}

static void cmd_exportworld(const ConsoleCommand *, const char *arg)
{
    char full[CONSOLE_ARG_BYTES + 256];
    console_game_path(arg, full, sizeof full);
    // The write check uses the relative name and the export goes to the joined path; a refusal or
    // a failed write gives the same line.
    if (!named_write_ok(arg) || write_mod(&current_world, full) != 0) {
        char line[CONSOLE_ARG_BYTES + 32];
        snprintf(line, sizeof line, "unable to export to %s", arg);
        console_say(line);
    }
}

void cmd_option(const ConsoleCommand *, const char *arg)
{
    char key[CONSOLE_ARG_BYTES];
    int value = 0;
    // A key word and then a number in any base; scan.read counts the items taken, so a key without
    // a number sets the option to 0.
    NumberScan scan = scan_text(arg);
    scan_word(&scan, key, sizeof key);
    scan_int(&scan, NUM_ANY_BASE, &value);
    if (scan.read < 1)
        return;
    // Scripts may only set width and height within the screen limit below; the player is not
    // checked here.
    if (console_running_origin == CONSOLE_FROM_SCRIPT) {
        char line[128];
        if (script_window_option_refusal(key, value, line, sizeof line)) {
            console_say(line);
            return;
        }
    }
    set_option_by_name(key, value);
}

// The names "/option" takes, a few console lines of them.
void say_option_names()
{
    char line[200];
    // Names are packed into 200-byte lines: when " name" would not fit, the line is said and the
    // next one starts with three blanks.
    int length = snprintf(line, sizeof line, "options:");
    for (int row = 0; row < NUM_OPTIONS; row++) {
        const char *name = option_table[row].name;
        if (length + 1 + (int)strlen(name) >= (int)sizeof line) {
            console_say(line);
            length = snprintf(line, sizeof line, "   ");
        }
        length += snprintf(line + length, sizeof line - (size_t)length, " %s", name);
    }
    console_say(line);
    console_say("e.g.: /option hud 0");
}

static void cmd_setframes(const ConsoleCommand *, const char *arg)
{
    // setframes edits current_rules directly, online or offline, and reports a refused value with
    // its range.
    if (set_rule("matchframes", arg, &current_rules) != 0)
        refused_rule("matchframes", arg);
}

static void cmd_removehooks(const ConsoleCommand *, const char *arg)
{
    ScriptEngine *engine = get_script_engine();
    if (engine)
        remove_hooks(engine, arg);
}

static void cmd_loadplayer(const ConsoleCommand *, const char *arg)
{
    int p = 0;
    char name[CONSOLE_ARG_BYTES];
    name[0] = 0;
    NumberScan scan = scan_text(arg);
    scan_int(&scan, NUM_ANY_BASE, &p);
    scan_word(&scan, name, sizeof name);
    // Both the number and the name must be read; the player must be in 0 .. MAX_PLAYERS - 1 and
    // the name must pass the name path check before a file is loaded for it.
    if (scan.read < 2 || p < 0 || p >= MAX_PLAYERS ||
        !game_path_ok(name, PATH_FOR_NAME)) {
        console_say("loadplayer needs a player number and a name");
        return;
    }
    load_player_custom(p, name);
}

static void cmd_loadscript(const ConsoleCommand *, const char *arg)
{
    ScriptEngine *engine = get_script_engine();
    // A missing script engine and a failed load give the same error line.
    if (!engine || load_script_file(engine, arg) != 0) {
        char line[CONSOLE_ARG_BYTES + 32];
        snprintf(line, sizeof line, "Error loading script: %s", arg);
        console_say(line);
    }
}

static void cmd_rumblecam(const ConsoleCommand *, const char *arg)
{
    // Any non-zero number turns rumble on; turning it off also stops the camera shake at once.
    if (number_of(arg)) {
        set_option(OPT_RUMBLE, 1);
        console_say("Rumble cam toggled on");
    } else {
        set_option(OPT_RUMBLE, 0);
        set_camera_shake(0);
        console_say("Rumble cam toggled off");
    }
}

static void cmd_clearblood(const ConsoleCommand *, const char *)
{
    // Blood stains are cleared only while the shaders option is on; otherwise the command does
    // nothing.
    if (get_option(OPT_SHADERS))
        clear_blood_stains();
}

// ---- world shader settings --------------------------------------------------------

static void cmd_worldshader(const ConsoleCommand *, const char *arg)
{
    int id = 0;
    float v[4] = {0, 0, 0, 0};
    NumberScan scan = scan_text(arg);
    scan_int(&scan, NUM_ANY_BASE, &id);
    scan_floats(&scan, {&v[0], &v[1], &v[2], &v[3]});
    // n counts the id as well: "ws 3" gives 1 and reads the setting, "ws 3 1 0.5 0" gives 4 and
    // sets it; values not typed stay 0.
    int n = scan.read;
    char line[128];
    if (n < 1) {
        console_say("usage: worldshader id x y z w");
        return;
    }
    if (n == 1) {
        float cur[4];
        // A non-zero return means no setting has that id.
        if (get_shader((unsigned)id, cur) != 0) {
            snprintf(line, sizeof line, "no world shader setting %i", id);
            console_say(line);
            return;
        }
        // The four values are shown with two decimals, into the redirect file when there is one.
        snprintf(line, sizeof line, "%.2f %.2f %.2f %.2f", cur[0], cur[1], cur[2], cur[3]);
        console_out_line(line);
        return;
    }
    // Only the three values passed on are checked; NaN and infinities are refused before anything
    // changes.
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
        console_say("world shader values must be finite numbers");
        return;
    }
    if (set_worldshader_value((unsigned)id, v[0], v[1], v[2]) != 0) {
        snprintf(line, sizeof line, "no world shader setting %i", id);
        console_say(line);
    }
}

// "data/shader/<name>" (relative, 256 bytes) and the same inside the base
// folder (full); 1 (and a message) for a name that is not a plain file name.
static int worldshader_path(const char *arg, char relative[256], char *full, int size)
{
    // The helper builds "data/shader/<name>" and refuses names that are not plain file names, so
    // nothing outside that folder is reached.
    if (worldshader_file_path(arg, relative, 256) != 0) {
        console_say("world shader files are plain names inside data/shader/");
        return 1;
    }
    console_game_path(relative, full, size);
    return 0;
}

static void cmd_loadworldshader(const ConsoleCommand *, const char *arg)
{
    char relative[256];
    char path[512];
    if (worldshader_path(arg, relative, path, sizeof path) != 0)
        return;
    // Loading needs no write check; only export goes through named_write_ok.
    if (read_worldshader_file(path) != 0) {
        char line[320];
        snprintf(line, sizeof line, "unable to load data/shader/%s", arg);
        console_say(line);
    }
}

static void cmd_exportworldshader(const ConsoleCommand *, const char *arg)
{
    char relative[256];
    char path[512];
    if (worldshader_path(arg, relative, path, sizeof path) != 0)
        return;
    // The write check uses the relative "data/shader/<name>", the write the joined path.
    if (!named_write_ok(relative) || write_worldshader_file(path) != 0) {
        char line[320];
        snprintf(line, sizeof line, "unable to export to data/shader/%s", arg);
        console_say(line);
    }
}

static void cmd_timecolor(const ConsoleCommand *, const char *arg)
{
    // Only in an online game; elsewhere the command is silent.
    if (game_type != GAME_ONLINE)
        return;
    int c = number_of(arg);
    char line[96];
    // Colours 0 to 67 are taken; anything else is refused with a message.
    if (c < 0 || c > 67) {
        snprintf(line, sizeof line, "Invalid input. Please enter a color between 0 and %i", 68);
        console_say(line);
        return;
    }
    choose_timer_colour(c);
    snprintf(line, sizeof line, "Time color changed to: %i", c);
    console_say(line);
}

static void cmd_smartcamera(const ConsoleCommand *, const char *arg)
{
    toggle_option(OPT_SMARTCAM, arg, "smart camera toggled on.", "smart camera toggled off.");
}

static void cmd_frameskip(const ConsoleCommand *, const char *arg)
{
    toggle_option(OPT_FRAMESKIP, arg, "Frame skipping toggled on.", "Frame skipping toggled off.");
}

static void cmd_ordereddrawing(const ConsoleCommand *, const char *arg)
{
    toggle_option(OPT_TRANSPARENCY, arg, "Ordered Drawing toggled on.", "Ordered Drawing toggled off.");
}

static void cmd_spec(const ConsoleCommand *, const char *)
{
    // The "joining spectators" line appears only after the send succeeded.
    if (is_online_game() && console_send_line("SPEC\n") == 0)
        console_say("joining spectators");
}

static void cmd_enter(const ConsoleCommand *, const char *)
{
    if (is_online_game() && console_send_line("ENTER\n") == 0)
        console_say("enter bout list");
}

// Saves the buddy list; 1 when the scripts' write ledger refused the save
// (a script's command over its bounds), which then changes nothing.
static int save_buddy_list()
{
    char path[512];
    console_game_path("data/buddies.txt", path, sizeof path);
    // A failed save counts as refused only when the ledger's refusal count rose during it; a save
    // that failed for another reason returns 0, so the caller keeps the change and says it was
    // made.
    unsigned refused_before = write_ledger_refusals();
    return save_buddies(path) != 0 && write_ledger_refusals() != refused_before;
}

static void cmd_addbuddy(const ConsoleCommand *, const char *arg)
{
    char line[CONSOLE_ARG_BYTES + 64];
    // A return of 2 means the name was already listed; nothing is saved then.
    if (add_buddy(arg, 0, 0) == 2) {
        snprintf(line, sizeof line, "%s is already in your buddies list.", arg);
        console_say(line);
        return;
    }
    if (save_buddy_list() != 0) {
        // The ledger refused the save, so the new entry is taken out again and the list matches
        // the file.
        remove_buddy(arg, 0);
        return;
    }
    snprintf(line, sizeof line, "%s was added to your buddies list.", arg);
    console_say(line);
}

static void cmd_removebuddy(const ConsoleCommand *, const char *arg)
{
    char line[CONSOLE_ARG_BYTES + 64];
    char kept[CONSOLE_ARG_BYTES];
    // The name is copied before removal so that it can be added back if the save is refused.
    n_strncpyz(kept, arg ? arg : "", sizeof kept);
    if (remove_buddy(arg, 0) != 0) {
        snprintf(line, sizeof line, "%s is not in your buddies list.", arg);
        console_say(line);
        return;
    }
    if (save_buddy_list() != 0) {
        add_buddy(kept, 0, 1);
        return;
    }
    snprintf(line, sizeof line, "%s was removed from your buddies list.", arg);
    console_say(line);
}

static void cmd_listbuddy(const ConsoleCommand *, const char *)
{
    if (buddy_count() == 0) {
        console_say("You didn't add any buddy yet. Use /addbuddy or /ab to add one.");
        console_say("e.g.: /addbuddy uke");
        return;
    }
    console_say("Your buddies:");
    // The count starts at 1 for the "Your buddies:" header; the chat window is only ever grown
    // here, never shrunk.
    int lines = 1;
    for (const char *name = first_buddy(); name; name = next_buddy()) {
        console_say(name);
        lines++;
    }
    if (lines > message_console.console_rows)
        set_chat_lines(lines);
}

static void cmd_motionblur(const ConsoleCommand *row, const char *arg)
{
    (void)row;
    set_option(OPT_MOTIONBLUR, number_of(arg));
    // Turning motion blur on restarts the video; turning it off only reports.
    if (get_option(OPT_MOTIONBLUR)) {
        console_say("Super Secret Motion Blur toggled on.");
        reinit_video();
    } else {
        console_say("Super Secret Motion Blur toggled off.");
    }
}

// ---- the server browser's commands -------------------------------------------------

static void cmd_list(const ConsoleCommand *, const char *)
{
    ServerBrowser *b = get_server_browser();
    if (!b)
        return;
    char line[400];
    // Servers are numbered from 1, the same numbers join takes.
    for (int i = 0; i < b->count; i++) {
        ServerEntry *e = browser_entry_at(b, i);
        // The listing stops at the first index the browser no longer holds.
        if (!e)
            break;
        const ServerInfo *s = entry_snapshot(e);
        // An unreachable server shows "No Connection.." in place of its description.
        if (s->reachable)
            snprintf(line, sizeof line, "#%i %s %i/%i %s", i + 1, s->address, s->info_count,
                     s->info_a, s->description);
        else
            snprintf(line, sizeof line, "#%i %s %i/%i No Connection..", i + 1, s->address,
                     s->info_count, s->info_a);
        console_out_line(line);
    }
    // The chat window is set to the server count even when the loop stopped early.
    set_chat_lines(b->count);
}

static void lower_ascii(char *text)
{
    // Only ASCII capitals are lowered, so the search compares bytes without any locale.
    for (; *text; text++)
        if (*text >= 'A' && *text <= 'Z')
            *text = (char)(*text - 'A' + 'a');
}

static void cmd_search(const ConsoleCommand *, const char *arg)
{
    ServerBrowser *b = get_server_browser();
    char wanted[256];
    // The search word is cut to 255 characters; the "searching for" line appears even without a
    // browser.
    n_strncpyz(wanted, arg ? arg : "", sizeof wanted);
    char line[400];
    snprintf(line, sizeof line, "searching for %s", wanted);
    console_say(line);
    if (!b)
        return;
    lower_ascii(wanted);
    // "*" matches every non-empty name.
    int every = strcmp(wanted, "*") == 0;
    int matches = 0;
    for (int i = 0; i < b->count; i++) {
        ServerEntry *e = browser_entry_at(b, i);
        if (!e)
            break;
        const ServerInfo *s = entry_snapshot(e);
        // Each non-empty player name is lowered and searched for the word; a hit prints the server
        // number and the name in its own case, so a server can show on several lines.
        for (int k = 0; k < SERVER_NAMES; k++) {
            if (!s->names[k][0])
                continue;
            char name[SERVER_NAME_SIZE];
            n_strncpyz(name, s->names[k], sizeof name);
            lower_ascii(name);
            if (!every && !strstr(name, wanted))
                continue;
            snprintf(line, sizeof line, "#%i %s", i + 1, s->names[k]);
            console_out_line(line);
            matches++;
        }
    }
    // The chat window is resized only when something matched.
    if (matches)
        set_chat_lines(matches);
}

static void cmd_join(const ConsoleCommand *, const char *arg)
{
    ServerBrowser *b = get_server_browser();
    int n = int_or_zero(arg, NUM_DECIMAL);
    // n is the 1-based number from list; zero, negatives and numbers past the count are all
    // "invalid server".
    ServerEntry *e = b && n >= 1 && n <= b->count ? browser_entry_at(b, n - 1) : nullptr;
    if (!e) {
        console_say("invalid server");
        return;
    }
    char address[SERVER_TEXT_SIZE];
    n_strncpyz(address, entry_snapshot(e)->address, sizeof address);
    // The address is noted as chosen only for the player, as in cmd_connect.
    if (console_running_origin == CONSOLE_FROM_PLAYER)
        note_chosen_server(address);
    connect_to_server(address);
}

static void cmd_refresh(const ConsoleCommand *, const char *)
{
    console_say("refreshing server list");
    // Only starts the browser thread; the new list arrives later.
    start_browser_thread();
}

// At most 16 words become arguments; argv has one more slot for the closing null.
enum { SYSTEM_ARGS = 16 };

// "data/bin/<app> [arguments]": the program must be a plain file name in
// data/bin; the rest of the line is split at blanks into its arguments.
int run_data_program(const char *line, char *path_out, int path_size)
{
    char copy[CONSOLE_ARG_BYTES];
    n_strncpyz(copy, line ? line : "", sizeof copy);
    char *argv[SYSTEM_ARGS + 1];
    int argc = 0;
    // The line is copied (cut to CONSOLE_ARG_BYTES) and split at blanks and tabs; words past the
    // sixteenth are dropped.
    for (char *save = nullptr, *word = strtok_r(copy, " \t", &save);
         word && argc < SYSTEM_ARGS; word = strtok_r(nullptr, " \t", &save))
        argv[argc++] = word;
    argv[argc] = nullptr;
    // 2 means no word at all or a program name that is not a plain file name.
    if (argc == 0 || !game_path_ok(argv[0], PATH_FOR_NAME))
        return 2;
    char relative[CONSOLE_ARG_BYTES + 16];
    char full[CONSOLE_ARG_BYTES + 288];
    snprintf(relative, sizeof relative, "data/bin/%s", argv[0]);
    console_game_path(relative, full, sizeof full);
    // path_out gets the full path even when the checks below then fail.
    if (path_out)
        n_strncpyz(path_out, full, path_size);
    struct stat st;
    // 3 means the file is missing, is not a regular file, or is not executable.
    if (stat(full, &st) != 0 || !S_ISREG(st.st_mode) || access(full, X_OK) != 0)
        return 3;
    // argv[0] stays the plain name while the full path is what is started; a start failure gives
    // 1.
    return start_program(full, argv, 0) == 0 ? 0 : 1;
}

static void cmd_system(const ConsoleCommand *, const char *arg)
{
    char line[CONSOLE_ARG_BYTES + 64];
    int r = run_data_program(arg, nullptr, 0);
    // Codes 2 and 3 get their own messages, any other non-zero a general one, and 0 is silent.
    if (r == 2) {
        snprintf(line, sizeof line, "system: %s is not a program in data/bin", arg);
        console_say(line);
    } else if (r == 3) {
        snprintf(line, sizeof line, "system: no program data/bin/%s", arg);
        console_say(line);
    } else if (r != 0) {
        snprintf(line, sizeof line, "system: unable to start %s", arg);
        console_say(line);
    }
}

// The window's size: at least 320 x 240 (the smallest layout of the pages),
// at most 8192 a side. A script's size stays within the screen, and never
// past 4096 a side: the window's buffers grow with it, outside any budget
// of the script's.
enum {
    RESOLUTION_MIN_WIDTH = 320,
    RESOLUTION_MIN_HEIGHT = 240,
    RESOLUTION_MAX = 8192,
    SCRIPT_RESOLUTION_MAX = 4096
};

int script_window_size_refusal(int width, int height, char *line, int size)
{
    // The screen size caps a script, itself capped at 4096; if the size cannot be read, 4096 a
    // side is used. Example: a 5120 x 2880 screen allows up to 4096 x 2880, so 4000 x 2000 passes
    // and 4500 x 2000 is refused.
    int screen_w = SCRIPT_RESOLUTION_MAX, screen_h = SCRIPT_RESOLUTION_MAX;
    if (screen_size(&screen_w, &screen_h) != 0)
        screen_w = screen_h = SCRIPT_RESOLUTION_MAX;
    if (screen_w > SCRIPT_RESOLUTION_MAX)
        screen_w = SCRIPT_RESOLUTION_MAX;
    if (screen_h > SCRIPT_RESOLUTION_MAX)
        screen_h = SCRIPT_RESOLUTION_MAX;
    if (width <= screen_w && height <= screen_h)
        return 0;
    // The reason is written only when a buffer is given; the result is 1 either way.
    if (line && size > 0)
        snprintf(line, (size_t)size, "resolution %i %i is larger than the screen (%i x %i)",
                 width, height, screen_w, screen_h);
    return 1;
}

int script_window_option_refusal(const char *name, int value, char *line, int size)
{
    // Only the width and height rows are checked, each against the other dimension's current
    // value; every other option returns 0.
    int row = option_row(name);
    if (row == OPT_WIDTH)
        return script_window_size_refusal(value, get_option(OPT_HEIGHT), line, size);
    if (row == OPT_HEIGHT)
        return script_window_size_refusal(get_option(OPT_WIDTH), value, line, size);
    return 0;
}

static void cmd_resolution(const ConsoleCommand *, const char *arg)
{
    int w = 0, h = 0;
    // Two positive integers are needed; anything less is ignored without a message.
    if (scan_ints(arg, NUM_ANY_BASE, {&w, &h}) < 2 || w <= 0 || h <= 0)
        return;
    char line[128];
    // These bounds hold for every origin; the screen limit is added only for scripts.
    if (w < RESOLUTION_MIN_WIDTH || h < RESOLUTION_MIN_HEIGHT || w > RESOLUTION_MAX ||
        h > RESOLUTION_MAX) {
        snprintf(line, sizeof line,
                 "resolution %i %i is out of range (width %i to %i, height %i to %i)", w, h,
                 (int)RESOLUTION_MIN_WIDTH, (int)RESOLUTION_MAX, (int)RESOLUTION_MIN_HEIGHT,
                 (int)RESOLUTION_MAX);
        console_say(line);
        return;
    }
    if (console_running_origin == CONSOLE_FROM_SCRIPT &&
        script_window_size_refusal(w, h, line, sizeof line)) {
        console_say(line);
        return;
    }
    set_resolution(w, h);
    // The layout is recomputed for the new size without colours, and the chat window is given its
    // current row count again so it fits the new layout.
    layout_screen(0);
    set_chat_lines(message_console.console_rows);
}

// Positions are kept inside a box far larger than any dojo.
enum { MOVE_LIMIT = 1000 };

static void cmd_moveplayer(const ConsoleCommand *, const char *arg)
{
    // A player number and three coordinates; coordinates not typed stay 0.
    int p = 0;
    double xyz[3] = {0, 0, 0};
    NumberScan scan = scan_text(arg);
    scan_int(&scan, NUM_ANY_BASE, &p);
    scan_doubles(&scan, {&xyz[0], &xyz[1], &xyz[2]});
    for (double v : xyz)
        if (!std::isfinite(v) || v < -MOVE_LIMIT || v > MOVE_LIMIT) {
            console_say("moveplayer: position out of range");
            return;
        }
    // A non-zero return means there is no such player.
    if (set_player_position(p, xyz[0], xyz[1], xyz[2]) != 0) {
        char line[64];
        snprintf(line, sizeof line, "moveplayer: no player %i", p);
        console_say(line);
    }
}

static void cmd_login(const ConsoleCommand *, const char *arg)
{
    char user[CONSOLE_ARG_BYTES] = "", password[CONSOLE_ARG_BYTES] = "";
    // A user name is required; a missing password leaves it empty, and its digest is sent all the
    // same.
    if (!arg || sscanf(arg, "%511s %511s", user, password) < 1)
        return;
    ServerConnection *c = get_game_connection();
    // Without a live game connection the command does nothing and says nothing.
    if (!c || !net_is_connected(c))
        return;
    sanitize_name(user);
    char digest[256];
    // The password itself is never sent, only its MD5 in hex, after the user name is sanitized.
    md5_hex_string(password, digest, sizeof digest);
    char line[CONSOLE_ARG_BYTES + 300];
    snprintf(line, sizeof line, "mlogin %s %s\n", user, digest);
    console_send_line(line);
}

static void cmd_listequipment(const ConsoleCommand *, const char *)
{
    const EquipmentRecord *e = get_equipment();
    char line[96];
    // The three equipment values are listed as "GHOST 0;a b c".
    snprintf(line, sizeof line, "GHOST 0;%i %i %i", e->values[0], e->values[1], e->values[2]);
    console_out_line(line);
}

// ---- the table -----------------------------------------------------------------

const ConsoleCommand console_command_table[CONSOLE_COMMANDS + 1] = {
    {"clear", "cl", "clear chat log", cmd_clear, 0, 1},
    {"jointsound", "js", "0|1", cmd_jointsound, 2, 1},
    {"help", "he", "print this help", cmd_help, 2, 1},
    {"loadmod", "lm", "classic.zmm", cmd_loadmod, 1, 0},
    {"zoomplayer", "zp", "0|1", cmd_zoomplayer, 1, 1},
    {"resolution", "re", "w h", cmd_resolution, 1, 0},
    {"quit", "qu", "", cmd_quit, 0, 0},
    {"loadplayer", "lp", "player name", cmd_loadplayer, 1, 1},
    {"povshot", "ps", "filename.pov", cmd_povshot, 1, 0},
    {"chatlines", "chl", "num", cmd_chatlines, 1, 1},
    {"smoothcamera", "smc", "0|1", cmd_smoothcamera, 2, 1},
    {"altimeter", "am", "0|1", cmd_altimeter, 2, 1},
    {"speedometer", "sm", "0|1", cmd_speedometer, 2, 1},
    {"echo", "ec", "<type> message", cmd_echo, 1, 1},
    {"emote", "em", "message", cmd_emote, 1, 1},
    {"centerprint", "cp", "message", cmd_centerprint, 1, 1},
    {"connect", "co", "ip:port", cmd_connect, 1, 0},
    {"set", "se", "<name> [value]", cmd_set, 2, 1},
    {"pass", "pa", "<password>", cmd_pass, 1, 0},
    {"exec", "ex", "<file.zms>", cmd_exec, 1, 0},
    {"exportworld", "ew", "<file.zmm>", cmd_exportworld, 1, 0},
    {"system", "sy", "<app>", cmd_system, 1, 0},
    {"option", "op", "<key> <#>", cmd_option, 1, 0},
    {"benchmark", "bm", "0|1", cmd_benchmark, 2, 1},
    {"setframes", "sf", "num", cmd_setframes, 1, 1},
    {"moveplayer", "mp", "p x y z", cmd_moveplayer, 1, 1},
    {"loadscript", "ls", "testlua.lua", cmd_loadscript, 1, 0},
    {"removehooks", "rh", "hook", cmd_removehooks, 1, 0},
    {"smartcamera", "sc", "0|1", cmd_smartcamera, 1, 1},
    {"rumblecam", "rc", "0|1", cmd_rumblecam, 1, 1},
    {"clearblood", "cb", "", cmd_clearblood, 0, 1},
    {"worldshader", "ws", "id x y z w", cmd_worldshader, 1, 1},
    {"loadworldshader", "lws", "shader.inc", cmd_loadworldshader, 1, 1},
    {"exportworldshader", "ews", "shader.inc", cmd_exportworldshader, 1, 0},
    {"frameskip", "fs", "0|1", cmd_frameskip, 2, 1},
    {"login", "lo", "user pwd", cmd_login, 2, 0},
    {"spec", "sp", "", cmd_spec, 0, 1},
    {"enter", "en", "", cmd_enter, 0, 1},
    {"timecolor", "tc", "c", cmd_timecolor, 2, 1},
    {"search", "sa", "playername", cmd_search, 2, 1},
    {"join", "jo", "serverid", cmd_join, 2, 0},
    {"list", "li", "", cmd_list, 0, 1},
    {"refresh", "rf", "", cmd_refresh, 0, 0},
    {"addbuddy", "ab", "playername", cmd_addbuddy, 1, 0},
    {"removebuddy", "rb", "playername", cmd_removebuddy, 1, 0},
    {"listbuddy", "lb", "", cmd_listbuddy, 0, 1},
    {"listequipment", "le", "", cmd_listequipment, 0, 1},
    {"ordereddrawing", "od", "0|1", cmd_ordereddrawing, 2, 1},
    {"motionblur", "grarrr", "0|1", cmd_motionblur, 2, 0},
    {nullptr, nullptr, nullptr, nullptr, 0, 0},
};

// A linear search testing each entry's name and then its alias; the first match wins and -1 means
// no command has that word.
int find_console_command(const char *word)
{
    for (int i = 0; console_command_table[i].name; i++)
        if (!strcmp(word, console_command_table[i].name) ||
            !strcmp(word, console_command_table[i].alias))
            return i;
    return -1;
}
