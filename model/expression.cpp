/*
 * Evaluates expression texts as 16.16 fixed-point numbers. Evaluate resets the evaluator and reads
 * the first operand and operator; EvalExpression then alternates ParseOperand and ParseOperator,
 * applying each waiting operator once the next one does not bind more strongly. CallExprFunction
 * answers the '%' functions from the current ExprServices and the context's machine. Errors go
 * through report and set the caller's error flag; results are kept modulo 2^32, and any value
 * outside 16.16 sets the unheld flag.
 */
#include "model/expression.h"

#include "model/expr_services.h"
#include "model/fields.h"
#include "model/language.h"
#include "model/variable_lookup.h"
#include "platform/format.h"
#include "platform/user_dialogs.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace model {

namespace {

// Language texts of the evaluator.
constexpr int kTextUnbalanced = 315;
constexpr int kTextDivisionByZero = 316;
constexpr int kTextNoOperator = 317; // takes the character as its argument
constexpr int kTextNoFunction = 318;

// The longest text that one operand carries.
constexpr qsizetype kMaxOperandText = 255;

// The error code that '%que_error' gives without a buffer.
constexpr int kNoBufferError = 1007;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The shift is done in unsigned, so high bits are dropped: 3 gives 0x30000, while 40000 wraps to a
// negative value.
Fixed16 fromInteger(int value)
{
    return static_cast<Fixed16>(static_cast<std::uint32_t>(value) << 16);
}

// A truth value with the fraction of `fractionFrom`, as the comparisons give it.
Fixed16 truthWithFraction(bool truth, Fixed16 fractionFrom)
{
    // Example: a true comparison against 2.5 (0x28000) keeps the fraction 0x8000 and gives
    // 0x18000, that is 1.5; false gives 0.5.
    const std::uint32_t fraction = static_cast<std::uint32_t>(fractionFrom) & 0xFFFFu;
    return static_cast<Fixed16>((truth ? 0x10000u : 0u) | fraction);
}

std::uint32_t magnitude(Fixed16 value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    // Negating in unsigned lets the most negative value give 0x80000000 without signed overflow.
    return value < 0 ? 0u - bits : bits;
}

// A result the language forms exactly, kept modulo 2^32; `unheld` is set when the exact value
// lies outside the 32-bit range.
Fixed16 wrapped(std::int64_t exact, bool &unheld)
{
    // The flag is only ever set, never cleared. Example: 32767 + 1 forms 0x80000000, one past the
    // maximum, which sets it and wraps to -32768.
    unheld = unheld || exact < std::numeric_limits<Fixed16>::min() || exact > std::numeric_limits<Fixed16>::max();
    return static_cast<Fixed16>(static_cast<std::uint32_t>(exact));
}

// Product of the magnitudes in 16.16, modulo 2^32, negated when exactly one value is negative.
Fixed16 multiply(Fixed16 a, Fixed16 b, bool &unheld)
{
    // Example: 1.5 * 2 is 0x18000 * 0x20000 = 0x300000000, shifted to 0x30000, that is 3. A
    // negative product may reach 0x80000000, as -32768 is held.
    const std::uint64_t product = (std::uint64_t(magnitude(a)) * magnitude(b)) >> 16;
    const bool negative = (a < 0) != (b < 0);
    unheld = unheld || product > (negative ? 0x80000000u : 0x7FFFFFFFu);
    const auto bits = static_cast<std::uint32_t>(product);
    return static_cast<Fixed16>(negative ? 0u - bits : bits);
}

// (a * 65536) / b, exact in 64 bits and truncated toward zero, then taken modulo 2^32.
Fixed16 divide(Fixed16 a, Fixed16 b, bool &unheld)
{
    // apply rules out b == 0 first. Example: 1 / 4 is 0x10000 * 65536 / 0x40000 = 0x4000, that is
    // 0.25.
    return wrapped((std::int64_t(a) * 65536) / b, unheld);
}

Fixed16 power(Fixed16 a, Fixed16 b, bool &unheld)
{
    // A negative base with an exponent whose integer part is not positive gives 0 without calling
    // pow.
    if (IntegerPart(b) <= 0 && a < 0)
        return 0;
    const double result = std::pow(a / 65536.0, b / 65536.0) * 65536.0;
    // NaN, as from (-2)^1.5, also gives 0.
    if (std::isnan(result))
        return 0;
    // Beyond the 32-bit range the value saturates instead of being undefined.
    if (result >= double(std::numeric_limits<Fixed16>::max()) + 1.0) {
        // Infinity, as from 0 raised to a negative power, saturates here.
        unheld = true;
        return std::numeric_limits<Fixed16>::max();
    }
    if (result <= double(std::numeric_limits<Fixed16>::min()) - 1.0) {
        unheld = true;
        return std::numeric_limits<Fixed16>::min();
    }
    return static_cast<Fixed16>(result);
}

// True when `right` must be evaluated before the operator of `left` is applied.
bool bindsFirst(const ExprTerm &left, const ExprTerm &right)
{
    // Example: in 1+2*3 the '*' has the higher level, so 1 waits; in (1+2)*3 the '*' is read after
    // ')' at depth 0, shallower than the '+' at depth 1, so the sum is formed first.
    return right.depth > left.depth || (right.depth == left.depth && right.level > left.level);
}

} // namespace

ExprEvaluator::ExprEvaluator(QStringView expression, int &error, EvalContext &context)
    : m_text(expression), m_error(error), m_context(context)
{
}

Fixed16 ExprEvaluator::Evaluate()
{
    m_pos = 0;
    m_depth = 0;
    m_unheld = false;
    ExprTerm left;
    ParseOperand(left);
    ParseOperator(left);
    EvalExpression(left);
    // Each '(' raises and each ')' lowers the depth, so a nonzero rest means the parentheses did
    // not balance.
    if (m_depth != 0) {
        report(g_language.GetString(kTextUnbalanced));
        m_error = 1;
    }
    return left.value;
}

void ExprEvaluator::EvalExpression(ExprTerm &left)
{
    // A stronger operator evaluates the whole rest of the expression first; the terms waiting
    // for that result are kept here rather than on the call stack, so that deep nesting in a
    // long text cannot exhaust the stack.
    std::vector<ExprTerm> waiting;
    ExprTerm current = std::move(left);
    while (current.op != ExprOperator::End) {
        ExprTerm right;
        ParseOperand(right);
        ParseOperator(right);
        if (bindsFirst(current, right)) {
            waiting.push_back(std::move(current));
        } else {
            apply(current, right);
        }
        current = std::move(right);
    }
    // Example: for 1+2*3 the term 1 with '+' waits, 2*3 leaves 6 in the end term, and this loop
    // adds 1 to it.
    while (!waiting.empty()) {
        apply(waiting.back(), current);
        waiting.pop_back();
    }
    left = std::move(current);
}

void ExprEvaluator::ParseOperand(ExprTerm &term)
{
    term.value = 0;
    term.text.reset();
    while (m_pos < m_text.size() && (isBlank(m_text[m_pos]) || m_text[m_pos] == u'(')) {
        if (m_text[m_pos] == u'(')
            ++m_depth;
        ++m_pos;
    }
    const QChar c = m_pos < m_text.size() ? m_text[m_pos] : QChar();
    if (c == u'@') {
        QString name;
        // ReadName returns the characters consumed after the '@', leading blanks and colons
        // included; the 1 steps over the '@'. A variable without a value reads as empty text, cut
        // to 255 characters.
        m_pos += 1 + ReadName(name, m_text.mid(m_pos + 1));
        const QString value = GetVariableValue(FindVariable(name)).value_or(QString()).left(kMaxOperandText);
        bool unheld = false;
        term.value = ParseFixed(value, nullptr, &unheld);
        m_unheld = m_unheld || unheld;
        term.text = value;
    } else if (c == u'%') {
        QString name;
        m_pos += 1 + ReadName(name, m_text.mid(m_pos + 1));
        const int result = CallExprFunction(name, term);
        // A result outside -32768..32767 cannot keep its integer part in 16.16, so it is marked
        // unheld before fromInteger wraps it.
        m_unheld = m_unheld || result < -0x8000 || result > 0x7FFF;
        term.value = fromInteger(result);
    } else if (c == u'"') {
        // A quoted operand has the value 0 and at most 255 characters of text; its closing quote
        // is skipped only when it follows within that limit.
        const QStringView rest = m_text.mid(m_pos + 1);
        qsizetype length = 0;
        while (length < rest.size() && length < kMaxOperandText && rest[length] != u'"')
            ++length;
        term.text = rest.left(length).toString();
        m_pos += 1 + length;
        if (m_pos < m_text.size() && m_text[m_pos] == u'"')
            ++m_pos;
    } else {
        const QStringView rest = m_text.mid(m_pos);
        qsizetype end = 0;
        bool unheld = false;
        term.value = ParseFixed(rest, &end, &unheld);
        m_unheld = m_unheld || unheld;
        // Shares the expression's characters: the text is only read while this evaluation runs.
        term.text = QString::fromRawData(rest.data(), rest.size());
        m_pos += end;
    }
    term.depth = m_depth;
}

void ExprEvaluator::ParseOperator(ExprTerm &term)
{
    // Closing parentheses are counted before the depth is stored, so the operator belongs to the
    // level outside the brackets it closes.
    while (m_pos < m_text.size() && (isBlank(m_text[m_pos]) || m_text[m_pos] == u')')) {
        if (m_text[m_pos] == u')')
            --m_depth;
        ++m_pos;
    }
    term.depth = m_depth;
    auto set = [&term](ExprOperator op, int level) {
        term.op = op;
        term.level = level;
    };
    if (m_pos >= m_text.size() || m_text[m_pos] == u',') {
        set(ExprOperator::End, 0);
        return;
    }
    const QChar c = m_text[m_pos++];
    const bool equalsNext = m_pos < m_text.size() && m_text[m_pos] == u'=';
    switch (c.unicode()) {
    // '!' alone and '!=' both mean not equal; '=' is Equal and '==' the text match. The levels run
    // from & and | (1) up to ^ (5).
    case u'&': set(ExprOperator::And, 1); break;
    case u'|': set(ExprOperator::Or, 1); break;
    case u'<': set(equalsNext ? ExprOperator::LessEqual : ExprOperator::Less, 2); break;
    case u'>': set(equalsNext ? ExprOperator::GreaterEqual : ExprOperator::Greater, 2); break;
    case u'=': set(equalsNext ? ExprOperator::TextMatch : ExprOperator::Equal, 2); break;
    case u'!': set(ExprOperator::NotEqual, 2); break;
    case u'+': set(ExprOperator::Add, 3); break;
    case u'-': set(ExprOperator::Subtract, 3); break;
    case u'*': set(ExprOperator::Multiply, 4); break;
    case u'/': set(ExprOperator::Divide, 4); break;
    case u'^': set(ExprOperator::Power, 5); break;
    default:
        report(platform::Format(g_language.GetString(kTextNoOperator), c));
        m_error = 1;
        set(ExprOperator::End, 0);
        return;
    }
    // Only after these four is a following '=' part of the operator; after any other it is left
    // for the next operand to read.
    if (equalsNext && (c == u'<' || c == u'>' || c == u'=' || c == u'!'))
        ++m_pos;
}

int ExprEvaluator::CallExprFunction(const QString &name, ExprTerm &term)
{
    const std::shared_ptr<ExprServices> services = CurrentExprServices();
    auto is = [&name](const char16_t *function) {
        return name.compare(QStringView(function), Qt::CaseInsensitive) == 0;
    };
    if (is(u"feof"))
        return services->DataFileAtEnd() ? 1 : 0;
    if (is(u"que_size"))
        return services->BufferRecordCount(m_context.showMessages).value_or(0);
    if (is(u"que_error"))
        return services->BufferErrorCode(m_context.showMessages).value_or(kNoBufferError);
    if (is(u"head")) {
        // Without a machine the term keeps no text, so a text match against it is false.
        if (!m_context.machine)
            return 0;
        term.text = m_context.machine->MachineName();
        return m_context.machine->MachineIndex();
    }
    if (is(u"time")) {
        const std::optional<QTime> now = services->LocalTime();
        // Minutes since midnight: 14:35 gives 875; without a clock the result is -61.
        return now ? now->hour() * 60 + now->minute() : -1 * 60 - 1;
    }
    report(g_language.GetString(kTextNoFunction));
    m_error = 1;
    return 0;
}

void ExprEvaluator::report(const QString &text)
{
    if (m_context.showMessages)
        platform::ShowMessage(text);
    else
        m_context.messages << text;
}

void ExprEvaluator::apply(const ExprTerm &left, ExprTerm &right)
{
    const Fixed16 a = left.value;
    const Fixed16 b = right.value;
    Fixed16 result = 0;
    // Every operator but End stores its result in right.value; right keeps its own operator,
    // level, depth and text for the steps that follow.
    switch (left.op) {
    case ExprOperator::End: return;
    case ExprOperator::Add: result = wrapped(std::int64_t(a) + b, m_unheld); break;
    case ExprOperator::Subtract: result = wrapped(std::int64_t(a) - b, m_unheld); break;
    case ExprOperator::Multiply: result = multiply(a, b, m_unheld); break;
    case ExprOperator::Divide:
        if (b == 0) {
            report(g_language.GetString(kTextDivisionByZero));
            m_error = 1;
            result = 0;
        } else {
            result = divide(a, b, m_unheld);
        }
        break;
    case ExprOperator::Power: result = power(a, b, m_unheld); break;
    case ExprOperator::Less: result = truthWithFraction(a < b, b); break;
    case ExprOperator::LessEqual: result = truthWithFraction(a <= b, b); break;
    case ExprOperator::Greater: result = truthWithFraction(a > b, b); break;
    case ExprOperator::GreaterEqual: result = truthWithFraction(a >= b, b); break;
    case ExprOperator::Equal: result = truthWithFraction(a == b, b); break;
    case ExprOperator::NotEqual: result = truthWithFraction(a != b, b); break;
    case ExprOperator::TextMatch: {
        // The right text is the pattern: "abc"=="a*" is true.
        const bool match = left.text && right.text && WildcardMatch(*left.text, *right.text);
        result = truthWithFraction(match, b);
        break;
    }
    case ExprOperator::And:
        // Only integer parts count, so 0.5 & 1 gives 0; the result is 0 or 1.
        result = fromInteger(IntegerPart(a) != 0 && IntegerPart(b) != 0 ? 1 : 0);
        break;
    case ExprOperator::Or:
        result = fromInteger(IntegerPart(a) != 0 || IntegerPart(b) != 0 ? 1 : 0);
        break;
    }
    right.value = result;
}

Fixed16 GetNumber(QStringView text, int n, int &error, const MachineIdentity *machine)
{
    // A fresh context shows messages, so errors appear in message boxes and a buffer may be asked
    // for.
    EvalContext context;
    context.machine = machine;
    return GetNumber(text, n, error, context);
}

Fixed16 GetNumber(QStringView text, int n, int &error, EvalContext &context, bool *unheld)
{
    // Only field n is evaluated; the evaluator and its plain operands' texts view this local copy
    // while the evaluation runs.
    const QString field = GetField(text, n);
    ExprEvaluator evaluator(field, error, context);
    const Fixed16 value = evaluator.Evaluate();
    if (unheld)
        *unheld = evaluator.Unheld();
    return value;
}

bool WildcardMatch(QStringView text, QStringView pattern)
{
    qsizetype i = 0;
    // Matching stops at the first '*', ignoring pattern characters after it: a*c matches abx.
    // Without '*' the lengths must agree: ab? matches abc, ab does not.
    for (const QChar p : pattern) {
        if (p == u'*')
            return true;
        if (i >= text.size())
            return false;
        if (p != u'?' && p != u'!' && text[i] != p)
            return false;
        ++i;
    }
    return i == text.size();
}

} // namespace model
