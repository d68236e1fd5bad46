// The users and groups window ("Пользователи и группы пользователей"): the
// accounts of the open database in two lists and the database-wide password
// policies. Adding, editing and deleting go through the account objects of
// the access provider and the property dialogs; each confirmed change and
// each click on a policy box is written to the server at once (which alone
// decides whether the user may make it). The lists show the accounts as
// they were when the window filled them.
#pragma once

#include <QPointer>

#include <array>
#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "baseui/ImageLists.h"
#include "remote/AccessProvider.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QTreeWidgetItem;

namespace korvo {

class TDbClient;
class TGisAccessProvider;
class TXListView;

inline constexpr const char* kDeleteUserQuestion = "Удалить пользователя \"%s\". Вы уверены ?";
inline constexpr const char* kDeleteGroupQuestion = "Удалить группу пользователей \"%s\". Вы уверены ?";
inline constexpr const char* kDeleteUserRefusal = "Удаление пользователя \"%s\" запрещено";
inline constexpr const char* kDeleteGroupRefusal = "Удаление группы \"%s\" запрещено";

// The sort states of a list's columns: 0 none, 1 ascending, 2 descending.
// A click moves the clicked column 0 -> 1 -> 2 -> 1 and resets the others.
void ClickSortColumn(std::vector<int>& states, int column);

class TUserListForm : public TExForm {
    Q_OBJECT
public:
    explicit TUserListForm(QWidget* parent = nullptr);

    QTabWidget* PageControl = nullptr;
    TXListView* UserList = nullptr;
    TXListView* GroupList = nullptr;
    QCheckBox* UsePasswordPolicyBox = nullptr;
    QCheckBox* UsersCanChangePasswordBox = nullptr;
    QPushButton* CloseButton = nullptr;
    QMenu* UserMenu = nullptr;
    QMenu* GroupMenu = nullptr;
    // Add, edit, delete, system information; [0] users, [1] groups.
    std::array<QAction*, 2> AddActions{};
    std::array<QAction*, 2> EditActions{};
    std::array<QAction*, 2> DeleteActions{};
    std::array<QAction*, 2> SysInfoActions{};

    void Init(TDbClient& client, TGisAccessProvider& provider);
    void FillLists();
    void ShowPolicies();
    void UpdateActions();
    // isRole: the groups list.
    void AddAccount(bool isRole);
    void EditAccount(bool isRole);
    void DeleteAccount(bool isRole);
    void ShowSysInfo(bool isRole);
    // A click on column of list.
    void SortColumn(TXListView* list, int column);
    // The account of the list's selected item; nullptr when none.
    TAccount* SelectedAccount(bool isRole) const;
    const std::vector<int>& SortStates(bool isRole) const { return sortStates_[isRole ? 1 : 0]; }

private:
    TXListView* List(bool isRole) const { return isRole ? GroupList : UserList; }
    QWidget* MakeListPage(bool isRole);
    void FillItem(QTreeWidgetItem* item, TAccount& account) const;
    // Shows account in its properties dialog; true on OK.
    bool EditProperties(TAccount& account);
    void FocusItem(TXListView* list, QTreeWidgetItem* item);

    TDbClient* client_ = nullptr;
    TGisAccessProvider* provider_ = nullptr;
    TImageList images_;
    std::array<std::vector<int>, 2> sortStates_;
};

// Shows the window modally; true when it closed with OK (its only button
// closes it with Cancel).
bool ShowUsersForm(TDbClient& client, TGisAccessProvider& provider);
// Installs the window as the access provider's users window.
void RegisterUserListForm();

} // namespace korvo
