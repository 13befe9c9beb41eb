// The filters a picture can be resized with; the resize step takes one per run.
#pragma once

enum class TResizeFilter {
    Box,       // box-average shrink, bilinear enlarge: every byte as always
    Lanczos3,  // separable Lanczos-3 both ways, widened with a shrink's factor
};
