/*
 * Carries DDE-style conversations over Unix-domain stream sockets in the per-user folder. An
 * instance can register one service, whose listening socket accepts clients that pass the
 * same-user check; each accepted or outgoing socket becomes a Conversation keyed by an id, with a
 * QSocketNotifier that routes readability to serve on the server side or clientReadable on the
 * client side. Server-side messages go to the callback and are answered with Reply frames; client
 * calls go through transact, which sends a frame and polls for the Reply while serving every
 * instance of the same thread. Because callbacks may close conversations or end instances, code
 * looks a conversation up again by id after each callback instead of keeping its pointer.
 */
#include "platform/dde_instance.h"

#include "platform/dde_folder.h"
#include "platform/errno_text.h"

#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read from a socket at a time: a frame reader never takes more than this at once.
constexpr qsizetype kReadChunk = 16 * 1024;
// Written frames wait at most this long for room in the socket.
constexpr int kWriteTimeoutMs = 3000;

// Fails when the path's bytes leave no room for a terminating zero; zeroing the address supplies
// that zero.
bool fillAddress(sockaddr_un &address, const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), bytes.size());
    return true;
}

// Clamps to 0 once the deadline has passed, so poll is never given a negative, unbounded timeout.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Sends without blocking and without SIGPIPE, so a closed peer gives an error return instead of a
// signal. When the socket buffer is full it polls for room against one deadline, so partial writes
// and waits together end within kWriteTimeoutMs.
bool sendAll(int fd, const QByteArray &bytes)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int left = remainingMs(deadline);
            if (left == 0 || ::poll(&p, 1, left) < 0)
                return false;
            continue;
        }
        // A zero return or any other error ends the send as a failure.
        return false;
    }
    return true;
}

bool sameNameIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Stops a notifier before its socket closes; it is deleted once the event loop is back, since
// it may be the one whose signal is being handled.
void retire(QSocketNotifier *notifier)
{
    // A null notifier is accepted, so callers can pass a cleared member.
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->deleteLater();
}

// The instances of this thread: while one waits for an answer, all of them serve their clients.
thread_local std::vector<DdeInstance *> t_instances;

} // namespace

// One socket's state. connected becomes true only after a Connect exchange was accepted, and
// server selects which handler the notifier calls.
struct DdeInstance::Conversation {
    int id = 0;
    bool server = false;
    bool connected = false;
    UniqueFd fd;
    QSocketNotifier *notifier = nullptr; // a child of the instance
    DdeFrameReader reader;
    QString service;
    QString topic;
    // Server side: the hot links of the client (item, format).
    std::vector<std::pair<QString, std::uint16_t>> advised;
    // Client side: hot-link data that arrived while a transaction waited.
    std::deque<DdeMessage> pending;
    // Client side: replies still owed to transactions that gave up waiting.
    int lateReplies = 0;
};

DdeInstance::DdeInstance(Callback callback, QObject *parent) : QObject(parent), m_callback(std::move(callback))
{
    // Being in the thread list lets a transaction on any instance of this thread poll and serve
    // this one's sockets.
    t_instances.push_back(this);
}

DdeInstance::~DdeInstance()
{
    // Leaves the thread list first so a transaction waiting further up the stack skips this
    // instance; conversations close without a Disconnect callback.
    std::erase(t_instances, this);
    while (!m_conversations.empty())
        close(m_conversations.begin()->first, false);
    UnregisterService();
}

DdeAnswer DdeInstance::call(const DdeTransaction &transaction)
{
    // Without a callback every transaction gets a default-constructed answer.
    return m_callback ? m_callback(transaction) : DdeAnswer{};
}

bool DdeInstance::RegisterService(const QString &service, QString *reason)
{
    auto fail = [&](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    // One service per instance: a second call fails until UnregisterService.
    if (m_listen)
        return fail(QStringLiteral("a service is registered already"));
    QString why;
    const std::optional<QString> folder = DdeFolder(&why);
    if (!folder)
        return fail(why);
    const std::optional<QString> path = DdeServicePath(*folder, service);
    sockaddr_un address{};
    // The name limits match what a client's Connect frame can carry: at most kMaxDdeName
    // characters.
    if (service.isEmpty() || service.size() > kMaxDdeName || !path || !fillAddress(address, *path))
        return fail(QStringLiteral("the service name \"%1\" cannot be used").arg(service));

    // Nonblocking so acceptClients can loop until no client is waiting.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return fail(ErrnoText(errno));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno != EADDRINUSE)
            return fail(*path + QStringLiteral(": ") + ErrnoText(errno));
        // A socket left by a program that ended is replaced; a live one keeps its service.
        UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A successful connect means some process still listens there; otherwise the file is a
        // leftover, is removed, and bind is tried once more.
        if (probe && ::connect(probe.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return fail(QStringLiteral("the service \"%1\" is registered by another program").arg(service));
        ::unlink(address.sun_path);
        if (::bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return fail(*path + QStringLiteral(": ") + ErrnoText(errno));
    }
    // Backlog of 16; on failure the socket file just bound is removed again.
    if (::listen(fd.get(), 16) != 0) {
        ::unlink(address.sun_path);
        return fail(*path + QStringLiteral(": ") + ErrnoText(errno));
    }
    m_listen = std::move(fd);
    m_service = service;
    m_socketPath = *path;
    // The notifier is a child of this object, so it also goes when the instance is destroyed.
    m_listenNotifier = new QSocketNotifier(m_listen.get(), QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, [this] { acceptClients(); });
    return true;
}

void DdeInstance::UnregisterService()
{
    if (!m_listen)
        return;
    // Ids are collected first because close erases from the map being iterated; client
    // conversations stay open.
    std::vector<int> clients;
    for (const auto &[id, conversation] : m_conversations)
        if (conversation->server)
            clients.push_back(id);
    for (const int id : clients)
        close(id, false);
    // std::exchange clears the member so a later call finds no notifier; the socket file is then
    // unlinked before the listening descriptor is released.
    retire(std::exchange(m_listenNotifier, nullptr));
    ::unlink(QFile::encodeName(m_socketPath).constData());
    m_listen.reset();
    m_service.clear();
    m_socketPath.clear();
}

DdeInstance::Conversation *DdeInstance::find(int id) const
{
    const auto it = m_conversations.find(id);
    return it == m_conversations.end() ? nullptr : it->second.get();
}

// The returned reference points into a heap object the map owns, so it stays valid until close
// erases that id.
DdeInstance::Conversation &DdeInstance::add(UniqueFd fd, bool server)
{
    auto conversation = std::make_unique<Conversation>();
    conversation->id = m_nextId++;
    conversation->server = server;
    conversation->fd = std::move(fd);
    conversation->notifier = new QSocketNotifier(conversation->fd.get(), QSocketNotifier::Read, this);
    const int id = conversation->id;
    // The lambda captures the id, not the pointer, so a notification after close finds nothing.
    connect(conversation->notifier, &QSocketNotifier::activated, this,
            [this, id, server] { server ? serve(id) : clientReadable(id); });
    Conversation &added = *conversation;
    m_conversations.emplace(id, std::move(conversation));
    return added;
}

// The conversation is moved out and erased before the callback runs, so a Disconnect callback that
// looks up this id finds nothing. notify matters only for connected conversations.
void DdeInstance::close(int id, bool notify)
{
    const auto it = m_conversations.find(id);
    if (it == m_conversations.end())
        return;
    const std::unique_ptr<Conversation> conversation = std::move(it->second);
    m_conversations.erase(it);
    retire(conversation->notifier);
    if (notify && conversation->connected)
        call({DdeType::Disconnect, 0, id, conversation->service, conversation->topic, {}, {}});
}

void DdeInstance::Disconnect(int conversation)
{
    close(conversation, false);
}

bool DdeInstance::IsConnected(int conversation) const
{
    const Conversation *found = find(conversation);
    return found && found->connected;
}

void DdeInstance::acceptClients()
{
    for (;;) {
        // The listener is nonblocking, so the loop takes every waiting client and ends when
        // accept4 fails.
        UniqueFd fd(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd)
            return;
        // A program of another user never gets a conversation.
        if (!DdePeerIsSameUser(fd.get()))
            continue;
        // Server conversations take the registered service name; their topic comes with the
        // client's Connect.
        add(std::move(fd), true).service = m_service;
    }
}

// Reads at most one chunk per call: true for data or for nothing yet, false for end of stream (n
// == 0) or a hard error. Bytes still waiting make the socket readable again, so the notifier calls
// back.
bool DdeInstance::receive(Conversation &conversation)
{
    char bytes[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(conversation.fd.get(), bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) {
            conversation.reader.Feed(bytes, n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// A message that cannot be encoded counts as a failed send.
bool DdeInstance::send(Conversation &conversation, const DdeMessage &message)
{
    const std::optional<QByteArray> frame = EncodeDdeFrame(message);
    return frame && sendAll(conversation.fd.get(), *frame);
}

// Reads once, then handles every complete frame in the buffer, looking the conversation up again
// each pass because serveMessage and its callbacks may close it.
void DdeInstance::serve(int id)
{
    Conversation *conversation = find(id);
    if (!conversation)
        return;
    if (!receive(*conversation)) {
        close(id, true);
        return;
    }
    DdeMessage message;
    for (;;) {
        conversation = find(id);
        if (!conversation)
            return;
        const DdeFrameReader::Status status = conversation->reader.Next(message);
        if (status == DdeFrameReader::Status::NeedMore)
            return;
        if (status == DdeFrameReader::Status::Error) {
            close(id, true);
            return;
        }
        serveMessage(id, message);
    }
}

// The first message must be Connect; anything else ends the conversation without a Disconnect
// callback, since no Connect callback was made.
void DdeInstance::serveMessage(int id, const DdeMessage &message)
{
    Conversation *conversation = find(id);
    // Looks the conversation up again because a callback may have closed it; a failed send closes
    // with a Disconnect callback. The Reply echoes the request's format.
    auto reply = [&](bool ack, QByteArray data = {}) {
        conversation = find(id);
        if (conversation && !send(*conversation, {DdeOp::Reply, ack, message.format, {}, {}, std::move(data)}))
            close(id, true);
    };
    if (!conversation->connected) {
        if (message.op != DdeOp::Connect) {
            close(id, false);
            return;
        }
        // Stored before the callback so that a close during it still reports the topic.
        conversation->topic = message.name2;
        const DdeAnswer answer = call({DdeType::Connect, 0, id, message.name1, message.name2, {}, {}});
        conversation = find(id);
        if (!conversation)
            return;
        // Accepted only when the callback agrees and the client's service name matches the
        // registered one ignoring case, e.g. "excel" against "Excel".
        conversation->connected = answer.ok && sameNameIgnoringCase(message.name1, m_service);
        const bool accepted = conversation->connected;
        reply(accepted);
        // A refused client still gets a Reply with ack false before its conversation is dropped,
        // with no Disconnect callback since it never connected.
        if (!accepted)
            close(id, false);
        return;
    }
    // A copy, since a callback may destroy the conversation that holds the topic.
    const QString topic = conversation->topic;
    switch (message.op) {
    case DdeOp::Request: {
        const DdeAnswer answer = call({DdeType::Request, message.format, id, m_service, topic, message.name1, {}});
        // Data travels only with a positive answer.
        reply(answer.ok, answer.ok ? answer.data : QByteArray());
        return;
    }
    // An item already advised keeps its first link and format; items compare ignoring case.
    case DdeOp::AdviseStart: {
        const DdeAnswer answer = call({DdeType::AdviseStart, message.format, id, m_service, topic, message.name1, {}});
        conversation = find(id);
        if (answer.ok && conversation) {
            auto &advised = conversation->advised;
            const auto known = std::find_if(advised.begin(), advised.end(), [&](const auto &link) {
                return sameNameIgnoringCase(link.first, message.name1);
            });
            if (known == advised.end())
                advised.emplace_back(message.name1, message.format);
        }
        reply(answer.ok);
        return;
    }
    case DdeOp::AdviseStop: {
        // The link goes before the callback runs, and the reply is positive whatever the callback
        // answers.
        std::erase_if(conversation->advised, [&](const auto &link) { return sameNameIgnoringCase(link.first, message.name1); });
        call({DdeType::AdviseStop, message.format, id, m_service, topic, message.name1, {}});
        reply(true);
        return;
    }
    case DdeOp::Poke: {
        const DdeAnswer answer = call({DdeType::Poke, message.format, id, m_service, topic, message.name1, message.data});
        reply(answer.ok);
        return;
    }
    default:
        // Only a client's requests come this way.
        close(id, true);
        return;
    }
}

// Sends a new value to each connected server conversation on a matching topic that advised the
// item. Ids are gathered first because each callback may close conversations; the callback
// supplies the data in the format the client asked for, and a failed send closes that
// conversation.
void DdeInstance::PostAdvise(const QString &topic, const QString &item)
{
    std::vector<int> ids;
    for (const auto &[id, conversation] : m_conversations)
        if (conversation->server && conversation->connected && sameNameIgnoringCase(conversation->topic, topic))
            ids.push_back(id);
    for (const int id : ids) {
        Conversation *conversation = find(id);
        if (!conversation)
            continue;
        const auto link = std::find_if(conversation->advised.begin(), conversation->advised.end(),
                                       [&](const auto &advised) { return sameNameIgnoringCase(advised.first, item); });
        if (link == conversation->advised.end())
            continue;
        // Copied out because the callback may erase the link or the conversation.
        const auto [linkedItem, format] = *link;
        const DdeAnswer answer = call({DdeType::AdviseRequest, format, id, m_service, topic, linkedItem, {}});
        conversation = find(id);
        // A negative answer sends nothing and leaves the link in place.
        if (answer.ok && conversation
            && !send(*conversation, {DdeOp::AdviseData, true, format, linkedItem, {}, answer.data}))
            close(id, true);
    }
}

// Returns the new conversation id, or 0 with a reason. The socket connects blocking, then turns
// nonblocking for the frame exchange, and the peer's uid is checked before any frame is sent.
int DdeInstance::Connect(const QString &service, const QString &topic, int timeoutMs, QString *reason)
{
    auto fail = [&](const QString &why) {
        if (reason)
            *reason = why;
        return 0;
    };
    QString why;
    const std::optional<QString> folder = DdeFolder(&why);
    if (!folder)
        return fail(why);
    const std::optional<QString> path = DdeServicePath(*folder, service);
    sockaddr_un address{};
    if (service.isEmpty() || service.size() > kMaxDdeName || topic.size() > kMaxDdeName || !path
        || !fillAddress(address, *path))
        return fail(QStringLiteral("the service name \"%1\" cannot be used").arg(service));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return fail(ErrnoText(errno));
    // Fails when nothing listens at the path, including a leftover socket file.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return fail(QStringLiteral("the service \"%1\" is not running").arg(service));
    if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK) != 0)
        return fail(ErrnoText(errno));
    if (!DdePeerIsSameUser(fd.get()))
        return fail(QStringLiteral("the service \"%1\" runs as another user").arg(service));
    Conversation &conversation = add(std::move(fd), false);
    conversation.service = service;
    conversation.topic = topic;
    const int id = conversation.id;
    // service and topic travel as name1 and name2; a Reply with ack true opens the conversation.
    const std::optional<DdeMessage> answer = transact(id, {DdeOp::Connect, false, 0, service, topic, {}}, timeoutMs);
    Conversation *opened = find(id);
    // transact may already have closed the conversation; after a timeout it is still in the map,
    // so it is closed here.
    if (!answer || !answer->ack || !opened) {
        close(id, false);
        return fail(answer ? QStringLiteral("the service \"%1\" refused the topic \"%2\"").arg(service, topic)
                           : QStringLiteral("the service \"%1\" did not answer").arg(service));
    }
    opened->connected = true;
    return id;
}

// Sends one client frame and waits up to timeoutMs for its Reply. Hot-link data arriving meanwhile
// is queued for the event loop, replies owed to earlier timed-out transactions are skipped, and
// any other operation closes the conversation. A timeout returns nothing and records one late
// reply to skip.
std::optional<DdeMessage> DdeInstance::transact(int id, const DdeMessage &message, int timeoutMs)
{
    Conversation *conversation = find(id);
    if (!conversation || conversation->server || !send(*conversation, message)) {
        if (conversation)
            close(id, true);
        return std::nullopt;
    }
    // A negative timeout counts as 0: frames already buffered are still checked, but no poll
    // happens.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        conversation = find(id);
        if (!conversation)
            return std::nullopt;
        DdeMessage received;
        const DdeFrameReader::Status status = conversation->reader.Next(received);
        if (status == DdeFrameReader::Status::Error) {
            close(id, true);
            return std::nullopt;
        }
        if (status == DdeFrameReader::Status::Message) {
            if (received.op == DdeOp::AdviseData) {
                conversation->pending.push_back(std::move(received));
                // Queued rather than called here so the callback does not run inside this wait;
                // deliverPending drains the whole queue, so extra queued calls find it empty.
                QMetaObject::invokeMethod(this, [this, id] { deliverPending(id); }, Qt::QueuedConnection);
            } else if (received.op != DdeOp::Reply) {
                close(id, true);
                return std::nullopt;
            } else if (conversation->lateReplies > 0) {
                --conversation->lateReplies;
            } else {
                return received;
            }
            continue;
        }

        // Wait for the answer, serving the services of this thread meanwhile.
        std::vector<pollfd> fds{{conversation->fd.get(), POLLIN, 0}};
        // served[i] describes fds[i + 1], and fds[0] is this conversation's socket; the lists are
        // rebuilt each pass because serving may add or remove sockets.
        std::vector<std::pair<DdeInstance *, int>> served; // conversation, or 0 for the listener
        for (DdeInstance *instance : t_instances) {
            if (instance->m_listen) {
                fds.push_back({instance->m_listen.get(), POLLIN, 0});
                served.emplace_back(instance, 0);
            }
            for (const auto &[otherId, other] : instance->m_conversations)
                if (other->server) {
                    fds.push_back({other->fd.get(), POLLIN, 0});
                    served.emplace_back(instance, otherId);
                }
        }
        const int left = remainingMs(deadline);
        // With no time left poll is skipped and the pass is treated as a timeout.
        const int ready = left > 0 ? ::poll(fds.data(), nfds_t(fds.size()), left) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        // A timeout, or a poll error other than EINTR.
        if (ready <= 0) {
            // The Reply may still arrive; counting it lets later reads skip it.
            ++conversation->lateReplies;
            return std::nullopt;
        }
        for (std::size_t i = 0; i < served.size(); ++i) {
            // POLLHUP and POLLERR are served too, so serve sees the end of stream and closes that
            // conversation.
            if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const auto [instance, servedId] = served[i];
            // A callback may have ended an instance served before.
            if (std::find(t_instances.begin(), t_instances.end(), instance) == t_instances.end())
                continue;
            if (servedId == 0)
                instance->acceptClients();
            else
                instance->serve(servedId);
        }
        // This conversation's socket is read once per pass; its frames are decoded at the top of
        // the loop.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            conversation = find(id);
            if (conversation && !receive(*conversation)) {
                // What arrived before the end is still read; then the conversation is gone.
                DdeMessage last;
                // While replies are still owed to timed-out transactions, none of these frames is
                // taken as this one's answer.
                while (conversation->reader.Next(last) == DdeFrameReader::Status::Message)
                    if (last.op == DdeOp::Reply && conversation->lateReplies == 0) {
                        // The conversation is closed even though its answer arrived, so a caller
                        // such as Connect then finds no conversation.
                        close(id, true);
                        return last;
                    }
                close(id, true);
                return std::nullopt;
            }
        }
    }
}

// Nothing on timeout, closed conversation or refusal; an empty byte array is still a positive
// answer.
std::optional<QByteArray> DdeInstance::Request(int conversation, const QString &item, std::uint16_t format,
                                               int timeoutMs)
{
    const std::optional<DdeMessage> answer = transact(conversation, {DdeOp::Request, false, format, item, {}, {}}, timeoutMs);
    if (!answer || !answer->ack)
        return std::nullopt;
    return answer->data;
}

bool DdeInstance::AdviseStart(int conversation, const QString &item, std::uint16_t format, int timeoutMs)
{
    const std::optional<DdeMessage> answer = transact(conversation, {DdeOp::AdviseStart, false, format, item, {}, {}}, timeoutMs);
    return answer && answer->ack;
}

bool DdeInstance::AdviseStop(int conversation, const QString &item, std::uint16_t format, int timeoutMs)
{
    const std::optional<DdeMessage> answer = transact(conversation, {DdeOp::AdviseStop, false, format, item, {}, {}}, timeoutMs);
    return answer && answer->ack;
}

bool DdeInstance::Poke(int conversation, const QString &item, std::uint16_t format, const QByteArray &data,
                       int timeoutMs)
{
    const std::optional<DdeMessage> answer = transact(conversation, {DdeOp::Poke, false, format, item, {}, data}, timeoutMs);
    return answer && answer->ack;
}

// Notifier handler for client conversations outside transact: it reads once, drops replies owed to
// timed-out transactions, queues hot-link data and closes on anything else. Queued data is
// delivered before an ended stream is closed, so frames that came with the end still reach the
// callback.
void DdeInstance::clientReadable(int id)
{
    Conversation *conversation = find(id);
    if (!conversation)
        return;
    const bool open = receive(*conversation);
    DdeMessage message;
    for (;;) {
        conversation = find(id);
        if (!conversation)
            return;
        const DdeFrameReader::Status status = conversation->reader.Next(message);
        if (status == DdeFrameReader::Status::Error) {
            close(id, true);
            return;
        }
        if (status == DdeFrameReader::Status::NeedMore)
            break;
        if (message.op == DdeOp::Reply && conversation->lateReplies > 0) {
            --conversation->lateReplies;
        } else if (message.op == DdeOp::AdviseData) {
            conversation->pending.push_back(std::move(message));
        } else {
            close(id, true);
            return;
        }
    }
    deliverPending(id);
    if (!open)
        close(id, true);
}

// Takes one message at a time and looks the conversation up again after each callback, which may
// close it; the message leaves the queue before the callback, so a nested delivery never sees it
// twice.
void DdeInstance::deliverPending(int id)
{
    for (;;) {
        Conversation *conversation = find(id);
        if (!conversation || conversation->pending.empty())
            return;
        const DdeMessage message = std::move(conversation->pending.front());
        conversation->pending.pop_front();
        call({DdeType::AdviseData, message.format, id, conversation->service, conversation->topic, message.name1,
              message.data});
    }
}

} // namespace platform
