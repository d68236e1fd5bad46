// The shape topology editor: a small editing topology around one shape of a
// map object, for tools that insert a vertex into a linked object's edge
// outside the shape editor (the shape creator's topology links). Every
// object a change touches is locked on the data server once; Store writes
// the touched objects in a data transaction of its own and then, as do
// LoadShape and destruction, releases every lock. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editing/Topo.h"
#include "platform/Lists.h"

namespace korvo {
class TGisDatabase;
struct IDataTransaction;
} // namespace korvo

namespace korvo::Topo {

// The two halves of an edge split by InsertVertex: the first from the old
// edge's start vertex to the new vertex, the second from it to the old end;
// each flag tells whether the half runs against the net's edge.
struct TInsertedVertexEdges {
    ComPtr<TTopoEdge> Edge1;
    ComPtr<TTopoEdge> Edge2;
    bool Reversed1 = false;
    bool Reversed2 = false;
};

class TObjectShapeTopoEditor : public TObject {
public:
    explicit TObjectShapeTopoEditor(TGisDatabase& database);
    // Unlocks first.
    ~TObjectShapeTopoEditor() override;
    TObjectShapeTopoEditor(const TObjectShapeTopoEditor&) = delete;
    TObjectShapeTopoEditor& operator=(const TObjectShapeTopoEditor&) = delete;

    TGisDatabase& Database() const noexcept { return database_; }
    TTopoNet& Net() const noexcept { return *net_; }
    // Sorted, each identifier once.
    const TStringList& LockedIDs() const noexcept { return lockedIDs_; }
    // The objects changed since the last Store, each once.
    const std::vector<TTopoObject*>& Touched() const noexcept { return touched_; }
    TTopoObject* Object() const noexcept { return object_; }
    TTopoContour* Contour() const noexcept { return contour_; }

    // Unlocks and forgets everything, empties the net and loads the object
    // with its linked objects; Contour becomes its shape shapeIndex (nil when
    // the object has no such shape).
    void LoadShape(const std::string& objectID, int32_t shapeIndex);
    // Inserts a vertex into edge at point (at the edge's nearest point when
    // snapToEdge) in the loaded object and, by the net's topology rules, in
    // the linked objects sharing the edge; every touched object is locked
    // first, then the net changes (no transaction). The vertex limits of the
    // styles and a refused lock raise before the net changes.
    TInsertedVertexEdges InsertVertex(TTopoEdge* edge, const TDPoint& point, bool snapToEdge);
    // Writes Touched in a new data transaction under parent and commits it;
    // afterwards, also on failure, the transaction is released, every lock
    // released and Touched emptied.
    void Store(IDataTransaction* parent, const std::string& caption, bool undoable);
    // Releases every lock; a failure for one identifier is logged and the
    // others are still released. The list is emptied.
    void UnlockObjects() noexcept;

private:
    void LockObjectOnce(const std::string& id);

    TGisDatabase& database_;
    std::unique_ptr<TTopoNet> net_;
    TStringList lockedIDs_;
    std::vector<TTopoObject*> touched_;
    TTopoObject* object_ = nullptr;
    TTopoContour* contour_ = nullptr;
};

} // namespace korvo::Topo
