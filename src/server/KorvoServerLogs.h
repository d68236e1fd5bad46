// The common pieces of the database event logs: one event
// (TKorvoDbLogMessage), the storage base class with its open and closed
// states and its guarded Write, the storage that writes nothing, and the
// server-wide manager that keeps one storage per open database. The storages
// themselves (a table or a text file) are in KorvoDbServerLogs.h; what is
// logged is decided in KorvoDbLogs.h.
//
// A storage is created closed and opened by RegisterDatabase; it accepts
// events only while open. Releasing its links (and unregistering it) closes
// it. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/RefObjects.h"
#include "db/ZeDbs.h"
#include "platform/DateTime.h"

namespace korvo {

class TDbConnection;
struct ISimpleParams;

inline constexpr const char* LogStorageClosedText = "Попытка сохранения события в закрытый журнал. База \"%s\"";
inline constexpr const char* LogStorageRegisteredText = "Журнал базы данных \"%s\" уже зарегистрирован";

// The longest object identifier a message keeps.
constexpr size_t LogObjectIDLength = 12;

// The first count characters of text (code points of the UTF-8 text); text
// itself when it is not longer.
std::string CutLogText(std::string_view text, size_t count);

struct TLogUserInfo {
    std::string UserID;
    std::string UserIP;
    std::string UserHost;
    std::string UserName;
};

// The user of a connection record; empty texts without one (a publication
// made outside any client request).
TLogUserInfo LogUserInfoOf(const TDbConnection* connection);

// One event of a database log. EventTime is the moment of creation.
class TKorvoDbLogMessage : public TRefObject {
public:
    // objectId is cut to LogObjectIDLength characters.
    TKorvoDbLogMessage(std::string dbId, std::string details, std::string_view objectId, uint8_t operation,
                       uint8_t storageKind, const TLogUserInfo& user);

    std::string DbID;
    TDateTime EventTime = 0;
    std::string UserIP;
    std::string UserHost;
    std::string UserID;
    std::string UserName;
    uint8_t Operation = 0;
    uint8_t StorageKind = 0;
    std::string ObjectID;
    std::string Details;
};

class TKorvoLogStorage : public TRefObject {
public:
    explicit TKorvoLogStorage(std::string dbId) : dbId_(std::move(dbId)) {}

    const std::string& DbID() const noexcept { return dbId_; }
    bool Closed() const noexcept { return closed_; }

    virtual void Open();
    virtual void Close();
    // Raises LogStorageClosedText while closed; otherwise WriteEvent.
    void Write(const TKorvoDbLogMessage& message);
    // Closes the storage.
    void ReleaseLinks() override;

protected:
    virtual void WriteEvent(const TKorvoDbLogMessage& message) = 0;

private:
    std::string dbId_;
    bool closed_ = true;
};

// The storage of a database that does not log. Never opened, so every event
// handed to it is refused by Write.
class TNullKorvoServerLog : public TKorvoLogStorage {
public:
    using TKorvoLogStorage::TKorvoLogStorage;

protected:
    void WriteEvent(const TKorvoDbLogMessage&) override {}
};

// The storages of the open databases, one per database identifier.
class TKorvoServerLogManager {
public:
    TKorvoServerLogManager() = default;
    virtual ~TKorvoServerLogManager();
    TKorvoServerLogManager(const TKorvoServerLogManager&) = delete;
    TKorvoServerLogManager& operator=(const TKorvoServerLogManager&) = delete;

    // A new storage of the database, opened and kept; a database already
    // registered (identifiers compared exactly) raises LogStorageRegisteredText.
    ComPtr<TKorvoLogStorage> RegisterDatabase(const std::string& dbId, const ComPtr<IZeDb>& db,
                                              const ComPtr<ISimpleParams>& params);
    // Closes the database's storage and lets it go; nothing for an unknown one.
    void UnregisterDatabase(const std::string& dbId);
    const std::vector<ComPtr<TKorvoLogStorage>>& Storages() const noexcept { return storages_; }

    // Called once when the server starts.
    virtual void StartHook() = 0;

protected:
    virtual ComPtr<TKorvoLogStorage> CreateStorage(const std::string& dbId, const ComPtr<IZeDb>& db,
                                                   const ComPtr<ISimpleParams>& params) = 0;

private:
    std::vector<ComPtr<TKorvoLogStorage>> storages_;
};

} // namespace korvo
