// The object browser over a virtual tree: TTreeViewBrowser keeps the items
// shown and the node of each, TBrowsingTreeView is the tree that shows them
// and turns focus changes, in-place renames and drag and drop into browser
// calls. Also the helpers every virtual tree of the program shares: its
// standard options, selecting a node and the node data of the project tree.
//
// A browser and its tree are bound both ways: destroying either unbinds the
// other. Items belong to the browser's lists from AddObjectNode to
// RemoveObjectNode. Main thread only.
#pragma once

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "baseui/VirtualTrees.h"
#include "scripting/BrowsedObjects.h"

namespace korvo {

class TBrowsingTreeView;

// The standard options of the program's virtual trees, with or without
// three-state check boxes.
void InitBrowserTreeView(TVirtualStringTree* tree, bool checkBoxes);
// Makes node the focused node and selects it (node nullptr: no focused node).
void SelectTreeNode(TVirtualStringTree* tree, PVirtualNode node);
// The pointer kept as node data of the project tree.
void* GetProjectTreeNodeSource(TVirtualStringTree* tree, PVirtualNode node);
void SetProjectTreeNodeSource(TVirtualStringTree* tree, PVirtualNode node, void* source);

class TTreeViewBrowser : public TObjectBrowser {
public:
    explicit TTreeViewBrowser(TNameSpace* nameSpace = nullptr);
    ~TTreeViewBrowser() override;

    TBrowsingTreeView* Tree() const { return tree_; }
    // Nothing for the same tree; otherwise the browser is cleared, the old
    // tree loses the link and its nodes, the new one is bound and filled.
    void SetTree(TBrowsingTreeView* tree);
    // Builds the top-level items; empty in the base.
    virtual void Fill() {}

    void Clear() override;
    TBrowsedObject* GetParentObject(TBrowsedObject* obj) override;
    void AddObject(TBrowsedObject* obj, TBrowsedObject* relative, int mode) override;
    void ReplaceObject(TBrowsedObject* oldObj, TBrowsedObject* newObj) override;
    void RemoveObject(TBrowsedObject* obj) override;
    void UpdateObject(TBrowsedObject* obj) override;
    void BeginRename() override;
    void EndRename(bool accept) override;
    TBrowsedObject* FindObject(const std::string& id) override;
    void SelectObject(const std::string& id) override;

    int ObjectCount() const;
    TBrowsedObject* Object(int index) const;
    const std::string& PendingID() const noexcept { return pendingID_; }
    bool IsUpdating() const noexcept { return updateCount_ > 0; }
    // The node of obj: nullptr for nullptr; raises "Не найден узел для
    // указанного объекта" or "Найдено несколько узлов для указанного объекта".
    PVirtualNode GetObjectNode(TBrowsedObject* obj) const;
    // The same, nullptr instead of raising.
    PVirtualNode FindObjectNode(TBrowsedObject* obj) const;

protected:
    // mode as in AddObject; node nullptr or another mode: a last top-level node.
    PVirtualNode AddObjectNode(TBrowsedObject* obj, PVirtualNode node, int mode);
    void SetupObjectNode(PVirtualNode node, TBrowsedObject* obj, bool withChildren);
    // childMode set: the children leave the lists first (2: their nodes are
    // deleted too); mode set: node's item leaves the lists; mode 2: node is
    // deleted and, when it was focused, its next sibling is focused.
    void RemoveObjectNode(PVirtualNode node, int mode, int childMode);

private:
    friend class TBrowsingTreeView;
    int IndexOfNode(PVirtualNode node) const;

    QPointer<TBrowsingTreeView> tree_;
    std::unique_ptr<TRefObjectList> objects_;
    std::vector<PVirtualNode> nodes_;
    std::string pendingID_;
    int updateCount_ = 0;
};

class TBrowsingTreeView : public TVirtualStringTree {
    Q_OBJECT
public:
    explicit TBrowsingTreeView(QWidget* parent = nullptr);
    ~TBrowsingTreeView() override;

    TTreeViewBrowser* Browser() const noexcept { return browser_; }
    void SetBrowser(TTreeViewBrowser* browser);
    PVirtualNode CurrentNode() const noexcept { return currentNode_; }
    PVirtualNode NodeBeingFocused() const noexcept { return nodeBeingFocused_; }
    PVirtualNode NodeToDelete() const noexcept { return nodeToDelete_; }

    // The browser shows node's item; on failure the error is reported and the
    // previous node selected again.
    void SelectNodeObject(PVirtualNode node);
    // Deletes node, or, when the focus is moving to it, once that has ended.
    void DeleteTreeNode(PVirtualNode node);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TTreeViewBrowser;
    static TBrowsedObject* ItemOf(PVirtualNode node);
    void PostCommand();
    void RunCommand();
    bool BrowserUpdating() const;
    void FocusChanging(PVirtualNode newNode, bool& allowed);
    void FocusChanged(PVirtualNode node);
    // Whether source's item may drop on target's; the accepted item and mode.
    bool CheckDrop(PVirtualNode source, PVirtualNode target, TDropMode dropMode, TBrowsedObject*& targetItem,
                   int& mode);
    void ReleasePendingDrop();

    TTreeViewBrowser* browser_ = nullptr;
    PVirtualNode currentNode_ = nullptr;
    PVirtualNode nodeBeingFocused_ = nullptr;
    PVirtualNode nodeToDelete_ = nullptr;
    TBrowsedObject* dropSource_ = nullptr;
    TBrowsedObject* dropTarget_ = nullptr;
    int dropMode_ = BROWSE_DROP_NONE;
    QPointer<QMenu> savedPopupMenu_;
    bool popupSaved_ = false;
    int focusChangeDepth_ = 0;
};

} // namespace korvo
