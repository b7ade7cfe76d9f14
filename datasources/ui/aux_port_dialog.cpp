/*
 * Builds the Aux Port dialog from a copy of the port settings and reads the edited settings back.
 * The constructor fills the port and baud lists and makes radio groups for data length and parity
 * and checkboxes for RTS, DTR and echo, tagging each control with its id. It then lays them out in
 * a grid and finishes the dialog through the shared node-dialog helpers. Settings starts from the
 * stored copy and overwrites a field only when its control has a selection, so a stored value that
 * no item or button can show passes through unchanged.
 */
#include "datasources/ui/aux_port_dialog.h"

#include "model/ui/node_dialog_parts.h"
#include "platform/ui/control_id.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

namespace datasources::ui {

namespace {

// The item index is the port number: index 0 is "(None)" and index n is COM n, so a stored port of
// 3 selects "COM3".
constexpr int kPortItems = 10; // "(None)" and COM1 to COM9

QComboBox *comboBox(int id, QWidget *dialog)
{
    auto *combo = new QComboBox(dialog);
    combo->setProperty(platform::kIdProperty, id);
    return combo;
}

QCheckBox *onBox(int id, bool on, QWidget *dialog)
{
    auto *box = new QCheckBox(QStringLiteral("On"), dialog);
    box->setProperty(platform::kIdProperty, id);
    box->setChecked(on);
    return box;
}

// Radio buttons in one row, the button of index i having ids[i]; the one of `index` checked.
QButtonGroup *radios(std::initializer_list<std::pair<int, const char16_t *>> buttons, int index,
                     QGridLayout *layout, int row, QWidget *dialog)
{
    auto *group = new QButtonGroup(dialog);
    auto *line = new QHBoxLayout;
    int i = 0;
    for (const auto &[id, text] : buttons) {
        auto *button = new QRadioButton(QString::fromUtf16(text), dialog);
        button->setProperty(platform::kIdProperty, id);
        // An index that matches no button checks none: a stored length of 9 gives index 2 of two
        // buttons, checkedId() is then -1 and Settings keeps the stored length.
        button->setChecked(i == index);
        // The group id is the button's position, not its control id, so Settings turns it straight
        // back into a value.
        group->addButton(button, i++);
        line->addWidget(button);
    }
    layout->addLayout(line, row, 1);
    return group;
}

} // namespace

CAuxPortDlg::CAuxPortDlg(const AuxPortSettings &settings, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_port(comboBox(kPortId, this)), m_baud(comboBox(kBaudId, this)),
      m_rts(onBox(kRtsId, settings.rts != 0, this)), m_dtr(onBox(kDtrId, settings.dtr != 0, this)),
      m_echo(onBox(kEchoId, settings.echo != 0, this))
{
    setWindowTitle(QStringLiteral("Aux Port"));
    auto *layout = new QGridLayout(this);
    m_port->addItem(QStringLiteral("(None)"));
    for (int port = 1; port < kPortItems; ++port)
        m_port->addItem(AuxPortName(port));
    // A port outside 0 to 9 selects no item (index -1), which Settings reads as keeping the stored
    // port.
    m_port->setCurrentIndex(settings.port >= 0 && settings.port < kPortItems ? settings.port : -1);
    // The rates stay in index order: the index is what the profile keeps.
    for (int rate : kAuxBaudRates)
        m_baud->addItem(QString::number(rate));
    // The same rule as for the port: an unknown rate index shows nothing and is kept.
    m_baud->setCurrentIndex(settings.baud >= 0 && settings.baud < int(kAuxBaudRates.size()) ? settings.baud : -1);

    layout->addWidget(model::ui::NodeDialogLabel(u"Port", 2246, this), 0, 0);
    layout->addWidget(m_port, 0, 1);
    layout->addWidget(model::ui::NodeDialogLabel(u"Baud", 2247, this), 1, 0);
    layout->addWidget(m_baud, 1, 1);
    layout->addWidget(model::ui::NodeDialogLabel(u"Length", 2248, this), 2, 0);
    // Length 7 maps to button 0 and length 8 to button 1.
    m_length = radios({{kLength7Id, u"7"}, {kLength8Id, u"8"}}, settings.length - 7, layout, 2, this);
    layout->addWidget(model::ui::NodeDialogLabel(u"Parity", 2253, this), 3, 0);
    // The parity value is the button index: 0 None, 1 Odd, 2 Even.
    m_parity = radios({{kParityNoneId, u"None"}, {kParityOddId, u"Odd"}, {kParityEvenId, u"Even"}},
                      settings.parity, layout, 3, this);
    layout->addWidget(model::ui::NodeDialogLabel(u"RTS", 2250, this), 4, 0);
    layout->addWidget(m_rts, 4, 1);
    layout->addWidget(model::ui::NodeDialogLabel(u"DTR", 2251, this), 5, 0);
    layout->addWidget(m_dtr, 5, 1);
    layout->addWidget(model::ui::NodeDialogLabel(u"ECHO", 2252, this), 6, 0);
    layout->addWidget(m_echo, 6, 1);
    model::ui::AddOkCancel(this, layout, 7, 2);
    model::ui::FinishNodeDialog(this, kTemplateId);
}

AuxPortSettings CAuxPortDlg::Settings() const
{
    // Starting from the stored copy is what keeps the values the dialog could not show.
    AuxPortSettings settings = m_settings;
    if (m_port->currentIndex() >= 0)
        settings.port = std::int16_t(m_port->currentIndex());
    if (m_baud->currentIndex() >= 0)
        settings.baud = std::int16_t(m_baud->currentIndex());
    if (m_length->checkedId() >= 0)
        settings.length = std::int16_t(m_length->checkedId() + 7);
    if (m_parity->checkedId() >= 0)
        settings.parity = std::int16_t(m_parity->checkedId());
    // The switches are always written as 0 or 1, so a stored nonzero value such as 5 comes back as
    // 1 when its box stays checked.
    settings.rts = m_rts->isChecked() ? 1 : 0;
    settings.dtr = m_dtr->isChecked() ? 1 : 0;
    settings.echo = m_echo->isChecked() ? 1 : 0;
    return settings;
}

} // namespace datasources::ui
