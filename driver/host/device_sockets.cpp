/*
 * Turns each driver symbolic link under the DosDevices prefix into a listening Unix socket, and
 * each accepted and permitted connection into an open file on the device. Client frames are
 * decoded into driver requests, and each request is sent a reply. Pool threads loop in
 * serveEvents, each taking one epoll event at a time. Transfers are submitted, then answered from
 * their completion callback. A device control goes back to serve and runs on the thread that read
 * it, or is refused when no other thread could keep waiting. stop writes the eventfd; the first
 * thread to see it drops every connection and wakes run, which then waits for the closer and the
 * workers.
 */
#include "driver/host/device_sockets.h"

#include "driver/host/eventfd_event.h"
#include "driver/kwdm/io_request.h"
#include "machine/command_set.h"
#include "machine/device_channel_frames.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace devhost {

namespace channel = machine::channel;

namespace {

// A link is served only when it begins with this prefix; the rest of the link becomes the socket's
// file name.
constexpr std::u16string_view kLinkPrefix = u"\\DosDevices\\";
// A listening socket is in the epoll set for one event at a time, like a connection.
constexpr std::uint32_t kListenerEvents = EPOLLIN | EPOLLONESHOT;

// Closes descriptors that came with a frame being refused, so none of them stays open in the host.
void CloseAll(const std::vector<int> &fds)
{
    for (int fd : fds)
        ::close(fd);
}

// Kind and id echo the request so the client can match the reply; status and information come from
// the driver's result, with information narrowed to 32 bits, and the output buffer is moved into
// the reply.
channel::Reply ReplyTo(const channel::Request &request, kwdm::IoResult result)
{
    channel::Reply reply;
    reply.kind = request.kind;
    reply.id = request.id;
    reply.status = machine::NtStatus(result.status);
    reply.information = std::uint32_t(result.information);
    reply.output = std::move(result.output);
    return reply;
}

// The answer to a request the host has no room for now.
channel::Reply Refusal(const channel::Request &request)
{
    return ReplyTo(request, {kwdm::STATUS_INSUFFICIENT_RESOURCES, 0, {}});
}

// Whether the peer has closed its end (a read then returns 0, as an empty message does).
bool PeerClosed(int fd)
{
    // A zero timeout makes this a check that never blocks; POLLHUP and POLLERR are reported by
    // poll even though only POLLRDHUP is asked for.
    pollfd entry{fd, POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Whether `group` is among the supplementary groups the peer had when it connected (the
// kernel keeps them with the socket, so a peer that has ended or changed since is judged as it
// connected).
bool PeerInGroup(int fd, gid_t group)
{
    // Starts with room for 32 groups; on ERANGE the kernel writes back the length it needs, and
    // the vector grows to that and the call is retried.
    std::vector<gid_t> groups(32);
    for (;;) {
        socklen_t length = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            return std::find(groups.begin(), groups.end(), group) != groups.end();
        }
        // Any other error refuses the group, and so does a needed length no larger than the
        // current room, which also keeps the loop from repeating forever.
        if (errno != ERANGE || length / sizeof(gid_t) <= groups.size())
            return false;
        groups.resize(length / sizeof(gid_t));
    }
}

} // namespace

// For example u"\\DosDevices\\KAVELUSB1" yields "KAVELUSB1". A link without the prefix, an empty
// rest, a rest with a slash or one starting with a dot gives an empty name, which keeps every
// socket directly inside m_folder and off entries such as "..".
std::string DeviceSockets::SocketName(const std::u16string &link)
{
    if (link.compare(0, kLinkPrefix.size(), kLinkPrefix) != 0)
        return {};
    const std::string name = kwdm::Narrow(link.substr(kLinkPrefix.size()));
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
        return {};
    return name;
}

// m_interfaces is built from m_folder, so m_folder must be declared first; its failure goes into
// error, and the epoll message below is written only while error is still empty, so the first
// cause is kept.
DeviceSockets::DeviceSockets(std::filesystem::path folder, kwdm::PnpManager &pnp, gid_t group, std::string *error)
    : m_folder(std::move(folder))
    , m_pnp(pnp)
    , m_group(group)
    , m_interfaces(m_folder / std::string(channel::kInterfaceDirectoryName), error)
    , m_closer(pnp)
    , m_workers(kMaxWorkerThreads, 0, kWorkerIdleTime)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_stopFd < 0) {
        if (error->empty())
            *error = std::string("cannot wait for clients: ") + std::strerror(errno);
        return;
    }
    // The stop eventfd is added without EPOLLONESHOT and is never read, so once written it stays
    // readable and wakes each waiting thread in turn.
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_stopFd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_stopFd, &event);
}

// Waits for the workers first, because serving threads use the listener and connection tables;
// then closes each listener and removes its socket file, ignoring errors.
DeviceSockets::~DeviceSockets()
{
    m_workers.waitEmpty();
    for (const auto &[fd, listener] : m_listeners) {
        ::close(fd);
        std::error_code ignored;
        std::filesystem::remove(listener.path, ignored);
    }
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    if (m_epoll >= 0)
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
    // The path must fit in sun_path with its terminating null; a longer one is reported and the
    // link gets no socket.
    if (path.native().size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "kavelusbd: socket path too long: %s\n", path.c_str());
        return;
    }
    std::strcpy(address.sun_path, path.c_str());
    // Nonblocking, so an accept4 after another thread has taken the waiting client returns an
    // error instead of blocking a serving thread.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    std::error_code ignored;
    // A file left at the path from before is removed first, since bind fails on an existing path.
    std::filesystem::remove(path, ignored);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        std::fprintf(stderr, "kavelusbd: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return;
    }
    ::chmod(path.c_str(), 0660);
    // A failed chown is only reported; the socket is still listed and served.
    if (::chown(path.c_str(), uid_t(-1), m_group) != 0)
        std::fprintf(stderr, "kavelusbd: cannot give %s to group %u: %s\n", path.c_str(), unsigned(m_group),
                     std::strerror(errno));
    // Listed under the lock before it joins the epoll set, so an event on it always finds its
    // listener.
    std::lock_guard lock(m_mutex);
    m_listeners[fd] = {fd, link, path};
    epoll_event event{};
    event.events = kListenerEvents;
    event.data.fd = fd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

// Removes only the first listener with this link; it leaves the epoll set before its descriptor is
// closed.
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

// The interface name is not used; each link with a served name is enabled or disabled in the
// interface directory, and the other links are skipped.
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

// Allowed are root, this process's effective user, a peer whose primary group is m_group, or one
// whose supplementary groups include it; a peer whose credentials cannot be read is refused.
bool DeviceSockets::peerAllowed(int fd) const
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == 0 || peer.uid == ::geteuid() || peer.gid == m_group || PeerInGroup(fd, m_group);
}

// The accept and the rearm of the oneshot listener both happen under the lock, so a listener
// removed by linkDeleted meanwhile is neither accepted on nor rearmed.
void DeviceSockets::accept(int listenerFd)
{
    std::u16string link;
    std::string name;
    int fd = -1;
    {
        std::lock_guard lock(m_mutex);
        const auto listener = m_listeners.find(listenerFd);
        if (listener == m_listeners.end())
            return;
        // Link and name are copied out, since the listener may be erased as soon as the lock is
        // released.
        link = listener->second.link;
        name = listener->second.path.filename().string();
        fd = ::accept4(listenerFd, nullptr, nullptr, SOCK_CLOEXEC);
        // The next client is taken on the next event.
        epoll_event event{};
        event.events = kListenerEvents;
        event.data.fd = listenerFd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, listenerFd, &event);
    }
    // A failed accept, for example because no client is waiting any more, leaves the listener to
    // its next event.
    if (fd < 0)
        return;
    if (!peerAllowed(fd)) {
        ::close(fd);
        return;
    }
    auto connection = std::make_shared<Connection>(fd, m_epoll, name);
    kwdm::FILE_OBJECT *file = nullptr;
    // The Create reply carries the open's status either way; on failure the socket is closed after
    // that one message and is never listed.
    const kwdm::NTSTATUS status = m_pnp.openFile(link, &file);
    channel::Reply created;
    created.kind = channel::FrameKind::Create;
    created.status = machine::NtStatus(status);
    // The answer to the open is the first message on a new socket: it always finds room.
    if (!kwdm::NT_SUCCESS(status)) {
        connection->reply(created);
        connection->closeSocket();
        return;
    }
    connection->setFile(file);
    // Counted with the closer, so that run can wait until each opened file has been closed again.
    m_closer.opened();
    // Listed before the client hears that its open succeeded: whatever the client does next,
    // and the test control asked about its unit, finds the connection.
    std::lock_guard lock(m_mutex);
    m_connections[fd] = connection;
    connection->reply(created);
    epoll_event event{};
    event.events = Connection::kReadEvents;
    event.data.fd = fd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

// Looks the descriptor up under the lock; one found neither among connections nor among listeners
// was dropped or deleted meanwhile, and its event is ignored.
void DeviceSockets::serve(const epoll_event &event, bool alone, std::vector<std::uint8_t> &frame)
{
    std::shared_ptr<Connection> connection;
    bool listener = false;
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_connections.find(event.data.fd); found != m_connections.end())
            connection = found->second;
        else
            listener = m_listeners.contains(event.data.fd);
    }
    if (listener) {
        accept(event.data.fd);
        return;
    }
    // A connection that cannot be taken is not served on this event.
    if (!connection || !connection->take())
        return;
    std::optional<Control> control;
    // Both ways closed (by the client, or by the host on a full queue): nothing more can be
    // answered.
    if (event.events & (EPOLLHUP | EPOLLERR)) {
        drop(connection);
    } else {
        if (event.events & EPOLLOUT)
            connection->flush();
        if (event.events & (EPOLLIN | EPOLLRDHUP))
            control = receive(connection, event.events, frame);
    }
    // Released before the control runs, so the connection's next events can be served by other
    // threads while the control waits on the driver.
    connection->release();
    if (!control)
        return;
    // When alone, running the control would leave no thread waiting for events, so it is answered
    // at once with STATUS_INSUFFICIENT_RESOURCES.
    if (alone)
        control->refuse();
    else
        control->run();
}

std::optional<DeviceSockets::Control> DeviceSockets::receive(const std::shared_ptr<Connection> &connection,
                                                              std::uint32_t events, std::vector<std::uint8_t> &frame)
{
    // A burst of transfers is read in one turn, a few at most so that other connections get
    // their turn too.
    constexpr int kFramesPerTurn = 16;
    // Stops at the first control, after 16 frames, or when receiveFrame reports no more; a burst
    // of 20 writes is read as 16 now, leaving 4 in the socket.
    std::optional<Control> control;
    for (int n = 0; n < kFramesPerTurn && !control; ++n) {
        if (!receiveFrame(connection, events, frame, control))
            break;
    }
    return control;
}

bool DeviceSockets::receiveFrame(const std::shared_ptr<Connection> &connection, std::uint32_t events,
                                 std::vector<std::uint8_t> &buffer, std::optional<Control> &control)
{
    // Room for one byte more than the longest frame, so that a longer one shows as cut short.
    buffer.resize(channel::kMaxFrameSize + 1);
    // Room for at most kMaxPassedDescriptors descriptors; a message with more sets MSG_CTRUNC and
    // its frame is refused.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * channel::kMaxPassedDescriptors)> cmsgs{};
    iovec io{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = cmsgs.data();
    message.msg_controllen = cmsgs.size();
    // MSG_CMSG_CLOEXEC marks the received descriptors close-on-exec as they arrive.
    const ssize_t n = ::recvmsg(connection->fd(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    // A read of 0 is the end of the connection, or an empty message, which is malformed.
    if (n < 0 || (n == 0 && ((events & EPOLLRDHUP) || PeerClosed(connection->fd())))) {
        drop(connection);
        return false;
    }
    std::vector<int> fds;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // The descriptor count is the payload length divided by sizeof(int); memcpy reads each one
        // because CMSG_DATA need not be aligned for int.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
            fds.push_back(passed);
        }
    }
    // With n of 0 and the peer still open, the empty span decodes to an error, which gets an error
    // reply below.
    auto decoded = channel::DecodeRequest(std::span(buffer).first(std::size_t(n)));
    // MSG_TRUNC marks a datagram longer than the buffer; it is refused as too long, whatever its
    // decoded start says.
    if (message.msg_flags & MSG_TRUNC)
        decoded.error = channel::FrameError::TooLong;
    const channel::Request &request = decoded.frame;
    // Descriptors are accepted only with a well-formed CMD_OPEN device control, and only when
    // every one is an eventfd. Anything else closes them and replies with the decoder's error, or
    // with STATUS_INVALID_PARAMETER when the frame itself decoded.
    const bool mayCarryFds = decoded.error == channel::FrameError::None
        && request.kind == channel::FrameKind::DeviceControl
        && request.code == machine::ControlCode(machine::CMD_OPEN);
    const bool fdsFit = fds.empty() || (mayCarryFds && std::all_of(fds.begin(), fds.end(), IsEventFd));
    if (decoded.error != channel::FrameError::None || (message.msg_flags & MSG_CTRUNC) || !fdsFit) {
        CloseAll(fds);
        channel::Reply reply = channel::ErrorReply(decoded);
        if (decoded.error == channel::FrameError::None)
            reply.status = machine::STATUS_INVALID_PARAMETER;
        connection->reply(reply);
        return true;
    }
    // A cancel takes no admission slot and gets no reply here.
    if (request.kind == channel::FrameKind::Cancel) {
        connection->cancelAll();
        return true;
    }
    const RequestClass requestClass =
        request.kind == channel::FrameKind::DeviceControl ? RequestClass::Control : RequestClass::Transfer;
    // Busy, the bound for this class of request reached, becomes STATUS_INSUFFICIENT_RESOURCES;
    // any other refusal becomes STATUS_INVALID_PARAMETER.
    const Connection::Admission admission = connection->admit(request.id, requestClass);
    if (admission != Connection::Admission::Taken) {
        CloseAll(fds);
        channel::Reply reply = channel::ErrorReply(decoded);
        reply.status = admission == Connection::Admission::Busy ? machine::STATUS_INSUFFICIENT_RESOURCES
                                                                : machine::STATUS_INVALID_PARAMETER;
        connection->reply(reply);
        return true;
    }
    if (requestClass == RequestClass::Control) {
        // Only a control that carries descriptors has handles to look up.
        std::shared_ptr<kwdm::HandleTable> handles;
        if (!fds.empty()) {
            handles = std::make_shared<kwdm::HandleTable>();
            for (int fd : fds)
                handles->events.push_back(std::make_shared<EventFdEvent>(fd));
        }
        // The handle table shares the EventFdEvents, each of which closes its descriptor when it
        // goes.
        control = Control{connection, std::move(decoded.frame), std::move(handles)};
        return true;
    }
    // A transfer is submitted here and answered from its completion, so reading goes on with the
    // next frame.
    startTransfer(connection, std::move(decoded.frame));
    return true;
}

void DeviceSockets::Control::run() const
{
    auto control = kwdm::UserRequest::deviceControl(connection->file(), request.code, request.input,
                                                    request.outputLength, handles.get());
    // A request that cannot be built is refused as if no thread were left to run it.
    if (!control) {
        refuse();
        return;
    }
    // When track fails, the slot is freed and no reply is sent here.
    if (!connection->track(request.id, control)) {
        connection->finish(request.id);
        return;
    }
    // Blocks this thread until the driver completes the control; finish comes before reply, so the
    // slot is free when the client sees the answer.
    const channel::Reply reply = ReplyTo(request, control->submitAndWait());
    connection->finish(request.id);
    connection->reply(reply);
}

void DeviceSockets::Control::refuse() const
{
    connection->finish(request.id);
    connection->reply(Refusal(request));
}

void DeviceSockets::startTransfer(const std::shared_ptr<Connection> &connection, channel::Request request)
{
    const bool isRead = request.kind == channel::FrameKind::Read;
    auto transfer = isRead ? kwdm::UserRequest::read(connection->file(), request.outputLength)
                           : kwdm::UserRequest::write(connection->file(), std::move(request.input));
    // A transfer that cannot be built is answered at once with STATUS_INSUFFICIENT_RESOURCES.
    if (!transfer) {
        connection->finish(request.id);
        connection->reply(Refusal(request));
        return;
    }
    if (!connection->track(request.id, transfer)) {
        connection->finish(request.id);
        return;
    }
    kwdm::UserRequest *raw = transfer.get();
    // The completion runs on the bus's completion thread: replying and finishing never wait.
    // The reply takes what it needs of the request before finishing lets the request go.
    transfer->submit([connection, kind = request.kind, id = request.id, isRead, raw](const kwdm::IoResult &result) {
        channel::Reply reply;
        reply.kind = kind;
        reply.id = id;
        reply.status = machine::NtStatus(result.status);
        reply.information = std::uint32_t(result.information);
        // Warnings still carry data; the copy is capped at the buffer size, so information of 600
        // on a 512-byte buffer copies 512 bytes.
        if (isRead && !kwdm::NT_ERROR(result.status))
            reply.output.assign(raw->data().begin(),
                                raw->data().begin() + std::ptrdiff_t(std::min(result.information, raw->data().size())));
        connection->finish(id);
        connection->reply(reply);
    });
}

// Leaves the epoll set and the table under the lock, so no serving thread finds it again;
// Connection::drop then hands it on to m_closer.post.
void DeviceSockets::drop(const std::shared_ptr<Connection> &connection)
{
    {
        std::lock_guard lock(m_mutex);
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, connection->fd(), nullptr);
        m_connections.erase(connection->fd());
    }
    connection->drop([this](std::shared_ptr<Connection> done) { m_closer.post(std::move(done)); });
}

// Copies the list under the lock, because drop takes the same lock for each connection.
void DeviceSockets::dropAll()
{
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[fd, connection] : m_connections)
            open.push_back(connection);
    }
    for (const auto &connection : open)
        drop(connection);
}

// With several connections on the same socket, the one with the lowest descriptor answers.
std::optional<ReplyCounts> DeviceSockets::replyCounts(const std::string &socketName)
{
    std::lock_guard lock(m_mutex);
    for (const auto &[fd, connection] : m_connections)
        if (connection->socketName() == socketName)
            return connection->replyCounts();
    return std::nullopt;
}

// Starts up to kWaitingThreads serving threads; when the pool starts none, this thread serves by
// itself until the stop.
void DeviceSockets::run()
{
    std::size_t started = 0;
    while (started < kWaitingThreads && startServing())
        ++started;
    // Without a worker, this thread serves alone.
    if (started == 0)
        serveEvents();
    {
        std::unique_lock lock(m_stopMutex);
        m_stoppedCondition.wait(lock, [this] { return m_stopped; });
    }
    // After the stop, waits for every opened file to be closed and for the workers to finish
    // before returning.
    m_closer.waitAllClosed();
    m_workers.waitEmpty();
}

bool DeviceSockets::startServing()
{
    std::function<void()> task = [this] { serveEvents(); };
    return m_workers.tryRun(task);
}

// The compare-exchange loop keeps the count at most kWaitingThreads even when threads race; a
// failed exchange reloads waiting and checks it again.
bool DeviceSockets::takeWaitingPlace()
{
    std::size_t waiting = m_waiting.load();
    do {
        if (waiting >= kWaitingThreads)
            return false;
    } while (!m_waiting.compare_exchange_weak(waiting, waiting + 1));
    return true;
}

void DeviceSockets::serveEvents()
{
    std::vector<std::uint8_t> frame;
    // A thread that finds every place taken goes back to the workers: however many come back
    // from their events at once, no more than kWaitingThreads wait.
    while (takeWaitingPlace()) {
        epoll_event event{};
        // One event per wait, so each thread serves one event while the others keep waiting for
        // the rest.
        const int n = ::epoll_wait(m_epoll, &event, 1, -1);
        // The place is given up at once; othersWaiting counts the threads still in epoll_wait or
        // on their way there.
        const std::size_t othersWaiting = m_waiting.fetch_sub(1) - 1;
        if (n < 0 && errno == EINTR)
            continue;
        // An epoll error other than EINTR ends serving, just as the stop eventfd does.
        if (n < 0 || event.data.fd == m_stopFd) {
            stopServing();
            return;
        }
        // The last thread waiting has another take its place before it serves, so that a
        // control it runs holds up no other event; with no thread to take it, it runs none.
        const bool alone = othersWaiting == 0 && !startServing();
        serve(event, alone, frame);
    }
}

// The first thread to see the stop drops every connection; the others just end.
void DeviceSockets::stopServing()
{
    // exchange lets only the first caller drop the connections and signal run.
    if (m_stopping.exchange(true))
        return;
    dropAll();
    {
        std::lock_guard lock(m_stopMutex);
        m_stopped = true;
    }
    m_stoppedCondition.notify_all();
}

// Adds 1 to the eventfd counter, which wakes every serving thread; a failed write is ignored.
void DeviceSockets::stop()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
}

} // namespace devhost
