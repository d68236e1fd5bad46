// The SQLite driver over real database files in temporary folders: opening,
// statements and their cursors, value binding and reading, transactions.
#include "db/sqlite/SQLiteZeDbs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/MessageOf.h"
#include "db/ZeDbDrivers.h"
#include "platform/DateTime.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;
using test::TempDir;

// Whether the process holds a descriptor of the file.
bool FileIsOpen(const std::string& file) {
    // With the error code a missing /proc gives an empty loop and the answer false, and a
    // descriptor that vanishes meanwhile gives an empty path that matches nothing.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
        if (std::filesystem::read_symlink(entry.path(), ec) == file) return true;
    return false;
}

std::string DriverXml(const std::string& file) {
    return R"(<driver name="SQLite"><param name="file">)" + file + "</param></driver>";
}

// Every test starts with an open connection to a new file in its own folder. Nothing is closed
// here explicitly, so tests that need a closed connection close it themselves.
class SQLiteDriver : public ::testing::Test {
protected:
    void SetUp() override {
        db = CreateSQLiteZeDB();
        db->Open(DriverXml(dir / "test.db"));
    }

    // The first column of the first row of a query, as text.
    std::string Scalar(const std::string& sql) {
        // A missing cursor or row is a test failure here, while Null is reported as "<null>".
        const ComPtr<IZeDbCursor> cursor = db->ExecSQL(sql, false);
        EXPECT_TRUE(cursor && !cursor->Eof()) << sql;
        return cursor->GetAsString(0, "<null>");
    }

    // The count always comes as one row, also for an empty table, so stoi gets a number. The table
    // name goes into the statement as it is.
    int32_t RowCount(const std::string& table) { return std::stoi(Scalar("SELECT count(*) FROM " + table)); }

    // Declared before db, so the folder object is destroyed after the connection is released.
    TempDir dir;
    ComPtr<IZeDb> db;
};

TEST_F(SQLiteDriver, OpensWithItsPragmasAndAFailedOpenStaysClosed) {
    EXPECT_TRUE(db->GetConnected());
    // 1 is NORMAL, and 2 for temp_store is MEMORY. SQLite's usual defaults are 2 and 0, so these
    // values come from Open.
    EXPECT_EQ(Scalar("PRAGMA synchronous"), "1");
    EXPECT_EQ(Scalar("PRAGMA temp_store"), "2");

    const ComPtr<IZeDb> other = CreateSQLiteZeDB();
    // SQLite creates a missing file but no missing folders, so this open fails for certain.
    const std::string message =
        MessageOf<EZeDbException>([&] { other->Open(DriverXml(dir / "no/such/folder/x.db")); });
    // SQLite's own text comes first, then the step that failed, separated by a line break.
    EXPECT_EQ(message, "unable to open database file\r\nopen connection");
    EXPECT_FALSE(other->GetConnected());
}

// fts3_tokenizer neither registers a tokenizer at an address a statement
// gives nor shows where a tokenizer lies.
TEST_F(SQLiteDriver, OpensWithTheTokenizerRegistrationSwitchedOff) {
    EXPECT_EQ(Scalar("SELECT fts3_tokenizer('simple') IS NULL"), "1");
    // With one argument the function would return an address, with two it would take the blob's
    // eight bytes as one. Both forms are tried, since the first answers Null and the second
    // raises.
    EXPECT_THROW(db->ExecSQL("SELECT fts3_tokenizer('mine', x'0100000000000000')", false), EZeDbException);
}

TEST_F(SQLiteDriver, TheDriverListMakesItsConnections) {
    db->ExecSQL("CREATE TABLE T (A INTEGER)", false);
    // Opens the same file a second time while db still holds it; the table made through db must be
    // visible there.
    const ComPtr<IZeDb> listed = CreateDbConnection(DriverXml(dir / "test.db"), true);
    ASSERT_TRUE(listed->GetConnected());
    EXPECT_NO_THROW(listed->ExecSQL("SELECT * FROM T", false));
    EXPECT_EQ(listed->GetConnectionParams()->GetString("file"), dir / "test.db");
}

TEST_F(SQLiteDriver, StatementsThatGiveRowsGiveCursors) {
    db->ExecSQL("CREATE TABLE T (A INTEGER)", false);
    const ComPtr<IZeDbSQLCommand> insert = db->CreateCommandA("INSERT INTO T VALUES (1)", {}, true);
    // A null cursor means that the statement has no result columns. GetRowsAffected then tells
    // what it did.
    EXPECT_EQ(insert->ExecuteA({}), nullptr);
    EXPECT_EQ(insert->GetRowsAffected(), 1);
    EXPECT_EQ(db->ExecSQL("VACUUM", false), nullptr);
    // The leading blanks must not keep the statement from being seen as one that gives rows.
    const ComPtr<IZeDbCursor> rows = db->ExecSQL("   SELECT * FROM T", false);
    ASSERT_NE(rows, nullptr);
    EXPECT_FALSE(rows->Eof());
    const ComPtr<IZeDbCursor> none = db->ExecSQL("SELECT * FROM T WHERE A = 2", false);
    // A query that finds nothing still gives a cursor, which is at its end at once. Callers can
    // thus tell "no rows" from "no result".
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->Eof());
}

TEST_F(SQLiteDriver, CapitalInsertAndUpdateReachSqliteWithBareBracketedNames) {
    // In the INSERT below, "T"."B" appears both as a column and inside a text value. The column is
    // rewritten and the value must stay untouched, so the final result is 2 followed by "T"."B"
    // with its quotes.
    db->ExecSQL("CREATE TABLE T (A INTEGER, B VARCHAR(10))", false);
    // Qualified columns in an INSERT list are no SQLite syntax: only the
    // rewritten text runs.
    db->ExecSQL(R"(INSERT INTO "T" ( "T"."A","T"."B") VALUES (1,'"T"."B"'))", false);
    db->ExecSQL(R"(UPDATE "T" SET "T"."A"=2 WHERE ("T"."A"=1))", false);
    EXPECT_EQ(Scalar("SELECT A || B FROM T"), R"(2"T"."B")");
    // In small letters the statement is not rewritten, and SQLite itself rejects the qualified
    // column.
    const std::string message =
        MessageOf<EZeDbException>([&] { db->ExecSQL(R"(insert into "T" ("T"."A") values (3))", false); });
    EXPECT_NE(message.find("SQL error or missing database"), std::string::npos) << message;
}

TEST_F(SQLiteDriver, ExecutingACommandAgainClosesItsPreviousCursor) {
    db->ExecSQL("CREATE TABLE T (A INTEGER)", false);
    db->ExecSQL("INSERT INTO T VALUES (1)", false);
    const ComPtr<IZeDbSQLCommand> select =
        db->CreateCommandA("SELECT A FROM T WHERE A >= ?", {zdtInteger}, true);
    db->BeginTransaction();
    const ComPtr<IZeDbCursor> first = select->ExecuteA({Variant(1)});
    // The column is A and the lookup says a: field names are found without regard to case.
    EXPECT_EQ(first->GetAsInteger("a", 0), 1);
    // Both cursors read from the same SQLite statement. Executing it again moves the statement, so
    // the first cursor is detached; otherwise it would silently read the rows of the second.
    const ComPtr<IZeDbCursor> second = select->ExecuteA({Variant(0)});
    EXPECT_EQ(second->GetAsInteger(0, 0), 1);
    const char* const detached = "Операции над курсором невозможны. Курсор закрыт.";
    EXPECT_EQ(MessageOf<EZeDbException>([&] { first->GetAsInteger(0, 0); }), detached);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { first->Next(); }), detached);
    // The end of the transaction closes the live cursor and passes over the
    // detached one.
    db->Commit();
    // Commit succeeds although a cursor is still open, and leaves that cursor at its end.
    EXPECT_TRUE(second->Eof());
}

TEST_F(SQLiteDriver, ValuesCrossByTheirTypes) {
    // G has no declared type, so SQLite stores what it is given. Its typeof below therefore shows
    // how the value was bound.
    db->ExecSQL("CREATE TABLE V (L BOOLEAN, I INTEGER, G, F REAL, C CURRENCY, DT TIMESTAMP, D DATE, "
                "T TIME, S VARCHAR(20), M TEXT, B BLOB, P BLOB, E BLOB)",
                false);
    // Types, columns and values correspond by position, 13 of each. The declared type decides the
    // form: the same moment is stored in full for DT, as a day for D and as a time for T, and D
    // accepts it even as text.
    const TZeDbDataTypeDynArray types{zdtBoolean,  zdtInteger, zdtInt64, zdtFloat,  zdtCurrency,
                                      zdtDateTime, zdtDate,    zdtTime,  zdtString, zdtMemo,
                                      zdtBinary,   zdtPicture, zdtBinary};
    const TDateTime when = EncodeDateTime(2007, 5, 31, 10, 20, 30, 0);
    const std::vector<uint8_t> bytes{0, 1, 2, 255};
    db->CreateCommandA("INSERT INTO V VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)", types, true)
        ->ExecuteA({Variant(true), Variant(-7), Variant(int64_t{5000000000}), Variant(2.5), Variant(1.23456),
                    Variant::FromDate(when), Variant("2007-05-31T10:20:30"), Variant::FromDate(when),
                    Variant("Карта"), Variant("memo"), Variant::CreateByteArray(bytes),
                    Variant::CreateByteArray(bytes), Variant::CreateByteArray({})});

    // As stored: dates as texts, text as UTF-8, a big integer as one, no
    // bytes as Null.
    EXPECT_EQ(Scalar("SELECT DT || '|' || D || '|' || T FROM V"), "2007-05-31 10:20:30|2007-05-31|10:20:30");
    // Five letters of two bytes each make the 20 hex digits, followed by length 5. Had the text
    // been stored in another encoding, the digits would differ.
    EXPECT_EQ(Scalar("SELECT hex(S) || length(S) FROM V"), "D09AD0B0D180D182D0B05");
    EXPECT_EQ(Scalar("SELECT typeof(G) || typeof(P) || typeof(E) FROM V"), "integerblobnull");

    const ComPtr<IZeDbCursor> row = db->ExecSQL("SELECT * FROM V", false);
    EXPECT_TRUE(row->GetAsBoolean("L", false));
    EXPECT_EQ(row->GetAsInteger("I", 0), -7);
    // 5000000000 does not fit in 32 bits, so a narrower step on the way in or out would change it.
    EXPECT_EQ(row->GetAsInt64("G", 0), 5000000000);
    EXPECT_EQ(row->GetAsFloat("F", 0), 2.5);
    // Currency holds four decimals as a whole number: 1.23456 is rounded to 1.2346 and kept as
    // 12346.
    EXPECT_EQ(row->GetAsCurrency("C", {}).Value, 12346);
    EXPECT_DOUBLE_EQ(row->GetAsDateTime("DT", 0), when);
    EXPECT_DOUBLE_EQ(row->GetAsDateTime("D", 0), EncodeDate(2007, 5, 31));
    // A time is a fraction of a day, so 1e-9 allows for less than a tenth of a millisecond.
    EXPECT_NEAR(row->GetAsDateTime("T", 0), EncodeTime(10, 20, 30, 0), 1e-9);
    EXPECT_EQ(row->GetAsString("S", ""), "Карта");
    // The size of a text counts characters, 5 here, although it takes 10 bytes. A number has size
    // 0.
    EXPECT_EQ(row->GetDataSize("S"), 5);
    EXPECT_EQ(row->GetDataSize("M"), 4);
    EXPECT_EQ(row->GetDataSize("I"), 0);
    // As a variant a memo comes back as bytes, while the VARCHAR below comes back as text.
    EXPECT_EQ(row->GetAsVariant("M"), Variant::CreateByteArray(std::vector<uint8_t>{'m', 'e', 'm', 'o'}));
    EXPECT_EQ(row->GetAsVariant("S"), Variant("Карта"));
    EXPECT_EQ(row->GetAsVariant("C"), Variant(Currency::FromRaw(12346)));
    EXPECT_EQ(row->GetAsBytes("B"), Variant::CreateByteArray(bytes));
    EXPECT_EQ(row->GetAsBytes("P"), Variant::CreateByteArray(bytes));
    // An empty byte array was stored as Null, so it cannot be told from a missing value when read.
    EXPECT_TRUE(row->IsNull("E"));
    EXPECT_TRUE(row->GetAsVariant("E").IsNull());
    EXPECT_TRUE(row->GetAsBytes("E").IsNull());
}

TEST_F(SQLiteDriver, FieldsByNameAndByDeclaredType) {
    db->ExecSQL("CREATE TABLE T (A INTEGER, N NUMERIC, W VARCHAR(40))", false);
    db->ExecSQL("INSERT INTO T VALUES (1, 2, 'x')", false);
    const ComPtr<IZeDbCursor> row = db->ExecSQL("SELECT A AS X, N, W, A + 1 AS X, 5 FROM T", false);
    EXPECT_EQ(row->IndexOfField("x"), 0);
    EXPECT_EQ(row->IndexOfField("X"), 0);
    // Two columns are called X. The name finds the first, which holds 1; the second would give 2.
    EXPECT_EQ(row->GetAsInteger("X", 0), 1);
    EXPECT_EQ(row->IndexOfField("nothing"), -1);
    // The type follows the column's declaration. NUMERIC is read as a string, and so are the
    // expressions, which have no declaration, even when their value is a number.
    const TZeDbDataType expected[] = {zdtInteger, zdtString, zdtString, zdtString, zdtString};
    for (int32_t i = 0; i < row->GetFieldCount(); ++i)
        EXPECT_EQ(row->GetFieldType(i), expected[i]) << row->GetFieldName(i);
}

TEST_F(SQLiteDriver, NestedTransactionsSendOneBeginAndOneCommit) {
    db->ExecSQL("CREATE TABLE T (A INTEGER)", false);
    // A second BEGIN would fail in SQLite; an inner COMMIT would survive the
    // rollback.
    db->BeginTransaction();
    db->BeginTransaction();
    db->ExecSQL("INSERT INTO T VALUES (1)", false);
    // Ends only the inner level, so the row is still undone by the rollback that follows.
    db->Commit();
    EXPECT_TRUE(db->GetInTransaction());
    db->Rollback();
    EXPECT_EQ(RowCount("T"), 0);
    // A commit without an open transaction raises instead of being ignored.
    EXPECT_EQ(MessageOf<EZeDbException>([&] { db->Commit(); }), "Datatabase not in transaction mode");

    db->BeginTransaction();
    db->BeginTransaction();
    db->ExecSQL("INSERT INTO T VALUES (1)", false);
    db->Commit();
    db->Commit();
    EXPECT_FALSE(db->GetInTransaction());
    // Reading the row after a reopen shows that the second commit reached the file and not just
    // the connection.
    db->Close();
    db->Open(DriverXml(dir / "test.db"));
    EXPECT_EQ(RowCount("T"), 1);
}

// The driver's own transaction depth, driven directly: only leaving the
// outermost level ends SQLite's transaction.
class TDepthProbe : public TSQLiteZeDB {
public:
    using TSQLiteZeDB::DoBeginTransaction;
    using TSQLiteZeDB::DoCommit;
    using TSQLiteZeDB::DoGetInTransaction;
    using TSQLiteZeDB::DoRollback;
};

TEST_F(SQLiteDriver, AnInnerRollbackLeavesSQLitesTransactionOpen) {
    const ComPtr<TDepthProbe> probe(new TDepthProbe);
    // The probe uses a file of its own, apart from the one the fixture holds open.
    probe->Open(DriverXml(dir / "probe.db"));
    probe->ExecSQL("CREATE TABLE T (A INTEGER)", false);
    probe->DoBeginTransaction();
    probe->DoBeginTransaction();
    probe->ExecSQL("INSERT INTO T VALUES (1)", false);
    // Only lowers the depth from 2 to 1. It does not undo the insert, which the commit of the
    // outer level then makes permanent.
    probe->DoRollback();
    EXPECT_TRUE(probe->DoGetInTransaction());
    probe->DoCommit();
    EXPECT_FALSE(probe->DoGetInTransaction());
    probe->Close();
    // The fixture's connection moves over to the probe's file, so the row is counted by a
    // connection that did not write it.
    db->Close();
    db->Open(DriverXml(dir / "probe.db"));
    EXPECT_EQ(RowCount("T"), 1);
}

TEST_F(SQLiteDriver, ClosingACursorOnlyMarksItsEnd) {
    db->ExecSQL("CREATE TABLE T (A INTEGER)", false);
    db->ExecSQL("INSERT INTO T VALUES (1)", false);
    db->ExecSQL("INSERT INTO T VALUES (2)", false);
    const ComPtr<IZeDbSQLCommand> select = db->CreateCommandA("SELECT A FROM T ORDER BY A", {}, true);
    const ComPtr<IZeDbCursor> rows = select->ExecuteA({});
    EXPECT_EQ(rows->GetAsInteger(0, 0), 1);
    rows->Close();
    EXPECT_TRUE(rows->Eof());
    // The statement keeps its row: nothing reset it.
    TSQLLiteLibraryLoader library("");
    // A second loader is used just to reach an entry point directly. It must bind the same library
    // that made the statement, because the statement handle is passed to it.
    library.Load();
    const auto dataCount = reinterpret_cast<int (*)(sqlite3_stmt*)>(library.EntryPoint(3));
    // Checks the name behind index 3 before the call, as a wrong entry would be called with a
    // wrong signature.
    ASSERT_EQ(SqliteEntryPointNames[3], "sqlite3_data_count");
    // sqlite3_data_count gives the number of columns in the current row, here 1, and would give 0
    // after a reset.
    EXPECT_EQ(dataCount(dynamic_cast<TSQLiteCommand&>(*select).Statement()), 1);
    // The next execution starts over.
    const ComPtr<IZeDbCursor> again = select->ExecuteA({});
    // The value is 1 and not 2: the new execution begins at the first row and does not go on from
    // where the statement stood.
    EXPECT_EQ(again->GetAsInteger(0, 0), 1);
}

TEST_F(SQLiteDriver, AFailedCommitEndsTheTransaction) {
    // SQLite ignores this setting inside a transaction and keeps it per connection, so it has to
    // be made here, before BeginTransaction.
    db->ExecSQL("PRAGMA foreign_keys = ON", false);
    db->ExecSQL("CREATE TABLE P (ID INTEGER PRIMARY KEY)", false);
    db->ExecSQL("CREATE TABLE C (P INTEGER REFERENCES P (ID) DEFERRABLE INITIALLY DEFERRED)", false);
    db->BeginTransaction();
    db->ExecSQL("INSERT INTO C VALUES (1)", false); // checked only at COMMIT
    const std::string message = MessageOf<EZeDbException>([&] { db->Commit(); });
    EXPECT_NE(message.find("Abort due to contraint violation"), std::string::npos) << message;
    // After such a failure SQLite itself keeps the transaction open. The driver has to roll it
    // back, or the later BeginTransaction would fail and the row would still be counted.
    EXPECT_FALSE(db->GetInTransaction());
    EXPECT_EQ(RowCount("C"), 0);
    db->BeginTransaction();
    db->ExecSQL("INSERT INTO P VALUES (1)", false);
    // The parent row exists this time, so the check made at COMMIT passes.
    db->ExecSQL("INSERT INTO C VALUES (1)", false);
    db->Commit();
    EXPECT_EQ(RowCount("C"), 1);
}

TEST_F(SQLiteDriver, FailuresCarrySqlitesTextsAndLeaveTheCommandUsable) {
    db->ExecSQL("CREATE TABLE T (A INTEGER PRIMARY KEY)", false);
    const ComPtr<IZeDbSQLCommand> insert = db->CreateCommandA("INSERT INTO T VALUES (?)", {zdtInteger}, true);
    insert->ExecuteA({Variant(1)});
    const std::string duplicate = MessageOf<EZeDbException>([&] { insert->ExecuteA({Variant(1)}); });
    EXPECT_NE(duplicate.find("Abort due to contraint violation"), std::string::npos) << duplicate;
    // The same command must work after its failed execution, so the failure has to leave the
    // statement ready for new values. Keys 1 and 2 are then in the table.
    insert->ExecuteA({Variant(2)});
    EXPECT_EQ(RowCount("T"), 2);

    // One placeholder, two declared parameters: the second bind fails.
    const ComPtr<IZeDbSQLCommand> tooMany =
        db->CreateCommandA("INSERT INTO T VALUES (?)", {zdtInteger, zdtInteger}, true);
    // The message is made of SQLite's text and the kind of value being bound. The first value, 3,
    // has a place; the second has none.
    const std::string bind = MessageOf<EZeDbException>([&] { tooMany->ExecuteA({Variant(3), Variant(4)}); });
    EXPECT_NE(bind.find("column index out of range\r\nBind integer failed"), std::string::npos) << bind;

    const std::string prepare = MessageOf<EZeDbException>([&] { db->ExecSQL("SELEC 1", false); });
    // An error in preparing names the whole statement, as no command exists yet that could be
    // asked for it.
    EXPECT_EQ(prepare, "Запрос \"SELEC 1\". SQL error or missing database");
}

TEST_F(SQLiteDriver, ClosingFinalizesLiveStatements) {
    db->ExecSQL("CREATE TABLE T (A INTEGER)", false);
    db->ExecSQL("INSERT INTO T VALUES (1)", false);
    db->ExecSQL("INSERT INTO T VALUES (2)", false);
    const ComPtr<IZeDbSQLCommand> select = db->CreateCommandA("SELECT A FROM T", {}, true);
    const ComPtr<IZeDbCursor> rows = select->ExecuteA({});
    // The cursor still stands on a row, so its statement is alive when the connection is closed.
    EXPECT_FALSE(rows->Eof());
    // Checked before the close too, so that the later false means the file was released and not
    // that the lookup never matches.
    EXPECT_TRUE(FileIsOpen(dir / "test.db"));
    // SQLite refuses to close a connection with live statements and would keep the file open. The
    // descriptor check below shows that they were finalized first.
    db->Close();
    EXPECT_FALSE(db->GetConnected());
    EXPECT_FALSE(FileIsOpen(dir / "test.db"));
    // The old cursor remains a valid object; using it raises an error and does not touch the
    // finalized statement.
    EXPECT_EQ(MessageOf<EZeDbException>([&] { rows->Next(); }),
              "Ошибка: Операция не может быть выполнена, база данных закрыта");
    // The same connection object can be opened again after a close.
    db->Open(DriverXml(dir / "test.db"));
    EXPECT_EQ(RowCount("T"), 2);
}

TEST_F(SQLiteDriver, TheWriteGuardIsAskedBeforeEveryChangeAndOnlyThen) {
    db->ExecSQL("CREATE TABLE T (A INTEGER)", false);
    db->ExecSQL("INSERT INTO T VALUES (1)", false);
    // The guard is set on the driver's class, hence the cast from the interface.
    auto& connection = static_cast<TSQLiteZeDB&>(*db);
    int asked = 0;
    bool refuse = false;
    // Counts every question and throws only while refuse is set, so one guard serves both to count
    // and to block.
    connection.SetWriteGuard([&] {
        ++asked;
        if (refuse) throw EZeDbException("refused");
    });
    struct TCase {
        const char* Name;
        std::function<void(IZeDb&)> Run;
        bool Changes;
    };
    // The cases can share one table, even the drop, because every change among them is refused and
    // leaves T as it was.
    const TCase cases[] = {
        {"select", [](IZeDb& d) { d.ExecSQL("SELECT A FROM T", false); }, false},
        {"reading pragma", [](IZeDb& d) { d.ExecSQL("PRAGMA table_info(T)", false); }, false},
        {"insert", [](IZeDb& d) { d.ExecSQL("INSERT INTO T VALUES (2)", false); }, true},
        {"update", [](IZeDb& d) { d.ExecSQL("UPDATE T SET A = 3", false); }, true},
        {"delete", [](IZeDb& d) { d.ExecSQL("DELETE FROM T", false); }, true},
        {"create", [](IZeDb& d) { d.ExecSQL("CREATE TABLE U (B INTEGER)", false); }, true},
        {"row insert", [](IZeDb& d) { d.InsertRows("T", {"A"}, {{Variant(4)}}); }, true},
        {"drop", [](IZeDb& d) { d.DropTable("T"); }, true},
        {"begin", [](IZeDb& d) { d.BeginTransaction(); }, true},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        // A picture of the data and of the number of catalogue objects, which together would show
        // a changed row as well as a created or dropped table.
        const std::string before =
            Scalar("SELECT group_concat(A) FROM T") + "/" + Scalar("SELECT count(*) FROM sqlite_master");
        refuse = true;
        // Reset after the picture is taken, so that only the case itself is counted.
        asked = 0;
        if (item.Changes) {
            EXPECT_EQ(MessageOf<EZeDbException>([&] { item.Run(*db); }), "refused");
            // Exactly one question for each change, also for the row insert, which goes through
            // its own method and not through ExecSQL.
            EXPECT_EQ(asked, 1);
            // Nothing happened.
            EXPECT_EQ(Scalar("SELECT group_concat(A) FROM T") + "/" +
                          Scalar("SELECT count(*) FROM sqlite_master"),
                      before);
            // Matters for the begin case: a refused BeginTransaction must not leave the connection
            // counting an open level.
            EXPECT_FALSE(db->GetInTransaction());
        } else {
            EXPECT_NO_THROW(item.Run(*db));
            EXPECT_EQ(asked, 0);
        }
    }
    // A level of a transaction open already asks too: it may be another's.
    refuse = false;
    db->BeginTransaction();
    // The first BeginTransaction has already asked once, so the count starts anew for the inner
    // one.
    asked = 0;
    db->BeginTransaction();
    EXPECT_EQ(asked, 1);
    db->Rollback();
}

} // namespace
} // namespace korvo
