// Opening a full buffer of 10000 records (its ring scan and duplicate index rebuild included)
// against two floors of looking at every ring position's flag and first field of the same file,
// reading it with read calls and mapping it, measured alternately in the same run. Beside them,
// to tell where opening spends beyond the floors: the time of building the same records'
// duplicate index from their texts in memory already touched (the index's own work), and the
// page faults an opening takes on fresh memory with the time of one such fault. And adding a
// record to a full buffer with both checks and auto roll against the floor of storing a record's
// bytes into a mapped slot. Each on a sequential VIN stream (argument mixed 0) and on a mixed
// one (1: several makers, models and plants, random serials), with the VIN check on (argument
// vin 1) and off (0: the duplicate check keys on the whole VIN).
#include "bench/sample_timer.h"
#include "datasources/buffer_file.h"
#include "datasources/buffer_file_layout.h"
#include "datasources/duplicate_check.h"
#include "platform/mapped_file.h"
#include "platform/unique_fd.h"
#include "tests/support/vin_stream.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory_resource>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using bench_support::SampleTimer;
using datasources::CBufferFile;
using testing_support::VinStream;

constexpr int kMaximum = 10000;
// A maximum of 10000 records holds 9999: one ring position stays free.
constexpr int kFull = datasources::kMaxLiveRecords;
constexpr std::uint32_t kStreamSeed = 3106;

VinStream::Kind KindOf(const benchmark::State &state)
{
    return state.range(0) == 0 ? VinStream::Kind::Sequential : VinStream::Kind::Mixed;
}

bool VinCheckOf(const benchmark::State &state)
{
    return state.range(1) != 0;
}

// A buffer file of 9999 live records of a VIN stream with the duplicate check and auto roll on
// and the VIN check as given, as a line leaves it after running a while.
class FullBuffer {
public:
    FullBuffer(const VinStream &stream, bool vinCheck) : m_path(m_dir.filePath("full.bfr")), m_stream(stream)
    {
        CBufferFile buffer;
        buffer.Open(m_path, nullptr);
        buffer.Define(1, kMaximum);
        buffer.SetVinCheck(vinCheck);
        buffer.SetDuplicateCheck(true);
        buffer.SetAutoRoll(true);
        for (int n = 0; n < kFull; ++n) {
            const QString fields[] = {stream.at(std::uint64_t(n))};
            buffer.AddRow(fields, false, nullptr);
        }
    }
    const QString &path() const { return m_path; }
    std::vector<QString> firstFields() const
    {
        std::vector<QString> fields;
        for (int n = 0; n < kFull; ++n)
            fields.push_back(m_stream.at(std::uint64_t(n)));
        return fields;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    VinStream m_stream;
};

unsigned TouchSlot(const std::uint8_t *slot)
{
    unsigned sum = slot[0];
    for (int unit = 0; unit < 18; ++unit)
        sum += slot[1 + 2 * unit];
    return sum;
}

// What any opening has to do: look at every ring position's flag and first field, here by
// mapping the file and touching them...
unsigned MapAndTouch(const QString &path)
{
    const platform::UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
    const platform::MappedFile map = platform::MappedFile::Map(fd.get(), datasources::BufferFileSize(1), true);
    if (!map)
        return 0;
    unsigned sum = 0;
    for (qint64 p = 0; p < datasources::kRingPositions; ++p)
        sum += TouchSlot(map.data() + datasources::SlotOffset(p));
    return sum;
}

// ...or by reading the ring into a buffer of the caller's, `chunk` slots at a time, and touching
// them there.
unsigned ReadAndTouch(const QString &path, std::vector<std::uint8_t> &chunk)
{
    const platform::UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    const qint64 perRead = qint64(chunk.size()) / datasources::kSlotSize;
    unsigned sum = 0;
    for (qint64 first = 0; first < datasources::kRingPositions; first += perRead) {
        const qint64 count = std::min(perRead, datasources::kRingPositions - first);
        const std::size_t length = std::size_t(count * datasources::kSlotSize);
        if (::pread(fd.get(), chunk.data(), length, off_t(datasources::SlotOffset(first))) != ssize_t(length))
            return 0;
        for (qint64 p = 0; p < count; ++p)
            sum += TouchSlot(chunk.data() + p * datasources::kSlotSize);
    }
    return sum;
}

// The duplicate index of `keys` as opening builds it, in `memory`.
void BuildIndex(const std::vector<QString> &keys, bool vinCheck, std::pmr::memory_resource *memory)
{
    datasources::DuplicateIndex index(memory);
    index.Reserve(datasources::kRingPositions);
    for (const QString &key : keys)
        index.Gather(vinCheck, key);
    index.RegisterGathered();
    benchmark::DoNotOptimize(index.CheckDuplicate(true, vinCheck, keys.front()));
}

// Memory that has been touched once, handed out afresh for every index built in it.
class TouchedArena {
public:
    TouchedArena() : m_bytes(std::size_t(4) << 20, std::byte{1}) {}
    std::pmr::monotonic_buffer_resource resource()
    {
        return std::pmr::monotonic_buffer_resource(m_bytes.data(), m_bytes.size(), std::pmr::null_memory_resource());
    }

private:
    std::vector<std::byte> m_bytes;
};

// Page faults this thread has taken so far.
long MinorFaults()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

constexpr std::size_t kFreshPages = 32;

// Takes kFreshPages pages of fresh memory as a new heap block does: a mapping of pages never
// touched, each written once.
void TouchFreshPages()
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    void *memory = ::mmap(nullptr, kFreshPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    auto *bytes = static_cast<volatile std::uint8_t *>(memory);
    for (std::size_t offset = 0; offset < kFreshPages * page; offset += page)
        bytes[offset] = 1;
    ::munmap(memory, kFreshPages * page);
}

void BM_OpenFullBuffer(benchmark::State &state)
{
    const FullBuffer full(VinStream(KindOf(state), kStreamSeed), VinCheckOf(state));
    SampleTimer opens;
    SampleTimer readFloors;
    SampleTimer mapFloors;
    SampleTimer indexes;
    SampleTimer freshPages;
    std::vector<std::uint8_t> chunk(std::size_t(128 * datasources::kSlotSize));
    const std::vector<QString> keys = full.firstFields();
    TouchedArena arena;
    long faults = 0;
    for (auto _ : state) {
        const long faultsBefore = MinorFaults();
        opens.time([&] {
            CBufferFile buffer;
            if (!buffer.Open(full.path(), nullptr) || buffer.GetRowCount() != kFull)
                state.SkipWithError("the full buffer did not open");
        });
        faults += MinorFaults() - faultsBefore;
        readFloors.time([&] { benchmark::DoNotOptimize(ReadAndTouch(full.path(), chunk)); });
        mapFloors.time([&] { benchmark::DoNotOptimize(MapAndTouch(full.path())); });
        std::pmr::monotonic_buffer_resource touched = arena.resource();
        indexes.time([&] { BuildIndex(keys, VinCheckOf(state), &touched); });
        freshPages.time(TouchFreshPages);
    }
    const double open = opens.medianNs() / 1000;
    const double readFloor = readFloors.medianNs() / 1000;
    const double mapFloor = mapFloors.medianNs() / 1000;
    state.counters["open_us"] = open;
    // The cheaper floor; what opening spends beyond it is the duplicate index and the scan.
    const double floor = std::min(readFloor, mapFloor);
    state.counters["floor_us"] = floor;
    state.counters["ratio"] = open / std::max(1e-3, floor);
    state.counters["goal_ratio"] = 1.5;
    state.counters["read_floor_us"] = readFloor;
    state.counters["map_floor_us"] = mapFloor;
    const double index = indexes.medianNs() / 1000;
    const double faultsPerOpen = double(faults) / double(state.iterations());
    const double fault = freshPages.medianNs() / kFreshPages / 1000;
    state.counters["index_us"] = index;
    state.counters["faults_per_open"] = faultsPerOpen;
    state.counters["fault_us"] = fault;
    // What opening spends beyond the floor once its index's own work and its page faults are
    // set aside: the scan's bookkeeping and the calls that open, lock, check and map the file.
    state.counters["ratio_rest"] = (open - index - faultsPerOpen * fault) / std::max(1e-3, floor);
}
BENCHMARK(BM_OpenFullBuffer)
    ->ArgNames({"mixed", "vin"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

constexpr int kAdds = 100000;

// What any add has to do: store the record's text, zero-padded, and its flag into a mapped slot.
class SlotStores {
public:
    SlotStores() : m_path(m_dir.filePath("floor.bfr"))
    {
        const platform::UniqueFd fd(::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (fd && ::ftruncate(fd.get(), datasources::BufferFileSize(1)) == 0)
            m_map = platform::MappedFile::Map(fd.get(), datasources::BufferFileSize(1), true);
    }
    void store(qint64 p, const QString &text)
    {
        std::uint8_t *slot = m_map.data() + datasources::SlotOffset(p % datasources::kRingPositions);
        std::memcpy(slot + 1, text.utf16(), 2 * std::size_t(text.size()));
        std::memset(slot + 1 + 2 * text.size(), 0, std::size_t(2 * (datasources::kSlotTextUnits - text.size())));
        slot[0] = datasources::SLOT_PRESENT;
    }
    explicit operator bool() const { return bool(m_map); }

private:
    QTemporaryDir m_dir;
    QString m_path;
    platform::MappedFile m_map;
};

void BM_AddRowToFullBuffer(benchmark::State &state)
{
    const VinStream stream(KindOf(state), kStreamSeed);
    const FullBuffer full(stream, VinCheckOf(state));
    std::vector<QString> vins;
    vins.reserve(kAdds);
    for (int n = 0; n < kAdds; ++n)
        vins.push_back(stream.at(std::uint64_t(kFull + n)));
    CBufferFile buffer;
    SlotStores floor;
    if (!buffer.Open(full.path(), nullptr) || !floor) {
        state.SkipWithError("the full buffer did not open");
        return;
    }
    SampleTimer adds(kAdds);
    SampleTimer stores(kAdds);
    std::size_t next = 0;
    for (auto _ : state) {
        const QString &vin = vins[next];
        adds.time([&] {
            if (!buffer.AddRow(std::span(&vin, 1), false, nullptr))
                state.SkipWithError("a record was refused");
        });
        stores.time([&] { floor.store(qint64(next), vin); });
        ++next;
    }
    state.counters["count"] = double(buffer.GetRowCount());
    state.counters["median_ns"] = adds.medianNs();
    state.counters["floor_ns"] = stores.medianNs();
    state.counters["goal_ns"] = 1000;
}
BENCHMARK(BM_AddRowToFullBuffer)
    ->ArgNames({"mixed", "vin"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Iterations(kAdds)
    ->Unit(benchmark::kMicrosecond);

} // namespace
