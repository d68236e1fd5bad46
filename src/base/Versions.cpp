// The version block of the running program and its reader.
#include "base/Versions.h"

#include <filesystem>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"

#ifndef KORVO_VERSION
#error "KORVO_VERSION must name the project version"
#endif

namespace korvo {
namespace {

// Builds the running program's version strings in memory and looks them up by name. The
// one-argument constructor sends its file name through BlockOf, which accepts only the running
// program's file and copies the shared static block; the two-argument constructor takes the block
// it is given. Both end by deriving one translation key, and GetValue matches that key and a name
// exactly, so keys inside a block must have the form TranslationKey produces.
constexpr uint16_t kRussian = 0x0419;
constexpr uint16_t kWindows1251 = 1251;
constexpr std::string_view kDefaultTranslation = "041904e3";
constexpr std::string_view kWideTranslation = "040904e4";

// Language 0x0419 splits into "04" and "19", code page 1251 (0x04E3) into "04" and "e3", which
// gives "041904e3".
std::string TranslationKey(const TVersionBlock::Translation& t) {
    return LowerCase(
        Format("%.2x%.2x%.2x%.2x", {t.Language >> 8, t.Language & 0xFF, t.CodePage >> 8, t.CodePage & 0xFF}));
}

bool IsProgramFile(const std::string& fileName) {
    const std::string program = ProgramFileName();
    if (fileName.empty() || program.empty()) return false;
    std::error_code ec;
    // The string test settles the plain case without the file system; equivalent also accepts
    // another path to the same file. Through ec a failure, such as a missing file, yields false
    // instead of an exception.
    return fileName == program || std::filesystem::equivalent(fileName, program, ec);
}

// Only the running program has a block.
TVersionBlock BlockOf(const std::string& fileName) {
    if (!IsProgramFile(fileName)) throw Exception("Ошибка при получении версии файла " + fileName);
    return ProgramVersionBlock();
}

} // namespace

const TVersionBlock& ProgramVersionBlock() {
    static const TVersionBlock block = [] {
        const TVersionBlock::Translation translation{kRussian, kWindows1251};
        const std::string key = TranslationKey(translation);
        TVersionBlock b;
        b.Translations.push_back(translation);
        for (const auto& [name, text] : {std::pair<const char*, std::string>{"CompanyName", "Zendrax"},
                                         {"FileDescription", "Korvo"},
                                         {"FileVersion", KORVO_VERSION},
                                         {"LegalCopyright", "Zendrax"},
                                         {"ProductName", "Korvo"},
                                         {"ProductVersion", KORVO_VERSION}})
            b.Values.push_back({key, name, text});
        return b;
    }();
    return block;
}

// The name is copied rather than moved, because the evaluation order of the two arguments is
// unspecified and BlockOf still reads it.
TFileVersionInfo::TFileVersionInfo(std::string fileName) : TFileVersionInfo(fileName, BlockOf(fileName)) {}

TFileVersionInfo::TFileVersionInfo(std::string fileName, TVersionBlock block)
    : fileName_(std::move(fileName)), block_(std::move(block)) {
    translation_ = block_.Translations.empty() ? std::string(kDefaultTranslation)
                                               : TranslationKey(block_.Translations.front());
    wideText_ = SameText(translation_, kWideTranslation);
}

std::string TFileVersionInfo::GetValue(std::string_view name) const {
    for (const TVersionBlock::Value& value : block_.Values) {
        if (value.Key == translation_ && value.Name == name) return value.Text;
    }
    const std::string path = "\\StringFileInfo\\" + translation_ + "\\" + std::string(name);
    throw Exception("Ошибка при получении информации (" + path + ") о версии файла " + fileName_);
}

const TFileVersionInfo& ProgramVersionInfo() {
    static const TFileVersionInfo info(ProgramFileName());
    return info;
}

} // namespace korvo
