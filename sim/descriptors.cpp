#include "sim/descriptors.h"

#include "machine/command_set.h"

namespace sim {

namespace {

void Append16(std::vector<std::uint8_t> &out, std::uint16_t value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void AppendInterface(std::vector<std::uint8_t> &out, std::uint8_t alternateSetting,
                     std::uint16_t statusPacketSize)
{
    // Interface 0, two endpoints, vendor-specific class.
    out.insert(out.end(), {9, 4, 0, alternateSetting, 2, 0xFF, 0, 0, 0});
    // Interrupt IN, polled every 10 ms.
    out.insert(out.end(), {7, 5, kInterruptInEndpoint, 0x03});
    Append16(out, statusPacketSize);
    out.push_back(10);
    // Bulk OUT.
    out.insert(out.end(), {7, 5, kBulkOutEndpoint, 0x02});
    Append16(out, kBulkMaxPacketSize);
    out.push_back(0);
}

} // namespace

std::vector<std::uint8_t> DeviceDescriptor()
{
    std::vector<std::uint8_t> out = {18, kDescriptorDevice};
    Append16(out, 0x0200);              // USB 2.0
    out.insert(out.end(), {0xFF, 0, 0}); // vendor-specific device class
    out.push_back(64);                  // control endpoint packet size
    Append16(out, kVendorId);
    Append16(out, kProductId);
    Append16(out, 0x0402); // device release
    out.insert(out.end(), {0, 0, 0, 1}); // no strings, one configuration
    return out;
}

std::vector<std::uint8_t> ConfigurationDescriptor(bool alternateSetting1)
{
    std::vector<std::uint8_t> out = {9, kDescriptorConfiguration, 0, 0, 1, kConfigurationValue, 0,
                                     0x80, 50};
    AppendInterface(out, 0, machine::kInterruptStatusSize);
    if (alternateSetting1)
        AppendInterface(out, 1, machine::kInterruptStatusSizeAlternate);
    out[2] = std::uint8_t(out.size());
    out[3] = std::uint8_t(out.size() >> 8);
    return out;
}

} // namespace sim
