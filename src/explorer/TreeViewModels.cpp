// The tree view model: building nodes from data objects, computing which are
// shown, and keeping the control's items in line with the visible nodes.
#include "explorer/TreeViewModels.h"

#include <algorithm>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "baseui/xTreeView.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// The item role holding the bound node.
constexpr int TreeModelNodeRole = Qt::UserRole + 0x7A0;

// The list is emptied before any reference is dropped, so code that runs while a node is being
// released finds no half-freed list. Calling it again on the same list does nothing.
void FreeTreeNodes(std::vector<TTreeViewNode*>& nodes) {
    std::vector<TTreeViewNode*> taken;
    taken.swap(nodes);
    for (TTreeViewNode* node : taken) FreeRef(node);
}

// Erases the pointer only. The reference the list held passes to the caller, which must release
// it; RemoveObject does so with FreeRef. A node that isn't in the list is ignored.
void DetachTreeNode(std::vector<TTreeViewNode*>& list, TTreeViewNode* node) {
    const auto it = std::find(list.begin(), list.end(), node);
    if (it != list.end()) list.erase(it);
}

// The control's own update lock for a scope.
class TTreeControlUpdateLock {
public:
    // Calls the control directly and does not fire OnBeginUpdate, so under TXTreeViewControl the
    // model's updateCount_ stays as it was. IsUpdating() can therefore be false inside such a
    // scope, and ShowNode still sorts and paints what it adds.
    explicit TTreeControlUpdateLock(TTreeViewControl* control) : control_(control) { control_->BeginUpdate(); }
    ~TTreeControlUpdateLock() { control_->EndUpdate(); }
    TTreeControlUpdateLock(const TTreeControlUpdateLock&) = delete;
    TTreeControlUpdateLock& operator=(const TTreeControlUpdateLock&) = delete;

private:
    TTreeViewControl* control_;
};

} // namespace

// --- TTreeViewNode -------------------------------------------------------

TTreeViewNode::~TTreeViewNode() { FreeTreeNodes(children_); }

// OnChange captures the model, so it is cleared along with the children: a node kept alive by
// another reference no longer calls back.
void TTreeViewNode::ReleaseLinks() {
    OnChange = nullptr;
    FreeTreeNodes(children_);
}

// The new value is stored before OnChange runs, because the model's handler reads it back from the
// node to redraw the item. Setting the same value again fires nothing, which also stops a change
// from echoing between node and item.
void TTreeViewNode::SetExpanded(bool value) {
    if (expanded_ == value) return;
    expanded_ = value;
    if (OnChange) OnChange(this);
}

void TTreeViewNode::SetCheckState(uint8_t value) {
    if (checkState_ == value) return;
    checkState_ = value;
    if (OnChange) OnChange(this);
}

// --- filters ---------------------------------------------------------------

TGroupTreeViewFilter::~TGroupTreeViewFilter() { ReleaseLinks(); }

// The group takes over the member's single OnChange slot and passes its changes on as its own.
// Adding a member does not itself fire a change, so the shown nodes follow at the next refilter.
void TGroupTreeViewFilter::Add(TTreeViewFilter* filter) {
    AddRefObject(filter);
    filters_.push_back(filter);
    filter->OnChange = [this] { Changed(); };
}

// Each callback captures this group, and a member may live on through other references, so the
// callback is cut before the reference is dropped.
void TGroupTreeViewFilter::ReleaseLinks() {
    std::vector<TTreeViewFilter*> taken;
    taken.swap(filters_);
    for (TTreeViewFilter* filter : taken) {
        filter->OnChange = nullptr;
        ReleaseObject(filter);
    }
}

// own starts at NONE for each member, so one without an opinion does not undo an earlier match:
// MATCH then NONE gives MATCH, while MATCH then HIDE gives HIDE. An empty group gives NONE.
void TGroupTreeViewFilter::Check(TTreeViewNode* node, uint8_t& verdict) {
    verdict = TREE_VERDICT_NONE;
    for (TTreeViewFilter* filter : filters_) {
        uint8_t own = TREE_VERDICT_NONE;
        filter->Check(node, own);
        if (own == TREE_VERDICT_MATCH) verdict = TREE_VERDICT_MATCH;
        if (own == TREE_VERDICT_HIDE) {
            verdict = TREE_VERDICT_HIDE;
            return;
        }
    }
}

void TWordsTreeViewFilter::SetText(const std::string& text) {
    if (text == words_.Text()) return;
    words_.SetText(text);
    Changed();
}

// With no text every node gets NONE. ApplyVerdicts then shows the leaves, and through them all
// their ancestors, so an empty search shows the whole tree when this is the only filter.
void TWordsTreeViewFilter::Check(TTreeViewNode* node, uint8_t& verdict) {
    if (words_.Text().empty() || !node) {
        verdict = TREE_VERDICT_NONE;
        return;
    }
    verdict = words_.Matches(node->GetText()) ? TREE_VERDICT_MATCH : TREE_VERDICT_HIDE;
}

// --- TTreeViewModel --------------------------------------------------------

TTreeViewModel::TTreeViewModel(TTreeViewControl* control, TTreeViewFilter* filter, TTreeViewComparer* comparer) {
    TakeRef(control_, control);
    if (filter) {
        TakeRef(filter_, filter);
        filter_->OnChange = [this] { Refilter(); };
    }
    if (comparer) {
        TakeRef(comparer_, comparer);
        // New ordering rules change neither verdicts nor visibility, so sorting the existing items
        // is enough and no refilter is run.
        comparer_->OnChange = [this] {
            control_->BeginUpdate();
            SortAll();
            control_->EndUpdate();
        };
    }
    // These assignments replace whatever callbacks the control had, so a control can serve only
    // one model at a time.
    control_->OnBeginUpdate = [this] { DoBeginUpdate(); };
    control_->OnEndUpdate = [this] { DoEndUpdate(); };
    control_->OnCheck = [this](TTreeViewNode* node, uint8_t state) { DoCheck(node, state); };
}

TTreeViewModel::~TTreeViewModel() {
    index_.Clear();
    FreeTreeNodes(roots_);
    // All the callbacks capture this model, and the filter, comparer and control may outlive it
    // through other references. They are cleared before the references are released.
    if (comparer_) comparer_->OnChange = nullptr;
    if (filter_) filter_->OnChange = nullptr;
    control_->OnBeginUpdate = nullptr;
    control_->OnEndUpdate = nullptr;
    control_->OnCheck = nullptr;
    ReleaseRef(comparer_);
    ReleaseRef(filter_);
    ReleaseRef(control_);
}

void TTreeViewModel::BeginUpdate() {
    control_->BeginUpdate();
    if (control_->OnBeginUpdate) control_->OnBeginUpdate();
}

// The local guard lifts the control's lock after the callback has run, even when the callback
// throws. The refilter started by the outermost call thus happens while painting is still off.
void TTreeViewModel::EndUpdate() {
    struct TEndControlUpdate {
        TTreeViewControl* c;
        ~TEndControlUpdate() { c->EndUpdate(); }
    } end{control_};
    if (control_->OnEndUpdate) control_->OnEndUpdate();
}

void TTreeViewModel::DoBeginUpdate() { ++updateCount_; }

// Only the outermost end refilters: after two begins the first end lowers the count from 2 to 1,
// and the second runs Refilter and then sets it to 0. The count stays at 1 during Refilter, so
// ShowNode leaves out its own sorting and painting, which Refilter does once for the whole tree.
// The guard resets the count even if Refilter throws.
void TTreeViewModel::DoEndUpdate() {
    if (updateCount_ == 0) throw Exception("Ошибка: несоответствие инструкций BeginUpdate и EndUpdate");
    if (updateCount_ == 1) {
        struct TLowerCount {
            int& n;
            ~TLowerCount() { n = 0; }
        } lower{updateCount_};
        Refilter();
        return;
    }
    --updateCount_;
}

void TTreeViewModel::Clear() {
    index_.Clear();
    control_->Clear();
    // Clearing the control has destroyed the items, so every handle now points at nothing. The
    // handles are reset before the nodes are released, since a node may live on through another
    // reference.
    std::function<void(TTreeViewNode*)> unbind = [&](TTreeViewNode* n) {
        n->Handle = nullptr;
        for (TTreeViewNode* c : n->children_) unbind(c);
    };
    for (TTreeViewNode* r : roots_) unbind(r);
    FreeTreeNodes(roots_);
}

TTreeViewNode* TTreeViewModel::FindNode(TObject* data) const {
    if (!data) return nullptr;
    return static_cast<TTreeViewNode*>(index_.Find(reinterpret_cast<intptr_t>(data)));
}

// Builds the whole subtree depth first. The reference added here is the one the parent's list or
// roots_ will own. Neither the index nor an existing list is touched yet, so if reading the
// children throws, the partial subtree is released and the model stays as it was.
TTreeViewNode* TTreeViewModel::BuildNode(TObject* data, TTreeViewNode* parent) {
    TTreeViewNode* node = CreateNode(data);
    AddRefObject(node);
    node->parent_ = parent;
    node->OnChange = [this](TTreeViewNode* n) { NodeChanged(n); };
    try {
        std::vector<TObject*> children;
        node->GetChildren(children);
        for (TObject* child : children) node->children_.push_back(BuildNode(child, node));
    } catch (...) {
        FreeRef(node);
        throw;
    }
    return node;
}

void TTreeViewModel::IndexSubtree(TTreeViewNode* node, bool add) {
    if (add)
        index_.Put(reinterpret_cast<intptr_t>(node->Data()), node);
    else
        index_.Remove(reinterpret_cast<intptr_t>(node->Data()));
    for (TTreeViewNode* child : node->children_) IndexSubtree(child, add);
}

// Changes only the node tree and the index; no item is made until AddObject or Refilter shows the
// node. A null parent object makes a root, while a parent object without a node throws, so parents
// must be added before their children.
TTreeViewNode* TTreeViewModel::AddNode(TObject* data) {
    if (!data) throw Exception("Не задан объект. Функция TTreeViewModel.AddViewNode");
    TObject* const parentData = GetParentData(data);
    TTreeViewNode* const parent = FindNode(parentData);
    if (parentData && !parent) throw Exception("Внутренняя ошибка. Не найдено представление объекта.");
    TTreeViewNode* const node = BuildNode(data, parent);
    (parent ? parent->children_ : roots_).push_back(node);
    IndexSubtree(node, true);
    return node;
}

TTreeViewNode* TTreeViewModel::RootOf(TTreeViewNode* node) {
    while (node->parent_) node = node->parent_;
    return node;
}

// Children are judged before their parent's visibility is settled, because one visible child keeps
// every ancestor visible. A HIDE parent with one MATCH child is shown; a MATCH parent with only
// HIDE leaves is shown without them.
void TTreeViewModel::ApplyVerdicts(TTreeViewNode* node) {
    node->Verdict = TREE_VERDICT_NONE;
    if (filter_) filter_->Check(node, node->Verdict);
    bool anyVisibleChild = false;
    for (TTreeViewNode* child : node->children_) {
        ApplyVerdicts(child);
        anyVisibleChild = anyVisibleChild || child->Visible;
    }
    switch (node->Verdict) {
    case TREE_VERDICT_MATCH: node->Visible = true; break;
    case TREE_VERDICT_HIDE: node->Visible = false; break;
    // Without an opinion from the filter, a leaf is shown, but a node with children is shown only
    // if one of them is.
    default: node->Visible = node->children_.empty(); break;
    }
    node->Visible = node->Visible || anyVisibleChild;
}

void TTreeViewModel::ComputeVisibility(TTreeViewNode* node) {
    if (filter_) {
        ApplyVerdicts(node);
        return;
    }
    std::function<void(TTreeViewNode*)> all = [&](TTreeViewNode* n) {
        n->Visible = true;
        for (TTreeViewNode* c : n->children_) all(c);
    };
    all(node);
}

void TTreeViewModel::ClearHandles(TTreeViewNode* node) {
    node->Handle = nullptr;
    for (TTreeViewNode* child : node->children_) ClearHandles(child);
}

// The parent must already have its item: without a parent handle the new item goes to the top
// level. Visible children are added recursively, so one call brings in the whole visible part of
// the subtree.
void TTreeViewModel::ShowNode(TTreeViewNode* node) {
    if (!node->Visible) return;
    const TTreeControlUpdateLock controlLock(control_);
    TTreeNodeHandle const parentHandle = node->parent_ ? node->parent_->Handle : nullptr;
    TTreeNodeHandle const handle = control_->AddItem(node, parentHandle);
    try {
        control_->BindNode(node, handle);
        for (TTreeViewNode* child : node->children_)
            if (child->Visible && !control_->HasItem(child)) ShowNode(child);
        // During a batch update this is skipped, because the closing Refilter sorts and repaints
        // everything. Otherwise the siblings are sorted one level deep and the new subtree fully.
        if (!IsUpdating()) {
            if (comparer_) {
                control_->Sort(node->parent_, comparer_, false);
                control_->Sort(node, comparer_, true);
            }
            std::function<void(TTreeViewNode*)> upd = [&](TTreeViewNode* n) {
                if (n->Handle) control_->UpdateItem(n, (Flags & 1) && n->Verdict == TREE_VERDICT_MATCH);
                for (TTreeViewNode* c : n->children_) upd(c);
            };
            upd(node);
        }
    } catch (...) {
        // A failure anywhere below removes this item too, and the rethrow does the same at each
        // outer level of the recursion. No node keeps a handle to a deleted item.
        ClearHandles(node);
        control_->DeleteItem(handle);
        throw;
    }
}

void TTreeViewModel::HideNode(TTreeViewNode* node) {
    if (!node->Handle) return;
    // The handle is saved first because unbinding clears node->Handle. Unbinding must come before
    // the deletion, since it reads the expansion and check state from the item.
    TTreeNodeHandle const handle = node->Handle;
    control_->BindNode(node, nullptr);
    // The sub-items go with the item: their nodes lose their handles.
    ClearHandles(node);
    control_->DeleteItem(handle);
}

// Goes top down, so a parent has its item before its children need one. After hiding, it can stop:
// the sub-items went with the item, and a node that is not visible has no visible descendants.
void TTreeViewModel::ShowHideAll(TTreeViewNode* node) {
    if (node->Visible && !node->Handle) {
        ShowNode(node);
    } else if (node->Visible) {
        control_->UpdateItem(node, (Flags & 1) && node->Verdict == TREE_VERDICT_MATCH);
    } else {
        HideNode(node);
        return;
    }
    for (TTreeViewNode* child : node->children_) ShowHideAll(child);
}

void TTreeViewModel::SortAll() {
    if (comparer_) control_->Sort(nullptr, comparer_, true);
}

// Opens only the ancestors, so the match comes into view while its own expansion is left alone.
// Nothing is ever collapsed here, and ancestors that are already open fire no change.
void TTreeViewModel::ExpandMatches() {
    if (!(Flags & 2) || !filter_) return;
    std::function<void(TTreeViewNode*)> walk = [&](TTreeViewNode* n) {
        if (n->Handle && n->Verdict == TREE_VERDICT_MATCH)
            for (TTreeViewNode* p = n->parent_; p; p = p->parent_) p->SetExpanded(true);
        for (TTreeViewNode* c : n->children_) walk(c);
    };
    for (TTreeViewNode* r : roots_) walk(r);
}

void TTreeViewModel::UpdateAll(bool boldByVisible) {
    std::function<void(TTreeViewNode*)> upd = [&](TTreeViewNode* n) {
        if (n->Handle)
            control_->UpdateItem(n, (Flags & 1) && (boldByVisible ? n->Visible : n->Verdict == TREE_VERDICT_MATCH));
        for (TTreeViewNode* c : n->children_) upd(c);
    };
    for (TTreeViewNode* r : roots_) upd(r);
}

void TTreeViewModel::Refilter() {
    const TTreeControlUpdateLock controlLock(control_);
    // The order matters: ShowHideAll reads the visibility computed here, and ExpandMatches looks
    // only at nodes that have items by then. The final pass paints every shown item, including
    // those ShowNode left unpainted during a batch update.
    for (TTreeViewNode* r : roots_) ComputeVisibility(r);
    for (TTreeViewNode* r : roots_) ShowHideAll(r);
    SortAll();
    ExpandMatches();
    // Bold means a match in every pass.
    UpdateAll(false);
}

// Recomputes visibility for this subtree only; ancestors keep their old state, so the caller must
// start high enough. A node that already has an item keeps it: its children are brought in line,
// but its own text is not rewritten.
void TTreeViewModel::RefreshNode(TTreeViewNode* node) {
    const TTreeControlUpdateLock controlLock(control_);
    ComputeVisibility(node);
    if (node->Visible && node->Handle) {
        for (TTreeViewNode* child : node->children_) {
            if (child->Visible && !child->Handle)
                ShowNode(child);
            else if (!child->Visible)
                HideNode(child);
            else
                ShowHideAll(child);
        }
        if (comparer_) control_->Sort(node->parent_, comparer_, false);
    } else if (node->Visible) {
        ShowNode(node);
    } else {
        HideNode(node);
    }
}

TTreeViewNode* TTreeViewModel::AddObject(TObject* data) {
    TTreeViewNode* const node = AddNode(data);
    // During a batch update the node only joins the tree; the outermost EndUpdate makes its item.
    if (IsUpdating()) return node;
    const TTreeControlUpdateLock controlLock(control_);
    TTreeViewNode* const parent = node->parent_;
    RefreshNode(parent ? parent : node);
    if (parent && parent->Verdict != TREE_VERDICT_MATCH) RefreshNode(RootOf(node));
    ExpandMatches();
    return node;
}

void TTreeViewModel::RemoveObject(TObject* data) {
    TTreeViewNode* node = FindNode(data);
    if (!node) return;
    // Detaching drops the reference the list owned, yet node and parent are still used afterwards,
    // so both are held beyond the update block.
    THeldRef<TTreeViewNode> held(node);
    TTreeViewNode* const parent = node->parent_;
    std::unique_ptr<THeldRef<TTreeViewNode>> heldParent;
    if (parent) heldParent = std::make_unique<THeldRef<TTreeViewNode>>(parent);
    {
        const TTreeControlUpdateLock controlLock(control_);
        HideNode(node);
        DetachTreeNode(parent ? parent->children_ : roots_, node);
        IndexSubtree(node, false);
        node->parent_ = nullptr;
        FreeRef(node);
        if (parent && parent->Verdict == TREE_VERDICT_MATCH) RefreshNode(RootOf(parent));
    }
}

void TTreeViewModel::ObjectChanged(TObject* data) {
    TTreeViewNode* const node = FindNode(data);
    if (!node) return;
    const TTreeControlUpdateLock controlLock(control_);
    std::vector<TObject*> listed;
    node->GetChildren(listed);
    // Runs backwards so that erasing does not shift the entries still to be visited. With children
    // A, B, C and a new list A, C, D, node B is hidden and released here, and D is appended by the
    // next loop.
    for (size_t i = node->children_.size(); i-- > 0;) {
        TTreeViewNode* child = node->children_[i];
        if (std::find(listed.begin(), listed.end(), child->Data()) != listed.end()) continue;
        HideNode(child);
        node->children_.erase(node->children_.begin() + static_cast<std::ptrdiff_t>(i));
        IndexSubtree(child, false);
        FreeRef(child);
    }
    for (TObject* obj : listed) {
        // The index covers the whole tree, so an object that already has a node anywhere gets no
        // second one.
        if (FindNode(obj)) continue;
        TTreeViewNode* const child = BuildNode(obj, node);
        node->children_.push_back(child);
        IndexSubtree(child, true);
    }
    TTreeViewNode* const parent = node->parent_;
    // A parent that matches by itself stays visible whatever happens below it, so nothing above it
    // can change. Otherwise this change may show or hide ancestors, and the refresh starts at the
    // root.
    if (!parent || parent->Verdict != TREE_VERDICT_MATCH)
        RefreshNode(RootOf(node));
    else
        RefreshNode(parent);
    if (!parent && node->Visible && comparer_) control_->Sort(nullptr, comparer_, false);
    if (node->Handle) control_->UpdateItem(node, (Flags & 1) && node->Verdict == TREE_VERDICT_MATCH);
    ExpandMatches();
}

void TTreeViewModel::DoCheck(TTreeViewNode* node, uint8_t state) {
    // Setting a check state can repaint the item and report the same state back; the comparison
    // ends that loop. Items without a bound node arrive as null.
    if (!node || state == node->CheckState()) return;
    node->SetCheckState(state);
    if (state == 2) return;
    // When no child is shown, the user cannot tick the children, so the state is passed down to
    // all descendants. Ticking a matching parent whose three children are filtered out checks all
    // three. The mixed state is never passed down.
    const bool anyVisible =
        std::any_of(node->children_.begin(), node->children_.end(), [](TTreeViewNode* c) { return c->Visible; });
    if (anyVisible) return;
    std::function<void(TTreeViewNode*)> down = [&](TTreeViewNode* n) {
        for (TTreeViewNode* c : n->children_) {
            c->SetCheckState(state);
            down(c);
        }
    };
    down(node);
}

void TTreeViewModel::NodeChanged(TTreeViewNode* node) {
    if (!node->Handle) return;
    control_->UpdateItem(node, (Flags & 1) && node->Verdict == TREE_VERDICT_MATCH);
    control_->SetExpanded(node, node->Expanded());
}

bool TTreeViewModel::WalkNode(TTreeViewNode* node, TTreeViewNodeVisitor& visitor) {
    int action = 0;
    visitor.Visit(node, action);
    if (action == 2) return false;
    if (action == 1) return true;
    for (TTreeViewNode* child : node->children_)
        if (!WalkNode(child, visitor)) return false;
    // False means stop and is handed up through every level to Walk. A skipped subtree returns
    // true, so its siblings are still visited.
    return true;
}

void TTreeViewModel::Walk(TTreeViewNodeVisitor& visitor) {
    for (TTreeViewNode* r : roots_)
        if (!WalkNode(r, visitor)) return;
}

// --- TXTreeViewControl ----------------------------------------------------

namespace {

QTreeWidgetItem* TreeModelItem(TTreeNodeHandle handle) { return static_cast<QTreeWidgetItem*>(handle); }

TTreeViewNode* TreeModelNodeOf(const QTreeWidgetItem* item) {
    if (!item) return nullptr;
    return reinterpret_cast<TTreeViewNode*>(item->data(0, TreeModelNodeRole).value<quintptr>());
}

// Any state above 2 is treated as unchecked. TreeModelCheckState is the inverse and likewise turns
// an unknown index into 0.
int TreeModelStateIndex(uint8_t state) {
    static constexpr int table[] = {NODE_UNCHECKED, NODE_CHECKED, NODE_INDETERMINATE};
    return state < 3 ? table[state] : NODE_UNCHECKED;
}

uint8_t TreeModelCheckState(int stateIndex) {
    return stateIndex == NODE_CHECKED ? 1 : stateIndex == NODE_INDETERMINATE ? 2 : 0;
}

} // namespace

TXTreeViewControl::TXTreeViewControl(TXCustomTreeView* view) : view_(view) {
    // The handler already on the view is kept and called after the model's, so both see each
    // check.
    savedChecked_ = view_->OnNodeChecked();
    view_->SetOnNodeChecked([this](TXCustomTreeView* sender, QTreeWidgetItem* item) {
        if (OnCheck) OnCheck(TreeModelNodeOf(item), TreeModelCheckState(NodeStateIndex(item)));
        if (savedChecked_) savedChecked_(sender, item);
    });
    view_->SetOnAfterCreateWnd([this](QObject*) { Relink(); });
}

TXTreeViewControl::~TXTreeViewControl() {
    view_->SetOnNodeChecked(nullptr);
    view_->SetOnAfterCreateWnd(nullptr);
}

// Rebuilds the handles from the node pointers stored in the items, which are the lasting side of
// the link.
void TXTreeViewControl::Relink() {
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        if (TTreeViewNode* node = TreeModelNodeOf(item)) node->Handle = item;
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < view_->topLevelItemCount(); ++i) walk(view_->topLevelItem(i));
}

void TXTreeViewControl::BindNode(TTreeViewNode* node, TTreeNodeHandle handle) {
    if (!handle && node->Handle) {
        QTreeWidgetItem* const item = TreeModelItem(node->Handle);
        // The callback is set aside while the state is copied. Otherwise SetExpanded would make
        // the model repaint the item from the node, overwriting its check state before the next
        // line reads it.
        auto saved = std::move(node->OnChange);
        node->OnChange = nullptr;
        node->SetExpanded(item->isExpanded());
        if (view_->Checkboxes() != cbmNone) node->SetCheckState(TreeModelCheckState(NodeStateIndex(item)));
        node->OnChange = std::move(saved);
        item->setData(0, TreeModelNodeRole, QVariant());
    }
    node->Handle = handle;
    if (handle) TreeModelItem(handle)->setData(0, TreeModelNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
}

void TXTreeViewControl::SetExpanded(TTreeViewNode* node, bool value) {
    if (node->Handle) TreeModelItem(node->Handle)->setExpanded(value);
}

void TXTreeViewControl::SetBold(TTreeViewNode* node, bool value) {
    if (node->Handle) SetNodeBold(TreeModelItem(node->Handle), value);
}

bool TXTreeViewControl::HasItem(TTreeViewNode* node) { return node->Handle != nullptr; }

TTreeNodeHandle TXTreeViewControl::AddItem(TTreeViewNode* node, TTreeNodeHandle parent) {
    return view_->AddNode(TreeModelItem(parent), node->GetText());
}

void TXTreeViewControl::DeleteItem(TTreeNodeHandle handle) {
    QTreeWidgetItem* const item = TreeModelItem(handle);
    std::function<void(QTreeWidgetItem*)> unlink = [&](QTreeWidgetItem* i) {
        if (TTreeViewNode* node = TreeModelNodeOf(i)) node->Handle = nullptr;
        for (int k = 0; k < i->childCount(); ++k) unlink(i->child(k));
    };
    unlink(item);
    delete item;
}

void TXTreeViewControl::UpdateItem(TTreeViewNode* node, bool bold) {
    if (!node->Handle) return;
    QTreeWidgetItem* const item = TreeModelItem(node->Handle);
    item->setText(0, QString::fromStdString(node->GetText()));
    SetNodeImage(item, node->GetImageIndex());
    if (view_->Checkboxes() != cbmNone) SetNodeStateIndex(item, TreeModelStateIndex(node->CheckState()));
    item->setExpanded(node->Expanded());
    SetNodeBold(item, bold);
}

void TXTreeViewControl::Sort(TTreeViewNode* node, TTreeViewComparer* comparer, bool recursive) {
    if (!comparer) return;
    auto less = [comparer](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        TTreeViewNode* const na = TreeModelNodeOf(a);
        TTreeViewNode* const nb = TreeModelNodeOf(b);
        // Also covers two items without nodes, which must compare as equal for a valid ordering.
        // Items with a node come before those without.
        if (na == nb) return false;
        if (na && nb) return comparer->Compare(na, nb) < 0;
        return na != nullptr;
    };
    // Moving items resets their check boxes and expansion: both are put back.
    struct TSavedItem {
        QTreeWidgetItem* item;
        int state;
        bool expanded;
    };
    std::function<void(QTreeWidgetItem*, std::vector<TSavedItem>&)> save = [&](QTreeWidgetItem* i,
                                                                              std::vector<TSavedItem>& out) {
        out.push_back({i, NodeStateIndex(i), i->isExpanded()});
        for (int k = 0; k < i->childCount(); ++k) save(i->child(k), out);
    };
    std::function<void(QTreeWidgetItem*)> sortUnder = [&](QTreeWidgetItem* parent) {
        const int count = parent ? parent->childCount() : view_->topLevelItemCount();
        QList<QTreeWidgetItem*> items;
        std::vector<TSavedItem> saved;
        for (int k = 0; k < count; ++k) {
            QTreeWidgetItem* const i = parent ? parent->child(k) : view_->topLevelItem(k);
            items.append(i);
            save(i, saved);
        }
        QList<QTreeWidgetItem*> sorted = items;
        std::stable_sort(sorted.begin(), sorted.end(), less);
        // If the order is already right, no item is moved and nothing needs restoring.
        if (sorted != items) {
            if (parent) {
                parent->takeChildren();
                parent->addChildren(sorted);
            } else {
                while (view_->topLevelItemCount() > 0) view_->takeTopLevelItem(0);
                view_->addTopLevelItems(sorted);
            }
            // Expansion can be set only on items that belong to a view, so this waits until all of
            // them are back in.
            for (const TSavedItem& s : saved) {
                SetNodeStateIndex(s.item, s.state);
                s.item->setExpanded(s.expanded);
            }
        }
        if (recursive)
            for (QTreeWidgetItem* item : sorted) sortUnder(item);
    };
    sortUnder(node ? TreeModelItem(node->Handle) : nullptr);
}

void TXTreeViewControl::BeginUpdate() {
    if (lock_++ == 0) view_->setUpdatesEnabled(false);
}

void TXTreeViewControl::EndUpdate() {
    // Painting resumes only when the outermost lock ends; a surplus call is ignored, so the count
    // never goes negative.
    if (lock_ > 0 && --lock_ == 0) view_->setUpdatesEnabled(true);
}

void TXTreeViewControl::Clear() { view_->clear(); }

void TXTreeViewControl::Invalidate() { view_->viewport()->update(); }

TTreeViewNode* TXTreeViewControl::NodeOfItem(TTreeNodeHandle handle) { return TreeModelNodeOf(TreeModelItem(handle)); }

} // namespace korvo
