// The scripting IDE: the editor window of one store module, with the tree of
// the module's items on the left and the selected item's page on the right.
//
// TScriptingModuleBrowser shows the module's root items as top-level nodes
// and adds a node for every item added at the root. The window keeps its
// placement in the configuration element "scripting-ide-form" and is pulled
// back on screen so that 24 pixels stay visible. A close request (the
// caption's button, «Закрыть», Escape) is granted only when the current page
// accepts its changes and, while the store module's text is not on the data
// server, the user answers the question. A data server's module whose engine
// let it go (its database or project closed, the connection lost) stays in
// its window; what is changed there afterwards is kept in a module file when
// the user saves it. EditSource opens one window per store module
// (RegisterScriptingIDE installs the opener), and in developer mode a script
// error opens it at the error's line. Main thread only.
#pragma once

#include <QAction>
#include <QScrollArea>
#include <QStatusBar>

#include <memory>
#include <string>

#include "base/AClasses.h"
#include "baseui/FormUtils.h"
#include "baseui/Splitpan.h"
#include "scripting/ObjectBrowsers.h"
#include "scripting/ScriptingEngines.h"

namespace korvo {

class TScriptingModuleBrowser : public TTreeViewBrowser {
public:
    TScriptingModuleBrowser();
    ~TScriptingModuleBrowser() override;

    TScriptingModule* Module() const noexcept { return module_.Get(); }
    // Nothing for the same module; else the listener moves to module.
    void SetModule(TScriptingModule* module);
    void Fill() override;

private:
    ComPtr<TScriptingModule> module_;
    TContentNotifyClient contentClient_;
};

class TScriptingIDEForm : public TNonModalForm {
    Q_OBJECT
public:
    TScriptingIDEForm(QObject* owner, QWidget* parentWnd);
    ~TScriptingIDEForm() override;

    // Called once: follows module, fills the tree, selects the first item.
    void SetModule(TACScriptingModule& module);
    // The store module whose unsaved text the window asks about on closing.
    void SetStoreModule(TScriptingEngineModule& module);
    TScriptingEngineModule* StoreModule() const noexcept { return storeModule_.Get(); }
    TACScriptingModule* Module() const noexcept { return module_.Get(); }
    TScriptingModuleBrowser& Browser() noexcept { return browser_; }
    TBrowsingTreeView* ModuleItems() const { return moduleItems_; }
    QScrollArea* PropertiesBox() const { return propertiesBox_; }
    TPaneFrame* MainFrame() const { return mainFrame_; }
    // The action of objectName name; nullptr when none.
    QAction* Action(const char* name) const;
    void UpdateActions();

    // Escape and every other rejection close the window as its caption's button does.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateItem(uint8_t kind);
    void DeleteItem();
    void RunGuarded(const std::function<void()>& work);
    void RestorePlacement();
    void SavePlacement() const;
    // The store module's text is not where it is kept: not on the data
    // server yet, or changed since its engine let it go.
    bool StoreModuleUnsaved() const;
    // False when the user keeps the window open (Cancel, or a failed save
    // that kept nothing); asks only while the store module's text is unsaved.
    bool ConfirmStoreModuleSaved();
    // Sends the engine's changes to the data server while the store module's
    // text is not there; a module its engine let go is kept in a module file
    // instead. A failure is shown.
    void SaveStoreModule();

    ComPtr<TACScriptingModule> module_;
    ComPtr<TScriptingEngineModule> storeModule_;
    bool keptOnServer_ = false;    // the store module's engine keeps it on the data server
    bool changedAfterLeft_ = false; // changed since its engine let it go
    bool closeGranted_ = false;     // the close questions are answered
    std::unique_ptr<TScriptingModuleNotifyClient> moduleClient_;
    TScriptingModuleBrowser browser_;
    TPaneFrame* mainFrame_;
    TPane* itemsPane_;
    TBrowsingTreeView* moduleItems_;
    QScrollArea* propertiesBox_;
    QStatusBar* statusBar_;
};

// The caption of a module's window.
std::string ScriptingIDECaption(const std::string& moduleName);
// The open window of module; nullptr when none.
TScriptingIDEForm* FindScriptingIDE(const TScriptingEngineModule& module);
// Brings the module's window forward, making it first when none is open.
TScriptingIDEForm& OpenScriptingIDE(TScriptingEngineModule& module);
// The text typed in the open windows of engine's modules goes into the
// modules (a page that refuses shows why and keeps its text), so that what
// the engine saves or keeps next holds it.
void ApplyScriptingIDEChanges(const TScriptingEngine& engine);

// The unit's start-up: EditSource and script errors open the IDE.
void RegisterScriptingIDE();

} // namespace korvo
