// The one-line progress indicator quorvia-batch shows on a terminal: pictures done
// of all, the rate so far and the time left at that rate.
#pragma once

#include <cstdint>
#include <string>

// "[3 of 40 pictures done, 2.5 per second, 15 s left]" after Seconds of the run.
// Before a whole second has passed the rate is not told yet.
std::string ProgressText(int32_t Done, int32_t Total, double Seconds);

// A duration for people: "8 s", "2 min 05 s", "1 h 02 min"; rounded up.
std::string DurationText(double Seconds);
