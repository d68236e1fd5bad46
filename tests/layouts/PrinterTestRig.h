// The printers of the layout tests: a PDF printer source installed for the
// test's lifetime in a temporary folder, with the program's printer list
// made again from it and the print hooks restored afterwards; the program's
// own source over such a print system (no printers unless added); and a map
// of user preferences.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "layouts/PrinterLists.h"
#include "platform/print/PrinterSources.h"
#include "render/UserPrefs.h"
#include "support/TestSupport.h"

namespace korvo::test {

class TPdfPrinterRig {
public:
    TPdfPrinterRig() : source_(std::make_shared<TPdfPrinterSource>(dir_.Path().string())) {
        previous_ = SetPrinterSource(source_);
        FreePrinterList();
    }
    ~TPdfPrinterRig() {
        FreePrinterList();
        SetPrinterSource(previous_);
        SetPrintStartHook({});
        SetPrintEndHook({});
        SetPrinterPropertiesHook({});
    }
    TPdfPrinterRig(const TPdfPrinterRig&) = delete;
    TPdfPrinterRig& operator=(const TPdfPrinterRig&) = delete;

    TPdfPrinterSource& Source() { return *source_; }
    const TempDir& Dir() const { return dir_; }

    // A printer of dpi on paper of width x height millimetres.
    static TPdfPrinter Printer(const std::string& name, int dpi = 100, double width = 254, double height = 254) {
        TPdfPrinter printer;
        printer.Details.Name = name;
        printer.Dpi = dpi;
        printer.PaperWidth = width;
        printer.PaperHeight = height;
        return printer;
    }
    // Adds printers by name (the first of them the default).
    void Add(std::initializer_list<const char*> names) {
        for (const char* name : names) source_->Put(Printer(name));
        if (source_->DefaultPrinterName().empty() && names.size() > 0) source_->SetDefault(*names.begin());
    }

private:
    TempDir dir_;
    std::shared_ptr<TPdfPrinterSource> source_;
    std::shared_ptr<TPrinterSource> previous_;
};

// The program's printer source over a print system of PDF printers (none
// until added), installed for the test's lifetime.
class TProgramPrinterRig {
public:
    TProgramPrinterRig()
        : system_(std::make_shared<TPdfPrinterSource>(dir_.Path().string())),
          previous_(SetPrinterSource(MakeProgramPrinterSource(system_))) {
        FreePrinterList();
    }
    ~TProgramPrinterRig() {
        FreePrinterList();
        SetPrinterSource(previous_);
        SetPrintStartHook({});
        SetPrintEndHook({});
        SetPrinterPropertiesHook({});
    }
    TProgramPrinterRig(const TProgramPrinterRig&) = delete;
    TProgramPrinterRig& operator=(const TProgramPrinterRig&) = delete;

    // The print system's printers.
    TPdfPrinterSource& System() { return *system_; }
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    std::shared_ptr<TPdfPrinterSource> system_;
    std::shared_ptr<TPrinterSource> previous_;
};

inline std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Pages of a PDF file: its page objects.
inline int PdfPageCount(const std::string& pdf) {
    int count = 0;
    for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        if (pdf.compare(at, 12, "/Type /Pages") != 0) ++count;
    return count;
}

// Keeps what is written, in the order of writing.
class TMapPrefs : public TUserPrefs {
public:
    std::string ReadString(std::string_view name, std::string_view defaultValue) override {
        auto found = values.find(std::string(name));
        return found == values.end() ? std::string(defaultValue) : found->second;
    }
    void WriteString(std::string_view name, std::string_view value) override {
        order.emplace_back(name);
        values[std::string(name)] = value;
    }
    std::map<std::string, std::string> values;
    std::vector<std::string> order;
};

} // namespace korvo::test
