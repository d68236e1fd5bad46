// The window of an object set: the members as a grid of map objects with the
// chosen attribute columns (a TMapObjectsTableView), the set's actions on a
// toolbar, the dialog of the shown columns, and the drop target of the
// map-object exchange. Refreshes of the contents are posted once to the
// thread's message queue and handled together. Closing the window frees it;
// its destruction removes the set from its manager. Main thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "queries/ObjectSets.h"

class QAction;
class QLabel;
class QMimeData;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QDialogButtonBox;

namespace korvo {

class TMessageBasedDelayedEvent;

inline constexpr const char* ObjectSetFormCaption = "Набор";
inline constexpr const char* ObjectSetEmptyText = "Набор не содержит объектов";
inline constexpr const char* ObjectSetLoadingText = "Загрузка...";
inline constexpr const char* ObjectSetCountsFormat = "%d объектов, %d записей";
inline constexpr const char* ObjectSetFileFilter =
    "Файлы идентификаторов объектов (*.koi)|*.koi|XML-файлы (*.xml)|*.xml|Все файлы (*.*)|*.*";
inline constexpr const char* ObjectSetOpenTitle = "Выбор файла";
inline constexpr const char* ObjectSetSaveTitle = "Сохранение в файл";
inline constexpr const char* ObjectSetRenameTitle = "Название набора";
inline constexpr const char* ObjectSetRenamePrompt = "Введите новое название";
inline constexpr const char* ObjectSetColumnsTitle = "Отображаемые поля";
inline constexpr const char* ObjectSetSpecialColumns = "Специальные";
inline constexpr const char* ObjectSetNoViewRightsText =
    "Некоторые выбранные Вами поля содержатся в семантических таблицах, для которых у Вас нет прав на просмотр "
    "данных. Такие поля не будут включены в список отображаемых полей.";

// The check tree of "Отображаемые поля": one top node per attribute table
// and "Специальные" for the columns without a table.
class TObjectSetColumnsDialog : public QDialog {
    Q_OBJECT
public:
    TObjectSetColumnsDialog(const TObjectSetFieldParamsList& columns, QWidget* parent = nullptr);

    QTreeWidget* Tree = nullptr;
    QDialogButtonBox* Buttons = nullptr;
    // The check state of each column, in list order.
    std::vector<bool> Checks() const;
    // Checks the column at index of the list.
    void SetCheck(int index, bool value);

private:
    std::vector<QTreeWidgetItem*> items_; // one per column
};

class TObjectSetForm : public TNonModalForm {
    Q_OBJECT
public:
    TObjectSetForm(QObject* owner, QWidget* parentWnd);
    ~TObjectSetForm() override;

    QToolBar* MainBar = nullptr;
    QWidget* MiddlePanel = nullptr;
    QLabel* EmptyPanel = nullptr;
    QLabel* LoadProgressPanel = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* CountsPanel = nullptr;
    QAction* ActionsAddAll = nullptr;
    QAction* ActionsAddMapSelection = nullptr;
    QAction* ActionsRemoveAll = nullptr;
    QAction* ActionsRemoveMapSelection = nullptr;
    QAction* ActionsRemoveTableSelection = nullptr;
    QAction* ActionsLoadFromFile = nullptr;
    QAction* ActionsSaveToFile = nullptr;
    QAction* ActionsExportData = nullptr;
    QAction* ActionsRename = nullptr;
    QAction* ActionsSelectColumns = nullptr;
    QAction* ActionsSelectOnMap = nullptr;
    QAction* ActionsExchange = nullptr;
    QAction* ActionsMapSync = nullptr;
    QAction* PrintAction = nullptr;
    QAction* ExportToExcelAction = nullptr;
    QAction* CalculateSummariesAction = nullptr;
    QAction* QuickSearchAction = nullptr;

    // Binds the window to set, builds the columns and loads the members.
    void Init(TObjectSet* set, const TSemFieldNameArray& columns);
    TObjectSet* Set() const noexcept { return set_; }
    TMapObjectsTableView* View() const noexcept { return view_; }
    const TObjectSetFieldParamsList& Columns() const noexcept { return columns_; }
    TObjectSetFieldParamsList& Columns() noexcept { return columns_; }
    bool RefreshPending() const noexcept { return refreshPending_; }
    // How many posted refreshes were handled.
    int RefreshCount() const noexcept { return refreshCount_; }

    // The set's side.
    void UpdateCaption();
    void ShowMembers(bool hasMembers);
    // Posts the contents refresh unless one is pending.
    void RequestRefresh();
    // The posted refresh (also called by tests).
    void RefreshContents();
    void BuildColumns(const TSemFieldNameArray& columns);
    void LoadMembers();
    // The shown columns built and loaded again.
    void RebuildColumns();
    // Lets the set go without touching it (the set is being freed).
    void DetachSet() noexcept { set_ = nullptr; }

    // The drop target (the middle panel and the grid): an exchanger the
    // set can accept; a drop replaces the members.
    bool CanTakeDrop(const QMimeData* data) const;
    void TakeDrop(const QMimeData* data);

    void ShowCounts(int32_t objects, int32_t records);
    void ShowLoadProgress(int32_t position, int32_t maximum, const std::string& text);
    // Every column's Visible from checks; the refusal text when a checked
    // column lies in a table the user may not view; then the rebuild.
    void ApplyColumnChecks(const std::vector<bool>& checks);

    void ActionsAddAllExecute();
    void ActionsAddMapSelectionExecute();
    void ActionsRemoveAllExecute();
    void ActionsRemoveMapSelectionExecute();
    void ActionsRemoveTableSelectionExecute();
    void ActionsLoadFromFileExecute();
    void ActionsSaveToFileExecute();
    void ActionsRenameExecute();
    void ActionsSelectColumnsExecute();
    void ActionsSelectOnMapExecute();
    void ActionsExchangeExecute();
    void ActionsMapSyncExecute();
    void PrintActionExecute();
    void ExportToExcelActionExecute();
    void CalculateSummariesActionExecute();
    void QuickSearchActionExecute();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* AddAction(const char* name, const char* caption, const char* hint, void (TObjectSetForm::*handler)());
    TVariantDynArray MemberIDs() const;

    TObjectSet* set_ = nullptr;
    TMapObjectsTableView* view_ = nullptr;
    TObjectSetFieldParamsList columns_;
    bool refreshPending_ = false;
    int refreshCount_ = 0;
    std::unique_ptr<TMessageBasedDelayedEvent> refreshEvent_;
};

} // namespace korvo
