// The contour's stream forms: the packed block (from a stream of known and of
// unknown size) and the older forms. A contour that loads answers every query
// and saves a block that loads again to the same bytes.
#include <cmath>

#include "FuzzSupport.h"
#include "base/AClassesStreams.h"
#include "geometry/Complex.h"

using namespace korvo;
using namespace korvo::ContoursAndComplex;
using namespace korvo::Geomet;

namespace {

constexpr uint16_t kVersions[] = {Geomet::kCurrentStreamVersion, 262, 261, 260, 259};

void Query(const TContour& c) {
    TDRect bounds;
    c.GetBounds(bounds);
    (void)c.GetArea();
    (void)c.GetLength();
    (void)c.LocatePoint(DPoint(0.5, 0.5), 1e-9);
    TContourHit hit;
    c.HitTest(DPoint(1, 1), kHitTestVertices | kHitTestEdges | kHitTestInside, hit, 1e-6);
    double dist = 0;
    (void)c.PickDistance(DPoint(-1, 2), true, dist, 1e-6);
}

// The packed form of the commands (a held block is written as it came).
std::string Saved(const TContour& c) {
    c.EnsureUnpacked();
    TMemoryStream out;
    c.SaveToStream(out);
    return std::string(out.View());
}

} // namespace

std::vector<std::string> fuzz::Seeds() {
    const Geomet::TStreamVersionSaver current(Geomet::kCurrentStreamVersion);
    TContour contour;
    contour.AddCommand({cmdMove, DPoint(0, 0), 0});
    contour.AddCommand({cmdLine, DPoint(10, 0), 0});
    contour.AddCommand({cmdArc, DPoint(10, 10), 0.5});
    contour.AddCommand({cmdLine, DPoint(0, 10), 0});
    contour.AddCommand({cmdCloseLine, DPoint(0, 0), 0});
    const std::string block = Saved(contour);
    return {fuzz::WithMode(0, block), fuzz::WithMode(1, block)};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const uint8_t mode = data[0];
    const Geomet::TStreamVersionSaver version(kVersions[(mode >> 1) % std::size(kVersions)]);
    TContour contour;
    try {
        if (mode & 1) {
            fuzz::TArrivingStream in(data + 1, size - 1);
            contour.LoadFromStream(in);
        } else {
            TReadMemoryStream in(data + 1, int32_t(size - 1));
            contour.LoadFromStream(in);
        }
    } catch (const EReadError&) {
        return 0;
    }
    Query(contour);
    // Decoded and encoded, the commands keep their form from the second
    // round on (the first may turn arcs of straight convexity into lines).
    const Geomet::TStreamVersionSaver current(Geomet::kCurrentStreamVersion);
    std::string saved = Saved(contour);
    for (int round = 0; round < 2; ++round) {
        TContour again;
        TReadMemoryStream in(saved.data(), int32_t(saved.size()));
        again.LoadFromStream(in); // raises (and so fails) when the saved block is bad
        Query(again);
        again.EnsureUnpacked();
        const std::string next = Saved(again);
        fuzz::Require(round == 0 || next == saved, "decoded commands encode to the same block");
        saved = next;
    }
    return 0;
}
