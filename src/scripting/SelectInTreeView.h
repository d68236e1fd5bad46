// Finding an item of any tree of the program by words of its text. The modal
// dialog TSearchInTreeForm ("Поиск") reads the whole tree once through a
// search source, then shows the items whose text holds every typed word
// (with their ancestors) and returns the item the user picks. Two sources
// read a standard tree view and a virtual string tree; callers may derive
// their own from either. FindInVclTreeView and FindInTreeView run the dialog
// over a tree and select the item found there. Main thread only.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "baseui/FormUtils.h"
#include "baseui/VirtualTrees.h"
#include "platform/ComBase.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvo {

class TImageList;

// The dialog's view of the searched tree. A node is an opaque pointer of
// that tree; nullptr stands for the invisible root.
class ITreeSearchSource : public IUnknown {
public:
    virtual const TImageList* GetImages() = 0;
    virtual std::string GetNodeText(void* node) = 0;
    // -1 for none.
    virtual int GetNodeImageIndex(void* node) = 0;
    virtual void* GetChildNode(void* parent, int index) = 0;
    virtual int GetChildCount(void* parent) = 0;
    // False leaves node and its whole subtree out of the search.
    virtual bool CanMatch(void* node) = 0;

protected:
    ~ITreeSearchSource() = default;
};

// Nodes for which it answers false are left out with their subtrees.
using TTreeNodeFilter = std::function<bool(void* node)>;

// A source over a standard tree view; nodes are its QTreeWidgetItems.
class TTreeViewSearchSource : public TRefObject, public ITreeSearchSource {
public:
    TTreeViewSearchSource(QTreeWidget* treeView, TTreeNodeFilter filter, const TImageList* images);
    KORVO_FORWARD_IUNKNOWN(TRefObject)

    const TImageList* GetImages() override { return images_; }
    std::string GetNodeText(void* node) override;
    int GetNodeImageIndex(void* node) override;
    // Raises the assertion "Invalid params" for the root without items,
    // "Invalid index" for a negative index and "Index "%d" out of bounds "%d""
    // past the top-level nodes.
    void* GetChildNode(void* parent, int index) override;
    int GetChildCount(void* parent) override;
    bool CanMatch(void* node) override;

private:
    const TImageList* images_;
    // The tree while it had items when the source was made; nullptr otherwise.
    QPointer<QTreeWidget> items_;
    TTreeNodeFilter filter_;
};

// A source over a virtual string tree; nodes are its PVirtualNodes. The
// children of the last parent asked for are cached, since the dialog reads
// them by consecutive indexes.
class TVirtualTreeViewSearchSource : public TRefObject, public ITreeSearchSource {
public:
    TVirtualTreeViewSearchSource(TVirtualStringTree* tree, TTreeNodeFilter filter, const TImageList* images);
    KORVO_FORWARD_IUNKNOWN(TRefObject)

    const TImageList* GetImages() override { return images_; }
    std::string GetNodeText(void* node) override;
    int GetNodeImageIndex(void* node) override;
    // ERangeError for an index outside the cache.
    void* GetChildNode(void* parent, int index) override;
    int GetChildCount(void* parent) override;
    bool CanMatch(void* node) override;

private:
    void CacheChildren(void* parent);

    const TImageList* images_;
    QPointer<TVirtualStringTree> tree_;
    bool cacheValid_ = false;
    void* cachedParent_ = nullptr;
    // Grown one element at a time when full, never shrunk.
    std::vector<PVirtualNode> cache_;
    int cachedCount_ = 0;
    TTreeNodeFilter filter_;
};

class TSearchInTreeForm : public TExForm {
    Q_OBJECT
public:
    // One item of the dialog's copy of the searched tree; owns its children.
    struct TNode {
        std::string Text;
        void* SourceNode = nullptr;
        int ImageIndex = -1;
        bool Shown = false;
        bool Matches = false;
        std::vector<std::unique_ptr<TNode>> Children;
    };

    explicit TSearchInTreeForm(QWidget* parent = nullptr);
    ~TSearchInTreeForm() override;

    // Reads the source's tree, puts text into the filter (caret after it) and
    // applies it keeping startNode focused when listed. A nil source leaves
    // the list empty.
    void Init(ITreeSearchSource* source, void* startNode, const std::string& text);
    // Lists the items matching the filter with their ancestors; focuses
    // keepNode's item, else the first match, else the first item.
    void ApplyFilter(void* keepNode);
    // The source node of the focused item; nullptr when none.
    void* GetFoundNode() const;

    TVirtualStringTree* SearchTree() const { return searchTree_; }
    QLineEdit* Filter() const { return filter_; }
    QPushButton* OK() const { return ok_; }
    QPushButton* Cancel() const { return cancel_; }
    QTimer* Timer() const { return timer_; }
    const TNode& Root() const { return *root_; }
    static TNode* NodeItem(PVirtualNode node);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ReadChildren(TNode& item);
    void FilterChanged();
    void OkClick();

    QWidget* objectTreeBar_ = nullptr;
    TVirtualStringTree* searchTree_ = nullptr;
    QWidget* buttonBar_ = nullptr;
    QLabel* filterLabel_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
    ComPtr<ITreeSearchSource> source_;
    std::unique_ptr<TNode> root_;
};

// Runs the dialog over source; the node picked, nullptr when cancelled.
void* RunTreeSearchDialog(ITreeSearchSource* source, void* startNode, const std::string& text);
// Runs the dialog over a tree view and selects, expands to and scrolls to
// the node found; nullptr (the selection unchanged) when none.
QTreeWidgetItem* FindInVclTreeView(QTreeWidget* treeView, const TImageList* images, const std::string& text,
                                   TTreeNodeFilter filter = {});
// The same over a virtual string tree; the node found becomes its focused node.
PVirtualNode FindInTreeView(TVirtualStringTree* tree, const TImageList* images, const std::string& text,
                            TTreeNodeFilter filter = {});

} // namespace korvo
