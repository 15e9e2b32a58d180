// The sky dome with its sun, and the floor: its occlusion target, the lit
// floor quad and the sharp shadows cast on it.
#include "render/scene_passes.h"

#include <GL/glew.h>

#include "render/ambient_occlusion.h"
#include "render/draw_queue.h"
#include "render/fighter_draw.h"
#include "render/floor_stains.h"
#include "render/fluid_blood.h"
#include "render/gl_draw.h"
#include "render/glsl_programs.h"
#include "render/render_target.h"
#include "render/scene_pass_parts.h"
#include "render/shader_setup.h"
#include "render/sky.h"
#include "render/texture.h"
#include "render/world_shader.h"

// ---- sky ---------------------------------------------------------------------------------

void draw_sky(int with_sun, int parts)
{
    if (!world_shader.sky_on || !shader_meshes.sky_dome.index_count)
        return;
    int32_t program = active_programs.texture_colour;
    use_texture_unit(0, sky_texture);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    use_program(program);
    set_uniform_2f(program, "lightfov", 0.0f, 2.0f);
    set_konstant(program, 0.0f);
    const float two[4] = {2, 2, 2, 0};
    pass_colour(program, two);
    float dome[16] = {950, 0, 0, 0, 0, 950, 0, 0, 0, 0, 950, 0,
                      scene_camera_position[0], scene_camera_position[1], 0, 1};
    glFrontFace(GL_CW);
    if (parts & 1) {
        load_texture_matrix(dome);
        draw_mesh(&shader_meshes.sky_dome);
        unbind_vertex_buffers();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (with_sun && world_shader.sharp_shadow && sun_texture) {
            use_texture_unit(0, sun_texture);
            const float *s = world_shader.sun_color;
            const float sun[4] = {s[0], s[1], s[2], 1.0f};
            pass_colour(program, sun);
            const float centred[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                                       scene_camera_position[0], scene_camera_position[1],
                                       0, 1};
            load_texture_matrix(centred);
            draw_sun_sprite();
            use_texture_unit(0, sky_texture);
        }
    }
    if (parts & 2) {
        glDisable(GL_BLEND);
        const float *m = world_shader.mirror_color;
        set_uniform_4f(program, "globalcolor", 2 * m[0], 2 * m[1], 2 * m[2], 0.0f);
        dome[10] = -950;
        load_texture_matrix(dome);
        draw_mesh(&shader_meshes.sky_dome);
        unbind_vertex_buffers();
    }
    glFrontFace(GL_CCW);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    disable_texture_unit(0);
    use_program(0);
    identity_texture_matrix();
}

// ---- the floor --------------------------------------------------------------------------

// Set when the opaque floor pass has filled the occlusion target this frame.
static bool floor_occlusion_fresh = false;

void floor_occlusion(bool with_blood)
{
    if (with_blood) {
        draw_fluid_blood();
        unbind_vertex_buffers();
    }
    if (floor_target < 0)
        return;
    // With transparency the opaque floor pass filled the target already from
    // the last frame's occluders; the floor follows them a frame late,
    // which does not show, and the occlusion is not drawn twice.
    if (with_blood && floor_occlusion_fresh) {
        floor_occlusion_fresh = false;
        return;
    }
    floor_occlusion_fresh = !with_blood;
    bind_render_target(floor_target);
    // The target holds the floor's light: white where nothing occludes,
    // each group's occlusion (the ground program's alpha) taking its share
    // away; alpha stays 1 so the mirrored scene shows through the floor.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    int32_t program = active_programs.ground;
    use_program(program);
    identity_texture_matrix();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    set_konstant(program, 0.0f);
    // Groups of twelve; the last group's unused slots are zero.
    int first = 0;
    do {
        float group[OCCLUDERS_PER_OBJECT][4];
        floor_occluder_group(occluders, occluder_count, first, group);
        set_uniform_occluders(program, group, OCCLUDERS_PER_OBJECT);
        glColor4f(1, 1, 1, 1);
        draw_floor_quad();
        first += OCCLUDERS_PER_OBJECT;
    } while (first < occluder_count);
    use_program(0);
    bind_render_target(-1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    const float *b = world_shader.background_color;
    glClearColor(b[0], b[1], b[2], 0.0f);
}

static void draw_player_floor_texture()
{
    Texture *t = TextureTable[SPARE_TABLE_ROW].texture;
    if (!t || !t->id)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    float rgb[3];
    palette_rgb(1, rgb);
    glColor4f(rgb[0], rgb[1], rgb[2], 1.0f);
    draw_table_texture_alpha(SPARE_TABLE_ROW, 2.0f, 0.0f, 0.001f);
    glDepthMask(GL_TRUE);
    // The picture is drawn with the fixed pipeline, which leaves it bound
    // and texturing on.
    untextured_fixed_function();
}

void draw_floor(bool opaque_pass)
{
    bool transparency = transparency_on() && !opaque_pass;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    if (reflection_on() && !opaque_pass) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    int32_t program = active_programs.copy;
    use_program(program);
    identity_texture_matrix();
    set_uniform_4f(program, "backgroundcolor", 0, 0, 0, transparency ? 0.8f : 1.0f);
    fog_uniforms(program, world_shader.background_color);
    set_uniform_1i(program, "texture0", 0);
    if (floor_target >= 0)
        bind_target_texture(0, floor_target);
    float c[4];
    floor_colour(c, transparency ? 0.5f : 1.0f);
    pass_colour(program, c);
    draw_floor_quad();
    use_program(0);
    disable_texture_unit(0);
    draw_player_floor_texture();
    draw_floor_stains();
    glDepthMask(GL_TRUE);
}

void floor_shadows()
{
    if (!world_shader.sharp_shadow)
        return;
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NOTEQUAL, 15, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    float h = sun_height_share();
    const WorldShaderValues &w = world_shader;
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    glDepthMask(GL_FALSE);
    int32_t program = active_programs.shadow_floor;
    use_program(program);
    float c[4] = {h * w.sunshine_color[0] * w.floor_color[0],
                  h * w.sunshine_color[1] * w.floor_color[1],
                  h * w.sunshine_color[2] * w.floor_color[2], 1.0f};
    pass_colour(program, c);
    fog_uniforms(program, w.background_color);
    for (int i = 0; i < draw_queue.count; i++) {
        const DrawQueueEntry *e = &draw_queue.entries[i];
        const SceneMesh *mesh = entry_mesh(e, MESH_MIRROR);
        if (e->translucent || !entry_drawable(e) || !mesh->shadow.index_count)
            continue;
        set_konstant(program, e->stretch);
        float m[16];
        entry_transform(e, m);
        load_texture_matrix(m);
        bind_vertex_format_pn(&mesh->shadow);
        // The volume's own triangles come first: a quarter of its indices.
        glDrawElements(GL_TRIANGLES, mesh->shadow.index_count / 4, GL_UNSIGNED_SHORT, nullptr);
    }
    use_program(0);
    unbind_vertex_buffers();
    glDisable(GL_STENCIL_TEST);
    glBlendEquation(GL_FUNC_ADD);
    glDepthMask(GL_TRUE);
}
