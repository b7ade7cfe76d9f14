/*
 * Provides the "Get LCD" dialog, whose edit passes each keystroke to the machine's LCD through
 * LcdTyping and then redraws itself from LcdTyping's typed text. The dialog lays out the caller's
 * prompt, the edit and OK/Cancel, relabels itself from the language table and then puts the prompt
 * back. Answer reads the edit only after OK.
 */
#include "machine/ui/lcd_dialog.h"

#include "model/language.h"
#include "model/ui/dialog_buttons.h"
#include "model/ui/language_ui.h"
#include "platform/ui/control_id.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace machine {

CLcdEdit::CLcdEdit(CMachineBase &machine, int maxChars, QWidget *parent)
    : QLineEdit(parent), m_typing(machine, maxChars)
{
    setProperty(platform::kIdProperty, kControlId);
}

void CLcdEdit::keyPressEvent(QKeyEvent *event)
{
    // Return, Enter and Escape go to the base edit so that the dialog's default button and Cancel
    // still work; they never reach the LCD.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Escape) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Zero means no character to send. A key without a single-character text, such as Shift alone,
    // sends nothing, but the edit is still redrawn below.
    char16_t c = 0;
    if (event->key() == Qt::Key_Backspace)
        c = u'\b';
    else if (event->text().size() == 1)
        c = event->text().at(0).unicode();
    else if (event->key() == Qt::Key_Tab)
        c = u'\t';
    if (c != 0)
        m_typing.OnChar(c);
    // The edit shows exactly what reached the LCD, with the caret at its end.
    setText(m_typing.Typed());
    setCursorPosition(int(text().size()));
    event->accept();
}

void CLcdEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The base handler may place the caret elsewhere; moving it to the end keeps new typing after
    // what was already sent.
    setCursorPosition(int(text().size()));
}

CLcdDlg::CLcdDlg(CMachineBase &machine, int maxChars, const QString &prompt, QWidget *parent)
    : QDialog(parent), m_edit(new CLcdEdit(machine, maxChars, this))
{
    setWindowTitle(QStringLiteral("Get LCD"));
    setProperty(model::kTextIdProperty, kCaptionText);
    auto *label = new QLabel(prompt, this);
    label->setProperty(platform::kIdProperty, 2161);
    auto *buttons = model::ui::OkCancelButtons(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    model::TranslateDialog(model::g_language, this, kTemplateId);
    // The relabelling gives the prompt's place the word "Prompt"; the caller's question is what
    // the operator must read.
    if (!prompt.isEmpty())
        label->setText(prompt);
}

QString CLcdDlg::Answer() const
{
    // After Cancel or a closed window this is empty, even though keys typed meanwhile have already
    // reached the LCD.
    return result() == QDialog::Accepted ? m_edit->Typed() : QString();
}

} // namespace machine
