// The two box panels of the map-object properties window. The attribute
// panel (TSemDataBoxSet) holds one collapsible box per attribute table of the
// shown object's layer, each with an editable grid of the object's rows in
// that table (transposed unless the table has several rows per object). The
// links panel (TLinksBoxSet) holds, while Active, one box per layer of the
// objects topologically linked to the shown object ("<Удаленные объекты>"
// for linked objects that no longer exist), each with a read-only grid.
//
// Both remember per box (BoxID) whether it is expanded and its column widths
// (scope 3 of the project preferences); the attribute panel also keeps the
// order of its boxes as a scope 1 list of table identifiers per layer.
//
// The panel owns its boxes; a box's grid is a child of the panel's viewport
// and goes with its box (RemoveBox). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "explorer/DataGrids.h"
#include "model/Layers.h"
#include "model/MapObjectSemData.h"

namespace korvo {

class TGisDatabase;
class TProjectPrefs;
struct TObjectSemData;

inline constexpr const char* ObjPropNoViewRightText = "У Вас нет прав на просмотр содержимого семантической таблицы";
inline constexpr const char* LinksDeletedObjectsCaption = "<Удаленные объекты>";
inline constexpr const char* LinksDeletedObjectsBoxID = "Default";
inline constexpr const char* LinksIdentifierCaption = "Идентификатор";
inline constexpr const char* LinksNoDataText = "< нет данных >";
inline constexpr const char* LinksEmptyValueText = "< пусто >";
// The right to view the content of an attribute table.
constexpr uint32_t SemTableViewContentRight = 128;

// The layer's stored order (scope 1) completed and cleaned: the identifiers
// of the layer's tables in the order their boxes take.
std::vector<std::string> LoadSemTableBoxOrder(TProjectPrefs& prefs, const TLayer& layer, const std::string& key);

class TObjPropBox : public TDataGridBox {
public:
    using TDataGridBox::TDataGridBox;
    const std::string& BoxID() const noexcept { return boxID_; }
    void SetBoxID(std::string_view id);

private:
    std::string boxID_;
};

class TObjPropBoxSet : public TExpandBoxSet {
    Q_OBJECT
public:
    explicit TObjPropBoxSet(QWidget* parent = nullptr);
    ~TObjPropBoxSet() override;

    TDataGridList& GridList() noexcept { return gridList_; }
    TGisDatabase* Database() const noexcept { return database_; }
    void SetDatabase(TGisDatabase* database) { database_ = database; }
    TLayer* Layer() const noexcept { return layer_.Get(); }
    void SetLayer(TLayer* layer);
    const std::string& ObjectID() const noexcept { return objectID_; }
    void SetObjectID(std::string_view id);

    std::string ExpandedKey;
    std::string WidthsKey;
    std::string OrderKey;

    TObjPropBox* GetBox(int index) const;
    TObjPropBox* FindBox(std::string_view id) const;
    // Takes the box out of the panel and frees it with its grid.
    void RemoveBox(TObjPropBox* box);

    virtual void LoadOrder(TProjectPrefs& prefs);
    virtual void SaveOrder(TProjectPrefs& prefs);
    // Expanded states and widths of every box, then the order.
    virtual void LoadState(TProjectPrefs& prefs);
    virtual void SaveState(TProjectPrefs& prefs);

protected:
    virtual void LayerChanged() {}
    virtual void ObjectChanged() {}
    // Puts the grid into a new box, the box into the panel, the grid into GridList.
    TObjPropBox* AddGridBox(std::unique_ptr<TObjPropBox> box, TDataGrid& grid);

private:
    TDataGridList gridList_;
    TGisDatabase* database_ = nullptr;
    ComPtr<TLayer> layer_;
    std::string objectID_;
};

// A grid over its own table data of one attribute table (TSemDataGrid is
// taken by the attribute table view).
class TSemDataBoxGrid : public TDataGrid {
    Q_OBJECT
public:
    explicit TSemDataBoxGrid(QWidget* parent = nullptr);
    ~TSemDataBoxGrid() override;

    TMapObjectSemTableData& TableData() const noexcept { return *tableData_; }
    void SetSemTable(TSemTable* table);
    // Binds the table again (its current fields) and loads the object's rows.
    void Reload(const std::string& objectID);
    void LoadValues(const TObjectSemData& data);

private:
    std::unique_ptr<TMapObjectSemTableData> tableData_;
};

class TSemDataBox : public TObjPropBox {
public:
    explicit TSemDataBox(TSemDataBoxGrid* grid) : TObjPropBox(grid) {}
    TSemDataBoxGrid* SemGrid() const { return static_cast<TSemDataBoxGrid*>(Grid()); }
    void SetTable(TSemTable* table);
    // Expands only with the view right on the table.
    void SetExpanded(bool value) override;

protected:
    void BeforeExpand() override;
};

class TSemDataBoxSet : public TObjPropBoxSet {
    Q_OBJECT
public:
    explicit TSemDataBoxSet(QWidget* parent = nullptr) : TObjPropBoxSet(parent) {}

    TDataGrid::TDataGridEvent OnGridBeginEdit;
    TDataGrid::TDataGridEvent OnGridEndEdit;

    TSemDataBox* AddBox(TSemTable* table);
    TSemDataBox* SemBox(int index) const { return static_cast<TSemDataBox*>(GetBox(index)); }
    void LoadValues(const TObjectSemData& data);

protected:
    void LayerChanged() override;
    void ObjectChanged() override;
};

// A read-only grid of linked objects of one layer.
class TLinksGrid : public TDataGrid {
    Q_OBJECT
public:
    explicit TLinksGrid(QWidget* parent = nullptr);
    ~TLinksGrid() override;

    TLayer* LinkLayer() const noexcept { return layer_.Get(); }
    const std::vector<std::string>& IDs() const noexcept { return ids_; }
    void Load(TLayer* layer, const std::vector<std::string>& ids);
    TDataGridEvent OnDblClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TMemDataTable table_;
    ComPtr<TLayer> layer_;
    std::vector<std::string> ids_;
};

class TLinksBox : public TObjPropBox {
public:
    explicit TLinksBox(TLinksGrid* grid) : TObjPropBox(grid) {}
    TLinksGrid* LinksGrid() const { return static_cast<TLinksGrid*>(Grid()); }
};

// The linked objects of one layer (nil for those that no longer exist).
struct TLayerLinks {
    ComPtr<TLayer> Layer;
    std::vector<std::string> IDs;
};
using TLinksByLayers = std::vector<TLayerLinks>;

// The objects linked to objectID grouped by layer in the order first met.
TLinksByLayers GroupObjectLinks(TGisDatabase& database, const std::string& objectID);

class TLinksBoxSet : public TObjPropBoxSet {
    Q_OBJECT
public:
    explicit TLinksBoxSet(QWidget* parent = nullptr) : TObjPropBoxSet(parent) {}

    bool Active() const noexcept { return active_; }
    // Becoming active rebuilds the boxes; becoming inactive frees them.
    void SetActive(bool value);
    std::function<void(TDataGrid& grid)> OnGridDblClick;
    TLinksBox* LinksBox(int index) const { return static_cast<TLinksBox*>(GetBox(index)); }
    // Rebuilds the boxes from the current links (only while Active).
    void Rebuild() { ObjectChanged(); }

protected:
    void LayerChanged() override {}
    void ObjectChanged() override;

private:
    bool active_ = false;
};

} // namespace korvo
