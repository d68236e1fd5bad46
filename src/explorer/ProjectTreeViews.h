// The project tree beside the map window: the maps of the open project at the
// top level, a vector map's layers under it and a layer's styles under the
// layer. Each node carries one node source that knows its view object (map,
// layer or style view), its text, image, order, context-menu items and
// default command. The tree follows the project view's operations, the
// stored-object changes of the shown maps, layers and styles and the map
// window's selection, and keeps its expanded nodes, focused node, top node
// and horizontal scroll position in the project preferences.
//
// Invariants: every node of the tree holds exactly one node source, owned by
// the node-source list, which frees it with its node; the context menu holds
// items of the focused node only and is rebuilt whenever the focus moves, so
// an item never outlives the node source it acts on. Main thread only.
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "baseui/MenuUtils.h"
#include "baseui/VirtualTrees.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/StoredObjects.h"

class QMenu;

namespace korvo {

class TGisDatabase;
class TImageList;
class TProjectMapWindow;
class TProjectTreeView;
class TStyle;

// Preferences of the tree (scope 3, empty identifier); "Раскрыта" is ExpandedPref.
inline constexpr const char* ProjectTreeSelectedPref = "ProjectTreeSelected";
inline constexpr const char* ProjectTreeTopItemPref = "ProjectTreeTopItem";
inline constexpr const char* ProjectTreeHorPosPref = "ProjectTreeHorPos";

// The images "PROJECTTREEVIEW" (drawn; transparent colour RGB 153, 153, 0):
// raster map 0-3, vector map 4-9, layer 10-15, style 16-19.
constexpr int kProjectTreeImageCount = 20;
QImage ProjectTreeViewBitmap();
const TImageList& ProjectTreeImages();

// The view object of a node: a map, layer or style view, or none.
using TProjectViewObject = std::variant<std::monostate, TMapView*, TLayerView*, TStyleView*>;

// Whether a shape can be added with style in layerView: the style allows it,
// the project map window exists with exactly one object selected and
// layerView is the active one.
bool CanAddShapeWithStyle(TLayerView& layerView, TStyle& style);
// Activate layerView, then start a new object, or a new shape of the
// selected object, with style in the project map window.
void CreateObjectWithStyle(TLayerView& layerView, TStyle& style);
void AddShapeWithStyle(TLayerView& layerView, TStyle& style);

// ---- Node sources

class TProjectTreeViewNodeSource {
public:
    TProjectTreeViewNodeSource(TProjectTreeView& tree, std::string_view objectID, TProjectViewObject data);
    virtual ~TProjectTreeViewNodeSource();
    TProjectTreeViewNodeSource(const TProjectTreeViewNodeSource&) = delete;
    TProjectTreeViewNodeSource& operator=(const TProjectTreeViewNodeSource&) = delete;

    TProjectTreeView& Tree() const noexcept { return tree_; }
    const std::string& ObjectID() const noexcept { return objectID_; }
    const TProjectViewObject& Data() const noexcept { return data_; }
    PVirtualNode Node() const noexcept { return node_; }
    void SetNode(PVirtualNode node) noexcept { node_ = node; }

    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool value) = 0;
    // The show-all and hide-all pairs of the maps, the map's layers and the layer's styles.
    virtual void FillContextMenu(TContextMenu& menu);
    virtual std::string GetText() const = 0;
    virtual int GetImageIndex() const = 0;
    // -1, 0 or 1; -1 for a node source of another kind.
    virtual int Compare(const TProjectTreeViewNodeSource& other) const = 0;
    virtual TStyleView* GetStyleView() const { return nullptr; }
    virtual TLayerView* GetLayerView() const;
    virtual TMapView* GetMapView() const;
    virtual bool IsPermitted() const { return true; }
    virtual void ToggleVisible() { SetVisible(!IsVisible()); }
    // The default command.
    virtual void Execute() = 0;

    // 1 hidden; 2 visible with some node below (at any depth) hidden; else 0.
    int CheckState() const;

protected:
    // Shows (value) or hides every view of a list; their rights are checked by the views.
    void AddShowHidePair(TContextMenu& menu, const char* word, bool allShown, bool allHidden,
                         std::function<void(bool value)> setAll);

private:
    TProjectTreeView& tree_;
    std::string objectID_;
    TProjectViewObject data_;
    PVirtualNode node_ = nullptr;
};

// A node of a map view; its stored-object changes repaint it.
class TMapNodeSource : public TProjectTreeViewNodeSource {
public:
    TMapNodeSource(TProjectTreeView& tree, TMapView& mapView);

    TMapView& MapView() const noexcept { return mapView_; }
    bool IsVisible() const override;
    void SetVisible(bool value) override;
    void FillContextMenu(TContextMenu& menu) override;
    std::string GetText() const override;
    int GetImageIndex() const override { return -1; }
    int Compare(const TProjectTreeViewNodeSource& other) const override;
    TLayerView* GetLayerView() const override { return nullptr; }
    TMapView* GetMapView() const override { return &mapView_; }
    bool IsPermitted() const override;
    void Execute() override;

private:
    TMapView& mapView_;
    TStoredObjectNotifyClient mapClient_;
};

class TVectMapNodeSource final : public TMapNodeSource {
public:
    using TMapNodeSource::TMapNodeSource;
    int GetImageIndex() const override;
};

class TRasterMapNodeSource final : public TMapNodeSource {
public:
    using TMapNodeSource::TMapNodeSource;
    // The map items, then the grid and colouring toggles.
    void FillContextMenu(TContextMenu& menu) override;
    int GetImageIndex() const override;
};

class TLayerNodeSource final : public TProjectTreeViewNodeSource {
public:
    TLayerNodeSource(TProjectTreeView& tree, TLayerView& layerView);

    TLayerView& LayerView() const noexcept { return layerView_; }
    bool IsVisible() const override;
    void SetVisible(bool value) override;
    void FillContextMenu(TContextMenu& menu) override;
    std::string GetText() const override;
    int GetImageIndex() const override;
    int Compare(const TProjectTreeViewNodeSource& other) const override;
    TLayerView* GetLayerView() const override { return &layerView_; }
    bool IsPermitted() const override;
    void Execute() override;

private:
    TLayerView& layerView_;
    TStoredObjectNotifyClient layerClient_;
};

class TStyleNodeSource final : public TProjectTreeViewNodeSource {
public:
    TStyleNodeSource(TProjectTreeView& tree, TStyleView& styleView);

    TStyleView& StyleView() const noexcept { return styleView_; }
    bool IsVisible() const override;
    void SetVisible(bool value) override;
    void FillContextMenu(TContextMenu& menu) override;
    std::string GetText() const override;
    int GetImageIndex() const override;
    int Compare(const TProjectTreeViewNodeSource& other) const override;
    TStyleView* GetStyleView() const override { return &styleView_; }
    bool IsPermitted() const override;
    // "Создать объект" when the style allows it, else "Пририсовать форму" when possible.
    void Execute() override;

private:
    TStyleView& styleView_;
};

// ---- The node-source list

class TProjectTreeViewNodeSourceList {
public:
    explicit TProjectTreeViewNodeSourceList(TProjectTreeView& tree);
    ~TProjectTreeViewNodeSourceList();
    TProjectTreeViewNodeSourceList(const TProjectTreeViewNodeSourceList&) = delete;
    TProjectTreeViewNodeSourceList& operator=(const TProjectTreeViewNodeSourceList&) = delete;

    // Each makes the node source, a node holding it (maps at the top level)
    // with the nodes below it, registers the identifier and returns the node.
    // A node is visible only when its source is permitted.
    PVirtualNode AddMapNode(TMapView& mapView);
    PVirtualNode AddLayerNode(PVirtualNode mapNode, TLayerView& layerView);
    PVirtualNode AddStyleNode(PVirtualNode layerNode, TStyleView& styleView);
    // Deletes the node with its subtree (their sources go with them).
    void RemoveNode(PVirtualNode node);
    // Frees every source and empties the indexes; call it once the tree's
    // nodes are gone (their data is cleared where a node is left).
    void Clear();

    PVirtualNode FindMapNode(const std::string& id) const;
    PVirtualNode FindLayerNode(const std::string& id) const;
    PVirtualNode FindStyleNode(const std::string& id) const;
    // Maps first, then layers, then styles.
    PVirtualNode FindNode(const std::string& id) const;
    void RepaintNode(PVirtualNode node, bool withChildren);

    int Count() const noexcept { return static_cast<int>(sources_.size()); }
    // The tree's handler of node freeing: the identifier leaves its index,
    // the source is freed and the node's data cleared.
    void FreeNode(PVirtualNode node);

private:
    using TIndex = std::map<std::string, PVirtualNode>;
    PVirtualNode AddNode(PVirtualNode parent, std::unique_ptr<TProjectTreeViewNodeSource> source, TIndex& index);
    TIndex* IndexOf(const TProjectTreeViewNodeSource& source);

    TProjectTreeView& tree_;
    std::map<const TProjectTreeViewNodeSource*, std::unique_ptr<TProjectTreeViewNodeSource>> sources_;
    TIndex maps_;
    TIndex layers_;
    TIndex styles_;
};

// ---- Menu item

// An item captioned with a style's name: activates the layer view and starts
// creating an object with the style.
class TCreateShapeItem final : public TContextItem {
public:
    TCreateShapeItem(TStyle& style, TLayerView& layerView, uint8_t flags);

    TStyle& Style() const noexcept { return *style_; }
    TLayerView& LayerView() const noexcept { return layerView_; }
    void Execute() override;

protected:
    ~TCreateShapeItem() override;

private:
    ComPtr<TStyle> style_;
    TLayerView& layerView_;
};

// ---- The tree

class TProjectTreeView : public TVirtualStringTree {
    Q_OBJECT
public:
    explicit TProjectTreeView(QWidget* parent = nullptr);
    ~TProjectTreeView() override;

    TProjectView* ProjectView() const noexcept { return projectView_; }
    // Clears (saving the state), follows the new view and rebuilds.
    void SetProjectView(TProjectView* value);
    bool MapReadOnly() const noexcept { return mapReadOnly_; }
    void SetMapReadOnly(bool value);

    TProjectTreeViewNodeSourceList& NodeSources() noexcept { return *sources_; }
    const TProjectTreeViewNodeSourceList& NodeSources() const noexcept { return *sources_; }
    TContextMenu& ContextMenu() noexcept { return *contextMenu_; }
    QMenu* Popup() const noexcept { return popup_; }

    static TProjectTreeViewNodeSource* NodeSource(PVirtualNode node);
    // The map, layer or style view of node; none otherwise.
    TProjectViewObject GetNodeObject(PVirtualNode node) const;

    // Fills the tree from the project view and restores the saved state.
    void Rebuild();
    // Saves the state, leaves every subscription and empties the tree.
    void Clear();
    void RestoreState();
    // The items of the focused node, with the hidden search item.
    void UpdateContextMenu();
    void SortNode(PVirtualNode parent);
    // The search dialog over the tree, started with text.
    void FindInTree(const std::string& text);

    // Drag and drop of maps and layers onto a node.
    bool AcceptsDrop(PVirtualNode source, PVirtualNode target, TDropMode mode) const;
    void DropNode(PVirtualNode source, PVirtualNode target, TDropMode mode);

    // The project view's operations, the stored-object changes of styles and
    // of the shown maps and layers, the selection's changes.
    void ProjectViewChanged(TProjectViewOperation operation, bool param, const std::string& id);
    void StoredObjectChanged(PVirtualNode node, bool withChildren, int32_t code);
    void StyleChanged(TStoredObject* object, int32_t code);

protected:
    bool DoDragOver(PVirtualNode source, PVirtualNode target, TDropMode mode) override;
    void DoDragDrop(PVirtualNode source, PVirtualNode target, TDropMode mode) override;
    void DoFocusChanged(PVirtualNode node) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void StoreExpanded(PVirtualNode node, bool value);
    void SaveState();
    // The node whose image lies under the viewport point.
    PVirtualNode ImageNodeAt(const QPoint& pos);
    // A shortcut of the popup menu's actions: triggered, true.
    bool RunShortcut(const QKeyEvent& event);

    TProjectView* projectView_ = nullptr;
    bool mapReadOnly_ = false;
    // Set while the tree sets the expansion itself.
    bool restoring_ = false;
    QMenu* popup_ = nullptr;
    std::unique_ptr<TContextMenu> contextMenu_;
    std::unique_ptr<TProjectTreeViewNodeSourceList> sources_;
    TProjectViewNotifyClient viewClient_;
    TStoredObjectNotifyClient styleClient_;
    TSelectedObjectsNotifyClient selectionClient_;
};

// The node of tree whose node source's view object is viewObject; nullptr when none.
PVirtualNode FindProjectTreeNode(const TProjectTreeView* tree, const TProjectViewObject& viewObject);

} // namespace korvo
