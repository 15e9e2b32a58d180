/*
 * Builds, draws and frees pairs of GL buffers, one vertex buffer and one 16-bit index buffer, held
 * in a RenderObject, and points the fixed-function client arrays at them. renderobject_create
 * checks its input before touching GL and leaves the object zeroed on any refusal.
 * bind_vertex_format_pn or bind_vertex_format_pnt then binds the pair and sets position, normal
 * and optionally texture-coordinate arrays at fixed byte offsets. renderobject_draw binds nothing
 * itself and draws from whatever pair is bound, so a bind must come before it.
 * unbind_vertex_buffers undoes the bindings and the arrays afterwards.
 */
#include "render/render_object.h"

#include <GL/glew.h>

#include <cstdio>

#include "render/glsl_programs.h"

// ---- vertex buffers -----------------------------------------------------------------

int renderobject_create(RenderObject *object, const void *vertices, int vertex_size,
                        int vertex_count, const uint16_t *indices, int index_count)
{
    // The object is zeroed before any check, so every failure return leaves it empty and
    // renderobject_free on it deletes nothing.
    if (!object)
        return 1;
    *object = RenderObject{};
    // index_count is capped at half of the int maximum so that 2 bytes per index still fits a
    // signed 32-bit size; the vertex byte total is checked in 64-bit for the same reason.
    if (!vertices || !indices || vertex_size <= 0 || vertex_count <= 0 || index_count <= 0 ||
        vertex_size > 4096 || index_count > 0x7fffffff / 2 ||
        (long long)vertex_size * vertex_count > 0x7fffffffLL) {
        fprintf(stderr, "renderobject bug\n");
        return 1;
    }
    // A uint16_t index can name at most 65536 vertices (0 to 65535).
    if (vertex_count > 65536) {
        fprintf(stderr, "renderobject bug: %i vertices do not fit 16-bit indices\n",
                vertex_count);
        return 1;
    }
    // Every index must name an existing vertex; e.g. with vertex_count 4, an index of 4 is
    // refused.
    for (int i = 0; i < index_count; i++) {
        if (indices[i] >= vertex_count) {
            fprintf(stderr, "renderobject bug\n");
            return 1;
        }
    }
    if (!glGenBuffers) {
        fprintf(stderr, "Failed to create vertex buffer\n");
        renderer_error_flag = 1;
        return 1;
    }
    // Earlier GL errors are drained so the single glGetError after the uploads reports only this
    // call's errors.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint buffers[2] = {0, 0};
    glGenBuffers(2, buffers);
    if (!buffers[0] || !buffers[1]) {
        fprintf(stderr, "Failed to create vertex buffer\n");
        glDeleteBuffers(2, buffers);
        renderer_error_flag = 1;
        return 1;
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)vertex_size * vertex_count, vertices,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)sizeof(uint16_t) * index_count, indices,
                 GL_STATIC_DRAW);
    // Both bindings go back to 0 so later client-array drawing does not read from these buffers.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
        fprintf(stderr, "Failed to lock vertex buffer\n");
        glDeleteBuffers(2, buffers);
        renderer_error_flag = 1;
        return 1;
    }
    object->vertex_buffer = buffers[0];
    object->index_buffer = buffers[1];
    object->vertex_count = vertex_count;
    object->index_count = index_count;
    return 0;
}

void renderobject_draw(const RenderObject *object)
{
    if (!object || object->index_count <= 0)
        return;
    // The null pointer is offset 0 into the bound element buffer, so this draws the pair last
    // bound by bind_vertex_format_pn or bind_vertex_format_pnt.
    glDrawElements(GL_TRIANGLES, object->index_count, GL_UNSIGNED_SHORT, nullptr);
}

void renderobject_free(RenderObject *object)
{
    if (!object)
        return;
    GLuint buffers[2] = {object->vertex_buffer, object->index_buffer};
    // A zeroed object deletes nothing, and the entry point is checked because GL may have no
    // buffer functions loaded.
    if ((buffers[0] || buffers[1]) && glDeleteBuffers)
        glDeleteBuffers(2, buffers);
    *object = RenderObject{};
}

static void bind_vertex_format(const RenderObject *object, int stride, int textured)
{
    if (!object)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, object->vertex_buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, object->index_buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // Per vertex: three position floats at byte 0, three normal floats at byte 12, and in the
    // 32-byte form two texture-coordinate floats at byte 24.
    glVertexPointer(3, GL_FLOAT, stride, (const void *)0);
    glNormalPointer(GL_FLOAT, stride, (const void *)12);
    if (textured) {
        glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, (const void *)24);
    } else {
        glClientActiveTexture(GL_TEXTURE0);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

void bind_vertex_format_pn(const RenderObject *object) { bind_vertex_format(object, 24, 0); }
void bind_vertex_format_pnt(const RenderObject *object) { bind_vertex_format(object, 32, 1); }

void unbind_vertex_buffers()
{
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}
