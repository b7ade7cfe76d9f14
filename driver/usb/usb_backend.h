#pragma once

// What a bus backend gives the bus driver: transfers on one USB device, its port, and news of
// its removal. Backends: the simulated controller in process, and a real controller through
// libusb.
//
// All calls are thread-safe. A transfer's completion runs once, on a thread of the backend;
// a control transfer's completion may also run inside control(). cancel() never runs a
// completion inside the call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace usb {

enum class TransferStatus {
    Success,
    Stall,         // the device refused the request or halted the endpoint
    Timeout,       // the device did not answer in time
    NotResponding, // the device stopped responding on the bus
    Cancelled,     // the host cancelled the transfer
    NoDevice,      // the device is gone
    Overflow,      // the device sent more than the buffer holds
    Invalid,       // the request cannot be carried out (nothing was transferred)
};

struct Setup {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

struct Port {
    bool connected = false;
    bool enabled = false;
};

using TransferHandle = std::uint64_t;
using Completion = std::function<void(TransferStatus status, std::size_t actualLength)>;

class Backend {
public:
    virtual ~Backend() = default;

    // A control transfer; `data` (setup.length bytes) stays valid until the completion has run.
    // Returns the transfer's handle for cancel().
    virtual TransferHandle control(const Setup &setup, std::span<std::uint8_t> data, Completion done) = 0;
    // A bulk or interrupt transfer on `endpoint` (bit 7: IN). Anything but Success means nothing
    // was submitted and `done` is never called; otherwise *handle names the transfer.
    virtual TransferStatus submit(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Completion done,
                                  TransferHandle *handle) = 0;
    virtual void cancel(TransferHandle handle) = 0;
    virtual Port portStatus() = 0;
    virtual TransferStatus resetPort() = 0;
    // Clears the halt of an endpoint and resets its data toggle.
    virtual TransferStatus clearHalt(std::uint8_t endpoint) = 0;
    // Selects configuration `value` (0: none), and an alternate setting of an interface of the
    // selected configuration, in a way the operating system's view of the device follows.
    // Both wait for the device.
    virtual TransferStatus setConfiguration(std::uint8_t value) = 0;
    virtual TransferStatus setInterface(std::uint8_t interface, std::uint8_t alternate) = 0;
};

} // namespace usb
