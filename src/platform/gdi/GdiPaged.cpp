// Printer contexts over a paged device: the capabilities its page layout
// gives, and the document and page brackets. A page is drawn as vectors
// (GdiPagedDraw.cpp records its steps); drawing that needs the page's
// pixels turns it into an image of the printable area, painted by the
// pixel-exact canvas and put on the device when the page ends.
#include <QPageLayout>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "platform/Exceptions.h"
#include "platform/gdi/GdiPaint.h"

namespace korvo {

using namespace gdi;

namespace {

TGdiPagedDoc* PagedDoc(HDC handle) {
    TGdiDC& dc = LookupDC(handle);
    return dc.Paged.get();
}

void ClearPagedPage(TGdiPagedDoc& doc) {
    doc.Page = QImage();
    doc.Steps.clear();
    doc.HeldBytes = 0;
    doc.Flushed = false;
    doc.Lost = false;
    doc.InPage = false;
}

// Closes an open document without finishing it and removes its file.
void AbortPagedDoc(TGdiPagedDoc& doc) {
    if (doc.Hooks.Abort) doc.Hooks.Abort();
    doc.Painter->end();
    doc.Painter.reset();
    ClearPagedPage(doc);
    doc.Pages = 0;
    if (!doc.Output.empty()) {
        std::error_code ignored;
        std::filesystem::remove(doc.Output, ignored);
    }
}

bool FitsPagedPage(const QSize& size) { return int64_t(size.width()) * size.height() <= MaxBitmapPixels; }

} // namespace

QSize gdi::TGdiPagedDoc::PageSize() const {
    return Device->pageLayout().paintRectPixels(Device->logicalDpiX()).size();
}

void gdi::MakePagedPage(TGdiPagedDoc& doc) {
    if (!doc.InPage || !doc.Page.isNull() || doc.Lost) return;
    const QSize size = doc.PageSize();
    if (!FitsPagedPage(size)) {
        doc.Lost = true;
        return;
    }
    if (doc.Flushed) {
        // What went to the device stays there, under the image.
        doc.Page = QImage(size, QImage::Format_ARGB32);
        doc.Page.fill(Qt::transparent);
        return;
    }
    doc.Page = QImage(size, QImage::Format_RGB32);
    doc.Page.fill(Qt::white);
    QPainter painter(&doc.Page);
    PlayPagedSteps(doc, painter);
}

namespace {

// The clip region holds the area (no clip holds everything).
bool PagedClipHolds(const std::optional<QRegion>& clip, const QRectF& area) {
    if (!clip) return true;
    if (area.isNull()) return false;
    const QRect pixels = area.toAlignedRect();
    return clip->intersected(pixels) == QRegion(pixels);
}

} // namespace

void gdi::PlayPagedSteps(TGdiPagedDoc& doc, QPainter& painter) {
    if (doc.Steps.empty()) return;
    painter.save();
    bool first = true;
    std::optional<QRegion> clip;
    for (const TPagedStep& step : doc.Steps) {
        // The clip in force stays when the step is inside both it and its own.
        const bool keep = !first && PagedClipHolds(clip, step.Bounds) && PagedClipHolds(step.Clip, step.Bounds);
        if (!keep && (first || step.Clip != clip)) {
            painter.resetTransform();
            if (step.Clip) painter.setClipRegion(*step.Clip);
            else painter.setClipping(false);
            clip = step.Clip;
            first = false;
        }
        step.Draw(painter);
    }
    painter.restore();
    doc.Steps.clear();
    doc.HeldBytes = 0;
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
    if (doc->PageSize().isEmpty()) return SP_ERROR;
    if (doc->Pages > 0 && !doc->Device->newPage()) return SP_ERROR;
    ClearPagedPage(*doc);
    doc->InPage = true;
    return 1;
}

int EndPage(HDC handle) {
    TGdiPagedDoc* doc = PagedDoc(handle);
    if (!doc || !doc->InPage) return SP_ERROR;
    PlayPagedSteps(*doc, *doc->Painter);
    if (!doc->Page.isNull()) doc->Painter->drawImage(QRect(QPoint(0, 0), doc->Page.size()), doc->Page);
    const bool lost = doc->Lost;
    ClearPagedPage(*doc);
    doc->Pages++;
    return lost ? SP_ERROR : 1;
}

int EndDoc(HDC handle) {
    TGdiPagedDoc* doc = PagedDoc(handle);
    if (!doc || !doc->Painter) return SP_ERROR;
    if (doc->InPage) EndPage(handle);
    if (doc->Hooks.End) doc->Hooks.End();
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
