// The fixture of the batch tests: a source and a destination folder in a fresh
// temporary folder, settings that point at them (64 wide, aspect from the width,
// no logo, quality 85), photos written into the source, and runs recorded.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "TestRecorder.h"
#include "TestUtil.h"
#include "job/BatchRun.h"

struct TBatchFixture : ::testing::Test {
    TTempDir tmp;
    std::string src = tmp / "src";
    std::string dst = tmp / "dst";  // made by the run
    TJobSettings s;
    TRecorder rec;

    void SetUp() override
    {
        mkdir(src.c_str(), 0777);
        s.SourceDir = src;
        s.DestDir = dst;
        s.WidthText = "64";
        s.HeightText = "48";
        s.AspectMode = 0;
        s.LogoCorner = 0;
        s.LogoAlphaIndex = 0;
        s.QualityIndex = 3;
    }

    // A photo-like picture written as a JPEG into the source folder.
    void Photo(const std::string& name, int32_t w, int32_t h, unsigned seed = 1) const
    {
        WritePhotoJpeg(src + "/" + name, w, h, seed);
    }

    // Runs the batch with s into rec.
    void Run() { RunBatch(s, rec); }
};
