// The duplicate index of a buffer holding 10000 and 1000000 keys of a sequential VIN stream
// (argument mixed 0) and of a mixed one (1: several makers, models and plants, random serials):
// the median check of a new key and of a key held already, beside the floor of one random read
// from a table as large as the index, measured in the same run; and the heap the index holds
// per key.
#include "bench/sample_timer.h"
#include "datasources/duplicate_check.h"
#include "tests/support/vin_stream.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using bench_support::SampleTimer;
using testing_support::VinStream;

constexpr int kChecks = 100000;

// Bytes allocated from the heap, large blocks (which the allocator maps on their own) included.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_DuplicateCheck(benchmark::State &state)
{
    const VinStream stream(state.range(0) == 0 ? VinStream::Kind::Sequential : VinStream::Kind::Mixed, 3107);
    const std::uint64_t keys = std::uint64_t(state.range(1));

    // Every key a buffer accepted stays in its index: the index as it is after `keys` adds.
    const std::size_t before = HeapInUse();
    auto index = std::make_unique<datasources::DuplicateIndex>();
    for (std::uint64_t n = 0; n < keys; ++n) {
        if (index->CheckDuplicate(true, true, stream.at(n)) != 0) {
            state.SkipWithError("a key was refused");
            return;
        }
    }
    const std::size_t held = HeapInUse() - before;

    std::vector<QString> fresh;
    std::vector<QString> heldTexts;
    std::mt19937_64 random(keys);
    for (int n = 0; n < kChecks; ++n) {
        fresh.push_back(stream.at(keys + std::uint64_t(n)));
        heldTexts.push_back(stream.at(random() % keys));
    }
    // A random read from a table of the index's size: the cache miss a lookup cannot avoid.
    std::vector<std::uint64_t> table(std::max<std::size_t>(held / 8, 1), 1);
    std::vector<std::size_t> reads(kChecks);
    for (std::size_t &read : reads)
        read = random() % table.size();

    SampleTimer news(kChecks);
    SampleTimer duplicates(kChecks);
    SampleTimer floors(kChecks);
    std::size_t next = 0;
    for (auto _ : state) {
        news.time([&] {
            if (index->CheckDuplicate(true, true, fresh[next]) != 0)
                state.SkipWithError("a new key was refused");
        });
        duplicates.time([&] {
            if (index->CheckDuplicate(true, true, heldTexts[next]) == 0)
                state.SkipWithError("a key held was taken again");
        });
        floors.time([&] { benchmark::DoNotOptimize(table[reads[next]]); });
        ++next;
    }
    state.counters["new_ns"] = news.medianNs();
    state.counters["duplicate_ns"] = duplicates.medianNs();
    state.counters["floor_ns"] = floors.medianNs();
    state.counters["goal_ns"] = 1000;
    state.counters["bytes_per_key"] = double(held) / double(keys);
    state.counters["goal_bytes_per_key"] = 16;
}
BENCHMARK(BM_DuplicateCheck)
    ->ArgNames({"mixed", "keys"})
    ->ArgsProduct({{0, 1}, {10000, 1000000}})
    ->Iterations(kChecks)
    ->Unit(benchmark::kNanosecond);

} // namespace
