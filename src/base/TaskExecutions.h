// TaskExecutions: the context handed to long algorithms. Through a
// TTaskExecution an algorithm reports progress to activities (captions,
// texts, steps; BeginActivity/EndActivity nest), moves through the named
// stages of an overview, writes log entries (Logs.h) and learns whether the
// user asked it to stop. What shows the progress and where the log goes are
// pluggable counted objects; a caller with nothing to show passes the shared
// null execution.
//
// Stopping is cooperative: algorithms poll IsTerminated between units of
// work. With bit 0 of Options set, the progress calls also raise
// EExecutionTerminated "Процесс остановлен" once an activity reports
// termination; EndActivity never raises, so it can close an activity while
// unwinding.
//
// An execution, its overview and activities belong to the thread that runs
// the task and take no lock; the logs lock themselves.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/Logs.h"
#include "base/RefObjects.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

struct TTaskStage {
    std::string Caption;
    std::string Key;
};

TTaskStage TaskStage(std::string_view key, std::string_view caption);

// The stages of a task.
class TTaskOverview : public TRefObject {
public:
    virtual void AddStage(const TTaskStage& stage) = 0;
    // AddStage for each, in order.
    virtual void AddStages(std::span<const TTaskStage> stages);
    virtual void StartStage(std::string_view key) = 0;

protected:
    ~TTaskOverview() override = default;
};

// One display of progress.
class TTaskActivity : public TRefObject {
public:
    virtual void BeginActivity(std::string_view caption, int32_t max) = 0;
    // An empty caption only refreshes the display.
    virtual void SetCaption(std::string_view caption) = 0;
    virtual void SetText(std::string_view text) = 0;
    virtual void Step() = 0;
    virtual void EndActivity() = 0;
    virtual bool Terminated() = 0;

protected:
    ~TTaskActivity() override = default;
};

// Forwards every call to each member in order; terminated when any member is
// (asked in order until one is). Holds a reference on each member.
class TTaskActivityGroup : public TTaskActivity {
public:
    explicit TTaskActivityGroup(std::initializer_list<TTaskActivity*> activities = {});

    // nil is ignored.
    void Add(TTaskActivity* activity) {
        if (activity) members_.Add(activity);
    }
    int Count() const { return members_.Count(); }
    TTaskActivity* Member(int index) const { return static_cast<TTaskActivity*>(members_.Get(index)); }

    void BeginActivity(std::string_view caption, int32_t max) override;
    void SetCaption(std::string_view caption) override;
    void SetText(std::string_view text) override;
    void Step() override;
    void EndActivity() override;
    bool Terminated() override;
    void ReleaseLinks() override;

protected:
    ~TTaskActivityGroup() override = default;

private:
    TRefObjectList members_{false};
};

class TNullTaskOverview : public TTaskOverview {
public:
    void AddStage(const TTaskStage&) override {}
    void StartStage(std::string_view) override {}

protected:
    ~TNullTaskOverview() override = default;
};

// Does nothing and is never terminated.
class TNullTaskActivity : public TTaskActivity {
public:
    void BeginActivity(std::string_view, int32_t) override {}
    void SetCaption(std::string_view) override {}
    void SetText(std::string_view) override {}
    void Step() override {}
    void EndActivity() override {}
    bool Terminated() override { return false; }

protected:
    ~TNullTaskActivity() override = default;
};

KORVO_DECLARE_EXCEPTION(EExecutionTerminated, Exception);

// Options bit 0: the progress calls raise EExecutionTerminated once an
// activity reports termination.
constexpr uint8_t TaskRaiseWhenTerminated = 0x01;

class TTaskExecution {
public:
    // Takes a reference on overview (nil: stages go nowhere), groups the
    // activities and the logs.
    TTaskExecution(TTaskOverview* overview, std::initializer_list<TTaskActivity*> activities,
                   std::initializer_list<TLog*> logs);
    static std::unique_ptr<TTaskExecution> CreateSimple(TTaskOverview* overview, TTaskActivity* activity,
                                                        TLog* log);
    ~TTaskExecution();
    TTaskExecution(const TTaskExecution&) = delete;
    TTaskExecution& operator=(const TTaskExecution&) = delete;

    TTaskOverview* Overview() const noexcept { return overview_; }
    TTaskActivityGroup* Activity() const noexcept { return activity_; }
    TLogGroup* Log() const noexcept { return log_; }
    uint8_t Options() const noexcept { return options_; }
    void SetOptions(uint8_t options) noexcept { options_ = options; }

    // Progress: each checks termination first (CheckTerminated).
    void BeginActivity(std::string_view caption, int32_t max);
    void BeginActivityFmt(std::string_view format, std::initializer_list<FormatArg> args, int32_t max);
    void SetCaption(std::string_view caption);
    void SetCaptionFmt(std::string_view format, std::initializer_list<FormatArg> args);
    // SetCaption with an empty caption: called inside long loops.
    void Tick();
    void Step();
    void StartStage(std::string_view key);
    // Never checks termination.
    void EndActivity();

    // Logging at llInform, llWarning and llError. The plain forms are formats
    // without arguments: a "%" in their text must be doubled.
    void Inform(std::string_view text) { InformFmt(text, {}); }
    void InformFmt(std::string_view format, std::initializer_list<FormatArg> args);
    void Warning(std::string_view text) { WarningFmt(text, {}); }
    void WarningFmt(std::string_view format, std::initializer_list<FormatArg> args);
    void WarnException(const std::exception& error);
    void Error(std::string_view text) { ErrorFmt(text, {}); }
    void ErrorFmt(std::string_view format, std::initializer_list<FormatArg> args);
    void LogException(const std::exception& error);

    // Whether an activity reports termination; never raises.
    bool IsTerminated() const;
    // Raises EExecutionTerminated "Процесс остановлен" when Options asks for
    // it and an activity reports termination.
    void CheckTerminated() const;

private:
    TTaskOverview* overview_ = nullptr;
    TTaskActivityGroup* activity_ = nullptr;
    TLogGroup* log_ = nullptr;
    uint8_t options_ = 0;
};

// One activity with a caption and no maximum, ended when the object goes
// (EndActivity never raises, so ending it from the destructor is safe).
class TOperationActivity {
public:
    TOperationActivity(TTaskExecution& taskExecution, std::string_view caption) : taskExecution_(taskExecution) {
        taskExecution_.BeginActivity(caption, -1);
    }
    ~TOperationActivity() { taskExecution_.EndActivity(); }
    TOperationActivity(const TOperationActivity&) = delete;
    TOperationActivity& operator=(const TOperationActivity&) = delete;

private:
    TTaskExecution& taskExecution_;
};

// Shared null objects, made on the first call and kept until the program ends.
TTaskOverview* GetNullTaskOverview();
TTaskActivity* GetNullTaskActivity();
// The null overview, activity and log: every call does nothing.
TTaskExecution& GetNullTaskExecution();

} // namespace korvo
