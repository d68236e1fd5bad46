// Whole-document XML files: the encoding of the declaration on reading and
// writing, and the replacing write.
#include "base/SimpleXml.h"

#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/SystemServices.h"

namespace korvo {
namespace {

constexpr std::string_view kUtf8 = "UTF-8";

// The value of one pseudo-attribute of a declaration's data
// (version="1.0" encoding="..."); "" when absent or malformed.
std::string PseudoAttribute(std::string_view data, std::string_view name) {
    size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < data.size() && IsBlankChar(data[i]))
            ++i;
    };
    for (;;) {
        skipBlanks();
        const size_t nameStart = i;
        while (i < data.size() && data[i] != '=' && !IsBlankChar(data[i]))
            ++i;
        const std::string_view found = data.substr(nameStart, i - nameStart);
        skipBlanks();
        if (found.empty() || i >= data.size() || data[i] != '=') return {};
        ++i;
        skipBlanks();
        if (i >= data.size() || (data[i] != '"' && data[i] != '\'')) return {};
        const size_t close = data.find(data[i], i + 1);
        if (close == std::string_view::npos) return {};
        if (found == name) return std::string(data.substr(i + 1, close - i - 1));
        i = close + 1;
    }
}

bool StartsWithUtf8Mark(TStream& stream) {
    uint8_t mark[3] = {};
    const bool found = stream.Read(mark, 3) == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF;
    stream.SetPosition(0);
    return found;
}

} // namespace

uint32_t XmlEncodingCodePage(std::string_view encoding) {
    if (SameText(encoding, DefaultXmlEncoding)) return CP_1251;
    if (SameText(encoding, kUtf8)) return CP_UTF8;
    throw Exception("Неподдерживаемая кодировка XML-документа: " + std::string(encoding));
}

std::string XmlDeclarationEncoding(const TXmlDDocument& doc) {
    const TXmlDNode* const first = doc.GetFirstChild();
    if (!first || first->NodeType() != TXmlDNodeType::dnProcessingInstruction || first->NodeName() != "xml")
        return {};
    return PseudoAttribute(first->GetNodeValue(), "encoding");
}

void AppendCDataText(TXmlDNode& parent, std::string_view text) {
    const bool readable = text.find("]]") == std::string_view::npos && !text.ends_with(']');
    const ComPtr<TXmlDNode> node(readable ? static_cast<TXmlDNode*>(new TXmlDCDATASection(text))
                                          : new TXmlDText(text));
    parent.AppendChild(node.Get());
}

ComPtr<TXmlDDocument> NewXmlDocument(std::string_view encoding) {
    ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    const ComPtr<TXmlDProcessingInstruction> declaration(
        new TXmlDProcessingInstruction("xml", "version=\"1.0\" encoding=\"" + std::string(encoding) + "\""));
    doc->AppendChild(declaration.Get());
    return doc;
}

ComPtr<TXmlDDocument> LoadXmlDocumentFile(const std::string& fileName, std::string& encoding) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    const bool marked = StartsWithUtf8Mark(file);
    const uint32_t firstCodePage = marked ? CP_UTF8 : CP_1251;
    ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    doc->LoadFromStream(file, firstCodePage);
    std::string declared = XmlDeclarationEncoding(*doc);
    if (declared.empty()) declared = marked ? kUtf8 : DefaultXmlEncoding;
    const uint32_t codePage = XmlEncodingCodePage(declared);
    if (codePage != firstCodePage) {
        file.SetPosition(0);
        doc->LoadFromStream(file, codePage);
    }
    encoding = std::move(declared);
    return doc;
}

void SaveXmlDocumentFile(const TXmlDDocument& doc, const std::string& fileName, std::string_view encoding) {
    const uint32_t codePage = XmlEncodingCodePage(encoding);
    const std::string xml = doc.GetXml();
    ReplaceFileContents(fileName, codePage == CP_UTF8 ? xml : Utf8ToCp1251(xml));
}

} // namespace korvo
