// The journey of a print layout: the layout designer opened from the main
// window's menu on a project with drawn objects, a map figure drawn with the
// designer's tool, saved, opened again, printed to a PDF file, and Korvo
// closed with the designer still open.
#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "journeys/LayoutJourneys.h"
#include "editing/ZeEditors.h"
#include "editing/ProjectMapWindows.h"
#include "figures/PictureFigures.h"
#include "layouts/FormDesigners.h"
#include "layouts/GisFigures.h"
#include "layouts/LayoutPrintForms.h"
#include "layouts/PdfFilledBoxes.h"
#include "layouts/PrinterTestRig.h"
#include "layouts/PropListBoxes.h"
#include "platform/print/PrinterSources.h"
#include "render/DeviceInfos.h"
#include "support/ModalForms.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;

class LayoutJourneyTest : public LayoutJourneyBase {
protected:
    static QPoint PixelOfLayout(TFormDesignerForm& designer, const TDPoint& layout) {
        const TPoint p = designer.EditWindow().DeviceInfo().WorldToDevice(layout);
        return {p.X, p.Y};
    }

    // The toolbar button of a creation action, clicked.
    static void ClickCreationButton(TFormDesignerForm& designer, const std::string& caption) {
        for (TCreationAction* action : designer.CreationActions()) {
            if (action->text().toStdString() != caption) continue;
            for (QToolButton* button : designer.InsertToolbar()->findChildren<QToolButton*>())
                if (button->defaultAction() == action) {
                    ASSERT_TRUE(button->isVisible()) << "the button of \"" << caption << "\" is hidden";
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
        }
        FAIL() << "no creation button \"" << caption << "\"";
    }

    // The bounding box, in the window's pixels, of the pixels of one colour
    // within a box of the image; empty when there are none.
    static QRect ColourBox(const QImage& image, const QRect& within, const QColor& colour) {
        QRect box;
        const QRect area = within.intersected(image.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y) == colour) box |= QRect(x, y, 1, 1);
        return box;
    }

    static TMapFigure* OnlyMapFigure(TFormDesignerForm& designer) {
        TVectImage& picture = designer.Picture();
        return picture.Count() == 1 ? dynamic_cast<TMapFigure*>(picture.GetFigure(0)) : nullptr;
    }
};

// J7: the layout designer from "Файл ▸ Макет печати"; a map figure drawn with
// the designer's tool shows the project's objects the way the map window
// does; saved to an .afr file, opened again and printed to a PDF file that
// holds the objects.
TEST_F(LayoutJourneyTest, MapFigureDrawnSavedReopenedAndPrinted) {
    TPdfPrinterRig printers;
    printers.Add({"PDF"});
    TempDir files;
    const std::string layout = (files.Path() / "Генплан.afr").string();
    const std::string pdf = (files.Path() / "Генплан.pdf").string();
    DrawOneObjectOfEachStyle();

    SCOPED_TRACE("step: the designer opens from \"Файл ▸ Макет печати\"");
    ChooseMenu(MainMenu("MenuFile"), {"Макет печати"});
    QPointer<TFormDesignerForm> designer = Designer();
    ASSERT_NE(designer, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(designer.data()));

    // The page fills the image pane below its header line.
    EXPECT_GT(designer->EditWindow().height(), designer->ImagePane()->height() * 3 / 4);
    SCOPED_TRACE("step: design mode, the page emptied");
    ChooseMenu(designer->FileMenu(), {"Конструктор"});
    ASSERT_TRUE(designer->DesignMode());
    ChooseMenu(designer->EditMenu(), {"Выделить все"});
    ChooseMenu(designer->EditMenu(), {"Удалить"});
    EXPECT_FALSE(designer->Action("ActionsInsertNormalMode")->icon().isNull()) << "the normal-mode button is glyph-only";
    ASSERT_EQ(designer->Picture().Count(), 0);

    // The page fits the narrower edit window beside the inspector.
    const TLayoutPrintParams& page = designer->PrintParams();
    const QPoint corner = PixelOfLayout(*designer, {page.PageSizeX, page.PageSizeY});
    EXPECT_LE(corner.x(), designer->EditWindow().width());
    EXPECT_GE(corner.y(), 0);

    SCOPED_TRACE("step: a map figure drawn with \"Участок карты\"");
    ClickCreationButton(*designer, "Участок карты");
    const double side = std::min(page.PageSizeX, page.PageSizeY) - 0.04;
    Drag(&designer->EditWindow(), PixelOfLayout(*designer, {0.02, 0.02}),
         PixelOfLayout(*designer, {0.02 + side, 0.02 + side}));
    TMapFigure* figure = nullptr;
    WaitFor("the map figure is made", [&] { return (figure = OnlyMapFigure(*designer)) != nullptr; });
    ASSERT_NE(figure, nullptr);
    EXPECT_NEAR(figure->Rect().Width(), side, 0.006);

    SCOPED_TRACE("step: the figure shows the objects as the map window does");
    const TDPoint polygon{250, 250}, line{750, 250}, point{700, 700}, centre = figure->WorldCenter();
    const auto designerPixel = [&](const TDPoint& world) {
        return PixelOfLayout(*designer, figure->MakePaintProjection()->Forward(world));
    };
    QImage shown;
    WaitFor("the figure shows the polygon", [&] {
        shown = designer->EditWindow().grab().toImage();
        return shown.pixelColor(designerPixel(polygon)) == ScreenColor(kJourneyPolygonColor);
    });
    EXPECT_EQ(shown.pixelColor(designerPixel(point)), ScreenColor(kJourneyPointColor));
    EXPECT_EQ(shown.pixelColor(designerPixel(line)), ScreenColor(kJourneyLineColor));
    // Each object lies in the same direction from the centre on both screens.
    for (const TDPoint& world : {polygon, line, point}) {
        const QPoint onMap = PixelOf(world) - PixelOf(centre);
        const QPoint onPage = designerPixel(world) - designerPixel(centre);
        EXPECT_EQ(onMap.x() > 0, onPage.x() > 0) << "object at " << world.X << " " << world.Y;
        EXPECT_EQ(onMap.y() > 0, onPage.y() > 0) << "object at " << world.X << " " << world.Y;
    }

    SCOPED_TRACE("step: saved to an .afr file and the designer closed");
    const TDRect drawn = figure->Rect();
    const double scale = figure->ZoomScale(), angle = figure->XAngle();
    const bool mirrored = figure->YMirror();
    errors_->FileAnswers = {layout};
    ChooseMenu(designer->FileMenu(), {"Сохранить"});
    ASSERT_TRUE(std::filesystem::exists(layout));
    EXPECT_FALSE(designer->Modified());
    ChooseMenu(designer->FileMenu(), {"Закрыть"});
    WaitFor("the designer closes", [&] { return designer.isNull(); });

    SCOPED_TRACE("step: the layout opened again");
    ChooseMenu(MainMenu("MenuFile"), {"Макет печати"});
    designer = Designer();
    ASSERT_NE(designer, nullptr);
    errors_->FileAnswers = {layout};
    ChooseMenu(designer->FileMenu(), {"Открыть..."});
    EXPECT_EQ(designer->FileName(), layout);
    figure = OnlyMapFigure(*designer);
    ASSERT_NE(figure, nullptr) << "the file holds one map figure";
    EXPECT_TRUE(figure->Rect().IsEqual(drawn));
    EXPECT_EQ(figure->ZoomScale(), scale);
    EXPECT_EQ(figure->WorldCenter().X, centre.X);
    EXPECT_EQ(figure->WorldCenter().Y, centre.Y);
    EXPECT_EQ(figure->XAngle(), angle);
    EXPECT_EQ(figure->YMirror(), mirrored);

    SCOPED_TRACE("step: printed to a PDF file");
    WhenFormModal<TLayoutPrintForm>([](TLayoutPrintForm& dialog) {
        if (!dialog.PrintToFile->isChecked()) dialog.PrintToFile->click();
        dialog.Print->click();
    });
    errors_->FileAnswers = {pdf};
    ChooseMenu(designer->FileMenu(), {"Печать"});
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const std::string contents = PdfContents(FileText(pdf));
    EXPECT_TRUE(HasColorOperator(contents, kJourneyPolygonColor));
    EXPECT_TRUE(HasColorOperator(contents, kJourneyLineColor));
    EXPECT_TRUE(HasColorOperator(contents, kJourneyPointColor));

    SCOPED_TRACE("step: Korvo closes with the layout designer open");
    CloseKorvo();
    EXPECT_TRUE(designer.isNull());
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// A drawing exported from a vector editor as an EMF file put into a picture
// figure with the inspector's "Рисунок" row and its open dialog: the designer
// shows the drawing in its colours at the drawing's own size, and the layout
// printed on "Файл PDF" holds the drawing at the size the designer showed.
TEST_F(LayoutJourneyTest, ExportedMetafilePutIntoAPictureShownAndPrintedAtItsSize) {
    TProgramPrinterRig printers; // a print system without printers: "Файл PDF" alone
    TempDir files;
    const std::string pdf = files / "Рисунок.pdf";
    const char* data = std::getenv("KORVO_TEST_DATA");
    ASSERT_NE(data, nullptr) << "KORVO_TEST_DATA names the test data folder";
    // 200 x 150 px at 96 dpi; a red circle 70 px across, a yellow box, a green
    // triangle and a blue rounded box.
    const std::string drawing = std::filesystem::path(data) / "metafiles" / "inkscape" / "shapes.emf";
    ASSERT_TRUE(std::filesystem::exists(drawing)) << drawing;
    const QColor red(255, 0, 0), yellow(255, 255, 0), green(0, 160, 0), blue(128, 128, 255);
    constexpr double kCircleMm = 70 * 25.4 / 96;
    MakeScene();
    StartKorvo();
    OpenProjectAndLayer(); // the layout is made for the open map

    SCOPED_TRACE("step: the designer opens from \"Файл ▸ Макет печати\", design mode, the page emptied");
    ChooseMenu(MainMenu("MenuFile"), {"Макет печати"});
    QPointer<TFormDesignerForm> designer = Designer();
    ASSERT_NE(designer, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(designer.data()));
    if (!designer->DesignMode()) ChooseMenu(designer->FileMenu(), {"Конструктор"});
    ASSERT_TRUE(designer->DesignMode());
    ChooseMenu(designer->EditMenu(), {"Выделить все"});
    ChooseMenu(designer->EditMenu(), {"Удалить"});
    ASSERT_EQ(designer->Picture().Count(), 0);

    SCOPED_TRACE("step: a picture figure drawn with \"Рисунок\"");
    ClickCreationButton(*designer, "Рисунок");
    const TDPoint from{0.02, 0.02}, to{0.14, 0.12}; // 120 x 100 mm, room for the drawing's 53 x 40 mm
    Drag(&designer->EditWindow(), PixelOfLayout(*designer, from), PixelOfLayout(*designer, to));
    TPictureFigure* figure = nullptr;
    WaitFor("the picture figure is made", [&] {
        TVectImage& picture = designer->Picture();
        figure = picture.Count() == 1 ? dynamic_cast<TPictureFigure*>(picture.GetFigure(0)) : nullptr;
        return figure != nullptr;
    });
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->Graphic(), nullptr);

    SCOPED_TRACE("step: the EMF file chosen in the inspector's \"Рисунок\" row");
    TPropListBox& inspector = designer->PropListBox();
    int row = -1;
    WaitFor("the inspector lists the picture's rows", [&] {
        for (int i = 0; i < inspector.RowCount() && row < 0; ++i)
            if (inspector.RowText(i) == "Рисунок") row = i;
        return row >= 0;
    });
    ASSERT_GE(row, 0);
    const QRect rowRect = inspector.RowRect(row);
    QTest::mouseClick(inspector.viewport(), Qt::LeftButton, {},
                      QPoint(inspector.DividerPixels() + (rowRect.width() - inspector.DividerPixels()) / 2,
                             rowRect.center().y()));
    ASSERT_EQ(inspector.ItemIndex(), row);
    TPropButton& button = inspector.Selection().Button();
    WaitFor("the row shows its dialog button", [&] { return button.isVisible(); });
    // While its folder loads the dialog may drop the choice: it is made again
    // until the selection holds it.
    const QString chosen = QString::fromStdString(drawing);
    WhenWindow<QFileDialog>(
        "the open dialog holds the EMF file",
        [&chosen]() -> QFileDialog* {
            QFileDialog* dialog = ActiveModal<QFileDialog>();
            if (!dialog) return nullptr;
            dialog->selectFile(chosen);
            return dialog->selectedFiles() == QStringList{chosen} ? dialog : nullptr;
        },
        [](QFileDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle().toStdString(), "Открыть рисунок");
            static_cast<QDialog&>(dialog).accept(); // as its "Открыть" button does
        });
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    WaitFor("the figure holds the metafile", [&] { return figure->Graphic() != nullptr; });
    ASSERT_NE(figure->Graphic(), nullptr);
    EXPECT_EQ(GraphicKind(figure->Graphic()), kGraphicMetafile);

    SCOPED_TRACE("step: the designer shows the drawing in its colours at its own size");
    const QRect shownFrame = QRect(PixelOfLayout(*designer, from), PixelOfLayout(*designer, to)).normalized();
    const double pixelsPerMm =
        std::abs(PixelOfLayout(*designer, {0.1, 0}).x() - PixelOfLayout(*designer, {0, 0}).x()) / 100.0;
    ASSERT_GT(pixelsPerMm, 1);
    QImage shown;
    QRect circle;
    WaitFor("the designer shows the red circle", [&] {
        shown = designer->EditWindow().grab().toImage();
        circle = ColourBox(shown, shownFrame, red);
        return !circle.isEmpty();
    });
    for (const QColor& colour : {yellow, green, blue})
        EXPECT_FALSE(ColourBox(shown, shownFrame, colour).isEmpty()) << colour.name().toStdString();
    const double shownWidth = circle.width() / pixelsPerMm, shownHeight = circle.height() / pixelsPerMm;
    // Within two pixels of the circle's own 18.5 mm.
    EXPECT_NEAR(shownWidth, kCircleMm, 2 / pixelsPerMm);
    EXPECT_NEAR(shownHeight, kCircleMm, 2 / pixelsPerMm);

    SCOPED_TRACE("step: the layout saved as \"Рисунок.afr\"");
    errors_->FileAnswers = {files / "Рисунок.afr"};
    ChooseMenu(designer->FileMenu(), {"Сохранить как..."});
    ASSERT_TRUE(std::filesystem::exists(files / "Рисунок.afr"));

    SCOPED_TRACE("step: printed on \"Файл PDF\"");
    WhenFormModal<TLayoutPrintForm>([&](TLayoutPrintForm& dialog) {
        EXPECT_EQ(dialog.PrintersCombo->currentText().toStdString(), kPdfPrinterName);
        dialog.Print->click();
    });
    errors_->FileAnswers = {pdf};
    ChooseMenu(designer->FileMenu(), {"Печать"});
    ASSERT_TRUE(std::filesystem::exists(pdf));

    SCOPED_TRACE("step: the PDF's circle has the size the designer showed");
    const auto printed = PdfFilledBox(PdfContentStreams(FileText(pdf)), {1, 0, 0});
    ASSERT_TRUE(printed.has_value()) << "the PDF fills no red";
    constexpr double kMmPerPoint = 25.4 / 72;
    EXPECT_NEAR(((*printed)[2] - (*printed)[0]) * kMmPerPoint, shownWidth, 2 / pixelsPerMm);
    EXPECT_NEAR(((*printed)[3] - (*printed)[1]) * kMmPerPoint, shownHeight, 2 / pixelsPerMm);

    CloseKorvo();
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

} // namespace
} // namespace korvo::test
