// The options beyond the settings file's twelve lines; see MoreOptions.h.
#include "job/MoreOptions.h"

#include <algorithm>
#include <thread>

const std::vector<TMoreOption>& MoreOptions()
{
    static const std::vector<TMoreOption> rows = {
        {"Fast Decode",
         0,
         TOptionKind::Check,
         "Fast decode when shrinking to a quarter or less",
         {},
         0,
         1,
         "",
         "Decodes at 1/2, 1/4 or 1/8 scale first: faster, the output differs slightly.",
         [](TJobSettings& s, int32_t v) { s.FastDecode = v != 0; }},
        {"Pictures At Once",
         0,
         TOptionKind::Count,
         "Pictures worked on at once:",
         {},
         0,
         64,
         "One per processor core",
         "The files written and the lines shown are the same for every number.",
         [](TJobSettings& s, int32_t v) { s.Jobs = v > 0 ? v : PicturesAtOnceForCores(); }},
    };
    return rows;
}

int32_t PicturesAtOnceForCores()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return int32_t(std::clamp(cores, 1u, 64u));
}

bool InRange(const TMoreOption& Option, int32_t Value)
{
    switch (Option.Kind) {
        case TOptionKind::Check:
            return Value == 0 || Value == 1;
        case TOptionKind::Choice:
            return Value >= 0 && Value < int32_t(Option.Items.size());
        case TOptionKind::Count:
            return Value >= Option.Least && Value <= Option.Most;
    }
    return false;
}

TMoreValues DefaultMoreValues()
{
    TMoreValues values;
    for (const TMoreOption& o : MoreOptions()) values.push_back(o.Default);
    return values;
}

TMoreValues ReadMoreValues(TSettingsLines& Lines)
{
    TMoreValues values;
    for (const TMoreOption& o : MoreOptions()) {
        const int32_t v = ReadIntSetting(Lines, o.Key, o.Default);
        values.push_back(InRange(o, v) ? v : o.Default);
    }
    return values;
}

void WriteMoreValues(TSettingsLines& Lines, const TMoreValues& Values)
{
    const std::vector<TMoreOption>& rows = MoreOptions();
    for (size_t i = 0; i < rows.size() && i < Values.size(); ++i)
        if (Values[i] != rows[i].Default) WriteIntSetting(Lines, rows[i].Key, Values[i]);
}

void ApplyMoreValues(TJobSettings& Settings, const TMoreValues& Values)
{
    const std::vector<TMoreOption>& rows = MoreOptions();
    for (size_t i = 0; i < rows.size(); ++i) {
        const int32_t v =
            i < Values.size() && InRange(rows[i], Values[i]) ? Values[i] : rows[i].Default;
        rows[i].Apply(Settings, v);
    }
}
