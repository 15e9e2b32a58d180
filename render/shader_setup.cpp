/*
 * Builds the scene meshes, their shadow volumes and the render targets of the shader renderer, and
 * switches the renderer on and off. Each mesh builder writes unwelded triangles into mesh_scratch.
 * make_scene_mesh then welds byte-identical vertices for the drawn object, builds the shadow
 * volume from the same triangles and keeps processor-side copies of both in a SceneMesh, whose
 * address build_meshes stores in scene_meshes. init_shader_renderer runs its steps in order: GL
 * check, meshes, programs, render targets (retrying without motion blur), then sky, stains and
 * floor patches, and only then sets shader_renderer_ready and shaders_active. Every failure path
 * frees what was built and switches the shaders option off.
 */
#include "render/shader_setup.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/camera.h"
#include "platform/loop.h"
#include "platform/screenshot.h"
#include "render/draw_queue.h"
#include "render/gl_draw.h"
#include "render/glsl_programs.h"
#include "render/scene.h"
#include "render/scene_passes.h"
#include "render/sky.h"
#include "render/fluid_blood.h"
#include "render/floor_stains.h"
#include "render/render_object.h"
#include "render/render_target.h"

SceneMeshes shader_meshes;
int subframe_count = 0;
int floor_target = -1;
int combine_target = -1;
int stain_target = -1;
int shader_renderer_ready = 0;

// ---- triangle lists ----------------------------------------------------------------

static const float PI_F = 3.14159265358979f;

// Scales the vector to unit length; a zero vector is left as it is, so nothing is divided by zero.
static void normalise(float v[3])
{
    float l = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (int k = 0; k < 3; k++)
            v[k] /= l;
}

// u goes once round the z axis, with (0, -1, 0) at u = 0.5 and (1, 0, 0) at u = 0.75; v runs from
// 0 at z = -1 through 0.5 at the equator to 1 at z = 1.
static void sphere_uv(const float p[3], float uv[2])
{
    uv[0] = atan2f(-p[0], -p[1]) * (-0.5f / PI_F) + 0.5f;
    uv[1] = atan2f(p[2], sqrtf(p[0] * p[0] + p[1] * p[1])) / PI_F + 0.5f;
}

static void put_vertex(MeshVertex *v, const float p[3], const float n[3], float u, float w)
{
    memcpy(v->position, p, sizeof v->position);
    memcpy(v->normal, n, sizeof v->normal);
    v->uv[0] = u;
    v->uv[1] = w;
}

// Unit-sphere triangles from one face, `depth` times split at the edge
// midpoints pushed out to the sphere.
static int subdivide_triangle(const float a[3], const float b[3], const float c[3], int depth,
                              MeshVertex *out)
{
    // At depth 0 the corners are written as they are; on the unit sphere a point is its own
    // normal, so the position doubles as the normal.
    if (depth <= 0) {
        const float *p[3] = {a, b, c};
        for (int k = 0; k < 3; k++) {
            float uv[2];
            sphere_uv(p[k], uv);
            put_vertex(&out[k], p[k], p[k], uv[0], uv[1]);
        }
        return 1;
    }
    // The sums are normalised rather than halved, since only their direction matters once they are
    // pushed out to the sphere.
    float ab[3], bc[3], ca[3];
    for (int k = 0; k < 3; k++) {
        ab[k] = a[k] + b[k];
        bc[k] = b[k] + c[k];
        ca[k] = c[k] + a[k];
    }
    normalise(ab);
    normalise(bc);
    normalise(ca);
    // Each level makes four children (three corners and the middle), so depth d gives 4^d
    // triangles written back to back; n counts triangles, hence the 3 * n vertex offset.
    int n = 0;
    n += subdivide_triangle(a, ab, ca, depth - 1, out + 3 * n);
    n += subdivide_triangle(ab, b, bc, depth - 1, out + 3 * n);
    n += subdivide_triangle(ca, bc, c, depth - 1, out + 3 * n);
    n += subdivide_triangle(ab, bc, ca, depth - 1, out + 3 * n);
    return n;
}

// Octahedron face j: x = -1 for bit 0, y for bit 1, z for bit 2; faces
// with an odd number of negative axes turn their winding round.
static void octahedron_face(int j, float a[3], float b[3], float c[3])
{
    memset(a, 0, 3 * sizeof(float));
    memset(b, 0, 3 * sizeof(float));
    memset(c, 0, 3 * sizeof(float));
    a[0] = (j & 1) ? -1.0f : 1.0f;
    b[1] = (j & 2) ? -1.0f : 1.0f;
    c[2] = (j & 4) ? -1.0f : 1.0f;
    // For j = 0 the corners (1,0,0), (0,1,0), (0,0,1) give (b - a) x (c - a) = (1,1,1), pointing
    // outward; the swap keeps that true for the faces whose sign flips would reverse it.
    if (j == 1 || j == 2 || j == 4 || j == 7) {
        float t[3];
        memcpy(t, b, sizeof t);
        memcpy(b, c, sizeof t);
        memcpy(c, t, sizeof t);
    }
}

// Levels outside 1..MESH_LEVELS go to the nearer end, so level 0 builds as level 1.
static int clamp_level(int level) { return level < 1 ? 1 : level > MESH_LEVELS ? MESH_LEVELS : level; }

// Passes the uv pair of the first vertex, the MeshVertex stride counted in floats and the vertex
// count.
static void fix_seams(MeshVertex *v, int triangles)
{
    fix_texcoord_seams(&v[0].uv[0], (int)(sizeof(MeshVertex) / sizeof(float)), 0, 3 * triangles);
}

// Each of the octahedron's eight faces is split level - 1 times: level 1 gives 8 triangles, level
// 2 gives 32, level L gives 8 * 4^(L-1). out must hold three vertices per triangle.
int build_sphere_triangles(int level, MeshVertex *out)
{
    level = clamp_level(level);
    int n = 0;
    for (int j = 0; j < 8; j++) {
        float a[3], b[3], c[3];
        octahedron_face(j, a, b, c);
        n += subdivide_triangle(a, b, c, level - 1, out + 3 * n);
    }
    fix_seams(out, n);
    return n;
}

// A ring point of the unit circle at angle t, height z.
static void ring_point(float t, float z, float p[3])
{
    p[0] = cosf(t);
    p[1] = sinf(t);
    p[2] = z;
}

int build_capsule_triangles(int level, MeshVertex *out)
{
    level = clamp_level(level);
    int n = 0;
    for (int j = 0; j < 8; j++) {
        float a[3], b[3], c[3];
        octahedron_face(j, a, b, c);
        int first = n;
        n += subdivide_triangle(a, b, c, level - 1, out + 3 * n);
        // Faces with bit 2 clear (z >= 0) move up by 1 and the others down by 1, so the
        // hemispheres become caps centred at z = 1 and z = -1, with a radius-1 cylinder between
        // them.
        float shift = (j & 4) ? -1.0f : 1.0f;
        for (int k = 3 * first; k < 3 * n; k++)
            out[k].position[2] += shift;
    }
    // The cylinder between the caps, its seams on the caps' rim points.
    int segments = 4 << (level - 1);
    // 4 << (level - 1) matches the rim: the octahedron's equator has four edges and each split
    // halves them, so level 2 has 8 rim points and adds 16 cylinder triangles to its 32 cap
    // triangles.
    float step = 2 * PI_F / segments;
    for (int s = 0; s < segments; s++) {
        // Starting at pi/2 + step instead of pi/2 covers the same set of ring angles; it only
        // changes which segment gets u = 0.
        float t0 = PI_F / 2 + step * (s + 1), t1 = t0 + step;
        float p00[3], p01[3], p10[3], p11[3], n0[3], n1[3];
        ring_point(t0, -1, p00);
        ring_point(t0, 1, p01);
        ring_point(t1, -1, p10);
        ring_point(t1, 1, p11);
        // Cylinder normals point straight out from the z axis: the ring point at height 0.
        ring_point(t0, 0, n0);
        ring_point(t1, 0, n1);
        float u0 = (float)s / segments, u1 = (float)(s + 1) / segments;
        MeshVertex *v = out + 3 * n;
        // Two triangles per segment, p00-p10-p11 and p00-p11-p01, wound counter-clockwise seen
        // from outside as t grows; at t = 0 the edge cross product points along +x.
        put_vertex(&v[0], p00, n0, u0, 0.25f);
        put_vertex(&v[1], p10, n1, u1, 0.25f);
        put_vertex(&v[2], p11, n1, u1, 0.75f);
        put_vertex(&v[3], p00, n0, u0, 0.25f);
        put_vertex(&v[4], p11, n1, u1, 0.75f);
        put_vertex(&v[5], p01, n0, u0, 0.75f);
        n += 2;
    }
    fix_seams(out, n);
    return n;
}

// The four faces with bit 2 clear make the upper hemisphere, which is closed by a flat disc at z =
// 0; level 2 gives 16 dome triangles and 8 disc triangles.
int build_shape_triangles(int level, MeshVertex *out)
{
    level = clamp_level(level);
    int n = 0;
    for (int j = 0; j < 4; j++) {
        float a[3], b[3], c[3];
        octahedron_face(j, a, b, c);
        n += subdivide_triangle(a, b, c, level - 1, out + 3 * n);
    }
    // u becomes -atan2(y, x) / 2pi, in [-0.5, 0.5), jumping at the -x direction; v is kept from
    // sphere_uv and is 0.5 to 1 on this half.
    for (int k = 0; k < 3 * n; k++) {
        const float *p = out[k].position;
        out[k].uv[0] = atan2f(p[1], p[0]) * (-0.5f / PI_F);
    }
    int segments = 4 << (level - 1);
    float step = 2 * PI_F / segments;
    // The disc is a fan from the centre, mapped straight down onto the texture square, so rim
    // point (1, 0) lands at uv (1, 0.5).
    const float down[3] = {0, 0, -1}, centre[3] = {0, 0, 0};
    for (int s = 0; s < segments; s++) {
        float p0[3], p1[3];
        ring_point(step * s, 0, p0);
        ring_point(step * (s + 1), 0, p1);
        MeshVertex *v = out + 3 * n;
        // Seen from below: counter-clockwise is clockwise from above.
        put_vertex(&v[0], centre, down, 0.5f, 0.5f);
        put_vertex(&v[1], p1, down, 0.5f + 0.5f * p1[0], 0.5f + 0.5f * p1[1]);
        put_vertex(&v[2], p0, down, 0.5f + 0.5f * p0[0], 0.5f + 0.5f * p0[1]);
        n++;
    }
    fix_seams(out, n);
    return n;
}

// A cube from -1 to 1 on each axis, with two triangles per face (12 in all), each face textured
// from its own cell of one atlas.
int build_box_triangles(MeshVertex *out)
{
    // Face: normal axis and sign; its atlas cell (u0, u1, v0, v1).
    struct Face {
        int axis;
        float sign;
        float u0, u1, v0, v1;
    };
    // The cells form a cross: +y in the centre, +x to its right, -x to its left, +z above, -y
    // below and -z below that.
    static const Face faces[6] = {
        {2, 1, 0.2f, 0.8f, 0.0f, 0.25f},  {2, -1, 0.2f, 0.8f, 0.75f, 1.0f},
        {0, 1, 0.8f, 1.0f, 0.25f, 0.5f},  {0, -1, 0.0f, 0.2f, 0.25f, 0.5f},
        {1, 1, 0.2f, 0.8f, 0.25f, 0.5f},  {1, -1, 0.2f, 0.8f, 0.5f, 0.75f},
    };
    int n = 0;
    for (int f = 0; f < 6; f++) {
        const Face &F = faces[f];
        // For +z, a = x and b = y, so the corners go (-1,-1), (1,-1), (1,1), (-1,1) in x and y;
        // for -z the x sign flips, keeping the winding outward.
        int a = (F.axis + 1) % 3, b = (F.axis + 2) % 3;
        float corner[4][3];
        const float s[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int k = 0; k < 4; k++) {
            corner[k][F.axis] = F.sign;
            // a x b = axis, so (a, b) turns counter-clockwise seen from +axis.
            corner[k][a] = s[k][0] * F.sign;
            corner[k][b] = s[k][1];
        }
        float normal[3] = {0, 0, 0};
        normal[F.axis] = F.sign;
        float uv[4][2] = {{F.u0, F.v0}, {F.u1, F.v0}, {F.u1, F.v1}, {F.u0, F.v1}};
        // Corners 0-1-2 and 0-2-3 split the quad along one diagonal.
        static const int order[6] = {0, 1, 2, 0, 2, 3};
        MeshVertex *v = out + 3 * n;
        for (int k = 0; k < 6; k++)
            put_vertex(&v[k], corner[order[k]], normal, uv[order[k]][0], uv[order[k]][1]);
        n += 2;
    }
    return n;
}

// A hemisphere of 12 elevation rows by 48 azimuth columns, two triangles per cell, 1152 triangles.
// The top row's upper corners both sit at the zenith up to rounding, so one triangle of each top
// cell has no area.
int build_sky_dome_triangles(MeshVertex *out)
{
    const int rows = 12, columns = 48;
    int n = 0;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < columns; c++) {
            float p[4][3], uv[4][2];
            for (int k = 0; k < 4; k++) {
                // k walks the cell's corners (r, c), (r, c+1), (r+1, c+1), (r+1, c).
                int rr = r + (k >= 2 ? 1 : 0), cc = c + ((k == 1 || k == 2) ? 1 : 0);
                // e is the elevation, 0 at the horizon to pi/2 at the top; a is the azimuth.
                float e = (PI_F / 2) * rr / rows, a = 2 * PI_F * cc / columns;
                float m = cosf(e), h = sinf(e);
                p[k][0] = m * cosf(a);
                p[k][1] = m * sinf(a);
                p[k][2] = h;
                // The sky texture maps a direction to r = m (1 - h) from its centre.
                uv[k][0] = 0.5f + 0.5f * p[k][0] * (1 - h);
                // At the horizon h = 0 puts the point on the texture's rim circle; at e = pi/4, m
                // = h = 0.707, so r = 0.707 * 0.293 = 0.207.
                uv[k][1] = 0.5f + 0.5f * p[k][1] * (1 - h);
            }
            static const int order[6] = {0, 1, 2, 0, 2, 3};
            MeshVertex *v = out + 3 * n;
            for (int k = 0; k < 6; k++)
                put_vertex(&v[k], p[order[k]], p[order[k]], uv[order[k]][0], uv[order[k]][1]);
            n += 2;
        }
    }
    return n;
}

// ---- shadow volumes ----------------------------------------------------------------

int build_shadow_volume(const MeshVertex *t, int triangle_count, float *vertices,
                        uint16_t *indices, int *index_count)
{
    *index_count = 0;
    // Writes each triangle as its own three vertices (six floats each: position, face normal),
    // indexed 0..count-1 as the caps, and then one quad per shared edge. Indices are 16-bit, so at
    // most 65536 corners are accepted, and an empty mesh is refused.
    int count = 3 * triangle_count;
    if (triangle_count <= 0 || count > 65536)
        return 1;
    // Weld positions closer than 1e-3.
    int *weld = (int *)malloc(sizeof(int) * count);
    if (!weld)
        return 1;
    int distinct = 0;
    int *first_of = (int *)malloc(sizeof(int) * count);
    if (!first_of) {
        free(weld);
        return 1;
    }
    // A quadratic search over the distinct positions found so far; 1e-6 is the squared 1e-3
    // tolerance. A position joins the first earlier one within reach, so weld numbers follow the
    // order of first appearance.
    for (int i = 0; i < count; i++) {
        weld[i] = -1;
        for (int d = 0; d < distinct; d++) {
            const float *a = t[i].position, *b = t[first_of[d]].position;
            float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
            if (dx * dx + dy * dy + dz * dz <= 1e-6f) {
                weld[i] = d;
                break;
            }
        }
        if (weld[i] < 0) {
            first_of[distinct] = i;
            weld[i] = distinct++;
        }
    }
    free(first_of);
    // Every triangle its own three vertices with the face normal.
    for (int tri = 0; tri < triangle_count; tri++) {
        float n[3];
        const float *a = t[3 * tri].position, *b = t[3 * tri + 1].position,
                    *c = t[3 * tri + 2].position;
        // The face normal is (b - a) x (c - a), so it follows the winding: counter-clockwise seen
        // from outside gives an outward normal, and a degenerate triangle keeps a zero normal.
        float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        normalise(n);
        for (int k = 0; k < 3; k++) {
            float *v = vertices + 6 * (3 * tri + k);
            memcpy(v, t[3 * tri + k].position, 3 * sizeof(float));
            memcpy(v + 3, n, 3 * sizeof(float));
            indices[(*index_count)++] = (uint16_t)(3 * tri + k);
        }
    }
    // Directed welded edges to the corner that starts them.
    std::multimap<uint64_t, int> edges;
    // The start weld goes in the high 32 bits and the end weld in the low; next is the following
    // corner of the same triangle, so corner 2 wraps to corner 0.
    for (int i = 0; i < count; i++) {
        int next = 3 * (i / 3) + (i % 3 + 1) % 3;
        edges.insert(std::make_pair(((uint64_t)weld[i] << 32) | (uint32_t)weld[next], i));
    }
    int bad = 0;
    for (int i = 0; i < count; i++) {
        int tri = i / 3, next = 3 * tri + (i % 3 + 1) % 3;
        uint64_t opposite = ((uint64_t)weld[next] << 32) | (uint32_t)weld[i];
        // In a closed mesh with consistent winding every edge runs once each way, so the reverse
        // edge must occur exactly once; a hole, a flipped triangle or an edge shared by three
        // faces sets bad.
        if (edges.count(opposite) != 1) {
            bad = 1;
            continue;
        }
        int j = edges.find(opposite)->second;
        int other = j / 3;
        if (other <= tri)
            continue;   // the pair's quad is made once, by its lower triangle
        // ta and tb are the edge's ends in this triangle, and ua and ub the same ends in the
        // neighbour, so the quad tb-ta-ua, tb-ua-ub has zero area as stored. Its corners differ
        // only in the two faces' normals.
        int ta = i, tb = next;
        int ub = j, ua = 3 * other + (j % 3 + 1) % 3;
        const int quad[6] = {tb, ta, ua, tb, ua, ub};
        for (int k = 0; k < 6; k++)
            indices[(*index_count)++] = (uint16_t)quad[k];
    }
    free(weld);
    if (bad) {
        fprintf(stderr, "Bug: create elementbuffer\n");
        return 1;
    }
    // A closed mesh of T triangles has 3T/2 edges of 6 indices each, plus 3T cap indices: 9T + 3T
    // = 12T. For the level-1 sphere: 8 triangles, 12 edges, 96 indices.
    if (*index_count != 12 * triangle_count) {
        fprintf(stderr, "Bug: 2 create elementbuffer\n");
        return 1;
    }
    return 0;
}

// ---- GL meshes ---------------------------------------------------------------------

static MeshVertex mesh_scratch[3 * MESH_TRIANGLE_MAX];
// Sized for the largest mesh: three corners per triangle, six floats per volume vertex and the 12
// indices per triangle counted in build_shadow_volume.
static float volume_scratch[3 * MESH_TRIANGLE_MAX * 6];
static uint16_t index_scratch[12 * MESH_TRIANGLE_MAX];

// The welded copy of mesh_scratch, and for each original corner its index in that copy.
static MeshVertex weld_scratch[3 * MESH_TRIANGLE_MAX];
static uint16_t weld_index_scratch[3 * MESH_TRIANGLE_MAX];

// Vertices that are the same in every byte become one, so that each is
// shaded once however many triangles share it.
static int weld_identical(const MeshVertex *in, int count, MeshVertex *out, uint16_t *indices)
{
    // The search runs from the newest vertex backward, which finds shared corners of neighbouring
    // triangles sooner; out holds no duplicates, so the result is the same either way.
    int distinct = 0;
    for (int i = 0; i < count; i++) {
        int found = -1;
        for (int d = distinct - 1; d >= 0; d--)
            if (memcmp(&out[d], &in[i], sizeof(MeshVertex)) == 0) {
                found = d;
                break;
            }
        if (found < 0) {
            out[distinct] = in[i];
            found = distinct++;
        }
        indices[i] = (uint16_t)found;
    }
    return distinct;
}

// Turns the triangles in mesh_scratch into a SceneMesh: the drawn object from welded vertices, the
// shadow volume from the unwelded triangles, and processor-side copies of both. On failure it
// returns 1 and leaves whatever it allocated in the mesh for free_scene_mesh.
static int make_scene_mesh(SceneMesh *mesh, int triangles)
{
    int count = 3 * triangles;
    int distinct = weld_identical(mesh_scratch, count, weld_scratch, weld_index_scratch);
    if (renderobject_create(&mesh->draw, weld_scratch, sizeof(MeshVertex), distinct,
                            weld_index_scratch, count) != 0)
        return 1;
    int indices = 0;
    if (build_shadow_volume(mesh_scratch, triangles, volume_scratch, index_scratch, &indices) != 0)
        return 1;
    // 24 bytes per volume vertex: the position, then the face normal, as six floats.
    if (renderobject_create(&mesh->shadow, volume_scratch, 24, count, index_scratch, indices) != 0)
        return 1;
    mesh->vertices = (MeshVertex *)malloc(sizeof(MeshVertex) * distinct);
    mesh->indices = (uint16_t *)malloc(sizeof(uint16_t) * count);
    mesh->volume_vertices = (float *)malloc(sizeof(float) * 6 * count);
    mesh->volume_indices = (uint16_t *)malloc(sizeof(uint16_t) * indices);
    mesh->volume_positions = (float *)malloc(sizeof(float) * 3 * count);
    mesh->volume_corner = (uint16_t *)malloc(sizeof(uint16_t) * count);
    if (!mesh->vertices || !mesh->indices || !mesh->volume_vertices || !mesh->volume_indices ||
        !mesh->volume_positions || !mesh->volume_corner)
        return 1;
    // The same welding as the volume's edges were found with.
    int positions = 0;
    // This runs in the same corner order with the same tolerance and first-match rule as
    // build_shadow_volume, so volume_corner[v] is the weld number the edge pairing used, and
    // volume_positions lists each distinct position once.
    for (int v = 0; v < count; v++) {
        const float *p = volume_scratch + 6 * v;
        int found = -1;
        for (int d = 0; d < positions && found < 0; d++) {
            const float *q = mesh->volume_positions + 3 * d;
            float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
            if (dx * dx + dy * dy + dz * dz <= 1e-6f)
                found = d;
        }
        if (found < 0) {
            memcpy(mesh->volume_positions + 3 * positions, p, 3 * sizeof(float));
            found = positions++;
        }
        mesh->volume_corner[v] = (uint16_t)found;
    }
    mesh->volume_position_count = positions;
    memcpy(mesh->vertices, weld_scratch, sizeof(MeshVertex) * distinct);
    memcpy(mesh->indices, weld_index_scratch, sizeof(uint16_t) * count);
    memcpy(mesh->volume_vertices, volume_scratch, sizeof(float) * 6 * count);
    memcpy(mesh->volume_indices, index_scratch, sizeof(uint16_t) * indices);
    mesh->vertex_count = distinct;
    mesh->index_count = count;
    mesh->triangle_count = triangles;
    mesh->volume_index_count = indices;
    return 0;
}

// Every pointer and count is reset after freeing, so build_meshes can fill the mesh again.
static void free_scene_mesh(SceneMesh *mesh)
{
    renderobject_free(&mesh->draw);
    renderobject_free(&mesh->shadow);
    free(mesh->vertices);
    free(mesh->indices);
    free(mesh->volume_vertices);
    free(mesh->volume_indices);
    free(mesh->volume_positions);
    free(mesh->volume_corner);
    mesh->volume_positions = nullptr;
    mesh->volume_corner = nullptr;
    mesh->volume_position_count = 0;
    mesh->vertices = nullptr;
    mesh->indices = nullptr;
    mesh->volume_vertices = nullptr;
    mesh->volume_indices = nullptr;
    mesh->vertex_count = mesh->index_count = 0;
    mesh->triangle_count = mesh->volume_index_count = 0;
}

// Index 0 of each level array is never built but is freed too, so the arrays need MESH_LEVELS + 1
// entries; clearing scene_meshes leaves no pointer to a freed mesh.
static void free_meshes()
{
    for (int l = 0; l <= MESH_LEVELS; l++) {
        free_scene_mesh(&shader_meshes.sphere[l]);
        free_scene_mesh(&shader_meshes.capsule[l]);
        free_scene_mesh(&shader_meshes.shape[l]);
    }
    free_scene_mesh(&shader_meshes.box);
    renderobject_free(&shader_meshes.sky_dome);
    memset(&scene_meshes, 0, sizeof scene_meshes);
}

// Failures are OR-ed rather than returned at once, so every mesh is attempted and the caller frees
// all of them together. Each builder overwrites mesh_scratch, which make_scene_mesh reads at once.
static int build_meshes()
{
    int failed = 0;
    for (int l = 1; l <= MESH_LEVELS; l++) {
        failed |= make_scene_mesh(&shader_meshes.sphere[l], build_sphere_triangles(l, mesh_scratch));
        failed |= make_scene_mesh(&shader_meshes.capsule[l], build_capsule_triangles(l, mesh_scratch));
        failed |= make_scene_mesh(&shader_meshes.shape[l], build_shape_triangles(l, mesh_scratch));
        scene_meshes.sphere[l] = &shader_meshes.sphere[l];
        scene_meshes.capsule[l] = &shader_meshes.capsule[l];
        scene_meshes.shape[l] = &shader_meshes.shape[l];
    }
    failed |= make_scene_mesh(&shader_meshes.box, build_box_triangles(mesh_scratch));
    scene_meshes.box = &shader_meshes.box;
    // The sky dome gets no welding and no shadow volume, only the index list 0, 1, 2, ... over its
    // 3456 corners.
    int sky = build_sky_dome_triangles(mesh_scratch);
    for (int k = 0; k < 3 * sky; k++)
        index_scratch[k] = (uint16_t)k;
    failed |= renderobject_create(&shader_meshes.sky_dome, mesh_scratch, sizeof(MeshVertex),
                                  3 * sky, index_scratch, 3 * sky);
    return failed;
}

// ---- render targets ----------------------------------------------------------------

static void forget_targets()
{
    // Deletes every render target and marks the three named ones as absent.
    delete_render_targets();
    floor_target = combine_target = stain_target = -1;
    subframe_count = 0;
}

static int make_targets(int subframes)
{
    // Clears errors left by earlier GL calls, so the checks below see only these creations.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Falls back to 800 x 600 while the view size is unknown. For a 1024 x 768 view the floor
    // target is 256 x 192, and with 8 subframes there are nine 512 x 384 targets.
    int w = view_width > 0 ? view_width : 800, h = view_height > 0 ? view_height : 600;
    floor_target = create_render_target(w / 4 > 0 ? w / 4 : 1, h / 4 > 0 ? h / 4 : 1, 0);
    if (floor_target < 0)
        return 1;
    // Only the last of the subframes + 1 half-size targets is remembered, as combine_target.
    for (int i = 1; i <= subframes + 1; i++) {
        int n = create_render_target(w / 2 > 0 ? w / 2 : 1, h / 2 > 0 ? h / 2 : 1, 1);
        if (n < 0 || glGetError() != GL_NO_ERROR)
            return 1;
        combine_target = n;
    }
    stain_target = create_render_target(STAIN_MAP_SIZE, STAIN_MAP_SIZE, 0);
    if (stain_target < 0 || glGetError() != GL_NO_ERROR)
        return 1;
    // subframe_count is set only once every target exists.
    subframe_count = subframes;
    return 0;
}

// ---- set-up --------------------------------------------------------------------------

static int shaders_option() { return render_option(render_option_refs.shaders); }

// Does nothing when the option has no storage.
static void set_shaders_option(int on)
{
    if (render_option_refs.shaders)
        *render_option_refs.shaders = on;
}

// Builds the whole renderer, or on failure leaves the shaders option off; a call while the
// renderer is ready first frees the earlier build.
void init_shader_renderer()
{
    if (!shaders_option())
        return;
    // Before the window exists (a start-up script) there is nothing to
    // build on; the renderer's start builds it with the option kept.
    if (!render_resources_loaded)
        return;
    if (shader_renderer_ready)
        free_shader_renderer();
    build_graphics_stats_line();
    // A nonzero result ends set-up with the option off and NOSHADER added to the graphics stats.
    if (has_gl_extension() != 0) {
        set_shaders_option(0);
        shaders_active = 0;
        append_graphics_stats_text(",NOSHADER");
        append_graphics_stats();
        return;
    }
    // Kept at 0 during the build so the scene passes stay idle until everything exists.
    shaders_active = 0;
    if (build_meshes() != 0) {
        fprintf(stderr, "Unable to build the scene meshes\n");
        free_meshes();
        set_shaders_option(0);
        append_graphics_stats_text(",FAIL");
        append_graphics_stats();
        return;
    }
    // The option is read again after compiling, and finding it off counts as a failure too.
    if (compile_all_programs() != 0 || !shaders_option()) {
        free_meshes();
        delete_all_programs();
        set_shaders_option(0);
        append_graphics_stats_text(",FAIL");
        append_graphics_stats();
        return;
    }
    // Motion blur asks for 8 subframe targets. If they cannot be made, motion blur is lowered and
    // set-up retries with none; only a second failure gives up.
    int subframes = render_option(render_option_refs.motionblur) ? 8 : 0;
    if (make_targets(subframes) != 0) {
        forget_targets();
        lower_render_option(render_option_refs.motionblur);
        if (make_targets(0) != 0) {
            fprintf(stderr, "Insufficient Video Memory. Abort.\n");
            forget_targets();
            free_meshes();
            delete_all_programs();
            set_shaders_option(0);
            return;
        }
    }
    build_sky_texture();
    clear_blood_stains();
    init_floor_patches();
    // Every set-up starts from the default lighting model.
    set_lighting_model("default");
    shader_renderer_ready = 1;
    // Active only if the option is still on at this point.
    shaders_active = shaders_option();
    append_graphics_stats_text(",SUCCESS");
    append_graphics_stats();
    // Drains the errors raised during set-up, so later checks do not read them.
    while (glGetError() != GL_NO_ERROR) {
    }
}

void free_shader_renderer()
{
    // Set first, so the passes stop even when nothing turns out to be built.
    shaders_active = 0;
    // There is nothing to free when the renderer is not ready, no render target exists and no box
    // mesh is registered.
    if (!shader_renderer_ready && !render_target_count && !scene_meshes.box)
        return;
    shader_renderer_ready = 0;
    // The program, the vertex buffers and the render target are unbound before the objects behind
    // them are deleted.
    use_program(0);
    unbind_vertex_buffers();
    bind_render_target(-1);
    forget_targets();
    free_sky_textures();
    free_meshes();
    delete_all_programs();
    free_stain_quads();
    free_scene_batches();
    free_fluid_vertices();
    stain_blot_vertex_count = 0;
}

// Brings shaders_active in line with the option; it is 1 only with both the option on and a
// finished set-up.
void sync_shader_renderer()
{
    // A failed set-up switches the option off itself, so it is tried once.
    if (shaders_option() && !shader_renderer_ready)
        init_shader_renderer();
    shaders_active = shaders_option() && shader_renderer_ready ? 1 : 0;
}

