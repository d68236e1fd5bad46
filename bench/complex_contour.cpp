// The packed form of the command-list contour on a ring of a million
// vertices (straight, or with every tenth edge an arc): loading keeps the
// block, unpacking decodes it, saving an untouched shape copies the block and
// saving a decoded one encodes it again.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include "geometry/Complex.h"
#include "platform/Streams.h"

namespace {

using korvo::TMemoryStream;
using korvo::ContoursAndComplex::TContour;
using korvo::Geomet::TDPoint;

constexpr int32_t kVertices = 1'000'000;

// The saved image of a closed ring; arcEvery 0 means no arcs.
std::string RingImage(int arcEvery) {
    TContour ring;
    ring.BeginUpdate();
    for (int32_t i = 0; i < kVertices; ++i) {
        const double a = 2 * std::numbers::pi * i / kVertices;
        const TDPoint p{1000 * std::cos(a), 1000 * std::sin(a)};
        if (i == 0)
            ring.MoveTo(p);
        else if (arcEvery && i % arcEvery == 0)
            ring.ArcTo(p, 0.01);
        else
            ring.LineTo(p);
    }
    ring.CloseLine();
    ring.EndUpdate();
    TMemoryStream s;
    ring.SaveToStream(s);
    return std::string(s.View());
}

const std::string& Image(int arcEvery) {
    static const std::string straight = RingImage(0);
    static const std::string arcs = RingImage(10);
    return arcEvery ? arcs : straight;
}

void LoadFrom(TMemoryStream& s, TContour& c) {
    s.SetPosition(0);
    c.LoadFromStream(s);
}

TMemoryStream StreamOf(const std::string& image) {
    TMemoryStream s;
    s.WriteBuffer(image);
    return s;
}

void BM_LoadPacked(benchmark::State& state) {
    TMemoryStream s = StreamOf(Image(int(state.range(0))));
    TContour c;
    for (auto _ : state) {
        LoadFrom(s, c);
        benchmark::DoNotOptimize(c.IsPacked());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

// Decodes the loaded block into another contour; the source stays packed.
void BM_Unpack(benchmark::State& state) {
    TMemoryStream s = StreamOf(Image(int(state.range(0))));
    TContour packed;
    LoadFrom(s, packed);
    TContour c;
    for (auto _ : state) {
        c.Clear();
        c.Assign(&packed);
        benchmark::DoNotOptimize(c.GetCommandData().data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void BM_SaveUntouched(benchmark::State& state) {
    TMemoryStream s = StreamOf(Image(int(state.range(0))));
    TContour c;
    LoadFrom(s, c);
    TMemoryStream out;
    for (auto _ : state) {
        out.SetPosition(0);
        c.SaveToStream(out);
    }
    state.SetBytesProcessed(state.iterations() * out.Size());
}

void BM_SaveDecoded(benchmark::State& state) {
    TMemoryStream s = StreamOf(Image(int(state.range(0))));
    TContour c;
    LoadFrom(s, c);
    c.Unpack();
    TMemoryStream out;
    for (auto _ : state) {
        out.SetPosition(0);
        c.SaveToStream(out);
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

BENCHMARK(BM_LoadPacked)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUntouched)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDecoded)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
