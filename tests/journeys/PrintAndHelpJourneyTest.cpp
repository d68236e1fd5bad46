// The journeys of a new user on a plain machine: no print system and no
// application for HTML pages. The map printed from "Файл ▸ Макет печати" on
// the program's PDF printer into the PDF file the user names (its page holds
// the map's colours), and again with "печать в файл"; F1 and the help menu
// open the program's help window, whose links, "Назад" and "Закрыть" work;
// and a first start without a saved placement opens a window over most of
// the screen.
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <vector>

#include "baseui/HelpWindows.h"
#include "baseui/HtmlHelps.h"
#include "desktop/KorvoCommandLines.h"
#include "journeys/JourneyFixture.h"
#include "layouts/FormDesigners.h"
#include "layouts/GisFigures.h"
#include "layouts/LayoutPrintForms.h"
#include "layouts/PrinterTestRig.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

class PrintAndHelpJourneyTest : public JourneyTest {
protected:
    // The designer window the main window opened, once it is shown.
    TFormDesignerForm* Designer() {
        TFormDesignerForm* found = nullptr;
        WaitFor("the layout designer opens", [&] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TFormDesignerForm*>(window); form && form->isVisible()) found = form;
            return found != nullptr;
        });
        return found;
    }

    // The help window once it shows page.
    THelpWindow* HelpWindowShowing(const std::string& page) {
        WaitFor("the help window shows " + page, [&] {
            THelpWindow* window = CurrentHelpWindow();
            return window && window->isVisible() &&
                   std::filesystem::path(window->PageFile()).filename().string() == page;
        });
        return CurrentHelpWindow();
    }

    // Clicks the link whose text is caption in the help window's page.
    static void ClickHelpLink(THelpWindow& window, const QString& caption) {
        QTextBrowser& browser = *window.Browser;
        const QTextCursor found = browser.document()->find(caption);
        ASSERT_FALSE(found.isNull()) << "no link " << caption.toStdString();
        QTextCursor inside(found);
        inside.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
        const QPoint at = browser.cursorRect(inside).center();
        QTest::mouseClick(browser.viewport(), Qt::LeftButton, {}, at);
    }
};

// The first page of a PDF file as an image at dpi, drawn by pdftoppm
// (poppler-utils, installed by scripts/install-deps) without smoothing.
QImage PdfPageImage(const std::string& pdf, int dpi) {
    const TempDir dir;
    const std::string prefix = dir / "page";
    QProcess render;
    render.start("pdftoppm", {"-r", QString::number(dpi), "-png", "-singlefile", "-aa", "no", "-aaVector", "no",
                              QString::fromStdString(pdf), QString::fromStdString(prefix)});
    if (!render.waitForStarted(10000)) {
        ADD_FAILURE() << "pdftoppm did not start (poppler-utils: scripts/install-deps)";
        return {};
    }
    if (!render.waitForFinished(60000) || render.exitCode() != 0) {
        ADD_FAILURE() << "pdftoppm failed on " << pdf << ": " << render.readAllStandardError().toStdString();
        return {};
    }
    return QImage(QString::fromStdString(prefix + ".png"));
}

// How many pixels of image have colour.
int PixelsOf(const QImage& image, const QColor& colour) {
    int count = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (rgb.pixelColor(x, y) == colour) ++count;
    return count;
}

// J-P1: with no print system the print dialog lists the PDF printer, current;
// "Печатать" asks where the PDF goes and writes the map there; "печать в
// файл" writes it to the file named in the print dialog's own question.
TEST_F(PrintAndHelpJourneyTest, TheMapPrintedToPdfWithoutAPrintSystem) {
    TProgramPrinterRig printers; // a print system without printers
    TempDir files;
    const std::string pdf = files / "Генплан.pdf";
    const std::string toFile = files / "В файл.pdf";
    MakeScene();
    StartKorvo();
    OpenProjectAndLayer();
    DrawObject(kJourneyPolygonStyle, {{300, 300}, {700, 300}, {700, 700}, {300, 700}});
    DrawObject(kJourneyLineStyle, {{200, 200}, {800, 800}});
    DrawObject(kJourneyPointStyle, {{600, 400}});
    QTest::mouseClick(Button("ButtonsEditStartObjectCreation"), Qt::LeftButton);

    SCOPED_TRACE("step: the layout of the map from \"Файл ▸ Макет печати\"");
    ChooseMenu(MainMenu("MenuFile"), {"Макет печати"});
    QPointer<TFormDesignerForm> designer = Designer();
    ASSERT_NE(designer, nullptr);
    ASSERT_EQ(designer->Picture().Count(), 1);
    ASSERT_NE(dynamic_cast<TMapFigure*>(designer->Picture().GetFigure(0)), nullptr);

    SCOPED_TRACE("step: \"Печатать\" on the PDF printer, the file named when asked");
    std::vector<std::string> listed;
    WhenModal<TLayoutPrintForm>([&](TLayoutPrintForm& dialog) {
        for (int i = 0; i < dialog.PrintersCombo->count(); ++i)
            listed.push_back(dialog.PrintersCombo->itemText(i).toStdString());
        EXPECT_EQ(dialog.PrintersCombo->currentText().toStdString(), kPdfPrinterName);
        EXPECT_EQ(dialog.PrinterStatus->text().toStdString(), "Свободен");
        EXPECT_EQ(dialog.TotalPagesLabel->text().toStdString(), "из 1");
        EXPECT_TRUE(dialog.PrinterProperties->isEnabled());
        EXPECT_FALSE(dialog.PrintToFile->isChecked());
        dialog.Print->click();
    });
    errors_->FileAnswers = {pdf};
    ChooseMenu(designer->FileMenu(), {"Печать"});
    EXPECT_EQ(listed, std::vector<std::string>{kPdfPrinterName});
    EXPECT_TRUE(errors_->FileAnswers.empty()) << "the PDF printer asked for no file";
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_EQ(PdfPageCount(FileText(pdf)), 1);

    SCOPED_TRACE("step: the PDF's page holds the map's colours");
    const QImage page = PdfPageImage(pdf, 100);
    ASSERT_FALSE(page.isNull());
    EXPECT_NEAR(double(page.width()) / page.height(), 210.0 / 297, 0.01); // an A4 page
    EXPECT_GT(PixelsOf(page, ScreenColor(kJourneyPolygonColor)), 1000);
    EXPECT_GT(PixelsOf(page, ScreenColor(kJourneyLineColor)), 50);
    EXPECT_GT(PixelsOf(page, ScreenColor(kJourneyPointColor)), 5);
    const OutputFolder kept; // KORVO_TEST_KEEP_FILES keeps the page to look at
    page.save(QString::fromStdString(kept / "printed-map-page.png"));

    SCOPED_TRACE("step: \"печать в файл\" writes the file the print dialog asks for");
    WhenModal<TLayoutPrintForm>([](TLayoutPrintForm& dialog) {
        dialog.PrintToFile->click();
        dialog.Print->click();
    });
    errors_->FileAnswers = {toFile};
    ChooseMenu(designer->FileMenu(), {"Печать"});
    ASSERT_TRUE(std::filesystem::exists(toFile));
    EXPECT_GT(PixelsOf(PdfPageImage(toFile, 50), ScreenColor(kJourneyPolygonColor)), 200);

    SCOPED_TRACE("step: Korvo closes");
    CloseKorvo();
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// J-P2: F1 on the main window and "? ▸ Справка по ГИС" open the program's help
// window at its contents; a link and "Назад" move between its pages, and
// "Закрыть" closes it.
TEST_F(PrintAndHelpJourneyTest, F1OpensTheHelpWindow) {
    // No application is associated with HTML pages.
    const THtmlPageOpener previous = SetHtmlPageOpener([](const std::string&) { return false; });
    MakeScene();
    StartKorvo();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));

    SCOPED_TRACE("step: F1");
    QTest::keyClick(&Form(), Qt::Key_F1);
    THelpWindow* help = HelpWindowShowing("index.html");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle().toStdString(), "Справка - Справка Korvo");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));

    SCOPED_TRACE("step: a link to another page, then \"Назад\"");
    ClickHelpLink(*help, QString::fromUtf8("Макеты печати"));
    help = HelpWindowShowing("layouts.html");
    ASSERT_NE(help, nullptr);
    QToolBar* bar = help->findChild<QToolBar*>("HelpToolbar");
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar->widgetForAction(help->BackAction), Qt::LeftButton);
    help = HelpWindowShowing("index.html");
    ASSERT_NE(help, nullptr);

    SCOPED_TRACE("step: \"Закрыть\"");
    QTest::mouseClick(bar->widgetForAction(help->CloseAction), Qt::LeftButton);
    WaitFor("the help window closes", [help] { return !help->isVisible(); });
    EXPECT_TRUE(Form().isVisible());

    SCOPED_TRACE("step: \"? ▸ Справка по ГИС\"");
    ChooseMenu(MainMenu("MenuHelp"), {"Справка по ГИС"});
    EXPECT_NE(HelpWindowShowing("index.html"), nullptr);

    CloseKorvo();
    CloseHelpWindow();
    SetHtmlPageOpener(previous);
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// J-P3: a first start: no saved placement of the window anywhere; the main
// window comes up over most of the screen and keeps its size when the project
// (that has no saved placement either) opens.
TEST_F(PrintAndHelpJourneyTest, AFirstStartOpensABigWindow) {
    MakeScene();
    form_ = std::make_unique<TMainForm>();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto big = [&] {
        return form_->width() >= area.width() * 4 / 5 && form_->height() >= area.height() * 4 / 5 &&
               area.contains(form_->geometry());
    };
    EXPECT_TRUE(big()) << form_->width() << "x" << form_->height() << " on " << area.width() << "x"
                       << area.height();
    const KorvoCommandLine line({"/Server:127.0.0.1", "/DBID:" + info_->ID, "/User:" + std::string(kJourneyUser)});
    ASSERT_EQ(form_->StartupOpen(), std::nullopt);
    WaitFor("the database opens", [this] { return form_->Database().Active(); });
    OpenProjectFromMenu();
    EXPECT_TRUE(big()) << form_->width() << "x" << form_->height();
    CloseKorvo();
}

} // namespace
} // namespace korvo::test
