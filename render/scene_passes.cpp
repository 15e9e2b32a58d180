// The passes that draw the scene each frame, in order and timed on request,
// with the small drawing steps they share, the choice of an object's
// program, the indexed geometry and the motion sub-frames. The gathered
// draws are in scene_batches.cpp, the sky and the floor in scene_floor.cpp.
#include "render/scene_passes.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/screenshot.h"
#include "render/ambient_occlusion.h"
#include "render/draw_queue.h"
#include "render/fighter_draw.h"
#include "render/floor_stains.h"
#include "render/fluid_blood.h"
#include "render/gl_draw.h"
#include "render/glsl_programs.h"
#include "render/render_util.h"
#include "render/scene.h"
#include "render/shader_setup.h"
#include "render/sky.h"
#include "render/texture.h"
#include "render/world_shader.h"
#include "render/render_object.h"
#include "render/render_target.h"
#include "render/scene_pass_parts.h"

// World position of the eye, refreshed at the start of each frame by compute_camera_position from
// the modelview matrix. draw_sky centres the dome on its x and y, and light_uniforms passes it to
// the object programs as "cameragpos".
float scene_camera_position[3] = {0, 0, 0};
// Whether the fluid blood is drawn before the motion sub-frames.
static int subframe_blood_first = 1;
// When nonzero, pass_begin and pass_end call glFinish, so the GPU time of each pass is measured
// rather than only the time spent issuing its calls.
int scene_pass_timing = 0;
// Seconds per pass kind. The passes only add to these; they never clear them.
double scene_pass_seconds[SCENE_PASS_KINDS];
const char *const scene_pass_names[SCENE_PASS_KINDS] = {
    "sky_and_opaque_floor", "objects", "stencil_shadows", "sun_light", "floor_occlusion", "floor",
    "floor_shadows", "translucent", "blood_and_motion_subframes", "markers"};

// A monotonic clock, so a change of the system time in the middle of a frame cannot make a pass's
// time negative.
static double pass_clock()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// With timing on, each pass ends with glFinish and adds its time.
static double pass_started;
// glFinish first, so drawing queued before the passes is not charged to the first pass.
static void pass_begin()
{
    if (!scene_pass_timing)
        return;
    glFinish();
    pass_started = pass_clock();
}
// Moving pass_started to now lets several pass_end calls follow a single pass_begin, each charging
// only its own stretch. draw_scene_objects works this way: one pass_begin, then a pass_end after
// each step.
static void pass_end(int kind)
{
    if (!scene_pass_timing)
        return;
    glFinish();
    double now = pass_clock();
    scene_pass_seconds[kind] += now - pass_started;
    pass_started = now;
}


// Reads one render option through its reference; nonzero means on.
static int opt(int32_t *ref) { return render_option(ref); }
int reflection_on() { return opt(render_option_refs.reflection); }
int transparency_on() { return opt(render_option_refs.transparency); }

// Default program for opaque objects: the lighting model's diffuse program when it has one, else
// the shared diffuse program. draw_opaque_objects also switches back to it after a textured or
// bumped object.
static int32_t lit_plain()
{
    if (current_lighting_model && current_lighting_model->diffuse)
        return *current_lighting_model->diffuse;
    return active_programs.diffuse;
}

// Object transforms travel in texture unit 0's matrix, not in the modelview. Switching back to
// GL_MODELVIEW afterwards matters, because later glPushMatrix and glScalef calls for the mirrored
// copies must act on the modelview.
void load_texture_matrix(const float m[16])
{
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(m);
    glMatrixMode(GL_MODELVIEW);
}

// Without this reset, a draw that loads no matrix of its own would inherit the last object's
// transform.
void identity_texture_matrix()
{
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// Setting both means the same call works whether the fixed pipeline or the bound program reads the
// colour.
void pass_colour(int32_t program, const float c[4])
{
    glColor4fv(c);
    set_uniform_4fv(program, "globalcolor", c);
}

// Only x carries the stretch; the other three components are always zero.
void set_konstant(int32_t program, float stretch)
{
    set_uniform_4f(program, "konstant", stretch, 0.0f, -0.0f, 0.0f);
}

// Binds the position, normal and texture-coordinate layout before each draw, so a mesh can follow
// any earlier binding.
void draw_mesh(const RenderObject *mesh)
{
    bind_vertex_format_pnt(mesh);
    renderobject_draw(mesh);
}

// The z part of the normalised sun direction, e.g. (3, 0, 4) gives 4/5 = 0.8. A zero vector gives
// 0 rather than dividing by zero. A sun pointing below the horizon gives a negative share.
float sun_height_share()
{
    const float *s = world_shader.sun_light_dir;
    float l = sqrtf(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    return l > 0 ? s[2] / l : 0.0f;
}

// The floor's lit colour: floor x (ambient + h sunshine) with sharp shadows.
void floor_colour(float out[4], float scale)
{
    const WorldShaderValues &w = world_shader;
    // floor_shadows later subtracts h × sunshine × floor wherever a shadow falls. With floor 0.5,
    // ambient 0.4, sunshine 1 and h 0.8, the lit floor is 0.5 × 1.2 = 0.6 and the shadowed part
    // falls to 0.2, which is floor × ambient. Without sharp shadows the floor gets ambient only.
    float h = w.sharp_shadow ? sun_height_share() : 0.0f;
    for (int k = 0; k < 3; k++)
        out[k] = w.floor_color[k] * (w.ambient_color[k] + h * w.sunshine_color[k]) * scale;
    out[3] = 1.0f;
}

void fog_uniforms(int32_t program, const float fog_rgb[3])
{
    float distance = world_shader.fog_distance;
    // Stored in the fourth component of "fogcolor". A distance of 100 gives 1/(100 × −0.693) ≈
    // −0.0144. A zero, infinite or NaN distance gives 0.
    float density = distance != 0 && std::isfinite(distance) ? 1.0f / (distance * logf(0.5f)) : 0.0f;
    set_uniform_4f(program, "fogcolor", fog_rgb[0], fog_rgb[1], fog_rgb[2], density);
}

// The floor: one quad, 2000 x 2000 around the origin at height 0, with the
// world position as texture coordinates. The fog and floor programs measure
// the camera distance per fragment, so the one quad fogs correctly.
// Texturing off on the units the fixed pipeline could read, unit 0 active.
void untextured_fixed_function()
{
    // Unit 1 is disabled before unit 0, so unit 0 is the one left to unbind its 2D texture.
    disable_texture_unit(1);
    disable_texture_unit(0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void draw_floor_quad()
{
    // Seen from +z the corners run counter-clockwise, so with GL_CCW front faces and back-face
    // culling the quad shows from above.
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glTexCoord2f(-1000, -1000);
    glVertex3f(-1000, -1000, 0);
    glTexCoord2f(1000, -1000);
    glVertex3f(1000, -1000, 0);
    glTexCoord2f(1000, 1000);
    glVertex3f(1000, 1000, 0);
    glTexCoord2f(-1000, 1000);
    glVertex3f(-1000, 1000, 0);
    glEnd();
}

// Every pass skips an entry that fails this test. A mirror mesh on its own is not enough to draw
// an entry.
bool entry_drawable(const DrawQueueEntry *e)
{
    return e->main_mesh && e->main_mesh->draw.index_count > 0;
}


// ---- object programs -----------------------------------------------------------------

int32_t select_object_program(const DrawQueueEntry *e)
{
    // Tries bump first (needs bit 8, a bump texture with an id, the bumpmapping option and a
    // nonzero program), then textured, else the lit_plain program. Bit 0x100 selects the tcgen
    // variants of both. The chosen program and any texture units stay bound for the caller.
    int32_t program = lit_plain();
    use_program(program);
    if (e->mode & 8) {
        bool bump = e->bump && e->bump->id != 0 && opt(render_option_refs.bumpmapping);
        int32_t bump_program = (e->mode & 0x100) ? active_programs.tcgen_bump : active_programs.bump;
        bool textured = e->texture && e->texture->id != 0;
        int32_t tex_program =
            (e->mode & 0x100) ? active_programs.tcgen : active_programs.diffuse_textured;
        if (bump && bump_program) {
            program = bump_program;
            use_program(program);
            use_texture_unit(1, e->bump->id);
            set_uniform_1i(program, "texture1", 1);
            if (textured) {
                use_texture_unit(0, e->texture->id);
                set_uniform_1i(program, "use_texture0", 1);
            } else {
                // Makes unit 0 active again after unit 1 was bound, so the next texture operations
                // address unit 0.
                glActiveTexture(GL_TEXTURE0);
                set_uniform_1i(program, "use_texture0", 0);
            }
        } else if (textured && tex_program) {
            program = tex_program;
            use_program(program);
            use_texture_unit(0, e->texture->id);
        }
    }
    // Only the tcgen programs take "rotmat". It is uploaded with transpose GL_TRUE, and skipped
    // when the program has no such uniform (location −1).
    if (program != 0 &&
        (program == active_programs.tcgen || program == active_programs.tcgen_bump)) {
        float rotmat[16];
        entry_rotmat(e, rotmat);
        int at = uniform_location(program, "rotmat");
        if (at >= 0)
            glUniformMatrix4fv(at, 1, GL_TRUE, rotmat);
    }
    return program;
}

// ---- indexed geometry ------------------------------------------------------------------

void indexed_geometry_colour(const float c[4], int kind, float out[4])
{
    // For example, COLOUR_GHOST_MIRROR with colour 0.1, alpha 0.8 and mirror 0.5 gives rgb 6 × 0.1
    // × 0.5 = 0.3 and alpha 0.4. The other kinds keep the alpha unchanged.
    const WorldShaderValues &w = world_shader;
    for (int k = 0; k < 3; k++) {
        switch (kind) {
        case COLOUR_SUN: out[k] = c[k] * w.sunshine_color[k]; break;
        case COLOUR_SUN_MIRROR: out[k] = c[k] * w.sunshine_color[k] * w.mirror_color[k]; break;
        case COLOUR_GHOST_MIRROR: out[k] = 6.0f * c[k] * w.mirror_color[k]; break;
        default: out[k] = c[k]; break;
        }
    }
    out[3] = kind == COLOUR_GHOST_MIRROR ? 0.5f * c[3] : c[3];
}

const SceneMesh *entry_mesh(const DrawQueueEntry *e, int which)
{
    // Falls back to the main mesh when the mirror mesh is missing or has no indices, so callers
    // always get a mesh. Asking for MESH_MAIN returns the main mesh directly.
    const SceneMesh *m = which == MESH_MIRROR ? e->mirror_mesh : e->main_mesh;
    return m && m->draw.index_count > 0 ? m : e->main_mesh;
}

// Draws the entries whose translucency matches the argument, each moved by t when t is nonzero.
// The textured program is used only when mode is exactly 8, not merely when bit 8 is set. After
// each textured entry the base program is restored, and program 0 is left bound at the end.
static void draw_indexed_geometry_of(int32_t program, int32_t textured_program, int translucent,
                                     int kind, float t, int which)
{
    use_program(program);
    for (int i = 0; i < draw_queue.count; i++) {
        const DrawQueueEntry *e = &draw_queue.entries[i];
        if ((e->translucent != 0) != (translucent != 0) || !entry_drawable(e))
            continue;
        // The moved copy lives only for this iteration; e points at it until the loop moves on.
        DrawQueueEntry moved;
        if (t != 0) {
            entry_moved(e, t, &moved);
            e = &moved;
        }
        int32_t current = program;
        bool textured = textured_program && e->mode == 8 && e->texture && e->texture->id;
        if (textured) {
            current = textured_program;
            use_program(current);
            use_texture_unit(0, e->texture->id);
        }
        set_konstant(current, e->stretch);
        float m[16], c[4];
        entry_transform(e, m);
        load_texture_matrix(m);
        indexed_geometry_colour(e->colour, kind, c);
        pass_colour(current, c);
        draw_mesh(&entry_mesh(e, which)->draw);
        if (textured) {
            disable_texture_unit(0);
            use_program(program);
        }
    }
    use_program(0);
    unbind_vertex_buffers();
}

void draw_indexed_geometry(int32_t program, int32_t textured_program, int translucent,
                           int kind, float t)
{
    draw_indexed_geometry_of(program, textured_program, translucent, kind, t, MESH_MAIN);
}

// ---- the frame ----------------------------------------------------------------------------

static void compute_camera_position()
{
    // For a modelview made only of rotation R and translation t, the eye is at −Rᵀt. With the
    // column-major layout, m[k*4..k*4+2] is column k of R, and its dot product with m[12..14]
    // gives component k.
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int k = 0; k < 3; k++)
        scene_camera_position[k] = -(m[k * 4] * m[12] + m[k * 4 + 1] * m[13] + m[k * 4 + 2] * m[14]);
}

static void light_uniforms()
{
    // Every object program gets the ambient direction as "lightdir". draw_shadows_and_sun swaps
    // the sun direction in for the simple programs and restores the ambient one afterwards.
    // Programs equal to 0 are skipped.
    const WorldShaderValues &w = world_shader;
    const int32_t object_programs[] = {active_programs.diffuse, active_programs.diffuse_textured,
                                       active_programs.tcgen,   active_programs.bump,
                                       active_programs.tcgen_bump, active_programs.simple,
                                       active_programs.simple_textured, active_programs.simple_sun,
                                       active_programs.simple_textured_sun};
    for (int32_t p : object_programs) {
        if (!p)
            continue;
        use_program(p);
        set_uniform_3fv(p, "lightdir", w.ambient_light_dir);
        set_uniform_3fv(p, "cameragpos", scene_camera_position);
    }
    const int32_t sun_programs[] = {active_programs.simple_sun, active_programs.simple_textured_sun};
    for (int32_t p : sun_programs) {
        if (!p)
            continue;
        use_program(p);
        set_uniform_3fv(p, "lightdir_sun", w.sun_light_dir);
        set_uniform_4f(p, "sun_color", w.sunshine_color[0], w.sunshine_color[1],
                       w.sunshine_color[2], 0.0f);
        set_uniform_4f(p, "ambient_color", w.ambient_color[0], w.ambient_color[1],
                       w.ambient_color[2], 0.0f);
    }
    const int32_t shadow_programs[] = {active_programs.shadow, active_programs.shadow_floor};
    for (int32_t p : shadow_programs) {
        if (!p)
            continue;
        use_program(p);
        set_uniform_3fv(p, "vlightdir", w.sun_light_dir);
    }
    use_program(0);
}

void draw_scene_lighting()
{
    // The first of the two frame entry points: it draws the sky and, with transparency, the opaque
    // floor, then resets the draw queue and the blood buffer.
    if (!shaders_active)
        return;
    // The window's viewport, which binding the window after a render
    // target brings back (the window may have been resized).
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Records the size only while the window is bound, not a render target, and only when both
    // sides are positive.
    if (bound_render_target < 0 && viewport[2] > 0 && viewport[3] > 0) {
        window_viewport_width = viewport[2];
        window_viewport_height = viewport[3];
    }
    // Errors of earlier drawing are not the passes'.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Must come before draw_sky, which centres the dome on this position.
    compute_camera_position();
    pass_begin();
    draw_sky(1, 3);
    if (transparency_on()) {
        // floor_occlusion(false) marks the target as fresh, so the later floor_occlusion(true) in
        // draw_scene_objects draws only the blood and returns early.
        floor_occlusion(false);
        draw_floor(true);
    }
    pass_end(PASS_SKY);
    light_uniforms();
    reset_draw_queue();
    blood_buffer_clear();
    // With reflection on but no sky, the mirrored background is a plain quad of mirror ×
    // background; e.g. background 0.5 and mirror 0.6 give 0.3. It is drawn without depth testing,
    // so it writes colour only.
    if (reflection_on() && !world_shader.sky_on) {
        glDisable(GL_LIGHTING);
        glDisable(GL_LINE_SMOOTH);
        identity_texture_matrix();
        use_program(0);
        const float *m = world_shader.mirror_color, *b = world_shader.background_color;
        glColor4f(m[0] * b[0], m[1] * b[1], m[2] * b[2], 1.0f);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        // A plain colour: whatever picture the floor pass before left on a
        // unit would otherwise repeat over the whole quad.
        untextured_fixed_function();
        draw_floor_quad();
        // Restores the usual blend function for later passes; blending itself stays off.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
    }
    use_program(0);
}

static void draw_opaque_objects()
{
    const WorldShaderValues &w = world_shader;
    bool transparency = transparency_on(), reflection = reflection_on();
    // Ambient occlusion picks OCCLUDERS_PER_OBJECT occluders for each object, relative to its
    // position and the ambient light direction.
    bool occlusion = opt(render_option_refs.ambientocclusion) != 0;
    for (int i = 0; i < draw_queue.count; i++) {
        const DrawQueueEntry *e = &draw_queue.entries[i];
        if (e->translucent || !entry_drawable(e))
            continue;
        int32_t program = select_object_program(e);
        // Blending stays on only with transparency; select_object_program never touches the blend
        // state.
        if (!transparency)
            glDisable(GL_BLEND);
        set_konstant(program, e->stretch);
        float m[16], c[4];
        entry_transform(e, m);
        load_texture_matrix(m);
        // Opaque objects get ambient light only here. The sun is added later by the additive pass
        // in draw_shadows_and_sun.
        for (int k = 0; k < 3; k++)
            c[k] = e->colour[k] * w.ambient_color[k];
        c[3] = e->colour[3];
        pass_colour(program, c);
        if (occlusion) {
            float chosen[OCCLUDERS_PER_OBJECT][4];
            choose_object_occluders(occluders, occluder_count, e->position, w.ambient_light_dir,
                                    chosen);
            set_uniform_occluders(program, chosen, OCCLUDERS_PER_OBJECT);
        }
        draw_mesh(&e->main_mesh->draw);
        if (reflection && e->mirror_mesh) {
            entry_mirror_transform(e, m);
            load_texture_matrix(m);
            glFrontFace(GL_CW);
            // With colour 0.5, mirror 0.4 and ambient 0.5, mc is 0.1. With transparency the
            // fixed-pipeline colour becomes 0.2 and the uniform 0.3; without it both stay 0.1.
            float gl_factor = transparency ? 2.0f : 1.0f, uniform_factor = transparency ? 3.0f : 1.0f;
            float mc[4];
            for (int k = 0; k < 3; k++)
                mc[k] = e->colour[k] * w.mirror_color[k] * w.ambient_color[k];
            mc[3] = e->colour[3] * w.mirror_color[3];
            glColor4f(mc[0] * gl_factor, mc[1] * gl_factor, mc[2] * gl_factor, mc[3]);
            set_uniform_4f(program, "globalcolor", mc[0] * uniform_factor, mc[1] * uniform_factor,
                           mc[2] * uniform_factor, mc[3]);
            draw_mesh(&e->mirror_mesh->draw);
            glFrontFace(GL_CCW);
        }
        // Undoes the program and texture units that select_object_program bound for bit-8 objects,
        // so the next object starts from lit_plain with no textures.
        if (e->mode & 8) {
            use_program(lit_plain());
            disable_texture_unit(1);
            disable_texture_unit(0);
        }
    }
    use_program(0);
    unbind_vertex_buffers();
}

// The window rectangle that holds every opaque object (mirrored in the
// floor on request), from the corners of their bounding box; false when
// the box reaches behind the camera (then no rectangle is used).
static bool opaque_objects_rectangle(bool mirrored, GLint rect[4])
{
    // Starts inverted at ±1e30, so the first counted object sets both bounds.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    int n = 0;
    for (int i = 0; i < draw_queue.count; i++) {
        const DrawQueueEntry *e = &draw_queue.entries[i];
        if (e->translucent || !entry_drawable(e))
            continue;
        // A bound of the shape: the longest column of the shape matrix
        // (and the capsule's stretch) around the centre.
        float r = 0;
        for (int c = 0; c < 3; c++) {
            float col = fabsf(e->shape[c]) + fabsf(e->shape[3 + c]) + fabsf(e->shape[6 + c]);
            r = col > r ? col : r;
        }
        // For example, shape diag(1, 2, 0.5) with stretch 0.5 gives r = 2 × 1.5 = 3.
        r *= 1.0f + fabsf(e->stretch);
        for (int k = 0; k < 3; k++) {
            // The mirrored copy flips z, matching the glScalef(1, 1, −1) used when the reflection
            // is drawn.
            float p = (mirrored && k == 2) ? -e->position[k] : e->position[k];
            lo[k] = p - r < lo[k] ? p - r : lo[k];
            hi[k] = p + r > hi[k] ? p + r : hi[k];
        }
        n++;
    }
    if (n == 0)
        return false;
    float mv[16], pr[16];
    GLint vp[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int c = 0; c < 8; c++) {
        // Bits 0, 1 and 2 of c choose low or high in x, y and z, so the loop visits all 8 corners.
        float p[4] = {(c & 1) ? hi[0] : lo[0], (c & 2) ? hi[1] : lo[1], (c & 4) ? hi[2] : lo[2], 1};
        float e[4], q[4];
        for (int r = 0; r < 4; r++)
            e[r] = mv[r] * p[0] + mv[4 + r] * p[1] + mv[8 + r] * p[2] + mv[12 + r] * p[3];
        for (int r = 0; r < 4; r++)
            q[r] = pr[r] * e[0] + pr[4 + r] * e[1] + pr[8 + r] * e[2] + pr[12 + r] * e[3];
        // A clip w at or below 1e-4 puts the corner at or behind the eye plane, where the division
        // is meaningless. The whole rectangle is given up, so the caller draws without a scissor.
        if (!(q[3] > 1e-4f))
            return false;
        float sx = vp[0] + (q[0] / q[3] * 0.5f + 0.5f) * vp[2];
        float sy = vp[1] + (q[1] / q[3] * 0.5f + 0.5f) * vp[3];
        x0 = sx < x0 ? sx : x0;
        x1 = sx > x1 ? sx : x1;
        y0 = sy < y0 ? sy : y0;
        y1 = sy > y1 ? sy : y1;
    }
    // One pixel of margin beyond floor and ceil, then clamped to the viewport. For example, x
    // 10.3–50.6 gives left 9, right 52 and width 43. A box that lies wholly outside the viewport
    // gives width or height 0.
    float left = floorf(x0) - 1, bottom = floorf(y0) - 1, right = ceilf(x1) + 1, top = ceilf(y1) + 1;
    left = left < vp[0] ? vp[0] : left;
    bottom = bottom < vp[1] ? vp[1] : bottom;
    right = right > vp[0] + vp[2] ? vp[0] + vp[2] : right;
    top = top > vp[1] + vp[3] ? vp[1] + vp[3] : top;
    rect[0] = (GLint)left;
    rect[1] = (GLint)bottom;
    rect[2] = right > left ? (GLint)(right - left) : 0;
    rect[3] = top > bottom ? (GLint)(top - bottom) : 0;
    return true;
}

// Both faces in one draw: front faces count up, back faces down (in the
// mirrored copy the windings swap, so the front is clockwise). The stencil
// only matters where objects are, so the volumes are cut to their
// rectangle.
static void draw_shadow_volumes(bool mirrored)
{
    int indices = gather_volumes(mirrored);
    // With nothing gathered, the function returns before changing any state.
    if (indices <= 0)
        return;
    GLint rect[4];
    bool cut = opaque_objects_rectangle(mirrored, rect);
    if (cut) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(rect[0], rect[1], rect[2], rect[3]);
    }
    int32_t program = active_programs.shadow;
    set_konstant(program, 0.0f);
    // Already stretched: no light direction, so the program moves nothing.
    set_uniform_3f(program, "vlightdir", 0.0f, 0.0f, 0.0f);
    identity_texture_matrix();
    bind_batch_arrays();
    glDisable(GL_CULL_FACE);
    // Wrapping increments and decrements keep the counts exact when they pass 0 or 255. The
    // stencil test is GL_ALWAYS, so the first operation never runs. Under the GL_GREATER depth
    // test only faces behind the visible surface count, and a net zero means unshadowed.
    glStencilOpSeparate(GL_FRONT, GL_INCR_WRAP, GL_KEEP, GL_INCR_WRAP);
    glStencilOpSeparate(GL_BACK, GL_DECR_WRAP, GL_KEEP, GL_DECR_WRAP);
    glFrontFace(mirrored ? GL_CW : GL_CCW);
    draw_gathered(indices);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    if (cut)
        glDisable(GL_SCISSOR_TEST);
    unbind_batch_arrays();
    // Puts back the sun direction that light_uniforms set, for floor_shadows and the next frame.
    set_uniform_3fv(program, "vlightdir", world_shader.sun_light_dir);
}

static void draw_shadows_and_sun()
{
    if (!world_shader.sharp_shadow || !active_programs.shadow)
        return;
    bool reflection = reflection_on();
    glDisable(GL_BLEND);
    // The volumes touch only the stencil: colour and depth writes are off, and GL_GREATER keeps
    // the faces that lie behind what the depth buffer holds.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glEnable(GL_STENCIL_TEST);
    glEnable(GL_CULL_FACE);
    glStencilFunc(GL_ALWAYS, 0, 0xff);
    glDepthFunc(GL_GREATER);
    use_program(active_programs.shadow);
    draw_shadow_volumes(false);
    if (reflection)
        draw_shadow_volumes(true);
    unbind_vertex_buffers();
    // The time for the volumes alone; draw_scene_objects charges the lit pass that follows to
    // PASS_SUN.
    pass_end(PASS_SHADOWS);
    glFrontFace(GL_CCW);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // GL_LEQUAL with depth writes off makes the sun pass brighten only the surfaces already in the
    // depth buffer, adding light with ONE, ONE.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    const int32_t sun_programs[] = {active_programs.simple, active_programs.simple_textured};
    for (int32_t p : sun_programs) {
        if (!p)
            continue;
        use_program(p);
        set_uniform_2f(p, "lightfov", 1.0f, 0.0f);
        set_uniform_3fv(p, "lightdir", world_shader.sun_light_dir);
    }
    // Adds light only where the stencil count is 0, i.e. outside every shadow volume.
    glStencilFunc(GL_EQUAL, 0, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    draw_indexed_geometry(active_programs.simple, active_programs.simple_textured, 0, COLOUR_SUN, 0);
    if (reflection) {
        // Scaling z by −1 mirrors the scene through the floor plane. That reverses the winding, so
        // the front faces become clockwise.
        glPushMatrix();
        glScalef(1, 1, -1);
        glEnable(GL_BLEND);
        glFrontFace(GL_CW);
        draw_indexed_geometry_of(active_programs.simple, active_programs.simple_textured, 0,
                                 COLOUR_SUN_MIRROR, 0, MESH_MIRROR);
        glFrontFace(GL_CCW);
        glPopMatrix();
    }
    // The ambient light direction again for the next frame's objects.
    for (int32_t p : sun_programs) {
        if (!p)
            continue;
        use_program(p);
        set_uniform_3fv(p, "lightdir", world_shader.ambient_light_dir);
    }
    use_program(0);
    glDepthMask(GL_TRUE);
    glDisable(GL_STENCIL_TEST);
}

static void draw_ground_markers()
{
    glDisable(GL_LIGHTING);
    // Both lists are emptied after drawing, so each outline or marker is drawn once per queueing.
    for (int i = 0; i < square_outline_count; i++) {
        const SquareOutlineEntry *q = &square_outlines[i];
        glColor4fv(q->colour);
        draw_square_frame(q->position, q->half_size, 1.0f);
    }
    square_outline_count = 0;
    // The quadric is made once and kept. If making it fails, the markers are skipped but their
    // count is still cleared.
    if (!disk_quadric)
        disk_quadric = gluNewQuadric();
    for (int i = 0; i < ground_marker_count && disk_quadric; i++) {
        const GroundMarkerEntry *m = &ground_markers[i];
        glPushMatrix();
        glColor4fv(m->colour);
        glTranslatef(m->position[0], m->position[1], m->position[2]);
        glScalef(m->radius, m->radius, m->radius);
        // A ring whose inner radius is 0.8 of its outer radius, in 32 slices, scaled up to the
        // marker's radius.
        gluDisk(disk_quadric, 0.8, 1.0, 32, 1);
        glPopMatrix();
    }
    ground_marker_count = 0;
}

// One line for each of the first few GL errors the passes cause.
static void report_gl_errors()
{
    // Static, so at most 8 lines are printed over the whole run. Every pending error is still
    // drained on each call.
    static int reported = 0;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        if (reported < 8) {
            reported++;
            fprintf(stderr, "Scene passes: GL error 0x%x\n", (unsigned)e);
        }
}

void draw_scene_objects()
{
    // The second frame entry point, after draw_scene_lighting; its numbered steps depend on one
    // another's depth, stencil and blend state.
    if (!shaders_active)
        return;
    // 1. State, then the opaque objects and their mirrored copies.
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_TEXTURE_2D);
    pass_begin();
    draw_opaque_objects();
    pass_end(PASS_OBJECTS);
    // 2. Stencil shadows and the sun light outside them.
    draw_shadows_and_sun();
    pass_end(PASS_SUN);
    // 3. The floor: occlusion, floor, stains, shadows.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    use_program(0);
    unbind_vertex_buffers();
    // Draws the fluid blood first. With transparency on, the occlusion target was already filled
    // by draw_scene_lighting, so only the blood is drawn.
    floor_occlusion(true);
    pass_end(PASS_FLOOR_OCCLUSION);
    draw_floor(false);
    pass_end(PASS_FLOOR);
    floor_shadows();
    pass_end(PASS_FLOOR_SHADOWS);
    // 4. Mirrored translucent objects.
    glPushMatrix();
    glScalef(1, 1, -1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    glFrontFace(GL_CW);
    // Mirrored translucent copies appear only with reflection on; they use the ghost colour kind.
    if (reflection_on())
        draw_indexed_geometry(active_programs.ghost, 0, 1, COLOUR_GHOST_MIRROR, 0);
    glFrontFace(GL_CCW);
    glPopMatrix();
    // 5. Translucent objects.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // A ghost often lies exactly on its fighter: set back a little, it
    // shows where it differs instead of striping the fighter.
    glEnable(GL_POLYGON_OFFSET_FILL);
    // A positive offset pushes the ghost slightly back in depth, so where it overlaps its fighter
    // the fighter wins the depth test.
    glPolygonOffset(1.0f, 4.0f);
    draw_indexed_geometry(active_programs.ghost, 0, 1, COLOUR_PLAIN, 0);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.0f, 0.0f);
    pass_end(PASS_TRANSLUCENT);
    // 6. Fluid blood and the motion sub-frames.
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    // When subframe_blood_first is set, the blood is also drawn into every sub-frame; otherwise it
    // is drawn once, after them.
    if (subframe_blood_first) {
        draw_fluid_blood_moved(0.0f);
        draw_motion_subframes();
    } else {
        draw_motion_subframes();
        draw_fluid_blood_moved(0.0f);
    }
    pass_end(PASS_SUBFRAMES);
    // 7. Back to the state the next layers expect.
    use_program(0);
    unbind_vertex_buffers();
    const float *b = world_shader.background_color;
    // Background colour with alpha 0, the same clear colour that floor_occlusion restores.
    glClearColor(b[0], b[1], b[2], 0.0f);
    identity_texture_matrix();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_TEXTURE_2D);
    // 8. Ground markers.
    draw_ground_markers();
    pass_end(PASS_MARKERS);
    report_gl_errors();
}

// ---- motion sub-frames --------------------------------------------------------------------

// The textured objects of a sub-frame, one by one.
static void draw_textured_subframe_objects(int32_t program, float t)
{
    // Textured objects are drawn one by one after gather_subframe. Only entries whose mode is
    // exactly 8 and that have a texture id qualify, each moved by t.
    use_program(program);
    for (int i = 0; i < draw_queue.count; i++) {
        const DrawQueueEntry *src = &draw_queue.entries[i];
        if (src->translucent || !entry_drawable(src) || src->mode != 8 || !src->texture ||
            !src->texture->id)
            continue;
        DrawQueueEntry e;
        entry_moved(src, t, &e);
        use_texture_unit(0, e.texture->id);
        set_konstant(program, e.stretch);
        float m[16], c[4];
        entry_transform(&e, m);
        load_texture_matrix(m);
        indexed_geometry_colour(e.colour, COLOUR_PLAIN, c);
        pass_colour(program, c);
        draw_mesh(&entry_mesh(&e, MESH_MAIN)->draw);
        disable_texture_unit(0);
    }
    use_program(0);
    unbind_vertex_buffers();
}

// The opaque objects (and blood) of sub-frame i, moved by the time t.
static void draw_subframe_objects(int i, float t)
{
    // Sub-frame i uses target i + 1. Only depth is cleared, so the background copied into the
    // target stays.
    bind_render_target(i + 1);
    glDisable(GL_BLEND);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    int32_t plain = active_programs.simple_sun, textured = active_programs.simple_textured_sun;
    int indices = gather_subframe(t, textured);
    if (indices > 0) {
        use_program(plain);
        // A zero global colour lets the programs take the vertex colours.
        set_uniform_4f(plain, "globalcolor", 0, 0, 0, 0);
        set_konstant(plain, 0.0f);
        identity_texture_matrix();
        bind_batch_arrays();
        draw_gathered(indices);
        unbind_batch_arrays();
        use_program(0);
    }
    // Drawn after the gathered batch, into the same target and depth buffer.
    if (textured)
        draw_textured_subframe_objects(textured, t);
    if (subframe_blood_first)
        draw_fluid_blood_moved(t);
}

void draw_motion_subframes()
{
    // Only with motion blur running: its targets and programs exist.
    int n = subframe_count;
    // Needs sub-frames, the combine target and the motionblur option, and below that all three
    // combining programs.
    if (n <= 0 || combine_target < 0 || !opt(render_option_refs.motionblur))
        return;
    if (!active_programs.combine || !active_programs.smooth || !active_programs.final_blur)
        return;
    float step = motion_blur_time_step;
    // The negated test also rejects a NaN step. Without a visible sky nothing is drawn.
    if (!(fabsf(step) >= 1e-8f) || !sky_visible)
        return;
    const WorldShaderValues &w = world_shader;
    // The background (mirrored sky, floor, sky) is the same in every
    // sub-frame: drawn once into the first target and copied to the others.
    bind_render_target(1);
    glClearColor(w.background_color[0], w.background_color[1], w.background_color[2], 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Parts 2 only: the mirrored dome, with no sun.
    draw_sky(0, 2);
    int32_t copy = active_programs.copy;
    use_program(copy);
    identity_texture_matrix();
    // With the sky on, the copy program's background is transparent black; without it, the
    // background is background × mirror at full alpha.
    if (w.sky_on) {
        set_uniform_4f(copy, "backgroundcolor", 0, 0, 0, 0);
    } else {
        set_uniform_4f(copy, "backgroundcolor", w.background_color[0] * w.mirror_color[0],
                       w.background_color[1] * w.mirror_color[1],
                       w.background_color[2] * w.mirror_color[2], 1.0f);
        glDisable(GL_BLEND);
    }
    float fog[3];
    for (int k = 0; k < 3; k++)
        fog[k] = (1 - w.mirror_color[k]) * w.background_color[k];
    fog_uniforms(copy, fog);
    set_uniform_1i(copy, "texture0", 0);
    if (floor_target >= 0)
        bind_target_texture(0, floor_target);
    float c[4];
    floor_colour(c, 1.0f);
    pass_colour(copy, c);
    glEnable(GL_BLEND);
    // The floor is added onto the mirrored sky rather than replacing it.
    glBlendFunc(GL_ONE, GL_ONE);
    glDepthMask(GL_FALSE);
    draw_floor_quad();
    glDepthMask(GL_TRUE);
    disable_texture_unit(0);
    use_program(0);
    // The upper dome, still without the sun (with_sun 0).
    draw_sky(0, 1);
    // When nothing moves (a turn waiting for the players) every sub-frame
    // is the same picture: the objects go into the first one only.
    bool still = fluid_vertex_count == 0 || !subframe_blood_first;
    for (int i = 0; i < draw_queue.count && still; i++) {
        const DrawQueueEntry *e = &draw_queue.entries[i];
        if (e->translucent)
            continue;
        for (int k = 0; k < 3; k++)
            if (e->linear_velocity[k] != 0 || e->angular_velocity[k] != 0)
                still = false;
    }
    const int32_t lit[] = {active_programs.simple_sun, active_programs.simple_textured_sun};
    for (int32_t p : lit) {
        if (!p)
            continue;
        use_program(p);
        set_uniform_2f(p, "lightfov", 0.35f, 0.65f);
    }
    use_program(0);
    // When nothing moves, the objects go into target 1 at t = 0 before the copies, so every
    // sub-frame already holds them.
    if (still)
        draw_subframe_objects(0, 0.0f);
    bind_render_target(-1);
    const RenderTarget &first = render_targets[1];
    // Targets 2 to n receive copies of target 1, stretched with GL_NEAREST if their sizes differ.
    for (int i = 2; i <= n; i++) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, first.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, render_targets[i].framebuffer);
        glBlitFramebuffer(0, 0, first.width, first.height, 0, 0, render_targets[i].width,
                          render_targets[i].height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!still)
        for (int i = 0; i < n; i++)
            draw_subframe_objects(i, step * (0.5f - i));
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    bind_render_target(combine_target);
    use_program(active_programs.combine);
    // At most 8 sub-frames are bound, on units 0 to 7; any further targets are ignored.
    for (int i = 0; i < n && i < 8; i++)
        bind_target_texture(i, i + 1);
    set_uniform_samplers8(active_programs.combine);
    draw_fullscreen_quad();
    // The smoothed result overwrites target 1, which is the first sub-frame; final_blur reads it
    // back from there.
    bind_render_target(1);
    use_program(active_programs.smooth);
    bind_target_texture(0, combine_target);
    set_uniform_samplers8(active_programs.smooth);
    draw_fullscreen_quad();
    bind_render_target(-1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    use_program(active_programs.final_blur);
    bind_target_texture(0, 1);
    bind_target_texture(1, combine_target);
    // With a single sub-frame, target 1 stands in for the missing target 2.
    bind_target_texture(2, 2 <= n ? 2 : 1);
    set_uniform_samplers8(active_programs.final_blur);
    draw_fullscreen_quad();
    use_program(0);
    // Runs from unit 7 down to 0, so unit 0 is the last one touched.
    for (int u = 7; u >= 0; u--)
        disable_texture_unit(u);
    glEnable(GL_DEPTH_TEST);
}
