// The layout print dialog offscreen: the page text that follows the page
// total, the buffer list, margin minimums from the printer's unprintable
// edges (Y1 the lower one), the printer change and its question, saved
// settings, printing the chosen pages (also to a file), a stop on page 2,
// and the refusals.
#include <gtest/gtest.h>

#include <QGridLayout>

#include <filesystem>

#include "baseui/LongOperations.h"
#include "baseui/ScriptedPrompter.h"
#include "layouts/LayoutPrintForms.h"
#include "layouts/PrintTestFigures.h"
#include "layouts/PrinterTestRig.h"
#include "platform/UIServices.h"
#include "platform/print/PrinterSources.h"

namespace korvo {
namespace {

using test::AddProbe;
using test::CallPrintProgress;
using test::FileText;
using test::PdfPageCount;
using test::ScopedPrompter;
using test::TMapPrefs;
using test::TPdfPrinterRig;
using test::TSaveAnswerServices;

constexpr double kSheet = 0.254; // the test printers' 1000 pixels at 100 dpi

// Holds what a test and its dialog share: printers that write PDF, a prompter that records
// questions, a picture with a probe figure, and the parameters. Dialogs are locals of the tests
// and get a plain pointer to the picture, so they go before it does.
class LayoutPrintFormTest : public ::testing::Test {
protected:
    LayoutPrintFormTest() {
        // "A": one sheet of 1000 x 1000 pixels; "B": 1000 x 700 pixels.
        rig.Source().Put(TPdfPrinterRig::Printer("A"));
        // 177.8 mm is 7 inches, thus 700 pixels at 100 dpi. The same page needs more rows on this
        // shorter sheet, which lets a printer change alter the page total.
        rig.Source().Put(TPdfPrinterRig::Printer("B", 100, 254, 177.8));
        rig.Source().SetDefault("A");
        picture.SetFigureSource(test::StdPictureSource().Get());
        probe = AddProbe(picture);
    }
    // Takes the page size in sheets of printer A, so Open(2, 2) asks for 0.508 m each way and 4
    // pages. The rest of params is used as the test left it, so set it before the call.
    std::unique_ptr<TLayoutPrintForm> Open(double pagesX, double pagesY, TUserPrefs* prefs = nullptr) {
        params.PageSizeX = pagesX * kSheet;
        params.PageSizeY = pagesY * kSheet;
        auto form = std::make_unique<TLayoutPrintForm>();
        form->Init(params, &picture, "Макет - ГИС Korvo", prefs);
        return form;
    }
    static void Choose(TLayoutPrintForm& form, int index) {
        form.PrintersCombo->setCurrentIndex(index);
        form.PrintersComboChange();
    }
    // Reads a line edit or a label. Anything that is not a QLineEdit is cast to QLabel unchecked,
    // so no other widget type may be passed.
    static std::string Text(const QWidget* widget) {
        if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text().toStdString();
        return static_cast<const QLabel*>(widget)->text().toStdString();
    }

    TPdfPrinterRig rig;
    ScopedPrompter prompts;
    TVectImage picture;
    test::TProbeFigure* probe = nullptr;
    TLayoutPrintParams params;
};

TEST_F(LayoutPrintFormTest, PageTextFollowsTheTotalUnlessTyped) {
    auto form = Open(2, 2);
    EXPECT_EQ(form->windowTitle().toStdString(), "Печать");
    EXPECT_EQ(form->PrintersCombo->currentText().toStdString(), "A");
    EXPECT_EQ(Text(form->PageIndexes), "1-4");
    EXPECT_EQ(Text(form->TotalPagesLabel), "из 4");
    EXPECT_EQ(Text(form->PrinterStatus), "Свободен");
    // B still needs 2 columns, but 508 mm over 177.8 mm is 2.86, so 3 rows and 6 pages. The text
    // was still the default one and is rewritten to match.
    Choose(*form, 1);
    EXPECT_EQ(Text(form->PageIndexes), "1-6");
    EXPECT_EQ(Text(form->TotalPagesLabel), "из 6");
    // Once typed, the text stays through a printer change, while the total goes on following the
    // printer.
    form->PageIndexes->setText("2");
    Choose(*form, 0);
    EXPECT_EQ(Text(form->PageIndexes), "2");
    EXPECT_EQ(Text(form->TotalPagesLabel), "из 4");
    EXPECT_TRUE(prompts.prompter->asked.empty()); // no saved settings differ
    EXPECT_EQ(DefaultPageText(0), "");
    EXPECT_EQ(DefaultPageText(1), "1");
}

TEST_F(LayoutPrintFormTest, BufferList) {
    struct TCase {
        int32_t Size;
        int Index;
    };
    // Size 0 has its own entry, 11. The 3000 lies between entry 2 (2000) and entry 3 (4000), yet
    // goes to entry 0 and not to a neighbour.
    for (const TCase& c : {TCase{0, 11}, TCase{3000, 0}, TCase{4000, 3}, TCase{512000, 10}}) {
        SCOPED_TRACE(c.Size);
        params.Rasterize = true;
        params.RasterizeBufSize = c.Size;
        auto form = Open(1, 1);
        EXPECT_EQ(form->RasterizerBufferSizeEdit->currentIndex(), c.Index);
        EXPECT_TRUE(form->RasterizerBufferSizeEdit->isEnabled());
    }
    auto form = Open(1, 1);
    form->RasterizerBufferSizeEdit->setCurrentIndex(11);
    EXPECT_EQ(form->GetParams().RasterizeBufSize, 0);
    form->RasterizerBufferSizeEdit->setCurrentIndex(2);
    EXPECT_EQ(form->GetParams().RasterizeBufSize, 2000);
    // setChecked changes just the box; the click handler, called by hand, then disables the
    // dependent controls. The size now reads 0 although 2000 was chosen before.
    form->RasterizerEnabled->setChecked(false);
    form->RasterizerEnabledClick();
    EXPECT_FALSE(form->RasterizerBufferSizeEdit->isEnabled());
    EXPECT_FALSE(form->RasterizerUsePrinterDC->isEnabled());
    EXPECT_EQ(form->GetParams().RasterizeBufSize, 0);
    // With the box cleared the size came out as 0, so it is ticked again to have the chosen entry
    // read. The inserted entry holds no number, and GetParams must throw.
    form->RasterizerEnabled->setChecked(true);
    form->RasterizerBufferSizeEdit->insertItem(0, "без числа");
    form->RasterizerBufferSizeEdit->setCurrentIndex(0);
    try {
        form->GetParams();
        ADD_FAILURE();
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "Некорректное значение размера буфера");
    }
}

TEST_F(LayoutPrintFormTest, MarginMinimumsFromTheUnprintableEdges) {
    TPdfPrinter printer = TPdfPrinterRig::Printer("M");
    // 25, 75, 125 and 175 pixels at 100 dpi (whole points): left, top, right, bottom.
    printer.Margins[0] = 6.35;
    printer.Margins[1] = 19.05;
    printer.Margins[2] = 31.75;
    printer.Margins[3] = 44.45;
    rig.Source().Put(printer);
    rig.Source().SetDefault("M");
    FreePrinterList();
    auto form = Open(1, 1);
    // The minimums are in millimetres with one decimal: 6.35 becomes 6.4 and 44.45 becomes 44.5,
    // so here they do not fall short of the edge.
    EXPECT_DOUBLE_EQ(form->MarginsX1->MinValue(), 6.4);
    EXPECT_DOUBLE_EQ(form->MarginsY1->MinValue(), 44.5); // the lower margin: the bottom edge
    EXPECT_DOUBLE_EQ(form->MarginsX2->MinValue(), 31.8);
    EXPECT_DOUBLE_EQ(form->MarginsY2->MinValue(), 19.1);
    // The margin that came with the parameters lies under the 44.5 minimum. The correction below
    // raises it, after which the same edit is valid.
    EXPECT_FALSE(form->MarginsY1->IsValid());
    // The lower margin's edit sits below the page sketch, the upper one's above.
    auto* grid = static_cast<QGridLayout*>(form->MarginsGroup->layout());
    auto rowOf = [&](QWidget* widget) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
        return row;
    };
    EXPECT_GT(rowOf(form->MarginsY1), rowOf(form->PageSample));
    EXPECT_LT(rowOf(form->MarginsY2), rowOf(form->PageSample));
    form->CorrectMarginsButtonClick();
    const TLayoutPrintParams corrected = form->GetParams();
    EXPECT_DOUBLE_EQ(corrected.MarginX1, 0.0064);
    EXPECT_DOUBLE_EQ(corrected.MarginY1, 0.0445);
    EXPECT_DOUBLE_EQ(corrected.MarginX2, 0.0318);
    EXPECT_DOUBLE_EQ(corrected.MarginY2, 0.0191);
    EXPECT_TRUE(form->MarginsY1->IsValid());
}

TEST_F(LayoutPrintFormTest, PrinterChangeOffersTheSavedSettings) {
    TMapPrefs prefs;
    params.ScaleX = 1;
    auto form = Open(1, 1, &prefs);
    form->MultiplierScalingX->setText("2");
    // Saves under the current printer's name, so the key starts with A. Both scales share one
    // value, X before Y: "2 1".
    form->SaveSettingsLabelClick();
    EXPECT_EQ(prefs.values.at("A\\Print\\Scaling"), "2 1");
    EXPECT_EQ(prefs.order.size(), 6u);
    form->MultiplierScalingX->setText("3");
    // Answers are taken in order, one per question. The switch to B asks nothing and uses none, so
    // No goes to the first return to A and keeps 3, and Yes to the second, which brings back the
    // saved 2.
    prompts.prompter->answers = {IDNO, IDYES};
    Choose(*form, 1); // B has nothing saved: its defaults are the values shown
    EXPECT_TRUE(prompts.prompter->asked.empty());
    Choose(*form, 0);
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "Восстановить используемые по умолчанию параметры?");
    EXPECT_EQ(prompts.prompter->asked[0].caption, "ГИС Korvo");
    EXPECT_EQ(Text(form->MultiplierScalingX), "3");
    Choose(*form, 1);
    Choose(*form, 0);
    EXPECT_EQ(Text(form->MultiplierScalingX), "2");
    EXPECT_DOUBLE_EQ(form->GetParams().ScaleX, 2);
}

TEST_F(LayoutPrintFormTest, PrinterPropertiesRefreshThePages) {
    auto form = Open(2, 2);
    // Stands in for the driver's dialog. PaperLength is in tenths of a millimetre, and returning
    // true reports the settings as accepted. The width stays, so the pages go from 2 x 2 to 2 x 3.
    SetPrinterPropertiesHook([](QWidget*, const std::string& printer, TDeviceMode& settings) {
        EXPECT_EQ(printer, "A");
        settings.PaperLength = 1778; // 177.8 mm: 700 pixels
        return true;
    });
    form->PrinterPropertiesClick();
    EXPECT_EQ(Text(form->TotalPagesLabel), "из 6");
    EXPECT_EQ(Text(form->PageIndexes), "1-6");
}

TEST_F(LayoutPrintFormTest, PrintsTheTypedPagesInTheirOrder) {
    struct TPainted {
        std::string Text;
        Geomet::TDPoint Centre;
    };
    std::vector<TPainted> painted;
    // Runs while a page is being painted and notes the progress text of that moment and the layout
    // point at the centre of the sheet, which tells which page it is.
    probe->OnPaint = [&](const TPaintParams& paint) {
        const TRect device = paint.DeviceInfo->DeviceRect();
        painted.push_back({LongOperationForm()->OperationName->text().toStdString(),
                           paint.DeviceInfo->DeviceToWorld({(device.Left + device.Right) / 2,
                                                            (device.Top + device.Bottom) / 2})});
    };
    const std::string file = rig.Dir() / "layout.prn";
    auto services = std::make_shared<TSaveAnswerServices>(file);
    auto previous = SetUIServices(services);
    auto form = Open(3, 3);
    // A descending range prints backwards. Pages are numbered by rows from the top left while Y
    // grows upwards: page 6 is the last of the middle row, cell (2, 1), centred at 0.635 and 0.381
    // m.
    form->PageIndexes->setText("7-5");
    form->PrintToFile->setChecked(true);
    form->PrintClick();
    SetUIServices(previous);
    ASSERT_EQ(services->requests.size(), 1u);
    EXPECT_EQ(services->requests[0].Caption, "Печать в файл...");
    EXPECT_EQ(services->requests[0].Filter, "Файлы печати (*.prn)|*.prn|Все файлы (*.*)|*.*");
    EXPECT_EQ(services->requests[0].DefaultExt, "prn");
    // Pages 7, 6, 5 of 3 x 3: cells (0, 0), (2, 1), (1, 1).
    const std::vector<std::pair<int, int>> cells{{0, 0}, {2, 1}, {1, 1}};
    ASSERT_EQ(painted.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The text counts pages printed, not page numbers: page 7 goes out as 1 of 3.
        EXPECT_EQ(painted[i].Text, "Печать страницы " + std::to_string(i + 1) + " из 3");
        EXPECT_NEAR(painted[i].Centre.X, (cells[i].first + 0.5) * kSheet, 0.001);
        EXPECT_NEAR(painted[i].Centre.Y, (cells[i].second + 0.5) * kSheet, 0.001);
    }
    ASSERT_EQ(probe->Logged.size(), 1u);
    EXPECT_EQ(probe->Logged[0].first, "print");
    EXPECT_EQ(probe->Logged[0].second, "A (печать в файл \"" + file + "\")");
    EXPECT_EQ(FileText(file).substr(0, 5), "%PDF-");
    EXPECT_EQ(PdfPageCount(FileText(file)), 3);
    EXPECT_EQ(form->result(), mrOk);
    EXPECT_EQ(LongOperationDepth(), 0);
}

// A printed file is offered beside the layout's file, or in the user's
// documents for a layout without one: never in the working folder.
TEST_F(LayoutPrintFormTest, APrintedFileIsOfferedBesideTheLayoutOrInTheDocuments) {
    const std::string documents = UserDocumentsFolder();
    ASSERT_FALSE(documents.empty());
    const std::string layout = rig.Dir() / "Генплан.afr";
    const std::string beside = std::filesystem::path(layout).parent_path().string();
    // The folder comes from the layout's path if that folder exists: no path, a bare name and a
    // missing folder give the documents. The layout file itself is not created here, so its folder
    // alone decides.
    const struct {
        std::string Layout, Folder;
    } cases[] = {{"", documents}, {"Генплан.afr", documents}, {"/нет/такой/папки/Генплан.afr", documents},
                 {layout, beside}};
    for (const auto& c : cases) EXPECT_EQ(PrintFileFolder(c.Layout), c.Folder) << c.Layout;
    // The proposed name is the third text of DOCINFO plus the extension, not the first text, which
    // carries the path and the window title.
    const TOpenFileRequest pdf = PrintToFileRequest(true, DOCINFO{layout + " - ГИС Korvo", "", "Генплан"}, beside);
    EXPECT_EQ(pdf.InitialDir, beside);
    EXPECT_EQ(pdf.FileName, beside + "/Генплан.pdf");
    const TOpenFileRequest prn = PrintToFileRequest(false);
    EXPECT_EQ(prn.InitialDir, documents);
    EXPECT_EQ(prn.FileName, "");
}

TEST_F(LayoutPrintFormTest, StopOnTheSecondPage) {
    int pages = 0;
    probe->OnPaint = [&](const TPaintParams& paint) {
        // Set before the progress call of the same page, so the job ends on page 2 of 4. The page
        // it stopped on counts in the message, and the log keeps its entry.
        if (++pages == 2) LongOperationForm()->Terminated = true;
        CallPrintProgress(paint, "Слой");
    };
    auto form = Open(2, 2);
    form->PrintClick();
    EXPECT_EQ(pages, 2);
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "Печать остановлена пользователем. Напечатано страниц: 2");
    EXPECT_NE(form->result(), mrOk);
    EXPECT_EQ(LongOperationDepth(), 0);
    // The PDF would be named after the title given to Init. A stopped job must leave no such file.
    EXPECT_FALSE(std::filesystem::exists(rig.Dir() / "Макет - ГИС Korvo.pdf"));
    ASSERT_EQ(probe->Logged.size(), 1u);
    EXPECT_EQ(probe->Logged[0].second, "A");
}

TEST_F(LayoutPrintFormTest, Refusals) {
    auto form = Open(1, 1);
    form->Copies->setText("много");
    EXPECT_THROW(form->PrintClick(), EConvertError);
    form->Copies->setText("1");
    form->MultiplierScalingY->setText("x");
    try {
        form->PrintClick();
        ADD_FAILURE() << "a scale that is no number was taken";
    } catch (const EConvertError& error) {
        EXPECT_NE(std::string(error.what()).find("«x» — не число"), std::string::npos) << error.what();
    }
    EXPECT_NE(form->result(), mrOk);
    // The print button reports the error and keeps the dialog open.
    form->Print->click();
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_NE(form->result(), mrOk);
    // Saving the print file cancelled: nothing happens.
    form->MultiplierScalingY->setText("1");
    // With copies and scale valid again, this click gets as far as the file question.
    form->PrintToFile->setChecked(true);
    auto cancelling = std::make_shared<TSaveAnswerServices>("");
    auto previous = SetUIServices(cancelling);
    form->PrintClick();
    SetUIServices(previous);
    EXPECT_EQ(cancelling->requests.size(), 1u);
    EXPECT_NE(form->result(), mrOk);
    EXPECT_TRUE(probe->Logged.empty());
    GetPrinterList().SetCurrentIndex(-1);
    try {
        form->PrintClick();
        ADD_FAILURE();
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "Не выбран принтер.");
    }
}

} // namespace
} // namespace korvo
