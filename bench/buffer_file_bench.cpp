// Opening a full buffer (ring scan and duplicate index) beside mapping and touching the same
// file, adding a record to a full buffer with both checks on, and the heap the duplicate index
// holds per key.
#include "datasources/buffer_file.h"
#include "datasources/buffer_file_layout.h"
#include "datasources/duplicate_check.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

using datasources::CBufferFile;

// A maximum of 10000 records holds 9999: one ring position stays free.
constexpr int kMaximum = 10000;
constexpr int kFull = datasources::kMaxLiveRecords;

// Distinct valid VINs: a fixed maker and model, then model year, plant and a six-digit serial
// counted from `n`, with the check digit worked out.
QString MakeVin(int n)
{
    static const QString letters = "ABCDEFGHJKLMNPRSTVWXY";
    QString vin = QStringLiteral("1HGCM8260") + letters[(n / 1000000 / letters.size()) % letters.size()]
                  + letters[(n / 1000000) % letters.size()]
                  + QStringLiteral("%1").arg(n % 1000000, 6, 10, QChar(u'0'));
    static const int weights[17] = {8, 7, 6, 5, 4, 3, 2, 10, 0, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int letterValues[26] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 3, 4,
                                         5, 0, 7, 0, 9, 2, 3, 4, 5, 6, 7, 8, 9};
    int sum = 0;
    for (int i = 0; i < 17; ++i) {
        const char16_t c = vin[i].unicode();
        sum += weights[i] * (c <= u'9' ? c - u'0' : letterValues[c - u'A']);
    }
    vin[8] = sum % 11 == 10 ? QChar(u'X') : QChar(u'0' + sum % 11);
    return vin;
}

// A buffer file of 10000 live records with the VIN and duplicate checks and auto roll on.
class FullBuffer {
public:
    FullBuffer() : m_path(m_dir.filePath("full.bfr"))
    {
        CBufferFile buffer;
        buffer.Open(m_path, nullptr);
        buffer.Define(1, kMaximum);
        buffer.SetVinCheck(true);
        buffer.SetDuplicateCheck(true);
        buffer.SetAutoRoll(true);
        for (int n = 0; n < kFull; ++n) {
            const QString fields[] = {MakeVin(n)};
            buffer.AddRow(fields, false, nullptr);
        }
    }
    const QString &path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

void BM_OpenFullBuffer(benchmark::State &state)
{
    FullBuffer full;
    for (auto _ : state) {
        CBufferFile buffer;
        if (!buffer.Open(full.path(), nullptr) || buffer.GetRowCount() != kFull)
            state.SkipWithError("the full buffer did not open");
        benchmark::DoNotOptimize(buffer.GetRowCount());
    }
}
BENCHMARK(BM_OpenFullBuffer)->Unit(benchmark::kMicrosecond);

// The reference for opening: map the same file and read every ring position's flag and first
// field once, as any open must.
void BM_MapAndTouchFullBuffer(benchmark::State &state)
{
    FullBuffer full;
    const qint64 size = datasources::BufferFileSize(1);
    for (auto _ : state) {
        const int fd = ::open(QFile::encodeName(full.path()).constData(), O_RDWR | O_CLOEXEC);
        void *view = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (fd < 0 || view == MAP_FAILED) {
            state.SkipWithError("the full buffer could not be mapped");
            break;
        }
        const auto *bytes = static_cast<const std::uint8_t *>(view);
        unsigned sum = 0;
        for (qint64 p = 0; p < datasources::kRingPositions; ++p) {
            const std::uint8_t *slot = bytes + datasources::SlotOffset(p);
            sum += slot[0];
            for (int unit = 0; unit < 17; ++unit)
                sum += slot[1 + 2 * unit];
        }
        benchmark::DoNotOptimize(sum);
        ::munmap(view, size_t(size));
        ::close(fd);
    }
}
BENCHMARK(BM_MapAndTouchFullBuffer)->Unit(benchmark::kMicrosecond);

constexpr int kAdds = 200000;

void BM_AddRowToFullBuffer(benchmark::State &state)
{
    FullBuffer full;
    std::vector<QString> vins;
    vins.reserve(kAdds);
    for (int n = 0; n < kAdds; ++n)
        vins.push_back(MakeVin(kFull + n));
    CBufferFile buffer;
    buffer.Open(full.path(), nullptr);
    std::size_t next = 0;
    for (auto _ : state) {
        unsigned error = 0;
        if (!buffer.AddRow(std::span(&vins[next++], 1), false, &error))
            state.SkipWithError("a record was refused");
    }
    state.counters["count"] = double(buffer.GetRowCount());
}
BENCHMARK(BM_AddRowToFullBuffer)->Iterations(kAdds)->Unit(benchmark::kMicrosecond);

// The heap the duplicate index holds per key after `keys` VINs with both checks on: every add
// to a buffer registers its key, and auto roll never removes one.
void BM_DuplicateIndexBytesPerKey(benchmark::State &state)
{
    const int keys = int(state.range(0));
    std::vector<QString> vins;
    vins.reserve(keys);
    for (int n = 0; n < keys; ++n)
        vins.push_back(MakeVin(n));
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        auto index = std::make_unique<datasources::DuplicateIndex>();
        for (const QString &vin : vins) {
            if (index->CheckDuplicate(true, true, vin) != 0)
                state.SkipWithError("a key was refused");
        }
        const std::size_t held = mallinfo2().uordblks - before;
        state.counters["bytes_per_key"] = double(held) / keys;
        state.counters["bytes"] = double(held);
    }
}
BENCHMARK(BM_DuplicateIndexBytesPerKey)->Arg(10000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
