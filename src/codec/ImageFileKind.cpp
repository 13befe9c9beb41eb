// The file signatures of the two logo formats.
#include "codec/ImageFileKind.h"

#include <cstring>

#include "io/FileSystem.h"

namespace {

constexpr uint8_t PngSignature[ImageSignatureBytes] = {137, 80, 78, 71, 13, 10, 26, 10};

}  // namespace

TImageFileKind ImageFileKindOf(const uint8_t* Head, size_t Size)
{
    // Size is checked before memcmp so a head shorter than eight bytes is never read past its end;
    // such a file can still count as Bmp below.
    if (Size >= sizeof(PngSignature) && std::memcmp(Head, PngSignature, sizeof(PngSignature)) == 0)
        return TImageFileKind::Png;
    if (Size >= 2 && Head[0] == 'B' && Head[1] == 'M') return TImageFileKind::Bmp;
    return TImageFileKind::Other;
}

TImageFileKind ImageFileKindAt(const std::string& Path)
{
    TReadFile file(Path);
    uint8_t head[ImageSignatureBytes];
    // A short file can give fewer than eight bytes, and passing got keeps the test within what was
    // read.
    const size_t got = file.Read(head, sizeof(head));
    return ImageFileKindOf(head, got);
}
