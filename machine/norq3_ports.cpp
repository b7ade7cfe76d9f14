/*
 * Keeps the machine's serial port and TCP/IP link as shared pointers behind m_portMutex, so a
 * reader keeps its port alive while another thread replaces it. Replacing moves the old port out
 * under the lock and closes it outside. A stop source, also under the lock, hands job threads a
 * token that stopPortWaits trips and renewPortStop replaces.
 */
#include "machine/machine_norq3.h"

#include "datasources/aux_port.h"
#include "datasources/tcp_port.h"

namespace machine {

bool CMachineNorq3::OpenAuxPort(datasources::AuxPortSettings *settings)
{
    if (!settings)
        return false;
    return OpenAuxPortDevice(datasources::AuxPortDevice(settings->port), *settings);
}

bool CMachineNorq3::OpenAuxPortDevice(const QString &device, const datasources::AuxPortSettings &settings)
{
    std::shared_ptr<datasources::CAuxPort> old;
    {
        std::lock_guard lock(m_portMutex);
        // The old port is taken out under the lock but closed outside it, so Close never runs with
        // m_portMutex held.
        old = std::move(m_pAuxPort);
    }
    // A reader still holding the old port sees it closed and ends its read.
    if (old)
        old->Close();
    auto port = std::make_shared<datasources::CAuxPort>();
    const bool opened = port->OpenDevice(device, settings);
    std::lock_guard lock(m_portMutex);
    // The new port is stored even when opening failed, so AuxPort then returns a port that did not
    // open.
    m_pAuxPort = std::move(port);
    return opened;
}

bool CMachineNorq3::OpenTcp(datasources::TcpPortSettings *settings)
{
    std::shared_ptr<datasources::CTcpPort> old;
    {
        std::lock_guard lock(m_portMutex);
        old = std::move(m_pTcp);
    }
    if (old)
        old->Close();
    // The old link is already closed, so a null settings pointer leaves the machine with no link.
    if (!settings)
        return false;
    auto link = std::make_shared<datasources::CTcpPort>(*settings);
    // The listen thread is started only when host is positive.
    if (settings->host > 0)
        link->StartListenThread();
    std::lock_guard lock(m_portMutex);
    m_pTcp = std::move(link);
    return true;
}

std::shared_ptr<datasources::CAuxPort> CMachineNorq3::AuxPort() const
{
    std::lock_guard lock(m_portMutex);
    return m_pAuxPort;
}

std::shared_ptr<datasources::CTcpPort> CMachineNorq3::TcpPort() const
{
    std::lock_guard lock(m_portMutex);
    return m_pTcp;
}

std::stop_token CMachineNorq3::PortStopToken() const
{
    std::lock_guard lock(m_portMutex);
    return m_portStop.get_token();
}

void CMachineNorq3::stopPortWaits()
{
    std::shared_ptr<datasources::CAuxPort> auxPort;
    {
        std::lock_guard lock(m_portMutex);
        // Tokens already handed out see the stop. CancelWait runs after the lock is released.
        m_portStop.request_stop();
        auxPort = m_pAuxPort;
    }
    if (auxPort)
        auxPort->CancelWait();
}

void CMachineNorq3::renewPortStop()
{
    std::lock_guard lock(m_portMutex);
    // A fresh source is made only after a stop and while m_bStop is clear; tokens taken earlier
    // keep reporting the stop.
    if (m_portStop.stop_requested() && !m_bStop)
        m_portStop = std::stop_source();
}

} // namespace machine
