// Building, rebuilding and destroying the physics world of a match, the
// one-time game start-up, the collision tables and the blood drops and mouse
// ray the world carries.
#include "core/world.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/collide.h"
#include "core/command.h"
#include "core/outward.h"
#include "core/palette.h"
#include "core/mod.h"
#include "core/replay_buffer.h"
#include "core/rules.h"
#include "core/sane.h"
#include "core/step.h"
#include "core/text.h"
#include "core/world_build.h"

// Pool of GeomInfo entries handed out in order by new_geom_info and attached as user data to geoms
// and bodies; each entry's serial is its index, and destroy_world sets the count back to 0, so the
// next build reuses the pool from the start.
GeomInfo geom_info[MAX_GEOM_INFO];
int32_t geom_info_count;

// Both tables are indexed by a collision-table row (1 to 4 for fighters, 9 to 12 for ghosts, 7 for
// blood drops, 0 for anything without a valid record) and filled by fill_collision_tables, which
// must run before any build.
uint32_t category_bit[COLLIDE_BITS];
uint32_t collide_mask[COLLIDE_BITS];
uint32_t severed_mask;

// The drop bodies and shapes are made by create_blood_drops and dropped by destroy_world's memset;
// the default colour may be replaced from the palette at creation.
BloodDrop blood_drops[NUM_BLOOD_DROPS];
float default_blood_colour[3] = {0.6f, 0.0f, 0.0f};

// Filled by store_stance; stance_count is one past the highest slot written, not the number of
// named slots.
StanceSlot stance_slots[NUM_STANCES];
int32_t stance_count;

// Handles of the live world; all are null while no world exists, which build_world, destroy_world
// and the create functions test before acting.
dWorldID physics_world;
dSpaceID live_space;
dSpaceID ghost_space;
dSpaceID blood_space;
dJointGroupID contact_group;
dGeomID live_ground;
dGeomID ghost_ground;
dGeomID mouse_ray;
EnvBody *env_bodies[NUM_ENV_OBJECTS];
EnvBody *ghost_env_bodies[NUM_ENV_OBJECTS];
double world_step_size = 0.006;

// Copies of the built-in tables made by game_init, so that changes to a template leave
// builtin_body_table and builtin_joint_table as they are.
BodyDef default_body_templates[BODY_TABLE_ROWS];
JointDef default_joint_templates[JOINT_TABLE_ROWS];

// Set once ODE is initialised and its handlers routed; only game_shutdown clears it after
// dCloseODE, so repeated destroy and build cycles initialise ODE a single time.
static int ode_ready;
// The body table of the fighter that build_player is building.
static const BodyDef *building_bodies;
// Collision-table row of each record, kept from its build.
static int record_row[MAX_PLAYERS];

// Body -> the joint that is stored in the body's GeomInfo.
static const uint8_t body_joint_map[NUM_BODIES] = {
    0, 0, 3, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 16, 18, 19};

// Record i of a build takes name i and offset i; ghost k reuses fighter k's offset and tables with
// its own name.
static const char *const fighter_names[MAX_FIGHTERS] = {"kasu", "uke", "player3", "player4"};
static const char *const ghost_names[MAX_FIGHTERS] = {"GHOST1", "GHOST2", "GHOST3", "GHOST4"};
static const double fighter_offsets[MAX_FIGHTERS][3] = {
    {0, 0, -0.05}, {0, -1, 0}, {-1, 0, -0.05}, {-1, -1, 0}};

// The body numbers treated as hands and feet, which get the wider category in body_category and
// build_player.
static int is_hand_or_foot(int b) { return b == 11 || b == 12 || b == 19 || b == 20; }

// Out-of-range bodies print a line and give 255 rather than reading past body_joint_map; in range,
// e.g. body 2 gives joint 3.
static int body_joint(int body)
{
    if (body < 0 || body >= NUM_BODIES) {
        fprintf(stderr, "selected_body missing joint for body nr %i\n", body);
        return 255;
    }
    return body_joint_map[body];
}

// An entry that names nothing yet.
void clear_geom_info(GeomInfo *g, int serial)
{
    // The -1 sentinels mark the player, part, body, joint and drop as unset, since 0 is a valid
    // value for each; serial is the entry's pool index.
    memset(g, 0, sizeof *g);
    g->serial = serial;
    g->player = -1;
    g->part = -1;
    g->body = -1;
    g->joint = -1;
    g->drop = -1;
}

// Returns null once MAX_GEOM_INFO entries are out, so each caller checks the pointer before
// filling it; a full pool still lets the geom be built, with null data.
GeomInfo *new_geom_info()
{
    if (geom_info_count >= MAX_GEOM_INFO) {
        fprintf(stderr, "geom info table full\n");
        return nullptr;
    }
    GeomInfo *g = &geom_info[geom_info_count];
    clear_geom_info(g, geom_info_count++);
    return g;
}

// In ODE two geoms are tested against each other when either's category bits meet the other's
// collide bits.
void set_bits(dGeomID g, uint32_t category, uint32_t collide)
{
    dGeomSetCategoryBits(g, category);
    dGeomSetCollideBits(g, collide);
}

// ---- collision tables ------------------------------------------------------

void fill_collision_tables()
{
    // Row k's category is 1 << (k - 1): row 1 gives 1, row 9 gives 256, row 13 gives 4096. Row 0
    // stays zero in both tables, so a geom given row 0 collides with nothing through these masks.
    category_bit[0] = 0;
    for (int k = 1; k < COLLIDE_BITS; k++)
        category_bit[k] = 1u << (k - 1);
    collide_mask[0] = 0;
    // Each fighter row takes the other three of the first four category bits plus 16 and 32; for
    // row 1, (15 & ~1) | 16 | 32 = 14 | 48 = 62.
    for (int k = 1; k <= 4; k++)
        collide_mask[k] = (15u & ~category_bit[k]) | 16u | 32u;
    collide_mask[5] = 8191u & ~64u;
    collide_mask[6] = 0;
    collide_mask[7] = 128;
    collide_mask[8] = 0;
    // Each ghost row takes the other ghost bits among 256 to 2048 plus 32 and 4096; for row 9,
    // (3840 & ~256) | 32 | 4096 = 3584 | 4128 = 7712.
    for (int k = 9; k <= 12; k++)
        collide_mask[k] = ((256u | 512u | 1024u | 2048u) & ~category_bit[k]) | 32u | 4096u;
    collide_mask[13] = 8096;
    severed_mask = 191;
}

// An invalid record gives row 0, whose category and collide masks are both 0.
int record_bits_row(int record)
{
    return valid_record(record) ? record_row[record] : 0;
}

// Hands and feet also carry their row's collide mask as categories, so geoms whose collide bits
// name any of those categories test against them too; e.g. record row 1 gives 1 | 62 = 63.
uint32_t body_category(int record, int body)
{
    int k = record_bits_row(record);
    if (is_hand_or_foot(body))
        return category_bit[k] | collide_mask[k];
    return category_bit[k];
}

// Ground contact comes from the built-in table's flag, whatever body table the record was built
// with.
uint32_t body_collide(int record, int body)
{
    int k = record_bits_row(record);
    uint32_t c = collide_mask[k];
    if (body >= 0 && body < NUM_BODIES && builtin_body_table[body].ground_flag)
        c |= GROUND_BIT;
    return c;
}

// Joint spheres always meet the ground, matching the bits build_player gives them.
uint32_t sphere_collide(int record)
{
    return collide_mask[record_bits_row(record)] | GROUND_BIT;
}

// ---- start-up ---------------------------------------------------------------

static void fill_default_appearance(Appearance *a)
{
    // Colour slots below NUM_BODIES come from the body table, the next ones up to NUM_PARTS from
    // the joint table, and any beyond are white (1.0).
    for (int i = 0; i < APPEARANCE_SCALES; i++)
        a->scale[i] = 1.0f;
    for (int i = 0; i < APPEARANCE_COLOURS; i++) {
        const float *c = nullptr;
        if (i < NUM_BODIES)
            c = builtin_body_table[i].colour;
        else if (i < NUM_PARTS)
            c = builtin_joint_table[i - NUM_BODIES].colour;
        for (int k = 0; k < 3; k++)
            a->colour[i][k] = c ? c[k] : 1.0f;
    }
}

// Fills the collision tables first because build_world reads them; a failed replay-buffer
// allocation ends the program. Every player slot of the default world points at the shared
// templates, which build_world's shared-stance test then sees as equal.
void game_init()
{
    fill_collision_tables();
    memset(&default_world, 0, sizeof default_world);
    if (alloc_replay_buffer() != 0) {
        fprintf(stderr, "Unable to allocate the replay buffer\n");
        exit_program(1);
    }
    memcpy(default_joint_templates, builtin_joint_table, sizeof default_joint_templates);
    memcpy(default_body_templates, builtin_body_table, sizeof default_body_templates);
    for (int i = 0; i < MAX_PLAYERS; i++) {
        default_world.body_tables[i] = default_body_templates;
        default_world.joint_tables[i] = default_joint_templates;
    }
    fill_default_appearance(&default_world.appearance);
    default_world.gravity[0] = 0;
    default_world.gravity[1] = 0;
    default_world.gravity[2] = -9.82f;
    default_world.ground_mu = 10000;

    memset(&match_state, 0, sizeof match_state);
    own_player_index = -1;
    replay_mode = REPLAY_CYCLE;
    own_id = -1;
    games_counter = 1;
    match_state.num_players = 2;
    match_state.game_paused = 1;
    match_state.ghost_progress = 1.0f;
    match_state.ghost_length = 100;
    for (int i = 0; i < 4; i++) {   // the result lists are -1 padded
        match_state.winners[i] = -1;
        match_state.losers[i] = -1;
    }
    for (int i = 0; i < MAX_FIGHTERS; i++) {
        players[i].touch_first = 0;
        players[i].touch_last = 0;
        players[i].touch_time = 0;
    }
    // Built with the match state set above, so two fighters and two ghosts.
    build_world(&default_world);
}

// The world is destroyed while ODE is still open, and ODE is closed only if build_world opened it.
void game_shutdown()
{
    destroy_world();
    free_replay_buffer();
    if (ode_ready) {
        dCloseODE();
        ode_ready = 0;
    }
}

// ---- stances ----------------------------------------------------------------

static void store_stance(int slot, int record, const char *name, const double origin[3])
{
    // Slots outside the table are ignored; bodies not yet created are skipped and keep whatever
    // the slot held.
    if (slot < 0 || slot >= NUM_STANCES)
        return;
    StanceSlot *s = &stance_slots[slot];
    n_strncpyz(s->name, name, sizeof s->name);
    for (int k = 0; k < 3; k++)
        s->origin[k] = origin[k];
    for (int b = 0; b < NUM_BODIES; b++) {
        dBodyID body = players[record].body[b];
        if (!body)
            continue;
        const dReal *p = dBodyGetPosition(body);
        const dReal *q = dBodyGetQuaternion(body);
        for (int k = 0; k < 3; k++)
            s->position[b][k] = p[k];
        for (int k = 0; k < 4; k++)
            s->quaternion[b][k] = q[k];
    }
    // The count grows to the highest slot written plus one; storing slot 2 into an empty table
    // makes it 3.
    if (slot + 1 > stance_count)
        stance_count = slot + 1;
}

// ---- the physics engine's messages -------------------------------------------------
// ODE reports through three handlers of its own. Its messages (the solver's
// "LCP internal error" and the like, which a match may give many times) go
// out as the game's diagnostic lines, each kind (number and text) once a
// match. Its errors and failed checks are fatal to it: their handlers must
// never return into the engine, so they end the program after their line.

enum { PHYSICS_MESSAGE_KINDS = 32, PHYSICS_KIND_TEXT = 128 };
// Each entry is one kind already printed: a message number and the first 127 characters of its
// format.
static struct {
    int number;
    char text[PHYSICS_KIND_TEXT];
} physics_kinds_said[PHYSICS_MESSAGE_KINDS];
static int physics_kinds_count;

// Clearing the count lets every kind be printed again.
void forget_physics_messages() { physics_kinds_count = 0; }

// Works on a copy so the caller's argument list stays unused; texts longer than the buffer are cut
// to fit.
static void physics_text(char *out, size_t size, const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    vsnprintf(out, size, format ? format : "", copy);
    va_end(copy);
}

// Two formats that differ only after their first 127 characters count as one kind; the check uses
// the format, so the same kind with different values is printed once.
static void physics_message(int number, const char *format, va_list args)
{
    // The kind is the message's number and its text before the values go in.
    char kind[PHYSICS_KIND_TEXT];
    n_strncpyz(kind, format ? format : "", sizeof kind);
    for (int i = 0; i < physics_kinds_count; i++)
        if (physics_kinds_said[i].number == number && strcmp(physics_kinds_said[i].text, kind) == 0)
            return;
    // Past the table's end nothing more is said this match.
    if (physics_kinds_count >= PHYSICS_MESSAGE_KINDS)
        return;
    physics_kinds_said[physics_kinds_count].number = number;
    memcpy(physics_kinds_said[physics_kinds_count].text, kind, sizeof kind);
    physics_kinds_count++;
    char text[512];
    physics_text(text, sizeof text, format, args);
    print_diagnostic("ODE: %s\n", text);
}

// Marked noreturn because ODE must not get control back after an error or failed check;
// exit_program ends the program after the line.
[[noreturn]] static void physics_error(int number, const char *format, va_list args)
{
    char text[512];
    physics_text(text, sizeof text, format, args);
    print_diagnostic("ODE error %d: %s\n", number, text);
    exit_program(1);
}

// Debug reports (failed checks) share the error handler, so both end the program.
static void route_physics_messages()
{
    forget_physics_messages();
    dSetMessageHandler(physics_message);
    dSetErrorHandler(physics_error);
    dSetDebugHandler(physics_error);
}

// ---- building ----------------------------------------------------------------

int build_world(const WorldDescription *description)
{
    // A null description builds nothing and returns 1; an existing world is destroyed first.
    if (!description)
        return 1;
    if (physics_world)
        destroy_world();   // never build over a live world
    // ODE is initialised and its handlers routed only on the first build.
    if (!ode_ready) {
        dInitODE2(0);
        route_physics_messages();
        ode_ready = 1;
    }
    // Skips copying when the description already is current_world, which keeps the copy from
    // running onto itself.
    if (description != &current_world)
        memcpy(&current_world, description, sizeof current_world);

    physics_world = dWorldCreate();
    live_space = dHashSpaceCreate(nullptr);
    ghost_space = dHashSpaceCreate(nullptr);
    // The drops meet the ground alone: a plain list, collided with the live
    // ground drop by drop.
    blood_space = dSimpleSpaceCreate(nullptr);
    contact_group = dJointGroupCreate(0);
    dWorldSetGravity(physics_world, current_world.gravity[0], current_world.gravity[1],
                     current_world.gravity[2]);
    // The float literals give the float-rounded values of 0.2 and 0.1, not the exact doubles.
    dWorldSetCFM(physics_world, (double)0.2f);
    dWorldSetERP(physics_world, (double)0.1f);
    // Used only by the frames step_world hands to the iterative solver.
    dWorldSetQuickStepNumIterations(physics_world, ITERATIVE_STEP_ITERATIONS);

    // Both grounds are the plane z = 0 with an upward normal; with collide bits 0 they are met
    // only by geoms whose collide bits include GROUND_BIT.
    live_ground = dCreatePlane(live_space, 0, 0, 1, 0);
    ghost_ground = dCreatePlane(ghost_space, 0, 0, 1, 0);
    dGeomID grounds[2] = {live_ground, ghost_ground};
    for (dGeomID g : grounds) {
        GeomInfo *gi = new_geom_info();
        if (gi)
            gi->geom_class = GEOM_GROUND;
        dGeomSetData(g, gi);
        set_bits(g, GROUND_BIT, 0);
    }

    // An out-of-range count is replaced by 2 and written back, so the match state agrees with what
    // is built.
    int n = match_state.num_players;
    if (n < 1 || n > MAX_FIGHTERS) {   // the ghosts must fit behind the fighters
        fprintf(stderr, "build_world: %i players, building 2\n", n);
        n = 2;
        match_state.num_players = 2;
    }
    // Fighters fill records 0 to n-1 on rows 1 to n; a fighter without its own tables uses the
    // default templates.
    for (int i = 0; i < n; i++) {
        record_row[i] = i + 1;
        const BodyDef *bt = current_world.body_tables[i] ? current_world.body_tables[i]
                                                         : default_body_templates;
        const JointDef *jt = current_world.joint_tables[i] ? current_world.joint_tables[i]
                                                           : default_joint_templates;
        build_player(bt, jt, i, fighter_names[i], live_space, fighter_offsets[i][0],
                     fighter_offsets[i][1], fighter_offsets[i][2], category_bit[i + 1],
                     collide_mask[i + 1]);
    }
    // Ghosts fill records n to 2n-1 on rows 9 up; with n = 2, ghost records 2 and 3 take rows 9
    // and 10, and each copies fighter k's tables and offset.
    for (int k = 0; k < n; k++) {
        int r = n + k;
        record_row[r] = 9 + k;
        const BodyDef *bt = current_world.body_tables[k] ? current_world.body_tables[k]
                                                         : default_body_templates;
        const JointDef *jt = current_world.joint_tables[k] ? current_world.joint_tables[k]
                                                           : default_joint_templates;
        build_player(bt, jt, r, ghost_names[k], ghost_space, fighter_offsets[k][0],
                     fighter_offsets[k][1], fighter_offsets[k][2], category_bit[9 + k],
                     collide_mask[9 + k]);
        PlayerState *g = &players[r];
        g->is_ghost = 1;
        // Ghost bodies are not stepped and none of their shapes take part in collisions, and they
        // take no input.
        for (int b = 0; b < NUM_BODIES; b++) {
            dBodyDisable(g->body[b]);
            dGeomDisable(g->geom[b]);
        }
        for (int j = 0; j < NUM_JOINTS; j++)
            dGeomDisable(g->joint_geom[j]);
        g->no_input = 1;
    }

    for (int s = 0; s < NUM_STANCES; s++)
        stance_slots[s].name[0] = '\0';
    stance_count = 0;
    const WorldDescription *w = &current_world;
    // Compares all four table pointers, whatever n is. When they match, only record 0's pose is
    // stored, as slot 0, and every fighter keeps stance_slot 0 from build_player's memset;
    // otherwise each fighter gets its own slot.
    int shared = w->body_tables[0] == w->body_tables[1] && w->body_tables[1] == w->body_tables[2] &&
                 w->body_tables[2] == w->body_tables[3];
    if (shared) {
        store_stance(0, 0, "INIT", fighter_offsets[0]);
    } else {
        for (int i = 0; i < n; i++) {
            char name[32];
            snprintf(name, sizeof name, "INIT%d", i);
            store_stance(i, i, name, fighter_offsets[i]);
            players[i].stance_slot = i;
        }
    }

    // Environment objects, drops and mouse ray come after the fighters; the ray needs live_space.
    build_env_objects();
    create_blood_drops();
    create_mouse_ray();
    return 0;
}

dGeomID make_shape_geom(dSpaceID space, int shape, const double sides[3])
{
    // Spheres use sides[0] as radius; cylinders are built as capsules from sides[0] and sides[1];
    // any other shape value gives a box of all three sides.
    switch (shape) {
    case SHAPE_SPHERE:
        return dCreateSphere(space, world_size(sides[0]));
    case SHAPE_CYLINDER:
        return dCreateCapsule(space, world_size(sides[0]), world_size(sides[1]));
    default:
        return dCreateBox(space, world_size(sides[0]), world_size(sides[1]),
                          world_size(sides[2]));
    }
}

// ---- the order of the collision spaces -------------------------------------------

// A space keeps its geoms in a list that every move reorders, and the order
// in which the collision pass meets the pairs decides the order of the
// contact joints, which the world step's arithmetic follows. Putting every
// geom back into one fixed order at the start of a game makes a game and its
// replay (and a second game with the same rules) run bit for bit alike.
enum { ORDERED_GEOMS = MAX_PLAYERS * (NUM_BODIES + NUM_JOINTS) + 2 * NUM_ENV_OBJECTS +
                       NUM_BLOOD_DROPS + 4 };

static void reorder_space(dSpaceID space)
{
    // One static buffer serves every call; geoms past its size are not taken and stay where they
    // are in the space.
    static dGeomID list[ORDERED_GEOMS];
    int n = 0;
    auto take = [&](dGeomID g) {
        // Only geoms already in this space are taken, so the same gathering order serves all three
        // spaces.
        if (g && n < ORDERED_GEOMS && dGeomGetSpace(g) == space)
            list[n++] = g;
    };
    // fighters_built counts records built in order from 0, so it bounds the records to gather.
    for (int r = 0; r < fighters_built && r < MAX_PLAYERS; r++) {
        for (int b = 0; b < NUM_BODIES; b++)
            take(players[r].geom[b]);
        for (int j = 0; j < NUM_JOINTS; j++)
            take(players[r].joint_geom[j]);
    }
    for (int i = 0; i < NUM_ENV_OBJECTS; i++) {
        take(env_bodies[i] ? env_bodies[i]->geom : nullptr);
        take(ghost_env_bodies[i] ? ghost_env_bodies[i]->geom : nullptr);
    }
    for (int i = 0; i < NUM_BLOOD_DROPS; i++)
        take(blood_drops[i].geom);
    take(live_ground);
    take(ghost_ground);
    take(mouse_ray);
    // Removing every taken geom and adding them back in reverse leaves the space starting with
    // record 0's bodies and ending with the mouse ray.
    for (int i = 0; i < n; i++)
        dSpaceRemove(space, list[i]);
    // Each add goes to the front of the list.
    for (int i = n - 1; i >= 0; i--)
        dSpaceAdd(space, list[i]);
}

void reset_space_order()
{
    if (live_space)
        reorder_space(live_space);
    if (ghost_space)
        reorder_space(ghost_space);
    if (blood_space)
        reorder_space(blood_space);
}

// The anchor and axis of hinge j in the frame of its first body.
void store_hinge_frame(int record, int joint)
{
    // The stored anchor and axis live in the first body's frame, so attach_hinge can rebuild them
    // after that body has moved or turned.
    PlayerState *p = &players[record];
    dBodyID a = p->body[builtin_joint_table[joint].body_a];
    dJointID h = p->hinge[joint];
    if (!a || !h)
        return;
    dVector3 anchor, axis;
    dJointGetHingeAnchor(h, anchor);
    dJointGetHingeAxis(h, axis);
    dVector3 local;
    dBodyGetPosRelPoint(a, anchor[0], anchor[1], anchor[2], local);
    for (int k = 0; k < 3; k++)
        p->joints[joint].anchor_local[k] = local[k];
    dBodyVectorFromWorld(a, axis[0], axis[1], axis[2], local);
    for (int k = 0; k < 3; k++)
        p->joints[joint].axis_local[k] = local[k];
}

// Attaches hinge j to its two bodies as they stand now, with the anchor and
// axis it was built with, carried along by its first body. The hinge's zero
// angle is the two bodies' present relative pose, so this is done after the
// bodies have been placed in their stance.
void attach_hinge(int record, int joint)
{
    // Without a first body the hinge is attached but its anchor and axis are left as the attach
    // made them.
    PlayerState *p = &players[record];
    dBodyID a = p->body[builtin_joint_table[joint].body_a];
    dBodyID b = p->body[builtin_joint_table[joint].body_b];
    dJointID h = p->hinge[joint];
    if (!h)
        return;
    dJointAttach(h, a, b);
    if (!a)
        return;
    const JointRuntime *rt = &p->joints[joint];
    // A zero-length stored axis, as a memset record holds, means no frame was stored.
    double len = rt->axis_local[0] * rt->axis_local[0] + rt->axis_local[1] * rt->axis_local[1] +
                 rt->axis_local[2] * rt->axis_local[2];
    if (!(len > 0))   // never stored: keep what the attach took
        return;
    dVector3 world;
    dBodyGetRelPointPos(a, rt->anchor_local[0], rt->anchor_local[1], rt->anchor_local[2], world);
    dJointSetHingeAnchor(h, world[0], world[1], world[2]);
    dBodyVectorToWorld(a, rt->axis_local[0], rt->axis_local[1], rt->axis_local[2], world);
    dJointSetHingeAxis(h, world[0], world[1], world[2]);
}

// Fails with 1 on an invalid record, missing tables or no world. The order matters: bodies,
// spheres and hinges are made, add_body_part places spheres and turns bodies, hinges are attached,
// and only then are axes, stops and anchors set, since ODE takes a hinge's anchor and axis
// relative to its attached bodies.
int build_player(const BodyDef *bodies, const JointDef *joints, int record, const char *name,
                 dSpaceID space, double x, double y, double z, uint32_t category,
                 uint32_t collide)
{
    if (!valid_record(record) || !bodies || !joints || !physics_world)
        return 1;
    PlayerState *p = &players[record];
    memset(p, 0, sizeof *p);
    p->own_index = record;
    p->collide_group = (int32_t)collide;
    // After the memset the stored name is empty, so any non-empty name is copied and split into
    // its lower-case form.
    if (name && strcmp(p->name, name) != 0) {
        char tag[32];
        n_strncpyz(p->name, name, sizeof p->name);
        split_name_tag_lower(p->name, sizeof p->name, tag, p->name_lower);
    }

    for (int i = 0; i < NUM_BODIES; i++) {
        const BodyDef *d = &bodies[i];
        dBodyID b = dBodyCreate(physics_world);
        GeomInfo *gi = new_geom_info();
        if (gi) {
            gi->owner = p;
            gi->player = record;
            gi->geom_class = GEOM_BODY;
            gi->body = i;
            gi->joint = body_joint(i);
            gi->part = i;
        }
        dBodySetPosition(b, x + d->position[0], y + d->position[1], z + d->position[2]);
        double sides[3] = {d->sides[0], d->sides[1], d->sides[2]};
        dGeomID g = make_shape_geom(space, d->shape, sides);
        // Ground contact comes from the built-in table even when another body table is passed.
        uint32_t cat = is_hand_or_foot(i) ? (category | collide) : category;
        uint32_t col = collide | (builtin_body_table[i].ground_flag ? GROUND_BIT : 0);
        set_bits(g, cat, col);
        dGeomSetBody(g, b);
        dGeomSetData(g, gi);
        dBodySetData(b, gi);
        p->body[i] = b;
        p->geom[i] = g;
    }

    for (int j = 0; j < NUM_JOINTS; j++) {
        // The joint's sphere: its size and its place on the carrying body
        // come with the joint table (add_body_part).
        dGeomID t = dCreateSphere(space, 0);
        set_bits(t, category, collide | GROUND_BIT);
        p->joint_geom[j] = t;
        // Each hinge reports its forces into the record's own feedback slot.
        dJointID h = dJointCreateHinge(physics_world, nullptr);
        dJointSetFeedback(h, &p->hinge_feedback[j]);
        dJointSetHingeParam(h, dParamFudgeFactor, (double)0.05f);
        dJointSetHingeParam(h, dParamStopERP, (double)0.1f);
        dJointSetHingeParam(h, dParamCFM, 0.5);
        dJointSetHingeParam(h, dParamStopCFM, 0.5);
        p->hinge[j] = h;
    }

    // Set only for this call, so add_body_part reads the tables being built rather than
    // player_body_table(record).
    building_bodies = bodies;
    add_body_part(record, joints, x, y, z);
    building_bodies = nullptr;

    for (int j = 0; j < NUM_JOINTS; j++)
        dJointAttach(p->hinge[j], p->body[builtin_joint_table[j].body_a],
                     p->body[builtin_joint_table[j].body_b]);

    // Joint rows are matched to hinges by their index field, not by row order; rows with an
    // invalid index are skipped, leaving that hinge as attached.
    for (int row = 0; row < NUM_JOINTS; row++) {
        const JointDef *d = &joints[row];
        int j = d->index;
        if (!valid_joint(j))
            continue;
        dJointID h = p->hinge[j];
        dJointSetHingeAxis(h, d->axis[0], d->axis[1], d->axis[2]);
        dJointSetHingeParam(h, dParamHiStop, d->hi_stop);
        dJointSetHingeParam(h, dParamLoStop, d->lo_stop);
        dJointSetHingeAnchor(h, x + d->anchor[0], y + d->anchor[1], z + d->anchor[2]);
        JointRuntime *rt = &p->joints[j];
        rt->hi_stop = d->hi_stop;
        rt->lo_stop = d->lo_stop;
        rt->break_hi = d->break_hi;
        rt->break_lo = d->break_lo;
        rt->broken = JOINT_INTACT;
        rt->cut_pending = 0;
    }
    for (int j = 0; j < NUM_JOINTS; j++)
        store_hinge_frame(record, j);

    set_body_masses(record, 0.25);
    p->grip_req_l = p->grip_req_r = 0;
    p->grip_l = p->grip_r = 0;
    // Counted only on success, which reorder_space relies on.
    fighters_built += 1;
    return 0;
}

// Turns the body to the given rotation about the point where the geom sits, then shifts it so that
// point stays put in the world. A geom without an offset pivots about the body origin.
void move_body_to_geom(dBodyID body, dGeomID geom, const dMatrix3 rotation)
{
    if (!body || !geom)
        return;
    dVector3 offset = {0, 0, 0, 0};
    if (dGeomIsOffset(geom)) {
        const dReal *o = dGeomGetOffsetPosition(geom);
        offset[0] = o[0];
        offset[1] = o[1];
        offset[2] = o[2];
    }
    dVector3 before;
    dBodyGetRelPointPos(body, offset[0], offset[1], offset[2], before);
    dBodySetRotation(body, rotation);
    dVector3 after;
    dBodyGetRelPointPos(body, offset[0], offset[1], offset[2], after);
    const dReal *p = dBodyGetPosition(body);
    dBodySetPosition(body, p[0] + before[0] - after[0], p[1] + before[1] - after[1],
                     p[2] + before[2] - after[2]);
}

// All-zero angles mean no rotation.
static int rotation_set(const float r[3]) { return r[0] != 0 || r[1] != 0 || r[2] != 0; }

void add_body_part(int record, const JointDef *joints, double x, double y, double z)
{
    if (!valid_record(record) || !joints)
        return;
    PlayerState *p = &players[record];
    const BodyDef *bodies = building_bodies ? building_bodies : player_body_table(record);
    if (!bodies)
        return;
    // For each sphere in sphere_order, its mass is added to its carrier and the total recentred on
    // the carrier's origin. Since the rotation is set, not composed, only the first sphere met on
    // a turned carrier moves it; later spheres set the same matrix and shift nothing.
    for (int k = 0; k < NUM_JOINTS; k++) {
        int j = sphere_order[k].joint;
        int c = sphere_order[k].carrier;
        dBodyID carrier = p->body[c];
        dGeomID t = p->joint_geom[j];
        double r = world_size(joints[j].radius);
        dGeomSphereSetRadius(t, r);
        const dReal *cp = dBodyGetPosition(carrier);
        double off[3] = {x + joints[j].anchor[0] - cp[0], y + joints[j].anchor[1] - cp[1],
                         z + joints[j].anchor[2] - cp[2]};
        // A zero-radius sphere adds no mass but is still attached and tagged.
        if (r > 0) {
            dMass m, cm;
            dMassSetSphere(&m, 0.25, r);
            dMassTranslate(&m, off[0], off[1], off[2]);
            dBodyGetMass(carrier, &cm);
            dMassAdd(&cm, &m);
            // ODE wants the centre of mass at the body origin.
            dMassTranslate(&cm, -cm.c[0], -cm.c[1], -cm.c[2]);
            set_checked_mass(carrier, &cm);
        }
        // The sphere rides on its carrier at the anchor (in the carrier's
        // frame, which is the world's while the fighter is built).
        dGeomSetBody(t, carrier);
        dGeomSetOffsetPosition(t, off[0], off[1], off[2]);
        GeomInfo *gi = new_geom_info();
        if (gi) {
            gi->owner = p;
            gi->player = record;
            gi->geom_class = GEOM_JOINT;
            gi->body = c;
            gi->joint = j;
            gi->part = NUM_BODIES + j;
        }
        dGeomSetData(t, gi);
        if (rotation_set(bodies[c].rotation)) {
            dMatrix3 R;
            dRFromEulerAngles(R, bodies[c].rotation[0], bodies[c].rotation[1],
                              bodies[c].rotation[2]);
            move_body_to_geom(carrier, t, R);
        }
    }
    // The feet turn about their own shapes.
    static const int feet[2] = {20, 19};
    for (int b : feet) {
        if (rotation_set(bodies[b].rotation)) {
            dMatrix3 R;
            dRFromEulerAngles(R, bodies[b].rotation[0], bodies[b].rotation[1],
                              bodies[b].rotation[2]);
            move_body_to_geom(p->body[b], p->geom[b], R);
        }
    }
}

dGeomID get_mouse_ray() { return mouse_ray; }

// ---- blood drops and the mouse ray ------------------------------------------------

void create_blood_drops()
{
    // Needs a world; every drop is reset, so previous drop state is lost.
    if (!physics_world)
        return;
    for (int i = 0; i < NUM_BLOOD_DROPS; i++) {
        BloodDrop *d = &blood_drops[i];
        memset(d, 0, sizeof *d);
        d->owner = -1;
        d->body = dBodyCreate(physics_world);
        // Drops start stacked one unit apart above z = 10.
        dBodySetPosition(d->body, 0, 0, 10 + i);
        // Sizes run from 0.005 to 0.025: drop 0 gives sin(tan 0) = 0, so 0.005; drop 1 gives tan 1
        // ≈ 1.557, sin ≈ 1.0, so about 0.025.
        d->size = (float)(fabs(2.0 * sin(tan((double)i))) * 0.01 + 0.005);
        d->size_factor = d->size;
        d->geom = dCreateSphere(blood_space, 0.1);
        GeomInfo *gi = new_geom_info();
        if (gi) {
            gi->geom_class = GEOM_DROP;
            gi->drop = i;
        }
        dMass m;
        dMassSetBoxTotal(&m, 0.1, 1, 1, 1);
        set_checked_mass(d->body, &m);
        // Drops use row 7: category 64 and collide 128.
        set_bits(d->geom, category_bit[7], collide_mask[7]);
        dGeomSetBody(d->geom, d->body);
        dGeomSetData(d->geom, gi);
        dBodySetData(d->body, gi);
        // Dormant until spawned: the body is not stepped and its shape takes
        // no part in collisions (as reset_blood_drops leaves every drop), so
        // the collision pass does not place 256 idle boxes every frame.
        dBodyDisable(d->body);
        dGeomDisable(d->geom);
    }
    float rgb[3];
    // The palette entry replaces the default colour only when palette_colour returns 0.
    if (palette_colour(20, rgb) == 0)
        memcpy(default_blood_colour, rgb, sizeof rgb);
}

void create_mouse_ray()
{
    if (!live_space)
        return;
    // A ray of length 100 from (3, 0.2, 2) along (1, 1, 1); with both bit sets zero the space's
    // own collision tests pass it over.
    mouse_ray = dCreateRay(live_space, 100);
    dGeomRaySet(mouse_ray, 3, 0.2, 2, 1, 1, 1);
    set_bits(mouse_ray, 0, 0);
}

// ---- tearing down ---------------------------------------------------------------------

void destroy_world()
{
    // The contact group goes before the spaces and world; destroying the world removes its bodies
    // and joints.
    forget_env_objects();
    if (contact_group)
        dJointGroupDestroy(contact_group);
    if (live_space)
        dSpaceDestroy(live_space);
    if (ghost_space)
        dSpaceDestroy(ghost_space);
    if (blood_space)
        dSpaceDestroy(blood_space);
    if (physics_world)
        dWorldDestroy(physics_world);
    // The handles are nulled so later builds and the guarded create functions see no world; ODE
    // itself stays open.
    physics_world = nullptr;
    live_space = ghost_space = blood_space = nullptr;
    contact_group = nullptr;
    live_ground = ghost_ground = mouse_ray = nullptr;
    geom_info_count = 0;
    fighters_built = 0;
    clear_collision_list();
    memset(blood_drops, 0, sizeof blood_drops);
    memset(players, 0, sizeof players);
    memset(record_row, 0, sizeof record_row);
}

// Rebuilds from default_world, not from current_world.
int rebuild_world()
{
    return build_world(&default_world);
}

// A null name or a path too long for the buffer falls back to the default world, as does a failed
// read. Returns 1 only when the mod was read, whatever build_world reports.
int load_mod_world(const char *name)
{
    destroy_world();
    char path[512];
    int len = snprintf(path, sizeof path, "data/mod/%s", name ? name : "");
    if (name && len > 0 && len < (int)sizeof path && read_mod(path) == 0) {
        assign_player_templates();
        build_world(&mod_world);
        return 1;
    }
    // Without a readable mod the fighters are the built-in ones.
    build_world(&default_world);
    return 0;
}
