// EXIF Orientation; see ExifOrientation.h.
//
// Only IFD0 is looked at: its entry count and the twelve-byte entries that
// follow, each checked against Size before it is read. The tag is a SHORT by the
// standard; a LONG of one value is taken as well, as some writers store it so.
#include "codec/ExifOrientation.h"

namespace {

constexpr uint16_t OrientationTag = 0x0112;
constexpr uint16_t TypeShort = 3, TypeLong = 4;

struct TTiffReader {
    const uint8_t* Data;
    bool Big;  // "MM": Motorola, big-endian

    uint16_t U16(size_t at) const
    {
        return Big ? uint16_t(Data[at] << 8 | Data[at + 1])
                   : uint16_t(Data[at + 1] << 8 | Data[at]);
    }
    uint32_t U32(size_t at) const
    {
        return Big ? uint32_t(U16(at)) << 16 | U16(at + 2) : uint32_t(U16(at + 2)) << 16 | U16(at);
    }
};

}  // namespace

int32_t ExifOrientation(const uint8_t* Exif, size_t Size)
{
    if (!Exif || Size < 8) return 1;
    bool big;
    if (Exif[0] == 'I' && Exif[1] == 'I')
        big = false;
    else if (Exif[0] == 'M' && Exif[1] == 'M')
        big = true;
    else
        return 1;
    const TTiffReader tiff{Exif, big};
    if (tiff.U16(2) != 42) return 1;

    const size_t ifd = tiff.U32(4);
    if (ifd < 8 || ifd > Size - 2) return 1;
    const size_t entries = tiff.U16(ifd);
    const size_t available = (Size - ifd - 2) / 12;
    for (size_t k = 0; k < entries && k < available; ++k) {
        const size_t e = ifd + 2 + 12 * k;
        if (tiff.U16(e) != OrientationTag) continue;
        const uint16_t type = tiff.U16(e + 2);
        if (tiff.U32(e + 4) != 1) return 1;  // one value, or none that counts
        uint32_t value;
        if (type == TypeShort)
            value = tiff.U16(e + 8);
        else if (type == TypeLong)
            value = tiff.U32(e + 8);
        else
            return 1;
        return value >= 1 && value <= 8 ? int32_t(value) : 1;
    }
    return 1;
}
