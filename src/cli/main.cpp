// quorvia-batch: the command-line front end. Builds the settings of a run from
// the settings file and the options, runs the batch with an observer that writes
// to the terminal, and exits with a status that tells how the run ended.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "base/TextTools.h"
#include "cli/CliOptions.h"
#include "cli/ProgressText.h"
#include "io/FileSystem.h"
#include "job/AppFolders.h"
#include "job/BatchRun.h"
#include "job/IniLines.h"
#include "job/ReportMerge.h"

namespace {

// Standard output carries exactly the lines of the progress pane; error messages
// go to standard error. On a terminal, a one-line indicator on standard error
// shows how far the run is. Quiet: only the error messages and the closing lines.
// No colour is ever written, so NO_COLOR has nothing to turn off.
class TTerminalObserver : public TJobObserver {
public:
    bool Finished = false;
    int Skipped = 0;

    TTerminalObserver(bool Quiet, bool Verbose)
        : quiet_(Quiet),
          verbose_(Verbose),
          indicator_(!Quiet && isatty(STDOUT_FILENO) && isatty(STDERR_FILENO))
    {
    }

    void print1(const std::string& line) override
    {
        if (line == "Finished without premature failure.") Finished = true;
        if (line == "Skipped.") ++Skipped;
        if (quiet_ && line != "Finished without premature failure." &&
            line != "BATCH ATTEMPT COMPLETE.")
            return;
        ClearIndicator();
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void print2(const std::string& line) override
    {
        print1("Error - See bottom.");
        print1("");
        std::fputs(line.c_str(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // Verbose: the cause under its error line, indented.
    void printCause(const std::string& line) override
    {
        if (!verbose_) return;
        ClearIndicator();
        std::fputs(("    " + EscapeControls(line) + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
    void ClearLog() override {}
    void SetProgressMax(int32_t n) override
    {
        max_ = n;
        start_ = std::chrono::steady_clock::now();
    }
    void SetProgressPosition(int32_t n) override
    {
        if (!indicator_ || n <= 0 || n >= max_) return ClearIndicator();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start_;
        std::fprintf(stderr, "\r\033[K%s", ProgressText(n, max_, seconds.count()).c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void SetRunning(bool) override {}
    void ShowFolders(const std::string&, const std::string&, const std::string&) override {}

private:
    void ClearIndicator()
    {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
    bool quiet_;
    bool verbose_;
    bool indicator_;
    bool shown_ = false;
    int32_t max_ = 0;
    std::chrono::steady_clock::time_point start_;
};

volatile sig_atomic_t stopSignal = 0;

// The first Ctrl-C or SIGTERM stops the run at the pictures in hand (a decode in
// progress ends at once and its picture is dropped unsaved); a second one ends the process at once,
// removing any temporary file first.
void OnStopSignal(int sig)
{
    if (stopSignal != 0) {
        RemovePendingTempFiles();
        _exit(128 + sig);
    }
    stopSignal = sig;
    RequestBatchStop();
}

void InstallStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A stop arriving while a line waits for room in a full pipe (a slow reader
    // of standard output) must not fail that write: stdio would drop the line.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// --merge-reports: one report from the shards' reports, and what it misses.
int MergeReports(const TCliOptions& options)
{
    try {
        const TMergeResult merged =
            MergeShardReports(options.Settings, options.MergeOutput, options.MergeInputs);
        for (const std::string& problem : merged.Problems)
            std::fprintf(stderr, "quorvia-batch: --merge-reports: %s\n", problem.c_str());
        if (!options.Quiet)
            std::printf("%lld pictures from %zu reports merged into %s\n",
                        static_cast<long long>(merged.Pictures), options.MergeInputs.size(),
                        EscapeControls(options.MergeOutput).c_str());
        return merged.Problems.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvia-batch: --merge-reports: %s\n", e.what());
        return 2;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    TCliOptions options;
    const TAppFolders folders = AppFoldersFor(ExecutableFolder());
    try {
        options = ParseCommandLine(argc, argv, folders);
    } catch (const EBadOption& e) {
        std::fprintf(stderr, "quorvia-batch: %s\n%s\n", e.what(), UsageLine().c_str());
        return 64;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvia-batch: %s\n", e.what());
        return 2;
    }
    if (options.Help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("%s\n", ProgramTitle);
        return 0;
    }

    if (!options.MergeOutput.empty()) return MergeReports(options);

    MakeExampleOnFirstUse(folders);
    TTerminalObserver observer(options.Quiet, options.Verbose);
    InstallStopHandlers();
    try {
        RunBatch(options.Settings, observer);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    if (stopSignal != 0) {
        std::fprintf(stderr, "quorvia-batch: stopped by %s\n",
                     stopSignal == SIGINT ? "SIGINT" : "SIGTERM");
        return 128 + stopSignal;
    }
    if (!observer.Finished) return 2;
    return observer.Skipped > 0 ? 1 : 0;
}
