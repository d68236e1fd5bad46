// The table of rights of the data server's requests.
#include "server/RequestRights.h"

#include <algorithm>

#include "db/SemDataServers.h"

namespace korvo {

namespace {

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

constexpr TRequestRight kRequestRights[] = {
    Method(KorvoServer::GetVersion, "IKorvoServer", TRequestGate::Anyone, TRequestData::Server, TRequestAccess::Reads),
    Method(KorvoServer::GetDatabases, "IKorvoServer", TRequestGate::Anyone, TRequestData::Server, TRequestAccess::Reads),
    Method(KorvoServer::CheckAttachDb, "IKorvoServer", TRequestGate::Anyone, TRequestData::Session, TRequestAccess::Reads),
    Method(KorvoServer::AttachDb, "IKorvoServer", TRequestGate::Anyone, TRequestData::Session, TRequestAccess::Writes),
    Method(KorvoServer::GetConnectionInfo, "IKorvoServer", TRequestGate::Anyone, TRequestData::Server, TRequestAccess::Reads),
    Method(KorvoServer::GetAdmin, "IKorvoServer", TRequestGate::Anyone, TRequestData::Server, TRequestAccess::Writes),
    Method(KorvoServer::HasAdminPassword, "IKorvoServer", TRequestGate::Anyone, TRequestData::Server, TRequestAccess::Reads),
    Method(KorvoServer::ServerXmlRequest, "IKorvoServer", TRequestGate::Anyone, TRequestData::Requests, TRequestAccess::Writes),
    Method(KorvoServerDb::GetStorage, "IKorvoServerDb", TRequestGate::Attached, TRequestData::StoredObjects, TRequestAccess::Reads),
    Method(KorvoServerDb::GetUserManager, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Reads),
    Method(KorvoServerDb::GetMapObjects, "IKorvoServerDb", TRequestGate::Attached, TRequestData::MapObjects, TRequestAccess::Reads),
    Method(KorvoServerDb::GetModules, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Modules, TRequestAccess::Reads),
    Method(KorvoServerDb::GetAddonData, "IKorvoServerDb", TRequestGate::Attached, TRequestData::AddonData, TRequestAccess::Reads),
    Method(KorvoServerDb::GetRemoteComputer, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerDb::GetDbID, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Reads),
    Method(KorvoServerDb::GetConnParams, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Server, TRequestAccess::Reads),
    Method(KorvoServerDb::WriteLog, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Writes),
    Method(KorvoServerDb::GetCurrentUserID, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Reads),
    Method(KorvoServerDb::GetConnectionID, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Reads),
    Method(KorvoServerDb::BeginTransaction, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Writes),
    Method(KorvoServerDb::Commit, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Writes),
    Method(KorvoServerDb::Rollback, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Writes),
    Method(KorvoServerDb::GenerateID, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Writes),
    Method(KorvoServerDb::GetSessionUniqueValue, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Reads),
    Method(KorvoServerDb::Lock, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Writes),
    Method(KorvoServerDb::Unlock, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Writes),
    Method(KorvoServerDb::GetLockInfo, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Reads),
    Method(KorvoServerDb::RegisterSubject, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Notifications, TRequestAccess::Writes),
    Method(KorvoServerDb::Subscribe, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Notifications, TRequestAccess::Writes),
    Method(KorvoServerDb::Unsubscribe, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Notifications, TRequestAccess::Writes),
    Method(KorvoServerDb::Publish, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Notifications, TRequestAccess::Writes),
    Method(KorvoServerDb::GlobalIDToLocalID, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Reads),
    Method(KorvoServerDb::LocalIDToGlobalID, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Reads),
    Method(KorvoServerDb::GetIDGroups, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Reads),
    Method(KorvoServerDb::AddIDGroup, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Writes),
    Method(KorvoServerDb::EnsureIDGroupsForLocalIDs, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Session, TRequestAccess::Writes),
    Method(KorvoServerDb::DbXmlRequest, "IKorvoServerDb", TRequestGate::Attached, TRequestData::Requests, TRequestAccess::Writes),
    Method(KorvoServerAdminObject::AttachDatabase, "IKorvoServerAdminObject", TRequestGate::Administration, TRequestData::Server, TRequestAccess::Writes),
    Method(KorvoServerAdminObject::DetachDatabase, "IKorvoServerAdminObject", TRequestGate::Administration, TRequestData::Server, TRequestAccess::Writes),
    Method(KorvoServerAdminObject::CloseConnection, "IKorvoServerAdminObject", TRequestGate::Administration, TRequestData::Server, TRequestAccess::Writes),
    Method(KorvoServerAdminObject::GetDatabaseState, "IKorvoServerAdminObject", TRequestGate::Administration, TRequestData::Server, TRequestAccess::Reads),
    Method(KorvoServerAdminObject::SetAdminPassword, "IKorvoServerAdminObject", TRequestGate::Administration, TRequestData::Server, TRequestAccess::Writes),
    Method(KorvoServerAdminObject::UpdateDatabase, "IKorvoServerAdminObject", TRequestGate::Administration, TRequestData::Server, TRequestAccess::Writes),
    Method(KorvoServerAdminObject::Shutdown, "IKorvoServerAdminObject", TRequestGate::Administration, TRequestData::Server, TRequestAccess::Writes),
    Method(KorvoServerAdminObject::SetLogFileNames, "IKorvoServerAdminObject", TRequestGate::Administration, TRequestData::Server, TRequestAccess::Writes),
    Method(KorvoServerAdminObject::GetLogFileNames, "IKorvoServerAdminObject", TRequestGate::Administration, TRequestData::Server, TRequestAccess::Reads),
    Method(KorvoServerAdminObject::GetRemoteComputer, "IKorvoServerAdminObject", TRequestGate::Administration, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerObjectStorage::GetNotifySubject, "IKorvoServerObjectStorage", TRequestGate::Attached, TRequestData::StoredObjects, TRequestAccess::Reads),
    Method(KorvoServerObjectStorage::Lock, "IKorvoServerObjectStorage", TRequestGate::Attached, TRequestData::StoredObjects, TRequestAccess::Writes),
    Method(KorvoServerObjectStorage::UnLock, "IKorvoServerObjectStorage", TRequestGate::Attached, TRequestData::StoredObjects, TRequestAccess::Writes),
    Method(KorvoServerObjectStorage::GetData, "IKorvoServerObjectStorage", TRequestGate::Attached, TRequestData::StoredObjects, TRequestAccess::Reads),
    Method(KorvoServerObjectStorage::Delete, "IKorvoServerObjectStorage", TRequestGate::Attached, TRequestData::StoredObjects, TRequestAccess::Writes),
    Method(KorvoServerObjectStorage::UpdateData, "IKorvoServerObjectStorage", TRequestGate::Attached, TRequestData::StoredObjects, TRequestAccess::Writes),
    Method(KorvoServerObjectStorage::AppendData, "IKorvoServerObjectStorage", TRequestGate::Attached, TRequestData::StoredObjects, TRequestAccess::Writes),
    Method(KorvoServerObjectStorage::FetchData, "IKorvoServerObjectStorage", TRequestGate::Attached, TRequestData::StoredObjects, TRequestAccess::Reads),
    Method(KorvoServerMapObjects::GetSectorData, "IKorvoServerMapObjects", TRequestGate::Attached, TRequestData::MapObjects, TRequestAccess::Reads),
    Method(KorvoServerMapObjects::UpdateSectorData, "IKorvoServerMapObjects", TRequestGate::Attached, TRequestData::MapObjects, TRequestAccess::Writes),
    Method(KorvoServerMapObjects::IsObjectInfoExists, "IKorvoServerMapObjects", TRequestGate::Attached, TRequestData::MapObjects, TRequestAccess::Reads),
    Method(KorvoServerMapObjects::GetObjectInfo, "IKorvoServerMapObjects", TRequestGate::Attached, TRequestData::MapObjects, TRequestAccess::Reads),
    Method(KorvoServerMapObjects::UpdateObjectInfo, "IKorvoServerMapObjects", TRequestGate::Attached, TRequestData::MapObjects, TRequestAccess::Writes),
    Method(KorvoServerMapObjects::DeleteObjectInfo, "IKorvoServerMapObjects", TRequestGate::Attached, TRequestData::MapObjects, TRequestAccess::Writes),
    Method(KorvoServerMapObjects::DeleteObjectInfoForLayer, "IKorvoServerMapObjects", TRequestGate::Attached, TRequestData::MapObjects, TRequestAccess::Writes),
    Method(KorvoServerMapObjects::GetObjectSectorsForLayer, "IKorvoServerMapObjects", TRequestGate::Attached, TRequestData::MapObjects, TRequestAccess::Reads),
    Method(KorvoServerMapObjects::GetObjectInfoForLayer, "IKorvoServerMapObjects", TRequestGate::Attached, TRequestData::MapObjects, TRequestAccess::Reads),
    Method(KorvoServerMapObjects::GetTopoLinks, "IKorvoServerMapObjects", TRequestGate::Attached, TRequestData::MapObjects, TRequestAccess::Reads),
    Method(KorvoServerMapObjects::SetTopoLinks, "IKorvoServerMapObjects", TRequestGate::Attached, TRequestData::MapObjects, TRequestAccess::Writes),
    Method(KorvoServerUserManager::GetNotifySubject, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Reads),
    Method(KorvoServerUserManager::GetUserIDList, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Reads),
    Method(KorvoServerUserManager::GetGroupIDList, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Reads),
    Method(KorvoServerUserManager::GetUser, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Reads),
    Method(KorvoServerUserManager::GetGroup, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Reads),
    Method(KorvoServerUserManager::DeleteUser, "IKorvoServerUserManager", TRequestGate::DbAdministrator, TRequestData::Users, TRequestAccess::Writes),
    Method(KorvoServerUserManager::DeleteGroup, "IKorvoServerUserManager", TRequestGate::DbAdministrator, TRequestData::Users, TRequestAccess::Writes),
    Method(KorvoServerUserManager::GetUserMembership, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Reads),
    Method(KorvoServerUserManager::UpdateUserMembership, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Writes),
    Method(KorvoServerUserManager::GetGroupMembers, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Reads),
    Method(KorvoServerUserManager::UpdateGroupMembers, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Writes),
    Method(KorvoServerUserManager::UpdateUser, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Writes),
    Method(KorvoServerUserManager::UpdateGroup, "IKorvoServerUserManager", TRequestGate::DbAdministrator, TRequestData::Users, TRequestAccess::Writes),
    Method(KorvoServerUserManager::AddUser, "IKorvoServerUserManager", TRequestGate::DbAdministrator, TRequestData::Users, TRequestAccess::Writes),
    Method(KorvoServerUserManager::AddGroup, "IKorvoServerUserManager", TRequestGate::DbAdministrator, TRequestData::Users, TRequestAccess::Writes),
    Method(KorvoServerUserManager::SetProfileProjectID, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Preferences, TRequestAccess::Writes),
    Method(KorvoServerUserManager::DoReadProfile, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Preferences, TRequestAccess::Reads),
    Method(KorvoServerUserManager::DoWriteProfile, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Preferences, TRequestAccess::Writes),
    Method(KorvoServerUserManager::ReadACL, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Reads),
    Method(KorvoServerUserManager::WriteACL, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Writes),
    Method(KorvoServerUserManager::GetUserACLs, "IKorvoServerUserManager", TRequestGate::Attached, TRequestData::Users, TRequestAccess::Reads),
    Method(KorvoServerModules::GetNotifySubject, "IKorvoServerModules", TRequestGate::Attached, TRequestData::Modules, TRequestAccess::Reads),
    Method(KorvoServerModules::FetchModules, "IKorvoServerModules", TRequestGate::Attached, TRequestData::Modules, TRequestAccess::Reads),
    Method(KorvoServerModules::IsExists, "IKorvoServerModules", TRequestGate::Attached, TRequestData::Modules, TRequestAccess::Reads),
    Method(KorvoServerModules::Get, "IKorvoServerModules", TRequestGate::Attached, TRequestData::Modules, TRequestAccess::Reads),
    Method(KorvoServerModules::Append, "IKorvoServerModules", TRequestGate::Attached, TRequestData::Modules, TRequestAccess::Writes),
    Method(KorvoServerModules::Update, "IKorvoServerModules", TRequestGate::Attached, TRequestData::Modules, TRequestAccess::Writes),
    Method(KorvoServerModules::Delete, "IKorvoServerModules", TRequestGate::Attached, TRequestData::Modules, TRequestAccess::Writes),
    Method(KorvoServerAddonData::GetNotifySubject, "IKorvoServerAddonData", TRequestGate::Attached, TRequestData::AddonData, TRequestAccess::Reads),
    Method(KorvoServerAddonData::IsExists, "IKorvoServerAddonData", TRequestGate::Attached, TRequestData::AddonData, TRequestAccess::Reads),
    Method(KorvoServerAddonData::Get, "IKorvoServerAddonData", TRequestGate::Attached, TRequestData::AddonData, TRequestAccess::Reads),
    Method(KorvoServerAddonData::Append, "IKorvoServerAddonData", TRequestGate::Attached, TRequestData::AddonData, TRequestAccess::Writes),
    Method(KorvoServerAddonData::Update, "IKorvoServerAddonData", TRequestGate::Attached, TRequestData::AddonData, TRequestAccess::Writes),
    Method(KorvoServerAddonData::Delete, "IKorvoServerAddonData", TRequestGate::Attached, TRequestData::AddonData, TRequestAccess::Writes),
    Method(KorvoServerRemoteComputer::GetDrives, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerRemoteComputer::GetFolderContent, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerRemoteComputer::FindFiles, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerRemoteComputer::CreateFolder, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Writes),
    Method(KorvoServerRemoteComputer::RemoteOp5, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Writes),
    Method(KorvoServerRemoteComputer::RemoteOp6, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Writes),
    Method(KorvoServerRemoteComputer::OpenFile, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerRemoteComputer::GetFileSize, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerRemoteComputer::SeekFile, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerRemoteComputer::ReadFile, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerRemoteComputer::WriteFile, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Writes),
    Method(KorvoServerRemoteComputer::CloseFile, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerRemoteComputer::GetFileInfo, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerRemoteComputer::RemoteOp14, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Writes),
    Method(KorvoServerRemoteComputer::RemoteOp15, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Writes),
    Method(KorvoServerRemoteComputer::GetComputerName, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerRemoteComputer::GetShares, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Method(KorvoServerRemoteComputer::ReadFileAt, "IKorvoServerRemoteComputer", TRequestGate::Attached, TRequestData::Files, TRequestAccess::Reads),
    Code(SemDataRequestScope, sdrGetDataTypeInfo, "GetDataTypeInfo", TRequestData::TableDefinitions, TRequestAccess::Reads),
    Code(SemDataRequestScope, sdrTableExists, "TableExists", TRequestData::TableDefinitions, TRequestAccess::Reads),
    Code(SemDataRequestScope, sdrGetTableNames, "GetTableNames", TRequestData::TableDefinitions, TRequestAccess::Reads),
    Code(SemDataRequestScope, sdrGetTableDef, "GetTableDef", TRequestData::TableDefinitions, TRequestAccess::Reads),
    Code(SemDataRequestScope, sdrSelectByKeys, "SelectByKeys", TRequestData::TableContents, TRequestAccess::Reads),
    Code(SemDataRequestScope, sdrSelectTableRows, "SelectTableRows", TRequestData::TableContents, TRequestAccess::Reads),
    Code(SemDataRequestScope, sdrSelectDistinct, "SelectDistinct", TRequestData::TableContents, TRequestAccess::Reads),
    Code(SemDataRequestScope, sdrRenameTable, "RenameTable", TRequestData::TableDefinitions, TRequestAccess::Writes),
    Code(SemDataRequestScope, sdrClearTable, "ClearTable", TRequestData::TableContents, TRequestAccess::Writes),
    Code(SemDataRequestScope, sdrDropTable, "DropTable", TRequestData::TableDefinitions, TRequestAccess::Writes),
    Code(SemDataRequestScope, sdrUpdateTableDef, "UpdateTableDef", TRequestData::TableDefinitions, TRequestAccess::Writes),
    Code(SemDataRequestScope, sdrApplyTableChanges, "ApplyTableChanges", TRequestData::TableContents, TRequestAccess::Writes),
    Code(SemDataRequestScope, sdrExecSql, "ExecSql", TRequestData::TableContents, TRequestAccess::Writes),
    Code(SemDataRequestScope, sdrGetTableData, "GetTableData", TRequestData::TableContents, TRequestAccess::Reads),
    Code(SemDataRequestScope, sdrApplyCheckedTableChanges, "ApplyCheckedTableChanges", TRequestData::TableContents, TRequestAccess::Writes),
    Code(MapObjectsRequestScope, 0, "ObjectInfoUpdates", TRequestData::MapObjects, TRequestAccess::Writes),
    Code(MapObjectsRequestScope, 1, "ObjectInfos", TRequestData::MapObjects, TRequestAccess::Reads),
    Code(MapObjectsRequestScope, 2, "LockObjects", TRequestData::Session, TRequestAccess::Writes),
    Code(MapObjectsRequestScope, 3, "UnlockObjects", TRequestData::Session, TRequestAccess::Writes),
    Code(MapObjectsRequestScope, 4, "Links", TRequestData::MapObjects, TRequestAccess::Reads),
};

} // namespace

std::span<const TRequestRight> RequestRights() {
    return kRequestRights;
}

const TRequestRight* FindRequestRight(std::string_view scope, int32_t number) {
    const auto found = std::find_if(std::begin(kRequestRights), std::end(kRequestRights),
                                    [&](const TRequestRight& entry) { return entry.Scope == scope && entry.Number == number; });
    return found == std::end(kRequestRights) ? nullptr : &*found;
}

const TRequestRight* FindRequestRight(TKorvoInterface interface, int32_t number) {
    return FindRequestRight(KorvoInterfaces[static_cast<size_t>(interface)].Name, number);
}

} // namespace korvo
