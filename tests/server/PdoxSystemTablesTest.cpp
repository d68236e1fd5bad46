// The system tables on the Paradox driver: every table is created and reads
// back as defined, required flags included. Three columns are longer than a
// Paradox field: a String(256) is made a memo, and Binary(250) columns keep
// the 240-byte leader a record has room for (a blob's length is not limited
// by its leader).
#include <gtest/gtest.h>

#include "db/ZeDbDrivers.h"
#include "server/CreateSysTables.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

struct PdoxMadeAs {
    std::string_view Table, Field;
    TZeDbDataType Type;
    int32_t Size;
};
constexpr PdoxMadeAs kPdoxMadeAs[] = {
    {"KORVO_RASTERS", "FILENAME", zdtMemo, 240},
    {"KORVO_STYLES", "DATA", zdtBinary, 240},
    {"KORVO_SEMTABLS", "REFBOOKFIELD", zdtBinary, 240},
};

TEST(PdoxSystemTables, EveryTableIsCreatedAndReadsBackAsDefined) {
    test::TempDir folder;
    const ComPtr<IZeDb> db = DriverList().CreateDbConnection(
        R"(<driver name="BDE.Paradox"><param name="folder">)" + folder.Path().string() + "</param></driver>",
        true);
    size_t adjusted = 0;
    for (const TKorvoTableDef& table : SystemTableDefs()) {
        const std::string name(table.Name);
        TTableDef expected;
        expected.Name = name;
        for (const TKorvoFieldDef& field : table.Fields) {
            TZeDbFieldDef def{std::string(field.Name), FieldKindToDataType(field.Kind), field.Size, field.Required};
            for (const PdoxMadeAs& made : kPdoxMadeAs)
                if (made.Table == table.Name && made.Field == field.Name) {
                    def.DataType = made.Type;
                    def.Size = made.Size;
                    ++adjusted;
                }
            expected.Fields.Add().FromRecord(def);
        }
        for (const TKorvoIndexDef& index : table.Indexes)
            expected.Indexes.Add().FromRecord(TZeDbIndexDef{"", std::string(index.Fields),
                                                            (index.Options & ioPrimary) != 0,
                                                            (index.Options & ioUnique) != 0});
        CreateSystemTable(*db, name, table.Fields, table.Indexes);
        const ComPtr<IZeDbTableDef> fresh = db->GetTableDef(name);
        TTableDef read;
        read.Name = name;
        for (int32_t i = 0; i < fresh->GetFieldCount(); ++i)
            read.Fields.Add().FromRecord(fresh->GetField(i));
        for (int32_t i = 0; i < fresh->GetIndexCount(); ++i)
            read.Indexes.Add().FromRecord(fresh->GetIndex(i));
        EXPECT_EQ(read.Compare(expected, false), TTableModificationInfo{}) << name;
    }
    EXPECT_EQ(adjusted, std::size(kPdoxMadeAs));
    db->Close();
}

} // namespace
} // namespace korvo
