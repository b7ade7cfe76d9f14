// Converting the profile's serial-port and TCP/IP values to and from the ports' settings.

#include "machine/port_values.h"

namespace machine {

datasources::AuxPortSettings AuxPortSettingsOf(const AuxPortValues &values)
{
    datasources::AuxPortSettings settings;
    settings.port = values.port;
    // The profile's baud rate becomes an index through AuxBaudIndex.
    settings.baud = std::int16_t(datasources::AuxBaudIndex(values.baud));
    settings.parity = values.parity;
    settings.length = values.length;
    settings.dtr = values.dtr;
    settings.rts = values.rts;
    settings.echo = values.echo;
    return settings;
}

AuxPortValues AuxPortValuesOf(const datasources::AuxPortSettings &settings, const AuxPortValues &previous)
{
    AuxPortValues values;
    values.port = settings.port;
    // The previous baud is kept when its index equals the chosen one; otherwise the index itself
    // is stored as the baud value.
    values.baud = datasources::AuxBaudIndex(previous.baud) == settings.baud ? previous.baud : settings.baud;
    values.parity = settings.parity;
    values.length = settings.length;
    values.dtr = settings.dtr;
    values.rts = settings.rts;
    values.echo = settings.echo;
    return values;
}

datasources::TcpPortSettings TcpPortSettingsOf(const TcpPortValues &values)
{
    datasources::TcpPortSettings settings;
    settings.hostName = values.hostname;
    settings.port = values.port;
    // OpenTcp starts the listen thread only when this host value is positive.
    settings.host = values.host;
    settings.ascii = values.ascii;
    return settings;
}

TcpPortValues TcpPortValuesOf(const datasources::TcpPortSettings &settings)
{
    TcpPortValues values;
    // Carries the same four fields back unchanged, so converting there and back gives the values
    // that went in.
    values.port = settings.port;
    values.host = settings.host;
    values.ascii = settings.ascii;
    values.hostname = settings.hostName;
    return values;
}

} // namespace machine
