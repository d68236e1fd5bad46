// The search-in-tree dialog and its two sources.
//
// The dialog reads the searched tree once into its own item copy (Root);
// filtering and listing work on that copy only, so typing never touches the
// searched tree. The list's node data point into the copy.
#include "scripting/SelectInTreeView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/AClasses.h"
#include "baseui/ImageLists.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "baseui/xTreeView.h"
#include "platform/SysUtils.h"
#include "scripting/ObjectBrowsers.h"

namespace korvo {

namespace {

// Lets the user find a node of a tree by typed words and hands back that tree's own pointer.
// RunTreeSearchDialog passes a source to TSearchInTreeForm, whose Init reads it recursively,
// places the starting text and calls ApplyFilter; later typing reaches ApplyFilter through
// FilterChanged and the timer. ApplyFilter first marks the copied items, then rebuilds the list
// from the marks, and GetFoundNode turns the focused list node back into the source's pointer. The
// two Find functions wrap their tree in a source, run the dialog, then expand to and select the
// result.
bool NodeAllowed(void* node, const TTreeNodeFilter& filter) {
    return node && (!filter || filter(node));
}

} // namespace

// --- TTreeViewSearchSource ------------------------------------------------------------

TTreeViewSearchSource::TTreeViewSearchSource(QTreeWidget* treeView, TTreeNodeFilter filter,
                                             const TImageList* images)
    : images_(images), filter_(std::move(filter)) {
    // A tree that is empty now leaves items_ null for good, even if it gains items later:
    // GetChildCount then gives 0 for the root and GetChildNode refuses it. The QPointer also turns
    // null when the tree is destroyed.
    if (treeView && treeView->topLevelItemCount() > 0) items_ = treeView;
}

std::string TTreeViewSearchSource::GetNodeText(void* node) {
    return node ? static_cast<QTreeWidgetItem*>(node)->text(0).toStdString() : std::string();
}

int TTreeViewSearchSource::GetNodeImageIndex(void* node) {
    if (!node) return -1;
    const QVariant image = static_cast<QTreeWidgetItem*>(node)->data(0, TreeImageIndexRole);
    // An item without this role gives an invalid QVariant; toInt would turn it into 0, a real
    // image index, so it becomes -1 instead.
    return image.isValid() ? image.toInt() : -1;
}

void* TTreeViewSearchSource::GetChildNode(void* parent, int index) {
    KORVO_ASSERT_MSG(parent || items_, "Invalid params");
    KORVO_ASSERT_MSG(index >= 0, "Invalid index");
    // Below the root the range is left to Qt, whose child() gives nullptr past the end. The top
    // level is checked here: index 3 of 3 items raises with both numbers in the text.
    if (parent) return static_cast<QTreeWidgetItem*>(parent)->child(index);
    const int count = items_->topLevelItemCount();
    if (index >= count) throw EListError(Format("Index \"%d\" out of bounds \"%d\"", {index, count}));
    return items_->topLevelItem(index);
}

int TTreeViewSearchSource::GetChildCount(void* parent) {
    if (parent) return static_cast<QTreeWidgetItem*>(parent)->childCount();
    return items_ ? items_->topLevelItemCount() : 0;
}

bool TTreeViewSearchSource::CanMatch(void* node) {
    return NodeAllowed(node, filter_);
}

// --- TVirtualTreeViewSearchSource -------------------------------------------------------

TVirtualTreeViewSearchSource::TVirtualTreeViewSearchSource(TVirtualStringTree* tree, TTreeNodeFilter filter,
                                                           const TImageList* images)
    : images_(images), tree_(tree), filter_(std::move(filter)) {}

std::string TVirtualTreeViewSearchSource::GetNodeText(void* node) {
    return tree_ && node ? tree_->Text(static_cast<PVirtualNode>(node)) : std::string();
}

int TVirtualTreeViewSearchSource::GetNodeImageIndex(void* node) {
    return tree_ && node ? tree_->ImageIndex(static_cast<PVirtualNode>(node)) : -1;
}

// GetChildCount and GetChildNode both come through here, so a loop over one parent reads its
// children once. Only the last parent is held: asking for another refills the cache.
void TVirtualTreeViewSearchSource::CacheChildren(void* parent) {
    // The cache starts invalid: nullptr is the root, not "nothing cached".
    if (cacheValid_ && parent == cachedParent_) return;
    cachedParent_ = parent;
    cacheValid_ = true;
    cachedCount_ = 0;
    if (!tree_) return;
    auto* const parentNode = static_cast<PVirtualNode>(parent);
    for (int i = 0; i < tree_->ChildCount(parentNode); ++i) {
        // Slots left by an earlier parent are overwritten, and the vector grows only when they run
        // out: after a parent with 3 children, one with 1 child writes slot 0, leaves the size at
        // 3 and sets cachedCount_ to 1.
        if (cachedCount_ == static_cast<int>(cache_.size())) cache_.resize(cache_.size() + 1);
        cache_[cachedCount_++] = tree_->Child(parentNode, i);
    }
}

void* TVirtualTreeViewSearchSource::GetChildNode(void* parent, int index) {
    CacheChildren(parent);
    if (index < 0 || index >= static_cast<int>(cache_.size())) throw ERangeError("Range check error");
    return cache_[index];
}

int TVirtualTreeViewSearchSource::GetChildCount(void* parent) {
    CacheChildren(parent);
    return cachedCount_;
}

bool TVirtualTreeViewSearchSource::CanMatch(void* node) {
    return NodeAllowed(node, filter_);
}

// --- TSearchInTreeForm ---------------------------------------------------------------------

TSearchInTreeForm::TSearchInTreeForm(QWidget* parent) : TExForm(parent), root_(std::make_unique<TNode>()) {
    setWindowTitle(QStringLiteral("Поиск"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    objectTreeBar_ = new QWidget(this);
    auto* treeLayout = new QVBoxLayout(objectTreeBar_);
    treeLayout->setContentsMargins(8, 8, 8, 8);
    searchTree_ = new TVirtualStringTree(objectTreeBar_);
    searchTree_->setObjectName(QStringLiteral("SearchTree"));
    treeLayout->addWidget(searchTree_);
    layout->addWidget(objectTreeBar_, 1);

    buttonBar_ = new QWidget(this);
    buttonBar_->setFixedHeight(35);
    auto* buttons = new QHBoxLayout(buttonBar_);
    buttons->setContentsMargins(8, 4, 8, 4);
    filterLabel_ = new QLabel(QStringLiteral("Фильтр:"), buttonBar_);
    filter_ = new QLineEdit(buttonBar_);
    filter_->setObjectName(QStringLiteral("Filter"));
    filterLabel_->setBuddy(filter_);
    ok_ = new QPushButton(QStringLiteral("ОК"), buttonBar_);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Отмена"), buttonBar_);
    buttons->addWidget(filterLabel_);
    buttons->addWidget(filter_, 1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addWidget(buttonBar_);

    timer_ = new QTimer(this);
    timer_->setInterval(100);
    timer_->setSingleShot(true);

    // The list nodes carry just a TNode pointer; these three callbacks supply text, image and
    // boldness from it.
    searchTree_->SetOnGetText([](TVirtualStringTree*, PVirtualNode node, std::string& text) {
        if (const TNode* item = NodeItem(node)) text = item->Text;
    });
    searchTree_->SetOnGetImageIndex([](TVirtualStringTree*, PVirtualNode node, int& index) {
        if (const TNode* item = NodeItem(node)) index = item->ImageIndex;
    });
    searchTree_->SetOnGetBold([](TVirtualStringTree*, PVirtualNode node, bool& bold) {
        const TNode* item = NodeItem(node);
        // Bold tells the matches from ancestors listed just to show the path to them.
        bold = item && item->Matches;
    });
    connect(filter_, &QLineEdit::textChanged, this, [this] { FilterChanged(); });
    connect(timer_, &QTimer::timeout, this, [this] {
        timer_->stop();
        // GetFoundNode runs before ApplyFilter clears the list, and it yields a source pointer,
        // which survives the rebuild while the list nodes do not.
        ApplyFilter(GetFoundNode());
    });
    connect(ok_, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    filter_->installEventFilter(this);

    setSizeGripEnabled(true);
    resize(411, 313);
    setMinimumSize(276, 89);
    SetFormPosition(this, poMainFormCenter);
    filter_->setFocus(Qt::OtherFocusReason);
}

// root_ is a member, so it is destroyed before the base class deletes the child widgets; a list
// still filled would then point at freed items. Stopping the timer keeps a waiting filter pass
// from running meanwhile.
TSearchInTreeForm::~TSearchInTreeForm() {
    timer_->stop();
    // The list points into the item copy: empty it first.
    searchTree_->SetOnGetText(nullptr);
    searchTree_->Clear();
}

TSearchInTreeForm::TNode* TSearchInTreeForm::NodeItem(PVirtualNode node) {
    return static_cast<TNode*>(TVirtualStringTree::GetData(node));
}

void TSearchInTreeForm::ReadChildren(TNode& item) {
    const int count = source_->GetChildCount(item.SourceNode);
    for (int i = 0; i < count; ++i) {
        // The recursion below may have moved a one-parent cache, as in
        // TVirtualTreeViewSearchSource, to the child's own children. Passing the parent again each
        // time makes such a source refill it.
        void* const child = source_->GetChildNode(item.SourceNode, i);
        std::string text = source_->GetNodeText(child);
        const int image = source_->GetNodeImageIndex(child);
        // A refused child is dropped before the recursion, so its descendants are never read, even
        // those the filter would accept.
        if (!source_->CanMatch(child)) continue;
        auto node = std::make_unique<TNode>();
        node->Text = std::move(text);
        node->SourceNode = child;
        node->ImageIndex = image;
        // Taken before the move, which empties node. The item itself stays at its heap address
        // when Children reallocates, so this reference and the list's later pointers remain valid.
        TNode& added = *node;
        item.Children.push_back(std::move(node));
        ReadChildren(added);
    }
}

void TSearchInTreeForm::Init(ITreeSearchSource* source, void* startNode, const std::string& text) {
    InitBrowserTreeView(searchTree_, false);
    searchTree_->SetEditable(false);
    searchTree_->setDragEnabled(false);
    searchTree_->setAcceptDrops(false);
    // The list goes before the items its nodes point to, so Init can be called again on the same
    // form.
    searchTree_->Clear();
    root_->Children.clear();
    source_ = source;
    if (!source) return;
    searchTree_->SetImages(source->GetImages());
    ReadChildren(*root_);
    {
        // Unblocked, setText would emit textChanged and start the timer, and a second filter pass
        // would follow the direct ApplyFilter call below.
        const QSignalBlocker blocker(filter_);
        filter_->setText(QString::fromStdString(text));
    }
    // The caret goes after the text once the dialog runs, nothing selected.
    QMetaObject::invokeMethod(
        this,
        [edit = QPointer<QLineEdit>(filter_)] {
            if (!edit) return;
            edit->deselect();
            edit->setCursorPosition(static_cast<int>(edit->text().size()));
        },
        Qt::QueuedConnection);
    ApplyFilter(startNode);
}

void TSearchInTreeForm::ApplyFilter(void* keepNode) {
    const TWordsFilter words(filter_->text().toStdString());
    searchTree_->BeginUpdate();
    searchTree_->Clear();
    // With no words the list stays empty instead of showing the whole tree; GetFoundNode then
    // gives nullptr and OK only warns.
    if (words.Words().Count() > 0) {
        // Every item is visited, whatever its siblings give.
        std::function<bool(TNode&)> mark = [&](TNode& item) {
            bool childShown = false;
            for (const auto& child : item.Children)
                childShown = mark(*child) || childShown;
            // For the word "tax", a folder "rates" holding "tax" and "fee" ends up Shown but not
            // matching, "tax" gets both marks and "fee" neither.
            item.Matches = words.Matches(item.Text);
            item.Shown = item.Matches || childShown;
            return item.Shown;
        };
        for (const auto& child : root_->Children)
            mark(*child);

        PVirtualNode kept = nullptr;
        PVirtualNode firstMatch = nullptr;
        // Children are added before their parent is tested, so a matching
        // descendant is the first match before its matching ancestors.
        std::function<void(TNode&, PVirtualNode)> add = [&](TNode& item, PVirtualNode parent) {
            for (const auto& child : item.Children) {
                // A hidden item can be skipped with its whole subtree: any matching descendant
                // would have made it Shown.
                if (!child->Shown) continue;
                PVirtualNode const node = searchTree_->AddChild(parent, child.get());
                add(*child, node);
                // Compared by source pointer, since the list nodes are new on each pass. An item
                // that no longer passes the filter leaves kept null, and the first match takes the
                // focus.
                if (keepNode && child->SourceNode == keepNode) kept = node;
                if (!firstMatch && child->Matches) firstMatch = node;
                searchTree_->SetExpanded(node, true);
            }
        };
        add(*root_, nullptr);
        // An item is listed only if it or a descendant matches, so a filled list has a firstMatch;
        // the last choice is reached only when nothing was listed.
        SelectTreeNode(searchTree_, kept ? kept : firstMatch ? firstMatch : searchTree_->FirstChild(nullptr));
    }
    searchTree_->EndUpdate();
}

void* TSearchInTreeForm::GetFoundNode() const {
    const TNode* item = NodeItem(searchTree_->FocusedNode());
    return item ? item->SourceNode : nullptr;
}

void TSearchInTreeForm::FilterChanged() {
    // Each change restarts the wait, so fast typing filters once: with the 100 ms interval,
    // changes at 0, 60 and 120 ms give one pass at about 220 ms. An interval of 0 filters at once,
    // without the event loop.
    timer_->stop();
    if (timer_->interval() == 0) {
        ApplyFilter(GetFoundNode());
        return;
    }
    timer_->start();
}

void TSearchInTreeForm::OkClick() {
    // The dialog closes with mrOk only while an item is focused, so RunTreeSearchDialog gets a
    // node for that result. Otherwise no modal result is set and the dialog stays open after the
    // warning.
    if (GetFoundNode()) {
        SetModalResult(mrOk);
        return;
    }
    AppMessageBox("ВНИМАНИЕ! Необходимо выбрать элемент.", MB_OK | MB_ICONWARNING);
}

bool TSearchInTreeForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filter_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // These four keys move through the list while the filter keeps the focus. sendEvent
            // delivers before it returns, so a copy on the stack is enough; returning true keeps
            // the original from the edit.
            QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
            QCoreApplication::sendEvent(searchTree_, &copy);
            return true;
        }
        default:
            break;
        }
    }
    return TExForm::eventFilter(watched, event);
}

// --- Entry points ---------------------------------------------------------------------

void* RunTreeSearchDialog(ITreeSearchSource* source, void* startNode, const std::string& text) {
    // Holds the source for the run, whatever the dialog does with it.
    const ComPtr<ITreeSearchSource> held(source);
    TSearchInTreeForm form(DefaultOwnerWnd());
    form.Init(source, startNode, text);
    // The pointer is read while the form still exists, and it belongs to the searched tree, not to
    // the form's copy, so it stays usable after the form is gone.
    return form.ShowModal() == mrOk ? form.GetFoundNode() : nullptr;
}

QTreeWidgetItem* FindInVclTreeView(QTreeWidget* treeView, const TImageList* images, const std::string& text,
                                   TTreeNodeFilter filter) {
    if (!treeView) return nullptr;
    const ComPtr<ITreeSearchSource> source(new TTreeViewSearchSource(treeView, std::move(filter), images));
    // No start node is passed, so the first match gets the focus. The dialog holds raw item
    // pointers, so the tree's items must outlive its run.
    auto* const node = static_cast<QTreeWidgetItem*>(RunTreeSearchDialog(source.Get(), nullptr, text));
    if (!node) return nullptr;
    // Only the ancestors are opened, which is enough to make the node visible; its own expansion
    // is left as it was.
    for (QTreeWidgetItem* parent = node->parent(); parent; parent = parent->parent())
        parent->setExpanded(true);
    treeView->setCurrentItem(node);
    node->setSelected(true);
    treeView->scrollToItem(node);
    return node;
}

PVirtualNode FindInTreeView(TVirtualStringTree* tree, const TImageList* images, const std::string& text,
                            TTreeNodeFilter filter) {
    if (!tree) return nullptr;
    const ComPtr<ITreeSearchSource> source(new TVirtualTreeViewSearchSource(tree, std::move(filter), images));
    auto* const node = static_cast<PVirtualNode>(RunTreeSearchDialog(source.Get(), nullptr, text));
    if (!node) return nullptr;
    // The walk starts at the parent and ends when NodeParent gives nullptr, so a top-level node
    // expands nothing.
    for (PVirtualNode parent = TVirtualStringTree::NodeParent(node); parent;
         parent = TVirtualStringTree::NodeParent(parent))
        tree->SetExpanded(parent, true);
    SelectTreeNode(tree, node);
    return node;
}

} // namespace korvo
