// The shared parts of the account dialogs (see the header).
#include "remote/forms/AccountForms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <mutex>

#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "baseui/XListView.h"
#include "baseui/ZeControlUtils.h"
#include "platform/SysUtils.h"

// The pictures are compiled into this static library; its initialiser must be
// called by name, or the linker leaves it out.
static void InitRemoteUiBitmapResources() {
    // The macro declares and calls a function in the scope around it, so it has to stand in a
    // function outside any namespace; inside korvo the linker would look for a name that does not
    // exist.
    Q_INIT_RESOURCE(RemoteUiResources);
}

namespace korvo {

namespace {

// Where a member list item keeps its account's ID.
constexpr int kMemberIDRole = Qt::UserRole;

// The mask colour of the "USERS" bitmap.
const QColor kUsersMaskColor(0xFF, 0x00, 0xFF);

// The ID goes into the data of column 0, and ApplyMemberList reads it back from there, so the
// shown texts can repeat or change without touching the link to the account.
void AddMemberListItem(TXListView* list, const TImageList& images, const TAccount& member, bool checked) {
    QTreeWidgetItem* item = list->AddItem({member.GetDisplayName(), member.Description()});
    item->setIcon(0, images.Image(0));
    item->setData(0, kMemberIDRole, QString::fromStdString(member.ID()));
    list->SetChecked(item, checked);
}

} // namespace

// The grayed state takes the default branch and gives 0, the byte that leaves the right to the
// computed default.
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

// A byte other than 1 and 2 shows as grayed. Since CheckStateToTriState turns grayed into 0, a
// stored 7 would come back as 0 after OK.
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

// The box starts grayed, so a form read before it is filled yields 0 rather than a granted or
// refused right.
QCheckBox* NewPasswordRightBox(QWidget* parent, const char* name) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(name);
    box->setTristate(true);
    box->setCheckState(Qt::PartiallyChecked);
    return box;
}

// The default in the caption is computed once, from the account as passed in. Later edits in the
// dialog do not change it until the box is filled again.
void FillPasswordRightBox(QCheckBox* box, std::string_view caption, uint8_t value, TAccessProvider& provider,
                          const TAccount& account) {
    box->setCheckState(TriStateToCheckState(value));
    box->setText(QString::fromStdString(DefaultValueCaption(caption, provider.DefaultCanChangeOwnPassword(account))));
}

void LoadUsersImages(TImageList& images) {
    // Each dialog loads its own image list, but the resources need registering once per process,
    // and before LoadBitmapResource looks for "USERS".
    static std::once_flag resourcesReady;
    std::call_once(resourcesReady, InitRemoteUiBitmapResources);
    images.AddMasked(LoadBitmapResource("USERS"), kUsersMaskColor);
}

// An account's member whose ID is missing from others gets no row here, and so ApplyMemberList
// leaves that membership as it is.
void FillMemberList(TXListView* list, const TImageList& images, const TAccount& account, const TAccountList& others) {
    list->clear();
    // Two passes put the members on top without sorting: with others A, B, C and B as the member,
    // the first pass adds B checked, the second A and C unchecked.
    for (const bool members : {true, false})
        for (int i = 0; i < others.GetCount(); ++i) {
            const TAccount& other = *others.GetItem(i);
            if (account.HasMember(other.ID()) == members) AddMemberListItem(list, images, other, members);
        }
    SelectFocusedListItem(list);
    // Names whole beside their check boxes and icons.
    FitListViewColumns(list, true);
}

void ApplyMemberList(const TXListView* list, TAccount& account) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        const std::string id = item->data(0, kMemberIDRole).toString().toStdString();
        const bool checked = list->Checked(item);
        // The index is looked up anew for each row, because an Add or Delete for an earlier row
        // may have shifted the positions. It also keeps a member that is already there from being
        // added twice.
        const int index = account.Members().IndexOf(id);
        if (checked && index < 0) account.Members().Add(id);
        if (!checked && index >= 0) account.Members().Delete(index);
    }
}

bool AccountNameTaken(const TAccountList& list, const TAccount& account, std::string_view name) {
    for (int i = 0; i < list.GetCount(); ++i) {
        const TAccount& other = *list.GetItem(i);
        // The ID test lets an account keep its own name. The names are compared byte for byte, so
        // "Sales" and "sales" count as different.
        if (other.ID() != account.ID() && other.Name() == name) return true;
    }
    return false;
}

// The state decides, not the name: with the word "Группа", an existing account named Sales gives
// Группа "Sales".
QString AccountFormCaption(const TAccount& account, const char* newCaption, const char* word) {
    if (account.State() == kAccountNew) return QString::fromUtf8(newCaption);
    return QString::fromStdString(std::string(word) + " \"" + account.Name() + "\"");
}

QLabel* NewBuddyLabel(QWidget* parent, const char* name, const char* caption, QWidget* buddy) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(name);
    // The "&" in the caption makes the next letter the shortcut, and the buddy is the widget that
    // receives the focus: in "&Описание:" it is Alt+О.
    label->setBuddy(buddy);
    return label;
}

QLineEdit* NewNamedEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

std::string TrimmedEditText(const QLineEdit* edit) {
    return Trim(edit->text().toStdString());
}

// The user sees the very text that is checked and stored, for instance when an input is rejected
// and the dialog stays open.
void TrimEditTexts(std::initializer_list<QLineEdit*> edits) {
    for (QLineEdit* edit : edits)
        edit->setText(QString::fromStdString(TrimmedEditText(edit)));
}

// ---- TAccountPropertiesForm

TAccountPropertiesForm::TAccountPropertiesForm(QWidget* parent, const char* nameCaption, const char* membersCaption)
    : TExForm(parent) {
    // The widgets are only created here. The derived constructor adds its own boxes and then calls
    // LayOut, as the base cannot know them yet.
    Name = NewNamedEdit(this, "Name");
    Description = NewNamedEdit(this, "Description");
    MemberOfList = new TXListView(this);
    MemberOfList->setObjectName("MemberOfList");
    MemberOfList->AddColumn("", 160);
    MemberOfList->AddColumn("", 180);
    MemberOfList->setHeaderHidden(true);
    MemberOfList->SetCheckboxes(true);
    LoadUsersImages(GroupListImages);
    OkButton = NewNamedButton(this, "OkButton", "ОК");
    OkButton->setDefault(true);
    CancelButton = NewNamedButton(this, "CancelButton", "Отмена");
    Label1 = NewBuddyLabel(this, "Label1", nameCaption, Name);
    Label7 = NewBuddyLabel(this, "Label7", "&Описание:", Description);
    Label4 = NewBuddyLabel(this, "Label4", membersCaption, MemberOfList);
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    // reject() ends the dialog with a result other than mrOk, so EditAccountProperties returns
    // false and leaves the account unwritten.
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

// To be called once, at the end of the derived constructor, because it installs the form's layout.
// The edits, boxes, list and buttons are gathered in tabOrder as they are placed.
void TAccountPropertiesForm::LayOut(const std::vector<std::pair<QLabel*, QLineEdit*>>& rows,
                                    const std::vector<QCheckBox*>& boxes, QSize size) {
    std::vector<QWidget*> tabOrder;
    auto* grid = new QGridLayout;
    int row = 0;
    for (const auto& [label, edit] : rows) {
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row++, 1);
        tabOrder.push_back(edit);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    for (QCheckBox* box : boxes) {
        layout->addWidget(box);
        tabOrder.push_back(box);
    }
    layout->addWidget(Label4);
    layout->addWidget(MemberOfList);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    tabOrder.insert(tabOrder.end(), {MemberOfList, OkButton, CancelButton});
    // Each widget is chained to the one before it, hence the start at 1: two edits, one box, the
    // list and two buttons make six widgets and five links.
    for (size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // FitToTexts reads the stored size, so it must be set first.
    designSize_ = size;
    FitToTexts();
    Name->setFocus();
}

void TAccountPropertiesForm::FitToTexts() {
    // Width and height grow separately: a design size of 470 x 400 and a layout minimum of 520 x
    // 300 give 520 x 400. The layout must exist, so LayOut comes before any call.
    setFixedSize(designSize_.expandedTo(layout()->minimumSize()));
}

void TAccountPropertiesForm::OkButtonClick() {
    // CheckInput reports a rejected input by throwing, and returning from the handler without a
    // modal result is what keeps the dialog open.
    try {
        CheckInput();
    } catch (const Exception& error) {
        ShowFormError(error);
        return;
    }
    SetModalResult(mrOk);
}

} // namespace korvo
