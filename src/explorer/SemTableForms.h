// The attribute table window: one attribute table of a layer as a grid, every
// object of the table's layer and every data field of the table. It hosts a
// map-objects table view, keeps the grid and map selections in step on
// request, prints, exports to Excel, shows column statistics and quick
// search, and reports load progress and counts in its status bar. Missing
// reference books go to the window's own error manager, whose indicator sits
// on the window. The bounds are kept per table in the project preferences.
// Several windows may be open at once, even for one table. Main thread only.
#pragma once

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

#include "base/ErrorResolvers.h"
#include "baseui/FormUtils.h"
#include "explorer/MapObjectsTableViews.h"
#include "model/SemTables.h"

class QAction;
class QLabel;
class QProgressBar;
class QStatusBar;
class QToolBar;

namespace korvo {

class TProjectMapWindow;

inline constexpr const char* SemTableFormCaption = "Семантическая таблица";
inline constexpr const char* SemTableFormBoundsKey = "SemTableForm.Bounds";
inline constexpr const char* SemTableFormCountsFormat = "%d объектов, %d записей";
inline constexpr const char* SemTableFormLoadingText = "Загрузка...";
inline constexpr const char* SemTableFormClosedText =
    "Нет соединения с сервером данных: таблица показывает данные на момент разрыва, изменения не сохраняются.";

class TSemTableForm : public TNonModalForm {
    Q_OBJECT
public:
    TSemTableForm(QObject* owner, QWidget* parentWnd);
    // Stores the bounds and the layout of the table.
    ~TSemTableForm() override;

    QWidget* Grid = nullptr;
    QWidget* GridLevel = nullptr;
    QStatusBar* StatusBar = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* CountsPanel = nullptr;
    QLabel* LoadProgressPanel = nullptr;
    QToolBar* MainBar = nullptr;
    QAction* ActionsMapSync = nullptr;
    QAction* PrintPreviewAction = nullptr;
    QAction* ExportToExcelAction = nullptr;
    QAction* CalculateSummariesAction = nullptr;
    QAction* QuickSearchAction = nullptr;

    void Init(TProjectMapWindow* mapWindow, TSemTable* table);
    void Load(TSemTable* table);
    void Reload();
    void ShowCounts(int32_t objects, int32_t records);
    void ShowLoadProgress(int32_t position, int32_t maximum, const std::string& text);

    void ActionsMapSyncExecute();
    void PrintPreviewActionExecute();
    void ExportToExcelActionExecute();
    void CalculateSummariesActionExecute();
    void QuickSearchActionExecute();

    TMapObjectsTableView* View() const noexcept { return view_; }
    TSemTable* Table() const noexcept { return table_.Get(); }
    TErrorManager& Errors() noexcept { return *errorManager_; }

private:
    QAction* AddAction(const char* name, const char* caption, void (TSemTableForm::*handler)());
    void StoreState();

    ComPtr<TSemTable> table_;
    QPointer<TProjectMapWindow> mapWindow_;
    TMapObjectsTableView* view_ = nullptr;
    std::unique_ptr<TErrorManager> errorManager_;
};

// Makes the window (owned by the application), initialises it for the table
// of the map window's database and shows it; a window whose Init fails is
// freed and the error passed on.
TSemTableForm* ShowSemTableForm(TProjectMapWindow* mapWindow, TSemTable* table);
// The unit's start-up: the attribute tables menu of the map window opens its
// tables through ShowSemTableForm.
void InitSemTableFormsUnit();

} // namespace korvo
