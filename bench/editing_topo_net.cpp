// The editing topology net built from map objects in memory: a row of
// objects of 100 vertices each (a strip between x = k and x = k + 1), whose
// neighbours share the 49 edges of their common side. Each iteration first
// inserts the same points and edges into std::unordered_sets of their bit
// patterns (the floor), then builds the net (timed). Counters: commands/s of
// the net, floor_commands/s, ratio_to_floor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "editing/Topo.h"
#include "model/Shapes.h"

namespace {

using korvo::TShape;
using korvo::TShapeList;
using korvo::Geomet::TDPoint;
namespace Topo = korvo::Topo;

// StripObjects makes the contours once, and each iteration passes them to FloorSets and then to
// BuildNet. Both return the number of distinct points plus distinct edges, and the benchmark
// reports an error if the two differ, so the floor has to follow the net's idea of equal elements.
// The sets and the net are local to their functions, so their destruction is timed as well.
constexpr int kSideVertices = 50;

std::vector<std::unique_ptr<TShapeList>> StripObjects(int count) {
    std::vector<std::unique_ptr<TShapeList>> objects;
    for (int k = 0; k < count; ++k) {
        auto shape = std::make_unique<TShape>(nullptr);
        auto& contour = shape->Contour();
        contour.BeginUpdate();
        for (int i = 0; i < kSideVertices; ++i) {
            const TDPoint p{double(k), i * 0.5};
            if (i == 0)
                contour.MoveTo(p);
            else
                contour.LineTo(p);
        }
        // The right side runs downwards while the next object's left side runs upwards, so a
        // shared edge is met in opposite directions. Its coordinates are still bit for bit the
        // same, as whole numbers and halves are exact in a double.
        for (int i = kSideVertices - 1; i >= 0; --i) contour.LineTo({double(k + 1), i * 0.5});
        contour.CloseLine();
        contour.EndUpdate();
        auto shapes = std::make_unique<TShapeList>(nullptr);
        shapes->Add(std::move(shape));
        objects.push_back(std::move(shapes));
    }
    return objects;
}

// Equality is that of the bits, not of the numbers: 0.0 and -0.0 would be two points. The strips
// contain no negative zero.
struct TPointBits {
    uint64_t X, Y;
    bool operator==(const TPointBits&) const = default;
};
// An edge has a direction here. The same edge walked backwards has A and B swapped and Convexity
// negated, and does not compare equal.
struct TEdgeBits {
    TPointBits A, B;
    int64_t Convexity;
    bool operator==(const TEdgeBits&) const = default;
};
struct TBitsHash {
    size_t operator()(const TPointBits& p) const noexcept { return std::hash<uint64_t>()(p.X * 31 + p.Y); }
    size_t operator()(const TEdgeBits& e) const noexcept {
        // A and B are weighted differently, so the hash depends on direction too, and a reversed
        // edge needs a look-up of its own. Overflow merely wraps, as the arithmetic is unsigned.
        return (*this)(e.A) * 131 + (*this)(e.B) + std::hash<int64_t>()(e.Convexity);
    }
};

TPointBits BitsOf(const TDPoint& p) {
    TPointBits bits;
    std::memcpy(&bits.X, &p.X, 8);
    std::memcpy(&bits.Y, &p.Y, 8);
    return bits;
}

// The same look-ups the net makes: each point, then each edge in either direction.
size_t FloorSets(const std::vector<std::unique_ptr<TShapeList>>& objects) {
    std::unordered_set<TPointBits, TBitsHash> points;
    std::unordered_set<TEdgeBits, TBitsHash> edges;
    for (const auto& shapes : objects) {
        const auto commands = shapes->GetShape(0)->Contour().GetCommandData();
        TPointBits first{}, prev{};
        for (const auto& command : commands) {
            const bool closing = korvo::ContoursAndComplex::IsClosingCommand(command.Kind);
            // A closing command leads back to the point of the last move. That point is already in
            // the set, so only the edge to it is new.
            const TPointBits p = closing ? first : BitsOf(command.Point);
            if (!closing) points.insert(p);
            if (command.Kind == korvo::ContoursAndComplex::cmdMove) {
                first = prev = p;
                continue;
            }
            const int64_t q = Topo::QuantiseConvexity(0);
            // With p and q standing for the end point and the convexity, an edge is added only if
            // neither it nor its reverse is there. The side at x = 1 goes in with object 0, and
            // object 1 then finds its 49 edges reversed.
            if (!edges.count({prev, p, q}) && !edges.count({p, prev, -q})) edges.insert({prev, p, q});
            prev = p;
        }
    }
    // For 100 objects: 101 sides of 50 points are 5,050 points, and 101 * 49 side edges with 2 *
    // 100 top and bottom ones are 5,149 edges, 10,199 in all.
    return points.size() + edges.size();
}

size_t BuildNet(const std::vector<std::unique_ptr<TShapeList>>& objects) {
    Topo::TTopoNet net(std::make_unique<Topo::TMemoryTopoSource>(nullptr));
    // The index serves as the object's identifier, which keeps the identifiers distinct within
    // layer L.
    for (size_t i = 0; i < objects.size(); ++i) net.AddLoadedObject("L", std::to_string(i), *objects[i]);
    return size_t(net.VertexSet().Count() + net.EdgeSet().Count());
}

void BM_EditingTopoNetBuild(benchmark::State& state) {
    const auto objects = StripObjects(int(state.range(0)));
    int64_t commands = 0;
    for (const auto& shapes : objects) commands += shapes->GetShape(0)->Contour().GetCommandCount();
    using Clock = std::chrono::steady_clock;
    double netSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point floorStart = Clock::now();
        const size_t floor = FloorSets(objects);
        // One reading ends the floor and starts the net, so nothing falls between the two spans.
        const Clock::time_point netStart = Clock::now();
        const size_t built = BuildNet(objects);
        const Clock::time_point netEnd = Clock::now();
        if (floor != built) state.SkipWithError("the net and the floor count different elements");
        floorSeconds += std::chrono::duration<double>(netStart - floorStart).count();
        const double seconds = std::chrono::duration<double>(netEnd - netStart).count();
        netSeconds += seconds;
        // Only the net's time counts as the iteration's; the floor is kept apart in floorSeconds
        // for the counters.
        state.SetIterationTime(seconds);
    }
    const double total = double(state.iterations()) * double(commands);
    state.counters["commands"] = double(commands);
    state.counters["commands/s"] = total / netSeconds;
    state.counters["floor_commands/s"] = total / floorSeconds;
    state.counters["ratio_to_floor"] = netSeconds / floorSeconds;
}
BENCHMARK(BM_EditingTopoNetBuild)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
