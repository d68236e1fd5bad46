// The printer sources: the one over the Qt print system, the PDF one, the
// program's one made of both, the installed source and the hooks. The
// sources make their contexts over a QPrinter, with the document's name and
// output applied when the document starts.
#include "platform/print/PrinterSources.h"

#include <QDir>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/UIServices.h"
#include "platform/print/PdfPrinterProperties.h"

namespace korvo {

namespace {

QString QStr(const std::string& text) { return QString::fromStdString(text); }

// Orientation, paper and resolution of a settings record on a printer.
void ApplySettings(QPrinter& printer, const TDeviceMode& settings, const QPageSize& fallbackPage) {
    QPageSize page(QPageSize::id(settings.PaperSize));
    if (settings.PaperWidth > 0 && settings.PaperLength > 0)
        page = QPageSize(QSizeF(settings.PaperWidth / 10.0, settings.PaperLength / 10.0), QPageSize::Millimeter,
                         {}, QPageSize::FuzzyMatch);
    else if (page.id() == QPageSize::Custom)
        page = fallbackPage;
    printer.setPageSize(page);
    printer.setPageOrientation(settings.Orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (settings.PrintQuality > 0) printer.setResolution(settings.PrintQuality);
    if (settings.Copies > 0) printer.setCopyCount(settings.Copies);
}

// The orientation and paper a printer holds, back into a settings record.
void ReadSettings(const QPrinter& printer, TDeviceMode& settings) {
    const QPageLayout layout = printer.pageLayout();
    settings.Orientation = layout.orientation() == QPageLayout::Landscape ? 2 : 1;
    const QSizeF size = layout.pageSize().size(QPageSize::Millimeter);
    settings.PaperSize = int16_t(layout.pageSize().windowsId());
    settings.PaperWidth = int16_t(std::lround(size.width() * 10));
    settings.PaperLength = int16_t(std::lround(size.height() * 10));
}

TPrintStartHook& StartHook() {
    static TPrintStartHook hook;
    return hook;
}

TPrintEndHook& EndHook() {
    static TPrintEndHook hook;
    return hook;
}

// A context over printer whose document start applies the name and output
// and then asks the start hook. chooseOutput fills in the output of a
// document that has none; false cancels the start.
HDC PrinterContext(std::shared_ptr<QPrinter> printer, const std::string& name,
                   std::function<bool(DOCINFO&)> chooseOutput = {}) {
    QPrinter* device = printer.get();
    TPagedDocHooks hooks;
    hooks.Start = [device, name, chooseOutput](DOCINFO& doc) {
        if (doc.Output.empty() && chooseOutput && !chooseOutput(doc)) return false;
        if (!doc.Output.empty()) device->setOutputFileName(QStr(doc.Output));
        // A print job keeps the name it is given; a PDF file's title holds no folders.
        device->setDocName(
            QStr(device->outputFormat() == QPrinter::PdfFormat ? PdfTitleOf(doc.DocName) : doc.DocName));
        const TPrintStartHook& hook = StartHook();
        return !hook || hook(name, doc);
    };
    hooks.Abort = [device] { device->abort(); };
    hooks.End = [name] {
        if (const TPrintEndHook& hook = EndHook()) hook(name);
    };
    return CreatePagedDC(std::move(printer), std::move(hooks));
}

bool DefaultPropertiesHook(QWidget* window, const std::string& name, TDeviceMode& settings) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(QStr(name));
    if (info.isNull()) return ShowPdfPrinterProperties(window, name, PrinterSource().Papers(name), settings);
    QPrinter printer(info, QPrinter::HighResolution);
    ApplySettings(printer, settings, info.defaultPageSize());
    QPageSetupDialog dialog(&printer, window);
    if (dialog.exec() != QDialog::Accepted) return false;
    ReadSettings(printer, settings);
    return true;
}

TPrinterPropertiesHook& PropertiesHook() {
    static TPrinterPropertiesHook hook;
    return hook;
}

class TQtPrinterSource : public TPrinterSource {
public:
    std::vector<std::string> PrinterNames() override {
        std::vector<std::string> names;
        for (const QString& name : QPrinterInfo::availablePrinterNames()) names.push_back(name.toStdString());
        return names;
    }

    std::string DefaultPrinterName() override { return QPrinterInfo::defaultPrinterName().toStdString(); }

    TPrinterDetails Details(const std::string& name) override {
        const QPrinterInfo info = Find(name);
        TPrinterDetails details;
        details.Name = name;
        details.Driver = info.makeAndModel().toStdString();
        details.Comment = info.description().toStdString();
        details.Location = info.location().toStdString();
        switch (info.state()) {
        case QPrinter::Active: details.Status = PRINTER_STATUS_PRINTING; break;
        case QPrinter::Aborted:
        case QPrinter::Error: details.Status = PRINTER_STATUS_ERROR; break;
        default: details.Status = PRINTER_STATUS_IDLE; break;
        }
        return details;
    }

    TDeviceMode Settings(const std::string& name) override {
        const QPrinterInfo info = Find(name);
        TDeviceMode settings;
        settings.DeviceName = name;
        const QPageSize page = info.defaultPageSize();
        settings.PaperSize = int16_t(page.isValid() ? page.windowsId() : 9);
        const QList<int> resolutions = info.supportedResolutions();
        if (!resolutions.isEmpty()) {
            const int dpi = *std::max_element(resolutions.begin(), resolutions.end());
            settings.PrintQuality = settings.YResolution = int16_t(std::clamp(dpi, 1, 32767));
        }
        settings.Color = info.defaultColorMode() == QPrinter::GrayScale ? 1 : 2;
        return settings;
    }

    std::vector<TPaperEntry> Papers(const std::string& name) override {
        std::vector<TPaperEntry> papers;
        const QPrinterInfo info = QPrinterInfo::printerInfo(QStr(name));
        for (const QPageSize& page : info.supportedPageSizes()) {
            const QSizeF size = page.size(QPageSize::Millimeter);
            papers.push_back({int16_t(page.windowsId()), page.name().toStdString(),
                              int32_t(std::lround(size.width() * 10)), int32_t(std::lround(size.height() * 10))});
        }
        return papers;
    }

    HDC CreateDC(const std::string& name, const TDeviceMode& settings) override {
        const QPrinterInfo info = Find(name);
        auto printer = std::make_shared<QPrinter>(info, QPrinter::HighResolution);
        ApplySettings(*printer, settings, info.defaultPageSize());
        return PrinterContext(std::move(printer), name);
    }

private:
    static QPrinterInfo Find(const std::string& name) {
        QPrinterInfo info = QPrinterInfo::printerInfo(QStr(name));
        if (info.isNull()) throw EPrinterSource("Unknown printer " + name, ERROR_INVALID_PRINTER_NAME);
        return info;
    }
};

std::shared_ptr<TPrinterSource>& InstalledSource() {
    static std::shared_ptr<TPrinterSource> source;
    return source;
}

// Asks where the PDF file of a document goes.
bool AskPdfOutput(DOCINFO& doc) {
    TOpenFileRequest request;
    request.Caption = "Печать в файл PDF";
    request.Filter = "Документы PDF (*.pdf)|*.pdf|Все файлы (*.*)|*.*";
    request.FileName = UserDocumentsFolder() + "/" + PdfFileNameOf(doc);
    request.FileMustExist = false;
    request.DefaultExt = "pdf";
    if (!UIServices().SaveFileDialog(request) || request.FileName.empty()) return false;
    doc.Output = request.FileName;
    return true;
}

// The print system's printers and the program's PDF printer after them.
class TProgramPrinterSource final : public TPrinterSource {
public:
    explicit TProgramPrinterSource(std::shared_ptr<TPrinterSource> system)
        : system_(std::move(system)), pdf_(std::string()) {
        TPdfPrinter printer;
        printer.Details.Name = kPdfPrinterName;
        printer.Details.Port = "FILE:";
        printer.Details.Comment = "Печать в файлы PDF";
        printer.Details.PdfOutput = true;
        printer.Papers = PdfPrinterPapers();
        printer.ChooseOutput = AskPdfOutput;
        pdf_.Put(printer);
    }

    std::vector<std::string> PrinterNames() override {
        std::vector<std::string> names = SystemNames();
        if (std::find(names.begin(), names.end(), kPdfPrinterName) == names.end()) names.push_back(kPdfPrinterName);
        return names;
    }

    std::string DefaultPrinterName() override {
        std::string name;
        try {
            name = system_->DefaultPrinterName();
        } catch (const Exception&) {
            name.clear();
        }
        return name.empty() ? kPdfPrinterName : name;
    }

    TPrinterDetails Details(const std::string& name) override { return Of(name).Details(name); }
    TDeviceMode Settings(const std::string& name) override { return Of(name).Settings(name); }
    std::vector<TPaperEntry> Papers(const std::string& name) override { return Of(name).Papers(name); }
    HDC CreateDC(const std::string& name, const TDeviceMode& settings) override {
        return Of(name).CreateDC(name, settings);
    }

private:
    // A print system that cannot be asked has no printers.
    std::vector<std::string> SystemNames() {
        try {
            return system_->PrinterNames();
        } catch (const Exception&) {
            return {};
        }
    }

    TPrinterSource& Of(const std::string& name) {
        if (name != kPdfPrinterName) return *system_;
        const std::vector<std::string> names = SystemNames();
        return std::find(names.begin(), names.end(), name) == names.end() ? static_cast<TPrinterSource&>(pdf_)
                                                                            : *system_;
    }

    std::shared_ptr<TPrinterSource> system_;
    TPdfPrinterSource pdf_;
};

// Little-endian words of a device-mode block.
uint16_t BlockWord(std::span<const uint8_t> block, size_t at) {
    return uint16_t(block[at] | block[at + 1] << 8);
}

} // namespace

std::string PdfTitleOf(const std::string& docName) {
    return docName.substr(docName.find_last_of('/') + 1);
}

std::string PdfFileNameOf(const DOCINFO& doc) {
    std::string name = doc.FileTitle.empty() ? PdfTitleOf(doc.DocName) : doc.FileTitle;
    if (name.empty()) name = "document";
    std::replace(name.begin(), name.end(), '/', '_');
    if (name.front() == '.') name.front() = '_';
    return name + ".pdf";
}

std::string UserDocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents.toStdString();
    return QDir::homePath().toStdString();
}

std::vector<TPaperEntry> PdfPrinterPapers() {
    return {{11, "A5", 1480, 2100},
            {9, "A4", 2100, 2970},
            {8, "A3", 2970, 4200},
            {1, "Letter", 2159, 2794},
            {5, "Legal", 2159, 3556}};
}

std::shared_ptr<TPrinterSource> MakeProgramPrinterSource(std::shared_ptr<TPrinterSource> system) {
    return std::make_shared<TProgramPrinterSource>(std::move(system));
}

std::optional<TDeviceMode> ReadDeviceModeBlock(std::span<const uint8_t> block) {
    constexpr size_t kNameLength = 32, kReadLength = 66;
    if (block.size() < kReadLength) return std::nullopt;
    TDeviceMode mode;
    const auto* name = reinterpret_cast<const char*>(block.data());
    mode.DeviceName.assign(name, strnlen(name, kNameLength));
    mode.SpecVersion = BlockWord(block, 32);
    mode.DriverVersion = BlockWord(block, 34);
    mode.Size = BlockWord(block, 36);
    if (mode.Size < kReadLength || mode.Size > block.size()) return std::nullopt;
    mode.Fields = uint32_t(BlockWord(block, 40)) | uint32_t(BlockWord(block, 42)) << 16;
    int16_t* const words[] = {&mode.Orientation, &mode.PaperSize, &mode.PaperLength, &mode.PaperWidth,
                              &mode.Scale,       &mode.Copies,    &mode.DefaultSource, &mode.PrintQuality,
                              &mode.Color};
    size_t at = 44;
    for (int16_t* word : words) {
        *word = int16_t(BlockWord(block, at));
        at += 2;
    }
    mode.YResolution = int16_t(BlockWord(block, 64));
    return mode;
}

TDeviceMode MergeDeviceMode(TDeviceMode base, const TDeviceMode& given) {
    struct TField {
        uint32_t Bit;
        int16_t TDeviceMode::*Member;
    };
    static constexpr TField fields[] = {
        {DM_ORIENTATION, &TDeviceMode::Orientation},   {DM_PAPERSIZE, &TDeviceMode::PaperSize},
        {DM_PAPERLENGTH, &TDeviceMode::PaperLength},   {DM_PAPERWIDTH, &TDeviceMode::PaperWidth},
        {DM_SCALE, &TDeviceMode::Scale},               {DM_COPIES, &TDeviceMode::Copies},
        {DM_DEFAULTSOURCE, &TDeviceMode::DefaultSource}, {DM_PRINTQUALITY, &TDeviceMode::PrintQuality},
        {DM_COLOR, &TDeviceMode::Color},               {DM_YRESOLUTION, &TDeviceMode::YResolution},
    };
    for (const TField& field : fields)
        if (given.Fields & field.Bit) base.*field.Member = given.*field.Member;
    base.Fields |= given.Fields;
    return base;
}

TPrinterSource& PrinterSource() {
    static const std::shared_ptr<TPrinterSource> programSource =
        MakeProgramPrinterSource(std::make_shared<TQtPrinterSource>());
    auto& installed = InstalledSource();
    return installed ? *installed : *programSource;
}

std::shared_ptr<TPrinterSource> SetPrinterSource(std::shared_ptr<TPrinterSource> source) {
    return std::exchange(InstalledSource(), std::move(source));
}

TPrinterPropertiesHook SetPrinterPropertiesHook(TPrinterPropertiesHook hook) {
    return std::exchange(PropertiesHook(), std::move(hook));
}

TPrintStartHook SetPrintStartHook(TPrintStartHook hook) { return std::exchange(StartHook(), std::move(hook)); }
TPrintEndHook SetPrintEndHook(TPrintEndHook hook) { return std::exchange(EndHook(), std::move(hook)); }

bool ShowPrinterProperties(QWidget* window, const std::string& printer, TDeviceMode& settings) {
    const TPrinterPropertiesHook& hook = PropertiesHook();
    return hook ? hook(window, printer, settings) : DefaultPropertiesHook(window, printer, settings);
}

// ---- The PDF source ------------------------------------------------------------

TPdfPrinterSource::TPdfPrinterSource(std::string folder) : folder_(std::move(folder)) {}

std::vector<std::string> TPdfPrinterSource::PrinterNames() {
    std::vector<std::string> names;
    for (const TPdfPrinter& printer : printers_) names.push_back(printer.Details.Name);
    return names;
}

TPdfPrinter* TPdfPrinterSource::Find(const std::string& name) {
    auto found = std::find_if(printers_.begin(), printers_.end(),
                              [&](const TPdfPrinter& printer) { return printer.Details.Name == name; });
    return found == printers_.end() ? nullptr : &*found;
}

TPdfPrinter& TPdfPrinterSource::Printer(const std::string& name) {
    TPdfPrinter* printer = Find(name);
    if (!printer) throw EPrinterSource("Unknown printer " + name, ERROR_INVALID_PRINTER_NAME);
    return *printer;
}

TPrinterDetails TPdfPrinterSource::Details(const std::string& name) { return Printer(name).Details; }

TDeviceMode TPdfPrinterSource::Settings(const std::string& name) {
    const TPdfPrinter& printer = Printer(name);
    TDeviceMode settings;
    settings.DeviceName = name;
    settings.PrintQuality = settings.YResolution = int16_t(printer.Dpi);
    settings.PaperWidth = int16_t(std::lround(printer.PaperWidth * 10));
    settings.PaperLength = int16_t(std::lround(printer.PaperHeight * 10));
    settings.PaperSize =
        int16_t(QPageSize(QSizeF(printer.PaperWidth, printer.PaperHeight), QPageSize::Millimeter).windowsId());
    return settings;
}

std::vector<TPaperEntry> TPdfPrinterSource::Papers(const std::string& name) {
    const TPdfPrinter* printer = Find(name);
    return printer ? printer->Papers : std::vector<TPaperEntry>{};
}

HDC TPdfPrinterSource::CreateDC(const std::string& name, const TDeviceMode& settings) {
    const TPdfPrinter& printer = Printer(name);
    if (!printer.Available) throw EPrinterSource("The printer's driver is not available", 1797);
    auto device = std::make_shared<QPrinter>(QPrinter::HighResolution);
    device->setOutputFormat(QPrinter::PdfFormat);
    device->setResolution(printer.Dpi);
    const double width = settings.PaperWidth > 0 ? settings.PaperWidth / 10.0 : printer.PaperWidth;
    const double height = settings.PaperLength > 0 ? settings.PaperLength / 10.0 : printer.PaperHeight;
    const QMarginsF margins(printer.Margins[0], printer.Margins[1], printer.Margins[2], printer.Margins[3]);
    device->setPageLayout(QPageLayout(QPageSize(QSizeF(width, height), QPageSize::Millimeter, {},
                                                QPageSize::ExactMatch),
                                      settings.Orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      margins, QPageLayout::Millimeter));
    contextsMade_++;
    if (printer.ChooseOutput) return PrinterContext(std::move(device), name, printer.ChooseOutput);
    const std::string folder = folder_;
    return PrinterContext(std::move(device), name, [folder](DOCINFO& doc) {
        doc.Output = folder + "/" + PdfFileNameOf(doc);
        return true;
    });
}

void TPdfPrinterSource::Put(const TPdfPrinter& printer) {
    if (TPdfPrinter* found = Find(printer.Details.Name))
        *found = printer;
    else
        printers_.push_back(printer);
}

void TPdfPrinterSource::Remove(const std::string& name) {
    std::erase_if(printers_, [&](const TPdfPrinter& printer) { return printer.Details.Name == name; });
}

} // namespace korvo
