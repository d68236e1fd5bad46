// The administration object a connection gets from IKorvoServer::GetAdmin:
// adding (or creating) and removing the server's databases, changing a
// database's caption and options, closing client connections, the
// administration password, the log file names, remote shutdown and
// unrestricted access to the server machine's files. Each GetAdmin makes a
// new one; it holds its server object until it goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "remote/KorvoServerTlb.h"
#include "server/SimpleOrbServer.h"

namespace korvo {

class TKorvoServerObject;

inline constexpr const char* LocationAttachedText =
    "Ошибка подключения базы Korvo: база, размещенная в указанном месте, уже подключена.";
inline constexpr const char* DbIdAttachedText =
    "Ошибка подключения базы Korvo: база, размещенная в указанном месте, имеет идентификатор, "
    "совпадающий с уже подключенной базой.";

class TKorvoServerAdminObject : public TOrbObject, public IKorvoServerAdminObject {
public:
    explicit TKorvoServerAdminObject(TKorvoServerObject& serverObject);

    KORVO_FORWARD_IUNKNOWN(TOrbObject)
    void ReleaseLinks() override;

    // Raises EInvalidOperation once the links are cut.
    TKorvoServerObject& ServerObject() const;

    // Prepares the database at location (an older one is upgraded, an empty
    // place gets new system tables), refuses a location or identifier that is
    // attached already, lists it (bound to this server when it was created
    // here) and saves the settings. Returns the database's identifier.
    std::string AttachDatabase(std::string_view location, std::string_view caption) override;
    // AttachDatabase without saving the settings.
    std::string ListDatabase(std::string_view location, std::string_view caption);
    void DetachDatabase(std::string_view dbId) override;
    void CloseConnection(int32_t connectionId) override;
    int32_t GetDatabaseState(std::string_view connectionText) override;
    void SetAdminPassword(std::string_view password) override;
    void UpdateDatabase(std::string_view dbId, std::string_view caption,
                        std::string_view connectionText) override;
    void Shutdown() override;
    void SetLogFileNames(std::string_view workFile, std::string_view logFile) override;
    void GetLogFileNames(std::string& workFile, std::string& logFile) override;
    ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer() override;

protected:
    ~TKorvoServerAdminObject() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TKorvoServerObject> serverObject_;
};

} // namespace korvo
