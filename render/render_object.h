// Vertex-buffer objects of the shader renderer: a vertex and an index buffer
// built, drawn and freed together, and the vertex formats they are bound with.
#pragma once

#include <cstdint>

// ---- vertex buffers -------------------------------------------------------------------
struct RenderObject {
    uint32_t vertex_buffer;
    uint32_t index_buffer;
    int32_t vertex_count;
    int32_t index_count;
};
// Builds the pair; 0 on success. Refuses (1, one stderr line, an empty
// object) a bad index, a vertex count above 65536, a non-positive size or
// count, and GL failures (which also set renderer_error_flag).
int renderobject_create(RenderObject *object, const void *vertices, int vertex_size,
                        int vertex_count, const uint16_t *indices, int index_count);
void renderobject_draw(const RenderObject *object);
void renderobject_free(RenderObject *object);
void bind_vertex_format_pn(const RenderObject *object);    // stride 24
void bind_vertex_format_pnt(const RenderObject *object);   // stride 32
void unbind_vertex_buffers();
