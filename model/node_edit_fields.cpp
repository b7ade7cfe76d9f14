/*
 * Maps node parameter strings to and from the field structs that the flow and I/O dialogs edit,
 * and radio-button indices to letters. Reads pick fields by index with GetField and FirstLetter.
 * Writes rebuild the string from the struct alone with JoinFields, so fields past those written
 * are not kept; only the Root keeps its old field 0.
 */
#include "model/node_edit_fields.h"

#include "model/fields.h"

namespace model {

namespace {

// A letter field's text: empty for no letter.
QString letterText(QChar letter)
{
    // A null letter writes an empty field rather than a NUL character.
    return letter.isNull() ? QString() : QString(letter);
}

} // namespace

QChar RadioLetter(QStringView letters, int index, QChar fallback)
{
    // With letters "SAXC", index 2 gives 'X', while index 4 or -1 gives the fallback.
    return index >= 0 && index < letters.size() ? letters[index] : fallback;
}

int RadioIndex(QStringView letters, QChar letter)
{
    // A null letter returns -1 without searching.
    return letter.isNull() ? -1 : int(letters.indexOf(letter));
}

bool ReadAutoExecute(const QString &field)
{
    // toInt reads 0 when the text is not a number, so " 1 " and "2" give true while "yes" and an
    // empty field give false.
    return field.trimmed().toInt() != 0;
}

RootFields ReadRootFields(const QString &text)
{
    return {FirstLetter(GetField(text, 1)), GetField(text, 2), ReadAutoExecute(GetField(text, 3)),
            GetField(text, 4)};
}

QString WriteRootFields(const QString &text, const RootFields &fields)
{
    const QString name = GetField(text, 0);
    const QString mode = letterText(fields.mode);
    // Only field 0 comes from the old text; fields 1 to 4 come from the dialog, and any later
    // fields are dropped.
    return JoinFields({name, mode, fields.quantity, fields.autoExecute ? u"1" : u"0", fields.zIdle});
}

IfFields ReadIfFields(const QString &text)
{
    return {FirstLetter(GetField(text, 0)), GetField(text, 1), FirstLetter(GetField(text, 2))};
}

QString WriteIfFields(const IfFields &fields)
{
    const QString kind = letterText(fields.kind);
    // The If branch ' ' is written as an empty field, matching the first entry of kIfBranches; 'F'
    // is written as "F".
    const QString branch = fields.branch == u' ' ? QString() : letterText(fields.branch);
    return JoinFields({kind, fields.parms, branch});
}

MatrixFields ReadMatrixFields(const QString &text)
{
    return {GetField(text, 0), GetField(text, 1), GetField(text, 2), GetField(text, 3), GetField(text, 4)};
}

QString WriteMatrixFields(const MatrixFields &fields)
{
    return JoinFields({fields.columns, fields.rows, fields.xSpacing, fields.ySpacing, fields.count});
}

bool ReadBackgroundAutoExecute(const QString &text)
{
    return ReadAutoExecute(GetField(text, 1));
}

QString WriteBackgroundFields(bool autoExecute)
{
    return JoinFields({u"Back", autoExecute ? u"1" : u"0"});
}

OutputFields ReadOutputFields(const QString &text)
{
    return {GetField(text, 0), FirstLetter(GetField(text, 1)), GetField(text, 2)};
}

QString WriteOutputFields(const OutputFields &fields)
{
    const QString mode = letterText(fields.mode);
    return JoinFields({fields.bits, mode, fields.value});
}

InputFields ReadInputFields(const QString &text)
{
    return {GetField(text, 0), GetField(text, 1), GetField(text, 2)};
}

QString WriteInputFields(const InputFields &fields)
{
    return JoinFields({fields.condition, fields.timeout, fields.message});
}

} // namespace model
