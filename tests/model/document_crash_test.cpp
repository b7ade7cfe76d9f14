// A writer saving a growing job as a .kvl document is killed at random moments. After each
// kill a reader that follows the document format alone finds the document whole, as one of
// the writer's saves left it; a copy the killed save left gives no one more than the
// document, and opening the document removes it.
#include "model/document_file.h"
#include "model/kavel_tree.h"
#include "model/node_types.h"
#include "tests/model/job_builder.h"
#include "tests/support/kill_campaign.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

#include <random>
#include <utility>
#include <vector>


namespace {

using namespace model;
using namespace testing_support;

constexpr int kRuns = 100;
constexpr int kSteps = 1000; // more than the runs get through
constexpr std::uint32_t kMagic = 0x87654321;
const QString kRoot = QStringLiteral("Root,S,,0,0.00");

// The Say node of step `step`: long enough that its length takes the two-byte prefix.
QString SayText(int step)
{
    return QStringLiteral("step %1 ").arg(step) + QString(300, QChar(u'a' + step % 26));
}

using Records = std::vector<std::pair<std::uint32_t, QString>>;

// The records of the job after `steps` steps: the Root with one Say per step, the end of the
// Root's list and the end of the top level.
Records RecordsAfter(int steps)
{
    Records records{{NODE_ROOT, kRoot}};
    for (int step = 0; step < steps; ++step)
        records.emplace_back(NODE_SAY, SayText(step));
    records.emplace_back(NODE_END, QString());
    records.emplace_back(NODE_END, QString());
    return records;
}

// Reads a document by its format: the 104-byte header with its count, the records (a type and
// an archived string of 16-bit characters each), the separator, no buffer path, the trailer,
// and nothing after it. Fails the test when the bytes are anything else.
Records Read(const QByteArray &file)
{
    Records records;
    const auto *bytes = reinterpret_cast<const uchar *>(file.constData());
    qsizetype at = 0;
    const auto have = [&](qsizetype count) { return at + count <= file.size(); };
    const auto u32 = [&] {
        const std::uint32_t value = qFromLittleEndian<quint32>(bytes + at);
        at += 4;
        return value;
    };
    if (!have(104)) {
        ADD_FAILURE() << "a document of " << file.size() << " bytes";
        return records;
    }
    EXPECT_EQ(u32(), kMagic);
    const std::uint32_t count = u32();
    for (int word = 0; word < 23; ++word)
        EXPECT_EQ(u32(), 0u) << "header word " << word + 2;
    EXPECT_EQ(u32(), kMagic);
    for (std::uint32_t record = 0; record < count; ++record) {
        if (!have(8) || file.mid(at + 4, 3) != QByteArray("\xff\xfe\xff", 3)) {
            ADD_FAILURE() << "record " << record << " is cut short or not a record";
            return records;
        }
        const std::uint32_t type = u32();
        at += 3;
        qsizetype length = bytes[at++];
        if (length == 0xff) {
            length = qFromLittleEndian<quint16>(bytes + at);
            at += 2;
        }
        if (!have(2 * length)) {
            ADD_FAILURE() << "record " << record << " is cut short";
            return records;
        }
        QString text;
        for (qsizetype unit = 0; unit < length; ++unit)
            text += QChar(qFromLittleEndian<quint16>(bytes + at + 2 * unit));
        records.emplace_back(type, text);
        at += 2 * length;
    }
    if (!have(44)) {
        ADD_FAILURE() << "no separator and trailer";
        return records;
    }
    for (int word = 0; word < 11; ++word)
        EXPECT_EQ(u32(), kMagic) << "separator and trailer word " << word;
    EXPECT_EQ(at, file.size());
    return records;
}

TEST(DocumentCrashTest, SavingWriterKilledAtAnyMomentLeavesAWholeDocumentAndNoCopyPastTheNextOpen)
{
    RecordingDialogs dialogs;
    TempFolder folder;
    const QString path = folder.filePath("job.kvl");
    std::mt19937 random(20260304);
    int steps = 0;
    int copiesSeen = 0;
    for (int run = 0; run < kRuns; ++run) {
        const int first = steps;
        std::unique_ptr<CKavelTree> tree; // the writer's, built in its own process
        const KilledWriter writer = KillWriterAtRandom(random, kSteps - first, 2, 15000, [&](int i) {
            if (!tree) {
                tree = std::make_unique<CKavelTree>();
                AddRecords(*tree, {{NODE_ROOT, kRoot}});
                for (int step = 0; step < first; ++step)
                    tree->AddNode(TreeItem(), NODE_SAY, SayText(step));
            }
            tree->AddNode(TreeItem(), NODE_SAY, SayText(first + i));
            return SaveDocumentFile(path, *tree, nullptr);
        });
        ASSERT_FALSE(writer.failed) << "run " << run;

        if (first + writer.done == 0 && !QFile::exists(path))
            continue;
        const Records found = Read(folder.read("job.kvl"));
        const int done = first + writer.done;
        ASSERT_TRUE(found == RecordsAfter(done) || found == RecordsAfter(done + 1))
            << "run " << run << ": " << found.size() << " records after " << first << " + " << writer.done << " steps";
        steps = found == RecordsAfter(done) ? done : done + 1;

        copiesSeen += int(CheckedSaveCopies(folder.path(), "job.kvl").size());

        // The program opens the document: the same job, and the copies are gone.
        CKavelTree opened;
        ASSERT_TRUE(LoadDocumentFile(path, opened, nullptr));
        EXPECT_EQ(opened.rowCount(), 1);
        EXPECT_TRUE(SaveCopies(folder.path(), "job.kvl").empty()) << "run " << run;
    }
    RecordProperty("copies of killed saves", copiesSeen);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join(u'\n').toStdString();
}

} // namespace
