/*
 * Checks that spatial queries select the right layer objects and that the quick grid test agrees
 * with the exact relation calculation. The fixture joins a query to a fake database with one layer
 * and to an activity that records progress and can ask for a stop. A test sets the query contours
 * first, adds objects with shapes to the layer, then queries with a mask and a value and compares
 * the identifiers in the order the objects were added. The grid test at the end works without the
 * fixture and puts generated shapes through both calculations.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "geometry/ContoursTestSupport.h"
#include "geometry/GisModelFakes.h"
#include "geometry/SpatialQuery.h"

namespace korvo {
namespace {

using test::AddRing;
using test::AddSquare;
using test::NewContour;
using test::TFakeDatabase;
using test::TFakeLayer;
using test::TFakeMapObject;

ComPtr<Contours::TContour> SquareContour(double x, double y, double size) {
    auto c = NewContour();
    AddSquare(*c, x, y, size);
    return c;
}

// Records captions and ends; reports termination once Tick was called a
// given number of times after StopAfter.
class TRecordingActivity : public TTaskActivity {
public:
    void BeginActivity(std::string_view caption, int32_t) override { Captions.emplace_back(caption); }
    // An empty caption counts as a tick; a caption with text does not bring the stop any closer.
    void SetCaption(std::string_view caption) override { ticks_ += caption.empty(); }
    void SetText(std::string_view) override {}
    void Step() override {}
    void EndActivity() override { ++Ends; }
    bool Terminated() override { return stopAfter_ >= 0 && ticks_ >= stopAfter_; }
    void StopAfter(int ticks) {
        // Restarting the count keeps the ticks of earlier queries from using up the new limit.
        stopAfter_ = ticks;
        ticks_ = 0;
    }

    std::vector<std::string> Captions;
    int Ends = 0;

private:
    int ticks_ = 0;
    int stopAfter_ = -1;
};

struct TQueryFixture : ::testing::Test {
    // Members are built in the order of their declaration, not of this list: activity must come
    // before execution, which takes its pointer, and database and execution before query, which is
    // given both.
    TQueryFixture() : execution(nullptr, {activity.Get()}, {}), query(database, execution) {}

    // Query contours from squares (x, y, size); an empty one for size 0.
    void SetSquares(std::initializer_list<std::array<double, 3>> squares) {
        Contours::TContourList list(true);
        for (const auto& [x, y, size] : squares) {
            Contours::TContour* c = list.AddNew();
            if (size > 0) AddSquare(*c, x, y, size);
        }
        query.SetContours(list);
    }

    // Returns the identifiers in result order and checks on the way that each entry carries the
    // marker object. An exception from QueryLayer passes through, which the failure tests rely on.
    std::vector<std::string> Query(int32_t mask, int32_t value, std::string_view layer = "L1") {
        TStringList result;
        query.QueryLayer(layer, mask, result, value);
        std::vector<std::string> ids;
        for (int i = 0; i < result.Count(); ++i) {
            ids.push_back(result.Strings(i));
            EXPECT_EQ(result.Objects(i), SpatialQueryResultMarker);
        }
        return ids;
    }

    ComPtr<TRecordingActivity> activity{new TRecordingActivity};
    TTaskExecution execution;
    TFakeDatabase database;
    TFakeLayer& layer = database.AddLayer("L1", "Дороги");
    TSpatialQuery query;
};

// The relation code is a set of bits seen from the query contour: 1 intersects, 2 lies within the
// object, 4 contains the object, 8 touches. An object is selected when its code, masked, equals
// the value. INSIDE has 1 + 4 = 5, so mask 4 with value 4 takes it, while CROSSING has no bit 4.
TEST_F(TQueryFixture, MaskAndValueSelectObjects) {
    SetSquares({{0, 0, 10}});
    layer.AddObject("INSIDE").AddShape(*SquareContour(2, 2, 1));
    layer.AddObject("CROSSING").AddShape(*SquareContour(8, 8, 4));
    TFakeMapObject& split = layer.AddObject("SPLIT");
    split.AddShape(*SquareContour(1, 1, 1));
    split.AddShape(*SquareContour(10.5, 1, 1)); // outside A
    layer.AddObject("AROUND").AddShape(*SquareContour(-5, -5, 20));
    layer.AddObject("FAR").AddShape(*SquareContour(30, 30, 1));
    layer.AddObject("STYLE").AddShape(*SquareContour(3, 3, 1), false);
    // Touches from outside while another shape lies inside.
    TFakeMapObject& touching = layer.AddObject("TOUCHING");
    touching.AddShape(*SquareContour(5, 5, 1));
    touching.AddShape(*SquareContour(10, 5, 1));

    using V = std::vector<std::string>;
    EXPECT_EQ(Query(1, 1), (V{"INSIDE", "CROSSING", "SPLIT", "AROUND", "TOUCHING"}));
    EXPECT_EQ(Query(4, 4), (V{"INSIDE"}));
    EXPECT_EQ(Query(2, 2), (V{"AROUND"}));
    EXPECT_EQ(Query(8, 8), (V{"TOUCHING"}));
    // Intersecting without touching: the touching shape comes after one that
    // already intersects, so the evaluation must not stop there.
    EXPECT_EQ(Query(9, 1), (V{"INSIDE", "CROSSING", "SPLIT", "AROUND"}));
    EXPECT_EQ(Query(0, 1), V{});
    // FAR has no intersects bit, so a plain comparison with 0 would match it; a value of 0 is
    // nevertheless expected to select nothing.
    EXPECT_EQ(Query(1, 0), V{});

    // Shapes that do not define geometry give 0.
    EXPECT_EQ(query.EvaluateObject(*layer.Root.Objects[5], 1, 1), 0);
    // The result is the masked code and not a yes or no: INSIDE has 1 + 4, and mask 15 keeps both
    // bits.
    EXPECT_EQ(query.EvaluateObject(*layer.Root.Objects[0], 15, 5), 5);

    // The walk covers the union of the query bounds, in the layer's root sector.
    EXPECT_EQ(database.LastStart.Sector, &layer.Root);
    EXPECT_EQ(database.LastStart.Rect, (Geomet::TDRect{0, 0, 10, 10}));
    EXPECT_EQ(database.LastStart.MinObjectSize, 0);
    EXPECT_EQ(layer.RefCount(), 1); // the query released its reference
}

// The code must have the same form whichever way it was found, so a "contains" from the grid has
// to come back with the intersects bit set as well.
TEST_F(TQueryFixture, ShapeRelationTakesTheGridsAnswerOrTheExactOne) {
    SetSquares({{0, 0, 10}});
    struct Case {
        const char* name;
        ComPtr<Contours::TContour> b;
        int32_t code;
    } const cases[] = {
        {"inside: the grid says contains", SquareContour(2, 2, 1), RelationIntersects | RelationContains},
        {"far: the grid says apart", SquareContour(30, 30, 1), 0},
        {"crossing", SquareContour(8, 8, 4), RelationIntersects},
        {"touching", SquareContour(10, 2, 1), RelationIntersects | RelationTouches},
        {"around", SquareContour(-5, -5, 20), RelationIntersects | RelationWithin},
    };
    for (const Case& c : cases) {
        const test::TFakeShape shape(*c.b, true);
        EXPECT_EQ(query.ShapeRelation(query.Relation(0), query.Calculator(0), shape), c.code) << c.name;
    }
}

TEST_F(TQueryFixture, StripCrossingTheQueryWithNoVertexInsideIntersects) {
    SetSquares({{1, 1, 1}});
    auto strip = NewContour();
    // The strip spans x 0 to 9 and y 1.5 to 1.6, the query square 1 to 2 both ways. Neither has a
    // vertex inside the other, so the contact shows only where their edges cross, at x = 1 and x =
    // 2.
    AddRing(*strip, {{0, 1.5, 0}, {9, 1.5, 0}, {9, 1.6, 0}, {0, 1.6, 0}});
    layer.AddObject("STRIP").AddShape(*strip);
    EXPECT_EQ(Query(1, 1), std::vector<std::string>{"STRIP"});
}

TEST_F(TQueryFixture, EvaluationLeavesEarlyOnlyWhenNoLaterShapeMatters) {
    SetSquares({{0, 0, 10}});
    TFakeMapObject& object = layer.AddObject("EARLY");
    object.AddShape(*SquareContour(2, 2, 1));
    // Fault makes reading this shape throw, so an exception proves that the evaluation went on to
    // the second shape.
    object.AddShape(*SquareContour(4, 4, 1)).Fault = "не читается";
    // Intersecting is settled by the first shape: the second is never read.
    EXPECT_EQ(Query(1, 1), (std::vector<std::string>{"EARLY"}));
    // Contains is decided over all shapes, and with Mask 9 / Value 1 a later
    // touching shape would change the outcome: both read the second shape.
    for (const auto& [mask, value] : {std::pair{4, 4}, {9, 1}})
        EXPECT_THROW(Query(mask, value), Exception) << mask << "/" << value;
}

TEST_F(TQueryFixture, WithinNeedsEveryQueryContourInEveryShape) {
    SetSquares({{0, 0, 4}, {6, 0, 4}});
    // This square spans -1 to 11 and covers both query squares. The one of FIRST ends at 5 and
    // misses the query square from 6 to 10.
    layer.AddObject("BOTH").AddShape(*SquareContour(-1, -1, 12));
    layer.AddObject("FIRST").AddShape(*SquareContour(-1, -1, 6));
    TFakeMapObject& two = layer.AddObject("TWO");
    two.AddShape(*SquareContour(-1, -1, 12));
    two.AddShape(*SquareContour(-2, -2, 14));
    TFakeMapObject& styled = layer.AddObject("STYLED"); // a non-geometry shape does not count
    styled.AddShape(*SquareContour(-1, -1, 12));
    styled.AddShape(*SquareContour(20, 20, 1), false);
    EXPECT_EQ(Query(2, 2), (std::vector<std::string>{"BOTH", "TWO", "STYLED"}));
    EXPECT_EQ(database.LastStart.Rect, (Geomet::TDRect{0, 0, 10, 4})); // the union of both
    // Contains: each shape in some contour, not necessarily the same one.
    TFakeMapObject& spread = layer.AddObject("SPREAD");
    spread.AddShape(*SquareContour(1, 1, 1));
    spread.AddShape(*SquareContour(7, 1, 1));
    EXPECT_EQ(Query(4, 4), (std::vector<std::string>{"SPREAD"}));
}

TEST_F(TQueryFixture, ContoursWithoutBoundsAreSkipped) {
    SetSquares({{0, 0, 0}, {100, 100, 10}});
    // The contour without a ring is dropped, so index 0 now means the second square, and the union
    // is not stretched towards the origin.
    ASSERT_EQ(query.ContourCount(), 1);
    EXPECT_EQ(query.Relation(0).GetRect(), (Geomet::TDRect{100, 100, 110, 110}));
    EXPECT_EQ(query.UnionBounds(), (Geomet::TDRect{100, 100, 110, 110}));
    Geomet::TDRect prepared;
    ASSERT_TRUE(query.Calculator(0).Original().Area().GetBounds(prepared));
    EXPECT_EQ(prepared, (Geomet::TDRect{100, 100, 110, 110}));
    layer.AddObject("IN").AddShape(*SquareContour(101, 101, 1));
    layer.AddObject("EDGE").AddShape(*SquareContour(109, 101, 2));
    EXPECT_EQ(Query(4, 4), (std::vector<std::string>{"IN"}));
    EXPECT_EQ(Query(1, 1), (std::vector<std::string>{"IN", "EDGE"}));
    // Both queries share one preparation, hence three captions for two queries. The layer is shown
    // by its caption, not by the identifier L1 that finds it.
    EXPECT_EQ(activity->Captions,
              (std::vector<std::string>{"Инициализация запроса", "Обработка слоя \"Дороги\"",
                                        "Обработка слоя \"Дороги\""}));
    EXPECT_EQ(activity->Ends, 3);
}

TEST_F(TQueryFixture, FailuresAndCancellation) {
    // No query contour with bounds: raised before the layer is looked up.
    SetSquares({{0, 0, 0}});
    try {
        // This layer does not exist either, so the message tells which check comes first.
        Query(1, 1, "NONE");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(
            e.Message(),
            "Ошибка выполнения пространственного запроса: невозможно вычислить границы исходных контуров");
    }

    SetSquares({{0, 0, 10}});
    try {
        Query(1, 1, "NONE");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Слой \"NONE\" не найден");
    }

    layer.AddObject("ABCDEFGHIJKLMNOP").AddShape(*SquareContour(1, 1, 1));
    layer.AddObject("BROKEN").AddShape(*SquareContour(2, 2, 1)).Fault = "нет контура";
    layer.AddObject("AFTER").AddShape(*SquareContour(3, 3, 1));
    TStringList result;
    try {
        query.QueryLayer("L1", 1, result, 1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Ошибка выполнения пространственного запроса [BROKEN]:\r\nнет контура");
    }
    // What was found before the failure stays in the result. AFTER is missing because the
    // exception ended the walk at BROKEN.
    ASSERT_EQ(result.Count(), 1); // the identifier is cut to 12 characters
    EXPECT_EQ(result.Strings(0), "ABCDEFGHIJKL");
    EXPECT_EQ(layer.RefCount(), 1);

    layer.Root.Objects.erase(layer.Root.Objects.begin() + 1);
    for (int i = 0; i < 5; ++i)
        layer.AddObject("MORE" + std::to_string(i)).AddShape(*SquareContour(4, 4, 1));
    activity->StopAfter(2); // two objects, then the walk ends quietly
    // A stop is not an error: the query returns what it has so far, without MORE0 to MORE4.
    EXPECT_EQ(Query(1, 1), (std::vector<std::string>{"ABCDEFGHIJKL", "AFTER"}));
}

// The grid's quick answers never contradict the exact relation: 0 only where
// A contains B, 1 only where they are apart.
TEST(SpatialQueryGrid, QuickAnswersAgreeWithTheExactRelation) {
    auto a = NewContour();
    std::vector<Geometry::TDVertex> ring;
    for (int i = 0; i < 300; ++i) {
        const double t = 2 * std::numbers::pi * i / 300;
        // The radius stays between 60 and 140. The hole, with corners about 28 from the centre,
        // therefore lies inside the ring, and the piece starting at x = 200 lies outside it.
        const double r = 100 * (1 + 0.3 * std::sin(5 * t) + 0.1 * std::cos(17 * t));
        ring.push_back({r * std::cos(t), r * std::sin(t), 0});
    }
    AddRing(*a, ring);
    AddSquare(*a, -20, -20, 40); // a hole
    AddSquare(*a, -5, -5, 10);   // an island in it
    AddSquare(*a, 200, 0, 10);   // a separate piece
    TBoundsTestRelation relation(SpatialQueryMaxCounts);
    relation.Initialize(a.Get());
    TSpatialRelationMatrixCalculator calculator;
    calculator.SetContour(*a);

    uint64_t seed = 12345;
    const auto next = [&seed](double lo, double hi) {
        // Unsigned overflow wraps by definition, and the fixed seed gives the same shapes on each
        // run. Dropping 11 low bits leaves 53, which a double holds exactly, so the fraction lies
        // in [0, 1).
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * double(seed >> 11) / double(1ull << 53);
    };
    int answers[4] = {};
    for (int i = 0; i < 3000; ++i) {
        auto b = NewContour();
        // Every tenth shape may grow to 300 and reach across the contour; the others stay small
        // enough for many to miss its border.
        const double x = next(-160, 240), y = next(-160, 160), size = next(0.5, i % 10 == 0 ? 300 : 30);
        switch (i % 3) {
        case 0:
            AddRing(*b, {{x, y, 0}, {x + size, y, 0}, {x + size / 2, y + size, 0}});
            break;
        case 1:
            AddRing(*b, {{x, y, 0}, {x + size, y + size / 3, 0}, {x + size / 2, y + size, 0}}, false);
            break;
        default:
            AddRing(*b, {{x, y, 0}});
            break;
        }
        const int32_t quick = relation.Test(*b);
        ++answers[quick];
        // A code above btrOut leaves the question open, so there is no claim to compare with the
        // exact relation.
        if (quick > btrOut) continue;
        TRelationClassMatrix matrix;
        calculator.Calculate(*b, matrix);
        const int32_t exact = RelationMaskOf(matrix);
        if (quick == btrIn)
            EXPECT_EQ(exact & (RelationIntersects | RelationContains), RelationIntersects | RelationContains)
                << i;
        else
            EXPECT_EQ(exact, 0) << i;
    }
    // Without these counts the loop would also pass if the grid hardly ever gave a quick answer.
    EXPECT_GT(answers[btrIn], 100);
    EXPECT_GT(answers[btrOut], 100);
    EXPECT_GT(answers[btrBorder], 100);
}

} // namespace
} // namespace korvo
