// Script modules: the stream form against hand-built bytes, damaged streams,
// starting and stopping programs in both script engines, the module's own
// events, and the tree operations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/ZeSysUtilsStreams.h"
#include "platform/SysUtils.h"
#include "remote/ModuleLayouts.h"
#include "scripting/ModuleRig.h"

namespace korvo {
namespace {

using test::TTestList;

// Stream bytes written by hand: strings here are already windows-1251.
struct TModuleTestBytes {
    // The bytes written so far; each appender returns the same object, so a record reads as one
    // chain in stream order.
    std::string b;
    TModuleTestBytes& Byte(uint8_t v) {
        b += static_cast<char>(v);
        return *this;
    }
    // Low byte first, four bytes whatever the value. The shift is done on the unsigned form, so
    // 0x0409 gives 09 04 00 00 and -1 gives FF four times.
    TModuleTestBytes& Int(int32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
        return *this;
    }
    // A length below 254 takes one byte; from 254 up, the byte 254 is a marker and a four-byte
    // length follows. "Root" becomes 04 and four characters. The text is copied as it is, with no
    // conversion.
    TModuleTestBytes& Str(const std::string& text) {
        if (text.size() < 254) {
            Byte(static_cast<uint8_t>(text.size()));
        } else {
            Byte(254);
            Int(static_cast<int32_t>(text.size()));
        }
        b += text;
        return *this;
    }
    TModuleTestBytes& Raw(const std::string& bytes) {
        b += bytes;
        return *this;
    }
    // The size counts the body only, not the tag or the size field itself. The empty folder
    // "Empty" has a body of 6 + 4 = 10 bytes, so it takes 15 in the stream.
    TModuleTestBytes& Record(uint8_t tag, const TModuleTestBytes& record) {
        Byte(tag);
        Int(static_cast<int32_t>(record.b.size()));
        b += record.b;
        return *this;
    }
};

// The body of a program record: name, source, language, locale, in that order. The caller wraps it
// in Record, which adds the tag and the size.
TModuleTestBytes ProgramRecord(const std::string& name, const std::string& source, const std::string& language,
                     int32_t locale) {
    return TModuleTestBytes().Str(name).Str(source).Str(language).Int(locale);
}

// 2 + 300 + 22 = 324 bytes, which forces the marker form of the string length.
const std::string kLongSource = "' " + std::string(300, 'x') + "\r\nSub Foo()\r\nEnd Sub\r\n";

// Root "Root": program JS1 (JScript, 0x0409), folder "Папка" holding program
// VB1 (VBScript, 0x0422, a source longer than 253 bytes), an empty folder
// and an item of the unknown tag 9.
std::string TreeBytes() {
    // A folder body is its name, the number of its items and then one record for each item. The
    // root has the same body but stands bare, without tag or size.
    TModuleTestBytes inner;
    inner.Str("\xCF\xE0\xEF\xEA\xE0").Int(1).Record(1, ProgramRecord("VB1", kLongSource, "VBScript", 0x0422));
    TModuleTestBytes root;
    root.Str("Root")
        .Int(4)
        .Record(1, ProgramRecord("JS1", "function A() {}", "JScript", 0x0409))
        .Record(2, inner)
        .Record(2, TModuleTestBytes().Str("Empty").Int(0))
        .Record(9, TModuleTestBytes().Str("X").Raw(std::string("\x01\x02\xFF", 3)));
    return root.b;
}

void LoadBytes(TScriptingModule& module, const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes);
    // Writing leaves the position behind the last byte, so without this step the load would find
    // nothing to read.
    stream.SetPosition(0);
    module.LoadFromStream(stream);
}

// The view belongs to the local stream, so it is copied into a string before the stream goes away.
std::string SavedBytes(const TScriptingModule& module) {
    TMemoryStream stream;
    module.SaveToStream(stream);
    return std::string(stream.View());
}

std::vector<std::string> ItemTexts(const TTestList& list) {
    std::vector<std::string> texts;
    for (const Variant& item : list.Items) texts.push_back(item.AsString());
    return texts;
}

// The module, its site, the notification and card lists and the AddProgram and AddFolder helpers
// come from the rig this fixture derives from.
class ScriptModulesTest : public test::ScriptModuleRigTest {};

// Reads every kind of item once and then saves. The values are checked against what was written by
// hand, so an error made alike in reading and writing can't cancel itself out.
TEST_F(ScriptModulesTest, TreeReadsFromHandBuiltBytesAndWritesThemBack) {
    const std::string bytes = TreeBytes();
    LoadBytes(*module, bytes);

    const TScriptingModuleItemList& items = module->Root().Items();
    EXPECT_EQ(module->Root().Name(), "Root");
    ASSERT_EQ(items.Count(), 4);
    auto* const js = dynamic_cast<TScript*>(items.Item(0));
    // An assertion and not an expectation, since the pointer is dereferenced on the next lines.
    ASSERT_NE(js, nullptr);
    EXPECT_EQ(js->Name(), "JS1");
    EXPECT_EQ(js->Language(), "JScript");
    EXPECT_EQ(js->Locale(), 0x0409u);
    EXPECT_EQ(js->Source(), "function A() {}");
    EXPECT_EQ(js->Folder(), &module->Root());

    auto* const folder = dynamic_cast<TScriptingModuleFolder*>(items.Item(1));
    ASSERT_NE(folder, nullptr);
    // The stream holds windows-1251 bytes, and the name comes back converted to the encoding of
    // this source file.
    EXPECT_EQ(folder->Name(), "Папка");
    ASSERT_EQ(folder->Items().Count(), 1);
    auto* const vb = dynamic_cast<TScript*>(folder->Items().Item(0));
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->Source(), kLongSource);
    EXPECT_EQ(vb->Locale(), 0x0422u);
    EXPECT_EQ(vb->Folder(), folder);

    auto* const empty = dynamic_cast<TScriptingModuleFolder*>(items.Item(2));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Items().Count(), 0);

    // A tag the module doesn't know is no error: the name is read as usual and the rest of the
    // record is kept as raw bytes.
    auto* const unknown = dynamic_cast<TScriptingModuleUnknownItem*>(items.Item(3));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Tag(), 9);
    EXPECT_EQ(unknown->Name(), "X");
    EXPECT_EQ(unknown->Data(), std::string("\x01\x02\xFF", 3));

    // Byte for byte the same, which also shows that the unknown item's tag and data survive a save
    // and that the long source gets the marker form again.
    EXPECT_EQ(SavedBytes(*module), bytes);
}

// A load must be all or nothing. Each proper prefix of the stream, from the empty one to the one
// lacking a single byte, has to throw and leave the earlier tree in place.
TEST_F(ScriptModulesTest, EveryTruncationFailsAndLeavesTheModuleAsItWas) {
    const std::string bytes = TreeBytes();
    LoadBytes(*module, bytes);
    for (size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_THROW(LoadBytes(*module, bytes.substr(0, length)), EReadError) << length;
        // Stops at the first difference, because the later rounds compare against a module that
        // must still hold the full tree.
        ASSERT_EQ(SavedBytes(*module), bytes) << length;
    }
}

TEST_F(ScriptModulesTest, DamagedCountsAndSizesFailBeforeAllocating) {
    TModuleTestBytes deep;
    deep.Str("R").Int(1);
    // Built from the inside out: one empty folder wrapped 100 times gives 101 nested folders.
    // Counts and sizes are all correct, so only the reader's depth limit can refuse this stream.
    std::string nested = TModuleTestBytes().Str("F").Int(0).b;
    for (int i = 0; i < 100; ++i) nested = TModuleTestBytes().Str("F").Int(1).Record(2, TModuleTestBytes().Raw(nested)).b;
    // Each case breaks one rule. In "string past its record" the record's own size is right, but
    // the name "P" is followed by a source that claims 1000 bytes where 3 are left.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"negative count", TModuleTestBytes().Str("R").Int(-1).b},
        {"huge count", TModuleTestBytes().Str("R").Int(1000000000).b},
        {"negative size", TModuleTestBytes().Str("R").Int(1).Byte(1).Int(-1).b},
        {"size past the end", TModuleTestBytes().Str("R").Int(1).Byte(1).Int(0x7FFFFFF0).Raw("abc").b},
        {"string past its record",
         TModuleTestBytes().Str("R").Int(1).Record(1, TModuleTestBytes().Str("P").Byte(254).Int(1000).Raw("abc")).b},
        {"folders nested too deep", TModuleTestBytes().Str("R").Int(1).Record(2, TModuleTestBytes().Raw(nested)).b},
    };
    const std::string good = TreeBytes();
    LoadBytes(*module, good);
    // The good tree is loaded once, before the loop, so each failed load is also checked for
    // leaving it untouched.
    for (const auto& c : cases) {
        EXPECT_THROW(LoadBytes(*module, c.bytes), EReadError) << c.what;
        EXPECT_EQ(SavedBytes(*module), good) << c.what;
    }
}

TEST_F(ScriptModulesTest, UnregisteredLanguageFailsTheLoadWithItsMessage) {
    const std::string good = TreeBytes();
    LoadBytes(*module, good);
    // A well-formed stream: only the language name is wrong, so the failure comes from looking up
    // the engine and not from reading.
    const std::string bad =
        TModuleTestBytes().Str("R").Int(1).Record(1, ProgramRecord("P", "x", "NoSuchScript", 0x0419)).b;
    try {
        LoadBytes(*module, bad);
        // FAIL returns from the test body, so a load that wrongly succeeds doesn't reach the
        // checks in the handler.
        FAIL() << "loaded";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Указанный язык программирования (NoSuchScript) не зарегистрирован в системе");
    }
    EXPECT_EQ(SavedBytes(*module), good);
}

// Add is called without an object because App is registered with global members. VB1 is reached by
// its program name, so it must already be open when this handler runs.
constexpr char kJsProgram[] =
    "function Module_StartComplete() {\n"
    "  Add('js-start');\n"
    "  Add(Module != null ? 'js-module' : 'js-no-module');\n"
    "  VB1.Mark('js');\n"
    "}\n"
    "function Module_WillStop() { Add('js-stop'); }\n"
    "function Mark(who) { Add('js-mark-' + who); }\n";

// Set fails if Module isn't an object, and no error handling is switched on, so "vb-module" is
// recorded only after the assignment worked.
constexpr char kVbProgram[] =
    "Sub Module_StartComplete()\n"
    "  Add \"vb-start\"\n"
    "  Dim m\n"
    "  Set m = Module\n"
    "  Add \"vb-module\"\n"
    "  JS1.Mark \"vb\"\n"
    "End Sub\n"
    "Sub Module_WillStop()\n"
    "  Add \"vb-stop\"\n"
    "End Sub\n"
    "Sub Mark(who)\n"
    "  Add \"vb-mark-\" & who\n"
    "End Sub\n";

// Two programs in different engines call each other, and the order of their records shows the
// order of the start: both are opened first, then the handlers run in the order the programs were
// added.
TEST_F(ScriptModulesTest, StartedProgramsReachTheirItemsAndHearTheModuleEvents) {
    const ComPtr<TTestList> app(new TTestList());
    TScriptingNameSpace engineNames;
    engineNames.AddItem("App", ComPtr<IUnknown>(static_cast<IDispatch*>(app.Get())), snfGlobalMembers);
    // The name space is handed over when the module is made, so the rig's module is replaced and
    // the notify client has to be attached to the new one.
    module = MakeModule(&engineNames);
    module->ModuleNotify().AddClient(&notifyClient);
    TScript* const js = AddProgram("JS1", "JScript", kJsProgram);
    TScript* const vb = AddProgram("VB1", "VBScript", kVbProgram);
    // Drops what was recorded while the module was being filled, so that the list below holds only
    // what Start sends.
    notifications.clear();

    module->Start();
    ASSERT_TRUE(module->Started());
    // "vb-mark-js" comes before "vb-start": JS1's handler calls into VB1 before VB1's own handler
    // has run.
    EXPECT_EQ(ItemTexts(*app), (std::vector<std::string>{"js-start", "js-module", "vb-mark-js",
                                                         "vb-start", "vb-module", "js-mark-vb"}));
    // The pair 6, 7 appears twice for two programs, between a single 0 and a single 1. Stop shows
    // the same shape with 4, 5 between 2 and 3.
    EXPECT_EQ(notifications, (std::vector<int32_t>{0, 6, 7, 6, 7, 1}));
    EXPECT_EQ(module->RunningPrograms().Count(), 2);
    // Kept now because the runs end with Stop, and the released cards are compared with these
    // numbers afterwards.
    const int32_t jsCard = js->RunCardNumber();
    const int32_t vbCard = vb->RunCardNumber();
    EXPECT_NE(jsCard, 0);
    EXPECT_NE(vbCard, 0);
    EXPECT_NE(jsCard, vbCard);

    app->Items.clear();
    notifications.clear();
    module->Stop();
    EXPECT_FALSE(module->Started());
    EXPECT_EQ(ItemTexts(*app), (std::vector<std::string>{"js-stop", "vb-stop"}));
    EXPECT_EQ(notifications, (std::vector<int32_t>{2, 4, 5, 4, 5, 3}));
    // The cards are released in the order the programs were started, not in reverse.
    EXPECT_EQ(releasedCards, (std::vector<int32_t>{jsCard, vbCard}));
    EXPECT_EQ(module->RunningPrograms().Count(), 0);
    EXPECT_FALSE(js->Opened());
    EXPECT_FALSE(vb->Opened());
    // No handler is left bound after the runs ended.
    const TZeSinkDisp& sink = *module->ModuleEvents().Sinks().at(0);
    EXPECT_EQ(sink.Event(0).Count(), 0);
    EXPECT_EQ(sink.Event(1).Count(), 0);
}

TEST_F(ScriptModulesTest, ProceduresAreBoundToTheEngineSourcesToo) {
    // A second module source stands in for a source the engine hands over.
    const ComPtr<TTestList> owner(new TTestList());
    const ComPtr<TModuleEventSource> engineSource(
        new TModuleEventSource(static_cast<IDispatch*>(owner.Get()), &cards()));
    // The array holds plain pointers; the ComPtr above keeps the source alive for the test.
    TZeEventSource* const sources[] = {engineSource.Get()};
    module = ComPtr<TScriptingModule>(new TScriptingModule(site.Get(), "M", nullptr, sources));
    // The module's own source comes first and the one passed in follows it.
    ASSERT_EQ(module->EventSources().size(), 2u);
    EXPECT_EQ(module->EventSources()[0].Get(), &module->ModuleEvents());
    AddProgram("VB1", "VBScript", "Sub Module_WillStop()\nEnd Sub\n");
    // VB2 has no procedure named after an event, so it adds no handler and the count below is 1,
    // not 2.
    AddProgram("VB2", "VBScript", "Sub Other()\nEnd Sub\n");

    module->Start();
    const TZeSinkDisp& sink = *engineSource->Sinks().at(0);
    EXPECT_EQ(sink.Event(0).Count(), 0); // no program has Module_StartComplete
    EXPECT_EQ(sink.Event(1).Count(), 1);
    module->Stop();
    EXPECT_EQ(sink.Event(1).Count(), 0);
}

// The program parses and opens, and the error comes only from its event handler. Start then has to
// undo everything, and the thrown text is the module prefix followed by exactly what
// LastStartError keeps.
TEST_F(ScriptModulesTest, FailingStartCompleteLeavesTheModuleStoppedWithThePrefixedMessage) {
    TScript* const js = AddProgram("JS1", "JScript", "function Module_StartComplete() { throw new Error('boom'); }");
    try {
        module->Start();
        FAIL() << "started";
    } catch (const Exception& e) {
        EXPECT_NE(module->LastStartError().find("boom"), std::string::npos) << module->LastStartError();
        EXPECT_EQ(std::string(e.what()), "Модуль: M\n\r" + module->LastStartError());
    }
    EXPECT_FALSE(module->Started());
    EXPECT_FALSE(js->Opened());
    EXPECT_EQ(module->RunningPrograms().Count(), 0);
    // One card was given out and taken back, so the program had got as far as running before the
    // start failed.
    EXPECT_EQ(releasedCards.size(), 1u);
}

// A handler that fails in Module_WillStop vetoes the stop: Stop throws, and the module and its
// program stay as they were.
TEST_F(ScriptModulesTest, FailingWillStopKeepsTheModuleRunningUntilTheSourceIsFixed) {
    TScript* const vb = AddProgram("VB1", "VBScript", "Sub Module_WillStop()\n  Err.Raise 5\nEnd Sub\n");
    module->Start();
    try {
        module->Stop();
        FAIL() << "stopped";
    } catch (const Exception& e) {
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix and leaves the engine's own wording open.
        EXPECT_EQ(std::string(e.what()).rfind("Модуль: M\n\r", 0), 0u) << e.what();
    }
    EXPECT_TRUE(module->Started());
    EXPECT_TRUE(vb->Opened());

    // The source is replaced while the program is open, and the next Stop already goes by the new
    // text without a restart.
    vb->SetSource("Sub Module_WillStop()\nEnd Sub\n");
    module->Stop();
    EXPECT_FALSE(module->Started());
    // The failed Stop left nothing here; the field is about starting.
    EXPECT_TRUE(module->LastStartError().empty());
}

// A parse error is met while programs are still being opened, before the events. It therefore
// carries no module prefix and sets no LastStartError, unlike a failing Module_StartComplete.
TEST_F(ScriptModulesTest, ParseErrorInALaterProgramClosesTheProgramsOpenedBefore) {
    TScript* const first = AddProgram("JS1", "JScript", "function Module_StartComplete() {}");
    AddProgram("JS2", "JScript", "function (");
    try {
        module->Start();
        FAIL() << "started";
    } catch (const Exception& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Модуль", 0), std::string::npos) << text;
        EXPECT_NE(text.find(", "), std::string::npos) << text;
    }
    EXPECT_FALSE(module->Started());
    EXPECT_TRUE(module->LastStartError().empty());
    EXPECT_FALSE(first->Opened());
    EXPECT_EQ(module->RunningPrograms().Count(), 0);
    // JS1 does have a Module_StartComplete, so a count of zero shows that it isn't left bound to
    // the event.
    EXPECT_EQ(module->ModuleEvents().Sinks().at(0)->Event(0).Count(), 0);
    EXPECT_EQ(cards().CardNumbers().size(), 0u);
}

TEST_F(ScriptModulesTest, FindItemLooksThroughFoldersByClassAndName) {
    TScriptingModuleFolder* const folder = AddFolder("Sub");
    TScript* const alpha = AddProgram("Alpha", "VBScript", "", folder);
    AddFolder("Beta");
    // Found one folder down and in another letter case. The next search gives null because the
    // name "Beta" belongs to a folder and not to a program.
    EXPECT_EQ(TScriptingModule::FindItem(module->Root(), TScript::ClassInfo(), "ALPHA"), alpha);
    EXPECT_EQ(TScriptingModule::FindItem(module->Root(), TScript::ClassInfo(), "Beta"), nullptr);
    EXPECT_NE(TScriptingModule::FindItem(module->Root(), TScriptingModuleFolder::ClassInfo(), "beta"), nullptr);
}

// With 1 and 3 taken the answer is 2, so gaps are filled before the numbering goes on to 4.
TEST_F(ScriptModulesTest, GenerateNameTakesTheLowestFreeNumber) {
    AddProgram("Программа1", "VBScript", "");
    AddProgram("Программа3", "VBScript", "");
    EXPECT_EQ(module->GenerateName(TScript::ClassInfo(), "Программа"), "Программа2");
    // This program is never added to the module, yet InitNew takes its name from the module's free
    // numbers and sets the default language and locale.
    const ComPtr<TScript> fresh(new TScript(*module));
    fresh->InitNew();
    EXPECT_EQ(fresh->Name(), "Программа2");
    EXPECT_EQ(fresh->Language(), "VBScript");
    EXPECT_EQ(fresh->Locale(), UserDefaultLocale());
}

// Follows the order of items through each move. Names are single letters, so the joined text shows
// a folder's content at a glance.
TEST_F(ScriptModulesTest, MovingPlacesItemsAndRefusesWhatNamesNoPlace) {
    TScript* const a = AddProgram("A", "VBScript", "");
    TScript* const b = AddProgram("B", "VBScript", "");
    TScriptingModuleFolder* const f = AddFolder("F");
    std::vector<uint8_t> actions;
    TContentNotifyClient content(false, [&](uint8_t action, TObject*, void*, uint8_t) { actions.push_back(action); });
    module->ContentNotify().AddClient(&content);
    const auto names = [&](const TScriptingModuleFolder& folder) {
        std::string text;
        for (int i = 0; i < folder.Items().Count(); ++i) text += folder.Items().Item(i)->Name();
        return text;
    };

    // The root goes from "ABF" to "BFA": A leaves its place and lands right behind F.
    module->MoveItem(a, f, simAfter);
    EXPECT_EQ(names(module->Root()), "BFA");
    module->MoveItem(f, b, simInto);    // into a program: nothing
    module->MoveItem(f, f, simInto);    // into itself: nothing
    module->MoveItem(b, nullptr, simBefore);
    EXPECT_EQ(names(module->Root()), "BFA");
    // Only the first of the four moves is reported; a refused move sends no notification.
    EXPECT_EQ(actions, (std::vector<uint8_t>{scaItemMoved}));

    module->MoveItem(b, f, simInto);
    EXPECT_EQ(names(module->Root()), "FA");
    EXPECT_EQ(names(*f), "B");
    EXPECT_EQ(b->Folder(), f);
    // The target B lies in folder F, so placing A before it also takes A out of the root.
    module->MoveItem(a, b, simBefore);
    EXPECT_EQ(names(*f), "AB");
    TScriptingModuleFolder* const g = AddFolder("G", f, simInto);
    module->MoveItem(f, g, simInto); // a folder never goes below itself
    EXPECT_EQ(names(module->Root()), "F");
    EXPECT_EQ(names(*f), "ABG");

    // Keeps the program alive past its deletion, so that its folder can still be asked for below.
    const ComPtr<TScript> held(b);
    module->DeleteItem(b);
    EXPECT_EQ(names(*f), "AG");
    EXPECT_EQ(b->Folder(), nullptr);
    EXPECT_EQ(actions.back(), scaItemDeleted);
}

// The editor's folders nest no deeper than the module's reader takes: a
// drop that would go deeper places nothing, and what was placed reads again.
TEST_F(ScriptModulesTest, FoldersNestNoDeeperThanTheReaderTakes) {
    // Folders at the levels 1 .. MaxModuleFolderDepth - 2 below the root.
    TScriptingModuleFolder* deepest = nullptr;
    // Each folder goes into the one before it. The first has no target and lands below the root,
    // so deepest ends at level MaxModuleFolderDepth - 2.
    for (int level = 1; level <= MaxModuleFolderDepth - 2; ++level)
        deepest = AddFolder("F" + std::to_string(level), deepest, simInto);
    TScriptingModuleFolder* const leaf = AddFolder("Лист");
    TScriptingModuleFolder* const branch = AddFolder("Ветка");
    AddFolder("Сук", branch, simInto);
    TScript* const program = AddProgram("P", "VBScript", "");

    // The branch would sit at MaxModuleFolderDepth - 1, but its child would reach
    // MaxModuleFolderDepth. The check must look at the whole subtree being moved and not just at
    // its top folder.
    module->MoveItem(branch, deepest, simInto); // two levels more: one too many
    EXPECT_EQ(branch->Folder(), &module->Root());
    module->MoveItem(leaf, deepest, simInto);   // the deepest level the reader takes
    EXPECT_EQ(leaf->Folder(), deepest);
    // The module refuses this folder and doesn't take it in, so the ComPtr is what holds it.
    const ComPtr<TScriptingModuleFolder> below(new TScriptingModuleFolder(*module));
    module->AddItem(below.Get(), leaf, simInto);
    EXPECT_EQ(below->Folder(), nullptr);
    module->MoveItem(program, leaf, simInto);   // a program takes no level
    EXPECT_EQ(program->Folder(), leaf);

    TMemoryStream stream;
    module->SaveToStream(stream);
    stream.SetPosition(0);
    // A fresh module reads the saved tree, which ties the editor's limit to the reader's: if the
    // two drifted apart, a module could be saved and not opened again.
    const ComPtr<TScriptingModule> again = MakeModule(nullptr);
    ASSERT_NO_THROW(again->LoadFromStream(stream));
    EXPECT_NE(again->FindItem(again->Root(), TScript::ClassInfo(), "P"), nullptr);
}

// Program names are compared without regard to letter case, and a refused rename leaves the old
// name. The message quotes the name as it was asked for.
TEST_F(ScriptModulesTest, RenamingOntoAnotherProgramsNameIsRefused) {
    AddProgram("Alpha", "VBScript", "");
    TScript* const beta = AddProgram("Beta", "VBScript", "");
    try {
        beta->SetName("ALPHA");
        FAIL() << "renamed";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "Ошибка изменения имени программы: модуль уже содержит программу с именем \"ALPHA\"");
    }
    EXPECT_EQ(beta->Name(), "Beta");
    beta->SetName("beta"); // its own name in another case is no clash
    EXPECT_EQ(beta->Name(), "beta");
}

TEST_F(ScriptModulesTest, ExecuteFunctionStartsTheModuleOrNamesTheMissingProgram) {
    const ComPtr<TTestList> app(new TTestList());
    TScriptingNameSpace engineNames;
    engineNames.AddItem("App", ComPtr<IUnknown>(static_cast<IDispatch*>(app.Get())), snfGlobalMembers);
    module = MakeModule(&engineNames);
    AddProgram("P", "JScript", "function Run() { Add('ran'); }");
    // The module hasn't been started, so the call starts it first. The lower-case "p" finds
    // program "P".
    module->ExecuteFunction("p", "Run");
    EXPECT_TRUE(module->Started());
    EXPECT_EQ(ItemTexts(*app), std::vector<std::string>{"ran"});
    try {
        module->ExecuteFunction("Nope", "Run");
        FAIL() << "ran";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Ошибка выполнения функции: Не найдена программа \"Nope\"");
    }
}

// The module-wide time-out for one test.
class TScriptTimeoutScope {
public:
    // The old value is taken in the initializer, before the body overwrites it. The destructor
    // puts it back even when a failed assertion leaves the test early.
    explicit TScriptTimeoutScope(int32_t milliseconds) : old_(ScriptTimeout()) { SetScriptTimeout(milliseconds); }
    ~TScriptTimeoutScope() { SetScriptTimeout(old_); }
    // A copy would restore the old value a second time, at the wrong moment.
    TScriptTimeoutScope(const TScriptTimeoutScope&) = delete;
    TScriptTimeoutScope& operator=(const TScriptTimeoutScope&) = delete;

private:
    int32_t old_;
};

// Gives the error's text, or an empty string when the call returned normally, so the caller's
// search for the message fails in that case too.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST_F(ScriptModulesTest, ALoopingProcedureEndsWithTheModuleProgramAndLineAndTheModuleGoesOn) {
    const ComPtr<TTestList> app(new TTestList());
    TScriptingNameSpace engineNames;
    engineNames.AddItem("App", ComPtr<IUnknown>(static_cast<IDispatch*>(app.Get())), snfGlobalMembers);
    module = MakeModule(&engineNames);
    AddProgram("JS1", "JScript", "function Spin() {\n  for (;;) {}\n}\nfunction Ok() { Add('ok'); }\n");
    // On Error Resume Next must not swallow the time-out, or the loop would simply go on. The line
    // reported is 3, where Do stands.
    AddProgram("VB1", "VBScript", "Sub Spin\r\n  On Error Resume Next\r\n  Do\r\n  Loop\r\nEnd Sub\r\n");
    const struct {
        const char* program;
        int line;
    } cases[] = {{"JS1", 2}, {"VB1", 3}};
    for (const auto& c : cases) {
        // Only for the loop: wall time, it can pass on a loaded machine before another run's first line.
        const TScriptTimeoutScope timeout(30);
        const std::string error = ErrorOf([&] { module->ExecuteFunction(c.program, "Spin"); });
        EXPECT_NE(error.find(Format("Модуль \"M\", программа \"%s\": превышено время выполнения сценария (30 мс), "
                                    "строка %d",
                                    {std::string(c.program), c.line})),
                  std::string::npos)
            << error;
    }
    // The time-out ends one call and not the module. JS1, whose loop was broken off, still runs
    // its other function, now under the restored time-out.
    EXPECT_TRUE(module->Started());
    module->ExecuteFunction("JS1", "Ok");
    EXPECT_EQ(ItemTexts(*app), std::vector<std::string>{"ok"});
}

TEST_F(ScriptModulesTest, ALoopingStartHandlerFailsTheStartWithTheTimeoutError) {
    // Set before Start, because here the loop runs inside the start handler.
    const TScriptTimeoutScope timeout(30);
    AddProgram("VB1", "VBScript", "Sub Module_StartComplete\r\n  While True\r\n  Wend\r\nEnd Sub\r\n");
    const std::string error = ErrorOf([&] { module->Start(); });
    // Both texts are present: the prefix of a failed start and, behind it, the time-out message
    // with module, program and line.
    EXPECT_EQ(error.rfind("Модуль: M\n\r", 0), 0u) << error;
    EXPECT_NE(error.find("Модуль \"M\", программа \"VB1\": превышено время выполнения сценария (30 мс), строка 2"),
              std::string::npos)
        << error;
    EXPECT_FALSE(module->Started());
}

// Stop is called from within the script's own call. It completes while Run is still on the stack,
// and the endless loop after Pump then ends with the text for an interrupted script, not the one
// for a time-out.
TEST_F(ScriptModulesTest, AScriptRunningWhenItsModuleStopsGoesNoFurther) {
    const ComPtr<TTestList> app(new TTestList());
    TScriptingNameSpace engineNames;
    engineNames.AddItem("App", ComPtr<IUnknown>(static_cast<IDispatch*>(app.Get())), snfGlobalMembers);
    module = MakeModule(&engineNames);
    // The stop comes from a window the script keeps usable (here: its call of Pump).
    app->OnPump = [this] { module->Stop(); };
    AddProgram("JS1", "JScript", "function Run() {\n  Pump(); for (;;) {}\n}\n");
    const std::string error = ErrorOf([&] { module->ExecuteFunction("JS1", "Run"); });
    EXPECT_NE(error.find("Модуль \"M\", программа \"JS1\": выполнение сценария прервано, строка 2"),
              std::string::npos)
        << error;
    EXPECT_FALSE(module->Started());
    // The callback holds a pointer to this fixture, so it is dropped before the test ends.
    app->OnPump = nullptr;
}

// Code outside of procedures already needs Add and Module, so the named items must be known to the
// engine before that code runs. An error in it would make Start throw.
TEST_F(ScriptModulesTest, GlobalCodeRunsWithTheModulesNamedItems) {
    const ComPtr<TTestList> app(new TTestList());
    TScriptingNameSpace engineNames;
    engineNames.AddItem("App", ComPtr<IUnknown>(static_cast<IDispatch*>(app.Get())), snfGlobalMembers);
    module = MakeModule(&engineNames);
    AddProgram("JS1", "JScript",
               "Add(Module != null ? 'js-global' : 'js-no-module');\n"
               "function Module_StartComplete() { Add('js-start'); }\n");
    AddProgram("VB1", "VBScript",
               "Add \"vb-global\"\r\nSet m = Module\r\n"
               "Sub Module_StartComplete\r\n  Add \"vb-start\"\r\nEnd Sub\r\n");
    module->Start();
    // The global code of both programs runs before the first start handler: two phases over all
    // programs, not one program after the other.
    EXPECT_EQ(ItemTexts(*app), (std::vector<std::string>{"js-global", "vb-global", "js-start", "vb-start"}));
}

} // namespace
} // namespace korvo
