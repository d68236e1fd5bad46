// The shape editor's vertex drag and arc bend over the built KorvoServer:
// QTest presses, moves and releases drive the editor, a second session reads
// the stored shapes and the locks.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <functional>

#include "ShapeEditorTestRig.h"
#include "editing/KorvoOptions.h"
#include "geometry/Geomet.h"
#include "model/MapObjectsClients.h"
#include "model/TopoLinks.h"

namespace korvo::editing_test {
namespace {

// Drives the shape editor through whole mouse gestures and checks it in mid-drag as well as after
// the drop. A gesture left unreleased lets a test read the live state: 0 is idle, 2 a press that
// has not moved far enough, 4 a vertex drag and 5 an arc bend. The drag is then ended by a
// release, Esc or the topology key, and the stored contours, links, locks and undo count show what
// was committed. When something other than the release ends it, the test still sends the release
// afterwards, because the button is down until then.
class ShapeEditorDragRig : public ShapeEditorRig {
protected:
    // Presses at from, moves with the button held to each point, then releases at the last.
    void Drag(const TDPoint& from, const std::vector<TDPoint>& path, bool release = true) {
        // path must hold at least one point, since the release goes to its last one. With release
        // false the button stays down and the caller has to let it go.
        MoveTo(from);
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, At(from));
        for (const TDPoint& p : path) DragMove(At(p));
        if (release) {
            QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At(path.back()));
            Pump();
        }
    }
    // The box 90..110 whose edge from (110, 90) to (110, 110) is an arc of convexity kArcBoxConvexity.
    static constexpr double kArcBoxConvexity = 0.5;
    // An arc command carries only its end point; its start is the point before it. Replacing
    // ring[2] therefore bends the edge from ring[1], (110, 90), to (110, 110) and leaves the other
    // edges straight.
    std::string AddArcBox() {
        std::vector<cc::TContourCommand> ring = WorldBox(90, 90, 110, 110);
        ring[2] = cc::ArcToCommand({110, 110}, kArcBoxConvexity);
        return AddObject(ring);
    }
    // The comparison includes the tolerance itself, so a tolerance of 0 asks for exactly equal
    // coordinates.
    static bool HasPoint(const std::vector<cc::TContourCommand>& commands, const TDPoint& p, double tolerance) {
        for (const cc::TContourCommand& c : commands)
            if (cc::IsPointCommand(c.Kind) && c.Point.DistanceTo(p) <= tolerance) return true;
        return false;
    }
};

// With a layer related to the edited object's and an unrelated one, for the linking at the drop.
class ShapeEditorDragServerTest : public ShapeEditorDragRig {
protected:
    ShapeEditorDragServerTest() { AddNeighbourLayers(); }
    // The option is global and would carry over into later tests. The destructor also runs when an
    // ASSERT has left the test early.
    ~ShapeEditorDragServerTest() override { KorvoOptions().CompatibilityMode = false; }
    // The editor on the box 90..110, snapping on every move.
    TObjectShapeEditor& EditBox() {
        // Kept in id_ because LocksAtChanges filters by it: call EditBox before that method, or no
        // change will match.
        id_ = AddObject(WorldBox(90, 90, 110, 110));
        TObjectShapeEditor& shapeEditor = Edit(id_);
        shapeEditor.SetAutoAdjust(true);
        return shapeEditor;
    }
    // The edited object's lock as other reads it at each announced change of the object during action.
    std::vector<int32_t> LocksAtChanges(TGisDatabase& other, const std::function<void()>& action) {
        // The lock is read inside the notification, while the change is being announced. Reading
        // it after action would show only the final state and not whether the lock was still held
        // during the commit.
        std::vector<int32_t> locks;
        TMapObjectsNotifyClient changes([&](int32_t, const std::string& id, bool, uint8_t, int32_t, const std::string&) {
            if (id == id_) locks.push_back(other.MapObjects().GetObjectLockInfo(id_));
        });
        db_.DbClient().MapObjectsNotifyList.AddClient(&changes);
        action();
        // Taken off the list before the client and the vector it writes to go out of scope.
        db_.DbClient().MapObjectsNotifyList.RemoveClient(&changes);
        return locks;
    }
    // Read through the editing session itself, so the links are visible without opening a second
    // one.
    std::vector<std::string> StoredLinks(const std::string& id) {
        TStringList links;
        db_.TopoLinks().GetLinks(id, links);
        std::vector<std::string> result;
        for (int i = 0; i < links.Count(); ++i) result.push_back(links.Get(i));
        return result;
    }

    std::string id_;
};

TEST_F(ShapeEditorDragServerTest, SelectedVerticesMoveByOneOffsetAsOneStep) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    Press({90, 90});
    // Shift adds to the selection; the fourth corner, (90, 110), is left out on purpose and must
    // not move.
    Press({110, 90}, Qt::ShiftModifier);
    Press({110, 110}, Qt::ShiftModifier);
    ASSERT_EQ(shapeEditor.VertexSelection().Count(), 3);
    TGisDatabase other;
    OpenPeer(other);
    const int32_t undo = UndoCount();
    // Grabs one of the three selected vertices and keeps the button down, so that the locks can be
    // checked before the drop.
    Drag({90, 90}, {{85, 80}, {70, 60}}, false);
    EXPECT_EQ(shapeEditor.State(), 4);
    ASSERT_NE(shapeEditor.Mover(), nullptr);
    // The drag holds its object's lock from its start.
    EXPECT_EQ(shapeEditor.LockedIDs().Count(), 1);
    EXPECT_EQ(other.MapObjects().GetObjectLockInfo(id), 2);
    EXPECT_EQ(window_->GetCursor(), SE_SELECT_VERTEX);
    // Snapping may move the point away from (70, 60), so the expected position is taken from the
    // editor, and before the release ends the drag.
    const TDPoint snapped = shapeEditor.AdjustedPoint();
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({70, 60}));
    Pump();
    EXPECT_EQ(shapeEditor.State(), 0);
    EXPECT_EQ(shapeEditor.Mover(), nullptr);
    // Three vertices moved, yet only one undo step.
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Перемещение вершин");
    EXPECT_EQ(shapeEditor.LockedIDs().Count(), 0);
    EXPECT_NE(other.MapObjects().GetObjectLockInfo(id), 2);
    // A second session reads the grabbed vertex exactly on the snapped point, the others moved by the same offset.
    const TDPoint offset{snapped.X - 90, snapped.Y - 90};
    // If the drop were exactly at (70, 60), the offset would be (-20, -30): (110, 90) would go to
    // (90, 60) and (110, 110) to (90, 80). The grabbed vertex is compared exactly because it takes
    // the snapped point itself; the others are sums and may differ by rounding.
    const std::vector<cc::TContourCommand> stored = StoredCommands(id);
    EXPECT_TRUE(HasPoint(stored, snapped, 0));
    EXPECT_TRUE(HasPoint(stored, {110 + offset.X, 90 + offset.Y}, 1e-9));
    EXPECT_TRUE(HasPoint(stored, {110 + offset.X, 110 + offset.Y}, 1e-9));
    EXPECT_TRUE(HasPoint(stored, {90, 110}, 0));
}

TEST_F(ShapeEditorDragServerTest, RefusedLockEndsTheDragBeforeAnythingChanges) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    TGisDatabase other;
    OpenPeer(other);
    // The peer takes the lock before the press, so the drag is refused when it tries to start.
    other.MapObjects().LockObject(id);
    const int32_t undo = UndoCount();
    Drag({90, 90}, {{70, 60}});
    // One error for the whole gesture: the release that follows the refusal adds no second one.
    EXPECT_EQ(TakeErrors().size(), 1u);
    EXPECT_EQ(shapeEditor.State(), 0);
    EXPECT_EQ(shapeEditor.Mover(), nullptr);
    EXPECT_EQ(shapeEditor.LockedIDs().Count(), 0);
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_TRUE(HasPoint(StoredCommands(id), {90, 90}, 0));
    other.MapObjects().UnlockObject(id);
}

TEST_F(ShapeEditorDragServerTest, EscDropsTheDragAndItsLocks) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    const int32_t undo = UndoCount();
    Drag({90, 90}, {{70, 60}}, false);
    ASSERT_EQ(shapeEditor.State(), 4);
    Key(Qt::Key_Escape);
    Pump();
    EXPECT_EQ(shapeEditor.State(), 0);
    EXPECT_EQ(shapeEditor.Mover(), nullptr);
    EXPECT_EQ(shapeEditor.LockedIDs().Count(), 0);
    // The button is still down after Esc. This late release must not commit the dropped drag, so
    // the undo count and the stored vertex are checked after it.
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({70, 60}));
    Pump();
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_TRUE(HasPoint(StoredCommands(id), {90, 90}, 0));
}

TEST_F(ShapeEditorDragServerTest, BendingAnArcStoresTheConvexityThroughThePoint) {
    const std::string id = AddArcBox();
    TObjectShapeEditor& shapeEditor = Edit(id);
    TDPoint middle;
    // The press has to land on the curve itself, so the grab point is computed from the arc and
    // not taken from the chord.
    ASSERT_TRUE(Geomet::ArcMidPoint({110, 90}, {110, 110}, kArcBoxConvexity, middle));
    const int32_t undo = UndoCount();
    Drag(middle, {{middle.X + 2, middle.Y}, {middle.X + 4, middle.Y + 1}}, false);
    EXPECT_EQ(shapeEditor.State(), 5);
    EXPECT_EQ(window_->GetCursor(), SE_SELECT_ARC_EDGE);
    // Read before the release: this is the point the stored arc has to pass through.
    const TDPoint through = shapeEditor.AdjustedPoint();
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({middle.X + 4, middle.Y + 1}));
    Pump();
    EXPECT_EQ(shapeEditor.State(), 0);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Изменение дуги");
    double expected = 0;
    // The ends of the arc stay where they were, so the two ends and the dropped point determine
    // the expected convexity without asking the editor.
    ASSERT_TRUE(Geomet::ConvexityBy3Points({110, 90}, through, {110, 110}, expected));
    bool found = false;
    for (const cc::TContourCommand& c : StoredCommands(id))
        if (c.Kind == cc::cmdArc || c.Kind == cc::cmdCloseArc) {
            // Without this flag the test would also pass if the edge had been stored as a straight
            // line and the loop had compared nothing.
            found = true;
            EXPECT_NEAR(c.Convexity, expected, 1e-12);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(shapeEditor.LockedIDs().Count(), 0);
}

TEST_F(ShapeEditorDragServerTest, GuideKeyWalksTheEdgesAtTheVertexThenNone) {
    // The vertex (110, 90) ends a straight edge from (90, 90) and an arc to (110, 110).
    const std::string id = AddArcBox();
    TObjectShapeEditor& shapeEditor = Edit(id);
    // Below the straight edge, far from the arc's circle.
    Drag({110, 90}, {{100, 89}, {92, 88}}, false);
    ASSERT_EQ(shapeEditor.State(), 4);
    // One candidate for each edge that meets at the dragged vertex.
    ASSERT_EQ(shapeEditor.GuideCandidates().size(), 2u);
    ASSERT_TRUE(shapeEditor.CommandEnabled(secChooseGuide));
    // Each press goes one step further: the straight edge, the arc, then no guide. The third press
    // is needed to show that the walk comes back to a free drag.
    Shortcut(Qt::Key_F4);
    ASSERT_NE(shapeEditor.GuideEdge(), nullptr);
    EXPECT_TRUE(shapeEditor.GuideEdge()->IsStraight());
    Shortcut(Qt::Key_F4);
    ASSERT_NE(shapeEditor.GuideEdge(), nullptr);
    EXPECT_FALSE(shapeEditor.GuideEdge()->IsStraight());
    Shortcut(Qt::Key_F4);
    EXPECT_EQ(shapeEditor.GuideEdge(), nullptr);
    Key(Qt::Key_Escape);
    Pump();
    // Esc has already ended the drag, so where the button is released no longer matters.
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({100, 89}));
    Pump();
}

TEST_F(ShapeEditorDragServerTest, AnArcGuideKeepsTheArcOnItsCircle) {
    const std::string id = AddArcBox();
    TObjectShapeEditor& shapeEditor = Edit(id);
    TDPoint centre;
    double sweep = 0;
    // Centre and radius of the arc before the drag; the stored arc is measured against them at the
    // end.
    ASSERT_TRUE(Geomet::CalcArcCenter({110, 90}, {110, 110}, kArcBoxConvexity, centre, sweep));
    const double radius = centre.DistanceTo({110, 90});
    TDPoint middle;
    ASSERT_TRUE(Geomet::ArcMidPoint({110, 90}, {110, 110}, kArcBoxConvexity, middle));
    // Towards the arc's middle: the arc is the nearer guide.
    const TDPoint towards{(110 + middle.X) / 2, (90 + middle.Y) / 2};
    Drag({110, 90}, {{110 + (towards.X - 110) / 2, 90 + (towards.Y - 90) / 2}, towards}, false);
    ASSERT_EQ(shapeEditor.State(), 4);
    shapeEditor.ExecuteCommand(secChooseGuide);
    ASSERT_NE(shapeEditor.GuideEdge(), nullptr);
    ASSERT_FALSE(shapeEditor.GuideEdge()->IsStraight());
    // The guide was chosen after the last move. Another move to the same place lets the editor
    // search with the guide in force before the cursor is checked.
    DragMove(At(towards));
    EXPECT_EQ(window_->GetCursor(), SE_MOVE_CURVEPATH_VERTEX);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At(towards));
    Pump();
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Перемещение вершин");
    // The stored arc runs from the dropped vertex to (110, 110) on the old circle.
    const std::vector<cc::TContourCommand> stored = StoredCommands(id);
    bool found = false;
    // Starts at 1 because the start of an arc is the point of the command before it.
    for (size_t i = 1; i < stored.size(); ++i) {
        if (stored[i].Kind != cc::cmdArc && stored[i].Kind != cc::cmdCloseArc) continue;
        found = true;
        const TDPoint start = stored[i - 1].Point;
        EXPECT_NEAR(start.DistanceTo(centre), radius, 1e-9);
        // Shows that the vertex really moved; an untouched arc would pass the other checks as
        // well.
        EXPECT_GT(start.DistanceTo({110, 90}), 1e-3);
        TDPoint storedCentre;
        double storedSweep = 0;
        // A start point on the circle is not enough. The chord is now shorter, so the old
        // convexity would give another centre; an equal centre shows that the convexity was
        // recomputed.
        ASSERT_TRUE(Geomet::CalcArcCenter(start, stored[i].Point, stored[i].Convexity, storedCentre, storedSweep));
        EXPECT_NEAR(storedCentre.X, centre.X, 1e-9);
        EXPECT_NEAR(storedCentre.Y, centre.Y, 1e-9);
    }
    EXPECT_TRUE(found);
}

TEST_F(ShapeEditorDragServerTest, TheKeyAtARelatedVertexDropsAndLinks) {
    const std::string neighbour = AddObjectTo(neighbours_, {{WorldBox(115, 115, 135, 135), border_}});
    TObjectShapeEditor& shapeEditor = EditBox();
    // The pointer stops 0.1 beyond the neighbour's corner on each axis, near enough to snap onto
    // (115, 115).
    Drag({110, 110}, {{113, 113}, {115.1, 115.1}}, false);
    ASSERT_EQ(shapeEditor.State(), 4);
    ASSERT_EQ(shapeEditor.AdjustedPoint(), (TDPoint{115, 115}));
    TGisDatabase other;
    OpenPeer(other);
    const int32_t undo = UndoCount();
    // The key drops the vertex while the button is still held; the peer's view of the lock is
    // collected as the changes are announced.
    const std::vector<int32_t> locks = LocksAtChanges(other, [this] { Shortcut(Qt::Key_T); });
    EXPECT_EQ(shapeEditor.State(), 0);
    // An ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(locks.empty());
    // Still locked at the last announced change and free afterwards: the lock outlasts the whole
    // commit.
    EXPECT_EQ(locks.back(), 2);
    EXPECT_NE(other.MapObjects().GetObjectLockInfo(id_), 2);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Перемещение вершин");
    EXPECT_EQ(StoredLinks(id_), std::vector<std::string>{neighbour});
    EXPECT_TRUE(HasPoint(StoredCommands(id_), {115, 115}, 0));
    EXPECT_EQ(shapeEditor.LockedIDs().Count(), 0);
    // The drag is already over, so this release must not add a second undo step.
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({115.1, 115.1}));
    Pump();
    EXPECT_EQ(UndoCount(), undo + 1);
    // The link belongs to the drop's undo step: undone with the move.
    db_.UndoManager().Undo();
    EXPECT_TRUE(StoredLinks(id_).empty());
    EXPECT_TRUE(HasPoint(StoredCommands(id_), {110, 110}, 0));
}

TEST_F(ShapeEditorDragServerTest, TheKeyAtARelatedEdgeAlsoPutsTheVertexIntoIt) {
    const std::string neighbour = AddObjectTo(neighbours_, {{WorldBox(115, 100, 135, 120), border_}});
    TObjectShapeEditor& shapeEditor = EditBox();
    // The neighbour's left edge runs along x = 115 from y = 100 to y = 120. At y = 108 the pointer
    // is well away from both corners, so it snaps to the edge and not to a vertex.
    Drag({110, 110}, {{113, 109}, {115.1, 108}}, false);
    ASSERT_EQ(shapeEditor.State(), 4);
    const TDPoint snapped = shapeEditor.AdjustedPoint();
    ASSERT_NEAR(snapped.X, 115, 1e-9);
    TGisDatabase other;
    OpenPeer(other);
    // The insertion's own change ends before the drag commits: the drag's lock is still held then.
    const std::vector<int32_t> locks = LocksAtChanges(other, [this] { Shortcut(Qt::Key_T); });
    EXPECT_EQ(shapeEditor.State(), 0);
    ASSERT_FALSE(locks.empty());
    EXPECT_EQ(locks.back(), 2);
    EXPECT_NE(other.MapObjects().GetObjectLockInfo(id_), 2);
    EXPECT_EQ(StoredLinks(id_), std::vector<std::string>{neighbour});
    EXPECT_TRUE(HasPoint(StoredCommands(id_), snapped, 1e-9));
    // The same point has to be in both contours, otherwise the linked objects would not share a
    // vertex there.
    EXPECT_TRUE(HasPoint(StoredCommands(neighbour), snapped, 1e-9));
    EXPECT_EQ(shapeEditor.LockedIDs().Count(), 0);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({115.1, 108}));
    Pump();
}

TEST_F(ShapeEditorDragServerTest, AnUnrelatedLayerLinksNothing) {
    const std::string stranger = AddObjectTo(strangers_, {{WorldBox(115, 100, 135, 120), stranger_}});
    TObjectShapeEditor& shapeEditor = EditBox();
    Drag({110, 110}, {{113, 109}, {115.1, 108}}, false);
    ASSERT_EQ(shapeEditor.State(), 4);
    // The key still ends the drag here. Without a relation between the layers it makes no link and
    // puts no vertex into the stranger.
    Shortcut(Qt::Key_T);
    EXPECT_EQ(shapeEditor.State(), 0);
    EXPECT_TRUE(StoredLinks(id_).empty());
    // The command count equals that of a fresh box, so nothing was inserted.
    EXPECT_EQ(StoredCommands(stranger).size(), WorldBox(115, 100, 135, 120).size());
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({115.1, 108}));
    Pump();
}

TEST_F(ShapeEditorDragServerTest, CompatibilityModeArmsFirstAndAMoveDisarms) {
    KorvoOptions().CompatibilityMode = true;
    const std::string neighbour = AddObjectTo(neighbours_, {{WorldBox(115, 115, 135, 135), border_}});
    TObjectShapeEditor& shapeEditor = EditBox();
    Drag({110, 110}, {{113, 113}, {115.1, 115.1}}, false);
    ASSERT_EQ(shapeEditor.State(), 4);
    // The first press only arms: the drag goes on in state 4 and the cursor changes to the anchor.
    Shortcut(Qt::Key_T);
    EXPECT_EQ(shapeEditor.State(), 4);
    EXPECT_TRUE(shapeEditor.TopologyKeyArmed());
    EXPECT_EQ(window_->GetCursor(), EditorCursor(ecAnchor));
    // A move searches again and disarms.
    DragMove(At({115.05, 115.05}));
    EXPECT_FALSE(shapeEditor.TopologyKeyArmed());
    // Since the move disarmed the key, this press arms it again and only the next one drops and
    // links.
    Shortcut(Qt::Key_T);
    EXPECT_EQ(shapeEditor.State(), 4);
    Shortcut(Qt::Key_T);
    EXPECT_EQ(shapeEditor.State(), 0);
    EXPECT_EQ(StoredLinks(id_), std::vector<std::string>{neighbour});
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({115.05, 115.05}));
    Pump();
}

TEST_F(ShapeEditorDragServerTest, AReleaseInCompatibilityModeDropsWithoutLinking) {
    KorvoOptions().CompatibilityMode = true;
    AddObjectTo(neighbours_, {{WorldBox(115, 115, 135, 135), border_}});
    TObjectShapeEditor& shapeEditor = EditBox();
    Drag({110, 110}, {{113, 113}, {115.1, 115.1}}, false);
    Shortcut(Qt::Key_T);
    ASSERT_TRUE(shapeEditor.TopologyKeyArmed());
    // Armed is not the same as pressed twice: the release commits the move to the snapped corner
    // (115, 115) and leaves the link out.
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({115.1, 115.1}));
    Pump();
    EXPECT_EQ(shapeEditor.State(), 0);
    EXPECT_TRUE(HasPoint(StoredCommands(id_), {115, 115}, 0));
    EXPECT_TRUE(StoredLinks(id_).empty());
}

TEST_F(ShapeEditorDragServerTest, IdleSearchPrefersTheOwnVertex) {
    const double p = Pixel();
    // The stranger's corner lies two pixels from the box's own corner on each axis and the pointer
    // 1.5. The pointer is thus about 0.7 pixels from the stranger and 2.1 from the own vertex, so
    // picking the nearest would choose the stranger.
    AddObjectTo(strangers_, {{WorldBox(110 + 2 * p, 110 + 2 * p, 130, 130), stranger_}});
    TObjectShapeEditor& shapeEditor = EditBox();
    MoveTo({110 + 1.5 * p, 110 + 1.5 * p});
    Pump();
    ASSERT_NE(shapeEditor.Glue(), nullptr);
    EXPECT_EQ(shapeEditor.AdjustedPoint(), (TDPoint{110, 110}));
    EXPECT_NE(shapeEditor.HotVertex(), nullptr);
}

TEST_F(ShapeEditorDragServerTest, APressMovedHalfAHandleStaysAPress) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    // The threshold is the integer half of the handle size, and a move of exactly that length is
    // still a press. With a size of 9, for example, half is 4: 4 pixels stay in state 2 and 5
    // start the drag.
    const int32_t half = GetGrabHandleSize() / 2;
    struct TThresholdCase {
        QPoint Move;
        uint8_t State;
    };
    for (const TThresholdCase& c : {TThresholdCase{{half, 0}, 2}, TThresholdCase{{0, -half}, 2},
                                    TThresholdCase{{half + 1, 0}, 4}, TThresholdCase{{0, half + 1}, 4}}) {
        const QPoint at = At({90, 90});
        MoveTo({90, 90});
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, at);
        // The offset is added in device pixels, so the outcome does not depend on the map's scale.
        DragMove(at + c.Move);
        EXPECT_EQ(shapeEditor.State(), c.State) << c.Move.x() << "," << c.Move.y();
        // Ends the press or drag without a commit, so the next case starts from the same box.
        Key(Qt::Key_Escape);
        QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, at);
        Pump();
        // Esc must not have closed or replaced the editor, because the next round goes on using
        // this reference.
        ASSERT_EQ(Editor(), &shapeEditor);
    }
}

TEST_F(ShapeEditorDragServerTest, ARefusedInsertionStopsTheDropBeforeItsCommit) {
    const std::string neighbour = AddObjectTo(neighbours_, {{WorldBox(115, 100, 135, 120), border_}});
    TObjectShapeEditor& shapeEditor = EditBox();
    Drag({110, 110}, {{113, 109}, {115.1, 108}}, false);
    ASSERT_EQ(shapeEditor.State(), 4);
    TGisDatabase other;
    OpenPeer(other);
    // The peer locks the neighbour, not the edited object, and only after the drag has begun. The
    // drag therefore holds its own lock, and only the insertion into the neighbour can fail.
    other.MapObjects().LockObject(neighbour);
    const int32_t undo = UndoCount();
    Shortcut(Qt::Key_T);
    EXPECT_EQ(TakeErrors().size(), 1u);
    EXPECT_EQ(shapeEditor.State(), 0);
    EXPECT_EQ(shapeEditor.Mover(), nullptr);
    EXPECT_EQ(shapeEditor.LockedIDs().Count(), 0);
    // The insertion comes before the move's commit, so its failure leaves neither a step nor a
    // moved vertex behind.
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_TRUE(HasPoint(StoredCommands(id_), {110, 110}, 0));
    EXPECT_EQ(StoredCommands(neighbour).size(), WorldBox(115, 100, 135, 120).size());
    EXPECT_TRUE(StoredLinks(id_).empty()) << "no link to the neighbour the vertex did not go into";
    other.MapObjects().UnlockObject(neighbour);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({115.1, 108}));
    Pump();
}

} // namespace
} // namespace korvo::editing_test
