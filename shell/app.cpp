#include "shell/app.h"
#include "shell/menus.h"
#include "shell/widgets.h"

// GLEW comes before any other GL header.
#include "render/gl_draw.h"

#include <GL/freeglut.h>
#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bout.h"
#include "core/ghost.h"
#include "core/motors.h"
#include "core/newgame.h"
#include "core/blood.h"
#include "core/outward.h"
#include "core/records.h"
#include "core/replay_buffer.h"
#include "core/replay_file.h"
#include "core/rules.h"
#include "core/safe_file.h"
#include "core/world.h"
#include "net/client.h"
#include "net/connection.h"
#include "net/login.h"
#include "net/md5.h"
#include "net/net_handlers.h"
#include "platform/camera.h"
#include "platform/loop.h"
#include "platform/screenshot.h"
#include "platform/sound.h"
#include "render/meshes.h"
#include "render/outward.h"
#include "render/scene.h"
#include "render/shader_setup.h"
#include "script/hooks.h"
#include "script/write_ledger.h"
#include "shell/buddies.h"
#include "shell/console.h"
#include "shell/console_commands.h"
#include "shell/customs.h"
#include "shell/frame_layers.h"
#include "shell/game_control.h"
#include "shell/input.h"
#include "shell/online_glue.h"
#include "shell/options.h"
#include "core/palette.h"
#include "shell/povray.h"
#include "shell/script_api_links.h"
#include "shell/settings.h"
#include "shell/shader_links.h"
#include "platform/sound_triggers.h"
#include "render/ttf_text.h"
#include "render/glsl_programs.h"
#include "render/hud.h"
#include "script/api_game.h"
#include "net/browser.h"
#include "net/updater.h"
#include "render/floor_stains.h"
#include "render/trails.h"
#include "render/world_shader.h"
#include "render/ttf_text.h"
#include "platform/sound_triggers.h"


// ---- the objects --------------------------------------------------------------------

static TextLines *chat_input;
static ScrollList *menu_list;
static SetupKeyStore *setup_store;
static ServerBrowser *server_browser;
static WorkerThread *browser_thread;
static ServerConnection *game_connection;
static ScriptTextureTable *script_textures;
static ScriptEngine *script_engine;

ScrollList *get_menu_list() { return menu_list; }
SetupKeyStore *get_setup_store() { return setup_store; }
ServerBrowser *get_server_browser() { return server_browser; }
WorkerThread *get_browser_thread() { return browser_thread; }
ServerConnection *get_game_connection() { return game_connection; }
ScriptTextureTable *get_script_textures() { return script_textures; }
ScriptEngine *get_script_engine() { return script_engine; }
TextLines *get_chat_input() { return chat_input; }

void lend_menu_objects(ScrollList *list, TextLines *chat)
{
    menu_list = list;
    chat_input = chat;
}

void lend_server_browser(ServerBrowser *browser) { server_browser = browser; }

void lend_script_engine(ScriptEngine *engine) { script_engine = engine; }

int shell_objects_alive()
{
    return chat_input && menu_list && setup_store && server_browser && browser_thread &&
           game_connection && script_textures && script_engine;
}

void create_browser_thread()
{
    delete browser_thread;
    browser_thread = new WorkerThread();
    browser_thread->started = 0;
    browser_thread->delay_ms = 1;
}

int is_connected() { return game_connection && game_connection->connected; }
int is_online_game() { return game_type == GAME_ONLINE && is_connected(); }

int online_game_lost() { return game_type == GAME_ONLINE && !is_connected() && !client_connecting(); }

void reconnect_advice(char *out, int size)
{
    if (!out || size < 1)
        return;
    char address[NET_HOST_BYTES + 16];
    if (server_address_text(address, sizeof address) != 0 || !address[0])
        n_strncpyz(address, "host:port", sizeof address);
    snprintf(out, (size_t)size, "To reconnect, press T and type /connect %s", address);
}

// ---- replays ------------------------------------------------------------------------

int read_replay_file(const char *path)
{
    // A file the game still holds from its last read is not read again:
    // the replays behind the menu play the same file over and over.
    int before = replay_read_before(path);
    if (before >= 0)
        return before;
    return read_replay(path);
}

// ---- what the layers below call ----------------------------------------------------

static int camera_option(const char *name)
{
    int row = option_row(name);
    return row < 0 ? -1 : get_option(row);
}

static void core_begin_replay() { begin_replay(0); }
static void core_toggle_game_paused(int frames) { toggle_game_paused(frames); }

// Set once on_start has opened the first match; the scripts' camera hook
// waits for it (their draw hooks run in the loop's frames, which come after).
static int first_match_open;

static void reset_camera(double degrees) { reset_camera_view(&match_state, (int)degrees); }

// GLUT may be set up once per process.
static void start_glut(int *argc, char **argv)
{
    static int started;
    if (!started)
        glutInit(argc, argv);
    started = 1;
}
static int start_fonts() { return TTF_Init() == 0 ? 0 : 1; }

static void reset_draw_state()
{
    for (int k = 0; k < 3; k++)
        remembered_clear_colour[k] = 1.0f;
    texture_generation_flag = 0;
}

// A new online game lays out its buttons: the play buttons for a fighter;
// a spectator has no turn to play and keeps only the ghost and help buttons.
static void layout_game_buttons(int spectator)
{
    if (!spectator) {
        show_play_buttons();
        return;
    }
    hide_all_buttons();
    control_bar[CB_GHOST].visible = 1;
    control_bar[CB_HELP].visible = 1;
}

// Whether a drop's collision sphere reaches the floor: the drop is drawn at
// its own small size but collides with a larger sphere, so a drop that
// lies on the floor has its centre that sphere's radius up.
static int drop_on_floor(const BloodDrop *d)
{
    if (!d->geom)
        return 0;
    if (live_ground) {
        dContactGeom contact;
        return dCollide(d->geom, live_ground, 1, &contact, sizeof contact) > 0;
    }
    double reach = dGeomGetClass(d->geom) == dSphereClass ? dGeomSphereGetRadius(d->geom) : 0;
    return dBodyGetPosition(d->body)[2] <= reach + 0.02;   // false for not a number
}

// A blood drop that touched the floor leaves a stain where it landed (the
// renderer keeps stains only on the shader path with "bloodstains" on); one
// that hit a fighter or an object above the floor leaves none.
void stain_where_blood_landed(int drop, double speed)
{
    const BloodDrop *d = get_blood_drop(drop);
    if (!d || !d->body || !(speed > 0))
        return;
    const dReal *p = dBodyGetPosition(d->body);
    const dReal *v = dBodyGetLinearVel(d->body);
    double size = d->size > 0 ? d->size : 0.01;
    if (!drop_on_floor(d))
        return;
    const float point[3] = {(float)p[0], (float)p[1], 0.0f};
    const float velocity[3] = {(float)v[0], (float)v[1], (float)v[2]};
    add_blood_stain(point, velocity, (float)size, d->colour);
}

// ---- the records of calls upward ----------------------------------------------------
// One fill function per record, each assigning every slot in the order of
// its header, so that a header and its filler read side by side. Nothing
// here creates anything: main fills the records before anything else runs,
// and start-up checks that no slot is empty.

// The updater process's id; -1 while none runs. main starts it; exit_program
// and the end of main stop it.
static int updater_pid = -1;

void note_updater_started(int pid) { updater_pid = pid; }

void stop_running_updater()
{
    if (updater_pid > 0)
        stop_updater(updater_pid);
    updater_pid = -1;
}

static void script_enter_frame() { fire_enter_frame(script_engine); }
static void script_end_game(int code) { fire_end_game(script_engine, code); }
static void script_enter_freeze() { fire_enter_freeze(script_engine); }
static void announce_result() { announce_game_result(&match_state); }
static void run_script_request(const char *request) { load_script_file(script_engine, request); }
static int banner_showing() { return banner_alpha(frame_tick) >= 0 ? 1 : 0; }
static void load_looks_at_game_start() { load_fighter_looks(1); }

void fill_core_outward()
{
    CoreOutward &o = core_outward;
    o.echo = console_echo;
    o.draw_frame_layers = draw_frame_layers;
    o.hook_enter_frame = script_enter_frame;
    o.hook_end_game = script_end_game;
    o.hook_enter_freeze = script_enter_freeze;
    o.play_motion_sounds = play_motion_sounds;
    o.play_score_sounds = play_score_sounds;
    o.announce_game_result = announce_result;
    o.on_turn_alert = on_turn_alert;
    o.update_trails = update_trails;
    o.commit_turn = commit_turn;
    o.begin_replay = core_begin_replay;
    o.play_next_replay = play_next_replay;
    o.toggle_game_paused = core_toggle_game_paused;
    o.is_connected = is_connected;
    o.get_option = option_by_name;
    o.player_blood_colour = player_blood_colour;
    o.on_blood_hit = stain_where_blood_landed;
    o.run_script = run_script_request;
    o.parse_customs_line = customs_line_for_player;
    o.clear_customs = clear_customs_for_player;
    o.clear_floor_stains = clear_blood_stains;
    o.show_banner = core_show_banner;
    o.banner_showing = banner_showing;
    o.reset_camera = reset_camera;
    o.reset_trails = reset_trails;
    o.load_fighter_looks = load_looks_at_game_start;
    o.layout_game_buttons = layout_game_buttons;
    o.close_connection = net_disconnect;
    o.clear_spectators = clear_spectator_names;
    o.sync_spectators = sync_spectator_names;
    o.run_console_command = run_console_command;
    o.set_ghost_equipment = set_ghost_equipment;
    o.hook_announce = announce_to_scripts;
    o.is_buddy = is_buddy_name;
    o.file_write_begins = write_ledger_file_begins;
    o.file_write_ends = write_ledger_file_ends;
    o.file_written = write_ledger_file_written;
    o.stop_updater = stop_running_updater;
}

static void show_drawn_cursor(int visible) { drawn_cursor.visible = visible; }
static int drawn_cursor_in_use() { return drawn_cursor.in_use; }
// Scripts see no frame before the first match is open: the start-up's own
// camera resets (menus, layout) pass the hook by.
static int script_camera() { return first_match_open ? fire_camera(script_engine) : 0; }

// The quit watchdog's save: only settings that were read are written back.
static void save_settings_if_read()
{
    if (stored_options_applied)
        save_settings();
}

void fill_platform_outward()
{
    PlatformOutward &o = platform_outward;
    o.init_glut = start_glut;
    o.init_fonts = start_fonts;
    o.reset_draw_state = reset_draw_state;
    o.set_perspective_fov = set_perspective_fov;
    o.load_world_shader_preset = load_worldshader_preset;
    o.load_render_resources = load_render_resources;
    o.shutdown_renderer = shutdown_renderer_with_shader_objects;
    o.reload_all_player_looks = reload_all_player_looks;
    o.init_session = start_session_then_echo;
    o.save_all_at_exit = save_all_at_exit;
    o.save_settings_now = save_settings_if_read;
    o.on_mouse_move = on_mouse_move;
    o.pick_joint = platform_pick;
    o.selected_joint_screen_pos = selected_joint_screen_pos;
    o.set_drawn_cursor_visible = show_drawn_cursor;
    o.custom_cursor_in_use = drawn_cursor_in_use;
    o.pov_begin_animation = pov_begin_animation;
    o.pov_write_frame = pov_write_frame;
    o.pov_end_animation = pov_end_animation;
    o.camera_option = camera_option;
    o.camera_hook = script_camera;
    o.write_scene = pov_write_scene;
    o.set_shaders_enabled = set_shaders_enabled;
}

static int console_lines() { return message_console.line_count; }
static int console_capacity() { return console_window_rows(view_height); }
static int current_menu_state() { return (int)menu_state; }
static const char *fighter_display_text(int p)
{
    const PlayerCustoms *c = get_player_customs(p);
    return c ? c->text : "";
}
static int joint_commandable() { return can_command_joint(0); }
static int pointer_pick_kind() { return (int)pick_kind; }
// The scripts' textures follow the renderer's GL resources.
static void reload_textures_of_scripts()
{
    script_gl_ready = 1;
    reload_script_textures(script_texture_table);
}
static void free_textures_of_scripts()
{
    unload_script_textures(script_texture_table);
    script_gl_ready = 0;
}

void fill_render_outward()
{
    RenderOutward &o = render_outward;
    o.console_line_count = console_lines;
    o.console_capacity = console_capacity;
    o.console_set_rows = hud_console_set_rows;
    o.console_scroll = hud_console_scroll;
    o.menu_state = current_menu_state;
    // The spectators start below the bout list's names.
    o.spectator_offset = spectator_row_offset;
    o.fighter_display_text = fighter_display_text;
    o.can_command_joint = joint_commandable;
    o.pick_kind = pointer_pick_kind;
    o.reload_script_textures = reload_textures_of_scripts;
    o.free_script_textures = free_textures_of_scripts;
}

void fill_client_links()
{
    ClientLinks &o = client_links;
    o.start_online_game = start_game_on_new_server;
    o.clear_banner = clear_banner;
}

static void echo_without_hook(const char *text, int kind) { echo_message_nohook(text, kind, 1); }
static void open_menu_page(int page) { switch_menu(page); }
static int script_error_flag() { return script_engine ? script_engine->error_flag : 0; }
static void open_url(const char *url) { launch_browser(url); }
static int chat_compact_rows() { return message_console.compact_rows; }
static int chat_full_rows() { return message_console.full_rows; }

void fill_script_shell()
{
    ScriptShell &o = script_shell;
    o.echo_nohook = echo_without_hook;
    o.find_option = script_find_option;
    o.set_option = script_set_option_with_shaders;
    o.switch_menu = open_menu_page;
    o.begin_new_game = begin_new_game;
    o.exit_replay = exit_replay;
    o.error_flag = script_error_flag;
    o.launch_browser = open_url;
    o.load_player_custom = load_player_custom;
    o.select_player = set_selected_player;
    o.commit_turn = commit_selected_turn;
    o.send_server_line = game_send_line;
    o.lost_contact = lost_contact;
    o.custom_colour = custom_colour;
    o.push_look = push_customs_colours;
    o.set_custom_decal = set_custom_decal;
    o.reload_player_textures = reload_player_textures;
    o.console_rows_shown = console_rows_shown;
    o.console_compact_rows = chat_compact_rows;
    o.console_full_rows = chat_full_rows;
    o.console_line_kind = console_line_kind;
    o.draw_console_line = draw_console_line;
    o.draw_console_at = draw_console_at;
    o.draw_say_box = draw_say_box_at;
    o.chat_input = get_chat_input;
}

void fill_app_callbacks(AppCallbacks *callbacks)
{
    callbacks->start = on_start;
    callbacks->step = app_step;
    callbacks->key = on_key;
    callbacks->mouse_button = on_mouse_button;
    callbacks->mouse_motion = on_mouse_motion;
}

void fill_outward_records()
{
    fill_core_outward();
    fill_platform_outward();
    fill_render_outward();
    fill_client_links();
    fill_script_shell();
}

// What start-up connects beside the records: the option rows the platform
// reads, the sound's music switch, the renderer's option switches, the
// console's layout, the control bar, the trails and the server list with
// its browser thread.
static void connect_objects()
{
    platform_options.width = &option_table[OPT_WIDTH].value;
    platform_options.height = &option_table[OPT_HEIGHT].value;
    platform_options.antialiasing = &option_table[OPT_ANTIALIASING].value;
    platform_options.fullscreen = &option_table[OPT_FULLSCREEN].value;
    platform_options.frameskip = &option_table[OPT_FRAMESKIP].value;
    platform_options.noreload = &option_table[OPT_NORELOAD].value;
    music_option = &option_table[OPT_MUSIC].value;
    init_console_layout();
    create_control_bar(view_width, view_height);
    bind_render_option_refs();
    start_trails();
    start_online();
}

// ---- start-up -------------------------------------------------------------------------

// The records through which the lower libraries call up into this one,
// each of nothing but function pointers, and the platform's record of the
// shell's handlers. Every slot is filled by its fill function; one left
// empty stops the start (a developer's fault).
static_assert(sizeof(CoreOutward) % sizeof(void (*)()) == 0, "CoreOutward holds only slots");
static_assert(sizeof(PlatformOutward) % sizeof(void (*)()) == 0, "PlatformOutward holds only slots");
static_assert(sizeof(RenderOutward) % sizeof(void (*)()) == 0, "RenderOutward holds only slots");
static_assert(sizeof(ScriptShell) % sizeof(void (*)()) == 0, "ScriptShell holds only slots");
static_assert(sizeof(ClientLinks) % sizeof(void (*)()) == 0, "ClientLinks holds only slots");
static_assert(sizeof(AppCallbacks) % sizeof(void (*)()) == 0, "AppCallbacks holds only slots");

int check_outward_records(const AppCallbacks *callbacks)
{
    const struct {
        const char *name;
        const void *record;
        size_t size;
    } records[] = {
        {"core_outward", &core_outward, sizeof core_outward},
        {"platform_outward", &platform_outward, sizeof platform_outward},
        {"render_outward", &render_outward, sizeof render_outward},
        {"script_shell", &script_shell, sizeof script_shell},
        {"client_links", &client_links, sizeof client_links},
        {"app_callbacks", callbacks, sizeof *callbacks},
    };
    int empty = 0;
    for (const auto &r : records) {
        int slot = first_empty_slot(r.record, r.size);
        if (slot >= 0) {
            fprintf(stderr, "Start-up left slot %d of %s empty\n", slot, r.name);
            empty++;
        }
    }
    return empty;
}

// Code built with AddressSanitizer runs some times slower than the release
// build the budgets are set for (every copy and allocation is checked).
#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_SLOWDOWN 3
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_SLOWDOWN 3
#endif
#endif
#ifndef SANITIZED_SLOWDOWN
#define SANITIZED_SLOWDOWN 1
#endif

static void create_objects()
{
    // What the game says on standard error while a script runs is the
    // script's to pay for (before the scripts' io library takes the stream).
    if (write_ledger_count_terminal() != 0)
        fprintf(stderr, "Unable to count the scripts' lines on standard error\n");
    chat_input = new TextLines();
    text_lines_init(chat_input, 32);
    menu_list = new ScrollList();
    menu_list->visible_rows = 5;
    setup_store = new SetupKeyStore("default.cfg");
    load_buddies(BUDDIES_PATH);
    server_browser = new ServerBrowser();
    n_strncpyz(server_browser->path, servers_file_path, sizeof server_browser->path);
    create_browser_thread();
    game_connection = new ServerConnection();
    net_reset(game_connection);
    lend_game_connection(game_connection);
    script_textures = new ScriptTextureTable();
    init_script_textures(script_textures);
    script_texture_table = script_textures;
    script_engine = new ScriptEngine();
    script_time_scale = SANITIZED_SLOWDOWN;
    create_script_engine(script_engine);
}

static void delete_objects()
{
    if (script_engine)
        destroy_script_engine(script_engine);
    delete script_engine;
    script_engine = nullptr;
    destroy_script_textures(script_textures);
    script_texture_table = nullptr;
    delete script_textures;
    script_textures = nullptr;
    if (chat_input)
        text_lines_free(chat_input);
    delete chat_input;
    chat_input = nullptr;
    delete menu_list;
    menu_list = nullptr;
    delete setup_store;
    setup_store = nullptr;
    clear_buddies();
    init_name_list();
    delete browser_thread;
    browser_thread = nullptr;
    delete server_browser;
    server_browser = nullptr;
    if (game_connection)
        net_quit(game_connection);
    lend_game_connection(nullptr);
    delete game_connection;
    game_connection = nullptr;
}

int app_run(int argc, char **argv)
{
    // main has filled the records of calls upward (a test fills them and
    // puts in what it watches); start-up checks them below.
    if (parse_command_line(argc, argv) != 0)
        print_usage();

    AppCallbacks callbacks = {};
    fill_app_callbacks(&callbacks);

    // The start-up script sets options, some through the renderer's switches.
    bind_render_option_refs();
    // The game server's and the server browser's lines.
    if (register_server_commands() != 0)
        exit_program(1);
    hold_script_echo(1);
    create_objects();
    game_init();
    connect_objects();
    hold_script_echo(0);
    if (check_outward_records(&callbacks) != 0)
        exit_program(1);

    platform_main(argc, argv, get_option(OPT_WIDTH), get_option(OPT_HEIGHT), &callbacks);

    // "QUIT\n" to a server still connected.
    net_quit(game_connection);
    delete_objects();
    free_console_list();
    game_shutdown();
    return 0;
}

void init_session()
{
    fill_default_rules(1, &mp_rules);
    match_state.turn_end = 0;
    match_state.turn_seconds = 4;
    match_state.end_deadline = 0;
    match_state.frames_recorded = 0;
    match_state.replay_frame = 0;
    // What writers killed before their commit left behind (settings,
    // replays, customs, screenshots, the data tree's own files).
    remove_stale_temps(".", 2);
    // Offline defaults, the stored options and rules, and a mod named on
    // the command line as the mod of the next offline game.
    load_settings();
    // The stored login, when there is one, names the local player; the
    // user's equipment file comes with it.
    if (login_load(login_nick, login_password) == 0) {
        set_local_user(login_nick);
        set_local_password(login_password);
        load_user_equipment();
    }
    // The player's own console script, when there is one (once a run).
    run_profile_script();
    clear_console();
    // Said once the console is clear, so that the player sees it.
    tell_settings_kept(get_setup_store());
    // The buttons for the window as it was made.
    place_control_bar(view_width, view_height);
    int menu = cmdline_replay_count ? 0 : 13;
    switch_menu(menu);
    set_caption_text(program_version);
}

void on_start()
{
    if (cmdline_replay_count != 0) {
        // Playback begins whether or not the file could be read.
        read_replay_file(cmdline_replay);
        replay_mode = REPLAY_PLAYING;
        scan_replays();
        begin_replay(0);
        reset_camera_view(&match_state, 0);
    } else if (scan_replays() == -1) {
        fprintf(stderr, "No replays found in replay/\n");
        if (!is_online_game()) {
            begin_new_game();
        } else if (game_send_line("READY\n") == 0) {
            // sent: the server's lines make the fighters ready
        } else {
            echo_message("Disconnected. Lost contact with server", MSG_INGAME);
            game_close_connection();
            game_connection->connected = 0;
            clear_bout_list();
        }
    } else {
        replay_mode = REPLAY_CYCLE;
        char path[FILE_NAME_BYTES + 16];
        snprintf(path, sizeof path, "replay/%s", replay_files.names[0]);
        if (read_replay_file(path) == 0)
            begin_replay(0);
        reset_camera_view(&match_state, 0);
    }
    // Sound and music come on whichever way the first match began.
    set_sound_on();
    if (get_option(OPT_MUSIC) != 0)
        start_music(0);
    // The drawn cursor or the system one, as set.
    set_custom_cursor(get_option(OPT_CURSOR) != 0);
    first_match_open = 1;
}
