// Data sources added, updated and removed in a temporary unixODBC
// configuration (ODBCSYSINI and ODBCINI point into a folder of the test).
#include <gtest/gtest.h>

#include "base/AXmlDom.h"
#include "db/ODBCUtils.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

// The user's file starts from a known text, so a test of a refused change can compare the whole
// file with it and notice even a partial write.
class OdbcDataSourcesTest : public ::testing::Test {
protected:
    OdbcDataSourcesTest() {
        // NoFile is registered without a Driver entry: a driver can be installed and still have no
        // library to write into a data source.
        WriteFileBytes(folder_.Path() / "odbcinst.ini",
                       "[FreeTDS]\nDriver = /usr/lib/libtdsodbc.so\n\n[NoFile]\nDescription = none\n");
        WriteFileBytes(folder_.Path() / "odbc.ini", "[Machine]\nDriver = /usr/lib/libtdsodbc.so\n");
        WriteFileBytes(folder_.Path() / "user.ini", userText_);
    }

    // New parameters: name, value, type.
    ComPtr<IXMLParams> Params(std::initializer_list<std::array<const char*, 3>> items) {
        const ComPtr<TXmlDElement> element(new TXmlDElement("odbc-params"));
        ComPtr<IXMLParams> params = XMLParamsOf(element.Get(), "param", "name");
        for (const auto& item : items) {
            params->SetStrByName(item[0], item[1]);
            // Set after the value, because FindParam can only return a parameter that is already
            // there.
            params->FindParam(item[0])->SetAttribute("RegType", item[2]);
        }
        return params;
    }

    std::string UserFile() const { return ReadFileBytes(folder_ / "user.ini"); }

    // Old has what an update or removal must also deal with: an entry in the source list, a value
    // that new parameters do not name, and a subkey in a section of its own.
    const std::string userText_ = "[ODBC Data Sources]\nOld = FreeTDS\n\n[Old]\nDriver = /usr/lib/libtdsodbc.so\n"
                                  "Server = old-srv\nStale = 1\n\n[Old\\Sub]\nX = 1\n";
    TempDir folder_;
    ScopedEnv sysIni_{"ODBCSYSINI", folder_.Path().string()};
    ScopedEnv instIni_{"ODBCINSTINI", "odbcinst.ini"};
    ScopedEnv userIni_{"ODBCINI", folder_ / "user.ini"};
};

TEST_F(OdbcDataSourcesTest, DriversAndNames) {
    EXPECT_TRUE(IsOdbcDriverInstalled("freetds"));
    EXPECT_FALSE(IsOdbcDriverInstalled("Missing"));
    EXPECT_EQ(GetOdbcDriverFile("FreeTDS"), "/usr/lib/libtdsodbc.so");
    EXPECT_EQ(MessageOf<Exception>([] { GetOdbcDriverFile("Missing"); }), "ODBC Driver \"Missing\" not installed");
    // Told apart from the driver above, which is not registered at all.
    EXPECT_EQ(MessageOf<Exception>([] { GetOdbcDriverFile("NoFile"); }), "Not found ODBC driver information for \"NoFile\"");
    // Neither the list section nor the subkey Old\Sub is taken for a data source.
    EXPECT_EQ(GetDsnNames(dkUser), std::vector<std::string>{"Old"});
    // The machine's file has no [ODBC Data Sources] list, so a source is found by its section
    // alone.
    EXPECT_EQ(GetDsnNames(dkSystem), std::vector<std::string>{"Machine"});
    EXPECT_TRUE(DsnExists("old", dkUser));
    EXPECT_FALSE(DsnExists("Old", dkSystem));
}

TEST_F(OdbcDataSourcesTest, AddOfAnExistingNameChangesNothing) {
    const auto params = Params({{"Driver", "FreeTDS", "string"}});
    // OLD clashes with the stored Old, as names are compared without regard to case. The check
    // comes before any writing, so the file keeps its exact text.
    EXPECT_EQ(MessageOf<Exception>([&] { AddDsn("OLD", dkUser, *params); }),
              "Ошибка добавления ODBC DSN (OLD): Data Source with name \"OLD\" already exists");
    EXPECT_EQ(UserFile(), userText_);
}

TEST_F(OdbcDataSourcesTest, AddWritesTypedValuesThatReadBack) {
    // Port and Blob start empty and only fix the type; the typed setters below fill in their
    // values.
    auto params = Params({{"Driver", "FreeTDS", "string"},
                          {"Server", "srv,1433", "string"},
                          {"Path", "%HOME%/x", "expandstring"},
                          {"Port", "", "integer"},
                          {"Blob", "", "binary"},
                          {"Ignored", "x", "unknown"}});
    params->SetIntByName("Port", 1433);
    const uint8_t bytes[] = {0x01, 0xFF, 0x20};
    params->SetBytesByName("Blob", Variant::CreateByteArray(bytes));
    EXPECT_EQ(AddDsn("New", dkSystem, *params), "New");

    EXPECT_TRUE(DsnExists("New", dkSystem));
    // Reading goes the other way round: the library path in the file becomes the driver's name
    // again, and the types come back with the values.
    const ComPtr<IXMLParams> back = GetDSNParams("New", dkSystem);
    EXPECT_EQ(back->GetStrByName("Driver", ""), "FreeTDS");
    EXPECT_EQ(back->GetStrByName("Server", ""), "srv,1433");
    EXPECT_EQ(back->FindParam("Path")->GetAttributeDef("RegType", ""), "expandstring");
    EXPECT_EQ(back->GetIntByName("Port", 0), 1433);
    EXPECT_EQ(back->FindParam("Port")->GetAttributeDef("RegType", ""), "integer");
    const Variant blob = back->GetBytesByName("Blob");
    ASSERT_EQ(blob.Bytes().size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(blob.Bytes().begin(), blob.Bytes().end()),
              std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
    // A parameter of an unknown type is left out without an error, while the others are written.
    EXPECT_FALSE(back->Exists("Ignored"));
    // The driver is written as its library.
    EXPECT_NE(ReadFileBytes(folder_ / "odbc.ini").find("[New]\nDriver = /usr/lib/libtdsodbc.so\n"),
              std::string::npos);
}

TEST_F(OdbcDataSourcesTest, FailedAddsLeaveNothing) {
    struct TCase {
        const char* Name;
        ComPtr<IXMLParams> Params;
        const char* Message;
    };
    // An empty RegKeys element is enough for the refusal, even though it names no subkey.
    auto withSubkey = Params({{"Driver", "FreeTDS", "string"}});
    const ComPtr<TXmlDElement> regKeys(new TXmlDElement("RegKeys"));
    withSubkey->GetElement()->AppendChild(regKeys.Get());
    // Cases B and C begin with a valid driver, so writing value by value would leave half a source
    // behind. A line break in a value, an equals sign in a value's name or a bracket in a source's
    // name would make the file read back differently.
    const TCase cases[] = {
        {"A", Params({{"Driver", "Missing", "string"}}),
         "Ошибка добавления ODBC DSN (A): ODBC Driver \"Missing\" not installed"},
        {"B", Params({{"Driver", "FreeTDS", "string"}, {"Bad", "line\nbreak", "string"}}),
         "Ошибка добавления ODBC DSN (B): Can't write the value \"Bad\": it holds a line break or a bracket"},
        {"C", Params({{"Driver", "FreeTDS", "string"}, {"a=b", "x", "string"}}),
         "Ошибка добавления ODBC DSN (C): Can't write the value \"a=b\": it holds a line break or a bracket"},
        {"D]", Params({{"Driver", "FreeTDS", "string"}}),
         "Ошибка добавления ODBC DSN (D]): Can't write the data source \"D]\": its name holds a line break, a "
         "bracket or a backslash"},
        {"E", withSubkey,
         "Ошибка добавления ODBC DSN (E): Can't write the subkeys of \"HKCU\\SOFTWARE\\ODBC\\ODBC.INI\\E\": the "
         "ODBC configuration files keep no subkeys"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(MessageOf<Exception>([&] { AddDsn(c.Name, dkUser, *c.Params); }), c.Message);
        // Neither a section nor an entry in the source list may remain after a refusal.
        EXPECT_EQ(UserFile(), userText_);
    }
}

TEST_F(OdbcDataSourcesTest, AWriteFailureNamesTheKey) {
    // A missing folder makes the write fail whatever rights the tests run with; a read-only file
    // would not stop root.
    ScopedEnv unwritable{"ODBCINI", (folder_.Path() / "missing-folder" / "user.ini").string()};
    const auto params = Params({{"Driver", "FreeTDS", "string"}});
    EXPECT_EQ(MessageOf<Exception>([&] { AddDsn("New", dkUser, *params); }),
              "Ошибка добавления ODBC DSN (New): Can't open registry key "
              "\"HKCU\\SOFTWARE\\ODBC\\ODBC.INI\\New\" for write");
}

TEST_F(OdbcDataSourcesTest, UpdateRemovesStaleValuesAndSubkeys) {
    const auto params = Params({{"Driver", "FreeTDS", "string"}, {"Server", "new-srv", "string"}});
    // An update replaces the source and does not merge into it: Stale and the section Old\Sub are
    // not in the new parameters and disappear, while the list entry stays.
    UpdateDsn("Old", dkUser, *params);
    EXPECT_EQ(UserFile(), "[ODBC Data Sources]\nOld = FreeTDS\n\n[Old]\nDriver = /usr/lib/libtdsodbc.so\n"
                          "Server = new-srv\n\n");
    const auto bad = Params({{"Driver", "Missing", "string"}});
    // The driver is looked up for an update too, and the message starts with the update's own
    // wording, not that of an add.
    EXPECT_EQ(MessageOf<Exception>([&] { UpdateDsn("Old", dkUser, *bad); }),
              "Ошибка обновления ODBC DSN (Old): ODBC Driver \"Missing\" not installed");
}

TEST_F(OdbcDataSourcesTest, RemoveTakesTheSectionItsSubkeysAndItsListEntry) {
    EXPECT_EQ(MessageOf<Exception>([] { RemoveDsn("Nobody", dkUser); }), "Data source \"Nobody\" not exists");
    // The name is given in another case than the stored one, and the section, the subkey and the
    // list entry must all be found by it.
    RemoveDsn("old", dkUser);
    // The list's header stays even when its last entry is gone.
    EXPECT_EQ(UserFile(), "[ODBC Data Sources]\n\n");
    EXPECT_FALSE(DsnExists("Old", dkUser));
    // No source is left in the file now, and the failure is worded differently from that for
    // Nobody above, when the file still held Old.
    EXPECT_EQ(MessageOf<Exception>([] { RemoveDsn("Old", dkUser); }), "Can't remove Data Source \"Old\"");
}

} // namespace
} // namespace korvo
