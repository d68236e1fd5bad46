// A small undirected graph whose nodes and ribs each carry one untyped
// reference to an object of the caller (not owned). The overlay's repair of
// alternate edges puts net vertices into nodes and candidate edges into ribs
// and searches paths over it; the graph knows nothing of geometry.
//
// The graph owns its nodes and ribs; a node's own rib list never owns. Ribs
// stand in a node's list in the order of AddRib; two nodes may be joined by
// several ribs, and a rib may join a node to itself (it then stands in that
// node's list twice). Nodes and ribs live until Clear or the graph's end.
#pragma once

#include <cstdint>

#include "platform/Lists.h"

namespace korvo {

class TGraphNode;
class TGraphRib;

// A list of plain objects; an owning list deletes the items that leave it.
template <class T> class TGraphObjectList : public TList {
public:
    explicit TGraphObjectList(bool ownsObjects) : ownsObjects_(ownsObjects) {}
    ~TGraphObjectList() override { Clear(); }

    bool OwnsObjects() const { return ownsObjects_; }
    T* Add(T* item) {
        TList::Add(item);
        return item;
    }
    T* GetItem(int32_t index) const { return static_cast<T*>(TList::Get(index)); }
    int32_t IndexOf(const T* item) const { return TList::IndexOf(const_cast<T*>(item)); }

protected:
    void Notify(void* ptr, TListNotification action) override {
        TList::Notify(ptr, action);
        if (ownsObjects_ && action == TListNotification::lnDeleted) delete static_cast<T*>(ptr);
    }

private:
    bool ownsObjects_;
};

class TGraphRibList : public TGraphObjectList<TGraphRib> {
public:
    using TGraphObjectList::TGraphObjectList;
};

class TGraphNodeList : public TGraphObjectList<TGraphNode> {
public:
    using TGraphObjectList::TGraphObjectList;
};

class TGraphNode : public TObject {
public:
    TGraphNode() = default;
    TGraphNode(const TGraphNode&) = delete;
    TGraphNode& operator=(const TGraphNode&) = delete;

    // Free for the user.
    int32_t Index = 0;
    void* Data = nullptr;

    // The ribs that touch the node; not owning.
    const TGraphRibList& Ribs() const { return ribs_; }
    TGraphRibList& Ribs() { return ribs_; }
    int32_t RibCount() const { return ribs_.Count(); }
    TGraphRib* GetRib(int32_t index) const { return ribs_.GetItem(index); }

private:
    TGraphRibList ribs_{false};
};

class TGraphRib : public TObject {
public:
    TGraphRib(TGraphNode* node1, TGraphNode* node2) : node1_(node1), node2_(node2) {}
    TGraphRib(const TGraphRib&) = delete;
    TGraphRib& operator=(const TGraphRib&) = delete;

    void* Data = nullptr;

    TGraphNode* Node1() const { return node1_; }
    TGraphNode* Node2() const { return node2_; }

private:
    TGraphNode* node1_;
    TGraphNode* node2_;
};

class TGraph : public TObject {
public:
    TGraph() = default;
    // Ribs go first, then nodes.
    ~TGraph() override;
    TGraph(const TGraph&) = delete;
    TGraph& operator=(const TGraph&) = delete;

    const TGraphNodeList& Nodes() const { return nodes_; }
    const TGraphRibList& Ribs() const { return ribs_; }

    // Every rib, then every node, is deleted.
    void Clear();
    TGraphNode* AddNode();
    // node when it is one of this graph's nodes; otherwise (nil or a node of
    // another graph) a new node.
    TGraphNode* NodeOf(TGraphNode* node);
    // A new rib between NodeOf(a) and NodeOf(b), appended to Ribs and then
    // to the rib lists of both nodes.
    TGraphRib* AddRib(TGraphNode* a, TGraphNode* b);
    // The oldest rib of a that b also has; nil when a and b are the same node
    // or either is nil.
    TGraphRib* FindRib(const TGraphNode* a, const TGraphNode* b) const;
    int32_t NodeCount() const { return nodes_.Count(); }
    TGraphNode* GetNode(int32_t index) const { return nodes_.GetItem(index); }

private:
    TGraphNodeList nodes_{true};
    TGraphRibList ribs_{true};
};

} // namespace korvo
