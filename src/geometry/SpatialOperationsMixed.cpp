// The mixed operations: every operand is split into its closed parts (run
// through the area operations) and its open parts and lone points (run
// through the line operations), and the results are joined, areas first.
// Intersections and differences also cut lines by areas.
#include "geometry/SpatialOperations.h"

#include <string_view>

#include "geometry/Geometry.h"
#include "platform/ComBase.h"

namespace korvo {

using Contours::TContour;
using Contours::TContourList;
using Geomet::TDRect;

namespace {

constexpr const char* kUnion = "Объединение контуров";
constexpr const char* kIntersection = "Пересечение контуров";
constexpr const char* kDifference = "Разность контуров";
constexpr const char* kXDifference = "Симметрическая разность контуров";
// The least size of the frame around lines and the rings they are
// told against, in tolerances: twice the distance the frame keeps.
constexpr double kFrameClearance = 1e4;

using TAreaListOp = void (TAreaOperations::*)(const TContourList&, TContour&);
using TLineListOp = void (TLinearOperations::*)(const TContourList&, TContour&);

ComPtr<TContour> NewResultContour() {
    return ComPtr<TContour>(new TContour);
}

// The operands split by kind: contour i of each list comes from contour i.
// A contour of one kind only is taken as it is (its other kind is an empty
// contour), so only contours with parts of both kinds are copied; result,
// which the operation writes while it still reads the operands, is always
// copied.
struct TKinds {
    TContourList Open{false};
    TContourList Closed{false};

    TKinds(const TContourList& list, const TContour& result) {
        if (list.Count() > 1) { // one slot is what the first Add gives
            Open.SetCapacity(list.Count());
            Closed.SetCapacity(list.Count());
        }
        const ComPtr<TContour> none = NewResultContour();
        for (int32_t i = 0; i < list.Count(); ++i) {
            TContour* const contour = list.GetItem(i);
            int32_t closed = 0;
            for (int32_t k = 0; k < contour->GetPartCount(); ++k)
                if (contour->GetPart(k)->Closed()) ++closed;
            if (contour == &result || (closed > 0 && closed < contour->GetPartCount())) {
                Contours::SplitContourPartsByClosed(*contour, *Open.AddNew(), *Closed.AddNew());
            } else {
                Open.Add(closed == 0 ? contour : none.Get());
                Closed.Add(closed > 0 ? contour : none.Get());
            }
        }
    }
    bool HasArea() const { return TSpatialOperations::AnyNonEmpty(Closed); }
    bool HasLine() const { return TSpatialOperations::AnyNonEmpty(Open); }
};

// Two or more contours of which one has no parts: their intersection, of
// areas as of lines, is empty (nothing lies inside or on the empty one), so
// no net need be built for it.
bool MixedIntersectionIsEmpty(const TContourList& list) {
    if (list.Count() < 2) return false;
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list.GetItem(i)->GetPartCount() == 0) return true;
    return false;
}

// How many contours of the list have parts; sole is the last of them.
int32_t ContoursWithParts(const TContourList& list, const TContour*& sole) {
    int32_t count = 0;
    sole = nullptr;
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (list.GetItem(i)->GetPartCount() == 0) continue;
        sole = list.GetItem(i);
        ++count;
    }
    return count;
}

// The union of the line operands: the one contour with lines itself where
// the union would give it back as it is (no copy), else the union, run into
// own.
const TContour& LinesUnion(TLinearOperations& ops, const TContourList& lines, ComPtr<TContour>& own) {
    const TContour* sole = nullptr;
    const bool one = ContoursWithParts(lines, sole) == 1;
    if (one && ops.LinesComeBack(*sole)) return *sole;
    own = NewResultContour();
    if (one)
        ops.UnionOfChangingLines(lines, *own);
    else
        ops.UnionList(lines, *own);
    return *own;
}

// Whether the rings' own bounds are already wider and higher than reach:
// the frame GrownBounds gives around them and any lines holds those bounds
// (the union only grows, an empty part is left out) and is twice their
// size, so it is then wide enough without being measured.
bool RingsSpanTheFrame(const TContour& rings, double reach) {
    TDRect span;
    Geometry::SetRectEmpty(span);
    for (int32_t i = 0; i < rings.GetPartCount(); ++i) {
        TDRect r;
        if (!rings.GetPart(i)->GetBounds(r) || Geometry::RectIsEmpty(r)) continue;
        Geometry::RectUnion(span, r);
        if (span.X2 - span.X1 > reach && span.Y2 - span.Y1 > reach) return true;
    }
    return false;
}

// Whether the frame GrownBounds gives around the rings and lines is wider and
// higher than reach (measured only where the rings' own span leaves it open).
bool RingsFrameIsWide(const TContour& rings, const TContour& lines, double reach) {
    if (RingsSpanTheFrame(rings, reach)) return true;
    const TDRect frame = GrownBounds(rings, lines);
    return Geometry::RectWidth(frame) > reach && Geometry::RectHeight(frame) > reach;
}

// Whether contour's first part is a lone point (a quick test before OnlyLonePoints).
bool BeginsWithLonePoint(const TContour& contour) {
    if (contour.GetPartCount() == 0) return false;
    const Contours::TContourPart& part = *contour.GetPart(0);
    return !part.Closed() && part.GetVertexCount() == 1;
}

// Whether contour has parts and every one is a lone point.
bool OnlyLonePoints(const TContour& contour) {
    for (int32_t i = 0; i < contour.GetPartCount(); ++i) {
        const Contours::TContourPart& part = *contour.GetPart(i);
        if (part.Closed() || part.GetVertexCount() != 1) return false;
    }
    return contour.GetPartCount() > 0;
}

// Whether contour has parts and every one is closed.
bool OnlyClosedParts(const TContour& contour) {
    for (int32_t i = 0; i < contour.GetPartCount(); ++i)
        if (!contour.GetPart(i)->Closed()) return false;
    return contour.GetPartCount() > 0;
}

// Lone points against one contour's rings, neither of them result: the
// intersection is the points inside the rings (the area intersection is
// empty), the difference points minus rings those outside them. Where the
// points come back from their own union and the split needs no net, every
// further step of the general path (the piece's difference with nothing, the
// union of the one piece, the difference with no lines) gives its operand
// back, so the split is written into result directly. True without a
// change for a stopped task, as the general path. False, with nothing but
// result cleared, otherwise (the general path clears it too).
bool LonePointsByOperandRings(TSpatialOperations& ops, std::string_view caption, const TContour& points,
                              const TContour& rings, bool outside, TContour& result) {
    if (&points == &result || &rings == &result || !OnlyLonePoints(points) || !OnlyClosedParts(rings))
        return false;
    // The difference tells lines outside the rings without a net only inside a wide frame.
    if (outside && !RingsFrameIsWide(rings, points, kFrameClearance * ops.Tolerance())) return false;
    TTaskExecution& task = ops.TaskExecution();
    if (task.IsTerminated()) return true;
    result.Clear();
    if (!ops.AreaOps().SplitApartLonePointsWithoutNet(points, rings, outside, result)) return false;
    const TOperationActivity activity(task, caption);
    task.Tick();
    return true;
}

// The intersection of two contours when one holds lone points and the other
// rings (LonePointsByOperandRings).
bool IntersectLonePointsWithRings(TSpatialOperations& ops, const TContour& a, const TContour& b,
                                  TContour& result) {
    const bool pointsFirst = BeginsWithLonePoint(a);
    if (pointsFirst == BeginsWithLonePoint(b)) return false;
    return LonePointsByOperandRings(ops, kIntersection, pointsFirst ? a : b, pointsFirst ? b : a, false, result);
}

// Union and symmetric difference: each kind on its own, the line result
// appended to the area result.
void RunPerKind(TSpatialOperations& ops, std::string_view caption, const TContourList& list, TContour& result,
                TAreaListOp areaOp, TLineListOp lineOp) {
    TTaskExecution& task = ops.TaskExecution();
    if (task.IsTerminated()) return;
    const TOperationActivity activity(task, caption);
    const TKinds kinds(list, result);
    const bool hasArea = kinds.HasArea();
    const bool hasLine = kinds.HasLine();
    if (hasArea && hasLine) {
        (ops.AreaOps().*areaOp)(kinds.Closed, result);
        task.Tick();
        const ComPtr<TContour> lines = NewResultContour();
        (ops.LinearOps().*lineOp)(kinds.Open, *lines);
        task.Tick();
        result.AppendParts(*lines);
    } else if (hasArea) {
        (ops.AreaOps().*areaOp)(kinds.Closed, result);
        task.Tick();
    } else if (hasLine) {
        (ops.LinearOps().*lineOp)(kinds.Open, result);
        task.Tick();
    }
}

} // namespace

TSpatialOperations::TSpatialOperations(TTaskExecution& taskExecution, double tolerance)
    : taskExecution_(taskExecution), tolerance_(Geometry::ClampTolerance(tolerance)),
      linearOps_(taskExecution, tolerance), areaOps_(taskExecution, tolerance) {}

void TSpatialOperations::SplitByClosed(const TContourList& list, TContourList& openList,
                                       TContourList& closedList) {
    openList.Clear();
    closedList.Clear();
    for (int32_t i = 0; i < list.Count(); ++i)
        Contours::SplitContourPartsByClosed(*list.GetItem(i), *openList.AddNew(), *closedList.AddNew());
}

bool TSpatialOperations::AnyNonEmpty(const TContourList& list) {
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list.GetItem(i)->GetPartCount() > 0) return true;
    return false;
}

void TSpatialOperations::UnionList(const TContourList& list, TContour& result) {
    RunPerKind(*this, kUnion, list, result, &TAreaOperations::UnionList, &TLinearOperations::UnionList);
}

void TSpatialOperations::Union(TContourArray contours, TContour& result) {
    UnionList(TContourArrayList(contours), result);
}

void TSpatialOperations::XDifferenceList(const TContourList& list, TContour& result) {
    RunPerKind(*this, kXDifference, list, result, &TAreaOperations::XDifferenceList,
               &TLinearOperations::XDifferenceList);
}

void TSpatialOperations::XDifference(TContourArray contours, TContour& result) {
    XDifferenceList(TContourArrayList(contours), result);
}

void TSpatialOperations::IntersectionList(const TContourList& list, TContour& result) {
    if (list.Count() == 2 && IntersectLonePointsWithRings(*this, *list.GetItem(0), *list.GetItem(1), result))
        return;
    IntersectionOfKinds(list, result);
}

void TSpatialOperations::IntersectionOfKinds(const TContourList& list, TContour& result) {
    TTaskExecution& task = taskExecution_;
    if (task.IsTerminated()) return;
    const TOperationActivity activity(task, kIntersection);
    const TKinds kinds(list, result);
    const bool hasArea = kinds.HasArea();
    const bool hasLine = kinds.HasLine();
    if (!hasArea && !hasLine) return;
    if (!hasLine) {
        areaOps_.IntersectionList(kinds.Closed, result);
        task.Tick();
        return;
    }
    if (!hasArea) {
        linearOps_.IntersectionList(kinds.Open, result);
        task.Tick();
        return;
    }

    if (MixedIntersectionIsEmpty(kinds.Closed))
        result.Clear();
    else
        areaOps_.IntersectionList(kinds.Closed, result);
    task.Tick();
    const ComPtr<TContour> common = NewResultContour();
    if (!MixedIntersectionIsEmpty(kinds.Open)) linearOps_.IntersectionList(kinds.Open, *common);
    task.Tick();
    ComPtr<TContour> unitedLines;
    const TContour& allLines = LinesUnion(linearOps_, kinds.Open, unitedLines);
    task.Tick();
    // Each contour's share: the lines inside its area that are not its own.
    TContourList pieces(true);
    pieces.SetCapacity(list.Count() + 1); // with common
    // The last piece found to come back as it is, not changed since.
    const TContour* comesBack = nullptr;
    for (int32_t i = 0; i < list.Count(); ++i) {
        TContour& piece = *pieces.AddNew();
        // A contour without area has no share: its piece stays empty.
        if (kinds.Closed.GetItem(i)->GetPartCount() > 0) {
            areaOps_.SplitByContour(&allLines, nullptr, *kinds.Closed.GetItem(i), piece, false);
            // Taking nothing away gives such a piece back as it is.
            const TContour* const own[] = {kinds.Open.GetItem(i)};
            if (own[0]->GetPartCount() > 0 || !linearOps_.LinesComeBack(piece)) {
                const TContour* const from[] = {&piece};
                linearOps_.Difference(from, own, piece);
            } else {
                comesBack = &piece;
            }
        }
        task.Tick();
        if (task.IsTerminated()) return;
    }
    pieces.Add(common.Get());
    // The union of one piece that comes back as it is: that piece.
    const TContour* sole = nullptr;
    const int32_t withParts = ContoursWithParts(pieces, sole);
    if (withParts == 1 && (sole == comesBack || linearOps_.LinesComeBack(*sole))) {
        task.Tick();
        result.AppendParts(*sole);
        return;
    }
    if (withParts > 0) linearOps_.UnionList(pieces, *common);
    task.Tick();
    result.AppendParts(*common);
}

void TSpatialOperations::Intersection(TContourArray contours, TContour& result) {
    if (contours.size() == 2 && IntersectLonePointsWithRings(*this, *contours[0], *contours[1], result)) return;
    IntersectionOfKinds(TContourArrayList(contours), result);
}

void TSpatialOperations::DifferenceList(const TContourList& first, const TContourList& second,
                                        TContour& result) {
    if (first.Count() == 1 && second.Count() == 1 && BeginsWithLonePoint(*first.GetItem(0)) &&
        LonePointsByOperandRings(*this, kDifference, *first.GetItem(0), *second.GetItem(0), true, result))
        return;
    DifferenceOfKinds(first, second, result);
}

void TSpatialOperations::DifferenceOfKinds(const TContourList& first, const TContourList& second,
                                           TContour& result) {
    TTaskExecution& task = taskExecution_;
    if (task.IsTerminated()) return;
    const TOperationActivity activity(task, kDifference);
    const TKinds a(first, result);
    const TKinds b(second, result);
    if (!a.HasArea() && !b.HasArea() && !a.HasLine() && !b.HasLine()) return;

    // Without areas in the first operand no area is left (and none is made).
    ComPtr<TContour> areas;
    if (a.HasArea()) {
        areas = NewResultContour();
        areaOps_.DifferenceList(a.Closed, b.Closed, *areas);
    }
    task.Tick();
    // Without areas in the first operand the lines are the result, written
    // there directly (no operand is result: TKinds copied such a one).
    ComPtr<TContour> ownLinesOut;
    if (a.HasArea()) {
        ownLinesOut = NewResultContour();
    } else {
        result.Clear();
    }
    TContour& linesOut = ownLinesOut ? *ownLinesOut : result;
    if (b.HasArea()) {
        ComPtr<TContour> unitedA;
        const TContour& linesA = LinesUnion(linearOps_, a.Open, unitedA);
        task.Tick();
        if (linesA.GetPartCount() == 0) {
            result.Assign(areas.Get()); // none: cleared
            return;
        }
        // The lines outside the second operand's area, or on its boundary:
        // a frame around everything with that area as holes. Lone points and
        // lines away from the boundary of a single contour's rings are told
        // without its union first.
        bool tried = false;
        // LinesUnion gave the lines themselves only where they come back as they are.
        if (!LinesOutsideRings(b.Closed, linesA, linesOut, tried, !unitedA)) {
            const ComPtr<TContour> areasB = NewResultContour();
            const TContour* sole = nullptr;
            const bool clean = ContoursWithParts(b.Closed, sole) == 1 && areaOps_.UniteCleanRings(*sole, *areasB);
            if (!clean) areaOps_.UnionList(b.Closed, *areasB);
            task.Tick();
            const TDRect frame = GrownBounds(*areasB, linesA);
            if (tried) {
                // The no-net way was asked already.
                areaOps_.SplitOutsideRingsInFrame(linesA, *areasB, frame, linesOut, clean);
            } else {
                const ComPtr<TContour> outside = NewResultContour();
                AddRectPart(*outside, frame);
                outside->AppendParts(*areasB);
                areaOps_.SplitByContour(&linesA, nullptr, *outside, linesOut, true);
            }
        }
        task.Tick();
        // Without lines in the second operand there is nothing more to take away.
        ComPtr<TContour> linesB;
        if (b.HasLine()) {
            linesB = NewResultContour();
            linearOps_.UnionList(b.Open, *linesB);
        }
        task.Tick();
        if (linesB && linesB->GetPartCount() > 0) {
            const TContour* const from[] = {&linesOut};
            const TContour* const minus[] = {linesB.Get()};
            linearOps_.Difference(from, minus, linesOut);
            task.Tick();
        }
    } else {
        linearOps_.DifferenceList(a.Open, b.Open, linesOut);
        task.Tick();
    }
    if (!ownLinesOut) return;
    result.Assign(areas.Get());
    result.AppendParts(linesOut);
}

// The union of one contour's rings is the area they bound with the same
// edges, so the lines' location against it can be told from the rings
// themselves. The net would split the lines by a frame with those rings as
// holes; where the frame is far enough away to stay out of every test, the
// pieces inside it are those outside the rings.
bool TSpatialOperations::LinesOutsideRings(const TContourList& areas, const TContour& lines,
                                           TContour& outside, bool& tried, bool linesComeBack) {
    tried = false;
    const TContour* rings = nullptr;
    for (int32_t i = 0; i < areas.Count(); ++i) {
        if (areas.GetItem(i)->GetPartCount() == 0) continue;
        if (rings) return false;
        rings = areas.GetItem(i);
    }
    if (!rings) return false;
    if (!RingsFrameIsWide(*rings, lines, kFrameClearance * tolerance_)) return false;
    tried = true;
    if (outside.GetPartCount() == 0 && &outside != &lines)
        return areaOps_.SplitWithoutNet(lines, *rings, true, outside, linesComeBack);
    const ComPtr<TContour> pieces = NewResultContour();
    if (!areaOps_.SplitWithoutNet(lines, *rings, true, *pieces, linesComeBack)) return false;
    outside.Assign(pieces.Get());
    return true;
}

void TSpatialOperations::Difference(TContourArray first, TContourArray second, TContour& result) {
    if (first.size() == 1 && second.size() == 1 && BeginsWithLonePoint(*first[0]) &&
        LonePointsByOperandRings(*this, kDifference, *first[0], *second[0], true, result))
        return;
    DifferenceOfKinds(TContourArrayList(first), TContourArrayList(second), result);
}

} // namespace korvo
