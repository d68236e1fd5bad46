// Command sets: the record against hand-built bytes, damaged records, new
// entries and their notifications, and loading a set as actions of a running
// JScript module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ZeSysUtilsStreams.h"
#include "scripting/ActionSetRig.h"
#include "scripting/ModuleRig.h"
#include "scripting/ScriptingModuleActions.h"
#include "scripting/ZeScriptScopes.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MessageOf;
using test::TTestList;

// A command-set record written by hand (short ASCII strings only).
struct TActionsRecord {
    std::string b;
    TActionsRecord& Byte(uint8_t v) {
        b += static_cast<char>(v);
        return *this;
    }
    TActionsRecord& Int(int32_t v) {
        for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    TActionsRecord& Str(const std::string& text) {
        Byte(static_cast<uint8_t>(text.size()));
        b += text;
        return *this;
    }
};

// Set "Second" (first copy "First") with two entries.
std::string TwoEntryRecord() {
    TActionsRecord r;
    r.Str("First").Str("Second").Int(2);
    r.Str("Open").Str("File").Str("Open it").Str("Opens").Int(0x4F4F);
    r.Byte(1).Byte(0).Byte(1).Str("Prog").Str("DoOpen");
    r.Str("Close").Str("").Str("Close it").Str("").Int(0);
    r.Byte(0).Byte(1).Byte(0).Str("Prog").Str("DoClose");
    return r.b;
}

void LoadRecord(TScriptingModuleActions& set, const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    set.LoadFromStream(stream);
}

std::string SavedRecord(const TScriptingModuleActions& set) {
    TMemoryStream stream;
    set.SaveToStream(stream);
    return std::string(stream.View());
}

class CommandSetsTest : public test::ScriptModuleRigTest {
protected:
    static void SetUpTestSuite() {
        ScriptModuleRigTest::SetUpTestSuite();
        RegisterScriptingModuleActions();
    }

    TScriptingModuleActions* AddSet(const std::string& name) { return test::AddActionSet(*module, name); }
};

TEST_F(CommandSetsTest, RecordReadsTheSecondNameAndWritesItBackByteForByte) {
    const ComPtr<TScriptingModuleActions> set(new TScriptingModuleActions(*module));
    LoadRecord(*set, TwoEntryRecord());
    EXPECT_EQ(set->Name(), "Second");
    ASSERT_EQ(set->Infos().size(), 2u);
    const TScriptingActionInfo& open = *set->Infos()[0];
    EXPECT_EQ(open.ActionName(), "Open");
    EXPECT_EQ(open.Category(), "File");
    EXPECT_EQ(open.Caption(), "Open it");
    EXPECT_EQ(open.Hint(), "Opens");
    EXPECT_EQ(open.ShortCut(), 0x4F4F);
    EXPECT_TRUE(open.VisibleAtStart());
    EXPECT_FALSE(open.EnabledAtStart());
    EXPECT_TRUE(open.CheckedAtStart());
    EXPECT_EQ(open.HandlerProgram(), "Prog");
    EXPECT_EQ(open.HandlerProcedure(), "DoOpen");
    EXPECT_EQ(set->Infos()[1]->ActionName(), "Close");

    // Written back, both name copies are the name that was read.
    TActionsRecord expected;
    expected.Str("Second");
    EXPECT_EQ(SavedRecord(*set), expected.b + TwoEntryRecord().substr(6));
    // The module's stream keeps sets under tag 3.
    EXPECT_EQ(FindScriptingModuleItemClass(smkActions), &TScriptingModuleActions::ClassInfo());
}

TEST_F(CommandSetsTest, EveryTruncationFailsAndLeavesTheSetAsItWas) {
    const ComPtr<TScriptingModuleActions> set(new TScriptingModuleActions(*module));
    set->InitNew();
    test::AddActionInfo(*set);
    const std::string before = SavedRecord(*set);
    const std::string bytes = TwoEntryRecord();
    for (size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_THROW(LoadRecord(*set, bytes.substr(0, length)), EReadError) << length;
        EXPECT_EQ(SavedRecord(*set), before) << length;
    }
    // A count larger than the bytes could hold fails before anything is made.
    TActionsRecord huge;
    huge.Str("A").Str("A").Int(0x7FFFFFFF);
    EXPECT_THROW(LoadRecord(*set, huge.b), EReadError);
    TActionsRecord negative;
    negative.Str("A").Str("A").Int(-1);
    EXPECT_THROW(LoadRecord(*set, negative.b), EReadError);
    EXPECT_EQ(SavedRecord(*set), before);
}

TEST_F(CommandSetsTest, NewEntriesTakeTheLowestFreeNameAndTheSetsHandlerNames) {
    TScriptingModuleActions* const set = AddSet("S");
    EXPECT_EQ(set->Name(), "S");
    TScriptingActionInfo* const first = test::AddActionInfo(*set);
    EXPECT_EQ(first->ActionName(), "Action1");
    EXPECT_EQ(first->Caption(), "Action1");
    EXPECT_EQ(first->HandlerProgram(), "S_Handler");
    EXPECT_EQ(first->HandlerProcedure(), "S_Action1");
    EXPECT_TRUE(first->VisibleAtStart());
    EXPECT_TRUE(first->EnabledAtStart());
    EXPECT_FALSE(first->CheckedAtStart());
    // Another letter case still takes the name.
    first->SetActionName("ACTION1");
    TScriptingActionInfo* const second = test::AddActionInfo(*set);
    test::AddActionInfo(*set)->SetActionName("action3");
    EXPECT_EQ(second->ActionName(), "Action2");
    EXPECT_EQ(test::AddActionInfo(*set)->ActionName(), "Action4");
    second->SetActionName("X");
    EXPECT_EQ(set->GenerateActionName(), "Action2");
    // Identity texts are 8 hex digits, one per entry.
    EXPECT_EQ(first->IdText().size(), 8u);
    EXPECT_EQ(first->IdText().find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(first->IdText(), second->IdText());
    // A new set takes the kind name and the next number.
    const ComPtr<TScriptingModuleActions> other(new TScriptingModuleActions(*module));
    other->InitNew();
    EXPECT_EQ(other->Name(), "ActionList1");
    EXPECT_EQ(other->KindText(smtCreateCaption), "Создать набор команд");
    EXPECT_EQ(other->KindText(smtDeleteQuestion), "Удалить набор команд");
}

struct TInfoEvent {
    uint8_t action;
    TObject* item;
    void* data;
    uint8_t flag;
    bool operator==(const TInfoEvent&) const = default;
};

TEST_F(CommandSetsTest, SettersReportChangesOnlyAndInsertPlacesEntries) {
    TScriptingModuleActions* const set = AddSet("S");
    TScriptingActionInfo* const a = test::AddActionInfo(*set);
    TScriptingActionInfo* const b = test::AddActionInfo(*set);
    std::vector<TInfoEvent> events;
    TContentNotifyClient listener(false, [&](uint8_t action, TObject* item, void* data, uint8_t flag) {
        events.push_back({action, item, data, flag});
    });
    set->InfoNotify().AddClient(&listener);
    notifications.clear();

    a->SetCaption(a->Caption());
    a->SetShortCut(a->ShortCut());
    a->SetVisibleAtStart(true);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(notifications.empty());
    a->SetHint("h");
    a->SetCheckedAtStart(true);
    EXPECT_EQ(events, (std::vector<TInfoEvent>{{scaInfoChanged, a, nullptr, 0}, {scaInfoChanged, a, nullptr, 0}}));
    EXPECT_EQ(notifications, (std::vector<int32_t>{smnItemChanged, smnTreeChanged, smnItemChanged, smnTreeChanged}));

    events.clear();
    set->InsertInfo(b, a, simBefore);
    EXPECT_EQ(set->Infos()[0].Get(), b);
    set->InsertInfo(b, a, simAfter);
    EXPECT_EQ(set->Infos()[1].Get(), b);
    EXPECT_EQ(events, (std::vector<TInfoEvent>{{scaItemAdded, b, a, simBefore}, {scaItemAdded, b, a, simAfter}}));
    events.clear();
    set->DeleteInfo(a);
    EXPECT_EQ(events, (std::vector<TInfoEvent>{{scaItemDeleted, a, nullptr, 0}}));
    ASSERT_EQ(set->Infos().size(), 1u);

    // ForEachObject: the set, then each entry, until stop.
    std::vector<TObject*> seen;
    bool stop = false;
    set->ForEachObject([&](TObject& object, bool&) { seen.push_back(&object); }, stop);
    EXPECT_EQ(seen, (std::vector<TObject*>{set, b}));
    seen.clear();
    set->ForEachObject([&](TObject& object, bool& halt) { seen.push_back(&object), halt = true; }, stop);
    EXPECT_EQ(seen, (std::vector<TObject*>{set}));
}

// The handler program of set "S": it loads the set into the actions object
// and records the commands it handles.
constexpr char kHandlerSource[] =
    "function Load() { Module.LoadActions(Script.ContextCard, 's', Actions); }\n"
    "function S_Action1() { App.Add('one'); }\n"
    "function S_Action2() { App.Add('two'); }\n";

TEST_F(CommandSetsTest, LoadActionsAddsTheCommandsOfARunningModule) {
    test::TUIRig rig;
    const ComPtr<TTestList> app(new TTestList());
    TScriptingNameSpace engineNames;
    engineNames.AddItem("App", ComPtr<IUnknown>(static_cast<IDispatch*>(app.Get())), snfVisible);
    engineNames.AddItem("Actions", ComPtr<IUnknown>(rig.Actions()), snfVisible);
    module = MakeModule(&engineNames);
    AddProgram("S_Handler", "JScript", kHandlerSource);
    TScriptingModuleActions* const set = AddSet("S");
    TScriptingActionInfo* const one = test::AddActionInfo(*set);
    one->SetCategory("Сценарии");
    one->SetHint("Первая");
    one->SetCheckedAtStart(true);
    one->SetShortCut(0x4000 | 'K');
    TScriptingActionInfo* const two = test::AddActionInfo(*set);
    two->SetEnabledAtStart(false);
    two->SetVisibleAtStart(false);

    module->Start();
    module->ExecuteFunction("S_Handler", "Load");
    ASSERT_EQ(rig.actions->Actions().size(), 4u);
    QAction* const first = rig.actions->Actions()[2];
    QAction* const second = rig.actions->Actions()[3];
    EXPECT_EQ(EffectiveName(first), "Action1");
    EXPECT_EQ(first->text().toStdString(), "Action1");
    EXPECT_EQ(first->statusTip().toStdString(), "Первая");
    EXPECT_TRUE(first->isChecked());
    EXPECT_TRUE(first->isEnabled());
    EXPECT_FALSE(first->shortcut().isEmpty());
    EXPECT_FALSE(second->isEnabled());
    EXPECT_FALSE(second->isVisible());
    ExecuteUIAction(first);
    ASSERT_EQ(app->Items.size(), 1u);
    EXPECT_EQ(app->Items[0].AsString(), "one");

    // A set whose second entry names a program that does not run.
    two->SetHandlerProgram("Missing");
    two->SetActionName("Other");
    one->SetActionName("Again");
    EXPECT_EQ(MessageOf<Exception>([&] { module->ExecuteFunction("S_Handler", "Load"); }),
              "Ошибка загрузки списка команд: не найдена программа обработки команды");
    ASSERT_EQ(rig.actions->Actions().size(), 5u);
    EXPECT_EQ(EffectiveName(rig.actions->Actions()[4]), "Again");

    // An unknown set and a missing menu name their resource.
    EXPECT_EQ(MessageOf<Exception>([&] {
                  module->Scope().LoadActions(Variant(), "Нет", rig.Actions());
              }),
              "Ошибка выполнения функции LoadActions: не найден набор команд с именем ресурса \"Нет\"");
    EXPECT_EQ(MessageOf<Exception>([&] { module->Scope().LoadMenu(Variant(), "Меню", rig.Actions(), Variant()); }),
              "Ошибка выполнения функции LoadMenu: не найдено меню с именем ресурса \"Меню\"");
    // Failures of Add reach the caller with their own message.
    const ComPtr<IZeContextCard> card = CreateContextCard(&cards());
    delete rig.actions.data();
    EXPECT_EQ(MessageOf<Exception>([&] { module->Scope().LoadActions(test::CardVariant(card), "S", rig.Actions()); }),
              "Интерфейс пользователя не содержит списка команд");
    module->Stop();
}

} // namespace
} // namespace korvo
