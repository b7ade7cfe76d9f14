#include "machine/ui/count_dialog.h"

#include "model/language.h"
#include "model/ui/language_ui.h"
#include "platform/worker_stop.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace machine {

CCountDlg::CCountDlg(int count, QWidget *parent)
    : QDialog(parent), m_nCount(count), m_edit(new QLineEdit(QString::number(count), this))
{
    setWindowTitle(QStringLiteral("Quanity"));
    auto *label = new QLabel(QStringLiteral("Quanity"), this);
    label->setProperty("kavelId", kTemplateId);
    label->setBuddy(m_edit);
    m_edit->setProperty("kavelId", kEditId);
    m_edit->selectAll();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setProperty("kavelId", 1);
    buttons->button(QDialogButtonBox::Cancel)->setProperty("kavelId", 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    model::TranslateDialog(model::g_language, this, kTemplateId);
}

void CCountDlg::accept()
{
    bool ok = false;
    const int count = QLocale::c().toInt(m_edit->text().trimmed(), &ok);
    if (!ok) {
        m_edit->setFocus();
        m_edit->selectAll();
        return;
    }
    m_nCount = count;
    QDialog::accept();
}

std::optional<int> QtCountPrompt::AskCount(int initial)
{
    const bool fromUiThread = m_bridge.OnUiThread();
    QPointer<QWidget> parent = m_mainWindow;
    const std::stop_token stop = platform::WorkerStopToken();
    const std::optional<int> answer =
        m_bridge.SendAsync<int>(stop, [=](platform::UiBridge::Reply<int> reply) {
            auto *dialog = new CCountDlg(initial, parent.data());
            dialog->setWindowModality(fromUiThread ? Qt::WindowModal : Qt::NonModal);
            // Closes the dialog unanswered when the asking machine closes; runs on the
            // stopping thread, so it only queues the close.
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
            QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply, closeOnStop](int result) {
                if (result == QDialog::Accepted)
                    reply(dialog->Count());
                dialog->deleteLater();
            });
            dialog->show();
        });
    return answer;
}

} // namespace machine
