// Master contours and master parts: building parts from commands, the
// geometric operations scripts call, hole flags and the hit test.
#include "render/MasterContours.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/TaskExecutions.h"
#include "geometry/ContoursAndComplex.h"
#include "geometry/Geometry.h"
#include "geometry/HoleCalculators.h"
#include "geometry/SpatialOperations.h"
#include "geometry/SpatialRelations.h"

namespace korvo {

using Contours::TContourPart;
using ContoursAndComplex::TContourCommand;
using Geomet::TDPoint;

namespace {

// Raised by TMasterContourPart::Delete when the part no longer has a contour as its master.
constexpr char kPartLeftContour[] = "Ошибка получения контура: часть контура не принадлежит контуру.";
// Point location of the inside test of TouchTest.
constexpr double kTouchInsideTolerance = 1e-9;

// The tolerance spans a square, not a circle: with tolerance 3, a point 3 off in both X and Y
// still touches, although it is about 4.24 away.
bool TouchWithinBox(const TDPoint& a, const TDPoint& b, double tolerance) {
    return std::abs(a.X - b.X) <= tolerance && std::abs(a.Y - b.Y) <= tolerance;
}

// Reads one part from the commands at i (a command that may start a part);
// i moves past what the part consumed.
ComPtr<TContourPart> ReadContourPart(const ContoursAndComplex::TContour& complex, int32_t& i) {
    const int32_t count = complex.GetCommandCount();
    ComPtr<TContourPart> part(new TContourPart);
    // The first command gives only its point. Its convexity is set to 0 because no edge leads to
    // this vertex yet; a closing arc may set it later.
    const TContourCommand first = complex.GetCommand(i++);
    part->AddVertex(first.Point, 0);
    if (i == count || complex.GetCommandKind(i) == ContoursAndComplex::cmdMove) return part;
    bool closed = false;
    while (i < count && !closed) {
        const TContourCommand command = complex.GetCommand(i);
        // The move is left unconsumed, since it starts the next part. A closing command is
        // consumed and ends this one.
        if (command.Kind == ContoursAndComplex::cmdMove) break;
        ++i;
        switch (command.Kind) {
        case ContoursAndComplex::cmdLine:
        case ContoursAndComplex::cmdArc: {
            const Geometry::TDVertex& last = part->GetVertex(part->GetVertexCount() - 1);
            // A command that repeats the last point exactly would make an edge of no length, so it
            // is skipped together with its convexity.
            if (command.Point.X != last.X || command.Point.Y != last.Y)
                part->AddVertex(command.Point,
                                command.Kind == ContoursAndComplex::cmdArc ? command.Convexity : 0);
            break;
        }
        case ContoursAndComplex::cmdCloseArc:
            // A vertex holds the convexity of the edge that arrives at it, and the closing edge
            // arrives at vertex 0. Move A, line B, arc C, closing arc k gives A with k, B with 0
            // and C with the arc's own convexity.
            part->SetConvexity(0, command.Convexity);
            closed = true;
            break;
        case ContoursAndComplex::cmdCloseLine:
            closed = true;
            break;
        default:
            break;
        }
    }
    part->SetClosed(closed);
    return part;
}

} // namespace

// ---- TMasterContourPartList

TMasterContourPart* TMasterContourPartList::GetItem(int32_t index) const {
    return static_cast<TMasterContourPart*>(Get(index));
}

// ---- TMasterContour

TMasterContour::TMasterContour(TMasterObject* master) : TMasterObject(master) {
    TakeRef(contour_, new Contours::TContour);
    for (int32_t i = 0; i < contour_->GetPartCount(); ++i)
        AppendMasterPart();
}

TMasterContour::~TMasterContour() {
    parts_.Clear();
    ReleaseRef(contour_);
}

// The flags are dropped before the change is passed on, so a listener that asks IsHole in response
// gets freshly calculated ones.
void TMasterContour::Changed(TMasterObject* source, TObject* sender) {
    holesValid_ = false;
    TMasterObject::Changed(source, sender);
}

// Wraps the last part of contour_, so the geometric part must be added first. Both lists keep the
// same order: parts_ item i wraps part i of contour_, which UpdateHoles relies on.
TMasterContourPart* TMasterContour::AppendMasterPart() {
    auto* const part = new TMasterContourPart(this, contour_->GetPart(contour_->GetPartCount() - 1));
    parts_.Add(part);
    return part;
}

// Reports no change by itself, so callers wrap it in Change; for the same reason it resets
// holesValid_ directly.
void TMasterContour::ClearParts() {
    parts_.Clear();
    contour_->Clear();
    holesValid_ = false;
}

// Replaces all parts without reporting a change, which ContourToIntf does around it. Each pass of
// the loop moves i on, either by skipping a command or inside ReadContourPart, which consumes at
// least one.
void TMasterContour::SetContour(const ContoursAndComplex::TContour& complex) {
    ClearParts();
    const int32_t count = complex.GetCommandCount();
    for (int32_t i = 0; i < count;) {
        const uint8_t kind = complex.GetCommandKind(i);
        // Kinds 3 and above cannot start a part.
        if (kind >= ContoursAndComplex::cmdCloseLine) {
            ++i;
            continue;
        }
        contour_->AddPart(ReadContourPart(complex, i).Get());
        AppendMasterPart();
    }
}

void TMasterContour::AssignContour(const Contours::TContour* contour) {
    Change([&] {
        parts_.Clear();
        // The contour may be handed its own contour_, in which case only the wrappers are rebuilt.
        // They are made by index because all geometric parts are already there, while
        // AppendMasterPart would wrap the last one each time.
        if (contour != contour_) contour_->Assign(contour);
        for (int32_t i = 0; i < contour_->GetPartCount(); ++i)
            parts_.Add(new TMasterContourPart(this, contour_->GetPart(i)));
    });
}

// Every BeginUpdate is matched by one EndUpdate, on the failing path too, before the exception
// goes on.
void TMasterContour::GetContour(ContoursAndComplex::TContour& complex) const {
    complex.BeginUpdate();
    try {
        complex.Clear();
        for (int32_t i = 0; i < contour_->GetPartCount(); ++i)
            ContoursAndComplex::ContourPartToComplex(*contour_->GetPart(i), complex);
    } catch (...) {
        complex.EndUpdate();
        throw;
    }
    complex.EndUpdate();
}

void TMasterContour::DeletePart(TMasterContourPart* part) {
    // The part's locks may be all that holds this contour: they leave with it.
    const ComPtr<TMasterContour> self(this);
    Change([&] {
        // Removing the part from parts_ may drop the last other reference to it. The pin keeps it,
        // and through it contourPart, alive until RemovePart has run.
        const ComPtr<TMasterContourPart> pinned(part);
        TContourPart* const contourPart = &part->Part();
        parts_.Remove(part);
        contour_->RemovePart(contourPart);
    });
}

void TMasterContour::Clear() {
    Change([&] { ClearParts(); });
}

// Index -1 appends. The geometric part and its wrapper go to the same position, so the two lists
// stay parallel. The returned pointer is not a reference of its own; parts_ holds the object.
TMasterContourPart* TMasterContour::InsertPart(int32_t index) {
    TMasterContourPart* result = nullptr;
    Change([&] {
        const ComPtr<TContourPart> part(new TContourPart);
        contour_->InsertPart(index, part.Get());
        result = new TMasterContourPart(this, part.Get());
        if (index == -1)
            parts_.Add(result);
        else
            parts_.Insert(index, result);
    });
    return result;
}

void TMasterContour::AddPartsFrom(const TMasterContour& source) {
    Change([&] {
        const Contours::TContour& from = source.Contour();
        // The count is taken before anything is added, so a contour added to itself doubles once,
        // from 2 parts to 4, instead of chasing its own growing end.
        const int32_t count = from.GetPartCount();
        for (int32_t i = 0; i < count; ++i) {
            auto* const part = new TContourPart;
            contour_->AddPart(part);
            part->Assign(*from.GetPart(i));
            AppendMasterPart();
        }
    });
}

void TMasterContour::Combine(int32_t operation, const TMasterContour& other) {
    Change([&] {
        TSpatialOperations operations(GetNullTaskExecution(), kMasterContourTolerance);
        // The result is built apart because contour_ is itself an operand; it is replaced only
        // once the operation is finished.
        const ComPtr<Contours::TContour> result(new Contours::TContour);
        const Contours::TContour* const both[] = {contour_, &other.Contour()};
        const Contours::TContour* const first[] = {contour_};
        const Contours::TContour* const second[] = {&other.Contour()};
        switch (operation) {
        case zeccOr:
            operations.Union(both, *result);
            break;
        case zeccSub:
            // The one operation where the order counts: the other contour is taken away from this
            // one.
            operations.Difference(first, second, *result);
            break;
        case zeccAnd:
            operations.Intersection(both, *result);
            break;
        case zeccXor:
            operations.XDifference(both, *result);
            break;
        // Another value leaves the result empty, so the contour ends up without parts.
        default:
            break;
        }
        AssignContour(result.Get());
    });
}

ComPtr<TMasterContour> TMasterContour::BuildBufferZone(double radius) const {
    const ComPtr<Contours::TContour> zone(new Contours::TContour);
    // The absolute value lets negative radii through. A radius within the tolerance skips the
    // calculation and gives a contour without parts.
    if (std::abs(radius) > kMasterContourTolerance) {
        TAreaOperations operations(GetNullTaskExecution(), kMasterContourTolerance);
        operations.BufferZone(*contour_, *zone, radius);
    }
    ComPtr<TMasterContour> result(new TMasterContour);
    result->AssignContour(zone.Get());
    return result;
}

int32_t TMasterContour::TestRelation(const TMasterContour& other) const {
    TSpatialRelationMatrixCalculator calculator;
    calculator.SetContour(*contour_);
    TRelationClassMatrix matrix;
    calculator.Calculate(other.Contour(), matrix);
    return RelationMaskOfClassMatrix(matrix);
}

bool TMasterContour::GetBounds(Geomet::TDRect& rect) const {
    ContoursAndComplex::TBorrowedContour complex;
    GetContour(*complex);
    return complex->GetBounds(rect);
}

double TMasterContour::DistanceFromPoint(const TDPoint& p) const {
    // Without parts the distance is 0; the loop alone would return infinity.
    if (parts_.Count() == 0) return 0;
    double best = std::numeric_limits<double>::infinity();
    for (int32_t i = 0; i < parts_.Count(); ++i)
        best = std::min(best, Part(i)->DistanceFromPoint(p));
    return best;
}

// Vertices come before edges and edges before the inside. The vertex pass covers all parts first,
// so a vertex of the last part wins over an edge of the first. Within a pass the first match is
// returned, not the nearest.
TContourTouch TMasterContour::TouchTest(const TDPoint& point, double tolerance) const {
    TContourTouch touch;
    const int32_t partCount = contour_->GetPartCount();
    for (int32_t i = 0; i < partCount; ++i) {
        const TContourPart& part = *contour_->GetPart(i);
        for (int32_t j = 0; j < part.GetVertexCount(); ++j) {
            const Geometry::TDVertex& v = part.GetVertex(j);
            if (TouchWithinBox({v.X, v.Y}, point, tolerance)) return {zetiVertex, {v.X, v.Y}, i, j};
        }
    }
    for (int32_t i = 0; i < partCount; ++i) {
        const TContourPart& part = *contour_->GetPart(i);
        for (int32_t j = 0; j < part.GetEdgeCount(); ++j) {
            // An edge touch reports the point on the edge, not the tested one; i and j are the
            // part and the edge.
            const TDPoint nearest = Geomet::NearestPointOnArc(part.GetEdge(j), point);
            if (TouchWithinBox(nearest, point, tolerance)) return {zetiEdge, nearest, i, j};
        }
    }
    ContoursAndComplex::TBorrowedContour complex;
    GetContour(*complex);
    // The caller's tolerance does not apply here. An inside touch carries the tested point and
    // leaves the part and vertex indexes at their defaults; when nothing is hit, touch is returned
    // as constructed.
    if (complex->LocatePoint(point, kTouchInsideTolerance) != 0) {
        touch.Info = zetiInside;
        touch.Point = point;
    }
    return touch;
}

// Hole flags depend on all parts together, so they are calculated at once, on demand, and kept
// until Changed or ClearParts drops them. holesValid_ is set last: if the calculation throws, the
// next call tries again.
void TMasterContour::UpdateHoles() {
    if (holesValid_) return;
    THoleCalculator calculator(kMasterContourTolerance);
    calculator.Calculate(*contour_);
    for (int32_t i = 0; i < parts_.Count(); ++i)
        Part(i)->isHole_ = calculator.IsHole(i);
    holesValid_ = true;
}

// ---- TMasterContourPart

TMasterContourPart::TMasterContourPart(TMasterContour* master, TContourPart* part) : TMasterObject(master) {
    // The wrapper holds its own reference to the geometric part, so the part outlives its removal
    // from the contour for as long as the wrapper exists.
    TakeRef(part_, part);
}

TMasterContourPart::~TMasterContourPart() {
    ReleaseRef(part_);
}

void TMasterContourPart::ReleaseLinks() {
    // From here on MasterContour returns null, so Delete raises its error and IsHole answers
    // false.
    SetMaster(nullptr);
    TMasterObject::ReleaseLinks();
}

TMasterContour* TMasterContourPart::MasterContour() const {
    return dynamic_cast<TMasterContour*>(Master());
}

void TMasterContourPart::SetVertex(int32_t index, const Geometry::TDVertex& vertex) {
    // Like the other edits below, this goes through Change rather than straight to part_, so that
    // the edit is reported.
    Change([&] { part_->SetVertex(index, vertex); });
}

void TMasterContourPart::InsertVertex(int32_t index, const Geometry::TDVertex& vertex) {
    Change([&] { part_->InsertVertex(index, {vertex.X, vertex.Y}, vertex.Convexity); });
}

void TMasterContourPart::DeleteVertex(int32_t index) {
    Change([&] { part_->DeleteVertex(index); });
}

void TMasterContourPart::SetClosed(bool closed) {
    // Setting the present state again reports no change.
    if (closed == part_->Closed()) return;
    Change([&] { part_->SetClosed(closed); });
}

void TMasterContourPart::Clear() {
    if (part_->GetVertexCount() == 0) return;
    Change([&] {
        // The closed state is read before the vertices go and put back afterwards, so an emptied
        // part stays open or closed as it was.
        const bool closed = part_->Closed();
        part_->Clear();
        part_->SetClosed(closed);
    });
}

void TMasterContourPart::Delete() {
    TMasterContour* const contour = MasterContour();
    if (!contour) throw Exception(kPartLeftContour);
    // The contour may have held the last reference to this part, so nothing of the object may be
    // used after this call.
    contour->DeletePart(this);
}

// Not const, because asking one part may recalculate the flags of the whole contour.
bool TMasterContourPart::IsHole() {
    TMasterContour* const contour = MasterContour();
    if (!contour) return false;
    contour->UpdateHoles();
    return isHole_;
}

double TMasterContourPart::DistanceFromPoint(const TDPoint& p) const {
    const int32_t count = part_->GetVertexCount();
    if (count == 0) return 0;
    // A single vertex has no edge to measure, so the distance to the point itself is taken.
    if (count == 1) {
        const Geometry::TDVertex& v = part_->GetVertex(0);
        return Geometry::Distance({v.X, v.Y}, p);
    }
    double best = std::numeric_limits<double>::infinity();
    for (int32_t i = 0; i < part_->GetEdgeCount(); ++i) {
        const Geomet::TDArc edge = part_->GetEdge(i);
        best = std::min(best, Geometry::DistanceToEdge(p, edge.P1, edge.P2, edge.Convexity));
    }
    return best;
}

// ---- Conversions through interfaces

TMasterContour& MasterContourOf(IUnknown* intf) {
    // Objects of another kind, with or without an implementation object, fail alike.
    if (!QueryInterfaceAs<IImplObjectAccess>(intf)) throw Exception(kNoImplObject);
    return GetImplObjectAs<TMasterContour>(intf);
}

TLentContour ContourFromIntf(IUnknown* intf) {
    // Resolved first, so an object of another kind raises before a contour is taken from the
    // cache.
    TMasterContour& master = MasterContourOf(intf);
    // The acquired contour goes into its holder before it is filled, so an exception from
    // GetContour still runs the holder's destructor.
    TLentContour contour(ContoursAndComplex::ContourCache().Acquire());
    master.GetContour(*contour);
    return contour;
}

void ContourToIntf(const ContoursAndComplex::TContour& complex, IUnknown* intf) {
    TMasterContour& master = MasterContourOf(intf);
    // One change, heard once the new parts are in place.
    master.Change([&] { master.SetContour(complex); });
}

} // namespace korvo
