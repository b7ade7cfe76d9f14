#pragma once

// libusb below the device host: one context with its event thread, the controllers found by
// their vendor and product ids at start and, where libusb offers hotplug, as they come and go.
// Arrivals and departures are reported on a thread of their own (never libusb's event thread,
// on which the transfers of the new device must complete); `arrived` gets the device's backend,
// `left` the same backend again.
//
// The destructor stops hotplug and the event thread; the caller has removed every device first.

#include "driver/usb/usb_backend.h"

#include <functional>
#include <memory>
#include <string>

namespace usb {

class LibusbContext {
public:
    using Arrived = std::function<void(std::shared_ptr<Backend>)>;
    using Left = std::function<void(const std::shared_ptr<Backend> &)>;

    // Starts libusb; `error` receives why when it cannot (the context is then inactive).
    LibusbContext(std::uint16_t vendorId, std::uint16_t productId, Arrived arrived, Left left, std::string *error);
    ~LibusbContext();

    LibusbContext(const LibusbContext &) = delete;
    LibusbContext &operator=(const LibusbContext &) = delete;

    bool active() const;
    bool hotplug() const;
    // How many controllers are attached now.
    int attached() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace usb
