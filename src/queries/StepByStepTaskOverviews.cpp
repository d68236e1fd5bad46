// The step-list task overview (StepByStepTaskOverviews.h).
#include "queries/StepByStepTaskOverviews.h"

#include "baseui/Progresses.h"
#include "platform/CodePages.h"

namespace korvo {

// Mirrors the stages of a task as rows of a step list. Each key is kept at the index of its row,
// so the index found for a key is the step to begin.
TStepByStepTaskOverview::TStepByStepTaskOverview(TStepByStep* steps) : steps_(steps) {
    if (steps_) steps_->SetItems(TStringList{});
}

void TStepByStepTaskOverview::AddStage(const TTaskStage& stage) {
    keys_.Add(stage.Key);
    if (!steps_) return;
    TStringList items;
    items.AddStrings(steps_->Items());
    items.Add(stage.Caption);
    steps_->SetItems(items);
}

void TStepByStepTaskOverview::StartStage(std::string_view key) {
    int index = -1;
    // The search stops at the first match, so of two equal keys the earlier row starts.
    for (int i = 0; i < keys_.Count() && index < 0; ++i)
        if (AnsiSameText(keys_.Strings(i), key)) index = i;
    if (index < 0 || !steps_) return;
    if (steps_->Step() >= 0) steps_->FinishStep();
    steps_->BeginStep(index, "", 0);
}

} // namespace korvo
