#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace datasources {

inline constexpr int kMaxGridColumns = 16;

// One record of a grid: a text per column; columns beyond the grid's count are not used.
using GridRow = std::array<QString, kMaxGridColumns>;

// What the define dialog edits of a grid: the number of fields and their names, the maximum
// number of records and, for a grid with options, the VIN check, the duplicate check and auto
// roll.
struct GridDefinition {
    bool hasOptions = false;
    int fieldCount = 1;
    int maximum = 0;
    bool vinCheck = false;
    bool duplicateCheck = false;
    bool autoRoll = false;
    std::array<QString, kMaxGridColumns> names;
};

// Everything a grid holds at one moment, read in one step: what the grid dialog shows.
struct GridContents {
    GridDefinition definition;
    std::vector<QStringList> rows; // the records in order, a text per column
    std::uint64_t generation = 0;  // changes whenever the grid is rebuilt as a whole
};

// A record that the grid refused while it was rewritten.
struct RefusedRow {
    int index;      // its place in the list written, from 0
    QString first;  // its first field
    QString reason; // why: a failed check, no room, a text the grid cannot hold
};

// A grid of text records with named columns, shared by the buffer file and the table files so
// that one set of dialogs can define and edit either. The operations below are the ones every
// grid answers; the base behaviour is that of a grid without storage or options.
// Grids are destroyed through their own class, never through this one.
class CGridBase {
public:
    CGridBase(const CGridBase &) = delete;
    CGridBase &operator=(const CGridBase &) = delete;

    // Sets the column names from `names` (the first entry names column 0).
    virtual void SetColumnNames(std::span<const QString> names);
    // The name of `column`; the base has none.
    virtual QString GetColumnName(int column) const;
    virtual qint64 GetRowCount() const;
    virtual int GetMaxRows() const;
    virtual int GetColumnCount() const;
    // The text of one cell; empty for a cell that does not exist.
    virtual QString GetCell(int column, qint64 row) const;
    // A reserved slot: FALSE.
    virtual bool Reserved6() const;
    // Adds a record at the top or the bottom; FALSE when the grid refuses it, with the
    // reason's string id in *errorId (0 when the grid is full or has no storage).
    virtual bool AddRow(std::span<const QString> fields, bool top, unsigned *errorId);
    virtual void Clear();
    // The base keeps `columns` as its column count and `maximumRows` as its row count.
    virtual void Define(int columns, int maximumRows);
    // TRUE for a grid with the VIN, duplicate and auto-roll options.
    virtual bool HasOptions() const;
    virtual bool GetDuplicateCheck() const;
    virtual bool GetVinCheck() const;
    virtual bool GetAutoRoll() const;
    virtual void SetDuplicateCheck(bool on);
    virtual void SetVinCheck(bool on);
    virtual void SetAutoRoll(bool on);
    virtual void SetMaxRows(int maximumRows);

    // The grid's definition and records as one step finds them; the base reads them through
    // the operations above.
    virtual GridContents GetContents() const;
    // Why a cell of this grid cannot hold `text`, for the operator; empty when it can. The base
    // holds any text.
    virtual QString RefuseCellText(QStringView text) const;
    // Rebuilds the grid from `definition` with `rows` added at the bottom in order, as the grid
    // dialog's OK does, and returns the rows the grid refused. `shown` is what the rows were
    // edited from (nullptr: nothing): a grid that others change meanwhile may keep their
    // changes. The base takes the steps one by one (Clear, Define, the names, the options, an
    // AddRow per row); the buffer and the tables override it as one operation.
    virtual std::vector<RefusedRow> Rewrite(const GridDefinition &definition, const std::vector<QStringList> &rows,
                                            const GridContents *shown);

protected:
    CGridBase() = default;
    ~CGridBase() = default;

    qint64 m_rowCount = 0;
    int m_columnCount = 0;
};

// The first 16 texts of `texts` as a record (missing ones empty).
GridRow ToGridRow(const QStringList &texts);
// Why AddRow refused a record, from the id it gave: a failed check, else no room.
QString RefusedRowReason(unsigned errorId);

} // namespace datasources
