// Colour conversion to sRGB; see SrgbTransform.h.
//
// LittleCMS's rules for threads: a transform may be used by several threads at
// once when it is made without its one-pixel cache (cmsFLAGS_NOCACHE), and a
// context must not be shared while its settings change. Each transform here has a
// context of its own, made with it and deleted after it, with a log handler that
// prints nothing; once made, nothing about it changes.
//
// The sRGB output is left untagged: an untagged JPEG is sRGB to every browser and
// viewer, so a profile would add bytes to every picture and change nothing shown.
#include "image/SrgbTransform.h"

#include <lcms2.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>

struct TSrgbTransform::TState {
    cmsContext Context = nullptr;
    cmsHTRANSFORM Transform = nullptr;

    ~TState()
    {
        if (Transform) cmsDeleteTransform(Transform);
        if (Context) cmsDeleteContext(Context);
    }
};

namespace {

void Silent(cmsContext, cmsUInt32Number, const char*) {}

// A grey sample read from the first byte of a 24-bit pixel, the two others
// skipped: the decoder's grey pixels carry the same value in all three.
constexpr cmsUInt32Number TypeGreyInBgr =
    COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2);

// Closes a profile on every way out.
struct TProfileHandle {
    cmsHPROFILE Handle;
    ~TProfileHandle()
    {
        if (Handle) cmsCloseProfile(Handle);
    }
};

}  // namespace

TSrgbTransform::TSrgbTransform(TProfilePixels Pixels, std::unique_ptr<TState> State)
    : pixels_(Pixels), state_(std::move(State))
{
}

TSrgbTransform::~TSrgbTransform() = default;

void TSrgbTransform::ConvertLine(TPixel24* Pixels, int32_t Width) const
{
    if (pixels_ == TProfilePixels::Cmyk)
        throw std::logic_error("A CMYK transform converts CMYK lines");
    if (Width > 0) cmsDoTransform(state_->Transform, Pixels, Pixels, cmsUInt32Number(Width));
}

void TSrgbTransform::ConvertImage(TDibImage& Image) const
{
    if (Image.Bpp() != 24) throw std::invalid_argument("Colour conversion needs a 24-bit image");
    for (int32_t row = 0; row < Image.AbsHeight; ++row)
        ConvertLine(Image.Rows24(row), Image.Width());
}

void TSrgbTransform::ConvertCmykLine(const uint8_t* Cmyk, TPixel24* Out, int32_t Width) const
{
    if (pixels_ != TProfilePixels::Cmyk)
        throw std::logic_error("Only a CMYK transform converts CMYK lines");
    if (Width > 0) cmsDoTransform(state_->Transform, Cmyk, Out, cmsUInt32Number(Width));
}

std::shared_ptr<const TSrgbTransform> MakeSrgbTransform(const std::vector<uint8_t>& Profile,
                                                        TProfilePixels Pixels, bool AdobeCmyk,
                                                        std::string& Problem)
{
    auto state = std::make_unique<TSrgbTransform::TState>();
    state->Context = cmsCreateContext(nullptr, nullptr);
    if (!state->Context) throw std::bad_alloc();
    cmsSetLogErrorHandlerTHR(state->Context, Silent);

    if (Profile.empty() || Profile.size() > UINT32_MAX) {
        Problem = "unreadable colour profile";
        return nullptr;
    }
    const TProfileHandle in{
        cmsOpenProfileFromMemTHR(state->Context, Profile.data(), cmsUInt32Number(Profile.size()))};
    if (!in.Handle) {
        Problem = "unreadable colour profile";
        return nullptr;
    }
    cmsColorSpaceSignature expected;
    cmsUInt32Number inputType;
    switch (Pixels) {
        case TProfilePixels::Rgb:
            expected = cmsSigRgbData;
            inputType = TYPE_BGR_8;
            break;
        case TProfilePixels::Grey:
            expected = cmsSigGrayData;
            inputType = TypeGreyInBgr;
            break;
        default:
            expected = cmsSigCmykData;
            inputType = AdobeCmyk ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
            break;
    }
    if (cmsGetColorSpace(in.Handle) != expected) {
        Problem = "colour profile of another colour space than the picture";
        return nullptr;
    }
    const TProfileHandle srgb{cmsCreate_sRGBProfileTHR(state->Context)};
    if (!srgb.Handle) throw std::bad_alloc();
    state->Transform = cmsCreateTransformTHR(state->Context, in.Handle, inputType, srgb.Handle,
                                             TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    if (!state->Transform) {
        Problem = "colour profile without a conversion to sRGB";
        return nullptr;
    }
    return std::shared_ptr<const TSrgbTransform>(new TSrgbTransform(Pixels, std::move(state)));
}

namespace {

struct TCached {
    std::vector<uint8_t> Profile;
    TProfilePixels Pixels;
    bool AdobeCmyk;
    std::shared_ptr<const TSrgbTransform> Transform;  // null: the profile was refused
    std::string Problem;
};

// A few profiles are enough: a batch seldom mixes more than a camera's and an
// editor's. The oldest goes first.
constexpr size_t CachedProfiles = 8;

}  // namespace

std::shared_ptr<const TSrgbTransform> SrgbTransformFor(const std::vector<uint8_t>& Profile,
                                                       TProfilePixels Pixels, bool AdobeCmyk,
                                                       std::string& Problem)
{
    static std::mutex lock;
    static std::deque<TCached> cache;
    // AdobeCmyk only matters for CMYK.
    const bool adobe = Pixels == TProfilePixels::Cmyk && AdobeCmyk;

    // Made under the lock: a profile new to the batch is turned into a transform
    // once, however many threads meet it at the same time.
    const std::lock_guard<std::mutex> guard(lock);
    for (const TCached& c : cache)
        if (c.Pixels == Pixels && c.AdobeCmyk == adobe && c.Profile == Profile) {
            Problem = c.Problem;
            return c.Transform;
        }
    std::string problem;
    std::shared_ptr<const TSrgbTransform> made = MakeSrgbTransform(Profile, Pixels, adobe, problem);
    if (cache.size() == CachedProfiles) cache.pop_front();
    cache.push_back(TCached{Profile, Pixels, adobe, made, problem});
    Problem = problem;
    return made;
}
