#include "datasources/table_file.h"

#include "model/language.h"
#include "model/variable_lookup.h"
#include "model/working_path.h"
#include "platform/atomic_save.h"
#include "platform/bounded_file.h"
#include "platform/format.h"
#include "platform/process_settings.h"
#include "platform/text_codec.h"
#include "platform/text_file_encoding.h"
#include "platform/unique_fd.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <optional>

namespace datasources {

namespace {

// Language texts.
constexpr int kTooManyColumnsText = 312;
constexpr int kCannotWriteText = 313;
constexpr int kCellRefusedText = 360;

// Tables are small databases the operator keeps by hand; anything larger is not one.
constexpr qint64 kMaxTableFileSize = 64 * 1024 * 1024;

const QString kMissingHeader = QStringLiteral("A\tB");
const QString kNoMatch = QStringLiteral("(Null)");

struct TableFileCache {
    std::mutex mutex;
    std::map<QString, std::shared_ptr<CTableFile>> tables;
};

TableFileCache &cache()
{
    static TableFileCache instance;
    return instance;
}

QString cacheKey(const QString &path)
{
    return path.toUpper();
}

int columnsOfHeader(const QString &header)
{
    return int(header.count(u'\t')) + 1;
}

// The lines of a decoded file: a line ends at a line feed, and up to two more CR characters
// before it are removed; the last line needs no line end.
QStringList splitLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        for (int i = 0; i < 2 && line.endsWith(u'\r'); ++i)
            line.chop(1);
    return lines;
}

// The bytes of `text` in the encoding of `original`; UTF-8 when that encoding cannot hold it.
std::optional<QByteArray> encodeTable(const QString &text, const QByteArray &original)
{
    if (std::optional<QByteArray> bytes = platform::EncodeTextFileLike(text, original))
        return bytes;
    return platform::EncodeTextFileLike(text, QByteArrayView());
}

// A copy of `text` that shares no data with it. Texts handed out of a table are made this way:
// the table's own texts change under its lock while the copy may be read and let go of on
// another thread without it.
QString detached(const QString &text)
{
    return QString(text.constData(), text.size());
}

// A TAB would split the cell, a CR or LF the row.
bool canBeCell(QStringView text)
{
    return !text.contains(u'\t') && !text.contains(u'\r') && !text.contains(u'\n');
}

// The index of the first of the first `count` fields that cannot be a cell; -1 when all can.
qsizetype firstRefused(std::span<const QString> fields, qsizetype count)
{
    for (qsizetype i = 0; i < std::min(count, qsizetype(fields.size())); ++i)
        if (!canBeCell(fields[std::size_t(i)]))
            return i;
    return -1;
}

// Why a table whose file could not be read is not saved.
QString notWrittenOver(const QString &path)
{
    return platform::Format(u"%s could not be read when the table was loaded, so it is not written over", path);
}

void addMessage(platform::UserMessages &messages, int textId)
{
    messages.push_back({platform::UserMessage::Kind::Message, model::g_language.GetString(textId),
                        platform::MessageIcon::Warning});
}

} // namespace

QStringList SplitTableLine(const QString &line)
{
    QStringList cells = line.split(u'\t');
    if (cells.size() > kMaxGridColumns)
        cells.resize(kMaxGridColumns);
    return cells;
}

QString TableCellRefusal(QStringView text)
{
    if (canBeCell(text))
        return {};
    QString shown;
    for (const QChar c : text)
        shown += c == u'\t' ? QStringLiteral("^I") : c == u'\r' ? QStringLiteral("^M") : c == u'\n' ? QStringLiteral("^J") : QString(c);
    return platform::Format(model::g_language.GetString(kCellRefusedText), shown);
}

QString TableFilePath(const QString &name)
{
    if (name.contains(u'/') || name.contains(u'\\')) {
        QString path = name;
        path.replace(u'\\', u'/');
        return QDir(platform::WorkingDirectory()).filePath(path);
    }
    return model::MakeWorkingPath(QStringLiteral("table"), name, QStringLiteral("txt"));
}

bool CTableFile::Load(const QString &path, platform::UserMessages &messages)
{
    platform::RemoveSaveLeftovers(path);
    const platform::BoundedRead read = platform::ReadBoundedFile(path, kMaxTableFileSize);
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_path = detached(path);
        m_name = cacheKey(path);
        m_lines.clear();
        m_original.clear();
        m_modified = false;
        if (read.status == platform::BoundedRead::Status::Ok)
            m_lines = splitLines(platform::DecodeTextFile(read.bytes));
        if (m_lines.isEmpty()) {
            // A file that is missing, empty or unreadable stands for an empty table of two
            // columns; one that exists but cannot be read is never written over.
            m_lines = {kMissingHeader};
            m_columnCount = 2;
        } else {
            m_original = read.bytes;
            m_columnCount = columnsOfHeader(m_lines.first());
            if (m_columnCount > kMaxGridColumns) {
                addMessage(messages, kTooManyColumnsText);
                m_columnCount = kMaxGridColumns;
            }
        }
        if (read.status == platform::BoundedRead::Status::Failed)
            messages.push_back({platform::UserMessage::Kind::Message, read.reason, platform::MessageIcon::Warning});
        m_unreadable = read.status == platform::BoundedRead::Status::Failed;
    }
    if (const std::shared_ptr<CTableFile> self = weak_from_this().lock()) {
        std::lock_guard lock(cache().mutex);
        cache().tables[cacheKey(path)] = self;
    }
    return true;
}

bool CTableFile::Save(platform::UserMessages &messages)
{
    // The table's lock is held only while the text to write is made: the save waits for its
    // folder without it, so that gets and puts go on meanwhile. The saves of a table take turns
    // on that folder and each writes the table as it is when its turn comes, so the file ends
    // with the last change, whichever save comes last.
    QString path;
    QString reason;
    {
        std::lock_guard lock(m_mutex);
        if (!m_modified && !m_unreadable && QFileInfo::exists(m_path))
            return true;
        path = detached(m_path);
        if (m_path.isEmpty())
            reason = QStringLiteral("the table has no file");
        else if (m_unreadable)
            reason = notWrittenOver(m_path);
    }
    if (reason.isEmpty() && saveInTurn(path, reason))
        return true;
    // The language's words, then the file and the system's reason.
    messages.push_back({platform::UserMessage::Kind::Message,
                        model::g_language.GetString(kCannotWriteText) + u'\n' + reason, platform::MessageIcon::Warning});
    return false;
}

// Writes the table to `path` once its folder is free; false with the reason when it cannot.
bool CTableFile::saveInTurn(const QString &path, QString &reason)
{
    const QString target = platform::SaveTarget(path);
    const platform::SaveFolderLock folder(target);
    if (!folder.locked()) {
        reason = platform::Format(u"cannot write %s: %s", path, folder.reason());
        return false;
    }
    std::optional<QByteArray> bytes;
    std::uint64_t changes = 0;
    {
        std::lock_guard lock(m_mutex);
        // Written meanwhile by the save of an earlier turn, or loaded again from its file.
        if (m_path != path || (!m_modified && !m_unreadable && QFileInfo::exists(path)))
            return true;
        if (m_unreadable) {
            reason = notWrittenOver(path);
            return false;
        }
        QString text;
        for (const QString &line : std::as_const(m_lines))
            text += line + QStringLiteral("\r\n");
        bytes = encodeTable(text, m_original);
        changes = m_changes;
    }
    if (!bytes) {
        reason = platform::Format(u"the table cannot be stored in the encoding of %s", path);
        return false;
    }
    if (!platform::SaveFileAtomically(folder, target, *bytes, &reason))
        return false;
    std::lock_guard lock(m_mutex);
    m_original = *bytes;
    m_modified = m_changes != changes;
    return true;
}

bool CTableFile::Put(std::span<const QString> values, platform::UserMessages &messages)
{
    {
        std::lock_guard lock(m_mutex);
        if (const qsizetype refused = firstRefused(values, m_columnCount); refused >= 0) {
            messages.push_back({platform::UserMessage::Kind::Message, TableCellRefusal(values[std::size_t(refused)]),
                                platform::MessageIcon::Warning});
            return false;
        }
        addRowLocked(values);
    }
    return Save(messages);
}

bool CTableFile::GetByKey(const QString &key, std::span<const model::TreeItem> variables)
{
    QStringList values;
    bool found = false;
    {
        std::lock_guard lock(m_mutex);
        const int row = findKeyLocked(key);
        found = row >= 0;
        const QStringList cells = found ? SplitTableLine(m_lines[row]) : QStringList();
        for (int column = 1; column < m_columnCount; ++column)
            values.append(!found ? kNoMatch : column < cells.size() ? detached(cells[column]) : QString());
    }
    // Variables are set without the table's lock: setting one may wait for the user interface.
    for (qsizetype i = 0; i < values.size() && i < qsizetype(variables.size()); ++i)
        if (!variables[i].IsNull())
            model::SetVariableValue(variables[i], values[i]);
    return found;
}

void CTableFile::Unregister()
{
    const QString name = GetName();
    std::shared_ptr<CTableFile> removed;
    std::lock_guard lock(cache().mutex);
    const auto it = cache().tables.find(name);
    if (it != cache().tables.end() && it->second.get() == this) {
        removed = std::move(it->second);
        cache().tables.erase(it);
    }
    // `removed` lets go of the table after the cache's lock: it may be the last owner.
}

QString CTableFile::GetPath() const
{
    std::lock_guard lock(m_mutex);
    return detached(m_path);
}

QString CTableFile::GetName() const
{
    std::lock_guard lock(m_mutex);
    return detached(m_name);
}

QStringList CTableFile::GetLines() const
{
    std::lock_guard lock(m_mutex);
    QStringList lines;
    lines.reserve(m_lines.size());
    for (const QString &line : m_lines)
        lines.append(detached(line));
    return lines;
}

void CTableFile::SetColumnNames(std::span<const QString> names)
{
    AddRow(names, false, nullptr);
}

QString CTableFile::GetColumnName(int column) const
{
    return GetCell(column, -1);
}

qint64 CTableFile::GetRowCount() const
{
    std::lock_guard lock(m_mutex);
    return rowCountLocked();
}

int CTableFile::GetColumnCount() const
{
    std::lock_guard lock(m_mutex);
    return m_columnCount;
}

QString CTableFile::GetCell(int column, qint64 row) const
{
    std::lock_guard lock(m_mutex);
    if (row < -1 || row > rowCountLocked() - 1 || column < 0)
        return {};
    const QStringList cells = SplitTableLine(m_lines[row + 1]);
    return column < cells.size() ? detached(cells[column]) : QString();
}

bool CTableFile::Reserved6() const
{
    return false;
}

bool CTableFile::AddRow(std::span<const QString> fields, bool, unsigned *errorId)
{
    if (errorId)
        *errorId = 0;
    std::lock_guard lock(m_mutex);
    return addRowLocked(fields);
}

// Replaces the row keyed fields[0] or appends one; FALSE, changing nothing, when a field that
// would be stored holds a text a cell cannot hold.
bool CTableFile::addRowLocked(std::span<const QString> fields)
{
    if (firstRefused(fields, m_columnCount) >= 0)
        return false;
    const qsizetype count = std::min<qsizetype>(m_columnCount, qsizetype(fields.size()));
    QStringList cells;
    for (qsizetype i = 0; i < count; ++i)
        cells.append(fields[i]);
    const QString line = cells.join(u'\t');
    const int row = count > 0 ? findKeyLocked(fields[0]) : -1;
    if (row >= 0)
        m_lines[row] = line;
    else
        m_lines.append(line);
    markChangedLocked();
    return true;
}

void CTableFile::Clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    m_rowCount = 0;
    markChangedLocked();
    ++m_generation;
}

void CTableFile::Define(int columns, int maximumRows)
{
    std::lock_guard lock(m_mutex);
    m_columnCount = std::clamp(columns, 0, kMaxGridColumns);
    m_rowCount = maximumRows;
    markChangedLocked();
}

GridContents CTableFile::GetContents() const
{
    std::lock_guard lock(m_mutex);
    GridContents contents;
    contents.generation = m_generation;
    GridDefinition &definition = contents.definition;
    definition.fieldCount = m_columnCount;
    const QStringList header = m_lines.isEmpty() ? QStringList() : SplitTableLine(m_lines.first());
    for (int column = 0; column < std::min(m_columnCount, kMaxGridColumns); ++column)
        definition.names[std::size_t(column)] = column < header.size() ? detached(header[column]) : QString();
    for (qsizetype line = 1; line < m_lines.size(); ++line) {
        QStringList cells;
        for (const QString &cell : SplitTableLine(m_lines[line]))
            cells.append(detached(cell));
        contents.rows.push_back(cells);
    }
    return contents;
}

QString CTableFile::RefuseCellText(QStringView text) const
{
    return TableCellRefusal(text);
}

std::vector<RefusedRow> CTableFile::Rewrite(const GridDefinition &definition, const std::vector<QStringList> &rows,
                                            const GridContents *shown)
{
    std::vector<RefusedRow> refused;
    const int fields = std::clamp(definition.fieldCount, 1, kMaxGridColumns);
    const std::span<const QString> names = std::span<const QString>(definition.names).first(std::size_t(fields));
    if (const qsizetype name = firstRefused(names, fields); name >= 0) {
        const QString refusal = TableCellRefusal(names[std::size_t(name)]);
        for (std::size_t i = 0; i < rows.size(); ++i)
            refused.push_back({int(i), rows[i].value(0), refusal});
        return refused;
    }

    std::lock_guard lock(m_mutex);
    // The rows that puts added or replaced since the operator's copy was read.
    std::vector<QStringList> putMeanwhile;
    if (shown && shown->generation == m_generation) {
        for (qsizetype line = 1; line < m_lines.size(); ++line) {
            const std::size_t row = std::size_t(line - 1);
            const QStringList cells = SplitTableLine(m_lines[line]);
            if (row >= shown->rows.size() || shown->rows[row] != cells)
                putMeanwhile.push_back(cells);
        }
    }

    ++m_generation;
    markChangedLocked();
    m_columnCount = fields;
    m_lines = {QStringList(names.begin(), names.end()).join(u'\t')};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GridRow record = ToGridRow(rows[i]);
        if (const qsizetype cell = firstRefused(record, fields); cell >= 0)
            refused.push_back({int(i), record[0], TableCellRefusal(record[std::size_t(cell)])});
        else
            addRowLocked(record);
    }
    for (const QStringList &cells : putMeanwhile)
        addRowLocked(ToGridRow(cells));
    return refused;
}

void CTableFile::markChangedLocked()
{
    m_modified = true;
    ++m_changes;
}

qint64 CTableFile::rowCountLocked() const
{
    return m_lines.size() - 1;
}

int CTableFile::findKeyLocked(const QString &key) const
{
    for (qsizetype row = 1; row < m_lines.size(); ++row) {
        const QString &line = m_lines[row];
        const qsizetype end = line.indexOf(u'\t');
        if (QStringView(line).left(end < 0 ? line.size() : end) == key)
            return int(row);
    }
    return -1;
}

std::shared_ptr<CTableFile> GetTableFile(const QString &path)
{
    std::lock_guard lock(cache().mutex);
    const auto it = cache().tables.find(cacheKey(path));
    return it == cache().tables.end() ? nullptr : it->second;
}

std::shared_ptr<CTableFile> GetOrLoadTableFile(const QString &path, platform::UserMessages &messages)
{
    // Two threads that miss the cache at once must not each load a table: the rows put into
    // the one the cache lets go of would be lost.
    static std::mutex loading;
    std::lock_guard lock(loading);
    if (std::shared_ptr<CTableFile> table = GetTableFile(path))
        return table;
    auto table = std::make_shared<CTableFile>();
    table->Load(path, messages);
    return table;
}

void FreeTableFiles()
{
    std::map<QString, std::shared_ptr<CTableFile>> tables;
    {
        std::lock_guard lock(cache().mutex);
        tables.swap(cache().tables);
    }
}

} // namespace datasources
