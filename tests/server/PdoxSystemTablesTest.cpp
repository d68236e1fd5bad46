// The system tables on the Paradox driver: every table whose sizes Paradox
// can hold is created, read back, and compares equal to its definition (the
// required flags aside: the engine keeps none); the others fail at creation
// naming the table.
#include <gtest/gtest.h>

#include "db/ZeDbDrivers.h"
#include "server/CreateSysTables.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

TEST(PdoxSystemTables, EveryTableParadoxCanHoldReadsBackWithoutChange) {
    test::TempDir folder;
    const ComPtr<IZeDb> db = DriverList().CreateDbConnection(
        R"(<driver name="BDE.Paradox"><param name="folder">)" + folder.Path().string() + "</param></driver>",
        true);
    std::vector<std::string> refused;
    for (const TKorvoTableDef& table : SystemTableDefs()) {
        const std::string name(table.Name);
        TTableDef expected;
        expected.Name = name;
        for (const TKorvoFieldDef& field : table.Fields)
            expected.Fields.Add().FromRecord(
                TZeDbFieldDef{std::string(field.Name), FieldKindToDataType(field.Kind), field.Size, false});
        for (const TKorvoIndexDef& index : table.Indexes)
            expected.Indexes.Add().FromRecord(TZeDbIndexDef{"", std::string(index.Fields),
                                                            (index.Options & ioPrimary) != 0,
                                                            (index.Options & ioUnique) != 0});
        try {
            CreateSystemTable(*db, name, table.Fields, table.Indexes);
        } catch (const Exception& error) {
            EXPECT_NE(error.Message().find("\r\nТаблица: " + name), std::string::npos) << error.Message();
            EXPECT_FALSE(db->TableExists(name));
            refused.push_back(name);
            continue;
        }
        const ComPtr<IZeDbTableDef> fresh = db->GetTableDef(name);
        TTableDef read;
        read.Name = name;
        for (int32_t i = 0; i < fresh->GetFieldCount(); ++i)
            read.Fields.Add().FromRecord(fresh->GetField(i));
        for (int32_t i = 0; i < fresh->GetIndexCount(); ++i)
            read.Indexes.Add().FromRecord(fresh->GetIndex(i));
        EXPECT_EQ(read.Compare(expected, false), TTableModificationInfo{}) << name;
    }
    // A String(256) and two Binary(250) columns.
    EXPECT_EQ(refused, (std::vector<std::string>{"KORVO_RASTERS", "KORVO_STYLES", "KORVO_SEMTABLS"}));
    db->Close();
}

} // namespace
} // namespace korvo
