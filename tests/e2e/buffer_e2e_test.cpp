// A job that marks the records of the buffer, one per part, on a machine of a real device host:
// the trigger pulses come from the simulator's test controls, the simulator's plot shows what
// was marked, and the buffer file and its list follow the records as they are taken. The VIN
// and duplicate checks refuse records where they enter the buffer.

#include "datasources/buffer_file.h"
#include "datasources/buffer_list_model.h"
#include "datasources/check_errors.h"
#include "datasources/current_buffer.h"
#include "machine/machine_download.h"
#include "machine/mark_executors.h"
#include "model/job_download.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "model/variables.h"
#include "tests/e2e/sim_machines.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <vector>

using namespace machine;
using e2e::Shape;
using e2e::Stroke;

namespace {

// USB1 runs the job cycle after cycle, each part on a pulse of input bit 0; USB2 marks the
// reference texts.
const QByteArray kBufferConfiguration = "[Machines]\nDefault=USB1,USB2\n" + e2e::kCyclingUsb1 + "[USB2]\n";

// Valid vehicle identification numbers, each with a duplicate key of its own.
const QStringList kVins = {"1M8GDM9AXKP042788", "1HGCM82633A004352", "2T1BR32E75C000101", "3VWDX7AJ3DM000202"};
// The third one with a check digit that does not fit.
const QString kBadCheckDigit = "2T1BR32E05C000101";

// The mark of the job: Simplex text 21 high at 10, 20.
QString markText(const QString &data)
{
    return "Simplex," + data + ",21,1,10,20,0,0,0,0,Left,F,,0";
}

class BufferE2eTest : public e2e::SimMachinesFixture {
protected:
    BufferE2eTest() : SimMachinesFixture(kBufferConfiguration, {QStringLiteral("USB1"), QStringLiteral("USB2")}, {0}) {}
    ~BufferE2eTest() override
    {
        closeMachines();
        datasources::DestroyBuffer();
    }

    // Pulses USB1's trigger input once and waits until `started` holds.
    template <typename Condition>
    bool trigger(Condition started)
    {
        return SimMachinesFixture::trigger("USB1", started);
    }

    // The shape of `text` as USB2 marks it with the job's mark node.
    std::vector<Stroke> reference(const QString &text)
    {
        const std::size_t before = plottedStrokes("USB2").size();
        platform::Event quit(platform::Event::Reset::Manual);
        RunContext ctx(machine(1), quit);
        ExecNode node(model::NODE_MARK_TEXT, ExecMarkText, model::TreeItem(), markText(text));
        ctx.current = &node;
        EXPECT_EQ(ExecMarkText(ctx), EXEC_DONE) << m_dialogs.messages().join('\n').toStdString();
        const std::vector<Stroke> all = plottedStrokes("USB2");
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

    testing_support::ScopedWorkingDirectory m_working{QStringLiteral(KAVEL_RUN_DIR)};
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
        ASSERT_TRUE(waitUntil([&] { return m_window.statuses(0).count("Wait Trigger...") >= part; }));
        ASSERT_TRUE(trigger([&] { return m_window.statuses(0).count("Executing...") >= part; }));
        // The part is done when the job waits for the next one.
        ASSERT_TRUE(waitUntil([&] { return m_window.statuses(0).count("Wait Trigger...") > part; }))
            << m_window.statuses(0).join('|').toStdString();
        EXPECT_EQ(m_window.statuses(0).count("Executing..."), part) << "one part per trigger";
        const std::vector<Stroke> all = plottedStrokes("USB1");
        ASSERT_GT(all.size(), marked);
        EXPECT_EQ(Shape({all.begin() + std::ptrdiff_t(marked), all.end()}), expected[std::size_t(part - 1)]);
        marked = all.size();
        EXPECT_EQ(m_buffer->GetRowCount(), 3 - part);
        EXPECT_EQ(listed(), kVins.mid(part, 3 - part));
        EXPECT_EQ(m_tree.GetVariable(vin)->GetValue(), kVins[part - 1]);
        EXPECT_TRUE(m_window.statuses(0).contains("Mark " + kVins[part - 1] + "\n"));
    }

    // With the buffer empty the next part waits in the take until a record comes in.
    ASSERT_TRUE(waitUntil([&] { return m_window.statuses(0).count("Wait Trigger...") >= 4; }));
    ASSERT_TRUE(trigger([&] { return m_window.statuses(0).count("Buf G\n") >= 4; }));
    EXPECT_EQ(plottedStrokes("USB1").size(), marked);
    EXPECT_EQ(m_window.statuses(0).filter(QRegularExpression("^Mark ")).size(), 3);
    ASSERT_EQ(add(kVins[3]), datasources::kCheckPassed);
    ASSERT_TRUE(waitUntil([&] { return m_window.statuses(0).count("Wait Trigger...") >= 5; }));
    EXPECT_TRUE(m_window.statuses(0).contains("Mark " + kVins[3] + "\n"));
    const std::vector<Stroke> all = plottedStrokes("USB1");
    EXPECT_EQ(Shape({all.begin() + std::ptrdiff_t(marked), all.end()}), expected[3]);
    EXPECT_TRUE(listed().isEmpty());

    ASSERT_TRUE(machine(0).Abort());
    ASSERT_TRUE(jobEnds(0));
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
