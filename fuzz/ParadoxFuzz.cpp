// The Paradox table reader: the input becomes a table's .DB file (and, when
// it holds a second part after a 0xFF 0xFE 0xFD 0xFC marker, its .MB file) in
// a scratch folder; the table is opened and every record read. A refusal
// must be an EParadoxError.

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

// Both statics are made on the first call and kept for the whole run, so each input reuses one
// folder and the returned reference stays valid.
const std::string& ParadoxFuzzFolder() {
    static const fuzz::TScratchFolder folder("pdox");
    static const std::string path = folder.Path().string();
    return path;
}

void WriteParadoxFuzzFile(const std::string& path, std::string_view bytes) {
    // Truncation keeps the tail of a longer earlier input out of this one; the stream closes on
    // return, so the bytes are written out before the table is opened.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

std::vector<std::string> fuzz::Seeds() {
    const std::string& folder = ParadoxFuzzFolder();
    const std::vector<TPxFieldDef> fields = {{"NAME", TPxFieldType::Alpha, 20, false},
                                             {"COUNT", TPxFieldType::Long, 4, false},
                                             {"NOTE", TPxFieldType::Memo, 12, false}};
    TParadoxTableFile::Create(folder, "S", fields, 0);
    {
        // The inner block ends the table's life before its files are read back and deleted.
        const auto table = TParadoxTableFile::Open(folder, "S", true);
        table->Insert({std::string("строка"), int32_t(7), std::string(300, 'm')});
        table->Insert({std::monostate(), int32_t(-1), std::string("short")});
    }
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::string db = read(folder + "/S.DB");
    const std::string mb = read(folder + "/S.MB");
    TParadoxTableFile::Delete(folder, "S");
    return {db, db + std::string("\xFF\xFE\xFD\xFC", 4) + mb};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first marker splits the input: found at 2048, it gives .DB bytes 0 to 2047 and .MB the
    // bytes from 2052 on. Without a marker, npos makes the whole input the .DB file.
    const size_t split = input.find(std::string_view("\xFF\xFE\xFD\xFC", 4));
    const std::string& folder = ParadoxFuzzFolder();
    WriteParadoxFuzzFile(folder + "/T.DB", input.substr(0, split));
    // A .MB file left by an earlier input would otherwise be paired with this table, making the
    // result depend on the order of inputs.
    std::filesystem::remove(folder + "/T.MB");
    if (split != std::string_view::npos) WriteParadoxFuzzFile(folder + "/T.MB", input.substr(split + 4));
    try {
        const auto table = TParadoxTableFile::Open(folder, "T", false);
        size_t rows = 0;
        // A row counts only after it is read and the cursor has moved on; an EParadoxError on the
        // way skips the count check below.
        for (TPxRecordRef ref = table->First(); ref.Valid(); ref = table->Next(ref), ++rows)
            table->Read(ref);
        fuzz::Require(rows == table->RecordCount(), "the cursor gives as many records as the header counts");
    } catch (const EParadoxError&) {
    }
    return 0;
}
