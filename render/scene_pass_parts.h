// What the files of the scene passes (scene_passes, scene_batches,
// scene_floor) share among themselves; other code goes through
// scene_passes.h.
#pragma once

#include <cstdint>

#include "render/draw_queue.h"
#include "render/render_object.h"

// ---- small drawing steps (scene_passes.cpp) -----------------------------------------
int reflection_on();
int transparency_on();
void load_texture_matrix(const float m[16]);
void identity_texture_matrix();
// The colour of the next draw, for the fixed pipeline and the program alike.
void pass_colour(int32_t program, const float c[4]);
void set_konstant(int32_t program, float stretch);
void draw_mesh(const RenderObject *mesh);
float sun_height_share();
// The floor's lit colour: floor x (ambient + h sunshine) with sharp shadows.
void floor_colour(float out[4], float scale);
void fog_uniforms(int32_t program, const float fog_rgb[3]);
void untextured_fixed_function();
// The floor: one quad, 2000 x 2000 around the origin at height 0.
void draw_floor_quad();
bool entry_drawable(const DrawQueueEntry *e);
enum { MESH_MAIN, MESH_MIRROR };
const SceneMesh *entry_mesh(const DrawQueueEntry *e, int which);

// ---- gathered draws (scene_batches.cpp) ---------------------------------------------
// Each gather returns the indices it laid out (0: nothing to draw or no
// room); draw_gathered draws them between the binds of the arrays.
int gather_volumes(bool mirrored);
int gather_subframe(float t, int32_t textured_program);
void bind_batch_arrays();
void unbind_batch_arrays();
void draw_gathered(int indices);

// ---- the floor (scene_floor.cpp) -------------------------------------------------------
void floor_occlusion(bool with_blood);
void draw_floor(bool opaque_pass);
void floor_shadows();
