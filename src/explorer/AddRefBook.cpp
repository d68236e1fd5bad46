// The add-reference-book dialog (see the header).
#include "explorer/AddRefBook.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "model/GisDatabases.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Base and extension (with its point) of a table name.
std::pair<std::string_view, std::string_view> SplitRefBookTableName(std::string_view name) {
    // The last point decides, so "a.b.dbf" splits into "a.b" and ".dbf". The extension keeps its
    // point, so base plus extension gives the name back. Both views look into the caller's
    // characters, which must outlive them.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// A strict "less" that ignores case, as std::sort needs: names that differ only in case count as
// equal, neither before the other.
bool LessRefBookTableName(const std::string& a, const std::string& b) {
    return AnsiCompareText(a, b) < 0;
}

} // namespace

// "roads" matches "Roads.DBF", because it borrows ".DBF" before the comparison, but "roads.db" and
// "roads.dbf" do not match. The relation is therefore not transitive: "roads" matches both of
// those names, though they don't match each other. Don't use it for sorting or for grouping names.
bool RefBookTableNamesMatch(std::string_view a, std::string_view b) {
    if (AnsiSameText(a, b)) return true;
    auto [baseA, extA] = SplitRefBookTableName(a);
    auto [baseB, extB] = SplitRefBookTableName(b);
    // At most one of these two lines changes anything. If both extensions are empty, they stay
    // empty and the bases alone are compared. A name ending in a point has the extension "." and
    // borrows nothing.
    if (extA.empty()) extA = extB;
    if (extB.empty()) extB = extA;
    return AnsiSameText(std::string(baseA) + std::string(extA), std::string(baseB) + std::string(extB));
}

std::vector<std::string> FreeRefBookTables(const std::vector<std::string>& names,
                                           const std::vector<std::string>& used) {
    std::vector<std::string> free;
    for (const std::string& name : names) {
        // The loose match is wanted here: a book that stores "roads" also takes "roads.dbf" out of
        // the candidates.
        const bool taken = std::any_of(used.begin(), used.end(),
                                       [&](const std::string& u) { return RefBookTableNamesMatch(name, u); });
        // Duplicates are judged by the whole name without case, not by the loose match, so
        // "roads.db" and "roads.dbf" can both be offered. Of "Roads" and "ROADS" the one that
        // comes first is kept.
        const bool known = std::any_of(free.begin(), free.end(),
                                       [&](const std::string& f) { return AnsiSameText(f, name); });
        if (!taken && !known) free.push_back(name);
    }
    std::sort(free.begin(), free.end(), &LessRefBookTableName);
    return free;
}

// The static casts rely on each provider holding only objects of its own kind. A table used by
// both kinds is listed twice, which does no harm to the search in FreeRefBookTables.
std::vector<std::string> UsedRefBookTables(TGisDatabase& database) {
    std::vector<std::string> used;
    const TStoredObjectProvider& tables = database.GetProvider(sokSemTables);
    for (int i = 0; i < tables.GetCount(); ++i) used.push_back(static_cast<TSemTable*>(tables.Item(i))->TableName);
    const TStoredObjectProvider& books = database.GetProvider(sokRefBooks);
    for (int i = 0; i < books.GetCount(); ++i) used.push_back(static_cast<TRefBook*>(books.Item(i))->TableName);
    return used;
}

TAddRefBookForm::TAddRefBookForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle("Добавление справочника");
    setSizeGripEnabled(true);
    SetFormPosition(this, poScreenCenter);
    auto* const layout = new QVBoxLayout(this);
    CreateNew = new QRadioButton("Создать новый справочник", this);
    AddExisting = new QRadioButton("Добавить существующий", this);
    TableList = new QListWidget(this);
    RefBookNameEdit = new QLineEdit(this);
    // The starting state is set before the signals are connected, so ModeChangeClick does not run
    // for it and the two fields below are disabled by hand.
    CreateNew->setChecked(true);
    TableList->setEnabled(false);
    RefBookNameEdit->setEnabled(false);
    layout->addWidget(CreateNew);
    layout->addWidget(AddExisting);
    layout->addWidget(TableList, 1);
    layout->addWidget(RefBookNameEdit);
    auto* const buttons = new QDialogButtonBox(this);
    OK = buttons->addButton("ОК", QDialogButtonBox::AcceptRole);
    Cancel = buttons->addButton("Отмена", QDialogButtonBox::RejectRole);
    OK->setDefault(true);
    layout->addWidget(buttons);
    connect(OK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(Cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // The two buttons exclude each other, so one switch fires both signals and ModeChangeClick
    // runs twice. That is harmless, as it only copies the current state.
    connect(CreateNew, &QRadioButton::toggled, this, [this] { ModeChangeClick(); });
    connect(AddExisting, &QRadioButton::toggled, this, [this] { ModeChangeClick(); });
    connect(TableList, &QListWidget::itemClicked, this, [this] { TableListClick(); });
}

void TAddRefBookForm::Init(TGisDatabase& database) {
    // Only the pointer is kept, for the check in done(), so the database must outlive the dialog's
    // use.
    database_ = &database;
    freeTables_ = FreeRefBookTables(database.SemDataClient().GetTableNames(false), UsedRefBookTables(database));
    TableList->clear();
    for (const std::string& name : freeTables_) TableList->addItem(QString::fromStdString(name));
    const bool any = !freeTables_.empty();
    // Without candidates the existing-table mode can't be chosen. With them the list is enabled
    // even while CreateNew is checked, so that a click on a table can switch the mode by itself.
    AddExisting->setEnabled(any);
    TableList->setEnabled(any);
}

void TAddRefBookForm::ModeChangeClick() {
    const bool existing = AddExisting->isChecked();
    TableList->setEnabled(existing);
    RefBookNameEdit->setEnabled(existing);
}

void TAddRefBookForm::TableListClick() {
    QListWidgetItem* const item = TableList->currentItem();
    if (!AddExisting->isEnabled() || !item) return;
    // This fires toggled, and ModeChangeClick then enables the name field before the text is put
    // in.
    AddExisting->setChecked(true);
    RefBookNameEdit->setText(item->text());
}

// Returning without calling the base method keeps the dialog open, so the user can correct the
// name. Cancelling, or OK with CreateNew checked, skips the checks.
void TAddRefBookForm::done(int result) {
    if (result == mrOk && AddExisting->isChecked()) {
        const std::string name = RefBookNameEdit->text().toStdString();
        if (Trim(name).empty()) {
            AppMessageBox(AddRefBookNoTableText, MB_OK | MB_ICONERROR);
            return;
        }
        // Before Init there is no database to ask, and the existence check is skipped.
        if (database_ && !database_->SemDataClient().TableExists(name)) {
            AppMessageBox(AddRefBookNoSuchTableText, MB_OK | MB_ICONERROR);
            return;
        }
    }
    TExForm::done(result);
}

// The choice is written only after OK. TableName can be filled even when AddExisting is false,
// since the field keeps its text when the user goes back to CreateNew, so look at AddExisting
// first.
bool RunAddRefBookForm(TGisDatabase& database, TAddRefBookChoice& choice) {
    TAddRefBookForm form(DefaultOwnerWnd());
    form.Init(database);
    if (form.ShowModal() != mrOk) return false;
    choice.AddExisting = form.AddExisting->isChecked();
    choice.TableName = form.RefBookNameEdit->text().toStdString();
    return true;
}

} // namespace korvo
