#pragma once

#include "platform/dde_frame.h"
#include "platform/unique_fd.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace platform {

// What a DDE conversation asks of the program, handed to its callback.
enum class DdeType {
    Connect,       // a client asks for `service` and `topic`: ok accepts the conversation
    AdviseStart,   // a client starts a hot link on `item`: ok accepts it
    Request,       // a client asks for `item`: ok with the data answers
    AdviseRequest, // a hot-linked item changed (PostAdvise): ok with the data is sent on
    AdviseData,    // the server of a client conversation sends a hot link's new data
    Poke,          // a client sends data for `item`: ok acknowledges it
    AdviseStop,    // a client ends a hot link
    Disconnect,    // the other end closed a conversation
};

struct DdeTransaction {
    DdeType type = DdeType::Connect;
    std::uint16_t format = 0;
    int conversation = 0;
    QString service;
    QString topic;
    QString item;
    QByteArray data;
};

struct DdeAnswer {
    bool ok = false;
    QByteArray data;
};

// One program's part in dynamic data exchange with the other programs of the same user: it
// can register one service that clients connect to, and open client conversations with the
// services of others (its own included). Conversations run over Unix-domain sockets in the
// user's DDE folder (DdeFolder); a peer of another user is refused on either side, and every
// frame is size-capped (DdeFrameReader).
//
// Thread: the instance belongs to the thread that creates it (the UI thread), whose event
// loop delivers every transaction to the callback. Synchronous client transactions wait for
// their answer at most `timeoutMs`; while one waits, the services of every instance of the
// thread go on answering (so a link to one's own service works), and the hot-link data of
// other conversations is kept and delivered afterwards from the event loop.
class DdeInstance : public QObject {
public:
    using Callback = std::function<DdeAnswer(const DdeTransaction &)>;

    explicit DdeInstance(Callback callback, QObject *parent = nullptr);
    // Closes every conversation and withdraws the service.
    ~DdeInstance() override;
    DdeInstance(const DdeInstance &) = delete;
    DdeInstance &operator=(const DdeInstance &) = delete;

    // Publishes `service`; false with the reason when the folder cannot be used, the name is
    // unusable, or a running program has registered it already.
    bool RegisterService(const QString &service, QString *reason = nullptr);
    // Withdraws the service and closes the conversations of its clients.
    void UnregisterService();

    // Opens a conversation with `service` on `topic`: its id, or 0 with the reason.
    int Connect(const QString &service, const QString &topic, int timeoutMs, QString *reason = nullptr);
    // The data of `item`, or nothing when refused, timed out or the conversation is gone.
    std::optional<QByteArray> Request(int conversation, const QString &item, std::uint16_t format, int timeoutMs);
    // Starts or ends a hot link on `item`: the server's acknowledgement.
    bool AdviseStart(int conversation, const QString &item, std::uint16_t format, int timeoutMs);
    bool AdviseStop(int conversation, const QString &item, std::uint16_t format, int timeoutMs);
    // Sends `data` for `item`: the server's acknowledgement.
    bool Poke(int conversation, const QString &item, std::uint16_t format, const QByteArray &data, int timeoutMs);
    // Closes a conversation (either side); an unknown id is ignored.
    void Disconnect(int conversation);
    bool IsConnected(int conversation) const;

    // Asks the callback (AdviseRequest) for the data of every hot link on `item` of `topic`
    // and sends it to those clients.
    void PostAdvise(const QString &topic, const QString &item);

private:
    struct Conversation;

    void acceptClients();
    void serve(int id);
    void serveMessage(int id, const DdeMessage &message);
    void clientReadable(int id);
    void deliverPending(int id);
    std::optional<DdeMessage> transact(int id, const DdeMessage &message, int timeoutMs);
    // Reads what has arrived; false when the other end closed or the stream broke.
    bool receive(Conversation &conversation);
    bool send(Conversation &conversation, const DdeMessage &message);
    Conversation *find(int id) const;
    Conversation &add(UniqueFd fd, bool server);
    void close(int id, bool notify);
    DdeAnswer call(const DdeTransaction &transaction);

    Callback m_callback;
    UniqueFd m_listen;
    QSocketNotifier *m_listenNotifier = nullptr; // a child of the instance
    QString m_service;
    QString m_socketPath;
    std::map<int, std::unique_ptr<Conversation>> m_conversations;
    int m_nextId = 1;
};

} // namespace platform
