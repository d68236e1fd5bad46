// The stubs of the nine remote interfaces: every method called by the landed
// proxies through a loopback server whose objects are recording fakes; object
// hand-outs and releases; refused method numbers and class names; answers
// checked byte by byte against a raw client; the real server object's root.
#include "server/KorvoServerStubs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ServerTestSupport.h"
#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "db/ResponseStreams.h"
#include "platform/CodePages.h"
#include "remote/KorvoServerProxy.h"
#include "server/KorvoServerObjects.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using namespace std::chrono_literals;
using test::HexString;
using test::Int32Bytes;
using test::PumpUntil;
using test::RawClient;

// ---- what the fakes answer

const std::string StubsText = "Ответ: данные №1";
// A zero byte and bytes above 0x7F: an answer cut at a zero or converted as text would no longer
// match.
const std::vector<uint8_t> StubsBytes{0x00, 0x7F, 0x80, 0xFF};
// Mixes a number, a non-ASCII string and a fraction in one array. It serves both as an argument
// and as an answer, so the same value crosses the connection in both directions.
const Variant StubsVariant =
    Variant::CreateVariantArray(std::vector<Variant>{Variant(int32_t(1)), Variant("два"), Variant(2.5)});
// Two chunks of different length, one of them not ASCII. Tests compare the list and not the joined
// text, so merged or split chunks are noticed.
const std::vector<std::string> StubsChunks{"первый", "second"};

// One call as a fake saw it: "Interface.Method" and its decoded arguments.
struct TStubsRecord {
    // The prefix is the name given to the fake and not the C++ interface, as in "Db.Lock" or
    // "Storage.Lock". That tells apart methods of the same name on different objects.
    std::string Method;
    // Input arguments in the order of the declaration. Output parameters are not noted; the proxy
    // side checks them.
    std::vector<Variant> Args;
    // Compares name and arguments together, so one EXPECT_EQ covers the whole call.
    friend bool operator==(const TStubsRecord&, const TStubsRecord&) = default;
};
using TStubsRecords = std::vector<TStubsRecord>;

// The StubsArg overloads turn each kind of parameter into the Variant a StubsCases row lists. Text
// is copied into a string, because the view handed to a fake need not outlive the call.
Variant StubsArg(std::string_view text) {
    return Variant(std::string(text));
}
// Parameters of another arithmetic type, such as bool or double, would also land here by implicit
// conversion and be noted as a 32-bit number. An interface with such parameters needs its own
// overload.
Variant StubsArg(int32_t number) {
    return Variant(number);
}
// Bytes become a byte array and not a string, so a row has to build its expected value with
// StubsByteArg to compare equal.
Variant StubsArg(std::span<const uint8_t> bytes) {
    return Variant::CreateByteArray(bytes);
}
Variant StubsArg(const Variant& value) {
    return value;
}

// Each chunk gets its own Write call, which is what lets the tests see whether the boundaries
// survive the way through stub and proxy.
ComPtr<IResponseReader> StubsStream() {
    return MemoryResponseOf([](IResponseWriter& writer) {
        for (const std::string& chunk : StubsChunks)
            writer.Write(test::Bytes(chunk));
    });
}

// The base of the fakes: one remotable object implementing Interface that
// notes every call.
template <class Interface> class TStubsFake : public TOrbObject, public Interface {
public:
    // The record list is held by reference and shared by all the fakes of a test, which gives one
    // common order of calls. It has to outlive them.
    TStubsFake(TStubsRecords& records, std::string name) : records_(records), name_(std::move(name)) {}
    KORVO_FORWARD_IUNKNOWN(TOrbObject)

protected:
    // Answers for the one interface the fake implements and leaves the rest to TOrbObject. The
    // cast matters: with two bases, the address of the Interface part can differ from the address
    // of the object, and a void pointer would hide the mistake. BindingNeedsTheStubsInterface
    // relies on other interfaces being refused.
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<Interface>::value) {
            *object = static_cast<Interface*>(this);
            return true;
        }
        return TOrbObject::GetInterface(iid, object);
    }
    // Builds one record from the name and any number of arguments. On the fake named "Db",
    // Note("Lock", "abc") adds "Db.Lock" with the single argument "abc"; a call without arguments
    // adds an empty list.
    template <class... T> void Note(std::string_view method, const T&... args) {
        records_.push_back({name_ + "." + std::string(method), {StubsArg(args)...}});
    }

private:
    // Written by the thread that runs the stubs. The tests read it from the thread that pumps the
    // queue.
    TStubsRecords& records_;
    const std::string name_;
};

// Touches no real file or folder: every method notes its arguments and, where it has a result,
// returns a fixed one. The matching row in StubsCases expects exactly that value, so the two are
// changed together. File handles are plain numbers and are not checked against OpenFile.
class TStubsFakeComputer final : public TStubsFake<IKorvoServerRemoteComputer> {
public:
    using TStubsFake::TStubsFake;
    Variant GetDrives(int32_t filter, const Variant& fields) override {
        Note("GetDrives", filter, fields);
        return StubsVariant;
    }
    Variant GetFolderContent(std::string_view folder, const Variant& fields) override {
        Note("GetFolderContent", folder, fields);
        return StubsVariant;
    }
    Variant FindFiles(std::string_view mask, const Variant& fields) override {
        Note("FindFiles", mask, fields);
        return StubsVariant;
    }
    void CreateFolder(std::string_view path) override { Note("CreateFolder", path); }
    // Takes two neighbouring strings. The row passes the different values "a" and "b", so a stub
    // or proxy that swaps them is caught.
    Variant RemoteOp5(int32_t rootKey, std::string_view keyPath, std::string_view valueName,
                      const Variant& defaultValue) override {
        Note("RemoteOp5", rootKey, keyPath, valueName, defaultValue);
        return StubsVariant;
    }
    void RemoteOp6(int32_t rootKey, std::string_view keyPath, std::string_view valueName,
                   const Variant& value) override {
        Note("RemoteOp6", rootKey, keyPath, valueName, value);
    }
    int32_t OpenFile(std::string_view name) override {
        Note("OpenFile", name);
        return 3;
    }
    // 123456789 is 0x075BCD15, four different bytes, so a wrong byte order or a lost byte changes
    // the result.
    int32_t GetFileSize(int32_t handle) override {
        Note("GetFileSize", handle);
        return 123456789;
    }
    // The negative answer shows that the sign survives the transfer.
    int32_t SeekFile(int32_t handle, int32_t offset, int32_t origin) override {
        Note("SeekFile", handle, offset, origin);
        return -1;
    }
    std::vector<uint8_t> ReadFile(int32_t handle, int32_t count) override {
        Note("ReadFile", handle, count);
        return StubsBytes;
    }
    int32_t WriteFile(int32_t handle, std::span<const uint8_t> data) override {
        Note("WriteFile", handle, data);
        return 4;
    }
    void CloseFile(int32_t handle) override { Note("CloseFile", handle); }
    // An empty Variant here and a Null one from RemoteOp14 below: the proxy has to keep the two
    // apart.
    Variant GetFileInfo(std::string_view name, const Variant& fields) override {
        Note("GetFileInfo", name, fields);
        return Variant();
    }
    Variant RemoteOp14(int32_t rootKey, std::string_view keyPath) override {
        Note("RemoteOp14", rootKey, keyPath);
        return Variant::Null();
    }
    Variant RemoteOp15(int32_t rootKey, std::string_view keyPath) override {
        Note("RemoteOp15", rootKey, keyPath);
        return StubsVariant;
    }
    // Non-ASCII text in a plain string answer, so the conversion to windows-1251 and back is part
    // of the check.
    std::string GetComputerName() override {
        Note("GetComputerName");
        return "СЕРВЕР";
    }
    Variant GetShares() override {
        Note("GetShares");
        return StubsVariant;
    }
    // Five integers in a row. The row passes 3, 100, 8, 4 and 2, all different, so any change of
    // order shows. The empty answer covers a read that yields no bytes.
    std::vector<uint8_t> ReadFileAt(int32_t handle, int32_t offset, int32_t step, int32_t blockSize,
                                    int32_t count) override {
        Note("ReadFileAt", handle, offset, step, blockSize, count);
        return {};
    }
};

// The notification subject differs between the fakes: 5 for the storage, 6 for the users, 7 for
// the modules and 8 here. A call that reached the wrong object would return the wrong number.
class TStubsFakeAddons final : public TStubsFake<IKorvoServerAddonData> {
public:
    using TStubsFake::TStubsFake;
    int32_t GetNotifySubject() override {
        Note("GetNotifySubject");
        return 8;
    }
    // True here and false in the modules fake, so both values of a boolean answer are transferred.
    bool IsExists(std::string_view key) override {
        Note("IsExists", key);
        return true;
    }
    std::vector<uint8_t> Get(std::string_view key) override {
        Note("Get", key);
        return StubsBytes;
    }
    void Append(std::string_view key, std::span<const uint8_t> data) override { Note("Append", key, data); }
    void Update(std::string_view key, std::span<const uint8_t> data) override { Note("Update", key, data); }
    void Delete(std::string_view key) override { Note("Delete", key); }
};

// Most methods start with the owner and module strings, in that order. The rows pass "W" and "M"
// so that an exchange is seen.
class TStubsFakeModules final : public TStubsFake<IKorvoServerModules> {
public:
    using TStubsFake::TStubsFake;
    int32_t GetNotifySubject() override {
        Note("GetNotifySubject");
        return 7;
    }
    ComPtr<IResponseReader> FetchModules(std::string_view ownerId) override {
        Note("FetchModules", ownerId);
        return StubsStream();
    }
    bool IsExists(std::string_view ownerId, std::string_view moduleId) override {
        Note("IsExists", ownerId, moduleId);
        return false;
    }
    std::vector<uint8_t> Get(std::string_view ownerId, std::string_view moduleId) override {
        Note("Get", ownerId, moduleId);
        return StubsBytes;
    }
    void Append(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data) override {
        Note("Append", ownerId, moduleId, data);
    }
    void Update(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data) override {
        Note("Update", ownerId, moduleId, data);
    }
    void Delete(std::string_view ownerId, std::string_view moduleId) override {
        Note("Delete", ownerId, moduleId);
    }
};

// Covers the widest signatures, up to five strings in and four strings out.
class TStubsFakeUsers final : public TStubsFake<IKorvoServerUserManager> {
public:
    using TStubsFake::TStubsFake;
    int32_t GetNotifySubject() override {
        Note("GetNotifySubject");
        return 6;
    }
    Variant GetUserIDList() override {
        Note("GetUserIDList");
        return StubsVariant;
    }
    // The empty Variant stands beside the filled list of GetUserIDList, so a list method is
    // checked with and without content.
    Variant GetGroupIDList() override {
        Note("GetGroupIDList");
        return Variant();
    }
    // Notes the id alone, since the other four are outputs. The empty password is the last field,
    // where a missing count would be easiest to overlook.
    void GetUser(std::string_view id, std::string& userName, std::string& fullName, std::string& description,
                 std::string& password) override {
        Note("GetUser", id);
        userName = "ivan";
        fullName = "Иван Петров";
        description = StubsText;
        password = "";
    }
    void GetGroup(std::string_view id, std::string& groupName, std::string& description) override {
        Note("GetGroup", id);
        groupName = "Администраторы";
        description = "";
    }
    void DeleteUser(std::string_view id) override { Note("DeleteUser", id); }
    void DeleteGroup(std::string_view id) override { Note("DeleteGroup", id); }
    Variant GetUserMembership(std::string_view userId) override {
        Note("GetUserMembership", userId);
        return StubsVariant;
    }
    void UpdateUserMembership(std::string_view userId, const Variant& groupIds) override {
        Note("UpdateUserMembership", userId, groupIds);
    }
    Variant GetGroupMembers(std::string_view groupId) override {
        Note("GetGroupMembers", groupId);
        return StubsVariant;
    }
    void UpdateGroupMembers(std::string_view groupId, const Variant& userIds) override {
        Note("UpdateGroupMembers", groupId, userIds);
    }
    void UpdateUser(std::string_view id, std::string_view userName, std::string_view fullName,
                    std::string_view description, std::string_view password) override {
        Note("UpdateUser", id, userName, fullName, description, password);
    }
    void UpdateGroup(std::string_view id, std::string_view groupName, std::string_view description) override {
        Note("UpdateGroup", id, groupName, description);
    }
    // Returns an id of its own rather than the one passed in, so the answer cannot be an echo of
    // the argument. AddGroup returns an empty string to cover the other case.
    std::string AddUser(std::string_view id, std::string_view userName, std::string_view fullName,
                        std::string_view description, std::string_view password) override {
        Note("AddUser", id, userName, fullName, description, password);
        return "00000000000A";
    }
    std::string AddGroup(std::string_view id, std::string_view groupName,
                         std::string_view description) override {
        Note("AddGroup", id, groupName, description);
        return "";
    }
    void SetProfileProjectID(std::string_view projectId) override { Note("SetProfileProjectID", projectId); }
    // Returns StubsText and not the default value it was given, so a proxy that answered with the
    // default by itself would fail.
    std::string DoReadProfile(int32_t scope, std::string_view objectId, std::string_view key,
                              std::string_view defaultValue) override {
        Note("DoReadProfile", scope, objectId, key, defaultValue);
        return StubsText;
    }
    void DoWriteProfile(int32_t scope, std::string_view objectId, std::string_view key,
                        std::string_view value) override {
        Note("DoWriteProfile", scope, objectId, key, value);
    }
    Variant ReadACL(std::string_view objectId, std::string_view subclassId) override {
        Note("ReadACL", objectId, subclassId);
        return StubsVariant;
    }
    void WriteACL(std::string_view objectId, std::string_view subclassId, const Variant& rows) override {
        Note("WriteACL", objectId, subclassId, rows);
    }
    Variant GetUserACLs(std::string_view id) override {
        Note("GetUserACLs", id);
        return StubsVariant;
    }
};

// Has both kinds of stream: GetObjectSectorsForLayer gives two chunks and GetObjectInfoForLayer
// none.
class TStubsFakeMap final : public TStubsFake<IKorvoServerMapObjects> {
public:
    using TStubsFake::TStubsFake;
    std::vector<uint8_t> GetSectorData(std::string_view sectorId) override {
        Note("GetSectorData", sectorId);
        return StubsBytes;
    }
    void UpdateSectorData(std::string_view sectorId, std::span<const uint8_t> data) override {
        Note("UpdateSectorData", sectorId, data);
    }
    bool IsObjectInfoExists(std::string_view id) override {
        Note("IsObjectInfoExists", id);
        return true;
    }
    void GetObjectInfo(std::string_view objectId, std::string& layerId, std::string& sectorId) override {
        Note("GetObjectInfo", objectId);
        layerId = "слой";
        sectorId = "S1";
    }
    void UpdateObjectInfo(std::string_view objectId, std::string_view layerId,
                          std::string_view sectorId) override {
        Note("UpdateObjectInfo", objectId, layerId, sectorId);
    }
    void DeleteObjectInfo(std::string_view id) override { Note("DeleteObjectInfo", id); }
    void DeleteObjectInfoForLayer(std::string_view layerId) override {
        Note("DeleteObjectInfoForLayer", layerId);
    }
    ComPtr<IResponseReader> GetObjectSectorsForLayer(std::string_view layerId) override {
        Note("GetObjectSectorsForLayer", layerId);
        return StubsStream();
    }
    // The writer is never used, so the client gets a valid stream that ends at once, which is
    // different from an error or from one empty chunk.
    ComPtr<IResponseReader> GetObjectInfoForLayer(std::string_view layerId) override {
        Note("GetObjectInfoForLayer", layerId);
        return MemoryResponseOf([](IResponseWriter&) {});
    }
    Variant GetTopoLinks(std::string_view id) override {
        Note("GetTopoLinks", id);
        return StubsVariant;
    }
    void SetTopoLinks(std::string_view id, const Variant& links) override { Note("SetTopoLinks", id, links); }
};

class TStubsFakeStorage final : public TStubsFake<IKorvoServerObjectStorage> {
public:
    using TStubsFake::TStubsFake;
    int32_t GetNotifySubject() override {
        Note("GetNotifySubject");
        return 5;
    }
    void Lock(std::string_view id) override { Note("Lock", id); }
    void UnLock(std::string_view id) override { Note("UnLock", id); }
    // Returns no bytes. On the wire that is an end without a chunk, as AnswersAreTheRowsBytes
    // checks.
    std::vector<uint8_t> GetData(std::string_view id) override {
        Note("GetData", id);
        return {};
    }
    void Delete(std::string_view id) override { Note("Delete", id); }
    void UpdateData(std::string_view id, std::span<const uint8_t> data) override {
        Note("UpdateData", id, data);
    }
    // The row passes an empty id and empty data, the smallest argument list this method can get,
    // and receives a non-ASCII id.
    std::string AppendData(std::string_view id, std::span<const uint8_t> data) override {
        Note("AppendData", id, data);
        return "новый";
    }
    ComPtr<IResponseReader> FetchData() override {
        Note("FetchData");
        return StubsStream();
    }
};

// Nothing is really administered: Shutdown, for one, is noted and has no effect, so the rows after
// it still find a running server.
class TStubsFakeAdmin final : public TStubsFake<IKorvoServerAdminObject> {
public:
    // Receives the computer object that the database fake holds too. Both hand out that one
    // object, which lets a test check that it keeps one number and one proxy.
    TStubsFakeAdmin(TStubsRecords& records, ComPtr<TStubsFakeComputer> computer)
        : TStubsFake(records, "Admin"), computer_(std::move(computer)) {}
    std::string AttachDatabase(std::string_view location, std::string_view caption) override {
        Note("AttachDatabase", location, caption);
        return "{DB-2}";
    }
    void DetachDatabase(std::string_view dbId) override { Note("DetachDatabase", dbId); }
    void CloseConnection(int32_t connectionId) override { Note("CloseConnection", connectionId); }
    int32_t GetDatabaseState(std::string_view connectionText) override {
        Note("GetDatabaseState", connectionText);
        return 2;
    }
    void SetAdminPassword(std::string_view password) override { Note("SetAdminPassword", password); }
    void UpdateDatabase(std::string_view dbId, std::string_view caption,
                        std::string_view connectionText) override {
        Note("UpdateDatabase", dbId, caption, connectionText);
    }
    void Shutdown() override { Note("Shutdown"); }
    void SetLogFileNames(std::string_view workFile, std::string_view logFile) override {
        Note("SetLogFileNames", workFile, logFile);
    }
    // The first name is filled and the second empty, so both forms of an output string are read
    // back in one answer.
    void GetLogFileNames(std::string& workFile, std::string& logFile) override {
        Note("GetLogFileNames");
        workFile = "/var/log/работа.log";
        logFile = "";
    }
    ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer() override {
        Note("GetRemoteComputer");
        return ComPtr<IKorvoServerRemoteComputer>(computer_.Get());
    }

private:
    const ComPtr<TStubsFakeComputer> computer_;
};

// Creates its five part objects once and hands out the same ones on every call.
// AnObjectHandedOutTwiceKeepsItsNumberUntilBothReleases depends on it, because a new object per
// call would get a new number.
class TStubsFakeDb final : public TStubsFake<IKorvoServerDb> {
public:
    // The part objects share the record list, and their names become the prefixes used in
    // StubsCases. The computer comes from outside because the administration fake needs the same
    // one.
    TStubsFakeDb(TStubsRecords& records, ComPtr<TStubsFakeComputer> computer)
        : TStubsFake(records, "Db"), Storage(new TStubsFakeStorage(records, "Storage")),
          Users(new TStubsFakeUsers(records, "Users")), Map(new TStubsFakeMap(records, "Map")),
          Modules(new TStubsFakeModules(records, "Modules")), Addons(new TStubsFakeAddons(records, "Addons")),
          computer_(std::move(computer)) {}

    // These five are public and typed as fakes, so that a test can look at the stubs bound to
    // them, as in db->Users->Stubs().
    const ComPtr<TStubsFakeStorage> Storage;
    const ComPtr<TStubsFakeUsers> Users;
    const ComPtr<TStubsFakeMap> Map;
    const ComPtr<TStubsFakeModules> Modules;
    const ComPtr<TStubsFakeAddons> Addons;

    // The name is noted but does not choose anything: whatever is asked for, the same storage
    // comes back.
    ComPtr<IKorvoServerObjectStorage> GetStorage(std::string_view name) override {
        Note("GetStorage", name);
        return ComPtr<IKorvoServerObjectStorage>(Storage.Get());
    }
    ComPtr<IKorvoServerUserManager> GetUserManager() override {
        Note("GetUserManager");
        return ComPtr<IKorvoServerUserManager>(Users.Get());
    }
    ComPtr<IKorvoServerMapObjects> GetMapObjects() override {
        Note("GetMapObjects");
        return ComPtr<IKorvoServerMapObjects>(Map.Get());
    }
    ComPtr<IKorvoServerModules> GetModules() override {
        Note("GetModules");
        return ComPtr<IKorvoServerModules>(Modules.Get());
    }
    ComPtr<IKorvoServerAddonData> GetAddonData() override {
        Note("GetAddonData");
        return ComPtr<IKorvoServerAddonData>(Addons.Get());
    }
    ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer() override {
        Note("GetRemoteComputer");
        return ComPtr<IKorvoServerRemoteComputer>(computer_.Get());
    }
    std::string GetDbID() override {
        Note("GetDbID");
        return "{DB-1}";
    }
    // An empty text answer, which the raw client sees as an end without any chunk.
    std::string GetConnParams() override {
        Note("GetConnParams");
        return "";
    }
    void WriteLog(std::string_view computerName, std::string_view kind, std::string_view text,
                  const Variant& params) override {
        Note("WriteLog", computerName, kind, text, params);
    }
    std::string GetCurrentUserID() override {
        Note("GetCurrentUserID");
        return "000000000001";
    }
    int32_t GetConnectionID() override {
        Note("GetConnectionID");
        return 1;
    }
    int32_t BeginTransaction() override {
        Note("BeginTransaction");
        return 17;
    }
    void Commit() override { Note("Commit"); }
    void Rollback() override { Note("Rollback"); }
    std::string GenerateID() override {
        Note("GenerateID");
        return "0000000000AB";
    }
    // A negative number, unlike the other integer answers of this class.
    int32_t GetSessionUniqueValue() override {
        Note("GetSessionUniqueValue");
        return -5;
    }
    void Lock(std::string_view resourceId) override { Note("Lock", resourceId); }
    void Unlock(std::string_view resourceId) override { Note("Unlock", resourceId); }
    // Three outputs of mixed types. They are sent in the order state, count, user name, and 2 and
    // 3 differ so that an exchange of the numbers shows.
    void GetLockInfo(std::string_view resourceId, int32_t& state, int32_t& count,
                     std::string& userName) override {
        Note("GetLockInfo", resourceId);
        state = 2;
        count = 3;
        userName = "Иван";
    }
    int32_t RegisterSubject(std::string_view name) override {
        Note("RegisterSubject", name);
        return 12;
    }
    void Subscribe(int32_t subject) override { Note("Subscribe", subject); }
    void Unsubscribe(int32_t subject) override { Note("Unsubscribe", subject); }
    int32_t Publish(int32_t subject, const Variant& data) override {
        Note("Publish", subject, data);
        return 2;
    }
    std::string GlobalIDToLocalID(std::string_view globalGroupId, int32_t number) override {
        Note("GlobalIDToLocalID", globalGroupId, number);
        return "00010000000F";
    }
    // The counterpart of GlobalIDToLocalID with matching values: "{G}" and 15 on one side,
    // "00010000000F" on the other.
    void LocalIDToGlobalID(std::string_view id, std::string& globalGroupId, int32_t& number) override {
        Note("LocalIDToGlobalID", id);
        globalGroupId = "{G}";
        number = 15;
    }
    Variant GetIDGroups() override {
        Note("GetIDGroups");
        return StubsVariant;
    }
    int32_t AddIDGroup(std::string_view globalGroupId) override {
        Note("AddIDGroup", globalGroupId);
        return 1;
    }
    void EnsureIDGroupsForLocalIDs(const Variant& ids) override { Note("EnsureIDGroupsForLocalIDs", ids); }
    ComPtr<IResponseReader> DbXmlRequest(std::span<const uint8_t> request) override {
        Note("DbXmlRequest", request);
        return StubsStream();
    }

private:
    const ComPtr<TStubsFakeComputer> computer_;
};

// The entry point: the tests reach the other fakes through AttachDb and GetAdmin, as a client does
// with the real server.
class TStubsFakeRoot final : public TStubsFake<IKorvoServer> {
public:
    TStubsFakeRoot(TStubsRecords& records, ComPtr<TStubsFakeDb> db, ComPtr<TStubsFakeAdmin> admin)
        : TStubsFake(records, "Server"), db_(std::move(db)), admin_(std::move(admin)) {}
    int32_t GetVersion() override {
        Note("GetVersion");
        return 5;
    }
    Variant GetDatabases() override {
        Note("GetDatabases");
        return StubsVariant;
    }
    void CheckAttachDb(std::string_view dbId, std::string_view userName, std::string_view password) override {
        Note("CheckAttachDb", dbId, userName, password);
    }
    // Accepts any id, user and password, so the tests over a raw connection can send short texts
    // such as "d", "u" and "p". Refusing an unknown database is checked on the real server object
    // at the end.
    ComPtr<IKorvoServerDb> AttachDb(std::string_view dbId, std::string_view userName,
                                    std::string_view password) override {
        Note("AttachDb", dbId, userName, password);
        return ComPtr<IKorvoServerDb>(db_.Get());
    }
    Variant GetConnectionInfo() override {
        Note("GetConnectionInfo");
        return Variant();
    }
    ComPtr<IKorvoServerAdminObject> GetAdmin(std::string_view password) override {
        Note("GetAdmin", password);
        return ComPtr<IKorvoServerAdminObject>(admin_.Get());
    }
    // Returns true, while the real server in the last test returns false, so each of the two byte
    // values is seen once.
    bool HasAdminPassword() override {
        Note("HasAdminPassword");
        return true;
    }
    ComPtr<IResponseReader> ServerXmlRequest(std::span<const uint8_t> request) override {
        Note("ServerXmlRequest", request);
        return StubsStream();
    }

private:
    const ComPtr<TStubsFakeDb> db_;
    const ComPtr<TStubsFakeAdmin> admin_;
};

// The data server's broker over the fakes.
class TStubsTestServer final : public TKorvoServerBase {
public:
    // The base class receives the same queue that the test pumps, so the work posted to it runs
    // when the test lets it run.
    TStubsTestServer(TMessageQueue& queue, ComPtr<IKorvoServer> root)
        : TKorvoServerBase(&queue), root_(std::move(root)) {}

protected:
    // Returns the same root for every request. The base class takes care of the class name check
    // and of the numbering.
    ComPtr<IKorvoServer> GetRootObject() override { return root_; }

private:
    const ComPtr<IKorvoServer> root_;
};

// Filled row by row while StubsCases runs. A proxy stored by one row is the object the later rows
// call.
struct TStubsProxies {
    // Kept when the other proxies are dropped at the end of the test, because their releases still
    // travel over its connection. Being the first member, it is also destroyed last.
    ComPtr<TOrbClient> Client;
    ComPtr<IKorvoServer> Server;
    ComPtr<IKorvoServerDb> Db;
    ComPtr<IKorvoServerAdminObject> Admin;
    ComPtr<IKorvoServerObjectStorage> Storage;
    ComPtr<IKorvoServerUserManager> Users;
    ComPtr<IKorvoServerMapObjects> Map;
    ComPtr<IKorvoServerModules> Modules;
    ComPtr<IKorvoServerAddonData> Addons;
    ComPtr<IKorvoServerRemoteComputer> Computer;
};
using StubsP = TStubsProxies&;

// One proxy call: what the fake must see (no record for an empty method),
// and the call, which checks what the proxy read back.
struct TStubsCase {
    // An empty name marks a set-up row that reaches no method of a fake; it is not counted and
    // expects no record.
    std::string Method;
    // Has to match the noted arguments in type as well as in value: byte data is written with
    // StubsByteArg, text as a plain literal.
    std::vector<Variant> Args;
    // Runs on a thread of its own and gets the shared proxies, so it can both use and store them.
    std::function<void(TStubsProxies&)> Call;
};

// Reads until ReadResponse returns false and keeps each chunk as one string. A stream without
// chunks gives an empty list, which compares equal to NoStubsChunks.
std::vector<std::string> StubsChunksOf(const ComPtr<IResponseReader>& reader) {
    std::vector<std::string> chunks;
    std::vector<uint8_t> data;
    while (reader->ReadResponse(data))
        chunks.emplace_back(data.begin(), data.end());
    return chunks;
}

// Builds its value in the same way as the byte overload of StubsArg, so that the expected and the
// noted argument are equal.
Variant StubsByteArg(const std::vector<uint8_t>& bytes) {
    return Variant::CreateByteArray(bytes);
}

// The four bytes of "<r/>". The fakes do not parse the request, so any bytes would do;
// Db.DbXmlRequest is called with StubsBytes.
const std::vector<uint8_t> StubsRequest{'<', 'r', '/', '>'};
// Named empty values, because a bare {} cannot be passed to EXPECT_EQ.
const std::vector<uint8_t> NoStubsBytes;
const std::vector<std::string> NoStubsChunks;

const std::vector<TStubsCase>& StubsCases() {
    // Shortens the argument lists. The calls capture nothing and therefore use StubsVariant
    // itself.
    const Variant v = StubsVariant;
    static const std::vector<TStubsCase> cases{
        {"",
         {},
         [](StubsP p) {
             // Creating the root is a request to the broker and not a method of IKorvoServer, so
             // the fake notes nothing and the row has no name.
             p.Server = QueryInterfaceAs<IKorvoServer>(
                 p.Client->CreateRootObject(KorvoServerClassName, MakeProxy<TKorvoServerProxy>));
             ASSERT_TRUE(p.Server);
         }},
        // IKorvoServer
        {"Server.GetVersion", {}, [](StubsP p) { EXPECT_EQ(p.Server->GetVersion(), 5); }},
        {"Server.GetDatabases", {}, [](StubsP p) { EXPECT_EQ(p.Server->GetDatabases(), StubsVariant); }},
        {"Server.CheckAttachDb",
         {"{DB-1}", "Иван", ""},
         [](StubsP p) { p.Server->CheckAttachDb("{DB-1}", "Иван", ""); }},
        {"Server.AttachDb",
         {"{DB-1}", "Иван", "пароль"},
         [](StubsP p) {
             // Stored for the rows of the database section, which all call through p.Db.
             p.Db = p.Server->AttachDb("{DB-1}", "Иван", "пароль");
             ASSERT_TRUE(p.Db);
         }},
        {"Server.GetConnectionInfo",
         {},
         [](StubsP p) { EXPECT_EQ(p.Server->GetConnectionInfo(), Variant()); }},
        {"Server.GetAdmin",
         {"секрет"},
         [](StubsP p) {
             // Stored for the administration section further down.
             p.Admin = p.Server->GetAdmin("секрет");
             ASSERT_TRUE(p.Admin);
         }},
        {"Server.HasAdminPassword", {}, [](StubsP p) { EXPECT_TRUE(p.Server->HasAdminPassword()); }},
        {"Server.ServerXmlRequest",
         {StubsByteArg(StubsRequest)},
         [](StubsP p) { EXPECT_EQ(StubsChunksOf(p.Server->ServerXmlRequest(StubsRequest)), StubsChunks); }},
        // IKorvoServerDb
        {"Db.GetStorage",
         {"Слои"},
         [](StubsP p) {
             // Stored for the storage section. The five rows after it do the same for the other
             // objects of the database.
             p.Storage = p.Db->GetStorage("Слои");
             ASSERT_TRUE(p.Storage);
         }},
        {"Db.GetUserManager",
         {},
         [](StubsP p) {
             p.Users = p.Db->GetUserManager();
             ASSERT_TRUE(p.Users);
         }},
        {"Db.GetMapObjects",
         {},
         [](StubsP p) {
             p.Map = p.Db->GetMapObjects();
             ASSERT_TRUE(p.Map);
         }},
        {"Db.GetModules",
         {},
         [](StubsP p) {
             p.Modules = p.Db->GetModules();
             ASSERT_TRUE(p.Modules);
         }},
        {"Db.GetAddonData",
         {},
         [](StubsP p) {
             p.Addons = p.Db->GetAddonData();
             ASSERT_TRUE(p.Addons);
         }},
        {"Db.GetRemoteComputer",
         {},
         [](StubsP p) {
             // Kept for the storage-independent comparison in Admin.GetRemoteComputer as well as
             // for the last section.
             p.Computer = p.Db->GetRemoteComputer();
             ASSERT_TRUE(p.Computer);
         }},
        {"Db.GetDbID", {}, [](StubsP p) { EXPECT_EQ(p.Db->GetDbID(), "{DB-1}"); }},
        {"Db.GetConnParams", {}, [](StubsP p) { EXPECT_EQ(p.Db->GetConnParams(), ""); }},
        {"Db.WriteLog",
         {"ПК", "print", StubsText, v},
         [](StubsP p) { p.Db->WriteLog("ПК", "print", StubsText, StubsVariant); }},
        {"Db.GetCurrentUserID", {}, [](StubsP p) { EXPECT_EQ(p.Db->GetCurrentUserID(), "000000000001"); }},
        {"Db.GetConnectionID", {}, [](StubsP p) { EXPECT_EQ(p.Db->GetConnectionID(), 1); }},
        {"Db.BeginTransaction", {}, [](StubsP p) { EXPECT_EQ(p.Db->BeginTransaction(), 17); }},
        {"Db.Commit", {}, [](StubsP p) { p.Db->Commit(); }},
        {"Db.Rollback", {}, [](StubsP p) { p.Db->Rollback(); }},
        {"Db.GenerateID", {}, [](StubsP p) { EXPECT_EQ(p.Db->GenerateID(), "0000000000AB"); }},
        {"Db.GetSessionUniqueValue", {}, [](StubsP p) { EXPECT_EQ(p.Db->GetSessionUniqueValue(), -5); }},
        {"Db.Lock", {"abc"}, [](StubsP p) { p.Db->Lock("abc"); }},
        {"Db.Unlock", {"карта"}, [](StubsP p) { p.Db->Unlock("карта"); }},
        {"Db.GetLockInfo",
         {"abc"},
         [](StubsP p) {
             // Started with values that differ from the expected 2, 3 and name, so an output that
             // was never written fails.
             int32_t state = 0, count = 0;
             std::string user;
             p.Db->GetLockInfo("abc", state, count, user);
             EXPECT_EQ(state, 2);
             EXPECT_EQ(count, 3);
             EXPECT_EQ(user, "Иван");
         }},
        {"Db.RegisterSubject",
         {"SysDbTable"},
         [](StubsP p) { EXPECT_EQ(p.Db->RegisterSubject("SysDbTable"), 12); }},
        {"Db.Subscribe", {5}, [](StubsP p) { p.Db->Subscribe(5); }},
        {"Db.Unsubscribe", {-1}, [](StubsP p) { p.Db->Unsubscribe(-1); }},
        {"Db.Publish", {5, v}, [](StubsP p) { EXPECT_EQ(p.Db->Publish(5, StubsVariant), 2); }},
        {"Db.GlobalIDToLocalID",
         {"{G}", 15},
         [](StubsP p) { EXPECT_EQ(p.Db->GlobalIDToLocalID("{G}", 15), "00010000000F"); }},
        {"Db.LocalIDToGlobalID",
         {"00010000000F"},
         [](StubsP p) {
             // The same precaution: an empty group and a zero would remain if the proxy did not
             // fill them.
             std::string group;
             int32_t number = 0;
             p.Db->LocalIDToGlobalID("00010000000F", group, number);
             EXPECT_EQ(group, "{G}");
             EXPECT_EQ(number, 15);
         }},
        {"Db.GetIDGroups", {}, [](StubsP p) { EXPECT_EQ(p.Db->GetIDGroups(), StubsVariant); }},
        {"Db.AddIDGroup", {"{G}"}, [](StubsP p) { EXPECT_EQ(p.Db->AddIDGroup("{G}"), 1); }},
        {"Db.EnsureIDGroupsForLocalIDs",
         {v},
         [](StubsP p) { p.Db->EnsureIDGroupsForLocalIDs(StubsVariant); }},
        {"Db.DbXmlRequest",
         {StubsByteArg(StubsBytes)},
         [](StubsP p) { EXPECT_EQ(StubsChunksOf(p.Db->DbXmlRequest(StubsBytes)), StubsChunks); }},
        // IKorvoServerAdminObject
        {"Admin.AttachDatabase",
         {"<DB FILE=\"база.db\">", "Карта"},
         [](StubsP p) { EXPECT_EQ(p.Admin->AttachDatabase("<DB FILE=\"база.db\">", "Карта"), "{DB-2}"); }},
        {"Admin.DetachDatabase", {"{DB-2}"}, [](StubsP p) { p.Admin->DetachDatabase("{DB-2}"); }},
        {"Admin.CloseConnection", {4}, [](StubsP p) { p.Admin->CloseConnection(4); }},
        {"Admin.GetDatabaseState",
         {"FILE=x"},
         [](StubsP p) { EXPECT_EQ(p.Admin->GetDatabaseState("FILE=x"), 2); }},
        {"Admin.SetAdminPassword", {""}, [](StubsP p) { p.Admin->SetAdminPassword(""); }},
        {"Admin.UpdateDatabase",
         {"{DB-2}", "Карта", "FILE=y"},
         [](StubsP p) { p.Admin->UpdateDatabase("{DB-2}", "Карта", "FILE=y"); }},
        {"Admin.Shutdown", {}, [](StubsP p) { p.Admin->Shutdown(); }},
        {"Admin.SetLogFileNames",
         {"w.log", "журнал.log"},
         [](StubsP p) { p.Admin->SetLogFileNames("w.log", "журнал.log"); }},
        {"Admin.GetLogFileNames",
         {},
         [](StubsP p) {
             // The starting values are not empty, because the second expected name is: log has to
             // change from "y" to "" to pass.
             std::string work = "x", log = "y";
             p.Admin->GetLogFileNames(work, log);
             EXPECT_EQ(work, "/var/log/работа.log");
             EXPECT_EQ(log, "");
         }},
        {"Admin.GetRemoteComputer",
         {},
         [](StubsP p) {
             // The same object as the database's: the same number, so the same proxy.
             EXPECT_EQ(p.Admin->GetRemoteComputer().Get(), p.Computer.Get());
         }},
        // IKorvoServerObjectStorage
        {"Storage.GetNotifySubject", {}, [](StubsP p) { EXPECT_EQ(p.Storage->GetNotifySubject(), 5); }},
        {"Storage.Lock", {"id1"}, [](StubsP p) { p.Storage->Lock("id1"); }},
        {"Storage.UnLock", {"id1"}, [](StubsP p) { p.Storage->UnLock("id1"); }},
        {"Storage.GetData", {"id1"}, [](StubsP p) { EXPECT_EQ(p.Storage->GetData("id1"), NoStubsBytes); }},
        {"Storage.Delete", {"id1"}, [](StubsP p) { p.Storage->Delete("id1"); }},
        {"Storage.UpdateData",
         {"id1", StubsByteArg(StubsBytes)},
         [](StubsP p) { p.Storage->UpdateData("id1", StubsBytes); }},
        {"Storage.AppendData",
         {"", StubsByteArg(NoStubsBytes)},
         [](StubsP p) { EXPECT_EQ(p.Storage->AppendData("", NoStubsBytes), "новый"); }},
        {"Storage.FetchData",
         {},
         [](StubsP p) { EXPECT_EQ(StubsChunksOf(p.Storage->FetchData()), StubsChunks); }},
        // IKorvoServerMapObjects
        {"Map.GetSectorData", {"S1"}, [](StubsP p) { EXPECT_EQ(p.Map->GetSectorData("S1"), StubsBytes); }},
        {"Map.UpdateSectorData",
         {"S1", StubsByteArg(StubsBytes)},
         [](StubsP p) { p.Map->UpdateSectorData("S1", StubsBytes); }},
        {"Map.IsObjectInfoExists", {"O1"}, [](StubsP p) { EXPECT_TRUE(p.Map->IsObjectInfoExists("O1")); }},
        {"Map.GetObjectInfo",
         {"O1"},
         [](StubsP p) {
             // Both expected texts are non-empty, so empty starting values are enough to notice a
             // missing write.
             std::string layer, sector;
             p.Map->GetObjectInfo("O1", layer, sector);
             EXPECT_EQ(layer, "слой");
             EXPECT_EQ(sector, "S1");
         }},
        {"Map.UpdateObjectInfo",
         {"O1", "слой", "S1"},
         [](StubsP p) { p.Map->UpdateObjectInfo("O1", "слой", "S1"); }},
        {"Map.DeleteObjectInfo", {"O1"}, [](StubsP p) { p.Map->DeleteObjectInfo("O1"); }},
        {"Map.DeleteObjectInfoForLayer", {"слой"}, [](StubsP p) { p.Map->DeleteObjectInfoForLayer("слой"); }},
        {"Map.GetObjectSectorsForLayer",
         {"слой"},
         [](StubsP p) { EXPECT_EQ(StubsChunksOf(p.Map->GetObjectSectorsForLayer("слой")), StubsChunks); }},
        {"Map.GetObjectInfoForLayer",
         {"L2"},
         [](StubsP p) { EXPECT_EQ(StubsChunksOf(p.Map->GetObjectInfoForLayer("L2")), NoStubsChunks); }},
        {"Map.GetTopoLinks", {"O1"}, [](StubsP p) { EXPECT_EQ(p.Map->GetTopoLinks("O1"), StubsVariant); }},
        {"Map.SetTopoLinks", {"O1", v}, [](StubsP p) { p.Map->SetTopoLinks("O1", StubsVariant); }},
        // IKorvoServerUserManager
        {"Users.GetNotifySubject", {}, [](StubsP p) { EXPECT_EQ(p.Users->GetNotifySubject(), 6); }},
        {"Users.GetUserIDList", {}, [](StubsP p) { EXPECT_EQ(p.Users->GetUserIDList(), StubsVariant); }},
        {"Users.GetGroupIDList", {}, [](StubsP p) { EXPECT_EQ(p.Users->GetGroupIDList(), Variant()); }},
        {"Users.GetUser",
         {"U1"},
         [](StubsP p) {
             // Only the password starts with a text, since it is the one output expected to be
             // empty.
             std::string name, full, description, password = "x";
             p.Users->GetUser("U1", name, full, description, password);
             EXPECT_EQ(name, "ivan");
             EXPECT_EQ(full, "Иван Петров");
             EXPECT_EQ(description, StubsText);
             EXPECT_EQ(password, "");
         }},
        {"Users.GetGroup",
         {"G1"},
         [](StubsP p) {
             // The description starts as "x" for the same reason: the fake answers with an empty
             // one.
             std::string name, description = "x";
             p.Users->GetGroup("G1", name, description);
             EXPECT_EQ(name, "Администраторы");
             EXPECT_EQ(description, "");
         }},
        {"Users.DeleteUser", {"U1"}, [](StubsP p) { p.Users->DeleteUser("U1"); }},
        {"Users.DeleteGroup", {"G1"}, [](StubsP p) { p.Users->DeleteGroup("G1"); }},
        {"Users.GetUserMembership",
         {"U1"},
         [](StubsP p) { EXPECT_EQ(p.Users->GetUserMembership("U1"), StubsVariant); }},
        {"Users.UpdateUserMembership",
         {"U1", v},
         [](StubsP p) { p.Users->UpdateUserMembership("U1", StubsVariant); }},
        {"Users.GetGroupMembers",
         {"G1"},
         [](StubsP p) { EXPECT_EQ(p.Users->GetGroupMembers("G1"), StubsVariant); }},
        {"Users.UpdateGroupMembers",
         {"G1", v},
         [](StubsP p) { p.Users->UpdateGroupMembers("G1", StubsVariant); }},
        {"Users.UpdateUser",
         {"U1", "ivan", "Иван Петров", "", "пароль"},
         [](StubsP p) { p.Users->UpdateUser("U1", "ivan", "Иван Петров", "", "пароль"); }},
        {"Users.UpdateGroup",
         {"G1", "Группа", "описание"},
         [](StubsP p) { p.Users->UpdateGroup("G1", "Группа", "описание"); }},
        {"Users.AddUser",
         {"", "petr", "Пётр", "d", "p"},
         [](StubsP p) { EXPECT_EQ(p.Users->AddUser("", "petr", "Пётр", "d", "p"), "00000000000A"); }},
        {"Users.AddGroup",
         {"", "Группа", ""},
         [](StubsP p) { EXPECT_EQ(p.Users->AddGroup("", "Группа", ""), ""); }},
        {"Users.SetProfileProjectID", {"P1"}, [](StubsP p) { p.Users->SetProfileProjectID("P1"); }},
        {"Users.DoReadProfile",
         {2, "O1", "Ключ", "по умолчанию"},
         [](StubsP p) { EXPECT_EQ(p.Users->DoReadProfile(2, "O1", "Ключ", "по умолчанию"), StubsText); }},
        {"Users.DoWriteProfile",
         {1, "O1", "Ключ", "значение"},
         [](StubsP p) { p.Users->DoWriteProfile(1, "O1", "Ключ", "значение"); }},
        {"Users.ReadACL",
         {"O1", "C1"},
         [](StubsP p) { EXPECT_EQ(p.Users->ReadACL("O1", "C1"), StubsVariant); }},
        {"Users.WriteACL", {"O1", "C1", v}, [](StubsP p) { p.Users->WriteACL("O1", "C1", StubsVariant); }},
        {"Users.GetUserACLs", {"U1"}, [](StubsP p) { EXPECT_EQ(p.Users->GetUserACLs("U1"), StubsVariant); }},
        // IKorvoServerModules
        {"Modules.GetNotifySubject", {}, [](StubsP p) { EXPECT_EQ(p.Modules->GetNotifySubject(), 7); }},
        {"Modules.FetchModules",
         {"Владелец"},
         [](StubsP p) { EXPECT_EQ(StubsChunksOf(p.Modules->FetchModules("Владелец")), StubsChunks); }},
        {"Modules.IsExists", {"W", "M"}, [](StubsP p) { EXPECT_FALSE(p.Modules->IsExists("W", "M")); }},
        {"Modules.Get", {"W", "M"}, [](StubsP p) { EXPECT_EQ(p.Modules->Get("W", "M"), StubsBytes); }},
        {"Modules.Append",
         {"W", "M", StubsByteArg(StubsBytes)},
         [](StubsP p) { p.Modules->Append("W", "M", StubsBytes); }},
        {"Modules.Update",
         {"W", "Модуль", StubsByteArg(NoStubsBytes)},
         [](StubsP p) { p.Modules->Update("W", "Модуль", NoStubsBytes); }},
        {"Modules.Delete", {"W", "M"}, [](StubsP p) { p.Modules->Delete("W", "M"); }},
        // IKorvoServerAddonData
        {"Addons.GetNotifySubject", {}, [](StubsP p) { EXPECT_EQ(p.Addons->GetNotifySubject(), 8); }},
        {"Addons.IsExists", {"Ключ"}, [](StubsP p) { EXPECT_TRUE(p.Addons->IsExists("Ключ")); }},
        {"Addons.Get", {"Ключ"}, [](StubsP p) { EXPECT_EQ(p.Addons->Get("Ключ"), StubsBytes); }},
        {"Addons.Append",
         {"K", StubsByteArg(StubsBytes)},
         [](StubsP p) { p.Addons->Append("K", StubsBytes); }},
        {"Addons.Update",
         {"K", StubsByteArg(StubsBytes)},
         [](StubsP p) { p.Addons->Update("K", StubsBytes); }},
        {"Addons.Delete", {"K"}, [](StubsP p) { p.Addons->Delete("K"); }},
        // IKorvoServerRemoteComputer
        {"Computer.GetDrives",
         {3, v},
         [](StubsP p) { EXPECT_EQ(p.Computer->GetDrives(3, StubsVariant), StubsVariant); }},
        {"Computer.GetFolderContent",
         {"/данные", v},
         [](StubsP p) { EXPECT_EQ(p.Computer->GetFolderContent("/данные", StubsVariant), StubsVariant); }},
        {"Computer.FindFiles",
         {"*.db", v},
         [](StubsP p) { EXPECT_EQ(p.Computer->FindFiles("*.db", StubsVariant), StubsVariant); }},
        {"Computer.CreateFolder",
         {"/данные/новая"},
         [](StubsP p) { p.Computer->CreateFolder("/данные/новая"); }},
        {"Computer.RemoteOp5",
         {1, "a", "b", v},
         [](StubsP p) { EXPECT_EQ(p.Computer->RemoteOp5(1, "a", "b", StubsVariant), StubsVariant); }},
        {"Computer.RemoteOp6",
         {1, "a", "b", v},
         [](StubsP p) { p.Computer->RemoteOp6(1, "a", "b", StubsVariant); }},
        {"Computer.OpenFile",
         {"/данные/файл"},
         [](StubsP p) { EXPECT_EQ(p.Computer->OpenFile("/данные/файл"), 3); }},
        {"Computer.GetFileSize", {3}, [](StubsP p) { EXPECT_EQ(p.Computer->GetFileSize(3), 123456789); }},
        {"Computer.SeekFile", {3, 10, 2}, [](StubsP p) { EXPECT_EQ(p.Computer->SeekFile(3, 10, 2), -1); }},
        {"Computer.ReadFile", {3, 4}, [](StubsP p) { EXPECT_EQ(p.Computer->ReadFile(3, 4), StubsBytes); }},
        {"Computer.WriteFile",
         {3, StubsByteArg(StubsBytes)},
         [](StubsP p) { EXPECT_EQ(p.Computer->WriteFile(3, StubsBytes), 4); }},
        {"Computer.CloseFile", {3}, [](StubsP p) { p.Computer->CloseFile(3); }},
        {"Computer.GetFileInfo",
         {"f", v},
         [](StubsP p) { EXPECT_EQ(p.Computer->GetFileInfo("f", StubsVariant), Variant()); }},
        {"Computer.RemoteOp14",
         {2, "k"},
         [](StubsP p) { EXPECT_EQ(p.Computer->RemoteOp14(2, "k"), Variant::Null()); }},
        {"Computer.RemoteOp15",
         {2, "k"},
         [](StubsP p) { EXPECT_EQ(p.Computer->RemoteOp15(2, "k"), StubsVariant); }},
        {"Computer.GetComputerName",
         {},
         [](StubsP p) { EXPECT_EQ(p.Computer->GetComputerName(), "СЕРВЕР"); }},
        {"Computer.GetShares", {}, [](StubsP p) { EXPECT_EQ(p.Computer->GetShares(), StubsVariant); }},
        {"Computer.ReadFileAt",
         {3, 100, 8, 4, 2},
         [](StubsP p) { EXPECT_EQ(p.Computer->ReadFileAt(3, 100, 8, 4, 2), NoStubsBytes); }},
    };
    return cases;
}

// Puts a listening server over one set of fakes, new for each test, so numbers and records start
// afresh. The order of the members is the order of their dependencies and is reversed when they
// are destroyed.
struct KorvoServerStubsTest : ::testing::Test {
    // First, because every fake below keeps a reference to it.
    TStubsRecords records;
    // One object passed to both the database and the administration fake.
    ComPtr<TStubsFakeComputer> computer{new TStubsFakeComputer(records, "Computer")};
    ComPtr<TStubsFakeDb> db{new TStubsFakeDb(records, computer)};
    ComPtr<TStubsFakeAdmin> admin{new TStubsFakeAdmin(records, computer)};
    ComPtr<TStubsFakeRoot> root{new TStubsFakeRoot(records, db, admin)};
    // Pumped by the test's own thread through PumpUntil. It is declared before the server, which
    // uses it to the end.
    TMessageQueue queue;
    TStubsTestServer server{queue, ComPtr<IKorvoServer>(root.Get())}; // last: its end releases the stubs

    // From here on the server has a port; the tests ask for it with ListeningPort.
    KorvoServerStubsTest() { server.SetActive(true); }

    // Runs body off the pumped thread (proxies block on their answers).
    void OffThread(const std::function<void()>& body) {
        // The answers depend on the queue that this thread pumps. Running the body here would make
        // the thread wait for work it has to do itself.
        auto done = std::async(std::launch::async, body);
        ASSERT_TRUE(PumpUntil(queue, [&] { return done.wait_for(0s) == std::future_status::ready; }));
        // Passes on an exception thrown by the body, which would otherwise stay unseen in the
        // future.
        done.get();
    }

    std::unique_ptr<RawClient> Connect() {
        // Counted before the client is made, so that the wait below cannot miss a connection
        // accepted early.
        const size_t before = server.GetConnectionIDs().size();
        auto client = std::make_unique<RawClient>(queue, server.ListeningPort());
        // A connected socket does not yet mean that the server has listed the connection. Waiting
        // for the list to grow lets the test start from a known state.
        EXPECT_TRUE(PumpUntil(queue, [&] { return server.GetConnectionIDs().size() > before; }));
        return client;
    }

    // One request over the raw connection. Receiver 0 with command -1 creates the object whose
    // class name is the body, command -1 on an object releases it, and a positive command is a
    // method number. The result is the list of chunks followed by "end", or a single "error: "
    // text. It is static so that the test of the real server, which has no fixture, can use it.
    static std::vector<std::string> Call(RawClient& client, int32_t sequence, int32_t receiver,
                                         int32_t command, std::string_view body = {}) {
        return test::CallOrb(client, sequence, receiver, command, body);
    }
    static std::vector<std::string> Error(const std::string& text) { return {"error: " + text}; }
    // The common form of an answer: one chunk, then the end. For example, Answer(Int32Bytes(2)) is
    // the reply that hands out object number 2.
    static std::vector<std::string> Answer(const std::string& chunk) { return {chunk, "end"}; }
    // An answer without any chunk, from methods without a result as well as from those whose
    // result is an empty text or no bytes.
    static const std::vector<std::string>& End() {
        static const std::vector<std::string> end{"end"};
        return end;
    }
};

// Counted windows-1251 string.
std::string StubsS(std::string_view utf8) {
    // The count is that of the windows-1251 bytes and has to be taken after the conversion. "Иван"
    // is 8 bytes in UTF-8 but is sent as 04 00 00 00 and 4 bytes.
    const std::string bytes = Utf8ToCp1251(utf8);
    return Int32Bytes(static_cast<int32_t>(bytes.size())) + bytes;
}

TEST_F(KorvoServerStubsTest, EveryMethodOfTheNineInterfacesReachesItsObjectAndAnswersTheProxy) {
    TStubsProxies p;
    // The client uses the same queue as the server, so one pumped thread drives both ends of the
    // connection.
    p.Client = ComPtr<TOrbClient>(new TOrbClient(&queue));
    p.Client->SetHost("127.0.0.1:" + std::to_string(server.ListeningPort()));
    p.Client->Connect();
    size_t methods = 0;
    for (const TStubsCase& c : StubsCases()) {
        SCOPED_TRACE(c.Method);
        // Taken before the call starts, so the row is checked against its own record and not
        // against the total.
        const size_t before = records.size();
        // While the call runs, this thread leaves p alone and just pumps; the two never use the
        // proxies at the same time.
        auto done = std::async(std::launch::async, [&] { c.Call(p); });
        // Shutdown does not wait for the server: its record comes later.
        const size_t expected = before + (c.Method.empty() ? 0 : 1);
        // Both conditions are needed: the end of the call shows that the proxy has its answer, the
        // record shows that the object was reached.
        ASSERT_TRUE(PumpUntil(queue, [&] {
            return done.wait_for(0s) == std::future_status::ready && records.size() >= expected;
        }));
        done.get();
        // Exactly one record: a call that is sent twice or that triggers another method fails
        // here.
        ASSERT_EQ(records.size(), expected);
        if (c.Method.empty()) continue;
        EXPECT_EQ(records.back(), (TStubsRecord{c.Method, c.Args}));
        ++methods;
    }
    // Every row of every interface was called once.
    size_t rows = 0;
    // The total comes from the interface tables themselves. A method added there without a row in
    // StubsCases makes the two numbers differ.
    for (const TKorvoInterfaceInfo& info : KorvoInterfaces)
        rows += info.Methods.size();
    EXPECT_EQ(methods, rows);

    // Replaces every proxy except the client with nothing. It runs on another thread because
    // dropping a proxy talks to the server, which needs this thread to pump.
    OffThread([&] { p = TStubsProxies{p.Client}; });
    p.Client->Disconnect();
    // No stub may be left once the proxies and the connection are gone; a missed release would
    // keep the list from becoming empty.
    ASSERT_TRUE(PumpUntil(queue, [&] { return server.Stubs().empty(); }));
}

TEST_F(KorvoServerStubsTest, AnObjectHandedOutTwiceKeepsItsNumberUntilBothReleases) {
    auto client = Connect();
    // The first object handed out on a new server gets number 2, and the following ones count up
    // from there: the database 3, the user manager 4.
    EXPECT_EQ(Call(*client, 1, 0, -1, "KorvoServer"), Answer(Int32Bytes(2)));
    EXPECT_EQ(Call(*client, 2, 2, 4, StubsS("{DB-1}") + StubsS("u") + StubsS("")), Answer(Int32Bytes(3)));
    // Method 2 of the database is GetUserManager. The second call returns the same number and
    // raises the hand-out count instead of making another stub.
    EXPECT_EQ(Call(*client, 3, 3, 2), Answer(Int32Bytes(4)));
    EXPECT_EQ(Call(*client, 4, 3, 2), Answer(Int32Bytes(4)));
    ASSERT_NE(server.FindStub(4), nullptr);
    EXPECT_EQ(server.FindStub(4)->HandOutCount(), 2);
    EXPECT_EQ(server.FindStub(4)->ClassName(), "TKorvoServerUserManagerStub");
    // The object keeps its own list of stubs, and it too has just one entry after two hand-outs.
    EXPECT_EQ(db->Users->Stubs().size(), 1u);

    // Lowers the count from 2 to 1. The stub stays, as the next call shows by getting the
    // notification subject 6.
    EXPECT_EQ(Call(*client, 5, 4, -1), End());
    EXPECT_EQ(Call(*client, 6, 4, 1), Answer(Int32Bytes(6))); // still usable
    // The second release brings the count to 0 and removes the stub from the server as well as
    // from the object.
    EXPECT_EQ(Call(*client, 7, 4, -1), End());
    EXPECT_EQ(server.FindStub(4), nullptr);
    EXPECT_TRUE(db->Users->Stubs().empty());
    // Releasing a number that is gone gives the same error as calling a method on it, so a release
    // too many is reported and does no harm to other objects.
    EXPECT_EQ(Call(*client, 8, 4, -1), Error("Object request error: object stub not found"));
    EXPECT_EQ(Call(*client, 9, 4, 1), Error("Object request error: object stub not found"));
}

TEST_F(KorvoServerStubsTest, MethodNumbersOutsideATableAndOtherClassNamesAreRefused) {
    auto client = Connect();
    EXPECT_EQ(Call(*client, 1, 0, -1, "KorvoServer"), Answer(Int32Bytes(2)));
    EXPECT_EQ(Call(*client, 2, 2, 4, StubsS("d") + StubsS("u") + StubsS("p")), Answer(Int32Bytes(3)));
    // GetAdmin takes its password as the whole body, without a count, unlike the three counted
    // strings of AttachDb above. The administration object gets number 4.
    EXPECT_EQ(Call(*client, 3, 2, 6, "pw"), Answer(Int32Bytes(4)));
    const std::string invalid = "Object request error: invalid method number";
    // The cases lie on both sides of the tables: the root ends at 8 and the database at 29, and 0
    // is no method. -2 shows that just -1 has the meaning of a release. In the administration
    // table 6 and 7 are refused although 9 is in use, so a table can have gaps.
    const struct {
        int32_t Object;
        int32_t Method;
    } refused[] = {{2, 0}, {2, 9}, {2, 1000}, {2, -2}, {4, 6}, {4, 7}, {4, 13}, {3, 30}, {3, 0}};
    int32_t sequence = 10;
    for (const auto& r : refused) {
        SCOPED_TRACE(testing::Message() << r.Object << "." << r.Method);
        EXPECT_EQ(Call(*client, ++sequence, r.Object, r.Method), Error(invalid));
    }
    // The name has to match exactly: other letter case, an added letter and an empty name are all
    // refused.
    for (const char* name : {"korvoserver", "", "KorvoServerX", "KORVOSERVER"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Call(*client, ++sequence, 0, -1, name), Error("Object creation error: invalid class name"));
    }
    // The objects saw only the three good calls.
    EXPECT_EQ(records.size(), 2u);
    // The connection still works after all these errors.
    EXPECT_EQ(Call(*client, ++sequence, 2, 1), Answer(Int32Bytes(5)));
}

TEST_F(KorvoServerStubsTest, AnswersAreTheRowsBytes) {
    auto client = Connect();
    EXPECT_EQ(Call(*client, 1, 0, -1, "KorvoServer"), Answer(Int32Bytes(2)));
    // Numbers are sent with the lowest byte first, so version 5 is 05 00 00 00.
    EXPECT_EQ(Call(*client, 2, 2, 1), Answer(HexString("05 00 00 00")));
    // A boolean takes a single byte and not four.
    EXPECT_EQ(Call(*client, 3, 2, 7), Answer(HexString("01")));
    // This and the next three calls fix the numbers used below: 3 is the database, 4 the
    // administration, 5 the user manager and 6 the storage.
    EXPECT_EQ(Call(*client, 4, 2, 4, StubsS("d") + StubsS("u") + StubsS("p")), Answer(Int32Bytes(3)));
    EXPECT_EQ(Call(*client, 5, 2, 6, ""), Answer(Int32Bytes(4)));
    EXPECT_EQ(Call(*client, 6, 3, 2), Answer(Int32Bytes(5)));
    // The name is the whole body in windows-1251, four bytes without a count. The record checked
    // next holds it in UTF-8 again.
    EXPECT_EQ(Call(*client, 7, 3, 1, Utf8ToCp1251("Слои")), Answer(Int32Bytes(6)));
    EXPECT_EQ(records.back(), (TStubsRecord{"Db.GetStorage", {Variant("Слои")}}));

    // GetUser: one chunk of four counted strings, the last empty.
    EXPECT_EQ(Call(*client, 10, 5, 4, "U1"),
              Answer(StubsS("ivan") + StubsS("Иван Петров") + StubsS(StubsText) + HexString("00 00 00 00")));
    // GetLockInfo: state, count, user name.
    EXPECT_EQ(Call(*client, 11, 3, 19, "abc"), Answer(Int32Bytes(2) + Int32Bytes(3) + StubsS("Иван")));
    // The outputs are not part of the record; the resource id is the only argument noted.
    EXPECT_EQ(records.back(), (TStubsRecord{"Db.GetLockInfo", {Variant("abc")}}));
    // A raw string answer is the bytes alone; an empty one sends no chunk.
    EXPECT_EQ(Call(*client, 12, 3, 7), Answer("{DB-1}"));
    // GetConnParams returned an empty text. A client cannot tell this from a method without a
    // result and has to know the signature.
    EXPECT_EQ(Call(*client, 13, 3, 8), End());
    // GetData of the storage returned no bytes, which looks the same on the wire as the empty text
    // above.
    EXPECT_EQ(Call(*client, 14, 6, 4, "id"), End());
    // A raw body argument is the whole body, also when it looks counted.
    EXPECT_EQ(Call(*client, 15, 3, 17, Int32Bytes(1) + "x"), End());
    // The body is the five bytes 01 00 00 00 78. Read as a counted string it would give "x", but
    // all five have to arrive in the argument, the zero bytes included.
    EXPECT_EQ(records.back(), (TStubsRecord{"Db.Lock", {Variant(Int32Bytes(1) + "x")}}));
    // Streamed answers keep their chunks; no results write nothing.
    EXPECT_EQ(Call(*client, 16, 3, 29, "<r/>"), (std::vector<std::string>{"первый", "second", "end"}));
    // Commit has no result, so its answer is the end alone.
    EXPECT_EQ(Call(*client, 17, 3, 13), End());
    // Method 9 of the administration object is Shutdown. The fake merely notes it, so the answer
    // can still be awaited here.
    EXPECT_EQ(Call(*client, 18, 4, 9), End());
    EXPECT_EQ(records.back(), (TStubsRecord{"Admin.Shutdown", {}}));
}

TEST_F(KorvoServerStubsTest, AShortArgumentListFailsAndTheConnectionStaysUsable) {
    auto client = Connect();
    EXPECT_EQ(Call(*client, 1, 0, -1, "KorvoServer"), Answer(Int32Bytes(2)));
    // AttachDb reads three counted strings and gets one. The error arises while reading the
    // second.
    EXPECT_EQ(Call(*client, 2, 2, 4, StubsS("{DB-1}")), Error("Error unmarshaling: end of data reached"));
    EXPECT_EQ(Call(*client, 3, 2, 3, StubsS("{DB-1}") + StubsS("u")),
              Error("Error unmarshaling: end of data reached"));
    // All arguments are read before the object is called, so a short list never reaches it with
    // some of them missing.
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(Call(*client, 4, 2, 1), Answer(Int32Bytes(5)));
    // Still number 3: the failed AttachDb did not use up a number.
    EXPECT_EQ(Call(*client, 5, 2, 4, StubsS("{DB-1}") + StubsS("u") + StubsS("p")), Answer(Int32Bytes(3)));
}

// The stub of a bound object that lacks the interface is not made.
TEST_F(KorvoServerStubsTest, BindingNeedsTheStubsInterface) {
    const ComPtr<TStubsFakeAddons> addons(new TStubsFakeAddons(records, "Addons"));
    // The object implements IKorvoServerAddonData but the factory makes a stub for the modules.
    // The fake's GetInterface does not know that interface, and binding fails with this error.
    EXPECT_EQ(test::ErrorOf([&] {
                  server.GetStub(static_cast<IKorvoServerAddonData*>(addons.Get()), 1,
                                 MakeStub<TKorvoServerModulesStub>);
              }),
              "EIntfCastError: Interface not supported");
    // After the failure neither the server nor the object may still list the unfinished stub.
    EXPECT_TRUE(server.Stubs().empty());
    EXPECT_TRUE(addons->Stubs().empty());

    TOrbStub* const stub = server.GetStub(static_cast<IKorvoServerAddonData*>(addons.Get()), 1,
                                          MakeStub<TKorvoServerAddonDataStub>);
    // The cast is valid because the factory passed to GetStub made exactly this type.
    auto* const typed = static_cast<TKorvoServerAddonDataStub*>(stub);
    EXPECT_EQ(typed->BoundInterface(), static_cast<IKorvoServerAddonData*>(addons.Get()));
    // Unbinding clears the interface pointer and the object together and takes the stub off the
    // object's list. The server still has it, which is why it is released separately at the end.
    typed->SetObject(nullptr);
    EXPECT_EQ(typed->BoundInterface(), nullptr);
    EXPECT_EQ(stub->Object(), nullptr);
    EXPECT_TRUE(addons->Stubs().empty());
    server.ReleaseStubFully(stub);
}

// The data server's own root: exactly "KorvoServer" gives the server object
// through its stub.
TEST(KorvoServerRootStub, TheServerObjectAnswersThroughTheRootStub) {
    // Declared first, so the folder is deleted after everything that uses it has gone.
    test::TempDir dir;
    // Sends the common and the user data into the temporary folder, so the test does not depend on
    // the files of the machine or the user and leaves none there.
    test::ScopedEnv common{"KORVO_COMMON_DATA", dir / "common"};
    test::ScopedEnv userData{"XDG_DATA_HOME", dir / "user"};
    const std::string folder = dir / "cfg";
    std::filesystem::create_directories(folder);
    // With port 0 the system picks a free port, and ListeningPort tells which one. A fixed port
    // could be taken by another test.
    test::WriteFileBytes(folder + "/KorvoServer.cfg", "<config port=\"0\"/>");
    // The two logs belong to the whole process and not to the server. Their names are put back at
    // the end so that later tests do not write into the deleted folder.
    const std::string savedWorkLog = WorkLog().FileName();
    const std::string savedErrorLog = ErrorLog().FileName();
    TMessageQueue queue;
    // Outside the inner block, because the server refers to the configuration until it is
    // destroyed.
    const ComPtr<TProgConfig> config(new TProgConfig(folder, "Zendrax", "Korvo", "KorvoServer", false));
    {
        TKorvoServer server(*config, &queue);
        // Unlike the fixture, which calls SetActive, the real server is started through its server
        // object before the client connects.
        server.ServerObject().Start();
        RawClient client(queue, server.ListeningPort());
        // One small letter is enough to be refused, and the refused creation uses no number: the
        // next one still gets 2.
        EXPECT_EQ(KorvoServerStubsTest::Call(client, 1, 0, -1, "korvoServer"),
                  KorvoServerStubsTest::Error("Object creation error: invalid class name"));
        EXPECT_EQ(KorvoServerStubsTest::Call(client, 2, 0, -1, "KorvoServer"),
                  KorvoServerStubsTest::Answer(Int32Bytes(2)));
        EXPECT_EQ(server.FindStub(2)->ClassName(), "TKorvoServerStub");
        EXPECT_EQ(KorvoServerStubsTest::Call(client, 3, 2, 1),
                  KorvoServerStubsTest::Answer(HexString("05 00 00 00")));
        // No administration password is configured, so the answer is the byte 00.
        EXPECT_EQ(KorvoServerStubsTest::Call(client, 4, 2, 7), KorvoServerStubsTest::Answer(HexString("00")));
        EXPECT_EQ(KorvoServerStubsTest::Call(client, 5, 2, 4, StubsS("{none}") + StubsS("u") + StubsS("p")),
                  KorvoServerStubsTest::Error(AttachDbNotOpenText));
        // A server XML request streams its one answer document.
        const std::vector<std::string> params =
            KorvoServerStubsTest::Call(client, 6, 2, 8, "<GetServerParams/>");
        // Stops the test before params[0] and params[1] are read, since an error answer would have
        // a single element.
        ASSERT_EQ(params.size(), 2u);
        // The id is taken from the running server, so the check does not rest on a fixed value.
        EXPECT_NE(params[0].find("<Server ID=\"" + server.ServerObject().ServerID() + "\" Version=\"5\""),
                  std::string::npos)
            << params[0];
        EXPECT_EQ(params[1], "end");
    }
    // Called after the inner block has destroyed the client and the server, when nothing uses the
    // configuration any more.
    config->ReleaseLinks();
    WorkLog().SetFileName(savedWorkLog);
    ErrorLog().SetFileName(savedErrorLog);
}

} // namespace
} // namespace korvo
