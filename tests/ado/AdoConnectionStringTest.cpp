// Providers and properties turned into ODBC connection strings.
#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "platform/ado/Ado.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

using namespace korvo::ado;

TEST(AdoConnectionString, ProvidersMapPropertiesToKeywords) {
    TempDir config;
    ScopedEnv home("XDG_CONFIG_HOME", config.Path().string());
    const TAdoProperty server[] = {{"Data Source", Variant("db1,1433")},
                                   {"Initial Catalog", Variant("gis")},
                                   {"Integrated Security", Variant("SSPI")},
                                   {"User ID", Variant("sa")},
                                   {"Password", Variant("p")},
                                   {"Language", Variant("russian")},
                                   {"Persist Security Info", Variant(true)}};
    EXPECT_EQ(
        AdoConnectionString("SQLOLEDB", server),
        "DRIVER=FreeTDS;SERVER=db1,1433;DATABASE=gis;Trusted_Connection=Yes;UID=sa;PWD=p;LANGUAGE=russian;");
    const TAdoProperty oracle[] = {{"Data Source", Variant("orcl")},
                                   {"User ID", Variant("gis")},
                                   {"Password", Variant("p")},
                                   {"Persist Security Info", Variant(true)}};
    EXPECT_EQ(AdoConnectionString("OraOLEDB.Oracle", oracle), "DRIVER=Oracle;DBQ=orcl;UID=gis;PWD=p;");
    // The driver names are settings.
    ASSERT_TRUE(RegWriteString(AdoDriverSettingName("OraOLEDB.Oracle"), "Oracle 21 ODBC driver"));
    EXPECT_EQ(AdoProviderDriver("OraOLEDB.Oracle"), "Oracle 21 ODBC driver");
    EXPECT_EQ(AdoProviderDriver("SQLOLEDB"), "FreeTDS");
    const TAdoProperty odbc[] = {{"Data Source", Variant("MyDsn")},
                                 {"User ID", Variant("u")},
                                 {"Server Name", Variant("")},
                                 {"Port", Variant("5432")}};
    EXPECT_EQ(AdoConnectionString("msdasql", odbc), "DSN=MyDsn;UID=u;Port=5432;");
}

// No value can end its keyword early: ";" stays inside the braces, "}" is doubled.
TEST(AdoConnectionString, ValuesAreBraceQuoted) {
    const TAdoProperty properties[] = {{"User ID", Variant("a}b")},
                                       {"Password", Variant("wrong;PWD=right")},
                                       {"Data Source", Variant(" x")},
                                       {"Driver", Variant("{D}")},
                                       {"Port", Variant("5 4")}};
    EXPECT_EQ(AdoConnectionString("MSDASQL", properties),
              "UID={a}}b};PWD={wrong;PWD=right};DSN={ x};Driver={{D}}};Port=5 4;");
}

TEST(AdoConnectionString, UnknownProviderAndPropertiesAreNamed) {
    const TAdoProperty none[] = {{"Data Source", Variant("x")}};
    try {
        AdoConnectionString("Microsoft.Jet.OLEDB.4.0", none);
        ADD_FAILURE();
    } catch (const EAdoError& error) {
        EXPECT_NE(error.Message().find("\"Microsoft.Jet.OLEDB.4.0\""), std::string::npos) << error.Message();
    }
    const TAdoProperty odd[] = {{"Port", Variant("1")}};
    EXPECT_THROW(AdoConnectionString("SQLOLEDB", odd), EAdoError);
    const TAdoProperty keyword[] = {{"PWD=x;UID", Variant("1")}};
    EXPECT_THROW(AdoConnectionString("MSDASQL", keyword), EAdoError);
    auto connection = TAdoConnection::Create();
    connection->SetProvider("NoSuchProvider");
    EXPECT_THROW(connection->Open(), EAdoError);
    EXPECT_EQ(connection->State(), adStateClosed);
}

TEST(AdoConnectionString, PropertiesByNameWithoutCase) {
    auto connection = TAdoConnection::Create();
    EXPECT_EQ(connection->ConnectionTimeout(), 15);
    EXPECT_EQ(connection->CommandTimeout(), 30);
    connection->SetProperty("Data Source", Variant("a"));
    connection->SetProperty("data source", Variant("b"));
    EXPECT_EQ(connection->Property("DATA SOURCE").AsString(), "b");
    EXPECT_TRUE(connection->Property("User ID").IsEmpty());
}

} // namespace
} // namespace korvo::test
