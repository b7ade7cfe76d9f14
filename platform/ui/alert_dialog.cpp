#include "platform/ui/alert_dialog.h"

#include "platform/ui/control_id.h"
#include "platform/user_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace platform {

CMessage::CMessage(const QString &caption, const QString &text, QWidget *parent)
    : QDialog(parent), m_strCaption(caption), m_strText(text)
{
    setWindowTitle(QStringLiteral("Alert ") + m_strCaption);

    auto *icon = new QLabel;
    icon->setProperty(platform::kIdProperty, 149);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size));

    auto *message = new QLabel;
    message->setProperty(platform::kIdProperty, 1098);
    message->setTextFormat(Qt::PlainText); // the text is data, never markup
    message->setWordWrap(true);
    message->setText(m_strText);

    auto *ignore = new QPushButton(QStringLiteral("&Ignore"));
    ignore->setProperty(platform::kIdProperty, int(IDIGNORE));
    auto *abort = new QPushButton(QStringLiteral("&Abort"));
    abort->setProperty(platform::kIdProperty, int(IDABORT));

    auto *body = new QHBoxLayout;
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addWidget(message, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ignore);
    buttons->addWidget(abort);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addLayout(buttons);

    ignore->setDefault(true);
    ignore->setFocus();
    connect(ignore, &QPushButton::clicked, this, [this] { done(IDIGNORE); });
    connect(abort, &QPushButton::clicked, this, [this] { done(IDABORT); });
}

void CMessage::reject()
{
    done(IDCANCEL);
}

} // namespace platform
