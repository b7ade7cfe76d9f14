#include "platform/ui/alert_dialog.h"

#include "platform/ui/control_id.h"
#include "platform/user_dialogs.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace platform {

CMessage::CMessage(const QString &caption, const QString &text, QWidget *parent)
    : QMessageBox(parent), m_strCaption(caption), m_strText(text)
{
    setWindowTitle(QStringLiteral("Alert ") + m_strCaption);
    setIcon(QMessageBox::Warning);
    setTextFormat(Qt::PlainText); // the text is data, never markup
    setText(m_strText);
    // The box's own icon and text labels carry the alert's control ids.
    if (auto *icon = findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setProperty(kIdProperty, 149);
    if (auto *message = findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        message->setProperty(kIdProperty, 1098);

    QPushButton *ignore = addButton(QStringLiteral("&Ignore"), QMessageBox::AcceptRole);
    ignore->setProperty(kIdProperty, int(IDIGNORE));
    QPushButton *abort = addButton(QStringLiteral("&Abort"), QMessageBox::RejectRole);
    abort->setProperty(kIdProperty, int(IDABORT));
    setDefaultButton(ignore);
}

int CMessage::Answer() const
{
    if (const QAbstractButton *clicked = clickedButton())
        return clicked->property(kIdProperty).toInt();
    return result();
}

void CMessage::reject()
{
    done(IDCANCEL);
}

void CMessage::keyPressEvent(QKeyEvent *event)
{
    // Escape is no button's answer: the box would take Abort for it.
    if (event->matches(QKeySequence::Cancel)) {
        reject();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

void CMessage::closeEvent(QCloseEvent *event)
{
    // The close box is no button's answer either: the dialog's own close rejects.
    QDialog::closeEvent(event);
}

} // namespace platform
