// The explorer's tree items for the objects of a database: areas, vector
// maps, layers and raster maps with their pages, and a plain item for the
// kinds whose own items come later (projects, reference books). Styles,
// painters, relations and attribute tables have their own units. Each parent
// item follows its object's child lists: an addition appends the new child's
// item last (a layer's new attribute table goes before its relations node).
// CreateBrowsedDbItem makes the item of any stored object.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "explorer/BrowsedStoredObjects.h"

namespace korvo {

class TLayer;
class TNameSpace;
class TStoredObjectList;

// Icons of the explorer's tree strip "SYSOBJECTS_ICONS".
constexpr int ExplorerIconArea = 0;
constexpr int ExplorerIconProject = 1;
constexpr int ExplorerIconRasterMap = 2;
constexpr int ExplorerIconVectMap = 3;
constexpr int ExplorerIconLayer = 4;
constexpr int ExplorerIconSemTable = 5;
constexpr int ExplorerIconStyle = 6;
constexpr int ExplorerIconStdPainter = 7;
constexpr int ExplorerIconSymbolPainter = 8;
constexpr int ExplorerIconTextPainter = 9;
constexpr int ExplorerIconRefBook = 10;
constexpr int ExplorerIconRelations = 11;

// Empties the selection of the project map window registered in a name
// space before a layer is cleared. The default looks for a selection list
// named MapSelectionObjectName; the map window may install its own.
inline constexpr const char* MapSelectionObjectName = "SelectedObjects";
using TMapSelectionClearer = std::function<void(TNameSpace* nameSpace)>;
// Answers the clearer installed before.
TMapSelectionClearer SetMapSelectionClearer(TMapSelectionClearer clearer);

// The item for a stored object by its class.
TBrowsedStoredObject* CreateBrowsedDbItem(TObjectBrowser* browser, TStoredObject* stored);

// A stored-object item that follows some of its object's child lists.
class TBrowsedDbParent : public TBrowsedStoredObject {
public:
    TBrowsedDbParent(TObjectBrowser* browser, TStoredObject* stored);

protected:
    ~TBrowsedDbParent() override;
    // Adds an item for each object added to list: before the item anchor
    // gives, else as the last child.
    void FollowList(TStoredObjectList& list, std::function<TBrowsedObject*()> anchor = {});

private:
    std::vector<std::unique_ptr<TStoredObjectListNotifyClient>> listNotify_;
};

class TBrowsedArea final : public TBrowsedDbParent {
public:
    TBrowsedArea(TObjectBrowser* browser, TStoredObject* area);
    int GetImageIndex() override { return ExplorerIconArea; }
    bool HasChildren() override;
    // Projects, then maps.
    void GetChildren(TRefObjectList& list) override;
    void FillContextMenu(TContextMenu& menu) override;
    const TBrowsedPropertiesClass* GetStoredPropertiesClass() override;
};

class TBrowsedVectMap final : public TBrowsedDbParent {
public:
    TBrowsedVectMap(TObjectBrowser* browser, TStoredObject* map);
    int GetImageIndex() override { return ExplorerIconVectMap; }
    bool HasChildren() override;
    void GetChildren(TRefObjectList& list) override;
    void FillContextMenu(TContextMenu& menu) override;
    const TBrowsedPropertiesClass* GetStoredPropertiesClass() override;
};

inline constexpr const char* LayerNoClearRightText = "У Вас нет прав на выполнение данной операции.";
inline constexpr const char* LayerClearQuestion1 = "Очистить слой. Вы уверены ?";
inline constexpr const char* LayerClearQuestion2 =
    "Удаление всех объектов слоя. Данная операция не может быть отменена. Продолжить ?";

class TBrowsedLayer final : public TBrowsedDbParent {
public:
    TBrowsedLayer(TObjectBrowser* browser, TStoredObject* layer);
    int GetImageIndex() override { return ExplorerIconLayer; }
    bool HasChildren() override { return true; }
    // Styles, then attribute tables, then the relations node.
    void GetChildren(TRefObjectList& list) override;
    void FillContextMenu(TContextMenu& menu) override;
    const TBrowsedPropertiesClass* GetStoredPropertiesClass() override;
    // Needs the delete right; asks twice; empties the map window's selection
    // and deletes every object of the layer.
    void ClearLayer();
};

class TBrowsedRasterMap final : public TBrowsedStoredObject {
public:
    TBrowsedRasterMap(TObjectBrowser* browser, TStoredObject* map);
    int GetImageIndex() override { return ExplorerIconRasterMap; }
    const TBrowsedPropertiesClass* GetStoredPropertiesClass() override;
};

// A stored object of a kind without an item of its own: caption, icon and
// a page showing the name.
class TBrowsedDbPlainItem final : public TBrowsedDbParent {
public:
    TBrowsedDbPlainItem(TObjectBrowser* browser, TStoredObject* stored, int imageIndex);
    int GetImageIndex() override { return imageIndex_; }
    const TBrowsedPropertiesClass* GetStoredPropertiesClass() override;

private:
    int imageIndex_;
};

} // namespace korvo
