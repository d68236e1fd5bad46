// The operations objects on one net: the frame every operation shares
// (activity, reset, operands, classification, result), the area operations
// (union, intersection, differences, simplification, splitting) and the line
// operations. The buffer zone is in SpatialOperationsBuffer.cpp, the mixed
// operations in SpatialOperationsMixed.cpp.
#include "geometry/SpatialOperations.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "geometry/Geometry.h"
#include "platform/ComBase.h"

namespace korvo {

using Contours::TContour;
using Contours::TContourList;
using Contours::TContourPart;
using Geomet::TDArcInfo;
using Geomet::TDPoint;
using Geomet::TDRect;
using TopoNets::TTopoNet;

namespace {

constexpr uint8_t kAreaNet = TopoNets::TopoNetClosedParts;
constexpr uint8_t kLineNet = TopoNets::TopoNetPoints | TopoNets::TopoNetOpenParts;
constexpr uint8_t kSeparateNet = kAreaNet | kLineNet;

constexpr const char* kAreaUnion = "Объединение площадных контуров";
constexpr const char* kAreaIntersection = "Пересечение площадных контуров";
constexpr const char* kAreaDifference = "Разность площадных контуров";
constexpr const char* kAreaXDifference = "Симметрическая разность площадных контуров";
constexpr const char* kSimplify = "Упрощение контура";
constexpr const char* kSplit = "Разделение контура";
constexpr const char* kLineUnion = "Объединение линейных контуров";
constexpr const char* kLineIntersection = "Пересечение линейных контуров";
constexpr const char* kLineDifference = "Разность линейных контуров";
constexpr const char* kLineXDifference = "Симметрическая разность линейных контуров";

void FireChange(TTopoNet& net) {
    if (net.OnChange()) net.OnChange()(&net);
}

ComPtr<TContour> NewContour() {
    return ComPtr<TContour>(new TContour);
}

TDRect BoundsOf(const TContour& contour) {
    TDRect r;
    if (!contour.GetBounds(r)) Geometry::SetRectEmpty(r);
    return r;
}

TDPoint Ahead(const TDPoint& p, double angle, double length) {
    return {p.X + length * std::cos(angle), p.Y + length * std::sin(angle)};
}

// The ring of a cutting line: the line's part extended at both ends far
// beyond box and closed by an arc turning clockwise about the box's centre,
// so that the ring holds what lies to the right of the line. False when the
// part has no edge.
bool MakeCuttingRing(const TContourPart& line, const TDRect& box, double tolerance, TContour& ring) {
    Contours::TPartEdgeEnum e;
    if (!e.First(line, tolerance)) return false;
    const TDArcInfo first = Geometry::ArcToEdge(e.Edge);
    TDArcInfo last = first;
    while (e.Next())
        last = Geometry::ArcToEdge(e.Edge);

    const double reach = 2 * std::max(Geometry::RectWidth(box), Geometry::RectHeight(box));
    const double back = Geometry::ArcIsFlat(first, tolerance) ? Geometry::PolarAngle(first.P2, first.P1)
                                                               : Geometry::StartTangentAngle(first) + std::numbers::pi;
    const double ahead = Geometry::ArcIsFlat(last, tolerance) ? Geometry::PolarAngle(last.P1, last.P2)
                                                               : Geometry::EndTangentAngle(last);
    const int32_t count = line.GetVertexCount();
    const Geometry::TDVertex& v0 = line.GetVertex(0);
    const Geometry::TDVertex& vn = line.GetVertex(count - 1);
    const TDPoint start = Ahead({v0.X, v0.Y}, back, reach);
    const TDPoint end = Ahead({vn.X, vn.Y}, ahead, reach);

    TContourPart& part = *ring.NewPart();
    part.AddVertex(start, 0);
    for (int32_t i = 0; i < count; ++i) {
        const Geometry::TDVertex& v = line.GetVertex(i);
        part.AddVertex({v.X, v.Y}, i == 0 ? 0 : v.Convexity);
    }
    part.AddVertex(end, 0);
    part.SetConvexity(0, Geometry::ConvexityFromCenter(end, Geometry::RectCenter(box), start, true));
    part.SetClosed(true);
    return true;
}

// How far, in tolerances, a lone point must keep from the cutter's boundary
// and from every other point or cutter vertex it does not equal, to be
// split without a net.
constexpr double kLonePointClearance = 4;

// A point or a cutter vertex (Point -1) of SplitLonePointsByRings.
struct TLonePointItem {
    double X, Y;
    int32_t Point;
};

// More cutter edges than this send lone points through the net (the
// overlap test is quadratic).
constexpr size_t kLonePointCutterEdges = 64;

// The cutter's edges as the net takes them; false when there are too many.
bool LonePointCutterEdges(const TContour& cutter, std::vector<Geomet::TDArc>& edges) {
    Contours::TPartEdgeEnum e;
    for (int32_t i = 0; i < cutter.GetPartCount(); ++i)
        for (bool more = e.First(*cutter.GetPart(i), TopoNets::TopoNetMinEdgeLength); more; more = e.Next()) {
            if (edges.size() == kLonePointCutterEdges) return false;
            edges.push_back(e.Edge);
        }
    return true;
}

// Two cutter edges run along each other: the net would join them into an
// edge the rings pass an even number of times, which is classified apart.
bool LonePointCutterEdgesOverlap(const std::vector<Geomet::TDArc>& edges, double tolerance) {
    Geometry::TEdgeIntersector context;
    Geometry::SetIntersectTolerance(context, tolerance);
    for (size_t i = 0; i < edges.size(); ++i)
        for (size_t j = i + 1; j < edges.size(); ++j) {
            if (Geometry::StraightEdgesApart(edges[i], edges[j], tolerance)) continue;
            switch (Geometry::IntersectEdges(context, edges[i], edges[j])) {
            case Geometry::ikArc:
            case Geometry::ikStretch:
            case Geometry::ikTwoArcs:
            case Geometry::ikArcsAndPoints:
                return true;
            default:
                break;
            }
        }
    return false;
}

// p lies on a straight cutter edge with no rounding to speak of: the net
// cuts it into that edge.
bool LonePointExactlyOnCutter(const std::vector<Geomet::TDArc>& edges, const TDPoint& p) {
    for (const Geomet::TDArc& edge : edges) {
        if (Geometry::ArcIsCurved(edge)) continue;
        const TDPoint& a = edge.P1;
        const TDPoint& b = edge.P2;
        if (p.X < std::min(a.X, b.X) || p.X > std::max(a.X, b.X) || p.Y < std::min(a.Y, b.Y) ||
            p.Y > std::max(a.Y, b.Y))
            continue;
        if ((b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X) == 0) return true;
    }
    return false;
}

// The ray from p towards +X passes within the clearance of a cutter vertex
// or of the top or bottom of a curved edge: where it grazes the boundary
// the net's count and the rings' may settle the crossing differently.
bool LonePointRayGrazes(const std::vector<Geomet::TDArc>& edges, const TDPoint& p, double clearance) {
    const auto near = [&](double x, double y) { return x >= p.X - clearance && std::fabs(y - p.Y) <= clearance; };
    for (const Geomet::TDArc& edge : edges) {
        if (near(edge.P1.X, edge.P1.Y) || near(edge.P2.X, edge.P2.Y)) return true;
        if (!Geometry::ArcIsCurved(edge)) continue;
        const TDRect box = Geometry::EdgeBounds(Geometry::ArcToEdge(edge));
        if (near(box.X2, box.Y1) || near(box.X2, box.Y2)) return true;
    }
    return false;
}

// Lone points against cutter rings without a net, with what the separating
// net would give: a point equal to an earlier one is that point; a point on
// a cutter vertex or cut into a cutter edge becomes a vertex of the cutter
// and is no piece; every other point is a vertex of its own, in the points'
// order, located by its ray. That holds as long as no two of the points and
// cutter vertices are near without being equal (nothing moves when the net
// joins them), no two cutter edges overlap, and each point either lies
// exactly on a straight cutter edge or keeps the clearance from the
// boundary with a ray that grazes no vertex. False, with inside untouched,
// when that is not so or the cutter has an open or tiny part or too many
// edges: the net decides then.
bool SplitLonePointsByRings(const TContour& points, const TContour& cutter, double tolerance,
                            TContour& inside) {
    const double clearance = kLonePointClearance * tolerance;
    std::vector<TLonePointItem> items;
    for (int32_t i = 0; i < cutter.GetPartCount(); ++i) {
        const TContourPart& part = *cutter.GetPart(i);
        if (!part.Closed() || part.GetEdgeCount() <= 0 || Contours::PartFitsTolerance(part, tolerance))
            return false;
        for (int32_t k = 0; k < part.GetVertexCount(); ++k)
            items.push_back({part.GetVertex(k).X, part.GetVertex(k).Y, -1});
    }
    std::vector<Geomet::TDArc> edges;
    if (!LonePointCutterEdges(cutter, edges) || LonePointCutterEdgesOverlap(edges, tolerance)) return false;
    const int32_t count = points.GetPartCount();
    for (int32_t i = 0; i < count; ++i) {
        const TContourPart& part = *points.GetPart(i);
        if (part.Closed() || part.GetVertexCount() != 1) return false;
        items.push_back({part.GetFirstVertex().X, part.GetFirstVertex().Y, i});
    }
    // Whether a point is a piece of its own: not equal to an earlier point nor on a cutter vertex.
    std::vector<bool> own(size_t(count), true);
    std::sort(items.begin(), items.end(), [](const TLonePointItem& a, const TLonePointItem& b) { return a.X < b.X; });
    for (size_t i = 0; i < items.size(); ++i) {
        for (size_t j = i + 1; j < items.size() && items[j].X - items[i].X <= clearance; ++j) {
            const TLonePointItem& a = items[i];
            const TLonePointItem& b = items[j];
            if (std::fabs(a.Y - b.Y) > clearance) continue;
            if (a.X != b.X || a.Y != b.Y) return false;
            // Of two equal points the later one; a point on a cutter vertex.
            const int32_t joined = std::max(a.Point, b.Point);
            if (joined >= 0) own[size_t(joined)] = false;
        }
    }
    std::vector<TDPoint> in;
    for (int32_t i = 0; i < count; ++i) {
        if (!own[size_t(i)]) continue;
        const TDPoint p{points.GetPart(i)->GetFirstVertex().X, points.GetPart(i)->GetFirstVertex().Y};
        const int32_t location = cutter.LocatePoint(p, clearance);
        if (location == 2) {
            if (!LonePointExactlyOnCutter(edges, p)) return false;
        } else if (LonePointRayGrazes(edges, p, clearance)) {
            return false;
        } else if (location == 1) {
            in.push_back(p);
        }
    }
    for (const TDPoint& p : in)
        inside.NewPart()->AddVertex(p, 0);
    return true;
}

} // namespace

// ---- Shared helpers --------------------------------------------------------------------

void ContourArrayToList(TContourArray contours, TContourList& list) {
    list.Clear();
    // The list only counts references; the contours stay as they are.
    for (const TContour* const contour : contours)
        list.Add(const_cast<TContour*>(contour));
}

void AddRectPart(TContour& contour, const TDRect& rect) {
    TContourPart& part = *contour.NewPart();
    part.AddVertex({rect.X1, rect.Y1}, 0);
    part.AddVertex({rect.X1, rect.Y2}, 0);
    part.AddVertex({rect.X2, rect.Y2}, 0);
    part.AddVertex({rect.X2, rect.Y1}, 0);
    part.SetClosed(true);
}

TDRect GrownBounds(const TContour& a, const TContour& b) {
    TDRect r = BoundsOf(a);
    Geometry::RectUnion(r, BoundsOf(b));
    Geometry::InflateRect(r, Geometry::RectWidth(r) / 2, Geometry::RectHeight(r) / 2);
    return r;
}

// ---- TOperations -----------------------------------------------------------------------

TOperations::TOperations(TTaskExecution& taskExecution, double tolerance, uint8_t options)
    : taskExecution_(taskExecution), tolerance_(Geometry::ClampTolerance(tolerance)),
      net_(taskExecution, tolerance_, options) {}

TOperations::~TOperations() = default;

void TOperations::SetBuilder(std::unique_ptr<TAbstractContourBuilder> builder) {
    builder_ = std::move(builder);
    builder_->SetValue(OverlayTagIn);
}

void TOperations::Reset() {
    net_.Reset(tolerance_);
    classificators_.clear();
}

std::span<const std::unique_ptr<TAbstractTopoNetClassificator>> TOperations::Adopt(
    TClassificatorList classificators) {
    const size_t first = classificators_.size();
    for (auto& classificator : classificators)
        classificators_.push_back(std::move(classificator));
    return std::span(classificators_).subspan(first);
}

void TOperations::RunOperation(std::string_view caption, const std::function<void()>& addOperands,
                               TClassificatorList classificators, TContour& result) {
    TTaskExecution& task = taskExecution_;
    if (task.IsTerminated()) return;
    const TOperationActivity activity(task, caption);
    Reset();
    addOperands();
    task.Tick();
    Classify(task, std::move(classificators));
    task.Tick();
    builder_->Build(result);
}

void TOperations::RunOnList(std::string_view caption, const TContourList& list,
                            TClassificatorList classificators, TContour& result) {
    RunOperation(caption, [&] { net_.AddContours(list); }, std::move(classificators), result);
}

void TOperations::AddInOneBatch(TTopoNet& net, const std::function<void()>& addOperands) {
    net.BeginAddContours();
    try {
        addOperands();
    } catch (...) {
        net.EndAddContours();
        throw;
    }
    net.EndAddContours();
}

void TOperations::AddOperandPair(const TContourList& first, const TContourList& second) {
    AddInOneBatch(net_, [&] {
        net_.AddContours(first);
        taskExecution_.Tick();
        net_.AddContours(second);
        taskExecution_.Tick();
    });
}

// ---- TAreaOperations -------------------------------------------------------------------

TAreaOperations::TAreaOperations(TTaskExecution& taskExecution, double tolerance)
    : TOperations(taskExecution, tolerance, kAreaNet), repair_(Net()) {
    SetBuilder(std::make_unique<TAreaContourBuilderByData>(Net()));
}

void TAreaOperations::Reset() {
    TOperations::Reset();
    repair_.Reset();
}

void TAreaOperations::Classify(TTaskExecution& taskExecution, TClassificatorList classificators) {
    if (taskExecution.IsTerminated()) return;
    for (const auto& classificator : Adopt(std::move(classificators))) {
        Execute(*classificator, taskExecution);
        if (TaskExecution().IsTerminated()) return;
    }
    repair_.Run();
    FireChange(Net());
}

void TAreaOperations::UnionList(const TContourList& list, TContour& result) {
    RunOnList(kAreaUnion, list,
              MakeClassificatorList(std::make_unique<TCalculateContourBodyOrientation>(Net()),
                                    std::make_unique<TUnionClassificator>(Net())),
              result);
}

void TAreaOperations::Union(TContourArray contours, TContour& result) {
    UnionList(TContourArrayList(contours), result);
}

void TAreaOperations::IntersectionList(const TContourList& list, TContour& result) {
    RunOnList(kAreaIntersection, list,
              MakeClassificatorList(std::make_unique<TCalculateContourBodyOrientation>(Net()),
                                    std::make_unique<TIntersectionClassificator>(Net())),
              result);
}

void TAreaOperations::Intersection(TContourArray contours, TContour& result) {
    IntersectionList(TContourArrayList(contours), result);
}

void TAreaOperations::DifferenceList(const TContourList& first, const TContourList& second, TContour& result) {
    RunOperation(
        kAreaDifference, [&] { AddOperandPair(first, second); },
        MakeClassificatorList(std::make_unique<TCalculateContourBodyOrientation>(Net()),
                              std::make_unique<TDifferenceClassificator>(Net(), first)),
        result);
}

void TAreaOperations::Difference(TContourArray first, TContourArray second, TContour& result) {
    DifferenceList(TContourArrayList(first), TContourArrayList(second), result);
}

void TAreaOperations::XDifferenceList(const TContourList& list, TContour& result) {
    RunOnList(kAreaXDifference, list, MakeClassificatorList(std::make_unique<TXDifferenceClassificator>(Net())),
              result);
}

void TAreaOperations::Simplify(const TContour& source, TContour& result) {
    RunOperation(
        kSimplify, [&] { Net().AddContour(source); },
        MakeClassificatorList(std::make_unique<TNotIgnoreClassificator>(Net())), result);
}

void TAreaOperations::SplitByContour(const TContour* lines, const TContour* area, const TContour& cutter,
                                     TContour& result, bool includeBoundary) {
    TTaskExecution& task = TaskExecution();
    if (task.IsTerminated()) return;
    const TOperationActivity activity(task, kSplit);
    const ComPtr<TContour> linePieces = NewContour();
    const ComPtr<TContour> areaPiece = NewContour();
    // Lines (contour 0) against the cutter (contour 1).
    TTopoNet separate(task, Tolerance(), kSeparateNet);
    TLinearContourBuilderByData lineBuilder(separate);
    Reset();

    if (area) {
        const TContour* const operands[] = {area, &cutter};
        Intersection(operands, *areaPiece);
    }
    if (lines && lines->GetPartCount() > 0) {
        task.Tick();
        Reset();
        // Plain lone points need no net; a stopped task gets no pieces.
        const bool plain = !task.IsTerminated() && SplitLonePointsByRings(*lines, cutter, Tolerance(), *linePieces);
        if (!plain) {
            AddInOneBatch(separate, [&] {
                separate.AddContour(*lines);
                separate.AddContour(cutter);
            });
            if (!task.IsTerminated()) {
                TSeparateByContourClassificator classificator(separate, includeBoundary);
                Execute(classificator, task);
            }
        }
        task.Tick();
        if (!plain) lineBuilder.Build(*linePieces);
        result.Assign(areaPiece.Get());
        result.AppendParts(*linePieces);
    } else {
        result.Assign(areaPiece.Get());
    }
}

void TAreaOperations::Split(const TContour& source, const TContour& cutter, TContour& inside,
                            TContour& outside) {
    TTaskExecution& task = TaskExecution();
    if (task.IsTerminated()) return;
    const TOperationActivity activity(task, kSplit);
    const ComPtr<TContour> openParts = NewContour();
    const ComPtr<TContour> closedParts = NewContour();
    Contours::SplitContourPartsByClosed(source, *openParts, *closedParts);
    const TDRect box = GrownBounds(source, cutter);

    const ComPtr<TContour> innerCut = NewContour();
    const ComPtr<TContour> outerCut = NewContour();
    AddRectPart(*outerCut, box);
    const TContourPart* const first = cutter.GetPartCount() > 0 ? cutter.GetPart(0) : nullptr;
    if (first && first->Closed()) {
        // The cutter's rings become holes of the box.
        innerCut->Assign(&cutter);
        Simplify(*innerCut, *innerCut);
        outerCut->AppendParts(*innerCut);
    } else if (first && MakeCuttingRing(*first, box, Tolerance(), *innerCut)) {
        const TContour* const both[] = {innerCut.Get(), outerCut.Get()};
        Intersection(both, *innerCut);
        const TContour* const box1[] = {outerCut.Get()};
        const TContour* const inner1[] = {innerCut.Get()};
        Difference(box1, inner1, *outerCut);
    }
    // A cutter without an edge leaves innerCut empty: everything is outside.

    SplitByContour(openParts.Get(), closedParts.Get(), *innerCut, inside, true);
    task.Tick();
    SplitByContour(openParts.Get(), closedParts.Get(), *outerCut, outside, false);
}

// ---- TLinearOperations -----------------------------------------------------------------

TLinearOperations::TLinearOperations(TTaskExecution& taskExecution, double tolerance)
    : TOperations(taskExecution, tolerance, kLineNet) {
    SetBuilder(std::make_unique<TLinearContourBuilderByData>(Net()));
}

void TLinearOperations::Classify(TTaskExecution& taskExecution, TClassificatorList classificators) {
    if (taskExecution.IsTerminated()) return;
    for (const auto& classificator : Adopt(std::move(classificators)))
        Execute(*classificator, taskExecution);
    FireChange(Net());
}

void TLinearOperations::UnionList(const TContourList& list, TContour& result) {
    RunOnList(kLineUnion, list, MakeClassificatorList(std::make_unique<TLinearUnionClassificator>(Net())), result);
}

void TLinearOperations::IntersectionList(const TContourList& list, TContour& result) {
    RunOnList(kLineIntersection, list,
              MakeClassificatorList(std::make_unique<TLinearIntersectionClassificator>(Net())), result);
}

void TLinearOperations::DifferenceList(const TContourList& first, const TContourList& second,
                                       TContour& result) {
    RunOperation(
        kLineDifference, [&] { AddOperandPair(first, second); },
        MakeClassificatorList(std::make_unique<TLinearDifferenceClassificator>(Net(), first)), result);
}

void TLinearOperations::Difference(TContourArray first, TContourArray second, TContour& result) {
    DifferenceList(TContourArrayList(first), TContourArrayList(second), result);
}

void TLinearOperations::XDifferenceList(const TContourList& list, TContour& result) {
    RunOnList(kLineXDifference, list,
              MakeClassificatorList(std::make_unique<TLinearXDifferenceClassificator>(Net())), result);
}

} // namespace korvo
