#pragma once

#include "machine/device_channel_frames.h"
#include "platform/event.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace machine_testing {

// A device unit's socket served by the test in place of the device host: it accepts opens
// (answering with `openStatus`) and answers each request of the open connection through the
// handler, on its own thread. A handler that returns nothing leaves the request pending; the
// test answers it later with reply(), or a cancel ends it. Descriptors passed with a request (the events of
// CMD_OPEN) are kept until the unit is destroyed.
class ScriptedUnit {
public:
    using Request = machine::channel::Request;
    using Reply = machine::channel::Reply;
    using Handler = std::function<std::optional<Reply>(const Request &)>;

    ScriptedUnit(const std::filesystem::path &path, Handler handler,
                 machine::NtStatus openStatus = machine::STATUS_SUCCESS);
    ~ScriptedUnit();
    ScriptedUnit(const ScriptedUnit &) = delete;
    ScriptedUnit &operator=(const ScriptedUnit &) = delete;

    void reply(const Reply &reply);
    // Closes the open connection, as the device host does when the unit goes away.
    void hangUp();
    // The descriptors that came with CMD_OPEN (empty before).
    std::vector<int> openDescriptors() const;
    // Writes to a descriptor of CMD_OPEN: signals that event in the program.
    void signal(std::size_t index) const;
    // Every request received so far.
    std::vector<Request> requests() const;

    // A device-control answer to `request` with `output` (information = its size).
    static Reply answer(const Request &request, machine::NtStatus status,
                        std::vector<std::uint8_t> output = {});

private:
    void serve();
    void handle(int fd);

    std::filesystem::path m_path;
    Handler m_handler;
    machine::NtStatus m_openStatus;
    int m_listen = -1;
    platform::Event m_stop{platform::Event::Reset::Manual};
    mutable std::mutex m_mutex;
    int m_connection = -1;
    std::vector<int> m_descriptors;
    std::vector<Request> m_requests;
    std::vector<Request> m_pending; // left unanswered by the handler
    std::thread m_thread;
};

} // namespace machine_testing
