#pragma once

// The I/O manager's requests on an open file, as a client issues them: device-control requests
// (buffered: input and output share one system buffer), reads and writes (direct: an MDL over
// the request's own copy of the data), and cancellation.
//
// A UserRequest is shared between whoever issued it and the request's completion, so it can be
// cancelled at any time, before, during or after its completion, without touching freed memory.
// Completion callbacks run on whatever thread completes the request, possibly at
// DISPATCH_LEVEL and possibly before submit() returns: they must not wait.

#include "driver/kwdm/device.h"
#include "driver/kwdm/irp.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kwdm {

struct IoResult {
    NTSTATUS status = STATUS_SUCCESS;
    std::uintptr_t information = 0;
    std::vector<std::uint8_t> output; // device control: the output bytes (none for an error status)
};

class UserRequest {
    // Lets only the factories make a request (with its shared count in one allocation).
    struct Made {
        explicit Made() = default;
    };

public:
    using Completion = std::function<void(const IoResult &)>;

    // A device-control request; `handles` (may be null) must outlive the request.
    static std::shared_ptr<UserRequest> deviceControl(FILE_OBJECT *file, std::uint32_t code,
                                                      std::span<const std::uint8_t> input,
                                                      std::uint32_t outputLength, const HandleTable *handles);
    static std::shared_ptr<UserRequest> write(FILE_OBJECT *file, std::vector<std::uint8_t> data);
    static std::shared_ptr<UserRequest> read(FILE_OBJECT *file, std::size_t length);

    UserRequest(Made, FILE_OBJECT *file, IRP *irp);
    ~UserRequest();

    // Sends the request down the file's device stack; `done` runs once when it completes. The
    // caller keeps the request alive (holds its shared_ptr) until `done` has run; `done` may
    // drop the last reference. The factories return null on pool exhaustion.
    void submit(Completion done);
    // Submits and waits for completion (PASSIVE_LEVEL only). A device control's output is
    // taken from the system buffer, which the request no longer needs.
    IoResult submitAndWait();
    // Asks the request's holder to cancel it; harmless once it has completed.
    void cancel();

    FILE_OBJECT *file() const { return m_file; }
    // The data a completed read returned.
    const std::vector<std::uint8_t> &data() const { return m_data; }

private:
    static std::shared_ptr<UserRequest> make(FILE_OBJECT *file);

    FILE_OBJECT *m_file;
    IRP *m_irp;
    MDL *m_mdl = nullptr;
    std::uint32_t m_outputLength = 0;
    std::vector<std::uint8_t> m_data;
};

} // namespace kwdm
