#pragma once

#include <QString>

#include <array>
#include <span>

namespace datasources {

inline constexpr int kMaxGridColumns = 16;

// One record of a grid: a text per column; columns beyond the grid's count are not used.
using GridRow = std::array<QString, kMaxGridColumns>;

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

protected:
    CGridBase() = default;
    ~CGridBase() = default;

    qint64 m_rowCount = 0;
    int m_columnCount = 0;
};

} // namespace datasources
