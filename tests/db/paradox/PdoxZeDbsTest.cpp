// The Paradox driver over real table folders in temporary directories:
// opening, metadata, placeholders, inlined and bound values, cursors that
// outlive a re-execution, table creation, reading back, renaming and
// rebuilding, and counted transactions.
#include "db/paradox/PdoxZeDbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/ZeDbDrivers.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;
using test::TempDir;

std::string PdoxDriverXml(const std::string& folder) {
    return R"(<driver name="BDE.Paradox"><param name="folder">)" + folder + "</param></driver>";
}

class PdoxDriver : public ::testing::Test {
protected:
    void SetUp() override {
        db = DriverList().CreateDbConnection(PdoxDriverXml(dir.Path().string()), true);
    }
    // Closing lets go of the cached definitions that hold the connection.
    void TearDown() override { db->Close(); }

    // Creates T (ID Integer primary, NAME String(20), FLAG Boolean) through a definition.
    void CreateSample(const std::string& name = "T") {
        const ComPtr<IZeDbTableDef> def = db->GetTableDef("");
        def->SetTableName(name);
        def->AddField({"ID", zdtInteger, 0, true});
        def->AddField({"NAME", zdtString, 20, false});
        def->AddField({"FLAG", zdtBoolean, 0, false});
        TZeDbIndexDef primary;
        primary.Name = name + "_PK";
        primary.Fields = "ID";
        primary.Primary = true;
        def->AddIndex(primary);
        def->ApplyChanges();
    }

    int32_t Count(const std::string& table) {
        const ComPtr<IZeDbCursor> cursor = db->ExecSQL("SELECT COUNT(*) AS N FROM " + table, false);
        return cursor->GetAsInteger(0, -1);
    }

    TempDir dir;
    ComPtr<IZeDb> db;
};

TEST(PdoxPlaceholders, OnlyUnquotedMarksBecomeNamedParameters) {
    EXPECT_EQ(PdoxConvertPlaceholders(R"(SELECT * FROM [T] WHERE a = ? AND b = '?' AND c = "x'?")"),
              R"(SELECT * FROM "T" WHERE a = :PARAM0 AND b = '?' AND c = "x'?")");
    EXPECT_EQ(PdoxConvertPlaceholders("VALUES (?, ?)"), "VALUES (:PARAM0, :PARAM1)");
}

TEST(PdoxTypes, FieldTypesMapBothWays) {
    EXPECT_EQ(PdoxZeDbTypeOf(bde::ftWideString), zdtString);
    EXPECT_EQ(PdoxZeDbTypeOf(bde::ftAutoInc), zdtInteger);
    EXPECT_EQ(PdoxZeDbTypeOf(bde::ftGraphic), zdtPicture);
    EXPECT_EQ(PdoxZeDbTypeOf(bde::ftBytes), zdtBinary);
    EXPECT_EQ(PdoxZeDbTypeOf(bde::ftBCD), zdtNone);
    EXPECT_EQ(PdoxZeDbTypeOf(bde::ftGuid), zdtNone);
    EXPECT_EQ(PdoxFieldTypeOf(zdtInt64), bde::ftInteger);
    EXPECT_EQ(PdoxFieldTypeOf(zdtOleDocument), bde::ftParadoxOle);
    EXPECT_EQ(PdoxFieldTypeOf(zdtNone), bde::ftUnknown);
}

TEST_F(PdoxDriver, AMissingFolderFailsWithItsName) {
    const ComPtr<IZeDb> other = CreatePdoxZeDb();
    const std::string folder = (dir.Path() / "absent").string();
    EXPECT_EQ(MessageOf<EZeDbException>([&] { other->Open(PdoxDriverXml(folder)); }),
              "Ошибка открытия базы Paradox, путь \"" + folder + "\" не существует");
    EXPECT_FALSE(other->GetConnected());
}

TEST_F(PdoxDriver, MetadataAndLimits) {
    CreateSample();
    ComPtr<IZeDbCursor> tables = db->GetMetadata(zmkRelations);
    ASSERT_FALSE(tables->Eof());
    EXPECT_EQ(tables->GetAsString("NAME", ""), "T");
    int words = 0;
    for (ComPtr<IZeDbCursor> cursor = db->GetMetadata(zmkReservedWords); !cursor->Eof(); cursor->Next())
        ++words;
    EXPECT_EQ(words, 213);
    ComPtr<IZeDbCursor> types = db->GetMetadata(zmkDataTypesInfo);
    int count = 0;
    for (; !types->Eof(); types->Next()) {
        ++count;
        if (types->GetAsString(1, "") == "Alpha") {
            EXPECT_EQ(types->GetAsInteger(2, 0), 255);
        }
    }
    EXPECT_EQ(count, 8);
    EXPECT_EQ(db->GetDataTypeInfo().NameLimits[zlnColumnName].MaxLength, 25);
}

TEST_F(PdoxDriver, InlinedLiteralsBoundNullsAndRangeErrors) {
    CreateSample();
    const TZeDbDataType types[] = {zdtInteger, zdtString, zdtBoolean};
    const ComPtr<IZeDbSQLCommand> insert =
        db->CreateCommand("INSERT INTO T (ID, NAME, FLAG) VALUES (?, ?, ?)", types, 3, false);
    const Variant row1[] = {Variant(5), Variant(std::string("пять")), Variant(true)};
    insert->Execute(row1, 3);
    const Variant row2[] = {Variant(int64_t(1) << 40), Variant(std::string("x")), Variant(false)};
    EXPECT_NE(MessageOf<Exception>([&] { insert->Execute(row2, 3); }), "");
    EXPECT_EQ(Count("T"), 1);

    const TZeDbDataType nullTypes[] = {zdtInteger, zdtInteger};
    const ComPtr<IZeDbSQLCommand> update =
        db->CreateCommand("UPDATE T SET FLAG = NULL WHERE ID = ? AND ? IS NULL", nullTypes, 2, false);
    const Variant args[] = {Variant(5), Variant::Null()};
    update->Execute(args, 2);
    EXPECT_EQ(update->GetRowsAffected(), 1);

    const ComPtr<IZeDbCursor> cursor = db->ExecSQL("SELECT ID, NAME, FLAG FROM T", false);
    EXPECT_EQ(cursor->GetAsInteger("ID", 0), 5);
    EXPECT_EQ(cursor->GetAsString("NAME", ""), "пять");
    EXPECT_TRUE(cursor->IsNull("FLAG"));
    EXPECT_EQ(cursor->GetFieldType("NAME"), zdtString);
}

TEST_F(PdoxDriver, ACursorOutlivesTheNextExecution) {
    CreateSample();
    db->InsertRows("T", {"ID", "NAME", "FLAG"},
                   {{Variant(1), Variant(std::string("a")), Variant(true)},
                    {Variant(2), Variant(std::string("b")), Variant(false)}});
    const TZeDbDataType types[] = {zdtInteger};
    const ComPtr<IZeDbSQLCommand> select =
        db->CreateCommand("SELECT ID FROM T WHERE ID >= ? ORDER BY ID", types, 1, true);
    const Variant from1[] = {Variant(1)};
    const ComPtr<IZeDbCursor> first = select->Execute(from1, 1);
    const Variant from2[] = {Variant(2)};
    const ComPtr<IZeDbCursor> second = select->Execute(from2, 1);
    EXPECT_EQ(first->GetAsInteger(0, 0), 1);
    EXPECT_EQ(second->GetAsInteger(0, 0), 2);
    first->Next();
    EXPECT_EQ(first->GetAsInteger(0, 0), 2);
    second->Next();
    EXPECT_TRUE(second->Eof());
}

TEST_F(PdoxDriver, RollbackLeavesInsertedRows) {
    CreateSample();
    db->BeginTransaction();
    EXPECT_TRUE(db->GetInTransaction());
    db->InsertRows("T", {"ID", "NAME", "FLAG"}, {{Variant(1), Variant(std::string("a")), Variant(true)}});
    db->Rollback();
    EXPECT_FALSE(db->GetInTransaction());
    EXPECT_EQ(Count("T"), 1);
}

TEST_F(PdoxDriver, DefinitionReadsBackEqualAndRenamesAndRebuilds) {
    CreateSample();
    db->InsertRows("T", {"ID", "NAME", "FLAG"},
                   {{Variant(1), Variant(std::string("a")), Variant(true)},
                    {Variant(2), Variant(std::string("b")), Variant(false)}});
    const ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    ASSERT_EQ(def->GetFieldCount(), 3);
    EXPECT_EQ(def->GetField(1).Size, 20);
    EXPECT_EQ(def->GetIndex(0).Name, "T_PK");
    EXPECT_FALSE(def->IsModified());

    def->SetTableName("U");
    def->ApplyChanges();
    EXPECT_FALSE(db->TableExists("T"));
    EXPECT_EQ(Count("U"), 2);

    const ComPtr<IZeDbTableDef> renamed = db->GetTableDef("U");
    renamed->AddField({"EXTRA", zdtFloat, 0, false});
    renamed->ApplyChanges();
    EXPECT_FALSE(db->TableExists("U_TMP0"));
    EXPECT_EQ(Count("U"), 2);
    EXPECT_EQ(db->GetTableDef("U")->GetFieldCount(), 4);
}

TEST_F(PdoxDriver, AFailedRebuildKeepsTheOldTable) {
    CreateSample();
    db->InsertRows("T", {"ID", "NAME", "FLAG"}, {{Variant(1), Variant(std::string("a")), Variant(true)}});
    const ComPtr<IZeDbTableDef> def = db->GetTableDef("T");
    def->AddField({"BAD", zdtNone, 0, false});
    EXPECT_NE(MessageOf<Exception>([&] { def->ApplyChanges(); }).find("Таблица: T"), std::string::npos);
    EXPECT_TRUE(db->TableExists("T"));
    EXPECT_EQ(Count("T"), 1);
}

// A text above the 255 characters of an Alpha field is made a memo (its text
// has no such limit); a blob leader above the 240 bytes a record has room
// for is made 240 bytes long (the leader does not limit the blob).
TEST_F(PdoxDriver, SizesAboveParadoxFieldsAreMadeAsTheNearestField) {
    const std::pair<TZeDbFieldDef, TZeDbFieldDef> cases[] = {
        {{"S", zdtString, 256, false}, {"S", zdtMemo, 240, false}},
        {{"B", zdtBinary, 250, true}, {"B", zdtBinary, 240, true}},
        {{"M", zdtMemo, 241, false}, {"M", zdtMemo, 240, false}},
    };
    for (const auto& [asked, made] : cases) {
        const ComPtr<IZeDbTableDef> def = db->GetTableDef("");
        def->SetTableName("R");
        def->AddField(asked);
        def->ApplyChanges();
        EXPECT_EQ(db->GetTableDef("R")->GetField(0), made);
        db->DropTable("R");
    }
    const std::string text(1000, 'z');
    const ComPtr<IZeDbTableDef> def = db->GetTableDef("");
    def->SetTableName("R");
    def->AddField({"S", zdtString, 300, false});
    def->ApplyChanges();
    db->InsertRows("R", {"S"}, {{Variant(text)}});
    EXPECT_EQ(db->ExecSQL("SELECT S FROM R", false)->GetAsString(0, ""), text);
}

// The engine names every secondary index; its primary index has no name.
TEST_F(PdoxDriver, TheUnnamedPrimaryIndexReadsBackWithTheTableName) {
    const ComPtr<TPdoxZeDb> pdox(new TPdoxZeDb());
    pdox->Open(PdoxDriverXml(dir.Path().string()));
    const std::unique_ptr<bde::TTable> table = pdox->NewTable("T");
    table->FieldDefs().Add("ID", bde::ftInteger, 0, true);
    table->FieldDefs().Add("A", bde::ftString, 10);
    table->IndexDefs().Add("", "ID", bde::ixPrimary);
    table->IndexDefs().Add("ByA", "A", 0);
    table->CreateTable();
    const ComPtr<IZeDbTableDef> def = pdox->GetTableDef("T");
    ASSERT_EQ(def->GetIndexCount(), 2);
    EXPECT_EQ(def->GetIndex(0), (TZeDbIndexDef{"T_PK", "ID", true, true}));
    EXPECT_EQ(def->GetIndex(1).Name, "ByA");
    pdox->Close();
}

// Required flags are kept, and a memo's leader is at least one byte: the
// definition uses what the engine keeps. Other blobs may have no leader; a
// picture is created without a size.
TEST_F(PdoxDriver, EveryHeldTypeReadsBackWithoutChange) {
    TTableDef expected;
    expected.Name = "ALLTYPES";
    const TZeDbFieldDef fields[] = {
        {"K", zdtInteger, 0, true},   {"S1", zdtString, 1, true},   {"S255", zdtString, 255, false},
        {"B", zdtBoolean, 0, false},  {"F", zdtFloat, 0, false},    {"C", zdtCurrency, 0, false},
        {"DT", zdtDateTime, 0, false}, {"D", zdtDate, 0, false},    {"TM", zdtTime, 0, false},
        {"M", zdtMemo, 1, false},     {"BIN", zdtBinary, 1, false}, {"PIC", zdtPicture, 0, false},
        {"M240", zdtMemo, 240, false}, {"BIN0", zdtBinary, 0, false}, {"BIN200", zdtBinary, 200, false}};
    const TZeDbIndexDef indexes[] = {{"ALLTYPES_PK", "K", true, true}, {"ByS", "S1;S255", false, false}};
    const ComPtr<IZeDbTableDef> def = db->GetTableDef("");
    def->SetTableName(expected.Name);
    for (const TZeDbFieldDef& field : fields) {
        def->AddField(field);
        expected.Fields.Add().FromRecord(field);
    }
    for (const TZeDbIndexDef& index : indexes) {
        def->AddIndex(index);
        TIndexDef& item = expected.Indexes.Add();
        item.FromRecord(index);
        item.Name = index.Name;
    }
    def->ApplyChanges();

    const ComPtr<IZeDbTableDef> fresh = db->GetTableDef("alltypes");
    TTableDef read;
    read.Name = expected.Name;
    for (int32_t i = 0; i < fresh->GetFieldCount(); ++i)
        read.Fields.Add().FromRecord(fresh->GetField(i));
    for (int32_t i = 0; i < fresh->GetIndexCount(); ++i) {
        TIndexDef& item = read.Indexes.Add();
        item.FromRecord(fresh->GetIndex(i));
        item.Name = fresh->GetIndex(i).Name;
    }
    EXPECT_EQ(read.Compare(expected, false), TTableModificationInfo{});
}

TEST_F(PdoxDriver, AnUnknownParameterTypeFailsAsAnInternalError) {
    CreateSample();
    const TZeDbDataType types[] = {TZeDbDataType(0x7777)};
    const ComPtr<IZeDbSQLCommand> select = db->CreateCommand("SELECT * FROM T WHERE ID = ?", types, 1, false);
    const Variant values[] = {Variant(1)};
    EXPECT_NE(MessageOf<Exception>([&] { select->Execute(values, 1); }).find("ZeDb_Execute.ParamToString"),
              std::string::npos);
}

} // namespace
} // namespace korvo
