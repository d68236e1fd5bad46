// The users and groups window (see the header).
#include "desktop/UserListForms.h"

#include <QAction>
#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "baseui/Prompter.h"
#include "baseui/XListView.h"
#include "baseui/ZeControlUtils.h"
#include "desktop/MainDialogs.h"
#include "explorer/StoredObjectSysInfos.h"
#include "model/GisAccessProviders.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"
#include "remote/forms/GroupProperties.h"
#include "remote/forms/UserProperties.h"

namespace korvo {

namespace {

// The item data role under which FillItem stores the address of the row's account, in column 0.
constexpr int kUserListAccountRole = Qt::UserRole + 0x50;

constexpr const char* kPolicyNoteText = "Данная опция разрешает менять свой пароль без ведома администратора "
                                        "базы данных. ";
constexpr const char* kPolicyRulesText =
    "При использовании политик паролей вводятся следующие ограничения\r\n на пароли:\r\n  1. Длина пароля не "
    "должна быть меньше 6 символов\r\n  2. Пароль должен содержать цифры или специальные символы\r\n  3. Пароль "
    "должен содержать буквы в разных регистрах\r\n  4. Пароль не должен совпадать с именем "
    "пользователя\r\n\r\nПолитики паролей действуют на всю базу данных.";

// Returns the raw pointer FillItem stored, without taking a reference. A null item gives null, so
// callers can pass the list's selection straight in; a row without the data also gives null, since
// the missing value reads as 0.
TAccount* UserListItemAccount(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<TAccount*>(item->data(0, kUserListAccountRole).value<quintptr>()) : nullptr;
}

// The text of column of item: the caption for 0, else its sub-item.
QString UserListColumnText(const QTreeWidgetItem* item, int column) { return item->text(column); }

// The window's CompareListItems: the column's texts without case, then the captions.
int CompareUserListItems(const QTreeWidgetItem* a, const QTreeWidgetItem* b, int column) {
    int result = AnsiCompareText(UserListColumnText(a, column).toStdString(), UserListColumnText(b, column).toStdString());
    // Equal texts in another column fall back to the caption, so two users with the same
    // description are ordered by name.
    if (result == 0 && column != 0) result = AnsiCompareText(a->text(0).toStdString(), b->text(0).toStdString());
    return result;
}

} // namespace

// A state is 0 for unsorted, 1 for ascending and 2 for descending, and at most one column is
// non-zero afterwards. From {0, 1, 0}, a click on column 1 gives {0, 2, 0}; a click on column 2
// then gives {0, 0, 1}.
void ClickSortColumn(std::vector<int>& states, int column) {
    if (column < 0) return;
    if (static_cast<size_t>(column) >= states.size()) states.resize(static_cast<size_t>(column) + 1, 0);
    // Worked out before the fill below clears the old state it depends on.
    const int next = states[static_cast<size_t>(column)] == 1 ? 2 : 1;
    std::fill(states.begin(), states.end(), 0);
    states[static_cast<size_t>(column)] = next;
}

// Builds the controls only. The lists stay empty and the handlers have no provider to work with
// until Init is called, so Init must come before the window is shown.
TUserListForm::TUserListForm(QWidget* parent) : TExForm(parent) {
    setObjectName("UserListForm");
    setWindowTitle("Пользователи и группы пользователей");
    auto* const layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    layout->addWidget(PageControl, 1);
    EnsureDesktopResources();
    // FillItem takes image 0 for users and image 1 for groups from this list.
    images_.AddMasked(LoadBitmapResource("ACCESSRIGHTS_USERS"), QColor(0x00, 0x80, 0x80));

    PageControl->addTab(MakeListPage(false), "Пользователи");
    PageControl->addTab(MakeListPage(true), "Группы");

    auto* const policies = new QWidget(PageControl);
    policies->setObjectName("PoliciesPage");
    auto* const policyLayout = new QVBoxLayout(policies);
    UsePasswordPolicyBox = new QCheckBox("Использовать политики паролей", policies);
    UsePasswordPolicyBox->setObjectName("UsePasswordPolicyBox");
    // The text separates its lines with CR LF, and the label gets plain LF instead.
    auto* const rules = new QLabel(QString::fromUtf8(kPolicyRulesText).replace("\r\n", "\n"), policies);
    UsersCanChangePasswordBox = new QCheckBox("Разрешать пользователям менять свой пароль", policies);
    UsersCanChangePasswordBox->setObjectName("UsersCanChangePasswordBox");
    auto* const note = new QLabel(QString::fromUtf8(kPolicyNoteText), policies);
    note->setWordWrap(true);
    for (QWidget* widget : {static_cast<QWidget*>(UsePasswordPolicyBox), static_cast<QWidget*>(rules),
                            static_cast<QWidget*>(UsersCanChangePasswordBox), static_cast<QWidget*>(note)})
        policyLayout->addWidget(widget);
    policyLayout->addStretch(1);
    PageControl->addTab(policies, "Политики");
    // The clicked signal follows the user's action and not setChecked, so ShowPolicies can set the
    // boxes without writing the values back to the provider.
    connect(UsePasswordPolicyBox, &QCheckBox::clicked, this, [this](bool checked) {
        RunReportingErrors([&] { provider_->SetPasswordPolicy(checked); });
    });
    connect(UsersCanChangePasswordBox, &QCheckBox::clicked, this, [this](bool checked) {
        RunReportingErrors([&] { provider_->SetUsersCanChangePassword(checked); });
    });
    PageControl->setCurrentIndex(0);

    CloseButton = NewNamedButton(this, "CloseButton", "Закрыть");
    // Closing this way ends with mrCancel, which makes ShowUsersForm return false.
    connect(CloseButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    layout->addLayout(NewButtonRow({CloseButton}));
    UserList->setFocus();
    resize(520, 400);
}

// Builds the page for either kind of account. The index k, 0 for users and 1 for groups, picks the
// slot in each action array, and isRole is handed on to the handlers so that both pages share
// them.
QWidget* TUserListForm::MakeListPage(bool isRole) {
    const size_t k = isRole ? 1 : 0;
    auto* const page = new QWidget(PageControl);
    page->setObjectName(isRole ? "GroupsPage" : "UsersPage");
    auto* const layout = new QHBoxLayout(page);
    auto* const list = new TXListView(page);
    list->setObjectName(isRole ? "GroupList" : "UserList");
    if (isRole) {
        GroupList = list;
        list->AddColumn("Группа", 120);
    } else {
        UserList = list;
        list->AddColumn("Пользователь", 120);
        list->AddColumn("Полное имя", 140);
    }
    // The description is column 1 for groups and column 2 for users, who have a full name before
    // it; FillItem depends on this order.
    list->AddColumn("Описание", 160);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setSectionsClickable(true);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(list, 1);

    // Slot is the address of the form's member that receives the action, and Run is the handler
    // called with the page's isRole.
    struct TActionDef {
        QAction** Slot;
        const char* Name;
        const char* Caption;
        const char* Hint;
        QKeySequence Keys;
        void (TUserListForm::*Run)(bool);
    };
    const TActionDef defs[] = {
        {&AddActions[k], isRole ? "AddGroupAction" : "AddUserAction", "&Добавить...",
         isRole ? "Добавить новую группу пользователей" : "Добавить нового пользователя", QKeySequence(Qt::Key_Insert),
         &TUserListForm::AddAccount},
        {&EditActions[k], isRole ? "EditGroupAction" : "EditUserAction", "&Изменить...",
         isRole ? "Изменить свойства группы пользователей" : "Изменить свойства пользователя",
         QKeySequence(Qt::Key_Return), &TUserListForm::EditAccount},
        {&DeleteActions[k], isRole ? "DeleteGroupAction" : "DeleteUserAction", "&Удалить",
         isRole ? "Удалить группу пользователей" : "Удалить пользователя", QKeySequence(Qt::Key_Delete),
         &TUserListForm::DeleteAccount},
        {&SysInfoActions[k], isRole ? "GroupSysInfoAction" : "UserSysInfoAction", "Системная информация ...", "",
         QKeySequence(), &TUserListForm::ShowSysInfo},
    };
    auto* const buttons = new QVBoxLayout;
    QMenu* const menu = new QMenu(this);
    menu->setObjectName(isRole ? "GroupMenu" : "UserMenu");
    (isRole ? GroupMenu : UserMenu) = menu;
    for (const TActionDef& def : defs) {
        auto* const action = new QAction(QString::fromUtf8(def.Caption), page);
        action->setObjectName(def.Name);
        action->setToolTip(QString::fromUtf8(def.Hint));
        action->setShortcut(def.Keys);
        // Limits the keys to the page that has the focus, since both pages bind Insert, Return and
        // Delete to actions of their own.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The handler pointer is copied into the lambda, because defs is a local array that is
        // gone by the time the action fires.
        connect(action, &QAction::triggered, this, [this, run = def.Run, isRole] {
            RunReportingErrors([&] { (this->*run)(isRole); });
        });
        // A shortcut works through a widget the action has been added to; here that is the page.
        page->addAction(action);
        *def.Slot = action;
        // System information is offered in the context menu alone and gets no button.
        if (def.Slot != &SysInfoActions[k]) {
            auto* const button = new QPushButton(action->text(), page);
            button->setObjectName(QString(def.Name).replace("Action", "Button"));
            // The button goes through the action, so click, key and menu share one path; the next
            // connection makes the button follow the enabled state set by UpdateActions.
            connect(button, &QPushButton::clicked, action, &QAction::trigger);
            connect(action, &QAction::enabledChanged, button, &QPushButton::setEnabled);
            buttons->addWidget(button);
        }
    }
    // The column's buttons share the width of the widest caption.
    const QList<QPushButton*> column = page->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    int widest = 0;
    for (const QPushButton* button : column) {
        // Margin and frame count once for each side: a margin of 6 and a frame of 2 add 16 to the
        // caption's width. TextShowMnemonic keeps the "&" out of the measured text.
        const int margins = 2 * (button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                                 button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
        widest = std::max(widest, button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width() + margins);
    }
    for (QPushButton* button : column) button->setMinimumWidth(widest);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    menu->addAction(EditActions[k]);
    // The default entry matches the double click, which also opens the properties.
    menu->setDefaultAction(EditActions[k]);
    menu->addAction(AddActions[k]);
    menu->addAction(DeleteActions[k]);
    menu->addSeparator();
    menu->addAction(SysInfoActions[k]);

    connect(list, &QWidget::customContextMenuRequested, this,
            [list, menu](const QPoint& point) { menu->exec(list->viewport()->mapToGlobal(point)); });
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this, isRole] {
        RunReportingErrors([&] { EditAccount(isRole); });
    });
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    connect(list->header(), &QHeaderView::sectionClicked, this, [this, list](int column) { SortColumn(list, column); });
    return page;
}

// Keeps the addresses of both arguments, so they must outlive the form. The pointers are set first
// because FillLists and ShowPolicies read the provider, and the columns are fitted last, when the
// rows are in place.
void TUserListForm::Init(TDbClient& client, TGisAccessProvider& provider) {
    client_ = &client;
    provider_ = &provider;
    FillLists();
    ShowPolicies();
    FitListViewColumns(UserList, true);
    FitListViewColumns(GroupList, true);
}

// Writes the whole row, so it serves both for new rows and for refreshing one after an edit.
void TUserListForm::FillItem(QTreeWidgetItem* item, TAccount& account) const {
    item->setText(0, QString::fromStdString(account.Name()));
    if (account.IsRole()) {
        item->setText(1, QString::fromStdString(account.Description()));
    } else {
        item->setText(1, QString::fromStdString(static_cast<TUser&>(account).FullName()));
        item->setText(2, QString::fromStdString(account.Description()));
    }
    item->setIcon(0, QIcon(images_.Image(account.IsRole() ? 1 : 0)));
    // The row does not keep the account alive; the address is good only as long as something else
    // holds the account.
    item->setData(0, kUserListAccountRole, QVariant::fromValue(reinterpret_cast<quintptr>(&account)));
}

void TUserListForm::FillLists() {
    for (const bool isRole : {false, true}) {
        TXListView* const list = List(isRole);
        list->setUpdatesEnabled(false);
        // Drops the old rows together with the account addresses they carry before the provider's
        // accounts are read again.
        list->clear();
        const TAccountList& accounts = isRole ? static_cast<TAccountList&>(provider_->Roles())
                                              : static_cast<TAccountList&>(provider_->Users());
        for (int i = 0; i < accounts.GetCount(); ++i) FillItem(list->AddItem({}), *accounts.GetItem(i));
        list->setUpdatesEnabled(true);
    }
    SelectFocusedListItem(UserList);
    SelectFocusedListItem(GroupList);
    UpdateActions();
}

void TUserListForm::ShowPolicies() {
    UsePasswordPolicyBox->setChecked(provider_->IsPasswordPolicyUsed());
    UsersCanChangePasswordBox->setChecked(provider_->UsersCanChangePassword());
}

// Refreshes both pages whichever list changed. The add actions are left out, as they need no
// selection.
void TUserListForm::UpdateActions() {
    for (const bool isRole : {false, true}) {
        const size_t k = isRole ? 1 : 0;
        const bool selected = SelectedAccount(isRole) != nullptr;
        EditActions[k]->setEnabled(selected);
        DeleteActions[k]->setEnabled(selected);
        SysInfoActions[k]->setEnabled(selected);
    }
}

TAccount* TUserListForm::SelectedAccount(bool isRole) const {
    return UserListItemAccount(List(isRole)->Selected());
}

// IsRole decides which cast is valid. On false the callers stop without saving.
bool TUserListForm::EditProperties(TAccount& account) {
    return account.IsRole() ? EditGroupProperties(*provider_, static_cast<TRole&>(account))
                            : EditUserProperties(*provider_, static_cast<TUser&>(account));
}

void TUserListForm::FocusItem(TXListView* list, QTreeWidgetItem* item) {
    // Clearing first leaves the given row as the sole selected one.
    list->clearSelection();
    list->SetItemFocused(item);
    SelectFocusedListItem(list);
    list->setFocus();
    UpdateActions();
}

void TUserListForm::AddAccount(bool isRole) {
    // Holds a reference to the new account while its properties are edited. The account starts
    // with an empty name; if the dialog is cancelled, it is not saved and no row appears.
    ComPtr<TAccount> account;
    if (isRole)
        account = ComPtr<TAccount>(provider_->Roles().AddRole("").Get());
    else
        account = ComPtr<TAccount>(provider_->Users().AddUser("").Get());
    if (!EditProperties(*account)) return;
    // Saved before the row is made, so an error here leaves the list as it was.
    account->Save();
    TXListView* const list = List(isRole);
    QTreeWidgetItem* const item = list->AddItem({});
    FillItem(item, *account);
    FocusItem(list, item);
}

void TUserListForm::EditAccount(bool isRole) {
    TXListView* const list = List(isRole);
    QTreeWidgetItem* const item = list->Selected();
    TAccount* const account = UserListItemAccount(item);
    if (!account) return;
    // Keeps the account alive through the dialog and the save, since the row holds a bare address.
    const ComPtr<TAccount> hold(account);
    if (!EditProperties(*account)) return;
    account->Save();
    FillItem(item, *account);
    FocusItem(list, item);
}

void TUserListForm::DeleteAccount(bool isRole) {
    TXListView* const list = List(isRole);
    QTreeWidgetItem* const item = list->Selected();
    TAccount* const account = UserListItemAccount(item);
    if (!account) return;
    // Taken before anything is deleted; it fills the "%s" of the refusal or the question.
    const std::string name = account->GetDisplayName();
    // An account that is not stored is refused with a warning before any question is asked.
    if (!account->IsStored()) {
        AppMessageBox(StringReplaceAll(isRole ? kDeleteGroupRefusal : kDeleteUserRefusal, "%s", name),
                      MB_OK | MB_ICONWARNING);
        return;
    }
    if (!AskYesNo(StringReplaceAll(isRole ? kDeleteGroupQuestion : kDeleteUserQuestion, "%s", name))) return;
    // The reference keeps the object valid after Delete, until the row that carries its address is
    // gone.
    const ComPtr<TAccount> hold(account);
    account->Delete();
    // Reached only if Delete did not raise, so a failed deletion keeps its row. Destroying a tree
    // item also takes it out of the list.
    delete item;
    SelectFocusedListItem(list);
    UpdateActions();
}

void TUserListForm::ShowSysInfo(bool isRole) {
    if (const TAccount* const account = SelectedAccount(isRole)) ShowStoredObjectSysInfo(*client_, account->ID());
}

// Sorts by taking all the rows out, ordering them and putting them back. Each list has its own
// column states, index 0 for users and 1 for groups.
void TUserListForm::SortColumn(TXListView* list, int column) {
    std::vector<int>& states = sortStates_[list == GroupList ? 1 : 0];
    states.resize(static_cast<size_t>(list->columnCount()), 0);
    ClickSortColumn(states, column);
    const bool descending = states[static_cast<size_t>(column)] == 2;
    // Focus and selection are noted first because removing the rows from the list loses them; the
    // item pointers stay valid, as taking an item out does not destroy it.
    QTreeWidgetItem* const focused = list->ItemFocused();
    std::vector<QTreeWidgetItem*> selected;
    for (QTreeWidgetItem* item : list->selectedItems()) selected.push_back(item);
    std::vector<QTreeWidgetItem*> items;
    while (list->topLevelItemCount() > 0) items.push_back(list->takeTopLevelItem(0));
    std::stable_sort(items.begin(), items.end(), [column, descending](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        // Descending swaps the test instead of reversing the result, so rows that compare equal
        // keep their order in both directions. The strict < and > are what std::stable_sort
        // requires.
        const int result = CompareUserListItems(a, b, column);
        return descending ? result > 0 : result < 0;
    });
    for (QTreeWidgetItem* item : items) list->addTopLevelItem(item);
    if (focused) list->SetItemFocused(focused);
    // Comes after the focus is restored, so that moving the focus cannot undo the restored
    // selection.
    for (QTreeWidgetItem* item : selected) item->setSelected(true);
}

bool ShowUsersForm(TDbClient& client, TGisAccessProvider& provider) {
    TUserListForm form(OwnerWndOrDefault(nullptr));
    form.Init(client, provider);
    return form.ShowModal() == mrOk;
}

// Run by the "UserList" row of the start-up table. The installed function receives just a provider
// and gets the client from it.
void RegisterUserListForm() {
    SetUsersFormShower([](TGisAccessProvider& provider) { ShowUsersForm(provider.Client(), provider); });
}

} // namespace korvo
