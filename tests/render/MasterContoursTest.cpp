// Master contours through their automation objects, every call by dispatch
// identifier: parts built from commands, change notifications and hole
// flags, the geometric operations, the hit test and the bad-input failures.
#include "render/MasterContours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/Complex.h"
#include "render/AutomationCalls.h"

namespace korvo {
namespace {

using ContoursAndComplex::TContourCommand;
using Geomet::TDPoint;
using test::CallId;
using test::FailureOf;
using test::GetId;
using test::PutId;
using test::Square;

class MasterContoursTest : public test::AutomationTest {};

// Counts the changes that reach it from below.
class TCountingMaster : public TMasterObject {
public:
    // Called before a change, while Changed follows it. Neither override passes the call on, so
    // the counters hold exactly what the contour below sent.
    void Changing(TMasterObject*, TObject*) override { ++Changing_; }
    // The count goes up before the callback runs, so a callback that reads Changed_ sees the
    // current change included.
    void Changed(TMasterObject*, TObject*) override {
        ++Changed_;
        if (OnChanged) OnChanged();
    }
    int Changing_ = 0;
    int Changed_ = 0;
    // Empty unless a test sets it, and checked before each call. It runs inside the notification,
    // so it sees the contour in the state its master is told about.
    std::function<void()> OnChanged;

protected:
    // Protected, so the object cannot be a local variable or be deleted directly. Tests create it
    // with new and hold it in a ComPtr.
    ~TCountingMaster() override = default;
};

ComPtr<IDispatch> ContourIntf(TMasterContour& master) {
    return ComPtr<IDispatch>(master.GetContourIntf());
}

// A new master contour without a master; the automation object holds it.
ComPtr<IDispatch> NewContour() {
    const ComPtr<TMasterContour> master(new TMasterContour);
    return ContourIntf(*master);
}

// Dispatch identifiers mean different things on the two objects: 4 on a contour inserts a part and
// returns it, 4 on a part inserts a vertex, and 5 on a part is its closed flag. With a master
// attached, each of these calls can notify it separately, so building a part is several changes
// and not one.
ComPtr<IDispatch> AddPart(IDispatch* contour, const std::vector<TDPoint>& points, bool closed) {
    const ComPtr<IDispatch> part = CallId(contour, 4).AsDispatch();
    // Position -1 appends, which keeps the vertices in the order of points. The last argument is
    // the convexity, and 0 gives a straight edge.
    for (const TDPoint& p : points)
        CallId(part.Get(), 4, {int32_t(-1), p.X, p.Y, 0.0});
    PutId(part.Get(), 5, closed);
    return part;
}

// The vertices run (x, y), (x + side, y), (x + side, y + side), (x, y + side). The touch test
// relies on this order for its vertex numbers.
ComPtr<IDispatch> SquareContour(double x, double y, double side) {
    const ComPtr<IDispatch> contour = NewContour();
    AddPart(contour.Get(), Square(x, y, side), true);
    return contour;
}

// Convexity belongs to the edge that arrives at the vertex. An arc to (10, 10) with 0.25 therefore
// puts 0.25 on that vertex, and the arc that closes a part puts its value on vertex 0.
struct TVertexRow {
    double X, Y, Convexity;
};
struct TPartRow {
    bool Closed;
    std::vector<TVertexRow> Vertices;
};

// All commands go in between one BeginUpdate and its EndUpdate, and the two must stay paired. The
// commands are added as given, including odd sequences such as a close with no part begun.
void BuildCommands(ContoursAndComplex::TContour& complex, const std::vector<TContourCommand>& commands) {
    complex.BeginUpdate();
    for (const TContourCommand& command : commands)
        complex.AddCommand(command);
    complex.EndUpdate();
}

TEST_F(MasterContoursTest, PartsFromCommands) {
    using namespace ContoursAndComplex;
    struct TCase {
        const char* Name;
        std::vector<TContourCommand> Commands;
        std::vector<TPartRow> Parts;
    };
    // In the last case the close ends the first part after two vertices, so the line to (7, 7) has
    // nothing to continue and becomes the first vertex of a second part. No close follows (8, 8),
    // so that part stays open. In the first case the line back to (1, 2) adds no second vertex,
    // and the part is closed with one.
    const TCase cases[] = {
        {"move, line to the same point, close-line",
         {MoveToCommand({1, 2}), LineToCommand({1, 2}), CloseLineCommand()},
         {{true, {{1, 2, 0}}}}},
        {"move, move",
         {MoveToCommand({1, 2}), MoveToCommand({3, 4})},
         {{false, {{1, 2, 0}}}, {false, {{3, 4, 0}}}}},
        {"a close-arc sets vertex 0's convexity",
         {MoveToCommand({0, 0}), LineToCommand({10, 0}), ArcToCommand({10, 10}, 0.25), CloseArcCommand(0.5)},
         {{true, {{0, 0, 0.5}, {10, 0, 0}, {10, 10, 0.25}}}}},
        {"closing kinds at a part's start are skipped",
         {CloseLineCommand(), CloseArcCommand(0.5), MoveToCommand({5, 5}), LineToCommand({6, 5})},
         {{false, {{5, 5, 0}, {6, 5, 0}}}}},
        {"a point command after a close starts a part; the end leaves it open",
         {MoveToCommand({0, 0}), LineToCommand({1, 0}), CloseLineCommand(), LineToCommand({7, 7}),
          LineToCommand({8, 8})},
         {{true, {{0, 0, 0}, {1, 0, 0}}}, {false, {{7, 7, 0}, {8, 8, 0}}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBorrowedContour complex;
        BuildCommands(*complex, c.Commands);
        const ComPtr<TMasterContour> master(new TMasterContour);
        master->SetContour(*complex);
        const ComPtr<IDispatch> contour = ContourIntf(*master);
        // An assertion that stops the test, because the loop below fetches parts by the expected
        // index and a wrong count would only produce misleading follow-on failures.
        ASSERT_EQ(GetId(contour.Get(), 1), Variant(int32_t(c.Parts.size())));
        for (size_t i = 0; i < c.Parts.size(); ++i) {
            const ComPtr<IDispatch> part = GetId(contour.Get(), 0, {int32_t(i)}).AsDispatch();
            EXPECT_EQ(GetId(part.Get(), 5), Variant(c.Parts[i].Closed)) << i;
            ASSERT_EQ(GetId(part.Get(), 1), Variant(int32_t(c.Parts[i].Vertices.size()))) << i;
            for (size_t j = 0; j < c.Parts[i].Vertices.size(); ++j) {
                // Declared afresh for each vertex, so a value left over from the previous one
                // cannot satisfy the comparisons.
                Variant x, y, convexity;
                CallId(part.Get(), 2,
                       {int32_t(j), Variant::ByRef(&x), Variant::ByRef(&y), Variant::ByRef(&convexity)});
                const TVertexRow& row = c.Parts[i].Vertices[j];
                EXPECT_EQ(x, Variant(row.X));
                EXPECT_EQ(y, Variant(row.Y));
                EXPECT_EQ(convexity, Variant(row.Convexity)) << i << " " << j;
            }
        }
    }
}

// The source mixes the shapes that are easy to lose on the way: a part closed by an arc, an open
// part ending in an arc, and a part of one point. The negative closing convexity shows that the
// sign survives as well.
TEST_F(MasterContoursTest, GetContourGivesBackTheCommandsSetContourTook) {
    using namespace ContoursAndComplex;
    TBorrowedContour source, back;
    BuildCommands(*source, {MoveToCommand({0, 0}), LineToCommand({10, 0}), ArcToCommand({10, 10}, 0.3),
                            CloseArcCommand(-0.2), MoveToCommand({20, 0}), LineToCommand({30, 0}),
                            ArcToCommand({30, 10}, 0.4), MoveToCommand({50, 50})});
    const ComPtr<TMasterContour> master(new TMasterContour);
    master->SetContour(*source);
    master->GetContour(*back);
    EXPECT_TRUE(back->IsEqual(source.Get()));

    // The same through the interface forms.
    const ComPtr<IDispatch> contour = ContourIntf(*master);
    // The geometry goes out through the dispatch interface here, and ContourToIntf below carries
    // it into a second contour that shares nothing with the first.
    const TLentContour copy = ContourFromIntf(contour.Get());
    EXPECT_TRUE(copy->IsEqual(source.Get()));
    const ComPtr<IDispatch> other = NewContour();
    ContourToIntf(*copy, other.Get());
    // Each of the three move commands starts a part, including the last one, which has no line
    // after it.
    EXPECT_EQ(GetId(other.Get(), 1), Variant(int32_t(3)));
}

// The owner is passed to the constructor and counts what reaches it. The expected totals
// accumulate through the whole test, so a step added in the middle shifts every later count.
TEST_F(MasterContoursTest, ChangesReachTheMasterOnceAndOnlyWhenSomethingChanged) {
    const ComPtr<TCountingMaster> owner(new TCountingMaster);
    const ComPtr<TMasterContour> master(new TMasterContour(owner.Get()));
    const ComPtr<IDispatch> contour = ContourIntf(*master);

    const ComPtr<IDispatch> first = CallId(contour.Get(), 4).AsDispatch();
    const ComPtr<IDispatch> second = CallId(contour.Get(), 4).AsDispatch();
    // Two insertions give two pairs of calls: one Changing and one Changed for each.
    EXPECT_EQ(owner->Changed_, 2);
    EXPECT_EQ(owner->Changing_, 2);
    // Without an argument the part goes last; with 0 first, in both orders.
    EXPECT_EQ(GetId(contour.Get(), 0, {int32_t(1)}).AsDispatch(), second);
    // Inserting at 0 moves the others up, so the order becomes front, first, second.
    const ComPtr<IDispatch> front = CallId(contour.Get(), 4, {int32_t(0)}).AsDispatch();
    EXPECT_EQ(GetId(contour.Get(), 0, {int32_t(0)}).AsDispatch(), front);
    EXPECT_EQ(GetId(contour.Get(), 0, {int32_t(1)}).AsDispatch(), first);
    // The master keeps its part objects in a list beside the geometry's own parts. Both lists must
    // have the same order, or a part object would edit another part's vertices.
    EXPECT_EQ(&master->Part(0)->Part(), master->Contour().GetPart(0));
    EXPECT_EQ(&master->Part(1)->Part(), master->Contour().GetPart(1));
    EXPECT_EQ(owner->Changed_, 3);

    // The same value, and clearing a part without vertices, notify nothing.
    PutId(front.Get(), 5, false);
    CallId(front.Get(), 7);
    EXPECT_EQ(owner->Changed_, 3);
    // Three real changes follow: closing the part, adding a vertex and clearing it. They take the
    // count from 3 to 6.
    PutId(front.Get(), 5, true);
    CallId(front.Get(), 4, {int32_t(-1), 1.0, 2.0, 0.0});
    CallId(front.Get(), 7);
    EXPECT_EQ(owner->Changed_, 6);
    EXPECT_EQ(GetId(front.Get(), 1), Variant(int32_t(0)));
    // Clearing removes the vertices only; the closed flag set above stays.
    EXPECT_EQ(GetId(front.Get(), 5), Variant(true));

    // The enumerator walks the parts in order.
    const ComPtr<IUnknown> unknown = GetId(contour.Get(), DISPID_NEWENUM).AsUnknown();
    const ComPtr<IEnumVARIANT> items = QueryInterfaceAs<IEnumVARIANT>(unknown);
    ASSERT_NE(items, nullptr);
    Variant fetched[4];
    uint32_t count = 0;
    // Four items are asked for and three exist, so the enumerator hands over what it has and
    // reports S_FALSE, with the true number in count.
    EXPECT_EQ(items->Next(4, fetched, &count), S_FALSE);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(fetched[0].AsDispatch(), front);
    EXPECT_EQ(fetched[2].AsDispatch(), second);
}

TEST_F(MasterContoursTest, ContourToIntfIsHeardOnceWithTheNewParts) {
    using namespace ContoursAndComplex;
    const ComPtr<TCountingMaster> owner(new TCountingMaster);
    const ComPtr<TMasterContour> master(new TMasterContour(owner.Get()));
    const ComPtr<IDispatch> contour = ContourIntf(*master);
    AddPart(contour.Get(), Square(0, 0, 1), true);
    // Building the first part has already notified the owner, so the count starts again and the
    // callback is attached only after that.
    owner->Changed_ = 0;
    std::vector<int32_t> partsHeard;
    // Records the part count at the moment of each notification. A single entry of 2 proves that
    // the old part was already gone and both new ones were in place; appending would give 3, and
    // notifying for each part would give more than one entry.
    owner->OnChanged = [&] { partsHeard.push_back(master->PartCount()); };
    TBorrowedContour complex;
    BuildCommands(*complex, {MoveToCommand({0, 0}), LineToCommand({1, 0}), MoveToCommand({5, 5}),
                             LineToCommand({6, 6}), CloseLineCommand()});
    ContourToIntf(*complex, contour.Get());
    EXPECT_EQ(partsHeard, std::vector<int32_t>{2});
}

// Hole flags are worked out when they are asked for and marked out of date by a geometry change.
// HolesValid shows that state without a recomputation.
TEST_F(MasterContoursTest, HoleFlagsAreRecomputedAfterAChange) {
    const ComPtr<IDispatch> contour = NewContour();
    const ComPtr<IDispatch> outer = AddPart(contour.Get(), Square(0, 0, 10), true);
    const ComPtr<IDispatch> inner = AddPart(contour.Get(), Square(2, 2, 2), true);
    EXPECT_EQ(GetId(outer.Get(), 9), Variant(false));
    EXPECT_EQ(GetId(inner.Get(), 9), Variant(true));
    EXPECT_TRUE(MasterContourOf(contour.Get()).HolesValid());
    // The hole is subtracted from the area: 10 x 10 less 2 x 2 is 96.
    EXPECT_DOUBLE_EQ(GetId(contour.Get(), 8).AsDouble(), 96);

    // Moved outside the outer ring, the inner one is no hole any more.
    for (int32_t i = 0; i < 4; ++i) {
        // The square is moved one vertex at a time with identifier 3, which replaces the vertex at
        // an index.
        const TDPoint p = Square(20, 20, 2)[size_t(i)];
        CallId(inner.Get(), 3, {i, p.X, p.Y, 0.0});
    }
    // This has to come before the flag is read on the next line, because reading it recomputes the
    // flags and makes them valid again.
    EXPECT_FALSE(MasterContourOf(contour.Get()).HolesValid());
    EXPECT_EQ(GetId(inner.Get(), 9), Variant(false));
    // Taken alone, the part of side 2 has area 2 x 2 = 4 and perimeter 4 x 2 = 8.
    EXPECT_DOUBLE_EQ(GetId(inner.Get(), 10).AsDouble(), 4);
    EXPECT_DOUBLE_EQ(GetId(inner.Get(), 11).AsDouble(), 8);
}

TEST_F(MasterContoursTest, PartsThatLeftTheirContour) {
    const ComPtr<IDispatch> contour = SquareContour(0, 0, 1);
    const ComPtr<IDispatch> part = GetId(contour.Get(), 0, {int32_t(0)}).AsDispatch();
    // Identifier 8 on a part deletes it from its contour. The object itself lives on through the
    // reference held here.
    CallId(part.Get(), 8);
    EXPECT_EQ(GetId(contour.Get(), 1), Variant(int32_t(0)));
    // The part keeps its vertices but belongs to no contour.
    EXPECT_EQ(GetId(part.Get(), 1), Variant(int32_t(4)));
    // Asking a part without a contour for its hole flag is no failure and gives False, whereas
    // deleting it a second time fails.
    EXPECT_EQ(GetId(part.Get(), 9), Variant(false));
    EXPECT_EQ(FailureOf(part.Get(), 8, DISPATCH_METHOD),
              "Ошибка получения контура: часть контура не принадлежит контуру.");

    // Replacing the geometry drops every part object; the part held alone
    // keeps its former contour alive until it is deleted from it.
    const ComPtr<IDispatch> replaced = SquareContour(0, 0, 1);
    const ComPtr<IDispatch> old = GetId(replaced.Get(), 0, {int32_t(0)}).AsDispatch();
    // The squares do not meet, so their union has two parts. One of them has the outline of the
    // old part, yet it gets a new part object, and the old one is left without a contour.
    CallId(replaced.Get(), 6, {zeccOr, SquareContour(5, 5, 1)});
    EXPECT_EQ(GetId(replaced.Get(), 1), Variant(int32_t(2)));
    EXPECT_NE(GetId(replaced.Get(), 0, {int32_t(0)}).AsDispatch(), old);
    EXPECT_EQ(FailureOf(old.Get(), 8, DISPATCH_METHOD),
              "Ошибка получения контура: часть контура не принадлежит контуру.");
    // The contour is a temporary, so after this statement the test holds nothing but the part. The
    // deletion that follows can succeed only if the part has kept the contour alive.
    const ComPtr<IDispatch> lone = GetId(SquareContour(3, 3, 1).Get(), 0, {int32_t(0)}).AsDispatch();
    CallId(lone.Get(), 8);
    EXPECT_EQ(GetId(lone.Get(), 1), Variant(int32_t(4)));
}

// The overlap is [0.5, 1] x [0, 1] with area 0.5. The union is therefore 1 + 1 - 0.5 = 1.5, and
// the exclusive combination is two pieces of 0.5 each that together span 0 to 1.5. The operations
// 4 and -1 match none of the four, and they leave the contour empty without a failure.
TEST_F(MasterContoursTest, CombinationsOfTwoUnitSquares) {
    struct TCase {
        int32_t Operation;
        double Area;
        int32_t Parts;
        double X1, X2;
    };
    // A = [0, 1]², B = [0.5, 1.5] x [0, 1].
    const TCase cases[] = {
        {zeccOr, 1.5, 1, 0, 1.5},  {zeccSub, 0.5, 1, 0, 0.5}, {zeccAnd, 0.5, 1, 0.5, 1},
        {zeccXor, 1.0, 2, 0, 1.5}, {4, 0, 0, 0, 0},           {-1, 0, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Operation);
        const ComPtr<IDispatch> a = SquareContour(0, 0, 1);
        const ComPtr<IDispatch> b = SquareContour(0.5, 0, 1);
        // The result replaces the geometry of a, while b is only read and must still have its one
        // part.
        CallId(a.Get(), 6, {c.Operation, b});
        EXPECT_EQ(GetId(a.Get(), 1), Variant(c.Parts));
        EXPECT_NEAR(GetId(a.Get(), 8).AsDouble(), c.Area, 1e-12);
        EXPECT_EQ(GetId(b.Get(), 1), Variant(int32_t(1)));
        // An empty contour has no bounds and the call would answer False, so the comparison ends
        // here.
        if (c.Parts == 0) continue;
        Variant x1, y1, x2, y2;
        EXPECT_EQ(
            CallId(a.Get(), 7,
                   {Variant::ByRef(&x1), Variant::ByRef(&y1), Variant::ByRef(&x2), Variant::ByRef(&y2)}),
            Variant(true));
        EXPECT_NEAR(x1.AsDouble(), c.X1, 1e-12);
        EXPECT_NEAR(x2.AsDouble(), c.X2, 1e-12);
    }
}

TEST_F(MasterContoursTest, BufferZones) {
    const ComPtr<IDispatch> square = SquareContour(0, 0, 2);
    // A radius of 0 gives an empty contour, not a copy of the source.
    const ComPtr<IDispatch> none = CallId(square.Get(), 12, {0.0}).AsDispatch();
    EXPECT_EQ(GetId(none.Get(), 1), Variant(int32_t(0)));
    const double s = 2, d = 0.5;
    const ComPtr<IDispatch> zone = CallId(square.Get(), 12, {d}).AsDispatch();
    // The zone is the square, four strips of s x d along its sides, and four quarter circles at
    // the corners that make one full circle. With s = 2 and d = 0.5 the area is 4 + 4 + 0.785 =
    // 8.785, and the perimeter is 8 + 3.142 = 11.142.
    EXPECT_NEAR(GetId(zone.Get(), 8).AsDouble(), s * s + 4 * s * d + std::numbers::pi * d * d, 1e-9);
    EXPECT_NEAR(GetId(zone.Get(), 9).AsDouble(), 4 * s + 2 * std::numbers::pi * d, 1e-9);
    // The source stays as it was.
    EXPECT_DOUBLE_EQ(GetId(square.Get(), 8).AsDouble(), 4);
}

// The mask is read from the contour that is called: "contained" means that it lies within the
// argument, as [0, 1]² lies within [-1, 2]². Sharing only the edge x = 1 still sets the
// intersected bit along with the touched one.
TEST_F(MasterContoursTest, RelationMasks) {
    struct TCase {
        const char* Name;
        double X, Y, Side;
        int32_t Mask;
    };
    // This contour: [0, 1]².
    const TCase cases[] = {
        {"contained", -1, -1, 3, zecrIntersected | zecrContained},
        {"contains", 0.25, 0.25, 0.5, zecrIntersected | zecrContains},
        {"touching", 1, 0, 1, zecrIntersected | zecrTouched},
        {"disjoint", 5, 5, 1, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const ComPtr<IDispatch> a = SquareContour(0, 0, 1);
        EXPECT_EQ(CallId(a.Get(), 3, {SquareContour(c.X, c.Y, c.Side)}), Variant(c.Mask));
    }
}

TEST_F(MasterContoursTest, DistancesAndBoundsOfEmptyContours) {
    const ComPtr<IDispatch> contour = NewContour();
    // With no geometry there is nothing to measure to; the distance is then 0 and the call does
    // not fail.
    EXPECT_EQ(CallId(contour.Get(), 10, {3.0, 4.0}), Variant(0.0));
    const ComPtr<IDispatch> part = CallId(contour.Get(), 4).AsDispatch();
    EXPECT_EQ(CallId(part.Get(), 13, {3.0, 4.0}), Variant(0.0));

    // No vertex: False, and the VARIANT form empties its outputs.
    Variant x1, y1, x2, y2;
    EXPECT_EQ(CallId(contour.Get(), 7,
                     {Variant::ByRef(&x1), Variant::ByRef(&y1), Variant::ByRef(&x2), Variant::ByRef(&y2)}),
              Variant(false));
    // Both outputs get a value beforehand, so finding them empty afterwards proves that the call
    // cleared them and did not merely leave them alone.
    x1 = Variant("x");
    y2 = 7.0;
    EXPECT_EQ(CallId(contour.Get(), 11,
                     {Variant::ByRef(&x1), Variant::ByRef(&y1), Variant::ByRef(&x2), Variant::ByRef(&y2)}),
              Variant(false));
    EXPECT_TRUE(x1.IsEmpty());
    EXPECT_TRUE(y2.IsEmpty());

    // With a single vertex at (3, 0), the distance from (3, 4) is the distance to that point, 4.
    CallId(part.Get(), 4, {int32_t(-1), 3.0, 0.0, 0.0});
    EXPECT_EQ(CallId(contour.Get(), 10, {3.0, 4.0}), Variant(4.0));
    CallId(part.Get(), 4, {int32_t(-1), 13.0, 0.0, 0.0});
    // The nearest point is (5, 0) on the segment between the vertices. Measuring to vertices only
    // would give about 4.47 from (3, 0).
    EXPECT_EQ(CallId(part.Get(), 13, {5.0, 4.0}), Variant(4.0));
    EXPECT_EQ(CallId(contour.Get(), 11,
                     {Variant::ByRef(&x1), Variant::ByRef(&y1), Variant::ByRef(&x2), Variant::ByRef(&y2)}),
              Variant(true));
    EXPECT_EQ(x1, Variant(3.0));
    EXPECT_EQ(x2, Variant(13.0));
    // The same variable was emptied by the failed call above, so its type shows that it has been
    // written again.
    EXPECT_EQ(y2.Type(), varDouble);

    // The VARIANT form of GetVertex gives doubles.
    Variant x("x"), y, ac;
    CallId(part.Get(), 12, {int32_t(1), Variant::ByRef(&x), Variant::ByRef(&y), Variant::ByRef(&ac)});
    EXPECT_EQ(x, Variant(13.0));
    EXPECT_EQ(ac, Variant(0.0));
}

TEST_F(MasterContoursTest, AddPartsFromCopiesTheSourceAsItWas) {
    const ComPtr<IDispatch> contour = SquareContour(0, 0, 1);
    // The contour is its own source here. The parts to copy are those present when the call
    // begins, so one part becomes two and the copying ends.
    CallId(contour.Get(), 2, {contour});
    EXPECT_EQ(GetId(contour.Get(), 1), Variant(int32_t(2)));
    const ComPtr<IDispatch> target = NewContour();
    CallId(target.Get(), 2, {contour});
    EXPECT_EQ(GetId(target.Get(), 1), Variant(int32_t(2)));
    // Both copies lie on the same square and are not merged, so the perimeter is 4 + 4.
    EXPECT_DOUBLE_EQ(GetId(target.Get(), 9).AsDouble(), 8);
    CallId(contour.Get(), 5);
    EXPECT_EQ(GetId(contour.Get(), 1), Variant(int32_t(0)));
    // Clearing the source with identifier 5 leaves the target alone, since it received parts of
    // its own.
    EXPECT_EQ(GetId(target.Get(), 1), Variant(int32_t(2)));
}

TEST_F(MasterContoursTest, TouchTestPrefersAVertexToAnEdgeToTheInside) {
    const ComPtr<IDispatch> contour = SquareContour(0, 0, 10);
    // The reference is usable only while contour is held, as the automation object is what keeps
    // the master contour alive.
    const TMasterContour& master = MasterContourOf(contour.Get());
    struct TCase {
        TDPoint Point;
        int32_t Info;
        TDPoint Touch;
        int32_t Part, Vertex;
    };
    // With a tolerance of 1, the point (0.5, 0.5) is 0.5 from two edges and about 0.71 from the
    // corner, and the corner still wins. An edge is named by the vertex it starts from, so the
    // closing edge from (0, 10) to (0, 0) is number 3. An inside hit returns the tested point
    // itself, and a miss leaves the touch point at (0, 0).
    const TCase cases[] = {
        {{0.5, 0.5}, zetiVertex, {0, 0}, 0, 0},   // near the vertex and two edges
        {{10.5, 10}, zetiVertex, {10, 10}, 0, 2}, // outside, at the vertex
        {{5, 0.5}, zetiEdge, {5, 0}, 0, 0},       // inside, near the first edge
        {{0.5, 5}, zetiEdge, {0, 5}, 0, 3},       // near the closing edge
        {{5, 5}, zetiInside, {5, 5}, -1, -1},     // inside
        {{20, 20}, zetiNone, {0, 0}, -1, -1},     // outside
    };
    for (const TCase& c : cases) {
        const TContourTouch touch = master.TouchTest(c.Point, 1);
        EXPECT_EQ(touch.Info, c.Info) << c.Point.X << " " << c.Point.Y;
        EXPECT_EQ(touch.Point.X, c.Touch.X);
        EXPECT_EQ(touch.Point.Y, c.Touch.Y);
        // The -1 in the table marks the inside and outside cases, whose part and vertex indexes
        // are left unchecked.
        if (c.Part >= 0) {
            EXPECT_EQ(touch.PartIndex, c.Part);
            EXPECT_EQ(touch.VertexIndex, c.Vertex);
        }
    }
}

TEST_F(MasterContoursTest, BadInputFailsTheCallAndLeavesTheObjectUsable) {
    const ComPtr<IDispatch> contour = SquareContour(0, 0, 1);
    const ComPtr<IDispatch> part = GetId(contour.Get(), 0, {int32_t(0)}).AsDispatch();
    // The same text is expected for an object of the wrong class and for an empty reference.
    const std::string noImpl = "Ошибка получения внутреннего объекта (GetImplObject)";
    // A part, nothing, or an object of another class where a contour is wanted.
    EXPECT_EQ(FailureOf(contour.Get(), 3, DISPATCH_METHOD, {part}), noImpl);
    EXPECT_EQ(FailureOf(contour.Get(), 2, DISPATCH_METHOD, {Variant(ComPtr<IDispatch>())}), noImpl);
    // Index errors are the lists'.
    EXPECT_FALSE(FailureOf(contour.Get(), 0, DISPATCH_PROPERTYGET, {int32_t(5)}).empty());
    // Position 7 is past the end of a one-part contour. The insertion must fail outright, and the
    // count checked below shows that no part was added.
    EXPECT_FALSE(FailureOf(contour.Get(), 4, DISPATCH_METHOD, {int32_t(7)}).empty());
    Variant x, y, convexity;
    EXPECT_FALSE(FailureOf(part.Get(), 2, DISPATCH_METHOD,
                           {int32_t(9), Variant::ByRef(&x), Variant::ByRef(&y), Variant::ByRef(&convexity)})
                     .empty());
    EXPECT_EQ(GetId(contour.Get(), 1), Variant(int32_t(1)));
    EXPECT_EQ(GetId(part.Get(), 1), Variant(int32_t(4)));

    // Another process gets no object.
    auto& self = static_cast<TKorvoContour&>(*MasterContourOf(contour.Get()).Intf());
    EXPECT_EQ(self.GetImplObject(CurrentProcessId()), &MasterContourOf(contour.Get()));
    EXPECT_EQ(self.GetImplObject(CurrentProcessId() + 1), nullptr);
}

TEST_F(MasterContoursTest, TheTypeLibraryDescribesTheContourTypes) {
    const ComPtr<ITypeLib> lib = GetApplicationTypeLib();
    std::string name;
    // Index -1 asks for the name of the library itself and not of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name), S_OK);
    EXPECT_EQ(name, "Korvo");
    TLibAttr attr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(GUIDToString(attr.Guid), "{CEF7DC95-893D-4A09-A13F-CDC66CF2BEA6}");
    for (const IID& iid :
         {IID_IKorvoContour, IID_IKorvoContourPart, IID_IKorvoProjection, IID_IKorvoMatrixProjection,
          IID_IKorvoNavigator, IID_IKorvoMatrixProjectionNavigator, IID_IKorvoPaintSurface}) {
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(lib->GetTypeInfoOfGuid(iid, info.Put()), S_OK) << GUIDToString(iid);
    }
    // Every enumeration, with its constants by name.
    std::vector<std::string> enums;
    for (uint32_t i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, info.Put()), S_OK);
        TTypeAttr type;
        info->GetTypeAttr(&type);
        if (type.Kind == TTypeKind::Enum) enums.push_back(type.Name);
        if (type.Name != "TKorvoTouchInfo") continue;
        // Deliberately not in the declared case: the lookup must find zetiEdge whatever the case
        // of the name it is given.
        const std::string constant = "ZETIEDGE";
        DISPID id = 0;
        ASSERT_EQ(info->GetIDsOfNames(&constant, 1, &id), S_OK);
        const TConstDesc* desc = nullptr;
        // The identifier found by name is used directly as the index of the constant's
        // description, so the two numberings have to agree for this enumeration.
        ASSERT_EQ(info->GetVarDesc(uint32_t(id), &desc), S_OK);
        EXPECT_EQ(desc->Name, "zetiEdge");
        EXPECT_EQ(desc->Value, zetiEdge);
    }
    // The comparison is exact and in library order, so an enumeration that is added, removed or
    // moved has to be changed here too.
    EXPECT_EQ(enums,
              (std::vector<std::string>{"TKorvoContourRelation", "TKorvoContourCombineOperation",
                                        "TKorvoTouchInfo", "TKorvoDeviceType", "TKorvoNavigatorFitMode"}));

    // Late-bound names reach the same members.
    const ComPtr<IDispatch> contour = NewContour();
    // The first name is the method and the next one is its parameter. The parameter comes back as
    // its position, so 0 stands for the first argument, while 12 is the identifier the buffer zone
    // test calls.
    const std::string names[] = {"BuildBufferZone", "aRadius"};
    DISPID ids[2] = {};
    EXPECT_EQ(contour->GetIDsOfNames(GUID_NULL, names, 2, LOCALE_SYSTEM_DEFAULT, ids), S_OK);
    EXPECT_EQ(ids[0], 12);
    EXPECT_EQ(ids[1], 0);
}

} // namespace
} // namespace korvo
