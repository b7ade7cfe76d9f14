/*
 * Loads the operator texts from one language column of a tab-separated file and serves them by id
 * under a shared mutex. Load finds and reads the file, then loadText takes the writer lock,
 * records header names and fills m_text from the chosen column, while the getters and Snapshot
 * read under the reader lock. No load clears the table, so ids absent from the file keep what an
 * earlier load or Restore left.
 */
#include "model/language.h"

#include "platform/bounded_file.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/process_settings.h"
#include "platform/text_codec.h"
#include "platform/user_dialogs.h"

#include <mutex>

namespace model {

CLanguage g_language;

namespace {

// A language file larger than this is not a language file.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

// The C library's atoi on the start of a field: blanks, a sign, digits; saturating.
int leadingNumber(QStringView field)
{
    // Blanks are a space and tab through carriage return, the characters the C library's isspace
    // counts in the C locale.
    qsizetype i = 0;
    while (i < field.size() && (field[i] == u' ' || (field[i] >= u'\t' && field[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == u'-' || field[i] == u'+'))
        negative = field[i++] == u'-';
    long long value = 0;
    for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i)
        value = std::min(value * 10 + (field[i].unicode() - u'0'), 1LL << 32);
    return int(std::clamp(negative ? -value : value, -(1LL << 31), (1LL << 31) - 1));
}

bool equalsIgnoringAsciiCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        // Only a-z are folded, so letters outside ASCII must match exactly.
        if (x >= u'a' && x <= u'z') x -= 32;
        if (y >= u'a' && y <= u'z') y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

QString unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only the two-character sequences \t and \n become a tab and a newline; any other
        // backslash is copied as it stands.
        if (text[i] == u'\\' && i + 1 < text.size() && (text[i + 1] == u't' || text[i + 1] == u'n')) {
            out += text[++i] == u't' ? u'\t' : u'\n';
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace

// Returns false only for a header without the requested language; a missing or unreadable file
// keeps the texts already held and still returns true.
bool CLanguage::Load(const QString &language, platform::UserMessages &messages)
{
    const QString folder = platform::WorkingDirectory();
    // A name differing only in case is taken when present; otherwise the plain path is read, and
    // its failure message names that path.
    const QString path = platform::FindFileNoCase(folder, QStringLiteral("language.txt"))
                             .value_or(folder + QStringLiteral("/language.txt"));
    const platform::BoundedRead file = platform::ReadBoundedFile(path, kMaxFileSize);
    if (file.status != platform::BoundedRead::Status::Ok) {
        messages.push_back({platform::UserMessage::Kind::Message, platform::Format(u"Unable to open file in %s", path)});
        return true;
    }
    const QString text = platform::DecodeTextFile(file.bytes);
    // loadText only ever clears found, so it must start true.
    bool found = true;
    loadText(text, language, found);
    if (!found) {
        messages.push_back(
            {platform::UserMessage::Kind::Message, platform::Format(u"Unable to find %s in %s", language, path)});
        return false;
    }
    return true;
}

void CLanguage::loadText(const QString &text, const QString &language, bool &found)
{
    std::unique_lock lock(m_mutex);
    int column = -1;
    QList<QStringView> lines = QStringView(text).split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back(); // the end of the last line, not a line of its own
    for (QStringView line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Empty fields are dropped, so a column number counts only non-empty cells: "5\t\tHello"
        // puts Hello in column 1.
        const QList<QStringView> fields = line.split(u'\t', Qt::SkipEmptyParts);
        const int id = fields.isEmpty() ? 0 : leadingNumber(fields.front());
        if (id == 0) {
            for (qsizetype i = 1; i < fields.size(); ++i) {
                m_languages.append(fields[i].toString());
                // When the name occurs twice in one header the last match wins; every name is
                // still appended to m_languages.
                if (equalsIgnoringAsciiCase(fields[i], language)) {
                    column = int(i);
                    m_text[0] = language;
                }
            }
            // column keeps an earlier header's match, so only a load with no match yet stops here;
            // an empty line before the first header also counts as a header and stops it.
            if (column < 0) {
                found = false;
                return;
            }
            continue;
        }
        if (id < 1 || id >= kTextCount || column < 0)
            continue;
        // A row shorter than the column stores an empty text, which GetString then shows as the
        // id's number.
        m_text[id] = column < fields.size() ? unescape(fields[column]) : QString();
    }
}

QString CLanguage::GetString(int id) const
{
    // The remap comes before the range check and the number fallback, so GetString(1) with no text
    // for 257 returns "257".
    switch (id) {
    case 1: id = 257; break;
    case 2: id = 258; break;
    case 3: id = 259; break;
    case 5: id = 260; break;
    case 6: id = 261; break;
    default: break;
    }
    if (id < 1 || id >= kTextCount)
        return QStringLiteral("InvalidStrID");
    std::shared_lock lock(m_mutex);
    const QString &text = m_text[id];
    return text.isEmpty() ? QString::number(id) : text;
}

QString CLanguage::Text(int id) const
{
    if (id < 0 || id >= kTextCount)
        return {};
    std::shared_lock lock(m_mutex);
    return m_text[id];
}

QStringList CLanguage::Languages() const
{
    std::shared_lock lock(m_mutex);
    return m_languages;
}

CLanguage::Table CLanguage::Snapshot() const
{
    std::shared_lock lock(m_mutex);
    return {m_text, m_languages};
}

void CLanguage::Restore(Table table)
{
    std::unique_lock lock(m_mutex);
    m_text = std::move(table.text);
    m_languages = std::move(table.languages);
}

} // namespace model
