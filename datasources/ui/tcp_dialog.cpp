/*
 * Builds the TCP/IP dialog from a TcpPortSettings and reads the edited values back in Settings.
 * Each control is tagged with its control id, and the labels and caption with text ids, before the
 * dialog goes through TranslateDialog. The host name edit is enabled only while Client is chosen,
 * both at the start and on each click of the Client/Host pair.
 */
#include "datasources/ui/tcp_dialog.h"

#include "model/language.h"
#include "model/ui/language_ui.h"
#include "model/ui/node_dialog_parts.h"
#include "platform/ui/control_id.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace datasources::ui {

namespace {

// The dialog's own texts, by their text ids: its caption and its two labels, static texts
// (control id -1) that no control id names a text for.
constexpr int kCaptionText = 254;
constexpr int kHostNameText = 363;
constexpr int kPortText = 364;

QLabel *label(const QString &text, int textId, QWidget *dialog)
{
    auto *control = new QLabel(text, dialog);
    // Id -1 marks a static text; the text id property names the language text it shows.
    control->setProperty(platform::kIdProperty, -1);
    control->setProperty(model::kTextIdProperty, textId);
    return control;
}

// Two radio buttons in one exclusive group on `row`, in columns 0 and 1, with the one whose id
// equals `checked` checked. The group's ids are the control ids.
QButtonGroup *pair(int firstId, const char16_t *first, int secondId, const char16_t *second, int checked,
                   QGridLayout *layout, int row, QWidget *dialog)
{
    auto *group = new QButtonGroup(dialog);
    int column = 0;
    for (const auto &[id, text] : {std::pair{firstId, first}, std::pair{secondId, second}}) {
        auto *button = new QRadioButton(QString::fromUtf16(text), dialog);
        button->setProperty(platform::kIdProperty, id);
        button->setChecked(id == checked);
        group->addButton(button, id);
        layout->addWidget(button, row, column++);
    }
    return group;
}

} // namespace

CTcpDlg::CTcpDlg(const TcpPortSettings &settings, QWidget *parent)
    : QDialog(parent), m_hostName(new QLineEdit(settings.hostName, this)), m_port(new QSpinBox(this))
{
    setWindowTitle(QStringLiteral("TCP/IP"));
    setProperty(model::kTextIdProperty, kCaptionText);
    m_hostName->setProperty(platform::kIdProperty, kHostNameId);
    m_port->setProperty(platform::kIdProperty, kPortId);
    m_port->setRange(0, 65535);
    // quint16 turns a negative stored port back into its 0 to 65535 value; for example, -1 becomes
    // 65535.
    m_port->setValue(quint16(settings.port));
    auto *layout = new QGridLayout(this);
    layout->addWidget(label(QStringLiteral("Host name or ip address"), kHostNameText, this), 0, 0, 1, 2);
    layout->addWidget(m_hostName, 1, 0, 1, 2);
    layout->addWidget(label(QStringLiteral("Port"), kPortText, this), 2, 0);
    layout->addWidget(m_port, 2, 1);
    // Any host value above 0 selects Host; otherwise Client is selected.
    m_end = pair(kClientId, u"Client", kHostId, u"Host", settings.host > 0 ? kHostId : kClientId, layout, 3, this);
    // Any nonzero ascii value selects Ascii.
    m_text = pair(kAsciiId, u"Ascii", kUnicodeId, u"Unicode", settings.ascii != 0 ? kAsciiId : kUnicodeId, layout, 4,
                  this);
    model::ui::AddOkCancel(this, layout, 5, 2);
    m_hostName->setEnabled(settings.host == 0);
    connect(m_end, &QButtonGroup::idClicked, this, [this](int id) { m_hostName->setEnabled(id == kClientId); });
    model::TranslateDialog(model::g_language, this, kTemplateId);
}

TcpPortSettings CTcpDlg::Settings() const
{
    TcpPortSettings settings;
    settings.hostName = m_hostName->text();
    // Going through quint16 into int16 reverses the constructor's conversion, so 40000 is stored
    // as -25536.
    settings.port = std::int16_t(quint16(m_port->value()));
    // Host and ascii are written back only as 1 or 0.
    settings.host = m_end->checkedId() == kHostId ? 1 : 0;
    settings.ascii = m_text->checkedId() == kAsciiId ? 1 : 0;
    return settings;
}

} // namespace datasources::ui
