// "Пространственный запрос": a non-modal window that finds, in a list of
// layers, the objects standing in a spatial relation to the objects selected
// in its map window (the engine of SpatialQuery.h decides the relation).
// Each list item keeps the IDs found in its layer; they can be selected on
// the map, or handed to other object lists through the window's exchanger,
// the exchange dialog, or a drag of the selected items.
#pragma once

#include <QAction>
#include <QMimeData>
#include <QToolBar>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/RefObjects.h"
#include "baseui/FormUtils.h"
#include "baseui/XListView.h"
#include "model/MapObjectExchanges.h"
#include "platform/Lists.h"

namespace korvo {

class TProjectMapWindow;
class TSpatialQueryForm;
class TTaskActivity;

inline constexpr const char* SpatialQueryStoppedText = "Операция прервана пользователем";
inline constexpr const char* SpatialQuerySelectOnMapHint = "Выделить объекты на карте";
// The hint while no layer of the list is selected.
inline constexpr const char* SpatialQuerySelectLayerHint =
    "Выделить объекты на карте: выберите в списке слой, найденные объекты которого нужно выделить";

// One layer of the list and the IDs found in it.
struct TLayerQuery {
    explicit TLayerQuery(std::string layerID) : LayerID(std::move(layerID)) {}
    std::string LayerID;
    TStringList Found;
};

// The results of every listed layer.
class TSpatialQueryExchanger : public TMapObjectExchanger {
public:
    explicit TSpatialQueryExchanger(TSpatialQueryForm* form) : form_(form) {}
    void Detach() noexcept { form_ = nullptr; }

    std::string GetCaption() override { return "Результаты пространственного запроса"; }
    void GetLayerIDs(TStringList& strings) override;
    void GetObjectIDs(const std::string& layerID, TStringList& strings) override;

protected:
    ~TSpatialQueryExchanger() override = default;
    // Only the selected items (the drag source).
    virtual bool SelectedOnly() const { return false; }
    TSpatialQueryForm* form_;
};

namespace SpatialQueries {

// The results of the selected items of the list.
class TSelectionSource final : public TSpatialQueryExchanger {
public:
    using TSpatialQueryExchanger::TSpatialQueryExchanger;

protected:
    ~TSelectionSource() override = default;
    bool SelectedOnly() const override { return true; }
};

} // namespace SpatialQueries

class TSpatialQueryLayerList;

class TSpatialQueryForm : public TNonModalForm {
    Q_OBJECT
public:
    enum TColumn { LayerNameColumn = 0, CountColumn = 1 };

    explicit TSpatialQueryForm(QWidget* parent = nullptr);
    ~TSpatialQueryForm() override;

    QToolBar* ToolBar;
    TXListView* Layers;
    QAction* FileNew;
    QAction* FileOpen;
    QAction* FileSave;
    QAction* FileSaveAs;
    QAction* LayerAddActive;
    QAction* LayerRemove;
    QAction* QueryIntersected;
    QAction* QueryContained;
    QAction* QueryTouched;
    QAction* QueryAdvanced;
    QAction* ResultsSelectOnMap;
    QAction* ResultsClear;
    QAction* ResultsExchange;

    void SetMapWindow(TProjectMapWindow* window);
    TProjectMapWindow* MapWindow() const noexcept { return mapWindow_; }
    TSpatialQueryExchanger* Exchanger() const noexcept { return exchanger_.Get(); }

    // The query of an item of Layers.
    TLayerQuery* LayerQueryOf(const QTreeWidgetItem* item) const;

    void AddActiveLayer();
    void RemoveSelectedLayer();
    void ClearLayers();
    void ClearResults();
    // The query over the listed layers; see the file comment of SpatialQuery.h for the pair.
    void RunSpatialQuery(int32_t mask, int32_t value);
    // The advanced dialog on the kept pair, then its query.
    void RunAdvancedQuery();
    void SelectOnMap();
    void ExchangeResults();
    // The drag payload of the selected items.
    std::unique_ptr<QMimeData> LayersStartDrag();

    // The activity of a run (a long operation with a stop button unless replaced).
    std::function<ComPtr<TTaskActivity>()> MakeActivity;

private:
    void RefreshCounts();
    void UpdateActions();

    TProjectMapWindow* mapWindow_ = nullptr;
    ComPtr<TSpatialQueryExchanger> exchanger_;
};

// A new window for the map window, shown, its exchanger added to exchange
// (when given); the window frees itself when closed.
TSpatialQueryForm* ShowSpatialQueryForm(TProjectMapWindow* window, TMapObjectExchange* exchange);

// The pair the advanced dialog keeps while the program runs.
void LastAdvancedSpatialQuery(int32_t& mask, int32_t& value);
void SetLastAdvancedSpatialQuery(int32_t mask, int32_t value);

} // namespace korvo
