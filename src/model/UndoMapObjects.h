// The undo items of map-object edits: one per object a data transaction
// changed, grouped per commit. Undoing a group runs one data transaction
// "Откатка" (or writes into the one registered as "MapObjectTransaction").
//
// Item data: Action (1), LayerID (13), ObjectID (13), Flags (1: bit 0
// shapes, bit 1 attribute rows, bit 2 links follow), then the shape stream,
// the attribute rows and the links (Int16 count and stream strings) as flagged.
//
// What a committed step left of each object (TUndoMapObjectsOutcome, kept
// in memory beside the block) is checked when it is undone: an object that
// is not as the step left it has been changed by someone else since, and
// the undo refuses with EUndoConflict rather than overwrite that change.
// Shapes and existence are checked by the undo's commit on the sectors it
// reads under their locks; attribute rows and links once the undo holds
// the object's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/MapObjectSemData.h"
#include "model/Shapes.h"
#include "model/UndoManagers.h"
#include "platform/Lists.h"

namespace korvo {

class TGisDatabase;
class TLayer;
class TStoredObject;
struct TObjectSemData;

// What a step left of one object: whether it exists and fingerprints of its
// shapes, attribute rows and links as stored then (none: not known).
struct TUndoObjectState {
    bool Exists = true;
    std::optional<uint64_t> Shapes;
    std::optional<uint64_t> Rows;
    std::optional<uint64_t> Links;
};

// The states a committed data transaction left, by object ID.
class TUndoMapObjectsOutcome final : public TUndoOutcome {
public:
    std::map<std::string, TUndoObjectState> Objects;
};

// Fingerprints of the stored forms (equal data, equal fingerprints).
uint64_t ShapesFingerprint(const TShapeList& shapes);
uint64_t RowsFingerprint(const TObjectSemData& rows);
// Of the identifiers in sorted order.
uint64_t LinksFingerprint(const TStringList& links);

// How an object is not what a step left.
enum class TUndoConflict : uint8_t { Changed, Deleted, Recreated };
// Raises EUndoConflict naming the object by its ID and its layer's name, and
// the user whose session last changed it when this one heard of that change.
[[noreturn]] void RaiseUndoConflict(TGisDatabase& database, TUndoConflict conflict, const std::string& objectID,
                                    const TStoredObject* layer);

inline constexpr char kUndoTransactionCaption[] = "Откатка";
inline constexpr char kMapObjectTransactionName[] = "MapObjectTransaction";

class TUndoMapObject : public TUndoObject {
public:
    explicit TUndoMapObject(TNameSpace& nameSpace) : TUndoObject(nameSpace) {}
    // Copies of shapes, links and the attribute-row snapshot; nil stays nil.
    TUndoMapObject(TNameSpace& nameSpace, uint8_t action, const std::string& layerID,
                   const std::string& objectID, const TShapeList* shapes, const TStringList* links,
                   const TMapObjectSemData* semData = nullptr);

    uint8_t Action = 0; // 0 created, 1 updated, 2 deleted
    std::string LayerID;
    std::string ObjectID;
    std::unique_ptr<TShapeList> Shapes;
    std::unique_ptr<TStringList> Links;
    // The object's attribute rows before the change.
    std::unique_ptr<TMapObjectSemData> SemData;
    // What the step left of the object, set by the group for its undo; nil: not checked.
    const TUndoObjectState* Left = nullptr;

    std::string UndoClassName() const override { return "TUndoMapObject"; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Undo(TNameSpace& nameSpace) override;
    // Writes the undo into transaction; EUndoConflict when the object is
    // not as Left says.
    void WriteUndo(struct IDataTransaction& transaction);

private:
    // Locked by the undo: the stored rows and links as the step left them.
    void CheckRowsAndLinks(TGisDatabase& database, const TStoredObject* layer, const TObjectSemData* rows);
};

// The object's current attribute rows in every attribute table of the layer;
// nil when the layer has none.
std::unique_ptr<TMapObjectSemData> SnapshotObjectSemData(TLayer& layer, const std::string& objectID);

class TUndoMapObjectGroup : public TUndoGroup {
public:
    using TUndoGroup::TUndoGroup;
    std::string UndoClassName() const override { return "TUndoMapObjectGroup"; }
    // Every item with its object's state from the outcome, in one commit.
    void Undo(TNameSpace& nameSpace) override;
    // The shapes of the object's update item go (the whole item when it
    // restores neither links nor attribute rows).
    void CancelShapesUpdate(const std::string& objectID);
};

} // namespace korvo
