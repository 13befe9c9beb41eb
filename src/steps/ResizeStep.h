// The resize step: the target size of each picture from the run's size rule, and
// the copy, shrink or enlarge that brings the picture to it.
#pragma once

#include <cstdint>
#include <string>

// The size rule of a run: the typed width and height (each 0 when its text holds
// no integer) and which of them keeps the aspect ratio.
struct TTargetRule {
    int32_t AspectMode = 0;  // 0 from the width, 1 from the height, 2 both as given
    int32_t Width = 0;
    int32_t Height = 0;
};

// The rule from the texts as typed: each side is IntOrDefault(TrimText(text), 0).
TTargetRule TargetRuleFromTexts(int32_t AspectMode, const std::string& WidthText,
                                const std::string& HeightText);

struct TTargetSize {
    int32_t TW = 0;
    int32_t TH = 0;
};

// Target width and height from the rule and the picture's size.
TTargetSize ComputeTargetSize(const TTargetRule& Rule, int32_t W, int32_t H);
