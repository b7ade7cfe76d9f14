// The duplicate index of a buffer holding 10000 and 1000000 keys of a sequential VIN stream
// (argument mixed 0) and of a mixed one (1: several makers, models and plants, random serials),
// with the VIN check on (argument vin 1: the key is made of characters 3-5 and 10-17) and off
// (0: the whole text, its prefix the first 13 characters):
// - the median check of a new key and of a key held already, beside the floor of one random
//   read from a table as large as the index, measured in the same run, turn about;
// - the worst single check while the index grew to its size (the slowest add, taken as the
//   fastest of three builds of the index), the most a Buffer node or the operator's manual
//   entry ever waits for the index;
// - the heap the index holds per key.
#include "bench/sample_timer.h"
#include "datasources/duplicate_check.h"
#include "tests/support/vin_stream.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using bench_support::SampleTimer;
using testing_support::VinStream;
using Clock = std::chrono::steady_clock;

constexpr int kChecks = 100000;
constexpr int kBuilds = 3;

// Bytes allocated from the heap, large blocks (which the allocator maps on their own) included.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_DuplicateCheck(benchmark::State &state)
{
    const VinStream stream(state.range(0) == 0 ? VinStream::Kind::Sequential : VinStream::Kind::Mixed, 3107);
    const bool vinCheck = state.range(1) != 0;
    const std::uint64_t keys = std::uint64_t(state.range(2));

    // Every key a buffer accepted stays in its index: the index as it is after `keys` adds,
    // each add timed. The index is built three times over and each add's fastest time kept:
    // the slowest of those is the add that grows the index most, not one the scheduler
    // happened to interrupt on a loaded machine.
    std::vector<QString> texts;
    texts.reserve(keys);
    for (std::uint64_t n = 0; n < keys; ++n)
        texts.push_back(stream.at(n));
    std::vector<double> fastest(keys, std::numeric_limits<double>::infinity());
    std::unique_ptr<datasources::DuplicateIndex> index;
    std::size_t held = 0;
    for (int build = 0; build < kBuilds; ++build) {
        index.reset();
        const std::size_t before = HeapInUse();
        index = std::make_unique<datasources::DuplicateIndex>();
        for (std::size_t n = 0; n < keys; ++n) {
            const auto start = Clock::now();
            const unsigned answer = index->CheckDuplicate(true, vinCheck, texts[n]);
            fastest[n] = std::min(fastest[n], std::chrono::duration<double, std::nano>(Clock::now() - start).count());
            if (answer != 0) {
                state.SkipWithError("a key was refused");
                return;
            }
        }
        held = HeapInUse() - before;
    }
    texts = {};

    std::vector<QString> fresh;
    std::vector<QString> heldTexts;
    std::mt19937_64 random(keys);
    for (int n = 0; n < kChecks; ++n) {
        fresh.push_back(stream.at(keys + std::uint64_t(n)));
        heldTexts.push_back(stream.at(random() % keys));
    }
    // A random read from a table of the index's size, its word used: the cache miss a lookup
    // cannot avoid.
    std::vector<std::uint64_t> table(std::max<std::size_t>(held / 8, 1), 1);
    std::vector<std::size_t> reads(kChecks);
    for (std::size_t &read : reads)
        read = random() % table.size();

    SampleTimer news(kChecks);
    SampleTimer duplicates(kChecks);
    SampleTimer floors(kChecks);
    std::size_t next = 0;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        news.time([&] {
            if (index->CheckDuplicate(true, vinCheck, fresh[next]) != 0)
                state.SkipWithError("a new key was refused");
        });
        duplicates.time([&] {
            if (index->CheckDuplicate(true, vinCheck, heldTexts[next]) == 0)
                state.SkipWithError("a key held was taken again");
        });
        floors.time([&] {
            sum += table[reads[next]];
            benchmark::DoNotOptimize(sum);
        });
        ++next;
    }
    state.counters["new_ns"] = news.medianNs();
    state.counters["duplicate_ns"] = duplicates.medianNs();
    state.counters["floor_ns"] = floors.medianNs();
    state.counters["goal_ns"] = 1000;
    state.counters["worst_add_us"] = *std::max_element(fastest.begin(), fastest.end()) / 1000;
    state.counters["bytes_per_key"] = double(held) / double(keys);
    state.counters["goal_bytes_per_key"] = 16;
}
BENCHMARK(BM_DuplicateCheck)
    ->ArgNames({"mixed", "vin", "keys"})
    ->ArgsProduct({{0, 1}, {1, 0}, {10000, 1000000}})
    ->Iterations(kChecks)
    ->Unit(benchmark::kNanosecond);

} // namespace
