// A connection that only knows whether it was opened and with which text,
// for tests of the code that makes connections. Header-only: the test driver
// modules use it without linking any library of the project.
#pragma once

#include <string>

#include "db/ZeDbs.h"
#include "support/CountedObject.h"

namespace korvo::test {

// Keeps the text of the latest Open and a connected flag, so a test can see how a connection was
// made with no database behind it. Open and Close change that state; OpenedWith and GetConnected
// read it. Transactions, commands, row changes and metadata end in Refuse, which throws instead of
// returning a made-up result.
class TStubZeDb final : public TCounted<IZeDb> {
public:
    // Still gives the last text after Close, which resets only the flag. The reference is into
    // this object, so copy the string if it must outlive it or a later Open.
    const std::string& OpenedWith() const noexcept { return openedWith_; }

    // A second Open without a Close simply replaces the text.
    void Open(const std::string& connectionParams) override {
        openedWith_ = connectionParams;
        connected_ = true;
    }
    void Close() override { connected_ = false; }
    bool GetConnected() override { return connected_; }
    // Does no parsing: "a.b" comes back as an empty schema and the table "a.b".
    void SplitTableName(const std::string& tableName, std::string& schema, std::string& table) override {
        schema.clear();
        table = tableName;
    }

    // Nothing else is offered.
    bool GetInTransaction() override { Refuse(); }
    void BeginTransaction() override { Refuse(); }
    void Commit() override { Refuse(); }
    void Rollback() override { Refuse(); }
    ComPtr<IZeDbSQLCommand> CreateCommand(const std::string&, const TZeDbDataType*, int32_t, bool) override {
        Refuse();
    }
    ComPtr<IZeDbSQLCommand> CreateCommandA(const std::string&, const TZeDbDataTypeDynArray&, bool) override {
        Refuse();
    }
    ComPtr<IZeDbCursor> ExecSQL(const std::string&, bool) override { Refuse(); }
    void InsertRows(const std::string&, const TStringDynArray&, const TVariantTable&) override { Refuse(); }
    void UpdateRows(const std::string&, const TStringDynArray&, int32_t, const TVariantTable&) override {
        Refuse();
    }
    void DeleteRows(const std::string&, const TStringDynArray&, const TVariantTable&) override { Refuse(); }
    ComPtr<IZeDbCursor> GetMetadata(TZeDbMetadataKind) override { Refuse(); }
    ComPtr<IZeDbTableDef> GetTableDef(const std::string&) override { Refuse(); }
    bool TableExists(const std::string&) override { Refuse(); }
    void DropTable(const std::string&) override { Refuse(); }
    void ResetTableDef(const std::string&) override { Refuse(); }
    ComPtr<ISimpleParams> GetConnectionParams() override { Refuse(); }
    TZeDbLimits GetDataTypeInfo() override { Refuse(); }

private:
    // Private, so instances can't be locals or be deleted through this type.
    ~TStubZeDb() override = default;
    // [[noreturn]] lets the overrides with a result type call this without a return statement.
    [[noreturn]] static void Refuse() { throw Exception("Capability not supported"); }

    std::string openedWith_;
    bool connected_ = false;
};

} // namespace korvo::test
