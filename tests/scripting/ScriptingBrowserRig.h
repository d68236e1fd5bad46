// The scripting browser's test rig: a module whose root folder is the top
// node of a tree browser with its properties area, a scripted prompter, and
// what the tests read back from the tree, the context menu and the page.
#pragma once

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QScrollArea>

#include <string>
#include <type_traits>
#include <vector>

#include "baseui/MenuUtils.h"
#include "baseui/ScriptedPrompter.h"
#include "scripting/BrowsedScriptingItems.h"
#include "scripting/ModuleRig.h"
#include "scripting/ObjectBrowsers.h"

namespace korvo::test {

class ScriptingBrowserRigTest : public ScriptModuleRigTest {
protected:
    void SetUp() override {
        ScriptModuleRigTest::SetUp();
        box.resize(300, 200);
        browser.SetPropertiesBox(&box);
        tree.resize(300, 400);
        tree.show();
        tree.SetBrowser(&browser);
        browser.AddObject(CreateBrowsedScriptingItem(&browser, module->Root()), nullptr, BROWSE_ADD_CHILD);
    }
    void TearDown() override {
        tree.SetBrowser(nullptr);
        ScriptModuleRigTest::TearDown();
    }

    TBrowsedObject* NodeOf(const std::string& id) { return browser.FindObject(id); }
    TBrowsedObject* NodeOf(TScriptingModuleItem& item) { return NodeOf(ScriptingItemIdText(item)); }
    // The captions of the child nodes of obj's node.
    std::vector<std::string> ChildCaptions(TBrowsedObject* obj) {
        std::vector<std::string> captions;
        const PVirtualNode node = browser.GetObjectNode(obj);
        for (int i = 0; i < tree.ChildCount(node); ++i)
            captions.push_back(tree.Text(tree.Child(node, i)));
        return captions;
    }
    // The captions of the focused node's context menu.
    std::vector<std::string> MenuCaptions() {
        std::vector<std::string> captions;
        const TContextMenu& menu = browser.ContextMenu();
        for (int i = 0; i < menu.Count(); ++i)
            captions.push_back(menu.GetItem(i)->Caption());
        return captions;
    }
    // The texts of the page's widgets of class W, in creation order.
    template <class W> std::vector<std::string> PageTexts() {
        std::vector<std::string> texts;
        auto* const page = dynamic_cast<TPropertiesFrame*>(browser.CurrentPage());
        if (!page) return texts;
        for (const W* widget : page->Frame()->findChildren<W*>()) {
            if constexpr (std::is_same_v<W, QGroupBox>)
                texts.push_back(widget->title().toStdString());
            else
                texts.push_back(widget->text().toStdString());
        }
        return texts;
    }
    // The page's widget of class W named name; nullptr when none.
    template <class W> W* PageWidget(const char* name) {
        auto* const page = dynamic_cast<TPropertiesFrame*>(browser.CurrentPage());
        return page ? page->Frame()->findChild<W*>(name) : nullptr;
    }
    std::vector<std::string> RootCaptions() { return ChildCaptions(NodeOf(module->Root())); }

    ScopedPrompter prompts;
    QScrollArea box;
    TTreeViewBrowser browser;
    TBrowsingTreeView tree;
};

} // namespace korvo::test
