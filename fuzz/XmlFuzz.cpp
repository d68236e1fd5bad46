// The XML pull reader in both code pages, and the document loader: a document
// it loads is written and loaded again to the same text.
#include "FuzzSupport.h"
#include "base/AClassesStreams.h"
#include "base/AXml.h"
#include "base/AXmlDom.h"
#include "base/XmlUtils.h"
#include "platform/CodePages.h"

using namespace korvo;

namespace {

void Pull(const uint8_t* data, size_t size, uint32_t codePage) {
    TReadMemoryStream stream(data, int32_t(size));
    TXmlReader reader;
    reader.SetMaxValueLength(64); // values in parts as well
    reader.Open(stream, codePage);
    try {
        while (reader.Read() != TXmlReaderNodeKind::xrNone) {
            (void)reader.Name();
            (void)reader.Value();
        }
    } catch (const Exception&) {
    }
}

// The text of the document loaded from bytes, or false when it does not load.
bool Reload(std::string_view bytes, uint32_t codePage, std::string& xml) {
    TReadMemoryStream stream(bytes.data(), int32_t(bytes.size()));
    const ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    try {
        doc->LoadFromStream(stream, codePage);
    } catch (const Exception&) {
        return false;
    }
    xml = doc->GetXml();
    return true;
}

} // namespace

std::vector<std::string> fuzz::Seeds() {
    TXmlWriter writer("config");
    writer.BeginElementAttrs("server", {"port", "3060", "name", "Сервер & <локальный>"});
    writer.AddText("текст \"в кавычках\"");
    writer.EndElement();
    writer.BeginElement("empty");
    writer.EndElement();
    const std::string utf8 = writer.GetXml();
    return {utf8, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n" + Utf8ToCp1251(utf8),
            "<a><![CDATA[x]]><!-- c --><?pi d?><b c='1'/>&amp;&#65;</a>",
            // Brackets inside a section that end nothing, and the split form of "]]>".
            "<e><![CDATA[<q a=\"]]x\"/>]] >]]]]><![CDATA[>]]></e>"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    Pull(data, size, CP_1251);
    Pull(data, size, CP_UTF8);
    std::string first;
    if (!Reload({reinterpret_cast<const char*>(data), size}, CP_1251, first)) return 0;
    std::string second;
    fuzz::Require(Reload(first, CP_UTF8, second), "a written document loads");
    fuzz::Require(second == first, "a written document loads as it was");
    return 0;
}
