// The wire contract of the data server's nine remote interfaces: for every
// method its number (the 1-based position in its interface) and the forms of
// its arguments and results in wire order (RemoteMethods.h). The client
// proxies (KorvoServerProxy.h) and the server stubs code every call from
// these rows; the interface identifiers are shared by both ends as well.
//
// One namespace per interface, named after it: KorvoServerDb::Lock is the row
// of IKorvoServerDb.Lock. Its Methods array lists the rows in number order.
// Results of several values are listed as they are read: out parameters in
// declaration order, then the function result.
#pragma once

#include <iterator>
#include <span>
#include <string_view>

#include "platform/ComBase.h"
#include "remote/RemoteMethods.h"

namespace korvo {

// The remote interfaces, as Obj results name them.
enum class TKorvoInterface : uint8_t {
    // Values count up from 0 in this order, Server 0 to RemoteComputer 8, and equal the positions
    // in KorvoInterfaces. A new interface needs its row there at the same position, or the
    // static_assert at the end stops the build.
    Server,
    Db,
    Admin,
    ObjectStorage,
    MapObjects,
    UserManager,
    Modules,
    AddonData,
    RemoteComputer,
};

// {06CAE008-C44C-4738-8A3A-9DBA9E380E71}
constexpr IID IID_IKorvoServer{0x06CAE008, 0xC44C, 0x4738, {0x8A, 0x3A, 0x9D, 0xBA, 0x9E, 0x38, 0x0E, 0x71}};
// {D2C9543F-3E31-46E9-9A49-DAE23E4D0A1D}
constexpr IID IID_IKorvoServerDb{
    0xD2C9543F, 0x3E31, 0x46E9, {0x9A, 0x49, 0xDA, 0xE2, 0x3E, 0x4D, 0x0A, 0x1D}};
// {CC43D776-67D4-46F4-9E51-AF66F85CD5D3}
constexpr IID IID_IKorvoServerAdminObject{
    0xCC43D776, 0x67D4, 0x46F4, {0x9E, 0x51, 0xAF, 0x66, 0xF8, 0x5C, 0xD5, 0xD3}};
// {8C582436-91D6-48DF-9096-C6446733F99C}
constexpr IID IID_IKorvoServerObjectStorage{
    0x8C582436, 0x91D6, 0x48DF, {0x90, 0x96, 0xC6, 0x44, 0x67, 0x33, 0xF9, 0x9C}};
// {5790BC29-EAFA-4D10-A4D5-A5919C91CDD5}
constexpr IID IID_IKorvoServerMapObjects{
    0x5790BC29, 0xEAFA, 0x4D10, {0xA4, 0xD5, 0xA5, 0x91, 0x9C, 0x91, 0xCD, 0xD5}};
// {4CCEB41E-B98B-4D21-AB0D-863B076407C2}
constexpr IID IID_IKorvoServerUserManager{
    0x4CCEB41E, 0xB98B, 0x4D21, {0xAB, 0x0D, 0x86, 0x3B, 0x07, 0x64, 0x07, 0xC2}};
// {F4855750-B5D9-44F5-92D0-39CF1521ECB7}
constexpr IID IID_IKorvoServerModules{
    0xF4855750, 0xB5D9, 0x44F5, {0x92, 0xD0, 0x39, 0xCF, 0x15, 0x21, 0xEC, 0xB7}};
// {584D2429-D7C3-42CD-A8A7-42C1A0BF36C2}
constexpr IID IID_IKorvoServerAddonData{
    0x584D2429, 0xD7C3, 0x42CD, {0xA8, 0xA7, 0x42, 0xC1, 0xA0, 0xBF, 0x36, 0xC2}};
// {99B1095C-EFDE-4F1D-8545-2D35F32CC5C6}
constexpr IID IID_IKorvoServerRemoteComputer{
    0x99B1095C, 0xEFDE, 0x4F1D, {0x85, 0x45, 0x2D, 0x35, 0xF3, 0x2C, 0xC5, 0xC6}};

namespace KorvoServer {
using namespace wire;
// A row keeps the forms in its type and the number and name in its value, so code using the row
// knows the argument and result lists at compile time. An empty TArgs or TResults means that no
// values go that way.
inline constexpr TRemoteMethod<TArgs<>, TResults<I>> GetVersion{1, "GetVersion"};
inline constexpr TRemoteMethod<TArgs<>, TResults<V>> GetDatabases{2, "GetDatabases"};
// Takes the same three arguments as AttachDb but has no result, so no database object comes back
// from this call.
inline constexpr TRemoteMethod<TArgs<S, S, S>, TResults<>> CheckAttachDb{3, "CheckAttachDb"};
// The Obj parameter names the interface of the returned object, and with it the table for further
// calls: what AttachDb returns is called through the rows of KorvoServerDb.
inline constexpr TRemoteMethod<TArgs<S, S, S>, TResults<Obj<TKorvoInterface::Db>>> AttachDb{4, "AttachDb"};
inline constexpr TRemoteMethod<TArgs<>, TResults<V>> GetConnectionInfo{5, "GetConnectionInfo"};
// The way from the root object to KorvoServerAdminObject. In all these tables RawS and RawX stand
// alone in their argument or result list, while S and X stand beside other forms; keep to this
// when adding a value to a list.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<Obj<TKorvoInterface::Admin>>> GetAdmin{6, "GetAdmin"};
inline constexpr TRemoteMethod<TArgs<>, TResults<B>> HasAdminPassword{7, "HasAdminPassword"};
// Has the same forms as DbXmlRequest of KorvoServerDb, which is number 29 there. Numbers count per
// interface, so the two do not clash.
inline constexpr TRemoteMethod<TArgs<RawX>, TResults<Stream>> ServerXmlRequest{8, "ServerXmlRequest"};

// A new row must be entered here too, at its place by number, because KorvoInterfaces sees only
// this array. The compile-time check looks at the order alone and accepts gaps, so it does not
// notice a row left out.
inline constexpr auto Methods = MethodList(GetVersion, GetDatabases, CheckAttachDb, AttachDb,
                                           GetConnectionInfo, GetAdmin, HasAdminPassword, ServerXmlRequest);
} // namespace KorvoServer

namespace KorvoServerDb {
using namespace wire;
// The first six rows lead to the other objects of a database. This is the only one of them that
// takes an argument.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<Obj<TKorvoInterface::ObjectStorage>>> GetStorage{
    1, "GetStorage"};
inline constexpr TRemoteMethod<TArgs<>, TResults<Obj<TKorvoInterface::UserManager>>> GetUserManager{
    2, "GetUserManager"};
inline constexpr TRemoteMethod<TArgs<>, TResults<Obj<TKorvoInterface::MapObjects>>> GetMapObjects{
    3, "GetMapObjects"};
inline constexpr TRemoteMethod<TArgs<>, TResults<Obj<TKorvoInterface::Modules>>> GetModules{4, "GetModules"};
inline constexpr TRemoteMethod<TArgs<>, TResults<Obj<TKorvoInterface::AddonData>>> GetAddonData{
    5, "GetAddonData"};
// KorvoServerAdminObject returns the same interface under its number 12, so a change to the rows
// of KorvoServerRemoteComputer concerns both ways to reach it.
inline constexpr TRemoteMethod<TArgs<>, TResults<Obj<TKorvoInterface::RemoteComputer>>> GetRemoteComputer{
    6, "GetRemoteComputer"};
inline constexpr TRemoteMethod<TArgs<>, TResults<RawS>> GetDbID{7, "GetDbID"};
inline constexpr TRemoteMethod<TArgs<>, TResults<RawS>> GetConnParams{8, "GetConnParams"};
inline constexpr TRemoteMethod<TArgs<S, S, S, V>, TResults<>> WriteLog{9, "WriteLog"};
inline constexpr TRemoteMethod<TArgs<>, TResults<RawS>> GetCurrentUserID{10, "GetCurrentUserID"};
inline constexpr TRemoteMethod<TArgs<>, TResults<I>> GetConnectionID{11, "GetConnectionID"};
// Returns a value, yet Commit and Rollback take no arguments: the call that ends a transaction
// does not say which one it means.
inline constexpr TRemoteMethod<TArgs<>, TResults<I>> BeginTransaction{12, "BeginTransaction"};
inline constexpr TRemoteMethod<TArgs<>, TResults<>> Commit{13, "Commit"};
inline constexpr TRemoteMethod<TArgs<>, TResults<>> Rollback{14, "Rollback"};
inline constexpr TRemoteMethod<TArgs<>, TResults<RawS>> GenerateID{15, "GenerateID"};
inline constexpr TRemoteMethod<TArgs<>, TResults<I>> GetSessionUniqueValue{16, "GetSessionUniqueValue"};
// KorvoServerObjectStorage has a Lock as well, with the same forms but number 2. The namespace
// keeps the rows apart in code; on the wire the number counts within its own interface.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> Lock{17, "Lock"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> Unlock{18, "Unlock"};
// State, Count, UserName.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<I, I, S>> GetLockInfo{19, "GetLockInfo"};
// Returns an I, the form that Subscribe, Unsubscribe and Publish take as their first argument. The
// GetNotifySubject rows of other interfaces return the same form.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<I>> RegisterSubject{20, "RegisterSubject"};
inline constexpr TRemoteMethod<TArgs<I>, TResults<>> Subscribe{21, "Subscribe"};
inline constexpr TRemoteMethod<TArgs<I>, TResults<>> Unsubscribe{22, "Unsubscribe"};
inline constexpr TRemoteMethod<TArgs<I, V>, TResults<I>> Publish{23, "Publish"};
inline constexpr TRemoteMethod<TArgs<S, I>, TResults<RawS>> GlobalIDToLocalID{24, "GlobalIDToLocalID"};
// GlobalGroupID, Number.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<S, I>> LocalIDToGlobalID{25, "LocalIDToGlobalID"};
inline constexpr TRemoteMethod<TArgs<>, TResults<V>> GetIDGroups{26, "GetIDGroups"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<I>> AddIDGroup{27, "AddIDGroup"};
// Takes its whole input as one V and returns nothing, unlike AddIDGroup, which takes one RawS and
// returns an I.
inline constexpr TRemoteMethod<TArgs<V>, TResults<>> EnsureIDGroupsForLocalIDs{28,
                                                                               "EnsureIDGroupsForLocalIDs"};
inline constexpr TRemoteMethod<TArgs<RawX>, TResults<Stream>> DbXmlRequest{29, "DbXmlRequest"};

// The 29 rows are numbered without a gap, so here the method with number n sits at index n - 1:
// Lock, number 17, is at index 16. KorvoServerAdminObject breaks this pattern.
inline constexpr auto Methods =
    MethodList(GetStorage, GetUserManager, GetMapObjects, GetModules, GetAddonData, GetRemoteComputer,
               GetDbID, GetConnParams, WriteLog, GetCurrentUserID, GetConnectionID, BeginTransaction, Commit,
               Rollback, GenerateID, GetSessionUniqueValue, Lock, Unlock, GetLockInfo, RegisterSubject,
               Subscribe, Unsubscribe, Publish, GlobalIDToLocalID, LocalIDToGlobalID, GetIDGroups, AddIDGroup,
               EnsureIDGroupsForLocalIDs, DbXmlRequest);
} // namespace KorvoServerDb

// Numbers 6 and 7 are not used.
namespace KorvoServerAdminObject {
using namespace wire;
// Returns a RawS, the form in which DetachDatabase and GetDatabaseState take their only argument.
inline constexpr TRemoteMethod<TArgs<S, S>, TResults<RawS>> AttachDatabase{1, "AttachDatabase"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> DetachDatabase{2, "DetachDatabase"};
inline constexpr TRemoteMethod<TArgs<I>, TResults<>> CloseConnection{3, "CloseConnection"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<I>> GetDatabaseState{4, "GetDatabaseState"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> SetAdminPassword{5, "SetAdminPassword"};
// The number jumps from 5 to 8. Numbers are written out rather than counted from the position, so
// the gap stays; closing it would change the number of this and each later method, and both ends
// code their calls by it.
inline constexpr TRemoteMethod<TArgs<S, S, S>, TResults<>> UpdateDatabase{8, "UpdateDatabase"};
// The server writes nothing; the caller neither waits nor reads.
inline constexpr TRemoteMethod<TArgs<>, TResults<NoWait>> Shutdown{9, "Shutdown"};
inline constexpr TRemoteMethod<TArgs<S, S>, TResults<>> SetLogFileNames{10, "SetLogFileNames"};
// WorkFile, LogFile.
inline constexpr TRemoteMethod<TArgs<>, TResults<S, S>> GetLogFileNames{11, "GetLogFileNames"};
inline constexpr TRemoteMethod<TArgs<>, TResults<Obj<TKorvoInterface::RemoteComputer>>> GetRemoteComputer{
    12, "GetRemoteComputer"};

// Ten rows with numbers up to 12, so index and number part after the gap: UpdateDatabase, number
// 8, is at index 5. Code that looks for a method must compare Number and not use it as an index.
inline constexpr auto Methods =
    MethodList(AttachDatabase, DetachDatabase, CloseConnection, GetDatabaseState, SetAdminPassword,
               UpdateDatabase, Shutdown, SetLogFileNames, GetLogFileNames, GetRemoteComputer);
} // namespace KorvoServerAdminObject

namespace KorvoServerObjectStorage {
using namespace wire;
// The same row, also with number 1, opens KorvoServerUserManager, KorvoServerModules and
// KorvoServerAddonData. KorvoServerMapObjects has no such method.
inline constexpr TRemoteMethod<TArgs<>, TResults<I>> GetNotifySubject{1, "GetNotifySubject"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> Lock{2, "Lock"};
// Spelled with a capital L, unlike Unlock in KorvoServerDb; the constant and its name string agree
// on this spelling.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> UnLock{3, "UnLock"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<RawX>> GetData{4, "GetData"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> Delete{5, "Delete"};
inline constexpr TRemoteMethod<TArgs<S, X>, TResults<>> UpdateData{6, "UpdateData"};
// Same arguments as UpdateData, but this one returns a RawS. The result list is what tells the
// caller to read a value after the call.
inline constexpr TRemoteMethod<TArgs<S, X>, TResults<RawS>> AppendData{7, "AppendData"};
// Stream is the whole result list here, as in each other row that uses it; none mixes it with
// further values.
inline constexpr TRemoteMethod<TArgs<>, TResults<Stream>> FetchData{8, "FetchData"};

inline constexpr auto Methods =
    MethodList(GetNotifySubject, Lock, UnLock, GetData, Delete, UpdateData, AppendData, FetchData);
} // namespace KorvoServerObjectStorage

namespace KorvoServerMapObjects {
using namespace wire;
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<RawX>> GetSectorData{1, "GetSectorData"};
// Writes what GetSectorData reads, but the forms differ: the data comes back alone as RawX and
// goes out as X behind an S.
inline constexpr TRemoteMethod<TArgs<S, X>, TResults<>> UpdateSectorData{2, "UpdateSectorData"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<B>> IsObjectInfoExists{3, "IsObjectInfoExists"};
// LayerID, SectorID.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<S, S>> GetObjectInfo{4, "GetObjectInfo"};
// ObjectID, LayerID, SectorID.
inline constexpr TRemoteMethod<TArgs<S, S, S>, TResults<>> UpdateObjectInfo{5, "UpdateObjectInfo"};
// Has the same forms as DeleteObjectInfoForLayer, so only the numbers 6 and 7 tell the two calls
// apart. Exchanging them at one end would still compile, and the arguments would still decode.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> DeleteObjectInfo{6, "DeleteObjectInfo"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> DeleteObjectInfoForLayer{7,
                                                                                 "DeleteObjectInfoForLayer"};
// Same forms as GetObjectInfoForLayer; again only the number, 8 or 9, separates the calls.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<Stream>> GetObjectSectorsForLayer{
    8, "GetObjectSectorsForLayer"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<Stream>> GetObjectInfoForLayer{9,
                                                                                    "GetObjectInfoForLayer"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<V>> GetTopoLinks{10, "GetTopoLinks"};
// Takes the V that GetTopoLinks returns, behind an S; the two V forms have to change together.
inline constexpr TRemoteMethod<TArgs<S, V>, TResults<>> SetTopoLinks{11, "SetTopoLinks"};

inline constexpr auto Methods = MethodList(
    GetSectorData, UpdateSectorData, IsObjectInfoExists, GetObjectInfo, UpdateObjectInfo, DeleteObjectInfo,
    DeleteObjectInfoForLayer, GetObjectSectorsForLayer, GetObjectInfoForLayer, GetTopoLinks, SetTopoLinks);
} // namespace KorvoServerMapObjects

namespace KorvoServerUserManager {
using namespace wire;
inline constexpr TRemoteMethod<TArgs<>, TResults<I>> GetNotifySubject{1, "GetNotifySubject"};
inline constexpr TRemoteMethod<TArgs<>, TResults<V>> GetUserIDList{2, "GetUserIDList"};
inline constexpr TRemoteMethod<TArgs<>, TResults<V>> GetGroupIDList{3, "GetGroupIDList"};
// UserName, FullName, Description, Password.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<S, S, S, S>> GetUser{4, "GetUser"};
// GroupName, Description.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<S, S>> GetGroup{5, "GetGroup"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> DeleteUser{6, "DeleteUser"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> DeleteGroup{7, "DeleteGroup"};
// Membership can be read and written from either side: by user here and in UpdateUserMembership,
// by group in GetGroupMembers and UpdateGroupMembers. All four use a V for the list.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<V>> GetUserMembership{8, "GetUserMembership"};
inline constexpr TRemoteMethod<TArgs<S, V>, TResults<>> UpdateUserMembership{9, "UpdateUserMembership"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<V>> GetGroupMembers{10, "GetGroupMembers"};
inline constexpr TRemoteMethod<TArgs<S, V>, TResults<>> UpdateGroupMembers{11, "UpdateGroupMembers"};
// ID, UserName, FullName, Description, Password.
inline constexpr TRemoteMethod<TArgs<S, S, S, S, S>, TResults<>> UpdateUser{12, "UpdateUser"};
// ID, GroupName, Description.
inline constexpr TRemoteMethod<TArgs<S, S, S>, TResults<>> UpdateGroup{13, "UpdateGroup"};
// Five S arguments like UpdateUser, plus a RawS result that UpdateUser lacks. AddGroup and
// UpdateGroup differ in the same way, with three S.
inline constexpr TRemoteMethod<TArgs<S, S, S, S, S>, TResults<RawS>> AddUser{14, "AddUser"};
inline constexpr TRemoteMethod<TArgs<S, S, S>, TResults<RawS>> AddGroup{15, "AddGroup"};
// The profile calls below carry scope, object and key but no project, so a project can reach the
// server's profiles only through this separate call.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> SetProfileProjectID{16, "SetProfileProjectID"};
// Scope, ObjectID, Key, Default.
inline constexpr TRemoteMethod<TArgs<I, S, S, S>, TResults<RawS>> DoReadProfile{17, "DoReadProfile"};
// Scope, ObjectID, Key, Value.
inline constexpr TRemoteMethod<TArgs<I, S, S, S>, TResults<>> DoWriteProfile{18, "DoWriteProfile"};
inline constexpr TRemoteMethod<TArgs<S, S>, TResults<V>> ReadACL{19, "ReadACL"};
// The two S arguments of ReadACL followed by the V which that call returns.
inline constexpr TRemoteMethod<TArgs<S, S, V>, TResults<>> WriteACL{20, "WriteACL"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<V>> GetUserACLs{21, "GetUserACLs"};

inline constexpr auto Methods = MethodList(
    GetNotifySubject, GetUserIDList, GetGroupIDList, GetUser, GetGroup, DeleteUser, DeleteGroup,
    GetUserMembership, UpdateUserMembership, GetGroupMembers, UpdateGroupMembers, UpdateUser, UpdateGroup,
    AddUser, AddGroup, SetProfileProjectID, DoReadProfile, DoWriteProfile, ReadACL, WriteACL, GetUserACLs);
} // namespace KorvoServerUserManager

namespace KorvoServerModules {
using namespace wire;
inline constexpr TRemoteMethod<TArgs<>, TResults<I>> GetNotifySubject{1, "GetNotifySubject"};
// Unlike FetchData of the object storage, this stream call takes an argument.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<Stream>> FetchModules{2, "FetchModules"};
// OwnerID, ModuleID in every method that names a module.
inline constexpr TRemoteMethod<TArgs<S, S>, TResults<B>> IsExists{3, "IsExists"};
inline constexpr TRemoteMethod<TArgs<S, S>, TResults<RawX>> Get{4, "Get"};
// Append and Update share their forms and differ only in number, 5 and 6, so the compiler cannot
// notice if the two are mixed up.
inline constexpr TRemoteMethod<TArgs<S, S, X>, TResults<>> Append{5, "Append"};
inline constexpr TRemoteMethod<TArgs<S, S, X>, TResults<>> Update{6, "Update"};
inline constexpr TRemoteMethod<TArgs<S, S>, TResults<>> Delete{7, "Delete"};

inline constexpr auto Methods =
    MethodList(GetNotifySubject, FetchModules, IsExists, Get, Append, Update, Delete);
} // namespace KorvoServerModules

namespace KorvoServerAddonData {
using namespace wire;
// The rows follow those of KorvoServerModules, with one key instead of two and no fetch method.
// From IsExists on, each number is therefore one lower than there: Get is 3 here and 4 there.
inline constexpr TRemoteMethod<TArgs<>, TResults<I>> GetNotifySubject{1, "GetNotifySubject"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<B>> IsExists{2, "IsExists"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<RawX>> Get{3, "Get"};
inline constexpr TRemoteMethod<TArgs<S, X>, TResults<>> Append{4, "Append"};
inline constexpr TRemoteMethod<TArgs<S, X>, TResults<>> Update{5, "Update"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> Delete{6, "Delete"};

inline constexpr auto Methods = MethodList(GetNotifySubject, IsExists, Get, Append, Update, Delete);
} // namespace KorvoServerAddonData

namespace KorvoServerRemoteComputer {
using namespace wire;
// Filter, Fields.
inline constexpr TRemoteMethod<TArgs<I, V>, TResults<V>> GetDrives{1, "GetDrives"};
// Folder, Fields.
inline constexpr TRemoteMethod<TArgs<S, V>, TResults<V>> GetFolderContent{2, "GetFolderContent"};
// Mask, Fields.
inline constexpr TRemoteMethod<TArgs<S, V>, TResults<V>> FindFiles{3, "FindFiles"};
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<>> CreateFolder{4, "CreateFolder"};
// Same arguments as RemoteOp6, but with a V result where that one has none, so a caller has to
// pick the right row to know whether a value follows.
inline constexpr TRemoteMethod<TArgs<I, S, S, V>, TResults<V>> RemoteOp5{5, "RemoteOp5"};
inline constexpr TRemoteMethod<TArgs<I, S, S, V>, TResults<>> RemoteOp6{6, "RemoteOp6"};
// Returns the handle that the file calls take first, from GetFileSize to CloseFile and also
// ReadFileAt. ReadFile sends no offset and so depends on the position kept for the handle, which
// SeekFile moves; ReadFileAt brings its own offset.
inline constexpr TRemoteMethod<TArgs<RawS>, TResults<I>> OpenFile{7, "OpenFile"};
inline constexpr TRemoteMethod<TArgs<I>, TResults<I>> GetFileSize{8, "GetFileSize"};
// Handle, Offset, Origin.
inline constexpr TRemoteMethod<TArgs<I, I, I>, TResults<I>> SeekFile{9, "SeekFile"};
// Handle, Count.
inline constexpr TRemoteMethod<TArgs<I, I>, TResults<RawX>> ReadFile{10, "ReadFile"};
inline constexpr TRemoteMethod<TArgs<I, X>, TResults<I>> WriteFile{11, "WriteFile"};
inline constexpr TRemoteMethod<TArgs<I>, TResults<>> CloseFile{12, "CloseFile"};
// Name, Fields.
inline constexpr TRemoteMethod<TArgs<S, V>, TResults<V>> GetFileInfo{13, "GetFileInfo"};
// RemoteOp14 and RemoteOp15 have identical forms, so the number alone decides which one runs.
inline constexpr TRemoteMethod<TArgs<I, S>, TResults<V>> RemoteOp14{14, "RemoteOp14"};
inline constexpr TRemoteMethod<TArgs<I, S>, TResults<V>> RemoteOp15{15, "RemoteOp15"};
inline constexpr TRemoteMethod<TArgs<>, TResults<RawS>> GetComputerName{16, "GetComputerName"};
inline constexpr TRemoteMethod<TArgs<>, TResults<V>> GetShares{17, "GetShares"};
// Handle, Offset, Step, BlockSize, Count.
inline constexpr TRemoteMethod<TArgs<I, I, I, I, I>, TResults<RawX>> ReadFileAt{18, "ReadFileAt"};

// Number order, not grouping by purpose, rules the list: ReadFileAt, number 18, comes last
// although it belongs with the file calls.
inline constexpr auto Methods =
    MethodList(GetDrives, GetFolderContent, FindFiles, CreateFolder, RemoteOp5, RemoteOp6, OpenFile,
               GetFileSize, SeekFile, ReadFile, WriteFile, CloseFile, GetFileInfo, RemoteOp14, RemoteOp15,
               GetComputerName, GetShares, ReadFileAt);
} // namespace KorvoServerRemoteComputer

// One remote interface: its name, identifier and method rows.
struct TKorvoInterfaceInfo {
    // Repeats the row's own position in KorvoInterfaces, so that the static_assert below can
    // compare the two.
    TKorvoInterface Interface;
    std::string_view Name;
    IID Iid;
    // A view of the namespace's Methods array, not a copy. The arrays are inline constexpr
    // variables and last as long as the program, so the view stays valid.
    std::span<const TRemoteMethodInfo> Methods;
};

// The nine interfaces, in the order of TKorvoInterface.
inline constexpr TKorvoInterfaceInfo KorvoInterfaces[] = {
    {TKorvoInterface::Server, "IKorvoServer", IID_IKorvoServer, KorvoServer::Methods},
    {TKorvoInterface::Db, "IKorvoServerDb", IID_IKorvoServerDb, KorvoServerDb::Methods},
    {TKorvoInterface::Admin, "IKorvoServerAdminObject", IID_IKorvoServerAdminObject,
     KorvoServerAdminObject::Methods},
    {TKorvoInterface::ObjectStorage, "IKorvoServerObjectStorage", IID_IKorvoServerObjectStorage,
     KorvoServerObjectStorage::Methods},
    {TKorvoInterface::MapObjects, "IKorvoServerMapObjects", IID_IKorvoServerMapObjects,
     KorvoServerMapObjects::Methods},
    {TKorvoInterface::UserManager, "IKorvoServerUserManager", IID_IKorvoServerUserManager,
     KorvoServerUserManager::Methods},
    {TKorvoInterface::Modules, "IKorvoServerModules", IID_IKorvoServerModules, KorvoServerModules::Methods},
    {TKorvoInterface::AddonData, "IKorvoServerAddonData", IID_IKorvoServerAddonData,
     KorvoServerAddonData::Methods},
    {TKorvoInterface::RemoteComputer, "IKorvoServerRemoteComputer", IID_IKorvoServerRemoteComputer,
     KorvoServerRemoteComputer::Methods},
};

// Numbers ascend without repeats.
constexpr bool MethodsAscend(std::span<const TRemoteMethodInfo> methods) {
    // Starts at 1 to compare each number with the one before it, so a list of no or one row
    // passes. Numbers 5, 8 pass, which the gap in KorvoServerAdminObject needs; 5, 5 and 8, 5
    // fail.
    for (size_t i = 1; i < methods.size(); ++i)
        if (methods[i - 1].Number >= methods[i].Number) return false;
    return true;
}
// The lambda is called at once, during compilation, so a wrong table stops the build. With Admin
// placed before Db, index 1 would hold the value 2 and the check would fail. It covers order only,
// not whether the forms fit the methods.
static_assert([] {
    for (size_t i = 0; i < std::size(KorvoInterfaces); ++i)
        if (static_cast<size_t>(KorvoInterfaces[i].Interface) != i ||
            !MethodsAscend(KorvoInterfaces[i].Methods))
            return false;
    return true;
}());

} // namespace korvo
