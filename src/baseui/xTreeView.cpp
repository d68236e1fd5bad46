// The tree view with check boxes (see the header). Invariants: while check
// boxes are on, the state image list holds "UNCHECKED" (index 0, never
// shown), "UNCHECKED", "CHECKED", "INDETERMINATE", and every node of the tree
// has a state index from 1 to 3; while they are off, every node has 0 and
// the list is empty. The delegate and the hit test share one layout of a
// node's first cell.
#include "baseui/xTreeView.h"

#include <QCursor>
#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/SystemMetrics.h"

namespace korvo {

// Draws the state image and the node's image before the text of column 0.
class TXTreeViewDelegate final : public QStyledItemDelegate {
public:
    explicit TXTreeViewDelegate(TXCustomTreeView* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QTreeWidgetItem* node = index.column() == 0 ? tree_->itemFromIndex(index) : nullptr;
        if (!node) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const TXCustomTreeView::TNodeLayout layout = tree_->LayoutOf(node, option.rect);
        if (!layout.stateIcon.isEmpty())
            tree_->stateImages_.Draw(*painter, layout.stateIcon.left(), layout.stateIcon.top(), NodeStateIndex(node));
        if (!layout.icon.isEmpty()) {
            const QVariant selectedImage = node->data(0, TreeSelectedIndexRole);
            const QVariant image = node->isSelected() && selectedImage.isValid() ? selectedImage
                                                                                 : node->data(0, TreeImageIndexRole);
            tree_->images_->Draw(*painter, layout.icon.left(), layout.icon.top(), image.toInt());
        }
        QStyleOptionViewItem textOption = option;
        textOption.rect.setLeft(layout.textLeft);
        QStyledItemDelegate::paint(painter, textOption, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QTreeWidgetItem* node = index.column() == 0 ? tree_->itemFromIndex(index) : nullptr;
        if (!node) return size;
        const TXCustomTreeView::TNodeLayout layout = tree_->LayoutOf(node, QRect(0, 0, 0, size.height()));
        size.rwidth() += layout.textLeft;
        size.setHeight(std::max({size.height(), layout.stateIcon.height(), layout.icon.height()}));
        return size;
    }

private:
    TXCustomTreeView* tree_;
};

// --- Node helpers ------------------------------------------------------------

namespace {

TXCustomTreeView* XTreeOfNode(const QTreeWidgetItem* node) {
    return node ? qobject_cast<TXCustomTreeView*>(node->treeWidget()) : nullptr;
}

void SetXTreeStateDown(QTreeWidgetItem* node, int stateIndex) {
    SetNodeStateIndex(node, stateIndex);
    for (int i = 0; i < node->childCount(); ++i)
        SetXTreeStateDown(node->child(i), stateIndex);
}

// New nodes (and nodes below them) without a state start unchecked.
void UncheckXTreeNewNodes(QTreeWidgetItem* node) {
    if (NodeStateIndex(node) == NODE_STATE_NONE) SetNodeStateIndex(node, NODE_UNCHECKED);
    for (int i = 0; i < node->childCount(); ++i)
        UncheckXTreeNewNodes(node->child(i));
}

void SetXTreeIndeterminateUp(QTreeWidgetItem* node) {
    for (; node; node = node->parent())
        SetNodeStateIndex(node, NODE_INDETERMINATE);
}

} // namespace

int NodeStateIndex(const QTreeWidgetItem* node) {
    return node ? node->data(0, TreeStateIndexRole).toInt() : NODE_STATE_NONE;
}

void SetNodeStateIndex(QTreeWidgetItem* node, int stateIndex) {
    if (node && NodeStateIndex(node) != stateIndex) node->setData(0, TreeStateIndexRole, stateIndex);
}

int GetNodeCheckState(const QTreeWidgetItem* node) {
    const TXCustomTreeView* tree = XTreeOfNode(node);
    if (!tree || tree->Checkboxes() == cbmNone) return NODE_INDETERMINATE;
    const int stateIndex = NodeStateIndex(node);
    return stateIndex == NODE_UNCHECKED || stateIndex == NODE_CHECKED ? stateIndex : NODE_INDETERMINATE;
}

void SetNodeCheckState(QTreeWidgetItem* node, int state) {
    const TXCustomTreeView* tree = XTreeOfNode(node);
    if (!tree || tree->Checkboxes() == cbmNone || state == GetNodeCheckState(node)) return;
    const bool hierarchical = tree->Checkboxes() == cbmHierarchical;
    TXCustomTreeView::SetNodeState(nullptr, node, state, hierarchical, false);
    if (hierarchical) TXCustomTreeView::UpdateParentState(node->parent());
}

void SetNodeBold(QTreeWidgetItem* node, bool bold) {
    if (!node) return;
    QFont font = node->font(0);
    font.setBold(bold);
    node->setFont(0, font);
}

void SetNodeImage(QTreeWidgetItem* node, int index) {
    if (!node) return;
    node->setData(0, TreeImageIndexRole, index);
    node->setData(0, TreeSelectedIndexRole, index);
}

void SetAllNodeStates(QTreeWidget* tree, int stateIndex) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        SetXTreeStateDown(tree->topLevelItem(i), stateIndex);
}

QString WrapTextToWidth(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// --- TXCustomTreeView --------------------------------------------------------

TXCustomTreeView::TXCustomTreeView(QWidget* parent) : QTreeWidget(parent) {
    setItemDelegate(new TXTreeViewDelegate(this));
    setHeaderHidden(true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) { NodesInserted(parent, first, last); });
}

TXCustomTreeView::~TXCustomTreeView() = default;

void TXCustomTreeView::SetCheckboxes(TCheckboxesMode mode) {
    if (mode == checkboxes_) return;
    if (mode != cbmNone) {
        stateImages_.Clear();
        const QColor mask(0x80, 0x80, 0x00);
        for (const char* name : {"UNCHECKED", "UNCHECKED", "CHECKED", "INDETERMINATE"})
            stateImages_.AddMasked(LoadBitmapResource(name), mask);
        SetAllNodeStates(this, NODE_UNCHECKED);
    } else {
        SetAllNodeStates(this, NODE_STATE_NONE);
        stateImages_.Clear();
    }
    checkboxes_ = mode;
    doItemsLayout();
    viewport()->update();
}

void TXCustomTreeView::SetImages(const TImageList* images) {
    images_ = images;
    doItemsLayout();
    viewport()->update();
}

QTreeWidgetItem* TXCustomTreeView::CreateNode() {
    TTreeNodeClass nodeClass = [] { return new TXTreeNode; };
    if (onCreateNodeClass_) onCreateNodeClass_(this, nodeClass);
    return nodeClass ? nodeClass() : new TXTreeNode;
}

QTreeWidgetItem* TXCustomTreeView::AddNode(QTreeWidgetItem* parent, const std::string& text) {
    QTreeWidgetItem* node = CreateNode();
    node->setText(0, QString::fromStdString(text));
    if (parent)
        parent->addChild(node);
    else
        addTopLevelItem(node);
    return node;
}

QTreeWidgetItem* TXCustomTreeView::Selected() const {
    if (QTreeWidgetItem* current = currentItem(); current && current->isSelected()) return current;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

int TXCustomTreeView::GetCheckState(const QTreeWidgetItem* node) const {
    if (!node || checkboxes_ == cbmNone) return NODE_INDETERMINATE;
    return GetNodeCheckState(node);
}

void TXCustomTreeView::SetCheckState(QTreeWidgetItem* node, int state) {
    KORVO_ASSERT_MSG(checkboxes_ != cbmNone, "Invalid use XTreeView, checkboxes disabled");
    if (!node) return;
    const bool hierarchical = checkboxes_ == cbmHierarchical;
    SetNodeState(this, node, state, hierarchical, true);
    if (hierarchical) UpdateParentState(node->parent());
}

void TXCustomTreeView::SetNodeState(TXCustomTreeView* tree, QTreeWidgetItem* node, int state, bool recursive,
                                    bool notify) {
    if (!node) return;
    bool canCheck = true;
    if (state != NODE_INDETERMINATE && tree && tree->onNodeCanCheck_)
        tree->onNodeCanCheck_(tree, node, state == NODE_CHECKED, canCheck);
    if (!canCheck) return;
    if (tree && state != NODE_INDETERMINATE && notify && tree->onNodeChecking_)
        tree->onNodeChecking_(tree, node, state == NODE_CHECKED);
    SetNodeStateIndex(node, state);
    const bool announce = tree && notify;
    try {
        if (recursive)
            for (int i = 0; i < node->childCount(); ++i)
                SetNodeState(tree, node->child(i), state, true, notify);
    } catch (...) {
        if (announce && tree->onNodeChecked_) tree->onNodeChecked_(tree, node);
        throw;
    }
    if (announce && tree->onNodeChecked_) tree->onNodeChecked_(tree, node);
}

void TXCustomTreeView::UpdateParentState(QTreeWidgetItem* node) {
    for (; node; node = node->parent()) {
        bool unchecked = false;
        bool checked = false;
        for (int i = 0; i < node->childCount(); ++i) {
            const int stateIndex = NodeStateIndex(node->child(i));
            unchecked = unchecked || stateIndex == NODE_UNCHECKED || stateIndex == NODE_INDETERMINATE;
            checked = checked || stateIndex == NODE_CHECKED || stateIndex == NODE_INDETERMINATE;
            if (unchecked && checked) {
                SetXTreeIndeterminateUp(node);
                return;
            }
        }
        SetNodeStateIndex(node, checked ? NODE_CHECKED : NODE_UNCHECKED);
    }
}

TXCustomTreeView::TNodeLayout TXCustomTreeView::LayoutOf(const QTreeWidgetItem* node, const QRect& cell) const {
    TNodeLayout layout{cell, {}, {}, cell.left()};
    const auto centred = [&cell](int left, int width, int height) {
        return QRect(left, cell.top() + (cell.height() - height) / 2, width, height);
    };
    if (checkboxes_ != cbmNone && stateImages_.Count() > 0) {
        layout.stateIcon = centred(layout.textLeft, stateImages_.Width(), stateImages_.Height());
        layout.textLeft += stateImages_.Width();
    }
    const QVariant image = node->data(0, TreeImageIndexRole);
    if (images_ && image.isValid() && image.toInt() >= 0) {
        layout.icon = centred(layout.textLeft, images_->Width(), images_->Height());
        layout.textLeft += images_->Width();
    }
    return layout;
}

QRect TXCustomTreeView::StateIconRect(const QTreeWidgetItem* node) const {
    return node ? LayoutOf(node, visualItemRect(node)).stateIcon : QRect();
}

QRect TXCustomTreeView::IconRect(const QTreeWidgetItem* node) const {
    return node ? LayoutOf(node, visualItemRect(node)).icon : QRect();
}

QRect TXCustomTreeView::TextRect(const QTreeWidgetItem* node) const {
    if (!node) return {};
    const TNodeLayout layout = LayoutOf(node, visualItemRect(node));
    QRect text = layout.cell;
    text.setLeft(layout.textLeft);
    return text;
}

THitTest TXCustomTreeView::GetHitTestInfoAt(const QPoint& point) const {
    const QTreeWidgetItem* node = itemAt(point);
    if (!node) return htNowhere;
    const TNodeLayout layout = LayoutOf(node, visualItemRect(node));
    if (point.x() < layout.cell.left()) return htOnIndent;
    if (layout.stateIcon.contains(point)) return htOnStateIcon;
    if (layout.icon.contains(point)) return htOnIcon;
    return htOnLabel;
}

void TXCustomTreeView::NodesInserted(const QModelIndex& parent, int first, int last) {
    for (int row = first; row <= last; ++row) {
        QTreeWidgetItem* node = itemFromIndex(model()->index(row, 0, parent));
        if (!node) continue;
        if (checkboxes_ != cbmNone) {
            UncheckXTreeNewNodes(node);
            if (checkboxes_ == cbmHierarchical) UpdateParentState(node->parent());
        }
        if (onAddition_) NodeAdded(node);
    }
}

void TXCustomTreeView::NodeAdded(QTreeWidgetItem* node) {
    onAddition_(this, node);
    for (int i = 0; i < node->childCount(); ++i)
        NodeAdded(node->child(i));
}

void TXCustomTreeView::DoStartDrag() {
    QDrag* supplied = nullptr;
    if (onStartDrag_) onStartDrag_(this, supplied);
    if (supplied) {
        dragObject_ = supplied;
        return;
    }
    const QModelIndexList indexes = selectedIndexes();
    QMimeData* data = indexes.isEmpty() ? nullptr : model()->mimeData(indexes);
    if (!data) return;
    dragObject_ = new QDrag(this);
    dragObject_->setMimeData(data);
    if (const QTreeWidgetItem* node = currentItem()) {
        const QRect rect = visualItemRect(node);
        dragObject_->setPixmap(viewport()->grab(rect));
        dragObject_->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
    }
}

void TXCustomTreeView::DoEndDrag(QObject* target) {
    if (onEndDrag_) onEndDrag_(this, target);
    delete dragObject_.data();
}

void TXCustomTreeView::startDrag(Qt::DropActions supportedActions) {
    DoStartDrag();
    QObject* target = nullptr;
    if (dragObject_) {
        QPointer<QDrag> drag = dragObject_;
        drag->exec(supportedActions, defaultDropAction());
        if (drag) target = drag->target();
    }
    DoEndDrag(target);
}

void TXCustomTreeView::DoShiftStateChanged() {
    if (onShiftStateChanged_) onShiftStateChanged_(this);
}

void TXCustomTreeView::DoIconClick(QTreeWidgetItem* node, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                                   int y) {
    if (onIconClick_) onIconClick_(this, node, button, shift, x, y);
}

void TXCustomTreeView::DoMouseOverIcon(QTreeWidgetItem* node, Qt::KeyboardModifiers shift, int x, int y) {
    if (onMouseOverIcon_) onMouseOverIcon_(this, node, shift, x, y);
}

void TXCustomTreeView::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    QTreeWidgetItem* node = itemAt(point);
    // A right click selects the node under the mouse.
    if (node && event->button() == Qt::RightButton) setCurrentItem(node);
    QTreeWidget::mousePressEvent(event);
    if (!node) return;
    const THitTest hit = GetHitTestInfoAt(point);
    if (hit == htOnIcon) DoIconClick(node, event->button(), event->modifiers(), point.x(), point.y());
    if (checkboxes_ != cbmNone && hit == htOnStateIcon)
        SetCheckState(node, GetNodeCheckState(node) == NODE_CHECKED ? NODE_UNCHECKED : NODE_CHECKED);
}

void TXCustomTreeView::mouseMoveEvent(QMouseEvent* event) {
    QTreeWidget::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    QTreeWidgetItem* node = itemAt(point);
    const THitTest hit = node ? GetHitTestInfoAt(point) : htNowhere;
    if (checkboxes_ != cbmNone) {
        if (hit == htOnStateIcon)
            viewport()->setCursor(Qt::PointingHandCursor);
        else
            viewport()->unsetCursor();
    }
    DoMouseOverIcon(hit == htOnIcon ? node : nullptr, event->modifiers(), point.x(), point.y());
}

void TXCustomTreeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift) {
        QTreeWidget::keyPressEvent(event);
        if (!event->isAutoRepeat()) DoShiftStateChanged();
        return;
    }
    const QString text = event->text();
    if (text.size() == 1 && text[0].isPrint()) {
        char16_t key = text[0].unicode();
        if (checkboxes_ != cbmNone && key == u' ') {
            if (QTreeWidgetItem* node = Selected()) {
                SetCheckState(node, GetNodeCheckState(node) == NODE_CHECKED ? NODE_UNCHECKED : NODE_CHECKED);
                key = 0;
            }
        }
        if (onKeyPress_) onKeyPress_(this, key);
        if (key == 0) {
            event->accept();
            return;
        }
    }
    QTreeWidget::keyPressEvent(event);
}

void TXCustomTreeView::keyReleaseEvent(QKeyEvent* event) {
    QTreeWidget::keyReleaseEvent(event);
    if (event->key() == Qt::Key_Shift && !event->isAutoRepeat()) DoShiftStateChanged();
}

bool TXCustomTreeView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && onInfoTip_) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (QTreeWidgetItem* node = itemAt(help->pos())) {
            std::string text = node->text(0).toStdString();
            onInfoTip_(this, node, text);
            const QRect textRect = TextRect(node);
            const QPoint at = viewport()->mapToGlobal(textRect.topLeft()) +
                              QPoint(GetSystemMetrics(SM_CXCURSOR), GetSystemMetrics(SM_CYCURSOR));
            // No wider than the tree's client area.
            const QString tip = WrapTextToWidth(QString::fromStdString(text), QToolTip::font(), viewport()->width());
            QToolTip::showText(at, tip, viewport(), textRect);
            return true;
        }
    }
    return QTreeWidget::viewportEvent(event);
}

void TXCustomTreeView::showEvent(QShowEvent* event) {
    QTreeWidget::showEvent(event);
    if (windowCreated_) return;
    windowCreated_ = true;
    if (onAfterCreateWnd_) onAfterCreateWnd_(this);
}

} // namespace korvo
