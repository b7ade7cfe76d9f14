#pragma once

// libusb below the device host: one context with its event thread, the controllers found by
// their vendor and product ids at start and, where libusb offers hotplug, as they come and go.
// Arrivals and departures are reported one at a time, in the order they happened, on a thread
// of their own (never libusb's event thread, on which the transfers of the new device must
// complete); `arrived` gets the device's backend, `left` the same backend again.
//
// stopReports() ends the reports: once it returns, `arrived` and `left` are never called again
// (the caller stops them before what they reach goes). The destructor also stops the event
// thread; the caller has removed every device first.

#include "driver/usb/usb_backend.h"

#include <functional>
#include <memory>
#include <string>

namespace usb {

class LibusbContext {
public:
    using Arrived = std::function<void(std::shared_ptr<Backend>)>;
    using Left = std::function<void(const std::shared_ptr<Backend> &)>;

    // Starts libusb; `error` receives why when it cannot (the context is then inactive), or why
    // controllers plugged in later are not reported (hotplug() is then false).
    LibusbContext(std::uint16_t vendorId, std::uint16_t productId, Arrived arrived, Left left, std::string *error);
    ~LibusbContext();

    LibusbContext(const LibusbContext &) = delete;
    LibusbContext &operator=(const LibusbContext &) = delete;

    void stopReports();

    bool active() const;
    // Whether controllers plugged in later are reported.
    bool hotplug() const;
    // How many controllers are attached now.
    int attached() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace usb
