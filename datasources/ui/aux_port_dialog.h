#pragma once

#include "datasources/aux_port_settings.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;

namespace datasources::ui {

// The settings of a machine's auxiliary serial port (template 2245, "Aux Port"): the port
// ("(None)" or COM1 to COM9), the baud rate, 7 or 8 data bits, the parity and the RTS, DTR and
// echo switches. A value the dialog cannot show (a port above 9, a parity above 2) is kept as
// it was unless the operator chooses another.
class CAuxPortDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 2245;
    static constexpr int kPortId = 1007;
    static constexpr int kBaudId = 1015;
    static constexpr int kLength7Id = 1008;
    static constexpr int kLength8Id = 1009;
    static constexpr int kParityNoneId = 1010;
    static constexpr int kParityOddId = 1013;
    static constexpr int kParityEvenId = 1012;
    static constexpr int kRtsId = 1054;
    static constexpr int kDtrId = 1055;
    static constexpr int kEchoId = 1056;

    explicit CAuxPortDlg(const AuxPortSettings &settings, QWidget *parent = nullptr);

    // The settings as edited.
    AuxPortSettings Settings() const;

private:
    AuxPortSettings m_settings;
    QComboBox *m_port;
    QComboBox *m_baud;
    QButtonGroup *m_length;
    QButtonGroup *m_parity;
    QCheckBox *m_rts;
    QCheckBox *m_dtr;
    QCheckBox *m_echo;
};

} // namespace datasources::ui
