/*
 * Fills USB request blocks and walks a configuration descriptor as raw bytes, reading each
 * descriptor's length from byte 0 and its type from byte 1. USBD_ParseDescriptors is the one
 * bounded walker. The interface search and the select-configuration builder both call it with the
 * total length read from the configuration header. The builders only write fields into a URB the
 * caller owns, except the select request, which is allocated here.
 */
#include "driver/kwdm/usb.h"

#include "driver/kwdm/pool.h"

namespace kwdm {

void UsbBuildVendorRequest(URB *urb, std::uint32_t transferFlags, std::uint8_t request, std::uint16_t value,
                           std::uint16_t index, void *buffer, std::uint32_t length)
{
    // Only the header and the vendor member are written; the URB's other members keep whatever
    // they held.
    urb->UrbHeader.Function = URB_FUNCTION_VENDOR_DEVICE;
    urb->UrbHeader.Length = sizeof(URB);
    auto &vendor = urb->UrbControlVendorClassRequest;
    vendor.TransferFlags = transferFlags;
    vendor.Request = request;
    vendor.Value = value;
    vendor.Index = index;
    vendor.RequestTypeReservedBits = 0;
    vendor.TransferBuffer = buffer;
    vendor.TransferBufferLength = length;
    vendor.TransferBufferMDL = nullptr;
    vendor.UrbLink = nullptr;
}

void UsbBuildGetDescriptorRequest(URB *urb, std::uint8_t descriptorType, std::uint8_t index, void *buffer,
                                  std::uint32_t length)
{
    // LanguageId is not set here, so it keeps the URB's earlier value.
    urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    urb->UrbHeader.Length = sizeof(URB);
    auto &descriptor = urb->UrbControlDescriptorRequest;
    descriptor.DescriptorType = descriptorType;
    descriptor.Index = index;
    descriptor.TransferBuffer = buffer;
    descriptor.TransferBufferLength = length;
}

std::uint16_t ConfigurationTotalLength(const std::uint8_t *configuration)
{
    // Little-endian total length at bytes 2 and 3: bytes 0x22 0x01 give 0x0122, which is 290.
    return std::uint16_t(configuration[2] | configuration[3] << 8);
}

const std::uint8_t *USBD_ParseDescriptors(const std::uint8_t *configuration, std::size_t totalLength,
                                          const std::uint8_t *start, std::uint8_t type)
{
    const std::uint8_t *end = configuration + totalLength;
    for (const std::uint8_t *p = start; p + 2 <= end; p += p[0]) {
        // A length under 2 would never advance the walk, and one past the end would read outside
        // it, so both end the walk with null. With a total of 32, a descriptor at offset 25 that
        // claims 9 bytes fails, because 34 > 32.
        if (p[0] < 2 || p + p[0] > end)
            return nullptr;
        if (p[1] == type)
            return p;
    }
    return nullptr;
}

const std::uint8_t *USBD_ParseConfigurationDescriptorEx(const std::uint8_t *configuration, const std::uint8_t *start,
                                                        int interfaceNumber, int alternateSetting)
{
    const std::size_t total = ConfigurationTotalLength(configuration);
    for (const std::uint8_t *p = USBD_ParseDescriptors(configuration, total, start, USB_INTERFACE_DESCRIPTOR_TYPE); p;
         p = USBD_ParseDescriptors(configuration, total, p + p[0], USB_INTERFACE_DESCRIPTOR_TYPE)) {
        // An interface descriptor shorter than 9 bytes ends the search, since bytes 2 to 4 are
        // read from it.
        if (p[0] < 9)
            return nullptr;
        if ((interfaceNumber < 0 || p[2] == interfaceNumber) && (alternateSetting < 0 || p[3] == alternateSetting))
            return p;
    }
    return nullptr;
}

URB *USBD_CreateConfigurationRequestEx(const std::uint8_t *configuration, const std::uint8_t *interfaceDescriptor)
{
    const std::size_t total = ConfigurationTotalLength(configuration);
    URB *urb = PoolNew<URB>(NonPagedPool, PoolTag("USBD"));
    if (!urb)
        return nullptr;
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbHeader.Length = sizeof(URB);
    auto &select = urb->UrbSelectConfiguration;
    select.ConfigurationDescriptor = configuration;
    select.Interface.InterfaceNumber = interfaceDescriptor[2];
    select.Interface.AlternateSetting = interfaceDescriptor[3];
    const std::uint8_t *p = interfaceDescriptor + interfaceDescriptor[0];
    for (int i = 0; i < interfaceDescriptor[4]; ++i) {
        p = USBD_ParseDescriptors(configuration, total, p, USB_ENDPOINT_DESCRIPTOR_TYPE);
        // The endpoint count at byte 4 drives this loop; a missing or short endpoint frees the URB
        // and fails the whole request.
        if (!p || p[0] < 7) {
            PoolDelete(urb);
            return nullptr;
        }
        USBD_PIPE_INFORMATION pipe;
        pipe.EndpointAddress = p[2];
        // The two low attribute bits map onto the enum in order: 0x02 gives UsbdPipeTypeBulk and
        // 0x03 gives UsbdPipeTypeInterrupt.
        pipe.PipeType = USBD_PIPE_TYPE(p[3] & 3);
        pipe.MaximumPacketSize = std::uint16_t(p[4] | p[5] << 8);
        pipe.Interval = p[6];
        select.Interface.Pipes.push_back(pipe);
        p += p[0];
    }
    return urb;
}

} // namespace kwdm
