/*
 * Exercises the expression evaluator: model::GetNumber turns text into a Fixed16 holding 16
 * fraction bits, and the tests cover operator strength, field selection, error messages, silent
 * evaluation, variables with text patterns, built-in functions, values beyond the range, and deep
 * nesting. Each ExpressionTest holds RecordingDialogs, FakeVariables and FakeServices as members,
 * so the dialogs, variables and services the evaluator reaches are the test's own for as long as
 * the fixture lives. The last two tests cover input conditions with model::EvalInputCondition and
 * output records with model::ParseOutputBits.
 */
#include "model/expr_services.h"
#include "model/expression.h"
#include "model/io_conditions.h"
#include "model/language.h"
#include "model/variable_lookup.h"
#include "platform/format.h"
#include "tests/model/fake_variables.h"
#include "tests/support/recording_dialogs.h"

#include <gtest/gtest.h>

#include <QHash>

#include <limits>
#include <memory>
#include <tuple>

namespace {

using model::Fixed16;

// Scales by 65536 and truncates toward zero, so fixed(0.5) is 32768 and fixed(-3.5) is -229376.
// Being constexpr, it can fill the case tables below.
constexpr Fixed16 fixed(double value)
{
    return static_cast<Fixed16>(value * 65536.0);
}

using testing_support::FakeVariables;

// Answers the evaluator's service queries from its public fields. When m_buffer is set, the buffer
// queries give 42 records and code 3; otherwise they give no value.
class FakeServices : public model::ExprServices {
public:
    bool DataFileAtEnd() override { return m_atEnd; }
    std::optional<int> BufferRecordCount(bool mayAsk) override
    {
        // Sticky OR: after any call passes mayAsk as true, m_asked stays true. This lets a test
        // prove that silent evaluation never allowed asking.
        m_asked |= mayAsk;
        return m_buffer ? std::optional<int>(42) : std::nullopt;
    }
    std::optional<int> BufferErrorCode(bool mayAsk) override
    {
        m_asked |= mayAsk;
        return m_buffer ? std::optional<int>(3) : std::nullopt;
    }
    std::optional<QTime> LocalTime() override { return m_time; }

    bool m_atEnd = false;
    bool m_buffer = false;
    bool m_asked = false;
    std::optional<QTime> m_time = QTime(13, 45, 10);
    // Holds the lent registration for the object's whole life, so the evaluator reaches this fake
    // only while the test runs.
    platform::ServiceRegistration m_installed = platform::Service<model::ExprServices>::Lend(*this);
};

// Gives %head a machine with index 2 and name "USB2". The index is its numeric value, and the name
// is what it matches against a text pattern.
class Machine : public model::MachineIdentity {
public:
    int MachineIndex() const override { return 2; }
    QString MachineName() const override { return QStringLiteral("USB2"); }
};

class ExpressionTest : public ::testing::Test {
protected:
    // Clears m_error first, so each check sees only this call's result, and always reads field 0.
    Fixed16 eval(const QString &text, const model::MachineIdentity *machine = nullptr)
    {
        m_error = 0;
        return model::GetNumber(text, 0, m_error, machine);
    }

    testing_support::RecordingDialogs m_dialogs;
    FakeVariables m_variables;
    FakeServices m_services;
    int m_error = 0;
};

TEST_F(ExpressionTest, OperatorsBindByStrengthAndParentheses)
{
    // Each case must evaluate with no error. 1/3 gives 65536/3 = 21845.33, stored as 21845. The
    // text after the comma is ignored because only field 0 is read. Empty text gives 0.
    const std::pair<const char16_t *, Fixed16> cases[] = {
        {u"2+3*4", fixed(14)},
        {u"2*3+4", fixed(10)},
        {u"(1+2)*3", fixed(9)},
        {u"10-3*2+1", fixed(3)},
        {u"2*(3+4)+1", fixed(16)},
        {u"-5*2", fixed(-10)},
        {u"6/3", fixed(2)},
        {u"8/2", fixed(4)},
        {u"1/2", fixed(0.5)},
        {u"-7/2", fixed(-3.5)},
        {u"1/3", 21845},                 // truncated toward zero
        {u"-1/3", -21845},
        {u"2^3", fixed(8)},
        {u"(-2)^0", 0},                  // negative base with an exponent of 0 or less
        {u"1.5*1.5", fixed(2.25)},
        {u"32767+1", fixed(-32768)},     // wraps round
        {u"1<2.5", fixed(1.5)},
        {u"3<2.5", fixed(0.5)},
        {u"2<=2", fixed(1)},
        {u"3>=4", 0},
        {u"2=2", fixed(1)},
        {u"2!=2", 0},
        {u"2!3", fixed(1)},
        {u"1&0", 0},
        {u"1&2", fixed(1)},
        {u"0|0.5", 0},                   // only integer parts count
        {u"0|3", fixed(1)},
        {u" ( 1 + 2 ) * 2 , 99", fixed(6)},
        {u"", 0},
        {u"0x10+1", fixed(17)},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(eval(QString::fromUtf16(text)), expected) << QString::fromUtf16(text).toStdString();
        EXPECT_EQ(m_error, 0) << QString::fromUtf16(text).toStdString();
    }
    // Checked once after the loop: no case may have raised a dialog.
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

TEST_F(ExpressionTest, TakesTheRequestedField)
{
    int error = 0;
    // Field 1 of "a,2*3,b" is "2*3", which gives 6, stored as 393216.
    EXPECT_EQ(model::GetNumber(u"a,2*3,b", 1, error), fixed(6));
    EXPECT_EQ(error, 0);
}

// On error, m_error becomes 1, exactly one dialog shows the language string, and the value
// computed so far comes back. In "1/0+5" the division adds 0 and evaluation goes on to reach 5,
// and "1$2" stops after 1 and names the bad character.
TEST_F(ExpressionTest, ErrorsShowTheirTextAndKeepTheValueSoFar)
{
    struct Case {
        const char16_t *text;
        Fixed16 value;
        QString message;
    };
    const Case cases[] = {
        {u"1/0", 0, model::g_language.GetString(316)},
        {u"1/0+5", fixed(5), model::g_language.GetString(316)},
        {u"(1+2", fixed(3), model::g_language.GetString(315)},
        {u"1+2)", fixed(3), model::g_language.GetString(315)},
        {u"1$2", fixed(1), platform::Format(model::g_language.GetString(317), QChar(u'$'))},
        {u"%foo", 0, model::g_language.GetString(318)},
    };
    for (const Case &c : cases) {
        // Cleared per case, so each comparison sees only that case's dialog.
        m_dialogs.clear();
        EXPECT_EQ(eval(QString::fromUtf16(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(m_error, 1);
        EXPECT_EQ(m_dialogs.messages(), QStringList{c.message});
    }
}

// With showMessages off, the messages pile up in context.messages in the order they arise:
// division by zero first, then the unclosed parenthesis. No dialog shows, and no buffer query gets
// mayAsk as true.
TEST_F(ExpressionTest, SilentEvaluationCollectsMessagesAndAsksForNothing)
{
    model::EvalContext context;
    context.showMessages = false;
    int error = 0;
    EXPECT_EQ(model::GetNumber(u"(1/0+%que_size", 0, error, context), 0);
    EXPECT_EQ(error, 1);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
    EXPECT_FALSE(m_services.m_asked);
    EXPECT_EQ(context.messages,
              (QStringList{model::g_language.GetString(316), model::g_language.GetString(315)}));
}

TEST_F(ExpressionTest, VariablesAndTextMatches)
{
    // Names are matched without regard to case. The value ` "12.5"`, with its blank and quotes,
    // still reads as 12.5, so @n*2 gives 25.
    m_variables.set(u"A"_qs, u"AB"_qs);
    m_variables.set(u"N"_qs, u" \"12.5\""_qs);
    EXPECT_EQ(eval(u"@n*2"_qs), fixed(25));
    EXPECT_EQ(eval(u"@a+1"_qs), fixed(1)); // not a number: 0

    // Patterns are case-sensitive. * matches any rest, while ? and ! each take exactly one
    // character. An empty pattern matches only empty text.
    const std::tuple<const char16_t *, const char16_t *, bool> matches[] = {
        {u"AB", u"AB*", true},  {u"ABC", u"AB*", true}, {u"xAB", u"AB*", false},
        {u"ABC", u"A?C", true}, {u"AC", u"A?C", false}, {u"AxC", u"A!C", true},
        {u"ab", u"AB", false},  {u"", u"", true},        {u"A", u"", false},
    };
    for (const auto &[value, pattern, expected] : matches) {
        m_variables.set(u"A"_qs, QString::fromUtf16(value));
        // Builds texts such as @A=="AB*". The same table is also checked directly against
        // model::WildcardMatch.
        const QString text = u"@A==\""_qs + QString::fromUtf16(pattern) + u'"';
        EXPECT_EQ(eval(text), expected ? fixed(1) : 0) << text.toStdString();
        EXPECT_EQ(model::WildcardMatch(QString::fromUtf16(value), QString::fromUtf16(pattern)), expected);
    }
    // A plain operand's text is the rest of the expression.
    EXPECT_EQ(eval(u"1==\"1*\""_qs), fixed(1));
    // The left text is the whole `1=="1"`, which is longer than the pattern 1, so it does not
    // match.
    EXPECT_EQ(eval(u"1==\"1\""_qs), 0);
    EXPECT_EQ(eval(u"2==\"1*\""_qs), 0);
    // Two empty quoted texts match, giving 1.
    EXPECT_EQ(eval(u"\"\"==\"\""_qs), fixed(1));
    EXPECT_EQ(m_error, 0);
}

// Function names ignore case. %time gives minutes since midnight, 13*60+45 = 825 with the seconds
// dropped. Without a local time it gives -61. Without a buffer, %que_size gives 0 and %que_error
// gives 1007; these calls may ask, which is why m_asked is true. With a buffer the sum is 42+3 =
// 45.
TEST_F(ExpressionTest, Functions)
{
    const Machine machine;
    EXPECT_EQ(eval(u"%feof"_qs), 0);
    m_services.m_atEnd = true;
    EXPECT_EQ(eval(u"%FEOF"_qs), fixed(1));
    EXPECT_EQ(eval(u"%time"_qs), fixed(13 * 60 + 45));
    EXPECT_EQ(eval(u"%TIME"_qs), fixed(13 * 60 + 45));
    m_services.m_time.reset();
    EXPECT_EQ(eval(u"%time"_qs), fixed(-61));
    EXPECT_EQ(eval(u"%que_size"_qs), 0);
    EXPECT_EQ(eval(u"%que_error"_qs), fixed(1007));
    EXPECT_TRUE(m_services.m_asked);
    m_services.m_buffer = true;
    EXPECT_EQ(eval(u"%que_size+%que_error"_qs), fixed(45));
    EXPECT_EQ(eval(u"%head"_qs), 0);
    EXPECT_EQ(eval(u"%head"_qs, &machine), fixed(2));
    EXPECT_EQ(eval(u"%head==\"USB*\""_qs, &machine), fixed(1));
    EXPECT_EQ(eval(u"%head==\"USB1\""_qs, &machine), 0);
    EXPECT_EQ(m_error, 0);
    EXPECT_TRUE(m_dialogs.messages().isEmpty());
}

// A value the language had to wrap or saturate is told apart from one it holds, whether the
// number was written, came from a variable or was formed by an operator; the value stays as
// the language gives it.
TEST_F(ExpressionTest, ValuesBeyondTheRangeAreToldApart)
{
    m_variables.set(u"BIG"_qs, u"40000"_qs);
    m_variables.set(u"SMALL"_qs, u"-32768"_qs);
    const std::tuple<const char16_t *, Fixed16, bool> cases[] = {
        {u"99999", fixed(99999 - 2 * 65536), true},
        {u"32767+1", fixed(-32768), true},
        {u"-32767-1", fixed(-32768), false},
        {u"-32767-2", fixed(32767), true},
        {u"30000+30000-30000", fixed(30000), true}, // the sum on the way could not be held
        {u"181*181", fixed(32761), false},
        {u"182*182", fixed(33124 - 65536), true},
        {u"-256*128", fixed(-32768), false},
        {u"32767/0.5", fixed(65534 - 65536), true},
        {u"2^15", std::numeric_limits<Fixed16>::max(), true},
        {u"(0-2)^15", std::numeric_limits<Fixed16>::min(), false},
        {u"@big", fixed(40000 - 65536), true},
        {u"@small", fixed(-32768), false},
        {u"%que_error*33", fixed(33231 - 65536), true},
        {u"0x8000", fixed(-32768), true},
        {u"1:30", fixed(90), false},
    };
    for (const auto &[text, value, unheld] : cases) {
        model::EvalContext context;
        // `told` starts opposite to the expected answer, so the check proves GetNumber writes the
        // flag both ways. Worked cases: 99999 wraps to 99999-131072 = -31073; 182*182 = 33124
        // wraps to -32412; 1007*33 = 33231 wraps to -32305. -32768 reached exactly is held and not
        // flagged, while 2^15 is saturated to the largest raw value and flagged.
        bool told = !unheld;
        m_error = 0;
        EXPECT_EQ(model::GetNumber(QString::fromUtf16(text), 0, m_error, context, &told), value)
            << QString::fromUtf16(text).toStdString();
        EXPECT_EQ(told, unheld) << QString::fromUtf16(text).toStdString();
        EXPECT_EQ(m_error, 0) << QString::fromUtf16(text).toStdString();
    }
}

// 200000 nested "(1+" around a final 1 give 200001. Wrapped into the signed 16-bit integer range,
// that is 200001-196608 = 3393. The error is 1 only because no parenthesis is closed, and the test
// passes only if such depth does not overflow the stack.
TEST_F(ExpressionTest, DeepNestingDoesNotExhaustTheStack)
{
    QString text;
    for (int i = 0; i < 200000; ++i)
        text += u"(1+"_qs;
    text += u'1';
    EXPECT_EQ(eval(text), fixed(200001 % 65536 > 32767 ? 200001 % 65536 - 65536 : 200001 % 65536));
    EXPECT_EQ(m_error, 1); // parentheses left open
}

// Empty text is true. A leading ! or - inverts the test. | needs any part and & needs all. After a
// comma only the first part counts, a trailing & is ignored, and a variable's value of 7 counts as
// true while 0 counts as false.
TEST(InputCondition, TestsInputAndOutputBits)
{
    FakeVariables variables;
    variables.set(u"ON"_qs, u"7"_qs);
    variables.set(u"OFF"_qs, u"0"_qs);
    struct Case {
        const char16_t *text;
        std::uint32_t outputs;
        std::uint32_t inputs;
        bool expected;
    };
    const Case cases[] = {
        {u"", 0, 0, true},
        {u"0x101", 0, 0x1, true},
        {u"0x101", 0, 0x2, false},
        {u"!0x101", 0, 0x1, false},
        {u"!0x101", 0, 0x0, true},
        {u"-0x101", 0, 0x1, false},
        {u"-0x101", 0, 0x0, true},
        {u"0x301", 0, 0x100, true},
        {u"0x202", 0x200, 0, true},
        {u"0x202", 0, 0xFFFFFFFF, false},
        {u"0x002", 0xFFFFFFFF, 0xFFFFFFFF, false},
        {u"0x101|0x102", 0, 0x2, true},
        {u"0x101|0x102", 0, 0x0, false},
        {u"0x101&0x102", 0, 0x1, false},
        {u"0x101&0x102", 0, 0x3, true},
        {u"0x101?0x102", 0, 0x1, false},
        {u"0x101,0x102", 0, 0x1, true},
        {u"0x101,0x102", 0, 0x2, false},
        {u" 0x101 & 0x102 ", 0, 0x3, true},
        {u"@ON", 0, 0, true},
        {u"@OFF", 0, 0, false},
        {u"!@off", 0, 0, true},
        {u"@ON & @OFF", 0, 0, false},
        {u"@ON | @OFF", 0, 0, true},
        {u"0x101&", 0, 0x1, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(model::EvalInputCondition(QString::fromUtf16(c.text), c.outputs, c.inputs), c.expected)
            << QString::fromUtf16(c.text).toStdString() << " in " << c.inputs;
}

// Each case starts from the record {1, 2}, so the expected values prove ParseOutputBits overwrites
// both fields rather than merging into them. A leading - or the off flag swaps which field a code
// goes to, and a comma with blanks around it still separates codes.
TEST(OutputBits, SwitchesListedOutputsOnOrOff)
{
    testing_support::RecordingDialogs dialogs;
    struct Case {
        const char16_t *text;
        bool off;
        std::uint32_t setBits;
        std::uint32_t keepMask;
    };
    const Case cases[] = {
        {u"", false, 0, 0xFFFFFFFF},
        {u"0x201+0x202", false, 0x300, 0xFFFFFFFF},
        {u"-0x201", false, 0, 0xFFFFFEFF},
        {u"0x201,-0x202", false, 0x100, 0xFFFFFDFF},
        {u"0x201-0x202", false, 0x300, 0xFFFFFFFF},
        {u"0x201", true, 0, 0xFFFFFEFF},
        {u"-0x201", true, 0x100, 0xFFFFFFFF},
        {u"0x001 , 0x403", false, 0x1 | 0x30000, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        model::OutputRecord record{1, 2};
        model::ParseOutputBits(record, QString::fromUtf16(c.text), c.off);
        EXPECT_EQ(record.setBits, c.setBits) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(record.keepMask, c.keepMask) << QString::fromUtf16(c.text).toStdString();
    }
    EXPECT_TRUE(dialogs.messages().isEmpty());

    // This text yields one message, string 314, yet the 0x202 part still lands in setBits.
    model::OutputRecord record;
    model::ParseOutputBits(record, u"0x101+0x202", false);
    EXPECT_EQ(record.setBits, 0x200u);
    EXPECT_EQ(dialogs.messages(), QStringList{model::g_language.GetString(314)});
}

} // namespace
