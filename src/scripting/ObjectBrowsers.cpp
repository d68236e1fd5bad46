// The tree-based browser and its tree.
//
// Invariant of TTreeViewBrowser: objects_ and nodes_ run in parallel; the
// node at index i carries the item at index i as its data, and every listed
// item has this browser as its browser.
#include "scripting/ObjectBrowsers.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

#include "baseui/Application.h"

namespace korvo {

namespace {

// Raises and lowers a counter for a scope.
class TCountScope {
public:
    // A counter rather than a flag lets scopes nest: from 0, two scopes raise it to 2, and the
    // inner one leaves 1, so a test for more than 0 still holds. The destructor lowers it also
    // when an exception leaves the scope.
    explicit TCountScope(int& counter) : counter_(counter) { ++counter_; }
    ~TCountScope() { --counter_; }
    TCountScope(const TCountScope&) = delete;
    TCountScope& operator=(const TCountScope&) = delete;

private:
    // Held by reference: the counter must outlive the scope.
    int& counter_;
};

// A tree update for a scope (nothing without a tree).
class TTreeUpdate {
public:
    explicit TTreeUpdate(TVirtualStringTree* tree) : tree_(tree) {
        if (tree_) tree_->BeginUpdate();
    }
    ~TTreeUpdate() {
        if (tree_) tree_->EndUpdate();
    }
    TTreeUpdate(const TTreeUpdate&) = delete;
    TTreeUpdate& operator=(const TTreeUpdate&) = delete;

private:
    // Guarded, so that a tree destroyed within the scope gets no EndUpdate.
    QPointer<TVirtualStringTree> tree_;
};

// The posted command of a browsing tree: a deferred deletion or drop.
const QEvent::Type BrowsingTreeCommand = static_cast<QEvent::Type>(QEvent::registerEventType());

// Any mode other than dmAbove and dmBelow counts as a drop onto the node.
constexpr int DropModeOf(TDropMode mode) {
    return mode == dmAbove ? BROWSE_DROP_ABOVE : mode == dmBelow ? BROWSE_DROP_BELOW : BROWSE_DROP_ONTO;
}

} // namespace

// --- Helpers of every virtual tree ---------------------------------------------------

void InitBrowserTreeView(TVirtualStringTree* tree, bool checkBoxes) {
    if (!tree) return;
    tree->SetCheckBoxes(checkBoxes);
    tree->SetEditable(true);
    tree->setAutoScroll(true);
    // In milliseconds: a closed node opens after half a second under a drag.
    tree->setAutoExpandDelay(500);
    tree->setRootIsDecorated(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setDragEnabled(true);
    tree->setAcceptDrops(true);
    // InternalMove takes only drags that started in this same view.
    tree->setDragDropMode(QAbstractItemView::InternalMove);
    // The tree draws its own insert mark.
    tree->setDropIndicatorShown(false);
    tree->setAnimated(false);
}

void SelectTreeNode(TVirtualStringTree* tree, PVirtualNode node) {
    if (!tree) return;
    // When the focus change does not succeed, nothing is selected or scrolled. A null node ends
    // here too, after the focus was taken away.
    if (!tree->SetFocusedNode(node) || !node) return;
    tree->SetSelected(node, true);
    tree->ScrollIntoView(node);
}

void* GetProjectTreeNodeSource(TVirtualStringTree*, PVirtualNode node) {
    return TVirtualStringTree::GetData(node);
}

// This is the same data slot in which a browsing tree keeps its TBrowsedObject.
// TBrowsingTreeView::ItemOf casts it without a check, so another kind of pointer must not be
// stored in the nodes of such a tree.
void SetProjectTreeNodeSource(TVirtualStringTree*, PVirtualNode node, void* source) {
    TVirtualStringTree::SetData(node, source);
}

// --- TTreeViewBrowser ------------------------------------------------------------------

TTreeViewBrowser::TTreeViewBrowser(TNameSpace* nameSpace)
    : TObjectBrowser(nameSpace), objects_(std::make_unique<TRefObjectList>(false)) {}

TTreeViewBrowser::~TTreeViewBrowser() {
    // The owner may be going too: nothing is announced from here on.
    SetOnChange({});
    Clear();
    // Runs while the lists still exist, because unbinding walks the tree's nodes and takes each
    // item out of them.
    SetTree(nullptr);
    // SetTree returns at once when the tree is already gone, so items may still be listed here.
    // They must not keep a pointer to a destroyed browser.
    for (int i = 0; i < objects_->Count(); ++i) {
        if (auto* obj = Object(i)) obj->SetBrowser(nullptr);
    }
    objects_->Clear();
    nodes_.clear();
}

int TTreeViewBrowser::ObjectCount() const {
    return objects_->Count();
}

TBrowsedObject* TTreeViewBrowser::Object(int index) const {
    return static_cast<TBrowsedObject*>(objects_->Get(index));
}

void TTreeViewBrowser::SetTree(TBrowsingTreeView* tree) {
    if (tree == tree_) return;
    Clear();
    // While the counter is raised, the tree's focus handlers grant every focus change and select
    // nothing, so emptying the old tree and filling the new one does not switch the current item.
    TCountScope updating(updateCount_);
    if (TBrowsingTreeView* const old = tree_) {
        // tree_ must still be the old tree here, since RemoveObjectNode works on tree_. Mode 1
        // takes items out of the lists but leaves the nodes in place, so index i stays valid; the
        // nodes go in the Clear that follows.
        for (int i = 0; i < old->ChildCount(nullptr); ++i)
            RemoveObjectNode(old->Child(nullptr, i), 1, 1);
        old->Clear();
        old->browser_ = nullptr;
        old->currentNode_ = nullptr;
    }
    tree_ = tree;
    if (!tree) return;
    tree->browser_ = this;
    TTreeUpdate update(tree);
    Fill();
}

void TTreeViewBrowser::Clear() {
    TObjectBrowser::Clear();
    if (tree_) tree_->currentNode_ = nullptr;
}

int TTreeViewBrowser::IndexOfNode(PVirtualNode node) const {
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i] == node) return static_cast<int>(i);
    }
    return -1;
}

// Gives the first match and no error, so callers can use it for items that may not be listed.
// GetObjectNode is the strict form.
PVirtualNode TTreeViewBrowser::FindObjectNode(TBrowsedObject* obj) const {
    if (!obj) return nullptr;
    const int index = objects_->IndexOf(obj);
    return index >= 0 ? nodes_[index] : nullptr;
}

PVirtualNode TTreeViewBrowser::GetObjectNode(TBrowsedObject* obj) const {
    if (!obj) return nullptr;
    int found = -1;
    // The scan goes on after a match to detect an item listed twice: its node would be ambiguous,
    // and changing either one could hit the wrong place.
    for (int i = 0; i < objects_->Count(); ++i) {
        if (objects_->Get(i) != obj) continue;
        if (found >= 0) throw Exception("Найдено несколько узлов для указанного объекта");
        found = i;
    }
    if (found < 0) throw Exception("Не найден узел для указанного объекта");
    return nodes_[found];
}

TBrowsedObject* TTreeViewBrowser::GetParentObject(TBrowsedObject* obj) {
    PVirtualNode const parent = TVirtualStringTree::NodeParent(FindObjectNode(obj));
    return parent ? TBrowsingTreeView::ItemOf(parent) : nullptr;
}

// Adds the node, lists the item and then, through SetupObjectNode, does the same for its children.
// An item with two children thus appends three entries to both lists, the parent first. Needs a
// tree.
PVirtualNode TTreeViewBrowser::AddObjectNode(TBrowsedObject* obj, PVirtualNode node, int mode) {
    KORVO_ASSERT(tree_ != nullptr);
    PVirtualNode newNode = nullptr;
    if (mode == BROWSE_ADD_CHILD) {
        newNode = tree_->AddChild(node, obj);
    } else if (node && mode == BROWSE_ADD_BEFORE) {
        newNode = tree_->InsertNode(node, amInsertBefore, obj);
    } else if (node && mode == BROWSE_ADD_AFTER) {
        newNode = tree_->InsertNode(node, amInsertAfter, obj);
    } else {
        newNode = tree_->AddChild(nullptr, obj);
    }
    // The two appends belong together: the index is the only link between an item and its node.
    objects_->Add(obj);
    nodes_.push_back(newNode);
    obj->SetBrowser(this);
    SetupObjectNode(newNode, obj, true);
    return newNode;
}

void TTreeViewBrowser::SetupObjectNode(PVirtualNode node, TBrowsedObject* obj, bool withChildren) {
    TVirtualStringTree::SetData(node, obj);
    if (obj == Current()) UpdateContextMenu();
    // Children are added without looking for existing ones. Passing true for a node that still has
    // its children would list them twice, which is why UpdateObject passes false and ReplaceObject
    // first deletes the child nodes.
    if (!withChildren || !obj->HasChildren()) return;
    TRefObjectList children(false);
    obj->GetChildren(children);
    for (int i = 0; i < children.Count(); ++i) {
        if (auto* child = dynamic_cast<TBrowsedObject*>(children.Get(i)))
            AddObjectNode(child, node, BROWSE_ADD_CHILD);
    }
}

// The callers combine the modes: 1, 1 unlists a whole subtree and keeps its nodes; 2, 1 unlists
// the subtree and deletes the node; 0, 2 empties a node but keeps it and its list entry, ready for
// another item.
void TTreeViewBrowser::RemoveObjectNode(PVirtualNode node, int mode, int childMode) {
    if (!node || !tree_) return;
    if (childMode != 0) {
        for (int i = 0; i < tree_->ChildCount(node); ++i)
            RemoveObjectNode(tree_->Child(node, i), 1, 1);
        if (childMode == 2) tree_->DeleteChildren(node);
    }
    // Looked up after the children have left, so the index fits the lists as they are now. Nothing
    // between here and the two erasures may change the lists.
    const int index = mode != 0 ? IndexOfNode(node) : -1;
    if (index >= 0) {
        TBrowsedObject* const obj = Object(index);
        // Keeps the item alive until the end of the block, whichever references Clear and Delete
        // let go.
        const THeldRef<TBrowsedObject> pin(obj);
        if (obj == Current()) Clear();
        obj->SetBrowser(nullptr);
        nodes_.erase(nodes_.begin() + index);
        objects_->Delete(index);
        // The node may stay in the tree, with mode 1 or when DeleteTreeNode defers the deletion.
        // With null data the tree's handlers find no item and leave it alone.
        TVirtualStringTree::SetData(node, nullptr);
    }
    if (mode != 2) return;
    const bool wasFocused = tree_->FocusedNode() == node;
    // Read before the deletion, after which node may no longer be used. A last sibling has no next
    // one, and then no other node is selected here.
    PVirtualNode const next = wasFocused ? TVirtualStringTree::NextSibling(node) : nullptr;
    tree_->DeleteTreeNode(node);
    if (wasFocused && next) SelectTreeNode(tree_, next);
}

void TTreeViewBrowser::AddObject(TBrowsedObject* obj, TBrowsedObject* relative, int mode) {
    if (!obj) return;
    const THeldRef<TBrowsedObject> pin(obj);
    {
        TTreeUpdate update(tree_);
        // A null relative gives a null node and so a top-level item. A relative that is not listed
        // raises before anything has been added.
        AddObjectNode(obj, GetObjectNode(relative), mode);
    }
    // Runs after the update scope has ended. Only the added item itself is compared with the
    // pending identifier, not the children that came with it.
    if (!pendingID_.empty() && pendingID_ == obj->GetID()) SelectObject(pendingID_);
}

void TTreeViewBrowser::ReplaceObject(TBrowsedObject* oldObj, TBrowsedObject* newObj) {
    PVirtualNode const node = GetObjectNode(oldObj);
    if (!node || !newObj) return;
    const THeldRef<TBrowsedObject> pinOld(oldObj);
    const THeldRef<TBrowsedObject> pinNew(newObj);
    const bool wasFocused = oldObj == Current();
    // The old item stops being current before its child nodes go and its entry is overwritten; the
    // new one becomes current only once its node is complete.
    if (wasFocused) Clear();
    RemoveObjectNode(node, 0, 2);
    oldObj->SetBrowser(nullptr);
    const int index = objects_->IndexOf(oldObj);
    // The entry is overwritten in place, so the same index still leads to the same node and nodes_
    // needs no change.
    objects_->Put(index, newObj);
    newObj->SetBrowser(this);
    SetupObjectNode(node, newObj, true);
    tree_->InvalidateNode(node);
    if (wasFocused) SetCurrent(newObj);
}

void TTreeViewBrowser::RemoveObject(TBrowsedObject* obj) {
    // Raises for an item that is not listed, while UpdateObject ignores one.
    RemoveObjectNode(GetObjectNode(obj), 2, 1);
}

void TTreeViewBrowser::UpdateObject(TBrowsedObject* obj) {
    PVirtualNode const node = FindObjectNode(obj);
    if (!node) return;
    SetupObjectNode(node, obj, false);
    // Caption and image are asked from the item by the tree's handlers, so a repaint is enough to
    // show new ones.
    tree_->InvalidateNode(node);
}

void TTreeViewBrowser::BeginRename() {
    if (tree_ && tree_->FocusedNode()) tree_->EditNode(tree_->FocusedNode());
}

void TTreeViewBrowser::EndRename(bool accept) {
    if (!tree_ || !tree_->IsEditing()) return;
    if (accept) {
        tree_->EndEditNode();
    } else {
        tree_->CancelEditNode();
    }
}

TBrowsedObject* TTreeViewBrowser::FindObject(const std::string& id) {
    for (int i = 0; i < objects_->Count(); ++i) {
        if (Object(i)->GetID() == id) return Object(i);
    }
    return nullptr;
}

// An unknown identifier is remembered, replacing an earlier one, until AddObject brings that item.
// AddObject passes pendingID_ itself as id, so id must not be read after pendingID_ has been
// cleared.
void TTreeViewBrowser::SelectObject(const std::string& id) {
    TBrowsedObject* const obj = FindObject(id);
    if (!obj) {
        pendingID_ = id;
        return;
    }
    pendingID_.clear();
    if (tree_) tree_->SelectNodeObject(GetObjectNode(obj));
}

// --- TBrowsingTreeView --------------------------------------------------------------

TBrowsingTreeView::TBrowsingTreeView(QWidget* parent) : TVirtualStringTree(parent) {
    InitBrowserTreeView(this, false);
    SetOnGetText([](TVirtualStringTree*, PVirtualNode node, std::string& text) {
        if (TBrowsedObject* obj = ItemOf(node)) text = obj->GetCaption();
    });
    SetOnGetImageIndex([](TVirtualStringTree*, PVirtualNode node, int& index) {
        if (TBrowsedObject* obj = ItemOf(node)) index = obj->GetImageIndex();
    });
    // The three pointers are plain, so a freed node must be forgotten here. FocusChanging also
    // relies on this: a cleared nodeBeingFocused_ tells it that the node was freed during the
    // apply.
    SetOnFreeNode([this](TVirtualStringTree*, PVirtualNode node) {
        if (node == currentNode_) currentNode_ = nullptr;
        if (node == nodeBeingFocused_) nodeBeingFocused_ = nullptr;
        if (node == nodeToDelete_) nodeToDelete_ = nullptr;
    });
    SetOnFocusChanging([this](TVirtualStringTree*, PVirtualNode, PVirtualNode newNode, bool& allowed) {
        FocusChanging(newNode, allowed);
    });
    SetOnFocusChanged([this](TVirtualStringTree*, PVirtualNode node) { FocusChanged(node); });
    SetOnEditing([this](TVirtualStringTree*, PVirtualNode node, bool& allowed) {
        TBrowsedObject* const obj = ItemOf(node);
        allowed = obj && obj->CanRename();
        if (!allowed) return;
        // The popup menu would act on the item while its caption is edited.
        savedPopupMenu_ = PopupMenu();
        // A separate flag, because the saved menu may itself be null and still has to be put back.
        popupSaved_ = true;
        SetPopupMenu(nullptr);
    });
    SetOnNewText([](TVirtualStringTree*, PVirtualNode node, const std::string& text) {
        if (TBrowsedObject* obj = ItemOf(node)) obj->Rename(text);
    });
    auto giveMenuBack = [this](TVirtualStringTree*, PVirtualNode) {
        // Serves both the accepted and the cancelled edit; the flag makes a second call do
        // nothing.
        if (!popupSaved_) return;
        popupSaved_ = false;
        SetPopupMenu(savedPopupMenu_);
        savedPopupMenu_ = nullptr;
    };
    SetOnEdited(giveMenuBack);
    SetOnEditCancelled(giveMenuBack);
    SetOnDragAllowed([](TVirtualStringTree*, PVirtualNode node, bool& allowed) {
        TBrowsedObject* const obj = ItemOf(node);
        allowed = obj && obj->CanDrag();
    });
    SetOnDragOver(
        [this](TVirtualStringTree*, PVirtualNode source, PVirtualNode target, TDropMode mode, bool& accept) {
            TBrowsedObject* targetItem = nullptr;
            int dropMode = BROWSE_DROP_NONE;
            accept = CheckDrop(source, target, mode, targetItem, dropMode);
        });
    SetOnDragDrop([this](TVirtualStringTree*, PVirtualNode source, PVirtualNode target, TDropMode mode) {
        TBrowsedObject* targetItem = nullptr;
        int dropMode = BROWSE_DROP_NONE;
        // Checked again at the drop, because the drag-over handler keeps neither the target nor
        // the mode it found.
        if (!CheckDrop(source, target, mode, targetItem, dropMode)) return;
        // A drop still waiting is given up for the new one. The references taken next keep both
        // items alive until RunCommand handles them.
        ReleasePendingDrop();
        TakeRef(dropSource_, ItemOf(source));
        TakeRef(dropTarget_, targetItem);
        dropMode_ = dropMode;
        PostCommand();
    });
}

TBrowsingTreeView::~TBrowsingTreeView() {
    // Unbinding comes first, while the nodes still exist: SetTree walks them to unlist the items.
    if (browser_) browser_->SetTree(nullptr);
    ReleasePendingDrop();
}

TBrowsedObject* TBrowsingTreeView::ItemOf(PVirtualNode node) {
    return static_cast<TBrowsedObject*>(GetData(node));
}

void TBrowsingTreeView::SetBrowser(TTreeViewBrowser* browser) {
    if (browser == browser_) return;
    // SetTree maintains both sides of the link, so browser_ is not assigned here.
    if (browser_) browser_->SetTree(nullptr);
    if (browser) browser->SetTree(this);
}

bool TBrowsingTreeView::BrowserUpdating() const {
    return browser_ && browser_->IsUpdating();
}

void TBrowsingTreeView::FocusChanging(PVirtualNode newNode, bool& allowed) {
    // The current node is granted first, so that a failed change can go back to it.
    if (BrowserUpdating() || newNode == currentNode_) {
        allowed = true;
        return;
    }
    // A change is still being handled by FocusChanged, so a nested move to another node is
    // refused. Going to currentNode_ was already granted above.
    if (focusChangeDepth_ > 0) {
        allowed = false;
        return;
    }
    // Set before the apply, so that a DeleteTreeNode for this node during it is deferred instead
    // of freeing the node in the middle of the focus change.
    nodeBeingFocused_ = newNode;
    const bool waitsForDeletion = newNode && newNode == nodeToDelete_;
    allowed = !waitsForDeletion && (!browser_ || browser_->ApplyModifiedProperties());
    // The page's apply may have asked to delete the node (or freed it) meanwhile.
    if (newNode && (newNode == nodeToDelete_ || !nodeBeingFocused_)) allowed = false;
    if (!allowed) nodeBeingFocused_ = nullptr;
}

void TBrowsingTreeView::FocusChanged(PVirtualNode node) {
    if (!BrowserUpdating()) {
        TCountScope depth(focusChangeDepth_);
        // May move the focus again through SelectTreeNode; the raised depth limits such moves to
        // the current node.
        SelectNodeObject(node);
    }
    nodeBeingFocused_ = nullptr;
}

void TBrowsingTreeView::SelectNodeObject(PVirtualNode node) {
    if (!browser_ || node == currentNode_) return;
    PVirtualNode const previous = currentNode_;
    try {
        browser_->SetCurrent(ItemOf(node));
    } catch (...) {
        Application().HandleException(std::current_exception());
        // The browser shows the previous item again, and the tree its node.
        try {
            browser_->SetCurrent(ItemOf(previous));
        } catch (...) {
            Application().HandleException(std::current_exception());
        }
        SelectTreeNode(this, previous);
        return;
    }
    // Set before the focus moves: FocusChanging grants currentNode_ at once, and the
    // SelectNodeObject that follows from FocusChanged returns because the node is the same.
    // Without a current item the focus is removed.
    currentNode_ = browser_->Current() ? node : nullptr;
    SelectTreeNode(this, currentNode_);
}

void TBrowsingTreeView::DeleteTreeNode(PVirtualNode node) {
    if (!node) return;
    if (node == nodeBeingFocused_) {
        // The mark also makes FocusChanging refuse the node, so the focus does not settle on it
        // before RunCommand deletes it.
        nodeToDelete_ = node;
        PostCommand();
        return;
    }
    DeleteNode(node);
}

void TBrowsingTreeView::PostCommand() {
    QCoreApplication::postEvent(this, new QEvent(BrowsingTreeCommand));
}

bool TBrowsingTreeView::event(QEvent* event) {
    if (event->type() != BrowsingTreeCommand) return TVirtualStringTree::event(event);
    // Exceptions must not pass through Qt's event dispatch, so they are reported here.
    try {
        RunCommand();
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
    return true;
}

void TBrowsingTreeView::RunCommand() {
    // One event type serves both jobs, and each is taken out of its field before it runs. A second
    // event posted for the same work finds nothing left and does nothing.
    if (PVirtualNode const node = std::exchange(nodeToDelete_, nullptr)) DeleteNode(node);
    if (!dropSource_ || !dropTarget_) return;
    TBrowsedObject* source = std::exchange(dropSource_, nullptr);
    TBrowsedObject* target = std::exchange(dropTarget_, nullptr);
    const int mode = std::exchange(dropMode_, BROWSE_DROP_NONE);
    // Releases both references on every way out, also when DragDrop throws.
    struct TRelease {
        TBrowsedObject*& source;
        TBrowsedObject*& target;
        ~TRelease() {
            ReleaseRef(source);
            ReleaseRef(target);
        }
    } release{source, target};
    const std::string id = source->GetID();
    {
        TTreeUpdate update(this);
        target->DragDrop(source, mode);
    }
    // Selection goes by identifier, so it also finds an item that the drop created anew, and waits
    // for one that is not listed yet.
    if (browser_) browser_->SelectObject(id);
}

void TBrowsingTreeView::ReleasePendingDrop() {
    ReleaseRef(dropSource_);
    ReleaseRef(dropTarget_);
    dropMode_ = BROWSE_DROP_NONE;
}

bool TBrowsingTreeView::CheckDrop(PVirtualNode source, PVirtualNode target, TDropMode dropMode,
                                  TBrowsedObject*& targetItem, int& mode) {
    mode = BROWSE_DROP_NONE;
    // A node is never dropped on itself or into its own subtree.
    if (!source || !target || IsInSubtree(target, source)) return false;
    TBrowsedObject* const sourceItem = ItemOf(source);
    targetItem = ItemOf(target);
    if (!sourceItem || !targetItem) return false;
    mode = DropModeOf(dropMode);
    // The target's item has the last word: it may name another target or change the mode, so both
    // are tested again below.
    targetItem->DragOver(sourceItem, targetItem, mode);
    return mode != BROWSE_DROP_NONE && targetItem;
}

void TBrowsingTreeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
        // The OnEditing handler still decides whether the item can be renamed. The key is consumed
        // even when there is no current node.
        if (currentNode_) EditNode(FocusedNode());
        event->accept();
        return;
    }
    TVirtualStringTree::keyPressEvent(event);
}

void TBrowsingTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler is not called, so QTreeView's own double-click expansion does not toggle
    // the node as well.
    event->accept();
    if (browser_ && browser_->ExecuteDefaultAction()) return;
    if (PVirtualNode const node = FocusedNode()) SetExpanded(node, !Expanded(node));
}

} // namespace korvo
