#include "machine/port_transfers.h"

#include "datasources/aux_port.h"
#include "datasources/machine_events.h"
#include "datasources/port_transfer.h"
#include "datasources/tcp_port.h"
#include "machine/machine_base.h"
#include "platform/user_dialogs.h"

#include <mutex>

namespace machine {

namespace {

int get(QString &value, const QString &format, datasources::TransferSource &source)
{
    platform::UserMessages messages;
    const int remaining = datasources::GetFromSource(value, format, source, messages);
    platform::ShowMessages(messages);
    return remaining;
}

void put(const QString &value, const QString &format, datasources::TransferSink &sink)
{
    platform::UserMessages messages;
    datasources::PutToSink(value, format, sink, messages);
    platform::ShowMessages(messages);
}

} // namespace

std::optional<int> GetFromComPort(QString &value, const QString &format, CMachineBase &machine)
{
    const std::shared_ptr<datasources::CAuxPort> port = machine.AuxPort();
    if (!port)
        return std::nullopt;
    datasources::AuxPortSource source(*port, machine.PortStopToken());
    const std::lock_guard lock(datasources::ComGetLock());
    return get(value, format, source);
}

std::optional<int> GetFromTcp(QString &value, const QString &format, CMachineBase &machine)
{
    const std::shared_ptr<datasources::CTcpPort> link = machine.TcpPort();
    if (!link)
        return std::nullopt;
    datasources::TcpPortSource source(*link, machine.PortStopToken());
    return get(value, format, source);
}

bool PutToComPort(const QString &value, const QString &format, CMachineBase &machine)
{
    const std::shared_ptr<datasources::CAuxPort> port = machine.AuxPort();
    if (!port)
        return false;
    datasources::AuxPortSink sink(*port);
    const std::lock_guard lock(datasources::ComPutLock());
    put(value, format, sink);
    return true;
}

bool PutToTcp(const QString &value, const QString &format, CMachineBase &machine)
{
    const std::shared_ptr<datasources::CTcpPort> link = machine.TcpPort();
    if (!link)
        return false;
    datasources::TcpPortSink sink(*link, machine.PortStopToken());
    put(value, format, sink);
    return true;
}

} // namespace machine
