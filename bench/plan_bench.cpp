// What settling the outputs costs before the first picture: the plan (a few
// file-status calls per picture) and the scan for orphaned temporaries, beside
// the folder listing the run makes anyway. Both are made once per run, against
// tens of milliseconds per picture for the pictures themselves. Items are
// pictures (for the orphan scan, the files of the destination).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "io/FileSystem.h"
#include "job/OutputPlan.h"

namespace {

constexpr int Pictures = 2000;

struct TFolder {
    std::string dir = (std::filesystem::temp_directory_path() / "quorvia-bench-plan").string();
    std::vector<std::string> names;
    TFolder()
    {
        std::filesystem::create_directories(dir + "/dst");
        for (int i = 0; i < Pictures; ++i) {
            names.push_back("IMG_" + std::to_string(1000 + i) + ".JPG");
            std::ofstream(dir + "/" + names.back()) << "x";
            if (i % 2 == 0)
                std::ofstream(dir + "/dst/img_" + std::to_string(1000 + i) + ".jpg") << "x";
        }
    }
    ~TFolder() { std::filesystem::remove_all(dir); }
};

TFolder& Folder()
{
    static TFolder folder;
    return folder;
}

void BM_ListFolder(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(ListFolder(Folder().dir).size());
    state.SetItemsProcessed(state.iterations() * Pictures);
}

void BM_PlanOutputs(benchmark::State& state)
{
    TJobSettings s;
    s.SourceDir = Folder().dir;
    s.DestDir = Folder().dir + (state.range(0) ? "" : "/dst");
    const TNameList names(Folder().names);
    for (auto _ : state) benchmark::DoNotOptimize(PlanOutputs(s, names).Outputs.size());
    state.SetItemsProcessed(state.iterations() * Pictures);
}

void BM_RemoveOrphanTempFiles(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(RemoveOrphanTempFiles(Folder().dir + "/dst"));
    state.SetItemsProcessed(state.iterations() * (Pictures / 2));
}

}  // namespace

BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
// 0: into another folder (half the outputs exist); 1: into the source folder.
BENCHMARK(BM_PlanOutputs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoveOrphanTempFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
