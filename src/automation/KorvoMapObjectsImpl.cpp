// Map objects, their batch and the map-object queries for scripts; see the header.
#include "automation/KorvoMapObjectsImpl.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/ApplicationTypeLibs.h"
#include "base/AutoUtils.h"
#include "base/TaskExecutions.h"
#include "editing/ObjectPicking.h"
#include "editing/TouchEnums.h"
#include "geometry/Contours.h"
#include "geometry/ContoursAndComplex.h"
#include "geometry/Geometry.h"
#include "geometry/SpatialQuery.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/GisModelServiceAdapters.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/SemAccess.h"
#include "model/SemDataChangeRequests.h"
#include "model/SemDataPreloaders.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"
#include "render/MasterContours.h"
#include "render/PaintSurfaces.h"

namespace korvo {

namespace {

// Holds scripts' edits to map objects in memory and writes them to the database in one transaction
// when asked. A script call enters through the dispatch tables near the end, reaches an automation
// wrapper and is passed on to its master, either the batch or one listed object. An object makes
// its shapes, attribute data and links when first asked for them, and their change notices mark
// the object, which is what SaveTo reads to decide what to send. Queries look at the database
// rather than at pending edits and return a detached result with a cursor. The part makers must be
// installed before scripts ask for attribute data or links.
constexpr size_t kMapObjectIDWidth = 12;

// Counts bytes, not characters: a 15-byte ID keeps its first 12, and shorter ones pass unchanged.
// The list's keys and the lookups must be cut alike, otherwise an object listed under the cut ID
// would not be found by the long one.
std::string CutMapObjectID(const std::string& id) {
    return id.size() <= kMapObjectIDWidth ? id : id.substr(0, kMapObjectIDWidth);
}

// A function-local static is built at first use, so makers can be installed from another unit's
// start-up whatever the order of static initialisation. One set serves all batches.
TMapObjectPartMakers& MapObjectPartMakers() {
    static TMapObjectPartMakers makers;
    return makers;
}

[[noreturn]] void RaiseMapObjectPartUnsupported(const char* name) {
    throw EOleError(Format("Свойство \"%s\" не поддерживается", {name}), E_NOTIMPL);
}

// The shapes master used until the shapes' unit installs its maker: a copy
// of the stored shapes that no script edits.
class TStoredMapObjectShapes final : public TMapObjectShapesMaster {
public:
    // A null source is what Shapes() passes for a new object; the list then starts empty.
    TStoredMapObjectShapes(TMasterObject* master, TStoredObjectProvider* styles, const TShapeList* source)
        : TMapObjectShapesMaster(master), shapes_(styles) {
        if (source) shapes_.Assign(*source);
    }

    // Without the shapes' unit a script cannot reach Shapes, while Square, Perimeter and saving
    // still work through the two methods below.
    ComPtr<IDispatch> GetIntf() override { RaiseMapObjectPartUnsupported("Shapes"); }
    // Appends copies that the target list owns, so whoever receives the list may alter or free it
    // without touching the shapes kept here.
    void BuildShapeList(TShapeList& list) override {
        for (int32_t i = 0; i < shapes_.GetCount(); ++i)
            list.Add(std::make_unique<TShape>(*shapes_.GetShape(i)));
    }
    void ForEachGeometryContour(const std::function<void(const TMasterContour&)>& visit) override {
        ForEachShapeListGeometryContour(shapes_, visit);
    }

protected:
    ~TStoredMapObjectShapes() override = default;

private:
    TShapeList shapes_;
};

// The cast is unchecked and relies on the provider kept under sokLayers being a TLayerProvider.
TLayerProvider& MapObjectLayers(TGisDatabase& database) {
    return static_cast<TLayerProvider&>(database.GetProvider(sokLayers));
}

// Repeated IDs are accepted, and the order given is the order the queries work in.
// QueryBySurfacePos drops repeated layers itself, and the sets in QueryByStyle absorb repeated
// styles.
std::unique_ptr<TStringList> MapObjectIDList(const Variant& ids) {
    return VarArrayToStringList(ids, TDuplicates::dupAccept);
}

} // namespace

// Shapes that do not define geometry are left out, which keeps them out of the sums of area and
// length when those go through this walk.
void ForEachShapeListGeometryContour(const TShapeList& shapes,
                                     const std::function<void(const TMasterContour&)>& visit) {
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        const TShape& shape = *shapes.GetShape(i);
        if (!shape.DefinesGeometry()) continue;
        // A new contour object is made for each shape and released at the end of the pass. A
        // visitor that wants to keep it past its call has to take a reference of its own.
        const ComPtr<TMasterContour> contour(new TMasterContour());
        contour->SetContour(shape.Contour());
        visit(*contour);
    }
}

// Replaces all three makers together: an entry left empty turns that part back to its behaviour
// without a maker. Parts already made stay as they are, because objects keep them.
void SetMapObjectPartMakers(TMapObjectPartMakers makers) {
    MapObjectPartMakers() = std::move(makers);
}

// ---- the list

TMasterMapObjectList::TMasterMapObjectList() : items_(new TObjectDictionary(false, 1024, 75)) {}

// Clear detaches the objects as well as dropping them. Wrappers held by scripts can keep an object
// alive longer than the list, and it must not go on pointing at a batch that is gone.
TMasterMapObjectList::~TMasterMapObjectList() {
    Clear();
}

// GetObject and AddNew give up their own pointer after this call and return a plain reference, so
// they depend on the dictionary to keep the object alive.
void TMasterMapObjectList::Add(TMasterMapObject* object) {
    items_->Add(object->ObjectID(), object);
}

// The extra reference keeps the object alive to the end of the method: its ID is still read after
// it has been detached, and leaving the dictionary may drop the last other reference.
void TMasterMapObjectList::Remove(TMasterMapObject* object) {
    const ComPtr<TMasterMapObject> keep(object);
    object->SetMaster(nullptr);
    items_->Remove(object->ObjectID());
}

// Null when the ID is not listed. The ID must already be cut, and an object marked deleted is
// found too, so callers have to look at State.
TMasterMapObject* TMasterMapObjectList::Find(const std::string& id) const {
    return static_cast<TMasterMapObject*>(items_->FindObject(id));
}

// A snapshot with its own references. Clear and SaveTo walk it while objects are detached or
// removed, which would disturb a walk over the dictionary itself.
std::vector<ComPtr<TMasterMapObject>> TMasterMapObjectList::List() const {
    std::vector<ComPtr<TMasterMapObject>> objects;
    objects.reserve(size_t(items_->Count()));
    const ComPtr<IObjectDictionaryEnum> walk = items_->GetEnum();
    while (walk->Next()) objects.emplace_back(static_cast<TMasterMapObject*>(walk->GetObject()));
    return objects;
}

// All objects lose their master before the dictionary lets go of them, so those that scripts still
// hold are left without a batch instead of with a stale one.
void TMasterMapObjectList::Clear() {
    for (const ComPtr<TMasterMapObject>& object : List()) object->SetMaster(nullptr);
    items_->Clear();
}

// ---- one map object

TMasterMapObject::TMasterMapObject(TMasterMapObjects& batch, std::string layerID, std::string objectID,
                                   uint8_t state)
    : TMasterObject(&batch), State(state), registry_(&batch.Registry()), preloader_(&batch.Preloader()),
      layerID_(CutMapObjectID(layerID)), objectID_(CutMapObjectID(objectID)) {}

TMasterMapObject::~TMasterMapObject() = default;

TGisDatabase& TMasterMapObject::Database() const {
    return registry_->Database();
}

// An empty ID means that the layer is not known yet: GetObject lists objects that way, and the
// first call here looks the layer up and keeps it. New objects get theirs when they are made.
const std::string& TMasterMapObject::LayerID() {
    if (layerID_.empty()) layerID_ = Database().MapObjects().GetObjectLayerID(objectID_);
    return layerID_;
}

// Gives the object as the database has it, without pending edits. The state is tested before the
// cache, so an object marked deleted fails even if it was loaded earlier. Once loaded, the same
// stored object answers later calls.
TMapObject& TMasterMapObject::StoredObject() {
    if (State == kMapObjectDeleted) throw Exception(kMapObjectAccessDeletedText);
    if (State == kMapObjectNew) throw Exception(kMapObjectAccessNewText);
    if (!stored_) stored_ = Database().MapObjects().GetObject(objectID_);
    return *stored_;
}

// Made once and kept until DropChanges, so edits gather in one part. For an object marked deleted
// this fails only if the shapes were not made before, since only making them needs the stored
// object.
TMapObjectShapesMaster& TMasterMapObject::Shapes() {
    if (!shapes_) {
        // The state has to be tested first, because StoredObject throws for a new object; such an
        // object starts without shapes.
        const TShapeList* source = State == kMapObjectNew ? nullptr : &StoredObject().Shapes();
        const auto& maker = MapObjectPartMakers().Shapes;
        shapes_ = maker ? maker(*this, source)
                        : ComPtr<TMapObjectShapesMaster>(
                              new TStoredMapObjectShapes(this, &Database().GetProvider(sokStyles), source));
    }
    return *shapes_;
}

// There is no fallback as there is for shapes: without a maker the call fails with E_NOTIMPL.
TMapObjectSemDataMaster& TMasterMapObject::SemData() {
    if (!semData_) {
        const auto& maker = MapObjectPartMakers().SemData;
        if (!maker) RaiseMapObjectPartUnsupported("SemData");
        // A new object has nothing stored under its ID, so the part is made with an empty one, and
        // SaveTo supplies the real ID before it collects the changes. The preloader is the batch's
        // own, shared by its objects.
        semData_ = maker(*this, *preloader_, LayerID(), State == kMapObjectNew ? std::string() : objectID_);
    }
    return *semData_;
}

// Works as SemData does, but needs neither the layer nor the preloader. An empty ID again stands
// for an object that is not stored yet.
TMapObjectTopoLinksMaster& TMasterMapObject::TopoLinks() {
    if (!topoLinks_) {
        const auto& maker = MapObjectPartMakers().TopoLinks;
        if (!maker) RaiseMapObjectPartUnsupported("TopoLinks");
        topoLinks_ = maker(*this, State == kMapObjectNew ? std::string() : objectID_);
    }
    return *topoLinks_;
}

// Throws away the parts, so the next access builds them afresh. State is not touched, so a new
// object stays new and a deleted one stays deleted, while Modified turns false because it reads
// ChangedParts.
void TMasterMapObject::DropChanges() {
    const auto drop = [](auto& part) {
        if (!part) return;
        // A script may still hold the part's interface and keep the part alive. Detaching it first
        // stops later edits there from marking this object as changed.
        part->SetMaster(nullptr);
        part.Reset();
    };
    drop(shapes_);
    drop(semData_);
    drop(topoLinks_);
    ChangedParts = 0;
}

// Sums the contours of the shapes part, so unsaved edits of shapes count. Two contours of 10 and 5
// give 15, and an object without geometry gives 0. It works for new objects too, since their
// shapes need no stored object.
double TMasterMapObject::Square() {
    double sum = 0;
    Shapes().ForEachGeometryContour([&sum](const TMasterContour& contour) { sum += contour.GetArea(); });
    return sum;
}

// Adds whole contour lengths, so a border shared by two shapes counts twice, once for each.
double TMasterMapObject::Perimeter() {
    double sum = 0;
    Shapes().ForEachGeometryContour([&sum](const TMasterContour& contour) { sum += contour.GetLength(); });
    return sum;
}

// Draws the stored shapes, so unsaved edits do not show. New and deleted objects fail at
// StoredObject, before anything is drawn.
void TMasterMapObject::Paint(IUnknown* surface) {
    TKorvoPaintSurface& paintSurface = GetImplObjectAs<TKorvoPaintSurface>(surface);
    TMapObject& stored = StoredObject();
    TGisDatabase& database = Database();
    // Held for the whole method because the table access below is built on this layer's tables.
    const ComPtr<TLayer> layer = MapObjectLayers(database).AcquireLayer(LayerID());
    TSemTableAccess access(layer->SemTables(), &database.MapObjects());
    access.SetObjectID(objectID_);
    TPaintParams params = paintSurface.GetPaintParams();
    const TShapeList& shapes = stored.Shapes();
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        const TShape& shape = *shapes.GetShape(i);
        // A shape without a style draws nothing. The table access goes along so that painters can
        // read attribute values of the object set above.
        if (TStyle* style = shape.Style()) style->PaintPainters(shape.Contour(), &access, params);
    }
}

// Fills the template through a table access set to this object's ID. It does not go through
// SemData(), so edits waiting in that part are not handed to it.
std::string TMasterMapObject::FormatText(const std::string& templ) {
    TGisDatabase& database = Database();
    const ComPtr<TLayer> layer = MapObjectLayers(database).AcquireLayer(LayerID());
    TSemTableAccess access(layer->SemTables(), &database.MapObjects());
    access.SetObjectID(objectID_);
    return access.FormatText(templ);
}

// While a wrapper exists the same one is handed out again, so a script that asks twice holds one
// object. The cast relies on this method being the one that makes the wrappers for this class.
ComPtr<IDispatch> TMasterMapObject::GetIntf() {
    if (Intf()) return OwnDispatch(static_cast<TKorvoMapObject*>(Intf()));
    const ComPtr<TKorvoMapObject> intf(new TKorvoMapObject(this));
    return OwnDispatch(intf.Get());
}

// The test for null comes first because parts not made yet are null as well: a null source would
// otherwise match the first missing part.
bool TMasterMapObject::IsPart(const TMasterObject* source) const noexcept {
    return source && (source == shapes_.Get() || source == semData_.Get() || source == topoLinks_.Get());
}

// Notices from the object's own parts stop here, and any others go on to the base class.
void TMasterMapObject::Changing(TMasterObject* source, TObject* sender) {
    if (!IsPart(source)) TMasterObject::Changing(source, sender);
}

void TMasterMapObject::Changed(TMasterObject* source, TObject* sender) {
    if (!IsPart(source)) {
        TMasterObject::Changed(source, sender);
        return;
    }
    // The cast holds because IsPart has just matched the source with one of the three parts. Flags
    // add up: an edit of shapes and then of links leaves both zempShapes and zempTopoLinks set.
    ChangedParts |= static_cast<const TMapObjectPartMaster*>(source)->Part();
    // Only an unchanged object moves to changed. A new one has to stay new, or SaveTo would update
    // an object that was not created yet, and a deleted one has to stay deleted.
    if (State == kMapObjectUnchanged) State = kMapObjectChanged;
}

// ---- the batch

TMasterMapObjects::TMasterMapObjects(TDbIntfs& registry)
    : registry_(&registry), preloader_(new TSemDataPreloader(*registry.GetDbIntf(), kMapObjectsPreloadBlock)),
      strategy_(new TQueryStrategy()) {
    // The batch keeps its own pointer to the strategy, so Preload can give it the IDs of each
    // query while the preloader goes on using it.
    preloader_->SetStrategy(strategy_.Get());
}

// Drops the list in the destructor's body, so the objects are detached while the batch's other
// members, such as the preloader they point to, still exist.
TMasterMapObjects::~TMasterMapObjects() {
    list_.reset();
}

TGisDatabase& TMasterMapObjects::Database() const {
    return registry_->Database();
}

// Made at the first need. UpdateChanges and SaveTo test list_ directly instead of calling this, so
// a batch nobody used opens no transaction.
TMasterMapObjectList& TMasterMapObjects::List() {
    if (!list_) list_ = std::make_unique<TMasterMapObjectList>();
    return *list_;
}

// Makes one master per ID and returns the listed one afterwards, so edits made through separate
// calls meet in the same object. An object waiting for deletion cannot be fetched again.
TMasterMapObject& TMasterMapObjects::GetObject(const std::string& id) {
    const std::string objectID = CutMapObjectID(id);
    if (TMasterMapObject* listed = List().Find(objectID)) {
        if (listed->State == kMapObjectDeleted) throw Exception(Format(kMapObjectDeletedText, {objectID}));
        return *listed;
    }
    // The database is not asked here. The empty layer ID is filled in by LayerID(), and the stored
    // data is loaded when something first needs it.
    const ComPtr<TMasterMapObject> object(new TMasterMapObject(*this, {}, objectID, kMapObjectUnchanged));
    List().Add(object.Get());
    return *object;
}

// The object's constructor cuts both IDs to their width. Nothing reaches the database until the
// batch is saved.
TMasterMapObject& TMasterMapObjects::AddNew(const std::string& layerID, const std::string& id) {
    const ComPtr<TMasterMapObject> object(new TMasterMapObject(*this, layerID, id, kMapObjectNew));
    List().Add(object.Get());
    return *object;
}

TMasterMapObject& TMasterMapObjects::AddObject(const std::string& layerID) {
    const std::string id = Database().DbClient().GenerateID();
    // An empty answer means that no ID was given out; failing here leaves the batch as it was.
    if (id.empty()) throw Exception(kMapObjectNoNewIDText);
    return AddNew(layerID, id);
}

TMasterMapObject& TMasterMapObjects::AddObjectWithID(const std::string& layerID, const std::string& id) {
    return AddNew(layerID, id);
}

// A stored object is listed by GetObject if it was not already, so that the deletion has a place
// to wait for SaveTo. A new one was not written yet and simply leaves the batch. A second call for
// a stored object fails inside GetObject until the deletion is saved.
void TMasterMapObjects::DeleteObject(const std::string& id) {
    TMasterMapObject& object = GetObject(id);
    if (object.State == kMapObjectNew)
        List().Remove(&object);
    else
        object.State = kMapObjectDeleted;
}

// Asks the database even when the batch lists the object, unlike the object's own LayerID.
std::string TMasterMapObjects::LayerIDFromObjectID(const std::string& id) {
    return Database().MapObjects().GetObjectLayerID(CutMapObjectID(id));
}

// The batch's view goes before the database's: an object added but not saved exists, and one
// marked deleted does not, although it is still stored.
bool TMasterMapObjects::IsObjectExists(const std::string& id) {
    const std::string objectID = CutMapObjectID(id);
    if (const TMasterMapObject* listed = List().Find(objectID)) return listed->State != kMapObjectDeleted;
    return Database().MapObjects().ObjectExists(objectID);
}

void TMasterMapObjects::UpdateChanges() {
    if (!list_) return;
    // TransactionName and StoreUndo are read at this moment, so scripts have to set them before
    // the call. SaveTo does the commit.
    const ComPtr<IDataTransaction> transaction = Database().StartTransaction(nullptr, TransactionName, StoreUndo);
    SaveTo(*transaction);
}

// Works in two passes: the first describes the pending work to the transaction, the second brings
// the batch in line after the commit. It commits the transaction it is given, so a caller must not
// count on adding more to it afterwards.
void TMasterMapObjects::SaveTo(IDataTransaction& transaction) {
    if (!list_) return;
    // The snapshot keeps the objects alive and the order fixed while the second pass removes
    // entries from the list.
    const std::vector<ComPtr<TMasterMapObject>> objects = list_->List();
    TStoredObjectProvider* styles = &Database().GetProvider(sokStyles);
    for (const ComPtr<TMasterMapObject>& object : objects) {
        const uint8_t state = object->State;
        if (state == kMapObjectUnchanged) continue;
        // A deletion outweighs edits made earlier: the parts are not looked at.
        if (state == kMapObjectDeleted) {
            transaction.DeleteObject(object->ObjectID());
            continue;
        }
        const bool isNew = state == kMapObjectNew;
        // A part is sent only if it was made, and for a stored object only if its flag is set. An
        // object with just zempSemData passes null for shapes and links; a new object passes each
        // part that was made, edited or not.
        const auto wanted = [&](auto* part, uint8_t flag) { return part && (isNew || (object->ChangedParts & flag)); };
        // These three own the lists only until the end of the pass, which is before Commit. The
        // transaction gets plain pointers and may not rely on them later.
        std::unique_ptr<TShapeList> shapes;
        std::unique_ptr<TSemDataChangeRequestList> semChanges;
        std::unique_ptr<TStringList> links;
        if (wanted(object->ShapesIfMade(), zempShapes)) {
            shapes = std::make_unique<TShapeList>(styles);
            object->ShapesIfMade()->BuildShapeList(*shapes);
        }
        if (wanted(object->SemDataIfMade(), zempSemData)) {
            // The part was made with an empty ID, so the real one has to be set before the changes
            // are built.
            if (isNew) object->SemDataIfMade()->SetObjectID(object->ObjectID());
            semChanges = std::make_unique<TSemDataChangeRequestList>();
            object->SemDataIfMade()->BuildChanges(*semChanges);
        }
        if (wanted(object->TopoLinksIfMade(), zempTopoLinks)) {
            links = std::make_unique<TStringList>();
            object->TopoLinksIfMade()->BuildLinks(*links);
        }
        if (isNew) {
            // Only creation needs the layer; it is held until the call has returned.
            const ComPtr<TLayer> layer = MapObjectLayers(Database()).AcquireLayer(object->LayerID());
            std::string usedID;
            transaction.CreateObject(layer.Get(), object->ObjectID(), shapes.get(), semChanges.get(), links.get(),
                                     usedID);
        } else {
            transaction.UpdateObject(object->ObjectID(), shapes.get(), semChanges.get(), links.get(), 0);
        }
    }
    // If anything up to here throws, the second pass is skipped: states and flags stay as they
    // were, and the batch still lists the same pending work.
    transaction.Commit();
    // Committed: from the last object to the first, saved objects become
    // unchanged, deleted ones and those no script holds leave the batch.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        TMasterMapObject& object = **it;
        // The deleted state is left alone because the test below needs it to take the object out.
        if (object.State == kMapObjectChanged || object.State == kMapObjectNew) object.State = kMapObjectUnchanged;
        object.ChangedParts = 0;
        if (object.State == kMapObjectDeleted || object.LockCount() == 0) {
            // The snapshot still refers to the object, so it survives its removal until the loop
            // is over. If a script asks for the ID again, GetObject makes a new master.
            list_->Remove(&object);
            continue;
        }
        // Attribute data is saved as a list of changes, not as a whole, so a part that stays in
        // use has to learn that its edits are stored. For shapes and links, which are built in
        // full, clearing the flags is enough.
        if (TMapObjectSemDataMaster* semData = object.SemDataIfMade()) semData->MarkStored();
    }
}

// Empties the whole batch, unchanged objects included. Wrappers that scripts still hold are cut
// off from it, and asking for the same ID again gives a fresh object.
void TMasterMapObjects::DropChanges() {
    if (list_) list_->Clear();
}

// Ends each query: the found IDs go to the strategy behind the preloader that the objects'
// attribute data is made with, as a script is likely to read those objects next. An empty result
// sets an empty list.
void TMasterMapObjects::Preload(const TMapObjectsQueryEntries& entries) {
    TStringList ids;
    for (const TMapObjectsQueryEntry& entry : entries) ids.Add(entry.ObjectID);
    strategy_->Initialize(&ids);
}

// Walks the layers in the order given and returns whole objects, so the shape index in the entries
// is -1.
TMapObjectsQueryEntries TMasterMapObjects::QueryByRect(const Variant& layerIDs, double x1, double y1, double x2,
                                                       double y2, bool enclosed) {
    Geomet::TDRect rect;
    Geometry::InitRect(rect, x1, y1, x2, y2);
    TGisDatabase& database = Database();
    const std::unique_ptr<TStringList> layers = MapObjectIDList(layerIDs);
    TMapObjectsQueryEntries entries;
    for (int i = 0; i < layers->Count(); ++i) {
        const std::string layerID = CutMapObjectID(layers->Get(i));
        const ComPtr<TLayer> layer = MapObjectLayers(database).AcquireLayer(layerID);
        TIntersectedObjectEnum walk(database.MapObjects(), nullptr);
        // With enclosed set, a found object stays only if its bounds lie inside the rectangle: for
        // a range of 0 to 10, bounds of 2 to 9 stay and bounds of 8 to 12 are dropped.
        for (walk.StartInRect(layer->GetRootSector(), rect, 0); TMapObject* object = walk.Current(); walk.Next())
            if (!enclosed || Geometry::RectContainsRect(rect, object->Bounds))
                entries.push_back({layerID, CutMapObjectID(object->ID), -1});
    }
    Preload(entries);
    return entries;
}

// Searches only the layers under which the given styles are filed, for zeqsNone as well. Each
// layer's objects are compared with the styles of that layer alone.
TMapObjectsQueryEntries TMasterMapObjects::QueryByStyle(const Variant& styleIDs, int32_t flags) {
    TGisDatabase& database = Database();
    const auto& styles = static_cast<TStyleProvider&>(database.GetProvider(sokStyles));
    const std::unique_ptr<TStringList> ids = MapObjectIDList(styleIDs);
    // Layer ID -> the styles filed under it, in sorted order of layer IDs.
    std::map<std::string, std::set<const TStyle*>> filed;
    // The sets above store plain pointers; these references keep the styles alive until the search
    // is done.
    std::vector<ComPtr<TStyle>> held;
    for (int i = 0; i < ids->Count(); ++i) {
        ComPtr<TStyle> style = styles.AcquireStyle(CutMapObjectID(ids->Get(i)));
        filed[style->LayerID].insert(style.Get());
        held.push_back(std::move(style));
    }
    TMapObjectsQueryEntries entries;
    for (const auto& [layerID, layerStyles] : filed) {
        // The names from the structured binding are captured through initialisers because C++17
        // does not let a lambda capture them directly. The unnamed bool is left unset, so the walk
        // is not cut short from here.
        database.MapObjects().ForEachObjectOfLayer(layerID, [&, &layerID = layerID,
                                                             &layerStyles = layerStyles](TMapObject& object, bool&) {
            const TShapeList& shapes = object.Shapes();
            int32_t matching = 0;
            // A set's count is 0 or 1, so the sum is the number of shapes drawn with one of the
            // styles.
            for (int32_t k = 0; k < shapes.GetCount(); ++k) matching += layerStyles.count(shapes.GetShape(k)->Style());
            // With three shapes of which two match, zeqsOneOrMore takes the object, while zeqsAll
            // (2 is not 3) and zeqsNone do not. An object without shapes has 0 of 0 matching, so
            // both zeqsAll and zeqsNone take it. Other flag values take nothing.
            const bool taken = (flags == zeqsOneOrMore && matching > 0) ||
                               (flags == zeqsAll && matching == shapes.GetCount()) ||
                               (flags == zeqsNone && matching == 0);
            if (taken) entries.push_back({CutMapObjectID(layerID), CutMapObjectID(object.ID), -1});
        });
    }
    Preload(entries);
    return entries;
}

namespace {

// Runs the spatial query of contours over each layer of layerIDs.
TMapObjectsQueryEntries RunMapObjectsSpatialQuery(TGisDatabase& database, const Contours::TContourList& contours,
                                                  const Variant& layerIDs, int32_t mask, int32_t relation) {
    TGisDatabaseServices services(database);
    TSpatialQuery query(services, GetNullTaskExecution());
    // Set once and used for all layers; the services object above must live as long as the query
    // built on it.
    query.SetContours(contours);
    const std::unique_ptr<TStringList> layers = MapObjectIDList(layerIDs);
    TMapObjectsQueryEntries entries;
    for (int i = 0; i < layers->Count(); ++i) {
        const std::string layerID = CutMapObjectID(layers->Get(i));
        // A fresh list for each layer lets its IDs be paired with the right layer below.
        TStringList found;
        query.QueryLayer(layerID, mask, found, relation);
        for (int k = 0; k < found.Count(); ++k) entries.push_back({layerID, found.Get(k), -1});
    }
    return entries;
}

} // namespace

TMapObjectsQueryEntries TMasterMapObjects::QueryByContour(const Variant& layerIDs, IUnknown* contour, int32_t mask,
                                                          int32_t relation) {
    // Resolves the script's contour object to its master.
    const TMasterContour& master = MasterContourOf(contour);
    Contours::TContourList contours(true);
    // The query works on its own copy, so the script's contour is left as it is.
    contours.AddNew()->Assign(&master.Contour());
    TMapObjectsQueryEntries entries = RunMapObjectsSpatialQuery(Database(), contours, layerIDs, mask, relation);
    Preload(entries);
    return entries;
}

TMapObjectsQueryEntries TMasterMapObjects::QueryByObject(const Variant& layerIDs, const std::string& objectID,
                                                         int32_t mask, int32_t relation) {
    TGisDatabase& database = Database();
    // Takes the geometry from the database, so edits waiting in the batch for the same object have
    // no effect on the result. Shapes that define no geometry add no contour.
    const ComPtr<TMapObject> object = database.MapObjects().GetObject(CutMapObjectID(objectID));
    Contours::TContourList contours(true);
    const TShapeList& shapes = object->Shapes();
    for (int32_t i = 0; i < shapes.GetCount(); ++i)
        if (shapes.GetShape(i)->DefinesGeometry())
            ContoursAndComplex::ComplexToContour(&shapes.GetShape(i)->Contour(), *contours.AddNew());
    TMapObjectsQueryEntries entries = RunMapObjectsSpatialQuery(database, contours, layerIDs, mask, relation);
    Preload(entries);
    return entries;
}

TMapObjectsQueryEntries TMasterMapObjects::QueryBySurfacePos(const Variant& layerIDs, IUnknown* surface, int32_t x,
                                                             int32_t y) {
    TGisDatabase& database = Database();
    const std::unique_ptr<TStringList> ids = MapObjectIDList(layerIDs);
    // Keeps the layers alive while the plain pointers in the next list are in use.
    std::vector<ComPtr<TLayer>> held;
    std::vector<TLayer*> layers;
    for (int i = 0; i < ids->Count(); ++i) {
        ComPtr<TLayer> layer = MapObjectLayers(database).AcquireLayer(CutMapObjectID(ids->Get(i)));
        // A layer named twice is taken once, so that its objects are not picked twice.
        if (std::find(layers.begin(), layers.end(), layer.Get()) != layers.end()) continue;
        layers.push_back(layer.Get());
        held.push_back(std::move(layer));
    }
    // The surface supplies the paint parameters that the pick at x, y is made with, so the point
    // belongs to that surface.
    TPaintParams params = GetImplObjectAs<TKorvoPaintSurface>(surface).GetPaintParams();
    TTouchedObjectEnum walk(database.MapObjects(), nullptr);
    TPickObjectInfoList picks;
    PickObjectsAtPoint(walk, database, layers, picks, TPoint{x, y}, params);
    TMapObjectsQueryEntries entries;
    for (int i = 0; i < picks.Count(); ++i) {
        // Unlike the other queries this one knows which shape was hit and passes its index on.
        const TPickObjectInfo& pick = *picks.GetItem(i);
        entries.push_back({pick.LayerID, pick.ObjectID, pick.ShapeIndex});
    }
    Preload(entries);
    return entries;
}

// Takes the lists of IDs from the database client without loading the objects, so objects added to
// the batch but not saved are missing.
TMapObjectsQueryEntries TMasterMapObjects::QueryByLayers(const Variant& layerIDs) {
    TDbClient& client = Database().DbClient();
    const std::unique_ptr<TStringList> layers = MapObjectIDList(layerIDs);
    TMapObjectsQueryEntries entries;
    for (int i = 0; i < layers->Count(); ++i) {
        const std::string layerID = CutMapObjectID(layers->Get(i));
        const std::unique_ptr<TStringList> ids = client.MapObjects.GetLayerObjectIDList(layerID);
        for (int k = 0; k < ids->Count(); ++k) entries.push_back({layerID, ids->Get(k), -1});
    }
    Preload(entries);
    return entries;
}

// Same rule as for one map object: the existing wrapper is reused while there is one.
ComPtr<IDispatch> TMasterMapObjects::GetIntf() {
    if (Intf()) return OwnDispatch(static_cast<TKorvoMapObjects*>(Intf()));
    const ComPtr<TKorvoMapObjects> intf(new TKorvoMapObjects(this));
    return OwnDispatch(intf.Get());
}

// ---- the automation objects

TKorvoMapObjects::TKorvoMapObjects(TMasterMapObjects* master)
    : TKorvoMasterIntf(master, ApplicationDispatchInfo<IID_IKorvoMapObjects>(), master->Registry()) {}

bool TKorvoMapObjects::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoMapObjects>(this, iid, object) || TKorvoMasterIntf::GetInterface(iid, object);
}

// The result owns its entries and has no tie to the batch, so a script can go on reading it after
// DropChanges.
ComPtr<IDispatch> TKorvoMapObjects::QueryIntf(TMapObjectsQueryEntries entries) {
    const ComPtr<TKorvoMapObjectsQuery> query(new TKorvoMapObjectsQuery(std::move(entries)));
    return OwnDispatch(query.Get());
}

TKorvoMapObject::TKorvoMapObject(TMasterMapObject* master)
    : TKorvoMasterIntf(master, ApplicationDispatchInfo<IID_IKorvoMapObject>(), master->Registry()) {}

bool TKorvoMapObject::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoMapObject>(this, iid, object) || TKorvoMasterIntf::GetInterface(iid, object);
}

// Looks for the batch among the object's masters. An object that Remove or Clear detached has
// none, and the call fails.
ComPtr<IDispatch> TKorvoMapObject::MapObjects() const {
    TMasterMapObjects* batch = FindMasterOfClass<TMasterMapObjects>(Master());
    if (!batch) throw Exception(kMapObjectNoMapObjectsText);
    return batch->GetIntf();
}

TKorvoMapObjectsQuery::TKorvoMapObjectsQuery(TMapObjectsQueryEntries entries)
    : TAutoIntfRefObject(ApplicationDispatchInfo<IID_IKorvoMapObjectsQuery>()), entries_(std::move(entries)) {}

bool TKorvoMapObjectsQuery::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoMapObjectsQuery>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
}

// Reads without moving. The caller supplies the text, so that each property reports its own
// message at the end.
const TMapObjectsQueryEntry& TKorvoMapObjectsQuery::Current(const char* endText) const {
    if (Eof()) throw Exception(endText);
    return entries_[cursor_];
}

// The reference stays valid after the step because only the cursor changes, not the entries. With
// two entries the third call throws and leaves the cursor at 2.
const TMapObjectsQueryEntry& TKorvoMapObjectsQuery::Fetch() {
    const TMapObjectsQueryEntry& entry = Current(kQueryEndFetchText);
    ++cursor_;
    return entry;
}

void TKorvoMapObjectsQuery::MoveNext() {
    // Called only for its check, so that the cursor cannot pass the end.
    Current(kQueryEndFetchText);
    ++cursor_;
}

// ---- the type library

namespace {

// {C04E5F48-0AB7-44BA-B3D4-C84FC0164343}
constexpr TGUID GUID_TKorvoMapObjectPart{0xC04E5F48, 0x0AB7, 0x44BA, {0xB3, 0xD4, 0xC8, 0x4F, 0xC0, 0x16, 0x43, 0x43}};
// {7EA9F8A3-7A65-4B59-87B2-1D83FCE299D3}
constexpr TGUID GUID_TKorvoQueryByStyleFlags{
    0x7EA9F8A3, 0x7A65, 0x4B59, {0x87, 0xB2, 0x1D, 0x83, 0xFC, 0xE2, 0x99, 0xD3}};

std::string MapObjectsTextArg(TDispatchCall& call, size_t index) {
    return call.Arg(index).AsString();
}

// Clients may bind to the dispatch numbers instead of the names, so a member's number has to stay
// its own; the getter and setter of one property share a number.
std::shared_ptr<const TInterfaceDesc> KorvoMapObjectsTable() {
    using Self = TKorvoMapObjects;
    TInterfaceTable<Self, IKorvoMapObjects> table("IKorvoMapObjects", IID_IKorvoMapObjects);
    // Wraps a query's entries for the script. The handlers capture it by value because they are
    // called after this function has returned.
    const auto query = [](Self&, TDispatchCall& call, TMapObjectsQueryEntries entries) {
        call.Result = Variant(TKorvoMapObjects::QueryIntf(std::move(entries)));
    };
    table
        .Method("GetObject", 1, {InParam("anObjectID", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.Batch().GetObject(MapObjectsTextArg(call, 0)).GetIntf());
                })
        .Method("AddObject", 2, {InParam("aLayerID", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.Batch().AddObject(MapObjectsTextArg(call, 0)).GetIntf());
                })
        .Method("DeleteObject", 3, {InParam("anObjectID", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Batch().DeleteObject(MapObjectsTextArg(call, 0)); })
        .Method("LayerIDFromObjectID", 4, {InParam("anObjectID", varOleStr)}, varOleStr,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.Batch().LayerIDFromObjectID(MapObjectsTextArg(call, 0));
                })
        .Method("IsObjectExists", 5, {InParam("anObjectID", varOleStr)}, varBoolean,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.Batch().IsObjectExists(MapObjectsTextArg(call, 0));
                })
        .Method("UpdateChanges", 6, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Batch().UpdateChanges(); })
        .Method("DropChanges", 7, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Batch().DropChanges(); })
        .Get("TransactionName", 8, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.Batch().TransactionName; })
        .Put("TransactionName", 8, varOleStr,
             [](Self& self, TDispatchCall& call) { self.Batch().TransactionName = MapObjectsTextArg(call, 0); })
        .Get("StoreUndo", 9, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.Batch().StoreUndo; })
        .Put("StoreUndo", 9, varBoolean,
             [](Self& self, TDispatchCall& call) { self.Batch().StoreUndo = call.Arg(0).AsBoolean(); })
        .Method("QueryByRect", 10,
                {InParam("aLayerIDs", varVariant), InParam("X1", varDouble), InParam("Y1", varDouble),
                 InParam("X2", varDouble), InParam("Y2", varDouble), InParam("anEnclosed", varBoolean)},
                varDispatch,
                [query](Self& self, TDispatchCall& call) {
                    query(self, call,
                          self.Batch().QueryByRect(call.Arg(0), call.Arg(1).AsDouble(), call.Arg(2).AsDouble(),
                                                   call.Arg(3).AsDouble(), call.Arg(4).AsDouble(),
                                                   call.Arg(5).AsBoolean()));
                })
        .Method("QueryByStyle", 11, {InParam("aStyleIDs", varVariant), InParam("aFlags", varInteger)}, varDispatch,
                [query](Self& self, TDispatchCall& call) {
                    query(self, call, self.Batch().QueryByStyle(call.Arg(0), call.Arg(1).AsInteger()));
                })
        .Method("QueryByContour", 12,
                {InParam("aLayerIDs", varVariant), InParam("aContour", varDispatch), InParam("aMask", varInteger),
                 InParam("aRelation", varInteger)},
                varDispatch,
                [query](Self& self, TDispatchCall& call) {
                    // The temporary from AsUnknown lives to the end of the whole expression, so
                    // the plain pointer is good throughout the query.
                    query(self, call,
                          self.Batch().QueryByContour(call.Arg(0), call.Arg(1).AsUnknown().Get(),
                                                      call.Arg(2).AsInteger(), call.Arg(3).AsInteger()));
                })
        .Method("QueryByObject", 13,
                {InParam("aLayerIDs", varVariant), InParam("anObjectID", varOleStr), InParam("aMask", varInteger),
                 InParam("aRelation", varInteger)},
                varDispatch,
                [query](Self& self, TDispatchCall& call) {
                    query(self, call,
                          self.Batch().QueryByObject(call.Arg(0), MapObjectsTextArg(call, 1), call.Arg(2).AsInteger(),
                                                     call.Arg(3).AsInteger()));
                })
        .Method("QueryBySurfacePos", 14,
                {InParam("aLayerIDs", varVariant), InParam("aSurface", varDispatch), InParam("X", varInteger),
                 InParam("Y", varInteger)},
                varDispatch,
                [query](Self& self, TDispatchCall& call) {
                    query(self, call,
                          self.Batch().QueryBySurfacePos(call.Arg(0), call.Arg(1).AsUnknown().Get(),
                                                         call.Arg(2).AsInteger(), call.Arg(3).AsInteger()));
                })
        .Method("AddObjectWithID", 15, {InParam("aLayerID", varOleStr), InParam("anObjectID", varOleStr)},
                varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(
                        self.Batch().AddObjectWithID(MapObjectsTextArg(call, 0), MapObjectsTextArg(call, 1)).GetIntf());
                })
        .Method("QueryByLayers", 16, {InParam("aLayerIDs", varVariant)}, varDispatch,
                [query](Self& self, TDispatchCall& call) { query(self, call, self.Batch().QueryByLayers(call.Arg(0))); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoMapObjectTable() {
    using Self = TKorvoMapObject;
    TInterfaceTable<Self, IKorvoMapObject> table("IKorvoMapObject", IID_IKorvoMapObject);
    table.Get("ID", 1, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Object().ObjectID(); });
    const std::pair<const char*, double Geomet::TDRect::*> bounds[] = {{"X1", &Geomet::TDRect::X1},
                                                                       {"Y1", &Geomet::TDRect::Y1},
                                                                       {"X2", &Geomet::TDRect::X2},
                                                                       {"Y2", &Geomet::TDRect::Y2}};
    // The numbers follow the array: X1 is 2, Y1 is 3, X2 is 4 and Y2 is 5, right before Shapes at
    // 6. Reordering or extending the array would shift them.
    DISPID id = 2;
    for (const auto& [name, field] : bounds)
        table.Get(name, id++, varDouble, [field = field](Self& self, TDispatchCall& call) {
            // The bounds are the stored ones: they do not follow unsaved edits, and reading them
            // from a new or deleted object fails.
            call.Result = self.Object().StoredObject().Bounds.*field;
        });
    table
        .Get("Shapes", 6, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Object().Shapes().GetIntf()); })
        .Get("SemData", 7, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Object().SemData().GetIntf()); })
        .Get("TopoLinks", 8, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Object().TopoLinks().GetIntf()); })
        .Get("LayerID", 9, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Object().LayerID(); })
        .Method("DropChanges", 10, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Object().DropChanges(); })
        .Get("Modified", 11, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.Object().ChangedParts != 0; })
        .Get("MapObjects", 12, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.MapObjects()); })
        .Get("Square", 13, varDouble, [](Self& self, TDispatchCall& call) { call.Result = self.Object().Square(); })
        .Get("Perimeter", 14, varDouble,
             [](Self& self, TDispatchCall& call) { call.Result = self.Object().Perimeter(); })
        .Method("Paint", 15, {InParam("aSurface", varDispatch)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Object().Paint(call.Arg(0).AsUnknown().Get()); })
        .Method("FormatText", 16, {InParam("aFormat", varOleStr)}, varOleStr, [](Self& self, TDispatchCall& call) {
            call.Result = self.Object().FormatText(MapObjectsTextArg(call, 0));
        });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoMapObjectsQueryTable() {
    using Self = TKorvoMapObjectsQuery;
    TInterfaceTable<Self, IKorvoMapObjectsQuery> table("IKorvoMapObjectsQuery", IID_IKorvoMapObjectsQuery);
    // Serves both Fetch and sFetch, which differ only in the declared types of their out
    // parameters: the second takes variants, which is how script engines commonly pass arguments
    // by reference.
    const auto fetch = [](Self& self, TDispatchCall& call) {
        // Comes before the arguments are written, so at the end of the result they keep their old
        // values.
        const TMapObjectsQueryEntry& entry = self.Fetch();
        call.Arg(0) = entry.LayerID;
        call.Arg(1) = entry.ObjectID;
        call.Arg(2) = entry.ShapeIndex;
    };
    table.Method("Reset", 1, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Reset(); })
        .Method("Fetch", 2,
                {OutParam("aLayerID", varOleStr), OutParam("anObjectID", varOleStr),
                 OutParam("aShapeIndex", varInteger)},
                varEmpty, fetch)
        .Get("EOF", 3, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.Eof(); })
        .Method("sFetch", 4,
                {OutParam("aLayerID", varVariant), OutParam("anObjectID", varVariant),
                 OutParam("aShapeIndex", varVariant)},
                varEmpty, fetch)
        .Get("LayerID", 5, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.Current(kQueryEndLayerIDText).LayerID; })
        .Get("ObjectID", 6, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.Current(kQueryEndObjectIDText).ObjectID; })
        .Get("ShapeIndex", 7, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = self.Current(kQueryEndShapeIndexText).ShapeIndex; })
        .Method("MoveNext", 8, {}, varEmpty, [](Self& self, TDispatchCall&) { self.MoveNext(); });
    return table.Desc();
}

TApplicationTypes KorvoMapObjectTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoMapObjectsTable(), KorvoMapObjectTable(), KorvoMapObjectsQueryTable()};
    // The values come from the constants the code itself uses, so the names scripts see cannot
    // drift from them.
    types.Enums = {MakeEnumDesc("TKorvoMapObjectPart", GUID_TKorvoMapObjectPart,
                                {{"zempShapes", int32_t(zempShapes)},
                                 {"zempSemData", int32_t(zempSemData)},
                                 {"zempTopoLinks", int32_t(zempTopoLinks)}}),
                   MakeEnumDesc("TKorvoQueryByStyleFlags", GUID_TKorvoQueryByStyleFlags,
                                {{"zeqsOneOrMore", zeqsOneOrMore}, {"zeqsAll", zeqsAll}, {"zeqsNone", zeqsNone}})};
    return types;
}

} // namespace

void RegisterKorvoMapObjectTypes() {
    AddApplicationTypes(&KorvoMapObjectTypes);
    // Lets the database object produce a batch without its unit knowing this one. Each call of the
    // maker builds a new, empty batch.
    SetKorvoDbChildMaker(TKorvoDbChild::MapObjects, [](TKorvoDb& db) {
        // This pointer ends with the call, so from then on the batch lives through the interface
        // returned.
        const ComPtr<TMasterMapObjects> batch(new TMasterMapObjects(db.Registry()));
        return batch->GetIntf();
    });
}

} // namespace korvo
