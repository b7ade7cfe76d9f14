/*
 * Checks the field layer: model::GetField and model::CountFields split text at commas, tabs and
 * newlines, with double quotes protecting separators. model::JoinFields must write fields so that
 * they read back, which a random round trip confirms. model::ReplaceField splits at commas and
 * semicolons instead. model::ExpandField builds text from literals and variable references, and
 * model::GetVarField resolves a field to a variable handle. FakeVariables supplies the variables,
 * and RecordingDialogs catches any dialog that should not appear.
 */
#include "model/fields.h"

#include "model/language.h"
#include "model/variable_lookup.h"
#include "tests/model/fake_variables.h"
#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <QHash>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using model::ExpandField;
using model::GetField;
using model::JoinFields;
using model::ReplaceField;

using testing_support::FakeVariables;

// When `end` is 0, only field `first` is read. Otherwise fields `first` up to `end`, exclusive,
// are read as written.
struct FieldCase {
    const char16_t *text;
    int first;
    int end;
    const char16_t *expected;
};

TEST(GetField, ReadsFieldsAndSpansAsWritten)
{
    // Fields keep their quotes and blanks exactly as written. A span that reaches past the last
    // field, such as 0 to 3 over two fields, gives empty text rather than a partial span, as does
    // a negative or reversed index.
    const FieldCase cases[] = {
        {u"x,\"a,b\",y", 0, 0, u"x"},
        {u"x,\"a,b\",y", 1, 0, u"\"a,b\""},
        {u"x,\"a,b\",y", 2, 0, u"y"},
        {u"x,\"a,b\",y", 3, 0, u""},
        // An opening quote without a closing one protects the rest of the text.
        {u"a,\"b,c\td\ne", 1, 0, u"\"b,c\td\ne"},
        {u"a,\"b,c\td\ne", 2, 0, u""},
        {u"a,b", 2, 0, u""},
        {u"a,b", 5, 0, u""},
        {u"", 0, 0, u""},
        {u"a\tb\nc", 1, 0, u"b"},
        {u"a\tb\nc", 2, 0, u"c"},
        {u"\"a\tb\",c", 0, 0, u"\"a\tb\""},
        {u"a, b", 1, 0, u" b"},
        {u"a ,b", 0, 0, u"a "},
        {u"a,,c", 1, 0, u""},
        {u"a,b,c,d", 1, 3, u"b,c"},
        {u"a,\"b,c\",d", 0, 2, u"a,\"b,c\""},
        {u"a,b", 0, 2, u"a,b"},
        {u"a,b", 0, 3, u""},
        {u",", 0, 2, u","},
        {u"a,b", -1, 0, u""},
        {u"a,b,c", 2, 1, u""},
    };
    for (const FieldCase &c : cases)
        EXPECT_EQ(GetField(c.text, c.first, c.end), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString() << " field " << c.first << " to " << c.end;
}

// A text of n fields reads whole as the span of fields 0 to n - 1, and has no field n.
TEST(CountFields, CountsWhatGetFieldReads)
{
    // Empty text counts as one field, and ",," counts as three. An unclosed quote makes the rest
    // one field, so "a,\"b,c" has 2.
    const std::pair<const char16_t *, int> cases[] = {
        {u"", 1}, {u"a", 1}, {u"x,\"a,b\",y", 3}, {u"a\tb\nc", 3}, {u"a,\"b,c", 2}, {u",,", 3}};
    for (const auto &[text, count] : cases) {
        EXPECT_EQ(model::CountFields(text), count) << QString::fromUtf16(text).toStdString();
        EXPECT_EQ(GetField(text, 0, count), QString::fromUtf16(text));
        EXPECT_EQ(GetField(text, 0, count + 1), QString());
    }
}

TEST(GetField, EveryReadIsIndependentOfTheReadsBefore)
{
    QString text = "a, b,c";
    EXPECT_EQ(GetField(text, 0), u"a");
    EXPECT_EQ(GetField(text, 1), u" b");
    EXPECT_EQ(GetField(text, 2), u"c");
    EXPECT_EQ(GetField(text, 1), u" b");
    // The same buffer with new contents: nothing of the old walk may carry over.
    text.replace(0, text.size(), "p,q,\"r,s\"");
    EXPECT_EQ(GetField(text, 2), u"\"r,s\"");
    // The text becomes p;q,"r,s". A semicolon is no separator for GetField, so "p;q" is field 0
    // and the quoted part moves to field 1.
    text[1] = u';';
    EXPECT_EQ(GetField(text, 1), u"\"r,s\"");
}

TEST(JoinFields, QuotesWhereASeparatorWouldSplitTheField)
{
    EXPECT_EQ(JoinFields({u"x", u"a,b"}), u"x,\"a,b\"");
    EXPECT_EQ(JoinFields({u"\"a,b\"", u"y"}), u"\"a,b\",y");
    // Its quotes already protect everything and there is no separator, so the field is left as it
    // is.
    EXPECT_EQ(JoinFields({u"\"ab\"cd"}), u"\"ab\"cd");
    // The open quote gets a closing one, otherwise it would swallow the comma before "d".
    EXPECT_EQ(JoinFields({u"\"abc", u"d"}), u"\"abc\",d");
    EXPECT_EQ(JoinFields({u"a\tb", u"c\nd"}), u"\"a\tb\",\"c\nd\"");
    EXPECT_EQ(JoinFields({u"1.500", u"", u"@X;y"}), u"1.500,,@X;y");
    EXPECT_EQ(JoinFields({u"", u""}), u",");
    EXPECT_EQ(JoinFields({}), u"");
    // A lone quote would protect the separators of every later field.
    EXPECT_EQ(JoinFields({u"5\"", u"b"}), u"5\"\",b");
    // Its comma stands after the field's own quote, so the closing quote protects it.
    EXPECT_EQ(JoinFields({u"a\"b,c", u"d"}), u"a\"b,c\",d");

    // Commas on both sides of its own quote: no quoting keeps this field whole.
    EXPECT_EQ(JoinFields({u"a,b\"c,d", u"e"}), u"\"a,b\"c,d,e");

    // Field 1 reads back with the quotes JoinFields added, and field 2 stays separate.
    const QString tabbed = JoinFields({u"x", u"a\tb", u"y"});
    EXPECT_EQ(GetField(tabbed, 1), u"\"a\tb\"");
    EXPECT_EQ(GetField(tabbed, 2), u"y");
}

// Whether `field` can be written at all so that it reads back as one field: some choice of an
// added quote at its start and its end leaves no separator unprotected and no stretch open.
bool representable(const QString &field)
{
    // Tries all four choices of an added opening and closing quote, toggling `inside` at each
    // quote. For example, a,b"c,d fails every choice: with both quotes, the second comma falls
    // outside after the inner quote closes the stretch.
    for (const QString &open : {QString(), QStringLiteral("\"")}) {
        for (const QString &close : {QString(), QStringLiteral("\"")}) {
            bool inside = false;
            bool split = false;
            for (const QChar c : open + field + close) {
                if (c == u'"')
                    inside = !inside;
                else if (!inside && (c == u',' || c == u'\t' || c == u'\n'))
                    split = true;
            }
            // A stretch still open at the end is rejected too, because GetField lets an open quote
            // protect the rest of the text.
            if (!split && !inside)
                return true;
        }
    }
    return false;
}

// Joins the fields and checks that each reads back, with at most one added quote at each end,
// and that the text holds exactly as many fields.
void expectRoundTrip(const QStringList &fields)
{
    // The views point into `fields`, which outlives the JoinFields call.
    std::vector<QStringView> views(fields.begin(), fields.end());
    const QString joined = JoinFields(views);
    SCOPED_TRACE(joined.toStdString());
    const int count = int(fields.size());
    for (int i = 0; i < count; ++i) {
        const QString &field = fields[i];
        const QString read = GetField(joined, i);
        const QString quote = QStringLiteral("\"");
        // Accepts one quote added at either end, or both, which is all that JoinFields may add.
        EXPECT_TRUE(read == field || read == quote + field || read == field + quote
                    || read == quote + field + quote)
            << "field " << i << " " << field.toStdString() << " read as " << read.toStdString();
    }
    // Reading every field as one span must give the whole text, and a span one field longer must
    // give nothing.
    if (count > 0) {
        EXPECT_EQ(GetField(joined, 0, count), joined);
        EXPECT_EQ(GetField(joined, 0, count + 1), u"");
    }
}

TEST(JoinFields, EveryRepresentableFieldReadsBack)
{
    const QStringList table[] = {
        {"x", "a,b", "y"},
        {"\"a,b\"", "", "\"", "\"\""},
        {"a\"b", "c,d", "e\tf\ng"},
        {"\"a\"b,c", "z"},
        {" lead", "trail ", ";"},
        {""},
    };
    for (const QStringList &fields : table)
        expectRoundTrip(fields);

    // A fixed seed makes each run draw the same lists. The range stops at size-2 so the string's
    // terminating null is never picked.
    std::mt19937 random(20261212);
    const char16_t alphabet[] = u"ab ,\"\t\n;@";
    std::uniform_int_distribution<int> pick(0, int(std::size(alphabet)) - 2);
    std::uniform_int_distribution<int> fieldCount(1, 6);
    std::uniform_int_distribution<int> length(0, 8);
    int checked = 0;
    while (checked < 3000) {
        QStringList fields;
        const int n = fieldCount(random);
        for (int i = 0; i < n; ++i) {
            QString field;
            for (int k = length(random); k > 0; --k)
                field += QChar(alphabet[pick(random)]);
            fields << field;
        }
        // Lists with any field that cannot be written are skipped and do not count toward the
        // 3000.
        if (!std::all_of(fields.begin(), fields.end(), representable))
            continue;
        expectRoundTrip(fields);
        ++checked;
        // Stops at the first failure, so one fault does not repeat thousands of times.
        if (::testing::Test::HasFailure())
            break;
    }
}

struct ReplaceCase {
    const char16_t *text;
    int n;
    const char16_t *replacement;
    const char16_t *expected;
};

TEST(ReplaceField, ReplacesUpToTheNextCommaOrSemicolon)
{
    // Quotes protect both commas and semicolons, and a quoted field is replaced whole. A
    // replacement containing a comma or tab is quoted. An index out of range changes nothing,
    // except that field 0 of empty text becomes the replacement.
    const ReplaceCase cases[] = {
        {u"a,b;c,d", 1, u"X", u"a,X;c,d"},
        {u"a,b;c,d", 2, u"X", u"a,b;c,X"},
        {u"a,b;c,d", 0, u"X", u"X,b;c,d"},
        {u"\"p,q\",b,c", 2, u"X", u"\"p,q\",b,X"},
        {u"\"p,q\",b,c", 1, u"X", u"\"p,q\",X,c"},
        {u"a,\"p,q\",c", 1, u"X", u"a,X,c"},
        {u"a,\"p;q\";r,c", 1, u"X", u"a,X;r,c"},
        {u"a,b", 1, u"c,d", u"a,\"c,d\""},
        {u"a,b", 1, u"t\tu", u"a,\"t\tu\""},
        {u"a,b", 0, u"", u",b"},
        {u"a,b", 2, u"X", u"a,b"},
        {u"a,b", 5, u"X", u"a,b"},
        {u"a,b", -1, u"X", u"a,b"},
        {u"", 0, u"X", u"X"},
        {u"", 1, u"X", u""},
        {u"a,", 1, u"X", u"a,X"},
    };
    for (const ReplaceCase &c : cases) {
        QString text = QString::fromUtf16(c.text);
        ReplaceField(text, c.n, c.replacement);
        EXPECT_EQ(text, QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString() << " field " << c.n;
    }
}

// A result past 255 characters is not cut short, whether it grows in the middle or at the front.
TEST(ReplaceField, ResultLongerThan255CharactersIsKeptWhole)
{
    const QString tail(300, u't');
    QString text = "a,1," + tail;
    ReplaceField(text, 1, u"1000");
    EXPECT_EQ(text, "a,1000," + tail);
    ReplaceField(text, 0, QString(400, u'h'));
    EXPECT_EQ(text, QString(400, u'h') + ",1000," + tail);
}

class ExpandFieldTest : public ::testing::Test {
protected:
    FakeVariables m_variables;
};

// "x," inputs expand field 1. Literals and @ references are joined by +, names ignore case, and a
// colon after @ is skipped. A quoted value gives only its quoted text, so "in" out gives in. Text
// not starting with a literal or reference, and text after a reference other than +, is copied as
// written. Functions, a bare @ and an empty literal add nothing, and no variable is created.
TEST_F(ExpandFieldTest, ExpandsVariablesLiteralsAndFunctions)
{
    m_variables.set("BATCH", "12");
    m_variables.set("A", "one");
    m_variables.set("B", "two");
    m_variables.set("Q", "\"in\"out");
    m_variables.set("OPEN", "\"rest");
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"x,\"AB\"+@BATCH+\"CD\"", u"AB12CD"},
        {u"%time", u""},
        {u"\"a\"+\"b\"", u"ab"},
        {u"abc+@X", u"abc+@X"},
        {u"@A@B", u"onetwo"},
        {u"@batch", u"12"},
        {u"@: BATCH", u"12"},
        {u"@Q+\"!\"", u"in!"},
        {u"@OPEN", u"rest"},
        {u"\"open", u"open"},
        {u"\"\"+@A", u"one"},
        {u"%que_size+@A", u"one"},
        {u"@+@A", u"one"},
        {u"@A-x", u"one-x"},
        {u"x, \"a\"", u" \"a\""},
    };
    for (const auto &[text, expected] : cases) {
        const QString field = QString::fromUtf16(text);
        EXPECT_EQ(ExpandField(field, field.startsWith(u"x,") ? 1 : 0), QString::fromUtf16(expected))
            << field.toStdString();
    }
    EXPECT_TRUE(m_variables.m_created.isEmpty());
}

TEST_F(ExpandFieldTest, MissingVariableExpandsToNothingAndIsNotCreated)
{
    // The missing reference adds nothing between the two literals, and the lookup leaves no
    // variable behind.
    EXPECT_EQ(ExpandField(u"\"<\"+@NEW+\">\"", 0), u"<>");
    EXPECT_TRUE(m_variables.m_created.isEmpty());
    EXPECT_TRUE(m_variables.FindVariable("NEW", false).IsNull());
}

TEST_F(ExpandFieldTest, NamesStopAfter32Characters)
{
    const QString name(32, u'N');
    m_variables.set(name, "v");
    // The name ends after 32 N, so that variable gives v, and the rest, Z+"q", is copied as plain
    // text.
    EXPECT_EQ(ExpandField(QString("@" + name + "Z+\"q\""), 0), u"vZ+\"q\"");
}

TEST_F(ExpandFieldTest, ExpansionStopsAt256Characters)
{
    m_variables.set("BIG", QString(1000, u'b'));
    // 300 literal characters are cut to 256. In the next case, 250 x leave room for only 6 b, and
    // the final "y" is dropped.
    EXPECT_EQ(ExpandField(QString("\"" + QString(300, u'x') + "\""), 0), QString(256, u'x'));
    EXPECT_EQ(ExpandField(QString("\"" + QString(250, u'x') + "\"+@BIG+\"y\""), 0),
              QString(250, u'x') + QString(6, u'b'));
    EXPECT_EQ(ExpandField(u"@BIG", 0), QString(256, u'b'));
}

TEST(ExpandField, WithoutVariablesAReferenceIsEmpty)
{
    // No FakeVariables exists in this test, so @X adds nothing.
    EXPECT_EQ(ExpandField(u"\"a\"+@X+\"b\"", 0), u"ab");
}

class GetVarFieldTest : public ::testing::Test {
protected:
    FakeVariables m_variables;
    // The texts handed back so far.
    QStringList shown() const
    {
        QStringList texts;
        for (const platform::UserMessage &message : m_messages)
            texts << message.text;
        return texts;
    }
    // GetVarField reports through m_messages, so a dialog at any point is a failure.
    void TearDown() override { EXPECT_TRUE(m_dialogs.messages().isEmpty()); }

    testing_support::RecordingDialogs m_dialogs;
    platform::UserMessages m_messages;
    int m_error = 0;
};

TEST_F(GetVarFieldTest, NamedVariableIsFoundOrCreated)
{
    m_variables.set("COUNT", "3");
    const model::TreeItem count = m_variables.FindVariable("COUNT", false);
    // The lookup ignores case, so the same handle comes back. An unknown name such as NEW.1 is
    // created as written.
    EXPECT_EQ(model::GetVarField(u"x,@count", 1, m_error, m_messages), count);
    EXPECT_FALSE(model::GetVarField(u"@NEW.1", 0, m_error, m_messages).IsNull());
    EXPECT_EQ(m_variables.m_created, QStringList{"NEW.1"});
    EXPECT_EQ(m_error, 0);
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(GetVarFieldTest, EmptyFieldIsNoVariableAndNoError)
{
    // An empty field, or one past the end, gives a null handle and no error.
    EXPECT_TRUE(model::GetVarField(u"a,,b", 1, m_error, m_messages).IsNull());
    EXPECT_TRUE(model::GetVarField(u"a", 3, m_error, m_messages).IsNull());
    EXPECT_EQ(m_error, 0);
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(GetVarFieldTest, FieldThatNamesNoVariableIsReported)
{
    // The field must start with @ directly followed by a name: a bare @, @ before a comma, plain
    // text or a leading blank each give error 1 and message 319.
    for (const char16_t *text : {u"abc", u"@", u"@,x", u" @A"}) {
        m_error = 0;
        m_messages.clear();
        EXPECT_TRUE(model::GetVarField(text, 0, m_error, m_messages).IsNull())
            << QString::fromUtf16(text).toStdString();
        EXPECT_EQ(m_error, 1);
        EXPECT_EQ(shown(), QStringList{model::g_language.GetString(319)});
    }
}

TEST_F(GetVarFieldTest, VariableThatCannotBeHadSetsTheErrorOnly)
{
    // When creation is refused, the error is set but no message is added.
    m_variables.m_refuse = true;
    EXPECT_TRUE(model::GetVarField(u"@A", 0, m_error, m_messages).IsNull());
    EXPECT_EQ(m_error, 1);
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(GetVarFieldTest, ErrorIsNeverCleared)
{
    // Success leaves an earlier error in place.
    m_error = 1;
    EXPECT_FALSE(model::GetVarField(u"@A", 0, m_error, m_messages).IsNull());
    EXPECT_EQ(m_error, 1);
}

TEST(ReadName, SkipsTabsBlanksAndColonsAndTakesAtMost32NameCharacters)
{
    QString name;
    // Returns the number of characters consumed. The three skipped characters plus ab_1.Z make 9,
    // and reading stops at -. Forty k consume 32, and "  +x" consumes only the two blanks, leaving
    // the name empty.
    EXPECT_EQ(model::ReadName(name, u" \t:ab_1.Z-q"), 9);
    EXPECT_EQ(name, u"ab_1.Z");
    EXPECT_EQ(model::ReadName(name, QString(40, u'k')), 32);
    EXPECT_EQ(name, QString(32, u'k'));
    EXPECT_EQ(model::ReadName(name, u"  +x"), 2);
    EXPECT_TRUE(name.isEmpty());

    // Checks every code below 256: only ., _, digits and ASCII letters count as name characters.
    for (char16_t c = 0; c < 256; ++c) {
        const bool expected = c == u'.' || c == u'_' || (c >= u'0' && c <= u'9')
            || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        EXPECT_EQ(model::IsNameChar(QChar(c)), expected) << int(c);
    }
    EXPECT_FALSE(model::IsNameChar(QChar(u'Ä')));
    // Only @ as the very first character marks a reference.
    EXPECT_TRUE(model::IsVariableRef(u"@x"));
    EXPECT_FALSE(model::IsVariableRef(u" @x"));
    EXPECT_FALSE(model::IsVariableRef(u""));
}

} // namespace
