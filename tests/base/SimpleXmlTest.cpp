// Whole-document XML files: the declared encoding on reading and writing and
// the replacing write.
#include "base/SimpleXml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/MessageOf.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

// A document loaded from windows-1251 text.
ComPtr<TXmlDDocument> LoadText(std::string_view xml) {
    TMemoryStream stream;
    stream.WriteBuffer(xml);
    stream.SetPosition(0);
    ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    doc->LoadFromStream(stream);
    return doc;
}

TEST(SimpleXml, EncodingNames) {
    EXPECT_EQ(XmlEncodingCodePage("windows-1251"), CP_1251);
    EXPECT_EQ(XmlEncodingCodePage("Windows-1251"), CP_1251);
    EXPECT_EQ(XmlEncodingCodePage("UTF-8"), CP_UTF8);
    EXPECT_EQ(XmlEncodingCodePage("utf-8"), CP_UTF8);
    EXPECT_EQ(test::MessageOf<Exception>([] { XmlEncodingCodePage("koi8-r"); }),
              "Неподдерживаемая кодировка XML-документа: koi8-r");
}

TEST(SimpleXml, DeclarationEncoding) {
    struct Case {
        const char* xml;
        const char* encoding;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", "UTF-8"},
        {"<?xml version='1.0' standalone='yes' encoding='windows-1251' ?><a/>", "windows-1251"},
        {"<?xml version = \"1.0\"  encoding = \"x\"?><a/>", "x"},
        {"<?xml version=\"1.0\"?><a/>", ""},
        {"<?xml version=\"1.0\" encoding=UTF-8?><a/>", ""},
        {"<a/>", ""},
        {"<!-- c --><?xml encoding=\"UTF-8\"?><a/>", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XmlDeclarationEncoding(*LoadText(c.xml)), c.encoding) << c.xml;
    }
}

// Every text reads back from what AppendCDataText writes.
TEST(SimpleXml, CDataTextReadsBack) {
    struct Case {
        const char* text;
        const char* xml;
    };
    const Case cases[] = {
        {"", "<a><![CDATA[]]></a>"},
        {"a]b <&>", "<a><![CDATA[a]b <&>]]></a>"},
        {" \r\n ", "<a><![CDATA[ \r\n ]]></a>"},
        {"x]]>y", "<a>x]]&gt;y</a>"},
        {"[x]", "<a>[x]</a>"},
        {"]]]", "<a>]]]</a>"},
        {"a]] <b>", "<a>a]] &lt;b&gt;</a>"},
    };
    for (const Case& c : cases) {
        const ComPtr<TXmlDElement> element(new TXmlDElement("a"));
        AppendCDataText(*element, c.text);
        const std::string xml = element->GetXml();
        EXPECT_EQ(xml, c.xml);
        EXPECT_EQ(LoadText(xml)->GetDocumentElement()->GetText(), c.text) << xml;
    }
}

TEST(SimpleXml, LoadsInTheDeclaredEncoding) {
    const test::TempDir dir;
    struct Case {
        std::string bytes;
        const char* encoding;
        const char* value;
    };
    const Case cases[] = {
        {"<a v=\"\xCA\xE0\xF0\xF2\xE0\"/>", "windows-1251", "Карта"},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><a v=\"\xDF\"/>", "windows-1251", "Я"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a v=\"Карта 中\"/>", "utf-8", "Карта 中"},
        {"\xEF\xBB\xBF<a v=\"Я\"/>", "UTF-8", "Я"},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a v=\"Я\"/>", "UTF-8", "Я"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a v=\"x\xFFy\"/>", "UTF-8", "x\uFFFDy"},
    };
    for (const Case& c : cases) {
        test::WriteFileBytes(dir / "a.xml", c.bytes);
        std::string encoding;
        const ComPtr<TXmlDDocument> doc = LoadXmlDocumentFile(dir / "a.xml", encoding);
        EXPECT_EQ(encoding, c.encoding) << c.bytes;
        EXPECT_EQ(doc->GetDocumentElement()->GetAttributeDef("v", "?"), c.value) << c.bytes;
    }
    test::WriteFileBytes(dir / "a.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>");
    std::string encoding;
    EXPECT_THROW(LoadXmlDocumentFile(dir / "a.xml", encoding), Exception);
    EXPECT_THROW(LoadXmlDocumentFile(dir / "missing.xml", encoding), EFOpenError);
}

TEST(SimpleXml, SaveReplacesTheFileWhole) {
    const test::TempDir dir;
    const std::string name = dir / "a.cfg";
    const ComPtr<TXmlDDocument> doc = NewXmlDocument("windows-1251");
    const ComPtr<TXmlDElement> root(new TXmlDElement("a"));
    root->SetAttribute("v", "Я 中");
    doc->AppendChild(root.Get());

    SaveXmlDocumentFile(*doc, name, "windows-1251");
    EXPECT_EQ(test::ReadFileBytes(name),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a v=\"\xDF ?\"/>");
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // a new file is private

    ASSERT_EQ(chmod(name.c_str(), 0640), 0);
    const ComPtr<TXmlDDocument> utf8 = NewXmlDocument("UTF-8");
    utf8->AppendChild(root.Get()); // moves the element over
    SaveXmlDocumentFile(*utf8, name, "UTF-8");
    const std::string saved = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a v=\"Я 中\"/>";
    EXPECT_EQ(test::ReadFileBytes(name), saved);
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // an old file keeps its permissions
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    EXPECT_THROW(SaveXmlDocumentFile(*utf8, dir / "missing/a.cfg", "UTF-8"), EOSError);
    EXPECT_THROW(SaveXmlDocumentFile(*utf8, name, "koi8-r"), Exception);
    EXPECT_EQ(test::ReadFileBytes(name), saved);
}

} // namespace
} // namespace korvo
