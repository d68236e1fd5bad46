// What the system storages are made with, for their tests and benchmark: a
// broker that serves nothing, a notify manager whose logs write down every
// publication, the identifier, lock and user managers of one database, and
// the twelve storages; and records built by hand from a layout. Header-only:
// the benchmark uses it without the test support.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/SimpleParams.h"
#include "server/DbConnections.h"
#include "server/IDManagers.h"
#include "server/KorvoServerRemoteComputers.h"
#include "server/KorvoStorages.h"
#include "server/LockManagers.h"
#include "server/MapObjectsRig.h"
#include "server/NotifyManagers.h"
#include "server/UserManagers.h"

namespace korvo::test {

// Each publication as "subject:element|element|...", a ShortInt element
// marked "s" ("SysStorageMaps:s0|000100000001").
class TStorageNoticeLog : public TRefObject, public IDbNotifyLog {
public:
    TStorageNoticeLog(std::vector<std::string>& lines, std::string subject)
        : lines_(lines), subject_(std::move(subject)) {}
    KORVO_FORWARD_IUNKNOWN(TRefObject)

    void Notify(const TDbConnection*, const Variant& payload) override {
        std::string text = subject_ + ":";
        for (int64_t i = 0; i < payload.ElementCount(); ++i) {
            const Variant item = payload.GetElementAt(i);
            if (i > 0) text += "|";
            if (item.Type() == varShortInt) text += "s";
            text += item.AsString();
        }
        lines_.push_back(text);
    }

private:
    std::vector<std::string>& lines_;
    std::string subject_;
};

class TStorageNotices : public TDbNotifyLogSource {
public:
    std::vector<std::string> Lines;

    ComPtr<IDbNotifyLog> GetNotifyLog(const std::string& subject) override {
        return ComPtr<IDbNotifyLog>(new TStorageNoticeLog(Lines, subject));
    }
    // The lines so far; the log starts again empty.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        lines.swap(Lines);
        return lines;
    }
};

struct TStoragesRig {
    TMessageQueue queue;
    TMapObjectsIdleServer server{queue};
    TStorageNotices notices;
    TDbConnectionList records;
    TNotifyManager notify{server, notices, records};
    TIDManager ids;
    TLockManager locks{&server, &records};
    ComPtr<TUserManager> users{new TUserManager(CallerConnectionOf(server), records, ids, notify, &locks)};
    TStorageObjectList storages;

    TStoragesRig() { CreateSystemStorages(storages, ids, locks, *users, notify); }
    ~TStoragesRig() {
        for (size_t i = 0; i < storages.Count(); ++i) storages.Get(i).Detach();
        users->ReleaseLinks();
    }

    // Opens the managers and every storage on db ("READONLY" = "1" when readOnly).
    void Open(const ComPtr<IZeDb>& db, bool readOnly = false) {
        const ComPtr<ISimpleParams> params = db->GetConnectionParams();
        if (readOnly) params->SetAsString(Variant("READONLY"), "1");
        ids.Open(db, *params);
        users->Open(db, *params);
        for (size_t i = 0; i < storages.Count(); ++i) storages.Get(i).Open(db, *params);
    }
    void Close() {
        for (size_t i = 0; i < storages.Count(); ++i) storages.Get(i).Close();
        users->Close();
        ids.Close();
    }
    TStorageObject& Storage(const std::string& name) const { return storages.FindByName(name); }
};

} // namespace korvo::test

namespace korvo::test {

// A record built by hand from a layout: texts are given as their windows-1251
// bytes, already as short as the field allows.
class TStorageRecordBytes {
public:
    TStorageRecordBytes& Text(std::string_view bytes, size_t size) {
        Byte(static_cast<uint8_t>(bytes.size()));
        bytes_.append(bytes);
        bytes_.append(size - 1 - bytes.size(), '\0');
        return *this;
    }
    TStorageRecordBytes& Id(std::string_view text) { return Text(text, 13); }
    TStorageRecordBytes& Byte(uint8_t value) {
        bytes_.push_back(static_cast<char>(value));
        return *this;
    }
    TStorageRecordBytes& Int16(int16_t value) { return Little(static_cast<uint16_t>(value), 2); }
    TStorageRecordBytes& Int32(int32_t value) { return Little(static_cast<uint32_t>(value), 4); }
    TStorageRecordBytes& Single(float value) { return Little(std::bit_cast<uint32_t>(value), 4); }
    TStorageRecordBytes& Double(double value) { return Little(std::bit_cast<uint64_t>(value), 8); }
    TStorageRecordBytes& Blob(std::string_view bytes) {
        Int32(static_cast<int32_t>(bytes.size()));
        bytes_.append(bytes);
        return *this;
    }
    TStorageRecordBytes& Zeros(size_t count) {
        bytes_.append(count, '\0');
        return *this;
    }

    const std::string& Str() const noexcept { return bytes_; }
    std::vector<uint8_t> Vector() const { return {bytes_.begin(), bytes_.end()}; }
    size_t Size() const noexcept { return bytes_.size(); }

private:
    TStorageRecordBytes& Little(uint64_t bits, size_t size) {
        for (size_t i = 0; i < size; ++i) bytes_.push_back(static_cast<char>(bits >> (8 * i)));
        return *this;
    }

    std::string bytes_;
};

} // namespace korvo::test
