// The import wizard "Импорт данных": page 0 ticks the maps and layers,
// reference books and accounts of an exchange file in a three-state check
// tree, page 1 takes the eight options and shows how many table and field
// names the import will correct, page 2 runs TImportXEF (ImportXEF.h) with
// the stage list, the activity and sub-activity progress and the warning
// and error counts. The page tabs are hidden: the buttons alone move.
//
// Three small classes connect the importer's task execution to the form:
// the stage list (StepByStepTaskOverviews.h), TImportGisDataActivity for
// the progress and TImportGisLog, which counts and forwards log lines.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/Logs.h"
#include "base/TaskExecutions.h"
#include "baseui/FormUtils.h"
#include "baseui/VirtualTrees.h"
#include "platform/Streams.h"
#include "queries/ImportXEF.h"

namespace korvo {

class TGisDatabase;
class TStepByStep;
class TImportGisDataForm;

class TImportGisDataActivity : public TTaskActivity {
public:
    // Keeps the wait window hidden rather than freed while it lives.
    explicit TImportGisDataActivity(TImportGisDataForm& form);

    void BeginActivity(std::string_view caption, int32_t max) override;
    void SetCaption(std::string_view text) override;
    void SetText(std::string_view text) override;
    void Step() override;
    void EndActivity() override;
    bool Terminated() override;

protected:
    ~TImportGisDataActivity() override;

private:
    TImportGisDataForm& form_;
    int depth_ = 0;
    int32_t subMax_ = 0;
    int32_t subPosition_ = 0;
    uint8_t oldFormMode_;
};

class TImportGisLog : public TLog {
public:
    TImportGisLog(TImportGisDataForm& form, TLog& inner);

    int32_t Warnings() const noexcept { return warnings_; }
    int32_t Errors() const noexcept { return errors_; }

    void DoWrite(TLogLevel level, std::string_view text) override;
    // The counts go back to 0; the inner log keeps its lines.
    void Clear() override;
    void Close() override;

protected:
    ~TImportGisLog() override = default;

private:
    void ShowCounts();

    TImportGisDataForm& form_;
    ComPtr<TLog> inner_;
    int32_t warnings_ = 0;
    int32_t errors_ = 0;
};

class TImportGisDataForm : public TExForm {
    Q_OBJECT
public:
    explicit TImportGisDataForm(QWidget* parent = nullptr);
    ~TImportGisDataForm() override;

    // Asks for the file; false when the dialog was cancelled. Reads the file
    // and fills the tree; errors propagate.
    bool Init(TGisDatabase& database);

    QStackedWidget* Pages;
    // Page 0.
    TVirtualStringTree* ObjectsTree;
    QAction* FindAction;
    // Page 1, in the order of TImportOptions' wizard list.
    QCheckBox* RastersCheck;
    QCheckBox* MapObjectsCheck;
    QCheckBox* RefBookDataCheck;
    QCheckBox* SemDataCheck;
    QCheckBox* ACLCheck;
    QCheckBox* MapsToProjectCheck;
    QCheckBox* TopoLinksCheck;
    QCheckBox* RedefineCheck;
    QWidget* CorrectionsPanel;
    QLabel* CorrectionsLabel;
    // Page 2.
    QLabel* StartLabel;
    TStepByStep* Steps;
    QLabel* ProgressLabel;
    QProgressBar* ProgressBar;
    QLabel* SubProcessLabel;
    QLabel* SubCountLabel;
    QProgressBar* SubProgressBar;
    QWidget* LogPanel;
    QLabel* WarningsLabel;
    QLabel* ErrorsLabel;
    QAction* OpenLogAction;
    QAction* SaveLogAction;
    QPushButton* OpenLogButton;
    QPushButton* SaveLogButton;
    // Under the pages.
    QPushButton* BackButton;
    QPushButton* NextButton;
    QPushButton* CancelButton;

    TImportXEF* Importer() const noexcept { return importer_.get(); }
    TImportGisLog* Log() const noexcept { return log_.Get(); }
    TFileLog& FileLog() const { return *fileLog_; }
    bool Running() const noexcept { return running_; }
    bool Finished() const noexcept { return finished_; }
    bool StopRequested() const noexcept { return stop_; }
    // The corrections CheckNames gave when page 0 was left.
    const std::vector<std::string>& Corrections() const noexcept { return corrections_; }
    // The node of an import object; nil when the tree has none.
    PVirtualNode NodeOf(const TImportObject* object) const;
    PVirtualNode RootNode(int index) const { return roots_[size_t(index)]; }

    // The ticked nodes and their import-object ancestors.
    TSelectedImportObjectList Selection() const;
    void GoNext();
    void GoBack();
    void SaveLogTo(const std::string& fileName);
    // While an import runs: asks whether to stop it; otherwise closes.
    void reject() override;

private:
    friend class TImportGisDataActivity;
    friend class TImportGisLog;

    // What a node of the tree shows and stands for (nil object for a root).
    struct TNodeEntry {
        std::string Text;
        const TImportObject* Object;
    };
    static const TNodeEntry* EntryOf(PVirtualNode node);
    void FillTree();
    PVirtualNode AddObjectNode(PVirtualNode parent, const TImportObject* object, std::string text);
    void ApplyButtonRules();
    void ApplyMapObjectsRule();
    void RunImport();
    void ShowCounts(int32_t warnings, int32_t errors);

    TGisDatabase* database_ = nullptr;
    std::unique_ptr<TFileStream> stream_;
    std::string fileName_;
    ComPtr<TFileLog> fileLog_;
    ComPtr<TImportGisLog> log_;
    std::unique_ptr<TTaskExecution> execution_;
    std::unique_ptr<TImportXEF> importer_;
    std::array<PVirtualNode, 3> roots_{};
    std::deque<TNodeEntry> entries_; // stable addresses: the nodes' data
    std::vector<PVirtualNode> nodes_;   // in the order they were added
    std::vector<std::string> corrections_;
    bool running_ = false;
    bool finished_ = false;
    bool stop_ = false;
};

// Shows the wizard over the open database (nothing when the file dialog is
// cancelled); the form is freed in every case.
void ShowImportGisDataForm(TGisDatabase& database, QWidget* parent = nullptr);

} // namespace korvo
