// The time counters window and the row texts it shows and copies.
#include "baseui/TimeCountersForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "baseui/XListView.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

constexpr const char* kTimeCounterSpanFormat = "hh:nn:ss  zzz";

void AddTimeCounterRowsBelow(TTimeCounter& counter, int level, std::vector<TTimeCounterRow>& rows) {
    for (int32_t i = 0; i < counter.ChildCount(); ++i) {
        TTimeCounter& child = counter.Child(i);
        const double average = child.Count() == 0 ? child.Total() : child.Total() / child.Count();
        const double parentTotal = counter.Total();
        rows.push_back(TTimeCounterRow{
            &child,
            {std::string(size_t(4 * level), ' ') + child.Name(), IntToStr(child.Count()),
             FormatDateTime(kTimeCounterSpanFormat, child.Total()), FormatDateTime(kTimeCounterSpanFormat, average),
             parentTotal == 0 ? std::string()
                              : Format("%0.2f", {child.Total() * 100 / parentTotal}, UserFormatSettings())}});
        AddTimeCounterRowsBelow(child, level + 1, rows);
    }
}

} // namespace

std::vector<TTimeCounterRow> TimeCounterRows(TTimeCounter& root) {
    std::vector<TTimeCounterRow> rows;
    AddTimeCounterRowsBelow(root, 0, rows);
    return rows;
}

std::string TimeCounterRowsText(const std::vector<TTimeCounterRow>& rows) {
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        TStringList fields;
        fields.SetDelimiter('\t');
        for (const std::string& field : rows[i].Texts) fields.Add(field);
        if (i > 0) text += "\r\n";
        text += fields.DelimitedText();
    }
    return text;
}

TTimeCountersForm::TTimeCountersForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Счетчики времени"));
    setSizeGripEnabled(true);
    setMinimumWidth(457);

    CountersListView = new TXListView(this);
    CountersListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CountersListView->AddColumn("Счетчик", 163);
    CountersListView->AddColumn("Кол-во", 49);
    CountersListView->AddColumn("Общее время", 89);
    CountersListView->AddColumn("Среднее время", 98);
    CountersListView->AddColumn("%", 41);

    DeleteCounter = AddCounterAction("Удалить", &TTimeCountersForm::DeleteCounterExecute);
    ClearCounter = AddCounterAction("Обнулить", &TTimeCountersForm::ClearCounterExecute);
    DeleteAll = AddCounterAction("Удалить все", &TTimeCountersForm::DeleteAllExecute);
    ClearAll = AddCounterAction("Обнулить все", &TTimeCountersForm::ClearAllExecute);
    CopyToClipBoard = AddCounterAction("Копировать", &TTimeCountersForm::CopyToClipBoardExecute);
    CopyToClipBoard->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    CopyToClipBoard->setShortcutContext(Qt::WindowShortcut);

    const auto buttonFor = [this](QAction* action) {
        auto* button = new QPushButton(action->text(), this);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        return button;
    };
    ClearButton = buttonFor(ClearCounter);
    ClearAllButton = buttonFor(ClearAll);
    DeleteButton = buttonFor(DeleteCounter);
    DeleteAllButton = buttonFor(DeleteAll);
    CopyToClipBoardButton = buttonFor(CopyToClipBoard);
    CloseButton = new QPushButton(QString::fromUtf8("Закрыть"), this);
    CloseButton->setAutoDefault(false);
    connect(CloseButton, &QPushButton::clicked, this, &TTimeCountersForm::reject);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {ClearButton, ClearAllButton, DeleteButton, DeleteAllButton, CopyToClipBoardButton}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CountersListView);
    layout->addLayout(buttons);

    Fill();
}

QAction* TTimeCountersForm::AddCounterAction(const char* caption, void (TTimeCountersForm::*handler)()) {
    auto* action = new QAction(QString::fromUtf8(caption), this);
    connect(action, &QAction::triggered, this, [this, handler] {
        (this->*handler)();
        Fill();
    });
    addAction(action);
    return action;
}

void TTimeCountersForm::Fill() {
    CountersListView->clear();
    rows_ = TimeCounterRows(GetRootTimeCounter());
    for (const TTimeCounterRow& row : rows_) CountersListView->AddItem(row.Texts);
}

TTimeCounter* TTimeCountersForm::SelectedCounter() const {
    QTreeWidgetItem* item = CountersListView->Selected();
    if (item == nullptr) return nullptr;
    const int index = CountersListView->indexOfTopLevelItem(item);
    return index >= 0 && size_t(index) < rows_.size() ? rows_[size_t(index)].Counter : nullptr;
}

void TTimeCountersForm::DeleteCounterExecute() {
    if (TTimeCounter* counter = SelectedCounter()) RemoveTimeCounter(*counter);
}

void TTimeCountersForm::ClearCounterExecute() {
    if (TTimeCounter* counter = SelectedCounter()) counter->Reset();
}

void TTimeCountersForm::DeleteAllExecute() {
    RemoveTimeCounterChildren(GetRootTimeCounter());
}

void TTimeCountersForm::ClearAllExecute() {
    GetRootTimeCounter().Reset();
}

void TTimeCountersForm::CopyToClipBoardExecute() {
    if (rows_.empty()) return;
    QApplication::clipboard()->setText(QString::fromStdString(TimeCounterRowsText(rows_)));
}

void ShowTimeCountersForm() {
    TTimeCountersForm form(DefaultOwnerWnd());
    form.ShowModal();
}

} // namespace korvo
