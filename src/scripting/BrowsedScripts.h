// The scripting browser's node of a program and its source page: the editor
// with the language and procedure combos, the run actions, the handler
// generator, the user interface wizard and the incremental search box.
//
// One page (and one frame) serves every program the browser shows. Loading
// a program does not mark the page modified; applying checks the language
// and stores language and text. The caret and top line are kept in the
// program when the page leaves it and restored when it comes back. A
// procedure run from the page in a program that does not run runs in a run
// of its own, which ends with the call, so that the run actions show the
// program stopped again. Every frame follows the shared editor settings and
// re-applies the scheme when they change. Main thread only.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QWidget>

#include <memory>
#include <string>

#include "baseui/ScriptEdits.h"
#include "scripting/BrowsedScriptingItems.h"
#include "scripting/ScriptEditorSettings.h"
#include "scripting/ScriptPrograms.h"

namespace korvo {

class TBrowsedScriptProperties;

class TBrowsedScript : public TBrowsedScriptingModuleItem {
public:
    TBrowsedScript(TObjectBrowser* browser, TScript& script) : TBrowsedScriptingModuleItem(browser, script) {}

    TScript& GetScript() const;

    int GetImageIndex() override { return 0; }
    int GetSelectedIndex() override { return 1; }
    const TBrowsedPropertiesClass* GetPropertiesClass() override;

protected:
    ~TBrowsedScript() override = default;
};

class TBrowsedScriptFrame : public QWidget {
public:
    explicit TBrowsedScriptFrame(TBrowsedScriptProperties& owner);
    ~TBrowsedScriptFrame() override;

    TScriptEdit* CodeEditor() const { return codeEditor_; }
    QComboBox* LanguageCombo() const { return languageCombo_; }
    QComboBox* FunctionsCombo() const { return functionsCombo_; }
    QWidget* SearchPanel() const { return searchPanel_; }
    QLineEdit* SearchEdit() const { return searchEdit_; }
    QAction* ShowEventsAction() const { return showEventsAction_; }
    QAction* StartAction() const { return startAction_; }
    QAction* StopAction() const { return stopAction_; }
    QAction* ExecuteFunctionAction() const { return executeFunctionAction_; }
    QAction* WizardsLoadUIAction() const { return wizardsLoadUIAction_; }

    void LoadScript(TScript& script);
    // Checks the language; stores language and text.
    bool ApplyTo(TScript& script);
    void KeepCaret(TScript& script) const;
    void RestoreCaret(TScript& script);
    // Stops following the module of the script shown.
    void ReleaseModule();

    std::string LanguageText() const;
    // The procedure at the caret's line or the nearest above; empty when none.
    std::string CurrentProcedure() const;
    // Caret to the declaration of name, shown as the third visible line.
    void GoToProcedure(const std::string& name);
    // Caret to column 0 of line (1-based), made visible.
    void MarkLine(int line);
    void UpdateActions();

    // The incremental search.
    void ShowSearch();
    void HideSearch();
    void SearchIncremental();
    void SearchNext();
    void SearchPrevious();

    // The scheme, font and editor options of the shared settings.
    void ApplyScheme();
    void ShowEvents();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TScript* Script() const;
    void RebuildProcedures();
    // A program changed from outside while the page holds no edits: its text again.
    void ReloadUnmodifiedText();
    void ApplyPage();
    void RunGuarded(const std::function<void()>& work);
    void RememberSearch();
    void RestoreSearch();
    void StartScript();
    void StopScript();
    void ExecuteFunction();
    void LoadUI();

    TBrowsedScriptProperties& owner_;
    QToolBar* mainBar_;
    QComboBox* languageCombo_;
    QComboBox* functionsCombo_;
    TScriptEdit* codeEditor_;
    QWidget* searchPanel_;
    QLineEdit* searchEdit_;
    QMenu* editorPopupMenu_;
    QAction* showEventsAction_;
    QAction* startAction_;
    QAction* stopAction_;
    QAction* executeFunctionAction_;
    QAction* wizardsLoadUIAction_;
    QAction* setEditorFocusAction_;
    QAction* editUndoAction_;
    TScriptEditorSettingsNotifyClient settingsClient_;
    std::unique_ptr<TScriptingModuleNotifyClient> moduleClient_;
    ComPtr<TScriptingModule> followed_;
    bool schemeApplied_ = false;
    int loading_ = 0;
    // The remembered search state.
    int searchPosition_ = 0;
    int searchAnchor_ = 0;
};

class TBrowsedScriptProperties : public TPropertiesFrame {
public:
    TBrowsedScriptProperties() { InitFrame(); }
    ~TBrowsedScriptProperties() override;

    TBrowsedScriptFrame* ScriptFrame() const { return frame_; }
    TBrowsedScript* BrowsedScript() const;

    void Attach() override;
    void Detach() override;
    bool Apply() override;
    void Cancel() override { Attach(); }
    void SetParentControl(QWidget* parent) override;
    void RemoveFromParent(QWidget* parent) override;

    void GoToProcedure(const std::string& name) { frame_->GoToProcedure(name); }

protected:
    QWidget* CreateFrame() override;

private:
    TBrowsedScriptFrame* frame_ = nullptr;
};

// Moves the browser's script page, when it shows one, to procedure name.
void GoToBrowsedProcedure(TObjectBrowser& browser, const std::string& name);

// The unit's start-up: the node class of programs.
void RegisterBrowsedScripts();

} // namespace korvo
