// The routines the overlay's classificators and builders share: which edges
// bound a contour, walking from a vertex along an edge, choosing the edge to
// leave a vertex by, and spreading one decision along a chain of edges; and
// the frame every operation on the net runs in (TOperations).
#include "geometry/SpatialOperations.h"

#include <utility>

#include "geometry/Geometry.h"

namespace korvo {

using Contours::TContour;
using Contours::TContourList;
using TopoNets::TTopoEdge;
using TopoNets::TTopoNet;
using TopoNets::TTopoVertex;

namespace {

// Larger than any angle cost: the starting point of PickEdgeAt.
constexpr double kNoCost = 15;
// The flatness test of DirectionAt.
constexpr double kFlatTolerance = 1e-8;

} // namespace

int32_t BoundaryEdgeCount(const TTopoVertex& vertex) {
    // Edges that bound nothing stay in the vertex's list, so the result can be less than
    // EdgeCount.
    int32_t count = 0;
    for (int32_t i = 0; i < vertex.EdgeCount(); ++i)
        if (!vertex.GetEdge(i)->AllContoursEven()) ++count;
    return count;
}

TTopoVertex* OtherEnd(const TTopoVertex& vertex, const TTopoEdge& edge, double& convexity) {
    // The edge must end at vertex: anything other than V1 is taken for V2 without a check. A bulge
    // of 0.5 from V1 to V2 reads as -0.5 when walked back.
    if (edge.V1() == &vertex) {
        convexity = edge.Convexity();
        return edge.V2();
    }
    convexity = -edge.Convexity();
    return edge.V1();
}

double DirectionAt(const TTopoVertex& vertex, const TTopoEdge& edge) {
    const bool fromV1 = edge.V1() == &vertex;
    const Geomet::TDArcInfo record = edge.GetEdgeRecord();
    // The centre of a nearly flat arc lies very far away or is undefined, so a tangent taken from
    // it would be unreliable; the chord is used instead.
    if (Geometry::ArcIsFlat(record, kFlatTolerance))
        return Geometry::PolarAngle(vertex.Point(), fromV1 ? record.P2 : record.P1);
    // Along the sweep from V1, against it from V2.
    const bool clockwise = (record.Sweep >= 0) != fromV1;
    // For a sweep of zero or more, clockwise is false when leaving V1 and true when leaving V2; a
    // negative sweep swaps the two.
    return Geometry::TangentAngle(record.Center, vertex.Point(), clockwise);
}

bool PickEdgeAt(const TTopoVertex& vertex, TPickEdgeTest test, int32_t value, TTopoEdge*& edge,
                TPickEdgeCost cost, double angle) {
    edge = nullptr;
    bool any = false;
    double best = kNoCost;
    for (int32_t i = 0; i < vertex.EdgeCount(); ++i) {
        TTopoEdge* const candidate = vertex.GetEdge(i);
        if (!test(*candidate, value)) continue;
        // Set before the costs are compared, so the result can be true while edge stays null, when
        // every passing edge costs 15 or more. A caller must check edge before using it.
        any = true;
        const double c = cost(vertex, *candidate, angle);
        if (c < best) {
            best = c;
            edge = candidate;
        }
    }
    return any;
}

void SpreadTag(TTopoEdge& edge, int32_t value) {
    // The starting edge is tagged before the walk, so a closed chain ends when it comes back to
    // it.
    edge.SetTag(value);
    // Tag 0 marks the edges still open: spreading 0 would never end.
    if (value == OverlayTagNone) return;
    // One walk goes out from each end. On a closed chain the first walk tags everything and the
    // second finds no open edge.
    for (TTopoVertex* vertex : {edge.V1(), edge.V2()}) {
        for (;;) {
            // Exactly two boundary edges; the first of them still open goes on.
            int32_t boundary = 0;
            TTopoEdge* next = nullptr;
            // A third boundary edge already makes the vertex a junction, where the decision must
            // not pass on, so counting stops there.
            for (int32_t i = 0; i < vertex->EdgeCount() && boundary <= 2; ++i) {
                TTopoEdge* const candidate = vertex->GetEdge(i);
                if (candidate->AllContoursEven()) continue;
                ++boundary;
                if (!next && candidate->Tag() == OverlayTagNone) next = candidate;
            }
            if (boundary != 2 || !next) break;
            // Tagging before stepping keeps the walk from turning back along this edge at the next
            // vertex. Each step uses up one open edge, so the walk ends.
            next->SetTag(value);
            double convexity = 0;
            vertex = OtherEnd(*vertex, *next, convexity);
        }
    }
}

void Execute(TAbstractTopoNetClassificator& classificator, TTaskExecution& taskExecution) {
    // The change event comes after all tags are written; if Classify raises, it is not sent.
    classificator.Classify(taskExecution);
    TopoNets::TTopoNet& net = classificator.Net();
    if (net.OnChange()) net.OnChange()(&net);
}

// ---- TOperations -----------------------------------------------------------------------

TOperations::TOperations(TTaskExecution& taskExecution, double tolerance, uint8_t options)
    : taskExecution_(taskExecution), tolerance_(Geometry::ClampTolerance(tolerance)),
      net_(taskExecution, tolerance_, options) {}

TOperations::~TOperations() = default;

void TOperations::SetBuilder(std::unique_ptr<TAbstractContourBuilder> builder) {
    // The builder must not be null, and it must be set before the first RunOperation, which uses
    // it unchecked.
    builder_ = std::move(builder);
    builder_->SetValue(OverlayTagIn);
}

void TOperations::Reset() {
    net_.Reset(tolerance_);
    classificators_.clear();
}

std::span<const std::unique_ptr<TAbstractTopoNetClassificator>> TOperations::Adopt(
    TClassificatorList classificators) {
    // Taken before appending, so that the span covers just the new items: with two held and three
    // adopted, it starts at index 2. A later Adopt or Reset may invalidate the span.
    const size_t first = classificators_.size();
    for (auto& classificator : classificators)
        classificators_.push_back(std::move(classificator));
    return std::span(classificators_).subspan(first);
}

void TOperations::RunOperation(std::string_view caption, const std::function<void()>& addOperands,
                               TClassificatorList classificators, TContour& result) {
    TTaskExecution& task = taskExecution_;
    // Checked before Reset, so a stopped task also leaves the net and classificators of the
    // previous run in place.
    if (task.IsTerminated()) return;
    const TOperationActivity activity(task, caption);
    Reset();
    // The operands must come after Reset, which empties the net, and before Classify, which
    // decides on the edges they make.
    addOperands();
    task.Tick();
    Classify(task, std::move(classificators));
    task.Tick();
    // The frame passes result on only here, so a raise from an earlier tick or from Classify comes
    // before the builder clears it.
    builder_->Build(result);
}

void TOperations::RunOnList(std::string_view caption, const TContourList& list,
                            TClassificatorList classificators, TContour& result) {
    // Capturing list by reference is enough, because RunOperation calls the function before it
    // returns.
    RunOperation(caption, [&] { net_.AddContours(list); }, std::move(classificators), result);
}

void TOperations::AddInOneBatch(TTopoNet& net, const std::function<void()>& addOperands) {
    net.BeginAddContours();
    try {
        addOperands();
    } catch (...) {
        // A tick among the additions may raise; closing the batch first keeps the net from being
        // left in the middle of one, and the bare throw passes the same exception on.
        net.EndAddContours();
        throw;
    }
    net.EndAddContours();
}

void TOperations::AddOperandPair(const TContourList& first, const TContourList& second) {
    AddInOneBatch(net_, [&] {
        // The order matters: TDifferenceClassificator tells the operands apart by contour number
        // alone. With two contours in first and three in second, 0 and 1 are kept from and 2 to 4
        // are subtracted.
        net_.AddContours(first);
        taskExecution_.Tick();
        net_.AddContours(second);
        taskExecution_.Tick();
    });
}

} // namespace korvo
