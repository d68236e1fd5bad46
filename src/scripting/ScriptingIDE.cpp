// The scripting IDE window and its module browser.
#include "scripting/ScriptingIDE.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include <map>
#include <vector>

#include "base/ProgConfigs.h"
#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "scripting/BrowsedScriptingItems.h"
#include "scripting/BrowsedScripts.h"
#include "scripting/KorvoScriptingModules.h"
#include "scripting/ScriptEditorSettings.h"
#include "scripting/ScriptPrograms.h"
#include "scripting/ScriptingEnginesRes.h"

namespace korvo {

namespace {

constexpr char kIdeCaptionPrefix[] = "Программный модуль - ";
constexpr char kIdeUnsavedQuestion[] =
    "Изменения программного модуля «%s» не сохранены на сервере данных. Сохранить их сейчас?";
constexpr char kIdePlacementElement[] = "scripting-ide-form";
// Pixels of the window kept on screen when its placement is restored.
constexpr int kIdeOnScreenMargin = 24;

// One row per action of the window; the constructor turns each row into a QAction.
struct TIdeActionDef {
    const char* Name;
    const char* Caption;
    const char* Hint; // nullptr: the caption
    int Image;        // in "SCRIPTING_MODULE_IDE_ACTIONS"
};

// Name becomes the action's object name, the key Action() searches by. The menus, the toolbar and
// the handlers below repeat these strings, so a name must be changed in all those places together.
constexpr TIdeActionDef kIdeActions[] = {
    {"ActionsInsertScript", "Создать программу...", nullptr, siaInsertScript},
    {"ActionsInsertFolder", "Создать папку...", nullptr, siaFolder},
    {"ActionsScriptsDelete", "Удалить программу или папку", nullptr, siaScriptsDelete},
    {"ActionsRunModuleStart", "Запустить модуль", nullptr, siaRunModuleStart},
    {"ActionsViewFont", "&Шрифт...", "Изменить шрифт редактора скриптов", siaViewFont},
    {"ActionsRunModuleStop", "Остановить модуль", nullptr, siaRunModuleStop},
    {"ActionsScriptsSave", "Сохранить изменения", nullptr, siaScriptsSave},
    {"ActionsInsertActions", "Создать набор команд", "Создать новый набор команд", siaInsertActions},
    {"ActionsInsertMenu", "Создать меню", nullptr, siaInsertMenu},
    {"ActionsViewScripts", "&Список программ", "Список программ", siaViewScripts},
    {"ActionsRestartModule", "Перезапустить модуль", nullptr, siaRestartModule},
    {"ActionsScriptsDeveloperMode", "Режим разработчика", nullptr, siaDeveloperMode},
    {"ActionsFocusTreeVeiw", "", "Перейти в список", siaViewScripts},
    {"DarkSchemeAction", "Темная схема", nullptr, siaDarkScheme},
    {"LightSchemeAction", "Светлая схема", nullptr, siaLightScheme},
    {"ActionsClose", "Закрыть", nullptr, siaClose},
};

// The open windows by store module.
std::map<const TScriptingEngineModule*, QPointer<TScriptingIDEForm>>& OpenIdeForms() {
    // The guarded pointers do not own the windows and turn null when a window is deleted, so a
    // lookup cannot return a dead one.
    static std::map<const TScriptingEngineModule*, QPointer<TScriptingIDEForm>> forms;
    return forms;
}

// A closing window is no longer the one EditSource brings forward.
void ForgetIdeForm(const TScriptingIDEForm* form) {
    for (auto it = OpenIdeForms().begin(); it != OpenIdeForms().end();) {
        // Entries whose window is already gone are swept out on the same pass. erase() returns the
        // next iterator, so the loop advances only when nothing was erased.
        if (it->second == form || it->second.isNull())
            it = OpenIdeForms().erase(it);
        else
            ++it;
    }
}

} // namespace

// ---- Browser

TScriptingModuleBrowser::TScriptingModuleBrowser()
    : contentClient_(false, [this](uint8_t action, TObject* item, void* data, uint8_t) {
          // Items inside folders are shown by their folder's node.
          if (action != scaItemAdded || !module_) return;
          auto* const target = static_cast<TScriptingModuleItem*>(data);
          // A null target or the root itself goes on to the folder check; another target means the
          // item was put beside or inside some other item.
          if (target && target != &module_->Root()) return;
          auto* const added = dynamic_cast<TScriptingModuleItem*>(item);
          // The item's own folder decides: only a direct child of the root gets a top-level node
          // here.
          if (added && added->Folder() == &module_->Root())
              AddObject(CreateBrowsedScriptingItem(this, *added), nullptr, BROWSE_ADD_CHILD);
      }) {}

TScriptingModuleBrowser::~TScriptingModuleBrowser() {
    SetTree(nullptr);
}

void TScriptingModuleBrowser::SetModule(TScriptingModule* module) {
    // Setting the same module again must not detach and re-attach the client.
    if (module == module_.Get()) return;
    // Detached before module_ is replaced, while the old module is still held, so no notice of the
    // old module reaches a browser that shows another.
    contentClient_.DetachAll();
    module_ = ComPtr<TScriptingModule>(module);
    if (module_) module_->ContentNotify().AddClient(&contentClient_);
}

void TScriptingModuleBrowser::Fill() {
    if (!module_) return;
    // Walks the root's direct items only; what lies inside folders is left to the folders' own
    // nodes.
    const TScriptingModuleItemList& items = module_->Root().Items();
    for (int i = 0; i < items.Count(); ++i)
        AddObject(CreateBrowsedScriptingItem(this, *items.Item(i)), nullptr, BROWSE_ADD_CHILD);
}

// ---- Window

TScriptingIDEForm::TScriptingIDEForm(QObject* owner, QWidget* parentWnd) : TNonModalForm(owner, parentWnd) {
    setObjectName("ScriptingIDEForm");
    setWindowTitle(QString::fromUtf8("Программы"));
    // An accepted close deletes the window, so nobody has to own it and OpenIdeForms keeps guarded
    // pointers.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* const menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    // The list can be local, since each QIcon keeps its own picture.
    TImageList actionImages;
    LoadScriptingIdeActionImages(actionImages);
    for (const TIdeActionDef& def : kIdeActions) {
        // The window has to be the direct parent: Action() searches direct children only.
        auto* const action = new QAction(QIcon(actionImages.Image(def.Image)), QString::fromUtf8(def.Caption), this);
        action->setObjectName(def.Name);
        action->setToolTip(QString::fromUtf8(def.Hint ? def.Hint : def.Caption));
        addAction(action);
    }
    // Qt flips the mark of a checkable action before it emits triggered. The handlers below
    // therefore set the mark again from the real state instead of trusting the click.
    for (const char* name : {"ActionsScriptsDeveloperMode", "ActionsViewScripts", "DarkSchemeAction", "LightSchemeAction"})
        Action(name)->setCheckable(true);
    Action("ActionsViewScripts")->setChecked(true);

    // A null name in the list stands for a separator.
    const auto addMenu = [&](const char* caption, std::initializer_list<const char*> names) {
        QMenu* const menu = menuBar->addMenu(QString::fromUtf8(caption));
        for (const char* name : names) {
            if (name)
                menu->addAction(Action(name));
            else
                menu->addSeparator();
        }
    };
    addMenu("&Программа", {"ActionsScriptsDeveloperMode", nullptr, "ActionsInsertScript", "ActionsInsertFolder", nullptr,
                           "ActionsScriptsDelete", nullptr, "ActionsScriptsSave", "ActionsClose"});
    addMenu("Вы&полнение", {"ActionsRunModuleStart", "ActionsRunModuleStop", "ActionsRestartModule"});
    addMenu("&Вид", {"ActionsViewScripts", nullptr, "ActionsViewFont", "DarkSchemeAction", "LightSchemeAction"});

    auto* const toolBar = new QToolBar(this);
    for (const char* name : {"ActionsInsertScript", "ActionsRunModuleStart", "ActionsInsertFolder",
                             "ActionsScriptsDelete", "ActionsRunModuleStop", "ActionsInsertActions",
                             "ActionsInsertMenu"})
        toolBar->addAction(Action(name));
    layout->addWidget(toolBar);

    mainFrame_ = new TPaneFrame(this);
    mainFrame_->setObjectName("MainFrame");
    moduleItems_ = new TBrowsingTreeView(mainFrame_);
    moduleItems_->setObjectName("ModuleItems");
    InitBrowserTreeView(moduleItems_, false);
    propertiesBox_ = new QScrollArea(mainFrame_);
    propertiesBox_->setObjectName("PropertiesBox");
    propertiesBox_->setWidgetResizable(true);
    itemsPane_ = new TPane(mainFrame_);
    itemsPane_->setObjectName("ModuleItemsPane");
    itemsPane_->SetCaption("Список программ");
    itemsPane_->SetControl(moduleItems_);
    itemsPane_->SetPercent(30);
    mainFrame_->AddPane(itemsPane_);
    auto* const propertiesPane = new TPane(mainFrame_);
    propertiesPane->setObjectName("PropertiesPane");
    propertiesPane->SetCaption("Программа");
    propertiesPane->SetControl(propertiesBox_);
    mainFrame_->AddPane(propertiesPane);
    layout->addWidget(mainFrame_, 1);
    statusBar_ = new QStatusBar(this);
    layout->addWidget(statusBar_);

    browser_.SetPropertiesBox(propertiesBox_);
    // Created here but attached in SetModule, when there is a module to listen to. The callback
    // uses the actions and browser_, so the destructor drops the client before anything else.
    moduleClient_ = std::make_unique<TScriptingModuleNotifyClient>(
        [this](int32_t code, TScriptingModule& module, TScriptingModuleItem* item) {
            // The module can also be started or stopped from outside this window, so the actions
            // follow the notice and not just the clicks.
            if (code == smnStarted || code == smnStopped) UpdateActions();
            if ((code == smnProgramOpened || code == smnProgramClosed) && item) {
                // Only the program shown on the current page matters; opening or closing another
                // one leaves the actions as they are. The page may be of another kind, hence the
                // cast that can give null.
                auto* const page = dynamic_cast<TBrowsedScriptProperties*>(browser_.CurrentPage());
                if (page && page->BrowsedScript() && &page->BrowsedScript()->GetScript() == item) UpdateActions();
            }
            // No item means that the module itself changed, possibly its name, so the caption is
            // rebuilt.
            if (code == smnItemChanged && !item)
                setWindowTitle(QString::fromStdString(ScriptingIDECaption(module.ModuleName())));
            // Once the module has left its engine, the engine can no longer tell whether there are
            // unsaved changes. This flag then records them, and only for a module that was kept on
            // the server when the window got it.
            if (code == smnTreeChanged && keptOnServer_ && storeModule_ && !storeModule_->InStore())
                changedAfterLeft_ = true;
        });

    // The window is the connection's context, so the handlers are disconnected when it is
    // destroyed.
    const auto on = [this](const char* name, auto handler) { connect(Action(name), &QAction::triggered, this, handler); };
    on("ActionsInsertScript", [this] { CreateItem(smkProgram); });
    on("ActionsInsertFolder", [this] { CreateItem(smkFolder); });
    on("ActionsInsertActions", [this] { CreateItem(smkActions); });
    on("ActionsInsertMenu", [this] { CreateItem(smkMenu); });
    on("ActionsScriptsDelete", [this] { DeleteItem(); });
    on("ActionsScriptsSave", [this] {
        // A page that refuses its edits stops the save, so the module is not saved without what
        // the user sees on the page.
        if (browser_.ApplyProperties()) SaveStoreModule();
    });
    on("ActionsRunModuleStart", [this] {
        // Takes the page's edits into the module first, so that the start runs the text on the
        // screen. Its answer is not tested: a refusal does not stop the start.
        browser_.ApplyProperties();
        RunGuarded([this] { module_->Start(); });
    });
    on("ActionsRunModuleStop", [this] { RunGuarded([this] { module_->Stop(); }); });
    on("ActionsRestartModule", [this] {
        browser_.ApplyProperties();
        // Both steps are one guarded job: if Stop throws, Start is skipped and the error is
        // reported once.
        RunGuarded([this] {
            module_->Stop();
            module_->Start();
        });
    });
    on("ActionsScriptsDeveloperMode", [this] {
        SetScriptDeveloperMode(!ScriptDeveloperMode());
        Action("ActionsScriptsDeveloperMode")->setChecked(ScriptDeveloperMode());
    });
    on("ActionsViewScripts", [this] {
        itemsPane_->SetVisible(!itemsPane_->Visible());
        Action("ActionsViewScripts")->setChecked(itemsPane_->Visible());
    });
    on("ActionsViewFont", [] {
        // The dialog works on a copy; cancelling it leaves the editor settings untouched.
        TFontChoice choice = ScriptEditorSettings().FontChoice();
        if (UIServices().ChooseFont(choice)) ScriptEditorSettings().SetFontChoice(choice);
    });
    on("DarkSchemeAction", [this] {
        ScriptEditorSettings().SetScheme(kScriptSchemeDark);
        // Choosing the scheme already in force would leave its action unchecked after Qt's flip;
        // UpdateActions puts both marks right.
        UpdateActions();
    });
    on("LightSchemeAction", [this] {
        ScriptEditorSettings().SetScheme(kScriptSchemeLight);
        UpdateActions();
    });
    on("ActionsFocusTreeVeiw", [this] { moduleItems_->setFocus(); });
    // The items pane is the active one while its tree has the focus.
    // Guarded pointers: the signal may come while the window's children go.
    connect(qApp, &QApplication::focusChanged, this,
            [frame = QPointer<TPaneFrame>(mainFrame_), pane = QPointer<TPane>(itemsPane_),
             tree = QPointer<QWidget>(moduleItems_)](QWidget* old, QWidget* now) {
                if (!frame || !tree) return;
                // Focus moving between two other widgets changes nothing; only entering or leaving
                // the tree switches the active pane.
                if (now == tree.data())
                    frame->SetActivePane(pane.data());
                else if (old == tree.data())
                    frame->SetActivePane(nullptr);
            });
    on("ActionsClose", [this] { close(); });
    Action("ActionsScriptsDeveloperMode")->setChecked(ScriptDeveloperMode());

    // The default size is set first because RestorePlacement falls back to the current size for
    // values that were not stored.
    resize(760, 520);
    RestorePlacement();
}

TScriptingIDEForm::~TScriptingIDEForm() {
    // The order matters: first the notices stop, then the browser lets go of the tree and the
    // module. The tree is a child widget and still exists here, since the base destructor deletes
    // the children later.
    moduleClient_.reset();
    browser_.SetTree(nullptr);
    browser_.SetModule(nullptr);
    // Covers a window deleted without being closed; after a normal close the entry is already gone
    // and this finds nothing.
    ForgetIdeForm(this);
}

QAction* TScriptingIDEForm::Action(const char* name) const {
    return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

// Meant for a fresh window, as OpenScriptingIDE uses it: a former module's client is not detached
// here. The browser gets the module before the tree, and the first item is selected last, when
// both are in place.
void TScriptingIDEForm::SetModule(TACScriptingModule& module) {
    module_ = ComPtr<TACScriptingModule>(&module);
    module_->ModuleNotify().AddClient(moduleClient_.get());
    browser_.SetModule(&module);
    browser_.SetTree(moduleItems_);
    UpdateActions();
    const TScriptingModuleItemList& items = module.Root().Items();
    if (items.Count() > 0) browser_.SelectObject(ScriptingItemIdText(*items.Item(0)));
}

void TScriptingIDEForm::UpdateActions() {
    // Without a module started is false and the start action is disabled too, so neither of the
    // two can be chosen.
    const bool started = module_ && module_->Started();
    Action("ActionsRunModuleStart")->setEnabled(module_ && !started);
    Action("ActionsRunModuleStop")->setEnabled(started);
    Action("DarkSchemeAction")->setChecked(ScriptEditorSettings().Scheme() == kScriptSchemeDark);
    Action("LightSchemeAction")->setChecked(ScriptEditorSettings().Scheme() == kScriptSchemeLight);
}

// Runs a start or stop on behalf of an action. Exceptions end here in the application's handler,
// so they do not travel through Qt's signal code.
void TScriptingIDEForm::RunGuarded(const std::function<void()>& work) {
    // The jobs use module_ unchecked and rely on this test.
    if (!module_) return;
    // A second reference keeps the module alive until the job has returned, even if module_ lets
    // go of it meanwhile.
    const ComPtr<TACScriptingModule> hold = module_;
    try {
        work();
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
    // Also after a failure, because the job may have got half way: a restart whose Start threw
    // leaves the module stopped.
    UpdateActions();
}

void TScriptingIDEForm::CreateItem(uint8_t kind) {
    if (!module_) return;
    // The page's answer is not awaited: a refused page keeps its own message.
    browser_.ApplyProperties();
    const TScriptingModuleItemClass* const itemClass = FindScriptingModuleItemClass(kind);
    // A kind with no registered class creates nothing and shows no message.
    if (!itemClass) return;
    try {
        // The smart pointer releases the new item if InitNew or AddItem throws.
        const ComPtr<TScriptingModuleItem> item(itemClass->Create(*module_));
        item->InitNew();
        // New items go into the root whatever is selected. The item has to be in the module before
        // the browser can select it by its id and start renaming it.
        module_->AddItem(item.Get(), &module_->Root(), simInto);
        browser_.SelectObject(ScriptingItemIdText(*item));
        browser_.BeginRename();
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
}

void TScriptingIDEForm::DeleteItem() {
    // The selected object does its own asking and deleting; with nothing selected the action does
    // nothing.
    if (TBrowsedObject* const current = browser_.Current()) current->ConfirmDelete();
}

void TScriptingIDEForm::SetStoreModule(TScriptingEngineModule& module) {
    storeModule_ = ComPtr<TScriptingEngineModule>(&module);
    // Noted now, while the module is in its engine: the notice handler needs the answer after the
    // module has left it. InStore is tested first, so a module already outside counts as not kept.
    keptOnServer_ = module.InStore() && ScriptingModuleKeptOnServer(module);
    changedAfterLeft_ = false;
}

bool TScriptingIDEForm::StoreModuleUnsaved() const {
    if (!storeModule_) return false;
    // A module out of its engine is never asked about its engine.
    if (!storeModule_->InStore()) return changedAfterLeft_;
    return ScriptingModuleUnsaved(*storeModule_);
}

// Tells whether closing may go on. Cancel stops it, No goes on and leaves the changes unsaved, Yes
// goes on only if the save worked.
bool TScriptingIDEForm::ConfirmStoreModuleSaved() {
    if (!StoreModuleUnsaved()) return true;
    const int answer = AppMessageBox(Format(kIdeUnsavedQuestion, {storeModule_->Name()}),
                                     MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL) return false;
    if (answer != IDYES) return true;
    SaveStoreModule();
    // SaveStoreModule reports its errors itself and returns nothing, so success is read from the
    // state. After a failed save the window stays open with the changes.
    return !StoreModuleUnsaved();
}

void TScriptingIDEForm::SaveStoreModule() {
    if (!StoreModuleUnsaved()) return;
    try {
        if (storeModule_->InStore()) {
            // The whole engine is saved, not just this module.
            SaveScriptingEngine(storeModule_->Engine());
        } else {
            const std::string kept = KeepLeftScriptingModule(*storeModule_);
            // Cleared only after the call has returned; if it throws, the changes still count as
            // unsaved.
            changedAfterLeft_ = false;
            AppMessageBox(kept, MB_OK | MB_ICONWARNING);
        }
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
}

// Esc reaches a dialog as reject(), which would hide it without a closeEvent. Sending it through
// close() makes sure the questions are asked; once they are answered, closeGranted_ lets the base
// do its work.
void TScriptingIDEForm::reject() {
    if (closeGranted_)
        TNonModalForm::reject();
    else
        close();
}

void TScriptingIDEForm::closeEvent(QCloseEvent* event) {
    // The page goes first, so that its edits count in the test for unsaved changes; if it refuses,
    // the question is not asked at all.
    if (!browser_.ApplyProperties() || !ConfirmStoreModuleSaved()) {
        event->ignore();
        return;
    }
    // Done while the window still has its final position, size and pane split.
    SavePlacement();
    // Forgotten before it is deleted, so that opening the module again from now on makes a new
    // window and does not bring back a closing one.
    ForgetIdeForm(this);
    // The dialog's own close handling rejects: the questions are answered.
    closeGranted_ = true;
    TNonModalForm::closeEvent(event);
}

void TScriptingIDEForm::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Z alone belongs to the editor's own undo.
    if (event->key() == Qt::Key_Z && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        // Accepting the key ends its way here, so it does not pass on to a parent widget.
        // Ctrl+Shift+Z has one more modifier and goes on to the base.
        event->accept();
        return;
    }
    TNonModalForm::keyPressEvent(event);
}

void TScriptingIDEForm::RestorePlacement() {
    if (TProgConfig* const config = GlobalProgConfig()) {
        if (TConfigElement* const root = config->GetRoot()) {
            // With false the element is only looked up; a first start finds none and keeps the
            // defaults.
            if (const TConfigElement* const element = root->ElementByPath(kIdePlacementElement, false)) {
                // Each value that is missing falls back to the current one, so a partly filled
                // element is still usable.
                move(element->GetInt("left", x()), element->GetInt("top", y()));
                resize(element->GetInt("width", width()), element->GetInt("height", height()));
                mainFrame_->SetSizesStr(element->GetStr("split", mainFrame_->GetSizesStr()));
            }
        }
    }
    const QScreen* const screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    int left = x();
    int top = y();
    // Keeps a strip in view when the stored place lies beyond the right or bottom edge. On a
    // screen 1920 wide a stored left of 2500 becomes 1920 - 24 = 1896.
    if (left + kIdeOnScreenMargin > area.width()) left = area.width() - kIdeOnScreenMargin;
    if (top + kIdeOnScreenMargin > area.height()) top = area.height() - kIdeOnScreenMargin;
    move(left, top);
}

void TScriptingIDEForm::SavePlacement() const {
    const TGlobalConfigUpdate update;
    // Without a configuration root the placement is not kept, and closing goes on.
    if (!update.Root) return;
    // With true the element is created on the first save; RestorePlacement looks it up by the same
    // path.
    TConfigElement* const element = update.Root->ElementByPath(kIdePlacementElement, true);
    element->SetInt("left", x());
    element->SetInt("top", y());
    element->SetInt("width", width());
    element->SetInt("height", height());
    element->SetStr("split", mainFrame_->GetSizesStr());
}

std::string ScriptingIDECaption(const std::string& moduleName) {
    return kIdeCaptionPrefix + moduleName;
}

TScriptingIDEForm* FindScriptingIDE(const TScriptingEngineModule& module) {
    const auto it = OpenIdeForms().find(&module);
    // An entry whose window was deleted gives null, the same answer as no entry.
    return it == OpenIdeForms().end() ? nullptr : it->second.data();
}

TScriptingIDEForm& OpenScriptingIDE(TScriptingEngineModule& module) {
    // A module has at most one window here; a second request brings the open one forward.
    if (TScriptingIDEForm* const open = FindScriptingIDE(module)) {
        open->show();
        open->raise();
        open->activateWindow();
        return *open;
    }
    // Created without an owner; it lives until its close deletes it.
    auto* const form = TNonModalForm::Create<TScriptingIDEForm>(nullptr);
    form->setWindowTitle(QString::fromStdString(ScriptingIDECaption(module.Name())));
    form->SetModule(module.ScriptingModule());
    form->SetStoreModule(module);
    // Entered in the map before show(), so that a lookup made while the window appears already
    // finds it.
    OpenIdeForms()[&module] = form;
    form->show();
    return *form;
}

void ApplyScriptingIDEChanges(const TScriptingEngine& engine) {
    // The windows are gathered first, because applying a page can open or close windows and so
    // change the map under the loop.
    std::vector<QPointer<TScriptingIDEForm>> forms;
    // InStore is tested before Engine(), since a module out of its engine is not asked for one.
    for (const auto& [module, form] : OpenIdeForms())
        if (form && module->InStore() && &module->Engine() == &engine) forms.push_back(form);
    for (const QPointer<TScriptingIDEForm>& form : forms) {
        // A window gathered above may have been deleted by the work done for an earlier one.
        if (!form) continue;
        // Each window has its own guard, so an error in one does not keep the others from being
        // applied.
        try {
            form->Browser().ApplyProperties();
        } catch (...) {
            Application().HandleException(std::current_exception());
        }
    }
}

// Hands the store its two hooks, so the store can open the editor and show an error's place
// without knowing this window.
void RegisterScriptingIDE() {
    TScriptingEngineModule::SetEditorOpener([](TScriptingEngineModule& module) { OpenScriptingIDE(module); });
    TScriptingEngineModule::SetErrorPositioner(
        [](TScriptingEngineModule& module, TScript& script, int32_t line, int32_t column) {
            TScriptingIDEForm* const form = FindScriptingIDE(module);
            // An error does not open a window by itself; it is shown only where the module is
            // already being edited.
            if (!form) return;
            form->Browser().SelectObject(ScriptingItemIdText(script));
            auto* const page = dynamic_cast<TBrowsedScriptProperties*>(form->Browser().CurrentPage());
            // The selection may not have led to this script's page, for instance if the current
            // page refused to be left. The check keeps the mark out of another program's text.
            if (!page || !page->BrowsedScript() || &page->BrowsedScript()->GetScript() != &script) return;
            page->ScriptFrame()->MarkLine(line);
            page->ScriptFrame()->CodeEditor()->SetCaretPos(line, column);
        });
}

} // namespace korvo
