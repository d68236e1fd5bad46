// The toolbar layout store: its stream against bytes written out by hand,
// its preference keys, and capturing and applying the places of the
// toolbars of a main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>

#include "layouts/FigureTestBytes.h"
#include "layouts/PrinterTestRig.h"
#include "layouts/ToolbarInfos.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace korvo {
namespace {

using test::TFigureBytes;

// Fields are filled by position, so the parameters must stay in the order of TToolbarInfo. The
// five numbers are the dock row, the dock position, then the floating left, top and width.
TToolbarInfo ToolbarRecord(std::string name, std::string caption, bool visible, std::string dock, int32_t row,
                           int32_t pos, int32_t left, int32_t top, int32_t width) {
    return {std::move(name), std::move(caption), visible, std::move(dock), row, pos, left, top, width};
}

// A record in its stream form; strings are windows-1251 bytes.
TFigureBytes& ToolbarRecordBytes(TFigureBytes& b, std::string_view name, std::string_view caption, uint8_t visible,
                                 std::string_view dock, std::initializer_list<int32_t> numbers) {
    // The visible flag stands between the caption and the dock name, and the numbers follow as
    // 32-bit values in the order of ToolbarRecord.
    b.Str(name).Str(caption).U8(visible).Str(dock);
    for (int32_t n : numbers) b.I32(n);
    return b;
}

std::string ToolbarStreamBytes() {
    TFigureBytes b;
    // This leading number is not a record count: it is 1 although two records follow. Records
    // simply run to the end of the stream.
    b.I32(1);
    // The caption is given as escaped bytes because this source holds its Cyrillic text in another
    // encoding; loading must turn it into "Вид".
    ToolbarRecordBytes(b, "ViewToolbar", "\xC2\xE8\xE4", 1, "TopDock", {0, 120, 0, 0, 0});
    // A name of 300 characters takes the long form: 254 and a 32-bit length.
    b.U8(254).I32(300).Bytes(std::string(300, 'n'));
    b.Str("Long").U8(0).Str("");
    for (int32_t n : {1, 0, -5, 700, 150}) b.I32(n);
    return b.Data;
}

TEST(ToolbarInfoStore, TheStreamRoundTripsByteForByte) {
    TMemoryStream stream;
    test::LoadFigureStream(stream, ToolbarStreamBytes());
    // Streams and preferences need no main window, so the store is built with a null one here.
    TToolbarInfoManager store(nullptr);
    store.LoadFromStream(stream);
    ASSERT_EQ(store.Infos().size(), 2u);
    EXPECT_EQ(*store.Infos()[0], ToolbarRecord("ViewToolbar", "Вид", true, "TopDock", 0, 120, 0, 0, 0));
    EXPECT_EQ(*store.Infos()[1], ToolbarRecord(std::string(300, 'n'), "Long", false, "", 1, 0, -5, 700, 150));
    TMemoryStream out;
    store.SaveToStream(out);
    EXPECT_EQ(out.View(), ToolbarStreamBytes());
}

TEST(ToolbarInfoStore, EmptyAndShortStreams) {
    TToolbarInfoManager store(nullptr);
    // Obtain adds a record when the name is new and returns a reference to it. This one shows that
    // loading keeps records the stream does not mention.
    store.Obtain("Kept").Caption = "K";
    TMemoryStream stream;
    store.LoadFromStream(stream);
    // A stream with the leading number and nothing after it is valid and adds no records, just
    // like the wholly empty one before it.
    test::LoadFigureStream(stream, TFigureBytes().I32(1).Data);
    store.LoadFromStream(stream);
    ASSERT_EQ(store.Infos().size(), 1u);
    // A record cut short raises the read error and is not taken.
    const std::string bytes = ToolbarStreamBytes();
    // Dropping two bytes leaves half of the last 32-bit number, the floating width of the second
    // record. The first record was read whole and is already in the store when the error is
    // raised, which gives "Kept" and "ViewToolbar".
    test::LoadFigureStream(stream, bytes.substr(0, bytes.size() - 2));
    EXPECT_THROW(store.LoadFromStream(stream), EReadError);
    ASSERT_EQ(store.Infos().size(), 2u);
    EXPECT_EQ(store.Infos()[1]->Name, "ViewToolbar");
    // Loading again updates the records of the same names.
    test::LoadFigureStream(stream, bytes);
    store.LoadFromStream(stream);
    // "ViewToolbar" is updated in place and only the long name is new, so the count goes from 2 to
    // 3 and not to 4.
    EXPECT_EQ(store.Infos().size(), 3u);
}

TEST(ToolbarInfoStore, PreferenceKeysUseUpperCaseHexIndexes) {
    TToolbarInfoManager store(nullptr);
    // Eleven records are the fewest that reach index 10, where a hexadecimal key, ToolbarA, first
    // differs from a decimal one.
    for (int i = 0; i < 11; ++i) store.Obtain("T" + std::to_string(i)).Caption = "C";
    *store.Infos()[10] = ToolbarRecord("Last", "Вид", false, "LeftDock", 2, 30, -5, 700, 150);
    test::TMapPrefs prefs;
    store.WriteToPrefs("K", prefs);
    // The count itself is decimal and is written first, ahead of the first record's name.
    EXPECT_EQ(prefs.values["K\\ToolbarCount"], "11");
    EXPECT_EQ(prefs.order[1], "K\\Toolbar0\\Name");
    const std::pair<const char*, const char*> expected[] = {
        {"K\\ToolbarA\\Name", "Last"},          {"K\\ToolbarA\\Caption", "Вид"},
        {"K\\ToolbarA\\Visible", "0"},          {"K\\ToolbarA\\DocName", "LeftDock"},
        {"K\\ToolbarA\\DocRow", "2"},           {"K\\ToolbarA\\DocPos", "30"},
        {"K\\ToolbarA\\FloatingPosition", "-5 700"}, {"K\\ToolbarA\\FloatingWidth", "150"}};
    for (const auto& [key, value] : expected) EXPECT_EQ(prefs.values[key], value) << key;
    // One key for the count and eight for each record: 1 + 88 = 89. A record has nine fields, but
    // the floating left and top share one key as "-5 700".
    EXPECT_EQ(prefs.values.size(), 1u + 11 * 8);

    TToolbarInfoManager back(nullptr);
    back.ReadFromPrefs("K", prefs);
    ASSERT_EQ(back.Infos().size(), 11u);
    EXPECT_EQ(*back.Infos()[10], *store.Infos()[10]);

    // Defaults: the caption is the name; a position without a blank changes nothing.
    test::TMapPrefs sparse;
    // Toolbar1 has an empty name and is skipped, so a count of 3 yields two records. In " 40 " no
    // blank is left between two numbers once the outer ones are trimmed, so the position is
    // ignored.
    sparse.values = {{"P\\ToolbarCount", "3"}, {"P\\Toolbar0\\Name", "A"}, {"P\\Toolbar1\\Name", ""},
                     {"P\\Toolbar2\\Name", "B"}, {"P\\Toolbar2\\FloatingPosition", " 40 "}};
    TToolbarInfoManager read(nullptr);
    // "B" exists before the read and keeps index 0, while "A" is appended as index 1. Its left of
    // 9 must outlast the unusable position.
    read.Obtain("B").FloatingLeft = 9;
    read.ReadFromPrefs("P", sparse);
    ASSERT_EQ(read.Infos().size(), 2u);
    EXPECT_EQ(*read.Infos()[1], ToolbarRecord("A", "A", true, "", 0, 0, 0, 0, 0));
    EXPECT_EQ(read.Infos()[0]->FloatingLeft, 9);
    EXPECT_EQ(read.Infos()[0]->Caption, "B");
}

class ToolbarInfoWindow : public ::testing::Test {
protected:
    // The store is built on the window, which is declared before it and so outlives it. Two of the
    // toolbar names differ only in case, to catch any comparison that ignores it. The window is
    // shown and exposed first so that the toolbars have real places, and the fixed work area keeps
    // the clamping results independent of the screen.
    ToolbarInfoWindow() : store(&window) {
        for (const char* name : {"ViewToolbar", "viewtoolbar", "FileToolbar"}) {
            auto* bar = new QToolBar(name, &window);
            bar->setObjectName(name);
            bar->addAction("a");
            window.addToolBar(Qt::TopToolBarArea, bar);
        }
        window.resize(600, 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        store.SetWorkArea(0, 0, 800, 600);
    }
    // Looks a toolbar up by its object name, with case; the result is null when there is none.
    QToolBar* Bar(const char* name) { return window.findChild<QToolBar*>(name); }

    QMainWindow window;
    TToolbarInfoManager store;
};

TEST_F(ToolbarInfoWindow, NamesCompareWithCase) {
    store.Obtain("ViewToolbar") = ToolbarRecord("ViewToolbar", "Вид", true, "LeftDock", 0, 0, 0, 0, 0);
    // Only the exact name moves.
    store.ApplyToolbars();
    EXPECT_EQ(window.toolBarArea(Bar("ViewToolbar")), Qt::LeftToolBarArea);
    EXPECT_EQ(window.toolBarArea(Bar("viewtoolbar")), Qt::TopToolBarArea);
    EXPECT_EQ(Bar("ViewToolbar")->windowTitle().toStdString(), "Вид");
}

TEST_F(ToolbarInfoWindow, AMissingDockLeavesTheToolbarFloatingInsideTheWorkArea) {
    // An unknown dock name and an empty one both mean floating. The left of 5000 is pulled back to
    // the margin before the right edge at 800, while the top of 100 already fits and stays.
    store.Obtain("FileToolbar") = ToolbarRecord("FileToolbar", "F", true, "MiddleDock", 0, 0, 5000, 100, 90);
    // The left of -30 becomes 0, and the top of 9000 stops at the margin above the lower edge at
    // 600.
    store.Obtain("viewtoolbar") = ToolbarRecord("viewtoolbar", "v", true, "", 0, 0, -30, 9000, 0);
    store.ApplyToolbars();
    QToolBar* file = Bar("FileToolbar");
    ASSERT_TRUE(file->isFloating());
    EXPECT_EQ(file->geometry().x(), 800 - kToolbarClampMargin);
    EXPECT_EQ(file->geometry().y(), 100);
    EXPECT_EQ(file->width(), 90);
    QToolBar* view = Bar("viewtoolbar");
    ASSERT_TRUE(view->isFloating());
    EXPECT_EQ(view->geometry().topLeft(), QPoint(0, 600 - kToolbarClampMargin));
    // Docked again by a record of a present dock.
    store.Obtain("FileToolbar").DockName = "BottomDock";
    store.ApplyToolbars();
    EXPECT_FALSE(file->isFloating());
    EXPECT_EQ(window.toolBarArea(file), Qt::BottomToolBarArea);
}

TEST_F(ToolbarInfoWindow, CaptureApplyAndDropMissing) {
    store.Obtain("Gone").Caption = "G";
    window.addToolBar(Qt::RightToolBarArea, Bar("FileToolbar"));
    Bar("viewtoolbar")->hide();
    // Lets the window lay its toolbars out again after the move and the hiding, before their
    // places are read.
    QApplication::processEvents();
    store.CaptureToolbars();
    // Capture adds a record for each of the three toolbars beside "Gone", which makes four.
    ASSERT_EQ(store.Infos().size(), 4u);
    EXPECT_EQ(store.Find("FileToolbar")->DockName, "RightDock");
    EXPECT_EQ(store.Find("ViewToolbar")->DockName, "TopDock");
    EXPECT_FALSE(store.Find("viewtoolbar")->Visible);
    // The caption comes from the window title, which the fixture set to the toolbar's name.
    EXPECT_EQ(store.Find("ViewToolbar")->Caption, "ViewToolbar");
    // Records of toolbars the window lacks survive capture and apply.
    store.ApplyToolbars();
    EXPECT_NE(store.Find("Gone"), nullptr);
    EXPECT_EQ(window.toolBarArea(Bar("FileToolbar")), Qt::RightToolBarArea);
    EXPECT_TRUE(Bar("viewtoolbar")->isHidden());
    store.DropMissingToolbars();
    EXPECT_EQ(store.Find("Gone"), nullptr);
    EXPECT_EQ(store.Infos().size(), 3u);
    // Two rows of one dock come back in their order.
    store.Obtain("ViewToolbar") = ToolbarRecord("ViewToolbar", "V", true, "TopDock", 1, 0, 0, 0, 0);
    store.Obtain("viewtoolbar") = ToolbarRecord("viewtoolbar", "v", true, "TopDock", 0, 0, 0, 0, 0);
    store.ApplyToolbars();
    QApplication::processEvents();
    EXPECT_LT(Bar("viewtoolbar")->geometry().y(), Bar("ViewToolbar")->geometry().y());
    store.CaptureToolbars();
    EXPECT_EQ(store.Find("viewtoolbar")->DockRow, 0);
    EXPECT_EQ(store.Find("ViewToolbar")->DockRow, 1);
}

} // namespace
} // namespace korvo
