#pragma once

// One client connection of a device socket: the file it has open on the device, the requests
// it has in flight, and the replies on their way to it.
//
// The socket is in the front end's epoll set for one event at a time (EPOLLONESHOT): the thread
// that gets an event takes the socket, reads what it will, and releases it, which arms it for
// the next event. So one thread at a time reads a connection's frames, in order, while threads
// of other connections, or of the same one once it is released, go on.
//
// What one client may have the host hold for it is bounded: device controls and transfers in
// flight (a request beyond the bound is refused by the front end at once) and replies waiting
// for the client to read them. A reply never waits: it goes out at once when the socket takes
// it, else it joins the connection's queue, which the front end sends on when the socket can
// take more. A connection whose queue is full is shut down, and the front end then drops it.
// Any thread may reply, a bus's completion thread included.
//
// Dropping a connection cancels its requests; once the last of them has finished, the
// connection is handed on to be closed (the file, then the socket), exactly once.

#include "driver/kwdm/device.h"
#include "driver/kwdm/io_request.h"
#include "machine/device_channel_frames.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <sys/epoll.h>

namespace devhost {

// Device controls one connection may have running at once.
inline constexpr std::size_t kMaxControlsInFlight = 16;
// Reads and writes one connection may have in the driver at once.
inline constexpr std::size_t kMaxTransfersInFlight = 64;
// Replies the host holds for a client that does not read them, by count and by bytes.
inline constexpr std::size_t kMaxQueuedReplies = 256;
inline constexpr std::size_t kMaxQueuedReplyBytes = 1024 * 1024;

enum class RequestClass { Control, Transfer };

// What a connection tells about its replies, for the test controls of simulated units.
struct ReplyCounts {
    std::uint64_t made = 0;  // replies made on the connection, sent or not
    std::size_t waiting = 0; // replies held because the client does not read
    std::size_t limit = kMaxQueuedReplies;
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // The events the socket is first registered for, by its descriptor.
    static constexpr std::uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;

    // `fd` is the connected socket (owned from now on), `epoll` the front end's epoll set, in
    // which the socket is registered by its descriptor for kReadEvents.
    Connection(int fd, int epoll, std::string socketName);

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    int fd() const { return m_fd; }
    const std::string &socketName() const { return m_socketName; }
    kwdm::FILE_OBJECT *file() const { return m_file; }
    void setFile(kwdm::FILE_OBJECT *file) { m_file = file; }

    // Takes the socket for the thread that got an event on it; false when another thread has
    // it, which then serves what is there.
    bool take();
    // Gives the socket up and arms it for the next event: readable, or writable while replies
    // wait.
    void release();

    enum class Admission { Taken, IdInUse, Busy };
    // Takes `id` for a new request of its class: IdInUse while a request with that id is in
    // flight, Busy when the class has as many in flight as a connection may.
    Admission admit(std::uint32_t id, RequestClass requestClass);
    // Registers the request of a taken id, so that a cancel or a drop reaches it. False when
    // the connection has been dropped meanwhile: the request is then not to be sent, and its
    // id is to be finished.
    bool track(std::uint32_t id, std::shared_ptr<kwdm::UserRequest> request);
    // The request of `id` has its reply, or will never be sent. Called before the reply goes
    // out: a client may use the id again as soon as it has the reply.
    void finish(std::uint32_t id);
    // Cancels every request in flight.
    void cancelAll();

    // Sends `reply`, or queues it when the socket takes no more now. Never waits.
    void reply(const machine::channel::Reply &reply);
    // Sends what the queue holds as far as the socket takes it (the front end, when the socket
    // is writable, with the socket taken).
    void flush();
    ReplyCounts replyCounts() const;

    // Cancels the requests; `close` runs once the last of them has finished (at once when
    // none is in flight), on whichever thread finished it. Only the first drop counts; a
    // later one, from another thread, does nothing.
    void drop(std::function<void(std::shared_ptr<Connection>)> close);
    // Closes the socket (the closer, after the file).
    void closeSocket();

private:
    struct InFlight {
        std::uint32_t id;
        RequestClass requestClass;
        std::shared_ptr<kwdm::UserRequest> request; // null while a device control is set up
    };

    // With m_mutex held.
    std::vector<InFlight>::iterator inFlight(std::uint32_t id);
    // With m_sendMutex held: sends one message, `head` followed by `tail`.
    bool sendNow(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail = {});
    void arm();
    void shutDown();
    void closeIfDone(std::unique_lock<std::mutex> &lock);

    const int m_fd;
    const int m_epoll;
    const std::string m_socketName;
    kwdm::FILE_OBJECT *m_file = nullptr;

    std::mutex m_mutex;
    std::vector<InFlight> m_inFlight; // a few, in no order
    std::size_t m_controls = 0;
    std::size_t m_transfers = 0;
    bool m_dropped = false;
    std::function<void(std::shared_ptr<Connection>)> m_close;

    mutable std::mutex m_sendMutex;
    std::deque<std::vector<std::uint8_t>> m_queue;
    std::size_t m_queuedBytes = 0;
    std::uint64_t m_made = 0;
    bool m_shutDown = false;
    bool m_closed = false;
    bool m_taken = false;
};

} // namespace devhost
