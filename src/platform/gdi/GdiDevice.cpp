// Device contexts: creation over an image or as memory contexts, selection of
// objects, the saved-state stack, the drawing attributes, the world
// transform, clipping and the device capabilities.
#include <QPainter>

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/GdiPaint.h"

namespace korvo {

using namespace gdi;

// Keeps the state that drawing reads from a device context: the selected objects, colours and
// modes, world transform, clip and path. Calls look up the context by handle and work on its
// State, which SaveDC copies whole and RestoreDC puts back; the path and the realised palette
// colours lie outside State, so a restore leaves them alone. A bitmap's SelectedIn count follows
// its selection, so creating, selecting, restoring and deleting must each keep it balanced. The
// clip is held in device pixels, and when unset it stands for the whole surface. Path calls run in
// order: BeginPath, EndPath, then SelectClipPath or PathToRegion, which use the path up.
void gdi::SelectGdiDefaults(TGdiDC& dc) {
    dc.State.Pen = LookupPen(GetStockObject(BLACK_PEN));
    dc.State.PenHandle = GetStockObject(BLACK_PEN);
    dc.State.Brush = LookupBrush(GetStockObject(WHITE_BRUSH));
    dc.State.BrushHandle = GetStockObject(WHITE_BRUSH);
    dc.State.Font = LookupFont(GetStockObject(SYSTEM_FONT));
    dc.State.FontHandle = GetStockObject(SYSTEM_FONT);
    dc.State.Palette = LookupPalette(GetStockObject(DEFAULT_PALETTE));
    dc.State.PaletteHandle = GetStockObject(DEFAULT_PALETTE);
}

namespace {

// The one-pixel monochrome bitmap every memory context starts with.
HBITMAP GdiDefaultBitmap() {
    // Made on first use and shared by the memory contexts. The Stock mark exempts it from the
    // check in SelectObject that refuses a bitmap already selected elsewhere, so many contexts can
    // hold it at once.
    static const HBITMAP bitmap = [] {
        HBITMAP handle = CreateBitmap(1, 1, 1, 1, nullptr);
        LookupObject(handle)->Stock = true;
        return handle;
    }();
    return bitmap;
}

constexpr int kGdiSystemPaletteSize = 256;

QRect GdiSurfaceRect(TGdiDC& dc) { return QRect(QPoint(0, 0), dc.SurfaceSize()); }

// An unset clip differs from an empty one: unset gives the whole surface, while an empty region
// lets nothing be painted.
QRegion GdiEffectiveClip(TGdiDC& dc) { return dc.State.Clip ? *dc.State.Clip : QRegion(GdiSurfaceRect(dc)); }

// Judges the clip as stored, without cutting it to the surface: no rectangles, exactly one, or
// more.
int GdiClipKind(TGdiDC& dc) {
    QRegion clip = GdiEffectiveClip(dc);
    if (clip.isEmpty()) return NULLREGION;
    return clip.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Both types multiply row vectors, x' = m11*x + m21*y + dx, so the members carry over in the same
// order without a transpose.
QTransform XformToTransform(const XFORM& x) { return QTransform(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy); }

XFORM TransformToXform(const QTransform& t) {
    return XFORM{float(t.m11()), float(t.m12()), float(t.m21()), float(t.m22()), float(t.dx()), float(t.dy())};
}

// The device area of a logical rectangle.
QRegion GdiLogicalRectArea(TGdiDC& dc, int left, int top, int right, int bottom) {
    // Sorting the corners makes a rectangle given right to left cover the same area. Right and
    // bottom are exclusive: 10 to 20 covers pixels 10 to 19.
    QRectF rect(QPointF(std::min(left, right), std::min(top, bottom)), QPointF(std::max(left, right), std::max(top, bottom)));
    if (dc.State.World.isIdentity()) return QRegion(rect.toRect());
    QPolygonF mapped = dc.State.World.map(QPolygonF(rect));
    // A turned rectangle is made row by row: only what the surface holds (and
    // a pixel around it), however far its corners reach.
    if (dc.State.World.type() > QTransform::TxScale)
        mapped = mapped.intersected(QPolygonF(QRectF(GdiSurfaceRect(dc).adjusted(-1, -1, 1, 1))));
    // The mapped corners are rounded to whole pixels before the region is built.
    return QRegion(mapped.toPolygon());
}

// Combines an area in device pixels with the effective clip, so the first call on an unclipped
// context starts from the whole surface: on a surface 100 wide, RGN_DIFF with columns 0 to 49
// leaves 50 to 99. An unknown mode returns REGION_ERROR and leaves the clip as it was.
int GdiApplyClip(TGdiDC& dc, const QRegion& area, int mode) {
    QRegion current = GdiEffectiveClip(dc);
    switch (mode) {
    case RGN_COPY: dc.State.Clip = area; break;
    case RGN_AND: dc.State.Clip = current.intersected(area); break;
    case RGN_OR: dc.State.Clip = current.united(area); break;
    case RGN_XOR: dc.State.Clip = current.xored(area); break;
    case RGN_DIFF: dc.State.Clip = current.subtracted(area); break;
    default: return REGION_ERROR;
    }
    return GdiClipKind(dc);
}

} // namespace

// The context keeps only a pointer to the image, so the image must outlive it and stay at the same
// address. The format check matters because the transfers read and write rows as 32-bit pixels. No
// bitmap is selected here, and SelectObject refuses one later.
HDC CreateImageDC(QImage& image, TDeviceKind kind, int dpi) {
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied)
        throw EInvalidArgument("A device context needs a 32-bit image");
    auto dc = std::make_shared<TGdiDC>();
    dc->External = &image;
    dc->Device = kind;
    dc->Dpi = dpi > 0 ? dpi : 96;
    SelectGdiDefaults(*dc);
    return Register(dc);
}

// Takes over only the device kind and resolution of the given context, not its size, objects or
// attributes; a null handle keeps the defaults of a new context. Until another bitmap is selected
// the surface is one monochrome pixel.
HDC CreateCompatibleDC(HDC handle) {
    auto dc = std::make_shared<TGdiDC>();
    if (handle) {
        TGdiDC& base = LookupDC(handle);
        dc->Device = base.Device;
        dc->Dpi = base.Dpi;
    }
    SelectGdiDefaults(*dc);
    dc->State.BitmapHandle = GdiDefaultBitmap();
    dc->State.Bitmap = LookupBitmap(dc->State.BitmapHandle);
    // The shared default is counted too, because SelectObject and DeleteDC later subtract one
    // without asking which bitmap it is.
    dc->State.Bitmap->SelectedIn++;
    return Register(dc);
}

bool DeleteDC(HDC handle) {
    TGdiDC& dc = LookupDC(handle);
    // Done before Unregister, while dc still refers to a registered context. A context over an
    // image has no bitmap to count.
    if (dc.State.Bitmap) dc.State.Bitmap->SelectedIn--;
    Unregister(handle);
    return true;
}

// Returns the handle that was selected before, so a caller can put it back; for a region it
// returns the kind of the resulting clip instead. The context shares ownership of the selected
// pen, brush, font or bitmap.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    TGdiDC& dc = LookupDC(handle);
    auto selected = LookupObject(object);
    HGDIOBJ previous = 0;
    switch (selected->Kind) {
    case TGdiKind::Pen:
        previous = dc.State.PenHandle;
        dc.State.Pen = std::static_pointer_cast<TGdiPen>(selected);
        dc.State.PenHandle = object;
        break;
    case TGdiKind::Brush:
        previous = dc.State.BrushHandle;
        dc.State.Brush = std::static_pointer_cast<TGdiBrush>(selected);
        dc.State.BrushHandle = object;
        break;
    case TGdiKind::Font:
        previous = dc.State.FontHandle;
        dc.State.Font = std::static_pointer_cast<TGdiFont>(selected);
        dc.State.FontHandle = object;
        break;
    case TGdiKind::Bitmap: {
        if (dc.External) throw EInvalidArgument("Bitmaps are selected only into memory device contexts");
        auto bitmap = std::static_pointer_cast<TGdiBitmap>(selected);
        // A bitmap belongs to one context at a time. Selecting the one this context already holds
        // is allowed: its count goes down and up again below and ends unchanged.
        if (bitmap->SelectedIn > 0 && bitmap != dc.State.Bitmap && !bitmap->Stock)
            throw EInvalidArgument("The bitmap is selected into another device context");
        previous = dc.State.BitmapHandle;
        // The old bitmap must be released before State.Bitmap is overwritten, or its count would
        // stay raised and other contexts would refuse it.
        dc.State.Bitmap->SelectedIn--;
        dc.State.Bitmap = bitmap;
        dc.State.BitmapHandle = object;
        bitmap->SelectedIn++;
        break;
    }
    case TGdiKind::Region: {
        SelectClipRgn(handle, object);
        return HGDIOBJ(GdiClipKind(dc));
    }
    case TGdiKind::Palette: throw EInvalidArgument("Palettes are selected with SelectPalette");
    default: throw EInvalidArgument("A device context cannot be selected");
    }
    return previous;
}

HGDIOBJ GetCurrentObject(HDC handle, int kind) {
    TGdiDC& dc = LookupDC(handle);
    switch (kind) {
    case OBJ_PEN: return dc.State.PenHandle;
    case OBJ_BRUSH: return dc.State.BrushHandle;
    case OBJ_PAL: return dc.State.PaletteHandle;
    case OBJ_FONT: return dc.State.FontHandle;
    case OBJ_BITMAP: return dc.State.BitmapHandle;
    default: return 0;
    }
}

// The result is the new depth of the stack, counted from 1, and can be passed to RestoreDC as a
// positive level.
int SaveDC(HDC handle) {
    TGdiDC& dc = LookupDC(handle);
    dc.Saved.push_back(dc.State);
    return int(dc.Saved.size());
}

bool RestoreDC(HDC handle, int saved) {
    TGdiDC& dc = LookupDC(handle);
    // A negative number counts back from the newest state. With three saved, -1 gives 3 - 1 + 1 =
    // 3, the newest, and -3 gives 1, the oldest. Zero and levels beyond the stack are refused.
    int level = saved < 0 ? int(dc.Saved.size()) + saved + 1 : saved;
    if (level <= 0 || level > int(dc.Saved.size())) return false;
    // Copied out first, because the resize destroys this entry together with the newer ones.
    // Restoring level 2 of 3 leaves only level 1 saved.
    TGdiDcState state = dc.Saved[size_t(level - 1)];
    dc.Saved.resize(size_t(level - 1));
    // The counts move only when the bitmap really changes, and before State is replaced, while
    // both bitmaps can still be reached.
    if (state.Bitmap != dc.State.Bitmap) {
        if (dc.State.Bitmap) dc.State.Bitmap->SelectedIn--;
        if (state.Bitmap) state.Bitmap->SelectedIn++;
    }
    dc.State = std::move(state);
    return true;
}

const QImage& GetSurface(HDC handle) { return LookupDC(handle).Surface(); }

// Only records the palette and whether it stays in the background; the device colours change when
// RealizePalette runs.
HPALETTE SelectPalette(HDC handle, HPALETTE palette, bool forceBackground) {
    TGdiDC& dc = LookupDC(handle);
    auto selected = LookupPalette(palette);
    const HPALETTE previous = dc.State.PaletteHandle;
    dc.State.Palette = std::move(selected);
    dc.State.PaletteHandle = palette;
    dc.State.PaletteBackground = forceBackground;
    return previous;
}

// Returns how many colours were newly added, not how many entries the palette has. In the
// foreground, a palette of black, red and red, with black among the static colours, adds red once
// and returns 1. A background palette keeps the colours already realised and fills what room is
// left.
uint32_t RealizePalette(HDC handle) {
    TGdiDC& dc = LookupDC(handle);
    if (dc.Device != TDeviceKind::PaletteDisplay) return 0;
    const size_t freeEntries = size_t(kGdiSystemPaletteSize) - StaticPaletteColors().size();
    // In the foreground the logical palette takes over the free entries.
    if (!dc.State.PaletteBackground) dc.Realized.clear();
    auto same = [](const RGBQUAD& q, const PALETTEENTRY& e) {
        return q.rgbRed == e.peRed && q.rgbGreen == e.peGreen && q.rgbBlue == e.peBlue;
    };
    uint32_t mapped = 0;
    for (const PALETTEENTRY& entry : dc.State.Palette->Entries) {
        auto known = [&](const std::vector<RGBQUAD>& colors) {
            return std::any_of(colors.begin(), colors.end(), [&](const RGBQUAD& q) { return same(q, entry); });
        };
        // Checking dc.Realized inside the loop also catches duplicates within this palette. Once
        // the free entries are used up, the remaining colours are skipped without an error.
        if (known(StaticPaletteColors()) || known(dc.Realized) || dc.Realized.size() >= freeEntries) continue;
        dc.Realized.push_back(RGBQUAD{entry.peBlue, entry.peGreen, entry.peRed, 0});
        ++mapped;
    }
    return mapped;
}

unsigned GetSystemPaletteEntries(HDC handle, unsigned start, unsigned count, PALETTEENTRY* entries) {
    TGdiDC& dc = LookupDC(handle);
    if (dc.Device != TDeviceKind::PaletteDisplay) return 0;
    // The first half of the static colours, the realised ones, the second half last.
    const std::vector<RGBQUAD>& statics = StaticPaletteColors();
    const size_t half = statics.size() / 2;
    std::vector<RGBQUAD> system(statics.begin(), statics.begin() + ptrdiff_t(half));
    system.insert(system.end(), dc.Realized.begin(), dc.Realized.end());
    // Pads the unused middle with zero entries so that the second half ends the table. With 20
    // static colours, 10 come first, the middle is filled up to 246, and the last 10 make 256.
    // RealizePalette's limit keeps this from cutting off realised colours.
    system.resize(size_t(kGdiSystemPaletteSize) - half);
    system.insert(system.end(), statics.begin() + ptrdiff_t(half), statics.end());
    // Without an output array the call reports the size of the table and ignores start and count.
    if (!entries) return unsigned(system.size());
    unsigned n = 0;
    for (; n < count && start + n < system.size(); ++n) {
        const RGBQUAD& q = system[start + n];
        entries[n] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    return n;
}

int GetDeviceCaps(HDC handle, int index) {
    TGdiDC& dc = LookupDC(handle);
    // A paged context may answer first; the values below serve only the indices it leaves open.
    if (int value = 0; PagedDeviceCaps(dc, index, value)) return value;
    const bool printer = dc.Device == TDeviceKind::Printer;
    const bool palette = dc.Device == TDeviceKind::PaletteDisplay;
    const QSize size = dc.SurfaceSize();
    switch (index) {
    case TECHNOLOGY: return printer ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZRES: return size.width();
    case VERTRES: return size.height();
    case HORZSIZE:
        // Millimetres come from the stated physical size if there is one, otherwise from the
        // resolution: 960 pixels at 96 dpi give 960 * 25.4 / 96 = 254.
        return int(std::lround(dc.PhysicalSize ? dc.PhysicalSize->width() : size.width() * 25.4 / dc.Dpi));
    case VERTSIZE:
        return int(std::lround(dc.PhysicalSize ? dc.PhysicalSize->height() : size.height() * 25.4 / dc.Dpi));
    // Monochrome is tested first, so a memory context made for a palette display reports 1 bit
    // while it still holds the default bitmap.
    case BITSPIXEL: return dc.Monochrome() ? 1 : (palette ? 8 : 32);
    case PLANES: return 1;
    case NUMCOLORS: return palette ? int(StaticPaletteColors().size()) : -1;
    case RASTERCAPS: return RC_BITBLT | RC_DI_BITMAP | RC_STRETCHBLT | RC_STRETCHDIB | (palette ? RC_PALETTE : 0);
    case LOGPIXELSX:
    case LOGPIXELSY: return dc.Dpi;
    case SIZEPALETTE: return palette ? kGdiSystemPaletteSize : 0;
    // Only a report: AlphaBlend does not consult it.
    case SHADEBLENDCAPS: return printer ? 0 : SB_CONST_ALPHA | SB_PIXEL_ALPHA;
    default: return 0;
    }
}

COLORREF SetTextColor(HDC h, COLORREF c) { return std::exchange(LookupDC(h).State.TextColor, c); }
COLORREF GetTextColor(HDC h) { return LookupDC(h).State.TextColor; }
COLORREF SetBkColor(HDC h, COLORREF c) { return std::exchange(LookupDC(h).State.BkColor, c); }
COLORREF GetBkColor(HDC h) { return LookupDC(h).State.BkColor; }
int GetBkMode(HDC h) { return LookupDC(h).State.BkMode; }
int GetROP2(HDC h) { return LookupDC(h).State.Rop2; }
int GetStretchBltMode(HDC h) { return LookupDC(h).State.StretchMode; }

// As in the mode setters below, 0 means the value was refused and the old mode stays; otherwise
// the previous mode is returned.
int SetBkMode(HDC h, int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return std::exchange(LookupDC(h).State.BkMode, mode);
}

int SetROP2(HDC h, int mode) {
    if (mode < R2_BLACK || mode > R2_WHITE) return 0;
    return std::exchange(LookupDC(h).State.Rop2, mode);
}

int SetPolyFillMode(HDC h, int mode) {
    if (mode != ALTERNATE && mode != WINDING) return 0;
    return std::exchange(LookupDC(h).State.PolyFillMode, mode);
}

// HALFTONE makes later transfers into this context average the source pixels when the image
// shrinks; alpha blends ignore it.
int SetStretchBltMode(HDC h, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return std::exchange(LookupDC(h).State.StretchMode, mode);
}

uint32_t SetTextAlign(HDC h, uint32_t align) { return std::exchange(LookupDC(h).State.TextAlign, align); }

bool SetBrushOrgEx(HDC h, int x, int y, TPoint* old) {
    TGdiDC& dc = LookupDC(h);
    if (old) *old = dc.State.BrushOrg;
    dc.State.BrushOrg = TPoint{x, y};
    return true;
}

bool GetBrushOrgEx(HDC h, TPoint& org) {
    org = LookupDC(h).State.BrushOrg;
    return true;
}

// Going back to GM_COMPATIBLE is refused while a transform is set; it has to be reset first, for
// example with MWT_IDENTITY. Together with the mode checks in the two setters below, this keeps a
// compatible context at the identity.
int SetGraphicsMode(HDC h, int mode) {
    TGdiDC& dc = LookupDC(h);
    if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) return 0;
    if (mode == GM_COMPATIBLE && !dc.State.World.isIdentity()) return 0;
    return std::exchange(dc.State.GraphicsMode, mode);
}

bool SetWorldTransform(HDC h, const XFORM& xform) {
    TGdiDC& dc = LookupDC(h);
    if (dc.State.GraphicsMode != GM_ADVANCED) return false;
    QTransform t = XformToTransform(xform);
    // The transform must have an inverse, because GetClipBox and the pixel transfers map device
    // points back through it.
    if (!t.isInvertible()) return false;
    dc.State.World = t;
    return true;
}

// MWT_IDENTITY needs no matrix, so xform may be null there. Take a current transform that moves x
// by 10 and a new one that doubles it: MWT_LEFTMULTIPLY sends 1 to 2 and then 12, while the other
// order sends it to 11 and then 22. Every remaining mode value multiplies on the right. A product
// without an inverse is refused and the old transform stays.
bool ModifyWorldTransform(HDC h, const XFORM* xform, int mode) {
    TGdiDC& dc = LookupDC(h);
    if (dc.State.GraphicsMode != GM_ADVANCED) return false;
    if (mode == MWT_IDENTITY) {
        dc.State.World.reset();
        return true;
    }
    if (!xform) return false;
    QTransform t = XformToTransform(*xform);
    // Left: the new transform applies to the points before the current one.
    QTransform result = mode == MWT_LEFTMULTIPLY ? t * dc.State.World : dc.State.World * t;
    if (!result.isInvertible()) return false;
    dc.State.World = result;
    return true;
}

bool GetWorldTransform(HDC h, XFORM& xform) {
    xform = TransformToXform(LookupDC(h).State.World);
    return true;
}

// The region is taken in device pixels, without the world transform, and its area is copied, so
// changing the region afterwards does not move the clip. A null region removes the clip.
int SelectClipRgn(HDC h, HRGN region) {
    TGdiDC& dc = LookupDC(h);
    if (!region) {
        dc.State.Clip.reset();
        return SIMPLEREGION;
    }
    return GdiApplyClip(dc, LookupRegion(region)->Area, RGN_COPY);
}

int ExtSelectClipRgn(HDC h, HRGN region, int mode) {
    TGdiDC& dc = LookupDC(h);
    if (!region) {
        // A null region means "no clip", which makes sense only as a replacement; there is nothing
        // to combine in the other modes.
        if (mode != RGN_COPY) return REGION_ERROR;
        dc.State.Clip.reset();
        return SIMPLEREGION;
    }
    return GdiApplyClip(dc, LookupRegion(region)->Area, mode);
}

// Unlike a region, the rectangle is in logical units and goes through the world transform first.
// The result can only be as large as the clip before it.
int IntersectClipRect(HDC h, int left, int top, int right, int bottom) {
    TGdiDC& dc = LookupDC(h);
    return GdiApplyClip(dc, GdiLogicalRectArea(dc, left, top, right, bottom), RGN_AND);
}

int ExcludeClipRect(HDC h, int left, int top, int right, int bottom) {
    TGdiDC& dc = LookupDC(h);
    return GdiApplyClip(dc, GdiLogicalRectArea(dc, left, top, right, bottom), RGN_DIFF);
}

int GetClipBox(HDC h, TRect& box) {
    TGdiDC& dc = LookupDC(h);
    QRegion clip = GdiEffectiveClip(dc);
    QRect r = clip.boundingRect();
    // QRect's right and bottom name the last pixel inside, while TRect's lie one past it: columns
    // 0 to 99 give a right edge of 100.
    box = clip.isEmpty() ? TRect{} : TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    if (!dc.State.World.isIdentity() && !clip.isEmpty()) {
        // The box is mapped back to logical units and widened to whole numbers, so it still covers
        // the clip; under a rotation it is the box around the turned rectangle.
        QRect logical = dc.State.World.inverted().mapRect(QRectF(r.left(), r.top(), r.width(), r.height())).toAlignedRect();
        box = TRect{logical.left(), logical.top(), logical.right() + 1, logical.bottom() + 1};
    }
    return GdiClipKind(dc);
}

int GetClipRgn(HDC h, HRGN region) {
    TGdiDC& dc = LookupDC(h);
    auto target = LookupRegion(region);
    // Returns 0 and leaves the target region untouched when no clip is set, even though painting
    // is still limited to the surface.
    if (!dc.State.Clip) return 0;
    target->Area = *dc.State.Clip;
    return 1;
}

// Starts afresh: a path being recorded or already finished is thrown away.
bool BeginPath(HDC h) {
    TGdiDC& dc = LookupDC(h);
    dc.InPath = true;
    dc.HasPath = false;
    dc.Path = QPainterPath();
    return true;
}

// Moves the path from being recorded to finished; the calls that use it check HasPath and fail
// without this step.
bool EndPath(HDC h) {
    TGdiDC& dc = LookupDC(h);
    if (!dc.InPath) return false;
    dc.InPath = false;
    dc.HasPath = true;
    return true;
}

bool AbortPath(HDC h) {
    TGdiDC& dc = LookupDC(h);
    dc.InPath = false;
    dc.HasPath = false;
    dc.Path = QPainterPath();
    return true;
}

bool CloseFigure(HDC h) {
    TGdiDC& dc = LookupDC(h);
    if (!dc.InPath) return false;
    dc.Path.closeSubpath();
    return true;
}

namespace {

// The area of the path as the fill mode of the context rasterises it.
QRegion GdiPathArea(TGdiDC& dc) {
    // A copy, so setting the fill rule leaves the context's path alone. Its points are taken as
    // device pixels: no world transform is applied here.
    QPainterPath path = dc.Path;
    path.setFillRule(dc.State.PolyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    // Only what the surface holds (and a pixel around it): the mask is made
    // row by row.
    const QRect box = gdi::GdiSaturatedRect(path.boundingRect())
                          .adjusted(-1, -1, 1, 1)
                          .intersected(GdiSurfaceRect(dc).adjusted(-1, -1, 1, 1));
    if (box.isEmpty()) return QRegion();
    QImage mask(box.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(0);
    {
        // The inner scope ends the painter before the mask's pixels are read.
        QPainter painter(&mask);
        painter.translate(-box.topLeft());
        painter.fillPath(path, Qt::black);
    }
    QRegion area;
    for (int y = 0; y < mask.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(mask.constScanLine(y));
        int start = -1;
        // Runs one step past the last pixel so that a span touching the right edge is closed too.
        // In a row 5 wide with pixels 2 to 4 inside, the span starts at 2 and x = 5 ends it with
        // width 3. The width test comes first, so that extra step reads no pixel.
        for (int x = 0; x <= mask.width(); ++x) {
            bool inside = x < mask.width() && qAlpha(row[x]) >= 128;
            if (inside && start < 0) start = x;
            if (!inside && start >= 0) {
                area += QRect(box.left() + start, box.top() + y, x - start, 1);
                start = -1;
            }
        }
    }
    return area;
}

} // namespace

// The path is used up even when the mode is unknown; in that case the clip stays and the call
// returns false.
bool SelectClipPath(HDC h, int mode) {
    TGdiDC& dc = LookupDC(h);
    if (!dc.HasPath) return false;
    QRegion area = GdiPathArea(dc);
    dc.HasPath = false;
    dc.Path = QPainterPath();
    return GdiApplyClip(dc, area, mode) != REGION_ERROR;
}

HRGN PathToRegion(HDC h) {
    TGdiDC& dc = LookupDC(h);
    if (!dc.HasPath) return 0;
    // The caller receives a new region of its own, separate from the clip. A path that covers no
    // pixels still gives a handle, to an empty region; 0 means there was no finished path.
    auto region = std::make_shared<TGdiRegion>();
    region->Area = GdiPathArea(dc);
    dc.HasPath = false;
    dc.Path = QPainterPath();
    return Register(region);
}

} // namespace korvo
