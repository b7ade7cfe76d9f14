// Reading a machine configuration key by key, as the machine setup does: each read checks the
// file's stamp and looks the key up in the cached parse.
#include "platform/ini_file.h"

#include "bench/configuration_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSections = 20;
constexpr int kKeys = 40;

QString writeConfiguration(const QTemporaryDir &dir)
{
    const QByteArray text = bench_support::ConfigurationText(kSections, kKeys);
    const QString path = QDir(dir.path()).filePath("KAVELMARK.INI");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
        file.flush();
        // An old modification time lets the cache trust the file at once.
        file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime);
    }
    return path;
}

void ReadEveryKey(benchmark::State &state)
{
    const QTemporaryDir dir;
    const QString path = writeConfiguration(dir);
    QStringList sections, keys;
    for (int s = 0; s < kSections; ++s)
        sections.append(QString("Section%1").arg(s));
    for (int k = 0; k < kKeys; ++k)
        keys.append(QString("key%1").arg(k));
    for (auto _ : state) {
        for (const QString &section : sections) {
            for (const QString &key : keys)
                benchmark::DoNotOptimize(platform::IniReadInt(section, key, 0, path));
        }
    }
    state.SetItemsProcessed(state.iterations() * kSections * kKeys);
}
BENCHMARK(ReadEveryKey);

} // namespace
