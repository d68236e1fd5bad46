// The XML parameter wrapper over documents written by hand: lookup by name,
// the null text, nested sets, parameter texts of several nodes, bytes as
// base64, clones and the failures.
#include <gtest/gtest.h>

#include "db/XMLWrappers.h"
#include "db/ZeDbUtils.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::AssertionOf;
using test::MessageOf;

// The parameters of the document's root with the item "param" and the name attribute "name".
struct XmlParamsDoc {
    explicit XmlParamsDoc(std::string_view xml)
        : Doc(ParseXmlText(xml)), Params(XMLParamsOf(Doc->GetDocumentElement(), "param", "name")) {}
    std::string Xml() const { return Doc->GetDocumentElement()->GetXml(); }

    ComPtr<TXmlDDocument> Doc;
    ComPtr<IXMLParams> Params;
};

TEST(XMLParams, NamesMatchWithoutCaseAndTheFirstWins) {
    XmlParamsDoc p(R"(<r><param name="Driver">a</param><param name="DRIVER">b</param>)"
                   R"(<other name="driver">c</other><param name="Сервер">d</param></r>)");
    EXPECT_EQ(p.Params->Count(), 3);
    EXPECT_EQ(p.Params->GetStrByName("driver", "-"), "a");
    EXPECT_EQ(p.Params->GetStrByName("сЕРВЕР", "-"), "d");
    EXPECT_EQ(p.Params->GetParamName(1), "DRIVER");
    EXPECT_EQ(p.Params->FindParam("dRiVeR"), p.Params->GetParam(0));
    // The empty name stands for the element itself.
    EXPECT_EQ(p.Params->FindParam(""), p.Params->GetElement());
    EXPECT_TRUE(p.Params->Exists(""));
    EXPECT_FALSE(p.Params->Exists("other"));
    EXPECT_EQ(p.Params->GetSchema().ItemName, "param");
    EXPECT_EQ(p.Params->GetSchema().NameAttr, "name");

    p.Params->SetStrByName("driver", "x");
    EXPECT_EQ(p.Xml(), R"(<r><param name="Driver">x</param><param name="DRIVER">b</param>)"
                       R"(<other name="driver">c</other><param name="Сервер">d</param></r>)");
    p.Params->DeleteByName("DRIVER");
    EXPECT_EQ(p.Params->GetStrByName("driver", "-"), "b");
    p.Params->DeleteByName("missing");
    p.Params->DeleteByName("");
    EXPECT_EQ(p.Params->Count(), 2);
    p.Params->Delete(0);
    EXPECT_EQ(p.Xml(), R"(<r><other name="driver">c</other><param name="Сервер">d</param></r>)");
}

TEST(XMLParams, EmptyTextsAreNullAndReadBackTheDefault) {
    XmlParamsDoc p("<r/>");
    p.Params->SetStrByName("S", "");
    p.Params->SetStrByName("B", "");
    EXPECT_EQ(p.Xml(), R"(<r><param name="S">{{null}}</param><param name="B">{{null}}</param></r>)");
    EXPECT_TRUE(p.Params->IsNull(0));
    EXPECT_TRUE(p.Params->IsNullByName("s"));
    EXPECT_EQ(p.Params->GetStrByName("S", "def"), "def");
    EXPECT_EQ(p.Params->GetStr(0, "def"), "def");
    EXPECT_EQ(p.Params->GetIntByName("S", 7), 7);
    EXPECT_TRUE(p.Params->GetBoolByName("B", true));
    EXPECT_FALSE(p.Params->GetBoolByName("B", false));
    EXPECT_TRUE(p.Params->GetBytesByName("S").IsNull());
    // Missing parameters give the defaults without raising.
    EXPECT_EQ(p.Params->GetStrByName("none", "d"), "d");
    EXPECT_EQ(p.Params->GetIntByName("none", -3), -3);
    EXPECT_TRUE(p.Params->GetBoolByName("none", true));
    EXPECT_TRUE(p.Params->GetBytesByName("none").IsEmpty());
}

TEST(XMLParams, TypedValuesUseTheirTextForms) {
    XmlParamsDoc p(R"(<r><param name="I"> 12</param><param name="B">TRUE</param><param name="N">x</param></r>)");
    EXPECT_EQ(p.Params->GetStrByName("I", ""), " 12");
    EXPECT_TRUE(p.Params->GetBool(1, false));
    p.Params->SetIntByName("I", -40);
    p.Params->SetInt(1, 5);
    EXPECT_EQ(p.Params->GetIntByName("I", 0), -40);
    EXPECT_EQ(p.Params->GetInt(1, 0), 5);
    EXPECT_FALSE(MessageOf<Exception>([&] { p.Params->GetIntByName("N", 0); }).empty());
    EXPECT_FALSE(MessageOf<Exception>([&] { p.Params->GetBoolByName("N", false); }).empty());
}

TEST(XMLParams, BytesRoundTripAsBase64) {
    XmlParamsDoc p("<r/>");
    const std::vector<uint8_t> bytes{0x00, 0xFF, 0x10, 'a'};
    p.Params->SetBytesByName("Data", Variant::CreateByteArray(bytes));
    EXPECT_EQ(p.Xml(), R"(<r><param name="Data">AP8QYQ==</param></r>)");
    const Variant back = p.Params->GetBytes(0);
    EXPECT_EQ(std::vector<uint8_t>(back.Bytes().begin(), back.Bytes().end()), bytes);
    p.Params->SetBytes(0, Variant::CreateByteArray({}));
    EXPECT_TRUE(p.Params->IsNull(0));
    p.Params->SetBytesByName("Data", Variant::Null());
    EXPECT_TRUE(p.Params->GetBytesByName("data").IsNull());
    XmlParamsDoc hand(R"(<r><param name="D">AQI=</param></r>)");
    EXPECT_EQ(hand.Params->GetBytesByName("d"), Variant::CreateByteArray(std::vector<uint8_t>{1, 2}));
}

TEST(XMLParams, TextIsTheDirectTextAndCDataChildren) {
    XmlParamsDoc p(R"(<r><param name="A">one<![CDATA[<two>]]><param name="In">in</param>three</param></r>)");
    EXPECT_EQ(p.Params->GetStrByName("A", ""), "one<two>three");
    EXPECT_EQ(p.Params->Count(), 1);
    // Writing keeps the nested parameter and replaces the texts.
    p.Params->SetStrByName("a", "new");
    EXPECT_EQ(p.Xml(), R"(<r><param name="A"><param name="In">in</param>new</param></r>)");
    EXPECT_TRUE(p.Params->HasSubParams(0));
    EXPECT_TRUE(p.Params->HasSubParamsByName("A"));
    EXPECT_EQ(p.Params->GetSubParamsByName("A", false)->GetStrByName("in", ""), "in");
}

TEST(XMLParams, NestedSetsAreCreatedAndRead) {
    XmlParamsDoc p("<r/>");
    const ComPtr<IXMLParams> keys = p.Params->GetSubParamsByName("RegKeys", true);
    keys->GetSubParamsByName("Sub", true)->SetStrByName("Value", "v");
    EXPECT_EQ(p.Xml(),
              R"(<r><param name="RegKeys"><param name="Sub"><param name="Value">v</param></param></param></r>)");
    EXPECT_EQ(p.Params->GetSubParams(0)->GetSubParams(0)->GetStr(0, ""), "v");
    EXPECT_FALSE(p.Params->GetSubParams(0)->GetSubParams(0)->HasSubParams(0));
    EXPECT_EQ(p.Params->GetSubParams(0)->GetSchema().ItemName, "param");
}

TEST(XMLParams, CloneCopiesAndLeavesTheSourceUnchanged) {
    XmlParamsDoc p(R"(<r a="1"><param name="X">x</param><param name="Y"><param name="Z">z</param></param></r>)");
    const std::string before = p.Xml();
    const ComPtr<IXMLParams> copy = p.Params->Clone();
    EXPECT_NE(copy->GetElement(), p.Params->GetElement());
    EXPECT_EQ(copy->GetElement()->GetXml(), before);
    copy->SetStrByName("X", "changed");
    copy->GetSubParamsByName("Y", false)->SetStrByName("Z", "changed");
    copy->Clear();
    EXPECT_EQ(copy->Count(), 0);
    EXPECT_EQ(p.Xml(), before);
}

TEST(XMLParams, ClearRemovesEveryChildNode) {
    XmlParamsDoc p(R"(<r a="1">t<param name="X">x</param><other/></r>)");
    p.Params->Clear();
    EXPECT_EQ(p.Xml(), R"(<r a="1"/>)");
}

TEST(XMLParams, MissingParametersAndBadIndexesRaise) {
    XmlParamsDoc p(R"(<r><param name="X">x</param></r>)");
    const std::string missing = "Param with name \"Nope\" not found";
    EXPECT_EQ(MessageOf<Exception>([&] { p.Params->FindParam("Nope"); }), missing);
    EXPECT_EQ(MessageOf<Exception>([&] { p.Params->IsNullByName("Nope"); }), missing);
    EXPECT_EQ(MessageOf<Exception>([&] { p.Params->HasSubParamsByName("Nope"); }), missing);
    EXPECT_EQ(MessageOf<Exception>([&] { p.Params->GetSubParamsByName("Nope", false); }), missing);
    EXPECT_EQ(MessageOf<EListError>([&] { p.Params->GetStr(1, ""); }), "List index out of bounds (1)");
    EXPECT_EQ(MessageOf<EListError>([&] { p.Params->Delete(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(AssertionOf([&] { p.Params->SetElement(nullptr); }), "Assertion failure");
    EXPECT_EQ(AssertionOf([&] { XMLParamsOf(nullptr, "param", "name"); }), "Assertion failure");
}

TEST(XMLParams, OtherSchemasAndRebinding) {
    XmlParamsDoc p(R"(<r><item key="A">1</item><param name="A">2</param></r>)");
    const ComPtr<IXMLParams> items = XMLParamsOfSchema(p.Doc->GetDocumentElement(), {"item", "key"});
    EXPECT_EQ(items->GetIntByName("a", 0), 1);
    items->SetStrByName("B", "b");
    EXPECT_EQ(p.Xml(), R"(<r><item key="A">1</item><param name="A">2</param><item key="B">b</item></r>)");
    const ComPtr<TXmlDElement> other(new TXmlDElement("o"));
    items->SetElement(other.Get());
    EXPECT_EQ(items->Count(), 0);
    EXPECT_EQ(items->GetElement(), other.Get());
}

} // namespace
} // namespace korvo
