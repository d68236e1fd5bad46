// The program's printers: its PDF printer beside the print system's ones,
// also when the print system has none or cannot be asked; documents on it
// written to the PDF file the user names; its properties dialog; and the
// print dialog's print-to-file question for it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>

#include <algorithm>
#include <filesystem>

#include "figures/VectImages.h"
#include "layouts/LayoutPrintForms.h"
#include "layouts/PrinterTestRig.h"
#include "platform/UIServices.h"
#include "platform/print/PdfPrinterProperties.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

using test::FileText;
using test::PdfPageCount;
using test::PdfTitle;
using test::PrinterListNames;
using test::TProgramPrinterRig;

// The save answers installed for a scope.
class TScopedSaveAnswers {
public:
    // Members are initialised in the order they are declared, so `answers` exists before it is
    // handed to SetUIServices, which returns the services it replaces. Declaring `previous_` first
    // would install a null pointer.
    explicit TScopedSaveAnswers(std::string fileName)
        : answers(std::make_shared<test::TSaveAnswerServices>(std::move(fileName))), previous_(SetUIServices(answers)) {}
    // Puts the earlier services back, so a question asked after the scope no longer reaches these
    // answers.
    ~TScopedSaveAnswers() { SetUIServices(previous_); }
    // A copy would restore the earlier services when it ended, while the first object still
    // counted on its own answers being installed.
    TScopedSaveAnswers(const TScopedSaveAnswers&) = delete;
    TScopedSaveAnswers& operator=(const TScopedSaveAnswers&) = delete;
    std::shared_ptr<test::TSaveAnswerServices> answers;

private:
    std::shared_ptr<TUIServices> previous_;
};

// A print system that fails whatever it is asked.
class TBrokenPrintSystem : public TPrinterSource {
public:
    std::vector<std::string> PrinterNames() override { throw EPrinterSource("no spooler", 1722); }
    std::string DefaultPrinterName() override { throw EPrinterSource("no spooler", 1722); }
    TPrinterDetails Details(const std::string&) override { throw EPrinterSource("no spooler", 1722); }
    TDeviceMode Settings(const std::string&) override { throw EPrinterSource("no spooler", 1722); }
    // The one query that answers instead of throwing: it gives an empty paper list.
    std::vector<TPaperEntry> Papers(const std::string&) override { return {}; }
    HDC CreateDC(const std::string&, const TDeviceMode&) override { throw EPrinterSource("no spooler", 1722); }
};

TEST(ProgramPrinterSourceTest, ThePdfPrinterFollowsThePrintSystemsPrinters) {
    // The PDF printer comes last and is listed once, even when the print system already has a
    // printer of that name, as in the fourth case. The system's default is kept when it names one;
    // an empty default makes the PDF printer the default, as in the first and third cases.
    const struct {
        std::vector<const char*> system;
        const char* systemDefault;
        std::vector<std::string> names;
        std::string defaultName;
    } cases[] = {
        {{}, "", {kPdfPrinterName}, kPdfPrinterName},
        {{"Laser", "Ink"}, "Ink", {"Laser", "Ink", kPdfPrinterName}, "Ink"},
        {{"Laser"}, "", {"Laser", kPdfPrinterName}, kPdfPrinterName},
        {{"Laser", kPdfPrinterName}, "Laser", {"Laser", kPdfPrinterName}, "Laser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.size());
        // A rig for each case, so the printers put for one case are not there in the next.
        TProgramPrinterRig rig;
        for (const char* name : c.system) rig.Source().Put(test::TPdfPrinterRig::Printer(name));
        rig.Source().SetDefault(c.systemDefault);
        EXPECT_EQ(PrinterSource().PrinterNames(), c.names);
        EXPECT_EQ(PrinterSource().DefaultPrinterName(), c.defaultName);
        // The list is asked for only after the source has its printers and default, because it
        // takes its names and its current printer from them.
        TPrinterList& list = GetPrinterList();
        EXPECT_EQ(PrinterListNames(list), c.names);
        ASSERT_NE(list.Current(), nullptr);
        EXPECT_EQ(list.Current()->Name(), c.defaultName);
    }
    // A print system that cannot be asked leaves the PDF printer.
    const auto previous = SetPrinterSource(MakeProgramPrinterSource(std::make_shared<TBrokenPrintSystem>()));
    // The list is dropped after the source is replaced, so the next GetPrinterList is built from
    // the failing print system and not from the last case.
    FreePrinterList();
    EXPECT_EQ(PrinterListNames(GetPrinterList()), std::vector<std::string>{kPdfPrinterName});
    ASSERT_NE(GetPrinterList().Current(), nullptr);
    EXPECT_EQ(GetPrinterList().Current()->GetStatusText(), "Свободен");
    // Dropped again before the old source returns, so no list built over the failing system is
    // left for later tests.
    FreePrinterList();
    SetPrinterSource(previous);
}

TEST(ProgramPrinterSourceTest, TheProgramsOwnSourceAlwaysHasACurrentPrinter) {
    const auto previous = SetPrinterSource(nullptr); // the program's source over this machine's print system
    FreePrinterList();
    // What printers this machine has is unknown, so the test checks only what must hold anywhere:
    // the PDF printer is listed, the default is one of the listed names, and there is a current
    // printer.
    const std::vector<std::string> names = PrinterSource().PrinterNames();
    EXPECT_NE(std::find(names.begin(), names.end(), kPdfPrinterName), names.end());
    const std::string defaultName = PrinterSource().DefaultPrinterName();
    EXPECT_NE(std::find(names.begin(), names.end(), defaultName), names.end()) << defaultName;
    EXPECT_NE(GetPrinterList().Current(), nullptr);
    FreePrinterList();
    SetPrinterSource(previous);
}

TEST(ProgramPrinterSourceTest, ThePdfPrinterPrintsOnA4At300Dpi) {
    TProgramPrinterRig rig;
    TPrinterInfo* printer = GetPrinterList().Current();
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->GetDpi(), (TPoint{300, 300}));
    // Sizes are in metres: A4 is 210 x 297 mm. At 300 dpi a dot is about 0.085 mm, so the
    // tolerance of 0.2 mm leaves room for rounding to whole dots.
    EXPECT_NEAR(printer->GetPaperSize().X, 0.21, 0.0002);
    EXPECT_NEAR(printer->GetPaperSize().Y, 0.297, 0.0002);
    EXPECT_TRUE(printer->GetInfo2().PdfOutput);
    const TUnprintableMargins margins = GetPrinterUnprintableMargins(printer);
    // With no negative margin, a zero sum means that all four are zero: the page can be printed up
    // to its edges.
    EXPECT_EQ(margins.Left + margins.Top + margins.Right + margins.Bottom, 0);
    TDeviceCapabilityOutput papers;
    // The call returns the number of papers and fills their names in the same order, so both the
    // count and the order are fixed here.
    EXPECT_EQ(printer->GetDeviceCapability(DC_PAPERNAMES, &papers, -1), 5);
    EXPECT_EQ(papers.Names, (std::vector<std::string>{"A5", "A4", "A3", "Letter", "Legal"}));
}

TEST(ProgramPrinterSourceTest, ADocumentGoesToThePdfFileTheUserNames) {
    TProgramPrinterRig rig;
    TPrinterInfo* printer = GetPrinterList().Current();
    const std::string named = rig.Dir() / "Генплан.pdf";

    // Installed before StartDocument, because that call asks for the file and waits for the
    // answer.
    const TScopedSaveAnswers save(named);
    HDC dc = printer->CreateDC();
    // The empty output name is what makes the printer ask. The job name carries a path and the
    // last argument the plain title, so the checks below can tell which of the two each text came
    // from.
    ASSERT_TRUE(printer->StartDocument(dc, "/home/user/Генплан.afr - ГИС Korvo", "", "Генплан"));
    ASSERT_EQ(save.answers->requests.size(), 1u);
    const TOpenFileRequest& asked = save.answers->requests[0];
    EXPECT_EQ(asked.Caption, "Печать в файл PDF");
    EXPECT_EQ(asked.Filter, "Документы PDF (*.pdf)|*.pdf|Все файлы (*.*)|*.*");
    EXPECT_EQ(asked.DefaultExt, "pdf");
    // The layout's name is offered in the user's documents, not the working
    // folder; the file's title is the job's without its folders.
    EXPECT_EQ(asked.FileName, UserDocumentsFolder() + "/Генплан.pdf");
    // A page can start only in a started document, and EndPage must come before EndDoc; each
    // returns a value above zero on success.
    ASSERT_GT(StartPage(dc), 0);
    FillRect(dc, TRect{100, 100, 200, 200}, HBRUSH(GetStockObject(BLACK_BRUSH)));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    // Read only after EndDoc and DeleteDC, when the file is complete. Every PDF begins with these
    // five characters.
    EXPECT_EQ(FileText(named).substr(0, 5), "%PDF-");
    EXPECT_EQ(PdfPageCount(FileText(named)), 1);
    EXPECT_EQ(PdfTitle(FileText(named)), "Генплан.afr - ГИС Korvo");

    // A document given its output asks nothing.
    const std::string given = rig.Dir() / "given.pdf";
    dc = printer->CreateDC();
    ASSERT_TRUE(printer->StartDocument(dc, "Doc", given));
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    // The same answers are still installed, so a count that stays at 1 shows that the only
    // question was the first document's.
    EXPECT_EQ(save.answers->requests.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(given));
}

// A PDF's title and the file name it is offered under, from a document's
// name and file title.
TEST(ProgramPrinterSourceTest, PdfNamesComeWithoutFolders) {
    struct Case {
        DOCINFO doc;
        const char* title;
        const char* file;
    };
    // The title is what follows the last slash of the document's name. The file name comes from
    // the file title, or from that title when there is none, and from "document" when both are
    // empty, as for "/tmp/", where nothing follows the slash. A slash in the file title is
    // replaced rather than cut at, and so is a leading dot: ".скрытый/файл" becomes
    // "_скрытый_файл.pdf".
    const Case cases[] = {
        {{"/home/user/План.afr - ГИС Korvo", "", "План"}, "План.afr - ГИС Korvo", "План.pdf"},
        {{"/home/user/План.afr - ГИС Korvo", "", ""}, "План.afr - ГИС Korvo", "План.afr - ГИС Korvo.pdf"},
        {{"Отчёт", "", ""}, "Отчёт", "Отчёт.pdf"},
        {{"", "", ""}, "", "document.pdf"},
        {{"/tmp/", "", ""}, "", "document.pdf"},
        {{"x", "", ".скрытый/файл"}, "x", "_скрытый_файл.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc.DocName + " / " + c.doc.FileTitle);
        EXPECT_EQ(PdfTitleOf(c.doc.DocName), c.title);
        EXPECT_EQ(PdfFileNameOf(c.doc), c.file);
    }
}

TEST(ProgramPrinterSourceTest, DecliningTheFileCancelsTheDocument) {
    TProgramPrinterRig rig;
    TPrinterInfo* printer = GetPrinterList().Current();
    // An empty file name stands for a user who closes the question without choosing a file.
    const TScopedSaveAnswers save("");
    HDC dc = printer->CreateDC();
    EXPECT_FALSE(printer->StartDocument(dc, "Doc", ""));
    EXPECT_EQ(save.answers->requests.size(), 1u);
    // With no document started there is nothing to add a page to, so a caller that ignores the
    // false result gets an error here.
    EXPECT_EQ(StartPage(dc), SP_ERROR);
    DeleteDC(dc);
    // Declining must leave no file behind, not even an empty one.
    EXPECT_TRUE(std::filesystem::is_empty(rig.Dir().Path()));
}

// Drives the PDF printer's properties dialog once it runs.
void WhenPropertiesRun(std::function<void(QDialog&)> drive) {
    // Call this before ShowProperties, which does not return until the dialog closes. `drive` is
    // captured by value because this function has returned by the time the dialog runs. The name
    // check comes first: if another dialog is modal, the callback ends without driving it.
    test::WhenFormModal<QDialog>([drive](QDialog& dialog) {
        ASSERT_EQ(dialog.objectName().toStdString(), kPdfPrinterPropertiesName);
        drive(dialog);
    });
}

TEST(ProgramPrinterSourceTest, ThePdfPrintersPropertiesChooseItsPaperAndOrientation) {
    TProgramPrinterRig rig;
    TPrinterInfo* printer = GetPrinterList().Current();
    WhenPropertiesRun([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Свойства принтера «Файл PDF»");
        auto* papers = dialog.findChild<QComboBox*>("Papers");
        ASSERT_NE(papers, nullptr);
        EXPECT_EQ(papers->currentText().toStdString(), "A4 (210 x 297 мм)");
        // Chosen by its shown text, so the test does not depend on the paper's place in the list.
        papers->setCurrentIndex(papers->findText("A3 (297 x 420 мм)"));
        dialog.findChild<QRadioButton*>("Landscape")->click();
        dialog.accept();
    });
    ASSERT_TRUE(printer->ShowProperties(nullptr));
    const TDeviceMode& settings = printer->GetSettings();
    // The settings keep the paper upright: 2970 and 4200 are tenths of a millimetre, A3's 297 x
    // 420 mm, and the turn is held in Orientation alone. GetPaperSize applies it, so the width
    // below is 0.42 m and the height 0.297 m.
    EXPECT_EQ(settings.PaperSize, 8);
    EXPECT_EQ(settings.PaperWidth, 2970);
    EXPECT_EQ(settings.PaperLength, 4200);
    EXPECT_EQ(settings.Orientation, 2);
    // Qt keeps a page's size in whole points: within half a millimetre.
    EXPECT_NEAR(printer->GetPaperSize().X, 0.42, 0.0005);
    EXPECT_NEAR(printer->GetPaperSize().Y, 0.297, 0.0005);

    // Cancelled, the settings stay.
    WhenPropertiesRun([](QDialog& dialog) {
        // The second dialog opens on what the first one accepted. Portrait is then clicked and
        // rejected, so a dialog that wrote its choices before being accepted would fail the check
        // after it.
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("Landscape")->isChecked());
        dialog.findChild<QRadioButton*>("Portrait")->click();
        dialog.reject();
    });
    EXPECT_FALSE(printer->ShowProperties(nullptr));
    EXPECT_EQ(printer->GetSettings().Orientation, 2);
}

TEST(ProgramPrinterSourceTest, PrintToFileOnThePdfPrinterAsksForAPdfFile) {
    TProgramPrinterRig rig;
    const std::string file = rig.Dir() / "layout.pdf";
    const TScopedSaveAnswers save(file);
    TVectImage picture;
    TLayoutPrintParams params;
    // A page of 200 x 280 mm fits on A4's 210 x 297 mm, which is why the form counts a single page
    // below.
    params.PageSizeX = 0.2;
    params.PageSizeY = 0.28;
    params.PrintToFile = true;
    TLayoutPrintForm form;
    form.Init(params, &picture, "/home/user/Макет.afr - ГИС Korvo", nullptr);
    // The file title gives the offered file name, while the PDF's own title still comes from the
    // job name passed to Init.
    form.SetFileTitle("Макет");
    EXPECT_EQ(form.PrintersCombo->currentText().toStdString(), kPdfPrinterName);
    EXPECT_EQ(form.TotalPagesLabel->text().toStdString(), "из 1");
    form.PrintClick();
    // The form asks, with its own caption, and passes the file on with the job, so the printer
    // does not ask a second time.
    ASSERT_EQ(save.answers->requests.size(), 1u);
    EXPECT_EQ(save.answers->requests[0].Caption, "Печать в файл...");
    EXPECT_EQ(save.answers->requests[0].Filter, "Документы PDF (*.pdf)|*.pdf|Все файлы (*.*)|*.*");
    EXPECT_EQ(save.answers->requests[0].DefaultExt, "pdf");
    // A form not told the layout's folder offers the user's documents.
    EXPECT_EQ(save.answers->requests[0].FileName, UserDocumentsFolder() + "/Макет.pdf");
    EXPECT_EQ(PdfTitle(FileText(file)), "Макет.afr - ГИС Korvo");
    EXPECT_EQ(PdfPageCount(FileText(file)), 1);
    EXPECT_EQ(form.result(), mrOk);
}

} // namespace
} // namespace korvo
