// The configuration loader: a file read as the program reads its
// configuration, taken into an element tree, written as the program writes it
// and read again must give the same tree.

#include <filesystem>
#include <fstream>

#include "FuzzSupport.h"
#include "base/ProgConfigs.h"
#include "base/SimpleXml.h"
#include "base/XmlUtils.h"
#include "platform/CodePages.h"

using namespace korvo;

namespace {

const std::filesystem::path& Folder() {
    static const fuzz::TScratchFolder folder("config");
    return folder.Path();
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

std::vector<std::string> fuzz::Seeds() {
    TXmlWriter writer("config");
    writer.AddAttributes({"port", "3060", "log-file", "Korvo.Err"});
    writer.BeginElementAttrs("known-databases", {"last", "1"});
    writer.BeginElementAttrs("db", {"id", "1", "server", "localhost"});
    writer.AddText("примечание");
    writer.EndElement();
    writer.EndElement();
    return {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n" + Utf8ToCp1251(writer.GetXml()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config debug-mode=\"1\"><![CDATA[x]]></config>"};
}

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
