/*
 * Immediate-mode OpenGL drawing helpers for lit and flat modes, meshes, display lists, projections
 * and 2D or textured quads. draw_color mirrors the last colour set through set_draw_color or
 * set_draw_color_rgb, and begin_lit_drawing, the cylinder caps and the partial disk derive their
 * material from it. projection_settings holds the view angle and the texture-generation scale
 * shared by the perspective, floor-shadow and sphere-shadow code. begin_2d and end_2d must be
 * called in pairs: they push and pop both matrices and count open 2D calls, so a view angle set in
 * between is applied only when the outermost end_2d runs. build_display_lists needs a current GL
 * context and frees any earlier lists before compiling new ones.
 */
#include "render/gl_draw.h"
#include "render/draw_queue.h"

#include <cmath>

#include "platform/camera.h"
#include "render/texture.h"

// Only the set_draw_color functions keep this in step with GL; a direct glColor call leaves it
// stale for the material code.
float draw_color[4] = {1, 1, 1, 1};
int texture_generation_flag = 0;
// Read only by the untextured floor-shadow branch, which scales it by 0.8 and uses alpha 0.9.
float remembered_clear_colour[3] = {1, 1, 1};
// Holds the view angle reapplied by pop_square_perspective and end_2d, and the texgen scale used
// by the floor planes and sphere-shadow texture coordinates.
static ProjectionSettings projection_settings = {1.0f, 50.0f};
// Created on first use by draw_partial_disk_2d and kept for later calls.
GLUquadric *disk_quadric = nullptr;
// Each level splits every icosahedron face into four, so level 1 gives 20 × 4 = 80 triangles in
// the ico_sphere list.
static int sphere_subdivision_level = 1;
DisplayLists display_lists = {};
// Identity until prepare_particle_state copies the current modelview into it.
float saved_modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

static const double kPi = 3.14159265358979323846;

// ---- colour and modes ---------------------------------------------------

void set_draw_color(float r, float g, float b, float a)
{
    // Stored before glColor so that later material derivation sees the same values.
    draw_color[0] = r;
    draw_color[1] = g;
    draw_color[2] = b;
    draw_color[3] = a;
    glColor4f(r, g, b, a);
}

// Alpha is forced to 1, so begin_lit_drawing leaves the blend function unchanged after this call.
void set_draw_color_rgb(float r, float g, float b)
{
    draw_color[0] = r;
    draw_color[1] = g;
    draw_color[2] = b;
    draw_color[3] = 1.0f;
    glColor3f(r, g, b);
}

void set_material(float r, float g, float b, float a)
{
    // Ambient is 30% and diffuse 90% of the colour, with alpha carried over and specular a fixed
    // grey; (1, 0, 0, 0.5) gives ambient (0.3, 0, 0, 0.5) and diffuse (0.9, 0, 0, 0.5).
    const GLfloat ambient[4] = {0.3f * r, 0.3f * g, 0.3f * b, a};
    const GLfloat diffuse[4] = {0.9f * r, 0.9f * g, 0.9f * b, a};
    const GLfloat specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, 32.0f);
}

// Blending is always enabled, but the blend function is set only for translucent colours; with
// alpha 1 the previously set function stays in force.
void begin_lit_drawing()
{
    glEnable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    set_material(draw_color[0], draw_color[1], draw_color[2], draw_color[3]);
    glEnable(GL_BLEND);
    if (draw_color[3] < 1.0f)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void begin_flat_drawing()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    glColor3f(0, 0, 0);
}

// The blend function is set first because begin_lit_drawing sets it only when alpha is below 1.
// Lighting is disabled again after begin_lit_drawing enables it, and the resulting modelview is
// captured.
void prepare_particle_state()
{
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    begin_lit_drawing();
    glDisable(GL_LIGHTING);
    glGetFloatv(GL_MODELVIEW_MATRIX, saved_modelview);
}

void begin_floor_shadow_drawing()
{
    glDisable(GL_LIGHTING);
    // The static planes start as zero and are filled only on the first textured call, giving s =
    // scale·x and t = scale·y in object space; a texgen_scale changed later does not reach them.
    if (texture_generation_flag) {
        static GLfloat plane_s[4], plane_t[4];
        static int planes_built = 0;
        if (!planes_built) {
            plane_s[0] = projection_settings.texgen_scale;
            plane_t[1] = projection_settings.texgen_scale;
            planes_built = 1;
        }
        glEnable(GL_TEXTURE_2D);
        glColor3f(0.8f, 0.8f, 0.8f);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGenfv(GL_S, GL_OBJECT_PLANE, plane_s);
        glTexGenfv(GL_T, GL_OBJECT_PLANE, plane_t);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
    } else {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glColor4f(0.8f * remembered_clear_colour[0], 0.8f * remembered_clear_colour[1],
                  0.8f * remembered_clear_colour[2], 0.9f);
    }
    glDepthRange(0, 1.5);
}

void draw_line_3d(const float p[3], const float q[3])
{
    // begin_lit_drawing supplies the blend and material state, and lighting is then turned off so
    // the line takes the flat draw colour at alpha 1.
    begin_lit_drawing();
    glColor3f(draw_color[0], draw_color[1], draw_color[2]);
    glDisable(GL_LIGHTING);
    glBegin(GL_LINES);
    glVertex3fv(p);
    glVertex3fv(q);
    glEnd();
}

void draw_line_3d(const double p[3], const double q[3])
{
    // The double overload narrows to float and draws through the float version.
    const float pf[3] = {(float)p[0], (float)p[1], (float)p[2]};
    const float qf[3] = {(float)q[0], (float)q[1], (float)q[2]};
    draw_line_3d(pf, qf);
}

// ---- meshes -------------------------------------------------------------

// One box face: four corners (counter-clockwise from outside) with their
// atlas coordinates.
static void box_face(float nx, float ny, float nz, const float corners[4][3],
                     float u0, float u1, float v0, float v1)
{
    // The texture corners are listed in the same order as the face corners, so each face maps its
    // rectangle of the atlas.
    const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    glNormal3f(nx, ny, nz);
    for (int i = 0; i < 4; i++) {
        glTexCoord2f(uv[i][0], uv[i][1]);
        glVertex3fv(corners[i]);
    }
}

// The box is centred on the origin with full side lengths. The ±z and ±y faces take u 0 to 0.8 in
// quarter bands of v, and the ±x faces take u 0.8 to 1 at v 0 to 0.2 and 0.2 to 0.4.
void draw_box_mesh(const float sides[3])
{
    const float x = sides[0] * 0.5f, y = sides[1] * 0.5f, z = sides[2] * 0.5f;
    const float pz[4][3] = {{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}};
    const float py[4][3] = {{x, y, -z}, {-x, y, -z}, {-x, y, z}, {x, y, z}};
    const float nz[4][3] = {{-x, -y, -z}, {-x, y, -z}, {x, y, -z}, {x, -y, -z}};
    const float ny[4][3] = {{-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z}};
    const float px[4][3] = {{x, -y, -z}, {x, y, -z}, {x, y, z}, {x, -y, z}};
    const float nx[4][3] = {{-x, y, -z}, {-x, -y, -z}, {-x, -y, z}, {-x, y, z}};
    glBegin(GL_QUADS);
    box_face(0, 0, 1, pz, 0.0f, 0.8f, 0.0f, 0.25f);
    box_face(0, 1, 0, py, 0.0f, 0.8f, 0.25f, 0.5f);
    box_face(0, 0, -1, nz, 0.0f, 0.8f, 0.5f, 0.75f);
    box_face(0, -1, 0, ny, 0.0f, 0.8f, 0.75f, 1.0f);
    box_face(1, 0, 0, px, 0.8f, 1.0f, 0.0f, 0.2f);
    box_face(-1, 0, 0, nx, 0.8f, 1.0f, 0.2f, 0.4f);
    glEnd();
}

// Along z, centred at z, with 25 points at 15° steps; point 24 repeats point 0 and closes the
// strip.
void draw_cylinder_mesh(float length, float radius, float z)
{
    const float top = z + length * 0.5f, bottom = z - length * 0.5f;
    float cs[25][2];
    for (int i = 0; i < 25; i++) {
        double a = i * 15.0 * kPi / 180.0;
        cs[i][0] = (float)cos(a);
        cs[i][1] = (float)sin(a);
    }
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i < 25; i++) {
        glNormal3f(cs[i][0], cs[i][1], 0);
        glVertex3f(radius * cs[i][0], radius * cs[i][1], top);
        glVertex3f(radius * cs[i][0], radius * cs[i][1], bottom);
    }
    glEnd();

    const float *c = draw_color;
    for (int end = 0; end < 2; end++) {
        const float ez = end == 0 ? top : bottom;
        glBegin(GL_TRIANGLE_FAN);
        glNormal3f(0, 0, end == 0 ? 1.0f : -1.0f);
        glVertex3f(0, 0, ez);
        for (int n = 0; n < 25; n++) {
            // The bottom cap walks the points in reverse so both caps wind outward.
            int i = end == 0 ? n : 24 - n;   // counter-clockwise from outside
            // Two opposite rim vertices get a 75% material and the full material is restored at
            // once. For the top cap these are n = 1 and 13 (15° and 195°); for the bottom they are
            // i = 23 and 11.
            bool mark = n == 1 || n == 13;
            if (mark)
                set_material(0.75f * c[0], 0.75f * c[1], 0.75f * c[2], c[3]);
            glVertex3f(radius * cs[i][0], radius * cs[i][1], ez);
            if (mark)
                set_material(c[0], c[1], c[2], c[3]);
        }
        glEnd();
    }
}

// The unit circle of the capsule (13 points, 12 segments) and its cap rings
// at the elevations 0, 30, 60 and 90 degrees.
struct CapsuleTables {
    // Built once at static initialisation; circle[12] equals circle[0], which closes every strip.
    float circle[13][2];
    float ring_cos[4];
    float ring_sin[4];
    CapsuleTables()
    {
        for (int i = 0; i <= 12; i++) {
            double a = i * 2.0 * kPi / 12.0;
            circle[i][0] = (float)cos(a);
            circle[i][1] = (float)sin(a);
        }
        for (int k = 0; k < 4; k++) {
            double e = k * kPi / 6.0;
            ring_cos[k] = (float)cos(e);
            ring_sin[k] = (float)sin(e);
        }
    }
};
static const CapsuleTables capsule_tables;

// The normal is the unit-sphere point at ring elevation (sign mirrors it for the lower cap); the
// vertex is that normal times radius, shifted by offset along z, with v = i/12.
static void capsule_vertex(int i, int ring, float sign, float radius, float offset, float u)
{
    const CapsuleTables &t = capsule_tables;
    float nx = t.circle[i][0] * t.ring_cos[ring];
    float ny = t.circle[i][1] * t.ring_cos[ring];
    float nz = sign * t.ring_sin[ring];
    glNormal3f(nx, ny, nz);
    glTexCoord2f(u, i / 12.0f);
    glVertex3f(radius * nx, radius * ny, radius * nz + offset);
}

// The body spans ±half and the caps extend a further radius beyond it. u runs 0.2 to 0.8 down the
// body, 0.2 to 0 over the top cap and 0.8 to 1 over the bottom; at k = 0 the top cap runs from u
// 0.2 to about 0.133.
void draw_capsule_mesh(float length, float radius)
{
    const CapsuleTables &t = capsule_tables;
    const float half = length * 0.5f;
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= 12; i++) {
        glNormal3f(t.circle[i][0], t.circle[i][1], 0);
        glTexCoord2f(0.2f, i / 12.0f);
        glVertex3f(radius * t.circle[i][0], radius * t.circle[i][1], half);
        glTexCoord2f(0.8f, i / 12.0f);
        glVertex3f(radius * t.circle[i][0], radius * t.circle[i][1], -half);
    }
    glEnd();
    for (int k = 0; k < 3; k++) {
        // Upper cap: the higher ring first keeps the strip facing outwards.
        glBegin(GL_QUAD_STRIP);
        for (int i = 0; i <= 12; i++) {
            capsule_vertex(i, k + 1, 1.0f, radius, half, 0.2f - 0.2f * (k + 1) / 3.0f);
            capsule_vertex(i, k, 1.0f, radius, half, 0.2f - 0.2f * k / 3.0f);
        }
        glEnd();
        // The lower cap lists ring k before k+1, the reverse of the upper cap, because mirroring
        // in z flips the winding.
        glBegin(GL_QUAD_STRIP);
        for (int i = 0; i <= 12; i++) {
            capsule_vertex(i, k, -1.0f, radius, -half, 0.8f + 0.2f * k / 3.0f);
            capsule_vertex(i, k + 1, -1.0f, radius, -half, 0.8f + 0.2f * (k + 1) / 3.0f);
        }
        glEnd();
    }
}

// Gives the shadow ellipse on z = 0 of a sphere lit along (1, 0.4, 1). The centre moves by −z·(1,
// 0.4), and the long axis is stretched by s = |(1, 0.4, 1)|, since 2.16 = 1 + 0.16 + 1. k
// normalises (1, 0.4), since 1.16 = 1 + 0.16. (t, u) turns 15° per point.
void sphere_shadow_points(float x, float y, float z, float radius, float out[24][2])
{
    static const float k = (float)(1.0 / sqrt(1.16));   // 0.92847675
    static const float s = (float)sqrt(2.16);           // 1.4696938
    // For a sphere at (0, 0, 1) with radius 1, the centre is (−1, −0.4) and the first point is (−1
    // + 1.3646, −0.4 + 0.5458) ≈ (0.365, 0.146).
    const float cx = x - z, cy = y - 0.4f * z;
    const float rc = 0.9659258f, rs = 0.25881904f;
    float t = radius, u = 0.0f;
    for (int i = 0; i < 24; i++) {
        out[i][0] = cx + k * (s * t - 0.4f * u);
        out[i][1] = cy + k * (u + 0.4f * s * t);
        float nt = rc * t - rs * u;
        u = rs * t + rc * u;
        t = nt;
    }
}

// The shadow is drawn as a fan in the z = 0 plane facing up, with texture coordinates centred on
// 0.5 and scaled by texgen_scale.
void draw_sphere_shadow(float x, float y, float z, float radius)
{
    float pts[24][2];
    sphere_shadow_points(x, y, z, radius, pts);
    const float scale = projection_settings.texgen_scale;
    glBegin(GL_TRIANGLE_FAN);
    glNormal3f(0, 0, 1);
    for (int i = 0; i < 24; i++) {
        glTexCoord2f(0.5f + scale * pts[i][0], 0.5f + scale * pts[i][1]);
        glVertex3f(pts[i][0], pts[i][1], 0.0f);
    }
    glEnd();
}

// Gives the unit cross product (b−a)×(c−a), which points toward a viewer who sees a, b, c
// counter-clockwise.
void triangle_normal(const float a[3], const float b[3], const float c[3], float out[3])
{
    float u[3], v[3];
    for (int k = 0; k < 3; k++) {
        u[k] = b[k] - a[k];
        v[k] = c[k] - a[k];
    }
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                  u[0] * v[1] - u[1] * v[0]};
    float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The negated test also catches NaN; degenerate triangles get the normal (1, 0, 0).
    if (!(len > 0.0f)) {
        out[0] = 1.0f;
        out[1] = out[2] = 0.0f;
        return;
    }
    for (int k = 0; k < 3; k++)
        out[k] = n[k] / len;
}

// A zero filled value draws the outline as a line loop that carries the same normal.
void draw_triangle_normal(const float a[3], const float b[3], const float c[3], int filled)
{
    float n[3];
    triangle_normal(a, b, c, n);
    glBegin(filled ? GL_TRIANGLES : GL_LINE_LOOP);
    glNormal3fv(n);
    glVertex3fv(a);
    glVertex3fv(b);
    glVertex3fv(c);
    glEnd();
}

// The angle is ignored. The fallback draws an axis-aligned square of side size in the plane at
// height z, with the lit-then-unlit state of the 3D line.
void draw_square_outline(float x, float y, float z, float angle, int mode, float size)
{
    (void)angle;
    // With the shader renderer on, the outline joins the scene draw queue.
    if (queue_square_outline(x, y, z, mode, size * 0.5f))
        return;
    begin_lit_drawing();
    glColor4fv(draw_color);
    glDisable(GL_LIGHTING);
    const float h = size * 0.5f;
    glPushMatrix();
    glTranslatef(x, y, z);
    glBegin(GL_LINES);
    glVertex3f(-h, -h, 0); glVertex3f(h, -h, 0);
    glVertex3f(h, -h, 0); glVertex3f(h, h, 0);
    glVertex3f(h, h, 0); glVertex3f(-h, h, 0);
    glVertex3f(-h, h, 0); glVertex3f(-h, -h, 0);
    glEnd();
    glPopMatrix();
}

// ---- display lists ------------------------------------------------------

#define ICO_X 0.525731112119133606f
// Each vertex has length 1 because ICO_X² + ICO_Z² = 0.2764 + 0.7236 = 1.
#define ICO_Z 0.850650808352039932f
const float icosahedron_vertices[12][3] = {
    {-ICO_X, 0, ICO_Z}, {ICO_X, 0, ICO_Z}, {-ICO_X, 0, -ICO_Z}, {ICO_X, 0, -ICO_Z},
    {0, ICO_Z, ICO_X}, {0, ICO_Z, -ICO_X}, {0, -ICO_Z, ICO_X}, {0, -ICO_Z, -ICO_X},
    {ICO_Z, ICO_X, 0}, {-ICO_Z, ICO_X, 0}, {ICO_Z, -ICO_X, 0}, {-ICO_Z, -ICO_X, 0},
};
// Counter-clockwise seen from outside.
const int icosahedron_faces[20][3] = {
    {1, 4, 0}, {4, 9, 0}, {4, 5, 9}, {8, 5, 4}, {1, 8, 4},
    {1, 10, 8}, {10, 3, 8}, {8, 3, 5}, {3, 2, 5}, {3, 7, 2},
    {3, 10, 7}, {10, 6, 7}, {6, 11, 7}, {6, 0, 11}, {6, 1, 0},
    {10, 1, 6}, {11, 0, 9}, {2, 11, 9}, {5, 2, 9}, {11, 2, 7},
};

// On the unit sphere each position doubles as its normal. The user pointer is unused, and the
// caller must already be inside glBegin(GL_TRIANGLES).
static void gl_sphere_triangle(const float a[3], const float b[3], const float c[3], void *)
{
    glNormal3fv(a);
    glVertex3fv(a);
    glNormal3fv(b);
    glVertex3fv(b);
    glNormal3fv(c);
    glVertex3fv(c);
}

// The sum is normalised to project the midpoint onto the unit sphere. Opposite points sum to zero,
// which is kept as the zero vector instead of being divided by zero.
static void unit_midpoint(const float a[3], const float b[3], float out[3])
{
    float m[3] = {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    float len = sqrtf(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    if (!(len > 0.0f))
        len = 1.0f;
    for (int k = 0; k < 3; k++)
        out[k] = m[k] / len;
}

// Each level replaces a triangle with four whose vertex order keeps the original winding, so level
// L calls sink 4^L times. Level 0 or below passes the triangle through unchanged.
void emit_sphere_patch_to(const float a[3], const float b[3], const float c[3], int level,
                          SphereTriangleSink sink, void *user)
{
    if (level < 1) {
        sink(a, b, c, user);
        return;
    }
    float ab[3], bc[3], ca[3];
    unit_midpoint(a, b, ab);
    unit_midpoint(b, c, bc);
    unit_midpoint(c, a, ca);
    emit_sphere_patch_to(a, ab, ca, level - 1, sink, user);
    emit_sphere_patch_to(b, bc, ab, level - 1, sink, user);
    emit_sphere_patch_to(c, ca, bc, level - 1, sink, user);
    emit_sphere_patch_to(ab, bc, ca, level - 1, sink, user);
}

void emit_sphere_patch(const float a[3], const float b[3], const float c[3], int level)
{
    // The patch goes to immediate-mode GL, so it needs an enclosing glBegin(GL_TRIANGLES), as
    // build_display_lists provides.
    emit_sphere_patch_to(a, b, c, level, gl_sphere_triangle, nullptr);
}

// The fan has last + 1 rim points from 2π down to 0, with the first and last coinciding and no
// centre vertex, so it fans from a rim point clockwise; circle9 uses last = 8.
static void circle_list(int last)
{
    glBegin(GL_TRIANGLE_FAN);
    for (int n = last; n >= 0; n--) {
        double a = n * 2.0 * kPi / last;
        glVertex3f((float)cos(a), (float)sin(a), 0.0f);
    }
    glEnd();
}

// An annulus in z = 0 between radius 1 and inner, facing +z; its texture coordinates take sin for
// u and cos for v, centred on 0.5.
static void ring_list(int steps, float inner, bool textured)
{
    glNormal3f(0, 0, 1);
    glBegin(GL_QUAD_STRIP);
    for (int n = 0; n <= steps; n++) {
        double a = n * 2.0 * kPi / steps;
        float s = (float)sin(a), c = (float)cos(a);
        if (textured)
            glTexCoord2f(0.5f + 0.5f * s, 0.5f + 0.5f * c);
        glVertex3f(c, s, 0.0f);
        if (textured)
            glTexCoord2f(0.5f + 0.5f * inner * s, 0.5f + 0.5f * inner * c);
        glVertex3f(inner * c, inner * s, 0.0f);
    }
    glEnd();
}

// The 12 x 12 solid sphere. freeglut's glutSolidSphere ends the whole
// program when glutInit has not run yet (tests, or lists built before the
// platform start), so the same sphere (radius 1, 12 slices, 12 stacks,
// smooth normals) comes from GLU, which needs nothing but the GL context.
static void solid_sphere_12()
{
    GLUquadric *q = gluNewQuadric();
    if (!q)
        return;
    gluQuadricNormals(q, GLU_SMOOTH);
    gluSphere(q, 1.0, 12, 12);
    gluDeleteQuadric(q);
}

void build_display_lists()
{
    // Deleting first lets repeated builds, such as after a subdivision change, replace the old
    // lists without leaking them.
    delete_display_lists();
    DisplayLists &d = display_lists;
    d.ico_sphere = glGenLists(1);
    glNewList(d.ico_sphere, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    for (int f = 0; f < 20; f++)
        emit_sphere_patch(icosahedron_vertices[icosahedron_faces[f][0]],
                          icosahedron_vertices[icosahedron_faces[f][1]],
                          icosahedron_vertices[icosahedron_faces[f][2]],
                          sphere_subdivision_level);
    glEnd();
    glEndList();

    d.glut_sphere = glGenLists(1);
    glNewList(d.glut_sphere, GL_COMPILE);
    solid_sphere_12();
    glEndList();

    d.hemisphere = glGenLists(1);
    glNewList(d.hemisphere, GL_COMPILE);
    // There are eight latitude bands from ring 0 (z = 1) to ring 8 (z = −1) and nine longitudes.
    // Each strip lists the lower ring first, with u = 1 − l/8 and v = 1 − ring/8.
    for (int k = 0; k < 8; k++) {
        glBegin(GL_QUAD_STRIP);
        for (int l = 0; l <= 8; l++) {
            double b = l * 2.0 * kPi / 8.0;
            for (int ring = k + 1; ring >= k; ring--) {
                double a = ring * kPi / 8.0;
                float v[3] = {(float)(sin(a) * sin(b)), (float)(sin(a) * cos(b)), (float)cos(a)};
                glNormal3fv(v);
                glTexCoord2f(1.0f - l / 8.0f, 1.0f - ring / 8.0f);
                glVertex3fv(v);
            }
        }
        glEnd();
    }
    glEndList();

    d.circle9 = glGenLists(1);
    glNewList(d.circle9, GL_COMPILE);
    circle_list(8);
    glEndList();

    d.circle25 = glGenLists(1);
    glNewList(d.circle25, GL_COMPILE);
    circle_list(24);
    glEndList();

    d.textured_ring = glGenLists(1);
    glNewList(d.textured_ring, GL_COMPILE);
    ring_list(32, 0.8f, true);
    glEndList();

    d.narrow_ring = glGenLists(1);
    glNewList(d.narrow_ring, GL_COMPILE);
    ring_list(12, 0.4f, false);
    glEndList();
}

void delete_display_lists()
{
    GLuint *lists[] = {&display_lists.ico_sphere, &display_lists.glut_sphere,
                       &display_lists.hemisphere, &display_lists.circle9,
                       &display_lists.circle25, &display_lists.textured_ring,
                       &display_lists.narrow_ring};
    // Zero handles are skipped and every handle is reset to 0, so a second call deletes nothing.
    for (GLuint *l : lists) {
        if (*l)
            glDeleteLists(*l, 1);
        *l = 0;
    }
}

// ---- projection and 2D --------------------------------------------------

static double aspect()
{
    // A zero or negative height falls back to a square aspect instead of dividing by zero.
    return view_height > 0 ? (double)view_width / view_height : 1.0;
}

// begin_2d calls not yet ended, and whether a view angle set meanwhile
// waits for the scene's projection to come back.
static int open_2d_count;
// Set by set_perspective_fov while 2D is open and cleared by the outermost end_2d.
static int fov_pending;

// The angle goes both to projection_settings and to the camera state, with near 0.1 and far 1000.
void set_perspective_fov(float fov)
{
    projection_settings.fov = fov;
    camera_state.fov = fov;
    if (open_2d_count > 0) {
        // Set while 2D is drawn (a script's draw2d hook): the 2D drawing
        // keeps its matrix, the scene's projection takes the angle when the
        // 2D drawing ends.
        fov_pending = 1;
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fov, aspect(), 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
}

// Only the modelview is pushed; the projection is overwritten with a square 50° perspective, and
// pop_square_perspective rebuilds it from the stored angle and resets the viewport to the full
// view.
void push_square_perspective()
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(50.0, 1.0, 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
}

void pop_square_perspective()
{
    set_perspective_fov(projection_settings.fov);
    glPopMatrix();
    reset_viewport();
}

// The camera sits 3 units toward −y from the target with z up. GL's origin is bottom-left, so a
// height of 600 and rect (10, 200) with size 100 puts the viewport's lower edge at y 400. Only
// depth is cleared, which draws the view over the scene.
void set_avatar_view(const int rect[2], int size, const float target[3])
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(target[0], target[1] - 3.0, target[2], target[0], target[1], target[2], 0, 0, 1);
    glViewport(rect[0], view_height - rect[1], size, size);
    glClear(GL_DEPTH_BUFFER_BIT);
}

// The orthographic top is 0, so y grows downward in pixels. Each call must be matched by end_2d.
void begin_2d()
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, view_width, view_height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    open_2d_count++;
}

void end_2d()
{
    // The count is clamped at zero, so an unmatched end_2d does not drive it negative.
    if (open_2d_count > 0)
        open_2d_count--;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // The pending angle is applied only after the projection is popped, so the new perspective
    // replaces the restored matrix.
    if (open_2d_count == 0 && fov_pending) {
        fov_pending = 0;
        set_perspective_fov(projection_settings.fov);
    }
}

void reset_viewport()
{
    glViewport(0, 0, view_width, view_height);
}

// The state of the flat 2D shapes.
static void flat_2d_state()
{
    // Blending, flat shading and no depth, cull, lighting or texture let the 2D shapes draw over
    // the scene in the draw colour.
    glShadeModel(GL_FLAT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
}

// The base lies on y and the apex at y − h, which is above the base in begin_2d's downward y.
void draw_triangle_2d(float x, float y, float h, float w)
{
    flat_2d_state();
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_TRIANGLES);
    glVertex2f(x + w * 0.5f, y - h);
    glVertex2f(x + w, y);
    glVertex2f(x, y);
    glEnd();
    glPopMatrix();
}

// An upright quad in screen terms, drawn in the state the caller set.
static void screen_quad(float x1, float y1, float x2, float y2)
{
    // The modelview is reset to identity between push and pop, so earlier translations do not move
    // the quad and the caller's matrix survives.
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x1, y2);
    glVertex2f(x2, y2);
    glVertex2f(x2, y1);
    glEnd();
    glPopMatrix();
}

void draw_rect_filled(float x1, float y1, float x2, float y2)
{
    flat_2d_state();
    screen_quad(x1, y1, x2, y2);
}

void draw_rect_outline(float x1, float y1, float x2, float y2)
{
    flat_2d_state();
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_LINE_STRIP);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glVertex2f(x1, y1);
    glEnd();
    glPopMatrix();
}

void draw_quad_2d(float x1, float y1, float x2, float y2)
{
    // Lighting and depth testing are switched back on afterwards whatever their state was before.
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    screen_quad(x1, y1, x2, y2);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
}

void draw_partial_disk_2d(float x, float y, float inner, float outer, int slices, int loops,
                          float start, float sweep, int additive)
{
    if (!disk_quadric)
        disk_quadric = gluNewQuadric();
    if (!disk_quadric)
        return;
    // Enable, colour-buffer and lighting state are pushed and popped around the disk, so the
    // caller's blend and lighting settings return unchanged. A nonzero additive uses GL_ONE as the
    // destination factor.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(x, y, 0);
    set_material(draw_color[0], draw_color[1], draw_color[2], draw_color[3]);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    gluPartialDisk(disk_quadric, inner, outer, slices, loops, start, sweep);
    glPopMatrix();
    glPopAttrib();
}

// The state of the textured 2D quads.
static void textured_2d_state(const Texture *texture)
{
    glShadeModel(GL_FLAT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    // Texture generation from the floor-shadow state is turned off so the quad's own texture
    // coordinates apply.
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glBindTexture(GL_TEXTURE_2D, texture->id);
    glColor3fv(texture->colour);
}

static void textured_quad(const Texture *texture, float x, float y, float w, float h)
{
    textured_2d_state(texture);
    glPushMatrix();
    glLoadIdentity();
    glBegin(GL_QUADS);
    // v is 0 on the lower screen edge (y + h) and 1 on the upper (y).
    glTexCoord2f(0, 0); glVertex2f(x, y + h);
    glTexCoord2f(1, 0); glVertex2f(x + w, y + h);
    glTexCoord2f(1, 1); glVertex2f(x + w, y);
    glTexCoord2f(0, 1); glVertex2f(x, y);
    glEnd();
    glPopMatrix();
}

void draw_texture_quad(const Texture *texture, float x, float y, float sx, float sy)
{
    if (!texture)
        return;
    // sx and sy scale the texture's own size, and a null texture draws nothing.
    textured_quad(texture, x, y, texture->width * sx, texture->height * sy);
}

void draw_textured_quad(const Texture *texture, float x, float y, float w, float h)
{
    if (!texture)
        return;
    textured_quad(texture, x, y, w, h);
}

void draw_table_texture(int row, float x, float y, float s)
{
    // A null result from table_texture draws nothing because draw_texture_quad checks for it.
    draw_texture_quad(table_texture(row), x, y, s, s);
}

void draw_table_texture(int row, float x, float y)
{
    draw_table_texture(row, x, y, 1.0f);
}

void draw_texture_billboard(const Texture *texture, float x, float y, float z, float scale)
{
    if (!texture)
        return;
    // Depth testing stays on with GL_LESS, and the texture matrix is reset so only the quad's
    // coordinates apply.
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glBindTexture(GL_TEXTURE_2D, texture->id);
    glColor3fv(texture->colour);
    glPushMatrix();
    glTranslatef(x, y, z);
    glScalef(scale, scale, 1.0f);
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    // The quad spans x from −2 to 0 and y from −1 to 1 times scale in the current modelview plane,
    // so its right edge sits at x.
    glTexCoord2f(0, 0); glVertex3f(-2, -1, 0);
    glTexCoord2f(1, 0); glVertex3f(0, -1, 0);
    glTexCoord2f(1, 1); glVertex3f(0, 1, 0);
    glTexCoord2f(0, 1); glVertex3f(-2, 1, 0);
    glEnd();
    glPopMatrix();
}

void draw_table_texture_alpha(int row, float x, float y, float z)
{
    // The billboard is drawn at unit scale.
    draw_texture_billboard(table_texture(row), x, y, z, 1.0f);
}
