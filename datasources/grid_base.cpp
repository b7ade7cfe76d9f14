#include "datasources/grid_base.h"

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

bool CGridBase::AddRow(std::span<const QString>, bool, unsigned *errorId)
{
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

} // namespace datasources
