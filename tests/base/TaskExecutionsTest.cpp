// Task executions: forwarding to activities, overview and logs, the
// formatting of log texts, termination, and the shared null execution.
#include "base/TaskExecutions.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"

namespace korvo {
namespace {

using Calls = std::vector<std::string>;

class TRecordingActivity : public TTaskActivity {
public:
    TRecordingActivity(Calls& calls, bool& terminated) : calls_(calls), terminated_(terminated) {}
    void BeginActivity(std::string_view caption, int32_t max) override {
        calls_.push_back("begin " + std::string(caption) + " " + std::to_string(max));
    }
    void SetCaption(std::string_view caption) override {
        calls_.push_back("caption " + std::string(caption));
    }
    void SetText(std::string_view text) override { calls_.push_back("text " + std::string(text)); }
    void Step() override { calls_.push_back("step"); }
    void EndActivity() override { calls_.push_back("end"); }
    bool Terminated() override {
        calls_.push_back("asked");
        return terminated_;
    }

private:
    Calls& calls_;
    bool& terminated_;
};

class TRecordingOverview : public TTaskOverview {
public:
    explicit TRecordingOverview(Calls& calls) : calls_(calls) {}
    void AddStage(const TTaskStage& stage) override {
        calls_.push_back("stage " + stage.Key + "=" + stage.Caption);
    }
    void StartStage(std::string_view key) override { calls_.push_back("start " + std::string(key)); }

private:
    Calls& calls_;
};

// Records the entries written to it.
class TEntryRecordingLog : public TLog {
public:
    explicit TEntryRecordingLog(Calls& calls) : calls_(calls) {}
    void DoWrite(TLogLevel level, std::string_view text) override {
        calls_.push_back(std::to_string(level) + " " + std::string(text));
    }

private:
    Calls& calls_;
};

TEST(TaskExecution, ForwardsProgressStagesAndLogEntries) {
    Calls calls, log;
    bool never = false;
    TRecordingOverview* overview = new TRecordingOverview(calls);
    {
        TTaskExecution execution(overview, {new TRecordingActivity(calls, never)}, {new TEntryRecordingLog(log)});
        const TTaskStage stages[] = {TaskStage("read", "Чтение"), TaskStage("write", "Запись")};
        overview->AddStages(stages);
        execution.StartStage("read");
        execution.BeginActivityFmt("Слой %d", {3}, 10);
        execution.Tick();
        execution.Step();
        execution.SetCaptionFmt("%s!", {"done"});
        execution.EndActivity();
        execution.Inform("i");
        execution.WarningFmt("w%d", {2});
        execution.WarnException(EAbort("stopped"));
        execution.Error("e");
        execution.LogException(EConvertError("bad"));
        EXPECT_FALSE(execution.IsTerminated());
        EXPECT_EQ(overview->RefCount(), 1);
    }
    EXPECT_EQ(calls, (Calls{"stage read=Чтение", "stage write=Запись", "start read", "begin Слой 3 10",
                            "caption ", "step", "caption done!", "end", "asked"}));
    EXPECT_EQ(log, (Calls{"0 i", "1 w2", "1 stopped", "2 e", "2 bad"}));
}

TEST(TaskExecution, PlainLogTextsAreFormats) {
    Calls log;
    const auto execution =
        TTaskExecution::CreateSimple(nullptr, GetNullTaskActivity(), new TEntryRecordingLog(log));
    EXPECT_THROW(execution->Inform("done 100%"), EConvertError);
    execution->Inform("done 100%%");
    EXPECT_EQ(log, (Calls{"0 done 100%"}));
}

TEST(TaskExecution, Termination) {
    Calls calls;
    bool first = false, second = true;
    TTaskExecution execution(
        nullptr, {new TRecordingActivity(calls, first), new TRecordingActivity(calls, second)}, {});
    EXPECT_TRUE(execution.IsTerminated());
    execution.Step(); // Options 0: progress goes on
    execution.SetOptions(TaskRaiseWhenTerminated);
    for (auto call : std::initializer_list<void (*)(TTaskExecution&)>{
             [](TTaskExecution& e) { e.Step(); }, [](TTaskExecution& e) { e.Tick(); },
             [](TTaskExecution& e) { e.BeginActivity("x", 1); },
             [](TTaskExecution& e) { e.StartStage("k"); }}) {
        try {
            call(execution);
            ADD_FAILURE();
        } catch (const EExecutionTerminated& e) {
            EXPECT_EQ(e.Message(), "Процесс остановлен");
        }
    }
    calls.clear();
    execution.EndActivity(); // closes without asking
    EXPECT_EQ(calls, (Calls{"end", "end"}));
    second = false;
    EXPECT_FALSE(execution.IsTerminated());
    execution.Step();
}

TEST(TaskExecution, NullExecutionDoesNothing) {
    TTaskExecution& execution = GetNullTaskExecution();
    EXPECT_EQ(&execution, &GetNullTaskExecution());
    execution.BeginActivity("a", 5);
    execution.Step();
    execution.StartStage("s");
    execution.Inform("nothing");
    execution.EndActivity();
    EXPECT_FALSE(execution.IsTerminated());
    EXPECT_EQ(execution.Log()->Member(0), GetNullLog());
    EXPECT_EQ(execution.Overview(), GetNullTaskOverview());

    TTaskExecution empty(nullptr, {nullptr}, {nullptr}); // nil members are left out
    EXPECT_EQ(empty.Activity()->Count(), 0);
    EXPECT_EQ(empty.Log()->Count(), 0);
    empty.StartStage("s");
    empty.Inform("x");
    EXPECT_FALSE(empty.IsTerminated());
}

} // namespace
} // namespace korvo
