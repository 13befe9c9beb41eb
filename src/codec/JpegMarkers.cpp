// Metadata segments of a JPEG file; see JpegMarkers.h.
//
// A segment is FF, the marker byte, a big-endian length that counts itself, and
// the payload. Every read below is checked against the end of the bytes first,
// and each step moves forward by at least two bytes, so any input ends the scan
// in at most Size / 2 steps.
#include "codec/JpegMarkers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace {

constexpr uint8_t SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, TEM = 0x01;
constexpr uint8_t APP0 = 0xE0, APP1 = 0xE1, APP2 = 0xE2, APP13 = 0xED, APP14 = 0xEE, COM = 0xFE;

// Signatures, their terminating zeros included.
constexpr char ExifId[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t ExifIdSize = sizeof(ExifId);
constexpr char XmpId[] = "http://ns.adobe.com/xap/1.0/";
constexpr size_t XmpIdSize = sizeof(XmpId);  // 29
constexpr char IccId[] = "ICC_PROFILE";
constexpr size_t IccIdSize = sizeof(IccId);  // 12, then sequence number and count
constexpr char PhotoshopId[] = "Photoshop 3.0";
constexpr size_t PhotoshopIdSize = sizeof(PhotoshopId);  // 14
constexpr char AdobeId[] = "Adobe";
constexpr char JfifId[] = "JFIF";

bool StartsWith(const uint8_t* Payload, size_t Size, const char* Id, size_t IdSize)
{
    return Size >= IdSize && std::memcmp(Payload, Id, IdSize) == 0;
}

// Markers that stand alone, without a length.
bool Standalone(uint8_t Marker)
{
    return Marker == TEM || (Marker >= 0xD0 && Marker <= 0xD7);
}

struct TIccChunk {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    bool Seen = false;
};

// The profile from its chunks, or a reason why there is none.
class TIccChunks {
public:
    void Add(const uint8_t* Payload, size_t Size)
    {
        if (Size < IccIdSize + 2) {
            broken_ = true;
            return;
        }
        const unsigned sequence = Payload[IccIdSize], count = Payload[IccIdSize + 1];
        if (count_ == 0) count_ = count;
        if (count == 0 || count != count_ || sequence == 0 || sequence > count ||
            chunks_[sequence].Seen) {
            broken_ = true;
            return;
        }
        chunks_[sequence] = TIccChunk{Payload + IccIdSize + 2, Size - IccIdSize - 2, true};
        ++taken_;
    }

    bool Any() const { return broken_ || taken_ > 0; }

    // False for a broken set: a chunk too short to carry its numbers, numbers out
    // of range or repeated, counts that differ, or a chunk missing.
    bool Join(std::vector<uint8_t>& Profile) const
    {
        if (broken_ || taken_ != count_) return false;
        size_t total = 0;
        for (unsigned k = 1; k <= count_; ++k) total += chunks_[k].Size;
        Profile.clear();
        Profile.reserve(total);
        for (unsigned k = 1; k <= count_; ++k)
            Profile.insert(Profile.end(), chunks_[k].Data, chunks_[k].Data + chunks_[k].Size);
        return true;
    }

private:
    std::array<TIccChunk, 256> chunks_{};
    unsigned count_ = 0, taken_ = 0;
    bool broken_ = false;
};

void PutSegment(TFileBytes& Out, uint8_t Marker, const char* Id, size_t IdSize, const uint8_t* Head,
                size_t HeadSize, const uint8_t* Body, size_t BodySize)
{
    const size_t length = 2 + IdSize + HeadSize + BodySize;
    Out.push_back(0xFF);
    Out.push_back(Marker);
    Out.push_back(uint8_t(length >> 8));
    Out.push_back(uint8_t(length & 0xFF));
    Out.insert(Out.end(), reinterpret_cast<const uint8_t*>(Id),
               reinterpret_cast<const uint8_t*>(Id) + IdSize);
    Out.insert(Out.end(), Head, Head + HeadSize);
    Out.insert(Out.end(), Body, Body + BodySize);
}

void RequireFits(size_t Size, size_t Limit, const char* What)
{
    if (Size > Limit)
        throw std::invalid_argument(std::string(What) + " too large for its JPEG segments");
}

}  // namespace

TJpegMetadata ReadJpegMetadata(const uint8_t* Data, size_t Size)
{
    TJpegMetadata meta;
    if (!Data || Size < 4 || Data[0] != 0xFF || Data[1] != SOI) return meta;

    TIccChunks icc;
    bool haveExif = false, haveXmp = false;
    size_t p = 2;
    while (p < Size) {
        if (Data[p] != 0xFF) break;               // not a marker where one must be
        while (p < Size && Data[p] == 0xFF) ++p;  // fill bytes before the marker
        if (p >= Size) break;
        const uint8_t marker = Data[p++];
        if (marker == SOS || marker == EOI || marker == 0x00) break;
        if (Standalone(marker)) continue;
        if (Size - p < 2) break;
        const size_t length = size_t(Data[p]) << 8 | Data[p + 1];
        if (length < 2 || length > Size - p) break;  // a damaged or cut segment
        const uint8_t* payload = Data + p + 2;
        const size_t size = length - 2;
        p += length;

        switch (marker) {
            case APP1:
                if (!haveExif && StartsWith(payload, size, ExifId, ExifIdSize)) {
                    meta.Exif.assign(payload + ExifIdSize, payload + size);
                    haveExif = true;
                } else if (!haveXmp && StartsWith(payload, size, XmpId, XmpIdSize)) {
                    meta.Xmp.assign(payload + XmpIdSize, payload + size);
                    haveXmp = true;
                }
                break;
            case APP2:
                if (StartsWith(payload, size, IccId, IccIdSize)) icc.Add(payload, size);
                break;
            case APP13:
                // A resource block too large for one segment goes on in the next.
                if (StartsWith(payload, size, PhotoshopId, PhotoshopIdSize))
                    meta.Iptc.insert(meta.Iptc.end(), payload + PhotoshopIdSize, payload + size);
                break;
            case APP14:
                if (StartsWith(payload, size, AdobeId, sizeof(AdobeId) - 1)) meta.Adobe = true;
                break;
            case COM:
                meta.Comments.emplace_back(payload, payload + size);
                break;
            default:
                break;
        }
    }
    if (icc.Any() && !icc.Join(meta.Icc)) meta.Problem = "broken ICC profile chunks";
    return meta;
}

TIccColourSpace IccColourSpaceOf(const std::vector<uint8_t>& Profile)
{
    if (Profile.size() < 128) return TIccColourSpace::Unknown;  // shorter than the header
    const char* space = reinterpret_cast<const char*>(Profile.data() + 16);
    if (std::memcmp(space, "RGB ", 4) == 0) return TIccColourSpace::Rgb;
    if (std::memcmp(space, "GRAY", 4) == 0) return TIccColourSpace::Grey;
    if (std::memcmp(space, "CMYK", 4) == 0) return TIccColourSpace::Cmyk;
    return TIccColourSpace::Unknown;
}

TFileBytes SpliceJpegMetadata(const TFileBytes& Encoded, const TJpegMetadata& Metadata)
{
    // Our encoder writes SOI, then the JFIF APP0; anything else is not a stream
    // this may add to.
    const size_t n = Encoded.size();
    if (n < 4 + 7 || Encoded[0] != 0xFF || Encoded[1] != SOI || Encoded[2] != 0xFF ||
        Encoded[3] != APP0)
        throw std::invalid_argument("Stream does not start with SOI and APP0");
    const size_t app0Length = size_t(Encoded[4]) << 8 | Encoded[5];
    if (app0Length < 7 || app0Length > n - 4 ||
        std::memcmp(&Encoded[6], JfifId, sizeof(JfifId)) != 0)
        throw std::invalid_argument("Stream does not start with a JFIF APP0");

    RequireFits(Metadata.Exif.size(), MaxExifBytes, "EXIF");
    RequireFits(Metadata.Xmp.size(), MaxXmpBytes, "XMP");
    RequireFits(Metadata.Iptc.size(), MaxIptcBytes, "IPTC");
    RequireFits(Metadata.Icc.size(), MaxIccBytes, "ICC profile");
    for (const auto& comment : Metadata.Comments)
        RequireFits(comment.size(), MaxCommentBytes, "Comment");

    const size_t insertAt = 4 + app0Length;
    size_t extra = 0;
    if (!Metadata.Exif.empty()) extra += 4 + ExifIdSize + Metadata.Exif.size();
    if (!Metadata.Xmp.empty()) extra += 4 + XmpIdSize + Metadata.Xmp.size();
    const size_t iccChunks = (Metadata.Icc.size() + MaxIccChunkBytes - 1) / MaxIccChunkBytes;
    extra += iccChunks * (4 + IccIdSize + 2) + Metadata.Icc.size();
    if (!Metadata.Iptc.empty()) extra += 4 + PhotoshopIdSize + Metadata.Iptc.size();
    for (const auto& comment : Metadata.Comments) extra += 4 + comment.size();

    TFileBytes out;
    out.reserve(n + extra);
    out.insert(out.end(), Encoded.begin(), Encoded.begin() + std::ptrdiff_t(insertAt));
    if (!Metadata.Exif.empty())
        PutSegment(out, APP1, ExifId, ExifIdSize, nullptr, 0, Metadata.Exif.data(),
                   Metadata.Exif.size());
    if (!Metadata.Xmp.empty())
        PutSegment(out, APP1, XmpId, XmpIdSize, nullptr, 0, Metadata.Xmp.data(),
                   Metadata.Xmp.size());
    for (size_t k = 0; k < iccChunks; ++k) {
        const size_t from = k * MaxIccChunkBytes;
        const size_t size = std::min(MaxIccChunkBytes, Metadata.Icc.size() - from);
        const uint8_t numbers[2] = {uint8_t(k + 1), uint8_t(iccChunks)};
        PutSegment(out, APP2, IccId, IccIdSize, numbers, 2, Metadata.Icc.data() + from, size);
    }
    if (!Metadata.Iptc.empty())
        PutSegment(out, APP13, PhotoshopId, PhotoshopIdSize, nullptr, 0, Metadata.Iptc.data(),
                   Metadata.Iptc.size());
    for (const auto& comment : Metadata.Comments)
        PutSegment(out, COM, "", 0, nullptr, 0, comment.data(), comment.size());
    out.insert(out.end(), Encoded.begin() + std::ptrdiff_t(insertAt), Encoded.end());
    return out;
}
