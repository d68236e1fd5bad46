// The configuration loader: a file read as the program reads its
// configuration, taken into an element tree, written as the program writes it
// and read again must give the same tree.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FuzzSupport.h"
#include "base/ProgConfigs.h"
#include "base/SimpleXml.h"

using namespace korvo;

namespace {

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string name = (std::filesystem::temp_directory_path() / "korvo-fuzz-XXXXXX").string();
        fuzz::Require(mkdtemp(name.data()) != nullptr, "a temporary folder");
        return std::filesystem::path(name);
    }();
    return folder;
}

// The tree of the file as written back, or false when the file does not load.
bool LoadAndWrite(const std::string& file, const std::string& target, std::string& xml) {
    std::string encoding;
    ComPtr<TXmlDDocument> doc;
    try {
        doc = LoadXmlDocumentFile(file, encoding);
    } catch (const Exception&) {
        return false;
    }
    const TXmlDElement* const element = doc->GetDocumentElement();
    if (!element) return false;
    const ComPtr<TConfigElement> root(new TConfigElement(nullptr, ""));
    root->LoadFromXml(element, true);
    const ComPtr<TXmlDDocument> out = NewXmlDocument(encoding);
    out->AppendChild(root->ToXml().Get());
    SaveXmlDocumentFile(*out, target, encoding);
    xml = out->GetXml();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string input = (Folder() / "input.xml").string();
    const std::string first = (Folder() / "first.xml").string();
    const std::string second = (Folder() / "second.xml").string();
    std::ofstream(input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                   std::streamsize(size));
    std::string written;
    if (!LoadAndWrite(input, first, written)) return 0;
    std::string again;
    fuzz::Require(LoadAndWrite(first, second, again), "a written configuration loads");
    fuzz::Require(again == written, "a written configuration loads as it was");
    return 0;
}
