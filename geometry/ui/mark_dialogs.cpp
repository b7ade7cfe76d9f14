#include "geometry/ui/mark_dialogs.h"

#include "datasources/date_code.h"
#include "geometry/ui/align_button.h"
#include "geometry/ui/kavel_view.h"
#include "model/file_base_names.h"
#include "model/mark_fields.h"
#include "model/working_path.h"
#include "model/ui/node_dialog.h"
#include "platform/user_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <utility>
#include <vector>

namespace geometry::ui {

using model::ui::NodeDialog;
using namespace model;

namespace {

// The source buttons in the order the dialogs list them, with their letters.
constexpr char16_t kTextSourceLetters[] = u"FITSCDP";
constexpr char16_t k2dSourceLetters[] = u"FITCDPS";

// The letter whose button a source field selects: any letter without a button of its own is
// Fixed.
QChar sourceButton(const QString &field)
{
    const QChar letter = field.isEmpty() ? QChar(u'F') : field.front();
    return QStringView(kMarkSources).contains(letter) ? letter : QChar(u'F');
}

// Edits bound to fields: each shows its field and gives it back on OK.
class FieldEdits {
public:
    explicit FieldEdits(NodeDialog &dialog) : m_dialog(dialog) {}

    QLineEdit *Add(QStringList &fields, int field, const char16_t *label, int id, bool variables = true)
    {
        QLineEdit *edit = m_dialog.AddEdit(0, label, id, fields[field], variables);
        m_edits.emplace_back(field, edit);
        return edit;
    }
    void Store(QStringList &fields) const
    {
        for (const auto &[field, edit] : m_edits)
            fields[field] = edit->text();
    }

private:
    NodeDialog &m_dialog;
    std::vector<std::pair<int, QLineEdit *>> m_edits;
};

// A combo of the names of the shape files that `pattern` finds, showing the field exactly.
QComboBox *addShapeCombo(NodeDialog &dialog, const char16_t *label, const QString &pattern, const QString &field)
{
    return dialog.AddCombo(0, label, 1008, ListFileBaseNames(MakeWorkingPath(QStringLiteral("qz")) + pattern), field);
}

// An editable sorted list showing the item that `field` begins with.
QComboBox *addListCombo(NodeDialog &dialog, const char16_t *label, int id, const QStringList &items,
                        const QString &field)
{
    const QStringList sorted = SortedItems(items);
    return dialog.AddCombo(0, label, id, sorted, MatchListItem(sorted, field));
}

QString noMarkText(const QCheckBox *check)
{
    return check->isChecked() ? QStringLiteral("Y") : QString();
}

} // namespace

MarkDialogsEditor::MarkDialogsEditor(CKavelView *jobView) : m_jobView(jobView) {}

MarkDialogsEditor::~MarkDialogsEditor() = default;

void MarkDialogsEditor::addPickButton(NodeDialog &dialog, QLineEdit *x, QLineEdit *y) const
{
    auto *button = new CAlignBtn;
    dialog.AddWidget(button);
    button->setEnabled(!m_jobView.isNull());
    QObject::connect(button, &CAlignBtn::PickPosition, &dialog, [x, y, view = m_jobView] {
        if (!view)
            return;
        // The dialog waits while the operator drags the head to the point in the job view.
        QString xText = x->text();
        QString yText = y->text();
        view->PickPoint(xText, yText);
        x->setText(xText);
        y->setText(yText);
    });
}

bool MarkDialogsEditor::EditMarkText(QStringList &fields, CKavelTree *)
{
    NodeDialog dialog(2167, QStringLiteral("Mark Text"));
    QComboBox *font = addShapeCombo(dialog, u"Font", QStringLiteral("*.qzf"), fields[TEXT_FIELD_FONT]);
    FieldEdits edits(dialog);
    edits.Add(fields, TEXT_FIELD_TEXT, u"Text", 1004);
    edits.Add(fields, TEXT_FIELD_HEIGHT, u"Height", 1006);
    edits.Add(fields, TEXT_FIELD_ASPECT, u"X Aspect", 1005);
    QLineEdit *x = edits.Add(fields, TEXT_FIELD_X, u"X", 1019);
    QLineEdit *y = edits.Add(fields, TEXT_FIELD_Y, u"Y", 1018);
    addPickButton(dialog, x, y);
    edits.Add(fields, TEXT_FIELD_W, u"W", 1016);
    edits.Add(fields, TEXT_FIELD_Z, u"Z", 1017);
    edits.Add(fields, TEXT_FIELD_ROTATE, u"Rotate", 1020);
    edits.Add(fields, TEXT_FIELD_RADIUS, u"Radius", 1028);
    QComboBox *justify = addListCombo(dialog, u"Justify", 1007, JustifyItems(), fields[TEXT_FIELD_JUSTIFY]);
    QButtonGroup *sources = dialog.AddRadios({{2156, u"Fixed"},
                                              {2157, u"Increment"},
                                              {2158, u"Date Code"},
                                              {2254, u"TCP/IP"},
                                              {2159, u"COM Port"},
                                              {2160, u"Data File"},
                                              {2161, u"Prompt"}},
                                             kTextSourceLetters, sourceButton(fields[TEXT_FIELD_SOURCE]));
    QLineEdit *format = dialog.AddEdit(2162, u"Format", 1027, fields[TEXT_FIELD_FORMAT], false);
    edits.Add(fields, TEXT_FIELD_SPACING, u"Spacing", 1021);
    QCheckBox *noMark = dialog.AddCheck(1160, u"No Mark", fields[TEXT_FIELD_NO_MARK] == u"Y");
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    edits.Store(fields);
    fields[TEXT_FIELD_FONT] = font->currentText();
    fields[TEXT_FIELD_JUSTIFY] = justify->currentText();
    fields[TEXT_FIELD_SOURCE] = NodeDialog::SelectedLetter(sources, kTextSourceLetters, u'F');
    fields[TEXT_FIELD_FORMAT] = format->text();
    fields[TEXT_FIELD_NO_MARK] = noMarkText(noMark);
    // A date-code text is the code as of the moment of OK, whatever was typed.
    if (fields[TEXT_FIELD_SOURCE] == u"T") {
        platform::UserMessages messages;
        QString code = fields[TEXT_FIELD_TEXT];
        datasources::FormatDateCode(code, fields[TEXT_FIELD_FORMAT], messages);
        fields[TEXT_FIELD_TEXT] = code;
        platform::ShowMessages(messages);
    }
    return true;
}

bool MarkDialogsEditor::EditMarkLogo(QStringList &fields, CKavelTree *)
{
    NodeDialog dialog(2232, QStringLiteral("Mark Logo"));
    QComboBox *logo = addShapeCombo(dialog, u"Logo", QStringLiteral("*.qzl"), fields[LOGO_FIELD_NAME]);
    FieldEdits edits(dialog);
    edits.Add(fields, LOGO_FIELD_HEIGHT, u"Height", 1006);
    edits.Add(fields, LOGO_FIELD_ASPECT, u"X Aspect", 1005);
    QLineEdit *x = edits.Add(fields, LOGO_FIELD_X, u"X", 1019);
    QLineEdit *y = edits.Add(fields, LOGO_FIELD_Y, u"Y", 1018);
    addPickButton(dialog, x, y);
    edits.Add(fields, LOGO_FIELD_W, u"W", 1016);
    edits.Add(fields, LOGO_FIELD_Z, u"Z", 1017);
    edits.Add(fields, LOGO_FIELD_ROTATE, u"Rotate", 1020);
    edits.Add(fields, LOGO_FIELD_RADIUS, u"Radius", 1028);
    QCheckBox *noMark = dialog.AddCheck(1160, u"No Mark", fields[LOGO_FIELD_NO_MARK] == u"Y");
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    edits.Store(fields);
    fields[LOGO_FIELD_NAME] = logo->currentText();
    fields[LOGO_FIELD_NO_MARK] = noMarkText(noMark);
    return true;
}

bool MarkDialogsEditor::EditMark2d(QStringList &fields, CKavelTree *)
{
    NodeDialog dialog(2149, QStringLiteral("Mark 2D Matrix"));
    QComboBox *size = addListCombo(dialog, u"Size", 1141, SymbolSizes(), fields[MARK2D_FIELD_SIZE]);
    QComboBox *encoding = addListCombo(dialog, u"Encoding", 1142, EncodingItems(), fields[MARK2D_FIELD_ENCODING]);
    FieldEdits edits(dialog);
    edits.Add(fields, MARK2D_FIELD_TEXT, u"Text", 1004);
    edits.Add(fields, MARK2D_FIELD_PITCH, u"Dot Pitch", 1143);
    edits.Add(fields, MARK2D_FIELD_DOT_SIZE, u"Dot Size", 1144);
    QLineEdit *x = edits.Add(fields, MARK2D_FIELD_X, u"X", 1019);
    QLineEdit *y = edits.Add(fields, MARK2D_FIELD_Y, u"Y", 1018);
    addPickButton(dialog, x, y);
    edits.Add(fields, MARK2D_FIELD_W, u"W", 1016);
    edits.Add(fields, MARK2D_FIELD_Z, u"Z", 1017);
    edits.Add(fields, MARK2D_FIELD_ROTATE, u"Rotate", 1020);
    QButtonGroup *sources = dialog.AddRadios({{2156, u"Fixed"},
                                              {2157, u"Increment"},
                                              {2158, u"Date Code"},
                                              {2159, u"COM Port"},
                                              {2160, u"Data File"},
                                              {2161, u"Prompt"},
                                              {2254, u"TCP/IP"}},
                                             k2dSourceLetters, sourceButton(fields[MARK2D_FIELD_SOURCE]));
    QLineEdit *format = dialog.AddEdit(2162, u"Format", 1027, fields[MARK2D_FIELD_FORMAT], false);
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    edits.Store(fields);
    fields[MARK2D_FIELD_SIZE] = size->currentText();
    fields[MARK2D_FIELD_ENCODING] = encoding->currentText();
    fields[MARK2D_FIELD_SOURCE] = NodeDialog::SelectedLetter(sources, k2dSourceLetters, u'F');
    fields[MARK2D_FIELD_FORMAT] = format->text();
    return true;
}

bool MarkDialogsEditor::EditPathThru(QStringList &fields, CKavelTree *)
{
    NodeDialog dialog(2184, QStringLiteral("Path Thru"));
    FieldEdits edits(dialog);
    QLineEdit *x = edits.Add(fields, PATH_FIELD_X, u"X", 1018);
    QLineEdit *y = edits.Add(fields, PATH_FIELD_Y, u"Y", 1015);
    addPickButton(dialog, x, y);
    edits.Add(fields, PATH_FIELD_W, u"W", 1017);
    edits.Add(fields, PATH_FIELD_Z, u"Z", 1016);
    dialog.Finish();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    edits.Store(fields);
    return true;
}

} // namespace geometry::ui
