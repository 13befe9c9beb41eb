// TDibImage::CopyArea: copies a block between two images in picture coordinates,
// clipped to both. All position arithmetic is done in 64 bits, so no argument,
// however large or negative, can wrap around and reach outside either image.
#include <cstring>

#include "image/DibImage.h"

void TDibImage::CopyArea(const TDibImage& Source, int32_t DestX, int32_t DestY, int32_t BlockWidth,
                         int32_t BlockHeight, int32_t SourceX, int32_t SourceY)
{
    int64_t destX = DestX, sourceX = SourceX;
    int64_t width = BlockWidth, height = BlockHeight;

    // Picture lines become storage rows. A bottom-up image keeps its top line in
    // the last row, so the block's first storage row is the one of its lowest line.
    int64_t destRow = Height() > 0 ? int64_t(AbsHeight) - height - DestY : int64_t(DestY);
    int64_t sourceRow =
        Source.Height() > 0 ? int64_t(Source.Height()) - height - SourceY : int64_t(SourceY);

    // Near edges: whatever lies before column or row 0 of either image is cut off
    // both sides of the copy, so the two stay aligned.
    if (destX < 0) {
        sourceX -= destX;
        width += destX;
        destX = 0;
    }
    if (destRow < 0) {
        sourceRow -= destRow;
        height += destRow;
        destRow = 0;
    }
    if (sourceX < 0) {
        destX -= sourceX;
        width += sourceX;
        sourceX = 0;
    }
    if (sourceRow < 0) {
        destRow -= sourceRow;
        height += sourceRow;
        sourceRow = 0;
    }

    if (sourceX >= Source.Width() || sourceRow >= Source.AbsHeight || destX >= Width() ||
        destRow >= AbsHeight)
        return;

    // Far edges.
    if (sourceX + width >= Source.Width()) width = Source.Width() - sourceX;
    if (sourceRow + height >= Source.AbsHeight) height = Source.AbsHeight - sourceRow;
    if (destX + width >= Width()) width = Width() - destX;
    if (destRow + height >= AbsHeight) height = AbsHeight - destRow;

    if (height <= 0 || width <= 0) return;

    const int32_t rows = int32_t(height);
    const int32_t columns = int32_t(width);
    const int32_t dx = int32_t(destX), sx = int32_t(sourceX);
    const int32_t dr = int32_t(destRow), sr = int32_t(sourceRow);

    if (Bpp() >= 8 && Bpp() == Source.Bpp()) {
        // Same depth: the bytes go over as they are, palette indices and channel
        // bits alike. memmove, since a block may be copied within one image.
        const size_t pixelBytes = Bpp() / 8;
        const size_t count = size_t(columns) * pixelBytes;
        for (int32_t k = 0; k < rows; ++k)
            std::memmove(Rows[dr + k] + size_t(dx) * pixelBytes,
                         Source.Rows[sr + k] + size_t(sx) * pixelBytes, count);
        return;
    }

    for (int32_t k = 0; k < rows; ++k)
        for (int32_t i = 0; i < columns; ++i)
            WritePixel(dr + k, dx + i, Source.ReadPixel(sr + k, sx + i));
}
