// Attribute tables and reference books against the built KorvoServer. Every
// test starts from, and leaves in its database, a reference book "Виды
// угодий" over the table VIDY_UGODIY (columns "CODE" and "NAME") and an
// attribute table "Свойства" over SVOISTVA (one row per object) whose column
// "KOD" has the caption "Код угодья" and refers to the book (key "CODE",
// display "NAME"). A second open database, attached as another user, hears
// what the first one changes.
#include "model/SemTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ZeSysUtilsStreams.h"
#include "model/GisDatabases.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// The book's table with its columns renamed (old name, new name) in order.
void RenameSemTablesBookColumns(TSemDataClient& client, const std::string& table,
                                const std::vector<TSemTablesColumn>& columns,
                                const std::vector<std::string>& oldNames) {
    TSemTableDefUpdate update;
    update.Init(table, table, "", "", SemLinkOneToOne, SemLinkOneToOne);
    for (size_t i = 0; i < columns.size(); ++i)
        update.FieldUpdates.push_back(
            {oldNames[i], columns[i].Name, SemTablesType(columns[i].Type), columns[i].Size, 0, false});
    client.UpdateTableDef(update, 0);
}

std::string SemTablesColumnData(TSemTable& table) {
    TMemoryStream stream;
    table.SaveFieldInfoData(stream);
    return std::string(stream.View());
}

class SemTablesServerTest : public ::testing::Test {
protected:
    SemTablesServerTest() {
        a_.Open(*info_);
        const TLandUseTables made = MakeLandUseTables(a_);
        book_ = made.Book;
        table_ = made.Table;
    }

    // A second program attached as another user.
    std::unique_ptr<TSemTablesSession> OtherSession() {
        // An administrator: the server enforces the rights of his changes.
        MakeTestUser(a_.Db.DbClient(), "Оператор", {"000000000004"});
        auto other = std::make_unique<TSemTablesSession>();
        other->Open(*info_, "Оператор");
        return other;
    }

    // Serves the session's notifications until done holds.
    bool ServeUntil(TSemTablesSession& session, const std::function<bool()>& done) {
        return PumpMessagesUntil(queue_, [&] {
            session.Db.DbClient().ProcessServerMessages();
            return done();
        });
    }

    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_ = FixtureDbInfo(server_);
    TSemTablesSession a_;
    TRefBook* book_ = nullptr;
    TSemTable* table_ = nullptr;
};

TEST_F(SemTablesServerTest, TextsShowTheBooksNames) {
    EXPECT_EQ(table_->GetFieldInfos().GetNames(), (TStringDynArray{"ID", "KOD"}));
    EXPECT_EQ(table_->GetFieldDisplayName("kod"), "Код угодья");
    EXPECT_EQ(table_->FindFieldInfo("код угодья"), &table_->GetFieldInfo("KOD"));
    EXPECT_EQ(MessageOf<Exception>([&] { table_->GetFieldInfo("NONE"); }), "Не найдено поле NONE");

    EXPECT_EQ(table_->GetObjectFieldText("o1", "KOD", 1), "Пашня");
    EXPECT_EQ(table_->GetObjectFieldText("o2", "KOD", -1), "Лес");
    EXPECT_EQ(table_->GetObjectFieldText("o9", "KOD", -1), "");
    EXPECT_EQ(MessageOf<Exception>([&] { table_->GetObjectFieldText("o1", "KOD", 2); }),
              "Не найдена запись: 1 в семантической таблице \"Свойства\" [" + table_->ID() +
                  "]  для объекта [o1]");
    EXPECT_EQ(table_->TextCache().GetCount(), 3);

    // Rows changed in the table empty its text cache once heard.
    TDbTableChange change;
    change.InitUpdate("", "SVOISTVA", 0, {"KOD"}, {"ID"});
    change.AddRow({Variant("o1"), Variant(2)});
    a_.Client().ApplyDataChange(change, 0);
    ASSERT_TRUE(ServeUntil(a_, [&] { return table_->TextCache().GetCount() == 0; }));
    EXPECT_EQ(table_->GetObjectFieldText("o1", "KOD", 1), "Сенокос");
    change.Rows[0][1] = Variant(1);
    a_.Client().ApplyDataChange(change, 0);

    // A notification that names the table in other case, without identifier.
    table_->GetObjectFieldText("o1", "KOD", 1);
    table_->OnTableNotify(false, SemTableChangeRows, "svoistva", "");
    EXPECT_EQ(table_->TextCache().GetCount(), 0);
    EXPECT_EQ(MessageOf<Exception>([&] { table_->ValuesToDisplayTexts(nullptr, {}); }),
              "Внутренняя ошибка. Параметр aFieldInfo не может быть равен nil");

    std::string accessClass;
    TStringList chain;
    a_.Db.GetObjectAccessInfo(book_->ID(), accessClass, chain);
    EXPECT_EQ(accessClass, "REFBOOK");
    a_.Db.GetObjectAccessInfo(table_->ID(), accessClass, chain);
    EXPECT_EQ(accessClass, "SEMTABLE");

    EXPECT_TRUE(a_.Tables().IsTableNameUsed("svoistva"));
    EXPECT_FALSE(a_.Tables().IsTableNameUsed("VIDY_UGODIY"));
    EXPECT_TRUE(a_.Tables().IsTableNameTaken("VIDY_UGODIY", table_));
    EXPECT_FALSE(a_.Tables().IsTableNameTaken("NOVAYA", table_));
}

TEST_F(SemTablesServerTest, TheOtherSessionReadsTheDescriptionsAndHearsTheBook) {
    const std::unique_ptr<TSemTablesSession> b = OtherSession();
    TSemTable* seen = b->Table(table_->ID());
    EXPECT_EQ(seen->Name, "Свойства");
    EXPECT_EQ(seen->TableName, "SVOISTVA");
    EXPECT_EQ(seen->GetFieldInfo("KOD").Caption, "Код угодья");
    EXPECT_EQ(seen->GetFieldInfo("KOD").GetRefBookFields(), (TStringDynArray{"CODE", "NAME"}));
    EXPECT_EQ(ToHex(SemTablesColumnData(*seen)), ToHex(SemTablesColumnData(*table_)));
    TRefBook* seenBook = b->Books().GetRefBook(book_->ID());
    EXPECT_EQ(seenBook->Name, "Виды угодий");
    EXPECT_EQ(seenBook->TableName, "VIDY_UGODIY");

    // The same columns in other case share one cache.
    EXPECT_EQ(table_->GetObjectFieldText("o1", "KOD", 1), "Пашня");
    const ComPtr<TRefBookCache> cache = book_->GetCache({"code", "name"});
    EXPECT_EQ(cache.Get(), book_->GetCache({"CODE", "NAME"}).Get());
    EXPECT_EQ(book_->CacheCount(), 1);

    // A book row changed by the other session drops this session's caches.
    TDbTableChange change;
    change.InitUpdate("", "VIDY_UGODIY", 0, {"NAME"}, {"CODE"});
    change.AddRow({Variant(1), Variant("Пашня орошаемая")});
    b->Client().ApplyDataChange(change, 0);
    ASSERT_TRUE(ServeUntil(a_, [&] { return book_->CacheCount() == 0; }));
    EXPECT_EQ(book_->GetCache({"CODE", "NAME"})->GetRowText(Variant(1)), "Пашня орошаемая");
    // The table's texts follow the table only, until the caches are dropped.
    EXPECT_EQ(table_->GetObjectFieldText("o1", "KOD", 1), "Пашня");
    a_.Db.DropCache();
    EXPECT_EQ(table_->GetObjectFieldText("o1", "KOD", 1), "Пашня орошаемая");
    change.Rows[0][1] = Variant("Пашня");
    b->Client().ApplyDataChange(change, 0);

    // Renaming the key column corrects the descriptions, here and there; a
    // restructuring keeps the book's caches.
    const std::vector<TSemTablesColumn> renamed{{"KOD_UGODYA", "Integer"}, {"NAME", "String", 40}};
    RenameSemTablesBookColumns(a_.Client(), "VIDY_UGODIY", renamed, {"CODE", "NAME"});
    EXPECT_EQ(table_->GetFieldInfo("KOD").GetRefBookFields(), (TStringDynArray{"KOD_UGODYA", "NAME"}));
    ASSERT_TRUE(ServeUntil(*b, [&] { return seen->GetFieldInfo("KOD").KeyField == "KOD_UGODYA"; }));
    ASSERT_TRUE(ServeUntil(a_, [&] { return book_->CacheCount() == 0; })); // the name change heard
    book_->GetCache({"KOD_UGODYA", "NAME"});
    EXPECT_EQ(book_->CacheCount(), 1);
    const std::vector<TSemTablesColumn> original{{"CODE", "Integer"}, {"NAME", "String", 40}};
    RenameSemTablesBookColumns(b->Client(), "VIDY_UGODIY", original, {"KOD_UGODYA", "NAME"});
    EXPECT_EQ(seen->GetFieldInfo("KOD").KeyField, "CODE");
    ASSERT_TRUE(ServeUntil(a_, [&] {
        return table_->GetFieldInfo("KOD").KeyField == "CODE" &&
               a_.Heard(SemTableChangeDefinition, "VIDY_UGODIY") == 2;
    }));
    EXPECT_EQ(book_->CacheCount(), 1);
    a_.Db.DropCache();
    EXPECT_EQ(table_->GetObjectFieldText("o1", "KOD", 1), "Пашня");
}

TEST_F(SemTablesServerTest, RestructuringsOfTheTableReachItsDescriptions) {
    const std::unique_ptr<TSemTablesSession> b = OtherSession();
    const auto restructure = [&](const std::vector<std::string>& extra) {
        TSemTableDefUpdate update;
        update.Init("SVOISTVA", "SVOISTVA", "", table_->ID(), SemLinkOneToOne, SemLinkOneToOne);
        update.FieldUpdates.push_back({"ID", "ID", SemTablesType("String"), 12, 0, true});
        update.FieldUpdates.push_back({"KOD", "KOD", SemTablesType("Integer"), 0, 0, false});
        for (const std::string& name : extra)
            update.FieldUpdates.push_back({"", name, SemTablesType("String"), 20, 0, false});
        b->Client().UpdateTableDef(update, 0);
    };
    // A column added elsewhere: the record is read again and the column joins
    // the descriptions at the end, its name as caption.
    restructure({"PRIM"});
    ASSERT_TRUE(ServeUntil(a_, [&] { return a_.Heard(SemTableChangeDefinition, "SVOISTVA") == 1; }));
    EXPECT_EQ(table_->GetFieldInfos().GetNames(), (TStringDynArray{"ID", "KOD", "PRIM"}));
    EXPECT_EQ(table_->GetFieldInfo("PRIM").Caption, "PRIM");
    EXPECT_EQ(table_->GetFieldInfo("PRIM").Size, 20);
    EXPECT_EQ(table_->GetFieldInfo("KOD").Caption, "Код угодья");
    restructure({});
    ASSERT_TRUE(ServeUntil(a_, [&] { return a_.Heard(SemTableChangeDefinition, "SVOISTVA") == 2; }));
    EXPECT_EQ(table_->GetFieldInfos().GetNames(), (TStringDynArray{"ID", "KOD"}));
    EXPECT_EQ(table_->GetObjectFieldText("o2", "KOD", 1), "Лес");

    // The layer's list finds tables by table name, else by caption.
    TSemTableList list(&a_.Tables(), [](int32_t, TStoredObject*) { return false; });
    list.Add(table_);
    EXPECT_EQ(list.FindByNameOrCaption("svoistva"), table_);
    EXPECT_EQ(list.FindByNameOrCaption("СВОЙСТВА"), table_);
    EXPECT_EQ(MessageOf<Exception>([&] { list.FindByNameOrCaption("Нет"); }),
              "В слое не определена семантическая таблица с именем или заголовком [Нет].");
    const ComPtr<TSemTable> twin(static_cast<TSemTable*>(a_.Tables().CreateObject("00000000BEEF", 0)));
    twin->Name = "Свойства";
    list.Add(twin.Get());
    EXPECT_EQ(MessageOf<Exception>([&] { list.FindByNameOrCaption("Свойства"); }),
              "В слое определено более одной таблицы с заголовком [Свойства].");

    TStringList names, values;
    table_->GetDebugInfo(0, names);
    table_->GetDebugInfo(1, values);
    ASSERT_EQ(names.Count(), 6);
    EXPECT_EQ(names.Get(5), "LinkType");
    EXPECT_EQ(values.Get(3), "Свойства");
    EXPECT_EQ(values.Get(5), "stLinkOneToOne");
}

TEST_F(SemTablesServerTest, RecordsAndColumnData) {
    // The record as stored: 144 bytes, D, the field-info stream, X, the document.
    TStrMarshal written;
    table_->WriteData(written);
    const std::string bytes(written.GetBytes().begin(), written.GetBytes().end());
    std::string head(148, '\0');
    head.replace(13, 9, "\x08\xD1\xE2\xEE\xE9\xF1\xF2\xE2\xE0"); // "Свойства" in windows-1251
    head.replace(78, 9, "\x08SVOISTVA");
    const int32_t d = static_cast<int32_t>(bytes.size()) - 148;
    std::memcpy(head.data() + 144, &d, 4);
    EXPECT_EQ(ToHex(bytes.substr(0, 148)), ToHex(head));
    EXPECT_EQ(static_cast<uint8_t>(bytes[148]), 0x15);
    const std::string document = "<Table><Field Name=\"ID\"";
    EXPECT_NE(bytes.find(document), std::string::npos);
    EXPECT_EQ(bytes.find("<?xml"), std::string::npos);

    // D = 0: the descriptions come from the relational definition only.
    std::string bare = head;
    std::memset(bare.data() + 144, 0, 4);
    const ComPtr<TSemTable> plain(static_cast<TSemTable*>(a_.Tables().CreateObject("00000000BEEF", 0)));
    TStrUnmarshal plainData(Bytes(bare), MarshalAnsiStrings);
    plain->ReadData(plainData);
    ASSERT_EQ(plain->GetFieldInfos().GetCount(), 2);
    EXPECT_EQ(plain->GetFieldInfo("KOD").Caption, "KOD");
    EXPECT_FALSE(plain->GetFieldInfo("KOD").HasRefBook());
    EXPECT_EQ(plain->GetFieldInfo("KOD").FieldType, SemTablesType("Integer"));

    // A stale description and its element go; other children of "Table" stay.
    const ComPtr<TFieldInfoList> stale(new TFieldInfoList(true));
    stale->Add(TFieldInfo::CreateField("OLD", "Старое", nullptr, 0).Get());
    stale->Add(TFieldInfo::CreateField("KOD", "", nullptr, 0).Get());
    TMemoryStream columns;
    stale->SaveToStream(columns);
    const std::string xml = "<Table><Layout Width=\"3\"/><Field Name=\"OLD\" Caption=\"Старое\"/>"
                            "<Field Name=\"kod\" Caption=\"Код угодья\"/></Table>";
    StreamWriteInteger(columns, static_cast<int32_t>(xml.size()));
    columns.WriteBuffer(xml);
    std::string record = head;
    const auto size = static_cast<int32_t>(columns.Size());
    std::memcpy(record.data() + 144, &size, 4);
    record += std::string(columns.View());
    TStrUnmarshal recordData(Bytes(record), MarshalAnsiStrings);
    plain->ReadData(recordData);
    // The element is found in any case and its form is read, "Name" included.
    EXPECT_EQ(plain->GetFieldInfos().GetNames(), (TStringDynArray{"kod", "ID"}));
    EXPECT_EQ(plain->GetFieldInfo("KOD").Caption, "Код угодья");
    TMemoryStream saved;
    plain->SaveFieldInfoData(saved);
    const std::string text(saved.View());
    EXPECT_NE(text.find("<Table><Layout Width=\"3\"/><Field Name=\"kod\" Caption=\"Код угодья\""),
              std::string::npos);
    EXPECT_NE(text.find("<Field Name=\"ID\""), std::string::npos);
    EXPECT_EQ(text.find("OLD"), std::string::npos);
    EXPECT_FALSE(plain->ReadIncomplete());

    // Column data cut short marks the table: it is never saved over the stored record.
    record.resize(record.size() - 10);
    TStrUnmarshal cutData(Bytes(record), MarshalAnsiStrings);
    const ComPtr<TSemTable> cut(static_cast<TSemTable*>(a_.Tables().CreateObject(table_->ID(), 0)));
    cut->ReadData(cutData);
    EXPECT_TRUE(cut->ReadIncomplete());
    EXPECT_NE(MessageOf<Exception>([&] { a_.Tables().SaveObject(*cut); }), "");
    a_.Tables().LoadObject(*cut);
    EXPECT_FALSE(cut->ReadIncomplete());
    EXPECT_EQ(cut->GetFieldInfo("KOD").Caption, "Код угодья");
    // The record itself is read strictly.
    TStrUnmarshal shortData(Bytes(head.substr(0, 140)), MarshalAnsiStrings);
    EXPECT_EQ(MessageOf<Exception>([&] { cut->ReadData(shortData); }), EndOfData);

    // A book's record: 196 bytes, the second field always empty.
    TStrMarshal bookBytes;
    book_->ExistingTable = 1;
    book_->WriteData(bookBytes);
    ASSERT_EQ(bookBytes.GetBytes().size(), 196u);
    EXPECT_EQ(bookBytes.GetBytes()[65], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bookBytes.GetBytes().data()) + 130, 12),
              "\x0BVIDY_UGODIY");
    EXPECT_EQ(bookBytes.GetBytes()[195], 1);
    book_->ExistingTable = 0;
}

TEST_F(SemTablesServerTest, RowsOfManyAndDeletedBooks) {
    TSemDataClient& client = a_.Client();
    MakeSemTablesTable(client, "ZAMETKI",
                       {{"ID", "String", 12}, {"SIMID", "String", 12}, {"TXT", "String", 20}},
                       SemLinkOneToMany);
    InsertSemTablesRows(client, "ZAMETKI", {"ID", "SIMID", "TXT"},
                        {{Variant("o1"), Variant("1"), Variant("a")},
                         {Variant("o1"), Variant("2"), Variant("c")},
                         {Variant("o1"), Variant("10"), Variant("b")}});
    TSemTable* notes = a_.Db.CreateSemTable("", "Заметки", "ZAMETKI", SemLinkOneToMany);
    // Rows in the text order of their row numbers: 1, 10, 2.
    EXPECT_EQ(notes->GetObjectFieldText("o1", "TXT", -1), "a,b,c");
    EXPECT_EQ(notes->GetObjectFieldText("o1", "TXT", 3), "c");
    EXPECT_EQ(notes->GetObjectFieldText("o1", "TXT", 4), "");
    EXPECT_EQ(notes->GetFieldDisplayName("SIMID"), "Record Id");

    // A book over the texts; once it is deleted its name is all that shows.
    MakeSemTablesTable(client, "BUKVY", {{"CODE", "String", 4}, {"NAME", "String", 20}});
    InsertSemTablesRows(client, "BUKVY", {"CODE", "NAME"}, {{Variant("a"), Variant("Альфа")}});
    TRefBook* letters = a_.Db.CreateRefBook("Буквы", "BUKVY", true);
    TFieldInfo& txt = notes->GetFieldInfo("TXT");
    txt.RefBookID = letters->ID();
    txt.KeyField = "CODE";
    txt.DisplayFields = {"NAME"};
    notes->Save();
    notes->ClearTextCache();
    EXPECT_EQ(notes->GetObjectFieldText("o1", "TXT", -1), "Альфа,,");

    // Dropping the book's only display column clears the reference.
    TSemTableDefUpdate update;
    update.Init("BUKVY", "BUKVY", "", "", SemLinkOneToOne, SemLinkOneToOne);
    update.FieldUpdates.push_back({"CODE", "CODE", SemTablesType("String"), 4, 0, false});
    client.UpdateTableDef(update, 0);
    EXPECT_FALSE(notes->GetFieldInfo("TXT").HasRefBook());
    EXPECT_EQ(notes->GetFieldInfo("TXT").KeyField, "");
    EXPECT_TRUE(table_->GetFieldInfo("KOD").HasRefBook());

    txt.RefBookID = letters->ID();
    txt.KeyField = "CODE";
    txt.DisplayFields = {"CODE"};
    letters->Delete();
    notes->ClearTextCache();
    EXPECT_EQ(notes->GetObjectFieldText("o1", "TXT", -1),
              "Не найден справочник,Не найден справочник,Не найден справочник");

    // Clearing the data empties the relational table, which its texts follow.
    notes->ClearData();
    ASSERT_TRUE(ServeUntil(a_, [&] { return notes->TextCache().GetCount() == 0; }));
    EXPECT_EQ(notes->GetObjectFieldText("o1", "TXT", -1), "");

    // Deleting the attribute table drops its relational table.
    notes->Delete();
    EXPECT_FALSE(client.TableExists("ZAMETKI"));
    EXPECT_TRUE(client.TableExists("SVOISTVA"));
    client.DropTable("BUKVY", 0);
}

} // namespace
} // namespace korvo::test
