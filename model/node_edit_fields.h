#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <span>

namespace model {

// The fields that the edit dialogs of the flow and I/O nodes show, read from and written back
// into a node's parameter string. Reading never fails: a missing field reads empty. Writing
// rebuilds the whole parameter string with JoinFields in field order. Safe on any thread.

// The letter of the radio button `index` of a group whose buttons stand for `letters` in
// order; `fallback` when no button (index -1 or out of range) is selected.
QChar RadioLetter(QStringView letters, int index, QChar fallback);
// The button of `letter` in such a group; -1 when no button stands for it.
int RadioIndex(QStringView letters, QChar letter);

// Root: field 0 name (kept as it is), 1 cycle mode, 2 quantity, 3 auto execute, 4 Z axis idle.
struct RootFields {
    QChar mode;          // 'S', 'A', 'X' or 'C'; any other letter selects no button
    QString quantity;
    bool autoExecute = false;
    QString zIdle;
};
inline constexpr char16_t kRootModes[] = u"SAXC";
RootFields ReadRootFields(const QString &text);
QString WriteRootFields(const QString &text, const RootFields &fields);
// Field 3 read as a decimal integer: true unless it reads 0 (or not at all).
bool ReadAutoExecute(const QString &field);

// If: field 0 condition kind, 1 parms, 2 branch.
struct IfFields {
    QChar kind;   // 'I', 'A' or 'X'
    QString parms;
    QChar branch; // null for If, 'F' for Else If, 'E' for Else
};
inline constexpr char16_t kIfKinds[] = u"IAX";
inline constexpr char16_t kIfBranches[] = u" FE"; // ' ' stands for the empty field
IfFields ReadIfFields(const QString &text);
QString WriteIfFields(const IfFields &fields);

// Matrix: columns, rows, X spacing, Y spacing, count, each an expression.
struct MatrixFields {
    QString columns, rows, xSpacing, ySpacing, count;
};
MatrixFields ReadMatrixFields(const QString &text);
QString WriteMatrixFields(const MatrixFields &fields);

// Background: field 0 always "Back", field 1 auto execute.
bool ReadBackgroundAutoExecute(const QString &text);
QString WriteBackgroundFields(bool autoExecute);

// Output: field 0 output bits, 1 mode, 2 the mode's value.
struct OutputFields {
    QString bits;
    QChar mode; // 'F', 'D', 'U' or 'W'
    QString value;
};
inline constexpr char16_t kOutputModes[] = u"FDUW";
OutputFields ReadOutputFields(const QString &text);
QString WriteOutputFields(const OutputFields &fields);

// Wait Input: field 0 input condition, 1 timeout, 2 error message.
struct InputFields {
    QString condition, timeout, message;
};
InputFields ReadInputFields(const QString &text);
QString WriteInputFields(const InputFields &fields);

} // namespace model
