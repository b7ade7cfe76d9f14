#pragma once

// USB descriptors of the simulated controller: one configuration with interface 0, whose
// alternate setting 0 has an interrupt IN endpoint for 2-byte status packets and a bulk OUT
// endpoint for motion records; a controller with the longer status packets also offers
// alternate setting 1 with the same endpoints and 28-byte status packets.

#include <cstdint>
#include <vector>

namespace sim {

inline constexpr std::uint16_t kVendorId = 0x8123;
inline constexpr std::uint16_t kProductId = 0x0003;
inline constexpr std::uint8_t kConfigurationValue = 1;
inline constexpr std::uint8_t kInterruptInEndpoint = 0x81;
inline constexpr std::uint8_t kBulkOutEndpoint = 0x02;
inline constexpr std::uint16_t kBulkMaxPacketSize = 64;

inline constexpr std::uint8_t kDescriptorDevice = 1;
inline constexpr std::uint8_t kDescriptorConfiguration = 2;

// The 18-byte device descriptor.
std::vector<std::uint8_t> DeviceDescriptor();

// The whole configuration descriptor (configuration, interfaces, endpoints).
std::vector<std::uint8_t> ConfigurationDescriptor(bool alternateSetting1);

} // namespace sim
