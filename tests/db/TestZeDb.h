// A scripted driver for the tests of the driver base: a TZeDb whose back end
// is a log. It records every transaction step, prepared statement and
// execution (SQL text with its parameters), answers statements from canned
// rows, reads table definitions from a map, and fails where a test says so.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/ZeDbStdImpl.h"
#include "db/ZeDbUtils.h"

namespace korvo::test {

// Rows a statement answers with.
struct TCannedRows {
    TZeDbFieldDefs Columns;
    TVariantTable Rows;
};

// A statement as the back end received it.
struct TExecutedSql {
    std::string Sql;
    TZeDbDataTypeDynArray Types;
    TVariantDynArray Values;
};

// Parameter values as the log shows them: NULL, EMPTY, 'text', bytes(n), or
// the value's text; joined by ", ".
std::string ValuesText(const TVariantDynArray& values);

class TTestDb : public TZeDb {
public:
    // What the back end saw, in order: "begin", "commit", "rollback",
    // "prepare <sql>" (a statement kept for reuse: "prepare kept <sql>"),
    // "exec <sql>" with " [<values>]" when it had parameters, "create <name>",
    // "alter <name>", "drop <name>".
    std::vector<std::string> Log;
    std::vector<TExecutedSql> Executed;
    // Table definitions by upper-cased table name; TableExists looks here.
    std::map<std::string, TZeDbFieldDefs> Tables;
    // Answers by SQL text; other statements answer no rows.
    std::map<std::string, TCannedRows> Answers;
    // The "LiteralInfo" rows; GetMetadata offers no other kind.
    TVariantTable LiteralInfoRows;
    // Called before a statement is prepared or executed; throw to fail it.
    std::function<void(const std::string& sql)> OnPrepare;
    std::function<void(const TExecutedSql& call)> OnExecute;
    // Connecting fails with this text when not empty.
    std::string OpenFailure;
    int TableDefReads = 0;

    // Opens with a "driver" element holding one "param".
    void OpenTest();
    // The back end ends its transaction behind the connection's back.
    void LoseTransaction() { inTransaction_ = false; }
    // Log entries after the first count.
    std::vector<std::string> LogFrom(size_t count) const;

protected:
    ComPtr<TZeDbTableDef> CreateTableDef() override;
    ComPtr<TZeDbSQLCommand> CreateSQLCommand() override;
    void DoOpen() override;
    void DoClose() override;
    bool DoGetConnected() override { return connected_; }
    bool DoGetInTransaction() override { return inTransaction_; }
    void DoBeginTransaction() override;
    void DoCommit() override;
    void DoRollback() override;
    // The part after the last point is the table.
    void DoSplitTableName(const std::string& name, std::string& schema, std::string& table) override;
    ComPtr<IZeDbCursor> DoGetMetadata(TZeDbMetadataKind kind) override;
    bool DoTableExists(const std::string& name) override;
    void DoDropTable(const std::string& name) override;

private:
    bool connected_ = false;
    bool inTransaction_ = false;
};

} // namespace korvo::test
