// The databases a user has opened before, the last logon and the add-on
// modules chosen for each database, kept in the program's configuration
// (GlobalProgConfig; without one the lists load empty and save nothing):
//   <config keep-alive=".." keep-alive-time=".." keep-alive-interval="..">
//     <database id=".." server=".." caption=".." rasters-location="..">
//       <addon clsid=".." name=".." active="1"/> ...
//     </database> ...
//     <addon .../> ...                    the program-wide modules
//     <logon id=".." server=".." user=".."/>
//   </config>
// A TDbInfo also reaches its database: it connects to the data server that
// holds it (checking the server's version), checks a logon and attaches the
// database for the desktop program's database object.
//
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/AClasses.h"
#include "base/AXmlDom.h"
#include "base/ProgConfigs.h"
#include "base/RefObjects.h"
#include "remote/KorvoClient.h"

namespace korvo {

class TDbInfoList;

// ---- Add-on modules

class TModuleInfo : public TRefObject {
public:
    TModuleInfo(std::string_view name, bool active, std::string_view clsId);
    explicit TModuleInfo(const TModuleInfo& other);
    // "clsid" (default empty), "name" (default the clsid), "active" (default true).
    explicit TModuleInfo(const TConfigElement& element);

    // Writes "clsid", "name" and "active".
    void SaveToElement(TConfigElement& element) const;

    std::string Name;
    std::string ClsID; // the add-on's class identifier as text
    bool Active = true;

protected:
    ~TModuleInfo() override = default;
};

// Owns its modules.
class TModuleList : public TRefObjectList {
public:
    TModuleList() : TRefObjectList(true) {}

    // Raises EListError for an index out of range.
    TModuleInfo* GetItem(int index) const;

    // Empties the list, then reads the "addon" children of element.
    void LoadFromElement(const TConfigElement& element);
    // Replaces the "addon" children of element by the modules, in order.
    void SaveToElement(TConfigElement& element) const;
    // The "addon" children of the "database" element whose "id" is dbId
    // (none when there is no such element), or of the root for an empty dbId.
    void LoadFromConfig(std::string_view dbId);
    // The same element, made when missing.
    void SaveToConfig(std::string_view dbId) const;
};

// The module's file: the default value of "CLSID\<id>\InprocServer32", else
// of "CLSID\<id>\LocalServer32", in the registry stand-in, as a long path;
// empty when neither key exists.
std::string GetModuleLocation(const TModuleInfo& module);

// ---- Known databases

class TDbInfo : public TRefObject {
public:
    // Caption, server and raster folder empty; no modules.
    explicit TDbInfo(std::string_view id);

    void ReleaseLinks() override;

    TDbInfoList* Owner() const noexcept { return owner_; }
    TModuleList& Modules() const noexcept { return *modules_; }
    // The last answer to "GetExtraDbInformation"; nil before.
    TXmlDDocument* ExtraInfo() const noexcept { return extraInfo_.Get(); }

    std::string ID;
    std::string Caption;
    // Host, optionally ":" and a port; empty for the local machine.
    std::string Server;
    std::string RastersLocation;

    // Caption + " (на <server>)", or Caption + " (локально)" without a server.
    std::string GetDisplayCaption() const;
    // The attributes and "addon" children of one "database" element.
    void LoadFromElement(const TConfigElement& element);
    void SaveToElement(TConfigElement& element) const;
    // Tells the owner's clients (code 0); the owner then saves itself.
    void Changed();
    // Server, ID and RastersLocation equal by the windows-1251 case rules.
    bool SameAs(const TDbInfo& other) const;

    // A working connection to the database's server at DataServerPort (see
    // DbInfo.cpp). Raises
    // "Версия Korvo несовместима с версией сервера данных" for a server of
    // another version; connection and server errors pass on.
    ComPtr<IKorvoClient> Connect() const;
    // Connect when client is nil, then the server's check of the logon.
    void CheckAttach(ComPtr<IKorvoClient>& client, std::string_view userName, std::string_view password) const;
    // Connect when client is nil; refreshes ExtraInfo and Caption (saved when
    // it changed) and tells the server productName, both best effort; then
    // the database logged on as userName.
    ComPtr<IKorvoServerDb> Attach(ComPtr<IKorvoClient>& client, std::string_view productName,
                                  std::string_view userName, std::string_view password);

protected:
    ~TDbInfo() override;

private:
    friend class TDbInfoList;

    TDbInfoList* owner_ = nullptr;
    std::unique_ptr<TModuleList> modules_;
    ComPtr<TXmlDDocument> extraInfo_;
};

// What happened to an item of a TDbInfoList.
enum TDbInfoListChange : uint8_t {
    dlcChanged = 0,
    dlcAdded = 1,
    dlcRemoving = 2,
    dlcRemoved = 3,
};

using TDbInfoListNotifyEvent = std::function<void(TDbInfoList& list, TDbInfo* item, TDbInfoListChange code)>;

class TDbInfoListNotifyClient : public TNotifyClient {
public:
    explicit TDbInfoListNotifyClient(TDbInfoListNotifyEvent onNotify, bool notifyLast = false)
        : TNotifyClient(notifyLast), onNotify_(std::move(onNotify)) {}

    // Calls the handler when it is set.
    virtual void Notify(TDbInfoList& list, TDbInfo* item, TDbInfoListChange code);

private:
    TDbInfoListNotifyEvent onNotify_;
};

class TDbInfoListNotifyList : public TNotifyList {
public:
    void AddClient(TDbInfoListNotifyClient* client) { TNotifyList::AddClient(client); }
    void Notify(TDbInfoList& list, TDbInfo* item, TDbInfoListChange code);
};

// Holds a reference on each item and is its Owner while it is in the list.
// Adding notifies code 1; removing or extracting clears Owner and notifies
// code 3. The list is a client of its own notify list and saves itself when
// an item changed (code 0).
class TDbInfoList : public TRefObjectList {
public:
    TDbInfoList();
    ~TDbInfoList() override;

    TDbInfoListNotifyList& NotifyList() noexcept { return notifyList_; }

    // Raises EListError for an index out of range.
    TDbInfo* GetItem(int index) const;
    // Empties the list and reads every "database" element.
    void Load();
    // Replaces every "database" element by the items, in order.
    void Save() const;
    void AddAndSave(TDbInfo* info);
    // Notifies code 2, removes (code 3), saves.
    void RemoveAndSave(TDbInfo* info);
    // The first item whose ID and Server equal these by the windows-1251
    // case rules; -1 when none.
    int IndexOf(std::string_view id, std::string_view server) const;
    using TRefObjectList::IndexOf;
    // The item of IndexOf; else a new unlisted description with the
    // identifier, the server and the identifier as its caption.
    ComPtr<TDbInfo> FindOrMake(std::string_view id, std::string_view server) const;

protected:
    void Notify(void* ptr, TListNotification action) override;

private:
    TDbInfoListNotifyList notifyList_;
    TDbInfoListNotifyClient selfClient_;
};

// ---- The last logon

struct TDbLogon {
    std::string ID;
    std::string Server;
    std::string User;
    std::string Password; // never stored: always empty when read
};

// From the "logon" element (made when missing); "user" defaults to "Администратор".
TDbLogon ReadLastDbLogon();
// Writes "id", "server" and "user"; the password is not written.
void WriteLastDbLogon(const TDbLogon& logon);

// ---- Connection settings

// The local port range of the program's connections (empty: any port); the
// desktop program's options set it.
TPortRange ClientPortRange();
void SetClientPortRange(const TPortRange& range);
// The data server's port of every connection the desktop program opens to a
// server named without a port: 3060 until the program's main block sets it
// (from ReadClientServerPort).
int32_t DataServerPort();
void SetDataServerPort(int32_t port);
// The data server's port: the command-line switch "port" (3060 when it is not
// a number), else the root attribute "server-port", whose default is "port",
// whose default is 3060.
int32_t ReadClientServerPort(const TConfigElement& root);
// The connect time-out of the program's connections: the root attribute
// "connect-timeout" in milliseconds (default 5000; 0: the system's own).
std::chrono::milliseconds ReadClientConnectTimeout(const TConfigElement& root);

} // namespace korvo
