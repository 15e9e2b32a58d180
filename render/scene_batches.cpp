// The draws gathered into one: the stencil volumes and the motion
// sub-frames, moved to the world on the processor.
#include "render/scene_passes.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>

#include "render/draw_queue.h"
#include "render/scene.h"
#include "render/scene_pass_parts.h"
#include "render/shader_setup.h"
#include "render/texture.h"
#include "render/world_shader.h"

// ---- gathered draws -----------------------------------------------------------------
//
// The stencil volumes and the motion sub-frames need nothing per object but
// its transform and colour, so their objects are moved to the world on the
// processor and drawn in one call: a draw call costs far more than the few
// hundred vertices of a coarse mesh.

struct BatchVertex {
    float position[3];
    float normal[3];
    float uv[2];
    uint32_t colour;
};

static BatchVertex *batch_vertices = nullptr;
static int batch_vertex_capacity = 0;
static uint32_t *batch_indices = nullptr;
static int batch_index_capacity = 0;

// Doubles a growing array (from `first` items) until it holds `wanted`.
template <class T>
static bool grow_to(T **items, int *capacity, int wanted, int first)
{
    if (wanted <= *capacity)
        return true;
    int n = *capacity ? *capacity : first;
    while (n < wanted)
        n *= 2;
    T *grown = (T *)realloc(*items, sizeof(T) * n);
    if (!grown)
        return false;
    *items = grown;
    *capacity = n;
    return true;
}

static bool batch_room(int vertices, int indices)
{
    return grow_to(&batch_vertices, &batch_vertex_capacity, vertices, 4096) &&
           grow_to(&batch_indices, &batch_index_capacity, indices, 8192);
}

void free_scene_batches()
{
    free(batch_vertices);
    free(batch_indices);
    batch_vertices = nullptr;
    batch_indices = nullptr;
    batch_vertex_capacity = batch_index_capacity = 0;
}

// Object space to world as the vertex programs do it: the capsule stretch
// along z, the shape matrix, the position; mirrored in the floor on request.
static void to_world(const DrawQueueEntry *e, const float *p, const float *n, bool mirrored,
                     float out_p[3], float out_n[3])
{
    const float *m = e->shape;
    float z = p[2] + (p[2] < 0 ? -e->stretch : e->stretch);
    float len = 0;
    for (int k = 0; k < 3; k++) {
        out_p[k] = m[k * 3] * p[0] + m[k * 3 + 1] * p[1] + m[k * 3 + 2] * z + e->position[k];
        out_n[k] = m[k * 3] * n[0] + m[k * 3 + 1] * n[1] + m[k * 3 + 2] * n[2];
        len += out_n[k] * out_n[k];
    }
    len = len > 0 ? 1.0f / sqrtf(len) : 0.0f;
    for (int k = 0; k < 3; k++)
        out_n[k] *= len;
    if (mirrored) {
        out_p[2] = -out_p[2];
        out_n[2] = -out_n[2];
    }
}

void bind_batch_arrays()
{
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    const char *base = (const char *)batch_vertices;
    const int stride = sizeof(BatchVertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, base);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, base + 12);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, base + 24);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, base + 32);
}

void unbind_batch_arrays()
{
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// How far the shadow volumes reach from their objects. They only shade
// objects (the floor has its own shadows), and a fighter is smaller than
// this; a short volume covers far fewer pixels than one drawn to the far
// plane, which costs most with a low sun.
static const float VOLUME_REACH = 3.0f;
static const float VOLUME_SHRINK = 0.98f;

// A sphere around an entry's shape (local corners within [-1, 1], the
// capsule's ends moved out by its stretch), mirrored in the floor on request.
static float entry_bound(const DrawQueueEntry *e, bool mirrored, float centre[3])
{
    const float *m = e->shape;
    float z = 1.0f + fabsf(e->stretch), r2 = 0;
    for (int k = 0; k < 3; k++) {
        float b = fabsf(m[k * 3]) + fabsf(m[k * 3 + 1]) + fabsf(m[k * 3 + 2]) * z;
        r2 += b * b;
        centre[k] = e->position[k];
    }
    if (mirrored)
        centre[2] = -centre[2];
    return sqrtf(r2);
}

// How far object i's volume must reach along the light: past itself, and
// past every object that stands in its shadow's path, at most VOLUME_REACH.
// Only objects receive these shadows, so beyond the last one that a volume
// could touch it changes no pixel; it only costs fill.
int shadow_volumes_full_reach = 0;

static float volume_reach(int i, const float (*centres)[3], const float *radii, int count,
                          const float away_from_sun[3])
{
    if (shadow_volumes_full_reach)
        return VOLUME_REACH;
    float reach = 2 * radii[i];
    for (int j = 0; j < count && reach < VOLUME_REACH; j++) {
        if (j == i || radii[j] < 0)
            continue;
        float d[3] = {centres[j][0] - centres[i][0], centres[j][1] - centres[i][1],
                      centres[j][2] - centres[i][2]};
        float t = d[0] * away_from_sun[0] + d[1] * away_from_sun[1] + d[2] * away_from_sun[2];
        float r = radii[i] + radii[j];
        float across = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - t * t;
        if (t > -r && across < r * r && t + r + radii[j] > reach)
            reach = t + r + radii[j];
    }
    return reach < VOLUME_REACH ? reach : VOLUME_REACH;
}

// The shadow volumes of every opaque object in one indexed draw, stretched
// here: vertices of faces turned from the sun move away from it.
int gather_volumes(bool mirrored)
{
    const float *s = world_shader.sun_light_dir;
    float sun[3] = {s[0], s[1], s[2]};
    float sl = sqrtf(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    for (int k = 0; k < 3; k++)
        sun[k] = sl > 0 ? sun[k] / sl : 0.0f;
    if (mirrored)
        sun[2] = -sun[2];
    int vertices = 0, indices = 0;
    static bool away[3 * MESH_TRIANGLE_MAX];
    // Bounds of every opaque object (the receivers), -1 for the others.
    static float centres[DRAW_QUEUE_SIZE][3], radii[DRAW_QUEUE_SIZE];
    float away_from_sun[3] = {-sun[0], -sun[1], -sun[2]};
    int count = draw_queue.count < DRAW_QUEUE_SIZE ? draw_queue.count : DRAW_QUEUE_SIZE;
    for (int i = 0; i < count; i++) {
        const DrawQueueEntry *e = &draw_queue.entries[i];
        radii[i] = e->translucent || !entry_drawable(e) ? -1.0f
                                                        : entry_bound(e, mirrored, centres[i]);
    }
    for (int i = 0; i < count; i++) {
        const DrawQueueEntry *e = &draw_queue.entries[i];
        // The object's own mesh: a coarser volume leaves jagged light
        // patches along the shadow's edge on the finer surface.
        const SceneMesh *mesh = e->main_mesh;
        if (e->translucent || !entry_drawable(e) || !mesh || !mesh->volume_positions ||
            mesh->triangle_count > MESH_TRIANGLE_MAX)
            continue;
        // Each corner twice: where it stands and stretched away from the sun.
        int np = mesh->volume_position_count, ni = mesh->volume_index_count;
        if (!batch_room(vertices + 2 * np, indices + ni))
            return 0;
        const float zero[3] = {0, 0, 0};
        float reach = volume_reach(i, centres, radii, count, away_from_sun);
        for (int j = 0; j < np; j++) {
            BatchVertex *b = &batch_vertices[vertices + 2 * j];
            float n[3];
            to_world(e, mesh->volume_positions + 3 * j, zero, mirrored, b->position, n);
            // Shrunk a little toward the object's centre, so that its lit
            // surface never ties in depth with the volume's own face.
            for (int k = 0; k < 3; k++) {
                float c = (mirrored && k == 2) ? -e->position[k] : e->position[k];
                b->position[k] = c + (b->position[k] - c) * VOLUME_SHRINK;
                b[1].position[k] = b->position[k] - sun[k] * reach;
                b->normal[k] = b[1].normal[k] = 0;
            }
        }
        // Which faces turn from the sun (their corners take the stretched copy).
        for (int t = 0; t < mesh->triangle_count; t++) {
            const float *src = mesh->volume_vertices + 6 * (3 * t);
            float p[3], n[3];
            to_world(e, src, src + 3, mirrored, p, n);
            away[t] = n[0] * sun[0] + n[1] * sun[1] + n[2] * sun[2] < 0;
        }
        // The caps: every face, where it stands or stretched.
        const uint16_t *vi = mesh->volume_indices;
        int caps = 3 * mesh->triangle_count, kept = 0;
        uint32_t *out = batch_indices + indices;
        for (int k = 0; k < caps && k < ni; k++) {
            int v = vi[k];
            out[kept++] = (uint32_t)(vertices + 2 * mesh->volume_corner[v] + (away[v / 3] ? 1 : 0));
        }
        // The sides: one quad per edge, of which only the silhouette's
        // (one face lit, the other turned away) has any area; the rest
        // collapse onto a line and would only cost triangle set-up.
        for (int k = caps; k + 6 <= ni; k += 6) {
            const uint16_t *q = vi + k;
            if (away[q[0] / 3] == away[q[2] / 3])
                continue;
            for (int c = 0; c < 6; c++) {
                int v = q[c];
                out[kept++] =
                    (uint32_t)(vertices + 2 * mesh->volume_corner[v] + (away[v / 3] ? 1 : 0));
            }
        }
        vertices += 2 * np;
        indices += kept;
    }
    return indices;
}

// The opaque objects of one motion sub-frame (moved by t) that draw with
// the plain program, in one draw; textured ones are left to the caller.
int gather_subframe(float t, int32_t textured_program)
{
    int vertices = 0, indices = 0;
    for (int i = 0; i < draw_queue.count; i++) {
        const DrawQueueEntry *e = &draw_queue.entries[i];
        // The sub-frames make most of the blurred picture: full detail.
        const SceneMesh *mesh = e->main_mesh;
        if (e->translucent || !entry_drawable(e) || !mesh || !mesh->vertices)
            continue;
        if (textured_program && e->mode == 8 && e->texture && e->texture->id)
            continue;
        DrawQueueEntry moved;
        entry_moved(e, t, &moved);
        int nv = mesh->vertex_count, ni = mesh->index_count;
        if (!batch_room(vertices + nv, indices + ni))
            return 0;
        float c[4];
        indexed_geometry_colour(moved.colour, COLOUR_PLAIN, c);
        c[3] = 1.0f;
        uint32_t colour = pack_rgba_u32(c);
        for (int v = 0; v < nv; v++) {
            const MeshVertex *src = &mesh->vertices[v];
            BatchVertex *b = &batch_vertices[vertices + v];
            to_world(&moved, src->position, src->normal, false, b->position, b->normal);
            b->uv[0] = src->uv[0];
            b->uv[1] = src->uv[1];
            b->colour = colour;
        }
        for (int k = 0; k < ni; k++)
            batch_indices[indices + k] = (uint32_t)(vertices + mesh->indices[k]);
        vertices += nv;
        indices += ni;
    }
    return indices;
}

void draw_gathered(int indices)
{
    glDrawElements(GL_TRIANGLES, indices, GL_UNSIGNED_INT, batch_indices);
}
