// The DOM document that XML texts from scripts, add-ons and requests are
// parsed into: a document node of the own document model (AXmlDom.h) that
// also answers IXmlDomDocument, through which it travels in variants and
// across components. Loading is synchronous and never raises: a failing load
// leaves an empty document and a parse error (code, reason, source text).
//
// The document never loads a DTD or an external entity (the reader knows
// neither), and texts above MaxXmlDomTextSize bytes are refused unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/AXmlDom.h"
#include "platform/ComBase.h"

namespace korvo {

// The largest text LoadXml reads, in bytes.
inline constexpr size_t MaxXmlDomTextSize = size_t(64) << 20;
// The error code of a failed load.
inline constexpr int32_t XmlDomParseErrorCode = E_FAIL;

struct TXmlDomParseError {
    int32_t ErrorCode = 0; // 0: the last load succeeded
    std::string Reason;
    // The start of the text that failed to load (at most 1024 bytes).
    std::string SrcText;
};

struct IXmlDomDocument : IUnknown {
    // Replaces the document's content by the XML text (UTF-8); false with the
    // parse error set when the text does not load.
    virtual bool LoadXml(std::string_view text) = 0;
    virtual const TXmlDomParseError& GetParseError() const = 0;
    // The document node itself.
    virtual TXmlDDocument* GetDocumentNode() = 0;

protected:
    ~IXmlDomDocument() = default;
};
// {3E8B5C71-9D24-4F6A-B0C3-71A5E2D94F18}
KORVO_INTERFACE_ID(IXmlDomDocument,
                   (IID{0x3E8B5C71, 0x9D24, 0x4F6A, {0xB0, 0xC3, 0x71, 0xA5, 0xE2, 0xD9, 0x4F, 0x18}}));

class TXmlDomDocument : public TXmlDDocument, public IXmlDomDocument {
public:
    TXmlDomDocument() = default;

    KORVO_FORWARD_IUNKNOWN(TXmlDDocument)

    bool LoadXml(std::string_view text) override;
    const TXmlDomParseError& GetParseError() const override { return parseError_; }
    TXmlDDocument* GetDocumentNode() override { return this; }

protected:
    ~TXmlDomDocument() override = default;
    bool GetInterface(const IID& iid, void** object) override;
    TXmlDNode* NewInstance() const override { return new TXmlDomDocument; }

private:
    TXmlDomParseError parseError_;
};

} // namespace korvo
