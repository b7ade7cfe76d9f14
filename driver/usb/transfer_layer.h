#pragma once

// The asynchronous transfers of one opened USB device, as the libusb backend needs them: libusb
// itself below a real controller, a fake in the backend's tests. A submitted transfer completes
// exactly once through its `done`, on the layer's event thread, never inside submit() or cancel().

#include "driver/usb/usb_backend.h"

#include <cstdint>
#include <functional>
#include <span>

namespace usb {

enum class TransferType { Control, Bulk, Interrupt };

struct LayerTransfer {
    TransferType type = TransferType::Bulk;
    std::uint8_t endpoint = 0;
    // A control transfer's buffer starts with its 8-byte setup packet.
    std::span<std::uint8_t> buffer;
    // The status and the bytes moved (for a control transfer, without the setup packet).
    std::function<void(TransferStatus, std::size_t)> done;
};

class TransferLayer {
public:
    virtual ~TransferLayer() = default;
    // Anything but Success: nothing was submitted and `done` is never called. The transfer
    // stays valid until its `done` has run.
    virtual TransferStatus submit(LayerTransfer *transfer) = 0;
    // Asks for a submitted transfer to end (it then completes, usually with Cancelled).
    virtual void cancel(LayerTransfer *transfer) = 0;
    virtual TransferStatus clearHalt(std::uint8_t endpoint) = 0;
    virtual TransferStatus resetDevice() = 0;
    // Select a configuration (0: none) and an alternate setting of an interface through the
    // operating system, which must know of both (never as raw control transfers). Both wait
    // for the device.
    virtual TransferStatus setConfiguration(std::uint8_t value) = 0;
    virtual TransferStatus setAlternateSetting(std::uint8_t interface, std::uint8_t alternate) = 0;
    virtual bool connected() = 0;
};

} // namespace usb
