// The painter types, their registration with the symbol picture source, the
// default painters, and the standard painter; see StdPainters.h. The text
// and symbol painters live in StdPaintersText.cpp and StdPaintersSymbol.cpp.
#include "model/StdPainters.h"

#include "base/ZeSysUtilsStreams.h"
#include "figures/GridFigures.h"
#include "figures/StdFigures.h"
#include "figures/VectImages.h"
#include "geometry/Complex.h"
#include "render/DeviceInfos.h"

namespace korvo {

namespace {

// Versions up to this one keep the colour-first legacy pen.
constexpr uint16_t kStdPainterColorFirstPenVersion = 257;
// Versions below this one keep the legacy brush and pen.
constexpr uint16_t kStdPainterRecordsVersion = 262;

// The brush used while standard fills are switched off.
constexpr TBrushInfo kStdPainterClearBrush{kBrushStyleClear, 0xFFFFFF, 0xFFFFFF, 0};

} // namespace

// ---- TStdPainter ------------------------------------------------------------------------

TStdPainter::TStdPainter()
    : TPainter(PainterKindStandard), Brush(InitBrushInfo()),
      Pen(MakePenInfo(kPenStyleSolid, 0, kPenModeCopy, 0, 0)) {}

// The version comes from the shared Geomet::StreamVersion, which must be set for this stream
// beforehand. Version 257 reads the legacy brush and the colour-first pen, 258 to 261 the same
// brush and the other legacy pen, and 262 the current records. The brush comes first in each case.
void TStdPainter::LoadData(TStream& stream) {
    const uint16_t version = Geomet::StreamVersion;
    if (version < kStdPainterRecordsVersion) {
        Brush = ReadLegacyBrushInfo(stream);
        Pen = version <= kStdPainterColorFirstPenVersion ? ReadLegacyPenInfoColorFirst(stream)
                                                         : ReadLegacyPenInfo(stream);
    } else {
        Brush = ReadBrushInfo(stream);
        Pen = ReadPenInfo(stream);
    }
}

// Writes only the current records, in the order the last branch of LoadData reads them; change the
// two together.
void TStdPainter::SaveData(TStream& stream) {
    WriteBrushInfo(stream, Brush);
    WritePenInfo(stream, Pen);
}

void TStdPainter::Assign(const TPainter& source) {
    TPainter::Assign(source);
    // The cast is unchecked, so the source must be a TStdPainter; a painter of another kind would
    // be read as if it had these fields.
    const auto& painter = static_cast<const TStdPainter&>(source);
    Brush = painter.Brush;
    Pen = painter.Pen;
}

void TStdPainter::Paint(const TContour& contour, TSemAccess*, TPaintParams& params) {
    // The switch replaces only the brush handed to the drawing call. The outline keeps its pen,
    // and the painter's own Brush is not changed.
    PaintParamsDrawWorldContour(params, contour, Pen,
                                params.Options.DisableStandardMethodFill ? kStdPainterClearBrush : Brush);
}

void TStdPainter::CollectColors(TPalColors& colors) {
    AddPenColor(Pen, colors);
    AddBrushColors(Brush, colors);
}

// These are the bounds of the bare contour. The pen's width is not in them; GetPaintExtent reports
// it separately.
bool TStdPainter::GetBounds(const TContour& contour, TSemAccess*, Geomet::TDRect& rect) {
    return contour.GetBounds(rect);
}

bool TStdPainter::HitTest(const TContour& contour, TSemAccess*, intptr_t, TPaintParams& params,
                          const TPoint& point) {
    using namespace ContoursAndComplex;
    // The tolerance is fixed in device units and converted, so it stays the same on screen at any
    // zoom: a handle size of 6 gives 6 / 2 + 1 = 4 device units.
    const double tolerance = PaintParamsDeviceToWorldLength(params, GetGrabHandleSize() / 2 + 1);
    // With a clear brush a point inside the contour is no hit, only one near its edges or
    // vertices. The painter's own Brush decides, even while DisableStandardMethodFill keeps the
    // fill from being drawn.
    const int32_t flags = Brush.Style == kBrushStyleClear ? kHitTestVertices | kHitTestEdges
                                                          : kHitTestVertices | kHitTestEdges | kHitTestInside;
    TContourHit hit;
    contour.HitTest(params.DeviceInfo->DeviceToWorld(point), flags, hit, tolerance);
    return hit.Kind != kHitNothing;
}

bool TStdPainter::PickNearest(const TContour& contour, TSemAccess*, TPainterHit& best, TPaintParams& params,
                              const TPoint& point) {
    using namespace ContoursAndComplex;
    // A vertex hit already in best is final for this painter, so the distance need not be
    // computed.
    if (best.HitClass == kHitVertex) return false;
    const double tolerance = PaintParamsDeviceToWorldLength(params, GetGrabHandleSize() / 2 + 1);
    double distance = 0;
    int32_t hitClass = contour.PickDistance(params.DeviceInfo->DeviceToWorld(point),
                                            Brush.Style != kBrushStyleClear, distance, tolerance);
    // Vertices are passed on as edges, before UpdateBestHit sees the class, so this painter never
    // offers a vertex hit that would trigger the early return above.
    if (hitClass == kHitVertex) hitClass = kHitEdge;
    return UpdateBestHit(static_cast<uint8_t>(hitClass), best, distance);
}

// Answers yes without looking at the contour or the rectangle, so callers cannot use it to rule a
// shape out.
bool TStdPainter::IntersectsRect(const TContour&, TSemAccess*, const Geomet::TDRect&) {
    return true;
}

void TStdPainter::GetPaperOutline(const TContour& contour, TSemAccess*, bool& filled, TContour& outline,
                                  TPaintParams& params) {
    // The projection works in place, so it is applied to a copy and the caller's contour stays in
    // world coordinates.
    outline.Assign(&contour);
    params.DeviceInfo->Projection().ForwardContour(outline);
    filled = Brush.Style != kBrushStyleClear;
}

void TStdPainter::GetPaintExtent(TPaintParams&, Geomet::TDRect& rect) {
    // Half the scaled pen width on each side of the origin, not a rectangle at the contour's
    // position: Width 2 with ForZoomScale 1000 gives 2 * 1000 / 1000 / 2 = 1, hence (-1, -1, 1,
    // 1).
    const double a = Pen.Width * Pen.ForZoomScale / 1000 / 2;
    rect.Init(-a, -a, a, a);
}

// The visitor is not called, since this painter holds no text.
bool TStdPainter::AcceptTextVisitor(TPainterTextVisitor&) {
    return false;
}

// ---- Painter types ----------------------------------------------------------------------

TStdPainterType::TStdPainterType() : TPainterType(PainterKindStandard, "Стандартный метод отображения") {}

TPainter* TStdPainterType::CreatePainter() const {
    return new TStdPainter;
}

// Goes by the object's class, not its kind number: null gives false, and a class derived from
// TStdPainter gives true.
bool TStdPainterType::IsPainterOfType(const TPainter* painter) const {
    return dynamic_cast<const TStdPainter*>(painter) != nullptr;
}

TTextPainterType::TTextPainterType() : TPainterType(PainterKindText, "Текстовый метод отображения") {}

TPainter* TTextPainterType::CreatePainter() const {
    return new TTextPainter;
}

bool TTextPainterType::IsPainterOfType(const TPainter* painter) const {
    return dynamic_cast<const TTextPainter*>(painter) != nullptr;
}

TSymbolPainterType::TSymbolPainterType() : TPainterType(PainterKindSymbol, "Символьный метод отображения") {}

TPainter* TSymbolPainterType::CreatePainter() const {
    return new TSymbolPainter;
}

bool TSymbolPainterType::IsPainterOfType(const TPainter* painter) const {
    return dynamic_cast<const TSymbolPainter*>(painter) != nullptr;
}

void AddStdPainterTypes(TPainterTypeList& types) {
    // Called only for its effect: the source exists before the symbol painter type, whose painters
    // start with a picture from it, can be used. The registry calls this function while being
    // made, so work on types here and not on PainterTypes().
    SymbolPictureSource();
    types.Register({new TStdPainterType, new TTextPainterType, new TSymbolPainterType});
}

void RegisterStdPainterTypes() {
    // The registry adds the standard types when it is made.
    static_cast<void>(PainterTypes());
}

TPictureSource& SymbolPictureSource() {
    // The lambda runs on the first call only, and later calls return the same object. It fills the
    // source through made; calling SymbolPictureSource() from inside it would re-enter the
    // unfinished initialisation.
    static const ComPtr<TPictureSource> source = [] {
        ComPtr<TPictureSource> made(new TPictureSource);
        made->Caption = "Рисунок";
        made->Filter = "Рисунки (*.alp)|*.alp|Все файлы (*.*)|*.*";
        made->DefaultExtension = "ali";
        made->PrefsKey = "SymbolEditor";
        RegisterStdFigureSources(*made);
        RegisterGridFigureSource(*made);
        return made;
    }();
    return *source;
}

// ---- Default painters ---------------------------------------------------------------------

ComPtr<TStdPainter> CreateDefaultStdPainter() {
    return ComPtr<TStdPainter>(new TStdPainter);
}

ComPtr<TTextPainter> CreateDefaultTextPainter() {
    ComPtr<TTextPainter> painter(new TTextPainter);
    // Only the font and text are set; Flags and BackColor keep the values a new painter has.
    painter->Font = MakeFontInfo("Arial", 0, 0, 10, 1.0, 0, 204);
    painter->Text = "Текст";
    return painter;
}

ComPtr<TSymbolPainter> CreateDefaultSymbolPainter() {
    ComPtr<TSymbolPainter> painter(new TSymbolPainter);
    painter->PaintMethod = 0;
    // The frame is a square of side 0.02 centred on the origin. PictureZoomScale stays 0, so the
    // picture is not scaled.
    painter->Picture().SetMargins(Geomet::TDRect{-0.01, -0.01, 0.01, 0.01});
    return painter;
}

} // namespace korvo
