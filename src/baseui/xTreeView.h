// The program's tree view: a QTreeWidget with optional check boxes drawn as
// state images, in two modes: independent boxes, or hierarchical ones where
// checking a node checks its whole subtree and every parent shows checked,
// unchecked or indeterminate from its children. It adds icon click and icon
// hover events, info tips with a handler (wrapped to the tree's width),
// right-click selection, a Shift-key event, a key-press event, an event for
// every node added, a drag object for the time a drag of nodes runs, and a
// chooser for the node class.
//
// A node's check state is its state index (TreeStateIndexRole of column 0):
// 0 none (no check boxes), 1 unchecked, 2 checked, 3 indeterminate. Column 0
// shows, left to right, the state image (while check boxes are on), the
// node's image from Images (when it has one) and the text.
#pragma once

#include <QDrag>
#include <QPointer>
#include <QTreeWidget>

#include <functional>
#include <string>

#include "baseui/ControlEvents.h"
#include "baseui/ImageLists.h"


namespace korvo {

enum TCheckboxesMode { cbmNone = 0, cbmIndependent = 1, cbmHierarchical = 2 };

// State indexes of a node.
constexpr int NODE_STATE_NONE = 0;
constexpr int NODE_UNCHECKED = 1;
constexpr int NODE_CHECKED = 2;
constexpr int NODE_INDETERMINATE = 3;

// Item data roles of column 0: the state index, the image index and the
// image index shown while the node is selected (-1 or absent: no image).
constexpr int TreeStateIndexRole = Qt::UserRole + 0x700;
constexpr int TreeImageIndexRole = Qt::UserRole + 0x701;
constexpr int TreeSelectedIndexRole = Qt::UserRole + 0x702;

// Where a point of the view lies.
enum THitTest { htNowhere, htOnIndent, htOnStateIcon, htOnIcon, htOnLabel };

// The node class the tree makes by default.
class TXTreeNode : public QTreeWidgetItem {
public:
    static constexpr int NodeType = QTreeWidgetItem::UserType + 0x70;
    TXTreeNode() : QTreeWidgetItem(NodeType) {}
    explicit TXTreeNode(int type) : QTreeWidgetItem(type) {}
};

// Makes a node; a handler of OnCreateNodeClass may replace it.
using TTreeNodeClass = std::function<QTreeWidgetItem*()>;

// Node helpers, usable on any tree's nodes.
int NodeStateIndex(const QTreeWidgetItem* node);
void SetNodeStateIndex(QTreeWidgetItem* node, int stateIndex);
// 3 when the node's tree has no check boxes (or is not a TXCustomTreeView);
// else 1 for state index 1, 2 for state index 2, 3 otherwise.
int GetNodeCheckState(const QTreeWidgetItem* node);
// Without events or permission: the node (in hierarchical mode with its
// subtree, then its parents) gets state when its tree has check boxes and the
// state differs.
void SetNodeCheckState(QTreeWidgetItem* node, int state);
void SetNodeBold(QTreeWidgetItem* node, bool bold);
// The image index and the selected image index.
void SetNodeImage(QTreeWidgetItem* node, int index);
// Every node of tree gets stateIndex.
void SetAllNodeStates(QTreeWidget* tree, int stateIndex);

// text broken into lines (at blanks) that font shows within width pixels; a
// word wider than that keeps a line of its own.
QString WrapTextToWidth(const QString& text, const QFont& font, int width);

class TXCustomTreeView : public QTreeWidget {
    Q_OBJECT
public:
    using TOnCreateNodeClass = std::function<void(QObject* sender, TTreeNodeClass& nodeClass)>;
    using TOnIconClick = std::function<void(QObject* sender, QTreeWidgetItem* node, Qt::MouseButton button,
                                            Qt::KeyboardModifiers shift, int x, int y)>;
    using TOnMouseOverIcon =
        std::function<void(QObject* sender, QTreeWidgetItem* node, Qt::KeyboardModifiers shift, int x, int y)>;
    using TOnNodeChecked = std::function<void(TXCustomTreeView* sender, QTreeWidgetItem* node)>;
    using TOnNodeChecking = std::function<void(TXCustomTreeView* sender, QTreeWidgetItem* node, bool check)>;
    using TOnNodeCanCheck =
        std::function<void(TXCustomTreeView* sender, QTreeWidgetItem* node, bool check, bool& canCheck)>;
    using TVNInfoTipEvent = std::function<void(QObject* sender, QTreeWidgetItem* node, std::string& infoTip)>;
    using TOnAddition = std::function<void(QObject* sender, QTreeWidgetItem* node)>;
    // A handler may supply its own drag object (made with the tree as parent).
    using TOnStartDrag = std::function<void(QObject* sender, QDrag*& dragObject)>;
    // target: the widget the nodes were dropped on (nullptr: none).
    using TOnEndDrag = std::function<void(QObject* sender, QObject* target)>;

    explicit TXCustomTreeView(QWidget* parent = nullptr);
    ~TXCustomTreeView() override;

    TCheckboxesMode Checkboxes() const noexcept { return checkboxes_; }
    // Turning on: the state images are loaded and every node is unchecked;
    // turning off: every node loses its state and the images go.
    void SetCheckboxes(TCheckboxesMode mode);
    const TImageList& StateImageList() const noexcept { return stateImages_; }
    // The nodes' images (not owned; nullptr: none).
    const TImageList* Images() const noexcept { return images_; }
    void SetImages(const TImageList* images);

    // A node of the chosen class (OnCreateNodeClass), not yet in the tree.
    QTreeWidgetItem* CreateNode();
    // A node with text, made by CreateNode, added last under parent
    // (nullptr: at the top level).
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const std::string& text);
    // The selected node: the current one when selected, else the first selected.
    QTreeWidgetItem* Selected() const;

    // 3 for nullptr or without check boxes, else GetNodeCheckState.
    int GetCheckState(const QTreeWidgetItem* node) const;
    // With permission and events; in hierarchical mode with the subtree, then
    // the parents. Raises EAssertionFailed without check boxes.
    void SetCheckState(QTreeWidgetItem* node, int state);
    // Sets node's state: asks tree's OnNodeCanCheck (not for 3), fires
    // OnNodeChecking, sets it, goes down the children when recursive, fires
    // OnNodeChecked (also when a child raised). tree nullptr: no events.
    static void SetNodeState(TXCustomTreeView* tree, QTreeWidgetItem* node, int state, bool recursive, bool notify);
    // Recomputes node and its ancestors from their children, without events.
    static void UpdateParentState(QTreeWidgetItem* node);

    // Where a point of the viewport lies on its node.
    THitTest GetHitTestInfoAt(const QPoint& point) const;
    // The rectangles of node's state image, image and text in viewport coordinates.
    QRect StateIconRect(const QTreeWidgetItem* node) const;
    QRect IconRect(const QTreeWidgetItem* node) const;
    QRect TextRect(const QTreeWidgetItem* node) const;

    const TOnCreateNodeClass& OnCreateNodeClass() const noexcept { return onCreateNodeClass_; }
    void SetOnCreateNodeClass(TOnCreateNodeClass handler) { onCreateNodeClass_ = std::move(handler); }
    const TOnIconClick& OnIconClick() const noexcept { return onIconClick_; }
    void SetOnIconClick(TOnIconClick handler) { onIconClick_ = std::move(handler); }
    const TOnMouseOverIcon& OnMouseOverIcon() const noexcept { return onMouseOverIcon_; }
    void SetOnMouseOverIcon(TOnMouseOverIcon handler) { onMouseOverIcon_ = std::move(handler); }
    const TControlNotifyEvent& OnShiftStateChanged() const noexcept { return onShiftStateChanged_; }
    void SetOnShiftStateChanged(TControlNotifyEvent handler) { onShiftStateChanged_ = std::move(handler); }
    const TOnNodeChecked& OnNodeChecked() const noexcept { return onNodeChecked_; }
    void SetOnNodeChecked(TOnNodeChecked handler) { onNodeChecked_ = std::move(handler); }
    const TOnNodeChecking& OnNodeChecking() const noexcept { return onNodeChecking_; }
    void SetOnNodeChecking(TOnNodeChecking handler) { onNodeChecking_ = std::move(handler); }
    const TOnNodeCanCheck& OnNodeCanCheck() const noexcept { return onNodeCanCheck_; }
    void SetOnNodeCanCheck(TOnNodeCanCheck handler) { onNodeCanCheck_ = std::move(handler); }
    const TVNInfoTipEvent& OnInfoTip() const noexcept { return onInfoTip_; }
    void SetOnInfoTip(TVNInfoTipEvent handler) { onInfoTip_ = std::move(handler); }
    // Fired once, when the control is first shown (its window made).
    const TControlNotifyEvent& OnAfterCreateWnd() const noexcept { return onAfterCreateWnd_; }
    void SetOnAfterCreateWnd(TControlNotifyEvent handler) { onAfterCreateWnd_ = std::move(handler); }
    // Each node put into the tree, after its check state (a node put in with
    // children: it, then each of them, depth first).
    const TOnAddition& OnAddition() const noexcept { return onAddition_; }
    void SetOnAddition(TOnAddition handler) { onAddition_ = std::move(handler); }
    const TOnStartDrag& OnStartDrag() const noexcept { return onStartDrag_; }
    void SetOnStartDrag(TOnStartDrag handler) { onStartDrag_ = std::move(handler); }
    const TOnEndDrag& OnEndDrag() const noexcept { return onEndDrag_; }
    void SetOnEndDrag(TOnEndDrag handler) { onEndDrag_ = std::move(handler); }
    // The drag object of the drag of nodes that runs: the selected nodes'
    // data with the picture of the current node as its drag image; nullptr
    // when no drag runs.
    QDrag* DragObject() const { return dragObject_; }
    // A typed character; the zero character means the key was consumed.
    const TKeyPressEvent& OnKeyPress() const noexcept { return onKeyPress_; }
    void SetOnKeyPress(TKeyPressEvent handler) { onKeyPress_ = std::move(handler); }

protected:
    // Fire their events.
    virtual void DoShiftStateChanged();
    virtual void DoIconClick(QTreeWidgetItem* node, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    virtual void DoMouseOverIcon(QTreeWidgetItem* node, Qt::KeyboardModifiers shift, int x, int y);
    // OnStartDrag, then the tree's own drag object when none was supplied.
    virtual void DoStartDrag();
    // OnEndDrag, then the drag object is freed.
    virtual void DoEndDrag(QObject* target);
    // A drag of the selected nodes through the drag object.
    void startDrag(Qt::DropActions supportedActions) override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // New nodes start unchecked while check boxes are on; OnAddition.
    void NodesInserted(const QModelIndex& parent, int first, int last);
    void NodeAdded(QTreeWidgetItem* node);
    // The left edges of the parts of node's first cell.
    struct TNodeLayout {
        QRect cell;
        QRect stateIcon;
        QRect icon;
        int textLeft;
    };
    TNodeLayout LayoutOf(const QTreeWidgetItem* node, const QRect& cell) const;
    friend class TXTreeViewDelegate;

    TCheckboxesMode checkboxes_ = cbmNone;
    TImageList stateImages_;
    const TImageList* images_ = nullptr;
    TOnCreateNodeClass onCreateNodeClass_;
    TOnIconClick onIconClick_;
    TOnMouseOverIcon onMouseOverIcon_;
    TControlNotifyEvent onShiftStateChanged_;
    TOnNodeChecked onNodeChecked_;
    TOnNodeChecking onNodeChecking_;
    TOnNodeCanCheck onNodeCanCheck_;
    TVNInfoTipEvent onInfoTip_;
    TControlNotifyEvent onAfterCreateWnd_;
    bool windowCreated_ = false;
    TOnAddition onAddition_;
    TOnStartDrag onStartDrag_;
    TOnEndDrag onEndDrag_;
    QPointer<QDrag> dragObject_;
    TKeyPressEvent onKeyPress_;
};

class TXTreeView : public TXCustomTreeView {
    Q_OBJECT
public:
    using TXCustomTreeView::TXCustomTreeView;
};

} // namespace korvo
