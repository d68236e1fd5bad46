// A task overview that shows the stages of a task as the rows of a step
// list: each stage added becomes a row, starting a stage finishes the
// current row and makes the stage's row current.
#pragma once

#include <QPointer>

#include <string>
#include <string_view>

#include "base/TaskExecutions.h"
#include "platform/Lists.h"

namespace korvo {

class TStepByStep;

class TStepByStepTaskOverview : public TTaskOverview {
public:
    // Empties the step list's rows.
    explicit TStepByStepTaskOverview(TStepByStep* steps);

    void AddStage(const TTaskStage& stage) override;
    // A key not added does nothing (keys compared without regard to case).
    void StartStage(std::string_view key) override;

protected:
    ~TStepByStepTaskOverview() override = default;

private:
    QPointer<TStepByStep> steps_;
    TStringList keys_;
};

} // namespace korvo
