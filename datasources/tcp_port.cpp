/*
 * Runs one TCP link per CTcpPort. A socket thread started by StartListenThread either listens and
 * accepts one connection, or resolves the host and tries each address. It then publishes the
 * connected socket under m_mutex and receives text into the character queue guarded by
 * m_queueMutex. Read and Write wait through WaitForConnection, which restarts the socket thread
 * whenever the link is down. Close is the one teardown path: it takes the sockets out under the
 * lock, requests the thread's stop, wakes both condition variables and shuts the sockets down
 * outside the locks.
 */
#include "datasources/tcp_port.h"

#include "datasources/link_text.h"
#include "datasources/poll_wait.h"
#include "datasources/system_error_text.h"
#include "model/debug_log.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

namespace datasources {

namespace {

// How long a wait for the connection lasts before it checks the socket thread again.
constexpr auto kConnectionPoll = std::chrono::milliseconds(3000);

void logSocketError(const char16_t *format, int error)
{
    // The same number feeds both the %d value and GetSystemErrorText for the %s text.
    model::DebugLog(format, error, GetSystemErrorText(error));
}

} // namespace

// Owns one descriptor and closes it when destroyed; copying is deleted so two owners cannot close
// the same number. Shared through shared_ptr, so the descriptor stays open until its last holder
// lets go.
class CTcpPort::Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() { close(m_fd); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return m_fd; }
    // Ends the connection (or the listening) for every thread that uses the socket; the
    // descriptor itself is closed when the last user lets go of it.
    void Shutdown() const { ::shutdown(m_fd, SHUT_RDWR); }

private:
    int m_fd;
};

CTcpPort::CTcpPort(int port, const QString &hostName, bool server, bool ascii, bool loopbackOnly)
    : m_hostName(hostName), m_port(port), m_server(server), m_ascii(ascii), m_loopbackOnly(loopbackOnly)
{
}

// settings.port is int16_t, so ports above 32767 are stored negative; the uint16_t cast turns e.g.
// -1 back into 65535 before it widens to int. Any positive host makes a server, and loopbackOnly
// stays false.
CTcpPort::CTcpPort(const TcpPortSettings &settings)
    : CTcpPort(std::uint16_t(settings.port), settings.hostName, settings.host > 0, settings.ascii != 0)
{
}

CTcpPort::~CTcpPort()
{
    Close();
    // The thread is moved out under the lock but joined when `thread` leaves scope, after the lock
    // is released. The exiting socket thread takes m_mutex itself, so joining while holding the
    // lock would deadlock.
    std::jthread thread;
    {
        const std::lock_guard lock(m_mutex);
        thread = std::move(m_thread);
    }
}

bool CTcpPort::StartListenThread()
{
    if (m_port == 0)
        return false;
    // Declared before the lock guard, so the finished thread is joined only after m_mutex is
    // released.
    std::jthread ended;
    const std::lock_guard lock(m_mutex);
    if (m_threadRunning)
        return false;
    ended = std::move(m_thread);
    // A fresh source for each start: the old one was stopped by Close, and its token would end the
    // new thread at once.
    m_threadStop = std::stop_source();
    try {
        m_thread = std::jthread([this, stop = m_threadStop.get_token()] { SocketThreadProc(stop); });
    } catch (const std::system_error &) {
        model::DebugLog(u"StartListenThread: Error initializing thread");
        return false;
    }
    m_threadRunning = true;
    return true;
}

void CTcpPort::SocketThreadProc(std::stop_token stop)
{
    model::DebugLog(u"SocketThreadProc starting");
    // A failed listen or connect still runs Close, so waiters are woken and the link reads as
    // disconnected.
    if (const std::shared_ptr<Socket> socket = m_server ? Listen(stop) : Connect(stop))
        ReceiveLoop(socket, stop);
    else
        Close();
    model::DebugLog(u"SocketThreadProc ending");
    const std::lock_guard lock(m_mutex);
    // m_threadRunning falls only here, under the lock, which lets StartListenThread start a new
    // thread.
    m_threadRunning = false;
    m_stateChanged.notify_all();
}

std::shared_ptr<CTcpPort::Socket> CTcpPort::Listen(std::stop_token stop)
{
    m_connected = false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        logSocketError(u"socket open returned (%d) %s", errno);
        return nullptr;
    }
    auto listening = std::make_shared<Socket>(fd);
    const int on = 1;
    // Lets bind succeed while an earlier connection on the port is still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(m_loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    address.sin_port = htons(std::uint16_t(m_port));
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        logSocketError(u"bind returned (%d) %s", errno);
        return nullptr;
    }
    if (::listen(fd, SOMAXCONN) != 0) {
        logSocketError(u"listen returned (%d) %s", errno);
        return nullptr;
    }
    {
        const std::lock_guard lock(m_mutex);
        // Checked under the lock Close takes; if Close already ran, storing the socket now would
        // leave it open with nobody to shut it down.
        if (stop.stop_requested())
            return nullptr;
        m_listen = listening;
    }
    for (;;) {
        // A result of 0 is taken as the stop; a negative one as an error described by errno.
        const int events = PollWithStop(fd, POLLIN, stop, -1);
        if (events == 0)
            return nullptr;
        const int accepted = events < 0 ? -1 : accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted >= 0) {
            auto data = std::make_shared<Socket>(accepted);
            if (!setConnected(data, stop))
                return nullptr;
            model::DebugLog(u"Got Connection");
            return data;
        }
        // A vanished pending connection, a signal or an aborted handshake all keep listening.
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
            continue;
        logSocketError(u"accept returned (%d) %s", errno);
        return nullptr;
    }
}

std::shared_ptr<CTcpPort::Socket> CTcpPort::Connect(std::stop_token stop)
{
    m_connected = false;
    addrinfo hints{};
    // AF_UNSPEC lets both IPv4 and IPv6 addresses come back; AI_NUMERICSERV because the service is
    // the port number as text.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const QByteArray service = QByteArray::number(m_port);
    if (const int error = getaddrinfo(m_hostName.toUtf8().constData(), service.constData(), &hints, &found);
        error != 0) {
        model::DebugLog(u"resolving %s returned (%d) %s", m_hostName, error, GetSystemErrorText(error));
        return nullptr;
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
    for (const addrinfo *a = found; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            logSocketError(u"open socket returned (%d) %s", errno);
            continue;
        }
        auto socket = std::make_shared<Socket>(fd);
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            // A non-blocking connect usually answers EINPROGRESS; the outcome is read from
            // SO_ERROR once the socket turns writable.
            if (error == EINPROGRESS) {
                const int events = PollWithStop(fd, POLLOUT, stop, -1);
                if (events == 0)
                    return nullptr;
                socklen_t length = sizeof error;
                if (events < 0)
                    error = errno;
                else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                    error = errno;
            }
        }
        if (error != 0) {
            logSocketError(u"connect returned (%d) %s", error);
            // The Socket dies with this iteration, closing the failed descriptor before the next
            // address is tried.
            continue;
        }
        if (!setConnected(socket, stop))
            return nullptr;
        model::DebugLog(u"Connect successful");
        return socket;
    }
    return nullptr;
}

bool CTcpPort::setConnected(const std::shared_ptr<Socket> &socket, std::stop_token stop)
{
    const std::lock_guard lock(m_mutex);
    // Close may have run meanwhile: a connection made after it is not kept.
    if (stop.stop_requested())
        return false;
    m_data = socket;
    m_connected = true;
    m_stateChanged.notify_all();
    return true;
}

bool CTcpPort::waitForRoom(std::stop_token stop)
{
    std::unique_lock lock(m_queueMutex);
    // Blocks the socket thread while kQueueLimit characters are queued; returns false only when
    // stopped, which ends ReceiveLoop.
    return m_queueChanged.wait(lock, stop, [this] { return m_queue.size() < kQueueLimit; });
}

void CTcpPort::ReceiveLoop(const std::shared_ptr<Socket> &socket, std::stop_token stop)
{
    LinkTextDecoder decoder(m_ascii);
    char buffer[kReceiveSize];
    while (waitForRoom(stop)) {
        const int events = PollWithStop(socket->fd(), POLLIN, stop, -1);
        if (events == 0)
            break;
        const ssize_t n = events < 0 ? -1 : recv(socket->fd(), buffer, sizeof buffer, 0);
        if (n > 0) {
            const QString text = decoder.Decode(QByteArrayView(buffer, n));
            const std::lock_guard lock(m_queueMutex);
            // Each char16_t of the decoded text is queued, so the counts in Read are UTF-16 units.
            m_queue.insert(m_queue.end(), text.utf16(), text.utf16() + text.size());
            m_dataReady = true;
            m_queueChanged.notify_all();
            continue;
        }
        if (n == 0) {
            model::DebugLog(u"Connection closed, exit read thread");
            break;
        }
        if (errno == EAGAIN || errno == EINTR)
            continue;
        logSocketError(u"recv returned (%d) %s", errno);
        break;
    }
    // Every exit, including the peer closing, goes through Close, so readers see the drop and go
    // back to WaitForConnection.
    Close();
}

void CTcpPort::Close()
{
    std::shared_ptr<Socket> data;
    std::shared_ptr<Socket> listening;
    {
        const std::lock_guard lock(m_mutex);
        data = std::move(m_data);
        listening = std::move(m_listen);
        m_threadStop.request_stop();
        m_connected = false;
        m_stateChanged.notify_all();
    }
    {
        // Readers waiting for characters go back to waiting for a connection.
        const std::lock_guard lock(m_queueMutex);
        m_queueChanged.notify_all();
    }
    if (data)
        data->Shutdown();
    if (listening)
        listening->Shutdown();
    if (data || listening)
        model::DebugLog(u"Connection closed");
}

bool CTcpPort::WaitForConnection(std::stop_token stop)
{
    if (m_port == 0)
        return false;
    model::DebugLog(u"Start WaitForConnection");
    for (;;) {
        // StartListenThread refuses while a thread runs, so a failed client attempt gets a new
        // thread on the next round, about every kConnectionPoll.
        if (!IsConnected())
            StartListenThread();
        std::unique_lock lock(m_mutex);
        // Returns the predicate's value; after a timeout without a stop the loop runs again.
        if (m_stateChanged.wait_for(lock, stop, kConnectionPoll, [this] { return m_data && m_connected; })) {
            lock.unlock();
            model::DebugLog(u"connection succeded");
            return true;
        }
        if (stop.stop_requested()) {
            lock.unlock();
            model::DebugLog(u"connection aborted");
            return false;
        }
    }
}

int CTcpPort::Read(QString &text, int n, std::stop_token stop)
{
    text.clear();
    if (n < 1)
        return n;
    if (m_port == 0)
        return 0;
    const auto count = std::size_t(n);
    std::unique_lock lock(m_queueMutex);
    // Example: with 3 characters queued and n = 5, this waits until two more arrive, copies 5 and
    // erases them, and leaves any extra for the next Read.
    while (m_queue.size() < count) {
        lock.unlock();
        if (!WaitForConnection(stop))
            return 0;
        lock.lock();
        if (m_queue.size() >= count)
            break;
        // Wakes on new data, on a dropped connection (the loop then waits for a reconnect) or when
        // enough is queued.
        m_queueChanged.wait(lock, stop, [&] { return m_dataReady || !m_connected || m_queue.size() >= count; });
        if (stop.stop_requested()) {
            lock.unlock();
            model::DebugLog(u"connection aborted");
            return 0;
        }
        if (std::exchange(m_dataReady, false))
            model::DebugLog(u"read signalled");
    }
    text.resize(n);
    std::copy_n(m_queue.begin(), count, reinterpret_cast<char16_t *>(text.data()));
    m_queue.erase(m_queue.begin(), m_queue.begin() + n);
    // Frees room for a socket thread blocked in waitForRoom.
    m_queueChanged.notify_all();
    lock.unlock();
    model::DebugLog(u"read complete (%d) '%s'", n, text);
    return n;
}

std::shared_ptr<CTcpPort::Socket> CTcpPort::dataSocket() const
{
    const std::lock_guard lock(m_mutex);
    return m_data;
}

int CTcpPort::Write(QStringView text, std::stop_token stop, int *error)
{
    const auto fail = [error](int code) {
        if (error)
            *error = code;
        return 0;
    };
    if (m_port == 0)
        return fail(ENOTCONN);
    if (!WaitForConnection(stop))
        return fail(ECANCELED);
    const QByteArray bytes = EncodeLinkText(text, m_ascii);
    qsizetype sent = 0;
    ssize_t last = 0;
    int lastError = 0;
    model::DebugLog(u"Start Write");
    for (;;) {
        while (sent < bytes.size()) {
            // The data socket is fetched again for each send, so after a reconnect the remaining
            // bytes go out on the new connection. Example: of 10 bytes, 6 are sent before a
            // failure; Close runs, WaitForConnection returns, and the next round sends the last 4.
            const std::shared_ptr<Socket> socket = dataSocket();
            if (!socket) {
                lastError = ENOTCONN;
                break;
            }
            // MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE; the failure comes back
            // as EPIPE instead.
            last = send(socket->fd(), bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (last >= 0) {
                sent += last;
                continue;
            }
            lastError = errno;
            if (lastError == EINTR)
                continue;
            if (lastError == EAGAIN) {
                // A poll result of 0 without a stop request only retries the send.
                if (PollWithStop(socket->fd(), POLLOUT, stop, -1) == 0 && stop.stop_requested())
                    return fail(ECANCELED);
                continue;
            }
            logSocketError(u"send returned (%d) %s", lastError);
            Close();
            break;
        }
        if (sent == bytes.size()) {
            model::DebugLog(u"Write complete (%d) '%s'", qint64(last), text);
            // An empty text sends nothing, which the put reports.
            return sent > 0 ? int(sent) : fail(ENODATA);
        }
        model::DebugLog(u"Write returned %d", qint64(last));
        // lastError keeps the last send failure so a stopped wait reports that code rather than
        // ECANCELED.
        if (!WaitForConnection(stop))
            return fail(lastError != 0 ? lastError : ECANCELED);
    }
}

void CTcpPort::Flush()
{
    const std::lock_guard lock(m_queueMutex);
    m_queue.clear();
    m_dataReady = false;
    // Wakes a socket thread waiting in waitForRoom, since the queue now has room.
    m_queueChanged.notify_all();
}

bool CTcpPort::IsConnected() const
{
    const std::lock_guard lock(m_mutex);
    return m_data && m_connected;
}

std::size_t CTcpPort::QueuedCount() const
{
    const std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

int CTcpPort::ListeningPort() const
{
    std::shared_ptr<Socket> listening;
    {
        const std::lock_guard lock(m_mutex);
        // The pointer is copied under the lock and queried outside it; the copy keeps the
        // descriptor open even if Close runs meanwhile.
        listening = m_listen;
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (!listening || getsockname(listening->fd(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace datasources
