// XML files as whole documents in the encoding their declaration names: a
// thin layer over the document model (AXmlDom.h) for files that are read,
// changed and written back, such as the configuration files. Two encodings
// are known, "windows-1251" (the default when the declaration names none) and
// "UTF-8", in any letter case; the name is kept as the file gave it so that
// the file is written back as it was read. CDATA sections stay CDATA
// sections; DTDs and external entities are never loaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/AXmlDom.h"

namespace korvo {

inline constexpr std::string_view DefaultXmlEncoding = "windows-1251";

// CP_1251 or CP_UTF8 for an encoding name; any other raises Exception
// "Неподдерживаемая кодировка XML-документа: <name>".
uint32_t XmlEncodingCodePage(std::string_view encoding);
// The encoding named by the document's leading "xml" declaration; "" when
// there is none or it names none.
std::string XmlDeclarationEncoding(const TXmlDDocument& doc);

// Appends text to parent as one CDATA section (also when empty). A text
// holding "]]" or ending with "]" is appended as a text node (written with
// entities) instead, the form files have always had for such texts; it reads
// back the same.
void AppendCDataText(TXmlDNode& parent, std::string_view text);

// A new document holding only the declaration of version 1.0 and encoding.
ComPtr<TXmlDDocument> NewXmlDocument(std::string_view encoding);
// Reads a file: first as windows-1251 (as UTF-8 after a UTF-8 byte-order
// mark), then again as UTF-8 when the declaration says so. encoding gets the
// declared name, or the default. Read and parse errors raise.
ComPtr<TXmlDDocument> LoadXmlDocumentFile(const std::string& fileName, std::string& encoding);
// Writes the document's XML in encoding to a new file in the target's folder
// and renames it over the target, so that a failure leaves the old file
// whole. A file that existed keeps its permissions; a new one is the owner's
// alone (the programs' configurations hold connection passwords). Errors raise.
void SaveXmlDocumentFile(const TXmlDDocument& doc, const std::string& fileName, std::string_view encoding);

} // namespace korvo
