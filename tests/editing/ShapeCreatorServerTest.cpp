// The shape creator started by the layer editor in a project map window over
// a database on the built KorvoServer: clicks, right angles, arcs, Esc and
// "Разрыв", the vertex limits, and the written object as a second session
// reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ShapeCreatorTestRig.h"
#include "baseui/MenuUtils.h"

namespace korvo::editing_test {
namespace {

class ShapeCreatorServerTest : public ShapeCreatorFixture {};

TEST_F(ShapeCreatorServerTest, ModesNineAndTenStartTheCreatorOnTheContextPage) {
    TStyle* style = CreationStyle("Линии", Options(1, 0));
    TShapeCreator& creator = Start(style, zescSuppressNewObjectSelection);
    EXPECT_EQ(editor_.HandlerMode(), lhmCreateObject);
    EXPECT_EQ(creator.Window(), window_.get());
    EXPECT_EQ(requested_, std::vector<std::string>{"Координаты"});
    EXPECT_EQ(creator.ContextPage(), &page_);
    EXPECT_EQ(creator.Form().Panel->parentWidget(), page_.Content());
    EXPECT_FALSE(creator.AddShape());
    const std::string id = AddObject(WorldBox(10, 10, 20, 20), style);
    editor_.StartShapeCreation(id, style, 0);
    auto* second = dynamic_cast<TShapeCreator*>(editor_.Handler());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(editor_.HandlerMode(), lhmCreateShape);
    EXPECT_TRUE(second->AddShape());
    EXPECT_EQ(second->ObjectID(), id);
    EXPECT_EQ(released_, std::vector<TContextPage*>{&page_});
    // "Выйти из режима создания" takes the creator out of the window.
    second->ExecuteCreatorCommand(sccExit);
    Pump();
    EXPECT_EQ(editor_.HandlerMode(), lhmNone);
}

TEST_F(ShapeCreatorServerTest, ClicksNearTheLastPointAddNothingAndTheStartClosesTheContour) {
    TStyle* style = CreationStyle("Замкнутые", Options(0, 1));
    TShapeCreator& creator = Start(style);
    const double tol = 0.5 * Pixel();
    ClickAt({80, 80});
    const TDPoint start = creator.SegmentStart();
    EXPECT_EQ(creator.DirectionMode(), 0);
    ClickAt({120, 80});
    ClickAt({120, 120});
    EXPECT_EQ(creator.Contour().GetCommandCount(), 3);
    // Within a handle of the last point: nothing.
    ClickAt({120.5, 120.5});
    EXPECT_EQ(creator.Contour().GetCommandCount(), 3);
    // Near the start: a line onto it, which becomes the closing line.
    ClickAt({start.X + 0.4, start.Y - 0.3});
    ASSERT_EQ(creator.Contour().GetCommandCount(), 4);
    EXPECT_EQ(creator.Contour().GetCommandPoint(3), start);
    EXPECT_EQ(Kinds(creator.PreviewContour()), (std::vector<int>{0, 1, 1, 3}));
    Shortcut(Qt::Key_Return);
    ASSERT_EQ(created_.size(), 1u);
    const std::vector<cc::TContourCommand> stored = StoredCommands(created_[0]);
    ASSERT_EQ(Kinds(stored), (std::vector<int>{0, 1, 1, 3}));
    EXPECT_NEAR(stored[0].Point.X, 80, tol);
    EXPECT_NEAR(stored[1].Point.X, 120, tol);
    EXPECT_NEAR(stored[2].Point.Y, 120, tol);
    // The creator starts over.
    EXPECT_TRUE(creator.Contour().IsEmpty());
    EXPECT_EQ(creator.NextEdge().Kind, 0);
}

// A style that fills with a brush of its own (an area) but names no closing
// finishes closed, its closing shown while drawn, unless the user opens the
// part; an outline style, or one left with a new painter's brush, keeps its
// open line.
TEST_F(ShapeCreatorServerTest, AnAreaStyleFinishesClosedWhereItsStyleNamesNoClosing) {
    const TBrushInfo red = MakeBrushInfo(kBrushStyleSolid, 0xC0, 0, 0);
    const TBrushInfo clear = MakeBrushInfo(kBrushStyleClear, 0, 0, 0);
    struct TCase {
        const char* Name;
        TBrushInfo Brush;
        std::vector<TDPoint> Clicks; // the last on the first: back on the start
        std::vector<Qt::Key> KeysBeforeEnter;
        std::vector<int> Stored;
    };
    const std::vector<TCase> cases = {
        {"four clicks", red, {{80, 80}, {120, 80}, {120, 120}, {80, 120}}, {}, {0, 1, 1, 1, 3}},
        {"back on the first vertex", red, {{80, 80}, {120, 80}, {120, 120}, {80, 80}}, {}, {0, 1, 1, 3}},
        {"opened by the menu", red, {{80, 80}, {120, 80}, {120, 120}, {80, 120}}, {Qt::Key_M}, {0, 1, 1, 1}},
        {"an outline style", clear, {{80, 80}, {120, 80}, {120, 120}, {80, 120}}, {}, {0, 1, 1, 1}},
        {"a new painter's brush", InitBrushInfo(), {{80, 80}, {120, 80}, {120, 120}, {80, 120}}, {}, {0, 1, 1, 1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStyle* style = CreationStyle(std::string("Полигон ") + c.Name, Options(1, 0));
        static_cast<TStdPainter*>(style->Painters().GetPainter(0))->Brush = c.Brush;
        TShapeCreator& creator = Start(style);
        for (const TDPoint& at : c.Clicks) ClickAt(at);
        // The area's closing line is shown while it is drawn.
        const cc::TContour& preview = creator.PreviewContour();
        EXPECT_EQ(cc::IsClosingCommand(preview.GetCommandKind(preview.GetCommandCount() - 1)),
                  c.Brush.Style == red.Style && c.Brush.Color == red.Color);
        for (const Qt::Key key : c.KeysBeforeEnter) Shortcut(key, Qt::ShiftModifier);
        const size_t before = created_.size();
        Shortcut(Qt::Key_Return);
        ASSERT_EQ(created_.size(), before + 1);
        EXPECT_EQ(Kinds(StoredCommands(created_.back())), c.Stored);
    }
}

TEST_F(ShapeCreatorServerTest, RightAnglesDrawOneEdgeNearTheAxisAndTwoElsewhere) {
    TStyle* style = CreationStyle("Прямоугольные", Options(1, 0, true));
    TShapeCreator& creator = Start(style);
    ClickAt({80, 80});
    const TDPoint a = creator.SegmentStart();
    // The direction is shown first.
    EXPECT_EQ(creator.DirectionMode(), 1);
    ClickAt({a.X + 20, a.Y});
    EXPECT_EQ(creator.DirectionMode(), 0);
    EXPECT_NEAR(creator.NextEdge().Direction, 0, 1e-12);
    // Near the axis: one edge along it.
    ClickAt({a.X + 20, a.Y + 0.3});
    ASSERT_EQ(creator.Contour().GetCommandCount(), 2);
    const TDPoint b = creator.Contour().GetCommandPoint(1);
    EXPECT_NEAR(b.Y, a.Y, 1e-9);
    // Elsewhere: a corner and then the point, meeting at a right angle.
    ClickAt({b.X + 10, b.Y + 15});
    ASSERT_EQ(creator.Contour().GetCommandCount(), 4);
    const TDPoint corner = creator.Contour().GetCommandPoint(2);
    const TDPoint d = creator.Contour().GetCommandPoint(3);
    EXPECT_NEAR(corner.X, b.X, 1e-9);
    EXPECT_NEAR(corner.Y, d.Y, 1e-9);
    EXPECT_NEAR(d.X - b.X, 10, 0.5);
}

TEST_F(ShapeCreatorServerTest, AnArcStyleAsksForTheDirectionAndEscRemovesTheStart) {
    TStyle* style = CreationStyle("Дуги", Options(2, 0));
    TShapeCreator& creator = Start(style);
    ClickAt({80, 80});
    EXPECT_EQ(creator.NextEdge().Kind, 2);
    EXPECT_EQ(creator.DirectionMode(), 1);
    TContextItem* undo = window_->ContextMenu().FindByCaption("Отменить задание направления");
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->ShortCut(), QKeySequence(Qt::Key_Escape));
    Shortcut(Qt::Key_Escape);
    EXPECT_TRUE(creator.Contour().IsEmpty());
    EXPECT_EQ(creator.DirectionMode(), 0);
    // Start, direction due north, then an arc tangent to it.
    ClickAt({80, 80});
    const TDPoint a = creator.SegmentStart();
    ClickAt({a.X, a.Y + 10});
    EXPECT_NEAR(creator.NextEdge().Direction, std::acos(-1.0) / 2, 1e-9);
    ClickAt({a.X + 20, a.Y});
    ASSERT_EQ(Kinds(creator.Contour()), (std::vector<int>{0, 2}));
    // A half circle to the right: the arc bulges to the left of its chord.
    EXPECT_NEAR(creator.Contour().GetCommand(1).Convexity, -1, 0.05);
}

TEST_F(ShapeCreatorServerTest, TheClosingArcMeetsTheFirstEdgeWithoutAKink) {
    TStyle* style = CreationStyle("Замкнуть дугой", Options(1, 2));
    TShapeCreator& creator = Start(style);
    ClickAt({80, 80});
    const TDPoint a = creator.SegmentStart();
    ClickAt({a.X + 20, a.Y});
    ClickAt({a.X + 20, a.Y + 20});
    const cc::TContour& preview = creator.PreviewContour();
    ASSERT_EQ(Kinds(preview), (std::vector<int>{0, 1, 1, 4}));
    const cc::TContourCommand closing = preview.GetCommand(3);
    EXPECT_NE(closing.Convexity, 0);
    Geomet::TDArcInfo edge;
    cc::MakeArcInfo(preview.GetCommandPoint(2), a, edge, closing.Convexity);
    // It arrives heading east, the way the first edge leaves.
    EXPECT_NEAR(std::remainder(cc::EdgeEndDirection(edge), 2 * std::acos(-1.0)), 0, 1e-9);
}

TEST_F(ShapeCreatorServerTest, EscAfterBreakReopensTheClosedPartKeepingEveryVertex) {
    TStyle* style = CreationStyle("Разрыв", Options(1, 1));
    TShapeCreator& creator = Start(style);
    ClickAt({80, 80});
    ClickAt({120, 80});
    ClickAt({120, 120});
    Shortcut(Qt::Key_M);
    EXPECT_EQ(Kinds(creator.Contour()), (std::vector<int>{0, 1, 1, 3}));
    EXPECT_EQ(creator.NextEdge().Kind, 0);
    Shortcut(Qt::Key_Escape);
    EXPECT_EQ(Kinds(creator.Contour()), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(creator.NextEdge().Kind, 1);
    EXPECT_EQ(creator.SegmentStartIndex(), 0);
    // Esc now takes the last point.
    Shortcut(Qt::Key_Escape);
    EXPECT_EQ(Kinds(creator.Contour()), (std::vector<int>{0, 1}));
}

TEST_F(ShapeCreatorServerTest, VertexLimits) {
    // MaxPoints reached: the shape is written at once.
    TStyle* three = CreationStyle("Три", Options(1, 0, false, 1, 3));
    TShapeCreator& creator = Start(three, zescSuppressNewObjectSelection);
    EXPECT_EQ(creator.MaxVertexCount(), 3);
    ClickAt({80, 80});
    ClickAt({100, 80});
    EXPECT_EQ(StoredObjectCount(layer_->ID()), 0);
    ClickAt({100, 100});
    EXPECT_EQ(StoredObjectCount(layer_->ID()), 1);
    EXPECT_TRUE(creator.Contour().IsEmpty());

    // Too few points: nothing is written and drawing goes on.
    TStyle* atLeast = CreationStyle("Не менее трёх", Options(1, 0, false, 3, 2));
    TShapeCreator& second = Start(atLeast);
    // A maximum below the minimum means none.
    EXPECT_EQ(second.MinVertexCount(), 3);
    EXPECT_EQ(second.MaxVertexCount(), 0);
    ClickAt({80, 80});
    ClickAt({100, 80});
    Shortcut(Qt::Key_Return);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Контур должен содержать не менее 3 вершин"});
    EXPECT_EQ(second.Contour().GetVertexCount(), 2);
    ClickAt({100, 100});
    Shortcut(Qt::Key_Return);
    EXPECT_EQ(StoredObjectCount(layer_->ID()), 2);
}

TEST_F(ShapeCreatorServerTest, SingleShapeLeavesTheWindowAndAFailedWriteKeepsTheContour) {
    TStyle* style = CreationStyle("Один", Options(1, 0));
    TShapeCreator& creator = Start(style, zescSingleShapeCreation | zescSuppressNewObjectSelection);
    const ComPtr<TShapeCreator> held(&creator);
    ClickAt({80, 80});
    ClickAt({100, 80});
    // The write fails: the contour stays.
    creator.OnCreate = [](TShapeCreator&, const cc::TContour&, TShapeCreatoLinkInfoList&) {
        throw Exception("Отказ записи");
    };
    Shortcut(Qt::Key_Return);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Отказ записи"});
    EXPECT_EQ(creator.Contour().GetCommandCount(), 2);
    EXPECT_EQ(creator.Window(), window_.get());
    int created = 0;
    creator.OnCreate = [&created](TShapeCreator&, const cc::TContour& contour, TShapeCreatoLinkInfoList&) {
        EXPECT_EQ(contour.GetCommandCount(), 2);
        ++created;
    };
    Shortcut(Qt::Key_Return);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(creator.Window(), nullptr);
    EXPECT_EQ(editor_.HandlerMode(), lhmNone);
}

} // namespace
} // namespace korvo::editing_test
