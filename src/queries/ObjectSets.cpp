// Object sets, their manager, exchanger and file (see the header).
#include "queries/ObjectSets.h"

#include <algorithm>
#include <vector>

#include "base/AXml.h"
#include "base/GisTypes.h"
#include "base/XmlUtils.h"
#include "base/ZeSysUtils.h"
#include "editing/ProjectMapWindows.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/IDSpaces.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/ObjectIDs.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "queries/ObjectSetForms.h"

namespace korvo {

namespace {

constexpr int32_t kObjectSetIDsCapacity = 1024;
constexpr int32_t kObjectSetIDsLoadFactor = 75;
// The file text is written as raw bytes, so each line end is spelled out in the text itself.
constexpr const char* kObjectSetCRLF = "\r\n";

// The set's name and layer of a layer provider of db; empty when none.
std::string ObjectSetLayerName(TGisDatabase& db, const std::string& layerID) {
    const TLayer* layer = static_cast<TLayerProvider&>(db.GetProvider(sokLayers)).FindLayer(layerID);
    return layer ? layer->Name : std::string();
}

// The attributes of the element just started, read up to the next node that
// is not an attribute (which is returned).
TXmlReaderNodeKind ReadObjectSetAttributes(TXmlReader& reader, TStringList& attributes) {
    // Expects the reader to stand on an element start. The node that ends the loop has already
    // been consumed from the reader, so the caller must handle the returned kind as its current
    // node; another Read would skip it.
    TXmlReaderNodeKind kind = reader.Read();
    for (; kind == TXmlReaderNodeKind::xrAttribute; kind = reader.Read())
        attributes.Add(reader.Name() + "=" + DecodeXmlEntities(reader.Value()));
    return kind;
}

// Leaves value untouched when the attribute is missing, so callers go by the result. An attribute
// that is present but empty still counts as found.
bool FindObjectSetAttribute(const TStringList& attributes, const char* name, std::string& value) {
    const int index = attributes.IndexOfName(name);
    if (index < 0) return false;
    value = attributes.ValueFromIndex(index);
    return true;
}

// One entry of the group map: the group number in the file and in the database.
struct TID2ID {
    // LoadFromFile translates the group part of each object id from LocalID to Number.
    int32_t LocalID = 0;
    int32_t Number = 0;
};

} // namespace

// ---- columns

TObjectSetFieldParams::TObjectSetFieldParams(TSemTable* table, std::string fieldName, bool visible)
    : FieldName(std::move(fieldName)), Visible(visible), table_(table) {}

// A column without a table has no rights to check and can be viewed by everyone.
bool TObjectSetFieldParams::CanView() const {
    return !table_ || table_->GetAccessControl().HasRights(ObjectSetViewRecordsRight);
}

// Takes the fields of the layer's first attribute table only, without the system ones. A null
// layer is allowed.
void GetDefaultObjectSetColumns(TLayer* layer, TSemFieldNameArray& columns) {
    columns.clear();
    if (layer && layer->SemTables().Count() > 0) {
        TSemTable* table = layer->SemTables().GetItem(0);
        TFieldInfoList& fields = table->GetFieldInfos();
        for (int i = 0; i < fields.GetCount(); ++i)
            if (!IsSystemFieldName(fields.GetItem(i)->Name)) AddSemFieldName(table->ID(), fields.GetItem(i)->Name, columns);
    }
    // Reached with no layer, no tables, or a first table holding nothing but system fields; the
    // list therefore never ends up empty. The empty table id marks a column that belongs to no
    // table.
    if (columns.empty()) AddSemFieldName("", "ID", columns);
}

// Replaces the contents of columns and keeps the order of the list. Together with BuildColumns'
// parameter type this lets the chosen columns be carried over as plain table and field names.
void GetVisibleColumns(const TObjectSetFieldParamsList& list, TSemFieldNameArray& columns) {
    columns.clear();
    for (int i = 0; i < list.Count(); ++i) {
        const TObjectSetFieldParams* params = list.GetItem(i);
        if (params->IsShown())
            AddSemFieldName(params->Table() ? params->Table()->ID() : std::string(), params->FieldName, columns);
    }
}

// ---- exchanger

std::string TObjectSetExchanger::GetCaption() {
    if (!set_) return ObjectSetExchangerGoneCaption;
    // A name made only of blanks counts as unnamed here, whereas TObjectSet::Caption treats only
    // an empty name that way.
    if (Trim(set_->Name()).empty()) return Format(ObjectSetExchangerUnnamedFormat, {set_->LayerName()});
    return Format(ObjectSetExchangerCaptionFormat, {set_->Name(), set_->LayerName()});
}

// Once the set is detached this adds nothing, so CanAccept of another set finds no common layer
// with this exchanger.
void TObjectSetExchanger::GetLayerIDs(TStringList& strings) {
    if (set_) strings.Add(set_->LayerID());
}

void TObjectSetExchanger::GetObjectIDs(const std::string& layerID, TStringList& strings) {
    if (set_ && layerID == set_->LayerID()) set_->GetIDs(strings);
}

// A set holds objects of one layer, so a source is acceptable as soon as that layer is among those
// it offers. The objects themselves are not asked for until Accept.
bool TObjectSetExchanger::CanAccept(TMapObjectExchanger* source) {
    if (!set_ || !source) return false;
    TStringList layers;
    source->GetLayerIDs(layers);
    return layers.IndexOf(set_->LayerID()) >= 0;
}

// The offered ids are combined with a copy of the members as mode demands, and the result then
// replaces the members. SetIDs does not update the window, hence the Refresh at the end.
void TObjectSetExchanger::Accept(TMapObjectExchanger* source, uint8_t mode) {
    if (!set_ || !source) return;
    TStringList offered;
    source->GetObjectIDs(set_->LayerID(), offered);
    // An empty offer leaves the members as they are, whatever the mode.
    if (offered.Count() == 0) return;
    TStringList members;
    set_->GetIDs(members);
    CombineIDLists(offered, members, mode);
    set_->SetIDs(members);
    set_->Refresh();
}

// ---- set

TObjectSet::TObjectSet(TObjectSetManager* manager, const std::string& layerID, std::string layerName)
    : manager_(manager), exchanger_(new TObjectSetExchanger(this)),
      layerID_(layerID.substr(0, ObjectSetLayerIDLength)), layerName_(std::move(layerName)),
      ids_(new TIntDictionary(kObjectSetIDsCapacity, kObjectSetIDsLoadFactor)) {}

// The qualified name fixes the call to this class's own version, since virtual dispatch no longer
// reaches derived classes during destruction.
TObjectSet::~TObjectSet() {
    TObjectSet::ReleaseLinks();
}

// Can run more than once: both pointers are nulled on the first pass, so a later call, such as the
// destructor's, finds nothing to do.
void TObjectSet::ReleaseLinks() {
    if (exchanger_) {
        // The exchanger is detached before the reference is dropped, because the exchange was
        // handed it too and may go on asking it for a caption or ids; after this it answers as one
        // without a set.
        exchanger_->Detach();
        exchanger_->ReleaseLinks();
        exchanger_ = nullptr;
    }
    if (TObjectSetForm* window = window_) {
        // The order matters. Both directions of the link are cut before close(), because closing
        // frees the window and its destruction would otherwise turn back to this set and its
        // manager in the middle of the release.
        window_ = nullptr;
        window->DetachSet();
        window->close();
    }
}

TGisDatabase& TObjectSet::Database() const {
    return manager_->Database();
}

std::string TObjectSet::Caption() const {
    return name_.empty() ? Format(ObjectSetUnnamedCaptionFormat, {layerName_})
                         : Format(ObjectSetCaptionFormat, {name_, layerName_});
}

void TObjectSet::SetName(const std::string& value) {
    name_ = value;
    if (window_) window_->UpdateCaption();
}

// Members are the keys of the dictionary; the stored 0 carries no meaning. The check makes adding
// a present id a no-op. The window is not updated, so callers finish a batch with one Refresh.
void TObjectSet::AddID(const std::string& id) {
    if (!ids_->ContainsKey(id)) ids_->Add(id, 0);
}

void TObjectSet::AddIDs(const TStringList& list) {
    for (int i = 0; i < list.Count(); ++i) AddID(list.Strings(i));
    Refresh();
}

// Replaces the members without updating the window; the caller must call Refresh. Duplicates in
// list collapse into one member through AddID.
void TObjectSet::SetIDs(const TStringList& list) {
    ids_->Clear();
    for (int i = 0; i < list.Count(); ++i) AddID(list.Strings(i));
}

// Appends to list without clearing it. The order is that of the dictionary's enumeration, not the
// order in which ids were added.
void TObjectSet::GetIDs(TStringList& list) const {
    const ComPtr<IHashEnum> e = ids_->GetEnum();
    while (e->Next()) list.Add(*static_cast<const std::string*>(e->GetKey()));
}

void TObjectSet::Clear() {
    ids_->Clear();
    Refresh();
}

// Tells whether the id was a member, which lets MapObjectsChanged refresh only the sets that
// really lost an object.
bool TObjectSet::RemoveID(const std::string& id) {
    if (!ids_->ContainsKey(id)) return false;
    ids_->Remove(id);
    return true;
}

// Adds to the present members rather than replacing them; ids already in the set are passed over.
void TObjectSet::AddAllLayerObjects() {
    const std::unique_ptr<TStringList> ids = Database().DbClient().MapObjects.GetLayerObjectIDList(layerID_);
    for (int i = 0; i < ids->Count(); ++i) AddID(ids->Strings(i));
    Refresh();
}

// False also when there is no project view or no active layer in it.
bool TObjectSet::IsLayerActive() const {
    const TProjectView* view = manager_->ProjectView();
    const TLayerView* active = view ? view->ActiveLayerView() : nullptr;
    return active && active->Layer().ID() == layerID_;
}

void TObjectSet::AddMapSelection() {
    // The selected ids are taken without looking up the layer of each one, so this test is what
    // keeps objects of other layers out of the set.
    if (!IsLayerActive()) return;
    if (const TSelectedObjectList* selection = manager_->Selection())
        for (int32_t i = 0; i < selection->GetCount(); ++i) AddID(selection->GetItem(i).ObjectID);
    Refresh();
}

void TObjectSet::RemoveMapSelection() {
    if (!IsLayerActive()) return;
    // Selected objects that are not members are ignored, as RemoveID merely returns false for
    // them.
    if (const TSelectedObjectList* selection = manager_->Selection())
        for (int32_t i = 0; i < selection->GetCount(); ++i) RemoveID(selection->GetItem(i).ObjectID);
    Refresh();
}

void TObjectSet::ActivateLayer() {
    TProjectView* view = manager_->ProjectView();
    TLayerView* layerView = view ? view->FindLayerView(layerID_) : nullptr;
    // The layer may exist in the database and still have no view in the open project; only the
    // latter can be activated.
    if (!layerView) throw Exception(ObjectSetNoLayerText);
    view->ActivateLayerView(layerView);
}

void TObjectSet::Refresh() {
    // A set without a window, either not yet bound or already released, changes silently.
    if (!window_) return;
    window_->ShowMembers(ids_->Count() > 0);
    // The switch between the grid and the empty text takes effect at once, while the contents are
    // only posted: several changes in a row lead to a single reload.
    window_->RequestRefresh();
    window_->UpdateCaption();
}

// Attribute values are escaped: a name with '"', '&' or '<' would otherwise
// make a file that no reader takes.
std::string TObjectSet::FileText() const {
    // All groups of the database are written, not just those used by the members. The group
    // numbers inside object ids are valid in this database only, and the table of global names is
    // what lets LoadFromFile translate them elsewhere.
    const std::unique_ptr<TIDGroupList> groups = Database().GetIDGroups();
    std::string text = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
    text += kObjectSetCRLF;
    text += kObjectSetCRLF;
    text += "<objectset name=\"" + XmlEscapeText(name_) + "\" layerid=\"" + XmlEscapeText(layerID_) + "\">";
    text += kObjectSetCRLF;
    text += kObjectSetCRLF;
    text += "<!-- ID Group List. " + std::to_string(groups->Count()) + " Items. -->";
    text += kObjectSetCRLF;
    text += kObjectSetCRLF;
    for (int i = 0; i < groups->Count(); ++i) {
        const TIDGroup* group = groups->GetItem(i);
        text += "<idgroup globalid=\"" + XmlEscapeText(group->Name) + "\" localid=\"" + std::to_string(group->Number) +
                "\"/>";
        text += kObjectSetCRLF;
    }
    text += kObjectSetCRLF;
    text += "<!-- Objects ID List. " + std::to_string(ids_->Count()) + " Items. -->";
    text += kObjectSetCRLF;
    text += kObjectSetCRLF;
    TStringList members;
    GetIDs(members);
    for (int i = 0; i < members.Count(); ++i) {
        text += "<object id=\"" + XmlEscapeText(members.Strings(i)) + "\"/>";
        text += kObjectSetCRLF;
    }
    text += kObjectSetCRLF;
    text += "</objectset>";
    text += kObjectSetCRLF;
    // The text is assembled in UTF-8 and converted once at the end, to agree with the encoding
    // named in the XML declaration.
    return Utf8ToCp1251(text);
}

void TObjectSet::SaveToFile(const std::string& fileName) const {
    // The text is built before the file is created, so an exception while building it does not
    // cost the user an existing file.
    const std::string bytes = FileText();
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(bytes);
}

// Merges a file into the set: the present members stay. Group entries build a map from file
// numbers to database numbers, and each object id is rewritten through it, so groups must precede
// the objects that use them. For example, if the file gives a group localid 3 and the database
// knows its globalid as 7, object number 15 of group 3 becomes number 15 of group 7.
void TObjectSet::LoadFromFile(const std::string& fileName) {
    using enum TXmlReaderNodeKind;
    // The destructor refreshes on every way out, so after an exception the window still shows the
    // members added before it.
    struct TRefreshAtEnd {
        TObjectSet& set;
        ~TRefreshAtEnd() { set.Refresh(); }
    } refreshAtEnd{*this};

    TGisDatabase& db = Database();
    const std::unique_ptr<TIDGroupList> groups = db.GetIDGroups();
    std::vector<TID2ID> map;
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    TXmlReader reader;
    reader.Open(file, CP_1251);
    TXmlReaderNodeKind kind = reader.Read();
    while (kind != xrNone) {
        if (kind != xrElementStart) {
            kind = reader.Read();
            continue;
        }
        // The path must be taken before the attributes are read, since reading them moves the
        // reader on.
        const std::string path = reader.GetPath();
        TStringList attributes;
        // From here kind already describes the node after the attributes. That is why the continue
        // statements below need no Read of their own and cannot loop forever on one element.
        kind = ReadObjectSetAttributes(reader, attributes);
        std::string value;
        if (path == "objectset") {
            // The name in the file is used only for a set that has none; a name given earlier
            // wins.
            if (name_.empty() && FindObjectSetAttribute(attributes, "name", value)) SetName(value);
        } else if (path == "objectset\\idgroup") {
            std::string globalID, localText;
            if (!FindObjectSetAttribute(attributes, "globalid", globalID) ||
                !FindObjectSetAttribute(attributes, "localid", localText))
                continue;
            const int32_t localID = StrToInt(localText);
            // A zero local number is never mapped, so an object id with group 0 ends the load with
            // the conversion error below.
            if (localID == 0) continue;
            int32_t number = 0;
            if (!groups->FindNumber(globalID, number)) {
                number = db.AddIDGroup(globalID);
                // The new group also goes into the local list, so a second entry with the same
                // globalid finds it instead of adding it to the database again.
                groups->Add(new TIDGroup(globalID, number));
            }
            map.push_back({localID, number});
        } else if (path == "objectset\\object") {
            if (!FindObjectSetAttribute(attributes, "id", value)) continue;
            int16_t space = 0;
            int32_t number = 0;
            SplitObjectID(value, space, number);
            const auto entry = std::find_if(map.begin(), map.end(), [&](const TID2ID& e) { return e.LocalID == space; });
            // An object whose group was not declared earlier in the file stops the whole load;
            // members added so far remain.
            if (entry == map.end()) throw Exception(ObjectSetConvertIDText);
            const std::string id = MakeObjectID(static_cast<int16_t>(entry->Number), number);
            if (db.MapObjects().ObjectExists(id) && db.MapObjects().GetObjectLayerID(id) == layerID_) ids_->Add(id, 0);
        }
    }
}

// ---- manager

struct TObjectSetManager::TClients {
    // The constructor fills these members by position, so their order must match the order of the
    // initializers there.
    TProjectViewNotifyClient ProjectView;
    TMapObjectsNotifyClient MapObjects;
    TStoredObjectNotifyClient Layers;
    TStoredObjectNotifyClient SemTables;
};

TObjectSetManager::TObjectSetManager(TProjectMapWindow* mapWindow, TMapObjectExchange* exchange)
    : mapWindow_(mapWindow), exchange_(exchange) {
    clients_.reset(new TClients{
        TProjectViewNotifyClient(
            [this](TProjectView*, TProjectViewOperation operation, bool, const std::string&) {
                ProjectViewChanged(static_cast<uint8_t>(operation));
            }),
        TMapObjectsNotifyClient([this](int32_t kind, const std::string& id, bool, uint8_t phase, int32_t,
                                       const std::string& layerID) { MapObjectsChanged(kind, id, phase, layerID); }),
        TStoredObjectNotifyClient([this](TStoredObject* object, int32_t code, bool) { LayerChanged(object, code); }),
        TStoredObjectNotifyClient([this](TStoredObject* object, int32_t code, bool) { SemTableChanged(object, code); }),
    });
    // Without a project view nothing is registered, and Database(), which raises an error in that
    // case, is not called.
    if (TProjectView* view = ProjectView()) {
        view->NotifyList().AddClient(&clients_->ProjectView);
        TGisDatabase& db = Database();
        db.DbClient().MapObjectsNotifyList.AddClient(&clients_->MapObjects);
        db.GetProvider(sokLayers).NotifyList().AddClient(&clients_->Layers);
        db.GetProvider(sokSemTables).NotifyList().AddClient(&clients_->SemTables);
    }
}

TObjectSetManager::~TObjectSetManager() {
    // The callbacks capture this manager, so all clients are detached first; no notification can
    // then arrive while the sets are being deleted.
    clients_->ProjectView.DetachAll();
    clients_->MapObjects.DetachAll();
    clients_->Layers.DetachAll();
    clients_->SemTables.DetachAll();
    Clear();
}

TProjectView* TObjectSetManager::ProjectView() const {
    return mapWindow_ ? mapWindow_->ProjectView() : nullptr;
}

TGisDatabase& TObjectSetManager::Database() const {
    TProjectView* view = ProjectView();
    // Callers get a reference and do no null check of their own, so a missing view or database is
    // raised here as an internal error.
    if (!view || !view->Database()) RaiseInternalError("TObjectSetManager", "нет базы данных");
    return *view->Database();
}

TSelectedObjectList* TObjectSetManager::Selection() const {
    return mapWindow_ ? mapWindow_->SelectedObjects() : nullptr;
}

TObjectSet* TObjectSetManager::CreateSet(const std::string& layerID, const TSemFieldNameArray& columns) {
    // Cut to the same length as in the set's constructor, so the name is looked up under the id
    // the set will keep.
    const std::string id = layerID.substr(0, ObjectSetLayerIDLength);
    auto* set = new TObjectSet(this, id, ObjectSetLayerName(Database(), id));
    sets_.Add(set);
    if (exchange_) exchange_->AddExchanger(set->Exchanger());
    auto* form = TNonModalForm::Create<TObjectSetForm>(nullptr);
    try {
        form->Init(set, columns);
    } catch (...) {
        // The form has not been shown yet, so no closing by the user would ever free it; it is
        // deleted here before the error goes on to the caller.
        delete form;
        throw;
    }
    form->Show();
    return set;
}

void TObjectSetManager::RemoveSet(TObjectSet* set) {
    // A set that has already left the list is ignored, so a window destroyed late does no harm by
    // reporting it.
    if (sets_.IndexOf(set) >= 0) sets_.Remove(set);
}

void TObjectSetManager::Clear() {
    while (sets_.Count() > 0) sets_.Delete(sets_.Count() - 1);
}

void TObjectSetManager::ProjectViewChanged(uint8_t operation) {
    // The sets reach the database through the project view, so they are dropped on the notice that
    // it is about to close, while it is still there.
    if (operation == pvoWillClose) Clear();
}

void TObjectSetManager::MapObjectsChanged(int32_t kind, const std::string& id, uint8_t phase,
                                          const std::string& layerID) {
    // Only the deletion notice with phase 0 is acted on; other kinds and phases leave the sets
    // alone.
    if (kind != MapObjectDeleted || phase != 0) return;
    for (int i = 0; i < sets_.Count(); ++i) {
        TObjectSet* set = GetItem(i);
        if (set->LayerID() == layerID && set->RemoveID(id)) set->Refresh();
    }
}

// A saved layer may have been renamed, so its sets take over the name and their windows the
// caption. A deleted layer takes its sets with it.
void TObjectSetManager::LayerChanged(TStoredObject* layer, int32_t code) {
    if (!layer) return;
    if (code == socSaved) {
        const auto* named = dynamic_cast<const TLayer*>(layer);
        for (int i = 0; i < sets_.Count(); ++i) {
            TObjectSet* set = GetItem(i);
            if (set->LayerID() != layer->ID()) continue;
            if (named) set->SetLayerName(named->Name);
            if (set->Window()) set->Window()->UpdateCaption();
        }
    } else if (code == socDeleted) {
        // Runs backwards because Delete shifts the later items down: with sets 0, 1 and 2,
        // deleting 1 moves 2 into its place, which a forward loop would skip.
        for (int i = sets_.Count() - 1; i >= 0; --i)
            if (GetItem(i)->LayerID() == layer->ID()) sets_.Delete(i);
    }
}

void TObjectSetManager::SemTableChanged(TStoredObject* table, int32_t code) {
    const auto* semTable = dynamic_cast<const TSemTable*>(table);
    // The cast also yields null for a null table, so both that and an object of another type end
    // here.
    if (!semTable || (code != socAppended && code != socSaved && code != socDeleted)) return;
    for (int i = 0; i < sets_.Count(); ++i) {
        TObjectSet* set = GetItem(i);
        // The columns depend on the layer's tables, so each open window of that layer is rebuilt;
        // sets without a window have no columns to update.
        if (set->LayerID() == semTable->LayerID && set->Window()) set->Window()->RebuildColumns();
    }
}

} // namespace korvo
