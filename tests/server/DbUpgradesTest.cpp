// Database versions and upgrades on real SQLite files: the version states,
// new databases, the chain from version 257 and the conversion of the two
// oldest formats on databases the tests build by hand with the old names,
// and the rollback of an upgrade that fails part-way.
#include "server/DbUpgrades.h"

#include <gtest/gtest.h>

#include <string>

#include "server/CreateSysTables.h"
#include "server/KorvoDbTestSupport.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::KorvoDbFile;
using test::MessageOf;

// Builds old databases by hand, runs them through OpenOrCreateKorvoDb and reads tables, columns
// and rows back as text to compare with literals. Each case uses a new KorvoDbFile, so no test
// depends on another. InfoTable and InfoRow supply the info table that decides the version state;
// BuildOldDatabase and BuildOldestDatabase add the rest of an old layout under the old names. The
// refusal and failure tests take the schema first and compare it afterwards, which shows that
// nothing was left half done. The values planted by the builders, such as this DBID, come back in
// the expectations, so a change to one needs a change to the other.
const std::string kGuid = "{8C5D3E9A-1B2C-4D3E-8F40-A1B2C3D4E5F6}";

// The tables of every upgraded database, in name order.
const char* const kUpgradedTables =
    "KORVO_ACL,KORVO_ADDONDAT,KORVO_AREAS,KORVO_COORDSYSTEMS,KORVO_COORDSYSTEM_TRANSFORMS,"
    "KORVO_DBINFO,KORVO_IDMAPER,KORVO_LAYERS,KORVO_LINKS,KORVO_MAPS,KORVO_MODULES,"
    "KORVO_OBJINFO,KORVO_PREFS,KORVO_PROJECTS,KORVO_PROJMAPS,KORVO_RASTERS,"
    "KORVO_RASTMAPS,KORVO_REFBOOKS,KORVO_RELATION,KORVO_SECTORS,KORVO_SEMTABLS,"
    "KORVO_STYLES,KORVO_THEMES,KORVO_USERGRPS,KORVO_USERS,KORVO_USR_GRP";

// The column order matters: InfoRow inserts by position, without a column list. The table name is
// a parameter because the same layout is needed under both the old name DBINFO and the new name
// KORVO_DBINFO.
std::string InfoTable(std::string_view name) {
    return "CREATE TABLE " + std::string(name) +
           " (DBID VARCHAR(64) NOT NULL, DBCAPTION VARCHAR(255), IDGROUP INTEGER, IDNUMBER INTEGER, "
           "VERSION INTEGER, PRIMARY KEY (DBID))";
}

// Group 3 and number 2000 are planted to be recognised later: the upgrade of version 257 must keep
// both and must use the 3 as LOCALID of the first KORVO_IDMAPER row. The version goes in
// unchecked, so a test can store one that the code under test refuses.
std::string InfoRow(std::string_view table, int32_t version) {
    return "INSERT INTO " + std::string(table) + " VALUES ('" + kGuid + "', 'Старая', 3, 2000, " +
           std::to_string(version) + ")";
}

// The tables every version from 257 to 264 has, with the old table and
// column names, a row in some of them, and the info table at version.
// Without: a table left out.
void BuildOldDatabase(const KorvoDbFile& file, int32_t version, const std::string& without = "") {
    // The names in mixed case (Name, Type, Data, Alias, Password) are the ones the upgrade has to
    // rename. RASTMAPS has no COLOR, and there is no THEMES, COORDSYSTEMS, COORDSYSTEM_TRANSFORMS,
    // IDMAPER or MODULES table, so the 20 tables here and DBINFO must grow to the 26 of
    // kUpgradedTables.
    const std::pair<const char*, const char*> tables[] = {
        {"PROJECTS", "ID VARCHAR(12) NOT NULL, Name VARCHAR(129), GPID VARCHAR(12), PRIMARY KEY (ID)"},
        {"PROJMAPS", "ID VARCHAR(12) NOT NULL, PROJECTID VARCHAR(12), PLANEID VARCHAR(12), PRIMARY KEY (ID)"},
        {"AREAS", "ID VARCHAR(12) NOT NULL, Name VARCHAR(65), BOUNDSL FLOAT, PRIMARY KEY (ID)"},
        {"MAPS",
         "ID VARCHAR(12) NOT NULL, GPID VARCHAR(12), Name VARCHAR(65), Type INTEGER, VISIBLEMIN FLOAT, "
         "VISIBLEMAX FLOAT, PRIMARY KEY (ID)"},
        {"RASTMAPS", "ID VARCHAR(12) NOT NULL, OFFSETX FLOAT, PRIMARY KEY (ID)"},
        {"RASTERS", "ID VARCHAR(12) NOT NULL, PLANEID VARCHAR(12), PRIMARY KEY (ID)"},
        {"LAYERS", "ID VARCHAR(12) NOT NULL, PLANEID VARCHAR(12), Name VARCHAR(129), VISIBLEMIN FLOAT, "
                   "VISIBLEMAX FLOAT, PRIMARY KEY (ID)"},
        {"STYLES",
         "ID VARCHAR(12) NOT NULL, LAYERID VARCHAR(12), Name VARCHAR(65), Data BLOB, PRIMARY KEY (ID)"},
        {"SEMTABLS", "ID VARCHAR(12) NOT NULL, LAYERID VARCHAR(12), Name VARCHAR(65), TABLENAME VARCHAR(65), "
                     "PRIMARY KEY (ID)"},
        {"RELATION", "ID VARCHAR(12) NOT NULL, Name VARCHAR(64), PRIMARY KEY (ID)"},
        {"SECTORS", "ID VARCHAR(12) NOT NULL, LAYERID VARCHAR(12), PRIMARY KEY (ID)"},
        {"OBJINFO", "ID VARCHAR(12) NOT NULL, LAYERID VARCHAR(12), SECTORID VARCHAR(12), PRIMARY KEY (ID)"},
        {"REFBOOKS", "ID VARCHAR(12) NOT NULL, Name VARCHAR(65), Alias VARCHAR(65), Type INTEGER, "
                     "PRIMARY KEY (ID)"},
        {"LINKS", "OBJECT1ID VARCHAR(12) NOT NULL, OBJECT2ID VARCHAR(12) NOT NULL, "
                  "PRIMARY KEY (OBJECT1ID, OBJECT2ID)"},
        {"ADDONDAT", "KEYNAME VARCHAR(250) NOT NULL, Data BLOB, PRIMARY KEY (KEYNAME)"},
        {"PREFS",
         "USERID VARCHAR(12) NOT NULL, PROJECTID VARCHAR(12) NOT NULL, OBJECTID VARCHAR(12) NOT NULL, "
         "KEYNAME VARCHAR(100) NOT NULL, DATA VARCHAR(100), PRIMARY KEY (USERID, PROJECTID, OBJECTID, "
         "KEYNAME)"},
        {"USERS", "ID VARCHAR(12) NOT NULL, Name VARCHAR(50), FULLNAME VARCHAR(50), DESCRIPTION VARCHAR(50), "
                  "Password VARCHAR(50), PRIMARY KEY (ID)"},
        {"USERGRPS", "ID VARCHAR(12) NOT NULL, Name VARCHAR(50), DESCRIPTION VARCHAR(50), PRIMARY KEY (ID)"},
        {"USR_GRP",
         "GROUPID VARCHAR(12) NOT NULL, USERID VARCHAR(12) NOT NULL, PRIMARY KEY (GROUPID, USERID)"},
        {"ACL",
         "OBJECTID VARCHAR(12) NOT NULL, SUBCLASSID VARCHAR(12) NOT NULL, USERID VARCHAR(12) NOT NULL, "
         "ISGROUP BOOLEAN, OPERATIONMASK INTEGER, RESTRICTIONTYPE INTEGER, "
         "PRIMARY KEY (OBJECTID, SUBCLASSID, USERID)"},
    };
    // The info table is made apart from the list, so the without argument cannot leave it out.
    file.Exec({InfoTable("DBINFO"), InfoRow("DBINFO", version)});
    for (const auto& [name, columns] : tables) {
        // The comparison is by content, because without is a std::string. Its default, the empty
        // string, equals no table name, so all tables are made.
        if (name != without) file.Exec({"CREATE TABLE " + std::string(name) + " (" + columns + ")"});
    }
    // These statements need PROJECTS, MAPS, STYLES, REFBOOKS, USERS and ACL, so none of those can
    // be the table left out; RELATION can, as nothing here touches it. The four ACL rows share the
    // mask 5 and differ in RESTRICTIONTYPE (0, 1, 2 and 7), one for each outcome of the
    // conversion.
    file.Exec({
        "CREATE INDEX MAPS_0 ON MAPS (GPID)",
        "INSERT INTO PROJECTS VALUES ('000100000001', 'Проект', NULL)",
        "INSERT INTO MAPS VALUES ('000100000002', '000100000003', 'Карта', 2, 1000, 0)",
        "INSERT INTO STYLES VALUES ('000100000004', NULL, 'Стиль', x'0102')",
        "INSERT INTO REFBOOKS VALUES ('000100000005', 'Справочник', 'ALIAS', 1)",
        "INSERT INTO USERS VALUES ('000100000006', 'Иванов', NULL, NULL, 'digest')",
        "INSERT INTO ACL VALUES ('000100000001', 'NOID', '000100000006', 1, 5, 0)",
        "INSERT INTO ACL VALUES ('000100000002', 'NOID', '000100000006', 0, 5, 1)",
        "INSERT INTO ACL VALUES ('000100000003', 'NOID', '000100000006', 0, 5, 2)",
        "INSERT INTO ACL VALUES ('000100000004', 'NOID', '000100000006', 0, 5, 7)",
    });
}

// ---- version states

TEST(DbVersionState, ByTablesAndStoredVersion) {
    // The info table's name and the stored number both count. With DBINFO or KORVO_DBINFO the
    // number decides: 265 is current under either name. The bit 0x1000 is left out of the
    // comparison, so 265 | 0x1000 = 4361 is still current.
    const struct {
        // The empty name stands for a database without any table.
        const char* table;
        // For GISDBINFO and CONFIG the number is not stored anywhere; it shows up in the trace
        // text alone.
        int32_t version; // -1: an empty info table
        int32_t state;
    } cases[] = {
        {"", 0, dvsNoDatabase},
        {"GISDBINFO", 0, dvsNeedsUpgrade},
        {"CONFIG", 0, dvsNeedsConfigConversion},
        {"KORVO_DBINFO", 265, dvsCurrent},
        {"KORVO_DBINFO", 265 | 0x1000, dvsCurrent},
        {"KORVO_DBINFO", 266, dvsNewer},
        {"KORVO_DBINFO", 257, dvsNeedsUpgrade},
        {"DBINFO", 264, dvsNeedsUpgrade},
        {"DBINFO", 265, dvsCurrent},
    };
    // A new database for each case, since a table left from the case before would change the
    // state.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.version));
        KorvoDbFile file;
        // The string_view makes this a comparison of characters; == on the bare pointers would
        // compare addresses. One dummy column is enough for these two tables, because their
        // presence alone gives the state.
        if (std::string_view(c.table) == "GISDBINFO" || std::string_view(c.table) == "CONFIG")
            file.Exec({"CREATE TABLE " + std::string(c.table) + " (X INTEGER)"});
        else if (*c.table != '\0')
            file.Exec({InfoTable(c.table), InfoRow(c.table, c.version)});
        // The state is read from the tables as they stand; nothing has been opened or upgraded
        // before this call.
        EXPECT_EQ(GetDbVersionState(file.Db()), c.state);
    }
}

// ReadDbVersion returns the stored number without judging it, while GetDbVersionState raises for a
// number below the known ones. The two are checked side by side to keep that division of work.
TEST(DbVersionState, VersionsBelowTheKnownOnesAndEmptyInfoTablesAreRefused) {
    KorvoDbFile old;
    old.Exec({InfoTable("KORVO_DBINFO"), InfoRow("KORVO_DBINFO", 200)});
    EXPECT_EQ(ReadDbVersion(old.Db(), "KORVO_DBINFO"), 200);
    EXPECT_EQ(MessageOf<Exception>([&] { GetDbVersionState(old.Db()); }), BadDbVersionText);

    // An info table without a row reads as version 0. That falls below the known versions too, so
    // it ends in the same refusal and is not taken for a missing database.
    KorvoDbFile empty;
    empty.Exec({InfoTable("DBINFO")});
    EXPECT_EQ(ReadDbVersion(empty.Db(), "DBINFO"), 0);
    EXPECT_EQ(MessageOf<Exception>([&] { GetDbVersionState(empty.Db()); }), BadDbVersionText);
}

// ---- open or create

TEST(OpenOrCreateKorvoDb, CreatesANewDatabaseOnlyWhenAllowed) {
    // Three calls on one file: refused, created, opened again. Their order matters, as each relies
    // on the state the one before has left.
    KorvoDbFile file;
    int32_t version = -1;
    EXPECT_EQ(MessageOf<Exception>([&] { OpenOrCreateKorvoDb(file.Db(), version, false, "Новая"); }),
              DbNotFoundText);
    // Tables gives "<null>" when there is no table, so the refused call has not started a
    // creation.
    EXPECT_EQ(file.Tables(), "<null>");

    // The result true reports a creation; the calls below that open or upgrade an existing
    // database return false.
    EXPECT_TRUE(OpenOrCreateKorvoDb(file.Db(), version, true, "Новая", "пароль"));
    EXPECT_EQ(version, 265);
    // A new database has two tables fewer than the 26 of an upgraded one, so kUpgradedTables
    // cannot be used for this check.
    EXPECT_EQ(file.Scalar("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "24");
    EXPECT_EQ(file.Rows("SELECT DBCAPTION, VERSION FROM KORVO_DBINFO"), "Новая|265");
    // The password argument is found in KORVO_USERS exactly as it was passed in.
    EXPECT_EQ(file.Scalar("SELECT USERPASSWORD FROM KORVO_USERS"), "пароль");
    // The first group row has class 0, local number 1 and a name of 38 characters, the length of a
    // GUID with its braces. The last 1 is SQLite's true: the group's name is a GUID of its own and
    // not a copy of the DBID.
    EXPECT_EQ(
        file.Rows("SELECT IDCLASS, LOCALID, length(GLOBALID), GLOBALID <> (SELECT DBID FROM KORVO_DBINFO) "
                  "FROM KORVO_IDMAPER"),
        "0|1|38|1");
    // Creation runs in a transaction, which must be finished when the call returns, or the
    // caller's next BeginTransaction would meet an open one.
    EXPECT_FALSE(file.Db().GetInTransaction());

    // Opened again: nothing to do.
    const std::string schema = file.Schema();
    // The schema text does not show rows, so the group rows are kept separately. A second row or a
    // freshly made GUID on reopening would show in this comparison.
    const std::string idmaper = file.Rows("SELECT * FROM KORVO_IDMAPER");
    EXPECT_FALSE(OpenOrCreateKorvoDb(file.Db(), version, false, "Другая"));
    EXPECT_EQ(version, 265);
    EXPECT_EQ(file.Schema(), schema);
    EXPECT_EQ(file.Rows("SELECT * FROM KORVO_IDMAPER"), idmaper);
}

// With no info table the file counts as having no database, so creation starts and then collides
// with the KORVO_MODULES table that is already there. Finding that table alone afterwards proves
// that the tables made before the collision were rolled back.
TEST(OpenOrCreateKorvoDb, ACreationThatFailsLeavesNothingBehind) {
    KorvoDbFile file;
    file.Exec({"CREATE TABLE KORVO_MODULES (X INTEGER)"});
    int32_t version = 0;
    EXPECT_THROW(OpenOrCreateKorvoDb(file.Db(), version, true, "Новая"), EZeDbException);
    EXPECT_EQ(file.Tables(), "KORVO_MODULES");
    EXPECT_FALSE(file.Db().GetInTransaction());
}

// Creation is allowed in this call, yet a database with a version out of range must be refused and
// not be built anew over the old one. The unchanged schema shows that the refusal comes without
// any alteration.
TEST(OpenOrCreateKorvoDb, VersionsOutsideTheKnownOnesAreRefused) {
    // 200 lies below the known versions and 266 above. 4096 + 266 = 4362 carries the bit 0x1000,
    // without which it is 266 again, so the bit does not help a newer version through. The -1 is
    // not stored; it leaves the info table empty.
    for (const int32_t stored : {200, 266, 4096 + 266, -1}) {
        SCOPED_TRACE(stored);
        KorvoDbFile file;
        file.Exec({InfoTable("KORVO_DBINFO")});
        if (stored >= 0) file.Exec({InfoRow("KORVO_DBINFO", stored)});
        const std::string schema = file.Schema();
        int32_t version = 0;
        // For 266 GetDbVersionState answers dvsNewer without raising. It is the opening that turns
        // this state into an error.
        EXPECT_EQ(MessageOf<Exception>([&] { OpenOrCreateKorvoDb(file.Db(), version, true, "Новая"); }),
                  BadDbVersionText);
        EXPECT_EQ(file.Schema(), schema);
    }
}

// The longest chain: an upgrade from 257 passes all later steps in one call. Layout and rows are
// both checked, because a rename that rebuilds a table could get the columns right and lose the
// data.
TEST(OpenOrCreateKorvoDb, Version257PassesThroughEveryStep) {
    KorvoDbFile file;
    BuildOldDatabase(file, 257);
    int32_t version = 0;
    // Creation is not allowed here, which does not prevent an upgrade: the flag matters for a
    // missing database.
    EXPECT_FALSE(OpenOrCreateKorvoDb(file.Db(), version, false, "Другая"));
    EXPECT_EQ(version, 265);

    EXPECT_EQ(file.Tables(), kUpgradedTables);
    // DBID, caption, group and number are those of InfoRow; the version alone has changed. The
    // caption passed to the call is for new databases and must not replace the stored one.
    EXPECT_EQ(file.Rows("SELECT * FROM KORVO_DBINFO"), kGuid + "|Старая|3|2000|265");

    // Renamed columns, with their rows.
    EXPECT_EQ(file.Columns("KORVO_PROJECTS"),
              "ID VARCHAR(12) NOT NULL, PROJECTNAME VARCHAR(129), GPID VARCHAR(12)");
    // BOUNDSL was declared FLOAT and is reported as REAL. The same holds for the other FLOAT
    // columns in the expectations below.
    EXPECT_EQ(file.Columns("KORVO_AREAS"), "ID VARCHAR(12) NOT NULL, AREANAME VARCHAR(65), BOUNDSL REAL");
    EXPECT_EQ(file.Columns("KORVO_MAPS"), "ID VARCHAR(12) NOT NULL, GPID VARCHAR(12), MAPNAME VARCHAR(65), "
                                          "MAPTYPE INTEGER, VISIBLEMIN REAL, VISIBLEMAX REAL");
    EXPECT_EQ(file.Columns("KORVO_LAYERS"),
              "ID VARCHAR(12) NOT NULL, PLANEID VARCHAR(12), LAYERNAME VARCHAR(129), "
              "VISIBLEMIN REAL, VISIBLEMAX REAL");
    // Data becomes DATA, a change of letter case alone. SQLite treats both as the same name in a
    // query, so this comparison of text is what detects a missed rename.
    EXPECT_EQ(file.Columns("KORVO_STYLES"),
              "ID VARCHAR(12) NOT NULL, LAYERID VARCHAR(12), STYLENAME VARCHAR(65), DATA BLOB");
    // Name becomes SEMTABLENAME here, as the table already has a column TABLENAME, which has to
    // stay as it is beside it.
    EXPECT_EQ(
        file.Columns("KORVO_SEMTABLS"),
        "ID VARCHAR(12) NOT NULL, LAYERID VARCHAR(12), SEMTABLENAME VARCHAR(65), TABLENAME VARCHAR(65)");
    EXPECT_EQ(file.Columns("KORVO_RELATION"), "ID VARCHAR(12) NOT NULL, RELATIONNAME VARCHAR(64)");
    EXPECT_EQ(file.Columns("KORVO_REFBOOKS"), "ID VARCHAR(12) NOT NULL, REFBOOKNAME VARCHAR(65), "
                                              "BDEALIAS VARCHAR(65), REFBOOKTYPE INTEGER");
    EXPECT_EQ(file.Columns("KORVO_ADDONDAT"), "KEYNAME VARCHAR(250) NOT NULL, DATA BLOB");
    EXPECT_EQ(file.Columns("KORVO_USERS"),
              "ID VARCHAR(12) NOT NULL, USERNAME VARCHAR(50), FULLNAME VARCHAR(50), "
              "DESCRIPTION VARCHAR(50), USERPASSWORD VARCHAR(50)");
    EXPECT_EQ(file.Columns("KORVO_USERGRPS"),
              "ID VARCHAR(12) NOT NULL, GROUPNAME VARCHAR(50), DESCRIPTION VARCHAR(50)");
    // COLOR was not in the table as built; the chain appends it behind the existing columns.
    EXPECT_EQ(file.Columns("KORVO_RASTMAPS"), "ID VARCHAR(12) NOT NULL, OFFSETX REAL, COLOR INTEGER");
    EXPECT_EQ(file.Rows("SELECT * FROM KORVO_PROJECTS"), "000100000001|Проект|<null>");
    // The scale 1000 stays 1000. Inverting scales belongs to the conversion of the oldest formats
    // and must not happen to a database that starts at 257.
    EXPECT_EQ(file.Rows("SELECT MAPNAME, MAPTYPE, VISIBLEMIN FROM KORVO_MAPS"), "Карта|2|1000.0");
    // The blob is compared through hex, so that its bytes are seen and not a text reading of them.
    EXPECT_EQ(file.Rows("SELECT STYLENAME, hex(DATA) FROM KORVO_STYLES"), "Стиль|0102");
    EXPECT_EQ(file.Rows("SELECT REFBOOKNAME, BDEALIAS, REFBOOKTYPE FROM KORVO_REFBOOKS"),
              "Справочник|ALIAS|1");
    EXPECT_EQ(file.Rows("SELECT USERNAME, USERPASSWORD FROM KORVO_USERS"), "Иванов|digest");

    // The access lists: ISGROUP became USERKIND, mask and restriction type
    // became the operations set and cleared.
    EXPECT_EQ(file.Columns("KORVO_ACL"),
              "OBJECTID VARCHAR(12) NOT NULL, SUBCLASSID VARCHAR(12) NOT NULL, USERID VARCHAR(12) NOT NULL, "
              "USERKIND INTEGER, SETOPERATIONS INTEGER, CLEAROPERATIONS INTEGER");
    // Traced for the mask 5: type 0 sets 5 and clears all other bits (~5 = -6), type 1 sets 5 and
    // clears nothing, type 2 sets nothing and clears 5, and the unknown type 7 does neither.
    // USERKIND takes over the old ISGROUP value, 1 for the first row and 0 for the others.
    EXPECT_EQ(
        file.Rows("SELECT OBJECTID, USERKIND, SETOPERATIONS, CLEAROPERATIONS FROM KORVO_ACL ORDER BY 1"),
        "000100000001|1|5|-6\n000100000002|0|5|0\n000100000003|0|0|5\n000100000004|0|0|0");

    // The tables of the later versions, through the same definitions.
    EXPECT_EQ(file.Columns("KORVO_THEMES"), "ID VARCHAR(12) NOT NULL, LAYERID VARCHAR(12), DATA BLOB");
    EXPECT_EQ(file.Columns("KORVO_COORDSYSTEMS"), "ID VARCHAR(12) NOT NULL, DATA BLOB");
    // The chain has created KORVO_IDMAPER and given it one row, whose local number 3 is the
    // IDGROUP stored by InfoRow.
    EXPECT_EQ(file.Rows("SELECT IDCLASS, LOCALID, length(GLOBALID) FROM KORVO_IDMAPER"), "0|3|38");
    EXPECT_EQ(GetDbVersionState(file.Db()), dvsCurrent);
}

// CreateSystemTables makes the present layout, and the version is then set back by hand. The steps
// from 263 on must cope with tables that already have their new names.
TEST(OpenOrCreateKorvoDb, Version263OnlyGetsTheCurrentVersion) {
    KorvoDbFile file;
    CreateSystemTables(file.Db(), "Карта");
    // CreateSystemTables leaves KORVO_IDMAPER empty, so a row is added by hand. With a known GUID
    // in it, the last check can tell that the row was kept and no second one was added.
    file.Exec({"UPDATE KORVO_DBINFO SET VERSION = 263",
               "INSERT INTO KORVO_IDMAPER VALUES (0, 1, '" + kGuid + "')"});
    const std::string schema = file.Schema();
    int32_t version = 0;
    EXPECT_FALSE(OpenOrCreateKorvoDb(file.Db(), version, false, ""));
    EXPECT_EQ(version, 265);
    EXPECT_EQ(file.Schema(), schema);
    EXPECT_EQ(file.Scalar("SELECT VERSION FROM KORVO_DBINFO"), "265");
    EXPECT_EQ(file.Rows("SELECT * FROM KORVO_IDMAPER"), "0|1|" + kGuid);
}

// All steps must share one fate: if a late one fails, the changes of the earlier ones have to go
// as well. Schema, access rows and version are compared because each could be left changed by
// itself.
TEST(OpenOrCreateKorvoDb, AFailingUpgradeLeavesTheDatabaseAsItWas) {
    KorvoDbFile file;
    // RELATION is left out because BuildOldDatabase puts no rows into it, so the database can
    // still be built and the failure comes during the upgrade.
    BuildOldDatabase(file, 257, "RELATION");
    const std::string schema = file.Schema();
    const std::string acl = file.Rows("SELECT * FROM ACL");
    int32_t version = 0;
    // Step 264 cannot rename the missing table: the driver's error.
    EXPECT_THROW(OpenOrCreateKorvoDb(file.Db(), version, false, ""), EZeDbException);
    EXPECT_FALSE(file.Db().GetInTransaction());
    EXPECT_EQ(file.Schema(), schema);
    EXPECT_EQ(file.Rows("SELECT * FROM ACL"), acl);
    // The query uses the old name DBINFO, so it would also fail if the info table had kept its new
    // name after the rollback.
    EXPECT_EQ(file.Scalar("SELECT VERSION FROM DBINFO"), "257");
    EXPECT_EQ(GetDbVersionState(file.Db()), dvsNeedsUpgrade);

    // The definitions read during the failed upgrade are forgotten: once the
    // table is there, the same database upgrades.
    file.Exec({"CREATE TABLE RELATION (ID VARCHAR(12) NOT NULL, Name VARCHAR(64), PRIMARY KEY (ID))"});
    // This runs on the same connection as the failed attempt, which is the point: a table
    // definition remembered from before the rollback would describe a layout that is no longer
    // there.
    EXPECT_FALSE(OpenOrCreateKorvoDb(file.Db(), version, false, ""));
    EXPECT_EQ(file.Columns("KORVO_RELATION"), "ID VARCHAR(12) NOT NULL, RELATIONNAME VARCHAR(64)");
    EXPECT_EQ(file.Scalar("SELECT VERSION FROM KORVO_DBINFO"), "265");
}

// Version 265 does not mean that opening leaves the database alone. An empty KORVO_IDMAPER and a
// MAPTYPE that is still text are both put right, although no version step applies.
TEST(OpenOrCreateKorvoDb, ACurrentDatabaseGetsItsFirstIdMaperRowAndAnIntegerMapType) {
    KorvoDbFile file;
    CreateSystemTables(file.Db(), "Карта");
    // KORVO_MAPS is dropped and made again with a text MAPTYPE, since SQLite cannot change the
    // type of an existing column. Group 9 differs from the usual 1, so its origin can be
    // recognised in the new row.
    file.Exec({"UPDATE KORVO_DBINFO SET IDGROUP = 9", "DROP TABLE KORVO_MAPS",
               "CREATE TABLE KORVO_MAPS (ID VARCHAR(12) NOT NULL, GPID VARCHAR(12), MAPNAME VARCHAR(65), "
               "MAPTYPE VARCHAR(5), VISIBLEMIN FLOAT, VISIBLEMAX FLOAT, PRIMARY KEY (ID))",
               "INSERT INTO KORVO_MAPS VALUES ('000100000002', NULL, 'Карта', '3', 0.5, 0)"});
    int32_t version = 0;
    EXPECT_FALSE(OpenOrCreateKorvoDb(file.Db(), version, false, ""));
    // The local number is taken from IDGROUP; a fixed 1 would fail here.
    EXPECT_EQ(file.Rows("SELECT IDCLASS, LOCALID FROM KORVO_IDMAPER"), "0|9");
    EXPECT_EQ(file.Columns("KORVO_MAPS"), "ID VARCHAR(12) NOT NULL, GPID VARCHAR(12), MAPNAME VARCHAR(65), "
                                          "MAPTYPE INTEGER, VISIBLEMIN REAL, VISIBLEMAX REAL");
    // The text '3' and the integer 3 print alike, so typeof is needed to show that the value was
    // converted along with the column. VISIBLEMIN is still 0.5: the repair does not touch scales.
    EXPECT_EQ(file.Rows("SELECT MAPTYPE, typeof(MAPTYPE), VISIBLEMIN FROM KORVO_MAPS"), "3|integer|0.5");
}

// ---- the oldest formats

// A database of the oldest formats with their table and column names; the
// info table is GISDBINFO or CONFIG.
void BuildOldestDatabase(const KorvoDbFile& file, const std::string& infoTable) {
    // CONFIG holds just the two numbers, which become IDGROUP and IDNUMBER; DBID and caption have
    // to come from elsewhere. GISDBINFO has all four values. Neither table stores a version, so
    // the format is known by the table's name.
    if (infoTable == "CONFIG")
        file.Exec({"CREATE TABLE CONFIG (SYSTEMID INTEGER, OBJECTID INTEGER)",
                   "INSERT INTO CONFIG VALUES (7, 5000)"});
    else
        file.Exec({"CREATE TABLE GISDBINFO (DBID VARCHAR(64), DBCAPTION VARCHAR(255), IDGROUP INTEGER, "
                   "IDNUMBER INTEGER)",
                   "INSERT INTO GISDBINFO VALUES ('" + kGuid + "', 'Прежняя', 7, 5000)"});
    // PLANES, TABPLANS and ACCESS come out as KORVO_MAPS, KORVO_RASTMAPS and KORVO_ACL. GLOBOBJS,
    // LOCKS, REFINFO, UNDO, USERREG and TOPOLOGY have no successor in kUpgradedTables, so they
    // must be gone afterwards. LINKS is absent here and must be created.
    file.Exec({
        "CREATE TABLE PROJECTS (ID VARCHAR(12) NOT NULL, Name VARCHAR(129), PRIMARY KEY (ID))",
        "CREATE TABLE PROJPLAN (ID VARCHAR(12) NOT NULL, PROJECTID VARCHAR(12), PLANEID VARCHAR(12), "
        "PRIMARY KEY (ID))",
        "CREATE TABLE GP (ID VARCHAR(12) NOT NULL, Name VARCHAR(65), PRIMARY KEY (ID))",
        "CREATE TABLE PLANES (ID VARCHAR(12) NOT NULL, GPID VARCHAR(12), Name VARCHAR(65), Type VARCHAR(5), "
        "VISIBLEMIN FLOAT, VISIBLEMAX FLOAT, PRIMARY KEY (ID))",
        "CREATE TABLE TABPLANS (ID VARCHAR(12) NOT NULL, OFFSETX FLOAT, PRIMARY KEY (ID))",
        "CREATE TABLE TABLETS (ID VARCHAR(12) NOT NULL, PLANEID VARCHAR(12), PRIMARY KEY (ID))",
        "CREATE TABLE LAYERS (ID VARCHAR(12) NOT NULL, PLANEID VARCHAR(12), Name VARCHAR(129), VISIBLEMIN "
        "FLOAT, "
        "VISIBLEMAX FLOAT, PRIMARY KEY (ID))",
        "CREATE TABLE SHAPETEM (ID VARCHAR(12) NOT NULL, Name VARCHAR(65), Data BLOB, PRIMARY KEY (ID))",
        "CREATE TABLE SEMTABLS (ID VARCHAR(12) NOT NULL, Name VARCHAR(65), PRIMARY KEY (ID))",
        "CREATE TABLE RELATION (ID VARCHAR(12) NOT NULL, Name VARCHAR(64), PRIMARY KEY (ID))",
        "CREATE TABLE SECTORS (ID VARCHAR(12) NOT NULL, PRIMARY KEY (ID))",
        "CREATE TABLE OBJINFO (ID VARCHAR(12) NOT NULL, PRIMARY KEY (ID))",
        "CREATE TABLE REFBOOKS (ID VARCHAR(12) NOT NULL, Name VARCHAR(65), PRIMARY KEY (ID))",
        "CREATE TABLE DATAPREF (KEYNAME VARCHAR(250) NOT NULL, Data BLOB, PRIMARY KEY (KEYNAME))",
        "CREATE TABLE PREFS (USERID VARCHAR(12) NOT NULL, KEYNAME VARCHAR(100) NOT NULL, "
        "PRIMARY KEY (USERID, KEYNAME))",
        "CREATE TABLE USERS (ID VARCHAR(12) NOT NULL, Name VARCHAR(50), Password VARCHAR(50), PRIMARY KEY "
        "(ID))",
        "CREATE TABLE USERGRPS (ID VARCHAR(12) NOT NULL, Name VARCHAR(50), PRIMARY KEY (ID))",
        "CREATE TABLE USR_GRP (GROUPID VARCHAR(12) NOT NULL, USERID VARCHAR(12) NOT NULL, "
        "PRIMARY KEY (GROUPID, USERID))",
        "CREATE TABLE ACCESS (ID INTEGER NOT NULL, ObjectID VARCHAR(12), UserOrGroupID VARCHAR(12), "
        "Rights INTEGER, PRIMARY KEY (ID))",
        "CREATE INDEX ACCESS_0 ON ACCESS (ObjectID)",
        "CREATE TABLE GLOBOBJS (X INTEGER)",
        "CREATE TABLE LOCKS (X INTEGER)",
        "CREATE TABLE REFINFO (X INTEGER)",
        "CREATE TABLE UNDO (X INTEGER)",
        "CREATE TABLE USERREG (X INTEGER)",
        "CREATE TABLE TOPOLOGY (X INTEGER)",
        "INSERT INTO PLANES VALUES ('000100000002', NULL, 'Карта', '1', 1000, 0)",
        "INSERT INTO LAYERS VALUES ('000100000007', '000100000002', 'Слой', 0, 250)",
        "INSERT INTO USERS VALUES ('000100000006', 'Иванов', 'digest')",
        "INSERT INTO ACCESS VALUES (1, '000100000001', '000100000006', 5)",
        "INSERT INTO ACCESS VALUES (2, '000100000002', '000100000006', 3)",
    });
}

// Both formats share the tables and differ in the info table, so one body serves both and branches
// where DBID and caption come from different places.
TEST(OpenOrCreateKorvoDb, TheOldestFormatsAreConvertedAndUpgraded) {
    for (const std::string infoTable : {"CONFIG", "GISDBINFO"}) {
        SCOPED_TRACE(infoTable);
        KorvoDbFile file;
        BuildOldestDatabase(file, infoTable);
        // The two formats start from different states, yet the same single call below has to bring
        // both to 265.
        EXPECT_EQ(GetDbVersionState(file.Db()),
                  infoTable == "CONFIG" ? dvsNeedsConfigConversion : dvsNeedsUpgrade);
        int32_t version = 0;
        EXPECT_FALSE(OpenOrCreateKorvoDb(file.Db(), version, false, "Новая"));
        EXPECT_EQ(version, 265);

        // The same list as after the chain from 257: no table of the old formats may survive and
        // none may be missing.
        EXPECT_EQ(file.Tables(), kUpgradedTables);
        // The info table made by the conversion keeps a caption of 255.
        EXPECT_EQ(file.Columns("KORVO_DBINFO"), "DBID VARCHAR(64) NOT NULL, DBCAPTION VARCHAR(255), "
                                                "IDGROUP INTEGER, IDNUMBER INTEGER, VERSION INTEGER");
        const std::string info = file.Rows("SELECT * FROM KORVO_DBINFO");
        if (infoTable == "CONFIG") {
            // The length is asserted first because substr(38) throws on a shorter string. 38 is
            // the length of a GUID with braces; the rest is the caption argument followed by the
            // two numbers from CONFIG and the version.
            ASSERT_EQ(info.size(), 38 + std::string("|Новая|7|5000|265").size()) << info;
            EXPECT_NE(info.substr(0, 38), kGuid);
            EXPECT_EQ(info.substr(38), "|Новая|7|5000|265");
        } else {
            // GISDBINFO had its own DBID and caption, so both are kept and the caption argument is
            // ignored.
            EXPECT_EQ(info, kGuid + "|Прежняя|7|5000|265");
        }

        // ACCESS rebuilt as ACL, then converted to set and clear operations.
        EXPECT_EQ(file.Columns("KORVO_ACL"),
                  "OBJECTID VARCHAR(12) NOT NULL, SUBCLASSID VARCHAR(12) NOT NULL, "
                  "USERID VARCHAR(12) NOT NULL, SETOPERATIONS INTEGER, "
                  "CLEAROPERATIONS INTEGER");
        // The old rights go through the same arithmetic as restriction type 0: 5 gives 5 and ~5 =
        // -6, 3 gives 3 and ~3 = -4. ACCESS has no column for a subclass, so NOID is filled in,
        // and there is no USERKIND because there was no ISGROUP to make it from.
        EXPECT_EQ(file.Rows("SELECT * FROM KORVO_ACL ORDER BY OBJECTID"),
                  "000100000001|NOID|000100000006|5|-6\n000100000002|NOID|000100000006|3|-4");
        // Columns does not show keys, so the index list is read from the table definition. A count
        // of one means that the key on the three columns is there and that ACCESS_0 was not
        // carried over.
        const ComPtr<IZeDbTableDef> acl = file.Db().GetTableDef("KORVO_ACL");
        ASSERT_EQ(acl->GetIndexCount(), 1);
        EXPECT_TRUE(acl->GetIndex(0).Primary);
        EXPECT_TRUE(acl->GetIndex(0).Unique);
        EXPECT_EQ(acl->GetIndex(0).Fields, "OBJECTID;SUBCLASSID;USERID");

        // Scales inverted where not zero; MAPTYPE made an Integer.
        EXPECT_EQ(
            file.Rows("SELECT MAPNAME, MAPTYPE, typeof(MAPTYPE), VISIBLEMIN, VISIBLEMAX FROM KORVO_MAPS"),
            "Карта|1|integer|0.001|0.0");
        // 1 / 250 = 0.004, while the 0 stays 0, as it has no inverse. In KORVO_MAPS above, 1000
        // became 0.001 in the same way.
        EXPECT_EQ(file.Rows("SELECT LAYERNAME, VISIBLEMIN, VISIBLEMAX FROM KORVO_LAYERS"), "Слой|0.0|0.004");

        // FULLNAME and DESCRIPTION were missing and are appended at the end, DESCRIPTION with 100
        // characters. A database that starts at 257 already has the column and keeps its 50.
        EXPECT_EQ(file.Columns("KORVO_USERS"), "ID VARCHAR(12) NOT NULL, USERNAME VARCHAR(50), "
                                               "USERPASSWORD VARCHAR(50), FULLNAME VARCHAR(50), "
                                               "DESCRIPTION VARCHAR(100)");
        EXPECT_EQ(file.Columns("KORVO_USERGRPS"),
                  "ID VARCHAR(12) NOT NULL, GROUPNAME VARCHAR(50), DESCRIPTION VARCHAR(100)");
        EXPECT_EQ(file.Columns("KORVO_RASTMAPS"), "ID VARCHAR(12) NOT NULL, OFFSETX REAL, COLOR INTEGER");
        EXPECT_EQ(file.Columns("KORVO_LINKS"),
                  "OBJECT1ID VARCHAR(12) NOT NULL, OBJECT2ID VARCHAR(12) NOT NULL");
        // The 7 comes from SYSTEMID in one format and from IDGROUP in the other.
        EXPECT_EQ(file.Rows("SELECT IDCLASS, LOCALID FROM KORVO_IDMAPER"), "0|7");
        EXPECT_EQ(GetDbVersionState(file.Db()), dvsCurrent);
    }
}

} // namespace
} // namespace korvo
