// Scaled logos kept per picture width. The scaling runs under the lock: it takes a
// millisecond or so once per width, and a picture of a new width that waits for it
// is cheaper than two threads scaling the same logo.
#include "steps/ScaledLogos.h"

#include <algorithm>
#include <stdexcept>

#include "image/AlphaResize.h"

TScaledLogos::TScaledLogos(const TDibImage& Logo, int32_t Percent, int32_t Level)
    : logo_(Logo), percent_(Percent), level_(Level)
{
    if (Percent < 0 || Percent > 100)
        throw std::invalid_argument("A logo size is 1 to 100 percent, or 0 for its own size");
}

TLogoSize TScaledLogos::SizeFor(int32_t PictureWidth) const
{
    if (percent_ == 0) return TLogoSize{logo_.Width(), logo_.AbsHeight};
    return LogoSizeFor(percent_, PictureWidth, logo_.Width(), logo_.AbsHeight);
}

std::shared_ptr<const TAlphaStamp> TScaledLogos::For(int32_t PictureWidth)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (percent_ == 0) {
        if (!unscaled_) unscaled_ = std::make_shared<const TAlphaStamp>(logo_, level_);
        return unscaled_;
    }
    ++uses_;
    for (TEntry& e : entries_)
        if (e.Width == PictureWidth) {
            e.LastUse = uses_;
            return e.Stamp;
        }
    const TLogoSize size = SizeFor(PictureWidth);
    TDibImage scaled;
    ResizeAlpha(logo_, size.Width, size.Height, scaled);
    auto stamp = std::make_shared<const TAlphaStamp>(scaled, level_);
    if (entries_.size() == KeptWidths)
        entries_.erase(std::min_element(
            entries_.begin(), entries_.end(),
            [](const TEntry& a, const TEntry& b) { return a.LastUse < b.LastUse; }));
    entries_.push_back(TEntry{PictureWidth, uses_, stamp});
    return stamp;
}
