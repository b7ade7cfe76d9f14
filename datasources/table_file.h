#pragma once

#include "datasources/grid_base.h"
#include "model/tree_item.h"
#include "platform/user_dialogs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace datasources {

// A table file: a small text database in the table folder. Line 0 is the header with the
// column names, every later line a row whose first cell is its key; cells are separated by TAB
// characters. Lines of any length are read whole; at most 16 columns are used. A missing or
// empty file stands for a table with the columns A and B and no rows; it is written only when
// the table is saved, with CR LF line ends, in the encoding the file had.
//
// A cell never holds a TAB, CR or LF: the file could not keep it apart from the cells and rows
// around it. Every change that would store one is refused, and the table stays as it was.
//
// Tables are shared through the process-wide cache below by the job threads and the user
// interface: every operation holds the table's own lock, briefly (a save waits for its folder
// without it), and variables are set after it is released. The grid dialog's rewrite is one
// such operation, and keeps the rows that jobs put while the dialog was open.
class CTableFile final : public CGridBase, public std::enable_shared_from_this<CTableFile> {
public:
    // An empty table: no lines, no rows, no columns, not in the cache. Only a table owned by a
    // std::shared_ptr enters the cache when it loads.
    CTableFile() = default;
    ~CTableFile() = default;

    // Reads the file at `path` and enters the table in the cache under its upper-cased path,
    // in place of any table cached under that name. A header of more than 16 columns adds
    // language text 312 to `messages`, and the first 16 are used. A file that exists but
    // cannot be read adds the reason, is read as a missing one and is never written over. TRUE.
    bool Load(const QString &path, platform::UserMessages &messages);
    // Writes the table to its path, atomically (platform::SaveFileAtomically): the file holds
    // the old table or the new one, whatever happens meanwhile. A table unchanged since it was
    // read from its file leaves that file as it is. The save waits for its folder without the
    // table's lock: meanwhile gets read the table as the last change left it, and puts change
    // it; the file then holds the table as it is when the save's turn at the folder comes.
    // FALSE, with language text 313 followed by the file and the reason in `messages`, when it
    // cannot be written (a file its user could not write in place is never replaced).
    bool Save(platform::UserMessages &messages);
    // A job's Table Put: the first column-count values become a row (as AddRow), then the table
    // is saved. A value that a cell cannot hold refuses the put with its reason in `messages`
    // (RefuseCellText); the table and its file stay as they were. FALSE when refused or not
    // saved.
    bool Put(std::span<const QString> values, platform::UserMessages &messages);
    // Looks up the first row whose key equals `key` exactly and gives variable c - 1 the
    // row's cell c, for every column c after the first. When no row matches, every variable
    // of the first column count - 1 gets "(Null)" and the result is FALSE. Null handles are
    // passed over.
    bool GetByKey(const QString &key, std::span<const model::TreeItem> variables);
    // Takes the table out of the cache, when the cache holds it under its name.
    void Unregister();
    // The path given to Load, and the cache key made from it.
    QString GetPath() const;
    QString GetName() const;
    // The lines as they would be written, header first.
    QStringList GetLines() const;

    // The header becomes the names joined by TAB characters (the table is expected to be
    // empty, as after Clear); names a cell cannot hold change nothing.
    void SetColumnNames(std::span<const QString> names) override;
    QString GetColumnName(int column) const override;
    // The number of lines after the header: -1 for a table without lines.
    qint64 GetRowCount() const override;
    int GetColumnCount() const override;
    // Cell `column` of row `row` (-1: the header); empty for a cell that does not exist.
    QString GetCell(int column, qint64 row) const override;
    bool Reserved6() const override;
    // The first column-count fields become one line. A row whose key equals fields[0] is
    // replaced, else the line is appended; `top` has no effect. TRUE, *errorId 0; FALSE when
    // one of those fields is a text a cell cannot hold (the table is unchanged).
    bool AddRow(std::span<const QString> fields, bool top, unsigned *errorId) override;
    // Removes every line, header included.
    void Clear() override;
    // Sets the column count (at most 16); the rows stay as they are.
    void Define(int columns, int maximumRows) override;

    // The definition and the rows (every cell of each line, at most 16) under one lock.
    GridContents GetContents() const override;
    // Language text 360 with the text when it holds a TAB, CR or LF; else empty.
    QString RefuseCellText(QStringView text) const override;
    // Under one lock: the header becomes the definition's names and the lines the rows, each
    // added as AddRow adds it (a row a cell cannot hold is refused); then every row that a put
    // added or replaced since `shown` was read (a row that differs from what `shown` has at its
    // place, or lies past its end) is put again, so that a job's put made while the operator
    // edited is kept. When the table was loaded, cleared or rewritten since `shown`, there is
    // nothing to keep. A name a cell cannot hold refuses the whole rewrite: the table stays as
    // it was and every row is returned as refused, with the reason.
    std::vector<RefusedRow> Rewrite(const GridDefinition &definition, const std::vector<QStringList> &rows,
                                    const GridContents *shown) override;

private:
    bool saveInTurn(const QString &path, QString &reason);
    void markChangedLocked();
    qint64 rowCountLocked() const;
    int findKeyLocked(const QString &key) const;
    bool addRowLocked(std::span<const QString> fields);

    mutable std::mutex m_mutex;
    QStringList m_lines;
    QString m_path;
    QString m_name;
    QByteArray m_original;   // the file as read, so that a save keeps its encoding
    bool m_modified = false; // changed since it was read from its file or last saved
    std::uint64_t m_changes = 0; // counts the changes, so that a save knows what it wrote
    bool m_unreadable = false; // the file exists but could not be read: it is never written over
    std::uint64_t m_generation = 0; // counts the loads, clears and rewrites
};

// The cells of a table line: the line split at TAB characters, at most 16 of them.
QStringList SplitTableLine(const QString &line);

// Language text 360 naming `text` (its TAB, CR and LF characters shown in caret notation) when
// `text` holds one of them and so cannot be a cell of a table file; else empty.
QString TableCellRefusal(QStringView text);

// The file of a table name: a name holding a path separator ('/' or '\') is a path (relative
// names to the working directory), any other name is <table folder>/<name>.txt.
QString TableFilePath(const QString &name);

// The cached table of `path` (compared upper-cased), or nullptr; it never loads.
std::shared_ptr<CTableFile> GetTableFile(const QString &path);
// The cached table of `path`, loaded into the cache first when there is none.
std::shared_ptr<CTableFile> GetOrLoadTableFile(const QString &path, platform::UserMessages &messages);
// Empties the cache; tables still in use elsewhere live on outside it.
void FreeTableFiles();

} // namespace datasources
