// The step list; see StepList.h. A new step is one line here, in its place.
#include "steps/StepList.h"

#include "steps/ColourStep.h"
#include "steps/LogoStep.h"
#include "steps/OrientStep.h"
#include "steps/SaveStep.h"
#include "steps/SharpenStep.h"

TStepList MakeStepList(const TPictureOptions& Options)
{
    TStepList steps;
    // Order matters. The resize reads Plan.Turn and sets it to 1, and it sets Plan.Shrunk for the
    // sharpen step. The save reads the final width, height and flags.
    if (Options.AutoOrient) steps.push_back(std::make_unique<TOrientStep>());
    steps.push_back(
        std::make_unique<TResizeStep>(Options.Target, Options.FastDecode, Options.Filter));
    if (Options.ToSrgb) steps.push_back(std::make_unique<TColourStep>());
    if (Options.Sharpen) steps.push_back(std::make_unique<TSharpenStep>());
    if (Options.Logo)
        steps.push_back(
            std::make_unique<TLogoStep>(*Options.Logo, Options.LogoStyle, Options.LogoLayout));
    // The save is pushed last in every list, so it sees every earlier step's changes to the plan.
    steps.push_back(std::make_unique<TSaveStep>(Options.Quality, Options.Coding, Options.Metadata,
                                                Options.StripGps));
    return steps;
}
