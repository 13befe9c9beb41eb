/*
 * Test helpers: a temporary directory that is deleted with its contents when it goes out of scope,
 * whole-file byte reads and writes, shell commands reduced to exit codes, and seeded synthetic
 * photos, optionally saved as JPEG.
 */
#include "TestUtil.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "codec/JpegWriter.h"

TTempDir::TTempDir()
{
    // mkdtemp fills in the trailing XXXXXX inside the string's own buffer, so that string becomes
    // the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvia-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TTempDir::~TTempDir()
{
    // Every filesystem call here reports through ec, so the destructor never throws and failures
    // go unreported.
    std::error_code ec;
    // Restore write permission where a test took it away, so everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Links to directories are skipped, so permissions outside the temporary tree are left
        // alone.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // The iterator yields only entries below path_, so the top directory gets its permission here.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text)
{
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

int RunCommand(const std::string& command)
{
    const int status = std::system(command.c_str());
    if (status == -1) return -1;
    // A command killed by a signal, or a failing system call, counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name)
{
    return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0;
}

void MakePhoto(TDibImage& image, int32_t w, int32_t h, unsigned seed)
{
    image.Allocate(w, h, 24);
    FillPicture(image, [w, h, seed](int32_t x, int32_t y) {
        // t is 0..16, so blue is 120..136 plus seed % 50; seed 7 at (0,0) gives t 13 and blue 140.
        const unsigned t = (unsigned(x) * 7 + unsigned(y) * 13 + seed * 31) % 17;
        // max(1, w - 1) avoids a division by zero for width 1; x from 0 to w - 1 maps onto 0..255.
        return MakePixel24(uint8_t((x * 255) / std::max(1, w - 1)),
                           uint8_t((y * 255) / std::max(1, h - 1)),
                           uint8_t(128 + int(t) - 8 + int(seed % 50)));
    });
}

void WritePhotoJpeg(const std::string& path, int32_t w, int32_t h, unsigned seed)
{
    TDibImage image;
    MakePhoto(image, w, h, seed);
    WriteBytes(path, Plain(EncodeJpeg(image, 90)));
}
