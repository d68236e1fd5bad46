// Area operations on two clean straight rings without the net. The result
// comes from TRingOverlay, computed before the run; the run itself is the
// net's frame (TOperations::RunOperation) on two empty operands with as many
// classificators as the net's run has, the last of which only marks that
// classification was reached. A caller's task therefore sees the same
// activities, ticks and questions in the same order, a stopped task leaves
// the result as the net's run would (untouched, or emptied when stopped
// during the run), and a raising tick raises at the same place.
#include "geometry/SpatialOperations.h"

namespace korvo {

using Contours::TContour;
using Contours::TContourList;

namespace {

// Fewer vertices in both rings together than this go through the net: it
// is quick there, and small rings (often drawn on a grid) meet the cases
// the overlay declines often enough that trying first would cost more than
// it saves.
constexpr int32_t kRingsWithoutNetLeastVertices = 64;

// Marks that the run's classification came this far: the net's run would
// then build the full result.
class TRingOverlayReached : public TAbstractTopoNetClassificator {
public:
    TRingOverlayReached(TopoNets::TTopoNet& net, bool& reached)
        : TAbstractTopoNetClassificator(net), reached_(reached) {}
    void Classify(TTaskExecution&) override { reached_ = true; }

private:
    bool& reached_;
};

} // namespace

bool TAreaOperations::RunOnCleanRings(std::string_view caption, TRingOverlayOp op, const TContourList& first,
                                      const TContourList* second, TContour& result) {
    // A listener on the net would miss the net's changes.
    if (!ringsWithoutNet_ || Net().OnChange()) return false;
    const TContour* a = nullptr;
    const TContour* b = nullptr;
    if (second) {
        if (first.Count() != 1 || second->Count() != 1) return false;
        a = first.GetItem(0);
        b = second->GetItem(0);
    } else {
        if (first.Count() != 2) return false;
        a = first.GetItem(0);
        b = first.GetItem(1);
    }
    if (a->GetPartCount() != 1 || b->GetPartCount() != 1 ||
        a->GetPart(0)->GetVertexCount() + b->GetPart(0)->GetVertexCount() < kRingsWithoutNetLeastVertices)
        return false;
    const ComPtr<TContour> built(new TContour);
    if (!ringOverlay_.Run(op, *a, *b, Tolerance(), *built)) return false;

    if (ringFrame_.Count() == 0) {
        ringFrameFirst_.Add(ringFrame_.AddNew());
        ringFrameSecond_.Add(ringFrame_.AddNew());
    }
    bool reached = false;
    TClassificatorList classificators;
    if (op != TRingOverlayOp::XDifference)
        classificators.push_back(std::make_unique<TCalculateContourBodyOrientation>(Net()));
    classificators.push_back(std::make_unique<TRingOverlayReached>(Net(), reached));
    if (second)
        RunOperation(caption, [&] { AddOperandPair(ringFrameFirst_, ringFrameSecond_); }, std::move(classificators),
                     result);
    else
        RunOnList(caption, ringFrame_, std::move(classificators), result);
    if (reached) {
        // The parts move over: they are counted objects.
        result.Clear();
        for (int32_t i = 0; i < built->GetPartCount(); ++i)
            result.AddPart(built->GetPart(i));
    }
    return true;
}

} // namespace korvo
