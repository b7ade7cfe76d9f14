// Saving a machine configuration as the program saves every file: a copy written beside the
// file takes its place. Each save writes the whole file anew (20 sections of 40 keys, about
// 16 KB), on disk (the system's temporary folder) and in memory (/dev/shm, where the disk's
// flush does not hide the save's own work). BM_SaveFile saves one file over and over;
// BM_SaveInABusyFolder has four threads save a file each in one folder, so that saves wait for
// one another's turn at the folder's save lock. Counter: median_us, the median of one save.
#include "platform/atomic_save.h"

#include "bench/configuration_text.h"
#include "bench/sample_timer.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using bench_support::SampleTimer;

constexpr int kSections = 20;
constexpr int kKeys = 40;
constexpr int kSaves = 2000;

// A folder of its own on disk (place 0) or in memory (place 1, where there is a tmpfs).
QString folderTemplate(int place)
{
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    const QString base = place == 1 && memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
    return QDir(base).filePath(QStringLiteral("kavel-bench-XXXXXX"));
}

// Saves the configuration as `path` once per iteration: the median of one save in microseconds.
double medianSaveUs(benchmark::State &state, const QString &path)
{
    const QByteArray text = bench_support::ConfigurationText(kSections, kKeys);
    SampleTimer saves(kSaves);
    for (auto _ : state) {
        bool saved = false;
        saves.time([&] { saved = platform::SaveFileAtomically(path, text); });
        if (!saved)
            state.SkipWithError("a save failed");
    }
    return saves.medianNs() / 1000;
}

void BM_SaveFile(benchmark::State &state)
{
    const QTemporaryDir dir(folderTemplate(int(state.range(0))));
    state.counters["median_us"] = medianSaveUs(state, QDir(dir.path()).filePath(QStringLiteral("KAVELMARK.INI")));
}
BENCHMARK(BM_SaveFile)->ArgName("memory")->Arg(0)->Arg(1)->Iterations(kSaves)->Unit(benchmark::kMicrosecond);

void BM_SaveInABusyFolder(benchmark::State &state)
{
    static const QTemporaryDir dir(folderTemplate(1));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("table%1.txt").arg(state.thread_index()));
    state.counters["median_us"] = benchmark::Counter(medianSaveUs(state, path), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_SaveInABusyFolder)->Threads(4)->Iterations(kSaves)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
