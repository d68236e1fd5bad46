// The delayed-object lists of the project view's painting and the label
// preload. The object pass of a layer (PaintLayerObjects, ProjectViews.h)
// draws a shape at once or puts its object into a delayed list by its
// style's paint order: 16 after the layer, 32 after the map's layers, 48
// after all maps; the lists wait in paint queues. Before the delayed shapes
// of a layer are drawn, the label texts of every object of the painted area
// are loaded into the attribute tables' text caches with one request per
// table (PreloadLayerLabels). Nothing here knows the views. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/RefObjects.h"
#include "geometry/Geomet.h"
#include "model/Layers.h"
#include "model/StoredObjects.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"
#include "render/DeviceInfos.h"

namespace korvo {

class TFieldInfo;
class TGisDatabase;
class TMapObject;
class TPainter;
class TSemTable;
class TTheme;

// A failure while painting, with the stored object (layer or map) it names.
class EPaintException : public Exception {
public:
    EPaintException(std::string sourceID, std::string message)
        : Exception(std::move(message)), SourceID(CutStoredObjectID(sourceID)) {}
    const char* ClassName() const noexcept override { return "EPaintException"; }

    std::string SourceID;
};

// ---- Delayed objects and the paint queue

// Objects of one layer whose shapes of one paint order are drawn later.
class TDelayedObjects : public TRefObject {
public:
    TDelayedObjects(TGisDatabase& database, int32_t paintOrder, TVisibleStyles* visibleStyles, TLayer& layer);

    int32_t PaintOrder() const noexcept { return paintOrder_; }
    TLayer& Layer() const noexcept { return *layer_; }
    void Add(TMapObject* object);
    int GetCount() const noexcept { return static_cast<int>(objects_.size()); }
    TMapObject* GetObject(int index) const { return objects_.at(static_cast<size_t>(index)).Get(); }
    // The shapes of PaintOrder whose styles are visible, object by object.
    void Paint(TPaintParams& params);

protected:
    ~TDelayedObjects() override;

private:
    TGisDatabase& database_;
    int32_t paintOrder_;
    ComPtr<TVisibleStyles> visibleStyles_;
    ComPtr<TLayer> layer_;
    std::vector<ComPtr<TMapObject>> objects_;
};

class TPaintQueue {
public:
    // Appends the list when it holds an object.
    void AddIfNotEmpty(TDelayedObjects* objects);
    int GetCount() const noexcept { return static_cast<int>(items_.size()); }
    TDelayedObjects* GetItem(int index) const { return items_.at(static_cast<size_t>(index)).Get(); }
    // Every list in queue order.
    void Paint(TPaintParams& params);

private:
    std::vector<ComPtr<TDelayedObjects>> items_;
};

// The world rectangle in which the objects whose painting reaches into the
// device's clip bounds lie.
Geomet::TDRect LayerSearchRect(TLayer& layer, TPaintParams& params);
// The progress text of a layer's painting: its name and the objects so far.
std::string LayerProgressText(const TLayer& layer, int64_t count);

// ---- The label preload

// The IDs whose texts of one field of one table are to be loaded.
class TTextQueue {
public:
    TTextQueue(TSemTable& table, TFieldInfo* fieldInfo);
    ~TTextQueue();

    TSemTable& Table() const noexcept { return *table_; }
    TFieldInfo* FieldInfo() const noexcept { return fieldInfo_.Get(); }
    // Sorted without case, no duplicates.
    std::vector<std::string>& IDs() noexcept { return ids_; }
    // Only with a field, when the table's text cache has no item for the
    // object and field yet and the ID is not listed.
    void AddID(const std::string& id);
    bool HasID(std::string_view id) const;
    void RemoveID(std::string_view id);

private:
    ComPtr<TSemTable> table_;
    ComPtr<TFieldInfo> fieldInfo_;
    std::vector<std::string> ids_;
};

struct TSemTableQueue {
    TSemTable* Table = nullptr;
    std::vector<std::unique_ptr<TTextQueue>> TextQueues;
};

struct TPainterQueue {
    TPainter* Painter = nullptr;
    std::vector<TTextQueue*> TextQueues; // not owned
};

// One preload of one layer.
class TLayerQueue {
public:
    explicit TLayerQueue(TLayer& layer) : layer_(layer) {}

    TLayer& Layer() const noexcept { return layer_; }
    const std::vector<std::unique_ptr<TSemTableQueue>>& SemTableQueues() const noexcept { return semTableQueues_; }
    const std::vector<std::unique_ptr<TPainterQueue>>& PainterQueues() const noexcept { return painterQueues_; }

    TPainterQueue& GetPainterQueue(TPainter& painter);
    // Every reference of the template adds its text queue to the painter queue once.
    void ParseTemplate(TPainterQueue& painterQueue, std::string_view templ);
    TTextQueue& GetTextQueue(TSemTable& table, std::string_view fieldText);
    void AddObject(TMapObject& object, TPaintParams& params, TVisibleStyles* visibleStyles);
    void DropUnknownFields();
    // One grouped request per table for the IDs still listed.
    void Load();

private:
    void LoadTable(TSemTableQueue& tableQueue);

    TLayer& layer_;
    std::vector<std::unique_ptr<TSemTableQueue>> semTableQueues_;
    std::vector<std::unique_ptr<TPainterQueue>> painterQueues_;
};

void PreloadLayerLabels(TGisDatabase& database, TLayer& layer, TTheme* theme, TPaintParams& params,
                        const Geomet::TDRect& rect, TVisibleStyles* visibleStyles);

} // namespace korvo
