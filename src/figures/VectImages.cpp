// The picture, the base figure, the figure kinds registry and the bound
// transforms (see VectImages.h).
#include "figures/VectImages.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/ZeSysUtilsStreams.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace korvo {

using ContoursAndComplex::TBorrowedContour;
using Geomet::StreamVersion;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// The smallest figure record: its type number.
constexpr int64_t kVectImageMinFigureBytes = 2;

} // namespace

// ---- TFigure ---------------------------------------------------------------------------

TFigure::~TFigure() {
    // The list is emptied before the calls, so a link that removes itself from within
    // FigureDestroyed does not disturb this loop. The derived part of the figure is already gone
    // here, so links must not use its geometry.
    for (IFigureObjectLink* link : std::exchange(objectLinks_, {})) link->FigureDestroyed();
}

void TFigure::SetName(const std::string& name) {
    StoreChanged(name_, name);
}

void TFigure::SetVisible(bool visible) {
    StoreChanged(visible_, visible);
}

// Inside a picture the handler set by Link leads to TVectImage::DoChange, so a setter on a figure
// reaches the picture's OnChange.
void TFigure::Changed() {
    if (onChange_) onChange_(this);
}

// Sets the fields without calling Changed. Derived kinds call this first because the base data
// opens each record.
void TFigure::LoadFromStream(TStream& stream) {
    name_ = StreamVersion >= 277 ? StreamReadStr(stream) : std::string();
    bool visible = true;
    if (StreamVersion >= 278) visible = StreamReadByte(stream) != 0;
    // The byte of versions 278 and 279 is read to keep the position but ignored: 0 gives a visible
    // figure at 279 and a hidden one at 280.
    visible_ = StreamVersion < 280 || visible;
}

void TFigure::SaveToStream(TStream& stream) {
    StreamWriteStr(stream, name_);
    StreamWriteByte(stream, visible_ ? 1 : 0);
}

// This is the area of the extent, not of the shape inside it; a kind that needs the true area
// overrides it.
double TFigure::GetArea() const {
    const TDRect r = GetRect();
    return r.Width() * r.Height();
}

void TFigure::GetDragCursor(const TDeviceInfo&, const TPoint&, TDragInfo& dragInfo, uint16_t) {
    dragInfo = TDragInfo();
}

void TFigure::ApplyDrag(TDrager&) {}

void TFigure::DrawSelection(const TDeviceInfo&, TCanvas&) {}

void TFigure::DrawDragOutline(TDrager&, TCanvas&) {}

void TFigure::LogOutput(const std::string&, const std::string&) {}

// The contour is changed in place, even for a mode that then draws nothing, so callers must pass
// one they can spare.
void TFigure::PaintContour(const TPaintParams& params, ContoursAndComplex::TContour& contour,
                           const TBrushInfo& brush, const TPenInfo& pen) {
    const TPaintOptions& options = params.Options;
    // The picture transform replaces the device projection; applying both would map the points
    // twice.
    if (options.Transform) options.Transform->TransformContour(contour);
    else params.DeviceInfo->Projection().ForwardContour(contour);
    TPenInfo paintPen;
    TBrushInfo paintBrush;
    switch (options.MaskMode) {
    case kFigureModeNormal:
        paintPen = PaintParamsAdjustPen(params, pen);
        paintBrush = options.DisableStandardMethodFill ? MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0) : brush;
        break;
    case kFigureModeBlack:
        paintPen = PaintParamsAdjustPen(params, pen);
        // Black is set after the pen adjustment, so the adjustment cannot bring another colour
        // back.
        paintPen.Color = clBlack;
        // The brush style is kept, so a clear brush stays clear and a hatch stays a hatch with
        // both its colours black.
        paintBrush = brush;
        paintBrush.Color = clBlack;
        paintBrush.HatchColor = clBlack;
        break;
    case kFigureModeXorOutline: {
        constexpr uint8_t kPenModeXor = 14;
        // The figure's own pen and brush are ignored. With XOR, drawing the same outline a second
        // time restores the pixels beneath.
        paintPen = MakePenInfo(kPenStyleSolid, clWhite, kPenModeXor, 0, 0);
        paintBrush = MakeBrushInfo(kBrushStyleClear, clWhite, clWhite, 0);
        break;
    }
    default:
        return;
    }
    PaintParamsDrawPaperContour(params, contour, paintPen, paintBrush);
}

bool TFigureSelection::Contains(const TFigure* figure) const {
    return std::find(items_.begin(), items_.end(), figure) != items_.end();
}

// ---- Figure kinds ----------------------------------------------------------------------

void TFigureSource::GetDescription(TBitmap*, std::string&) {}

void TFigureSource::StartCreating() {}

std::unique_ptr<TFigure> TFigureSource::CreateFigure() const {
    return factory_();
}

namespace {

TFigureAutomationMaker& FigureAutomationMaker() {
    // A local static is built at first use, so a maker can be installed during static
    // initialisation of another unit.
    static TFigureAutomationMaker maker;
    return maker;
}

} // namespace

void SetFigureAutomationMaker(TFigureAutomationMaker maker) {
    FigureAutomationMaker() = std::move(maker);
}

ComPtr<IDispatch> TFigureSource::CreateAutomationObject(IUnknown* owner, TFigure& figure) const {
    const TFigureAutomationMaker& maker = FigureAutomationMaker();
    // Calling an empty std::function would throw bad_function_call; this reports E_NOTIMPL
    // instead.
    if (!maker) OleError(E_NOTIMPL);
    return maker(owner, *this, figure);
}

void TFigureEditor::FillContextMenu(TContextMenu&) {}

TPictureSource::~TPictureSource() {
    // Sources and editors are reference counted and may outlive this object, so they must not keep
    // its designer link.
    SetDesignerLink(nullptr);
}

void TPictureSource::ReleaseLinks() {
    // Must come before the lists are cleared, because the detaching walks through them.
    SetDesignerLink(nullptr);
    sources_.clear();
    editors_.clear();
}

void TPictureSource::SetDesignerLink(IDesignerLink* link) {
    for (const auto& editor : editors_) editor->SetDesignerLink(link);
    for (const auto& source : sources_) source->SetDesignerLink(link);
}

TFigureSource* TPictureSource::FindSourceByType(int16_t typeNumber) const {
    for (const auto& source : sources_)
        if (source->TypeNumber() == typeNumber) return source.Get();
    return nullptr;
}

TFigureSource* TPictureSource::FindSourceByClass(std::type_index figureClass) const {
    for (const auto& source : sources_)
        if (source->FigureClass() == figureClass) return source.Get();
    return nullptr;
}

TFigureSource* TPictureSource::FindSourceOfFigure(const TFigure& figure) const {
    // typeid on a reference to a polymorphic object yields its run-time class. A class derived
    // from a registered one is not found unless it has its own source.
    return FindSourceByClass(std::type_index(typeid(figure)));
}

int16_t TPictureSource::GetFigureType(const TFigure& figure) const {
    const TFigureSource* source = FindSourceOfFigure(figure);
    return source ? source->TypeNumber() : 0;
}

std::unique_ptr<TFigure> TPictureSource::CreateFigure(int16_t typeNumber) const {
    // Nil from the lookup becomes an exception here, so an unknown type number in a stream stops
    // the reading instead of shifting all that follows.
    const TFigureSource* source = FindSourceByType(typeNumber);
    if (!source)
        throw Exception(Format("Некорректный тип фигуры: %d (TPictureSource.CreateFigure)", {int32_t(typeNumber)}));
    return source->CreateFigure();
}

void TPictureSource::SaveFigureToStream(TStream& stream, TFigure& figure) const {
    // Looked up before any write, so an unregistered class adds nothing to the stream.
    const TFigureSource* source = FindSourceOfFigure(figure);
    if (!source)
        throw Exception(Format("Не заригистрирован класс фигуры: %s (TPictureSource.SaveFigureToStream)",
                               {figure.ClassName()}));
    // The number goes first because LoadFigureFromStream must know the kind before it can create
    // the figure that reads the rest.
    StreamWriteSmallInt(stream, source->TypeNumber());
    figure.SaveToStream(stream);
}

std::unique_ptr<TFigure> TPictureSource::LoadFigureFromStream(TStream& stream) const {
    std::unique_ptr<TFigure> figure = CreateFigure(StreamReadSmallInt(stream));
    figure->LoadFromStream(stream);
    return figure;
}

// ---- TVectImage ----------------------------------------------------------------------------

TVectImage::~TVectImage() {
    // Cleared first so that nothing triggered by the figures' destruction reaches a handler of a
    // picture that is going away.
    OnChange = nullptr;
    figures_.clear();
}

TFigure* TVectImage::GetFigure(int32_t index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return figures_[size_t(index)].get();
}

int32_t TVectImage::IndexOf(const TFigure* figure) const {
    for (size_t i = 0; i < figures_.size(); ++i)
        if (figures_[i].get() == figure) return int32_t(i);
    return -1;
}

// Stores the margins without calling DoChange.
void TVectImage::SetMargins(const TDRect& margins) {
    margins_ = margins;
    margins_.Normalize();
}

void TVectImage::Link(TFigure& figure) {
    figure.owner_ = this;
    // The handler captures this picture and replaces one set earlier with SetOnChange. A figure
    // that leaves alive must go through Unlink, or it would call a picture that may be gone.
    figure.onChange_ = [this](TFigure* changed) { FigureChanged(changed); };
}

void TVectImage::Unlink(TFigure& figure) {
    figure.owner_ = nullptr;
    figure.onChange_ = nullptr;
}

TFigure* TVectImage::Add(std::unique_ptr<TFigure> figure) {
    return Insert(Count(), std::move(figure));
}

TFigure* TVectImage::Insert(int32_t index, std::unique_ptr<TFigure> figure) {
    // An index equal to Count is valid and appends, which is how Add works.
    if (index < 0 || index > Count()) RaiseListIndexError(index);
    TFigure* added = figure.get();
    figures_.insert(figures_.begin() + index, std::move(figure));
    Link(*added);
    // Fired after linking, so the handler finds the figure in the list with its Owner set. The
    // figure must not be null, since Link dereferences it.
    DoChange(added);
    return added;
}

std::unique_ptr<TFigure> TVectImage::Remove(TFigure* figure) {
    const int32_t index = IndexOf(figure);
    if (index < 0) return nullptr;
    return Extract(index);
}

std::unique_ptr<TFigure> TVectImage::Extract(int32_t index) {
    TFigure* figure = GetFigure(index);
    // The handler runs while the figure is still in the list and linked, so it can ask for its
    // index or bounds.
    DoChange(figure);
    // The handler may have changed the list.
    const int32_t at = IndexOf(figure);
    // The search compares addresses alone, so it does not touch a figure the handler has already
    // taken out.
    if (at < 0) return nullptr;
    std::unique_ptr<TFigure> taken = std::move(figures_[size_t(at)]);
    figures_.erase(figures_.begin() + at);
    Unlink(*taken);
    return taken;
}

// The figures are destroyed without a notification each; the single nil call stands for the whole
// list and comes even if it was empty.
void TVectImage::Clear() {
    figures_.clear();
    DoChange(nullptr);
}

void TVectImage::DoChange(TFigure* figure) {
    if (OnChange) OnChange(this, figure);
}

// Walks the picture rather than the selection, which gives paint order, drops foreign figures and
// lists a figure once even if it was selected twice.
std::vector<TFigure*> TVectImage::SelectedInOrder(const TFigureSelection& selection) const {
    std::vector<TFigure*> selected;
    for (const auto& figure : figures_)
        if (selection.Contains(figure.get())) selected.push_back(figure.get());
    return selected;
}

void TVectImage::BringToFront(const TFigureSelection& selection) {
    // Moving in paint order keeps the relative order: from A B C D with A and D selected, A goes
    // last (B C D A), then D (B C A D).
    for (TFigure* figure : SelectedInOrder(selection)) {
        const int32_t at = IndexOf(figure);
        std::unique_ptr<TFigure> moved = std::move(figures_[size_t(at)]);
        figures_.erase(figures_.begin() + at);
        figures_.push_back(std::move(moved));
        DoChange(figure);
    }
}

void TVectImage::SendToBack(const TFigureSelection& selection) {
    const std::vector<TFigure*> selected = SelectedInOrder(selection);
    // Goes backwards because each figure lands at the start: from A B C D with B and D selected, D
    // goes first (D A B C), then B (B D A C). A forward walk would reverse them.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        const int32_t at = IndexOf(*it);
        std::unique_ptr<TFigure> moved = std::move(figures_[size_t(at)]);
        figures_.erase(figures_.begin() + at);
        figures_.insert(figures_.begin(), std::move(moved));
        DoChange(*it);
    }
}

void TVectImage::SetOrder(const std::vector<TFigure*>& list) {
    std::vector<TFigure*> current;
    for (const auto& figure : figures_) current.push_back(figure.get());
    std::vector<TFigure*> wanted = list;
    std::sort(current.begin(), current.end());
    std::sort(wanted.begin(), wanted.end());
    // Comparing sorted copies catches missing, foreign and repeated figures before anything moves;
    // a repeat would otherwise move an emptied slot.
    if (current != wanted) throw EListError("The new order must hold exactly the picture's figures");
    std::vector<std::unique_ptr<TFigure>> reordered;
    reordered.reserve(figures_.size());
    for (TFigure* figure : list) reordered.push_back(std::move(figures_[size_t(IndexOf(figure))]));
    figures_ = std::move(reordered);
}

void TVectImage::LoadFromStream(TStream& stream) {
    // Tested before Clear, so a picture without a source keeps its figures when the call fails.
    if (!source_) throw EInvalidOperation("The picture has no figure source");
    Clear();
    SetMargins(ReadFigureRect(stream));
    int32_t count = StreamReadSmallInt(stream);
    // Checked against the smallest possible record before the loop; a zero or negative count
    // leaves the picture empty.
    if (count > 0) CheckStreamCount(stream, count, kVectImageMinFigureBytes, "figure count");
    for (; count > 0; --count) {
        std::unique_ptr<TFigure> figure = source_->LoadFigureFromStream(stream);
        // Reading sets the geometry but Bounds lags behind it, so it is refreshed before Add lets
        // the change handler see the figure.
        figure->UpdateBounds();
        Add(std::move(figure));
    }
}

void TVectImage::SaveToStream(TStream& stream) const {
    CheckFigureWriteCount(Count());
    // An empty picture can be saved without a source, since the source is needed just to write
    // figures.
    if (!source_ && Count() > 0)
        throw EInvalidOperation("The picture has no figure source");
    WriteFigureRect(stream, margins_);
    StreamWriteSmallInt(stream, int16_t(Count()));
    for (const auto& figure : figures_) source_->SaveFigureToStream(stream, *figure);
}

// The copy is fully written before LoadFromStream clears this picture. Margins and figures are
// carried over; the source and the handlers stay as they are, and this picture must have a source.
void TVectImage::Assign(const TVectImage& picture) {
    TMemoryStream buffer;
    picture.SaveToStream(buffer);
    buffer.SetPosition(0);
    LoadFromStream(buffer);
}

TDRect TVectImage::GetBounds() const {
    if (figures_.empty()) return TDRect();
    // Starts from the first figure instead of an empty rectangle, which would pull the origin into
    // the union. The result is as current as each figure's last UpdateBounds.
    TDRect bounds = figures_.front()->Bounds();
    for (const auto& figure : figures_) bounds.Union(figure->Bounds());
    return bounds;
}

// Tests the overall bounds, so a point in a gap between figures hits too. The contour is carried
// forward to paper, which needs no inverse of the transform.
bool TVectImage::HitTest(const TPaintParams& params, const TTransform* transform, const TPoint& devicePoint) const {
    TBorrowedContour contour;
    contour->AddRect(GetBounds(), true);
    if (transform) transform->TransformContour(*contour);
    const TDPoint paper = params.DeviceInfo->DeviceToPaper(devicePoint);
    return contour->LocatePoint(paper, 1e-9) != 0;
}

void TVectImage::Paint(const TPaintParams& params) const {
    const bool all = params.Options.ShowHidden != 0;
    for (const auto& figure : figures_)
        if (all || figure->Visible()) figure->Paint(params);
}

// Hidden figures contribute their colours as well; Visible is not consulted here.
void TVectImage::CollectColors(TPalColors& palette) const {
    for (const auto& figure : figures_) figure->CollectColors(palette);
}

void TVectImage::CloseFigureEditors() {
    for (const auto& figure : figures_) figure->CloseEditors();
}

void TVectImage::LogOutput(const std::string& operation, const std::string& deviceName) {
    for (const auto& figure : figures_) figure->LogOutput(operation, deviceName);
}

TDRect ReadFigureRect(TStream& stream) {
    TDRect r;
    r.X1 = StreamReadDouble(stream);
    r.Y1 = StreamReadDouble(stream);
    r.X2 = StreamReadDouble(stream);
    r.Y2 = StreamReadDouble(stream);
    r.Normalize();
    return r;
}

void WriteFigureRect(TStream& stream, const TDRect& rect) {
    StreamWriteDouble(stream, rect.X1);
    StreamWriteDouble(stream, rect.Y1);
    StreamWriteDouble(stream, rect.X2);
    StreamWriteDouble(stream, rect.Y2);
}

// Keeps the int16_t casts at the call sites in range, so call it before the first write.
void CheckFigureWriteCount(int64_t count) {
    if (count > StreamMaxStrings)
        throw EWriteError(Format("Слишком много элементов для записи: %d (не более %d)",
                                 {count, int64_t(StreamMaxStrings)}));
}

// ---- Bound transforms -------------------------------------------------------------------------

TDRect TransformRectCorners(const TTransform& transform, const TDRect& rect) {
    // All four corners are needed once a transform turns: at 45 degrees the corners (0,0) and
    // (1,1) of a unit square land on the same X, and the other two give the width.
    TDRect bounds;
    bounds.InitByPoints(transform.TransformPoint(rect.MinXMinY()), transform.TransformPoint(rect.MaxXMaxY()));
    bounds.IncludePoint(transform.TransformPoint(rect.MinXMaxY()));
    bounds.IncludePoint(transform.TransformPoint(rect.MaxXMinY()));
    return bounds;
}

TTransformBounds::TTransformBounds(const TDRect& source, const TDRect& target)
    : TTransform(1.0), source_(source), target_(target) {
    // With no extent there is nothing to divide by, so the factor stays 1 and the axis is just
    // shifted.
    if (source.Width() != 0) kx_ = target.Width() / source.Width();
    if (source.Height() != 0) ky_ = target.Height() / source.Height();
}

TDPoint TTransformBounds::TransformPoint(const TDPoint& p) const {
    // Source X from 0 to 2 onto target X from 10 to 16 gives a factor of 3, so X = 1 maps to 13.
    return {(p.X - source_.X1) * kx_ + target_.X1, (p.Y - source_.Y1) * ky_ + target_.Y1};
}

TDRect TTransformBounds::TransformBounds(const TDRect& rect) const {
    return TransformRectCorners(*this, rect);
}

TDPoint TTransformBounds::TransformCorner(const TDPoint& p, uint8_t flags) const {
    const TDPoint mapped = TransformPoint(p);
    // Along an axis without extent both corners share one coordinate, and TransformPoint would
    // keep them together. The flags part them: source X 5 to 5 onto target X 5 to 8 sends the
    // minimum corner to 5 and the maximum corner to 8.
    return {source_.Width() != 0 ? mapped.X : ((flags & 1) ? target_.X1 : target_.X2),
            source_.Height() != 0 ? mapped.Y : ((flags & 2) ? target_.Y1 : target_.Y2)};
}

double TMatrixTransform::TransformLength(double length) const {
    const TDPoint units = Matrix.GetUnitLengths();
    if (units.X == units.Y) return length * units.X;
    // The geometric mean serves as one factor for both axes: unit lengths 2 and 8 scale a length
    // by 4.
    return length * std::sqrt(units.X * units.Y);
}

TDRect TMatrixTransform::TransformBounds(const TDRect& rect) const {
    return TransformRectCorners(*this, rect);
}

void SetFigureBoundsPart(TFigure& figure, int part, double value) {
    const TDRect old = figure.GetRect();
    TDRect r = old;
    switch (part) {
    // Both edges move, so the width is kept: X from 1 to 3 with value 5 becomes 5 to 7. Part 2
    // with value 5 moves the right edge alone, giving 1 to 6.
    case 0: r.X1 = value, r.X2 = value + old.Width(); break;
    case 1: r.Y1 = value, r.Y2 = value + old.Height(); break;
    case 2: r.X2 = r.X1 + value; break;
    case 3: r.Y2 = r.Y1 + value; break;
    default: return;
    }
    // The new rectangle is applied through the figure's own ApplyTransform, so each kind adapts
    // its geometry itself.
    figure.ApplyTransform(TTransformBounds(old, r));
}

} // namespace korvo
