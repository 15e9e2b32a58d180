// fuzz-kind: parse
// fuzz-corpus: tga
// fuzz-sources: render/tga.cpp
//
// A TGA texture (data/textures/, customisation textures) read by the
// game's reader: the header checked, the pixels read and turned to a
// bottom-left origin. What it accepts has a size within the bound and a
// depth the drawing takes, and every pixel byte is there to be read.
#include "render/tga.h"
#include "fuzz/fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input::as_file(data, size, "input.tga");
    if (!path)
        return 0;
    TgaHeader header;
    uint8_t *pixels = nullptr;
    const int max_size = 256;
    if (read_tga_file(path, max_size, &header, &pixels) == TGA_OK) {
        if (!pixels || header.width <= 0 || header.height <= 0 || header.width > max_size ||
            header.height > max_size)
            __builtin_trap();
        int bytes = header.bpp / 8;
        if (header.bpp != 24 && header.bpp != 32)
            __builtin_trap();
        // Every byte is there (the sanitizer sees a short buffer).
        volatile unsigned sum = 0;
        for (long i = 0; i < (long)header.width * header.height * bytes; i++)
            sum = sum + pixels[i];
        // Turned once more as if stored from the top right: every row and
        // pixel moves within the buffer.
        tga_to_bottom_left(pixels, header.width, header.height, bytes,
                           TGA_RIGHT_FIRST | TGA_TOP_FIRST);
    }
    free(pixels);
    return 0;
}
