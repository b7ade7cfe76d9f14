/*
 * Checks that the aux port and TCP dialogs show the settings they are built from, and that
 * Settings returns what the controls hold after clicks and edits. The aux dialog keeps values its
 * controls cannot show. The TCP dialog shows a port stored as a signed 16-bit value as unsigned,
 * and enables the host name only in client mode.
 */
#include "datasources/ui/aux_port_dialog.h"
#include "datasources/ui/tcp_dialog.h"
#include "tests/datasources/language_texts.h"
#include "tests/datasources/ui/widget_finder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

using namespace datasources;
using namespace datasources::ui;
using namespace testing_support;

// A missing button counts as unchecked, so a wrong id fails the check instead of dereferencing
// null.
bool Checked(QObject &dialog, int id)
{
    auto *button = WithId<QAbstractButton>(dialog, id);
    return button && button->isChecked();
}

TEST(AuxPortDialog, ShowsTheSettingsAndReturnsWhatWasChosen)
{
    ProjectLanguage language;
    AuxPortSettings settings;
    // Port 3 shows as "COM3" because index 0 is "(None)"; baud index 3 shows as 9600, and parity 2
    // checks the even button.
    settings.port = 3;
    settings.baud = 3;
    settings.parity = 2;
    settings.length = 7;
    settings.rts = 1;
    settings.echo = 1;
    CAuxPortDlg dialog(settings);
    EXPECT_EQ(dialog.windowTitle(), "Aux Port");
    EXPECT_EQ(WithId<QLabel>(dialog, 2253)->text(), "Parity");
    auto *port = WithId<QComboBox>(dialog, CAuxPortDlg::kPortId);
    auto *baud = WithId<QComboBox>(dialog, CAuxPortDlg::kBaudId);
    EXPECT_EQ(port->itemText(0), "(None)");
    EXPECT_EQ(port->count(), 10);
    EXPECT_EQ(port->currentText(), "COM3");
    EXPECT_EQ(baud->currentText(), "9600");
    EXPECT_TRUE(Checked(dialog, CAuxPortDlg::kLength7Id));
    EXPECT_TRUE(Checked(dialog, CAuxPortDlg::kParityEvenId));
    EXPECT_TRUE(Checked(dialog, CAuxPortDlg::kRtsId));
    EXPECT_FALSE(Checked(dialog, CAuxPortDlg::kDtrId));

    // Baud index 5 maps through kAuxBaudRates to 38400.
    baud->setCurrentIndex(5);
    port->setCurrentIndex(0);
    Click(dialog, CAuxPortDlg::kLength8Id);
    Click(dialog, CAuxPortDlg::kParityOddId);
    Click(dialog, CAuxPortDlg::kDtrId);
    // Echo started at 1, so this click clears it, while rts stays 1 and the dtr click sets it.
    Click(dialog, CAuxPortDlg::kEchoId);
    const AuxPortSettings chosen = dialog.Settings();
    EXPECT_EQ(chosen.port, 0);
    EXPECT_EQ(kAuxBaudRates[std::size_t(chosen.baud)], 38400);
    EXPECT_EQ(chosen.length, 8);
    EXPECT_EQ(chosen.parity, 1);
    EXPECT_EQ(std::tuple(chosen.rts, chosen.dtr, chosen.echo), std::tuple(1, 1, 0));
}

TEST(AuxPortDialog, ValuesItCannotShowAreKept)
{
    ProjectLanguage language;
    AuxPortSettings settings;
    // Port 12 is beyond the combo's ten entries, so nothing is selected (index -1), yet Settings
    // returns 12 and parity 5 unchanged.
    settings.port = 12;
    settings.parity = 5;
    CAuxPortDlg dialog(settings);
    EXPECT_EQ(WithId<QComboBox>(dialog, CAuxPortDlg::kPortId)->currentIndex(), -1);
    const AuxPortSettings kept = dialog.Settings();
    EXPECT_EQ(kept.port, 12);
    EXPECT_EQ(kept.parity, 5);
}

TEST(TcpDialog, HostClosesTheHostNameAndPortsAboveThirtyTwoThousandRoundTrip)
{
    TcpPortSettings settings;
    settings.hostName = "plant-host";
    // 50000 does not fit a signed 16-bit value, so it is stored wrapped; the spin box shows 50000
    // and Settings returns the same stored value.
    settings.port = std::int16_t(quint16(50000));
    // Host 0 and ascii 0 open with Client and Unicode checked and the host name enabled.
    settings.host = 0;
    settings.ascii = 0;
    ProjectLanguage language;
    CTcpDlg dialog(settings);
    EXPECT_EQ(dialog.windowTitle(), "TCP/IP");
    auto *host = WithId<QLineEdit>(dialog, CTcpDlg::kHostNameId);
    auto *port = WithId<QSpinBox>(dialog, CTcpDlg::kPortId);
    EXPECT_EQ(host->text(), "plant-host");
    EXPECT_EQ(port->value(), 50000);
    EXPECT_EQ(port->maximum(), 65535);
    EXPECT_TRUE(Checked(dialog, CTcpDlg::kClientId));
    EXPECT_TRUE(Checked(dialog, CTcpDlg::kUnicodeId));
    EXPECT_TRUE(host->isEnabled());

    // Host mode disables the host name, which keeps its text in the returned settings.
    Click(dialog, CTcpDlg::kHostId);
    EXPECT_FALSE(host->isEnabled());
    Click(dialog, CTcpDlg::kAsciiId);
    TcpPortSettings chosen = dialog.Settings();
    EXPECT_EQ(chosen.port, settings.port);
    EXPECT_EQ(std::tuple(chosen.host, chosen.ascii), std::tuple(1, 1));
    EXPECT_EQ(chosen.hostName, "plant-host");

    Click(dialog, CTcpDlg::kClientId);
    EXPECT_TRUE(host->isEnabled());
    port->setValue(8000);
    EXPECT_EQ(dialog.Settings().port, 8000);

    // A dialog built with host 1 opens in host mode with the host name disabled from the start.
    settings.host = 1;
    CTcpDlg server(settings);
    EXPECT_FALSE(WithId(server, CTcpDlg::kHostNameId)->isEnabled());
    EXPECT_TRUE(Checked(server, CTcpDlg::kHostId));
}

} // namespace
