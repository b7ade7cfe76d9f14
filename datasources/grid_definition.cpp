/*
 * Moves a grid's definition between the grid and a GridDefinition through CGridBase's virtual
 * getters and setters, and words the rows that a rewrite refused.
 */
#include "datasources/grid_definition.h"

#include "platform/format.h"

#include <algorithm>

namespace datasources {

QString DefaultFieldName(int field)
{
    // Field 1 gives 'A' and field 3 gives 'C'.
    return QString(QChar(u'A' + field - 1));
}

GridDefinition ReadGridDefinition(const CGridBase &grid)
{
    GridDefinition definition;
    definition.fieldCount = grid.GetColumnCount();
    definition.maximum = grid.GetMaxRows();
    definition.hasOptions = grid.HasOptions();
    definition.vinCheck = grid.GetVinCheck();
    definition.duplicateCheck = grid.GetDuplicateCheck();
    definition.autoRoll = grid.GetAutoRoll();
    for (int i = 0; i < std::min(definition.fieldCount, kMaxGridColumns); ++i)
        definition.names[std::size_t(i)] = grid.GetColumnName(i);
    return definition;
}

void ApplyGridDefinition(CGridBase &grid, const GridDefinition &definition)
{
    grid.Rewrite(definition, {}, nullptr);
}

void DefineGrid(CGridBase &grid, const GridDefinition &definition)
{
    // A count of 0 becomes 1 and 20 becomes 16; Define runs first so that the names and options
    // apply to the new column count, and only that many names are passed on.
    const int fields = std::clamp(definition.fieldCount, kMinGridFields, kMaxGridColumns);
    grid.Define(fields, definition.maximum);
    grid.SetColumnNames(std::span<const QString>(definition.names).first(std::size_t(fields)));
    grid.SetVinCheck(definition.vinCheck);
    grid.SetDuplicateCheck(definition.duplicateCheck);
    grid.SetAutoRoll(definition.autoRoll);
}

QString RefusedRowsText(const std::vector<RefusedRow> &refused)
{
    QStringList lines;
    for (const RefusedRow &row : refused)
        lines << platform::Format(u"Record %d (\"%s\") was left out: %s", row.index + 1, row.first, row.reason);
    return lines.join(u'\n');
}

} // namespace datasources
