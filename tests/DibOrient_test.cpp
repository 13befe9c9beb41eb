// Turning pictures upright: all eight orientations against the EXIF text of
// where the stored 0th row and 0th column go, and real camera-like files: an
// upright photo stored turned by jpegtran, tagged by exiftool, must come back.
#include "image/DibOrient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PhotoFixtures.h"
#include "TestUtil.h"
#include "codec/ExifOrientation.h"
#include "codec/JpegMarkers.h"
#include "codec/JpegReader.h"
#include "codec/JpegWriter.h"
#include "image/Resample.h"
#include "steps/ResizeStep.h"

namespace {

enum TSide { Top, Bottom, Left, Right };

// The EXIF definition: the side of the upright picture that the stored 0th row
// is, and the side that the stored 0th column is.
struct TPlacement {
    TSide Row0, Column0;
};
const TPlacement Placements[9] = {
    {Top, Left},  // (unused 0)
    {Top, Left}, {Top, Right}, {Bottom, Right}, {Bottom, Left},
    {Left, Top}, {Right, Top}, {Right, Bottom}, {Left, Bottom},
};

// Where stored pixel (column c, row r) lands in the upright uw x uh picture.
void Place(TPlacement p, int32_t c, int32_t r, int32_t uw, int32_t uh, int32_t& x, int32_t& y)
{
    // The row index runs away from the 0th row's side, the column index away
    // from the 0th column's side.
    switch (p.Row0) {
        case Top:
            y = r;
            break;
        case Bottom:
            y = uh - 1 - r;
            break;
        case Left:
            x = r;
            break;
        case Right:
            x = uw - 1 - r;
            break;
    }
    switch (p.Column0) {
        case Top:
            y = c;
            break;
        case Bottom:
            y = uh - 1 - c;
            break;
        case Left:
            x = c;
            break;
        case Right:
            x = uw - 1 - c;
            break;
    }
}

TPixel24 Distinct(int32_t x, int32_t y)
{
    const uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    return MakePixel24(uint8_t(x), uint8_t(y), uint8_t(v >> 24));
}

}  // namespace

TEST(DibOrient, EveryOrientationByItsDefinition)
{
    // Sizes around the turn's 32-pixel tiles, thin ones, and a single pixel.
    const int32_t sizes[][2] = {{1, 1},   {1, 7},   {9, 1},   {5, 3},
                                {32, 32}, {33, 31}, {70, 45}, {64, 96}};
    for (const auto& size : sizes) {
        for (const bool topDown : {false, true}) {
            const int32_t w = size[0], h = size[1];
            TDibImage source;
            source.Allocate(w, topDown ? -h : h, 24);
            FillPicture(source, Distinct);
            for (int32_t o = 1; o <= 8; ++o) {
                const bool swap = OrientationSwapsSides(o);
                EXPECT_EQ(swap, o >= 5);
                const int32_t uw = swap ? h : w, uh = swap ? w : h;
                TDibImage upright;
                OrientDib(source, upright, o);
                ASSERT_EQ(upright.Width(), uw);
                ASSERT_EQ(upright.Height(), uh) << "bottom-up";
                int32_t wrong = 0;
                for (int32_t r = 0; r < h; ++r)
                    for (int32_t c = 0; c < w; ++c) {
                        int32_t x = -1, y = -1;
                        Place(Placements[o], c, r, uw, uh, x, y);
                        if (PictureAt(upright, x, y) != Distinct(c, r)) ++wrong;
                    }
                EXPECT_EQ(wrong, 0)
                    << w << "x" << h << " orientation " << o << (topDown ? " top-down" : "");
                // A line at a time from the stored lines, packed top first: the
                // same lines.
                std::vector<TPixel24> stored, line(static_cast<size_t>(uw));
                for (int32_t r = 0; r < h; ++r)
                    for (int32_t c = 0; c < w; ++c) stored.push_back(Distinct(c, r));
                for (int32_t y = 0; y < uh; ++y) {
                    UprightLine(stored.data(), w, h, o, y, line.data());
                    for (int32_t x = 0; x < uw; ++x)
                        if (line[size_t(x)] != PictureAt(upright, x, y)) ++wrong;
                }
                EXPECT_EQ(wrong, 0) << w << "x" << h << " orientation " << o << " by lines";
            }
        }
    }
}

// Result lines of a line shrink into a bottom-up image, top line first.
class TImageLines : public TLineOut {
public:
    explicit TImageLines(TDibImage& image) : image_(image) {}
    void Line(int32_t y, TPixel24* pixels) override
    {
        std::copy(pixels, pixels + image_.Width(), image_.Rows24(image_.AbsHeight - 1 - y));
    }

private:
    TDibImage& image_;
};

bool SamePixels(const TDibImage& a, const TDibImage& b)
{
    if (a.Width() != b.Width() || a.AbsHeight != b.AbsHeight) return false;
    for (int32_t y = 0; y < a.AbsHeight; ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (PictureAt(a, x, y) != PictureAt(b, x, y)) return false;
    return true;
}

// The cheap order for a turned photo: shrink the stored picture to the target
// with its sides swapped, then turn the small result. The box shrink places its
// boxes from the left and from the bottom line, so on the stored picture it
// meets the upright picture's boxes only where the sides StoredMirrorsFor names
// are counted from the far end; a shrink of the mirrored picture, mirrored back,
// is such a shrink. With them, every orientation gives exactly the turn-first
// bytes; without them, sizes whose boxes are not symmetric end to end do not
// (403 x 302 to 64 wide has the factor 6.3 of a phone's 4032 x 3024 to 640).
// The shrink counts its boxes from those ends itself (TBoxesFrom), whole and
// line by line.
TEST(DibOrient, ShrinkBeforeTheTurn)
{
    // Stored size, target width, and whether the plain order (no far-end
    // counting) happens to give the same bytes for all eight.
    struct TSize {
        int32_t W, H, Target;
        bool PlainExact;
    };
    const TSize sizes[] = {
        {403, 302, 64, false}, {97, 61, 40, false},
        {547, 365, 64, false}, {400, 300, 64, true},  // factor 6.25: boxes symmetric end to end
        {1001, 333, 77, true},
    };
    for (const TSize& size : sizes) {
        TDibImage stored;
        stored.Allocate(size.W, size.H, 24);
        FillPicture(stored, Distinct);
        int plainDiffers = 0;
        for (int32_t o = 1; o <= 8; ++o) {
            const bool swap = OrientationSwapsSides(o);
            TDibImage upright, turnFirst;
            OrientDib(stored, upright, o);
            const TTargetSize t =
                ComputeTargetSize({0, size.Target, 0}, upright.Width(), upright.AbsHeight);
            ASSERT_EQ(ResizeToTarget(upright, turnFirst, t.TW, t.TH), ResizeKind::Shrink);

            const TStoredMirrors m = StoredMirrorsFor(o);
            const int32_t mirror = m.X && m.Y ? 3 : m.X ? 2 : m.Y ? 4 : 1;
            TDibImage mirrored, small, smallBack, cheap;
            OrientDib(stored, mirrored, mirror);
            ResizeToTarget(mirrored, small, swap ? t.TH : t.TW, swap ? t.TW : t.TH);
            OrientDib(small, smallBack, mirror);
            OrientDib(smallBack, cheap, o);
            EXPECT_TRUE(SamePixels(cheap, turnFirst))
                << size.W << "x" << size.H << " orientation " << o;

            // The shrink's own far-end boxes, whole and line by line, do the same.
            const int32_t dw = swap ? t.TH : t.TW, dh = swap ? t.TW : t.TH;
            TDibImage farEnd, farEndTurned, lines, linesTurned;
            farEnd.Allocate(dw, dh, 24);
            ShrinkAverage(stored, farEnd, TBoxesFrom{m.X, m.Y});
            OrientDib(farEnd, farEndTurned, o);
            EXPECT_TRUE(SamePixels(farEndTurned, turnFirst))
                << size.W << "x" << size.H << " orientation " << o << ", far-end boxes";
            ASSERT_TRUE(TLineShrink::Streamable(size.W, size.H, dw, dh));
            lines.Allocate(dw, dh, 24);
            TImageLines out(lines);
            TLineShrink shrink(size.W, size.H, dw, dh, TBoxesFrom{m.X, m.Y});
            for (int32_t y = 0; y < size.H; ++y)
                shrink.AddLine(y, stored.Rows24(size.H - 1 - y), out);
            OrientDib(lines, linesTurned, o);
            EXPECT_TRUE(SamePixels(linesTurned, turnFirst))
                << size.W << "x" << size.H << " orientation " << o << ", line by line";

            TDibImage plainSmall, plain;
            ResizeToTarget(stored, plainSmall, swap ? t.TH : t.TW, swap ? t.TW : t.TH);
            OrientDib(plainSmall, plain, o);
            plainDiffers += !SamePixels(plain, turnFirst);
        }
        EXPECT_EQ(plainDiffers == 0, size.PlainExact) << size.W << "x" << size.H;
    }
    const bool mirrors[9][2] = {{false, false}, {false, false}, {true, false},
                                {true, true},   {false, true},  {true, true},
                                {true, false},  {false, false}, {false, true}};
    for (int32_t o = 0; o <= 8; ++o) {
        EXPECT_EQ(StoredMirrorsFor(o).X, mirrors[o][0]) << o;
        EXPECT_EQ(StoredMirrorsFor(o).Y, mirrors[o][1]) << o;
    }
}

TEST(DibOrient, OtherValuesAndRefusals)
{
    TDibImage source;
    source.Allocate(6, 4, 24);
    FillPicture(source, Distinct);
    for (const int32_t o : {0, 9, -1, 255}) {
        TDibImage result;
        OrientDib(source, result, o);
        ASSERT_EQ(result.Width(), 6);
        ASSERT_EQ(result.Height(), 4);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(PictureAt(result, x, y), Distinct(x, y)) << o;
    }
    // A result of the wrong size and depth is made anew.
    TDibImage result;
    result.Allocate(100, 3, 8);
    OrientDib(source, result, 6);
    EXPECT_EQ(result.Bpp(), 24);
    EXPECT_EQ(result.Width(), 4);
    EXPECT_EQ(result.Height(), 6);

    EXPECT_THROW(OrientDib(source, source, 6), std::invalid_argument);
    TDibImage grey;
    grey.Allocate(4, 4, 8);
    EXPECT_THROW(OrientDib(grey, result, 6), std::invalid_argument);
    TDibImage empty;
    empty.Allocate(0, 0, 24);
    OrientDib(empty, result, 6);
    EXPECT_EQ(result.Width(), 0);
}

// An upright photo, landscape and portrait, stored as a camera would for each
// orientation (jpegtran turns the JPEG losslessly the other way), tagged with
// exiftool: decoding it and turning it by its tag gives the upright photo back,
// up to the decoder's rounding, which differs a little between a block and its
// mirror image.
TEST(DibOrient, CameraFilesComeOutUpright)
{
    ASSERT_TRUE(HaveTool("exiftool")) << "exiftool is installed by scripts/deps.sh";
    ASSERT_TRUE(HaveTool("jpegtran")) << "jpegtran is installed by scripts/deps.sh";
    // What jpegtran does to the upright picture to store it with each tag.
    const char* store[9] = {"",
                            "",
                            "-flip horizontal",
                            "-rotate 180",
                            "-flip vertical",
                            "-transpose",
                            "-rotate 270",
                            "-transverse",
                            "-rotate 90"};
    TTempDir dir;
    for (const auto& size : {std::pair{96, 64}, std::pair{64, 96}}) {
        // Four flat quadrants of different colours, with a soft gradient over them.
        TDibImage upright;
        upright.Allocate(size.first, size.second, 24);
        const int32_t w = size.first, h = size.second;
        FillPicture(upright, [w, h](int32_t x, int32_t y) {
            const int q = (x >= w / 2) + 2 * (y >= h / 2);
            const uint8_t base[4][3] = {
                {200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 60}};
            return MakePixel24(uint8_t(base[q][0] + x / 8), uint8_t(base[q][1] + y / 8),
                               base[q][2]);
        });
        const std::string uprightPath = dir / "upright.jpg";
        WriteBytes(uprightPath, Plain(EncodeJpeg(upright, 95)));
        const auto expected = DecodeJpeg(LoadJpegFile(uprightPath));

        std::vector<photo::TTagJob> jobs;
        for (int32_t o = 1; o <= 8; ++o)
            for (const std::string order : {"II", "MM"}) {
                const std::string stored = dir / ("o" + std::to_string(o) + order + ".jpg");
                ASSERT_EQ(RunCommand(std::string("jpegtran -perfect -copy none ") + store[o] +
                                     " -outfile " + stored + " " + uprightPath),
                          0);
                jobs.push_back({stored,
                                {"-ExifByteOrder=" + order, "-Orientation=" + std::to_string(o),
                                 "-Make=Camera"}});
            }
        photo::WriteTagsAll(jobs);

        for (size_t k = 0; k < jobs.size(); ++k) {
            const std::string stored = jobs[k].Path;
            const int32_t o = int32_t(k / 2) + 1;
            const std::string order = k % 2 ? "MM" : "II";
            const TJpegPicture picture = LoadJpegFile(stored);
            const TJpegMetadata meta = ReadJpegMetadata(picture.Data.data(), picture.Data.size());
            const int32_t orientation = ExifOrientation(meta.Exif.data(), meta.Exif.size());
            ASSERT_EQ(orientation, o);
            const auto decoded = DecodeJpeg(picture);
            TDibImage turned;
            OrientDib(*decoded, turned, orientation);
            ASSERT_EQ(turned.Width(), w) << o << order;
            ASSERT_EQ(turned.AbsHeight, h) << o << order;

            int64_t total = 0;
            int worst = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const TPixel24 a = PictureAt(turned, x, y), b = PictureAt(*expected, x, y);
                    for (const int d : {a.Red - b.Red, a.Green - b.Green, a.Blue - b.Blue}) {
                        total += std::abs(d);
                        worst = std::max(worst, std::abs(d));
                    }
                }
            // A wrong turn moves a quadrant: differences of about 160 over a quarter of the
            // picture.
            EXPECT_LT(double(total) / (3.0 * w * h), 1.5)
                << w << "x" << h << " orientation " << o << order;
            EXPECT_LT(worst, 48) << w << "x" << h << " orientation " << o << order;
        }
    }
}
