// The DOM document: loading a UTF-8 text through the document model's loader
// and keeping the parse error.
#include "base/XmlDomDocument.h"

#include "base/AClassesStreams.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

constexpr size_t kMaxSrcText = 1024;
constexpr const char* kTextTooLarge = "Ошибка в XML-документе: текст длиннее %d байт";

// The first bytes of text, cut before a UTF-8 continuation byte.
std::string SourceExcerpt(std::string_view text) {
    if (text.size() <= kMaxSrcText) return std::string(text);
    size_t end = kMaxSrcText;
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

} // namespace

bool TXmlDomDocument::LoadXml(std::string_view text) {
    parseError_ = {};
    try {
        if (text.size() > MaxXmlDomTextSize)
            throw Exception(Format(kTextTooLarge, {static_cast<int64_t>(MaxXmlDomTextSize)}));
        TReadMemoryStream stream(text.data(), static_cast<int32_t>(text.size()));
        LoadFromStream(stream, CP_UTF8);
        return true;
    } catch (const Exception& e) {
        ClearChildren();
        parseError_ = {XmlDomParseErrorCode, e.Message(), SourceExcerpt(text)};
        return false;
    }
}

bool TXmlDomDocument::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IXmlDomDocument>::value) {
        *object = static_cast<IXmlDomDocument*>(this);
        return true;
    }
    return TXmlDDocument::GetInterface(iid, object);
}

} // namespace korvo
