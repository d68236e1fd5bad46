// Where the printers come from: a replaceable source that names the
// installed printers in the system's order and the default one, reports a
// printer's state, settings and paper sizes, and makes device contexts for
// it. The program's source lists the print system's printers (through
// QPrinterInfo) and after them its own PDF printer, so that a machine without
// a print system still prints into PDF files; the PDF source holds printers
// described by its owner, whose documents go to PDF files. The properties
// dialog and the start of a document pass through replaceable hooks, so that
// tests never block. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/gdi/Gdi.h"

class QWidget;

namespace korvo {

// Spooler status bits the sources report.
constexpr uint32_t PRINTER_STATUS_IDLE = 0, PRINTER_STATUS_ERROR = 0x2, PRINTER_STATUS_PRINTING = 0x400;
// The code a source gives for a printer it does not know (any more).
constexpr int32_t ERROR_INVALID_PRINTER_NAME = 1801;

// The settings record of a printer: the fields the driver keeps per printer.
// Orientation 1 portrait, 2 landscape; PaperSize a paper code (9 = A4);
// lengths in tenths of a millimetre.
struct TDeviceMode {
    std::string DeviceName;
    uint16_t SpecVersion = 0x401;
    uint16_t DriverVersion = 1;
    uint16_t Size = 156;
    uint32_t Fields = 0;
    int16_t Orientation = 1;
    int16_t PaperSize = 9;
    int16_t PaperLength = 0;
    int16_t PaperWidth = 0;
    int16_t Scale = 100;
    int16_t Copies = 1;
    int16_t DefaultSource = 7;
    int16_t PrintQuality = 300;
    int16_t Color = 2;
    int16_t YResolution = 300;
};

// The bits of TDeviceMode::Fields naming the fields a record sets.
constexpr uint32_t DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8,
                   DM_SCALE = 0x10, DM_COPIES = 0x100, DM_DEFAULTSOURCE = 0x200, DM_PRINTQUALITY = 0x400,
                   DM_COLOR = 0x800, DM_YRESOLUTION = 0x2000;

// The record in its binary form (a 32-byte device name, then the
// little-endian fields in declared order, a duplex word after Color); only
// the fields up to YResolution are read. Nothing when the block is shorter
// than that or than the size it states.
std::optional<TDeviceMode> ReadDeviceModeBlock(std::span<const uint8_t> block);
// base with the fields that given names in its Fields taken from given.
TDeviceMode MergeDeviceMode(TDeviceMode base, const TDeviceMode& given);

// What a source knows of one printer now.
struct TPrinterDetails {
    std::string Name;
    std::string Port;
    std::string Driver;
    std::string Comment;
    std::string Location;
    uint32_t Status = PRINTER_STATUS_IDLE;
    int32_t Jobs = 0;
    // Its documents are PDF files (as the program's PDF printer says of itself).
    bool PdfOutput = false;
};

// A paper the driver offers: its paper code, name and size in tenths of a millimetre.
struct TPaperEntry {
    int16_t Code = 0;
    std::string Name;
    int32_t Width = 0;
    int32_t Height = 0;
};

// A failure of the print system with its error code.
class EPrinterSource : public EOSError {
public:
    using EOSError::EOSError;
    const char* ClassName() const noexcept override { return "EPrinterSource"; }
};

class TPrinterSource {
public:
    virtual ~TPrinterSource() = default;
    // The installed printers in the system's order.
    virtual std::vector<std::string> PrinterNames() = 0;
    // The default printer's name; empty when there is none.
    virtual std::string DefaultPrinterName() = 0;
    // The printer's details and its current settings; EPrinterSource when the
    // printer is not there.
    virtual TPrinterDetails Details(const std::string& name) = 0;
    virtual TDeviceMode Settings(const std::string& name) = 0;
    // The papers of the driver, in its order (empty for an unknown printer).
    virtual std::vector<TPaperEntry> Papers(const std::string& name) = 0;
    // A printer context with these settings (the caller deletes it);
    // EPrinterSource when none can be made.
    virtual HDC CreateDC(const std::string& name, const TDeviceMode& settings) = 0;
};

// The installed source: the program's one over the print system unless
// another was installed.
TPrinterSource& PrinterSource();
// Installs source (nullptr restores the program's one) and returns the
// previous one (nullptr for the program's one).
std::shared_ptr<TPrinterSource> SetPrinterSource(std::shared_ptr<TPrinterSource> source);

// The properties dialog of a printer's driver on its settings, owned by
// window; true when the user confirmed (settings then hold the choice). By
// default a printer of the print system gets the Qt page setup dialog, any
// other (a PDF printer) the choice of its papers and the orientation.
using TPrinterPropertiesHook =
    std::function<bool(QWidget* window, const std::string& printer, TDeviceMode& settings)>;
// Asked when a document starts on a printer, after its name and output
// were applied; false cancels the start (as a declined file prompt does).
using TPrintStartHook = std::function<bool(const std::string& printer, DOCINFO& doc)>;
// Install a hook and return the previous one; an empty hook restores the
// default: the Qt page setup dialog, and a start that always goes ahead.
TPrinterPropertiesHook SetPrinterPropertiesHook(TPrinterPropertiesHook hook);
TPrintStartHook SetPrintStartHook(TPrintStartHook hook);
// Called when a finished document is about to close its printer (none by default).
using TPrintEndHook = std::function<void(const std::string& printer)>;
TPrintEndHook SetPrintEndHook(TPrintEndHook hook);
bool ShowPrinterProperties(QWidget* window, const std::string& printer, TDeviceMode& settings);

// A printer of the PDF source. Lengths in millimetres; the margins are the
// unprintable edges of the sheet (left, top, right, bottom).
struct TPdfPrinter {
    TPrinterDetails Details;
    int32_t Dpi = 300;
    double PaperWidth = 210;
    double PaperHeight = 297;
    double Margins[4] = {0, 0, 0, 0};
    std::vector<TPaperEntry> Papers;
    // False: the printer's contexts cannot be made (a broken driver).
    bool Available = true;
    // Asked for the output file of a document started without one; false
    // cancels the start. Without it the file is "<folder>/" followed by
    // PdfFileNameOf(doc).
    std::function<bool(DOCINFO& doc)> ChooseOutput;
};

// Printers described by the caller; their documents go to the output file
// a document names, else to the one the printer chooses.
class TPdfPrinterSource : public TPrinterSource {
public:
    explicit TPdfPrinterSource(std::string folder);

    std::vector<std::string> PrinterNames() override;
    std::string DefaultPrinterName() override { return defaultName_; }
    TPrinterDetails Details(const std::string& name) override;
    TDeviceMode Settings(const std::string& name) override;
    std::vector<TPaperEntry> Papers(const std::string& name) override;
    HDC CreateDC(const std::string& name, const TDeviceMode& settings) override;

    // Adds a printer at the end, or replaces the one of its name in place.
    void Put(const TPdfPrinter& printer);
    void Remove(const std::string& name);
    void SetDefault(std::string name) { defaultName_ = std::move(name); }
    // The printer of that name; EPrinterSource when there is none.
    TPdfPrinter& Printer(const std::string& name);
    // How many contexts were made so far.
    int32_t ContextsMade() const noexcept { return contextsMade_; }

private:
    TPdfPrinter* Find(const std::string& name);

    std::string folder_;
    std::string defaultName_;
    std::vector<TPdfPrinter> printers_;
    int32_t contextsMade_ = 0;
};

// A document's name as a PDF file's title: its last part, after any folder
// (a layout's job title holds its file's path).
std::string PdfTitleOf(const std::string& docName);
// The file name a document's PDF is offered under: its FileTitle, else its
// name's last part, then ".pdf"; no folders, never hidden.
std::string PdfFileNameOf(const DOCINFO& doc);

// The folder a file printed from no file of its own is offered in: the
// user's documents folder when it exists, else the home folder.
std::string UserDocumentsFolder();

// The printer that the program's source always lists.
inline constexpr const char* kPdfPrinterName = "Файл PDF";
// Its papers: A5, A4, A3, Letter and Legal, portrait sizes.
std::vector<TPaperEntry> PdfPrinterPapers();
// The program's source over system (the print system's printers): its
// printers, then the PDF printer unless system has one of that name; the
// default printer is system's, else the PDF printer. The PDF printer prints
// on A4 at 300 dpi without unprintable edges; a document started without an
// output file asks for one in the save dialog of the UI services.
std::shared_ptr<TPrinterSource> MakeProgramPrinterSource(std::shared_ptr<TPrinterSource> system);

} // namespace korvo
