// Split panes: the layout along both axes, percent and sizes texts, hiding
// panes by their close buttons and in code, splitter drags with the outline,
// the limits and live resizing, hit tests and hot close buttons, painting,
// and the focus order of the panes' controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRubberBand>
#include <QTest>
#include <QTimer>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "baseui/ScriptedPrompter.h"
#include "baseui/Splitpan.h"
#include "platform/Exceptions.h"
#include "platform/SystemMetrics.h"
#include "platform/gdi/Gdi.h"

namespace korvo::splitpan_test {

QRect AsQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
QPoint CentreOf(const TRect& r) { return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }

QRgb SysRgb(int index) {
    const COLORREF color = GetSysColor(index);
    return qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
}

// A frame with panes made in code, sized as given.
struct TPaneFrameFixture {
    TPaneFrameFixture(TSplitType type, int width, int height, int count) {
        frame.SetSplitType(type);
        frame.resize(width, height);
        for (int i = 0; i < count; ++i) {
            auto* pane = new TPane;
            pane->SetFrame(&frame);
            panes.push_back(pane);
        }
    }
    std::vector<std::pair<int, int>> Layout() const {
        std::vector<std::pair<int, int>> layout;
        for (const TPane* pane : panes) layout.emplace_back(pane->Pos(), pane->Extent());
        return layout;
    }
    TPaneFrame frame;
    std::vector<TPane*> panes;
};

using TLayout = std::vector<std::pair<int, int>>;

struct TLayoutCase {
    const char* Name;
    TSplitType Type;
    int Width, Height;
    const char* Sizes;
    int FirstMinSize;
    TLayout Expected; // Pos, Extent of each pane
};

TEST(SplitpanLayoutTest, PositionsFollowSharesMinimumsAndTheSplitAxis) {
    const TLayoutCase cases[] = {
        {"share", stHSplit, 400, 100, "3500", 17, {{0, 140}, {143, 257}}},
        {"share on heights", stVSplit, 100, 400, "3500", 17, {{0, 140}, {143, 257}}},
        {"minimum wins", stHSplit, 400, 100, "3500", 300, {{0, 300}, {303, 97}}},
        {"last pushed past the edge", stHSplit, 400, 100, "3500", 390, {{0, 390}, {393, 17}}},
        {"three panes", stHSplit, 600, 50, "3000 6000", 17, {{0, 180}, {183, 177}, {363, 237}}},
    };
    for (const TLayoutCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPaneFrameFixture fixture(c.Type, c.Width, c.Height, int(c.Expected.size()));
        fixture.panes[0]->SetMinSize(c.FirstMinSize);
        fixture.frame.SetSizesStr(c.Sizes);
        EXPECT_EQ(fixture.Layout(), c.Expected);
        // The splitter bar is the system's frame width less one.
        EXPECT_EQ(fixture.frame.SplitterWidth(), GetSystemMetrics(c.Type == stHSplit ? SM_CXFRAME : SM_CYFRAME) - 1);
    }
}

TEST(SplitpanLayoutTest, ANewFrameAndPaneHaveTheirDefaults) {
    TPaneFrame frame;
    EXPECT_EQ(frame.size(), QSize(185, 41));
    EXPECT_EQ(frame.SplitType(), stHSplit);
    EXPECT_FALSE(frame.FullResize());
    EXPECT_EQ(frame.HotTimer().interval(), 100);
    TPane pane;
    EXPECT_EQ(pane.MinSize(), GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(pane.BorderStyle(), TPaneBorderStyle::bsSingle);
    EXPECT_TRUE(pane.Ctl3D() && pane.ParentCtl3D() && pane.ParentFont() && pane.CaptionVisible() && pane.Visible());
    EXPECT_FALSE(pane.CloseButton());
    EXPECT_EQ(pane.Frame(), nullptr);
    EXPECT_EQ(pane.Percent(), 100);
}

TEST(SplitpanLayoutTest, PercentRoundsHalvesToEvenAndTheLastPaneReadsAHundred) {
    TPaneFrameFixture fixture(stHSplit, 400, 100, 3);
    TPane* first = fixture.panes[0];
    TPane* last = fixture.panes[2];
    fixture.frame.SetSizesStr("3550 3450");
    EXPECT_EQ(first->Percent(), 36);
    EXPECT_EQ(fixture.panes[1]->Percent(), 34);
    first->SetPercent(25);
    EXPECT_EQ(first->Size(), 2500);
    EXPECT_EQ(first->Extent(), 100);
    last->SetPercent(40);
    EXPECT_EQ(last->Percent(), 100);
    EXPECT_EQ(last->Size(), 10000);
    // A percent beyond the size's range is held at its end instead of wrapping.
    first->SetPercent(std::numeric_limits<int>::max());
    EXPECT_EQ(first->Size(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(last->Extent(), last->MinSize());
    // Without a frame the size is taken as written, and reads a hundred.
    TPane loose;
    loose.SetPercent(35);
    EXPECT_EQ(loose.Size(), 3500);
    EXPECT_EQ(loose.Percent(), 100);
}

TEST(SplitpanLayoutTest, RectanglesOfAPaneWithBorderCaptionAndCloseButton) {
    TPaneFrameFixture fixture(stHSplit, 400, 100, 2);
    TPane* pane = fixture.panes[0];
    pane->SetCloseButton(true);
    fixture.frame.SetSizesStr("3500");
    const TPaneRects r = pane->GetRects();
    EXPECT_EQ(r.Outer, (TRect{0, 0, 140, 100}));
    // Inside the border: 1 all round and one more at the right and bottom.
    EXPECT_EQ(r.Caption.Left, 1);
    EXPECT_EQ(r.Caption.Top, 1);
    EXPECT_EQ(r.Caption.Right, 138);
    const int band = r.Caption.Bottom - r.Caption.Top;
    EXPECT_GT(band, 10); // text height + 8 + 2
    EXPECT_EQ(r.Control, (TRect{1, r.Caption.Bottom, 138, 98}));
    EXPECT_EQ(r.CloseButton.Right, 136);
    EXPECT_EQ(r.CloseButton.Top, 3);
    EXPECT_EQ(r.CloseButton.Bottom, r.Caption.Bottom - 2);
    EXPECT_EQ(r.CloseButton.Right - r.CloseButton.Left, r.CloseButton.Bottom - r.CloseButton.Top);
    EXPECT_EQ(r.Splitter, (TRect{139, 0, 145, 100}));
    EXPECT_EQ(fixture.frame.GetSplitterRect(pane), r.Splitter);
    pane->SetCtl3D(false);
    EXPECT_EQ(fixture.frame.GetSplitterRect(pane, 150), (TRect{149, 0, 156, 100}));

    // Without border and caption band every rectangle is the outer one.
    pane->SetBorderStyle(TPaneBorderStyle::bsNone);
    pane->SetCaptionVisible(false);
    const TPaneRects bare = pane->GetRects();
    EXPECT_EQ(bare.Caption, bare.Outer);
    EXPECT_EQ(bare.Control, bare.Outer);
    EXPECT_EQ(bare.Splitter, (TRect{140, 0, 144, 100}));
}

TEST(SplitpanLayoutTest, ControlsArePlacedAndADestroyedControlIsForgotten) {
    TPaneFrameFixture fixture(stVSplit, 200, 300, 2);
    auto* edit = new QLineEdit(&fixture.frame);
    fixture.panes[1]->SetControl(edit);
    fixture.frame.SetSizesStr("5000");
    EXPECT_EQ(edit->geometry(), AsQRect(fixture.panes[1]->GetRects().Control));
    fixture.frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixture.frame));
    fixture.frame.resize(200, 400);
    EXPECT_EQ(fixture.panes[1]->Pos(), 203);
    EXPECT_EQ(edit->geometry(), AsQRect(fixture.panes[1]->GetRects().Control));
    delete edit;
    EXPECT_EQ(fixture.panes[1]->Control(), nullptr);
}

TEST(SplitpanLayoutTest, RemovingPanesAndRenamingThem) {
    TPaneFrameFixture fixture(stHSplit, 400, 100, 3);
    fixture.frame.SetSizesStr("2000 5000");
    fixture.frame.SetActivePane(fixture.panes[2]);
    fixture.panes[2]->SetFrame(nullptr);
    std::unique_ptr<TPane> removed(fixture.panes[2]);
    EXPECT_EQ(fixture.frame.PaneCount(), 2);
    EXPECT_EQ(fixture.frame.ActivePane(), nullptr);
    EXPECT_EQ(fixture.frame.GetSizesStr(), "2000 10000");
    EXPECT_EQ(fixture.panes[1]->Pos() + fixture.panes[1]->Extent(), 400);
    EXPECT_THROW(fixture.frame.GetPane(2), EListError);
    // A pane freed elsewhere leaves its frame.
    delete fixture.panes[0];
    EXPECT_EQ(fixture.frame.PaneCount(), 1);
    EXPECT_EQ(fixture.frame.GetPane(0), fixture.panes[1]);

    // The caption follows a rename while it is the old name.
    TPane* pane = fixture.panes[1];
    pane->setObjectName("Pane1");
    EXPECT_EQ(pane->Caption(), "Pane1");
    pane->setObjectName("Tables");
    EXPECT_EQ(pane->Caption(), "Tables");
    pane->SetCaption("Таблицы");
    pane->setObjectName("Other");
    EXPECT_EQ(pane->Caption(), "Таблицы");
}

TEST(SplitpanLayoutTest, FontsAndCtl3DComeFromTheFrameUntilThePaneHasItsOwn) {
    TPaneFrameFixture fixture(stHSplit, 400, 100, 2);
    TPane* pane = fixture.panes[0];
    const int band = pane->GetRects().Caption.Bottom;
    QFont big = fixture.frame.font();
    big.setPixelSize(30);
    fixture.frame.setFont(big);
    EXPECT_EQ(pane->Font().pixelSize(), 30);
    EXPECT_GT(pane->GetRects().Caption.Bottom, band);
    QFont small = big;
    small.setPixelSize(8);
    pane->SetFont(small);
    EXPECT_FALSE(pane->ParentFont());
    EXPECT_LT(pane->GetRects().Caption.Bottom, band);
    fixture.frame.setFont(big);
    EXPECT_EQ(pane->Font().pixelSize(), 8);
    pane->SetParentFont(true);
    EXPECT_EQ(pane->Font().pixelSize(), 30);

    fixture.frame.SetCtl3D(false);
    EXPECT_FALSE(pane->Ctl3D());
    pane->SetParentCtl3D(false);
    fixture.frame.SetCtl3D(true);
    EXPECT_FALSE(pane->Ctl3D());
}

TEST(SplitpanSizesTest, SizesTextsRoundTripAndDamagedNumbersAreCapped) {
    TPaneFrameFixture fixture(stHSplit, 600, 50, 3);
    fixture.frame.SetSizesStr("3000 5000");
    EXPECT_EQ(fixture.frame.GetSizesStr(), "3000 5000 10000");
    fixture.frame.SetSizesStr("3500 99999999999 x");
    EXPECT_EQ(fixture.frame.GetSizesStr(), "3500 10000 10000");
    fixture.frame.SetSizesStr("1200");
    EXPECT_EQ(fixture.frame.GetSizesStr(), "1200 10000 10000");
    fixture.frame.SetSizesStr("a=0012;b=4294967296");
    EXPECT_EQ(fixture.frame.GetSizesStr(), "12 10000 10000");

    // A text without digits only lays out again: here after a resize of a
    // frame not shown, which has not been laid out yet.
    TPaneFrameFixture hidden(stHSplit, 400, 50, 2);
    hidden.frame.SetSizesStr("5000");
    hidden.frame.resize(800, 50);
    hidden.frame.SetSizesStr("no digits");
    EXPECT_EQ(hidden.frame.GetSizesStr(), "5000 10000");
    EXPECT_EQ(hidden.Layout(), (TLayout{{0, 400}, {403, 397}}));
}

// A shown frame of three panes, each with an edit, the middle pane with a
// close button.
class SplitpanMouseTest : public ::testing::Test {
protected:
    SplitpanMouseTest() : fixture(stHSplit, 600, 120, 3) {}
    void SetUp() override {
        for (TPane* pane : fixture.panes) {
            auto* edit = new QLineEdit(&fixture.frame);
            pane->SetControl(edit);
            edits.push_back(edit);
        }
        fixture.panes[1]->SetCloseButton(true);
        fixture.frame.SetSizesStr("3000 6000");
        fixture.frame.SetOnResize([this](QObject*) { ++resized; });
        fixture.frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixture.frame));
    }
    TPaneFrame& Frame() { return fixture.frame; }
    TPane* Pane(int i) { return fixture.panes[size_t(i)]; }
    QPoint SplitterPoint(int i) { return CentreOf(Pane(i)->GetRects().Splitter); }

    TPaneFrameFixture fixture;
    std::vector<QLineEdit*> edits;
    int resized = 0;
};

TEST_F(SplitpanMouseTest, TheCloseButtonHidesItsPaneAndTheNeighboursTakeItsRoom) {
    int changes = 0;
    Pane(1)->SetOnChangeVisible([&](QObject* sender) {
        EXPECT_EQ(sender, Pane(1));
        ++changes;
    });
    const QPoint close = CentreOf(Pane(1)->GetRects().CloseButton);
    QTest::mousePress(&Frame(), Qt::LeftButton, {}, close);
    EXPECT_EQ(Frame().MouseState(), 1);
    EXPECT_EQ(Frame().HotPane(), Pane(1));
    EXPECT_EQ(Frame().HotState(), 1);
    QTest::mouseRelease(&Frame(), Qt::LeftButton, {}, close);
    EXPECT_EQ(Frame().MouseState(), 0);
    EXPECT_FALSE(Pane(1)->Visible());
    EXPECT_FALSE(edits[1]->isVisible());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(fixture.Layout()[2], (std::pair<int, int>{183, 417}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Frame().HotPane() == nullptr; }));

    // Shown again in code, then hidden in code: one event each, none for no change.
    Pane(1)->SetVisible(true);
    EXPECT_TRUE(edits[1]->isVisible());
    EXPECT_EQ(changes, 2);
    int firstChanges = 0;
    Pane(0)->SetOnChangeVisible([&](QObject*) { ++firstChanges; });
    Pane(0)->SetVisible(false);
    Pane(0)->SetVisible(false);
    EXPECT_EQ(firstChanges, 1);
    EXPECT_FALSE(edits[0]->isVisible());
    EXPECT_EQ(fixture.Layout()[1], (std::pair<int, int>{0, 360}));
    EXPECT_EQ(fixture.Layout()[2], (std::pair<int, int>{363, 237}));
}

TEST_F(SplitpanMouseTest, AReleaseBesideThePressedButtonKeepsThePane) {
    const TRect button = Pane(1)->GetRects().CloseButton;
    QTest::mousePress(&Frame(), Qt::LeftButton, {}, CentreOf(button));
    const QPoint beside(button.Left - 10, CentreOf(button).y());
    QTest::mouseMove(&Frame(), beside);
    EXPECT_EQ(Frame().HotState(), 0);
    QTest::mouseRelease(&Frame(), Qt::LeftButton, {}, beside);
    EXPECT_TRUE(Pane(1)->Visible());
    EXPECT_EQ(Frame().HotPane(), nullptr);
    EXPECT_FALSE(Frame().HotTimer().isActive());
}

TEST_F(SplitpanMouseTest, DraggingTheSecondSplitterMovesOnlyItsEndAndResizesAfterTheDrop) {
    const QPoint start = SplitterPoint(1);
    ASSERT_EQ(start.x(), 362);
    const QRect outlineAtStart = AsQRect(Frame().GetSplitterRect(Pane(1)));
    QTest::mousePress(&Frame(), Qt::LeftButton, {}, start);
    EXPECT_EQ(Frame().MouseState(), 2);
    QTest::mouseMove(&Frame(), start + QPoint(30, 0));
    EXPECT_TRUE(Frame().DragOutline()->isVisible());
    EXPECT_EQ(Frame().DragOutline()->geometry(), outlineAtStart.translated(30, 0));
    EXPECT_EQ(fixture.Layout()[1], (std::pair<int, int>{183, 177})); // only the outline moves
    QTest::mouseMove(&Frame(), start + QPoint(60, 5));
    EXPECT_EQ(resized, 0);
    QTest::mouseRelease(&Frame(), Qt::LeftButton, {}, start + QPoint(60, 5));
    EXPECT_EQ(resized, 1);
    EXPECT_FALSE(Frame().DragOutline()->isVisible());
    EXPECT_EQ(Frame().MouseState(), 0);
    EXPECT_EQ(fixture.Layout(), (TLayout{{0, 180}, {183, 237}, {423, 177}}));
    EXPECT_EQ(Frame().GetSizesStr(), "3000 7000 10000");

    // The same sizes on another frame give the same pixels.
    TPaneFrameFixture other(stHSplit, 600, 120, 3);
    other.frame.SetSizesStr(Frame().GetSizesStr());
    EXPECT_EQ(other.Layout(), fixture.Layout());
}

TEST_F(SplitpanMouseTest, ADragStopsAtTheMinimumSizes) {
    const QPoint start = SplitterPoint(1);
    QTest::mousePress(&Frame(), Qt::LeftButton, {}, start);
    QTest::mouseMove(&Frame(), QPoint(2, start.y()));
    // The outline stops at the pane's start plus its minimum.
    EXPECT_EQ(Frame().DragOutline()->geometry().left(),
              AsQRect(Frame().GetSplitterRect(Pane(1))).left() + (183 + 17) - start.x());
    QTest::mouseRelease(&Frame(), Qt::LeftButton, {}, QPoint(2, start.y()));
    EXPECT_EQ(Pane(1)->Extent(), Pane(1)->MinSize());
    EXPECT_EQ(Pane(0)->Extent(), 180);

    // To the right the next pane keeps its minimum.
    const QPoint again = SplitterPoint(1);
    QTest::mousePress(&Frame(), Qt::LeftButton, {}, again);
    QTest::mouseRelease(&Frame(), Qt::LeftButton, {}, QPoint(599, again.y()));
    // The limit holds the pointer, which was a few pixels into the bar.
    EXPECT_GE(Pane(2)->Extent(), Pane(2)->MinSize());
    EXPECT_LE(Pane(2)->Extent(), Pane(2)->MinSize() + Frame().SplitterWidth());
    EXPECT_EQ(Pane(2)->Pos() + Pane(2)->Extent(), 600);
    EXPECT_EQ(resized, 2);
}

TEST_F(SplitpanMouseTest, ADragSurvivesItsPaneGoingAndAFrameShrunkToNothing) {
    QTest::mousePress(&Frame(), Qt::LeftButton, {}, SplitterPoint(0));
    Frame().resize(0, 120);
    QTest::mouseRelease(&Frame(), Qt::LeftButton, {}, QPoint(0, 60));
    EXPECT_EQ(Pane(0)->Size(), 3000); // nothing to divide by: the sizes stay
    EXPECT_EQ(resized, 1);
    Frame().resize(600, 120);

    QTest::mousePress(&Frame(), Qt::LeftButton, {}, SplitterPoint(1));
    QTest::mouseMove(&Frame(), SplitterPoint(1) + QPoint(20, 0));
    delete Pane(1);
    EXPECT_EQ(Frame().MouseState(), 0);
    EXPECT_FALSE(Frame().DragOutline()->isVisible());
    QTest::mouseRelease(&Frame(), Qt::LeftButton, {}, QPoint(500, 60));
    EXPECT_EQ(resized, 1);
    EXPECT_EQ(Frame().GetSizesStr(), "3000 10000");
}

TEST_F(SplitpanMouseTest, FullResizeMovesThePanesWhileDragging) {
    Frame().SetFullResize(true);
    const QPoint start = SplitterPoint(0);
    QTest::mousePress(&Frame(), Qt::LeftButton, {}, start);
    QTest::mouseMove(&Frame(), start + QPoint(-60, 0));
    EXPECT_FALSE(Frame().DragOutline()->isVisible());
    EXPECT_EQ(fixture.Layout()[0], (std::pair<int, int>{0, 120}));
    EXPECT_EQ(fixture.Layout()[1], (std::pair<int, int>{123, 237}));
    EXPECT_EQ(resized, 0);
    QTest::mouseRelease(&Frame(), Qt::LeftButton, {}, start + QPoint(-60, 0));
    EXPECT_EQ(resized, 1);
    EXPECT_EQ(Pane(0)->Size(), 2000);
}

TEST_F(SplitpanMouseTest, HitTestTable) {
    Pane(1)->SetCaption("Слои");
    const TPaneRects first = Pane(0)->GetRects();
    const TPaneRects second = Pane(1)->GetRects();
    const TPaneRects third = Pane(2)->GetRects();
    struct {
        QPoint Point;
        int Part;
        TPane* Pane;
    } const cases[] = {
        {CentreOf(first.Caption), 1, Pane(0)},
        {CentreOf(first.CloseButton), 1, Pane(0)}, // no close button on the first pane
        {CentreOf(second.CloseButton), 2, Pane(1)},
        {QPoint(second.Caption.Left + 3, CentreOf(second.Caption).y()), 1, Pane(1)},
        {CentreOf(first.Splitter), 3, Pane(0)},
        {QPoint(second.Splitter.Left, 110), 3, Pane(1)},
        {QPoint(third.Splitter.Left + 1, 50), 0, nullptr}, // the last pane has no splitter
        {CentreOf(first.Control), 0, nullptr},
        {CentreOf(third.Caption), 1, Pane(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Point.x());
        TPane* pane = nullptr;
        EXPECT_EQ(Frame().HitTest(c.Point.x(), c.Point.y(), pane), c.Part);
        EXPECT_EQ(pane, c.Pane);
    }
}

TEST_F(SplitpanMouseTest, HoverMakesACloseButtonHotUntilThePointerLeavesIt) {
    QTest::mouseMove(&Frame(), CentreOf(Pane(1)->GetRects().CloseButton));
    EXPECT_EQ(Frame().HotPane(), Pane(1));
    EXPECT_EQ(Frame().HotState(), 2);
    EXPECT_TRUE(Frame().HotTimer().isActive());
    QTest::mouseMove(&Frame(), CentreOf(Pane(1)->GetRects().Caption) - QPoint(40, 0));
    EXPECT_EQ(Frame().HotState(), 2); // until the timer looks
    EXPECT_TRUE(QTest::qWaitFor([&] { return Frame().HotPane() == nullptr; }));
    EXPECT_EQ(Frame().HotState(), 0);
    EXPECT_FALSE(Frame().HotTimer().isActive());

    // Split cursors over the splitters only.
    QTest::mouseMove(&Frame(), SplitterPoint(0));
    EXPECT_EQ(Frame().cursor().shape(), Qt::SplitHCursor);
    QTest::mouseMove(&Frame(), CentreOf(Pane(0)->GetRects().Caption));
    EXPECT_EQ(Frame().cursor().shape(), Qt::ArrowCursor);
}

TEST_F(SplitpanMouseTest, ACaptionClickFiresTheClickEvent) {
    QObject* clicked = nullptr;
    Pane(2)->SetOnClick([&](QObject* sender) { clicked = sender; });
    QTest::mouseClick(&Frame(), Qt::RightButton, {}, CentreOf(Pane(2)->GetRects().Caption));
    EXPECT_EQ(clicked, nullptr);
    QTest::mouseClick(&Frame(), Qt::LeftButton, {}, CentreOf(Pane(2)->GetRects().Caption));
    EXPECT_EQ(clicked, Pane(2));
}

TEST_F(SplitpanMouseTest, TheDesignerShowsEveryPaneAndSelectsPanesByTheirCaptions) {
    Pane(1)->SetCaption("Слои");
    Pane(1)->SetVisible(false);
    EXPECT_EQ(Pane(2)->Pos(), Pane(0)->Extent() + Frame().SplitterWidth());
    std::vector<TPane*> selected;
    QObject* clicked = nullptr;
    Frame().SetOnDesignerSelect([&](TPane* pane) { selected.push_back(pane); });
    Pane(1)->SetOnClick([&](QObject* sender) { clicked = sender; });

    Frame().SetDesigning(true);
    EXPECT_EQ(fixture.Layout(), (TLayout{{0, 180}, {183, 177}, {363, 237}}));
    TPane* pane = nullptr;
    const TPaneRects second = Pane(1)->GetRects();
    EXPECT_EQ(Frame().HitTest(CentreOf(second.CloseButton).x(), CentreOf(second.CloseButton).y(), pane), 1);
    QTest::mouseClick(&Frame(), Qt::LeftButton, {}, CentreOf(second.CloseButton));
    QTest::mouseClick(&Frame(), Qt::LeftButton, {}, CentreOf(Pane(2)->GetRects().Caption));
    EXPECT_EQ(selected, (std::vector<TPane*>{Pane(1), Pane(2)}));
    EXPECT_EQ(clicked, nullptr);
    EXPECT_EQ(Frame().MouseState(), 0);

    // The designer leaves to the frame its captions and the splitters of all but the last pane.
    const TPaneRects third = Pane(2)->GetRects();
    struct {
        QPoint Point;
        int Answer;
    } const cases[] = {
        {CentreOf(second.Caption), 1},
        {CentreOf(Frame().GetSplitterRect(Pane(0))), 1},
        {CentreOf(Frame().GetSplitterRect(Pane(1))), 1},
        {QPoint(third.Splitter.Left + 1, 50), 0},
        {CentreOf(second.Control), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Frame().DesignHitTest(c.Point.x(), c.Point.y()), c.Answer) << c.Point.x() << "," << c.Point.y();
    // While a splitter is dragged, everywhere.
    QTest::mousePress(&Frame(), Qt::LeftButton, {}, SplitterPoint(0));
    EXPECT_EQ(Frame().DesignHitTest(CentreOf(second.Control).x(), CentreOf(second.Control).y()), 1);
    QTest::mouseRelease(&Frame(), Qt::LeftButton, {}, SplitterPoint(0));

    Frame().SetDesigning(false);
    EXPECT_EQ(Pane(2)->Pos(), Pane(0)->Extent() + Frame().SplitterWidth());
}

TEST(SplitpanDesignTest, RenamingTheFrameRenamesItsOwnersPanesInTheDesigner) {
    test::ScopedPrompter scoped;
    QWidget owner;
    auto* frame = new TPaneFrame(&owner);
    frame->setObjectName("Frame1");
    std::vector<TPane*> panes;
    for (const char* name : {"Frame1Tree", "Frame1Grid", "Other", "Frame1Map"}) {
        auto* pane = new TPane(&owner);
        pane->setObjectName(name);
        pane->SetFrame(frame);
        panes.push_back(pane);
    }
    (new QObject(&owner))->setObjectName("MainMap");
    const auto names = [&] {
        std::vector<std::string> list;
        for (const TPane* pane : panes) list.push_back(pane->objectName().toStdString());
        return list;
    };

    frame->setObjectName("Frame2"); // outside the designer only the frame's name changes
    EXPECT_EQ(names(), (std::vector<std::string>{"Frame1Tree", "Frame1Grid", "Other", "Frame1Map"}));
    frame->setObjectName("Frame1");
    frame->SetDesigning(true);
    frame->setObjectName("Main");
    EXPECT_EQ(names(), (std::vector<std::string>{"MainTree", "MainGrid", "Other", "Frame1Map"}));
    EXPECT_EQ(panes[0]->Caption(), "MainTree"); // the caption follows the name it showed
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text, "A component named MainMap already exists");
}

TEST(SplitpanDesignTest, AFrameBuiltAllAtOnceIsLaidOutOnceAtTheEnd) {
    QWidget window;
    auto* frame = new TPaneFrame(&window);
    frame->resize(400, 100);
    frame->BeginLoading();
    EXPECT_TRUE(frame->Loading());
    auto* edit = new QLineEdit(frame);
    edit->setGeometry(1, 2, 3, 4);
    auto* first = new TPane;
    first->SetFrame(frame);
    first->SetControl(edit);
    (new TPane)->SetFrame(frame);
    first->SetPercent(25);
    frame->SetSplitType(stHSplit);
    EXPECT_EQ(first->Extent(), 0);
    EXPECT_EQ(edit->geometry(), QRect(1, 2, 3, 4));
    frame->Loaded();
    EXPECT_FALSE(frame->Loading());
    EXPECT_EQ(first->Extent(), 100);
    EXPECT_EQ(edit->geometry(), AsQRect(first->GetRects().Control));
}

TEST(SplitpanFocusTest, TabWalksFromPaneToPane) {
    QWidget window;
    auto* frame = new TPaneFrame(&window);
    frame->resize(400, 100);
    // Made in the reverse order, so that the window's own order differs.
    auto* second = new QLineEdit(frame);
    auto* first = new QLineEdit(frame);
    auto* outsider = new QLineEdit(&window);
    outsider->move(0, 120);
    for (QLineEdit* edit : {first, second}) {
        auto* pane = new TPane;
        pane->SetFrame(frame);
        pane->SetControl(edit);
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    ASSERT_TRUE(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(second->hasFocus());
    QTest::keyClick(second, Qt::Key_Tab);
    EXPECT_TRUE(outsider->hasFocus());
}

// Painting, read back from the frame's image.
class SplitpanPaintTest : public ::testing::Test {
protected:
    static QImage Grab(TPaneFrame& frame) { return frame.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static QRgb At(const QImage& image, const QPoint& p) { return image.pixel(p) | 0xFF000000u; }
};

TEST_F(SplitpanPaintTest, AFrameWithoutPanesShowsTheHatchedPlaceholder) {
    TPaneFrame frame;
    frame.resize(64, 40);
    const QImage image = Grab(frame);
    const QRgb line = SysRgb(COLOR_WINDOWFRAME);
    for (const QPoint& corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 39), QPoint(63, 39)})
        EXPECT_EQ(At(image, corner), line);
    // Inside, every row holds the hatch every 8 pixels, shifted by one per row.
    std::vector<int> firstInRow;
    for (int y = 8; y < 16; ++y) {
        int count = 0, first = -1;
        for (int x = 8; x < 56; ++x)
            if (At(image, QPoint(x, y)) == line) {
                ++count;
                if (first < 0) first = x;
            }
        EXPECT_EQ(count, 6) << "row " << y;
        firstInRow.push_back(first);
    }
    const int step = firstInRow[1] - firstInRow[0];
    EXPECT_TRUE(step == 1 || step == -1 || step == 7 || step == -7);
    EXPECT_NE(At(image, QPoint(firstInRow[0] + 1, 8)), line);
}

TEST_F(SplitpanPaintTest, EdgesCaptionSplitterCloseButtonAndControlArea) {
    TPaneFrameFixture fixture(stHSplit, 300, 100, 2);
    TPane* pane = fixture.panes[0];
    pane->SetCaption("Объекты");
    pane->SetCloseButton(true);
    fixture.frame.SetSizesStr("5000");
    const TPaneRects r = pane->GetRects();
    QImage image = Grab(fixture.frame);
    EXPECT_EQ(At(image, QPoint(0, 50)), SysRgb(COLOR_BTNSHADOW));          // sunken outer, left
    EXPECT_EQ(At(image, QPoint(r.Outer.Right - 1, 50)), SysRgb(COLOR_BTNHIGHLIGHT)); // sunken outer, right
    EXPECT_EQ(At(image, QPoint(r.Outer.Right - 2, 50)), SysRgb(COLOR_BTNSHADOW));    // raised inner, right
    EXPECT_EQ(At(image, QPoint(1, r.Caption.Top)), SysRgb(COLOR_BTNHIGHLIGHT));      // caption edge
    EXPECT_EQ(At(image, QPoint(r.CloseButton.Left - 4, r.Caption.Top + 2)), SysRgb(COLOR_BTNFACE));
    EXPECT_EQ(At(image, CentreOf(r.Control)), SysRgb(COLOR_WINDOW));
    EXPECT_EQ(At(image, QPoint(r.Outer.Right + 1, 50)), SysRgb(COLOR_BTNFACE)); // splitter
    // Some caption text in the button text colour, left of the close button.
    bool text = false;
    for (int x = r.Caption.Left + 3; x < r.Caption.Left + 40 && !text; ++x)
        for (int y = r.Caption.Top + 2; y < r.Caption.Bottom - 2; ++y)
            if (At(image, QPoint(x, y)) == SysRgb(COLOR_BTNTEXT)) text = true;
    EXPECT_TRUE(text);
    // The close glyph: its centre in the text colour; no edge while normal.
    const QPoint glyph = CentreOf(r.CloseButton);
    EXPECT_EQ(At(image, glyph), SysRgb(COLOR_BTNTEXT));
    const QPoint buttonCorner(r.CloseButton.Left, r.CloseButton.Top);
    EXPECT_EQ(At(image, buttonCorner), SysRgb(COLOR_BTNFACE));

    // Hot: raised; pressed: sunken.
    fixture.frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixture.frame));
    QTest::mouseMove(&fixture.frame, glyph);
    image = Grab(fixture.frame);
    EXPECT_EQ(At(image, buttonCorner), SysRgb(COLOR_BTNHIGHLIGHT));
    QTest::mousePress(&fixture.frame, Qt::LeftButton, {}, glyph);
    image = Grab(fixture.frame);
    EXPECT_EQ(At(image, buttonCorner), SysRgb(COLOR_BTNSHADOW));
    QTest::mouseRelease(&fixture.frame, Qt::LeftButton, {}, glyph);
    EXPECT_FALSE(pane->Visible());
    // The remaining pane fills the frame.
    image = Grab(fixture.frame);
    EXPECT_EQ(At(image, QPoint(0, 50)), SysRgb(COLOR_BTNSHADOW));
    EXPECT_EQ(At(image, QPoint(150, 90)), SysRgb(COLOR_WINDOW));
}

} // namespace korvo::splitpan_test
