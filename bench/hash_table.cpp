// Integer hash table: a million inserts, then a million lookups.
#include <benchmark/benchmark.h>

#include "base/SimpleHash.h"

namespace {

using korvo::TIntToIntHash;

constexpr int32_t kItems = 1000000;

void BM_IntHashInsertAndLookup(benchmark::State& state) {
    for (auto _ : state) {
        TIntToIntHash* table = nullptr;
        korvo::TakeRef(table, new TIntToIntHash(1024, 75));
        // Keys are distinct multiples of 7 up to 6,999,993, well within int32_t.
        for (int32_t key = 0; key < kItems; ++key)
            table->Add(key * 7, key);
        // The values 0 to 999,999 add up to 499,999,500,000, which would overflow 32 bits.
        int64_t sum = 0;
        for (int32_t key = 0; key < kItems; ++key)
            sum += *table->FindValuePtr(key * 7);
        benchmark::DoNotOptimize(sum);
        // Released inside the loop, so this cost is timed with the inserts and lookups.
        korvo::FreeRef(table);
    }
    state.SetItemsProcessed(state.iterations() * kItems * 2);
}
BENCHMARK(BM_IntHashInsertAndLookup)->Unit(benchmark::kMillisecond);

} // namespace
