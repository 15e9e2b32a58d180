/*
 * Builds a unit box, sphere and capsule as interleaved float vertex arrays with a tangent frame
 * per vertex, builds a cube map whose texels encode directions, and draws the shapes bump-mapped
 * with fixed-function dot3 texture combining. build_bump_meshes fills the three global meshes and
 * the cube map once. After that, every draw runs the same path: it resizes the shared box or
 * capsule mesh in place, writes each vertex's light vector in object space, and hands the mesh to
 * draw_with_units, which sets up four texture units, draws and resets them. The global meshes and
 * capsule_offsets are the state that the build and size functions share, and each draw overwrites
 * the mesh's positions and light vectors.
 */
#include "render/meshes.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/camera.h"
#include "render/gl_draw.h"
#include "render/render_util.h"
#include "render/scene.h"
#include "render/texture.h"

// The meshes start empty (null vertices); draw_with_units returns at once on null vertices, so a
// draw before build_bump_meshes draws nothing.
PrimitiveMesh box_mesh = {0, nullptr};
PrimitiveMesh sphere_mesh = {0, nullptr};
PrimitiveMesh capsule_mesh = {0, nullptr};
// 0 stands for no texture; free_normalisation_cube_map checks it before deleting.
unsigned int normalisation_cube_map = 0;

static const double PI = 3.141592653589793;

// Which z offset (+1, -1) each capsule vertex takes, written with the mesh.
static signed char capsule_offsets[CAPSULE_MESH_VERTICES];

// ---- building ------------------------------------------------------------------

static int allocate_mesh(PrimitiveMesh *mesh, int count, const char *failure)
{
    // Freeing first lets a mesh be rebuilt without leaking; it also leaves count 0 and vertices
    // null, which is the state kept when calloc then fails.
    free_primitive_mesh(mesh);
    // calloc zeroes every float, so tangent, binormal and light fields read 0 until they are
    // written.
    mesh->vertices = (float *)calloc((size_t)count * MESH_FLOATS, sizeof(float));
    if (!mesh->vertices) {
        fputs(failure, stderr);
        return 1;
    }
    mesh->count = count;
    return 0;
}

void free_primitive_mesh(PrimitiveMesh *mesh)
{
    // free of a null pointer does nothing, so an empty or already freed mesh may be passed.
    free(mesh->vertices);
    mesh->vertices = nullptr;
    mesh->count = 0;
}

static void put3(float *out, Vector3 v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

static Vector3 get3(const float *in) { return vector3(in[0], in[1], in[2]); }

void mesh_tangent_frame(const float normal[3], float tangent[3], float binormal[3])
{
    Vector3 n = get3(normal);
    // Two candidates are needed because one of them vanishes when n lies along its axis: for n =
    // (0,0,1), n x (0,0,1) is zero, so the y cross is taken.
    Vector3 a = vector3_cross(n, vector3(0, 0, 1));
    Vector3 b = vector3_cross(n, vector3(0, 1, 0));
    Vector3 t = vector3_length(a) > vector3_length(b) ? a : b;
    vector3_normalise(&t);
    Vector3 bn = vector3_normalised(vector3_cross(n, t));
    put3(tangent, t);
    put3(binormal, bn);
}

// Fills position, texture coordinate and normal only; the tangent frame is written afterwards by
// frame_from_normals or by the sphere builder.
static void set_vertex(float *v, Vector3 position, float s, float t, Vector3 normal)
{
    put3(v + MESH_POSITION, position);
    v[MESH_TEXCOORD] = s;
    v[MESH_TEXCOORD + 1] = t;
    put3(v + MESH_NORMAL, normal);
}

static void frame_from_normals(PrimitiveMesh *mesh)
{
    // Used by the box and the capsule; the sphere writes its own frame while it builds.
    for (int i = 0; i < mesh->count; i++) {
        float *v = mesh->vertices + i * MESH_FLOATS;
        mesh_tangent_frame(v + MESH_NORMAL, v + MESH_TANGENT, v + MESH_BINORMAL);
    }
}

// Each face: its normal, the in-plane axes along s and t (s x t = normal,
// so the corners run counter-clockwise seen from outside) and its atlas
// rectangle.
struct BoxFace {
    // s0..s1 and t0..t1 are the face's texture rectangle: the four z and y faces take s 0..0.8 and
    // one quarter of t each, and the two x faces share the s 0.8..1.0 column, taking t 0..0.2 and
    // 0.2..0.4.
    float n[3], u[3], v[3];
    float s0, s1, t0, t1;
};
static const BoxFace box_faces[6] = {
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0.0f, 0.8f, 0.0f, 0.25f},
    {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, 0.0f, 0.8f, 0.5f, 0.75f},
    {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, 0.0f, 0.8f, 0.25f, 0.5f},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, 0.0f, 0.8f, 0.75f, 1.0f},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.8f, 1.0f, 0.0f, 0.2f},
    {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 0.8f, 1.0f, 0.2f, 0.4f},
};

int build_box_mesh(PrimitiveMesh *mesh)
{
    if (allocate_mesh(mesh, BOX_MESH_VERTICES, "Unable to allocate memory for box vertices\n"))
        return 1;
    // Corners in this order walk counter-clockwise in the (u, v) plane, giving the winding that
    // GL_QUADS in draw_with_units expects.
    static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int f = 0; f < 6; f++) {
        const BoxFace &face = box_faces[f];
        for (int c = 0; c < 4; c++) {
            float a = corners[c][0], b = corners[c][1];
            Vector3 p;
            // p = n/2 + (a-0.5)u + (b-0.5)v places the corners of a unit cube centred at the
            // origin; for +Z and corner (1,1) this gives (0.5, 0.5, 0.5), with texture (0.8,
            // 0.25).
            p.x = 0.5f * face.n[0] + (a - 0.5f) * face.u[0] + (b - 0.5f) * face.v[0];
            p.y = 0.5f * face.n[1] + (a - 0.5f) * face.u[1] + (b - 0.5f) * face.v[1];
            p.z = 0.5f * face.n[2] + (a - 0.5f) * face.u[2] + (b - 0.5f) * face.v[2];
            set_vertex(mesh->vertices + (f * 4 + c) * MESH_FLOATS, p,
                       face.s0 + a * (face.s1 - face.s0), face.t0 + b * (face.t1 - face.t0),
                       get3(face.n));
        }
    }
    frame_from_normals(mesh);
    return 0;
}

int build_sphere_mesh(PrimitiveMesh *mesh)
{
    if (allocate_mesh(mesh, SPHERE_MESH_VERTICES,
                      "Unable to allocate memory for sphere vertices\n"))
        return 1;
    float *v = mesh->vertices;
    // 8 strips of 9 columns with 2 vertices each give the 18 vertices per strip and 144 in all
    // declared in the header.
    for (int i = 0; i < SPHERE_MESH_STRIPS; i++) {
        for (int j = 0; j <= 8; j++) {
            double b = j * 2.0 * PI / 8.0;
            for (int k = 0; k < 2; k++) {
                // The lower ring (i+1) comes first in each pair; the polar angle a runs from 0 at
                // +z to PI at ring 8, and b is the azimuth.
                int ring = k == 0 ? i + 1 : i;
                double a = ring * PI / 8.0;
                Vector3 n = vector3((float)(sin(a) * sin(b)), (float)(sin(a) * cos(b)),
                                    (float)cos(a));
                // On a unit sphere position and normal are the same vector; column j = 8 repeats
                // column 0's position with s = 0 instead of 1, so the texture closes across the
                // seam.
                set_vertex(v, n, 1.0f - j / 8.0f, 1.0f - ring / 8.0f, n);
                // A rough tangent is crossed twice with the normal: bn = t x n, then t = n x bn,
                // which leaves t perpendicular to the normal.
                Vector3 t = vector3((float)sin(b), (float)cos(b), (float)sin(a));
                vector3_normalise(&t);
                Vector3 bn = vector3_cross(t, n);
                t = vector3_cross(n, bn);
                put3(v + MESH_TANGENT, t);
                put3(v + MESH_BINORMAL, bn);
                v += MESH_FLOATS;
            }
        }
    }
    return 0;
}

// Polar angle and texture t of capsule ring r (0..7 from the top pole):
// rings 0..3 span the upper hemisphere, 4..7 the lower one; the cylinder
// joins ring 3 and ring 4, both on the equator.
static void capsule_ring(int r, double *angle, float *t, int *offset)
{
    // Ring 3 and ring 4 both sit at angle PI/2 (3*PI/6), so the cylinder band has no curvature;
    // the hemispheres take t 0..0.2 and 0.8..1.0 and the band takes 0.2..0.8. For example, ring 7
    // gives angle PI and t 1.0.
    if (r <= 3) {
        *angle = r * PI / 6.0;
        *t = 0.2f * r / 3.0f;
        *offset = 1;
    } else {
        *angle = (r - 1) * PI / 6.0;
        *t = 0.8f + 0.2f * (r - 4) / 3.0f;
        *offset = -1;
    }
}

int build_capsule_mesh(PrimitiveMesh *mesh)
{
    if (allocate_mesh(mesh, CAPSULE_MESH_VERTICES,
                      "Unable to allocate memory for capped cylinder vertices\n"))
        return 1;
    // 7 strips join rings strip and strip+1, so they use all 8 rings; 13 columns times 2 give 26
    // vertices per strip and 182 in all.
    int n = 0;
    for (int strip = 0; strip < CAPSULE_MESH_STRIPS; strip++) {
        for (int j = 0; j <= 12; j++) {
            double b = j * 2.0 * PI / 12.0;
            // The upper ring first keeps the quads counter-clockwise outside.
            for (int k = 0; k < 2; k++) {
                double a;
                float t;
                int offset;
                capsule_ring(strip + k, &a, &t, &offset);
                Vector3 dir = vector3((float)(sin(a) * cos(b)), (float)(sin(a) * sin(b)),
                                      (float)cos(a));
                // cos(PI/2) in double is a tiny nonzero value, so the band's directions are set
                // with z exactly 0, which keeps its normals radial.
                if (strip == 3)
                    dir = vector3((float)cos(b), (float)sin(b), 0.0f);
                set_vertex(mesh->vertices + n * MESH_FLOATS, dir, j / 12.0f, t, dir);
                // capsule_offsets is indexed by vertex number, so set_capsule_mesh_size lines up
                // with it only for a mesh laid out by this loop. In strip 3 the upper ring gets +1
                // and the lower ring -1, which stretches the band over the full length.
                capsule_offsets[n] = (signed char)offset;
                n++;
            }
        }
    }
    frame_from_normals(mesh);
    return 0;
}

void set_box_mesh_sides(PrimitiveMesh *mesh, const float sides[3])
{
    for (int i = 0; i < mesh->count; i++) {
        float *p = mesh->vertices + i * MESH_FLOATS + MESH_POSITION;
        for (int k = 0; k < 3; k++)
            p[k] = (p[k] < 0 ? -0.5f : 0.5f) * sides[k];
    }
}

void set_capsule_mesh_size(PrimitiveMesh *mesh, float radius, float length)
{
    // Positions are rebuilt from the unit normals each call, so sizes never compound; radius 0.1
    // and length 0.4 put the top pole at z 0.3 and the bottom pole at -0.3.
    for (int i = 0; i < mesh->count && i < CAPSULE_MESH_VERTICES; i++) {
        float *v = mesh->vertices + i * MESH_FLOATS;
        for (int k = 0; k < 3; k++)
            v[MESH_POSITION + k] = radius * v[MESH_NORMAL + k];
        v[MESH_POSITION + 2] += capsule_offsets[i] * 0.5f * length;
    }
}

void compute_mesh_light_vectors(PrimitiveMesh *mesh, Vector3 light)
{
    for (int i = 0; i < mesh->count; i++) {
        float *v = mesh->vertices + i * MESH_FLOATS;
        Vector3 p = get3(v + MESH_POSITION);
        // d is left at full length; unit 1 uses it as a cube map lookup, where only its direction
        // picks the texel.
        Vector3 d = vector3(light.x - p.x, light.y - p.y, light.z - p.z);
        v[MESH_LIGHT] = vector3_dot(d, get3(v + MESH_TANGENT));
        v[MESH_LIGHT + 1] = vector3_dot(d, get3(v + MESH_BINORMAL));
        v[MESH_LIGHT + 2] = vector3_dot(d, get3(v + MESH_NORMAL));
    }
}

// ---- cube map ------------------------------------------------------------------

void fill_cube_map_face(int face, uint8_t out[CUBE_MAP_FACE_BYTES])
{
    uint8_t *o = out;
    for (int r = 0; r < CUBE_MAP_SIZE; r++)
        for (int c = 0; c < CUBE_MAP_SIZE; c++) {
            // Texel centres lie at -15.5..15.5 across a face at distance 16, which is half the
            // 32-texel size. On face 0, texel (0,0) gives d = (16, 15.5, 15.5).
            float u = c + 0.5f - 16.0f, v = r + 0.5f - 16.0f;
            Vector3 d;
            switch (face) {
            case 0: d = vector3(16, -v, -u); break;
            case 1: d = vector3(-16, -v, u); break;
            case 2: d = vector3(u, 16, v); break;
            case 3: d = vector3(u, -16, -v); break;
            case 4: d = vector3(u, -v, 16); break;
            default: d = vector3(-u, -v, -16); break;
            }
            // Each packed component is scaled by 255 and truncated into one byte, three bytes per
            // texel.
            Vector3 packed = vector3_pack_colour(d);
            *o++ = (uint8_t)(packed.x * 255.0f);
            *o++ = (uint8_t)(packed.y * 255.0f);
            *o++ = (uint8_t)(packed.z * 255.0f);
        }
}

int create_normalisation_cube_map()
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_CUBE_MAP, id);
    // The global is set before the upload, so even when the buffer fails the texture name exists
    // and free_normalisation_cube_map releases it.
    normalisation_cube_map = id;
    int rc = 0;
    uint8_t *buffer = (uint8_t *)malloc(CUBE_MAP_FACE_BYTES);
    if (!buffer) {
        fputs("Unable to allocate memory for texture data for cube map\n", stderr);
        rc = 1;
    } else {
        for (int face = 0; face < 6; face++) {
            fill_cube_map_face(face, buffer);
            // GL numbers the cube faces consecutively as +X, -X, +Y, -Y, +Z, -Z, which matches
            // fill_cube_map_face's face argument.
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGB8, CUBE_MAP_SIZE,
                         CUBE_MAP_SIZE, 0, GL_RGB, GL_UNSIGNED_BYTE, buffer);
        }
        free(buffer);
    }
    set_texture_sampling(GL_TEXTURE_CUBE_MAP, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return rc;
}

void free_normalisation_cube_map()
{
    if (normalisation_cube_map) {
        GLuint id = normalisation_cube_map;
        glDeleteTextures(1, &id);
    }
    normalisation_cube_map = 0;
}

// ---- drawing -------------------------------------------------------------------

enum { LAYOUT_QUADS, LAYOUT_SPHERE, LAYOUT_CAPSULE };

static GLuint make_draw_colour_texture()
{
    uint8_t texel[4];
    for (int k = 0; k < 3; k++) {
        // Each component of draw_color is clamped into 0..255; for example 1.2 gives 306, which is
        // stored as 255. Alpha is always opaque.
        float c = draw_color[k] * 255.0f;
        texel[k] = (uint8_t)(c < 0 ? 0 : c > 255 ? 255 : c);
    }
    texel[3] = 255;
    uint8_t pixels[16];
    for (int i = 0; i < 16; i++)
        pixels[i] = texel[i % 4];
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // No mipmaps are uploaded, so the minifying filter must not use them, or GL treats the texture
    // as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return id;
}

static void combine_unit(GLenum unit, GLenum target, GLuint texture, GLenum combine)
{
    glActiveTextureARB(unit);
    glEnable(target);
    glBindTexture(target, texture);
    // Each unit combines the previous stage's result (source 0) with its own texture (source 1)
    // using the given operation.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, combine);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE);
}

static void texcoord_array(GLenum unit, int size, const float *first)
{
    glClientActiveTextureARB(unit);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(size, GL_FLOAT, MESH_FLOATS * sizeof(float), first);
}

// Draws a mesh whose light vectors are written, in the current modelview.
static void draw_with_units(PrimitiveMesh *mesh, int layout, Texture *normal_map,
                            Texture *colour)
{
    // This check comes before the colour texture is made, so an early return creates no texture.
    if (!mesh->vertices || !normal_map || !colour)
        return;
    GLuint draw_colour = make_draw_colour_texture();
    // The colour comes wholly from the texture combiners; GL_LIGHTING is turned back on at the
    // end.
    glDisable(GL_LIGHTING);

    glActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, normal_map->id);
    // Unit 0 passes the normal-map texel on unchanged, unit 1 takes its dot3 with the cube map's
    // light direction, and units 2 and 3 multiply in the colour texture and then the draw colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    combine_unit(GL_TEXTURE1_ARB, GL_TEXTURE_CUBE_MAP, normalisation_cube_map, GL_DOT3_RGB_ARB);
    combine_unit(GL_TEXTURE2_ARB, GL_TEXTURE_2D, colour->id, GL_MODULATE);
    combine_unit(GL_TEXTURE3_ARB, GL_TEXTURE_2D, draw_colour, GL_MODULATE);

    const float *v = mesh->vertices;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, MESH_FLOATS * sizeof(float), v + MESH_POSITION);
    texcoord_array(GL_TEXTURE0_ARB, 2, v + MESH_TEXCOORD);
    // Unit 1's coordinates are the three-component light vectors, which serve as the cube map
    // lookup directions. Unit 3 gets no array, since its 2x2 single-colour texture samples the
    // same at any coordinate.
    texcoord_array(GL_TEXTURE1_ARB, 3, v + MESH_LIGHT);
    texcoord_array(GL_TEXTURE2_ARB, 2, v + MESH_TEXCOORD);

    if (layout == LAYOUT_QUADS)
        glDrawArrays(GL_QUADS, 0, mesh->count);
    else {
        int strips = layout == LAYOUT_SPHERE ? SPHERE_MESH_STRIPS : CAPSULE_MESH_STRIPS;
        int each = layout == LAYOUT_SPHERE ? SPHERE_MESH_STRIP : CAPSULE_MESH_STRIP;
        // Strips share no vertices, so each one is drawn by its own call, and any strip that would
        // run past count is skipped.
        for (int s = 0; s < strips && (s + 1) * each <= mesh->count; s++)
            glDrawArrays(GL_QUAD_STRIP, s * each, each);
    }

    static const GLenum units[3] = {GL_TEXTURE1_ARB, GL_TEXTURE2_ARB, GL_TEXTURE3_ARB};
    // Units 1 to 3 are disabled and set back to modulate; unit 0 is left active with its 2D
    // texture enabled in modulate mode.
    for (int u = 0; u < 3; u++) {
        glActiveTextureARB(units[u]);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glClientActiveTextureARB(units[u]);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_LIGHTING);
    glDeleteTextures(1, &draw_colour);
}

// The light (in world space) carried into the shape's frame.
static void draw_from_frame(PrimitiveMesh *mesh, int layout, const float position[3],
                            const float rotation[12], float size, Texture *normal_map,
                            Texture *colour)
{
    // The inverse carries the camera position from world space into the unscaled mesh coordinates
    // that compute_mesh_light_vectors compares it with.
    Matrix4 model = mat4_multiply(mat4_object_matrix(rotation, position), mat4_scale(size));
    Matrix4 inverse;
    // When mat4_inverse reports failure, nothing is drawn.
    if (mat4_inverse(model, &inverse) != 0)
        return;
    Vector3 light = get3(camera_state.position);
    compute_mesh_light_vectors(mesh, mat4_transform_point(inverse, light));
    draw_with_units(mesh, layout, normal_map, colour);
}

void bump_draw_box(const float position[3], const float rotation[12], const float sides[3],
                   Texture *normal_map, Texture *colour)
{
    // The box is sized in its vertices, so the frame's scale stays 1.
    set_box_mesh_sides(&box_mesh, sides);
    draw_from_frame(&box_mesh, LAYOUT_QUADS, position, rotation, 1.0f, normal_map, colour);
}

void bump_draw_sphere(const float position[3], const float rotation[12], float radius,
                      Texture *normal_map, Texture *colour)
{
    draw_from_frame(&sphere_mesh, LAYOUT_SPHERE, position, rotation, radius, normal_map,
                    colour);
}

void bump_draw_capsule(const float position[3], const float rotation[12], float radius,
                       float length, Texture *normal_map, Texture *colour)
{
    set_capsule_mesh_size(&capsule_mesh, radius, length);
    draw_from_frame(&capsule_mesh, LAYOUT_CAPSULE, position, rotation, 1.0f, normal_map,
                    colour);
}

// The shape drawers call these with the body frame (and a sphere's radius)
// already on the modelview stack; GL keeps the light in eye space.
static void draw_in_current_frame(PrimitiveMesh *mesh, int layout, Texture *normal_map,
                                  Texture *colour)
{
    Matrix4 modelview, inverse;
    // GL stores a light position in eye space, so the inverse of the current modelview brings it
    // into the mesh's object space. Only x, y and z are used, so w is ignored.
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview.m);
    if (mat4_inverse(modelview, &inverse) != 0)
        return;
    float eye_light[4] = {0, 0, 0, 1};
    glGetLightfv(GL_LIGHT0, GL_POSITION, eye_light);
    compute_mesh_light_vectors(mesh, mat4_transform_point(inverse, get3(eye_light)));
    draw_with_units(mesh, layout, normal_map, colour);
}

void bump_box_in_frame(const float sides[3], Texture *normal_map, Texture *colour)
{
    set_box_mesh_sides(&box_mesh, sides);
    draw_in_current_frame(&box_mesh, LAYOUT_QUADS, normal_map, colour);
}

void bump_sphere_in_frame(Texture *normal_map, Texture *colour)
{
    draw_in_current_frame(&sphere_mesh, LAYOUT_SPHERE, normal_map, colour);
}

void bump_capsule_in_frame(float radius, float length, Texture *normal_map, Texture *colour)
{
    set_capsule_mesh_size(&capsule_mesh, radius, length);
    draw_in_current_frame(&capsule_mesh, LAYOUT_CAPSULE, normal_map, colour);
}

// ---- set-up --------------------------------------------------------------------

void build_bump_meshes()
{
    // Return codes are not checked here: a mesh that fails stays empty and its draws return at
    // once.
    create_normalisation_cube_map();
    build_box_mesh(&box_mesh);
    build_sphere_mesh(&sphere_mesh);
    build_capsule_mesh(&capsule_mesh);
}

void release_bump_meshes()
{
    // Everything goes back to the empty state, so build_bump_meshes can run again.
    free_primitive_mesh(&box_mesh);
    free_primitive_mesh(&sphere_mesh);
    free_primitive_mesh(&capsule_mesh);
    free_normalisation_cube_map();
}
