// Task executions, activity groups and the shared null objects.
#include "base/TaskExecutions.h"

namespace korvo {

TTaskStage TaskStage(std::string_view key, std::string_view caption) {
    return TTaskStage{std::string(caption), std::string(key)};
}

void TTaskOverview::AddStages(std::span<const TTaskStage> stages) {
    for (const TTaskStage& stage : stages)
        AddStage(stage);
}

// ---- TTaskActivityGroup

TTaskActivityGroup::TTaskActivityGroup(std::initializer_list<TTaskActivity*> activities) {
    for (TTaskActivity* const activity : activities)
        Add(activity);
}

void TTaskActivityGroup::BeginActivity(std::string_view caption, int32_t max) {
    for (int i = 0; i < Count(); ++i)
        Member(i)->BeginActivity(caption, max);
}

void TTaskActivityGroup::SetCaption(std::string_view caption) {
    for (int i = 0; i < Count(); ++i)
        Member(i)->SetCaption(caption);
}

void TTaskActivityGroup::SetText(std::string_view text) {
    for (int i = 0; i < Count(); ++i)
        Member(i)->SetText(text);
}

void TTaskActivityGroup::Step() {
    for (int i = 0; i < Count(); ++i)
        Member(i)->Step();
}

void TTaskActivityGroup::EndActivity() {
    for (int i = 0; i < Count(); ++i)
        Member(i)->EndActivity();
}

bool TTaskActivityGroup::Terminated() {
    for (int i = 0; i < Count(); ++i) {
        if (Member(i)->Terminated()) return true;
    }
    return false;
}

void TTaskActivityGroup::ReleaseLinks() {
    members_.Clear();
    TTaskActivity::ReleaseLinks();
}

// ---- TTaskExecution

TTaskExecution::TTaskExecution(TTaskOverview* overview, std::initializer_list<TTaskActivity*> activities,
                               std::initializer_list<TLog*> logs) {
    TakeRef(overview_, overview);
    TakeRef(activity_, new TTaskActivityGroup(activities));
    TakeRef(log_, new TLogGroup(logs));
}

std::unique_ptr<TTaskExecution> TTaskExecution::CreateSimple(TTaskOverview* overview, TTaskActivity* activity,
                                                             TLog* log) {
    return std::make_unique<TTaskExecution>(overview, std::initializer_list<TTaskActivity*>{activity},
                                            std::initializer_list<TLog*>{log});
}

TTaskExecution::~TTaskExecution() {
    ReleaseRef(log_);
    ReleaseRef(activity_);
    ReleaseRef(overview_);
}

void TTaskExecution::BeginActivity(std::string_view caption, int32_t max) {
    CheckTerminated();
    activity_->BeginActivity(caption, max);
}

void TTaskExecution::BeginActivityFmt(std::string_view format, std::initializer_list<FormatArg> args,
                                      int32_t max) {
    CheckTerminated();
    activity_->BeginActivity(Format(format, args), max);
}

void TTaskExecution::SetCaption(std::string_view caption) {
    CheckTerminated();
    activity_->SetCaption(caption);
}

void TTaskExecution::SetCaptionFmt(std::string_view format, std::initializer_list<FormatArg> args) {
    CheckTerminated();
    activity_->SetCaption(Format(format, args));
}

void TTaskExecution::Tick() {
    SetCaption({});
}

void TTaskExecution::Step() {
    CheckTerminated();
    activity_->Step();
}

void TTaskExecution::StartStage(std::string_view key) {
    CheckTerminated();
    if (overview_) overview_->StartStage(key);
}

void TTaskExecution::EndActivity() {
    activity_->EndActivity();
}

void TTaskExecution::InformFmt(std::string_view format, std::initializer_list<FormatArg> args) {
    log_->Write(llInform, Format(format, args));
}

void TTaskExecution::WarningFmt(std::string_view format, std::initializer_list<FormatArg> args) {
    log_->Write(llWarning, Format(format, args));
}

void TTaskExecution::WarnException(const std::exception& error) {
    log_->Write(llWarning, error.what());
}

void TTaskExecution::ErrorFmt(std::string_view format, std::initializer_list<FormatArg> args) {
    log_->Write(llError, Format(format, args));
}

void TTaskExecution::LogException(const std::exception& error) {
    log_->Write(llError, error.what());
}

bool TTaskExecution::IsTerminated() const {
    return activity_->Terminated();
}

void TTaskExecution::CheckTerminated() const {
    if ((options_ & TaskRaiseWhenTerminated) != 0 && activity_->Terminated())
        throw EExecutionTerminated("Процесс остановлен");
}

// ---- shared null objects

// The overview and activity keep the reference taken here until the program ends.
TTaskOverview* GetNullTaskOverview() {
    static TTaskOverview* const overview = TakeLastingRef(new TNullTaskOverview);
    return overview;
}

TTaskActivity* GetNullTaskActivity() {
    static TTaskActivity* const activity = TakeLastingRef(new TNullTaskActivity);
    return activity;
}

TTaskExecution& GetNullTaskExecution() {
    static const std::unique_ptr<TTaskExecution> execution =
        TTaskExecution::CreateSimple(GetNullTaskOverview(), GetNullTaskActivity(), GetNullLog());
    return *execution;
}

} // namespace korvo
