// The access-rights dialog and its add-account dialog (see the header).
#include "desktop/AccessRightsForms.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "baseui/Prompter.h"
#include "baseui/Splitpan.h"
#include "baseui/ZeControlUtils.h"
#include "baseui/xTreeView.h"
#include "desktop/MainDialogs.h"
#include "model/GisAccessProviders.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Item data roles: the class rights of a class node, the entry of an entry
// node, the account of an add-dialog item, an operation's mask and state.
constexpr int kClassRightsRole = Qt::UserRole + 0x40;
constexpr int kEntryRole = Qt::UserRole + 0x41;
constexpr int kAccountRole = Qt::UserRole + 0x42;
constexpr int kOperationMaskRole = Qt::UserRole + 0x43;
constexpr int kOperationStateRole = Qt::UserRole + 0x44;

QColor RightsUsersMaskColor() { return QColor(0x00, 0x80, 0x80); }
QColor RightsOperationsMaskColor() { return QColor(0x80, 0x00, 0x80); }

// The pointer is kept as an integer in column 0. An item without the role yields 0, so nullptr
// comes back; that is how class nodes are told from entry nodes. The type is not checked, so T
// must be the type stored under that role.
template <class T> T* RightsItemPointer(const QTreeWidgetItem* item, int role) {
    if (!item) return nullptr;
    return reinterpret_cast<T*>(item->data(0, role).value<quintptr>());
}

// The item does not own what it points at. The object must outlive each later read of the role,
// and read and write must name the same T.
template <class T> void SetRightsItemPointer(QTreeWidgetItem* item, int role, T* pointer) {
    item->setData(0, role, QVariant::fromValue(reinterpret_cast<quintptr>(pointer)));
}

void LoadAccessUsersImages(TImageList& images) {
    // These pictures come first in the list: 0 for a user, 1 for a group. Class pictures are
    // loaded after them, which is why FillTree shifts class indexes by 2.
    EnsureDesktopResources();
    images.AddMasked(LoadBitmapResource("ACCESSRIGHTS_USERS"), RightsUsersMaskColor());
}

void SetRightsNodeImage(QTreeWidgetItem* node, int image) {
    // The same picture serves the plain and the selected node, so selecting a node does not change
    // its icon.
    node->setData(0, TreeImageIndexRole, image);
    node->setData(0, TreeSelectedIndexRole, image);
}

// The account's place in the add dialog and the rights tree: groups first, then by name.
bool RightsAccountLess(const TAccount& a, const TAccount& b) {
    // Accounts of one kind whose names compare equal are neither less than the other, so the
    // stable sorts that use this keep their former order.
    if (a.IsRole() != b.IsRole()) return a.IsRole();
    return AnsiCompareText(a.Name(), b.Name()) < 0;
}

} // namespace

// ---- operation states

int OperationState(uint32_t mask, uint32_t inherited, uint32_t denied, uint32_t granted) {
    // The entry's own bits beat inherited ones, and a grant beats a denial. With mask 4, inherited
    // 4, denied 4 and granted 0 the result is kOperationDenied; with granted 4 as well it would be
    // kOperationGranted.
    if (granted & mask) return kOperationGranted;
    if (denied & mask) return kOperationDenied;
    if (inherited & mask) return kOperationInherited;
    return kOperationNotInherited;
}

// One click moves one step round a ring of three states. With the inherited bit: inherited,
// denied, granted, inherited again. Without it: not inherited, granted, denied, not inherited
// again. Each ring's first state means the entry itself says nothing about the operation. An
// unknown state is returned unchanged.
int NextOperationState(int state, bool inheritedHasBit) {
    switch (state) {
    case kOperationNotInherited: return kOperationGranted;
    case kOperationInherited: return kOperationDenied;
    case kOperationDenied: return inheritedHasBit ? kOperationGranted : kOperationNotInherited;
    case kOperationGranted: return inheritedHasBit ? kOperationInherited : kOperationDenied;
    default: return state;
    }
}

// Both inherited states clear the entry's own bits for the mask. Which of the two is shown
// afterwards is decided by OperationState from the inherited rights, not stored in the entry.
void SetEntryOperationState(TAccessRights& entry, uint32_t mask, int state) {
    if (state == kOperationGranted)
        entry.SetOperation(mask, true);
    else if (state == kOperationDenied)
        entry.SetOperation(mask, false);
    else
        entry.ResetOperation(mask);
}

// Orders entries as groups before the other kind, then accounts the provider finds before those it
// does not, then by name, and unfound ones by ID. The order must stay a strict one, because
// SortEntryNodes hands it to std::stable_sort.
bool RightsEntryLess(const TAccessProvider& provider, const TAccessRights& a, const TAccessRights& b) {
    if (a.AccountKind != b.AccountKind) return a.AccountKind == kAccountKindGroup;
    const TAccount* const accountA = provider.FindAccount(a.AccountKind, a.AccountID);
    const TAccount* const accountB = provider.FindAccount(b.AccountKind, b.AccountID);
    if (accountA && accountB) return RightsAccountLess(*accountA, *accountB);
    // Exactly one account was found if this test holds, since the case of both has already
    // returned; the found one goes first.
    if (accountA || accountB) return accountA != nullptr;
    return a.AccountID < b.AccountID;
}

// ---- the operations list

TOperationListView::TOperationListView(QWidget* parent) : TXListView(parent) { setMouseTracking(true); }

int TOperationListView::ItemState(const QTreeWidgetItem* item) const {
    return item->data(0, kOperationStateRole).toInt();
}

void TOperationListView::SetItemState(QTreeWidgetItem* item, int state) {
    // The state is stored beside the icon so that ClickOperation can read it back and work out the
    // next one.
    item->setData(0, kOperationStateRole, state);
    // The state number is also the image index, so the pictures in the operations bitmap must keep
    // the order of the kOperation values.
    item->setIcon(0, stateImages_ ? QIcon(stateImages_->Image(state)) : QIcon());
}

// Finds the item whose icon, not merely its row, lies under a viewport point. The style is asked
// where it would draw the decoration, so the answer follows the platform's margins and icon size.
QTreeWidgetItem* TOperationListView::StateIconAt(const QPoint& point) const {
    QTreeWidgetItem* const item = itemAt(point);
    if (!item) return nullptr;
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.rect = visualItemRect(item);
    // An item's visual rectangle spans all columns; it is cut to the first, the one that holds the
    // icon.
    option.rect.setWidth(columnWidth(0));
    // The style reserves room for the icon only when the option says it has a decoration.
    option.features = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    option.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
    option.icon = item->icon(0);
    option.text = item->text(0);
    const QRect icon = style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
    return icon.contains(point) ? item : nullptr;
}

void TOperationListView::mousePressEvent(QMouseEvent* event) {
    // The hit test comes before the inherited handler, which may change the current item or scroll
    // the list and so move what lies under the point.
    QTreeWidgetItem* const item = StateIconAt(event->position().toPoint());
    TXListView::mousePressEvent(event);
    // The callback runs last, once the usual selection handling of the press is done. It may be
    // unset.
    if (item && event->button() == Qt::LeftButton && OnStateIconClick) OnStateIconClick(item);
}

void TOperationListView::mouseMoveEvent(QMouseEvent* event) {
    viewport()->setCursor(StateIconAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    TXListView::mouseMoveEvent(event);
}

// ---- the rights dialog

TAccessRightsForm::TAccessRightsForm(QWidget* parent) : TExForm(parent) {
    // Widgets and connections are made here, but no data is loaded: the tree stays empty until
    // Init gives the form its provider and object.
    setObjectName("AccessRightsForm");
    setWindowTitle("Права доступа");
    auto* const layout = new QVBoxLayout(this);

    PaneFrame = new TPaneFrame(this);
    PaneFrame->setObjectName("PaneFrame");
    Users = new TXTreeView(PaneFrame);
    Users->setObjectName("Users");
    Users->setHeaderHidden(true);
    Users->setContextMenuPolicy(Qt::CustomContextMenu);
    UsersPane = new TPane(PaneFrame);
    UsersPane->setObjectName("UsersPane");
    UsersPane->SetCaption("Список прав");
    UsersPane->SetControl(Users);
    UsersPane->SetPercent(40);
    UsersPane->SetMinSize(16);
    PaneFrame->AddPane(UsersPane);

    OperationsPanel = new QWidget(PaneFrame);
    OperationsPanel->setObjectName("OperationsPanel");
    auto* const panelLayout = new QVBoxLayout(OperationsPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* const toolBar = new QToolBar(OperationsPanel);
    toolBar->setObjectName("ToolBar");
    panelLayout->addWidget(toolBar);
    Operations = new TOperationListView(OperationsPanel);
    Operations->setObjectName("Operations");
    Operations->AddColumn("Операции", 200);
    Operations->setRootIsDecorated(false);
    Operations->setSelectionBehavior(QAbstractItemView::SelectRows);
    Operations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    panelLayout->addWidget(Operations, 1);
    OperationsPane = new TPane(PaneFrame);
    OperationsPane->setObjectName("OperationsPane");
    OperationsPane->SetCaption("Операции");
    OperationsPane->SetControl(OperationsPanel);
    OperationsPane->SetMinSize(16);
    PaneFrame->AddPane(OperationsPane);
    layout->addWidget(PaneFrame, 1);

    // Makes one tool bar action that applies a single choice to all listed operations. The number
    // passed as how is read by SetAllOperations: 1 grants, 2 denies, 0 clears. It is captured by
    // value because the connection outlives this call.
    const auto addAction = [this, toolBar](const char* name, const char* caption, const char* hint, int how) {
        auto* const action = new QAction(QString::fromUtf8(caption), this);
        action->setObjectName(name);
        action->setToolTip(QString::fromUtf8(hint));
        action->setStatusTip(QString::fromUtf8(hint));
        connect(action, &QAction::triggered, this, [this, how] { SetAllOperations(how); });
        toolBar->addAction(action);
        return action;
    };
    GrantAllAction = addAction("GrantAllAction", "Разрешить все", "Разрешить все операции", 1);
    DenyAllAction = addAction("DenyAllAction", "Запретить все", "Запретить все операции", 2);
    ResetAllAction = addAction("ResetAllAction", "Не изменять все", "Не изменять права на все операции", 0);

    layout->addLayout(NewDialogButtons(this, OkButton, &CancelButton, "OK"));
    connect(OkButton, &QPushButton::clicked, this, [this] { OkClick(); });

    UsersMenu = new QMenu(this);
    UsersMenu->setObjectName("UsersMenu");
    contextMenu_.SetRootItem(UsersMenu);
    connect(Users, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        RunReportingErrors([&] {
            // For a scrolling view Qt gives the menu point in viewport coordinates, so the
            // viewport, not the tree, maps it to the screen.
            const QPoint global = Users->viewport()->mapToGlobal(point);
            contextMenu_.Popup(global.x(), global.y());
        });
    });
    const auto shortcut = [this](Qt::Key key, int command) {
        auto* const keys = new QShortcut(QKeySequence(key), Users);
        // The key works only while the tree itself has the focus, so Insert and Delete are left
        // alone in the rest of the dialog.
        keys->setContext(Qt::WidgetShortcut);
        connect(keys, &QShortcut::activated, this, [this, command] {
            // The same conditions decide which items RebuildContextMenu offers: adding needs a
            // class or entry node, removing needs an entry node. Change both places together.
            if (!NodeClassRights(current_) || (command == kRemoveEntryCommand && !NodeEntry(current_))) return;
            RunReportingErrors([&] { DoCommand(command); });
        });
    };
    shortcut(Qt::Key_Insert, kAddAccountsCommand);
    shortcut(Qt::Key_Delete, kRemoveEntryCommand);

    // While filling_ is set the tree is being changed by code, and its current item may be passing
    // through nodes that are half built or about to go. SelectNode is then called explicitly once
    // the change is done.
    connect(Users, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node, QTreeWidgetItem*) {
        if (!filling_) SelectNode(node);
    });
    Operations->OnStateIconClick = [this](QTreeWidgetItem* item) { ClickOperation(item); };
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) { UpdateActivePane(); });
    resize(560, 400);
}

TAccessRightsForm::~TAccessRightsForm() = default;

// Must run before the form is shown. It keeps a pointer to the provider, which has to outlive the
// form, loads the images, reads the rights of the class and its subclasses, and fills the tree
// last, since that uses all of these.
void TAccessRightsForm::Init(TGisAccessProvider& provider, const std::string& classID,
                             const std::string& objectID) {
    provider_ = &provider;
    objectID_ = objectID.substr(0, kAccountIDLength);
    classID_ = classID;

    // The account pictures have to be loaded before the class pictures; swapping the two calls
    // would shift every index used by the tree.
    LoadAccessUsersImages(treeImages_);
    provider.LoadClassImages(treeImages_);
    Users->SetImages(&treeImages_);
    EnsureDesktopResources();
    stateImages_.AddMasked(LoadBitmapResource("ACCESSRIGHTS_OPERATIONS"), RightsOperationsMaskColor());
    Operations->SetStateImages(&stateImages_);
    actionImages_.AddMasked(LoadBitmapResource("ACCESSRIGHTS_ACTIONS"), RightsOperationsMaskColor());
    GrantAllAction->setIcon(QIcon(actionImages_.Image(0)));
    DenyAllAction->setIcon(QIcon(actionImages_.Image(1)));
    ResetAllAction->setIcon(QIcon(actionImages_.Image(2)));

    TAccessClassInfo* const own = provider.GetClassInfo(classID_);
    classRights_.clear();
    const auto addClass = [&](TAccessClassInfo* info) {
        // Each record has its own heap block, so its address stays the same when the vector grows.
        // Tree nodes keep these addresses.
        auto rights = std::make_unique<TAccessClassRights>();
        rights->ClassInfo = info;
        provider.GetAccessRights(objectID_, StorageClassID(*info), rights->Entries);
        classRights_.push_back(std::move(rights));
    };
    // The object's own class must come first: FillTree gives index 0 its plain caption and the
    // others the caption for all objects of a subclass.
    addClass(own);
    for (int i = 0; i < own->SubClasses.Count(); ++i) addClass(own->SubClasses.GetItem(i));
    FillTree();
}

// Rights on the object itself are kept under kNoClassID, those on its subclasses under the
// subclass ID. Reading in Init, the inherited rights in SelectNode and writing in SaveRights all
// go through here, so that they use the same key.
std::string TAccessRightsForm::StorageClassID(const TAccessClassInfo& info) const {
    return info.ClassID == classID_ ? std::string(kNoClassID) : info.ClassID;
}

// The tree has two levels: class nodes at the top, entries below them. An entry node therefore
// answers with its parent's record, a class node with its own, and no node with nullptr.
TAccessClassRights* TAccessRightsForm::NodeClassRights(const QTreeWidgetItem* node) const {
    if (!node) return nullptr;
    if (node->parent()) node = node->parent();
    return RightsItemPointer<TAccessClassRights>(node, kClassRightsRole);
}

// Gives nullptr for a class node as well as for no node, because class nodes never get the entry
// role. Callers use this as the test for an entry being current.
TAccessRights* TAccessRightsForm::NodeEntry(const QTreeWidgetItem* node) const {
    return RightsItemPointer<TAccessRights>(node, kEntryRole);
}

// Appends the node at the end of its class; the caller sorts afterwards. An entry whose account no
// longer exists is still shown, by its ID and with the user picture, so that it can be seen and
// removed.
QTreeWidgetItem* TAccessRightsForm::AddEntryNode(QTreeWidgetItem* classNode, TAccessRights* entry) {
    const TAccount* const account = provider_->FindAccount(entry->AccountKind, entry->AccountID);
    const std::string caption =
        account ? account->GetDisplayName() : "Пользователь \"" + entry->AccountID + "\" не найден";
    QTreeWidgetItem* const node = Users->AddNode(classNode, caption);
    SetRightsNodeImage(node, account && account->IsRole() ? 1 : 0);
    SetRightsItemPointer(node, kEntryRole, entry);
    return node;
}

// The children are detached, sorted and put back, so node pointers stay valid but the tree's
// current item may change on the way. Callers hold filling_ around it. Each child must carry an
// entry, as it is dereferenced unchecked.
void TAccessRightsForm::SortEntryNodes(QTreeWidgetItem* classNode) {
    QList<QTreeWidgetItem*> nodes = classNode->takeChildren();
    std::stable_sort(nodes.begin(), nodes.end(), [this](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return RightsEntryLess(*provider_, *NodeEntry(a), *NodeEntry(b));
    });
    classNode->addChildren(nodes);
}

void TAccessRightsForm::FillTree() {
    filling_ = true;
    Users->setUpdatesEnabled(false);
    Users->clear();
    // Clearing the tree deleted the nodes, so the old pointer must not be compared or read again.
    current_ = nullptr;
    for (size_t i = 0; i < classRights_.size(); ++i) {
        TAccessClassRights& rights = *classRights_[i];
        const TAccessClassInfo& info = *rights.ClassInfo;
        QTreeWidgetItem* const classNode =
            Users->AddNode(nullptr, i == 0 ? info.Caption : "Все " + info.PluralCaption);
        SetRightsItemPointer(classNode, kClassRightsRole, &rights);
        // Class pictures follow the two account pictures: ImageIndex 0 becomes 2, and 3 becomes 5.
        // The value -1 means no picture and is passed on as it is.
        SetRightsNodeImage(classNode, info.ImageIndex == -1 ? -1 : info.ImageIndex + 2);
        for (int e = 0; e < rights.Entries.Count(); ++e) AddEntryNode(classNode, rights.Entries.GetItem(e));
        SortEntryNodes(classNode);
        classNode->setExpanded(true);
    }
    Users->setUpdatesEnabled(true);
    filling_ = false;
    if (!Users->currentItem() && Users->topLevelItemCount() > 0) Users->setCurrentItem(Users->topLevelItem(0));
    // If setting the current item has already brought SelectNode here through the signal, this
    // call finds the same node and returns at once.
    SelectNode(Users->currentItem());
}

// Makes a node the current one and brings the operations list, the panel and the context menu in
// line with it. It serves both the tree's signal and calls from code. A null node clears the
// selection but leaves the panel as it was.
void TAccessRightsForm::SelectNode(QTreeWidgetItem* node) {
    if (node == current_) return;
    if (TAccessRights* const entry = NodeEntry(node)) {
        const TAccessClassRights* const rights = NodeClassRights(node);
        // The rows depend on the class alone, so moving between two entries of one class keeps
        // them and changes just the states. The parent of current_ is read only after NodeEntry
        // has shown that it is not null.
        if (!NodeEntry(current_) || current_->parent() != node->parent()) {
            Operations->clear();
            const TAccessOperationList& operations = rights->ClassInfo->Operations;
            for (int i = 0; i < operations.Count(); ++i) {
                const TAccessOperation* const operation = operations.GetItem(i);
                QTreeWidgetItem* const item = Operations->AddItem({operation->Name});
                item->setData(0, kOperationMaskRole, QVariant::fromValue(operation->Mask));
            }
        }
        const TAccount* const account = provider_->FindAccount(entry->AccountKind, entry->AccountID);
        // Kept for later clicks, which need the inherited bits to choose the next state. An
        // account that is not found inherits nothing.
        inherited_ = account ? provider_->GetRights(*account, objectID_, StorageClassID(*rights->ClassInfo)) : 0;
        ShowOperationStates(inherited_, entry->Denied, entry->Granted);
        OperationsPanel->setVisible(true);
    } else if (node) {
        // A class node has no entry to edit, so the operations are hidden.
        OperationsPanel->setVisible(false);
    }
    current_ = node;
    if (node && Users->currentItem() != node) {
        // A call from code has to move the tree's own selection too. The flag keeps the resulting
        // signal from entering SelectNode again, and its former value is restored because a caller
        // may already have set it.
        const bool filling = std::exchange(filling_, true);
        Users->setCurrentItem(node);
        filling_ = filling;
    }
    RebuildContextMenu();
}

void TAccessRightsForm::ShowOperationStates(uint32_t inherited, uint32_t denied, uint32_t granted) {
    Operations->setUpdatesEnabled(false);
    for (int i = 0; i < Operations->topLevelItemCount(); ++i) {
        QTreeWidgetItem* const item = Operations->topLevelItem(i);
        const uint32_t mask = item->data(0, kOperationMaskRole).value<uint32_t>();
        Operations->SetItemState(item, OperationState(mask, inherited, denied, granted));
    }
    Operations->setUpdatesEnabled(true);
}

// Redraws from the entry's present bits and the inherited rights remembered by SelectNode, without
// asking the provider again.
void TAccessRightsForm::ShowCurrentStates() {
    if (const TAccessRights* const entry = NodeEntry(current_))
        ShowOperationStates(inherited_, entry->Denied, entry->Granted);
}

void TAccessRightsForm::ClickOperation(QTreeWidgetItem* item) {
    TAccessRights* const entry = NodeEntry(current_);
    if (!entry || !item) return;
    const uint32_t mask = item->data(0, kOperationMaskRole).value<uint32_t>();
    // For mask 4 with inherited_ 4 and nothing set in the entry, the row shows inherited, so the
    // click gives denied. With inherited_ 0 the row shows not inherited, and the click gives
    // granted.
    const int next = NextOperationState(Operations->ItemState(item), (inherited_ & mask) != 0);
    SetEntryOperationState(*entry, mask, next);
    // All rows are worked out again, so operations whose masks share bits stay in step.
    ShowCurrentStates();
}

void TAccessRightsForm::SetAllOperations(int how) {
    TAccessRights* const entry = NodeEntry(current_);
    if (!entry) return;
    const int state = how == 1 ? kOperationGranted : how == 2 ? kOperationDenied : kOperationNotInherited;
    // Goes through the listed rows, so entry bits that belong to no operation of this class are
    // left as they are.
    for (int i = 0; i < Operations->topLevelItemCount(); ++i)
        SetEntryOperationState(*entry, Operations->topLevelItem(i)->data(0, kOperationMaskRole).value<uint32_t>(),
                               state);
    ShowCurrentStates();
}

// Runs at the end of SelectNode, so the items always match the node that has just become current:
// none without a node, adding for a class node, adding and removing for an entry node.
void TAccessRightsForm::RebuildContextMenu() {
    contextMenu_.Clear();
    if (NodeClassRights(current_))
        contextMenu_.AddItem("Добавить пользователя...", QKeySequence(Qt::Key_Insert),
                             [this](int32_t) { RunReportingErrors([this] { DoCommand(kAddAccountsCommand); }); });
    if (NodeEntry(current_))
        contextMenu_.AddItem("Удалить пользователя...", QKeySequence(Qt::Key_Delete),
                             [this](int32_t) { RunReportingErrors([this] { DoCommand(kRemoveEntryCommand); }); });
    contextMenu_.Rebuild();
}

void TAccessRightsForm::DoCommand(int command) {
    if (command == kAddAccountsCommand)
        AddAccounts();
    else if (command == kRemoveEntryCommand)
        RemoveEntry();
}

// Offers the accounts that have no entry in the current class yet, then adds an empty entry for
// each one chosen. The changes stay in the form's own lists until SaveRights.
void TAccessRightsForm::AddAccounts() {
    TAccessClassRights* const rights = NodeClassRights(current_);
    if (!rights) return;
    // New entries go under the class node even when one of its entries is current.
    QTreeWidgetItem* const classNode = current_->parent() ? current_->parent() : current_;
    std::vector<std::string> present;
    for (int i = 0; i < classNode->childCount(); ++i) present.push_back(NodeEntry(classNode->child(i))->AccountID);
    const auto isPresent = [&](const TAccount& account) {
        return std::find(present.begin(), present.end(), account.ID()) != present.end();
    };
    std::vector<TAccount*> candidates;
    for (TAccountList* list : {static_cast<TAccountList*>(&provider_->Roles()),
                               static_cast<TAccountList*>(&provider_->Users())})
        for (int i = 0; i < list->GetCount(); ++i)
            if (!isPresent(*list->GetItem(i))) candidates.push_back(list->GetItem(i));
    if (candidates.empty()) {
        AppMessageBox(kAllAccountsListedText, MB_OK | MB_ICONINFORMATION);
        return;
    }
    TAccessAddUserForm form(this);
    form.FillAccounts(candidates);
    if (form.ShowModal() != mrOk) return;
    std::vector<TAccount*> chosen;
    form.GetSelected(chosen);
    QTreeWidgetItem* added = nullptr;
    for (TAccount* account : chosen) {
        // The new entry starts with zero rights, so its operations show what the account inherits
        // until the user changes them.
        TAccessRights* const entry = rights->Entries.Add(new TAccessRights(account->AccountKind(), account->ID(), 0, 0));
        added = AddEntryNode(classNode, entry);
    }
    // The dialog can be accepted with nothing selected; then there is nothing to sort or select.
    if (!added) return;
    const bool filling = std::exchange(filling_, true);
    SortEntryNodes(classNode);
    classNode->setExpanded(true);
    filling_ = filling;
    // The last account added becomes current. Its node was moved by the sort, not made anew, so
    // the pointer still holds.
    SelectNode(added);
}

void TAccessRightsForm::RemoveEntry() {
    TAccessRights* const entry = NodeEntry(current_);
    if (!entry || !AskYesNo(kRemoveEntryQuestion)) return;
    QTreeWidgetItem* const node = current_;
    // The record is fetched while the node still exists, since it is reached through the node's
    // parent.
    TAccessClassRights* const rights = NodeClassRights(node);
    const bool filling = std::exchange(filling_, true);
    // Deleting the node takes it out of the tree, which then picks another current item. The
    // signal for that is held back because current_ still points at the deleted node.
    delete node;
    filling_ = filling;
    current_ = nullptr;
    // The node has gone first, so nothing in the tree refers to the entry when it leaves the list.
    rights->Entries.Remove(entry);
    // Shows whichever node the tree has made current in the meantime.
    SelectNode(Users->currentItem());
}

void TAccessRightsForm::UpdateActivePane() {
    const QWidget* const focus = QApplication::focusWidget();
    // Only the tree and the two dialog buttons decide the active pane here; the buttons count with
    // the operations. Focus anywhere else leaves it unchanged.
    if (focus != Users && focus != OkButton && focus != CancelButton) return;
    PaneFrame->SetActivePane(focus == Users ? UsersPane : OperationsPane);
}

void TAccessRightsForm::OkClick() {
    // With no current node, further operation clicks and shortcuts find no entry and do nothing.
    // Saving is left to EditObjectRights, after the dialog has closed.
    SelectNode(nullptr);
    SetModalResult(mrOk);
}

void TAccessRightsForm::SaveRights() {
    // Writes the list of each class, including unchanged and empty ones, under the key it was read
    // from. An emptied list has to be written too, or removed entries would stay.
    for (const auto& rights : classRights_)
        provider_->SetAccessRights(objectID_, StorageClassID(*rights->ClassInfo), rights->Entries);
}

// ---- the add-account dialog

TAccessAddUserForm::TAccessAddUserForm(QWidget* parent) : TExForm(parent) {
    setObjectName("AccessAddUserForm");
    setWindowTitle("Добавить пользователя");
    auto* const layout = new QVBoxLayout(this);
    Accounts = new TXListView(this);
    Accounts->setObjectName("Accounts");
    Accounts->AddColumn("Имя", 160);
    Accounts->AddColumn("Описание", 200);
    Accounts->setRootIsDecorated(false);
    Accounts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Accounts->setSelectionBehavior(QAbstractItemView::SelectRows);
    Accounts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Accounts->header()->setSectionsClickable(false);
    layout->addWidget(Accounts, 1);
    layout->addLayout(NewDialogButtons(this, OkButton, &CancelButton, "OK"));
    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    // A double click accepts the dialog just as OK does, with the whole selection.
    connect(Accounts, &QTreeWidget::itemDoubleClicked, this, [this] { SetModalResult(mrOk); });
    // Needed before FillAccounts, which takes the row icons from this list.
    LoadAccessUsersImages(images_);
    resize(400, 300);
}

void TAccessAddUserForm::FillAccounts(const std::vector<TAccount*>& accounts) {
    // A copy is sorted, so the caller's order is untouched. Only pointers are copied: the accounts
    // must live until GetSelected has been read.
    std::vector<TAccount*> sorted = accounts;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TAccount* a, const TAccount* b) { return RightsAccountLess(*a, *b); });
    Accounts->clear();
    for (TAccount* account : sorted) {
        QTreeWidgetItem* const item = Accounts->AddItem({account->GetDisplayName(), account->Description()});
        item->setIcon(0, QIcon(images_.Image(account->IsRole() ? 1 : 0)));
        SetRightsItemPointer(item, kAccountRole, account);
    }
    SelectFocusedListItem(Accounts);
    // Names and descriptions whole: the columns fit them, the dialog its columns.
    FitListViewColumns(Accounts, true);
    int columns = 0;
    for (int c = 0; c < Accounts->columnCount(); ++c) columns += Accounts->columnWidth(c);
    // The room the list needs besides its columns: its border, plus a vertical scroll bar whether
    // or not one is showing now.
    const int frame = Accounts->width() - Accounts->viewport()->width() +
                      Accounts->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The dialog only ever grows. With a dialog of 400, a list of 380, columns of 500 and a frame
    // of 20 it becomes 400 - 380 + 500 + 20 = 540; with columns of 200 the sum is 240 and the
    // width stays 400.
    resize(std::max(width(), width() - Accounts->width() + columns + frame), height());
}

// Appends the selected accounts from top to bottom, so they arrive in the sorted order. The list
// passed in is not cleared first.
void TAccessAddUserForm::GetSelected(std::vector<TAccount*>& list) const {
    for (int i = 0; i < Accounts->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* const item = Accounts->topLevelItem(i);
        if (item->isSelected()) list.push_back(RightsItemPointer<TAccount>(item, kAccountRole));
    }
}

// ---- entry points

void EditObjectRights(TGisAccessProvider& provider, const std::string& classID, const std::string& objectID) {
    TAccessRightsForm form(OwnerWndOrDefault(nullptr));
    form.Init(provider, classID, objectID);
    // Nothing is written when the dialog ends in another way; the edits go with the form.
    if (form.ShowModal() == mrOk) form.SaveRights();
}

void RegisterAccessRightsForm() {
    // The hook receives the object ID before the class, while EditObjectRights takes the class
    // first. Both are strings, so the compiler would not notice a swap.
    SetObjectRightsEditor([](TGisAccessProvider& provider, const std::string& objectID,
                             const std::string& accessClass) { EditObjectRights(provider, accessClass, objectID); });
}

} // namespace korvo
