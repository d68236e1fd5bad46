// The GIS adjuster and the shared adjuster state; see the header.
#include "editing/GisAdjusters.h"

#include <cmath>
#include <vector>

#include "baseui/MenuUtils.h"
#include "editing/GisGlues.h"
#include "editing/ProjectMapWindows.h"
#include "geometry/Complex.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "model/Themes.h"
#include "platform/Exceptions.h"
#include "render/DeviceInfos.h"
#include "render/Projections.h"

namespace korvo {

using ContoursAndComplex::TBorrowedContour;
using ContoursAndComplex::TContour;
using Geomet::TDArc;
using Geomet::TDPoint;

// ---- The shared state

namespace {

// Returns the owning pointer itself by reference, so that the start-up and shut-down functions can
// fill and empty it.
std::unique_ptr<TAdjusterState>& SharedAdjusterState() {
    static std::unique_ptr<TAdjusterState> state;
    return state;
}

} // namespace

// Changes this state alone; an adjuster that has already taken its settings keeps them.
void TAdjusterState::Reset() {
    AutoAdjust = false;
    GlueOptions = kGlueOnlyGeometry;
    ShowGluePoints = true;
    AuxiliaryEdges.Clear();
}

// Runs at the end of the adjuster's constructor, so its setters must work before the adjuster has
// a window. SetGlueOptions and UpdateGluePoints both check for that.
void TAdjusterState::ApplyTo(TGisAdjuster* adjuster) const {
    KORVO_ASSERT(adjuster != nullptr);
    adjuster->SetAutoAdjust(AutoAdjust);
    adjuster->SetGlueOptions(GlueOptions);
    AssignAuxiliaryEdges(adjuster->AuxiliaryEdges(), &AuxiliaryEdges);
    adjuster->SetShowGluePoints(ShowGluePoints);
}

void TAdjusterState::SaveFrom(TGisAdjuster* adjuster) {
    KORVO_ASSERT(adjuster != nullptr);
    AutoAdjust = adjuster->AutoAdjust();
    GlueOptions = adjuster->GlueOptions();
    ShowGluePoints = adjuster->ShowGluePoints();
    AssignAuxiliaryEdges(AuxiliaryEdges, &adjuster->AuxiliaryEdges());
}

TAdjusterState* GetAdjusterState() {
    return SharedAdjusterState().get();
}

// A repeated call keeps the existing state with its settings and lines.
void InitGisAdjustersUnit() {
    if (!SharedAdjusterState()) SharedAdjusterState() = std::make_unique<TAdjusterState>();
}

// Adjusters keep a plain pointer to the state and write to it when destroyed, so those made with
// this state must be gone before it is freed.
void DoneGisAdjustersUnit() {
    SharedAdjusterState().reset();
}

// ---- TGisAdjuster

TGisAdjuster::TGisAdjuster(TProjectView* projectView, TTheme* glueFilter, TAdjusterState* state)
    : glueFilter_(glueFilter), projectView_(projectView), state_(state), glueOptions_(kGlueOnlyGeometry),
      gluePointsMark_(new TPaintHint(false)) {
    gluePointsMark_->SetOverlay(false);
    gluePointsMark_->SetPen(MakePenInfo(kPenStyleSolid, kGluePointsColor, kPenModeCopy, 0, 0));
    gluePointsMark_->SetBrush(MakeBrushInfo(kBrushStyleSolid, kGluePointsColor, 0, 9));
    if (state_) state_->ApplyTo(this);
}

// Saving happens in this destructor body, while the adjuster's own fields and its base part with
// the auxiliary lines still exist.
TGisAdjuster::~TGisAdjuster() {
    if (state_) state_->SaveFrom(this);
}

TGisDatabase* TGisAdjuster::GetDatabase() const {
    return projectView_ ? projectView_->Database() : nullptr;
}

// An unchanged value returns early, and without a window the value is just stored. Otherwise the
// search is repeated at the present cursor, so the current glue follows the new options without
// waiting for a mouse move.
void TGisAdjuster::SetGlueOptions(uint8_t options) {
    if (options == glueOptions_) return;
    glueOptions_ = options;
    TEditWindow* const window = Window();
    if (!window) return;
    FindGlue(GetAsyncShiftState(), window->GetCursorPoint());
    UpdateContextMenu();
}

// One call serves both directions: when the marks are switched off, UpdateGluePoints builds an
// empty contour, which removes them.
void TGisAdjuster::SetShowGluePoints(bool value) {
    if (value == showGluePoints_) return;
    showGluePoints_ = value;
    UpdateGluePoints();
    UpdateContextMenu();
}

// The tags are those given to the items in FillContextMenu, and the two must change together. Tag
// 2 passes bit number 1, so options 1 become 3, and choosing it again brings back 1. Other tags do
// nothing.
void TGisAdjuster::GlueMenuCommand(int32_t tag) {
    switch (tag) {
    case 1:
    case 2:
        SetGlueOptions(ToggleGlueOption(tag - 1, glueOptions_));
        break;
    case 3:
        SetShowGluePoints(!showGluePoints_);
        break;
    default:
        break;
    }
}

std::unique_ptr<TGisGlueFinder> TGisAdjuster::MakeFinder(const TPaintParams& params) const {
    // No shape is skipped.
    return std::make_unique<TGisGlueFinder>(params, Aperture, glueOptions_, TObjectShapeRef{},
                                            glueFilter_.Get(), projectView_);
}

// Glues on map objects come first, then those on auxiliary lines, and cross glues last, when both
// kinds are already in the finder. The best glue is chosen after all three steps.
void TGisAdjuster::FindGlue(TShiftState, const TPoint& devicePoint) {
    TPaintParams params;
    InitEditWindowPaintParams(GetValidOwner(), params);
    // Freed on every path; a failed search leaves the glue as it was.
    const std::unique_ptr<TGisGlueFinder> finder = MakeFinder(params);
    const TDPoint point = GetDeviceInfo().DeviceToWorld(devicePoint);
    finder->FindGlues(point);
    AddAuxiliaryGlues(*finder, point);
    finder->AddCrossGlues(point);
    SetGlue(finder->BestGlue());
    FoundGlues().Assign(&finder->Glues());
    CheckAmbiguity();
}

// Keeps the edge glues found at the point and passes over other kinds. Auxiliary lines are not
// added to this finder, so existing ones are not collected again. Without a window the list stays
// unchanged.
void TGisAdjuster::CollectAuxiliaryEdges(const TDPoint& point, TAuxiliaryEdgeList& list) {
    if (!Window()) return;
    TPaintParams params;
    InitEditWindowPaintParams(GetValidOwner(), params);
    const std::unique_ptr<TGisGlueFinder> finder = MakeFinder(params);
    finder->FindGlues(point);
    TGlueList& glues = finder->Glues();
    for (int32_t i = 0; i < glues.Count(); ++i)
        if (const auto* edge = dynamic_cast<const TEdgeGlue*>(glues.GetItem(i)))
            AddAuxiliaryEdge(list, edge->Edge);
}

// A straight auxiliary edge acts as an endless line, and a circular one as a whole circle around
// its centre. Distances are compared with the finder's aperture, in the same world units as point.
void TGisAdjuster::AddAuxiliaryGlues(TGisGlueFinder& finder, const TDPoint& point) {
    const double a = finder.Aperture();
    TAuxiliaryEdgeList& lines = AuxiliaryEdges();
    for (int32_t i = 0; i < lines.Count(); ++i) {
        const TDArc& edge = lines.GetItem(i)->Edge;
        // Two equal end points would give the local frame below no direction.
        if (Geomet::ArcIsDegenerate(edge)) continue;
        TDPoint center;
        double r = 0;
        if (!AuxiliaryCircle(edge, center, r)) {
            Geomet::TCoordSys frame;
            frame.InitPoints(edge.P1, edge.P2);
            const TDPoint local = frame.GlobalToLocal(point);
            // In the frame along the edge, local.Y is the signed distance from the line. local.X
            // is not limited, so the line also catches the cursor beyond the edge's ends.
            if (std::abs(local.Y) >= a) continue;
            // The glue carries a piece of the line reaching 2a to each side of the foot point.
            // With a = 2 and local (10, 1), the piece runs from 6 to 14 and the snap point is at
            // 10.
            const TDArc foot = Geomet::DArc(frame.LocalXYToGlobal(local.X - 2 * a, 0),
                                            frame.LocalXYToGlobal(local.X + 2 * a, 0), 0);
            finder.AddGlue(point, new TEdgeGlue(frame.LocalXYToGlobal(local.X, 0), "Прямая", foot));
            continue;
        }
        const double d = point.DistanceTo(center);
        // The centre wins over the circle: within the aperture of it no glue on the circle is
        // added, even for a circle small enough to be in reach as well.
        if (d < a) {
            finder.AddGlue(point, new TPointGlue(center, "Центр окружности"));
            continue;
        }
        // Goes on only if the aperture circle around the cursor meets the auxiliary circle. With r
        // = 10 and a = 2, that is for d from 8 to 12, ends included.
        if (d > r + a || d < std::abs(r - a)) continue;
        // The frame from the centre towards the point.
        Geomet::TCoordSys frame;
        // The cursor is at least a away from the centre here, so the two points give the frame a
        // direction. The cursor then lies at (d, 0) and the nearest point of the circle at (r, 0).
        frame.InitPoints(center, point);
        const TDPoint nearest = frame.LocalXYToGlobal(r, 0);
        // When the circles just touch from outside, q below would equal r and l would be 0,
        // leaving an arc without length, so a point glue is added instead.
        if (d == r + a) {
            finder.AddGlue(point, new TPointGlue(nearest, "Окружность"));
            continue;
        }
        // The arc is cut off by the chord at x = q, the aperture's near side, and l is half that
        // chord. With r = 10, a = 2 and d = 10, q is 8 and l is 6. The max keeps a rounding error
        // from putting a negative number under the root.
        const double q = d - a;
        const double l = std::sqrt(std::max(0.0, r * r - q * q));
        // Clockwise from (q, l) through (r, 0) to (q, -l).
        const double convexity = -std::tan(std::atan2(l, q) / 2);
        // Convexity is the tangent of a quarter of the arc's angle, negative for clockwise. The
        // arc spans twice atan2(l, q), hence the half; for q = 8 and l = 6 it is -1/3.
        const TDArc arc = Geomet::DArc(frame.LocalXYToGlobal(q, l), frame.LocalXYToGlobal(q, -l), convexity);
        finder.AddGlue(point, new TEdgeGlue(nearest, "Окружность", arc));
    }
}

namespace {

// The snap-point marks of one rebuild, in paper coordinates.
class TGluePointsBuilder {
public:
    // Nearness is tested in world coordinates and marks are added in paper coordinates, so reach
    // must be in world units. The projection and marks are held by reference and must outlive the
    // builder.
    TGluePointsBuilder(const TProjection& projection, const TDPoint& world, double reach, uint8_t options,
                       TContour& marks)
        : projection_(projection), world_(world), reach_(reach), options_(options), marks_(marks) {}

    // Vertices in reach get squares whatever the options are; edge middles get circles only when
    // snapping to middles is on.
    void AddShape(const TShape& shape) {
        const TContour& contour = shape.Contour();
        ContoursAndComplex::TContourVertexEnum vertices;
        for (vertices.First(contour, 0); !vertices.Eof(); vertices.Next())
            if (Near(vertices.Point)) AddSquare(vertices.Point);
        if ((options_ & kGlueMiddlePoints) == 0) return;
        ContoursAndComplex::TContourEdgeEnum edges;
        for (edges.First(contour, 0, true); !edges.Eof(); edges.Next()) {
            const Geomet::TDArcInfo& edge = edges.Edge;
            const TDPoint chordMiddle{(edge.P1.X + edge.P2.X) / 2, (edge.P1.Y + edge.P2.Y) / 2};
            // For a nearly straight edge the chord's middle is close to the edge's own, so a far
            // one is dropped before the arc middle is computed. A more curved edge goes on to the
            // exact test, because its middle may lie well away from the chord.
            if (std::abs(edge.Convexity) <= 0.1 && !Near(chordMiddle)) continue;
            TDPoint middle = chordMiddle;
            if (Geomet::ArcIsCurved(edge) && !ContoursAndComplex::EdgeMidPoint(edge, middle)) continue;
            if (Near(middle)) marks_.AddCircle(projection_.Forward(middle), false, 0.001);
        }
    }

private:
    bool Near(const TDPoint& p) const { return p.DistanceTo(world_) <= reach_; }
    // h is half the side, so the square measures 0.001 in paper units and keeps that size at any
    // map scale.
    void AddSquare(const TDPoint& p) {
        const TDPoint paper = projection_.Forward(p);
        constexpr double h = 0.0005;
        marks_.AddRect({paper.X - h, paper.Y - h, paper.X + h, paper.Y + h}, true);
    }

    const TProjection& projection_;
    TDPoint world_;
    double reach_;
    uint8_t options_;
    TContour& marks_;
};

} // namespace

// The contour starts empty and is handed to the mark even when the conditions below fail, which
// clears old marks. Without a window the mark is left alone.
void TGisAdjuster::UpdateGluePoints() {
    TEditWindow* const window = Window();
    if (!window) return;
    TBorrowedContour marks;
    TDeviceInfo& info = window->DeviceInfo();
    const double scale = info.Projection().GetScale();
    TGisDatabase* const database = GetDatabase();
    // The scale is checked because reach divides by it. A database also proves that projectView_
    // is set, so the loops below use it unchecked.
    if (showGluePoints_ && AutoAdjust() && scale != 0 && database) {
        const TPoint cursor = window->GetCursorPoint();
        const TDPoint world = info.DeviceToWorld(cursor);
        // Turns the paper radius into world units: at a scale of 0.001, 0.08 becomes 80.
        const double reach = kGluePointsReach / scale;
        TPaintParams params;
        InitEditWindowPaintParams(GetValidOwner(), params);
        marks->AddCircle(info.DeviceToPaper(cursor), false, kGluePointsReach);
        TGluePointsBuilder builder(info.Projection(), world, reach, glueOptions_, *marks);
        // The square encloses the circle of reach and merely narrows the object search; the
        // builder then tests the distance of each point itself.
        const Geomet::TDRect square{world.X - reach, world.Y - reach, world.X + reach, world.Y + reach};
        // One enumerator serves all layers and is started again from each layer's root sector.
        TIntersectedObjectEnum objects(database->MapObjects(), glueFilter_.Get());
        for (int m = 0; m < projectView_->GetMapViewCount(); ++m) {
            TMapView& mapView = *projectView_->GetMapView(m);
            if (!mapView.IsVisibleInPaint(params)) continue;
            for (int l = 0; l < mapView.GetLayerViewCount(); ++l) {
                TLayerView& layerView = *mapView.GetLayerView(l);
                if (!layerView.IsVisibleInPaint(params)) continue;
                const ComPtr<TVisibleStyles> visible = layerView.GetVisibleStyles(params);
                for (objects.StartInRect(layerView.Layer().GetRootSector(), square, 0); objects.Current();
                     objects.Next()) {
                    const TShapeList& shapes = objects.Current()->Shapes();
                    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
                        const TShape& shape = *shapes.GetShape(i);
                        // An object found in the square may have shapes that are not displayed, so
                        // style visibility is tested per shape, and so is the geometry-only
                        // option.
                        if (!visible->Contains(shape.Style())) continue;
                        if ((glueOptions_ & kGlueOnlyGeometry) != 0 && !shape.DefinesGeometry()) continue;
                        builder.AddShape(shape);
                    }
                }
            }
        }
    }
    gluePointsMark_->SetContour(marks.Get());
}

// The marks follow the cursor, so they are rebuilt on each move, before the base class handles it.
void TGisAdjuster::MouseMove(TShiftState shift, const TPoint& point) {
    UpdateGluePoints();
    TAdjuster::MouseMove(shift, point);
}

// On adding, the marks are built first, so the hint enters the window with its contour ready. On
// removal the hint is taken out while Window() still returns the window. The base class gets the
// event last in each case.
void TGisAdjuster::WindowNotify(TEditWindowEvent event) {
    switch (event) {
    case ewnAdded:
        UpdateGluePoints();
        Window()->AddEditor(gluePointsMark_.Get());
        break;
    case ewnRemoving:
        Window()->RemoveEditor(gluePointsMark_.Get());
        break;
    case ewnViewChanged:
        UpdateGluePoints();
        break;
    default:
        break;
    }
    TAdjuster::WindowNotify(event);
}

void TGisAdjuster::FillContextMenu(TContextMenu& menu) {
    TAdjuster::FillContextMenu(menu);
    // The click runs after the menu closed; the item keeps the adjuster alive till then.
    const ComPtr<TGisAdjuster> self(this);
    // The click handler holds a counted reference through self, and the tag it receives is the
    // last argument of each AddItem call. The check marks are fixed when the menu is filled, which
    // is why the setters call UpdateContextMenu.
    const auto click = [self](int32_t tag) { self->GlueMenuCommand(tag); };
    menu.AddItem("Только к формам определяющим геометрию", QKeySequence(), click,
                 (glueOptions_ & kGlueOnlyGeometry) != 0 ? CI_CHECKED : 0, 0, 1);
    menu.AddItem("Подравнивание к серединам ребер", QKeySequence(), click,
                 (glueOptions_ & kGlueMiddlePoints) != 0 ? CI_CHECKED : 0, 0, 2);
    menu.AddItem("Показывать точки подравнивания", QKeySequence(), click,
                 showGluePoints_ ? CI_CHECKED : 0, 0, 3);
}

} // namespace korvo
