/*
 * Helpers for the tests: a per-process scratch folder, whole-file reads and writes, small TGA and
 * PPM pictures, a bound loopback socket and line counting. InScratchFolder's SetUp wipes a
 * per-test folder under the scratch folder and moves the working directory into it, and TearDown
 * moves back to the saved one.
 */
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <arpa/inet.h>
#include <ftw.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

const char *test_tmp_dir()
{
    // Built once per process; every later call returns a pointer into this same string.
    static std::string dir;
    if (dir.empty()) {
        const char *env = getenv("ZM_TEST_TMP");
        std::string base = env && *env ? env : "/tmp/zylomach-test";
        // A failed mkdir, such as one for a folder that already exists, is ignored.
        mkdir(base.c_str(), 0775);
        // One folder per test process: tests run side by side.
        dir = base + "/" + std::to_string((long)getpid());
        mkdir(dir.c_str(), 0775);
    }
    return dir.c_str();
}

std::string test_tmp_path(const char *name)
{
    return std::string(test_tmp_dir()) + "/" + name;
}

const char *source_dir() { return ZM_SOURCE_DIR; }

const char *runtime_root() { return ZM_RUNTIME_ROOT; }

std::string read_whole_file(const std::string &path, const std::string &if_missing)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return if_missing;
    std::string text;
    char buffer[4096];
    size_t n;
    // fread returning 0 ends the loop at end of file and on an error alike.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

bool write_whole_file(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked as well, since buffered bytes may fail to reach the file only when it is
    // closed.
    return fclose(f) == 0 && ok;
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    // nftw with FTW_DEPTH visits children before their folder, so each folder is already empty
    // when it is removed.
    remove(path);
    return 0;
}

void InScratchFolder::SetUp()
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_dir_ = cwd;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite Foo with test Bar gives the folder Foo_Bar inside the scratch folder.
    folder = test_tmp_path((std::string(info->test_suite_name()) + "_" + info->name()).c_str());
    // Fresh each time: a repeated run finds nothing of the one before.
    nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    mkdir(folder.c_str(), 0755);
    ASSERT_EQ(chdir(folder.c_str()), 0);
}

void write_gl_pixels_ppm(const std::string &path, const unsigned char *rgba, int w, int h)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    // Input row y becomes output line h-1-y, and only the first three bytes of each 4-byte pixel
    // are written, so alpha is dropped.
    for (int y = h - 1; y >= 0; y--)
        for (int x = 0; x < w; x++)
            fwrite(&rgba[(y * w + x) * 4], 1, 3, f);
    fclose(f);
}

std::string tga_header(int size, bool top_first)
{
    std::string t(18, '\0');
    t[2] = 2;
    // Width and height are stored low byte first: size 300 gives 0x2C then 0x01.
    t[12] = (char)(size & 0xff);
    t[13] = (char)(size >> 8);
    t[14] = (char)(size & 0xff);
    t[15] = (char)(size >> 8);
    t[16] = 24;
    t[17] = top_first ? 0x20 : 0;
    return t;
}

std::string solid_tga(int size, unsigned char r, unsigned char g, unsigned char b)
{
    std::string t = tga_header(size, false);
    for (int i = 0; i < size * size; i++) {
        // TGA stores each pixel as blue, green, red.
        t.push_back((char)b);
        t.push_back((char)g);
        t.push_back((char)r);
    }
    return t;
}

void InScratchFolder::TearDown() { ASSERT_EQ(chdir(saved_dir_.c_str()), 0); }

int loopback_socket(int *port, const char *ip)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    // The port stays 0, so bind picks a free one and getsockname reads it back.
    a.sin_addr.s_addr = inet_addr(ip);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t length = sizeof a;
    if (bind(s, (sockaddr *)&a, sizeof a) != 0 || getsockname(s, (sockaddr *)&a, &length) != 0) {
        close(s);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return s;
}

int count_lines_with(const std::string &text, const std::string &needle)
{
    // An empty string is found in every line, so only the needle decides.
    return count_lines_with_both(text, needle, "");
}

int count_lines_with_both(const std::string &text, const std::string &one,
                          const std::string &other)
{
    int count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find(one) != std::string::npos && line.find(other) != std::string::npos)
            count++;
        // A final newline adds no empty line, because the loop stops at text.size().
        start = end + 1;
    }
    return count;
}
