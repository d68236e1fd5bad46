// Our overlay operations, relation matrix and buffer zones against GEOS's C
// API on the same seeded inputs, timed in the same run (processor time of the
// thread): small grid shapes (rectangles with holes, shared edges and
// collinear overlaps; lines and points), denser shapes on a 30 x 30 grid
// (polygons with holes and lines against polygons) and wavy rings of 1,000 and 10,000
// vertices; for buffers small rectangles and wavy rings, with holes and
// without, outward and inward. After one untimed pass of both, each
// iteration runs the whole set through our code, then through GEOS; the
// reported time is ours and the counters hold both totals, ratio_to_geos
// (ours / GEOS), the total result areas and lengths of both (a check that
// the work was the same) and the process's peak resident memory. GEOS draws
// its buffers' arcs with enough segments that no chord lies farther than our
// tolerance from the exact arc (ours are exact); ratio_to_geos_q256 compares
// with GEOS at 256 segments per quadrant, in rounds of its own (see
// VsGeosTime). Conversion of the inputs is done before timing.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <memory>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <numbers>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "base/TaskExecutions.h"
#include "geometry/Contours.h"
#include "geometry/SpatialOperations.h"
#include "geometry/SpatialRelations.h"

namespace {

using korvo::ComPtr;
using korvo::GetNullTaskExecution;
using korvo::TAreaOperations;
using korvo::TRelationClassMatrix;
using korvo::TSpatialOperations;
using korvo::TSpatialRelationMatrixCalculator;
using korvo::bench::PeakResidentMB;
using korvo::Contours::TContour;
using korvo::Contours::TContourPart;
using korvo::Geomet::TDPoint;

constexpr double kVsGeosTolerance = 1e-8;
constexpr int kSmallPairs = 12000;

// ---- Inputs ---------------------------------------------------------------------------

using TVsGeosRing = std::vector<TDPoint>; // closed rings without the repeated first point

struct TVsGeosPolygon {
    TVsGeosRing Outer;
    std::vector<TVsGeosRing> Holes;
};

struct TVsGeosShape {
    std::vector<TVsGeosPolygon> Polygons;
    std::vector<std::vector<TDPoint>> Lines;
    std::vector<TDPoint> Points;
};

TVsGeosRing VsGeosRect(int x1, int y1, int x2, int y2) {
    return {{double(x1), double(y1)},
            {double(x1), double(y2)},
            {double(x2), double(y2)},
            {double(x2), double(y1)}};
}

// Shapes on an 8 x 8 integer grid, so that pairs share edges, overlap along
// collinear stretches and touch at corners.
class TVsGeosGridShapes {
public:
    explicit TVsGeosGridShapes(uint32_t seed) : random_(seed) {}

    // One or two rectangles side by side, each with a hole or not.
    TVsGeosShape Areas() {
        TVsGeosShape shape;
        const int count = Int(1, 2);
        for (int k = 0; k < count; ++k) {
            const int left = count == 1 ? 0 : 4 * k;
            const int width = count == 1 ? 7 : 3;
            const int x1 = left + Int(0, width - 2);
            const int x2 = Int(x1 + 1, left + width);
            const int y1 = Int(0, 5);
            const int y2 = Int(y1 + 1, 7);
            TVsGeosPolygon polygon{VsGeosRect(x1, y1, x2, y2), {}};
            if (x2 - x1 >= 3 && y2 - y1 >= 3 && Int(0, 1) == 1) {
                const int hx = Int(x1 + 1, x2 - 2);
                const int hy = Int(y1 + 1, y2 - 2);
                polygon.Holes.push_back(VsGeosRect(hx, hy, Int(hx + 1, x2 - 1), Int(hy + 1, y2 - 1)));
            }
            shape.Polygons.push_back(polygon);
        }
        return shape;
    }

    // One or two lines of 2 to 4 vertices on grid points.
    TVsGeosShape Lines() {
        TVsGeosShape shape;
        const int count = Int(1, 2);
        for (int k = 0; k < count; ++k) {
            std::vector<TDPoint> line;
            const int vertices = Int(2, 4);
            while (int(line.size()) < vertices) {
                const TDPoint p{double(Int(0, 7)), double(Int(0, 7))};
                if (!line.empty() && line.back().X == p.X && line.back().Y == p.Y) continue;
                line.push_back(p);
            }
            shape.Lines.push_back(line);
        }
        return shape;
    }

    // Three to six distinct points, half of them off the grid.
    TVsGeosShape Points() {
        TVsGeosShape shape;
        const int count = Int(3, 6);
        for (int k = 0; k < count; ++k) {
            const double half = Int(0, 1) * 0.5;
            shape.Points.push_back({Int(0, 7) + half, Int(0, 7) + half});
        }
        for (size_t i = 0; i < shape.Points.size(); ++i)
            for (size_t j = i + 1; j < shape.Points.size(); ++j)
                if (shape.Points[i].X == shape.Points[j].X && shape.Points[i].Y == shape.Points[j].Y)
                    shape.Points[j].X += 0.25 * double(j);
        return shape;
    }

private:
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    std::mt19937 random_;
};

// Polygons and lines on a 30 x 30 integer grid: rectangles, L shapes,
// diamonds and convex hulls of grid points, a third of them with a hole, and
// some with extra vertices inside their edges; lines of 2 to 6 grid points,
// half of their steps along a grid axis or the diagonal. Shapes of a pair
// are placed independently on the same small grid, so they share edges and
// vertices, overlap along collinear stretches and touch at corners.
class TVsGeosDenseGrid {
public:
    explicit TVsGeosDenseGrid(uint32_t seed) : random_(seed) {}

    // One polygon, or two in the left and right halves of the grid.
    TVsGeosShape Areas() {
        TVsGeosShape shape;
        if (Int(0, 2) == 0) {
            shape.Polygons.push_back(Polygon(0, 0, 30, 30));
        } else {
            shape.Polygons.push_back(Polygon(0, 0, 14, 30));
            shape.Polygons.push_back(Polygon(16, 0, 30, 30));
        }
        return shape;
    }

    // One or two lines.
    TVsGeosShape Lines() {
        TVsGeosShape shape;
        const int count = Int(1, 2);
        for (int k = 0; k < count; ++k) {
            std::vector<TDPoint> line{{double(Int(0, 30)), double(Int(0, 30))}};
            const int vertices = Int(2, 6);
            while (int(line.size()) < vertices) {
                TDPoint p{double(Int(0, 30)), double(Int(0, 30))};
                if (Int(0, 1) == 1) { // along an axis or the diagonal
                    const int step = Int(1, 10) * (Int(0, 1) ? 1 : -1);
                    const int dir = Int(0, 2);
                    p = line.back();
                    if (dir != 1) p.X += step;
                    if (dir != 0) p.Y += step;
                    if (p.X < 0 || p.X > 30 || p.Y < 0 || p.Y > 30) continue;
                }
                if (line.back().X == p.X && line.back().Y == p.Y) continue;
                line.push_back(p);
            }
            shape.Lines.push_back(line);
        }
        return shape;
    }

private:
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    // A polygon inside the box [x1, x2] x [y1, y2] of at least 10 units a side.
    TVsGeosPolygon Polygon(int x1, int y1, int x2, int y2) {
        const int w = Int(3, std::min(15, x2 - x1)), h = Int(3, std::min(15, y2 - y1));
        const int x = Int(x1, x2 - w), y = Int(y1, y2 - h);
        TVsGeosPolygon polygon;
        switch (Int(0, 3)) {
        case 0:
            polygon.Outer = VsGeosRect(x, y, x + w, y + h);
            break;
        case 1: { // an L: the rectangle without one corner
            const int cw = Int(1, w - 1), ch = Int(1, h - 1);
            polygon.Outer = {{double(x), double(y)},
                             {double(x), double(y + h)},
                             {double(x + w - cw), double(y + h)},
                             {double(x + w - cw), double(y + h - ch)},
                             {double(x + w), double(y + h - ch)},
                             {double(x + w), double(y)}};
            return WithInnerVertices(std::move(polygon));
        }
        case 2: { // a diamond
            const int r = std::min(w, h) / 2;
            const double cx = x + r, cy = y + r;
            polygon.Outer = {{cx - r, cy}, {cx, cy + r}, {cx + r, cy}, {cx, cy - r}};
            break;
        }
        default:
            polygon.Outer = Hull(x, y, x + w, y + h);
            break;
        }
        if (Int(0, 2) == 0) AddHole(polygon, x, y, x + w, y + h);
        return WithInnerVertices(std::move(polygon));
    }

    // The clockwise convex hull of 3 to 8 grid points in the box, not flat.
    TVsGeosRing Hull(int x1, int y1, int x2, int y2) {
        for (;;) {
            std::vector<TDPoint> points;
            const int count = Int(3, 8);
            for (int k = 0; k < count; ++k)
                points.push_back({double(Int(x1, x2)), double(Int(y1, y2))});
            std::sort(points.begin(), points.end(),
                      [](const TDPoint& a, const TDPoint& b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); });
            points.erase(std::unique(points.begin(), points.end(),
                                     [](const TDPoint& a, const TDPoint& b) { return a.X == b.X && a.Y == b.Y; }),
                         points.end());
            if (points.size() < 3) continue;
            // Monotone chain, lower then upper part, counter-clockwise.
            TVsGeosRing hull(2 * points.size());
            size_t k = 0;
            for (const TDPoint& p : points) {
                while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0)
                    --k;
                hull[k++] = p;
            }
            const size_t lower = k + 1;
            for (size_t n = points.size() - 1; n-- > 0;) {
                while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[n]) <= 0)
                    --k;
                hull[k++] = points[n];
            }
            --k; // the first point again
            hull.resize(k);
            if (hull.size() < 3) continue;
            std::reverse(hull.begin(), hull.end());
            return hull;
        }
    }

    static double Cross(const TDPoint& o, const TDPoint& a, const TDPoint& b) {
        return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
    }

    // A rectangle or a triangle of grid points strictly inside the convex
    // clockwise outer ring, when one of a few tries fits.
    void AddHole(TVsGeosPolygon& polygon, int x1, int y1, int x2, int y2) {
        const auto inside = [&](const TDPoint& p) {
            const TVsGeosRing& ring = polygon.Outer;
            for (size_t i = 0; i < ring.size(); ++i)
                if (Cross(ring[i], ring[(i + 1) % ring.size()], p) >= 0) return false;
            return true;
        };
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int hx = Int(x1 + 1, std::max(x1 + 1, x2 - 2)), hy = Int(y1 + 1, std::max(y1 + 1, y2 - 2));
            const int hw = Int(1, 4), hh = Int(1, 4);
            TVsGeosRing hole = Int(0, 1) == 0
                                   ? VsGeosRect(hx, hy, hx + hw, hy + hh)
                                   : TVsGeosRing{{double(hx), double(hy)},
                                                 {double(hx + hw), double(hy + hh)},
                                                 {double(hx + hw), double(hy)}};
            if (std::all_of(hole.begin(), hole.end(), inside)) {
                polygon.Holes.push_back(std::move(hole));
                return;
            }
        }
    }

    // Half of the polygons get a vertex inside some of their edges, on a grid
    // point where the edge passes one.
    TVsGeosPolygon WithInnerVertices(TVsGeosPolygon polygon) {
        if (Int(0, 1) == 0) return polygon;
        const auto split = [this](TVsGeosRing& ring) {
            TVsGeosRing out;
            for (size_t i = 0; i < ring.size(); ++i) {
                const TDPoint& a = ring[i];
                const TDPoint& b = ring[(i + 1) % ring.size()];
                out.push_back(a);
                const int dx = int(b.X - a.X), dy = int(b.Y - a.Y);
                const int steps = std::gcd(std::abs(dx), std::abs(dy));
                if (steps > 1 && Int(0, 1) == 1) {
                    const int at = Int(1, steps - 1);
                    out.push_back({a.X + double(dx / steps * at), a.Y + double(dy / steps * at)});
                }
            }
            ring = std::move(out);
        };
        split(polygon.Outer);
        for (TVsGeosRing& hole : polygon.Holes)
            split(hole);
        return polygon;
    }

    std::mt19937 random_;
};

// A ring of the given vertex count around (cx, cy) with the radius r and 40 waves of r / 10.
TVsGeosRing VsGeosWave(int vertices, double cx, double cy, double r, double phase) {
    TVsGeosRing ring;
    for (int i = 0; i < vertices; ++i) {
        const double a = 2 * std::numbers::pi * i / vertices;
        const double radius = r + r / 10 * std::sin(40 * a + phase);
        ring.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return ring;
}

// A polygon of one wavy ring of radius 1000.
TVsGeosShape VsGeosWavyRing(int vertices, double cx, double cy, double phase) {
    TVsGeosShape shape;
    shape.Polygons.push_back({VsGeosWave(vertices, cx, cy, 1000, phase), {}});
    return shape;
}

// ---- Our form -------------------------------------------------------------------------

ComPtr<TContour> VsGeosOurContour(const TVsGeosShape& shape) {
    ComPtr<TContour> c(new TContour);
    auto addRing = [&](const TVsGeosRing& ring) {
        TContourPart* part = c->NewPart();
        for (const TDPoint& p : ring)
            part->AddVertex(p, 0);
        part->SetClosed(true);
    };
    for (const TVsGeosPolygon& polygon : shape.Polygons) {
        addRing(polygon.Outer);
        for (const TVsGeosRing& hole : polygon.Holes)
            addRing(hole);
    }
    for (const std::vector<TDPoint>& line : shape.Lines) {
        TContourPart* part = c->NewPart();
        for (const TDPoint& p : line)
            part->AddVertex(p, 0);
        part->SetClosed(false);
    }
    for (const TDPoint& p : shape.Points)
        c->NewPart()->AddVertex(p, 0);
    return c;
}

// ---- GEOS form ------------------------------------------------------------------------

void VsGeosQuietMessage(const char*, void*) {}

// One GEOS context for the program.
GEOSContextHandle_t VsGeosContext() {
    static const GEOSContextHandle_t context = [] {
        GEOSContextHandle_t h = GEOS_init_r();
        GEOSContext_setNoticeMessageHandler_r(h, VsGeosQuietMessage, nullptr);
        GEOSContext_setErrorMessageHandler_r(h, VsGeosQuietMessage, nullptr);
        return h;
    }();
    return context;
}

// Owns one GEOS geometry.
class TVsGeosGeometry {
public:
    TVsGeosGeometry() = default;
    explicit TVsGeosGeometry(GEOSGeometry* g) : g_(g) {}
    TVsGeosGeometry(TVsGeosGeometry&& other) noexcept : g_(other.g_) { other.g_ = nullptr; }
    TVsGeosGeometry& operator=(TVsGeosGeometry&& other) noexcept {
        std::swap(g_, other.g_);
        return *this;
    }
    TVsGeosGeometry(const TVsGeosGeometry&) = delete;
    TVsGeosGeometry& operator=(const TVsGeosGeometry&) = delete;
    ~TVsGeosGeometry() {
        if (g_) GEOSGeom_destroy_r(VsGeosContext(), g_);
    }
    GEOSGeometry* Get() const { return g_; }
    GEOSGeometry* Release() {
        GEOSGeometry* g = g_;
        g_ = nullptr;
        return g;
    }

private:
    GEOSGeometry* g_ = nullptr;
};

GEOSCoordSequence* VsGeosSequence(const std::vector<TDPoint>& points, bool close) {
    const GEOSContextHandle_t h = VsGeosContext();
    const unsigned n = unsigned(points.size()) + (close ? 1 : 0);
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, n, 2);
    for (unsigned i = 0; i < n; ++i) {
        const TDPoint& p = points[i % points.size()];
        GEOSCoordSeq_setXY_r(h, seq, i, p.X, p.Y);
    }
    return seq;
}

GEOSGeometry* VsGeosPolygon(const TVsGeosPolygon& polygon) {
    const GEOSContextHandle_t h = VsGeosContext();
    GEOSGeometry* shell = GEOSGeom_createLinearRing_r(h, VsGeosSequence(polygon.Outer, true));
    std::vector<GEOSGeometry*> holes;
    for (const TVsGeosRing& hole : polygon.Holes)
        holes.push_back(GEOSGeom_createLinearRing_r(h, VsGeosSequence(hole, true)));
    return GEOSGeom_createPolygon_r(h, shell, holes.data(), unsigned(holes.size()));
}

// The shape's areas, lines or points: a single geometry when there is one,
// else the multi form.
TVsGeosGeometry VsGeosOfKind(const TVsGeosShape& shape, int kind) {
    const GEOSContextHandle_t h = VsGeosContext();
    std::vector<GEOSGeometry*> parts;
    int type = GEOS_MULTIPOLYGON;
    if (kind == GEOS_POLYGON) {
        for (const TVsGeosPolygon& polygon : shape.Polygons)
            parts.push_back(VsGeosPolygon(polygon));
    } else if (kind == GEOS_LINESTRING) {
        type = GEOS_MULTILINESTRING;
        for (const std::vector<TDPoint>& line : shape.Lines)
            parts.push_back(GEOSGeom_createLineString_r(h, VsGeosSequence(line, false)));
    } else {
        type = GEOS_MULTIPOINT;
        for (const TDPoint& p : shape.Points)
            parts.push_back(GEOSGeom_createPointFromXY_r(h, p.X, p.Y));
    }
    if (parts.size() == 1) return TVsGeosGeometry(parts[0]);
    return TVsGeosGeometry(GEOSGeom_createCollection_r(h, type, parts.data(), unsigned(parts.size())));
}

TVsGeosGeometry VsGeosOf(const TVsGeosShape& shape) {
    if (!shape.Polygons.empty()) return VsGeosOfKind(shape, GEOS_POLYGON);
    if (!shape.Lines.empty()) return VsGeosOfKind(shape, GEOS_LINESTRING);
    return VsGeosOfKind(shape, GEOS_POINT);
}

// ---- Operations -----------------------------------------------------------------------

enum class TVsGeosOp { Relate, Intersection, Union, Difference, SymDifference };

// The pairs of one benchmark in both forms.
struct TVsGeosPairs {
    std::vector<ComPtr<TContour>> OursA, OursB;
    std::vector<TVsGeosGeometry> GeosA, GeosB;

    void Add(const TVsGeosShape& a, const TVsGeosShape& b) {
        OursA.push_back(VsGeosOurContour(a));
        OursB.push_back(VsGeosOurContour(b));
        GeosA.push_back(VsGeosOf(a));
        GeosB.push_back(VsGeosOf(b));
    }
};

// The thread's processor time, so that other work on the machine does not
// count towards either side.
double VsGeosCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// What one pair gave: the result's area and length (its boundary's for areas),
// or for the relation a number from the matrix.
struct TVsGeosMeasure {
    double Area = 0;
    double Length = 0;
};

TVsGeosMeasure VsGeosRunOurs(TSpatialOperations& ops, TSpatialRelationMatrixCalculator& calculator,
                             TVsGeosOp op, const TContour& a, const TContour& b) {
    if (op == TVsGeosOp::Relate) {
        TRelationClassMatrix matrix;
        calculator.SetContour(a);
        calculator.Calculate(b, matrix);
        return {double(korvo::RelationMaskOfClassMatrix(matrix)), 0};
    }
    const TContour* pair[] = {&a, &b};
    ComPtr<TContour> result(new TContour);
    switch (op) {
    case TVsGeosOp::Intersection:
        ops.Intersection(pair, *result);
        break;
    case TVsGeosOp::Union:
        ops.Union(pair, *result);
        break;
    case TVsGeosOp::Difference:
        ops.Difference({pair, 1}, {pair + 1, 1}, *result);
        break;
    default:
        ops.XDifference(pair, *result);
        break;
    }
    return {result->GetArea(), result->GetLength()};
}

// The area and length of a GEOS result, which is freed.
TVsGeosMeasure VsGeosMeasureOf(GEOSGeometry* result) {
    const GEOSContextHandle_t h = VsGeosContext();
    TVsGeosMeasure measure;
    if (result) {
        GEOSArea_r(h, result, &measure.Area);
        GEOSLength_r(h, result, &measure.Length);
        GEOSGeom_destroy_r(h, result);
    }
    return measure;
}

TVsGeosMeasure VsGeosRunGeos(TVsGeosOp op, const GEOSGeometry* a, const GEOSGeometry* b) {
    const GEOSContextHandle_t h = VsGeosContext();
    if (op == TVsGeosOp::Relate) {
        char* matrix = GEOSRelate_r(h, a, b);
        const double got = matrix ? double(matrix[0]) : -1;
        GEOSFree_r(h, matrix);
        return {got, 0};
    }
    GEOSGeometry* result = nullptr;
    switch (op) {
    case TVsGeosOp::Intersection:
        result = GEOSIntersection_r(h, a, b);
        break;
    case TVsGeosOp::Union:
        result = GEOSUnion_r(h, a, b);
        break;
    case TVsGeosOp::Difference:
        result = GEOSDifference_r(h, a, b);
        break;
    default:
        result = GEOSSymDifference_r(h, a, b);
        break;
    }
    return VsGeosMeasureOf(result);
}

// Rounds per iteration of ours against the second GEOS reference.
constexpr int kVsGeosExtraRounds = 10;

// Each iteration: every item through our code, then through GEOS (ours(i) and
// geos(i) give what item i made). Where a second GEOS reference is given
// (geosExtra(i), reported under extraName), the iteration runs GEOS first,
// then kVsGeosExtraRounds rounds of ours and the second reference, the two
// taking turns to go first; ours is then the mean of its rounds. The first
// reference of the buffers touches over a gigabyte for the wavy rings, and
// whichever side ran right after it paid for the machine taking that memory
// back: one timed pass after it swung the ratio from 0.5 to 1.2 between runs.
template <class Ours, class Geos, class GeosExtra>
void VsGeosTime(benchmark::State& state, size_t count, bool measured, Ours ours, Geos geos, GeosExtra geosExtra,
                const char* extraName = nullptr) {
    double oursSum = 0, geosSum = 0, extraSum = 0;
    TVsGeosMeasure oursTotal, geosTotal;
    const auto run = [count](auto& side, TVsGeosMeasure& total) {
        total = {};
        const double start = VsGeosCpuSeconds();
        for (size_t i = 0; i < count; ++i) {
            const TVsGeosMeasure m = side(i);
            total.Area += m.Area;
            total.Length += m.Length;
        }
        return VsGeosCpuSeconds() - start;
    };
    // One pass of each side first, untimed: the first pass over large inputs
    // pays for the process's heap and its working buffers growing, which all
    // later work finds ready (and the side that ran second would find
    // grown by the other).
    run(ours, oursTotal);
    run(geos, geosTotal);
    if (extraName) run(geosExtra, geosTotal);
    for (auto _ : state) {
        if (!extraName) {
            const double oursTime = run(ours, oursTotal);
            geosSum += run(geos, geosTotal);
            oursSum += oursTime;
            state.SetIterationTime(oursTime);
            continue;
        }
        geosSum += run(geos, geosTotal);
        double oursTime = 0;
        TVsGeosMeasure extraTotal;
        for (int round = 0; round < kVsGeosExtraRounds; ++round) {
            if (round % 2 == 0) oursTime += run(ours, oursTotal);
            extraSum += run(geosExtra, extraTotal);
            if (round % 2 == 1) oursTime += run(ours, oursTotal);
        }
        oursSum += oursTime / kVsGeosExtraRounds;
        state.SetIterationTime(oursTime / kVsGeosExtraRounds);
    }
    if (extraName) extraSum /= kVsGeosExtraRounds;
    const double n = double(state.iterations());
    state.counters["ours_ms"] = 1000 * oursSum / n;
    state.counters["geos_ms"] = 1000 * geosSum / n;
    state.counters["ratio_to_geos"] = geosSum > 0 ? oursSum / geosSum : 0;
    if (extraName) state.counters[extraName] = extraSum > 0 ? oursSum / extraSum : 0;
    if (measured) {
        state.counters["area_ours"] = oursTotal.Area;
        state.counters["area_geos"] = geosTotal.Area;
        state.counters["length_ours"] = oursTotal.Length;
        state.counters["length_geos"] = geosTotal.Length;
    }
    state.counters["peak_rss_MB"] = PeakResidentMB();
}

void VsGeosRun(benchmark::State& state, const TVsGeosPairs& pairs, TVsGeosOp op) {
    TSpatialOperations ops(GetNullTaskExecution(), kVsGeosTolerance);
    TSpatialRelationMatrixCalculator calculator;
    VsGeosTime(
        state, pairs.OursA.size(), op != TVsGeosOp::Relate,
        [&](size_t i) { return VsGeosRunOurs(ops, calculator, op, *pairs.OursA[i], *pairs.OursB[i]); },
        [&](size_t i) { return VsGeosRunGeos(op, pairs.GeosA[i].Get(), pairs.GeosB[i].Get()); },
        [](size_t) { return TVsGeosMeasure{}; });
}

// ---- Input sets -----------------------------------------------------------------------

enum class TVsGeosKind { Areas, LinesInAreas, LinesWithLines, PointsInAreas };

constexpr int kGridPairs = 4000;

// Set index of sets, made by fill(set) on the first call.
template <class Fill>
const TVsGeosPairs& VsGeosPairsOnce(std::vector<std::unique_ptr<TVsGeosPairs>>& sets, size_t index, Fill fill) {
    std::unique_ptr<TVsGeosPairs>& set = sets[index];
    if (!set) {
        set = std::make_unique<TVsGeosPairs>();
        fill(*set);
    }
    return *set;
}

// Pairs of dense grid shapes: areas with areas or lines with areas.
const TVsGeosPairs& VsGeosGridPairs(bool lines) {
    static std::vector<std::unique_ptr<TVsGeosPairs>> sets(2);
    return VsGeosPairsOnce(sets, size_t(lines), [lines](TVsGeosPairs& set) {
        TVsGeosDenseGrid shapes(244 + uint32_t(lines));
        for (int i = 0; i < kGridPairs; ++i) {
            const TVsGeosShape a = lines ? shapes.Lines() : shapes.Areas();
            set.Add(a, shapes.Areas());
        }
    });
}

const TVsGeosPairs& VsGeosSmallPairs(TVsGeosKind kind) {
    static std::vector<std::unique_ptr<TVsGeosPairs>> sets(4);
    return VsGeosPairsOnce(sets, size_t(kind), [kind](TVsGeosPairs& set) {
        TVsGeosGridShapes shapes(34 + uint32_t(kind));
        for (int i = 0; i < kSmallPairs; ++i) {
            switch (kind) {
            case TVsGeosKind::Areas: {
                const TVsGeosShape a = shapes.Areas();
                set.Add(a, shapes.Areas());
                break;
            }
            case TVsGeosKind::LinesInAreas: {
                const TVsGeosShape a = shapes.Lines();
                set.Add(a, shapes.Areas());
                break;
            }
            case TVsGeosKind::LinesWithLines: {
                const TVsGeosShape a = shapes.Lines();
                set.Add(a, shapes.Lines());
                break;
            }
            case TVsGeosKind::PointsInAreas: {
                const TVsGeosShape a = shapes.Points();
                set.Add(a, shapes.Areas());
                break;
            }
            }
        }
    });
}

// Four pairs of wavy rings, the second shifted and out of phase.
const TVsGeosPairs& VsGeosRingPairs(int vertices) {
    static std::vector<std::pair<int, std::unique_ptr<TVsGeosPairs>>> sets;
    for (const auto& [count, set] : sets)
        if (count == vertices) return *set;
    auto set = std::make_unique<TVsGeosPairs>();
    for (int k = 0; k < 4; ++k)
        set->Add(VsGeosWavyRing(vertices, 0, 0, 0),
                 VsGeosWavyRing(vertices, 37.0 * (k + 1), 11.0 * k, 0.5 + k));
    sets.emplace_back(vertices, std::move(set));
    return *sets.back().second;
}

// ---- Buffer zones ---------------------------------------------------------------------

// Segments per quadrant for GEOS's arcs of radius d, so that no chord lies
// farther than the tolerance from the exact arc: a chord over the angle a
// lies d (1 - cos(a / 2)) inside it, and a quadrant holds (pi / 2) / a chords.
int VsGeosQuadrantSegments(double d) {
    const double halfChordAngle = 2 * std::asin(std::sqrt(kVsGeosTolerance / (2 * d)));
    return int(std::ceil(std::numbers::pi / 4 / halfChordAngle));
}

constexpr int kVsGeosCoarseSegments = 256; // the coarser GEOS arcs of ratio_to_geos_q256

// Shapes to buffer in both forms, each with its distance (negative inward).
struct TVsGeosBuffers {
    std::vector<ComPtr<TContour>> Ours;
    std::vector<TVsGeosGeometry> Geos;
    std::vector<double> Distances;

    void Add(const TVsGeosShape& shape, double distance) {
        Ours.push_back(VsGeosOurContour(shape));
        Geos.push_back(VsGeosOf(shape));
        Distances.push_back(distance);
    }
};

// Small shapes (2,000 rectangles of 3 to 7 units a side, each with a hole of
// 1 or 2 units or none, at distances of 0.25 to 0.75) or four wavy rings of
// 1,000 vertices (radius 1,000, waves of 100; with three wavy holes of
// radius 150 or none, at distances 20 and 60).
const TVsGeosBuffers& VsGeosBufferSet(bool rings, bool holes, bool inward) {
    static std::vector<std::unique_ptr<TVsGeosBuffers>> sets(8);
    std::unique_ptr<TVsGeosBuffers>& set = sets[size_t(rings) * 4 + size_t(holes) * 2 + size_t(inward)];
    if (set) return *set;
    set = std::make_unique<TVsGeosBuffers>();
    const double sign = inward ? -1 : 1;
    if (rings) {
        for (int k = 0; k < 4; ++k) {
            TVsGeosShape shape = VsGeosWavyRing(1000, 0, 0, 0.5 * k);
            if (holes)
                for (int j = 0; j < 3; ++j) {
                    const double a = 2 * std::numbers::pi * j / 3 + k;
                    shape.Polygons[0].Holes.push_back(
                        VsGeosWave(100, 500 * std::cos(a), 500 * std::sin(a), 150, j));
                }
            set->Add(shape, sign * (k % 2 == 0 ? 20 : 60));
        }
        return *set;
    }
    std::mt19937 random(71 + unsigned(holes));
    const auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int k = 0; k < 2000; ++k) {
        const int x1 = in(0, 4), y1 = in(0, 4);
        const int x2 = x1 + in(3, 7), y2 = y1 + in(3, 7);
        TVsGeosPolygon polygon{VsGeosRect(x1, y1, x2, y2), {}};
        if (holes) {
            const int hx = in(x1 + 1, x2 - 2), hy = in(y1 + 1, y2 - 2);
            polygon.Holes.push_back(VsGeosRect(hx, hy, std::min(hx + in(1, 2), x2 - 1), std::min(hy + in(1, 2), y2 - 1)));
        }
        TVsGeosShape shape;
        shape.Polygons.push_back(polygon);
        set->Add(shape, sign * 0.25 * (1 + k % 3));
    }
    return *set;
}

// Arguments: 0 small shapes or 1 wavy rings, 0 without holes or 1 with, 0 outward or 1 inward.
// ratio_to_geos: GEOS's arcs within the tolerance of the exact arc;
// ratio_to_geos_q256: GEOS at 256 segments per quadrant.
void BM_Buffer(benchmark::State& state) {
    const TVsGeosBuffers& set = VsGeosBufferSet(state.range(0) != 0, state.range(1) != 0, state.range(2) != 0);
    TAreaOperations ops(GetNullTaskExecution(), kVsGeosTolerance);
    const GEOSContextHandle_t h = VsGeosContext();
    std::vector<int> segments;
    for (const double d : set.Distances)
        segments.push_back(VsGeosQuadrantSegments(std::fabs(d)));
    VsGeosTime(
        state, set.Ours.size(), true,
        [&](size_t i) {
            ComPtr<TContour> result(new TContour);
            ops.BufferZone(*set.Ours[i], *result, set.Distances[i]);
            return TVsGeosMeasure{result->GetArea(), result->GetLength()};
        },
        [&](size_t i) { return VsGeosMeasureOf(GEOSBuffer_r(h, set.Geos[i].Get(), set.Distances[i], segments[i])); },
        [&](size_t i) {
            return VsGeosMeasureOf(GEOSBuffer_r(h, set.Geos[i].Get(), set.Distances[i], kVsGeosCoarseSegments));
        },
        "ratio_to_geos_q256");
}

void BM_SmallAreas(benchmark::State& state) {
    VsGeosRun(state, VsGeosSmallPairs(TVsGeosKind::Areas), TVsGeosOp(state.range(0)));
}

void BM_SmallLinesAndAreas(benchmark::State& state) {
    VsGeosRun(state, VsGeosSmallPairs(TVsGeosKind::LinesInAreas), TVsGeosOp(state.range(0)));
}

void BM_SmallLinesAndLines(benchmark::State& state) {
    VsGeosRun(state, VsGeosSmallPairs(TVsGeosKind::LinesWithLines), TVsGeosOp(state.range(0)));
}

void BM_SmallPointsAndAreas(benchmark::State& state) {
    VsGeosRun(state, VsGeosSmallPairs(TVsGeosKind::PointsInAreas), TVsGeosOp(state.range(0)));
}

void BM_GridAreas(benchmark::State& state) {
    VsGeosRun(state, VsGeosGridPairs(false), TVsGeosOp(state.range(0)));
}

void BM_GridLinesAndAreas(benchmark::State& state) {
    VsGeosRun(state, VsGeosGridPairs(true), TVsGeosOp(state.range(0)));
}

void BM_Rings(benchmark::State& state) {
    VsGeosRun(state, VsGeosRingPairs(int(state.range(1))), TVsGeosOp(state.range(0)));
}

// Operation codes as TVsGeosOp: 0 relate, 1 intersection, 2 union, 3 difference, 4 symmetric difference.
void VsGeosAllOps(benchmark::internal::Benchmark* b) {
    b->ArgName("op")->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_SmallAreas)->Apply(VsGeosAllOps);
BENCHMARK(BM_SmallLinesAndAreas)->Apply(VsGeosAllOps);
BENCHMARK(BM_SmallLinesAndLines)->Apply(VsGeosAllOps);
BENCHMARK(BM_GridAreas)->Apply(VsGeosAllOps);
BENCHMARK(BM_GridLinesAndAreas)->Apply(VsGeosAllOps);
BENCHMARK(BM_SmallPointsAndAreas)
    ->Args({0})
    ->Args({1})
    ->Args({3})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Rings)
    ->ArgNames({"op", "vertices"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1000, 10000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// Two timed iterations: GEOS's arcs within the tolerance take seconds.
BENCHMARK(BM_Buffer)
    ->ArgNames({"rings", "holes", "inward"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
