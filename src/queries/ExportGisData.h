// The export wizard "Экспорт данных": page 0 ticks maps and layers of the
// open project, reference books and accounts; page 1 confirms the reference
// books the chosen layers use; page 2 sets the options; page 3 runs the
// export (XEFWriters.h) with the step list, the count label and the log.
// The page tabs are hidden: the buttons alone move between pages.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "base/Logs.h"
#include "baseui/FormUtils.h"
#include "baseui/Progresses.h"
#include "queries/ExportGisDataItems.h"
#include "queries/XEFWriters.h"

namespace korvo {

class TGisDatabase;
class TProjectView;
class TTheme;

class TExportGisDataForm : public TExForm {
    Q_OBJECT
public:
    explicit TExportGisDataForm(QWidget* parent = nullptr);
    ~TExportGisDataForm() override;

    // Builds the items from the project view (maps and layers in view order;
    // may be nil), the reference books and the accounts, and fills the tree.
    void Init(TGisDatabase& database, TTheme* theme, TProjectView* projectView);

    QStackedWidget* Pages;
    // Page 0.
    QTreeWidget* ObjectsTree;
    QAction* CheckVisibleAction;
    QAction* UncheckVisibleAction;
    QAction* FindAction;
    // Page 1.
    QTreeWidget* RefbooksTree;
    // Page 2.
    std::array<QRadioButton*, 3> MapObjectsRadio; // "Не надо", "Все", "Вписанные"
    QCheckBox* RasterBindingsCheck;
    QCheckBox* SemDataCheck;
    QCheckBox* RefbookDataCheck;
    QCheckBox* RightsCheck;
    QCheckBox* TopoLinksCheck;
    QCheckBox* PasswordsCheck;
    // Page 3.
    TStepByStep* Steps;
    QLabel* CountLabel;
    QPushButton* OpenLogButton;
    QPushButton* SaveLogButton;
    // Under the pages.
    QPushButton* BackButton;
    QPushButton* NextButton;
    QPushButton* CancelButton;

    const std::vector<ComPtr<TExpMapInfo>>& Maps() const { return maps_; }
    const std::vector<ComPtr<TExpInfo>>& Refbooks() const { return refbooks_; }
    const std::vector<ComPtr<TExpAccountInfo>>& Accounts() const { return accounts_; }
    TFileLog& Log() const { return *log_; }
    // The rectangle "Вписанные" exports the objects of (the map window's).
    Geomet::TDRect VisibleRect{};

    int MapObjectsIndex() const;
    void SetMapObjectsIndex(int index);
    void GoNext();
    void GoBack();
    // Runs the export to fileName (the file dialog's choice).
    void RunExport(const std::string& fileName);
    void SaveLogTo(const std::string& fileName);
    // The tree's items: the node's item, nil for roots.
    TExpInfo* ItemOf(QTreeWidgetItem* node) const;
    // Closing is refused while an export runs (window messages go through then).
    void reject() override;

private:
    void FillTree();
    void ApplyRadioRule();
    void ApplyButtonRules();
    void TakeSelection();
    bool CollectUsedRefbooks();
    void TakeRefbookChoices();
    void SetVisibleLayers(bool check);
    void NodeChanged(QTreeWidgetItem* node);
    TXEFExportSelection Selection() const;
    TXEFExportOptions Options() const;

    TGisDatabase* database_ = nullptr;
    ComPtr<TTheme> theme_;
    TProjectView* projectView_ = nullptr;
    ComPtr<TFileLog> log_;
    std::vector<ComPtr<TExpMapInfo>> maps_;
    std::vector<ComPtr<TExpInfo>> refbooks_;
    std::vector<ComPtr<TExpAccountInfo>> accounts_;
    std::vector<ComPtr<TExpIDMapperInfo>> idMappers_;
    std::vector<std::string> lastSelectedLayers_;
    bool filling_ = false;
    bool running_ = false;
};

// Creates the wizard over the open database and the map window's theme,
// shows it modally and frees it.
void ShowExportGisDataWizard(TGisDatabase& database, TTheme* theme, TProjectView* projectView,
                             QWidget* parent = nullptr);

} // namespace korvo
