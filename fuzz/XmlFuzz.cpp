// The XML pull reader in both code pages, and the document loader: a document
// it loads is written and loaded again to the same text.
#include "FuzzSupport.h"
#include "base/AClassesStreams.h"
#include "base/AXml.h"
#include "base/AXmlDom.h"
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
