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

#include "model/Shapes.h"
#include "model/UndoManagers.h"
#include "platform/Lists.h"

namespace korvo {

inline constexpr char kUndoTransactionCaption[] = "Откатка";
inline constexpr char kMapObjectTransactionName[] = "MapObjectTransaction";

class TUndoMapObject : public TUndoObject {
public:
    explicit TUndoMapObject(TNameSpace& nameSpace) : TUndoObject(nameSpace) {}
    // Copies of shapes and links; nil stays nil.
    TUndoMapObject(TNameSpace& nameSpace, uint8_t action, const std::string& layerID, const std::string& objectID,
                   const TShapeList* shapes, const TStringList* links);

    uint8_t Action = 0; // 0 created, 1 updated, 2 deleted
    std::string LayerID;
    std::string ObjectID;
    std::unique_ptr<TShapeList> Shapes;
    std::unique_ptr<TStringList> Links;

    std::string UndoClassName() const override { return "TUndoMapObject"; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Undo(TNameSpace& nameSpace) override;
    // Writes the undo into transaction.
    void WriteUndo(struct IDataTransaction& transaction);
};

class TUndoMapObjectGroup : public TUndoGroup {
public:
    using TUndoGroup::TUndoGroup;
    std::string UndoClassName() const override { return "TUndoMapObjectGroup"; }
    void Undo(TNameSpace& nameSpace) override;
    // The shapes of the object's update item go (the whole item when it
    // restores nothing else).
    void CancelShapesUpdate(const std::string& objectID);
};

} // namespace korvo
