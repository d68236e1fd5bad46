// The virtual string tree: the node store, its item model, the selection
// model that asks before the focus moves, the editing delegate and the view.
//
// Invariant: every node but the invisible root has a parent that lists it
// exactly once; model indexes carry the node pointer of column 0.
#include "baseui/VirtualTrees.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <vector>

#include "baseui/ImageLists.h"

namespace korvo {

struct TVirtualNode {
    TVirtualNode* parent = nullptr;
    std::vector<std::unique_ptr<TVirtualNode>> children;
    void* data = nullptr;
    TCheckState check = csUncheckedNormal;

    int Row() const {
        if (!parent) return 0;
        const auto& list = parent->children;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].get() == this) return static_cast<int>(i);
        }
        return -1;
    }
};

// --- The item model over the nodes ----------------------------------------

class TVirtualTreeModel final : public QAbstractItemModel {
public:
    explicit TVirtualTreeModel(TVirtualStringTree* tree) : QAbstractItemModel(tree), tree_(tree) {}

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override {
        const TVirtualNode* node = NodeOrRoot(parent);
        if (column != 0 || row < 0 || row >= static_cast<int>(node->children.size())) return {};
        return createIndex(row, 0, node->children[row].get());
    }
    QModelIndex parent(const QModelIndex& index) const override {
        if (!index.isValid()) return {};
        TVirtualNode* parentNode = static_cast<TVirtualNode*>(index.internalPointer())->parent;
        if (!parentNode || parentNode == tree_->root_.get()) return {};
        return createIndex(parentNode->Row(), 0, parentNode);
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        if (parent.column() > 0) return 0;
        return static_cast<int>(NodeOrRoot(parent)->children.size());
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }

    QVariant data(const QModelIndex& index, int role) const override {
        PVirtualNode node = tree_->NodeOf(index);
        if (!node) return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return QString::fromStdString(tree_->Text(node));
        case Qt::DecorationRole: {
            const int image = tree_->ImageIndex(node);
            if (!tree_->images_ || image < 0 || image >= tree_->images_->Count()) return {};
            return tree_->images_->Image(image);
        }
        case Qt::FontRole: {
            bool bold = false;
            if (tree_->onGetBold_) tree_->onGetBold_(tree_, node, bold);
            if (!bold) return {};
            QFont font = tree_->font();
            font.setBold(true);
            return font;
        }
        case Qt::CheckStateRole:
            if (!tree_->checkBoxes_) return {};
            return node->check == csCheckedNormal ? Qt::Checked
                   : node->check == csMixedNormal ? Qt::PartiallyChecked
                                                  : Qt::Unchecked;
        default:
            return {};
        }
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        PVirtualNode node = tree_->NodeOf(index);
        if (!node) return false;
        if (role == Qt::EditRole) {
            if (tree_->onNewText_) tree_->onNewText_(tree_, node, value.toString().toStdString());
            return true;
        }
        if (role == Qt::CheckStateRole && tree_->checkBoxes_) {
            tree_->SetCheckState(node, value.toInt() == Qt::Checked ? csCheckedNormal : csUncheckedNormal);
            return true;
        }
        return false;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::ItemIsDropEnabled;
        Qt::ItemFlags result =
            Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        if (tree_->editable_) result |= Qt::ItemIsEditable;
        if (tree_->checkBoxes_) result |= Qt::ItemIsUserCheckable;
        return result;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

    void Insert(TVirtualNode* parentNode, int row, std::unique_ptr<TVirtualNode> node) {
        beginInsertRows(tree_->IndexOf(parentNode), row, row);
        node->parent = parentNode;
        parentNode->children.insert(parentNode->children.begin() + row, std::move(node));
        endInsertRows();
    }
    void Remove(TVirtualNode* node) {
        TVirtualNode* parentNode = node->parent;
        const int row = node->Row();
        beginRemoveRows(tree_->IndexOf(parentNode), row, row);
        parentNode->children.erase(parentNode->children.begin() + row);
        endRemoveRows();
    }
    void NodeChanged(TVirtualNode* node) {
        const QModelIndex index = tree_->IndexOf(node);
        if (index.isValid()) emit dataChanged(index, index);
    }
    QModelIndex IndexFor(TVirtualNode* node) const { return createIndex(node->Row(), 0, node); }
    void Sort(TVirtualNode* parentNode, const TVirtualStringTree::TCompareEvent& compare) {
        auto& list = parentNode->children;
        if (list.size() < 2) return;
        const QModelIndex parentIndex = tree_->IndexOf(parentNode);
        QList<QPersistentModelIndex> parents;
        if (parentIndex.isValid()) parents.append(QPersistentModelIndex(parentIndex));
        emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
        std::stable_sort(list.begin(), list.end(),
                         [&compare](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; });
        // Only the children moved: their descendants keep row and parent node.
        QModelIndexList from, to;
        for (const QModelIndex& index : persistentIndexList()) {
            auto* const node = static_cast<TVirtualNode*>(index.internalPointer());
            if (!node || node->parent != parentNode) continue;
            from.append(index);
            to.append(createIndex(node->Row(), index.column(), node));
        }
        changePersistentIndexList(from, to);
        emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
    }

private:
    const TVirtualNode* NodeOrRoot(const QModelIndex& index) const {
        return index.isValid() ? static_cast<const TVirtualNode*>(index.internalPointer())
                               : tree_->root_.get();
    }

    TVirtualStringTree* tree_;
};

// --- Focus changes asked before they happen -----------------------------------

class TVirtualSelectionModel final : public QItemSelectionModel {
public:
    TVirtualSelectionModel(QAbstractItemModel* model, TVirtualStringTree* tree)
        : QItemSelectionModel(model, tree), tree_(tree) {}

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        if (tree_->placingFocus_) {
            QItemSelectionModel::setCurrentIndex(index, command);
            return;
        }
        PVirtualNode node = tree_->NodeOf(index);
        PVirtualNode old = tree_->FocusedNode();
        if (node != old && node != tree_->grantedNode_ && !tree_->DoFocusChanging(old, node)) {
            tree_->focusRefused_ = true;
            return;
        }
        QItemSelectionModel::setCurrentIndex(index, command);
        if (node != old) tree_->DoFocusChanged(node);
    }

private:
    TVirtualStringTree* tree_;
};

// --- The editor of a node's text ---------------------------------------------

class TVirtualTreeDelegate final : public QStyledItemDelegate {
public:
    explicit TVirtualTreeDelegate(TVirtualStringTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        tree_->editor_ = editor;
        return editor;
    }

private:
    TVirtualStringTree* tree_;
};

// --- The view ------------------------------------------------------------------

TVirtualStringTree::TVirtualStringTree(QWidget* parent)
    : QTreeView(parent), root_(std::make_unique<TVirtualNode>()) {
    model_ = new TVirtualTreeModel(this);
    setModel(model_);
    QItemSelectionModel* const old = selectionModel();
    setSelectionModel(new TVirtualSelectionModel(model_, this));
    delete old;
    setItemDelegate(new TVirtualTreeDelegate(this));
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (onExpanded_) onExpanded_(this, NodeOf(index));
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (onCollapsed_) onCollapsed_(this, NodeOf(index));
    });
}

TVirtualStringTree::~TVirtualStringTree() {
    // The handlers may reach objects going before the tree: free quietly.
    // The rows go before the nodes, so no index outlives its node.
    onFreeNode_ = nullptr;
    onFocusChanged_ = nullptr;
    onFocusChanging_ = nullptr;
    onGetText_ = nullptr;
    onGetImageIndex_ = nullptr;
    onGetBold_ = nullptr;
    onChecked_ = nullptr;
    onExpanded_ = nullptr;
    onCollapsed_ = nullptr;
    onNewText_ = nullptr;
    onEdited_ = nullptr;
    onEditCancelled_ = nullptr;
    Clear();
}

QModelIndex TVirtualStringTree::IndexOf(PVirtualNode node) const {
    if (!node || node == root_.get() || !node->parent) return {};
    return model_->IndexFor(node);
}

PVirtualNode TVirtualStringTree::NodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model_) return nullptr;
    return static_cast<PVirtualNode>(index.internalPointer());
}

PVirtualNode TVirtualStringTree::AddChild(PVirtualNode parent, void* data) {
    TVirtualNode* const parentNode = parent ? parent : root_.get();
    auto node = std::make_unique<TVirtualNode>();
    node->data = data;
    // A node added under a checked node starts checked.
    if (parentNode != root_.get() && parentNode->check == csCheckedNormal) node->check = csCheckedNormal;
    PVirtualNode const result = node.get();
    model_->Insert(parentNode, static_cast<int>(parentNode->children.size()), std::move(node));
    return result;
}

PVirtualNode TVirtualStringTree::InsertNode(PVirtualNode node, TVTNodeAttachMode mode, void* data) {
    if (!node || mode == amAddChildLast) return AddChild(node, data);
    TVirtualNode* const parentNode = node->parent;
    auto newNode = std::make_unique<TVirtualNode>();
    newNode->data = data;
    if (parentNode != root_.get() && parentNode->check == csCheckedNormal) newNode->check = csCheckedNormal;
    PVirtualNode const result = newNode.get();
    model_->Insert(parentNode, node->Row() + (mode == amInsertAfter ? 1 : 0), std::move(newNode));
    return result;
}

void TVirtualStringTree::FreeSubtree(PVirtualNode node) {
    for (const auto& child : node->children)
        FreeSubtree(child.get());
    if (onFreeNode_) onFreeNode_(this, node);
}

void TVirtualStringTree::DeleteNode(PVirtualNode node) {
    if (!node || node == root_.get() || !node->parent) return;
    if (editedNode_ && IsInSubtree(editedNode_, node)) CancelEditNode();
    if (dragSource_ && IsInSubtree(dragSource_, node)) dragSource_ = nullptr;
    if (dropTarget_ && IsInSubtree(dropTarget_, node)) SetDropMark(nullptr, dmNowhere);
    if (grantedNode_ && IsInSubtree(grantedNode_, node)) grantedNode_ = nullptr;
    PVirtualNode const focused = FocusedNode();
    const bool lostFocus = focused && IsInSubtree(focused, node);
    if (lostFocus) PlaceFocus(nullptr);
    FreeSubtree(node);
    model_->Remove(node);
    if (lostFocus) DoFocusChanged(nullptr);
}

void TVirtualStringTree::DeleteChildren(PVirtualNode node) {
    TVirtualNode* const parentNode = node ? node : root_.get();
    while (!parentNode->children.empty())
        DeleteNode(parentNode->children.back().get());
}

void TVirtualStringTree::Clear() {
    DeleteChildren(nullptr);
}

void* TVirtualStringTree::GetData(PVirtualNode node) {
    return node ? node->data : nullptr;
}

void TVirtualStringTree::SetData(PVirtualNode node, void* data) {
    if (node) node->data = data;
}

PVirtualNode TVirtualStringTree::NodeParent(PVirtualNode node) {
    return node && node->parent && node->parent->parent ? node->parent : nullptr;
}

int TVirtualStringTree::ChildCount(PVirtualNode parent) const {
    return static_cast<int>((parent ? parent : root_.get())->children.size());
}

PVirtualNode TVirtualStringTree::Child(PVirtualNode parent, int index) const {
    const TVirtualNode* const parentNode = parent ? parent : root_.get();
    if (index < 0 || index >= static_cast<int>(parentNode->children.size())) return nullptr;
    return parentNode->children[index].get();
}

PVirtualNode TVirtualStringTree::NextSibling(PVirtualNode node) {
    if (!node || !node->parent) return nullptr;
    const int row = node->Row() + 1;
    const auto& list = node->parent->children;
    return row < static_cast<int>(list.size()) ? list[row].get() : nullptr;
}

int TVirtualStringTree::ChildIndex(PVirtualNode node) {
    return node ? node->Row() : -1;
}

bool TVirtualStringTree::IsInSubtree(PVirtualNode node, PVirtualNode ancestor) {
    for (; node; node = node->parent) {
        if (node == ancestor) return true;
    }
    return false;
}

int TVirtualStringTree::TotalCount() const {
    int count = 0;
    std::vector<const TVirtualNode*> stack{root_.get()};
    while (!stack.empty()) {
        const TVirtualNode* node = stack.back();
        stack.pop_back();
        for (const auto& child : node->children) {
            ++count;
            stack.push_back(child.get());
        }
    }
    return count;
}

PVirtualNode TVirtualStringTree::FocusedNode() const {
    return NodeOf(selectionModel()->currentIndex());
}

void TVirtualStringTree::PlaceFocus(PVirtualNode node) {
    const bool saved = placingFocus_;
    placingFocus_ = true;
    selectionModel()->setCurrentIndex(IndexOf(node), QItemSelectionModel::NoUpdate);
    placingFocus_ = saved;
}

bool TVirtualStringTree::SetFocusedNode(PVirtualNode node) {
    PVirtualNode const old = FocusedNode();
    if (node == old) return true;
    if (!DoFocusChanging(old, node)) return false;
    PlaceFocus(node);
    DoFocusChanged(node);
    return true;
}

bool TVirtualStringTree::Selected(PVirtualNode node) const {
    return node && selectionModel()->isSelected(IndexOf(node));
}

void TVirtualStringTree::SetSelected(PVirtualNode node, bool value) {
    if (!node) return;
    selectionModel()->select(IndexOf(node),
                             value ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Deselect);
}

void TVirtualStringTree::ClearSelection() {
    selectionModel()->clearSelection();
}

bool TVirtualStringTree::Expanded(PVirtualNode node) const {
    return node && isExpanded(IndexOf(node));
}

void TVirtualStringTree::SetExpanded(PVirtualNode node, bool value) {
    if (node) setExpanded(IndexOf(node), value);
}

bool TVirtualStringTree::NodeVisible(PVirtualNode node) const {
    if (!node || !node->parent) return false;
    return !isRowHidden(node->Row(), IndexOf(node->parent));
}

void TVirtualStringTree::SetNodeVisible(PVirtualNode node, bool value) {
    if (node && node->parent) setRowHidden(node->Row(), IndexOf(node->parent), !value);
}

void TVirtualStringTree::SortChildren(PVirtualNode parent, const TCompareEvent& compare) {
    if (compare) model_->Sort(parent ? parent : root_.get(), compare);
}

PVirtualNode TVirtualStringTree::TopNode() const {
    return NodeOf(indexAt(QPoint(0, 0)));
}

void TVirtualStringTree::SetTopNode(PVirtualNode node) {
    if (!node) return;
    for (PVirtualNode parent = NodeParent(node); parent; parent = NodeParent(parent))
        if (!Expanded(parent)) return;
    scrollTo(IndexOf(node), QAbstractItemView::PositionAtTop);
}

void TVirtualStringTree::ScrollIntoView(PVirtualNode node) {
    if (node) scrollTo(IndexOf(node));
}

void TVirtualStringTree::InvalidateNode(PVirtualNode node) {
    if (node) model_->NodeChanged(node);
}

PVirtualNode TVirtualStringTree::NodeAt(const QPoint& viewportPos) const {
    return NodeOf(indexAt(viewportPos));
}

QRect TVirtualStringTree::NodeRect(PVirtualNode node) const {
    return node ? visualRect(IndexOf(node)) : QRect();
}

QRect TVirtualStringTree::NodeImageRect(PVirtualNode node) {
    const int image = ImageIndex(node);
    if (!images_ || image < 0 || image >= images_->Count()) return {};
    const QModelIndex index = IndexOf(node);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.index = index;
    option.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    option.icon = QIcon(images_->Image(image));
    option.decorationSize = iconSize();
    option.text = QString::fromStdString(Text(node));
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

std::string TVirtualStringTree::Text(PVirtualNode node) {
    std::string text;
    if (node && onGetText_) onGetText_(this, node, text);
    return text;
}

int TVirtualStringTree::ImageIndex(PVirtualNode node) {
    int index = -1;
    if (node && onGetImageIndex_) onGetImageIndex_(this, node, index);
    return index;
}

void TVirtualStringTree::SetImages(const TImageList* images) {
    images_ = images;
    if (images) setIconSize(QSize(images->Width(), images->Height()));
    viewport()->update();
}

void TVirtualStringTree::BeginUpdate() {
    if (updateCount_++ == 0) setUpdatesEnabled(false);
}

void TVirtualStringTree::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0) setUpdatesEnabled(true);
}

// --- Check boxes -------------------------------------------------------------

void TVirtualStringTree::SetCheckBoxes(bool value) {
    if (checkBoxes_ == value) return;
    checkBoxes_ = value;
    viewport()->update();
}

TCheckState TVirtualStringTree::CheckState(PVirtualNode node) {
    return node ? node->check : csUncheckedNormal;
}

void TVirtualStringTree::SetCheckState(PVirtualNode node, TCheckState state) {
    if (!node || node == root_.get()) return;
    // The node and every descendant.
    std::vector<TVirtualNode*> stack{node};
    while (!stack.empty()) {
        TVirtualNode* current = stack.back();
        stack.pop_back();
        if (current->check != state) {
            current->check = state;
            model_->NodeChanged(current);
        }
        for (const auto& child : current->children)
            stack.push_back(child.get());
    }
    // Each ancestor from its children; the invisible root keeps the top level independent.
    for (TVirtualNode* parentNode = node->parent; parentNode && parentNode != root_.get();
         parentNode = parentNode->parent) {
        const auto& children = parentNode->children;
        const bool all = std::all_of(children.begin(), children.end(),
                                     [](const auto& child) { return child->check == csCheckedNormal; });
        const bool none = std::all_of(children.begin(), children.end(),
                                      [](const auto& child) { return child->check == csUncheckedNormal; });
        const TCheckState derived = all ? csCheckedNormal : none ? csUncheckedNormal : csMixedNormal;
        if (parentNode->check == derived) continue;
        parentNode->check = derived;
        model_->NodeChanged(parentNode);
    }
    if (onChecked_) onChecked_(this, node);
}

// --- Focus -----------------------------------------------------------------------

bool TVirtualStringTree::DoFocusChanging(PVirtualNode oldNode, PVirtualNode newNode) {
    bool allowed = true;
    if (onFocusChanging_) onFocusChanging_(this, oldNode, newNode, allowed);
    return allowed;
}

void TVirtualStringTree::DoFocusChanged(PVirtualNode node) {
    if (onFocusChanged_) onFocusChanged_(this, node);
}

void TVirtualStringTree::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    PVirtualNode const node = NodeAt(pos);
    // A click on the expansion button does not move the focus.
    const bool onButton = node && pos.x() < visualRect(IndexOf(node)).left();
    if (node && !onButton && node != FocusedNode()) {
        if (!DoFocusChanging(FocusedNode(), node)) {
            event->accept();
            return;
        }
        grantedNode_ = node;
        QTreeView::mousePressEvent(event);
        grantedNode_ = nullptr;
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TVirtualStringTree::keyPressEvent(QKeyEvent* event) {
    focusRefused_ = false;
    QTreeView::keyPressEvent(event);
    focusRefused_ = false;
}

void TVirtualStringTree::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (focusRefused_) return;
    QTreeView::setSelection(rect, command);
}

void TVirtualStringTree::contextMenuEvent(QContextMenuEvent* event) {
    if (!popupMenu_) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    popupMenu_->popup(event->globalPos());
    event->accept();
}

// --- Editing -----------------------------------------------------------------------

bool TVirtualStringTree::EditNode(PVirtualNode node) {
    if (!node || !editable_ || IsEditing()) return false;
    bool allowed = true;
    if (onEditing_) onEditing_(this, node, allowed);
    if (!allowed) return false;
    const QModelIndex index = IndexOf(node);
    scrollTo(index);
    editedNode_ = node;
    if (!edit(index, QAbstractItemView::AllEditTriggers, nullptr)) {
        editedNode_ = nullptr;
        DoEditEnd(node, false);
        return false;
    }
    return true;
}

bool TVirtualStringTree::IsEditing() const {
    return editedNode_ != nullptr && editor_ != nullptr;
}

void TVirtualStringTree::EndEditNode() {
    if (!IsEditing()) return;
    commitData(editor_);
    closeEditor(editor_, QAbstractItemDelegate::NoHint);
}

void TVirtualStringTree::CancelEditNode() {
    if (!IsEditing()) return;
    closeEditor(editor_, QAbstractItemDelegate::RevertModelCache);
}

void TVirtualStringTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    PVirtualNode const node = editedNode_;
    const bool ours = editor == editor_;
    QTreeView::closeEditor(editor, hint);
    if (!ours) return;
    editedNode_ = nullptr;
    editor_ = nullptr;
    if (node) DoEditEnd(node, hint != QAbstractItemDelegate::RevertModelCache);
}

void TVirtualStringTree::DoEditEnd(PVirtualNode node, bool accepted) {
    const TNodeEvent& handler = accepted ? onEdited_ : onEditCancelled_;
    if (handler) handler(this, node);
}

// --- Dragging ----------------------------------------------------------------------

QString TVirtualStringTree::DragFormat() {
    return QStringLiteral("application/x-korvo-virtual-tree-node");
}

bool TVirtualStringTree::BeginNodeDrag(PVirtualNode node) {
    if (!node) return false;
    bool allowed = false;
    if (onDragAllowed_) onDragAllowed_(this, node, allowed);
    if (!allowed) return false;
    dragSource_ = node;
    return true;
}

void TVirtualStringTree::EndNodeDrag() {
    dragSource_ = nullptr;
    SetDropMark(nullptr, dmNowhere);
}

TDropMode TVirtualStringTree::DropModeAt(PVirtualNode node, const QPoint& viewportPos) const {
    if (!node) return dmNowhere;
    const QRect rect = NodeRect(node);
    const int quarter = std::max(1, rect.height() / 4);
    if (viewportPos.y() < rect.top() + quarter) return dmAbove;
    if (viewportPos.y() > rect.bottom() - quarter) return dmBelow;
    return dmOnNode;
}

void TVirtualStringTree::startDrag(Qt::DropActions) {
    if (!BeginNodeDrag(FocusedNode())) return;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(DragFormat(), QByteArray());
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
    EndNodeDrag();
}

bool TVirtualStringTree::DragTargetAt(const QDropEvent* event, PVirtualNode& target, TDropMode& mode) const {
    if (!dragSource_ || !event->mimeData() || !event->mimeData()->hasFormat(DragFormat())) return false;
    const QPoint pos = event->position().toPoint();
    target = NodeAt(pos);
    mode = DropModeAt(target, pos);
    return true;
}

void TVirtualStringTree::dragEnterEvent(QDragEnterEvent* event) {
    PVirtualNode target = nullptr;
    TDropMode mode = dmNowhere;
    if (!DragTargetAt(event, target, mode)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TVirtualStringTree::dragMoveEvent(QDragMoveEvent* event) {
    PVirtualNode target = nullptr;
    TDropMode mode = dmNowhere;
    if (!DragTargetAt(event, target, mode)) {
        event->ignore();
        return;
    }
    // The view's own handling expands a hovered node and scrolls near the edges.
    QTreeView::dragMoveEvent(event);
    const bool accept = target && DoDragOver(dragSource_, target, mode);
    SetDropMark(accept ? target : nullptr, accept ? mode : dmNowhere);
    if (!accept) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TVirtualStringTree::dragLeaveEvent(QDragLeaveEvent* event) {
    SetDropMark(nullptr, dmNowhere);
    QTreeView::dragLeaveEvent(event);
}

void TVirtualStringTree::dropEvent(QDropEvent* event) {
    PVirtualNode target = nullptr;
    TDropMode mode = dmNowhere;
    SetDropMark(nullptr, dmNowhere);
    stopAutoScroll();
    if (!DragTargetAt(event, target, mode) || !target || !DoDragOver(dragSource_, target, mode)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    DoDragDrop(dragSource_, target, mode);
}

bool TVirtualStringTree::DoDragOver(PVirtualNode source, PVirtualNode target, TDropMode mode) {
    bool accept = false;
    if (onDragOver_) onDragOver_(this, source, target, mode, accept);
    return accept;
}

void TVirtualStringTree::DoDragDrop(PVirtualNode source, PVirtualNode target, TDropMode mode) {
    if (onDragDrop_) onDragDrop_(this, source, target, mode);
}

void TVirtualStringTree::SetDropMark(PVirtualNode target, TDropMode mode) {
    if (dropTarget_ == target && dropMode_ == mode) return;
    dropTarget_ = target;
    dropMode_ = mode;
    viewport()->update();
}

void TVirtualStringTree::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    if (!dropTarget_ || dropMode_ == dmNowhere) return;
    // The insert mark: a line above or below the target's row, or a frame around it.
    const QRect rect = NodeRect(dropTarget_);
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    switch (dropMode_) {
    case dmAbove:
        painter.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
        break;
    case dmBelow:
        painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
        break;
    default:
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        break;
    }
}

} // namespace korvo
