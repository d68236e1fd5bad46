// The XML writer, the escaping and CDATA forms, and the DOM helpers.
#include "base/XmlUtils.h"

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

constexpr const char* kAttrNotFound = "Не найден атрибут \"%s\" у элемента \"%s\"";
constexpr const char* kParseError = "Ошибка разбора XML: %s\r\n\r\n%s";
constexpr const char* kBadDataType = "Некорректный тип данных";
constexpr const char* kIntfNotSupported = "Interface not supported";

constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kCDataClose = "]]>";

const TXmlDAttribute* FindAttribute(const TXmlDNode& node, std::string_view name) {
    // GetNamedItem's result may be null, and dynamic_cast passes a null on, so callers test one
    // pointer for absence.
    return dynamic_cast<const TXmlDAttribute*>(node.Attributes()->GetNamedItem(name));
}

// A new document holding the text, or the parse error raised.
ComPtr<IXmlDomDocument> ParseXmlText(std::string_view text) {
    const ComPtr<TXmlDomDocument> document(new TXmlDomDocument);
    if (!document->LoadXml(text)) {
        // The error is a reference into the document, which the local ComPtr keeps alive until the
        // message has been built.
        const TXmlDomParseError& error = document->GetParseError();
        throw Exception(Format(kParseError, {error.Reason, error.SrcText}));
    }
    return ComPtr<IXmlDomDocument>(document.Get());
}

} // namespace

// ---- TXmlWriter ----------------------------------------------------------------

TXmlWriter::TXmlWriter(std::string_view rootName) {
    current_.Name = rootName;
}

void TXmlWriter::SetElementName(std::string_view name) {
    current_.Name = name;
}

void TXmlWriter::BeginElement(std::string_view name) {
    // An empty name means that no element is open, so there is nothing to push. For a writer
    // created without a root name, the first element begun becomes the root.
    if (!current_.Name.empty()) stack_.push_back(std::move(current_));
    current_ = TXmlWriterElem{std::string(name), {}, {}};
}

void TXmlWriter::AddAttribute(std::string_view name, std::string_view value) {
    // Attributes are stored as finished text, each with its leading blank, so they appear in call
    // order and a repeated name is written twice.
    current_.Attrs += XmlAttrText(name, value);
}

void TXmlWriter::AddAttributes(std::initializer_list<std::string_view> pairs) {
    const std::string_view* const items = pairs.begin();
    // A last name without a value is ignored: three items add one attribute.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        AddAttribute(items[i], items[i + 1]);
}

void TXmlWriter::BeginElementAttrs(std::string_view name, std::initializer_list<std::string_view> pairs) {
    BeginElement(name);
    AddAttributes(pairs);
}

void TXmlWriter::AddText(std::string_view text) {
    current_.Content += XmlEscapeText(text);
}

void TXmlWriter::EndElement() {
    // The root has no parent to return to, so ending it changes nothing; its text is produced by
    // GetXml.
    if (stack_.empty()) return;
    // Must run before the pop, because the text is built from current_ and indented by the present
    // stack depth.
    const std::string text = ElementText();
    current_ = std::move(stack_.back());
    stack_.pop_back();
    current_.Content += text;
}

std::string TXmlWriter::ElementText() const {
    if (current_.Name.empty()) return {};
    // Two blanks per open ancestor: the root has none, its child two.
    const std::string indent(2 * stack_.size(), ' ');
    std::string out = indent + '<' + current_.Name + current_.Attrs;
    if (current_.Content.empty()) return out + "/>\r\n";
    // The line break here and the indent before the end tag are written for text content as well,
    // so a parser sees them as part of that text.
    out += ">\r\n";
    out += current_.Content;
    out += indent + "</" + current_.Name + ">\r\n";
    return out;
}

std::string TXmlWriter::GetXml() {
    // Closes all elements still open below the root, which changes the writer: later additions go
    // to the root. Calling it again without additions gives the same text.
    while (!stack_.empty())
        EndElement();
    return ElementText();
}

// ---- text helpers ----------------------------------------------------------------

std::string XmlAttrText(std::string_view name, std::string_view value) {
    std::string out;
    // The 4 covers the blank, the equals sign and the two quotes; escaped characters may still
    // make the string grow.
    out.reserve(name.size() + value.size() + 4);
    out += ' ';
    out += name;
    out += "=\"";
    out += XmlEscapeText(value);
    out += '"';
    return out;
}

// Input that is already escaped gets escaped again, since every ampersand is replaced. Apostrophes
// stay as they are, which suits XmlAttrText because it encloses values in double quotes.
std::string XmlEscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        switch (ch) {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

// Each "]]>" ends one section after its first ']' and the next one starts
// with its second ']'.
std::string XmlCDataText(std::string_view text) {
    std::string out;
    // For "a]]>b" the first section holds "a]" and the second "]>b", so neither contains the
    // closing mark.
    for (size_t p = text.find(kCDataClose); p != std::string_view::npos; p = text.find(kCDataClose)) {
        out += kCDataOpen;
        out += text.substr(0, p + 1);
        out += kCDataClose;
        text.remove_prefix(p + 1);
    }
    // Runs for an empty text too, which gives one empty section.
    out += kCDataOpen;
    out += text;
    out += kCDataClose;
    return out;
}

// ---- DOM helpers ----------------------------------------------------------------

bool XmlHasAttribute(const TXmlDNode& node, std::string_view name) {
    return FindAttribute(node, name) != nullptr;
}

std::string GetXmlAttrDef(const TXmlDNode& node, std::string_view name, std::string_view defaultValue) {
    const TXmlDAttribute* const attribute = FindAttribute(node, name);
    // The default stands in only for an absent attribute; one that is present but empty gives "".
    return std::string(attribute ? std::string_view(attribute->Value()) : defaultValue);
}

std::string GetXmlAttr(const TXmlDNode& node, std::string_view name) {
    const TXmlDAttribute* const attribute = FindAttribute(node, name);
    if (!attribute) throw Exception(Format(kAttrNotFound, {name, node.NodeName()}));
    return attribute->Value();
}

bool TryGetXmlAttr(const TXmlDNode& node, std::string_view name, Variant* value) {
    // Cleared before the search, so a missing attribute leaves an empty variant and not the
    // caller's old value. A null pointer is allowed for a mere test of presence.
    if (value) value->Clear();
    const TXmlDAttribute* const attribute = FindAttribute(node, name);
    if (!attribute) return false;
    if (value) *value = Variant(attribute->Value());
    return true;
}

void XmlDocFromVariant(const Variant& source, ComPtr<IXmlDomDocument>& document) {
    const Variant& v = source.Deref();
    switch (v.Type()) {
    case varOleStr:
    case varVariant:
    case varString:
        // A text that does not parse raises before the assignment, so document keeps its former
        // content.
        document = ParseXmlText(v.AsString());
        return;
    case varDispatch:
    case varUnknown: {
        ComPtr<IXmlDomDocument> found = QueryInterfaceAs<IXmlDomDocument>(v.AsUnknown());
        if (!found) throw EIntfCastError(kIntfNotSupported);
        // Assigned only once the interface is known to be there. The caller gets a reference to
        // the same object, not a copy.
        document = std::move(found);
        return;
    }
    default:
        // Null and empty variants end here too.
        throw Exception(kBadDataType);
    }
}

} // namespace korvo
