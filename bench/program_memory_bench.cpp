// Resident memory of the running program with a job of 500 text marks open: the program is
// started on the offscreen platform with the job, and its resident set is read once it has
// come to its machines (without a device host, at the message that the controller cannot be
// opened).
// The counter resident_MB is the figure to hold under 100.

#include "model/kavel_doc.h"
#include "model/node_types.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The program's VmRSS in kilobytes, 0 when it cannot be read.
long residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void BM_ProgramWith500Marks(benchmark::State &state)
{
    static int argc = 1;
    static char name[] = "bench_program_memory";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    QTemporaryDir folder;
    const QString job = folder.filePath(QStringLiteral("marks500.kvl"));
    {
        model::CKavelDoc doc;
        model::CKavelTree *tree = doc.GetTreeView();
        for (int i = 0; i < 500; ++i)
            tree->AddNode(model::TreeItem(), model::NODE_MARK_TEXT,
                          QStringLiteral("%1.000,%2.000,0,Simplex,0.250,0,0,MARK %3").arg(i % 20).arg(i / 20).arg(i));
        if (!doc.OnSaveDocument(job)) {
            state.SkipWithError("the job cannot be written");
            return;
        }
    }

    long kilobytes = 0;
    for (auto _ : state) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("KAVEL_DEVICE_DIR"), folder.filePath(QStringLiteral("no-devices")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.path());
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(KAVELMARK_PATH), {job});
        if (!program.waitForStarted()) {
            state.SkipWithError("the program did not start");
            return;
        }
        QByteArray output;
        QElapsedTimer timer;
        timer.start();
        while (!output.contains("cannot be opened") && timer.elapsed() < 60000
               && program.state() == QProcess::Running) {
            program.waitForReadyRead(50);
            output += program.readAll();
        }
        if (!output.contains("cannot be opened")) {
            program.kill();
            program.waitForFinished();
            state.SkipWithError("the program did not come to its machines");
            return;
        }
        kilobytes = residentKilobytes(program.processId());
        // Only the memory is measured here; the clean end is the end-to-end tests' matter.
        program.kill();
        program.waitForFinished();
        if (kilobytes == 0) {
            state.SkipWithError("the program did not come up");
            return;
        }
    }
    state.counters["resident_MB"] = double(kilobytes) / 1024.0;
}
BENCHMARK(BM_ProgramWith500Marks)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
