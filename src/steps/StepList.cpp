// The step list; see StepList.h. A new step is one line here, in its place.
#include "steps/StepList.h"

#include "steps/LogoStep.h"
#include "steps/SaveStep.h"

TStepList MakeStepList(const TPictureOptions& Options)
{
    TStepList steps;
    steps.push_back(std::make_unique<TResizeStep>(Options.Target, Options.FastDecode));
    if (Options.Logo)
        steps.push_back(
            std::make_unique<TLogoStep>(*Options.Logo, Options.LogoStyle, Options.LogoLayout));
    steps.push_back(std::make_unique<TSaveStep>(Options.Quality));
    return steps;
}
