// Driver list: the compiled-in definitions and "query-drivers", driver
// lookup for connections and requests, request handlers.
#include "db/ZeDbDrivers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/MessageOf.h"
#include "base/Versions.h"
#include "db/TestZeDb.h"
#include "platform/SystemServices.h"

namespace korvo {
namespace {

using test::MessageOf;

using test::AssertionOf;

std::string Vendor() {
    return "<vendor><param name=\"file\">" + EncodeXmlEntities(ProgramFileName()) +
           "</param><param name=\"version\">" + ProgramVersionInfo().GetFileVersion() + "</param></vendor>";
}

// The four definitions as "query-drivers" lists them, each with the vendor last.
std::string GoldenDrivers() {
    const std::string vendor = Vendor();
    return "<driver name=\"BDE.Paradox\" caption=\"Paradox\">"
           "<param name=\"folder\" caption=\"Папка\" editor=\"folder\" "
           "hint=\"Выбирите папку в которой находится база данных\" title=\"Выберите папку\"/>"
           "<param name=\"password\" caption=\"Пароль\" editor=\"password\" hint=\"Пароль для доступа к "
           "таблицам\"/>" +
           vendor +
           "</driver>"
           // The letter after "MSSQL " and "ORACLE " is the Latin c.
           "<driver name=\"ADO.MSSQL\" caption=\"MSSQL \x63\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80\">"
           "<param name=\"server\" caption=\"Сервер\"/>"
           "<param name=\"authentication\" caption=\"Способ идентификации\" editor=\"inline-lookup\">"
           "<value caption=\"Система безопасности Windows NT\">SSPI</value>"
           "<value caption=\"Указанный пользователь\"/></param>"
           "<param name=\"login-name\" caption=\"Имя пользователя\">sa</param>"
           "<param name=\"login-password\" caption=\"Пароль\" editor=\"password\"/>"
           "<param name=\"database\" caption=\"База данных\" editor=\"query-lookup\"/>"
           "<param name=\"schema-name\" caption=\"Имя схемы\" basic=\"0\"/>"
           "<param name=\"connection-timeout\" caption=\"connection-timeout (в сек)\" basic=\"0\">15</param>"
           "<param name=\"command-timeout\" caption=\"command-timeout (в сек)\" basic=\"0\">600</param>" +
           vendor +
           "</driver>"
           "<driver name=\"ADO.ORACLE\" caption=\"ORACLE \x63\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80 \">"
           "<param name=\"service-name\" caption=\"Источник данных\"/>"
           "<param name=\"login-name\" caption=\"Имя пользователя\"/>"
           "<param name=\"login-password\" caption=\"Пароль\" editor=\"password\"/>"
           "<param name=\"connection-timeout\" caption=\"connection-timeout (в сек)\" basic=\"false\">"
           "<![CDATA[15]]></param>"
           "<param name=\"command-timeout\" caption=\"command-timeout (в сек)\" basic=\"false\">"
           "<![CDATA[30]]></param>" +
           vendor +
           "</driver>"
           "<driver name=\"SQLite\" caption=\"SQLite(native) driver\">"
           "<description>Драйвер для подключения к базам SQLite\t</description>"
           "<param name=\"file\" caption=\"Файл базы данных\" editor=\"file\"/>" +
           vendor + "</driver>";
}

TEST(DriverList, QueryDriversListsTheFourDefinitions) {
    const std::string golden = "<?xml version=\"1.0\"?><drivers>" + GoldenDrivers() + "</drivers>";
    EXPECT_EQ(QueryDrivers(), golden);
    EXPECT_EQ(ProcessDriverRequest("<query-drivers/>"), golden);

    TZeDbDriverList& list = DriverList();
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.IndexOf("sqlite"), 3);
    EXPECT_EQ(list.IndexOf("ADO.Oracle"), 2);
    EXPECT_EQ(list.IndexOf("ADO"), -1);
}

TEST(DriverList, ProgramListRefusals) {
    const struct {
        std::string text;
        std::string message;
    } connections[] = {
        {"<driver name=\"Nope\"/>", "IZeDb: driver with name \"Nope\" not found"},
    };
    for (const auto& c : connections)
        EXPECT_EQ(MessageOf<EZeDbException>([&] { CreateDbConnection(c.text, true); }), c.message) << c.text;

    const struct {
        std::string text;
        std::string message;
    } requests[] = {
        {"<query-tables driver-name=\"ado.mssql\"/>", "Unknown request \"query-tables\""},
        // The request name compares with case.
        {"<Query-Drivers/>", "IZeDb: driver with name \"\" not found"},
    };
    for (const auto& r : requests)
        EXPECT_EQ(MessageOf<EZeDbException>([&] { ProcessDriverRequest(r.text); }), r.message) << r.text;

    TZeDbDriverList& list = DriverList();
    EXPECT_EQ(AssertionOf([&] {
                  list.RegisterDriver(std::make_unique<TZeDbDriver>("SQLite", nullptr, list.Definitions()));
              }),
              "Driver already exist");
    EXPECT_EQ(list.Count(), 4);
}

TEST(DriverList, DefinitionsNeedAnElementPerResource) {
    const TDriverListResource bad[] = {{"GOODDRIVER", "<drivers><driver name=\"A\"/></drivers>"},
                                       {"BADDRIVER", "<!-- nothing -->"}};
    EXPECT_EQ(MessageOf<Exception>([&] { BuildDriverDefinitions(bad); }),
              "Ошибка загрузки ресурса \"BADDRIVER\"\r\nНе корректный XML файл\r\n<!-- nothing -->");
}

// A list of its own over one test definition, with a connection class.
class OwnDriverList : public ::testing::Test {
protected:
    static constexpr TDriverListResource kResources[] = {
        {"TESTDRIVER", "<drivers>\n  <driver name=\"Test.Memory\" caption=\"Память\">\n"
                       "    <param name=\"file\"/>\n  </driver>\n  <other/>\n</drivers>"},
    };

    OwnDriverList() : list(BuildDriverDefinitions(kResources)) {
        TZeDbDriver& driver = list.RegisterDriver(
            std::make_unique<TZeDbDriver>("Test.Memory", ZeDbClassOf<test::TTestDb>(), list.Definitions()));
        driver.RegisterRequestHandler("echo", &Echo, &echoed);
        driver.RegisterRequestHandler("nothing", &Nothing, nullptr);
    }

    // Answers <echoed> holding a copy of the request element.
    static ComPtr<TXmlDDocument> Echo(TXmlDDocument& request, void* data) {
        ++*static_cast<int*>(data);
        ComPtr<TXmlDDocument> response = NewDriverDocument("echoed");
        response->GetDocumentElement()->AppendChild(CloneElement(*request.GetDocumentElement()).Get());
        return response;
    }
    static ComPtr<TXmlDDocument> Nothing(TXmlDDocument&, void*) { return {}; }

    TZeDbDriverList list;
    int echoed = 0;
};

TEST_F(OwnDriverList, DefinitionEndsWithTheVendor) {
    EXPECT_EQ(list.Items(0).GetDefinition()->GetXml(),
              "<driver name=\"Test.Memory\" caption=\"Память\"><param name=\"file\"/>" + Vendor() +
                  "</driver>");
    // The definition is found with case.
    EXPECT_EQ(AssertionOf([&] { TZeDbDriver("test.memory", nullptr, list.Definitions()); }),
              "Definition not found for driver test.memory");
}

TEST_F(OwnDriverList, ConnectionsOpenWithTheSameText) {
    const std::string xml = "<driver name=\"TEST.memory\"><param name=\"file\">x</param></driver>";
    const ComPtr<IZeDb> opened = list.CreateDbConnection(xml, true);
    EXPECT_TRUE(opened->GetConnected());
    EXPECT_EQ(opened->GetConnectionParams()->GetText(), xml);

    const ComPtr<IZeDb> closed = list.CreateDbConnection(xml, false);
    EXPECT_NE(closed.Get(), opened.Get());
    EXPECT_FALSE(closed->GetConnected());
}

TEST_F(OwnDriverList, RequestsGoToTheirHandlers) {
    EXPECT_EQ(list.ProcessDriverRequest("<ECHO driver-name=\"test.memory\" x=\"1\"/>"),
              "<?xml version=\"1.0\"?><echoed><ECHO driver-name=\"test.memory\" x=\"1\"/></echoed>");
    EXPECT_EQ(echoed, 1);
    EXPECT_EQ(
        MessageOf<EZeDbException>([&] { list.ProcessDriverRequest("<other driver-name=\"Test.Memory\"/>"); }),
        "Unknown request \"other\"");
    EXPECT_EQ(AssertionOf([&] { list.ProcessDriverRequest("<nothing driver-name=\"Test.Memory\"/>"); }),
              "Request handler not return response document");

    TZeDbDriver& driver = list.Items(0);
    EXPECT_EQ(AssertionOf([&] { driver.RegisterRequestHandler("Echo", &Echo, nullptr); }),
              "Request handler already registred");
    EXPECT_EQ(AssertionOf([&] { driver.RegisterRequestHandler("new", nullptr, nullptr); }),
              "Handler not defined");
    EXPECT_EQ(AssertionOf([&] { driver.HandleRequest(nullptr); }), "Object not initialized");
    const ComPtr<TXmlDDocument> empty(new TXmlDDocument);
    EXPECT_EQ(AssertionOf([&] { driver.HandleRequest(empty.Get()); }), "Empty XML document");
}

} // namespace
} // namespace korvo
