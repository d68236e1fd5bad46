// The database explorer window (see the header).
#include "explorer/ExploreDb.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QScrollArea>
#include <QStringList>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "baseui/Application.h"
#include "baseui/ImageLists.h"
#include "baseui/MenuUtils.h"
#include "baseui/ZeControlUtils.h"
#include "editing/LayerEditors.h"
#include "explorer/AddRefBook.h"
#include "explorer/BrowsedDbItems.h"
#include "explorer/ExplorerImages.h"
#include "model/GisAccessProviders.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "platform/Exceptions.h"
#include "scripting/SelectInTreeView.h"

namespace korvo {

namespace {

// The commands whose enabling follows the focused item, with their actions.
constexpr std::pair<TExplorerCommand, const char*> kExplorerCommandActions[] = {
    {TExplorerCommand::NewProject, "NewProjectAction"},
    {TExplorerCommand::NewRasterMap, "NewRasterMapAction"},
    {TExplorerCommand::NewVectMap, "NewVectorMapAction"},
    {TExplorerCommand::NewLayer, "NewLayerAction"},
    {TExplorerCommand::NewTable, "NewTableAction"},
    {TExplorerCommand::NewStyle, "NewStyleAction"},
    {TExplorerCommand::NewStdPainter, "NewStdPainterAction"},
    {TExplorerCommand::NewSymbolPainter, "NewSymbolPainterAction"},
    {TExplorerCommand::NewTextPainter, "NewTextPainterAction"},
    {TExplorerCommand::IncludeMap, "IncludeMapToProjectAction"},
    {TExplorerCommand::ExcludeMap, "ExcludeMapFromProjectAction"},
    {TExplorerCommand::Delete, "DeleteAction"},
};

// What the top level of the tree can create.
constexpr const char* kExplorerRootActions[] = {"NewAreaAction", "NewRefBookAction"};

// Drops the mnemonic marks, so that "&Создать слой" and "Создать слой" give the same key.
// AddCommandsToContextMenu passes both sides of its comparison through here.
QString MenuCaptionKey(const QString& caption) {
    return QString(caption).remove(QLatin1Char('&'));
}

// A QPointer turns null by itself when the window is destroyed, so a window that deletes itself on
// close leaves no dangling pointer behind. Being a function-local static, it is created on first
// use.
QPointer<TExploreDbForm>& ExploreDbFormSlot() {
    static QPointer<TExploreDbForm> form;
    return form;
}

// The search source of the explorer's tree: table names join the captions
// of attribute tables and reference books the user may see; the relations
// node never matches.
class TDbTreeViewSearchSource final : public TVirtualTreeViewSearchSource {
public:
    using TVirtualTreeViewSearchSource::TVirtualTreeViewSearchSource;

    // With the view right, a table captioned "Roads" whose TableName is "ROADS" gives "Roads
    // [ROADS]", and a search can hit either part. Without the right the plain caption comes back,
    // so the table name does not leak through the search. Nodes without a stored object also keep
    // their plain text.
    std::string GetNodeText(void* node) override {
        std::string text = TVirtualTreeViewSearchSource::GetNodeText(node);
        auto* const item = ItemOfNode(node);
        TStoredObject* const stored = item ? item->Stored() : nullptr;
        if (!stored || !stored->GetAccessControl().HasRights(StoredObjectViewRight)) return text;
        if (auto* const table = dynamic_cast<TSemTable*>(stored)) return text + " [" + table->TableName + "]";
        if (auto* const book = dynamic_cast<TRefBook*>(stored)) return text + " [" + book->TableName + "]";
        return text;
    }
    // The relations node is turned down before the base class is asked; every other node,
    // including one without a browsed stored object, gets the base class's answer.
    bool CanMatch(void* node) override {
        auto* const item = ItemOfNode(node);
        if (item && item->GetClipboardKind() == TSysObjectKind::Relations) return false;
        return TVirtualTreeViewSearchSource::CanMatch(node);
    }

private:
    // The node's data must be a TBrowsedObject pointer, since the static_cast does not check it.
    // The dynamic_cast then yields nullptr for null data and for objects that are not stored ones,
    // which both callers test for.
    static TBrowsedStoredObject* ItemOfNode(void* node) {
        auto* const object = static_cast<TBrowsedObject*>(TVirtualStringTree::GetData(static_cast<PVirtualNode>(node)));
        return dynamic_cast<TBrowsedStoredObject*>(object);
    }
};

} // namespace

TExploreDbForm* ExploreDbForm() {
    return ExploreDbFormSlot().data();
}

// Builds the widgets, then the browser with its callbacks, then the actions, and last the
// notification clients. Nothing is tied to a project or a database yet: Init does that, so
// handlers made here must read database_ when they run, not when they are created.
TExploreDbForm::TExploreDbForm(QObject* owner, QWidget* parentWnd) : TZeForm(owner, parentWnd) {
    setWindowTitle("Проводник базы данных");
    setAttribute(Qt::WA_DeleteOnClose);
    SetWindowName(ExplorerWindowName);
    resize(700, 500);
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ToolBar = new QToolBar(this);
    layout->addWidget(ToolBar);
    auto* const mainFrame = new QSplitter(this);
    mainFrame->setObjectName("MainFrame");
    Tree = new TBrowsingTreeView(mainFrame);
    Tree->setObjectName("Tree");
    Tree->SetImages(&ExplorerTreeImages());
    PropertiesBox = new QScrollArea(mainFrame);
    PropertiesBox->setObjectName("PropertiesBox");
    PropertiesBox->setWidgetResizable(true);
    mainFrame->addWidget(Tree);
    mainFrame->addWidget(PropertiesBox);
    // The stretch factors go by position, so Tree has to be added before PropertiesBox: index 0 is
    // the tree and index 1 the page.
    mainFrame->setStretchFactor(0, 34);
    mainFrame->setStretchFactor(1, 66);
    layout->addWidget(mainFrame, 1);
    auto* const status = new QStatusBar(this);
    auto* const first = new QLabel(status);
    first->setMinimumWidth(100);
    StatusPath = new QLabel(status);
    status->addWidget(first);
    status->addWidget(StatusPath, 1);
    layout->addWidget(status);

    browser_ = std::make_unique<TGisDbBrowser>();
    browser_->SetPropertiesBox(PropertiesBox);
    browser_->SetAddRefBookRunner(&RunAddRefBookForm);
    // Each change refreshes apply and revert, while the path and the commands follow only a focus
    // change. These handlers look actions up by name and use the result unchecked, so they must
    // not fire before the AddAction calls below have run.
    browser_->SetOnChange([this](TObjectBrowser*, int kind) {
        UpdateApplyState();
        if (kind == BROWSER_CHANGE_FOCUS) TreeFocusChanged();
    });
    // A rename of the focused item or of one above it shows in the path.
    browser_->SetOnFocusedPathChanged([this] { ShowFocusedPath(); });
    ContextMenu = new QMenu(this);
    browser_->ContextMenu().SetRootItem(ContextMenu);
    Tree->SetPopupMenu(ContextMenu);
    // The extra commands are worked out anew at each opening, because the focused item and the
    // enabled actions may differ from the last time.
    connect(ContextMenu, &QMenu::aboutToShow, this, [this] { AddCommandsToContextMenu(); });
    EmptyHint = new QLabel(QString::fromUtf8(ExplorerEmptyTreeHint), Tree->viewport());
    EmptyHint->setObjectName("EmptyHint");
    // The label lies over the viewport, so without this it would take the clicks, including the
    // right click that opens the menu on an empty tree.
    EmptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette hintPalette = EmptyHint->palette();
    // A QLabel paints its text with the WindowText role; giving that role the disabled text colour
    // makes the hint look grey while the label itself stays enabled.
    hintPalette.setColor(QPalette::WindowText, hintPalette.color(QPalette::Disabled, QPalette::Text));
    EmptyHint->setPalette(hintPalette);
    EmptyHint->setWordWrap(true);
    // The splitter can change the viewport's width without resizing the window, so the viewport
    // itself is watched.
    Tree->viewport()->installEventFilter(this);
    PlaceEmptyTreeHint();
    // The two row signals share one signature and fit in one loop; modelReset has another and is
    // connected apart.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(Tree->model(), signal, this, [this] { UpdateEmptyTreeHint(); });
    connect(Tree->model(), &QAbstractItemModel::modelReset, this, [this] { UpdateEmptyTreeHint(); });

    actions_ = new QObject(this);
    actions_->setObjectName("Actions");
    TGisDbBrowser* const b = browser_.get();
    // Wraps a command that needs the administrator right. The right is checked at each click, so a
    // change of rights counts at once. With no database the click does nothing; without the right
    // the refusal text is thrown and the command does not run. Handlers capture this lambda by
    // value, since the local is gone when they run.
    const auto adminOnly = [this](const char* refusal, std::function<void(TGisAccessProvider&)> run) {
        if (!database_) return;
        TGisAccessProvider& provider = database_->AccessProvider();
        if (!provider.ClassControl(TClassControl::Database).HasRights(DbRightAdmin)) throw Exception(refusal);
        run(provider);
    };
    AddAction("UserListAction", "Пользователи", "Редактировать список пользователей", {}, [adminOnly] {
        adminOnly("У Вас нет прав администрировать базу данных", [](TGisAccessProvider& p) { ShowUsersForm(p); });
    });
    AddAction("EditDbACLAction", "Права к БД", "Редактировать права доступа к базе данных", {}, [adminOnly] {
        adminOnly("У Вас нет прав на администрирование базы данных",
                  [](TGisAccessProvider& p) { p.EditObjectRights("NOID", "DB"); });
    });
    ToolBar->addSeparator();
    AddAction("ApplyChangesAction", "Применить изменения", "Применить изменения свойств объекта",
              QKeySequence(Qt::CTRL | Qt::Key_S), [this, b] {
                  b->ApplyProperties();
                  UpdateApplyState();
              });
    AddAction("RevertChangesAction", "Сбросить изменения", "Сбросить изменения", {}, [this, b] {
        b->CancelProperties();
        UpdateApplyState();
    });
    ToolBar->addSeparator();
    AddAction("DeleteAction", "Удалить объект", "Удалить выделенный объект", {}, [b] { b->DeleteFocused(); });
    ToolBar->addSeparator();
    // For commands that are one browser method without arguments; the caption doubles as the hint.
    // The method pointer is called on the raw browser pointer, which holds as long as browser_
    // does.
    const auto same = [this, b](const char* name, const char* caption, void (TGisDbBrowser::*run)()) {
        AddAction(name, caption, caption, {}, [b, run] { (b->*run)(); });
    };
    same("IncludeMapToProjectAction", "Включить карту в проект", &TGisDbBrowser::IncludeMapToProject);
    same("ExcludeMapFromProjectAction", "Исключить карту из проекта", &TGisDbBrowser::ExcludeMapFromProject);
    ToolBar->addSeparator();
    same("NewAreaAction", "Создать территорию", &TGisDbBrowser::NewArea);
    same("NewRefBookAction", "Добавить справочник...", &TGisDbBrowser::NewRefBook);
    ToolBar->addSeparator();
    same("NewProjectAction", "Создать проект", &TGisDbBrowser::NewProject);
    same("NewRasterMapAction", "Создать растровую карту", &TGisDbBrowser::NewRasterMap);
    same("NewVectorMapAction", "Создать векторную карту", &TGisDbBrowser::NewVectMap);
    ToolBar->addSeparator();
    same("NewLayerAction", "Создать слой", &TGisDbBrowser::NewLayer);
    ToolBar->addSeparator();
    same("NewTableAction", "Создать таблицу", &TGisDbBrowser::NewTable);
    same("NewStyleAction", "Создать стиль", &TGisDbBrowser::NewStyle);
    ToolBar->addSeparator();
    same("NewStdPainterAction", "Добавить стандартный метод отображения",
         &TGisDbBrowser::NewStdPainter);
    same("NewSymbolPainterAction", "Добавить символьный метод отображения",
         &TGisDbBrowser::NewSymbolPainter);
    same("NewTextPainterAction", "Добавить текстовый метод отображения",
         &TGisDbBrowser::NewTextPainter);
    QAction* const find = AddAction("ActionsFind", "ActionsFind", "", QKeySequence(Qt::CTRL | Qt::Key_F),
                                    [this] { RunFind(); });
    // AddAction puts every action on the toolbar. Search is meant for the keyboard only, so it is
    // taken off again and added to the window instead: a shortcut fires only while its action
    // belongs to some widget.
    ToolBar->removeAction(find);
    addAction(find);
    Action("ApplyChangesAction")->setEnabled(false);
    Action("RevertChangesAction")->setEnabled(false);

    // The end of a view update refreshes the enabled commands; a view about to close takes the
    // window with it, as does a deactivating database below. Both clients exist from here on but
    // hear nothing until Init adds them to the notify lists.
    viewNotify_ = std::make_unique<TProjectViewNotifyClient>(
        [this](TProjectView*, TProjectViewOperation operation, bool, const std::string&) {
            if (operation == pvoEndUpdate) UpdateActions();
            if (operation == pvoWillClose) close();
        });
    dbNotify_ = std::make_unique<TGisDatabaseNotifyClient>([this](TGisDatabase&, int32_t event) {
        if (event == gdeDeactivating) close();
    });
}

TExploreDbForm::~TExploreDbForm() {
    // Emptied first, so that ExploreDbForm() no longer hands out a window that is being torn down.
    // The comparison leaves the slot alone when it holds another form.
    if (ExploreDbFormSlot() == this) ExploreDbFormSlot() = nullptr;
    // The clients go before the browser, because the view's handler calls UpdateActions, which
    // uses browser_. The browser lets go of the tree while the tree still exists: child widgets
    // are destroyed only later, by the base class.
    viewNotify_.reset();
    dbNotify_.reset();
    browser_->SetTree(nullptr);
    browser_.reset();
}

// The name serves three lookups: the object name, the icon in ExplorerActionIcon and the key for
// Action(). It should be unique, as a second action of the same name would replace the first in
// the map.
QAction* TExploreDbForm::AddAction(const char* name, const char* caption, const char* hint,
                                   const QKeySequence& shortcut, std::function<void()> run) {
    auto* const action = new QAction(QString::fromUtf8(caption), actions_);
    action->setObjectName(name);
    action->setToolTip(QString::fromUtf8(hint));
    action->setStatusTip(QString::fromUtf8(hint));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setIcon(ExplorerActionIcon(name));
    // Exceptions end here as a message to the user; Qt does not support letting them pass out of a
    // slot into its event loop.
    connect(action, &QAction::triggered, this, [run] {
        try {
            run();
        } catch (const std::exception& error) {
            ShowFormError(error);
        }
    });
    ToolBar->addAction(action);
    actionByName_[name] = action;
    return action;
}

QAction* TExploreDbForm::Action(const std::string& name) const {
    const auto it = actionByName_.find(name);
    return it == actionByName_.end() ? nullptr : it->second;
}

// Called once, right after the window is created. A null view is accepted and leaves the window
// without a database. The tree is attached after the name space and the view are set, so the
// browser has both when it gets the tree. The closing calls set the first state, which matters
// when no signal arrives, as with a tree that stays empty.
void TExploreDbForm::Init(TProjectView* view) {
    projectView_ = view;
    database_ = view ? view->Database() : nullptr;
    if (database_) {
        browser_->SetNameSpace(&database_->NameSpace());
        database_->NotifyList().AddClient(dbNotify_.get());
    }
    if (view) view->NotifyList().AddClient(viewNotify_.get());
    browser_->SetProjectView(view);
    browser_->SetTree(Tree);
    UpdateActions();
    UpdateEmptyTreeHint();
}

void TExploreDbForm::UpdateApplyState() {
    // With no page the two buttons keep their state here; UpdateActions turns them off once
    // nothing is focused.
    if (!browser_->CurrentPage()) return;
    const bool modified = browser_->IsPropertiesModified();
    Action("ApplyChangesAction")->setEnabled(modified);
    Action("RevertChangesAction")->setEnabled(modified);
}

// The focus state is turned into command states once, and each action in the table takes its own
// from there. Every name in kExplorerCommandActions must have been added in the constructor, since
// the result of Action() is used unchecked. Actions outside the table, such as "NewAreaAction",
// are not touched.
void TExploreDbForm::UpdateActions() {
    const TExplorerFocus focus = browser_->FocusState();
    const TExplorerCommandStates states = ExplorerCommandStates(focus);
    for (const auto& [command, name] : kExplorerCommandActions)
        Action(name)->setEnabled(ExplorerCommandEnabled(states, command));
    if (!focus.Focused) {
        Action("ApplyChangesAction")->setEnabled(false);
        Action("RevertChangesAction")->setEnabled(false);
    }
}

bool TExploreDbForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Tree->viewport() && event->type() == QEvent::Resize) PlaceEmptyTreeHint();
    // The resize is only observed; the base class's answer is returned so that the viewport still
    // handles the event itself.
    return TZeForm::eventFilter(watched, event);
}

void TExploreDbForm::PlaceEmptyTreeHint() {
    constexpr int kMargin = 4;
    // A viewport 240 wide gives a label of 232, with 4 free on each side. One squeezed to 6 would
    // give -2, so the width is held at 1 or more. The height then follows from word wrap, which
    // has to be switched on before this runs.
    const int width = std::max(1, Tree->viewport()->width() - 2 * kMargin);
    EmptyHint->setGeometry(kMargin, 2, width, EmptyHint->heightForWidth(width));
}

void TExploreDbForm::UpdateEmptyTreeHint() {
    EmptyHint->setVisible(Tree->ChildCount(nullptr) == 0);
}

void TExploreDbForm::AddCommandsToContextMenu() {
    // Last time's extras go first, or they would be counted below as the item's own entries and
    // then dropped as repeats. They are only removed, since the toolbar uses the same actions; the
    // separator was made for this menu and is deleted. The QPointers cover actions that have gone
    // in the meantime, and deleting null does nothing.
    for (const QPointer<QAction>& added : contextExtras_)
        if (added) ContextMenu->removeAction(added);
    contextExtras_.clear();
    delete contextSeparator_.data();
    // The item's own entries stay; commands it already offers are not repeated.
    QStringList shown;
    // Hidden entries do not count, so a command whose own menu entry is invisible can still be
    // offered from the toolbar's set.
    for (const QAction* action : ContextMenu->actions())
        if (action->isVisible() && !action->isSeparator()) shown << MenuCaptionKey(action->text());
    std::vector<QAction*> commands;
    if (!browser_->Current()) {
        for (const char* name : kExplorerRootActions) commands.push_back(Action(name));
    } else {
        // Every item offers its own "Удалить".
        for (const auto& [command, name] : kExplorerCommandActions)
            if (command != TExplorerCommand::Delete && Action(name)->isEnabled()) commands.push_back(Action(name));
    }
    // If the item already shows "Создать слой", the toolbar action with that caption is left out.
    // The match is on the caption, not on the action's name, so renaming one side alone would
    // bring the command up twice.
    std::erase_if(commands, [&](const QAction* action) { return shown.contains(MenuCaptionKey(action->text())); });
    if (commands.empty()) return;
    // No separator when the item has no visible entry of its own, as the menu would then begin
    // with a line.
    if (!shown.isEmpty()) contextSeparator_ = ContextMenu->addSeparator();
    for (QAction* action : commands) {
        ContextMenu->addAction(action);
        contextExtras_.emplace_back(action);
    }
}

void TExploreDbForm::TreeFocusChanged() {
    ShowFocusedPath();
    UpdateActions();
}

void TExploreDbForm::ShowFocusedPath() {
    StatusPath->setText(QString::fromStdString(browser_->GetFocusedPath()));
}

void TExploreDbForm::RunFind() {
    // The ComPtr keeps the search source alive while the dialog runs. A null result leaves the
    // focus where it was.
    const ComPtr<TDbTreeViewSearchSource> source(new TDbTreeViewSearchSource(Tree, {}, &ExplorerTreeImages()));
    void* const found = RunTreeSearchDialog(source.Get(), nullptr, "");
    if (found) SelectTreeNode(Tree, static_cast<PVirtualNode>(found));
}

void TExploreDbForm::closeEvent(QCloseEvent* event) {
    // A page that refuses its values keeps the window open with the edits.
    if (browser_->IsPropertiesModified() && !browser_->ApplyProperties()) {
        event->ignore();
        return;
    }
    StoreBounds();
    TZeForm::closeEvent(event);
}

void TExploreDbForm::StoreBounds() {
    if (!projectView_) return;
    const QRect g = geometry();
    // QRect's right() and bottom() name the last pixel inside, so one is added: a window at 100
    // and 700 wide has right() 799 and is stored as 100 to 800. ShowExploreDbForm gets the width
    // back as Right - Left.
    const TRect bounds{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
    // The open project's place, and the user's own for a database without a
    // project (writes to the project's scope are dropped while none is open).
    projectView_->Prefs().WriteRect(psUserAndProject, "", ExplorerBoundsPref, bounds);
    projectView_->Prefs().WriteRect(psUser, "", ExplorerBoundsPref, bounds);
}

// A missing view, a missing database and a missing right all end in the same exception, before any
// window is created or raised. A window that is already open is restored and raised without a
// second Init, so it keeps its view and its place.
TExploreDbForm* ShowExploreDbForm(TProjectView* view, const std::string& objectID) {
    TGisDatabase* const database = view ? view->Database() : nullptr;
    if (!database ||
        !database->AccessProvider().ClassControl(TClassControl::Database).HasRights(DbRightUseExplorer))
        throw Exception(ExplorerNoUseRightText);
    TExploreDbForm* form = ExploreDbForm();
    if (form) {
        if (form->isMinimized()) form->showNormal();
        form->show();
        form->raise();
    } else {
        form = TNonModalForm::Create<TExploreDbForm>(nullptr);
        // The slot is filled before Init, so code that runs during Init already finds this window
        // through ExploreDbForm().
        ExploreDbFormSlot() = form;
        form->Init(view);
        const QRect d = form->geometry();
        const TRect design{d.left(), d.top(), d.right() + 1, d.bottom() + 1};
        TRect userBounds = design;
        // Each read falls back on the one before: the project's bounds, else the user's own, else
        // the size set in the constructor. The result is then fitted to the work area, because
        // stored bounds may come from another screen layout.
        view->Prefs().ReadRect(psUser, "", ExplorerBoundsPref, design, userBounds);
        TRect bounds = userBounds;
        view->Prefs().ReadRect(psUserAndProject, "", ExplorerBoundsPref, userBounds, bounds);
        form->setGeometry(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
        FitControlToWorkArea(form);
        const QRect placed = form->geometry();
        form->show();
        // Showing a window may let the window system move it, so the place worked out beforehand
        // is set once more.
        form->setGeometry(placed);
    }
    // Comes after Init, when the browser has its name space and tree.
    if (!objectID.empty()) form->Browser().SelectObject(objectID);
    return form;
}

void FreeExploreDbForm() {
    TExploreDbForm* const form = ExploreDbForm();
    if (!form) return;
    // A plain delete does not reach this class's closeEvent, so the bounds have to be stored here,
    // while the form is still whole.
    RunHandlingErrors([form] { form->StoreBounds(); });
    delete form;
}

void InitExploreDbUnit() {
    SetExploreObjectHook([](TProjectView* view, const std::string& objectID) { ShowExploreDbForm(view, objectID); });
    // Adds the same strip with the same mask colour as ExplorerTreeImages, so the pictures follow
    // the same order in both lists.
    SetClassImagesHook([](TImageList& list) { list.AddMasked(ExplorerIconStrip(), QColor(Qt::transparent)); });
}

} // namespace korvo
