// Output metadata with Exiv2; see PhotoMetadata.h.
//
// Exiv2 meets bytes from any file here, so each block is read and written inside
// one try that catches everything, and its log is watched as well: Exiv2 logs an
// error and goes on where it meets a damaged directory, an offset out of range
// or a loop, and such a block counts as unreadable, exactly as one that throws.
// Its warnings (tags it does not know, odd maker notes) do not count.
//
// Exiv2 keeps its log level and handler, and the XMP toolkit its state, for the
// whole process. Both are set once, before the first use, from whichever thread
// comes first. The log handler writes into the calling thread's own collector.
// XMP work is done under one lock: the toolkit and Exiv2's namespace registry are
// shared by every thread, and packets are small.
#include "codec/PhotoMetadata.h"

#include <algorithm>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <new>

namespace {

thread_local std::string* logCollector = nullptr;

void CollectLog(int Level, const char* Message)
{
    if (Level >= Exiv2::LogMsg::error && logCollector && logCollector->empty())
        *logCollector = Message && *Message ? Message : "error";
}

// Collects what Exiv2 logs on this thread while the object lives.
class TLogWatch {
public:
    TLogWatch() { logCollector = &text_; }
    ~TLogWatch() { logCollector = nullptr; }
    TLogWatch(const TLogWatch&) = delete;
    TLogWatch& operator=(const TLogWatch&) = delete;
    bool Clean() const { return text_.empty(); }

private:
    std::string text_;
};

std::mutex xmpToolkitLock;  // the toolkit's own, for its namespace registrations
std::mutex xmpWork;         // ours, around every use of XMP

void LockXmpToolkit(void* Lock, bool Locking)
{
    auto* m = static_cast<std::mutex*>(Lock);
    if (Locking)
        m->lock();
    else
        m->unlock();
}

void PrepareExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::error);
        Exiv2::LogMsg::setHandler(CollectLog);
        Exiv2::XmpParser::initialize(LockXmpToolkit, &xmpToolkitLock);
    });
}

// The outcome of one block.
enum class TBlock { Kept, Absent, Unreadable, TooLarge };

// Brings an EXIF pixel dimension that is there up to date; one that is not
// there is not added. A SHORT stays a SHORT where the value fits.
void SetDimension(Exiv2::ExifData& Exif, const char* Key, int32_t Value)
{
    const auto it = Exif.findKey(Exiv2::ExifKey(Key));
    if (it == Exif.end()) return;
    if (it->typeId() == Exiv2::unsignedShort && Value <= 0xFFFF)
        it->setValue(std::to_string(Value));
    else
        *it = uint32_t(Value);
}

TBlock EditExif(const std::vector<uint8_t>& In, const TMetadataEdit& Edit,
                std::vector<uint8_t>& Out)
{
    if (In.empty()) return TBlock::Absent;
    if (In.size() > MaxExifBytes) return TBlock::Unreadable;  // no APP1 holds more
    try {
        const TLogWatch log;
        Exiv2::ExifData exif;
        const Exiv2::ByteOrder order =
            Exiv2::ExifParser::decode(exif, In.data(), uint32_t(In.size()));
        if (order == Exiv2::invalidByteOrder || !log.Clean()) return TBlock::Unreadable;

        if (Edit.Turned) {
            const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            if (it != exif.end()) it->setValue("1");
        }
        SetDimension(exif, "Exif.Photo.PixelXDimension", Edit.Width);
        SetDimension(exif, "Exif.Photo.PixelYDimension", Edit.Height);
        // The thumbnail (IFD1) shows the picture as it was.
        Exiv2::ExifThumb(exif).erase();
        if (Edit.StripGps) {
            for (auto it = exif.begin(); it != exif.end();)
                it = it->groupName() == "GPSInfo" ? exif.erase(it) : std::next(it);
            const auto pointer = exif.findKey(Exiv2::ExifKey("Exif.Image.GPSTag"));
            if (pointer != exif.end()) exif.erase(pointer);
        }

        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, exif);
        if (!log.Clean()) return TBlock::Unreadable;
        if (blob.empty()) return TBlock::Absent;
        if (blob.size() > MaxExifBytes) return TBlock::TooLarge;
        Out.assign(blob.begin(), blob.end());
        return TBlock::Kept;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return TBlock::Unreadable;
    }
}

// Sets an XMP property that is there to a new text; true when it changed.
bool UpdateXmp(Exiv2::XmpData& Xmp, const char* Key, const std::string& Value)
{
    const auto it = Xmp.findKey(Exiv2::XmpKey(Key));
    if (it == Xmp.end() || it->toString() == Value) return false;
    it->setValue(Value);
    return true;
}

TBlock EditXmp(const std::vector<uint8_t>& In, const TMetadataEdit& Edit, std::vector<uint8_t>& Out)
{
    if (In.empty()) return TBlock::Absent;
    try {
        const std::lock_guard<std::mutex> guard(xmpWork);
        const TLogWatch log;
        Exiv2::XmpData xmp;
        if (Exiv2::XmpParser::decode(xmp, std::string(In.begin(), In.end())) != 0 || !log.Clean())
            return TBlock::Unreadable;

        bool changed = false;
        if (Edit.Turned) changed |= UpdateXmp(xmp, "Xmp.tiff.Orientation", "1");
        const std::string width = std::to_string(Edit.Width), height = std::to_string(Edit.Height);
        changed |= UpdateXmp(xmp, "Xmp.exif.PixelXDimension", width);
        changed |= UpdateXmp(xmp, "Xmp.exif.PixelYDimension", height);
        changed |= UpdateXmp(xmp, "Xmp.tiff.ImageWidth", width);
        changed |= UpdateXmp(xmp, "Xmp.tiff.ImageLength", height);
        if (Edit.StripGps) {
            for (auto it = xmp.begin(); it != xmp.end();) {
                if (it->groupName() == "exif" && it->tagName().compare(0, 3, "GPS") == 0) {
                    it = xmp.erase(it);
                    changed = true;
                } else {
                    ++it;
                }
            }
        }
        // A packet that needs no change goes over as it came.
        if (!changed) {
            if (In.size() > MaxXmpBytes) return TBlock::TooLarge;
            Out = In;
            return TBlock::Kept;
        }
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat, 0) != 0 ||
            !log.Clean())
            return TBlock::Unreadable;
        if (packet.empty()) return TBlock::Absent;
        if (packet.size() > MaxXmpBytes) return TBlock::TooLarge;
        Out.assign(packet.begin(), packet.end());
        return TBlock::Kept;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return TBlock::Unreadable;
    }
}

// The IPTC record of the Photoshop resources, in resources of its own: the
// others (a thumbnail among them) describe the picture as it was.
TBlock EditIptc(const std::vector<uint8_t>& In, std::vector<uint8_t>& Out)
{
    if (In.empty()) return TBlock::Absent;
    try {
        const TLogWatch log;
        const Exiv2::byte* record = nullptr;
        uint32_t headerSize = 0, dataSize = 0;
        const long size = long(std::min<size_t>(In.size(), 0x7FFFFFFF));
        const int found =
            Exiv2::Photoshop::locateIptcIrb(In.data(), size, &record, &headerSize, &dataSize);
        if (found == 3 && log.Clean()) return TBlock::Absent;  // resources without IPTC
        if (found != 0 || !log.Clean()) return TBlock::Unreadable;
        Exiv2::IptcData iptc;
        if (Exiv2::IptcParser::decode(iptc, record + headerSize, dataSize) != 0 || !log.Clean())
            return TBlock::Unreadable;
        if (iptc.empty()) return TBlock::Absent;
        const Exiv2::DataBuf resources = Exiv2::Photoshop::setIptcIrb(nullptr, 0, iptc);
        if (!log.Clean()) return TBlock::Unreadable;
        if (resources.size_ <= 0) return TBlock::Absent;
        if (size_t(resources.size_) > MaxIptcBytes) return TBlock::TooLarge;
        Out.assign(resources.pData_, resources.pData_ + resources.size_);
        return TBlock::Kept;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return TBlock::Unreadable;
    }
}

void AddProblem(std::string& Problem, const std::string& What)
{
    if (!Problem.empty()) Problem += "; ";
    Problem += What;
}

}  // namespace

TMetadataResult EditPhotoMetadata(const TJpegMetadata& Source, const TMetadataEdit& Edit)
{
    TMetadataResult result;
    if (Edit.Keep == TMetadataKeep::None) return result;

    if (!Source.Problem.empty()) AddProblem(result.Problem, Source.Problem);
    // A grey or CMYK profile does not describe RGB pixels; after a conversion the
    // pixels are sRGB, whatever the profile said. Neither is a fault of the source.
    if (!Edit.ColoursConverted && IccColourSpaceOf(Source.Icc) == TIccColourSpace::Rgb)
        result.Output.Icc = Source.Icc;
    if (Edit.Keep != TMetadataKeep::All) return result;

    PrepareExiv2();
    TJpegMetadata& out = result.Output;
    const TBlock exif = EditExif(Source.Exif, Edit, out.Exif);
    const TBlock xmp = EditXmp(Source.Xmp, Edit, out.Xmp);
    const TBlock iptc = EditIptc(Source.Iptc, out.Iptc);

    if (exif == TBlock::Unreadable || xmp == TBlock::Unreadable || iptc == TBlock::Unreadable) {
        out.Exif.clear();
        out.Xmp.clear();
        out.Iptc.clear();
        std::string which;
        for (const auto& [block, name] : {std::pair{exif, "EXIF"}, {xmp, "XMP"}, {iptc, "IPTC"}})
            if (block == TBlock::Unreadable)
                which += which.empty() ? name : std::string(", ") + name;
        AddProblem(result.Problem, "unreadable " + which + ": metadata left out");
        return result;
    }
    if (exif == TBlock::TooLarge) AddProblem(result.Problem, "EXIF too large for JPEG left out");
    if (xmp == TBlock::TooLarge) AddProblem(result.Problem, "XMP too large for JPEG left out");
    if (iptc == TBlock::TooLarge) AddProblem(result.Problem, "IPTC too large for JPEG left out");
    out.Comments = Source.Comments;
    return result;
}
