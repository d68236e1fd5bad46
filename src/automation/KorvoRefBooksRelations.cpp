// The automation objects of reference books and topological relations; see the header.
#include "automation/KorvoRefBooksRelations.h"

#include <memory>
#include <utility>

#include "automation/KorvoSemDbImpl.h"
#include "automation/KorvoStoredObjects.h"
#include "base/ApplicationTypeLibs.h"
#include "base/AutoUtils.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "model/RefBooks.h"
#include "model/SemAccess.h"
#include "model/StoredObjects.h"
#include "platform/Lists.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Widths are counted in std::string characters. The two relation widths differ on purpose of use:
// Find compares up to 255 characters of an argument, while a layer ID is stored with at most 12,
// so a 20-character ID reaches Find whole but is stored as its first 12.
constexpr size_t kRefBookNameWidth = 64;
constexpr size_t kRelationArgWidth = 255;
constexpr size_t kRelationLayerIDWidth = 12;

// Text that fits comes back unchanged, the empty text included; longer text loses its tail without
// an error.
std::string CutRefRelText(const std::string& text, size_t width) {
    return text.size() <= width ? text : text.substr(0, width);
}

// The pair (id1, id2) is (a, b) in either order; exact comparison.
bool LayerPairMatches(const std::string& id1, const std::string& id2, const std::string& a,
                      const std::string& b) {
    // A relation has no direction for lookups: a stored A–B matches both (A, B) and (B, A). A pair
    // (A, A) needs A on both sides, so it does not match A–B.
    return (id1 == a && id2 == b) || (id1 == b && id2 == a);
}

// Works on the stored relation's own IDs, so a search over the provider or a snapshot needs no
// automation object. TKorvoTopoRelation::Joins applies the same rule to cached IDs.
bool RelationJoins(const TRelation& relation, const std::string& layerA, const std::string& layerB) {
    return LayerPairMatches(relation.LayerID1, relation.LayerID2, layerA, layerB);
}

} // namespace

// A byte above zetrMoveObject is outside the enumeration and is answered as zetrProhibitMoving, so
// scripts get a declared value whatever was stored.
int32_t TopoReactionOfByte(uint8_t stored) noexcept {
    return stored <= zetrMoveObject ? stored : zetrProhibitMoving;
}

// ---- Reference book

TKorvoRefBook::TKorvoRefBook(TDbIntfs& registry, ComPtr<IUnknown> parent, TRefBook* book,
                             const std::string& pendingID)
    : TStoredObjectIntf(ApplicationDispatchInfo<IID_IKorvoRefBook>(), registry, std::move(parent), pendingID,
                        KorvoKinds::RefBook, book) {
    // Called from this body and not from the base constructor: by now Name and TableName are
    // constructed and virtual calls reach this class's overrides.
    InitStoredObject();
}

// The cast is unchecked, so the object given at creation must be a TRefBook. The result is nil for
// a book not stored yet, which IsChanged tests for; ReadProperties and WriteProperties dereference
// it and need a stored book.
TRefBook* TKorvoRefBook::RefBook() const noexcept {
    return static_cast<TRefBook*>(StoredObject());
}

bool TKorvoRefBook::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoRefBook>(this, iid, object) || TStoredObjectIntf::GetInterface(iid, object);
}

// Looks up the cached TableName, so a name set by a script counts here before Update has written
// it. Whether the table exists is asked anew on each call and decides the mode passed to the
// registry.
ComPtr<IDispatch> TKorvoRefBook::SemDbTable() {
    const bool exists = Database().SemDataClient().TableExists(TableName);
    return Registry().GetSemDbTableIntf(TableName, exists ? SemDbTableExisting : SemDbTableNew);
}

// A book without a stored object counts as changed, even when its fields are still empty. The test
// for nil must come first, as the comparisons dereference the book.
bool TKorvoRefBook::IsChanged() {
    const TRefBook* book = RefBook();
    return !book || book->Name != Name || book->TableName != TableName;
}

void TKorvoRefBook::ReadProperties() {
    Name = RefBook()->Name;
    TableName = RefBook()->TableName;
}

// A 70-character Name is written as its first 64 characters, the same cut as in
// CreateStoredObject. The table name goes through SetTableName and is not cut here.
void TKorvoRefBook::WriteProperties() {
    RefBook()->Name = CutRefRelText(Name, kRefBookNameWidth);
    RefBook()->SetTableName(TableName);
}

// The fields are filled before Append, so the provider receives a complete book. The local pointer
// holds the book until the returned pointer has been made from it.
ComPtr<TStoredObject> TKorvoRefBook::CreateStoredObject(const std::string& id) {
    const ComPtr<TRefBook> book(new TRefBook(&Database().GetProvider(sokRefBooks), id));
    book->Name = CutRefRelText(Name, kRefBookNameWidth);
    book->SetTableName(TableName);
    book->ExistingTable = 1;
    book->Append();
    return ComPtr<TStoredObject>(book.Get());
}

TKorvoRefBooks::TKorvoRefBooks(TDbIntfs& registry, ComPtr<IUnknown> parent)
    : TStoredObjectListIntf(ApplicationDispatchInfo<IID_IKorvoRefBooks>(), registry, std::move(parent)) {
    // The callback always returns true, so the walk takes in the whole provider. The list is
    // filled just this once: a book stored later through Add is not put into it by this class.
    registry.Database().GetProvider(sokRefBooks).ForEachWhile([this](TStoredObject* book) {
        Items().Add(book);
        return true;
    });
}

bool TKorvoRefBooks::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoRefBooks>(this, iid, object) ||
           TStoredObjectListIntf::GetInterface(iid, object);
}

// The collection passes itself as the parent, through its IKorvoRefBooks base, which settles which
// base the interface pointer is taken from.
ComPtr<IDispatch> TKorvoRefBooks::GetItemIntf(TStoredObject* object) {
    return Registry().GetKindIntf(TKorvoIntfKind::RefBook, object, static_cast<IKorvoRefBooks*>(this));
}

// The right to create books is checked before anything is made, so a refusal leaves no object
// behind. The book returned has no stored object yet: nothing reaches the provider until
// CreateStoredObject runs, and the collection's own list stays as it was.
ComPtr<IDispatch> TKorvoRefBooks::Add(const std::string& pendingID) {
    if (!Database().AccessProvider().ClassControl(TClassControl::Database).HasRights(zeaoDbCreateRefBooks))
        throw Exception(kRefBookCreationRefused);
    const ComPtr<TKorvoRefBook> book(new TKorvoRefBook(
        Registry(), ComPtr<IUnknown>(static_cast<IKorvoRefBooks*>(this)), nullptr, pendingID));
    return OwnDispatch(book.Get());
}

// ---- Relation

TKorvoTopoRelation::TKorvoTopoRelation(TDbIntfs& registry, ComPtr<IUnknown> parent, TRelation* relation,
                                       const std::string& pendingID)
    : TStoredObjectIntf(ApplicationDispatchInfo<IID_IKorvoTopoRelation>(), registry, std::move(parent),
                        pendingID, KorvoKinds::TopoRelation, relation) {
    InitStoredObject();
}

// As with reference books, nil means the relation is not stored yet, and the cast relies on the
// object being a TRelation.
TRelation* TKorvoTopoRelation::Relation() const noexcept {
    return static_cast<TRelation*>(StoredObject());
}

bool TKorvoTopoRelation::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoTopoRelation>(this, iid, object) ||
           TStoredObjectIntf::GetInterface(iid, object);
}

bool TKorvoTopoRelation::Joins(const std::string& layerA, const std::string& layerB) const {
    return LayerPairMatches(LayerID1, LayerID2, layerA, layerB);
}

// The first side is tested first, so for a relation of a layer with itself the answer is true and
// GetReaction and SetReaction work on Reaction1. The comparison is exact and uncut. A layer on
// neither side raises an exception, which the three methods built on this one pass on to their
// caller.
bool TKorvoTopoRelation::IsFirstLayer(const std::string& layerID) const {
    if (layerID == LayerID1) return true;
    if (layerID == LayerID2) return false;
    throw Exception(Format(kTopoRelationNoLayer, {layerID}));
}

// The cached byte is left as it is; an undeclared value is replaced just in the answer. A
// write-back without a SetReaction therefore keeps the original byte.
int32_t TKorvoTopoRelation::GetReaction(const std::string& layerID) {
    CheckReadAccess();
    return TopoReactionOfByte(IsFirstLayer(layerID) ? Reaction1 : Reaction2);
}

// All checks come before the assignment, so a refused call leaves both reactions untouched. The
// range test must precede the narrowing to a byte, since 256 would otherwise become 0. The new
// value goes to the cache and reaches the stored relation through WriteProperties.
void TKorvoTopoRelation::SetReaction(const std::string& layerID, int32_t reaction) {
    CheckWriteAccess();
    if (reaction < zetrProhibitMoving || reaction > zetrMoveObject) RaiseRangeError();
    uint8_t& target = IsFirstLayer(layerID) ? Reaction1 : Reaction2;
    target = static_cast<uint8_t>(reaction);
}

// For a relation A–B, asking with A gives B and asking with B gives A; for A–A the answer is A.
// Unlike GetReaction, this makes no access check.
std::string TKorvoTopoRelation::GetRelatedLayerID(const std::string& layerID) const {
    return IsFirstLayer(layerID) ? LayerID2 : LayerID1;
}

// The layer IDs are left out because WriteProperties does not write them: once a relation is
// stored, just its reactions can change through this object.
bool TKorvoTopoRelation::IsChanged() {
    const TRelation* relation = Relation();
    return !relation || relation->Reaction1 != Reaction1 || relation->Reaction2 != Reaction2;
}

void TKorvoTopoRelation::ReadProperties() {
    const TRelation& relation = *Relation();
    LayerID1 = relation.LayerID1;
    LayerID2 = relation.LayerID2;
    Reaction1 = relation.Reaction1;
    Reaction2 = relation.Reaction2;
}

// If the layer IDs are ever to become editable, they have to be added both here and to IsChanged,
// with the 12-character cut used at creation.
void TKorvoTopoRelation::WriteProperties() {
    Relation()->Reaction1 = Reaction1;
    Relation()->Reaction2 = Reaction2;
}

// This is where this class writes the layer IDs, hence the cut to the stored width. IDs and
// reactions are set before Append, so the provider receives a complete relation.
ComPtr<TStoredObject> TKorvoTopoRelation::CreateStoredObject(const std::string& id) {
    const ComPtr<TRelation> relation(new TRelation(&Database().GetProvider(sokRelations), id));
    relation->LayerID1 = CutRefRelText(LayerID1, kRelationLayerIDWidth);
    relation->LayerID2 = CutRefRelText(LayerID2, kRelationLayerIDWidth);
    relation->Reaction1 = Reaction1;
    relation->Reaction2 = Reaction2;
    relation->Append();
    return ComPtr<TStoredObject>(relation.Get());
}

// ---- a result list

TKorvoTopoRelations::TKorvoTopoRelations(TDbIntfs& registry, ComPtr<IUnknown> parent,
                                         std::vector<ComPtr<TKorvoTopoRelation>> relations)
    : TKorvoIntf(ApplicationDispatchInfo<IID_IKorvoTopoRelations>(), registry, std::move(parent)),
      relations_(std::move(relations)) {}

bool TKorvoTopoRelations::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoTopoRelations>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

// Valid indexes run from 0 to Count() - 1: with three relations, 2 is the last and 3 raises the
// list's index error, as does any negative index.
Variant TKorvoTopoRelations::Item(int32_t index) {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return Variant(OwnDispatch(relations_[size_t(index)].Get()));
}

// The two functions capture a bare this, so the enumerator is also given an owning pointer to the
// list; without it, releasing the list during a script's loop would leave them dangling. The inner
// cast picks the interface base through which IUnknown is reached.
ComPtr<IUnknown> TKorvoTopoRelations::NewEnum() {
    const ComPtr<IUnknown> owner(static_cast<IUnknown*>(static_cast<IKorvoTopoRelations*>(this)));
    return ComPtr<IUnknown>(ComPtr<IEnumVARIANT>(new TEnumVARIANT(
        owner, [this] { return Count(); }, [this](int32_t index) { return Item(index); })));
}

// Compares the cached IDs of the relations in list order, in either layer order, and answers with
// the first match. An empty list or no match gives nil.
ComPtr<IDispatch> TKorvoTopoRelations::Find(const std::string& layerID1, const std::string& layerID2) {
    const std::string first = CutRefRelText(layerID1, kRelationArgWidth);
    const std::string second = CutRefRelText(layerID2, kRelationArgWidth);
    for (const ComPtr<TKorvoTopoRelation>& relation : relations_)
        if (relation->Joins(first, second)) return OwnDispatch(relation.Get());
    return {};
}

// ---- the database's relations

TKorvoDbTopoRelations::TKorvoDbTopoRelations(TDbIntfs& registry, ComPtr<IUnknown> parent)
    : TStoredObjectListIntf(ApplicationDispatchInfo<IID_IKorvoDbTopoRelations>(), registry,
                            std::move(parent)) {
    // A one-time snapshot in the provider's order. Count, Item, Find and QueryByLayers see just
    // these relations, while GetOrAdd also searches the provider itself.
    registry.Database().GetProvider(sokRelations).ForEachWhile([this](TStoredObject* relation) {
        Items().Add(relation);
        return true;
    });
}

// Both interfaces are named, so code that expects the plain result list's IKorvoTopoRelations can
// work with the database's collection too.
bool TKorvoDbTopoRelations::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoDbTopoRelations, IKorvoTopoRelations>(this, iid, object) ||
           TStoredObjectListIntf::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoDbTopoRelations::GetItemIntf(TStoredObject* object) {
    return Registry().GetKindIntf(TKorvoIntfKind::TopoRelation, object,
                                  static_cast<IKorvoDbTopoRelations*>(this));
}

// Item interfaces come as IDispatch, but a result list needs the class itself for Joins.
// GetItemIntf makes sure the registry has an object for the relation, and FindIntf then fetches
// it. The variable held looks unused but must stay: it keeps that object alive until the returned
// pointer has its own reference.
ComPtr<TKorvoTopoRelation> TKorvoDbTopoRelations::RelationIntf(TStoredObject* relation) {
    const ComPtr<IDispatch> held = GetItemIntf(relation);
    return ComPtr<TKorvoTopoRelation>(dynamic_cast<TKorvoTopoRelation*>(Registry().FindIntf(relation)));
}

ComPtr<IDispatch> TKorvoDbTopoRelations::Find(const std::string& layerID1, const std::string& layerID2) {
    const std::string first = CutRefRelText(layerID1, kRelationArgWidth);
    const std::string second = CutRefRelText(layerID2, kRelationArgWidth);
    // Compares the stored IDs, so an automation object is requested for the matching relation
    // alone and not for those passed over.
    for (int i = 0; i < Items().Count(); ++i) {
        auto* relation = static_cast<TRelation*>(Items().Get(i));
        if (RelationJoins(*relation, first, second)) return GetItemIntf(relation);
    }
    return {};
}

ComPtr<IDispatch> TKorvoDbTopoRelations::GetOrAdd(const std::string& layerID1, const std::string& layerID2) {
    // The snapshot is tried first with the wider cut; a hit ends the call without touching the
    // provider.
    if (ComPtr<IDispatch> found = Find(layerID1, layerID2)) return found;
    // A relation stored since the snapshot was taken is answered, not stored twice.
    TStoredObjectProvider& relations = Database().GetProvider(sokRelations);
    // The search has to use the IDs as they would be stored. With a 15-character ID, Find compares
    // all 15 characters and misses a relation stored under the first 12; the cut form finds it,
    // and no second relation is appended.
    const std::string first = CutRefRelText(layerID1, kRelationLayerIDWidth);
    const std::string second = CutRefRelText(layerID2, kRelationLayerIDWidth);
    TStoredObject* stored = nullptr;
    relations.ForEachWhile([&](TStoredObject* object) {
        if (RelationJoins(static_cast<TRelation&>(*object), first, second)) stored = object;
        // Returning false ends the walk at the first match, so stored cannot be overwritten by a
        // later one.
        return !stored;
    });
    if (stored) return GetItemIntf(stored);
    // The relation is appended before its interface is requested, so the script receives an object
    // that is already stored, with the reactions TRelation starts with. It is not added to
    // Items(), yet a second call with the same pair finds it in the provider.
    const ComPtr<TRelation> relation(new TRelation(&relations, Database().DbClient().GenerateID()));
    relation->LayerID1 = first;
    relation->LayerID2 = second;
    relation->Append();
    return GetItemIntf(relation.Get());
}

// Unlike Find, this ignores case and is satisfied by one matching side. The wanted IDs are not
// cut. An empty list of IDs gives an empty result list, not nil.
ComPtr<IDispatch> TKorvoDbTopoRelations::QueryByLayers(const Variant& layerIDs) {
    const std::unique_ptr<TStringList> wanted = VarArrayToStringList(layerIDs, TDuplicates::dupAccept);
    std::vector<ComPtr<TKorvoTopoRelation>> taken;
    for (int i = 0; i < Items().Count(); ++i) {
        auto* relation = static_cast<TRelation*>(Items().Get(i));
        for (int k = 0; k < wanted->Count(); ++k)
            if (AnsiSameText(relation->LayerID1, wanted->Get(k)) ||
                AnsiSameText(relation->LayerID2, wanted->Get(k))) {
                // The break keeps the result free of repeats: for the wanted IDs a and b, relation
                // A–B matches at a and is taken once, although b matches as well. Repeated IDs in
                // the argument do no harm for the same reason.
                taken.push_back(RelationIntf(relation));
                break;
            }
    }
    const ComPtr<TKorvoTopoRelations> result(new TKorvoTopoRelations(
        Registry(), ComPtr<IUnknown>(static_cast<IKorvoDbTopoRelations*>(this)), std::move(taken)));
    return OwnDispatch(result.Get());
}

// ---- the type library

namespace {

std::string RefRelTextArg(TDispatchCall& call, size_t index) {
    return call.Arg(index).AsString();
}

std::shared_ptr<const TInterfaceDesc> KorvoRefBooksTable() {
    using Self = TKorvoRefBooks;
    TInterfaceTable<Self, IKorvoRefBooks> table("IKorvoRefBooks", IID_IKorvoRefBooks);
    AddCollectionMembers(table, "Add", 2, [](Self& self, const std::string& id) { return self.Add(id); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoRefBookTable() {
    using Self = TKorvoRefBook;
    TInterfaceTable<Self, IKorvoRefBook> table("IKorvoRefBook", IID_IKorvoRefBook);
    // These are the dispatch numbers of the members shared by stored objects; 2, 3 and 4 are left
    // for the book's own members below. A number must stay unique within the interface, and
    // clients that bound to it early rely on its not changing.
    AddStoredObjectMembers(table, {1, 5, 6, 7, 8, 9});
    AddCachedField(table, "Name", 2, &Self::Name);
    AddCachedField(table, "SemDbTableName", 3, &Self::TableName);
    table.Get("SemDbTable", 4, varDispatch,
              [](Self& self, TDispatchCall& call) { call.Result = Variant(self.SemDbTable()); });
    return table.Desc();
}

// Shared by the result list and the database's collection; Self has to offer Count, Item, NewEnum
// and Find. Number 0 makes Item the default member, and DISPID_NEWENUM is what a script's For Each
// asks for. The numbers 0, 1 and 5 are taken here, so a table that adds members must avoid them.
template <class Self, class Intf> void AddTopoRelationListMembers(TInterfaceTable<Self, Intf>& table) {
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = self.Item(call.Arg(0).AsInteger()); },
             {InParam("anIndex", varInteger)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); })
        .Method("Find", 5, {InParam("aLayerID1", varOleStr), InParam("aLayerID2", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.Find(RefRelTextArg(call, 0), RefRelTextArg(call, 1)));
                });
}

std::shared_ptr<const TInterfaceDesc> KorvoTopoRelationsTable() {
    TInterfaceTable<TKorvoTopoRelations, IKorvoTopoRelations> table("IKorvoTopoRelations",
                                                                    IID_IKorvoTopoRelations);
    AddTopoRelationListMembers(table);
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoDbTopoRelationsTable() {
    using Self = TKorvoDbTopoRelations;
    TInterfaceTable<Self, IKorvoDbTopoRelations> table("IKorvoDbTopoRelations", IID_IKorvoDbTopoRelations);
    AddTopoRelationListMembers(table);
    // Numbers 2 and 3 are free of the shared members' 0, 1 and 5.
    table
        .Method("GetOrAdd", 2, {InParam("aLayerID1", varOleStr), InParam("aLayerID2", varOleStr)},
                varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.GetOrAdd(RefRelTextArg(call, 0), RefRelTextArg(call, 1)));
                })
        .Method(
            "QueryByLayers", 3, {InParam("aLayerIDs", varVariant)}, varDispatch,
            [](Self& self, TDispatchCall& call) { call.Result = Variant(self.QueryByLayers(call.Arg(0))); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoTopoRelationTable() {
    using Self = TKorvoTopoRelation;
    TInterfaceTable<Self, IKorvoTopoRelation> table("IKorvoTopoRelation", IID_IKorvoTopoRelation);
    // The layer IDs have getters and no setters, in keeping with IsChanged and WriteProperties,
    // which leave them out.
    table.Get("LayerID1", 1, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.LayerID1; })
        .Get("LayerID2", 2, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.LayerID2; })
        .Method(
            "GetReaction", 3, {InParam("aLayerID", varOleStr)}, varInteger,
            [](Self& self, TDispatchCall& call) { call.Result = self.GetReaction(RefRelTextArg(call, 0)); })
        .Method("SetReaction", 4, {InParam("aLayerID", varOleStr), InParam("aReaction", varInteger)},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    // The integer is passed on as the script gave it; SetReaction does the checks
                    // on rights, range and layer.
                    self.SetReaction(RefRelTextArg(call, 0), call.Arg(1).AsInteger());
                })
        .Method("Delete", 5, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Delete(); })
        .Method("DropChanges", 6, {}, varEmpty, [](Self& self, TDispatchCall&) { self.DropChanges(); })
        .Method("Update", 7, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Update(); })
        .Get("Modified", 8, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.Modified(); })
        .Method("GetRelatedLayerID", 9, {InParam("aLayerID", varOleStr)}, varOleStr,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.GetRelatedLayerID(RefRelTextArg(call, 0));
                });
    return table.Desc();
}

TApplicationTypes KorvoRefBookRelationTypes() {
    TApplicationTypes types;
    types.Interfaces = {KorvoRefBooksTable(), KorvoRefBookTable(), KorvoTopoRelationsTable(),
                        KorvoDbTopoRelationsTable(), KorvoTopoRelationTable()};
    // The enumeration gives scripts the same constants that SetReaction uses as its bounds, so a
    // new reaction has to be added here and the upper bound there and in TopoReactionOfByte moved
    // with it.
    types.Enums = {MakeEnumDesc("TKorvoTopoLinkReaction", GUID_TKorvoTopoLinkReaction,
                                {{"zetrProhibitMoving", int32_t(zetrProhibitMoving)},
                                 {"zetrMoveVertices", int32_t(zetrMoveVertices)},
                                 {"zetrMoveObject", int32_t(zetrMoveObject)}})};
    return types;
}

} // namespace

// Has to run before scripts ask for these objects, as it supplies the makers that build them. The
// type descriptions are handed over as a function, not as a finished table.
void RegisterKorvoRefBookRelationTypes() {
    AddApplicationTypes(&KorvoRefBookRelationTypes);
    TDbIntfs::SetIntfMaker(TKorvoIntfKind::RefBook, [](TDbIntfs& registry, TStoredObject* object,
                                                       IUnknown* parent, const std::string& pendingID) {
        // The object may be nil, for a new book; the cast keeps it nil. The registry must call
        // this maker with reference books alone, since the cast does not check the type. The local
        // pointer holds the new object until OwnDispatch has produced the result.
        const ComPtr<TKorvoRefBook> intf(
            new TKorvoRefBook(registry, ComPtr<IUnknown>(parent), static_cast<TRefBook*>(object), pendingID));
        return OwnDispatch(intf.Get());
    });
    TDbIntfs::SetIntfMaker(TKorvoIntfKind::TopoRelation, [](TDbIntfs& registry, TStoredObject* object,
                                                            IUnknown* parent, const std::string& pendingID) {
        const ComPtr<TKorvoTopoRelation> intf(new TKorvoTopoRelation(
            registry, ComPtr<IUnknown>(parent), static_cast<TRelation*>(object), pendingID));
        return OwnDispatch(intf.Get());
    });
    // Every run of this maker builds a new collection and so takes a fresh snapshot of the
    // provider, with the database object as its parent.
    SetKorvoDbChildMaker(TKorvoDbChild::RefBooks, [](TKorvoDb& db) {
        const ComPtr<TKorvoRefBooks> books(
            new TKorvoRefBooks(db.Registry(), ComPtr<IUnknown>(static_cast<IKorvoDb*>(&db))));
        return OwnDispatch(books.Get());
    });
    // As for the books, a relation missing from an older collection's snapshot is included in one
    // made here after it was stored.
    SetKorvoDbChildMaker(TKorvoDbChild::TopoRelations, [](TKorvoDb& db) {
        const ComPtr<TKorvoDbTopoRelations> relations(
            new TKorvoDbTopoRelations(db.Registry(), ComPtr<IUnknown>(static_cast<IKorvoDb*>(&db))));
        return OwnDispatch(relations.Get());
    });
}

} // namespace korvo
