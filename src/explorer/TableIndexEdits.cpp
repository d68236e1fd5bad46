// The index fields dialog (see the header).
#include "explorer/TableIndexEdits.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "db/SemDataTypes.h"
#include "model/DbTableInfos.h"
#include "platform/CodePages.h"

namespace korvo {

namespace {

// Lets the user choose and order an index's fields by moving tree items between a left list of
// unused fields and a right list of used ones. Init fills both lists and keeps a pointer to the
// structure. From then on an item stands for its field by position alone, and IndexFieldsText
// turns the positions back into names for Store to write. So the structure must stay alive, with
// its field order unchanged, from Init until the result is read. Moves go through MoveItem,
// followed by UpdateActions, which keeps the buttons in step with the lists.
constexpr int kIndexEditPositionRole = Qt::UserRole;

QTreeWidget* MakeIndexEditList(const char* caption, QWidget* parent) {
    auto* const list = new QTreeWidget(parent);
    list->setColumnCount(1);
    list->setHeaderLabels({QString::fromUtf8(caption)});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return list;
}

// The item is made without a parent; the list it is added to takes ownership.
QTreeWidgetItem* MakeIndexEditItem(const std::string& name, int position) {
    auto* const item = new QTreeWidgetItem({QString::fromStdString(name)});
    item->setData(0, kIndexEditPositionRole, position);
    return item;
}

int IndexEditPosition(const QTreeWidgetItem* item) {
    return item->data(0, kIndexEditPositionRole).toInt();
}

void SelectFirstIndexEditItem(QTreeWidget& list) {
    if (list.topLevelItemCount() > 0) list.setCurrentItem(list.topLevelItem(0));
}

} // namespace

TTableIndexEdit::TTableIndexEdit(QWidget* owner) : TExForm(owner) {
    setWindowTitle("Индексируемые поля");
    setObjectName("TableIndexEdit");
    TableFields = MakeIndexEditList("Поля ", this);
    IndexFields = MakeIndexEditList("Индексируемые поля ", this);
    ActionInclude = new QAction(">", this);
    ActionInclude->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    ActionExclude = new QAction("<", this);
    ActionExclude->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // A QAction's shortcut works only once the action belongs to a widget, so both are added to
    // the form itself.
    addAction(ActionInclude);
    addAction(ActionExclude);
    IncludeButton = new QPushButton(">", this);
    ExcludeButton = new QPushButton("<", this);
    OkButton = new QPushButton("OK", this);
    OkButton->setDefault(true);
    CancelButton = new QPushButton("Отмена", this);

    auto* const arrows = new QVBoxLayout;
    arrows->addStretch(1);
    arrows->addWidget(IncludeButton);
    arrows->addWidget(ExcludeButton);
    arrows->addStretch(1);
    auto* const lists = new QHBoxLayout;
    lists->addWidget(TableFields, 1);
    lists->addLayout(arrows);
    lists->addWidget(IndexFields, 1);
    auto* const buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* const layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addLayout(buttons);

    connect(ActionInclude, &QAction::triggered, this, [this] { ActionIncludeExecute(); });
    connect(ActionExclude, &QAction::triggered, this, [this] { ActionExcludeExecute(); });
    // The buttons go through the actions, and a disabled QAction ignores trigger. Double clicks
    // call the handlers directly and rely on MoveItem's own selection check.
    connect(IncludeButton, &QPushButton::clicked, ActionInclude, &QAction::trigger);
    connect(ExcludeButton, &QPushButton::clicked, ActionExclude, &QAction::trigger);
    connect(TableFields, &QTreeWidget::itemDoubleClicked, this, [this] { ActionIncludeExecute(); });
    connect(IndexFields, &QTreeWidget::itemDoubleClicked, this, [this] { ActionExcludeExecute(); });
    connect(TableFields, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    connect(IndexFields, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    UpdateActions();
}

void TTableIndexEdit::Init(TDbTableInfo& structure, const TDbIndexInfo& index) {
    structure_ = &structure;
    const TStringDynArray names = SplitIndexFields(index.Fields());
    const TDbFieldList& fields = structure.Fields();
    TableFields->clear();
    IndexFields->clear();
    for (int i = 0; i < fields.Count(); ++i) {
        const TDbFieldInfo& field = *fields.GetItem(i);
        const bool inIndex = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return AnsiSameText(name, field.Name());
        });
        // A field with no type, or with one that can't be indexed, is not offered here. The right
        // list has no such test, so a field the index already names is shown whatever its type.
        if (!inIndex && field.FieldType() && field.FieldType()->IsIndexable())
            TableFields->addTopLevelItem(MakeIndexEditItem(field.Name(), i));
    }
    // Looping over the names, not the fields, keeps the index's own order. With fields A, B, C and
    // the index names B, X, A, the right list gets B (1) and A (0); X matches no field and is left
    // out.
    for (const std::string& name : names) {
        const int at = fields.IndexOfName(name);
        if (at >= 0) IndexFields->addTopLevelItem(MakeIndexEditItem(fields.GetItem(at)->Name(), at));
    }
    SelectFirstIndexEditItem(*TableFields);
    SelectFirstIndexEditItem(*IndexFields);
    UpdateActions();
}

std::string TTableIndexEdit::IndexFieldsText() const {
    TStringDynArray names;
    if (!structure_) return {};
    for (int i = 0; i < IndexFields->topLevelItemCount(); ++i) {
        const int at = IndexEditPosition(IndexFields->topLevelItem(i));
        // The range is checked again because the positions are resolved now, not when Init stored
        // them.
        if (at >= 0 && at < structure_->Fields().Count())
            names.push_back(structure_->Fields().GetItem(at)->Name());
    }
    return JoinIndexFields(names);
}

void TTableIndexEdit::Store(TDbIndexInfo& index) const {
    index.SetFields(IndexFieldsText());
}

void TTableIndexEdit::UpdateActions() {
    // A tree item can be current without being selected, for instance after Ctrl+click clears it,
    // so both are tested, as in MoveItem.
    ActionInclude->setEnabled(TableFields->currentItem() && TableFields->currentItem()->isSelected());
    ActionExclude->setEnabled(IndexFields->currentItem() && IndexFields->currentItem()->isSelected());
    IncludeButton->setEnabled(ActionInclude->isEnabled());
    ExcludeButton->setEnabled(ActionExclude->isEnabled());
    // An index without fields can't be confirmed.
    OkButton->setEnabled(IndexFields->topLevelItemCount() > 0);
}

void TTableIndexEdit::ActionIncludeExecute() {
    MoveItem(*TableFields, *IndexFields, false);
    UpdateActions();
}

void TTableIndexEdit::ActionExcludeExecute() {
    MoveItem(*IndexFields, *TableFields, true);
    // Selection signals already call this in the middle of a move, while the moved item is still
    // in its source list. Only this last call sees the final count, which disables OK when the
    // last index field has gone.
    UpdateActions();
}

void TTableIndexEdit::MoveItem(QTreeWidget& source, QTreeWidget& target, bool ordered) {
    QTreeWidgetItem* const moved = source.currentItem();
    if (!moved || !moved->isSelected()) return;
    source.setUpdatesEnabled(false);
    target.setUpdatesEnabled(false);
    int position = target.topLevelItemCount();
    if (ordered) {
        // For target positions 0, 2, 5 and a moved 3, the first greater one is 5 at row 2, so the
        // item goes there. A moved 7 finds none and is appended at row 3.
        for (int i = 0; i < target.topLevelItemCount(); ++i)
            if (IndexEditPosition(target.topLevelItem(i)) > IndexEditPosition(moved)) {
                position = i;
                break;
            }
    }
    // The clone carries the text and the stored position, so it can be placed while the original
    // still sits in its own list.
    QTreeWidgetItem* const copy = moved->clone();
    target.insertTopLevelItem(position, copy);
    target.setCurrentItem(copy);
    const int removedAt = source.indexOfTopLevelItem(moved);
    // takeTopLevelItem hands over ownership, so the original must be deleted here; moved is
    // invalid afterwards.
    delete source.takeTopLevelItem(removedAt);
    // Selection passes to the item that slid into the gap, or to the new last one: removing row 2
    // of three gives min(2, 1) = 1. Repeated moves can thus walk down the list.
    if (source.topLevelItemCount() > 0)
        source.setCurrentItem(source.topLevelItem(std::min(removedAt, source.topLevelItemCount() - 1)));
    source.setUpdatesEnabled(true);
    target.setUpdatesEnabled(true);
}

} // namespace korvo
