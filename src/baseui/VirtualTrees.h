// The program's virtual string tree: a QTreeView over a model whose nodes
// carry one pointer of data and ask the tree's handlers for their text,
// image and font each time they are shown. The tree adds what the browsers
// and dialogs of the program rely on:
//   - focus changes asked before they happen (OnFocusChanging may refuse
//     them) and reported after (OnFocusChanged), whether they come from the
//     mouse, the keyboard or the code;
//   - three-state check boxes that propagate: a node added under a checked
//     node starts checked; a change goes to every descendant; each ancestor
//     then becomes checked (all children checked), unchecked (none checked
//     or mixed) or mixed. The top-level nodes are independent of each other;
//   - in-place editing of a node's text, started by the code (EditNode);
//   - dragging a node inside the tree, the drop position (above, onto or
//     below the target) given to OnDragOver and shown by an insert mark;
//   - hidden nodes, sorting one node's children, the top node and the
//     rectangle of a node's image.
// Main thread only.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>

namespace korvo {

class TImageList;
class TVirtualTreeModel;

// A node of the tree; its fields belong to the tree.
struct TVirtualNode;
using PVirtualNode = TVirtualNode*;

enum TCheckState { csUncheckedNormal = 0, csCheckedNormal = 1, csMixedNormal = 2 };
// Where a dragged node would go relative to the node under the mouse.
enum TDropMode { dmNowhere = 0, dmAbove = 1, dmOnNode = 2, dmBelow = 3 };
// Where InsertNode puts a new node relative to the given one.
enum TVTNodeAttachMode { amInsertBefore = 1, amInsertAfter = 2, amAddChildLast = 3 };

class TVirtualStringTree : public QTreeView {
    Q_OBJECT
public:
    using TGetTextEvent =
        std::function<void(TVirtualStringTree* sender, PVirtualNode node, std::string& text)>;
    using TGetImageEvent = std::function<void(TVirtualStringTree* sender, PVirtualNode node, int& index)>;
    using TGetBoldEvent = std::function<void(TVirtualStringTree* sender, PVirtualNode node, bool& bold)>;
    using TFocusChangingEvent = std::function<void(TVirtualStringTree* sender, PVirtualNode oldNode,
                                                   PVirtualNode newNode, bool& allowed)>;
    using TNodeEvent = std::function<void(TVirtualStringTree* sender, PVirtualNode node)>;
    using TNodeAllowedEvent =
        std::function<void(TVirtualStringTree* sender, PVirtualNode node, bool& allowed)>;
    using TNewTextEvent =
        std::function<void(TVirtualStringTree* sender, PVirtualNode node, const std::string& text)>;
    using TDragOverEvent = std::function<void(TVirtualStringTree* sender, PVirtualNode source,
                                              PVirtualNode target, TDropMode mode, bool& accept)>;
    using TDragDropEvent = std::function<void(TVirtualStringTree* sender, PVirtualNode source,
                                              PVirtualNode target, TDropMode mode)>;
    // -1, 0 or 1 as a goes before, with or after b.
    using TCompareEvent = std::function<int(PVirtualNode a, PVirtualNode b)>;

    explicit TVirtualStringTree(QWidget* parent = nullptr);
    ~TVirtualStringTree() override;

    // --- Nodes. nullptr as a parent stands for the invisible root.
    PVirtualNode AddChild(PVirtualNode parent, void* data = nullptr);
    // A new node before or after node, or as its last child; node nullptr: a
    // last top-level node.
    PVirtualNode InsertNode(PVirtualNode node, TVTNodeAttachMode mode, void* data = nullptr);
    // Removes node with its subtree (OnFreeNode for each, children first).
    // When the focused node is among them the tree has no focused node
    // afterwards (OnFocusChanged with nullptr).
    void DeleteNode(PVirtualNode node);
    void DeleteChildren(PVirtualNode node);
    void Clear();

    static void* GetData(PVirtualNode node);
    static void SetData(PVirtualNode node, void* data);
    // nullptr for a top-level node.
    static PVirtualNode NodeParent(PVirtualNode node);
    int ChildCount(PVirtualNode parent) const;
    PVirtualNode Child(PVirtualNode parent, int index) const;
    PVirtualNode FirstChild(PVirtualNode parent) const { return Child(parent, 0); }
    static PVirtualNode NextSibling(PVirtualNode node);
    // The position of node among its siblings; -1 for nullptr.
    static int ChildIndex(PVirtualNode node);
    // Whether node lies in ancestor's subtree (node itself included).
    static bool IsInSubtree(PVirtualNode node, PVirtualNode ancestor);
    int TotalCount() const;

    // --- Focus and selection.
    PVirtualNode FocusedNode() const;
    // Moves the focus through OnFocusChanging; false when refused.
    bool SetFocusedNode(PVirtualNode node);
    bool Selected(PVirtualNode node) const;
    void SetSelected(PVirtualNode node, bool value);
    void ClearSelection();

    bool Expanded(PVirtualNode node) const;
    // OnExpanded or OnCollapsed when the state changes.
    void SetExpanded(PVirtualNode node, bool value);
    // A hidden node takes no row; its children are hidden with it.
    bool NodeVisible(PVirtualNode node) const;
    void SetNodeVisible(PVirtualNode node, bool value);
    // Orders parent's children (nullptr: the top level) by compare, keeping
    // equal ones in place; expansion, focus and selection stay with the nodes.
    void SortChildren(PVirtualNode parent, const TCompareEvent& compare);
    // The node in the top row of the window; nullptr when empty.
    PVirtualNode TopNode() const;
    // Scrolls node to the top row; nothing when a collapsed ancestor hides it.
    void SetTopNode(PVirtualNode node);
    void ScrollIntoView(PVirtualNode node);
    // Shows node's text, image and font again.
    void InvalidateNode(PVirtualNode node);
    PVirtualNode NodeAt(const QPoint& viewportPos) const;
    QRect NodeRect(PVirtualNode node) const;
    // Where node's image is drawn (viewport coordinates); empty without one.
    QRect NodeImageRect(PVirtualNode node);

    // The text and image index (-1: none) the handlers give.
    std::string Text(PVirtualNode node);
    int ImageIndex(PVirtualNode node);

    const TImageList* Images() const noexcept { return images_; }
    void SetImages(const TImageList* images);

    // Updates: while above 0 the tree does not repaint.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const noexcept { return updateCount_ > 0; }

    // --- Check boxes.
    bool CheckBoxes() const noexcept { return checkBoxes_; }
    void SetCheckBoxes(bool value);
    static TCheckState CheckState(PVirtualNode node);
    // Sets node and its subtree to state, then recomputes the ancestors;
    // OnChecked for node.
    void SetCheckState(PVirtualNode node, TCheckState state);

    // --- In-place editing.
    bool Editable() const noexcept { return editable_; }
    void SetEditable(bool value) { editable_ = value; }
    // Asks OnEditing and opens the editor on node's text; false when refused.
    bool EditNode(PVirtualNode node);
    bool IsEditing() const;
    PVirtualNode EditedNode() const noexcept { return editedNode_; }
    QWidget* Editor() const { return editor_; }
    // Ends the edit taking the text.
    void EndEditNode();
    // Ends the edit dropping the text.
    void CancelEditNode();

    // --- Dragging inside the tree.
    // Asks OnDragAllowed; a granted node becomes the dragged one.
    bool BeginNodeDrag(PVirtualNode node);
    void EndNodeDrag();
    PVirtualNode DragSource() const noexcept { return dragSource_; }
    // The drop position over node at a viewport point: the upper quarter of
    // its row above, the lower quarter below, else onto it.
    TDropMode DropModeAt(PVirtualNode node, const QPoint& viewportPos) const;
    PVirtualNode DropTarget() const noexcept { return dropTarget_; }
    TDropMode DropMode() const noexcept { return dropMode_; }
    // The MIME format of the tree's own drags.
    static QString DragFormat();

    // The menu shown on a right click (not owned; nullptr: none).
    QMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }

    void SetOnGetText(TGetTextEvent handler) { onGetText_ = std::move(handler); }
    void SetOnGetImageIndex(TGetImageEvent handler) { onGetImageIndex_ = std::move(handler); }
    void SetOnGetBold(TGetBoldEvent handler) { onGetBold_ = std::move(handler); }
    void SetOnFocusChanging(TFocusChangingEvent handler) { onFocusChanging_ = std::move(handler); }
    void SetOnFocusChanged(TNodeEvent handler) { onFocusChanged_ = std::move(handler); }
    void SetOnFreeNode(TNodeEvent handler) { onFreeNode_ = std::move(handler); }
    void SetOnChecked(TNodeEvent handler) { onChecked_ = std::move(handler); }
    void SetOnExpanded(TNodeEvent handler) { onExpanded_ = std::move(handler); }
    void SetOnCollapsed(TNodeEvent handler) { onCollapsed_ = std::move(handler); }
    void SetOnEditing(TNodeAllowedEvent handler) { onEditing_ = std::move(handler); }
    void SetOnNewText(TNewTextEvent handler) { onNewText_ = std::move(handler); }
    void SetOnEdited(TNodeEvent handler) { onEdited_ = std::move(handler); }
    void SetOnEditCancelled(TNodeEvent handler) { onEditCancelled_ = std::move(handler); }
    void SetOnDragAllowed(TNodeAllowedEvent handler) { onDragAllowed_ = std::move(handler); }
    void SetOnDragOver(TDragOverEvent handler) { onDragOver_ = std::move(handler); }
    void SetOnDragDrop(TDragDropEvent handler) { onDragDrop_ = std::move(handler); }

protected:
    // Fire their events; descendants add their own answers.
    virtual bool DoFocusChanging(PVirtualNode oldNode, PVirtualNode newNode);
    virtual void DoFocusChanged(PVirtualNode node);
    virtual bool DoDragOver(PVirtualNode source, PVirtualNode target, TDropMode mode);
    virtual void DoDragDrop(PVirtualNode source, PVirtualNode target, TDropMode mode);
    virtual void DoEditEnd(PVirtualNode node, bool accepted);

    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Nothing after a refused focus change of the same key press.
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class TVirtualTreeModel;
    friend class TVirtualSelectionModel;
    friend class TVirtualTreeDelegate;

    QModelIndex IndexOf(PVirtualNode node) const;
    PVirtualNode NodeOf(const QModelIndex& index) const;
    // Puts the current index without asking anyone.
    void PlaceFocus(PVirtualNode node);
    void FreeSubtree(PVirtualNode node);
    // The drop target and mode under a drag event's position; false when the
    // drag is not one of this tree's.
    bool DragTargetAt(const QDropEvent* event, PVirtualNode& target, TDropMode& mode) const;
    void SetDropMark(PVirtualNode target, TDropMode mode);

    std::unique_ptr<TVirtualNode> root_;
    TVirtualTreeModel* model_ = nullptr;
    const TImageList* images_ = nullptr;
    int updateCount_ = 0;
    bool checkBoxes_ = false;
    bool editable_ = false;
    // Set while the tree moves the current index itself.
    bool placingFocus_ = false;
    // Set when a key press's focus change was refused.
    bool focusRefused_ = false;
    // A node whose focus change was granted before the view moves there.
    PVirtualNode grantedNode_ = nullptr;
    PVirtualNode editedNode_ = nullptr;
    QPointer<QWidget> editor_;
    PVirtualNode dragSource_ = nullptr;
    PVirtualNode dropTarget_ = nullptr;
    TDropMode dropMode_ = dmNowhere;
    QPointer<QMenu> popupMenu_;

    TGetTextEvent onGetText_;
    TGetImageEvent onGetImageIndex_;
    TGetBoldEvent onGetBold_;
    TFocusChangingEvent onFocusChanging_;
    TNodeEvent onFocusChanged_;
    TNodeEvent onFreeNode_;
    TNodeEvent onChecked_;
    TNodeEvent onExpanded_;
    TNodeEvent onCollapsed_;
    TNodeAllowedEvent onEditing_;
    TNewTextEvent onNewText_;
    TNodeEvent onEdited_;
    TNodeEvent onEditCancelled_;
    TNodeAllowedEvent onDragAllowed_;
    TDragOverEvent onDragOver_;
    TDragDropEvent onDragDrop_;
};

} // namespace korvo
