// The table of rights of the data server's requests.
#include "server/RequestRights.h"

#include <algorithm>

#include "db/SemDataServers.h"

namespace korvo {

namespace {

using enum TRequestGate;
using enum TRequestData;
using enum TRequestAccess;

template <class Row>
constexpr TRequestRight Method(const Row& row, std::string_view scope, TRequestGate gate, TRequestData data,
                               TRequestAccess access) {
    return {scope, row.Number, row.Name, gate, data, access};
}

// Binary requests reach the server through the database's request method, so
// their caller is attached; each handler checks the tables or layers it names.
constexpr TRequestRight Code(std::string_view scope, int32_t code, std::string_view name, TRequestData data,
                             TRequestAccess access) {
    return {scope, code, name, TRequestGate::Attached, data, access};
}

// The interfaces' names.
constexpr std::string_view NameOf(TKorvoInterface interface) {
    return KorvoInterfaces[static_cast<size_t>(interface)].Name;
}
constexpr std::string_view kRoot = NameOf(TKorvoInterface::Server), kDb = NameOf(TKorvoInterface::Db),
                           kAdmin = NameOf(TKorvoInterface::Admin),
                           kStorage = NameOf(TKorvoInterface::ObjectStorage),
                           kMapObjects = NameOf(TKorvoInterface::MapObjects),
                           kUsers = NameOf(TKorvoInterface::UserManager),
                           kModules = NameOf(TKorvoInterface::Modules),
                           kAddonData = NameOf(TKorvoInterface::AddonData),
                           kComputer = NameOf(TKorvoInterface::RemoteComputer);

constexpr TRequestRight kRequestRights[] = {
    Method(KorvoServer::GetVersion, kRoot, Anyone, Server, Reads),
    Method(KorvoServer::GetDatabases, kRoot, Anyone, Server, Reads),
    Method(KorvoServer::CheckAttachDb, kRoot, Anyone, Session, Reads),
    Method(KorvoServer::AttachDb, kRoot, Anyone, Session, Writes),
    Method(KorvoServer::GetConnectionInfo, kRoot, Anyone, Server, Reads),
    Method(KorvoServer::GetAdmin, kRoot, Anyone, Server, Writes),
    Method(KorvoServer::HasAdminPassword, kRoot, Anyone, Server, Reads),
    Method(KorvoServer::ServerXmlRequest, kRoot, Anyone, Requests, Writes),
    Method(KorvoServerDb::GetStorage, kDb, Attached, StoredObjects, Reads),
    Method(KorvoServerDb::GetUserManager, kDb, Attached, Users, Reads),
    Method(KorvoServerDb::GetMapObjects, kDb, Attached, MapObjects, Reads),
    Method(KorvoServerDb::GetModules, kDb, Attached, Modules, Reads),
    Method(KorvoServerDb::GetAddonData, kDb, Attached, AddonData, Reads),
    Method(KorvoServerDb::GetRemoteComputer, kDb, Attached, Files, Reads),
    Method(KorvoServerDb::GetDbID, kDb, Attached, Session, Reads),
    Method(KorvoServerDb::GetConnParams, kDb, Attached, Server, Reads),
    Method(KorvoServerDb::WriteLog, kDb, Attached, Session, Writes),
    Method(KorvoServerDb::GetCurrentUserID, kDb, Attached, Session, Reads),
    Method(KorvoServerDb::GetConnectionID, kDb, Attached, Session, Reads),
    Method(KorvoServerDb::BeginTransaction, kDb, Attached, Session, Writes),
    Method(KorvoServerDb::Commit, kDb, Attached, Session, Writes),
    Method(KorvoServerDb::Rollback, kDb, Attached, Session, Writes),
    Method(KorvoServerDb::GenerateID, kDb, Attached, Session, Writes),
    Method(KorvoServerDb::GetSessionUniqueValue, kDb, Attached, Session, Reads),
    Method(KorvoServerDb::Lock, kDb, Attached, Session, Writes),
    Method(KorvoServerDb::Unlock, kDb, Attached, Session, Writes),
    Method(KorvoServerDb::GetLockInfo, kDb, Attached, Session, Reads),
    Method(KorvoServerDb::RegisterSubject, kDb, Attached, Notifications, Writes),
    Method(KorvoServerDb::Subscribe, kDb, Attached, Notifications, Writes),
    Method(KorvoServerDb::Unsubscribe, kDb, Attached, Notifications, Writes),
    Method(KorvoServerDb::Publish, kDb, Attached, Notifications, Writes),
    Method(KorvoServerDb::GlobalIDToLocalID, kDb, Attached, Session, Reads),
    Method(KorvoServerDb::LocalIDToGlobalID, kDb, Attached, Session, Reads),
    Method(KorvoServerDb::GetIDGroups, kDb, Attached, Session, Reads),
    Method(KorvoServerDb::AddIDGroup, kDb, Attached, Session, Writes),
    Method(KorvoServerDb::EnsureIDGroupsForLocalIDs, kDb, Attached, Session, Writes),
    Method(KorvoServerDb::DbXmlRequest, kDb, Attached, Requests, Writes),
    Method(KorvoServerAdminObject::AttachDatabase, kAdmin, Administration, Server, Writes),
    Method(KorvoServerAdminObject::DetachDatabase, kAdmin, Administration, Server, Writes),
    Method(KorvoServerAdminObject::CloseConnection, kAdmin, Administration, Server, Writes),
    Method(KorvoServerAdminObject::GetDatabaseState, kAdmin, Administration, Server, Reads),
    Method(KorvoServerAdminObject::SetAdminPassword, kAdmin, Administration, Server, Writes),
    Method(KorvoServerAdminObject::UpdateDatabase, kAdmin, Administration, Server, Writes),
    Method(KorvoServerAdminObject::Shutdown, kAdmin, Administration, Server, Writes),
    Method(KorvoServerAdminObject::SetLogFileNames, kAdmin, Administration, Server, Writes),
    Method(KorvoServerAdminObject::GetLogFileNames, kAdmin, Administration, Server, Reads),
    Method(KorvoServerAdminObject::GetRemoteComputer, kAdmin, Administration, Files, Reads),
    Method(KorvoServerObjectStorage::GetNotifySubject, kStorage, Attached, StoredObjects, Reads),
    Method(KorvoServerObjectStorage::Lock, kStorage, Attached, StoredObjects, Writes),
    Method(KorvoServerObjectStorage::UnLock, kStorage, Attached, StoredObjects, Writes),
    Method(KorvoServerObjectStorage::GetData, kStorage, Attached, StoredObjects, Reads),
    Method(KorvoServerObjectStorage::Delete, kStorage, Attached, StoredObjects, Writes),
    Method(KorvoServerObjectStorage::UpdateData, kStorage, Attached, StoredObjects, Writes),
    Method(KorvoServerObjectStorage::AppendData, kStorage, Attached, StoredObjects, Writes),
    Method(KorvoServerObjectStorage::FetchData, kStorage, Attached, StoredObjects, Reads),
    Method(KorvoServerMapObjects::GetSectorData, kMapObjects, Attached, MapObjects, Reads),
    Method(KorvoServerMapObjects::UpdateSectorData, kMapObjects, Attached, MapObjects, Writes),
    Method(KorvoServerMapObjects::IsObjectInfoExists, kMapObjects, Attached, MapObjects, Reads),
    Method(KorvoServerMapObjects::GetObjectInfo, kMapObjects, Attached, MapObjects, Reads),
    Method(KorvoServerMapObjects::UpdateObjectInfo, kMapObjects, Attached, MapObjects, Writes),
    Method(KorvoServerMapObjects::DeleteObjectInfo, kMapObjects, Attached, MapObjects, Writes),
    Method(KorvoServerMapObjects::DeleteObjectInfoForLayer, kMapObjects, Attached, MapObjects, Writes),
    Method(KorvoServerMapObjects::GetObjectSectorsForLayer, kMapObjects, Attached, MapObjects, Reads),
    Method(KorvoServerMapObjects::GetObjectInfoForLayer, kMapObjects, Attached, MapObjects, Reads),
    Method(KorvoServerMapObjects::GetTopoLinks, kMapObjects, Attached, MapObjects, Reads),
    Method(KorvoServerMapObjects::SetTopoLinks, kMapObjects, Attached, MapObjects, Writes),
    Method(KorvoServerUserManager::GetNotifySubject, kUsers, Attached, Users, Reads),
    Method(KorvoServerUserManager::GetUserIDList, kUsers, Attached, Users, Reads),
    Method(KorvoServerUserManager::GetGroupIDList, kUsers, Attached, Users, Reads),
    Method(KorvoServerUserManager::GetUser, kUsers, Attached, Users, Reads),
    Method(KorvoServerUserManager::GetGroup, kUsers, Attached, Users, Reads),
    Method(KorvoServerUserManager::DeleteUser, kUsers, DbAdministrator, Users, Writes),
    Method(KorvoServerUserManager::DeleteGroup, kUsers, DbAdministrator, Users, Writes),
    Method(KorvoServerUserManager::GetUserMembership, kUsers, Attached, Users, Reads),
    Method(KorvoServerUserManager::UpdateUserMembership, kUsers, Attached, Users, Writes),
    Method(KorvoServerUserManager::GetGroupMembers, kUsers, Attached, Users, Reads),
    Method(KorvoServerUserManager::UpdateGroupMembers, kUsers, Attached, Users, Writes),
    Method(KorvoServerUserManager::UpdateUser, kUsers, Attached, Users, Writes),
    Method(KorvoServerUserManager::UpdateGroup, kUsers, DbAdministrator, Users, Writes),
    Method(KorvoServerUserManager::AddUser, kUsers, DbAdministrator, Users, Writes),
    Method(KorvoServerUserManager::AddGroup, kUsers, DbAdministrator, Users, Writes),
    Method(KorvoServerUserManager::SetProfileProjectID, kUsers, Attached, Preferences, Writes),
    Method(KorvoServerUserManager::DoReadProfile, kUsers, Attached, Preferences, Reads),
    Method(KorvoServerUserManager::DoWriteProfile, kUsers, Attached, Preferences, Writes),
    Method(KorvoServerUserManager::ReadACL, kUsers, Attached, Users, Reads),
    Method(KorvoServerUserManager::WriteACL, kUsers, Attached, Users, Writes),
    Method(KorvoServerUserManager::GetUserACLs, kUsers, Attached, Users, Reads),
    Method(KorvoServerModules::GetNotifySubject, kModules, Attached, Modules, Reads),
    Method(KorvoServerModules::FetchModules, kModules, Attached, Modules, Reads),
    Method(KorvoServerModules::IsExists, kModules, Attached, Modules, Reads),
    Method(KorvoServerModules::Get, kModules, Attached, Modules, Reads),
    Method(KorvoServerModules::Append, kModules, Attached, Modules, Writes),
    Method(KorvoServerModules::Update, kModules, Attached, Modules, Writes),
    Method(KorvoServerModules::Delete, kModules, Attached, Modules, Writes),
    Method(KorvoServerAddonData::GetNotifySubject, kAddonData, Attached, AddonData, Reads),
    Method(KorvoServerAddonData::IsExists, kAddonData, Attached, AddonData, Reads),
    Method(KorvoServerAddonData::Get, kAddonData, Attached, AddonData, Reads),
    Method(KorvoServerAddonData::Append, kAddonData, Attached, AddonData, Writes),
    Method(KorvoServerAddonData::Update, kAddonData, Attached, AddonData, Writes),
    Method(KorvoServerAddonData::Delete, kAddonData, Attached, AddonData, Writes),
    Method(KorvoServerRemoteComputer::GetDrives, kComputer, Attached, Files, Reads),
    Method(KorvoServerRemoteComputer::GetFolderContent, kComputer, Attached, Files, Reads),
    Method(KorvoServerRemoteComputer::FindFiles, kComputer, Attached, Files, Reads),
    Method(KorvoServerRemoteComputer::CreateFolder, kComputer, Attached, Files, Writes),
    Method(KorvoServerRemoteComputer::RemoteOp5, kComputer, Attached, Files, Writes),
    Method(KorvoServerRemoteComputer::RemoteOp6, kComputer, Attached, Files, Writes),
    Method(KorvoServerRemoteComputer::OpenFile, kComputer, Attached, Files, Reads),
    Method(KorvoServerRemoteComputer::GetFileSize, kComputer, Attached, Files, Reads),
    Method(KorvoServerRemoteComputer::SeekFile, kComputer, Attached, Files, Reads),
    Method(KorvoServerRemoteComputer::ReadFile, kComputer, Attached, Files, Reads),
    Method(KorvoServerRemoteComputer::WriteFile, kComputer, Attached, Files, Writes),
    Method(KorvoServerRemoteComputer::CloseFile, kComputer, Attached, Files, Reads),
    Method(KorvoServerRemoteComputer::GetFileInfo, kComputer, Attached, Files, Reads),
    Method(KorvoServerRemoteComputer::RemoteOp14, kComputer, Attached, Files, Writes),
    Method(KorvoServerRemoteComputer::RemoteOp15, kComputer, Attached, Files, Writes),
    Method(KorvoServerRemoteComputer::GetComputerName, kComputer, Attached, Files, Reads),
    Method(KorvoServerRemoteComputer::GetShares, kComputer, Attached, Files, Reads),
    Method(KorvoServerRemoteComputer::ReadFileAt, kComputer, Attached, Files, Reads),
    Code(SemDataRequestScope, sdrGetDataTypeInfo, "GetDataTypeInfo", TableDefinitions, Reads),
    Code(SemDataRequestScope, sdrTableExists, "TableExists", TableDefinitions, Reads),
    Code(SemDataRequestScope, sdrGetTableNames, "GetTableNames", TableDefinitions, Reads),
    Code(SemDataRequestScope, sdrGetTableDef, "GetTableDef", TableDefinitions, Reads),
    Code(SemDataRequestScope, sdrSelectByKeys, "SelectByKeys", TableContents, Reads),
    Code(SemDataRequestScope, sdrSelectTableRows, "SelectTableRows", TableContents, Reads),
    Code(SemDataRequestScope, sdrSelectDistinct, "SelectDistinct", TableContents, Reads),
    Code(SemDataRequestScope, sdrRenameTable, "RenameTable", TableDefinitions, Writes),
    Code(SemDataRequestScope, sdrClearTable, "ClearTable", TableContents, Writes),
    Code(SemDataRequestScope, sdrDropTable, "DropTable", TableDefinitions, Writes),
    Code(SemDataRequestScope, sdrUpdateTableDef, "UpdateTableDef", TableDefinitions, Writes),
    Code(SemDataRequestScope, sdrApplyTableChanges, "ApplyTableChanges", TableContents, Writes),
    Code(SemDataRequestScope, sdrExecSql, "ExecSql", TableContents, Writes),
    Code(SemDataRequestScope, sdrGetTableData, "GetTableData", TableContents, Reads),
    Code(SemDataRequestScope, sdrApplyCheckedTableChanges, "ApplyCheckedTableChanges", TableContents, Writes),
    Code(MapObjectsRequestScope, 0, "ObjectInfoUpdates", MapObjects, Writes),
    Code(MapObjectsRequestScope, 1, "ObjectInfos", MapObjects, Reads),
    Code(MapObjectsRequestScope, 2, "LockObjects", Session, Writes),
    Code(MapObjectsRequestScope, 3, "UnlockObjects", Session, Writes),
    Code(MapObjectsRequestScope, 4, "Links", MapObjects, Reads),
};

} // namespace

std::span<const TRequestRight> RequestRights() {
    return kRequestRights;
}

const TRequestRight* FindRequestRight(std::string_view scope, int32_t number) {
    const auto found =
        std::find_if(std::begin(kRequestRights), std::end(kRequestRights), [&](const TRequestRight& entry) {
            return entry.Scope == scope && entry.Number == number;
        });
    return found == std::end(kRequestRights) ? nullptr : &*found;
}

const TRequestRight* FindRequestRight(TKorvoInterface interface, int32_t number) {
    return FindRequestRight(NameOf(interface), number);
}

} // namespace korvo
