// Parameter lists in the child elements of an XML element: the stored texts,
// the schema, parameters found at construction, and what Clear and Delete
// leave behind.
#include "base/XMLSimpleParams.h"

#include <gtest/gtest.h>

#include "support/MessageOf.h"
#include "base/XmlUtils.h"

namespace korvo {
namespace {

using test::MessageOf;

// Parses the text and returns its document element. The text must be well formed and have a root,
// as the result is dereferenced unchecked. The local document pointer goes away on return, so
// callers hold the element alone.
ComPtr<TXmlDElement> RootOf(const char* xml) {
    ComPtr<IXmlDomDocument> doc;
    XmlDocFromVariant(Variant(xml), doc);
    return ComPtr<TXmlDElement>(doc->GetDocumentNode()->GetDocumentElement());
}

TEST(XMLSimpleParams, BooleanIsStoredAsWordAndReadBack) {
    const ComPtr<TXmlDElement> node(new TXmlDElement("conn"));
    const ComPtr<TCustomXMLSimpleParams> params(new TCustomXMLSimpleParams(node.Get()));
    // Add returns the index of the new parameter, which the indexed calls below use.
    EXPECT_EQ(params->Add("ReadOnly"), 0);
    params->WriteValue(0, sptBoolean, Variant(true));
    EXPECT_EQ(params->GetText(), "<conn><param name=\"ReadOnly\">true</param></conn>");
    const Variant value = params->ReadValue(0, sptBoolean);
    EXPECT_EQ(value.Type(), varBoolean);
    EXPECT_TRUE(value.AsBoolean());

    // Setting by name adds "Port" at the end because it is absent, while "ReadOnly" is rewritten
    // in place and keeps its position.
    params->SetAsInteger("Port", 5432);
    params->SetAsBoolean("ReadOnly", false);
    EXPECT_EQ(params->GetText(),
              "<conn><param name=\"ReadOnly\">false</param><param name=\"Port\">5432</param></conn>");
    EXPECT_FALSE(params->GetBoolean("ReadOnly"));
    EXPECT_EQ(params->GetInteger("Port"), 5432);
    EXPECT_EQ(params->GetAsInteger("Missing", 9), 9);
    EXPECT_EQ(MessageOf<Exception>([&] { params->GetInteger("Missing"); }),
              "Не найден параметр с именем \"Missing\"");
    // A null key raises even though a default is given; the default covers only a name that is not
    // found.
    EXPECT_EQ(MessageOf<Exception>([&] { params->GetAsInteger(Variant::Null(), 0); }),
              "Invalid argument. Class \"TCustomXMLSimpleParams\"");
    // Two parameters exist, so index 2 is the first one out of range.
    EXPECT_THROW(params->ReadValue(2, sptInteger), EListError);
}

TEST(XMLSimpleParams, SchemaAndParametersFoundAtConstruction) {
    const ComPtr<TXmlDElement> node = RootOf("<driver><item key=\"a\">1</item><note/><item>x</item>"
                                             "<param name=\"p\">2</param></driver>");
    // With this schema only "item" children count, so note and param are skipped and the count is
    // 2.
    const ComPtr<TCustomXMLSimpleParams> params(
        new TCustomXMLSimpleParams(TXMLSimpleParamsSchema{"item", "key", false}, node.Get()));
    ASSERT_EQ(params->GetCount(), 2);
    EXPECT_EQ(params->GetName(0), "a");
    // An item without the key attribute still counts. Its name is empty, and it is read by index.
    EXPECT_EQ(params->GetName(1), "");
    EXPECT_EQ(params->GetAsInteger("a", 0), 1);
    EXPECT_EQ(params->GetAsString(1, ""), "x");

    // The index counts parameters, not child nodes, and the element leaves the XML as well.
    params->Delete(0);
    EXPECT_EQ(params->GetCount(), 1);
    EXPECT_EQ(node->GetXml(), "<driver><note/><item>x</item><param name=\"p\">2</param></driver>");
}

TEST(XMLSimpleParams, ClearLeavesOtherChildren) {
    const ComPtr<TXmlDElement> node = RootOf("<driver><param name=\"a\">1</param><vendor id=\"v\"/>"
                                             "<param name=\"b\">2</param></driver>");
    const ComPtr<TCustomXMLSimpleParams> params(new TCustomXMLSimpleParams(node.Get()));
    // Clear must remove this added parameter as well as the two found at construction.
    params->SetAsString("c", "3");
    EXPECT_EQ(params->GetCount(), 3);
    params->Clear();
    EXPECT_EQ(params->GetCount(), 0);
    EXPECT_EQ(node->GetXml(), "<driver><vendor id=\"v\"/></driver>");
    // Numbering starts again at 0 after Clear, and the node still accepts parameters.
    EXPECT_EQ(params->Add("d"), 0);
}

TEST(XMLSimpleParams, WithoutNode) {
    // A null node acts as an empty list: reads give defaults and Clear does nothing.
    const ComPtr<TCustomXMLSimpleParams> params(new TCustomXMLSimpleParams(nullptr));
    EXPECT_EQ(params->GetCount(), 0);
    EXPECT_EQ(params->GetText(), "");
    params->Clear();
    EXPECT_EQ(params->GetAsString("x", "d"), "d");
}

} // namespace
} // namespace korvo
