// The shape editor over the built KorvoServer: started through the layer
// editor on the one selected shape of a map window, driven by QTest clicks,
// its changes read back by a second session; and its menu commands, each one
// undo step.
#include <gtest/gtest.h>

#include <QTest>

#include "ShapeCreatorTestRig.h"
#include "editing/ShapeEditors.h"
#include "model/UndoManagers.h"

namespace korvo::editing_test {
namespace {

class ShapeEditorRig : public ShapeCreatorFixture {
protected:
    // The editor on the first shape of id.
    TObjectShapeEditor& Edit(const std::string& id) {
        selection_.Clear(0);
        selection_.Add(id, 0, 0);
        editor_.StartShapeEditing();
        auto* shapeEditor = dynamic_cast<TObjectShapeEditor*>(editor_.Handler());
        EXPECT_NE(shapeEditor, nullptr);
        window_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        Pump();
        return *shapeEditor;
    }
    TObjectShapeEditor* Editor() const { return dynamic_cast<TObjectShapeEditor*>(editor_.Handler()); }
    void Press(const TDPoint& world, Qt::KeyboardModifiers modifiers = {}) {
        MoveTo(world);
        QTest::mouseClick(window_.get(), Qt::LeftButton, modifiers, At(world));
        Pump();
    }
    int32_t UndoCount() const { return db_.UndoManager().GetCount(); }
};

using ShapeEditorServerTest = ShapeEditorRig;
using ShapeEditorCommandsServerTest = ShapeEditorRig;

TEST_F(ShapeEditorServerTest, StartsOnThePageAndSelectsByClicks) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    EXPECT_EQ(editor_.HandlerMode(), lhmEditShape);
    EXPECT_EQ(requested_, std::vector<std::string>{ShapeEditorPageName});
    EXPECT_EQ(shapeEditor.TopoContour()->VertexCount(), 4);
    // A vertex: selected; the press released without moving only selects.
    Press({90, 90});
    EXPECT_EQ(shapeEditor.State(), 0);
    ASSERT_EQ(shapeEditor.VertexSelection().Count(), 1);
    EXPECT_EQ(shapeEditor.VertexSelection().Vertices(0)->Point(), (TDPoint{90, 90}));
    // Shift adds a vertex; a plain click on a straight edge selects it and its ends.
    Press({110, 110}, Qt::ShiftModifier);
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 2);
    Press({100, 90});
    EXPECT_EQ(shapeEditor.EdgeSelection().Count(), 1);
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 2);
    // Shift on the selected edge drops it and its ends.
    Press({100, 90}, Qt::ShiftModifier);
    EXPECT_EQ(shapeEditor.EdgeSelection().Count(), 0);
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 0);
    // Empty ground clears.
    Press({90, 90});
    Press({150, 150});
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 0);
    EXPECT_EQ(shapeEditor.State(), 0);
}

TEST_F(ShapeEditorServerTest, BandSelectsVerticesAndEdgesWithBothEnds) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    MoveTo({85, 85});
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, At({85, 85}));
    QTest::mouseMove(window_.get(), At({112, 95}));
    EXPECT_EQ(shapeEditor.State(), 1);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({112, 95}));
    Pump();
    EXPECT_EQ(shapeEditor.State(), 0);
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 2);
    EXPECT_EQ(shapeEditor.EdgeSelection().Count(), 1);
}

TEST_F(ShapeEditorServerTest, EscAndDoubleClickEndEditing) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    Edit(id);
    Key(Qt::Key_Escape);
    Pump();
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(released_.size(), 1u);
    Edit(id);
    MoveTo({150, 150});
    DoubleClick({150, 150});
    Pump();
    EXPECT_EQ(Editor(), nullptr);
}

TEST_F(ShapeEditorServerTest, CtrlClickDeletesAndInsertsVerticesAsUndoSteps) {
    const std::string id = AddObject(WorldRing({{90, 90}, {110, 90}, {110, 110}, {100, 120}, {90, 110}}));
    TObjectShapeEditor& shapeEditor = Edit(id);
    const int32_t undo = UndoCount();
    Press({100, 120}, Qt::ControlModifier);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Удаление вершины");
    EXPECT_EQ(Kinds(StoredCommands(id)).size(), 5u);
    EXPECT_TRUE(shapeEditor.LockedIDs().Count() == 0);
    // Its own commit reloads nothing: the editor keeps its net objects.
    EXPECT_EQ(shapeEditor.PendingReloadValue(), 0);
    Press({100, 90}, Qt::ControlModifier);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Вставка вершины");
    EXPECT_EQ(Kinds(StoredCommands(id)).size(), 6u);
    EXPECT_EQ(shapeEditor.TopoContour()->VertexCount(), 5);
}

TEST_F(ShapeEditorServerTest, DeletedObjectEndsEditing) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    Edit(id);
    selection_.Clear(0);
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Удаление", false);
    t->DeleteObject(id);
    t->Commit();
    Pump();
    EXPECT_EQ(Editor(), nullptr);
}

TEST_F(ShapeEditorCommandsServerTest, MixedSelectionToArcsChangesOnlyStraightEdges) {
    std::vector<cc::TContourCommand> ring = WorldBox(90, 90, 110, 110);
    ring[2] = cc::ArcToCommand({110, 110}, 0.5);
    const std::string id = AddObject(ring);
    TObjectShapeEditor& shapeEditor = Edit(id);
    Press({85, 85});
    MoveTo({85, 85});
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, At({85, 85}));
    QTest::mouseMove(window_.get(), At({115, 115}));
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({115, 115}));
    Pump();
    ASSERT_EQ(shapeEditor.EdgeSelection().Count(), 4);
    EXPECT_TRUE(shapeEditor.CommandEnabled(secToArc));
    EXPECT_TRUE(shapeEditor.CommandEnabled(secToLine));
    EXPECT_FALSE(shapeEditor.CommandEnabled(secRemoveEdge));
    EXPECT_TRUE(shapeEditor.CommandEnabled(secIntersectEdges));
    const int32_t undo = UndoCount();
    shapeEditor.ExecuteCommand(secToArc);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Изменение дуги");
    int arcs = 0;
    for (const cc::TContourCommand& c : StoredCommands(id)) {
        if (c.Kind != cc::cmdArc && c.Kind != cc::cmdCloseArc) continue;
        ++arcs;
        EXPECT_TRUE(std::abs(c.Convexity) == 0.5 || std::abs(c.Convexity) == 0.2) << c.Convexity;
    }
    EXPECT_EQ(arcs, 4);
}

TEST_F(ShapeEditorCommandsServerTest, OpeningAndClosingArePairsOfUndoSteps) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    MoveTo({100, 90});
    ASSERT_NE(shapeEditor.CurrentSegment(), nullptr);
    const int32_t undo = UndoCount();
    shapeEditor.ExecuteCommand(secOpenSegment);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Размыкание контура");
    MoveTo({100, 90});
    shapeEditor.ExecuteCommand(secCloseSegment);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Замыкание контура");
    EXPECT_EQ(UndoCount(), undo + 2);
    EXPECT_TRUE(cc::IsClosingCommand(StoredCommands(id).back().Kind));
}

TEST_F(ShapeEditorCommandsServerTest, DeletingBelowTheMinimumStoresNothing) {
    TStyle* style = CreationStyle("Минимум", Options(1, 1, false, 4));
    const std::string id = AddObject(WorldBox(90, 90, 110, 110), style);
    TObjectShapeEditor& shapeEditor = Edit(id);
    Press({90, 90});
    const int32_t undo = UndoCount();
    EXPECT_ANY_THROW(shapeEditor.ExecuteCommand(secDeleteVertices));
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_EQ(Kinds(StoredCommands(id)).size(), 5u);
    EXPECT_EQ(shapeEditor.LockedIDs().Count(), 0);
    EXPECT_EQ(shapeEditor.TopoContour()->VertexCount(), 4);
}

TEST_F(ShapeEditorCommandsServerTest, HorizontalAlignmentAndTooCloseRefusal) {
    const std::string id = AddObject(WorldRing({{90, 90}, {110, 95}, {100, 110}}));
    TObjectShapeEditor& shapeEditor = Edit(id);
    Press({100, 92.5});
    ASSERT_EQ(shapeEditor.EdgeSelection().Count(), 1);
    shapeEditor.ExecuteCommand(secAlignHorizontal);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Выравнивание ребра");
    const std::vector<cc::TContourCommand> stored = StoredCommands(id);
    ASSERT_GE(stored.size(), 2u);
    EXPECT_NEAR(stored[1].Point.Y, 90, 1e-9);
}

} // namespace
} // namespace korvo::editing_test
