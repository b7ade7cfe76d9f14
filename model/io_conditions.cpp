/*
 * Evaluates input conditions and parses output lists, both written as I/O bit codes. A condition
 * is read term by term, and each term is folded into a running result by the character that
 * precedes it. An output list becomes the set and keep masks of an OutputRecord. Both read each
 * code through ParseFixed and split it into byte and mask by the same shift rule.
 */
#include "model/io_conditions.h"

#include "model/fields.h"
#include "model/fixed16.h"
#include "model/language.h"
#include "model/variable_lookup.h"
#include "platform/user_dialogs.h"

#include <QChar>

namespace model {

namespace {

// Language text: an output list names an input.
constexpr int kTextInputInOutputList = 314;

// The high byte P and the bit mask BB of a code's magnitude, and the shift of BB.
struct CodeParts {
    std::uint32_t p;
    std::uint32_t bits;
    // The AND with 31 is the modulo 32 of the notation, so a P of 10 shifts by 40 & 31 = 8.
    std::uint32_t shift(std::uint32_t by) const { return (4u * by) & 31u; }
};

CodeParts splitCode(std::uint32_t magnitude)
{
    return {magnitude >> 8, magnitude & 0xFFu};
}

bool isWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    // The blank plus TAB, line feed, vertical tab, form feed and carriage return.
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

qsizetype skipWhiteSpace(QStringView text, qsizetype pos)
{
    while (pos < text.size() && isWhiteSpace(text[pos]))
        ++pos;
    return pos;
}

// The integer part of the number at the start of `text`; `end` receives its length.
int readCode(QStringView text, qsizetype &end)
{
    // ParseFixed also reads "0x" hexadecimal and skips blanks and quotes, so "0x304" gives 772 and
    // "3.9" gives 3.
    return IntegerPart(ParseFixed(text, &end));
}

// The leading decimal integer of a text (blanks, then an optional sign and digits), as the C
// library reads it; saturates instead of overflowing.
long long decimalValue(QStringView text)
{
    qsizetype pos = skipWhiteSpace(text, 0);
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+'))
        negative = text[pos++] == u'-';
    long long value = 0;
    constexpr long long kLimit = 1LL << 40;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        // Digits past the limit are still consumed but no longer added, so the value cannot
        // overflow.
        if (value < kLimit)
            value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
    }
    return negative ? -value : value;
}

} // namespace

bool EvalInputCondition(QStringView text, std::uint32_t outputs, std::uint32_t inputs)
{
    if (text.isEmpty())
        return true;
    bool result = true;
    // The first term sets the result outright, with no earlier result to combine.
    char16_t pending = u'=';
    qsizetype pos = 0;
    while (true) {
        pos = skipWhiteSpace(text, pos);
        bool negate = false;
        if (pos < text.size() && text[pos] == u'!') {
            negate = true;
            ++pos;
        }
        long long value = 0;
        if (pos < text.size() && text[pos] == u'@') {
            QString name;
            // ReadName returns an index in the view that starts after '@', hence the added 1. When
            // no value comes back, the empty text reads as 0, so the term is false, or true with
            // '!'.
            pos += 1 + ReadName(name, text.mid(pos + 1));
            value = decimalValue(GetVariableValue(FindVariable(name)).value_or(QString()));
        } else {
            qsizetype length = 0;
            const int code = readCode(text.mid(pos), length);
            // Blanks after the code are skipped, so pos lands on the operator character.
            pos = skipWhiteSpace(text, pos + length);
            // A negative code and a '!' do not cancel: together they still test for 0.
            if (code < 0)
                negate = true;
            const CodeParts parts = splitCode(code < 0 ? 0u - std::uint32_t(code) : std::uint32_t(code));
            // An odd P tests input bits shifted by 4 x (P - 1), and an even P of 2 or more tests
            // output bits shifted by 4 x P. A P of 0 leaves the value at 0. So "0x304&0x102" tests
            // inputs & 0x400, then inputs & 0x2.
            if (parts.p % 2 == 1)
                value = inputs & (parts.bits << parts.shift(parts.p - 1));
            else if (parts.p >= 2)
                value = outputs & (parts.bits << parts.shift(parts.p));
        }
        const bool truth = negate ? value == 0 : value != 0;
        switch (pending) {
        case u'=': result = truth; break;
        case u'&':
        case u'?': result = result && truth; break;
        case u'|': result = result || truth; break;
        default: break;
        }
        if (pos >= text.size())
            break;
        // Only the low byte of the character is compared; a character that is not an operator
        // falls to the default case, which leaves the result unchanged for the next term.
        pending = text[pos].unicode() & 0xFFu;
        ++pos;
        // A trailing operator with no term after it ends the evaluation.
        if (pos >= text.size())
            break;
    }
    return result;
}

void ParseOutputBits(OutputRecord &record, QStringView text, bool off)
{
    // The record is reset first, so each call starts with no bits set and every bit kept.
    record = OutputRecord{};
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype length = 0;
        const int code = readCode(text.mid(pos), length);
        pos = skipWhiteSpace(text, pos + length);
        // A bit is switched on when the code's sign matches `off`: a positive code without `off`
        // sets its bits, and so does a negative code with `off`.
        const bool on = (code < 0) == off;
        const CodeParts parts = splitCode(code < 0 ? 0u - std::uint32_t(code) : std::uint32_t(code));
        if (parts.p % 2 == 1) {
            // Each input code shows its own message, and the rest of the list is still read.
            platform::ShowMessage(g_language.GetString(kTextInputInOutputList));
        } else {
            const std::uint32_t mask = parts.bits << parts.shift(parts.p);
            if (on)
                record.setBits |= mask;
            else
                record.keepMask &= ~mask;
        }
        // Exactly one separator is passed over. A second separator would read as a number without
        // digits, code 0, whose empty mask changes nothing.
        if (pos < text.size())
            ++pos;
    }
}

} // namespace model
