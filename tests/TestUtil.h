// Helpers shared by the tests: temporary folders, file bytes, and small images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/HugeBlock.h"
#include "image/DibImage.h"

// A fresh folder under the system's temporary folder, removed with everything in
// it when the object goes out of scope.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// The codec's bytes as a plain vector, to compare with files and other streams.
inline std::vector<uint8_t> Plain(const TFileBytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}
void WriteText(const std::string& path, const std::string& text);

// Runs a shell command and gives its exit status (-1 when it could not run).
int RunCommand(const std::string& command);
// True when an executable of that name is on the PATH.
bool HaveTool(const std::string& name);

// A bottom-up 24-bit image whose pixel at picture line y (from the top), column x
// is fn(x, y).
template <typename Fn>
void FillPicture(TDibImage& image, Fn fn)
{
    for (int32_t y = 0; y < image.AbsHeight; ++y) {
        const int32_t row = image.Height() > 0 ? image.AbsHeight - 1 - y : y;
        for (int32_t x = 0; x < image.Width(); ++x) image.Rows24(row)[x] = fn(x, y);
    }
}

// The pixel at picture line y (from the top), column x of a 24-bit image.
inline TPixel24 PictureAt(const TDibImage& image, int32_t x, int32_t y)
{
    const int32_t row = image.Height() > 0 ? image.AbsHeight - 1 - y : y;
    return image.Rows24(row)[x];
}

// A photo-like w x h picture (smooth gradients, a little texture) as a bottom-up
// 24-bit image; the same seed gives the same pixels.
void MakePhoto(TDibImage& image, int32_t w, int32_t h, unsigned seed = 1);
// Writes such a picture as a baseline JPEG file at quality 90.
void WritePhotoJpeg(const std::string& path, int32_t w, int32_t h, unsigned seed = 1);
