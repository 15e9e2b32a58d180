// Fluid blood of the shader renderer: the particle buffer with its five
// strand emitters, and the frame's blood particles (linked into strands, two
// neighbours on each side) made into six vertices each, a camera-facing quad
// that the blood program bends along the strand.
#pragma once

#include <cstdint>

// ---- the particle buffer --------------------------------------------------------------
enum { BLOOD_PARTICLES = 102400, BLOOD_EMITTERS = 5 };
struct BloodParticle {
    float position[3];
    float direction[3];
    float size;
    int32_t age;
    uint32_t colour;              // R | G << 8 | B << 16 | A << 24
    BloodParticle *previous;
    BloodParticle *previous2;
    BloodParticle *next;
    BloodParticle *next2;
};
struct BloodEmitter {
    float last_position[3];
    BloodParticle *last;
    BloodParticle *second_last;
};
struct BloodParticleBuffer {
    BloodParticle particles[BLOOD_PARTICLES];
    int32_t count;                // the write position
    BloodEmitter emitters[BLOOD_EMITTERS];
};
extern BloodParticleBuffer blood_particle_buffer;
// Adds a particle with the current draw colour to the nearest strand;
// "Blood buffer full\n" and dropped when full. Returns 0 when added.
int blood_buffer_add(const float position[3], const float direction[3], float size);
// Empties the buffer and the emitters.
void blood_buffer_clear();

// ---- the frame's vertices ------------------------------------------------------------
enum { FLUID_VERTEX_WORDS = 40, FLUID_VERTEX_BYTES = 160 };

// One vertex as 40 words: corner offset 0-2 (2 S X, 2 S Y, 0), S 3,
// position 4-6, direction 7-9, size 10, first previous neighbour 11-14,
// smoothed direction 15-17, first next neighbour 18-21 and its direction
// 22-24, second previous 25-28 and direction 29-31, second next 32-35 and
// direction 36-38, colour bytes 39.
struct FluidVertex {
    float w[FLUID_VERTEX_WORDS - 1];
    uint32_t colour;
};
static_assert(sizeof(FluidVertex) == FLUID_VERTEX_BYTES, "fluid vertices are 160 bytes");

// The six vertices of one particle.
void fill_fluid_particle(const BloodParticle *particle, FluidVertex out[6]);
// The count of vertices the frame's fill wrote.
extern int fluid_vertex_count;
int fill_fluid_vertices(const BloodParticleBuffer *buffer);

// A particle for the frame: position, direction, size and colour.
void add_fluid_blood(const float position[3], const float direction[3], float size,
                     const float colour[3]);
// Fills the vertices and draws the mirrored copy (floor pass).
void draw_fluid_blood();
// Draws the blood moved by a sub-frame time offset.
void draw_fluid_blood_moved(float offset);
void free_fluid_vertices();
