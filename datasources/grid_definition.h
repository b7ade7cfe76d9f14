#pragma once

#include "datasources/grid_base.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace datasources {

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

inline constexpr int kMinGridFields = 1;
inline constexpr int kMaxGridRecordsInDialog = 9999;

// The name a field shows before it has one: 'A' for field 1 and on through the alphabet.
QString DefaultFieldName(int field);

// The definition of `grid` as it stands.
GridDefinition ReadGridDefinition(const CGridBase &grid);
// Rebuilds `grid` empty from `definition`: its records are lost, then the field count and
// maximum, the first field-count names and the three options are set.
void ApplyGridDefinition(CGridBase &grid, const GridDefinition &definition);

// Takes `definition` over into the open buffer `grid` as the buffer definition command does:
// with the same field count the records stay and the names, the maximum and the options
// change; with another count the buffer is rebuilt empty, but only when `mayEmpty` (the
// operator agreed). True when the definition was taken over.
bool RedefineBuffer(CGridBase &grid, const GridDefinition &definition, bool mayEmpty);

// A record that the grid refused while it was written back.
struct RefusedRow {
    int index;        // its place in the list written, from 0
    QString first;    // its first field
    unsigned errorId; // the check that refused it (CheckError), 0 when the grid was full
};

// Rebuilds `grid` from `definition` and adds `rows` at the bottom in order; the rows the grid
// refuses are left out and returned.
std::vector<RefusedRow> RewriteGrid(CGridBase &grid, const GridDefinition &definition,
                                    const std::vector<QStringList> &rows);
// The operator's report of the refused rows, one line each; empty when there are none.
QString RefusedRowsText(const std::vector<RefusedRow> &refused);

} // namespace datasources
