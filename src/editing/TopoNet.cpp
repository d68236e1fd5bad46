// The editing topology's net: the vertex and edge sets, loading map objects with their linked objects, the relation
// cache, storing shapes into a transaction and cleaning broken links; and
// the two sources a net reads from (the open database, shapes in memory).
#include <cmath>
#include <cstring>

#include "baseui/Prompter.h"
#include "editing/Topo.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/MapObjectsClients.h"
#include "model/Shapes.h"
#include "model/TopoLinks.h"
#include "platform/Exceptions.h"
#include "remote/DbClients.h"

namespace korvo::Topo {

// ---- Program-wide state ----------------------------------------------------

namespace {

// Holds "class.name" strings; a string's position in MemberNames is the slot index handed out for
// that member.
struct TTopoUnitState {
    TStringList MemberNames;
};

// The function-local static is built on the first call, so start-up code in other units can
// register names whatever order their static objects are initialised in.
TTopoUnitState& TopoUnitState() {
    static TTopoUnitState state;
    return state;
}

} // namespace

void InitTopoUnit() {
    TopoUnitState();
}

// Joins the two parts with a dot, so "TTopoVertex" and "MoveInfo" give "TTopoVertex.MoveInfo".
// Registering the same pair again returns the index already in the list instead of adding a second
// entry.
int32_t RegisterClassMemberName(std::string_view className, std::string_view name) {
    TStringList& names = TopoUnitState().MemberNames;
    std::string text;
    text.reserve(className.size() + 1 + name.size());
    text.append(className).append(".").append(name);
    const int index = names.IndexOf(text);
    return index >= 0 ? index : names.Add(text);
}

// Turns a convexity into an integer so that edge keys compare exactly. Magnitudes below 1e-4
// become 0 and count as straight; 0.5 gives 1073741823.5, rounded to 1073741824. llround rounds
// halves away from zero, so -0.5 gives exactly the negated value, which the reversed lookup in
// FindEdge relies on.
int64_t QuantiseConvexity(double c) {
    if (std::abs(c) < 1e-4) return 0;
    return std::llround(c * 2147483647.0);
}

// ---- Sets ------------------------------------------------------------------

TTopoVertex* TTopoVertexSet::Find(const TDPoint& point) const {
    // The probe key carries no vertex, so a match rests on the point alone.
    const TTopoVertexKey* stored = set_.FindKey({nullptr, point});
    return stored ? stored->Vertex : nullptr;
}

// Two vertices with an equal point cannot both be in the set; the second insertion raises.
void TTopoVertexSet::Insert(TTopoVertex* vertex) {
    if (!set_.Add({vertex, vertex->Point()})) throw Exception(kTopoDuplicateKeyMessage);
}

// The key is rebuilt from the vertex's present point, so a vertex has to be removed before its
// point changes and inserted again afterwards.
void TTopoVertexSet::Remove(TTopoVertex* vertex) {
    set_.Remove({vertex, vertex->Point()});
}

// The key is directional: an edge stored from B to A is not found by asking for A to B. FindEdge
// makes the second, reversed lookup.
TTopoEdge* TTopoEdgeSet::Find(const TTopoVertex* src, const TTopoVertex* dst, double convexity) const {
    const TTopoEdgeKey* stored = set_.FindKey({nullptr, src, dst, QuantiseConvexity(convexity)});
    return stored ? stored->Edge : nullptr;
}

void TTopoEdgeSet::Insert(TTopoEdge* edge) {
    const TTopoEdgeKey key{edge, edge->Src(), edge->Dst(), QuantiseConvexity(edge->Convexity())};
    if (!set_.Add(key)) throw Exception(kTopoDuplicateKeyMessage);
}

// As with vertices, the key comes from the edge's present ends and convexity, so removal has to
// precede a change to any of them.
void TTopoEdgeSet::Remove(TTopoEdge* edge) {
    set_.Remove({edge, edge->Src(), edge->Dst(), QuantiseConvexity(edge->Convexity())});
}

// ---- The net ---------------------------------------------------------------

TTopoNet::TTopoNet(std::unique_ptr<TTopoNetSource> source)
    : blocks_(TTopoBlocks::Create()), source_(std::move(source)), edgeSet_(std::make_unique<TTopoEdgeSet>()), vertexSet_(std::make_unique<TTopoVertexSet>()) {
    InitTopoUnit();
}

TTopoNet::TTopoNet(TGisDatabase& database) : TTopoNet(DatabaseTopoSource(database)) {}

TTopoNet::~TTopoNet() {
    Clear();
}

// The elements are detached from the net while the sets can still be walked. An edge or vertex
// that someone still holds afterwards then has a null net_ rather than a pointer to a net that may
// be going away.
void TTopoNet::Clear() {
    edgeSet_->ForEach([](TTopoEdge* edge) {
        edge->net_ = nullptr;
        return true;
    });
    vertexSet_->ForEach([](TTopoVertex* vertex) {
        vertex->net_ = nullptr;
        return true;
    });
    edgeSet_->Clear();
    vertexSet_->Clear();
    relationCache_.clear();
    // Objects go last to first, each taking its chains and unused elements with it.
    while (!objects_.empty()) objects_.pop_back();
}

TTopoObject* TTopoNet::FindObject(std::string_view objectID) const {
    for (const ComPtr<TTopoObject>& object : objects_)
        if (object->ObjectID == objectID) return object.Get();
    return nullptr;
}

TTopoObject* TTopoNet::AddLoadedObject(const std::string& layerID, const std::string& objectID,
                                       const TShapeList& shapes) {
    const ComPtr<TTopoObject> object(new TTopoObject(this));
    // Loading comes before the push, so an object whose Load raises never enters objects_ and
    // FindObject cannot return it.
    object->Load(layerID, objectID, shapes);
    objects_.push_back(object);
    return object.Get();
}

// Returns the object already in the net if there is one, in which case its links are not followed,
// even with mode 1. Otherwise it is loaded from the source, and mode 1 also brings in its linked
// objects.
TTopoObject* TTopoNet::AddObject(const std::string& objectID, int32_t mode) {
    if (TTopoObject* found = FindObject(objectID)) return found;
    TTopoObject* object = nullptr;
    {
        const ComPtr<TMapObject> mapObject = source_->GetObject(objectID);
        const std::string layerID = source_->GetObjectLayerID(objectID);
        object = AddLoadedObject(layerID, objectID, mapObject->Shapes());
    }
    if (mode == 1) {
        // A copy: loading does not change the list, but keep the walk independent of it.
        std::vector<std::string> linked;
        const TStringList& list = object->GetLinkedObjects();
        for (int i = 0; i < list.Count(); ++i) linked.push_back(list.Get(i));
        // Linked objects are added with mode 0, so the walk goes one level deep: if X links to Y
        // and Y to Z, adding X with mode 1 loads X and Y but not Z. Links to objects the source no
        // longer knows are skipped.
        for (const std::string& id : linked)
            if (source_->IsObjectInfoExists(id)) AddObject(id, 0);
    }
    return object;
}

TTopoVertex* TTopoNet::FindVertex(const TDPoint& point) const {
    return vertexSet_->Find(point);
}

ComPtr<TTopoVertex> TTopoNet::GetVertex(const TDPoint& point) {
    if (TTopoVertex* found = FindVertex(point)) return ComPtr<TTopoVertex>(found);
    ComPtr<TTopoVertex> vertex(new (blocks_.get()) TTopoVertex(point));
    vertex->SetNet(this);
    return vertex;
}

// Looks for the edge as asked, then for the same curve stored the other way round, whose convexity
// has the opposite sign. Asking for A to B with 0.5 can return a stored B to A with -0.5 and
// reversed set to true. When nothing is found, reversed is false.
TTopoEdge* TTopoNet::FindEdge(TTopoVertex* src, TTopoVertex* dst, double convexity, bool& reversed) const {
    reversed = false;
    if (TTopoEdge* found = edgeSet_->Find(src, dst, convexity)) return found;
    TTopoEdge* found = edgeSet_->Find(dst, src, convexity == 0 ? 0 : -convexity);
    reversed = found != nullptr;
    return found;
}

// A caller has to heed reversed: when it is true, the returned edge's Src is the caller's dst. A
// newly made edge runs in the direction asked for.
ComPtr<TTopoEdge> TTopoNet::GetEdge(TTopoVertex* src, TTopoVertex* dst, double convexity, bool& reversed) {
    if (TTopoEdge* found = FindEdge(src, dst, convexity, reversed)) return ComPtr<TTopoEdge>(found);
    ComPtr<TTopoEdge> edge(new (blocks_.get()) TTopoEdge(src, dst, convexity));
    edge->SetNet(this);
    reversed = false;
    return edge;
}

void TTopoNet::ForEachVertex(const TVertexCallback& callback) const {
    vertexSet_->ForEach([&callback](TTopoVertex* vertex) {
        // The callback stops the walk by setting cont to false; leaving it alone continues.
        bool cont = true;
        callback(vertex, cont);
        return cont;
    });
}

void TTopoNet::ForEachEdge(const TEdgeCallback& callback) const {
    edgeSet_->ForEach([&callback](TTopoEdge* edge) {
        bool cont = true;
        callback(edge, cont);
        return cont;
    });
}

// The source is asked once for a key and the answer, whatever it is, stays cached until Clear.
uint8_t TTopoNet::LayersRelationKind(const std::string& layerA, const std::string& layerB) {
    const std::string key = layerA + layerB;
    const auto found = relationCache_.find(key);
    if (found != relationCache_.end()) return found->second;
    const uint8_t kind = source_->GetRelationKind(layerA, layerB);
    relationCache_.emplace(key, kind);
    return kind;
}

void TTopoNet::StoreObjects(const std::vector<TTopoObject*>& objects, IDataTransaction& transaction) {
    for (TTopoObject* object : objects) {
        // A fresh list for each object, alive only for this pass; the transaction is given its
        // address.
        TShapeList shapes(source_->StyleProvider());
        object->BuildShapes(shapes);
        transaction.UpdateObject(object->ObjectID, &shapes, nullptr, nullptr, 0);
    }
}

// Drops links to objects that no longer share a vertex with the given ones, and returns whether
// any were dropped. Sharing is judged from the segments meeting at each vertex, so linked objects
// need to be in the net by this point.
bool TTopoNet::RemoveBrokenTopoLinks(const std::vector<TTopoObject*>& objects) {
    bool anyLost = false;
    for (TTopoObject* object : objects) {
        TStringList& linked = object->GetLinkedObjects();
        // Starts with all linked IDs and strikes out those still met at a vertex; what remains is
        // broken. With links A, B and C and vertices shared with A and C, B remains, and A and C
        // are written back.
        std::vector<std::string> work;
        for (int i = 0; i < linked.Count(); ++i) work.push_back(linked.Get(i));
        if (work.empty()) continue;
        std::vector<TTopoNetObject*> segments;
        ForEachTopoObjectVertex(*object, [&](TTopoVertex* vertex) {
            segments.clear();
            CollectLinkedTopoItems(vertex, TTopoClass::Segment, segments);
            for (TTopoNetObject* item : segments) {
                const TTopoContour* contour = static_cast<TTopoSegment*>(item)->Contour();
                // A segment outside a contour, or in a contour without an object, has no ID to
                // strike out.
                if (!contour || !contour->Object()) continue;
                const std::string& id = contour->Object()->ObjectID;
                work.erase(std::remove(work.begin(), work.end(), id), work.end());
            }
            // Stops the walk early once every link is confirmed.
            return !work.empty();
        });
        if (work.empty()) continue;
        for (const std::string& id : work) {
            int index = -1;
            // The index is looked up afresh for each ID because an earlier Delete shifts the
            // entries behind it. linked is a reference, so the object's own list changes as well.
            if (linked.Find(id, index)) linked.Delete(index);
        }
        source_->SetLinks(object->ObjectID, &linked);
        anyLost = true;
    }
    // One message after the whole loop, however many objects lost links.
    if (anyLost) ShowMessageBox(kTopoLinksRemovedMessage, "", MB_OK | MB_ICONINFORMATION);
    return anyLost;
}

// ---- Sources ---------------------------------------------------------------

namespace {

// Forwards each request to the open database. It keeps only a reference, so the database must
// outlive the net that owns this source.
class TDatabaseTopoSource final : public TTopoNetSource {
public:
    explicit TDatabaseTopoSource(TGisDatabase& database) : database_(database) {}

    TStoredObjectProvider* StyleProvider() override { return &database_.GetProvider(sokStyles); }
    ComPtr<TMapObject> GetObject(const std::string& id) override { return database_.MapObjects().GetObject(id); }
    std::string GetObjectLayerID(const std::string& id) override {
        return database_.MapObjects().GetObjectLayerID(id);
    }
    bool IsObjectInfoExists(const std::string& id) override {
        return database_.DbClient().MapObjects.IsObjectInfoExists(id);
    }
    void GetLinks(const std::string& id, TStringList& links) override { database_.TopoLinks().GetLinks(id, links); }
    void SetLinks(const std::string& id, const TStringList* links) override {
        database_.TopoLinks().SetLinks(id, links);
    }
    uint8_t GetRelationKind(const std::string& layerA, const std::string& layerB) override {
        // The korvo:: qualification is needed: inside the class the bare name would find this
        // member, not the free function.
        return korvo::GetRelationKind(database_.GetProvider(sokRelations), layerA, layerB);
    }

private:
    TGisDatabase& database_;
};

} // namespace

std::unique_ptr<TTopoNetSource> DatabaseTopoSource(TGisDatabase& database) {
    return std::make_unique<TDatabaseTopoSource>(database);
}

// Adding an ID a second time replaces the earlier object.
void TMemoryTopoSource::AddObject(const std::string& id, const std::string& layerID, const TShapeList& shapes) {
    ComPtr<TMapObject> object(new TMapObject(styleProvider_));
    object->ID = id;
    object->SetPlace(layerID, "");
    object->Shapes().Assign(shapes);
    objects_[id] = object;
}

// Raises for an unknown ID, and GetObjectLayerID does the same through it. The caller gets the
// stored object itself, not a copy.
ComPtr<TMapObject> TMemoryTopoSource::GetObject(const std::string& id) {
    const auto found = objects_.find(id);
    if (found == objects_.end()) throw EMapObjects("Не найден объект \"" + id + "\"");
    return found->second;
}

std::string TMemoryTopoSource::GetObjectLayerID(const std::string& id) {
    return GetObject(id)->LayerID();
}

// Appends to links without clearing it; an ID with no entry leaves the list as it was.
void TMemoryTopoSource::GetLinks(const std::string& id, TStringList& links) {
    const auto found = Links.find(id);
    if (found == Links.end()) return;
    for (const std::string& linked : found->second) links.Add(linked);
}

// Replaces the whole list. A null links leaves an empty entry for the ID, and that call is counted
// too.
void TMemoryTopoSource::SetLinks(const std::string& id, const TStringList* links) {
    ++SetLinksCalls;
    std::vector<std::string>& list = Links[id];
    list.clear();
    if (links)
        for (int i = 0; i < links->Count(); ++i) list.push_back(links->Get(i));
}

// Shapes in memory carry no layer relations, so every pair gets the same answer.
uint8_t TMemoryTopoSource::GetRelationKind(const std::string&, const std::string&) {
    return RelationKindNone;
}

} // namespace korvo::Topo
