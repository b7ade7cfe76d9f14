/*
 * Moves values between job threads and a machine's serial port or TCP/IP link. Each entry takes
 * the port's shared pointer from the machine and wraps it in a source or sink bound to the
 * machine's port stop token. It then runs the datasources transfer and shows the messages it
 * collected. Serial gets and puts hold ComGetLock or ComPutLock for the whole transfer, while
 * TCP/IP transfers take no lock.
 */
#include "machine/port_transfers.h"

#include "datasources/aux_port.h"
#include "datasources/machine_events.h"
#include "datasources/port_transfer.h"
#include "datasources/tcp_port.h"
#include "machine/machine_base.h"
#include "machine/run_status.h"
#include "model/language.h"
#include "platform/user_dialogs.h"

#include <cerrno>
#include <mutex>

namespace machine {

namespace {

int get(QString &value, const QString &format, datasources::TransferSource &source)
{
    platform::UserMessages messages;
    // Messages gathered during the read are shown only after it has ended. The remaining capacity
    // is passed through.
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

// The stream of a put on a machine that holds no such port: it fails as a port that is not
// connected.
class NoPortSink : public datasources::TransferSink {
public:
    // Answering ENOTCONN lets a missing port be reported the same way as any failed send.
    int WriteText(const QString &) override { return ENOTCONN; }
};

} // namespace

std::optional<int> GetFromComPort(QString &value, const QString &format, CMachineBase &machine)
{
    const std::shared_ptr<datasources::CAuxPort> port = machine.AuxPort();
    if (!port)
        return std::nullopt;
    datasources::AuxPortSource source(*port, machine.PortStopToken());
    // The lock is taken after the source is built and held through the whole read, so serial reads
    // never overlap.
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

void PutToComPort(const QString &value, const QString &format, CMachineBase &machine)
{
    const std::shared_ptr<datasources::CAuxPort> port = machine.AuxPort();
    if (!port) {
        NoPortSink sink;
        put(value, format, sink);
        return;
    }
    datasources::AuxPortSink sink(*port);
    const std::lock_guard lock(datasources::ComPutLock());
    put(value, format, sink);
}

void PutToTcp(const QString &value, const QString &format, CMachineBase &machine)
{
    const std::shared_ptr<datasources::CTcpPort> link = machine.TcpPort();
    if (!link) {
        NoPortSink sink;
        put(value, format, sink);
        return;
    }
    datasources::TcpPortSink sink(*link, machine.PortStopToken());
    put(value, format, sink);
}

bool GetFromPort(QChar source, QString &value, const QString &format, CMachineBase &machine,
                 const QString &waiting)
{
    constexpr int kTextNoPortForSource = 352;
    if (source == u'S')
        PostMachineStatus(machine, waiting);
    // Any letter other than 'C' reads the TCP/IP link.
    const std::optional<int> remaining =
        source == u'C' ? GetFromComPort(value, format, machine) : GetFromTcp(value, format, machine);
    if (!remaining) {
        platform::AlertBox(machine.m_strSection, model::g_language.GetString(kTextNoPortForSource));
        return false;
    }
    // A read that filled the format succeeds even with abort set. A partial read, for example with
    // 3 remaining, fails once m_bAbort is set.
    return *remaining == 0 || !machine.m_bAbort;
}

} // namespace machine
