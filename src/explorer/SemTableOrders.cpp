// The table order dialog; see SemTableOrders.h.
#include "explorer/SemTableOrders.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "model/ProjectViews.h"

namespace korvo {

namespace {

// The dialog's tree is the working copy of a layer's table order: each node shows a table's name
// and carries its identifier under this role. Init must run before the dialog is shown, since it
// supplies the layer, the preferences and the starting order. FillTree rebuilds the tree from an
// identifier list, MoveSelected shifts nodes in it, and CurrentOrder reads the identifiers back.
// SaveChangesClick compares that result with the order first shown and only then touches the
// preferences. Buttons trigger the same actions as the popup menu and shortcuts, so both routes
// share one enabled state.
constexpr int SemTableOrderIDRole = Qt::UserRole;

std::string SemTableOrderNodeID(const QTreeWidgetItem& item) {
    return item.data(0, SemTableOrderIDRole).toString().toStdString();
}

} // namespace

// With tables A, B, C and a stored order C, X, the first loop appends A and B, giving C, X, A, B,
// and the erase then drops X, leaving C, A, B. An empty order therefore yields the tables' own
// order. An identifier stored twice stays twice.
std::vector<std::string> CompleteSemTableOrder(const TSemTableList& tables, std::vector<std::string> order) {
    for (int i = 0; i < tables.Count(); ++i) {
        const std::string& id = tables.GetItem(i)->ID();
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    }
    std::erase_if(order, [&](const std::string& id) { return tables.FindByID(id) == nullptr; });
    return order;
}

TSemTableOrderForm::TSemTableOrderForm(QWidget* owner) : TExForm(owner) {
    setObjectName("SemTableOrderForm");
    setWindowTitle(QString::fromUtf8("Порядок таблиц"));
    SetFormPosition(this, poOwnerFormCenter);
    resize(360, 320);

    const auto newAction = [this](const char* name, const char* caption, const QKeySequence& shortcut) {
        auto* action = new QAction(QString::fromUtf8(caption), this);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        // The shortcut works in the whole window only because the action belongs to the form, not
        // just to the closed popup menu.
        addAction(action);
        return action;
    };
    ActionUp = newAction("ActionUp", "Выше", QKeySequence(Qt::CTRL | Qt::Key_Up));
    ActionDown = newAction("ActionDown", "Ниже", QKeySequence(Qt::CTRL | Qt::Key_Down));
    ActionReset = newAction("ActionReset", "По умолчанию", QKeySequence());
    connect(ActionUp, &QAction::triggered, this, [this] { MoveSelected(-1); });
    connect(ActionDown, &QAction::triggered, this, [this] { MoveSelected(1); });
    connect(ActionReset, &QAction::triggered, this, [this] { ResetOrder(); });

    PopupMenu = new QMenu(this);
    PopupMenu->addAction(ActionUp);
    PopupMenu->addAction(ActionDown);
    PopupMenu->addSeparator();
    PopupMenu->addAction(ActionReset);

    XTreeView = new QTreeWidget(this);
    XTreeView->setObjectName("XTreeView");
    XTreeView->setHeaderHidden(true);
    XTreeView->setRootIsDecorated(false);
    XTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The tree reports the point in viewport coordinates, so the viewport does the mapping to the
    // screen.
    connect(XTreeView, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(XTreeView->viewport()->mapToGlobal(at)); });
    connect(XTreeView, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });

    ButtonUp = NewNamedButton(this, "ButtonUp", "Выше");
    ButtonDown = NewNamedButton(this, "ButtonDown", "Ниже");
    Reset = NewNamedButton(this, "Reset", "Сбросить по умолчанию");
    connect(ButtonUp, &QPushButton::clicked, ActionUp, &QAction::trigger);
    connect(ButtonDown, &QPushButton::clicked, ActionDown, &QAction::trigger);
    connect(Reset, &QPushButton::clicked, ActionReset, &QAction::trigger);
    ForAllUsers = new QCheckBox(QString::fromUtf8("Сохранить настройки для всех пользователей"), this);
    ForAllUsers->setObjectName("ForAllUsers");
    // Connected to clicked, which setChecked does not emit, so taking the tick back in the handler
    // does not call it again. The wrapper catches its exception before it can leave the slot.
    connect(ForAllUsers, &QCheckBox::clicked, this, [this] { RunReportingErrors([this] { ForAllUsersClick(); }); });
    SaveChanges = NewNamedButton(this, "SaveChanges", "Ok");
    Cancel = NewNamedButton(this, "Cancel", "Отмена");
    connect(SaveChanges, &QPushButton::clicked, this, [this] { RunReportingErrors([this] { SaveChangesClick(); }); });
    connect(Cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    auto* const moves = new QVBoxLayout;
    moves->addWidget(ButtonUp);
    moves->addWidget(ButtonDown);
    moves->addStretch();
    auto* const middle = new QHBoxLayout;
    middle->addWidget(XTreeView, 1);
    middle->addLayout(moves);
    auto* const layout = new QVBoxLayout(this);
    layout->addLayout(middle, 1);
    layout->addWidget(ForAllUsers);
    auto* const buttons = new QHBoxLayout;
    buttons->addWidget(Reset);
    buttons->addStretch();
    buttons->addWidget(SaveChanges);
    buttons->addWidget(Cancel);
    layout->addLayout(buttons);
    SaveChanges->setDefault(true);
}

// The layer is held by a ComPtr, but prefs is kept as a plain pointer and must outlive the dialog.
void TSemTableOrderForm::Init(TLayer& layer, TProjectPrefs& prefs, std::string listName, bool isAdmin) {
    layer_ = ComPtr<TLayer>(&layer);
    prefs_ = &prefs;
    listName_ = std::move(listName);
    isAdmin_ = isAdmin;
    resetDone_ = false;
    FillTree(prefs.ReadStringList(layer.ID(), listName_, psUser));
    // The order as shown: tables missing from the stored list are no change.
    initialOrder_ = CurrentOrder();
}

void TSemTableOrderForm::FillTree(std::vector<std::string> order) {
    XTreeView->setUpdatesEnabled(false);
    const QTreeWidgetItem* const selected = XTreeView->currentItem();
    // The identifier is copied before the tree is cleared, because clear deletes the items and the
    // selection has to be found again by identifier.
    const std::string selectedID = selected ? SemTableOrderNodeID(*selected) : std::string();
    XTreeView->clear();
    QTreeWidgetItem* reselect = nullptr;
    const TSemTableList& tables = layer_->SemTables();
    for (const std::string& id : CompleteSemTableOrder(tables, std::move(order))) {
        // Never null here: CompleteSemTableOrder has removed the identifiers that FindByID does
        // not know.
        const TSemTable* const table = tables.FindByID(id);
        auto* const item = new QTreeWidgetItem(XTreeView, {QString::fromStdString(table->Name)});
        item->setData(0, SemTableOrderIDRole, QString::fromStdString(id));
        if (id == selectedID) reselect = item;
    }
    // Falls back to the first table when the earlier selection is gone or there was none; with no
    // tables the current item becomes null.
    if (!reselect && XTreeView->topLevelItemCount() > 0) reselect = XTreeView->topLevelItem(0);
    XTreeView->setCurrentItem(reselect);
    XTreeView->setUpdatesEnabled(true);
    XTreeView->setFocus();
    UpdateActions();
}

std::vector<std::string> TSemTableOrderForm::CurrentOrder() const {
    std::vector<std::string> order;
    for (int i = 0; i < XTreeView->topLevelItemCount(); ++i)
        order.push_back(SemTableOrderNodeID(*XTreeView->topLevelItem(i)));
    return order;
}

void TSemTableOrderForm::UpdateActions() {
    QTreeWidgetItem* const item = XTreeView->currentItem();
    const int index = item ? XTreeView->indexOfTopLevelItem(item) : -1;
    ActionUp->setEnabled(index > 0);
    // With a single table the index is 0 and the last index is 0 too, so both moves are disabled.
    ActionDown->setEnabled(index >= 0 && index < XTreeView->topLevelItemCount() - 1);
    // A button that triggers an action by a signal does not follow its enabled state, so it is
    // copied by hand.
    ButtonUp->setEnabled(ActionUp->isEnabled());
    ButtonDown->setEnabled(ActionDown->isEnabled());
}

void TSemTableOrderForm::MoveSelected(int delta) {
    QTreeWidgetItem* const item = XTreeView->currentItem();
    const int index = item ? XTreeView->indexOfTopLevelItem(item) : -1;
    const int target = index + delta;
    // Without a selection the index is -1 and a move down gives target 0, which is in range, so
    // the index needs its own test.
    if (index < 0 || target < 0 || target >= XTreeView->topLevelItemCount()) return;
    // Taking the item out hands its ownership to this method until the insert gives it back to the
    // tree. The current item changes meanwhile, hence the reselection below.
    XTreeView->takeTopLevelItem(index);
    XTreeView->insertTopLevelItem(target, item);
    XTreeView->setCurrentItem(item);
    XTreeView->setFocus();
    UpdateActions();
}

void TSemTableOrderForm::ResetOrder() {
    FillTree(isAdmin_ ? std::vector<std::string>{} : prefs_->ReadStringList(layer_->ID(), listName_, psGlobal));
    // Set last, so a failed read of the preferences does not count as a reset.
    resetDone_ = true;
}

void TSemTableOrderForm::ForAllUsersClick() {
    if (!ForAllUsers->isChecked() || isAdmin_) return;
    // The tick is removed before the throw, so the box is already clear when the error is shown.
    ForAllUsers->setChecked(false);
    throw Exception(SemTableOrderAdminOnlyText);
}

void TSemTableOrderForm::SaveChangesClick() {
    const std::vector<std::string> order = CurrentOrder();
    // A reset goes on even if the order looks the same as at the start, since the stored list
    // still has to be deleted.
    if (order == initialOrder_ && !resetDone_) {
        SetModalResult(mrCancel);
        return;
    }
    const std::string& id = layer_->ID();
    if (resetDone_) {
        prefs_->DeleteStringList(id, listName_, psUser);
        if (ForAllUsers->isChecked()) prefs_->DeleteStringList(id, listName_, psGlobal);
    } else if (ForAllUsers->isChecked()) {
        // The user's own list would take precedence over the common one on reading, so it is
        // removed when the order is written for all users.
        prefs_->DeleteStringList(id, listName_, psUser);
        prefs_->WriteStringList(id, listName_, order, psGlobal);
    } else {
        prefs_->WriteStringList(id, listName_, order, psUser);
    }
    SetModalResult(mrOk);
}

bool ShowSemTableOrderForm(QWidget* owner, const std::string& caption, TProjectPrefs& prefs, TLayer& layer,
                           const std::string& listName, bool isAdmin) {
    TSemTableOrderForm form(owner);
    form.setWindowTitle(QString::fromStdString(caption));
    form.Init(layer, prefs, listName, isAdmin);
    return form.ShowModal() == mrOk;
}

} // namespace korvo
