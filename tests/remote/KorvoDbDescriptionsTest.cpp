// The database description: the driver index and parameters read back by
// exact name, and the "KorvoDb" element written from the fields.
#include "remote/KorvoDbDescriptions.h"

#include <gtest/gtest.h>

#include "db/ZeDbUtils.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MessageOf;

ComPtr<TXmlDDocument> Parse(const std::string& xml) {
    return ParseXmlText(xml);
}

TEST(KorvoDbDescriptions, DriverIndexesByExactName) {
    const struct {
        const char* name;
        uint8_t index;
    } cases[] = {
        {"ADO.MSSQL", dkMsSql}, {"ADO.ORACLE", dkOracle}, {"BDE.Paradox", dkParadox}, {"SQLite", dkSQLite}};
    for (const auto& c : cases) {
        // The driver element is the document root here, so it can be handed over directly as the
        // document element.
        const ComPtr<TXmlDDocument> doc = Parse(std::string("<driver name=\"") + c.name + "\"/>");
        EXPECT_EQ(DriverIndexByName(*doc->GetDocumentElement()), c.index) << c.name;
    }
    // Another letter case, a trailing or leading blank, nothing.
    for (const char* name : {"sqlite", "ADO.MSSQL ", "Bde.Paradox", " SQLite", ""}) {
        const ComPtr<TXmlDDocument> doc = Parse(std::string("<driver name=\"") + name + "\"/>");
        EXPECT_EQ(MessageOf<Exception>([&] { DriverIndexByName(*doc->GetDocumentElement()); }),
                  std::string("Не найден драйвер ") + name);
    }
    // A missing name attribute is reported just like an empty one: the message ends after the
    // blank.
    const ComPtr<TXmlDDocument> unnamed = Parse("<driver/>");
    EXPECT_EQ(MessageOf<Exception>([&] { DriverIndexByName(*unnamed->GetDocumentElement()); }),
              "Не найден драйвер ");
}

TEST(KorvoDbDescriptions, ParamValuesByExactName) {
    // The option named "file" comes first but is not a param and must be skipped. "FILE" differs
    // by case only, and of the two params named "file" the first one wins.
    const ComPtr<TXmlDDocument> doc =
        Parse(R"(<driver name="SQLite"><option name="file">no</option>)"
              R"(<param name="FILE">upper</param><param name="file">/data/gis.db</param>)"
              R"(<param name="file">second</param><param name="empty"/></driver>)");
    const TXmlDElement& driver = *doc->GetDocumentElement();
    EXPECT_EQ(GetDriverParam(driver, "file", "-"), "/data/gis.db");
    EXPECT_EQ(GetDriverParam(driver, "FILE", "-"), "upper");
    // A param that is present but empty gives the empty string; the default is only for one that
    // is missing.
    EXPECT_EQ(GetDriverParam(driver, "empty", "-"), "");
    EXPECT_EQ(GetDriverParam(driver, "missing", "-"), "-");
}

TEST(KorvoDbDescriptions, WrittenDriversReadBack) {
    // The password holds '<' and '&', so the round trip through XML text fails if they are not
    // escaped.
    TKorvoDbDriverFields fields{dkMsSql, "srv", "sa", "a<b&c", "gis", "/folder", "/file.db"};
    // Relies on the driver indexes being consecutive from dkMsSql to dkSQLite.
    for (uint8_t index = dkMsSql; index <= dkSQLite; ++index) {
        fields.DriverIndex = index;
        const ComPtr<TXmlDElement> driver = BuildDriverElement(fields);
        const ComPtr<TXmlDDocument> back = Parse(driver->GetXml());
        EXPECT_EQ(DriverIndexByName(*back->GetDocumentElement()), index);
        const std::string password = GetDriverParam(*back->GetDocumentElement(), "login-password", "-");
        // Only the drivers up to dkOracle write a login password; for the others the param is
        // absent and the default "-" comes back.
        EXPECT_EQ(password, index <= dkOracle ? "a<b&c" : "-");
    }
    // With an index outside the known drivers, the message carries the number instead of a name.
    fields.DriverIndex = 4;
    EXPECT_EQ(MessageOf<Exception>([&] { BuildDriverElement(fields); }), "Не найден драйвер 4");
}

} // namespace
} // namespace korvo
