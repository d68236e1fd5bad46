// The attribute-data client against the built KorvoServer, in both access
// modes: through the data server (mode 2) and through an attribute-data
// server inside the test program on the same SQLite file (mode 1, forced).
// Every request is checked against frame bytes built here by hand and
// answered by the server; two sessions show that a change made in one
// reaches the caches of the other.
#include "model/SemDataClients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "remote/KorvoServerXMLRequests.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// Bytes of the marshaller's forms, written out by hand.
struct TSemWire {
    std::string Bytes;

    TSemWire& Raw(std::string_view bytes) {
        Bytes += bytes;
        return *this;
    }
    TSemWire& LE(uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            Bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        return *this;
    }
    TSemWire& Byte(uint8_t value) { return LE(value, 1); }
    TSemWire& I32(int32_t value) { return LE(static_cast<uint32_t>(value), 4); }
    TSemWire& I64(int64_t value) { return LE(static_cast<uint64_t>(value), 8); }
    // ASCII texts only: the same bytes in windows-1251.
    TSemWire& Str(std::string_view text) { return I32(static_cast<int32_t>(text.size())).Raw(text); }
    TSemWire& Strs(std::initializer_list<std::string_view> texts) {
        I32(static_cast<int32_t>(texts.size()));
        for (const std::string_view text : texts)
            Str(text);
        return *this;
    }
    // A wide-string variant: tag 8, byte length, UTF-16LE.
    TSemWire& WideVar(std::string_view text) {
        LE(8, 2).I32(static_cast<int32_t>(text.size() * 2));
        for (const char c : text)
            LE(static_cast<uint8_t>(c), 2);
        return *this;
    }
    TSemWire& IntVar(int32_t value) { return LE(3, 2).I32(value); }
};

// An array of one update of PARCELS: the NAME of row ("o2", "1").
TSemWire O2NameChange(std::string_view name) {
    return TSemWire()
        .I32(1)
        .I32(0)
        .Str("")
        .Str("PARCELS")
        .Strs({"ID", "SIMID", "NAME"})
        .I32(2)
        .I32(1)
        .I32(3)
        .WideVar("o2")
        .WideVar("1")
        .WideVar(name);
}

// The request as each mode sends it.
std::string SemFrame(uint8_t mode, uint8_t code, const TSemWire& fields) {
    std::string frame;
    if (mode == SemAccessServer) frame = "<SemDataServerBinaryRequest/><!--";
    frame += static_cast<char>(code);
    frame += fields.Bytes;
    if (mode == SemAccessServer) frame += "-->";
    return frame;
}

const TSemFieldType* SemType(std::string_view name) {
    return TSemFieldType::FindByName(name);
}

// The database of one desktop program, as the client sees it.
struct TSemTestDatabase final : ISemDataDatabase {
    TKorvoServerSession Session;
    TCacheCoordinator Coordinator;
    bool Active = true;

    bool IsSemDataActive() const override { return Active; }
    TDbClient& GetSemDataDbClient() override { return Session.Db; }
    TCacheCoordinator& GetSemDataCacheCoordinator() override { return Coordinator; }
};

// Keeps every request sent and the first chunk of its answer; a fake
// answer, when set, stands for the server's.
class TRecordingSemClient final : public TSemDataClient {
public:
    using TSemDataClient::TSemDataClient;

    std::vector<std::string> Requests;
    std::vector<std::string> Answers;
    std::optional<std::string> FakeAnswer;

protected:
    ComPtr<IResponseReader> SendRequest(uint8_t mode, std::span<const uint8_t> request) override {
        Requests.emplace_back(request.begin(), request.end());
        if (FakeAnswer) {
            const std::string fake = *FakeAnswer;
            return MemoryResponseOf([&](IResponseWriter& writer) { writer.Write(Bytes(fake)); });
        }
        const ComPtr<IResponseReader> answer = TSemDataClient::SendRequest(mode, request);
        std::vector<std::vector<uint8_t>> chunks;
        for (std::vector<uint8_t> chunk; answer->ReadResponse(chunk);)
            chunks.push_back(std::move(chunk));
        Answers.emplace_back(chunks.empty() ? std::string()
                                            : std::string(chunks[0].begin(), chunks[0].end()));
        return MemoryResponseOf([&](IResponseWriter& writer) {
            for (const auto& chunk : chunks)
                writer.Write(chunk);
        });
    }
};

struct TSemNotice {
    int32_t Kind;
    int32_t Sender;
    std::string Table;
    size_t Changes;
};

// One desktop program: its database, its client and what its table channel heard.
struct TSemTestSession {
    TSemTestDatabase Database;
    TRecordingSemClient Client{Database};
    std::vector<TSemNotice> Notices;
    TDbTableNotifyClient Listener{[this](bool, int32_t kind, const TDbTableChangeArray& changes,
                                         int32_t sender, const std::string& table, const std::string&) {
        Notices.push_back({kind, sender, table, changes.size()});
    }};

    TSemTestSession() { Database.Session.Db.DbTableNotifyList.AddClient(&Listener); }
    TDbClient& Db() { return Database.Session.Db; }
};

// Values as texts, so that string variants of either kind compare.
std::vector<std::string> SemTexts(const TVariantDynArray& values) {
    std::vector<std::string> texts;
    for (const Variant& value : values)
        texts.push_back(value.IsNull() ? "<null>" : value.AsString());
    return texts;
}
std::vector<std::vector<std::string>> SemTexts(const TVariantTable& rows) {
    std::vector<std::vector<std::string>> texts;
    for (const TVariantDynArray& row : rows)
        texts.push_back(SemTexts(row));
    return texts;
}
using TSemTextRows = std::vector<std::vector<std::string>>;
using TSemTextValues = std::vector<std::string>;

const TStringDynArray kParcelFields{"ID", "SIMID", "NAME", "AREA", "NOTE"};

class SemDataServerTest : public ::testing::TestWithParam<uint8_t> {
protected:
    SemDataServerTest() {
        a_ = NewSession();
        TSemTableDefUpdate update;
        update.Init("", "PARCELS", "", "", SemLinkOneToMany, SemLinkOneToMany);
        AddFieldUpdate(update, "ID", SemType("String"), true, 0, 12);
        AddFieldUpdate(update, "SIMID", SemType("String"), false, 0, 12);
        AddFieldUpdate(update, "NAME", SemType("String"), false, 0, 40);
        AddFieldUpdate(update, "AREA", SemType("Integer"), false, 0, 0);
        AddFieldUpdate(update, "NOTE", SemType("Memo"), false, 0, 0);
        a_->Client.UpdateTableDef(update, 0);
        TDbTableChange insert;
        insert.Init(DbTableChangeInsert);
        insert.TableName = "PARCELS";
        insert.FieldNames = kParcelFields;
        insert.Rows = {{Variant("o1"), Variant("1"), Variant("first"), Variant(10), Variant("note one")},
                       {Variant("o1"), Variant("2"), Variant("second"), Variant(20), Variant::Null()},
                       {Variant("o1"), Variant("10"), Variant("tenth"), Variant(30), Variant("note ten")},
                       {Variant("o2"), Variant("1"), Variant("other"), Variant(40), Variant::Null()}};
        a_->Client.ApplyDataChange(insert, 0);
        a_->Client.Requests.clear();
        a_->Client.Answers.clear();
    }

    uint8_t Mode() const { return GetParam(); }

    // A session attached as userName, its client in the test's mode.
    std::unique_ptr<TSemTestSession> NewSession(const std::string& userName = kTestAdministratorName) {
        auto session = std::make_unique<TSemTestSession>();
        session->Client.ForceLocalServer = Mode() == SemAccessLocal;
        session->Database.Session.Attach(server_, userName);
        EXPECT_EQ(session->Client.GetAccessMode(), Mode());
        return session;
    }

    // A table of one key column, made through session's client.
    static void MakeKeyTable(TSemTestSession& session, const std::string& name) {
        TSemTableDefUpdate update;
        update.Init("", name, "", "", SemLinkOneToOne, SemLinkOneToOne);
        AddFieldUpdate(update, "ID", SemType("String"), true, 0, 12);
        session.Client.UpdateTableDef(update, 0);
    }

    // Serves the connection of session until it heard a notification of kind
    // from sender; that notification.
    std::optional<TSemNotice> Hear(TSemTestSession& session, int32_t kind, TSemSender sender) {
        std::optional<TSemNotice> heard;
        PumpMessagesUntil(queue_, [&] {
            session.Db().ProcessServerMessages();
            for (const TSemNotice& notice : session.Notices)
                if (notice.Kind == kind && notice.Sender == sender) heard = notice;
            return heard.has_value();
        });
        return heard;
    }

    TMessageQueue queue_;
    TKorvoServerFixture server_;
    std::unique_ptr<TSemTestSession> a_;
};

INSTANTIATE_TEST_SUITE_P(Modes, SemDataServerTest, ::testing::Values(SemAccessLocal, SemAccessServer));

TEST_P(SemDataServerTest, EveryRequestIsFramedAndAnswered) {
    TRecordingSemClient& client = a_->Client;
    const TSemSender sender = NewSemSender();
    const auto sent = [&](uint8_t code, const TSemWire& fields) {
        ASSERT_FALSE(client.Requests.empty());
        EXPECT_EQ(ToHex(client.Requests.back()), ToHex(SemFrame(Mode(), code, fields)))
            << "code " << int(code);
    };

    // 0: the driver's data-type information, 100 bytes.
    const TZeDbLimits limits = client.GetDbInfo();
    sent(0, {});
    EXPECT_EQ(client.Answers.back().size(), 100u);
    EXPECT_EQ(limits.NameLimits.size(), 9u);

    EXPECT_TRUE(client.TableExists("PARCELS"));
    sent(1, TSemWire().Str("PARCELS"));
    EXPECT_FALSE(client.TableExists("NOWHERE"));

    const TStringDynArray names = client.GetTableNames(false);
    sent(2, {});
    EXPECT_NE(std::find(names.begin(), names.end(), "PARCELS"), names.end());
    EXPECT_TRUE(std::none_of(names.begin(), names.end(),
                             [](const std::string& name) { return IsSystemTableName(name); }));
    const TStringDynArray all = client.GetTableNames(true);
    EXPECT_NE(std::find(all.begin(), all.end(), "KORVO_MAPS"), all.end());

    const TSemTableDef def = client.GetTableDef("parcels");
    sent(3, TSemWire().Str("parcels"));
    ASSERT_EQ(def.GetFieldNames(), kParcelFields);
    EXPECT_EQ(def.Fields[4].FieldType, SemType("Memo"));

    // 4: one selection by key; key names without key rows select nothing.
    EXPECT_EQ(SemTexts(client.SelectRowsByKeys("PARCELS", {"NAME"}, false, {Variant("o2")}, {"ID"})),
              (TSemTextRows{{"other"}}));
    sent(4, TSemWire().I32(1).Str("PARCELS").Strs({"NAME"}).I32(0).Strs({"ID"}).I32(1).I32(1).WideVar("o2"));
    EXPECT_TRUE(client.SelectRowsByKeys("PARCELS", {"NAME"}, true, {}, {"ID"}).empty());
    sent(4, TSemWire().I32(1).Str("PARCELS").Strs({"NAME"}).I32(1).Strs({"ID"}).I32(0).I32(0));

    // 5: one "?" outside quotes takes the one parameter.
    const TVariantTable rows =
        client.SelectRows("PARCELS", {"NAME"}, "ID = ? AND NAME <> '?'", {Variant("o2")}, false);
    sent(5,
         TSemWire().Str("PARCELS").Strs({"NAME"}).Str("ID = ? AND NAME <> '?'").I32(1).WideVar("o2").I32(0));
    EXPECT_EQ(SemTexts(rows), (TSemTextRows{{"other"}}));
    EXPECT_EQ(client.SelectAllRows("PARCELS", {"ID"}, false).size(), 4u);

    TVariantDynArray distinct = client.GetDistinctValues("PARCELS", "ID", false);
    sent(6, TSemWire().Str("PARCELS").Str("ID").I32(0));
    ASSERT_EQ(distinct.size(), 2u);
    std::vector<std::string> ids{distinct[0].AsString(), distinct[1].AsString()};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"o1", "o2"}));

    const TExecSqlResult counted = client.ExecSql(
        {"SELECT COUNT(*) AS N FROM PARCELS WHERE AREA > ?", {SemType("Integer")}, {Variant(15)}});
    sent(12, TSemWire()
                 .Str("SELECT COUNT(*) AS N FROM PARCELS WHERE AREA > ?")
                 .I32(1)
                 .Str("Integer")
                 .I32(1)
                 .IntVar(15));
    ASSERT_EQ(counted.Rows.size(), 1u);
    EXPECT_EQ(counted.Rows[0][0].AsInteger(), 3);

    const ComPtr<IMemTable> data = client.LoadTableData("PARCELS");
    sent(13, TSemWire().Str("PARCELS"));
    EXPECT_EQ(data->GetRowCount(), 4);
    EXPECT_EQ(data->GetFieldNames(), kParcelFields);
    // The whole table leaves memo values out.
    EXPECT_TRUE(IsNotLoadedValue(data->GetValue(data->IndexOfField("NOTE"), 0)));

    TDbTableChange change;
    change.InitUpdate("", "PARCELS", 0, {"NAME"}, {"ID", "SIMID"});
    change.AddRow({Variant("o2"), Variant("1"), Variant("renamed")});
    client.ApplyDataChange(change, sender);
    sent(11, O2NameChange("renamed").I64(sender));
    EXPECT_EQ(
        client.SelectValue("PARCELS", "NAME", {Variant("o2"), Variant("1")}, {"ID", "SIMID"}).AsString(),
        "renamed");

    TSemTableDefUpdate update;
    update.Init("", "SCRATCH", "", "", SemLinkOneToOne, SemLinkOneToOne);
    AddFieldUpdate(update, "ID", SemType("String"), true, 0, 12);
    client.UpdateTableDef(update, sender);
    sent(10, TSemWire()
                 .Str("")
                 .Str("SCRATCH")
                 .Str("")
                 .Str("")
                 .I32(0)
                 .I32(0)
                 .I32(1)
                 .Str("")
                 .Str("ID")
                 .Str("String")
                 .I32(12)
                 .I32(0)
                 .Byte(1)
                 .I32(0)
                 .I64(sender));
    client.RenameTable("SCRATCH", "SCRATCH2", sender);
    sent(7, TSemWire().Str("SCRATCH").Str("SCRATCH2").I64(sender));
    client.ClearTable("SCRATCH2", sender);
    sent(8, TSemWire().Str("SCRATCH2").I64(sender));
    client.DropTable("SCRATCH2", sender);
    sent(9, TSemWire().Str("SCRATCH2").I64(sender));
    EXPECT_FALSE(client.TableExists("SCRATCH2"));
    // The changing requests are answered by one empty chunk.
    EXPECT_EQ(client.Answers.end()[-2], "");
}

TEST_P(SemDataServerTest, ChangesOfOneSessionReachTheOtherSessionsCaches) {
    TRecordingSemClient& client = a_->Client;
    MakeTestUser(a_->Db(), "Оператор");
    const std::unique_ptr<TSemTestSession> b = NewSession("Оператор");
    const TSemSender senderB = NewSemSender();

    // A definition asked again in other letter case comes from the cache.
    client.GetTableDef("PARCELS");
    const size_t asked = client.Requests.size();
    EXPECT_EQ(client.GetTableDef("Parcels").Name, client.GetTableDef("PARCELS").Name);
    EXPECT_EQ(client.Requests.size(), asked);

    // Rows changed by B are applied to A's cached copy in place.
    const ComPtr<IMemTable> cached = client.GetCachedTableData("PARCELS");
    TDbTableChange change;
    change.InitUpdate("", "PARCELS", 0, {"NAME"}, {"ID", "SIMID"});
    change.AddRow({Variant("o2"), Variant("1"), Variant("changed by B")});
    b->Client.ApplyDataChange(change, senderB);
    // The sender comes back as it was sent.
    const std::optional<TSemNotice> rows = Hear(*a_, SemTableChangeRows, senderB);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->Changes, 1u);
    EXPECT_EQ(client.TableDataCache().Find("PARCELS").Get(), cached.Get());
    // A's own insert, heard after the copy was loaded, was not applied twice.
    EXPECT_EQ(cached->GetRowCount(), 4);
    EXPECT_EQ(SemTexts(client.GetObjectFieldValues("o2", "PARCELS", true, "NAME")),
              TSemTextValues{"changed by B"});
    // The server A reads from sees it too (its own cache included).
    EXPECT_EQ(SemTexts(client.SelectAllRows("PARCELS", {"NAME"}, false)).back(),
              TSemTextValues{"changed by B"});

    // A structure change of any table drops every cached definition.
    MakeKeyTable(*b, "SCRATCH");
    b->Client.RenameTable("SCRATCH", "SCRATCH2", senderB);
    ASSERT_TRUE(Hear(*a_, SemTableChangeDefinition, senderB));
    EXPECT_FALSE(client.HasCachedTableDef("PARCELS"));
    client.GetTableDef("parcels");
    EXPECT_EQ(client.Requests.size(), asked + 3); // the table data, the select, the definition

    // Rows changed without the changes: the copy goes.
    b->Client.ClearTable("PARCELS", senderB);
    ASSERT_TRUE(PumpMessagesUntil(queue_, [&] {
        a_->Db().ProcessServerMessages();
        return !client.TableDataCache().Find("PARCELS");
    }));
    EXPECT_EQ(client.GetCachedTableData("PARCELS")->GetRowCount(), 0);

    // A dropped table goes too.
    b->Client.DropTable("PARCELS", senderB);
    const std::optional<TSemNotice> dropped = Hear(*a_, SemTableChangeDropped, senderB);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->Table, "PARCELS");
    EXPECT_FALSE(client.TableDataCache().Find("PARCELS"));
}

// A change carrying what its writer saw goes as the checked write; a second
// writer who still saw the old value is refused with the value stored now,
// who stored it (when the server that stored it is his: mode 2) and what he
// typed, and nothing of his is written.
TEST_P(SemDataServerTest, AWriteOfAValueChangedSinceItWasSeenIsRefusedNamingTheWriter) {
    TRecordingSemClient& client = a_->Client;
    MakeTestUser(a_->Db(), "Оператор");
    const std::unique_ptr<TSemTestSession> b = NewSession("Оператор");
    const auto rename = [](const std::string& seen, const std::string& typed) {
        TDbTableChange change;
        change.InitUpdate("", "PARCELS", 0, {"NAME"}, {"ID", "SIMID"});
        change.AddRow({Variant("o2"), Variant("1"), Variant(typed)});
        change.SetRowSeenValues(0, {Variant(seen)});
        return change;
    };
    const TSemSender sender = NewSemSender();
    client.ApplyDataChange(rename("other", "renamed by A"), sender);
    // The changes, then one table of seen values: one row of one value.
    const TSemWire seen = TSemWire().I32(1).I32(1).I32(1).WideVar("other");
    EXPECT_EQ(ToHex(client.Requests.back()),
              ToHex(SemFrame(Mode(), 32, O2NameChange("renamed by A").Raw(seen.Bytes).I64(sender))));
    EXPECT_EQ(ToHex(client.Answers.back()), ToHex(TSemWire().I32(0).Bytes)); // no conflict

    try {
        b->Client.ApplyDataChange(rename("other", "renamed by B"), NewSemSender());
        FAIL() << "the second write was not refused";
    } catch (const ESemWriteConflict& conflict) {
        ASSERT_EQ(conflict.Refusals().size(), 1u);
        const TSemWriteRefusal& refusal = conflict.Refusals()[0];
        EXPECT_EQ(refusal.FieldName, "NAME");
        EXPECT_FALSE(refusal.RowGone);
        EXPECT_EQ(refusal.Stored.AsString(), "renamed by A");
        EXPECT_EQ(refusal.Typed.AsString(), "renamed by B");
        EXPECT_EQ(SemTexts(refusal.KeyValues), (TSemTextValues{"o2", "1"}));
        // The server of mode 2 saw A's write; B's own server of mode 1 did not.
        const std::string who =
            Mode() == SemAccessServer
                ? Format(SemWriterKnownFormat, {kTestAdministratorName, DateTimeToStr(refusal.Time)})
                : std::string(SemWriterUnknownText);
        EXPECT_EQ(refusal.UserName, Mode() == SemAccessServer ? kTestAdministratorName : "");
        EXPECT_EQ(conflict.what(),
                  Format(SemWriteChangedFormat, {"NAME", who, "«renamed by A»", "«renamed by B»"}));
    }
    EXPECT_EQ(
        client.SelectValue("PARCELS", "NAME", {Variant("o2"), Variant("1")}, {"ID", "SIMID"}).AsString(),
        "renamed by A");

    // A row removed since it was seen: the refusal says so, and who removed it
    // when known, for the values compared (not for a note never loaded).
    TDbTableChange removal;
    removal.InitDelete("", "PARCELS", 0, {"ID", "SIMID"});
    removal.AddRow({Variant("o2"), Variant("1")});
    client.ApplyDataChange(removal, sender);
    TDbTableChange nameAndNote;
    nameAndNote.InitUpdate("", "PARCELS", 0, {"NAME", "NOTE"}, {"ID", "SIMID"});
    nameAndNote.AddRow({Variant("o2"), Variant("1"), Variant("renamed by B"), Variant("noted by B")});
    nameAndNote.SetRowSeenValues(0, {Variant("renamed by A"), Variant(std::string(NotLoadedValueText))});
    try {
        b->Client.ApplyDataChange(nameAndNote, NewSemSender());
        FAIL() << "the write into a removed row was not refused";
    } catch (const ESemWriteConflict& conflict) {
        ASSERT_EQ(conflict.Refusals().size(), 1u);
        const TSemWriteRefusal& refusal = conflict.Refusals()[0];
        EXPECT_TRUE(refusal.RowGone);
        const std::string who =
            Mode() == SemAccessServer
                ? Format(SemRowRemoverFormat, {kTestAdministratorName, DateTimeToStr(refusal.Time)})
                : std::string();
        EXPECT_EQ(conflict.what(), Format(SemWriteRowGoneFormat, {"NAME", who, "«renamed by B»"}));
    }
}

TEST_P(SemDataServerTest, GroupedViewsTakeTheWholeTableAboveTenThousandKeys) {
    TRecordingSemClient& client = a_->Client;
    client.CacheLookupOnly = true;
    TVariantDynArray keys{Variant("o1")};
    for (int i = 1; i < 10000; ++i)
        keys.emplace_back("k" + std::to_string(i));

    // Up to 10,000 keys the lookup-only cache is asked; a miss selects by key.
    const ComPtr<IMemTableGroupedView> view = client.SelectRowsView("PARCELS", "ID", false, {"NAME"}, keys);
    EXPECT_FALSE(client.TableDataCache().Find("PARCELS"));
    EXPECT_EQ(view->GetGroupCount(), 10000);
    EXPECT_EQ(view->GetGroupRowCount(0), 3);
    EXPECT_EQ(view->GetGroupRowCount(1), 0);

    keys.emplace_back("k10000");
    const ComPtr<IMemTableGroupedView> whole = client.SelectRowsView("PARCELS", "ID", false, {"NAME"}, keys);
    EXPECT_TRUE(client.TableDataCache().Find("PARCELS"));
    EXPECT_EQ(whole->GetGroupCount(), 10001);
    EXPECT_EQ(whole->GetGroupRowCount(0), 3);

    EXPECT_EQ(MessageOf<Exception>([&] { client.SelectRowsView("PARCELS", "ID", false, {}, keys); }),
              SemDataNoFieldsText);
}

TEST_P(SemDataServerTest, RowsOfOneObjectComeInTheTextOrderOfTheirRowNumbers) {
    TRecordingSemClient& client = a_->Client;
    const TSemTextValues expected{"first", "tenth", "second"};
    // From a key selection, then from the cached table.
    client.CacheLookupOnly = true;
    EXPECT_EQ(SemTexts(client.GetObjectFieldValues("o1", "PARCELS", true, "NAME")), expected);
    client.CacheLookupOnly = false;
    EXPECT_EQ(SemTexts(client.GetObjectFieldValues("o1", "PARCELS", true, "NAME")), expected);
    ASSERT_TRUE(client.TableDataCache().Find("PARCELS"));

    // Memo values left out of the cached table are asked row by row.
    const size_t asked = client.Requests.size();
    const TVariantDynArray notes = client.GetObjectFieldValues("o1", "PARCELS", true, "NOTE");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].AsString(), "note one");
    EXPECT_EQ(notes[1].AsString(), "note ten");
    EXPECT_TRUE(notes[2].IsNull());
    EXPECT_EQ(client.Requests.size(), asked + 2);

    EXPECT_TRUE(client.GetObjectFieldValues("", "PARCELS", true, "NAME").empty());
    EXPECT_EQ(client.GetObjectFieldValue("PARCELS", "AREA", "10", "o1").AsInteger(), 30);
    EXPECT_TRUE(client.SelectValue("PARCELS", "NAME", {Variant("none")}, {"ID"}).IsNull());
}

TEST_P(SemDataServerTest, TableExistsIgnoresCaseAndQuotesAsTheTableNamesDo) {
    TRecordingSemClient& client = a_->Client;
    struct Case {
        const char* name;
        bool exists;
    };
    for (const Case& c : {Case{"PARCELS", true}, Case{"parcels", true}, Case{"Parcels", true},
                          Case{"[PARCELS]", true}, Case{"\"parcels\"", true}, Case{"[PARCELS", false},
                          Case{"\"NOWHERE\"", false}, Case{"PARCEL", false}, Case{"", false}}) {
        bool exists = !c.exists;
        EXPECT_NO_THROW(exists = client.TableExists(c.name)) << c.name;
        EXPECT_EQ(exists, c.exists) << c.name;
    }
}

TEST_P(SemDataServerTest, AConditionWithMoreMarksThanParametersIsRefused) {
    TRecordingSemClient& client = a_->Client;
    const TStringDynArray fields{"NAME"};
    // Marks inside quotes are text, not parameters.
    EXPECT_EQ(SemTexts(client.SelectRows("PARCELS", fields, "NAME <> '?' AND AREA = ?", {Variant(20)}, true)),
              (TSemTextRows{{"second"}}));
    for (const auto& c : std::vector<std::pair<std::string, TVariantDynArray>>{
             {"AREA = ?", {}}, {"AREA = ? OR AREA = ?", {Variant(10)}}})
        EXPECT_NE(MessageOf<Exception>([&] { client.SelectRows("PARCELS", fields, c.first, c.second, true); })
                      .find(SemConditionParamsText),
                  std::string::npos)
            << c.first;
}

TEST_P(SemDataServerTest, UniqueTableNamesAvoidExistingAndTakenNames) {
    TRecordingSemClient& client = a_->Client;
    MakeKeyTable(*a_, "ABCDEFGHIJ");
    EXPECT_EQ(client.MakeUniqueTableName("ABCDEFGHIJKL", 10), "ABCDEFGHI1");
    // Cut before the suffix, then trimmed.
    EXPECT_EQ(client.MakeUniqueTableName("ABCDEFGH JKL", 10,
                                         [](const std::string& name) { return name == "ABCDEFGH J"; }),
              "ABCDEFGH1");
    EXPECT_EQ(client.MakeUniqueTableName(" \"Участки\" ", 64), "_Участки_");
}

TEST_P(SemDataServerTest, BadAnswersChangeNoCache) {
    TRecordingSemClient& client = a_->Client;
    client.FakeAnswer = TSemWire().Str("PARCELS").I32(1).Bytes;
    EXPECT_EQ(MessageOf<Exception>([&] { client.GetTableDef("PARCELS"); }), EndOfData);
    EXPECT_FALSE(client.HasCachedTableDef("PARCELS"));

    client.FakeAnswer =
        TSemWire().Str("PARCELS").I32(1).Str("ID").Str("Nonsense").I32(12).I32(0).Byte(1).I32(0).Bytes;
    EXPECT_EQ(MessageOf<Exception>([&] { client.GetTableDef("PARCELS"); }),
              "Невозможно определить тип поля по имени=Nonsense.");
    EXPECT_FALSE(client.HasCachedTableDef("PARCELS"));

    client.FakeAnswer.reset();
    EXPECT_EQ(client.GetTableDef("PARCELS").Fields.size(), 5u);
    EXPECT_TRUE(client.HasCachedTableDef("PARCELS"));
}

TEST_P(SemDataServerTest, ClosedDatabasesAndFailedSetUpsLeaveTheModeUndecided) {
    TSemTestDatabase database;
    TRecordingSemClient client(database);
    client.ForceLocalServer = Mode() == SemAccessLocal;
    database.Active = false;
    EXPECT_EQ(MessageOf<Exception>([&] { client.TableExists("PARCELS"); }), SemDataClosedText);
    EXPECT_EQ(client.AccessMode(), SemAccessUndecided);

    // Active but never attached: the data server cannot be asked anything.
    database.Active = true;
    EXPECT_THROW(client.TableExists("PARCELS"), Exception);
    EXPECT_EQ(client.AccessMode(), SemAccessUndecided);
    EXPECT_EQ(client.LocalServer(), nullptr);

    // Attached, the next request decides the mode; a reconnect forgets it.
    a_.reset();
    database.Session.Attach(server_);
    EXPECT_TRUE(client.TableExists("PARCELS"));
    EXPECT_EQ(client.AccessMode(), Mode());
    EXPECT_EQ(client.LocalServer() != nullptr, Mode() == SemAccessLocal);
    client.GetCachedTableData("PARCELS");
    client.GetTableDef("PARCELS");
    database.Session.Db.Connect({}, {});
    EXPECT_EQ(client.AccessMode(), SemAccessUndecided);
    EXPECT_EQ(client.LocalServer(), nullptr);
    EXPECT_FALSE(client.TableDataCache().Find("PARCELS"));
    // Leaving the database also forgets its definitions.
    EXPECT_FALSE(client.HasCachedTableDef("PARCELS"));
}

TEST_P(SemDataServerTest, OlderOdbcLocationsAskTheServerForTheirDataSource) {
    // Only the attribute-data server inside the program needs the description.
    if (Mode() != SemAccessLocal) return;
    // The data server reads its machine's data sources from this folder.
    a_.reset();
    TempDir odbc;
    WriteFileBytes(odbc.Path() / "odbc.ini", "[gis dsn]\nDriver=/usr/lib/unknown.so\nServer=dsnhost,1433\n"
                                             "Database=dsnbase\n");
    const ScopedEnv machineSources("ODBCSYSINI", odbc.Path().string());
    server_.Stop();
    server_.Start();

    TSemTestDatabase database;
    TRecordingSemClient client(database);
    client.ForceLocalServer = true;
    database.Session.Attach(server_);
    TXmlDElement* root = nullptr;
    const ComPtr<TXmlDDocument> request = NewXmlRequest("SetExtraDbInformation", root);
    root->SetAttribute("ID", database.Session.Db.GetDbID());
    const ComPtr<TXmlDElement> location(new TXmlDElement("sem-location"));
    location->SetAttribute("driver", "SQL Server");
    for (const auto& [name, value] : {std::pair{"ODBC DSN", "gis dsn"}, {"USER NAME", "gis"}}) {
        const ComPtr<TXmlDElement> param(new TXmlDElement("param"));
        param->SetAttribute("name", name);
        param->SetText(value);
        location->AppendChild(param.Get());
    }
    root->AppendChild(location.Get());
    database.Session.Client->CreateKorvoServer()->ServerXmlRequest(XmlRequestBytes(*request));

    EXPECT_EQ(client.GetAccessMode(), SemAccessLocal);
    ASSERT_NE(client.LocalServer(), nullptr);
    EXPECT_EQ(client.LocalServer()->ConnectionText(),
              "<driver name=\"ADO.MSSQL\"><param name=\"server\">dsnhost,1433</param>"
              "<param name=\"database\">dsnbase</param><param name=\"login-name\">gis</param></driver>");
}

} // namespace
} // namespace korvo::test
