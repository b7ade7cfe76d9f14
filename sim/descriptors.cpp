/*
 * Builds the simulated controller's USB descriptors as byte vectors laid out by the USB standard,
 * with multi-byte fields written low byte first through Low and High. Interface assembles one
 * interface descriptor with its two endpoint descriptors. ConfigurationDescriptor puts the
 * configuration descriptor in front of one or two of these, the second being for alternate setting
 * 1.
 */
#include "sim/descriptors.h"

#include "machine/command_set.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

constexpr std::uint8_t Low(std::uint16_t value)
{
    return std::uint8_t(value);
}

constexpr std::uint8_t High(std::uint16_t value)
{
    return std::uint8_t(value >> 8);
}

constexpr std::size_t kConfigurationLength = 9;
// A 9-byte interface descriptor followed by two 7-byte endpoint descriptors.
constexpr std::size_t kInterfaceLength = 9 + 7 + 7;

// Interface 0 with its interrupt IN endpoint (polled every 10 ms) and its bulk OUT endpoint;
// vendor-specific class.
constexpr std::array<std::uint8_t, kInterfaceLength> Interface(std::uint8_t alternateSetting,
                                                               std::uint16_t statusPacketSize)
{
    // The interface part holds: length, type 4, interface 0, the setting, two endpoints, class
    // 0xFF, subclass and protocol 0, and no string. Each endpoint holds: length, type 5, address,
    // 0x03 for interrupt or 0x02 for bulk, the packet size, then the polling interval, which is 0
    // for bulk.
    return {9, 4, 0, alternateSetting, 2, 0xFF, 0, 0, 0,
            7, 5, kInterruptInEndpoint, 0x03, Low(statusPacketSize), High(statusPacketSize), 10,
            7, 5, kBulkOutEndpoint, 0x02, Low(kBulkMaxPacketSize), High(kBulkMaxPacketSize), 0};
}

} // namespace

std::vector<std::uint8_t> DeviceDescriptor()
{
    constexpr std::uint16_t kUsb20 = 0x0200;
    constexpr std::uint16_t kDeviceRelease = 0x0402;
    constexpr std::array<std::uint8_t, 18> kDescriptor = {
        18, kDescriptorDevice, Low(kUsb20), High(kUsb20),
        0xFF, 0, 0,                          // vendor-specific device class
        64,                                  // control endpoint packet size
        Low(kVendorId), High(kVendorId), Low(kProductId), High(kProductId),
        Low(kDeviceRelease), High(kDeviceRelease),
        0, 0, 0, 1};                         // no strings, one configuration
    return {kDescriptor.begin(), kDescriptor.end()};
}

std::vector<std::uint8_t> ConfigurationDescriptor(bool alternateSetting1)
{
    const std::size_t interfaces = alternateSetting1 ? 2 : 1;
    // The total is 9 + 23 = 32 bytes with setting 0 alone, or 9 + 2 * 23 = 55 with setting 1.
    const auto total = std::uint16_t(kConfigurationLength + interfaces * kInterfaceLength);
    const std::array<std::uint8_t, kConfigurationLength> configuration = {
        9, kDescriptorConfiguration, Low(total), High(total), 1, kConfigurationValue, 0, 0x80, 50};
    constexpr auto kSetting0 = Interface(0, machine::kInterruptStatusSize);
    constexpr auto kSetting1 = Interface(1, machine::kInterruptStatusSizeAlternate);

    // The vector is sized to the total up front so the copies below fill it exactly.
    std::vector<std::uint8_t> out(total);
    auto next = std::copy(configuration.begin(), configuration.end(), out.begin());
    next = std::copy(kSetting0.begin(), kSetting0.end(), next);
    if (alternateSetting1)
        std::copy(kSetting1.begin(), kSetting1.end(), next);
    return out;
}

} // namespace sim
