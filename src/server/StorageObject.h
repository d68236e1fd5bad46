// Storage objects: each serves the rows of one system table to the clients of
// an open database as encoded records (StgClasses.h) keyed by object
// identifier. A storage holds every row of its table in memory from Open to
// Close, answers reads from there, writes changes through to the table,
// takes logical locks on single records ("<storage name>\<identifier>") and
// announces every change on its subject "SysStorage" + storage name as
// [ShortInt code, identifier]: 0 appended, 1 updated, 2 deleted, 3 locked,
// 4 unlocked.
//
// Invariants: the cache is ordered by identifier compared without case
// (windows-1251 tables) and holds each identifier once; it changes only
// after the statements that write the change succeeded, and the
// notification follows both. Client records are decoded before anything is
// written. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/ZeDbs.h"
#include "remote/KorvoServerTlb.h"
#include "server/SimpleOrbServer.h"
#include "server/StgClasses.h"
#include "server/UserManagers.h"

namespace korvo {

class TIDManager;
class TLockManager;
class TNotifyManager;
struct ISimpleParams;

inline constexpr const char* StorageIDNotFoundText = "Ошибка %s данных: не найден идентификатор %s[%s]";
inline constexpr const char* StorageListNotFoundText = "Не найден список объектов (%s)";
// Chunks of FetchData close once they hold more than this many bytes.
constexpr size_t StorageFetchChunkBytes = 99'999;

// The writes of a record a storage asks its write check about.
enum class TStorageWrite : uint8_t { Append, Update, Delete };
// Raises to refuse a write of the calling connection; record: the new record
// of an append or update as the client sent it (decoded already).
using TStorageWriteCheck =
    std::function<void(TStorageWrite write, std::string_view id, std::span<const uint8_t> record)>;

// The refusal text of a read of the record by the calling connection, ""
// when it may have it; made once per request (it may remember what it found
// for the records that follow).
using TStorageReadCheck = std::function<std::string(std::string_view id)>;
using TStorageReadChecks = std::function<TStorageReadCheck()>;

// The encoded bytes of one record.
struct TDataCache {
    std::vector<uint8_t> Data;
};

class TStorageObject : public TOrbObject, public IKorvoServerObjectStorage {
public:
    using TCache = std::map<std::string, TDataCache, TAnsiTextLess>;

    KORVO_FORWARD_IUNKNOWN(TOrbObject)

    const TAttrDefs& AttrDefs() const noexcept { return attrDefs_; }
    const std::string& StorageName() const noexcept { return attrDefs_.StorageName; }
    const TCache& Cache() const noexcept { return cache_; }
    bool Opened() const noexcept { return db_.Get() != nullptr; }
    bool ReadOnly() const noexcept { return readOnly_; }

    // Forgets the managers and the connection and empties the cache.
    virtual void Detach();
    // Keeps the connection, reads "READONLY" ("1": read-only), then LoadAll.
    virtual void Open(ComPtr<IZeDb> db, ISimpleParams& params);
    // Empties the cache and drops the connection.
    virtual void Close();
    // Reads every row of the table into the cache (a duplicate identifier
    // raises the string list's duplicate error).
    virtual void LoadAll();
    // LoadAll after a rollback, announcing every record that the rollback
    // took back (appended, changed or deleted since it was read), so that
    // clients drop what the database no longer holds.
    void Reload();
    // Asked before every write of a record; none lets every write pass.
    void SetWriteCheck(TStorageWriteCheck check) { writeCheck_ = std::move(check); }
    // Asked before a record is read: GetData raises its refusal, FetchData
    // leaves the record out. None lets every read pass.
    void SetReadCheck(TStorageReadChecks checks) { readChecks_ = std::move(checks); }
    void ReleaseLinks() override;

    // Every cached record in identifier order, in chunks: Int32 count, then
    // per entry the identifier as a text of 13 bytes and the record. Nothing
    // for an empty cache.
    void FetchData(IResponseWriter& writer);

    // IKorvoServerObjectStorage; all but GetNotifySubject need an open
    // storage, the three writers a writable one.
    int32_t GetNotifySubject() override { return notifySubject_; }
    void Lock(std::string_view id) override;
    void UnLock(std::string_view id) override;
    std::vector<uint8_t> GetData(std::string_view id) override;
    void Delete(std::string_view id) override;
    void UpdateData(std::string_view id, std::span<const uint8_t> data) override;
    std::string AppendData(std::string_view id, std::span<const uint8_t> data) override;
    // The chunks of the writer form, answered from memory (a call inside the server).
    ComPtr<IResponseReader> FetchData() override;

    // None of the managers is owned. Storages are made by NewStorage, which
    // runs Initialize before anyone sees them.
    TStorageObject(TIDManager& ids, TLockManager& locks, TUserManager& users, TNotifyManager& notify);

protected:
    ~TStorageObject() override;
    bool GetInterface(const IID& iid, void** object) override;

    // DefineAttrs, then registers the notification subject.
    void Initialize();
    // Sets the storage name, the table and the attributes.
    virtual void DefineAttrs(TAttrDefs& attrs) = 0;
    // The rows LoadAll reads: "ID" and the attribute columns in layout order.
    virtual ComPtr<IZeDbCursor> SelectAllRows();
    // Encodes the cursor's current row, the attributes from column 1 on.
    virtual void WriteRecord(IZeDbCursor& cursor, TStrMarshal& data);
    // Removes what belongs to the record before its row goes: its access lists.
    virtual void BeforeDelete(std::string_view id);
    // The record cached for a write whose layout took these bytes (what
    // follows them is ignored): the bytes themselves.
    virtual std::vector<uint8_t> CachedRecord(std::span<const uint8_t> written) const;

    IZeDb& Db() const { return *db_; }

private:
    template <class Storage>
    friend ComPtr<Storage> NewStorage(TIDManager&, TLockManager&, TUserManager&, TNotifyManager&);

    void CheckOpened() const;
    void CheckWritable() const;
    // The cache entry of id; raises StorageIDNotFoundText with the operation word.
    TCache::iterator FindCached(std::string_view id, const char* operation);
    // "ID" and the attribute names.
    TStringDynArray RowColumns() const;
    // The row's values ("ID" first) and the record to cache, decoded before
    // anything is written.
    TVariantDynArray DecodeWrite(std::string_view id, std::span<const uint8_t> data,
                                 std::vector<uint8_t>& record) const;
    void Notify(int8_t code, std::string_view id);
    std::string LockName(std::string_view id) const;

    TAttrDefs attrDefs_;
    TCache cache_;
    int32_t notifySubject_ = 0;
    TIDManager* ids_;
    TLockManager* locks_;
    TUserManager* users_;
    TNotifyManager* notify_;
    ComPtr<IZeDb> db_;
    bool readOnly_ = false;
    TStorageWriteCheck writeCheck_;
    TStorageReadChecks readChecks_;
};

// A storage of class Storage, initialized.
template <class Storage>
ComPtr<Storage> NewStorage(TIDManager& ids, TLockManager& locks, TUserManager& users, TNotifyManager& notify) {
    ComPtr<Storage> storage(new Storage(ids, locks, users, notify));
    static_cast<TStorageObject&>(*storage).Initialize();
    return storage;
}

// The storages of a database, each held by a reference while listed.
class TStorageObjectList {
public:
    void Add(ComPtr<TStorageObject> storage) { items_.push_back(std::move(storage)); }
    void Delete(size_t index) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index)); }
    void Clear() noexcept { items_.clear(); }
    size_t Count() const noexcept { return items_.size(); }
    TStorageObject& Get(size_t index) const { return *items_.at(index); }
    // The storage whose name equals name exactly; raises StorageListNotFoundText.
    TStorageObject& FindByName(std::string_view name) const;

private:
    std::vector<ComPtr<TStorageObject>> items_;
};

} // namespace korvo
