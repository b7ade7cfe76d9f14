#pragma once

// The socket front end of the device host: one listening Unix-domain SOCK_SEQPACKET socket per
// symbolic link the driver creates (`\DosDevices\KAVELUSB1` becomes `<dir>/KAVELUSB1`, mode
// 0660, group `group`), and for each connection an open file on the device. Every frame a
// client sends becomes a request down the driver; every request gets one reply. Writes and
// reads are overlapped.
//
// Two threads wait for events at rest, each taking one event at a time: one serves it while the
// other goes on waiting. A thread that reads a device control runs it itself and answers it
// before it waits again, so a control costs the client one wake-up of the host and nothing
// more; as long as it runs, the other thread takes the next event, and a thread that takes the
// last waiting place first has a worker join the waiting, so that a slow control holds up
// nothing else. A thread back from its event while two others wait goes back to the workers.
//
// No client can take the host down or hold up another unit: the worker threads are bounded,
// and so are the controls and transfers one connection may have in flight; a request beyond
// a bound, or a control that no thread is left to run while events wait, is answered at once
// with STATUS_INSUFFICIENT_RESOURCES. Replies never wait for a client (see connection.h): a
// client that leaves its replies unread until its queue is full loses its connection. A
// connection that drops takes its requests with it: the pending ones are cancelled, and once
// they have finished the file is cleaned up and closed.
//
// Peers must be root, the daemon's own user, or members of the socket's group.
//
// Threads: run() starts the waiting threads and returns once stop() was called and every
// connection is closed. The observer callbacks come from the driver's threads and only touch
// the listener table under its lock. stop() and replyCounts() may be called from any thread.

#include "driver/host/connection.h"
#include "driver/host/connection_closer.h"
#include "driver/host/interface_directory.h"
#include "driver/kwdm/device.h"
#include "driver/kwdm/pnp_manager.h"
#include "driver/kwdm/worker_pool.h"

#include <atomic>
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
// Threads that wait for events when nothing happens.
inline constexpr std::size_t kWaitingThreads = 2;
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

    // A device control read and admitted, to be run or refused.
    struct Control {
        std::shared_ptr<Connection> connection;
        machine::channel::Request request;
        std::shared_ptr<kwdm::HandleTable> handles;

        void run() const;
        void refuse() const;
    };

    // Waits for events and serves them one at a time until stopped, or until others wait
    // enough.
    void serveEvents();
    // Counts this thread among those that wait for events; false when enough already do.
    bool takeWaitingPlace();
    // Has a worker join the threads that wait for events; false when none can.
    bool startServing();
    // Serves one event; a control it reads is run here, or refused when `alone`.
    void serve(const epoll_event &event, bool alone, std::vector<std::uint8_t> &frame);
    void stopServing();
    void accept(int listenerFd);
    // Reads the connection's frames in order until none is left or one is a device control,
    // which comes back to be run once the socket is released.
    std::optional<Control> receive(const std::shared_ptr<Connection> &connection, std::uint32_t events,
                                   std::vector<std::uint8_t> &frame);
    // Reads and acts on one frame, into `buffer`: true when there may be more.
    bool receiveFrame(const std::shared_ptr<Connection> &connection, std::uint32_t events,
                      std::vector<std::uint8_t> &buffer, std::optional<Control> &control);
    void startTransfer(const std::shared_ptr<Connection> &connection, machine::channel::Request request);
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
    // The threads in epoll_wait now, or counted in on their way there.
    std::atomic<std::size_t> m_waiting{0};
    std::atomic<bool> m_stopping{false};
    std::mutex m_stopMutex;
    std::condition_variable m_stoppedCondition;
    bool m_stopped = false;
    ConnectionCloser m_closer;
    // Last: its workers finish before the members they use go.
    kwdm::WorkerPool m_workers;
};

} // namespace devhost
