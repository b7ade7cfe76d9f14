#pragma once

// A stand-in for libusb, linked in its place below the device host's libusb context in tests:
// a bus of numbered controllers that the test plugs in and pulls out, whose events reach the
// registered hotplug callback from the context's own event thread as libusb's would. It records
// the calls that change a device's configuration, interfaces and alternate settings, and can
// hold every open until the test lets it go on. One bus per process; Reset() before each test.

#include <libusb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// The ids every controller of the bus has.
inline constexpr std::uint16_t kVendorId = 0x8123;
inline constexpr std::uint16_t kProductId = 0x0003;

// Puts the bus back to its first state: no controller, hotplug registration succeeding, no
// calls recorded, opens not held. Not while a context is alive.
void Reset();

// The result libusb_hotplug_register_callback gives (LIBUSB_SUCCESS, or an error).
void SetHotplugRegistration(int result);

// A controller there before the context starts (found by enumeration, not reported as plugged in).
void Attach(int id);
// A controller plugged in or pulled out: the event reaches the callback from the event thread.
void Plug(int id);
void Unplug(int id);
// Waits until every event plugged or unplugged so far has been handed to the callback (or
// dropped because none was registered). False when that did not happen within a generous limit.
bool WaitEventsDelivered();

// While held, libusb_open waits; OpensWaiting() tells how many do.
void HoldOpens(bool hold);
int OpensWaiting();

// The recorded calls, one text each, in the order made: "claim 0", "release 0",
// "set_configuration 2" (-1 for the unconfigured state), "alt_setting 0 1".
std::vector<std::string> Calls();
void ClearCalls();

// References held on controller `id` beyond the bus's own.
int ExtraReferences(int id);

} // namespace standin
