// The XML writer's exact bytes, the escaping and CDATA forms, the DOM
// attribute helpers and the parse of texts given as variants.
#include "base/XmlUtils.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MessageOf;

TEST(XmlWriter, ExactText) {
    const struct {
        const char* name;
        // Each case builds its own writer inside the function, so no state passes from one to the
        // next.
        std::function<std::string()> write;
        const char* xml;
    } cases[] = {
        {"child with two attributes",
         [] {
             TXmlWriter w("root");
             // The attributes are a flat list of names and values in turn.
             w.BeginElementAttrs("child", {"a", "1", "b", "2"});
             w.EndElement();
             return w.GetXml();
         },
         "<root>\r\n  <child a=\"1\" b=\"2\"/>\r\n</root>\r\n"},
        {"empty root", [] { return TXmlWriter("root").GetXml(); }, "<root/>\r\n"},
        {"unnamed root", [] { return TXmlWriter("").GetXml(); }, ""},
        {"first element names an unnamed root",
         [] {
             TXmlWriter w("");
             // The root has no name yet, so this call names it instead of opening a child, and the
             // attribute lands on the root.
             w.BeginElement("db-structure");
             w.AddAttribute("v", "1");
             return w.GetXml();
         },
         "<db-structure v=\"1\"/>\r\n"},
        {"text between the tag lines, open elements closed",
         [] {
             TXmlWriter w("r");
             w.BeginElement("a");
             // The last name has no value and is dropped. The attribute value is escaped, except
             // for the apostrophe.
             w.BeginElementAttrs("b", {"x", "<\"&'>", "odd"});
             // Text gets neither an indent nor a line end. It starts on the line after the opening
             // tag, and the indent of the closing tag follows it directly: "t&amp;" and then four
             // spaces.
             w.AddText("t&");
             return w.GetXml();
         },
         "<r>\r\n  <a>\r\n    <b x=\"&lt;&quot;&amp;'&gt;\">\r\nt&amp;    </b>\r\n  </a>\r\n</r>\r\n"},
        {"renamed, EndElement at the root does nothing",
         [] {
             TXmlWriter w("r");
             w.SetElementName("s");
             // The root cannot be ended early, so the text added next still goes into it.
             w.EndElement();
             w.AddText("x");
             return w.GetXml();
         },
         "<s>\r\nx</s>\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.write(), c.xml) << c.name;
}

TEST(XmlWriter, GetXmlTwiceAndElementTextAtDepth) {
    TXmlWriter w("root");
    w.BeginElement("a");
    w.BeginElement("b");
    // ElementText gives just the current element, with the indent of its depth: two levels of two
    // spaces make four.
    EXPECT_EQ(w.ElementText(), "    <b/>\r\n");
    const std::string first = w.GetXml();
    EXPECT_EQ(first, "<root>\r\n  <a>\r\n    <b/>\r\n  </a>\r\n</root>\r\n");
    // GetXml closes the open elements only in its result. The writer stays as it was, so a second
    // call gives the same text.
    EXPECT_EQ(w.GetXml(), first);
}

TEST(XmlTextHelpers, EscapeAttrAndCData) {
    // The result starts with a space, so it can be put straight after a tag name. The apostrophe
    // needs no escape between double quotes.
    EXPECT_EQ(XmlAttrText("n", "a\"b&c'd"), " n=\"a&quot;b&amp;c'd\"");
    EXPECT_EQ(XmlEscapeText("plain 'text'"), "plain 'text'");
    // XmlEscapeText escapes the double quote as well, although plain element text would not need
    // it.
    EXPECT_EQ(XmlEscapeText("<a&b>\""), "&lt;a&amp;b&gt;&quot;");

    // A "]]>" in the text would end the section, so it is split after its first bracket: "a]]>b"
    // becomes the sections "a]" and "]>b", which join to the source text when read. Each
    // occurrence adds one more section.
    const struct {
        const char* text;
        const char* cdata;
    } cases[] = {
        {"", "<![CDATA[]]>"},
        {"x<y", "<![CDATA[x<y]]>"},
        {"a]]>b", "<![CDATA[a]]]><![CDATA[]>b]]>"},
        {"a]]>b]]>c", "<![CDATA[a]]]><![CDATA[]>b]]]><![CDATA[]>c]]>"},
        {"]]>", "<![CDATA[]]]><![CDATA[]>]]>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlCDataText(c.text), c.cdata) << c.text;
}

TEST(XmlDomHelpers, Attributes) {
    ComPtr<IXmlDomDocument> doc;
    XmlDocFromVariant(Variant("<?xml version=\"1.0\"?><item a=\"1\" e=\"\" q=\"&amp;&quot;\"/>"), doc);
    // The reference points into the document, so doc must stay alive while item is used.
    const TXmlDNode& item = *doc->GetDocumentNode()->GetDocumentElement();

    EXPECT_TRUE(XmlHasAttribute(item, "a"));
    // Attribute names are case-sensitive.
    EXPECT_FALSE(XmlHasAttribute(item, "A"));
    // An attribute that is present but empty wins over the default, which serves only a missing
    // one.
    EXPECT_EQ(GetXmlAttrDef(item, "e", "d"), "");
    EXPECT_EQ(GetXmlAttrDef(item, "missing", "d"), "d");
    EXPECT_EQ(GetXmlAttr(item, "q"), "&\"");
    EXPECT_EQ(MessageOf<Exception>([&] { GetXmlAttr(item, "id"); }),
              "Не найден атрибут \"id\" у элемента \"item\"");

    // The start value 7 shows that a hit replaces the value and that a miss resets it to empty
    // instead of leaving the old content.
    Variant value(7);
    EXPECT_TRUE(TryGetXmlAttr(item, "a", &value));
    EXPECT_EQ(value.Type(), varOleStr);
    EXPECT_EQ(value.AsString(), "1");
    EXPECT_FALSE(TryGetXmlAttr(item, "b", &value));
    EXPECT_TRUE(value.IsEmpty());
    // The result pointer may be null when only the presence matters.
    EXPECT_TRUE(TryGetXmlAttr(item, "a", nullptr));
}

TEST(XmlDocFromVariant, TextKindsInterfaceAndErrors) {
    for (const TVarType type : {varOleStr, varString}) {
        ComPtr<IXmlDomDocument> doc;
        XmlDocFromVariant(Variant("<r>текст</r>", type), doc);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->GetParseError().ErrorCode, 0);
        EXPECT_EQ(doc->GetDocumentNode()->GetXml(), "<r>текст</r>");
    }

    // A document passed as an interface is taken as it is.
    ComPtr<IXmlDomDocument> parsed;
    XmlDocFromVariant(Variant("<r/>"), parsed);
    ComPtr<IXmlDomDocument> same;
    XmlDocFromVariant(Variant(static_cast<IUnknown*>(parsed.Get())), same);
    EXPECT_EQ(same.Get(), parsed.Get());

    ComPtr<IXmlDomDocument> doc;
    // Neither a number nor null is taken for XML text; both give the same message.
    EXPECT_EQ(MessageOf<Exception>([&] { XmlDocFromVariant(Variant(5), doc); }), "Некорректный тип данных");
    EXPECT_EQ(MessageOf<Exception>([&] { XmlDocFromVariant(Variant::Null(), doc); }),
              "Некорректный тип данных");
    // The element is an object with interfaces but not a document, so the failure is the cast
    // error and not the data type message.
    const ComPtr<TXmlDElement> element(new TXmlDElement("e"));
    EXPECT_EQ(MessageOf<EIntfCastError>([&] {
                  XmlDocFromVariant(
                      Variant(static_cast<IUnknown*>(static_cast<TInterfacedObject*>(element.Get()))), doc);
              }),
              "Interface not supported");
    // None of the failed calls above has set the output pointer.
    EXPECT_FALSE(doc);
}

TEST(XmlDocFromVariant, MalformedTextGivesReasonAndSource) {
    const std::string text = "<a><b></a>";
    // The probe loads the text directly, where a failure is a false result and not an exception.
    // Its reason builds the expected message below, so the test does not depend on the parser's
    // wording.
    const ComPtr<TXmlDomDocument> probe(new TXmlDomDocument);
    EXPECT_FALSE(probe->LoadXml(text));
    const TXmlDomParseError error = probe->GetParseError();
    EXPECT_NE(error.ErrorCode, 0);
    EXPECT_FALSE(error.Reason.empty());
    EXPECT_EQ(error.SrcText, text);
    EXPECT_FALSE(probe->HasChildNodes());

    ComPtr<IXmlDomDocument> doc;
    EXPECT_EQ(MessageOf<Exception>([&] { XmlDocFromVariant(Variant(text), doc); }),
              "Ошибка разбора XML: " + error.Reason + "\r\n\r\n" + text);
}

// The text is read as UTF-8: characters windows-1251 lacks come through, and
// a leading byte-order mark is no text before the root.
TEST(XmlDomDocument, LoadsEveryCharacter) {
    const ComPtr<TXmlDomDocument> doc(new TXmlDomDocument);
    ASSERT_TRUE(doc->LoadXml("<r a=\"中 ü\">Карта € 日本</r>"));
    EXPECT_EQ(doc->GetDocumentElement()->GetAttributeDef("a", ""), "中 ü");
    EXPECT_EQ(doc->GetDocumentElement()->GetText(), "Карта € 日本");
    // The escape sequence ends at "<", which is not a hex digit, so the three mark bytes stay
    // separate from the tag.
    EXPECT_TRUE(doc->LoadXml("\xEF\xBB\xBF<r/>"));
}

// A failed load leaves the document empty and a later good load clears the error.
TEST(XmlDomDocument, ReloadAndSizeCap) {
    const ComPtr<TXmlDomDocument> doc(new TXmlDomDocument);
    // An empty text counts as a failed load; it sets up the error that the next load has to clear.
    EXPECT_FALSE(doc->LoadXml(""));
    EXPECT_TRUE(doc->LoadXml("<r a='1'/>"));
    EXPECT_EQ(doc->GetParseError().ErrorCode, 0);
    EXPECT_EQ(doc->GetParseError().Reason, "");
    EXPECT_EQ(doc->GetDocumentElement()->TagName(), "r");

    // A document type is kept as a node; nothing it names is read or expanded.
    EXPECT_TRUE(
        doc->LoadXml("<!DOCTYPE r SYSTEM \"file:///etc/passwd\" [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                     "<r>&x;</r>"));
    // The reference stays in the text as written, so neither the entity's name nor its target is
    // resolved.
    EXPECT_EQ(doc->GetDocumentElement()->GetText(), "&x;");

    // One character above the limit. The replacement swaps three characters for three, so the
    // length stays the same.
    std::string huge(MaxXmlDomTextSize + 1, ' ');
    huge.replace(0, 3, "<r>");
    EXPECT_FALSE(doc->LoadXml(huge));
    // The reason names the limit in bytes: 64 * 1024 * 1024 = 67108864.
    EXPECT_NE(doc->GetParseError().Reason.find("67108864"), std::string::npos);
    // The error keeps only the first 1024 characters of the source, not a second copy of the huge
    // text.
    EXPECT_EQ(doc->GetParseError().SrcText.size(), 1024u);
    // The document type and root from the previous good load are gone as well.
    EXPECT_FALSE(doc->HasChildNodes());
}

} // namespace
} // namespace korvo
