// Versions: the version block of a program file. There are no version
// resources in Linux programs, so the block of the running program is a table
// compiled into it (the project's version from the build); any other file has
// no block. TFileVersionInfo reads the block once, at construction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// A version block: translations (language, code page) and string values by
// translation key ("041904e3") and name ("FileVersion").
struct TVersionBlock {
    struct Translation {
        uint16_t Language = 0;
        uint16_t CodePage = 0;
    };
    struct Value {
        std::string Key;
        std::string Name;
        std::string Text;
    };
    std::vector<Translation> Translations;
    std::vector<Value> Values;
};

// The block compiled into this program.
const TVersionBlock& ProgramVersionBlock();

class TFileVersionInfo {
public:
    // The block of fileName: the running program's file has the compiled-in
    // block; any other raises Exception "Ошибка при получении версии файла "
    // followed by the name.
    explicit TFileVersionInfo(std::string fileName);
    // A given block (tests, or a block read elsewhere).
    TFileVersionInfo(std::string fileName, TVersionBlock block);

    const std::string& FileName() const noexcept { return fileName_; }
    // The key of the first translation, "%.2x%.2x%.2x%.2x" of the language's
    // and then the code page's high and low bytes; "041904e3" without one.
    const std::string& GetTranslation() const noexcept { return translation_; }
    // True when the key is "040904e4" (any case): values are wide text.
    bool ReadsWideText() const noexcept { return wideText_; }
    // The value "\StringFileInfo\<key>\<name>"; a missing one raises Exception
    // "Ошибка при получении информации (<path>) о версии файла <file name>".
    std::string GetValue(std::string_view name) const;

    std::string GetFileDescription() const { return GetValue("FileDescription"); }
    std::string GetFileVersion() const { return GetValue("FileVersion"); }
    std::string GetLegalCopyright() const { return GetValue("LegalCopyright"); }
    std::string GetProductName() const { return GetValue("ProductName"); }

private:
    std::string fileName_;
    TVersionBlock block_;
    std::string translation_;
    bool wideText_ = false;
};

// The version information of the running program, made on first use.
const TFileVersionInfo& ProgramVersionInfo();

} // namespace korvo
