// Relational table descriptions: change tracking, validation, link kinds,
// index lookups, the restructuring request and the stream form checked
// against bytes written out by hand; then, against the built KorvoServer, a
// description loaded, restructured and applied to an attribute table while a
// second program listens.
#include "model/DbTableInfos.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/LogFiles.h"
#include "base/ZeSysUtilsStreams.h"
#include "model/GisDatabases.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSemTables.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// A database that is not open: its client refuses every request.
struct TClosedSemDatabase final : ISemDataDatabase {
    TDbClient DbClient;
    TCacheCoordinator Coordinator;

    // Reports the data as inactive. Together with the client built over it, this gives tests a
    // description that can be edited and streamed, while ApplyChanges fails with
    // SemDataClosedText.
    bool IsSemDataActive() const override { return false; }
    TDbClient& GetSemDataDbClient() override { return DbClient; }
    TCacheCoordinator& GetSemDataCacheCoordinator() override { return Coordinator; }
};

// Bytes of the stream form, written out by hand.
struct TTableStreamBytes {
    std::string Bytes;

    // Appends four bytes, lowest first: 1000 becomes E8 03 00 00. The cast to unsigned makes the
    // shift well defined for negative counts, so -1 becomes FF FF FF FF. Each builder method
    // returns the same object, so a whole stream can be written as one chain.
    TTableStreamBytes& I32(int32_t value) {
        for (int i = 0; i < 4; ++i)
            Bytes += static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
        return *this;
    }
    TTableStreamBytes& Byte(uint8_t value) {
        Bytes += static_cast<char>(value);
        return *this;
    }
    // A short stream string of windows-1251 bytes given as hex.
    TTableStreamBytes& Str(std::string_view hex) {
        // The length prefix is one byte and counts encoded bytes rather than hex digits: "CA EE
        // E4" becomes 03 CA EE E4. A text over 255 bytes would wrap its length, so the samples
        // must stay short.
        const std::string text = HexString(hex);
        return Byte(static_cast<uint8_t>(text.size())).Raw(text);
    }
    TTableStreamBytes& Raw(std::string_view bytes) {
        Bytes += bytes;
        return *this;
    }
};

// Gives the type descriptor by name. The tests compare the returned pointers directly, so they
// rely on one descriptor object per type.
const TSemFieldType* TableType(std::string_view name) {
    return TSemFieldType::FindByName(name);
}

// Collects the current names in list order, not the OriginalName values, so one comparison checks
// both the content and the position of the columns.
std::vector<std::string> FieldNamesOf(const TDbTableInfo& info) {
    std::vector<std::string> names;
    for (int i = 0; i < info.Fields().Count(); ++i)
        names.push_back(info.Fields().GetItem(i)->Name());
    return names;
}

// Collects the field text of each index in list order; keys of several columns appear joined, as
// in "ID;SIMID".
std::vector<std::string> IndexFieldsOf(const TDbTableInfo& info) {
    std::vector<std::string> fields;
    for (int i = 0; i < info.Indexes().Count(); ++i)
        fields.push_back(info.Indexes().GetItem(i)->Fields());
    return fields;
}

class DbTableInfosTest : public ::testing::Test {
protected:
    // Records the object passed with each change in order of arrival, so a test can tell whether a
    // column, an index, a list or the description itself reported it.
    DbTableInfosTest() {
        info_.OnChange = [this](TObject* changed) { reports_.push_back(changed); };
    }

    // Loads the stream from hand-made bytes.
    void LoadBytes(TDbTableInfo& info, std::string_view bytes) {
        // Writing leaves the position at the end of the stream, so it is set back to 0 before
        // loading; otherwise the load would find no bytes. Exceptions from the load pass through
        // to the test, which the bad stream cases depend on.
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.SetPosition(0);
        info.LoadFromStream(&client_, stream);
    }

    // The order of these members matters: the client is built over the database, and reverse
    // destruction removes the description before the client and the client before the database.
    TClosedSemDatabase database_;
    TSemDataClient client_{database_};
    TSemTableInfo info_;
    std::vector<TObject*> reports_;
};

TEST_F(DbTableInfosTest, ValidationChecksNamesAndIndexesInOrder) {
    // One way to make a description, with the exact message expected from it. An empty error means
    // validation must pass, so a case cannot expect a failure without giving its text.
    struct TCase {
        const char* what;
        std::function<void(TDbTableInfo&)> make;
        std::string error; // "" passes
    };
    // Appends a String column of size 10. The position -1 means the end of the list, and the last
    // two arguments are the auxiliary value and the size, in that order.
    const auto column = [](TDbTableInfo& info, const char* name) {
        info.AddField(name, TableType("String"), -1, false, 0, 10);
    };
    // Duplicate names are compared with letter case, so "Name" and "NAME" may stand together. For
    // "A", "", "A" the duplicate is reported although the empty name comes before the second "A".
    // An index of ";" passes because its text is not empty, even though splitting such a text
    // gives no field names.
    const std::vector<TCase> cases = {
        {"names in other case", [&](TDbTableInfo& i) { column(i, "Name"); column(i, "NAME"); }, ""},
        {"the same name twice",
         [&](TDbTableInfo& i) { column(i, "Name"); column(i, "X"); column(i, "Name"); },
         "Имена у двух полей совпадают: Name"},
        {"no table name", [&](TDbTableInfo& i) { i.SetTableName(""); }, "Не задано имя таблицы"},
        {"a column without a name", [&](TDbTableInfo& i) { column(i, "A"); column(i, ""); }, "Не задано имя поля"},
        {"a repeated name before an empty one",
         [&](TDbTableInfo& i) { column(i, "A"); column(i, ""); column(i, "A"); },
         "Имена у двух полей совпадают: A"},
        {"an index without fields", [&](TDbTableInfo& i) { i.AddIndex("", false, -1, false); },
         "Не заданы поля индекса \"\" таблицы \"T\""},
        {"an index of \";\"", [&](TDbTableInfo& i) { i.AddIndex(";", false, -1, false); }, ""},
    };
    for (const TCase& c : cases) {
        TDbTableInfo info;
        // A valid table name is set before the case runs, so an error comes from what the case
        // adds; the case without a table name blanks it again.
        info.SetTableName("T");
        c.make(info);
        if (c.error.empty()) {
            EXPECT_NO_THROW(info.Validate()) << c.what;
            continue;
        }
        EXPECT_EQ(MessageOf<Exception>([&] { info.Validate(); }), c.error) << c.what;
        // Raised before anything is sent: the unbound description never reaches a client.
        const uint8_t before = info.GetModifications();
        EXPECT_EQ(MessageOf<Exception>([&] { info.ApplyChanges(); }), c.error) << c.what;
        // A rejected apply must leave the change flags as they were, or a later attempt would lose
        // track of what still has to be sent.
        EXPECT_EQ(info.GetModifications(), before) << c.what;
    }
}

// Covers both signals of a change: the OnChange report, which names the object that changed, and
// the modification bits, which say what kind of change is pending. A setter given the value
// already held must raise neither.
TEST_F(DbTableInfosTest, SettersReportOnlyRealChanges) {
    info_.AddField("Name", TableType("String"), -1, false, 0, 20);
    EXPECT_EQ(info_.GetModifications(), DbTableFieldsChanged);
    info_.AddIndex("Name", false, -1, false);
    EXPECT_EQ(info_.GetModifications(), DbTableFieldsChanged | DbTableIndexesChanged);
    // Adding an index is reported with the index list as the changed object, while a later edit of
    // one index is reported with that index.
    EXPECT_EQ(reports_.back(), &info_.Indexes());
    // Loaded: one column "Name" (String 20) and an index over it, nothing changed.
    LoadBytes(info_, TTableStreamBytes()
                         .I32(1).Str("4E 61 6D 65").I32(VclFieldType_String).I32(20).I32(0).Byte(0)
                         .I32(1).Str("").Str("4E 61 6D 65").Byte(0).Byte(0).Bytes);
    // The load replaces the earlier edits and clears both bits set above, so the loaded state
    // becomes the new base for comparison.
    EXPECT_EQ(info_.GetModifications(), 0);
    // Reports from the preparation are dropped here; without this the check for an empty list
    // below would fail on the earlier additions.
    reports_.clear();
    TDbFieldInfo& loaded = *info_.Fields().GetItem(0);
    TDbIndexInfo& loadedIndex = *info_.Indexes().GetItem(0);

    // The same values report nothing.
    loaded.SetName("Name");
    loaded.SetFieldType(TableType("String"));
    loaded.SetSize(20);
    loaded.SetAux(0);
    loaded.SetRequired(false);
    loadedIndex.SetFields("Name");
    loadedIndex.SetPrimary(false);
    loadedIndex.SetUnique(false);
    // Moving a column to the position it already holds counts as no change.
    info_.MoveField(0, 0);
    EXPECT_TRUE(reports_.empty());
    EXPECT_EQ(info_.GetModifications(), 0);

    // Letter case alone is a change of the column, reported with the column.
    loaded.SetName("NAME");
    // OriginalName keeps the loaded name while Name changes. The restructuring request needs this
    // pair to express a rename instead of a removal and an addition.
    EXPECT_EQ(loaded.OriginalName, "Name");
    // The comparison of the whole list proves that one edit gives exactly one report, with no
    // second one from the list or the description.
    EXPECT_EQ(reports_, (std::vector<TObject*>{&loaded}));
    EXPECT_EQ(info_.GetModifications(), DbTableFieldsChanged);
    loadedIndex.SetUnique(true);
    EXPECT_EQ(reports_.back(), &loadedIndex);
    EXPECT_EQ(info_.GetModifications(), DbTableFieldsChanged | DbTableIndexesChanged);

    // The table name: bit 0 while it differs from the original ("" here).
    info_.SetTableName("NEW");
    EXPECT_EQ(reports_.back(), &info_);
    EXPECT_EQ(info_.GetModifications(), DbTableRenamed | DbTableFieldsChanged | DbTableIndexesChanged);
    info_.SetTableName("");
    // The rename bit is worked out against the original name, so returning to it clears that bit
    // alone; the pending column and index changes stay.
    EXPECT_EQ(info_.GetModifications(), DbTableFieldsChanged | DbTableIndexesChanged);

    // Items that left their lists report to nobody.
    const ComPtr<TDbFieldInfo> kept(&loaded);
    info_.Fields().Delete(0);
    // Removal is reported with the list, not with the column that left. The reference held in kept
    // keeps the column alive, so it can still be renamed below.
    EXPECT_EQ(reports_.back(), &info_.Fields());
    // The count is taken after the removal report, so only a report caused by renaming the
    // detached column could change it.
    const size_t heard = reports_.size();
    kept->SetName("Other");
    EXPECT_EQ(reports_.size(), heard);
}

// Follows one new description through both link kinds. The kind decides the key: one-to-one uses
// "ID", one-to-many uses "ID;SIMID", and switching must adjust column and index together while
// leaving other columns alone.
TEST_F(DbTableInfosTest, LinkKindsIndexLookupsAndNewNames) {
    // The layer ID comes before the link kind and the table ID after it; both are checked again in
    // the request below. The call also creates the ID column and its primary, unique index.
    info_.InitNew(client_, "0001000000L1", SemLinkOneToOne, "0001000000S1");
    EXPECT_EQ(info_.GetClient(), &client_);
    info_.AddField("NAME", TableType("String"), -1, false, 0, 40);
    EXPECT_EQ(FieldNamesOf(info_), (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_EQ(IndexFieldsOf(info_), (std::vector<std::string>{"ID"}));
    EXPECT_TRUE(info_.Indexes().GetItem(0)->Primary());
    EXPECT_TRUE(info_.Indexes().GetItem(0)->Unique());

    reports_.clear();
    // SIMID goes in directly after ID, ahead of the existing NAME, and the key index is widened to
    // both columns rather than joined by a second index.
    info_.SetLinkType(SemLinkOneToMany);
    EXPECT_EQ(FieldNamesOf(info_), (std::vector<std::string>{"ID", "SIMID", "NAME"}));
    const TDbFieldInfo& simid = *info_.Fields().GetItem(1);
    EXPECT_EQ(simid.FieldType(), TableType("String"));
    EXPECT_EQ(simid.Size(), 12);
    EXPECT_TRUE(simid.Required());
    EXPECT_EQ(IndexFieldsOf(info_), (std::vector<std::string>{"ID;SIMID"}));
    EXPECT_EQ(reports_.back(), &info_);
    // Setting the kind already in force must not insert SIMID a second time. The simid reference
    // taken above is also used again after this call.
    info_.SetLinkType(SemLinkOneToMany);
    EXPECT_EQ(FieldNamesOf(info_), (std::vector<std::string>{"ID", "SIMID", "NAME"}));

    // Found by the same names in any case and with blanks, never in another order.
    EXPECT_EQ(info_.Indexes().FindByFields(" id ; simid "), info_.Indexes().GetItem(0));
    EXPECT_EQ(info_.Indexes().FindByFields("SIMID;ID"), nullptr);
    // Part of a key is no match: "ID" does not find the index over "ID;SIMID".
    EXPECT_EQ(info_.Indexes().FindByFields("ID"), nullptr);
    // A text that splits into no names finds nothing.
    EXPECT_EQ(info_.Indexes().FindByFields(" ; "), nullptr);
    EXPECT_EQ(info_.Indexes().FindPrimary(), info_.Indexes().GetItem(0));
    EXPECT_EQ(info_.Fields().FindByName("simid"), &simid);
    EXPECT_EQ(info_.Fields().FindByName("NONE"), nullptr);

    // The restructuring request carries the attribute table's header; keys are required.
    info_.Fields().GetItem(1)->SetRequired(false);
    info_.SetTableName("PARCELS");
    // Builds the request without sending it. The original name is still empty, which goes out as
    // an empty OldName. The old link kind stays the one given to InitNew, while the new kind
    // follows SetLinkType.
    const TSemTableDefUpdate update = info_.MakeUpdate();
    EXPECT_EQ(update.OldName, "");
    EXPECT_EQ(update.NewName, "PARCELS");
    EXPECT_EQ(update.LayerID, "0001000000L1");
    EXPECT_EQ(update.SemTableID, "0001000000S1");
    EXPECT_EQ(update.OldLinkType, SemLinkOneToOne);
    EXPECT_EQ(update.NewLinkType, SemLinkOneToMany);
    ASSERT_EQ(update.FieldUpdates.size(), 3u);
    // SIMID was made optional just above, yet the request says true because it belongs to the
    // primary key. The empty first value is the old column name, as the column has not been stored
    // before.
    EXPECT_EQ(update.FieldUpdates[1], (TSemFieldDefUpdate{"", "SIMID", TableType("String"), 12, 0, true}));
    EXPECT_EQ(update.FieldUpdates[2], (TSemFieldDefUpdate{"", "NAME", TableType("String"), 40, 0, false}));
    EXPECT_EQ(update.IndexUpdates, (TSemIndexDefUpdateArray{{"ID;SIMID", true, true}}));

    // Going back drops SIMID and narrows the key to "ID"; NAME, which is not part of the key,
    // stays.
    info_.SetLinkType(SemLinkOneToOne);
    EXPECT_EQ(FieldNamesOf(info_), (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_EQ(IndexFieldsOf(info_), (std::vector<std::string>{"ID"}));

    // Starting as one-to-many must give the same key layout as switching to it later.
    TSemTableInfo many;
    many.InitNew(client_, "", SemLinkOneToMany, "");
    EXPECT_EQ(FieldNamesOf(many), (std::vector<std::string>{"ID", "SIMID"}));
    EXPECT_EQ(IndexFieldsOf(many), (std::vector<std::string>{"ID;SIMID"}));

    TDbTableInfo plain;
    plain.AddField("F1", TableType("Integer"), -1, false, 0, 0);
    plain.AddField("f2", TableType("Integer"), -1, false, 0, 0);
    // The number is a starting point and taken names are skipped without regard to case: from 1,
    // "F1" is used and "f2" blocks "F2", so "F3" comes out.
    EXPECT_EQ(plain.MakeNewFieldName(1), "F3");
    // Zero does not ask for "F0", which is still free here; the result is "F3" again.
    EXPECT_EQ(plain.MakeNewFieldName(0), "F3");
    EXPECT_EQ(plain.MakeNewFieldName(7), "F7");
    // Position 0 inserts at the front, giving F0, F1, f2. Moving from 0 to 2 then makes F0 the
    // last, so the target is the index the column holds after the move.
    plain.AddField("F0", TableType("Integer"), 0, false, 0, 0);
    plain.MoveField(0, 2);
    EXPECT_EQ(FieldNamesOf(plain), (std::vector<std::string>{"F1", "f2", "F0"}));

    // Blanks around names are trimmed and empty parts dropped, so doubled or trailing semicolons
    // do no harm.
    EXPECT_EQ(SplitIndexFields(" a ;; b ;"), (TStringDynArray{"a", "b"}));
    EXPECT_TRUE(SplitIndexFields(" ; ").empty());
    EXPECT_EQ(JoinIndexFields({"ID", "SIMID"}), "ID;SIMID");
}

TEST_F(DbTableInfosTest, StreamFormMatchesHandMadeBytes) {
    // "Код" Integer (required), "Путь" FileName (255, aux 7), an index "Код" primary and unique.
    const std::string bytes = TTableStreamBytes()
                                  .I32(2)
                                  .Str("CA EE E4").I32(3).I32(0).I32(0).Byte(1)
                                  .Str("CF F3 F2 FC").I32(1).I32(255).I32(7).Byte(0)
                                  .I32(1)
                                  .Str("").Str("CA EE E4").Byte(3).Byte(0)
                                  .Bytes;
    // Fixes the byte layout: a column is name, type number, size, auxiliary value and required
    // byte; an index is a name slot, fields, a flag byte and a trailing byte. Flag 3 is primary
    // (bit 0) plus unique (bit 1).
    TDbTableInfo made;
    made.AddField("Код", TableType("Integer"), -1, true, 0, 0);
    made.AddField("Путь", TableType("FileName"), -1, false, 7, 255);
    made.AddIndex("Код", true, -1, true);
    TMemoryStream written;
    made.SaveToStream(written);
    // Both sides are compared as hex, so a mismatch shows readable bytes.
    EXPECT_EQ(ToHex(written.View()), ToHex(bytes));

    // The stream has no table name, so the name set here must survive the load.
    info_.SetTableName("KEPT");
    LoadBytes(info_, bytes);
    EXPECT_EQ(info_.GetTableName(), "KEPT");
    EXPECT_EQ(info_.GetClient(), &client_);
    ASSERT_EQ(info_.Fields().Count(), 2);
    const TDbFieldInfo& code = *info_.Fields().GetItem(0);
    const TDbFieldInfo& path = *info_.Fields().GetItem(1);
    EXPECT_EQ(code.Name(), "Код");
    EXPECT_EQ(code.OriginalName, "Код");
    EXPECT_EQ(code.FieldType(), TableType("Integer"));
    EXPECT_TRUE(code.Required());
    EXPECT_EQ(path.OriginalName, "Путь");
    // FileName does not survive the round trip: it is written with type number 1, and that number
    // reads back as String.
    EXPECT_EQ(path.FieldType(), TableType("String"));
    EXPECT_EQ(path.Size(), 255);
    EXPECT_EQ(path.Aux(), 7);
    EXPECT_FALSE(path.Required());
    ASSERT_EQ(info_.Indexes().Count(), 1);
    EXPECT_EQ(info_.Indexes().GetItem(0)->Fields(), "Код");
    EXPECT_TRUE(info_.Indexes().GetItem(0)->Primary());
    EXPECT_TRUE(info_.Indexes().GetItem(0)->Unique());
    // Setting "KEPT" before the load made the name differ from the original, yet no rename bit
    // remains afterwards.
    EXPECT_EQ(info_.GetModifications(), 0);

    // The name slot and the trailing byte are ignored; bit 1 alone is unique.
    LoadBytes(info_, TTableStreamBytes().I32(0).I32(1).Str("58").Str("41 3B 42").Byte(2).Byte(1).Bytes);
    // Zero columns is a valid count and removes the two loaded before. The index over "A;B" is
    // still accepted, so loading does not require its fields to exist as columns.
    EXPECT_EQ(info_.Fields().Count(), 0);
    EXPECT_EQ(IndexFieldsOf(info_), (std::vector<std::string>{"A;B"}));
    EXPECT_FALSE(info_.Indexes().GetItem(0)->Primary());
    EXPECT_TRUE(info_.Indexes().GetItem(0)->Unique());
}

TEST_F(DbTableInfosTest, BadStreamsRaiseAndChangeNothing) {
    // One whole column takes 15 bytes: 2 for the name with its length, 12 for three integers and 1
    // for the required byte. This is the number quoted in the first expected message.
    const std::string column = TTableStreamBytes().Str("41").I32(3).I32(0).I32(0).Byte(0).Bytes;
    struct TCase {
        const char* what;
        std::string bytes;
        std::string error;
    };
    // The upper bound is reported ahead of the bytes left: 1000000 breaks both limits and gets the
    // "at most" message, while 1000 is within the bound and gets the other. The cut column stops
    // inside its size value, and its empty error accepts any message. The type 259 is 256 + 3, so
    // cutting it to one byte would wrongly give 3, Integer.
    const std::vector<TCase> cases = {
        {"a column count beyond the bytes", TTableStreamBytes().I32(1000).Raw(column).Bytes,
         "Invalid column count 1000 in stream (15 bytes left)"},
        {"a huge column count", TTableStreamBytes().I32(1000000).Raw(column).Bytes,
         "Invalid column count 1000000 in stream (at most 32767)"},
        {"a negative column count", TTableStreamBytes().I32(-1).Bytes,
         "Invalid column count -1 in stream (0 bytes left)"},
        {"a column count beyond the bound", TTableStreamBytes().I32(DbTableStreamMaxItems + 1).Bytes,
         "Invalid column count 32768 in stream (at most 32767)"},
        {"an index count beyond the bytes", TTableStreamBytes().I32(1).Raw(column).I32(5).Raw(std::string(4, '\0')).Bytes,
         "Invalid index count 5 in stream (4 bytes left)"},
        {"a cut column", TTableStreamBytes().I32(1).Raw(column.substr(0, 9)).Bytes, ""},
        {"an unknown type", TTableStreamBytes().I32(1).Str("41").I32(22).I32(0).I32(0).Byte(0).I32(0).Bytes,
         "Невозможно определить тип поля по VclFieldType=22."},
        {"a type number beyond a byte", TTableStreamBytes().I32(1).Str("41").I32(259).I32(0).I32(0).Byte(0).I32(0).Bytes,
         "Невозможно определить тип поля по VclFieldType=259."},
    };
    // Gives the description known content that each failed load must leave untouched. The same
    // object goes through all the cases, so a load that replaced columns or indexes before raising
    // would show up here.
    info_.InitNew(client_, "", SemLinkOneToOne, "");
    const uint8_t modifications = info_.GetModifications();
    for (const TCase& c : cases) {
        const std::string message = MessageOf<Exception>([&] { LoadBytes(info_, c.bytes); });
        if (!c.error.empty()) {
            EXPECT_EQ(message, c.error) << c.what;
        }
        // Checked for each case, so the one without a fixed text must still raise something.
        EXPECT_FALSE(message.empty()) << c.what;
        EXPECT_EQ(FieldNamesOf(info_), (std::vector<std::string>{"ID"})) << c.what;
        EXPECT_EQ(IndexFieldsOf(info_), (std::vector<std::string>{"ID"})) << c.what;
        EXPECT_EQ(info_.GetModifications(), modifications) << c.what;
    }
}

// Original names and change flags may move forward only after the server accepts the request. If
// they moved earlier, a second attempt would no longer know that "A" became "B".
TEST_F(DbTableInfosTest, AFailedRestructuringCanBeSentAgain) {
    LoadBytes(info_, TTableStreamBytes().I32(1).Str("41").I32(3).I32(0).I32(0).Byte(0).I32(0).Bytes);
    info_.SetTableName("T");
    info_.Fields().GetItem(0)->SetName("B");
    const uint8_t modifications = info_.GetModifications();
    // The closed database refuses the request.
    EXPECT_EQ(MessageOf<Exception>([&] { info_.ApplyChanges(); }), SemDataClosedText);
    EXPECT_EQ(info_.GetOriginalTableName(), "");
    EXPECT_EQ(info_.Fields().GetItem(0)->OriginalName, "A");
    EXPECT_EQ(info_.GetModifications(), modifications);
    // Building the request again after the failure still gives the pair "A" and "B", so nothing
    // has to be edited before a retry.
    const TSemTableDefUpdate update = info_.MakeUpdate();
    EXPECT_EQ(update.FieldUpdates, (TSemFieldDefUpdateArray{{"A", "B", TableType("Integer"), 0, 0, false}}));
}

// ---- against the server

class DbTableInfosServerTest : public ::testing::Test {
protected:
    // Opens the session first, since the tables are made through it, then points the work log into
    // the temporary folder. The old file name is kept because the log is reached through a global
    // function and its setting would carry over into later tests.
    DbTableInfosServerTest() {
        a_.Open(*info_);
        table_ = MakeLandUseTables(a_).Table;
        savedWorkLog_ = WorkLog().FileName();
        WorkLog().SetFileName(config_.Folder / "work.log");
    }
    // The log name is restored in the destructor body, which runs before the members, including
    // the folder holding the log, are destroyed.
    ~DbTableInfosServerTest() override { WorkLog().SetFileName(savedWorkLog_); }

    TMessageQueue queue_;
    TProgConfigFolder config_;
    // The server is declared before the connection data made from it and before the session that
    // uses both, so it is started first and goes last.
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_ = FixtureDbInfo(server_);
    TSemTablesSession a_;
    TSemTable* table_ = nullptr;
    std::string savedWorkLog_;
};

TEST_F(DbTableInfosServerTest, LoadPutsThePrimaryIndexFirst) {
    // The definition lists the index over NAME before the primary one over ID, so finding the
    // primary index at position 0 after the load shows that loading reorders them.
    TSemTableDefUpdate update;
    update.Init("", "ROADS", "", "", SemLinkOneToOne, SemLinkOneToOne);
    AddFieldUpdate(update, "ID", TableType("String"), true, 0, 12);
    AddFieldUpdate(update, "NAME", TableType("String"), false, 0, 40);
    AddIndexUpdate(update, "NAME", false, false);
    AddIndexUpdate(update, "ID", true, true);
    a_.Client().UpdateTableDef(update, 0);

    TDbTableInfo info;
    info.Load(a_.Client(), "ROADS");
    EXPECT_EQ(info.GetOriginalTableName(), "ROADS");
    EXPECT_EQ(info.GetTableName(), "ROADS");
    EXPECT_EQ(FieldNamesOf(info), (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_EQ(info.Fields().GetItem(1)->OriginalName, "NAME");
    EXPECT_EQ(info.Fields().GetItem(1)->Size(), 40);
    EXPECT_TRUE(info.Fields().GetItem(0)->Required());
    ASSERT_EQ(info.Indexes().Count(), 2);
    EXPECT_TRUE(info.Indexes().GetItem(0)->Primary());
    EXPECT_EQ(info.Indexes().FindByFields("id"), info.Indexes().GetItem(0));
    EXPECT_EQ(info.GetModifications(), 0);

    // Renamed and back: nothing to send for the name.
    info.SetTableName("ROADS2");
    // After a load the original name is "ROADS", so the bit follows the comparison with that name,
    // not the number of calls.
    EXPECT_EQ(info.GetModifications(), DbTableRenamed);
    info.SetTableName("ROADS");
    EXPECT_EQ(info.GetModifications(), 0);
}

TEST_F(DbTableInfosServerTest, LoadFromSemTableFollowsTheFieldInfos) {
    // The field infos list KOD before ID and call KOD a required text of 8.
    TFieldInfoList& infos = table_->GetFieldInfos();
    // The counted reference keeps the field info alive between its removal and its return to the
    // list; adding it again puts it last, after KOD.
    const ComPtr<TFieldInfo> id(infos.FindByName("ID"));
    infos.Remove(id.Get());
    infos.Add(id.Get());
    TFieldInfo& kod = *infos.FindByName("KOD");
    // These edits touch only the field infos in memory. The definition of the table stays as it
    // was, and the difference must appear as a pending column change.
    kod.FieldType = TableType("String");
    kod.Size = 8;
    kod.Required = true;

    TSemTableInfo info;
    info.LoadFromSemTable(*table_);
    // The column order comes from the field infos, not from the stored definition.
    EXPECT_EQ(FieldNamesOf(info), (std::vector<std::string>{"KOD", "ID"}));
    const TDbFieldInfo& column = *info.Fields().GetItem(0);
    EXPECT_EQ(column.FieldType(), TableType("String"));
    EXPECT_EQ(column.Size(), 8);
    EXPECT_TRUE(column.Required());
    ASSERT_TRUE(column.SemInfo);
    EXPECT_TRUE(column.SemInfo->LoadedRequired);
    EXPECT_EQ(column.SemInfo->RefBookID, kod.RefBookID);
    ASSERT_TRUE(info.Fields().GetItem(1)->SemInfo);
    EXPECT_FALSE(info.Fields().GetItem(1)->SemInfo->HasRefBook);
    // The description now differs from the definition in its columns.
    EXPECT_EQ(info.GetModifications(), DbTableFieldsChanged);
    EXPECT_EQ(info.GetOriginalTableName(), "SVOISTVA");
    EXPECT_EQ(info.OldLinkType, SemLinkOneToOne);
}

TEST_F(DbTableInfosServerTest, ApplyToSemTableRestructuresLogsAndTellsTheOthers) {
    // The second session logs in under this name, so the user has to exist before it opens.
    MakeTestUser(a_.Db.DbClient(), "Оператор");
    TSemTablesSession b;
    b.Open(*info_, "Оператор");
    std::vector<std::pair<int32_t, int32_t>> heard; // kind, sender
    TDbTableNotifyClient listener{[&](bool, int32_t kind, const TDbTableChangeArray&, int32_t sender,
                                      const std::string& table, const std::string&) {
        if (table == "SVOISTVA_NEW") heard.emplace_back(kind, sender);
    }};
    // Registered before anything is applied, so the change notice cannot arrive ahead of the
    // listener. The listener keeps only notices under the new table name, which leaves out those
    // about other tables.
    b.Db.DbClient().DbTableNotifyList.AddClient(&listener);

    TSemTableInfo info;
    info.LoadFromSemTable(*table_);
    EXPECT_EQ(info.GetClient(), &a_.Client());
    EXPECT_EQ(info.SemTableID, table_->ID());
    // With untouched field infos the description agrees with the definition, in contrast to the
    // test above, where edited infos set the column bit.
    EXPECT_EQ(info.GetModifications(), 0);
    EXPECT_EQ(FieldNamesOf(info), (std::vector<std::string>{"ID", "KOD"}));
    const TDbFieldInfo& kod = *info.Fields().GetItem(1);
    ASSERT_TRUE(kod.SemInfo);
    EXPECT_EQ(kod.SemInfo->Caption, "Код угодья");
    EXPECT_TRUE(kod.SemInfo->HasRefBook);
    EXPECT_EQ(kod.SemInfo->KeyField, "CODE");
    EXPECT_EQ(kod.SemInfo->DisplayFields, (TStringDynArray{"NAME"}));

    // A name the server refuses: nothing changes, and the same description goes again.
    info.AddField("PRIM", TableType("String"), -1, false, 0, 30);
    info.SetTableName("SVOISTVA[X]");
    EXPECT_THROW(info.ApplyToSemTable(*table_), std::exception);
    EXPECT_EQ(info.GetOriginalTableName(), "SVOISTVA");
    // An empty original name marks PRIM as a column still to be created. Filling it in after a
    // refused request would make the next attempt treat it as existing.
    EXPECT_EQ(info.Fields().GetItem(2)->OriginalName, "");
    EXPECT_EQ(info.GetModifications(), DbTableRenamed | DbTableFieldsChanged);

    // Only the table name is corrected; the new column is still pending from before and goes out
    // with this second request.
    info.SetTableName("SVOISTVA_NEW");
    info.ApplyToSemTable(*table_);
    EXPECT_EQ(info.GetOriginalTableName(), "SVOISTVA_NEW");
    EXPECT_EQ(info.Fields().GetItem(2)->OriginalName, "PRIM");
    EXPECT_EQ(info.GetModifications(), 0);
    // Asks the client for the stored definition, so the check does not rest on what the
    // description says about itself.
    const TSemTableDef def = a_.Client().GetTableDef("SVOISTVA_NEW");
    EXPECT_EQ(def.GetFieldNames(), (TStringDynArray{"ID", "KOD", "PRIM"}));
    // The old name must be gone, which shows a rename rather than a second table.
    EXPECT_FALSE(a_.Client().TableExists("SVOISTVA"));

    // The log holds windows-1251 text, so the expected UTF-8 line is converted before the search.
    // It is looked up as a part of the file, which leaves room for other text around it.
    const std::string log = ReadFileBytes(config_.Folder / "work.log");
    EXPECT_NE(log.find(Utf8ToCp1251("Реструктуризация семантической таблицы \"Свойства\" [" + table_->ID() + "]")),
              std::string::npos)
        << log;

    // The other program hears kind 4 under the new name from this description.
    ASSERT_TRUE(PumpMessagesUntil(queue_, [&] {
        // Notices reach the second session only as its messages are processed, so the loop keeps
        // doing that until one is heard or the wait gives up.
        b.Db.DbClient().ProcessServerMessages();
        return !heard.empty();
    }));
    // The sender number ties the notice to this very description, so a listener can tell its own
    // changes from those of others.
    EXPECT_EQ(heard.front(), (std::pair<int32_t, int32_t>{SemTableChangeDefinition, static_cast<int32_t>(info.Sender())}));

    // The descriptions go back into the attribute table.
    info.SaveToSemTable(*table_);
    EXPECT_EQ(table_->TableName, "SVOISTVA_NEW");
    // PRIM is now a column of the stored table, yet saving creates no field info for it; the list
    // keeps the two it had.
    EXPECT_EQ(table_->GetFieldInfos().GetNames(), (TStringDynArray{"ID", "KOD"}));
    EXPECT_EQ(table_->GetFieldInfo("KOD").Caption, "Код угодья");
    EXPECT_EQ(table_->GetFieldInfo("KOD").RefBookID, kod.SemInfo->RefBookID);
    // The required mark of ID is written back too, along with the caption and reference book
    // checked for KOD.
    EXPECT_TRUE(table_->GetFieldInfo("ID").Required);
}

} // namespace
} // namespace korvo::test
