// The shape creator's topology links over the built KorvoServer: the
// topology key at a vertex of two objects of a related layer, at an object
// of an unrelated layer, twice on one edge of a neighbour (both vertices end
// up in it and the new object is linked to it), and at a neighbour that
// another session holds locked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShapeCreatorTestRig.h"
#include "editing/KorvoOptions.h"
#include "model/Areas.h"
#include "model/TopoLinks.h"
#include "model/UndoManagers.h"

namespace korvo::editing_test {
namespace {

// Presses the T key over other objects while a parcel is being drawn, then checks the creator's
// links, the contour so far and the locks on the linked objects against each other. The neighbours
// are stored first, then the creator is started, then the pointer moves and the key goes down.
// Links last only as long as the drawing: undoing the point drops them, and finishing the shape
// turns them into stored links. Where stored data or locks matter, a second session reads them, so
// the creator's own state cannot hide a missing write or release.
class ShapeCreatorLinksServerTest : public ShapeCreatorFixture {
protected:
    // neighbours_, border_, strangers_ and stranger_ are null until this call, so it has to run
    // before a test body adds an object to either layer.
    ShapeCreatorLinksServerTest() { AddNeighbourLayers(); }
    // The creator of a parcel of the layer, snapping on every move.
    TShapeCreator& StartLinking() {
        TShapeCreator& creator = Start(CreationStyle("Участок", Options(1, 0)));
        creator.SetAutoAdjust(true);
        return creator;
    }
    // The move's messages are pumped before the key is sent, so the key acts on the point this
    // move led to and not on an earlier one.
    void TopologyKeyAt(const TDPoint& world) {
        MoveTo(world);
        Pump();
        Shortcut(Qt::Key_T);
    }
    int32_t LockInfoOf(TGisDatabase& other, const std::string& id) { return other.MapObjects().GetObjectLockInfo(id); }
    // The cache is dropped first so that the shape is read from the database again. Commands that
    // are not point commands are skipped, so an untouched box yields its four corners.
    std::vector<TDPoint> StoredVertices(TGisDatabase& other, const std::string& id) {
        other.MapObjects().DropCache();
        const ComPtr<TMapObject> object = other.MapObjects().GetObject(id);
        const cc::TContour& contour = object->Shapes().GetShape(0)->Contour();
        std::vector<TDPoint> points;
        for (int32_t i = 0; i < contour.GetCommandCount(); ++i)
            if (cc::IsPointCommand(contour.GetCommandKind(i))) points.push_back(contour.GetCommandPoint(i));
        return points;
    }
    static bool HasVertexNear(const std::vector<TDPoint>& points, const TDPoint& p, double tol) {
        for (const TDPoint& q : points)
            if (q.DistanceTo(p) <= tol) return true;
        return false;
    }
};

TEST_F(ShapeCreatorLinksServerTest, AVertexOfTwoRelatedObjectsGivesTwoLockedLinksAndUndoFreesThem) {
    // The two boxes touch only at (80, 80), so one key press there has to find both objects.
    const std::string a = AddObjectTo(neighbours_, {{WorldBox(60, 60, 80, 80), border_}});
    const std::string b = AddObjectTo(neighbours_, {{WorldBox(80, 80, 100, 100), border_}});
    TShapeCreator& creator = StartLinking();
    TopologyKeyAt({80.3, 80.2});
    ASSERT_EQ(creator.Links().Count(), 2);
    // The order of the two links is not part of the contract, so both sides are sorted.
    EXPECT_EQ(Sorted({creator.Links().Items(0)->LinkedID, creator.Links().Items(1)->LinkedID}), Sorted({a, b}));
    for (int32_t i = 0; i < 2; ++i) {
        const TShapeCreatorLinkInfo& link = *creator.Links().Items(i);
        EXPECT_TRUE(link.Locked);
        EXPECT_FALSE(link.IsEdgeLink);
        // Both links hang on the same contour point: two links, but a single command in the
        // contour.
        EXPECT_EQ(link.PointIndex, 0);
        EXPECT_EQ(link.Point, (TDPoint{80, 80}));
    }
    ASSERT_EQ(creator.Contour().GetCommandCount(), 1);
    EXPECT_EQ(creator.Contour().GetCommandPoint(0), (TDPoint{80, 80}));
    TGisDatabase other;
    OpenSecond(other);
    // A second session reads 2 while the creator holds an object and 0 once it is freed.
    EXPECT_EQ(LockInfoOf(other, a), 2);
    EXPECT_EQ(LockInfoOf(other, b), 2);
    // Undoing the point drops both links and frees both objects.
    Shortcut(Qt::Key_Escape);
    EXPECT_EQ(creator.Links().Count(), 0);
    EXPECT_TRUE(creator.Contour().IsEmpty());
    EXPECT_EQ(LockInfoOf(other, a), 0);
    EXPECT_EQ(LockInfoOf(other, b), 0);
}

TEST_F(ShapeCreatorLinksServerTest, AnUnrelatedLayerGivesNoLinkButThePointIsAdded) {
    AddObjectTo(strangers_, {{WorldBox(120, 60, 140, 80), stranger_}});
    TShapeCreator& creator = StartLinking();
    // Snapping does not depend on the relation: the point still lands exactly on the stranger's
    // corner (120, 60), only the link is left out.
    TopologyKeyAt({120.2, 60.3});
    EXPECT_EQ(creator.Links().Count(), 0);
    ASSERT_EQ(creator.Contour().GetCommandCount(), 1);
    EXPECT_EQ(creator.Contour().GetCommandPoint(0), (TDPoint{120, 60}));
}

TEST_F(ShapeCreatorLinksServerTest, TwoLinksOnOneEdgeBothBecomeVerticesOfTheNeighbour) {
    const std::string n = AddObjectTo(neighbours_, {{WorldBox(60, 60, 100, 80), border_}});
    TShapeCreator& creator = StartLinking();
    // Both presses fall on the bottom edge y = 60, one just inside the box and one just outside,
    // and away from its corners.
    TopologyKeyAt({70, 60.2});
    TopologyKeyAt({90, 59.8});
    ASSERT_EQ(creator.Links().Count(), 2);
    EXPECT_TRUE(creator.Links().Items(0)->IsEdgeLink);
    EXPECT_EQ(creator.Links().Items(1)->PointIndex, 1);
    // Copied now because finishing the shape empties the list of links.
    const TDPoint first = creator.Links().Items(0)->Point;
    const TDPoint second = creator.Links().Items(1)->Point;
    ClickAt({80, 40});
    // Counted after the last click, so the three steps expected below are the ones that Return
    // adds.
    const int32_t undoBefore = db_.UndoManager().GetCount();
    Shortcut(Qt::Key_Return);
    ASSERT_EQ(created_.size(), 1u);
    const std::string created = created_[0];
    EXPECT_EQ(db_.UndoManager().GetCount(), undoBefore + 3);
    TGisDatabase other;
    OpenSecond(other);
    const std::vector<TDPoint> vertices = StoredVertices(other, n);
    // Four corners and the two linked points: 4 + 2 = 6.
    EXPECT_EQ(vertices.size(), 6u);
    EXPECT_TRUE(HasVertexNear(vertices, first, 1e-9));
    EXPECT_TRUE(HasVertexNear(vertices, second, 1e-9));
    TStringList linked;
    other.TopoLinks().GetLinks(created, linked);
    // Two links to the same neighbour are stored as one.
    ASSERT_EQ(linked.Count(), 1);
    EXPECT_EQ(linked.Get(0), n);
    // The links went with the finished shape and freed the neighbour.
    EXPECT_EQ(creator.Links().Count(), 0);
    EXPECT_EQ(LockInfoOf(other, n), 0);
}

TEST_F(ShapeCreatorLinksServerTest, InCompatibilityModeTheFirstPressOnlyArmsTheKey) {
    const std::string n = AddObjectTo(neighbours_, {{WorldBox(60, 60, 100, 80), border_}});
    // Put back however the test ends.
    struct TCompatibilityMode {
        // Read when restore is constructed, so restore has to stand before the line that switches
        // the mode on.
        bool Saved = KorvoOptions().CompatibilityMode;
        ~TCompatibilityMode() { KorvoOptions().CompatibilityMode = Saved; }
    } restore;
    KorvoOptions().CompatibilityMode = true;
    TShapeCreator& creator = StartLinking();
    TopologyKeyAt({70, 60.2});
    EXPECT_TRUE(creator.TopologyKeyArmed());
    EXPECT_TRUE(creator.Contour().IsEmpty());
    // A glue search disarms it.
    TopologyKeyAt({70.3, 60.2});
    // Armed anew by this press, not still armed from the first: otherwise the press would have
    // added the point.
    EXPECT_TRUE(creator.TopologyKeyArmed());
    EXPECT_TRUE(creator.Contour().IsEmpty());
    // No move comes between the two presses this time, so the second one acts.
    Shortcut(Qt::Key_T);
    EXPECT_FALSE(creator.TopologyKeyArmed());
    EXPECT_EQ(creator.Contour().GetCommandCount(), 1);
    ASSERT_EQ(creator.Links().Count(), 1);
    EXPECT_EQ(creator.Links().Items(0)->LinkedID, n);
}

TEST_F(ShapeCreatorLinksServerTest, ANeighbourLockedByAnotherSessionIsRefused) {
    const std::string n = AddObjectTo(neighbours_, {{WorldBox(60, 60, 100, 80), border_}});
    TGisDatabase other;
    OpenSecond(other);
    other.MapObjects().LockObject(n);
    TShapeCreator& creator = StartLinking();
    TopologyKeyAt({70, 60.2});
    EXPECT_EQ(TakeErrors(),
              std::vector<std::string>{"Ошибка привязки: соседний объект заблокирован другим пользователем"});
    EXPECT_EQ(creator.Links().Count(), 0);
    // The refusal costs only the link; the point itself stays in the contour.
    EXPECT_EQ(creator.Contour().GetCommandCount(), 1);
    other.MapObjects().UnlockObject(n);
}

} // namespace
} // namespace korvo::editing_test
