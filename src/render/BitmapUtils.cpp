// Tiled transparent fills of device polygons: the memory-bitmap records, the
// fill rectangle on the tile grid, the scan-line form with its row edge
// lists and the path form with pattern brushes.
#include "render/BitmapUtils.h"

#include <algorithm>
#include <vector>

#include "render/DeviceInfos.h"
#include "render/GraphicUtils.h"

namespace korvo {

const uint8_t OsKind = 3;

bool PathFillAvailable(uint8_t osKind) {
    return osKind == 2 || osKind == 3;
}

// ---- Memory bitmaps

void CreateMemoryBitmap(MemoryBitmap& rec, HDC dc, int width, bool monochrome, int height) {
    ClearMemoryBitmap(rec);
    rec.Owned = true;
    rec.DC = CreateCompatibleDC(dc);
    try {
        rec.Bitmap = monochrome ? CreateCountedGdiBitmap(width, height, 1, 1, nullptr)
                                : CreateCountedCompatibleBitmap(dc, width, height);
    } catch (...) {
        DeleteDC(rec.DC);
        ClearMemoryBitmap(rec);
        throw;
    }
    rec.OldBitmap = SelectObject(rec.DC, rec.Bitmap);
}

void AttachMemoryBitmap(MemoryBitmap& rec, HDC dc, HBITMAP bitmap) {
    ClearMemoryBitmap(rec);
    rec.Bitmap = bitmap;
    rec.DC = CreateCompatibleDC(dc);
    rec.OldBitmap = SelectObject(rec.DC, bitmap);
}

void ReleaseMemoryDC(MemoryBitmap& rec) {
    if (!rec.DC) return;
    SelectObject(rec.DC, rec.OldBitmap);
    DeleteDC(rec.DC);
    rec.DC = 0;
    rec.OldBitmap = 0;
}

void FreeMemoryBitmap(MemoryBitmap& rec) {
    ReleaseMemoryDC(rec);
    if (rec.Owned) DeleteCountedGdiBitmap(rec.Bitmap);
    rec.Bitmap = 0;
    rec.Owned = false;
}

void ClearMemoryBitmap(MemoryBitmap& rec) {
    rec = MemoryBitmap{};
}

// ---- Fill rectangle

namespace {

// The largest grid line at or before edge on the grid of step through anchor.
int BitmapFillGridStart(int edge, int anchor, int step) {
    const int64_t offset = int64_t(edge) - anchor;
    int64_t rest = offset % step;
    if (rest < 0) rest += step;
    return int(int64_t(edge) - rest);
}

} // namespace

bool DevPointsFillRect(const TDeviceInfo& info, const TDevPoints& points, const TPoint& origin, int tileWidth,
                       int tileHeight, TRect& rect) {
    TRect bounds;
    if (tileWidth <= 0 || tileHeight <= 0 || !points.GetBounds(bounds)) return false;
    const TRect& device = info.DeviceRect();
    const TRect c{std::min(device.Left, device.Right), std::min(device.Top, device.Bottom),
                  std::max(device.Left, device.Right), std::max(device.Top, device.Bottom)};
    rect.Left = BitmapFillGridStart(c.Left, origin.X, tileWidth);
    rect.Top = BitmapFillGridStart(c.Top, origin.Y, tileHeight);
    rect.Right = std::min(bounds.Right, c.Right);
    rect.Bottom = std::min(bounds.Bottom, c.Bottom);
    return rect.Right >= rect.Left && rect.Bottom >= rect.Top;
}

// ---- Scan-line form

namespace {

__extension__ typedef __int128 TBitmapFillWide;

// For every row of the fill rectangle, the polygon edges that cross its
// pixel centre line: an edge from lower y ya to higher y yb is listed on the
// rows ya .. yb - 1 (horizontal edges on none). Entries are the index of the
// edge's first point in the polygon point array, 32-bit, so any buffer size
// works. Rows are kept one after another (Starts[k] .. Starts[k + 1]).
class TRowEdgeLists {
public:
    TRowEdgeLists(const TPolyPointList& polygons, int top, int bottom) : top_(top), bottom_(bottom) {
        starts_.assign(size_t(int64_t(bottom) - top + 2), 0);
        ForEachEdgeRows(polygons, [&](int32_t, int first, int last) {
            for (int y = first; y <= last; ++y) ++starts_[size_t(y - top_) + 1];
        });
        for (size_t k = 1; k < starts_.size(); ++k) starts_[k] += starts_[k - 1];
        edges_.resize(starts_.back());
        std::vector<size_t> next(starts_.begin(), starts_.end() - 1);
        ForEachEdgeRows(polygons, [&](int32_t index, int first, int last) {
            for (int y = first; y <= last; ++y) edges_[next[size_t(y - top_)]++] = index;
        });
    }

    const int32_t* Begin(int y) const { return edges_.data() + starts_[size_t(y - top_)]; }
    const int32_t* End(int y) const { return edges_.data() + starts_[size_t(y - top_) + 1]; }

private:
    template <class F> void ForEachEdgeRows(const TPolyPointList& polygons, F f) const {
        const TPoint* p = polygons.Points();
        int32_t start = 0;
        for (int32_t part = 0; part < polygons.PartCount(); ++part) {
            const int32_t count = polygons.PartCounts()[part];
            for (int32_t i = start; i + 1 < start + count; ++i) {
                const int ya = std::min(p[i].Y, p[i + 1].Y), yb = std::max(p[i].Y, p[i + 1].Y);
                const int first = std::max(ya, top_), last = std::min(yb - 1, bottom_);
                if (ya != yb && first <= last) f(i, first, last);
            }
            start += count;
        }
    }

    int top_, bottom_;
    std::vector<size_t> starts_;
    std::vector<int32_t> edges_;
};

// The first column whose pixel centre lies at or right of the edge's
// crossing with the centre line of row y (exact in integers).
int BitmapFillCrossing(const TPoint& p0, const TPoint& p1, int y) {
    const TPoint& a = p0.Y < p1.Y ? p0 : p1;
    const TPoint& b = p0.Y < p1.Y ? p1 : p0;
    const TBitmapFillWide dy = TBitmapFillWide(b.Y) - a.Y, dx = TBitmapFillWide(b.X) - a.X;
    const TBitmapFillWide num = (2 * (TBitmapFillWide(y) - a.Y) + 1) * dx - dy, den = 2 * dy;
    TBitmapFillWide q = num / den;
    if (num % den != 0 && num > 0) ++q;
    return int(a.X + q);
}

} // namespace

void FillDevPointsByScanLines(const TDeviceInfo& info, TCanvas& canvas, const TDevPoints& points,
                              const TPoint& origin, HBITMAP mask, HBITMAP image) {
    BITMAP tile;
    if (!image || !mask || !GetObject(image, tile)) return;
    TRect area;
    if (!DevPointsFillRect(info, points, origin, tile.bmWidth, tile.bmHeight, area)) return;
    const TRowEdgeLists rows(points.Polygons(), area.Top, area.Bottom);

    // Strips of the tiles side by side over the fill rectangle's width.
    const HDC dc = canvas.Handle();
    const int stripWidth = area.Right - area.Left + 1;
    TScopedMemoryBitmap colourStrip, monoStrip, imageSource, maskSource;
    CreateMemoryBitmap(colourStrip.Rec, dc, stripWidth, false, tile.bmHeight);
    CreateMemoryBitmap(monoStrip.Rec, dc, stripWidth, true, tile.bmHeight);
    AttachMemoryBitmap(imageSource.Rec, dc, image);
    AttachMemoryBitmap(maskSource.Rec, dc, mask);
    for (int x = 0; x < stripWidth; x += tile.bmWidth) {
        BitBlt(colourStrip.Rec.DC, x, 0, tile.bmWidth, tile.bmHeight, imageSource.Rec.DC, 0, 0, SRCCOPY);
        BitBlt(monoStrip.Rec.DC, x, 0, tile.bmWidth, tile.bmHeight, maskSource.Rec.DC, 0, 0, SRCCOPY);
    }

    const TPoint* p = points.Polygons().Points();
    std::vector<int> crossings;
    int t = 0;
    for (int y = area.Top; y <= area.Bottom; ++y, t = t + 1 == tile.bmHeight ? 0 : t + 1) {
        crossings.clear();
        for (const int32_t* e = rows.Begin(y); e != rows.End(y); ++e)
            crossings.push_back(BitmapFillCrossing(p[*e], p[*e + 1], y));
        std::sort(crossings.begin(), crossings.end());
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            const int x1 = std::max(crossings[k], area.Left), x2 = std::min(crossings[k + 1] - 1, area.Right);
            if (x2 < x1) continue;
            SetBkMode(dc, TRANSPARENT);
            SetBkColor(dc, clWhite);
            SetTextColor(dc, clBlack);
            SetROP2(dc, R2_COPYPEN);
            BitBlt(dc, x1, y, x2 - x1 + 1, 1, monoStrip.Rec.DC, x1 - area.Left, t, SRCAND);
            BitBlt(dc, x1, y, x2 - x1 + 1, 1, colourStrip.Rec.DC, x1 - area.Left, t, SRCPAINT);
        }
    }
}

// ---- Path form

namespace {

// A pattern brush selected into a DC while it lives; selected out and
// deleted when it goes.
class TBitmapFillBrush {
public:
    TBitmapFillBrush(HDC dc, HBITMAP pattern) : dc_(dc), brush_(CreatePatternBrush(pattern)) {
        old_ = SelectObject(dc_, brush_);
    }
    ~TBitmapFillBrush() {
        SelectObject(dc_, old_);
        DeleteObject(brush_);
    }
    TBitmapFillBrush(const TBitmapFillBrush&) = delete;
    TBitmapFillBrush& operator=(const TBitmapFillBrush&) = delete;

private:
    HDC dc_;
    HBRUSH brush_;
    HGDIOBJ old_ = 0;
};

// Puts the brush origin back and resets the canvas tools when it goes.
class TBitmapFillOrigin {
public:
    TBitmapFillOrigin(TCanvas& canvas, const TPoint& origin) : canvas_(canvas) {
        SetBrushOrgEx(canvas.Handle(), origin.X, origin.Y, &old_);
    }
    ~TBitmapFillOrigin() {
        SetBrushOrgEx(canvas_.Handle(), old_.X, old_.Y, nullptr);
        ResetCanvasTools(canvas_);
    }
    TBitmapFillOrigin(const TBitmapFillOrigin&) = delete;
    TBitmapFillOrigin& operator=(const TBitmapFillOrigin&) = delete;

private:
    TCanvas& canvas_;
    TPoint old_;
};

void BitmapFillPathPass(TCanvas& canvas, const TDevPoints& points, HBITMAP pattern, int rop2) {
    const HDC dc = canvas.Handle();
    BeginPath(dc);
    points.PaintShapes(canvas);
    EndPath(dc);
    TBitmapFillBrush brush(dc, pattern);
    SetROP2(dc, rop2);
    FillPath(dc);
}

} // namespace

void FillDevPointsByPath(const TDeviceInfo& info, TCanvas& canvas, const TDevPoints& points, const TPoint& origin,
                         HBITMAP mask, HBITMAP image) {
    BITMAP tile;
    if (!image || !mask || !GetObject(image, tile)) return;
    TRect area;
    if (!DevPointsFillRect(info, points, origin, tile.bmWidth, tile.bmHeight, area)) return;
    ResetCanvasTools(canvas);
    TBitmapFillOrigin brushOrigin(canvas, origin);
    BitmapFillPathPass(canvas, points, mask, R2_MASKPEN);
    BitmapFillPathPass(canvas, points, image, R2_MERGEPEN);
}

void FillDevPointsWithBitmaps(const TDeviceInfo& info, TCanvas& canvas, const TDevPoints& points, bool preferPath,
                              const TPoint& origin, HBITMAP mask, HBITMAP image) {
    if (points.Polygons().PartCount() == 0 || !image || !mask) return;
    if (preferPath && PathFillAvailable(OsKind)) FillDevPointsByPath(info, canvas, points, origin, mask, image);
    else FillDevPointsByScanLines(info, canvas, points, origin, mask, image);
}

} // namespace korvo
