/*
 * Keeps a process-wide table of open DataFile streams keyed by case-folded name, and builds the
 * job's data-file commands on it: open, close, delete, seek, search and the end test. OpenDataFile
 * is the way in: it returns a registered stream or opens one, through the chooser service for the
 * empty name or by path with timed retries otherwise, and registers it under the table lock. The
 * lock is held only for short lookups and updates; dialogs, retries, reads and deletes run outside
 * it, and streams taken out of the table are destroyed after it is released.
 */
#include "datasources/data_files.h"

#include "datasources/transfer_format.h"
#include "model/language.h"
#include "platform/format.h"
#include "platform/process_settings.h"
#include "platform/service.h"
#include "platform/user_dialogs.h"

#include <QDir>
#include <QFile>

#include <limits>
#include <map>
#include <thread>

namespace datasources {

namespace {

// A wait follows every failed try, the last one included, so a file that never opens costs about
// 15 s before the alert.
constexpr int kOpenTries = 15;
constexpr std::chrono::milliseconds kOpenRetryDelay{1000};

// Language texts.
constexpr int kChosenFileOpenFailedText = 297;
constexpr int kDeleteFailedText = 298;
constexpr int kSearchNotFoundText = 300;
constexpr int kOpenFailedText = 351;

// The open files by upper-cased name, the chosen file under the empty key, and its path.
struct DataFileTable {
    std::mutex mutex;
    std::map<QString, std::shared_ptr<DataFile>> files;
    QString lastChosenPath;
    // Empty by default, which makes waitBeforeRetry sleep for real.
    DataFileRetryWait retryWait;
};

DataFileTable &table()
{
    static DataFileTable instance;
    return instance;
}

// Upper-cases a-z only, as the C library does in its default locale.
QString tableKey(const QString &name)
{
    QString key = name;
    for (QChar &c : key) {
        // Only ASCII a-z changes, e.g. "data.txt" and "DATA.TXT" give the same key while a
        // non-ASCII letter stays as it is.
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return key;
}

// A relative name is taken from the working directory, as the program never changes its own.
QString resolvePath(const QString &name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return name;
    return QDir(platform::WorkingDirectory()).filePath(name);
}

void waitBeforeRetry()
{
    // The wait is copied out under the lock and called outside it, so a slow wait never blocks the
    // table and SetDataFileRetryWait may swap it meanwhile.
    DataFileRetryWait wait;
    {
        std::lock_guard lock(table().mutex);
        wait = table().retryWait;
    }
    if (wait)
        wait(kOpenRetryDelay);
    else
        std::this_thread::sleep_for(kOpenRetryDelay);
}

// Registers `file` under `key` unless another thread registered one meanwhile; returns the
// registered stream.
std::shared_ptr<DataFile> registerFile(const QString &key, std::shared_ptr<DataFile> file,
                                       const QString *chosenPath)
{
    std::lock_guard lock(table().mutex);
    // emplace keeps an existing entry: when two threads open the same name, the later stream is
    // dropped and both get the one registered first; only the first registration records the
    // chosen path.
    auto [it, inserted] = table().files.emplace(key, std::move(file));
    if (inserted && chosenPath)
        table().lastChosenPath = *chosenPath;
    return it->second;
}

std::shared_ptr<DataFile> openChosenFile(platform::UserMessages &messages)
{
    const std::shared_ptr<DataFileChooser> chooser = platform::Service<DataFileChooser>::Get();
    if (!chooser)
        return nullptr;
    const std::optional<QString> path = chooser->ChooseDataFile();
    if (!path)
        return nullptr;
    int error = 0;
    std::shared_ptr<DataFile> file = DataFile::Open(*path, error);
    if (!file) {
        messages.push_back({platform::UserMessage::Kind::Message, model::g_language.GetString(kChosenFileOpenFailedText),
                            platform::MessageIcon::Warning});
        return nullptr;
    }
    // The chosen file is opened once, without retries; a failed open gives a warning and the
    // chooser is not asked again in this call.
    return registerFile(QString(), std::move(file), &*path);
}

std::shared_ptr<DataFile> openNamedFile(const QString &name, const QString &key, platform::UserMessages &messages)
{
    const QString path = resolvePath(name);
    for (int attempt = 0; attempt < kOpenTries; ++attempt) {
        int error = 0;
        if (std::shared_ptr<DataFile> file = DataFile::Open(path, error))
            return registerFile(key, std::move(file), nullptr);
        waitBeforeRetry();
    }
    messages.push_back({platform::UserMessage::Kind::Alert, model::g_language.GetString(kOpenFailedText)});
    return nullptr;
}

// Removes `key` from the table; the stream closes when its last user lets go of it.
void forget(const QString &key)
{
    // Declared before the lock guard, so it is destroyed after the lock is released and the file
    // closes outside it.
    std::shared_ptr<DataFile> closing;
    std::lock_guard lock(table().mutex);
    if (auto it = table().files.find(key); it != table().files.end()) {
        closing = std::move(it->second);
        table().files.erase(it);
    }
}

} // namespace

DataFileRetryWait SetDataFileRetryWait(DataFileRetryWait wait)
{
    std::lock_guard lock(table().mutex);
    // The swap puts the new wait in and leaves the old one in `wait`, which is returned.
    std::swap(table().retryWait, wait);
    return wait;
}

std::shared_ptr<DataFile> OpenDataFile(const QString &name, platform::UserMessages &messages)
{
    const QString key = tableKey(name);
    {
        std::lock_guard lock(table().mutex);
        if (auto it = table().files.find(key); it != table().files.end())
            return it->second;
    }
    // No lock is held while the operator is asked or the open is retried.
    return name.isEmpty() ? openChosenFile(messages) : openNamedFile(name, key, messages);
}

void CloseDataFile(const QString &name)
{
    forget(tableKey(name));
    // For the empty name the path is forgotten too, so ChosenDataFilePath reports nothing
    // afterwards.
    if (name.isEmpty()) {
        std::lock_guard lock(table().mutex);
        table().lastChosenPath.clear();
    }
}

QString ChosenDataFilePath()
{
    std::lock_guard lock(table().mutex);
    // The path counts only while the empty key is in the table; after CloseAllDataFiles it is kept
    // but this still returns empty.
    return table().files.contains(QString()) ? table().lastChosenPath : QString();
}

void CloseAllDataFiles()
{
    std::map<QString, std::shared_ptr<DataFile>> closing;
    std::lock_guard lock(table().mutex);
    closing.swap(table().files);
}

void DeleteDataFile(const QString &name, platform::UserMessages &messages)
{
    forget(tableKey(name));
    QString target = name;
    // The empty name deletes the file at the last chosen path, which survives CloseAllDataFiles.
    if (name.isEmpty()) {
        std::lock_guard lock(table().mutex);
        target = table().lastChosenPath;
    }
    if (!QFile::remove(resolvePath(target))) {
        messages.push_back({platform::UserMessage::Kind::Message,
                            platform::Format(model::g_language.GetString(kDeleteFailedText), target),
                            platform::MessageIcon::Warning});
    }
    std::lock_guard lock(table().mutex);
    // A named delete of exactly the chosen path clears it as well.
    if (target == table().lastChosenPath)
        table().lastChosenPath.clear();
}

int SeekDataFile(const QString &name, long long offset, platform::UserMessages &messages)
{
    if (std::shared_ptr<DataFile> file = OpenDataFile(name, messages))
        file->Seek(offset);
    return 0;
}

long long SeekCount(QStringView text)
{
    const QStringView digits = text.trimmed();
    qsizetype i = 0;
    // Digits are added with the sign, so the most negative value is reachable without overflow,
    // e.g. "-12" runs through 0, -1, -12.
    const bool negative = i < digits.size() && digits[i] == u'-';
    if (i < digits.size() && (digits[i] == u'-' || digits[i] == u'+'))
        ++i;
    long long count = 0;
    for (; i < digits.size() && digits[i] >= u'0' && digits[i] <= u'9'; ++i) {
        const int digit = digits[i].unicode() - u'0';
        // On overflow the count saturates, e.g. twenty nines give the largest long long.
        if (__builtin_mul_overflow(count, 10, &count) || __builtin_add_overflow(count, negative ? -digit : digit, &count))
            return negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    }
    return count;
}

int SearchDataFile(const QString &name, QStringView text, platform::UserMessages &messages)
{
    // Caret notation is decoded first; each decoded character is compared with a raw byte by its
    // code, so one above 255 never matches.
    const QString wanted = DecodeCaretControls(text);
    const std::shared_ptr<DataFile> file = OpenDataFile(name, messages);
    // An empty text is found where the file stands.
    if (!file || wanted.isEmpty())
        return 0;
    qsizetype matched = 0;
    bool rewound = false;
    for (;;) {
        const int byte = file->ReadByte();
        if (byte == DataFile::kError) {
            messages.push_back({platform::UserMessage::Kind::Message, QStringLiteral("File Error")});
            return 0;
        }
        // A byte that breaks a match is not compared with the start of the text again.
        if (byte >= 0 && wanted[matched].unicode() == byte) {
            if (++matched == wanted.size())
                return 0;
        } else {
            matched = 0;
        }
        if (byte == DataFile::kEnd) {
            if (rewound) {
                messages.push_back({platform::UserMessage::Kind::Message, model::g_language.GetString(kSearchNotFoundText)});
                return 0;
            }
            // Only one rewind: a second end means the text is not there, and the position is left
            // at the end.
            file->Rewind();
            rewound = true;
        }
    }
}

int DataFileAtEnd()
{
    std::shared_ptr<DataFile> file;
    {
        std::lock_guard lock(table().mutex);
        if (const auto it = table().files.find(QString()); it != table().files.end())
            file = it->second;
    }
    // Looks only at the chosen file under the empty key, without OpenDataFile, so no chooser is
    // shown; with nothing open the answer is 1.
    return !file || file->AtEnd() ? 1 : 0;
}

} // namespace datasources
