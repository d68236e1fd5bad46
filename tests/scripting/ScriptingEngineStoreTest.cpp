// The module store: the store stream against hand-built bytes, the closed
// block's generator, default names, the tree operations, rights and
// automatic start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baseui/xTreeView.h"
#include "model/GisAccessProviders.h"
#include "platform/Exceptions.h"
#include "scripting/EngineRig.h"
#include "scripting/ScriptingEnginesRes.h"

namespace korvo {
namespace {

using test::TStoreBytes;
using test::TTestList;

// Feeds hand-built bytes to a scripting engine, saves it again, and drives its tree, rights and
// automatic start. A store is a module count with the module records, then the root folder as a
// name, an element count and tagged elements (1 for a module ID, 2 for a nested folder), and last
// the IDs to start automatically. HandStore and HandScramble write that format without the
// engine's own writer, so a mistake shared by reading and writing cannot cancel itself out. Errors
// that abort an operation are caught as text by StoreErrorText; those shown to the user are read
// from the scripted prompter.
class ScriptingEngineStoreTest : public test::EngineRigTest {};

// The message of what f raises; empty when it raises nothing.
template <class F> std::string StoreErrorText(F&& f) {
    // An exception with an empty text looks the same as none, so callers that test for a failure
    // rely on it having a message. Anything not derived from std::exception passes through to the
    // test.
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Both constants are built during static initialisation, before a fixture exists, so
// EngineModuleContent has to work without SetUp. The two programs differ so that mixed-up modules
// would show.
const std::string kStoreContentA = test::EngineModuleContent("A", "var a = 1;");
const std::string kStoreContentB = test::EngineModuleContent("B", "var b = 2;");

// Modules "Модуль1" (ID "0") and "M2" (ID "5"); root: module 0, folder
// "Папка" with module 5, optionally an entry for the missing ID "9", and an
// empty folder "Вложенная"; autostart "0".
std::string HandStore(bool withMissing) {
    TStoreBytes s;
    s.Int(2).Module("Модуль1", "0", kStoreContentA).Module("M2", "5", kStoreContentB);
    // The root folder has an empty name and two elements. Tag 1 is followed by the ID of a module
    // from the list above, not by the module itself.
    s.Str("").Int(2).Byte(1).Str("0");
    // Tag 2 opens a nested folder with its own name and count. The count covers direct elements
    // only: module 5, the empty folder and, when asked for, the missing entry.
    s.Byte(2).Str("Папка").Int(withMissing ? 3 : 2).Byte(1).Str("5");
    // The missing entry sits between two good ones, so a reader that drops it and loses its place
    // would also lose the empty folder.
    if (withMissing) s.Byte(1).Str("9");
    s.Byte(2).Str("Вложенная").Int(0);
    // One ID to a line, each ended by a carriage return and line feed.
    s.Str("0\r\n");
    return s.b;
}

TEST_F(ScriptingEngineStoreTest, HandBuiltStoreReadsAndWritesBack) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    LoadEngine(*engine, HandStore(true));

    ASSERT_EQ(engine->Modules().Count(), 2);
    TScriptingEngineModule* const first = engine->Modules().FindByID("0");
    TScriptingEngineModule* const second = engine->Modules().FindByID("5");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Name(), "Модуль1");
    EXPECT_EQ(first->ScriptingModule().ModuleName(), "Модуль1");
    EXPECT_EQ(first->Parent(), &engine->Root());
    auto* const folder = dynamic_cast<TScriptingEngineFolder*>(engine->Root().Items().Item(1));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->Name(), "Папка");
    ASSERT_EQ(folder->Items().Count(), 2); // the missing ID is dropped
    EXPECT_EQ(folder->Items().Item(0), second);
    EXPECT_TRUE(engine->IsAutostart(*first));
    EXPECT_FALSE(engine->IsAutostart(*second));

    // Saving writes what the tree holds, so the dropped entry is gone and the folder's count falls
    // from 3 to 2. Everything else must match byte for byte.
    EXPECT_EQ(SaveEngine(*engine), HandStore(false));
    // Dropping the missing entry is silent; the user is not asked or told.
    EXPECT_TRUE(prompts.prompter->asked.empty());
}

TEST_F(ScriptingEngineStoreTest, LongNamesAndEmptyContent) {
    // The lengths lie just below, on and well above the point where the stored form of a string
    // changes.
    for (const size_t length : {size_t{253}, size_t{254}, size_t{300}}) {
        const std::string name(length, 'n');
        TStoreBytes s;
        s.Int(1).Module(name, "0", "").Str("").Int(1).Byte(1).Str("0").Str("");
        // The module count takes bytes 0 to 3, so byte 4 is the first length byte of the name.
        // Length 253 is stored as 253, while 254 and 300 both store 254 there. This checks the
        // test's own builder before the engine reads its bytes.
        EXPECT_EQ(static_cast<uint8_t>(s.b[4]), length < 254 ? length : 254) << length;
        const ComPtr<TScriptingEngine> engine = MakeEngine();
        LoadEngine(*engine, s.b);
        ASSERT_EQ(engine->Modules().Count(), 1) << length;
        EXPECT_EQ(engine->Modules().GetModule(0)->Name(), name);
        // An empty module writes its root record; the rest is unchanged.
        const std::string saved = SaveEngine(*engine);
        TStoreBytes expected;
        TMemoryStream content;
        // The expected content is taken from the loaded module, since an empty one no longer saves
        // as zero bytes. The record around it is still built by hand.
        engine->Modules().GetModule(0)->ScriptingModule().SaveToStream(content);
        expected.Int(1).Module(name, "0", test::EngineStreamBytes(content)).Str("").Int(1).Byte(1).Str("0").Str("");
        EXPECT_EQ(saved, expected.b) << length;
    }
}

TEST_F(ScriptingEngineStoreTest, DuplicateIdentifierGetsNextFreeOne) {
    TStoreBytes s;
    s.Int(3).Module("A", "0", kStoreContentA).Module("B", "0", kStoreContentB).Module("C", "1", kStoreContentB);
    // The root lists no elements at all. The three modules are in the engine's list all the same,
    // which is where identifiers are compared.
    s.Str("").Int(0).Str("");
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    LoadEngine(*engine, s.b);
    ASSERT_EQ(engine->Modules().Count(), 3);
    // The module read first keeps its ID. B also came with "0" and takes "1", the next one free.
    EXPECT_EQ(engine->Modules().GetModule(1)->ID(), "1");
    EXPECT_EQ(engine->Modules().GetModule(1)->Name(), "B");
    // "C" then finds "1" taken and is renumbered too.
    EXPECT_EQ(engine->Modules().GetModule(2)->ID(), "2");
    EXPECT_TRUE(prompts.prompter->asked.empty());
}

TEST_F(ScriptingEngineStoreTest, AddModuleRefusesDuplicate) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    AddEngineModule(*engine, "A");
    // The first module added to an empty engine gets ID "0", so this one collides on purpose. The
    // smart pointer keeps it alive after the refusal for the checks below.
    const ComPtr<TScriptingEngineModule> twin(new TScriptingEngineModule(*engine, "0", "B"));
    EXPECT_EQ(StoreErrorText([&] { engine->AddItem(twin.Get(), nullptr); }),
              "Модуль c таким же идентификатором уже существует \"B\"(ID: 0)");
    // The refusal must come before anything is linked: the root still has its one item and the
    // twin has no parent.
    EXPECT_EQ(engine->Root().Items().Count(), 1);
    EXPECT_FALSE(twin->Parent());
}

TEST_F(ScriptingEngineStoreTest, FailingRecordIsShownAndSkipped) {
    TStoreBytes bad;
    // A closed record with a 32-byte block: seed 0, then a length of 100 (100 ^ 0), then only 24
    // bytes of data. The outer length is right and the inner one is not, so the reader still knows
    // where the next record starts.
    bad.Str("Bad").Byte(1).Str("3").Int(32).Int(0).Int(100).Raw(std::string(24, '\0'));
    TStoreBytes s;
    s.Int(2).Raw(bad.b).Module("Good", "4", kStoreContentA).Str("").Int(1).Byte(1).Str("4").Str("");
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    LoadEngine(*engine, s.b);
    // The good record behind the failing one is read normally, and the load as a whole does not
    // throw.
    ASSERT_EQ(engine->Modules().Count(), 1);
    EXPECT_EQ(engine->Modules().GetModule(0)->Name(), "Good");
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].caption, "Ошибка");
    // The flags also carry the buttons, so only the icon bits are compared.
    EXPECT_EQ(prompts.prompter->asked[0].flags & MB_ICONMASK, MB_ICONERROR);
}

TEST_F(ScriptingEngineStoreTest, DamagedStreamsAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // An exact message is expected only for the unknown tag; a null message means that some error
    // text is enough. 0xFFFFFFFF is -1 when read as a signed count, and the two huge counts
    // promise far more elements than there are bytes.
    const std::vector<Case> cases = {
        {"unknown tag", TStoreBytes().Int(0).Str("").Int(1).Byte(3).Byte(0).b,
         "Ошибка чтения программных модулей: неизвестный тип элемента [3]"},
        {"huge module count", TStoreBytes().Int(0x7FFFFFFF).b, nullptr},
        {"negative element count", TStoreBytes().Int(0).Str("").Int(0xFFFFFFFF).b, nullptr},
        {"huge element count", TStoreBytes().Int(0).Str("").Int(1000).Byte(1).b, nullptr},
    };
    for (const Case& c : cases) {
        // A new engine for each case, so that a partly read stream cannot influence the next one.
        const ComPtr<TScriptingEngine> engine = MakeEngine();
        const std::string message = StoreErrorText([&] { LoadEngine(*engine, c.bytes); });
        EXPECT_FALSE(message.empty()) << c.what;
        if (c.message) {
            EXPECT_EQ(message, c.message) << c.what;
        }
    }
    // A module record whose content length passes the bytes left is one failing record.
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TStoreBytes s;
    // The stream ends right after a length of 0x10000000. The record fails and is shown, but no
    // root folder follows it, so the load itself throws as well.
    s.Int(1).Str("X").Byte(0).Str("0").Int(0x10000000);
    EXPECT_FALSE(StoreErrorText([&] { LoadEngine(*engine, s.b); }).empty());
    // The prompter is shared by the whole test, so a count of one also means that the four damaged
    // streams above were refused without a message box.
    EXPECT_EQ(prompts.prompter->asked.size(), 1u);
}

// An item of neither store class.
class TStrangeEngineItem final : public TScriptingEngineItem {
public:
    using TScriptingEngineItem::TScriptingEngineItem;
};

TEST_F(ScriptingEngineStoreTest, UnknownItemClassIsNotWritten) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    const ComPtr<TScriptingEngineItem> strange(new TStrangeEngineItem(*engine, "S"));
    // Adding the item is accepted; the unknown class only matters once a tag has to be written for
    // it.
    engine->AddItem(strange.Get(), nullptr);
    const std::string message = StoreErrorText([&] { SaveEngine(*engine); });
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The part behind the bracket is left open.
    EXPECT_EQ(message.rfind("Ошибка записи программных модулей: неизвестный тип элемента [", 0), 0u) << message;
}

// The generator of the stored format, written out for the tests.
std::string HandScramble(const std::string& data, size_t blockLength, uint32_t seed) {
    TStoreBytes s;
    // The block starts with eight bytes: the seed in the clear, then the data length XORed with
    // it.
    s.Int(seed).Int(static_cast<uint32_t>(data.size()) ^ seed);
    uint32_t state = seed;
    const auto next = [&state] {
        // The multiplication wraps at 32 bits, and the format depends on that; a wider state would
        // give other bytes from the second step on.
        state = state * 0x08088405u + 1u;
        // Multiplying by 256 and dropping 32 bits leaves the top byte of the state. The product
        // needs 64 bits, or that byte would be lost before the shift.
        return static_cast<char>((static_cast<uint64_t>(state) * 256u) >> 32);
    };
    // The padding continues the same generator run behind the data, so the data has to come first.
    // The block length includes the header; if header and data already reach it, nothing is
    // padded.
    for (const char c : data) s.b += static_cast<char>(c ^ next());
    while (s.b.size() < blockLength) s.b += next();
    return s.b;
}

TEST_F(ScriptingEngineStoreTest, ScrambleBlocks) {
    // The header counts towards the block size: 24 + 8 = 32 fills one block exactly, 25 + 8 = 33
    // needs a second one, and empty content still takes a full block.
    EXPECT_EQ(ScrambleModuleContent(std::string(24, 'x'), 32).size(), 32u);
    EXPECT_EQ(ScrambleModuleContent(std::string(25, 'x'), 32).size(), 64u);
    EXPECT_EQ(ScrambleModuleContent("", 32).size(), 32u);

    const std::string content = "Закрытое содержимое\r\n" + std::string(40, 'z');
    // In UTF-8 the text has 79 bytes; with the header that makes 87, which rounds up to 96.
    const std::string block = HandScramble(content, 96, 1);
    EXPECT_EQ(UnscrambleModuleContent(block), content);
    EXPECT_EQ(ScrambleModuleContent(content, 32, 1), block);
    // First generator values for seed 1: 0x08088406 * 256 >> 32 = 8.
    EXPECT_EQ(static_cast<uint8_t>(block[8]) ^ static_cast<uint8_t>(content[0]), 8);

    TStoreBytes beyond;
    // The header claims 25 bytes and 24 follow, one too many. The same block with 24 is accepted
    // further down, which fixes the limit from both sides.
    beyond.Int(7).Int(25u ^ 7u).Raw(std::string(24, '\0'));
    EXPECT_THROW(UnscrambleModuleContent(beyond.b), EReadError);
    // Five bytes cannot even hold the eight-byte header.
    EXPECT_THROW(UnscrambleModuleContent("short"), EReadError);
    TStoreBytes fits;
    fits.Int(7).Int(24u ^ 7u).Raw(std::string(24, '\0'));
    EXPECT_EQ(UnscrambleModuleContent(fits.b).size(), 24u);
}

TEST_F(ScriptingEngineStoreTest, ClosedModuleReadsUnderItsBlock) {
    const std::string block = HandScramble(kStoreContentA, 64, 0x12345678);
    TStoreBytes s;
    // The byte after the name marks the module as closed, and the stored length is that of the
    // scrambled block, not of the content inside it.
    s.Int(1).Str("Закрытый").Byte(1).Str("0").Int(static_cast<uint32_t>(block.size())).Raw(block);
    s.Str("").Int(1).Byte(1).Str("0").Str("");
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    LoadEngine(*engine, s.b);
    ASSERT_EQ(engine->Modules().Count(), 1);
    TScriptingEngineModule& module = *engine->Modules().GetModule(0);
    EXPECT_TRUE(module.Closed());
    TMemoryStream content;
    module.ScriptingModule().SaveToStream(content);
    // Saving the inner module gives plain content: the scrambling belongs to the engine's store
    // and not to the module's own stream.
    EXPECT_EQ(test::EngineStreamBytes(content), kStoreContentA);

    // Written again: a fresh seed, the same content, a 32-byte multiple.
    const std::string saved = SaveEngine(*engine);
    // The saved bytes cannot be compared with the built ones because the seed differs, so a second
    // engine reads them and the contents are compared.
    const ComPtr<TScriptingEngine> again = MakeEngine();
    LoadEngine(*again, saved);
    TMemoryStream reread;
    again->Modules().GetModule(0)->ScriptingModule().SaveToStream(reread);
    EXPECT_EQ(test::EngineStreamBytes(reread), kStoreContentA);
    EXPECT_TRUE(again->Modules().GetModule(0)->Closed());

    prompts.prompter->asked.clear();
    // For a closed module the call ends in a message; the text is not opened for editing.
    module.EditSource();
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "Доступ к исходному тексту данного модуля закрыт");
}

TEST_F(ScriptingEngineStoreTest, DefaultNamesSearchTheWholeTree) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    EXPECT_EQ(engine->NewModuleName(), "Модуль1");
    EXPECT_EQ(engine->NewFolderName(), "Папка1");
    TScriptingEngineFolder* const sub = AddEngineFolder(*engine, "Sub");
    // The module sits in a subfolder and still takes the name, so the search does not stop at the
    // root's direct items.
    AddEngineModule(*engine, "Модуль1", sub);
    EXPECT_EQ(engine->NewModuleName(), "Модуль2");
    // A module name does not block a folder name, and case is ignored.
    AddEngineModule(*engine, "папка1", sub);
    EXPECT_EQ(engine->NewFolderName(), "Папка1");
    // A folder of that name does block it, whatever the case of its letters, so the next number is
    // offered.
    AddEngineFolder(*engine, "пАПКА1", sub);
    EXPECT_EQ(engine->NewFolderName(), "Папка2");
    // "модуль2" in the root and "Модуль1" in the subfolder both count, which makes 3 the first
    // free number.
    AddEngineModule(*engine, "модуль2");
    EXPECT_EQ(engine->NewModuleName(), "Модуль3");
    // The lookup ignores case as well and descends from the root into the subfolder.
    EXPECT_EQ(FindScriptingEngineItem(engine->Root(), TEngineItemKind::Module, "МОДУЛЬ1")->Parent(), sub);
}

TEST_F(ScriptingEngineStoreTest, MoveItemPositions) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TScriptingEngineModule* const a = AddEngineModule(*engine, "A");
    TScriptingEngineModule* const b = AddEngineModule(*engine, "B");
    TScriptingEngineFolder* const f = AddEngineFolder(*engine, "F");
    TScriptingEngineModule* const c = AddEngineModule(*engine, "C", f);
    // Joins the one-letter names in item order, so that a whole arrangement compares as one short
    // string.
    const auto names = [](const TScriptingEngineFolder& folder) {
        std::string text;
        for (int i = 0; i < folder.Items().Count(); ++i) text += folder.Items().Item(i)->Name();
        return text;
    };

    // A null folder stands for the root. The flag chooses the side of the target: false puts the
    // item before it, true behind it.
    engine->MoveItem(b, nullptr, false, a); // before A
    EXPECT_EQ(names(engine->Root()), "BAF");
    engine->MoveItem(b, nullptr, true, a); // after A
    EXPECT_EQ(names(engine->Root()), "ABF");
    engine->MoveItem(a, f, true, nullptr); // missing target: first
    EXPECT_EQ(names(*f), "AC");
    EXPECT_EQ(a->Parent(), f);
    // B is in the root and not in F, so it cannot give a position. C goes to the front, just as
    // with no target, even though the flag says behind.
    engine->MoveItem(c, f, true, b); // target in another folder: first
    EXPECT_EQ(names(*f), "CA");
    TScriptingEngineFolder* const g = AddEngineFolder(*engine, "G", f);
    // G lies inside F, so the move would make F its own descendant and cut both off from the root.
    // It is refused and F keeps its parent.
    EXPECT_FALSE(StoreErrorText([&] { engine->MoveItem(f, g, false, nullptr); }).empty());
    EXPECT_EQ(f->Parent(), &engine->Root());
    // Moving only changes places in the tree; the engine's list keeps A, B and C throughout.
    EXPECT_EQ(engine->Modules().Count(), 3);
}

TEST_F(ScriptingEngineStoreTest, DeletingAFolderStopsItsModules) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TScriptingEngineFolder* const f = AddEngineFolder(*engine, "F");
    TScriptingEngineFolder* const g = AddEngineFolder(*engine, "G", f);
    // The smart pointers keep both modules alive past the deletion, so their state can still be
    // read. A lies two levels down, which checks that nested folders are covered.
    const ComPtr<TScriptingEngineModule> a(AddEngineModule(*engine, "A", g));
    const ComPtr<TScriptingEngineModule> b(AddEngineModule(*engine, "B", f));
    AddEngineModule(*engine, "Kept");
    engine->SetAutostart(*a, Variant(true));
    a->ScriptingModule().Start();
    b->ScriptingModule().Start();
    int changes = 0;
    // Set after the preparation, so only the changes made by the deletion are counted.
    engine->SimpleStorage().SetOnChange([&](TObject*) { ++changes; });

    engine->DeleteItem(f);
    EXPECT_FALSE(a->ScriptingModule().Started());
    EXPECT_FALSE(b->ScriptingModule().Started());
    EXPECT_FALSE(a->Parent());
    // Only "Kept" is left in the list and in the root.
    EXPECT_EQ(engine->Modules().Count(), 1);
    EXPECT_EQ(engine->Root().Items().Count(), 1);
    // A was entered for automatic start; its entry has to go with it, or the store would keep an
    // ID that no longer has a module.
    EXPECT_EQ(engine->SimpleStorage().AutostartList().Count(), 0);
    EXPECT_EQ(changes, 3); // two deletions and the layout
}

TEST_F(ScriptingEngineStoreTest, LoadingStopsTheModulesItReplaces) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    const ComPtr<TTestList> app(new TTestList());
    // With its members made global, the script can call Add without a prefix. The list then shows
    // from outside whether the script ran.
    engine->NameSpace().AddItem("App", ComPtr<IUnknown>(static_cast<IDispatch*>(app.Get())), snfGlobalMembers);
    // Held elsewhere (an editor window), the old module would outlive the load.
    const ComPtr<TScriptingEngineModule> old(
        AddEngineModule(*engine, "Old", nullptr, "function Module_WillStop() { Add('stopped'); }"));
    old->ScriptingModule().Start();
    const std::string bytes = TStoreBytes()
                                  .Int(1)
                                  .Module("New", "7", test::EngineModuleContent("P", "var x = 1;"))
                                  .Str("")
                                  .Int(1)
                                  .Byte(1)
                                  .Str("7")
                                  .Str("")
                                  .b;
    LoadEngine(*engine, bytes);
    EXPECT_FALSE(old->ScriptingModule().Started());
    // Exactly one entry: the old module's stop handler ran, and it ran once.
    ASSERT_EQ(app->Items.size(), 1u);
    EXPECT_EQ(app->Items[0], Variant("stopped"));
    ASSERT_EQ(engine->Modules().Count(), 1);
    EXPECT_EQ(engine->Modules().GetModule(0)->Name(), "New");

    // A module that refuses to stop keeps the engine as it was.
    const ComPtr<TScriptingEngineModule> stubborn(
        AddEngineModule(*engine, "Stubborn", nullptr, "function Module_WillStop() { throw new Error('no'); }"));
    stubborn->ScriptingModule().Start();
    // The handler throws, so the module cannot be stopped and the load gives up. "New" and
    // "Stubborn" are both still there, so nothing was cleared before the stop succeeded.
    EXPECT_THROW(LoadEngine(*engine, bytes), Exception);
    EXPECT_TRUE(stubborn->ScriptingModule().Started());
    EXPECT_EQ(engine->Modules().Count(), 2);
}

TEST_F(ScriptingEngineStoreTest, SimpleStorageAutostart) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TScriptingEngineModule* const a = AddEngineModule(*engine, "A");
    // Null is neither on nor off, and this storage refuses it; it also reports further down that
    // it has no default setting.
    EXPECT_EQ(StoreErrorText([&] { engine->SetAutostart(*a, Variant::Null()); }), "Capability not supported");
    engine->SetAutostart(*a, Variant(true));
    // Setting it a second time must not add a second line for the same ID.
    engine->SetAutostart(*a, Variant(true));
    EXPECT_EQ(engine->SimpleStorage().AutostartList().Text(), "0\r\n");
    engine->SetAutostart(*a, Variant(false));
    EXPECT_EQ(engine->SimpleStorage().AutostartList().Count(), 0);
    EXPECT_FALSE(engine->SupportsDefaultAutostart());
    // Although the start was just switched off, the module counts as having its own setting.
    EXPECT_TRUE(engine->HasOwnAutostart(*a));
}

// Records the order in which automatic start is asked about.
class TRecordingStorage final : public TSimpleEngineStorage {
public:
    using TSimpleEngineStorage::TSimpleEngineStorage;
    bool IsAutostart(TScriptingEngineModule& module) override {
        // The name is noted before the base class answers, and the answer is passed on unchanged,
        // so recording does not alter which modules start.
        asked.push_back(module.Name());
        return TSimpleEngineStorage::IsAutostart(module);
    }
    std::vector<std::string> asked;
};

// An engine that differs from the real one only in the storage it creates.
class TRecordingEngine final : public TScriptingEngine {
public:
    using TScriptingEngine::TScriptingEngine;

protected:
    // A virtual call made from the base constructor would not reach this override, so the
    // recording storage depends on the engine creating its storage after construction.
    ComPtr<TScriptingEngineStorage> CreateStorage() override {
        return ComPtr<TScriptingEngineStorage>(new TRecordingStorage(*this));
    }
};

TEST_F(ScriptingEngineStoreTest, AutostartDepthFirstAndFailuresInOwnBox) {
    const ComPtr<TScriptingEngine> engine(new TRecordingEngine(site.Get(), nullptr));
    TScriptingEngineModule* const a = AddEngineModule(*engine, "A");
    TScriptingEngineFolder* const f = AddEngineFolder(*engine, "F");
    TScriptingEngineModule* const b = AddEngineModule(*engine, "B", f);
    // The source breaks off in the middle of a function header, so this module cannot start.
    TScriptingEngineModule* const bad = AddEngineModule(*engine, "Bad", f, "function (");
    TScriptingEngineModule* const c = AddEngineModule(*engine, "C");
    // Placed before B, C comes first in F although it was added last. The order asked about
    // therefore has to follow the tree and not the order of creation.
    engine->MoveItem(c, f, false, b); // F: C B Bad
    for (TScriptingEngineModule* const module : {a, b, bad, c}) engine->SetAutostart(*module, Variant(true));
    auto& storage = dynamic_cast<TRecordingStorage&>(*engine->Storage());
    // Emptied here so that questions asked during the preparation do not count.
    storage.asked.clear();

    engine->RunAutostartModules();
    // The walk enters F where it stands in the root, behind A, and takes its modules in item
    // order.
    EXPECT_EQ(storage.asked, (std::vector<std::string>{"A", "C", "B", "Bad"}));
    EXPECT_TRUE(a->ScriptingModule().Started());
    EXPECT_TRUE(b->ScriptingModule().Started());
    EXPECT_TRUE(c->ScriptingModule().Started());
    EXPECT_FALSE(bad->ScriptingModule().Started());
    // The failing module gives one message box of its own, and the call returns without throwing.
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].caption, "Автозапуск модуля");
    EXPECT_EQ(prompts.prompter->asked[0].flags & MB_ICONMASK, MB_ICONERROR);

    engine->StopScriptingEngineModules();
    EXPECT_FALSE(a->ScriptingModule().Started());
    EXPECT_FALSE(c->ScriptingModule().Started());
}

TEST_F(ScriptingEngineStoreTest, RightsWithAnAccessControl) {
    // Without a provider the control grants nothing.
    TAccessControl control(nullptr, "MODULE", "DB");
    const ComPtr<TScriptingEngine> engine = MakeEngine(&control);
    TStoreBytes s;
    s.Int(1).Module("M", "0123456789ABCDEF", kStoreContentA).Str("").Int(1).Byte(1).Str("0123456789ABCDEF");
    s.Str("0123456789ABCDEF\r\n");
    LoadEngine(*engine, s.b);
    ASSERT_EQ(engine->Modules().Count(), 1);
    TScriptingEngineModule& module = *engine->Modules().GetModule(0);
    ASSERT_TRUE(module.AccessControl());
    EXPECT_EQ(module.AccessControl()->ClassID(), "NOID");
    // The object ID is the first 12 of the module ID's 16 characters. A shorter ID, such as the
    // one set further down, is used whole.
    EXPECT_EQ(module.AccessControl()->ObjectID(), "0123456789AB");
    EXPECT_EQ(module.AccessControl()->ParentControl(), &control);
    // The engine's module and the scripting module inside it share one control object, so both
    // judge rights alike.
    EXPECT_EQ(module.ScriptingModule().AccessControl(), module.AccessControl());

    const std::string noRights = "У Вас нет прав для выполнение данной операции";
    const ComPtr<TScriptingEngineFolder> folder(new TScriptingEngineFolder(*engine, "F"));
    // Adding, moving and deleting are refused with the same text, while starting and running a
    // function share another one.
    EXPECT_EQ(StoreErrorText([&] { engine->AddItem(folder.Get(), nullptr); }), noRights);
    EXPECT_EQ(StoreErrorText([&] { engine->MoveItem(&module, nullptr, false, nullptr); }), noRights);
    EXPECT_EQ(StoreErrorText([&] { engine->DeleteItem(&module); }), noRights);
    EXPECT_EQ(StoreErrorText([&] { module.ScriptingModule().Start(); }), "У Вас нет прав на запуск модуля");
    EXPECT_EQ(StoreErrorText([&] { module.ScriptingModule().ExecuteFunction("P", "F"); }),
              "У Вас нет прав на запуск модуля");

    // Automatic start does not ask for the run right.
    engine->RunAutostartModules();
    EXPECT_TRUE(module.ScriptingModule().Started());
    // The module runs, but stopping it directly needs a right. The engine's own stop below works
    // without one, just as its automatic start did.
    EXPECT_EQ(StoreErrorText([&] { module.ScriptingModule().Stop(); }), "У Вас нет прав на остановку модуля");
    EXPECT_TRUE(module.ScriptingModule().Started());
    engine->StopScriptingEngineModules();
    EXPECT_FALSE(module.ScriptingModule().Started());
    EXPECT_NO_THROW(module.ScriptingModule().Stop()); // stopped: nothing to check

    module.EditSource();
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "У Вас нет прав на редактирование исходного текста модуля");
    EXPECT_FALSE(module.HasRights(kModuleRightView));

    module.SetID("NEW");
    EXPECT_EQ(module.AccessControl()->ObjectID(), "NEW");
    // After the change of ID the inner module must point to the control now in use, whether that
    // was updated or replaced.
    EXPECT_EQ(module.ScriptingModule().AccessControl(), module.AccessControl());

    // No control: every right.
    const ComPtr<TScriptingEngine> open = MakeEngine();
    TScriptingEngineModule* const free = AddEngineModule(*open, "Free");
    EXPECT_FALSE(free->AccessControl());
    EXPECT_TRUE(free->HasRights(kModuleRightEdit | kModuleRightRun | kModuleRightAutostart));
    free->ScriptingModule().Start();
    EXPECT_TRUE(free->ScriptingModule().Started());
    free->ScriptingModule().Stop();
    // The plain pointer does not keep the module alive, so it is not used after the deletion.
    open->DeleteItem(free);
    EXPECT_EQ(open->Modules().Count(), 0);
}

TEST_F(ScriptingEngineStoreTest, ContentChangesReachTheStorage) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TScriptingEngineModule* const a = AddEngineModule(*engine, "A");
    int changes = 0;
    engine->SimpleStorage().SetOnChange([&](TObject*) { ++changes; });
    // A module made by the rig already holds its program as the first item of its root.
    TScriptingModuleItem* const program = a->ScriptingModule().Root().Items().Item(0);
    program->SetName("Renamed");
    // At least one, because a single change in the content may be reported more than once. A
    // change of the engine module's own name is held to exactly one.
    EXPECT_GE(changes, 1);
    changes = 0;
    a->SetName("A2");
    EXPECT_EQ(a->ScriptingModule().ModuleName(), "A2");
    EXPECT_EQ(changes, 1);
    // Setting the name it already has is no change and reports nothing.
    a->SetName("A2");
    EXPECT_EQ(changes, 1);
}

TEST_F(ScriptingEngineStoreTest, NodesShowState) {
    const ComPtr<TScriptingEngine> engine = MakeEngine();
    TScriptingEngineFolder* const f = AddEngineFolder(*engine, "F");
    TScriptingEngineModule* const a = AddEngineModule(*engine, "A", f);
    TScriptingEngineModule* const bad = AddEngineModule(*engine, "Bad", f, "function (");
    engine->SetAutostart(*a, Variant(true));
    a->ScriptingModule().Start();
    // The start has to be tried, since the node's image depends on the error text it may leave
    // behind.
    EXPECT_ANY_THROW(bad->ScriptingModule().Start());

    QTreeWidget tree;
    auto* const node = new QTreeWidgetItem();
    // The node joins the tree before it is filled: Qt ignores a request to expand an item that
    // belongs to no tree widget. The widget also owns the node from here on.
    tree.addTopLevelItem(node);
    f->FillNode(node);
    EXPECT_EQ(node->text(0), "F");
    EXPECT_EQ(node->data(0, TreeImageIndexRole).toInt(), 6);
    EXPECT_TRUE(node->isExpanded());
    ASSERT_EQ(node->childCount(), 2);
    QTreeWidgetItem* const aNode = node->child(0);
    EXPECT_EQ(EngineNodeItem(aNode), a);
    // A is running, open and set to start automatically: the image shows the first two, the
    // overlay the last.
    EXPECT_EQ(aNode->data(0, TreeImageIndexRole).toInt(), 1);
    EXPECT_EQ(aNode->data(0, EngineOverlayRole).toInt(), 1);
    EXPECT_TRUE(aNode->font(0).bold());
    QTreeWidgetItem* const badNode = node->child(1);
    // A failed start keeps its text only when the start itself got so far.
    const int badImage = bad->ScriptingModule().LastStartError().empty() ? 0 : 2;
    EXPECT_EQ(badNode->data(0, TreeImageIndexRole).toInt(), badImage);
    // Without automatic start the role is left unset, so an invalid value is expected and not a
    // zero.
    EXPECT_FALSE(badNode->data(0, EngineOverlayRole).isValid());
    a->SetClosed(true);
    a->ScriptingModule().Stop();
    // The node is set up again by hand before reading it. Automatic start is still on, so the bold
    // font does not stand for that setting.
    a->SetupNode(aNode);
    EXPECT_EQ(aNode->data(0, TreeImageIndexRole).toInt(), 3);
    EXPECT_FALSE(aNode->font(0).bold());
}

TEST_F(ScriptingEngineStoreTest, ImagesAndCursors) {
    TImageList images;
    LoadScriptingEngineImages(images);
    EXPECT_EQ(images.Count(), 14);
    InitScriptingEnginesRes();
    EXPECT_NE(crModuleRun, 0);
    // The two numbers are read only after the initialisation has assigned them, and they follow
    // each other directly.
    EXPECT_EQ(crModuleStop, crModuleRun + 1);
    QCursor cursor;
    // The cursors are also loaded by resource name, which checks that the resources themselves are
    // present.
    EXPECT_TRUE(LoadCursorResource("MODULE_RUN", cursor));
    EXPECT_TRUE(LoadCursorResource("MODULE_STOP", cursor));
}

} // namespace
} // namespace korvo
