#pragma once

#include <QString>
#include <QStringView>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace datasources {

// The settings of a machine's TCP/IP link, kept in the machine profile.
struct TcpPortSettings {
    QString hostName;        // the server's name or address (used by a client)
    std::int16_t port = 0;   // 0 = no link; values above 32767 are stored negative
    std::int16_t host = 0;   // 1 = this end is the server
    std::int16_t ascii = 1;  // 1 = text travels as UTF-8, 0 = as UTF-16 little-endian
};

// A machine's TCP/IP link to a host computer, as the server end (listening on the port and
// taking one connection at a time) or the client end (connecting to the named host). A socket
// thread of the link makes the connection and queues every character received; the job and
// background threads read characters from the queue and send texts, waiting for the connection
// (which a client makes again when it is lost) and staying stoppable by their stop token.
//
// Every operation may be called from any thread but the link's own socket thread. Errors are
// written to the debug log; nothing is shown. The queue keeps the characters across
// connections until they are read or flushed; while it holds kQueueLimit characters the socket
// thread receives nothing more, so a peer that floods the link is slowed down by TCP instead of
// filling memory. Destroying the link closes it and waits for its socket thread.
class CTcpPort {
public:
    static constexpr std::size_t kQueueLimit = 65536;
    static constexpr int kReceiveSize = 512;

    // A link with port 0 is no link: it never connects, and reads and writes fail at once.
    // `loopbackOnly` makes a server listen on the loopback address only instead of on every
    // address of the computer.
    CTcpPort(int port, const QString &hostName, bool server, bool ascii, bool loopbackOnly = false);
    explicit CTcpPort(const TcpPortSettings &settings);
    ~CTcpPort();
    CTcpPort(const CTcpPort &) = delete;
    CTcpPort &operator=(const CTcpPort &) = delete;

    // Starts the socket thread (a server starts listening at once). False when the link has
    // port 0 or a thread is already running.
    bool StartListenThread();

    // Waits until the link is connected, starting the socket thread whenever none is running
    // (so a client tries again about every 3 seconds). False when `stop` is triggered first or
    // the link has port 0.
    bool WaitForConnection(std::stop_token stop);

    // Takes `n` characters from the queue into `text`, waiting for them; when the connection
    // drops meanwhile, waits for the next one. Returns n, or 0 when stopped (the characters
    // queued so far stay) or when the link has port 0.
    int Read(QString &text, int n, std::stop_token stop);

    // Sends `text` once the link is connected; when a send fails the connection is closed and
    // the rest is sent on the next one. Returns the number of bytes sent, or 0 when stopped,
    // for an empty text and for a link with port 0; then `*error` (when given) is the errno
    // value to report.
    int Write(QStringView text, std::stop_token stop, int *error = nullptr);

    // Empties the queue of received characters.
    void Flush();

    // Closes the connection (and a server's listening socket) and stops the socket thread;
    // safe from several threads at once and when already closed.
    void Close();

    // For tests and diagnostics.
    bool IsConnected() const;
    std::size_t QueuedCount() const;
    int ListeningPort() const; // the port a server listens on; 0 while not listening

private:
    class Socket;

    void SocketThreadProc(std::stop_token stop);
    std::shared_ptr<Socket> Listen(std::stop_token stop);
    std::shared_ptr<Socket> Connect(std::stop_token stop);
    void ReceiveLoop(const std::shared_ptr<Socket> &socket, std::stop_token stop);
    bool waitForRoom(std::stop_token stop);
    bool setConnected(const std::shared_ptr<Socket> &socket, std::stop_token stop);
    std::shared_ptr<Socket> dataSocket() const;

    const QString m_hostName;
    const int m_port;
    const bool m_server;
    const bool m_ascii;
    const bool m_loopbackOnly;

    mutable std::mutex m_mutex; // the sockets, the thread and the connection state
    std::condition_variable_any m_stateChanged;
    std::shared_ptr<Socket> m_listen;
    std::shared_ptr<Socket> m_data;
    bool m_threadRunning = false;
    std::stop_source m_threadStop;
    std::jthread m_thread;

    mutable std::mutex m_queueMutex; // the received characters
    std::condition_variable_any m_queueChanged;
    std::deque<char16_t> m_queue;
    bool m_dataReady = false;
    std::atomic<bool> m_connected{false};
};

} // namespace datasources
