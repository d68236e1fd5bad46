// The scripting objects' test rig: the "ZeScripting" library loaded once with
// its registration in a temporary folder, and a main form's menu bar and
// action list with built-in components, whose card listener removes a
// released card's script components as the main form does.
#pragma once

#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "baseui/MenuUtils.h"
#include "scripting/ScriptingTypeLibs.h"
#include "scripting/ZeUIImpl.h"
#include "support/LateBoundCalls.h"
#include "support/TestSupport.h"

namespace korvo::test {

class TScriptingLibrary {
public:
    TScriptingLibrary() : configHome_("XDG_CONFIG_HOME", config_.Path().string()) {
        RegisterZeUITypes();
        Library = GetScriptingTypeLib();
    }
    ComPtr<ITypeLib> Library;

private:
    TempDir config_;
    ScopedEnv configHome_;
};

// Built-in: actions "FileOpen" ("Открыть") and "FileSave" ("Сохранить");
// the menu bar's item "File" whose sub-items are the action FileOpen itself
// and a plain item "Exit".
struct TUIRig {
    TUIRig() : actions(new TActionList(&form)), menuBar(new QMenuBar(&form)), cards(new TContextCards()) {
        open = AddBuiltIn("FileOpen", "Открыть");
        save = AddBuiltIn("FileSave", "Сохранить");
        fileItem = menuBar->addAction("Файл");
        fileItem->setObjectName("File");
        QMenu* const file = MenuItemSubmenu(fileItem);
        file->addAction(open);
        exitItem = file->addAction("Выход");
        exitItem->setObjectName("Exit");
        cards->CardListeners().AddClient(&listener);
        const ComPtr<IUnknown> none;
        actionsObject = new TZeUIActions(none, actions);
        menuObject = new TZeUIMenu(none, menuBar, actions);
    }

    QAction* AddBuiltIn(const char* name, const char* caption) {
        auto* const action = new QAction(QString::fromUtf8(caption), actions);
        action->setObjectName(name);
        return action;
    }
    IDispatch* Actions() const { return static_cast<IZeUIActions*>(actionsObject.Get()); }
    ComPtr<IDispatch> RootItems() const {
        return GetId(static_cast<IZeUIMenu*>(menuObject.Get()), 0).AsDispatch();
    }
    std::vector<std::string> ActionNames() const {
        std::vector<std::string> names;
        for (const QAction* action : actions->Actions())
            names.push_back(EffectiveName(action));
        return names;
    }

    QWidget form;
    QPointer<TActionList> actions; // a test may free it
    QMenuBar* menuBar;
    QAction* open;
    QAction* save;
    QAction* fileItem;
    QAction* exitItem;
    ComPtr<TContextCards> cards;
    std::vector<int32_t> released;
    TContextCardsNotifyClient listener{[this](int32_t number) {
        released.push_back(number);
        RemoveContextCardItems(menuBar, actions, number);
    }};
    ComPtr<TZeUIActions> actionsObject;
    ComPtr<TZeUIMenu> menuObject;
};

class ScriptingUITest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library_ = std::make_unique<TScriptingLibrary>(); }
    static void TearDownTestSuite() { library_.reset(); }
    static inline std::unique_ptr<TScriptingLibrary> library_;
};

// The names of the sub-items of a menu holder.
inline std::vector<std::string> ItemNames(const QWidget* holder) {
    std::vector<std::string> names;
    for (const QAction* item : MenuHolderItems(holder))
        names.push_back(EffectiveName(item));
    return names;
}

inline Variant CardVariant(const ComPtr<IZeContextCard>& card) {
    return Variant(ComPtr<IDispatch>(card.Get()));
}

} // namespace korvo::test
