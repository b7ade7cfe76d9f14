/*
 * Drives the transfer format language through five entry points from one table of cases: gets from
 * a scripted stream, parsing a string, gets from a data file, building put text and caret
 * decoding. ScriptedSource hands out characters and special read codes, and once empty reports
 * kReadStop like an aborted port read; RecordingSink records each written text and returns a
 * chosen error. The fixture's run dispatches a Case on its Op, messages collect in m_messages and
 * shown() turns them into texts for comparison. SetUp and TearDown close all data files so no test
 * sees another's file, and TearDown also checks that no dialog appeared.
 */
#include "datasources/data_file_transfer.h"
#include "datasources/data_files.h"
#include "datasources/system_error_text.h"
#include "datasources/transfer_format.h"
#include "platform/format.h"
#include "tests/datasources/language_texts.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

namespace {

using namespace datasources;
using testing_support::Text;

// A stream that hands out its characters and then stops, as an aborted port read does.
class ScriptedSource : public TransferSource {
public:
    explicit ScriptedSource(std::deque<int> script) : m_script(std::move(script)) {}
    // Throws away all pending input and counts the calls, so a test can see whether a get
    // discarded the stream.
    void Discard() override
    {
        m_script.clear();
        ++m_discards;
    }
    // The script may hold codes such as kReadAgain besides characters; they are returned as they
    // are.
    int ReadChar() override
    {
        if (m_script.empty())
            return kReadStop;
        const int ch = m_script.front();
        m_script.pop_front();
        return ch;
    }
    // Each UTF-16 unit becomes one entry, so a character outside the BMP gives two.
    static std::deque<int> of(QStringView text)
    {
        std::deque<int> chars;
        for (QChar c : text)
            chars.push_back(c.unicode());
        return chars;
    }

    std::deque<int> m_script;
    int m_discards = 0;
};

class RecordingSink : public TransferSink {
public:
    // Records every text offered and returns m_error, where 0 means success; a nonzero value is
    // reported by the put through the system error text.
    int WriteText(const QString &text) override
    {
        m_sent.append(text);
        return m_error;
    }
    QStringList m_sent;
    int m_error = 0;
};

enum class Op { StreamGet, Parse, DataFileGet, Put, Decode };

struct Case {
    Op op;
    QString format;
    QString input;
    QString expected;
    // For Put and Decode, run copies this value back as the result, so the result check always
    // passes for them.
    int result;          // remaining capacity or data-file result; unused for Put and Decode
    QStringList messages; // what the operator is shown
};

// A got value of 0 stands for reaching the end of the text, as in the "?(2)-" case.
QString mismatch(char16_t got, char16_t wanted)
{
    return platform::Format(Text(296), int(got), int(got), int(wanted), int(wanted));
}

class TransferFormat : public ::testing::Test {
protected:
    testing_support::ProjectLanguage m_language;

    void SetUp() override
    {
        // Expected mismatch messages come from the language texts, so a failed load stops the test
        // here.
        ASSERT_TRUE(m_language.loaded());
        CloseAllDataFiles();
    }
    void TearDown() override
    {
        // Transfers hand their messages back; they never show a dialog themselves.
        EXPECT_TRUE(m_dialogs.messages().isEmpty());
        CloseAllDataFiles();
    }
    // The texts handed back since the last clear.
    QStringList shown() const
    {
        QStringList texts;
        for (const platform::UserMessage &message : m_messages)
            texts << message.text;
        return texts;
    }

    // Each DataFileGet writes its input to the same file and closes all data files afterwards, so
    // the next case reads the new contents instead of an already open file.
    QString run(const Case &c, int &result)
    {
        QString value;
        switch (c.op) {
        case Op::StreamGet: {
            ScriptedSource source(ScriptedSource::of(c.input));
            result = GetFromSource(value, c.format, source, m_messages);
            return value;
        }
        case Op::Parse:
            result = ParseWithFormat(value, c.input, c.format, m_messages);
            return value;
        case Op::DataFileGet: {
            m_folder.write(QStringLiteral("get.txt"), c.input.toLatin1());
            result = GetFromDataFile(value, c.format, m_folder.filePath(QStringLiteral("get.txt")), m_messages);
            CloseAllDataFiles();
            return value;
        }
        case Op::Put:
            result = c.result;
            return MakeTransferText(c.input, c.format);
        case Op::Decode:
            result = c.result;
            return DecodeCaretControls(c.input);
        }
        // Reached only for an Op value outside the enumeration; the case then expects an empty
        // string.
        return {};
    }

    testing_support::TempFolder m_folder;
    testing_support::RecordingDialogs m_dialogs;
    platform::UserMessages m_messages;
};

TEST_F(TransferFormat, GetsPutsAndCaretsFollowTheFormatLanguage)
{
    // Longer than the limits the cases show: decoding keeps 80 characters and transfers 255.
    const QString ninety = QString(90, u'x');
    const QString long300 = QString(300, u'v');
    const std::vector<Case> cases = {
        // Gets: characters before the start character are dropped.
        {Op::StreamGet, "A?(3)", "xxAbcdef", "bcd", 0, {}},
        {Op::Parse, "A?(3)", "xxAbcdef", "bcd", 0, {}},
        {Op::Parse, "?(2)-?(2)", "12+34", "12", 0, {mismatch(u'+', u'-')}},
        {Op::Parse, "*,", "abc,def", "abc", 0, {}},
        {Op::Parse, "*(2),", "abcd,", "ab", 0, {}},
        // The NULs after the text count as examined: 4 + 249 stored, 2 left.
        {Op::Parse, "!(2)*", "abcdef", "cdef", 2, {}},
        {Op::Parse, "?(4)", "ab", "ab", 0, {}},
        {Op::Parse, "*!,?(3)", "xx,abc", "abc", 0, {}},
        {Op::DataFileGet, "*!,?(3)", "xx,abc", "abc", 1, {}},
        // An expected literal meets the end of the text.
        {Op::Parse, "?(2)-", "12", "12", 0, {mismatch(0, u'-')}},
        // A count without ')' takes the rest of the format.
        {Op::Parse, "?(2", "abcdef", "ab", 0, {}},
        // A start character never seen: 255 characters are examined, nothing is taken.
        {Op::Parse, "Q?", long300, "", 255, {}},
        {Op::Parse, "?(999)", long300, QString(255, u'v'), 0, {}},
        // A negative take count takes everything; the C library's lowest count as well.
        {Op::Parse, "?(-5)", "abc", "abc", 0, {}},
        {Op::Parse, "?(-4511111111)", "abc", "abc", 0, {}},
        {Op::Parse, "*(-2147483648),", "ab,c", "ab", 0, {}},
        {Op::Put, "?(-4511111111)X", "abc", "X", 0, {}},
        // The stream stops before the format is satisfied.
        {Op::StreamGet, "?(5)", "abc", "abc", 252, {}},
        {Op::StreamGet, "^B*^M", QString("\x02" "abc\r"), "abc", 0, {}},
        // Puts.
        {Op::Put, "[?(3)]", "abcdef", "[abc]", 0, {}},
        {Op::Put, "*;", "ab;cd", "ab;", 0, {}},
        {Op::Put, "*;", "abcd", "abcd;", 0, {}},
        {Op::Put, "!(2)?(2)", "abcdef", "cd", 0, {}},
        {Op::Put, "?(5)X", "ab", "abX", 0, {}},
        {Op::Put, "^M^J", "abc", "\r\n", 0, {}},
        {Op::Put, "!(-3)?(2)", "abcdef", "ab", 0, {}},
        {Op::Put, "!(99)X?", "abc", "X", 0, {}},
        {Op::Put, "?(999)", long300, QString(255, u'v'), 0, {}},
        {Op::Put, "[*]", long300, "[" + QString(254, u'v'), 0, {}},
        // Caret decoding.
        {Op::Decode, "", "^M^j^[", "\r\n\x1b", 0, {}},
        {Op::Decode, "", "ab^@cd", "ab", 0, {}},
        {Op::Decode, "", "ab^", "ab", 0, {}},
        {Op::Decode, "", ninety, QString(80, u'x'), 0, {}},
        {Op::Decode, "", "^M" + ninety, "\r" + QString(79, u'x'), 0, {}},
    };
    for (const Case &c : cases) {
        // The trace names the format and the first 20 input characters so a failing row can be
        // found.
        SCOPED_TRACE(qPrintable(QStringLiteral("format %1 on %2").arg(c.format, c.input.left(20))));
        m_messages.clear();
        // Starting at -1 means a path that never sets the result fails the check unless -1 was
        // expected.
        int result = -1;
        EXPECT_EQ(run(c, result), c.expected);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(shown(), c.messages);
    }
}

// Unlike the parse and data-file forms of this format, which yield "abc", a stream cannot skip to
// a terminator: the input is discarded once, the old value is cleared and nothing is left over.
TEST_F(TransferFormat, StreamGetWithLeadingSkipTerminatorDiscardsTheInput)
{
    ScriptedSource source(ScriptedSource::of(u"abc,def"));
    QString value = "old";
    EXPECT_EQ(GetFromSource(value, u"*!,?(3)", source, m_messages), 0);
    EXPECT_EQ(value, "");
    EXPECT_EQ(source.m_discards, 1);
    EXPECT_TRUE(source.m_script.empty());
}

TEST_F(TransferFormat, StreamGetReadsAgainAfterReportedErrors)
{
    // kReadAgain entries are passed over and reading goes on, so all three letters arrive.
    ScriptedSource source({'a', TransferSource::kReadAgain, 'b', TransferSource::kReadAgain, 'c'});
    QString value;
    EXPECT_EQ(GetFromSource(value, u"?(3)", source, m_messages), 0);
    EXPECT_EQ(value, "abc");
}

TEST_F(TransferFormat, FailedPutShowsTheSystemErrorText)
{
    RecordingSink sink;
    sink.m_error = EPIPE;
    // The whole text, terminator included, is written before the error is reported, and the put
    // still returns 0.
    EXPECT_EQ(PutToSink(u"abc", u"*^M", sink, m_messages), 0);
    EXPECT_EQ(sink.m_sent, QStringList{"abc\r"});
    EXPECT_EQ(shown(), QStringList{"Put Com Error:" + GetSystemErrorText(EPIPE)});
}

TEST_F(TransferFormat, PutNeverChangesTheValueAndStopsAtItsEnd)
{
    const QString value = "ab";
    // The first take finds only "ab", the second finds nothing, and both literal dashes are still
    // written.
    EXPECT_EQ(MakeTransferText(value, u"?(3)-?(3)-*"), "ab--");
    EXPECT_EQ(value, "ab");
}

} // namespace
