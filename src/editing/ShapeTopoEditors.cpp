// The shape topology editor; see the header.
#include "editing/ShapeTopoEditors.h"

#include <algorithm>
#include <exception>

#include "base/LogFiles.h"
#include "editing/TopoChanges.h"
#include "model/GisDatabases.h"
#include "model/MapObjectsClients.h"
#include "platform/Exceptions.h"

namespace korvo::Topo {

TObjectShapeTopoEditor::TObjectShapeTopoEditor(TGisDatabase& database)
    : database_(database), net_(std::make_unique<TTopoNet>(database)) {
    // Find in LockObjectOnce searches this list, so it is put in sorted mode before the first
    // identifier arrives.
    lockedIDs_.SetSorted(true);
    lockedIDs_.SetDuplicates(TDuplicates::dupIgnore);
}

TObjectShapeTopoEditor::~TObjectShapeTopoEditor() {
    UnlockObjects();
}

void TObjectShapeTopoEditor::LoadShape(const std::string& objectID, int32_t shapeIndex) {
    // The locks go first, while their identifiers are still listed. The raw pointers into the net
    // are dropped before Clear, so none outlives the objects it points to. If AddObject raises,
    // object_ stays null and InsertVertex refuses to work.
    UnlockObjects();
    touched_.clear();
    object_ = nullptr;
    contour_ = nullptr;
    net_->Clear();
    object_ = net_->AddObject(objectID, 1);
    if (shapeIndex >= 0 && shapeIndex < object_->Contours().Count()) contour_ = object_->Contours().Get(shapeIndex);
}

void TObjectShapeTopoEditor::LockObjectOnce(const std::string& id) {
    int index = -1;
    if (lockedIDs_.Find(id, index)) return;
    // The identifier is listed after the lock succeeds, so a refused lock is never released later
    // by UnlockObjects.
    database_.MapObjects().LockObject(id);
    lockedIDs_.Add(id);
}

TInsertedVertexEdges TObjectShapeTopoEditor::InsertVertex(TTopoEdge* edge, const TDPoint& point, bool snapToEdge) {
    if (!object_) throw Exception("Не загружен объект (TObjectShapeTopoEditor.InsertVertex)");
    TInsertVertexChanges changes(*object_);
    changes.InsertVertex(edge, point, snapToEdge, false);
    // This pass must finish before Apply: a refused lock then leaves the net unchanged. Locks
    // already taken stay listed until the next UnlockObjects.
    for (TTopoObject* object : changes.Touched()) LockObjectOnce(object->ObjectID);
    changes.Apply(nullptr);
    for (TTopoObject* object : changes.Touched())
        if (std::find(touched_.begin(), touched_.end(), object) == touched_.end()) touched_.push_back(object);
    TInsertedVertexEdges result;
    result.Edge1 = changes.NewEdge1;
    result.Edge2 = changes.NewEdge2;
    result.Reversed1 = changes.Reversed1;
    result.Reversed2 = changes.Reversed2;
    return result;
}

void TObjectShapeTopoEditor::Store(IDataTransaction* parent, const std::string& caption, bool undoable) {
    // Releases the transaction (a rollback unless committed), then the locks.
    struct TStoreEnd {
        TObjectShapeTopoEditor& Editor;
        ComPtr<IDataTransaction> Transaction;
        ~TStoreEnd() {
            // Dropping the transaction first means that a rollback still runs under the locks.
            Transaction = nullptr;
            Editor.UnlockObjects();
            Editor.touched_.clear();
        }
    } end{*this, nullptr};
    // The guard already exists here, so a failure to start the transaction also releases the locks
    // and empties touched_.
    end.Transaction = database_.StartTransaction(parent, caption, undoable);
    net_->StoreObjects(touched_, *end.Transaction);
    end.Transaction->Commit();
}

void TObjectShapeTopoEditor::UnlockObjects() noexcept {
    for (int i = 0; i < lockedIDs_.Count(); ++i) {
        // The try sits inside the loop so that one failure does not end the loop.
        try {
            database_.MapObjects().UnlockObject(lockedIDs_.Get(i));
        } catch (const std::exception& error) {
            LogException(error, "TObjectShapeTopoEditor.UnlockObjects");
        }
    }
    lockedIDs_.Clear();
}

} // namespace korvo::Topo
