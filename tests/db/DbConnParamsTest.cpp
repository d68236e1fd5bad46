// Connection parameters: the pair list and its text form, location texts and
// the driver XML of each engine.
#include "db/DbConnParams.h"

#include <gtest/gtest.h>

#include <string>

#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MessageOf;

// Failure tests compare these with the whole exception text, so any change of wording or
// punctuation in the library shows up here.
const std::string kBadLocation = "Ошибка открытия базы данных: некорректные параметры";
const std::string kUnknownEngine =
    "Ошибка считывания параметров подключения к базе данных. Не известный тип базы.";

// The constructor list alternates names and values. In the text form a quote inside a value is
// doubled, so say "hi" ends in three quotes: two for the quote itself and one that closes the
// value.
TEST(ConnParams, TextFormRoundTripsAQuote) {
    const ComPtr<IConnParams> params = CreateConnParams({"A", "x", "B", "say \"hi\""});
    const std::string text = params->ToText();
    EXPECT_EQ(text, R"(A="x" B="say ""hi""")");
    // The wrapped form is one that StrToConnParams also accepts, as the location cases below show.
    EXPECT_EQ(ConnParamsToStr(*params), "<DB " + text + ">");

    const ComPtr<IConnParams> back = CreateConnParamsFromText(text);
    ASSERT_EQ(back->GetCount(), 2);
    // The pair was stored as "A", so this lookup also proves that names match without regard to
    // case.
    EXPECT_EQ(back->GetValue("a"), "x");
    EXPECT_EQ(back->GetValue("B"), "say \"hi\"");
    EXPECT_EQ(back->ToText(), text);
}

// Each input is read and written back, so expected shows the normalised form: values always
// quoted, pairs separated by one blank. In the second case the blanks before the name go, but the
// one before "=" stays part of the name. In the repeated name case the later value wins while the
// first spelling, "A", is kept.
TEST(ConnParams, ReadingTheTextForm) {
    const struct {
        const char* text;
        const char* expected; // the text form of what was read
    } cases[] = {
        {"A=1 B", R"(A="1")"},                          // no "=": reading ends
        {"  A =  \"v w\"\tB=x\n", R"(A ="v w" B="x")"}, // the name runs up to "="
        {"A=\"\" B=\"2\" C=", R"(B="2")"},              // empty values store nothing
        {"A=\"open end", R"(A="open end")"},            // a quote left open runs to the end
        {"A=\"\"\"\" B=Имя", R"(A="""" B="Имя")"},      // a lone doubled quote
        {"A=1 a=2", R"(A="2")"},                        // one pair per name
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CreateConnParamsFromText(c.text)->ToText(), c.expected) << c.text;
}

TEST(ConnParams, SetValueKeepsOnePairPerName) {
    const ComPtr<IConnParams> params = CreateConnParams({"A", "1", "B", "2", "C", "3"});
    // An empty value removes the pair, and the others keep their order.
    params->SetValue("b", "");
    EXPECT_EQ(params->ToText(), R"(A="1" C="3")");
    // For a name not in the list an empty value adds nothing, so the count stays at two.
    params->SetValue("D", "");
    EXPECT_EQ(params->GetCount(), 2);
    EXPECT_FALSE(params->Exists("D"));
    // Replacing a value keeps the pair's place and the stored spelling of its name.
    params->SetValue("a", "x");
    EXPECT_EQ(params->ToText(), R"(A="x" C="3")");
    EXPECT_TRUE(params->Exists("c"));
    EXPECT_EQ(params->GetValue("missing"), "");
}

// The order of pairs and the case of names do not matter either, and case folding has to cover
// Cyrillic letters. A missing pair, or the same value under another name, makes the lists differ.
TEST(ConnParams, EqualsIgnoresTheCaseOfValues) {
    const ComPtr<IConnParams> a = CreateConnParams({"ENGINE", "PDOX", "FOLDER", "/Данные"});
    EXPECT_TRUE(a->Equals(CreateConnParams({"folder", "/данные", "engine", "pdox"}).Get()));
    EXPECT_FALSE(a->Equals(CreateConnParams({"ENGINE", "PDOX"}).Get()));
    EXPECT_FALSE(a->Equals(CreateConnParams({"ENGINE", "PDOX", "FILE", "/Данные"}).Get()));
    EXPECT_FALSE(a->Equals(nullptr));
}

// The first characters choose the form: a leading colon means an alias, "<db" in either case means
// the wrapped text form, and other accepted texts are a folder. A folder drops the user and
// password after "?", while an alias keeps them. Only the first two question marks separate, so
// "p?w" stays whole.
TEST(ConnParams, LocationTexts) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"  /data/gis ", R"(ENGINE="PDOX" FOLDER="/data/gis")"},
        {"c:\\gis?user?pwd", R"(ENGINE="PDOX" FOLDER="c:\gis")"},
        {":alias:?user?pwd", R"(ENGINE="BDE" ALIAS="alias" USER="user" PASSWORD="pwd")"},
        {":a:", R"(ENGINE="BDE" ALIAS="a")"},
        {":alias:?user?p?w", R"(ENGINE="BDE" ALIAS="alias" USER="user" PASSWORD="p?w")"},
        {"<db ENGINE=\"SQLite\" FILE=\"/a b.db\">", R"(ENGINE="SQLite" FILE="/a b.db")"},
        {"<DB >", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToConnParams(c.text)->ToText(), c.expected) << c.text;

    // Once trimmed, " Ж: " is two characters, like "ab", although it takes three bytes in UTF-8.
    for (const char* bad : {"ab", " Ж: ", "", "::?user?pwd", "?/data/gis"})
        EXPECT_EQ(MessageOf<Exception>([&] { StrToConnParams(bad); }), kBadLocation) << bad;

    // The alias itself parses; the refusal comes only when driver XML is asked of the BDE engine.
    const ComPtr<IConnParams> alias = StrToConnParams(":alias:?user?pwd");
    EXPECT_EQ(MessageOf<Exception>([&] { alias->ToDriverXml(); }), kUnknownEngine);
}

// The XML is compared as text, so the order of its parameters counts as well. The first OLEDB case
// has no credentials in its connection string and falls back to USER and PASSWORD; the second
// finds "sa" there, despite odd case and blanks around the keys, and must escape its password.
TEST(ConnParams, DriverXmlOfEachEngine) {
    const struct {
        // The lists refer to arrays that live as long as the cases table; a list copied out of it
        // would dangle afterwards.
        std::initializer_list<std::string_view> params;
        const char* xml;
    } cases[] = {
        {{"ENGINE", "OLEDB", "USER", "u", "PASSWORD", "p", "CONNECTIONSTRING",
          "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
          "Initial Catalog=gis;Data Source=srv\\inst"},
         "<driver name=\"ADO.MSSQL\"><param name=\"server\">srv\\inst</param>"
         "<param name=\"authentication\">SSPI</param><param name=\"login-name\">u</param>"
         "<param name=\"login-password\">p</param><param name=\"database\">gis</param></driver>"},
        // The string's own credentials win; absent items give empty texts.
        {{"ENGINE", "OLEDB", "USER", "u", "PASSWORD", "p", "CONNECTIONSTRING",
          " provider = sqloledb ; user id=sa;PASSWORD=a&b<\"c"},
         "<driver name=\"ADO.MSSQL\"><param name=\"server\"></param>"
         "<param name=\"authentication\"></param><param name=\"login-name\">sa</param>"
         "<param name=\"login-password\">a&amp;b&lt;&quot;c</param><param "
         "name=\"database\"></param></driver>"},
        {{"ENGINE", "OLEDB", "USER", "scott", "PASSWORD", "tiger", "CONNECTIONSTRING",
          "Provider=OraOLEDB.Oracle.1;Data Source=ORCL"},
         "<driver name=\"ADO.ORACLE\"><param name=\"service-name\">ORCL</param>"
         "<param name=\"login-name\">scott</param><param name=\"login-password\">tiger</param></driver>"},
        {{"ENGINE", "PDOX", "FOLDER", "/data/Карта", "USER", "u"},
         "<driver name=\"BDE.Paradox\"><param name=\"folder\">/data/Карта</param></driver>"},
        {{"ENGINE", "SQLite", "FILE", "/data/a.db"},
         "<driver name=\"SQLite\"><param name=\"file\">/data/a.db</param></driver>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CreateConnParams(c.params)->ToDriverXml(), c.xml) << c.xml;
}

TEST(ConnParams, DriverXmlRefusesUnknownProvidersAndEngines) {
    EXPECT_EQ(
        MessageOf<Exception>([] {
            // The provider's name is quoted in the message, unlike an unknown engine's.
            CreateConnParams({"ENGINE", "OLEDB", "CONNECTIONSTRING", "Provider=MSDASQL;Data Source=x"})
                ->ToDriverXml();
        }),
        "Ошибка считывания параметров подключения к базе данных. Не известный OLEDB provider (\"MSDASQL\")");
    // Engine names are matched with case here, so "sqlite" fails where "SQLite" passes. FILE is
    // present to leave the engine as the only cause.
    for (const char* engine : {"sqlite", "BDE", ""}) {
        EXPECT_EQ(MessageOf<Exception>([&] {
                      CreateConnParams({"ENGINE", engine, "FILE", "a"})->ToDriverXml();
                  }),
                  kUnknownEngine)
            << engine;
    }
}

} // namespace
} // namespace korvo
