// Attribute-data readers against the built KorvoServer: the cursor over the
// objects, rows of one-to-one and one-to-many tables, and the batches in
// which memo and binary values are fetched, counted on the session's database
// interface, through which the test watches every attribute-data request.
#include "model/SemDataReaders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/AutoUtils.h"
#include "db/StrMarshals.h"
#include "model/GisDatabases.h"
#include "support/ForwardingServerDb.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// The key selections (attribute-data request 4) of one request text, or none.
void RecordReaderSelections(std::string_view text, std::vector<TDbTableSelectArray>& selections) {
    const size_t head = kSemDataRequestHead.size();
    // After the head come one code byte, the fields and the three closing characters of the frame.
    // A text longer than head + 3 has a byte at text[head], and the subtraction of head + 4 below
    // cannot wrap.
    if (!text.starts_with(kSemDataRequestHead) || text.size() <= head + 3 || text[head] != 4) return;
    const std::string_view body = text.substr(head + 1, text.size() - head - 4);
    TStrUnmarshal fields(std::vector<uint8_t>(body.begin(), body.end()), MarshalAnsiStrings);
    selections.push_back(ReadDbTableSelects(fields));
}

// An object identifier of the tests: "R" and the number, 12 characters.
std::string ReaderObjectID(int number) {
    std::string id = std::to_string(number);
    // The number 200 has three digits, so eight zeros give R00000000200. The fixed width fills the
    // ID column's 12 characters and makes text order follow number order.
    return "R" + std::string(11 - id.size(), '0') + id;
}

// Opens one session against a running server and puts a forwarding interface between the client
// and its database, so that tests can assert how many key selections were sent and for which keys.
// Other requests pass through without being recorded.
class SemDataReadersServerTest : public ::testing::Test {
protected:
    SemDataReadersServerTest() {
        a_.Open(*info_);
        landUse_ = MakeLandUseTables(a_).Table;
        // The recorder recognises the frames of this mode; in the other mode an empty selections_
        // would prove nothing.
        EXPECT_EQ(a_.Client().GetAccessMode(), SemAccessServer);
        TDbClient& db = a_.Db.DbClient();
        real_ = db.Db;
        recorder_ = ComPtr<TForwardingServerDb>(new TForwardingServerDb(real_));
        // Set up after the session and the land-use tables are made, so their requests are not
        // seen. The callback reaches selections_ through this.
        recorder_->OnXmlRequest = [this](std::string_view text) { RecordReaderSelections(text, selections_); };
        db.Db = ComPtr<IKorvoServerDb>(recorder_.Get());
    }
    // This body runs before the members are destroyed. selections_ goes before a_, so the session
    // must be back on the real interface by then, or a late request could reach a callback that
    // writes to a destroyed list.
    ~SemDataReadersServerTest() override { a_.Db.DbClient().Db = real_; }

    // An attribute table over a new relational table of the given columns and rows.
    TSemTable* MakeTable(const std::string& caption, const std::string& tableName,
                         const std::vector<TSemTablesColumn>& columns, const TStringDynArray& rowFields,
                         const TVariantTable& rows, uint8_t linkType) {
        MakeSemTablesTable(a_.Client(), tableName, columns, linkType);
        if (!rows.empty()) InsertSemTablesRows(a_.Client(), tableName, rowFields, rows);
        return a_.Db.CreateSemTable("", caption, tableName, linkType);
    }

    // Members are built in this order and destroyed in reverse: server_ must exist before info_ is
    // taken from it, and it must outlast the session a_.
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_ = FixtureDbInfo(server_);
    TSemTablesSession a_;
    TSemTable* landUse_ = nullptr;
    ComPtr<IKorvoServerDb> real_;
    ComPtr<TForwardingServerDb> recorder_;
    // The key selections the program sent, in order.
    std::vector<TDbTableSelectArray> selections_;
};

TEST_F(SemDataReadersServerTest, TheCursorWalksTheObjectsOnce) {
    // o9 has no row in the table and stands in the middle, to show that the reader keeps the given
    // order and still visits an object without rows.
    const ComPtr<ISemDataReader> reader = CreateSemDataReader({"o1", "o9", "o2"}, landUse_, {"KOD"});
    // The cursor starts before the first object, so Next has to be called before the current
    // object can be asked about.
    const std::string before = MessageOf<Exception>([&] { reader->GetObjectID(); });
    EXPECT_EQ(before, "Внутренняя ошибка: номер текущего объекта -1 выходит за допустимые пределы 0 .. 2. "
                      "(TSemDataReader.CheckEndOfData)");
    EXPECT_EQ(MessageOf<Exception>([&] { reader->GetRowCount(0); }), before);

    struct TSeen {
        std::string ID;
        int32_t Rows;
        std::string Value;
    };
    std::vector<TSeen> seen;
    while (reader->Next()) {
        const int32_t rows = reader->GetRowCount(0);
        seen.push_back({reader->GetObjectID(), rows, rows ? VarToStrSafe(reader->GetValue(0, 0, 0)) : "-"});
        EXPECT_EQ(reader->GetRowText(0, 0), "");
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].ID, "o1");
    EXPECT_EQ(seen[0].Value, "1");
    EXPECT_EQ(seen[1].ID, "o9");
    EXPECT_EQ(seen[1].Rows, 0);
    EXPECT_EQ(seen[2].Value, "3");
    // The loop's last Next moved the position to 3. This further call answers false and leaves it
    // there, as the number in the message shows.
    EXPECT_FALSE(reader->Next());
    EXPECT_EQ(MessageOf<Exception>([&] { reader->GetValue(0, 0, 0); }),
              "Внутренняя ошибка: номер текущего объекта 3 выходит за допустимые пределы 0 .. 2. "
              "(TSemDataReader.CheckEndOfData)");
    // Whole-table data: no key selection.
    EXPECT_TRUE(selections_.empty());

    // Indexes outside the reader's lists are the caller's error.
    const ComPtr<ISemDataReader> again = CreateSemDataReader({"o1"}, landUse_, {"KOD"});
    ASSERT_TRUE(again->Next());
    // The arguments are table, row and column. With one table, one column and one row for o1,
    // index 1 is out of range in each place.
    EXPECT_THROW(again->GetRowCount(1), std::exception);
    EXPECT_THROW(again->GetValue(0, 0, 1), std::exception);
    EXPECT_THROW(again->GetValue(0, 1, 0), std::exception);
    ComPtr<ISemDataReader> asked;
    EXPECT_EQ(again->QueryInterface(InterfaceId<ISemDataReader>::value, reinterpret_cast<void**>(&asked)), S_OK);
}

TEST_F(SemDataReadersServerTest, OneToManyRowsAndMemosInBatches) {
    // o1 has three rows, o2 one; the memo of one row is null.
    TSemTable* parcels =
        MakeTable("Участки", "PARCELS",
                  {{"ID", "String", 12}, {"SIMID", "String", 12}, {"NAME", "String", 20}, {"NOTE", "Memo"}},
                  {"ID", "SIMID", "NAME", "NOTE"},
                  {{Variant("o1"), Variant("2"), Variant("b"), Variant("note 2")},
                   {Variant("o2"), Variant("1"), Variant("c"), Variant("other")},
                   {Variant("o1"), Variant("1"), Variant("a"), Variant::Null()},
                   {Variant("o1"), Variant("10"), Variant("d"), Variant("note 10")}},
                  SemLinkOneToMany);
    // Column numbers follow this list and not the table's own order: 0 is NOTE and 1 is NAME.
    // Table 1 is the land-use table.
    const std::vector<TSemTableReaderArgs> tables{MakeSemTableReaderArgs(parcels, {"NOTE", "NAME"}),
                                                  MakeSemTableReaderArgs(landUse_, {"KOD"})};
    const ComPtr<ISemDataReader> reader(new TSemDataReader({"o1", "o2", "o3"}, tables));
    ASSERT_TRUE(reader->Next());
    ASSERT_EQ(reader->GetRowCount(0), 3);
    std::vector<std::string> texts, notes, names;
    for (int32_t row = 0; row < 3; ++row) {
        // The rows keep the order in which they were inserted, so the row texts are 2, 1, 10;
        // sorted as text they would be 1, 10, 2.
        texts.push_back(reader->GetRowText(0, row));
        names.push_back(VarToStrSafe(reader->GetValue(0, row, 1)));
        const Variant note = reader->GetValue(0, row, 0);
        notes.push_back(note.IsNull() ? "<null>" : note.AsString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"2", "1", "10"}));
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "d"}));
    EXPECT_EQ(notes, (std::vector<std::string>{"note 2", "<null>", "note 10"}));
    EXPECT_EQ(reader->GetRowCount(1), 1);
    EXPECT_EQ(reader->GetRowText(1, 0), "");

    // One selection for the batch (o1's two markers and o2's), by ID and SIMID.
    ASSERT_EQ(selections_.size(), 1u);
    ASSERT_EQ(selections_[0].size(), 1u);
    const TDbTableSelect& select = selections_[0][0];
    EXPECT_EQ(select.TableName, "PARCELS");
    // NAME is absent because it came with the rows; the memo is fetched apart, with the key fields
    // beside it.
    EXPECT_EQ(select.FieldNames, (TStringDynArray{"NOTE", "ID", "SIMID"}));
    EXPECT_EQ(select.Mode, DbTableSelectBlobs);
    EXPECT_EQ(select.KeyFieldNames, (TStringDynArray{"ID", "SIMID"}));
    // The four rows give three keys, o1/2, o1/10 and o2/1: the null memo of o1/1 is not asked for,
    // and o3 has no rows.
    ASSERT_EQ(select.KeyValues.size(), 3u);
    EXPECT_EQ(VarToStrSafe(select.KeyValues[1][0]), "o1");
    EXPECT_EQ(VarToStrSafe(select.KeyValues[1][1]), "10");
    EXPECT_EQ(VarToStrSafe(select.KeyValues[2][0]), "o2");

    ASSERT_TRUE(reader->Next());
    // Already fetched while the cursor stood on o1, so the count of selections below stays at one.
    EXPECT_EQ(reader->GetValue(0, 0, 0).AsString(), "other");
    ASSERT_TRUE(reader->Next());
    EXPECT_EQ(reader->GetRowCount(0), 0);
    EXPECT_EQ(selections_.size(), 1u);
    EXPECT_FALSE(reader->Next());

    // Rows added after the whole table was read hold their memo itself: no extra request.
    InsertSemTablesRows(a_.Client(), "PARCELS", {"ID", "SIMID", "NAME", "NOTE"},
                        {{Variant("o4"), Variant("1"), Variant("e"), Variant("present")}});
    // The client learns of the new row through a notification, so the test waits for it; a reader
    // made earlier could work from a cached table without o4.
    ASSERT_TRUE(PumpMessagesUntil(queue_, [&] {
        a_.Db.DbClient().ProcessServerMessages();
        return a_.Heard(5, "PARCELS") > 0;
    }));
    const ComPtr<ISemDataReader> later = CreateSemDataReader({"o4"}, parcels, {"NOTE"});
    ASSERT_TRUE(later->Next());
    EXPECT_EQ(later->GetValue(0, 0, 0).AsString(), "present");
    EXPECT_EQ(selections_.size(), 1u);
}

TEST_F(SemDataReadersServerTest, BinaryValuesComeInBatchesOfAHundred) {
    TStringDynArray ids;
    TVariantTable rows;
    const auto payload = [](int i) {
        const std::string text = "payload " + std::to_string(i);
        return Variant::CreateByteArray(Bytes(text));
    };
    for (int i = 0; i < 250; ++i) {
        ids.push_back(ReaderObjectID(i));
        rows.push_back({Variant(ids.back()), payload(i)});
    }
    TSemTable* files =
        MakeTable("Файлы", "FILES", {{"ID", "String", 12}, {"DATA", "Binary"}}, {"ID", "DATA"}, rows, SemLinkOneToOne);
    const ComPtr<ISemDataReader> reader = CreateSemDataReader(ids, files, {"DATA"});
    int read = 0;
    while (reader->Next()) {
        ASSERT_EQ(reader->GetRowCount(0), 1);
        // The span below points into this variant, so it has to be a named value that lives
        // through the comparison.
        const Variant value = reader->GetValue(0, 0, 0);
        const std::span<const uint8_t> bytes = value.Bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "payload " + std::to_string(read)) << read;
        ++read;
    }
    EXPECT_EQ(read, 250);
    std::vector<size_t> keys;
    for (const TDbTableSelectArray& selection : selections_) {
        ASSERT_EQ(selection.size(), 1u);
        EXPECT_EQ(selection[0].FieldNames, (TStringDynArray{"DATA", "ID"}));
        EXPECT_EQ(selection[0].KeyFieldNames, (TStringDynArray{"ID"}));
        keys.push_back(selection[0].KeyValues.size());
    }
    // The 250 keys go as 100, 100 and 50, so the batches start at objects 0, 100 and 200; the next
    // line checks the last of these.
    EXPECT_EQ(keys, (std::vector<size_t>{100, 100, 50}));
    EXPECT_EQ(VarToStrSafe(selections_[2][0].KeyValues[0][0]), ReaderObjectID(200));
}

TEST_F(SemDataReadersServerTest, AFailedBatchAnswersNullForItsObjects) {
    TSemTable* files = MakeTable("Файлы", "FILES", {{"ID", "String", 12}, {"DATA", "Binary"}}, {"ID", "DATA"},
                                 {{Variant("f1"), Variant::CreateByteArray(Bytes("one"))},
                                  {Variant("f2"), Variant::CreateByteArray(Bytes("two"))}},
                                 SemLinkOneToOne);
    const ComPtr<ISemDataReader> reader = CreateSemDataReader({"f1", "f2"}, files, {"DATA"});
    ASSERT_TRUE(reader->Next());
    reader->GetRowCount(0); // the view, while the database is open
    const ComPtr<IKorvoServerDb> open = a_.Db.DbClient().Db;
    a_.Db.DbClient().Db = nullptr;
    EXPECT_THROW(reader->GetValue(0, 0, 0), std::exception);
    a_.Db.DbClient().Db = open;
    // The failed batch is not tried again although the interface is back: f1 answers null, and so
    // does f2 below, which belonged to the same batch.
    EXPECT_TRUE(reader->GetValue(0, 0, 0).IsNull());
    ASSERT_TRUE(reader->Next());
    EXPECT_TRUE(reader->GetValue(0, 0, 0).IsNull());
}

} // namespace
} // namespace korvo::test
