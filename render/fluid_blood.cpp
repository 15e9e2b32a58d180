/*
 * Collects blood particles into trails and draws them with the fluid program. blood_buffer_add, or
 * add_fluid_blood after it sets the colour, appends a particle to the fixed buffer and links it to
 * the two latest particles of the nearest emitter, so each particle can reach neighbours one and
 * two steps back and ahead. Each frame draw_fluid_blood expands every particle into a six-vertex
 * quad carrying its own and its neighbours' data, then draws it mirrored in z.
 * draw_fluid_blood_moved redraws those same vertices with an offset, so it only draws after
 * draw_fluid_blood has built them that frame.
 */
#include "render/fluid_blood.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/screenshot.h"
#include "render/gl_draw.h"
#include "render/glsl_programs.h"
#include "render/render_util.h"
#include "render/world_shader.h"

// ---- the particle buffer -------------------------------------------------------------

BloodParticleBuffer blood_particle_buffer;

void blood_buffer_clear()
{
    // The emitters are reset too, so no new particle links to one from before the clear.
    blood_particle_buffer.count = 0;
    for (int k = 0; k < BLOOD_EMITTERS; k++)
        blood_particle_buffer.emitters[k] = BloodEmitter{};
}

int blood_buffer_add(const float position[3], const float direction[3], float size)
{
    BloodParticleBuffer &b = blood_particle_buffer;
    if (!position || !direction)
        return 1;
    // Particles are never removed one by one; once the buffer is full, every add fails until
    // blood_buffer_clear.
    if (b.count < 0 || b.count >= BLOOD_PARTICLES) {
        fprintf(stderr, "Blood buffer full\n");
        return 1;
    }
    for (int k = 0; k < 3; k++)
        if (!std::isfinite(position[k]) || !std::isfinite(direction[k]))
            return 1;
    if (!std::isfinite(size))
        return 1;
    // Squared distance from each emitter's last particle. An emitter with none counts as distance
    // 0, so it wins unless a lower-index emitter also scores 0.
    double d[BLOOD_EMITTERS];
    for (int k = 0; k < BLOOD_EMITTERS; k++) {
        const BloodEmitter &e = b.emitters[k];
        if (!e.last) {
            d[k] = 0.0;
            continue;
        }
        double s = 0.0;
        for (int c = 0; c < 3; c++) {
            double diff = (double)position[c] - e.last_position[c];
            s += diff * diff;
        }
        d[k] = s;
    }
    if (d[0] > 1e36)
        d[0] = 1e36;
    int pick = 0;
    // The cascade picks the smallest of emitters 0..4, ties going to the lower index: distances
    // (9, 4, 4, 1, 1) pick 3.
    if (d[4] < std::min(std::min(d[0], d[1]), std::min(d[2], d[3])))
        pick = 4;
    else if (d[3] < std::min(std::min(d[0], d[1]), d[2]))
        pick = 3;
    else if (d[2] < std::min(d[0], d[1]))
        pick = 2;
    else if (d[1] < d[0])
        pick = 1;
    BloodEmitter &e = b.emitters[pick];
    // The particle is zeroed first so its next and next2 start null; pointers into the fixed array
    // stay valid until the buffer is cleared.
    BloodParticle &p = b.particles[b.count++];
    p = BloodParticle{};
    for (int c = 0; c < 3; c++) {
        p.position[c] = position[c];
        p.direction[c] = direction[c];
    }
    p.size = size;
    p.age = 0;
    // The colour comes from the current draw colour, alpha included.
    p.colour = pack_rgba_u32(draw_color);
    // The new particle points back one and two steps along the emitter's trail, and those two
    // particles point forward to it.
    p.previous = e.last;
    p.previous2 = e.second_last;
    if (e.last)
        e.last->next = &p;
    if (e.second_last)
        e.second_last->next2 = &p;
    e.second_last = e.last;
    e.last = &p;
    for (int c = 0; c < 3; c++)
        e.last_position[c] = position[c];
    return 0;
}

// ---- the frame's vertices ------------------------------------------------------------

static FluidVertex *fluid_vertices = nullptr;
int fluid_vertex_count = 0;
static int fluid_vertex_capacity = 0;
// Light direction in eye space; draw_fluid_blood recomputes it each frame and
// draw_fluid_blood_moved reuses it.
static float fluid_light[3] = {0.7071f, 0.7071f, 0.0f};

// A missing or nearly zero direction (squared length under 0.0001, or NaN) becomes (0.01, 0, 0).
// One longer than 15 is scaled down to 15, so (30, 0, 0) gives (15, 0, 0).
static void particle_direction(const BloodParticle *p, float out[3])
{
    if (!p) {
        out[0] = 0.01f;
        out[1] = out[2] = 0.0f;
        return;
    }
    float d2 = p->direction[0] * p->direction[0] + p->direction[1] * p->direction[1] +
               p->direction[2] * p->direction[2];
    if (!(d2 >= 0.0001f)) {
        out[0] = 0.01f;
        out[1] = out[2] = 0.0f;
        return;
    }
    float s = d2 > 225.0f ? 15.0f / sqrtf(d2) : 1.0f;
    for (int k = 0; k < 3; k++)
        out[k] = p->direction[k] * s;
}

// Position and size of a neighbour: (0, 0, 0) and 0.01 when missing.
static void neighbour(const BloodParticle *p, float *out)
{
    if (p) {
        memcpy(out, p->position, 3 * sizeof(float));
        out[3] = p->size;
    } else {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 0.01f;
    }
}

// Word layout: 0..2 corner offset, 3 the largest size among the particle and its four neighbours,
// 4..6 position, 7..9 direction, 10 size. Words 11..14, 18..21, 25..28 and 32..35 hold the
// previous, next, second previous and second next neighbours as position and size; 22, 29 and 36
// start the last three neighbours' directions, and 15..17 a blended direction.
void fill_fluid_particle(const BloodParticle *p, FluidVertex out[6])
{
    FluidVertex v;
    memset(&v, 0, sizeof v);
    float *w = v.w;
    float s = p->size;
    const BloodParticle *around[4] = {p->previous, p->next, p->previous2, p->next2};
    for (const BloodParticle *n : around)
        if (n && n->size > s)
            s = n->size;
    w[3] = s;
    memcpy(&w[4], p->position, 3 * sizeof(float));
    particle_direction(p, &w[7]);
    w[10] = p->size;
    neighbour(p->previous, &w[11]);
    neighbour(p->next, &w[18]);
    particle_direction(p->next, &w[22]);
    neighbour(p->previous2, &w[25]);
    particle_direction(p->previous2, &w[29]);
    neighbour(p->next2, &w[32]);
    particle_direction(p->next2, &w[36]);
    float prev_dir[3];
    particle_direction(p->previous, prev_dir);
    // The particle's own direction weighs 3 and each neighbour's 1, over 6; each missing neighbour
    // adds (0.01, 0, 0).
    for (int k = 0; k < 3; k++)
        w[15 + k] = (3 * w[7 + k] + prev_dir[k] + w[22 + k] + w[29 + k] + w[36 + k]) / 6.0f;
    v.colour = p->colour;
    static const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {1, 1}, {-1, 1}, {-1, -1}};
    for (int k = 0; k < 6; k++) {
        out[k] = v;
        // The quad spans twice the largest size each way, and the six vertices differ only in this
        // offset.
        out[k].w[0] = 2 * s * corners[k][0];
        out[k].w[1] = 2 * s * corners[k][1];
        out[k].w[2] = 0;
    }
}

int fill_fluid_vertices(const BloodParticleBuffer *buffer)
{
    fluid_vertex_count = 0;
    int count = buffer->count;
    if (count <= 0)
        return 0;
    if (count > BLOOD_PARTICLES)
        count = BLOOD_PARTICLES;
    // Grows by doubling from 6144 vertices. On failure the old buffer stays, 0 is returned and
    // fluid_vertex_count stays 0, so nothing is drawn.
    if (6 * count > fluid_vertex_capacity) {
        int capacity = fluid_vertex_capacity > 0 ? fluid_vertex_capacity : 6 * 1024;
        while (capacity < 6 * count)
            capacity *= 2;
        FluidVertex *grown =
            (FluidVertex *)realloc(fluid_vertices, (size_t)capacity * sizeof(FluidVertex));
        if (!grown)
            return 0;
        fluid_vertices = grown;
        fluid_vertex_capacity = capacity;
    }
    for (int i = 0; i < count; i++)
        fill_fluid_particle(&buffer->particles[i], fluid_vertices + 6 * i);
    fluid_vertex_count = 6 * count;
    return fluid_vertex_count;
}

void free_fluid_vertices()
{
    free(fluid_vertices);
    fluid_vertices = nullptr;
    fluid_vertex_capacity = 0;
    fluid_vertex_count = 0;
}

void add_fluid_blood(const float position[3], const float direction[3], float size,
                     const float colour[3])
{
    float kept[4];
    // blood_buffer_add reads its colour from draw_color, so the colour is swapped in for the call
    // and all four components restored; the particle keeps the current alpha.
    memcpy(kept, draw_color, sizeof kept);
    draw_color[0] = colour[0];
    draw_color[1] = colour[1];
    draw_color[2] = colour[2];
    blood_buffer_add(position, direction, size);
    memcpy(draw_color, kept, sizeof kept);
}

static int fluid_on() { return render_option(render_option_refs.fluid); }

static void bind_fluid_arrays()
{
    const char *base = (const char *)fluid_vertices;
    const int stride = FLUID_VERTEX_BYTES;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Position comes from word 4, the corner offset as the normal from word 0, colour from word
    // 39, and texture units 0..3 from words 7, 11, 18 and 25, four floats each.
    glVertexPointer(3, GL_FLOAT, stride, base + 4 * 4);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, base);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, base + 39 * 4);
    const int words[4] = {7, 11, 18, 25};
    for (int u = 0; u < 4; u++) {
        glClientActiveTexture(GL_TEXTURE0 + u);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(4, GL_FLOAT, stride, base + words[u] * 4);
    }
    glClientActiveTexture(GL_TEXTURE0);
}

static void unbind_fluid_arrays()
{
    for (int u = 3; u >= 0; u--) {
        glClientActiveTexture(GL_TEXTURE0 + u);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

static void restore_after_blood()
{
    use_program(0);
    unbind_fluid_arrays();
    glFrontFace(GL_CCW);
    const float *b = world_shader.background_color;
    // The clear colour goes back to the world's background with alpha 0.
    glClearColor(b[0], b[1], b[2], 0.0f);
}

void draw_fluid_blood()
{
    // Reset first so draw_fluid_blood_moved draws nothing when this pass returns early.
    fluid_vertex_count = 0;
    if (!fluid_on() || blood_particle_buffer.count <= 0 || !active_programs.fluid_blood)
        return;
    glDisable(GL_LINE_SMOOTH);
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    if (fill_fluid_vertices(&blood_particle_buffer) <= 0)
        return;
    glShadeModel(GL_SMOOTH);
    bind_fluid_arrays();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    int32_t program = active_programs.fluid_blood;
    use_program(program);
    // The light direction seen from the camera.
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const float l[3] = {0.7071f, 0.7071f, 0.0f};
    for (int k = 0; k < 3; k++)
        fluid_light[k] = m[k] * l[0] + m[4 + k] * l[1] + m[8 + k] * l[2];
    float len = sqrtf(fluid_light[0] * fluid_light[0] + fluid_light[1] * fluid_light[1] +
                      fluid_light[2] * fluid_light[2]);
    if (len > 0)
        for (int k = 0; k < 3; k++)
            fluid_light[k] /= len;
    // The blood programs take the light and the time offset as one vec4.
    set_uniform_4f(program, "lightdir", fluid_light[0], fluid_light[1], fluid_light[2], 0.0f);
    set_uniform_1f(program, "move", 0.0f);
    glPushMatrix();
    // Scaling z by -1 mirrors the trails across z = 0, which reverses triangle winding, so the
    // front face stays clockwise until restore_after_blood.
    glScalef(1, 1, -1);
    glFrontFace(GL_CW);
    set_uniform_4fv(program, "mirrorcolor", world_shader.mirror_color);
    glDrawArrays(GL_TRIANGLES, 0, fluid_vertex_count);
    glPopMatrix();
    restore_after_blood();
}

void draw_fluid_blood_moved(float offset)
{
    // Uses the vertices and light built by draw_fluid_blood this frame; blending is off, and the
    // offset goes both to move and to the light's fourth component.
    if (!fluid_on() || fluid_vertex_count <= 0 || !active_programs.fluid_blood)
        return;
    bind_fluid_arrays();
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    int32_t program = active_programs.fluid_blood;
    use_program(program);
    set_uniform_1f(program, "move", offset);
    set_uniform_4f(program, "lightdir", fluid_light[0], fluid_light[1], fluid_light[2], offset);
    set_uniform_4f(program, "mirrorcolor", 1, 1, 1, 0.5f);
    glDrawArrays(GL_TRIANGLES, 0, fluid_vertex_count);
    restore_after_blood();
}
