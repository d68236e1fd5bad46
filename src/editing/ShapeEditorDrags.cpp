// The shape editor's drags: the selected vertices following the cursor
// through the vertex mover (state 4) with an optional guide edge they slide
// along, and the arc bent through the cursor (state 5). The objects a drag
// touches are locked when it starts and stay locked until its drop's change
// ends. See ShapeEditors.h.
#include <algorithm>
#include <cmath>
#include <limits>

#include "editing/ShapeEditors.h"
#include "editing/ShapeEditorChanges.h"
#include "editing/PaintHints.h"
#include "geometry/Complex.h"
#include "geometry/Geomet.h"
#include "model/DataTransactions.h"
#include "render/DeviceInfos.h"
#include "render/Projections.h"

namespace korvo {

namespace cc = ContoursAndComplex;
using Geomet::TDPoint;
using namespace Topo;

namespace {

constexpr double kShapeDragStraightLimit = 1e-15;
constexpr const char* kShapeDragCaption = "Перемещение вершин";
constexpr const char* kShapeBendCaption = "Изменение дуги";

bool ShapeGuideIsStraight(const TTopoEdge& edge) {
    return std::abs(edge.Convexity()) < kShapeDragStraightLimit;
}

} // namespace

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
        mover_->AddObjectMove(*topoObject_, offsetPoint_.get(), vertices);
        if (hotVertex_)
            for (TTopoNetObject* referrer : hotVertex_->Referrers())
                if (referrer->TopoClass() == TTopoClass::Edge)
                    guideCandidates_.emplace_back(static_cast<TTopoEdge*>(referrer));
        LockObjects(mover_->Objects());
        mover_->BuildModifiers(*modifiers_, &movedEdges_);
        modifiers_->Add(circlePreserve_.Get());
        if (hotVertex_) dragStart_ = hotVertex_->Point();
        const TDPoint cursor = GetDeviceInfo().DeviceToWorld(point);
        offsetPoint_->Offset = {cursor.X - dragStart_.X, cursor.Y - dragStart_.Y};
        modifiers_->Apply();
        SetState(4);
    } catch (...) {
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
        point = ProjectOnGuide(point, *guideEdge_);
        cursor = ShapeGuideIsStraight(*guideEdge_) ? SE_MOVE_LINEPATH_VERTEX : SE_MOVE_CURVEPATH_VERTEX;
    }
    GetValidOwner().SetCursor(cursor);
    offsetPoint_->Offset = {point.X - dragStart_.X, point.Y - dragStart_.Y};
    if (modifiers_) modifiers_->Apply();
    SetHandled();
}

void TObjectShapeEditor::StartArcBend() {
    if (bentEdge_) LockObjects(TopoObjectsUsing(bentEdge_));
    SetState(5);
    dragStart_ = AdjustedPoint();
}

void TObjectShapeEditor::FinishMove(bool link) {
    const ComPtr<TObjectShapeEditor> self(this);
    (void)link;
    if (!mover_) return;
    if (hotVertex_)
        if (const TVertexMoveInfo* info = mover_->FindMoveInfo(hotVertex_); info && info->Modifier)
            dropPoint_ = info->Modifier->Transform(hotVertex_->Point());
    SetState(0);
    SetActive(false);
    struct TDragEnd {
        TObjectShapeEditor& Editor;
        ~TDragEnd() {
            Editor.SetGuideEdge(nullptr);
            Editor.FreeDrag();
            Editor.UpdatePreviews();
        }
    } end{*this};
    RunChange(kShapeDragCaption, [this](IDataTransaction& transaction) {
        mover_->Apply(nullptr);
        // An arc guide keeps its circle through its new ends.
        if (guideEdge_ && circlePreserve_->EdgeIndex != -1)
            guideEdge_->SetConvexity(
                circlePreserve_->ConvexityFor(guideEdge_->Src()->Point(), guideEdge_->Dst()->Point()));
        net_->StoreObjects(mover_->Objects(), transaction);
    });
}

void TObjectShapeEditor::FinishArc() {
    const ComPtr<TObjectShapeEditor> self(this);
    TEditWindow* const window = Window();
    if (window) window->HideOverlays();
    struct TOverlaysBack {
        TEditWindow* Window;
        ~TOverlaysBack() {
            if (Window) Window->ShowOverlays();
        }
    } back{window};
    SetState(0);
    SetActive(false);
    const ComPtr<TTopoEdge> edge(hotEdge_ ? hotEdge_ : bentEdge_);
    bentEdge_ = nullptr;
    if (!edge) return;
    double convexity = 0;
    if (!Geomet::ConvexityBy3Points(edge->Src()->Point(), dragStart_, edge->Dst()->Point(), convexity)) convexity = 0;
    ChangeConvexity({edge.Get()}, kShapeBendCaption, convexity);
}

TDPoint TObjectShapeEditor::ProjectOnGuide(const TDPoint& point, const TTopoEdge& guide) const {
    const TDPoint start = guide.Src()->Point();
    const TDPoint end = guide.Dst()->Point();
    Geomet::TCoordSys frame;
    if (ShapeGuideIsStraight(guide)) {
        if (start == end) return start;
        frame.InitPoints(start, end);
        return frame.LocalXYToGlobal(frame.LocalX(point), 0);
    }
    TDPoint centre;
    double sweep = 0;
    if (!Geomet::CalcArcCenter(start, end, guide.Convexity(), centre, sweep)) return point;
    const double radius = centre.DistanceTo(start);
    if (point == centre) return start;
    frame.InitPoints(centre, point);
    return frame.LocalXYToGlobal(radius, 0);
}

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
    if (Window()) Window()->SimulateMouseMove();
}

void TObjectShapeEditor::SetGuideEdge(TTopoEdge* edge) {
    const auto indexIn = [edge](const std::vector<ComPtr<TTopoEdge>>& edges) {
        const auto at = std::find(edges.begin(), edges.end(), edge);
        return at == edges.end() ? int32_t(-1) : int32_t(at - edges.begin());
    };
    if (!guideEdge_ && edge) firstGuideIndex_ = indexIn(guideCandidates_);
    guideEdge_ = edge;
    if (edge) {
        guideArc_ = {edge->Src()->Point(), edge->Dst()->Point(), edge->Convexity()};
        if (modifiers_) circlePreserve_->Setup(modifiers_->Contour(), indexIn(movedEdges_), guideArc_);
    } else {
        firstGuideIndex_ = -1;
        if (modifiers_) circlePreserve_->Reset(modifiers_->Contour());
    }
    UpdateGuideHint();
}

void TObjectShapeEditor::UpdateGuideHint() {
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
                const TDPoint paperCentre = projection.Forward(centre);
                hint->AddCircle(paperCentre, true, paperCentre.DistanceTo(projection.Forward(guideArc_.P1)));
            }
        }
    }
    guideHint_->SetContour(hint.Get());
}

} // namespace korvo
