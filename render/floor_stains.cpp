/*
 * Handles floor blood stains from hit to screen. add_floor_stain turns one hit into a main blot
 * and eight splashes. floor_patch_for_cell gives every floor cell a blot overlaps a patch number
 * through stain_patch_for, then queues the blot's triangles, clipped to each cell's slot, in
 * stain_blot_vertices. draw_floor_stains paints that queue additively into the stain render
 * target, rebuilds the quad list when new patches appeared, and draws one textured quad per
 * stained cell. stain_map stays sorted by colour and cell so lookups are binary searches;
 * clear_blood_stains resets it together with the counter and the target.
 */
#include "render/floor_stains.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/ambient_occlusion.h"
#include "render/render_util.h"
#include "render/glsl_programs.h"
#include "render/shader_setup.h"
#include "render/render_target.h"
#include "core/outward.h"
#include "platform/screenshot.h"
#include <GL/glew.h>

// ---- floor patches and stains ------------------------------------------------------------

float floor_patch_uv[FLOOR_PATCHES][2];
StainMap stain_map;
static int32_t stain_patch_counter = 1;   // the next patch number (1 at start)
StainVertexList stain_quads;
// Set once the counter has passed 4095 and restarted; from then on any number handed out may still
// belong to an older entry.
static int stain_numbers_wrapped = 0;

// Walks the 4096 slots row by row, so number 65 lands at (1/64, 1/64). Float sums drift, so the
// row break tests 0.999 instead of 1, and the final check confirms that 64 rows added up to 1
// within 0.001.
int init_floor_patches()
{
    const float step = 1.0f / FLOOR_PATCH_GRID;
    float u = 0.0f, v = 0.0f;
    for (int n = 0; n < FLOOR_PATCHES; n++) {
        floor_patch_uv[n][0] = u;
        floor_patch_uv[n][1] = v;
        u += step;
        if (u >= 0.999f) {
            u = 0.0f;
            v += step;
        }
    }
    if (std::fabs(v - 1.0f) > 0.001f) {
        fprintf(stderr, "init_floor_patches bug\n");
        return 1;
    }
    return 0;
}

int32_t floor_cell_of(float coordinate)
{
    // Dividing by 0.0075 and then 32 is dividing by the 0.24 cell size: 0.5 gives cell 2 and -0.1
    // gives -1. The clamp keeps cells within -16384..16383 so cell_key can pack them; a NaN fails
    // the first test and becomes -16384.
    double c = std::floor((double)coordinate / FLOOR_CELL_STEP / 32.0);
    if (!(c > -16384.0))
        c = -16384.0;
    if (c > 16383.0)
        c = 16383.0;
    return (int32_t)c;
}

static int64_t cell_key(int32_t cell_x, int32_t cell_y)
{
    // Offsetting by 16384 makes both coordinates 0..32767, so the key orders by y and then x, and
    // no two clamped cells share a key; cell (1, 2) gives (16386 << 16) + 16385.
    return ((int64_t)(cell_y + 16384) << 16) + (int64_t)((cell_x + 16384) & 0xffff);
}

// <0, 0, >0 like strcmp, by colour, then cell.
static int compare_stain(const StainPatch &a, uint32_t colour, int64_t key)
{
    if (a.colour != colour)
        return a.colour < colour ? -1 : 1;
    int64_t k = cell_key(a.cell_x, a.cell_y);
    return k < key ? -1 : k > key ? 1 : 0;
}

// The first entry not ordered before (colour, key).
static int stain_lower_bound(uint32_t colour, int64_t key)
{
    // Binary search over the sorted entries; it returns count when every entry sorts before the
    // pair, which is also where a new entry is appended.
    int lo = 0, hi = stain_map.count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (compare_stain(stain_map.entries[mid], colour, key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

static void drop_patch_number(int32_t patch)
{
    // Compacts in place and keeps the order, so the map stays sorted without a new search.
    int out = 0;
    for (int i = 0; i < stain_map.count; i++)
        if (stain_map.entries[i].patch != patch)
            stain_map.entries[out++] = stain_map.entries[i];
    stain_map.count = out;
}

int32_t stain_patch_for(uint32_t colour, int32_t cell_x, int32_t cell_y, int *new_out)
{
    if (new_out)
        *new_out = 0;
    int64_t key = cell_key(cell_x, cell_y);
    int lo = stain_lower_bound(colour, key);
    // An existing pair keeps its number and the texels already painted in its slot; new_out stays
    // 0.
    if (lo < stain_map.count && compare_stain(stain_map.entries[lo], colour, key) == 0)
        return stain_map.entries[lo].patch;
    // Puts a counter left outside 1..4095 back to 1, so the number handed out is never 0 or above
    // the limit.
    if (stain_patch_counter < 1 || stain_patch_counter > STAIN_PATCH_LIMIT)
        stain_patch_counter = 1;
    int32_t patch = stain_patch_counter++;
    // 4095 itself is still handed out here; the next call starts again at 1, and from then on the
    // map may already hold the number being reused.
    if (patch == STAIN_PATCH_LIMIT) {
        stain_patch_counter = 1;
        stain_numbers_wrapped = 1;
        fprintf(stderr, "Floor patch buffer overflow\n");
    }
    if (stain_numbers_wrapped) {
        // The slot is reused: the cell that held it loses its stain.
        int before = stain_map.count;
        drop_patch_number(patch);
        if (stain_map.count != before) {
            // Entries moved: find the insertion point again.
            lo = stain_lower_bound(colour, key);
        }
    }
    if (stain_map.count >= FLOOR_PATCHES)
        return patch;   // cannot happen: one entry per number
    // Shifts the tail one place to open entry lo, which keeps the colour-then-cell order that
    // stain_lower_bound relies on.
    memmove(&stain_map.entries[lo + 1], &stain_map.entries[lo],
            sizeof(StainPatch) * (size_t)(stain_map.count - lo));
    StainPatch &e = stain_map.entries[lo];
    e.colour = colour;
    e.cell_x = cell_x;
    e.cell_y = cell_y;
    e.patch = patch;
    stain_map.count++;
    if (new_out)
        *new_out = 1;
    return patch;
}

void clear_blood_stains()
{
    // The bookkeeping is reset even when no target gets cleared, so numbering restarts at 1 either
    // way.
    stain_map.count = 0;
    stain_quads.count = 0;
    stain_patch_counter = 1;
    stain_numbers_wrapped = 0;
    if (!render_option(render_option_refs.shaders))
        return;
    if (stain_target < 0 || stain_target >= render_target_count)
        return;
    // The clear colour and the bound target are saved and put back around the clear, so the
    // caller's GL state is left as it was.
    GLfloat old[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, old);
    int previous = bound_render_target;
    bind_render_target(stain_target);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    bind_render_target(previous);
    glClearColor(old[0], old[1], old[2], old[3]);
}

static int reserve_stain_vertices(int count)
{
    // Grows by doubling from 128, so 600 vertices go 128, 256, 512, 1024. On failure the old
    // buffer and capacity stay and 1 is returned.
    if (count <= stain_quads.capacity)
        return 0;
    int capacity = stain_quads.capacity > 0 ? stain_quads.capacity : 128;
    while (capacity < count)
        capacity *= 2;
    StainVertex *grown =
        (StainVertex *)realloc(stain_quads.vertices, sizeof(StainVertex) * (size_t)capacity);
    if (!grown)
        return 1;
    stain_quads.vertices = grown;
    stain_quads.capacity = capacity;
    return 0;
}

int build_stain_quads(float z)
{
    stain_quads.count = 0;
    // Six vertices per stained entry; reserving before count is used keeps every write below
    // inside the buffer.
    if (reserve_stain_vertices(stain_map.count * 6) != 0) {
        fprintf(stderr, "build_stain_quads: out of memory\n");
        return -1;
    }
    // Each slot is 1/64 of the map, which is 32 texels; the inset shrinks it by one texel on every
    // side.
    const float inset = 1.0f / STAIN_MAP_SIZE;
    const float slot = 1.0f / FLOOR_PATCH_GRID;
    for (int i = 0; i < stain_map.count; i++) {
        const StainPatch &e = stain_map.entries[i];
        // A number outside the table falls back to slot 0.
        int n = e.patch >= 0 && e.patch < FLOOR_PATCHES ? e.patch : 0;
        float su = floor_patch_uv[n][0], sv = floor_patch_uv[n][1];
        // Cell (2, -1) covers x 0.48..0.72 and y -0.24..0.
        float x0 = e.cell_x * FLOOR_CELL_SIZE, y0 = e.cell_y * FLOOR_CELL_SIZE;
        float x1 = x0 + FLOOR_CELL_SIZE, y1 = y0 + FLOOR_CELL_SIZE;
        float u0 = su + inset, u1 = su + slot - inset;
        float v0 = sv + inset, v1 = sv + slot - inset;
        // Keeps the low 24 bits of the colour and sets the top byte to full alpha.
        uint32_t colour = (e.colour & 0xffffffu) | 0xff000000u;
        // Two triangles share the diagonal from (x0, y0) to (x1, y1), and each corner is paired
        // with the matching corner of the inset slot.
        const float corner[6][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x1, y1, u1, v1},
                                    {x0, y0, u0, v0}, {x1, y1, u1, v1}, {x0, y1, u0, v1}};
        for (int k = 0; k < 6; k++) {
            StainVertex &v = stain_quads.vertices[stain_quads.count++];
            v.position[0] = corner[k][0];
            v.position[1] = corner[k][1];
            v.position[2] = z;
            v.colour = colour;
            v.uv[0] = corner[k][2];
            v.uv[1] = corner[k][3];
        }
    }
    return stain_quads.count;
}

void free_stain_quads()
{
    free(stain_quads.vertices);
    // Zeroing the list lets the next reserve start again from 128.
    stain_quads = StainVertexList{};
}

// ---- blots and the floor pass --------------------------------------------------------

StainBlotVertex stain_blot_vertices[STAIN_BLOT_VERTEX_MAX];
int stain_blot_vertex_count = 0;
// Set when a new patch was handed out; draw_floor_stains rebuilds the quads and clears it.
int stain_quads_stale = 0;

// Maps slot coordinates 0..1 to the stain map's clip coordinates -1..1; when the list is full the
// vertex is dropped.
static void append_new_vertex(float u, float v, const float colour[3], float ox, float oy)
{
    if (stain_blot_vertex_count >= STAIN_BLOT_VERTEX_MAX)
        return;
    StainBlotVertex *s = &stain_blot_vertices[stain_blot_vertex_count++];
    s->position[0] = 2 * u - 1;
    s->position[1] = 2 * v - 1;
    s->position[2] = 0.5f;
    memcpy(s->colour, colour, sizeof s->colour);
    s->offset[0] = ox;
    s->offset[1] = oy;
    s->offset[2] = 0.03f;
}

void floor_patch_for_cell(const float centre[3], const float direction[3], float size,
                          const float colour[3])
{
    (void)direction;
    float radius = 1.3f * size;
    // Only blots on the floor (2000 x 2000 around the origin) take patches.
    if (!(radius > 0) || !(radius < 2.0f) || !(fabsf(centre[0]) < 1000.0f) ||
        !(fabsf(centre[1]) < 1000.0f))
        return;
    // Every cell the blot's square overlaps gets a patch. Centre (0.1, 0.1) with size 0.05 gives
    // radius 0.065 and x from 0.035 to 0.165, so only cell (0, 0) is touched.
    int32_t x0 = floor_cell_of(centre[0] - radius), x1 = floor_cell_of(centre[0] + radius);
    int32_t y0 = floor_cell_of(centre[1] - radius), y1 = floor_cell_of(centre[1] + radius);
    // Converts floor distance to map coordinates: a 0.24 cell is 32 steps, or 32 texels, which is
    // exactly one 1/64 slot.
    const float map_per_floor = 1.0f / FLOOR_CELL_STEP / STAIN_MAP_SIZE;
    const float slot = 1.0f / FLOOR_PATCH_GRID;
    uint32_t colour_key = pack_rgb_u32(colour);
    for (int64_t cy = y0; cy <= y1; cy++) {
        for (int64_t cx = x0; cx <= x1; cx++) {
            int fresh = 0;
            // The cell gets its patch even when its vertices later do not fit.
            int n = stain_patch_for(colour_key, (int32_t)cx, (int32_t)cy, &fresh);
            if (fresh)
                stain_quads_stale = 1;
            if (n < 1 || n >= FLOOR_PATCHES)
                continue;
            float su = floor_patch_uv[n][0], sv = floor_patch_uv[n][1];
            float ox = (float)cx * FLOOR_CELL_SIZE, oy = (float)cy * FLOOR_CELL_SIZE;
            // The blot's square inside this cell's slot. In the example, u0 = su + 0.035 / 0.0075
            // / 2048, about 4.7 texels into the slot, and u1 is about 22 texels in.
            float u0 = su + (centre[0] - ox - radius) * map_per_floor;
            float u1 = su + (centre[0] - ox + radius) * map_per_floor;
            float v0 = sv + (centre[1] - oy - radius) * map_per_floor;
            float v1 = sv + (centre[1] - oy + radius) * map_per_floor;
            // Clipping to the slot keeps a blot that crosses cells out of neighbouring slots; each
            // overlapped cell paints its own piece.
            if (u0 < su) u0 = su;
            if (v0 < sv) v0 = sv;
            if (u1 > su + slot) u1 = su + slot;
            if (v1 > sv + slot) v1 = sv + slot;
            // Skipped when the clip leaves no area.
            if (!(u1 > u0) || !(v1 > v0))
                continue;
            // Corner offsets from the blot centre, measured on the floor.
            float ax = (ox + (u0 - su) / map_per_floor - centre[0]) / radius;
            // An unclipped edge lands at -1 or 1; in the example ax = (0.035 - 0.1) / 0.065 = -1.
            float bx = (ox + (u1 - su) / map_per_floor - centre[0]) / radius;
            float ay = (oy + (v0 - sv) / map_per_floor - centre[1]) / radius;
            float by = (oy + (v1 - sv) / map_per_floor - centre[1]) / radius;
            // Stops the whole blot at the first cell whose six vertices no longer fit; pieces
            // already queued for earlier cells stay.
            if (stain_blot_vertex_count + 6 > STAIN_BLOT_VERTEX_MAX)
                return;
            append_new_vertex(u0, v0, colour, ax, ay);
            append_new_vertex(u1, v0, colour, bx, ay);
            append_new_vertex(u1, v1, colour, bx, by);
            append_new_vertex(u1, v1, colour, bx, by);
            append_new_vertex(u0, v1, colour, ax, by);
            append_new_vertex(u0, v0, colour, ax, ay);
        }
    }
}

void add_floor_stain(const float point[3], const float velocity[3], float size,
                     const float colour[3])
{
    // The throw is a fifth of the velocity, capped at length 2 below. A NaN or infinite velocity
    // or size, or a size not above 0, adds nothing.
    float d[3] = {0.2f * velocity[0], 0.2f * velocity[1], 0.2f * velocity[2]};
    float l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!std::isfinite(l2) || !std::isfinite(size) || !(size > 0))
        return;
    if (l2 > 4.0f) {
        float s = 2.0f / sqrtf(l2);
        for (int k = 0; k < 3; k++)
            d[k] *= s;
        l2 = 4.0f;
    }
    // This length still includes the vertical part; only the splash offsets below drop it.
    float len = sqrtf(l2);
    d[2] = 0;
    // m grows from size at rest to twice size at the cap. With velocity (5, 0, 0) and size 0.1,
    // the throw is (1, 0, 0) with length 1, so m = 0.15, the main blot's size is 0.18 and its
    // radius 0.234.
    float m = (0.5f * len + 1.0f) * size;
    floor_patch_for_cell(point, d, 1.2f * m, colour);
    // Eight splashes of size 0.4 m. Each sits 2.5 m times its offset away, where the offset is the
    // random pair shifted by -0.5 and by the horizontal throw; in the example 2.5 m is 0.375.
    for (int k = 0; k < 8; k++) {
        float r1 = render_random_next();
        float r2 = render_random_next();
        float ex = r2 - 0.5f + d[0], ey = r1 - 0.5f + d[1];
        float dir[3] = {ex * 2, ey * 2, 0};
        float at[3] = {point[0] + ex * 2.5f * m, point[1] + ey * 2.5f * m, point[2]};
        floor_patch_for_cell(at, dir, 0.4f * m, colour);
    }
}


// ---- drawing -------------------------------------------------------------------------

static int stains_on()
{
    // Stains count as on when the core offers no option getter.
    return core_outward.get_option ? core_outward.get_option("bloodstains") : 1;
}

// Paints the queued blots into the stain map.
static void paint_new_blots()
{
    // With no blots, target or program, the queue is emptied rather than kept, so it does not fill
    // up while waiting.
    if (stain_blot_vertex_count <= 0 || stain_target < 0 || !active_programs.stain) {
        stain_blot_vertex_count = 0;
        return;
    }
    bind_render_target(stain_target);
    // Identity matrices let vertex positions, already in the map's clip coordinates, land exactly
    // where append_new_vertex placed them.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    // Additive blending: overlapping blots and repeated hits add up in the map instead of
    // replacing each other.
    glBlendFunc(GL_ONE, GL_ONE);
    use_program(active_programs.stain);
    glColor4f(1, 0.3f, 0.2f, 1);
    glDisable(GL_TEXTURE_2D);
    // Depth testing and culling are off, so every blot lands whatever its depth or winding.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const char *base = (const char *)stain_blot_vertices;
    const int stride = sizeof(StainBlotVertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Offsets 0, 12 and 24 are the position, colour and offset of the 36-byte StainBlotVertex; the
    // colour feeds texture unit 1 and the offset unit 0.
    glVertexPointer(3, GL_FLOAT, stride, base);
    glClientActiveTexture(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, stride, base + 12);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, stride, base + 24);
    glDrawArrays(GL_TRIANGLES, 0, stain_blot_vertex_count);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture(GL_TEXTURE1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
    glDisableClientState(GL_VERTEX_ARRAY);
    use_program(0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Binding -1 returns to the default target rather than the previous one; depth testing,
    // culling and alpha blending are then switched back on.
    bind_render_target(-1);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    stain_blot_vertex_count = 0;
}

// Order matters: queued blots are painted first, the quads are rebuilt if patches were added, and
// only then drawn. While stains are off nothing here runs and queued blots stay queued.
void draw_floor_stains()
{
    if (!stains_on())
        return;
    paint_new_blots();
    if (stain_quads_stale) {
        // Rebuilt at floor height 0.
        build_stain_quads(0.0f);
        stain_quads_stale = 0;
    }
    if (stain_quads.count <= 0 || stain_target < 0 || !active_programs.stain_copy)
        return;
    glActiveTexture(GL_TEXTURE0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    use_program(active_programs.stain_copy);
    // The map holds black where no blood fell: its alpha lets the floor through.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The stain target's texture goes on unit 0, which the program reads as texture0.
    bind_target_texture(0, stain_target);
    set_uniform_1i(active_programs.stain_copy, "texture0", 0);
    glColor4f(1, 0, 0, 1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const char *base = (const char *)stain_quads.vertices;
    const int stride = sizeof(StainVertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Offsets 0, 12 and 16 follow StainVertex: position, four colour bytes, then slot coordinate.
    glVertexPointer(3, GL_FLOAT, stride, base);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, base + 12);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, base + 16);
    glDrawArrays(GL_TRIANGLES, 0, stain_quads.count);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    disable_texture_unit(0);
    use_program(0);
}
