// The designer window's pages, printing and raster output, offscreen: slices
// written under numbered names with their sizes and contents, the grayscale
// JPEG and bitmap, the EMF refusal, the rights refusal, printing a two-page
// layout to the PDF test printer, the repaint after changed margins, the
// page setup and the page display probed pixel by pixel.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <filesystem>

#include "baseui/LongOperations.h"
#include "baseui/ScriptedPrompter.h"
#include "editing/Cursors.h"
#include "editing/ZeEditors.h"
#include "figures/GridFigures.h"
#include "figures/ObjProps.h"
#include "figures/StdObjProps.h"
#include "gdi/GdiTestImage.h"
#include "layouts/FormDesigners.h"
#include "layouts/ImageRasterizers.h"
#include "layouts/LayoutPageDisplays.h"
#include "layouts/LayoutPrintForms.h"
#include "layouts/LayoutTestBytes.h"
#include "layouts/PageSetupForms.h"
#include "layouts/PrinterTestRig.h"
#include "layouts/RasterizeImageForms.h"
#include "model/GisAccessProviders.h"
#include "platform/MessageQueue.h"
#include "platform/UIServices.h"
#include "render/Projections.h"
#include "scripting/ZeWindowsImpl.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using Geomet::TDRect;

// The raster save dialog answered with a name (a cancel for an empty one).
class RasterSaveServices : public TUIServices {
public:
    // The request is logged before the answer is chosen, so a cancelled dialog counts too, and the
    // logged copy still holds the name the caller passed in.
    bool SaveFileDialog(TOpenFileRequest& request) override {
        requests.push_back(request);
        if (FileName.empty()) return false;
        request.FileName = FileName;
        return true;
    }
    // Empty until a test sets it, so a dialog opened unexpectedly is cancelled and writes no file.
    std::string FileName;
    std::vector<TOpenFileRequest> requests;
};

// Counts the edit window's paints.
class PaintCounter final : public TEditor {
public:
    // Draws nothing; a test compares the count before and after an action to see whether the
    // window was repainted.
    void Paint(TCanvas&) override { ++Paints; }
    int Paints = 0;
};

class FormDesignerPrintTest : public ::testing::Test {
protected:
    // Window types are registered once for the suite, before the first designer form is built.
    static void SetUpTestSuite() { RegisterZeWindowTypes(); }

    // Members are initialised in declaration order, so files exists before SetUIServices installs
    // it. The call returns the services it replaces, and the destructor puts those back.
    FormDesignerPrintTest()
        : files(std::make_shared<RasterSaveServices>()), previousServices(SetUIServices(files)) {
        InitCursorsUnit();
        InitZeEditorsUnit();
        InitObjPropsUnit();
        InitStdObjPropsUnit();
        InitGridFiguresUnit();
        // Without an added printer the printer list has no current one, as the last test of the
        // page display shows, and the printing tests need one.
        printers.Add({"A"});
        source = test::LayoutTestSource(true);
        source->Caption = "Макет печати";
        source->Filter = "Макеты печати (*.afr)|*.afr";
        source->DefaultExtension = "afr";
        source->PrefsKey = "LayoutEditor";
        form = new TFormDesignerForm(nullptr, nullptr);
        TDesignerInitParams params;
        // One map serves as both user and printer preferences, so a test can seed a value in prefs
        // before it runs a command.
        params.UserPrefs = &prefs;
        params.PrinterPrefs = &prefs;
        form->InitDesigner(*source, nullptr, params);
        // A 0.2 x 0.1 page with its lower-left quarter red.
        form->PrintParams().PageSizeX = 0.2;
        form->PrintParams().PageSizeY = 0.1;
        auto figure = std::make_unique<TRectFigure>();
        figure->SetBounds({0, 0, 0.1, 0.05});
        // The clear pen leaves the solid brush alone to colour the figure, so no outline disturbs
        // the probed pixels.
        figure->SetPen(MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 1));
        figure->SetBrush(MakeBrushInfo(kBrushStyleSolid, clRed, clRed, 0));
        figure->UpdateBounds();
        form->Picture().Add(std::move(figure));
    }
    // The form goes first, while the services, the units and the members it was given by pointer
    // or reference (source, prefs) still exist; the members are destroyed after this body.
    ~FormDesignerPrintTest() override {
        delete form.data();
        SetUIServices(previousServices);
        DoneGridFiguresUnit();
        DoneObjPropsUnit();
    }

    // 127 dpi: the page is 1000 x 500 pixels.
    ComPtr<TImageRasterizer> Rasterizer(uint8_t pixelFormat, bool grayscale, const char* numbers) {
        ComPtr<TImageRasterizer> rasterizer(new TImageRasterizer(form.data()));
        // Two columns and two rows make four slices, and numbers picks the ones to write: "1-3"
        // leaves out the fourth.
        const TRasterGeometry geometry = SliceRasterByCount({1000, 500}, 2, 2);
        rasterizer->SetParams(127, pixelFormat, grayscale, {1000, 500}, {geometry.SliceWidth, geometry.SliceHeight},
                              BuildRasterSlices(geometry, numbers));
        return rasterizer;
    }
    std::string File(const char* name) const { return (dir.Path() / name).string(); }
    // Returns after the command has finished, including any modal dialog it opens. A handler that
    // drives the dialog therefore has to be installed before this call.
    void Run(const char* action) { form->Action(action)->trigger(); }

    TMessageQueue queue;
    test::TPdfPrinterRig printers;
    test::ScopedPrompter prompts;
    std::shared_ptr<RasterSaveServices> files;
    std::shared_ptr<TUIServices> previousServices;
    test::TMapPrefs prefs;
    test::TempDir dir;
    ComPtr<TPictureSource> source;
    // Qt clears this pointer when the window is deleted, so deleting it again in the destructor
    // does no harm.
    QPointer<TFormDesignerForm> form;
};

TEST_F(FormDesignerPrintTest, ThreeSlicesGoToNumberedFilesOfTheirSizes) {
    files->FileName = File("map.png");
    // The name answered by the dialog gives the files their extension: they end in .png although
    // the pattern passed here is "*.bmp".
    Rasterizer(6, false, "1-3")->Execute("*.bmp");
    ASSERT_EQ(files->requests.size(), 1u);
    EXPECT_EQ(files->requests[0].Caption, "Сохранить растр");
    EXPECT_EQ(files->requests[0].Filter, kRasterSaveFilter);
    EXPECT_EQ(files->requests[0].FilterIndex, 1);
    // The first column and the lower row take 501 and 251 pixels, the others what is left: 1000 -
    // 501 = 499 and 500 - 251 = 249.
    const QSize sizes[] = {{501, 251}, {499, 251}, {501, 249}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QImage image(QString::fromStdString(File(("map (" + std::to_string(i + 1) + ").png").c_str())));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), sizes[i]);
    }
    // With several slices the chosen name is just a base for the numbered ones; a single slice, as
    // in the next test, is written under the name itself.
    EXPECT_FALSE(std::filesystem::exists(File("map.png")));
    // Slice 1 is the lower-left one: red; slice 3 above it: white.
    const QImage first(QString::fromStdString(File("map (1).png")));
    // At 127 dpi the 0.1 x 0.05 figure covers 500 x 250 pixels, so the middle of the 501 x 251
    // slice lies well inside it.
    EXPECT_EQ(first.pixelColor(250, 125), QColor(Qt::red));
    const QImage third(QString::fromStdString(File("map (3).png")));
    EXPECT_EQ(third.pixelColor(250, 125), QColor(Qt::white));
    // Each long operation begun while writing has to be ended again, or the depth would stay above
    // zero.
    EXPECT_EQ(LongOperationDepth(), 0);
}

TEST_F(FormDesignerPrintTest, GrayscaleJpegAndBitmap) {
    files->FileName = File("grey.jpg");
    Rasterizer(3, true, "1")->Execute("*.JPG;*.jpeg");
    // The pattern passed to Execute selects the dialog's filter: "*.bmp" gave index 1 in the test
    // before, the JPEG pattern gives 2.
    EXPECT_EQ(files->requests.back().FilterIndex, 2);
    const QImage jpeg(QString::fromStdString(File("grey.jpg")));
    ASSERT_FALSE(jpeg.isNull());
    EXPECT_EQ(jpeg.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(jpeg.size(), QSize(501, 251));
    files->FileName = File("grey.bmp");
    Rasterizer(3, true, "1")->Execute("*.bmp");
    const QImage bmp(QString::fromStdString(File("grey.bmp")));
    ASSERT_FALSE(bmp.isNull());
    // The gray scale has to reach the file format too: 8 bits a pixel, not just gray colours in a
    // deeper bitmap.
    EXPECT_EQ(bmp.depth(), 8);
    const QColor red = bmp.pixelColor(250, 125);
    EXPECT_EQ(red.red(), red.green());
    // Pure red has a luminance of 0.299 * 255, about 76; the tolerance of 2 allows for rounding in
    // the conversion.
    EXPECT_NEAR(red.red(), 76, 2);
    // A monochrome slice keeps black and white only.
    files->FileName = File("mono.bmp");
    Rasterizer(1, false, "1")->Execute("*.bmp");
    EXPECT_EQ(QImage(QString::fromStdString(File("mono.bmp"))).depth(), 1);
}

TEST_F(FormDesignerPrintTest, RefusalsWriteNothing) {
    files->FileName = File("map.emf");
    // The rasterizer reports a refusal by throwing, and MessageOf returns the text of the
    // exception. For the unknown extension below any text will do, as long as something is thrown.
    EXPECT_EQ(test::MessageOf<Exception>([&] { Rasterizer(6, false, "1")->Execute("*.*"); }),
              "Формат не поддерживается");
    files->FileName = File("map.xyz");
    EXPECT_FALSE(test::MessageOf<Exception>([&] { Rasterizer(6, false, "1")->Execute("*.*"); }).empty());
    // The depth must be zero after exceptions as well, not just after a finished run.
    EXPECT_EQ(LongOperationDepth(), 0);
    // A cancelled save dialog writes nothing.
    files->FileName.clear();
    Rasterizer(6, false, "1")->Execute("*.bmp");
    // The directory was empty at the start and all three attempts aimed at it, so this check
    // covers the two refusals above as well.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    // Without the right the dialog never opens.
    TAccessControl ac(nullptr, "LAYOUT", "1");
    ac.DenyRights(kRasterizeRight);
    form->Designer().AC = &ac;
    // No modal handler is installed here, so a dialog that did open would have nothing to close
    // it.
    Run("ActionsFileRasterize");
    // The access control is a local object and dies before the form does, so the pointer has to be
    // taken back within the test.
    form->Designer().AC = nullptr;
    // One message in total: the refusals above were thrown, not shown through the prompter.
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "У Вас нет прав на создание растра");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST_F(FormDesignerPrintTest, AFailingSliceStopsTheRestAndEmptySlicesAreSkipped) {
    // A directory already bearing the second slice's name makes that file impossible to create, so
    // the run fails in the middle.
    std::filesystem::create_directory(dir.Path() / "map (2).bmp");
    files->FileName = File("map.bmp");
    EXPECT_THROW(Rasterizer(6, false, "1-3")->Execute("*.bmp"), std::exception);
    // The slice written before the failure stays on disk, while the one after it is not started.
    EXPECT_TRUE(std::filesystem::exists(File("map (1).bmp")));
    EXPECT_FALSE(std::filesystem::exists(File("map (3).bmp")));
    EXPECT_EQ(LongOperationDepth(), 0);
    // Cut by 500 x 500 the third column and the second row are empty.
    ComPtr<TImageRasterizer> rasterizer(new TImageRasterizer(form.data()));
    // Numbers run along the rows from the lower left. Slices 1 and 2 hold the page, 3 is the empty
    // third column of the first row and 4 starts the empty second row.
    rasterizer->SetParams(127, 6, false, {1000, 500}, {500, 500},
                          BuildRasterSlices(SliceRasterBySize({1000, 500}, 500, 500), "1-4"));
    files->FileName = File("e.bmp");
    rasterizer->Execute("*.bmp");
    EXPECT_TRUE(std::filesystem::exists(File("e (1).bmp")));
    EXPECT_TRUE(std::filesystem::exists(File("e (2).bmp")));
    EXPECT_FALSE(std::filesystem::exists(File("e (3).bmp")));
    EXPECT_FALSE(std::filesystem::exists(File("e (4).bmp")));
}

TEST_F(FormDesignerPrintTest, TheRasterCommandOpensTheDialogOnThePage) {
    // The dialog takes its resolution from the preferences. At 254 dpi, ten pixels a millimetre,
    // the 200 x 100 mm page gives 2000 x 1000.
    prefs.values["ImageRasterizer/Resolution"] = "254";
    test::WhenFormModal<TRasterizeImageForm>([](TRasterizeImageForm& dialog) {
        EXPECT_EQ(dialog.TotalSizeLabel->text().toStdString(), "2000 x 1000 точек");
        EXPECT_EQ(dialog.FileFormatComboBox->currentText().toStdString(), "Растры Windows (*.bmp)");
        // Closing the dialog lets the command below return.
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    Run("ActionsFileRasterize");
    EXPECT_TRUE(prompts.prompter->asked.empty());
}

TEST_F(FormDesignerPrintTest, PrintsBothPagesAndRepaintsAfterChangedMargins) {
    // 0.4 x 0.2 on 254 mm sheets: two pages across.
    form->PrintParams().PageSizeX = 0.4;
    form->PrintParams().PageSizeY = 0.2;
    // An unsaved layout has no file name, so the job title is built from the source's caption.
    EXPECT_EQ(form->PrintJobTitle(), "Новый макет печати - ГИС Korvo");
    test::WhenFormModal<TLayoutPrintForm>([](TLayoutPrintForm& dialog) { dialog.Print->click(); });
    Run("ActionsFilePrint");
    // The PDF takes the first part of the job title, without the program's name.
    const std::string pdf = (printers.Dir().Path() / "Новый макет печати.pdf").string();
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // 400 mm across sheets of 254 mm needs two, and the height of 200 mm fits on one.
    EXPECT_EQ(test::PdfPageCount(test::FileText(pdf)), 2);
    EXPECT_EQ(test::PdfTitle(test::FileText(pdf)), "Новый макет печати - ГИС Korvo");

    ComPtr<PaintCounter> counter(new PaintCounter);
    form->EditWindow().AddEditor(counter.Get());
    form->show();
    // A window that is not exposed gets no paint events, and the count below would not move.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.data()));
    // Pending paints are flushed first, so that the starting count does not include them and a
    // later increase comes from the dialog.
    form->EditWindow().Update();
    const int painted = counter->Paints;
    test::WhenFormModal<TLayoutPrintForm>([](TLayoutPrintForm& dialog) {
        // The margin is typed in millimetres and kept in metres, 20 becoming 0.02. It takes effect
        // although the dialog is then rejected, which is why the window needs a repaint without
        // any printing.
        dialog.MarginsY1->setText("20");
        dialog.reject();
    });
    Run("ActionsFilePrint");
    EXPECT_NEAR(form->PrintParams().MarginY1, 0.02, 1e-9);
    form->EditWindow().Update();
    EXPECT_GT(counter->Paints, painted);
    EXPECT_TRUE(prompts.prompter->asked.empty());
}

// A saved layout's PDF is named after the layout, and its title is the job's
// without the layout file's folder; the print job keeps the whole title.
TEST_F(FormDesignerPrintTest, ASavedLayoutPrintsToAPdfOfItsNameWithoutItsFolder) {
    form->SaveToFile(File("План участка.afr"));
    // After saving, the job title starts with the full path of the file.
    EXPECT_EQ(form->PrintJobTitle(), File("План участка.afr") + " - ГИС Korvo");
    std::string jobName;
    SetPrintStartHook([&jobName](const std::string&, DOCINFO& doc) {
        jobName = doc.DocName;
        // Printing goes on after the hook has seen the document name, so the PDF looked for below
        // is still made.
        return true;
    });
    test::WhenFormModal<TLayoutPrintForm>([](TLayoutPrintForm& dialog) { dialog.Print->click(); });
    Run("ActionsFilePrint");
    EXPECT_EQ(jobName, File("План участка.afr") + " - ГИС Korvo");
    const std::string pdf = (printers.Dir().Path() / "План участка.pdf").string();
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const std::string title = test::PdfTitle(test::FileText(pdf));
    EXPECT_EQ(title, "План участка.afr - ГИС Korvo");
}

TEST_F(FormDesignerPrintTest, PageSetupFitsAllAfterAConfirmedChange) {
    test::WhenFormModal<TPageSetupForm>([](TPageSetupForm& dialog) {
        dialog.LandscapeRButton->click();
        dialog.OKButton->click();
    });
    // Adding the figure in the constructor changed the document. Clearing the flag makes sure that
    // the one found below comes from the page setup.
    form->SetModified(false);
    Run("ActionsFilePageSetup");
    EXPECT_EQ(form->PrintParams().PageOrientation, zepoLandscape);
    EXPECT_TRUE(form->Modified());
    EXPECT_TRUE(prompts.prompter->asked.empty());
}

TEST_F(FormDesignerPrintTest, PrintPreviewAndPageNumbersAreCheckedCommands) {
    EXPECT_FALSE(form->PrintPreview());
    EXPECT_FALSE(form->PageNumbersShown());
    Run("ActionsViewPrintPreview");
    EXPECT_TRUE(form->PrintPreview());
    // The command has to reach the editor's paint options as well as the form's own state, since
    // painting reads the options.
    EXPECT_EQ(form->Editor().PaintOptions().PrintPreview, 1);
    Run("ActionsViewPageNumbers");
    EXPECT_TRUE(form->PageNumbersShown());
    Run("ActionsViewPrintPreview");
    EXPECT_FALSE(form->PrintPreview());
    EXPECT_EQ(form->Editor().PaintOptions().PrintPreview, 0);
}

// ---- The page display ------------------------------------------------------------------------

// An image where layout millimetre (x, y) is pixel (x + 30, 350 - (y + 50)).
class LayoutPageDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitObjPropsUnit();
        InitGridFiguresUnit();
    }
    static void TearDownTestSuite() { DoneGridFiguresUnit(); }

    // The background RGB(1, 2, 3) is a colour that nothing here paints with, so an untouched pixel
    // can be told from a drawn one.
    LayoutPageDisplayTest() : image(600, 350, RGB(1, 2, 3)), canvas(image.DC) {
        ComPtr<TMatrixProjection> projection(new TMatrixProjection);
        projection->BeginUpdate();
        // 254 dpi is ten pixels a millimetre on paper; at a scale of 0.1 one layout millimetre
        // becomes one pixel.
        projection->Scale(0.1, 0.1);
        projection->EndUpdate();
        info.SetDevice({254, 254}, {0, 0, 600, 350});
        info.SetClipRect({0, 0, 600, 350});
        // The origin is measured on paper: 3 mm and 5 mm there are 30 and 50 pixels, the shifts
        // that At adds.
        info.SetOrigin({-0.003, -0.005});
        info.SetProjection(projection.Get());
        // 0.3 x 0.2 on 254 mm sheets at 100 dpi, 20 mm below and 10 mm above.
        params.PageSizeX = 0.3;
        params.PageSizeY = 0.2;
        params.MarginY1 = 0.02;
        params.MarginY2 = 0.01;
    }
    // Rows count downwards while layout y grows upwards: (100, -15) is read at column 130, row 350
    // - 35 = 315.
    COLORREF At(double xmm, double ymm) const { return image.At(int(xmm + 30), int(350 - (ymm + 50))); }
    // Pixels other than white in the box of half-size 35 around (x, y) mm.
    int Ink(double xmm, double ymm) const {
        int n = 0;
        for (int dy = -35; dy <= 35; ++dy)
            for (int dx = -35; dx <= 35; ++dx)
                if (At(xmm + dx, ymm + dy) != RGB(255, 255, 255)) ++n;
        return n;
    }
    // The white pages go first, because painted later they would cover the frame, the lines and
    // the numbers.
    void Paint(bool numbers) {
        PaintLayoutPages(info, canvas, params);
        PaintLayoutPageFrame(info, canvas, params, numbers);
    }

    test::TPdfPrinterRig printers;
    test::TGdiTestImage image;
    TCanvas canvas;
    TDeviceInfo info;
    TLayoutPrintParams params;
};

TEST_F(LayoutPageDisplayTest, PagesBandFrameAndNumbers) {
    printers.Add({"A"});
    const TPageGrid grid = LayoutPageGrid(params, *GetPrinterList().Current());
    ASSERT_EQ(grid.GetPageCounts(), (TPoint{2, 1}));
    // The sheet's 254 mm less the margins of 20 and 10 leave 224 mm of page height.
    const double top = LayoutPagesArea(grid).Y2 * 1000; // about 224 mm
    Paint(true);
    constexpr COLORREF band = RGB(0xD4, 0xD4, 0xD4);
    EXPECT_EQ(At(100, 150), RGB(255, 255, 255));
    // The lower margin below the pages, the upper one above.
    EXPECT_EQ(At(100, -15), band);
    EXPECT_EQ(At(100, top + 5), band);
    EXPECT_EQ(At(100, top + 15), RGB(1, 2, 3));
    // One millimetre on paper is ten in the layout, so the shadow runs from -20 to -30 under the
    // lower margin: -25 hits it and -35 is past it.
    EXPECT_EQ(At(100, -25), RGB(0x33, 0x33, 0x33)); // the shadow, 0.001 on paper
    EXPECT_EQ(At(100, -35), RGB(1, 2, 3));
    // The page line between the two pages and the red dotted layout frame.
    EXPECT_EQ(At(254, 50), RGB(0xC0, 0xC0, 0xC0));
    // The layout's right edge at 300 mm is probed over 180 rows. A dotted line must colour a fair
    // part of them but leave gaps, hence the two bounds.
    int red = 0;
    for (int y = 10; y < 190; ++y)
        if (At(300, y) == RGB(255, 0, 0)) ++red;
    EXPECT_GT(red, 20);
    EXPECT_LT(red, 170);
    // Numbers 1 and 2 on the top row: "2" takes more ink than "1".
    const int one = Ink(127, top / 2), two = Ink(381, top / 2);
    EXPECT_GT(one, 0);
    EXPECT_GT(two, one);
    // Painting again over the same image whitens the pages, so the earlier number disappears and
    // no new one replaces it.
    Paint(false);
    EXPECT_EQ(Ink(127, top / 2), 0);
}

TEST_F(LayoutPageDisplayTest, WithoutACurrentPrinterOnlyTheWhitePages) {
    ASSERT_EQ(GetPrinterList().Current(), nullptr);
    // Numbers are asked for on purpose, to show that they are left out without a printer too.
    Paint(true);
    // The virtual A4 printer's pages are white; nothing else is drawn.
    EXPECT_EQ(At(100, 100), RGB(255, 255, 255));
    EXPECT_EQ(At(100, -15), RGB(1, 2, 3));
    // Counting every pixel that is neither page nor background catches a stray margin band,
    // shadow, frame or digit anywhere in the image.
    int marked = 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 600; ++x) {
            const COLORREF c = image.At(x, y);
            if (c != RGB(255, 255, 255) && c != RGB(1, 2, 3)) ++marked;
        }
    EXPECT_EQ(marked, 0);
}

} // namespace
} // namespace korvo
