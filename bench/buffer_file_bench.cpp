// Opening a full buffer (ring scan and duplicate index) and adding a record to a full buffer
// with both checks on.
#include "datasources/buffer_file.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <vector>

namespace {

using datasources::CBufferFile;

constexpr int kFull = 10000;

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
        buffer.Define(1, kFull);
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
BENCHMARK(BM_OpenFullBuffer)->Unit(benchmark::kMillisecond);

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

} // namespace
