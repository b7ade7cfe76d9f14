/*
 * Tests the .kvl document format at three levels: ArchiveWriter and ArchiveReader strings,
 * WriteDocument and ReadDocument on bytes, and SaveDocumentFile and LoadDocumentFile on disk. Jobs
 * are built with AddRecords and compared with DumpTree, offsets are checked with little-endian
 * helpers, and RecordingDialogs collects the messages shown. The layout the tests pin down is a
 * 104-byte header holding the record count, an open-buffer word and the path length, then the
 * records, then a separator, the buffer path when there is one, and a trailer of magic words. The
 * failed reads shown leave the tree empty and open no buffer, and a good read reopens the buffer
 * file only when that file exists.
 */
#include "model/archive_stream.h"
#include "model/buffer_link.h"
#include "model/document_file.h"
#include "model/kavel_tree.h"
#include "model/language.h"
#include "model/node_types.h"

#include "tests/model/job_builder.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QtEndian>

namespace {

using namespace model;
using testing_support::AddRecords;
using testing_support::DumpTree;

// Stands in for the buffer. It counts as open whenever m_path is set, and records each path
// OpenBuffer gets instead of opening it.
class FakeBuffer : public BufferLink {
public:
    bool IsBufferOpen() const override { return !m_path.isEmpty(); }
    QString BufferPath() const override { return m_path; }
    void OpenBuffer(const QString &path) override { m_opened << path; }

    // Set by a test to make the buffer look open with this path.
    QString m_path;
    QStringList m_opened;
};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Overwrites four bytes at offset with value in little-endian order. The tests use it to damage
// the count.
void setU32(QByteArray &bytes, int offset, std::uint32_t value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

std::uint32_t u32At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<std::uint32_t>(bytes.constData() + offset);
}

class DocumentFileTest : public ::testing::Test {
protected:
    // Matrix with children followed by siblings, If / Else If / Else, Background, variables.
    void buildMixedJob(CKavelTree &tree)
    {
        // The values include commas, quotes and non-Latin characters, so the round trip checks
        // that strings come back whole.
        AddRecords(tree, {{NODE_ROOT, u"Job,S,,0,0.00"_qs},
                          {NODE_MATRIX, u"3,1.0,0.0"_qs},
                          {NODE_MARK_TEXT, u"F,ABC"_qs},
                          {NODE_OUTPUT, u"0x101"_qs},
                          {NODE_END, {}},
                          {NODE_DELAY, u"0.5"_qs},
                          {NODE_IF, u"I,0x101,I"_qs},
                          {NODE_LABEL, u"inner"_qs},
                          {NODE_END, {}},
                          {NODE_IF, u"I,0x102,E"_qs},
                          {NODE_END, {}},
                          {NODE_SAY, u"caf\u00e9 \u20ac \u4e2d"_qs},
                          {NODE_END, {}},
                          {NODE_BACKGROUND, u"Background"_qs},
                          {NODE_OUTPUT, u"0x102"_qs},
                          {NODE_END, {}},
                          {NODE_VAR, u"alpha,1,N,"_qs},
                          {NODE_VAR, u"beta,\"a,b\",N,"_qs}});
    }

    testing_support::RecordingDialogs m_dialogs;
    FakeBuffer m_buffer;
};

TEST(ArchivedString, LengthPrefixes)
{
    // Each case pairs a string length with the bytes expected at the start of the archived string.
    // After that prefix each character takes two bytes, and reading back must consume all of them.
    const struct {
        qsizetype length;
        QByteArray prefix;
    } cases[] = {
        {0, hex("FFFEFF00")},
        {14, hex("FFFEFF0E")},
        {254, hex("FFFEFFFE")},
        {255, hex("FFFEFFFFFF00")},
        {300, hex("FFFEFFFF2C01")},
        {0xFFFD, hex("FFFEFFFFFDFF")},
        {0xFFFE, hex("FFFEFFFFFFFFFEFF0000")},
    };
    for (const auto &c : cases) {
        ArchiveWriter writer;
        writer.WriteString(QString(c.length, u'x'));
        const QByteArray bytes = writer.Bytes();
        // Only the prefix is compared, as hex, so a mismatch prints readable bytes.
        EXPECT_EQ(bytes.left(c.prefix.size()).toHex(), c.prefix.toHex()) << c.length;
        EXPECT_EQ(bytes.size(), c.prefix.size() + 2 * c.length) << c.length;

        ArchiveReader reader(bytes);
        // Because AtEnd holds after the read, the reader consumed exactly as many prefix bytes as
        // the writer emitted.
        EXPECT_EQ(reader.ReadString().size(), c.length);
        EXPECT_TRUE(reader.Ok());
        EXPECT_TRUE(reader.AtEnd());
    }
}

TEST(ArchivedString, ReadsEightBitStringsAsWindows1252)
{
    // Two strings in the 8-bit form follow each other, so reading the second correctly shows the
    // first consumed only its own bytes.
    const QByteArray bytes = hex("0361809F") + hex("FF0300") + "xyz";
    ArchiveReader reader(bytes);
    EXPECT_EQ(reader.ReadString(), u"a\u20ac\u0178"_qs);
    EXPECT_EQ(reader.ReadString(), u"xyz"_qs);
    EXPECT_TRUE(reader.Ok());
}

TEST(ArchivedString, ClaimsBeyondTheBytesFail)
{
    const QByteArray cases[] = {
        hex("FFFEFF05") + "ab",                       // five characters, one present
        hex("FFFEFFFFFFFFFFFFFFFF") + "abcd",         // a 64-bit length
        hex("FFFEFFFFFFFFFFFFFFFF7F"),                // a 32-bit length near 2^31
        hex("FFFEFFFFFEFF"),                          // two markers
        hex("FF"),                                    // a cut prefix
    };
    // Each case claims more than the bytes hold or is cut off. The read gives an empty string and
    // leaves the reader failed.
    for (const QByteArray &bytes : cases) {
        ArchiveReader reader(bytes);
        EXPECT_TRUE(reader.ReadString().isEmpty()) << bytes.toHex().constData();
        EXPECT_FALSE(reader.Ok()) << bytes.toHex().constData();
        EXPECT_EQ(reader.ReadU32(), 0u); // every later read fails as well
    }
}

TEST_F(DocumentFileTest, DocumentWithOnlyTheRoot)
{
    CKavelTree tree;
    AddRecords(tree, {{NODE_ROOT, u"Root,S,,0,0.00"_qs}});
    const QByteArray bytes = WriteDocument(tree, &m_buffer);

    // 200 bytes in all: the 104-byte header, then the Root record at 104 (type, prefix and 14
    // characters, ending at 140). Two 8-byte end records follow, reaching 156, and eleven magic
    // words complete the file.
    ASSERT_EQ(bytes.size(), 200);
    EXPECT_EQ(u32At(bytes, 0), DOCUMENT_MAGIC);
    // The count is 3: the Root and the two end records.
    EXPECT_EQ(u32At(bytes, 4), 3u);
    // Word 36 is 0 because the buffer has no path and so is not open.
    EXPECT_EQ(u32At(bytes, 36), 0u);
    EXPECT_EQ(u32At(bytes, 100), DOCUMENT_MAGIC);
    EXPECT_EQ(u32At(bytes, 104), 1u);
    EXPECT_EQ(bytes.mid(108, 4).toHex(), "fffeff0e");
    EXPECT_EQ(bytes.mid(140, 16).toHex(), "00000000fffeff0000000000fffeff00");
    for (int offset = 156; offset < 200; offset += 4)
        EXPECT_EQ(u32At(bytes, offset), DOCUMENT_MAGIC) << offset;
    // The other header words are zero.
    for (const int offset : {8, 32, 40, 44, 96})
        EXPECT_EQ(u32At(bytes, offset), 0u) << offset;
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(DocumentFileTest, EmptyTreeReadsBackAsTheDefaultRoot)
{
    CKavelTree empty;
    const QByteArray bytes = WriteDocument(empty, nullptr);
    // An empty tree still writes one end record, giving 104 + 8 + 44 = 156 bytes and a count of 1.
    ASSERT_EQ(bytes.size(), 156);
    EXPECT_EQ(u32At(bytes, 4), 1u);

    CKavelTree tree;
    // Reading it back creates the default Root and selects it.
    ASSERT_TRUE(ReadDocument(bytes, tree, &m_buffer));
    EXPECT_EQ(DumpTree(tree), u"1:Root,S,,0,0.00 "_qs);
    EXPECT_EQ(tree.SelectedItem(), tree.FindTopLevelItem(NODE_ROOT));
}

TEST_F(DocumentFileTest, MixedJobRoundTripsToTheSameTreeAndBytes)
{
    CKavelTree original;
    buildMixedJob(original);
    m_buffer.m_path = u"/nowhere/buffer.buf"_qs;
    const QByteArray bytes = WriteDocument(original, &m_buffer);
    // The header count equals the tree's node count. Word 36 marks the buffer as open, and word 40
    // holds the length of its path.
    EXPECT_EQ(u32At(bytes, 4), unsigned(original.CountNodes()));
    EXPECT_EQ(u32At(bytes, 36), 1u);
    EXPECT_EQ(u32At(bytes, 40), unsigned(m_buffer.m_path.size()));

    CKavelTree copy;
    ASSERT_TRUE(ReadDocument(bytes, copy, &m_buffer));
    EXPECT_EQ(DumpTree(copy), DumpTree(original));
    EXPECT_TRUE(m_buffer.m_opened.isEmpty()); // a buffer file that does not exist is not opened
    // Writing the copy again gives the same bytes, so nothing is lost or reordered on the way.
    EXPECT_EQ(WriteDocument(copy, &m_buffer), bytes);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

// The Table's tree text names a variable that the file only defines further on: reading the
// Table must not create it (nor a variables root) ahead of the file's own.
TEST_F(DocumentFileTest, TableNamingALaterVariableLoadsOneVariablesRootAndTheSavedValue)
{
    CKavelTree original;
    AddRecords(original, {{NODE_ROOT, u"Job,S,,0,0.00"_qs},
                          {NODE_TABLE, u"T,@MODE"_qs},
                          {NODE_END, {}},
                          {NODE_VAR, u"MODE,Get,N,"_qs}});
    const QByteArray bytes = WriteDocument(original, nullptr);

    CKavelTree copy;
    ASSERT_TRUE(ReadDocument(bytes, copy, nullptr));
    int variableRoots = 0;
    for (TreeItem item = copy.GetChildItem(TreeItem::TopLevel()); !item.IsNull(); item = copy.GetNextSiblingItem(item))
        variableRoots += copy.GetItemNode(item)->Type() == NODE_VAR_ROOT ? 1 : 0;
    EXPECT_EQ(variableRoots, 1);
    // The lookup below finds the variable saved as MODE by the name "mode".
    EXPECT_EQ(copy.ListVariables(), QStringList{u"MODE"_qs});
    EXPECT_EQ(copy.GetValue(copy.FindVariable(u"mode"_qs, false)), u"Get"_qs);
    EXPECT_EQ(WriteDocument(copy, nullptr), bytes);
}

TEST_F(DocumentFileTest, ReopensAnExistingBufferFile)
{
    testing_support::TempFolder folder;
    // This time the buffer file exists on disk, so the read reopens it through OpenBuffer.
    m_buffer.m_path = folder.write(u"jobs.buf"_qs, "data");
    CKavelTree original;
    buildMixedJob(original);
    const QByteArray bytes = WriteDocument(original, &m_buffer);

    CKavelTree copy;
    ASSERT_TRUE(ReadDocument(bytes, copy, &m_buffer));
    EXPECT_EQ(m_buffer.m_opened, QStringList{m_buffer.m_path});
}

TEST_F(DocumentFileTest, CountOneTooSmallShowsText302AndOpensNoBuffer)
{
    testing_support::TempFolder folder;
    m_buffer.m_path = folder.write(u"jobs.buf"_qs, "data");
    CKavelTree original;
    buildMixedJob(original);
    QByteArray bytes = WriteDocument(original, &m_buffer);
    // Lowering the count by one leaves the last end record unread.
    setU32(bytes, 4, u32At(bytes, 4) - 1);

    CKavelTree copy;
    // The read still succeeds, but it shows text 302 and does not reopen the buffer.
    EXPECT_TRUE(ReadDocument(bytes, copy, &m_buffer));
    EXPECT_EQ(m_dialogs.messages(), QStringList{g_language.GetString(302)});
    EXPECT_TRUE(m_buffer.m_opened.isEmpty());
    EXPECT_EQ(DumpTree(copy), DumpTree(original)); // only the last end record was left unread
}

TEST_F(DocumentFileTest, ReadsAFileWithEightBitStrings)
{
    CKavelTree original;
    AddRecords(original, {{NODE_ROOT, u"Root,S,,0,0.00"_qs}, {NODE_SAY, u"caf\u00e9"_qs}});
    // bytes is the 16-bit form the writer makes. Its header and tail are reused below.
    QByteArray bytes = WriteDocument(original, nullptr);
    // The same records with 8-bit strings: Root, Say, two list ends.
    QByteArray records;
    // Each record is a little-endian type, a single length byte and the 8-bit text, unlike the
    // writer's 16-bit strings.
    for (const auto &[type, text] : {std::pair<int, QByteArray>{NODE_ROOT, "Root,S,,0,0.00"},
                                     {NODE_SAY, "caf\xe9"}, {NODE_END, {}}, {NODE_END, {}}}) {
        char le[4];
        qToLittleEndian<std::uint32_t>(std::uint32_t(type), le);
        records += QByteArray(le, 4) + char(text.size()) + text;
    }
    // The header keeps its count of 4, which still matches these four records. The last 16 + 28
    // bytes are the separator and trailer, with no buffer path.
    const QByteArray eightBit = bytes.left(kDocumentHeaderSize) + records + bytes.right(16 + 28);

    CKavelTree tree;
    ASSERT_TRUE(ReadDocument(eightBit, tree, nullptr));
    EXPECT_EQ(DumpTree(tree), DumpTree(original));
    // Writing the tree again gives the 16-bit form, not the 8-bit input.
    EXPECT_EQ(WriteDocument(tree, nullptr), bytes);
}

TEST_F(DocumentFileTest, DamagedFilesLeaveTheTreeEmpty)
{
    CKavelTree original;
    buildMixedJob(original);
    m_buffer.m_path = u"/nowhere/buffer.buf"_qs;
    // A buffer path that does not exist makes the file carry a path that the cases can cut into.
    const QByteArray good = WriteDocument(original, &m_buffer);

    QByteArray hugeString = good;
    // The first record's string prefix is replaced by one that claims a huge length.
    hugeString.replace(108, 4, hex("FFFEFFFF") + hex("FFFF") + hex("FFFFFF7F"));
    QByteArray hugeCount = good;
    // A count far beyond the records present.
    setU32(hugeCount, 4, 0xFFFFFFFF);

    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"short header", good.left(60)},
        {"cut in a record", good.left(130)},
        {"cut in the separator", good.left(good.size() - 28 - 42 - 8)},
        {"cut in the buffer path", good.left(good.size() - 40)},
        {"cut in the trailer", good.left(good.size() - 4)},
        {"huge string", hugeString},
        {"huge count", hugeCount},
    };
    for (const auto &c : cases) {
        CKavelTree tree;
        // Each tree starts with content, so finding it empty afterwards shows that a failed read
        // clears it.
        AddRecords(tree, {{NODE_ROOT, u"Before,S,,0,0.00"_qs}});
        EXPECT_FALSE(ReadDocument(c.bytes, tree, &m_buffer)) << c.name;
        EXPECT_EQ(tree.rowCount(), 0) << c.name;
    }
    // No damaged file reaches the buffer.
    EXPECT_TRUE(m_buffer.m_opened.isEmpty());
}

TEST_F(DocumentFileTest, FilesOnDisk)
{
    testing_support::TempFolder folder;
    CKavelTree original;
    buildMixedJob(original);
    const QString path = folder.filePath(u"job.kvl"_qs);
    ASSERT_TRUE(SaveDocumentFile(path, original, nullptr));
    // The saved file holds exactly the bytes that WriteDocument makes.
    EXPECT_EQ(folder.read(u"job.kvl"_qs), WriteDocument(original, nullptr));

    CKavelTree copy;
    AddRecords(copy, {{NODE_ROOT, u"Old,S,,0,0.00"_qs}, {NODE_DELAY, u"1"_qs}});
    // Loading replaces the two nodes already in copy.
    ASSERT_TRUE(LoadDocumentFile(path, copy, nullptr));
    EXPECT_EQ(DumpTree(copy), DumpTree(original));

    // A save into a folder that does not exist fails with a message; a damaged file loads
    // nothing and says so.
    EXPECT_FALSE(SaveDocumentFile(folder.filePath(u"missing/job.kvl"_qs), original, nullptr));
    const QString damaged = folder.write(u"bad.kvl"_qs, QByteArray(50, '\0'));
    EXPECT_FALSE(LoadDocumentFile(damaged, copy, nullptr));
    EXPECT_EQ(copy.rowCount(), 0);
    // One message for the failed save and one for the damaged file.
    EXPECT_EQ(m_dialogs.messages().size(), 2);

    // Neither a FIFO nor a file far beyond any job is read.
    const QString fifo = folder.filePath(u"pipe.kvl"_qs);
    // A FIFO is a valid path but not a regular file, and the load must refuse it with a message.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(LoadDocumentFile(fifo, copy, nullptr));
    const QString huge = folder.write(u"huge.kvl"_qs, {});
    // A 65 MiB file, sized without writing any data, is refused as too large.
    ASSERT_TRUE(QFile(huge).resize(qint64(65) * 1024 * 1024));
    EXPECT_FALSE(LoadDocumentFile(huge, copy, nullptr));
    ASSERT_EQ(m_dialogs.messages().size(), 4);
    EXPECT_TRUE(m_dialogs.messages()[2].contains(u"not a regular file"_qs)) << m_dialogs.messages()[2].toStdString();
    EXPECT_TRUE(m_dialogs.messages()[3].contains(u"too large"_qs)) << m_dialogs.messages()[3].toStdString();
}

} // namespace
