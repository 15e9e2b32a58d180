// Helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <string>

// A scratch folder of this test process inside the build tree (created on
// first use).
const char *test_tmp_dir();
// A path inside the scratch folder.
std::string test_tmp_path(const char *name);
// The repository's top folder.
const char *source_dir();
// The build's top folder, whose data/ holds the whole data tree the program
// reads: the shipped files with the generated textures, sounds and fonts.
const char *runtime_root();
// A whole file's bytes; if_missing when it can't be opened.
std::string read_whole_file(const std::string &path, const std::string &if_missing = "");
// Writes the bytes as the whole file; false when it can't be created.
bool write_whole_file(const std::string &path, const std::string &bytes);
// Writes w x h RGBA pixels as glReadPixels gives them (bottom row first) to
// a P6 picture, top row first, for a look at a failed case.
void write_gl_pixels_ppm(const std::string &path, const unsigned char *rgba, int w, int h);
// The 18-byte header of an uncompressed 24-bit TGA of size x size pixels,
// stored bottom row first, or with `top_first` top row first.
std::string tga_header(int size, bool top_first);
// An uncompressed 24-bit TGA picture of size x size pixels of one colour.
std::string solid_tga(int size, unsigned char r, unsigned char g, unsigned char b);
// A TCP socket bound to a free port of `ip` (SO_REUSEADDR set), not yet
// listening; *port gets the port. -1 when no socket could be made.
int loopback_socket(int *port, const char *ip = "127.0.0.1");
// Count of lines of `text` that contain `needle`.
int count_lines_with(const std::string &text, const std::string &needle);
// Count of lines of `text` that contain both `one` and `other`.
int count_lines_with_both(const std::string &text, const std::string &one,
                          const std::string &other);

// A test that runs in a scratch folder of its own, named after its suite and
// itself: what the code reads and writes relative to the working directory
// lands there; it starts empty every time. The working directory is restored
// afterwards.
class InScratchFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string folder;

private:
    std::string saved_dir_;
};
