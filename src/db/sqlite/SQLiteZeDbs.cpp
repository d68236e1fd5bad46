// The SQLite connection, command and cursor.
#include "db/sqlite/SQLiteZeDbs.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "base/LogFiles.h"
#include "base/XStrUtils.h"
#include "db/sqlite/SqliteBoundedFunctions.h"
#include "db/sqlite/SqliteGuardApi.h"
#include "db/sqlite/SqliteUtils.h"
#include "platform/CodePages.h"

namespace korvo {

namespace {

// Raised by Statement() once the cursor has dropped its command, so a read through a detached
// cursor fails here and never reaches a finalized statement.
constexpr std::string_view kCursorDetached = "Операции над курсором невозможны. Курсор закрыт.";

// A length SQLite takes as an int; longer data is refused as SQLite's own
// "too big" would.
int SqliteLength(size_t size) {
    // Code 18 is marked as an error in SqliteResults, so the check below throws and the narrowing
    // cast is only reached by sizes that fit: 2147483647 passes, 2147483648 raises.
    constexpr int kTooBig = 18;
    if (size > static_cast<size_t>(INT_MAX)) CheckSqliteResult(kTooBig);
    return static_cast<int>(size);
}

// The date-time a date parameter stands for; Null for a text that holds none.
Variant DateValue(const Variant& value) {
    // The parse can give Null, so Bind tests the result again before it formats a date.
    if (value.IsString()) return XStrToDateTime(value.AsString());
    return Variant::FromDate(value.AsDate());
}

} // namespace

// ---- TSQLiteZeDB

std::string TSQLiteZeDB::QuoteUpdateName(const std::string& /*table*/, const std::string& column) {
    return "\"" + column + "\"";
}

ComPtr<TZeDbSQLCommand> TSQLiteZeDB::CreateSQLCommand() {
    // The new command enters itself in commands_ from its constructor, which is how DoClose finds
    // it later.
    return ComPtr<TZeDbSQLCommand>(new TSQLiteCommand(this));
}

void TSQLiteZeDB::DoOpen() {
    fileName_ = GetConnectionParams()->GetString("file");
    sqlite3* db = nullptr;
    const int result = sqlite3_open(fileName_.c_str(), &db);
    if (result != SQLITE_OK) {
        // The message first, then the handle SQLite made anyway goes.
        try {
            CheckSqliteError(db, result, "open connection");
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
    }
    // Must be set before the statements below run: a command takes its connection from Handle(),
    // and DoPrepare asserts that it is not null.
    handle_ = db;
    DisableSqliteTokenizerRegistration(handle_);
    RegisterSqliteBoundedFunctions(handle_);
    ExecSQL("PRAGMA SYNCHRONOUS = NORMAL", false);
    ExecSQL("PRAGMA temp_store = MEMORY", false);
    // In SQLite this switch holds for the whole process and acts on connections opened afterwards,
    // not on the one just opened.
    sqlite3_enable_shared_cache(1);
}

void TSQLiteZeDB::DoClose() {
    // SQLite keeps a connection open while it has statements: they go first.
    std::vector<ComPtr<TSQLiteCommand>> held;
    // The list holds plain pointers, so references are taken for the length of the loop.
    // Finalizing detaches a cursor, which may drop the last other reference to its command;
    // without these the command would be destroyed in the middle of its own FinalizeStatement.
    for (TSQLiteCommand* command : commands_)
        held.emplace_back(command);
    commands_.clear();
    // This also clears each command's owner_, so a command that outlives the close no longer calls
    // back into the connection, and preparing it again fails the assertion in DoPrepare.
    for (const ComPtr<TSQLiteCommand>& command : held)
        command->FinalizeStatement();
    held.clear();
    // The kept BEGIN and COMMIT statements are not in commands_, so they are finalized separately.
    // Setting them to null makes a reopened connection prepare its own.
    for (sqlite3_stmt** kept : {&begin_, &commit_})
        if (*kept) sqlite3_finalize(std::exchange(*kept, nullptr));
    if (handle_) sqlite3_close(handle_);
    handle_ = nullptr;
    transactionDepth_ = 0;
}

void TSQLiteZeDB::AddCommand(TSQLiteCommand* command) {
    // No reference is taken, or the connection would keep its commands alive; the command's
    // destructor takes the pointer out again.
    commands_.push_back(command);
}

void TSQLiteZeDB::RemoveCommand(TSQLiteCommand* command) noexcept {
    std::erase(commands_, command);
}

void TSQLiteZeDB::Commit() {
    // While the flag is set, DoGetEof answers true for a detached cursor instead of raising, so
    // cursors can be closed as the transaction ends.
    const TFlagScope ending(endingTransaction_);
    TZeDb::Commit();
}

void TSQLiteZeDB::Rollback() {
    const TFlagScope ending(endingTransaction_);
    TZeDb::Rollback();
}

// Prepares the statement on first use and stores it through the reference (begin_ or commit_), so
// later calls only step and reset it. While statements are checked, the text goes through ExecSQL
// each time and nothing is kept.
void TSQLiteZeDB::RunKept(sqlite3_stmt*& kept, const char* sql) {
    if (StatementsChecked()) {
        ExecSQL(sql, false);
        return;
    }
    if (!kept) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(handle_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            if (stmt) sqlite3_finalize(stmt);
            // The usual way reports the failure.
            ExecSQL(sql, false);
            // When ExecSQL succeeds after all, kept is still null and the next call tries to
            // prepare again.
            return;
        }
        kept = stmt;
    }
    try {
        SqliteStep(kept);
    } catch (const std::exception& e) {
        throw EZeDbException(FormatExecutionError(sql, {}, {}, e.what()));
    }
    // Puts the statement back to its start so the next call can step it again.
    sqlite3_reset(kept);
}

void TSQLiteZeDB::DoBeginTransaction() {
    // Only the outermost level talks to SQLite, which does not nest BEGIN. Two begins and two
    // commits take the depth through 1, 2, 1, 0 and send one BEGIN and one COMMIT. The depth rises
    // after BEGIN, so a BEGIN that throws leaves it at 0.
    if (transactionDepth_ == 0) RunKept(begin_, "BEGIN TRANSACTION");
    ++transactionDepth_;
}

void TSQLiteZeDB::DoCommit() {
    if (transactionDepth_ <= 0) return;
    // Lowered before COMMIT runs, so the depth is already 0 when a failed commit passes on to the
    // caller.
    if (--transactionDepth_ > 0) return;
    try {
        RunKept(commit_, "COMMIT TRANSACTION");
    } catch (...) {
        // The transaction is over for the caller: SQLite's must end too.
        try {
            // SQLite can leave the transaction open after a failed COMMIT, for example when the
            // database is busy; the next BEGIN would then fail.
            ExecSQL("ROLLBACK TRANSACTION", false);
        } catch (...) {
            // The commit's failure is the one to report.
        }
        throw;
    }
}

void TSQLiteZeDB::DoRollback() {
    if (transactionDepth_ <= 0) return;
    // An inner rollback only lowers the depth: from 2, the first call sends nothing and the second
    // sends ROLLBACK.
    if (--transactionDepth_ == 0) ExecSQL("ROLLBACK TRANSACTION", false);
}

// ---- TSQLiteCommand

TSQLiteCommand::TSQLiteCommand(TSQLiteZeDB* connection) : TZeDbSQLCommand(connection), owner_(connection) {
    owner_->AddCommand(this);
}

TSQLiteCommand::~TSQLiteCommand() {
    // Must come before FinalizeStatement, which clears owner_; otherwise the connection would keep
    // a pointer to a destroyed command. After DoClose owner_ is already null and the list is
    // empty.
    if (owner_) owner_->RemoveCommand(this);
    FinalizeStatement();
}

sqlite3* TSQLiteCommand::Handle() const {
    return owner_ ? owner_->Handle() : nullptr;
}

void TSQLiteCommand::DoPrepare() {
    sqlite3* const db = Handle();
    KORVO_ASSERT_MSG(db != nullptr, "Error: not connection to Sqlite");
    // A fresh statement has no bindings or position to clear, so the first DoExecute skips the
    // reset.
    executed_ = false;
    // Judged on the caller's text, before conversion; DoExecute uses it to choose between a row
    // count and a cursor.
    returnsRows_ = SqliteReturnsRows(SQL());
    // A client's statement gets the bounded LIKE and GLOB where its pattern could cost more than its length.
    std::string sql = TSqliteSQLConverter().Convert(SQL());
    if (owner_ && owner_->StatementsChecked()) sql = BoundSqlitePatternOperators(sql);
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so SQLite does not depend on a terminating zero. It compiles only the
    // first statement of the text, and the null tail means the rest is not reported.
    const int result = sqlite3_prepare_v2(db, sql.data(), SqliteLength(sql.size()), &stmt, nullptr);
    stmt_ = stmt;
    CheckSqliteResult(result);
}

bool TSQLiteCommand::ChangesDatabase() const {
    return stmt_ && !SqliteStatementReadOnly(stmt_);
}

ComPtr<IZeDbCursor> TSQLiteCommand::DoExecute(std::span<const Variant> values, int32_t& rowsAffected) {
    // (Without a statement, for a text with no SQL in it, the step reports the misuse.)
    if (executed_ && stmt_) {
        CheckSqliteResult(sqlite3_clear_bindings(stmt_));
        CheckSqliteResult(sqlite3_reset(stmt_));
    }
    executed_ = true;
    // The statement has a single position, so a cursor from the previous run would otherwise show
    // rows of the new one.
    DetachCursor();
    const TZeDbDataTypeDynArray& types = ParamTypes();
    // SQLite numbers parameters from 1, so values[0] goes to position 1. ParamTypes() must hold at
    // least as many entries as values.
    for (size_t i = 0; i < values.size(); ++i)
        Bind(static_cast<int>(i + 1), types[i], values[i].Deref());
    // This first step runs a changing statement to its end, while a query stops on its first row.
    // The cursor therefore starts on a row already fetched, or at its end when the answer was
    // SQLITE_DONE.
    const int result = SqliteStep(stmt_);
    if (!returnsRows_) {
        rowsAffected = sqlite3_changes(Handle());
        return nullptr;
    }
    if (result != SQLITE_ROW && result != SQLITE_DONE) return nullptr;
    ComPtr<TSQLiteCursor> cursor(new TSQLiteCursor(owner_, this, result == SQLITE_DONE));
    // A plain pointer back: the cursor holds a reference to the command, and a second reference
    // here would keep both alive for good.
    cursor_ = cursor.Get();
    return cursor;
}

void TSQLiteCommand::Bind(int position, TZeDbDataType type, const Variant& value) {
    sqlite3* const db = Handle();
    if (value.IsNull()) {
        CheckSqliteError(db, sqlite3_bind_null(stmt_, position), "Bind null failed");
        return;
    }
    // The category picks the bind call; the exact type still goes to SqliteDateTimeText, which
    // formats by it.
    switch (DataTypeCategory(type)) {
    case zdtBoolean:
        CheckSqliteError(db, sqlite3_bind_int(stmt_, position, value.AsBoolean() ? 1 : 0),
                         "Bind integer failed");
        break;
    case zdtInteger:
        CheckSqliteError(db, sqlite3_bind_int(stmt_, position, value.AsInteger()), "Bind integer failed");
        break;
    case zdtInt64:
        CheckSqliteError(db, sqlite3_bind_int64(stmt_, position, value.AsInt64()), "Bind integer failed");
        break;
    case zdtFloat:
    case zdtCurrency:
        CheckSqliteError(db, sqlite3_bind_double(stmt_, position, value.AsDouble()), "Bind double failed");
        break;
    case zdtDateTime: {
        const Variant date = DateValue(value);
        if (date.IsNull()) {
            CheckSqliteError(db, sqlite3_bind_null(stmt_, position), "Bind null failed");
            break;
        }
        const std::string text = SqliteDateTimeText(date.AsDate(), type);
        // The text is a local that is gone before the statement is stepped, so SQLite must take
        // its own copy.
        CheckSqliteError(
            db, sqlite3_bind_text(stmt_, position, text.data(), SqliteLength(text.size()), SqliteTransient()),
            "Bind text failed");
        break;
    }
    case zdtString:
    case zdtMemo: {
        const std::string text = value.AsString();
        CheckSqliteError(
            db, sqlite3_bind_text(stmt_, position, text.data(), SqliteLength(text.size()), SqliteTransient()),
            "Bind text failed");
        break;
    }
    case zdtBinary: {
        // Pictures and OLE documents too. No bytes reach SQLite as a null
        // pointer, which it stores as Null.
        const Variant bytes = ConvertToDataType(value, zdtBinary);
        const std::span<const uint8_t> data = bytes.Bytes();
        CheckSqliteError(db,
                         sqlite3_bind_blob(stmt_, position, data.empty() ? nullptr : data.data(),
                                           SqliteLength(data.size()), SqliteTransient()),
                         "Bind Blob error");
        break;
    }
    // No bind call is made: SQLite treats an unbound parameter as Null, and DoExecute has cleared
    // any earlier value.
    default:
        // A type the driver does not know reaches SQLite as Null.
        break;
    }
}

void TSQLiteCommand::DetachCursor() noexcept {
    // The pointer is cleared before Detach runs. Detach gives up the cursor's reference to this
    // command, so whoever calls this must hold another one.
    if (TSQLiteCursor* const cursor = std::exchange(cursor_, nullptr)) cursor->Detach();
}

void TSQLiteCommand::FinalizeStatement() noexcept {
    DetachCursor();
    owner_ = nullptr;
    sqlite3_stmt* const stmt = std::exchange(stmt_, nullptr);
    if (!stmt) return;
    // A failure is logged: nothing may leave a destructor.
    try {
        // sqlite3_finalize also returns the error of the statement's last run, so a failure
        // already raised at the step can be logged again here.
        CheckSqliteResult(sqlite3_finalize(stmt));
    } catch (const std::exception& e) {
        LogException(e, "sqlite3_finalize");
    }
}

// ---- TSQLiteCursor

TSQLiteCursor::TSQLiteCursor(TSQLiteZeDB* connection, TSQLiteCommand* command, bool atEnd)
    : TZeDbCursor(connection), command_(command), stmt_(command->Statement()), atEnd_(atEnd) {}

TSQLiteCursor::~TSQLiteCursor() {
    Detach();
}

void TSQLiteCursor::ReleaseLinks() {
    Detach();
    TZeDbCursor::ReleaseLinks();
}

void TSQLiteCursor::Detach() noexcept {
    // The statement is borrowed from the command, which finalizes it; the cursor only forgets it.
    stmt_ = nullptr;
    // The command may go with this reference: it must not point here then.
    if (const ComPtr<TSQLiteCommand> command = std::move(command_)) {
        if (command->cursor_ == this) command->cursor_ = nullptr;
    }
}

sqlite3_stmt* TSQLiteCursor::Statement() const {
    if (!command_) throw EZeDbException(std::string(kCursorDetached));
    return stmt_;
}

Variant TSQLiteCursor::GetAsVariant(const Variant& field) {
    // The shared conversion to the column's type would refuse bytes for text.
    if (GetFieldType(field) == zdtMemo) return GetAsBytes(field);
    return TZeDbCursor::GetAsVariant(field);
}

int64_t TSQLiteCursor::ValueBytes(int32_t column) {
    // Counts bytes, not characters. SQLite measures a number by its text, so 123 gives 3, and Null
    // gives 0.
    return sqlite3_column_bytes(Statement(), column);
}

bool TSQLiteCursor::DoIsNull(int32_t column) {
    return sqlite3_column_type(Statement(), column) == SQLITE_NULL;
}

bool TSQLiteCursor::DoGetBoolean(int32_t column) {
    // SQLite converts the value to an integer first, so Null and a text such as "abc" read as
    // false.
    return sqlite3_column_int(Statement(), column) != 0;
}

int32_t TSQLiteCursor::DoGetInteger(int32_t column) {
    return sqlite3_column_int(Statement(), column);
}

int64_t TSQLiteCursor::DoGetInt64(int32_t column) {
    return sqlite3_column_int64(Statement(), column);
}

double TSQLiteCursor::DoGetFloat(int32_t column) {
    return sqlite3_column_double(Statement(), column);
}

Currency TSQLiteCursor::DoGetCurrency(int32_t column) {
    return Currency::FromDouble(sqlite3_column_double(Statement(), column));
}

TDateTime TSQLiteCursor::DoGetDateTime(int32_t column) {
    return ParseSqliteDateTime(DoGetString(column), DoGetFieldType(column));
}

std::string TSQLiteCursor::DoGetString(int32_t column) {
    sqlite3_stmt* const stmt = Statement();
    // The text is asked for before its length: this call may convert the value, and the byte count
    // then belongs to the converted UTF-8 text. The pointer lasts only until the next step or
    // conversion, hence the copy.
    const unsigned char* const text = sqlite3_column_text(stmt, column);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

Variant TSQLiteCursor::DoGetBytes(int32_t column) {
    sqlite3_stmt* const stmt = Statement();
    // Tested first because SQLite gives a null pointer both for Null and for an empty blob; the
    // latter becomes an empty byte array below.
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return Variant::Null();
    const auto* const data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    if (!data || size <= 0) return Variant::CreateByteArray({});
    return Variant::CreateByteArray(std::span<const uint8_t>(data, static_cast<size_t>(size)));
}

Variant TSQLiteCursor::DoGetVariant(int32_t column) {
    // The typed getters turn Null into 0, false or an empty text, so it has to be caught before
    // them.
    if (DoIsNull(column)) return Variant::Null();
    switch (DoGetFieldType(column)) {
    case zdtBoolean:
        return Variant(DoGetBoolean(column));
    case zdtInteger:
        return Variant(DoGetInteger(column));
    case zdtFloat:
        return Variant(DoGetFloat(column));
    case zdtCurrency:
        return Variant(DoGetCurrency(column));
    case zdtDateTime:
    case zdtDate:
    case zdtTime:
        return Variant::FromDate(DoGetDateTime(column));
    case zdtMemo:
    case zdtBinary:
        return DoGetBytes(column);
    default:
        return Variant(DoGetString(column));
    }
}

int32_t TSQLiteCursor::DoGetFieldCount() {
    return sqlite3_column_count(Statement());
}

int32_t TSQLiteCursor::DoIndexOfField(const std::string& name) {
    sqlite3_stmt* const stmt = Statement();
    // The names are read once per cursor, on the first lookup by name.
    if (!namesRead_) {
        const int count = sqlite3_column_count(stmt);
        names_.clear();
        for (int column = 0; column < count; ++column) {
            const char* const columnName = sqlite3_column_name(stmt, column);
            names_.emplace_back(columnName ? columnName : "");
        }
        namesRead_ = true;
    }
    const auto found = std::find_if(names_.begin(), names_.end(), [&name](const std::string& columnName) {
        return AnsiSameText(columnName, name);
    });
    // Letter case is ignored and the first match wins: with columns id and name, "NAME" gives 1,
    // and an unknown name gives -1.
    return found == names_.end() ? -1 : static_cast<int32_t>(found - names_.begin());
}

std::string TSQLiteCursor::DoGetFieldName(int32_t column) {
    const char* const name = sqlite3_column_name(Statement(), column);
    return name ? name : "";
}

TZeDbDataType TSQLiteCursor::DoGetFieldType(int32_t column) {
    // This is the type declared for the table column, not that of the stored value. SQLite has
    // none for an expression such as count(*), and the null pointer is then passed on as an empty
    // text.
    const char* const declType = sqlite3_column_decltype(Statement(), column);
    return SqliteDeclTypeToDataType(declType ? declType : "");
}

int32_t TSQLiteCursor::DoGetDataSize(int32_t column) {
    switch (DoGetFieldType(column)) {
    case zdtString: {
        // Counted where SQLite keeps the text, not in a copy.
        sqlite3_stmt* const stmt = Statement();
        const unsigned char* const text = sqlite3_column_text(stmt, column);
        if (!text) return 0;
        return static_cast<int32_t>(Utf8Length(std::string_view(
            reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, column)))));
    }
    case zdtMemo:
    case zdtBinary:
        return sqlite3_column_bytes(Statement(), column);
    default:
        return 0;
    }
}

bool TSQLiteCursor::DoGetEof() {
    if (!command_) {
        // Ending a transaction closes every cursor, detached ones too.
        const auto* const connection = static_cast<const TSQLiteZeDB*>(Connection());
        if (connection && connection->EndingTransaction()) return true;
        // Called only for its exception: with no command it raises the detached message.
        Statement();
    }
    return atEnd_;
}

void TSQLiteCursor::DoNext() {
    sqlite3_stmt* const stmt = Statement();
    // Stepping a finished statement could start it again from the first row, so moving past the
    // end does nothing.
    if (atEnd_) return;
    const int result = SqliteStep(stmt);
    // Busy ends up here too if the step returns it, as it is neither a row nor the end.
    if (result != SQLITE_ROW && result != SQLITE_DONE) throw EZeDbException("Cursor Error");
    atEnd_ = result != SQLITE_ROW;
}

// Only marks the end: the statement keeps its place until its command runs
// again or goes. Closing the database needs no reset, as it finalizes every
// statement first.
void TSQLiteCursor::DoClose() {
    // Called for its check alone: closing a detached cursor raises.
    Statement();
    atEnd_ = true;
}

ComPtr<IZeDb> CreateSQLiteZeDB() {
    return ComPtr<IZeDb>(static_cast<IZeDb*>(new TSQLiteZeDB));
}

} // namespace korvo
