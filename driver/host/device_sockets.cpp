#include "driver/host/device_sockets.h"

#include "driver/host/eventfd_event.h"
#include "driver/kwdm/io_request.h"
#include "machine/command_set.h"
#include "machine/device_channel_frames.h"

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <span>
#include <thread>
#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace devhost {

namespace channel = machine::channel;

struct Connection {
    int fd = -1;
    kwdm::FILE_OBJECT *file = nullptr;
    std::mutex mutex;
    std::condition_variable idle;
    // Requests not yet answered, by id; a null entry is a device control still being set up.
    std::map<std::uint32_t, std::shared_ptr<kwdm::UserRequest>> pending;
    std::set<std::uint32_t> ids;

    void send(const channel::Reply &reply)
    {
        const std::vector<std::uint8_t> bytes = channel::EncodeReply(reply);
        if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
            ::shutdown(fd, SHUT_RDWR);
    }

    // Takes an id for a new request; false when one with that id is still pending.
    bool reserve(std::uint32_t id)
    {
        std::lock_guard lock(mutex);
        return ids.insert(id).second;
    }

    void finish(std::uint32_t id)
    {
        std::lock_guard lock(mutex);
        pending.erase(id);
        ids.erase(id);
        if (ids.empty())
            idle.notify_all();
    }

    void cancelAll()
    {
        std::vector<std::shared_ptr<kwdm::UserRequest>> requests;
        {
            std::lock_guard lock(mutex);
            for (const auto &[id, request] : pending)
                if (request)
                    requests.push_back(request);
        }
        for (const auto &request : requests)
            request->cancel();
    }
};

namespace {

constexpr std::u16string_view kLinkPrefix = u"\\DosDevices\\";

void CloseAll(const std::vector<int> &fds)
{
    for (int fd : fds)
        ::close(fd);
}

channel::Reply ReplyTo(const channel::Request &request, const kwdm::IoResult &result)
{
    channel::Reply reply;
    reply.kind = request.kind;
    reply.id = request.id;
    reply.status = machine::NtStatus(result.status);
    reply.information = std::uint32_t(result.information);
    reply.output = result.output;
    return reply;
}

// Supplementary groups of a process, from /proc.
bool ProcessInGroup(pid_t pid, gid_t group)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Groups:", 0) != 0)
            continue;
        std::istringstream groups(line.substr(7));
        long gid;
        while (groups >> gid)
            if (gid_t(gid) == group)
                return true;
    }
    return false;
}

} // namespace

std::string DeviceSockets::SocketName(const std::u16string &link)
{
    if (link.compare(0, kLinkPrefix.size(), kLinkPrefix) != 0)
        return {};
    const std::string name = kwdm::Narrow(link.substr(kLinkPrefix.size()));
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
        return {};
    return name;
}

DeviceSockets::DeviceSockets(std::filesystem::path folder, kwdm::PnpManager &pnp, gid_t group)
    : m_folder(std::move(folder))
    , m_pnp(pnp)
    , m_group(group)
    , m_interfaces(m_folder / std::string(channel::kInterfaceDirectoryName))
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_stopFd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_stopFd, &event);
}

DeviceSockets::~DeviceSockets()
{
    m_workers.waitEmpty();
    for (const auto &[fd, listener] : m_listeners) {
        ::close(fd);
        std::error_code ignored;
        std::filesystem::remove(listener.path, ignored);
    }
    ::close(m_stopFd);
    ::close(m_epoll);
}

void DeviceSockets::linkCreated(const std::u16string &link)
{
    const std::string name = SocketName(link);
    if (name.empty())
        return;
    const std::filesystem::path path = m_folder / name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "kavelusbd: socket path too long: %s\n", path.c_str());
        return;
    }
    std::strcpy(address.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        std::fprintf(stderr, "kavelusbd: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return;
    }
    ::chmod(path.c_str(), 0660);
    if (::chown(path.c_str(), uid_t(-1), m_group) != 0)
        std::fprintf(stderr, "kavelusbd: cannot give %s to group %u: %s\n", path.c_str(), unsigned(m_group),
                     std::strerror(errno));
    std::lock_guard lock(m_mutex);
    m_listeners[fd] = {fd, link, path};
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

void DeviceSockets::linkDeleted(const std::u16string &link)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if (it->second.link != link)
            continue;
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->first, nullptr);
        ::close(it->first);
        std::error_code ignored;
        std::filesystem::remove(it->second.path, ignored);
        m_listeners.erase(it);
        return;
    }
}

void DeviceSockets::interfaceChanged(const std::u16string &, const std::vector<std::u16string> &links, bool enabled)
{
    for (const std::u16string &link : links) {
        const std::string name = SocketName(link);
        if (name.empty())
            continue;
        if (enabled)
            m_interfaces.enable(name);
        else
            m_interfaces.disable(name);
    }
}

bool DeviceSockets::peerAllowed(int fd) const
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == 0 || peer.uid == ::geteuid() || peer.gid == m_group || ProcessInGroup(peer.pid, m_group);
}

void DeviceSockets::accept(int listenerFd)
{
    std::u16string link;
    {
        std::lock_guard lock(m_mutex);
        const auto listener = m_listeners.find(listenerFd);
        if (listener == m_listeners.end())
            return;
        link = listener->second.link;
    }
    const int fd = ::accept4(listenerFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (!peerAllowed(fd)) {
        ::close(fd);
        return;
    }
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    const kwdm::NTSTATUS status = m_pnp.openFile(link, &connection->file);
    channel::Reply created;
    created.kind = channel::FrameKind::Create;
    created.status = machine::NtStatus(status);
    connection->send(created);
    if (!kwdm::NT_SUCCESS(status)) {
        ::close(fd);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_connections[fd] = connection;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

std::function<void()> DeviceSockets::receive(const std::shared_ptr<Connection> &connection)
{
    std::vector<std::uint8_t> &buffer = m_frame;
    buffer.resize(channel::kMaxFrameSize + 1);
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * channel::kMaxPassedDescriptors)> control{};
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t n = ::recvmsg(connection->fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return {};
    if (n <= 0) {
        drop(connection);
        return {};
    }
    std::vector<int> fds;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
            fds.push_back(passed);
        }
    }
    buffer.resize(std::size_t(n));
    auto decoded = channel::DecodeRequest(buffer);
    if (message.msg_flags & MSG_TRUNC)
        decoded.error = channel::FrameError::TooLong;
    const channel::Request &request = decoded.frame;
    const bool mayCarryFds = decoded.error == channel::FrameError::None
        && request.kind == channel::FrameKind::DeviceControl
        && request.code == machine::ControlCode(machine::CMD_OPEN);
    if (decoded.error != channel::FrameError::None || (message.msg_flags & MSG_CTRUNC)
        || (!fds.empty() && !mayCarryFds)) {
        CloseAll(fds);
        channel::Reply reply = channel::ErrorReply(decoded);
        if (decoded.error == channel::FrameError::None)
            reply.status = machine::STATUS_INVALID_PARAMETER;
        connection->send(reply);
        return {};
    }
    if (request.kind == channel::FrameKind::Cancel) {
        connection->cancelAll();
        return {};
    }
    if (!connection->reserve(request.id)) {
        CloseAll(fds);
        channel::Reply reply = channel::ErrorReply(decoded);
        reply.status = machine::STATUS_INVALID_PARAMETER;
        connection->send(reply);
        return {};
    }

    if (request.kind == channel::FrameKind::DeviceControl) {
        auto handles = std::make_shared<kwdm::HandleTable>();
        for (int fd : fds)
            handles->events.push_back(std::make_shared<EventFdEvent>(fd));
        return [connection, request = std::move(decoded.frame), handles] {
            auto control = kwdm::UserRequest::deviceControl(connection->file, request.code, request.input,
                                                            request.outputLength, handles.get());
            kwdm::IoResult result{kwdm::STATUS_INSUFFICIENT_RESOURCES, 0, {}};
            if (control) {
                {
                    std::lock_guard lock(connection->mutex);
                    connection->pending[request.id] = control;
                }
                result = control->submitAndWait();
            }
            connection->send(ReplyTo(request, result));
            connection->finish(request.id);
        };
    }

    auto transfer = request.kind == channel::FrameKind::Write
        ? kwdm::UserRequest::write(connection->file, decoded.frame.input)
        : kwdm::UserRequest::read(connection->file, request.outputLength);
    if (!transfer) {
        connection->send(ReplyTo(request, {kwdm::STATUS_INSUFFICIENT_RESOURCES, 0, {}}));
        connection->finish(request.id);
        return {};
    }
    {
        std::lock_guard lock(connection->mutex);
        connection->pending[request.id] = transfer;
    }
    const bool isRead = request.kind == channel::FrameKind::Read;
    kwdm::UserRequest *raw = transfer.get();
    transfer->submit([connection, kind = request.kind, id = request.id, isRead, raw](const kwdm::IoResult &result) {
        channel::Reply reply;
        reply.kind = kind;
        reply.id = id;
        reply.status = machine::NtStatus(result.status);
        reply.information = std::uint32_t(result.information);
        if (isRead && !kwdm::NT_ERROR(result.status))
            reply.output.assign(raw->data().begin(),
                                raw->data().begin() + std::ptrdiff_t(std::min(result.information, raw->data().size())));
        connection->send(reply);
        connection->finish(id);
    });
    return {};
}

void DeviceSockets::drop(const std::shared_ptr<Connection> &connection)
{
    {
        std::lock_guard lock(m_mutex);
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection->fd, nullptr);
        m_connections.erase(connection->fd);
    }
    m_workers.queue([this, connection] {
        connection->cancelAll();
        {
            std::unique_lock lock(connection->mutex);
            // A device control still being set up gets cancelled once it is pending.
            while (!connection->idle.wait_for(lock, std::chrono::milliseconds(50),
                                              [&] { return connection->ids.empty(); })) {
                lock.unlock();
                connection->cancelAll();
                lock.lock();
            }
        }
        m_pnp.closeFile(connection->file);
        ::close(connection->fd);
    });
}

void DeviceSockets::run()
{
    if (!lead()) {
        std::unique_lock lock(m_stopMutex);
        m_stoppedCondition.wait(lock, [this] { return m_stopped; });
    }
    m_workers.waitEmpty();
}

// A client's requests come in bursts (a command, then the next one as soon as it is answered):
// looking again for a short while after each frame serves the next one without the wake-up of
// a sleeping thread, which costs more than the request itself.
int DeviceSockets::waitForEvents(std::span<epoll_event> events)
{
    constexpr std::chrono::microseconds kBusyPoll{200};
    const auto until = std::chrono::steady_clock::now() + kBusyPoll;
    for (;;) {
        const int n = ::epoll_wait(m_epoll, events.data(), int(events.size()), 0);
        if (n != 0 || std::chrono::steady_clock::now() >= until)
            return n != 0 ? n : ::epoll_wait(m_epoll, events.data(), int(events.size()), -1);
        std::this_thread::yield();
    }
}

bool DeviceSockets::lead()
{
    std::array<epoll_event, 16> events;
    for (;;) {
        const int n = waitForEvents(events);
        if (n < 0 && errno == EINTR)
            continue;
        std::vector<std::function<void()>> controls;
        for (int i = 0; i < n; ++i) {
            const int fd = events[std::size_t(i)].data.fd;
            if (fd == m_stopFd) {
                std::vector<std::shared_ptr<Connection>> open;
                {
                    std::lock_guard lock(m_mutex);
                    for (const auto &[connectionFd, connection] : m_connections)
                        open.push_back(connection);
                }
                for (const auto &connection : open)
                    drop(connection);
                for (auto &control : controls)
                    m_workers.queue(std::move(control));
                {
                    std::lock_guard lock(m_stopMutex);
                    m_stopped = true;
                }
                m_stoppedCondition.notify_all();
                return true;
            }
            std::shared_ptr<Connection> connection;
            bool listener = false;
            {
                std::lock_guard lock(m_mutex);
                listener = m_listeners.contains(fd);
                if (const auto found = m_connections.find(fd); found != m_connections.end())
                    connection = found->second;
            }
            if (listener)
                accept(fd);
            else if (connection)
                if (auto control = receive(connection))
                    controls.push_back(std::move(control));
        }
        if (controls.empty())
            continue;
        // The last control runs here; any others of the same wake-up get workers of their own.
        std::function<void()> mine = std::move(controls.back());
        controls.pop_back();
        for (auto &control : controls)
            m_workers.queue(std::move(control));
        m_workers.queue([this] { lead(); });
        mine();
        return false;
    }
}

void DeviceSockets::stop()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
}

} // namespace devhost
