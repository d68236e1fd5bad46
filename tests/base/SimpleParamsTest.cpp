// Named parameter lists over an XML element: the six value kinds, defaults,
// positions, exact names, the change events and failing calls.
#include "base/XMLSimpleParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MessageOf.h"
#include "platform/DateTime.h"
#include "platform/Streams.h"

namespace korvo {
namespace {

using test::MessageOf;

ComPtr<TXmlDDocument> LoadXml(std::string_view text) {
    ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    TMemoryStream stream;
    stream.WriteBuffer(text);
    stream.SetPosition(0);
    doc->LoadFromStream(stream);
    return doc;
}

class SimpleParamsTest : public ::testing::Test {
protected:
    ComPtr<TXmlDElement> node{new TXmlDElement("driver")};
    ComPtr<TCustomXMLSimpleParams> impl{new TCustomXMLSimpleParams(node.Get())};
    ISimpleParams* params = impl.Get();
};

TEST_F(SimpleParamsTest, SixKindsWriteTheirTextsAndReadBack) {
    const TDateTime when = EncodeDate(2024, 5, 17) + EncodeTime(10, 20, 30, 0);
    params->SetAsString("s", "строка");
    params->SetAsInteger("i", -7);
    params->SetAsBoolean("b", true);
    params->SetAsDateTime("d", when);
    params->SetAsFloat("f", 1.5);
    params->SetAsText("t", "a b");
    EXPECT_EQ(params->GetText(), "<driver><param name=\"s\">строка</param><param name=\"i\">-7</param>"
                                 "<param name=\"b\">true</param><param name=\"d\">2024-05-17T10:20:30</param>"
                                 "<param name=\"f\">1.5</param><param name=\"t\">a b</param></driver>");
    EXPECT_EQ(params->GetString("s"), "строка");
    EXPECT_EQ(params->GetInteger("i"), -7);
    EXPECT_TRUE(params->GetBoolean("b"));
    EXPECT_DOUBLE_EQ(params->GetDateTime("d"), when);
    EXPECT_DOUBLE_EQ(params->GetFloat("f"), 1.5);
    EXPECT_EQ(params->GetAsText("t"), "a b");
    EXPECT_EQ(impl->ReadValue(5, sptString).Type(), varString);
    EXPECT_EQ(impl->ReadValue(0, sptWideString).Type(), varOleStr);
}

TEST_F(SimpleParamsTest, MissingParameterGivesDefaultOrFails) {
    EXPECT_EQ(params->GetAsInteger("x", 7), 7);
    EXPECT_EQ(params->GetAsString("x", "def"), "def");
    EXPECT_TRUE(params->GetAsBoolean("x", true));
    EXPECT_DOUBLE_EQ(params->GetAsFloat("x", 2.5), 2.5);
    EXPECT_DOUBLE_EQ(params->GetAsDateTime("x", 3.25), 3.25);
    EXPECT_EQ(params->GetAsText("x"), "");
    const std::string notFound = "Не найден параметр с именем \"x\"";
    EXPECT_EQ(MessageOf<Exception>([&] { params->GetInteger("x"); }), notFound);
    EXPECT_EQ(MessageOf<Exception>([&] { params->GetString("x"); }), notFound);
    EXPECT_EQ(MessageOf<Exception>([&] { params->GetDateTime("x"); }), notFound);
    EXPECT_EQ(params->GetCount(), 0);
    // A stored value is converted like a default would be.
    params->SetAsString("n", "42");
    EXPECT_EQ(params->GetAsInteger("n", 0), 42);
}

TEST_F(SimpleParamsTest, PositionAddressesParameterWithoutNameComparison) {
    params->SetAsString("a", "1");
    params->SetAsString("b", "2");
    EXPECT_EQ(params->GetAsString(0, "x"), "1");
    EXPECT_EQ(params->GetAsString(int16_t(1), "x"), "2");
    params->SetAsInteger(0, 5);
    EXPECT_EQ(params->GetCount(), 2);
    EXPECT_EQ(params->GetInteger("a"), 5);
    EXPECT_EQ(params->GetName(1), "b");
    EXPECT_THROW(params->GetAsString(2, "x"), EListError);
}

TEST_F(SimpleParamsTest, NamesAreCaseSensitive) {
    params->SetAsString("Server", "a");
    params->SetAsString("server", "b");
    EXPECT_EQ(params->GetCount(), 2);
    EXPECT_EQ(params->GetString("Server"), "a");
    EXPECT_FALSE(params->Exists("SERVER"));
    EXPECT_TRUE(params->Exists("server"));
}

TEST_F(SimpleParamsTest, NameOfAnotherKindFailsAndChangesNothing) {
    const std::string message = "Invalid argument. Class \"TCustomXMLSimpleParams\"";
    EXPECT_EQ(MessageOf<Exception>([&] { params->GetAsString(1.5, ""); }), message);
    EXPECT_EQ(MessageOf<Exception>([&] { params->SetAsString(Variant::Null(), "v"); }), message);
    EXPECT_EQ(params->GetCount(), 0);
}

TEST_F(SimpleParamsTest, ChangeEventsSeeStoredNameAroundTheWrite) {
    std::vector<std::string> calls;
    impl->SetOnChanging([&](const std::string& name, const Variant& value) {
        calls.push_back("changing " + name + "=" + value.AsString() + " count " +
                        std::to_string(params->GetCount()));
    });
    impl->SetOnChanged(
        [&](const std::string& name) { calls.push_back("changed " + name + "=" + params->GetString(name)); });
    params->SetAsInteger("port", 80);
    params->SetAsInteger(0, 81);
    EXPECT_EQ(calls, (std::vector<std::string>{"changing port=80 count 1", "changed port=80",
                                               "changing port=81 count 1", "changed port=81"}));
}

TEST_F(SimpleParamsTest, VetoedWriteLeavesListAsItWas) {
    params->SetAsString("kept", "1");
    impl->SetOnChanging([](const std::string&, const Variant&) { throw Exception("veto"); });
    const std::string before = params->GetText();
    EXPECT_EQ(MessageOf<Exception>([&] { params->SetAsString("new", "2"); }), "veto");
    EXPECT_EQ(MessageOf<Exception>([&] { params->SetAsString("kept", "2"); }), "veto");
    EXPECT_EQ(params->GetText(), before);
}

TEST_F(SimpleParamsTest, ReadsLoadedConnectionElementAndClearKeepsOtherChildren) {
    const auto doc =
        LoadXml("<driver name=\"SQLite\"><description>d</description>"
                "<param name=\"file\">a.db</param><param name=\"timeout\">{{null}}</param></driver>");
    const ComPtr<ISimpleParams> loaded = CreateXmlSimpleParams(doc->GetDocumentElement());
    EXPECT_EQ(loaded->GetCount(), 2);
    EXPECT_EQ(loaded->GetName(1), "timeout");
    EXPECT_EQ(loaded->GetString("file"), "a.db");
    loaded->Clear();
    EXPECT_EQ(loaded->GetCount(), 0);
    EXPECT_EQ(loaded->GetText(), "<driver name=\"SQLite\"><description>d</description></driver>");
}

} // namespace
} // namespace korvo
