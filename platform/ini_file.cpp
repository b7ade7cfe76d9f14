/*
 * Provides the profile-file functions on top of IniDocument. Reads go through one process-wide
 * cache of parsed documents, keyed by absolute path and checked against a fresh stat on every hit.
 * Writes go through changeFile. Under the folder lock it re-reads the file, applies one text
 * transformation, and encodes the result like the old bytes. It then replaces the file and drops
 * the cached entry. Both integer readers share one parser that yields a value wrapped to 32 bits
 * and one capped at 2^40.
 */
#include "platform/ini_file.h"

#include "platform/bounded_file.h"
#include "platform/format.h"
#include "platform/ini_document.h"
#include "platform/refusal.h"
#include "platform/text_codec.h"
#include "platform/text_file_encoding.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// What identifies one version of a file: a rewrite by rename changes the inode, an edit in
// place the size or the modification time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    explicit FileStamp(const struct stat &st)
        : device(st.st_dev), inode(st.st_ino), size(st.st_size), seconds(st.st_mtim.tv_sec),
          nanoseconds(st.st_mtim.tv_nsec) {}
    FileStamp() = default;
    bool operator==(const FileStamp &) const = default;
};

// Parsed files by absolute path, most recently used first.
class DocumentCache {
public:
    std::shared_ptr<const IniDocument> get(const QString &path)
    {
        // When stat fails, as for a missing file, the lookup is skipped, so such a file is read
        // again, and its leftovers removed, on every call.
        struct stat st {};
        const QByteArray name = QFile::encodeName(path);
        if (::stat(name.constData(), &st) == 0) {
            std::lock_guard lock(m_mutex);
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (it->path == path && it->stamp == FileStamp(st)) {
                    // Splicing moves the hit to the front without invalidating the iterator, which
                    // keeps the list in order of use for the eviction in put.
                    m_entries.splice(m_entries.begin(), m_entries, it);
                    return it->document;
                }
            }
        }
        // The file is read afresh: copies that killed saves of it left go first.
        RemoveSaveLeftovers(path);
        // The read runs outside the lock, so two threads may parse the same file at once; put
        // keeps one entry per path.
        const BoundedRead content = ReadBoundedFile(path, kMaxIniFileSize);
        auto document = std::make_shared<const IniDocument>(
            content.status == BoundedRead::Status::Ok ? DecodeTextFile(content.bytes) : QString());
        // The stamp is the one ReadBoundedFile reported with the bytes, not the earlier stat, so
        // the entry describes exactly what was parsed.
        const FileStamp stamp(content.info);
        // Reads that are not Ok, not stable or too recent are returned without being cached, so
        // the next call goes to the file again.
        if (content.status == BoundedRead::Status::Ok && content.stable && !recentlyModified(stamp))
            put(path, stamp, document);
        return document;
    }

    void forget(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        m_entries.remove_if([&](const Entry &entry) { return entry.path == path; });
    }

private:
    static constexpr std::size_t kMaxEntries = 8;

    // File times advance in clock ticks, so a file changed again within the tick of its last
    // change can keep its stamp. Such a file is read afresh until its stamp is old enough.
    static bool recentlyModified(const FileStamp &stamp)
    {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Only whole seconds count: a file modified at second 100 is still recent at 101 and can
        // be cached from 102 on.
        return now.tv_sec - stamp.seconds < 2;
    }

    struct Entry {
        QString path;
        FileStamp stamp;
        std::shared_ptr<const IniDocument> document;
    };

    void put(const QString &path, const FileStamp &stamp, std::shared_ptr<const IniDocument> document)
    {
        std::lock_guard lock(m_mutex);
        m_entries.remove_if([&](const Entry &entry) { return entry.path == path; });
        m_entries.push_front(Entry{path, stamp, std::move(document)});
        if (m_entries.size() > kMaxEntries)
            m_entries.pop_back();
    }

    std::mutex m_mutex;
    std::list<Entry> m_entries;
};

DocumentCache &cache()
{
    static DocumentCache instance;
    return instance;
}

QString cachePath(const QString &path)
{
    // Relative paths resolve against the current folder, so the cache and the writers see one
    // spelling of a path.
    return QFileInfo(path).absoluteFilePath();
}

bool hasLineBreak(QStringView text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

QString invalidInput(QStringView section, std::optional<QStringView> key,
                     std::optional<QStringView> value)
{
    // An empty result means everything can be stored. A ']' would cut the section name on reading
    // ("a]b" reads as "a"), and a line break would split the entry into other lines.
    if (hasLineBreak(section) || section.contains(u']'))
        return Format(u"the section name \"%s\" cannot be stored in a profile file", section);
    if (key) {
        // The key is checked as it will be written, without surrounding whitespace. An '=' would
        // cut the name on reading, and a leading '[' or ';' would make the line a header or a
        // comment.
        const QStringView name = key->trimmed();
        if (hasLineBreak(name) || name.contains(u'=') || name.startsWith(u'[') || name.startsWith(u';'))
            return Format(u"the key name \"%s\" cannot be stored in a profile file", *key);
    }
    if (value && hasLineBreak(*value))
        return QStringLiteral("a profile value cannot hold a line break");
    return {};
}

} // namespace

QString IniReadString(QStringView section, QStringView key, const QString &defaultValue,
                      const QString &path)
{
    return cache().get(cachePath(path))->value(section, key).value_or(defaultValue);
}

std::int32_t IniReadInt(QStringView section, QStringView key, std::int32_t defaultValue,
                        const QString &path)
{
    const std::optional<QString> text = cache().get(cachePath(path))->value(section, key);
    // A present value without leading digits, such as "abc", gives 0 rather than defaultValue.
    if (!text || text->isEmpty())
        return defaultValue;
    return ProfileIntFromText(*text);
}

QStringList IniSectionNames(const QString &path)
{
    return cache().get(cachePath(path))->sectionNames();
}

QStringList IniKeyNames(QStringView section, const QString &path)
{
    return cache().get(cachePath(path))->keyNames(section);
}

namespace {

// Reads the file, applies `change` to its text and replaces the file with the result. Writers
// of one file take turns on its folder's save lock, in this process as in every other, so that
// two updates never lose each other; writers of files in other folders never wait for them.
bool changeFile(const QString &path, QString *reason, const FileAccess &access,
                const std::function<QString(const IniDocument &)> &change)
{
    const QString absolute = cachePath(path);
    const QString written = SaveTarget(absolute);
    const SaveFolderLock folderLock(written);
    if (!folderLock.locked())
        return Refused(reason, Format(u"cannot write %s: %s", path, folderLock.reason()));
    // The file is read again under the lock instead of taken from the cache, so a change another
    // writer saved in the meantime is not lost.
    const BoundedRead content = ReadBoundedFile(written, kMaxIniFileSize);
    if (content.status == BoundedRead::Status::Failed)
        return Refused(reason, content.reason);
    const QString text = DecodeTextFile(content.bytes);
    // The decoded text must re-encode to the very bytes read, or writing it back would alter bytes
    // outside the edited line. An encoder that returns nothing also fails this comparison.
    if (EncodeTextFileLike(text, content.bytes) != content.bytes)
        return Refused(reason, Format(u"%s holds bytes that are not valid in its encoding", path));

    const QString changed = change(IniDocument(text));
    // An edit that changes nothing, such as deleting a missing key, succeeds without touching the
    // file.
    if (changed == text)
        return true;

    const std::optional<QByteArray> bytes = EncodeTextFileLike(changed, content.bytes);
    if (!bytes)
        return Refused(reason, Format(u"the new text cannot be stored in the encoding of %s", path));
    if (bytes->size() > kMaxIniFileSize)
        return Refused(reason, Format(u"%s would grow larger than %d bytes", path, kMaxIniFileSize));
    const bool replaced = SaveFileAtomically(folderLock, written, *bytes, reason, access);
    // The entry is dropped whether or not the replacement succeeded, so the next read goes to the
    // file instead of trusting a stamp.
    cache().forget(absolute);
    return replaced;
}

} // namespace

bool IniWriteString(QStringView section, std::optional<QStringView> key,
                    std::optional<QStringView> value, const QString &path, QString *reason,
                    FileAccess access)
{
    if (const QString invalid = invalidInput(section, key, value); !invalid.isEmpty())
        return Refused(reason, invalid);
    return changeFile(path, reason, access, [&](const IniDocument &document) {
        // Without a key, the section is removed and any value is ignored. With a key, a value sets
        // it and no value deletes it.
        return !key   ? document.withoutSection(section)
               : value ? document.withValue(section, *key, *value)
                       : document.withoutKey(section, *key);
    });
}

bool IniWriteStrings(QStringView section, const std::vector<std::pair<QString, QString>> &values,
                     const QString &path, QString *reason, FileAccess access)
{
    std::vector<IniEntry> entries;
    entries.reserve(values.size());
    for (const auto &[key, value] : values)
        entries.push_back({section.toString(), key, value});
    return IniWriteEntries(entries, path, reason, access);
}

bool IniWriteEntries(const std::vector<IniEntry> &entries, const QString &path, QString *reason, FileAccess access)
{
    // All entries are checked before the folder is locked, so one invalid entry refuses the whole
    // batch and nothing is written.
    for (const IniEntry &entry : entries)
        if (const QString invalid = invalidInput(entry.section, QStringView(entry.key), QStringView(entry.value));
            !invalid.isEmpty())
            return Refused(reason, Format(u"%s of [%s]: %s", entry.key, entry.section, invalid));
    return changeFile(path, reason, access, [&](const IniDocument &document) {
        QString text = document.text();
        for (const IniEntry &entry : entries)
            text = IniDocument(text).withValue(entry.section, entry.key, entry.value);
        return text;
    });
}

namespace {

// The integer at the start of `text` as the profile functions read it, both wrapped into 32
// bits and as written (its magnitude held at 2^40, beyond any 32-bit value).
struct LeadingInteger {
    std::uint32_t wrapped = 0;
    std::int64_t written = 0;
};

LeadingInteger leadingInteger(QStringView text)
{
    qsizetype i = 0;
    // Only spaces and tabs are skipped, and only before the sign, so "- 5" reads as 0.
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    std::uint32_t base = 10;
    // The prefix test needs a character after the '0', so "0x" is base 16 with no digits and reads
    // as 0.
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    constexpr std::int64_t kHeld = std::int64_t(1) << 40;
    std::uint32_t value = 0;
    std::int64_t written = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        std::uint32_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        value = value * base + digit; // wraps modulo 2^32 like the platform's reader
        // The cap keeps written far from overflow: at most 2^40 * 16 + 15 before the min.
        written = std::min(written * base + digit, kHeld);
    }
    // The negation runs in unsigned arithmetic. "-1" gives 0xFFFFFFFF as wrapped, which
    // ProfileIntFromText turns into -1, while written is -1.
    return {negative ? 0u - value : value, negative ? -written : written};
}

} // namespace

std::int32_t ProfileIntFromText(QStringView text)
{
    // Since C++20 this conversion is modular, so 4294967039 becomes -257.
    return static_cast<std::int32_t>(leadingInteger(text).wrapped);
}

std::int64_t ProfileNumberFromText(QStringView text)
{
    return leadingInteger(text).written;
}

} // namespace platform
