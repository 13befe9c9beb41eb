// The terminal's progress indicator: pictures done of all, rate, time left.
#include "cli/ProgressText.h"

#include <gtest/gtest.h>

TEST(ProgressText, DoneRateAndTimeLeft)
{
    const struct {
        int32_t done, total;
        double seconds;
        const char* text;
    } cases[] = {
        {3, 40, 0.5, "[3 of 40 pictures done]"},  // too early to tell a rate
        {0, 40, 5.0, "[0 of 40 pictures done]"},
        {3, 40, 1.2, "[3 of 40 pictures done, 2.5 per second, 15 s left]"},
        {30, 40, 2.0, "[30 of 40 pictures done, 15 per second, 1 s left]"},
        {1, 400, 2.0, "[1 of 400 pictures done, 0.5 per second, 13 min 18 s left]"},
        {1, 10000, 3.0, "[1 of 10000 pictures done, 0.3 per second, 8 h 19 min left]"},
    };
    // The rate is pictures done over seconds: 3 of 40 in 1.2 s is 2.5 per second, and the 37 left
    // take 14.8 s, shown as 15 s. With none done no rate is shown.
    for (const auto& c : cases) EXPECT_EQ(ProgressText(c.done, c.total, c.seconds), c.text);
}

// Seconds round up: 0.2 gives 1 s, and 59.5 carries into 1 min 00 s. From an hour on, minutes take
// the place of seconds, and a negative time shows 0 s.
TEST(ProgressText, DurationsRoundUp)
{
    EXPECT_EQ(DurationText(0), "0 s");
    EXPECT_EQ(DurationText(0.2), "1 s");
    EXPECT_EQ(DurationText(59.5), "1 min 00 s");
    EXPECT_EQ(DurationText(125), "2 min 05 s");
    EXPECT_EQ(DurationText(3600), "1 h 00 min");
    EXPECT_EQ(DurationText(-3), "0 s");
}
