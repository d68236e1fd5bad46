// The selection highlight of the layer editor: TSelectionPainter's combined
// contours, their painting with dimming, culling and clipping of very long
// outlines, and the layer editor's preparation of them around the view.
#include <algorithm>
#include <utility>

#include "base/LogFiles.h"
#include "editing/KorvoOptions.h"
#include "editing/LayerEditors.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Painters.h"
#include "model/SemAccess.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "render/Projections.h"

namespace korvo {

using ContoursAndComplex::TBorrowedContour;
using ContoursAndComplex::TContour;
using Geomet::TDRect;

namespace {

constexpr TColor kSelectionColor = 0xED9564;
constexpr TColor kSelectedShapeColor = 0x507FFF;
constexpr TColor kSelectionHatchColor = 0xFF0000;
// Paper millimetres, the same at every scale.
constexpr double kSelectionPenWidth = 1.8;
constexpr uint8_t kSelectionPenModeMergePenNot = 6;
constexpr uint8_t kSelectionDimMaxDegree = 10;
constexpr const char* kAddToSelectionPlace = "TLayerEditor.AddToSelection";

struct TSelectionTools {
    TPenInfo Pen;
    TBrushInfo Brush;
};

// The pen and brush of each group; a pen of width 0 marks a fill group.
const std::array<TSelectionTools, 4>& SelectionGroupTools() {
    // Built on the first call and shared by later paints. The array is indexed by group number, so
    // its order has to follow the sg constants: a reordered entry would draw a group with another
    // group's tools. PaintGroup also takes its drawing path from the pen width found here.
    static const TBrushInfo clearBrush = MakeBrushInfo(kBrushStyleClear, kSelectionColor, kSelectionHatchColor, 0);
    static const TPenInfo clearPen = MakePenInfo(kPenStyleClear, kSelectionColor, kPenModeCopy, 0, 0);
    static const std::array<TSelectionTools, 4> tools{{
        {clearPen, MakeBrushInfo(kBrushStyleSolid, kSelectionColor, kSelectionHatchColor, 6)},
        {clearPen, MakeBrushInfo(kBrushStyleSolid, kSelectionColor, kSelectionHatchColor, 9)},
        {MakePenInfo(kPenStyleSolid, kSelectionColor, kPenModeCopy, kSelectionPenWidth, 0), clearBrush},
        {MakePenInfo(kPenStyleSolid, kSelectedShapeColor, kSelectionPenModeMergePenNot, kSelectionPenWidth, 0),
         clearBrush},
    }};
    return tools;
}

// The paper rectangle of the paint's device rectangle.
TDRect SelectionVisiblePaperRect(const TPaintParams& params) {
    return params.DeviceInfo->DeviceRectToPaperRect(params.DeviceInfo->DeviceRect());
}

// Painters outside their scale range do not count, so a text painter's label box is still outlined
// when the shape's standard painters are hidden at this scale.
bool SelectionStandardPainterVisible(const TPainterList& painters, const TPaintParams& params) {
    for (int i = 0; i < painters.Count(); ++i) {
        const TPainter& painter = *painters.GetPainter(i);
        if (painter.Kind() == PainterKindStandard &&
            PaintParamsScaleInRange(params, painter.VisibleMin(), painter.VisibleMax()))
            return true;
    }
    return false;
}

// The contours one shape has added to each group so far.
using TShapeHighlightContours = std::array<std::vector<std::unique_ptr<TContour>>, 4>;

// AddUniqueContour: an outline equal to one this shape already gave the group is left out.
void AddUniqueSelectionContour(TSelectionPainter& painter, const TID& objectID, int32_t group, const TContour& outline,
                               TShapeHighlightContours& added) {
    // The list belongs to one shape and one group. Equal outlines of two different shapes are
    // therefore both added, and so is the same outline when it goes into a fill group and an
    // outline group.
    auto& list = added[static_cast<size_t>(group)];
    for (const auto& contour : list)
        if (contour->IsEqual(&outline)) return;
    // The comparison needs a contour of its own: the caller's outline is borrowed for one painter
    // and gone when the next painter is handled, while the painter below merges it into a larger
    // contour where it can no longer be told apart.
    auto copy = std::make_unique<TContour>();
    copy->Assign(&outline);
    list.push_back(std::move(copy));
    painter.AddContour(objectID, group, outline);
}

// OutlineWithPainter. A label box counts as an area whatever the text
// painter reports: with a standard painter visible it is left out.
void OutlineSelectedShapeWithPainter(TSelectionPainter& target, TPainter& painter, const TShape& shape,
                                     TSemAccess* semAccess, TPaintParams& params, bool isSelectedShape,
                                     bool standardVisible, TShapeHighlightContours& added) {
    if (painter.Kind() == PainterKindText && standardVisible) return;
    const TBorrowedContour outline;
    bool filled = false;
    painter.GetPaperOutline(shape.Contour(), semAccess, filled, *outline, params);
    // AddContour records this ID, and Invalidate later looks it up to decide whether a change
    // concerns the highlight. Without attribute access the empty ID is recorded.
    const TID objectID = semAccess ? semAccess->ObjectID() : TID();
    // A filled outline goes into two groups, the fill here and the line below; an unfilled one
    // gives only the line.
    if (filled) AddUniqueSelectionContour(target, objectID, isSelectedShape ? sgSelectedFill : sgFill, *outline, added);
    AddUniqueSelectionContour(target, objectID, isSelectedShape ? sgSelectedOutline : sgOutline, *outline, added);
}

// The device transform of a map view; false for a projection without a matrix.
bool SelectionDeviceTransform(const TDeviceInfo& info, TDeviceTransform& transform) {
    if (!dynamic_cast<const TMatrixProjection*>(&info.Projection())) return false;
    transform = MakeDeviceTransform(info);
    return true;
}

} // namespace

// ---- TSelectionPainter

TSelectionPainter::TSelectionPainter() : paintedIDs_(new TIntDictionary(1024, 75)) {}

TSelectionPainter::~TSelectionPainter() = default;

// Neither setting changes the outlines, so the prepared contours stay valid; Paint reads both
// values at the next repaint.
void TSelectionPainter::SetHighlight(const TSelectionHighlight& settings) {
    highlightEnabled_ = settings.Enabled;
    dimStep_ = settings.DimStep;
}

// Drops the contours together with the IDs, because an ID left behind would make AddToSelection
// skip an object that no longer has an outline. The valid flag and the area are left to
// Invalidate.
void TSelectionPainter::Clear() {
    for (TContourGroup& group : groups_) group.clear();
    paintedIDs_->Clear();
    contourCount_ = 0;
}

// An empty ID drops everything unconditionally; a given ID does so only if that object has
// contours here. Outlines of many objects are merged into shared contours, so one object's part
// cannot be taken out and the whole highlight is rebuilt.
void TSelectionPainter::Invalidate(const TID& objectID) {
    if (!objectID.empty() && !paintedIDs_->ContainsKey(objectID)) return;
    Clear();
    valid_ = false;
    areaSet_ = false;
}

// The contours are in paper coordinates made under the stored transform, so another transform
// discards them. With the same transform, a view still inside the prepared area changes nothing,
// and one that leaves it only clears the valid flag. This method never turns an invalid highlight
// valid.
void TSelectionPainter::UpdateArea(const TDeviceTransform& transform, const TDRect& visibleWorldRect) {
    if (!SameDeviceTransform(transform, deviceTransform_)) {
        Invalidate();
        return;
    }
    // The outlines made stay; the next preparation adds what the wider area needs.
    valid_ = valid_ && areaSet_ && area_.ContainsRect(visibleWorldRect);
}

// Declares the preparation finished, so it has to come after the contours are added; from then on
// Paint uses them without a new preparation.
void TSelectionPainter::SetDeviceArea(const TDeviceTransform& transform, const TDRect& area) {
    deviceTransform_ = transform;
    area_ = area;
    areaSet_ = true;
    valid_ = true;
}

void TSelectionPainter::PaintShapeHighlight(TPaintParams& params, int32_t, bool isSelectedShape, TSemAccess* semAccess,
                                            const TShape& shape) {
    TStyle* style = shape.Style();
    if (!style) return;
    // Lives for this one shape, so duplicates are dropped among its painters only.
    TShapeHighlightContours added;
    const TPainterList& painters = style->Painters();
    bool textPainterMet = false;
    bool standardVisible = false;
    for (int i = 0; i < painters.Count(); ++i) {
        TPainter& painter = *painters.GetPainter(i);
        if (!PaintParamsScaleInRange(params, painter.VisibleMin(), painter.VisibleMax())) continue;
        // The scan for a visible standard painter runs at most once per shape, at its first
        // visible text painter; shapes without one never pay for it.
        if (painter.Kind() == PainterKindText && !textPainterMet) {
            textPainterMet = true;
            standardVisible = SelectionStandardPainterVisible(painters, params);
        }
        OutlineSelectedShapeWithPainter(*this, painter, shape, semAccess, params, isSelectedShape, standardVisible,
                                        added);
    }
}

void TSelectionPainter::AddContour(const TID& objectID, int32_t group, const TContour& contour) {
    TContourGroup& list = groups_.at(static_cast<size_t>(group));
    // The limit is tested before appending, so a combined contour can end up longer than
    // kCombinedCommands by part of the last outline, which is never split. With a limit of 100, a
    // contour of 90 commands still takes an outline of 50 and reaches 140; the next outline then
    // opens a new one. An out-of-range group throws from at().
    if (list.empty() || list.back()->GetCommandCount() >= kCombinedCommands) {
        list.push_back(std::make_unique<TContour>());
        ++contourCount_;
    }
    AppendComplexCommands(*list.back(), contour);
    // The dictionary serves as a set and its value is unused. One object adds many contours, hence
    // the test before Add.
    if (!paintedIDs_->ContainsKey(objectID)) paintedIDs_->Add(objectID, 0);
}

void TSelectionPainter::Paint(TPaintParams& params) {
    // Dimming comes before the groups so that it covers the map and not the highlight, and it is
    // skipped when there is nothing to highlight. The groups follow in index order, so higher ones
    // are painted over lower ones.
    const bool any = std::any_of(groups_.begin(), groups_.end(), [](const TContourGroup& g) { return !g.empty(); });
    if (highlightEnabled_ && dimStep_ > 0 && any) DimBackground(params);
    const TDRect visible = SelectionVisiblePaperRect(params);
    for (int32_t group = 0; group < static_cast<int32_t>(groups_.size()); ++group)
        if (!groups_[static_cast<size_t>(group)].empty()) PaintGroup(params, group, visible);
}

void TSelectionPainter::DimBackground(TPaintParams& params) {
    const TBorrowedContour rect;
    rect->AddRect(SelectionVisiblePaperRect(params), true);
    // The degree is one above the step and capped: step 1 gives 2, step 9 gives 10, and step 20
    // also gives 10. Paint calls this only for steps above 0.
    const uint8_t degree = static_cast<uint8_t>(std::min<int32_t>(dimStep_ + 1, kSelectionDimMaxDegree));
    PaintParamsDrawPaperContour(params, *rect, SelectionGroupTools()[sgFill].Pen,
                                MakeBrushInfo(kBrushStyleSolid, clWhite, kSelectionHatchColor, degree));
}

void TSelectionPainter::PaintGroup(TPaintParams& params, int32_t group, const TDRect& visible) {
    const TSelectionTools& tools = SelectionGroupTools()[static_cast<size_t>(group)];
    const TContourGroup& contours = groups_[static_cast<size_t>(group)];
    // Culling works on a whole combined contour, so one visible member draws the others merged
    // with it. A contour without bounds is skipped.
    const auto shown = [&visible](const TContour& contour) {
        TDRect bounds;
        return contour.GetBounds(bounds) && bounds.Intersects(visible);
    };
    if (tools.Pen.Width == 0) {
        for (const auto& contour : contours)
            if (shown(*contour)) PaintParamsDrawPaperContour(params, *contour, tools.Pen, tools.Brush);
        return;
    }
    // Outline groups set the canvas tools once for the whole loop, and the draw calls below rely
    // on them staying set. Fill groups have returned already, as they pass their tools with each
    // call.
    PaintParamsApplyBrush(params, tools.Brush);
    PaintParamsApplyPen(params, tools.Pen);
    const double width = PenWidthToPaper(tools.Pen, params.Scale);
    for (const auto& contour : contours) {
        if (!shown(*contour)) continue;
        if (contour->GetVertexCount() >= kHugeOutlineVertices)
            PaintHugeOutline(params, *contour, tools.Pen, visible);
        else
            PaintParamsDrawPaperContourWithCanvasTools(params, *contour, false, width, 1);
    }
}

void TSelectionPainter::PaintHugeOutline(TPaintParams& params, const TContour& contour, const TPenInfo& pen,
                                         const TDRect& visible) {
    TDRect bounds;
    if (!contour.GetBounds(bounds)) return;
    // Grown by the pen's width: the sides a cut ring is closed along stay out of sight.
    const double width = PenWidthToPaper(pen, params.Scale);
    TDRect clip = visible;
    clip.Inflate(width, width);
    // The work contour is shared, so the source is copied in, clipped there, and the result copied
    // out before drawing; the combined contour itself stays whole for other views.
    TContour& work = ContoursAndComplex::WorkContour();
    work.Assign(&contour);
    ContoursAndComplex::ClipWorkContourByRect(clip, bounds);
    const TBorrowedContour clipped;
    clipped->Assign(&work);
    TPenInfo drawn = pen;
    // The count is taken after clipping, so a long outline with few vertices in view keeps its
    // full width and only one still dense there is drawn with a zero-width pen.
    if (clipped->GetVertexCount() > kHairlineVertices) drawn.Width = 0;
    PaintParamsApplyPen(params, drawn);
    PaintParamsDrawPaperContourWithCanvasTools(params, *clipped, false, PenWidthToPaper(drawn, params.Scale), 1);
    // PaintGroup applied this pen once before its loop, so it must be put back or the following
    // contours would be drawn as hairlines.
    PaintParamsApplyPen(params, pen);
}

// ---- The layer editor's side

// The state one preparation shares among the selected objects: the paint,
// the prepared area and the current layer's visible styles and attribute access.
struct TLayerEditor::TSelectionRun {
    TPaintParams Params;
    TDRect Area;
    // Tells "no layer looked up yet" from a layer whose ID equals the initial empty LayerID.
    bool LayerCached = false;
    std::string LayerID;
    bool LayerShown = false;
    ComPtr<TVisibleStyles> VisibleStyles{new TVisibleStyles};
    // Set whenever LayerShown is true; OutlineObjectShapes dereferences it on that ground.
    std::unique_ptr<TSemTableAccess> Access;
};

TSelectionHighlight TLayerEditor::GetSelectionHighlight() const {
    return {selectionPainter_->HighlightEnabled(), selectionPainter_->DimStep()};
}

void TLayerEditor::SetSelectionHighlight(const TSelectionHighlight& settings) {
    selectionPainter_->SetHighlight(settings);
    if (Window()) Window()->Invalidate();
}

void TLayerEditor::Paint(TCanvas& canvas) {
    PaintSelectionOn(canvas, true);
}

void TLayerEditor::PaintTo(TCanvas& canvas) {
    PaintSelectionOn(canvas, false);
}

void TLayerEditor::PaintSelectionOn(TCanvas& canvas, bool windowPaint) {
    if (!IsReady() || !showSelection_ || !Window()) return;
    // The limit holds for window painting only; PaintTo draws any number of contours. The count is
    // of contours already made, so it is 0 just after an invalidation.
    if (windowPaint && selectionPainter_->ContourCount() >= kWindowPaintContourLimit) return;
    TPaintOptions options;
    InitPaintOptions(false, options);
    TPaintParams params;
    InitPaintParams(&canvas, Window()->DeviceInfo(), options, params);
    PaintSelection(params);
}

void TLayerEditor::PaintSelection(TPaintParams& params) {
    // Preparation is put off until a paint needs it. If it returns early the highlight stays
    // invalid, the contours at hand are painted, and the next paint tries again.
    if (!selectionPainter_->Valid()) PrepareSelection();
    selectionPainter_->Paint(params);
}

void TLayerEditor::PrepareSelection() {
    TEditWindow* window = Window();
    if (!window || !IsReady()) return;
    TDeviceInfo& info = window->DeviceInfo();
    TDeviceTransform transform;
    if (!SelectionDeviceTransform(info, transform)) return;
    TSelectionRun run;
    TPaintOptions options;
    InitPaintOptions(false, options);
    InitPaintParams(&window->Canvas(), info, options, run.Params);
    run.Area = info.DeviceRectToWorldRect(info.DeviceRect());
    // The margin lets the view move a little without a new preparation, since UpdateArea compares
    // the bare view with this larger area.
    run.Area.Inflate(run.Area.Width() / 2, run.Area.Height() / 2);
    // Outlines from the earlier area are kept, so the area is extended, not replaced. Objects
    // without an outline yet are tested against the whole union, so the recorded area is really
    // covered.
    if (selectionPainter_->AreaSet()) run.Area.Union(selectionPainter_->Area());
    // The run is a local variable, so selectionRun_ must not outlive it. The guard binds to the
    // pointer while setting it and resets it on every way out, exceptions included.
    struct TEndRun {
        TSelectionRun*& slot;
        ~TEndRun() { slot = nullptr; }
    } const endRun{selectionRun_ = &run};
    if (selection_->GetCount() > 0 || !selectionPainter_->IsIdle())
        for (int32_t i = 0; i < selection_->GetCount(); ++i) {
            const TSelectedObjectItem item = selection_->GetItem(i);
            AddToSelection(item.ObjectID, item.ShapeIndex);
        }
    // Reached only when the loop has completed; an exception escaping it leaves the highlight
    // invalid.
    selectionPainter_->SetDeviceArea(transform, run.Area);
}

void TLayerEditor::AddToSelection(const TID& objectID, int32_t selectedShapeIndex) {
    // Works only during PrepareSelection. Objects already outlined are skipped, which makes a
    // repeated preparation add just the missing ones.
    if (!selectionRun_ || objectID.empty() || selectionPainter_->PaintedIDs().ContainsKey(objectID)) return;
    TSelectionRun& run = *selectionRun_;
    try {
        const ComPtr<TMapObject> object = GetDatabase().MapObjects().GetObject(objectID);
        // Layer data is looked up again only when the layer changes between neighbours: objects of
        // layers A, A, B, A cause three switches.
        if (!run.LayerCached || object->LayerID() != run.LayerID) SwitchPaintLayer(object->LayerID());
        // An object outside the area gets no contour and no recorded ID, so it is tried again once
        // the area grows.
        if (run.LayerShown && object->Bounds.Intersects(run.Area)) OutlineObjectShapes(*object, selectedShapeIndex);
    } catch (const std::exception& error) {
        LogException(error, kAddToSelectionPlace);
    }
}

void TLayerEditor::SwitchPaintLayer(const std::string& layerID) {
    TSelectionRun& run = *selectionRun_;
    // The layer counts as cached and hidden before the lookups start. If one of them throws, its
    // next objects are skipped without repeating the failure.
    run.LayerCached = true;
    run.LayerID = layerID;
    run.LayerShown = false;
    run.Access.reset();
    // Without a layer view this full set stays in force; otherwise the view fills in the styles
    // for the run's scale.
    run.VisibleStyles->ShowAll();
    if (const TLayerView* view = projectView_->FindLayerView(layerID))
        view->FillVisibleStyles(*run.VisibleStyles, run.Params);
    TGisDatabase& database = GetDatabase();
    TLayer* layer = static_cast<TLayerProvider&>(database.GetProvider(sokLayers)).FindLayer(layerID);
    if (!layer) return;
    run.Access = std::make_unique<TSemTableAccess>(layer->SemTables(), &database.MapObjects());
    // Assigned last, so a shown layer has its attribute access in place.
    run.LayerShown = projectView_->IsLayerShown(layerID);
}

void TLayerEditor::OutlineObjectShapes(const TMapObject& object, int32_t selectedShapeIndex) {
    TSelectionRun& run = *selectionRun_;
    // Must precede the outlining: painters read attributes through this access, and the ID
    // recorded with each contour comes from it.
    run.Access->SetObjectID(object.ID);
    const TShapeList& shapes = object.Shapes();
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        const TShape& shape = *shapes.GetShape(i);
        if (!run.VisibleStyles->Contains(shape.Style())) continue;
        // A shape whose outline fails is left out; the others are still outlined.
        try {
            // A negative selectedShapeIndex equals no index, so the shapes then all go to the
            // ordinary groups.
            selectionPainter_->PaintShapeHighlight(run.Params, i, i == selectedShapeIndex, run.Access.get(), shape);
        } catch (const std::exception& error) {
            LogException(error, kAddToSelectionPlace);
        }
    }
}

void TLayerEditor::ProjectViewChanged(TProjectViewOperation operation) {
    if (operation != pvoOpenComplete && operation != pvoWillClose) return;
    // Detaching comes first in both cases, so an open following another open does not leave the
    // client registered with the earlier database.
    mapObjectsClient_.DetachAll();
    selectionPainter_->Invalidate();
    if (operation == pvoOpenComplete && projectView_ && projectView_->Database())
        projectView_->Database()->DbClient().MapObjectsNotifyList.AddClient(&mapObjectsClient_);
}

void TLayerEditor::SelectionViewChanged(TEditWindow& window) {
    TDeviceInfo& info = window.DeviceInfo();
    TDeviceTransform transform;
    // Without a matrix there is no transform to compare, so the outlines cannot be reused.
    if (!SelectionDeviceTransform(info, transform)) {
        selectionPainter_->Invalidate();
        return;
    }
    selectionPainter_->UpdateArea(transform, info.DeviceRectToWorldRect(info.DeviceRect()));
}

} // namespace korvo
