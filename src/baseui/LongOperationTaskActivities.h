// A task activity shown in the long-operation wait window: the captions of
// nested activities stack up and show joined with "\" (a caption equal to
// the one before it, without regard to case, shows once), and the window's
// stop button terminates the task. Once terminated it stays terminated.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/TaskExecutions.h"

namespace korvo {

class TLongOperationTaskActivity : public TTaskActivity {
public:
    explicit TLongOperationTaskActivity(bool showTerminateButton) : showTerminateButton_(showTerminateButton) {}

    // The maximum is not used.
    void BeginActivity(std::string_view caption, int32_t max) override;
    void SetCaption(std::string_view caption) override;
    void SetText(std::string_view text) override;
    void Step() override;
    void EndActivity() override;
    bool Terminated() override;

    // The stacked captions joined as the window shows them.
    std::string JoinedCaption() const;

protected:
    ~TLongOperationTaskActivity() override = default;

private:
    void UpdateTerminated();

    const bool showTerminateButton_;
    std::vector<std::string> captions_;
    bool terminated_ = false;
};

} // namespace korvo
