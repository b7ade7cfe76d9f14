// The duplicate index of a buffer holding 10000 and 2000000 keys of a stream (argument stream):
// VINs of one line (0: sequential, one maker's model from one plant, serials counting up), of
// several lines (1: mixed, several makers, models and plants, random serials) and of no line
// (2: random, every VIN's characters 1-8 and 11 drawn at random); and codes whose heads do not
// repeat, 20-character serials of eleven random characters, a separator and eight digits
// counting up, the separator a dash (3) or a slash (4: a character the index does not pack).
// VINs with the VIN check on (argument vin 1: the key is made of characters 3-5 and 10-17) and
// off (0: the whole text, its prefix the first 13 characters); serials with it off (their
// prefix the first 16 characters):
// - the median check of a new key and of a key held already, beside the floor of one random
//   read from a table as large as the index, measured in the same run, turn about;
// - the worst single check while the index grew to its size (the slowest add, taken as the
//   fastest of three builds of the index), the most a Buffer node or the operator's manual
//   entry ever waits for the index;
// - the heap the index holds per key.
#include "bench/sample_timer.h"
#include "datasources/duplicate_check.h"
#include "tests/support/code_streams.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using bench_support::SampleTimer;
using testing_support::CodeStreams;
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
    const std::function<QString(std::uint64_t)> stream = CodeStreams(3107)[std::size_t(state.range(0))].at;
    const bool vinCheck = state.range(1) != 0;
    const std::uint64_t keys = std::uint64_t(state.range(2));

    // Every key a buffer accepted stays in its index: the index as it is after `keys` adds,
    // each add timed. The index is built three times over and each add's fastest time kept:
    // the slowest of those is the add that grows the index most, not one the scheduler
    // happened to interrupt on a loaded machine.
    std::vector<QString> texts;
    texts.reserve(keys);
    for (std::uint64_t n = 0; n < keys; ++n)
        texts.push_back(stream(n));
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
        fresh.push_back(stream(keys + std::uint64_t(n)));
        heldTexts.push_back(stream(random() % keys));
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
    state.counters["goal_worst_add_us"] = 1000;
    // VINs of lines as before; codes whose heads do not repeat, VINs of none among them.
    state.counters["goal_bytes_per_key"] = state.range(0) < 2 ? 16 : 24;
}

// VINs with the VIN check on and off, serials with it off (with it on, a serial has no key).
void StreamsAndSizes(benchmark::internal::Benchmark *benchmark)
{
    const std::vector<testing_support::CodeStream> streams = CodeStreams(0);
    for (int stream = 0; stream < int(streams.size()); ++stream) {
        for (const int vin : {1, 0}) {
            if (vin == 1 && !streams[std::size_t(stream)].vins)
                continue;
            for (const int keys : {10000, 2000000})
                benchmark->Args({stream, vin, keys});
        }
    }
}
BENCHMARK(BM_DuplicateCheck)
    ->ArgNames({"stream", "vin", "keys"})
    ->Apply(StreamsAndSizes)
    ->Iterations(kChecks)
    ->Unit(benchmark::kNanosecond);

} // namespace
