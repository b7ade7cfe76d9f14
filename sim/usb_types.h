#pragma once

// What passes between a USB host stack and the simulated controller: setup packets, transfer
// results and the completion callback of asynchronous transfers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

// bmRequestType bits of a setup packet.
inline constexpr std::uint8_t kDirectionIn = 0x80;
inline constexpr std::uint8_t kTypeStandard = 0x00;
inline constexpr std::uint8_t kTypeVendor = 0x40;
inline constexpr std::uint8_t kTypeMask = 0x60;
inline constexpr std::uint8_t kRecipientDevice = 0x00;
inline constexpr std::uint8_t kRecipientInterface = 0x01;
inline constexpr std::uint8_t kRecipientEndpoint = 0x02;
inline constexpr std::uint8_t kRecipientMask = 0x1F;

// Standard requests the device answers.
inline constexpr std::uint8_t kRequestGetStatus = 0x00;
inline constexpr std::uint8_t kRequestClearFeature = 0x01;
inline constexpr std::uint8_t kRequestGetDescriptor = 0x06;
inline constexpr std::uint8_t kRequestGetConfiguration = 0x08;
inline constexpr std::uint8_t kRequestSetConfiguration = 0x09;
inline constexpr std::uint8_t kRequestGetInterface = 0x0A;
inline constexpr std::uint8_t kRequestSetInterface = 0x0B;

struct SetupPacket {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;

    bool isIn() const { return (requestType & kDirectionIn) != 0; }
};

// How a transfer ended, as a host controller reports it.
enum class UsbStatus {
    Success,
    Stall,         // the device refused the request or halted the endpoint
    Timeout,       // the device did not answer in time
    NotResponding, // the device stopped responding on the bus
    Cancelled,     // the host cancelled the transfer
    NoDevice,      // the device is gone
    Overflow,      // the device sent more than the buffer holds
    Invalid,       // the host asked for something the device cannot take (no transfer happened)
};

const char *UsbStatusName(UsbStatus status);

using TransferId = std::uint64_t;

struct TransferResult {
    TransferId id = 0;
    UsbStatus status = UsbStatus::Success;
    std::size_t actualLength = 0;
    std::vector<std::uint8_t> data; // IN transfers: the bytes received
};

// Called once per submitted transfer, always on a thread of the simulated device, never
// inside the call that submitted the transfer.
using TransferCallback = std::function<void(const TransferResult &)>;

} // namespace sim
