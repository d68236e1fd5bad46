// The program's list of printers with its one current printer, and the
// virtual A4 printer that stands in where no printer is current. Each
// printer's settings, information blocks and capabilities are read from the
// printer source (platform/print) when first asked for and kept.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry/Geomet.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/gdi/Gdi.h"
#include "platform/print/PrinterSources.h"

class QWidget;

namespace korvo {

KORVO_DECLARE_EXCEPTION(EPrinterList, Exception);

// The level-1 information of a printer.
struct TPrinterInfo1 {
    uint32_t Flags = 0;
    std::string Description;
    std::string Name;
    std::string Comment;
};

// The level-2 information of a printer; Settings is the printer's own
// settings record (TPrinterInfo::GetSettings).
struct TPrinterInfo2 {
    std::string PrinterName;
    std::string PortName;
    std::string DriverName;
    std::string Comment;
    std::string Location;
    const TDeviceMode* Settings = nullptr;
    uint32_t Status = 0;
    int32_t Jobs = 0;
    // The printer's documents are PDF files.
    bool PdfOutput = false;
};

// Device capabilities: the papers' codes, sizes (tenths of a millimetre) and names.
constexpr int DC_PAPERS = 2, DC_PAPERSIZE = 3, DC_PAPERNAMES = 16;
struct TDeviceCapabilityOutput {
    std::vector<int16_t> Papers;
    std::vector<TPoint> Sizes;
    std::vector<std::string> Names; // at most 64 characters each
};

// The text of a spooler status (the 24 known values, else the value in
// decimal), with the queue count appended when it is not 0.
std::string PrinterStatusText(uint32_t status, int32_t jobs);

class TPrinterInfo : public TObject {
public:
    explicit TPrinterInfo(std::string name);
    // The virtual A4 printer: 300 dpi, 2490 x 3510 pixels, no spooler.
    static std::unique_ptr<TPrinterInfo> MakeVirtual();
    ~TPrinterInfo() override;

    const std::string& Name() const noexcept { return name_; }
    bool IsVirtual() const noexcept { return virtual_; }
    // A number no other information object of the program had: it tells an
    // entry of the list from one freed before it (at the same address, maybe).
    uint64_t Serial() const noexcept { return serial_; }

    // Opens the printer once; "Ошибка получения доступа к принтеру: %d".
    void GetHandle();
    // Read once; "Ошибка получения настроек принтера: %d".
    TDeviceMode& GetSettings();
    // Read once; "Ошибка получения информации о принтере: %d".
    const TPrinterInfo1& GetInfo1();
    const TPrinterInfo2& GetInfo2();
    // Drop a cached piece (and the capabilities with it), to be read again.
    void FreeSettings();
    void FreeInfo();

    // A new context with the current settings (the caller deletes it);
    // "Ошибка получения доступа к принтеру: %d" when none can be made.
    HDC CreateDC();
    // The capabilities, read once; 0, 0 and 1, 1, not kept, when no context can be made.
    TPoint GetPaperSizePx();
    TPoint GetDpi();
    // Metres.
    Geomet::TDPoint GetPaperSize();

    // The driver's properties dialog on the settings; true when confirmed.
    // The virtual printer has none: false.
    bool ShowProperties(QWidget* window);
    // Starts a document on dc; false when the user cancelled; any other
    // failure raises "Ошибка печати: сбой при постановке нового задания на печать".
    // fileTitle names a file made of it (DOCINFO::FileTitle).
    bool StartDocument(HDC dc, const std::string& documentName, const std::string& outputFile,
                       const std::string& fileTitle = {});
    std::string GetStatusText();
    // The count the driver answers; defaultValue for a capability it does not know.
    int32_t GetDeviceCapability(int capability, TDeviceCapabilityOutput* output, int32_t defaultValue);

private:
    bool ReadCaps();

    std::string name_;
    uint64_t serial_;
    bool virtual_ = false;
    bool handleOpen_ = false;
    std::optional<TDeviceMode> settings_;
    std::optional<TPrinterInfo1> info1_;
    std::optional<TPrinterInfo2> info2_;
    bool capsValid_ = false;
    int32_t paperWidth_ = 0, paperHeight_ = 0, dpiX_ = 0, dpiY_ = 0;
};

// Printer names with their TPrinterInfo objects (owned), in the system's
// order. Current is one of the entries or none; CurrentIndex is where it
// stands now (-1 for none), so that deleting entries can never leave it on a
// freed entry: deleting the current entry leaves none current.
class TPrinterList : public TStringList {
public:
    // Enumerates the printers and makes the default one current.
    TPrinterList();
    ~TPrinterList() override;

    void Delete(int index) override;
    void Clear() override;

    TPrinterInfo* GetPrinter(int index) const;
    int CurrentIndex() const;
    TPrinterInfo* Current() const noexcept { return current_; }
    TPrinterInfo* Virtual() const noexcept { return virtual_.get(); }
    TPrinterInfo* GetCurrentOrVirtual() const noexcept { return current_ ? current_ : virtual_.get(); }
    void SetCurrentIndex(int index);
    // "Ошибка установки текущего принтера: отсутствует указанный принтер" for a printer not in the list.
    void SetCurrentPrinter(TPrinterInfo* printer);
    // New printers join at the end, removed ones are dropped.
    void Refresh();

private:
    // Fills the list from the source; the index of the default printer, or -1.
    int Enumerate();

    TPrinterInfo* current_ = nullptr;
    std::unique_ptr<TPrinterInfo> virtual_;
};

// The program's printer list, made on first use.
TPrinterList& GetPrinterList();
// Frees the program's printer list; the next GetPrinterList makes it again.
void FreePrinterList();
// The source's default printer name: leading blanks skipped, cut at the
// first comma, at most 256 characters.
std::string GetDefaultPrinterName();

} // namespace korvo
