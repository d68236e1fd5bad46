// The one table of what every request a client can make needs: each method
// of the nine remote interfaces, each attribute-data request code and each
// map-object request code names the gate the dispatcher keeps before the
// request runs, and what the request reads or writes, which names the finer
// right its handler checks on the objects its arguments name.
//
// Gates:
//   Anyone          - before a logon too (the logon itself, the version, the
//                     list of databases with their passwords blanked);
//   Attached        - a connection attached to the database that owns the
//                     object (a user logged on to it);
//   DbAdministrator - Attached, and the user is an administrator of that
//                     database (the built-in first user or a member of the
//                     administrators group);
//   Administration  - a connection holding the server's administration rights.
// A connection holding the administration rights passes every gate, and so
// does the server itself (connection 0).
//
// A stub's table row without an entry does not compile (KorvoServerStubs.cpp),
// and a request code without one is refused as unknown.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "remote/KorvoServerMethods.h"

namespace korvo {

enum class TRequestGate : uint8_t { Anyone, Attached, DbAdministrator, Administration };

// What a request reads or writes, and so the finer right its handler checks.
enum class TRequestData : uint8_t {
    Server,        // the server's state, settings, logs and databases: administration
    Session,       // the caller's own logon, identifiers, locks, transaction, subscriptions
    Notifications, // publications: server-only channels refused; rows only to who may view them
    StoredObjects, // system-storage records: each object's access list; maps and their parts: some right
    MapObjects,    // geometry, entries, links: reads the map's and layer's image, writes a style's shapes
    TableContents, // rows: "Просмотр содержимого таблицы" (reads), "Изменение данных" (writes)
    TableDefinitions, // table names and definitions: the structure, creation and deletion rights
    Modules,          // script modules: view, edit or run
    AddonData,        // add-on data of the database
    Users,            // accounts, memberships, access lists: administrators; a user's own password
    Preferences,      // profiles: the user's own; reserved keys refused
    Files,            // the server machine's files: the allowed folders
    Requests,         // carries requests that have entries of their own
};

enum class TRequestAccess : uint8_t { Reads, Writes };

// The families of requests.
inline constexpr std::string_view SemDataRequestScope = "SemDataServerBinaryRequest";
inline constexpr std::string_view MapObjectsRequestScope = "MapObjectsBinaryRequest";

struct TRequestRight {
    // The interface's name (KorvoInterfaces) or one of the scopes above.
    std::string_view Scope;
    // The method number or the request code.
    int32_t Number;
    std::string_view Name;
    TRequestGate Gate;
    TRequestData Data;
    TRequestAccess Access;
};

// The refusals of the gates.
inline constexpr const char* RequestNotAttachedText =
    "Операция запрещена: соединение не присоединено к базе данных этого объекта";
inline constexpr const char* RequestNoAdministrationText =
    "Ошибка администрирования сервера данных: нет административного доступа";
inline constexpr const char* RequestNoEntryFormat =
    "Операция запрещена: запрос %s.%d не описан в таблице прав";

// Every entry.
std::span<const TRequestRight> RequestRights();
// The entry of the request; nullptr when there is none.
const TRequestRight* FindRequestRight(std::string_view scope, int32_t number);
// The entry of a method of an interface.
const TRequestRight* FindRequestRight(TKorvoInterface interface, int32_t number);

} // namespace korvo
