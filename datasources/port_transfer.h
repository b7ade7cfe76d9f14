#pragma once

#include "datasources/transfer_format.h"

#include <stop_token>

namespace datasources {

class CAuxPort;
class CTcpPort;

// The serial port as the stream of a get: bytes are characters 0-255; a format that discards
// its input drops the bytes received so far. Reads end when `stop` (the machine's abort) is
// triggered. The port must outlive the source.
class AuxPortSource : public TransferSource {
public:
    AuxPortSource(CAuxPort &port, std::stop_token stop) : m_port(port), m_stop(std::move(stop)) {}
    void Discard() override;
    int ReadChar() override;

private:
    CAuxPort &m_port;
    std::stop_token m_stop;
};

// The serial port as the stream of a put.
class AuxPortSink : public TransferSink {
public:
    explicit AuxPortSink(CAuxPort &port) : m_port(port) {}
    int WriteText(const QString &text) override;

private:
    CAuxPort &m_port;
};

// The TCP/IP link as the stream of a get: one character at a time from the link's queue; a
// format that discards its input flushes the queue. A read that stops ends the get.
class TcpPortSource : public TransferSource {
public:
    TcpPortSource(CTcpPort &port, std::stop_token stop) : m_port(port), m_stop(std::move(stop)) {}
    void Discard() override;
    int ReadChar() override;

private:
    CTcpPort &m_port;
    std::stop_token m_stop;
};

// The TCP/IP link as the stream of a put: waits for the connection; an abort or an empty text
// fails the put.
class TcpPortSink : public TransferSink {
public:
    TcpPortSink(CTcpPort &port, std::stop_token stop) : m_port(port), m_stop(std::move(stop)) {}
    int WriteText(const QString &text) override;

private:
    CTcpPort &m_port;
    std::stop_token m_stop;
};

} // namespace datasources
