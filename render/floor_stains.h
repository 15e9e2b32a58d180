// Floor stains of the shader renderer: blood that meets the floor paints
// blots into the stain map (a 2048 x 2048 render target, one 32 x 32 texel
// slot per stained floor cell and colour, handed out by the patch
// bookkeeping below), and the floor shows them through one quad per stained
// patch.
#pragma once

#include <cstdint>

// ---- floor patches and stains --------------------------------------------------------
enum {
    FLOOR_PATCH_GRID = 64,
    FLOOR_PATCHES = FLOOR_PATCH_GRID * FLOOR_PATCH_GRID,   // one per patch number
    STAIN_PATCH_LIMIT = 4095,     // patch numbers 1 .. 4095 are handed out
    STAIN_MAP_SIZE = 2048         // texels of the stain render target
};
// Slot origin (u, v) in the stain map of every patch number.
extern float floor_patch_uv[FLOOR_PATCHES][2];
// Fills the grid row by row with step 1/64 (0 on success; 1 and
// "init_floor_patches bug\n" when the last row does not end at 1.0).
int init_floor_patches();

// Floor cells are 0.24 x 0.24 (32 steps of 0.0075).
#define FLOOR_CELL_SIZE 0.24f
#define FLOOR_CELL_STEP 0.0075f
struct StainPatch {
    uint32_t colour;              // R + 256 G + 65536 B (each x 255)
    int32_t cell_x, cell_y;
    int32_t patch;                // 1 .. 4095
};
// The stain map: ordered by colour, then cell (y, then x).
struct StainMap {
    StainPatch entries[FLOOR_PATCHES];
    int32_t count;
};
extern StainMap stain_map;
// The cell of a floor coordinate.
int32_t floor_cell_of(float coordinate);
// The patch number of (colour, cell); a new one is handed out when the pair
// has none (new_out 1). When the numbers wrap, "Floor patch buffer
// overflow\n" goes to stderr and the stale entries holding a reused number
// are dropped. Never returns 0.
int32_t stain_patch_for(uint32_t colour, int32_t cell_x, int32_t cell_y, int *new_out);
// Empties the stain map, the stained-patch list and the counter, and clears
// the stain target (stain_target, render/shader_setup.h) to transparent
// black when shaders are on and the target exists.
void clear_blood_stains();

// Stained-patch vertices: position, colour, stain-map texture coordinate.
struct StainVertex {
    float position[3];
    uint32_t colour;
    float uv[2];
};
struct StainVertexList {
    StainVertex *vertices;        // malloc'd
    int32_t count;
    int32_t capacity;
};
extern StainVertexList stain_quads;
// Two triangles per stained patch, in map order, over the patch's floor
// cell at z (the floor height); texture coordinates cover the patch's slot
// inset by 1/2048. Returns the vertex count (-1 when out of memory).
int build_stain_quads(float z);
void free_stain_quads();

// ---- blots and the floor pass --------------------------------------------------------
enum { STAIN_BLOT_VERTEX_MAX = 24576 };

// A vertex of a blot painted into the stain map (36 bytes).
struct StainBlotVertex {
    float position[3];       // the map's clip coordinates
    float colour[3];         // texture unit 1
    float offset[3];         // texture unit 0: offset from the blot centre / radius, 0.03
};
extern StainBlotVertex stain_blot_vertices[STAIN_BLOT_VERTEX_MAX];
extern int stain_blot_vertex_count;

// Blood met the floor at `point` with `velocity`.
void add_floor_stain(const float point[3], const float velocity[3], float size,
                     const float colour[3]);
// One blot: a patch for every cell it touches, its triangles queued for the
// stain map (a full list drops the blot).
void floor_patch_for_cell(const float centre[3], const float direction[3], float size,
                          const float colour[3]);
// Whether the stained patches changed since the quads were last built.
extern int stain_quads_stale;
// The floor pass's stain step: paints the queued blots into the map and
// draws the stained patches (nothing with `bloodstains` off).
void draw_floor_stains();
