/*
 * Adapts the serial port and the TCP/IP link to the transfer source and sink interfaces, mapping
 * their results onto the codes those interfaces use.
 */
#include "datasources/port_transfer.h"

#include "datasources/aux_port.h"
#include "datasources/tcp_port.h"

namespace datasources {

void AuxPortSource::Discard()
{
    m_port.PurgeInput();
}

int AuxPortSource::ReadChar()
{
    const int byte = m_port.ReadByte(m_stop);
    // A negative byte other than the port's read-again code becomes a stop.
    return byte == CAuxPort::kReadAgain ? kReadAgain : byte < 0 ? kReadStop : byte;
}

int AuxPortSink::WriteText(const QString &text)
{
    return m_port.WriteString(text);
}

void TcpPortSource::Discard()
{
    m_port.Flush();
}

int TcpPortSource::ReadChar()
{
    QString text;
    return m_port.Read(text, 1, m_stop) == 1 ? text[0].unicode() : kReadStop;
}

int TcpPortSink::WriteText(const QString &text)
{
    int error = 0;
    return m_port.Write(text, m_stop, &error) > 0 ? 0 : error;
}

} // namespace datasources
