// Drawing world polylines through a device information: 100,000 polylines
// of 10-40 vertices (a fixed seed) projected by a scaled and rotated
// projection into a 2048 x 2048 RGB32 image with a solid pen of 1 and of 3
// pixels (DrawWorldContour, the device point lists and the canvas
// stand-in), beside the floor: the same polylines drawn by plain QPainter
// through the same matrix as a QTransform with the same pen.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchOffscreenApplication.h"
#include "BenchPolylines.h"
#include "BenchSupport.h"
#include "render/DeviceInfos.h"

namespace {

using korvo::ComPtr;
using korvo::TCanvas;
using korvo::TDeviceInfo;
using korvo::TMatrixProjection;
using korvo::TPenInfo;
using korvo::ContoursAndComplex::TContour;
using korvo::Geomet::TDPoint;

constexpr int kPolylineImageSide = 2048;
constexpr int kPolylineCount = 100'000;
constexpr double kPolylineWorldSide = korvo::bench::kBenchPolylineWorldSide;

// The polylines, once per program (BenchPolylines.h).
struct TPolylineSet {
    std::vector<std::unique_ptr<TContour>> Contours;
    std::vector<QPolygonF> Polygons;

    TPolylineSet() {
        korvo::bench::ForEachBenchPolyline(kPolylineCount, [this](const std::vector<TDPoint>& points) {
            auto contour = std::make_unique<TContour>();
            QPolygonF polygon;
            contour->BeginUpdate();
            for (size_t k = 0; k < points.size(); ++k) {
                if (k == 0)
                    contour->MoveTo(points[k]);
                else
                    contour->LineTo(points[k]);
                polygon << QPointF(points[k].X, points[k].Y);
            }
            contour->EndUpdate();
            Contours.push_back(std::move(contour));
            Polygons.push_back(std::move(polygon));
        });
    }
};

const TPolylineSet& Polylines() {
    static const TPolylineSet set;
    return set;
}

// The 2048 x 2048 view at 96 dpi: the world square centred, at 1:25,000,
// turned by 0.3 radians.
void SetPolylineView(TDeviceInfo& info) {
    info.SetDevice(korvo::TPoint{96, 96}, korvo::TRect{0, 0, kPolylineImageSide, kPolylineImageSide});
    info.SetClipRect(info.DeviceRect());
    ComPtr<TMatrixProjection> projection(new TMatrixProjection());
    projection->Translate(-kPolylineWorldSide / 2, -kPolylineWorldSide / 2);
    projection->Scale(4e-5, 4e-5);
    projection->Rotate(0.3);
    const korvo::Geomet::TDPoint centre = info.PaperBounds().Center();
    projection->Translate(centre.X, centre.Y);
    info.SetProjection(projection.Get());
}

// A solid pen of the given device pixels at 96 dpi (a fixed paper width).
TPenInfo PolylinePen(int pixels) {
    const double millimetres = pixels == 1 ? 0 : pixels * 25.4 / 96;
    return korvo::MakePenInfo(korvo::kPenStyleSolid, 0x0000FF, korvo::kPenModeCopy, millimetres, 0);
}

// The QPainter pen: cosmetic, so the width stays in device pixels under the transform.
QPen PolylineQPen(int pixels) {
    QPen pen(QColor(255, 0, 0), pixels == 1 ? 0 : pixels);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void BM_RenderPolylines(benchmark::State& state) {
    korvo::bench::EnsureOffscreenApplication<QGuiApplication>("render_polylines");
    const TPolylineSet& set = Polylines();
    QImage image(kPolylineImageSide, kPolylineImageSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    const korvo::HDC dc = korvo::CreateImageDC(image);
    {
        TCanvas canvas(dc);
        TDeviceInfo info;
        SetPolylineView(info);
        const TPenInfo pen = PolylinePen(int(state.range(0)));
        const korvo::TBrushInfo brush = korvo::MakeBrushInfo(korvo::kBrushStyleClear, 0xFFFFFF, 0xFFFFFF, 0);
        const double scale = info.Projection().GetScale();
        for (auto _ : state) {
            for (const auto& contour : set.Contours) info.DrawWorldContour(canvas, *contour, pen, brush, scale);
        }
    }
    korvo::DeleteDC(dc);
    korvo::bench::ReportRate(state, "polylines/s", kPolylineCount);
}

void BM_QPainterPolylinesFloor(benchmark::State& state) {
    korvo::bench::EnsureOffscreenApplication<QGuiApplication>("render_polylines");
    const TPolylineSet& set = Polylines();
    QImage image(kPolylineImageSide, kPolylineImageSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    TDeviceInfo info;
    SetPolylineView(info);
    const korvo::Geomet::TAffineMatrix m = korvo::MakeDeviceTransform(info).Matrix;
    const QTransform transform(m.A, m.C, m.B, m.D, m.Tx, m.Ty);
    const QPen pen = PolylineQPen(int(state.range(0)));
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setTransform(transform);
        painter.setPen(pen);
        for (const QPolygonF& polygon : set.Polygons) painter.drawPolyline(polygon);
    }
    korvo::bench::ReportRate(state, "polylines/s", kPolylineCount);
}

BENCHMARK(BM_RenderPolylines)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QPainterPolylinesFloor)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
