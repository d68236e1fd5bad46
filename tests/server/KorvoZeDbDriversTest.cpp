// Reading the driver kind and parameters of a connection description.
#include "server/KorvoZeDbDrivers.h"

#include <gtest/gtest.h>

#include "db/ZeDbUtils.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MessageOf;

// Parses small driver elements from literals and checks what is read back: the driver kind chosen
// by the name attribute, and the text of a named param child. The parsed document stays in a
// ComPtr for as long as a test uses its root element, which is passed on by reference.
ComPtr<TXmlDDocument> Parse(const std::string& xml) {
    return ParseXmlText(xml);
}

TEST(KorvoZeDbDrivers, DriverKindsByExactName) {
    const struct {
        const char* name;
        uint8_t kind;
    } cases[] = {
        {"ADO.MSSQL", dkMsSql}, {"ADO.ORACLE", dkOracle}, {"BDE.Paradox", dkParadox}, {"SQLite", dkSQLite}};
    for (const auto& c : cases) {
        const ComPtr<TXmlDDocument> doc = Parse(std::string("<driver name=\"") + c.name + "\"/>");
        EXPECT_EQ(DriverKindOfConnection(*doc->GetDocumentElement()), c.kind) << c.name;
    }
    // Near misses are refused, not mapped to a default kind: wrong case, a trailing space, an
    // empty name. The message repeats the name unchanged, trailing space included.
    for (const char* name : {"sqlite", "ADO.MSSQL ", ""}) {
        const ComPtr<TXmlDDocument> doc = Parse(std::string("<driver name=\"") + name + "\"/>");
        EXPECT_EQ(MessageOf<Exception>([&] { DriverKindOfConnection(*doc->GetDocumentElement()); }),
                  std::string("Не найден драйвер ") + name);
    }
}

TEST(KorvoZeDbDrivers, ParamValuesByExactName) {
    const ComPtr<TXmlDDocument> doc =
        Parse(R"(<driver name="SQLite"><option name="file">no</option>)"
              R"(<param name="FILE">upper</param><param name="file">/data/gis.db</param>)"
              R"(<param name="file">second</param><param name="empty"/></driver>)");
    // The option named file stands first and has to be passed over; of the two params named file
    // the first wins, so "second" is not returned.
    const TXmlDElement& driver = *doc->GetDocumentElement();
    EXPECT_EQ(GetConnectionParamValue(driver, "file", "-"), "/data/gis.db");
    EXPECT_EQ(GetConnectionParamValue(driver, "FILE", "-"), "upper");
    // A param that is present but empty gives an empty string; the default "-" is for a name that
    // is absent.
    EXPECT_EQ(GetConnectionParamValue(driver, "empty", "-"), "");
    EXPECT_EQ(GetConnectionParamValue(driver, "missing", "-"), "-");
}

} // namespace
} // namespace korvo
