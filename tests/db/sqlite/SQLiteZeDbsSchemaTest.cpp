// The schema side of the SQLite driver over real database files: the CREATE
// TABLE text, definitions read back from the catalogue, indexes and their
// names, rename and rebuild, metadata, and names that must not reach SQL.
#include "db/sqlite/SQLiteZeDbs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/MessageOf.h"
#include "db/ZeDbUtils.h"
#include "db/sqlite/SqliteUtils.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;
using test::TempDir;

// The start of the refusal message; the tests append the refused name in double quotes.
const char* const kBadName = "Недопустимое имя в запросе SQL: ";

// Each test gets its own fixture object, and with it an own folder and an empty database file, so
// tables left by one test never reach another.
class SQLiteSchema : public ::testing::Test {
protected:
    void SetUp() override {
        db = CreateSQLiteZeDB();
        db->Open(R"(<driver name="SQLite"><param name="file">)" + (dir / "test.db") + "</param></driver>");
    }
    // Runs before the members are destroyed, so the connection is closed while its folder still
    // exists.
    void TearDown() override { db->Close(); }

    std::string Scalar(const std::string& sql) {
        const ComPtr<IZeDbCursor> cursor = db->ExecSQL(sql, false);
        return cursor->Eof() ? "<none>" : cursor->GetAsString(0, "<null>");
    }

    // The names of the indexes of a table, in name order, joined by ",".
    std::string IndexNames(const std::string& table) {
        // group_concat over no rows gives one row holding Null, so a table without indexes yields
        // "<null>" and not an empty string. The inner ORDER BY fixes the order of the names.
        return Scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                      "AND tbl_name = '" +
                      table + "' ORDER BY name)");
    }

    // Applies a new table T: ID Integer required, NAME String(40), an index on NAME.
    ComPtr<IZeDbTableDef> CreateT() {
        // The table does not exist yet, so this definition comes back without a name and
        // SetTableName has to supply it.
        const ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
        def->SetTableName("T");
        def->AddField({"ID", zdtInteger, 0, true});
        def->AddField({"NAME", zdtString, 40, false});
        // The index has no name here; applying the definition makes one from the table name and a
        // number, T_0. The two flags are primary and unique.
        def->AddIndex({"", "NAME", false, false});
        def->ApplyChanges();
        return def;
    }

    // Declared before db and so destroyed after it.
    TempDir dir;
    ComPtr<IZeDb> db;
};

TEST(SqliteUtils, CreateTableAndIndexTexts) {
    TTableDef def;
    def.Fields.Add().FromRecord({"A", zdtString, 40, true});
    def.Fields.Add().FromRecord({"B", zdtInteger, 0, false});
    // The plain index is added ahead of the primary one to show that the CREATE TABLE text takes
    // the primary index by its flag and not by its position, and leaves the others out.
    TIndexDef& other = def.Indexes.Add();
    other.Fields = {"B"};
    TIndexDef& primary = def.Indexes.Add();
    primary.Primary = true;
    primary.Fields = {"A"};
    // Building the text needs no connection, so a null one is enough.
    const TSqliteUtils utils(nullptr);
    EXPECT_EQ(utils.BuildCreateTableSql("T", def),
              "CREATE TABLE [T] ( [A] VARCHAR(40) NOT NULL, [B] INTEGER, PRIMARY KEY ([A]));");

    def.Indexes.Clear();
    // A date column is declared TIMESTAMP, and without a primary index the PRIMARY KEY clause
    // disappears together with its comma.
    def.Fields[1].DataType = zdtDate;
    EXPECT_EQ(utils.BuildCreateTableSql("T", def),
              "CREATE TABLE [T] ( [A] VARCHAR(40) NOT NULL, [B] TIMESTAMP);");

    // Each name holds a quote, a bracket or a control character, which could end the quoting
    // around it or break the text. The refusal repeats the name unchanged.
    for (const char* name : {"T'", "T]", "[T", "T\"", "T\t"}) {
        EXPECT_EQ(MessageOf<EZeDbException>([&] { utils.BuildCreateTableSql(name, def); }),
                  kBadName + std::string("\"") + name + "\"");
    }
    TIndexDef pair;
    pair.Fields = {"A", "B"};
    // The texts are compared with their blanks: two after CREATE, with or without UNIQUE, and one
    // before the end.
    EXPECT_EQ(SqliteCreateIndexSql("T_0", "T", pair), R"(CREATE  INDEX "T_0" ON "T" ([A],[B]) )");
    pair.Unique = true;
    EXPECT_EQ(SqliteCreateIndexSql("T_1", "T", pair), R"(CREATE  UNIQUE INDEX "T_1" ON "T" ([A],[B]) )");

    // Field names go through the check as well, not just the table name.
    def.Fields[1].Name = "B]";
    EXPECT_THROW(utils.BuildCreateTableSql("T", def), EZeDbException);
}

TEST_F(SQLiteSchema, AMissingTableReadsAsAnEmptyDefinition) {
    const ComPtr<IZeDbTableDef> def = db->GetTableDef("NOWHERE");
    // Reading a missing table does not raise; the empty name is how a caller sees that there was
    // nothing to read.
    EXPECT_EQ(def->GetTableName(), "");
    EXPECT_EQ(def->GetFieldCount(), 0);
    EXPECT_EQ(def->GetIndexCount(), 0);
    EXPECT_FALSE(db->TableExists("NOWHERE"));
}

// An INTEGER key is SQLite's row id and has no index in the catalogue: it
// reads back as an unnamed primary index, and a rebuild from the definition
// read keeps it.
TEST_F(SQLiteSchema, ASingleKeyReadsBackPrimaryAlsoWhenItIsTheRowId) {
    // A text key makes SQLite create an automatic index with a name of its own, while an INTEGER
    // key creates none. The expected name of the primary index is the only thing that differs.
    const struct {
        TZeDbDataType keyType;
        int32_t keySize;
        const char* primaryName; // read back
    } cases[] = {{zdtString, 40, "sqlite_autoindex_K_1"}, {zdtInteger, 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyType);
        // Forgets the kept definitions, so that GetTableDef reads the catalogue again. Without
        // this the checks could pass on the definition that was just applied. On the second round
        // it also drops the K of the first.
        db->ResetTableDef("");
        if (db->TableExists("K")) db->DropTable("K");
        const ComPtr<IZeDbTableDef> def = db->GetTableDef("K");
        def->SetTableName("K");
        def->AddField({"A", c.keyType, c.keySize, true});
        def->AddField({"B", zdtFloat, 0, false});
        // The primary index is added first but reads back second. It becomes part of CREATE TABLE
        // and takes no number, which is why the index on B is K_0 and not K_1.
        def->AddIndex({"", "A", true, true});
        def->AddIndex({"", "B", false, true});
        def->ApplyChanges();

        db->ResetTableDef("");
        const ComPtr<IZeDbTableDef> read = db->GetTableDef("K");
        EXPECT_EQ(read->GetTableName(), "K");
        ASSERT_EQ(read->GetFieldCount(), 2);
        EXPECT_EQ(read->GetField(0), (TZeDbFieldDef{"A", c.keyType, c.keySize, true}));
        EXPECT_EQ(read->GetField(1), (TZeDbFieldDef{"B", zdtFloat, 0, false}));
        ASSERT_EQ(read->GetIndexCount(), 2);
        EXPECT_EQ(read->GetIndex(0), (TZeDbIndexDef{"K_0", "B", false, true}));
        EXPECT_EQ(read->GetIndex(1), (TZeDbIndexDef{c.primaryName, "A", true, true}));

        // (SQLite keeps the text with one blank after CREATE.)
        EXPECT_EQ(Scalar("SELECT sql FROM sqlite_master WHERE name = 'K_0'"),
                  R"(CREATE UNIQUE INDEX "K_0" ON "K" ([B]) )");

        // A rebuild from the definition read keeps the key.
        read->AddField({"C", zdtInteger, 0, false});
        // SQLite gets the new field through a new table filled from the old one, so the key
        // survives only if the definition read back contained it. For the INTEGER key no catalogue
        // index would have supplied it.
        read->ApplyChanges();
        db->ResetTableDef("");
        const ComPtr<IZeDbTableDef> rebuilt = db->GetTableDef("K");
        ASSERT_EQ(rebuilt->GetFieldCount(), 3);
        ASSERT_EQ(rebuilt->GetIndexCount(), 2);
        EXPECT_TRUE(rebuilt->GetIndex(1).Primary);
        EXPECT_EQ(rebuilt->GetIndex(1).Fields, "A");
    }
}

TEST_F(SQLiteSchema, RebuildsCopyTheSharedFieldsAndNameIndexesAfterTheTemporaryTable) {
    CreateT();
    EXPECT_EQ(IndexNames("T"), "T_0");
    db->ExecSQL("INSERT INTO T VALUES (1, 'one')", false);

    // An added field: the rows of the kept fields are copied, the new one is Null.
    ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->AddField({"X", zdtInteger, 0, false});
    def->ApplyChanges();
    // The ifnull is needed because joining anything with Null gives Null: 1, 'one' and '-' make
    // "1one-".
    EXPECT_EQ(Scalar("SELECT ID || NAME || ifnull(X, '-') FROM T"), "1one-");
    // The index was made while the new table was still called T_TEMP1. Renaming the table to T
    // leaves index names alone, so the temporary name stays visible in it.
    EXPECT_EQ(IndexNames("T"), "T_TEMP1_0");
    EXPECT_FALSE(db->TableExists("T_TEMP1"));

    // Again: the same temporary name, and the index the first rebuild named
    // still exists while the new one is made.
    def = db->GetTableDef("T");
    def->DeleteField(def->IndexOfField("X"), true);
    // The field changes its name and its size at once. Its values still have to follow, so 'one'
    // is expected under TITLE below.
    def->SetField(def->IndexOfField("NAME"), {"TITLE", zdtString, 60, false}, true);
    def->ApplyChanges();
    // Index names are unique in a SQLite database, and T_TEMP1_0 belongs to the old table until
    // that is dropped, so the number moves on to 1.
    EXPECT_EQ(IndexNames("T"), "T_TEMP1_1");
    EXPECT_EQ(Scalar("SELECT ID || TITLE FROM T"), "1one");
    def = db->GetTableDef("T");
    ASSERT_EQ(def->GetFieldCount(), 2);
    EXPECT_EQ(def->GetField(1), (TZeDbFieldDef{"TITLE", zdtString, 60, false}));
    // The index was defined on NAME and has followed the field to its new name.
    EXPECT_EQ(def->GetIndex(0).Fields, "TITLE");
}

TEST_F(SQLiteSchema, ARenameAloneIsOneAlterTable) {
    CreateT();
    db->ExecSQL("INSERT INTO T VALUES (1, 'one')", false);
    // The page where the table's data begins. ALTER TABLE RENAME keeps it, so an equal number
    // afterwards shows that the table was not copied.
    const std::string rootPage = Scalar("SELECT rootpage FROM sqlite_master WHERE name = 'T'");
    const ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->SetTableName("U");
    def->ApplyChanges();
    // A rebuild would have made a new table and renamed the index.
    EXPECT_FALSE(db->TableExists("T"));
    EXPECT_EQ(Scalar("SELECT rootpage FROM sqlite_master WHERE name = 'U'"), rootPage);
    EXPECT_EQ(IndexNames("U"), "T_0");
    EXPECT_EQ(Scalar("SELECT NAME FROM U"), "one");
    // The definition object takes over the new name itself, without being read again.
    EXPECT_EQ(def->GetTableName(), "U");
}

TEST_F(SQLiteSchema, AFailedRebuildLeavesTheOldTable) {
    CreateT();
    db->ExecSQL("INSERT INTO T VALUES (1, 'one')", false);
    const ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    // The copied row has no value for a required new field.
    def->AddField({"X", zdtInteger, 0, true});
    // X is NOT NULL and has no default, so the failure comes while the existing row is copied,
    // after the temporary table was made. An empty table would let the rebuild succeed.
    EXPECT_THROW(def->ApplyChanges(), EZeDbException);
    // The failed rebuild must end the transaction it opened; that also removes the temporary
    // table.
    EXPECT_FALSE(db->GetInTransaction());
    EXPECT_FALSE(db->TableExists("T_TEMP1"));
    EXPECT_EQ(IndexNames("T"), "T_0");
    EXPECT_EQ(Scalar("SELECT ID || NAME FROM T"), "1one");
    // The definition in hand still carries the unapplied X. Resetting makes the count come from
    // the database: 2 fields, not 3.
    db->ResetTableDef("");
    EXPECT_EQ(db->GetTableDef("T")->GetFieldCount(), 2);
}

TEST_F(SQLiteSchema, DefinitionsApplyInsideATransactionAndRollBackWithIt) {
    EXPECT_TRUE(HasTransactionalDdl(*db));
    db->BeginTransaction();
    // Both a first creation and a rebuild run inside the caller's transaction, so neither may
    // commit on its own; otherwise the table would outlive the rollback.
    CreateT();
    const ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->AddField({"EXTRA", zdtFloat, 0, false});
    def->ApplyChanges();
    EXPECT_EQ(db->GetTableDef("T")->GetFieldCount(), 3);
    db->Rollback();

    EXPECT_FALSE(db->TableExists("T"));
    EXPECT_EQ(IndexNames("T"), "<null>");
    // The rollback emptied the cache: the definition is read again.
    EXPECT_EQ(db->GetTableDef("T")->GetFieldCount(), 0);

    // The counterpart: the same creation stays when the outer transaction is committed.
    db->BeginTransaction();
    CreateT();
    db->Commit();
    EXPECT_EQ(db->GetTableDef("T")->GetFieldCount(), 2);
}

TEST_F(SQLiteSchema, CatalogueRowsThatCannotBeReadFail) {
    // Plain SQL gets past the definition code and declares a size of two numbers, 10,2. Reading
    // the definition raises a conversion error and does not guess a type.
    db->ExecSQL("CREATE TABLE N (A NUMERIC(10,2))", false);
    EXPECT_THROW(db->GetTableDef("N"), EConvertError);
    db->ExecSQL("CREATE TABLE E (A INTEGER)", false);
    // An index on an expression has no column name, which is why the message quotes an empty
    // field.
    db->ExecSQL("CREATE INDEX E_EXPR ON E (A + 1)", false);
    const std::string message = MessageOf<EAssertionFailed>([&] { db->GetTableDef("E"); });
    // rfind with position 0 tests only the start of the text; what follows the source file's name
    // is left open.
    EXPECT_EQ(message.rfind("Не найдено поле \"\", индекса \"E_EXPR\"  (SQLiteZeDbs", 0), 0u) << message;
}

TEST_F(SQLiteSchema, MetadataKinds) {
    db->ExecSQL("CREATE TABLE T (A INTEGER)", false);
    db->ExecSQL("CREATE INDEX I ON T (A)", false);
    db->ExecSQL("CREATE VIEW V AS SELECT * FROM T", false);
    db->ExecSQL("INSERT INTO T VALUES (1)", false);
    // ANALYZE makes SQLite create sqlite_stat1, which provides the system table expected in the
    // list.
    db->ExecSQL("ANALYZE", false);

    std::vector<std::string> relations;
    for (const ComPtr<IZeDbCursor> rows = db->GetMetadata(zmkRelations); !rows->Eof(); rows->Next())
        relations.push_back(rows->GetAsString("NAME", "") +
                            (rows->GetAsBoolean("SYSTEM", false) ? " system " : " ") +
                            std::to_string(rows->GetAsInteger("OBJTYPE", -1)));
    EXPECT_EQ(relations, (std::vector<std::string>{"T 0", "V 1", "sqlite_stat1 system 0"}));

    // Counts the rows and also serves as the expected LITERALTYPE, so the kinds must come as 0, 1,
    // 2 in this order. The check after the loop catches an empty result, which would skip every
    // check inside.
    int32_t literals = 0;
    for (const ComPtr<IZeDbCursor> rows = db->GetMetadata(zmkLiteralInfo); !rows->Eof();
         rows->Next(), ++literals) {
        EXPECT_EQ(rows->GetAsInteger("LITERALTYPE", -1), literals);
        EXPECT_EQ(rows->GetAsInteger("MAXNAMELEN", 0), 255);
        EXPECT_FALSE(rows->GetAsBoolean("CASESENSITIVE", true));
        EXPECT_TRUE(rows->IsNull("INVALIDCHARS"));
    }
    EXPECT_EQ(literals, 3);

    std::vector<std::string> words;
    for (const ComPtr<IZeDbCursor> rows = db->GetMetadata(zmkReservedWords); !rows->Eof(); rows->Next())
        words.push_back(rows->GetAsString(0, ""));
    // An ASSERT, because the checks below index up to 99 and would run past a shorter list.
    ASSERT_EQ(words.size(), 100u);
    EXPECT_EQ(words[0], "ALL");
    EXPECT_EQ(words[53], "WHERE,");
    EXPECT_EQ(words[99], "VIEW");

    std::vector<std::string> types;
    for (const ComPtr<IZeDbCursor> rows = db->GetMetadata(zmkDataTypesInfo); !rows->Eof(); rows->Next())
        types.push_back(rows->GetAsString("ZEDBTYPE", "") + " " + rows->GetAsString("TYPENAME", "") + " " +
                        rows->GetAsString("SIZE", "-") + rows->GetAsString("MINSCALE", "-") +
                        rows->GetAsString("MAXSCALE", "-"));
    // The three characters at the end stand for SIZE, MINSCALE and MAXSCALE, with "-" for Null.
    // Only VARCHAR has a size, 255, and three type codes, 1280 to 1282, share TIMESTAMP.
    EXPECT_EQ(types, (std::vector<std::string>{"256 BOOLEAN ---", "512 INTEGER ---", "768 REAL ---",
                                               "1024 CURRENCY ---", "1280 TIMESTAMP ---",
                                               "1281 TIMESTAMP ---", "1282 TIMESTAMP ---",
                                               "1536 VARCHAR 255--", "1792 TEXT ---", "2048 BLOB ---"}));

    EXPECT_EQ(MessageOf<EZeDbException>([&] { db->GetMetadata(4); }), "Capability not supported");
}

TEST_F(SQLiteSchema, NamesThatCouldChangeTheStatementAreRefusedBeforeAnythingRuns) {
    db->ExecSQL("CREATE TABLE U (A INTEGER)", false);
    // The number of catalogue objects before the refused calls; the same number afterwards shows
    // that no statement left a table behind.
    const std::string objects = Scalar("SELECT count(*) FROM sqlite_master");
    // Each name could leave its quoting. Put between brackets, the second would close them and go
    // on with a DROP TABLE of U.
    for (const std::string name : {"T'x", "U]; DROP TABLE [U", "T\"x", "T\nx"}) {
        SCOPED_TRACE(name);
        const std::string refused = kBadName + ("\"" + name + "\"");
        EXPECT_EQ(MessageOf<EZeDbException>([&] { db->DropTable(name); }), refused);
        // Lookups bind the name: it is simply not there.
        EXPECT_FALSE(db->TableExists(name));
        // For a name that is not in the catalogue even this call only yields an empty definition;
        // the refusal comes when it is applied.
        const ComPtr<IZeDbTableDef> def = db->GetTableDef(name);
        def->SetTableName(name);
        def->AddField({"A", zdtInteger, 0, false});
        EXPECT_EQ(MessageOf<EZeDbException>([&] { def->ApplyChanges(); }), refused);
        // Other names of a definition too, before its CREATE TABLE runs.
        def->SetTableName("NEW");
        // The definition now has a good table name and a good field A, so only the second field
        // can cause the refusal.
        def->AddField({name, zdtInteger, 0, false});
        EXPECT_EQ(MessageOf<EZeDbException>([&] { def->ApplyChanges(); }), refused);
        // And when a change of an existing table names a bad field.
        const ComPtr<IZeDbTableDef> existing = db->GetTableDef("U");
        existing->SetField(0, {name, zdtInteger, 0, false}, true);
        EXPECT_EQ(MessageOf<EZeDbException>([&] { existing->ApplyChanges(); }), refused);
        // Discards the refused change, so the bad name does not stay in the definition of U for
        // the next round.
        existing->Refresh();
    }
    EXPECT_EQ(Scalar("SELECT count(*) FROM sqlite_master"), objects);
    EXPECT_TRUE(db->TableExists("U"));

    // A table made elsewhere under such a name is found, but not read.
    db->ExecSQL(R"(CREATE TABLE "a'b" (X INTEGER))", false);
    EXPECT_TRUE(db->TableExists("a'b"));
    // In the loop above GetTableDef accepted such names because no table was there. Once the table
    // exists its name would be needed in SQL, and the call is refused.
    EXPECT_EQ(MessageOf<EZeDbException>([&] { db->GetTableDef("a'b"); }), kBadName + std::string("\"a'b\""));
}

} // namespace
} // namespace korvo
