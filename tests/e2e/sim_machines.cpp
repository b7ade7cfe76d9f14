/*
 * Drives a private simulated device host and the machines read from its configuration.
 * SimHostFixture builds the folder, configuration and host and reads plots back through the host's
 * control commands; SimMachinesFixture adds a CSetup whose messages go to a FrameStandIn, opens
 * each machine on the host at SetUp and closes them in its destructor. FrameStandIn records every
 * message and hands trigger messages back to the machine they name, so jobs run end to end.
 * PlottedStrokes and Shape turn a written SVG plot into point lists that can be compared wherever
 * they were placed.
 */
#include "tests/e2e/sim_machines.h"

#include "machine/machine_download.h"
#include "model/kavel_tree.h"
#include "platform/process_settings.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace e2e {

std::vector<Stroke> PlottedStrokes(const QByteArray &svg)
{
    // Matches either a polyline's point list or a one-unit black dot; for a dot, group 2 holds cx
    // and group 3 cy. A circle with any other radius or fill is skipped.
    static const QRegularExpression element(uR"re(<(polyline points|circle r="1" fill="black" cx)="([^"]*)"(?: cy="(-?\d+)")?)re"_qs);
    static const QRegularExpression point(uR"re((-?\d+),(-?\d+))re"_qs);
    std::vector<Stroke> strokes;
    for (auto it = element.globalMatch(QString::fromUtf8(svg)); it.hasNext();) {
        const auto m = it.next();
        Stroke stroke;
        if (m.captured(1) == u"polyline points") {
            for (auto p = point.globalMatch(m.captured(2)); p.hasNext();) {
                const auto xy = p.next();
                // For example points="0,0 10,-5" gives the stroke (0,0), (10,-5).
                stroke.emplace_back(xy.captured(1).toInt(), xy.captured(2).toInt());
            }
        } else {
            stroke.emplace_back(m.captured(2).toInt(), m.captured(3).toInt());
        }
        strokes.push_back(stroke);
    }
    return strokes;
}

std::vector<Stroke> Shape(std::vector<Stroke> strokes)
{
    int left = 0, top = 0;
    bool first = true;
    for (const Stroke &s : strokes)
        for (const auto &[x, y] : s) {
            // The first point seeds both minima; starting from 0 would leave a drawing lying
            // wholly at positive coordinates unmoved. For strokes (5,7) and (9,3), left is 5 and
            // top 3, giving (0,4) and (4,0).
            left = first ? x : std::min(left, x);
            top = first ? y : std::min(top, y);
            first = false;
        }
    for (Stroke &s : strokes)
        for (auto &[x, y] : s) {
            x -= left;
            y -= top;
        }
    return strokes;
}

std::int64_t FrameStandIn::OnProgramMessage(const model::ProgramMessage &message)
{
    received.push_back(message);
    // wParam is the machine's index in the setup and lParam the trigger stamp; without a setup the
    // message is only recorded.
    if (message.id == model::WM_TRIGGER && setup)
        setup->Machines()[std::size_t(message.wParam)]->Trigger(machine::TriggerStamp(message.lParam));
    return 0;
}

QStringList FrameStandIn::statuses(std::int64_t index) const
{
    QStringList texts;
    for (const auto &m : of(model::WM_MACHINE_STATUS, index))
        texts << m.text;
    return texts;
}

std::vector<std::pair<std::int64_t, std::int64_t>> FrameStandIn::counts() const
{
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    // Counts from every machine are listed, whatever the index.
    for (const auto &m : received)
        if (m.id == model::WM_CYCLE_COUNT)
            found.emplace_back(m.wParam, m.lParam);
    return found;
}

std::vector<model::ProgramMessage> FrameStandIn::of(model::ProgramMessageId id, std::int64_t index) const
{
    std::vector<model::ProgramMessage> found;
    for (const auto &m : received)
        if (m.id == id && m.wParam == index)
            found.push_back(m);
    return found;
}

SimHostFixture::SimHostFixture(const QByteArray &configuration, const QStringList &units, int dialogAnswer,
                               bool needsTestControls)
    : m_deviceFolder(m_folder.filePath("kavelusb").toStdString()),
      m_host((std::filesystem::create_directory(m_deviceFolder), m_deviceFolder), units),
      m_dialogs(dialogAnswer),
      m_needsTestControls(needsTestControls)
{
    m_folder.write("KAVELMARK.INI", configuration);
    platform::SetProductionLogPath(m_logPath);
    platform::SetSwitches({});
}

void SimHostFixture::SetUp()
{
    ASSERT_TRUE(m_host.started()) << m_host.output().toStdString();
    if (m_needsTestControls && !m_host.hasTestControls())
        GTEST_SKIP() << "this device host offers no test controls";
}

// ASSERT_* can only leave a void function, so the SVG comes back through a reference; after a
// fatal failure it is left as it was, and plottedStrokes then gets no strokes.
void SimHostFixture::plotSvg(const std::string &unit, const QString &path, QByteArray &svg)
{
    ASSERT_EQ(m_host.control("idle " + unit), "ok");
    ASSERT_EQ(m_host.control("plot " + unit + " " + path.toStdString()), "ok");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    svg = file.readAll();
}

std::vector<Stroke> SimHostFixture::plottedStrokes(const std::string &unit)
{
    QByteArray svg;
    plotSvg(unit, m_folder.filePath(QString::fromStdString(unit) + ".svg"), svg);
    return PlottedStrokes(svg);
}

void SimHostFixture::replug(const std::string &unit)
{
    const auto socket = m_deviceFolder / ("KAVEL" + unit);
    // Waiting for the old socket to vanish keeps the replug from being asked for while the host
    // still serves the old device; the last wait holds until the new one is served.
    ASSERT_TRUE(waitUntil([&] { return !std::filesystem::exists(socket); })) << m_host.output().toStdString();
    ASSERT_EQ(m_host.control("replug " + unit), "ok");
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(socket); })) << m_host.output().toStdString();
}

SimMachinesFixture::SimMachinesFixture(const QByteArray &configuration, const QStringList &units, std::set<int> armed,
                                       int dialogAnswer, bool needsTestControls)
    : SimHostFixture(configuration, units, dialogAnswer, needsTestControls),
      m_units(std::size_t(units.size())),
      m_armed(std::move(armed))
{
}

SimMachinesFixture::~SimMachinesFixture()
{
    closeMachines();
}

void SimMachinesFixture::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(SimHostFixture::SetUp());
    // A fatal failure in the base has already returned above, but a skip does not, so IsSkipped
    // keeps machines from opening on a host without test controls.
    if (m_openAtSetUp && !IsSkipped())
        openMachines(m_armed);
}

void SimMachinesFixture::readMachines()
{
    m_window.setup = &m_setup;
    m_setup.SetOwner(&m_messages);
    m_setup.ReadMachines();
}

void SimMachinesFixture::openMachines(const std::set<int> &armed)
{
    readMachines();
    ASSERT_EQ(m_setup.Machines().size(), m_units);
    for (int i = 0; i < int(m_setup.Machines().size()); ++i) {
        ASSERT_TRUE(openMachine(i));
        ASSERT_TRUE(machine(i).SendMotorConfig());
        ASSERT_TRUE(machine(i).SendSpeed());
        if (armed.contains(i)) {
            ASSERT_TRUE(machine(i).ArmTrigger());
        }
    }
}

bool SimMachinesFixture::openMachine(int index)
{
    machine::CMachineBase &m = *m_setup.Machines()[std::size_t(index)];
    m.m_nIndex = index;
    if (auto *norq3 = dynamic_cast<machine::CMachineNorq3 *>(&m))
        norq3->SetDeviceDirectory(m_deviceFolder);
    const bool open = m.Open();
    m_setup.ReadAxisConfig(m);
    return open;
}

machine::CMachineNorq3 &SimMachinesFixture::machine(int index)
{
    // A dynamic_cast to a reference throws std::bad_cast when the machine is of another kind.
    return dynamic_cast<machine::CMachineNorq3 &>(*m_setup.Machines()[std::size_t(index)]);
}

void SimMachinesFixture::closeMachines()
{
    for (const auto &m : m_setup.Machines())
        m->Close();
}

void SimMachinesFixture::runJob(int index, std::initializer_list<std::pair<int, QString>> records,
                                const QString &name)
{
    model::CKavelTree tree;
    for (const auto &[type, text] : records)
        tree.AddNode(model::TreeItem(), type, text);
    machine::CMachineNorq3 &m = machine(index);
    machine::MachineDownload download(m);
    ASSERT_TRUE(model::RunJob(tree, download));
    // The name is set before StartJob so the started job runs under it.
    m.m_strJobName = name;
    ASSERT_TRUE(m.StartJob());
}

bool SimMachinesFixture::jobEnds(int index)
{
    if (!waitUntil([&] { return !machine(index).JobRunning(); }))
        return false;
    // The job's last messages were posted before it stopped running.
    QCoreApplication::processEvents();
    return true;
}

} // namespace e2e
