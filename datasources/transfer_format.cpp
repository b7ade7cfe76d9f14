#include "datasources/transfer_format.h"

#include "datasources/system_error_text.h"
#include "model/language.h"
#include "platform/format.h"
#include "platform/user_dialogs.h"

#include <QChar>

#include <algorithm>
#include <climits>

namespace datasources {

namespace {

// Text language id shown when a get meets another character than the literal it expects.
constexpr int kLiteralMismatchText = 296;

bool isCSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The C library's reading of a decimal integer: blanks, a sign, digits up to the first
// non-digit; saturating instead of overflowing.
int readCount(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isCSpace(text[i].unicode()))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(value * 10 + (text[i].unicode() - u'0'), 1LL << 32);
    return int(std::clamp(negative ? -value : value, (long long)INT_MIN, (long long)INT_MAX));
}

// A negative take count takes until the value or the examined characters run out: every
// negative count does the same as -1, which counting down can never overflow.
int takeCount(int count)
{
    return std::max(count, -1);
}

// Reads the element at `pos` (its character and count) and sets `state` for it. The first
// element of a get that is a literal is its start character instead. Returns the element's
// character, 0 at the end of the format.
char16_t StepTransferFormat(QStringView format, qsizetype &pos, TransferState &state,
                            bool firstOfGet)
{
    char16_t c = 0;
    int count = 1;
    if (pos < format.size()) {
        c = format[pos++].unicode();
        if (pos < format.size() && format[pos] == u'(') {
            const qsizetype close = format.indexOf(u')', pos + 1);
            const qsizetype end = close < 0 ? format.size() : close;
            count = readCount(format.sliced(pos + 1, end - pos - 1));
            // A '(' without ')' takes the rest of the format as its count.
            pos = close < 0 ? format.size() : close + 1;
        }
    }

    state.take = 0;
    state.literal = 0;
    state.terminator = 0;
    state.skip = 0;
    state.start = 0;
    state.skipMode = false;

    switch (c) {
    case 0:
        state.remaining = 0;
        break;
    case u'!':
        // A negative count would walk backwards through the value or never run out.
        state.skip = std::max(count, 0);
        break;
    case u'*':
        state.take = count == 1 ? state.remaining : takeCount(count);
        if (pos < format.size()) {
            const char16_t next = format[pos].unicode();
            if (next == u'!') {
                state.skipMode = true;
                if (++pos < format.size())
                    state.terminator = format[pos++].unicode();
            } else if (next != u'?') {
                state.terminator = next;
                ++pos;
            }
        }
        break;
    case u'?':
        state.take = takeCount(count);
        break;
    default:
        if (firstOfGet)
            state.start = c;
        else
            state.literal = c;
        break;
    }
    return c;
}

// Takes one step of a put through `format` and `text` (a text without NUL): the value's next
// character while the element takes some, else the element's terminator or literal, else
// nothing (a skip moves through the value, a take whose value ran out ends). Returns the
// character to send, 0 for none.
char16_t NextTransferChar(QStringView format, qsizetype &formatPos, QStringView text, qsizetype &valuePos,
                          TransferState &state)
{
    if (state.take > 0 && valuePos < text.size()) {
        const char16_t v = text[valuePos++].unicode();
        --state.take;
        if (state.take == 0 || v == state.terminator)
            StepTransferFormat(format, formatPos, state, false);
        return v;
    }
    if (state.terminator != 0 || state.literal != 0) {
        const char16_t c = state.terminator != 0 ? state.terminator : state.literal;
        StepTransferFormat(format, formatPos, state, false);
        return c;
    }
    if (state.skip != 0)
        valuePos = std::min<qsizetype>(valuePos + state.skip, text.size());
    StepTransferFormat(format, formatPos, state, false);
    return 0;
}

// Cuts a text at its first NUL, as the zero-terminated values of the program end there.
QStringView untilNul(QStringView text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.first(nul);
}

} // namespace

QString DecodeCaretControls(QStringView input, int limit)
{
    QString out;
    for (qsizetype i = 0; i < input.size() && out.size() < limit; ++i) {
        char16_t c = input[i].unicode();
        if (c == u'^') {
            if (i + 1 >= input.size())
                break;
            c = char16_t(QChar::toUpper(char32_t(input[++i].unicode())) - 64);
        }
        if (c == 0)
            break;
        out += QChar(c);
    }
    return out;
}

TransferFormat::TransferFormat(QStringView format) : m_format(DecodeCaretControls(format))
{
    StepTransferFormat(m_format, m_formatPos, m_state, true);
}

void TransferFormat::step()
{
    StepTransferFormat(m_format, m_formatPos, m_state, false);
}

bool TransferFormat::FeedTransferChar(char16_t ch)
{
    if (m_examined >= kTransferCapacity)
        return false;
    ++m_examined;
    if (m_state.remaining <= 0)
        return true;

    if (m_state.terminator != 0 && ch == m_state.terminator) {
        step();
    } else if (m_state.skipMode) {
        // dropped until the terminator comes
    } else if (m_state.literal != 0) {
        if (ch != m_state.literal) {
            const int literal = m_state.literal;
            m_messages.push_back({platform::UserMessage::Kind::Message,
                                  platform::Format(model::g_language.GetString(kLiteralMismatchText), int(ch),
                                                   int(ch), literal, literal),
                                  platform::MessageIcon::Warning});
            m_state.remaining = 0;
        }
        step();
    } else if (m_state.start != 0) {
        if (ch == m_state.start)
            step();
    } else if (m_state.skip != 0) {
        if (--m_state.skip == 0)
            step();
    } else if (m_state.take != 0) {
        m_value += QChar(ch);
        --m_state.take;
        --m_state.remaining;
        if (m_state.take == 0 && m_state.terminator == 0)
            step();
    }
    return true;
}

QString TransferFormat::Value() const
{
    return untilNul(m_value).toString();
}

int GetFromSource(QString &value, QStringView format, TransferSource &source, platform::UserMessages &messages)
{
    TransferFormat get(format);
    if (get.SkipMode()) {
        source.Discard();
        value.clear();
        return 0;
    }
    while (get.Remaining() > 0) {
        const int ch = source.ReadChar();
        if (ch == TransferSource::kReadStop)
            break;
        if (ch == TransferSource::kReadAgain)
            continue;
        get.FeedTransferChar(char16_t(ch));
    }
    value = get.Value();
    messages.insert(messages.end(), get.Messages().begin(), get.Messages().end());
    return get.Remaining();
}

int ParseWithFormat(QString &value, QStringView source, QStringView format, platform::UserMessages &messages)
{
    const QStringView text = untilNul(source);
    TransferFormat get(format);
    for (qsizetype i = 0; get.Remaining() > 0; ++i) {
        if (!get.FeedTransferChar(i < text.size() ? text[i].unicode() : 0))
            break;
    }
    value = get.Value();
    messages.insert(messages.end(), get.Messages().begin(), get.Messages().end());
    return get.Remaining();
}

QString MakeTransferText(QStringView value, QStringView format)
{
    const QString decoded = DecodeCaretControls(format);
    const QStringView text = untilNul(value);
    qsizetype formatPos = 0;
    qsizetype valuePos = 0;
    TransferState state;
    StepTransferFormat(decoded, formatPos, state, false);

    QString out;
    while (state.remaining > 0 && out.size() < kTransferCapacity) {
        if (const char16_t c = NextTransferChar(decoded, formatPos, text, valuePos, state))
            out += QChar(c);
    }
    return out;
}

int PutToSink(QStringView value, QStringView format, TransferSink &sink, platform::UserMessages &messages)
{
    if (const int error = sink.WriteText(MakeTransferText(value, format)); error != 0) {
        messages.push_back({platform::UserMessage::Kind::Message,
                            QStringLiteral("Put Com Error:") + GetSystemErrorText(error), platform::MessageIcon::Warning});
    }
    return 0;
}

} // namespace datasources
