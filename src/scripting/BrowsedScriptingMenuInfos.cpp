// The scripting browser's menu item node and its page.
#include "scripting/BrowsedScriptingMenuInfos.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "baseui/MenuUtils.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "platform/SysUtils.h"
#include "scripting/ScriptingEnginesRes.h"
#include "scripting/SelectScriptingItems.h"

namespace korvo {

namespace {

// Shows one item of a script module's menu as a node in the object browser, with a property page
// to edit it. The page holds edits in its widgets and writes them to the item only on Apply. Each
// node listens to its menu's content notifications, and it is through these that nodes appear,
// refresh and disappear: commands such as add, delete and drop change only the menu, and the tree
// follows. Code that leaves an item first applies the page and stops if that is refused.
constexpr char kMenuInfoAddItem[] = "Добавить элемент";
constexpr char kMenuInfoAddSeparator[] = "Добавить разделитель";
constexpr char kBadGroupIndex[] = "Некорректный индекс группы";
constexpr char kToSeparatorQuestion[] =
    "В результате внесенных Вами изменений подменю будет преобразовано в разделитель.";
constexpr char kToCommandQuestion[] =
    "В результате внесенных Вами изменений подменю будет преобразовано в элемент меню, связанный с командой.";
// Appended to either question above, hence the leading space.
constexpr char kSubItemsLostQuestion[] = " При этом будут удалены все вложенные элементы. Вы уверены?";
constexpr char kMenuSeparatorCaption[] = "-";

// Images of the page's information icon and the tree, by kind.
constexpr int kMenuInfoCommandImage = 8;
constexpr int kMenuInfoSubmenuImage = 9;
constexpr int kMenuInfoSeparatorImage = 10;

// A command item and one whose command is missing share the last image: only separator and submenu
// are told apart here.
int MenuInfoImageOfKind(int kind) {
    if (kind == smiSeparator) return kMenuInfoSeparatorImage;
    return kind == smiSubmenu ? kMenuInfoSubmenuImage : kMenuInfoCommandImage;
}

const char* MenuInfoCaptionOfKind(int kind) {
    if (kind == smiSeparator) return "Разделитель";
    return kind == smiSubmenu ? "Подменю" : "Элемент меню";
}

// The property page of a menu item. kind_ is the kind chosen on the page and may differ from the
// item's own GetKind() until Apply. The widget pointers are not owned: the frame and its group
// boxes are the Qt parents that delete them.
class TBrowsedScriptingMenuInfoProperties final : public TPropertiesFrame {
public:
    TBrowsedScriptingMenuInfoProperties() {
        LoadScriptingModuleItemImages(images_);
        InitFrame();
    }

    void Attach() override {
        // The node is looked up anew in each handler and never cached, because one page is
        // attached to different nodes in turn.
        TBrowsedScriptingMenuInfo* const node = Node();
        if (!node) return;
        const TScriptingMenuInfo& info = node->BrowsedInfo();
        // Filling the widgets fires their change signals; loading_ makes the handlers ignore them,
        // so that showing an item neither marks the page modified nor runs a command lookup.
        loading_ = true;
        BeginUpdate();
        menuAction_->setText(QString::fromStdString(info.CommandName()));
        // The page serves one item after another: nothing of the last one stays.
        lastCommand_ = info.CommandName();
        lastCaption_ = info.Caption();
        // With a command found, the edits show the command's caption and visibility, while
        // lastCaption_ keeps the item's own caption. A later switch to submenu therefore brings
        // back the item's caption, not the command's.
        if (const TScriptingActionInfo* const command = info.GetCommand()) {
            menuCaption_->setText(QString::fromStdString(command->Caption()));
            menuVisible_->setChecked(command->VisibleAtStart());
        } else {
            menuCaption_->setText(QString::fromStdString(info.Caption()));
            menuVisible_->setChecked(info.Visible());
        }
        menuRadioItem_->setChecked(info.RadioItem());
        menuGroupIndex_->setText(QString::number(info.GroupIndex()));
        kind_ = info.GetKind();
        (kind_ == smiSeparator ? itemIsSeparator_ : kind_ == smiSubmenu ? itemIsSubmenu_ : itemIsAction_)
            ->setChecked(true);
        // Called directly, since the radio handlers return early during loading and toggled does
        // not fire at all for a button that was already checked.
        UpdateControls();
        EndUpdate();
        loading_ = false;
        SetModified(false);
    }

    // Writes the page to the item. The kind itself is never stored: it reaches the item through
    // the command name and caption, a separator for instance as an empty command name with the
    // caption "-". Returns false only if the user declines to lose the nested items.
    bool Apply() override {
        TBrowsedScriptingMenuInfo* const node = Node();
        if (!node) return true;
        // The number is parsed before the question and before the first setter, so the check on
        // the input comes while the item is still untouched.
        int32_t groupIndex = 0;
        CheckPropertyInput(TryStrToInt(Trim(menuGroupIndex_->text().toStdString()), groupIndex), menuGroupIndex_,
                           kBadGroupIndex);
        // The setters tell the node, which may show the page again: hold the item.
        const ComPtr<TScriptingMenuInfo> info(&node->BrowsedInfo());
        // Only a submenu may keep nested items. Declining leaves the item and the page's edits as
        // they are; agreeing removes the first nested item repeatedly until the list is empty, as
        // the list shrinks with each removal.
        if (info->Items().Count() > 0 && kind_ != smiSubmenu) {
            const std::string question =
                std::string(kind_ == smiSeparator ? kToSeparatorQuestion : kToCommandQuestion) + kSubItemsLostQuestion;
            if (AppMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
            while (info->Items().Count() > 0) info->Menu().RemoveMenuItem(info->Items().GetItem(0));
        }
        info->SetCommandName(menuAction_->text().toStdString());
        info->SetCaption(menuCaption_->text().toStdString());
        info->SetVisible(menuVisible_->isChecked());
        info->SetRadioItem(menuRadioItem_->isChecked());
        info->SetGroupIndex(groupIndex);
        SetModified(false);
        return true;
    }

    // Reading the item again overwrites the pending edits and clears the modified mark.
    void Cancel() override { Attach(); }

    int Kind() const noexcept { return kind_; }

protected:
    // Builds the widgets first and connects them last, so the starting values set on the way, such
    // as "0" for the group index, reach no handler.
    QWidget* CreateFrame() override {
        auto* const frame = new QWidget;
        frame->setObjectName("BrowsedScriptingMenuInfoFrame");
        auto* const layout = new QVBoxLayout(frame);

        auto* const info = new QHBoxLayout;
        infoIcon_ = new QLabel(frame);
        infoIcon_->setObjectName("InfoIcon");
        info->addWidget(infoIcon_);
        auto* const texts = new QVBoxLayout;
        infoCaption_ = new QLabel(frame);
        infoCaption_->setObjectName("InfoCaption");
        QFont font = infoCaption_->font();
        font.setBold(true);
        infoCaption_->setFont(font);
        texts->addWidget(infoCaption_);
        texts->addWidget(new QLabel(QString::fromUtf8("Здесь Вы можете изменить параметры элемента меню"), frame));
        info->addLayout(texts, 1);
        layout->addLayout(info);

        auto* const itemGroup = new QGroupBox(QString::fromUtf8(" Элемент меню "), frame);
        auto* const itemGrid = new QGridLayout(itemGroup);
        menuAction_ = NewEdit(itemGroup, "MenuAction");
        selectAction_ = NewToolButton(itemGroup, "SelectAction", "Выбрать команду");
        gotoAction_ = NewToolButton(itemGroup, "GotoAction", "Перейти к команде");
        itemGrid->addWidget(menuAction_, 0, 0, 1, 3);
        itemGrid->addWidget(selectAction_, 0, 3);
        itemGrid->addWidget(gotoAction_, 0, 4);
        // The three buttons share one parent, which in Qt makes them exclusive: checking one
        // unchecks the others.
        itemIsAction_ = NewRadio(itemGroup, "ItemIsAction", "Команда");
        itemIsSubmenu_ = NewRadio(itemGroup, "ItemIsSubmenu", "Подменю");
        itemIsSeparator_ = NewRadio(itemGroup, "ItemIsSeparator", "Разделитель");
        itemGrid->addWidget(itemIsAction_, 1, 0);
        itemGrid->addWidget(itemIsSubmenu_, 1, 1);
        itemGrid->addWidget(itemIsSeparator_, 1, 2);
        layout->addWidget(itemGroup);

        auto* const uiGroup = new QGroupBox(QString::fromUtf8(" Интерфейс пользователя "), frame);
        auto* const uiGrid = new QGridLayout(uiGroup);
        captionLabel_ = new QLabel(QString::fromUtf8("Заголовок:"), uiGroup);
        menuCaption_ = NewEdit(uiGroup, "MenuCaption");
        uiGrid->addWidget(captionLabel_, 0, 0);
        uiGrid->addWidget(menuCaption_, 0, 1, 1, 3);
        menuVisible_ = NewCheck(uiGroup, "MenuVisible", "Видим");
        uiGrid->addWidget(menuVisible_, 1, 0, 1, 4);
        menuRadioItem_ = NewCheck(uiGroup, "MenuRadioItem", "Переключатель группы:");
        menuGroupIndex_ = NewEdit(uiGroup, "MenuGroupIndex");
        menuGroupIndex_->setText("0");
        upDown_ = new QWidget(uiGroup);
        upDown_->setObjectName("MenuGroupIndexUpDown");
        auto* const upDownLayout = new QVBoxLayout(upDown_);
        upDownLayout->setContentsMargins(0, 0, 0, 0);
        upDownLayout->setSpacing(0);
        // Up button first, then down; each click handler keeps its own copy of step, 1 or -1.
        for (const int step : {1, -1}) {
            auto* const button = new QToolButton(upDown_);
            button->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
            QObject::connect(button, &QToolButton::clicked, frame, [this, step] { StepGroupIndex(step); });
            upDownLayout->addWidget(button);
        }
        uiGrid->addWidget(menuRadioItem_, 2, 0, 1, 2);
        uiGrid->addWidget(menuGroupIndex_, 2, 2);
        uiGrid->addWidget(upDown_, 2, 3);
        layout->addWidget(uiGroup);

        submenuGroup_ = new QGroupBox(QString::fromUtf8(" Подменю, добавить: "), frame);
        auto* const submenuButtons = new QHBoxLayout(submenuGroup_);
        const std::pair<const char*, bool> adds[] = {{"AddItem", false}, {"AddSeparator", true}};
        for (const auto& [name, separator] : adds) {
            auto* const button =
                new QPushButton(QString::fromUtf8(separator ? "Разделитель" : "Элемент"), submenuGroup_);
            button->setObjectName(name);
            // The init-capture is needed because separator is a structured binding, which C++17
            // does not let a lambda capture by plain name. The node is fetched at click time, when
            // the page may serve another item than before.
            QObject::connect(button, &QPushButton::clicked, frame, [this, separator = separator] {
                if (TBrowsedScriptingMenuInfo* const node = Node()) node->AddItem(separator);
            });
            submenuButtons->addWidget(button);
        }
        layout->addWidget(submenuGroup_);
        layout->addStretch();

        // Shared by the fields that need no lookup. It tests loading_ but not quiet_, so a caption
        // the page sets through SetQuietly still passes through here; that only repeats the
        // modified mark and the control update.
        const auto edited = [this] {
            if (loading_) return;
            SetModified(true);
            UpdateControls();
        };
        QObject::connect(menuCaption_, &QLineEdit::textChanged, frame, edited);
        QObject::connect(menuVisible_, &QCheckBox::toggled, frame, edited);
        QObject::connect(menuRadioItem_, &QCheckBox::toggled, frame, edited);
        QObject::connect(menuGroupIndex_, &QLineEdit::textChanged, frame, edited);
        // The command name has its own handler, as a new name can change the kind as well as the
        // caption and visibility.
        QObject::connect(menuAction_, &QLineEdit::textChanged, frame, [this] { CommandNameChanged(); });
        // toggled fires both for the button going off and for the one going on; only the latter
        // counts, so one switch is handled once. smiMissingCommand is provisional: KindChosen
        // looks the name up and turns it into smiCommand if the command exists.
        QObject::connect(itemIsAction_, &QRadioButton::toggled, frame, [this](bool on) {
            if (on) KindChosen(smiMissingCommand);
        });
        QObject::connect(itemIsSubmenu_, &QRadioButton::toggled, frame, [this](bool on) {
            if (on) KindChosen(smiSubmenu);
        });
        QObject::connect(itemIsSeparator_, &QRadioButton::toggled, frame, [this](bool on) {
            if (on) KindChosen(smiSeparator);
        });
        QObject::connect(selectAction_, &QToolButton::clicked, frame, [this] { SelectCommand(); });
        QObject::connect(gotoAction_, &QToolButton::clicked, frame, [this] { GoToCommand(); });
        return frame;
    }

private:
    // Null when nothing is attached or the browsed object is of another class; callers must test
    // it.
    TBrowsedScriptingMenuInfo* Node() const { return dynamic_cast<TBrowsedScriptingMenuInfo*>(Browsed()); }

    static QLineEdit* NewEdit(QWidget* parent, const char* name) {
        auto* const edit = new QLineEdit(parent);
        edit->setObjectName(name);
        return edit;
    }
    static QToolButton* NewToolButton(QWidget* parent, const char* name, const char* hint) {
        auto* const button = new QToolButton(parent);
        button->setObjectName(name);
        button->setText("...");
        button->setToolTip(QString::fromUtf8(hint));
        return button;
    }
    static QRadioButton* NewRadio(QWidget* parent, const char* name, const char* caption) {
        auto* const button = new QRadioButton(QString::fromUtf8(caption), parent);
        button->setObjectName(name);
        return button;
    }
    static QCheckBox* NewCheck(QWidget* parent, const char* name, const char* caption) {
        auto* const box = new QCheckBox(QString::fromUtf8(caption), parent);
        box->setObjectName(name);
        return box;
    }

    // A text put into an edit by the page itself, not counted as an edit.
    void SetQuietly(QLineEdit* edit, const std::string& text) {
        // The former value is restored instead of false, so a nested call does not end the quiet
        // state of an outer one.
        const bool quiet = quiet_;
        quiet_ = true;
        edit->setText(QString::fromStdString(text));
        quiet_ = quiet;
    }

    // Runs on each change of the command name, so the kind follows the typing: while the text
    // names no command the item is smiMissingCommand, and with the letter that completes a known
    // name it becomes smiCommand and takes over that command's caption and visibility.
    void CommandNameChanged() {
        if (loading_ || quiet_) return;
        TBrowsedScriptingMenuInfo* const node = Node();
        if (!node) return;
        SetModified(true);
        if (const TScriptingActionInfo* const command =
                node->BrowsedInfo().FindCommand(menuAction_->text().toStdString())) {
            SetQuietly(menuCaption_, command->Caption());
            menuVisible_->setChecked(command->VisibleAtStart());
            kind_ = smiCommand;
        } else {
            kind_ = smiMissingCommand;
        }
        UpdateControls();
    }

    // What the item was before a switch: a submenu keeps its caption, a
    // command item its command name, for a switch back.
    void RememberBeforeSwitch() {
        if (kind_ == smiSubmenu)
            lastCaption_ = menuCaption_->text().toStdString();
        else if (kind_ == smiCommand || kind_ == smiMissingCommand)
            lastCommand_ = menuAction_->text().toStdString();
    }

    // Switches the page to another kind without touching the item. The old texts must be
    // remembered before kind_ and the edits are overwritten, since RememberBeforeSwitch reads
    // both. Example: a command item "Open" switched to submenu saves "Open" in lastCommand_ and
    // empties the name edit; switching back restores "Open" and looks it up again.
    void KindChosen(int kind) {
        if (loading_) return;
        SetModified(true);
        switch (kind) {
        case smiSubmenu:
            RememberBeforeSwitch();
            kind_ = smiSubmenu;
            // Set quietly, because an ordinary change to an empty name would run
            // CommandNameChanged and turn the kind into a command again.
            SetQuietly(menuAction_, "");
            SetQuietly(menuCaption_, lastCaption_);
            break;
        case smiSeparator:
            RememberBeforeSwitch();
            kind_ = smiSeparator;
            SetQuietly(menuCaption_, kMenuSeparatorCaption);
            SetQuietly(menuAction_, "");
            break;
        default:
            // Only a submenu's caption is worth keeping here: a separator's edit holds just "-".
            if (kind_ == smiSubmenu) lastCaption_ = menuCaption_->text().toStdString();
            kind_ = smiMissingCommand;
            SetQuietly(menuAction_, lastCommand_);
            // Called by hand because the quiet setText above suppressed it; it settles whether the
            // kind is smiCommand or smiMissingCommand.
            CommandNameChanged();
            break;
        }
        UpdateControls();
    }

    // The sum is made in 64 bits, so stepping up from 2147483647 writes 2147483648 instead of
    // overflowing; the range is left to the check in Apply. Setting the text counts as an edit and
    // marks the page modified.
    void StepGroupIndex(int step) {
        int32_t value = 0;
        TryStrToInt(Trim(menuGroupIndex_->text().toStdString()), value);
        menuGroupIndex_->setText(QString::number(static_cast<int64_t>(value) + step));
    }

    // The current name goes in as the starting value and the chosen one comes back in the same
    // string. It is set as if typed, not quietly, so CommandNameChanged looks it up and marks the
    // page modified.
    void SelectCommand() {
        TBrowsedScriptingMenuInfo* const node = Node();
        if (!node) return;
        std::string name = menuAction_->text().toStdString();
        if (SelectScriptingCommand(node->BrowsedInfo().Menu().Module(), name))
            menuAction_->setText(QString::fromStdString(name));
    }

    void GoToCommand() {
        TBrowsedScriptingMenuInfo* const node = Node();
        if (!node || !node->Browser()) return;
        // The browser and the item are taken before applying, because applying can change what the
        // page shows. The command is resolved only afterwards, from the name just stored in the
        // item; if there is none, the selection stays.
        TObjectBrowser* const browser = node->Browser();
        const ComPtr<TScriptingMenuInfo> info(&node->BrowsedInfo());
        if (!browser->ApplyModifiedProperties()) return;
        if (const TScriptingActionInfo* const command = info->GetCommand()) browser->SelectObject(command->IdText());
    }

    // Fits the page to kind_. Caption and visibility are hidden for command items, where they come
    // from the command; the radio mark and group index are hidden for separators. The button
    // leading to the command shows only for smiCommand, when there is one to go to.
    void UpdateControls() {
        const bool command = kind_ == smiCommand || kind_ == smiMissingCommand;
        const bool submenu = kind_ == smiSubmenu;
        submenuGroup_->setVisible(submenu);
        gotoAction_->setVisible(kind_ == smiCommand);
        selectAction_->setVisible(command);
        menuAction_->setReadOnly(!command);
        // A read-only name edit is painted in the window colour to look inactive.
        QPalette palette = menuAction_->palette();
        palette.setColor(QPalette::Base, command ? BaseColor() : WindowColor());
        menuAction_->setPalette(palette);
        captionLabel_->setVisible(submenu);
        menuCaption_->setVisible(submenu);
        menuVisible_->setVisible(kind_ == smiSeparator || submenu);
        const bool grouped = kind_ != smiSeparator;
        menuRadioItem_->setVisible(grouped);
        menuGroupIndex_->setVisible(grouped);
        upDown_->setVisible(grouped);
        infoIcon_->setPixmap(images_.Image(MenuInfoImageOfKind(kind_)));
        infoCaption_->setText(QString::fromUtf8(MenuInfoCaptionOfKind(kind_)));
    }
    // Both colours are read from the frame's palette, since UpdateControls overwrites the edit's
    // own Base colour and it could not be restored from there.
    QColor BaseColor() const { return Frame()->palette().color(QPalette::Base); }
    QColor WindowColor() const { return Frame()->palette().color(QPalette::Window); }

    TImageList images_;
    QLabel* infoIcon_ = nullptr;
    QLabel* infoCaption_ = nullptr;
    QLineEdit* menuAction_ = nullptr;
    QToolButton* selectAction_ = nullptr;
    QToolButton* gotoAction_ = nullptr;
    QRadioButton* itemIsAction_ = nullptr;
    QRadioButton* itemIsSubmenu_ = nullptr;
    QRadioButton* itemIsSeparator_ = nullptr;
    QLabel* captionLabel_ = nullptr;
    QLineEdit* menuCaption_ = nullptr;
    QCheckBox* menuVisible_ = nullptr;
    QCheckBox* menuRadioItem_ = nullptr;
    QLineEdit* menuGroupIndex_ = nullptr;
    QWidget* upDown_ = nullptr;
    QGroupBox* submenuGroup_ = nullptr;
    int kind_ = smiSubmenu;
    // Texts for a switch back to submenu or command; Attach resets both for every item shown.
    std::string lastCaption_;
    std::string lastCommand_;
    // Set while Attach fills the page: the edit handlers then do nothing.
    bool loading_ = false;
    // Set while SetQuietly writes: only CommandNameChanged heeds it.
    bool quiet_ = false;
};

} // namespace

// The item is set up completely before it joins the menu, because AddMenuItem is what tells the
// listening nodes, and the target's node then makes the new node. Selecting by key comes last,
// when that node can be found.
void AddNewScriptingMenuItem(TObjectBrowser* browser, TScriptingModuleMenu& menu, TScriptingMenuInfo* target,
                             bool separator) {
    const ComPtr<TScriptingMenuInfo> info(new TScriptingMenuInfo(menu));
    info->InitNewMenuItem();
    if (separator) info->SetCaption("-");
    info->SetVisible(true);
    menu.AddMenuItem(info.Get(), target, simInto);
    if (browser) browser->SelectObject(info->GetKey());
}

// ---- TBrowsedScriptingMenuInfo

TBrowsedScriptingMenuInfo::TBrowsedScriptingMenuInfo(TObjectBrowser* browser, TScriptingMenuInfo& info)
    : TBrowsedObject(browser), menu_(&info.Menu()), info_(&info),
      listener_(false, [this](uint8_t action, TObject* changed, void* data, uint8_t flag) {
          MenuContentChanged(action, static_cast<TScriptingMenuInfo*>(changed),
                             static_cast<TScriptingMenuInfo*>(data), flag);
      }) {
    menu_->ContentNotify().AddClient(&listener_);
}

TBrowsedScriptingMenuInfo::~TBrowsedScriptingMenuInfo() = default;

// The listener is detached first, so no notification arrives while the links are being dropped.
// Afterwards info_ is null, which the other methods test for.
void TBrowsedScriptingMenuInfo::ReleaseLinks() {
    listener_.DetachAll();
    info_.Reset();
    menu_.Reset();
    TBrowsedObject::ReleaseLinks();
}

// Every node of the menu hears each change and picks out what concerns it. When item B moves into
// C, B's node sees itself as the item and leaves the tree, while C's node sees itself as the
// target and adds a new node for B, placed by mode. A null target matches no node here.
void TBrowsedScriptingMenuInfo::MenuContentChanged(uint8_t action, TScriptingMenuInfo* item,
                                                   TScriptingMenuInfo* target, int mode) {
    if (!info_ || !Browser() || !item) return;
    // Removing the node may free it: hold it until the end.
    const ComPtr<TBrowsedScriptingMenuInfo> hold(this);
    if (item == info_.Get()) {
        // An item placed again has left its old place.
        if (action == scaItemAdded || action == scaItemMoved || action == scaItemDeleted)
            RemoveFromBrowser(this);
        else if (action == scaInfoChanged)
            Changed();
        return;
    }
    if ((action == scaItemAdded || action == scaItemMoved) && target == info_.Get())
        Browser()->AddObject(new TBrowsedScriptingMenuInfo(Browser(), *item), this, mode);
}

// Leaves the proposed mode alone unless the drop must be refused: the source is no menu item node,
// is this node, has released its item on either side, or belongs to another menu.
void TBrowsedScriptingMenuInfo::DragOver(TBrowsedObject* source, TBrowsedObject*&, int& mode) {
    const auto* const node = dynamic_cast<TBrowsedScriptingMenuInfo*>(source);
    if (!node || node == this || !info_ || !node->info_ || &node->info_->Menu() != menu_.Get())
        mode = BROWSE_DROP_NONE;
}

void TBrowsedScriptingMenuInfo::DragDrop(TBrowsedObject* source, int mode) {
    // The test runs on copies, as DragOver may alter its arguments. Passing it also proves that
    // the source is a menu item node and that both items are present, which the static_cast and
    // the dereference below rely on.
    TBrowsedObject* target = this;
    int checked = mode;
    DragOver(source, target, checked);
    if (checked == BROWSE_DROP_NONE) return;
    const ComPtr<TBrowsedScriptingMenuInfo> hold(this);
    // The drop mode goes to the menu unchanged, so the browser's and the menu's placement values
    // must agree. The tree is not touched here: the nodes follow the menu's notification.
    menu_->MoveMenuItem(&static_cast<TBrowsedScriptingMenuInfo*>(source)->BrowsedInfo(), info_.Get(), mode);
}

// The tree shows and edits the item's Name, not its Caption, which is edited on the page.
std::string TBrowsedScriptingMenuInfo::GetCaption() {
    return info_ ? info_->Name() : std::string();
}

void TBrowsedScriptingMenuInfo::Rename(const std::string& newCaption) {
    if (info_) info_->SetName(newCaption);
}

int TBrowsedScriptingMenuInfo::GetImageIndex() {
    return info_ ? MenuInfoImageOfKind(info_->GetKind()) : kMenuInfoCommandImage;
}

const TBrowsedPropertiesClass* TBrowsedScriptingMenuInfo::GetPropertiesClass() {
    return PropertiesClassOf<TBrowsedScriptingMenuInfoProperties>();
}

// The same key that AddNewScriptingMenuItem selects by, so the two must stay in step.
std::string TBrowsedScriptingMenuInfo::GetID() {
    return info_ ? info_->GetKey() : std::string();
}

bool TBrowsedScriptingMenuInfo::HasChildren() {
    return info_ && info_->Items().Count() > 0;
}

void TBrowsedScriptingMenuInfo::GetChildren(TRefObjectList& list) {
    if (!info_) return;
    const TScriptingMenuInfoList& items = info_->Items();
    for (int i = 0; i < items.Count(); ++i) list.Add(new TBrowsedScriptingMenuInfo(Browser(), *items.GetItem(i)));
}

// Only the menu is changed; the node removes itself when scaItemDeleted comes back to
// MenuContentChanged.
void TBrowsedScriptingMenuInfo::Delete() {
    if (info_) menu_->RemoveMenuItem(info_.Get());
}

void TBrowsedScriptingMenuInfo::FillContextMenu(TContextMenu& menu) {
    menu.AddItem(kMenuInfoAddItem, {}, [this](int32_t) { AddItem(false); });
    menu.AddItem(kMenuInfoAddSeparator, {}, [this](int32_t) { AddItem(true); });
    menu.AddSeparator();
    TBrowsedObject::FillContextMenu(menu);
}

void TBrowsedScriptingMenuInfo::AddItem(bool separator) {
    if (!info_) return;
    const ComPtr<TBrowsedScriptingMenuInfo> hold(this);
    // The page's pending values are applied before the selection moves on
    // (selecting by identifier does not apply them).
    if (TObjectBrowser* const browser = Browser()) {
        // Marked as modified so that the page is applied even if nothing was edited since it was
        // shown. If applying is refused, nothing is added.
        if (browser->CurrentPage()) browser->CurrentPage()->SetModified(true);
        if (!browser->ApplyModifiedProperties()) return;
    }
    // The new item goes inside this one, and the selection moves to it.
    AddNewScriptingMenuItem(Browser(), *menu_, info_.Get(), separator);
}

} // namespace korvo
