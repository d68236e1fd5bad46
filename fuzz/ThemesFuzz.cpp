// Theme files: any bytes are loaded as a theme file or refused with an
// error; a theme that loads saves a file that loads again into the same
// theme (the same file once more).

#include <filesystem>
#include <fstream>
#include <iterator>

#include "FuzzSupport.h"
#include "model/IDSpaces.h"
#include "model/Themes.h"
#include "platform/Exceptions.h"

using namespace korvo;

namespace {

const std::filesystem::path& Folder() {
    static const fuzz::TScratchFolder folder("themes");
    return folder.Path();
}

std::string ReadFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The database's own spaces: "Карты" is 1, "N" is 2.
void DatabaseSpaces(TIDConverter& converter) {
    converter.DatabaseSpaces.AddSpace("Карты", 1);
    converter.DatabaseSpaces.AddSpace("N", 2);
}

// Loads file and saves it to saved; false when the file does not load.
bool LoadAndSave(const std::string& file, const std::string& saved, TIDConverter& converter) {
    const ComPtr<TTheme> theme(new TTheme);
    try {
        theme->LoadFromFile(file, converter);
    } catch (const Exception&) {
        return false;
    }
    theme->SaveToFile(saved, converter);
    return true;
}

} // namespace

std::vector<std::string> fuzz::Seeds() {
    TIDConverter converter;
    converter.DatabaseSpaces.AddSpace("Карты", 5);
    converter.DatabaseSpaces.AddSpace("Слои", 7);
    const ComPtr<TTheme> theme(new TTheme);
    TObjectFilter& shown = theme->GetLayerTheme("000700000010")->Filter();
    shown.IDs().Add("0005000000A1");
    shown.IDs().Add("0007000000B2");
    shown.SetEnabled(true);
    TObjectFilter& hidden = theme->GetLayerTheme("000500000020")->Filter();
    hidden.IDs().Add("000500000001");
    hidden.SetExclude(true);
    theme->GetLayerTheme("0007000000FF");
    const std::string file = (Folder() / "seed.kdt").string();
    theme->SaveToFile(file, converter);
    return {ReadFile(file)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string input = (Folder() / "input.kdt").string();
    const std::string first = (Folder() / "first.kdt").string();
    const std::string second = (Folder() / "second.kdt").string();
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    TIDConverter converter;
    DatabaseSpaces(converter);
    if (!LoadAndSave(input, first, converter)) return 0;
    // The saved file names the spaces of the database that saved it.
    TIDConverter again;
    for (int i = 0; i < converter.DatabaseSpaces.Count(); ++i) {
        const TIDSpace* space = converter.DatabaseSpaces.GetItem(i);
        again.DatabaseSpaces.AddSpace(space->GlobalID, space->LocalNumber);
    }
    fuzz::Require(LoadAndSave(first, second, again), "a saved theme loads");
    fuzz::Require(ReadFile(second) == ReadFile(first), "a saved theme loads as it was saved");
    return 0;
}
