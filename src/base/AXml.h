// TXmlReader: the forward-only pull reader of XML text. Each Read reports one
// node (a start tag, one attribute, an end tag, a text, a comment, a CDATA
// section, a processing instruction or a document type) until the end of the
// document. The document model (AXmlDom.h) loads through it; callers that
// stream large files read the nodes directly and tell elements apart by
// GetPath ("objectset\idgroup").
//
// The input is read as windows-1251 text (no byte-order mark, the declared
// encoding is ignored) unless Open is told CP_UTF8: then the bytes are taken
// as UTF-8 (a leading byte-order mark is skipped, malformed bytes become
// U+FFFD) and values are never split into parts. Name and Value are UTF-8. The reader checks
// the nesting of tags and the lexical form of each node and nothing else: it
// knows no namespaces, loads no DTD and never decodes entity or character
// references ("&amp;" comes back as those five characters).
//
// Errors raise Exception (numbers 1, 2, 3, 9, 18) or EXmlReader (the others)
// with the texts "Ошибка в XML-документе: ..."; afterwards the reader is
// abandoned. The end of the input inside open elements is no error: Read
// returns xrNone and GetPath still names the open elements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

class TStream;
class TXmlReaderStream;

KORVO_DECLARE_EXCEPTION(EXmlReader, Exception);

enum class TXmlReaderNodeKind : uint8_t {
    xrProcessingInstruction = 0, // Name: the target; Value: the data
    xrDocType = 1,               // Name: the declared name; Value: the rest up to its '>'
    xrComment = 2,               // Value: the comment text
    xrCData = 3,                 // Value: the section text
    xrElementStart = 4,          // Name: the element name
    xrElementEnd = 5,            // Name: the element name (also for "/>")
    xrAttribute = 6,             // Name, Value: the raw value without its quotes
    xrText = 7,                  // Value: the raw text, blanks included
    xrNone = 8,                  // the end of the document
};

class TXmlReader {
public:
    TXmlReader();
    ~TXmlReader();
    TXmlReader(const TXmlReader&) = delete;
    TXmlReader& operator=(const TXmlReader&) = delete;

    // Close, then read from the stream's position. codePage is CP_1251 or
    // CP_UTF8; others raise EInvalidArgument.
    void Open(TStream& stream, uint32_t codePage = CP_1251);
    void Open(std::unique_ptr<TStream> stream);
    // Lets the stream go (freed when owned); Read then returns xrNone.
    void Close();

    TXmlReaderNodeKind Read();

    int GetDepth() const noexcept { return static_cast<int>(elements_.size()); }
    // The open elements, outermost first, joined by '\'.
    std::string GetPath() const;

    // When greater than 0, texts, comments and CDATA sections that reach this
    // many characters are returned in parts of about 8191 characters.
    int32_t MaxValueLength() const noexcept { return maxValueLength_; }
    void SetMaxValueLength(int32_t value) noexcept { maxValueLength_ = value; }

    TXmlReaderNodeKind NodeType() const noexcept { return nodeType_; }
    const std::string& Name() const noexcept { return name_; }
    const std::string& Value() const noexcept { return value_; }
    bool IsFirstPart() const noexcept { return isFirstPart_; }
    bool IsLastPart() const noexcept { return isLastPart_; }
    bool Eof() const noexcept { return eof_; }

private:
    enum class Pending : uint8_t { None, Text, Attributes, Comment, CData };

    void OpenSource(std::unique_ptr<TXmlReaderStream> source, uint32_t codePage);
    // A name or value as read, in UTF-8.
    std::string ToUtf8(const std::string& raw) const;
    TXmlReaderNodeKind ReadNode();
    TXmlReaderNodeKind ReadProcessingInstruction();
    TXmlReaderNodeKind ReadDocType();
    TXmlReaderNodeKind ReadComment(bool continued);
    TXmlReaderNodeKind ReadCData(bool continued);
    TXmlReaderNodeKind ReadStartTag();
    TXmlReaderNodeKind ReadAttribute();
    TXmlReaderNodeKind ReadEndTag();
    TXmlReaderNodeKind ReadText(bool continued);
    // After a character appended to the value: when a block of the value is
    // full and the value long enough, gives back the last keep characters and
    // ends this part.
    bool EndsPart(size_t keep, Pending continuation);

    int32_t maxValueLength_ = 0;
    bool utf8_ = false; // the input is UTF-8 and the raw texts already are
    TXmlReaderNodeKind nodeType_ = TXmlReaderNodeKind::xrNone;
    std::string name_;
    std::string value_;
    bool isFirstPart_ = true;
    bool isLastPart_ = true;
    bool eof_ = true;
    std::vector<std::string> elements_;
    Pending pending_ = Pending::None;
    std::unique_ptr<TXmlReaderStream> source_;
    // Name and value as read: windows-1251, or UTF-8 with utf8_.
    std::string rawName_;
    std::string rawValue_;
};

} // namespace korvo
