// The task activity over the long-operation wait window.
#include "baseui/LongOperationTaskActivities.h"

#include "baseui/LongOperations.h"
#include "platform/CodePages.h"

namespace korvo {

std::string TLongOperationTaskActivity::JoinedCaption() const {
    std::string joined;
    for (size_t i = 0; i < captions_.size(); ++i) {
        if (i == 0)
            joined = captions_[0];
        else if (!AnsiSameText(captions_[i], captions_[i - 1]))
            joined += "\\" + captions_[i];
    }
    return joined;
}

void TLongOperationTaskActivity::UpdateTerminated() {
    if (!terminated_ && LongOperationForm()) terminated_ = LongOperationForm()->Terminated;
}

void TLongOperationTaskActivity::BeginActivity(std::string_view caption, int32_t) {
    if (!caption.empty()) captions_.emplace_back(caption);
    BeginLongOperationText(JoinedCaption(), showTerminateButton_);
}

void TLongOperationTaskActivity::SetCaption(std::string_view caption) {
    UpdateTerminated();
    if (!caption.empty() && !captions_.empty()) captions_.back() = caption;
    SetLongOperationText(JoinedCaption());
}

void TLongOperationTaskActivity::SetText(std::string_view text) {
    SetLongOperationText(std::string(text));
}

void TLongOperationTaskActivity::Step() {
    UpdateTerminated();
    LongOperationProcessMessages();
}

void TLongOperationTaskActivity::EndActivity() {
    UpdateTerminated();
    if (!captions_.empty()) captions_.pop_back();
    EndLongOperation();
}

bool TLongOperationTaskActivity::Terminated() {
    UpdateTerminated();
    return terminated_;
}

} // namespace korvo
