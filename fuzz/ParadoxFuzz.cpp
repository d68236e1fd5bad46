// The Paradox table reader: the input becomes a table's .DB file (and, when
// it holds a second part after a 0xFF 0xFE 0xFD 0xFC marker, its .MB file) in
// a scratch folder; the table is opened and every record read. A refusal
// must be an EParadoxError.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/paradox/ParadoxTableFile.h"

using namespace korvo;
using namespace korvo::paradox;

namespace {

const std::string& ParadoxFuzzFolder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvo-pdox-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return folder;
}

void WriteParadoxFuzzFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find(std::string_view("\xFF\xFE\xFD\xFC", 4));
    const std::string& folder = ParadoxFuzzFolder();
    WriteParadoxFuzzFile(folder + "/T.DB", input.substr(0, split));
    std::filesystem::remove(folder + "/T.MB");
    if (split != std::string_view::npos) WriteParadoxFuzzFile(folder + "/T.MB", input.substr(split + 4));
    try {
        const auto table = TParadoxTableFile::Open(folder, "T", false);
        size_t rows = 0;
        for (TPxRecordRef ref = table->First(); ref.Valid(); ref = table->Next(ref), ++rows)
            table->Read(ref);
        fuzz::Require(rows == table->RecordCount(), "the cursor gives as many records as the header counts");
    } catch (const EParadoxError&) {
    }
    return 0;
}
