// The add-on data of one open database: one blob per key name in
// KORVO_ADDONDAT, read and written straight through (nothing is cached).
// Every successful change is announced on "SysAddonData" as
// [ShortInt code, key]: 0 appended, 1 updated, 2 deleted.
//
// Add-ons may write their data also on a database opened read-only.
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/ZeDbs.h"
#include "remote/KorvoServerTlb.h"
#include "server/SimpleOrbServer.h"

namespace korvo {

class TNotifyManager;
struct ISimpleParams;

// The blob tables of both managers: whether a row with these keys exists
// (selecting the first key column), and the "DATA" of the first such row
// (no bytes for none or Null).
bool BlobRowExists(IZeDb& db, const std::string& table, const TStringDynArray& keyNames,
                   const TVariantDynArray& keyValues);
std::vector<uint8_t> ReadBlobData(IZeDb& db, const std::string& table, const TStringDynArray& keyNames,
                                  const TVariantDynArray& keyValues);
// The byte-array variant a blob column is written with.
Variant BlobDataVariant(std::span<const uint8_t> data);

class TAddonDataManager : public TOrbObject, public IKorvoServerAddonData {
public:
    // Registers "SysAddonData"; notify is not owned.
    explicit TAddonDataManager(TNotifyManager& notify);

    KORVO_FORWARD_IUNKNOWN(TOrbObject)

    void Open(ComPtr<IZeDb> db, ISimpleParams& params);
    void Close();
    void ReleaseLinks() override;
    bool Opened() const noexcept { return db_.Get() != nullptr; }

    // IKorvoServerAddonData; all but GetNotifySubject need an open database.
    int32_t GetNotifySubject() override { return subject_; }
    bool IsExists(std::string_view key) override;
    // The key's data; no bytes when there is no such key.
    std::vector<uint8_t> Get(std::string_view key) override;
    void Append(std::string_view key, std::span<const uint8_t> data) override;
    void Update(std::string_view key, std::span<const uint8_t> data) override;
    void Delete(std::string_view key) override;

protected:
    ~TAddonDataManager() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    void CheckOpened() const;
    void NotifyChange(int8_t code, std::string_view key);

    TNotifyManager* notify_;
    int32_t subject_ = 0;
    ComPtr<IZeDb> db_;
};

} // namespace korvo
