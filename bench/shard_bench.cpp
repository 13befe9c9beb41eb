// What taking only a shard's pictures costs a run: the listing it makes anyway,
// plus the hash of every relative path and the choice of this shard's. Over a
// tree of 10,000 small files (100 folders of 100), the shard's listing should
// cost at most 1.2 times the plain listing. Items are the files listed.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "job/PictureNames.h"

namespace {

constexpr int Folders = 100, PerFolder = 100;

struct TTree {
    std::string dir = (std::filesystem::temp_directory_path() / "quorvia-bench-shard").string();
    TTree()
    {
        std::filesystem::remove_all(dir);
        for (int f = 0; f < Folders; ++f) {
            const std::string folder = dir + "/2026-" + std::to_string(100 + f);
            std::filesystem::create_directories(folder);
            for (int i = 0; i < PerFolder; ++i)
                std::ofstream(folder + "/IMG_" + std::to_string(1000 + i) + ".JPG") << "x";
        }
    }
    ~TTree() { std::filesystem::remove_all(dir); }
};

TTree& Tree()
{
    static TTree tree;
    return tree;
}

// The run's listing of the tree (as --recursive lists it) and, with a shard
// count above 1, the shard of it.
void BM_Listing(benchmark::State& state)
{
    const uint32_t count = uint32_t(state.range(0));
    size_t taken = 0;
    for (auto _ : state) {
        const TFolderTree listed = PictureNames({Tree().dir, "", true, "", false});
        const size_t names =
            count > 1 ? InShard(listed.Files, count - 1, count).size() : listed.Files.size();
        taken = names;
        benchmark::DoNotOptimize(taken);
    }
    state.counters["taken"] = double(taken);
    state.SetItemsProcessed(state.iterations() * Folders * PerFolder);
}

// The shard's part alone: the same 10,000 names, listed once, hashed and this
// shard's kept. Steadier than the difference of two listings on a shared
// machine, whose file system caches make the listing's time spread.
void BM_ShardOnly(benchmark::State& state)
{
    const uint32_t count = uint32_t(state.range(0));
    const TFolderTree listed = PictureNames({Tree().dir, "", true, "", false});
    for (auto _ : state) benchmark::DoNotOptimize(InShard(listed.Files, count - 1, count).size());
    state.SetItemsProcessed(state.iterations() * int64_t(listed.Files.size()));
}

}  // namespace

// 1: the plain listing; 4, 64: shard 3 of 4, shard 63 of 64.
BENCHMARK(BM_Listing)->Arg(1)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShardOnly)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
