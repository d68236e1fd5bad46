// The scripting browser's module item nodes and their pages.
#include "scripting/BrowsedScriptingItems.h"
#include "scripting/BrowsedScripts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <map>
#include <utility>

#include "baseui/MenuUtils.h"
#include "baseui/Prompter.h"
#include "baseui/VirtualKeys.h"
#include "baseui/ZeControlUtils.h"
#include "platform/SysUtils.h"
#include "scripting/ScriptPrograms.h"
#include "scripting/SelectScriptingItems.h"

namespace korvo {

namespace {

// Shared by the command-set page's button and the node's context menu, so both show the same
// words.
constexpr char kAddCommand[] = "Добавить команду";
constexpr char kGoToHandler[] = "Перейти к обработчику";
// The "%s" is filled by Format in GoToHandler with the procedure name; the next question takes the
// program name the same way.
constexpr char kNoProcedureQuestion[] = "Процедура \"%s\" не определена. Добавить?";
constexpr char kNoProgramQuestion[] = "Программа \"%s\" не существует. Создать?";
constexpr char kHandlerComment[] = "Обработка команды ";

// Factories keyed by the address of the item class object, so a lookup matches that very class and
// not its bases. The function-local static is built on first call, so registration works however
// early it runs.
std::map<const TScriptingModuleItemClass*, TBrowsedScriptingItemFactory>& BrowsedItemFactories() {
    static std::map<const TScriptingModuleItemClass*, TBrowsedScriptingItemFactory> factories;
    return factories;
}

QString BrowsedText(const std::string& text) {
    return QString::fromStdString(text);
}

std::string BrowsedStdText(const QString& text) {
    return text.toStdString();
}

// Puts a bold title and, unless text is nullptr, a plain line under it. The title label is
// returned so that a page can change its text later, as the folder page does with the folder's
// name.
QLabel* AddBrowsedCaption(QVBoxLayout* layout, const char* caption, const char* text) {
    auto* const title = new QLabel(QString::fromUtf8(caption));
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    if (text) layout->addWidget(new QLabel(QString::fromUtf8(text)));
    return title;
}

// The page of a node of class Node; nullptr when the page shows another node.
template <class Node> Node* BrowsedNodeOf(const TBrowsedProperties& page) {
    // Also gives nullptr when the page is bound to no item. Handlers look the node up at the
    // moment of the click, because one page object serves one node after another.
    return dynamic_cast<Node*>(page.Browsed());
}

// ---- Folder page

// The folder's frame: its name and the buttons that create an item of each
// kind in it.
class TBrowsedScriptingFolderFrame final : public QWidget {
public:
    TBrowsedScriptingFolderFrame() {
        auto* const layout = new QVBoxLayout(this);
        // The text given here is only a placeholder; Attach puts the folder's name in its place.
        FolderName = AddBrowsedCaption(layout, "FolderName", "Вы можете создать элементы в этой папке");
        auto* const group = new QGroupBox(QString::fromUtf8(" Создать в данной папке: "), this);
        auto* const buttons = new QVBoxLayout(group);
        for (const auto& [caption, kind] : kCreatedKinds) {
            auto* const button = new QPushButton(QString::fromUtf8(caption), group);
            // Only the menu kind is checked for a registered item class; the other buttons start
            // enabled, and CreateItem returns without effect if their class is missing.
            button->setEnabled(kind != smkMenu || FindScriptingModuleItemClass(kind));
            // The kind is copied into the lambda, since the loop's binding is gone when the click
            // comes. OnCreateItem is read at the click, so the page can set it after this
            // constructor has run.
            QObject::connect(button, &QPushButton::clicked, this, [this, kind = kind] {
                if (OnCreateItem) OnCreateItem(kind);
            });
            buttons->addWidget(button);
        }
        layout->addWidget(group);
        layout->addStretch();
    }

    QLabel* FolderName = nullptr;
    // A creation button was pressed: the kind of item it creates.
    std::function<void(uint8_t kind)> OnCreateItem;

private:
    // Button captions with the kinds they create, in the order the buttons appear.
    static constexpr std::pair<const char*, uint8_t> kCreatedKinds[] = {
        {"Программу", smkProgram}, {"Вложеную папку", smkFolder}, {"Набор команд", smkActions}, {"Меню", smkMenu}};
};

// The page of a folder node. It has no fields to edit, so it leaves the modified flag alone and
// overrides neither Apply nor Cancel.
class TBrowsedScriptingFolderProperties final : public TPropertiesFrame {
public:
    // InitFrame calls the virtual CreateFrame, which works here because this class is final and
    // its constructor body is already running. The initialiser of frame_ has run by then, so it
    // can't wipe the pointer CreateFrame stores.
    TBrowsedScriptingFolderProperties() { InitFrame(); }

    void Attach() override {
        if (auto* const node = BrowsedNodeOf<TBrowsedScriptingFolder>(*this))
            frame_->FolderName->setText(BrowsedText(node->Folder().Name()));
    }

protected:
    QWidget* CreateFrame() override {
        frame_ = new TBrowsedScriptingFolderFrame;
        frame_->OnCreateItem = [this](uint8_t kind) {
            if (auto* const node = BrowsedNodeOf<TBrowsedScriptingFolder>(*this)) node->CreateItem(kind);
        };
        return frame_;
    }

private:
    // The same widget the base keeps as its frame, held under its real type so that the page can
    // reach the controls.
    TBrowsedScriptingFolderFrame* frame_ = nullptr;
};

// ---- Command-set page

// The command set's frame: the button that adds a command.
class TBrowsedScriptingActionsFrame final : public QWidget {
public:
    TBrowsedScriptingActionsFrame() {
        auto* const layout = new QVBoxLayout(this);
        AddBrowsedCaption(layout, "Набор команд", "Здесь Вы можете добавить команду");
        AddCommandButton = new QPushButton(QString::fromUtf8(kAddCommand), this);
        layout->addWidget(AddCommandButton);
        layout->addStretch();
    }

    QPushButton* AddCommandButton = nullptr;
};

// The page of a command set. It needs no Attach, since nothing on it depends on the bound set; the
// button finds the current node when pressed.
class TBrowsedScriptingActionsProperties final : public TPropertiesFrame {
public:
    TBrowsedScriptingActionsProperties() { InitFrame(); }

protected:
    QWidget* CreateFrame() override {
        auto* const frame = new TBrowsedScriptingActionsFrame;
        // The frame is the connection's context object, so the connection ends with the frame.
        QObject::connect(frame->AddCommandButton, &QPushButton::clicked, frame, [this] {
            if (auto* const node = BrowsedNodeOf<TBrowsedScriptingActions>(*this)) node->AddCommand();
        });
        return frame;
    }
};

// ---- Command page

// The command's frame: its user interface, its category and its handler.
class TBrowsedScriptingActionInfoFrame final : public QWidget {
public:
    TBrowsedScriptingActionInfoFrame() {
        auto* const layout = new QVBoxLayout(this);
        AddBrowsedCaption(layout, "Команда", "Здесь Вы можете изменить параметры команды");
        // Adds one row below the existing ones: label in column 0, editor in column 1 and, when
        // given, a button in column 2.
        const auto addEdit = [](QGridLayout* grid, const char* label, QWidget* edit, QWidget* button = nullptr) {
            const int row = grid->rowCount();
            grid->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
            grid->addWidget(edit, row, 1);
            if (button) grid->addWidget(button, row, 2);
        };

        auto* const ui = new QGroupBox(QString::fromUtf8(" Интерфейс пользователя "), this);
        auto* const uiGrid = new QGridLayout(ui);
        CaptionEdit = new QLineEdit(ui);
        HintEdit = new QLineEdit(ui);
        ShortCutEdit = new QKeySequenceEdit(ui);
        addEdit(uiGrid, "Заголовок:", CaptionEdit);
        addEdit(uiGrid, "Подсказка:", HintEdit);
        addEdit(uiGrid, "Клавиша:", ShortCutEdit);
        VisibleCheck = new QCheckBox(QString::fromUtf8("Видима"), ui);
        EnabledCheck = new QCheckBox(QString::fromUtf8("Разрешена"), ui);
        CheckedCheck = new QCheckBox(QString::fromUtf8("Отмечена"), ui);
        // The check boxes carry their own text, so they sit in the editor column with no label
        // beside them.
        for (QCheckBox* const box : {VisibleCheck, EnabledCheck, CheckedCheck})
            uiGrid->addWidget(box, uiGrid->rowCount(), 1);
        layout->addWidget(ui);

        auto* const command = new QGroupBox(QString::fromUtf8(" Команда "), this);
        auto* const commandGrid = new QGridLayout(command);
        CategoryEdit = new QLineEdit(command);
        addEdit(commandGrid, "Категория:", CategoryEdit);
        layout->addWidget(command);

        auto* const handler = new QGroupBox(QString::fromUtf8(" Обработчик "), this);
        auto* const handlerGrid = new QGridLayout(handler);
        ProgramEdit = new QLineEdit(handler);
        ProcedureEdit = new QLineEdit(handler);
        SelectProgramButton = new QToolButton(handler);
        SelectProgramButton->setObjectName("SelectProgram");
        SelectProgramButton->setText("...");
        SelectProgramButton->setToolTip(QString::fromUtf8("Выбрать программу"));
        GoToProcedureButton = new QToolButton(handler);
        GoToProcedureButton->setText("...");
        GoToProcedureButton->setToolTip(QString::fromUtf8("Перейти к процедуре обработки"));
        addEdit(handlerGrid, "Программа:", ProgramEdit, SelectProgramButton);
        addEdit(handlerGrid, "Процедура:", ProcedureEdit, GoToProcedureButton);
        layout->addWidget(handler);
        layout->addStretch();
    }

    QLineEdit* CaptionEdit = nullptr;
    QLineEdit* HintEdit = nullptr;
    QKeySequenceEdit* ShortCutEdit = nullptr;
    QCheckBox* VisibleCheck = nullptr;
    QCheckBox* EnabledCheck = nullptr;
    QCheckBox* CheckedCheck = nullptr;
    QLineEdit* CategoryEdit = nullptr;
    QLineEdit* ProgramEdit = nullptr;
    QLineEdit* ProcedureEdit = nullptr;
    QToolButton* SelectProgramButton = nullptr;
    QToolButton* GoToProcedureButton = nullptr;
};

// The page of one command and the only page in these nodes with edits. User changes set the
// modified flag, Apply writes all fields to the entry, and Cancel loads them again.
class TBrowsedScriptingActionInfoProperties final : public TPropertiesFrame {
public:
    TBrowsedScriptingActionInfoProperties() { InitFrame(); }

    // Loads the entry's values into the controls and leaves the page unmodified. Cancel uses it
    // too, so it must overwrite every field.
    void Attach() override {
        auto* const node = BrowsedNodeOf<TBrowsedScriptingActionInfo>(*this);
        if (!node) return;
        const TScriptingActionInfo& info = node->BrowsedInfo();
        TBrowsedScriptingActionInfoFrame& f = *frame_;
        // Setting a check box or the key sequence from code emits the same signals as a user's
        // change. Under the update lock SetModified ignores them, so loading doesn't mark the page
        // as edited.
        BeginUpdate();
        f.CaptionEdit->setText(BrowsedText(info.Caption()));
        f.HintEdit->setText(BrowsedText(info.Hint()));
        f.ShortCutEdit->setKeySequence(ShortCutToKeySequence(info.ShortCut()));
        f.VisibleCheck->setChecked(info.VisibleAtStart());
        f.EnabledCheck->setChecked(info.EnabledAtStart());
        f.CheckedCheck->setChecked(info.CheckedAtStart());
        f.CategoryEdit->setText(BrowsedText(info.Category()));
        f.ProgramEdit->setText(BrowsedText(info.HandlerProgram()));
        f.ProcedureEdit->setText(BrowsedText(info.HandlerProcedure()));
        EndUpdate();
        // Must follow EndUpdate, because SetModified does nothing while the lock is held. After
        // Cancel this is what clears the flag left by the dropped edits.
        SetModified(false);
    }
    // Writes every field, changed or not. Without a bound command there is nothing to write, which
    // counts as success so that the caller can go on.
    bool Apply() override {
        auto* const node = BrowsedNodeOf<TBrowsedScriptingActionInfo>(*this);
        if (!node) return true;
        const TBrowsedScriptingActionInfoFrame& f = *frame_;
        // The setters tell the node, which shows the page again: hold the entry.
        const ComPtr<TScriptingActionInfo> info(&node->BrowsedInfo());
        info->SetCaption(BrowsedStdText(f.CaptionEdit->text()));
        info->SetHint(BrowsedStdText(f.HintEdit->text()));
        info->SetShortCut(KeySequenceToShortCut(f.ShortCutEdit->keySequence()));
        info->SetVisibleAtStart(f.VisibleCheck->isChecked());
        info->SetEnabledAtStart(f.EnabledCheck->isChecked());
        info->SetCheckedAtStart(f.CheckedCheck->isChecked());
        info->SetCategory(BrowsedStdText(f.CategoryEdit->text()));
        info->SetHandlerProgram(BrowsedStdText(f.ProgramEdit->text()));
        info->SetHandlerProcedure(BrowsedStdText(f.ProcedureEdit->text()));
        // Comes last, so if a setter throws, the page stays marked as modified and the edits still
        // count as pending.
        SetModified(false);
        return true;
    }
    void Cancel() override { Attach(); }

protected:
    QWidget* CreateFrame() override {
        frame_ = new TBrowsedScriptingActionInfoFrame;
        TBrowsedScriptingActionInfoFrame& f = *frame_;
        const auto modified = [this] { SetModified(true); };
        // textEdited fires for typing but not for setText, so loading the line edits doesn't
        // trigger it, while code that fills a field on the user's behalf must set the flag itself.
        for (QLineEdit* const edit : {f.CaptionEdit, f.HintEdit, f.CategoryEdit, f.ProgramEdit, f.ProcedureEdit})
            QObject::connect(edit, &QLineEdit::textEdited, frame_, modified);
        // Unlike textEdited, toggled also fires when code changes the box, as keySequenceChanged
        // does for the shortcut; the update lock in Attach is there for these two.
        for (QCheckBox* const box : {f.VisibleCheck, f.EnabledCheck, f.CheckedCheck})
            QObject::connect(box, &QCheckBox::toggled, frame_, modified);
        QObject::connect(f.ShortCutEdit, &QKeySequenceEdit::keySequenceChanged, frame_, modified);
        QObject::connect(f.SelectProgramButton, &QToolButton::clicked, frame_, [this] {
            auto* const node = BrowsedNodeOf<TBrowsedScriptingActionInfo>(*this);
            if (!node) return;
            // The name goes in as the field's present text, edited or not, and comes back as the
            // choice. A false result leaves the field and the modified flag as they were.
            std::string name = BrowsedStdText(frame_->ProgramEdit->text());
            if (!SelectScriptingProgram(node->BrowsedInfo().OwnerSet().Module(), name)) return;
            frame_->ProgramEdit->setText(BrowsedText(name));
            // Needed because setText emits no textEdited; without it the chosen program would not
            // be written by the next ApplyModifiedProperties.
            SetModified(true);
        });
        // GoToHandler applies pending edits first, so names just typed on this page are the ones
        // it looks for.
        QObject::connect(f.GoToProcedureButton, &QToolButton::clicked, frame_, [this] {
            if (auto* const node = BrowsedNodeOf<TBrowsedScriptingActionInfo>(*this)) node->GoToHandler();
        });
        return frame_;
    }

private:
    TBrowsedScriptingActionInfoFrame* frame_ = nullptr;
};

// Applies the browser's pending page edits; false when they were refused.
bool ApplyBrowsedPage(TBrowsedObject& node) {
    // A node without a browser has no page to apply and passes. Commands that move the focus or
    // add items call this first and stop on false, so the user stays on the page with the refused
    // input.
    return !node.Browser() || node.Browser()->ApplyModifiedProperties();
}

} // namespace

// ---- Identity and the node registry

std::string ScriptingItemIdText(const TScriptingModuleItem& item) {
    // Makes the item's ID from its address, so it holds only while the item lives and differs
    // between runs. GetID and the callers of SelectObject both use this function, which is how a
    // new item's node is found.
    const auto address = reinterpret_cast<uintptr_t>(&item);
    // Folds the high half of the address into the low one: 0x00007F1234567890 gives 0x34567890 xor
    // 0x00007F12 = 0x34560782, so the text is "34560782". The cast to 64 bits comes before the
    // shift because shifting a 32-bit value by 32 is undefined.
    const auto folded = static_cast<uint32_t>(static_cast<uint64_t>(address) ^ (static_cast<uint64_t>(address) >> 32));
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(folded));
    return text;
}

void RegisterBrowsedScriptingItemClass(const TScriptingModuleItemClass& itemClass,
                                       TBrowsedScriptingItemFactory factory) {
    // Registering the same class again replaces its factory.
    BrowsedItemFactories()[&itemClass] = std::move(factory);
}

// Makes the node for an item by its exact class; a class without a factory gets the plain node,
// which has the name, renaming, deletion and dragging but no children of its own. The caller
// passes the new node on to the browser or to a child list.
TBrowsedScriptingModuleItem* CreateBrowsedScriptingItem(TObjectBrowser* browser, TScriptingModuleItem& item) {
    const auto& factories = BrowsedItemFactories();
    const auto found = factories.find(&item.ItemClass());
    if (found != factories.end()) return found->second(browser, item);
    return new TBrowsedScriptingModuleItem(browser, item);
}

// ---- TBrowsedScriptingModuleItem

TBrowsedScriptingModuleItem::TBrowsedScriptingModuleItem(TObjectBrowser* browser, TScriptingModuleItem& item)
    : TBrowsedObject(browser), module_(&item.Module()), item_(&item),
      listener_(false, [this](uint8_t action, TObject* changed, void* data, uint8_t flag) {
          ModuleContentChanged(action, static_cast<TScriptingModuleItem*>(changed),
                               static_cast<TScriptingModuleItem*>(data), flag);
      }) {
    // Done last, when the links the handler reads are set. Nodes of one module all listen to the
    // same notifier, so each hears of every change and decides in ModuleContentChanged whether it
    // is concerned.
    module_->ContentNotify().AddClient(&listener_);
}

TBrowsedScriptingModuleItem::~TBrowsedScriptingModuleItem() = default;

// Detaches the listener before dropping the links, so that no notification reaches a half-released
// node. Afterwards item_ is empty, which is the state the null checks in the other methods cover.
void TBrowsedScriptingModuleItem::ReleaseLinks() {
    listener_.DetachAll();
    item_.Reset();
    module_.Reset();
    TBrowsedObject::ReleaseLinks();
}

std::string TBrowsedScriptingModuleItem::GetCaption() {
    return item_ ? item_->Name() : std::string();
}

void TBrowsedScriptingModuleItem::Rename(const std::string& newCaption) {
    if (item_) item_->SetName(newCaption);
}

std::string TBrowsedScriptingModuleItem::GetID() {
    return item_ ? ScriptingItemIdText(*item_) : std::string();
}

// Deletes the item from the module only. The tree node leaves when ModuleContentChanged gets
// scaItemDeleted for it, the same path as a deletion made elsewhere.
void TBrowsedScriptingModuleItem::Delete() {
    if (item_) module_->DeleteItem(item_.Get());
}

// Leaving mode unchanged accepts the drop. Only module item nodes may be dropped, so a command
// node is refused, and only a folder takes an item onto itself: a program dropped onto another
// program is refused, but above or below it is accepted.
void TBrowsedScriptingModuleItem::DragOver(TBrowsedObject* source, TBrowsedObject*&, int& mode) {
    if (!dynamic_cast<TBrowsedScriptingModuleItem*>(source) ||
        (mode == BROWSE_DROP_ONTO && !dynamic_cast<TScriptingModuleFolder*>(item_.Get())))
        mode = BROWSE_DROP_NONE;
}

void TBrowsedScriptingModuleItem::DragDrop(TBrowsedObject* source, int mode) {
    auto* const node = dynamic_cast<TBrowsedScriptingModuleItem*>(source);
    if (!node || !item_) return;
    // DragOver is asked again on copies, so a drop it would refuse moves nothing even if the
    // caller didn't check first.
    int checked = mode;
    TBrowsedObject* target = this;
    DragOver(source, target, checked);
    if (checked == BROWSE_DROP_NONE) return;
    // The mode is passed on unconverted, so the BROWSE_DROP_ values have to match the module's own
    // insertion modes. The tree isn't touched here; it follows the module's notification.
    module_->MoveItem(&node->BrowsedItem(), item_.Get(), mode);
}

// Keeps the tree in step with the module. A move is split between two nodes: when A moves after B,
// A's node removes itself, and B's node, being the target, adds a new node for A below itself.
void TBrowsedScriptingModuleItem::ModuleContentChanged(uint8_t action, TScriptingModuleItem* item,
                                                       TScriptingModuleItem* target, int mode) {
    if (!item_ || !Browser() || !item) return;
    // Removing the node may free it: hold it until the end.
    const ComPtr<TBrowsedScriptingModuleItem> hold(this);
    if ((action == scaItemMoved || action == scaItemDeleted) && item == item_.Get()) {
        RemoveFromBrowser(this);
        return;
    }
    if (action != scaItemAdded && action != scaItemMoved) return;
    // A nil target with mode "into" names the end of the root folder.
    const bool mine = target ? target == item_.Get() : (mode == simInto && item_.Get() == &module_->Root());
    // The new node comes from the registry, so it gets the class that fits the item. The module's
    // mode serves directly as the BROWSE_ADD_ mode, which holds only while the two sets of values
    // agree.
    if (mine) Browser()->AddObject(CreateBrowsedScriptingItem(Browser(), *item), this, mode);
}

// ---- TBrowsedScriptingFolder

TScriptingModuleFolder& TBrowsedScriptingFolder::Folder() const {
    // The cast relies on the registry making this node only for items of the folder class.
    return static_cast<TScriptingModuleFolder&>(BrowsedItem());
}

bool TBrowsedScriptingFolder::HasChildren() {
    return Folder().Items().Count() > 0;
}

void TBrowsedScriptingFolder::GetChildren(TRefObjectList& list) {
    const TScriptingModuleItemList& items = Folder().Items();
    // Children are made in the folder's own order and through the registry, so subfolders,
    // programs and command sets each get their fitting node.
    for (int i = 0; i < items.Count(); ++i) list.Add(CreateBrowsedScriptingItem(Browser(), *items.Item(i)));
}

void TBrowsedScriptingFolder::FillContextMenu(TContextMenu& menu) {
    const uint8_t kinds[] = {smkFolder, smkProgram, smkActions, smkMenu};
    const char* const captions[] = {"Создать папку", "Создать программу", "Создать набор команд", "Создать меню"};
    for (size_t i = 0; i < std::size(kinds); ++i) {
        const uint8_t kind = kinds[i];
        // Entries stay visible but disabled when no item class is registered for their kind. The
        // action holds only a bare pointer to the node; CreateItem takes its own reference when it
        // starts.
        menu.AddItem(
            captions[i], {}, [this, kind](int32_t) { CreateItem(kind); },
            FindScriptingModuleItemClass(kind) ? 0 : CI_DISABLED);
    }
    menu.AddSeparator();
    TBrowsedScriptingModuleItem::FillContextMenu(menu);
}

const TBrowsedPropertiesClass* TBrowsedScriptingFolder::GetPropertiesClass() {
    return PropertiesClassOf<TBrowsedScriptingFolderProperties>();
}

// Creates an item at the end of this folder, then focuses it and starts renaming. The tree node
// isn't made here: AddItem notifies the module's listeners, and this folder's node, being the
// target, adds it.
void TBrowsedScriptingFolder::CreateItem(uint8_t kind) {
    // Applying the page or adding the item can change the tree, so the node keeps itself alive
    // until the end.
    const ComPtr<TBrowsedScriptingFolder> hold(this);
    if (!ApplyBrowsedPage(*this)) return;
    const TScriptingModuleItemClass* const itemClass = FindScriptingModuleItemClass(kind);
    if (!itemClass || !Browser()) return;
    const ComPtr<TScriptingModuleItem> item(itemClass->Create(BrowsedItem().Module()));
    // Initialised before it is added, so listeners see a complete item.
    item->InitNew();
    // Fetched before AddItem, so the last two steps don't depend on this node still being in the
    // tree.
    TObjectBrowser* const browser = Browser();
    BrowsedItem().Module().AddItem(item.Get(), &Folder(), simInto);
    // Works only after AddItem has put the node into the tree. The local reference keeps the item
    // alive, and with it the address the ID is made from.
    browser->SelectObject(ScriptingItemIdText(*item));
    browser->BeginRename();
}

// ---- TBrowsedScriptingActions

TBrowsedScriptingActions::TBrowsedScriptingActions(TObjectBrowser* browser, TScriptingModuleActions& set)
    : TBrowsedScriptingModuleItem(browser, set),
      infoListener_(false, [this](uint8_t action, TObject* changed, void* data, uint8_t flag) {
          // Entries added without a neighbour or "into" the set go at its end.
          if (action != scaItemAdded || !Browser()) return;
          // An entry placed before or after a neighbour is left to the neighbour's node, whose
          // listener handles just that case. Taking it here as well would show the command twice.
          if (data && flag != simInto) return;
          auto* const info = static_cast<TScriptingActionInfo*>(changed);
          Browser()->AddObject(new TBrowsedScriptingActionInfo(Browser(), *info), this, BROWSE_ADD_CHILD);
      }) {
    // Commands are reported by the set's own notifier, not by the module's, hence a second
    // listener beside the inherited one.
    set.InfoNotify().AddClient(&infoListener_);
}

TBrowsedScriptingActions::~TBrowsedScriptingActions() = default;

TScriptingModuleActions& TBrowsedScriptingActions::Actions() const {
    return static_cast<TScriptingModuleActions&>(BrowsedItem());
}

bool TBrowsedScriptingActions::HasChildren() {
    return !Actions().Infos().empty();
}

void TBrowsedScriptingActions::GetChildren(TRefObjectList& list) {
    // Command entries are not module items and have a single node class, so they are made directly
    // and not through the registry.
    for (const ComPtr<TScriptingActionInfo>& info : Actions().Infos())
        list.Add(new TBrowsedScriptingActionInfo(Browser(), *info));
}

void TBrowsedScriptingActions::FillContextMenu(TContextMenu& menu) {
    menu.AddItem(kAddCommand, {}, [this](int32_t) { AddCommand(); });
    menu.AddSeparator();
    TBrowsedScriptingModuleItem::FillContextMenu(menu);
}

const TBrowsedPropertiesClass* TBrowsedScriptingActions::GetPropertiesClass() {
    return PropertiesClassOf<TBrowsedScriptingActionsProperties>();
}

// Adds a command at the end of the set and focuses it, which opens its page. InsertInfo with no
// neighbour reaches infoListener_, which makes the tree node, so the selection has to come after
// it.
void TBrowsedScriptingActions::AddCommand() {
    const ComPtr<TBrowsedScriptingActions> hold(this);
    if (!ApplyBrowsedPage(*this)) return;
    TScriptingModuleActions& set = Actions();
    const ComPtr<TScriptingActionInfo> info(new TScriptingActionInfo(set));
    info->InitNew();
    TObjectBrowser* const browser = Browser();
    set.InsertInfo(info.Get(), nullptr, simInto);
    // IdText is also what the command node's GetID returns. Without a browser the command is still
    // added, just not focused.
    if (browser) browser->SelectObject(info->IdText());
}

// ---- TBrowsedScriptingActionInfo

TBrowsedScriptingActionInfo::TBrowsedScriptingActionInfo(TObjectBrowser* browser, TScriptingActionInfo& info)
    : TBrowsedObject(browser), set_(&info.OwnerSet()), info_(&info),
      listener_(false, [this](uint8_t action, TObject* changed, void* data, uint8_t flag) {
          if (!info_ || !Browser()) return;
          // RemoveFromBrowser can drop the last reference to this node while its own handler is
          // running.
          const ComPtr<TBrowsedScriptingActionInfo> hold(this);
          auto* const entry = static_cast<TScriptingActionInfo*>(changed);
          if (entry == info_.Get()) {
              // An entry inserted again has left its old place.
              if (action == scaItemAdded || action == scaItemMoved || action == scaItemDeleted)
                  RemoveFromBrowser(this);
              else if (action == scaInfoChanged)
                  Changed();
              return;
          }
          // The changed entry was placed next to this one: data names the neighbour and flag the
          // side. If X is inserted before Y, Y's node adds the node for X before itself, while
          // "into" is left to the set's node.
          if ((action == scaItemAdded || action == scaItemMoved) && data == info_.Get() && flag != simInto)
              Browser()->AddObject(new TBrowsedScriptingActionInfo(Browser(), *entry), this, flag);
      }) {
    set_->InfoNotify().AddClient(&listener_);
}

TBrowsedScriptingActionInfo::~TBrowsedScriptingActionInfo() = default;

// Same order as in the module item node: the listener goes first, then the entry, and the set it
// belongs to last.
void TBrowsedScriptingActionInfo::ReleaseLinks() {
    listener_.DetachAll();
    info_.Reset();
    set_.Reset();
    TBrowsedObject::ReleaseLinks();
}

std::string TBrowsedScriptingActionInfo::GetCaption() {
    // The tree shows and renames the action name; the caption the user sees in the interface is a
    // separate value, edited on the page.
    return info_ ? info_->ActionName() : std::string();
}

void TBrowsedScriptingActionInfo::Rename(const std::string& newCaption) {
    if (info_) info_->SetActionName(newCaption);
}

std::string TBrowsedScriptingActionInfo::GetID() {
    return info_ ? info_->IdText() : std::string();
}

void TBrowsedScriptingActionInfo::Delete() {
    // Goes through the owning set, whose scaItemDeleted notification makes this node remove
    // itself.
    if (info_) set_->DeleteInfo(info_.Get());
}

void TBrowsedScriptingActionInfo::DragOver(TBrowsedObject*, TBrowsedObject*&, int& mode) {
    // Refuses any source and position, so nothing can be dropped onto or beside a command.
    mode = BROWSE_DROP_NONE;
}

void TBrowsedScriptingActionInfo::FillContextMenu(TContextMenu& menu) {
    menu.AddItem(kGoToHandler, {}, [this](int32_t) { GoToHandler(); });
    menu.AddSeparator();
    TBrowsedObject::FillContextMenu(menu);
}

const TBrowsedPropertiesClass* TBrowsedScriptingActionInfo::GetPropertiesClass() {
    return PropertiesClassOf<TBrowsedScriptingActionInfoProperties>();
}

// Opens the command's handler in the program's source, offering to create a missing procedure or
// program first. It does nothing when the page's edits are refused, when either name is empty or
// when the user answers No.
void TBrowsedScriptingActionInfo::GoToHandler() {
    const ComPtr<TBrowsedScriptingActionInfo> hold(this);
    // info_ is tested after the apply, since the notifications of an apply can unlink this node.
    if (!ApplyBrowsedPage(*this) || !info_) return;
    // Keeps the entry and its names alive through the message boxes and notifications below, even
    // if this node lets go of it.
    const ComPtr<TScriptingActionInfo> info = info_;
    const std::string& programName = info->HandlerProgram();
    const std::string& procedure = info->HandlerProcedure();
    if (programName.empty() || procedure.empty()) return;
    TScriptingModule& module = set_->Module();
    const std::string comment = kHandlerComment + info->ActionName();
    // The search is limited to the script class, which is what permits the cast; no match leaves
    // program empty.
    ComPtr<TScript> program(
        static_cast<TScript*>(TScriptingModule::FindItem(module.Root(), TScript::ClassInfo(), programName)));
    if (program) {
        // A negative result means the procedure isn't in the source. The template is then appended
        // after the existing text, with "\r" starting a new line for it.
        if (FindProcedure(program->Source(), procedure) < 0) {
            if (AppMessageBox(Format(kNoProcedureQuestion, {procedure}), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
            program->SetSource(program->Source() + "\r" +
                               ProcedureTemplate(program->Language(), comment, procedure, ""));
        }
    } else {
        if (AppMessageBox(Format(kNoProgramQuestion, {programName}), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
        // Name and source are set before AddItem, so the node made on its notification already
        // shows them. InitNew precedes the template because the template depends on the program's
        // language.
        program = ComPtr<TScript>(new TScript(module));
        program->InitNew();
        program->SetName(programName);
        program->SetSource(ProcedureTemplate(program->Language(), comment, procedure, ""));
        // No target with simInto means the end of the root folder, so the root's node adds the new
        // program to the tree.
        module.AddItem(program.Get(), nullptr, simInto);
    }
    // Checked again because the message box and the notifications may have taken this node out of
    // its browser.
    if (!Browser()) return;
    // The program is focused first, so that its page is the one in which the procedure is then
    // looked up.
    Browser()->SelectObject(ScriptingItemIdText(*program));
    GoToBrowsedProcedure(*Browser(), procedure);
}

void RegisterBrowsedScriptingItems() {
    // Programs have their own node with the source page.
    RegisterBrowsedScripts();
    RegisterBrowsedScriptingItemClass(TScriptingModuleFolder::ClassInfo(),
                                      [](TObjectBrowser* browser, TScriptingModuleItem& item) {
                                          // The downcast is valid because the registry calls this
                                          // factory only for items whose class object is the key
                                          // given above.
                                          return new TBrowsedScriptingFolder(
                                              browser, static_cast<TScriptingModuleFolder&>(item));
                                      });
    RegisterBrowsedScriptingItemClass(TScriptingModuleActions::ClassInfo(),
                                      [](TObjectBrowser* browser, TScriptingModuleItem& item) {
                                          return new TBrowsedScriptingActions(
                                              browser, static_cast<TScriptingModuleActions&>(item));
                                      });
}

} // namespace korvo
