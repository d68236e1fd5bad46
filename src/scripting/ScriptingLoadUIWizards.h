// The user-interface wizard of script modules: a modal window that writes
// the script lines loading one command set and one menu of a module into a
// window of the program (the scope object's LoadActions and LoadMenu).
//
// The code is JavaScript when the script language, trimmed, is "JSCRIPT" or
// "JAVASCRIPT" in any letter case, else VBScript. Names go into the code as
// typed; only the blank test trims them. Main thread only.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "baseui/FormUtils.h"

namespace korvo {

class TScriptingModule;

// A window scripts can address: its name and its window object.
struct TScriptingUIWindow {
    std::string Name;
    QWidget* Window = nullptr;
};

// The main menu of a window: a main window's menu bar, else the first menu
// bar among its children; nullptr when it has none.
QWidget* ScriptingWindowMainMenu(QWidget* window);

// The target expression for LoadMenu of a target menu path: "Menu.Items",
// then ("part").Items for each part followed by ".", then , "rest" for the
// text after the last ".".
std::string LoadUITargetExpression(const std::string& targetPath);
// The wizard's code: the LoadActions line when actionListName is not blank,
// then the LoadMenu line when menuName is not blank, each ending in CR LF.
std::string BuildLoadUICode(const std::string& language, const std::string& actionListName,
                            const std::string& menuName, const std::string& targetPath, const std::string& windowName);

class TScriptingLoadUIWizardsForm : public TExForm {
    Q_OBJECT
public:
    TScriptingLoadUIWizardsForm(TScriptingModule& module, std::string language,
                                std::vector<TScriptingUIWindow> windows, QWidget* parent = nullptr);

    QLineEdit* ActionListName() const { return actionListName_; }
    QLineEdit* MenuName() const { return menuName_; }
    QLineEdit* TargetMenuItem() const { return targetMenuItem_; }
    QComboBox* UIWindows() const { return uiWindows_; }
    QPushButton* SelectActionList() const { return selectActionList_; }
    QPushButton* SelectMenu() const { return selectMenu_; }
    QPushButton* SelectTargetMenuItem() const { return selectTargetMenuItem_; }
    QPushButton* OkButton() const { return ok_; }

    // The code of the current entries.
    std::string Code() const;

private:
    ComPtr<TScriptingModule> module_;
    std::string language_;
    std::vector<TScriptingUIWindow> windows_;
    QLineEdit* actionListName_;
    QLineEdit* menuName_;
    QLineEdit* targetMenuItem_;
    QComboBox* uiWindows_;
    QPushButton* selectActionList_;
    QPushButton* selectMenu_;
    QPushButton* selectTargetMenuItem_;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Runs the wizard; text is the generated code on OK and empty otherwise.
// Returns whether it ended with OK.
bool RunLoadUIWizard(TScriptingModule& module, const std::string& language,
                     const std::vector<TScriptingUIWindow>& windows, std::string& text);

} // namespace korvo
