/*
 * Provides the edit dialogs of the Mark Text, Mark Logo, Mark 2D Matrix and Path Thru nodes, and
 * the editor that runs them over a node's parameter fields. Each dialog constructor adds its
 * controls in a fixed order, binding plain edits to field indexes through AddFieldEdit, and ends
 * with Finish. Store then writes the bound edits back in one pass and the combos, radio buttons
 * and checks one by one. The align button beside X and Y hands their texts to the job view's
 * PickPoint and puts the point reached back into the edits. The editor runs a dialog modally and
 * stores fields only on OK.
 */
#include "geometry/ui/mark_dialogs.h"

#include "datasources/date_code.h"
#include "geometry/ui/align_button.h"
#include "geometry/ui/kavel_view.h"
#include "model/file_base_names.h"
#include "model/mark_fields.h"
#include "model/working_path.h"
#include "platform/user_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace geometry::ui {

using model::ui::NodeDialog;
using namespace model;

namespace {

// The source buttons in the order the dialogs list them, with their letters.
constexpr char16_t kTextSourceLetters[] = u"FITSCDP";
// Both tables give each source the same letter and differ only in button order: S belongs to
// TCP/IP, the fourth button in the text dialog and the last in the 2D dialog. Each table must
// follow its AddRadios list entry by entry.
constexpr char16_t k2dSourceLetters[] = u"FITCDPS";

// The letter whose button a source field selects: any letter without a button of its own is
// Fixed.
QChar sourceButton(const QString &field)
{
    // Only the first character of the field counts, so "T" and "T123" both select the same button.
    const QChar letter = field.isEmpty() ? QChar(u'F') : field.front();
    // A letter outside kMarkSources falls back to Fixed, as does an empty field.
    return QStringView(kMarkSources).contains(letter) ? letter : QChar(u'F');
}

// A combo of the names of the shape files that `pattern` finds, showing the field exactly.
QComboBox *addShapeCombo(NodeDialog &dialog, const char16_t *label, const QString &pattern, const QString &field)
{
    // The pattern is appended straight to the working path, so the Font and Logo combos list
    // different files: "*.qzf" for fonts and "*.qzl" for logos.
    return dialog.AddCombo(0, label, 1008, ListFileBaseNames(MakeWorkingPath(QStringLiteral("qz")) + pattern), field);
}

// An editable sorted list showing the item that `field` begins with.
QComboBox *addListCombo(NodeDialog &dialog, const char16_t *label, int id, const QStringList &items,
                        const QString &field)
{
    // The field is matched against the sorted list, the same one the combo shows.
    const QStringList sorted = SortedItems(items);
    return dialog.AddCombo(0, label, id, sorted, MatchListItem(sorted, field));
}

// The constructors test for exactly "Y", so any other stored text reopens the dialog unchecked,
// and Store then writes it back as empty.
QString noMarkText(const QCheckBox *check)
{
    return check->isChecked() ? QStringLiteral("Y") : QString();
}

} // namespace

MarkFieldDialog::MarkFieldDialog(int templateId, const QString &caption, CKavelView *jobView)
    : NodeDialog(templateId, caption), m_jobView(jobView)
{
}

QLineEdit *MarkFieldDialog::AddFieldEdit(const QStringList &fields, int field, const char16_t *label, int id)
{
    // `fields` must have an entry at `field`; the index is kept with the edit so that StoreEdits
    // writes to the same entry it was read from.
    QLineEdit *edit = AddEdit(0, label, id, fields[field], true);
    m_edits.emplace_back(field, edit);
    return edit;
}

void MarkFieldDialog::AddPickButton(QLineEdit *x, QLineEdit *y)
{
    auto *button = new CAlignBtn;
    AddWidget(button);
    // The button is enabled only when a view was given. The lambda checks the view again because
    // the QPointer turns null if the view is destroyed while the dialog is open.
    button->setEnabled(!m_jobView.isNull());
    QObject::connect(button, &CAlignBtn::PickPosition, this, [x, y, view = m_jobView] {
        if (!view)
            return;
        // The dialog waits while the operator drags the head to the point in the job view.
        QString xText = x->text();
        // PickPoint works on copies. When no drag can start, they keep the texts the edits already
        // held, so writing them back changes nothing.
        QString yText = y->text();
        view->PickPoint(xText, yText);
        x->setText(xText);
        y->setText(yText);
    });
}

void MarkFieldDialog::StoreEdits(QStringList &fields) const
{
    // Only edits added through AddFieldEdit are written here. Each dialog's Store writes its other
    // controls itself.
    for (const auto &[field, edit] : m_edits)
        fields[field] = edit->text();
}

CMarkTextDlg::CMarkTextDlg(const QStringList &fields, CKavelView *jobView)
    : MarkFieldDialog(2167, QStringLiteral("Mark Text"), jobView)
{
    m_fontName = addShapeCombo(*this, u"Font", QStringLiteral("*.qzf"), fields[TEXT_FIELD_FONT]);
    AddFieldEdit(fields, TEXT_FIELD_TEXT, u"Text", 1004);
    AddFieldEdit(fields, TEXT_FIELD_HEIGHT, u"Height", 1006);
    AddFieldEdit(fields, TEXT_FIELD_ASPECT, u"X Aspect", 1005);
    QLineEdit *x = AddFieldEdit(fields, TEXT_FIELD_X, u"X", 1019);
    QLineEdit *y = AddFieldEdit(fields, TEXT_FIELD_Y, u"Y", 1018);
    AddPickButton(x, y);
    AddFieldEdit(fields, TEXT_FIELD_W, u"W", 1016);
    AddFieldEdit(fields, TEXT_FIELD_Z, u"Z", 1017);
    AddFieldEdit(fields, TEXT_FIELD_ROTATE, u"Rotate", 1020);
    AddFieldEdit(fields, TEXT_FIELD_RADIUS, u"Radius", 1028);
    m_justify = addListCombo(*this, u"Justify", 1007, JustifyItems(), fields[TEXT_FIELD_JUSTIFY]);
    // The button order here must match kTextSourceLetters letter by letter. SelectedLetter maps
    // the checked button back through the same table.
    m_sources = AddRadios({{2156, u"Fixed"},
                           {2157, u"Increment"},
                           {2158, u"Date Code"},
                           {2254, u"TCP/IP"},
                           {2159, u"COM Port"},
                           {2160, u"Data File"},
                           {2161, u"Prompt"}},
                          kTextSourceLetters, sourceButton(fields[TEXT_FIELD_SOURCE]));
    // Format is added with AddEdit rather than AddFieldEdit, so StoreEdits skips it and Store
    // copies its text explicitly.
    m_format = AddEdit(2162, u"Format", 1027, fields[TEXT_FIELD_FORMAT], false);
    AddFieldEdit(fields, TEXT_FIELD_SPACING, u"Spacing", 1021);
    m_noMark = AddCheck(1160, u"No Mark", fields[TEXT_FIELD_NO_MARK] == u"Y");
    Finish();
}

void CMarkTextDlg::Store(QStringList &fields) const
{
    StoreEdits(fields);
    fields[TEXT_FIELD_FONT] = m_fontName->currentText();
    fields[TEXT_FIELD_JUSTIFY] = m_justify->currentText();
    // With no button checked, the source is stored as F (Fixed).
    fields[TEXT_FIELD_SOURCE] = NodeDialog::SelectedLetter(m_sources, kTextSourceLetters, u'F');
    fields[TEXT_FIELD_FORMAT] = m_format->text();
    fields[TEXT_FIELD_NO_MARK] = noMarkText(m_noMark);
}

CMarkLogoDlg::CMarkLogoDlg(const QStringList &fields, CKavelView *jobView)
    : MarkFieldDialog(2232, QStringLiteral("Mark Logo"), jobView)
{
    m_logoName = addShapeCombo(*this, u"Logo", QStringLiteral("*.qzl"), fields[LOGO_FIELD_NAME]);
    AddFieldEdit(fields, LOGO_FIELD_HEIGHT, u"Height", 1006);
    AddFieldEdit(fields, LOGO_FIELD_ASPECT, u"X Aspect", 1005);
    QLineEdit *x = AddFieldEdit(fields, LOGO_FIELD_X, u"X", 1019);
    QLineEdit *y = AddFieldEdit(fields, LOGO_FIELD_Y, u"Y", 1018);
    AddPickButton(x, y);
    AddFieldEdit(fields, LOGO_FIELD_W, u"W", 1016);
    AddFieldEdit(fields, LOGO_FIELD_Z, u"Z", 1017);
    AddFieldEdit(fields, LOGO_FIELD_ROTATE, u"Rotate", 1020);
    AddFieldEdit(fields, LOGO_FIELD_RADIUS, u"Radius", 1028);
    m_noMark = AddCheck(1160, u"No Mark", fields[LOGO_FIELD_NO_MARK] == u"Y");
    Finish();
}

void CMarkLogoDlg::Store(QStringList &fields) const
{
    StoreEdits(fields);
    fields[LOGO_FIELD_NAME] = m_logoName->currentText();
    fields[LOGO_FIELD_NO_MARK] = noMarkText(m_noMark);
}

CMark2dDlg::CMark2dDlg(const QStringList &fields, CKavelView *jobView)
    : MarkFieldDialog(2149, QStringLiteral("Mark 2D Matrix"), jobView)
{
    m_size = addListCombo(*this, u"Size", 1141, SymbolSizes(), fields[MARK2D_FIELD_SIZE]);
    m_encoding = addListCombo(*this, u"Encoding", 1142, EncodingItems(), fields[MARK2D_FIELD_ENCODING]);
    AddFieldEdit(fields, MARK2D_FIELD_TEXT, u"Text", 1004);
    AddFieldEdit(fields, MARK2D_FIELD_PITCH, u"Dot Pitch", 1143);
    AddFieldEdit(fields, MARK2D_FIELD_DOT_SIZE, u"Dot Size", 1144);
    QLineEdit *x = AddFieldEdit(fields, MARK2D_FIELD_X, u"X", 1019);
    QLineEdit *y = AddFieldEdit(fields, MARK2D_FIELD_Y, u"Y", 1018);
    AddPickButton(x, y);
    AddFieldEdit(fields, MARK2D_FIELD_W, u"W", 1016);
    AddFieldEdit(fields, MARK2D_FIELD_Z, u"Z", 1017);
    AddFieldEdit(fields, MARK2D_FIELD_ROTATE, u"Rotate", 1020);
    // This list follows k2dSourceLetters, which puts TCP/IP last. Reordering either side swaps the
    // stored letters.
    m_sources = AddRadios({{2156, u"Fixed"},
                           {2157, u"Increment"},
                           {2158, u"Date Code"},
                           {2159, u"COM Port"},
                           {2160, u"Data File"},
                           {2161, u"Prompt"},
                           {2254, u"TCP/IP"}},
                          k2dSourceLetters, sourceButton(fields[MARK2D_FIELD_SOURCE]));
    // As in the text dialog, Format is stored by hand in Store.
    m_format = AddEdit(2162, u"Format", 1027, fields[MARK2D_FIELD_FORMAT], false);
    Finish();
}

void CMark2dDlg::Store(QStringList &fields) const
{
    StoreEdits(fields);
    fields[MARK2D_FIELD_SIZE] = m_size->currentText();
    fields[MARK2D_FIELD_ENCODING] = m_encoding->currentText();
    fields[MARK2D_FIELD_SOURCE] = NodeDialog::SelectedLetter(m_sources, k2dSourceLetters, u'F');
    fields[MARK2D_FIELD_FORMAT] = m_format->text();
}

CPathThruDlg::CPathThruDlg(const QStringList &fields, CKavelView *jobView)
    : MarkFieldDialog(2184, QStringLiteral("Path Thru"), jobView)
{
    QLineEdit *x = AddFieldEdit(fields, PATH_FIELD_X, u"X", 1018);
    QLineEdit *y = AddFieldEdit(fields, PATH_FIELD_Y, u"Y", 1015);
    AddPickButton(x, y);
    AddFieldEdit(fields, PATH_FIELD_W, u"W", 1017);
    AddFieldEdit(fields, PATH_FIELD_Z, u"Z", 1016);
    Finish();
}

void CPathThruDlg::Store(QStringList &fields) const
{
    // Path Thru has only bound edits, so storing them is the whole job.
    StoreEdits(fields);
}

MarkDialogsEditor::MarkDialogsEditor(CKavelView *jobView) : m_jobView(jobView) {}

MarkDialogsEditor::~MarkDialogsEditor() = default;

namespace {

// Runs `Dialog` on `fields`; on OK the edited fields are stored back.
template <class Dialog>
bool runDialog(QStringList &fields, CKavelView *jobView)
{
    Dialog dialog(fields, jobView);
    // On Cancel, `fields` are left untouched, since Store runs only after an accepted dialog.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.Store(fields);
    return true;
}

} // namespace

bool MarkDialogsEditor::EditMarkText(QStringList &fields, CKavelTree *)
{
    // `fields` already holds the stored edits here, so the source and format tested below are the
    // ones just chosen.
    if (!runDialog<CMarkTextDlg>(fields, m_jobView))
        return false;
    // A date-code text is the code as of the moment of OK, whatever was typed.
    if (fields[TEXT_FIELD_SOURCE] == u"T") {
        platform::UserMessages messages;
        // The formatter starts from the dialog's text and rewrites it in place. Whatever it
        // reports is collected and shown only after the result has been written into the text
        // field.
        QString code = fields[TEXT_FIELD_TEXT];
        datasources::FormatDateCode(code, fields[TEXT_FIELD_FORMAT], messages);
        fields[TEXT_FIELD_TEXT] = code;
        platform::ShowMessages(messages);
    }
    return true;
}

bool MarkDialogsEditor::EditMarkLogo(QStringList &fields, CKavelTree *)
{
    return runDialog<CMarkLogoDlg>(fields, m_jobView);
}

bool MarkDialogsEditor::EditMark2d(QStringList &fields, CKavelTree *)
{
    return runDialog<CMark2dDlg>(fields, m_jobView);
}

bool MarkDialogsEditor::EditPathThru(QStringList &fields, CKavelTree *)
{
    return runDialog<CPathThruDlg>(fields, m_jobView);
}

} // namespace geometry::ui
