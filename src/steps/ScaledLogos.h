// The run's logo made ready for stamping once for each picture width it is sized
// to, not once per picture, and shared by the pictures worked on at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "image/AlphaStamp.h"
#include "image/DibImage.h"
#include "steps/LogoPlace.h"

class TScaledLogos {
public:
    // How many widths are kept at once. A folder's pictures come in a few shapes,
    // so a few widths; past that the width used longest ago is dropped (pictures
    // still stamping with it keep their copy) instead of piling up for the run.
    static constexpr size_t KeptWidths = 8;

    // Logo: 32 bits, straight alpha (MakeAlphaLogo), colour key already applied;
    // kept alive by the caller. Percent: the logo's width as a share of the
    // picture's width, 1..100, or 0 to stamp it at its own size. Level: the
    // picture's weight in 256ths, as TAlphaStamp takes it. Nothing is made yet.
    // Raises std::invalid_argument for a Percent outside 0..100.
    TScaledLogos(const TDibImage& Logo, int32_t Percent, int32_t Level);
    TScaledLogos(const TScaledLogos&) = delete;
    TScaledLogos& operator=(const TScaledLogos&) = delete;

    // The logo's size on a picture PictureWidth wide (at least 1), without making
    // it: to tell a logo too big for the picture (PlaceLogo) before scaling it.
    TLogoSize SizeFor(int32_t PictureWidth) const;

    // The stamp for a picture PictureWidth wide (at least 1): scaled with
    // LogoSizeFor and ResizeAlpha the first time that width comes, the same one
    // after; with Percent 0 the logo at its own size, made on the first call and
    // kept for every width. Safe to call from several threads at once. Raises what
    // ResizeAlpha raises (a scaled logo that would not fit pixel memory) and
    // std::bad_alloc; nothing is kept then, so a later call tries again.
    std::shared_ptr<const TAlphaStamp> For(int32_t PictureWidth);

private:
    struct TEntry {
        int32_t Width;
        uint64_t LastUse;
        std::shared_ptr<const TAlphaStamp> Stamp;
    };
    const TDibImage& logo_;
    const int32_t percent_;
    const int32_t level_;
    std::mutex mutex_;
    uint64_t uses_ = 0;
    std::vector<TEntry> entries_;
    std::shared_ptr<const TAlphaStamp>
        unscaled_;  // Percent 0: one stamp for every width, once made
};
