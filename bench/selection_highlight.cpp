// The selection highlight of 10,000 selected one-shape objects: the first
// 10,000 polylines of BenchPolylines.h (10-40 vertices, a fixed seed), each
// the shape of an object of a style with one standard painter with a solid
// pen; with argument 1 its brush is solid too, so every shape is both filled
// and outlined, with argument 0 it is clear and the shapes are only outlined.
//
// Preparation: PaintShapeHighlight of every shape into a fresh
// TSelectionPainter (prepare_ms, once). Paint: TSelectionPainter.Paint into
// a 2048 x 2048 RGB32 image at 1:25,000, turned by 0.3 radians; the timed
// part. The floor: plain QPainter drawing the same fills
// (the polylines gathered into the same combined paths, odd-even, at the
// same transparency) and the same outlines (a cosmetic pen of the highlight
// pen's pixels) through the same device transform into an image of the same
// kind; both images are cleared untimed. Reported: ratio_to_floor = paint time / floor time,
// polylines/s of the paint, prepare_ms, paint_ms and floor_ms.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchOffscreenApplication.h"
#include "BenchPolylines.h"
#include "editing/LayerEditors.h"
#include "model/SemAccess.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/gdi/Gdi.h"
#include "render/DeviceInfos.h"
#include "render/Projections.h"

namespace {

using namespace korvo;
using Geomet::TDPoint;
using HighlightClock = std::chrono::steady_clock;

constexpr int kHighlightImageSide = 2048;
constexpr int kHighlightObjectCount = 10'000;
constexpr double kHighlightWorldSide = bench::kBenchPolylineWorldSide;
// The outline pen: 1.8 paper millimetres at 96 dpi, rounded as the canvas does.
constexpr int kHighlightPenPixels = 7;
// Transparency degree 6 of the other shapes' fill.
constexpr int kHighlightFillAlpha = 5 * 255 / 10;

double HighlightSecondsOf(HighlightClock::time_point a, HighlightClock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The world square centred in the image at 1:25,000, turned by 0.3 radians.
void SetHighlightView(TDeviceInfo& info) {
    info.SetDevice(TPoint{96, 96}, TRect{0, 0, kHighlightImageSide, kHighlightImageSide});
    info.SetClipRect(info.DeviceRect());
    ComPtr<TMatrixProjection> projection(new TMatrixProjection());
    projection->Translate(-kHighlightWorldSide / 2, -kHighlightWorldSide / 2);
    projection->Scale(4e-5, 4e-5);
    projection->Rotate(0.3);
    const TDPoint centre = info.PaperBounds().Center();
    projection->Translate(centre.X, centre.Y);
    info.SetProjection(projection.Get());
}

// The objects' shapes and what the floor draws of them.
struct THighlightObjects {
    ComPtr<TStyle> Style{new TStyle(nullptr, "STHIGHLIGHT")};
    TStdPainter* Painter = new TStdPainter;
    std::vector<std::unique_ptr<TShape>> Shapes;
    std::vector<std::string> IDs;
    std::vector<QPolygonF> Polylines;
    // The polylines gathered as the painter gathers them into combined contours.
    std::vector<QPainterPath> FillPaths;

    THighlightObjects() {
        Painter->Pen = MakePenInfo(kPenStyleSolid, 0x000000, kPenModeCopy, 0, 0);
        Style->Painters().Add(Painter);
        int32_t commands = TSelectionPainter::kCombinedCommands;
        bench::ForEachBenchPolyline(kHighlightObjectCount, [this, &commands](const std::vector<TDPoint>& points) {
            auto shape = std::make_unique<TShape>(nullptr);
            ContoursAndComplex::TContour& contour = shape->Contour();
            QPolygonF polygon;
            contour.BeginUpdate();
            for (size_t k = 0; k < points.size(); ++k) {
                if (k == 0)
                    contour.MoveTo(points[k]);
                else
                    contour.LineTo(points[k]);
                polygon << QPointF(points[k].X, points[k].Y);
            }
            contour.EndUpdate();
            shape->SetStyle(Style.Get());
            if (commands >= TSelectionPainter::kCombinedCommands) {
                FillPaths.emplace_back();
                FillPaths.back().setFillRule(Qt::OddEvenFill);
                commands = 0;
            }
            FillPaths.back().addPolygon(polygon);
            commands += int32_t(points.size());
            IDs.push_back("OB" + std::to_string(Shapes.size()));
            Shapes.push_back(std::move(shape));
            Polylines.push_back(std::move(polygon));
        });
    }
};

THighlightObjects& HighlightObjects() {
    static THighlightObjects objects;
    return objects;
}

void DrawHighlightFloor(QImage& image, const QTransform& transform, const THighlightObjects& objects, bool fills) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setTransform(transform);
    const QColor fill(0x64, 0x95, 0xED, kHighlightFillAlpha);
    if (fills)
        for (const QPainterPath& path : objects.FillPaths) painter.fillPath(path, fill);
    QPen pen(QColor(0x64, 0x95, 0xED), kHighlightPenPixels);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const QPolygonF& polyline : objects.Polylines) painter.drawPolyline(polyline);
}

void BM_SelectionHighlightPaint(benchmark::State& state) {
    korvo::bench::EnsureOffscreenApplication<QGuiApplication>("selection_highlight");
    THighlightObjects& objects = HighlightObjects();
    const bool fills = state.range(0) != 0;
    objects.Painter->Brush = MakeBrushInfo(fills ? kBrushStyleSolid : kBrushStyleClear, 0xFFFFFF, 0, 0);
    QImage image(kHighlightImageSide, kHighlightImageSide, QImage::Format_RGB32);
    QImage floorImage(kHighlightImageSide, kHighlightImageSide, QImage::Format_RGB32);
    const HDC dc = CreateImageDC(image);
    double prepareSeconds = 0, paintSeconds = 0, floorSeconds = 0;
    {
        TCanvas canvas(dc);
        TDeviceInfo info;
        SetHighlightView(info);
        TPaintParams params;
        InitPaintParams(&canvas, info, TPaintOptions{}, params);
        const ComPtr<TSelectionPainter> highlight(new TSelectionPainter());
        TSemAccess access;
        const HighlightClock::time_point prepareStart = HighlightClock::now();
        for (size_t i = 0; i < objects.Shapes.size(); ++i) {
            access.SetObjectID(objects.IDs[i]);
            highlight->PaintShapeHighlight(params, 0, false, &access, *objects.Shapes[i]);
        }
        prepareSeconds = HighlightSecondsOf(prepareStart, HighlightClock::now());
        const Geomet::TAffineMatrix m = MakeDeviceTransform(info).Matrix;
        const QTransform transform(m.A, m.C, m.B, m.D, m.Tx, m.Ty);
        for (auto _ : state) {
            image.fill(Qt::white);
            floorImage.fill(Qt::white);
            const HighlightClock::time_point start = HighlightClock::now();
            highlight->Paint(params);
            const HighlightClock::time_point floorStart = HighlightClock::now();
            DrawHighlightFloor(floorImage, transform, objects, fills);
            const HighlightClock::time_point end = HighlightClock::now();
            paintSeconds += HighlightSecondsOf(start, floorStart);
            floorSeconds += HighlightSecondsOf(floorStart, end);
            state.SetIterationTime(HighlightSecondsOf(start, floorStart));
        }
    }
    DeleteDC(dc);
    const double iterations = double(state.iterations());
    state.counters["ratio_to_floor"] = paintSeconds / floorSeconds;
    state.counters["polylines/s"] = double(kHighlightObjectCount) * iterations / paintSeconds;
    state.counters["prepare_ms"] = prepareSeconds * 1000;
    state.counters["paint_ms"] = paintSeconds * 1000 / iterations;
    state.counters["floor_ms"] = floorSeconds * 1000 / iterations;
}
BENCHMARK(BM_SelectionHighlightPaint)->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
