// Printing a layout: an A4 layout of 2,000 figures (rectangles, polygons,
// lines, texts; a fixed seed) printed by the print job on the direct path
// into a PDF file at 300 dpi, beside the floor: the same shapes drawn by bare
// QPainter into a QPdfWriter at the same resolution, in the same run
// (counter ratio_to_floor). A second run prints the layout enlarged four
// times on one A0 sheet at 600 dpi in raster bands
// of a 32 MB buffer and reports band_peak_bytes (the band bitmaps held at
// once) and the growth of the process's peak memory (rss_peak_growth_mb).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "baseui/Application.h"
#include "figures/StdFigures.h"
#include "figures/TextFigures.h"
#include "figures/VectImages.h"
#include "layouts/FigureTestBytes.h"
#include "layouts/PrintLayouts.h"
#include "platform/print/PrinterSources.h"

namespace {

using korvo::Geomet::TDPoint;
using korvo::Geomet::TDRect;

constexpr int kPrintFigureCount = 2000;
constexpr int kA0FigureCount = 2000;
constexpr double kA4Width = 0.210, kA4Height = 0.297;

void EnsurePrintApplication() {
    static int argc = 1;
    static char name[] = "layout_print";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Left for the process to end with: a static one crashes Qt's exit handlers.
        new QApplication(argc, argv);
        new korvo::TApplication; // the wait windows need the program's application
        // The print support loads once in a program, before its first printer.
        QPrinter warmUp;
    }
}

// One shape of the layout, kept also for the floor.
struct TPrintShape {
    int Kind = 0; // 0 rectangle, 1 polygon, 2 line, 3 text
    std::vector<TDPoint> Points;
    QColor Fill;
    std::string Text;
};

std::vector<TPrintShape> MakePrintShapes() {
    std::mt19937 random(20261215);
    std::uniform_real_distribution<double> x(0.01, kA4Width - 0.03), y(0.01, kA4Height - 0.03);
    std::uniform_real_distribution<double> size(0.002, 0.02);
    std::uniform_int_distribution<int> channel(0, 255);
    std::vector<TPrintShape> shapes;
    for (int i = 0; i < kPrintFigureCount; ++i) {
        TPrintShape shape;
        shape.Kind = i % 4;
        const TDPoint p{x(random), y(random)};
        const double w = size(random), h = size(random);
        shape.Fill = QColor(channel(random), channel(random), channel(random));
        switch (shape.Kind) {
        case 0: shape.Points = {p, {p.X + w, p.Y + h}}; break;
        case 1: shape.Points = {p, {p.X + w, p.Y}, {p.X + w / 2, p.Y + h}, {p.X - w / 3, p.Y + h / 2}}; break;
        case 2: shape.Points = {p, {p.X + w, p.Y + h}}; break;
        default:
            shape.Points = {p, {p.X + 0.03, p.Y + 0.006}};
            shape.Text = "Надпись " + std::to_string(i);
            break;
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

const std::vector<TPrintShape>& PrintShapes() {
    static const std::vector<TPrintShape> shapes = MakePrintShapes();
    return shapes;
}

korvo::TColor ColorOf(const QColor& color) { return korvo::TColor(korvo::RGB(color.red(), color.green(), color.blue())); }

// The layout of the shapes.
std::unique_ptr<korvo::TVectImage> MakePrintLayout(size_t count = kPrintFigureCount) {
    auto picture = std::make_unique<korvo::TVectImage>();
    picture->SetFigureSource(korvo::test::StdPictureSource().Get());
    const korvo::TPenInfo pen = korvo::MakePenInfo(korvo::kPenStyleSolid, 0, korvo::kPenModeCopy, 0, 1);
    for (size_t i = 0; i < count; ++i) {
        const TPrintShape& shape = PrintShapes()[i];
        const korvo::TBrushInfo brush = korvo::MakeBrushInfo(korvo::kBrushStyleSolid, ColorOf(shape.Fill), 0, 0);
        const TDRect box{shape.Points[0].X, shape.Points[0].Y, shape.Points[1].X, shape.Points[1].Y};
        switch (shape.Kind) {
        case 0: {
            auto* rect = static_cast<korvo::TRectFigure*>(picture->Add(std::make_unique<korvo::TRectFigure>()));
            rect->SetBounds(box);
            rect->SetPen(pen);
            rect->SetBrush(brush);
            break;
        }
        case 1: {
            auto* polygon = static_cast<korvo::TPolygonFigure*>(picture->Add(std::make_unique<korvo::TPolygonFigure>()));
            for (const TDPoint& p : shape.Points) polygon->Points().Add(p);
            polygon->Points().SetClosed(true);
            polygon->SetPen(pen);
            polygon->SetBrush(brush);
            polygon->UpdateBounds();
            break;
        }
        case 2: {
            auto* line = static_cast<korvo::TLineFigure*>(picture->Add(std::make_unique<korvo::TLineFigure>()));
            line->SetP1(shape.Points[0]);
            line->SetP2(shape.Points[1]);
            line->SetPen(korvo::MakePenInfo(korvo::kPenStyleSolid, ColorOf(shape.Fill), korvo::kPenModeCopy, 0, 1));
            break;
        }
        default: {
            auto* text = static_cast<korvo::TTextFigure*>(picture->Add(std::make_unique<korvo::TTextFigure>()));
            text->SetBounds(box);
            text->SetText(shape.Text);
            text->SetBrush(korvo::MakeBrushInfo(korvo::kBrushStyleClear, 0xFFFFFF, 0, 0));
            // Without a frame, as the floor draws it.
            text->SetPen(korvo::MakePenInfo(korvo::kPenStyleClear, 0, korvo::kPenModeCopy, 0, 1));
            break;
        }
        }
    }
    return picture;
}

// A folder of PDF printers for the run, removed afterwards.
class TPrintBenchPrinters {
public:
    TPrintBenchPrinters()
        : folder_(std::filesystem::temp_directory_path() / ("korvo_layout_print_" + std::to_string(getpid()))),
          source_(std::make_shared<korvo::TPdfPrinterSource>(folder_.string())) {
        std::filesystem::create_directories(folder_);
        korvo::TPdfPrinter a4;
        a4.Details.Name = "A4";
        a4.Dpi = 300;
        source_->Put(a4);
        korvo::TPdfPrinter a0;
        a0.Details.Name = "A0";
        a0.Dpi = 600;
        a0.PaperWidth = 841;
        a0.PaperHeight = 1189;
        source_->Put(a0);
        previous_ = korvo::SetPrinterSource(source_);
        korvo::FreePrinterList();
    }
    ~TPrintBenchPrinters() {
        korvo::FreePrinterList();
        korvo::SetPrinterSource(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TPrintBenchPrinters(const TPrintBenchPrinters&) = delete;
    TPrintBenchPrinters& operator=(const TPrintBenchPrinters&) = delete;

    std::string File(const char* name) const { return (folder_ / name).string(); }
    korvo::TPrinterInfo& Use(const char* name) {
        korvo::TPrinterList& list = korvo::GetPrinterList();
        list.SetCurrentIndex(list.IndexOf(name));
        return *list.Current();
    }

private:
    std::filesystem::path folder_;
    std::shared_ptr<korvo::TPdfPrinterSource> source_;
    std::shared_ptr<korvo::TPrinterSource> previous_;
};

// Prints page 1 of the layout on printer into file, on a paint surface
// made for the printer (as the print dialog makes it before it prints).
korvo::TPrintLayout& PrintLayoutPage(korvo::TPrintLayout& job, korvo::TPrinterInfo& printer,
                                     korvo::TPaintSurface& surface, const korvo::TLayoutPrintParams& params,
                                     const korvo::TVectImage& picture, const std::string& file) {
    if (!job.BeginJob(printer, surface, params, picture, 1, "layout", file)) std::abort();
    job.PrintPage("", surface.Grid().CellOfPage(0));
    job.Finish();
    return job;
}

// The floor: the shapes by bare QPainter into a QPdfWriter at 300 dpi, in
// the same place on an A4 sheet (paper metres to pixels, Y down).
void PrintShapesByQPainter(const std::string& file) {
    QPdfWriter writer(QString::fromStdString(file));
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    const double pixels = 300 / 0.0254;
    auto at = [&](const TDPoint& p) { return QPointF(p.X * pixels, (kA4Height - p.Y) * pixels); };
    painter.setPen(QPen(Qt::black, 0));
    for (const TPrintShape& shape : PrintShapes()) {
        switch (shape.Kind) {
        case 0:
            painter.setBrush(shape.Fill);
            painter.drawRect(QRectF(at(shape.Points[0]), at(shape.Points[1])).normalized());
            break;
        case 1: {
            QPolygonF polygon;
            for (const TDPoint& p : shape.Points) polygon << at(p);
            painter.setBrush(shape.Fill);
            painter.drawPolygon(polygon);
            break;
        }
        case 2:
            painter.setPen(QPen(shape.Fill, 0));
            painter.drawLine(at(shape.Points[0]), at(shape.Points[1]));
            painter.setPen(QPen(Qt::black, 0));
            break;
        default:
            painter.drawText(QRectF(at(shape.Points[0]), at(shape.Points[1])).normalized(),
                             QString::fromStdString(shape.Text));
            break;
        }
    }
}

korvo::TLayoutPrintParams A4PrintParams() {
    korvo::TLayoutPrintParams params;
    params.PageSizeX = kA4Width;
    params.PageSizeY = kA4Height;
    return params;
}

// The printers, the chosen printer with its paint surface, and the layout,
// made before the timed work (the print dialog has them when it prints).
struct TPrintBenchFixture {
    TPrintBenchFixture() {
        EnsurePrintApplication();
        korvo::InitPrinterPaintSurface(Surface, Printer, Params);
    }
    TPrintBenchPrinters Printers;
    korvo::TPrinterInfo& Printer = Printers.Use("A4");
    korvo::TLayoutPrintParams Params = A4PrintParams();
    korvo::TPaintSurface Surface;
    std::unique_ptr<korvo::TVectImage> Picture = MakePrintLayout();
};

void BM_LayoutPrintDirect(benchmark::State& state) {
    korvo::bench::TimeAgainstFloor<TPrintBenchFixture>(
        state, [](TPrintBenchFixture& fixture) { PrintShapesByQPainter(fixture.Printers.File("floor.pdf")); },
        [](TPrintBenchFixture& fixture) {
            korvo::TPrintLayout job;
            PrintLayoutPage(job, fixture.Printer, fixture.Surface, fixture.Params, *fixture.Picture,
                            fixture.Printers.File("layout.pdf"));
        });
}

void BM_LayoutPrintBandsA0(benchmark::State& state) {
    EnsurePrintApplication();
    TPrintBenchPrinters printers;
    const std::unique_ptr<korvo::TVectImage> picture = MakePrintLayout(kA0FigureCount);
    korvo::TLayoutPrintParams params;
    params.PageSizeX = kA4Width;
    params.PageSizeY = kA4Height;
    params.ScaleX = params.ScaleY = 4;
    params.Rasterize = true;
    params.RasterizeBufSize = 32000;
    const double startMB = korvo::bench::PeakResidentMB();
    int64_t peak = 0, bands = 0;
    for (auto _ : state) {
        korvo::TPrintLayout job;
        korvo::TPaintSurface surface;
        korvo::InitPrinterPaintSurface(surface, printers.Use("A0"), params);
        PrintLayoutPage(job, printers.Use("A0"), surface, params, *picture, printers.File("a0.pdf"));
        peak = job.BandPeakBytes();
        bands = job.BandsSent();
    }
    state.counters["band_peak_bytes"] = double(peak);
    state.counters["bands"] = double(bands);
    state.counters["rss_peak_growth_mb"] = korvo::bench::PeakResidentMB() - startMB;
}

BENCHMARK(BM_LayoutPrintDirect)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutPrintBandsA0)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
