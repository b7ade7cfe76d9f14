// A job that marks the records of the buffer, one per part, on a machine of a real device host:
// the trigger pulses come from the simulator's test controls, the simulator's plot shows what
// was marked, and the buffer file and its list follow the records as they are taken. The VIN
// and duplicate checks refuse records where they enter the buffer.

#include "datasources/buffer_file.h"
#include "datasources/buffer_list_model.h"
#include "datasources/check_errors.h"
#include "datasources/current_buffer.h"
#include "machine/machine_download.h"
#include "machine/machine_norq3.h"
#include "machine/mark_executors.h"
#include "machine/setup.h"
#include "model/job_download.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/program_messages.h"
#include "model/variables.h"
#include "platform/process_settings.h"
#include "platform/ui_bridge.h"
#include "tests/e2e/device_host_process.h"
#include "tests/machine/job_runner_support.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_language.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace machine;
using namespace std::chrono_literals;

namespace {

constexpr auto kLong = 30s;

// USB1 runs the job cycle after cycle, each part on a pulse of input bit 0; USB2 marks the
// reference texts.
constexpr char kConfiguration[] = "[Machines]\n"
                                  "Default=USB1,USB2\n"
                                  "[USB1]\n"
                                  "Trigger=0x101\n"
                                  "Ready=0x001\n"
                                  "Complete=0x002\n"
                                  "[USB2]\n";

// Valid vehicle identification numbers, each with a duplicate key of its own.
const QStringList kVins = {"1M8GDM9AXKP042788", "1HGCM82633A004352", "2T1BR32E75C000101", "3VWDX7AJ3DM000202"};
// The third one with a check digit that does not fit.
const QString kBadCheckDigit = "2T1BR32E05C000101";

// The mark of the job: Simplex text 21 high at 10, 20.
QString markText(const QString &data)
{
    return "Simplex," + data + ",21,1,10,20,0,0,0,0,Left,F,,0";
}

// The main window as far as the job needs one: it records the statuses and passes a machine's
// trigger input on to that machine.
class FrameStandIn : public model::ProgramWindow {
public:
    std::int64_t OnProgramMessage(const model::ProgramMessage &message) override
    {
        if (message.id == model::WM_MACHINE_STATUS && message.wParam == 0)
            statuses << message.text;
        if (message.id == model::WM_TRIGGER && setup)
            setup->Machines()[std::size_t(message.wParam)]->Trigger();
        return 0;
    }
    QStringList statuses;
    CSetup *setup = nullptr;
};

using Stroke = std::vector<std::pair<int, int>>;

// The strokes of a plot written as SVG, in the order they were marked.
std::vector<Stroke> PlottedStrokes(const QByteArray &svg)
{
    static const QRegularExpression element(uR"re(<(polyline points|circle r="1" fill="black" cx)="([^"]*)"(?: cy="(-?\d+)")?)re"_qs);
    static const QRegularExpression point(uR"re((-?\d+),(-?\d+))re"_qs);
    std::vector<Stroke> strokes;
    for (auto it = element.globalMatch(QString::fromUtf8(svg)); it.hasNext();) {
        const auto m = it.next();
        Stroke stroke;
        if (m.captured(1) == u"polyline points") {
            for (auto p = point.globalMatch(m.captured(2)); p.hasNext();) {
                const auto xy = p.next();
                stroke.emplace_back(xy.captured(1).toInt(), xy.captured(2).toInt());
            }
        } else {
            stroke.emplace_back(m.captured(2).toInt(), m.captured(3).toInt());
        }
        strokes.push_back(stroke);
    }
    return strokes;
}

// Strokes moved so that their leftmost and topmost points lie at 0: a plot places the whole
// drawing by its bounds, so one mark is compared with another by its shape.
std::vector<Stroke> Shape(std::vector<Stroke> strokes)
{
    int left = 0, top = 0;
    bool first = true;
    for (const Stroke &s : strokes)
        for (const auto &[x, y] : s) {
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

class BufferE2eTest : public ::testing::Test {
protected:
    BufferE2eTest()
        : m_deviceFolder(m_folder.filePath("kavelusb").toStdString()),
          m_host((std::filesystem::create_directory(m_deviceFolder), m_deviceFolder),
                 {QStringLiteral("USB1"), QStringLiteral("USB2")})
    {
        m_folder.write("KAVELMARK.INI", kConfiguration);
        platform::SetProductionLogPath(m_folder.filePath("production.csv"));
        platform::SetSwitches({});
        m_window.setup = &m_setup;
    }
    ~BufferE2eTest() override
    {
        for (const auto &machine : m_setup.Machines())
            machine->Close();
        datasources::DestroyBuffer();
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_host.started()) << m_host.output().toStdString();
        if (!m_host.hasTestControls())
            GTEST_SKIP() << "this device host offers no test controls";
        m_setup.SetOwner(&m_messages);
        m_setup.ReadMachines();
        ASSERT_EQ(m_setup.Machines().size(), 2u);
        for (std::size_t i = 0; i < m_setup.Machines().size(); ++i) {
            CMachineNorq3 &m = machine(int(i));
            m.m_nIndex = int(i);
            m.SetDeviceDirectory(m_deviceFolder);
            ASSERT_TRUE(m.Open());
            m_setup.ReadAxisConfig(m);
            ASSERT_TRUE(m.SendMotorConfig());
            ASSERT_TRUE(m.SendSpeed());
        }
        ASSERT_TRUE(machine(0).ArmTrigger());
    }

    CMachineNorq3 &machine(int index)
    {
        return dynamic_cast<CMachineNorq3 &>(*m_setup.Machines()[std::size_t(index)]);
    }

    template <typename Condition>
    bool waitUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + kLong;
        for (;;) {
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Pulses USB1's trigger input until `started` holds. The job arms the input before it
    // shows that it waits, so one pulse normally starts the part; the next try comes only
    // after a long while, so that a slow start never gets a second pulse that would start
    // the part after it as well.
    template <typename Condition>
    bool trigger(Condition started)
    {
        return waitUntil([&] {
            if (started())
                return true;
            EXPECT_EQ(m_host.control("inputs USB1 0"), "ok");
            EXPECT_EQ(m_host.control("trigger USB1 0x1"), "ok");
            const auto pulsed = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - pulsed < 2s && !started())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return false;
        });
    }

    // Every stroke the unit has marked so far, once it has marked all it was sent.
    std::vector<Stroke> plot(const std::string &unit)
    {
        EXPECT_EQ(m_host.control("idle " + unit), "ok");
        const QString path = m_folder.filePath(QString::fromStdString(unit) + ".svg");
        EXPECT_EQ(m_host.control("plot " + unit + " " + path.toStdString()), "ok");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return PlottedStrokes(file.readAll());
    }

    // The shape of `text` as USB2 marks it with the job's mark node.
    std::vector<Stroke> reference(const QString &text)
    {
        const std::size_t before = plot("USB2").size();
        platform::Event quit(platform::Event::Reset::Manual);
        RunContext ctx(machine(1), quit);
        ExecNode node(model::NODE_MARK_TEXT, ExecMarkText, model::TreeItem(), markText(text));
        ctx.current = &node;
        EXPECT_EQ(ExecMarkText(ctx), EXEC_DONE) << m_dialogs.messages().join('\n').toStdString();
        const std::vector<Stroke> all = plot("USB2");
        return Shape({all.begin() + std::ptrdiff_t(before), all.end()});
    }

    // The first fields the buffer's list shows, once it has heard of every change.
    QStringList listed()
    {
        QCoreApplication::processEvents();
        QStringList rows;
        for (int row = 0; row < m_list.rowCount(); ++row)
            rows << m_list.index(row).data().toString();
        return rows;
    }

    unsigned add(const QString &vin)
    {
        unsigned error = 0;
        const std::array<QString, 1> fields{vin};
        return m_buffer->AddRow(fields, false, &error) ? datasources::kCheckPassed : error;
    }

    machine_testing::ScopedProcessSettings m_settings;
    testing_support::TempFolder m_folder;
    std::filesystem::path m_deviceFolder;
    e2e::DeviceHostProcess m_host;
    testing_support::ScopedWorkingDirectory m_working{QStringLiteral(KAVEL_RUN_DIR)};
    testing_support::ScopedLanguage m_language{KAVEL_RESOURCES, "English"};
    testing_support::RecordingDialogs m_dialogs{platform::IDCANCEL};
    platform::UiBridge m_bridge;
    FrameStandIn m_window;
    model::ProgramMessages m_messages{m_bridge, m_window};
    CSetup m_setup{m_folder.filePath("KAVELMARK.INI")};
    model::CKavelTree m_tree;
    datasources::BufferListModel m_list;
    std::shared_ptr<datasources::CBufferFile> m_buffer;
};

TEST_F(BufferE2eTest, EachTriggerMarksTheNextRecordAndTheChecksRefuseBadRecordsAtEntry)
{
    // A buffer of VINs with both checks on. A number whose check digit does not fit and a
    // number already in the buffer are refused where they come in.
    const QString path = m_folder.filePath("vins.bfr");
    m_buffer = datasources::OpenBuffer(&m_list, path);
    ASSERT_TRUE(m_buffer);
    ASSERT_TRUE(m_buffer->Create(1, 100));
    m_buffer->SetVinCheck(true);
    m_buffer->SetDuplicateCheck(true);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(add(kVins[i]), datasources::kCheckPassed) << kVins[i].toStdString();
    EXPECT_EQ(add(kBadCheckDigit), datasources::kErrorCheckDigit);
    EXPECT_EQ(add(kVins[1]), datasources::kErrorDuplicate);
    datasources::GridRow manual;
    manual[0] = kVins[0];
    EXPECT_FALSE(m_buffer->AddManualRow(manual)); // the operator's entry is told why
    EXPECT_EQ(m_dialogs.messages(), QStringList{datasources::CheckErrorText(datasources::kErrorDuplicate)});
    m_dialogs.clear();
    EXPECT_EQ(listed(), kVins.mid(0, 3));

    std::vector<std::vector<Stroke>> expected;
    for (const QString &vin : kVins)
        expected.push_back(reference(vin));
    ASSERT_FALSE(expected[0].empty());
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (std::size_t j = i + 1; j < expected.size(); ++j)
            ASSERT_NE(expected[i], expected[j]) << "the texts must mark differently";

    // Root, take the top record into VIN, mark VIN, move the top end by 0: the take has
    // consumed the record already, so a move of 1 would pass over the next one.
    for (const auto &[type, text] : std::initializer_list<std::pair<int, QString>>{
             {model::NODE_ROOT, "Root,S,,0,0.00"},
             {model::NODE_BUFFER, "G,,@VIN"},
             {model::NODE_MARK_TEXT, markText("@VIN")},
             {model::NODE_BUFFER, "M,0"}})
        m_tree.AddNode(model::TreeItem(), type, text);
    const model::TreeItem vin = m_tree.CreateVariable("VIN");
    MachineDownload download(machine(0));
    ASSERT_TRUE(model::RunJob(m_tree, download));
    machine(0).m_strJobName = "VINs";
    ASSERT_TRUE(machine(0).StartJob());

    std::size_t marked = 0;
    for (int part = 1; part <= 3; ++part) {
        SCOPED_TRACE(part);
        ASSERT_TRUE(waitUntil([&] { return m_window.statuses.count("Wait Trigger...") >= part; }));
        ASSERT_TRUE(trigger([&] { return m_window.statuses.count("Executing...") >= part; }));
        // The part is done when the job waits for the next one.
        ASSERT_TRUE(waitUntil([&] { return m_window.statuses.count("Wait Trigger...") > part; }))
            << m_window.statuses.join('|').toStdString();
        EXPECT_EQ(m_window.statuses.count("Executing..."), part) << "one part per trigger";
        const std::vector<Stroke> all = plot("USB1");
        ASSERT_GT(all.size(), marked);
        EXPECT_EQ(Shape({all.begin() + std::ptrdiff_t(marked), all.end()}), expected[std::size_t(part - 1)]);
        marked = all.size();
        EXPECT_EQ(m_buffer->GetRowCount(), 3 - part);
        EXPECT_EQ(listed(), kVins.mid(part, 3 - part));
        EXPECT_EQ(m_tree.GetVariable(vin)->GetValue(), kVins[part - 1]);
        EXPECT_TRUE(m_window.statuses.contains("Mark " + kVins[part - 1] + "\n"));
    }

    // With the buffer empty the next part waits in the take until a record comes in.
    ASSERT_TRUE(waitUntil([&] { return m_window.statuses.count("Wait Trigger...") >= 4; }));
    ASSERT_TRUE(trigger([&] { return m_window.statuses.count("Buf G\n") >= 4; }));
    EXPECT_EQ(plot("USB1").size(), marked);
    EXPECT_EQ(m_window.statuses.filter(QRegularExpression("^Mark ")).size(), 3);
    ASSERT_EQ(add(kVins[3]), datasources::kCheckPassed);
    ASSERT_TRUE(waitUntil([&] { return m_window.statuses.count("Wait Trigger...") >= 5; }));
    EXPECT_TRUE(m_window.statuses.contains("Mark " + kVins[3] + "\n"));
    const std::vector<Stroke> all = plot("USB1");
    EXPECT_EQ(Shape({all.begin() + std::ptrdiff_t(marked), all.end()}), expected[3]);
    EXPECT_TRUE(listed().isEmpty());

    ASSERT_TRUE(machine(0).Abort());
    ASSERT_TRUE(waitUntil([&] { return !machine(0).JobRunning(); }));
    EXPECT_TRUE(m_dialogs.messages().isEmpty()) << m_dialogs.messages().join('\n').toStdString();

    // A number that was marked stays a duplicate, also once the file is opened again: the
    // file holds the taken records as consumed.
    EXPECT_EQ(add(kVins[0]), datasources::kErrorDuplicate);
    m_buffer.reset();
    datasources::DestroyBuffer();
    m_buffer = datasources::OpenBuffer(&m_list, path);
    ASSERT_TRUE(m_buffer);
    EXPECT_EQ(m_buffer->GetRowCount(), 0);
    EXPECT_EQ(add(kVins[2]), datasources::kErrorDuplicate);
}

} // namespace
