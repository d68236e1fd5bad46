// The delayed-object lists of a layer's object pass with their paint queue,
// and the label preload that fills the attribute tables' text caches for
// every object of the painted area with one grouped request per table.
#include <algorithm>
#include <utility>

#include "base/ArrayUtils.h"
#include "base/AutoUtils.h"
#include "base/ZeSysUtils.h"
#include "db/SemDataTypes.h"
#include "model/FieldInfos.h"
#include "model/GisDatabases.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViewsQueue.h"
#include "model/SemAccess.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "render/RasterFileProviders.h"

namespace korvo {

namespace {

// The position of id in the case-insensitively sorted ids, and whether it is there.
std::pair<std::vector<std::string>::iterator, bool> FindSortedID(std::vector<std::string>& ids, std::string_view id) {
    // Binary search, so ids must already be in AnsiCompareText order. When the ID is missing, the
    // returned position is where an insert keeps that order: "c" in {"a", "B", "d"} gives index 2
    // and false, while "b" gives index 1 and true. Any insert or erase on the vector makes the
    // position unusable.
    const auto at = std::lower_bound(ids.begin(), ids.end(), id, [](const std::string& item, std::string_view key) {
        return AnsiCompareText(item, key) < 0;
    });
    return {at, at != ids.end() && AnsiCompareText(*at, id) == 0};
}

// The texts of a painter: the text painter's template, or the texts of the
// symbol painter's text figures.
class TLabelTemplateCollector final : public TPainterTextVisitor {
public:
    explicit TLabelTemplateCollector(std::vector<std::string>& templates) : templates_(templates) {}
    bool Visit(std::string_view text) override {
        templates_.emplace_back(text);
        return false;
    }

private:
    std::vector<std::string>& templates_;
};

// Whether a painter at this scale of one of the styles has texts naming
// attribute fields: without one no object adds anything to load.
bool LayerQueueHasLabelPainters(TLayerQueue& queue, TLayer& layer, TPaintParams& params,
                                const std::vector<ComPtr<TStyle>>& styles) {
    // GetPainterQueue parses a painter's templates as a side effect, and the queues made here are
    // reused when AddObject meets the same painters. The scale test comes first, which spares the
    // parsing for painters hidden at this scale. A reference to a field the table lacks still
    // counts here, because such queues are dropped only in DropUnknownFields.
    for (const ComPtr<TStyle>& style : styles) {
        TPainterList& painters = style->Painters();
        for (int p = 0; p < painters.Count(); ++p) {
            TPainter& painter = *painters.GetPainter(p);
            if (PaintParamsIsVisible(params, &layer, painter.VisibleMin(), painter.VisibleMax()) &&
                !queue.GetPainterQueue(painter).TextQueues.empty())
                return true;
        }
    }
    return false;
}

} // namespace

// ---- TDelayedObjects

TDelayedObjects::TDelayedObjects(TGisDatabase& database, int32_t paintOrder, TVisibleStyles* visibleStyles,
                                 TLayer& layer)
    : database_(database), paintOrder_(paintOrder), visibleStyles_(visibleStyles), layer_(&layer) {}

TDelayedObjects::~TDelayedObjects() = default;

void TDelayedObjects::Add(TMapObject* object) {
    objects_.emplace_back(object);
}

void TDelayedObjects::Paint(TPaintParams& params) {
    // One access object serves the whole list and is moved from object to object by SetObjectID,
    // which must run before the object's shapes are painted with it.
    TSemTableAccess access(layer_->SemTables(), &database_.MapObjects());
    for (size_t n = 0; n < objects_.size(); ++n) {
        TMapObject& object = *objects_[n];
        try {
            access.SetObjectID(object.ID);
            const TShapeList& shapes = object.Shapes();
            for (int32_t s = 0; s < shapes.GetCount(); ++s) {
                TShape& shape = *shapes.GetShape(s);
                TStyle* style = shape.Style();
                // The shapes of one object can have styles of different paint orders, so the order
                // is tested again per shape. Shapes without a style are skipped.
                if (!style || (style->Flags & zestPaintOrderMask) != paintOrder_) continue;
                if (visibleStyles_ && !visibleStyles_->Contains(style)) continue;
                style->Paint(shape.Contour(), &access, params);
            }
        } catch (const std::exception& error) {
            // The rethrown error names the object and the layer, and it ends the painting of this
            // list: the objects after the failing one are not drawn.
            throw EPaintException(layer_->ID(), Format("Объект: %s\r\nСлой: %s\r\n%s",
                                                       {object.ID, layer_->Name, std::string(error.what())}));
        }
        // Progress is reported at indexes 0, 10, 20 and so on. Aborted is looked at only at these
        // points, so an abort raised in between takes effect at the next one.
        if (n % 10 == 0) {
            PaintParamsNotifyPaintedText(params, LayerProgressText(*layer_, static_cast<int64_t>(n)));
            if (params.Aborted) break;
        }
    }
}

// ---- TPaintQueue

void TPaintQueue::AddIfNotEmpty(TDelayedObjects* objects) {
    // Null and empty lists are dropped here, which lets Paint call the stored items without a null
    // check.
    if (objects && objects->GetCount() > 0) items_.emplace_back(objects);
}

void TPaintQueue::Paint(TPaintParams& params) {
    for (const ComPtr<TDelayedObjects>& item : items_)
        item->Paint(params);
}

// ---- a layer's search rectangle and progress text

Geomet::TDRect LayerSearchRect(TLayer& layer, TPaintParams& params) {
    Geomet::TDRect extent{0, 0, 0, 0};
    layer.GetPaintExtent(params, extent);
    TDeviceInfo& info = *params.DeviceInfo;
    const Geomet::TDRect w = info.Projection().InverseRect(info.ClipBounds());
    // An object reaches beyond its position by the paint extent, so the window grows on each side
    // by the opposite reach. With a window of X 0 to 100 and an extent of X -2 to 10, the search
    // runs from -10 to 102: an object at -8 still paints up to 2, inside the window.
    return {w.X1 - extent.X2, w.Y1 - extent.Y2, w.X2 - extent.X1, w.Y2 - extent.Y1};
}

std::string LayerProgressText(const TLayer& layer, int64_t count) {
    return layer.Name + " (" + IntToStr(count) + ")";
}

// ---- TTextQueue

TTextQueue::TTextQueue(TSemTable& table, TFieldInfo* fieldInfo) : table_(&table), fieldInfo_(fieldInfo) {}

TTextQueue::~TTextQueue() = default;

bool TTextQueue::HasID(std::string_view id) const {
    const auto at = std::lower_bound(ids_.begin(), ids_.end(), id, [](const std::string& item, std::string_view key) {
        return AnsiCompareText(item, key) < 0;
    });
    return at != ids_.end() && AnsiCompareText(*at, id) == 0;
}

void TTextQueue::AddID(const std::string& id) {
    // A cached item counts even when its text list is empty, so objects found to have no rows in
    // an earlier load are not requested again. A queue without a field never takes an ID.
    if (!fieldInfo_ || table_->TextCache().FindItem(id, fieldInfo_->Name)) return;
    const auto [at, found] = FindSortedID(ids_, id);
    if (!found) ids_.insert(at, id);
}

void TTextQueue::RemoveID(std::string_view id) {
    const auto [at, found] = FindSortedID(ids_, id);
    if (found) ids_.erase(at);
}

// ---- TLayerQueue

TPainterQueue& TLayerQueue::GetPainterQueue(TPainter& painter) {
    // A painter is parsed once, on its first request. The queues are held by unique_ptr, so
    // returned references stay valid while further painters are added.
    for (const auto& queue : painterQueues_)
        if (queue->Painter == &painter) return *queue;
    painterQueues_.push_back(std::make_unique<TPainterQueue>());
    TPainterQueue& queue = *painterQueues_.back();
    queue.Painter = &painter;
    // Other kinds of painters get a queue with no text queues, which AddObject then passes over.
    if (dynamic_cast<TTextPainter*>(&painter) || dynamic_cast<TSymbolPainter*>(&painter)) {
        std::vector<std::string> templates;
        TLabelTemplateCollector collector(templates);
        painter.AcceptTextVisitor(collector);
        for (const std::string& templ : templates)
            ParseTemplate(queue, templ);
    }
    return queue;
}

void TLayerQueue::ParseTemplate(TPainterQueue& painterQueue, std::string_view templ) {
    ForEachTemplatePart(templ, [&](std::string_view reference, bool isReference) {
        if (!isReference) return;
        const std::string_view ref = ParseFieldRefSpec(reference).Ref;
        std::string_view tableName;
        if (!SplitRefTablePart(ref, tableName)) return;
        TSemTable* table = nullptr;
        TSemTableList& tables = layer_.SemTables();
        for (int i = 0; i < tables.Count() && !table; ++i)
            if (AnsiSameText(tables.GetItem(i)->Name, tableName)) table = tables.GetItem(i);
        if (!table) return;
        std::string_view field;
        int32_t row = -1;
        // The row number is split off only to get at the field name and is not used afterwards,
        // since LoadTable loads the texts of all rows of an object.
        if (!SplitRefFieldPart(ref, table->IsOneToMany(), field, row)) return;
        TTextQueue* queue = &GetTextQueue(*table, field);
        // A painter may name the same field in several places. Listing the queue once avoids
        // repeated AddID calls for each object.
        if (std::find(painterQueue.TextQueues.begin(), painterQueue.TextQueues.end(), queue) ==
            painterQueue.TextQueues.end())
            painterQueue.TextQueues.push_back(queue);
    });
}

TTextQueue& TLayerQueue::GetTextQueue(TSemTable& table, std::string_view fieldText) {
    TSemTableQueue* tableQueue = nullptr;
    for (const auto& queue : semTableQueues_)
        if (queue->Table == &table) tableQueue = queue.get();
    if (!tableQueue) {
        semTableQueues_.push_back(std::make_unique<TSemTableQueue>());
        tableQueue = semTableQueues_.back().get();
        tableQueue->Table = &table;
    }
    TFieldInfo* fieldInfo = table.FindFieldInfo(fieldText);
    // Fields are compared by their info, not by the text of the reference. Names the table does
    // not know all give null and so share one queue per table, which DropUnknownFields removes.
    for (const auto& queue : tableQueue->TextQueues)
        if (queue->FieldInfo() == fieldInfo) return *queue;
    tableQueue->TextQueues.push_back(std::make_unique<TTextQueue>(table, fieldInfo));
    return *tableQueue->TextQueues.back();
}

void TLayerQueue::AddObject(TMapObject& object, TPaintParams& params, TVisibleStyles* visibleStyles) {
    const TShapeList& shapes = object.Shapes();
    for (int32_t s = 0; s < shapes.GetCount(); ++s) {
        TStyle* style = shapes.GetShape(s)->Style();
        if (!style || (visibleStyles && !visibleStyles->Contains(style))) continue;
        TPainterList& painters = style->Painters();
        for (int p = 0; p < painters.Count(); ++p) {
            TPainter& painter = *painters.GetPainter(p);
            if (!PaintParamsIsVisible(params, &layer_, painter.VisibleMin(), painter.VisibleMax())) continue;
            // Several shapes or painters of one object can lead to the same queue; AddID ignores
            // the repeated ID.
            for (TTextQueue* queue : GetPainterQueue(painter).TextQueues)
                queue->AddID(object.ID);
        }
    }
}

void TLayerQueue::DropUnknownFields() {
    for (auto table = semTableQueues_.rbegin(); table != semTableQueues_.rend();) {
        std::vector<std::unique_ptr<TTextQueue>>& queues = (*table)->TextQueues;
        for (auto queue = queues.rbegin(); queue != queues.rend();) {
            if ((*queue)->FieldInfo()) {
                ++queue;
                continue;
            }
            // The painter queues hold plain pointers, so the queue is taken out of them before the
            // erase below destroys it.
            TTextQueue* dropped = queue->get();
            for (const auto& painterQueue : painterQueues_)
                std::erase(painterQueue->TextQueues, dropped);
            // The base of the next reverse iterator is the forward position of the current item.
            // In {A, B, C} at B, the erase returns C, and the reverse iterator made from it points
            // to A, so the backward walk goes on without skipping anything.
            queue = std::make_reverse_iterator(queues.erase(std::next(queue).base()));
        }
        if (queues.empty())
            table = std::make_reverse_iterator(semTableQueues_.erase(std::next(table).base()));
        else
            ++table;
    }
}

void TLayerQueue::Load() {
    for (const auto& tableQueue : semTableQueues_)
        LoadTable(*tableQueue);
}

void TLayerQueue::LoadTable(TSemTableQueue& tableQueue) {
    TSemTable& table = *tableQueue.Table;
    std::vector<TTextQueue*> queues;
    for (const auto& queue : tableQueue.TextQueues)
        queues.push_back(queue.get());
    std::vector<std::string> ids;
    // The IDs of the table's fields are merged into one sorted list without duplicates, so an
    // object wanted for three fields is one key of the request.
    for (TTextQueue* queue : queues)
        for (const std::string& id : queue->IDs()) {
            const auto [at, found] = FindSortedID(ids, id);
            if (!found) ids.insert(at, id);
        }
    if (ids.empty()) return;

    TStringDynArray fields;
    for (TTextQueue* queue : queues)
        fields.push_back(queue->FieldInfo()->Name);
    const bool severalRows = !table.IsOneToOne();
    // SIMID is appended after the queues' fields, so index j in fields, and later in columns,
    // still belongs to queues[j]. It is needed to order an object's rows and to name a row when a
    // blob is fetched.
    if (severalRows && !TextInArray("SIMID", fields)) fields.push_back("SIMID");
    TVariantDynArray keys;
    keys.reserve(ids.size());
    for (const std::string& id : ids)
        keys.emplace_back(id);
    TSemDataClient* const client = TSemDataClient::ForStoredObject(table);
    // Without a client nothing is loaded and the IDs stay listed; the text cache is left
    // untouched.
    if (!client) return;
    const ComPtr<IMemTableGroupedView> view = client->SelectRowsView(table.TableName, "ID", false, fields, keys);
    const TIntegerDynArray columns = view->GetFieldIndexes(fields);
    const int32_t simid = severalRows ? view->IndexOfField("SIMID") : -1;
    const auto valueAt = [&](int32_t column, int32_t group, int32_t row) {
        return column < 0 || view->IsNull(column, group, row) ? Variant::Null() : view->GetValue(column, group, row);
    };

    // Group number n of the view is taken as the rows of ids[n], so ids must not change after the
    // keys are built. IDs beyond the last group stay in their queues for the loop at the end.
    for (size_t group = 0; group < ids.size() && static_cast<int32_t>(group) < view->GetGroupCount(); ++group) {
        const std::string& id = ids[group];
        const auto g = static_cast<int32_t>(group);
        std::vector<TTextCacheItem*> items(queues.size(), nullptr);
        for (size_t j = 0; j < queues.size(); ++j) {
            // The merged list can hold IDs that this field did not ask for, for instance because
            // its text was cached already. Their item stays null and the cached texts are kept.
            if (!queues[j]->HasID(id)) continue;
            items[j] = table.TextCache().GetOrAddItem(id, queues[j]->FieldInfo()->Name);
            items[j]->Texts.clear();
            queues[j]->RemoveID(id);
        }
        const int32_t rowCount = view->GetGroupRowCount(g);
        std::vector<std::pair<std::string, int32_t>> rows;
        for (int32_t row = 0; row < rowCount; ++row)
            rows.emplace_back(simid >= 0 ? VarToStrSafe(valueAt(simid, g, row)) : std::string(), row);
        // Rows are put in SIMID order without regard to case, and equal SIMIDs keep the view's
        // order: "b", "A", "a" in rows 0, 1, 2 are taken as rows 1, 2, 0.
        if (rows.size() > 1)
            std::stable_sort(rows.begin(), rows.end(),
                             [](const auto& a, const auto& b) { return AnsiCompareText(a.first, b.first) < 0; });
        for (const auto& [simidText, row] : rows)
            for (size_t j = 0; j < queues.size(); ++j) {
                if (!items[j]) continue;
                const int32_t column = columns[j];
                Variant value = valueAt(column, g, row);
                const TSemFieldType* type = column >= 0 ? view->GetFieldType(column) : nullptr;
                // The grouped view can carry a blob as a marker for a value not loaded. Only then
                // is the value fetched by itself, with the SIMID choosing the row when the table
                // can have several.
                if (type && type->IsBlob() && IsNotLoadedValue(value))
                    value = client->GetObjectFieldValue(table.TableName, queues[j]->FieldInfo()->Name,
                                                       severalRows ? simidText : std::string(), id);
                // One text is added per row even for a null value or a missing column, so the same
                // index in the text lists of two fields loaded here means the same row.
                items[j]->Texts.push_back(table.ValueToDisplayText(queues[j]->FieldInfo(), value));
            }
    }
    // Objects without a row: empty entries, so that they are not asked again.
    for (TTextQueue* queue : queues) {
        for (const std::string& id : queue->IDs())
            table.TextCache().GetOrAddItem(id, queue->FieldInfo()->Name)->Texts.clear();
        // With the lists empty, another Load sends no request for these objects.
        queue->IDs().clear();
    }
}

void PreloadLayerLabels(TGisDatabase& database, TLayer& layer, TTheme* theme, TPaintParams& params,
                        const Geomet::TDRect& rect, TVisibleStyles* visibleStyles) {
    TLayerQueue queue(layer);
    // Walking the objects (and loading their sectors) is of use only for labels.
    if (visibleStyles && visibleStyles->List() &&
        !LayerQueueHasLabelPainters(queue, layer, params, *visibleStyles->List()))
        return;
    TIntersectedObjectEnum objects(database.MapObjects(), theme);
    objects.StartInRect(layer.GetRootSector(), rect, 0);
    for (; TMapObject* object = objects.Current(); objects.Next())
        queue.AddObject(*object, params, visibleStyles);
    // This must come before Load, because LoadTable uses the field info of each queue without a
    // null check.
    queue.DropUnknownFields();
    queue.Load();
}

} // namespace korvo
