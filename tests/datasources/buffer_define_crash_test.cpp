// A writer that redefines a buffer again and again (Define Buffer's rebuild with another field
// count, and the grid dialog's rewrite with records) is killed at random moments. After each
// kill a reader that follows the file's description alone finds the buffer of the last
// definition the writer finished or of the next one, whole: its header, its size and its
// records. A copy the killed rebuild left gives no one more than the buffer, and
// opening the buffer removes it.
#include "datasources/buffer_file.h"
#include "datasources/grid_definition.h"
#include "tests/datasources/buffer_file_writer.h"
#include "tests/support/kill_campaign.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

#include <array>
#include <memory>
#include <random>
#include <vector>


namespace {

using namespace datasources;
using namespace testing_support;

// One kill in three to one in ten lands inside a rebuild (it leaves its copy behind): fifty runs
// reach every kind of moment; more would only repeat them in the slowest test programs.
constexpr int kRuns = 50;
constexpr int kSteps = 1000; // more than the runs get through

// What a buffer holds as a reader of the file sees it.
struct BufferState {
    int columns = 0;
    int maximum = 0;
    std::uint16_t options = 0;
    QStringList names;
    std::vector<QStringList> records;

    bool operator==(const BufferState &) const = default;
};

std::string Describe(const BufferState &state)
{
    QString text = QStringLiteral("%1 columns (%2), maximum %3, options %4, %5 records:")
                       .arg(state.columns)
                       .arg(state.names.join(u','))
                       .arg(state.maximum)
                       .arg(state.options)
                       .arg(state.records.size());
    for (const QStringList &record : state.records)
        text += u' ' + record.join(u'|');
    return text.toStdString();
}

// Step `step` of the writer: even steps rewrite the buffer with records as the grid dialog
// does, odd ones rebuild it empty as Define Buffer does when the field count changes.
bool WithRecords(int step)
{
    return step % 2 == 0;
}

GridDefinition DefinitionOf(int step)
{
    GridDefinition definition;
    definition.hasOptions = true;
    definition.fieldCount = step % 3 == 2 ? 2 : 1;
    definition.maximum = 50 + step % 7;
    definition.duplicateCheck = step % 4 == 0;
    definition.autoRoll = step % 5 == 0;
    for (int column = 0; column < definition.fieldCount; ++column)
        definition.names[std::size_t(column)] = QStringLiteral("F%1-%2").arg(step).arg(column);
    return definition;
}

std::vector<QStringList> RecordsOf(int step)
{
    std::vector<QStringList> records;
    if (!WithRecords(step))
        return records;
    for (int i = 0; i < 3; ++i) {
        QStringList record{QStringLiteral("S%1-%2").arg(step).arg(i, 4, 10, QChar(u'0'))};
        if (DefinitionOf(step).fieldCount == 2)
            record << QStringLiteral("second %1-%2").arg(step).arg(i);
        records.push_back(record);
    }
    return records;
}

// The buffer after `steps` steps, starting from `initial`.
BufferState StateAfter(int steps, const BufferState &initial)
{
    if (steps == 0)
        return initial;
    const GridDefinition definition = DefinitionOf(steps - 1);
    BufferState state;
    state.columns = definition.fieldCount;
    state.maximum = definition.maximum;
    state.options = (definition.duplicateCheck ? 2 : 0) | (definition.autoRoll ? 4 : 0);
    for (int column = 0; column < state.columns; ++column)
        state.names << definition.names[std::size_t(column)];
    state.records = RecordsOf(steps - 1);
    return state;
}

// Reads a buffer file by its description: the header (magic, version, options, columns,
// maximum, names), the size, then the live records by the ring's flags. Fails the test when
// the file is not a whole buffer.
BufferState Read(const QByteArray &file)
{
    BufferState state;
    const auto *bytes = reinterpret_cast<const uchar *>(file.constData());
    if (file.size() < 1041) {
        ADD_FAILURE() << "a file of " << file.size() << " bytes";
        return state;
    }
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes), 0x88884444u);
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes + 4), 13u);
    state.options = qFromLittleEndian<quint16>(bytes + 6);
    state.columns = qFromLittleEndian<qint32>(bytes + 8);
    state.maximum = qFromLittleEndian<qint32>(bytes + 12);
    if (state.columns < 1 || state.columns > 16 || file.size() != 1041 + qint64(5110000) * state.columns) {
        ADD_FAILURE() << state.columns << " columns in a file of " << file.size() << " bytes";
        return state;
    }
    for (int column = 0; column < state.columns; ++column) {
        QString name;
        for (int unit = 0; unit < 32; ++unit) {
            const char16_t c = qFromLittleEndian<quint16>(bytes + 16 + 64 * column + 2 * unit);
            if (c == 0)
                break;
            name += QChar(c);
        }
        state.names << name;
    }
    const RingScan ring = ScanRing(file, state.columns);
    for (int record = 0; record < ring.count; ++record) {
        QStringList fields;
        for (int column = 0; column < state.columns; ++column)
            fields << SlotText(file, state.columns, ring.position(record), column);
        state.records.push_back(fields);
    }
    return state;
}

TEST(BufferDefineCrashTest, RedefiningWriterKilledAtAnyMomentLeavesTheOldBufferOrTheNew)
{
    RecordingDialogs dialogs;
    // In memory: each definition writes a file of megabytes, and the disk is shared.
    TempFolder folder(TempFolder::Place::Memory);
    const QString path = folder.filePath("define.bfr");
    {
        CBufferFile buffer;
        ASSERT_TRUE(buffer.Open(path, nullptr));
        ASSERT_TRUE(buffer.AddRow(std::array<QString, 1>{"INIT0001"}, false, nullptr));
        ASSERT_TRUE(buffer.AddRow(std::array<QString, 1>{"INIT0002"}, false, nullptr));
    }
    const BufferState initial = Read(folder.read("define.bfr"));
    ASSERT_EQ(initial.records.size(), 2u);

    std::mt19937 random(20260303);
    int steps = 0;
    int copiesSeen = 0;
    for (int run = 0; run < kRuns; ++run) {
        const int first = steps;
        std::unique_ptr<CBufferFile> buffer; // the writer's, opened in its own process
        const KilledWriter writer = KillWriterAtRandom(random, kSteps - first, 2, 20000, [&](int i) {
            if (!buffer) {
                buffer = std::make_unique<CBufferFile>();
                if (!buffer->Open(path, nullptr))
                    return false;
            }
            const int step = first + i;
            if (WithRecords(step))
                return buffer->Rewrite(DefinitionOf(step), RecordsOf(step), nullptr).empty();
            ApplyGridDefinition(*buffer, DefinitionOf(step));
            return buffer->GetColumnCount() == DefinitionOf(step).fieldCount;
        });
        ASSERT_FALSE(writer.failed) << "run " << run;

        const BufferState found = Read(folder.read("define.bfr"));
        const BufferState afterDone = StateAfter(first + writer.done, initial);
        const BufferState afterNext = StateAfter(first + writer.done + 1, initial);
        ASSERT_TRUE(found == afterDone || found == afterNext)
            << "run " << run << " after " << first << " + " << writer.done << " steps: found " << Describe(found)
            << "\nallowed " << Describe(afterDone) << "\n     or " << Describe(afterNext);
        steps = found == afterDone ? first + writer.done : first + writer.done + 1;

        copiesSeen += int(CheckedSaveCopies(folder.path(), "define.bfr").size());

        // The buffer itself opens what the reader found, and removes the copies.
        CBufferFile opened;
        ASSERT_TRUE(opened.Open(path, nullptr));
        EXPECT_EQ(opened.GetRowCount(), qint64(found.records.size()));
        EXPECT_TRUE(SaveCopies(folder.path(), "define.bfr").empty()) << "run " << run;
    }
    RecordProperty("copies of killed rebuilds", copiesSeen);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(u'\n').toStdString();
}

} // namespace
