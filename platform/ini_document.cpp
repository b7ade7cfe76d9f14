/*
 * Indexes an INI text once as line offsets, then answers lookups and builds edited copies from
 * those offsets. The constructor walks the text line by line. It records each section header in
 * m_sections and each key line in m_keys, where every section owns one contiguous index range.
 * Lookups run findSection and then findKey, both linear, and take the first match. The
 * with/without methods never change the document: they splice slices of m_text around the affected
 * lines into a new string, so each further edit needs a new document of the result.
 */
#include "platform/ini_document.h"

#include <QSet>

#include <initializer_list>
#include <limits>

namespace platform {

namespace {

bool isBlank(QChar c)
{
    // Line feeds need no entry because the constructor splits on them. A '\r' left at the end of a
    // view reads as blank: the last line of a text without a final '\n' keeps it, and so does a
    // chopped CRLF in withValue.
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\v' || u == u'\f';
}

QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString concat(std::initializer_list<QStringView> parts)
{
    qsizetype size = 0;
    for (const QStringView part : parts)
        size += part.size();
    QString result;
    result.reserve(size);
    for (const QStringView part : parts)
        result.append(part);
    return result;
}

QStringView unquoted(QStringView value)
{
    // Only one pair is stripped, and only when both ends are quotes: "\"a\"" gives a, while a lone
    // "\"" stays as it is.
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
        return value.sliced(1, value.size() - 2);
    return value;
}

} // namespace

IniDocument::IniDocument(QString text) : m_text(std::move(text))
{
    // Line offsets are held in 32 bits, so a text too long for them is dropped and reads as empty.
    if (m_text.size() >= std::numeric_limits<std::int32_t>::max())
        m_text.clear();
    const auto size = static_cast<std::int32_t>(m_text.size());
    std::int32_t pos = 0;
    while (pos < size) {
        const qsizetype newline = m_text.indexOf(u'\n', pos);
        // A line without a following '\n' runs to the end of the text with end equal to next;
        // withValue uses that equality to spot a last line that has no line end.
        Line line{pos, size, size};
        if (newline >= 0) {
            line.next = static_cast<std::int32_t>(newline + 1);
            line.end = static_cast<std::int32_t>(newline);
            if (line.end > pos && m_text[line.end - 1] == u'\r')
                --line.end;
        }
        const QStringView t = trimmed(content(line));
        // Any trimmed line starting with '[' opens a section, even without ']'. The previous
        // section ends at this header's start, so removing it removes exactly its lines.
        if (t.startsWith(u'[')) {
            if (!m_sections.empty())
                m_sections.back().end = pos;
            const auto keyCount = static_cast<std::int32_t>(m_keys.size());
            // The key range starts empty at the current key count and keyEnd grows as key lines
            // follow, which keeps each section's keys contiguous in m_keys.
            m_sections.push_back(Section{line, keyCount, keyCount, size});
        } else if (!m_sections.empty() && !t.startsWith(u';') && t.contains(u'=')) {
            m_keys.push_back(line);
            m_sections.back().keyEnd = static_cast<std::int32_t>(m_keys.size());
        }
        pos = line.next;
    }
}

QStringView IniDocument::content(const Line &line) const
{
    return QStringView(m_text).sliced(line.start, line.end - line.start);
}

QStringView IniDocument::sectionName(const Section &section) const
{
    QStringView name = trimmed(content(section.header)).sliced(1);
    const qsizetype close = name.indexOf(u']');
    if (close >= 0)
        name = name.left(close);
    return trimmed(name);
}

QStringView IniDocument::keyName(const Line &line) const
{
    const QStringView t = trimmed(content(line));
    return trimmed(t.left(t.indexOf(u'=')));
}

const IniDocument::Section *IniDocument::findSection(QStringView name) const
{
    name = trimmed(name);
    for (const Section &section : m_sections) {
        if (sameName(sectionName(section), name))
            return &section;
    }
    return nullptr;
}

const IniDocument::Line *IniDocument::findKey(const Section &section, QStringView name) const
{
    name = trimmed(name);
    for (std::int32_t i = section.firstKey; i < section.keyEnd; ++i) {
        if (sameName(keyName(m_keys[i]), name))
            return &m_keys[i];
    }
    return nullptr;
}

QString IniDocument::lineEnd() const
{
    // The first line end of the text sets the style of new lines. A '\r' can only precede a '\n'
    // at an index above 0, and a text with no '\n' gets CRLF.
    const qsizetype newline = m_text.indexOf(u'\n');
    if (newline > 0 && m_text[newline - 1] == u'\r')
        return QStringLiteral("\r\n");
    if (newline >= 0)
        return QStringLiteral("\n");
    return QStringLiteral("\r\n");
}

std::optional<QString> IniDocument::value(QStringView section, QStringView key) const
{
    const Section *s = findSection(section);
    const Line *k = s ? findKey(*s, key) : nullptr;
    if (!k)
        return std::nullopt;
    const QStringView t = trimmed(content(*k));
    // The value is what follows the first '=', trimmed and then unquoted, so "k = \" a \" " reads
    // as " a ".
    return unquoted(trimmed(t.sliced(t.indexOf(u'=') + 1))).toString();
}

QStringList IniDocument::sectionNames() const
{
    QStringList names;
    QSet<QString> seen;
    for (const Section &section : m_sections) {
        const QStringView name = sectionName(section);
        if (!seen.contains(name.toString().toCaseFolded())) {
            seen.insert(name.toString().toCaseFolded());
            names.append(name.toString());
        }
    }
    return names;
}

QStringList IniDocument::keyNames(QStringView section) const
{
    QStringList names;
    const Section *s = findSection(section);
    if (!s)
        return names;
    QSet<QString> seen;
    for (std::int32_t i = s->firstKey; i < s->keyEnd; ++i) {
        const QString folded = keyName(m_keys[i]).toString().toCaseFolded();
        if (!seen.contains(folded)) {
            seen.insert(folded);
            names.append(keyName(m_keys[i]).toString());
        }
    }
    return names;
}

QString IniDocument::withValue(QStringView section, QStringView key, QStringView value) const
{
    const QStringView text(m_text);
    const QString eol = lineEnd();
    const QString line = concat({trimmed(key), u"=", value});
    const Section *s = findSection(section);
    if (!s) {
        // A new section goes at the end, after a blank line that sets it apart.
        QString result = m_text;
        // A text without a final line end gets one. When the last line before that '\n' holds more
        // than blanks, a second line end leaves a blank line. For example, "a=1\n" becomes
        // "a=1\n\n[s]\nk=v\n", while "a=1\n\n" gets no extra line.
        if (!result.isEmpty()) {
            if (!result.endsWith(u'\n'))
                result += eol;
            const QStringView body = QStringView(result).chopped(1);
            if (!trimmed(body.sliced(body.lastIndexOf(u'\n') + 1)).isEmpty())
                result += eol;
        }
        return concat({result, u"[", trimmed(section), u"]", eol, line, eol});
    }
    if (const Line *k = findKey(*s, key)) {
        const QStringView name = keyName(*k);
        // keyName returns a view into m_text, so its end pointer minus the text's start is the
        // offset where the name ends.
        const qsizetype nameEnd = name.data() + name.size() - text.data();
        // Everything from the end of the name to the line end is replaced: "  Key = old\r\n"
        // becomes "  Key=new\r\n", keeping its indent and line end.
        return concat({text.left(nameEnd), u"=", value, text.sliced(k->end)});
    }
    // A new key goes right after the section's last key line, or after the header when there is
    // none, so later comments in the section stay below it.
    const Line &anchor = s->keyEnd > s->firstKey ? m_keys[s->keyEnd - 1] : s->header;
    if (anchor.next == anchor.end) // the last line of a text without a final line end
        return concat({text.left(anchor.next), eol, line, text.sliced(anchor.next)});
    return concat({text.left(anchor.next), line, eol, text.sliced(anchor.next)});
}

QString IniDocument::withoutKey(QStringView section, QStringView key) const
{
    const Section *s = findSection(section);
    if (!s)
        return m_text;
    const QStringView name = trimmed(key);
    QString result;
    std::int32_t copied = 0;
    // Each matching line is cut from its start to the next line's start, line end included. Every
    // match in the section goes, and with none the result equals the text.
    for (std::int32_t i = s->firstKey; i < s->keyEnd; ++i) {
        const Line &line = m_keys[i];
        if (!sameName(keyName(line), name))
            continue;
        result.append(QStringView(m_text).sliced(copied, line.start - copied));
        copied = line.next;
    }
    return result.append(QStringView(m_text).sliced(copied));
}

QString IniDocument::withoutSection(QStringView section) const
{
    const QStringView name = trimmed(section);
    QString result;
    std::int32_t copied = 0;
    // Every section of the name is cut from its header to the next header. Comments just above
    // that next header therefore go with it, and because sections are in file order, copied only
    // grows.
    for (const Section &s : m_sections) {
        if (!sameName(sectionName(s), name))
            continue;
        result.append(QStringView(m_text).sliced(copied, s.header.start - copied));
        copied = s.end;
    }
    return result.append(QStringView(m_text).sliced(copied));
}

} // namespace platform
