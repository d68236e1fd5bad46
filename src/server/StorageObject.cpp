// The storage object base and the storage list.
#include "server/StorageObject.h"

#include "base/SimpleParams.h"
#include "db/ResponseStreams.h"
#include "db/ZeDbsServer.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "server/IDManagers.h"
#include "server/LockManagers.h"
#include "server/NotifyManagers.h"

namespace korvo {
namespace {

// The operation words of the not-found text.
constexpr const char* kStorageReading = "получения";
constexpr const char* kStorageDeleting = "удаления";
constexpr const char* kStorageUpdating = "обновления";
// The cache refuses a second identifier that differs at most in case.
constexpr const char* kStorageDuplicateText = "String list does not allow duplicates";

// Change codes of the notifications.
constexpr int8_t kStorageAppended = 0;
constexpr int8_t kStorageUpdated = 1;
constexpr int8_t kStorageDeleted = 2;
// Locking and unlocking are published like changes, but neither touches the cache or the table.
constexpr int8_t kStorageLocked = 3;
constexpr int8_t kStorageUnlocked = 4;

} // namespace

// The managers are kept as pointers and not owned, so that Detach can clear them while the object
// is still referenced.
TStorageObject::TStorageObject(TIDManager& ids, TLockManager& locks, TUserManager& users, TNotifyManager& notify)
    : ids_(&ids), locks_(&locks), users_(&users), notify_(&notify) {}

TStorageObject::~TStorageObject() = default;

// The layout is filled first because the subject's name is built from it. This has to run before
// Open, which selects rows by the layout's table and attribute names.
void TStorageObject::Initialize() {
    DefineAttrs(attrDefs_);
    notifySubject_ = notify_->RegisterSubject("SysStorage" + attrDefs_.StorageName);
}

// The cast selects the address of that interface's own base; a plain this could point at a
// different base. Other identifiers are left to the inherited lookup.
bool TStorageObject::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IKorvoServerObjectStorage>::value) {
        *object = static_cast<IKorvoServerObjectStorage*>(this);
        return true;
    }
    return TOrbObject::GetInterface(iid, object);
}

// ---- life cycle

void TStorageObject::Detach() {
    // The object may outlive its managers. Notify tests for a missing manager, and Delete tests
    // users_ before it reads the access lists again.
    ids_ = nullptr;
    locks_ = nullptr;
    users_ = nullptr;
    notify_ = nullptr;
    writeCheck_ = {};
    readChecks_ = {};
    db_.Reset();
    cache_.clear();
}

// The storage lets go of its own links before the inherited part unbinds the stubs.
void TStorageObject::ReleaseLinks() {
    Detach();
    TOrbObject::ReleaseLinks();
}

void TStorageObject::Open(ComPtr<IZeDb> db, ISimpleParams& params) {
    db_ = std::move(db);
    // Only the exact text "1" makes the storage read-only; "true", for example, leaves it
    // writable.
    readOnly_ = params.GetAsString(Variant("READONLY"), "") == "1";
    LoadAll();
}

void TStorageObject::Close() {
    // The managers and checks stay, unlike in Detach, so the storage can be opened again.
    cache_.clear();
    db_.Reset();
}

// The identifier is column 0 and attribute i is column i + 1. WriteRecord reads by these positions
// and DecodeWrite builds its values in the same order, so the three must change together.
TStringDynArray TStorageObject::RowColumns() const {
    TStringDynArray columns = attrDefs_.Names();
    columns.insert(columns.begin(), "ID");
    return columns;
}

ComPtr<IZeDbCursor> TStorageObject::SelectAllRows() {
    return SelectRows(*db_, attrDefs_.TableName, RowColumns(), {}, {});
}

void TStorageObject::LoadAll() {
    // Cleared before anything can raise, so a failed load leaves an empty cache and not the old
    // rows.
    cache_.clear();
    CheckOpened();
    const ComPtr<IZeDbCursor> cursor = SelectAllRows();
    // No cursor counts as a table without rows.
    if (!cursor) return;
    // One buffer for every row; each record is copied out at its exact size.
    TStrMarshal record(MarshalAnsiStrings);
    const Variant idColumn("ID");
    try {
        for (; !cursor->Eof(); cursor->Next()) {
            std::string id = cursor->GetAsString(idColumn, "");
            record.Init(MarshalAnsiStrings);
            WriteRecord(*cursor, record);
            // Rows mostly come in identifier order: the end is the likely place.
            const size_t count = cache_.size();
            cache_.emplace_hint(cache_.end(), std::move(id), TDataCache{record.GetBytes()});
            // The hinted insert doesn't say whether it inserted, so an unchanged size is the sign
            // of a duplicate: with "ab" cached, "AB" adds nothing and ends the load.
            if (cache_.size() == count) throw EStringListError(kStorageDuplicateText);
        }
    } catch (...) {
        cursor->Close();
        cache_.clear();
        throw;
    }
    cursor->Close();
}

void TStorageObject::Reload() {
    if (!Opened()) return;
    // The old records are set aside and compared with the new ones byte by byte. If A and B were
    // cached and the table now holds a changed B and a new C, subscribers hear A deleted, B
    // updated and C appended. When loading raises, nothing is published.
    TCache before = std::move(cache_);
    LoadAll();
    for (const auto& [id, record] : before) {
        const auto now = cache_.find(id);
        if (now == cache_.end())
            Notify(kStorageDeleted, id);
        else if (now->second.Data != record.Data)
            Notify(kStorageUpdated, now->first);
    }
    for (const auto& [id, record] : cache_)
        if (!before.contains(id)) Notify(kStorageAppended, id);
}

void TStorageObject::WriteRecord(IZeDbCursor& cursor, TStrMarshal& data) {
    // Skips column 0, the identifier, which is the cache's key and not part of the record.
    for (int32_t i = 0; i < attrDefs_.Count(); ++i) FieldToData(attrDefs_.Item(i), cursor, Variant(i + 1), data);
}

// Called inside Delete's transaction, so the object's access list and its row go together or not
// at all.
void TStorageObject::BeforeDelete(std::string_view id) {
    users_->DeleteObjectACL(id);
}

// ---- checks and helpers

void TStorageObject::CheckOpened() const {
    if (!Opened()) throw Exception(DbClosedText);
}

void TStorageObject::CheckWritable() const {
    CheckOpened();
    if (readOnly_) throw Exception(DbReadOnlyText);
}

// Gives the entry and not just the record: callers need the stored spelling of the identifier and
// replace or erase the entry through it.
TStorageObject::TCache::iterator TStorageObject::FindCached(std::string_view id, const char* operation) {
    const auto entry = cache_.find(std::string(id));
    if (entry == cache_.end())
        throw Exception(Format(StorageIDNotFoundText, {operation, attrDefs_.StorageName, id}));
    return entry;
}

void TStorageObject::Notify(int8_t code, std::string_view id) {
    if (!notify_) return;
    // Subscribers get a two-element array, the change code and the identifier: {2, "A1"} says that
    // A1 was deleted.
    const Variant items[]{Variant(code), Variant(id)};
    notify_->Publish(notifySubject_, Variant::CreateVariantArray(items));
}

// The storage name keeps equal identifiers of different storages apart: identifier 7 of a storage
// named Styles locks as Styles\7.
std::string TStorageObject::LockName(std::string_view id) const {
    return Format("%s\\%s", {attrDefs_.StorageName, id});
}

// ---- remote methods

void TStorageObject::Lock(std::string_view id) {
    CheckOpened();
    // The identifier is not looked up in the cache. When the lock manager raises, no notification
    // goes out.
    locks_->Lock(LockName(id));
    Notify(kStorageLocked, id);
}

void TStorageObject::UnLock(std::string_view id) {
    CheckOpened();
    locks_->Unlock(LockName(id));
    Notify(kStorageUnlocked, id);
}

std::vector<uint8_t> TStorageObject::GetData(std::string_view id) {
    CheckOpened();
    const auto entry = FindCached(id, kStorageReading);
    // The check is asked for anew on every call and may be absent. It answers an empty text to
    // allow the read; any other text becomes the error message.
    if (const TStorageReadCheck check = readChecks_ ? readChecks_() : nullptr)
        if (std::string refusal = check(entry->first); !refusal.empty()) throw Exception(refusal);
    return entry->second.Data;
}

void TStorageObject::Delete(std::string_view id) {
    CheckWritable();
    const auto entry = FindCached(id, kStorageDeleting);
    // The row as the table spells its identifier (the cache finds it in any case).
    const std::string stored = entry->first;
    // Runs before the transaction, so a refusal raised here leaves table, access lists and cache
    // as they were.
    if (writeCheck_) writeCheck_(TStorageWrite::Delete, stored, {});
    // Must be read before the transaction below starts; afterwards it could not tell the caller's
    // transaction from one opened here. Inside a caller's transaction the access lists are not
    // reloaded.
    const bool ownTransaction = !db_->GetInTransaction();
    try {
        WithOwnTransaction(*db_, true, [&] {
            BeforeDelete(stored);
            DeleteRow(*db_, attrDefs_.TableName, {"ID"}, {Variant(stored)});
        });
    } catch (...) {
        // The access lists went back with the rows: read them again.
        if (ownTransaction && users_) {
            try {
                users_->LoadCaches();
            } catch (...) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    // Erased only once the database work has succeeded. This destroys the entry's key, which is
    // why the notification uses the copy made above.
    cache_.erase(entry);
    Notify(kStorageDeleted, stored);
}

TVariantDynArray TStorageObject::DecodeWrite(std::string_view id, std::span<const uint8_t> data,
                                             std::vector<uint8_t>& record) const {
    size_t used = 0;
    TVariantDynArray values = DecodeRecord(attrDefs_, data, used);
    // The identifier goes in front to match RowColumns.
    values.insert(values.begin(), Variant(id));
    // Only the bytes the layout took are cached. Surplus bytes from the client would otherwise be
    // served to readers and make Reload see a change.
    record = CachedRecord(data.first(used));
    return values;
}

std::vector<uint8_t> TStorageObject::CachedRecord(std::span<const uint8_t> written) const {
    return {written.begin(), written.end()};
}

void TStorageObject::UpdateData(std::string_view id, std::span<const uint8_t> data) {
    CheckWritable();
    const auto entry = FindCached(id, kStorageUpdating);
    std::vector<uint8_t> record;
    const TVariantDynArray values = DecodeWrite(entry->first, data, record);
    // The record is already decoded here, so malformed data raises before the check runs or the
    // table is touched.
    if (writeCheck_) writeCheck_(TStorageWrite::Update, entry->first, data);
    UpdateRow(*db_, attrDefs_.TableName, RowColumns(), 1, values);
    // Replaced after the row is written: if the update raises, readers keep getting the old
    // record.
    entry->second.Data = std::move(record);
    Notify(kStorageUpdated, entry->first);
}

std::string TStorageObject::AppendData(std::string_view id, std::span<const uint8_t> data) {
    CheckWritable();
    std::vector<uint8_t> record;
    TVariantDynArray values = DecodeWrite(id, data, record);
    // For an append without an identifier the check sees the empty one, as the new identifier is
    // generated later.
    if (writeCheck_) writeCheck_(TStorageWrite::Append, id, data);
    TCache::iterator place;
    const auto insert = [&](const std::string& used) {
        values[0] = Variant(used);
        // The table may take identifiers that differ only in case; the cache may not.
        place = cache_.lower_bound(used);
        // lower_bound gives the first key not below the new one, so the keys are equal when the
        // new one is not below it either. With A1 and C1 cached, a1 finds A1 and is refused; B1
        // finds C1 and goes in before it. Refusing here keeps the row out of the table.
        if (place != cache_.end() && !cache_.key_comp()(used, place->first))
            throw EStringListError(kStorageDuplicateText);
        InsertRow(*db_, attrDefs_.TableName, RowColumns(), values);
    };
    // A new identifier's counter is written with the row.
    const std::string used = id.empty() ? ids_->GenerateIDFor(insert) : std::string(id);
    if (!id.empty()) insert(used);
    // The place found by insert is the exact position, so the tree is not searched again.
    cache_.emplace_hint(place, used, TDataCache{std::move(record)});
    Notify(kStorageAppended, used);
    return used;
}

void TStorageObject::FetchData(IResponseWriter& writer) {
    CheckOpened();
    // Fetched once and used for the whole run, so all chunks are filtered by the same check.
    const TStorageReadCheck check = readChecks_ ? readChecks_() : nullptr;
    // One buffer for every chunk: it grows once, to the size of the largest.
    TStrMarshal chunk(MarshalAnsiStrings);
    auto entry = cache_.begin();
    while (entry != cache_.end()) {
        chunk.Init(MarshalAnsiStrings);
        // Holds the place of the record count, which is known only when the chunk is full and is
        // then written over these four bytes.
        chunk.WriteInteger(0);
        int32_t count = 0;
        // The size is tested before a record is added, so a chunk may pass the limit by its last
        // record and records are never split.
        for (; entry != cache_.end() && chunk.Position() <= StorageFetchChunkBytes; ++entry) {
            // Refused records are left out silently, where GetData raises. If all the remaining
            // ones are refused, the last chunk has a count of 0; an empty cache writes no chunk at
            // all.
            if (check && !check(entry->first).empty()) continue;
            ++count;
            WriteFixedText(chunk, entry->first, StorageIDSize);
            chunk.WriteBuffer(entry->second.Data.data(), entry->second.Data.size());
        }
        chunk.WriteIntegerAt(count, 0);
        writer.Write(chunk.GetBytes());
    }
}

ComPtr<IResponseReader> TStorageObject::FetchData() {
    // Goes through the writer version, so both ways of fetching apply the same filter and chunk
    // layout.
    return MemoryResponseOf([&](IResponseWriter& chunks) { FetchData(chunks); });
}

// ---- the list

TStorageObject& TStorageObjectList::FindByName(std::string_view name) const {
    // Names must match exactly, including case, unlike record identifiers. The list keeps its
    // reference to the storage; the caller gets none of its own.
    for (const ComPtr<TStorageObject>& storage : items_)
        if (storage->StorageName() == name) return *storage;
    throw Exception(Format(StorageListNotFoundText, {name}));
}

} // namespace korvo
