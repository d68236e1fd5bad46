// The attribute-data client without a server: table names made from
// captions, the attribute database's driver description from the extra
// information (the current form and the older locations), and the senders'
// tokens.
#include "model/SemDataClients.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/AXmlDom.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"

namespace korvo {
namespace {

// Runs the client's plain functions on literal input and compares the results as exact text, so no
// session is opened. A location's XML takes one path: ConvertedLocation wraps it in a root
// element, TSemExtraInfo parses it from a memory stream rewound after writing, and
// GetSemDbConnectionXml turns the root into a driver description. Where a location names an ODBC
// data source, the converter calls back into TSemDsnBook, which records the name and answers with
// fixed parameters. The caption and token tests call their functions directly.
ComPtr<TXmlDDocument> SemXmlDocument(const std::string& xml) {
    const ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    TMemoryStream stream;
    stream.Write(xml.data(), static_cast<int64_t>(xml.size()));
    stream.SetPosition(0);
    doc->LoadFromStream(stream, CP_UTF8);
    return doc;
}

// The extra information parsed from text; the document keeps the root alive.
struct TSemExtraInfo {
    explicit TSemExtraInfo(const std::string& xml) : Doc(SemXmlDocument(xml)) {}
    const TXmlDElement* Root() const { return Doc->GetDocumentElement(); }
    ComPtr<TXmlDDocument> Doc;
};

// A data source of the server's machine: asked names are noted.
struct TSemDsnBook {
    std::vector<std::string> Asked;
    // The closure captures this, so the book has to outlive the lookup it hands out. The answer is
    // the same whatever name is asked, so the name itself shows up just in Asked.
    TSemDsnLookup Lookup() {
        return [this](const std::string& name) {
            Asked.push_back(name);
            const ComPtr<TXmlDDocument> doc =
                SemXmlDocument("<odbc-params><param name=\"Server\">dsnhost,1433</param>"
                               "<param name=\"Database\">dsnbase</param></odbc-params>");
            return XMLParamsOf(doc->GetDocumentElement(), "param", "name");
        };
    }
};

std::string ConvertedLocation(const std::string& location, TSemDsnBook* book = nullptr) {
    // Used when the caller passes no book. It lives until the conversion has returned, which the
    // lookup pointing into it needs.
    TSemDsnBook unused;
    const TSemExtraInfo info("<extra-db-information>" + location + "</extra-db-information>");
    return GetSemDbConnectionXml(info.Root(), (book ? *book : unused).Lookup());
}

TEST(SemDataClientTest, TableNamesFromCaptions) {
    EXPECT_EQ(MakeSemTableName("  Участки \"Север\"  "), "Участки _Север_");
    // What the server refuses in names becomes "_" as well.
    EXPECT_EQ(MakeSemTableName("a[b]c'd\te\x01"
                               "f"),
              "a_b_c_d_e_f");
    // Blanks at the ends are trimmed before characters are replaced, so a caption of nothing but
    // blanks gives an empty name, not underscores.
    EXPECT_EQ(MakeSemTableName(" \t "), "");
}

TEST(SemDataClientTest, CurrentDescriptionPrefersTheAttributeDatabase) {
    const std::string sem =
        "<SemDbConnectionParams><driver name=\"SQLite\"><param name=\"file\">sem.db</param>"
        "</driver></SemDbConnectionParams>";
    const std::string vector = "<VectorDbConnectionParams><driver name=\"SQLite\"><param name=\"file\">gis.db"
                               "</param></driver></VectorDbConnectionParams>";
    // The attribute database wins although it stands second in the text, so the choice goes by
    // element name and not by position.
    EXPECT_EQ(ConvertedLocation("<KorvoDb>" + vector + sem + "</KorvoDb>"),
              "<driver name=\"SQLite\"><param name=\"file\">sem.db</param></driver>");
    // With no attribute database in it, the current form falls back to the vector database, and
    // the older sem-location beside it is ignored.
    EXPECT_EQ(ConvertedLocation("<KorvoDb>" + vector + "</KorvoDb><sem-location driver=\"ORACLE\"/>"),
              "<driver name=\"SQLite\"><param name=\"file\">gis.db</param></driver>");
    // An empty current form gives an empty string, unlike an absent one, which gives a driver with
    // an empty name in the next test.
    EXPECT_EQ(ConvertedLocation("<KorvoDb/>"), "");
}

TEST(SemDataClientTest, OlderLocationsBecomeDriverDescriptions) {
    struct TCase {
        std::string Location;
        std::string Driver;
    };
    // Parameter names are translated, and BLOB SIZE is dropped. ORACLE is recognised in capitals,
    // while lower-case oracle ends as a driver with an empty name, the same result as no location
    // at all.
    const std::vector<TCase> cases = {
        {"<sem-location driver=\"ORACLE\"><param name=\"SERVER NAME\"><![CDATA[orcl]]></param>"
         "<param name=\"USER NAME\"><![CDATA[gis]]></param><param name=\"PASSWORD\"><![CDATA[pw]]></param>"
         "<param name=\"BLOB SIZE\"><![CDATA[32]]></param></sem-location>",
         "<driver name=\"ADO.ORACLE\"><param name=\"service-name\">orcl</param>"
         "<param name=\"login-name\">gis</param><param name=\"login-password\">pw</param></driver>"},
        {"<sem-location driver=\"oracle\"><param name=\"SERVER NAME\">orcl</param></sem-location>",
         "<driver name=\"\"/>"},
        {"<sem-location driver=\"mssql\"><param name=\"SERVER NAME\">host</param>"
         "<param name=\"DATABASE NAME\">base</param><param name=\"USER NAME\">sa</param>"
         "<param name=\"COMMAND TIMEOUT\">120</param></sem-location>",
         "<driver name=\"ADO.MSSQL\"><param name=\"server\">host</param><param name=\"database\">base</param>"
         "<param name=\"login-name\">sa</param><param name=\"command-timeout\">120</param></driver>"},
        {"<sem-location driver=\"STANDARD\"><param name=\"PATH\">/data/sem</param></sem-location>",
         "<driver name=\"BDE.Paradox\"><param name=\"folder\">/data/sem</param></driver>"},
        {"", "<driver name=\"\"/>"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ConvertedLocation(c.Location), c.Driver) << c.Location;
}

TEST(SemDataClientTest, OdbcLocationsAskTheServersDataSource) {
    TSemDsnBook book;
    // The blank DATABASE NAME counts as not given, so dsnbase from the data source fills it, just
    // as the server becomes dsnhost,1433.
    EXPECT_EQ(ConvertedLocation("<sem-location driver=\"SQL Server\"><param name=\"ODBC DSN\">gis dsn</param>"
                                "<param name=\"DATABASE NAME\"> </param><param name=\"PASSWORD\">pw</param>"
                                "<param name=\"CONNECTION TIMEOUT\">60</param></sem-location>",
                                &book),
              "<driver name=\"ADO.MSSQL\"><param name=\"server\">dsnhost,1433</param>"
              "<param name=\"database\">dsnbase</param><param name=\"login-password\">pw</param>"
              "<param name=\"connection-timeout\">60</param></driver>");
    // One conversion makes one lookup. The check stands before the second conversion, which adds
    // to the same book.
    EXPECT_EQ(book.Asked, std::vector<std::string>{"gis dsn"});

    // A database named in the location wins over the data source's.
    EXPECT_EQ(
        ConvertedLocation("<sem-location driver=\"SQL Native Client\"><param name=\"ODBC DSN\">d</param>"
                          "<param name=\"DATABASE NAME\">own</param></sem-location>",
                          &book),
        "<driver name=\"ADO.MSSQL\"><param name=\"server\">dsnhost,1433</param>"
        "<param name=\"database\">own</param></driver>");
}

TEST(SemDataClientTest, SenderTokensAreDistinctAndSurviveThirtyTwoBits) {
    std::set<TSemSender> seen;
    for (int i = 0; i < 1000; ++i) {
        // The token is cut to 32 bits and sign-extended, so it must fit a signed 32-bit number: -5
        // comes back as -5, but 2147483648 would come back as -2147483648.
        const TSemSender token = NewSemSender();
        EXPECT_NE(token, 0);
        // What a notification brings back, widened again, is the token.
        EXPECT_EQ(static_cast<TSemSender>(static_cast<int32_t>(static_cast<uint32_t>(token))), token);
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

} // namespace
} // namespace korvo
