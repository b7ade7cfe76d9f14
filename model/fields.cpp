/*
 * Splits, joins, rewrites and expands field texts. A comma, tab or newline separates fields unless
 * it follows an odd number of double quotes, and the quotes stay in the field; ReplaceField
 * instead finds its field by commas alone and ends it at a comma or semicolon. JoinFields and
 * ReplaceField write each field through appendQuoted so that it reads back whole, while
 * ExpandField and GetVarField resolve '@' names that ReadName reads.
 */
#include "model/fields.h"

#include "model/language.h"
#include "model/variable_lookup.h"
#include "platform/user_dialogs.h"

namespace model {

namespace {

// The longest text that ExpandField gives.
constexpr qsizetype kMaxExpansion = 256;

// Language text: a field that must name a variable does not.
constexpr int kTextNotAVariable = 319;

bool isSeparator(QChar c)
{
    return c == u',' || c == u'\t' || c == u'\n';
}

// Appends as much of `part` as the expansion still has room for.
void appendLimited(QString &out, QStringView part)
{
    // Example: with 250 characters written, only 6 more of `part` are taken.
    out += part.left(kMaxExpansion - out.size());
}

// `text` after its opening double quote, up to (not including) the next one.
QStringView quotedText(QStringView text)
{
    const QStringView inner = text.mid(1);
    const qsizetype close = inner.indexOf(u'"');
    // Without a closing quote the whole rest is taken; "ab"cd gives ab.
    return close < 0 ? inner : inner.left(close);
}

// Writes one field as JoinFields does: the quote parity before each separator decides
// whether an opening quote protects them, and a closing quote ends any stretch left open.
void appendQuoted(QString &out, QStringView field)
{
    bool separatorOutside = false; // a separator after an even number of the field's quotes
    bool separatorInside = false;  // ... after an odd number
    int quotes = 0;
    for (const QChar c : field) {
        if (c == u'"')
            ++quotes;
        else if (isSeparator(c))
            (quotes % 2 == 0 ? separatorOutside : separatorInside) = true;
    }
    const bool startsQuoted = !field.isEmpty() && field.front() == u'"';
    // With separators on both sides of its quotes the field cannot be kept whole; it is then
    // written the plain way: opened unless it starts with a quote of its own.
    const bool open = separatorOutside && !(separatorInside && startsQuoted);
    if (open)
        out += u'"';
    out += field;
    // An odd count of quotes, the opening one included, is closed so the field's protection ends
    // before the next separator.
    if ((quotes + (open ? 1 : 0)) % 2 != 0)
        out += u'"';
}

} // namespace

int CountFields(QStringView text)
{
    // A text without separators, even an empty one, has one field; a,"b,c",d has three.
    int count = 1;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && isSeparator(c))
            ++count;
    }
    return count;
}

QString GetField(QStringView text, int first, int end)
{
    // end 0 asks for field first alone; otherwise fields first to end - 1 come back with their
    // separators: fields 1 to 3 of a,b,c give b,c. A negative first or an end not after it gives
    // empty text.
    const qint64 last = end == 0 ? qint64(first) + 1 : qint64(end);
    if (first < 0 || last <= first)
        return {};
    qint64 count = 0;
    qsizetype start = 0;
    bool protectedStretch = false;
    for (qsizetype pos = 0; pos < text.size(); ++pos) {
        const QChar c = text[pos];
        if (c == u'"') {
            protectedStretch = !protectedStretch;
        } else if (!protectedStretch && isSeparator(c)) {
            ++count;
            if (count == first)
                start = pos + 1;
            if (count == last)
                return text.mid(start, pos - start).toString();
        }
    }
    // Fewer than `last` fields give empty text; with exactly `last` fields the result runs to the
    // end.
    if (count + 1 < last)
        return {};
    return text.mid(start).toString();
}

QString JoinFields(std::span<const QStringView> fields)
{
    QString out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += u',';
        appendQuoted(out, fields[i]);
    }
    return out;
}

QString JoinFields(std::initializer_list<QStringView> fields)
{
    return JoinFields(std::span<const QStringView>(fields.begin(), fields.size()));
}

void ReplaceField(QString &text, int n, QStringView newText)
{
    if (n < 0)
        return;
    qsizetype start = 0;
    bool protectedStretch = false;
    // start ends one past the n-th unquoted comma; a text with fewer commas is left unchanged.
    // Tabs and newlines do not count here.
    for (int count = 0; count < n; ++start) {
        if (start == text.size())
            return;
        const QChar c = text[start];
        if (c == u'"')
            protectedStretch = !protectedStretch;
        else if (c == u',' && !protectedStretch)
            ++count;
    }
    qsizetype stop = start;
    protectedStretch = false;
    // The field ends at the next unquoted comma or semicolon: with n = 1, a,b;c becomes a, then
    // the new field, then ;c.
    for (; stop < text.size(); ++stop) {
        const QChar c = text[stop];
        if (c == u'"')
            protectedStretch = !protectedStretch;
        else if (!protectedStretch && (c == u',' || c == u';'))
            break;
    }
    QString result = text.left(start);
    appendQuoted(result, newText);
    result += QStringView(text).mid(stop);
    text = result;
}

QString ExpandField(QStringView text, int n)
{
    const QString field = GetField(text, n);
    const QStringView rest(field);
    QString out;
    qsizetype pos = 0;
    // Example: @a+"x" with a holding "hi", quotes included, expands to hix.
    while (pos < rest.size() && out.size() < kMaxExpansion) {
        const QChar c = rest[pos];
        if (c == u'@') {
            QString name;
            pos += 1 + ReadName(name, rest.mid(pos + 1));
            if (!name.isEmpty()) {
                const QString value = GetVariableValue(FindExistingVariable(name)).value_or(QString());
                // A value that starts with a quote adds only the text inside its quotes; a name
                // without a value adds nothing.
                appendLimited(out, value.startsWith(u'"') ? quotedText(value) : QStringView(value));
            }
        } else if (c == u'%') {
            QString name;
            pos += 1 + ReadName(name, rest.mid(pos + 1));
        } else if (c == u'"') {
            const QStringView literal = quotedText(rest.mid(pos));
            appendLimited(out, literal);
            // Steps past the opening quote, the literal and its closing quote, but not beyond the
            // end when the closing quote is missing.
            pos = std::min(rest.size(), pos + 1 + literal.size() + 1);
        } else {
            appendLimited(out, rest.mid(pos));
            pos = rest.size();
        }
        // A '+' joining two parts is skipped; any other character after a part starts the next
        // one.
        if (pos < rest.size() && rest[pos] == u'+')
            ++pos;
    }
    return out;
}

TreeItem GetVarField(QStringView text, int n, int &error, platform::UserMessages &messages)
{
    const QString field = GetField(text, n);
    // An empty field gives a default item without setting the error or adding a message.
    if (field.isEmpty())
        return {};
    QString name;
    if (IsVariableRef(field))
        ReadName(name, QStringView(field).mid(1));
    if (name.isEmpty()) {
        // The message is only queued in `messages` for the caller; a name that finds no variable
        // sets the error without one.
        messages.push_back({platform::UserMessage::Kind::Message, g_language.GetString(kTextNotAVariable)});
        error = 1;
        return {};
    }
    const TreeItem variable = FindVariable(name);
    if (variable.IsNull())
        error = 1;
    return variable;
}

bool IsVariableRef(QStringView text)
{
    return !text.isEmpty() && text.front() == u'@';
}

QChar FirstLetter(QStringView field)
{
    return field.isEmpty() ? QChar() : field.front();
}

bool IsNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'.' || u == u'_' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z')
        || (u >= u'a' && u <= u'z');
}

qsizetype ReadName(QString &name, QStringView text)
{
    qsizetype pos = 0;
    // Leading tabs, spaces and colons are skipped and counted in the result, so " :ab+1" gives the
    // name ab and returns 4. Characters past kMaxNameLength stay unread.
    while (pos < text.size() && (text[pos] == u'\t' || text[pos] == u' ' || text[pos] == u':'))
        ++pos;
    const qsizetype start = pos;
    while (pos < text.size() && pos - start < kMaxNameLength && IsNameChar(text[pos]))
        ++pos;
    name = text.mid(start, pos - start).toString();
    return pos;
}

} // namespace model
