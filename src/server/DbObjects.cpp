// The database object: creation of the managers, the three states, logon,
// the server binding, the connection records and the close timer.
#include "server/DbObjects.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "base/AXmlDom.h"
#include "base/ProgConfigs.h"
#include "db/SemDataServers.h"
#include "db/ZeDbManagers.h"
#include "db/ZeDbUtils.h"
#include "db/sqlite/SQLiteAuthorizers.h"
#include "base/LogFiles.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/ModuleLayouts.h"
#include "server/AddonDataManager.h"
#include "server/IDManagers.h"
#include "server/KorvoDbLogs.h"
#include "server/KorvoServerLogs.h"
#include "server/KorvoServerRemoteComputers.h"
#include "server/KorvoStorages.h"
#include "server/LockManagers.h"
#include "server/MapObjectManager.h"
#include "server/ModulesManager.h"
#include "server/NotifyManagers.h"
#include "server/ServerRights.h"
#include "server/UserManagers.h"
#include "server/WalCheckpointers.h"

namespace korvo {

namespace {

// Serves one database to many client connections over a single relational connection. SetState
// moves the object between its states, and short administrative operations raise the state under a
// TStateRestorer, which puts the old one back. AttachUser checks a password and leaves the user
// pending; the stub that is bound next reaches ConnectionAttached, which turns the pending user
// into a connection record. Writes pass GuardWrite, which lets them through, refuses them or parks
// them while another connection holds gate_. Commit, rollback, a lost client and a server abort
// meet in EndTransaction, while the installed rights checks ask RightsUser for the caller at the
// moment of each call.
constexpr uintptr_t DbCloseTimerId = 1;
// The keys of the parameters that reach the managers besides the driver's own.
constexpr const char* DbObjectOptionKeys[] = {"READONLY",       "LOCALFOLDER",     "RASTERSFOLDER",
                                              "LEFTQUOTEMARK",  "RIGHTQUOTEMARK",  "COMMAND_TIMEOUT",
                                              "CONNECTION_TIMEOUT"};

// The sector cache of the "Sectors" storage.
TSectorsData* DbObjectSectorsOf(const TStorageObjectList& storages) {
    // The storages are told apart by their dynamic type, not by name; the first TSectorStorage
    // wins. Without one the map-object manager is constructed with a null pointer.
    for (size_t i = 0; i < storages.Count(); ++i)
        if (auto* sectors = dynamic_cast<TSectorStorage*>(&storages.Get(i))) return &sectors->SectorsData();
    return nullptr;
}

} // namespace

// Puts back the state found at construction unless told the work succeeded;
// a failure of the restore itself does not hide the first one.
class TDbObject::TStateRestorer {
public:
    // The state is noted here, so the object must be created before the EnsureState it is to undo.
    // For a database found closed (0) and raised to 1, the restore goes back to 0; for one found
    // open (2) it changes nothing.
    explicit TStateRestorer(TDbObject& db) : db_(db), state_(db.state_) {}
    ~TStateRestorer() {
        if (done_) return;
        // The destructor may run while another exception unwinds the stack, and a second one
        // leaving it would end the process.
        try {
            db_.SetState(state_);
        } catch (...) {
        }
    }
    // Puts the state back now; a failure is raised.
    void Restore() {
        // Set before the attempt: if SetState raises, the destructor that follows does not try the
        // same change again.
        done_ = true;
        db_.SetState(state_);
    }

private:
    TDbObject& db_;
    uint8_t state_;
    bool done_ = false;
};

// Ends the data transaction when it goes, however the commit or rollback went.
class TDbObject::TTransactionEnd {
public:
    explicit TTransactionEnd(TDbObject& db) : db_(db) {}
    ~TTransactionEnd() { db_.EndTransaction(); }
    // A copy would end the same transaction a second time when it went.
    TTransactionEnd(const TTransactionEnd&) = delete;
    TTransactionEnd& operator=(const TTransactionEnd&) = delete;

private:
    TDbObject& db_;
};

TDbObject::TDbObject(TOrbServer& server, TMessageQueue& queue, TCacheCoordinator* coordinator,
                     TKorvoServerLogManager& serverLogs, ComPtr<IConnParams> params, std::string caption,
                     std::string dbId, std::string serverId, TStateChanged onStateChanged,
                     const TConfigElement* config)
    : server_(server), queue_(queue), coordinator_(coordinator), params_(std::move(params)), caption_(std::move(caption)),
      dbId_(std::move(dbId)), serverId_(std::move(serverId)),
      timerWindow_(queue, [this](uint32_t msg, WPARAM wParam, LPARAM) -> LRESULT {
          // The window may receive other messages and timers; the identifier picks out the close
          // timer.
          if (msg == WM_TIMER && wParam == DbCloseTimerId) CloseTimerFired();
          return 0;
      }),
      gate_(queue, [this](TDataTransactionGate::TEnd end) { TransactionEndedByServer(end); }) {
    db_ = GetZeDbManager()->OpenDatabase(params_->ToDriverXml(), false);
    // The guard can be set only on the concrete driver class, hence the cast. From here on the
    // writes through this connection ask the gate first.
    if (auto* guarded = dynamic_cast<TZeDb*>(db_.Get())) guarded->SetWriteGuard([this] { GuardWrite(); });

    ids_ = std::make_unique<TIDManager>();
    // The holder cannot have an identifier stored outside its transaction
    // now; another connection waits for the transaction's end.
    ids_->SetReserveSpent([this] {
        if (!gate_.Holds(server_.CurrentConnectionID())) GuardWrite();
    });
    // The managers get the address of connections_, not a copy, so they see records added and
    // removed later.
    locks_ = std::make_unique<TLockManager>(&server_, &connections_);
    dbLogs_ = std::make_unique<TKorvoDbLogManager>(serverLogs, dbId_);
    notify_ = std::make_unique<TNotifyManager>(server_, *dbLogs_, connections_, &queue_);
    users_ = ComPtr<TUserManager>(
        new TUserManager(CallerConnectionOf(server_), connections_, *ids_, *notify_, locks_.get()));
    addonData_ = ComPtr<TAddonDataManager>(new TAddonDataManager(*notify_));
    modules_ = ComPtr<TModulesManager>(new TModulesManager(*notify_));
    CreateSystemStorages(storages_, *ids_, *locks_, *users_, *notify_);
    // Must follow CreateSystemStorages: the sector cache is looked up in the filled list.
    mapObjects_ = ComPtr<TMapObjectManager>(new TMapObjectManager(DbObjectSectorsOf(storages_), *locks_, *notify_));

    // Subject numbers follow the order of registration, so moving these lines, or the creation of
    // a manager above them, would change the numbers.
    sysCommandSubject_ = notify_->RegisterSubject("SysCommand");
    sysBroadcastSubject_ = notify_->RegisterSubject("SysBroadcastMessage");
    sysDbTableSubject_ = notify_->RegisterSubject("SysDbTable");

    semData_ = ComPtr<TSemDataServer>(new TSemDataServer(
        coordinator_,
        [this](int32_t code, const std::string& semTableId, const TDbTableChangeArray& changes, uint32_t sender,
               const std::string& table) { PublishTableChange(code, semTableId, changes, sender, table); },
        [this] { return GenerateID(); },
        [this](const std::string& layerId) { return mapObjects_->GetLayerObjectIDs(layerId); }));
    semData_->SetWriteGuard([this] { GuardWrite(); });
    // What another connection's transaction would take along waits for its end.
    dbLogs_->SetHold([this] {
        const std::optional<int32_t> holder = gate_.Holder();
        return holder && *holder != server_.CurrentConnectionID();
    });
    rights_ = std::make_unique<TServerRights>(*users_, storages_);
    writeRules_ = std::make_unique<TServerWriteRules>(*rights_);
    // Needs the storages, the modules manager and the map-object manager to exist, since the
    // checks are set on them directly. The rules themselves are reached only when a check runs.
    InstallWriteChecks();
    remoteComputer_ = ComPtr<TKorvoServerRemoteComputerObject>(
        new TKorvoServerRemoteComputerObject(CallerConnectionOf(server_), nullptr, true));
    extraInfo_ = ComPtr<TXmlDDocument>(new TXmlDDocument);
    extraInfo_->AppendChild(new TXmlDElement("ExtraDbInformation"));
    onStateChanged_ = std::move(onStateChanged);
    if (config)
        for (int i = 0; i < config->ChildCount(); ++i) ExtraInfo().AppendChild(config->GetChild(i)->ToXml().Get());
}

TDbObject::~TDbObject() {
    // Closing can raise, and nothing may leave a destructor. The base and the managers are still
    // whole here, so the ordinary way down through SetState can be used.
    try {
        if (state_ != StateClosed) SetState(StateClosed);
    } catch (...) {
    }
    // The timer may still be running after the last connection went, and its handler refers to
    // this object.
    timerWindow_.KillTimer(DbCloseTimerId);
}

bool TDbObject::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IKorvoServerDb>::value) {
        *object = static_cast<IKorvoServerDb*>(this);
        return true;
    }
    return TOrbObject::GetInterface(iid, object);
}

void TDbObject::ReleaseLinks() {
    // Emptied first: a state change made later, such as the one in the destructor, then no longer
    // calls out to the owner.
    onStateChanged_ = {};
    adminRights_ = {};
    if (mapObjects_) {
        mapObjects_->Detach();
        mapObjects_->ReleaseLinks();
    }
    for (size_t i = 0; i < storages_.Count(); ++i) storages_.Get(i).Detach();
    if (modules_) modules_->ReleaseLinks();
    // The checks capture this object; an empty set drops those closures.
    if (mapObjects_) mapObjects_->SetWriteChecks({});
    if (addonData_) addonData_->ReleaseLinks();
    if (users_) users_->ReleaseLinks();
    if (remoteComputer_) remoteComputer_->ReleaseLinks();
    TOrbObject::ReleaseLinks();
}

// ---- states

void TDbObject::SetState(uint8_t target) {
    // Asking for the present state does nothing and notifies nobody. Otherwise the listener hears
    // once, after the last step: a change from 0 to 2 connects and opens but gives one
    // notification.
    if (state_ == target) return;
    switch (state_) {
    case StateClosed:
        // Connect sets state_ to 1 itself, before Open runs. Open may call SetState(StateClosed)
        // through CheckServerBinding, and with state_ still 0 that call would return at once and
        // leave the connection open.
        Connect();
        if (target == StateOpen) Open();
        break;
    case StateConnected:
        if (target == StateClosed) Disconnect();
        else Open();
        break;
    default:
        // An open database is always closed down to connected first; the connection goes only when
        // the target is 0.
        Close();
        if (target == StateClosed) Disconnect();
        break;
    }
    state_ = target;
    StateChanged();
}

void TDbObject::StateChanged() {
    if (onStateChanged_) onStateChanged_(*this);
}

void TDbObject::Connect() {
    // The text of an earlier failure must not outlive a new attempt; it is filled again only if
    // this one fails.
    lastError_.clear();
    try {
        db_->Open(params_->ToDriverXml());
        if (!db_->TableExists("KORVO_DBINFO")) throw Exception(DbInfoNotFoundText);
        if (params_->GetValue("ENGINE") == "SQLite") {
            // Triggers and views on the system tables are no server's.
            CheckSqliteSystemTables(*db_, IsProtectedSemTableName);
            // A change a client saw committed survives a crash of the server.
            if (params_->GetValue("READONLY") != "1") {
                db_->ExecSQL("PRAGMA journal_mode=WAL", false);
                db_->ExecSQL("PRAGMA synchronous=NORMAL", false);
                // The checkpointer keeps to this connection's lifetime: it exists only for a
                // writable SQLite database, and Disconnect destroys it before the connection
                // closes.
                checkpointer_ = std::make_unique<TWalCheckpointer>(*db_, params_->ToDriverXml());
            }
        }
        ReadDbInfo();
        // The managers read their options from the connection's own parameters, so the option keys
        // are copied there before any manager opens. A key that was not given is skipped and
        // leaves what the driver has.
        const ComPtr<ISimpleParams> params = db_->GetConnectionParams();
        for (const char* key : DbObjectOptionKeys)
            if (params_->Exists(key)) params->SetAsString(Variant(key), params_->GetValue(key));
        ids_->Open(db_, *params);
        users_->Open(db_, *params);
        dbLogs_->LoadConfig();
        // The preference is read through the user manager, so this comes after its Open. The
        // binding is only noted here; Open judges it, which lets administrative operations connect
        // to a database bound to another server.
        boundServerId_ = users_->ReadGlobalPref(ServerBindingPrefKey, "");
        // Set only when every step has succeeded. A failure before this goes through Disconnect,
        // which leaves state 0.
        state_ = StateConnected;
        openTime_ = Now();
    } catch (const std::exception& e) {
        lastError_ = e.what();
        Disconnect();
        throw;
    }
}

void TDbObject::ReadDbInfo() {
    const ComPtr<IZeDbCursor> cursor = db_->ExecSQL("SELECT DBID, DBCAPTION FROM KORVO_DBINFO", false);
    // An empty info table is no error: the identifier and caption given to the constructor stay.
    // Otherwise the first row replaces both.
    if (cursor->Eof()) return;
    dbId_ = cursor->GetAsString(0, "");
    caption_ = cursor->GetAsString(1, "");
    ExtraInfo().SetAttribute("caption", caption_);
}

void TDbObject::Disconnect() {
    // The checkpointer works on the database object, so it must be gone before the connection
    // closes.
    checkpointer_.reset();
    db_->Close();
    state_ = StateClosed;
    ids_->Close();
    users_->Close();
    openTime_ = 0;
}

void TDbObject::Open() {
    // Stays outside the try block. A refusal has already brought the database to state 0, and the
    // Close in the handler would set state_ back to 1 with no connection behind it.
    CheckServerBinding();
    try {
        const ComPtr<ISimpleParams> params = db_->GetConnectionParams();
        dbLogs_->Open(db_, params);
        remoteComputer_->AddAllowedFolder(params_->GetValue("RASTERSFOLDER"));
        addonData_->Open(db_, *params);
        modules_->Open(db_, *params);
        for (size_t i = 0; i < storages_.Count(); ++i) storages_.Get(i).Open(db_, *params);
        mapObjects_->Open(db_, *params);
        // Where the attribute data lie in the GIS database, its connection
        // serves them, and a data transaction holds both.
        if (SemDataInGisDatabase(ExtraInfo()))
            semData_->SetSharedConnection(GetSemConnectionText(), db_);
        else
            semData_->SetConnectionText(GetSemConnectionText());
        // The limits and the read-only flag are copied into the access rules here, which is why a
        // changed statement limit counts only from the next open.
        semData_->SetAccess(SemDataAccess());
        state_ = StateOpen;
    } catch (...) {
        // Some managers may not have been opened yet. Close asks Opened() of those that need it,
        // then leaves the state at connected, where Open began.
        Close();
        throw;
    }
}

void TDbObject::Close() {
    // Counting down keeps the index valid when closing a connection removes its record: with three
    // records the indexes are 2, 1, 0. With an empty list the test fails at once. Clients are
    // dropped while the managers they use are still open.
    for (size_t i = connections_.Count(); i-- > 0;) server_.CloseConnection(connections_.Get(i).Connection);
    if (mapObjects_->Opened()) mapObjects_->Close();
    for (size_t i = 0; i < storages_.Count(); ++i) storages_.Get(i).Close();
    dbLogs_->Close();
    if (modules_->Opened()) modules_->Close();
    if (addonData_->Opened()) addonData_->Close();
    // Open adds the rasters folder again, so without this a folder changed in between would stay
    // allowed beside the new one.
    remoteComputer_->ClearAllowedFolders();
    // The shared connection closes with the database.
    semData_->SetConnectionText(semData_->ConnectionText());
    state_ = StateConnected;
}

TClientSqlLimits ReadClientSqlLimits(const TConfigElement& root) {
    TClientSqlLimits limits;
    const auto read = [&root](std::string_view key, int32_t fallback) {
        // Zero is kept, since it means no bound, and only a negative value falls back. For the
        // budget, -1 gives 5000 ms, 0 gives no limit and 2000 gives 2000 ms.
        const int32_t value = root.GetInt(key, fallback);
        return value < 0 ? fallback : value;
    };
    limits.Budget = std::chrono::milliseconds(read(ClientSqlBudgetKey, int32_t(DefaultClientSqlBudget.count())));
    limits.TextLimit = read(ClientSqlTextLimitKey, DefaultClientSqlTextLimit);
    limits.ValueLimit = read(ClientSqlValueLimitKey, DefaultClientSqlValueLimit);
    limits.HeapLimit = read(ClientSqlHeapLimitKey, DefaultClientSqlHeapLimit);
    limits.GrowthLimit = read(ClientSqlGrowthLimitKey, DefaultClientSqlGrowthLimit);
    return limits;
}

// Writes are refused on a read-only database; the password digests are
// read by administrators only, the rows of an attribute table by those with
// its view right; a client's own SQL and the reading requests run under the
// client SQL limits; an answer, and a value a statement makes, fit one packet.
TSemDataAccess TDbObject::SemDataAccess() {
    TSemDataAccess access;
    access.ReadOnly = params_->GetValue("READONLY") == "1";
    access.StatementBudget = clientSqlLimits_.Budget;
    access.AnswerLimit = server_.MaxPacketLength();
    access.ClientTextLimit = clientSqlLimits_.TextLimit;
    access.ClientValueLimit = clientSqlLimits_.ValueLimit;
    access.StatementHeapLimit = clientSqlLimits_.HeapLimit;
    // What a user's own SQL added, counted for the database as a whole.
    access.GrowthLimit = clientSqlLimits_.GrowthLimit;
    // Returns the bytes the caller may still add, or -1 where no bound applies: for the server
    // itself or a limit of 0. With a limit of 268435456 and 268000000 already added, 435456
    // remain. An overrun is cut to 0, since a negative result would look like no bound.
    access.GrowthRoom = [this]() -> int64_t {
        const std::optional<std::string> user = RightsUser();
        if (!user || clientSqlLimits_.GrowthLimit <= 0) return -1;
        const auto added = clientSqlGrowth_.find(*user);
        return std::max<int64_t>(
            clientSqlLimits_.GrowthLimit - (added == clientSqlGrowth_.end() ? 0 : added->second), 0);
    };
    // The count belongs to the user, not the connection, so a new logon does not start it afresh.
    // A user's first entry starts at 0.
    access.Grown = [this](int64_t bytes) {
        if (const std::optional<std::string> user = RightsUser()) clientSqlGrowth_[*user] += bytes;
    };
    access.CheckTable = [readOnly = access.ReadOnly](const std::string&, bool writes) {
        if (writes && readOnly) throw Exception(DbReadOnlyText);
    };
    access.IsAdministrator = [this] {
        const TDbConnection* caller = connections_.Find(server_.CurrentConnectionID());
        return caller && users_->IsAdministrator(caller->UserID);
    };
    access.CallerName = [this] {
        const TDbConnection* caller = connections_.Find(server_.CurrentConnectionID());
        return caller ? caller->UserName : std::string();
    };
    // Turns the kind of write into the question the rules understand. The rules answer with a
    // refusal text, and an empty text means the write may go on; the server's own writes are not
    // asked about.
    access.CheckWrite = [this](const TSemTableWrite& write) {
        const std::optional<std::string> user = RightsUser();
        if (!user) return;
        std::string refusal;
        switch (write.Kind) {
        case TSemTableWriteKind::RowValues:
            refusal = writeRules_->AttributeTableRefusal(*user, write.Table, true, false);
            break;
        // Adding rows and clearing the table set both flags, while changing values sets only the
        // first.
        case TSemTableWriteKind::RowsAdded:
        case TSemTableWriteKind::Clear:
            refusal = writeRules_->AttributeTableRefusal(*user, write.Table, true, true);
            break;
        case TSemTableWriteKind::Structure:
            refusal = writeRules_->AttributeTableRefusal(*user, write.Table, false, false);
            break;
        case TSemTableWriteKind::Create:
            refusal = writeRules_->AttributeTableCreateRefusal(*user, write.LayerID, write.SemTableID);
            break;
        case TSemTableWriteKind::Drop:
            refusal = writeRules_->AttributeTableDropRefusal(*user, write.Table);
            break;
        }
        if (!refusal.empty()) throw Exception(refusal);
    };
    // The flag is reversed on the way: a ddl statement asks the same question as the Structure
    // case above (false, false), any other the same as RowValues (true, false).
    access.TableRefusal = [this](std::string_view table, bool ddl) {
        const std::optional<std::string> user = RightsUser();
        return user ? writeRules_->AttributeTableRefusal(*user, table, !ddl, false) : std::string();
    };
    access.ReadRefusal = [this](std::string_view table) {
        const std::optional<std::string> user = RightsUser();
        return user ? writeRules_->AttributeTableReadRefusal(*user, table) : std::string();
    };
    return access;
}

bool TDbObject::Owns(IUnknown* object) const {
    // The pointers are compared as IOrbObject, because one object has different addresses for its
    // different interfaces.
    const ComPtr<IOrbObject> asked = QueryInterfaceAs<IOrbObject>(object);
    if (!asked) return false;
    const IOrbObject* const managers[] = {this,           users_.Get(),     mapObjects_.Get(),
                                          modules_.Get(), addonData_.Get(), remoteComputer_.Get()};
    if (std::find(std::begin(managers), std::end(managers), asked.Get()) != std::end(managers)) return true;
    for (size_t i = 0; i < storages_.Count(); ++i)
        if (static_cast<const IOrbObject*>(&storages_.Get(i)) == asked.Get()) return true;
    return false;
}

std::optional<std::string> TDbObject::RightsUser() const {
    const int32_t caller = server_.CurrentConnectionID();
    // Callers must test the optional, not the string: no value skips the rights rules, while an
    // empty identifier is still put through them.
    if (caller == 0) return std::nullopt;
    const TDbConnection* record = connections_.Find(caller);
    return record ? record->UserID : std::string();
}

void TDbObject::InstallWriteChecks() {
    for (size_t i = 0; i < storages_.Count(); ++i) {
        TStorageObject& storage = storages_.Get(i);
        // The name is copied into the closure, but the user is looked up at each call, so one
        // installed check serves every connection.
        storage.SetWriteCheck([this, name = storage.StorageName()](TStorageWrite write, std::string_view id,
                                                                   std::span<const uint8_t> record) {
            if (const std::optional<std::string> user = RightsUser())
                writeRules_->CheckStorageWrite(*user, name, write, id, record);
        });
        // Called for a read to produce the check of its records; an empty result means that
        // nothing needs checking, as for the server and administrators.
        storage.SetReadCheck([this, name = storage.StorageName()]() -> TStorageReadCheck {
            const std::optional<std::string> user = RightsUser();
            if (!user || rights_->IsAdministrator(*user)) return {};
            // The user is fixed when the read begins. The memo is shared, so copies of this
            // closure keep using the same remembered answers instead of starting over for each
            // record.
            return [this, name, user = *user,
                    memo = std::make_shared<TServerWriteRules::TMapReadMemo>()](std::string_view id) {
                return writeRules_->StoredMapReadRefusal(user, name, id, memo.get());
            };
        });
    }
    modules_->SetWriteCheck([this](std::string_view owner, std::string_view module,
                                   std::optional<std::span<const uint8_t>> data) {
        const std::optional<std::string> user = RightsUser();
        if (!user) return;
        // The folder tree written again as stored changes nothing (a client
        // sends it after a module's rename): no right is needed for that.
        if (data && IsModulesLayoutKey(module)) {
            const std::vector<uint8_t> stored = modules_->Get(owner, module);
            // Equal bytes alone do not prove that anything is stored, as an empty value could
            // compare equal to nothing; IsExists settles that.
            if (std::ranges::equal(stored, *data) && modules_->IsExists(owner, module)) return;
        }
        // An empty module name hands the rule the identifiers of the owner's modules; a named
        // module needs no list.
        writeRules_->CheckModuleWrite(*user, owner, module,
                                      module.empty() ? modules_->ModuleIDs(owner) : std::vector<std::string>());
    });
    // Here true means allowed, unlike the refusal checks, where an empty text does.
    modules_->SetReadCheck([this](std::string_view owner, std::string_view module) {
        const std::optional<std::string> user = RightsUser();
        return !user || rights_->MayReadModule(*user, owner, module);
    });
    TMapObjectWriteChecks checks;
    checks.LayerRefusal = [this](const TBinId& layer) {
        const std::optional<std::string> user = RightsUser();
        return user ? writeRules_->LayerObjectsRefusal(*user, BinIdToStr(layer)) : std::string();
    };
    checks.SectorRefusal = [this](std::string_view sector) {
        // Rights belong to layers, so a sector is first traced to its layer through the LAYERID
        // field of its record.
        const std::optional<std::string> user = RightsUser();
        const std::string layer = rights_->Field("Sectors", sector, "LAYERID");
        if (!user || !rights_->Exists("Layers", layer)) return std::string();
        return writeRules_->LayerObjectsRefusal(*user, layer);
    };
    checks.LayerReadRefusal = [this](const TBinId& layer) {
        const std::optional<std::string> user = RightsUser();
        return user ? writeRules_->LayerObjectsReadRefusal(*user, BinIdToStr(layer)) : std::string();
    };
    checks.SectorReadRefusal = [this](std::string_view sector) {
        const std::optional<std::string> user = RightsUser();
        return user
                   ? writeRules_->LayerObjectsReadRefusal(*user, rights_->Field("Sectors", sector, "LAYERID"))
                   : std::string();
    };
    mapObjects_->SetWriteChecks(std::move(checks));
}

// ---- logon

std::string TDbObject::Logon(const std::string& userName, const std::string& password, bool sessionCheck) {
    TStateRestorer restorer(*this);
    EnsureState(StateConnected);
    // An unknown name and a wrong password raise the same exception, so the answer does not tell
    // which of the two was wrong.
    const TUserInfo* user = users_->FindUserByName(userName);
    if (!user || !PasswordsMatch(user->Password, MakePasswordDigest(password)))
        throw ELogonRefused(LogonRefusedText);
    // Copied because the restore below may close the user manager, after which the pointer to its
    // entry must not be used.
    const std::string userId = user->ID;
    // The first record of the same user settles the matter, since the right is the same for all of
    // them. With attached users A, B, A and a logon of A, the right is asked once, at index 0.
    // Without sessionCheck the loop does not start.
    for (size_t i = 0; sessionCheck && i < connections_.Count(); ++i) {
        if (connections_.Get(i).UserID != userId) continue;
        if (!users_->CheckRights(userId, "NOID", "NOID", DbMultipleLogonRight)) throw Exception(UserAttachedText);
        break;
    }
    restorer.Restore();
    return userId;
}

void TDbObject::CheckLogon(const std::string& userName, const std::string& password) {
    CheckServerBinding();
    TStateRestorer restorer(*this);
    // Raised here so that Logon finds the database already connected and its own restorer leaves
    // it so; the outer restorer then brings back the state the caller had.
    EnsureState(StateConnected);
    Logon(userName, password, false);
    restorer.Restore();
}

void TDbObject::AttachUser(const std::string& userName, const std::string& password) {
    // If Logon raises, the pending user of an earlier call is left untouched. ConnectionAttached
    // copies the pending values into its record.
    pendingUserId_ = Logon(userName, password);
    pendingUserName_ = userName;
    // Logon has put back the state it found, so a database that was closed is connected again here
    // and then opened.
    EnsureState(StateOpen);
}

void TDbObject::SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    TStateRestorer restorer(*this);
    EnsureState(StateConnected);
    TSql update(db_);
    update.Text = "UPDATE KORVO_DBINFO SET DBCAPTION = ";
    // The database is written first: if that fails, the caption in memory and in the extra
    // information still agree with the stored one.
    update.AppendValue(Variant(caption)).Execute();
    caption_ = caption;
    ExtraInfo().SetAttribute("caption", caption_);
    restorer.Restore();
}

void TDbObject::UpdateConnectionOptions(const std::string& connectionText) {
    const ComPtr<IConnParams> given = StrToConnParams(connectionText);
    // Every option key is written, also those the new text does not name. The live connection's
    // parameters are not touched; Connect copies the options there the next time.
    for (const char* key : DbObjectOptionKeys) params_->SetValue(key, given->GetValue(key));
    remoteComputer_->ClearAllowedFolders();
    remoteComputer_->AddAllowedFolder(params_->GetValue("RASTERSFOLDER"));
}

// ---- server binding

void TDbObject::CheckServerBinding() {
    // A read-only database may be opened by any server, and so may one with no binding. Otherwise
    // the stored identifier must equal this server's.
    if (params_->GetValue("READONLY") == "1" || boundServerId_.empty() || boundServerId_ == serverId_) return;
    lastError_ = ServerBindingText;
    // The error text is set before the change of state, so a listener notified by SetState can
    // already read it.
    SetState(StateClosed);
    throw Exception(ServerBindingText);
}

void TDbObject::BindToServer() {
    if (serverId_ == boundServerId_) return;
    TStateRestorer restorer(*this);
    // Connected is enough and must not be raised to open: Open checks the binding and would refuse
    // the very database that is to be bound.
    EnsureState(StateConnected);
    users_->WriteGlobalPref(ServerBindingPrefKey, serverId_);
    // Follows the write, for Connect may have just read the old value into this field, and a
    // failed write must not look like a binding.
    boundServerId_ = serverId_;
    restorer.Restore();
}

void TDbObject::ClearServerBinding() {
    TStateRestorer restorer(*this);
    EnsureState(StateConnected);
    users_->WriteGlobalPref(ServerBindingPrefKey, "");
    boundServerId_.clear();
    restorer.Restore();
}

void TDbObject::ChangeGenerator() {
    TStateRestorer restorer(*this);
    EnsureState(StateConnected);
    // The generator changes before the binding is cleared, so a failure here leaves the database
    // still bound to its old server.
    ids_->NewGenerator();
    ClearServerBinding();
    restorer.Restore();
}

// ---- storages

TStorageObject& TDbObject::GetStorage(std::string_view name) const {
    for (size_t i = 0; i < storages_.Count(); ++i)
        if (storages_.Get(i).StorageName() == name) return storages_.Get(i);
    throw Exception(Format(SystemStorageNotFoundText, {std::string(name)}));
}

ComPtr<IKorvoServerObjectStorage> TDbObject::GetStorage(std::string_view name) {
    // The cast to const selects the other overload, which does the search and raises for an
    // unknown name; a plain call would name this method itself.
    return ComPtr<IKorvoServerObjectStorage>(&std::as_const(*this).GetStorage(name));
}

// ---- connection records and the close timer

void TDbObject::SetCloseTimer(bool enabled) {
    closeTimerEnabled_ = enabled;
    if (enabled) timerWindow_.SetTimer(DbCloseTimerId, DbCloseInterval);
    else timerWindow_.KillTimer(DbCloseTimerId);
}

void TDbObject::ConnectionAttached(int32_t connection) {
    // Stopped before anything else, so the timer does not close the database while the new client
    // is being recorded.
    SetCloseTimer(false);
    const std::string address = server_.GetConnectionAddress(connection);
    const std::string host = resolveHostNames_ ? server_.GetConnectionHostName(connection) : address;
    const TDbConnection& record = connections_.Add(
        std::make_unique<TDbConnection>(connection, pendingUserId_, pendingUserName_, host, address));
    WriteConnectionEvent(record, 0);
    // AttachUser has normally opened the database already; this covers one that was closed between
    // the logon and the binding of the stub.
    EnsureState(StateOpen);
    StateChanged();
}

void TDbObject::ConnectionDetached(int32_t connection) {
    locks_->ReleaseConnection(connection);
    // A client that ends during its own request may still take locks in it:
    // they go once the request has ended.
    if (server_.CurrentConnectionID() == connection)
        queue_.Post([self = ComPtr<TDbObject>(this), connection] { self->locks_->ReleaseConnection(connection); });
    if (TDbConnection* record = connections_.Find(connection)) {
        // The transaction is settled while the record still exists. The rollback comes before
        // EndTransaction, which lets waiting writes go on; in the other order they could land in
        // the transaction being undone.
        if (gate_.Holds(connection)) {
            RollbackAll();
            record->TransactionOpen = false;
            EndTransaction();
        }
        if (dbLogs_->IsActive()) WriteConnectionEvent(*record, 1);
        connections_.Remove(record);
        StateChanged();
    }
    // Done also for a connection without a record, as the gate and the notifications keep their
    // own entries by connection number.
    gate_.ConnectionGone(connection);
    notify_->ReleaseConnection(connection);
    if (connections_.Count() == 0) SetCloseTimer(true);
}

void TDbObject::CloseTimerFired() {
    // The timer works once per start. The count is asked again in case a connection attached
    // before this call was handled.
    SetCloseTimer(false);
    if (connections_.Count() == 0) SetState(StateClosed);
}

void TDbObject::StubAdded(TOrbStub* stub) {
    TOrbObject::StubAdded(stub);
    ConnectionAttached(stub->ConnectionID());
}

void TDbObject::StubRemoved(TOrbStub* stub) {
    ConnectionDetached(stub->ConnectionID());
    TOrbObject::StubRemoved(stub);
}

// ---- transactions

TDbConnection& TDbObject::CallerConnection() const {
    TDbConnection* record = connections_.Find(server_.CurrentConnectionID());
    if (!record) throw Exception(CallerNotFoundText);
    return *record;
}

int32_t TDbObject::BeginTransaction() {
    TDbConnection& caller = CallerConnection();
    const int32_t number = ids_->NextTransactionNumber();
    // A nested begin adds a level in the driver and in the gate, but takes no new reserve and does
    // not begin the attribute data again, as the outermost begin did both.
    if (gate_.Holds(caller.Connection)) {
        db_->BeginTransaction();
        gate_.Begin(caller.Connection, caller.UserName);
        return number;
    }
    // Guarded, as the begin: waits while another connection holds a transaction.
    ids_->BeginReserve(DataTransactionIDReserve);
    try {
        db_->BeginTransaction();
        try {
            semData_->BeginTransaction();
        } catch (...) {
            // The steps are undone in reverse: the database transaction goes back here, then the
            // outer handler gives up the reserve.
            db_->Rollback();
            throw;
        }
    } catch (...) {
        ids_->EndReserve();
        throw;
    }
    // The caller becomes holder only after both parts have begun, so a failed begin leaves the
    // gate free.
    gate_.Begin(caller.Connection, caller.UserName);
    caller.TransactionOpen = true;
    return number;
}

void TDbObject::Commit() {
    TDbConnection& caller = CallerConnection();
    if (!gate_.Holds(caller.Connection)) {
        // A transaction the server ended is reported with its own reason; only a caller that never
        // had one is told that none was begun.
        if (std::optional<std::string> reason = gate_.TakeAborted(caller.Connection))
            throw Exception(*reason);
        throw Exception(TransactionNotBegunText);
    }
    // A failure inside the transaction rolled the connection back already.
    if (!db_->GetInTransaction()) {
        AbortTransaction(TransactionFailedAbortedText);
        // The reason is taken and dropped, since the exception on the next line already tells the
        // caller.
        gate_.TakeAborted(caller.Connection);
        throw Exception(TransactionFailedAbortedText);
    }
    // Only the outermost commit goes further. After two begins, the first commit leaves a level
    // and commits just the driver's, and the second finishes both parts and ends the transaction.
    if (!gate_.LeaveLevel()) {
        db_->Commit();
        return;
    }
    caller.TransactionOpen = false;
    // Declared before the work so that it is destroyed last: waiting writes go on only after the
    // commit, or after the rollback and reload of a failed one.
    const TTransactionEnd end(*this);
    try {
        db_->Commit();
    } catch (...) {
        // Whatever the driver left open goes back, the attribute writes with it.
        RollbackAll();
        throw;
    }
    // The attribute data follow the database: while its commit can still fail, their writes are
    // uncommitted and RollbackAll can take them back.
    semData_->Commit();
}

void TDbObject::Rollback() {
    TDbConnection& caller = CallerConnection();
    // What the caller asks to roll back is over whatever the server did.
    gate_.TakeAborted(caller.Connection);
    if (!gate_.Holds(caller.Connection)) return;
    caller.TransactionOpen = false;
    // No level is asked for here, unlike in Commit: a rollback ends the caller's transaction at
    // the gate from any depth.
    const TTransactionEnd end(*this);
    try {
        db_->Rollback();
    } catch (...) {
        // The attribute data and the caches must go back even when the database rollback fails;
        // the caller still gets the first error.
        semData_->Rollback();
        ReloadAfterRollback();
        throw;
    }
    semData_->Rollback();
    ReloadAfterRollback();
}

void TDbObject::GuardWrite() {
    const int32_t caller = server_.CurrentConnectionID();
    // A failure inside the holder's transaction rolled the connection back:
    // what the holder writes now would not belong to it. The rest is taken
    // back once the request is over (the caches are read again then, not
    // under the write that runs now).
    if (gate_.Holds(caller) && !db_->GetInTransaction()) {
        // The clean-up is posted once, however many further writes the same request tries; each of
        // them is still refused below.
        if (!gate_.Aborted(caller)) {
            gate_.Abort(caller, TransactionFailedAbortedText);
            // The reference keeps the object alive until the posted call runs. By then the holder
            // may have ended the transaction itself, so that is asked again.
            queue_.Post([self = ComPtr<TDbObject>(this), caller] {
                if (self->gate_.Holds(caller)) self->AbortTransaction(TransactionFailedAbortedText);
            });
        }
        throw Exception(TransactionFailedAbortedText);
    }
    // The caller is the holder or nobody is; the work is noted, which keeps a holder's transaction
    // from the idle limit.
    if (!gate_.MustWait(caller)) {
        gate_.Worked(caller);
        return;
    }
    const std::string refusal = Format(TransactionServerWriteRefusedText, {gate_.HolderName()});
    // Connection 0 is the server itself and has no client request that could be kept for later.
    if (caller == 0) throw Exception(refusal);
    const bool kept = server_.KeepRequestWaiting(
        [self = ComPtr<TDbObject>(this)](TWaitingRequest request) { self->gate_.Park(std::move(request)); });
    // An exception is raised in both cases, because the write must not go on now. The text
    // differs: a kept request is waiting for the transaction's end, one that could not be kept is
    // refused for good.
    throw Exception(kept ? std::string(TransactionWaitingText) : refusal);
}

void TDbObject::EndTransaction() noexcept {
    // Comes before the gate opens: a begin that waited may be served by End and take a reserve of
    // its own, which must not be given up here.
    ids_->EndReserve();
    try {
        gate_.End();
    } catch (const std::exception& e) {
        LogException(e, "TDbObject.EndTransaction");
    }
    // Comes after the gate has ended, since the hold on journal messages depends on whether there
    // is a holder.
    dbLogs_->WriteHeld();
}

void TDbObject::AbortTransaction(const std::string& reason) noexcept {
    // Copied, because the number is needed for the record and the gate after the rollback, and
    // without a holder there is nothing to end.
    const std::optional<int32_t> holder = gate_.Holder();
    if (!holder) return;
    RollbackAll();
    if (TDbConnection* record = connections_.Find(*holder)) record->TransactionOpen = false;
    try {
        gate_.Abort(*holder, reason);
    } catch (const std::exception& e) {
        LogException(e, "TDbObject.AbortTransaction");
    }
    EndTransaction();
}

void TDbObject::TransactionEndedByServer(TDataTransactionGate::TEnd end) noexcept {
    const std::optional<int32_t> holder = gate_.Holder();
    if (!holder) return;
    const bool idle = end == TDataTransactionGate::TEnd::Idle;
    const std::string limit = LimitText(idle ? gate_.IdleLimit() : gate_.Lifetime());
    // Logged before the abort, while the gate still knows the holder's name.
    LogErrorFmt(idle ? TransactionIdleLogText : TransactionLifetimeLogText,
                {caption_, *holder, gate_.HolderName(), limit});
    AbortTransaction(Format(idle ? TransactionIdleAbortedText : TransactionLifetimeAbortedText, {limit}));
}

void TDbObject::RollbackAll() noexcept {
    try {
        // The two rollbacks are tried separately, so a failure in the database does not leave the
        // attribute writes standing.
        db_->Rollback();
    } catch (const std::exception& e) {
        LogException(e, "StubWillDestroy.RollbackTransaction");
    }
    try {
        semData_->Rollback();
    } catch (const std::exception& e) {
        LogException(e, "StubWillDestroy.RollbackTransaction");
    }
    ReloadAfterRollback();
}

void TDbObject::ReloadAfterRollback() noexcept {
    try {
        // The caches may hold values the rollback has just removed from the database, such as a
        // user added inside the transaction.
        if (users_->Opened()) users_->LoadCaches();
        // The sector storage forgets its geometry blocks with its records.
        for (size_t i = 0; i < storages_.Count(); ++i) storages_.Get(i).Reload();
        // Follows the storages, since the map objects work on the sector storage's cache.
        mapObjects_->Reload();
    } catch (const std::exception& e) {
        LogException(e, "TDbObject.Rollback");
    }
}

// ---- the list

TDbObject* TDbObjectList::FindByID(std::string_view id) const {
    // Connect can replace the identifier given at construction with the one stored in the
    // database, so the same search may give a different result after the first connect.
    for (const ComPtr<TDbObject>& db : items_)
        if (db->DbID() == id) return db.Get();
    return nullptr;
}

} // namespace korvo
