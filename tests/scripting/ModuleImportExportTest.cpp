// Module files and the import and export window: marking, copying marked
// modules and the folders above them, new identifiers, closed export, files
// read under their own format version, and refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geometry/Geomet.h"
#include "model/GisAccessProviders.h"
#include "platform/UIServices.h"
#include "scripting/EngineRig.h"
#include "scripting/ImportExportScriptingModules.h"
#include "scripting/ScriptingEnginesRes.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::TStoreBytes;

// Answers the save dialog with a fixed name (empty: cancelled) and keeps errors.
class TModuleFileServices final : public TUIServices {
public:
    // The request is copied before the answer is filled in, so requests keeps the filter and
    // caption as the window set them, for cancelled dialogs too.
    bool SaveFileDialog(TOpenFileRequest& request) override {
        requests.push_back(request);
        if (answer.empty()) return false;
        request.FileName = answer;
        return true;
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    std::string answer;
    std::vector<TOpenFileRequest> requests;
    std::vector<std::string> errors;
};

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened gives an empty
// string, which the caller's size check then reports.
std::string ReadModuleFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// can be read as soon as the function returns. Binary mode keeps the "\r\n" of the autostart list
// unchanged.
void WriteModuleFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The node of the item named name anywhere in the tree; nil when none.
QTreeWidgetItem* FindModuleNode(QTreeWidgetItem* node, const std::string& name) {
    // A node without an engine item cannot match, but its children are still searched. The walk is
    // depth first with the parent before its children, so the first match in tree order wins when
    // names repeat.
    if (EngineNodeItem(node) && EngineNodeItem(node)->Name() == name) return node;
    for (int i = 0; i < node->childCount(); ++i)
        if (QTreeWidgetItem* const found = FindModuleNode(node->child(i), name)) return found;
    return nullptr;
}

// Fixture that replaces the UI services for the length of one test, so that the export window's
// save dialog is answered by services. Each test gets a new services object and a new temporary
// folder, because gtest builds the fixture anew for each test.
class ModuleImportExportTest : public test::EngineRigTest {
protected:
    void SetUp() override {
        EngineRigTest::SetUp();
        // SetUIServices hands back the services it replaces. They are kept here so that TearDown
        // can put them back for tests outside this fixture.
        previous_ = SetUIServices(services);
    }
    void TearDown() override {
        SetUIServices(previous_);
        EngineRigTest::TearDown();
    }

    QTreeWidgetItem* Node(TImportExportScriptingModulesForm& form, const std::string& name) {
        for (int i = 0; i < form.Modules()->topLevelItemCount(); ++i)
            if (QTreeWidgetItem* const node = FindModuleNode(form.Modules()->topLevelItem(i), name)) return node;
        // A fatal gtest assertion needs a void function, so a missing name is recorded as a
        // non-fatal failure and nil is returned.
        ADD_FAILURE() << "no node " << name;
        return nullptr;
    }
    static int Image(const QTreeWidgetItem* node) { return node->data(0, TreeImageIndexRole).toInt(); }

    // Chooses a marking menu item for the node of name.
    void Choose(TImportExportScriptingModulesForm& form, const std::string& name, QAction* item) {
        // The node is given here and MarkMenuChosen receives just the menu item, so the menu has
        // to be prepared for the node first. The checked and enabled states of the items are also
        // set for that node.
        form.PrepareMarkMenu(Node(form, name));
        form.MarkMenuChosen(item);
    }

    // Root: A, folder F (folder G with B; C), folder H with D, E, empty folder X.
    ComPtr<TScriptingEngine> NestedEngine() {
        // Modules take identifiers in the order they are added, so A to E become "0" to "4"
        // wherever their folders stand. Tests rely on this order when they look up "2" and get C.
        ComPtr<TScriptingEngine> engine = MakeEngine();
        TScriptingEngineModule* const a = AddEngineModule(*engine, "A");
        TScriptingEngineFolder* const f = AddEngineFolder(*engine, "F");
        TScriptingEngineFolder* const g = AddEngineFolder(*engine, "G", f);
        AddEngineModule(*engine, "B", g);
        AddEngineModule(*engine, "C", f);
        TScriptingEngineFolder* const h = AddEngineFolder(*engine, "H");
        AddEngineModule(*engine, "D", h);
        AddEngineModule(*engine, "E");
        AddEngineFolder(*engine, "X");
        // Gives the source a non-empty autostart list, so that the empty list in the exported file
        // shows that the setting was left out and not merely absent from the start.
        engine->SetAutostart(*a, Variant(true));
        return engine;
    }

    // With answer left empty the save dialog counts as cancelled; a test that wants a file written
    // through OkClick sets answer first.
    std::shared_ptr<TModuleFileServices> services = std::make_shared<TModuleFileServices>();
    test::TempDir dir;

private:
    std::shared_ptr<TUIServices> previous_;
};

// Marks A and B open and C closed, exports them through the save dialog, then checks the file
// twice: its raw bytes first, and then the tree it gives when loaded into a fresh engine.
TEST_F(ModuleImportExportTest, ExportMarkedModulesOfANestedTree) {
    const ComPtr<TScriptingEngine> engine = NestedEngine();
    TImportExportScriptingModulesForm form;
    form.InitExport(*engine);
    EXPECT_EQ(form.windowTitle().toStdString(), "Экспорт программных модулей");
    EXPECT_EQ(form.Ok()->text().toStdString(), "Экспорт...");
    // Nothing is marked yet, so there is nothing to export. Marking A below enables the button.
    EXPECT_FALSE(form.Ok()->isEnabled());
    EXPECT_EQ(Image(Node(form, "A")), seiNotMarked);
    EXPECT_EQ(Image(Node(form, "F")), seiFolder);
    // A starts automatically in the source engine, yet its node carries no overlay in this window.
    EXPECT_FALSE(Node(form, "A")->data(0, EngineOverlayRole).isValid());

    Choose(form, "A", form.MenusMarkNormal());
    EXPECT_TRUE(form.Ok()->isEnabled());
    Choose(form, "B", form.MenusMarkNormal());
    Choose(form, "C", form.MenusMarkClosed());
    Choose(form, "D", form.MenusMarkNormal());
    // With D unmarked, folder H holds no marked module, and this is why H is missing from the
    // exported root below.
    Choose(form, "D", form.MenusMarkNone()); // unmarked again
    EXPECT_EQ(Image(Node(form, "D")), seiNotMarked);
    // Preparing the menu again must show the current mark of the node, here "closed" for C.
    form.PrepareMarkMenu(Node(form, "C"));
    EXPECT_TRUE(form.MenusMarkClosed()->isChecked());
    EXPECT_FALSE(form.MenusMarkNone()->isChecked());

    const std::string path = dir / "out.kvm";
    services->answer = path;
    form.OkClick();
    EXPECT_EQ(form.result(), mrOk);
    ASSERT_EQ(services->requests.size(), 1u);
    EXPECT_EQ(services->requests[0].Filter, "Программные модули (*.kvm)|*.kvm|Все файлы (*.*)|*.*");
    EXPECT_EQ(services->requests[0].Caption, "Экспорт программных модулей");

    const std::string bytes = ReadModuleFileBytes(path);
    // Guards the substr and back calls below: the six header bytes and the final byte must exist,
    // with something between them.
    ASSERT_GT(bytes.size(), 7u);
    // The version is two bytes, low byte first: 0x1C + 0x01 * 256 = 28 + 256 = 284. The module
    // count follows in four bytes. The explicit length 6 is needed because the literal contains
    // zero bytes.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x1C\x01\x03\x00\x00\x00", 6)); // 284, three modules
    EXPECT_EQ(bytes.back(), '\0');                                             // empty autostart list

    const ComPtr<TScriptingEngine> read = MakeEngine();
    LoadScriptingModuleFile(*read, path);
    ASSERT_EQ(read->Modules().Count(), 3);
    // Marked modules keep their source order in the file, and their identifiers equal their
    // positions: A "0", B "1", C "2".
    const char* const names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read->Modules().GetModule(i)->Name(), names[i]);
        EXPECT_EQ(read->Modules().GetModule(i)->ID(), std::to_string(i));
    }
    EXPECT_FALSE(read->Modules().GetModule(0)->Closed());
    EXPECT_TRUE(read->Modules().GetModule(2)->Closed());
    // Root: A, F (G (B), C); neither H nor X.
    const TScriptingEngineItemList& root = read->Root().Items();
    ASSERT_EQ(root.Count(), 2);
    auto* const f = dynamic_cast<TScriptingEngineFolder*>(root.Item(1));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Name(), "F");
    // G was never marked itself. It is here because it holds the marked B, and it keeps its place
    // before C.
    ASSERT_EQ(f->Items().Count(), 2);
    EXPECT_EQ(f->Items().Item(0)->Name(), "G");
    EXPECT_EQ(f->Items().Item(1)->Name(), "C");
    EXPECT_EQ(read->SimpleStorage().AutostartList().Count(), 0);
    // The source is untouched.
    EXPECT_EQ(engine->Modules().Count(), 5);
    // Module "2" is C. Marking it closed affects the exported copy, while the module in the source
    // engine stays open.
    EXPECT_FALSE(engine->Modules().FindByID("2")->Closed());
}

TEST_F(ModuleImportExportTest, CancelledSaveDialogKeepsTheWindowOpen) {
    const ComPtr<TScriptingEngine> engine = NestedEngine();
    TImportExportScriptingModulesForm form;
    form.InitExport(*engine);
    Choose(form, "A", form.MenusMarkNormal());
    // The default empty answer makes the dialog return false. It was asked once, and the window
    // must not finish with mrOk, so the marks are still there for another try.
    form.OkClick();
    EXPECT_EQ(services->requests.size(), 1u);
    EXPECT_NE(form.result(), mrOk);
}

// A store written by hand: "M1" open ("0"), folder "Папка" with "M2" closed
// ("1"), autostart "0".
std::string HandModuleFile(uint16_t version) {
    TStoreBytes s;
    // Low byte first: version 284 is 0x011C and gives the bytes 0x1C, 0x01.
    s.Byte(static_cast<uint8_t>(version & 0xFF)).Byte(static_cast<uint8_t>(version >> 8));
    const std::string content = test::EngineModuleContent("P", "var p = 1;");
    // A closed module is stored with scrambled content, so its bytes must be prepared here, while
    // M1 is written with the plain content.
    const std::string closed = ScrambleModuleContent(content, 32, 1);
    s.Int(2).Module("M1", "0", content);
    // Field order of a module record: name, closed flag, identifier, content size, content. The
    // size is that of the scrambled bytes actually written.
    s.Str("M2").Byte(1).Str("1").Int(static_cast<uint32_t>(closed.size())).Raw(closed);
    // The folder tree follows the modules: root name, entry count, then entries that start with a
    // kind byte. Kind 1 refers to a module by identifier, and kind 2 is a folder with its own
    // name, count and entries. The autostart list closes the file.
    s.Str("").Int(2).Byte(1).Str("0").Byte(2).Str("Папка").Int(1).Byte(1).Str("1").Str("0\r\n");
    return s.b;
}

TEST_F(ModuleImportExportTest, ImportTwiceGivesTwoSetsWithNewIdentifiers) {
    const std::string path = dir / "in.kvm";
    WriteModuleFileBytes(path, HandModuleFile(284));
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    // Own takes identifier "0", which M1 also has in the file, so the import cannot keep the
    // stored identifiers.
    AddEngineModule(*engine, "Own");

    for (int round = 0; round < 2; ++round) {
        TImportExportScriptingModulesForm form;
        form.InitImport(*engine, path);
        EXPECT_EQ(form.windowTitle().toStdString(), "Импорт программных модулей");
        EXPECT_EQ(form.Ok()->text().toStdString(), "ОК");
        EXPECT_EQ(Image(Node(form, "M2")), seiClosedNotMarked);
        // MarkNode picks the mark from the stored state: the open M1 becomes marked, the closed M2
        // becomes marked closed.
        form.MarkNode(Node(form, "M1"));
        form.MarkNode(Node(form, "M2"));
        EXPECT_EQ(Image(Node(form, "M1")), seiMarked);
        EXPECT_EQ(Image(Node(form, "M2")), seiMarkedClosed);
        form.OkClick();
        EXPECT_EQ(form.result(), mrOk);
    }
    ASSERT_EQ(engine->Modules().Count(), 5);
    std::vector<std::string> ids;
    for (int i = 0; i < engine->Modules().Count(); ++i) ids.push_back(engine->Modules().GetModule(i)->ID());
    // Own keeps "0", the first round gives "1" and "2", and the second gives "3" and "4".
    // Importing the same file again adds copies and does not replace the earlier ones.
    EXPECT_EQ(ids, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(engine->Modules().GetModule(1)->Name(), "M1");
    EXPECT_EQ(engine->Modules().GetModule(3)->Name(), "M1");
    EXPECT_TRUE(engine->Modules().GetModule(2)->Closed());
    EXPECT_TRUE(engine->Modules().GetModule(4)->Closed());
    // Imported folders land at the root; automatic start does not travel.
    EXPECT_EQ(engine->Root().Items().Count(), 5);
    // The file lists "0" for autostart. In this engine "0" is Own, so a list copied without
    // translation would start the wrong module.
    EXPECT_EQ(engine->SimpleStorage().AutostartList().Count(), 0);
    TMemoryStream content;
    engine->Modules().GetModule(4)->ScriptingModule().SaveToStream(content);
    // The closed module's content is plain again after loading, equal to what HandModuleFile
    // scrambled.
    EXPECT_EQ(test::EngineStreamBytes(content), test::EngineModuleContent("P", "var p = 1;"));
}

TEST_F(ModuleImportExportTest, UnmarkedModulesAndEmptyFoldersStayBehind) {
    const std::string path = dir / "in.kvm";
    WriteModuleFileBytes(path, HandModuleFile(284));
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TImportExportScriptingModulesForm form;
    form.InitImport(*engine, path);
    EXPECT_FALSE(form.Ok()->isEnabled());
    form.MarkNode(Node(form, "M1"));
    EXPECT_TRUE(form.Ok()->isEnabled());
    form.OkClick();
    ASSERT_EQ(engine->Modules().Count(), 1);
    // The single root item is M1. The folder held just the unmarked M2, so it is not created.
    EXPECT_EQ(engine->Root().Items().Count(), 1);
}

// A module item that records the stream version it was read under.
uint16_t versionSeen = 0;
class TVersionProbeItem final : public TScriptingModuleItem {
public:
    using TScriptingModuleItem::TScriptingModuleItem;
    static const TScriptingModuleItemClass& ClassInfo() {
        // The function-local static gives one description object at a fixed address for the rest
        // of the program, so the reference returned to the registry and to ItemClass stays valid.
        static const TScriptingModuleItemClass info{
            77, {"Проба", "Проба", "Проба"}, [](TScriptingModule& m) -> TScriptingModuleItem* {
                return new TVersionProbeItem(m);
            }};
        return info;
    }
    const TScriptingModuleItemClass& ItemClass() const override { return ClassInfo(); }
    void LoadFromStream(TStream& stream) override {
        // The base class reads the item's name, the one field the probe's record contains. The
        // version is then taken while the module is still being loaded.
        TScriptingModuleItem::LoadFromStream(stream);
        versionSeen = Geomet::StreamVersion;
    }
};

TEST_F(ModuleImportExportTest, FileIsReadUnderItsOwnVersion) {
    // The class must be registered before the file is loaded, since the item is stored under the
    // class number 77 and created through the registered factory.
    RegisterScriptingModuleItemClass(TVersionProbeItem::ClassInfo());
    TStoreBytes probe;
    probe.Str("Probe");
    TStoreBytes content;
    // The module content is its root's name, one item, the item's class number, the size of the
    // item's record and the record itself.
    content.Str("Root").Int(1).Byte(77).Int(static_cast<uint32_t>(probe.b.size())).Raw(probe.b);
    TStoreBytes file;
    file.Byte(200).Byte(0).Int(1).Module("V", "0", content.b).Str("").Int(1).Byte(1).Str("0").Str("");
    const std::string path = dir / "old.kvm";
    WriteModuleFileBytes(path, file.b);

    const uint16_t before = Geomet::StreamVersion;
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TImportExportScriptingModulesForm form;
    form.InitImport(*engine, path);
    // Reading happens inside InitImport, so the probe has run by now. It saw the file's 200, and
    // the global version is back to its earlier value.
    EXPECT_EQ(versionSeen, 200);
    EXPECT_EQ(Geomet::StreamVersion, before);

    // A damaged file fails InitImport and restores the version too.
    const std::string bad = dir / "bad.kvm";
    // Version 200, zero modules, a root with one entry, and then kind 5, where the valid files
    // here use 1 and 2. The data also ends there. The length 12 is given because the literal
    // contains zero bytes.
    WriteModuleFileBytes(bad, std::string("\xC8\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x05", 12));
    TImportExportScriptingModulesForm failing;
    EXPECT_THROW(failing.InitImport(*engine, bad), Exception);
    EXPECT_EQ(Geomet::StreamVersion, before);
    EXPECT_THROW(failing.InitImport(*engine, dir / "missing.kvm"), Exception);
}

TEST_F(ModuleImportExportTest, Refusals) {
    // Without a provider the control grants nothing.
    TAccessControl control(nullptr, "MODULE", "DB");
    const std::string path = dir / "in.kvm";
    WriteModuleFileBytes(path, HandModuleFile(284));
    const ComPtr<TScriptingEngine> engine = MakeEngine(&control);

    TImportExportScriptingModulesForm importForm;
    importForm.InitImport(*engine, path);
    importForm.MarkNode(Node(importForm, "M1"));
    importForm.MarkNode(Node(importForm, "M2"));
    // Marking for import is accepted, and the refusal comes with OkClick, before any module is
    // added to the engine.
    EXPECT_THROW(importForm.OkClick(), Exception);
    EXPECT_EQ(engine->Modules().Count(), 0);

    // Export: the view right is asked when marking.
    LoadScriptingModuleFile(*engine, path);
    TImportExportScriptingModulesForm exportForm;
    exportForm.InitExport(*engine);
    exportForm.PrepareMarkMenu(Node(exportForm, "M1"));
    try {
        exportForm.MarkMenuChosen(exportForm.MenusMarkNormal());
        ADD_FAILURE() << "marking without the view right";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "У Вас нет прав на экспорт данного модуля");
    }
    // The right is checked before the mark is set, so a refused node stays as it was.
    EXPECT_EQ(Image(Node(exportForm, "M1")), seiNotMarked);
    // A closed module is toggled, never offered open.
    exportForm.PrepareMarkMenu(Node(exportForm, "M2"));
    EXPECT_FALSE(exportForm.MenusMarkNormal()->isEnabled());
    // Marking the closed module succeeds although the control grants nothing; the view right
    // matters for M1, which is open.
    exportForm.MarkNode(Node(exportForm, "M2"));
    EXPECT_EQ(Image(Node(exportForm, "M2")), seiMarkedClosed);
}

TEST_F(ModuleImportExportTest, ExportedFileForInspection) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    AddEngineModule(*engine, "Открытый", nullptr, "var shared = 1;");
    AddEngineModule(*engine, "Закрытый", nullptr, "var shared = 1;");
    TImportExportScriptingModulesForm form;
    form.InitExport(*engine);
    Choose(form, "Открытый", form.MenusMarkNormal());
    Choose(form, "Закрытый", form.MenusMarkClosed());
    const test::OutputFolder out;
    const std::string path = out / "Exported.kvm";
    // Writes straight to the given path, so no save dialog and no services answer are needed.
    form.ExportToFile(path);

    const ComPtr<TScriptingEngine> read = MakeEngine();
    LoadScriptingModuleFile(*read, path);
    ASSERT_EQ(read->Modules().Count(), 2);
    EXPECT_FALSE(read->Modules().GetModule(0)->Closed());
    EXPECT_TRUE(read->Modules().GetModule(1)->Closed());
    TMemoryStream open;
    TMemoryStream closed;
    read->Modules().GetModule(0)->ScriptingModule().SaveToStream(open);
    read->Modules().GetModule(1)->ScriptingModule().SaveToStream(closed);
    // Both modules were made from the same source, so the closed one must read back to the same
    // bytes as the open one. The closed flag checked above is the difference that remains.
    EXPECT_EQ(test::EngineStreamBytes(open), test::EngineStreamBytes(closed));
}

} // namespace
} // namespace korvo
