// Reading a run's JSON Lines report back in the tests, with nlohmann-json: every
// line a whole object, keys kept in the order they were written.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestUtil.h"

using TJsonLine = nlohmann::ordered_json;

// The lines of the report at Path, each parsed; a line that is not whole JSON,
// or a file that does not end with a line break, fails the test.
inline std::vector<TJsonLine> ReadReport(const std::string& Path)
{
    const std::vector<uint8_t> bytes = ReadBytes(Path);
    const std::string text(bytes.begin(), bytes.end());
    std::vector<TJsonLine> lines;
    if (text.empty()) return lines;
    EXPECT_EQ(text.back(), '\n') << "the last line of " << Path << " is cut";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        try {
            lines.push_back(TJsonLine::parse(line));
        } catch (const nlohmann::json::exception& e) {
            ADD_FAILURE() << "not JSON: " << line << " (" << e.what() << ")";
        }
        at = end + 1;
    }
    return lines;
}

// The report without what depends on the clock ("ms" of each picture, "seconds"
// of the summary): what must be the same however the run was scheduled.
inline std::vector<TJsonLine> ReportWithoutTimes(const std::string& Path)
{
    std::vector<TJsonLine> lines = ReadReport(Path);
    for (TJsonLine& line : lines) {
        line.erase("ms");
        if (line.contains("summary")) line["summary"].erase("seconds");
    }
    return lines;
}
