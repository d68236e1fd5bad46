// The known databases, their add-on modules and the last logon in the
// configuration, and how a known database is reached on its server.
//
// TDbInfo::Connect:
// 1. the local port range and the server port of the desktop program
//    (ClientPortRange, DataServerPort);
// 2. a probing connection with keep-alive off (30000/10000 ms), which may
//    start the local server, and its root object;
// 3. a server version other than 5 is refused;
// 4. the server's parameters ("GetServerParams");
// 5. keep-alive on, time and interval: the configuration's root attributes
//    over the answer's attributes over true/30000/10000;
// 6. the working connection with these settings; the probe is released.
#include "remote/DbInfo.h"

#include <algorithm>
#include <exception>

#include "base/XStrUtils.h"
#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "remote/KorvoServerXMLRequests.h"

namespace korvo {
namespace {

// Ties the stored list of databases to live connections. The configuration is reached through a
// TGlobalConfigUpdate made inside the call, and with a null Root nothing is read or written. A
// list makes itself the owner of the items added to it, so a change reported by TDbInfo::Changed
// travels through the list's notify list to its own selfClient_, which saves the whole list.
// Attach and CheckAttach open a connection through Connect only when the caller's client is empty,
// so one client can serve both. The program-wide port settings are read at each Connect and must
// be set before it.
constexpr int32_t DbInfoServerVersion = 5;
constexpr int32_t DbInfoDefaultServerPort = 3060;
constexpr bool DbInfoDefaultKeepAlive = true;
constexpr int32_t DbInfoDefaultKeepAliveTime = 30000;
constexpr int32_t DbInfoDefaultKeepAliveInterval = 10000;
constexpr const char* DbInfoDefaultUser = "Администратор";
constexpr const char* DbInfoVersionMismatchText = "Версия Korvo несовместима с версией сервера данных";

// The "database" child of root whose "id" is dbId; made when canCreate.
TConfigElement* DbInfoModulesElement(TConfigElement& root, std::string_view dbId, bool canCreate) {
    // An empty dbId stands for the program-wide modules, which lie directly under root. With
    // canCreate false the result can be null: LoadFromConfig tests for that, while SaveToConfig
    // passes true and dereferences at once.
    if (dbId.empty()) return &root;
    return root.FindChild("database", {MakeConfigAttrValue("id", dbId)}, canCreate);
}

struct TDbInfoKeepAlive {
    bool On = DbInfoDefaultKeepAlive;
    int32_t Time = DbInfoDefaultKeepAliveTime;
    int32_t Interval = DbInfoDefaultKeepAliveInterval;
};

// The answer's attribute read by parse; defaultValue when it is absent or unreadable.
template <class T, class Parse>
T DbInfoAnswerValue(const TXmlDElement* answer, std::string_view name, T defaultValue, Parse parse) {
    // Testing for the attribute first keeps an absent one from reaching parse as an empty text.
    if (!answer || !answer->GetAttributeNode(name)) return defaultValue;
    try {
        return parse(answer->GetAttributeDef(name, ""), defaultValue);
    } catch (const Exception&) {
        return defaultValue;
    }
}

// The answer's attributes over the defaults, then the configuration's over those.
TDbInfoKeepAlive ResolveDbInfoKeepAlive(const TXmlDElement* answer) {
    // Each step passes the value found so far as the next fallback. With keep-alive-time 60000 in
    // the answer and 20000 in the configuration the result is 20000; without the configuration's
    // it is 60000, and without both 30000.
    TDbInfoKeepAlive result;
    result.On = DbInfoAnswerValue(answer, "keep-alive", result.On, XStrToBoolDef);
    result.Time = DbInfoAnswerValue(answer, "keep-alive-time", result.Time, XStrToIntDef);
    result.Interval = DbInfoAnswerValue(answer, "keep-alive-interval", result.Interval, XStrToIntDef);
    const TGlobalConfigUpdate update;
    if (update.Root) {
        result.On = update.Root->GetBool("keep-alive", result.On);
        result.Time = update.Root->GetInt("keep-alive-time", result.Time);
        result.Interval = update.Root->GetInt("keep-alive-interval", result.Interval);
    }
    return result;
}

} // namespace

// ---- TModuleInfo

TModuleInfo::TModuleInfo(std::string_view name, bool active, std::string_view clsId)
    : Name(name), ClsID(clsId), Active(active) {}

// The base is default-constructed instead of copied, so the copy takes over nothing of the other
// object's TRefObject state.
TModuleInfo::TModuleInfo(const TModuleInfo& other)
    : TRefObject(), Name(other.Name), ClsID(other.ClsID), Active(other.Active) {}

TModuleInfo::TModuleInfo(const TConfigElement& element)
    : Name(), ClsID(element.GetStr("clsid", "")), Active(element.GetBool("active", true)) {
    // Name is declared before ClsID and so is initialized first; the fallback to ClsID has to wait
    // for the body, where ClsID already has its value.
    Name = element.GetStr("name", ClsID);
}

void TModuleInfo::SaveToElement(TConfigElement& element) const {
    element.SetStr("clsid", ClsID);
    element.SetStr("name", Name);
    element.SetBool("active", Active);
}

// ---- TModuleList

TModuleInfo* TModuleList::GetItem(int index) const {
    // The cast is unchecked, so whatever is added to this list must be a TModuleInfo.
    return static_cast<TModuleInfo*>(Get(index));
}

void TModuleList::LoadFromElement(const TConfigElement& element) {
    Clear();
    for (int i = 0; i < element.ChildCount(); ++i) {
        const TConfigElement* child = element.GetChild(i);
        // Other children are passed over, since under the root the modules stand beside the
        // "database" and "logon" elements.
        if (child->Name() == "addon") Add(new TModuleInfo(*child));
    }
}

void TModuleList::SaveToElement(TConfigElement& element) const {
    // Only "addon" children go, so saving the program-wide modules leaves the databases and the
    // last logon under the same root alone.
    element.RemoveChildren("addon");
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->SaveToElement(*element.AddChild("addon"));
}

void TModuleList::LoadFromConfig(std::string_view dbId) {
    // Clearing before the tests means a missing configuration or "database" element gives an empty
    // list, not the modules of the database loaded before.
    Clear();
    const TGlobalConfigUpdate update;
    if (!update.Root) return;
    if (const TConfigElement* element = DbInfoModulesElement(*update.Root, dbId, false)) LoadFromElement(*element);
}

void TModuleList::SaveToConfig(std::string_view dbId) const {
    const TGlobalConfigUpdate update;
    // TDbInfoList::Save rebuilds the "database" elements from its items, so modules written here
    // outlast it only if the matching item also has them in Modules().
    if (update.Root) SaveToElement(*DbInfoModulesElement(*update.Root, dbId, true));
}

std::string GetModuleLocation(const TModuleInfo& module) {
    const std::string key = "CLSID\\" + module.ClsID;
    // The first key that exists decides. If its value can't be read the result is empty, and
    // LocalServer32 is not tried after an InprocServer32 that exists.
    for (const char* server : {"\\InprocServer32", "\\LocalServer32"}) {
        if (!RegKeyExists(key + server)) continue;
        std::string path;
        if (!RegReadString(key + server, path)) return {};
        try {
            return ToLongPathName(path);
        } catch (const std::exception&) {
            return {};
        }
    }
    return {};
}

// ---- TDbInfo

TDbInfo::TDbInfo(std::string_view id) : ID(id), modules_(std::make_unique<TModuleList>()) {}

TDbInfo::~TDbInfo() = default;

// The module list is emptied but not destroyed, so Modules() can still be dereferenced afterwards.
void TDbInfo::ReleaseLinks() {
    if (modules_) modules_->Clear();
    extraInfo_.Reset();
    TRefObject::ReleaseLinks();
}

std::string TDbInfo::GetDisplayCaption() const {
    // Only an empty Server counts as local here; "localhost" is shown as a server name.
    return Server.empty() ? Caption + " (локально)" : Caption + " (на " + Server + ")";
}

void TDbInfo::LoadFromElement(const TConfigElement& element) {
    // Replaces the identifier given to the constructor. An absent attribute sets its field to
    // empty instead of keeping the old value, and no client is notified.
    ID = element.GetStr("id", "");
    Server = element.GetStr("server", "");
    Caption = element.GetStr("caption", "");
    RastersLocation = element.GetStr("rasters-location", "");
    modules_->LoadFromElement(element);
}

void TDbInfo::SaveToElement(TConfigElement& element) const {
    element.SetStr("id", ID);
    element.SetStr("server", Server);
    element.SetStr("caption", Caption);
    element.SetStr("rasters-location", RastersLocation);
    modules_->SaveToElement(element);
}

void TDbInfo::Changed() {
    // An item outside a list, such as a new one from FindOrMake, has no owner, and the call does
    // nothing. Set the fields first, because the save runs within this call.
    if (owner_) owner_->NotifyList().Notify(*owner_, this, dlcChanged);
}

bool TDbInfo::SameAs(const TDbInfo& other) const {
    // Caption and modules are left out, so two descriptions differing only in these count as the
    // same.
    return AnsiSameText(Server, other.Server) && AnsiSameText(ID, other.ID) &&
           AnsiSameText(RastersLocation, other.RastersLocation);
}

ComPtr<IKorvoClient> TDbInfo::Connect() const {
    const TPortRange localPorts = ClientPortRange();
    const int32_t port = DataServerPort();

    TDbInfoKeepAlive keepAlive;
    {
        const ComPtr<IKorvoServer> probe =
            ConnectKorvoServer(Server, port, localPorts, false, DbInfoDefaultKeepAliveTime,
                               DbInfoDefaultKeepAliveInterval);
        // The version is tested before the first XML request, so a server of another version is
        // never asked for its parameters.
        if (probe->GetVersion() != DbInfoServerVersion) throw Exception(DbInfoVersionMismatchText);
        TServerXMLRequest requests;
        requests.Init(probe.Get());
        // The temporary answer lives until the end of this statement, long enough for the raw
        // pointer; only plain values are carried out of the block.
        keepAlive = ResolveDbInfoKeepAlive(requests.GetServerParams().Get());
    }

    ComPtr<IKorvoClient> client;
    CreateKorvoClient(Server, port, localPorts, keepAlive.On, keepAlive.Time, keepAlive.Interval, true, client);
    return client;
}

void TDbInfo::CheckAttach(ComPtr<IKorvoClient>& client, std::string_view userName,
                          std::string_view password) const {
    // The new connection is stored in the caller's client before the logon is checked, so after a
    // refused password the next try can use it again. A client passed in is used as it is, without
    // comparing its server with Server.
    if (!client) client = Connect();
    client->CreateKorvoServer()->CheckAttachDb(ID, userName, password);
}

ComPtr<IKorvoServerDb> TDbInfo::Attach(ComPtr<IKorvoClient>& client, std::string_view productName,
                                       std::string_view userName, std::string_view password) {
    if (!client) client = Connect();
    const ComPtr<IKorvoServer> root = client->CreateKorvoServer();
    TServerXMLRequest requests;
    requests.Init(root.Get());
    try {
        // Dropped before the request, so a failed request leaves ExtraInfo nil and not an outdated
        // answer.
        extraInfo_.Reset();
        extraInfo_ = requests.GetExtraDbInformation(ID);
        const TXmlDElement* answer = extraInfo_ ? extraInfo_->GetDocumentElement() : nullptr;
        // The current caption is the fallback, so an answer without one causes no notification and
        // no save.
        const std::string caption = answer ? answer->GetAttributeDef("caption", Caption) : Caption;
        if (caption != Caption) {
            Caption = caption;
            // Runs inside the try block, so a std::exception raised while the list saves itself
            // does not stop the attach either.
            Changed();
        }
    } catch (const std::exception&) {
        // The extra information is best effort.
    }
    // A block of its own, so that a failure above does not keep the product name from being sent
    // before AttachDb.
    try {
        requests.PrepareConnection(productName);
    } catch (const std::exception&) {
        // So is the product name.
    }
    return root->AttachDb(ID, userName, password);
}

// ---- Notify lists

void TDbInfoListNotifyClient::Notify(TDbInfoList& list, TDbInfo* item, TDbInfoListChange code) {
    if (onNotify_) onNotify_(list, item, code);
}

void TDbInfoListNotifyList::Notify(TDbInfoList& list, TDbInfo* item, TDbInfoListChange code) {
    NotifyEach<TDbInfoListNotifyClient>(
        [&](TDbInfoListNotifyClient& client) { client.Notify(list, item, code); });
}

// ---- TDbInfoList

TDbInfoList::TDbInfoList()
    : TRefObjectList(false), selfClient_([](TDbInfoList& list, TDbInfo*, TDbInfoListChange code) {
          // Only dlcChanged saves. Load adds its items one by one, and saving on dlcAdded would
          // rewrite the configuration from a half-read list; AddAndSave and RemoveAndSave
          // therefore save explicitly.
          if (code == dlcChanged) list.Save();
      }) {
    notifyList_.AddClient(&selfClient_);
}

TDbInfoList::~TDbInfoList() {
    // Must happen here, while notifyList_ and this class's Notify still exist; in the base
    // destructor the override is no longer reached and the items would keep a dangling owner_.
    Clear();
}

TDbInfo* TDbInfoList::GetItem(int index) const {
    return static_cast<TDbInfo*>(Get(index));
}

void TDbInfoList::Notify(void* ptr, TListNotification action) {
    // The void pointer is first turned back into TObject and only then cast down, as a direct cast
    // could give a wrong address if the bases are laid out differently.
    auto* const item = static_cast<TDbInfo*>(static_cast<TObject*>(ptr));
    if (action == TListNotification::lnAdded) {
        TRefObjectList::Notify(ptr, action);
        // A null entry gets no owner and no notification.
        if (!item) return;
        item->owner_ = this;
        notifyList_.Notify(*this, item, dlcAdded);
        return;
    }
    // The item still lives while its clients hear of it; the list's reference goes after.
    if (item) {
        // Cleared before the clients are told, so a client calling Changed on the item during
        // dlcRemoved starts no save.
        item->owner_ = nullptr;
        notifyList_.Notify(*this, item, dlcRemoved);
    }
    TRefObjectList::Notify(ptr, action);
}

void TDbInfoList::Load() {
    Clear();
    const TGlobalConfigUpdate update;
    if (!update.Root) return;
    const std::unique_ptr<TConfigElementList> elements = update.Root->FindChildren("database");
    for (int i = 0; i < elements->Count(); ++i) {
        const ComPtr<TDbInfo> info(new TDbInfo("loading..."));
        // Filled before Add, so clients hearing dlcAdded see the stored values and not the
        // placeholder identifier.
        info->LoadFromElement(*elements->GetItem(i));
        Add(info.Get());
    }
}

void TDbInfoList::Save() const {
    const TGlobalConfigUpdate update;
    if (!update.Root) return;
    // Whatever the items do not hold is lost here, so Load has to come before the first Save: an
    // empty list would remove all stored databases.
    update.Root->RemoveChildren("database");
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->SaveToElement(*update.Root->AddChild("database"));
}

void TDbInfoList::AddAndSave(TDbInfo* info) {
    Add(info);
    Save();
}

void TDbInfoList::RemoveAndSave(TDbInfo* info) {
    // Keeps the item alive through both notifications and the save, even if the list held the last
    // reference.
    const ComPtr<TDbInfo> held(info);
    // Sent while the item is still listed and owned. Plain Remove or Clear gives only dlcRemoved.
    notifyList_.Notify(*this, info, dlcRemoving);
    Remove(info);
    Save();
}

int TDbInfoList::IndexOf(std::string_view id, std::string_view server) const {
    for (int i = 0; i < Count(); ++i) {
        const TDbInfo* info = GetItem(i);
        // Server is compared as text, so "srv" and "srv:3060" are two different entries.
        if (AnsiSameText(info->ID, id) && AnsiSameText(info->Server, server)) return i;
    }
    return -1;
}

ComPtr<TDbInfo> TDbInfoList::FindOrMake(std::string_view id, std::string_view server) const {
    const int index = IndexOf(id, server);
    // This is the listed object itself, not a copy, so edits to it show in the list.
    if (index >= 0) return ComPtr<TDbInfo>(GetItem(index));
    ComPtr<TDbInfo> info(new TDbInfo(id));
    info->Server = server;
    info->Caption = id;
    return info;
}

// ---- The last logon

TDbLogon ReadLastDbLogon() {
    TDbLogon logon;
    // Set before the configuration is tested, so the default user is there without one too.
    logon.User = DbInfoDefaultUser;
    const TGlobalConfigUpdate update;
    if (!update.Root) return logon;
    const TConfigElement* element = update.Root->ChildByName("logon", true);
    logon.ID = element->GetStr("id", "");
    logon.Server = element->GetStr("server", "");
    logon.User = element->GetStr("user", DbInfoDefaultUser);
    return logon;
}

void WriteLastDbLogon(const TDbLogon& logon) {
    const TGlobalConfigUpdate update;
    if (!update.Root) return;
    TConfigElement* element = update.Root->ChildByName("logon", true);
    element->SetStr("id", logon.ID);
    element->SetStr("server", logon.Server);
    element->SetStr("user", logon.User);
}

// ---- Connection settings

namespace {

TPortRange& ProgramClientPortRange() {
    // A function-local static is built on first use, so it is ready even for callers running
    // during static initialization.
    static TPortRange range;
    return range;
}

int32_t& ProgramDataServerPort() {
    static int32_t port = DbInfoDefaultServerPort;
    return port;
}

} // namespace

TPortRange ClientPortRange() {
    return ProgramClientPortRange();
}

void SetClientPortRange(const TPortRange& range) {
    ProgramClientPortRange() = range;
}

int32_t DataServerPort() {
    return ProgramDataServerPort();
}

void SetDataServerPort(int32_t port) {
    ProgramDataServerPort() = port;
}

int32_t ReadClientServerPort(const TConfigElement& root) {
    std::string value;
    // The switch wins even when unreadable: "abc" gives 3060 although server-port says 4000.
    // Without the switch, an absent server-port and a port of 3070 give 3070.
    if (GetCmdLineSwitchValue("port", value)) return StrToIntDef(value, DbInfoDefaultServerPort);
    return root.GetInt("server-port", root.GetInt("port", DbInfoDefaultServerPort));
}

std::chrono::milliseconds ReadClientConnectTimeout(const TConfigElement& root) {
    const int32_t timeout =
        root.GetInt("connect-timeout", static_cast<int32_t>(DefaultConnectTimeout.count()));
    // A negative setting becomes 0, so -1 acts like 0.
    return std::chrono::milliseconds{std::max(timeout, 0)};
}

} // namespace korvo
