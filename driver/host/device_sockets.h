#pragma once

// The socket front end of the device host: one listening Unix-domain SOCK_SEQPACKET socket per
// symbolic link the driver creates (`\DosDevices\KAVELUSB1` becomes `<dir>/KAVELUSB1`, mode
// 0660, group `group`), and for each connection an open file on the device. Every frame a
// client sends becomes a request down the driver; every request gets one reply. Writes and
// reads are overlapped. One thread at a time leads: it waits for frames and reads them. A
// leader that reads a device control hands the lead to a worker and runs the control itself,
// so the control starts without a thread switch and a slow one holds up nothing else.
//
// No client can take the host down or hold up another unit: the worker threads are bounded,
// and so are the controls and transfers one connection may have in flight; a request beyond
// a bound is answered at once with STATUS_INSUFFICIENT_RESOURCES. Replies never wait for a
// client (see connection.h): a client that leaves its replies unread until its queue is full
// loses its connection. A connection that drops takes its requests with it: the pending ones
// are cancelled, and once they have finished the file is cleaned up and closed.
//
// Peers must be root, the daemon's own user, or members of the socket's group.
//
// Threads: run() leads first and returns once stop() was called and every connection is closed;
// the lead then passes among the worker threads. The observer callbacks come from the driver's
// threads and only touch the listener table under its lock. stop() and replyCounts() may be
// called from any thread.

#include "driver/host/connection.h"
#include "driver/host/connection_closer.h"
#include "driver/host/interface_directory.h"
#include "driver/host/worker_threads.h"
#include "driver/kwdm/device.h"
#include "driver/kwdm/pnp_manager.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <sys/epoll.h>
#include <sys/types.h>

namespace devhost {

// Worker threads of the whole host: every connection's controls at their bound on a few units.
inline constexpr std::size_t kMaxWorkerThreads = 64;
// How long a worker with nothing to do stays.
inline constexpr std::chrono::seconds kWorkerIdleTime{2};

class DeviceSockets final : public kwdm::NamespaceObserver {
public:
    // Serves the sockets of `folder`; `error` receives why the folder's interface directory
    // cannot be used (the front end then serves nothing).
    DeviceSockets(std::filesystem::path folder, kwdm::PnpManager &pnp, gid_t group, std::string *error);
    ~DeviceSockets() override;

    DeviceSockets(const DeviceSockets &) = delete;
    DeviceSockets &operator=(const DeviceSockets &) = delete;

    void linkCreated(const std::u16string &link) override;
    void linkDeleted(const std::u16string &link) override;
    void interfaceChanged(const std::u16string &interfaceName, const std::vector<std::u16string> &links,
                          bool enabled) override;

    void run();
    void stop();

    // The replies of the connection open on the socket named `socketName`, if there is one.
    std::optional<ReplyCounts> replyCounts(const std::string &socketName);

    // The socket file name of a link ("KAVELUSB1"), empty for a link the front end does not serve.
    static std::string SocketName(const std::u16string &link);

private:
    struct Listener {
        int fd = -1;
        std::u16string link;
        std::filesystem::path path;
    };

    // A device control read and admitted, to be run on a worker or refused.
    struct Control {
        std::shared_ptr<Connection> connection;
        machine::channel::Request request;
        std::shared_ptr<kwdm::HandleTable> handles;

        void run() const;
        void refuse() const;
    };

    // Waits for and serves frames until stopped (true) or until it handed the lead on to run a
    // device control (false).
    bool lead();
    // Waits for events of the epoll set, as epoll_wait does without a time limit.
    int waitForEvents(std::span<epoll_event> events);
    void accept(int listenerFd);
    // Serves what the event reports on a connection; device controls read come back in
    // `controls` to be run by the caller.
    void serve(const std::shared_ptr<Connection> &connection, std::uint32_t events, std::vector<Control> &controls);
    void receive(const std::shared_ptr<Connection> &connection, std::uint32_t events, std::vector<Control> &controls);
    void startTransfer(const std::shared_ptr<Connection> &connection, machine::channel::Request request);
    // Runs a control on a worker of its own, or refuses it when none can take it.
    void startOnWorker(Control control);
    void drop(const std::shared_ptr<Connection> &connection);
    void dropAll();
    bool peerAllowed(int fd) const;

    std::filesystem::path m_folder;
    kwdm::PnpManager &m_pnp;
    gid_t m_group;
    InterfaceDirectory m_interfaces;
    int m_epoll = -1;
    int m_stopFd = -1;
    std::mutex m_mutex;
    std::map<int, Listener> m_listeners;
    std::map<int, std::shared_ptr<Connection>> m_connections;
    // Read by the leading thread only.
    std::vector<std::uint8_t> m_frame;
    std::mutex m_stopMutex;
    std::condition_variable m_stoppedCondition;
    bool m_stopped = false;
    ConnectionCloser m_closer;
    // Last: its workers finish before the members they use go.
    WorkerThreads m_workers;
};

} // namespace devhost
