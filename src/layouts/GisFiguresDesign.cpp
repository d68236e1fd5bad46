// The map figure in the layout designer: its figure kind with the rectangle
// creator, its context commands, and the picture source of print layouts
// (see GisFigures.h).
#include <utility>
#include <vector>

#include "base/UserNumbers.h"
#include "base/ZeSysUtils.h"
#include "baseui/MenuUtils.h"
#include "editing/ProjectMapWindows.h"
#include "layouts/FigureCreators.h"
#include "layouts/GisFigures.h"
#include "layouts/GisFiguresRes.h"
#include "layouts/GridFiguresDesign.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

// ---- The kind ---------------------------------------------------------------------------

TMapFigureSource::TMapFigureSource(TProjectMapWindow* window)
    : TStdFigureSource(
          kMapFigureType, typeid(TMapFigure),
          [mapWindow = QPointer<TProjectMapWindow>(window)] { return std::make_unique<TMapFigure>(mapWindow.data()); },
          kMapFigureBitmap, kMapFigureCaption),
      window_(window) {}

ComPtr<IDispatch> TMapFigureSource::CreateAutomationObject(IUnknown* owner, TFigure& figure) const {
    // The checked cast refuses a figure of another kind before the scripting object is built
    // around it.
    auto* map = dynamic_cast<TMapFigure*>(&figure);
    if (!map) throw EInvalidCast("Invalid class typecast");
    // Going through IZePictureMapFigure settles which IDispatch is returned, the one that knows
    // the map properties as well as the inherited ones.
    return ComPtr<IDispatch>(static_cast<IZePictureMapFigure*>(new TZePictureMapFigure(ComPtr<IUnknown>(owner), *map)));
}

ComPtr<TEditor> TMapFigureSource::CreateCreator() {
    // The source outlives its creator: the picture source holds both while a
    // designer is open and drops its link when it goes.
    TMapFigureSource* self = this;
    const ComPtr<TRectCreator> creator(new TRectCreator);
    creator->OnCreate = [self](const TDRect& rect) {
        TDRect r = rect;
        // A rectangle drawn up or to the left has its corners swapped; they are put in order
        // before they become the bounds.
        r.Normalize();
        std::unique_ptr<TFigure> figure = self->CreateFigure();
        // The unchecked cast holds because the factory given to the base constructor makes nothing
        // but TMapFigure.
        auto& map = static_cast<TMapFigure&>(*figure);
        map.SetBounds(r);
        // The view is taken before the figure joins the layout, so it needs no change notice. Once
        // the window is gone the QPointer yields null and the figure keeps its zero centre and
        // scale.
        if (TProjectMapWindow* window = self->MapWindow()) map.TakeNavigatorView(window->MapNavigator());
        // AddFigure takes ownership. Without a designer link the new figure is simply destroyed
        // with its unique_ptr.
        if (self->DesignerLink()) self->DesignerLink()->AddFigure(std::move(figure));
    };
    return ComPtr<TEditor>(creator.Get());
}

// ---- The commands -------------------------------------------------------------------------

void TMapFigureEditor::SetScrollMode(bool value) {
    scrollMode_ = value;
    // The callback runs even when the value stays the same.
    if (OnScrollModeChanged) OnScrollModeChanged(*this);
}

// Null stands for no designer, an empty selection, several figures, or a single figure of another
// kind.
TMapFigure* TMapFigureEditor::SingleSelectedMapFigure() const {
    IDesignerLink* link = DesignerLink();
    if (!link) return nullptr;
    std::vector<TFigure*> selection;
    link->GetSelection(selection);
    return selection.size() == 1 ? dynamic_cast<TMapFigure*>(selection.front()) : nullptr;
}

void TMapFigureEditor::FillContextMenu(TContextMenu& menu) {
    TMapFigure* figure = SingleSelectedMapFigure();
    if (!figure) return;
    // The menu handlers share this reference, so the editor lives as long as they do. The figure
    // is held by plain pointer and must still exist when a command runs.
    const ComPtr<TMapFigureEditor> self(this);
    const auto on = [self, figure](void (TMapFigureEditor::*command)(TMapFigure&)) {
        return [self, figure, command](int32_t) { (self.Get()->*command)(*figure); };
    };
    menu.AddSeparator();
    // The check mark shows the mode at the time the menu is filled, while the handler reads it
    // again on the click and flips that value.
    menu.AddItem(kMapFigureScrollMode, QKeySequence(), [self](int32_t) { self->SetScrollMode(!self->ScrollMode()); },
                 scrollMode_ ? CI_CHECKED : 0);
    menu.AddSeparator();
    menu.AddItem(kMapFigureSyncWindow, QKeySequence(), on(&TMapFigureEditor::SyncMapWindow));
    menu.AddItem(kMapFigureSyncFigure, QKeySequence(), on(&TMapFigureEditor::SyncFigure));
    menu.AddItem(kMapFigureFitScale, QKeySequence(), on(&TMapFigureEditor::FitLayoutScale));
    menu.AddSeparator();
    // Halving 0.002 (1:500) gives 0.001 (1:1000). A zero scale stays zero under both commands, so
    // the setter then fires no change.
    menu.AddItem(kMapFigureZoomOut, QKeySequence(), [figure](int32_t) { figure->SetZoomScale(figure->ZoomScale() / 2); });
    menu.AddItem(kMapFigureZoomIn, QKeySequence(), [figure](int32_t) { figure->SetZoomScale(figure->ZoomScale() * 2); });
    menu.AddItem(kMapFigureZoomRect, QKeySequence(), on(&TMapFigureEditor::StartZoomByRect));
}

void TMapFigureEditor::SyncMapWindow(TMapFigure& figure) {
    TProjectMapWindow* window = window_.data();
    if (!window) return;
    TMatrixProjectionNavigator& navigator = window->MapNavigator();
    navigator.Navigate(figure.WorldCenter(), false, figure.ZoomScale());
    navigator.SetXAngle(figure.XAngle());
    navigator.SetYMirror(figure.YMirror());
}

void TMapFigureEditor::SyncFigure(TMapFigure& figure) {
    TProjectMapWindow* window = window_.data();
    if (!window) return;
    figure.TakeNavigatorView(window->MapNavigator());
    // TakeNavigatorView is silent, so the change is fired here, also when the view turns out to be
    // the same.
    figure.Changed();
}

void TMapFigureEditor::FitLayoutScale(TMapFigure& figure) {
    // A figure of zero scale has no layout scale to fit (the division below would fail).
    if (figure.ZoomScale() == 0) throw Exception(kMapFigureScaleNotPositive);
    // The box opens with the figure's present denominator, such as 500 for a scale of 0.002.
    // Cancelling it changes nothing.
    std::string text = FloatToStr(1 / figure.ZoomScale());
    if (!UIServices().InputBox(0, kMapFigureFitScalePrompt, kMapFigureFitScaleTitle, text)) return;
    const double denominator = UserTextToFloat(text);
    // Written as a negation so that a NaN is refused too; a test for <= 0 would let it through.
    if (!(denominator > 0)) throw Exception(kMapFigureScaleNotPositive);
    IDesignerLink* link = DesignerLink();
    TEditWindow* window = link ? link->GetEditWindow() : nullptr;
    TEditWindowNavigator* navigator = window ? window->Navigator() : nullptr;
    if (!navigator) return;
    // Only the designer's zoom changes, not the figure. For N = 1000 and a figure scale of 0.002
    // the zoom becomes 1 / (1000 * 0.002) = 0.5, and 0.5 * 0.002 is 1:1000 on the screen.
    navigator->Navigate(navigator->GetCenter(), false, 1 / (denominator * figure.ZoomScale()));
}

void TMapFigureEditor::StartZoomByRect(TMapFigure& figure) {
    IDesignerLink* link = DesignerLink();
    TEditWindow* window = link ? link->GetEditWindow() : nullptr;
    if (!window) return;
    std::vector<TFigure*> selection;
    link->GetSelection(selection);
    if (selection.empty()) return;
    // The selector's callback runs after this method has returned, so it holds a reference to the
    // editor. The figure is again a plain pointer and has to outlive the selector.
    const ComPtr<TMapFigureEditor> self(this);
    TMapFigure* target = &figure;
    const ComPtr<TPageRectSelector> selector(new TPageRectSelector(
        EditorCursor(ecZoomIn), {}, [self, target](const TDRect& rect) { self->ZoomToRect(*target, rect); }, false));
    const TDRect r = figure.Rect();
    // ZoomToRect scales by the widths alone, so the height fits only if the drawn shape matches
    // the figure's. A figure of 200 by 100 gives the ratio 2; one with a zero side has no usable
    // ratio and is left without it.
    if (r.Width() != 0 && r.Height() != 0) {
        selector->SetAspectMode(2);
        selector->SetAspectRatio(r.Width() / r.Height());
    }
    window->AddEditor(selector.Get());
}

void TMapFigureEditor::ZoomToRect(TMapFigure& figure, const TDRect& paperRect) {
    IDesignerLink* link = DesignerLink();
    TEditWindow* window = link ? link->GetEditWindow() : nullptr;
    if (!window) return;
    // The selector reports designer paper, while the figure's bounds are in layout units, so the
    // rectangle goes back through the designer's projection first.
    const TDRect drawn = window->DeviceInfo().Projection().InverseRect(paperRect);
    const TDRect own = figure.Rect();
    // A zero drawn width would divide by zero below, and a zero own width would turn the scale
    // into zero.
    if (drawn.Width() == 0 || own.Width() == 0) return;
    // The world point that the figure shows where the drawn rectangle's centre lies.
    const TDPoint center = figure.MakePaintProjection()->Inverse(drawn.Center());
    // A figure 200 wide with 50 drawn is enlarged 4 times, say from 0.002 to 0.008. The centre is
    // computed beforehand because it depends on the old view, and both are set together to fire
    // one change.
    figure.SetMapView(center, figure.ZoomScale() * (own.Width() / drawn.Width()));
}

// ---- The picture source of print layouts ----------------------------------------------------

TLayoutPictureSource::TLayoutPictureSource(TProjectMapWindow* window) {
    RegisterStdFigureSources(*this);
    RegisterGridFigureSource(*this);
    // The kind and the editor get the same window, so new figures and the sync commands refer to
    // one navigator. Each keeps it in a QPointer that turns null when the window is destroyed.
    AddSource(new TMapFigureSource(window));
    AddEditor(new TMapFigureEditor(window));
    IsOwnFormat = true;
    IsLayout = true;
    Caption = kLayoutSourceCaption;
    Filter = kLayoutSourceFilter;
    DefaultExtension = kLayoutSourceExtension;
    PrefsKey = kLayoutSourcePrefsKey;
}

} // namespace korvo
