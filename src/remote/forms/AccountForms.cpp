// The shared parts of the account dialogs (see the header).
#include "remote/forms/AccountForms.h"

#include <QHeaderView>

#include <mutex>

#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "baseui/XListView.h"
#include "baseui/ZeControlUtils.h"
#include "platform/SysUtils.h"

// The pictures are compiled into this static library; its initialiser must be
// called by name, or the linker leaves it out.
static void InitRemoteUiBitmapResources() {
    Q_INIT_RESOURCE(RemoteUiResources);
}

namespace korvo {

namespace {

// Where a member list item keeps its account's ID.
constexpr int kMemberIDRole = Qt::UserRole;

// The mask colour of the "USERS" bitmap.
const QColor kUsersMaskColor(0xFF, 0x00, 0xFF);

void AddMemberListItem(TXListView* list, const TImageList& images, const TAccount& member, bool checked) {
    QTreeWidgetItem* item = list->AddItem({member.GetDisplayName(), member.Description()});
    item->setIcon(0, images.Image(0));
    item->setData(0, kMemberIDRole, QString::fromStdString(member.ID()));
    list->SetChecked(item, checked);
}

} // namespace

uint8_t CheckStateToTriState(Qt::CheckState state) {
    switch (state) {
    case Qt::Unchecked:
        return 1;
    case Qt::Checked:
        return 2;
    default:
        return 0;
    }
}

Qt::CheckState TriStateToCheckState(uint8_t value) {
    switch (value) {
    case 1:
        return Qt::Unchecked;
    case 2:
        return Qt::Checked;
    default:
        return Qt::PartiallyChecked;
    }
}

std::string DefaultValueCaption(std::string_view caption, bool value) {
    return StringReplaceAll(caption, "%s", value ? "да" : "нет");
}

void FillPasswordRightBox(QCheckBox* box, std::string_view caption, uint8_t value, TAccessProvider& provider,
                          const TAccount& account) {
    box->setCheckState(TriStateToCheckState(value));
    box->setText(QString::fromStdString(DefaultValueCaption(caption, provider.DefaultCanChangeOwnPassword(account))));
}

void LoadUsersImages(TImageList& images) {
    static std::once_flag resourcesReady;
    std::call_once(resourcesReady, InitRemoteUiBitmapResources);
    images.AddMasked(LoadBitmapResource("USERS"), kUsersMaskColor);
}

void SetUpMemberList(TXListView* list) {
    list->AddColumn("", 160);
    list->AddColumn("", 180);
    list->setHeaderHidden(true);
    list->SetCheckboxes(true);
}

void FillMemberList(TXListView* list, const TImageList& images, const TAccount& account, const TAccountList& others) {
    list->clear();
    for (const bool members : {true, false})
        for (int i = 0; i < others.GetCount(); ++i) {
            const TAccount& other = *others.GetItem(i);
            if (account.HasMember(other.ID()) == members) AddMemberListItem(list, images, other, members);
        }
    SelectFocusedListItem(list);
}

void ApplyMemberList(const TXListView* list, TAccount& account) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        const std::string id = item->data(0, kMemberIDRole).toString().toStdString();
        const bool checked = list->Checked(item);
        const int index = account.Members().IndexOf(id);
        if (checked && index < 0) account.Members().Add(id);
        if (!checked && index >= 0) account.Members().Delete(index);
    }
}

bool AccountNameTaken(const TAccountList& list, const TAccount& account, std::string_view name) {
    for (int i = 0; i < list.GetCount(); ++i) {
        const TAccount& other = *list.GetItem(i);
        if (other.ID() != account.ID() && other.Name() == name) return true;
    }
    return false;
}

std::string AccountFormCaption(std::string_view word, const TAccount& account) {
    return std::string(word) + " \"" + account.Name() + "\"";
}

QLabel* NewBuddyLabel(QWidget* parent, const char* name, const char* caption, QWidget* buddy) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

std::string TrimmedEditText(const QLineEdit* edit) {
    return Trim(edit->text().toStdString());
}

void TrimEditTexts(std::initializer_list<QLineEdit*> edits) {
    for (QLineEdit* edit : edits)
        edit->setText(QString::fromStdString(TrimmedEditText(edit)));
}

void ShowFormError(const std::exception& error) {
    if (ApplicationExists()) {
        Application().HandleException(error);
    } else {
        AppMessageBox(error.what(), MB_OK | MB_ICONERROR);
    }
}

} // namespace korvo
