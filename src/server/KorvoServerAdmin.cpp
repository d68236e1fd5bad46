// The administration object: the methods of IKorvoServerAdminObject on the
// server object that made it.
#include "server/KorvoServerAdmin.h"

#include "db/DbConnParams.h"
#include "db/ZeDbManagers.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "server/DbUpgrades.h"
#include "server/KorvoServerObjects.h"
#include "server/KorvoServerRemoteComputers.h"

namespace korvo {

TKorvoServerAdminObject::TKorvoServerAdminObject(TKorvoServerObject& serverObject)
    : serverObject_(&serverObject) {}

TKorvoServerObject& TKorvoServerAdminObject::ServerObject() const {
    if (!serverObject_) throw EInvalidOperation("The administration object is closed");
    return *serverObject_;
}

void TKorvoServerAdminObject::ReleaseLinks() {
    serverObject_.Reset();
    TOrbObject::ReleaseLinks();
}

bool TKorvoServerAdminObject::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IKorvoServerAdminObject>::value) {
        *object = static_cast<IKorvoServerAdminObject*>(this);
        return true;
    }
    return TOrbObject::GetInterface(iid, object);
}

std::string TKorvoServerAdminObject::AttachDatabase(std::string_view location, std::string_view caption) {
    std::string dbId = ListDatabase(location, caption);
    ServerObject().SaveSettings();
    return dbId;
}

std::string TKorvoServerAdminObject::ListDatabase(std::string_view location, std::string_view caption) {
    TKorvoServerObject& server = ServerObject();
    const std::string captionText(caption);
    bool created = false;
    std::string dbId;
    ComPtr<IConnParams> params;
    {
        const TLocationConnection connection(location);
        params = &connection.Params();
        int32_t version = 0;
        created = OpenOrCreateKorvoDb(connection.Db(), version, true, captionText,
                                      server.FirstUserPasswordDigest());
        const ComPtr<IZeDbCursor> info = connection.Db().ExecSQL("SELECT DBID FROM KORVO_DBINFO", false);
        if (!info->Eof()) dbId = info->GetAsString(0, "");
    }
    for (size_t i = 0; i < server.Databases().Count(); ++i) {
        TDbObject& db = server.Databases().Get(i);
        if (db.ConnParams().Equals(params.Get())) throw Exception(LocationAttachedText);
        if (AnsiSameText(db.DbID(), dbId)) throw Exception(DbIdAttachedText);
    }
    server.DoOpenDb(std::string(location), dbId, nullptr, created, captionText);
    return dbId;
}

void TKorvoServerAdminObject::DetachDatabase(std::string_view dbId) {
    TKorvoServerObject& server = ServerObject();
    TDbObject* db = server.FindDatabase(dbId);
    if (!db) return;
    server.RemoveDatabase(*db);
    server.SaveSettings();
}

void TKorvoServerAdminObject::CloseConnection(int32_t connectionId) {
    ServerObject().Server().CloseConnection(connectionId);
}

int32_t TKorvoServerAdminObject::GetDatabaseState(std::string_view connectionText) {
    const TLocationConnection connection(connectionText);
    return GetDbVersionState(connection.Db());
}

void TKorvoServerAdminObject::SetAdminPassword(std::string_view password) {
    TKorvoServerObject& server = ServerObject();
    if (password == server.AdminPassword()) return;
    server.SetAdminPasswordValue(std::string(password));
    server.SaveSettings();
}

void TKorvoServerAdminObject::UpdateDatabase(std::string_view dbId, std::string_view caption,
                                             std::string_view connectionText) {
    TKorvoServerObject& server = ServerObject();
    TDbObject* db = server.FindDatabase(dbId);
    if (!db) return;
    db->UpdateConnectionOptions(std::string(connectionText));
    db->SetCaption(std::string(caption));
    server.UpdateStartupElement(*db);
    server.NotifyServerChanged();
}

void TKorvoServerAdminObject::Shutdown() {
    TKorvoServerObject& server = ServerObject();
    if (server.OnShutdown())
        server.OnShutdown()(server.Server(), static_cast<IKorvoServerAdminObject*>(this));
}

void TKorvoServerAdminObject::SetLogFileNames(std::string_view workFile, std::string_view logFile) {
    TKorvoServerObject& server = ServerObject();
    server.SetLogFileNamesValue(std::string(workFile), std::string(logFile));
    server.SaveSettings();
}

void TKorvoServerAdminObject::GetLogFileNames(std::string& workFile, std::string& logFile) {
    workFile = ServerObject().WorkFile();
    logFile = ServerObject().LogFile();
}

ComPtr<IKorvoServerRemoteComputer> TKorvoServerAdminObject::GetRemoteComputer() {
    TKorvoServerObject& server = ServerObject();
    const ComPtr<TKorvoServerRemoteComputerObject> computer(new TKorvoServerRemoteComputerObject(
        CallerConnectionOf(server.Server()), static_cast<IKorvoServerAdminObject*>(this), false,
        server.RemoteComputerSettings()));
    return ComPtr<IKorvoServerRemoteComputer>(computer.Get());
}

} // namespace korvo
