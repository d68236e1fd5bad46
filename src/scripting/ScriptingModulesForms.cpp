// The modules window: the tree control with its drag and drop, label editing
// and insert mark, the actions and the opener.
#include "scripting/ScriptingModulesForms.h"

#include <QDragMoveEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "editing/Cursors.h"
#include "platform/Exceptions.h"
#include "platform/UIServices.h"
#include "scripting/ImportExportScriptingModules.h"
#include "scripting/ScriptingEnginesRes.h"
#include "scripting/SelectInTreeView.h"

namespace korvo {

namespace {

// EditPermissions passes this one kind both to the lookup hook and to EditObjectRights, so the
// provider sees the same kind in both places.
constexpr char kModuleAccessKind[] = "MODULE";
constexpr char kModulesNoRights[] = "У Вас нет прав для выполнение данной операции";
constexpr char kModulesNoAdminRights[] = "У Вас нет прав на администрирование данного объекта";
constexpr char kModulesImportTitle[] = "Импорт программных модулей";

// Position of node among every node of its tree, depth first.
int ModulesNodeAbsoluteIndex(const QTreeWidgetItem* node) {
    // A null node, or one not yet in a tree, has no position and gives -1.
    if (!node || !node->treeWidget()) return -1;
    int index = 0;
    // The iterator has no filter, so collapsed nodes count too. With A holding A1 and A2, followed
    // by B, the positions are A 0, A1 1, A2 2 and B 3.
    for (QTreeWidgetItemIterator it(node->treeWidget()); *it; ++it, ++index)
        if (*it == node) return index;
    return -1;
}

// Every node of a filled subtree may have its label edited.
void MakeModulesNodeEditable(QTreeWidgetItem* node) {
    // Changing flags of a node in the tree raises itemChanged, so callers keep filling_ set around
    // this call.
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    for (int i = 0; i < node->childCount(); ++i)
        MakeModulesNodeEditable(node->child(i));
}

// The index counts siblings only, unlike ModulesNodeAbsoluteIndex. A null parent stands for the
// top level.
int ModulesNodeIndex(QTreeWidget* tree, QTreeWidgetItem* parent, QTreeWidgetItem* node) {
    return parent ? parent->indexOfChild(node) : tree->indexOfTopLevelItem(node);
}

// The tree takes ownership of the node. An index equal to the number of siblings appends it.
void InsertModulesNode(QTreeWidget* tree, QTreeWidgetItem* parent, int index, QTreeWidgetItem* node) {
    if (parent)
        parent->insertChild(index, node);
    else
        tree->insertTopLevelItem(index, node);
}

} // namespace

// ---- TChangeGetObjectAccessInfo

TChangeGetObjectAccessInfo::TChangeGetObjectAccessInfo(TAccessControl& control, std::string kind)
    : provider_(control.Provider()) {
    // Without a provider nothing is hooked, and the destructor then has nothing to put back.
    if (!provider_) return;
    TAccessControl* const parent = control.ParentControl();
    // SetObjectLookup hands back the lookup it replaces, which is kept for the destructor. The new
    // one holds a raw pointer to the parent control, so the control chain must outlive this
    // object.
    previous_ = provider_->SetObjectLookup(
        [parent, kind = std::move(kind)](std::string_view, std::string& accessClass, TStringList& chain) {
            // The object name passed in is ignored: while the hook is in place each lookup gets
            // this kind and this chain. The chain runs from the direct parent outwards and leaves
            // out the control itself.
            accessClass = kind;
            for (const TAccessControl* p = parent; p; p = p->ParentControl())
                chain.Add(p->ObjectID());
        });
}

// Putting the old lookup back in the destructor covers early exits by exception as well, such as
// the refusal thrown in EditPermissions.
TChangeGetObjectAccessInfo::~TChangeGetObjectAccessInfo() {
    if (provider_) provider_->SetObjectLookup(std::move(previous_));
}

// ---- TScriptingModulesTree

// The window's tree: its own nodes are dragged within it, label edits are
// reported, and the insert mark is drawn over the rows.
class TScriptingModulesTree final : public TXTreeView {
public:
    TScriptingModulesTree(TScriptingModulesForm& form, QWidget* parent) : TXTreeView(parent), form_(form) {
        setHeaderHidden(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        // Only the platform's edit key starts a label edit from the user's side. A double click
        // stays free for opening the module, and AddNewItem starts its edit by calling editItem.
        setEditTriggers(QAbstractItemView::EditKeyPressed);
        setDragEnabled(true);
        setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        // Qt's own indicator is off because paintEvent draws the form's insert mark instead.
        setDropIndicatorShown(false);
        // Without tracking, Qt sends mouse moves only while a button is held, and the cursor over
        // a module's icon has to change before any click.
        setMouseTracking(true);
    }

    // Accepts the label edit in progress.
    void EndEdit() {
        // indexWidget also returns the open label editor of the current row, and null when no edit
        // is running.
        if (QWidget* const editor = indexWidget(currentIndex())) {
            // Commit must come before close: committing raises itemChanged, and LabelEdited takes
            // it only while editing_ is still set. closeEditor clears that flag.
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    // Recomputes the drag position at the last point (the Shift key changed).
    void DragShiftChanged() {
        // dragging_ is set between a drag entering the tree and its leaving or dropping, so
        // outside that span the stored point is stale and must not be used.
        if (!DragObject() || !dragging_) return;
        // The keyboard is queried directly, since no mouse event carries the new Shift state here.
        const bool shift = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
        // Only the mark is refreshed. Whether the drop is accepted is settled by the next
        // dragMoveEvent, so the result is not used.
        form_.DragOver(currentItem(), itemAt(lastDragPoint_), shift);
        viewport()->update();
    }

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
        const bool started = TXTreeView::edit(index, trigger, event);
        // A true result from the base does not prove that an editor opened, as the delegate may
        // just have handled the event. The state check tells the two apart.
        if (started && state() == QAbstractItemView::EditingState) form_.EditingChanged(true);
        return started;
    }
    // Both accepted and cancelled edits end here. On acceptance the delegate commits first, so
    // LabelEdited has already run by the time editing_ is cleared.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        TXTreeView::closeEditor(editor, hint);
        form_.EditingChanged(false);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // A drag from another widget or program is refused, because DropNode can only move nodes
        // that belong to this tree.
        if (event->source() == this) {
            dragging_ = true;
            event->acceptProposedAction();
        } else {
            event->ignore();
        }
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (event->source() != this) return event->ignore();
        // The point is kept for DragShiftChanged, which has no event of its own to read a position
        // from.
        lastDragPoint_ = event->position().toPoint();
        const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
        // In single selection the dragged node is the current one, so currentItem() identifies it
        // without looking into the mime data.
        if (form_.DragOver(currentItem(), itemAt(lastDragPoint_), shift))
            event->acceptProposedAction();
        else
            event->ignore();
        // The whole viewport is repainted, since the old mark has to vanish from one row while the
        // new one appears on another.
        viewport()->update();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override {
        dragging_ = false;
        form_.ClearInsertMark();
        viewport()->update();
    }
    void dropEvent(QDropEvent* event) override {
        dragging_ = false;
        if (event->source() != this) return event->ignore();
        QTreeWidgetItem* const dragged = currentItem();
        QTreeWidgetItem* const target = itemAt(event->position().toPoint());
        const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
        // The tree's own move must not run: the form rebuilds the nodes.
        event->setDropAction(Qt::CopyAction);
        // Plain accept() keeps the copy action set above; acceptProposedAction() would put the
        // proposed action back.
        event->accept();
        // DropNode rethrows when the engine refuses the move. Guarded turns that into a message,
        // so the exception does not pass through Qt's event delivery.
        form_.Guarded([&] { form_.DropNode(dragged, target, shift); });
        viewport()->update();
    }
    void paintEvent(QPaintEvent* event) override {
        // The rows are painted first so that the mark ends up on top of them.
        TXTreeView::paintEvent(event);
        QTreeWidgetItem* const node = form_.InsertMarkNode();
        if (!node) return;
        const QRect rect = visualItemRect(node);
        // A node inside a collapsed parent has no visible rectangle, so there is nowhere to draw.
        if (!rect.isValid()) return;
        // QRect::bottom() is top plus height minus one: a row at 40 with height 20 gets its line
        // at 59 for "after" and at 40 for "before".
        const int y = form_.InsertMarkAfter() ? rect.bottom() : rect.top();
        QPainter painter(viewport());
        painter.setPen(QPen(palette().color(QPalette::Text), 2));
        painter.drawLine(rect.left(), y, viewport()->width(), y);
    }

private:
    TScriptingModulesForm& form_;
    QPoint lastDragPoint_;
    bool dragging_ = false;
};

// ---- TScriptingModulesForm

TScriptingModulesForm::TScriptingModulesForm(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint),
      tree_(new TScriptingModulesTree(*this, this)), popupMenu_(new QMenu(this)) {
    InitScriptingEnginesRes();
    LoadScriptingEngineImages(images_);
    setSizeGripEnabled(true);
    tree_->SetImages(&images_);

    editModule_ = NewAction("EditModuleAction", "Редактор", [this] { EditModule(); });
    newModule_ = NewAction("NewModuleAction", "Новый модуль", [this] { NewModule(); });
    newFolder_ = NewAction("NewFolderAction", "Новая папка", [this] { NewFolder(); });
    deleteModule_ = NewAction("DeleteModuleAction", "Удалить", [this] { DeleteSelected(); });
    importModule_ = NewAction("ImportModuleAction", "Импорт...", [this] { ImportModules(); });
    exportModule_ = NewAction("ExportModuleAction", "Экспорт...", [this] { ExportModules(); });
    editPermissions_ = NewAction("EditPermissionsAction", "Права доступа ...", [this] { EditPermissions(); });
    enableStartup_ = NewAction("EnableStartupAction", "Да", [this] { ChangeAutostart(Variant(true)); });
    disableStartup_ = NewAction("DisableStartupAction", "Нет", [this] { ChangeAutostart(Variant(false)); });
    setDefStartup_ =
        NewAction("SetDefStartupAction", "По умолчанию", [this] { ChangeAutostart(Variant::Null()); });
    search_ = NewAction("SearchAction", "Поиск ...", [this] { Search(); });
    // The three checks together display the autostart state that UpdateActions works out from the
    // engine.
    for (QAction* const action : {enableStartup_, disableStartup_, setDefStartup_})
        action->setCheckable(true);
    deleteModule_->setShortcut(QKeySequence::Delete);
    // This context lets the shortcut work while the focus is on the form or any widget in it,
    // including the tree.
    deleteModule_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    search_->setShortcut(QKeySequence::Find);
    search_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut works only through a widget that holds its action. search_ has no button, so
    // adding it to the form is what makes its key work.
    addActions({deleteModule_, search_});

    auto* const buttons = new QVBoxLayout();
    for (QAction* const action : {newModule_, importModule_, exportModule_, editModule_, deleteModule_,
                                  newFolder_, editPermissions_}) {
        auto* const button = new QToolButton(this);
        // The default action gives the button its text, enabled state and click handling, so
        // UpdateActions need not know about buttons.
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* const close = new QPushButton(QString::fromUtf8("Закрыть"), this);
    connect(close, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    buttons->addWidget(close);
    auto* const layout = new QHBoxLayout(this);
    layout->addWidget(tree_, 1);
    layout->addLayout(buttons);
    resize(480, 400);

    // Changes of the current node made by mouse, keyboard or code all arrive here. SelectNode
    // calls setCurrentItem in turn, and its equality check ends the loop.
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { SelectNode(current); });
    // itemChanged also fires for changes made by code; LabelEdited filters those out with filling_
    // and editing_.
    connect(tree_, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* node, int) { LabelEdited(node); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
        if (editModule_->isEnabled()) editModule_->trigger();
    });
    tree_->SetOnIconClick(
        [this](QObject*, QTreeWidgetItem* node, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
            if (button == Qt::LeftButton) ToggleModuleRun(node);
        });
    tree_->SetOnMouseOverIcon(
        [this](QObject*, QTreeWidgetItem* node, Qt::KeyboardModifiers, int, int) { MouseOverIcon(node); });
    tree_->SetOnKeyPress([this](QObject*, char16_t& key) { TreeKeyPress(key); });
    tree_->SetOnShiftStateChanged([this](QObject*) { tree_->DragShiftChanged(); });
    // A drag may end without a drop on the tree, for example when cancelled, so the mark is
    // cleared here too.
    tree_->SetOnEndDrag([this](QObject*, QObject*) {
        ClearInsertMark();
        tree_->viewport()->update();
    });
    tree_->SetOnInfoTip(
        [](QObject*, QTreeWidgetItem* node, std::string& tip) { tip = node->text(0).toStdString(); });
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu depends on the selected node, so it is rebuilt before each display.
        BuildPopupMenu();
        popupMenu_->popup(tree_->viewport()->mapToGlobal(at));
    });
    UpdateActions();
}

TScriptingModulesForm::~TScriptingModulesForm() {
    // The nodes point at the engine's items: they go first.
    filling_ = true;
    tree_->clear();
}

// The form owns the action, and its object name is the key by which Action() finds it. The work
// runs through Guarded, so action handlers may simply throw to report a refusal.
QAction* TScriptingModulesForm::NewAction(const char* name, const char* caption,
                                          const std::function<void()>& work) {
    auto* const action = new QAction(QString::fromUtf8(caption), this);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [this, work] { Guarded(work); });
    return action;
}

// The result is null when no action has this name.
QAction* TScriptingModulesForm::Action(const char* name) const {
    return findChild<QAction*>(QString::fromLatin1(name));
}

TXTreeView* TScriptingModulesForm::ModulesTreeView() const noexcept {
    return tree_;
}

// Only exceptions derived from std::exception become a message; anything else passes on to the
// caller.
void TScriptingModulesForm::Guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        UIServices().ShowError(e.what());
    }
}

void TScriptingModulesForm::Init(TScriptingEngine& engine, const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
    // The engine must be set before FillTree, which reads it, and before UpdateActions, which
    // enables the creation actions by it.
    engine_ = ComPtr<TScriptingEngine>(&engine);
    editPermissions_->setVisible(engine.AccessControl() != nullptr);
    setDefStartup_->setVisible(engine.SupportsDefaultAutostart());
    FillTree();
    UpdateActions();
}

void TScriptingModulesForm::FillTree() {
    filling_ = true;
    // Both pointers refer to nodes that clear() is about to delete, so they are dropped first.
    selected_ = nullptr;
    markNode_ = nullptr;
    tree_->clear();
    if (engine_) {
        // The root folder has no node of its own: its items become the top-level nodes.
        const TScriptingEngineItemList& items = engine_->Root().Items();
        for (int i = 0; i < items.Count(); ++i) {
            auto* const node = new TXTreeNode();
            tree_->addTopLevelItem(node);
            items.Item(i)->FillNode(node);
            // This follows FillNode because it can only reach child nodes that already exist.
            MakeModulesNodeEditable(node);
        }
    }
    filling_ = false;
}

TScriptingEngineModule* TScriptingModulesForm::GetSelectedModule() const {
    // The cast yields null for no selection and for an item that is not a module, and callers rely
    // on that to skip folders.
    return dynamic_cast<TScriptingEngineModule*>(EngineNodeItem(selected_));
}

void TScriptingModulesForm::SelectNode(QTreeWidgetItem* node) {
    // Setting the current item raises currentItemChanged, which calls back here. With selected_
    // already updated, that second call stops at this check.
    if (node == selected_) return;
    selected_ = node;
    if (node) {
        tree_->setCurrentItem(node);
    } else {
        tree_->setCurrentItem(nullptr);
        // Clearing the current item alone may leave a row highlighted, so the selection is cleared
        // as well.
        tree_->clearSelection();
    }
    UpdateActions();
}

void TScriptingModulesForm::UpdateActions() {
    TScriptingEngineModule* const module = GetSelectedModule();
    editModule_->setEnabled(module != nullptr);
    editPermissions_->setEnabled(module && engine_ && engine_->AccessControl());
    // One of three states is checked for a module. Without its own setting it is "default"; with
    // one, IsAutostart chooses between on and off. With no module selected all three are unchecked
    // and disabled.
    const bool byDefault = module && !engine_->HasOwnAutostart(*module);
    const bool on = module && !byDefault && engine_->IsAutostart(*module);
    setDefStartup_->setChecked(byDefault);
    enableStartup_->setChecked(on);
    disableStartup_->setChecked(module && !byDefault && !on);
    for (QAction* const action : {enableStartup_, disableStartup_, setDefStartup_})
        action->setEnabled(module);
    // While a label is being edited the action is off, so the Delete key edits text instead of
    // removing the item.
    deleteModule_->setEnabled(selected_ && !editing_);
    const bool hasEngine = engine_.Get() != nullptr;
    for (QAction* const action : {newModule_, newFolder_, importModule_, exportModule_})
        action->setEnabled(hasEngine);
}

void TScriptingModulesForm::RefreshNode(QTreeWidgetItem* node) {
    if (TScriptingEngineItem* const item = EngineNodeItem(node)) {
        // The flag keeps LabelEdited from taking these changes for the user's typing. It is not a
        // counter: it is down after this call, so do not call RefreshNode in the middle of a fill.
        filling_ = true;
        item->SetupNode(node);
        filling_ = false;
    }
}

void TScriptingModulesForm::AddNewItem(TScriptingEngineItem* item) {
    // The engine comes first: if it throws, no node has been made and the tree stays as it was.
    engine_->AddItem(item, nullptr);
    auto* const node = new TXTreeNode();
    filling_ = true;
    tree_->addTopLevelItem(node);
    item->SetupNode(node);
    MakeModulesNodeEditable(node);
    filling_ = false;
    tree_->setFocus();
    SelectNode(node);
    // The label opens for typing at once. This needs the editable flag set above and filling_
    // already down, or the typed name would be ignored.
    tree_->editItem(node);
}

void TScriptingModulesForm::NewModule() {
    if (!engine_) return;
    TScriptingEngineStorage* const storage = engine_->Storage();
    // An engine without storage gives the new module an empty ID.
    const std::string id = storage ? storage->NewModuleID() : std::string();
    const ComPtr<TScriptingEngineModule> module(
        new TScriptingEngineModule(*engine_, id, engine_->NewModuleName()));
    AddNewItem(module.Get());
}

void TScriptingModulesForm::NewFolder() {
    if (!engine_) return;
    const ComPtr<TScriptingEngineFolder> folder(
        new TScriptingEngineFolder(*engine_, engine_->NewFolderName()));
    AddNewItem(folder.Get());
}

void TScriptingModulesForm::EditingChanged(bool editing) {
    editing_ = editing;
    UpdateActions();
}

void TScriptingModulesForm::LabelEdited(QTreeWidgetItem* node) {
    // A change counts as the user's only while an editor is open and the form itself is not
    // filling nodes.
    if (filling_ || !editing_) return;
    TScriptingEngineItem* const item = EngineNodeItem(node);
    if (!item) return;
    const std::string text = node->text(0).toStdString();
    // If SetName throws, the message is shown here and the comparison below still runs, so a
    // refused name is replaced in the label by the item's own.
    Guarded([&] { item->SetName(text); });
    // The node shows the name the item kept.
    if (item->Name() != text) RefreshNode(node);
}

void TScriptingModulesForm::DeleteSelected() {
    QTreeWidgetItem* const node = selected_;
    TScriptingEngineItem* const item = EngineNodeItem(node);
    if (!item || !engine_) return;
    if (AppMessageBox("Удалить " + item->Name() + "?", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The selection is dropped before the engine deletes the item, so that no action works on it
    // meanwhile. On failure the node is still there and gets selected again.
    SelectNode(nullptr);
    try {
        engine_->DeleteItem(item);
    } catch (...) {
        SelectNode(node);
        throw;
    }
    // From here on only the node is used, as the engine may already have released the item.
    QTreeWidgetItem* const parent = node->parent();
    const int index = ModulesNodeIndex(tree_, parent, node);
    const int count = parent ? parent->childCount() : tree_->topLevelItemCount();
    QTreeWidgetItem* sibling = nullptr;
    // The previous sibling is preferred, then the next. Of three nodes, deleting index 2 selects
    // index 1, and deleting index 0 selects the old index 1. An only child leaves nothing
    // selected, not its parent.
    if (index > 0)
        sibling = parent ? parent->child(index - 1) : tree_->topLevelItem(index - 1);
    else if (index + 1 < count)
        sibling = parent ? parent->child(index + 1) : tree_->topLevelItem(index + 1);
    SelectNode(sibling);
    // paintEvent would otherwise use a deleted node.
    if (markNode_ == node) markNode_ = nullptr;
    filling_ = true;
    delete node;
    filling_ = false;
    // Deleting the current node may have moved Qt's current item.
    if (!sibling) SelectNode(nullptr);
    UpdateActions();
}

void TScriptingModulesForm::ToggleModuleRun(QTreeWidgetItem* node) {
    auto* const module = dynamic_cast<TScriptingEngineModule*>(EngineNodeItem(node));
    if (!module) return;
    TACScriptingModule& scripts = module->ScriptingModule();
    try {
        if (scripts.Started())
            scripts.Stop();
        else
            scripts.Start();
    } catch (...) {
        // A failed start or stop may still have changed the module's state, so the node and
        // actions are refreshed before the error goes on.
        RefreshNode(node);
        UpdateActions();
        throw;
    }
    RefreshNode(node);
    UpdateActions();
}

void TScriptingModulesForm::TreeKeyPress(char16_t& key) {
    // During a label edit the space belongs to the text.
    if (key != u' ' || editing_) return;
    // Zeroing the key marks it as handled for the tree, which passed it by reference.
    key = 0;
    if (QTreeWidgetItem* const node = selected_) Guarded([&] { ToggleModuleRun(node); });
}

void TScriptingModulesForm::MouseOverIcon(QTreeWidgetItem* node) {
    auto* const module = dynamic_cast<TScriptingEngineModule*>(EngineNodeItem(node));
    if (module)
        tree_->viewport()->setCursor(
            ScreenCursor(module->ScriptingModule().Started() ? crModuleStop : crModuleRun));
    else
        tree_->viewport()->unsetCursor();
}

void TScriptingModulesForm::EditModule() {
    // During a label edit the action only accepts the new name; opening the module takes a second
    // call.
    if (editing_) {
        tree_->EndEdit();
        return;
    }
    TScriptingEngineModule* const module = GetSelectedModule();
    if (!module) return;
    // An empty refusal means editing is allowed. Otherwise the text is thrown, Guarded shows it
    // and the window stays open.
    if (const std::string refusal = module->SourceEditRefusal(); !refusal.empty()) throw Exception(refusal);
    // The editor is not opened from here: this result closes the window, and ShowScriptingModules
    // opens the source afterwards.
    SetModalResult(kModulesEditResult);
}

void TScriptingModulesForm::ChangeAutostart(const Variant& value) {
    TScriptingEngineModule* const module = GetSelectedModule();
    if (!module) return;
    // A null value stands for "use the default", which is different from false.
    QAction* const choice = value.IsNull()      ? setDefStartup_
                            : value.AsBoolean() ? enableStartup_
                                                : disableStartup_;
    // A checkable action flips its check before it runs: the state is computed anew.
    UpdateActions();
    // The checks now show the engine's state. If autostart is on and "on" is clicked, Qt unchecks
    // the action, UpdateActions checks it again, and this line returns without writing anything.
    if (choice->isChecked()) return;
    try {
        engine_->SetAutostart(*module, value);
    } catch (...) {
        UpdateActions();
        throw;
    }
    RefreshNode(selected_);
    UpdateActions();
}

void TScriptingModulesForm::ImportModules() {
    if (!engine_) return;
    // Rights are checked only when the engine has access control; without it anyone may import.
    if (engine_->AccessControl() && !engine_->HasRights(kModuleRightEdit)) throw Exception(kModulesNoRights);
    TOpenFileRequest request;
    request.Caption = kModulesImportTitle;
    request.Filter = kScriptingModuleFileFilter;
    request.DefaultExt = "kvm";
    if (!UIServices().OpenFileDialog(request)) return;
    TImportExportScriptingModulesForm form(this);
    form.InitImport(*engine_, request.FileName);
    if (form.ShowModal() != mrOk) return;
    // The import may add or change any items, so the whole tree is rebuilt, which also drops the
    // selection.
    FillTree();
    UpdateActions();
}

void TScriptingModulesForm::ExportModules() {
    if (!engine_) return;
    // Viewing rights are enough here, while import asks for editing rights.
    if (engine_->AccessControl() && !engine_->HasRights(kModuleRightView)) throw Exception(kModulesNoRights);
    TImportExportScriptingModulesForm form(this);
    form.InitExport(*engine_);
    form.ShowModal();
}

void TScriptingModulesForm::EditPermissions() {
    TScriptingEngineModule* const module = GetSelectedModule();
    if (!module || !engine_ || !engine_->AccessControl() || !module->AccessControl()) return;
    TAccessControl& control = *module->AccessControl();
    // The hook is placed before the rights check, so that check and the rights dialog both see the
    // module's parent chain. It stays until the function ends.
    const TChangeGetObjectAccessInfo hook(control, kModuleAccessKind);
    if (!module->HasRights(kModuleRightAdmin)) throw Exception(kModulesNoAdminRights);
    if (TGisAccessProvider* const provider = control.Provider())
        provider->EditObjectRights(module->ID(), kModuleAccessKind);
    RefreshNode(selected_);
    UpdateActions();
}

void TScriptingModulesForm::Search() {
    // An empty search result leaves the selection as it is.
    if (QTreeWidgetItem* const found = FindInVclTreeView(tree_, &images_, {})) SelectNode(found);
}

void TScriptingModulesForm::BuildPopupMenu() {
    // The form owns the shared actions, so clearing the menu does not delete them.
    popupMenu_->clear();
    const bool module = GetSelectedModule() != nullptr;
    if (module) {
        popupMenu_->addAction(editModule_);
        popupMenu_->setDefaultAction(editModule_);
        QMenu* const autostart = popupMenu_->addMenu(QString::fromUtf8("Автозапуск"));
        autostart->addAction(enableStartup_);
        autostart->addAction(disableStartup_);
        autostart->addSeparator();
        autostart->addAction(setDefStartup_);
    }
    // With nothing selected the menu holds only the search.
    if (selected_) {
        popupMenu_->addSeparator();
        QMenu* const create = popupMenu_->addMenu(QString::fromUtf8("Создать"));
        create->addAction(newModule_);
        create->addAction(newFolder_);
        popupMenu_->addSeparator();
        popupMenu_->addAction(importModule_);
        popupMenu_->addAction(exportModule_);
        if (module) {
            popupMenu_->addSeparator();
            popupMenu_->addAction(editPermissions_);
        }
        popupMenu_->addSeparator();
    }
    popupMenu_->addAction(search_);
}

// ---- drag and drop

std::optional<TModuleDropPlace> TScriptingModulesForm::DropPlace(QTreeWidgetItem* dragged,
                                                                 QTreeWidgetItem* target, bool shift) const {
    // An empty result means the drop is not allowed. DragOver and DropNode both ask here, so the
    // mark and the actual move follow the same rules.
    if (!dragged || !target || dragged == target) return std::nullopt;
    TScriptingEngineItem* const draggedItem = EngineNodeItem(dragged);
    TScriptingEngineItem* const targetItem = EngineNodeItem(target);
    if (!draggedItem || !targetItem) return std::nullopt;
    TModuleDropPlace place;
    auto* const targetFolder = dynamic_cast<TScriptingEngineFolder*>(targetItem);
    // A drop on a folder goes into it; Shift places the item beside the folder instead. A target
    // that is not a folder can only be dropped beside.
    if (shift || !targetFolder) {
        place.Folder = targetItem->Parent();
        place.ParentNode = target->parent();
        place.TargetNode = target;
        place.TargetItem = targetItem;
        // Moving down lands after the target, moving up before it. With A, B, C at the top level,
        // A dropped on C gives B, C, A (0 < 2), and C dropped on A gives C, A, B.
        place.After = ModulesNodeAbsoluteIndex(dragged) < ModulesNodeAbsoluteIndex(target);
    } else {
        place.Folder = targetFolder;
        place.ParentNode = target;
        // The folder's first item serves as the reference point. An empty folder gets no target
        // node, and DropNode then inserts at index 0.
        if (targetFolder->Items().Count() > 0 && target->childCount() > 0) {
            place.TargetItem = targetFolder->Items().Item(0);
            place.TargetNode = target->child(0);
        }
    }
    if (!place.Folder) return std::nullopt;
    // A folder never goes into itself or below itself.
    for (const TScriptingEngineFolder* folder = place.Folder; folder; folder = folder->Parent())
        if (folder == draggedItem) return std::nullopt;
    return place;
}

void TScriptingModulesForm::ClearInsertMark() {
    markNode_ = nullptr;
    markAfter_ = false;
}

bool TScriptingModulesForm::DragOver(QTreeWidgetItem* dragged, QTreeWidgetItem* target, bool shift) {
    // The hovered node opens so the user can reach its children, and before the mark is set,
    // because a mark on a hidden child could not be drawn.
    if (target && target != dragged) target->setExpanded(true);
    const std::optional<TModuleDropPlace> place = DropPlace(dragged, target, shift);
    if (!place) {
        ClearInsertMark();
        return false;
    }
    // For an empty folder the mark goes under the folder's own row, as there is no child to attach
    // it to.
    markNode_ = place->TargetNode ? place->TargetNode : place->ParentNode;
    markAfter_ = place->TargetNode ? place->After : true;
    return true;
}

void TScriptingModulesForm::DropNode(QTreeWidgetItem* dragged, QTreeWidgetItem* target, bool shift) {
    ClearInsertMark();
    // The place is worked out again from the drop's own target and Shift state instead of relying
    // on the last drag move.
    const std::optional<TModuleDropPlace> place = DropPlace(dragged, target, shift);
    if (!place || !engine_) return;
    TScriptingEngineItem* const item = EngineNodeItem(dragged);
    SelectNode(nullptr);
    try {
        // The engine moves the item first. If it throws, the tree has not been touched and only
        // the selection needs restoring.
        engine_->MoveItem(item, place->Folder, place->After, place->TargetItem);
    } catch (...) {
        SelectNode(dragged);
        throw;
    }
    // Dropping a folder's first child on that folder makes the child its own target. The node is
    // already in place, and deleting it would leave TargetNode dangling.
    if (dragged == place->TargetNode) {
        SelectNode(dragged);
        return;
    }
    filling_ = true;
    // Deleting the subtree cannot take the target along, since DropPlace refuses places inside the
    // dragged item.
    delete dragged;
    auto* const node = new TXTreeNode();
    int index = 0;
    if (place->TargetNode) {
        // The index is taken after the delete, so the removed node no longer counts. In A, B, C
        // with A dropped on C, C is now at 1 and the new node goes in at 2.
        index = ModulesNodeIndex(tree_, place->ParentNode, place->TargetNode);
        if (place->After) ++index;
    }
    InsertModulesNode(tree_, place->ParentNode, index, node);
    // The new node is filled from the item, which rebuilds its whole subtree, so pointers to the
    // old nodes must not be kept across a drop.
    item->FillNode(node);
    MakeModulesNodeEditable(node);
    filling_ = false;
    SelectNode(node);
}

// ---- opener

void ShowScriptingModules(TScriptingEngine& engine, const std::string& caption) {
    ComPtr<TScriptingEngineModule> module;
    {
        // The inner block destroys the window before the source editor opens. The module pointer
        // is declared outside it, so the module stays held after the form is gone.
        TScriptingModulesForm form(DefaultOwnerWnd());
        form.Init(engine, caption);
        if (form.ShowModal() != kModulesEditResult) return;
        // The selection must be read while the form still exists, as it is looked up through the
        // form's nodes.
        module = ComPtr<TScriptingEngineModule>(form.GetSelectedModule());
    }
    if (module) module->EditSource();
}

} // namespace korvo
