#pragma once

#include "datasources/grid_base.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace datasources {

inline constexpr int kMinGridFields = 1;
inline constexpr int kMaxGridRecordsInDialog = 9999;

// The name a field shows before it has one: 'A' for field 1 and on through the alphabet.
QString DefaultFieldName(int field);

// The definition of `grid` as it stands.
GridDefinition ReadGridDefinition(const CGridBase &grid);
// Gives `grid` the field count (1 to 16) and maximum, the first field-count names and the three
// options of `definition`, one after the other; what the grid does with its records is its own
// Define's rule.
void DefineGrid(CGridBase &grid, const GridDefinition &definition);
// Rebuilds `grid` empty from `definition` (CGridBase::Rewrite without rows): its records are
// lost, and it takes the field count and maximum, the first field-count names and the three
// options.
void ApplyGridDefinition(CGridBase &grid, const GridDefinition &definition);

// The operator's report of the refused rows, one line each; empty when there are none.
QString RefusedRowsText(const std::vector<RefusedRow> &refused);

} // namespace datasources
