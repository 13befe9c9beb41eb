// The terminal's progress indicator; see ProgressText.h.
#include "cli/ProgressText.h"

#include <cmath>
#include <cstdio>

std::string DurationText(double Seconds)
{
    // Rounded up: "0 s left" while a picture is still being worked on reads wrong.
    const int64_t s = int64_t(std::ceil(Seconds > 0 ? Seconds : 0));
    char text[64];
    if (s < 60)
        std::snprintf(text, sizeof text, "%lld s", (long long)s);
    else if (s < 3600)
        std::snprintf(text, sizeof text, "%lld min %02lld s", (long long)(s / 60),
                      (long long)(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld h %02lld min", (long long)(s / 3600),
                      (long long)(s % 3600 / 60));
    return text;
}

std::string ProgressText(int32_t Done, int32_t Total, double Seconds)
{
    std::string text =
        "[" + std::to_string(Done) + " of " + std::to_string(Total) + " pictures done";
    // The first second says too little about the rate to tell a time from it.
    if (Done > 0 && Seconds >= 1.0) {
        const double rate = Done / Seconds;
        char figure[32];
        std::snprintf(figure, sizeof figure, rate < 10 ? "%.1f" : "%.0f", rate);
        text += std::string(", ") + figure + " per second, " + DurationText((Total - Done) / rate) +
                " left";
    }
    return text + "]";
}
