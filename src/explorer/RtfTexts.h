// Formatted texts of RtfMemo attribute values: an RTF reader into a
// QTextDocument and a writer back. What survives both ways: windows-1251
// text (\'xx escapes) and \uN characters, the font and colour tables, bold,
// italic, underline, font size and colour, paragraph alignment, left, right
// and first-line indents, and bulleted or numbered paragraphs (\pn). The
// writer produces windows-1251 RTF with \uN for characters outside it.
//
// The reader keeps within bounds (group depth, text length, control word
// parameters) and follows no external reference: fields show their result
// text only. Content it cannot keep (embedded objects, pictures, tables) or
// a text beyond its bounds makes the result not Kept: the editor then opens
// the value read-only, so that writing it back cannot lose anything.
#pragma once

#include <string>
#include <string_view>

class QTextDocument;

namespace korvo {

// The deepest group nesting and the most characters the reader takes.
constexpr int RtfMaxGroupDepth = 256;
constexpr size_t RtfMaxTextLength = 16 * 1024 * 1024;

struct TRtfReadResult {
    // Everything the text held was taken into the document.
    bool Kept = true;
};

// Whether text starts like an RTF document ("{\rtf").
bool IsRtfText(std::string_view text);
// Replaces the document's content with the RTF text. A text that is not RTF
// goes in as plain text.
TRtfReadResult ReadRtf(std::string_view rtf, QTextDocument& document);
// The document as RTF (7-bit ASCII).
std::string WriteRtf(const QTextDocument& document);

} // namespace korvo
