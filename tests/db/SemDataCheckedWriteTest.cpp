// The attribute-data server's checked write over a real SQLite file: an
// update that carries what its writer saw is stored only while the row still
// holds that, the refusal names who stored the value and what it is, nothing
// of a refused request is written or announced; and the bounded memory of
// the writers behind it.
#include "db/SemDataServers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/AutoUtils.h"
#include "db/SemValueWriters.h"
#include "db/sqlite/SQLiteZeDbs.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;
using test::TempDir;

class TSemAnswer final : public TInterfacedObject, public IResponseWriter {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    bool IsCancelled() override { return false; }
    void Write(std::span<const uint8_t> data) override {
        Bytes.insert(Bytes.end(), data.begin(), data.end());
    }
    std::vector<uint8_t> Bytes;

protected:
    ~TSemAnswer() override = default;
};

// One update of PARCELS by "ID": the new values of fields, what was seen of them.
TDbTableChange Update(const std::string& id, const TStringDynArray& fields, const TVariantDynArray& values,
                      const TVariantDynArray& seen) {
    TDbTableChange change;
    change.InitUpdate("P", "PARCELS", 0, fields, {"ID"});
    TVariantDynArray row{Variant(id)};
    row.insert(row.end(), values.begin(), values.end());
    change.AddRow(row);
    if (!seen.empty()) change.SetRowSeenValues(0, seen);
    return change;
}

class SemDataCheckedWrite : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string file = dir / "attributes.db";
        const std::string connection =
            R"(<driver name="SQLite"><param name="file">)" + file + "</param></driver>";
        db = CreateSQLiteZeDB();
        db->Open(connection);
        Exec("CREATE TABLE PARCELS (ID VARCHAR(12), OWNER VARCHAR(40), AREA FLOAT, NOTE TEXT)");
        Exec("INSERT INTO PARCELS VALUES ('a', NULL, 10.5, 'long text')");
        Exec("INSERT INTO PARCELS VALUES ('b', 'Орлов', 20, NULL)");
        server = new TSemDataServer(
            &coordinator,
            [this](int32_t, const std::string&, const TDbTableChangeArray& changes, uint32_t,
                   const std::string& table) {
                notified.push_back(table + ":" + std::to_string(changes.size()));
            },
            [] { return std::string("SIM"); }, [](const std::string&) { return TStringDynArray{}; });
        server->SetConnectionText(connection);
        TSemDataAccess access;
        access.CallerName = [this] { return caller; };
        server->SetAccess(std::move(access));
    }

    void Exec(const std::string& sql) { db->ExecSQL(sql, false); }
    std::string Stored(const std::string& field, const std::string& id) {
        const ComPtr<IZeDbCursor> cursor =
            db->ExecSQL("SELECT " + field + " FROM PARCELS WHERE ID='" + id + "'", false);
        return cursor && !cursor->Eof() ? cursor->GetAsString(0, "<null>") : "<no row>";
    }

    // The checked write as the client sends it; the conflicts answered.
    TSemWriteConflictArray Checked(const TDbTableChangeArray& changes, int64_t sender = 5) {
        TStrMarshal m(MarshalAnsiStrings);
        m.WriteByte(sdrApplyCheckedTableChanges);
        WriteDbTableChanges(m, changes);
        WriteVariantTables(m, DbTableChangesSeenValues(changes));
        m.WriteInt64(sender);
        const ComPtr<TSemAnswer> answer(new TSemAnswer);
        server->DispatchRequest(m.GetBytes(), ComPtr<IResponseWriter>(answer.Get()));
        TStrUnmarshal u(answer->Bytes, MarshalAnsiStrings);
        TSemWriteConflictArray conflicts = ReadSemWriteConflicts(u);
        EXPECT_EQ(u.Remaining(), 0u);
        return conflicts;
    }
    void Unchecked(const TDbTableChangeArray& changes) {
        TStrMarshal m(MarshalAnsiStrings);
        m.WriteByte(sdrApplyTableChanges);
        WriteDbTableChanges(m, changes);
        m.WriteInt64(5);
        const ComPtr<TSemAnswer> answer(new TSemAnswer);
        server->DispatchRequest(m.GetBytes(), ComPtr<IResponseWriter>(answer.Get()));
    }

    TempDir dir;
    ComPtr<IZeDb> db;
    TCacheCoordinator coordinator;
    ComPtr<TSemDataServer> server;
    std::string caller = "Иванов";
    std::vector<std::string> notified;
};

// Two users type into the same empty cell: the first is stored; the second,
// who still saw it empty, is refused with the first one's name, time and
// value, and nothing of his reaches the table or the other users.
TEST_F(SemDataCheckedWrite, TheSecondWriterOfACellHeSawEmptyIsRefusedNamingTheFirst) {
    EXPECT_TRUE(Checked({Update("a", {"OWNER"}, {Variant("Иванов")}, {Variant::Null()})}).empty());
    EXPECT_EQ(Stored("OWNER", "a"), "Иванов");
    EXPECT_EQ(notified, std::vector<std::string>{"PARCELS:1"});

    caller = "Петров";
    const TDateTime before = Now();
    const TSemWriteConflictArray conflicts =
        Checked({Update("a", {"OWNER"}, {Variant("Сидоров")}, {Variant::Null()})});
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].Change, 0);
    EXPECT_EQ(conflicts[0].Row, 0);
    EXPECT_EQ(conflicts[0].FieldName, "OWNER");
    EXPECT_EQ(VarToStrSafe(conflicts[0].Stored), "Иванов");
    EXPECT_EQ(conflicts[0].UserName, "Иванов");
    EXPECT_GT(conflicts[0].Time, 0);
    EXPECT_LE(conflicts[0].Time, before);
    EXPECT_EQ(Stored("OWNER", "a"), "Иванов");
    EXPECT_EQ(notified.size(), 1u) << "a refused write was announced";

    // Seeing the stored value, he may replace it.
    EXPECT_TRUE(Checked({Update("a", {"OWNER"}, {Variant("Сидоров")}, {Variant("Иванов")})}).empty());
    EXPECT_EQ(Stored("OWNER", "a"), "Сидоров");
}

TEST_F(SemDataCheckedWrite, WhatCountsAsStillSeen) {
    struct Case {
        const char* What;
        std::string Field;
        Variant Seen;
        bool Stored;
    };
    const Case cases[] = {
        {"the same text", "OWNER", Variant("Орлов"), true},
        {"another text", "OWNER", Variant("Орлова"), false},
        {"empty where a text is", "OWNER", Variant::Null(), false},
        {"the same number", "AREA", Variant(20), true},
        {"another number", "AREA", Variant(21.5), false},
        {"a value where Null is", "NOTE", Variant("x"), false},
        {"Null where Null is", "NOTE", Variant::Null(), true},
        {"nothing seen (Empty): not checked", "OWNER", Variant(), true},
        {"a large value not loaded: not checked", "NOTE", Variant(NotLoadedValueText), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Exec("UPDATE PARCELS SET OWNER='Орлов', AREA=20, NOTE=NULL WHERE ID='b'");
        const std::string before = Stored(c.Field, "b");
        const TSemWriteConflictArray conflicts = Checked({Update("b", {c.Field}, {Variant(42)}, {c.Seen})});
        EXPECT_EQ(conflicts.empty(), c.Stored);
        EXPECT_EQ(Stored(c.Field, "b") != before, c.Stored);
    }
}

// A request refused in one row writes none of its rows; a gone row is a
// refusal of its own, with who removed it when this server saw it.
TEST_F(SemDataCheckedWrite, ARefusedRequestWritesNothingAndAGoneRowIsNamed) {
    Exec("UPDATE PARCELS SET OWNER='Кто-то' WHERE ID='a'"); // outside the server: nobody known
    const TDbTableChangeArray changes{
        Update("b", {"OWNER"}, {Variant("Новый")}, {Variant("Орлов")}),
        Update("a", {"AREA", "OWNER"}, {Variant(1), Variant("Мой")}, {Variant(10.5), Variant::Null()})};
    const TSemWriteConflictArray conflicts = Checked(changes);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].Change, 1);
    EXPECT_EQ(conflicts[0].FieldName, "OWNER");
    EXPECT_EQ(VarToStrSafe(conflicts[0].Stored), "Кто-то");
    EXPECT_EQ(conflicts[0].UserName, "") << "a value written outside the server has no known writer";
    EXPECT_EQ(Stored("OWNER", "b"), "Орлов");
    EXPECT_EQ(Stored("AREA", "a"), "10.5");
    EXPECT_TRUE(notified.empty());

    caller = "Петров";
    TDbTableChange removal;
    removal.InitDelete("P", "PARCELS", 0, {"ID"});
    removal.AddRow({Variant("b")});
    Unchecked({removal});
    caller = "Иванов";
    const TSemWriteConflictArray gone =
        Checked({Update("b", {"OWNER"}, {Variant("Новый")}, {Variant("Орлов")})});
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].FieldName, "");
    EXPECT_EQ(gone[0].UserName, "Петров");
}

// Plain writes stay last-writer-wins and still leave their writer known; a
// value changed since then by anyone else no longer names him.
TEST_F(SemDataCheckedWrite, PlainWritesAreNotCheckedButLeaveTheirWriter) {
    caller = "Петров";
    Unchecked({Update("b", {"OWNER"}, {Variant("Петров")}, {})});
    EXPECT_EQ(Stored("OWNER", "b"), "Петров");
    caller = "Иванов";
    TSemWriteConflictArray conflicts =
        Checked({Update("b", {"OWNER"}, {Variant("Мой")}, {Variant("Орлов")})});
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].UserName, "Петров");
    Exec("UPDATE PARCELS SET OWNER='Другой' WHERE ID='b'");
    conflicts = Checked({Update("b", {"OWNER"}, {Variant("Мой")}, {Variant("Петров")})});
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].UserName, "");
}

// Inside the caller's transaction the check takes part in it: its rollback
// takes the checked write back too.
TEST_F(SemDataCheckedWrite, InTheCallersTransactionTheWriteRollsBackWithIt) {
    server->BeginTransaction();
    EXPECT_TRUE(Checked({Update("a", {"OWNER"}, {Variant("Иванов")}, {Variant::Null()})}).empty());
    EXPECT_TRUE(server->GetDb()->GetInTransaction());
    server->Rollback();
    EXPECT_EQ(Stored("OWNER", "a"), "<null>");
    EXPECT_TRUE(Checked({Update("a", {"OWNER"}, {Variant("Иванов")}, {Variant::Null()})}).empty());
    EXPECT_FALSE(server->GetDb()->GetInTransaction());
    EXPECT_EQ(Stored("OWNER", "a"), "Иванов");
}

// A write is named in a refusal only once its transaction committed: one
// rolled back never is, even where it had stored the same value. (The
// transaction is the connection's, as where the attribute data lie in the
// GIS database and its data transaction holds them.)
TEST_F(SemDataCheckedWrite, OnlyCommittedWritesAreNamed) {
    Unchecked({Update("b", {"OWNER"}, {Variant("Новый")}, {})});
    const ComPtr<IZeDb> connection = server->GetDb();
    caller = "Петров";
    connection->BeginTransaction();
    Unchecked({Update("b", {"OWNER"}, {Variant("Новый")}, {})});
    connection->Rollback();
    connection->BeginTransaction();
    Unchecked({Update("a", {"NOTE"}, {Variant("его")}, {})});
    connection->Commit();

    caller = "Сидоров";
    const TSemWriteConflictArray conflicts =
        Checked({Update("b", {"OWNER"}, {Variant("Мой")}, {Variant("Орлов")}),
                 Update("a", {"NOTE"}, {Variant("мой")}, {Variant("long text")})});
    ASSERT_EQ(conflicts.size(), 2u);
    EXPECT_EQ(VarToStrSafe(conflicts[0].Stored), "Новый");
    EXPECT_EQ(conflicts[0].UserName, "Иванов") << "the rolled-back write of the same value is not his";
    EXPECT_EQ(conflicts[1].UserName, "Петров") << "a committed transaction names its writer";
}

TEST_F(SemDataCheckedWrite, SeenValuesThatDoNotFitTheChangesAreRefused) {
    TDbTableChange insert;
    insert.InitInsert("P", "PARCELS", 0, {"ID", "OWNER"});
    insert.AddRow({Variant("c"), Variant("x")});
    insert.SeenValues = {{Variant::Null(), Variant::Null()}};
    TDbTableChange shortRow = Update("a", {"OWNER"}, {Variant("x")}, {Variant::Null()});
    shortRow.SeenValues[0].clear();
    TDbTableChange extraRow = Update("a", {"OWNER"}, {Variant("x")}, {Variant::Null()});
    extraRow.SeenValues.push_back({Variant::Null()});
    for (const TDbTableChange& change : {insert, shortRow, extraRow})
        EXPECT_EQ(MessageOf<Exception>([&] { Checked({change}); }), SemSeenValuesInvalidText);
    EXPECT_EQ(Stored("OWNER", "a"), "<null>");
    EXPECT_EQ(Stored("OWNER", "c"), "<no row>");
}

// A refusal would tell the stored value: a writer who may not view the
// table's rows gets none, and nothing is written.
TEST_F(SemDataCheckedWrite, AWriterWhoMayNotViewTheRowsIsToldNoStoredValue) {
    TSemDataAccess access;
    access.CallerName = [this] { return caller; };
    access.ReadRefusal = [](std::string_view table) {
        return AnsiSameText(table, "PARCELS") ? std::string("Операция запрещена: нет прав на просмотр") : std::string();
    };
    server->SetAccess(std::move(access));
    EXPECT_EQ(MessageOf<Exception>([&] { Checked({Update("b", {"OWNER"}, {Variant("x")}, {Variant("y")})}); }),
              "Операция запрещена: нет прав на просмотр");
    EXPECT_EQ(Stored("OWNER", "b"), "Орлов");
}

// The most memory the process has held so far, in bytes.
int64_t PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_maxrss) * 1024;
}

// Many rows of one request naming one row whose large value differs from
// what was seen: the conflicts, each with that value, are the answer, and
// stop at its bound before they take the memory of all of them.
TEST_F(SemDataCheckedWrite, TheConflictsKeepToTheAnswerBoundAsTheyAreFound) {
    Exec("UPDATE PARCELS SET NOTE = printf('%.*c', 1000000, 'n') WHERE ID = 'a'");
    TSemDataAccess access;
    access.AnswerLimit = 4 << 20;
    server->SetAccess(std::move(access));
    TDbTableChange change;
    change.InitUpdate("P", "PARCELS", 0, {"NOTE"}, {"ID"});
    for (size_t row = 0; row < 600; ++row) {
        change.AddRow({Variant("a"), Variant("mine")});
        change.SetRowSeenValues(row, {Variant("seen")});
    }
    const int64_t peakBefore = PeakResidentBytes();
    EXPECT_EQ(MessageOf<EZeDbException>([&] { Checked({change}); }),
              Format(SemDataAnswerTooLargeFormat, {4 << 20}));
    EXPECT_LT(PeakResidentBytes() - peakBefore, int64_t(200) << 20);
    EXPECT_EQ(Stored("length(NOTE)", "a"), "1000000");
}

TEST(SemValueWriters, KeepTheNewestAndNameAWriterOnlyWhileHisValueIsStored) {
    TSemValueWriters writers(2);
    writers.ValueWritten("parcels", {"ID", "SIMID"}, {Variant("a"), Variant("1")}, "owner", Variant("x"),
                         "Иванов", 1);
    // Key names in another order and case meet the same cell.
    const auto* found =
        writers.ValueWriter("PARCELS", {"simid", "id"}, {Variant("1"), Variant("a")}, "OWNER", Variant("x"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->UserName, "Иванов");
    EXPECT_EQ(
        writers.ValueWriter("PARCELS", {"ID", "SIMID"}, {Variant("a"), Variant("1")}, "OWNER", Variant("y")),
        nullptr);
    writers.RowRemoved("PARCELS", {"ID"}, {Variant("b")}, "Петров", 2);
    writers.ValueWritten("PARCELS", {"ID"}, {Variant("c")}, "OWNER", Variant("z"), "Петров", 3);
    EXPECT_EQ(writers.Count(), 2u);
    EXPECT_EQ(
        writers.ValueWriter("PARCELS", {"ID", "SIMID"}, {Variant("a"), Variant("1")}, "OWNER", Variant("x")),
        nullptr)
        << "the oldest entry goes first";
    ASSERT_NE(writers.RowRemover("PARCELS", {"ID"}, {Variant("b")}), nullptr);
    writers.TableChanged("parcels");
    EXPECT_EQ(writers.Count(), 0u);
}

// The values a client writes are his to choose: what the server keeps of
// them stays within its byte capacity, the newest kept.
TEST(SemValueWriters, HoldNoMoreBytesThanTheirCapacity) {
    TSemValueWriters writers;
    const Variant large(std::string(1 << 20, 'x'));
    const auto cell = [](int i) { return TVariantDynArray{Variant(i)}; };
    for (int i = 0; i < 64; ++i)
        writers.ValueWritten("PARCELS", {"ID"}, cell(i), "OWNER", large, "Иванов", i);
    EXPECT_LE(writers.Bytes(), TSemValueWriters::DefaultByteCapacity);
    EXPECT_LT(writers.Count(), 64u);
    EXPECT_EQ(writers.ValueWriter("PARCELS", {"ID"}, cell(0), "OWNER", large), nullptr) << "the oldest goes";
    EXPECT_NE(writers.ValueWriter("PARCELS", {"ID"}, cell(63), "OWNER", large), nullptr) << "the newest stays";
    // A value larger than the whole capacity is not kept, nor an older value of its cell.
    writers.ValueWritten("PARCELS", {"ID"}, cell(63), "OWNER", Variant(std::string(64 << 20, 'y')), "Петров", 64);
    EXPECT_EQ(writers.ValueWriter("PARCELS", {"ID"}, cell(63), "OWNER", large), nullptr);
    writers.Clear();
    EXPECT_EQ(writers.Bytes(), 0u);
}

} // namespace
} // namespace korvo
