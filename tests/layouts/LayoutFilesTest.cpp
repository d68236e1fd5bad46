// Layout and picture files against bytes written out by hand for each
// version, the bytes of new documents, the legacy node tree's limits, damaged
// files that must leave the document as it was, and the new-document
// defaults taken from the printers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "baseui/ScriptedPrompter.h"
#include "figures/GridFigures.h"
#include "geometry/Geomet.h"
#include "layouts/FigureTestBytes.h"
#include "layouts/LayoutFiles.h"
#include "layouts/LayoutTestBytes.h"
#include "layouts/PageFormats.h"
#include "layouts/PrinterTestRig.h"
#include "render/UserPrefs.h"
#include "scripting/ScriptPrograms.h"
#include "scripting/ScriptingEngines.h"
#include "scripting/ScriptingModules.h"
#include "scripting/ScriptingTypeLibs.h"
#include "scripting/ZeUIImpl.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::TFigureBytes;

using test::EmptyModuleBytes;
using test::LayoutModuleBytes;
using test::LayoutPageSetupBytes;
using test::LayoutRectBytes;
using test::LayoutTestSource;
using test::LegacyNodeBytes;
using test::ReadLayoutTestFile;
using test::WriteLayoutTestFile;

// The scripting library that script modules are made with, registered in a
// temporary configuration folder.
struct TLayoutScriptingLibrary {
    // The three registrations run before GetScriptingTypeLib, so the library is fetched only once
    // the types, script programs and modules are registered. The members are already built by
    // then, so XDG_CONFIG_HOME points into the temporary folder during all of this.
    TLayoutScriptingLibrary() : configHome("XDG_CONFIG_HOME", config.Path().string()) {
        RegisterZeUITypes();
        RegisterScriptPrograms();
        RegisterScriptingModules();
        Library = GetScriptingTypeLib();
    }
    // Declaration order matters: configHome is initialised from config.Path(), so config has to
    // come first. Destruction runs the other way, with Library released before the environment
    // variable object and the folder go.
    test::TempDir config;
    test::ScopedEnv configHome;
    ComPtr<ITypeLib> Library;
};

// Each test gets its own picture, parameters, script engine and document, while the scripting
// library is made once and shared by the whole suite. Tests load or save through doc and then look
// at picture, params and engine directly, because doc works on those same objects.
class LayoutFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library = std::make_unique<TLayoutScriptingLibrary>(); }
    static void TearDownTestSuite() { library.reset(); }
    static inline std::unique_ptr<TLayoutScriptingLibrary> library;

    // Puts recognisable values in place that differ from what the test files hold: size 1 by 2,
    // format 5, a module named Old. After a load, any of these still present was left alone by the
    // reader, and a changed one came from the file. Tests that loop over files call it again to
    // start each turn from the same state.
    void SetUpDocument(bool isLayout) {
        picture.SetFigureSource(LayoutTestSource(isLayout).Get());
        params.PageOrientation = 1;
        params.PageFormat = 5;
        params.PageFormatIndex = 3;
        params.PageSizeX = 1;
        params.PageSizeY = 2;
        params.ScaleX = 3;
        LoadModuleStore([](TFigureBytes& b) -> TFigureBytes& { return LayoutModuleBytes(b, "Old", "3"); });
    }
    // The builder fills the buffer it is given and its return value is ignored, so both a lambda
    // and a plain function such as EmptyModuleBytes fit. The bytes then go into the engine's
    // storage through a stream, without involving doc.
    template <class F> void LoadModuleStore(F&& build) {
        TFigureBytes bytes;
        build(bytes);
        TMemoryStream stream;
        test::LoadFigureStream(stream, bytes.Data);
        engine->SimpleStorage().LoadFromStream(stream);
    }
    void SetUp() override { SetUpDocument(true); }
    // Runs while the members still exist, so the engine drops its links before doc, engine and
    // picture are destroyed.
    void TearDown() override { engine->ReleaseLinks(); }

    // Each name is followed by a semicolon, so one module gives "Old;" and an engine without
    // modules gives an empty string.
    std::string ModuleNames() {
        std::string names;
        for (int i = 0; i < engine->Modules().Count(); ++i)
            names += engine->Modules().GetModule(i)->Name() + ";";
        return names;
    }
    // What the document holds, as one text to compare.
    std::string DocumentState() {
        // Writing the document as a layout puts the page setup, the figures and the module store
        // into one byte string, even when a test works with a picture file. Module names, file
        // name, modified flag and ScaleX are appended because the stream does not show them; a
        // failed load that touched any of these makes the texts differ.
        TMemoryStream stream;
        WriteLayoutStream(stream, true, params, picture, &engine->SimpleStorage());
        return std::string(stream.View()) + "|" + ModuleNames() + "|" + doc.FileName() + "|" +
               (doc.Modified() ? "m" : "-") + std::to_string(params.ScaleX);
    }

    test::ScopedPrompter prompts;
    test::TempDir dir;
    TVectImage picture;
    TLayoutPrintParams params;
    ComPtr<TScriptingEngine> engine{new TScriptingEngine(nullptr, nullptr)};
    // Declared last because it is built from picture, params and the raw engine pointer. It is
    // therefore also destroyed first, before the objects it refers to.
    TLayoutDocument doc{picture, params, engine.Get()};
};

// Says which optional parts a file of this version carries. In the table the legacy tree appears
// from 268 to 273, the page setup from 266 and the modules from 278.
struct LayoutGoldenCase {
    uint16_t version;
    bool legacyTree;
    bool pageSetup;
    bool modules;
};

// The parts are written in the order the reader expects them: version, legacy tree, page setup,
// picture header, figure, modules. A part that is read when absent, or skipped when present,
// shifts all that follows, so the later checks on the rectangle and the modules also prove the
// earlier parts were consumed exactly.
TEST_F(LayoutFilesTest, GoldenFilesOfEachVersion) {
    const LayoutGoldenCase cases[] = {
        {265, false, false, false}, {266, false, true, false}, {268, true, true, false},
        {270, true, true, false},   {273, true, true, false},  {274, false, true, false},
        {277, false, true, false},  {278, false, true, true},  {284, false, true, true},
        {300, false, true, true}, // newer: read like 284
    };
    for (const LayoutGoldenCase& c : cases) {
        SCOPED_TRACE(c.version);
        // Without this reset, values loaded for the previous version would satisfy the checks of
        // the next one. The modified flag is then set so that the load has something to clear.
        SetUpDocument(true);
        doc.SetModified(true);
        TFigureBytes b;
        b.I16(int16_t(c.version));
        if (c.legacyTree) {
            // Nodes are written parent first, each with its child count and optionally a text
            // length. The root announces 2 children, the first of them has 1 child with a text of
            // length 5, and the second announces -1, which has to be read as no children for the
            // next part to be found.
            LegacyNodeBytes(b, 2);    // root
            LegacyNodeBytes(b, 1, 0); // first child
            LegacyNodeBytes(b, 0, 5); // its child
            LegacyNodeBytes(b, -1);   // second child
        }
        if (c.pageSetup) LayoutPageSetupBytes(b, 0, 4, 2, 0.42, 0.297);
        b.Bytes(test::PictureHeaderBytes(1, 0, 0, 0.42, 0.297).Data);
        LayoutRectBytes(b, c.version);
        if (c.modules) LayoutModuleBytes(b, "New", "7");
        const std::string name = dir / "golden.afr";
        WriteLayoutTestFile(name, b.Data);

        doc.LoadFromFile(name);
        // The stream version is global state. Reading a 265 file must not leave 265 behind, or
        // later reads and writes would use the wrong format.
        EXPECT_EQ(Geomet::StreamVersion, 284);
        ASSERT_EQ(picture.Count(), 1);
        auto* rect = dynamic_cast<TRectFigure*>(picture.GetFigure(0));
        ASSERT_TRUE(rect);
        EXPECT_DOUBLE_EQ(rect->Rect().X2, 0.05);
        EXPECT_EQ(rect->Pen().Color, 0xFFu);
        // Figure names are part of the format from 277 on; a figure from an older file ends up
        // with an empty name.
        EXPECT_EQ(rect->Name(), c.version >= 277 ? "R" : "");
        // The frame comes from the picture header, so it is checked for version 265 too, which has
        // no page setup.
        EXPECT_DOUBLE_EQ(picture.Margins().X2, 0.42);
        if (c.pageSetup) {
            EXPECT_EQ(params.PageOrientation, 0);
            EXPECT_EQ(params.PageFormat, 4);
            EXPECT_EQ(params.PageFormatIndex, 2);
            EXPECT_DOUBLE_EQ(params.PageSizeX, 0.42);
            EXPECT_DOUBLE_EQ(params.PageSizeY, 0.297);
        } else {
            // Version 265 has no page setup, so the values from SetUpDocument stay. For a layout,
            // the picture's frame does not replace them.
            EXPECT_EQ(params.PageOrientation, 1);
            EXPECT_EQ(params.PageFormat, 5);
            EXPECT_DOUBLE_EQ(params.PageSizeX, 1);
        }
        EXPECT_DOUBLE_EQ(params.ScaleX, 3); // not part of the file
        // A file without a module part leaves the engine's modules in place instead of clearing
        // them.
        EXPECT_EQ(ModuleNames(), c.modules ? "New;" : "Old;");
        EXPECT_FALSE(doc.Modified());
        EXPECT_EQ(doc.FileName(), name);
    }
    EXPECT_TRUE(prompts.prompter->asked.empty());
}

TEST_F(LayoutFilesTest, NewA4LayoutAndPictureBytes) {
    params.PageOrientation = zepoPortrait;
    ASSERT_TRUE(SetFixedPageFormat(params, zepfMetric, zepfmA4));
    // Has to follow SetFixedPageFormat, since it copies the page size worked out there into the
    // picture's frame.
    SetPictureFrameFromPage(picture, params);
    LoadModuleStore(EmptyModuleBytes);

    TFigureBytes layout;
    // The first two bytes are 284 in little-endian order: 0x011C. Next come orientation 0, format
    // 4 and index 1 as four bytes. The explicit length 6 is needed because a plain C string would
    // end at the first zero byte.
    layout.Bytes("\x1c\x01").Bytes(std::string("\x00\x04\x01\x00\x00\x00", 6)).F64(0.21).F64(0.297);
    layout.Rect(0, 0, 0.21, 0.297).I16(0);
    EmptyModuleBytes(layout);
    // The sum is 2 for the version, 22 for the page setup (1 + 1 + 4 + 8 + 8), 32 for the frame, 2
    // for the figure count and 10 for the empty module part.
    ASSERT_EQ(layout.Data.size(), 68u);

    const std::string name = dir / "new.afr";
    doc.SetModified(true);
    doc.SaveToFile(name);
    EXPECT_EQ(ReadLayoutTestFile(name), layout.Data);
    EXPECT_FALSE(doc.Modified());
    EXPECT_EQ(doc.FileName(), name);

    // The same document as a picture: no page setup.
    TVectImage pictureOnly;
    pictureOnly.SetFigureSource(LayoutTestSource(false).Get());
    pictureOnly.SetMargins(picture.Margins());
    TLayoutPrintParams unused;
    // There is no engine here, yet the file must still end with an empty module part, as the
    // expected bytes below show.
    TLayoutDocument pictureDoc(pictureOnly, unused, nullptr);
    const std::string pictureName = dir / "new.alp";
    pictureDoc.SaveToFile(pictureName);
    TFigureBytes bytes;
    bytes.Bytes("\x1c\x01").Rect(0, 0, 0.21, 0.297).I16(0);
    EmptyModuleBytes(bytes);
    // 22 bytes fewer than the layout, exactly the size of the page setup.
    ASSERT_EQ(bytes.Data.size(), 46u);
    EXPECT_EQ(ReadLayoutTestFile(pictureName), bytes.Data);
}

TEST_F(LayoutFilesTest, PictureFileTakesThePageFromItsFrame) {
    SetUpDocument(false);
    TFigureBytes b;
    b.I16(284).Bytes(test::PictureHeaderBytes(0, 0.01, 0.02, 0.11, 0.07).Data);
    LayoutModuleBytes(b, "New", "7");
    const std::string name = dir / "p.alp";
    WriteLayoutTestFile(name, b.Data);
    doc.LoadFromFile(name);
    EXPECT_EQ(params.PageFormat, zepfCustom);
    // The size is the frame's extent, not its far corner: 0.11 - 0.01 = 0.10 wide and 0.07 - 0.02
    // = 0.05 high. The subtraction is not exact in binary, hence the tolerance.
    EXPECT_NEAR(params.PageSizeX, 0.10, 1e-12);
    EXPECT_NEAR(params.PageSizeY, 0.05, 1e-12);
    EXPECT_EQ(params.PageOrientation, 1); // the rest of the page setup stays
    EXPECT_EQ(ModuleNames(), "New;");
}

TEST_F(LayoutFilesTest, FailedReadsChangeNothing) {
    TFigureBytes good;
    good.I16(284);
    LayoutPageSetupBytes(good, 0, 4, 1, 0.21, 0.297);
    good.Bytes(test::PictureHeaderBytes(1).Data);
    LayoutRectBytes(good, 284);
    LayoutModuleBytes(good, "New", "7");

    // Each entry fails at a later stage of reading. The page setup is 22 bytes, so 2 + 21 stops
    // one byte short of it. 2 + 22 + 34 keeps everything up to the picture header, which announces
    // one figure, and then gives figure type 0x63. The last entry loses 3 bytes of the modules,
    // when page setup and figures have already been read and must still not reach the document.
    const std::map<std::string, std::string> damaged{
        {"empty", ""},
        {"half a version", std::string("\x1c", 1)},
        {"short page setup", good.Data.substr(0, 2 + 21)},
        {"unknown figure", good.Data.substr(0, 2 + 22 + 34) + std::string("\x63\x00", 2)},
        {"cut in the modules", good.Data.substr(0, good.Data.size() - 3)},
    };
    const std::string name = dir / "bad.afr";
    doc.SetModified(true);
    // Taken after the modified flag is set, so a failed load that clears the flag is noticed as
    // well.
    const std::string before = DocumentState();
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        WriteLayoutTestFile(name, bytes);
        EXPECT_THROW(doc.LoadFromFile(name), std::exception);
        EXPECT_EQ(Geomet::StreamVersion, 284);
        EXPECT_EQ(DocumentState(), before);
    }
    EXPECT_THROW(doc.LoadFromFile(dir / "missing.afr"), std::exception);
    EXPECT_EQ(DocumentState(), before);
}

TEST_F(LayoutFilesTest, LegacyTreeDepthAndLengths) {
    // Builds a chain in which each node has a single child and the deepest has none, so depth
    // equals the number of nodes. The four bytes of "tail" stand for whatever follows the tree in
    // a file.
    const auto tree = [](int depth, int32_t textLength) {
        TFigureBytes b;
        for (int level = 1; level <= depth; ++level)
            LegacyNodeBytes(b, level < depth ? 1 : 0, textLength);
        return b.Data + "tail";
    };
    // 64 levels are the deepest tree accepted; one more is refused. The length of 1 makes the
    // reader step over texts on each level too.
    struct Case {
        int depth;
        int32_t length;
        bool ok;
    } cases[] = {{1, 0, true}, {64, 1, true}, {65, 1, false}};
    for (const Case& c : cases) {
        TMemoryStream stream;
        test::LoadFigureStream(stream, tree(c.depth, c.length));
        if (c.ok) {
            SkipLegacyLayoutTree(stream);
            // Exactly the tail must remain: fewer bytes would mean the reader ran past the tree,
            // more that it stopped early.
            EXPECT_EQ(stream.Size() - stream.Position(), 4) << c.depth;
        } else {
            EXPECT_THROW(SkipLegacyLayoutTree(stream), EReadError) << c.depth;
        }
    }
    // A text length past the end, and a negative one.
    for (const int32_t length : {1000, -1}) {
        TFigureBytes b;
        // The text length is the first field of a node. 1000 claims far more than the three bytes
        // that follow, and -1 must be refused, not used to move backwards.
        b.I32(length).Bytes("abc");
        TMemoryStream stream;
        test::LoadFigureStream(stream, b.Data);
        EXPECT_THROW(SkipLegacyLayoutTree(stream), EReadError) << length;
    }
}

TEST_F(LayoutFilesTest, FailedSaveKeepsTheOldFile) {
    const std::string name = dir / "keep.afr";
    doc.SaveToFile(name);
    const std::string saved = ReadLayoutTestFile(name);
    // A folder where the file should go: the temporary file cannot be
    // renamed over it and is removed.
    std::filesystem::create_directory(dir / "taken.afr");
    // The document now differs from the saved file, so a failed save that wrote to keep.afr after
    // all would show in the comparison below.
    picture.Add(std::make_unique<TRectFigure>());
    doc.SetModified(true);
    // The two paths fail at different moments: in the missing folder no file can be created at
    // all, while for taken.afr the data is written and only the final rename fails.
    for (const std::string& bad : {dir / "no-such-folder/x.afr", dir / "taken.afr"}) {
        EXPECT_THROW(doc.SaveToFile(bad), std::exception) << bad;
        // The modified flag and the file name may change only after a successful save; otherwise
        // the user could close the document believing it was stored.
        EXPECT_TRUE(doc.Modified());
        EXPECT_EQ(doc.FileName(), name);
    }
    EXPECT_EQ(ReadLayoutTestFile(name), saved);
    // Nothing but the file and the folder is left.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    EXPECT_EQ(entries, 2);
}

TEST_F(LayoutFilesTest, DamagedLayoutsWithATableLeaveTheDocument) {
    LoadModuleStore(EmptyModuleBytes);
    picture.SetMargins({0, 0, 0.21, 0.297});
    auto table = std::make_unique<TGridFigure>();
    table->SetBounds({0.01, 0.01, 0.1, 0.05});
    table->SetText(0, 0, "a\tb");
    table->SetText(1, 1, "\"q\"");
    table->Formats().FindOrAdd(1, -1).GetOrCreateElement(geColWidth) = 0.03;
    table->Formats().FindOrAdd(0, 1).GetOrCreateElement(geFont);
    picture.Add(std::move(table));
    const std::string good = dir / "good.afr";
    doc.SaveToFile(good);
    const std::string bytes = ReadLayoutTestFile(good);
    // Reading the file back makes the document equal to what the reader produces and gives it this
    // file's name. The rounds below reload the same file and compare with that state, so it has to
    // be the starting point.
    doc.LoadFromFile(good);
    ASSERT_EQ(picture.Count(), 1);

    doc.SetModified(true);
    const std::string before = DocumentState();
    const std::string name = dir / "cut.afr";
    int failures = 0;
    // Tries every proper prefix, from the empty file to one lacking just its last byte. None may
    // load, because the format has no optional end at this version.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        WriteLayoutTestFile(name, std::string_view(bytes).substr(0, cut));
        try {
            doc.LoadFromFile(name);
            ADD_FAILURE() << "a cut at " << cut << " was read";
        } catch (const std::exception&) {
            ++failures;
        }
        // A fatal check, since once the document has changed all further cuts would be compared
        // with a spoilt state.
        ASSERT_EQ(DocumentState(), before) << cut;
        ASSERT_EQ(Geomet::StreamVersion, 284);
    }
    EXPECT_EQ(failures, int(bytes.size()));

    // The fixed seed makes all 400 rounds repeatable, so a failing position can be reproduced.
    std::mt19937 random(151);
    for (int round = 0; round < 400; ++round) {
        std::string flipped = bytes;
        const size_t at = random() % flipped.size();
        // The mask is 1 to 255 and never 0, so the chosen byte always changes.
        flipped[at] = char(uint8_t(flipped[at]) ^ uint8_t(1 + random() % 255));
        WriteLayoutTestFile(name, flipped);
        // Unlike a cut, a changed byte can still give a readable file, for example with another
        // coordinate, so success is accepted. Only a load that throws must leave the document
        // unchanged.
        try {
            doc.LoadFromFile(name);
        } catch (const std::exception&) {
            ASSERT_EQ(DocumentState(), before) << at;
        }
        ASSERT_EQ(Geomet::StreamVersion, 284);
        // Back to the document state every round compares with.
        doc.LoadFromFile(good);
        // A successful load clears the flag, but the state to compare with was taken with it set.
        doc.SetModified(true);
        ASSERT_EQ(DocumentState(), before);
    }
}

// A table bounded in one direction only, as the program's own writer puts it
// in a layout: no columns and 2^31 - 1 rows of no height, or the other way
// round. The reader refuses it with its own error and the document stays.
TEST_F(LayoutFilesTest, ATableUnboundedInOneDirectionIsRefused) {
    LoadModuleStore(EmptyModuleBytes);
    doc.SetModified(true);
    const std::string before = DocumentState();
    const std::string name = dir / "unbounded.afr";
    for (const bool columns : {false, true}) {
        SCOPED_TRACE(columns);
        // The table goes into a separate picture, so the document under test never holds it and
        // its state can be compared before and after.
        TVectImage written;
        written.SetFigureSource(LayoutTestSource(true).Get());
        auto table = std::make_unique<TGridFigure>();
        table->SetBounds({0.01, 0.01, 0.1, 0.05});
        table->SetColCount(columns ? 0x7FFFFFFF : 0);
        table->SetRowCount(columns ? 0 : 0x7FFFFFFF);
        table->ColFormat().GetOrCreateElement(geColWidth) = 0.0;
        table->RowFormat().GetOrCreateElement(geRowHeight) = 0.0;
        written.Add(std::move(table));
        TMemoryStream stream;
        WriteLayoutStream(stream, true, params, written, nullptr);
        WriteLayoutTestFile(name, stream.View());
        // Caught by hand because the message is checked too. An exception of another type is not
        // caught here and fails the test.
        try {
            doc.LoadFromFile(name);
            ADD_FAILURE() << "loaded";
        } catch (const EReadError& error) {
            EXPECT_EQ(error.Message(), "Некорректный размер таблицы: 2147483647");
        }
        EXPECT_EQ(DocumentState(), before);
        EXPECT_EQ(Geomet::StreamVersion, 284);
    }
}

TEST_F(LayoutFilesTest, NewDocumentKeepsParametersAndModules) {
    picture.Add(std::make_unique<TRectFigure>());
    int replacing = 0;
    // Attached before the save, so a count of 1 shows that NewDocument calls it once and
    // SaveToFile not at all.
    doc.OnReplacing = [&] { ++replacing; };
    // Gives the document a file name first; otherwise the empty name expected later would prove
    // nothing.
    doc.SaveToFile(dir / "n.afr");
    doc.SetModified(true);
    doc.NewDocument();
    EXPECT_EQ(replacing, 1);
    EXPECT_EQ(picture.Count(), 0);
    EXPECT_EQ(doc.FileName(), "");
    EXPECT_FALSE(doc.Modified());
    EXPECT_DOUBLE_EQ(params.ScaleX, 3);
    EXPECT_EQ(ModuleNames(), "Old;");
}

TEST_F(LayoutFilesTest, PageSetupChangesFromScripts) {
    struct Case {
        uint8_t orientation, format;
        int32_t index;
        double x, y;
    } cases[] = {
        {0, zepfMetric, zepfmA3, 0.297, 0.42},
        {1, zepfMetric, zepfmA3, 0.42, 0.297},
        {0, zepfStandard, zepfsLegal, 0.2159, 0.3556},
        {0, zepfCustom, 4, 1, 2},      // kind 0 keeps the size
        {0, zepfMetric, 6, 1, 2},      // no such entry: kept
        {0, zepfFromPrinter, 0, 1, 2}, // no printer: no papers
    };
    for (const Case& c : cases) {
        // The size is set back to 1 by 2 on each turn, so finding 1 by 2 afterwards means the size
        // was kept. Orientation 1 swaps the sides: A3 turns from 0.297 by 0.42 into 0.42 by 0.297.
        params.PageSizeX = 1;
        params.PageSizeY = 2;
        params.PageOrientation = c.orientation;
        params.PageFormat = c.format;
        params.PageFormatIndex = c.index;
        doc.SetModified(false);
        doc.PageSetupChanged(nullptr);
        // The document counts as modified even in the cases where the size stays as it was.
        EXPECT_TRUE(doc.Modified());
        EXPECT_DOUBLE_EQ(params.PageSizeX, c.x) << int(c.format) << " " << c.index;
        EXPECT_DOUBLE_EQ(params.PageSizeY, c.y) << int(c.format) << " " << c.index;
    }
    // The last case left the format at zepfFromPrinter and the size at 1 by 2. Passing that same
    // size must keep the format, while the different width in the next call turns it into a custom
    // one.
    SetLayoutPageSize(params, params.PageSizeX, params.PageSizeY);
    EXPECT_EQ(params.PageFormat, zepfFromPrinter); // the same size changes nothing
    SetLayoutPageSize(params, 0.5, params.PageSizeY);
    EXPECT_EQ(params.PageFormat, zepfCustom);
    EXPECT_EQ(params.PageFormatIndex, 0);
    EXPECT_DOUBLE_EQ(params.PageSizeX, 0.5);
}

TEST(LayoutDefaultsTest, NewParametersFollowTheCurrentPrinter) {
    test::TPdfPrinterRig rig;
    // The paper is 300 by 200 millimetres, which the parameters hold in metres as 0.3 and 0.2.
    rig.Source().Put(test::TPdfPrinterRig::Printer("Wide", 100, 300, 200));
    rig.Source().SetDefault("Wide");
    TPrinterList& printers = GetPrinterList();
    ASSERT_TRUE(printers.Current());

    TLayoutPrintParams params;
    // Set beforehand so the check below shows that initialising resets it, not merely that false
    // is the default.
    params.PrintToFile = true;
    InitNewLayoutPrintParams(params, printers);
    EXPECT_EQ(params.PageFormat, 0);
    EXPECT_NEAR(params.PageSizeX, 0.3, 1e-3);
    EXPECT_NEAR(params.PageSizeY, 0.2, 1e-3);
    const TUnprintableMargins margins = GetPrinterUnprintableMargins(printers.Current());
    EXPECT_DOUBLE_EQ(params.MarginX1, margins.Left);
    // Y runs upwards, so the first Y margin is the bottom one and the second the top.
    EXPECT_DOUBLE_EQ(params.MarginY1, margins.Bottom);
    EXPECT_DOUBLE_EQ(params.MarginX2, margins.Right);
    EXPECT_DOUBLE_EQ(params.MarginY2, margins.Top);
    EXPECT_TRUE(params.RasterizerUsePrinterDC);
    EXPECT_FALSE(params.PrintToFile);
    EXPECT_DOUBLE_EQ(params.ScaleX, 1);

    TVectImage picture;
    SetPictureFrameFromPage(picture, params);
    EXPECT_DOUBLE_EQ(picture.Margins().X2, params.PageSizeX);
    EXPECT_DOUBLE_EQ(picture.Margins().Y2, params.PageSizeY);

    // Saved settings of the printer: the page is its paper less the margins.
    test::TMapPrefs prefs;
    TLayoutPrintParams saved;
    saved.ScaleX = 2;
    saved.MarginX1 = 0.01;
    saved.MarginX2 = 0.02;
    saved.MarginY1 = 0.03;
    saved.MarginY2 = 0.04;
    // Stored under the name of the current printer, which is how RefineLayoutPrintParams finds
    // these settings again.
    SavePrintSettings(&prefs, "Wide", saved);
    TLayoutPrintParams refined = params;
    RefineLayoutPrintParams(refined, printers, &prefs);
    EXPECT_DOUBLE_EQ(refined.ScaleX, 2);
    const Geomet::TDPoint paper = printers.Current()->GetPaperSize();
    // Both margins of a direction are taken off the paper: 0.01 + 0.02 = 0.03 across and 0.03 +
    // 0.04 = 0.07 down, leaving about 0.27 by 0.13.
    EXPECT_DOUBLE_EQ(refined.PageSizeX, paper.X - 0.03);
    EXPECT_DOUBLE_EQ(refined.PageSizeY, paper.Y - 0.07);

    // Without preferences: multipliers 1, no margins, the page kept.
    refined = params;
    // A value other than 1 makes the reset visible. The margins copied from params are the
    // printer's unprintable ones, and they are replaced by 0 as well.
    refined.ScaleX = 5;
    RefineLayoutPrintParams(refined, printers, nullptr);
    EXPECT_DOUBLE_EQ(refined.ScaleX, 1);
    EXPECT_DOUBLE_EQ(refined.MarginX1, 0);
    EXPECT_DOUBLE_EQ(refined.MarginY2, 0);
    EXPECT_DOUBLE_EQ(refined.PageSizeX, params.PageSizeX);
}

TEST(LayoutDefaultsTest, WithoutPrintersTheVirtualA4Printer) {
    test::TPdfPrinterRig rig;
    TPrinterList& printers = GetPrinterList();
    // The rig has been given no printer, so there is no current one and the page size has to come
    // from the list's virtual printer.
    ASSERT_FALSE(printers.Current());
    TLayoutPrintParams params;
    InitNewLayoutPrintParams(params, printers);
    const Geomet::TDPoint paper = printers.Virtual()->GetPaperSize();
    EXPECT_DOUBLE_EQ(params.PageSizeX, paper.X);
    EXPECT_DOUBLE_EQ(params.PageSizeY, paper.Y);
    // The comparison with the virtual printer alone would accept any paper; this pins the width to
    // that of A4, within 2 millimetres.
    EXPECT_NEAR(params.PageSizeX, 0.21, 0.002);
}

} // namespace
} // namespace korvo
