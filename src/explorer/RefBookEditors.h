// The contents window of a reference book: its rows in a TRefBookTableView,
// a toolbar to add and delete a row, search and export, and the record count
// at opening in the status bar. The window remembers its bounds per book in
// the project preferences and frees itself when closed.
#pragma once

#include "base/RefObjects.h"
#include "baseui/FormUtils.h"

class QAction;
class QLabel;
class QStatusBar;
class QToolBar;

namespace korvo {

class TGisDatabase;
class TPrefs;
class TRefBook;
class TRefBookTableView;

inline constexpr const char* RefBookFormBoundsName = "RefBookForm.Bounds";
inline constexpr const char* RefBookRecordCountFormat = "%d записей";
// The project scope of the preferences.
constexpr uint8_t RefBookFormPrefsScope = 3;

class TRefBookForm : public TNonModalForm {
    Q_OBJECT
public:
    TRefBookForm(QObject* owner, TGisDatabase* database);
    ~TRefBookForm() override;

    TRefBookTableView* View() const noexcept { return view_; }
    TRefBook* RefBook() const noexcept { return refBook_.Get(); }
    TPrefs* Prefs() const noexcept { return prefs_; }
    // Tests give their own preferences.
    void SetPrefs(TPrefs* prefs);
    // Shows book: the caption and the record count.
    void Init(TRefBook* book);

    QToolBar* MainBar = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusText = nullptr;
    QAction* ActionsAddRecord = nullptr;
    QAction* ActionsDeleteRecord = nullptr;
    QAction* QuickSearchAction = nullptr;
    QAction* ExportToExcelAction = nullptr;

    void AddRecordExecute();
    void DeleteRecordExecute();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void StoreBounds();

    TGisDatabase* database_ = nullptr;
    TPrefs* prefs_ = nullptr;
    TRefBookTableView* view_ = nullptr;
    ComPtr<TRefBook> refBook_;
    bool boundsRestored_ = false;
};

} // namespace korvo
