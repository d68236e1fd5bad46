// Undo items of map-object edits; see UndoMapObjects.h.
#include "model/UndoMapObjects.h"

#include "base/AClasses.h"
#include "base/SimpleHash.h"
#include "base/ZeSysUtilsStreams.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/OtherSessions.h"
#include "model/RefBooks.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "model/TopoLinks.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"

namespace korvo {

namespace {

// Records single map-object edits and reverses them through a data transaction. An item carries
// the earlier shapes, links and semantic rows, and is stored with flags telling which of them are
// present. On undo, the group hands each map-object item what its step left behind, and the item
// compares fingerprints of that with the stored data, raising EUndoConflict on a difference. Items
// run inside a group share one transaction, which is committed after the last of them, so a
// conflict in one keeps the group from committing the others.
constexpr uint8_t kUndoHasShapes = 1;
constexpr uint8_t kUndoHasSemData = 2;
constexpr uint8_t kUndoHasLinks = 4;

// By TUndoConflict; the user as ByOtherUserPhrase.
constexpr const char* kUndoConflictTexts[] = {
    "объект %s слоя «%s» изменён %s после этого действия",
    "объект %s слоя «%s» удалён %s после этого действия",
    "объект %s слоя «%s» создан заново %s после этого действия",
};

uint64_t StreamFingerprint(const TMemoryStream& stream) {
    return FingerprintOfBytes(stream.View());
}

TStoredObjectProvider* UndoStyleProvider(TNameSpace& nameSpace) {
    return &TGisDatabase::FromNameSpace(nameSpace)->GetProvider(sokStyles);
}

struct TUndoMapObjectRegistration {
    TUndoMapObjectRegistration() {
        RegisterUndoClass("TUndoMapObject",
                          [](TNameSpace& ns) { return std::make_unique<TUndoMapObject>(ns); });
        RegisterUndoClass("TUndoMapObjectGroup",
                          [](TNameSpace& ns) { return std::make_unique<TUndoMapObjectGroup>(ns); });
    }
} const undoMapObjectRegistration;

} // namespace

// Takes its own copies, so the caller's lists may change or go afterwards. A null part stays null,
// which means that the step did not record it.
TUndoMapObject::TUndoMapObject(TNameSpace& nameSpace, uint8_t action, const std::string& layerID,
                               const std::string& objectID, const TShapeList* shapes,
                               const TStringList* links, const TMapObjectSemData* semData)
    : TUndoObject(nameSpace), Action(action), LayerID(layerID), ObjectID(objectID) {
    if (shapes) Shapes = std::make_unique<TShapeList>(*shapes);
    if (semData) SemData = TMapObjectSemData::CreateCopy(*semData);
    if (links) {
        Links = std::make_unique<TStringList>();
        Links->Assign(*links);
    }
}

void TUndoMapObject::LoadFromStream(TStream& stream) {
    Action = StreamReadByte(stream);
    LayerID = ReadShapeStreamID(stream);
    ObjectID = ReadShapeStreamID(stream);
    const uint8_t flags = StreamReadByte(stream);
    // Parts absent from the flags must end up null, even if the item held something before the
    // load.
    Shapes.reset();
    SemData.reset();
    Links.reset();
    if (flags & kUndoHasShapes) {
        Shapes = std::make_unique<TShapeList>(UndoStyleProvider(NameSpace()));
        Shapes->LoadFromStream(stream);
    }
    if (flags & kUndoHasSemData) {
        SemData = std::make_unique<TMapObjectSemData>();
        SemData->LoadFromStream(stream);
    }
    if (flags & kUndoHasLinks) {
        Links = std::make_unique<TStringList>();
        StreamReadStrings(stream, *Links);
    }
}

void TUndoMapObject::SaveToStream(TStream& stream) const {
    StreamWriteByte(stream, Action);
    WriteShapeStreamID(stream, LayerID);
    WriteShapeStreamID(stream, ObjectID);
    // An item with shapes and links but no rows gets 1 + 4 = 5. The parts follow in the order
    // shapes, rows, links, and LoadFromStream has to read them in that same order.
    StreamWriteByte(stream,
                    static_cast<uint8_t>((Shapes ? kUndoHasShapes : 0) | (SemData ? kUndoHasSemData : 0) |
                                         (Links ? kUndoHasLinks : 0)));
    if (Shapes) Shapes->SaveToStream(stream);
    if (SemData) SemData->SaveToStream(stream);
    if (Links) StreamWriteStrings(stream, *Links);
}

// Hashes the serialised form, so whatever SaveToStream writes counts as part of the comparison.
uint64_t ShapesFingerprint(const TShapeList& shapes) {
    TMemoryStream stream;
    shapes.SaveToStream(stream);
    return StreamFingerprint(stream);
}

// Table, field and record order all count, so both sides of a comparison must list the rows in the
// same order. The counts written before the fields and records keep neighbouring lists from
// running together.
uint64_t RowsFingerprint(const TObjectSemData& rows) {
    TMemoryStream stream;
    for (const TObjectSemTableData& table : rows.Tables) {
        StreamWriteStr(stream, table.TableName);
        StreamWriteInteger(stream, static_cast<int32_t>(table.FieldNames.size()));
        for (const std::string& name : table.FieldNames) StreamWriteStr(stream, name);
        StreamWriteInteger(stream, static_cast<int32_t>(table.Records.size()));
        for (const TObjectSemRecord& record : table.Records) {
            StreamWriteStr(stream, record.SimID);
            for (const Variant& value : record.Values) StreamWriteVariant(stream, value);
        }
    }
    return StreamFingerprint(stream);
}

// Sorts a copy first, so the links "B", "A" and "A", "B" give the same fingerprint and the
// caller's list keeps its order.
uint64_t LinksFingerprint(const TStringList& links) {
    TStringList sorted;
    sorted.Assign(links);
    sorted.Sort();
    TMemoryStream stream;
    for (int i = 0; i < sorted.Count(); ++i) StreamWriteStr(stream, sorted.Get(i));
    return StreamFingerprint(stream);
}

// Does not return. The conflict's numeric value indexes the text table, so the enumerators and the
// texts must stay in the same order. A null layer gives an empty caption.
void RaiseUndoConflict(TGisDatabase& database, TUndoConflict conflict, const std::string& objectID,
                       const TStoredObject* layer) {
    const std::string user = database.OtherSessions().LastChangerOf(objectID);
    throw EUndoConflict(Format(kUndoConflictTexts[static_cast<size_t>(conflict)],
                               {objectID, layer ? layer->GetCaption() : std::string(), ByOtherUserPhrase(user)}));
}

// Returns null for a layer without semantic tables. Otherwise the snapshot is bound to the layer's
// tables before the stored values are loaded into it.
std::unique_ptr<TMapObjectSemData> SnapshotObjectSemData(TLayer& layer, const std::string& objectID) {
    if (layer.SemTables().Count() == 0) return nullptr;
    TObjectSemData stored;
    SemDataClientOf(layer).LoadObjectSemData(objectID, stored);
    auto snapshot = std::make_unique<TMapObjectSemData>();
    snapshot->BindTables(layer.SemTables());
    snapshot->LoadValues(stored);
    return snapshot;
}

// Compares only what the step recorded: without Left, without a stored fingerprint or with null
// rows, the corresponding check is skipped. The links are read afresh from the server.
void TUndoMapObject::CheckRowsAndLinks(TGisDatabase& database, const TStoredObject* layer,
                                       const TObjectSemData* rows) {
    if (!Left) return;
    if (Left->Rows && rows && RowsFingerprint(*rows) != *Left->Rows)
        RaiseUndoConflict(database, TUndoConflict::Changed, ObjectID, layer);
    if (Left->Links) {
        TStringList current;
        database.TopoLinks().GetLinks(ObjectID, current);
        if (LinksFingerprint(current) != *Left->Links)
            RaiseUndoConflict(database, TUndoConflict::Changed, ObjectID, layer);
    }
}

// Reverses one edit according to Action: 0 deletes the object, 1 puts the recorded parts back, and
// 2 creates the object again under its old identifier. The existence check below leaves out 2,
// whose object is expected to be gone.
void TUndoMapObject::WriteUndo(IDataTransaction& transaction) {
    TGisDatabase& database = *TGisDatabase::FromNameSpace(NameSpace());
    TLayer* layer = static_cast<TLayerProvider&>(database.GetProvider(sokLayers)).FindLayer(LayerID);
    TDataTransaction& target = *transaction.GetTransaction();
    // An object gone since the step would fail the undo's request: say why first.
    if (Left && Left->Exists && Action != 2 && !database.DbClient().MapObjects.IsObjectInfoExists(ObjectID))
        RaiseUndoConflict(database, TUndoConflict::Deleted, ObjectID, layer);
    // The rows as stored, read once the request holds the object's lock.
    const auto storedRows = [&](TObjectSemData& rows) -> const TObjectSemData* {
        // Null tells CheckRowsAndLinks that there are no rows to compare; otherwise the result
        // points at the caller's buffer, which must outlive its use.
        if (!layer || layer->SemTables().Count() == 0) return nullptr;
        database.SemDataClient().LoadStoredObjectSemData(ObjectID, rows);
        return &rows;
    };
    switch (Action) {
    case 0: {
        transaction.DeleteObject(ObjectID);
        // Without a known outcome there is nothing to compare with, and the delete stands as
        // requested.
        if (!Left) break;
        target.ExpectObject(ObjectID, {true, Left->Shapes});
        TObjectSemData rows;
        // The rows are fetched only if the step left a fingerprint for them, which spares a server
        // read.
        CheckRowsAndLinks(database, layer, Left->Rows ? storedRows(rows) : nullptr);
        break;
    }
    case 1: {
        transaction.UpdateObject(ObjectID, Shapes.get(), nullptr, Links.get(), 0);
        // Shapes are compared only when this undo overwrites them. If only links or rows are put
        // back, the expectation is just that the object exists.
        if (Left) target.ExpectObject(ObjectID, {true, Shapes ? Left->Shapes : std::nullopt});
        TObjectSemData current;
        // One read serves both the conflict check and WriteChanges below, so the changes are
        // worked out against the same rows that were checked.
        const TObjectSemData* rows = SemData ? storedRows(current) : nullptr;
        CheckRowsAndLinks(database, layer, rows);
        if (SemData && layer) {
            SemData->BindTables(layer->SemTables());
            SemData->SetObjectID(ObjectID);
            if (!rows) database.SemDataClient().LoadStoredObjectSemData(ObjectID, current);
            SemData->WriteChanges(transaction, false, current);
        }
        break;
    }
    case 2: {
        if (!layer) return;
        std::string newID;
        transaction.CreateObject(layer, ObjectID, Shapes.get(), nullptr, Links.get(), newID);
        // The reverse of the other cases: the step left no object, so the expectation is that none
        // exists under this identifier.
        if (Left) target.ExpectObject(ObjectID, {false, std::nullopt});
        if (SemData) {
            SemData->BindTables(layer->SemTables());
            SemData->SetObjectID(ObjectID);
            SemData->Post(transaction, false);
        }
        break;
    }
    default:
        break;
    }
}

// Runs work over the registered transaction, or over a new "Откатка" one
// registered for its duration and committed afterwards.
template <class Work> static void WithUndoTransaction(TNameSpace& nameSpace, Work work) {
    // A holder already registered means an outer call owns the transaction. The work joins it and
    // returns without a commit, which is left to the owner.
    if (auto* holder = nameSpace.QueryObject<TDataTransactionHolder>(kMapObjectTransactionName)) {
        work(*holder->Transaction);
        return;
    }
    TGisDatabase& database = *TGisDatabase::FromNameSpace(nameSpace);
    const ComPtr<IDataTransaction> transaction =
        database.StartTransaction(nullptr, kUndoTransactionCaption, false);
    auto holder = std::make_unique<TDataTransactionHolder>(transaction);
    // The name space gets a bare pointer while holder stays owned here, so the entry is taken out
    // on both paths before holder is destroyed.
    nameSpace.AddObject(kMapObjectTransactionName, holder.get());
    try {
        work(*transaction);
    } catch (...) {
        nameSpace.ExtractObject(kMapObjectTransactionName);
        throw;
    }
    // Taken out before the commit, so the name is free again even if Commit throws.
    nameSpace.ExtractObject(kMapObjectTransactionName);
    transaction->Commit();
}

// Inside a group this joins the group's transaction; called alone, it starts and commits its own.
void TUndoMapObject::Undo(TNameSpace& nameSpace) {
    WithUndoTransaction(nameSpace, [&](IDataTransaction& transaction) { WriteUndo(transaction); });
}

void TUndoMapObjectGroup::Undo(TNameSpace& nameSpace) {
    // A missing outcome, or one of another type, gives null here, and the items are then undone
    // without being given anything to check against.
    const auto* outcome = dynamic_cast<const TUndoMapObjectsOutcome*>(Outcome.get());
    WithUndoTransaction(nameSpace, [&](IDataTransaction&) {
        for (const auto& item : items_) {
            auto* object = dynamic_cast<TUndoMapObject*>(item.get());
            if (object && outcome) {
                const auto left = outcome->Objects.find(object->ObjectID);
                // Left points into the outcome this group owns, so it is valid while the loop
                // runs. An object the outcome does not list gets null, and its checks are skipped.
                object->Left = left != outcome->Objects.end() ? &left->second : nullptr;
            }
            item->Undo(nameSpace);
        }
    });
}

// Withdraws the shape part of the first update item recorded for this object. An item that also
// holds links or rows stays for their sake, while one with shapes alone is removed, which may
// leave the group empty.
void TUndoMapObjectGroup::CancelShapesUpdate(const std::string& objectID) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        auto* item = dynamic_cast<TUndoMapObject*>(it->get());
        if (!item || item->Action != 1 || item->ObjectID != objectID) continue;
        if (item->Links || item->SemData)
            item->Shapes.reset();
        else
            items_.erase(it);
        // Erasing invalidates the iterator, so the loop must end here; later items for the same
        // object are left alone.
        return;
    }
}

} // namespace korvo
