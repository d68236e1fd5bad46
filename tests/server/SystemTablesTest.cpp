// The system tables of a new GIS database on a real SQLite file: the schema
// read back through the driver and from SQLite's catalogue, the first rows,
// and the kinds of the definition records.
#include "server/CreateSysTables.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "server/KorvoDbTestSupport.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::KorvoDbFile;

// 32 capital hex digits in groups of 8, 4, 4, 4 and 12, with four dashes and two braces: 38
// characters. regex_match needs the whole text to fit, so anything before or after the braces
// fails, as do lower-case digits.
bool IsBracedGuid(const std::string& text) {
    static const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    return std::regex_match(text, guid);
}

TEST(KorvoTables, FieldKindsMapToDriverTypes) {
    // Several kinds share a driver type: the integers up to 32 bits become zdtInteger and both
    // 64-bit kinds zdtInt64, so a kind cannot be recovered from its column. The numbers 0, 17 and
    // 255 stand for no usable kind and must give zdtNone.
    const struct {
        uint8_t kind;
        TZeDbDataType type;
    } cases[] = {
        {0, zdtNone},
        {fkBoolean, zdtBoolean},
        {fkShortInt, zdtInteger},
        {fkByte, zdtInteger},
        {fkSmallInt, zdtInteger},
        {fkWord, zdtInteger},
        {fkInteger, zdtInteger},
        {fkCardinal, zdtInteger},
        {fkInt64, zdtInt64},
        {fkUInt64, zdtInt64},
        {fkSingle, zdtFloat},
        {fkDouble, zdtFloat},
        {fkCurrency, zdtCurrency},
        {fkDateTime, zdtDateTime},
        {fkString, zdtString},
        {fkMemo, zdtMemo},
        {fkBytes, zdtBinary},
        {17, zdtNone},
        {255, zdtNone},
    };
    // The kind is printed as an int because a uint8_t would come out as a character.
    for (const auto& c : cases)
        EXPECT_EQ(FieldKindToDataType(c.kind), c.type) << int(c.kind);
}

TEST(KorvoTables, TheListHoldsTwentySevenTablesWithPrimaryFirstIndexes) {
    // Fatal when wrong, because the position 23 is read next. That table is the last one
    // CreateSystemTables makes; the three after it have creators of their own.
    ASSERT_EQ(SystemTableDefs().size(), 27u);
    EXPECT_EQ(SystemTableDefs().front().Name, "KORVO_DBINFO");
    EXPECT_EQ(SystemTableDefs()[23].Name, "KORVO_MODULES");
    EXPECT_EQ(SystemTableDefs().back().Name, "KORVO_COORDSYSTEM_TRANSFORMS");
    for (const TKorvoTableDef& table : SystemTableDefs()) {
        ASSERT_FALSE(table.Indexes.empty()) << table.Name;
        // Index 0 must be the primary key and the others plain. The read-back test below counts on
        // this when it turns the number in an index name into a position in the list.
        EXPECT_EQ(table.Indexes[0].Options, ioPrimary | ioUnique) << table.Name;
        for (size_t i = 1; i < table.Indexes.size(); ++i)
            EXPECT_EQ(table.Indexes[i].Options, 0) << table.Name;
    }
    // The lookup wants the full name with its prefix, and an unknown name throws.
    EXPECT_THROW(SystemTableDef("DBINFO"), EInvalidArgument);
}

class NewDatabase : public ::testing::Test {
protected:
    // Runs anew for each test on a fresh file. The texts are the database caption and the first
    // user's password; both are Cyrillic, so FirstRows also shows that UTF-8 gets through
    // unchanged.
    void SetUp() override { CreateSystemTables(file.Db(), "Карта города", "сохранённый"); }

    KorvoDbFile file;
};

// Through the driver: every column (order, type, size, required) and every
// index of tables 1 to 24 as the list defines them, as SQLite spells them
// (sizes only on String columns; non-primary indexes named "<table>_<n>").
TEST_F(NewDatabase, EveryTableReadsBackAsListed) {
    IZeDb& db = file.Db();
    for (size_t t = 0; t < SystemTableDefs().size(); ++t) {
        const TKorvoTableDef& table = SystemTableDefs()[t];
        const std::string name(table.Name);
        SCOPED_TRACE(name);
        // The positions 0 to 23 must exist and 24 to 26 must not: those are left to their own
        // creators.
        EXPECT_EQ(db.TableExists(name), t < 24);
        if (t >= 24) continue;

        const ComPtr<IZeDbTableDef> def = db.GetTableDef(name);
        // Fatal when wrong, since the loop below asks the definition for fields by the positions
        // of the list.
        ASSERT_EQ(def->GetFieldCount(), int32_t(table.Fields.size()));
        for (size_t i = 0; i < table.Fields.size(); ++i) {
            const TKorvoFieldDef& field = table.Fields[i];
            const TZeDbDataType type = FieldKindToDataType(field.Kind);
            // Only String columns read back with a size, so a size listed for another kind is
            // expected as 0.
            const int32_t size = type == zdtString ? field.Size : 0;
            EXPECT_EQ(def->GetField(int32_t(i)),
                      (TZeDbFieldDef{std::string(field.Name), type, size, field.Required}));
        }

        ASSERT_EQ(def->GetIndexCount(), int32_t(table.Indexes.size()));
        int32_t plain = 0;
        // No order is assumed for the indexes the driver returns: the primary one is known by its
        // flag and the others by the number in their names.
        for (int32_t i = 0; i < def->GetIndexCount(); ++i) {
            const TZeDbIndexDef index = def->GetIndex(i);
            if (index.Primary) {
                EXPECT_TRUE(index.Unique);
                EXPECT_EQ(index.Fields, table.Indexes[0].Fields);
                continue;
            }
            ++plain;
            EXPECT_FALSE(index.Unique) << index.Name;
            // Skips the table name and the underscore. Numbering starts at 0 after the primary
            // index, so KORVO_PROJMAPS_1 is Indexes[2] of the list.
            const int32_t n = std::stoi(index.Name.substr(name.size() + 1));
            // stoi stops at the first character that is not a digit, so the name is built again
            // from the number to catch anything after it.
            EXPECT_EQ(index.Name, name + "_" + std::to_string(n));
            EXPECT_EQ(index.Fields, table.Indexes[size_t(n) + 1].Fields) << index.Name;
        }
        // The total already matches the list, so one fewer plain index means exactly one primary.
        EXPECT_EQ(plain, int32_t(table.Indexes.size()) - 1);
    }
}

// Straight from SQLite's catalogue, independently of the definition reader.
TEST_F(NewDatabase, TheCatalogueShowsTheSqliteSpelling) {
    // The 24 names sorted. KORVO_LOGS and the two coordinate system tables are not among them.
    EXPECT_EQ(file.Tables(), "KORVO_ACL,KORVO_ADDONDAT,KORVO_AREAS,KORVO_DBINFO,KORVO_IDMAPER,KORVO_LAYERS,"
                             "KORVO_LINKS,KORVO_MAPS,KORVO_MODULES,KORVO_OBJINFO,KORVO_PREFS,KORVO_PROJECTS,"
                             "KORVO_PROJMAPS,KORVO_RASTERS,KORVO_RASTMAPS,KORVO_REFBOOKS,KORVO_RELATION,"
                             "KORVO_SECTORS,KORVO_SEMTABLS,KORVO_STYLES,KORVO_THEMES,KORVO_USERGRPS,"
                             "KORVO_USERS,KORVO_USR_GRP");
    EXPECT_EQ(file.Columns("KORVO_ACL"),
              "OBJECTID VARCHAR(12) NOT NULL, SUBCLASSID VARCHAR(12) NOT NULL, USERID VARCHAR(12) NOT NULL, "
              "USERKIND INTEGER, SETOPERATIONS INTEGER, CLEAROPERATIONS INTEGER");
    EXPECT_EQ(file.Columns("KORVO_DBINFO"),
              "DBID VARCHAR(64) NOT NULL, DBCAPTION VARCHAR(200), IDGROUP INTEGER, "
              "IDNUMBER INTEGER, VERSION INTEGER");
    EXPECT_EQ(file.Columns("KORVO_PREFS"), "USERID VARCHAR(12) NOT NULL, PROJECTID VARCHAR(12) NOT NULL, "
                                           "OBJECTID VARCHAR(12) NOT NULL, KEYNAME VARCHAR(100) NOT NULL, "
                                           "DATA VARCHAR(100)");
    EXPECT_EQ(file.Columns("KORVO_STYLES"),
              "ID VARCHAR(12) NOT NULL, LAYERID VARCHAR(12), STYLENAME VARCHAR(65), "
              "DATA BLOB");
    EXPECT_EQ(file.Columns("KORVO_IDMAPER"),
              "IDCLASS INTEGER NOT NULL, LOCALID INTEGER NOT NULL, GLOBALID VARCHAR(38) NOT NULL");
    // The key is a clause of the table, not a separate CREATE INDEX. SQLite then makes the index
    // itself and keeps no SQL text for it, which the queries below use to tell the two sorts of
    // index apart.
    EXPECT_EQ(
        file.Scalar("SELECT sql FROM sqlite_master WHERE name = 'KORVO_LINKS'"),
        "CREATE TABLE [KORVO_LINKS] ( [OBJECT1ID] VARCHAR(12) NOT NULL, [OBJECT2ID] VARCHAR(12) NOT NULL, "
        "PRIMARY KEY ([OBJECT1ID],[OBJECT2ID]))");

    // Secondary indexes with their columns; the primary keys are SQLite's own.
    EXPECT_EQ(
        file.Rows("SELECT m.name, i.name FROM sqlite_master m, pragma_index_info(m.name) i "
                  "WHERE m.type = 'index' AND m.sql IS NOT NULL AND m.tbl_name IN "
                  "('KORVO_LINKS', 'KORVO_PROJMAPS', 'KORVO_USR_GRP', 'KORVO_MODULES') ORDER BY m.name"),
        "KORVO_LINKS_0|OBJECT2ID\nKORVO_MODULES_0|MODULEID\nKORVO_PROJMAPS_0|PROJECTID\n"
        "KORVO_PROJMAPS_1|PLANEID\nKORVO_USR_GRP_0|USERID");
    // A missing SQL text picks out the index behind the primary key. The order of its columns
    // matters, as SQLite can search by the leading ones alone: OBJECTID without USERID, but not
    // the reverse.
    EXPECT_EQ(
        file.Rows("SELECT name FROM pragma_index_info((SELECT name FROM sqlite_master WHERE type = 'index' "
                  "AND tbl_name = 'KORVO_ACL' AND sql IS NULL))"),
        "OBJECTID\nSUBCLASSID\nUSERID");
}

TEST_F(NewDatabase, FirstRows) {
    const std::string info =
        file.Rows("SELECT DBID, DBCAPTION, IDGROUP, IDNUMBER, VERSION FROM KORVO_DBINFO");
    // Sizes are in bytes, so the Cyrillic caption counts two per letter on both sides. The check
    // is fatal because substr(38) below needs a text that long.
    ASSERT_EQ(info.size(), 38 + std::string("|Карта города|1|1000|265").size()) << info;
    // The identifier is new for each database, so just its form can be checked; the rest of the
    // row is fixed. The counter value 1000 is what the first generated record identifier follows.
    EXPECT_TRUE(IsBracedGuid(info.substr(0, 38))) << info;
    EXPECT_EQ(info.substr(38), "|Карта города|1|1000|265");

    EXPECT_EQ(file.Rows("SELECT * FROM KORVO_USERS"),
              "000000000003|Администратор|Администратор базы данных||сохранённый");
    EXPECT_EQ(file.Rows("SELECT * FROM KORVO_USERGRPS"),
              "000000000004|Администраторы|Администраторы базы данных");
    // The first user and the first group both exist, but no row links them.
    EXPECT_EQ(file.Scalar("SELECT count(*) FROM KORVO_USR_GRP"), "0");
    // The first KORVO_IDMAPER row is the open routine's.
    EXPECT_EQ(file.Scalar("SELECT count(*) FROM KORVO_IDMAPER"), "0");
}

TEST(SystemTables, TheFirstUserPasswordIsEmptyByDefaultAndDatabasesGetTheirOwnIds) {
    KorvoDbFile first;
    KorvoDbFile second;
    CreateSystemTables(first.Db(), "A");
    CreateSystemTables(second.Db(), "B");
    EXPECT_EQ(first.Scalar("SELECT USERPASSWORD FROM KORVO_USERS"), "");
    // An empty text and NULL are different in SQL: typeof would give "null" if the password had
    // been left out of the row.
    EXPECT_EQ(first.Scalar("SELECT typeof(USERPASSWORD) FROM KORVO_USERS"), "text");
    const std::string id1 = first.Scalar("SELECT DBID FROM KORVO_DBINFO");
    const std::string id2 = second.Scalar("SELECT DBID FROM KORVO_DBINFO");
    EXPECT_TRUE(IsBracedGuid(id1)) << id1;
    EXPECT_TRUE(IsBracedGuid(id2)) << id2;
    EXPECT_NE(id1, id2);
}

TEST(SystemTables, CreationStopsAtTheFirstDriverError) {
    KorvoDbFile file;
    // A table of this name is already there, so creating KORVO_PREFS fails when its turn comes.
    file.Exec({"CREATE TABLE KORVO_PREFS (X INTEGER)"});
    EXPECT_THROW(CreateSystemTables(file.Db(), "A"), EZeDbException);
    // Nothing here rolls back: the tables made before stay.
    EXPECT_EQ(file.Scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "18");
    // The table that was in the way is left as it was, neither replaced nor given new columns.
    EXPECT_EQ(file.Columns("KORVO_PREFS"), "X INTEGER");
}

// Starts from an empty file, so these three creators are shown to work without the other system
// tables.
TEST(SystemTables, TheOtherTablesAreMadeByTheirOwnCreators) {
    KorvoDbFile file;
    CreateLogsTable(file.Db());
    CreateCoordSystemsTable(file.Db());
    CreateCoordSystemTransformsTable(file.Db());
    EXPECT_EQ(file.Columns("KORVO_LOGS"),
              "IDMAJOR INTEGER NOT NULL, IDMINOR INTEGER NOT NULL, EVENTTIME TIMESTAMP, USER_IP VARCHAR(15), "
              "USER_HOST VARCHAR(255), USER_ID VARCHAR(12), USER_NAME VARCHAR(255), STORAGE INTEGER, "
              "OPERATION INTEGER, OBJECTID VARCHAR(12), DETAILS VARCHAR(255)");
    EXPECT_EQ(
        file.Columns("KORVO_COORDSYSTEM_TRANSFORMS"),
        "ID VARCHAR(12) NOT NULL, COORDSYSTEM1ID VARCHAR(12) NOT NULL, COORDSYSTEM2ID VARCHAR(12) NOT NULL, "
        "DATA BLOB");
    // Indexes without SQL text belong to primary keys and are left out. The two that remain are
    // both of the transforms table, so the other two have no secondary index. The inner ORDER BY
    // is there to list the names in a fixed order.
    EXPECT_EQ(
        file.Scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                    "AND sql IS NOT NULL ORDER BY name)"),
        "KORVO_COORDSYSTEM_TRANSFORMS_0,KORVO_COORDSYSTEM_TRANSFORMS_1");
}

} // namespace
} // namespace korvo
