// The shape editor's changes (each one undoable data transaction) and its
// context menu. See ShapeEditors.h.
#include <algorithm>
#include <cmath>
#include <memory>

#include "base/UserNumbers.h"
#include "base/ZeSysUtils.h"
#include "baseui/Application.h"
#include "baseui/MenuUtils.h"
#include "baseui/VirtualKeys.h"
#include "editing/KorvoOptions.h"
#include "editing/ShapeEditorChanges.h"
#include "editing/ShapeEditors.h"
#include "editing/TopoChanges.h"
#include "editing/VertexEdgeForms.h"
#include "editing/VertexMovers.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "render/DeviceInfos.h"
#include "render/Projections.h"

namespace korvo {

using Geomet::TDPoint;
using namespace Topo;

namespace {

// Closing kinds of a style's creation options that leave a new part open.
constexpr uint8_t kShapeCloseNone = 0;
constexpr uint8_t kShapeCloseNoneToo = 5;
// AlignEdge compares this with the distance between the edge's ends in projected coordinates; at
// or below it the aligned edge would have no length left.
constexpr double kShapeAlignEpsilon = 1e-15;

// Copies the selected edges into a list of their own, so a caller can go on using it after
// RunChange has cleared the selection. The pointers are plain: whoever keeps them across a change
// must hold references as well.
std::vector<TTopoEdge*> ShapeSelectedEdges(const TEdgeSelection& selection) {
    std::vector<TTopoEdge*> edges;
    for (int32_t i = 0; i < selection.Count(); ++i) edges.push_back(selection.Edges(i));
    return edges;
}

} // namespace

// ---- Operations

void TObjectShapeEditor::DeleteVertices(const std::vector<TTopoVertex*>& vertices) {
    // RunChange clears the selection before anything else, and the change itself takes vertices
    // out of the net. These references keep the caller's plain pointers valid until the method
    // returns; the other operations hold their edges and vertices for the same reason.
    std::vector<ComPtr<TTopoVertex>> held(vertices.begin(), vertices.end());
    // Declared outside the lambda because the links are cleaned up with it after the commit, but
    // built inside, so that a failure while it is prepared goes through RunChange's recovery.
    std::unique_ptr<TDeleteVertexChanges> changes;
    RunChange("Удаление вершины", [&](IDataTransaction& transaction) {
        changes = std::make_unique<TDeleteVertexChanges>(*topoObject_);
        changes->DeleteVertices(vertices);
        // Touched is asked only after the deletion has been recorded, and the locks are taken
        // before Apply alters the net. A lock that fails by throwing therefore stops the change
        // before it is applied, and RunChange brings the stored shape back.
        LockObjects(changes->Touched());
        changes->Apply(&transaction);
    });
    // Reached only after a successful commit, since RunChange rethrows on failure. It works from
    // what the applied change recorded and is not part of that transaction.
    changes->RemoveBrokenTopoLinks();
}

void TObjectShapeEditor::InsertVertex(TTopoEdge* edge, const TDPoint& point, bool project) {
    const ComPtr<TTopoEdge> held(edge);
    RunChange("Вставка вершины", [&](IDataTransaction& transaction) {
        TInsertVertexChanges changes(*topoObject_);
        changes.InsertVertex(edge, point, project, false);
        LockObjects(changes.Touched());
        changes.Apply(&transaction);
    });
}

// Puts a vertex at the current glue point into each selected edge the glue lies on. All insertions
// share one transaction, so a single undo takes them all back.
void TObjectShapeEditor::InsertCrossVertices() {
    const std::vector<TTopoEdge*> edges = SelectedGluedEdges();
    if (edges.empty() || !Glue()) return;
    std::vector<ComPtr<TTopoEdge>> held(edges.begin(), edges.end());
    // The point is copied before RunChange starts, so the insertions do not depend on the glue
    // remaining the current one while the net changes.
    const TDPoint point = Glue()->Point;
    RunChange("Пересечение вершин", [&](IDataTransaction& transaction) {
        for (TTopoEdge* edge : edges) {
            // Every edge gets a change object of its own, applied before the next is prepared, so
            // a later insertion is worked out on the net as the earlier ones left it.
            TInsertVertexChanges changes(*topoObject_);
            changes.InsertVertex(edge, point, false, false);
            // Nothing was recorded for this edge, so there is nothing to lock or apply; the
            // remaining edges are still handled.
            if (changes.Count() == 0) continue;
            LockObjects(changes.Touched());
            changes.Apply(&transaction);
        }
    });
}

// Appends a point to the part being drawn. The first call creates the part in newSegment_, and
// later calls extend the same one, each call being a separate undo step.
void TObjectShapeEditor::AddVertex(const TDPoint& point) {
    RunChange("Добавление вершины", [&](IDataTransaction& transaction) {
        LockObjects({topoObject_});
        if (!newSegment_) {
            newSegment_ = new TTopoSegment(net_.get());
            const TStyle* style = topoContour_->Style();
            // A contour without a style counts as kind 0. Kinds 0 and 5 leave the new part open,
            // and any other value, 1 for example, makes it closed from its first vertex.
            const uint8_t closing = style ? style->ShapeOptions.CreationClosing : kShapeCloseNone;
            topoContour_->Segments().Add(newSegment_.Get());
            newSegment_->SetClosed(closing != kShapeCloseNone && closing != kShapeCloseNoneToo);
        }
        newSegment_->AppendVertex(point);
        // The segment was edited directly and not through a change object, so this call is what
        // hands the object's new shape to the transaction. SetSegmentClosed and ReverseSegment
        // work the same way.
        net_->StoreObjects({topoObject_}, transaction);
    });
}

void TObjectShapeEditor::RemoveEdge(TTopoEdge* edge) {
    const ComPtr<TTopoEdge> held(edge);
    RunChange("Удаление ребра", [&](IDataTransaction& transaction) {
        TRemoveEdgeChanges changes(*topoObject_);
        changes.RemoveEdge(edge);
        LockObjects(changes.Touched());
        changes.Apply(&transaction);
    });
}

void TObjectShapeEditor::InsertEdge(TTopoVertex* vertex1, TTopoVertex* vertex2) {
    const ComPtr<TTopoVertex> held1(vertex1);
    const ComPtr<TTopoVertex> held2(vertex2);
    RunChange("Вставка ребра", [&](IDataTransaction& transaction) {
        TInsertEdgeChanges changes(*topoObject_);
        changes.InsertEdge(vertex1, vertex2);
        LockObjects(changes.Touched());
        changes.Apply(&transaction);
    });
}

// Gives all the edges the same convexity, where 0 makes an edge straight. The edges are changed
// one after another inside one transaction, so they are undone together, and a failure on one of
// them discards the whole set.
void TObjectShapeEditor::ChangeConvexity(const std::vector<TTopoEdge*>& edges, const std::string& caption,
                                         double convexity) {
    std::vector<ComPtr<TTopoEdge>> held(edges.begin(), edges.end());
    RunChange(caption, [&](IDataTransaction& transaction) {
        for (TTopoEdge* edge : edges) {
            TConvexityChanges changes(*topoObject_);
            changes.ChangeConvexity(edge, convexity);
            LockObjects(changes.Touched());
            changes.Apply(&transaction);
        }
    });
}

void TObjectShapeEditor::SetSegmentClosed(bool closed) {
    // The current segment is looked up and held before RunChange clears the selection, so the
    // change works on the segment that was current when the command was given.
    const ComPtr<TTopoSegment> segment(CurrentSegment());
    if (!segment) return;
    RunChange(closed ? "Замыкание контура" : "Размыкание контура", [&](IDataTransaction& transaction) {
        LockObjects({topoObject_});
        segment->SetClosed(closed);
        net_->StoreObjects({topoObject_}, transaction);
    });
}

void TObjectShapeEditor::ReverseSegment() {
    const ComPtr<TTopoSegment> segment(CurrentSegment());
    // A part with no edges, such as a single vertex, has no direction to reverse; returning here
    // also avoids an undo step that changes nothing.
    if (!segment || segment->EdgeCount() == 0) return;
    RunChange("Изменение направления", [&](IDataTransaction& transaction) {
        LockObjects({topoObject_});
        segment->Edges()->Reverse();
        net_->StoreObjects({topoObject_}, transaction);
    });
}

// Moves vertices[i] to positions[i], so both lists must run in the same order and there must be a
// position for each vertex. A missing position makes at() throw inside the change, before the
// mover has applied anything.
void TObjectShapeEditor::MoveVertices(const std::vector<TTopoVertex*>& vertices, const std::vector<TDPoint>& positions,
                                      const std::string& caption) {
    std::vector<ComPtr<TTopoVertex>> held(vertices.begin(), vertices.end());
    // The mover is given plain pointers to these modifiers. They live outside the lambda so that
    // they outlast the mover, and each sits in its own heap block so that its address stays good
    // when the vector grows.
    std::vector<std::unique_ptr<TSetPoint>> modifiers;
    RunChange(caption, [&](IDataTransaction& transaction) {
        TVertexMover mover(*net_);
        for (size_t i = 0; i < vertices.size(); ++i) {
            modifiers.push_back(std::make_unique<TSetPoint>(positions.at(i)));
            mover.AddObjectMove(*topoObject_, modifiers.back().get(), {vertices[i]});
        }
        // The mover names the objects to lock only after all moves have been added, so this has to
        // stand between the loop and Apply.
        LockObjects(mover.Objects());
        mover.Apply(&transaction);
    });
}

// Stores the offset currently set in edgeOffset_ and leaves the offset mode. edgeOffset_ must not
// be null here; OffsetClick checks it before calling.
void TObjectShapeEditor::ApplyOffset() {
    SetState(0);
    // Drops the offset when the method is left, by success or by exception. It cannot be dropped
    // sooner, because the mover used inside the change belongs to it. The menu is updated after
    // the reset.
    struct TOffsetEnd {
        TObjectShapeEditor& Editor;
        ~TOffsetEnd() {
            Editor.edgeOffset_.reset();
            Editor.UpdateContextMenu();
        }
    } end{*this};
    RunChange(kShapeOffsetCaption, [&](IDataTransaction& transaction) {
        TVertexMover& mover = edgeOffset_->Mover();
        LockObjects(mover.Objects());
        mover.Apply(&transaction);
    });
}

// Works in two passes. The first collects the crossing points of all pairs of selected edges while
// the net is still untouched; the second cuts every edge at its points within one transaction.
// Cutting during the search would replace edges that are still to be compared.
void TObjectShapeEditor::SplitEdgesAtCrossings() {
    std::vector<ComPtr<TTopoEdge>> edges;
    std::vector<std::vector<TDPoint>> points;
    // Keeps two lists in step: points[i] belongs to edges[i]. An edge gets an entry at its first
    // crossing, and an equal point is not stored twice, as can happen when three edges meet in one
    // place.
    const auto record = [&edges, &points](TTopoEdge* edge, const TDPoint& point) {
        size_t i = 0;
        while (i < edges.size() && edges[i].Get() != edge) ++i;
        if (i == edges.size()) {
            edges.emplace_back(edge);
            points.emplace_back();
        }
        if (std::find(points[i].begin(), points[i].end(), point) == points[i].end()) points[i].push_back(point);
    };
    // Starting j at i + 1 visits each pair once: three edges give (0,1), (0,2) and (1,2).
    for (int32_t i = 0; i < edgeSelection_.Count(); ++i)
        for (int32_t j = i + 1; j < edgeSelection_.Count(); ++j) {
            TTopoEdge* a = edgeSelection_.Edges(i);
            TTopoEdge* b = edgeSelection_.Edges(j);
            TDPoint first, second;
            bool touch = false;
            const int32_t count = Geomet::IntersectArcSegments(a->ToArc(), b->ToArc(), first, second, touch);
            // Only two result points are available, so a larger count is cut to 2. Each crossing
            // is recorded for both edges, because both need a vertex there.
            for (int32_t k = 0; k < std::min(count, 2); ++k)
                for (TTopoEdge* edge : {a, b}) record(edge, k == 0 ? first : second);
        }
    // Without crossings no change is opened, so the selection stays and no empty undo step
    // appears.
    if (edges.empty()) return;
    RunChange("Пересечение вершин", [&](IDataTransaction& transaction) {
        for (size_t e = 0; e < edges.size(); ++e) {
            // The pieces the original edge has been cut into so far. For an edge from 0 to 10 with
            // crossings at 3 and 7, the first cut leaves 0-3 and 3-10; the point 7 is at distance
            // 4 from the first and 0 from the second, so the second is cut into 3-7 and 7-10.
            std::vector<ComPtr<TTopoEdge>> pieces{edges[e]};
            for (const TDPoint& point : points[e]) {
                // The nearest piece is sought rather than one that contains the point exactly,
                // since a computed crossing may miss the edge by a rounding error. On a tie the
                // earlier piece stays chosen.
                size_t nearest = 0;
                for (size_t p = 1; p < pieces.size(); ++p)
                    if (pieces[p]->DistanceTo(point) < pieces[nearest]->DistanceTo(point)) nearest = p;
                TTopoEdge* piece = pieces[nearest].Get();
                // The piece already has a vertex at this point, as when two selected edges share
                // an end; another one would create an edge without length.
                if (point == piece->Src()->Point() || point == piece->Dst()->Point()) continue;
                TInsertVertexChanges changes(*topoObject_);
                changes.InsertVertex(piece, point, false, false);
                if (changes.Count() == 0) continue;
                LockObjects(changes.Touched());
                changes.Apply(&transaction);
                // The cut piece gives way to its two halves at the same position, so pieces holds
                // only edges that are current for the next point. The plain pointer piece must not
                // be used from here on.
                pieces.erase(pieces.begin() + std::ptrdiff_t(nearest));
                pieces.insert(pieces.begin() + std::ptrdiff_t(nearest), {changes.NewEdge1, changes.NewEdge2});
            }
        }
    });
}

// ---- Commands

TSegmentEdge* TObjectShapeEditor::ContourSegmentEdge(TTopoEdge* edge) const {
    // Searches the parts in order and returns the first use of the edge, or null when no part of
    // the edited contour contains it. Parts whose edge list is null are passed over.
    for (const ComPtr<TTopoSegment>& segment : topoContour_->Segments()) {
        if (!segment->Edges()) continue;
        for (const ComPtr<TSegmentEdge>& item : *segment->Edges())
            if (item->Edge() == edge) return item.Get();
    }
    return nullptr;
}

// Has two ways of working. With one selected edge, the far ends of its two neighbours are moved so
// that both corners at the edge become right angles. With any other selection the new positions
// come from TVertexChainList. Both end in MoveVertices, so the result is one undo step.
void TObjectShapeEditor::SquareCorners() {
    if (edgeSelection_.Count() == 1) {
        TTopoEdge* const edge = edgeSelection_.Edges(0);
        TSegmentEdge* found = nullptr;
        for (const ComPtr<TTopoSegment>& segment : topoContour_->Segments()) {
            // The far ends of the neighbours must be two different vertices. In a closed triangle
            // both neighbours lead to the same third corner, which cannot be moved to two places.
            if (segment->EdgeCount() <= 3) continue;
            for (const ComPtr<TSegmentEdge>& item : *segment->Edges())
                if (item->Edge() == edge) found = item.Get();
            if (found) break;
        }
        if (!found) return;
        TSegmentEdge* const before = found->Prev();
        TSegmentEdge* const after = found->Next();
        // The first or last edge of an open part has no neighbour on one side.
        if (!before || !after) return;
        TTopoVertex* const a = found->StartVertex();
        TTopoVertex* const b = found->EndVertex();
        TTopoVertex* const p = before->StartVertex();
        TTopoVertex* const n = after->EndVertex();
        // A local frame with its origin at a and its X axis running towards b, so a height above
        // the edge is simply a local Y.
        Geomet::TCoordSys frame;
        frame.InitPoints(a->Point(), b->Point());
        const double length = frame.LocalX(b->Point());
        // Both far ends get the mean of their heights, which keeps the opposite side between its
        // old ends. With an edge of length 10 and heights 4 and 6, h is 5, so p goes to (0, 5) and
        // n to (10, 5). A negative height means the other side of the edge and works the same way.
        const double h = (frame.LocalY(p->Point()) + frame.LocalY(n->Point())) / 2;
        MoveVertices({p, n}, {frame.LocalXYToGlobal(0, h), frame.LocalXYToGlobal(length, h)},
                     "Спрямление углов при ребре");
        return;
    }
    TVertexChainList chains;
    chains.Build(edgeSelection_);
    chains.SquareCorners();
    // Chains that yield no moves open no change.
    if (!chains.MovedVertices().empty())
        MoveVertices(chains.MovedVertices(), chains.NewPositions(), "Спрямление углов");
}

void TObjectShapeEditor::VertexProperties() {
    if (vertexSelection_.Count() != 1) return;
    // The reference is taken before the dialog opens and keeps the vertex valid until the move,
    // whatever happens to the selection meanwhile.
    const ComPtr<TTopoVertex> vertex(vertexSelection_.Vertices(0));
    TDPoint point = vertex->Point();
    if (!EditVertexProperties(point)) return;
    MoveVertices({vertex.Get()}, {point}, "Перемещение вершин");
}

// The dialog edits copies of the ends and the convexity, so declining it leaves the net as it was.
// Accepted values are stored through ChangeConvexity and, for a changed end, through MoveVertices.
void TObjectShapeEditor::EdgeProperties() {
    if (edgeSelection_.Count() != 1) return;
    const ComPtr<TTopoEdge> edge(edgeSelection_.Edges(0));
    const ComPtr<TTopoVertex> src(edge->Src());
    const ComPtr<TTopoVertex> dst(edge->Dst());
    TDPoint start = src->Point();
    TDPoint end = dst->Point();
    double convexity = edge->Convexity();
    if (!EditEdgeProperties(start, end, convexity, &GetDeviceInfo().Projection())) return;
    const char* const caption = "Изменение свойства ребра";
    // The convexity is a transaction of its own, committed before an end is moved. An edited end
    // therefore adds a second undo step under the same caption, and a failure of the move does not
    // take the convexity back.
    ChangeConvexity({edge.Get()}, caption, convexity);
    if (start != src->Point())
        MoveVertices({src.Get()}, {start}, caption);
    else if (end != dst->Point())
        MoveVertices({dst.Get()}, {end}, caption);
}

// Makes the edge horizontal or vertical on the projected map and not in world coordinates. The
// edge's start in the contour's direction stays and its end moves. With projected ends (10, 20)
// and (30, 26), horizontal gives the end (30, 20) and vertical gives (10, 26).
void TObjectShapeEditor::AlignEdge(bool horizontal) {
    if (edgeSelection_.Count() != 1) return;
    // The edge is looked up in the contour because the contour's direction decides which end
    // stays. An edge that is not part of the contour is left alone.
    TSegmentEdge* const found = ContourSegmentEdge(edgeSelection_.Edges(0));
    if (!found) return;
    TTopoVertex* const a = found->StartVertex();
    TTopoVertex* const b = found->EndVertex();
    const TProjection& projection = GetDeviceInfo().Projection();
    const TDPoint pa = projection.Forward(a->Point());
    TDPoint pb = projection.Forward(b->Point());
    if (horizontal)
        pb.Y = pa.Y;
    else
        pb.X = pa.X;
    // Aligning an edge that already runs at right angles to the wanted direction would drop its
    // end onto its start. The exception comes before MoveVertices, so no change has been opened.
    if (pa.DistanceTo(pb) <= kShapeAlignEpsilon) throw Exception(kShapeAlignTooCloseText);
    MoveVertices({b}, {projection.Inverse(pb)}, "Выравнивание ребра");
}

void TObjectShapeEditor::StartOffset() {
    // Prepared in a local pointer first: if Prepare throws, edgeOffset_ and the editor's state are
    // still what they were.
    auto offset = std::make_unique<TOffsetEdges>(*topoContour_);
    offset->Prepare(ShapeSelectedEdges(edgeSelection_));
    edgeOffset_ = std::move(offset);
    SetState(6);
    UpdateContextMenu();
}

// Needs no transaction, because the offset reaches the net only in ApplyOffset. The offset is
// dropped before the previews are updated, so they no longer show it.
void TObjectShapeEditor::CancelOffset() {
    SetState(0);
    edgeOffset_.reset();
    UpdatePreviews();
    UpdateContextMenu();
}

void TObjectShapeEditor::OffsetClick() {
    if (!edgeOffset_) return;
    // The sign tells the side of the edges and the size tells the distance. Only the size is
    // shown, and the side found with the mouse is kept: with -2.5 the box shows 2.5, and entering
    // 4 or -4 sets -4. An offset of 0 counts as positive.
    const double current = edgeOffset_->GetLink(1)->Offset;
    std::string text = FloatToStr(std::abs(current));
    // Declining the box returns with edgeOffset_ kept, so the offset goes on.
    if (!UIServices().InputBox(0, kShapeOffsetPrompt, kShapeOffsetCaption, text)) return;
    const double value = UserTextToFloat(text);
    edgeOffset_->SetOffset(current < 0 ? -std::abs(value) : std::abs(value));
    ApplyOffset();
    UpdatePreviews();
}

// Tells whether the vertex is a free end of a part: its single vertex, or the start or end of an
// open part with edges. Closed parts have no ends. The segment argument is written only when the
// result is true, so callers set it to null beforehand.
bool TObjectShapeEditor::IsSegmentEnd(TTopoVertex* vertex, TTopoSegment*& segment) const {
    for (const ComPtr<TTopoSegment>& item : topoContour_->Segments()) {
        const bool end = item->SingleVertex() == vertex ||
                         (!item->Closed() && item->EdgeCount() > 0 &&
                          (item->FirstEdge()->StartVertex() == vertex || item->LastEdge()->EndVertex() == vertex));
        if (end) {
            segment = item.Get();
            return true;
        }
    }
    return false;
}

// Decides which menu items can be chosen; FillContextMenu asks it for each item it adds.
// ExecuteCommand does not ask it, so a command's own requirements have to be tested there or in
// the operation too.
bool TObjectShapeEditor::CommandEnabled(int32_t command) const {
    const int32_t edges = edgeSelection_.Count();
    const int32_t vertices = vertexSelection_.Count();
    // One suitable edge in the selection is enough: turning edges into arcs needs a straight one,
    // turning them into lines needs a curved one. With no edges selected the result is false.
    const auto anyEdge = [this](bool straight) {
        for (int32_t i = 0; i < edgeSelection_.Count(); ++i)
            if (edgeSelection_.Edges(i)->IsStraight() == straight) return true;
        return false;
    };
    switch (command) {
    case secChooseGuide:
        return state_ == 4;
    case secCloseSegment:
    case secReverse:
        return CurrentSegment() != nullptr;
    case secSquareCorners:
    case secStartOffset:
        return edges >= 1;
    case secToArc:
        return anyEdge(true);
    case secToLine:
        return anyEdge(false);
    case secAlignHorizontal:
    case secAlignVertical:
    case secRemoveEdge:
    case secEdgeProperties:
        return edges == 1;
    case secIntersectEdges:
        return edges >= 2;
    case secDeleteVertices:
        return vertices >= 1;
    case secVertexProperties:
        return vertices == 1;
    // The new edge must join two different parts, so both vertices have to be free ends and their
    // segments must differ. Joining the two ends of one part is done by secCloseSegment.
    case secInsertEdge: {
        if (vertices != 2) return false;
        TTopoSegment* first = nullptr;
        TTopoSegment* second = nullptr;
        return IsSegmentEnd(vertexSelection_.Vertices(0), first) && IsSegmentEnd(vertexSelection_.Vertices(1), second) &&
               first != second;
    }
    default:
        return true;
    }
}

void TObjectShapeEditor::ExecuteCommand(int32_t command) {
    // Keeps the editor alive until the command returns, even if finishing the edit or a dialog
    // releases the other references to it.
    const ComPtr<TObjectShapeEditor> self(this);
    if (!topoContour_) return;
    switch (command) {
    case secToLine:
    case secToArc: {
        std::vector<TTopoEdge*> edges;
        // Only edges of the other kind are converted: secToArc takes the straight ones, so
        // existing arcs in a mixed selection keep their own bend, and secToLine takes the curved
        // ones.
        for (TTopoEdge* edge : ShapeSelectedEdges(edgeSelection_))
            if (edge->IsStraight() == (command == secToArc)) edges.push_back(edge);
        if (!edges.empty()) ChangeConvexity(edges, "Изменение дуги", command == secToArc ? 0.2 : 0.0);
        break;
    }
    case secDeleteVertices: {
        std::vector<TTopoVertex*> vertices;
        // The selection is copied out first, because DeleteVertices clears it through RunChange.
        for (int32_t i = 0; i < vertexSelection_.Count(); ++i) vertices.push_back(vertexSelection_.Vertices(i));
        if (!vertices.empty()) DeleteVertices(vertices);
        break;
    }
    case secFinish:
        FinishEditing();
        break;
    case secCloseSegment:
    case secOpenSegment:
        SetSegmentClosed(command == secCloseSegment);
        break;
    case secSquareCorners:
        SquareCorners();
        break;
    case secStartOffset:
        StartOffset();
        break;
    case secCancelOffset:
        CancelOffset();
        break;
    case secTopology:
        // This is a mode of the net and not a change of its data, so no transaction is opened and
        // undo does not bring it back. The menu, the form and the window are brought up to date by
        // hand.
        net_->TopologyMode = !net_->TopologyMode;
        UpdateContextMenu();
        UpdateForm(false);
        if (Window()) Window()->Invalidate();
        break;
    case secReverse:
        ReverseSegment();
        break;
    case secVertexProperties:
        VertexProperties();
        break;
    case secEdgeProperties:
        EdgeProperties();
        break;
    case secAlignHorizontal:
    case secAlignVertical:
        AlignEdge(command == secAlignHorizontal);
        break;
    case secRemoveEdge:
        if (edgeSelection_.Count() == 1) RemoveEdge(edgeSelection_.Edges(0));
        break;
    case secInsertEdge:
        if (vertexSelection_.Count() == 2) InsertEdge(vertexSelection_.Vertices(0), vertexSelection_.Vertices(1));
        break;
    case secIntersectEdges:
        SplitEdgesAtCrossings();
        break;
    case secChooseGuide:
        if (state_ == 4) ChooseGuide();
        break;
    default:
        break;
    }
}

void TObjectShapeEditor::FillContextMenu(TContextMenu& menu) {
    const ComPtr<TObjectShapeEditor> self(this);
    // Each item carries its command as the tag, so one handler serves the whole menu. Capturing
    // self keeps the editor alive for as long as the menu holds the handler.
    const auto click = [self](int32_t tag) { RunHandlingErrors([&self, tag] { self->ExecuteCommand(tag); }); };
    bool added = false;
    const auto add = [&](const std::string& caption, const QKeySequence& key, int32_t command, uint8_t flags = 0) {
        const uint8_t enabled = CommandEnabled(command) ? 0 : CI_DISABLED;
        menu.AddItem(caption, key, click, uint8_t(flags | enabled), 0, command);
        added = true;
    };
    // Adds a line only if something was added since the last one, so two calls in a row do not
    // leave an empty group.
    const auto separator = [&] {
        if (added) menu.AddSeparator();
        added = false;
    };
    menu.AddSeparator();
    // While edges are being offset the menu is reduced to the cancel command; the others could
    // change the net under the prepared offset.
    if (state_ == 6) {
        add("Отменить перенос", QKeySequence(Qt::Key_Escape), secCancelOffset);
        return;
    }
    add("&Завершить редактирование", QKeySequence(Qt::Key_Return), secFinish, CI_DEFAULT);
    add("Учитывать &топологию", ShortCutToKeySequence(KorvoOptions().SwitchKey), secTopology,
        net_->TopologyMode ? CI_CHECKED : 0);
    separator();
    TGisAdjuster::FillContextMenu(menu);
    added = true;
    add("Вспомогательные линии\\Выбрать направляющую", QKeySequence(Qt::Key_F4), secChooseGuide);
    separator();
    // Opening and closing share the key C, so just one of the two items is added. Without a
    // current segment it is the closing item, which CommandEnabled then disables.
    TTopoSegment* const segment = CurrentSegment();
    if (segment && segment->Closed())
        add("Раз&омкнуть сегмент", QKeySequence(Qt::Key_C), secOpenSegment);
    else
        add("За&мкнуть сегмент", QKeySequence(Qt::Key_C), secCloseSegment);
    add("&Изменить направление", QKeySequence(), secReverse);
    separator();
    add("&Спрямить углы", QKeySequence(Qt::Key_O), secSquareCorners);
    add("Преобразовать ребро в &дугу", QKeySequence(Qt::Key_A), secToArc);
    add("Преобразовать ребро в &прямую", QKeySequence(Qt::Key_L), secToLine);
    add("Пара&ллельный перенос ребер", QKeySequence(), secStartOffset);
    add("Выровнять ребро по горизонтали", QKeySequence(Qt::Key_H), secAlignHorizontal);
    add("Выровнять ребро по вертикали", QKeySequence(Qt::Key_V), secAlignVertical);
    add("Удалить ребро", QKeySequence(), secRemoveEdge);
    add("Вставить ребро", QKeySequence(), secInsertEdge);
    add("Пересечь ребра", QKeySequence(Qt::Key_B), secIntersectEdges);
    add("Свойства ре&бра", QKeySequence(Qt::CTRL | Qt::Key_Return), secEdgeProperties);
    separator();
    add("&Удалить вершины", QKeySequence(Qt::Key_Delete), secDeleteVertices);
    add("Свойства вер&шины", QKeySequence(Qt::ALT | Qt::Key_Return), secVertexProperties);
}

} // namespace korvo
