// Log messages, the storage base class and the server's log manager.
#include "server/KorvoServerLogs.h"

#include <algorithm>

#include "base/SimpleParams.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "server/DbConnections.h"

namespace korvo {

std::string CutLogText(std::string_view text, size_t count) {
    size_t pos = 0;
    for (size_t taken = 0; pos < text.size() && taken < count; ++taken)
        NextCodePoint(text, pos);
    return std::string(text.substr(0, pos));
}

TLogUserInfo LogUserInfoOf(const TDbConnection* connection) {
    if (!connection) return {};
    return {connection->UserID, connection->Address, connection->Host, connection->UserName};
}

TKorvoDbLogMessage::TKorvoDbLogMessage(std::string dbId, std::string details, std::string_view objectId,
                                       uint8_t operation, uint8_t storageKind, const TLogUserInfo& user)
    : DbID(std::move(dbId)), EventTime(Now()), UserIP(user.UserIP), UserHost(user.UserHost),
      UserID(user.UserID), UserName(user.UserName), Operation(operation), StorageKind(storageKind),
      ObjectID(CutLogText(objectId, LogObjectIDLength)), Details(std::move(details)) {}

// ---- storages

void TKorvoLogStorage::Open() {
    closed_ = false;
}

void TKorvoLogStorage::Close() {
    closed_ = true;
}

void TKorvoLogStorage::Write(const TKorvoDbLogMessage& message) {
    if (closed_) throw Exception(Format(LogStorageClosedText, {dbId_}));
    WriteEvent(message);
}

void TKorvoLogStorage::ReleaseLinks() {
    Close();
    TRefObject::ReleaseLinks();
}

// ---- the server's manager

TKorvoServerLogManager::~TKorvoServerLogManager() {
    for (const ComPtr<TKorvoLogStorage>& storage : storages_) {
        try {
            storage->ReleaseLinks();
        } catch (const std::exception&) {
            // A storage that fails to close while the server ends has nothing left to tell.
        }
    }
}

ComPtr<TKorvoLogStorage> TKorvoServerLogManager::RegisterDatabase(const std::string& dbId,
                                                                  const ComPtr<IZeDb>& db,
                                                                  const ComPtr<ISimpleParams>& params) {
    const bool known = std::any_of(storages_.begin(), storages_.end(),
                                   [&](const ComPtr<TKorvoLogStorage>& s) { return s->DbID() == dbId; });
    if (known) throw Exception(Format(LogStorageRegisteredText, {dbId}));
    ComPtr<TKorvoLogStorage> storage = CreateStorage(dbId, db, params);
    try {
        storage->Open();
    } catch (...) {
        storage->ReleaseLinks();
        throw;
    }
    storages_.push_back(storage);
    return storage;
}

void TKorvoServerLogManager::UnregisterDatabase(const std::string& dbId) {
    const auto found = std::find_if(storages_.begin(), storages_.end(),
                                    [&](const ComPtr<TKorvoLogStorage>& s) { return s->DbID() == dbId; });
    if (found == storages_.end()) return;
    const ComPtr<TKorvoLogStorage> storage = *found;
    storages_.erase(found);
    storage->ReleaseLinks();
}

} // namespace korvo
