/*
 * Tests DebugLog and DebugLogList. Each fixture test installs a ListSink that adds each line to a
 * DebugLogList, and restores the earlier sink afterwards. Logged lines carry an hh:mm:ss time
 * prefix, which texts() checks and strips. Repeats of the same text are folded into a count line,
 * and a text logged without arguments is not treated as a format. With no sink, lines go to
 * standard error. The list keeps a bounded number of lines and saves them with CRLF endings.
 */
#include "model/debug_log.h"
#include "model/debug_log_list.h"

#include "tests/support/temp_folder.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using model::DebugLog;
using model::DebugLogList;

// Feeds every line straight into a list, as the debug window does on its UI thread.
class ListSink : public model::DebugLogSink {
public:
    // repeat is passed through unchanged, so the list decides whether a count line is appended or
    // replaces the last one.
    void AddLine(const QString &line, int repeat) override { list.Add(line, repeat); }
    DebugLogList list;
};

class DebugLogTest : public ::testing::Test {
protected:
    // SetDebugLogSink returns the sink it replaces, and the destructor puts it back even after a
    // test has set none.
    DebugLogTest() { m_previous = model::SetDebugLogSink(m_sink); }
    ~DebugLogTest() override { model::SetDebugLogSink(m_previous); }

    // The lines with their time prefix checked and removed.
    QStringList texts() const
    {
        static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
        QStringList out;
        // line is a copy, so remove() strips the prefix without changing the list.
        for (QString line : m_sink->list.Lines()) {
            EXPECT_TRUE(time.match(line).hasMatch()) << line.toStdString();
            out.append(line.remove(time));
        }
        return out;
    }

    std::shared_ptr<ListSink> m_sink = std::make_shared<ListSink>();
    std::shared_ptr<model::DebugLogSink> m_previous;
};

TEST_F(DebugLogTest, RepeatsShowAsOneCountLineAfterTheFirst)
{
    for (const char *text : {"a", "a", "a", "b", "b", "a"})
        DebugLog(QString::fromLatin1(text));
    // The second "a" adds "(x2)" and the third turns it into "(x3)". A different text ends the
    // run, so the last "a" after "b" starts a fresh one.
    EXPECT_EQ(texts(), (QStringList{"a", "(x3)", "b", "(x2)", "a"}));
}

TEST_F(DebugLogTest, FormatsArgumentsButNeverUsesAFinishedTextAsFormat)
{
    // The text is used as a format here because arguments follow it, and %s and %d take those
    // arguments in order.
    DebugLog(u"Say %s %d", QStringLiteral("hello"), 3);
    // With no arguments the string is logged as it is, so its % signs stay.
    DebugLog(QStringLiteral("100% done %s"));
    EXPECT_EQ(texts(), (QStringList{"Say hello 3", "100% done %s"}));
}

TEST_F(DebugLogTest, WithoutAWindowLinesAndRepeatsGoToStandardError)
{
    // The fixture's destructor still restores the previous sink.
    model::SetDebugLogSink(nullptr);
    ::testing::internal::CaptureStderr();
    DebugLog(u"closed window");
    DebugLog(u"closed window");
    const QString trace = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d closed window\n"
                                                  "\\d\\d:\\d\\d:\\d\\d \\(x2\\)\n$"))
                    .match(trace)
                    .hasMatch())
        << trace.toStdString();
}

TEST(DebugLogListTest, KeepsTenThousandOlderLinesAndTheNewOne)
{
    DebugLogList list;
    // After kMaxLines adds the list holds 10001 lines, and one more add drops only the oldest
    // line, "0".
    for (int i = 0; i < DebugLogList::kMaxLines; ++i)
        list.Add(QString::number(i), 0);
    ASSERT_EQ(list.Lines().size(), 10001);
    list.Add(QStringLiteral("new"), 0);
    const QStringList lines = list.Lines();
    ASSERT_EQ(lines.size(), 10001);
    EXPECT_EQ(lines.front(), u"1");
    EXPECT_EQ(lines.back(), u"new");

    list.Add(QStringLiteral("(x2)"), 1); // the first repeat is a line of its own
    list.Add(QStringLiteral("(x3)"), 2); // later ones replace it
    EXPECT_EQ(list.Lines().size(), 10001);
    EXPECT_EQ(list.Lines().back(), u"(x3)");
    // "(x2)" was appended and dropped "1", then "(x3)" replaced it, so "new" is now second to
    // last, at index 9999.
    EXPECT_EQ(list.Lines().at(10000 - 1), u"new");
}

TEST(DebugLogListTest, SavesLinesEndingInCrLf)
{
    testing_support::TempFolder dir;
    DebugLogList list;
    QString error;
    // An empty list saves successfully as an empty file.
    ASSERT_TRUE(list.Save(dir.filePath("empty.log"), &error));
    EXPECT_EQ(dir.read("empty.log"), QByteArray());

    list.Add(QStringLiteral("12:00:00 first"), 0);
    list.Add(QStringLiteral("12:00:01 Größe"), 0);
    ASSERT_TRUE(list.Save(dir.filePath("two.log"), &error));
    // Text is written as UTF-8 with CRLF after each line, the last line included.
    EXPECT_EQ(dir.read("two.log"), QByteArray("12:00:00 first\r\n12:00:01 Gr\xC3\xB6\xC3\x9F" "e\r\n"));

    // A missing folder makes Save fail and fills in the error text.
    EXPECT_FALSE(list.Save(dir.filePath("missing/folder/x.log"), &error));
    EXPECT_FALSE(error.isEmpty());

    list.Clear();
    EXPECT_TRUE(list.Lines().isEmpty());
}

} // namespace
