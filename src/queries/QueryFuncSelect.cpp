// The function picker of the query builder.
#include "queries/QueryFuncSelect.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "platform/CodePages.h"
#include "queries/QueryFunctions.h"
#include "queries/QueryParsers.h"

namespace korvo {

namespace {

// Lets the user pick a function from two linked lists and keeps the picked line as text. Init
// stores the function space and fills the categories; a change of category refills the functions,
// which in turn refreshes the description and the OK button. Both lists are sorted for display, so
// their items carry a category ID or a function index as data, and row numbers are not used for
// lookup. The choice is recorded only when the form closes.
constexpr const char* kAllFuncCategories = "[Все]";
// The category of a line; -1 for "[Все]".
constexpr int kFuncCategoryRole = Qt::UserRole + 1;
// The function's index in the space, from which FunctionChanged fetches the description.
constexpr int kFuncIndexRole = Qt::UserRole + 2;

// Lines (text, data) into list, in the user's order without case.
void FillSortedFuncLines(QListWidget* list, std::vector<std::pair<std::string, int>> lines, int role) {
    // Stable, so lines with equal text keep the order they had in the space.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return AnsiCompareText(a.first, b.first) < 0; });
    for (const auto& [text, data] : lines) {
        // Constructing the item with the list as parent appends it and gives the list ownership.
        auto* item = new QListWidgetItem(QString::fromStdString(text), list);
        item->setData(role, data);
    }
}

} // namespace

TSelectFunctionForm::TSelectFunctionForm(QWidget* parent) : TExForm(parent) {
    setObjectName("SelectFunctionForm");
    setWindowTitle(QString::fromStdString("Выбор функции"));
    auto* layout = new QVBoxLayout(this);
    auto* lists = new QGridLayout();
    CategoryLbx = new QListWidget(this);
    CategoryLbx->setObjectName("CategoryLbx");
    FunctionLbx = new QListWidget(this);
    FunctionLbx->setObjectName("FunctionLbx");
    auto* categoryLabel = new QLabel(QString::fromStdString("&Категории"), this);
    categoryLabel->setBuddy(CategoryLbx);
    auto* functionLabel = new QLabel(QString::fromStdString("&Функции"), this);
    functionLabel->setBuddy(FunctionLbx);
    lists->addWidget(categoryLabel, 0, 0);
    lists->addWidget(functionLabel, 0, 1);
    lists->addWidget(CategoryLbx, 1, 0);
    lists->addWidget(FunctionLbx, 1, 1);
    lists->setColumnStretch(1, 2);
    layout->addLayout(lists, 1);
    FuncDescLabel = new QLabel(this);
    FuncDescLabel->setObjectName("FuncDescLabel");
    FuncDescLabel->setWordWrap(true);
    layout->addWidget(FuncDescLabel);
    layout->addLayout(NewDialogButtons(this, OkBtn, &CancelBtn, "OK"));
    OkBtn->setObjectName("OkBtn");
    CancelBtn->setObjectName("CancelBtn");
    connect(OkBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(CategoryLbx, &QListWidget::currentRowChanged, this, [this] { CategoryChanged(); });
    connect(FunctionLbx, &QListWidget::currentRowChanged, this, [this] { FunctionChanged(); });
    // A double click takes the same path as OK, including the check in done.
    connect(FunctionLbx, &QListWidget::itemDoubleClicked, this, [this] { done(mrOk); });
}

// space_ is set first because the list signals and CategoryChanged read it. A null space leaves
// only the "[Все]" line, an empty function list and OK disabled.
void TSelectFunctionForm::Init(TFunctionSpace* space) {
    space_ = space;
    CategoryLbx->clear();
    // Added before the sorted lines, so it stays at row 0 whatever the category names are.
    auto* all = new QListWidgetItem(QString::fromStdString(kAllFuncCategories), CategoryLbx);
    all->setData(kFuncCategoryRole, -1);
    std::vector<std::pair<std::string, int>> lines;
    for (int i = 0; space && i < space->GetCategoryCount(); ++i)
        lines.emplace_back(space->GetCategory(i).Name, space->GetCategory(i).ID);
    FillSortedFuncLines(CategoryLbx, std::move(lines), kFuncCategoryRole);
    CategoryLbx->setCurrentRow(0);
    // Called directly as well, because setCurrentRow sends no signal when row 0 is already
    // current.
    CategoryChanged();
}

void TSelectFunctionForm::CategoryChanged() {
    FunctionLbx->clear();
    const QListWidgetItem* category = CategoryLbx->currentItem();
    if (space_ && category) {
        const int id = category->data(kFuncCategoryRole).toInt();
        std::vector<std::pair<std::string, int>> lines;
        for (int i = 0; i < space_->GetFunctionCount(); ++i) {
            const TFuncDesc& function = space_->GetFunction(i);
            // The test is for id >= 0, not id > 0, since 0 can be a category; only -1 lets all
            // functions through.
            if (id >= 0 && function.CategoryID != id) continue;
            // Name "Arctan2" with Params "x, y" gives "Arctan2(x, y)"; empty Params still leave
            // "()". The index i is kept because sorting moves the line.
            lines.emplace_back(function.Name + "(" + function.Params + ")", i);
        }
        FillSortedFuncLines(FunctionLbx, std::move(lines), kFuncIndexRole);
        if (FunctionLbx->count() > 0) FunctionLbx->setCurrentRow(0);
    }
    // Also needed when the list stays empty: it clears the old description and disables OK.
    FunctionChanged();
}

void TSelectFunctionForm::FunctionChanged() {
    const QListWidgetItem* item = FunctionLbx->currentItem();
    const bool selected = space_ && item;
    FuncDescLabel->setText(
        selected ? QString::fromStdString(space_->GetFunction(item->data(kFuncIndexRole).toInt()).Description)
                 : QString());
    OkBtn->setEnabled(selected);
}

// An OK without a current function is ignored and the form stays open. Any other result empties
// chosen_, so a choice from an earlier showing does not survive a cancel.
void TSelectFunctionForm::done(int result) {
    if (result == mrOk) {
        const QListWidgetItem* item = FunctionLbx->currentItem();
        if (!item) return;
        chosen_ = item->text().toStdString();
    } else {
        chosen_.clear();
    }
    TExForm::done(result);
}

} // namespace korvo
