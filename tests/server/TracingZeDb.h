// A connection that passes every call to a real one and writes down each
// statement it is asked to run, for tests that count what reaches the
// database: the SQL text of commands and ExecSQL, "INSERT <table>",
// "UPDATE <table>" and "DELETE <table>" for the row operations (with the row
// count after a colon), "BEGIN", "COMMIT" and "ROLLBACK".
#pragma once

#include <string>
#include <vector>

#include "db/ZeDbs.h"
#include "support/CountedObject.h"

namespace korvo::test {

class TTracingZeDb final : public TCounted<IZeDb> {
public:
    explicit TTracingZeDb(IZeDb& inner) : inner_(&inner) {}

    std::vector<std::string> Trace;
    // A statement of this kind (its first word) fails once it is reached.
    std::string FailOn;

    void Open(const std::string& connectionParams) override { inner_->Open(connectionParams); }
    void Close() override { inner_->Close(); }
    bool GetConnected() override { return inner_->GetConnected(); }
    bool GetInTransaction() override { return inner_->GetInTransaction(); }
    void BeginTransaction() override {
        Note("BEGIN");
        inner_->BeginTransaction();
    }
    void Commit() override {
        Note("COMMIT");
        inner_->Commit();
    }
    void Rollback() override {
        Note("ROLLBACK");
        inner_->Rollback();
    }
    ComPtr<IZeDbSQLCommand> CreateCommand(const std::string& sql, const TZeDbDataType* types, int32_t count,
                                          bool prepared) override {
        Note(sql);
        return inner_->CreateCommand(sql, types, count, prepared);
    }
    ComPtr<IZeDbSQLCommand> CreateCommandA(const std::string& sql, const TZeDbDataTypeDynArray& types,
                                           bool prepared) override {
        Note(sql);
        return inner_->CreateCommandA(sql, types, prepared);
    }
    ComPtr<IZeDbCursor> ExecSQL(const std::string& sql, bool prepared) override {
        Note(sql);
        return inner_->ExecSQL(sql, prepared);
    }
    void InsertRows(const std::string& table, const TStringDynArray& names, const TVariantTable& rows) override {
        Note("INSERT " + table + ":" + std::to_string(rows.size()));
        inner_->InsertRows(table, names, rows);
    }
    void UpdateRows(const std::string& table, const TStringDynArray& names, int32_t keyCount,
                    const TVariantTable& rows) override {
        Note("UPDATE " + table + ":" + std::to_string(rows.size()));
        inner_->UpdateRows(table, names, keyCount, rows);
    }
    void DeleteRows(const std::string& table, const TStringDynArray& names, const TVariantTable& rows) override {
        Note("DELETE " + table + ":" + std::to_string(rows.size()));
        inner_->DeleteRows(table, names, rows);
    }
    ComPtr<IZeDbCursor> GetMetadata(TZeDbMetadataKind kind) override { return inner_->GetMetadata(kind); }
    ComPtr<IZeDbTableDef> GetTableDef(const std::string& name) override { return inner_->GetTableDef(name); }
    bool TableExists(const std::string& name) override { return inner_->TableExists(name); }
    void DropTable(const std::string& name) override { inner_->DropTable(name); }
    void ResetTableDef(const std::string& name) override { inner_->ResetTableDef(name); }
    void SplitTableName(const std::string& name, std::string& schema, std::string& table) override {
        inner_->SplitTableName(name, schema, table);
    }
    ComPtr<ISimpleParams> GetConnectionParams() override { return inner_->GetConnectionParams(); }
    TZeDbLimits GetDataTypeInfo() override { return inner_->GetDataTypeInfo(); }

private:
    ~TTracingZeDb() override = default;

    void Note(const std::string& statement) {
        Trace.push_back(statement);
        if (!FailOn.empty() && statement.rfind(FailOn, 0) == 0) {
            FailOn.clear();
            throw EZeDbException("traced failure: " + statement);
        }
    }

    ComPtr<IZeDb> inner_;
};

} // namespace korvo::test
