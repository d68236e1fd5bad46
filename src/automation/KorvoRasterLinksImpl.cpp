// The automation objects of raster links; see the header.
#include "automation/KorvoRasterLinksImpl.h"

#include <memory>
#include <utility>

#include "base/ApplicationTypeLibs.h"
#include "base/AutoUtils.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "model/Maps.h"
#include "model/SemAccess.h"
#include "model/StoredObjects.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Exposes stored raster links to automation: a wrapper per link, a fixed result list, and a
// collection over the whole database. A wrapper keeps its own copy of the raster's fields; scripts
// edit that copy, and it reaches the stored raster only through WriteProperties or
// CreateStoredObject. The database collection fills its items from the rasters provider when
// constructed, finds or creates links by map ID and cell numbers, and hands query results to the
// fixed list. Registration at the end supplies the dispatch tables and the makers through which
// the registry and the database object build these wrappers.
constexpr size_t kRasterFileNameWidth = 255;
constexpr size_t kRasterMapIDArgWidth = 255;
// Width of a map ID as stored. It is narrower than the width accepted in a search argument, so a
// new raster's ID is cut to 12 before it is written.
constexpr size_t kRasterMapIDWidth = 12;

// Cuts silently instead of raising. The width counts std::string elements, and a text of exactly
// that width passes unchanged.
std::string CutRasterText(const std::string& text, size_t width) {
    return text.size() <= width ? text : text.substr(0, width);
}

bool SameReper(const TRect& a, const TRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// Compares the stored raster's own fields, whereas Matches compares the copy held by a wrapper.
// The map ID must match exactly, including case.
bool RasterInCell(const TRaster& raster, const std::string& mapID, int32_t numX, int32_t numY) {
    return raster.MapID == mapID && raster.NumX == numX && raster.NumY == numY;
}

} // namespace

// ---- one link

TKorvoRasterLink::TKorvoRasterLink(TDbIntfs& registry, ComPtr<IUnknown> parent, TRaster* raster,
                                   const std::string& pendingID)
    : TStoredObjectIntf(ApplicationDispatchInfo<IID_IKorvoRasterLink>(), registry, std::move(parent), pendingID,
                        KorvoKinds::RasterLink, raster) {
    // Called from this constructor's body, not left to the base constructor: only here do this
    // class's fields exist and virtual calls reach its overrides.
    InitStoredObject();
}

// The static cast relies on the constructor accepting nothing but a TRaster. The result is null
// while the link has no stored raster, so callers must allow for that.
TRaster* TKorvoRasterLink::Raster() const noexcept {
    return static_cast<TRaster*>(StoredObject());
}

bool TKorvoRasterLink::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoRasterLink>(this, iid, object) || TStoredObjectIntf::GetInterface(iid, object);
}

void TKorvoRasterLink::SetFileName(const std::string& name) {
    FileName = CutRasterText(name, kRasterFileNameWidth);
}

// Tests the wrapper's copied fields, so it also works for a link that has no stored raster yet.
bool TKorvoRasterLink::Matches(const std::string& mapID, int32_t numX, int32_t numY) const {
    return MapID == mapID && NumX == numX && NumY == numY;
}

// A link without a stored raster counts as changed, and that test must come first because the
// others dereference the pointer. MapID, NumX and NumY are left out since the dispatch table gives
// scripts no way to set them.
bool TKorvoRasterLink::IsChanged() {
    const TRaster* raster = Raster();
    return !raster || raster->FileName != FileName || !SameReper(raster->Reper, Reper);
}

// Overwrites all copied fields, including unsaved edits to FileName and Reper. Requires a stored
// raster, as the pointer is dereferenced unchecked.
void TKorvoRasterLink::ReadProperties() {
    const TRaster& raster = *Raster();
    MapID = raster.MapID;
    NumX = raster.NumX;
    NumY = raster.NumY;
    FileName = raster.FileName;
    Reper = raster.Reper;
}

// Copies only the two fields scripts can edit; the map ID and cell numbers of a stored raster stay
// as they were. Requires a stored raster.
void TKorvoRasterLink::WriteProperties() {
    Raster()->FileName = FileName;
    Raster()->Reper = Reper;
}

ComPtr<TStoredObject> TKorvoRasterLink::CreateStoredObject(const std::string& id) {
    // Every field is filled in before Append, so the raster is complete when it is handed over for
    // storing.
    const ComPtr<TRaster> raster(new TRaster(&Database().GetProvider(sokRasters), id));
    raster->MapID = CutRasterText(MapID, kRasterMapIDWidth);
    raster->NumX = NumX;
    raster->NumY = NumY;
    raster->FileName = FileName;
    raster->Reper = Reper;
    raster->Append();
    return ComPtr<TStoredObject>(raster.Get());
}

// ---- a result list

TKorvoRasterLinks::TKorvoRasterLinks(TDbIntfs& registry, ComPtr<IUnknown> parent,
                                     std::vector<ComPtr<TKorvoRasterLink>> links)
    : TKorvoIntf(ApplicationDispatchInfo<IID_IKorvoRasterLinks>(), registry, std::move(parent)), links_(std::move(links)) {}

bool TKorvoRasterLinks::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoRasterLinks>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

Variant TKorvoRasterLinks::Item(int32_t index) {
    // Indexes are zero-based: with 3 links, 0 to 2 are valid. The check precedes the size_t cast,
    // which would turn -1 into a huge index.
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return Variant(OwnDispatch(links_[size_t(index)].Get()));
}

ComPtr<IUnknown> TKorvoRasterLinks::NewEnum() {
    // The lambdas below capture a bare this, so the enumerator is given a counted reference to the
    // list as well. The inner cast picks one interface, through which the conversion to IUnknown
    // is unambiguous.
    const ComPtr<IUnknown> owner(static_cast<IUnknown*>(static_cast<IKorvoRasterLinks*>(this)));
    return ComPtr<IUnknown>(ComPtr<IEnumVARIANT>(
        new TEnumVARIANT(owner, [this] { return Count(); }, [this](int32_t index) { return Item(index); })));
}

// Linear search in list order: the first match wins, and an empty pointer means none was found.
ComPtr<IDispatch> TKorvoRasterLinks::Find(const std::string& mapID, int32_t numX, int32_t numY) {
    const std::string wanted = CutRasterText(mapID, kRasterMapIDArgWidth);
    for (const ComPtr<TKorvoRasterLink>& link : links_)
        if (link->Matches(wanted, numX, numY)) return OwnDispatch(link.Get());
    return {};
}

// ---- the database's links

TKorvoDbRasterLinks::TKorvoDbRasterLinks(TDbIntfs& registry, ComPtr<IUnknown> parent)
    : TStoredObjectListIntf(ApplicationDispatchInfo<IID_IKorvoDbRasterLinks>(), registry, std::move(parent)) {
    // Takes a snapshot of the provider's rasters; returning true keeps the walk going to the end.
    registry.Database().GetProvider(sokRasters).ForEachWhile([this](TStoredObject* raster) {
        Items().Add(raster);
        return true;
    });
}

bool TKorvoDbRasterLinks::GetInterface(const IID& iid, void** object) {
    // Answers the plain list interface too, so a client written for IKorvoRasterLinks can use this
    // collection.
    return AnswerInterfaces<IKorvoDbRasterLinks, IKorvoRasterLinks>(this, iid, object) ||
           TStoredObjectListIntf::GetInterface(iid, object);
}

// Passes this collection as the parent for the wrapper the registry supplies.
ComPtr<IDispatch> TKorvoDbRasterLinks::GetItemIntf(TStoredObject* object) {
    return Registry().GetKindIntf(TKorvoIntfKind::RasterLink, object, static_cast<IKorvoDbRasterLinks*>(this));
}

ComPtr<TKorvoRasterLink> TKorvoDbRasterLinks::LinkIntf(TStoredObject* raster) {
    // Looks unused but must stay: it makes sure a wrapper exists and holds it until the returned
    // pointer takes its own reference to what FindIntf gives.
    const ComPtr<IDispatch> held = GetItemIntf(raster);
    return ComPtr<TKorvoRasterLink>(dynamic_cast<TKorvoRasterLink*>(Registry().FindIntf(raster)));
}

// Searches the snapshot by the stored fields and with the ID uncut, so a 15-character ID does not
// match a raster stored under its first 12.
ComPtr<IDispatch> TKorvoDbRasterLinks::Find(const std::string& mapID, int32_t numX, int32_t numY) {
    for (int i = 0; i < Items().Count(); ++i) {
        auto* raster = static_cast<TRaster*>(Items().Get(i));
        if (RasterInCell(*raster, mapID, numX, numY)) return GetItemIntf(raster);
    }
    return {};
}

ComPtr<IDispatch> TKorvoDbRasterLinks::GetOrAdd(const std::string& mapID, int32_t numX, int32_t numY) {
    if (ComPtr<IDispatch> found = Find(mapID, numX, numY)) return found;
    // A link stored since the snapshot was taken is answered, not stored twice.
    TStoredObjectProvider& rasters = Database().GetProvider(sokRasters);
    // The second search uses the ID as it would be stored. A 15-character ID that missed in Find
    // is matched here by its first 12 characters, so no second raster is made for the same cell.
    const std::string cutMapID = CutRasterText(mapID, kRasterMapIDWidth);
    TStoredObject* stored = nullptr;
    rasters.ForEachWhile([&](TStoredObject* object) {
        if (RasterInCell(static_cast<TRaster&>(*object), cutMapID, numX, numY)) stored = object;
        // Stops the walk at the first match.
        return !stored;
    });
    if (stored) return GetItemIntf(stored);
    const ComPtr<TRaster> raster(new TRaster(&rasters, Database().DbClient().GenerateID()));
    raster->MapID = cutMapID;
    raster->NumX = numX;
    raster->NumY = numY;
    raster->Append();
    return GetItemIntf(raster.Get());
}

ComPtr<IDispatch> TKorvoDbRasterLinks::QueryByMaps(const Variant& mapIDs) {
    // Duplicate IDs are kept in the wanted list; the break below still lets each raster in only
    // once.
    const std::unique_ptr<TStringList> wanted = VarArrayToStringList(mapIDs, TDuplicates::dupAccept);
    std::vector<ComPtr<TKorvoRasterLink>> taken;
    // Rasters form the outer loop, so results follow the snapshot's order, not the argument's. For
    // wanted IDs "b", "A", "a" and rasters on maps A, C, B, the result is A, B: the comparison
    // ignores case, unlike Find.
    for (int i = 0; i < Items().Count(); ++i) {
        TStoredObject* raster = static_cast<TStoredObject*>(Items().Get(i));
        for (int k = 0; k < wanted->Count(); ++k)
            if (AnsiSameText(static_cast<TRaster*>(raster)->MapID, wanted->Get(k))) {
                taken.push_back(LinkIntf(raster));
                break;
            }
    }
    // The result list is a child of this collection and holds counted references to its links.
    const ComPtr<TKorvoRasterLinks> links(new TKorvoRasterLinks(
        Registry(), ComPtr<IUnknown>(static_cast<IKorvoDbRasterLinks*>(this)), std::move(taken)));
    return OwnDispatch(links.Get());
}

// ---- the type library

namespace {

// Members common to both list interfaces, kept in one place so their dispatch IDs agree. ID 0
// makes Item the default member, and DISPID_NEWENUM is what For Each asks for. IDs 2 and 3 are
// left free for the database collection's own methods.
template <class Self, class Intf> void AddRasterLinkListMembers(TInterfaceTable<Self, Intf>& table) {
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = self.Item(call.Arg(0).AsInteger()); },
             {InParam("anIndex", varInteger)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); })
        .Method("Find", 5, {InParam("aMapID", varOleStr), InParam("aNumX", varInteger), InParam("aNumY", varInteger)},
                varDispatch, [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(
                        self.Find(call.Arg(0).AsString(), call.Arg(1).AsInteger(), call.Arg(2).AsInteger()));
                });
}

std::shared_ptr<const TInterfaceDesc> KorvoRasterLinkTable() {
    using Self = TKorvoRasterLink;
    TInterfaceTable<Self, IKorvoRasterLink> table("IKorvoRasterLink", IID_IKorvoRasterLink);
    table.Method("Update", 1, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Update(); })
        .Method("DropChanges", 2, {}, varEmpty, [](Self& self, TDispatchCall&) { self.DropChanges(); })
        .Method("Delete", 3, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Delete(); })
        .Get("MapID", 4, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.MapID; })
        .Get("NumX", 5, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.NumX; })
        .Get("NumY", 6, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.NumY; })
        .Get("FileName", 7, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.FileName; })
        .Put("FileName", 7, varOleStr,
             [](Self& self, TDispatchCall& call) { self.SetFileName(call.Arg(0).AsString()); });
    const std::pair<const char*, int32_t TRect::*> repers[] = {
        {"ReperX1", &TRect::Left}, {"ReperY1", &TRect::Top}, {"ReperX2", &TRect::Right}, {"ReperY2", &TRect::Bottom}};
    // The four corner properties take IDs 8 to 11 in array order, ReperX1 being 8 and ReperY2
    // being 11; Modified follows with 12. Reordering the array would change the IDs clients may
    // have bound to.
    DISPID id = 8;
    for (const auto& reper : repers) {
        // Copied to a local so the lambdas capture the member pointer by value; they outlive both
        // the loop and the array.
        int32_t TRect::*field = reper.second;
        table.Get(reper.first, id, varInteger,
                  [field](Self& self, TDispatchCall& call) { call.Result = self.Reper.*field; })
            .Put(reper.first, id, varInteger,
                 [field](Self& self, TDispatchCall& call) { self.Reper.*field = call.Arg(0).AsInteger(); });
        ++id;
    }
    table.Get("Modified", 12, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.Modified(); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoRasterLinksTable() {
    TInterfaceTable<TKorvoRasterLinks, IKorvoRasterLinks> table("IKorvoRasterLinks", IID_IKorvoRasterLinks);
    AddRasterLinkListMembers(table);
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoDbRasterLinksTable() {
    using Self = TKorvoDbRasterLinks;
    TInterfaceTable<Self, IKorvoDbRasterLinks> table("IKorvoDbRasterLinks", IID_IKorvoDbRasterLinks);
    AddRasterLinkListMembers(table);
    table
        .Method("GetOrAdd", 2,
                {InParam("aMapID", varOleStr), InParam("aNumX", varInteger), InParam("aNumY", varInteger)},
                varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(
                        self.GetOrAdd(call.Arg(0).AsString(), call.Arg(1).AsInteger(), call.Arg(2).AsInteger()));
                })
        .Method("QueryByMaps", 3, {InParam("aMapIDs", varVariant)}, varDispatch,
                [](Self& self, TDispatchCall& call) { call.Result = Variant(self.QueryByMaps(call.Arg(0))); });
    return table.Desc();
}

TApplicationTypes KorvoRasterLinkTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoRasterLinkTable(), KorvoRasterLinksTable(), KorvoDbRasterLinksTable()};
    return types;
}

} // namespace

void RegisterKorvoRasterLinkTypes() {
    AddApplicationTypes(&KorvoRasterLinkTypes);
    // The object may be null for a link not stored yet, which is then known by pendingID; the cast
    // keeps null as null.
    TDbIntfs::SetIntfMaker(TKorvoIntfKind::RasterLink, [](TDbIntfs& registry, TStoredObject* object,
                                                         IUnknown* parent, const std::string& pendingID) {
        const ComPtr<TKorvoRasterLink> intf(
            new TKorvoRasterLink(registry, ComPtr<IUnknown>(parent), static_cast<TRaster*>(object), pendingID));
        return OwnDispatch(intf.Get());
    });
    // Each call builds a new collection, and so a fresh snapshot, with the database object as its
    // parent.
    SetKorvoDbChildMaker(TKorvoDbChild::RasterLinks, [](TKorvoDb& db) {
        const ComPtr<TKorvoDbRasterLinks> links(
            new TKorvoDbRasterLinks(db.Registry(), ComPtr<IUnknown>(static_cast<IKorvoDb*>(&db))));
        return OwnDispatch(links.Get());
    });
}

} // namespace korvo
