// libFuzzer target for the photo metadata path: arbitrary bytes as a JPEG file
// through the segment reader and the EXIF orientation, Exiv2's reading and
// editing of EXIF, XMP and IPTC (turned, GPS stripped or not), the splice into an
// encoded output, and LittleCMS's reading of the ICC profile. Whatever the
// splice writes must read back the same. Any crash, sanitizer report or
// exception (other than std::bad_alloc) is a find.
//
// Seeds: photos whose metadata Exiv2 and LittleCMS made, in both byte orders,
// with a thumbnail, GPS, XMP, IPTC and a profile in one and in several chunks.
#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <string>
#include <vector>

#include "FuzzSeeds.h"
#include "codec/ExifOrientation.h"
#include "codec/JpegMarkers.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "codec/PhotoMetadata.h"
#include "image/SrgbTransform.h"

namespace {

using Bytes = std::vector<uint8_t>;

const TFileBytes& SmallOutput()
{
    static const TFileBytes stream = [] {
        TDibImage image;
        image.Allocate(8, 8, 24);
        return EncodeJpeg(image, 75);
    }();
    return stream;
}

Bytes Segment(uint8_t marker, const std::string& id, const Bytes& body)
{
    const size_t length = 2 + id.size() + body.size();
    Bytes s = {0xFF, marker, uint8_t(length >> 8), uint8_t(length & 0xFF)};
    s.insert(s.end(), id.begin(), id.end());
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

Bytes CameraExif(Exiv2::ByteOrder order)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Camera";
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.Artist"] = "Ann Example";
    exif["Exif.Image.Copyright"] = "(c) Ann Example";
    exif["Exif.Photo.PixelXDimension"] = uint32_t(64);
    exif["Exif.Photo.PixelYDimension"] = uint16_t(48);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 06:10:00";
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    exif["Exif.GPSInfo.GPSLatitude"] = "48/1 30/1 0/1";
    exif["Exif.GPSInfo.GPSAltitude"] = "500/1";
    const TFileBytes& thumb = SmallOutput();
    Exiv2::ExifThumb(exif).setJpegThumbnail(thumb.data(), long(thumb.size()));
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, exif);
    return Bytes(blob.begin(), blob.end());
}

Bytes Xmp()
{
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.rights"] = "lang=x-default All rights reserved";
    xmp["Xmp.tiff.Orientation"] = "6";
    xmp["Xmp.exif.PixelXDimension"] = "64";
    xmp["Xmp.exif.GPSLatitude"] = "48,30.0N";
    std::string packet;
    Exiv2::XmpParser::encode(packet, xmp);
    return Bytes(packet.begin(), packet.end());
}

Bytes Iptc()
{
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Keywords"] = "alps";
    iptc["Iptc.Application2.Byline"] = "Ann";
    const Exiv2::DataBuf buf = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
    return Bytes(buf.pData_, buf.pData_ + buf.size_);
}

Bytes SrgbProfile()
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

void WriteMetadataSeeds(const std::string& dir)
{
    fuzzseeds::WriteJpegSeeds(dir);
    int i = 0;
    for (const Exiv2::ByteOrder order : {Exiv2::littleEndian, Exiv2::bigEndian}) {
        TJpegMetadata m;
        m.Exif = CameraExif(order);
        m.Xmp = Xmp();
        m.Iptc = Iptc();
        m.Comments = {Bytes{'h', 'i'}};
        m.Icc = SrgbProfile();
        const TFileBytes out = SpliceJpegMetadata(SmallOutput(), m);
        fuzzseeds::Write(dir, "photo" + std::to_string(i++), Bytes(out.begin(), out.end()));
    }
    // The profile in three chunks, the last first.
    const Bytes icc = SrgbProfile();
    const size_t third = icc.size() / 3;
    Bytes s = {0xFF, 0xD8};
    for (const int k : {3, 1, 2}) {
        const size_t from = size_t(k - 1) * third, to = k == 3 ? icc.size() : from + third;
        Bytes body = {uint8_t(k), 3};
        body.insert(body.end(), icc.begin() + std::ptrdiff_t(from),
                    icc.begin() + std::ptrdiff_t(to));
        const Bytes seg = Segment(0xE2, std::string("ICC_PROFILE\0", 12), body);
        s.insert(s.end(), seg.begin(), seg.end());
    }
    s.insert(s.end(), SmallOutput().begin() + 2, SmallOutput().end());
    fuzzseeds::Write(dir, "chunks", s);
}

}  // namespace

QUORVIA_SEEDS(WriteMetadataSeeds(dir))

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const TJpegMetadata source = ReadJpegMetadata(Data, Size);
    const int32_t orientation = ExifOrientation(source.Exif.data(), source.Exif.size());
    if (orientation < 1 || orientation > 8) __builtin_trap();

    TMetadataEdit edit;
    edit.Keep = TMetadataKeep::All;
    edit.Turned = orientation != 1;
    edit.Width = 8;
    edit.Height = 8;
    edit.StripGps = Size % 2 == 0;
    const TMetadataResult result = EditPhotoMetadata(source, edit);

    // What is spliced reads back as it was.
    const TFileBytes out = SpliceJpegMetadata(SmallOutput(), result.Output);
    const TJpegMetadata back = ReadJpegMetadata(out.data(), out.size());
    if (back.Exif != result.Output.Exif || back.Xmp != result.Output.Xmp ||
        back.Iptc != result.Output.Iptc || back.Comments != result.Output.Comments ||
        back.Icc != result.Output.Icc || !back.Problem.empty())
        __builtin_trap();

    if (!source.Icc.empty()) {
        std::string problem;
        const auto transform = SrgbTransformFor(source.Icc, TProfilePixels::Rgb, false, problem);
        if (transform) {
            TPixel24 line[4] = {MakePixel24(0, 0, 0), MakePixel24(255, 255, 255),
                                MakePixel24(200, 30, 60), MakePixel24(10, 250, 128)};
            transform->ConvertLine(line, 4);
        } else if (problem.empty()) {
            __builtin_trap();
        }
    }
    return 0;
}
