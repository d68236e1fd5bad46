// The printer list over the PDF printer source: the virtual printer, the
// default printer, status texts, refreshes, printers that vanish, the
// capabilities and their cache, documents started, printed, cancelled and
// aborted, and the properties hook.
#include <gtest/gtest.h>

#include <QImage>
#include <QSize>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "layouts/PrinterTestRig.h"

namespace korvo {
namespace {

using test::FileText;
using test::PdfPageCount;
using test::PrinterListNames;
using test::TPdfPrinterRig;

// With an empty list there is no current printer, and GetCurrentOrVirtual falls back to the
// virtual one. Its paper size in metres follows from the pixels: 2490 / 300 * 0.0254 = 0.21082 and
// 3510 / 300 * 0.0254 = 0.29718.
TEST(PrinterListTest, NoPrintersLeaveTheVirtualA4) {
    TPdfPrinterRig rig;
    TPrinterList& list = GetPrinterList();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.CurrentIndex(), -1);
    TPrinterInfo* fallback = list.GetCurrentOrVirtual();
    ASSERT_EQ(fallback, list.Virtual());
    EXPECT_EQ(fallback->Name(), "Виртуальный A4");
    EXPECT_EQ(fallback->GetDpi(), (TPoint{300, 300}));
    EXPECT_EQ(fallback->GetPaperSizePx(), (TPoint{2490, 3510}));
    EXPECT_NEAR(fallback->GetPaperSize().X, 0.21082, 1e-12);
    EXPECT_NEAR(fallback->GetPaperSize().Y, 0.29718, 1e-12);
    const TDeviceMode& settings = fallback->GetSettings();
    EXPECT_EQ(settings.Size, 156);
    EXPECT_EQ(settings.SpecVersion, 0x401);
    EXPECT_EQ(settings.PaperSize, 9);
    EXPECT_EQ(settings.DefaultSource, 7);
    EXPECT_EQ(settings.PrintQuality, 300);
    EXPECT_EQ(settings.YResolution, 300);
    // The information record points at the printer's own settings instead of holding a copy.
    EXPECT_EQ(fallback->GetInfo2().Settings, &settings);
    EXPECT_EQ(fallback->GetStatusText(), "Свободен");
    // The virtual printer answers questions about paper and resolution, but nothing can be printed
    // on it.
    EXPECT_THROW(fallback->CreateDC(), EPrinterList);
}

TEST(PrinterListTest, DefaultPrinterIsCurrent) {
    TPdfPrinterRig rig;
    rig.Add({"Alpha", "Beta", "Gamma"});
    // The default may come as a name, driver and port joined by commas. The leading spaces and
    // everything from the first comma are dropped. It is set before the list is first asked for,
    // so the new list starts with Beta as current.
    rig.Source().SetDefault("  Beta,winspool,Ne00:");
    EXPECT_EQ(GetDefaultPrinterName(), "Beta");
    TPrinterList& list = GetPrinterList();
    EXPECT_EQ(PrinterListNames(list), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(list.CurrentIndex(), 1);
    EXPECT_EQ(list.Current(), list.GetPrinter(1));
    EXPECT_EQ(list.GetCurrentOrVirtual(), list.GetPrinter(1));

    list.SetCurrentIndex(2);
    EXPECT_EQ(list.Current()->Name(), "Gamma");
    list.SetCurrentPrinter(list.GetPrinter(0));
    EXPECT_EQ(list.CurrentIndex(), 0);
    try {
        // The virtual printer is not an entry of the list, so it cannot be made current even
        // though GetCurrentOrVirtual may return it.
        list.SetCurrentPrinter(list.Virtual());
        FAIL();
    } catch (const EPrinterList& e) {
        EXPECT_EQ(e.Message(), "Ошибка установки текущего принтера: отсутствует указанный принтер");
    }
    // An index of -1 is allowed and means that no printer is current.
    list.SetCurrentIndex(-1);
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.GetCurrentOrVirtual(), list.Virtual());
}

// A status that matches one known value gives its text. A combination such as 0x401 has none and
// is shown as the decimal number 1025. The queue is added only when there are jobs.
TEST(PrinterListTest, StatusTexts) {
    struct Case {
        uint32_t Status;
        int32_t Jobs;
        const char* Text;
    };
    for (const Case& c : {Case{0x400, 0, "Печать"}, Case{0x401, 0, "1025"}, Case{0, 3, "Свободен: 3 документов в очереди"},
                          Case{0x100000, 0, "Требуется вмешательство пользователя"}, Case{0x2, 1, "Ошибка: 1 документов в очереди"}}) {
        // A rig for each case makes the printer list anew, so nothing cached from the previous
        // case is seen.
        TPdfPrinterRig rig;
        TPdfPrinter printer = TPdfPrinterRig::Printer("P");
        printer.Details.Status = c.Status;
        printer.Details.Jobs = c.Jobs;
        rig.Source().Put(printer);
        EXPECT_EQ(GetPrinterList().GetPrinter(0)->GetStatusText(), c.Text);
    }
}

// The details of the source are spread over two records: GetInfo2 carries the port, driver,
// location and jobs, while GetInfo1 repeats the name and comment.
TEST(PrinterListTest, InformationRecords) {
    TPdfPrinterRig rig;
    TPdfPrinter printer = TPdfPrinterRig::Printer("Laser");
    printer.Details.Port = "usb://laser";
    printer.Details.Driver = "Laser 9000";
    printer.Details.Comment = "Второй этаж";
    printer.Details.Location = "Room 2";
    printer.Details.Jobs = 2;
    rig.Source().Put(printer);
    TPrinterInfo* info = GetPrinterList().GetPrinter(0);
    const TPrinterInfo2& info2 = info->GetInfo2();
    EXPECT_EQ(info2.PrinterName, "Laser");
    EXPECT_EQ(info2.PortName, "usb://laser");
    EXPECT_EQ(info2.DriverName, "Laser 9000");
    EXPECT_EQ(info2.Comment, "Второй этаж");
    EXPECT_EQ(info2.Location, "Room 2");
    EXPECT_EQ(info2.Jobs, 2);
    EXPECT_EQ(info2.Settings, &info->GetSettings());
    EXPECT_EQ(info->GetInfo1().Name, "Laser");
    EXPECT_EQ(info->GetInfo1().Comment, "Второй этаж");
    // Cached: a change at the source shows after the cache is freed.
    rig.Source().Printer("Laser").Details.Jobs = 0;
    EXPECT_EQ(info->GetInfo2().Jobs, 2);
    info->FreeInfo();
    EXPECT_EQ(info->GetInfo2().Jobs, 0);
}

// New printers are added walking the fresh list from its end.
TEST(PrinterListTest, RefreshAddsAtTheEndAndKeepsTheCurrentPrinter) {
    TPdfPrinterRig rig;
    rig.Add({"A", "B", "C"});
    rig.Source().SetDefault("B");
    TPrinterList& list = GetPrinterList();
    TPrinterInfo* b = list.Current();
    // The source now holds B, C, D and E. Refresh drops A, keeps B and C in place, then meets E
    // before D on its walk from the end, which gives B, C, E, D.
    rig.Source().Remove("A");
    rig.Source().Put(TPdfPrinterRig::Printer("D"));
    rig.Source().Put(TPdfPrinterRig::Printer("E"));
    list.Refresh();
    EXPECT_EQ(PrinterListNames(list), (std::vector<std::string>{"B", "C", "E", "D"}));
    // The pointer is compared, not just the name: Refresh must keep the objects of surviving
    // printers, because callers may hold them.
    EXPECT_EQ(list.Current(), b);
    EXPECT_EQ(list.CurrentIndex(), 0);
    // The current printer goes: none is current.
    rig.Source().Remove("B");
    list.Refresh();
    EXPECT_EQ(PrinterListNames(list), (std::vector<std::string>{"C", "E", "D"}));
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.CurrentIndex(), -1);
    EXPECT_EQ(list.GetCurrentOrVirtual(), list.Virtual());
    // Entries before the current one go: the index follows it.
    list.SetCurrentIndex(2);
    // The list is C, E, D here and D has index 2. When C goes, the same object stays current at
    // index 1.
    TPrinterInfo* d = list.Current();
    rig.Source().Remove("C");
    list.Refresh();
    EXPECT_EQ(list.Current(), d);
    EXPECT_EQ(list.CurrentIndex(), 1);
    // Deleting the current entry leaves none current; E, which remains, is not chosen in its
    // place.
    list.Delete(1);
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.CurrentIndex(), -1);
}

// The list is not refreshed, so its entry outlives the printer at the source. Settings,
// information and device contexts then throw with the source's code 1801 in the message, while the
// capability getters return stand-by values and do not throw.
TEST(PrinterListTest, VanishedPrinterGivesTheSourceCode) {
    TPdfPrinterRig rig;
    rig.Add({"Gone"});
    TPrinterInfo* printer = GetPrinterList().Current();
    rig.Source().Remove("Gone");
    struct Case {
        std::function<void()> Call;
        const char* Message;
    };
    const Case cases[] = {
        {[&] { printer->GetSettings(); }, "Ошибка получения доступа к принтеру: 1801"},
        {[&] { printer->GetInfo2(); }, "Ошибка получения доступа к принтеру: 1801"},
        {[&] { printer->CreateDC(); }, "Ошибка получения доступа к принтеру: 1801"},
    };
    for (const Case& c : cases) {
        try {
            c.Call();
            ADD_FAILURE() << c.Message;
        } catch (const EPrinterList& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    // Unreadable capabilities are not kept.
    EXPECT_EQ(printer->GetPaperSizePx(), (TPoint{0, 0}));
    // The resolution falls back to 1, not 0, unlike the paper size.
    EXPECT_EQ(printer->GetDpi(), (TPoint{1, 1}));
    // The printer returns under the same name and the old object reads it without a refresh. Paper
    // of 254 x 508 mm is 10 x 20 inches, so 150 dpi gives 1500 x 3000 pixels.
    rig.Source().Put(TPdfPrinterRig::Printer("Gone", 150, 254, 508));
    EXPECT_EQ(printer->GetDpi(), (TPoint{150, 150}));
    EXPECT_EQ(printer->GetPaperSizePx(), (TPoint{1500, 3000}));
}

TEST(PrinterListTest, CapabilitiesAreReadOnceUntilThePropertiesChange) {
    TPdfPrinterRig rig;
    rig.Add({"P"});
    TPrinterInfo* printer = GetPrinterList().Current();
    EXPECT_EQ(printer->GetPaperSizePx(), (TPoint{1000, 1000}));
    // Reading capabilities needs a device context, so the count of contexts made shows whether
    // they were read again. It is taken after the first read, which has filled the cache.
    const int32_t made = rig.Source().ContextsMade();
    printer->GetDpi();
    printer->GetPaperSize();
    EXPECT_EQ(rig.Source().ContextsMade(), made);

    SetPrinterPropertiesHook([](QWidget*, const std::string& name, TDeviceMode& settings) {
        EXPECT_EQ(name, "P");
        // Paper width is in tenths of a millimetre: 1270 is 127 mm or 5 inches, which is 500
        // pixels at 100 dpi. The new pixel size shows that accepting the properties also drops the
        // cached capabilities.
        settings.PaperWidth = 1270;
        return true;
    });
    EXPECT_TRUE(printer->ShowProperties(nullptr));
    EXPECT_EQ(printer->GetSettings().PaperWidth, 1270);
    EXPECT_EQ(printer->GetPaperSizePx(), (TPoint{500, 1000}));
    SetPrinterPropertiesHook([](QWidget*, const std::string&, TDeviceMode& settings) {
        settings.PaperWidth = 100;
        // False stands for a cancelled dialog. The hook has already written 100 into the settings
        // it was given, yet the printer must keep 1270.
        return false;
    });
    EXPECT_FALSE(printer->ShowProperties(nullptr));
    EXPECT_EQ(printer->GetSettings().PaperWidth, 1270);
    EXPECT_FALSE(GetPrinterList().Virtual()->ShowProperties(nullptr));
}

// The call returns the number of entries and fills the part of the output that belongs to the
// capability. The last argument is what comes back when there is no answer, as with -5 for
// capability 1 and 0 for the virtual printer.
TEST(PrinterListTest, PaperCapabilities) {
    TPdfPrinterRig rig;
    TPdfPrinter printer = TPdfPrinterRig::Printer("P");
    printer.Papers = {{9, "A4", 2100, 2970}, {8, "A3", 2970, 4200}};
    rig.Source().Put(printer);
    TPrinterInfo* info = GetPrinterList().GetPrinter(0);
    TDeviceCapabilityOutput output;
    EXPECT_EQ(info->GetDeviceCapability(DC_PAPERSIZE, &output, -1), 2);
    EXPECT_EQ(output.Sizes, (std::vector<TPoint>{{2100, 2970}, {2970, 4200}}));
    EXPECT_EQ(info->GetDeviceCapability(DC_PAPERNAMES, &output, -1), 2);
    EXPECT_EQ(output.Names, (std::vector<std::string>{"A4", "A3"}));
    // The output may be null when only the count is wanted.
    EXPECT_EQ(info->GetDeviceCapability(DC_PAPERS, nullptr, -1), 2);
    EXPECT_EQ(info->GetDeviceCapability(1, nullptr, -5), -5);
    EXPECT_EQ(GetPrinterList().Virtual()->GetDeviceCapability(DC_PAPERSIZE, nullptr, 0), 0);
}

// The whole order of a document on one context: StartDocument, StartPage and EndPage for each
// page, EndDoc, then DeleteDC. With an empty output name the file is named after the title and put
// in the source's folder.
TEST(PrinterListTest, DocumentsGoToPdfFiles) {
    TPdfPrinterRig rig;
    rig.Add({"P"});
    TPrinterInfo* printer = GetPrinterList().Current();
    HDC dc = printer->CreateDC();
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 100);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1000);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    ASSERT_TRUE(printer->StartDocument(dc, "Карта", ""));
    for (int page = 0; page < 2; ++page) {
        ASSERT_GT(StartPage(dc), 0);
        // The page is as large as the printable area: 254 mm at 100 dpi is 1000 pixels.
        EXPECT_EQ(GetSurface(dc).size(), QSize(1000, 1000));
        FillRect(dc, TRect{100, 100, 200, 200}, HBRUSH(GetStockObject(BLACK_BRUSH)));
        EXPECT_EQ(GetPixel(dc, 150, 150), RGB(0, 0, 0));
        EXPECT_EQ(GetPixel(dc, 50, 50), RGB(255, 255, 255));
        ASSERT_GT(EndPage(dc), 0);
    }
    EXPECT_EQ(StartDoc(dc, DOCINFO{"again", ""}), SP_ERROR); // one document at a time
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    const std::string pdf = FileText(rig.Dir() / "Карта.pdf");
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_EQ(PdfPageCount(pdf), 2);
    // A page cannot be ended on a context where none was started. The handle is assigned inside
    // the call so that it can be deleted afterwards.
    EXPECT_EQ(EndPage(dc = printer->CreateDC()), SP_ERROR);
    DeleteDC(dc);
}

// One context goes through a cancelled start, an aborted document and a deletion with a page open.
// It must be able to start again after the first two, and none of the three may leave a file.
TEST(PrinterListTest, CancelledAndAbortedDocumentsLeaveNoFile) {
    TPdfPrinterRig rig;
    rig.Add({"P"});
    TPrinterInfo* printer = GetPrinterList().Current();
    const std::string output = rig.Dir() / "out.pdf";

    SetPrintStartHook([&](const std::string& name, DOCINFO& doc) {
        EXPECT_EQ(name, "P");
        EXPECT_EQ(doc.Output, output);
        // A refusal by the hook is an ordinary false from StartDocument, not an exception.
        return false;
    });
    HDC dc = printer->CreateDC();
    EXPECT_FALSE(printer->StartDocument(dc, "Doc", output));
    EXPECT_FALSE(std::filesystem::exists(output));
    // An empty hook removes the refusal, so the next start goes through.
    SetPrintStartHook({});

    ASSERT_TRUE(printer->StartDocument(dc, "Doc", output));
    ASSERT_GT(StartPage(dc), 0);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(AbortDoc(dc), 0);
    EXPECT_FALSE(std::filesystem::exists(output));

    // A context deleted with its document open aborts it.
    ASSERT_TRUE(printer->StartDocument(dc, "Doc", output));
    ASSERT_GT(StartPage(dc), 0);
    DeleteDC(dc);
    EXPECT_FALSE(std::filesystem::exists(output));

    // The source's error is replaced by an EPrinterList with a fixed text; neither "broken" nor
    // the code 5 appears in it.
    SetPrintStartHook([](const std::string&, DOCINFO&) -> bool { throw EPrinterSource("broken", 5); });
    dc = printer->CreateDC();
    try {
        printer->StartDocument(dc, "Doc", output);
        ADD_FAILURE();
    } catch (const EPrinterList& e) {
        EXPECT_EQ(e.Message(), "Ошибка печати: сбой при постановке нового задания на печать");
    }
    // A failed start leaves the context with the caller, who still has to delete it.
    DeleteDC(dc);
}

// No rig is made here, so the calls reach the real print system. Details, Settings and CreateDC
// must throw the invalid name code for an unknown printer, while Papers just returns an empty
// list.
TEST(PrinterSourceTest, QtSourceGivesTheCodeOfUnknownPrinters) {
    TPrinterSource& source = PrinterSource(); // none installed: the print system's
    // The result is not looked at, since it depends on the machine; the call only has to work
    // without throwing.
    source.PrinterNames();
    const std::string missing = "Korvo test printer that is not installed";
    for (const std::function<void()>& call : std::vector<std::function<void()>>{
             [&] { source.Details(missing); }, [&] { source.Settings(missing); },
             [&] { source.CreateDC(missing, TDeviceMode{}); }}) {
        try {
            call();
            ADD_FAILURE();
        } catch (const EPrinterSource& e) {
            EXPECT_EQ(e.ErrorCode(), ERROR_INVALID_PRINTER_NAME);
        }
    }
    EXPECT_TRUE(source.Papers(missing).empty());
}

} // namespace
} // namespace korvo
