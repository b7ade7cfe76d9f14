#pragma once

#include "datasources/tcp_port.h"

#include <QDialog>

class QButtonGroup;
class QLineEdit;
class QSpinBox;

namespace datasources::ui {

// The settings of a machine's TCP/IP link (template 233, "TCP/IP"): the host name or address
// (closed while this end is the server), the port (0 to 65535, 0 meaning no link), client or
// host, and whether text travels as ASCII (UTF-8) or Unicode (UTF-16).
class CTcpDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplateId = 233;
    static constexpr int kHostNameId = 1175;
    static constexpr int kPortId = 1176;
    static constexpr int kClientId = 1009;
    static constexpr int kHostId = 1008;
    static constexpr int kAsciiId = 1011;
    static constexpr int kUnicodeId = 1010;

    explicit CTcpDlg(const TcpPortSettings &settings, QWidget *parent = nullptr);

    // The settings as edited; a port above 32767 is kept as the profile keeps it, negative.
    TcpPortSettings Settings() const;

private:
    QLineEdit *m_hostName;
    QSpinBox *m_port;
    QButtonGroup *m_end;
    QButtonGroup *m_text;
};

} // namespace datasources::ui
