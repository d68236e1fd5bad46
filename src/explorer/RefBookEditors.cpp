// The contents window of a reference book (see the header).
#include "explorer/RefBookEditors.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "base/Prefs.h"
#include "baseui/Application.h"
#include "baseui/ZeControlUtils.h"
#include "explorer/QuickSearches.h"
#include "explorer/RefBookTableViews.h"
#include "model/GisDatabases.h"
#include "model/ProjectViews.h"
#include "model/RefBooks.h"
#include "platform/SysUtils.h"

namespace korvo {

TRefBookForm::TRefBookForm(QObject* owner, TGisDatabase* database)
    : TNonModalForm(owner, nullptr), database_(database) {
    // Closing deletes the form, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Справочник");
    // Without a database or its project view prefs_ stays null, and the window bounds are neither
    // read nor written.
    if (database_)
        if (TProjectView* const projectView = FindProjectView(database_->NameSpace()))
            prefs_ = &projectView->Prefs();
    view_ = new TRefBookTableView(database_, this);
    if (prefs_) view_->SetPrefs(prefs_);

    MainBar = new QToolBar("Главный", this);
    const auto action = [this](const char* caption, const QKeySequence& key, auto handler) {
        auto* const result = new QAction(QString::fromUtf8(caption), this);
        result->setShortcut(key);
        result->setShortcutContext(Qt::WindowShortcut);
        connect(result, &QAction::triggered, this, [handler] { RunHandlingErrors(handler); });
        // Added to the window as well as to the toolbar, so that the shortcut still works when the
        // toolbar is hidden.
        addAction(result);
        MainBar->addAction(result);
        return result;
    };
    ActionsAddRecord = action("Добавить запись", {}, [this] { AddRecordExecute(); });
    ActionsDeleteRecord =
        action("Удалить запись", QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] { DeleteRecordExecute(); });
    // The source is asked for at each search. The result is not needed, as the search itself moves
    // the view's focus.
    QuickSearchAction = action("Поиск...", QKeySequence(Qt::CTRL | Qt::Key_F),
                               [this] { ShowQuickSearch(view_->GetQuickSearchSource()); });
    ExportToExcelAction = action("Сохранить в Excel...", {}, [this] { view_->ExportToExcel(); });

    StatusBar = new QStatusBar(this);
    StatusText = new QLabel(StatusBar);
    StatusBar->addWidget(StatusText, 1);

    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(MainBar);
    layout->addWidget(view_, 1);
    layout->addWidget(StatusBar);
    resize(600, 400);
}

// Covers a form deleted without being closed. The view is a child widget and still exists here,
// since children are deleted later, by the base class.
TRefBookForm::~TRefBookForm() {
    StoreBounds();
}

// Call it before the first show, which is when the stored bounds are read.
void TRefBookForm::SetPrefs(TPrefs* prefs) {
    prefs_ = prefs;
    view_->SetPrefs(prefs);
}

void TRefBookForm::Init(TRefBook* book) {
    if (book == refBook_.Get()) return;
    refBook_ = book;
    // A null book leaves the view and caption as they are, but turns off restoring and storing.
    if (!book) return;
    view_->SetRefBook(book);
    setWindowTitle(QString::fromStdString(book->Name + " (справочник)"));
    StatusText->setText(
        QString::fromStdString(Format(RefBookRecordCountFormat, {view_->DataController().RecordCount()})));
}

void TRefBookForm::AddRecordExecute() {
    view_->DataController().Insert();
}

void TRefBookForm::DeleteRecordExecute() {
    const int record = view_->FocusedRecord();
    if (record >= 0) view_->DataController().DeleteRecord(record);
}

void TRefBookForm::showEvent(QShowEvent* event) {
    TNonModalForm::showEvent(event);
    // Restores once only, so hiding and showing again keeps the user's size. A show without a book
    // leaves the flag unset for a later one.
    if (boundsRestored_ || !refBook_) return;
    boundsRestored_ = true;
    if (prefs_) {
        const std::string bounds =
            prefs_->ReadString(RefBookFormPrefsScope, refBook_->ID(), RefBookFormBoundsName, "");
        if (!bounds.empty()) SetFormBoundsFromStr(this, bounds, true);
    }
    view_->LoadLayout();
}

void TRefBookForm::closeEvent(QCloseEvent* event) {
    // Stored while the window is still open and has its bounds.
    StoreBounds();
    TNonModalForm::closeEvent(event);
}

void TRefBookForm::StoreBounds() {
    if (!refBook_) return;
    if (prefs_) prefs_->WriteString(RefBookFormPrefsScope, refBook_->ID(), RefBookFormBoundsName, FormBoundsToStr(this));
    view_->SaveLayout();
    // Marks the bounds as stored: after a close the destructor calls this again and returns at the
    // first line.
    refBook_ = nullptr;
}

} // namespace korvo
