#pragma once

// The socket front end of the device host: one listening Unix-domain SOCK_SEQPACKET socket per
// symbolic link the driver creates (`\DosDevices\KAVELUSB1` becomes `<dir>/KAVELUSB1`, mode
// 0660, group `group`), and for each connection an open file on the device. Every frame a
// client sends becomes a request down the driver (device controls run on worker threads, so a
// slow one does not hold up the others; writes and reads are overlapped); every request gets
// one reply. A connection that drops takes its requests with it: the pending ones are cancelled
// and waited for, then the file is cleaned up and closed.
//
// Peers must be root, the daemon's own user, or members of the socket's group.
//
// Threads: run() is the front end's loop (accepts and reads); the observer callbacks come from
// the driver's threads and only touch the listener table under its lock. stop() may be called
// from any thread; run() then returns after closing every connection.

#include "driver/host/interface_directory.h"
#include "driver/kwdm/device.h"
#include "driver/kwdm/pnp_manager.h"
#include "driver/kwdm/worker_pool.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>

namespace devhost {

struct Connection;

class DeviceSockets final : public kwdm::NamespaceObserver {
public:
    DeviceSockets(std::filesystem::path folder, kwdm::PnpManager &pnp, gid_t group);
    ~DeviceSockets() override;

    DeviceSockets(const DeviceSockets &) = delete;
    DeviceSockets &operator=(const DeviceSockets &) = delete;

    void linkCreated(const std::u16string &link) override;
    void linkDeleted(const std::u16string &link) override;
    void interfaceChanged(const std::u16string &interfaceName, const std::vector<std::u16string> &links,
                          bool enabled) override;

    void run();
    void stop();

    // The socket file name of a link ("KAVELUSB1"), empty for a link the front end does not serve.
    static std::string SocketName(const std::u16string &link);

private:
    struct Listener {
        int fd = -1;
        std::u16string link;
        std::filesystem::path path;
    };

    void accept(int listenerFd);
    void receive(const std::shared_ptr<Connection> &connection);
    void drop(const std::shared_ptr<Connection> &connection);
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
    kwdm::WorkerPool m_workers;
};

} // namespace devhost
