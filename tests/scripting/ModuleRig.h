// The script modules' test rig: the engines, item classes and library tables
// registered once per suite (after the scripting library rig has moved the
// registry to a temporary folder), a module site with its own context cards,
// and helpers that build a module's tree.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jscript/ScriptTestObjects.h"
#include "platform/activescript/ScriptEngines.h"
#include "scripting/ScriptPrograms.h"
#include "scripting/ScriptingModules.h"
#include "scripting/UIRig.h"

namespace korvo::test {

class TTestModuleSite final : public TInterfacedObject, public IScriptingModuleSite {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    TContextCards* GetContextCards() override { return cards.Get(); }
    HWND GetWindowHandle() override { return 77; }

    ComPtr<TContextCards> cards{new TContextCards()};

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IScriptingModuleSite>(this, iid, object) ||
               TInterfacedObject::GetInterface(iid, object);
    }
};

class ScriptModuleRigTest : public ScriptingUITest {
protected:
    static void SetUpTestSuite() {
        ScriptingUITest::SetUpTestSuite();
        RegisterScriptEngines();
        RegisterScriptPrograms();
        RegisterScriptingModules();
    }

    void SetUp() override {
        cards().CardListeners().AddClient(&cardListener);
        module = MakeModule(nullptr);
        module->ModuleNotify().AddClient(&notifyClient);
    }
    void TearDown() override { module.Reset(); }

    TContextCards& cards() const { return *site->cards; }

    ComPtr<TScriptingModule> MakeModule(const TScriptingNameSpace* nameSpace) {
        return ComPtr<TScriptingModule>(new TScriptingModule(site.Get(), "M", nameSpace, {}));
    }

    // A new program placed against target (the end of Root by default).
    TScript* AddProgram(const std::string& name, const std::string& language, const std::string& source,
                        TScriptingModuleItem* target = nullptr, int32_t mode = simInto) {
        const ComPtr<TScript> program(new TScript(*module));
        program->InitNew();
        program->SetName(name);
        program->SetLanguage(language);
        program->SetSource(source);
        module->AddItem(program.Get(), target, mode);
        return program.Get();
    }
    TScriptingModuleFolder* AddFolder(const std::string& name, TScriptingModuleItem* target = nullptr,
                                      int32_t mode = simInto) {
        const ComPtr<TScriptingModuleFolder> folder(new TScriptingModuleFolder(*module));
        folder->InitNew();
        folder->SetName(name);
        module->AddItem(folder.Get(), target, mode);
        return folder.Get();
    }

    ComPtr<TTestModuleSite> site{new TTestModuleSite()};
    std::vector<int32_t> releasedCards;
    TContextCardsNotifyClient cardListener{[this](int32_t number) { releasedCards.push_back(number); }};
    std::vector<int32_t> notifications;
    TScriptingModuleNotifyClient notifyClient{
        [this](int32_t code, TScriptingModule&, TScriptingModuleItem*) { notifications.push_back(code); }};
    ComPtr<TScriptingModule> module;
};

} // namespace korvo::test
