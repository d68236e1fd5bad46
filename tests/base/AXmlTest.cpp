/*
 * Exercises the pull reader, which turns a stream into a sequence of nodes, one for each Read,
 * with the current kind, name and value held in the reader until the next call. Most tests open a
 * string through OpenText, read until xrNone and compare what they gathered: a one-line trace, a
 * list of paths, an error message or the sizes of value parts. The part limit is set before Open.
 * Input counts as windows-1251 unless a code page is given, and names and values come out as
 * UTF-8.
 */
#include "base/AXml.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Streams.h"

namespace korvo {
namespace {

using enum TXmlReaderNodeKind;

// The reader takes ownership of the stream, which therefore needs no care from the caller. It must
// be rewound first, because writing leaves the position at the end.
void OpenText(TXmlReader& reader, std::string_view bytes) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(bytes);
    stream->SetPosition(0);
    reader.Open(std::move(stream));
}

// The nodes of a document, one word each: "<name" start, "@name=value"
// attribute, "</name" end, "T[value]" text, "C[...]" comment, "D[...]" CDATA,
// "?target[data]", "!name[rest]" document type, "." the end.
std::string Trace(std::string_view bytes) {
    TXmlReader reader;
    OpenText(reader, bytes);
    std::string trace;
    for (;;) {
        const TXmlReaderNodeKind kind = reader.Read();
        // The kind returned by Read must also be what NodeType reports until the next Read.
        EXPECT_EQ(reader.NodeType(), kind);
        if (!trace.empty()) trace += ' ';
        const std::string& name = reader.Name();
        const std::string& value = reader.Value();
        switch (kind) {
        case xrElementStart: trace += "<" + name; break;
        case xrElementEnd: trace += "</" + name; break;
        case xrAttribute: trace += "@" + name + "=" + value; break;
        case xrText: trace += "T[" + value + "]"; break;
        case xrComment: trace += "C[" + value + "]"; break;
        case xrCData: trace += "D[" + value + "]"; break;
        case xrProcessingInstruction: trace += "?" + name + "[" + value + "]"; break;
        case xrDocType: trace += "!" + name + "[" + value + "]"; break;
        case xrNone:
            // At the end Eof is true, and reading again is harmless: it yields xrNone once more.
            EXPECT_TRUE(reader.Eof());
            EXPECT_EQ(reader.Read(), xrNone);
            return trace + ".";
        }
    }
}

TEST(XmlReader, NodeSequences) {
    struct Case {
        std::string_view xml;
        const char* trace;
    };
    const Case cases[] = {
        {"", "."},
        {" \r\n\t<a/>\n <!--c-->  ", "<a </a C[c] ."},
        {"<a> <b/> </a>", "<a T[ ] <b </b T[ ] </a ."},
        {"<a x='1' y=2/>", "<a @x=1 @y=2 </a ."},
        {"<a\n b = \"1 '\"\tc='\"'d=x/>", "<a @b=1 ' @c=\" @d=x </a ."},
        {"<a b=x/>", "<a @b=x </a ."}, // an unquoted value ends at '/'
        {"<a>&amp;&#65;</a  >", "<a T[&amp;&#65;] </a ."},
        {"<?pi?><r/>", "?pi[] <r </r ."},
        {"<?xml version=\"1.0\" ?><r/>", "?xml[version=\"1.0\" ] <r </r ."},
        {"<r><?a?" "?>?></r>", "<r ?a[?] T[?>] </r ."},
        {"<!DOCTYPE r [<!ENTITY e \"x\">]><r/>", "!r[[<!ENTITY e \"x\">]] <r </r ."},
        {"<a><!-- c -- d ---><![CDATA[x<y]> ]]></a>", "<a C[ c -- d -] D[x<y]> ] </a ."},
        // A CDATA section ends at its first "]]>" and at nothing else; data
        // holding "]]>" is written as two sections split inside it.
        {"<a><![CDATA[<q a=\"]]x\"/>]]></a>", "<a D[<q a=\"]]x\"/>] </a ."},
        {"<a><![CDATA[]]]]><![CDATA[>]]></a>", "<a D[]]] D[>] </a ."},
        {"<a><![CDATA[]] >]]]></a>", "<a D[]] >]] </a ."},
        {"<a><![CDATA[]]></a>", "<a D[] </a ."},
        {"<a><![CDATA[x]]]]]></a>", "<a D[x]]]] </a ."},
        {"<a><![CDATA[>]>]]]]>", "<a D[>]>]]] ."},
        {"<a><b>te\nxt", "<a <b T[te\nxt] ."}, // cut off inside elements: no error
        {"<a\t>\r\n</a>", "<a T[\r\n] </a ."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Trace(c.xml), c.trace) << c.xml;
}

TEST(XmlReader, Windows1251Input) {
    // <Ж а='б'>в</Ж> in windows-1251 bytes; a UTF-8 text is taken byte by byte.
    EXPECT_EQ(Trace("<\xC6 \xE0='\xE1'>\xE2</\xC6>"), "<Ж @а=б T[в] </Ж .");
    // The two bytes are the UTF-8 form of one letter, but under windows-1251 each is a character
    // of its own, so two come out.
    EXPECT_EQ(Trace("<a>\xD0\x96</a>"), "<a T[Р–] </a .");
}

TEST(XmlReader, PathAndDepth) {
    TXmlReader reader;
    EXPECT_TRUE(reader.Eof());
    // A reader that was never opened behaves like one at its end and raises nothing.
    EXPECT_EQ(reader.Read(), xrNone); // closed
    OpenText(reader, "<objectset><idgroup a='1'/><object><x/></object></objectset>");
    EXPECT_FALSE(reader.Eof());
    std::vector<std::string> paths;
    while (reader.Read() != xrNone)
        paths.push_back(std::to_string(reader.GetDepth()) + ":" + reader.GetPath());
    // The path is that after the node was taken in: a start already includes its own name, an
    // attribute reports its element, and an end has already dropped it. So idgroup gives two
    // entries at depth 2, and its end shows "1:objectset". The end of the root leaves depth 0 and
    // an empty path.
    const std::vector<std::string> expected{
        "1:objectset",        "2:objectset\\idgroup",          "2:objectset\\idgroup", "1:objectset",
        "2:objectset\\object", "3:objectset\\object\\x", "2:objectset\\object",  "1:objectset",
        "0:"};
    EXPECT_EQ(paths, expected);

    OpenText(reader, "<a><b>");
    while (reader.Read() != xrNone) {
    }
    EXPECT_EQ(reader.GetPath(), "a\\b"); // the unclosed elements stay
    // Opening again discards the two elements left open by the previous text; otherwise the depth
    // would start at 2.
    OpenText(reader, "<c/>");
    EXPECT_EQ(reader.GetDepth(), 0);
    EXPECT_EQ(reader.Read(), xrElementStart);
    // Closing in the middle of an element also resets the depth, with no error for the open c.
    reader.Close();
    EXPECT_TRUE(reader.Eof());
    EXPECT_EQ(reader.Read(), xrNone);
    EXPECT_EQ(reader.GetDepth(), 0);
}

TEST(XmlReader, ErrorsByNumber) {
    // The position is the error number less one, so the order of these texts must match the
    // numbers in the cases below.
    static const char* const kTexts[] = {
        "неожидаемое завершение текста",
        "неизвестная специальная инструкция",
        "текст вне элемента",
        "не задано имя в обрабатывающей инструкции",
        "ожидается \"?>\"",
        "не задано имя в типе документа",
        "ожидается \">\" для типа документа",
        "ожидается \"-->\"",
        "ожидается \"]]>\"",
        "ожидается \"]]\"",
        "ожидается \">\" для открывающего тэга элемента",
        "не задано имя открывающего тэга элемента",
        "ожидается \"/>\"",
        "ожидается \"=\" для атрибута элемента",
        "не задано имя атрибута элемента",
        "не задано значение атрибута элемента",
        "ожидается атрибут элемента",
        "несоответствие имени закрывающего тэга имени открывающему",
        "ожидается \">\" для закрывающего тэга элемента",
    };
    struct Case {
        std::string_view xml;
        int number;
    };
    // A byte-order mark is ordinary text under windows-1251 and so falls outside any element,
    // number 3. For CDATA, 9 means the input stopped right after the closing brackets with just
    // ">" lacking, as in "x]]". With 10 the input ran out while still in data: in "x]] >" the
    // space makes the brackets part of it. Number 18 also covers an end tag with nothing open, and
    // names differing in case.
    const Case cases[] = {
        {"<", 1},           {"<a><", 1},          {"<!x>", 2},            {"<a><!-x-->", 2},
        {"<!DOC", 2},       {"x", 3},             {"<a/> x", 3},          {"\xEF\xBB\xBF<a/>", 3},
        {"<? ?>", 4},       {"<?pi", 4},          {"<?pi data?", 5},      {"<!DOCTYPE>", 6},
        {"<!DOCTYPE", 6},   {"<!DOCTYPE r [", 7}, {"<a><!-- x -", 8},     {"<a><![CDATA[x]]", 9},
        {"<a><![CDATA[x]]]", 9}, {"<a><![CDATA[x]", 10}, {"<a><![CDATA[x]] >", 10},
        {"<a><![CDATA[x]]y", 10}, {"<a", 11},  {"<a ", 11},
        {"<>", 12},         {"<a/x", 13},         {"<a/", 13},            {"<a b>", 14},
        {"<a b c='1'>", 14}, {"<a ='1'>", 15},    {"<a b", 15},           {"<a b=", 16},
        {"<a b= \n", 16},   {"<a b='1", 17},      {"<a b='1'", 17},       {"<a b=1", 17},
        {"<a></b>", 18},    {"</a>", 18},         {"<a></A>", 18},        {"<a></a", 19},
        {"<a></a x>", 19},
        // A name starts right after '<' with a name character.
        {"< !a/>", 12},     {"< ?a/>", 12},       {"< a/>", 12},          {"<a>< b/></a>", 12},
        {"<=a/>", 12},      {"<1/>", 12},
    };
    for (const Case& c : cases) {
        TXmlReader reader;
        OpenText(reader, c.xml);
        const std::string expected = std::string("Ошибка в XML-документе: ") + kTexts[c.number - 1];
        // These five numbers must arrive as an exception that is not an EXmlReader, the rest as
        // EXmlReader. Handlers are tried in order, so the second catch sees just what the first
        // did not take.
        const bool general = c.number == 1 || c.number == 2 || c.number == 3 || c.number == 9 || c.number == 18;
        try {
            while (reader.Read() != xrNone) {
            }
            ADD_FAILURE() << "nothing raised: " << c.xml;
        } catch (const EXmlReader& e) {
            EXPECT_FALSE(general) << c.xml;
            EXPECT_EQ(e.Message(), expected) << c.xml;
        } catch (const Exception& e) {
            EXPECT_TRUE(general) << c.xml << ": " << e.ClassName();
            EXPECT_EQ(e.Message(), expected) << c.xml;
        }
    }
}

// One delivered piece of a long value: its length in bytes and whether the reader marked it as the
// first or last piece. A value that comes whole is both.
struct Part {
    size_t size;
    bool first;
    bool last;
};

// The parts of the one value node inside <a>...</a>, and their joined text.
std::vector<Part> ReadParts(const std::string& xml, int32_t maxValueLength, TXmlReaderNodeKind kind,
                            std::string& joined) {
    TXmlReader reader;
    // Must precede Open, so that the limit holds from the first node on.
    reader.SetMaxValueLength(maxValueLength);
    OpenText(reader, xml);
    std::vector<Part> parts;
    joined.clear();
    while (reader.Read() != xrNone) {
        // Start and end tags are passed over, so the parts gathered all belong to the one value
        // under test.
        if (reader.NodeType() != kind) continue;
        parts.push_back({reader.Value().size(), reader.IsFirstPart(), reader.IsLastPart()});
        joined += reader.Value();
    }
    return parts;
}

void ExpectParts(const std::vector<Part>& parts, std::initializer_list<size_t> sizes) {
    // A fatal check, so that a wrong count leaves the function before parts is indexed by the
    // expected sizes.
    ASSERT_EQ(parts.size(), sizes.size());
    size_t i = 0;
    for (const size_t size : sizes) {
        EXPECT_EQ(parts[i].size, size) << i;
        EXPECT_EQ(parts[i].first, i == 0) << i;
        EXPECT_EQ(parts[i].last, i + 1 == parts.size()) << i;
        ++i;
    }
}

TEST(XmlReader, ValuesInParts) {
    const std::string text(20000, 'x');
    std::string joined;
    // The limit is a threshold and not an exact size: with 1 the text still comes in pieces of
    // 8190, and 8190 + 8190 + 3620 = 20000. A limit of 10000 gives 16381 + 3619, and 0 turns
    // splitting off.
    ExpectParts(ReadParts("<a>" + text + "</a>", 1, xrText, joined), {8190, 8190, 3620});
    EXPECT_EQ(joined, text);
    ExpectParts(ReadParts("<a>" + text + "</a>", 10000, xrText, joined), {16381, 3619});
    ExpectParts(ReadParts("<a>" + text + "</a>", 0, xrText, joined), {20000});

    const std::string comment = std::string(9000, 'c');
    // Comment parts come out one character shorter than text parts here, 8189 + 811 = 9000.
    ExpectParts(ReadParts("<a><!--" + comment + "--></a>", 1, xrComment, joined), {8189, 811});
    EXPECT_EQ(joined, comment);
    // "--" split by a part boundary still ends the comment.
    const std::string dashes = std::string(8189, 'c') + "-";
    // Three hyphens stand before the ">". The first is data and forms the second part alone; the
    // other two belong to the terminator.
    ExpectParts(ReadParts("<a><!--" + dashes + "--></a>", 1, xrComment, joined), {8189, 1});
    EXPECT_EQ(joined, dashes);
    // The closing "]]>" of a CDATA section right at a part boundary ends it
    // there; a bracket of the data at the boundary goes to the next part.
    const std::string data(8190, 'y');
    // The single part is marked last already, so no empty part follows it.
    ExpectParts(ReadParts("<a><![CDATA[" + data + "]]></a>", 1, xrCData, joined), {8190});
    EXPECT_EQ(joined, data);
    // Here three brackets stand before the ">". The first is data and the other two end the
    // section, which gives a second part of one character.
    ExpectParts(ReadParts("<a><![CDATA[" + data + "]]]></a>", 1, xrCData, joined), {8190, 1});
    EXPECT_EQ(joined, data + "]");
}

// UTF-8 input: names and values pass through, a byte-order mark is skipped,
// malformed bytes become U+FFFD and values come whole whatever MaxValueLength.
TEST(XmlReader, Utf8Input) {
    const std::string text(20000, 'x');
    const std::string bytes = "\xEF\xBB\xBF<Карта v=\"中\xFF\">" + text + "</Карта>";
    TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    TXmlReader reader;
    // Far below the text length, yet the text further down must arrive in a single Read.
    reader.SetMaxValueLength(100);
    // This form borrows the stream. It is declared before the reader and is thus destroyed after
    // it.
    reader.Open(stream, CP_UTF8);
    EXPECT_EQ(reader.Read(), xrElementStart);
    EXPECT_EQ(reader.Name(), "Карта");
    EXPECT_EQ(reader.Read(), xrAttribute);
    EXPECT_EQ(reader.Value(), "中\uFFFD");
    EXPECT_EQ(reader.Read(), xrText);
    EXPECT_EQ(reader.Value(), text);
    EXPECT_EQ(reader.Read(), xrElementEnd);
    EXPECT_EQ(reader.Read(), xrNone);
    // A code page the reader does not take is refused when opening, not at the first Read.
    EXPECT_THROW(reader.Open(stream, CP_UTF16LE), EInvalidArgument);
}

} // namespace
} // namespace korvo
