// The image editor and designer (see ImageDesigners.h).
#include "layouts/ImageDesigners.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cmath>

#include "base/ZeSysUtilsStreams.h"
#include "baseui/MenuUtils.h"
#include "figures/ObjProps.h"
#include "layouts/DesignerOptionsForms.h"
#include "layouts/PropListBoxes.h"
#include "model/GisAccessProviders.h"
#include "platform/Clipboard.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "render/ClipboardUtils.h"
#include "render/Projections.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Margins are grabbed this near, in pixels.
constexpr int32_t kMarginGrabPixels = 2;
// The grid is left out when its nodes are nearer than this, in pixels.
constexpr double kMinGridPixels = 2;
// Figures in a pasted block are bounded by what the block can hold.
constexpr int32_t kMinFigureRecordBytes = 4;

// Opens an undo group for its lifetime.
class TImageUndoScope {
public:
    // Scopes nest: an inner one only raises the nesting count in BeginUndo, so its caption is
    // dropped and its items join the outermost group. Because the destructor closes the group, it
    // is also closed when an exception leaves the block.
    TImageUndoScope(TImageEditor& editor, const std::string& caption) : editor_(editor) { editor_.BeginUndo(caption); }
    ~TImageUndoScope() { editor_.EndUndo(); }
    TImageUndoScope(const TImageUndoScope&) = delete;
    TImageUndoScope& operator=(const TImageUndoScope&) = delete;

private:
    TImageEditor& editor_;
};

// A selection update bracket for its lifetime.
class TImageSelectionScope {
public:
    // Inside the bracket Select and Deselect just mark the selection as dirty. SelectionChanged
    // runs when the outermost bracket closes, so a command that clears and reselects reports one
    // change, not one per figure.
    explicit TImageSelectionScope(TImageEditor& editor) : editor_(editor) { editor_.BeginSelectionUpdate(); }
    ~TImageSelectionScope() { editor_.EndSelectionUpdate(); }
    TImageSelectionScope(const TImageSelectionScope&) = delete;
    TImageSelectionScope& operator=(const TImageSelectionScope&) = delete;

private:
    TImageEditor& editor_;
};

// Undo records name a figure by its position, not by pointer, because undoing a deletion builds a
// new object. A position is right only while later changes have been undone first. Throws
// EListError for an index outside 0..Count-1.
TFigure* FigureAtRecordedIndex(TVectImage& picture, int32_t index) {
    if (index < 0 || index >= picture.Count())
        throw EListError(Format("Запись отмены ссылается на фигуру %d, а в рисунке их %d", {index, picture.Count()}));
    return picture.GetFigure(index);
}

// The comparisons are inclusive, so rectangles sharing just an edge or a corner touch: X ranges
// 0..1 and 1..2 do. Both rectangles must have X1 <= X2 and Y1 <= Y2.
bool ImageRectsTouch(const TDRect& a, const TDRect& b) {
    return a.X1 <= b.X2 && b.X1 <= a.X2 && a.Y1 <= b.Y2 && b.Y1 <= a.Y2;
}

// The first figure replaces the default rectangle instead of being merged with it, otherwise the
// default would be counted as part of the union. An empty list returns that default rectangle.
TDRect UnionOfBounds(const std::vector<TFigure*>& figures) {
    TDRect r;
    bool first = true;
    for (TFigure* f : figures) {
        const TDRect& b = f->Bounds();
        if (first) r = b, first = false;
        else r = {std::min(r.X1, b.X1), std::min(r.Y1, b.Y1), std::max(r.X2, b.X2), std::max(r.Y2, b.Y2)};
    }
    return r;
}

// The nearest multiple of step, halves away from zero.
double SnapToStep(double v, double step) {
    // Rounding the absolute value and restoring the sign keeps it symmetric about zero. With step
    // 5, -7.5 gives (7.5 + 2.5) / 5 = 2 and so -10, while 7.4 gives floor(1.98) = 1 and so 5. The
    // step must not be zero; the callers check that it is positive.
    const double sign = v < 0 ? -1.0 : 1.0;
    return sign * std::floor((std::fabs(v) + step / 2) / step) * step;
}

// A PNG of the figures at real size (96 dots per inch).
std::string FiguresPng(const std::vector<TFigure*>& figures, const TPaintOptions& options) {
    const TDRect bounds = UnionOfBounds(figures);
    constexpr int kDpi = 96;
    const double perMetre = kDpi / 0.0254;
    // Bounds are in metres. A figure 0.1 wide takes 0.1 * 96 / 0.0254 = 377.95, rounded up to 378
    // pixels. The lower limit gives a horizontal or vertical line at least one pixel; the upper
    // one limits the memory, and the scale stays at 96 dots per inch even when it applies.
    const int width = std::clamp(int(std::ceil(bounds.Width() * perMetre)), 1, 8192);
    const int height = std::clamp(int(std::ceil(bounds.Height() * perMetre)), 1, 8192);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TDeviceInfo info;
        info.SetDevice({kDpi, kDpi}, {0, 0, width, height});
        info.SetClipRect({0, 0, width, height});
        info.SetOrigin(bounds.MinXMinY());
        // The canvas sits in an inner block so that it is destroyed before DeleteDC, and the
        // device context is gone before the image is encoded.
        const HDC dc = CreateImageDC(image);
        {
            TCanvas canvas(dc);
            TPaintParams params;
            InitPaintParams(&canvas, info, options, params);
            for (TFigure* f : figures) f->Paint(params);
        }
        DeleteDC(dc);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A figure as the property merging sees it.
class TFigureDesignedObject final : public TDesignedObject {
public:
    // Holds a reference without owning the figure, so the adapter must not outlive it.
    // BuildInspectorLists creates these for the length of one call.
    explicit TFigureDesignedObject(TFigure& figure) : figure_(figure) {}
    void* FindPropField(int nameID) override { return figure_.FindPropField(nameID); }
    void GetPropInfos(TPropInfoList& infos) override { figure_.GetPropInfos(infos); }
    bool GetPropValue(int nameID, TProp& prop) override { return figure_.GetPropValue(nameID, prop); }
    bool SetPropValue(int nameID, TProp& prop) override { return figure_.SetPropValue(nameID, prop); }

private:
    TFigure& figure_;
};

// A figure's state in the current stream version.
std::string FigureStateBytes(TFigure& figure) {
    // RecordInspectorChange compares two of these strings to tell whether a figure really changed.
    // The stream version is fixed for the save, so a difference comes from the figure and not from
    // the version in force around the call.
    TMemoryStream state;
    const Geomet::TStreamVersionSaver version(Geomet::kCurrentStreamVersion);
    figure.SaveToStream(state);
    return std::string(reinterpret_cast<const char*>(state.Memory()), size_t(state.Size()));
}

} // namespace

uint32_t FiguresClipboardFormat() {
    static const uint32_t format = RegisterClipboardFormat("KORVO_FIGURES");
    return format;
}

// ---- Undo items -----------------------------------------------------------------------

TUndoFigure::TUndoFigure(TVectImage& picture, TFigure& figure)
    : index_(picture.IndexOf(&figure)), state_(std::make_unique<TMemoryStream>()) {
    // The item has to be built before the figure changes, since it stores the state as it is now.
    // Saving and loading both switch to the current stream version, so the bytes are read back in
    // the layout they were written in.
    const Geomet::TStreamVersionSaver version(Geomet::kCurrentStreamVersion);
    figure.SaveToStream(*state_);
}

TUndoFigure::~TUndoFigure() = default;

TFigure* TUndoFigure::Undo(TImageEditor& editor) {
    TVectImage& picture = editor.Picture();
    TFigure* figure = FigureAtRecordedIndex(picture, index_);
    // Saving left the stream at its end, so it is rewound before the state is read.
    state_->SetPosition(0);
    // Called before the load to invalidate the area the figure still covers, and again after it
    // for the restored area. Without the first call the figure's old image could stay on the
    // screen.
    editor.FigureChanged(&picture, figure);
    {
        const Geomet::TStreamVersionSaver version(Geomet::kCurrentStreamVersion);
        figure->LoadFromStream(*state_);
    }
    figure->UpdateBounds();
    editor.FigureChanged(&picture, figure);
    return figure;
}

// Must be built while the figure is still in the picture, because the base class asks the picture
// for its index. The type is kept as well, since Undo has to create a new object before it can
// load the state.
TUndoDeletion::TUndoDeletion(TVectImage& picture, TFigure& figure)
    : TUndoFigure(picture, figure), type_(picture.FigureSource() ? picture.FigureSource()->GetFigureType(figure) : 0) {}

TFigure* TUndoDeletion::Undo(TImageEditor& editor) {
    TVectImage& picture = editor.Picture();
    // An index equal to Count is accepted here, unlike in FigureAtRecordedIndex: it puts back a
    // figure that was the last one.
    if (index_ < 0 || index_ > picture.Count())
        throw EListError(Format("Запись отмены ссылается на фигуру %d, а в рисунке их %d", {index_, picture.Count()}));
    if (!picture.FigureSource()) throw EListError("Рисунок без источника фигур");
    std::unique_ptr<TFigure> figure = picture.FigureSource()->CreateFigure(type_);
    state_->SetPosition(0);
    {
        const Geomet::TStreamVersionSaver version(Geomet::kCurrentStreamVersion);
        figure->LoadFromStream(*state_);
    }
    figure->UpdateBounds();
    return picture.Insert(index_, std::move(figure));
}

TFigure* TUndoCreation::Undo(TImageEditor& editor) {
    TVectImage& picture = editor.Picture();
    // Called for its range check alone: a wrong index throws before anything is taken out of the
    // picture.
    FigureAtRecordedIndex(picture, index_);
    picture.Extract(index_);
    return nullptr;
}

// Used in two steps: construct before the reordering, then call RecordNewOrder after it. The
// pointers collected here serve to find the new positions; Undo itself works from indexes.
TUndoReorder::TUndoReorder(const TVectImage& picture) {
    for (int32_t i = 0; i < picture.Count(); ++i) oldOrder_.push_back(picture.GetFigure(i));
}

// Entry i tells where the figure formerly at i has gone. If A, B, C becomes B, C, A, the entries
// are 2, 0, 1, and reading the picture at those positions gives A, B, C again.
void TUndoReorder::RecordNewOrder(const TVectImage& picture) {
    newIndexes_.clear();
    for (TFigure* f : oldOrder_) newIndexes_.push_back(picture.IndexOf(f));
}

TFigure* TUndoReorder::Undo(TImageEditor& editor) {
    TVectImage& picture = editor.Picture();
    std::vector<TFigure*> order;
    // The whole order is gathered before SetOrder, so a bad index throws with the picture still
    // unchanged.
    for (const int32_t index : newIndexes_) order.push_back(FigureAtRecordedIndex(picture, index));
    picture.SetOrder(order);
    editor.FigureChanged(&picture, nullptr);
    return nullptr;
}

TFigure* TUndoMargins::Undo(TImageEditor& editor) {
    editor.Picture().SetMargins(margins_);
    editor.FigureChanged(&editor.Picture(), nullptr);
    return nullptr;
}

// ---- Transforms -----------------------------------------------------------------------

TDPoint TMoveTransform::TransformPoint(const TDPoint& p) const {
    // Shifts a world point by the drag distance. With Window set, the result is also projected, as
    // drawing the overlay needs; with Window null it stays in world coordinates, as needed when
    // the move is applied to the figures for good.
    const TDPoint moved{p.X + CurrentPoint.X - StartPoint.X, p.Y + CurrentPoint.Y - StartPoint.Y};
    return Window ? Window->DeviceInfo().Projection().Forward(moved) : moved;
}

TDRect TMoveTransform::TransformBounds(const TDRect& rect) const {
    return TransformRectCorners(*this, rect);
}

TDPoint TFliper::TransformPoint(const TDPoint& p) const {
    // Mirrors about the middle of the rectangle: between X1 = 2 and X2 = 6, x = 3 becomes 2 + 6 -
    // 3 = 5, and the two edges change places. The rectangle as a whole therefore stays where it
    // was.
    return {flipX_ ? rect_.X1 + rect_.X2 - p.X : p.X, flipY_ ? rect_.Y1 + rect_.Y2 - p.Y : p.Y};
}

TDRect TFliper::TransformBounds(const TDRect& rect) const {
    return TransformRectCorners(*this, rect);
}

// ---- The editor: construction, state ----------------------------------------------------

TImageEditor::TImageEditor(TImageDesigner* designer)
    : designer_(designer), picture_(std::make_unique<TVectImage>()),
      windowClient_(false, [this](TEditWindow&, TEditWindowEvent event, TEditor* editor) { EditorNotify(event, editor); }) {
    picture_->OnChange = [this](TVectImage* picture, TFigure* figure) { FigureChanged(picture, figure); };
    link_ = std::make_unique<TImageDesignerLink>(*this);
}

TImageEditor::~TImageEditor() {
    // The picture is a member and is destroyed after this body. Clearing the callback keeps a
    // change reported during that time from reaching an editor that is already being taken apart.
    picture_->OnChange = nullptr;
}

IDesignerLink& TImageEditor::Link() {
    return *link_;
}

void TImageEditor::Notify(TImageDesignerNotify notify) {
    if (designer_ && designer_->OnNotify) designer_->OnNotify(*designer_, notify);
}

void TImageEditor::FigureChanged(TVectImage*, TFigure* figure) {
    if (figure) {
        // Invalidated on both sides of UpdateBounds: first the area of the stored bounds, then the
        // area of the new ones. A moved or shrunk figure would otherwise leave traces behind.
        InvalidateFigure(*figure);
        figure->UpdateBounds();
        InvalidateFigure(*figure);
    } else {
        // The whole picture changed: figures it no longer holds leave the
        // selection (compared by address only, they may be gone).
        TFigureSelection kept;
        for (int32_t i = 0; i < selection_.Count(); ++i)
            if (picture_->IndexOf(selection_.GetFigure(i)) >= 0) kept.Add(selection_.GetFigure(i));
        if (kept.Count() != selection_.Count()) {
            // The selection is replaced directly instead of through Deselect, which would read the
            // bounds of figures that may no longer exist.
            selection_ = kept;
            BeginSelectionUpdate();
            // Set after BeginSelectionUpdate, because opening an outermost bracket clears the
            // flag.
            selectionDirty_ = true;
            EndSelectionUpdate();
        }
        if (Window()) Window()->Invalidate();
    }
    RefreshInspector();
    Notify(idnImageChanged);
}

void TImageEditor::InvalidateFigure(const TFigure& figure) {
    if (!Window()) return;
    TRect r = GetDeviceInfo().WorldRectToDeviceRect(figure.Bounds());
    // Grown on each side by the size of a grab handle, since handles are drawn around the figure
    // and can reach past its bounds.
    const int32_t grow = GetGrabHandleSize();
    r = {r.Left - grow, r.Top - grow, r.Right + grow, r.Bottom + grow};
    Window()->InvalidateDeviceRect(r);
}

void TImageEditor::SetDesignMode(bool value) {
    if (designMode_ == value) return;
    // Creation and selection are ended while the old mode still holds, so neither is carried over
    // into the new one. ShowHidden then follows the mode; SetPaintOptions forces it the same way,
    // whatever value it is given.
    CancelCreation();
    DeselectAll();
    designMode_ = value;
    paintOptions_.ShowHidden = value ? 1 : 0;
    if (Window()) Window()->Invalidate();
}

void TImageEditor::SetMarginsOptions(TImageMarginsOptions options) {
    if (marginsOptions_ == options) return;
    marginsOptions_ = options;
    if (Window()) Window()->Invalidate();
}

void TImageEditor::AssignPicture(const TVectImage& picture) {
    picture_->Assign(picture);
    picture_->SetMargins(picture.Margins());
}

void TImageEditor::SetPaintOptions(const TPaintOptions& options) {
    paintOptions_ = options;
    paintOptions_.ShowHidden = designMode_ ? 1 : 0;
    if (Window()) Window()->Invalidate();
}

void TImageEditor::ApplyOptions() {
    if (!Window()) return;
    Window()->SetBufferedPaint(Options.BufferedPaint);
    Window()->Invalidate();
}

bool TImageEditor::EditOptions() {
    if (!EditDesignerOptions(Options)) return false;
    ApplyOptions();
    return true;
}

// ---- Selection --------------------------------------------------------------------------

void TImageEditor::BeginSelectionUpdate() {
    // Only the outermost bracket clears the flag, so a nested one can't lose a change already
    // marked by its surroundings.
    if (selectionUpdates_++ == 0) selectionDirty_ = false;
}

void TImageEditor::EndSelectionUpdate() {
    // The count is back at zero when SelectionChanged runs, so a selection change made by one of
    // its handlers opens a bracket of its own and is reported separately.
    if (--selectionUpdates_ == 0 && selectionDirty_) SelectionChanged();
}

void TImageEditor::Select(TFigure* figure) {
    // Null and already selected figures are turned away before the bracket opens, so a call that
    // changes nothing sends no notification and the selection holds no duplicates.
    if (!figure || IsSelected(figure)) return;
    const TImageSelectionScope scope(*this);
    if (selection_.Count() == 1) InvalidateFigure(*selection_.GetFigure(0));
    selection_.Add(figure);
    InvalidateFigure(*figure);
    selectionDirty_ = true;
}

void TImageEditor::Deselect(TFigure* figure) {
    if (!figure || !IsSelected(figure)) return;
    const TImageSelectionScope scope(*this);
    InvalidateFigure(*figure);
    // The rest is copied in its existing order. Order matters because Paint draws the figure at
    // position 0 with its own DrawSelection and the others with a plain corner frame.
    TFigureSelection rest;
    for (int32_t i = 0; i < selection_.Count(); ++i)
        if (selection_.GetFigure(i) != figure) rest.Add(selection_.GetFigure(i));
    selection_ = rest;
    if (selection_.Count() == 1) InvalidateFigure(*selection_.GetFigure(0));
    selectionDirty_ = true;
}

void TImageEditor::SelectAll() {
    const TImageSelectionScope scope(*this);
    for (int32_t i = 0; i < picture_->Count(); ++i) Select(picture_->GetFigure(i));
}

void TImageEditor::DeselectAll() {
    const TImageSelectionScope scope(*this);
    while (selection_.Count() > 0) Deselect(selection_.GetFigure(0));
}

void TImageEditor::SelectionChanged() {
    if (propListBox_) {
        // A pending edit is committed before RebuildInspector replaces the lists it is shown in.
        // The error of a failed commit is caught and reported here, so it doesn't by itself stop
        // the rebuild and the notification.
        try {
            propListBox_->CommitEdit();
        } catch (...) {
            ReportPropListError();
        }
        RebuildInspector();
    }
    if (Window()) Window()->UpdateContext(true);
    Notify(idnSelectionChanged);
}

void TImageEditor::SelectByRect(const TDRect& paperBand) {
    TDRect band = paperBand;
    // Bounds are kept in world coordinates, so the band is brought back from paper to world. It is
    // then normalized, because the user may drag in any direction.
    if (Window()) band = GetDeviceInfo().Projection().InverseRect(paperBand);
    band.Normalize();
    const TShiftState keys = GetAsyncShiftState();
    // Without keys the band replaces the selection, Shift adds to it and Ctrl toggles; Ctrl wins
    // when both are down.
    const int mode = (keys & ssCtrl) ? 2 : (keys & ssShift) ? 1 : 0;
    const TImageSelectionScope scope(*this);
    for (int32_t i = 0; i < picture_->Count(); ++i) {
        TFigure* f = picture_->GetFigure(i);
        const bool hit = ImageRectsTouch(band, f->Bounds());
        // Each call judges against the selection saved when the band began, not the present one.
        // Repeated calls during one drag therefore don't add up: with Ctrl, a figure selected at
        // the start is deselected while the band touches it and selected again when the band draws
        // back.
        const bool was = bandStart_.Contains(f);
        const bool select = mode == 0 ? hit : mode == 1 ? (hit || was) : (hit != was);
        if (select) Select(f);
        else Deselect(f);
    }
}

// ---- Creation and hit tests ---------------------------------------------------------------

void TImageEditor::StartCreation(int16_t kindId) {
    CancelCreation();
    TPictureSource* source = picture_->FigureSource();
    TFigureSource* kind = source ? source->FindSourceByType(kindId) : nullptr;
    if (!kind) return;
    // Set before StartCreating so that the kind is known while that call runs. It is kept
    // afterwards only if the creation mode has become -1.
    chosenKind_ = kind;
    kind->StartCreating();
    if (creationMode_ != -1) chosenKind_ = nullptr;
}

void TImageEditor::SetCreator(TEditor* creator, int32_t mode) {
    if (creator != creator_.Get()) {
        // The local reference keeps the old creator alive through the detach. Since creator_ is
        // already null by then, EditorNotify doesn't take the removal for a creation that ended by
        // itself, and neither resets the mode nor notifies a second time.
        const ComPtr<TEditor> old = creator_;
        creator_ = nullptr;
        DetachEditor(old.Get());
        if (creator) {
            creator_ = creator;
            creationMode_ = mode;
            if (Window()) Window()->AddEditor(creator);
        } else {
            if (creationMode_ == -1) chosenKind_ = nullptr;
            creationMode_ = 0;
        }
    }
    Notify(idnStateChanged);
}

TDPoint TImageEditor::SnapPoint(const TDPoint& point) {
    // Returning early for a step of zero or less also keeps SnapToStep from dividing by zero.
    if (!Options.SnapToGrid || Options.GridStep <= 0) return point;
    return {SnapToStep(point.X, Options.GridStep), SnapToStep(point.Y, Options.GridStep)};
}

TFigure* TImageEditor::FigureAt(const TPoint& devicePoint) const {
    TFigure* best = nullptr;
    double bestArea = 0;
    const TDeviceInfo& info = GetDeviceInfo();
    for (int32_t i = 0; i < picture_->Count(); ++i) {
        TFigure* f = picture_->GetFigure(i);
        if (!f->HitTest(info, devicePoint)) continue;
        const double area = f->GetArea();
        // The smallest hit figure wins, whatever its place in the order, so a small figure inside
        // a large one can still be picked. Of equal areas the earlier figure is kept.
        if (!best || area < bestArea) best = f, bestArea = area;
    }
    return best;
}

int32_t TImageEditor::MarginEdgeAt(const TPoint& devicePoint) const {
    const TDeviceInfo& info = GetDeviceInfo();
    // The tolerance is a pixel distance converted to paper length, so edges are equally easy to
    // grab at any zoom. The margin lines are drawn across the whole window, which is why one
    // coordinate is enough for each test.
    const double tolerance = info.DeviceToPaperLength(kMarginGrabPixels);
    const TDPoint p = info.DeviceToPaper(devicePoint);
    const TDRect m = info.Projection().ForwardRect(picture_->Margins());
    // Codes 0, 1, 2 and 3 stand for X1, Y1, X2 and Y2; EndEdgeDrag decodes them the same way. The
    // X edges are tested first, so they win where two lines cross.
    if (std::fabs(p.X - m.X1) <= tolerance) return 0;
    if (std::fabs(p.X - m.X2) <= tolerance) return 2;
    if (std::fabs(p.Y - m.Y1) <= tolerance) return 1;
    if (std::fabs(p.Y - m.Y2) <= tolerance) return 3;
    return -1;
}

// ---- Mouse --------------------------------------------------------------------------------

void TImageEditor::StartDrag(int32_t code, TDragEnd end, TDragPainter painter) {
    // One drag at a time: an earlier one is cancelled before the new one is created. The editor
    // must be in a window, as the drag is added to it as an editor of its own.
    CancelDrag();
    drager_ = ComPtr<TDrager>(new TDrager(code, std::move(painter), std::move(end),
                                          [this](const TDPoint& p) { return SnapPoint(p); }));
    Window()->AddEditor(drager_.Get());
}

void TImageEditor::CancelDrag() {
    if (!drager_) return;
    // The member is cleared before Cancel so that EditorNotify no longer recognizes the drag. This
    // matters when MouseDown starts a reshape: it sets reshaped_ before StartDrag gets here, and a
    // removal that still matched would set it back to null.
    const ComPtr<TDrager> drager = drager_;
    drager_ = nullptr;
    drager->Cancel();
}

void TImageEditor::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    if (!designMode_) return;
    if (button == mbRight && creationMode_ == -1) {
        CancelCreation();
        SetHandled();
        return;
    }
    TDeviceInfo& info = GetDeviceInfo();
    // A single selected figure is asked for its handles before any hit test, so a handle can be
    // grabbed even where another figure lies under it.
    if (button == mbLeft && selection_.Count() == 1) {
        TFigure* figure = selection_.GetFigure(0);
        TDragInfo drag;
        figure->GetDragCursor(info, point, drag, shift);
        if (drag.Cursor != 0) {
            reshaped_ = figure;
            StartDrag(drag.Handle, [this](TDrager& d) { EndReshape(d); },
                      [this](TDrager& d, TCanvas& canvas) {
                          if (reshaped_) reshaped_->DrawDragOutline(d, canvas);
                      });
            if (drag.Immediate) {
                // An immediate drag is finished by the press itself. The guard detaches it and
                // clears the drag state even if EndReshape throws, and this reference, declared
                // earlier, keeps the drag alive until the guard has run.
                const ComPtr<TDrager> drager = drager_;
                struct TForget {
                    TImageEditor* self;
                    ~TForget() {
                        DetachEditor(self->drager_.Get());
                        self->drager_ = nullptr;
                        self->reshaped_ = nullptr;
                    }
                } forget{this};
                EndReshape(*drager);
            }
            SetHandled();
            return;
        }
    }
    TFigure* hit = FigureAt(point);
    // Covers everything below, so deselecting the old figures and selecting the hit one is
    // reported as a single change when the method returns.
    const TImageSelectionScope scope(*this);
    if (hit) {
        if (shift & ssShift) {
            if (IsSelected(hit)) Deselect(hit);
            else Select(hit);
            return;
        }
        // The start is snapped just as the drag's points are, so with snapping on a move is a
        // whole number of steps. With step 5, a press at 7 starts from 5 and a release at 13 ends
        // at 15: the figure moves by 10.
        move_.StartPoint = move_.CurrentPoint = SnapPoint(info.DeviceToWorld(point));
        // Pressing a figure that is already selected leaves the selection as it is, so several
        // figures can be dragged together by one of them.
        if (!IsSelected(hit)) {
            DeselectAll();
            Select(hit);
        }
        if (button == mbLeft)
            StartDrag(0, [this](TDrager& d) { EndMove(d); },
                      [this](TDrager& d, TCanvas& canvas) { PaintMoveOverlay(d, canvas); });
        return;
    }
    if (marginsOptions_ == (imoVisible | imoEditable) && button == mbLeft) {
        const int32_t edge = MarginEdgeAt(point);
        if (edge >= 0) {
            StartDrag(edge, [this](TDrager& d) { EndEdgeDrag(d); },
                      [this](TDrager& d, TCanvas& canvas) { PaintEdgeOverlay(d, canvas); });
            SetHandled();
            return;
        }
    }
    if (button != mbLeft) {
        DeselectAll();
        return;
    }
    // Saved before the deselection, since SelectByRect combines the band with this state. With
    // Ctrl or Shift the present selection also stays in place.
    bandStart_ = selection_;
    if (!(shift & (ssCtrl | ssShift))) DeselectAll();
    auto* selector = new TPageRectSelector(crDefault, nullptr, [this](const TDRect& band) { SelectByRect(band); },
                                           false);
    // Holds the selector while it is added to the window and used below. The press is passed on by
    // hand because it was delivered to this editor, before the selector existed.
    const ComPtr<TPageRectSelector> keep(selector);
    Window()->AddEditor(selector);
    selector->MouseDown(button, shift, point);
    SetHandled();
}

void TImageEditor::MouseMove(TShiftState shift, const TPoint& point) {
    if (!designMode_) return;
    TEditWindow& window = GetValidOwner();
    // The tests come in the same order as in MouseDown, so the cursor shows what a press at this
    // point would do: reshape, then select or move, then drag a margin.
    if (selection_.Count() == 1) {
        TDragInfo drag;
        selection_.GetFigure(0)->GetDragCursor(GetDeviceInfo(), point, drag, shift);
        if (drag.Cursor != 0) {
            window.SetCursor(drag.Cursor);
            SetHandled();
            return;
        }
    }
    if (FigureAt(point)) {
        window.SetCursor((shift & ssCtrl) ? CR_FIGURE_COPY : CR_FIGURE_SELECT);
        SetHandled();
        return;
    }
    if (marginsOptions_ == (imoVisible | imoEditable)) {
        const int32_t edge = MarginEdgeAt(point);
        if (edge >= 0) {
            window.SetCursor(edge == 0 || edge == 2 ? crSizeWE : crSizeNS);
            SetHandled();
        }
    }
}

// ---- Ends of drags ------------------------------------------------------------------------

void TImageEditor::EndMove(TDrager& drager) {
    // PaintMoveOverlay leaves Window set for drawing. It has to be null here, or projected
    // coordinates would be stored in the figures.
    move_.Window = nullptr;
    move_.CurrentPoint = drager.CurrentPoint();
    // Ctrl is read at the release, so the user can choose between moving and copying until the end
    // of the drag.
    if (GetAsyncShiftState() & ssCtrl) {
        CopyMovedSelection();
        return;
    }
    const TImageUndoScope undo(*this, "Перемещение");
    for (int32_t i = 0; i < selection_.Count(); ++i) {
        TFigure* f = selection_.GetFigure(i);
        AddUndo(std::make_unique<TUndoFigure>(*picture_, *f));
        f->ApplyTransform(move_);
    }
}

void TImageEditor::CopyMovedSelection() {
    std::vector<TFigure*> copies;
    {
        // The inner block closes the undo group before the copies are selected.
        const TImageUndoScope undo(*this, "Копирование");
        TPictureSource* source = picture_->FigureSource();
        for (int32_t i = 0; source && i < selection_.Count(); ++i) {
            TFigure* f = selection_.GetFigure(i);
            TFigureSource* kind = source->FindSourceOfFigure(*f);
            if (!kind) continue;
            std::unique_ptr<TFigure> copy = kind->CreateFigure();
            TMemoryStream state;
            // Stays in force for both the save and the load, so the state passes from the figure
            // to its copy in one version.
            const Geomet::TStreamVersionSaver version(Geomet::kCurrentStreamVersion);
            f->SaveToStream(state);
            state.SetPosition(0);
            copy->LoadFromStream(state);
            copy->ApplyTransform(move_);
            copy->UpdateBounds();
            copies.push_back(picture_->Add(std::move(copy)));
            // Add puts the copy at the end, so its index is Count - 1 at this moment. It has to be
            // recorded before the next copy is added.
            AddUndo(std::make_unique<TUndoCreation>(picture_->Count() - 1));
        }
    }
    SetSelection(copies);
}

void TImageEditor::EndReshape(TDrager& drager) {
    if (!reshaped_) return;
    const TImageUndoScope undo(*this, "Изменение фигуры");
    // The snapshot has to come before ApplyDrag, or undo would restore the reshaped state.
    AddUndo(std::make_unique<TUndoFigure>(*picture_, *reshaped_));
    reshaped_->ApplyDrag(drager);
}

void TImageEditor::EndEdgeDrag(TDrager& drager) {
    const TImageUndoScope undo(*this, "Изменение границ");
    AddUndo(std::make_unique<TUndoMargins>(*picture_));
    TDRect m = picture_->Margins();
    const TDPoint p = drager.CurrentPoint();
    switch (drager.HandleCode()) {
    // Only the coordinate across the dragged edge is used: a vertical edge takes X from the
    // pointer, a horizontal one Y, and the other three margins keep their values.
    case 0: m.X1 = p.X; break;
    case 1: m.Y1 = p.Y; break;
    case 2: m.X2 = p.X; break;
    default: m.Y2 = p.Y; break;
    }
    picture_->SetMargins(m);
    FigureChanged(picture_.get(), nullptr);
}

// ---- Overlays and painting ------------------------------------------------------------------

void TImageEditor::PaintMoveOverlay(TDrager& drager, TCanvas& canvas) {
    // With Window set the transform ends in projected coordinates, as painting needs. The outlines
    // are drawn in XOR mode, so the figures themselves stay untouched until EndMove.
    move_.Window = Window();
    move_.CurrentPoint = drager.CurrentPoint();
    TPaintOptions options = paintOptions_;
    options.MaskMode = kFigureModeXorOutline;
    options.Transform = &move_;
    TPaintParams params;
    InitPaintParams(&canvas, GetDeviceInfo(), options, params);
    for (int32_t i = 0; i < selection_.Count(); ++i) selection_.GetFigure(i)->Paint(params);
}

void TImageEditor::PaintEdgeOverlay(TDrager& drager, TCanvas& canvas) {
    SetXorPen(canvas);
    const TPoint p = GetDeviceInfo().WorldToDevice(drager.CurrentPoint());
    const TRect r = GetDeviceInfo().DeviceRect();
    if (drager.HandleCode() == 1 || drager.HandleCode() == 3) {
        canvas.MoveTo(r.Left, p.Y);
        canvas.LineTo(r.Right, p.Y);
    } else {
        canvas.MoveTo(p.X, r.Top);
        canvas.LineTo(p.X, r.Bottom);
    }
}

void TImageEditor::PaintGrid(TCanvas& canvas) {
    const TDeviceInfo& info = GetDeviceInfo();
    const double step = Options.GridStep;
    if (step <= 0) return;
    // The distance between nodes is measured by mapping two neighbouring ones to pixels. Leaving
    // out a grid that is too dense also limits the number of points the loops below have to visit.
    const TPoint a = info.WorldToDevice({step, step}), o = info.WorldToDevice({0, 0});
    if (std::abs(a.X - o.X) < kMinGridPixels) return;
    const TDRect clip = info.Projection().InverseRect(info.ClipBounds());
    const TRect deviceClip = info.ClipRect();
    // Starts one step before the snapped edge, because snapping may round up past it. For an edge
    // at 8 and step 5 the snapped value is 10, so the loop starts at 5 and no row is missed. Nodes
    // outside the device clip are skipped one by one.
    for (double y = SnapToStep(clip.Y1, step) - step; y <= clip.Y2 + step; y += step)
        for (double x = SnapToStep(clip.X1, step) - step; x <= clip.X2 + step; x += step) {
            const TPoint p = info.WorldToDevice({x, y});
            if (p.X >= deviceClip.Left && p.X < deviceClip.Right && p.Y >= deviceClip.Top && p.Y < deviceClip.Bottom)
                canvas.SetPixel(p.X, p.Y, clBlack);
        }
}

void TImageEditor::Paint(TCanvas& canvas) {
    TDeviceInfo& info = GetDeviceInfo();
    if (Options.GridVisible && designMode_) PaintGrid(canvas);
    TPaintParams params;
    InitPaintParams(&canvas, info, paintOptions_, params);
    picture_->Paint(params);
    const TPoint o = info.WorldToDevice({0, 0});
    canvas.Pen() = {TPenStyle::psSolid, clRed, 0, TPenMode::pmCopy};
    canvas.MoveTo(o.X - 5, o.Y);
    canvas.LineTo(o.X + 6, o.Y);
    canvas.MoveTo(o.X, o.Y - 5);
    canvas.LineTo(o.X, o.Y + 6);
    if (marginsOptions_ & imoVisible) {
        canvas.Pen() = {TPenStyle::psDot, clRed, 0, TPenMode::pmCopy};
        SetBkMode(canvas.Handle(), TRANSPARENT);
        const TRect r = info.DeviceRect();
        const TRect m = info.WorldRectToDeviceRect(picture_->Margins());
        for (const int x : {m.Left, m.Right}) canvas.MoveTo(x, r.Top), canvas.LineTo(x, r.Bottom);
        for (const int y : {m.Top, m.Bottom}) canvas.MoveTo(r.Left, y), canvas.LineTo(r.Right, y);
    }
    for (int32_t i = 0; i < selection_.Count(); ++i) {
        TFigure* f = selection_.GetFigure(i);
        if (i == 0) f->DrawSelection(info, canvas);
        else DrawCornerHandlesFrame(canvas, info.WorldRectToDeviceRect(f->Bounds()));
    }
    // A drag whose button went up unseen is stuck: let it go.
    if (drager_ && drager_->Dragging() && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) CancelDrag();
}

void TImageEditor::WindowNotify(TEditWindowEvent event) {
    // The flag pairs each subscription with one removal, even if the added event comes more than
    // once.
    if (event == ewnAdded && !subscribed_) {
        AddEditWindowNotifyClient(GetValidOwner().NotifyList(), &windowClient_);
        subscribed_ = true;
    } else if (event == ewnRemoving) {
        if (subscribed_) {
            RemoveEditWindowNotifyClient(GetValidOwner().NotifyList(), &windowClient_);
            subscribed_ = false;
        }
        // Done after unsubscribing, so EditorNotify can't be relied on to tidy up; CancelDrag
        // clears drager_ itself.
        CancelCreation();
        CancelDrag();
    }
}

void TImageEditor::EditorNotify(TEditWindowEvent event, TEditor* editor) {
    if (event != ewnRemoved || !editor) return;
    // Handles editors that left the window without being dropped here first. SetCreator and
    // CancelDrag clear their pointers before they detach, so their own removals match neither
    // test.
    if (editor == creator_.Get()) {
        creator_ = nullptr;
        if (creationMode_ == -1) chosenKind_ = nullptr;
        creationMode_ = 0;
        Notify(idnStateChanged);
    }
    if (editor == drager_.Get()) {
        drager_ = nullptr;
        reshaped_ = nullptr;
    }
}

void TImageEditor::FillContextMenu(TContextMenu& menu) {
    TPictureSource* source = picture_->FigureSource();
    if (!source) return;
    for (const ComPtr<TFigureEditor>& editor : source->Editors()) editor->FillContextMenu(menu);
}

// ---- Undo ---------------------------------------------------------------------------------

void TImageEditor::BeginUndo(const std::string& caption) {
    if (undoNesting_++ == 0) {
        openGroup_ = std::make_unique<TFigureUndoGroup>();
        openGroup_->Caption = caption;
    }
}

void TImageEditor::AddUndo(std::unique_ptr<TUndoItem> item) {
    // Without an open group the item is discarded, so a change is recorded only between BeginUndo
    // and EndUndo.
    if (openGroup_) openGroup_->Items.push_back(std::move(item));
}

void TImageEditor::EndUndo() {
    // An EndUndo without a matching BeginUndo is ignored. A group that collected nothing isn't
    // kept, so a command without effect leaves no empty undo step.
    if (undoNesting_ == 0 || --undoNesting_ > 0) return;
    if (openGroup_ && !openGroup_->Items.empty()) undo_.push_back(std::move(openGroup_));
    openGroup_.reset();
    Notify(idnUndoChanged);
}

void TImageEditor::ClearUndo() {
    undo_.clear();
    Notify(idnUndoChanged);
}

std::string TImageEditor::UndoCaption() const {
    return undo_.empty() ? std::string() : undo_.back()->Caption;
}

void TImageEditor::Undo() {
    if (openGroup_ || undoNesting_ > 0 || undo_.empty()) return;
    const std::unique_ptr<TFigureUndoGroup> group = std::move(undo_.back());
    // Taken off the stack before its items run, so a group that fails halfway can't be undone a
    // second time on a picture that no longer fits it.
    undo_.pop_back();
    std::vector<TFigure*> figures;
    // A failing item drops the group; the notification still goes out.
    struct TUndoNotice {
        TImageEditor* self;
        ~TUndoNotice() { self->Notify(idnUndoChanged); }
    } notice{this};
    // Declared after the notice and so destroyed first: the selection change is reported before
    // the undo change.
    const TImageSelectionScope scope(*this);
    DeselectAll();
    // Items run from last to first, because each recorded index is right only in the picture as it
    // was when that item was added.
    for (auto it = group->Items.rbegin(); it != group->Items.rend(); ++it) {
        TFigure* f = (*it)->Undo(*this);
        if (f && std::find(figures.begin(), figures.end(), f) == figures.end()) figures.push_back(f);
    }
    for (TFigure* f : figures)
        if (picture_->IndexOf(f) >= 0) Select(f);
}

// ---- Inspector edits ------------------------------------------------------------------------

void TImageEditor::InspectorBeginChange() {
    ++inspectorChanges_;
    BeginUndo("Изменение свойства");
}

void TImageEditor::RecordInspectorChange(const std::vector<TFigure*>& figures, const std::function<void()>& change) {
    // State is taken before the change and compared after it. A figure whose bytes are the same
    // gets no undo item and no repaint, so setting a property to the value it already has leaves
    // no trace.
    std::vector<std::unique_ptr<TUndoFigure>> snapshots;
    std::vector<std::string> before;
    for (TFigure* f : figures) {
        snapshots.push_back(std::make_unique<TUndoFigure>(*picture_, *f));
        before.push_back(FigureStateBytes(*f));
    }
    change();
    for (size_t i = 0; i < figures.size(); ++i) {
        if (FigureStateBytes(*figures[i]) == before[i]) continue;
        AddUndo(std::move(snapshots[i]));
        FigureChanged(picture_.get(), figures[i]);
    }
}

void TImageEditor::InspectorPropChange(const std::function<void()>& change) {
    std::vector<TFigure*> figures;
    for (int32_t i = 0; i < selection_.Count(); ++i) figures.push_back(selection_.GetFigure(i));
    RecordInspectorChange(figures, change);
}

void TImageEditor::InspectorPropChange(int nameID, TProp& prop, int propIndex) {
    // The index is a position in the selection, the same order in which BuildInspectorLists hands
    // the figures to the property lists. An index outside the selection is ignored.
    if (propIndex < 0 || propIndex >= selection_.Count()) return;
    TFigure* figure = selection_.GetFigure(propIndex);
    RecordInspectorChange({figure}, [&] { figure->SetPropValue(nameID, prop); });
}

void TImageEditor::InspectorEndChange() {
    EndUndo();
    // Refreshes asked for while changes were running are made up for by a single one, when the
    // last nested change ends.
    if (inspectorChanges_ > 0 && --inspectorChanges_ == 0 && inspectorStale_) RefreshInspector();
}

void TImageEditor::BuildInspectorLists(TMultiPropList& lists) const {
    std::vector<TFigureDesignedObject> objects;
    objects.reserve(size_t(selection_.Count()));
    for (int32_t i = 0; i < selection_.Count(); ++i) objects.emplace_back(*selection_.GetFigure(i));
    TDesignedObjectList list;
    // Pointers are collected after all the objects are in place, since a growing vector could move
    // them.
    for (TFigureDesignedObject& object : objects) list.push_back(&object);
    TPropInfoList infos;
    CollectCommonPropInfos(list, infos);
    BuildSelectionPropLists(list, infos, lists);
}

void TImageEditor::RebuildInspector() {
    if (!propListBox_) return;
    TMultiPropList lists;
    BuildInspectorLists(lists);
    propListBox_->SetPropLists(selection_.Count() > 0 ? &lists : nullptr);
}

void TImageEditor::RefreshInspector() {
    if (!propListBox_) return;
    // A refresh during the inspector's own change would commit and update the box in the middle of
    // its edit, so it is just noted for InspectorEndChange.
    if (inspectorChanges_ > 0) {
        inspectorStale_ = true;
        return;
    }
    // Cleared before CommitEdit, because a commit may come back through the change callbacks and
    // set it again.
    inspectorStale_ = false;
    try {
        propListBox_->CommitEdit();
    } catch (...) {
        ReportPropListError();
    }
    TMultiPropList lists;
    BuildInspectorLists(lists);
    propListBox_->UpdateValues(lists);
}

// ---- Commands -------------------------------------------------------------------------------

void TImageEditor::BringToFront() {
    const TImageUndoScope undo(*this, "Изменение порядка фигур");
    // The item has to see the order both before and after the move: it is built first, completed
    // by RecordNewOrder and only then added to the group.
    auto item = std::make_unique<TUndoReorder>(*picture_);
    picture_->BringToFront(selection_);
    item->RecordNewOrder(*picture_);
    AddUndo(std::move(item));
}

void TImageEditor::SendToBack() {
    const TImageUndoScope undo(*this, "Изменение порядка фигур");
    auto item = std::make_unique<TUndoReorder>(*picture_);
    picture_->SendToBack(selection_);
    item->RecordNewOrder(*picture_);
    AddUndo(std::move(item));
}

void TImageEditor::DeleteSelected() {
    const TImageSelectionScope scope(*this);
    // Keeps the removed figures alive while selection_ still points to them. They are released
    // when the method returns, after the selection has been cleared.
    std::vector<std::unique_ptr<TFigure>> removed;
    {
        const TImageUndoScope undo(*this, "Удаление фигур");
        for (int32_t i = 0; i < selection_.Count(); ++i) InvalidateFigure(*selection_.GetFigure(i));
        for (int32_t i = 0; i < selection_.Count(); ++i) {
            TFigure* f = selection_.GetFigure(i);
            // Each index is taken just before its own removal. Deleting A and B from A, B, C
            // records 0 for both; undoing backwards inserts B at 0, then A at 0, and gives A, B,
            // C.
            AddUndo(std::make_unique<TUndoDeletion>(*picture_, *f));
            removed.push_back(picture_->Remove(f));
        }
    }
    if (selection_.Count() > 0) selectionDirty_ = true;
    selection_.Clear();
}

Geomet::TDRect TImageEditor::SelectionBounds() const {
    std::vector<TFigure*> figures;
    for (int32_t i = 0; i < selection_.Count(); ++i) figures.push_back(selection_.GetFigure(i));
    return UnionOfBounds(figures);
}

void TImageEditor::TransformSelected(const std::string& caption, const TTransform& transform) {
    const TImageUndoScope undo(*this, caption);
    for (int32_t i = 0; i < selection_.Count(); ++i) {
        TFigure* f = selection_.GetFigure(i);
        AddUndo(std::make_unique<TUndoFigure>(*picture_, *f));
        f->ApplyTransform(transform);
    }
}

void TImageEditor::FlipSelected(bool flipX, bool flipY) {
    if (selection_.Count() == 0) return;
    // The mirror axis belongs to the common bounds of the selection, so several figures also
    // change places instead of each being flipped where it stands.
    TransformSelected("Переворот фигур", TFliper(SelectionBounds(), flipX, flipY));
}

void TImageEditor::RotateSelected(double angle) {
    if (selection_.Count() == 0) return;
    const TDRect bounds = SelectionBounds();
    // The pivot is a corner of the common bounds on the Y1 side: the X1 corner for a positive
    // angle, the X2 corner otherwise. The matrix moves it to the origin, rotates and moves it
    // back, so this corner stays fixed.
    const TDPoint pivot = angle > 0 ? TDPoint{bounds.X1, bounds.Y1} : TDPoint{bounds.X2, bounds.Y1};
    TMatrixTransform transform(1);
    transform.Matrix.Translate(-pivot.X, -pivot.Y);
    transform.Matrix.Rotate(angle);
    transform.Matrix.Translate(pivot.X, pivot.Y);
    TransformSelected("Поворот фигур", transform);
}

void TImageEditor::CopyFigures(const std::vector<TFigure*>& figures, const TPaintOptions& options) {
    TWinClipboard& clipboard = WinClipboard();
    const TClipboardOpening opening(clipboard);
    if (figures.empty()) return;
    TPictureSource* source = picture_->FigureSource();
    if (!source) return;
    TMemoryStream block;
    {
        const Geomet::TStreamVersionSaver version(Geomet::kCurrentStreamVersion);
        // The block is the number of figures followed by their records, written in the current
        // stream version. Paste reads the same layout and must be kept in step with it.
        StreamWriteInteger(block, int32_t(figures.size()));
        for (TFigure* f : figures) source->SaveFigureToStream(block, *f);
    }
    clipboard.PutStream(FiguresClipboardFormat(), block, true);
    TAccessControl* ac = designer_ ? designer_->AC : nullptr;
    // The picture format is added when there is no access control or the user holds the right; the
    // editor's own format is put on the clipboard in either case.
    if (!ac || ac->HasRights(kFiguresImageRight)) {
        const std::string png = FiguresPng(figures, options);
        clipboard.PutBuffer(RegisterClipboardFormat("image/png"), png.data(), png.size());
    }
}

void TImageEditor::CopyAll() {
    std::vector<TFigure*> figures;
    GetFigures(figures);
    CopyFigures(figures, paintOptions_);
}

void TImageEditor::CopySelected() {
    std::vector<TFigure*> figures;
    GetSelection(figures);
    CopyFigures(figures, paintOptions_);
}

void TImageEditor::CutSelected() {
    if (selection_.Count() == 0) return;
    CopySelected();
    DeleteSelected();
}

void TImageEditor::Paste() {
    TMemoryStream block;
    WinClipboard().GetStream(FiguresClipboardFormat(), block);
    TPictureSource* source = picture_->FigureSource();
    if (!source) return;
    std::vector<TFigure*> pasted;
    {
        // Figures read before a failure stay, in the closed group, and are selected.
        struct TSelectPasted {
            TImageEditor* self;
            std::vector<TFigure*>* figures;
            ~TSelectPasted() { self->SetSelection(*figures); }
        } select{this, &pasted};
        // Declared after the selecting guard, so the undo group closes first and the figures are
        // selected afterwards.
        const TImageUndoScope undo(*this, "Вставка фигур");
        const Geomet::TStreamVersionSaver version(Geomet::kCurrentStreamVersion);
        block.SetPosition(0);
        // The count comes from the clipboard and is checked before it is used: with 40 bytes left
        // at most 40 / 4 = 10 figures are accepted, and 11 throws. Zero or a negative count pastes
        // nothing.
        int32_t count = StreamReadInteger(block);
        if (count > (block.Size() - block.Position()) / kMinFigureRecordBytes)
            throw EReadError("Число фигур в буфере обмена больше, чем там помещается");
        for (; count > 0; --count) {
            std::unique_ptr<TFigure> figure = source->LoadFigureFromStream(block);
            figure->UpdateBounds();
            pasted.push_back(picture_->Add(std::move(figure)));
            // Recorded right after each Add, so if a later record fails, the figures already read
            // can still be undone.
            AddUndo(std::make_unique<TUndoCreation>(picture_->Count() - 1));
        }
    }
}

// ---- Designer link ---------------------------------------------------------------------------

void TImageEditor::AddFigure(std::unique_ptr<TFigure> figure) {
    TFigure* added;
    {
        const TImageUndoScope undo(*this, "Создание фигуры");
        figure->UpdateBounds();
        added = picture_->Add(std::move(figure));
        AddUndo(std::make_unique<TUndoCreation>(picture_->Count() - 1));
    }
    SetSelection({added});
}

void TImageEditor::GetSelection(std::vector<TFigure*>& list) {
    // Appends to the list without clearing it, as GetFigures does too, so a caller wanting just
    // these figures passes an empty one.
    for (int32_t i = 0; i < selection_.Count(); ++i) list.push_back(selection_.GetFigure(i));
}

void TImageEditor::SetSelection(const std::vector<TFigure*>& figures) {
    const TImageSelectionScope scope(*this);
    DeselectAll();
    for (TFigure* f : figures) Select(f);
}

void TImageEditor::GetFigures(std::vector<TFigure*>& list) {
    for (int32_t i = 0; i < picture_->Count(); ++i) list.push_back(picture_->GetFigure(i));
}

// ---- Designer ---------------------------------------------------------------------------------

TImageDesigner::TImageDesigner() : editor_(new TImageEditor(this)) {}

TImageDesigner::~TImageDesigner() {
    // The box's callbacks hold a plain pointer to the editor, so they are removed before the
    // designer lets go of it. The editor is then detached from its window.
    SetPropListBox(nullptr);
    SetEditWindow(nullptr);
}

void TImageDesigner::SetPropListBox(TPropListBox* box) {
    TPropListBox* old = editor_->propListBox_;
    if (box == old) return;
    if (old) {
        // The old box must let go of the editor completely: left connected, its later destruction
        // would clear propListBox_ although it may already point to another box.
        QObject::disconnect(boxGone_);
        old->OnPropChange = nullptr;
        old->OnBeginChange = nullptr;
        old->OnEndChange = nullptr;
    }
    editor_->propListBox_ = box;
    if (!box) return;
    TImageEditor* editor = editor_.Get();
    // When the box goes first, clearing the pointer is enough, because the callbacks set below are
    // destroyed with it.
    boxGone_ = QObject::connect(box, &QObject::destroyed, [editor] { editor->propListBox_ = nullptr; });
    box->OnPropChange = [editor](TPropListBox&, int nameID, TProp& prop, int propIndex) {
        editor->InspectorPropChange(nameID, prop, propIndex);
    };
    box->OnBeginChange = [editor](TPropListBox&) { editor->InspectorBeginChange(); };
    box->OnEndChange = [editor](TPropListBox&) { editor->InspectorEndChange(); };
    editor->RebuildInspector();
}

void TImageDesigner::SetEditWindow(TEditWindow* window) {
    if (window == editWindow_) return;
    // Detached from the old window before joining the new one, so WindowNotify can end its
    // subscription, creation and drag there.
    DetachEditor(editor_.Get());
    editWindow_ = window;
    if (window) window->AddEditor(editor_.Get());
}

} // namespace korvo
