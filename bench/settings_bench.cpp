// What a hostile settings file costs to read: 200 MB of line breaks, or one line
// of 200 MB (a key's, so that its value is what the reader must deal with). Each
// is read the way the settings file used to be read, whole and then one string a
// line ("whole"), and the way it is read now, a piece at a time for the keys'
// lines only ("pieces"). Every read runs in a child process of its own, so that
// peak_MB is that read's own largest resident set (the child starts as a copy of
// this small process); the time is the child's wall clock, cpu_s its processor
// time (user and system), which a busy machine inflates less.
//
// QUORVIA_SETTINGS_MB sets the size in MB (default 200). The whole reads need
// about 45 times the file's size for line breaks: 9 GB at 200 MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/FileSystem.h"
#include "job/IniLines.h"

namespace {

size_t FileBytes()
{
    const char* mb = std::getenv("QUORVIA_SETTINGS_MB");
    return size_t(mb ? std::atoi(mb) : 200) << 20;
}

std::string MakeFile(const std::string& name, bool oneLine)
{
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream out(path, std::ios::binary);
    const std::string head = "[Quorvia v1.00b]\r\n\r\n" + std::string(oneLine ? "Source = " : "");
    out << head;
    std::string block(size_t(1) << 20, oneLine ? 'x' : '\n');
    for (size_t left = FileBytes() - head.size(); left > 0;) {
        const size_t n = std::min(left, block.size());
        out.write(block.data(), std::streamsize(n));
        left -= n;
    }
    out << "\r\nWidth = 320\r\n";
    return path;
}

const std::string& Newlines()
{
    static const std::string path = MakeFile("quorvia-bench-newlines.ini", false);
    return path;
}

const std::string& OneLine()
{
    static const std::string path = MakeFile("quorvia-bench-one-line.ini", true);
    return path;
}

// The settings file read as before: the file whole, the text, one string a line.
TSettingsValues ReadWhole(const std::string& path)
{
    const TFileBytes bytes = ReadWholeFile(path);
    TSettingsLines lines = SplitSettingsText(std::string(bytes.begin(), bytes.end()));
    return ReadSettingsValues(lines, "/app");
}

TSettingsValues ReadPieces(const std::string& path)
{
    TSettingsLines lines = LoadSettingsLines(path);
    return ReadSettingsValues(lines, "/app");
}

// Runs one read in a child; gives its wall-clock and processor seconds and its
// peak resident MB.
void RunChild(bool whole, const std::string& path, double& seconds, double& cpu, double& peakMb)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const TSettingsValues v = whole ? ReadWhole(path) : ReadPieces(path);
        _exit(v.Width == "320" ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakMb = double(usage.ru_maxrss) / 1024.0;
    cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void BM_Settings(benchmark::State& state, bool whole, bool oneLine)
{
    const std::string& path = oneLine ? OneLine() : Newlines();
    double peak = 0, cpu = 0;
    for (auto _ : state) {
        double seconds = 0, childCpu = 0, peakMb = 0;
        RunChild(whole, path, seconds, childCpu, peakMb);
        state.SetIterationTime(seconds);
        peak = std::max(peak, peakMb);
        cpu += childCpu;
    }
    state.counters["peak_MB"] = peak;
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["file_MB"] = double(FileBytes() >> 20);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileBytes()));
}

BENCHMARK_CAPTURE(BM_Settings, newlines_pieces, false, false)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Settings, one_line_pieces, false, true)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Settings, newlines_whole, true, false)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Settings, one_line_whole, true, true)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* name : {"quorvia-bench-newlines.ini", "quorvia-bench-one-line.ini"})
        std::filesystem::remove(std::filesystem::temp_directory_path() / name);
    return 0;
}
