/*
 * Exercises the XML node tree from end to end: bytes go through a memory stream into a document,
 * the tests walk or change the nodes, and the outcome is mostly checked as the text GetXml writes
 * back. Failures are compared by their exact message through MessageOf. The document handle keeps
 * its tree alive, so raw node pointers taken from it are good while that handle lives and the node
 * stays in the tree. A test that needs a node after its list is gone holds its own ComPtr.
 */
#include "base/AXmlDom.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/XmlUtils.h"
#include "support/MessageOf.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;
using enum TXmlDNodeType;

// The white-space flag is set before loading because it decides which text nodes the load creates.
// The stream is rewound since writing leaves its position at the end. Callers that keep raw node
// pointers must keep the returned handle too; a chained call such as Load(xml)->GetXml() works
// because the temporary lives to the end of the statement.
ComPtr<TXmlDDocument> Load(std::string_view bytes, bool preserveWhiteSpace = false) {
    ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    doc->SetPreserveWhiteSpace(preserveWhiteSpace);
    TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    doc->LoadFromStream(stream);
    return doc;
}

std::string Repeat(std::string_view s, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += s;
    return out;
}

// The result is a borrowed pointer with no reference of its own. A node of another class records a
// failure and gives null, and the calling test goes on.
template <class T> T* As(TXmlDNode* node) {
    T* const result = dynamic_cast<T*>(node);
    EXPECT_NE(result, nullptr);
    return result;
}

TEST(XmlDom, DeclarationIsKept) {
    const auto doc = Load("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<r a=\"1\"><b>x</b></r>\r\n");
    ASSERT_EQ(doc->ChildNodes()->GetLength(), 2);
    const auto* declaration = As<TXmlDProcessingInstruction>(doc->GetFirstChild());
    EXPECT_EQ(declaration->Target(), "xml");
    // The line breaks after the declaration and after the root are absent from the output, which
    // is also why the document counts two children and not more.
    EXPECT_EQ(doc->GetXml(), "<?xml version=\"1.0\" encoding=\"windows-1251\"?><r a=\"1\"><b>x</b></r>");
    EXPECT_EQ(doc->GetDocumentElement(), doc->GetLastChild());
    EXPECT_EQ(doc->GetText(), "x");
}

// The dropped runs are the blank ones holding a line break: "\r\n  " before a, "\n" after it and
// the "\n" inside b, which leaves b childless and written as <b/>. The single spaces inside a and
// between b and c survive, as does " x ". With the flag set, the text comes back unchanged.
TEST(XmlDom, WhiteSpaceRule) {
    const std::string xml = "<r>\r\n  <a> </a>\n<b>\n</b> <c/> x </r>";
    EXPECT_EQ(Load(xml)->GetXml(), "<r><a> </a><b/> <c/> x </r>");
    EXPECT_EQ(Load(xml, true)->GetXml(), "<r>\r\n  <a> </a>\n<b>\n</b> <c/> x </r>");
}

TEST(XmlDom, EntitiesRoundTrip) {
    const auto doc = Load("<r a=\"&lt;&apos;&amp;amp;\" b='\"'>&gt;&quot;&#65;&unknown;</r>");
    TXmlDElement* root = doc->GetDocumentElement();
    // Decoding makes one pass: "&amp;amp;" turns into "&amp;" and is not decoded a second time.
    EXPECT_EQ(root->GetAttributeDef("a", ""), "<'&amp;");
    // Character references and unknown entity names are kept as literal text, so the writer below
    // escapes their ampersand: "&#65;" goes out as "&amp;#65;".
    EXPECT_EQ(root->GetText(), ">\"&#65;&unknown;");
    EXPECT_EQ(doc->GetXml(),
              "<r a=\"&lt;&apos;&amp;amp;\" b=\"&quot;\">&gt;&quot;&amp;#65;&amp;unknown;</r>");

    struct Case {
        const char* text;
        const char* encoded;
    };
    const Case cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"&lt;", "&amp;lt;"},
        {"Ж&", "Ж&amp;"},
        {"", ""},
    };
    // Each pair is checked in both directions. The "&lt;" row shows why the ampersand itself must
    // be escaped: without that, encoding would leave "&lt;" as it is and decoding would turn it
    // into "<".
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeXmlEntities(c.text), c.encoded) << c.text;
        EXPECT_EQ(DecodeXmlEntities(c.encoded), c.text) << c.encoded;
    }
    // What stays untouched here: a bare ampersand, a numeric reference, a name in capitals and a
    // name without its semicolon.
    EXPECT_EQ(DecodeXmlEntities("&amp;lt; && &#38; &AMP; &apos"), "&lt; && &#38; &AMP; &apos");
}

TEST(XmlDom, LoadErrors) {
    struct Case {
        std::string xml;
        const char* message;
    };
    // Messages starting with "XML:" concern the shape of the tree, the others the syntax of the
    // text. The reader itself ends "<a><b>x" without an error, as its own tests show, so it is the
    // load that reports elements left open. The last row is one level beyond the 1000 that are
    // accepted below.
    const Case cases[] = {
        {"<!-- c -->", "XML: Не найден корневой элемент"},
        {"", "XML: Не найден корневой элемент"},
        {"<![CDATA[x]]><a/>", "XML: неправильная конструкция в XML-документе"},
        {"<a><!DOCTYPE b></a>", "XML: узел \"element\" не может содержать подузел \"documenttype\""},
        {"<a><b>x", "Ошибка в XML-документе: неожидаемое завершение текста"},
        {"<a b='1'", "Ошибка в XML-документе: ожидается атрибут элемента"},
        {"<a></b>", "Ошибка в XML-документе: несоответствие имени закрывающего тэга имени открывающему"},
        {Repeat("<a>", 1001), "Ошибка в XML-документе: слишком глубокая вложенность элементов"},
    };
    for (const Case& c : cases) {
        ComPtr<TXmlDDocument> doc(new TXmlDDocument);
        // Gives the document earlier content, so that the check after the failed load can tell
        // whether it was cleared. The temporary handle drops its reference at the end of the
        // statement, and the document's list keeps the comment alive.
        doc->AppendChild(ComPtr<TXmlDNode>(new TXmlDComment("old")).Get());
        TMemoryStream stream;
        stream.WriteBuffer(c.xml);
        stream.SetPosition(0);
        // The input is cut to 40 characters in the failure output because the nesting row is 3003
        // characters long.
        EXPECT_EQ(MessageOf<Exception>([&] { doc->LoadFromStream(stream); }), c.message) << c.xml.substr(0, 40);
        EXPECT_EQ(doc->GetXml().find("old"), std::string::npos) << "the old content is cleared first";
    }
    // Two roots load; the deepest nesting allowed still clones, writes and frees.
    EXPECT_EQ(Load("<a/><!--x--><b/>")->GetXml(), "<a/><!--x--><b/>");
    const auto doc = Load(Repeat("<a>", 1000) + Repeat("</a>", 1000));
    // The 999 outer elements each write "<a>" and "</a>", 7 characters, and the innermost is empty
    // and writes "<a/>", 4 characters: 6997 in total.
    EXPECT_EQ(doc->CloneNode(true)->GetXml().size(), 999 * 7 + 4);
}

TEST(XmlDom, RuleViolations) {
    ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    ComPtr<TXmlDElement> element(new TXmlDElement("e"));
    ComPtr<TXmlDElement> child(new TXmlDElement("c"));
    ComPtr<TXmlDAttribute> attribute(new TXmlDAttribute("a"));
    ComPtr<TXmlDText> text(new TXmlDText("t"));
    ComPtr<TXmlDDocumentType> docType(new TXmlDDocumentType("d"));
    element->AppendChild(child.Get());
    element->SetAttribute("k", "v");

    struct Case {
        std::function<void()> action;
        const char* message;
    };
    // The rows run in order on the same nodes, and later rows rely on earlier ones. Assigning from
    // child renames element to "c", which the missing-attribute message then shows, and takes
    // child out of it. That is why child can afterwards take element as its own child without
    // forming a cycle. The rejected calls leave text without a parent, so it can still be added to
    // docType at the end.
    const Case cases[] = {
        {[&] { element->AppendChild(attribute.Get()); }, "XML: узел \"element\" не может содержать подузел \"attribute\""},
        {[&] { doc->AppendChild(text.Get()); }, "XML: узел \"document\" не может содержать подузел \"text\""},
        {[&] { text->AppendChild(child.Get()); }, "XML: узел \"text\" не может содержать подузлы"},
        {[&] { attribute->AppendChild(text.Get()); }, "XML: узел \"attribute\" не может содержать подузлы"},
        {[&] { doc->ChildNodes()->Insert(child.Get(), -1); }, "XML: Нельзя добавлять узел в два списка"},
        {[&] { element->RemoveChild(text.Get()); }, "XML: Не найден подузел для удаления"},
        {[&] { element->SetNodeValue("x"); }, "XML: Нельзя изменять значение узла \"element\""},
        {[&] { docType->SetNodeValue("x"); }, "XML: Нельзя изменять значение узла \"documenttype\""},
        {[&] { doc->SetText("x"); }, "XML: Нельзя изменять текст узла \"document\""},
        {[&] { element->AssignFrom(*child, false); }, nullptr}, // same class: fine
        {[&] { element->AssignFrom(*text, false); }, "Ошибка клонирования элемента: элементы имеют разный тип."},
        {[&] { element->GetRequiredAttribute("id"); }, "Не задан атрибут \"id\" у элемента \"c\"."},
        {[&] { child->AppendChild(element.Get()); }, nullptr},
        {[&] { element->AppendChild(element.Get()); }, "XML: Нельзя добавлять узел в его собственное поддерево"},
        {[&] { element->ChildNodes()->GetItem(5); }, "List index out of bounds (5)"},
        {[&] { element->InsertChild(text.Get(), 3); }, "List index out of bounds (3)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A null message marks an action that must succeed; it still has to run, because the rows
        // after it depend on its effect.
        if (cases[i].message)
            EXPECT_EQ(MessageOf<Exception>(cases[i].action), cases[i].message) << i;
        else
            EXPECT_NO_THROW(cases[i].action()) << i;
    }
    docType->AppendChild(text.Get()); // a document type takes any child
    EXPECT_EQ(text->ParentNode(), docType.Get());
}

TEST(XmlDom, MovingNodeFixesLinks) {
    // The pointers below are borrowed from doc. Moving a node between a and b keeps it alive, so
    // they stay usable until the children of b are cleared.
    const auto doc = Load("<r><a><p/></a><b><x/><y/><z/></b></r>");
    TXmlDElement* root = doc->GetDocumentElement();
    TXmlDNode* a = root->FindChild("a");
    TXmlDNode* b = root->FindChild("b");
    TXmlDNode* p = a->GetFirstChild();
    TXmlDNode* x = b->FindChild("x");
    TXmlDNode* y = b->FindChild("y");
    TXmlDNode* z = b->FindChild("z");

    // AppendChild takes the node out of its old parent first and returns its new index: p is at 0,
    // so y lands at 1. Inserting straight into a ChildNodes list does not move a node; it refuses
    // one that sits in another list, as the rule test shows.
    EXPECT_EQ(a->AppendChild(y), 1);
    EXPECT_EQ(b->ChildNodes()->GetLength(), 2);
    EXPECT_EQ(x->NextSibling(), z);
    EXPECT_EQ(z->PreviousSibling(), x);
    EXPECT_EQ(y->ParentNode(), a);
    EXPECT_EQ(y->PreviousSibling(), p);
    EXPECT_EQ(p->NextSibling(), y);
    EXPECT_EQ(y->NextSibling(), nullptr);
    EXPECT_EQ(a->GetLastChild(), y);

    EXPECT_EQ(b->InsertChild(y, 1), 1); // between x and z again
    EXPECT_EQ(x->NextSibling(), y);
    EXPECT_EQ(y->NextSibling(), z);
    EXPECT_EQ(z->PreviousSibling(), y);
    EXPECT_EQ(p->NextSibling(), nullptr);
    EXPECT_EQ(doc->GetXml(), "<r><a><p/></a><b><x/><y/><z/></b></r>");

    // Moving within the same parent; a failing move changes nothing.
    EXPECT_EQ(b->AppendChild(x), 2);
    // The index counts the list without the moved node. After x went last the order is y, z, x;
    // taking y out leaves z, x, and index 2 is then the end, giving z, x, y.
    EXPECT_EQ(b->InsertChild(y, 2), 2);
    // For the same reason 3 is out of range although b has three children: without z just two
    // remain, so 2 is the highest index allowed.
    EXPECT_EQ(MessageOf<Exception>([&] { b->InsertChild(z, 3); }), "List index out of bounds (3)");
    // The document is an ancestor of b, so inserting it would close a cycle.
    EXPECT_EQ(MessageOf<Exception>([&] { b->ChildNodes()->Insert(doc.Get(), 0); }),
              "XML: Нельзя добавлять узел в его собственное поддерево");
    // The order is the same as before the two failed calls, so both were refused before any link
    // changed.
    EXPECT_EQ(b->GetXml(), "<b><z/><x/><y/></b>");
    EXPECT_EQ(z->NextSibling(), x);
    EXPECT_EQ(y->PreviousSibling(), x);
    EXPECT_EQ(y->NextSibling(), nullptr);

    // A node that outlives its list keeps no links and can be inserted again.
    const ComPtr<TXmlDNode> kept(z);
    // z survives through the extra handle above. The plain pointers x and y have no such reference
    // and are not used after this line.
    b->ClearChildren();
    EXPECT_EQ(z->ParentNode(), nullptr);
    EXPECT_EQ(z->PreviousSibling(), nullptr);
    a->InsertChild(z, 0);
    EXPECT_EQ(z->NextSibling(), p);
    EXPECT_EQ(p->PreviousSibling(), z);
    EXPECT_EQ(doc->GetXml(), "<r><a><z/><p/></a><b/></r>");
    EXPECT_EQ(doc->GetText(), "");
}

TEST(XmlDom, EmptyElementAndEmptyText) {
    ComPtr<TXmlDElement> element(new TXmlDElement("e"));
    EXPECT_EQ(element->GetXml(), "<e/>");
    // Setting an empty text still creates a text child, and that child makes the writer choose
    // "<e></e>" over "<e/>".
    element->SetText("");
    EXPECT_TRUE(element->HasChildNodes());
    EXPECT_EQ(element->GetFirstChild()->NodeType(), dnText);
    EXPECT_EQ(element->GetXml(), "<e></e>");
    element->AppendChild(ComPtr<TXmlDNode>(new TXmlDElement("f")).Get());
    // SetText replaces the whole content: the empty text and the element f both go, leaving one
    // text node.
    element->SetText("a<b");
    EXPECT_EQ(element->ChildNodes()->GetLength(), 1);
    EXPECT_EQ(element->GetXml(), "<e>a&lt;b</e>");
}

TEST(XmlDom, AppendNewElementGoesLastAndLivesWithItsParent) {
    ComPtr<TXmlDElement> root(new TXmlDElement("r"));
    TXmlDElement* const first = AppendNewElement(*root, "a");
    AppendNewElement(*first, "b")->SetAttribute("n", "1");
    TXmlDElement* const second = AppendNewElement(*root, "c");
    EXPECT_EQ(root->GetLastChild(), second);
    EXPECT_EQ(second->ParentNode(), root.Get());
    // The parent holds the sole reference, so the returned pointer is borrowed and dies with the
    // parent unless the caller takes a handle.
    EXPECT_EQ(second->RefCount(), 1);
    EXPECT_EQ(root->GetXml(), "<r><a><b n=\"1\"/></a><c/></r>");
    // A node that cannot take an element leaves nothing behind.
    ComPtr<TXmlDAttribute> attribute(new TXmlDAttribute("x"));
    EXPECT_ANY_THROW(AppendNewElement(*attribute, "e"));
    EXPECT_FALSE(attribute->HasChildNodes());
}

TEST(XmlDom, TextsAndSerialisation) {
    const auto doc = Load("<!DOCTYPE r [<!ENTITY e 'x'>]><r>a<b>b<!--c--><![CDATA[d]]></b><?p q?>e</r>");
    // Text and CDATA contribute in document order, giving a, b, d, e; the comment and the
    // processing instruction add nothing.
    EXPECT_EQ(doc->GetText(), "abde");
    EXPECT_EQ(doc->GetFirstChild()->NodeName(), "r");
    // The internal subset is not kept: the entity declaration is read past, and the brackets are
    // written back empty.
    EXPECT_EQ(doc->GetXml(), "<!DOCTYPE r []><r>a<b>b<!--c--><![CDATA[d]]></b><?p q?>e</r>");

    ComPtr<TXmlDCDATASection> data(new TXmlDCDATASection("a]]>b]]>"));
    // Each "]]>" is cut after its second bracket so that no section contains the terminator. The
    // data becomes three sections holding "a]]", ">b]]" and ">".
    EXPECT_EQ(data->GetXml(), "<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]>");
    // The split form reads back: the sections' data join to the original text.
    EXPECT_EQ(Load("<r>" + data->GetXml() + "</r>")->GetText(), "a]]>b]]>");
    EXPECT_EQ(Load("<r><![CDATA[x]]]></r>")->GetText(), "x]");
    // Brackets inside the data that are no "]]>" stay data, in both writers' forms.
    for (const std::string text : {"<q a=\"]]x\"/>", "]]", "a]] >b]]>]]", "]"}) {
        ComPtr<TXmlDCDATASection> section(new TXmlDCDATASection(text));
        EXPECT_EQ(Load("<r>" + section->GetXml() + "</r>")->GetText(), text) << text;
        EXPECT_EQ(Load("<r>" + XmlCDataText(text) + "</r>")->GetText(), text) << text;
    }
    EXPECT_EQ(data->NodeName(), "#cdata-section");
    ComPtr<TXmlDProcessingInstruction> instruction(new TXmlDProcessingInstruction("t", ""));
    // The space after the target is written even when the data is empty.
    EXPECT_EQ(instruction->GetXml(), "<?t ?>");
    ComPtr<TXmlDDocumentType> docType(new TXmlDDocumentType("d"));
    docType->AppendChild(ComPtr<TXmlDNode>(new TXmlDComment("c")).Get());
    EXPECT_EQ(docType->GetXml(), "<!DOCTYPE d [<!--c-->]>");
}

TEST(XmlDom, CloneShallowAndDeep) {
    const auto doc = Load("<r><e a=\"1\" g:b=\"2\"><c>t</c></e></r>");
    TXmlDNode* e = doc->GetDocumentElement()->GetFirstChild();

    // A shallow clone still carries the attributes; the children are what it leaves out. The
    // copied attributes belong to the copy, not to the source element.
    const ComPtr<TXmlDNode> shallow = e->CloneNode(false);
    EXPECT_EQ(shallow->GetXml(), "<e a=\"1\" g:b=\"2\"/>");
    EXPECT_EQ(shallow->ParentNode(), nullptr);
    EXPECT_EQ(shallow->Attributes()->GetItem(0)->ParentNode(), shallow.Get());

    const ComPtr<TXmlDNode> deep = e->CloneNode(true);
    EXPECT_EQ(deep->GetXml(), "<e a=\"1\" g:b=\"2\"><c>t</c></e>");
    // Changing the text in the copy must leave the source as it was, which shows that the children
    // were duplicated and not shared.
    deep->GetFirstChild()->SetText("changed");
    EXPECT_EQ(e->GetXml(), "<e a=\"1\" g:b=\"2\"><c>t</c></e>");

    const TXmlDNode* b = e->Attributes()->GetNamedItem("g:b");
    // The name is split at the colon; without one the prefix is empty and the local name is the
    // whole name.
    EXPECT_EQ(b->Prefix(), "g");
    EXPECT_EQ(b->LocalName(), "b");
    EXPECT_EQ(e->Prefix(), "");
    EXPECT_EQ(e->LocalName(), "e");

    // The class survives cloning.
    ComPtr<TXmlDCDATASection> data(new TXmlDCDATASection("d"));
    EXPECT_NE(dynamic_cast<TXmlDCDATASection*>(data->CloneNode(false).Get()), nullptr);
    EXPECT_EQ(data->CloneNode(false)->GetXml(), "<![CDATA[d]]>");
    const ComPtr<TXmlDNode> instruction(new TXmlDProcessingInstruction("t", "x"));
    EXPECT_EQ(instruction->CloneNode(false)->GetXml(), "<?t x?>");
    ComPtr<TXmlDDocumentType> docType(new TXmlDDocumentType("d"));
    docType->Entities()->Insert(ComPtr<TXmlDNode>(new TXmlDComment("x")).Get(), -1);
    // The entities list follows the children: a deep clone copies it, a shallow one leaves it
    // empty. The cloned node is a temporary, valid until the end of this statement.
    EXPECT_EQ(As<TXmlDDocumentType>(docType->CloneNode(true).Get())->Entities()->GetLength(), 1);
    EXPECT_EQ(As<TXmlDDocumentType>(docType->CloneNode(false).Get())->Entities()->GetLength(), 0);

    // Assigning a node from its own subtree copies before letting go.
    TXmlDNode* c = deep->GetFirstChild();
    // The source c is freed once deep drops its old children. Afterwards deep has taken over the
    // name, the text and the empty attribute list of c.
    deep->AssignFrom(*c, true);
    EXPECT_EQ(deep->GetXml(), "<c>changed</c>");
}

TEST(XmlDom, LookupByName) {
    const auto doc = Load(
        "<ids><id-space local-id=\"1\"/><x/><id-space local-id=\"2\" global-id=\"3\"/></ids>");
    TXmlDElement* root = doc->GetDocumentElement();
    const ComPtr<TXmlDNodeList> spaces = root->GetChildrenByName("id-space");
    ASSERT_EQ(spaces->GetLength(), 2);
    // A non-linking list refers to nodes without becoming their parent, so an element can be in it
    // and in the tree at once.
    EXPECT_FALSE(spaces->Linking());
    auto* second = As<TXmlDElement>(spaces->GetItem(1));
    EXPECT_EQ(second->GetRequiredAttribute("global-id"), "3");
    EXPECT_EQ(second->ParentNode(), root); // the lookup list keeps no links
    EXPECT_EQ(second->GetAttributeDef("none", "d"), "d");
    EXPECT_EQ(second->GetAttributeNode("none"), nullptr);
    // Setting an existing name changes its value in place, so the count stays at two.
    second->SetAttribute("local-id", "5");
    EXPECT_EQ(second->Attributes()->GetLength(), 2);
    // FindByName reports the position through this variable and sets it to -1 on a miss. Names
    // compare case-sensitively, so "X" does not find "x".
    int index = 0;
    EXPECT_EQ(root->ChildNodes()->FindByName("x", index), root->FindChild("x"));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(root->ChildNodes()->FindByName("X", index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(root->GetChildrenByName("none")->GetLength(), 0);
}

TEST(XmlDom, LoadFromFileInWindows1251) {
    test::TempDir dir;
    // The bytes are windows-1251 and no declaration says so; the document hands the names and
    // values out as UTF-8.
    test::WriteFileBytes(dir.Path() / "t.xml", "<\xD2\xE5\xEC\xE0 \xE8\xEC\xFF='\xC0'/>");
    ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    doc->LoadFromFile(dir / "t.xml");
    EXPECT_EQ(doc->GetXml(), "<Тема имя=\"А\"/>");
    EXPECT_THROW(doc->LoadFromFile(dir / "none.xml"), EFOpenError);
}

TEST(XmlDom, NodesOutliveTheirTree) {
    ComPtr<TXmlDNode> child;
    ComPtr<TXmlDNodeList> list;
    {
        const auto doc = Load("<r><a/><b/></r>");
        // The handles taken here are the sole references left once the document goes at the end of
        // the block.
        child = doc->GetDocumentElement()->GetFirstChild();
        list = doc->GetDocumentElement()->ChildNodes();
    }
    EXPECT_EQ(child->ParentNode(), nullptr);
    EXPECT_EQ(child->NextSibling(), nullptr);
    // The list object outlives its element but is emptied, so it cannot lead to nodes that are
    // gone.
    EXPECT_EQ(list->GetLength(), 0);
    ComPtr<TXmlDElement> other(new TXmlDElement("o"));
    other->AppendChild(child.Get());
    EXPECT_EQ(other->GetXml(), "<o><a/></o>");
}

} // namespace
} // namespace korvo
