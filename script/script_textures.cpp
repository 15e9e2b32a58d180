/*
 * Manages the script texture table. Each slot's path records that the slot is taken, and the slot
 * holds a Texture only once the image has loaded under GL. find_or_load_script_texture reuses the
 * slot already naming a path or claims the first free one; it loads at once only while
 * script_gl_ready is set, and otherwise leaves loading to reload_script_textures. unload and
 * reload drop and rebuild the textures from the kept paths around a context change. Every load is
 * bounded by the shared byte budget, recounted each time from the slots' current images.
 */
#include "script/script_textures.h"

#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "render/texture.h"

int script_gl_ready;
ScriptTextureTable *script_texture_table;

void init_script_textures(ScriptTextureTable *table)
{
    if (!table)
        return;
    // Zeroing also clears both "said" flags, and an empty path is what marks a slot free.
    memset(table, 0, sizeof *table);
}

static void drop_texture(ScriptTextureTable *table, int slot)
{
    if (!table->slots[slot])
        return;
    texture_free(table->slots[slot]);
    delete table->slots[slot];
    table->slots[slot] = nullptr;
}

long long script_texture_bytes(const ScriptTextureTable *table)
{
    long long bytes = 0;
    for (int i = 0; table && i < SCRIPT_TEXTURE_SLOTS; i++) {
        const Texture *t = table->slots[i];
        // For example, 512 x 512 at 32 bpp counts 1,048,576 bytes; a null table sums to 0.
        if (t && t->pixels)
            bytes += (long long)t->width * t->height * (t->bpp / 8);
    }
    return bytes;
}

// Loads the slot's image within what the other slots leave of the table's
// bytes; 1 when it did not fit (the slot then holds no texture).
static int load_slot(ScriptTextureTable *table, int slot)
{
    // The slot is still null here, so only the other slots count. If 63 MB is already used, 1 MB
    // is left; at zero or less the file is never read.
    long long left = SCRIPT_TEXTURE_BYTES - script_texture_bytes(table);
    Texture *texture = new Texture();
    TgaResult r = left > 0 ? script_texture_load(texture, table->paths[slot], left)
                           : TGA_OVER_BUDGET;
    // Only an over-budget result empties the slot; any other result keeps the texture object in
    // it.
    if (r == TGA_OVER_BUDGET) {
        if (!table->bytes_full_said) {
            table->bytes_full_said = 1;
            print_diagnostic("Script textures full: at most %d MB of images, %s does not fit",
                             SCRIPT_TEXTURE_BYTES >> 20, table->paths[slot]);
        }
        texture_free(texture);
        delete texture;
        return 1;
    }
    table->slots[slot] = texture;
    return 0;
}

void destroy_script_textures(ScriptTextureTable *table)
{
    if (!table)
        return;
    for (int i = 0; i < SCRIPT_TEXTURE_SLOTS; i++)
        drop_texture(table, i);
}

int find_or_load_script_texture(ScriptTextureTable *table, const char *path)
{
    if (!table || !path || !path[0])
        return -1;
    // A path fills at most 255 bytes plus its terminator.
    if (strlen(path) >= SCRIPT_TEXTURE_PATH) {
        fprintf(stderr, "Texture path too long\n");
        return -1;
    }
    int free_slot = -1;
    // The scan goes on past the first free slot so that a later slot with the same path is still
    // found.
    for (int i = 0; i < SCRIPT_TEXTURE_SLOTS; i++) {
        if (table->paths[i][0] == '\0') {
            if (free_slot < 0)
                free_slot = i;
        } else if (strcmp(table->paths[i], path) == 0) {
            return i;
        }
    }
    if (free_slot < 0) {
        if (!table->slots_full_said) {
            table->slots_full_said = 1;
            fprintf(stderr, "Texture slots full\n");
        }
        return -1;
    }
    snprintf(table->paths[free_slot], SCRIPT_TEXTURE_PATH, "%s", path);
    // Without GL the path is only recorded and the slot number returned.
    if (script_gl_ready && load_slot(table, free_slot) != 0) {
        table->paths[free_slot][0] = '\0';
        return -1;
    }
    return free_slot;
}

Texture *get_script_texture(ScriptTextureTable *table, int slot)
{
    if (!table || (unsigned)slot >= (unsigned)SCRIPT_TEXTURE_SLOTS)
        return nullptr;
    return table->slots[slot];
}

void unload_script_textures(ScriptTextureTable *table)
{
    if (!table)
        return;
    for (int i = 0; i < SCRIPT_TEXTURE_SLOTS; i++)
        drop_texture(table, i);
}

void reload_script_textures(ScriptTextureTable *table)
{
    if (!table)
        return;
    for (int i = 0; i < SCRIPT_TEXTURE_SLOTS; i++) {
        // Slots that did not fit at reload keep their path and stay empty.
        if (table->paths[i][0] != '\0' && !table->slots[i])
            load_slot(table, i);
    }
}

void free_script_texture(ScriptTextureTable *table, int slot)
{
    if (!table || (unsigned)slot >= (unsigned)SCRIPT_TEXTURE_SLOTS)
        return;
    drop_texture(table, slot);
    table->paths[slot][0] = '\0';
}
