/*
 * Builds the operator's message boxes and alerts and hands them to AskInDialog, which shows them
 * on the bridge's UI thread and waits. A message box maps the caller's buttons and icon to
 * QMessageBox's own and turns the clicked standard button into an ID answer. An alert is a
 * CMessage, whose answer is its own.
 */
#include "platform/ui/qt_user_dialogs.h"

#include "platform/ui/alert_dialog.h"
#include "platform/ui/ask_in_dialog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

#include <optional>
#include <utility>

namespace platform {

namespace {

QMessageBox::StandardButtons standardButtons(MessageButtons buttons)
{
    switch (buttons) {
    case MessageButtons::Ok: return QMessageBox::Ok;
    case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    // Values outside the enumerators fall back to a single Ok.
    return QMessageBox::Ok;
}

QMessageBox::Icon standardIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

int answerOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Retry: return IDRETRY;
    // Cancel, and any button without its own ID answer, counts as IDCANCEL.
    default: return IDCANCEL;
    }
}

} // namespace

int QtUserDialogs::showAndWait(std::function<QDialog *(QWidget *parent)> make,
                               std::function<int(QDialog *, int result)> answer)
{
    const std::optional<int> result = AskInDialog<int>(
        m_bridge, m_mainWindow, std::move(make),
        [answer = std::move(answer)](QDialog *dialog, int r) -> std::optional<int> { return answer(dialog, r); });
    // IDCANCEL when no answer arrives, for example when a worker's stop token ends the wait.
    return result.value_or(IDCANCEL);
}

int QtUserDialogs::messageBox(const QString &text, MessageButtons buttons, MessageIcon icon)
{
    return showAndWait(
        [=, buttonText = m_buttonText](QWidget *parent) -> QDialog * {
            auto *box = new QMessageBox(standardIcon(icon), QCoreApplication::applicationName(),
                                        text, standardButtons(buttons), parent);
            box->setTextFormat(Qt::PlainText);
            // Each button is relabelled through its answer: Yes asks buttonText(IDYES), and an
            // empty label keeps the toolkit's word.
            if (buttonText)
                for (QAbstractButton *button : box->buttons())
                    if (const QString label = buttonText(answerOf(box->standardButton(button))); !label.isEmpty())
                        button->setText(label);
            return box;
        },
        [](QDialog *dialog, int) {
            auto *box = static_cast<QMessageBox *>(dialog);
            // The dialog's result code is ignored; the clicked button decides. A box closed
            // without a click, such as one rejected on stop, answers IDCANCEL.
            return box->clickedButton() ? answerOf(box->standardButton(box->clickedButton()))
                                        : IDCANCEL;
        });
}

int QtUserDialogs::alertBox(const QString &caption, const QString &text)
{
    return showAndWait(
        [=](QWidget *parent) -> QDialog * { return new CMessage(caption, text, parent); },
        [](QDialog *dialog, int) { return static_cast<CMessage *>(dialog)->Answer(); });
}

} // namespace platform
