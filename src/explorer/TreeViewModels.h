// A tree of data objects kept apart from the tree control that shows it.
// TTreeViewModel holds one TTreeViewNode per data object, decides with a
// pluggable filter which nodes are shown and with a pluggable comparer how
// siblings are ordered, and drives an abstract TTreeViewControl that makes,
// updates, sorts and deletes the visible items. TXTreeViewControl adapts the
// abstract control to the check-box tree view TXTreeView.
//
// Invariants: a node has a Handle only while it is Visible and its parent (if
// any) has one; every node of the tree is in the model's index under its Data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/AClasses.h"
#include "base/RefObjects.h"
#include "base/SimpleHash.h"

class QTreeWidgetItem;

namespace korvo {

class TXCustomTreeView;
class TTreeViewNode;

using TTreeNodeHandle = void*;
using TTreeNodeEvent = std::function<void(TTreeViewNode* node)>;
using TTreeChangeEvent = std::function<void()>;

// Filter verdicts.
constexpr uint8_t TREE_VERDICT_MATCH = 0;
constexpr uint8_t TREE_VERDICT_HIDE = 1;
constexpr uint8_t TREE_VERDICT_NONE = 2;

class TTreeViewNode : public TRefObject {
public:
    explicit TTreeViewNode(TObject* data) : data_(data) {}

    TTreeViewNode* Parent() const noexcept { return parent_; }
    TObject* Data() const noexcept { return data_; }
    uint8_t Verdict = TREE_VERDICT_NONE;
    bool Visible = false;
    TTreeNodeHandle Handle = nullptr;
    // The node's children, each holding one reference.
    const std::vector<TTreeViewNode*>& Children() const noexcept { return children_; }

    bool Expanded() const noexcept { return expanded_; }
    void SetExpanded(bool value);
    // 0 unchecked, 1 checked, 2 mixed.
    uint8_t CheckState() const noexcept { return checkState_; }
    void SetCheckState(uint8_t value);
    // Fired when the check state or the expansion changes through the setters.
    TTreeNodeEvent OnChange;

    virtual std::string GetText() const { return {}; }
    virtual int GetImageIndex() const { return -1; }
    // Appends the data objects of the node's children.
    virtual void GetChildren(std::vector<TObject*>& /*list*/) const {}

    void ReleaseLinks() override;

protected:
    ~TTreeViewNode() override;

private:
    friend class TTreeViewModel;
    TTreeViewNode* parent_ = nullptr;
    TObject* data_;
    std::vector<TTreeViewNode*> children_;
    bool expanded_ = false;
    uint8_t checkState_ = 0;
};

class TTreeViewFilter : public TRefObject {
public:
    virtual void Check(TTreeViewNode* node, uint8_t& verdict) = 0;
    TTreeChangeEvent OnChange;

protected:
    void Changed() const {
        if (OnChange) OnChange();
    }
};

// Members are asked in turn: a 0 sets the result to 0, a 1 sets it to 1 and
// stops, so hiding wins over showing.
class TGroupTreeViewFilter : public TTreeViewFilter {
public:
    ~TGroupTreeViewFilter() override;
    void Add(TTreeViewFilter* filter);
    void Check(TTreeViewNode* node, uint8_t& verdict) override;
    void ReleaseLinks() override;

private:
    std::vector<TTreeViewFilter*> filters_;
};

// Node texts against typed words; an empty text has no opinion.
class TWordsTreeViewFilter : public TTreeViewFilter {
public:
    const std::string& Text() const noexcept { return words_.Text(); }
    void SetText(const std::string& text);
    void Check(TTreeViewNode* node, uint8_t& verdict) override;

private:
    TWordsFilter words_;
};

class TTreeViewComparer : public TRefObject {
public:
    virtual int Compare(const TTreeViewNode* node1, const TTreeViewNode* node2) = 0;
    TTreeChangeEvent OnChange;
};

// Action: 0 goes on into the children, 1 skips them, 2 stops the walk.
class TTreeViewNodeVisitor {
public:
    virtual ~TTreeViewNodeVisitor() = default;
    virtual void Visit(TTreeViewNode* node, int& action) = 0;
};

class TDelegateTreeViewNodeVisitor final : public TTreeViewNodeVisitor {
public:
    using TMethod = std::function<void(TTreeViewNode* node, intptr_t tag, int& action)>;
    TDelegateTreeViewNodeVisitor(TMethod method, intptr_t tag) : method_(std::move(method)), tag_(tag) {}
    void Visit(TTreeViewNode* node, int& action) override { method_(node, tag_, action); }

private:
    TMethod method_;
    intptr_t tag_;
};

class TTreeViewControl : public TRefObject {
public:
    // Links node to an item or, with nullptr, unlinks it, copying the item's
    // expansion and check state back into the node.
    virtual void BindNode(TTreeViewNode* node, TTreeNodeHandle handle) = 0;
    virtual void SetExpanded(TTreeViewNode* node, bool value) = 0;
    virtual void SetBold(TTreeViewNode* node, bool value) = 0;
    virtual bool HasItem(TTreeViewNode* node) = 0;
    // A new last item under parent (top level for nullptr) with node's text.
    virtual TTreeNodeHandle AddItem(TTreeViewNode* node, TTreeNodeHandle parent) = 0;
    // Deletes the item with its sub-items.
    virtual void DeleteItem(TTreeNodeHandle handle) = 0;
    virtual void UpdateItem(TTreeViewNode* node, bool bold) = 0;
    // Sorts the items under node (top level for nullptr).
    virtual void Sort(TTreeViewNode* node, TTreeViewComparer* comparer, bool recursive) = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void Clear() = 0;
    virtual void Invalidate() = 0;
    virtual TTreeViewNode* NodeOfItem(TTreeNodeHandle handle) = 0;

    TTreeChangeEvent OnBeginUpdate;
    TTreeChangeEvent OnEndUpdate;
    std::function<void(TTreeViewNode* node, uint8_t state)> OnCheck;
};

class TTreeViewModel {
public:
    // Takes a reference on each of the three (filter and comparer may be nullptr).
    TTreeViewModel(TTreeViewControl* control, TTreeViewFilter* filter, TTreeViewComparer* comparer);
    virtual ~TTreeViewModel();
    TTreeViewModel(const TTreeViewModel&) = delete;
    TTreeViewModel& operator=(const TTreeViewModel&) = delete;

    TTreeViewControl* Control() const noexcept { return control_; }
    TTreeViewFilter* Filter() const noexcept { return filter_; }
    TTreeViewComparer* Comparer() const noexcept { return comparer_; }
    const std::vector<TTreeViewNode*>& Roots() const noexcept { return roots_; }
    // Bit 0 draws matching nodes bold, bit 1 expands ancestors of matches.
    int Flags = 3;
    int UpdateCount() const noexcept { return updateCount_; }
    bool IsUpdating() const noexcept { return updateCount_ > 0; }

    void BeginUpdate();
    void EndUpdate();
    void Clear();
    TTreeViewNode* FindNode(TObject* data) const;
    TTreeViewNode* AddNode(TObject* data);
    TTreeViewNode* AddObject(TObject* data);
    void RemoveObject(TObject* data);
    void ObjectChanged(TObject* data);
    void Refilter();
    // Pre-order walk of every node.
    void Walk(TTreeViewNodeVisitor& visitor);

protected:
    virtual TTreeViewNode* CreateNode(TObject* data) { return new TTreeViewNode(data); }
    virtual TObject* GetParentData(TObject* /*data*/) { return nullptr; }

private:
    TTreeViewNode* BuildNode(TObject* data, TTreeViewNode* parent);
    void IndexSubtree(TTreeViewNode* node, bool add);
    void ComputeVisibility(TTreeViewNode* node);
    void ApplyVerdicts(TTreeViewNode* node);
    void ShowNode(TTreeViewNode* node);
    void HideNode(TTreeViewNode* node);
    void ClearHandles(TTreeViewNode* node);
    void RefreshNode(TTreeViewNode* node);
    void ExpandMatches();
    void UpdateAll(bool boldByVisible);
    void SortAll();
    void ShowHideAll(TTreeViewNode* node);
    void DoBeginUpdate();
    void DoEndUpdate();
    void DoCheck(TTreeViewNode* node, uint8_t state);
    void NodeChanged(TTreeViewNode* node);
    static TTreeViewNode* RootOf(TTreeViewNode* node);
    bool WalkNode(TTreeViewNode* node, TTreeViewNodeVisitor& visitor);

    TTreeViewControl* control_ = nullptr;
    TTreeViewFilter* filter_ = nullptr;
    TTreeViewComparer* comparer_ = nullptr;
    std::vector<TTreeViewNode*> roots_;
    TIntToPointerHash index_{1024, 75};
    int updateCount_ = 0;
};

// The abstract control over a TXTreeView; an item's data is its node.
class TXTreeViewControl : public TTreeViewControl {
public:
    explicit TXTreeViewControl(TXCustomTreeView* view);
    ~TXTreeViewControl() override;
    TXCustomTreeView* View() const noexcept { return view_; }

    void BindNode(TTreeViewNode* node, TTreeNodeHandle handle) override;
    void SetExpanded(TTreeViewNode* node, bool value) override;
    void SetBold(TTreeViewNode* node, bool value) override;
    bool HasItem(TTreeViewNode* node) override;
    TTreeNodeHandle AddItem(TTreeViewNode* node, TTreeNodeHandle parent) override;
    void DeleteItem(TTreeNodeHandle handle) override;
    void UpdateItem(TTreeViewNode* node, bool bold) override;
    void Sort(TTreeViewNode* node, TTreeViewComparer* comparer, bool recursive) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void Clear() override;
    void Invalidate() override;
    TTreeViewNode* NodeOfItem(TTreeNodeHandle handle) override;

private:
    void Relink();
    TXCustomTreeView* view_;
    std::function<void(TXCustomTreeView*, QTreeWidgetItem*)> savedChecked_;
    int lock_ = 0;
};

} // namespace korvo
