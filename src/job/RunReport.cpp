// The report of a run; see RunReport.h. The JSON is made by nlohmann-json; names
// that are not valid UTF-8 have their stray bytes replaced by U+FFFD, as JSON text
// must be UTF-8.
#include "job/RunReport.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Keys in the order they are listed, for people reading the file.
using TJson = nlohmann::ordered_json;

// Maps each status to its report word; a value outside the four enumerators falls through the
// switch and is written as "failed".
const char* StatusText(TPictureStatus Status)
{
    switch (Status) {
        case TPictureStatus::Saved:
            return "saved";
        case TPictureStatus::Failed:
            return "failed";
        case TPictureStatus::UpToDate:
            return "up-to-date";
        case TPictureStatus::Planned:
            return "planned";
    }
    return "failed";
}

// A value outside the five stages falls through the switch and is written as "load".
const char* StageText(TStage Stage)
{
    switch (Stage) {
        case TStage::Load:
            return "load";
        case TStage::Memory:
            return "memory";
        case TStage::Resize:
            return "resize";
        case TStage::Logo:
            return "logo";
        case TStage::Save:
            return "save";
    }
    return "load";
}

// An empty text becomes null, so the key still appears in every line, e.g. "output": null for a
// picture that was not saved.
TJson TextOrNull(const std::string& Text)
{
    return Text.empty() ? TJson(nullptr) : TJson(Text);
}

// Any negative value, such as the -1 a report field starts at, is written as null. Zero stays a
// number.
TJson NumberOrNull(int64_t Value)
{
    return Value < 0 ? TJson(nullptr) : TJson(Value);
}

// An indent of -1 dumps the object on one compact line, and the newline ends it as one JSON Lines
// record.
std::string Line(const TJson& Object)
{
    return Object.dump(-1, ' ', false, TJson::error_handler_t::replace) + "\n";
}

}  // namespace

TRunReport::TRunReport(const std::string& Path) : file_(Path) {}

void TRunReport::Picture(const TPictureReport& Entry)
{
    TJson line;
    line["source"] = Entry.Source;
    line["output"] = TextOrNull(Entry.Output);
    line["status"] = StatusText(Entry.Status);
    // The stage is null unless Failed is set, whatever the Status says.
    line["stage"] = Entry.Failed ? TJson(StageText(Entry.Stage)) : TJson(nullptr);
    line["message"] = TextOrNull(Entry.Message);
    line["width"] = NumberOrNull(Entry.Width);
    line["height"] = NumberOrNull(Entry.Height);
    line["out_width"] = NumberOrNull(Entry.OutWidth);
    line["out_height"] = NumberOrNull(Entry.OutHeight);
    line["bytes_in"] = NumberOrNull(Entry.BytesIn);
    line["bytes_out"] = NumberOrNull(Entry.BytesOut);
    line["ms"] = Entry.Milliseconds;
    file_.Append(Line(line));
    // The counts are indexed by the status's value, 0..3, to match counts_[4]. Counting happens
    // after the append, so a line whose append raises is not counted.
    ++counts_[int(Entry.Status)];
}

void TRunReport::Summary(int64_t Pictures, double Seconds, const std::string& Stopped)
{
    TJson summary;
    summary["pictures"] = Pictures;
    summary["saved"] = counts_[int(TPictureStatus::Saved)];
    summary["failed"] = counts_[int(TPictureStatus::Failed)];
    summary["up_to_date"] = counts_[int(TPictureStatus::UpToDate)];
    summary["planned"] = counts_[int(TPictureStatus::Planned)];
    // Rounded to milliseconds, e.g. 1.23456 s gives round(1234.56) = 1235, which is 1.235.
    summary["seconds"] = std::round(Seconds * 1000.0) / 1000.0;
    if (!Stopped.empty()) summary["stopped"] = Stopped;
    TJson line;
    // The summary is nested under its own key, so a reader tells it apart from picture lines,
    // which carry "source".
    line["summary"] = summary;
    file_.Append(Line(line));
}
