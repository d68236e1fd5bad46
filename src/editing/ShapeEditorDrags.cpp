// The shape editor's drags: the selected vertices following the cursor
// through the vertex mover (state 4) with an optional guide edge they slide
// along, and the arc bent through the cursor (state 5). The objects a drag
// touches are locked when it starts and stay locked until its drop's change
// ends. See ShapeEditors.h.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/ZeSysUtils.h"
#include "editing/GisGlues.h"
#include "editing/KorvoOptions.h"
#include "editing/PaintHints.h"
#include "editing/ProjectMapWindows.h"
#include "editing/ShapeCreators.h"
#include "editing/ShapeEditorChanges.h"
#include "editing/ShapeEditors.h"
#include "editing/TopoChanges.h"
#include "geometry/Complex.h"
#include "geometry/Geomet.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/TopoLinks.h"
#include "render/DeviceInfos.h"
#include "render/Projections.h"

namespace korvo {

namespace cc = ContoursAndComplex;
using Geomet::TDPoint;
using namespace Topo;

namespace {

// Serves both as the limit below which an edge counts as straight and as the tolerance for
// comparing two convexities.
constexpr double kShapeDragStraightLimit = 1e-15;
constexpr const char* kShapeDragCaption = "Перемещение вершин";
constexpr const char* kShapeBendCaption = "Изменение дуги";

bool ShapeGuideIsStraight(const TTopoEdge& edge) {
    return std::abs(edge.Convexity()) < kShapeDragStraightLimit;
}

// One edge, either way round.
bool ShapeDropSameEdge(const Geomet::TDArc& a, const Geomet::TDArc& b) {
    // Walking an arc the other way flips the sign of its convexity, so a reversed match tests the
    // sum: 0.3 from P1 to P2 equals -0.3 from P2 to P1. The ends must match exactly.
    return (a.P1 == b.P1 && a.P2 == b.P2 && std::abs(a.Convexity - b.Convexity) < kShapeDragStraightLimit) ||
           (a.P1 == b.P2 && a.P2 == b.P1 && std::abs(a.Convexity + b.Convexity) < kShapeDragStraightLimit);
}

// A neighbour's edge the dropped vertex goes into.
struct TShapeDropInsertion {
    std::string ObjectID;
    // Kept as geometry and not as a net edge, because the neighbour may join the net only later in
    // LinkAtDrop, which then finds the edge by these ends and this convexity.
    Geomet::TDArc Edge;
};

} // namespace

// Drops all state of a vertex drag and may be called when there is none. The circle modifier is
// reset first, while the contour it refers to still exists. Object locks are not released here;
// that is left to the caller or to the end of the change.
void TObjectShapeEditor::FreeDrag() noexcept {
    if (modifiers_) circlePreserve_->Reset(modifiers_->Contour());
    guideEdge_ = nullptr;
    firstGuideIndex_ = -1;
    modifiers_.reset();
    mover_.reset();
    guideCandidates_.clear();
    movedEdges_.clear();
}

void TObjectShapeEditor::StartVertexDrag(const TPoint& point) {
    try {
        FreeDrag();
        mover_ = std::make_unique<TVertexMover>(*net_);
        modifiers_ = std::make_unique<TContourModifierList>();
        std::vector<TTopoVertex*> vertices;
        for (int32_t i = 0; i < vertexSelection_.Count(); ++i) vertices.push_back(vertexSelection_.Vertices(i));
        // All selected vertices share the one offset modifier, so writing offsetPoint_->Offset
        // moves the whole selection at once.
        mover_->AddObjectMove(*topoObject_, offsetPoint_.get(), vertices);
        // The edges that meet at the grabbed vertex are the possible guides; ChooseGuide picks
        // among them. Without a hot vertex there are none.
        if (hotVertex_)
            for (TTopoNetObject* referrer : hotVertex_->Referrers())
                if (referrer->TopoClass() == TTopoClass::Edge)
                    guideCandidates_.emplace_back(static_cast<TTopoEdge*>(referrer));
        changeCaption_ = kShapeDragCaption;
        LockObjects(mover_->Objects());
        // movedEdges_ receives the edges in the order of the built contour. SetGuideEdge relies on
        // that order to turn an edge into the index the circle modifier works on.
        mover_->BuildModifiers(*modifiers_, &movedEdges_);
        modifiers_->Add(circlePreserve_.Get());
        if (hotVertex_) dragStart_ = hotVertex_->Point();
        const TDPoint cursor = GetDeviceInfo().DeviceToWorld(point);
        // Measured from the vertex itself and not from the place of the click, so the grabbed
        // vertex jumps to the cursor. A vertex at (10, 10) with the cursor at (13, 9) gives the
        // offset (3, -1).
        offsetPoint_->Offset = {cursor.X - dragStart_.X, cursor.Y - dragStart_.Y};
        modifiers_->Apply();
        SetState(4);
    } catch (...) {
        // A drag that could not start leaves nothing behind. FreeDrag does not touch the locks, so
        // those already taken are released separately before the error goes on.
        FreeDrag();
        UnLockObjects();
        SetState(0);
        SetActive(false);
        throw;
    }
}

void TObjectShapeEditor::VertexDragMove() {
    TDPoint point = AdjustedPoint();
    TCursor cursor = SE_SELECT_VERTEX;
    if (guideEdge_) {
        // With a guide, the cursor's point is first brought onto the guide, so the grabbed vertex
        // slides along it and the other selected vertices follow by the same offset.
        point = ProjectOnGuide(point, *guideEdge_);
        cursor = ShapeGuideIsStraight(*guideEdge_) ? SE_MOVE_LINEPATH_VERTEX : SE_MOVE_CURVEPATH_VERTEX;
    }
    // After the first press in compatibility mode the cursor keeps showing the glue that a second
    // press would use.
    if (topologyKeyArmed_)
        ShowGlueCursor();
    else
        GetValidOwner().SetCursor(cursor);
    offsetPoint_->Offset = {point.X - dragStart_.X, point.Y - dragStart_.Y};
    if (modifiers_) modifiers_->Apply();
    SetHandled();
}

// Locks the objects that use the edge before entering state 5, so a lock that throws leaves the
// state unchanged. From here dragStart_ is not a start but the point the arc has to pass through;
// FinishArc reads it.
void TObjectShapeEditor::StartArcBend() {
    changeCaption_ = kShapeBendCaption;
    if (bentEdge_) LockObjects(TopoObjectsUsing(bentEdge_));
    SetState(5);
    dragStart_ = AdjustedPoint();
}

// Ends a vertex drag by storing the moved vertices. With link set, the neighbours at the drop
// point are linked too, in the same transaction. Without a mover there is no drag and nothing
// happens.
void TObjectShapeEditor::FinishMove(bool link) {
    const ComPtr<TObjectShapeEditor> self(this);
    if (!mover_) return;
    hotMoved_ = false;
    if (hotVertex_)
        if (const TVertexMoveInfo* info = mover_->FindMoveInfo(hotVertex_); info && info->Modifier) {
            // The drop point is worked out while the net still has the old position. Once the
            // mover has been applied, the same transform would count the offset twice: from 10
            // with an offset of 3 it would give 16 and not 13.
            dropPoint_ = info->Modifier->Transform(hotVertex_->Point());
            hotMoved_ = true;
        }
    SetState(0);
    SetActive(false);
    // Clears the drag after the change has ended, also when it throws, since the change still uses
    // the mover and the guide. The guide goes first, while the modifier contour it resets is still
    // there.
    struct TDragEnd {
        TObjectShapeEditor& Editor;
        ~TDragEnd() {
            Editor.SetGuideEdge(nullptr);
            Editor.FreeDrag();
            Editor.UpdatePreviews();
        }
    } end{*this};
    RunChange(kShapeDragCaption, [this, link](IDataTransaction& transaction) {
        // With a null transaction the vertices move in the net only. Storing waits until a curved
        // guide has its new convexity, so that both go into the transaction together.
        mover_->Apply(nullptr);
        // An arc guide keeps its circle through its new ends.
        if (guideEdge_ && circlePreserve_->EdgeIndex != -1)
            guideEdge_->SetConvexity(
                circlePreserve_->ConvexityFor(guideEdge_->Src()->Point(), guideEdge_->Dst()->Point()));
        net_->StoreObjects(mover_->Objects(), transaction);
        if (link) LinkAtDrop(transaction);
    });
}

// Links the edited object to the map objects found where the vertex was dropped. Neighbours with a
// vertex there are just linked; neighbours with only an edge there also get a new vertex in that
// edge. Runs inside FinishMove's change, after the moved shapes are stored.
void TObjectShapeEditor::LinkAtDrop(IDataTransaction& transaction) {
    const ComPtr<TGlue> glue(Glue());
    if (!IsMapObjectGlue(glue.Get())) return;
    TStringList& linked = topoObject_->GetLinkedObjects();
    // Objects on layers with relation kind 3 to this object's layer are neither linked nor given
    // vertices.
    const auto related = [this](const std::string& layerID) {
        return net_->LayersRelationKind(topoObject_->LayerID, layerID) != 3;
    };
    // The links go with the drag's change: stored by its commit, undone by
    // its undo, and never stored when a step of the drop fails.
    const auto linkTo = [this, &transaction, &linked](const std::string& id) {
        int index = -1;
        // The object is never linked to itself, and an existing link is not repeated. As linked is
        // extended at the end, two insertions into one neighbour add a single link.
        if (id == objectID_ || linked.Find(id, index)) return;
        TStringList link;
        link.Add(id);
        transaction.AddObjectLinks(objectID_, &link);
        net_->AddObject(id, 0);
        linked.Add(id);
    };
    TGlueList& found = FoundGlues();
    if (GlueKind(glue.Get()) == TGlueKind::Point) {
        std::vector<std::string> ids;
        for (int32_t i = 0; i < found.Count(); ++i) {
            const auto* point = dynamic_cast<const TMapObjectPointGlue*>(found.GetItem(i));
            // The glue found may belong to one object while others have a vertex at the same
            // place, so all found point glues exactly at the drop point count, each object once.
            if (point && point->Point == dropPoint_ && related(point->LayerID) &&
                std::find(ids.begin(), ids.end(), point->ObjectID) == ids.end())
                ids.push_back(point->ObjectID);
        }
        for (const std::string& id : ids) linkTo(id);
        return;
    }
    // dropPoint_ is set only together with this flag; without it there is no position for a new
    // vertex.
    if (!hotMoved_) return;
    std::vector<TShapeDropInsertion> insertions;
    const auto collect = [&insertions, &related](const TEdgeGlue* edgeGlue) {
        const auto* edge = dynamic_cast<const TMapObjectEdgeGlue*>(edgeGlue);
        if (!edge || !related(edge->LayerID)) return;
        // The same edge of the same object can turn up more than once among the found glues, in
        // either direction, and must be split only once.
        for (const TShapeDropInsertion& known : insertions)
            if (known.ObjectID == edge->ObjectID && ShapeDropSameEdge(known.Edge, edge->Edge)) return;
        insertions.push_back({edge->ObjectID, edge->Edge});
    };
    TGlueEdgeEnum parts;
    // A glue may be made up of several edges, as at a crossing, and the vertex has to go into each
    // of them.
    for (InitGlueEdgeEnum(parts, glue.Get()); !GlueEdgeEnumDone(parts); GlueEdgeEnumNext(parts)) {
        const TEdgeGlue* part = GlueEdgeEnumCurrent(parts);
        collect(part);
        // Neighbours that share a border have equal edges there. Each such object is collected as
        // well, so that the shared line gets the vertex in all of them.
        for (int32_t i = 0; i < found.Count(); ++i) {
            const auto* other = dynamic_cast<const TMapObjectEdgeGlue*>(found.GetItem(i));
            if (other && other != part && ShapeDropSameEdge(other->Edge, part->Edge)) collect(other);
        }
    }
    for (const TShapeDropInsertion& insertion : insertions) {
        if (insertion.ObjectID == objectID_) continue;
        // Linking comes first because it adds the neighbour to the net, where its edge is looked
        // up just below.
        linkTo(insertion.ObjectID);
        const ComPtr<TTopoVertex> start = net_->GetVertex(insertion.Edge.P1);
        const ComPtr<TTopoVertex> end = net_->GetVertex(insertion.Edge.P2);
        bool reversed = false;
        const ComPtr<TTopoEdge> edge = net_->GetEdge(start.Get(), end.Get(), insertion.Edge.Convexity, reversed);
        // A change of its own, committed while the drag's is still open; its
        // end keeps the drag's locks (only the outermost change unlocks).
        try {
            const ComPtr<IDataTransaction> transaction = StartChange("Вставка вершины");
            TInsertVertexChanges changes(*topoObject_);
            changes.InsertVertex(edge.Get(), dropPoint_, false, false);
            LockObjects(changes.Touched());
            changes.Apply(transaction.Get());
            transaction->Commit();
        } catch (...) {
            // Balances the StartChange of this inner change. The error then reaches RunChange
            // around the drop, which ends the outer change and reloads the shapes.
            EndChange();
            throw;
        }
        EndChange();
    }
}

void TObjectShapeEditor::ShowGlueCursor() {
    if (Glue()) GetValidOwner().SetCursor(GlueAnchorCursor(Glue()));
}

void TObjectShapeEditor::KeyDown(uint16_t key, TShiftState shift) {
    TGisAdjuster::KeyDown(key, shift);
    // The inherited handler runs first, so the window is tested only after it, before anything
    // here relies on it.
    if (!Window()) return;
    const ComPtr<TObjectShapeEditor> self(this);
    const TKorvoOptions& options = KorvoOptions();
    if (KeyShortCut(key, shift) != options.AdjustKey || !IsMapObjectGlue(Glue())) return;
    // In compatibility mode dropping with the key takes two presses: the first shows the glue
    // cursor and arms the key, the second finishes the drag. In the normal mode one press is
    // enough, unless the key has already been handled.
    if (IsHandled() || (options.CompatibilityMode && !topologyKeyArmed_)) {
        if (options.CompatibilityMode && (state_ == 4 || state_ == 5)) {
            ShowGlueCursor();
            topologyKeyArmed_ = true;
        }
        SetHandled();
        return;
    }
    if (state_ != 4 && state_ != 5) return;
    SetHandled();
    topologyKeyArmed_ = false;
    if (state_ == 4)
        FinishMove(true);
    else
        FinishArc();
}

void TObjectShapeEditor::FindGlue(TShiftState, const TPoint& devicePoint) {
    // A new search may find another glue, so the first of two presses no longer counts.
    topologyKeyArmed_ = false;
    TPaintParams params;
    InitEditWindowPaintParams(GetValidOwner(), params);
    TGisGlueFinder finder(params, Aperture, GlueOptions(), MakeObjectShapeRef(objectID_, shapeIndex_, -1),
                          GlueFilter(), ProjectView());
    const TDPoint point = GetDeviceInfo().DeviceToWorld(devicePoint);
    finder.FindGlues(point);
    // The guide is an auxiliary line for this search only.
    struct TGuideLine {
        // Takes the guide out of the shared list on leaving, even by exception, and only if it was
        // added here.
        TAuxiliaryEdgeList& List;
        TAuxiliaryEdge* Added;
        ~TGuideLine() {
            if (Added) List.Remove(Added);
        }
    } guideLine{AuxiliaryEdges(), guideEdge_ ? AddAuxiliaryEdge(AuxiliaryEdges(), guideArc_) : nullptr};
    AddAuxiliaryGlues(finder, point);
    finder.AddCrossGlues(point);
    // A point glue is compared directly. For other glues one edge of the edited shape among the
    // parts is enough, so a crossing of its edge with a neighbour's counts as own.
    const auto own = [this](const TGlue* glue) {
        if (const auto* vertex = dynamic_cast<const TMapObjectPointGlue*>(glue))
            return vertex->ObjectID == objectID_ && vertex->ShapeIndex == shapeIndex_;
        TGlueEdgeEnum parts;
        for (InitGlueEdgeEnum(parts, glue); !GlueEdgeEnumDone(parts); GlueEdgeEnumNext(parts)) {
            const auto* edge = dynamic_cast<const TMapObjectEdgeGlue*>(GlueEdgeEnumCurrent(parts));
            if (edge && edge->ObjectID == objectID_ && edge->ShapeIndex == shapeIndex_) return true;
        }
        return false;
    };
    TGlue* chosen = finder.BestGlue();
    // When nothing is being dragged, the edited shape's own glues win over a better one of another
    // object, so its vertices and edges can be picked where shapes overlap. During a drag the best
    // glue is taken as it is, which lets a vertex snap to a neighbour.
    if (state_ == 0 && chosen && !own(chosen)) {
        TGlue* bestOwn = nullptr;
        TGlueList& glues = finder.Glues();
        for (int32_t i = 0; i < glues.Count(); ++i) {
            TGlue* glue = glues.GetItem(i);
            if (own(glue) && (!bestOwn || CompareGlues(point, glue, bestOwn) < 0)) bestOwn = glue;
        }
        if (bestOwn) chosen = bestOwn;
    }
    SetGlue(chosen);
    // The whole list is kept besides the chosen glue, since LinkAtDrop goes through it to find
    // every object at the same place.
    FoundGlues().Assign(&finder.Glues());
    CheckAmbiguity();
}

void TObjectShapeEditor::FinishArc() {
    const ComPtr<TObjectShapeEditor> self(this);
    TEditWindow* const window = Window();
    if (window) window->HideOverlays();
    // Brings the overlays back however the method is left, including the early return and a failed
    // change.
    struct TOverlaysBack {
        TEditWindow* Window;
        ~TOverlaysBack() {
            if (Window) Window->ShowOverlays();
        }
    } back{window};
    SetState(0);
    SetActive(false);
    // The edge is held before bentEdge_ is cleared, and clearing comes before the test, so the
    // finished bend leaves no edge behind in either case.
    const ComPtr<TTopoEdge> edge(hotEdge_ ? hotEdge_ : bentEdge_);
    bentEdge_ = nullptr;
    if (!edge) return;
    double convexity = 0;
    // Finds the arc from the edge's start through the dragged point to its end. If the three
    // points give no arc, the edge becomes straight.
    if (!Geomet::ConvexityBy3Points(edge->Src()->Point(), dragStart_, edge->Dst()->Point(), convexity)) convexity = 0;
    ChangeConvexity({edge.Get()}, kShapeBendCaption, convexity);
}

// Uses the guide's whole line or whole circle and not just the part between its ends. On a line
// from (0, 0) to (10, 0) the point (14, 3) goes to (14, 0); on a circle of radius 5 around (0, 0)
// the point (6, 8) goes to (3, 4).
TDPoint TObjectShapeEditor::ProjectOnGuide(const TDPoint& point, const TTopoEdge& guide) const {
    const TDPoint start = guide.Src()->Point();
    const TDPoint end = guide.Dst()->Point();
    Geomet::TCoordSys frame;
    if (ShapeGuideIsStraight(guide)) {
        // Coinciding ends give the frame no direction, so the result is the common point.
        if (start == end) return start;
        frame.InitPoints(start, end);
        return frame.LocalXYToGlobal(frame.LocalX(point), 0);
    }
    TDPoint centre;
    double sweep = 0;
    // Without a centre there is no circle to project on, and the point is returned unchanged.
    if (!Geomet::CalcArcCenter(start, end, guide.Convexity(), centre, sweep)) return point;
    const double radius = centre.DistanceTo(start);
    // The centre is equally far from the whole circle and gives no direction, so the guide's start
    // is taken.
    if (point == centre) return start;
    frame.InitPoints(centre, point);
    return frame.LocalXYToGlobal(radius, 0);
}

// The first call takes the candidate nearest to the cursor, and later calls step through the
// others in list order. When the round returns to the first one, the guide is switched off: with
// three candidates and the first choice 1, the order is 1, 2, 0, none. A single candidate is thus
// switched on and off.
void TObjectShapeEditor::ChooseGuide() {
    const ComPtr<TObjectShapeEditor> self(this);
    TTopoEdge* chosen = nullptr;
    const int32_t count = int32_t(guideCandidates_.size());
    if (count > 0 && guideEdge_) {
        int32_t index = 0;
        while (index < count && guideCandidates_[size_t(index)] != guideEdge_) ++index;
        const int32_t next = (index + 1) % count;
        if (next != firstGuideIndex_) chosen = guideCandidates_[size_t(next)].Get();
    } else if (count > 0) {
        const TDPoint cursor = GetDeviceInfo().DeviceToWorld(CursorPos());
        double best = std::numeric_limits<double>::infinity();
        for (const ComPtr<TTopoEdge>& candidate : guideCandidates_) {
            const double distance = ProjectOnGuide(cursor, *candidate).DistanceTo(cursor);
            if (distance < best) {
                best = distance;
                chosen = candidate.Get();
            }
        }
    }
    SetGuideEdge(chosen);
    // The mouse has not moved, so a move is simulated to place the dragged vertices by the new
    // guide at once.
    if (Window()) Window()->SimulateMouseMove();
}

void TObjectShapeEditor::SetGuideEdge(TTopoEdge* edge) {
    const auto indexIn = [edge](const std::vector<ComPtr<TTopoEdge>>& edges) {
        const auto at = std::find(edges.begin(), edges.end(), edge);
        return at == edges.end() ? int32_t(-1) : int32_t(at - edges.begin());
    };
    // Remembers where the round in ChooseGuide began. It is set only when going from no guide to
    // one, so the test must come before guideEdge_ is overwritten.
    if (!guideEdge_ && edge) firstGuideIndex_ = indexIn(guideCandidates_);
    guideEdge_ = edge;
    if (edge) {
        // A copy of the guide's geometry at the moment it is chosen, used for the search, the hint
        // and the circle, so none of them follows the edge as it is dragged.
        guideArc_ = {edge->Src()->Point(), edge->Dst()->Point(), edge->Convexity()};
        // The index is -1 when the guide is not among the moved edges; FinishMove checks the
        // modifier's index before it changes the guide's convexity.
        if (modifiers_) circlePreserve_->Setup(modifiers_->Contour(), indexIn(movedEdges_), guideArc_);
    } else {
        firstGuideIndex_ = -1;
        if (modifiers_) circlePreserve_->Reset(modifiers_->Contour());
    }
    UpdateGuideHint();
}

void TObjectShapeEditor::UpdateGuideHint() {
    // Stays empty when there is no guide or its shape cannot be worked out, and setting the empty
    // contour at the end removes the old hint.
    const cc::TBorrowedContour hint;
    if (guideEdge_ && Window()) {
        const TDeviceInfo& info = GetDeviceInfo();
        const TProjection& projection = info.Projection();
        if (ShapeGuideIsStraight(*guideEdge_)) {
            const TDPoint start = projection.Forward(guideArc_.P1);
            const TDPoint end = projection.Forward(guideArc_.P2);
            if (start != end) {
                Geomet::TCoordSys frame;
                frame.InitPoints(start, end);
                const TRect& device = info.DeviceRect();
                // The line is drawn right across the window and not just between the guide's ends.
                // The window's four corners are measured along the guide, and the smallest and
                // largest values become its ends: corners at -3, 7, 9 and -1 give a line from -3
                // to 9.
                double low = std::numeric_limits<double>::infinity();
                double high = -low;
                for (const TPoint& corner : {TPoint{device.Left, device.Top}, TPoint{device.Right, device.Top},
                                             TPoint{device.Right, device.Bottom}, TPoint{device.Left, device.Bottom}}) {
                    const double x = frame.LocalX(info.DeviceToPaper(corner));
                    low = std::min(low, x);
                    high = std::max(high, x);
                }
                hint->MoveTo(frame.LocalXYToGlobal(low, 0));
                hint->LineTo(frame.LocalXYToGlobal(high, 0));
            }
        } else {
            TDPoint centre;
            double sweep = 0;
            if (Geomet::CalcArcCenter(guideArc_.P1, guideArc_.P2, guideArc_.Convexity, centre, sweep)) {
                // The radius is measured between projected points, since a world distance need not
                // have the same length on paper.
                const TDPoint paperCentre = projection.Forward(centre);
                hint->AddCircle(paperCentre, true, paperCentre.DistanceTo(projection.Forward(guideArc_.P1)));
            }
        }
    }
    guideHint_->SetContour(hint.Get());
}

} // namespace korvo
