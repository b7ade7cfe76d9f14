#include "platform/ui/qt_user_dialogs.h"

#include "platform/ui/alert_dialog.h"
#include "platform/worker_stop.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

#include <memory>
#include <stop_token>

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
    default: return IDCANCEL;
    }
}

} // namespace

int QtUserDialogs::showAndWait(std::function<QDialog *(QWidget *parent)> make,
                               std::function<int(QDialog *, int result)> answer)
{
    const bool fromUiThread = m_bridge.OnUiThread();
    QPointer<QWidget> parent = m_mainWindow;
    // A worker whose machine closes stops waiting at once; its dialog then closes too.
    const std::stop_token stop = WorkerStopToken();
    const std::optional<int> result = m_bridge.SendAsync<int>(
        stop, [=](UiBridge::Reply<int> reply) {
            QDialog *dialog = make(parent.data());
            // The UI thread's own dialog blocks the main window; a worker's blocks only
            // the worker, which is waiting for it.
            dialog->setWindowModality(fromUiThread ? Qt::WindowModal : Qt::NonModal);
            // Lives as long as the dialog's connection below; runs on the stopping thread,
            // so it only queues the close for the UI thread.
            auto closeOnStop = std::make_shared<std::stop_callback<std::function<void()>>>(
                stop, [guarded = QPointer<QDialog>(dialog)] {
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [guarded] {
                            if (guarded)
                                guarded->reject();
                        },
                        Qt::QueuedConnection);
                });
            QObject::connect(dialog, &QDialog::finished, dialog,
                             [dialog, reply, answer, closeOnStop](int r) {
                                 reply(answer(dialog, r));
                                 dialog->deleteLater();
                             });
            dialog->show();
        });
    return result.value_or(IDCANCEL);
}

int QtUserDialogs::messageBox(const QString &text, MessageButtons buttons, MessageIcon icon)
{
    return showAndWait(
        [=](QWidget *parent) -> QDialog * {
            auto *box = new QMessageBox(standardIcon(icon), QCoreApplication::applicationName(),
                                        text, standardButtons(buttons), parent);
            box->setTextFormat(Qt::PlainText);
            return box;
        },
        [](QDialog *dialog, int) {
            auto *box = static_cast<QMessageBox *>(dialog);
            return box->clickedButton() ? answerOf(box->standardButton(box->clickedButton()))
                                        : IDCANCEL;
        });
}

int QtUserDialogs::alertBox(const QString &caption, const QString &text)
{
    return showAndWait(
        [=](QWidget *parent) -> QDialog * { return new CMessage(caption, text, parent); },
        [](QDialog *, int result) { return result; });
}

} // namespace platform
