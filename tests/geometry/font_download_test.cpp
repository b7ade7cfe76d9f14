/*
 * Tests DownloadFont against a fake controller and a fake progress dialog, both of which only
 * record what they are given. RecordingMachine logs every AddNode and QueryValue call as a Record.
 * It answers a four-byte query with a scripted checksum and can be told to refuse the nth record
 * of one kind. Each fixture writes a one-entry font into a temporary qz folder and loads it
 * through ShapeCache. The tests then check the exact record sequence, the piece sizes and the
 * progress events for matching checksums, changed fonts and refusals at each stage.
 */
#include "geometry/font_download.h"
#include "geometry/shape_cache.h"
#include "geometry/shape_file_writer.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace geometry;

// One call to the machine: its kind, the bytes sent (empty for a query) and the length passed or
// the answer's size.
struct Record {
    unsigned kind;
    QByteArray data;
    unsigned length;
};

// A standalone controller that records what it is sent and answers from a script.
class RecordingMachine : public FontDownloadMachine {
public:
    bool AddNode(unsigned kind, QByteArrayView data, unsigned length) override
    {
        m_records.push_back({kind, data.toByteArray(), length});
        // Refuses only the m_refuseAt-th record of m_refusedKind, counting from one; with
        // m_refuseAt left at 0 the pre-incremented count never matches, so nothing is refused.
        return !(kind == m_refusedKind && ++m_seenOfRefusedKind == m_refuseAt);
    }
    bool QueryValue(unsigned kind, std::span<std::byte> answer) override
    {
        m_records.push_back({kind, {}, unsigned(answer.size())});
        // Only a four-byte answer receives the checksum, written little-endian; answers of any
        // other size are left untouched.
        if (answer.size() == 4)
            qToLittleEndian<std::uint32_t>(m_checksum, answer.data());
        // With m_answers false every query fails, but only after it has been recorded.
        return m_answers;
    }
    std::vector<unsigned> kinds() const
    {
        std::vector<unsigned> out;
        for (const Record &r : m_records)
            out.push_back(r.kind);
        return out;
    }

    std::vector<Record> m_records;
    std::uint32_t m_checksum = 0;
    bool m_answers = true;
    unsigned m_refusedKind = 0;
    int m_refuseAt = 0;
    int m_seenOfRefusedKind = 0;
};

class RecordingProgress : public DownloadProgress {
public:
    // Events are kept as text so a test can compare the whole open, percent and close sequence at
    // once.
    void Open(const QString &text) override { m_events.append("open " + text); }
    void SetPos(int percent) override { m_events.append(QString::number(percent)); }
    void Close() override { m_events.append("close"); }
    QStringList m_events;
};

class FontDownloadTest : public ::testing::Test {
protected:
    // A font of one entry with `elements` elements before its end element.
    std::shared_ptr<const ShapeFile> writeFont(const QString &name, int elements)
    {
        ShapeDesign design;
        design.fontHeight = 210;
        ShapeDesignEntry entry{'A', 100, 320, {}};
        for (int i = 0; i < elements; ++i)
            entry.elements.push_back({'N', 0, std::int16_t(i), std::int16_t(-i)});
        design.entries.push_back(entry);
        QDir().mkpath(m_folder.filePath("qz"));
        EXPECT_TRUE(WriteShapeFile(m_folder.filePath("qz/" + name + ".qzf"), design).isEmpty());
        // The path is relative to the working directory, which the fixture points at the temporary
        // folder.
        return m_cache.Load(name, SHAPE_KIND_FONT);
    }

    testing_support::TempFolder m_folder;
    // This must stay declared after m_folder, because members are built in declaration order and
    // this one reads m_folder.path().
    testing_support::ScopedWorkingDirectory m_workingDirectory{m_folder.path()};
    testing_support::RecordingDialogs m_dialogs;
    ShapeCache m_cache; // reads the same files as the program's cache
    RecordingMachine m_machine;
    RecordingProgress m_progress;
};

TEST_F(FontDownloadTest, OtherNodesSendNothing)
{
    for (int type : {0, 1, 4, 5, 6, 10, 33})
        EXPECT_TRUE(DownloadFont(m_machine, "Anything,1,2", type, m_progress));
    EXPECT_TRUE(m_machine.m_records.empty());
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(FontDownloadTest, MissingFontFailsWithTheLoadersMessage)
{
    EXPECT_FALSE(DownloadFont(m_machine, "DlMissing,ABC", 2, m_progress));
    EXPECT_TRUE(m_machine.m_records.empty());
    EXPECT_EQ(m_dialogs.messages(), QStringList{"290"});
}

TEST_F(FontDownloadTest, EqualChecksumSendsOnlyTheNameAndTheQuery)
{
    const auto font = writeFont("DlSame", 10);
    ASSERT_TRUE(font);
    // A matching checksum ends the download after the query, so the progress dialog is never
    // opened.
    m_machine.m_checksum = ShapeChecksum(*font);
    EXPECT_TRUE(DownloadFont(m_machine, "DlSame,ABC,2.0", 3, m_progress));
    EXPECT_EQ(m_machine.kinds(), (std::vector<unsigned>{DOWNLOAD_FONT_NAME, DOWNLOAD_FONT_CHECKSUM}));
    const Record &name = m_machine.m_records[0];
    EXPECT_EQ(name.length, 7u); // six characters and the terminating zero
    EXPECT_EQ(name.data, QByteArray("D\0l\0S\0a\0m\0e\0\0\0", 14));
    EXPECT_EQ(m_machine.m_records[1].length, 4u);
    EXPECT_TRUE(m_progress.m_events.isEmpty());
}

TEST_F(FontDownloadTest, EntryDataGoesInPiecesOfAtMost128Bytes)
{
    const auto font = writeFont("Dl300", 49); // 49 elements and the end element: 300 bytes
    ASSERT_TRUE(font);
    // Flipping the lowest bit guarantees a mismatch, so the full download follows.
    m_machine.m_checksum = ShapeChecksum(*font) ^ 1;
    EXPECT_TRUE(DownloadFont(m_machine, "Dl300,ABC", 2, m_progress));

    EXPECT_EQ(m_machine.kinds(),
              (std::vector<unsigned>{DOWNLOAD_FONT_NAME, DOWNLOAD_FONT_CHECKSUM, DOWNLOAD_FONT_HEADER,
                                     DOWNLOAD_FONT_ENTRY, DOWNLOAD_FONT_DATA, DOWNLOAD_FONT_DATA,
                                     DOWNLOAD_FONT_DATA, DOWNLOAD_FONT_END}));
    const auto &r = m_machine.m_records;
    EXPECT_EQ(r[2].data, font->header);
    EXPECT_EQ(r[2].length, 50u);
    EXPECT_EQ(r[3].length, 32u);
    ASSERT_EQ(r[3].data.size(), 32);
    // Record bytes 4-27 as loaded: magic, loaded 1, code, ... more -1, data size 300.
    EXPECT_EQ(r[3].data.mid(8, 6), QByteArray("\xd2\x04\x01\x00\x41\x00", 6));
    EXPECT_EQ(r[3].data.mid(26, 6), QByteArray("\xff\xff\x2c\x01\x00\x00", 6));
    EXPECT_EQ(r[4].length, 128u);
    EXPECT_EQ(r[5].length, 128u);
    EXPECT_EQ(r[6].length, 44u);
    EXPECT_EQ(r[4].data + r[5].data + r[6].data, font->entries[0].data);
    EXPECT_EQ(r[7].length, 0u);
    // The percentages are truncated running totals of the 300 bytes: 128/300 gives 42, 256/300
    // gives 85 and 300/300 gives 100.
    EXPECT_EQ(m_progress.m_events, (QStringList{"open Dl300", "42", "85", "100", "close"}));
}

TEST_F(FontDownloadTest, RefusedRecordStopsAndClosesTheProgress)
{
    ASSERT_TRUE(writeFont("DlRefused", 49));
    m_machine.m_checksum = 1;
    m_machine.m_refusedKind = DOWNLOAD_FONT_DATA;
    m_machine.m_refuseAt = 2;
    EXPECT_FALSE(DownloadFont(m_machine, "DlRefused", 2, m_progress));
    EXPECT_EQ(m_machine.kinds().back(), DOWNLOAD_FONT_DATA);
    // The six records are the name, checksum, header, entry and two data pieces; the refused
    // second piece is the last one sent.
    EXPECT_EQ(m_machine.m_records.size(), 6u);
    EXPECT_EQ(m_progress.m_events, (QStringList{"open DlRefused", "42", "close"}));
}

TEST_F(FontDownloadTest, RefusedQueryOrNameFails)
{
    ASSERT_TRUE(writeFont("DlQuery", 3));
    m_machine.m_answers = false;
    EXPECT_FALSE(DownloadFont(m_machine, "DlQuery", 2, m_progress));
    EXPECT_EQ(m_machine.kinds(), (std::vector<unsigned>{DOWNLOAD_FONT_NAME, DOWNLOAD_FONT_CHECKSUM}));

    // A fresh machine answers queries again and refuses the very first name record, so no query
    // follows it.
    m_machine = RecordingMachine();
    m_machine.m_refusedKind = DOWNLOAD_FONT_NAME;
    m_machine.m_refuseAt = 1;
    EXPECT_FALSE(DownloadFont(m_machine, "DlQuery", 2, m_progress));
    EXPECT_EQ(m_machine.kinds(), std::vector<unsigned>{DOWNLOAD_FONT_NAME});
    // Neither failure reaches the point where progress opens, so no events are recorded.
    EXPECT_TRUE(m_progress.m_events.isEmpty());
}

TEST_F(FontDownloadTest, RefusedEndRecordFailsAfterTheProgressCloses)
{
    ASSERT_TRUE(writeFont("DlEnd", 3));
    m_machine.m_checksum = 1;
    m_machine.m_refusedKind = DOWNLOAD_FONT_END;
    m_machine.m_refuseAt = 1;
    EXPECT_FALSE(DownloadFont(m_machine, "DlEnd", 2, m_progress));
    // Refusing the end record still leaves the progress closed before the failure is returned.
    EXPECT_EQ(m_progress.m_events.back(), "close");
}

} // namespace
