/*
 * Implements each node editor as a NodeDialog built on the stack, filled from the fields, run
 * modally and read back only on OK; on Cancel the fields are left untouched and the method returns
 * false. Radio groups turn back into letters through SelectedLetter with a per-dialog fallback,
 * and every dialog is finished before exec so it is relabelled from the language table.
 */
#include "model/ui/node_dialogs.h"

#include "model/ui/node_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace model::ui {

bool NodeDialogsEditor::EditRoot(RootFields &fields)
{
    NodeDialog dialog(2199, QStringLiteral("Root Properties"));
    QButtonGroup *modes = dialog.AddRadios(
        {{2200, u"Single"}, {2137, u"Ask"}, {2138, u"Expression"}, {2201, u"Continuous"}}, kRootModes, fields.mode);
    QCheckBox *autoExecute = dialog.AddCheck(2081, u"Auto Execute", fields.autoExecute);
    QLineEdit *quantity = dialog.AddEdit(2249, u"Quantity", 1014, fields.quantity, true);
    QLineEdit *zIdle = dialog.AddEdit(2202, u"Z axis Idle", 1140, fields.zIdle, false);
    // The quantity counts only for the expression mode.
    quantity->setEnabled(modes->checkedId() == 2);
    // Position 2 is the third radio, Expression; the slot is tied to the edit so it lives as long
    // as the edit does.
    QObject::connect(modes, &QButtonGroup::idClicked, quantity, [quantity](int id) { quantity->setEnabled(id == 2); });
    dialog.Finish();
    // exec runs a local event loop until OK or Cancel closes the dialog.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // With no mode checked the root mode becomes 'S'.
    fields.mode = NodeDialog::SelectedLetter(modes, kRootModes, u'S');
    fields.autoExecute = autoExecute->isChecked();
    fields.quantity = quantity->text();
    fields.zIdle = zIdle->text();
    return true;
}

bool NodeDialogsEditor::EditIf(IfFields &fields)
{
    NodeDialog dialog(2132, QStringLiteral("If Node"));
    // Only F and E are kept as they are; any other branch letter is replaced by a space before the
    // radio is looked up.
    const QChar branch = fields.branch == u'F' || fields.branch == u'E' ? fields.branch : QChar(u' ');
    QButtonGroup *branches =
        dialog.AddRadios({{2133, u"If"}, {2134, u"Else If"}, {2135, u"Else"}}, kIfBranches, branch);
    QButtonGroup *kinds = dialog.AddRadios({{2136, u"Input"}, {2137, u"Ask"}, {2138, u"Expression"}}, kIfKinds, fields.kind);
    QLineEdit *parms = dialog.AddEdit(2139, u"Parms", 1014, fields.parms, true);
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    fields.branch = NodeDialog::SelectedLetter(branches, kIfBranches, u' ');
    // With no kind checked the kind read in is kept.
    fields.kind = NodeDialog::SelectedLetter(kinds, kIfKinds, fields.kind);
    fields.parms = parms->text();
    return true;
}

bool NodeDialogsEditor::EditMatrix(MatrixFields &fields)
{
    NodeDialog dialog(2172, QStringLiteral("Matrix"));
    // Values, labels and edit ids run in step: index 2 is X Spacing with edit id 1015; the
    // pointers let the loop write each edit back into its own field.
    QString *values[] = {&fields.columns, &fields.rows, &fields.xSpacing, &fields.ySpacing, &fields.count};
    const char16_t *labels[] = {u"Columns", u"Rows", u"X Spacing", u"Y Spacing", u"Count"};
    QLineEdit *edits[5];
    for (int i = 0; i < 5; ++i)
        edits[i] = dialog.AddEdit(0, labels[i], 1013 + i, *values[i], true);
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Written back only after OK, so a cancelled edit changes none of the five values.
    for (int i = 0; i < 5; ++i)
        *values[i] = edits[i]->text();
    return true;
}

bool NodeDialogsEditor::EditBackground(bool &autoExecute)
{
    NodeDialog dialog(2080, QStringLiteral("Background"));
    QCheckBox *check = dialog.AddCheck(2081, u"Auto Execute", autoExecute);
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    autoExecute = check->isChecked();
    return true;
}

bool NodeDialogsEditor::EditGoto(QString &label, const QStringList &labels)
{
    NodeDialog dialog(2228, QStringLiteral("Goto"));
    QComboBox *combo = dialog.AddCombo(2143, u"Label", 1007, labels, label);
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // For an editable combo this is the typed text, so a label not in the list is accepted.
    label = combo->currentText();
    return true;
}

bool NodeDialogsEditor::EditLabel(QString &name)
{
    NodeDialog dialog(2143, QStringLiteral("Label"));
    QLineEdit *edit = dialog.AddEdit(0, nullptr, 1031, name, false);
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    name = edit->text();
    return true;
}

bool NodeDialogsEditor::EditCall(QString &task)
{
    // Template 209 is at or below 2000, so Finish keeps the caption "Call".
    NodeDialog dialog(209, QStringLiteral("Call"));
    // No task names are offered; the task is typed.
    QComboBox *combo = dialog.AddCombo(2094, u"Task", 1007, {}, task);
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    task = combo->currentText();
    return true;
}

bool NodeDialogsEditor::EditOutput(OutputFields &fields)
{
    NodeDialog dialog(2179, QStringLiteral("Output"));
    QLineEdit *bits = dialog.AddEdit(2117, u"Output", 1014, fields.bits, false);
    // Any letter but D, U and W is the simple mode.
    const QChar mode = RadioIndex(kOutputModes, fields.mode) < 0 ? QChar(u'F') : fields.mode;
    QButtonGroup *modes = dialog.AddRadios(
        {{2180, u"Simple"}, {2181, u"Delay"}, {2182, u"Unitl"}, {2183, u"Wait"}}, kOutputModes, mode);
    QLineEdit *value = dialog.AddEdit(0, nullptr, 1031, fields.value, false);
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    fields.bits = bits->text();
    // No mode checked becomes F, the same letter unknown modes were shown as.
    fields.mode = NodeDialog::SelectedLetter(modes, kOutputModes, u'F');
    fields.value = value->text();
    return true;
}

bool NodeDialogsEditor::EditInput(InputFields &fields)
{
    NodeDialog dialog(2141, QStringLiteral("Input"));
    QLineEdit *condition = dialog.AddEdit(2140, u"Input", 1014, fields.condition, false);
    QLineEdit *timeout = dialog.AddEdit(2141, u"Timeout", 1031, fields.timeout, false);
    QLineEdit *message = dialog.AddEdit(2142, u"Error Message", 1015, fields.message, false);
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    fields.condition = condition->text();
    fields.timeout = timeout->text();
    fields.message = message->text();
    return true;
}

bool NodeDialogsEditor::EditDelay(QString &text)
{
    NodeDialog dialog(2114, QStringLiteral("Delay Func"));
    QLineEdit *seconds = dialog.AddEdit(2115, u"Seconds", 1014, text, true);
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    text = seconds->text();
    return true;
}

bool NodeDialogsEditor::EditSay(QString &text)
{
    NodeDialog dialog(2203, QStringLiteral("Say"));
    QLineEdit *edit = dialog.AddEdit(2152, u"Text", 1004, text, false);
    // The Say dialog keeps the default tooltip time but is still relabelled.
    dialog.Finish(false);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    text = edit->text();
    return true;
}

} // namespace model::ui
