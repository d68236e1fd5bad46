// The printers of the layout tests: a PDF printer source installed for the
// test's lifetime in a temporary folder, with the program's printer list
// made again from it and the print hooks restored afterwards; the program's
// own source over such a print system (no printers unless added); the save
// dialog's answers; and a map of user preferences.
#pragma once

#include <QString>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "layouts/PrinterLists.h"
#include "platform/UIServices.h"
#include "platform/print/PrinterSources.h"
#include "render/UserPrefs.h"
#include "support/TestSupport.h"

namespace korvo::test {

class TPdfPrinterRig {
public:
    // behindProgramSource: the printers stand for the print system under the
    // program's own source, which adds its PDF printer.
    explicit TPdfPrinterRig(bool behindProgramSource = false)
        : source_(std::make_shared<TPdfPrinterSource>(dir_.Path().string())) {
        previous_ = SetPrinterSource(behindProgramSource ? MakeProgramPrinterSource(source_) : source_);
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

// The program's printer source over a print system of the rig's PDF
// printers (none until added), installed for the test's lifetime.
class TProgramPrinterRig : public TPdfPrinterRig {
public:
    TProgramPrinterRig() : TPdfPrinterRig(true) {}
};

// The names a printer list holds, in its order.
inline std::vector<std::string> PrinterListNames(const TPrinterList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.Strings(i));
    return names;
}

// Answers the save dialog with a file name (or a cancel when empty).
class TSaveAnswerServices : public TUIServices {
public:
    explicit TSaveAnswerServices(std::string fileName) : fileName_(std::move(fileName)) {}
    bool SaveFileDialog(TOpenFileRequest& request) override {
        requests.push_back(request);
        request.FileName = fileName_;
        return !fileName_.empty();
    }
    std::vector<TOpenFileRequest> requests;

private:
    std::string fileName_;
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

// The title of a PDF file's information: its string, "(" to ")" with the
// backslash escapes, read as UTF-16 after a byte order mark; empty without one.
inline std::string PdfTitle(const std::string& pdf) {
    const size_t title = pdf.find("/Title");
    const size_t open = title == std::string::npos ? title : pdf.find('(', title);
    if (open == std::string::npos) return {};
    std::string bytes;
    for (size_t at = open + 1; at < pdf.size() && pdf[at] != ')'; ++at) {
        if (pdf[at] != '\\' || at + 1 >= pdf.size()) {
            bytes += pdf[at];
        } else if (pdf[at + 1] >= '0' && pdf[at + 1] <= '7') {
            int value = 0, digits = 0;
            for (; digits < 3 && at + 1 < pdf.size() && pdf[at + 1] >= '0' && pdf[at + 1] <= '7';
                 ++digits, ++at)
                value = value * 8 + (pdf[at + 1] - '0');
            bytes += char(value);
        } else {
            bytes += pdf[++at];
        }
    }
    if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFE || uint8_t(bytes[1]) != 0xFF) return bytes;
    std::u16string text;
    for (size_t at = 2; at + 1 < bytes.size(); at += 2)
        text += char16_t(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1]));
    return QString::fromStdU16String(text).toStdString();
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
