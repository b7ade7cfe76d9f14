#pragma once

// The test-control socket of a device host that runs simulated units: a Unix-domain
// SOCK_SEQPACKET socket, owner-only (mode 0600, and a peer of another user than the owner or
// root is refused), on which
// each message is one command line of the test-control language (sim/test_control.h) and is
// answered with one message. `kavel-sim` and the end-to-end tests talk to it.
//
// The server runs its own thread and serves its clients one command at a time; commands reach the
// units through the host's SimUnitHost on that thread. Destroying the server stops the thread,
// closes the connections and removes the socket.

#include "sim/sim_unit_host.h"

#include <filesystem>
#include <string_view>
#include <thread>

namespace sim {

// The socket's name in the device host's folder.
inline constexpr std::string_view kTestControlSocketName = "sim-control";
// The longest command line taken.
inline constexpr std::size_t kTestControlMaxLine = 4096;

class TestControlServer {
public:
    // Creates the socket at `path` (a stale one there is replaced) and starts serving. Throws
    // std::system_error when the socket cannot be made.
    TestControlServer(SimUnitHost &host, std::filesystem::path path);
    ~TestControlServer();

    TestControlServer(const TestControlServer &) = delete;
    TestControlServer &operator=(const TestControlServer &) = delete;

private:
    void serve();

    SimUnitHost &m_host;
    std::filesystem::path m_path;
    int m_listen = -1;
    int m_stop = -1;
    std::thread m_thread;
};

} // namespace sim
