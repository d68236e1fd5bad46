// Printer contexts over a paged device: the capabilities its page layout
// gives, and the document and page brackets. A page is painted into an
// image of the printable area and put on the device when it ends, so the
// pixel-exact canvas paints printers as it paints screens.
#include <QPageLayout>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "platform/Exceptions.h"
#include "platform/gdi/GdiObjects.h"

namespace korvo {

using namespace gdi;

namespace {

TGdiPagedDoc* PagedDoc(HDC handle) {
    TGdiDC& dc = LookupDC(handle);
    return dc.Paged.get();
}

QRect PaintRectPixels(const TGdiPagedDoc& doc) {
    return doc.Device->pageLayout().paintRectPixels(doc.Device->logicalDpiX());
}

// Closes an open document without finishing it and removes its file.
void AbortPagedDoc(TGdiPagedDoc& doc) {
    if (doc.Hooks.Abort) doc.Hooks.Abort();
    doc.Painter->end();
    doc.Painter.reset();
    doc.Page = QImage();
    doc.InPage = false;
    doc.Pages = 0;
    if (!doc.Output.empty()) {
        std::error_code ignored;
        std::filesystem::remove(doc.Output, ignored);
    }
}

bool FitsPagedPage(const QSize& size) { return int64_t(size.width()) * size.height() <= MaxBitmapPixels; }

void MakePageImage(TGdiPagedDoc& doc, const QSize& size) {
    doc.Page = QImage(size, QImage::Format_RGB32);
    doc.Page.fill(Qt::white);
}

} // namespace

void gdi::MakePagedPage(TGdiPagedDoc& doc) {
    if (!doc.Banded || !doc.InPage || !doc.Page.isNull()) return;
    const QSize size = PaintRectPixels(doc).size();
    if (FitsPagedPage(size)) MakePageImage(doc, size);
}

bool gdi::PagedDirectCopy(TGdiDC& dest, int x, int y, int width, int height, TGdiDC& src, int sx, int sy, int sw,
                          int sh, uint32_t rop) {
    TGdiPagedDoc* doc = dest.Paged.get();
    if (!doc || !doc->Banded || !doc->InPage || !doc->Page.isNull() || &src == &dest || src.Paged) return false;
    if (rop != SRCCOPY || dest.State.Clip || !dest.State.World.isIdentity() || width <= 0 || height <= 0 ||
        sw <= 0 || sh <= 0)
        return false;
    TSurfaceLock lock(src, true);
    doc->Painter->drawImage(QRect(x, y, width, height), lock.Image(), QRect(sx, sy, sw, sh));
    return true;
}

bool SetPagedBanding(HDC handle, bool banded) {
    TGdiPagedDoc* doc = PagedDoc(handle);
    if (!doc) return false;
    doc->Banded = banded;
    return true;
}

gdi::TGdiPagedDoc::~TGdiPagedDoc() {
    // A context deleted with its document open aborts the document.
    if (!Painter) return;
    try {
        AbortPagedDoc(*this);
    } catch (...) {
    }
}

bool gdi::PagedDeviceCaps(TGdiDC& dc, int index, int& value) {
    if (!dc.Paged) return false;
    const QPagedPaintDevice& device = *dc.Paged->Device;
    const QPageLayout layout = device.pageLayout();
    // Paged devices have one resolution for both axes.
    const int dpi = device.logicalDpiX();
    const QRect full = layout.fullRectPixels(dpi), paint = layout.paintRectPixels(dpi);
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: value = dpi; return true;
    case PHYSICALWIDTH: value = full.width(); return true;
    case PHYSICALHEIGHT: value = full.height(); return true;
    case PHYSICALOFFSETX: value = paint.left(); return true;
    case PHYSICALOFFSETY: value = paint.top(); return true;
    case HORZRES: value = paint.width(); return true;
    case VERTRES: value = paint.height(); return true;
    case HORZSIZE: value = int(std::lround(layout.paintRect(QPageLayout::Millimeter).width())); return true;
    case VERTSIZE: value = int(std::lround(layout.paintRect(QPageLayout::Millimeter).height())); return true;
    default: return false;
    }
}

HDC CreatePagedDC(std::shared_ptr<QPagedPaintDevice> device, TPagedDocHooks hooks) {
    if (!device) throw EInvalidArgument("A paged device context needs a device");
    auto doc = std::make_shared<TGdiPagedDoc>();
    doc->Device = std::move(device);
    doc->Hooks = std::move(hooks);
    auto dc = std::make_shared<TGdiDC>();
    dc->Device = TDeviceKind::Printer;
    dc->Dpi = doc->Device->logicalDpiX() > 0 ? doc->Device->logicalDpiX() : 96;
    dc->External = &doc->Page;
    dc->Paged = std::move(doc);
    SelectGdiDefaults(*dc);
    return Register(dc);
}

int StartDoc(HDC handle, const DOCINFO& info) {
    TGdiPagedDoc* doc = PagedDoc(handle);
    if (!doc || doc->Painter) return SP_ERROR;
    DOCINFO started = info;
    try {
        if (doc->Hooks.Start && !doc->Hooks.Start(started)) return SP_USERABORT;
    } catch (const std::exception&) {
        return SP_ERROR;
    }
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(doc->Device.get())) return SP_ERROR;
    doc->Painter = std::move(painter);
    doc->Output = started.Output;
    doc->Pages = 0;
    static std::atomic<int> jobs{0};
    return ++jobs;
}

int StartPage(HDC handle) {
    TGdiPagedDoc* doc = PagedDoc(handle);
    if (!doc || !doc->Painter || doc->InPage) return SP_ERROR;
    const QSize size = PaintRectPixels(*doc).size();
    if (size.isEmpty() || (!doc->Banded && !FitsPagedPage(size))) return SP_ERROR;
    if (doc->Pages > 0 && !doc->Device->newPage()) return SP_ERROR;
    doc->Page = QImage();
    doc->InPage = true;
    if (!doc->Banded) MakePageImage(*doc, size);
    return 1;
}

int EndPage(HDC handle) {
    TGdiPagedDoc* doc = PagedDoc(handle);
    if (!doc || !doc->InPage) return SP_ERROR;
    if (!doc->Page.isNull()) doc->Painter->drawImage(QRect(QPoint(0, 0), doc->Page.size()), doc->Page);
    doc->Page = QImage();
    doc->InPage = false;
    doc->Pages++;
    return 1;
}

int EndDoc(HDC handle) {
    TGdiPagedDoc* doc = PagedDoc(handle);
    if (!doc || !doc->Painter) return SP_ERROR;
    if (doc->InPage) EndPage(handle);
    const bool ended = doc->Painter->end();
    doc->Painter.reset();
    doc->Pages = 0;
    return ended ? 1 : SP_ERROR;
}

int AbortDoc(HDC handle) {
    TGdiPagedDoc* doc = PagedDoc(handle);
    if (!doc || !doc->Painter) return SP_ERROR;
    AbortPagedDoc(*doc);
    return 1;
}

} // namespace korvo
