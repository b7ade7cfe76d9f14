/*
 * Gives a grid without storage or options: setters and AddRow do nothing, getters answer empty,
 * false or 0, and Define alone keeps state, the two counts that the row and column getters return.
 * GetContents and Rewrite go through the virtual operations, so a derived grid's overrides take
 * effect in them.
 */
#include "datasources/grid_base.h"

#include "datasources/check_errors.h"
#include "datasources/grid_definition.h"

#include <algorithm>

namespace datasources {

void CGridBase::SetColumnNames(std::span<const QString>) {}

QString CGridBase::GetColumnName(int) const
{
    return {};
}

qint64 CGridBase::GetRowCount() const
{
    return m_rowCount;
}

int CGridBase::GetMaxRows() const
{
    return 0;
}

int CGridBase::GetColumnCount() const
{
    return m_columnCount;
}

QString CGridBase::GetCell(int, qint64) const
{
    return {};
}

bool CGridBase::Reserved6() const
{
    return false;
}

bool CGridBase::AddRow(std::span<const QString>, bool, unsigned *errorId)
{
    // Clears the id so that a caller sees 0, the no-room reason, rather than a stale value.
    if (errorId)
        *errorId = 0;
    return false;
}

void CGridBase::Clear() {}

void CGridBase::Define(int columns, int maximumRows)
{
    m_columnCount = columns;
    m_rowCount = maximumRows;
}

bool CGridBase::HasOptions() const
{
    return false;
}

bool CGridBase::GetDuplicateCheck() const
{
    return false;
}

bool CGridBase::GetVinCheck() const
{
    return false;
}

bool CGridBase::GetAutoRoll() const
{
    return false;
}

void CGridBase::SetDuplicateCheck(bool) {}

void CGridBase::SetVinCheck(bool) {}

void CGridBase::SetAutoRoll(bool) {}

void CGridBase::SetMaxRows(int) {}

GridContents CGridBase::GetContents() const
{
    GridContents contents;
    contents.definition = ReadGridDefinition(*this);
    // Clamped so that a field count outside 0 to 16 never reads past a record; after Define(3, 5)
    // the base yields five rows of three empty texts.
    const int columns = std::clamp(contents.definition.fieldCount, 0, kMaxGridColumns);
    for (qint64 row = 0; row < GetRowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < columns; ++column)
            texts << GetCell(column, row);
        contents.rows.push_back(texts);
    }
    return contents;
}

QString CGridBase::RefuseCellText(QStringView) const
{
    return {};
}

std::vector<RefusedRow> CGridBase::Rewrite(const GridDefinition &definition, const std::vector<QStringList> &rows,
                                           const GridContents *)
{
    // Clear comes before DefineGrid so that the old records never meet the new definition; rows
    // are then added at the bottom in the order given, and each refusal keeps the row's place from
    // 0 and its first field.
    Clear();
    DefineGrid(*this, definition);
    std::vector<RefusedRow> refused;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const GridRow record = ToGridRow(rows[i]);
        unsigned errorId = 0;
        if (!AddRow(record, false, &errorId))
            refused.push_back({int(i), record[0], RefusedRowReason(errorId)});
    }
    return refused;
}

GridRow ToGridRow(const QStringList &texts)
{
    GridRow fields;
    for (qsizetype column = 0; column < std::min<qsizetype>(texts.size(), kMaxGridColumns); ++column)
        fields[std::size_t(column)] = texts[column];
    return fields;
}

QString RefusedRowReason(unsigned errorId)
{
    return errorId == 0 ? QStringLiteral("there is no room for it") : CheckErrorText(errorId);
}

} // namespace datasources
