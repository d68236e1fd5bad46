// The ADO driver base on real back ends: the SQLite ODBC driver on a file in
// a temporary folder and the PostgreSQL server the test program starts.
#include <gtest/gtest.h>

#include "ado/AdoTestServers.h"
#include "ado/TestAdoDb.h"
#include "platform/DateTime.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

using namespace korvo::ado;

// The table the round trips create.
const char* const AdoRoundTripTable = "korvo_rt";

void FillAdoRoundTripDefinition(TTableDef& def) {
    def.Name = AdoRoundTripTable;
    const TZeDbFieldDef fields[] = {{"ID", zdtInteger, 0, true},      {"NAME", zdtString, 40, false},
                                    {"NOTE", zdtMemo, 0, false},      {"RATIO", zdtFloat, 0, false},
                                    {"STAMP", zdtDateTime, 0, false}, {"DATA", zdtBinary, 0, false},
                                    {"BIG", zdtInt64, 0, false}};
    for (const TZeDbFieldDef& field : fields)
        def.Fields.Add().FromRecord(field);
}

// The index of a definition with that name (without case); fails the test when none.
TZeDbIndexDef AdoIndexNamed(IZeDbTableDef& def, const std::string& name) {
    for (int32_t i = 0; i < def.GetIndexCount(); ++i)
        if (AnsiSameText(def.GetIndex(i).Name, name)) return def.GetIndex(i);
    ADD_FAILURE() << "no index " << name;
    return {};
}

// Creates the table through ApplyChanges (with its key and indexes), reads
// the definition back, writes and reads rows through prepared commands and
// drops the table; then creates it again without indexes.
void CheckAdoRoundTrip(TTestAdoDb& db) {
    if (db.TableExists(AdoRoundTripTable)) db.DropTable(AdoRoundTripTable);
    ComPtr<IZeDbTableDef> created = db.GetTableDef("");
    created->SetTableName(AdoRoundTripTable);
    TTableDef wanted;
    FillAdoRoundTripDefinition(wanted);
    for (int32_t i = 0; i < wanted.Fields.Count(); ++i)
        created->AddField(wanted.Fields[i].ToRecord());
    created->AddIndex(TZeDbIndexDef{"korvo_rt_pk", "ID", true, true});
    created->AddIndex(TZeDbIndexDef{"korvo_rt_name", "NAME", false, true});
    created->AddIndex(TZeDbIndexDef{"korvo_rt_two", "RATIO;NAME", false, false});
    created->ApplyChanges();
    ASSERT_TRUE(db.TableExists(AdoRoundTripTable));

    db.ResetTableDef("");
    ComPtr<IZeDbTableDef> read = db.GetTableDef(AdoRoundTripTable);
    ASSERT_EQ(read->GetFieldCount(), wanted.Fields.Count());
    for (int32_t i = 0; i < wanted.Fields.Count(); ++i) {
        TZeDbFieldDef field = read->GetField(i);
        const TZeDbFieldDef expected = wanted.Fields[i].ToRecord();
        EXPECT_EQ(field.Name, expected.Name) << i;
        EXPECT_EQ(field.DataType, expected.DataType) << expected.Name;
        EXPECT_EQ(field.Required, expected.Required) << expected.Name;
        if (expected.DataType == zdtString) {
            EXPECT_EQ(field.Size, 40);
        }
    }
    int32_t primaries = 0;
    for (int32_t i = 0; i < read->GetIndexCount(); ++i) {
        const TZeDbIndexDef index = read->GetIndex(i);
        if (!index.Primary) continue;
        ++primaries;
        EXPECT_EQ(index.Fields, "ID");
    }
    EXPECT_EQ(primaries, 1);
    const TZeDbIndexDef unique = AdoIndexNamed(*read, "korvo_rt_name");
    EXPECT_TRUE(unique.Unique);
    EXPECT_FALSE(unique.Primary);
    EXPECT_EQ(unique.Fields, "NAME");
    const TZeDbIndexDef two = AdoIndexNamed(*read, "korvo_rt_two");
    EXPECT_FALSE(two.Unique);
    EXPECT_EQ(two.Fields, "RATIO;NAME");

    const TZeDbDataTypeDynArray types = {zdtInteger,  zdtString, zdtMemo, zdtFloat,
                                         zdtDateTime, zdtBinary, zdtInt64};
    ComPtr<IZeDbSQLCommand> insert = db.CreateCommandA(
        "INSERT INTO [korvo_rt] ([ID],[NAME],[NOTE],[RATIO],[STAMP],[DATA],[BIG]) VALUES (?,?,?,?,?,?,?)",
        types, true);
    const uint8_t bytes[] = {0, 1, 0xFE};
    const TDateTime stamp = EncodeDateTime(2024, 2, 29, 13, 14, 15, 0);
    db.BeginTransaction();
    insert->ExecuteA({Variant(int32_t(1)), Variant("имя"), Variant(std::string(5000, 'x')), Variant(0.25),
                      Variant::FromDate(stamp), Variant::CreateByteArray(bytes), Variant(int64_t(1) << 40)});
    EXPECT_EQ(insert->GetRowsAffected(), 1);
    insert->ExecuteA({Variant(int32_t(2)), Variant::Null(), Variant(""), Variant::Null(), Variant::Null(),
                      Variant::Null(), Variant::Null()});
    db.Commit();

    ComPtr<IZeDbSQLCommand> select = db.CreateCommandA(
        "SELECT [ID],[NAME],[NOTE],[RATIO],[STAMP],[DATA],[BIG] FROM [korvo_rt] WHERE [ID]>=? ORDER BY [ID]",
        {zdtInteger}, true);
    ComPtr<IZeDbCursor> rows = select->ExecuteA({Variant(int32_t(1))});
    ASSERT_TRUE(rows);
    for (int32_t i = 0; i < int32_t(types.size()); ++i)
        EXPECT_EQ(rows->GetFieldType(Variant(i)), types[size_t(i)]) << i;
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->GetAsInteger(Variant("ID"), 0), 1);
    EXPECT_EQ(rows->GetAsString(Variant("NAME"), ""), "имя");
    EXPECT_EQ(rows->GetAsString(Variant("NOTE"), ""), std::string(5000, 'x'));
    EXPECT_EQ(rows->GetAsFloat(Variant("RATIO"), 0), 0.25);
    EXPECT_NEAR(rows->GetAsDateTime(Variant("STAMP"), 0), stamp, 1e-8);
    const Variant data = rows->GetAsBytes(Variant("DATA"));
    EXPECT_EQ(std::vector<uint8_t>(data.Bytes().begin(), data.Bytes().end()),
              (std::vector<uint8_t>{0, 1, 0xFE}));
    EXPECT_EQ(rows->GetAsInt64(Variant("BIG"), 0), int64_t(1) << 40);
    rows->Next();
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->GetAsInteger(Variant(0), 0), 2);
    EXPECT_TRUE(rows->IsNull(Variant("NAME")));
    EXPECT_FALSE(rows->IsNull(Variant("NOTE")));
    EXPECT_EQ(rows->GetAsString(Variant("NOTE"), "default"), "");
    EXPECT_TRUE(rows->IsNull(Variant("DATA")));
    rows->Next();
    EXPECT_TRUE(rows->Eof());
    rows.Reset();

    ComPtr<IZeDbSQLCommand> update = db.CreateCommandA("UPDATE [korvo_rt] SET [RATIO]=?", {zdtFloat}, false);
    EXPECT_FALSE(update->ExecuteA({Variant(1.5)}));
    EXPECT_EQ(update->GetRowsAffected(), 2);

    db.DropTable(AdoRoundTripTable);
    EXPECT_FALSE(db.TableExists(AdoRoundTripTable));

    // Without indexes: the table alone, no key and no index.
    ComPtr<TTestAdoTableDef> bare = db.NewTableDef();
    TTableDef def;
    FillAdoRoundTripDefinition(def);
    TIndexDef& key = def.Indexes.Add();
    key.Name = "korvo_rt_pk";
    key.Primary = true;
    key.Fields = {"ID"};
    bare->CreateTable(AdoRoundTripTable, def, false);
    db.ResetTableDef("");
    read = db.GetTableDef(AdoRoundTripTable);
    EXPECT_EQ(read->GetFieldCount(), def.Fields.Count());
    EXPECT_EQ(read->GetIndexCount(), 0);
    db.DropTable(AdoRoundTripTable);
}

class AdoDbOnSqlite : public ::testing::Test {
protected:
    void SetUp() override { db_->OpenTest(); }
    // Cached definitions hold their database until it closes.
    void TearDown() override { db_->Close(); }

    TempDir folder_;
    ComPtr<TTestAdoDb> db_{new TTestAdoDb(TAdoTestDialect::Sqlite, [this](TAdoConnection& connection) {
        SetAdoSqliteProperties(connection, folder_ / "ado.db");
    })};
};

TEST_F(AdoDbOnSqlite, TablesRoundTrip) {
    CheckAdoRoundTrip(*db_);
}

TEST_F(AdoDbOnSqlite, MetadataListsTablesAndReservedWords) {
    db_->ExecSQL("CREATE TABLE korvo_meta (a integer)", false);
    ComPtr<IZeDbCursor> tables = db_->GetMetadata(zmkRelations);
    bool found = false;
    for (; !tables->Eof(); tables->Next())
        if (tables->GetAsString(Variant("NAME"), "") == "korvo_meta") {
            found = true;
            EXPECT_FALSE(tables->GetAsBoolean(Variant("SYSTEM"), true));
            EXPECT_EQ(tables->GetAsInteger(Variant("OBJTYPE"), -1), 0);
        }
    EXPECT_TRUE(found);
    ComPtr<IZeDbCursor> words = db_->GetMetadata(zmkReservedWords);
    ASSERT_FALSE(words->Eof());
    EXPECT_EQ(words->GetAsString(Variant("RESERVEDWORD"), ""), "ABSOLUTE");
}

class AdoDbOnPostgres : public ::testing::Test {
protected:
    void SetUp() override {
        db_->OpenTest();
        for (const char* table : {"korvo_types", "korvo_rt"})
            db_->ExecSQL(std::string("DROP TABLE IF EXISTS ") + table, false);
    }
    void TearDown() override { db_->Close(); }

    ComPtr<TTestAdoDb> db_{new TTestAdoDb(TAdoTestDialect::Postgres, [](TAdoConnection& connection) {
        SetAdoPostgresProperties(connection);
        connection.SetProperty("Password", Variant(AdoPostgresTestServer().Password));
        // Booleans as the boolean SQL type, not as characters.
        connection.SetProperty("BoolsAsChar", Variant("0"));
    })};
};

TEST_F(AdoDbOnPostgres, ProviderTypesMapToDriverTypes) {
    db_->ExecSQL(
        "CREATE TABLE korvo_types (i numeric(10,0), f numeric(11,0), c numeric(20,4), g numeric(20,5), "
        "h numeric(5,2), t text, v varchar(40), b bigint, y bytea, o boolean, s timestamp)",
        false);
    ComPtr<IZeDbTableDef> def = db_->GetTableDef("korvo_types");
    const std::pair<const char*, TZeDbDataType> expected[] = {
        {"i", zdtInteger}, {"f", zdtFloat},   {"c", zdtCurrency}, {"g", zdtFloat},
        {"h", zdtFloat},   {"t", zdtMemo},    {"v", zdtString},   {"b", zdtInt64},
        {"y", zdtBinary},  {"o", zdtBoolean}, {"s", zdtDateTime}};
    ASSERT_EQ(def->GetFieldCount(), int32_t(std::size(expected)));
    for (int32_t i = 0; i < def->GetFieldCount(); ++i) {
        EXPECT_EQ(def->GetField(i).Name, expected[i].first);
        EXPECT_EQ(def->GetField(i).DataType, expected[i].second) << expected[i].first;
        EXPECT_FALSE(def->GetField(i).Required) << expected[i].first;
    }
    EXPECT_EQ(def->GetField(6).Size, 40);
}

TEST_F(AdoDbOnPostgres, TablesRoundTrip) {
    CheckAdoRoundTrip(*db_);
}

} // namespace
} // namespace korvo::test
