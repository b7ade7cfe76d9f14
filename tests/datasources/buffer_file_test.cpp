#include "datasources/buffer_file.h"
#include "datasources/buffer_file_layout.h"
#include "datasources/buffer_observer.h"
#include "datasources/check_errors.h"
#include "model/language.h"
#include "platform/unique_fd.h"
#include "tests/datasources/buffer_file_writer.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/spare_user.h"
#include "tests/support/temp_folder.h"
#include "tests/support/code_streams.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace datasources;
using testing_support::BufferFileWriter;
using testing_support::SlotFlag;
using testing_support::SlotText;

constexpr std::uint8_t kPresent = BufferFileWriter::kPresent;
constexpr std::uint8_t kConsumed = BufferFileWriter::kConsumed;

// Stands in for the buffer view's list: applies every notification to a list of first fields,
// as the list box does, and refuses rows the list does not have. It also calls back into the
// buffer, which only works when the buffer notifies without holding its lock.
class ListView : public BufferObserver {
public:
    void OnBufferAdded(qint64 row, const QString &firstField) override
    {
        ASSERT_TRUE(row == -1 || (row >= 0 && row <= rows.size())) << row;
        rows.insert(row == -1 ? rows.size() : row, firstField);
    }
    void OnBufferRemoved(qint64 row) override
    {
        ASSERT_TRUE(row >= 0 && row < rows.size()) << row << " of " << rows.size();
        rows.removeAt(row);
    }
    void bufferCleared() override { rows.clear(); }
    void NotifyBufferChanged() override
    {
        ++changes;
        if (buffer)
            seenCount = buffer->GetRowCount();
    }

    QStringList rows;
    int changes = 0;
    qint64 seenCount = -1;
    CBufferFile *buffer = nullptr;
};

QStringList Records(const CBufferFile &buffer, int column = 0)
{
    QStringList records;
    for (qint64 row = 0; row < buffer.GetRowCount(); ++row)
        records << buffer.GetCell(column, row);
    return records;
}

bool Add(CBufferFile &buffer, const QString &text, bool top = false, unsigned *error = nullptr)
{
    const QString fields[] = {text};
    return buffer.AddRow(fields, top, error);
}

class BufferFileTest : public ::testing::Test {
protected:
    QString write(const QByteArray &bytes) { return folder.write("jobs.bfr", bytes); }
    // Writes only the pages of `bytes` that hold something other than zeros and leaves the rest
    // of the file a hole, as a buffer that the program grew to its size and filled in part is.
    void writeSparse(const QByteArray &bytes)
    {
        const platform::UniqueFd file(
            ::open(QFile::encodeName(path()).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(file);
        const int fd = file.get();
        ASSERT_EQ(::ftruncate(fd, bytes.size()), 0);
        constexpr qsizetype kPage = 4096;
        for (qsizetype at = 0; at < bytes.size(); at += kPage) {
            const QByteArrayView page = QByteArrayView(bytes).sliced(at, std::min(kPage, bytes.size() - at));
            if (std::any_of(page.begin(), page.end(), [](char c) { return c != 0; })) {
                ASSERT_EQ(::pwrite(fd, page.data(), std::size_t(page.size()), at), page.size());
            }
        }
    }
    QByteArray fileBytes() const { return folder.read("jobs.bfr"); }
    QString path() const { return folder.filePath("jobs.bfr"); }

    // Opens the buffer with the list view attached and filled, as the view does after opening.
    bool open(CBufferFile &buffer)
    {
        view.buffer = &buffer;
        if (!buffer.Open(path(), &view))
            return false;
        view.rows = Records(buffer);
        return true;
    }

    testing_support::TempFolder folder;
    testing_support::RecordingDialogs dialogs;
    ListView view;
};

TEST_F(BufferFileTest, EmptyFileBecomesNewBuffer)
{
    write({});
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    const QByteArray file = fileBytes();
    ASSERT_EQ(file.size(), 5111041);
    BufferFileWriter expected(1, 1000);
    EXPECT_TRUE(file == expected.bytes);
    EXPECT_EQ(buffer.GetColumnCount(), 1);
    EXPECT_EQ(buffer.GetColumnName(0), "A");
    EXPECT_EQ(buffer.GetColumnName(1), "");
    EXPECT_EQ(buffer.GetMaxRows(), 1000);
    EXPECT_EQ(buffer.GetRowCount(), 0);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(BufferFileTest, CreationCutShortIsCreatedAgain)
{
    // A writer killed while creating leaves the file grown to its size without its magic.
    for (const int columns : {1, 3}) {
        write(QByteArray(1041 + qint64(5110000) * columns, '\0'));
        CBufferFile buffer;
        ASSERT_TRUE(open(buffer)) << columns;
        EXPECT_EQ(buffer.GetColumnCount(), 1);
        EXPECT_EQ(buffer.GetMaxRows(), 1000);
        EXPECT_TRUE(fileBytes() == BufferFileWriter(1, 1000).bytes) << columns;
    }
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(BufferFileTest, MissingFileIsCreated)
{
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    EXPECT_EQ(QFileInfo(path()).size(), 5111041);
}

TEST_F(BufferFileTest, PathWithANulIsRefusedAndNothingIsCreated)
{
    CBufferFile buffer;
    const QString named = path() + QChar(0) + QStringLiteral("/other");
    EXPECT_FALSE(buffer.Open(named, &view));
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_EQ(dialogs.messages(), QStringList({model::g_language.GetString(271)}));
}

TEST_F(BufferFileTest, OpeningFindsTopAndCount)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, std::uint8_t>> marks;
        QStringList records;
    };
    const Case cases[] = {
        {"wraps", {{9998, kPresent}, {9999, kPresent}, {0, kPresent}, {1, kPresent}},
         {"19998", "19999", "10000", "10001"}},
        {"after consumed",
         {{0, kConsumed}, {1, kConsumed}, {2, kConsumed}, {3, kConsumed}, {4, kConsumed},
          {5, kPresent}, {6, kPresent}, {7, kPresent}, {8, kPresent}, {9, kPresent}},
         {"10005", "10006", "10007", "10008", "10009"}},
        // Two runs: the second one is the top and the count covers both.
        {"two runs", {{0, kPresent}, {1, kPresent}, {4, kPresent}, {5, kPresent}},
         {"10004", "10005", "", ""}},
        {"middle", {{40, kConsumed}, {41, kPresent}, {42, kPresent}, {43, kConsumed}}, {"10041", "10042"}},
        {"empty", {}, {}},
    };
    // One column and three: the first-column slots of a position lie one slot or a row of slots
    // apart, and the ring's end does not fall at the end of a read. The file written whole, and
    // with holes where it holds only zeros. The duplicate check is on, so every record's first
    // field (10000 + its ring position) is read as well.
    for (const bool sparse : {false, true}) {
        for (const int columns : {1, 3}) {
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << columns << " columns"
                                                << (sparse ? ", with holes" : ""));
                BufferFileWriter writer(columns, 1000, kOptionDuplicateCheck);
                for (auto [position, flag] : c.marks)
                    writer.setSlot(position, flag, QString::number(10000 + position));
                writer.bytes[writer.bytes.size() - 1] = 'x';
                if (sparse)
                    writeSparse(writer.bytes);
                else
                    write(writer.bytes);
                CBufferFile buffer;
                ASSERT_TRUE(open(buffer));
                EXPECT_EQ(Records(buffer), c.records);
                GridRow fields;
                buffer.PeekRow(fields, true);
                EXPECT_EQ(fields[0], c.records.value(0));
                for (auto [position, flag] : c.marks) {
                    unsigned error = 0;
                    EXPECT_FALSE(Add(buffer, QString::number(10000 + position), false, &error)) << position;
                    EXPECT_EQ(error, kErrorDuplicate) << position;
                }
                buffer.Close();
                EXPECT_EQ(fileBytes().back(), '\0');
            }
        }
    }
}

TEST_F(BufferFileTest, MoveRestoresRecordBeforeTop)
{
    BufferFileWriter writer;
    for (int p = 0; p < 10; ++p)
        writer.setSlot(p, p < 5 ? kConsumed : kPresent, QString::number(p));
    write(writer.bytes);
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    ASSERT_EQ(buffer.GetRowCount(), 5);

    buffer.Move(-1, true);
    EXPECT_EQ(Records(buffer), QStringList({"4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(SlotFlag(fileBytes(), 1, 4), kPresent);
    EXPECT_EQ(view.rows, Records(buffer));
    EXPECT_EQ(view.seenCount, 6);

    // Five more restores meet only four consumed records before the top.
    buffer.Move(-5, true);
    EXPECT_EQ(buffer.GetRowCount(), 10);
    EXPECT_EQ(view.rows, Records(buffer));
}

TEST_F(BufferFileTest, MoveStopsAtEitherEnd)
{
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    ASSERT_TRUE(Add(buffer, "a"));
    ASSERT_TRUE(Add(buffer, "b"));

    EXPECT_TRUE(buffer.Move(3, true));
    EXPECT_EQ(buffer.GetRowCount(), 0);
    EXPECT_TRUE(view.rows.isEmpty());
    // Both come back at the top, newest consumed first.
    buffer.Move(-3, true);
    EXPECT_EQ(Records(buffer), QStringList({"a", "b"}));
    // Nothing consumed before "a": nothing more to restore.
    buffer.Move(-1, true);
    EXPECT_EQ(Records(buffer), QStringList({"a", "b"}));

    // The bottom end: a negative count consumes, a positive one restores.
    buffer.Move(-1, false);
    EXPECT_EQ(Records(buffer), QStringList({"a"}));
    EXPECT_EQ(view.rows, Records(buffer));
    buffer.Move(2, false);
    EXPECT_EQ(Records(buffer), QStringList({"a", "b"}));
    EXPECT_EQ(view.rows, Records(buffer));
}

TEST_F(BufferFileTest, PeekAndPop)
{
    write({});
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    buffer.Define(3, 1000);
    view.rows.clear();
    const int changesBefore = view.changes;

    GridRow fields;
    fields[5] = "untouched";
    fields[0] = "stale";
    EXPECT_TRUE(buffer.PeekRow(fields, true));
    EXPECT_EQ(fields[0], "");
    EXPECT_EQ(fields[5], "untouched");
    EXPECT_FALSE(buffer.PopRow(fields, true));
    EXPECT_EQ(view.changes, changesBefore);

    const QString first[] = {"1", "one", "eins"};
    const QString second[] = {"2", "two", "zwei"};
    const QString third[] = {"3", "three", "drei"};
    ASSERT_TRUE(buffer.AddRow(first, false, nullptr));
    ASSERT_TRUE(buffer.AddRow(second, false, nullptr));
    ASSERT_TRUE(buffer.AddRow(third, false, nullptr));

    buffer.PeekRow(fields, false);
    EXPECT_EQ(fields[2], "drei");
    EXPECT_EQ(buffer.GetRowCount(), 3);

    ASSERT_TRUE(buffer.PopRow(fields, false));
    EXPECT_EQ(fields[1], "three");
    ASSERT_TRUE(buffer.PopRow(fields, true));
    EXPECT_EQ(fields[1], "one");
    EXPECT_EQ(Records(buffer, 2), QStringList({"zwei"}));
    EXPECT_EQ(view.rows, Records(buffer));

    // A taken record is consumed in every column.
    const QByteArray file = fileBytes();
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(SlotFlag(file, 3, 0, column), kConsumed);
        EXPECT_EQ(SlotFlag(file, 3, 1, column), kPresent);
        EXPECT_EQ(SlotFlag(file, 3, 2, column), kConsumed);
    }
    EXPECT_EQ(SlotText(file, 3, 2, 1), "three");
}

TEST_F(BufferFileTest, FullBufferRefusesWithoutAutoRoll)
{
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    buffer.Define(1, 3);
    for (const char *text : {"r1", "r2", "r3"})
        ASSERT_TRUE(Add(buffer, text));
    unsigned error = 99;
    EXPECT_FALSE(Add(buffer, "r4", false, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(Add(buffer, "r4", true, &error));
    EXPECT_EQ(Records(buffer), QStringList({"r1", "r2", "r3"}));
}

TEST_F(BufferFileTest, AutoRollConsumesTheOtherEnd)
{
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    buffer.Define(1, 3);
    buffer.SetAutoRoll(true);
    for (const char *text : {"r1", "r2", "r3"})
        ASSERT_TRUE(Add(buffer, text));

    ASSERT_TRUE(Add(buffer, "r4"));
    EXPECT_EQ(Records(buffer), QStringList({"r2", "r3", "r4"}));
    EXPECT_EQ(view.rows, Records(buffer));
    ASSERT_TRUE(Add(buffer, "t0", true));
    EXPECT_EQ(Records(buffer), QStringList({"t0", "r2", "r3"}));
    EXPECT_EQ(view.rows, Records(buffer));

    // What rolled out stays out after reopening.
    buffer.Close();
    CBufferFile reopened;
    ASSERT_TRUE(open(reopened));
    EXPECT_EQ(Records(reopened), QStringList({"t0", "r2", "r3"}));
    EXPECT_EQ(SlotFlag(fileBytes(), 1, 3), kConsumed);
    EXPECT_EQ(SlotText(fileBytes(), 1, 3), "r4");
}

TEST_F(BufferFileTest, FullRingReopensInItsOrder)
{
    // A maximum of 10000 holds 9999 live records, so one ring position stays free and shows
    // where the queue begins. Rolls at both ends move that free position around the ring.
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    buffer.Define(1, 10000);
    buffer.SetAutoRoll(true);
    for (int i = 0; i < 9999; ++i)
        ASSERT_TRUE(Add(buffer, QString::number(i)));
    unsigned error = 99;
    ASSERT_TRUE(Add(buffer, "new bottom", false, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(buffer.GetRowCount(), 9999);
    EXPECT_EQ(buffer.GetCell(0, 0), "1");
    EXPECT_EQ(buffer.GetCell(0, 9998), "new bottom");
    ASSERT_TRUE(Add(buffer, "new top", true));
    ASSERT_TRUE(Add(buffer, "newer top", true));
    EXPECT_EQ(buffer.GetCell(0, 0), "newer top");
    EXPECT_EQ(buffer.GetCell(0, 1), "new top");
    EXPECT_EQ(buffer.GetCell(0, 2), "1");
    EXPECT_EQ(buffer.GetCell(0, 9998), "9997");
    EXPECT_EQ(view.rows, Records(buffer));
    // The position freed by the roll cannot be stepped back into: the ring would be full.
    ASSERT_TRUE(buffer.Move(1, false));
    EXPECT_EQ(buffer.GetRowCount(), 9999);

    const QStringList before = Records(buffer);
    buffer.Close();
    CBufferFile reopened;
    ASSERT_TRUE(open(reopened));
    EXPECT_EQ(Records(reopened), before);
    GridRow fields;
    fields[0] = "manual";
    EXPECT_FALSE(reopened.AddManualRow(fields));
}

TEST_F(BufferFileTest, EveryPositionLiveRollsDownToOneFree)
{
    // A ring of 10000 live records, as older writers could leave it: its order is lost, and the
    // next rolling add leaves one position free again.
    BufferFileWriter writer(1, 10000, 0x4);
    for (int p = 0; p < 10000; ++p)
        writer.setSlot(p, kPresent, QString::number(p));
    write(writer.bytes);
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    ASSERT_EQ(buffer.GetRowCount(), 10000);

    ASSERT_TRUE(Add(buffer, "new bottom"));
    EXPECT_EQ(buffer.GetRowCount(), 9999);
    EXPECT_EQ(buffer.GetCell(0, 0), "2");
    EXPECT_EQ(buffer.GetCell(0, 9998), "new bottom");
    EXPECT_EQ(view.rows, Records(buffer));

    const QStringList before = Records(buffer);
    buffer.Close();
    CBufferFile reopened;
    ASSERT_TRUE(open(reopened));
    EXPECT_EQ(Records(reopened), before);
}

TEST_F(BufferFileTest, AnAddCutShortIsFinishedOnOpening)
{
    // A writer killed in the middle of an add leaves the new record whole and marked as being
    // added, with or without the record that has to leave for it gone: opening finishes the
    // add, and registers the new key. A mark anywhere else is damage and is dropped.
    constexpr std::uint8_t kBottom = BufferFileWriter::kAddingBottom;
    constexpr std::uint8_t kTop = BufferFileWriter::kAddingTop;
    struct Mark {
        int position;
        std::uint8_t flag;
        const char *text;
    };
    struct Case {
        const char *name;
        int maximum;
        std::vector<Mark> marks;
        QStringList records;
        std::vector<std::pair<int, std::uint8_t>> flags; // after opening
    };
    const Case cases[] = {
        {"bottom, nothing left yet", 3,
         {{10, kPresent, "r1"}, {11, kPresent, "r2"}, {12, kPresent, "r3"}, {13, kBottom, "r4"}},
         {"r2", "r3", "r4"}, {{10, kConsumed}, {13, kPresent}}},
        {"bottom, the top record left", 3,
         {{10, kConsumed, "r1"}, {11, kPresent, "r2"}, {12, kPresent, "r3"}, {13, kBottom, "r4"}},
         {"r2", "r3", "r4"}, {{10, kConsumed}, {13, kPresent}}},
        {"top, nothing left yet", 3,
         {{9, kTop, "t0"}, {10, kPresent, "r1"}, {11, kPresent, "r2"}, {12, kPresent, "r3"}},
         {"t0", "r1", "r2"}, {{9, kPresent}, {12, kConsumed}}},
        {"top, wrapping the ring", 3,
         {{9999, kTop, "t0"}, {0, kPresent, "r1"}, {1, kPresent, "r2"}, {2, kConsumed, "r3"}},
         {"t0", "r1", "r2"}, {{9999, kPresent}, {2, kConsumed}}},
        {"top with room", 5, {{9, kTop, "t0"}, {10, kPresent, "r1"}}, {"t0", "r1"}, {{9, kPresent}}},
        {"the only record left", 1, {{5, kConsumed, "r1"}, {6, kBottom, "r2"}}, {"r2"}, {{6, kPresent}}},
        {"not beside the run", 3,
         {{10, kPresent, "r1"}, {11, kPresent, "r2"}, {20, kBottom, "x"}, {30, kTop, "y"}},
         {"r1", "r2"}, {{20, 0}, {30, 0}}},
        {"two under way", 3,
         {{10, kPresent, "r1"}, {11, kBottom, "r2"}, {9, kTop, "t0"}},
         {"t0", "r1"}, {{9, kPresent}, {11, 0}}},
        {"no room at all", 0, {{10, kConsumed, "r1"}, {11, kBottom, "r2"}}, {}, {{11, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BufferFileWriter writer(1, c.maximum, 0x6);
        for (const Mark &mark : c.marks)
            writer.setSlot(mark.position, mark.flag, QString::fromLatin1(mark.text) + "0001");
        write(writer.bytes);
        {
            CBufferFile buffer;
            ASSERT_TRUE(open(buffer));
            QStringList expected;
            for (const QString &record : c.records)
                expected << record + "0001";
            EXPECT_EQ(Records(buffer), expected);
            for (const QString &record : expected) {
                unsigned error = 0;
                EXPECT_FALSE(Add(buffer, record, false, &error));
                EXPECT_EQ(error, kErrorDuplicate) << record.toStdString();
            }
        }
        const QByteArray file = fileBytes();
        for (auto [position, flag] : c.flags)
            EXPECT_EQ(SlotFlag(file, 1, position), flag) << "at " << position;
    }
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(u'\n').toStdString();
}

TEST_F(BufferFileTest, AnAddCutShortInAFullRingIsFinishedOnOpening)
{
    // 9999 live records and the new one in the free position after the bottom: opening lets
    // the top record go and makes the new one live, and the ring again has one free position.
    BufferFileWriter writer(1, 10000, 0x4);
    for (int p = 1; p < 10000; ++p)
        writer.setSlot(p, kPresent, QString::number(p));
    writer.setSlot(0, BufferFileWriter::kAddingBottom, "new");
    write(writer.bytes);
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    EXPECT_EQ(buffer.GetRowCount(), 9999);
    EXPECT_EQ(buffer.GetCell(0, 0), "2");
    EXPECT_EQ(buffer.GetCell(0, 9998), "new");
    buffer.Close();
    EXPECT_EQ(SlotFlag(fileBytes(), 1, 1), kConsumed);
    EXPECT_EQ(SlotFlag(fileBytes(), 1, 0), kPresent);
}

TEST_F(BufferFileTest, AMaximumBelowTheCountRollsDownToIt)
{
    // The maximum was lowered under the records the buffer holds: with auto roll the next add
    // leaves it holding the maximum; a maximum of 0 takes no record at all.
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    buffer.Define(1, 5);
    buffer.SetAutoRoll(true);
    for (const char *text : {"r1", "r2", "r3", "r4"})
        ASSERT_TRUE(Add(buffer, text));
    buffer.SetMaxRows(2);
    ASSERT_TRUE(Add(buffer, "r5"));
    EXPECT_EQ(Records(buffer), QStringList({"r4", "r5"}));
    EXPECT_EQ(view.rows, Records(buffer));

    buffer.SetMaxRows(0);
    unsigned error = 99;
    EXPECT_FALSE(Add(buffer, "r6", false, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(Add(buffer, "t0", true, &error));
    EXPECT_EQ(Records(buffer), QStringList({"r4", "r5"}));

    buffer.Close();
    CBufferFile reopened;
    ASSERT_TRUE(open(reopened));
    EXPECT_EQ(Records(reopened), QStringList({"r4", "r5"}));
}

TEST_F(BufferFileTest, HeaderChangedBehindTheBufferIsIgnored)
{
    // The header was checked on opening; a later write into the file by someone else changes
    // neither the limits nor the options the buffer works with.
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    buffer.Define(1, 3);
    const int fd = ::open(QFile::encodeName(path()).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::uint8_t changed[] = {0x07, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20, 0x4e, 0x00, 0x00};
    ASSERT_EQ(::pwrite(fd, changed, sizeof changed, 6), ssize_t(sizeof changed));
    ::close(fd);

    EXPECT_EQ(buffer.GetMaxRows(), 3);
    EXPECT_EQ(buffer.GetColumnCount(), 1);
    EXPECT_FALSE(buffer.GetAutoRoll());
    for (const char *text : {"r1", "r2", "r3"})
        ASSERT_TRUE(Add(buffer, text));
    EXPECT_FALSE(Add(buffer, "r4"));
    EXPECT_EQ(Records(buffer), QStringList({"r1", "r2", "r3"}));
}

TEST_F(BufferFileTest, NoRoomAtAllRefusesEvenWithAutoRoll)
{
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    buffer.Define(1, 0);
    buffer.SetAutoRoll(true);
    EXPECT_FALSE(Add(buffer, "x"));
    EXPECT_EQ(buffer.GetRowCount(), 0);
}

TEST_F(BufferFileTest, LongFieldsAreCut)
{
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    QString longText;
    for (int i = 0; i < 300; ++i)
        longText += QChar(u'a' + i % 26);
    ASSERT_TRUE(Add(buffer, longText));
    EXPECT_EQ(buffer.GetCell(0, 0), longText.first(254));
    EXPECT_EQ(view.rows.value(0), longText.first(254));
    EXPECT_EQ(SlotText(fileBytes(), 1, 0), longText.first(254));

    // A character outside the basic plane is kept whole or not at all.
    const QString wide = QString(253, u'x') + QString::fromUcs4(U"\U0001F600");
    ASSERT_TRUE(Add(buffer, wide));
    EXPECT_EQ(buffer.GetCell(0, 1), QString(253, u'x'));
}

TEST_F(BufferFileTest, ChecksKeyOnTheStoredField)
{
    // Texts that differ only past the 254 stored characters are one record, before and after
    // reopening, as the duplicate index is rebuilt from what the file holds.
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    buffer.SetDuplicateCheck(true);
    const QString stored = QString(250, u'k') + "1234";
    unsigned error = 0;
    ASSERT_TRUE(Add(buffer, stored + "5678"));
    EXPECT_FALSE(Add(buffer, stored + "0000", false, &error));
    EXPECT_EQ(error, kErrorDuplicate);
    EXPECT_FALSE(Add(buffer, stored, false, &error));
    buffer.Close();

    CBufferFile reopened;
    ASSERT_TRUE(open(reopened));
    EXPECT_FALSE(Add(reopened, stored + "9999", false, &error));
    EXPECT_EQ(error, kErrorDuplicate);
    EXPECT_EQ(Records(reopened), QStringList({stored}));

    // A NUL ends a stored text: what follows it is neither kept nor checked.
    EXPECT_FALSE(Add(reopened, QStringLiteral("XY") + QChar(0) + "1234", false, &error));
    EXPECT_EQ(error, kErrorKeyDigits);
    ASSERT_TRUE(Add(reopened, QStringLiteral("XY0001") + QChar(0) + "1234"));
    EXPECT_EQ(reopened.GetCell(0, 1), "XY0001");
    EXPECT_EQ(view.rows, Records(reopened));
    EXPECT_FALSE(Add(reopened, "XY0001", false, &error));
    EXPECT_EQ(error, kErrorDuplicate);
}

TEST_F(BufferFileTest, ChecksGuardEveryRecord)
{
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    buffer.SetVinCheck(true);
    buffer.SetDuplicateCheck(true);
    EXPECT_EQ(std::uint8_t(fileBytes()[6]), 0x3);

    struct Step {
        const char *text;
        unsigned expected;
    };
    const Step vinSteps[] = {
        {"1M8GDM9AXKP042788", kCheckPassed},
        {"1HGCM82633A004352", kCheckPassed},
        {"1HGCM82633A004352", kErrorDuplicate},
        {"JH4KA8260MC000000", kErrorCheckDigit},
        {"1HGCM82633A00435", kErrorVinLength},
        {"1m8gdm9axkp042788", kErrorVinCharacter},
        {"1HGCM82633AO04352", kErrorVinCharacter},
        {"00000000000000000", kCheckPassed},
        {"00000000000000000", kCheckPassed},
        {"00000000000000000", kCheckPassed},
    };
    for (const Step &s : vinSteps) {
        unsigned error = 99;
        EXPECT_EQ(Add(buffer, s.text, false, &error), s.expected == kCheckPassed) << s.text;
        EXPECT_EQ(error, s.expected) << s.text;
    }
    EXPECT_EQ(buffer.GetRowCount(), 5);
    EXPECT_EQ(buffer.GetLastCheckError(), unsigned(kErrorVinCharacter));

    buffer.Clear();
    EXPECT_TRUE(view.rows.isEmpty());
    buffer.SetVinCheck(false);
    const Step plainSteps[] = {
        {"ABC1234", kCheckPassed},
        {"ABC1234", kErrorDuplicate},
        {"XYZ1234", kCheckPassed},
        {"ABC12X4", kErrorKeyDigits},
        {"123", kErrorKeyDigits},
        {"1234", kCheckPassed},
    };
    for (const Step &s : plainSteps) {
        unsigned error = 99;
        EXPECT_EQ(Add(buffer, s.text, false, &error), s.expected == kCheckPassed) << s.text;
        EXPECT_EQ(error, s.expected) << s.text;
    }
    EXPECT_EQ(Records(buffer), QStringList({"ABC1234", "XYZ1234", "1234"}));
    EXPECT_EQ(view.rows, Records(buffer));
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(BufferFileTest, TakenRecordsStayDuplicatesUntilCleared)
{
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    buffer.SetDuplicateCheck(true);
    ASSERT_TRUE(Add(buffer, "ABC1234"));
    GridRow fields;
    ASSERT_TRUE(buffer.PopRow(fields, true));
    unsigned error = 0;
    EXPECT_FALSE(Add(buffer, "ABC1234", false, &error));
    EXPECT_EQ(error, unsigned(kErrorDuplicate));

    // The index is rebuilt from consumed records too.
    buffer.Close();
    CBufferFile reopened;
    ASSERT_TRUE(open(reopened));
    EXPECT_EQ(reopened.GetRowCount(), 0);
    EXPECT_FALSE(Add(reopened, "ABC1234", false, &error));
    EXPECT_EQ(error, unsigned(kErrorDuplicate));

    reopened.Clear();
    EXPECT_TRUE(Add(reopened, "ABC1234", false, &error));
}

TEST_F(BufferFileTest, AddsAnswerAsAPlainSetAndTheRingAsItsModelOnCodeStreams)
{
    // A line's codes into a small buffer with auto roll: VINs of one line, of several and of
    // none with the VIN check on and off, and serials whose heads do not repeat with it off.
    // Every add is taken or refused as a plain set of the keys taken so far says, the buffer
    // holds what a model of the ring holds (the newest records, as many as fit), and once
    // reopened it refuses every key it took, the rolled-out ones included.
    constexpr int kMaximum = 300;
    int round = 0;
    for (const testing_support::CodeStream &stream : testing_support::CodeStreams(3106)) {
        for (const bool vinCheck : {true, false}) {
            if (vinCheck && !stream.vins)
                continue;
            SCOPED_TRACE(std::string(stream.name) + (vinCheck ? ", VIN check on" : ", VIN check off"));
            const QString file = folder.filePath(QStringLiteral("line%1.bfr").arg(round++));
            std::set<std::pair<QString, int>> keys;
            std::deque<QString> ring;
            std::uint64_t next = 0;
            {
                CBufferFile buffer;
                ASSERT_TRUE(buffer.Open(file, nullptr));
                buffer.Define(1, kMaximum);
                buffer.SetVinCheck(vinCheck);
                buffer.SetDuplicateCheck(true);
                buffer.SetAutoRoll(true);
                std::mt19937 random(31062);
                for (int step = 0; step < 3000; ++step) {
                    const QString code = step % 4 == 3 ? stream.at(random() % next) : stream.at(next++);
                    std::pair<QString, int> key;
                    ASSERT_EQ(BuildDuplicateKey(vinCheck, code, key.first, key.second), kCheckPassed);
                    const bool fresh = keys.insert(key).second;
                    unsigned error = 0;
                    ASSERT_EQ(Add(buffer, code, false, &error), fresh) << "step " << step << ": " << code.toStdString();
                    ASSERT_EQ(error, fresh ? kCheckPassed : kErrorDuplicate);
                    if (!fresh)
                        continue;
                    ring.push_back(code);
                    if (ring.size() > std::size_t(kMaximum))
                        ring.pop_front();
                    ASSERT_EQ(buffer.GetRowCount(), qint64(ring.size()));
                    ASSERT_EQ(buffer.GetCell(0, 0), ring.front());
                    ASSERT_EQ(buffer.GetCell(0, buffer.GetRowCount() - 1), ring.back());
                }
            }
            CBufferFile reopened;
            ASSERT_TRUE(reopened.Open(file, nullptr));
            EXPECT_EQ(reopened.GetRowCount(), qint64(ring.size()));
            EXPECT_EQ(reopened.GetCell(0, 0), ring.front());
            for (std::uint64_t n = 0; n < next; ++n) {
                unsigned error = 0;
                ASSERT_FALSE(Add(reopened, stream.at(n), false, &error)) << n;
                ASSERT_EQ(error, kErrorDuplicate) << n;
            }
        }
    }
}

TEST_F(BufferFileTest, ManualEntry)
{
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    buffer.Define(1, 2);
    buffer.SetDuplicateCheck(true);
    buffer.SetVinCheck(true);
    GridRow fields;
    fields[0] = "1M8GDM9AXKP042788";
    ASSERT_TRUE(buffer.AddManualRow(fields));
    fields[0] = "JH4KA8260MC000000";
    EXPECT_FALSE(buffer.AddManualRow(fields));
    fields[0] = "1M8GDM9AXKP042788";
    EXPECT_FALSE(buffer.AddManualRow(fields));
    EXPECT_EQ(dialogs.messages(), QStringList({"Invalid Check Digit", "Duplicate VIN"}));
    // Manual failures leave the last check error of AddRow alone.
    EXPECT_EQ(buffer.GetLastCheckError(), 0u);

    fields[0] = "1HGCM82633A004352";
    ASSERT_TRUE(buffer.AddManualRow(fields));
    EXPECT_EQ(Records(buffer), QStringList({"1HGCM82633A004352", "1M8GDM9AXKP042788"}));
    EXPECT_EQ(view.rows, Records(buffer));

    dialogs.clear();
    buffer.SetAutoRoll(true);
    fields[0] = "00000000000000000";
    EXPECT_FALSE(buffer.AddManualRow(fields)); // auto roll does not apply here
    EXPECT_EQ(dialogs.messages(), QStringList({model::g_language.GetString(274)}));
}

TEST_F(BufferFileTest, ManualEntryNeedsRoomBeforeTop)
{
    // Two consumed records before the top: room for one manual entry, then the ring is full.
    BufferFileWriter writer(1, 10000);
    for (int p = 0; p < 10000; ++p)
        writer.setSlot(p, p == 5000 ? kConsumed : kPresent, QString::number(p));
    writer.setSlot(4999, kConsumed, "4999");
    write(writer.bytes);
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    ASSERT_EQ(buffer.GetRowCount(), 9998);
    ASSERT_EQ(buffer.GetCell(0, 0), "5001");
    GridRow fields;
    fields[0] = "manual";
    ASSERT_TRUE(buffer.AddManualRow(fields));
    EXPECT_EQ(buffer.GetRowCount(), 9999);
    EXPECT_EQ(buffer.GetCell(0, 0), "manual");
    EXPECT_EQ(buffer.GetCell(0, 9998), "4998");
    EXPECT_FALSE(buffer.AddManualRow(fields));
    EXPECT_EQ(dialogs.messages(), QStringList({model::g_language.GetString(274)}));
}

TEST_F(BufferFileTest, DefineKeepsOrRecreates)
{
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));
    ASSERT_TRUE(Add(buffer, "kept"));
    buffer.Define(1, 50);
    EXPECT_EQ(buffer.GetMaxRows(), 50);
    EXPECT_EQ(Records(buffer), QStringList({"kept"}));

    buffer.Define(2, 60);
    EXPECT_EQ(buffer.GetRowCount(), 0);
    EXPECT_TRUE(view.rows.isEmpty());
    EXPECT_EQ(buffer.GetColumnCount(), 2);
    EXPECT_EQ(buffer.GetMaxRows(), 60);
    EXPECT_EQ(QFileInfo(path()).size(), 2 * 5110000 + 1041);
    EXPECT_EQ(SlotFlag(fileBytes(), 2, 0), 0);

    const QString names[] = {"Serial", QString(40, u'n')};
    buffer.SetColumnNames(names);
    EXPECT_EQ(buffer.GetColumnName(0), "Serial");
    EXPECT_EQ(buffer.GetColumnName(1), QString(31, u'n'));

    // Impossible definitions change nothing.
    buffer.Define(17, 60);
    buffer.Define(2, 10001);
    buffer.SetMaxRows(-1);
    EXPECT_EQ(dialogs.messages().size(), 3);
    EXPECT_EQ(buffer.GetColumnCount(), 2);
    EXPECT_EQ(buffer.GetMaxRows(), 60);
}

// On a full disk a Define that changes the columns fails with the buffer's words, the file and
// the system's reason, and the buffer stays as it was. The disk is a small memory file system
// mounted in a private mount namespace of a child process.
TEST_F(BufferFileTest, ADefineOnAFullDiskSaysWhyAndKeepsTheBuffer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file system of the test's own needs root";
    const QString disk = folder.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString file = disk + "/jobs.bfr";
    const testing_support::ChildReport define = testing_support::RunInChild([&](std::string &report) {
        // Room for a buffer of one column (5 111 041 bytes), not for one of two.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=8m") != 0) {
            report = std::string("cannot mount a small file system: ") + std::strerror(errno);
            return false;
        }
        CBufferFile buffer;
        if (!buffer.Open(file, &view) || !Add(buffer, "kept")) {
            report = "cannot open the buffer: " + dialogs.messages().join('\n').toStdString();
            return false;
        }
        buffer.Define(2, 60);
        report = dialogs.messages().join('\n').toStdString();
        return buffer.GetColumnCount() == 1 && Records(buffer) == QStringList({"kept"});
    });
    EXPECT_TRUE(define.succeeded) << define.text;
    EXPECT_EQ(define.text, ("File map could not be opened.\n" + file + ": No space left on device").toStdString());
}

TEST_F(BufferFileTest, DamagedFilesAreRefused)
{
    const BufferFileWriter valid;
    struct Case {
        const char *name;
        std::function<void(QByteArray &)> damage;
        int textId; // 0: a message of its own
    };
    const Case cases[] = {
        {"header only", [](QByteArray &b) { b.truncate(1040); }, 0},
        {"one byte short", [](QByteArray &b) { b.chop(1); }, 0},
        {"one byte long", [](QByteArray &b) { b.append('\0'); }, 0},
        {"a few bytes", [](QByteArray &b) { b.truncate(10); }, 0},
        {"wrong magic", [](QByteArray &b) { b[0] = 0x45; }, 276},
        {"wrong version", [](QByteArray &b) { b[4] = 12; }, 273},
        {"no columns", [](QByteArray &b) { b[8] = 0; }, 0},
        {"17 columns", [](QByteArray &b) { b[8] = 17; }, 0},
        {"two columns in a one-column file", [](QByteArray &b) { b[8] = 2; }, 0},
        {"maximum 10001", [](QByteArray &b) { b[12] = char(0x11); b[13] = char(0x27); }, 0},
        {"negative maximum", [](QByteArray &b) { b[15] = char(0xff); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        QByteArray bytes = valid.bytes;
        c.damage(bytes);
        write(bytes);
        CBufferFile buffer;
        EXPECT_FALSE(buffer.Open(path(), &view));
        ASSERT_EQ(dialogs.messages().size(), 1);
        if (c.textId)
            EXPECT_EQ(dialogs.messages()[0], model::g_language.GetString(c.textId));
        else
            EXPECT_TRUE(dialogs.messages()[0].startsWith("Buffer: " + path() + " is damaged: "))
                << qPrintable(dialogs.messages()[0]);
        EXPECT_EQ(buffer.GetColumnCount(), 0);
        EXPECT_EQ(buffer.GetRowCount(), 0);
        EXPECT_FALSE(Add(buffer, "x"));
        EXPECT_TRUE(fileBytes() == bytes);
    }
}

TEST_F(BufferFileTest, FileInUseIsRefused)
{
    CBufferFile buffer;
    ASSERT_TRUE(open(buffer));

    CBufferFile second;
    EXPECT_FALSE(second.Open(path(), nullptr));
    EXPECT_EQ(dialogs.messages(), QStringList({model::g_language.GetString(271)}));

    // Another process cannot lock it either.
    const QByteArray name = QFile::encodeName(path());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(name.constData(), O_RDWR);
        _exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    buffer.Close();
    EXPECT_TRUE(second.Open(path(), nullptr));
}

TEST_F(BufferFileTest, FolderIsRefused)
{
    CBufferFile buffer;
    EXPECT_FALSE(buffer.Open(folder.path(), nullptr));
    EXPECT_EQ(dialogs.messages(), QStringList({model::g_language.GetString(271)}));
    EXPECT_FALSE(buffer.Create(1, 10));
    EXPECT_EQ(dialogs.messages().value(1), model::g_language.GetString(270));
}

TEST_F(BufferFileTest, JobThreadAndOperatorAtOnce)
{
    CBufferFile buffer;
    ASSERT_TRUE(buffer.Open(path(), nullptr));
    buffer.Define(1, 10000);
    constexpr int kRecords = 2000;
    std::thread producer([&] {
        for (int i = 0; i < kRecords; ++i)
            Add(buffer, QString::number(i));
    });
    QStringList taken;
    GridRow fields;
    while (taken.size() < kRecords) {
        if (buffer.PopRow(fields, true))
            taken << fields[0];
        else
            std::this_thread::yield();
    }
    producer.join();
    for (int i = 0; i < kRecords; ++i)
        ASSERT_EQ(taken[i], QString::number(i));
    EXPECT_EQ(buffer.GetRowCount(), 0);
}

} // namespace
