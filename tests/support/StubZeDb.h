// A connection that only knows whether it was opened and with which text,
// for tests of the code that makes connections. Header-only: the test driver
// modules use it without linking any library of the project.
#pragma once

#include <atomic>
#include <string>

#include "db/ZeDbs.h"

namespace korvo::test {

class TStubZeDb final : public IZeDb {
public:
    const std::string& OpenedWith() const noexcept { return openedWith_; }

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IZeDb) return E_NOINTERFACE;
        *object = static_cast<IZeDb*>(this);
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++count_; }
    uint32_t Release() override {
        const uint32_t left = --count_;
        if (left == 0) delete this;
        return left;
    }

    void Open(const std::string& connectionParams) override {
        openedWith_ = connectionParams;
        connected_ = true;
    }
    void Close() override { connected_ = false; }
    bool GetConnected() override { return connected_; }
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
    ~TStubZeDb() = default;
    [[noreturn]] static void Refuse() { throw Exception("Capability not supported"); }

    std::atomic<uint32_t> count_{0};
    std::string openedWith_;
    bool connected_ = false;
};

} // namespace korvo::test
