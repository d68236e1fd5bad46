// The map-object selectors; see the header.
#include "editing/MapObjectSelectors.h"

#include <QApplication>

#include <cstdlib>
#include <utility>
#include <vector>

#include "baseui/VirtualKeys.h"
#include "editing/Cursors.h"
#include "editing/ProjectMapWindows.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "model/Themes.h"
#include "platform/SysUtils.h"
#include "render/DeviceInfos.h"

namespace korvo {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;

// ---- The beep

namespace {

// The hook is a function-local static, created on first use; the returned reference lets the
// setter replace it in place.
TSelectorBeepHook& SelectorBeepHook() {
    static TSelectorBeepHook hook;
    return hook;
}

// Both axes within 1 pixel.
bool IsSameClickPoint(const TPoint& a, const TPoint& b) {
    // From (100, 100), the point (101, 99) is the same click and (102, 100) is a new one.
    return std::abs(a.X - b.X) <= 1 && std::abs(a.Y - b.Y) <= 1;
}

// The vertices of the visible shapes against a point test (inside or on the border).
template <class Inside>
bool ObjectVerticesIn(const TMapObject& object, bool crossed, const TVisibleStyles* visibleStyles,
                      Inside inside) {
    // Stays false when no visible vertex is met, so an object with nothing visible matches in
    // neither mode. Otherwise the first decisive vertex ends the scan: one inside when crossed,
    // one outside when not. Edges are not tested: for a square from 0 to 10, a line from (-5, 5)
    // to (15, 5) has both ends outside and does not match even when crossed.
    bool result = false;
    const TShapeList& shapes = object.Shapes();
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        const TShape& shape = *shapes.GetShape(i);
        // Shapes of hidden styles are passed over entirely: they neither produce a match nor
        // prevent one.
        if (visibleStyles && !visibleStyles->Contains(shape.Style())) continue;
        ContoursAndComplex::TContourVertexEnum vertices;
        for (vertices.First(shape.Contour(), 0); !vertices.Eof(); vertices.Next()) {
            if (inside(vertices.Point)) {
                result = true;
                if (crossed) return true;
            } else if (!crossed) {
                return false;
            }
        }
    }
    return result;
}

} // namespace

TSelectorBeepHook SetSelectorBeepHook(TSelectorBeepHook hook) {
    // Handing back the old hook lets a caller install its own for a while and restore the previous
    // one.
    return std::exchange(SelectorBeepHook(), std::move(hook));
}

void SelectorBeep() {
    if (SelectorBeepHook())
        SelectorBeepHook()();
    else
        QApplication::beep();
}

// ---- Matching

bool ObjectInContour(const TMapObject& object, const TContour& contour, bool crossed,
                     const TVisibleStyles* visibleStyles) {
    return ObjectVerticesIn(object, crossed, visibleStyles,
                            [&contour](const TDPoint& p) { return contour.LocatePoint(p, 1e-9) != 0; });
}

bool ObjectInRect(const TMapObject& object, const TDRect& rect, bool crossed,
                  const TVisibleStyles* visibleStyles) {
    // The corners may come in any order; a rectangle given from (10, 8) to (2, 3) is tested as 2
    // to 10 by 3 to 8.
    TDRect normal;
    normal.InitByPoints({rect.X1, rect.Y1}, {rect.X2, rect.Y2});
    return ObjectVerticesIn(object, crossed, visibleStyles,
                            [&normal](const TDPoint& p) { return normal.ContainsPoint(p); });
}

// ---- TMapObjectSelector

TMapObjectSelector::TMapObjectSelector(TTheme* theme, TProjectView* projectView,
                                       TSelectedObjectList* selection, bool crossed, TAdjusterState* state)
    : TGisAdjuster(projectView, theme, state), selection_(selection), crossed_(crossed),
      hint_(new TPaintHint(true)) {
    hint_->SetOverlay(false);
    hint_->SetPen(MakePenInfo(2, kHintColor, kPenModeCopy, 0, 0));
    hint_->SetBrush(MakeBrushInfo(kBrushStyleSolid, kHintColor, 0, 3));
}

bool TMapObjectSelector::ObjectMatches(const TMapObject& object, const TContour* contour,
                                       const TVisibleStyles* visibleStyles, const TDRect& bounds) {
    // A null contour means the figure is the rectangle itself, and bounds is then the exact test
    // area instead of a mere search range.
    return contour ? ObjectInContour(object, *contour, crossed_, visibleStyles)
                   : ObjectInRect(object, bounds, crossed_, visibleStyles);
}

void TMapObjectSelector::SelectObjects() {
    TProjectView* const view = ProjectView();
    TGisDatabase* const database = GetDatabase();
    // Leaves the present selection untouched, since this test comes before Clear.
    if (!selection_ || !view || !database) return;
    TPaintParams params;
    InitEditWindowPaintParams(GetValidOwner(), params);
    std::vector<TLayerView*> layerViews;
    view->GetWorkLayerViews(params, layerViews);
    selection_->BeginUpdate();
    // Ends the update on every way out, so an exception during the search cannot leave the list
    // stuck in it. Clear comes after BeginUpdate, which puts the removal and the additions into
    // one update.
    struct TEndUpdate {
        TSelectedObjectList& List;
        ~TEndUpdate() { List.EndUpdate(); }
    } const endUpdate{*selection_};
    selection_->Clear(0);
    std::unique_ptr<TContour> contour;
    TDRect bounds{};
    // Fetched once for the whole search, so each layer is matched against the same figure.
    GetSelectionShape(contour, bounds);
    TIntersectedObjectEnum objects(database->MapObjects(), GlueFilter());
    for (TLayerView* layerView : layerViews) {
        // Visibility is taken per layer view, as the same style can be shown in one layer and
        // hidden in another.
        const ComPtr<TVisibleStyles> visible = layerView->GetVisibleStyles(params);
        // The sector search with bounds narrows the candidates; ObjectMatches then decides by the
        // vertices.
        for (objects.StartInRect(layerView->Layer().GetRootSector(), bounds, 0); objects.Current();
             objects.Next())
            if (ObjectMatches(*objects.Current(), contour.get(), visible.Get(), bounds))
                selection_->Add(objects.Current()->ID, -1, 0);
    }
}

void TMapObjectSelector::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    // Detaching drops the window's reference.
    const ComPtr<TMapObjectSelector> self(this);
    TGisAdjuster::MouseDown(button, shift, point);
    if (button != mbLeft) return;
    const bool doubleClick = (shift & ssDouble) != 0;
    // A double click is exempt because its second press normally lands on the same point, and the
    // polygon needs it to finish. The first click has nothing to be compared with, hence the count
    // test.
    if (!doubleClick && clickCount_ > 0 && IsSameClickPoint(point, lastClickDevicePoint_)) {
        SetHandled();
        SelectorBeep();
        return;
    }
    // Recorded for accepted clicks only, so a series of refused clicks cannot creep away from the
    // accepted point.
    lastClickDevicePoint_ = point;
    SetHandled();
    clickPoint_ = AdjustedPoint();
    // The order matters: UpdateShape still sees the old count and fixes the figure at the clicked
    // point, then the count grows, and ClickAdded sees the number of the click just made. On the
    // second click UpdateShape runs with 1 and ClickAdded with 2.
    UpdateShape(clickPoint_);
    ++clickCount_;
    bool done = false;
    ClickAdded(doubleClick, done);
    // Comes last, after the figure has been used for the selection.
    if (done) DetachEditor(this);
}

void TMapObjectSelector::MouseMove(TShiftState shift, const TPoint& point) {
    TGisAdjuster::MouseMove(shift, point);
    movePoint_ = point;
    UpdateShape(AdjustedPoint());
    if (TEditWindow* const window = Window()) window->SetCursor(GetCursor());
    SetHandled();
}

void TMapObjectSelector::KeyDown(uint16_t key, TShiftState shift) {
    // Holds the object through the detaching below, as in MouseDown.
    const ComPtr<TMapObjectSelector> self(this);
    TGisAdjuster::KeyDown(key, shift);
    if (key != VK_ESCAPE) return;
    SetHandled();
    DetachEditor(this);
}

// The hint is an editor of its own that enters and leaves the window with the selector. It is
// handled before the base class sees the event, while Window() is still in use here.
void TMapObjectSelector::WindowNotify(TEditWindowEvent event) {
    if (event == ewnAdded)
        Window()->AddEditor(hint_.Get());
    else if (event == ewnRemoving)
        Window()->RemoveEditor(hint_.Get());
    TGisAdjuster::WindowNotify(event);
}

// ---- Rectangle

void TMapObjectSelectorByRect::UpdateShape(const TDPoint& point) {
    // The rectangle follows the pointer only between the two clicks. Clicks at (2, 3) and (10, 8)
    // store the start point first; the second then sets the rectangle here, before ClickAdded
    // selects with it.
    if (ClickCount() == 1) rect_.InitByPoints(startPoint_, point);
    if (ClickCount() == 0) {
        ShowFigure(nullptr);
        return;
    }
    ContoursAndComplex::TContourCache& cache = ContoursAndComplex::ContourCache();
    // Borrowed from the cache for this call, so it is shown first and given back afterwards; each
    // acquire needs its release.
    TContour* const figure = cache.AcquireRect(rect_, true);
    ShowFigure(figure);
    cache.Release(figure);
}

void TMapObjectSelectorByRect::ClickAdded(bool, bool& done) {
    if (ClickCount() == 1) {
        startPoint_ = ClickPoint();
    } else if (ClickCount() == 2) {
        SelectObjects();
        done = true;
    }
}

void TMapObjectSelectorByRect::GetSelectionShape(std::unique_ptr<TContour>& contour, TDRect& bounds) {
    // The null contour sends ObjectMatches to the rectangle test.
    contour.reset();
    bounds = rect_;
}

// ---- Contour figures

TMapObjectSelectorByContour::TMapObjectSelectorByContour(TTheme* theme, TProjectView* projectView,
                                                         TSelectedObjectList* selection, bool crossed,
                                                         TAdjusterState* state)
    : TMapObjectSelector(theme, projectView, selection, crossed, state),
      contour_(std::make_unique<TContour>()) {}

void TMapObjectSelectorByContour::GetSelectionShape(std::unique_ptr<TContour>& contour, TDRect& bounds) {
    // The caller gets its own copy, and the tool's contour stays with the tool.
    contour = std::make_unique<TContour>();
    contour->Assign(contour_.get());
    if (!contour->GetBounds(bounds)) bounds = TDRect{};
}

void TMapObjectSelectorByCircle::UpdateShape(const TDPoint& point) {
    // Before the first click there is no centre to measure from.
    if (ClickCount() == 0) return;
    radius_ = point.DistanceTo(center_);
    ShowStatus(radius_ != 0 ? Format("Радиус: %f", {radius_}, UserFormatSettings()) : std::string());
    TContour& contour = MutableContour();
    contour.Clear();
    // Two half circles: from the leftmost point to the rightmost and back. Centre (5, 5) with
    // radius 3 runs from (2, 5) to (8, 5) and closes. The contour shown is the one
    // GetSelectionShape later copies, so what is drawn is what selects.
    contour.AddCommand(ContoursAndComplex::MoveToCommand({center_.X - radius_, center_.Y}));
    contour.AddCommand(ContoursAndComplex::ArcToCommand({center_.X + radius_, center_.Y}, 1));
    contour.AddCommand(ContoursAndComplex::CloseArcCommand(1));
    ShowFigure(&contour);
}

void TMapObjectSelectorByCircle::ClickAdded(bool, bool& done) {
    if (ClickCount() == 1) {
        center_ = ClickPoint();
    } else if (ClickCount() == 2) {
        SelectObjects();
        done = true;
    }
}

void TMapObjectSelectorByPolygon::UpdateShape(const TDPoint& point) {
    if (ClickCount() == 0) return;
    TContour& contour = MutableContour();
    // After one click the commands are move and line, so index 1 follows the pointer. After two
    // they are move, line, line, close, and 4 - 2 = 2 picks the last line before the closing;
    // after three it is 5 - 2 = 3.
    contour.SetCommandPoint(ClickCount() == 1 ? 1 : contour.GetCommandCount() - 2, point);
    ShowFigure(&contour);
}

void TMapObjectSelectorByPolygon::ClickAdded(bool doubleClick, bool& done) {
    TContour& contour = MutableContour();
    const TDPoint& point = ClickPoint();
    if (ClickCount() == 1) {
        // The line added at the same point is the loose vertex that UpdateShape moves until the
        // next click fixes it.
        contour.Clear();
        contour.MoveTo(point);
        contour.LineTo(point);
    } else if (ClickCount() == 2) {
        contour.LineTo(point);
        contour.CloseLine();
    } else if (!doubleClick) {
        // Inserted before the closing command as the new loose vertex. Clicks A, B, C give A, B,
        // C, C, close, the second C following the pointer. A double click inserts nothing, as
        // UpdateShape has already moved the loose vertex to it.
        contour.InsertCommand(contour.GetCommandCount() - 1, ContoursAndComplex::LineToCommand(point));
    }
    // A double click arriving as the second click does not finish the figure; it is taken as an
    // ordinary vertex.
    if (doubleClick && ClickCount() >= 3) {
        SelectObjects();
        done = true;
    }
}

} // namespace korvo
