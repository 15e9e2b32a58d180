// The environment objects of the world (live and ghost copies) and the
// lines that carry their state to the server.
#include "core/world.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/command.h"
#include "core/sane.h"
#include "core/world_build.h"

// ---- environment objects ---------------------------------------------------------

static void destroy_env_lists()
{
    // Frees both the live and the ghost copy of every slot and clears their pointers.
    for (int i = 0; i < NUM_ENV_OBJECTS; i++) {
        destroy_env_object(env_bodies[i]);
        env_bodies[i] = nullptr;
        destroy_env_object(ghost_env_bodies[i]);
        ghost_env_bodies[i] = nullptr;
    }
}

// The objects' geom infos: one row per object slot, taken once per built
// world, so rebuilding the objects (console, scripts) reuses them instead
// of filling the table until new objects get none.
static int32_t env_info_base = -1;

static GeomInfo *env_geom_info(int i)
{
    // Rows are reserved on first use, or again when the table no longer reaches env_info_base +
    // NUM_ENV_OBJECTS; slot i then maps to row env_info_base + i. When the table is full, nullptr
    // comes back and the object is built without info.
    if (env_info_base < 0 || env_info_base + NUM_ENV_OBJECTS > geom_info_count) {
        GeomInfo *first = new_geom_info();
        if (!first)
            return nullptr;
        env_info_base = first->serial;
        for (int k = 1; k < NUM_ENV_OBJECTS; k++)
            if (!new_geom_info())
                return nullptr;
    }
    GeomInfo *g = &geom_info[env_info_base + i];
    // Each reuse clears the row.
    clear_geom_info(g, env_info_base + i);
    return g;
}

void build_env_objects()
{
    // Old objects go first so a rebuild leaves none of their geoms behind; without a physics world
    // nothing is built.
    destroy_env_lists();
    if (!physics_world)
        return;
    for (int i = 0; i < NUM_ENV_OBJECTS; i++) {
        const EnvObject *o = &current_world.objects[i];
        if (!o->used)
            continue;
        GeomInfo *gi = env_geom_info(i);
        if (gi) {
            gi->geom_class = GEOM_ENV;
            gi->body = i;
        }
        EnvTemplate t;
        memset(&t, 0, sizeof t);
        t.space = live_space;
        t.world = physics_world;
        for (int k = 0; k < 3; k++) {
            t.position[k] = o->position[k];
            t.sides[k] = o->sides[k];
            t.rotation[k] = o->rotation[k];
        }
        // Any shape above SHAPE_CYLINDER is built as a box.
        t.shape = o->shape <= SHAPE_CYLINDER ? (int32_t)o->shape : (int32_t)SHAPE_BOX;
        t.mass = o->mass;
        memcpy(t.material, o->material, sizeof t.material);
        t.flags = o->flags;
        t.info = gi;
        int is_static = (o->flags & ENV_STATIC) != 0;
        // Static objects use category row 6 in both spaces; moving ones use row 5 live and row 13
        // in the ghost space.
        t.category = is_static ? category_bit[6] : category_bit[5];
        t.collide = is_static ? collide_mask[6] : collide_mask[5];
        EnvBody *live = new (std::nothrow) EnvBody;
        // A failed build leaves the slot null, which the loops over slots skip.
        if (live && build_env_object(live, &t) == 0)
            env_bodies[i] = live;
        else
            delete live;

        // The same template builds the ghost copy, only the space and, for moving objects, the
        // bits changed; both copies share one geom info.
        t.space = ghost_space;
        if (!is_static) {
            t.category = category_bit[13];
            t.collide = collide_mask[13];
        }
        EnvBody *ghost = new (std::nothrow) EnvBody;
        if (ghost && build_env_object(ghost, &t) == 0)
            ghost_env_bodies[i] = ghost;
        else
            delete ghost;
    }
}

static void env_mass(const EnvTemplate *t, dMass *m)
{
    // A mass that is not positive and finite falls back to 0.1.
    double total = t->mass > 0 && std::isfinite(t->mass) ? t->mass : 0.1;
    const double s[3] = {world_size(t->sides[0]), world_size(t->sides[1]),
                         world_size(t->sides[2])};
    dMassSetZero(m);
    // Sizes pass through world_size; a cylinder gets capsule mass along direction 3 (z) with
    // radius sides[0] and length sides[1], and a shape with a zero side gets the mass of a sphere
    // of radius 0.1.
    if (t->shape == SHAPE_SPHERE && s[0] > 0)
        dMassSetSphereTotal(m, total, s[0]);
    else if (t->shape == SHAPE_CYLINDER && s[0] > 0)
        dMassSetCapsuleTotal(m, total, 3, s[0], s[1] > 0 ? s[1] : 0);
    else if (t->shape == SHAPE_BOX && s[0] > 0 && s[1] > 0 && s[2] > 0)
        dMassSetBoxTotal(m, total, s[0], s[1], s[2]);
    else
        dMassSetSphereTotal(m, total, 0.1);   // a shape without volume
}

// Returns 1 without building when the object, template, world or space is missing, else 0. Only a
// non-static object gets a body; a static one is a lone geom. No position is set here:
// reset_env_object places the object and enables its body, which starts disabled.
int build_env_object(EnvBody *object, const EnvTemplate *t)
{
    if (!object || !t || !t->world || !t->space)
        return 1;
    *object = EnvBody();
    object->t = *t;
    int is_static = (t->flags & ENV_STATIC) != 0;
    if (!is_static)
        object->body = dBodyCreate(t->world);
    object->geom = make_shape_geom(t->space, t->shape, t->sides);
    env_mass(t, &object->mass);
    dMatrix3 R;
    dRFromEulerAngles(R, t->rotation[0], t->rotation[1], t->rotation[2]);
    dGeomSetRotation(object->geom, R);
    set_bits(object->geom, t->category, t->collide);
    dGeomSetData(object->geom, t->info);
    if (object->body) {
        dBodySetLinearVel(object->body, 0, 0, 0);
        dBodySetAngularVel(object->body, 0, 0, 0);
        dBodySetData(object->body, t->info);
        dGeomSetBody(object->geom, object->body);
        set_checked_mass(object->body, &object->mass);
        dBodyDisable(object->body);
    }
    dGeomEnable(object->geom);
    return 0;
}

// Puts an object back at its template's position and rotation, at rest, with its mass re-applied;
// with a body attached, moving the geom moves the body too.
void reset_env_object(EnvBody *object)
{
    if (!object || !object->geom)
        return;
    const EnvTemplate *t = &object->t;
    if (object->body)
        dGeomSetBody(object->geom, object->body);
    dGeomSetPosition(object->geom, t->position[0], t->position[1], t->position[2]);
    dMatrix3 R;
    dRFromEulerAngles(R, t->rotation[0], t->rotation[1], t->rotation[2]);
    dGeomSetRotation(object->geom, R);
    if (object->body) {
        dBodySetLinearVel(object->body, 0, 0, 0);
        dBodySetAngularVel(object->body, 0, 0, 0);
        dBodySetForce(object->body, 0, 0, 0);
        dBodySetTorque(object->body, 0, 0, 0);
        set_checked_mass(object->body, &object->mass);
        dBodyEnable(object->body);
    }
    dGeomEnable(object->geom);
}

void reset_env_objects()
{
    for (int i = 0; i < NUM_ENV_OBJECTS; i++) {
        reset_env_object(env_bodies[i]);
        reset_env_object(ghost_env_bodies[i]);
    }
}

// The geom goes too: a rebuild of the objects must not leave the old geoms
// in the space, still colliding.
void destroy_env_object(EnvBody *object)
{
    if (!object)
        return;
    if (object->geom)
        dGeomDestroy(object->geom);
    if (object->body)
        dBodyDestroy(object->body);
    delete object;
}

// Only the low 8 bits of i pick the slot, so 0x103 gives slot 3; slots at or past NUM_ENV_OBJECTS
// give nullptr.
EnvBody *get_env_body(int i)
{
    int k = i & 0xff;
    if (k >= NUM_ENV_OBJECTS)
        return nullptr;
    return env_bodies[k];
}

// Also forgets the reserved geom info rows, so the next build reserves new ones.
void forget_env_objects()
{
    destroy_env_lists();
    env_info_base = -1;
}

// ---- environment state lines ----------------------------------------------------------

static int moving_object(int i)
{
    // Used, not static and built with a body; both format functions test this, so their counts of
    // objects agree.
    const EnvObject *o = &current_world.objects[i];
    return o->used && !(o->flags & ENV_STATIC) && env_bodies[i] && env_bodies[i]->body;
}

static void object_state(int i, double v[13])
{
    dBodyID b = env_bodies[i]->body;
    const dReal *p = dBodyGetPosition(b);
    const dReal *q = dBodyGetQuaternion(b);
    const dReal *w = dBodyGetAngularVel(b);
    const dReal *l = dBodyGetLinearVel(b);
    for (int k = 0; k < 3; k++) {
        v[k] = p[k];
        v[7 + k] = w[k];
        v[10 + k] = l[k];
    }
    for (int k = 0; k < 4; k++)
        v[3 + k] = q[k];
}

// Writes "ENV 0;", 13 numbers per moving object and a newline, NUL-terminated. Returns 1 when the
// buffer fills, leaving only whole numbers written; with no moving object the line is "ENV 0;\n".
int format_env_state(char *buffer, int size)
{
    if (!buffer || size < 1)
        return 1;
    buffer[0] = '\0';
    int used = snprintf(buffer, size, "ENV 0;");
    if (used < 0 || used >= size) {
        buffer[0] = '\0';
        return 1;
    }
    for (int i = 0; i < NUM_ENV_OBJECTS; i++) {
        if (!moving_object(i))
            continue;
        double v[13];
        object_state(i, v);
        for (int k = 0; k < 13; k++) {
            int n = snprintf(buffer + used, size - used, " %.8f", v[k]);
            if (n < 0 || n >= size - used) {
                buffer[used] = '\0';   // keep whole numbers only
                return 1;
            }
            used += n;
        }
    }
    // The newline needs one byte and the NUL another.
    if (used + 1 >= size) {
        buffer[used] = '\0';
        return 1;
    }
    buffer[used++] = '\n';
    buffer[used] = '\0';
    return 0;
}

static void put_le32(char *out, int32_t v)
{
    // Least significant byte first, whatever the host's byte order.
    uint32_t u = (uint32_t)v;
    for (int k = 0; k < 4; k++)
        out[k] = (char)((u >> (8 * k)) & 0xff);
}

// The same state in binary: "P_ENV 0;" with its NUL, a little-endian word count, the words from
// to_millionths, and a newline. The output holds NULs and ends without a terminator, so *length is
// its only size; a buffer too small gives 1 before anything past the first byte is written.
int format_env_state_packed(char *buffer, int size, int *length)
{
    if (length)
        *length = 0;
    if (!buffer || size < 1)
        return 1;
    buffer[0] = '\0';
    static const char head[] = "P_ENV 0;";
    int objects = 0;
    for (int i = 0; i < NUM_ENV_OBJECTS; i++)
        objects += moving_object(i);
    // The count word counts itself: two moving objects give words = 27 and need = 9 + 108 + 1 =
    // 118 bytes.
    int words = 1 + 13 * objects;
    int need = (int)sizeof head + 4 * words + 1;   // text, NUL, tail, newline
    if (need > size)
        return 1;
    memcpy(buffer, head, sizeof head);
    int at = (int)sizeof head;
    put_le32(buffer + at, words);
    at += 4;
    for (int i = 0; i < NUM_ENV_OBJECTS; i++) {
        if (!moving_object(i))
            continue;
        double v[13];
        object_state(i, v);
        for (int k = 0; k < 13; k++, at += 4)
            put_le32(buffer + at, to_millionths(v[k]));
    }
    buffer[at++] = '\n';
    if (length)
        *length = at;
    return 0;
}
