// The batch's own overhead: a folder of 12-megapixel pictures copied at their own
// size, beside libjpeg-turbo's own decode + encode of the same pictures (the floor
// no pipeline can beat). The batch adds reading, writing and the canvas copy; that
// overhead is to stay under 10 % of the floor.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "BenchUtil.h"
#include "job/BatchRun.h"

namespace {

// Three 4000 x 3000 pictures of 12 megapixels each, shared by both benchmarks; the ms/picture
// counters divide by Pictures, so changing it keeps the figures per picture.
constexpr int Pictures = 3, Width = 4000, Height = 3000;

// Every override does nothing, so RunBatch's logging and progress calls print nothing and add as
// little as possible to the batch's time.
class TQuiet : public TJobObserver {
public:
    void print1(const std::string&) override {}
    void print2(const std::string&) override {}
    void ClearLog() override {}
    void SetProgressMax(int32_t) override {}
    void SetProgressPosition(int32_t) override {}
    void SetRunning(bool) override {}
    void ShowFolders(const std::string&, const std::string&, const std::string&) override {}
};

// The constructor makes each picture with its own seed (i + 1), encodes it at quality 90, keeps
// the bytes in files for the libjpeg-turbo floor and writes them to src/p<i>.jpg for the batch;
// the destructor removes the whole folder, the batch's dst output included.
struct TCorpus {
    std::string dir = (std::filesystem::temp_directory_path() / "quorvia-bench-batch").string();
    std::vector<std::vector<uint8_t>> files;
    TCorpus()
    {
        std::filesystem::create_directories(dir + "/src");
        for (int i = 0; i < Pictures; ++i) {
            const std::vector<uint8_t> rgb = bench::PhotoRgb(Width, Height, unsigned(i + 1));
            files.push_back(MakeJpegFromRows(rgb.data(), Width, Height, JCS_RGB, 3, 90));
            std::ofstream(dir + "/src/p" + std::to_string(i) + ".jpg", std::ios::binary)
                .write(reinterpret_cast<const char*>(files.back().data()),
                       std::streamsize(files.back().size()));
        }
    }
    ~TCorpus() { std::filesystem::remove_all(dir); }
};

// A function-local static, so the corpus is built once, on the first call, and is removed at
// program exit; both benchmarks call this before their timed loop, so making the pictures is never
// timed.
TCorpus& Corpus()
{
    static TCorpus corpus;
    return corpus;
}

void BM_LibjpegDecodeEncode(benchmark::State& state)
{
    TCorpus& c = Corpus();
    std::vector<uint8_t> bgr;
    // Each iteration decodes every file at full size into the reused bgr buffer and encodes it
    // again at 85, the quality the batch run is given.
    for (auto _ : state) {
        for (const auto& file : c.files) {
            int w, h;
            bench::DecodeFull(file, bgr, w, h);
            auto out = MakeJpegFromRows(bgr.data(), w, h, JCS_EXT_BGR, 3, 85);
            benchmark::DoNotOptimize(out.data());
        }
    }
    // An inverted, iteration-invariant rate gives seconds / (iterations x Pictures x 1e-3): 0.9 s
    // over 10 iterations of 3 pictures is 900 ms / 30 = 30 ms per picture.
    state.counters["ms/picture"] =
        benchmark::Counter(double(Pictures) * 1e-3, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_BatchCopyOwnSize(benchmark::State& state)
{
    TCorpus& c = Corpus();
    TJobSettings s;
    s.SourceDir = c.dir + "/src";
    s.DestDir = c.dir + "/dst";
    // Width and height equal to the source size, so the batch writes each picture at its own size.
    s.WidthText = std::to_string(Width);
    s.HeightText = std::to_string(Height);
    s.AspectMode = 2;
    s.QualityIndex = 3;  // 85 %
    TQuiet quiet;
    for (auto _ : state) RunBatch(s, quiet);
    state.counters["ms/picture"] =
        benchmark::Counter(double(Pictures) * 1e-3, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

}  // namespace

// Each runs for at least 3 seconds and reports milliseconds.
BENCHMARK(BM_LibjpegDecodeEncode)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_BatchCopyOwnSize)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_MAIN();
