// Merging the reports of a run's shards: the pictures' lines in the order one run
// lists the source folder, one summary, and every gap or double named.
#include "job/ReportMerge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "TestUtil.h"
#include "base/TextTools.h"
#include "io/FileSystem.h"
#include "job/PictureNames.h"

namespace {

std::vector<std::string> Strings(const TNameList& names)
{
    std::vector<std::string> kept;
    for (size_t i = 0; i < names.size(); ++i) kept.push_back(names[i]);
    return kept;
}

// The names of shard k of n.
std::vector<std::string> Shard(const std::vector<std::string>& names, uint32_t k, uint32_t n)
{
    return Strings(InShard(TNameList(names), k, n));
}

using nlohmann::json;

// A picture's line as a run writes it.
std::string PictureLine(const std::string& source, const std::string& status)
{
    const bool failed = status == "failed";
    return json{
        {"source", source},
        {"output", failed ? json(nullptr) : json(LowerAscii(source))},
        {"status", status},
        {"stage", failed ? json("load") : json(nullptr)},
        {"message", failed ? json("Problem loading image (" + source + ").") : json(nullptr)},
        {"width", 80},
        {"height", 60},
        {"out_width", 64},
        {"out_height", 48},
        {"bytes_in", 1000},
        {"bytes_out", 500},
        {"ms", 3}}
        .dump();
}

std::string SummaryLine(double seconds, const std::string& stopped = "")
{
    json summary = {{"pictures", 0},   {"saved", 0},   {"failed", 0},
                    {"up_to_date", 0}, {"planned", 0}, {"seconds", seconds}};
    if (!stopped.empty()) summary["stopped"] = stopped;
    return json{{"summary", summary}}.dump();
}

std::vector<json> ReadLines(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    std::vector<std::string> texts;
    SplitText('\n', std::string(bytes.begin(), bytes.end()), texts);
    std::vector<json> lines;
    for (const std::string& t : texts)
        if (!t.empty()) lines.push_back(json::parse(t));
    return lines;
}

struct TMergeFixture : ::testing::Test {
    TTempDir tmp;
    TJobSettings s;
    std::vector<std::string> listed;  // the source folder's pictures, as listed

    void SetUp() override
    {
        s.SourceDir = tmp / "src";
        mkdir(s.SourceDir.c_str(), 0777);
        for (const char* name : {"a.jpg", "B.JPG", "c.jpeg", "d.jpg", "e.jpg", "f.jpg", "g.jpg"})
            WriteText(s.SourceDir + "/" + name, "x");
        WriteText(s.SourceDir + "/notes.txt", "not a picture");
        listed = Strings(PictureNames({s.SourceDir, "", false, "", false}).Files);
    }

    // The reports of n shards as their runs write them: each in its shard's
    // listing order, the picture named Failed failed, the rest saved.
    std::vector<std::string> ShardReports(uint32_t n, const std::string& failed = "c.jpeg")
    {
        std::vector<std::string> paths;
        for (uint32_t k = 0; k < n; ++k) {
            std::string text;
            for (const std::string& name : Shard(listed, k, n))
                text += PictureLine(name, name == failed ? "failed" : "saved") + "\n";
            text += SummaryLine(1.5 + k) + "\n";
            paths.push_back(tmp / ("shard-" + std::to_string(k) + ".jsonl"));
            WriteText(paths.back(), text);
        }
        return paths;
    }
};

}  // namespace

using ReportMerge = TMergeFixture;

TEST_F(ReportMerge, LinesComeInTheOrderOfOneRun)
{
    // The order of one run is the listing's, whatever order the shards wrote.
    const std::vector<std::string> inputs = ShardReports(3);
    const std::string out = tmp / "merged.jsonl";
    const TMergeResult r = MergeShardReports(s, out, {inputs[2], inputs[0], inputs[1]});
    EXPECT_EQ(r.Problems, std::vector<std::string>{});
    EXPECT_EQ(r.Pictures, 7);
    const std::vector<json> lines = ReadLines(out);
    ASSERT_EQ(lines.size(), listed.size() + 1);
    for (size_t k = 0; k < listed.size(); ++k) {
        EXPECT_EQ(lines[k]["source"], listed[k]);
        EXPECT_EQ(lines[k].dump(), json::parse(PictureLine(listed[k], lines[k]["status"])).dump())
            << "kept as written";
    }
    EXPECT_EQ(lines.back(), json::parse(R"({"summary": {"pictures": 7, "saved": 6, "failed": 1,
        "up_to_date": 0, "planned": 0, "seconds": 3.5, "shards": 3}})"));
}

TEST_F(ReportMerge, GapsAndDoublesAreNamed)
{
    std::vector<std::string> inputs = ShardReports(2);
    const std::string out = tmp / "merged.jsonl";

    // A shard killed mid-way: its report ends before its summary, and the
    // pictures it did not reach are in no report.
    const std::vector<uint8_t> whole = ReadBytes(inputs[1]);
    std::vector<std::string> lines;
    SplitText('\n', std::string(whole.begin(), whole.end()), lines);
    ASSERT_GE(lines.size(), 3u);  // two pictures and the summary at least
    WriteText(inputs[1], lines[0] + "\n" + lines[1].substr(0, 20));  // a line cut short
    TMergeResult r = MergeShardReports(s, out, inputs);
    const std::string missingFirst = [&] {
        for (const std::string& name : listed)
            if (ShardOf(name, 2) == 1 && name != json::parse(lines[0])["source"]) return name;
        return std::string();
    }();
    const size_t missing = Shard(listed, 1, 2).size() - 1;
    EXPECT_EQ(r.Problems, (std::vector<std::string>{
                              inputs[1] + " line 2 is not a JSON object",
                              inputs[1] + " has no summary line: its run did not finish",
                              std::to_string(missing) +
                                  " of 7 pictures are in no report, the first: " + missingFirst}));
    EXPECT_EQ(ReadLines(out).size(), 7 - missing + 1);

    // The same shard's report twice; a report that is not there; a run stopped at its checks.
    inputs = ShardReports(2);
    WriteText(tmp / "stopped.jsonl",
              SummaryLine(0.1, "ERROR - Destination Folder Not Found") + "\n");
    r = MergeShardReports(
        s, out, {inputs[0], inputs[1], inputs[0], tmp / "nothing.jsonl", tmp / "stopped.jsonl"});
    ASSERT_EQ(r.Problems.size(), Shard(listed, 0, 2).size() + 2);
    EXPECT_EQ(r.Problems[0],
              Shard(listed, 0, 2)[0] + " is in both " + inputs[0] + " and " + inputs[0]);
    EXPECT_EQ(r.Problems[r.Problems.size() - 2], tmp / "nothing.jsonl cannot be read");
    EXPECT_EQ(r.Problems.back(), tmp /
                                     "stopped.jsonl: the run stopped: \"ERROR - Destination "
                                     "Folder Not Found\"");
    const json summary = ReadLines(out).back()["summary"];
    EXPECT_EQ(summary["pictures"], 7);
    EXPECT_EQ(summary["stopped"], "ERROR - Destination Folder Not Found");
}

// A picture no longer in the source folder keeps its line, after the others.
TEST_F(ReportMerge, LinesOfPicturesNotListedFollow)
{
    const std::vector<std::string> inputs = ShardReports(1);
    WriteText(tmp / "extra.jsonl", PictureLine("gone.jpg", "saved") + "\n" + SummaryLine(1) + "\n");
    const std::string out = tmp / "merged.jsonl";
    const TMergeResult r = MergeShardReports(s, out, {tmp / "extra.jsonl", inputs[0]});
    EXPECT_EQ(r.Problems, std::vector<std::string>{});
    const std::vector<json> lines = ReadLines(out);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0]["source"], listed[0]);
    EXPECT_EQ(lines[7]["source"], "gone.jpg");
}

// From the command line: the status tells whether the shards did every picture once.
TEST_F(ReportMerge, CommandLine)
{
    const std::vector<std::string> inputs = ShardReports(2);
    WriteText(tmp / "empty.ini", "");
    const std::string batch = std::string(QUORVIA_BINARY_DIR) + "/quorvia-batch --settings '" +
                              tmp.Path() + "/empty.ini' --source '" + s.SourceDir + "'";
    const std::string out = tmp / "merged.jsonl", err = tmp / "err";
    EXPECT_EQ(RunCommand(batch + " --merge-reports " + out + " " + inputs[0] + " " + inputs[1] +
                         " --quiet >/dev/null"),
              0);
    EXPECT_EQ(ReadLines(out).size(), 8u);
    EXPECT_EQ(RunCommand(batch + " --merge-reports " + out + " " + inputs[0] + " 2>" + err +
                         " >/dev/null"),
              1);
    const std::vector<uint8_t> text = ReadBytes(err);
    EXPECT_EQ(std::string(text.begin(), text.end()).rfind("quorvia-batch: --merge-reports: ", 0),
              0u);
    EXPECT_EQ(RunCommand(batch + " --merge-reports " + out + " 2>/dev/null"), 64);
    EXPECT_EQ(RunCommand(batch + " --merge-reports " + tmp.Path() + "/no/such/folder/out " +
                         inputs[0] + " " + inputs[1] + " 2>/dev/null >/dev/null"),
              2);
}
