// The node-and-rib graph: adding nodes and ribs, and finding the rib that
// joins two nodes.
#include "geometry/Graphs.h"

namespace korvo {

TGraph::~TGraph() {
    Clear();
}

void TGraph::Clear() {
    // Ribs go first, as they were built from pointers to the nodes.
    ribs_.Clear();
    nodes_.Clear();
}

TGraphNode* TGraph::AddNode() {
    return nodes_.Add(new TGraphNode);
}

// A null or foreign node is replaced by a new one, so AddRib(nullptr, nullptr) adds two nodes.
TGraphNode* TGraph::NodeOf(TGraphNode* node) {
    if (node && nodes_.IndexOf(node) >= 0) return node;
    return AddNode();
}

TGraphRib* TGraph::AddRib(TGraphNode* a, TGraphNode* b) {
    TGraphNode* const first = NodeOf(a);
    TGraphNode* const second = NodeOf(b);
    TGraphRib* const rib = ribs_.Add(new TGraphRib(first, second));
    first->Ribs().Add(rib);
    second->Ribs().Add(rib);
    return rib;
}

TGraphRib* TGraph::FindRib(const TGraphNode* a, const TGraphNode* b) const {
    // Without the a == b test, a node's first rib would match itself.
    if (!a || !b || a == b) return nullptr;
    for (int32_t i = 0; i < a->RibCount(); ++i) {
        TGraphRib* const rib = a->GetRib(i);
        // AddRib lists a rib at both ends; among parallel ribs, a's earliest wins.
        if (b->Ribs().IndexOf(rib) >= 0) return rib;
    }
    return nullptr;
}

} // namespace korvo
