// Painting large rasters: the georeference of a raster on the map, the
// pixel-to-device transform, the pixel window of the visible part, band
// painting through the DC's world transform (GDI) or a GDI+ graphics
// object, the visible part of a tile and the colour helpers.
#include "render/RasterFileProviders.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/Complex.h"
#include "geometry/Geometry.h"
#include "platform/gdi/GdiPlus.h"

namespace korvo {

using Geomet::TAffineTransform;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Bytes of section a band may take.
constexpr int64_t kLargeRasterBandBytes = 10000000;

// Trunc and Ceil held within 32 bits (NaN gives 0).
int32_t LargeRasterTrunc(double x) {
    // NaN is the one value unequal to itself. Clamping comes before the cast because converting a
    // double outside the range of int32_t is undefined behaviour.
    if (!(x == x)) return 0;
    return int32_t(std::clamp(std::trunc(x), double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// Rounds up so that a partly covered last pixel is included: an edge at 20.1 gives 21, exclusive.
int32_t LargeRasterCeil(double x) {
    if (!(x == x)) return 0;
    return int32_t(std::clamp(std::ceil(x), double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// The pixel window held inside the image.
TRect ClampToImage(TRect r, int32_t width, int32_t height) {
    // A window wholly outside the image comes out reversed, not moved: columns 120 to 130 of an
    // image 100 wide become 120 to 100, which EmptyPixelWindow then reports as empty.
    r.Left = std::max(r.Left, 0);
    r.Top = std::max(r.Top, 0);
    r.Right = std::min(r.Right, width);
    r.Bottom = std::min(r.Bottom, height);
    return r;
}

bool EmptyPixelWindow(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

// The two palette entries of a monochrome section and which is the lighter.
struct TMonochromePalette {
    // Either entry may be the lighter one, so the code goes by the indices Lighter and Darker and
    // not by the entry's position.
    RGBQUAD Entries[2];
    int Lighter = 0;
    int Darker = 1;

    // memoryDC has the section selected.
    explicit TMonochromePalette(HDC memoryDC) {
        GetDIBColorTable(memoryDC, 0, 2, Entries);
        // Equal weights make entry 0 the lighter, so the two indices always differ.
        Lighter = FirstColorIsLighter(Entries[0], Entries[1]) ? 0 : 1;
        Darker = 1 - Lighter;
    }
    // lighter and darker put in place for a copy, the section's own entries back after it.
    template <class Copy> void CopyWith(HDC memoryDC, RGBQUAD lighter, RGBQUAD darker, Copy&& copy) const {
        // The colours change through the section's colour table; its bits stay as they are. The
        // copy has to run between the two SetDIBColorTable calls, and memoryDC must still have the
        // same section selected.
        RGBQUAD table[2];
        table[Lighter] = lighter;
        table[Darker] = darker;
        SetDIBColorTable(memoryDC, 0, 2, table);
        copy();
        SetDIBColorTable(memoryDC, 0, 2, Entries);
    }
};

constexpr RGBQUAD kQuadWhite{255, 255, 255, 0};
constexpr RGBQUAD kQuadBlack{0, 0, 0, 0};

// Reads the palette of a monochrome section through a memory DC of dc.
TMonochromePalette SectionPalette(HDC dc, const TRasterFileDib& dib) {
    // For the GDI+ path, which has no memory DC of its own. The old bitmap goes back before the DC
    // is deleted, which frees the section for other use; the entries are held by value and outlive
    // the DC.
    const HDC memoryDC = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memoryDC, dib.Section());
    TMonochromePalette palette(memoryDC);
    SelectObject(memoryDC, old);
    DeleteDC(memoryDC);
    return palette;
}

} // namespace

// ---- TLargeRaster ----

TLargeRaster::TLargeRaster(TKorvoRasterFileProvider& provider, const std::string& path)
    : provider_(provider), rasterFile_(provider.OpenRasterFile(path)) {}

// Turns the upward row count of pixelRect into rows from the top. With an image 1000 rows high,
// Top 900 and Bottom 200 give pixTop_ 100 and pixHeight_ 700. The differences are taken in 64 bits
// so that extreme coordinates do not overflow.
void TLargeRaster::SetGeoreference(const TDRect& mapRect, const TRect& pixelRect, uint8_t orientation) {
    mapRect_ = mapRect;
    mapRect_.Normalize();
    orientation_ = orientation;
    const int64_t width = GetWidth();
    const int64_t height = GetHeight();
    int64_t left = pixelRect.Left;
    int64_t top = height - pixelRect.Top;
    int64_t pixWidth = int64_t(pixelRect.Right) - pixelRect.Left;
    int64_t pixHeight = int64_t(pixelRect.Top) - pixelRect.Bottom;
    // left and top are clamped first, because the limits of the width and height depend on them. A
    // reversed pixelRect ends with an extent of 0.
    left = std::clamp<int64_t>(left, 0, width);
    top = std::clamp<int64_t>(top, 0, height);
    pixWidth = std::clamp<int64_t>(pixWidth, 0, width - left);
    pixHeight = std::clamp<int64_t>(pixHeight, 0, height - top);
    pixLeft_ = int32_t(left);
    pixTop_ = int32_t(top);
    pixWidth_ = int32_t(pixWidth);
    pixHeight_ = int32_t(pixHeight);
}

// Three corners of the pixel window (a top right, b top left, c bottom left) are paired with the
// device positions of the matching map corners, which fixes the affine transform. It covers the
// whole window, not just the visible part, so bands can be drawn at their own image coordinates.
bool TLargeRaster::BuildTransform(const TPaintParams& params, TAffineTransform& transform) const {
    const TPoint a{pixLeft_ + pixWidth_, pixTop_};
    const TPoint b{pixLeft_, pixTop_};
    const TPoint c{pixLeft_, pixTop_ + pixHeight_};
    const TDeviceInfo& info = *params.DeviceInfo;
    const TPoint tr = info.WorldToDevice(mapRect_.MaxXMaxY());
    const TPoint br = info.WorldToDevice(mapRect_.MaxXMinY());
    const TPoint bl = info.WorldToDevice(mapRect_.MinXMinY());
    const TPoint tl = info.WorldToDevice(mapRect_.MinXMaxY());
    transform.Init();
    switch (orientation_) {
    case 0:
        // Corners that fall on one device point leave the raster without width or height on the
        // device, and no usable transform exists.
        if (tr == tl || tl == bl) return false;
        return transform.InitBy3IntPointPairs(a, b, c, tr, tl, bl);
    case 1:
        if (tr == br || br == bl) return false;
        // The image lies turned: its top left pixel goes to the bottom right map corner, its top
        // right pixel to the top right corner and its bottom left pixel to the bottom left corner.
        return transform.InitBy3IntPointPairs(a, b, c, tr, br, bl);
    default:
        return false;
    }
}

// Measures the rectangle from the image's left and top edges in world units, then scales to
// pixels. Callers must rule out a map rectangle of zero width or height first, since both extents
// are divisors.
void TLargeRaster::GetPixelRect(const TDRect& r, TRect& pixelRect) const {
    double along = 0, across = 0;        // the map's extents along the image's columns and rows
    double fromLeft = 0, fromRight = 0;  // R's column span, in world units from the image's left edge
    double fromTop = 0, fromBottom = 0;  // R's row span, in world units from the image's top edge
    switch (orientation_) {
    case 0:
        along = mapRect_.Width();
        across = mapRect_.Height();
        fromLeft = r.X1 - mapRect_.X1;
        fromRight = r.X2 - mapRect_.X1;
        fromTop = mapRect_.Y2 - r.Y2;
        fromBottom = mapRect_.Y2 - r.Y1;
        break;
    case 1:
        along = mapRect_.Height();
        across = mapRect_.Width();
        // Columns grow with Y here, and rows grow from the right edge of the map towards the left.
        fromLeft = r.Y1 - mapRect_.Y1;
        fromRight = r.Y2 - mapRect_.Y1;
        fromTop = mapRect_.X2 - r.X2;
        fromBottom = mapRect_.X2 - r.X1;
        break;
    default:
        // Any other orientation leaves pixelRect as the caller passed it.
        return;
    }
    const double sx = pixWidth_ / along;
    const double sy = pixHeight_ / across;
    // Left and top round down, right and bottom up, so partly covered pixels are included. For a
    // map 100 wide shown by 1000 columns sx is 10, and X from 12.34 to 20.01 gives columns 123 to
    // 201, plus pixLeft_.
    pixelRect.Left = LargeRasterTrunc(fromLeft * sx) + pixLeft_;
    pixelRect.Top = LargeRasterTrunc(fromTop * sy) + pixTop_;
    pixelRect.Right = std::min(LargeRasterCeil(fromRight * sx) + pixLeft_, pixLeft_ + pixWidth_);
    pixelRect.Bottom = std::min(LargeRasterCeil(fromBottom * sy) + pixTop_, pixTop_ + pixHeight_);
}

// A point on the right or bottom edge of the image gives the index just past the window: with 1000
// columns from 0, the far edge gives 1000. For an orientation other than 0 or 1 pixel is left
// unchanged.
void TLargeRaster::WorldToPixel(const TDPoint& p, TPoint& pixel) const {
    if (orientation_ == 0) {
        pixel.X = LargeRasterTrunc((p.X - mapRect_.X1) * pixWidth_ / mapRect_.Width()) + pixLeft_;
        pixel.Y = LargeRasterTrunc((mapRect_.Y2 - p.Y) * pixHeight_ / mapRect_.Height()) + pixTop_;
    } else if (orientation_ == 1) {
        pixel.X = LargeRasterTrunc((p.Y - mapRect_.Y1) * pixWidth_ / mapRect_.Height()) + pixLeft_;
        pixel.Y = LargeRasterTrunc((mapRect_.X2 - p.X) * pixHeight_ / mapRect_.Width()) + pixTop_;
    }
}

int32_t TLargeRaster::GetRowsPerBand(const TRect& pixelRect) const {
    const int64_t width = std::abs(int64_t(pixelRect.Right) - pixelRect.Left);
    // Rows of a section are padded to four bytes. With 24 bits and 1001 columns, 24024 bits take
    // 751 units of 32 bits, or 3004 bytes, which gives 3328 rows per band.
    const int64_t rowBytes = ((int64_t(RasterFile().GetBitsPerPixel()) * width + 31) / 32) * 4;
    // A row wider than a band still makes a band of one row.
    if (rowBytes <= 0) return 1;
    return int32_t(std::max<int64_t>(kLargeRasterBandBytes / rowBytes, 1));
}

void TLargeRaster::Paint(const TPaintParams& params, const TDRect& visibleRect, bool transparent, TColor color) {
    TAffineTransform transform;
    // The extents are tested here because GetPixelRect divides by them.
    if (!BuildTransform(params, transform) || mapRect_.Width() == 0 || mapRect_.Height() == 0) return;
    TRect pixelRect;
    GetPixelRect(visibleRect, pixelRect);
    pixelRect = ClampToImage(pixelRect, GetWidth(), GetHeight());
    if (EmptyPixelWindow(pixelRect)) return;
    // A window of one pixel needs its own path: BeginPaint treats such a window as done and draws
    // nothing.
    if (pixelRect.Right - pixelRect.Left == 1 && pixelRect.Bottom - pixelRect.Top == 1) {
        PaintSinglePixel(params, pixelRect, transparent, color);
    } else if (RasterProgramOptions().UseGdiPlus) {
        PaintBandsGdiPlus(params, transform, pixelRect, transparent, color);
    } else {
        // The painter works out its own transform and window from visibleRect; the ones above only
        // choose the path.
        const ComPtr<TLargeRasterPainter> painter(new TLargeRasterPainter(*this, transparent, color));
        painter->BeginPaint(params, visibleRect);
        try {
            while (!painter->PaintNextBand()) {
            }
        } catch (...) {
            // The caller's DC gets its state back before the exception goes on.
            painter->EndPaint();
            throw;
        }
        painter->EndPaint();
    }
}

void TLargeRaster::PaintSinglePixel(const TPaintParams& params, const TRect& pixelRect, bool transparent,
                                    TColor color) {
    const std::unique_ptr<TRasterFileDib> dib = RasterFile().GetDibSection(pixelRect.Left, pixelRect.Top, 1, 1, {});
    if (!dib) return;
    const TColorRef pixel = dib->GetPixelColor(0, 0);
    if (IsMonochromeDib(*dib) && transparent && pixel != ColorToRGB(color)) return;
    ContoursAndComplex::TBorrowedContour contour;
    // The rectangle is drawn in world coordinates through the contour painting, so this path sets
    // no world transform on the DC. Pen and brush share the pixel's colour.
    contour->AddRect(mapRect_, true);
    PaintParamsDrawWorldContour(params, *contour, MakePenInfo(kPenStyleSolid, pixel, kPenModeCopy, 0, 1.0),
                                MakeBrushInfo(kBrushStyleSolid, pixel, 0, 0));
}

void TLargeRaster::PaintBandsGdiPlus(const TPaintParams& params, const TAffineTransform& transform,
                                     const TRect& pixelRect, bool transparent, TColor color) {
    const HDC dc = params.Canvas->Handle();
    gdiplus::Graphics graphics(dc);
    const Geomet::TAffineMatrix m = transform.GetMatrix();
    // The GDI+ matrix takes m11, m12, m21, m22, dx, dy, which is why C comes before B.
    float elements[6] = {float(m.A), float(m.C), float(m.B), float(m.D), float(m.Tx), float(m.Ty)};
    if (GetDeviceCaps(dc, TECHNOLOGY) == DT_RASPRINTER) {
        // On a printer of 600 dots per inch, 600 / 96 = 6.25 rounds to 6, and all six elements,
        // the offsets included, are divided by 6. Below 48 dots per inch the ratio is 0 and the
        // division is skipped.
        const long ratio = std::lround(GetDeviceCaps(dc, LOGPIXELSX) / 96.0);
        if (ratio > 0)
            for (float& e : elements) e /= float(ratio);
    }
    graphics.SetTransform(gdiplus::Matrix(elements[0], elements[1], elements[2], elements[3], elements[4], elements[5]));
    const int32_t rowsPerBand = GetRowsPerBand(pixelRect);
    const int32_t width = pixelRect.Right - pixelRect.Left;
    // Declared outside the loop: the colour mapping set up on the first band serves the later ones
    // too.
    gdiplus::ImageAttributes attributes;
    for (int32_t top = pixelRect.Top; top < pixelRect.Bottom;) {
        const int32_t rows = std::min(rowsPerBand, pixelRect.Bottom - top);
        const std::unique_ptr<TRasterFileDib> dib = RasterFile().GetDibSection(pixelRect.Left, top, width, rows, {});
        // Bands drawn so far stay on the device.
        if (!dib) return;
        if (top == pixelRect.Top && IsMonochromeDib(*dib)) {
            const TMonochromePalette palette = SectionPalette(dc, *dib);
            const auto lighter = gdiplus::Color::FromArgb(RGBQuadToARGB(palette.Entries[palette.Lighter]));
            const auto darker = gdiplus::Color::FromArgb(RGBQuadToARGB(palette.Entries[palette.Darker]));
            const auto mapped = gdiplus::Color::FromArgb(ColorToARGB(color));
            if (transparent) {
                // The key range from lighter to lighter leaves out just that colour, so only the
                // darker one needs an entry in the remap table.
                attributes.SetColorKey(lighter, lighter);
                const gdiplus::ColorMap map{darker, mapped};
                attributes.SetRemapTable(1, &map);
            } else {
                // The lighter colour turns white, as on the GDI path.
                const gdiplus::ColorMap map[2] = {{darker, mapped}, {lighter, gdiplus::Color(255, 255, 255)}};
                attributes.SetRemapTable(2, map);
            }
        }
        const gdiplus::Bitmap bitmap(reinterpret_cast<const BITMAPINFO*>(dib->Info()), dib->Bits());
        // The destination is in image pixels, which the transform set above takes to the device.
        // In the source the wanted columns begin at XOffset.
        graphics.DrawImage(bitmap, gdiplus::RectF{float(pixelRect.Left), float(top), float(width), float(rows)},
                           float(dib->XOffset()), 0, float(width), float(rows), gdiplus::UnitPixel, &attributes);
        top += rows;
    }
}

// ---- TLargeRasterPainter ----

TLargeRasterPainter::TLargeRasterPainter(TLargeRaster& raster, bool transparent, TColor color)
    : raster_(raster), transparent_(transparent), color_(color), useTransparentBlt_(IsWindows2000OrLater()) {}

TLargeRasterPainter::~TLargeRasterPainter() {
    // Covers a painter released between BeginPaint and EndPaint; EndPaint clears both handles, so
    // it is not run twice.
    if (memoryDC_) EndPaint();
}

void TLargeRasterPainter::BeginPaint(const TPaintParams& params, const TDRect& visibleRect) {
    dc_ = params.Canvas->Handle();
    memoryDC_ = CreateCompatibleDC(dc_);
    // Saved before anything is changed. The early returns below come after this, so every
    // BeginPaint needs its EndPaint, even when there is nothing to paint.
    savedDC_ = SaveDC(dc_);
    const TDRect& mapRect = raster_.MapRect();
    if (!raster_.BuildTransform(params, transform_) || mapRect.Width() == 0 || mapRect.Height() == 0) {
        // Final for this painter: done_ is not cleared again, so later slices paint nothing.
        done_ = true;
        return;
    }
    // Later slices keep the window and go on from the current band, whatever visibleRect they
    // pass; only the DC and the transform are taken anew.
    if (!started_) {
        started_ = true;
        TRect window;
        raster_.GetPixelRect(visibleRect, window);
        // One more pixel on each side, as far as the image goes: columns 123 to 201 become 122 to
        // 202, while a window starting at column 0 still starts there.
        window.Left -= 1;
        window.Top -= 1;
        window.Right += 1;
        window.Bottom += 1;
        pixelRect_ = ClampToImage(window, raster_.GetWidth(), raster_.GetHeight());
        if (EmptyPixelWindow(pixelRect_) ||
            (pixelRect_.Right - pixelRect_.Left == 1 && pixelRect_.Bottom - pixelRect_.Top == 1)) {
            done_ = true;
            return;
        }
        rowsPerBand_ = raster_.GetRowsPerBand(pixelRect_);
        // Left and right stay fixed from here on. Top marks the next row to read, and
        // PaintNextBand sets Bottom.
        band_ = pixelRect_;
    }
    if (done_) return;
    // SetWorldTransform fails unless the DC is in the advanced graphics mode, so this comes first.
    SetGraphicsMode(dc_, GM_ADVANCED);
    SetWorldTransformFromMatrix(dc_, transform_);
}

bool TLargeRasterPainter::PaintNextBand(const TRasterCancelQuery& onCancel) {
    // Outside a BeginPaint and EndPaint pair nothing is painted, and the answer is false unless
    // the painter is already done.
    if (done_ || !started_ || !memoryDC_) return done_;
    if (band_.Top < pixelRect_.Bottom) {
        // The last band takes what is left: 1000 rows at 300 per band are painted as 300, 300, 300
        // and 100.
        band_.Bottom = band_.Top + std::min(rowsPerBand_, pixelRect_.Bottom - band_.Top);
        const int32_t rows = band_.Bottom - band_.Top;
        const std::unique_ptr<TRasterFileDib> dib =
            raster_.RasterFile().GetDibSection(band_.Left, band_.Top, band_.Right - band_.Left, rows, onCancel);
        if (!dib) return false;
        DrawBand(*dib, rows);
        // Moved on only after drawing, so a read that gave no section or an exception leaves the
        // same band for the next call.
        band_.Top = band_.Bottom;
    }
    done_ = band_.Top >= pixelRect_.Bottom;
    return done_;
}

void TLargeRasterPainter::DrawBand(const TRasterFileDib& dib, int32_t rows) {
    const HGDIOBJ old = SelectObject(memoryDC_, dib.Section());
    // The mode stays set on the DC until EndPaint restores the saved state.
    SetStretchBltMode(dc_, HALFTONE);
    const int32_t width = band_.Right - band_.Left;
    const auto blit = [&](uint32_t rop) {
        // Returned as a callable so that CopyWith can run it while the palette is changed. rop is
        // captured by value because it is a parameter of the outer lambda and is gone by the time
        // of the call.
        return [&, rop] { BitBlt(dc_, band_.Left, band_.Top, width, rows, memoryDC_, dib.XOffset(), 0, rop); };
    };
    if (!IsMonochromeDib(dib)) {
        // Sections that are not monochrome are copied as they are; the transparent flag and the
        // colour have no effect on them.
        blit(SRCCOPY)();
    } else {
        const TMonochromePalette palette(memoryDC_);
        const RGBQUAD color = ColorToRGBQuad(color_);
        if (!transparent_) {
            palette.CopyWith(memoryDC_, kQuadWhite, color, blit(SRCCOPY));
        } else if (useTransparentBlt_) {
            const RGBQUAD lighter = palette.Entries[palette.Lighter];
            // The lighter entry keeps its own colour and serves as the key that TransparentBlt
            // leaves out; only the darker entry takes the painting colour.
            palette.CopyWith(memoryDC_, lighter, color, [&] {
                TransparentBlt(dc_, band_.Left, band_.Top, width, rows, memoryDC_, dib.XOffset(), 0, width, rows,
                               RGB(lighter.rgbRed, lighter.rgbGreen, lighter.rgbBlue));
            });
        } else {
            // ANDing with white keeps the destination and with black clears it, so the darker
            // pixels become 0. The second pass ORs the colour into those and black into the rest,
            // which changes nothing there. For black the first pass is already the result.
            palette.CopyWith(memoryDC_, kQuadWhite, kQuadBlack, blit(SRCAND));
            if (ColorToRGB(color_) != 0) palette.CopyWith(memoryDC_, kQuadBlack, color, blit(SRCPAINT));
        }
    }
    // A bitmap cannot be deleted while it is selected into a DC, and the caller frees the section
    // right after this.
    SelectObject(memoryDC_, old);
}

void TLargeRasterPainter::EndPaint() {
    // Undoes the world transform and the stretch mode along with the rest of the saved state.
    if (dc_) RestoreDC(dc_, savedDC_);
    if (memoryDC_) DeleteDC(memoryDC_);
    dc_ = 0;
    memoryDC_ = 0;
}

// ---- The visible part of a tile ----

bool GetVisibleRasterRect(const TPaintParams& params, const TDRect& tabletRect, TDRect& visibleRect) {
    const TDeviceInfo& info = *params.DeviceInfo;
    ContoursAndComplex::TBorrowedContour area;
    // The paper rectangle is taken back to world coordinates, where it may be a turned
    // quadrilateral; hence the point and edge tests below instead of a plain rectangle
    // intersection.
    area->AddRect(info.PaperBounds(), true);
    info.Projection().InverseContour(*area);
    constexpr double kTolerance = 1e-9;
    const TDPoint corners[4] = {tabletRect.MinXMinY(), tabletRect.MaxXMinY(), tabletRect.MaxXMaxY(),
                                tabletRect.MinXMaxY()};
    TDPoint vertices[4];
    for (int i = 0; i < 4; ++i) vertices[i] = area->GetCommandPoint(i);

    bool cornersInside = true;
    for (const TDPoint& c : corners) cornersInside = cornersInside && area->LocatePoint(c, kTolerance) != 0;
    // All four corners of the tile lie on the paper, so the whole tile is visible.
    if (cornersInside) {
        visibleRect = tabletRect;
        return true;
    }
    // The reverse case: the paper lies within the tile, and the world bounds of the paper are the
    // answer.
    if (std::all_of(std::begin(vertices), std::end(vertices),
                    [&](const TDPoint& v) { return tabletRect.ContainsPoint(v); })) {
        visibleRect = info.Projection().InverseRect(info.PaperBounds());
        return true;
    }
    // For a partial overlap, collects the tile corners on the paper, the crossings of the edges
    // and the paper corners inside the tile. The outline of the common area has its corners among
    // these points.
    std::vector<TDPoint> points;
    for (const TDPoint& c : corners)
        if (area->LocatePoint(c, kTolerance) != 0) points.push_back(c);
    Geometry::TEdgeIntersector context;
    Geometry::SetIntersectTolerance(context, kTolerance);
    for (int i = 0; i < 4; ++i) {
        // The index modulo 4 closes the ring: the last edge runs from corner 3 back to corner 0.
        const Geomet::TDSegment edge{corners[i], corners[(i + 1) % 4]};
        for (int j = 0; j < 4; ++j) {
            const Geomet::TDSegment side{vertices[j], vertices[(j + 1) % 4]};
            const int32_t kind = Geometry::IntersectSegments(context, edge, side);
            if (kind == Geometry::ikNone) continue;
            points.push_back(context.Point1);
            // Edges that overlap along a stretch give both of its ends.
            if (kind == Geometry::ikTwoPoints || kind == Geometry::ikStretch) points.push_back(context.Point2);
        }
    }
    for (const TDPoint& v : vertices)
        if (tabletRect.ContainsPoint(v)) points.push_back(v);
    // No common point means that the tile is off the paper; visibleRect is left unset.
    if (points.empty()) return false;
    // The bounding rectangle of the points, so for a turned map it can take in more than is really
    // visible.
    visibleRect.InitByPointArray(points);
    return true;
}

// ---- Colours ----

RGBQUAD ColorToRGBQuad(TColor color) {
    const COLORREF rgb = ColorToRGB(color);
    // A COLORREF has red in its low byte while an RGBQUAD begins with blue, so the channels are
    // listed in reverse.
    return RGBQUAD{GetBValue(rgb), GetGValue(rgb), GetRValue(rgb), 0};
}

uint32_t SwapRedBlue(uint32_t color) {
    // Green and the top byte stay in place: 0x00112233 becomes 0x00332211. A second call gives the
    // first value back.
    return (color & 0xFF00FF00u) | ((color & 0xFF) << 16) | ((color >> 16) & 0xFF);
}

uint32_t ColorToARGB(TColor color) {
    // Pure red, 0x0000FF as a COLORREF, becomes 0xFFFF0000. The mask drops the top byte before the
    // opaque alpha is put in.
    return 0xFF000000u | SwapRedBlue(ColorToRGB(color) & 0xFFFFFF);
}

uint32_t RGBQuadToARGB(const RGBQUAD& quad) {
    // The same byte order as ColorToARGB, so PaintBandsGdiPlus can pair palette entries with the
    // painting colour in one remap table.
    return 0xFF000000u | uint32_t(quad.rgbRed) << 16 | uint32_t(quad.rgbGreen) << 8 | quad.rgbBlue;
}

int32_t ColorWeight(const RGBQUAD& quad) {
    // At most 3 * 255 * 255 = 195075, far within 32 bits.
    return int32_t(quad.rgbRed) * quad.rgbRed + int32_t(quad.rgbGreen) * quad.rgbGreen +
           int32_t(quad.rgbBlue) * quad.rgbBlue;
}

bool FirstColorIsLighter(const RGBQUAD& first, const RGBQUAD& second) {
    // On equal weights both argument orders answer true; TMonochromePalette therefore asks once
    // and derives the darker index from the answer.
    return ColorWeight(first) >= ColorWeight(second);
}

bool IsWindows2000OrLater() {
    // Sets the starting value of the painter's TransparentBlt choice, which SetUseTransparentBlt
    // can still change.
    return true;
}

} // namespace korvo
