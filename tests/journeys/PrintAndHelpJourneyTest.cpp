// The journeys of a new user on a plain machine: no print system and no
// application for HTML pages. The map printed from "Файл ▸ Макет печати" on
// the program's PDF printer into the PDF file the user names (its page holds
// the map's colours), and again on A3 from "Свойства..." with "печать в
// файл"; F1 and the help menu open the program's help window, whose links,
// "Назад" and "Закрыть" work; and a first start without a saved placement
// opens a window over most of the screen.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSizeF>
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
#include "journeys/LayoutJourneys.h"
#include "layouts/FormDesigners.h"
#include "layouts/GisFigures.h"
#include "layouts/LayoutPrintForms.h"
#include "layouts/PrinterTestRig.h"
#include "platform/print/PdfPrinterProperties.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

class PrintAndHelpJourneyTest : public LayoutJourneyBase {
protected:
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

// The size in points of the first page of a PDF file: its media box.
QSizeF PdfPageSize(const std::string& pdf) {
    const QRegularExpression box("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]");
    const QRegularExpressionMatch found = box.match(QString::fromStdString(pdf));
    return found.hasMatch() ? QSizeF(found.captured(1).toDouble(), found.captured(2).toDouble()) : QSizeF();
}

// J-P1: with no print system the print dialog lists the PDF printer, current;
// "Печатать" on the layout saved as "Генплан.afr" asks where the PDF goes,
// offering "Генплан.pdf" beside the layout file, and writes the map there on an A4 page under the
// title "Генплан.afr - ГИС Korvo";
// with A3 chosen in "Свойства..." and "печать в файл" it goes on an A3 page
// to the file named in the print dialog's own question.
TEST_F(PrintAndHelpJourneyTest, TheMapPrintedToPdfWithoutAPrintSystem) {
    TProgramPrinterRig printers; // a print system without printers
    TempDir files;
    const std::string pdf = files / "Генплан.pdf";
    const std::string toFile = files / "В файл.pdf";
    DrawOneObjectOfEachStyle();

    SCOPED_TRACE("step: the layout of the map from \"Файл ▸ Макет печати\"");
    ChooseMenu(MainMenu("MenuFile"), {"Макет печати"});
    QPointer<TFormDesignerForm> designer = Designer();
    ASSERT_NE(designer, nullptr);
    ASSERT_EQ(designer->Picture().Count(), 1);
    ASSERT_NE(dynamic_cast<TMapFigure*>(designer->Picture().GetFigure(0)), nullptr);

    SCOPED_TRACE("step: the layout saved as \"Генплан.afr\"");
    errors_->FileAnswers = {files / "Генплан.afr"};
    ChooseMenu(designer->FileMenu(), {"Сохранить как..."});
    ASSERT_TRUE(std::filesystem::exists(files / "Генплан.afr"));

    SCOPED_TRACE("step: \"Печатать\" on the PDF printer, the file named when asked");
    errors_->OfferedFiles.clear();
    std::vector<std::string> listed;
    WhenFormModal<TLayoutPrintForm>([&](TLayoutPrintForm& dialog) {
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
    // The layout's name is offered beside the layout file, not in the
    // program's working folder, and the PDF's title holds no folder.
    EXPECT_EQ(errors_->OfferedFiles, std::vector<std::string>{pdf});
    EXPECT_EQ(PdfTitle(FileText(pdf)), "Генплан.afr - ГИС Korvo");

    SCOPED_TRACE("step: the PDF's A4 page holds the map's colours");
    const QSizeF size = PdfPageSize(FileText(pdf));
    EXPECT_NEAR(size.width(), 595.3, 1) << "an A4 page";
    EXPECT_NEAR(size.height(), 841.9, 1) << "an A4 page";
    const std::string contents = PdfContents(FileText(pdf));
    EXPECT_TRUE(HasColorOperator(contents, kJourneyPolygonColor));
    EXPECT_TRUE(HasColorOperator(contents, kJourneyLineColor));
    EXPECT_TRUE(HasColorOperator(contents, kJourneyPointColor));

    SCOPED_TRACE("step: A3 chosen in \"Свойства...\", \"печать в файл\" writes the file the print dialog asks for");
    WhenFormModal<TLayoutPrintForm>([](TLayoutPrintForm& dialog) {
        WhenFormModal<QDialog>([](QDialog& properties) {
            ASSERT_EQ(properties.objectName().toStdString(), kPdfPrinterPropertiesName);
            auto* papers = properties.findChild<QComboBox*>("Papers");
            ASSERT_NE(papers, nullptr);
            papers->setCurrentIndex(papers->findText(QString::fromUtf8("A3 (297 x 420 мм)")));
            properties.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        dialog.PrinterProperties->click();
        dialog.PrintToFile->click();
        dialog.Print->click();
    });
    errors_->FileAnswers = {toFile};
    errors_->OfferedFiles.clear();
    ChooseMenu(designer->FileMenu(), {"Печать"});
    EXPECT_EQ(errors_->OfferedFiles, std::vector<std::string>{pdf});
    ASSERT_TRUE(std::filesystem::exists(toFile));
    EXPECT_EQ(PdfPageCount(FileText(toFile)), 1);
    const QSizeF a3 = PdfPageSize(FileText(toFile));
    EXPECT_NEAR(a3.width(), 841.9, 1) << "an A3 page";
    EXPECT_NEAR(a3.height(), 1190.6, 1) << "an A3 page";
    EXPECT_TRUE(HasColorOperator(PdfContents(FileText(toFile)), kJourneyPolygonColor));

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
