// Object sets: named collections of map objects of one layer that a user
// gathers in a window (desktop/ObjectSetForms.h). The manager (one per main
// window) keeps the open sets in creation order, removes them when the
// project view closes its project or their layer goes, drops deleted objects
// and follows layer renames and attribute-table changes. Each set takes part
// in the map-object exchange through its exchanger, and is saved to and
// loaded from an object identifier file (".koi", an XML document in
// windows-1251 whose group list lets another database translate the group
// numbers of the identifiers).
//
// Invariants: a set's Manager outlives it; a set's Window, when set, points
// back at the set; a set's exchanger stands in the manager's exchange until
// the set is destroyed. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/RefObjects.h"
#include "base/SimpleHash.h"
#include "explorer/MapObjectsTableViews.h"
#include "model/MapObjectExchanges.h"
#include "platform/Lists.h"

namespace korvo {

class TGisDatabase;
class TLayer;
class TObjectSet;
class TObjectSetForm;
class TObjectSetManager;
class TProjectMapWindow;
class TProjectView;
class TSelectedObjectList;
class TSemTable;

inline constexpr size_t ObjectSetLayerIDLength = 12;
inline constexpr const char* ObjectSetNoLayerText = "Не найден слой, которому принадлежит набор";
inline constexpr const char* ObjectSetConvertIDText = "Ошибка при конвертации идентификатора";
// Name, layer name.
inline constexpr const char* ObjectSetCaptionFormat = "Набор \"%s\" из слоя \"%s\"";
inline constexpr const char* ObjectSetUnnamedCaptionFormat = "Набор из слоя \"%s\"";
inline constexpr const char* ObjectSetExchangerCaptionFormat = "Набор объектов \"%s\" слоя \"%s\"";
inline constexpr const char* ObjectSetExchangerUnnamedFormat = "Набор объектов слоя \"%s\"";
inline constexpr const char* ObjectSetExchangerGoneCaption = "Набор объектов";
// The right to view the records of an attribute table.
inline constexpr uint32_t ObjectSetViewRecordsRight = 128;

// One column of a set window: a field of an attribute table, or (Table nil)
// the object's own key column.
class TObjectSetFieldParams : public TRefObject {
public:
    TObjectSetFieldParams(TSemTable* table, std::string fieldName, bool visible);

    TSemTable* Table() const noexcept { return table_.Get(); }
    std::string FieldName;
    bool Visible = false;

    // No table, or the user may view the table's records.
    bool CanView() const;
    bool IsShown() const { return Visible && CanView(); }

protected:
    ~TObjectSetFieldParams() override = default;

private:
    ComPtr<TSemTable> table_;
};

class TObjectSetFieldParamsList : public TRefObjectList {
public:
    TObjectSetFieldParamsList() : TRefObjectList(true) {}
    TObjectSetFieldParams* GetItem(int index) const { return static_cast<TObjectSetFieldParams*>(Get(index)); }
};

// Every field of the layer's first attribute table but the key fields; when
// that gives nothing, the single column (empty table, "ID").
void GetDefaultObjectSetColumns(TLayer* layer, TSemFieldNameArray& columns);
// (table ID or empty, field name) of every shown parameter, in list order.
void GetVisibleColumns(const TObjectSetFieldParamsList& list, TSemFieldNameArray& columns);

// The set as a source and target of the map-object exchange.
class TObjectSetExchanger : public TMapObjectExchanger {
public:
    explicit TObjectSetExchanger(TObjectSet* set) : set_(set) {}

    TObjectSet* Set() const noexcept { return set_; }
    void Detach() noexcept { set_ = nullptr; }

    std::string GetCaption() override;
    void GetLayerIDs(TStringList& strings) override;
    void GetObjectIDs(const std::string& layerID, TStringList& strings) override;
    bool CanAccept(TMapObjectExchanger* source) override;
    void Accept(TMapObjectExchanger* source, uint8_t mode) override;

protected:
    ~TObjectSetExchanger() override = default;

private:
    TObjectSet* set_;
};

class TObjectSet : public TRefObject {
public:
    TObjectSet(TObjectSetManager* manager, const std::string& layerID, std::string layerName);

    TObjectSetManager* Manager() const noexcept { return manager_; }
    TObjectSetExchanger* Exchanger() const noexcept { return exchanger_.Get(); }
    const std::string& LayerID() const noexcept { return layerID_; }
    const std::string& LayerName() const noexcept { return layerName_; }
    void SetLayerName(const std::string& value) { layerName_ = value; }
    const std::string& Name() const noexcept { return name_; }
    // Sets the name and the window's caption.
    void SetName(const std::string& value);
    TIntDictionary& IDs() const noexcept { return *ids_; }
    int32_t Count() const noexcept { return ids_->Count(); }
    bool Contains(const std::string& id) const { return ids_->ContainsKey(id); }
    TObjectSetForm* Window() const noexcept { return window_; }
    void SetWindow(TObjectSetForm* window) noexcept { window_ = window; }
    // The window's caption for the current name and layer name.
    std::string Caption() const;

    // Adds the ID unless it is a member.
    void AddID(const std::string& id);
    // AddID for each, then Refresh.
    void AddIDs(const TStringList& list);
    // The members become the IDs of list, each once; no refresh.
    void SetIDs(const TStringList& list);
    // Appends every member, in enumeration order.
    void GetIDs(TStringList& list) const;
    // Empties the members and refreshes.
    void Clear();
    // Removes the ID when it is a member; whether it was.
    bool RemoveID(const std::string& id);
    void AddAllLayerObjects();
    bool IsLayerActive() const;
    // Only while the set's layer is the active one: the map selection added
    // (removed), then Refresh; else nothing.
    void AddMapSelection();
    void RemoveMapSelection();
    // Raises ObjectSetNoLayerText when the project view has no view of the layer.
    void ActivateLayer();
    // With a window: grid or empty panel, contents refresh requested, caption.
    void Refresh();

    // The object identifier file.
    void SaveToFile(const std::string& fileName) const;
    void LoadFromFile(const std::string& fileName);
    // The file's bytes for the database's groups.
    std::string FileText() const;

    // Detaches and closes the window and the exchanger.
    void ReleaseLinks() override;

protected:
    ~TObjectSet() override;

private:
    TGisDatabase& Database() const;

    TObjectSetManager* manager_;
    ComPtr<TObjectSetExchanger> exchanger_;
    std::string layerID_;
    std::string layerName_;
    std::string name_;
    ComPtr<TIntDictionary> ids_;
    TObjectSetForm* window_ = nullptr;
};

class TObjectSetManager {
public:
    // Both outlive the manager; the exchange gets one reference.
    TObjectSetManager(TProjectMapWindow* mapWindow, TMapObjectExchange* exchange);
    ~TObjectSetManager();
    TObjectSetManager(const TObjectSetManager&) = delete;
    TObjectSetManager& operator=(const TObjectSetManager&) = delete;

    TProjectMapWindow* MapWindow() const noexcept { return mapWindow_; }
    TMapObjectExchange* Exchange() const noexcept { return exchange_.Get(); }
    TProjectView* ProjectView() const;
    TGisDatabase& Database() const;
    TSelectedObjectList* Selection() const;

    int Count() const noexcept { return sets_.Count(); }
    TObjectSet* GetItem(int index) const { return static_cast<TObjectSet*>(sets_.Get(index)); }
    // A new set of the layer (its ID cut to 12 characters), added to the
    // exchange, with its window made over the given columns and shown.
    TObjectSet* CreateSet(const std::string& layerID, const TSemFieldNameArray& columns);
    // Frees the set (its window closes).
    void RemoveSet(TObjectSet* set);
    void Clear();

    // The reactions (also called by tests).
    void ProjectViewChanged(uint8_t operation);
    void MapObjectsChanged(int32_t kind, const std::string& id, uint8_t phase, const std::string& layerID);
    void LayerChanged(TStoredObject* layer, int32_t code);
    void SemTableChanged(TStoredObject* table, int32_t code);

private:
    struct TClients;

    TProjectMapWindow* mapWindow_;
    ComPtr<TMapObjectExchange> exchange_;
    TRefObjectList sets_{true};
    std::unique_ptr<TClients> clients_;
};

} // namespace korvo
