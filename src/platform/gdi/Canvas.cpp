// The canvas object: makes its pen, brush and font into canvas objects when a
// drawing call needs them (only when they changed) and deletes them when it
// lets the device context go.
#include "platform/gdi/Canvas.h"

#include <QImage>

#include "platform/Exceptions.h"

namespace korvo {

int PenModeToRop2(TPenMode mode) {
    static const int kCanvasRop2[] = {R2_BLACK,       R2_WHITE,    R2_NOP,        R2_NOT,       R2_COPYPEN,
                                      R2_NOTCOPYPEN,  R2_MERGEPENNOT, R2_MASKPENNOT, R2_MERGENOTPEN, R2_MASKNOTPEN,
                                      R2_MERGEPEN,    R2_NOTMERGEPEN, R2_MASKPEN,  R2_NOTMASKPEN, R2_XORPEN,
                                      R2_NOTXORPEN};
    return kCanvasRop2[static_cast<int>(mode)];
}

TCanvas::~TCanvas() { Release(); }

void TCanvas::SetHandle(HDC dc) {
    if (dc == dc_) return;
    Release();
    dc_ = dc;
}

void TCanvas::Release() {
    if (dc_) {
        if (penHandle_) SelectObject(dc_, GetStockObject(BLACK_PEN));
        if (brushHandle_) SelectObject(dc_, GetStockObject(WHITE_BRUSH));
        if (fontHandle_) SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    }
    for (HGDIOBJ* handle : {&penHandle_, &brushHandle_, &fontHandle_}) {
        if (*handle) DeleteObject(*handle);
        *handle = 0;
    }
    selectedPen_.reset();
    selectedBrush_.reset();
    selectedFont_.reset();
}

void TCanvas::Refresh() {
    selectedPen_.reset();
    selectedBrush_.reset();
    selectedFont_.reset();
}

namespace {

void CanvasReplace(HDC dc, HGDIOBJ& held, HGDIOBJ made) {
    SelectObject(dc, made);
    if (held) DeleteObject(held);
    held = made;
}

} // namespace

void TCanvas::RequirePen() {
    if (!dc_) throw EInvalidOperation("Canvas does not allow drawing");
    if (!selectedPen_ || !(*selectedPen_ == pen_)) {
        CanvasReplace(dc_, penHandle_, CreatePen(static_cast<int>(pen_.Style), pen_.Width, pen_.Color));
        selectedPen_ = std::make_unique<TCanvasPen>(pen_);
    }
    SetROP2(dc_, PenModeToRop2(pen_.Mode));
}

void TCanvas::RequireBrush() {
    if (!dc_) throw EInvalidOperation("Canvas does not allow drawing");
    if (!selectedBrush_ || !(*selectedBrush_ == brush_)) {
        HBRUSH made;
        switch (brush_.Style) {
        case TBrushStyle::bsSolid: made = CreateSolidBrush(brush_.Color); break;
        case TBrushStyle::bsClear: made = CreateBrushIndirect(LOGBRUSH{BS_NULL, 0, 0}); break;
        default: made = CreateHatchBrush(static_cast<int>(brush_.Style) - 2, brush_.Color); break;
        }
        CanvasReplace(dc_, brushHandle_, made);
        selectedBrush_ = std::make_unique<TCanvasBrush>(brush_);
        // Only when the brush is made: a solid brush paints an opaque
        // background of its colour; hatches and a clear brush let it through
        // until the caller says otherwise.
        if (brush_.Style == TBrushStyle::bsSolid) {
            SetBkColor(dc_, brush_.Color);
            SetBkMode(dc_, OPAQUE);
        } else {
            SetBkMode(dc_, TRANSPARENT);
        }
    }
}

void TCanvas::RequireTools() {
    RequirePen();
    RequireBrush();
    RequireFont();
}

void TCanvas::RequireFont() {
    if (!dc_) throw EInvalidOperation("Canvas does not allow drawing");
    if (!selectedFont_ || !(*selectedFont_ == font_)) {
        LOGFONT log;
        log.lfHeight = font_.Height;
        log.lfWeight = (font_.Style & fsBold) ? FW_BOLD : FW_NORMAL;
        log.lfItalic = (font_.Style & fsItalic) ? 1 : 0;
        log.lfUnderline = (font_.Style & fsUnderline) ? 1 : 0;
        log.lfStrikeOut = (font_.Style & fsStrikeOut) ? 1 : 0;
        log.lfCharSet = font_.Charset;
        log.lfEscapement = log.lfOrientation = font_.Orientation;
        log.lfFaceName = font_.Name;
        CanvasReplace(dc_, fontHandle_, CreateFontIndirect(log));
        selectedFont_ = std::make_unique<TCanvasFont>(font_);
    }
    SetTextColor(dc_, font_.Color);
}

void TCanvas::MoveTo(int x, int y) {
    RequirePen();
    MoveToEx(dc_, x, y, nullptr);
}

void TCanvas::LineTo(int x, int y) {
    RequirePen();
    RequireBrush();
    korvo::LineTo(dc_, x, y);
}

void TCanvas::Rectangle(const TRect& r) {
    RequirePen();
    RequireBrush();
    korvo::Rectangle(dc_, r.Left, r.Top, r.Right, r.Bottom);
}

void TCanvas::Ellipse(const TRect& r) {
    RequirePen();
    RequireBrush();
    korvo::Ellipse(dc_, r.Left, r.Top, r.Right, r.Bottom);
}

void TCanvas::FillRect(const TRect& r) {
    RequireBrush();
    korvo::FillRect(dc_, r, brushHandle_);
}

void TCanvas::FrameRect(const TRect& r) {
    RequireBrush();
    korvo::FrameRect(dc_, r, brushHandle_);
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
    RequirePen();
    RequireBrush();
    korvo::Polygon(dc_, points.data(), int(points.size()));
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
    RequirePen();
    RequireBrush();
    korvo::Polyline(dc_, points.data(), int(points.size()));
}

void TCanvas::TextOut(int x, int y, std::string_view text) {
    RequireFont();
    RequireBrush();
    korvo::TextOut(dc_, x, y, text);
}

TPoint TCanvas::TextExtent(std::string_view text) {
    RequireFont();
    TPoint size;
    GetTextExtentPoint32(dc_, text, size);
    return size;
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& src) {
    // Monochrome sources take the text and background colours of this canvas.
    RequireFont();
    RequireBrush();
    source.RequireBrush();
    StretchBlt(dc_, dest.Left, dest.Top, dest.Right - dest.Left, dest.Bottom - dest.Top, source.Handle(), src.Left,
               src.Top, src.Right - src.Left, src.Bottom - src.Top, CopyMode);
}

TBitmap::TBitmap(int width, int height, bool monochrome) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(0);
    bitmap_ = 0;
    oldBitmap_ = 0;
    try {
        bitmap_ = monochrome ? CreateBitmap(width, height, 1, 1, nullptr) : CreateCompatibleBitmap(0, width, height);
        oldBitmap_ = SelectObject(dc_, bitmap_);
        canvas_ = std::make_unique<TCanvas>(dc_);
    } catch (...) {
        // The destructor does not run for a half-made bitmap: its handles go here.
        if (oldBitmap_) SelectObject(dc_, oldBitmap_);
        DeleteDC(dc_);
        if (bitmap_) DeleteObject(bitmap_);
        throw;
    }
}

TBitmap::~TBitmap() {
    canvas_.reset();
    SelectObject(dc_, oldBitmap_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
}

} // namespace korvo
