// The exchange-file importer (ImportXEF.h). The stages live in TStages, one
// member function per stage; each checks for a stop first, announces its
// key and opens its activity. Errors follow one rule throughout:
// EXEFCriticalException is logged and ends the run, EXEFException and the
// errors of one item are logged and the stage goes on.
#include "queries/ImportXEF.h"

#include <algorithm>
#include <array>
#include <exception>

#include "base/ArrayUtils.h"
#include "base/TaskExecutions.h"
#include "db/SemDataServers.h"
#include "db/SemDataTypes.h"
#include "db/ZeDbUtils.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/FieldInfos.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/IDSpaces.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/RefBooks.h"
#include "model/Sectors.h"
#include "model/SemDataChangeRequests.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "remote/AccessProvider.h"
#include "remote/DbClients.h"

namespace korvo {

namespace {

// The same mask is asked of the database class control in IsAdministrator and, in CheckRights,
// picks the text about editing instead of the one about creating.
constexpr uint32_t ImpRightAdminister = 2;
// Counts the objects read, not those queued: the test is >=, so a batch closes after exactly 1000
// calls of ImportObject, and skipped or unchanged objects count towards it.
constexpr int32_t ImpCommitObjects = 1000;
// The row loop tests with > after incrementing, so a commit comes with the 1001st row and not with
// the 1000th.
constexpr int32_t ImpCommitRows = 1000;
// Also tested with >, after the line was added: a full request carries 1001 links, and the rest go
// out after the loop.
constexpr size_t ImpLinksPerRequest = 1000;
// Limits the object names cut by ImpCut and is the length handed to MakeUniqueTableName for
// physical tables.
constexpr size_t ImpNameLength = 64;
// Accounts numbered below this are not imported, and a group member below it is not added to the
// group: number 999 is skipped, 1000 is taken.
constexpr int32_t ImpFirstAccountNumber = 1000;

// BeginStage picks the key by position, so the order here must match the indexes 0 to 6 the stage
// functions pass. The constructor hands the whole array to the task overview; a key changed here
// changes in both places.
const std::array<TTaskStage, 7> ImpStages{
    TTaskStage{"Импорт пользователей", "ImportUsers"},
    TTaskStage{"Импорт справочников", "ImportRefBooks"},
    TTaskStage{"Импорт карт и слоев", "ImportMaps"},
    TTaskStage{"Импорт топологических отношений", "ImportTopoRelations"},
    TTaskStage{"Импорт пространственных объектов", "ImportMapObjects"},
    TTaskStage{"Импорт семантических данных", "ImportSemDatas"},
    TTaskStage{"Импорт топологических связей", "ImportTopoLinks"},
};

// A name of 64 chars or fewer comes back whole, one of 65 loses its last char. It is applied to
// the names of maps, layers, tables and reference books, not to physical table names.
std::string ImpCut(const std::string& text) {
    return text.size() <= ImpNameLength ? text : text.substr(0, ImpNameLength);
}

// The comparison used for table and field names. It must accept more than equal spelling: the key
// repair of attribute tables looks for names that differ from "SIMID" yet match it here.
bool ImpSameText(std::string_view a, std::string_view b) {
    return AnsiSameText(a, b);
}

// Appends a line break and the context to the error's message.
std::string ImpWithContext(const std::exception& error, std::string_view context) {
    return std::string(error.what()) + "\n" + std::string(context);
}

// Rethrows error with the context appended, keeping its kind; called inside
// the handler of error: a critical error goes on unchanged.
[[noreturn]] void ImpRethrowWithContext(const std::exception& error, const std::string& context) {
    // The bare throw rethrows the exception being handled, with its real type and message; outside
    // a handler it would end the program. The kind has to survive because the stages decide by it
    // whether the run goes on.
    if (dynamic_cast<const EXEFCriticalException*>(&error)) throw;
    const std::string text = ImpWithContext(error, context);
    // A class derived from EXEFException leaves here as a plain EXEFException, and any other
    // std::exception as Exception. Contexts pile up as the error climbs: a style's error gets the
    // style line, then the layer line, then the map line.
    if (dynamic_cast<const EXEFException*>(&error)) throw EXEFException(text);
    throw Exception(text);
}

// One activity of the execution, ended however its scope is left
// (EndActivity never raises).
class TImpActivity {
public:
    // The constructor opens the activity and the destructor closes it, so a return, a continue or
    // an exception inside the scope keeps the nesting even. max is the item count, narrowed to the
    // int32_t BeginActivity takes.
    TImpActivity(TTaskExecution& execution, std::string_view caption, size_t max) : execution_(execution) {
        execution_.BeginActivity(caption, static_cast<int32_t>(max));
    }
    ~TImpActivity() { execution_.EndActivity(); }
    // A copy would end the same activity a second time, so copying is ruled out.
    TImpActivity(const TImpActivity&) = delete;
    TImpActivity& operator=(const TImpActivity&) = delete;

private:
    TTaskExecution& execution_;
};

} // namespace

// ---- selection

void TSelectedImportObjectList::Add(const TImportObject* object) {
    // What is stored is the space and number of the file's identifier, not the address. Two
    // objects with the same pair are therefore one entry, whatever their kind, and adding a pair
    // twice changes nothing.
    if (object) ids_.emplace(object->ID.Space, object->ID.Number);
}

// A null object counts as not selected. Relations relies on this: it passes on whatever
// FindFileLayer returned, which is null for a layer the file does not describe.
bool TSelectedImportObjectList::Contains(const TImportObject* object) const {
    return object && ids_.count({object->ID.Space, object->ID.Number}) != 0;
}

// ---- identifier translation without the run

void TGisDatabaseID::Load(TGisDatabase& database, const TImpIDMapperList& spaces) {
    // Clearing first makes a repeated load start afresh. Unlike IdentifierSpaces this only looks
    // the groups up and creates none, so a file can be examined without changing the database.
    spaces_.clear();
    const std::unique_ptr<TIDGroupList> groups = database.GetIDGroups();
    for (const TImpIDMapper& space : spaces) {
        int32_t number = 0;
        // A space whose group name the database does not know gets no entry. TryMapSpace then
        // fails for it, which the callers read as an object the database cannot hold yet.
        if (groups && groups->FindNumber(space.Name, number)) spaces_[space.Space] = static_cast<int16_t>(number);
    }
}

// Space 0 maps to itself without a lookup. On false targetSpace keeps its old value, so the caller
// must test the result before using it.
bool TGisDatabaseID::TryMapSpace(int16_t fileSpace, int16_t& targetSpace) const {
    if (fileSpace == 0) {
        targetSpace = 0;
        return true;
    }
    const auto it = spaces_.find(fileSpace);
    if (it == spaces_.end()) return false;
    targetSpace = it->second;
    return true;
}

// The counterpart of TImportXEF::MapID for the time before the run: an unknown space gives false
// here, where MapID raises a critical error.
bool TGisDatabaseID::TryMapID(const TPackedObjectID& id, std::string& targetID) const {
    int16_t space = 0;
    if (!TryMapSpace(id.Space, space)) return false;
    targetID = MakeObjectID(space, id.Number);
    return true;
}

// ---- existing rows

TTestRecordExists::TTestRecordExists(TSemDataClient& client, std::string tableName, bool oneToMany)
    : client_(client), tableName_(std::move(tableName)), oneToMany_(oneToMany) {}

// Reads the one key column of the whole table, so the many later questions cost a set lookup and
// not a query each. A several-rows table is keyed by SIMID, the others by ID; null keys are left
// out and the rest are upper-cased, as Exists and Added do with theirs.
void TTestRecordExists::Load() {
    loaded_ = true;
    const std::string key = oneToMany_ ? "SIMID" : "ID";
    for (const TVariantDynArray& row : client_.SelectAllRows(tableName_, {key}, false))
        if (!row.empty() && !row[0].IsNull()) keys_.insert(UpperCase(row[0].AsString()));
}

// The first question loads the keys, so a table for which no row gets this far is not read at all.
// Just one of the two arguments is used, chosen by the kind of table.
bool TTestRecordExists::Exists(const std::string& objectID, const std::string& simID) {
    if (!loaded_) Load();
    return keys_.count(UpperCase(oneToMany_ ? simID : objectID)) != 0;
}

// Before the load there is no set to keep up to date. ImportTableRows calls Exists first for each
// row, so its additions do land in the set and a second row with the same key turns into an
// update.
void TTestRecordExists::Added(const std::string& objectID, const std::string& simID) {
    if (loaded_) keys_.insert(UpperCase(oneToMany_ ? simID : objectID));
}

// ---- the run

class TImportXEF::TStages {
public:
    // Holds references into the importer, its options among them, and copies nothing, so it must
    // not outlive the importer. Run keeps it as a local object.
    explicit TStages(TImportXEF& importer)
        : x_(importer), db_(importer.database_), log_(importer.execution_), opt_(importer.Options),
          client_(importer.database_.SemDataClient()) {}

    // Has to run before the other stages: it fills the space table that MapID reads, and without
    // it MapID raises a critical error for an identifier with a nonzero space.
    void IdentifierSpaces();
    void Users();
    void Refbooks();
    void Maps();
    void Relations();
    void MapObjects();
    void SemData();
    void TopoLinks();
    // After a stop in the map objects: the attribute rows of the objects
    // already committed, so that none of them stays without its values.
    void SemDataOfCommittedObjects();
    // Run asks this after a critical error, to decide whether there are objects whose attribute
    // rows are still worth importing.
    bool HasCommittedObjects() const { return !committed_.empty(); }

private:
    // True when the stage may run: not stopped; its key announced.
    bool BeginStage(size_t index);
    bool Selected(const TImportObject* object) const { return x_.selection_.Contains(object); }
    bool IsAdministrator() {
        return db_.AccessProvider().ClassControl(TClassControl::Database).HasRights(ImpRightAdminister);
    }
    // Gives a plain pointer or null. The callers cast it statically to the class that belongs to
    // the kind, so kind and cast must be changed together.
    TStoredObject* FindStored(TStoredObjectKind kind, const std::string& id) const {
        return db_.GetProvider(kind).FindObject(id);
    }
    // Sets the masks of (kind, account) in the object's list for the class.
    void MergeRights(const std::string& objectID, const std::string& className, uint8_t kind,
                     const std::string& accountID, uint32_t granted, uint32_t denied);
    void MergeACL(const std::string& objectID, const TACLArray& acl);

    void ImportAccount(const TImpUser& account);
    void ImportRefbook(const TImpRefbook& book);
    void MergeRefbookRows(const TImpRefbook& book, const std::string& tableName);
    // The unique table name and the table with all fields and indexes.
    std::string CreatePhysicalTable(const std::string& fileTableName, const TImpFieldList& fields,
                                    const TImpIndexList& indexes, bool semTable, int linkType,
                                    const std::string& name, const std::string& layerID,
                                    const std::string& semTableID);
    void ImportMap(const TImpMap& map);
    void ImportRasters(const TImpMap& file, TRasterMap& map);
    void ImportLayers(const TImpMap& file, TVectMap& map);
    void ImportLayer(const TImpLayer& file, const std::string& mapID);
    void ImportStyle(const TImpStyle& file, const std::string& layerID);
    // Each item under one activity, its caption shown; an error gets the
    // context and the item's name appended.
    template <class Items, class Import>
    void ImportEach(const Items& items, std::string_view activity, std::string_view caption, const std::string& context,
                    Import&& import) {
        // The first failing item ends the loop, since its error is rethrown with the context; the
        // items after it are not tried. What becomes of the run is decided in Maps by the error's
        // kind.
        const TImpActivity scope(log_, activity, items.size());
        for (const auto& item : items) {
            log_.SetCaptionFmt(caption, {item->Name});
            try {
                import(*item);
            } catch (const std::exception& error) {
                ImpRethrowWithContext(error, context + item->Name);
            }
        }
    }
    // Takes the table as non-const because an empty caption or table name is filled in on the
    // file's own object.
    void ImportSemTable(TImpSemTable& file, const std::string& layerID);
    const TImpLayer* FindFileLayer(const TPackedObjectID& id) const;
    // layerObjects: the IDs the target layer held before the layer's import;
    // an object sent to the transaction is added to queued.
    void ImportObject(TXEFMapObjectDataReader& cursor, TLayer& layer, const std::set<std::string>& layerObjects,
                      IDataTransaction& transaction, std::vector<std::string>& queued);
    void ImportTableRows(TXEFSemRecordsReader& rows, TLayer& layer, const TImpSemTable& file);
    void SendLinks(std::vector<std::string>& lines);

    TImportXEF& x_;
    TGisDatabase& db_;
    TTaskExecution& log_;
    const TImportOptions& opt_;
    TSemDataClient& client_;
    // The map objects committed by this run.
    std::set<std::string> committed_;
    // While set, only the attribute rows of these objects are imported.
    const std::set<std::string>* onlyObjects_ = nullptr;
};

bool TImportXEF::TStages::BeginStage(size_t index) {
    // A stop keeps the key from being announced, so the stage list does not show a stage as
    // started that did no work. Each stage function returns at once on false.
    if (log_.IsTerminated()) return false;
    log_.StartStage(ImpStages[index].Key);
    return true;
}

void TImportXEF::TStages::IdentifierSpaces() {
    log_.BeginActivity("Импорт таблицы идентификаторов", static_cast<int32_t>(x_.idSpaces_.size()));
    // The list of groups is asked once, before the loop. A null list is treated as an empty one,
    // and then a group is added for each space.
    const std::unique_ptr<TIDGroupList> groups = db_.GetIDGroups();
    for (const TImpIDMapper& space : x_.idSpaces_) {
        int32_t number = 0;
        // A group with the same name is reused, so importing the same file again gives the same
        // target identifiers and finds the objects of the first import. If the file's space 5 is
        // named as the database's group 3, then 5 maps to 3.
        if (!groups || !groups->FindNumber(space.Name, number)) number = db_.AddIDGroup(space.Name);
        x_.spaceTable_[space.Space] = static_cast<int16_t>(number);
        log_.Tick();
    }
    log_.EndActivity();
}

// ---- access rights

void TImportXEF::TStages::MergeRights(const std::string& objectID, const std::string& className, uint8_t kind,
                                      const std::string& accountID, uint32_t granted, uint32_t denied) {
    // Reads the object's whole list, changes one entry and writes the list back, so the entries of
    // other accounts survive.
    TGisAccessProvider& access = db_.AccessProvider();
    TAccessRightsList list;
    access.GetAccessRights(objectID, className, list);
    if (TAccessRights* entry = list.Find(kind, accountID)) {
        // The masks of an entry that exists are replaced, not combined: Granted 3 in the database
        // and 4 in the file leave 4, not 7.
        entry->Granted = granted;
        entry->Denied = denied;
    } else {
        list.Add(new TAccessRights(kind, accountID, granted, denied));
    }
    access.SetAccessRights(objectID, className, list);
}

void TImportXEF::TStages::MergeACL(const std::string& objectID, const TACLArray& acl) {
    // Without the option or without administrator rights nothing is written and nothing is logged.
    // The stages call this for existing objects as well, whether or not RedefineExisting is set.
    if (!opt_.ACL || !IsAdministrator()) return;
    log_.InformFmt("Импорт прав доступа для объекта \"%s\"", {objectID});
    TGisAccessProvider& access = db_.AccessProvider();
    for (const TImpACE& entry : acl) {
        const std::string account = x_.MapID(entry.AccountID);
        // Groups are looked up among the roles, any other kind among the users. An entry whose
        // account the database lacks is passed over, so the accounts stage has to come before the
        // maps and reference books whose rights name those accounts.
        const bool exists = entry.AccountKind == XEFAccountGroup ? access.Roles().FindByID(account) != nullptr
                                                                  : access.Users().FindByID(account) != nullptr;
        if (!exists) continue;
        MergeRights(objectID, entry.ClassName, entry.AccountKind, account, uint32_t(entry.Granted),
                    uint32_t(entry.Denied));
    }
}

// ---- users and groups

void TImportXEF::TStages::Users() {
    if (!BeginStage(0)) return;
    // A user without administrator rights loses this stage but not the run: the warning is logged
    // and Run goes on with the reference books.
    if (!IsAdministrator()) {
        log_.Warning("Для импорта списка пользователей вы должны обладать правами администратора БД.");
        return;
    }
    TGisAccessProvider& access = db_.AccessProvider();
    // Both lists are loaded before the first account, because ImportAccount decides between
    // updating and adding by searching them.
    access.Users().Load();
    access.Roles().Load();
    // The account list is walked twice, once per kind, hence twice its size as the maximum.
    log_.BeginActivity("Импорт списка пользователей", static_cast<int32_t>(2 * x_.users_.size()));
    try {
        // Users go before groups: a group takes on only members found among the users, so a group
        // handled first would lose those the same file brings.
        for (const uint8_t kind : {XEFAccountUser, XEFAccountGroup})
            for (const auto& account : x_.users_) {
                if (account->Kind != kind || !Selected(account.get())) {
                    log_.Tick();
                    continue;
                }
                log_.SetCaptionFmt(kind == XEFAccountUser ? "Импорт пользователя \"%s\"" : "Импорт группы \"%s\"",
                                   {account->Name});
                ImportAccount(*account);
            }
    } catch (const EXEFCriticalException&) {
        log_.EndActivity();
        throw;
    } catch (const std::exception& error) {
        log_.LogException(error);
    }
    log_.EndActivity();
}

void TImportXEF::TStages::ImportAccount(const TImpUser& account) {
    // Space 0 stands for an account that must not be imported: it comes from a low number or from
    // space 0 itself. Number 7 in space 5 gives 0 and returns; number 1200 in space 5 goes on with
    // the mapped space.
    const int16_t space = account.ID.Number < ImpFirstAccountNumber ? int16_t(0) : x_.MapIDSpace(account.ID.Space);
    if (space == 0) return;
    const std::string id = MakeObjectID(space, account.ID.Number);
    TGisAccessProvider& access = db_.AccessProvider();
    ComPtr<TAccount> target;
    if (account.Kind == XEFAccountUser) {
        if (TAccount* found = access.Users().FindByID(id)) {
            target = found;
            // An existing user gets the new names and description only with RedefineExisting, and
            // keeps its password even then. The password of the file is set for users added here
            // alone.
            if (opt_.RedefineExisting) {
                auto& user = static_cast<TUser&>(*found);
                user.SetName(account.Name);
                user.SetFullName(account.FullName);
                user.SetDescription(account.Description);
                user.Save();
            }
        } else {
            const ComPtr<TUser> user = access.Users().AddUser(id);
            user->SetName(account.Name);
            user->SetFullName(account.FullName);
            user->SetDescription(account.Description);
            user->SetPassword(account.Password);
            user->Save();
            target = user.Get();
        }
    } else {
        TAccount* found = access.Roles().FindByID(id);
        // An existing group without RedefineExisting stays as it is, members included. Otherwise
        // found and new groups share one path.
        if (!found || opt_.RedefineExisting) {
            ComPtr<TAccount> group = found ? ComPtr<TAccount>(found) : ComPtr<TAccount>(access.Roles().AddRole(id).Get());
            group->SetName(account.Name);
            group->SetDescription(account.Description);
            // Members are added and none removed: those the group already has stay even if the
            // file does not list them. A member the database has no user for is passed over, and
            // HasMember keeps out a second entry.
            for (const TPackedObjectID& member : account.MemberIDs) {
                if (member.Number < ImpFirstAccountNumber) continue;
                const std::string memberID = x_.MapID(member);
                if (access.Users().FindByID(memberID) && !group->HasMember(memberID))
                    group->Members().Add(memberID);
            }
            group->Save();
            target = group;
        } else {
            target = found;
        }
    }
    // The rights are merged even for an existing account that was not redefined. Administrator
    // rights were tested when the stage began, so only the option is asked here; "NOID" takes the
    // place of an object identifier because these rights belong to no single object.
    if (opt_.ACL)
        for (const TImpUserACE& right : account.Rights)
            MergeRights("NOID", right.ClassName, account.Kind, target->ID(), uint32_t(right.Granted),
                        uint32_t(right.Denied));
}

// ---- physical tables

namespace {

// Drops the indexes whose field list repeats an earlier one's.
void ImpDropRepeatedIndexes(std::vector<TSemIndexDefUpdate>& indexes) {
    // The first index of a field list is kept with its own flags. The lists are compared as exact
    // text, so "A;B" and "B;A" count as two indexes.
    std::vector<TSemIndexDefUpdate> kept;
    for (const TSemIndexDefUpdate& index : indexes)
        if (std::none_of(kept.begin(), kept.end(), [&](const TSemIndexDefUpdate& k) { return k.Fields == index.Fields; }))
            kept.push_back(index);
    indexes = std::move(kept);
}

// The key fields and the key index of an attribute table (see Run).
void ImpFixSemTableKeys(TSemTableDefUpdate& update, bool oneToMany) {
    // Brings the definition into the form attribute tables share: an ID column, a SIMID column for
    // several rows per object, and one primary key over them. It works on the definition alone,
    // before the table is created.
    const TSemFieldType* idType = TSemFieldType::FindByName("String");
    // Compares exactly, unlike ImpSameText. It is asked after the spelling of SIMID was corrected,
    // so the exact test is enough there.
    auto hasField = [&](std::string_view name) {
        return std::any_of(update.FieldUpdates.begin(), update.FieldUpdates.end(),
                           [&](const TSemFieldDefUpdate& f) { return f.NewName == name; });
    };
    // A field spelled "SimID" becomes "SIMID", and the index lists follow: "ID;SimID" turns into
    // "ID;SIMID". Without the second step the key test below could match while the index still
    // named the old spelling.
    if (oneToMany)
        for (TSemFieldDefUpdate& field : update.FieldUpdates)
            if (field.NewName != "SIMID" && ImpSameText(field.NewName, "SIMID")) {
                const std::string old = field.NewName;
                field.NewName = "SIMID";
                for (TSemIndexDefUpdate& index : update.IndexUpdates) {
                    TStringDynArray names = SplitStr(index.Fields, ";");
                    for (std::string& n : names)
                        if (n == old) n = "SIMID";
                    index.Fields = JoinStrArray(names, ";");
                }
            }
    // With several rows per object ID alone would repeat, so SIMID joins the key.
    const std::string key = oneToMany ? "ID;SIMID" : "ID";
    bool found = false;
    for (TSemIndexDefUpdate& index : update.IndexUpdates) {
        // Another primary index loses the flag but stays as an ordinary index, which leaves the
        // primary key to the ID list.
        if (index.Primary && !ImpSameText(index.Fields, key)) index.Primary = false;
        if (ImpSameText(index.Fields, key)) {
            index.Primary = index.Unique = true;
            found = true;
        }
    }
    // With no index over the key fields one is put in front, marked primary and unique.
    if (!found) update.IndexUpdates.insert(update.IndexUpdates.begin(), TSemIndexDefUpdate{key, true, true});
    // A missing "ID" goes first; a missing "SIMID" of a several-rows table second.
    if (!std::any_of(update.FieldUpdates.begin(), update.FieldUpdates.end(),
                     [](const TSemFieldDefUpdate& f) { return ImpSameText(f.NewName, "ID"); }))
        update.FieldUpdates.insert(update.FieldUpdates.begin(), TSemFieldDefUpdate{"", "ID", idType, 12, 0, false});
    // The position begin() + 1 exists because the step before has made sure of an ID field. A
    // several-rows table holding just "NAME" ends as "ID", "SIMID", "NAME".
    if (oneToMany && !hasField("SIMID"))
        update.FieldUpdates.insert(update.FieldUpdates.begin() + 1, TSemFieldDefUpdate{"", "SIMID", idType, 12, 0, false});
}

} // namespace

std::string TImportXEF::TStages::CreatePhysicalTable(const std::string& fileTableName, const TImpFieldList& fields,
                                                     const TImpIndexList& indexes, bool semTable, int linkType,
                                                     const std::string& name, const std::string& layerID,
                                                     const std::string& semTableID) {
    try {
        const TSemTableProvider& tables = static_cast<const TSemTableProvider&>(db_.GetProvider(sokSemTables));
        // The name must be free in the database and also among the tables the provider knows,
        // which the callback answers. The caller has to use the returned name, since it can differ
        // from the file's.
        const std::string tableName = client_.MakeUniqueTableName(
            fileTableName, int32_t(ImpNameLength), [&](const std::string& n) { return tables.IsTableNameUsed(n); });
        if (tableName != fileTableName) log_.InformFmt("Таблица будет переименована в \"%s\" ", {tableName});
        TSemTableDefUpdate update;
        update.Init("", tableName, layerID, semTableID, uint8_t(linkType), uint8_t(linkType));
        for (const auto& field : fields) {
            CheckSqlName(field->Name);
            AddFieldUpdate(update, field->Name, field->FieldType, field->Required, field->SubSize, field->Size);
        }
        for (const auto& index : indexes)
            AddIndexUpdate(update, index->FieldNames, (index->Flags & XEFIndexPrimary) != 0,
                           (index->Flags & XEFIndexUnique) != 0);
        // Repeats go before the keys are repaired, so a key index listed twice in the same
        // spelling does not get the primary flag twice.
        ImpDropRepeatedIndexes(update.IndexUpdates);
        // Reference book tables keep the fields and keys of the file; the ID and SIMID rules hold
        // for attribute tables alone.
        if (semTable) ImpFixSemTableKeys(update, linkType == SemLinkOneToMany);
        CheckSqlName(tableName);
        client_.UpdateTableDef(update, 0);
        return tableName;
    } catch (const std::exception& error) {
        // The error leaves as a plain Exception, whatever kind it had. Refbooks logs such an error
        // and takes the next book, while in the maps stage it passes the handler for EXEFException
        // and ends the run.
        throw Exception(std::string(semTable ? "Семантическая таблица: \"" : "Справочник: \"") + name + "\".\n" +
                        error.what());
    }
}

// ---- reference books

void TImportXEF::TStages::Refbooks() {
    if (!BeginStage(1)) return;
    log_.BeginActivity("Импорт справочников", static_cast<int32_t>(x_.refbooks_.size()));
    for (const auto& book : x_.refbooks_) {
        if (!Selected(book.get())) {
            log_.Tick();
            continue;
        }
        log_.SetCaptionFmt("Импорт справочника \"%s\"", {book->Name});
        // Each book is tried on its own: a critical error is logged and ends the run, any other
        // costs this one book.
        try {
            ImportRefbook(*book);
        } catch (const EXEFCriticalException& error) {
            log_.LogException(error);
            log_.EndActivity();
            throw;
        } catch (const std::exception& error) {
            log_.ErrorFmt("%s\n%s", {book->Name, std::string(error.what())});
        }
    }
    log_.EndActivity();
}

void TImportXEF::TStages::ImportRefbook(const TImpRefbook& book) {
    const std::string id = x_.MapID(book.ID);
    if (auto* existing = static_cast<TRefBook*>(FindStored(sokRefBooks, id))) {
        // The physical table is renamed only if the names differ by more than ImpSameText allows
        // and RedefineExisting is set.
        if (!ImpSameText(existing->TableName, book.TableName) && opt_.RedefineExisting) {
            const std::string oldName = existing->TableName;
            try {
                // Asked before the rename, so a name that is taken gives a clear message and
                // leaves the table as it was.
                if (client_.TableExists(book.TableName))
                    throw Exception(Format("Ошибка переименования таблицы \"%s\" в \"%s\". Таблица \"%s\" уже существует",
                                           {oldName, book.TableName, book.TableName}));
                CheckSqlName(book.TableName);
                client_.RenameTable(oldName, book.TableName, 0);
                // The table goes first, then the notice to the other clients, then the stored
                // object. An error on the way is logged and the import of this book continues.
                db_.DbClient().PublishDbTableChange(SemTableChangeDefinition, existing->ID(), {}, 0, book.TableName);
                existing->SetTableName(book.TableName);
                existing->Save();
            } catch (const std::exception& error) {
                log_.ErrorFmt("Ошибка переименования таблицы \"%s\" в \"%s\"", {oldName, book.TableName});
                log_.LogException(error);
            }
        }
        // Follows the rename so that TableName is the name the table has now: the new one after a
        // success, the old one when the target name was taken.
        if (opt_.RefBookData) MergeRefbookRows(book, existing->TableName);
        if (opt_.RedefineExisting) {
            existing->Name = ImpCut(book.Name);
            existing->Save();
        }
    } else {
        // No layer, no link type and no attribute keys: the table is built from the file's fields
        // as they stand.
        const std::string tableName =
            CreatePhysicalTable(book.TableName, book.Fields, book.Indexes, false, 0, book.Name, "", "");
        if (opt_.RefBookData) {
            try {
                std::vector<std::vector<Variant>> rows;
                x_.reader_.ReadRefbookRows(book, rows);
                TStringDynArray names;
                for (const auto& field : book.Fields)
                    names.push_back(field->Name);
                TDbTableChange change;
                // The rows are sent as one insert whose column order is that of the file's fields,
                // which is also the order of the values in each row. A book without rows sends
                // nothing.
                change.InitInsert("", tableName, 0, names);
                for (const auto& row : rows)
                    change.AddRow(row);
                if (!rows.empty()) client_.ApplyDataChanges({change}, 0);
            } catch (const EXEFCriticalException&) {
                // The stored object does not exist yet, so after a critical error nothing would
                // refer to the table; it is dropped before the error goes on. For any other error
                // the table stays and the book is created with a warning about its rows.
                client_.DropTable(tableName, 0);
                throw;
            } catch (const std::exception& error) {
                log_.WarningFmt("Ошибка добавления записи справочника \"%0:s\". Ошибка: %1:s.",
                                {book.Name, std::string(error.what())});
            }
        }
        // The stored object comes last, when its table exists and has its final name.
        TStoredObjectProvider& provider = db_.GetProvider(sokRefBooks);
        const ComPtr<TRefBook> created(new TRefBook(&provider, id));
        created->Name = ImpCut(book.Name);
        created->SetTableName(tableName);
        created->Append();
    }
    MergeACL(id, book.ACL);
}

// Brings the file's rows into an existing table by its key: a row whose key is found is updated,
// the others are inserted. Rows that stand in the table alone are left untouched.
void TImportXEF::TStages::MergeRefbookRows(const TImpRefbook& book, const std::string& tableName) {
    try {
        const TSemTableDef def = client_.GetTableDef(tableName);
        const TStringDynArray keys = def.GetKeyFieldNames();
        std::vector<int32_t> keyAt; // file field of each key
        for (const std::string& key : keys) {
            // Each key field of the table must occur in the file, since a row could not be
            // identified without it. The error ends this book's merge before any row is read.
            const auto it = std::find_if(book.Fields.begin(), book.Fields.end(),
                                         [&](const auto& f) { return ImpSameText(f->Name, key); });
            if (it == book.Fields.end())
                throw EXEFException(Format("Ошибка, не найдено ключевое поле в импортируемой таблице %s.%s; ",
                                           {book.Name, key}));
            keyAt.push_back(int32_t(it - book.Fields.begin()));
        }
        // The other matched fields: (file index, target name).
        std::vector<std::pair<size_t, std::string>> values;
        for (size_t i = 0; i < book.Fields.size(); ++i) {
            const std::string& name = book.Fields[i]->Name;
            // ID and SIMID are not carried over as values; if they are key fields, keyAt already
            // supplies them.
            if (ImpSameText(name, "ID") || ImpSameText(name, "SIMID")) continue;
            const TSemFieldDef* target = def.FindField(name);
            // A file field the table lacks is left out: the merge does not add columns.
            if (!target) continue;
            if (std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return ImpSameText(k, target->Name); }))
                continue;
            // Keeps the spelling of the database, not that of the file, for the names sent in the
            // change.
            values.emplace_back(i, target->Name);
        }
        std::vector<std::vector<Variant>> rows;
        x_.reader_.ReadRefbookRows(book, rows);
        for (const auto& row : rows) {
            TVariantDynArray keyValues;
            for (const int32_t at : keyAt)
                keyValues.push_back(row[size_t(at)]);
            // All key fields take part in the condition, while one column is enough as the answer,
            // since only the presence of a row matters.
            const bool exists = !client_.SelectRowsByKeys(tableName, {keys.front()}, false, keyValues, keys).empty();
            TDbTableChange change;
            TStringDynArray valueNames;
            TVariantDynArray rowValues;
            for (const auto& [at, name] : values) {
                valueNames.push_back(name);
                rowValues.push_back(row[at]);
            }
            if (exists) {
                // If the table has no matched fields besides its key, an existing row has nothing
                // to change.
                if (valueNames.empty()) continue;
                change.InitUpdate("", tableName, 0, valueNames, keys);
                // Key values stand before the field values, in the update and in the insert alike.
                // With key CODE and field NAME a row is (code, name), so names and values must be
                // built in the same order.
                TVariantDynArray all = keyValues;
                all.insert(all.end(), rowValues.begin(), rowValues.end());
                change.AddRow(all);
            } else {
                TStringDynArray names = keys;
                names.insert(names.end(), valueNames.begin(), valueNames.end());
                change.InitInsert("", tableName, 0, names);
                TVariantDynArray all = keyValues;
                all.insert(all.end(), rowValues.begin(), rowValues.end());
                change.AddRow(all);
            }
            // Sent row by row, after the question about that row. If a later row fails, the ones
            // already applied are not taken back here.
            client_.ApplyDataChange(change, 0);
        }
    } catch (const EXEFCriticalException&) {
        throw;
    } catch (const EXEFException& error) {
        throw EXEFException(ImpWithContext(error, "Справочник: " + book.Name));
    } catch (const std::exception& error) {
        throw Exception(ImpWithContext(error, "Справочник: " + book.Name));
    }
}

// ---- maps, layers, styles and tables

void TImportXEF::TStages::Maps() {
    if (!BeginStage(2)) return;
    log_.BeginActivity("Импорт структуры карт и слоев", static_cast<int32_t>(x_.maps_.size()));
    try {
        // Walked from the last map to the first, as ImportLayers does with the layers of a map;
        // the order of creation is therefore the reverse of the file's.
        for (auto it = x_.maps_.rbegin(); it != x_.maps_.rend(); ++it) {
            const TImpMap& map = **it;
            if (!Selected(&map)) {
                log_.Tick();
                continue;
            }
            log_.SetCaptionFmt("Импорт карты \"%s\"", {map.Name});
            // Only an EXEFException is confined to its map and lets the loop go on. A critical
            // error and any other std::exception reach the outer handler, which logs it, closes
            // the activity and ends the run.
            try {
                ImportMap(map);
            } catch (const EXEFCriticalException&) {
                throw;
            } catch (const EXEFException& error) {
                log_.LogException(error);
            }
        }
    } catch (const std::exception& error) {
        log_.LogException(error);
        log_.EndActivity();
        throw;
    }
    log_.EndActivity();
}

namespace {

// Shared by the new and the redefined raster map so that both take over the same grid fields. The
// axis directions are not among them: they are set at creation only.
void ImpSetRasterValues(TRasterMap& target, const TImpMap& map) {
    target.OffsetX = map.GridOrigin.X;
    target.OffsetY = map.GridOrigin.Y;
    target.CellSizeX = map.TabletSize.X;
    target.CellSizeY = map.TabletSize.Y;
    target.CellDivX = map.TabletDivisions.X;
    target.CellDivY = map.TabletDivisions.Y;
    target.CellNumStartX = map.NumberingStart.X;
    target.CellNumStartY = map.NumberingStart.Y;
    target.CellNumStepX = map.NumberingStep.X;
    target.CellNumStepY = map.NumberingStep.Y;
}

} // namespace

void TImportXEF::TStages::ImportMap(const TImpMap& map) {
    try {
        const std::string id = x_.MapID(map.ID);
        auto* existing = static_cast<TMap*>(FindStored(sokMaps, id));
        // A map of another type under the same identifier is left alone entirely: neither its
        // layers or rasters nor its rights are imported. This also keeps the type-dependent steps
        // below from meeting the wrong class.
        if (existing && existing->MapType != map.MapType) return;
        if (existing) {
            if (opt_.RedefineExisting) {
                existing->Name = ImpCut(map.Name);
                existing->VisibleMin = map.MinScale;
                existing->VisibleMax = map.MaxScale;
                if (auto* raster = dynamic_cast<TRasterMap*>(existing)) ImpSetRasterValues(*raster, map);
                existing->Save();
            }
        } else {
            // The type is tested only for a new map; an existing one has matched the stored type
            // already.
            if (map.MapType != XEFMapRaster && map.MapType != XEFMapVector)
                throw EXEFException("Не известный тип карты");
            TStoredObjectProvider& provider = db_.GetProvider(sokMaps);
            ComPtr<TMap> created;
            if (map.MapType == XEFMapRaster) {
                const ComPtr<TRasterMap> raster(new TRasterMap(&provider, id));
                raster->XDir = 2;
                raster->YDir = 1;
                ImpSetRasterValues(*raster, map);
                created = raster.Get();
            } else {
                created = ComPtr<TMap>(new TVectMap(&provider, id));
            }
            // Without a project the map gets an empty area, and it is not added to any project
            // either.
            created->AreaID = x_.project_ ? x_.project_->AreaID : std::string();
            created->MapType = map.MapType;
            created->Name = ImpCut(map.Name);
            created->VisibleMin = map.MinScale;
            created->VisibleMax = map.MaxScale;
            // The map is appended before it joins the project and before its layers are imported,
            // as both refer to it by its identifier.
            created->Append();
            if (opt_.MapsToProject && x_.project_) x_.project_->AddMap(id);
            existing = created.Get();
        }
        // The class of the stored object decides what follows, for new and existing maps alike.
        // Without RedefineExisting the map's own values stay, but its missing layers and rasters
        // are still brought in.
        if (auto* raster = dynamic_cast<TRasterMap*>(existing))
            ImportRasters(map, *raster);
        else if (auto* vector = dynamic_cast<TVectMap*>(existing))
            ImportLayers(map, *vector);
        MergeACL(id, map.ACL);
    } catch (const std::exception& error) {
        ImpRethrowWithContext(error, "Карта: " + map.Name);
    }
}

void TImportXEF::TStages::ImportRasters(const TImpMap& file, TRasterMap& map) {
    // Leaves before the activity is opened, so nothing shows up when the option is off or the map
    // has no rasters.
    if (!opt_.Rasters || file.Rasters.empty()) return;
    const TImpActivity activity(log_, "Импорт растровой информации", file.Rasters.size());
    for (const TImpRaster& raster : file.Rasters) {
        log_.SetCaptionFmt("Растр \"%s\"", {raster.FileName});
        try {
            TRaster* existing = nullptr;
            // A raster is recognised by its cell in the grid, because the file's identifier plays
            // no part here. The loop does not stop at a hit: should two rasters stand in one cell,
            // the last is used.
            for (int i = 0; i < map.Rasters().Count(); ++i) {
                TRaster* r = map.GetRaster(i);
                if (r->NumX == raster.Cell.X && r->NumY == raster.Cell.Y) existing = r;
            }
            ComPtr<TRaster> target = existing;
            // Without RedefineExisting an occupied cell keeps its raster, and only empty cells are
            // filled.
            if (existing && !opt_.RedefineExisting) continue;
            // A new raster gets a fresh identifier from the database, so it is the cell and not
            // the identifier that lets a later import find it again.
            if (!existing) target = ComPtr<TRaster>(new TRaster(&db_.GetProvider(sokRasters), db_.DbClient().GenerateID()));
            target->MapID = map.ID();
            target->NumX = raster.Cell.X;
            target->NumY = raster.Cell.Y;
            target->FileName = raster.FileName;
            target->Reper = raster.Reper;
            target->Color = raster.Color;
            if (existing)
                target->Save();
            else
                target->Append();
        } catch (const std::exception& error) {
            ImpRethrowWithContext(error, Format("Растр: %s (%d %d)", {raster.FileName, raster.Cell.X, raster.Cell.Y}));
        }
    }
}

void TImportXEF::TStages::ImportLayers(const TImpMap& file, TVectMap& map) {
    const TImpActivity activity(log_, "Импорт структуры слоев", file.Layers.size());
    for (auto it = file.Layers.rbegin(); it != file.Layers.rend(); ++it) {
        const TImpLayer& layer = **it;
        log_.SetCaptionFmt("Импорт стуктуры слоя \"%s\"", {layer.Name});
        // The layers have their own ticks: a selected map may bring just some of them, and an
        // unselected layer takes its styles and tables with it.
        if (Selected(&layer)) ImportLayer(layer, map.ID());
    }
}

void TImportXEF::TStages::ImportLayer(const TImpLayer& file, const std::string& mapID) {
    try {
        const std::string id = x_.MapID(file.ID);
        // The search goes by identifier alone. An existing layer keeps its map, since MapID is set
        // for new layers only.
        if (auto* existing = static_cast<TLayer*>(FindStored(sokLayers, id))) {
            if (opt_.RedefineExisting) {
                existing->Name = ImpCut(file.Name);
                existing->VisibleMin = file.MinScale;
                existing->VisibleMax = file.MaxScale;
                existing->Save();
            }
        } else {
            const ComPtr<TLayer> layer(new TLayer(&db_.GetProvider(sokLayers), id));
            layer->MapID = mapID;
            layer->Name = ImpCut(file.Name);
            layer->VisibleMin = file.MinScale;
            layer->VisibleMax = file.MaxScale;
            layer->Append();
        }
        // Runs for existing layers too, even without RedefineExisting: each style and table
        // decides for itself whether it is new. The layer is stored by now, which its children
        // need as they carry its identifier.
        ImportEach(file.Styles, "Импорт стуктуры стилей", "Импорт стиля \"%s\"", "Стиль:",
                   [&](const TImpStyle& style) { ImportStyle(style, id); });
        ImportEach(file.SemTables, "Импорт стуктуры таблиц", "Импорт таблицы \"%s\"", "Сем. таблица:",
                   [&](TImpSemTable& table) { ImportSemTable(table, id); });
        MergeACL(id, file.ACL);
    } catch (const std::exception& error) {
        ImpRethrowWithContext(error, "Слой:" + file.Name);
    }
}

void TImportXEF::TStages::ImportStyle(const TImpStyle& file, const std::string& layerID) {
    const std::string id = x_.MapID(file.ID);
    // The extra values are filed under the identifier as the file writes it, so the lookup uses
    // file.ID and not the translated id.
    TValueList* values = x_.extValues_.Find(ObjectIDToStr(file.ID));
    // Used for new and redefined styles alike. The layer is set to the target identifier here, and
    // the painter values are replaced only if the file has some for this style; they take effect
    // through LoadPainterValues.
    auto takeFileData = [&](TStyle& style) {
        style.AssignData(*file.Style);
        style.LayerID = layerID;
        if (values && values->GetCount() > 0) {
            style.PainterValues().Assign(values);
            style.LoadPainterValues();
        }
    };
    if (auto* existing = static_cast<TStyle*>(FindStored(sokStyles, id))) {
        // A style that stands in another layer is not redefined, and no message is given. Its
        // rights are still merged below.
        if (opt_.RedefineExisting && existing->LayerID == layerID) {
            takeFileData(*existing);
            existing->Save();
        }
    } else {
        const ComPtr<TStyle> style(new TStyle(&db_.GetProvider(sokStyles), id));
        takeFileData(*style);
        style->Append();
    }
    MergeACL(id, file.ACL);
}

void TImportXEF::TStages::ImportSemTable(TImpSemTable& file, const std::string& layerID) {
    // The table name is taken from the caption before the caption gets its default, so the default
    // is not used as a table name. With caption "Roads" and no table name, both become "Roads".
    if (file.TableName.empty()) file.TableName = file.Name;
    if (file.Name.empty()) file.Name = "Таблица";
    const std::string id = x_.MapID(file.ID);
    if (auto* existing = static_cast<TSemTable*>(FindStored(sokSemTables, id))) {
        if (opt_.RedefineExisting) {
            // A table of another layer is left alone with a warning. For the same layer only the
            // caption changes; columns and indexes stay as they are.
            if (existing->LayerID != layerID) {
                log_.WarningFmt("Таблица \"%s\"[%s] не может быть переопределена, т.к. она находится в другом слое.",
                                {file.Name, id});
            } else {
                existing->Name = ImpCut(file.Name);
                existing->Save();
            }
        }
    } else {
        const std::string tableName = CreatePhysicalTable(file.TableName, file.Fields, file.Indexes, true,
                                                          file.LinkType, file.Name, layerID, id);
        try {
            // A one-to-one table gets a row with just the ID for each object already in the layer,
            // sent as a single insert. The later import of attribute rows then finds these rows
            // and updates them. A layer without objects sends nothing.
            if (file.LinkType == SemLinkOneToOne) {
                const std::vector<std::string> objects = db_.DbClient().MapObjects.GetLayerObjectIDs(layerID);
                if (!objects.empty()) {
                    TDbTableChange change;
                    change.InitInsert(id, tableName, 0, {"ID"});
                    for (const std::string& object : objects)
                        change.AddRow({Variant(object)});
                    client_.ApplyDataChanges({change}, 0);
                }
            }
            const ComPtr<TSemTable> table(new TSemTable(&db_.GetProvider(sokSemTables), id));
            table->LayerID = layerID;
            table->Name = ImpCut(file.Name);
            table->TableName = tableName;
            table->LinkType = file.LinkType;
            TFieldInfoList& infos = table->GetFieldInfos();
            infos.Clear();
            for (const auto& field : file.Fields) {
                const ComPtr<TFieldInfo> info =
                    TFieldInfo::CreateField(field->Name, field->Caption, field->FieldType, field->Size);
                info->Required = field->Required;
                if (field->HasRefbook) {
                    const std::string book = x_.MapID(field->RefbookID);
                    // The link is set only if the book is in the database, from before or from the
                    // reference book stage that ran earlier. Otherwise the field is kept without a
                    // link.
                    if (FindStored(sokRefBooks, book)) {
                        info->RefBookID = book;
                        info->KeyField = field->KeyField;
                        info->DisplayFields = field->DisplayFields;
                    }
                }
                infos.Add(info.Get());
            }
            table->Append();
        } catch (...) {
            // A failure after the table was created would leave it without an owner, so it is
            // dropped. An error of the drop itself is swallowed, and the outer throw then passes
            // on the original one.
            try {
                client_.DropTable(tableName, 0);
            } catch (const std::exception&) {
            }
            throw;
        }
    }
    MergeACL(id, file.ACL);
}

// ---- topological relations

void TImportXEF::TStages::Relations() {
    if (!BeginStage(3)) return;
    log_.BeginActivity("Импорт топоотношений", static_cast<int32_t>(x_.relations_.size()));
    for (const TImpRelation& relation : x_.relations_) {
        // Counted at the top, so the relations passed over by a continue below are counted too.
        log_.Tick();
        const TImpLayer* file1 = FindFileLayer(relation.LayerID1);
        const TImpLayer* file2 = FindFileLayer(relation.LayerID2);
        // Filled in before the try, since the handler names both layers; a layer the file does not
        // describe gives an empty name.
        std::string name1 = file1 ? file1->Name : std::string(), name2 = file2 ? file2->Name : std::string();
        try {
            const std::string layer1 = x_.MapID(relation.LayerID1);
            const std::string layer2 = x_.MapID(relation.LayerID2);
            // Both layers must exist in the database and both must be ticked; if one is missing,
            // the relation is left out without a message.
            if (!FindStored(sokLayers, layer1) || !FindStored(sokLayers, layer2)) continue;
            if (!Selected(file1) || !Selected(file2)) continue;
            TStoredObjectProvider& provider = db_.GetProvider(sokRelations);
            TRelation* found = nullptr;
            for (int i = 0; i < provider.GetCount() && !found; ++i) {
                auto* r = static_cast<TRelation*>(provider.Item(i));
                // A relation counts as the same in either order of its layers, so the pair (B, A)
                // in the database is found for (A, B) in the file and no second one is created.
                if ((r->LayerID1 == layer1 && r->LayerID2 == layer2) || (r->LayerID1 == layer2 && r->LayerID2 == layer1))
                    found = r;
            }
            if (!found) {
                const ComPtr<TRelation> created(new TRelation(&provider, db_.DbClient().GenerateID()));
                created->LayerID1 = layer1;
                created->LayerID2 = layer2;
                created->Reaction1 = relation.Reaction1;
                created->Reaction2 = relation.Reaction2;
                created->Append();
            } else if (opt_.RedefineExisting) {
                // The reactions belong to the layers, not to the positions. If the database holds
                // (B, A) and the file gives (A, B) with reactions 1 and 2, the stored pair becomes
                // 2 and 1.
                const bool sameOrder = found->LayerID1 == layer1 && found->LayerID2 == layer2;
                found->Reaction1 = sameOrder ? relation.Reaction1 : relation.Reaction2;
                found->Reaction2 = sameOrder ? relation.Reaction2 : relation.Reaction1;
                found->Save();
            }
        } catch (const EXEFCriticalException& error) {
            log_.LogException(error);
            log_.EndActivity();
            throw;
        } catch (const std::exception& error) {
            log_.Warning(ImpWithContext(error, Format("Топоотношение между слоями: %s и %s", {name1, name2})));
        }
    }
    log_.EndActivity();
}

// Searches by the file's identifier through all maps. The result points into the importer's own
// list and is null when no layer matches.
const TImpLayer* TImportXEF::TStages::FindFileLayer(const TPackedObjectID& id) const {
    for (const auto& map : x_.maps_)
        for (const auto& layer : map->Layers)
            if (SameObjectID(layer->ID, id)) return layer.get();
    return nullptr;
}

// ---- map objects

namespace {

// Decides whether an existing object needs an update. Shapes and contour commands are compared in
// order, and coordinates exactly, so a reordered shape list or the smallest shift counts as a
// change.
bool ImpSameGeometry(const TShapeList& a, const TShapeList& b) {
    if (a.GetCount() != b.GetCount()) return false;
    for (int32_t i = 0; i < a.GetCount(); ++i) {
        const TShape& s1 = *a.GetShape(i);
        const TShape& s2 = *b.GetShape(i);
        if (s1.GetStyleID() != s2.GetStyleID()) return false;
        const auto& c1 = s1.Contour();
        const auto& c2 = s2.Contour();
        if (c1.GetCommandCount() != c2.GetCommandCount()) return false;
        for (int32_t k = 0; k < c1.GetCommandCount(); ++k) {
            const ContoursAndComplex::TContourCommand x = c1.GetCommand(k);
            const ContoursAndComplex::TContourCommand y = c2.GetCommand(k);
            if (x.Kind != y.Kind || x.Point.X != y.Point.X || x.Point.Y != y.Point.Y) return false;
            // Convexity is compared for the two arc commands only; a difference in it on another
            // command does not make the geometry count as changed.
            if ((x.Kind == ContoursAndComplex::cmdArc || x.Kind == ContoursAndComplex::cmdCloseArc) &&
                x.Convexity != y.Convexity)
                return false;
        }
    }
    return true;
}

// Builds "map\layer" for messages. An unknown layer gives its identifier instead, and an unknown
// map leaves the part before the backslash empty.
std::string ImpLayerPath(TGisDatabase& db, const std::string& layerID) {
    auto* layer = static_cast<TLayer*>(db.GetProvider(sokLayers).FindObject(layerID));
    if (!layer) return layerID;
    const TStoredObject* map = db.GetProvider(sokMaps).FindObject(layer->MapID);
    return (map ? map->GetCaption() : std::string()) + "\\" + layer->Name;
}

} // namespace

void TImportXEF::TStages::MapObjects() {
    if (!BeginStage(4)) return;
    const std::unique_ptr<TXEFMapObjectDataReader> cursor = x_.reader_.CreateMapObjectDataReader();
    log_.BeginActivity("Импорт пространственных объектов", cursor->LayerCount());
    try {
        while (!log_.IsTerminated() && cursor->NextLayer()) {
            // Objects without a layer description mean that the file contradicts itself, so this
            // ends the run and not merely the layer.
            const TImpLayer* file = FindFileLayer(cursor->LayerID());
            if (!file)
                throw EXEFCriticalException("Для импортируемых объектов не найдено описание слоя в файле импорта.");
            if (!Selected(file)) {
                log_.Tick();
                continue;
            }
            const std::string layerID = x_.MapID(cursor->LayerID());
            auto* layer = static_cast<TLayer*>(FindStored(sokLayers, layerID));
            // The layer may be missing although it is ticked, for instance if its map failed in
            // the maps stage. The loop then takes the next layer.
            if (!layer) {
                log_.Error("Не найден слой в базе данных.");
                log_.SetCaption("Объекты слоя не импортированы.");
                continue;
            }
            log_.SetCaptionFmt("Импорт объектов слоя \"%s\"", {layer->Name});
            // One request per layer answers for most objects whether they exist already. The set
            // is not extended during the import; objects created meanwhile are found through
            // ObjectExists.
            const std::vector<std::string> layerIDs = db_.DbClient().MapObjects.GetLayerObjectIDs(layerID);
            const std::set<std::string> layerObjects(layerIDs.begin(), layerIDs.end());
            ComPtr<IDataTransaction> transaction = db_.StartTransaction(nullptr, "Импорт xef", true);
            log_.BeginActivity("", cursor->ObjectCount());
            std::vector<std::string> queued;
            int32_t sinceCommit = 0;
            int32_t layerCommitted = 0;
            // Each committed batch is reported: a stop leaves it in the database.
            const auto commit = [&] {
                // The lambda holds the transaction variable by reference, so it commits whichever
                // one is current. The IDs move to committed_ after the commit has succeeded, so a
                // failed batch is not reported as saved.
                transaction->Commit();
                committed_.insert(queued.begin(), queued.end());
                layerCommitted += int32_t(queued.size());
                queued.clear();
                log_.InformFmt("Сохранено объектов слоя \"%s\": %d", {layer->Name, layerCommitted});
            };
            try {
                while (!log_.IsTerminated() && cursor->NextObject()) {
                    ImportObject(*cursor, *layer, layerObjects, *transaction, queued);
                    // Commits in portions so that one transaction does not grow with the layer. Of
                    // 2500 objects, two portions of 1000 are committed here and the last 500 after
                    // the loop.
                    if (++sinceCommit >= ImpCommitObjects) {
                        commit();
                        transaction = db_.StartTransaction(nullptr, "Импорт xef", true);
                        sinceCommit = 0;
                    }
                }
                // Reached after a stop as well: the objects queued so far are saved and not thrown
                // away. It also runs with an empty queue and then reports the same count again.
                commit();
            } catch (...) {
                // Closes the inner activity before the error reaches the outer handlers, which
                // close the stage's own. The count covers all layers of the run, not just this
                // one.
                log_.EndActivity();
                log_.InformFmt("Импорт объектов остановлен. В базе данных сохранено объектов: %d",
                               {int32_t(committed_.size())});
                throw;
            }
            log_.EndActivity();
            if (auto* sectors = dynamic_cast<TSectorProvider*>(db_.MapObjects().SectorProvider()))
                sectors->FreeMemory();
        }
    } catch (const EXEFCriticalException& error) {
        log_.LogException(error);
        log_.EndActivity();
        throw;
    } catch (const std::exception& error) {
        log_.LogException(error);
    }
    log_.EndActivity();
}

void TImportXEF::TStages::ImportObject(TXEFMapObjectDataReader& cursor, TLayer& layer,
                                      const std::set<std::string>& layerObjects, IDataTransaction& transaction,
                                      std::vector<std::string>& queued) {
    // Declared outside the try so that the handler can name the object.
    std::string id;
    try {
        id = x_.MapID(cursor.ObjectID());
        log_.SetCaptionFmt("Импорт объекта \"%s\"", {id});
        TStoredObjectProvider& styles = db_.GetProvider(sokStyles);
        TShapeList shapes(&styles);
        for (const TImpShape& shape : cursor.Shapes()) {
            const std::string styleID = x_.MapID(shape.StyleID);
            auto* style = static_cast<TStyle*>(styles.FindObject(styleID));
            // A style must exist and belong to the target layer. One unusable shape drops the
            // whole object: the return comes before anything was sent to the transaction.
            if (!style || style->LayerID != layer.ID()) {
                log_.ErrorFmt("Для объекта \"%s\" не найден стиль \"%s\". Объект пропущен.", {id, styleID});
                return;
            }
            auto target = std::make_unique<TShape>(&styles);
            target->SetStyle(style);
            target->Contour().Assign(shape.Contour.get());
            shapes.Add(std::move(target));
        }
        // The layer's set answers first, and only a miss asks the database. An empty result means
        // that the object is new.
        const std::string existingLayer = layerObjects.count(id)          ? layer.ID()
                                          : db_.MapObjects().ObjectExists(id) ? db_.MapObjects().GetObjectLayerID(id)
                                                                              : std::string();
        if (!existingLayer.empty()) {
            // The same identifier in two layers cannot be settled by an update, so the run ends;
            // the message names both layers by their paths.
            if (existingLayer != layer.ID())
                throw EXEFCriticalException(Format(
                    "Принимаемый и существующий пространственные объекты находятся в разных слоях.\r\nСлой "
                    "принимаемого объекта: %s\r\nСлой существующего объекта: %s",
                    {ImpLayerPath(db_, layer.ID()), ImpLayerPath(db_, existingLayer)}));
            log_.InformFmt("Обновление объекта \"%s\"", {id});
            const ComPtr<TMapObject> object = db_.MapObjects().GetObject(id);
            // Unchanged objects are neither sent nor queued, so a repeated import writes only the
            // differences, and the saved counts cover real changes.
            if (!ImpSameGeometry(object->Shapes(), shapes)) {
                transaction.UpdateObject(id, &shapes, nullptr, nullptr, 0);
                queued.push_back(id);
            }
        } else {
            log_.InformFmt("Создание объекта \"%s\"", {id});
            std::string newID;
            transaction.CreateObject(&layer, id, &shapes, nullptr, nullptr, newID);
            // Queues the identifier CreateObject handed back, since that is the one the object
            // carries in the database.
            queued.push_back(newID);
        }
    } catch (const EXEFCriticalException&) {
        throw;
    } catch (const std::exception& error) {
        log_.ErrorFmt("%s. Объект \"%s\". Слой \"%s\".", {std::string(error.what()), id, layer.Name});
    }
}

// ---- attribute rows

void TImportXEF::TStages::SemData() {
    if (!BeginStage(5)) return;
    const std::unique_ptr<TXEFSemDataReader> cursor = x_.reader_.CreateSemDataReader(x_.maps_);
    log_.BeginActivity("Импорт семантических данных", cursor->LayerCount());
    try {
        while (!log_.IsTerminated() && cursor->NextLayer()) {
            const TImpLayer* file = FindFileLayer(cursor->LayerID());
            if (!file) throw EXEFCriticalException("Не найдено описание слоя.");
            log_.SetCaptionFmt("Импорт семантических таблиц слоя \"%s\"", {file->Name});
            TXEFSemTableReader& tables = cursor->Tables();
            while (!log_.IsTerminated() && tables.NextTable()) {
                // A table the layer's description lacks ends the run. The test stands before the
                // question of selection, so it applies to unticked layers too.
                const auto it = std::find_if(file->SemTables.begin(), file->SemTables.end(),
                                             [&](const auto& t) { return SameObjectID(t->ID, tables.TableID()); });
                if (it == file->SemTables.end())
                    throw EXEFCriticalException("Не найдена таблица для импорта семантических данных.");
                if (!Selected(file)) continue;
                // The pointer keeps the layer held for as long as the rows of this table are
                // imported.
                const ComPtr<TLayer> layer =
                    static_cast<TLayerProvider&>(db_.GetProvider(sokLayers)).AcquireLayer(x_.MapID(file->ID));
                ImportTableRows(tables.Records(), *layer, **it);
            }
        }
    } catch (const std::exception& error) {
        log_.LogException(error);
        log_.EndActivity();
        throw;
    }
    log_.EndActivity();
}

namespace {

// A value converted for its target field (see the import of attribute rows).
Variant ImpConvertValue(TTaskExecution& log, const Variant& value, const TSemFieldType* type, const TZeDbLimits& limits,
                        const std::string& table, const std::string& field, const std::string& objectID) {
    // Without a known field type there is nothing to convert to, so the value goes on unchanged.
    if (!type) return value;
    // Text bound for a binary field is stored as its bytes, with a warning because the reading
    // back may differ. Empty text becomes an empty variant without a warning.
    if (type->IsBlob() && (value.Type() == varOleStr || value.Type() == varString)) {
        const std::string text = value.AsString();
        if (text.empty()) return Variant();
        log.WarningFmt(value.Type() == varOleStr ? "Значение поля типа BLOB записано в виде строки UNICODE. Возможна "
                                                   "потеря данных. Таблица [%s], поле [%s]."
                                                 : "Значение поля типа BLOB записано в виде строки. Возможна потеря "
                                                   "данных. Таблица [%s], поле [%s].",
                       {table, field});
        return Variant::CreateByteArray({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
    if (value.Type() == varDate) {
        TDateTime date = value.AsDate();
        // A date outside the range the database can hold is moved into it, and the warning shows
        // both values. A date within the range passes through without a message.
        if (FixDateToRange(limits, date)) {
            const Variant fixed = Variant::FromDate(date);
            log.WarningFmt("Исходное значение даты \"%s\" скорректировано в \"%s\" (поле [%s].[%s], объект [%s])",
                           {value.AsString(), fixed.AsString(), table, field, objectID});
            return fixed;
        }
    }
    return value;
}

} // namespace

void TImportXEF::TStages::ImportTableRows(TXEFSemRecordsReader& rows, TLayer& layer, const TImpSemTable& file) {
    const std::string tableID = x_.MapID(file.ID);
    TSemTable* table = nullptr;
    // Looks among this layer's tables only: a table with the right identifier in another layer
    // counts as not found.
    for (int i = 0; i < layer.SemTables().Count() && !table; ++i) {
        TSemTable* t = layer.SemTables().GetItem(i);
        if (t->ID() == tableID) table = t;
    }
    if (!table)
        throw EXEFException(
            Format("В базе данных не найдена семантическая таблица соответствующая импортируемой \"%s\".", {file.Name}));
    table->ClearTextCache();
    // The link type decides whether rows are told apart by ID or by SIMID, so rows of one type
    // cannot be matched against a table of the other.
    if (table->LinkType != file.LinkType)
        throw EXEFException("Несовпадение типа связи семантической таблицы " + file.Name);
    // The matched fields: (file index, target field).
    std::vector<std::pair<size_t, TFieldInfo*>> matched;
    TFieldInfoList& infos = table->GetFieldInfos();
    for (size_t i = 0; i < file.Fields.size(); ++i) {
        const TImpField& field = *file.Fields[i];
        // These two travel beside the values, as objectID and simID, and must not appear among the
        // fields again.
        if (ImpSameText(field.Name, "ID") || ImpSameText(field.Name, "SIMID")) continue;
        TFieldInfo* target = infos.FindByName(field.Name);
        // The name is tried first and the caption second, so a field that has another name in the
        // database can still be matched. Fields without a match are left out.
        if (!target && !field.Caption.empty()) target = infos.FindByDisplayName(field.Caption);
        if (target && target->IsUserField()) matched.emplace_back(i, target);
    }
    TTestRecordExists existing(client_, table->TableName, table->IsOneToMany());
    // The layer's objects, asked once: a row's object is then looked up only
    // when it is not among them.
    const std::vector<std::string> layerIDs = db_.DbClient().MapObjects.GetLayerObjectIDs(layer.ID());
    const std::set<std::string> layerObjects(layerIDs.begin(), layerIDs.end());
    log_.BeginActivityFmt("Импорт семантических данных таблицы \"%s\"", {file.Name}, rows.RecordCount());
    // Opened with the first row that has something to write, so a table whose rows are all passed
    // over starts no transaction.
    ComPtr<IDataTransaction> transaction;
    int32_t sinceCommit = 0;
    while (!log_.IsTerminated() && rows.NextRecord()) {
        std::string objectID;
        try {
            // Translated inside the try: an identifier in an unmapped space raises a critical
            // error, which ends the run through the handler below.
            objectID = x_.MapID(SplitObjectID(rows.IDText()));
            if (onlyObjects_ && !onlyObjects_->contains(objectID)) continue;
            log_.SetCaptionFmt("Импорт семантических данных объекта \"%s\"", {objectID});
            // Both branches skip the row. The extra question to the database serves only to tell a
            // missing object from one that stands in another layer.
            if (!layerObjects.count(objectID)) {
                if (!db_.MapObjects().ObjectExists(objectID)) {
                    log_.Warning("Не найден пространственный объект. Семантика не импортирована.");
                    continue;
                }
                log_.Warning("Слой семантических данных не совпадает с слоем в котором находится пространственный "
                             "объект. Семантика не импортирована.");
                continue;
            }
            const std::string simID = table->IsOneToMany() && !rows.SimIDText().empty()
                                          ? x_.MapID(SplitObjectID(rows.SimIDText()))
                                          : std::string();
            TStringDynArray names;
            TVariantDynArray values;
            TSemFieldTypeDynArray types;
            // Names, types and values are filled side by side and must stay of equal length; the
            // index leads to the file's value, the field info to the target's name and type.
            for (const auto& [at, info] : matched) {
                names.push_back(info->Name);
                types.push_back(info->FieldType);
                values.push_back(ImpConvertValue(log_, rows.Values()[at], info->FieldType, x_.dbInfo_,
                                                 table->TableName, info->Name, objectID));
            }
            TSemDataChangeRequestList changes;
            if (existing.Exists(objectID, simID)) {
                changes.AddUpdate(table, simID, names, values, types);
            } else {
                changes.AddInsert(table, simID, names, values, types);
                // Recorded at once and not after the commit, so a second row with the same key in
                // the same portion becomes an update.
                existing.Added(objectID, simID);
            }
            if (!transaction) transaction = db_.StartTransaction(nullptr, "", false);
            // The object is known to stand in the layer.
            transaction->GetTransaction()->UpdateObjectSemData(layer, objectID, changes);
            if (++sinceCommit > ImpCommitRows) {
                transaction->Commit();
                transaction = nullptr;
                sinceCommit = 0;
            }
        } catch (const EXEFCriticalException&) {
            log_.EndActivity();
            throw;
        } catch (const std::exception& error) {
            log_.LogException(error);
        }
    }
    // Saves the last portion, also after a stop. An error here is no longer one row's, so it is
    // passed on once the activity is closed.
    try {
        if (transaction) transaction->Commit();
    } catch (...) {
        log_.EndActivity();
        throw;
    }
    log_.EndActivity();
}

void TImportXEF::TStages::SemDataOfCommittedObjects() {
    log_.Inform("Импорт семантических данных сохранённых объектов");
    // SemData runs as usual, with ImportTableRows passing over the objects not in this set. The
    // member must be reset afterwards, or a later pass would stay limited.
    onlyObjects_ = &committed_;
    try {
        SemData();
    } catch (const std::exception& error) {
        // The stop that brought us here is the one to report.
        log_.LogException(error);
    }
    onlyObjects_ = nullptr;
}

// ---- topological links

void TImportXEF::TStages::TopoLinks() {
    if (!BeginStage(6)) return;
    const std::unique_ptr<TXEFTopoLinkReader> cursor = x_.reader_.CreateTopoLinkReader();
    log_.BeginActivity("Импорт топологических связей", cursor->LinkCount());
    std::vector<std::string> lines;
    try {
        while (!log_.IsTerminated() && cursor->NextLink()) {
            log_.Tick();
            // A link is one line of two translated identifiers joined by a semicolon.
            lines.push_back(x_.MapID(cursor->ObjectID1()) + ";" + x_.MapID(cursor->ObjectID2()));
            if (lines.size() > ImpLinksPerRequest) SendLinks(lines);
        }
        // Sends the remainder, also after a stop; SendLinks returns at once if there is none.
        SendLinks(lines);
    } catch (const std::exception& error) {
        log_.LogException(error);
        log_.EndActivity();
        throw;
    }
    log_.EndActivity();
}

void TImportXEF::TStages::SendLinks(std::vector<std::string>& lines) {
    if (lines.empty()) return;
    try {
        db_.DbClient().MapObjects.AddTopoLinks(lines);
    } catch (const EXEFCriticalException&) {
        throw;
    } catch (const EXEFException& error) {
        log_.LogException(error);
    }
    lines.clear();
}

// ---- the importer

TImportXEF::TImportXEF(TStream& stream, TTaskExecution& execution, TProject* project, TGisDatabase& database)
    : reader_(stream), execution_(execution), project_(project), database_(database) {
    // The stages are announced at construction, so the list can be shown before Run starts. An
    // execution without an overview is allowed.
    if (TTaskOverview* overview = execution_.Overview()) overview->AddStages(ImpStages);
    // The limits are read once: CheckNames takes the name lengths from them, and the attribute
    // rows the range of dates.
    dbInfo_ = database_.SemDataClient().GetDbInfo();
}

TImportXEF::~TImportXEF() = default;

void TImportXEF::ReadFile() {
    try {
        reader_.ReadUsers(users_);
        reader_.ReadRefbooks(refbooks_);
        reader_.ReadMaps(maps_);
        reader_.ReadRelations(relations_);
        reader_.ReadIDMappers(idSpaces_);
        reader_.ReadExtValues(extValues_);
        // Comes after ReadIDMappers because it translates the spaces just read.
        databaseID_.Load(database_, idSpaces_);
    } catch (const std::exception& error) {
        execution_.LogException(error);
        // Whatever went wrong, the caller gets one kind of error: a file that could not be read
        // completely must not be imported.
        throw EXEFCriticalException(error.what());
    }
}

// Reads the table that IdentifierSpaces fills, so it is meant for use during the run. Space 0
// needs no entry; a missing one is critical, because the objects could not be given a valid
// identifier.
int16_t TImportXEF::MapIDSpace(int16_t space) const {
    if (space == 0) return 0;
    const auto it = spaceTable_.find(space);
    if (it == spaceTable_.end()) throw EXEFCriticalException(XEFUnmappedSpaceText);
    return it->second;
}

// Changes the space and keeps the number: if space 5 maps to 3, number 1200 in space 5 becomes
// number 1200 in space 3.
std::string TImportXEF::MapID(const TPackedObjectID& id) const {
    return MakeObjectID(MapIDSpace(id.Space), id.Number);
}

void TImportXEF::Run(const TSelectedImportObjectList& selection) {
    // Copied, so the caller's list may change or go away while the stages consult it.
    selection_ = selection;
    execution_.Inform("Импорт XEF");
    try {
        TStages stages(*this);
        if (!execution_.IsTerminated()) stages.IdentifierSpaces();
        // The order follows the references: rights name accounts, fields name reference books,
        // objects need layers and styles, attribute rows need objects and tables. Each stage asks
        // for a stop itself, so after one the rest return at once.
        stages.Users();
        stages.Refbooks();
        stages.Maps();
        stages.Relations();
        if (Options.MapObjects) {
            try {
                stages.MapObjects();
            } catch (const EXEFCriticalException&) {
                // The objects saved before the critical error get their attribute rows first; then
                // the same error goes on to the caller.
                if (Options.SemData && stages.HasCommittedObjects()) stages.SemDataOfCommittedObjects();
                throw;
            }
        }
        if (Options.SemData) stages.SemData();
        // Links are imported only together with the objects they connect, so TopoLinks has no
        // effect while MapObjects is off.
        if (Options.MapObjects && Options.TopoLinks) stages.TopoLinks();
        if (execution_.IsTerminated()) execution_.Inform(XEFStoppedLogText);
    } catch (const std::exception& error) {
        // After an error the log is closed before the exception leaves; a run that ends normally
        // only flushes it. An execution without a log is allowed.
        if (TLogGroup* log = execution_.Log()) log->Close();
        throw;
    }
    if (TLogGroup* log = execution_.Log()) log->Flush();
}

// ---- checks before the run

void TImportXEF::CheckNames(const TSelectedImportObjectList& selection, std::vector<std::string>& list) {
    struct TNewTable {
        TImportObject* Object;
        std::string* TableName;
        TImpFieldList* Fields;
        TImpIndexList* Indexes;
    };
    std::vector<TNewTable> tables;
    // An object counts as new if its space has no counterpart or the database does not hold it.
    // Only new tables are created, so only their names need correcting.
    auto isNew = [&](TStoredObjectKind kind, const TImportObject& object) {
        std::string id;
        return !databaseID_.TryMapID(object.ID, id) || !database_.GetProvider(kind).FindObject(id);
    };
    for (const auto& book : refbooks_)
        if (selection.Contains(book.get()) && isNew(sokRefBooks, *book))
            tables.push_back({book.get(), &book->TableName, &book->Fields, &book->Indexes});
    for (const auto& map : maps_)
        for (const auto& layer : map->Layers)
            if (selection.Contains(layer.get()))
                for (const auto& table : layer->SemTables)
                    if (isNew(sokSemTables, *table))
                        tables.push_back({table.get(), &table->TableName, &table->Fields, &table->Indexes});
    if (tables.empty()) return;
    // Starts with the names in the database and grows by each name given out here, so that two
    // tables of the file do not end up with the same one.
    TStringDynArray taken = database_.SemDataClient().GetTableNames(true);
    const TZeDbNameLimit& tableLimit = dbInfo_.NameLimits[zlnTableName];
    const TZeDbNameLimit& fieldLimit = dbInfo_.NameLimits[zlnColumnName];
    for (TNewTable& table : tables) {
        // Keeps the name as the file had it. emplace does not overwrite an entry, so a second
        // call, after the selection was changed, starts from the file's name again and not from a
        // corrected one.
        const auto [at, added] = fileTableNames_.emplace(table.Object, *table.TableName);
        const std::string old = at->second;
        std::string name = MakeUniqueName(tableLimit, MakeSemTableName(old), taken);
        // The fallback for a name from which nothing usable is left; a field gets "F" in the same
        // way.
        if (name.empty()) name = MakeUniqueName(tableLimit, "T", taken);
        if (name != old) list.push_back(Format("Таблица,%s,%s,%s", {old, old, name}));
        *table.TableName = name;
        taken.push_back(name);
        // Index lists are put back to the file's text for the same reason: the replacements below
        // look for the field names as read.
        for (auto& index : *table.Indexes)
            index->FieldNames = index->FieldNamesAsRead;
        // Field names have to be unique within their own table only, so the list starts empty for
        // each.
        TStringDynArray fieldNames;
        for (auto& field : *table.Fields) {
            std::string fieldName = MakeUniqueName(fieldLimit, MakeSemTableName(field->NameAsRead), fieldNames);
            if (fieldName.empty()) fieldName = MakeUniqueName(fieldLimit, "F", fieldNames);
            if (fieldName != field->NameAsRead) {
                list.push_back(Format("Поле,%s,%s,%s", {old, field->NameAsRead, fieldName}));
                // An index refers to its fields by name and has to follow a correction: if NAME
                // becomes NAME1, "CODE;NAME" turns into "CODE;NAME1".
                for (auto& index : *table.Indexes) {
                    TStringDynArray names = SplitStr(index->FieldNames, ";");
                    for (std::string& n : names)
                        if (ImpSameText(n, field->NameAsRead)) n = fieldName;
                    index->FieldNames = JoinStrArray(names, ";");
                }
            }
            field->Name = fieldName;
            fieldNames.push_back(fieldName);
        }
    }
}

namespace {

// The two refusals of one kind of object; which is shown depends on the right that was asked for.
struct TImpRightMessages {
    const char* Create;
    const char* Edit;
};

} // namespace

// Finds the place where the right has to be held: the object itself if it exists, otherwise its
// nearest existing ancestor, then the project's area, then the database. message is written only
// on a refusal.
bool TImportXEF::CheckRights(const TImportObject& object, uint32_t right, std::string& message) {
    TGisAccessProvider& access = database_.AccessProvider();
    TStoredObject* area = project_ ? database_.GetProvider(sokAreas).FindObject(project_->AreaID) : nullptr;
    // Uses the translation that works before the run, so asking does not create identifier groups.
    // Null means that the object would be new.
    auto find = [&](TStoredObjectKind kind, const TImportObject& o) -> TStoredObject* {
        std::string id;
        return databaseID_.TryMapID(o.ID, id) ? database_.GetProvider(kind).FindObject(id) : nullptr;
    };
    auto onClass = [&](TStoredObject* holder, std::string_view className) {
        return holder ? holder->GetAccessControl().HasRightsForClass(className, right)
                      : access.ClassControl(TClassControl::Database).HasRights(right);
    };
    // Returns false in each case, so "allowed || refuse(texts)" gives the answer and sets the
    // message in one expression.
    auto refuse = [&](const TImpRightMessages& texts) {
        message = right == 32 || right == 16 || right == 64 || right == 8 ? texts.Create
                  : right == ImpRightAdminister                            ? texts.Edit
                                                                           : "У Вас нет прав на выполнение данной операции";
        return false;
    };
    if (dynamic_cast<const TImpUser*>(&object)) {
        // For accounts the requested right is not looked at: administrator rights are required for
        // any of them.
        if (access.ClassControl(TClassControl::Database).HasRights(ImpRightAdminister)) return true;
        message = "Для выполнения данной операции Вам требуются права администратора";
        return false;
    }
    if (const auto* map = dynamic_cast<const TImpMap*>(&object)) {
        // A map of unknown type is not refused here; ImportMap raises its own error when it would
        // have to create one.
        if (map->MapType != XEFMapRaster && map->MapType != XEFMapVector) return true;
        const bool raster = map->MapType == XEFMapRaster;
        const TImpRightMessages texts{raster ? "У Вас нет прав на создание растровой карты"
                                             : "У Вас нет прав на создание векторной карты",
                                      "У Вас нет прав на редактрование параметров карты"};
        TStoredObject* found = find(sokMaps, *map);
        const bool allowed =
            found ? found->GetAccessControl().HasRights(right) : onClass(area, raster ? "RASTMAP" : "VECTMAP");
        return allowed || refuse(texts);
    }
    if (const auto* layer = dynamic_cast<const TImpLayer*>(&object)) {
        const TImpRightMessages texts{"У Вас нет прав на создание слоя", "У Вас нет прав на редактирование параметров слоя"};
        if (TStoredObject* found = find(sokLayers, *layer)) return found->GetAccessControl().HasRights(right) || refuse(texts);
        const auto* map = static_cast<const TImpMap*>(layer->Parent());
        TStoredObject* mapFound = map ? find(sokMaps, *map) : nullptr;
        std::string ignored;
        // A new layer needs the right for its class and also right 32 on its map. The inner
        // message is dropped, so the user reads about the layer that was asked for.
        const bool allowed =
            onClass(mapFound ? mapFound : area, "LAYER") && (!map || CheckRights(*map, 32, ignored));
        return allowed || refuse(texts);
    }
    if (const auto* style = dynamic_cast<const TImpStyle*>(&object)) {
        const TImpRightMessages texts{"У Вас нет прав на создание стиля", "У Вас нет прав на редактирование параметров стиля"};
        if (TStoredObject* found = find(sokStyles, *style)) return found->GetAccessControl().HasRights(right) || refuse(texts);
        const auto* layer = static_cast<const TImpLayer*>(style->Parent());
        TStoredObject* ancestor = layer ? find(sokLayers, *layer) : nullptr;
        // The layer may be new while its map exists already; then the map is asked about the style
        // class.
        if (!ancestor && layer && layer->Parent()) ancestor = find(sokMaps, *layer->Parent());
        std::string ignored;
        // The question climbs: the style asks for right 32 on its layer, and a new layer asks for
        // it on its map in turn.
        const bool allowed =
            onClass(ancestor ? ancestor : area, "STYLE") && (!layer || CheckRights(*layer, 32, ignored));
        return allowed || refuse(texts);
    }
    if (const auto* book = dynamic_cast<const TImpRefbook*>(&object)) {
        const TImpRightMessages texts{"У Вас нет прав на создание справочника",
                                      "У Вас нет прав на редактирование параметров справочника"};
        TStoredObject* found = find(sokRefBooks, *book);
        // For a new book right 8 is asked of the database, whichever right was passed in; that one
        // matters for an existing book only.
        const bool allowed = found ? found->GetAccessControl().HasRightsForClass("REFBOOK", right)
                                   : access.ClassControl(TClassControl::Database).HasRights(8);
        return allowed || refuse(texts);
    }
    // Kinds without a rule of their own, such as attribute tables, are not refused.
    return true;
}

} // namespace korvo
