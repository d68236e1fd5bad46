// The access-rights dialog of one stored object ("Права доступа") and the
// small dialog that picks accounts to add to it ("Добавить пользователя").
//
// The dialog shows one class node for the object's own class (its entries
// are stored under "NOID") and one per child class (stored under that class's
// ID), each with one node per access entry. Selecting an entry shows the
// class's operations with a state each: 0 not allowed by inheritance, 1
// allowed by inheritance, 2 denied here, 3 granted here. The dialog changes
// only its own copies of the entries; SaveRights writes them all back.
// The server alone decides whether the user may change access lists.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "baseui/FormUtils.h"
#include "baseui/ImageLists.h"
#include "baseui/MenuUtils.h"
#include "baseui/XListView.h"
#include "remote/AccessProvider.h"

class QAction;
class QMenu;
class QPushButton;
class QTreeWidgetItem;
class QWidget;

namespace korvo {

class TGisAccessProvider;
class TPane;
class TPaneFrame;
class TXTreeView;

// Operation states of an entry, as the state images show them.
constexpr int kOperationNotInherited = 0;
constexpr int kOperationInherited = 1;
constexpr int kOperationDenied = 2;
constexpr int kOperationGranted = 3;

// The state of the operation mask: granted, else denied, else inherited.
int OperationState(uint32_t mask, uint32_t inherited, uint32_t denied, uint32_t granted);
// The state a click on an operation in state moves it to.
int NextOperationState(int state, bool inheritedHasBit);
// Sets mask in entry as state asks: granted, denied, or neither.
void SetEntryOperationState(TAccessRights& entry, uint32_t mask, int state);

// Commands of the tree's context menu.
constexpr int kAddAccountsCommand = 1000;
constexpr int kRemoveEntryCommand = 1001;

inline constexpr const char* kAllAccountsListedText = "Список прав уже содержит всех пользователей";
inline constexpr const char* kRemoveEntryQuestion = "Удалить права пользователя. Вы уверены?";

// The rights of one class node: the class (not owned) and the entries (owned).
struct TAccessClassRights {
    TAccessClassInfo* ClassInfo = nullptr;
    TAccessRightsList Entries;
};
using TAccessClassRightsList = std::vector<std::unique_ptr<TAccessClassRights>>;

// Groups before users, then names without case; an entry whose account is
// missing compares by its ID after the found accounts of its kind.
bool RightsEntryLess(const TAccessProvider& provider, const TAccessRights& a, const TAccessRights& b);

// The operations list: state images in the first column; a press on a
// state image reports its item; the hand cursor over a state image.
class TOperationListView : public TXListView {
    Q_OBJECT
public:
    explicit TOperationListView(QWidget* parent = nullptr);
    void SetStateImages(const TImageList* images) { stateImages_ = images; }
    int ItemState(const QTreeWidgetItem* item) const;
    void SetItemState(QTreeWidgetItem* item, int state);
    // Whether a viewport point lies on its item's state image.
    QTreeWidgetItem* StateIconAt(const QPoint& point) const;
    std::function<void(QTreeWidgetItem*)> OnStateIconClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    const TImageList* stateImages_ = nullptr;
};

class TAccessRightsForm : public TExForm {
    Q_OBJECT
public:
    explicit TAccessRightsForm(QWidget* parent = nullptr);
    ~TAccessRightsForm() override;

    TPaneFrame* PaneFrame = nullptr;
    TPane* UsersPane = nullptr;
    TPane* OperationsPane = nullptr;
    TXTreeView* Users = nullptr;
    QWidget* OperationsPanel = nullptr;
    TOperationListView* Operations = nullptr;
    QAction* GrantAllAction = nullptr;
    QAction* DenyAllAction = nullptr;
    QAction* ResetAllAction = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QMenu* UsersMenu = nullptr;

    void Init(TGisAccessProvider& provider, const std::string& classID, const std::string& objectID);
    // "NOID" for the object's own class, else the class's ID.
    std::string StorageClassID(const TAccessClassInfo& info) const;
    void SelectNode(QTreeWidgetItem* node);
    void ShowOperationStates(uint32_t inherited, uint32_t denied, uint32_t granted);
    // The current entry's states again.
    void ShowCurrentStates();
    // A click on the state image of item.
    void ClickOperation(QTreeWidgetItem* item);
    // Grants (1), denies (2) or resets (0) every listed operation of the current entry.
    void SetAllOperations(int how);
    // The context commands (1000 add, 1001 remove); others do nothing.
    void DoCommand(int command);
    void AddAccounts();
    void RemoveEntry();
    void SaveRights();

    const TAccessClassRightsList& ClassRights() const noexcept { return classRights_; }
    QTreeWidgetItem* CurrentNode() const noexcept { return current_; }
    uint32_t InheritedRights() const noexcept { return inherited_; }
    const TContextMenu& ContextMenu() const noexcept { return contextMenu_; }
    // The node's class rights (class node or entry node); nullptr for none.
    TAccessClassRights* NodeClassRights(const QTreeWidgetItem* node) const;
    // The node's entry; nullptr for a class node or none.
    TAccessRights* NodeEntry(const QTreeWidgetItem* node) const;

private:
    void FillTree();
    QTreeWidgetItem* AddEntryNode(QTreeWidgetItem* classNode, TAccessRights* entry);
    void SortEntryNodes(QTreeWidgetItem* classNode);
    void RebuildContextMenu();
    void UpdateActivePane();
    void OkClick();

    TGisAccessProvider* provider_ = nullptr;
    std::string objectID_;
    std::string classID_;
    TAccessClassRightsList classRights_;
    QTreeWidgetItem* current_ = nullptr;
    uint32_t inherited_ = 0;
    bool filling_ = false;
    TImageList treeImages_;
    TImageList stateImages_;
    TImageList actionImages_;
    TContextMenu contextMenu_;
};

class TAccessAddUserForm : public TExForm {
    Q_OBJECT
public:
    explicit TAccessAddUserForm(QWidget* parent = nullptr);

    TXListView* Accounts = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void FillAccounts(const std::vector<TAccount*>& accounts);
    // Appends the accounts of the selected items, in list order.
    void GetSelected(std::vector<TAccount*>& list) const;

private:
    TImageList images_;
};

// The dialog for the object; on OK its entries are written.
void EditObjectRights(TGisAccessProvider& provider, const std::string& classID, const std::string& objectID);
// Installs the dialog as the access provider's rights editor.
void RegisterAccessRightsForm();

} // namespace korvo
