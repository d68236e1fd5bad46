// The add-on data manager over KORVO_ADDONDAT.
#include "server/AddonDataManager.h"

#include "base/AutoUtils.h"
#include "base/SimpleParams.h"
#include "db/ZeDbsServer.h"
#include "platform/Exceptions.h"
#include "server/CreateSysTables.h"
#include "server/IDManagers.h"
#include "server/NotifyManagers.h"

namespace korvo {
namespace {

const std::string kAddonDataTable(tnAddonData);

// Closes the cursor however the reading ends.
class TBlobCursorCloser {
public:
    explicit TBlobCursorCloser(const ComPtr<IZeDbCursor>& cursor) : cursor_(cursor) {}
    ~TBlobCursorCloser() {
        if (!cursor_) return;
        try {
            cursor_->Close();
        } catch (const std::exception&) {
            // The rows were read or the reading failed already; nothing more to tell.
        }
    }

private:
    const ComPtr<IZeDbCursor>& cursor_;
};

} // namespace

bool BlobRowExists(IZeDb& db, const std::string& table, const TStringDynArray& keyNames,
                   const TVariantDynArray& keyValues) {
    const ComPtr<IZeDbCursor> cursor = SelectRows(db, table, {keyNames.front()}, keyNames, keyValues);
    const TBlobCursorCloser closer(cursor);
    return cursor && !cursor->Eof();
}

std::vector<uint8_t> ReadBlobData(IZeDb& db, const std::string& table, const TStringDynArray& keyNames,
                                  const TVariantDynArray& keyValues) {
    std::vector<uint8_t> bytes;
    const ComPtr<IZeDbCursor> cursor = SelectRows(db, table, {"DATA"}, keyNames, keyValues);
    const TBlobCursorCloser closer(cursor);
    if (cursor && !cursor->Eof()) VarByteArrayToBytes(cursor->GetAsBytes(Variant("DATA")), bytes);
    return bytes;
}

Variant BlobDataVariant(std::span<const uint8_t> data) {
    Variant value;
    BytesToVarByteArray(data, value);
    return value;
}

TAddonDataManager::TAddonDataManager(TNotifyManager& notify) : notify_(&notify) {
    subject_ = notify.RegisterSubject("SysAddonData");
}

TAddonDataManager::~TAddonDataManager() {
    Close();
}

bool TAddonDataManager::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IKorvoServerAddonData>::value) {
        *object = static_cast<IKorvoServerAddonData*>(this);
        return true;
    }
    return TOrbObject::GetInterface(iid, object);
}

void TAddonDataManager::Open(ComPtr<IZeDb> db, ISimpleParams&) {
    db_ = std::move(db);
}

void TAddonDataManager::Close() {
    db_.Reset();
}

void TAddonDataManager::ReleaseLinks() {
    notify_ = nullptr;
    db_.Reset();
    TOrbObject::ReleaseLinks();
}

void TAddonDataManager::CheckOpened() const {
    if (!Opened()) throw Exception(DbClosedText);
}

void TAddonDataManager::NotifyChange(int8_t code, std::string_view key) {
    if (!notify_) return;
    const Variant items[]{Variant(code), Variant(key)};
    notify_->Publish(subject_, Variant::CreateVariantArray(items));
}

bool TAddonDataManager::IsExists(std::string_view key) {
    CheckOpened();
    return BlobRowExists(*db_, kAddonDataTable, {"KEYNAME"}, {Variant(key)});
}

std::vector<uint8_t> TAddonDataManager::Get(std::string_view key) {
    CheckOpened();
    return ReadBlobData(*db_, kAddonDataTable, {"KEYNAME"}, {Variant(key)});
}

void TAddonDataManager::Append(std::string_view key, std::span<const uint8_t> data) {
    CheckOpened();
    InsertRow(*db_, kAddonDataTable, {"KEYNAME", "DATA"}, {Variant(key), BlobDataVariant(data)});
    NotifyChange(0, key);
}

void TAddonDataManager::Update(std::string_view key, std::span<const uint8_t> data) {
    CheckOpened();
    UpdateRow(*db_, kAddonDataTable, {"KEYNAME", "DATA"}, 1, {Variant(key), BlobDataVariant(data)});
    NotifyChange(1, key);
}

void TAddonDataManager::Delete(std::string_view key) {
    CheckOpened();
    DeleteRow(*db_, kAddonDataTable, {"KEYNAME"}, {Variant(key)});
    NotifyChange(2, key);
}

} // namespace korvo
