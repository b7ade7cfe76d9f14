#pragma once

#include "datasources/aux_port_settings.h"
#include "datasources/tcp_port.h"
#include "machine/setup.h"

namespace machine {

// The profile's serial-port values as the port and its dialog take them (the baud rate as an
// index into the six rates).
datasources::AuxPortSettings AuxPortSettingsOf(const AuxPortValues &values);
// The edited serial-port settings as the profile keeps them. The baud value of `previous` stays
// when it still names the chosen rate, so an unchanged rate is written as it was read.
AuxPortValues AuxPortValuesOf(const datasources::AuxPortSettings &settings, const AuxPortValues &previous);

// The profile's TCP/IP values as the link and its dialog take them, and back.
datasources::TcpPortSettings TcpPortSettingsOf(const TcpPortValues &values);
TcpPortValues TcpPortValuesOf(const datasources::TcpPortSettings &settings);

} // namespace machine
