// The print job of a layout: band heights, pages printed into PDF files,
// the copies in the printer's settings, a cancelled start, a stop from the
// wait window and from the band window, painter errors, the slices of a
// page that bands paint, and the cut lines of PrintMargins.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "baseui/LongOperations.h"
#include "gdi/GdiTestImage.h"
#include "layouts/PrintLayouts.h"
#include "layouts/PrintTestFigures.h"
#include "layouts/PrinterTestRig.h"
#include "layouts/RasterPrintProgressForms.h"

namespace korvo {
namespace {

using Geomet::TDRect;
using test::AddFilledRect;
using test::AddProbe;
using test::CallPrintProgress;
using test::FileText;
using test::PdfPageCount;
using test::TGdiTestImage;
using test::TPdfPrinterRig;

// The test printer: 100 dpi, a sheet of 1000 x 1000 pixels (0.254 m).
constexpr double kPrintLayoutSheet = 0.254;

// Buffer is in kilobytes of 1024 bytes, and a band takes as many whole rows as fit. At 24 bits a
// row of 4960 pixels is 14880 bytes, so 500 gives 512000 / 14880 = 34 rows. Zero means one band of
// the full height, a buffer smaller than a row still gives 1 row, and a large one is capped at the
// height.
TEST(PrintBandTest, BandHeights) {
    struct TCase {
        int32_t Buffer, Width, Height, Rows;
    };
    for (const TCase& c : {TCase{500, 4960, 7016, 34}, TCase{0, 4960, 7016, 7016}, TCase{1, 4960, 7016, 1},
                           TCase{100000, 100, 50, 50}, TCase{293, 1000, 1000, 100}}) {
        SCOPED_TRACE(c.Buffer);
        EXPECT_EQ(RasterBandHeight(c.Buffer, c.Width, c.Height), c.Rows);
    }
    EXPECT_EQ(DibRowBytes(24, 4960), 14880);
    // Rows are padded to a multiple of 4 bytes: one pixel needs 3 bytes and takes 4.
    EXPECT_EQ(DibRowBytes(24, 1), 4);
}

// Each job here runs on the rig's only printer, which Add makes the default, so Current() is not
// null in Printer(). The layout is two sheets wide and one high, which gives the pages {0, 0} and
// {1, 0}. The rig is declared first and so destroyed last, after the surface and picture.
class PrintLayoutTest : public ::testing::Test {
protected:
    PrintLayoutTest() {
        rig.Add({"P"});
        picture.SetFigureSource(test::StdPictureSource().Get());
        params.PageSizeX = 2 * kPrintLayoutSheet;
        params.PageSizeY = kPrintLayoutSheet;
    }

    TPrinterInfo& Printer() { return *GetPrinterList().Current(); }
    std::string Output() const { return rig.Dir() / "out.pdf"; }
    // Begins a job of the layout on the current printer into Output.
    bool Begin(TPrintLayout& job, int32_t copies = 1) {
        InitPrinterPaintSurface(surface, Printer(), params);
        // False means the start was cancelled. A start that fails throws EPrinterList instead.
        return job.BeginJob(Printer(), surface, params, picture, copies, "Макет", Output());
    }

    TPdfPrinterRig rig;
    TVectImage picture;
    TLayoutPrintParams params;
    TPaintSurface surface;
};

// The hooks sample the wait window's text at the two moments when the job talks to the printer.
// The job sits in its own block so that it is destroyed before the depth of long operations is
// checked.
TEST_F(PrintLayoutTest, PagesGoToThePdfWithTheCopies) {
    // The rectangle runs from 0.01 to 0.4 m, across the page boundary at 0.254 m, so both pages
    // have something to paint.
    AddFilledRect(picture, {0.01, 0.01, 0.4, 0.2}, RGB(255, 0, 0));
    const auto waitText = [] {
        return LongOperationForm() ? LongOperationForm()->OperationName->text().toStdString() : "";
    };
    std::string startText, endText;
    SetPrintStartHook([&](const std::string&, DOCINFO&) {
        startText = waitText();
        return true;
    });
    SetPrintEndHook([&](const std::string&) { endText = waitText(); });
    {
        TPrintLayout job;
        ASSERT_TRUE(Begin(job, 3));
        // The copies go into the printer's settings and do not multiply the pages: 3 copies of 2
        // pages still make a PDF of 2 pages.
        EXPECT_EQ(Printer().GetSettings().Copies, 3);
        job.PrintPage("Печать страницы 1 из 2", {0, 0});
        job.PrintPage("Печать страницы 2 из 2", {1, 0});
        EXPECT_FALSE(job.Aborted());
        job.Finish();
    }
    EXPECT_EQ(startText, "Происходит подготовка к печати...");
    EXPECT_EQ(endText, "Происходит завершение печати...");
    EXPECT_EQ(PdfPageCount(FileText(Output())), 2);
    EXPECT_EQ(LongOperationDepth(), 0);
}

TEST_F(PrintLayoutTest, CancelledStartLeavesNoContext) {
    SetPrintStartHook([](const std::string&, DOCINFO&) { return false; });
    const size_t live = LiveGdiObjectCount();
    TPrintLayout job;
    EXPECT_FALSE(Begin(job));
    // The job is still alive here, so BeginJob itself must have released the device context; the
    // destructor cannot have helped.
    EXPECT_EQ(LiveGdiObjectCount(), live);
}

// The hook's std::runtime_error must reach the caller as EPrinterList, with the live GDI object
// count back at its value from before the job.
TEST_F(PrintLayoutTest, FailedStartLeavesNoContext) {
    SetPrintStartHook([](const std::string&, DOCINFO&) -> bool { throw std::runtime_error("spooler"); });
    const size_t live = LiveGdiObjectCount();
    TPrintLayout job;
    EXPECT_THROW(Begin(job), EPrinterList);
    EXPECT_EQ(LiveGdiObjectCount(), live);
}

// The probe throws on its first paint only. The error has to pass through PrintPage to the caller,
// yet the page is closed on the way, so the document goes on and both pages are counted in the
// file.
TEST_F(PrintLayoutTest, PainterErrorsStillEndThePage) {
    int paints = 0;
    AddProbe(picture)->OnPaint = [&](const TPaintParams&) {
        if (++paints == 1) throw std::runtime_error("painter");
    };
    {
        TPrintLayout job;
        ASSERT_TRUE(Begin(job));
        EXPECT_THROW(job.PrintPage("1", {0, 0}), std::runtime_error);
        job.PrintPage("2", {1, 0}); // a page left open would refuse to start
        job.Finish();
    }
    EXPECT_EQ(PdfPageCount(FileText(Output())), 2);
}

TEST_F(PrintLayoutTest, StopInTheWaitWindowAbortsTheDocument) {
    AddProbe(picture)->OnPaint = [&](const TPaintParams& paint) {
        // A failed ASSERT leaves only this lambda, not the test, which is why the lambda must
        // return void.
        ASSERT_NE(LongOperationForm(), nullptr);
        LongOperationForm()->Terminated = true;
        // Terminated is set before the callback is called, so this very call must report the stop
        // and still show the new text.
        EXPECT_TRUE(CallPrintProgress(paint, "Слой"));
        EXPECT_EQ(LongOperationForm()->OperationName->text().toStdString(), "Слой");
    };
    TPrintLayout job;
    ASSERT_TRUE(Begin(job));
    job.PrintPage("Печать страницы 1 из 2", {0, 0});
    EXPECT_TRUE(job.Aborted());
    job.Finish();
    // Finish after a stop leaves no output file, not a PDF with the pages printed so far.
    EXPECT_FALSE(std::filesystem::exists(Output()));
}

TEST_F(PrintLayoutTest, BandsCoverTheSheetOnce) {
    struct TCase {
        int32_t Buffer;
        std::vector<int32_t> Heights;
    };
    const std::vector<int32_t> ten(10, 100);
    // With 300 the buffer holds 307200 / 3000 = 102 rows. Nine such bands cover 918 rows and the
    // last takes the remaining 82. With 293 it is 300032 / 3000 = 100 rows, ten times.
    std::vector<int32_t> cut(9, 102);
    cut.push_back(82);
    params.Rasterize = true;
    std::vector<int32_t> heights;
    AddProbe(picture)->OnPaint = [&](const TPaintParams& paint) {
        // The bottom of the device rectangle is the band's own height, not its position on the
        // sheet, so it can be compared with the expected rows.
        heights.push_back(paint.DeviceInfo->DeviceRect().Bottom);
        EXPECT_NE(paint.Options.AuxCanvas, nullptr);
    };
    for (const TCase& c : {TCase{0, {1000}}, TCase{293, ten}, TCase{300, cut}}) {
        SCOPED_TRACE(c.Buffer);
        params.RasterizeBufSize = c.Buffer;
        // One probe serves all three cases, so the heights of the case before must be dropped.
        heights.clear();
        TPrintLayout job;
        ASSERT_TRUE(Begin(job));
        job.PrintPage("", {0, 0});
        EXPECT_EQ(job.BandsSent(), int32_t(c.Heights.size()));
        EXPECT_EQ(heights, c.Heights);
        // The peak is two bitmaps of the tallest band, which is the first. For 100 rows that is 2
        // * 3000 * 100 = 600000 bytes.
        EXPECT_EQ(job.BandPeakBytes(), 2 * int64_t(DibRowBytes(24, 1000)) * c.Heights.front());
        job.Finish();
        EXPECT_EQ(PdfPageCount(FileText(Output())), 1);
    }
}

// The sheet would take ten bands. Cancel is pressed while the second is being painted, so that
// band is painted but not sent, and no third one is begun.
TEST_F(PrintLayoutTest, CancelWhileTheSecondBandIsPaintedSendsOnlyTheFirst) {
    params.Rasterize = true;
    params.RasterizeBufSize = 293; // bands of 100 rows
    int bands = 0;
    AddProbe(picture)->OnPaint = [&](const TPaintParams& paint) {
        if (++bands == 2) {
            // The job hands out no pointer to its progress window, so the test looks for it among
            // the application's top-level widgets. If it were not found, no click would happen and
            // the progress check below would fail.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TRasterPrintProgressForm*>(widget)) {
                    EXPECT_EQ(form->windowTitle().toStdString(), "Растровая печать...");
                    EXPECT_EQ(form->BandText, "Формирование растра...");
                    form->CancelButton->click();
                }
        }
        // The first band must be told to go on and the second, after the click, to stop.
        EXPECT_EQ(CallPrintProgress(paint, "Полоса"), bands >= 2);
    };
    TPrintLayout job;
    ASSERT_TRUE(Begin(job));
    job.PrintPage("", {0, 0});
    EXPECT_EQ(bands, 2);
    EXPECT_EQ(job.BandsSent(), 1);
    EXPECT_TRUE(job.Aborted());
    job.Finish();
    EXPECT_FALSE(std::filesystem::exists(Output()));
}

TEST(RasterPrintProgressFormTest, ShowsTheBandOnTheSheet) {
    TRasterPrintProgressForm form;
    EXPECT_EQ(form.CancelButton->text().toStdString(), "Отмена");
    form.show();
    form.SetPageSize({1000, 2000});
    form.SetBand({0, 1500, 1000, 2000}, "Печать растра...");
    EXPECT_EQ(form.BandText, "Печать растра...");
    // A sheet of 96 x 192 pixels from (2, 4) in a box of 100 x 200: the band is its last quarter.
    EXPECT_EQ(TRasterPrintProgressForm::BandSketchRect({0, 0, 100, 200}, {1000, 2000}, form.Band),
              (TRect{2, 148, 98, 196}));
    const QImage sketch = form.PaintBox->grab().toImage();
    // The widget's real size differs from the box used above, so the band's place is worked out
    // again for the grabbed picture.
    const TRect band = TRasterPrintProgressForm::BandSketchRect({0, 0, sketch.width(), sketch.height()},
                                                                {1000, 2000}, form.Band);
    EXPECT_EQ(sketch.pixelColor(band.Left + 3, (band.Top + band.Bottom) / 2), QColor(0, 0, 160));
    // The band covers the last quarter of the sheet, so a point a quarter of the way down shows
    // blank paper.
    EXPECT_EQ(sketch.pixelColor(band.Left + 3, sketch.height() / 4), QColor(Qt::white));
    bool cancel = false;
    form.Progress("Слой 1", cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(form.InfoLabel->text().toStdString(), "Слой 1");
    form.CancelButton->click();
    // The click is remembered by the form and handed over at the next Progress call, through its
    // cancel argument.
    form.Progress("Слой 2", cancel);
    EXPECT_TRUE(cancel);
    // A new page size clears the band and its text, so SetBand has to come after SetPageSize.
    form.SetPageSize({10, 10});
    EXPECT_EQ(form.Band, TRect{});
    EXPECT_EQ(form.BandText, "");
}

// ---- Painting a page and its bands on images ----------------------------------------------

class PrintSurfacePaintTest : public ::testing::Test {
protected:
    PrintSurfacePaintTest() {
        rig.Add({"P"});
        picture.SetFigureSource(test::StdPictureSource().Get());
        // One-inch margins: a printable square of 800 pixels, 2 x 1 pages.
        params.MarginX1 = params.MarginY1 = params.MarginX2 = params.MarginY2 = 0.0254;
        // 0.2032 m is 8 inches, or 800 pixels at 100 dpi: the sheet of 1000 less a margin of 100
        // on each side.
        params.PageSizeX = 2 * 0.2032;
        params.PageSizeY = 0.2032;
    }
    // The tests call this after changing params, since the surface is given them here.
    void Init() { surface.Init({100, 100}, {1000, 1000}, TPaintOptions(), params); }

    TPdfPrinterRig rig;
    TVectImage picture;
    TLayoutPrintParams params;
    TPaintSurface surface;
};

TEST_F(PrintSurfacePaintTest, CutLinesOnlyWithPrintMargins) {
    // Black pixels on the column of the left page edge (device x 100) and on
    // the row of the upper edge (device y 100).
    auto inkOnEdges = [&](bool printMargins) {
        // This has to be set before Init, which passes the params to the surface.
        params.PrintMargins = printMargins;
        Init();
        TGdiTestImage image(1000, 1000);
        TCanvas canvas(image.DC);
        bool aborted = false;
        // The picture holds no figures, so black pixels can come only from the cut lines.
        surface.PaintPage({0, 0}, canvas, aborted, picture);
        EXPECT_FALSE(aborted);
        int column = 0, row = 0, outside = 0;
        // The loop runs over the 800 pixels of the printable square. The column at x = 50 lies in
        // the left margin and must stay white.
        for (int i = 100; i < 900; ++i) {
            column += image.At(100, i) == RGB(0, 0, 0);
            row += image.At(i, 100) == RGB(0, 0, 0);
            outside += image.At(50, i) != RGB(255, 255, 255);
        }
        EXPECT_EQ(outside, 0);
        return std::pair{column, row};
    };
    const auto [columnOn, rowOn] = inkOnEdges(true);
    EXPECT_GT(columnOn, 200);
    EXPECT_LT(columnOn, 800); // dotted
    EXPECT_GT(rowOn, 200);
    EXPECT_EQ(inkOnEdges(false), (std::pair{0, 0}));
}

// Page 2 is painted whole and then in two bands, and each band must match the same rows of the
// whole page pixel for pixel.
TEST_F(PrintSurfacePaintTest, BandsPaintTheirSliceOfThePage) {
    // A red square across the right half of page 2, under multipliers 1.
    AddFilledRect(picture, {0.3, 0.05, 0.35, 0.15}, RGB(255, 0, 0), RGB(0, 0, 255));
    Init();
    TGdiTestImage page(1000, 1000);
    TCanvas pageCanvas(page.DC);
    bool aborted = false;
    surface.PaintPage({1, 0}, pageCanvas, aborted, picture);
    int red = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x) red += page.At(x, y) == RGB(255, 0, 0);
    // Without enough red on the page, the comparison below could pass on blank images.
    ASSERT_GT(red, 1000);
    // The boundary at 550 cuts through the square: its height from 0.05 to 0.15 m is about 200 to
    // 590 pixels, plus the margin of 100. A shift at the seam would therefore show.
    for (const TRect band : {TRect{0, 250, 1000, 550}, TRect{0, 550, 1000, 1000}}) {
        TGdiTestImage slice(1000, band.Bottom - band.Top);
        TCanvas sliceCanvas(slice.DC);
        surface.PaintBand({1, 0}, band, aborted, nullptr, picture, sliceCanvas);
        int differ = 0;
        // Bottom is exclusive. Row y of the page is row y - band.Top of the slice.
        for (int y = band.Top; y < band.Bottom; ++y)
            for (int x = 0; x < 1000; ++x) differ += slice.At(x, y - band.Top) != page.At(x, y);
        EXPECT_EQ(differ, 0) << band.Top;
    }
}

} // namespace
} // namespace korvo
