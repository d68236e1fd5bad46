// Producing and reading small XML texts.
//
// TXmlWriter builds a document element by element in memory: two blanks of
// indent per level, every tag line ended by CR LF, an element without
// content written as "<name .../>", no XML declaration. Text added to an
// element stands right after its opening line and right before its closing
// indent, with no line end of its own.
//
// The text helpers give the attribute, escaped and CDATA forms of a value;
// the DOM helpers read attributes of the nodes of an XmlDomDocument.h
// document and parse a text (or take a document) given as a variant.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/XmlDomDocument.h"
#include "platform/Variant.h"

namespace korvo {

// One element being written.
struct TXmlWriterElem {
    std::string Name;
    std::string Attrs;   // each attribute with a leading blank
    std::string Content; // escaped texts and the finished texts of children
};

// Invariant: the stack holds the enclosing elements of the current one,
// outermost first; the current element's depth is the stack's size.
class TXmlWriter {
public:
    // The root may stay unnamed until the first BeginElement names it.
    explicit TXmlWriter(std::string_view rootName);

    void SetElementName(std::string_view name);
    // Opens a child of the current element; an unnamed current element is
    // replaced instead.
    void BeginElement(std::string_view name);
    void AddAttribute(std::string_view name, std::string_view value);
    // Name, value, name, value...; an unpaired last string is ignored.
    void AddAttributes(std::initializer_list<std::string_view> pairs);
    void BeginElementAttrs(std::string_view name, std::initializer_list<std::string_view> pairs);
    void AddText(std::string_view text);
    // Closes the current element into its parent; nothing at the root.
    void EndElement();
    // The current element's text at its depth; empty for an unnamed one.
    std::string ElementText() const;
    // Closes every open element and returns the root's text; the root stays
    // current, so a second call returns the same text.
    std::string GetXml();

private:
    TXmlWriterElem current_;
    std::vector<TXmlWriterElem> stack_;
};

// ' name="value"' with the value escaped.
std::string XmlAttrText(std::string_view name, std::string_view value);
// '"' '&' '<' '>' as entities, in one pass; apostrophes stay.
std::string XmlEscapeText(std::string_view text);
// One CDATA section, or several when the text holds "]]>": each "]]>" is
// split between two sections, so that the sections joined give the text.
std::string XmlCDataText(std::string_view text);

// The DOM helpers; names compare exactly.
bool XmlHasAttribute(const TXmlDNode& node, std::string_view name);
// The attribute's value, or defaultValue when the node has no such attribute.
std::string GetXmlAttrDef(const TXmlDNode& node, std::string_view name, std::string_view defaultValue);
// Raises "Не найден атрибут ..." when the node has no such attribute.
std::string GetXmlAttr(const TXmlDNode& node, std::string_view name);
// value (when given) is cleared, then set to the attribute's value; returns
// whether the attribute exists.
bool TryGetXmlAttr(const TXmlDNode& node, std::string_view name, Variant* value);

// A text variant (types 8, 12 and 256) is parsed into a new document, raising
// "Ошибка разбора XML: ..." with the reason and source text when it does not
// load; an interface variant (9 and 13) must be a document itself (else
// EIntfCastError); any other type raises "Некорректный тип данных".
void XmlDocFromVariant(const Variant& source, ComPtr<IXmlDomDocument>& document);

} // namespace korvo
