// Resident memory of the running program with a job of 500 marks open: the program is started
// on the offscreen platform with the job, and its resident set is read once it has come to its
// machines (without a device host, at the message that the controller cannot be opened).
// The job holds well-formed records of the three kinds a large job is made of: Mark Text with a
// VIN, Mark 2D with the same VIN as a Data Matrix, and Path Thru between them.
// Counters: resident_MB, the figure to hold under 100; empty_job_MB, the floor it is judged
// against: the same program measured in the same run with a job of a Root only; marks_MB, what
// the 500 marks add to that floor in the program's own (anonymous) pages. The pages of files the
// program maps (libraries, fonts) are left out of that difference: how many of them are resident
// changes from one start to the next by more than the marks take. Each figure is the median of
// three starts of each program, taken in turn.

#include "model/fields.h"
#include "model/kavel_doc.h"
#include "model/mark_fields.h"
#include "model/node_types.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

constexpr int kMarks = 500;

// What /proc tells of a process's resident set, in kilobytes.
struct Resident {
    long total = 0;     // VmRSS
    long anonymous = 0; // RssAnon: the program's own pages
};

// The resident set of process `pid`; zeros when it cannot be read.
Resident residentOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    Resident resident;
    if (!status.open(QIODevice::ReadOnly))
        return resident;
    const auto kilobytes = [](const QByteArray &line) {
        return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLong();
    };
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            resident.total = kilobytes(line);
        else if (line.startsWith("RssAnon:"))
            resident.anonymous = kilobytes(line);
    }
    return resident;
}

QString inches(double value)
{
    return QString::number(value, 'f', 3);
}

// A 17-character VIN whose serial is `serial`.
QString vin(int serial)
{
    return QStringLiteral("1HGCM82633A%1").arg(serial, 6, 10, QLatin1Char('0'));
}

template <std::size_t N>
QString join(const std::array<QString, N> &fields)
{
    std::array<QStringView, N> views;
    std::copy(fields.begin(), fields.end(), views.begin());
    return model::JoinFields(std::span<const QStringView>(views));
}

QString markText(int serial, double x, double y)
{
    std::array<QString, model::TEXT_FIELD_COUNT> fields;
    fields[model::TEXT_FIELD_FONT] = QStringLiteral("Simplex");
    fields[model::TEXT_FIELD_TEXT] = vin(serial);
    fields[model::TEXT_FIELD_HEIGHT] = QStringLiteral("0.100");
    fields[model::TEXT_FIELD_ASPECT] = QStringLiteral("1.0");
    fields[model::TEXT_FIELD_X] = inches(x);
    fields[model::TEXT_FIELD_Y] = inches(y);
    fields[model::TEXT_FIELD_W] = QStringLiteral("0.0");
    fields[model::TEXT_FIELD_Z] = QStringLiteral("0.0");
    fields[model::TEXT_FIELD_ROTATE] = QStringLiteral("0.0");
    fields[model::TEXT_FIELD_RADIUS] = QStringLiteral("0.0");
    fields[model::TEXT_FIELD_JUSTIFY] = QStringLiteral("L");
    fields[model::TEXT_FIELD_SOURCE] = QStringLiteral("F");
    fields[model::TEXT_FIELD_SPACING] = QStringLiteral("0.0");
    return join(fields);
}

QString mark2d(int serial, double x, double y)
{
    std::array<QString, model::MARK2D_FIELD_COUNT> fields;
    fields[model::MARK2D_FIELD_SIZE] = QStringLiteral("AUTO");
    fields[model::MARK2D_FIELD_ENCODING] = QStringLiteral("BEST");
    fields[model::MARK2D_FIELD_TEXT] = vin(serial);
    fields[model::MARK2D_FIELD_PITCH] = QStringLiteral("0.010");
    fields[model::MARK2D_FIELD_DOT_SIZE] = QStringLiteral("0.000");
    fields[model::MARK2D_FIELD_X] = inches(x);
    fields[model::MARK2D_FIELD_Y] = inches(y);
    fields[model::MARK2D_FIELD_W] = QStringLiteral("0.0");
    fields[model::MARK2D_FIELD_Z] = QStringLiteral("0.0");
    fields[model::MARK2D_FIELD_ROTATE] = QStringLiteral("0.0");
    fields[model::MARK2D_FIELD_SOURCE] = QStringLiteral("F");
    return join(fields);
}

QString pathThru(double x, double y)
{
    std::array<QString, model::PATH_FIELD_COUNT> fields;
    fields[model::PATH_FIELD_X] = inches(x);
    fields[model::PATH_FIELD_Y] = inches(y);
    fields[model::PATH_FIELD_W] = QStringLiteral("0.0");
    fields[model::PATH_FIELD_Z] = QStringLiteral("0.0");
    return join(fields);
}

// Writes a job of a Root holding `marks` records: a Mark Text, a Mark 2D and a Path Thru in
// turn, laid out on a grid of 20 columns.
bool writeJob(const QString &path, int marks)
{
    model::CKavelDoc doc;
    model::CKavelTree *tree = doc.GetTreeView();
    model::TreeItem last = tree->AddNode(model::TreeItem(), model::NODE_ROOT, QStringLiteral("Root,S,,0,0.00"));
    for (int i = 0; i < marks; ++i) {
        const double x = 0.2 * (i % 20);
        const double y = 0.2 * (i / 20);
        switch (i % 3) {
        case 0:
            last = tree->AddNode(last, model::NODE_MARK_TEXT, markText(i, x, y));
            break;
        case 1:
            last = tree->AddNode(last, model::NODE_MARK_2D, mark2d(i, x, y));
            break;
        default:
            last = tree->AddNode(last, model::NODE_PATH_THRU, pathThru(x, y));
            break;
        }
    }
    return tree->CountNodes() == marks + 3 && doc.OnSaveDocument(path);
}

// The resident set of the program with `job` open once it has come to its machines; nullopt
// with `error` set when it does not get there.
std::optional<Resident> residentWithJob(const QString &job, const QTemporaryDir &folder, const char *&error)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KAVEL_DEVICE_DIR"), folder.filePath(QStringLiteral("no-devices")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.path());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KAVELMARK_PATH), {job});
    if (!program.waitForStarted()) {
        error = "the program did not start";
        return std::nullopt;
    }
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains("cannot be opened") && timer.elapsed() < 120000
           && program.state() == QProcess::Running) {
        program.waitForReadyRead(1000);
        output += program.readAll();
    }
    const Resident resident = output.contains("cannot be opened") ? residentOf(program.processId()) : Resident{};
    // Only the memory is measured here; the clean end is the end-to-end tests' matter.
    program.kill();
    program.waitForFinished();
    if (resident.total == 0) {
        error = "the program did not come to its machines";
        return std::nullopt;
    }
    return resident;
}

double medianMegabytes(std::vector<long> kilobytes)
{
    std::nth_element(kilobytes.begin(), kilobytes.begin() + std::ptrdiff_t(kilobytes.size() / 2), kilobytes.end());
    return double(kilobytes[kilobytes.size() / 2]) / 1024.0;
}

void BM_ProgramWith500Marks(benchmark::State &state)
{
    static int argc = 1;
    static char name[] = "bench_program_memory";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    QTemporaryDir folder;
    const QString job = folder.filePath(QStringLiteral("marks500.kvl"));
    const QString empty = folder.filePath(QStringLiteral("empty.kvl"));
    if (!writeJob(job, kMarks) || !writeJob(empty, 0)) {
        state.SkipWithError("the jobs cannot be written");
        return;
    }

    constexpr int kStarts = 3;
    std::vector<long> withMarks, floor, marksOwn, floorOwn;
    for (auto _ : state) {
        for (int start = 0; start < kStarts; ++start) {
            const char *error = nullptr;
            const std::optional<Resident> marks = residentWithJob(job, folder, error);
            const std::optional<Resident> bare = marks ? residentWithJob(empty, folder, error) : std::nullopt;
            if (!bare) {
                state.SkipWithError(error);
                return;
            }
            withMarks.push_back(marks->total);
            floor.push_back(bare->total);
            marksOwn.push_back(marks->anonymous);
            floorOwn.push_back(bare->anonymous);
        }
    }
    state.counters["resident_MB"] = medianMegabytes(withMarks);
    state.counters["empty_job_MB"] = medianMegabytes(floor);
    state.counters["marks_MB"] = medianMegabytes(marksOwn) - medianMegabytes(floorOwn);
}
BENCHMARK(BM_ProgramWith500Marks)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
