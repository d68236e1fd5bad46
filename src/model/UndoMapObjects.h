// The undo items of map-object edits: one per object a data transaction
// changed, grouped per commit. Undoing a group runs one data transaction
// "Откатка" (or writes into the one registered as "MapObjectTransaction").
//
// Item data: Action (1), LayerID (13), ObjectID (13), Flags (1: bit 0
// shapes, bit 1 attribute rows, bit 2 links follow), then the shape stream,
// the attribute rows and the links (Int16 count and stream strings) as flagged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/MapObjectSemData.h"
#include "model/Shapes.h"
#include "model/UndoManagers.h"
#include "platform/Lists.h"

namespace korvo {

class TLayer;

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

    std::string UndoClassName() const override { return "TUndoMapObject"; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Undo(TNameSpace& nameSpace) override;
    // Writes the undo into transaction.
    void WriteUndo(struct IDataTransaction& transaction);
};

// The object's current attribute rows in every attribute table of the layer;
// nil when the layer has none.
std::unique_ptr<TMapObjectSemData> SnapshotObjectSemData(TLayer& layer, const std::string& objectID);

class TUndoMapObjectGroup : public TUndoGroup {
public:
    using TUndoGroup::TUndoGroup;
    std::string UndoClassName() const override { return "TUndoMapObjectGroup"; }
    void Undo(TNameSpace& nameSpace) override;
    // The shapes of the object's update item go (the whole item when it
    // restores neither links nor attribute rows).
    void CancelShapesUpdate(const std::string& objectID);
};

} // namespace korvo
