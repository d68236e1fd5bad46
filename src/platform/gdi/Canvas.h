// A small drawing surface object over a device context, as the controls and
// painters use it: a pen, a brush and a font described by plain properties
// and made into canvas objects when a drawing call needs them, a copy mode
// for transfers, and the text sizes. TBitmap is a memory bitmap with its own
// canvas.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace korvo {

using TColor = uint32_t;
constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clRed = 0x0000FF, clNone = 0x1FFFFFFF;
constexpr TColor clBtnFace = 0xFF000000 | COLOR_BTNFACE, clBtnShadow = 0xFF000000 | COLOR_BTNSHADOW,
                 clBtnHighlight = 0xFF000000 | COLOR_BTNHIGHLIGHT, clWindow = 0xFF000000 | COLOR_WINDOW,
                 clWindowText = 0xFF000000 | COLOR_WINDOWTEXT;

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum class TPenMode {
    pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
    pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum class TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
constexpr uint8_t fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

// The mix mode of a pen mode.
int PenModeToRop2(TPenMode mode);

struct TCanvasPen {
    TPenStyle Style = TPenStyle::psSolid;
    TColor Color = clBlack;
    int Width = 1;
    TPenMode Mode = TPenMode::pmCopy;
    friend bool operator==(const TCanvasPen&, const TCanvasPen&) = default;
};

struct TCanvasBrush {
    TBrushStyle Style = TBrushStyle::bsSolid;
    TColor Color = clWhite;
    friend bool operator==(const TCanvasBrush&, const TCanvasBrush&) = default;
};

struct TCanvasFont {
    std::string Name = "Arial";
    int Height = -11; // pixels when negative
    uint8_t Style = 0;
    TColor Color = clBlack;
    uint8_t Charset = 1;
    int Orientation = 0; // tenths of a degree
    void SetSize(int points) { Height = -(points * 96 + 36) / 72; }
    int Size() const { return (-Height * 72 + 48) / 96; }
    friend bool operator==(const TCanvasFont&, const TCanvasFont&) = default;
};

class TCanvas {
public:
    explicit TCanvas(HDC dc = 0) : dc_(dc) {}
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    HDC Handle() const { return dc_; }
    void SetHandle(HDC dc);

    // The tools are read and changed in place; the next drawing call selects them.
    TCanvasPen& Pen() { return pen_; }
    TCanvasBrush& Brush() { return brush_; }
    TCanvasFont& Font() { return font_; }
    uint32_t CopyMode = SRCCOPY;

    // Makes the tools again on the next call (after RestoreDC, for example).
    void Refresh();
    // Selects the pen, brush and font into the device context now, as a
    // drawing call would; a later drawing call with the same tools leaves the
    // context's background and text settings as they are then.
    void RequireTools();

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(const TRect& r);
    void Ellipse(const TRect& r);
    void FillRect(const TRect& r);
    void FrameRect(const TRect& r);
    void Polygon(const std::vector<TPoint>& points);
    void Polyline(const std::vector<TPoint>& points);
    void TextOut(int x, int y, std::string_view text);
    TPoint TextExtent(std::string_view text);
    int TextWidth(std::string_view text) { return TextExtent(text).X; }
    int TextHeight(std::string_view text) { return TextExtent(text).Y; }
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& src);
    TColor Pixel(int x, int y) { return GetPixel(dc_, x, y); }
    void SetPixel(int x, int y, TColor color) { korvo::SetPixel(dc_, x, y, color); }

private:
    void RequirePen();
    void RequireBrush();
    void RequireFont();
    void Release();

    HDC dc_;
    TCanvasPen pen_;
    TCanvasBrush brush_;
    TCanvasFont font_;
    // What is selected now, to make the objects again only on a change.
    std::unique_ptr<TCanvasPen> selectedPen_;
    std::unique_ptr<TCanvasBrush> selectedBrush_;
    std::unique_ptr<TCanvasFont> selectedFont_;
    HPEN penHandle_ = 0;
    HBRUSH brushHandle_ = 0;
    HFONT fontHandle_ = 0;
};

// A memory bitmap (compatible colour, or monochrome) with its canvas.
class TBitmap {
public:
    TBitmap(int width, int height, bool monochrome = false);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    HBITMAP Handle() const { return bitmap_; }
    TCanvas& Canvas() { return *canvas_; }

private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ oldBitmap_;
    std::unique_ptr<TCanvas> canvas_;
};

} // namespace korvo
