// Merging the reports of a run's shards; see ReportMerge.h.
#include "job/ReportMerge.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/TextTools.h"
#include "io/FileSystem.h"
#include "job/PictureNames.h"

namespace {

using nlohmann::json;

// A picture's line as its shard wrote it, kept byte for byte.
struct TLine {
    // The line exactly as read, without its newline; the merged report writes this text rather
    // than a re-serialised object, so each shard's own formatting is kept.
    std::string Text;
    std::string Status;
    // Index into inputs of the report the line came from, used to name that report when a later
    // line repeats the picture.
    size_t Input = 0;
    // Set once the line is written in picture order, so the closing pass over lines writes only
    // those the order never reached.
    bool Written = false;
};

// State of one merge: Read runs once per input in index order, Read calls Take for each non-empty
// line, and Summary is taken last from what they gathered; inputs is a reference, so the vector
// must outlive the merge.
struct TMerge {
    const std::vector<std::string>& inputs;
    TMergeResult result;
    std::vector<TLine> lines;                          // in input order
    std::unordered_map<std::string, size_t> bySource;  // source → lines index
    json stopped;                                      // the first "stopped", if any
    double seconds = 0;

    void Read(size_t input);
    void Take(size_t input, size_t lineNumber, const std::string& text, bool& summarised);
    std::string Summary() const;
};

void TMerge::Read(size_t input)
{
    const std::string& path = inputs[input];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.Problems.push_back(EscapeControls(path) + " cannot be read");
        return;
    }
    std::string text;
    bool summarised = false;
    // Numbering counts empty lines too, so a reported "line N" matches the file's own line N.
    for (size_t number = 1; std::getline(in, text); ++number)
        if (!text.empty()) Take(input, number, text, summarised);
    if (!summarised)
        result.Problems.push_back(EscapeControls(path) +
                                  " has no summary line: its run did not finish");
}

void TMerge::Take(size_t input, size_t number, const std::string& text, bool& summarised)
{
    const std::string where = EscapeControls(inputs[input]) + " line " + std::to_string(number);
    // Parsing with exceptions off gives a discarded value for malformed text, which fails
    // is_object below like any other non-object.
    const json line = json::parse(text, nullptr, false);
    if (!line.is_object()) {
        result.Problems.push_back(where + " is not a JSON object");
        return;
    }
    // Any line with a "summary" key marks the report finished, even when its value is not an
    // object.
    if (line.contains("summary")) {
        summarised = true;
        const json& summary = line["summary"];
        if (!summary.is_object()) return;
        if (summary.contains("seconds") && summary["seconds"].is_number())
            seconds = std::max(seconds, summary["seconds"].get<double>());
        // Every report that stopped is listed as a problem, but only the first stop value goes
        // into the merged summary.
        if (summary.contains("stopped")) {
            if (stopped.is_null()) stopped = summary["stopped"];
            result.Problems.push_back(EscapeControls(inputs[input]) +
                                      ": the run stopped: " + summary["stopped"].dump());
        }
        return;
    }
    if (!line.contains("source") || !line["source"].is_string()) {
        result.Problems.push_back(where + " names no source picture");
        return;
    }
    const std::string source = line["source"].get<std::string>();
    // emplace leaves an existing entry untouched, so the first line seen for a picture wins;
    // "a.jpg" in reports 0 and 1 gives "a.jpg is in both" those two paths, and the later line is
    // dropped.
    const auto [at, added] = bySource.emplace(source, lines.size());
    if (!added) {
        const size_t first = lines[at->second].Input;
        result.Problems.push_back(EscapeControls(source) +
                                  (first == input ? " is twice in " + EscapeControls(inputs[input])
                                                  : " is in both " + EscapeControls(inputs[first]) +
                                                        " and " + EscapeControls(inputs[input])));
        return;
    }
    // A missing or non-string status becomes "", which Summary counts under "pictures" only.
    const std::string status = line.contains("status") && line["status"].is_string()
                                   ? line["status"].get<std::string>()
                                   : "";
    lines.push_back({text, status, input, false});
}

std::string TMerge::Summary() const
{
    // Keys in the order a run's own summary lists them.
    nlohmann::ordered_json counts = {
        {"pictures", 0}, {"saved", 0}, {"failed", 0}, {"up_to_date", 0}, {"planned", 0}};
    for (const TLine& l : lines) {
        counts["pictures"] = counts["pictures"].get<int64_t>() + 1;
        const std::string key = l.Status == "up-to-date" ? "up_to_date" : l.Status;
        // A status outside the five keys is not added, and the check on "pictures" stops a status
        // of that name from counting a line twice.
        if (counts.contains(key) && key != "pictures") counts[key] = counts[key].get<int64_t>() + 1;
    }
    counts["seconds"] = seconds;
    if (!stopped.is_null()) counts["stopped"] = stopped;
    // Counts every input given, including reports that could not be read.
    counts["shards"] = inputs.size();
    return nlohmann::ordered_json{{"summary", counts}}.dump();
}

}  // namespace

TMergeResult MergeShardReports(const TJobSettings& Settings, const std::string& Output,
                               const std::vector<std::string>& Inputs)
{
    TMerge merge{Inputs, {}, {}, {}, {}, 0};
    for (size_t k = 0; k < Inputs.size(); ++k) merge.Read(k);

    TNameList order;
    // If the listing fails, order stays empty: every line then follows in input order and no
    // picture is counted missing.
    try {
        order = PictureNames({TrimTrailingChar(TrimText(Settings.SourceDir), '/'),
                              TrimTrailingChar(TrimText(Settings.DestDir), '/'), Settings.Recursive,
                              Settings.FilesFrom, Settings.NulSeparatedNames})
                    .Files;
    } catch (const EFileError&) {
        merge.result.Problems.push_back("the list of pictures " +
                                        EscapeControls(Settings.FilesFrom) + " cannot be read");
    }

    std::string text;
    size_t missing = 0;
    std::string firstMissing;
    for (size_t k = 0; k < order.size(); ++k) {
        const std::string source = order[k];
        const auto at = merge.bySource.find(source);
        // A line already written means the name came up twice in order; it is skipped without
        // counting as missing.
        if (at == merge.bySource.end() || merge.lines[at->second].Written) {
            // The post-increment keeps only the first missing name while still counting all of
            // them.
            if (at == merge.bySource.end() && missing++ == 0) firstMissing = source;
            continue;
        }
        TLine& line = merge.lines[at->second];
        text += line.Text + "\n";
        line.Written = true;
    }
    for (TLine& line : merge.lines)
        if (!line.Written) text += line.Text + "\n";
    text += merge.Summary() + "\n";
    if (missing > 0)
        merge.result.Problems.push_back(
            std::to_string(missing) + " of " + std::to_string(order.size()) +
            " pictures are in no report, the first: " + EscapeControls(firstMissing));

    // The report is written even when problems were found; the caller learns of them from the
    // result.
    WriteFileReplacing(Output, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    merge.result.Pictures = int64_t(merge.lines.size());
    return merge.result;
}
