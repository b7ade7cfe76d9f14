/*
 * Declares the URB as one struct with a header and a separate member for each request form, not a
 * union, so every form's fields exist at once and UrbHeader.Function picks the one that counts.
 * USBD status values are signed 32-bit, and USBD_SUCCESS treats any non-negative value as success.
 * The parsing routines work on a configuration descriptor held as bytes, and
 * USBD_CreateConfigurationRequestEx turns one interface of it into a USBD_INTERFACE_INFORMATION
 * with one pipe per endpoint.
 */
#pragma once

// The USB request blocks a function driver sends to the bus driver below it, their USBD status
// values, pipe and configuration information, the internal device-control codes, and the few
// USBD library routines that walk a configuration descriptor.

#include "driver/kwdm/mdl.h"
#include "driver/kwdm/ntstatus.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kwdm {

using USBD_STATUS = std::int32_t;
using USBD_PIPE_HANDLE = std::uintptr_t;        // 0 = none
using USBD_CONFIGURATION_HANDLE = std::uintptr_t; // 0 = none

// The cast keeps the bit pattern, so a code with the top bit set becomes negative: 0xC0000001
// reads as a negative int32.
constexpr USBD_STATUS UsbdStatus(std::uint32_t value) { return static_cast<USBD_STATUS>(value); }
// Zero and positive codes, pending included, count as success; every code below with the top bit
// set counts as failure.
constexpr bool USBD_SUCCESS(USBD_STATUS status) { return status >= 0; }

inline constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
// This value is positive, so a pending request passes USBD_SUCCESS.
inline constexpr USBD_STATUS USBD_STATUS_PENDING = 0x40000000;
inline constexpr USBD_STATUS USBD_STATUS_CRC = UsbdStatus(0xC0000001);
inline constexpr USBD_STATUS USBD_STATUS_BTSTUFF = UsbdStatus(0xC0000002);
inline constexpr USBD_STATUS USBD_STATUS_DATA_TOGGLE_MISMATCH = UsbdStatus(0xC0000003);
inline constexpr USBD_STATUS USBD_STATUS_STALL_PID = UsbdStatus(0xC0000004);
inline constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = UsbdStatus(0xC0000005);
inline constexpr USBD_STATUS USBD_STATUS_PID_CHECK_FAILURE = UsbdStatus(0xC0000006);
inline constexpr USBD_STATUS USBD_STATUS_UNEXPECTED_PID = UsbdStatus(0xC0000007);
inline constexpr USBD_STATUS USBD_STATUS_DATA_OVERRUN = UsbdStatus(0xC0000008);
inline constexpr USBD_STATUS USBD_STATUS_DATA_UNDERRUN = UsbdStatus(0xC0000009);
inline constexpr USBD_STATUS USBD_STATUS_BUFFER_OVERRUN = UsbdStatus(0xC000000C);
inline constexpr USBD_STATUS USBD_STATUS_BUFFER_UNDERRUN = UsbdStatus(0xC000000D);
inline constexpr USBD_STATUS USBD_STATUS_NOT_ACCESSED = UsbdStatus(0xC000000F);
inline constexpr USBD_STATUS USBD_STATUS_FIFO = UsbdStatus(0xC0000010);
inline constexpr USBD_STATUS USBD_STATUS_ENDPOINT_HALTED = UsbdStatus(0xC0000030);
inline constexpr USBD_STATUS USBD_STATUS_NO_MEMORY = UsbdStatus(0x80000100);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = UsbdStatus(0x80000200);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = UsbdStatus(0x80000300);
inline constexpr USBD_STATUS USBD_STATUS_ERROR_BUSY = UsbdStatus(0x80000400);
inline constexpr USBD_STATUS USBD_STATUS_REQUEST_FAILED = UsbdStatus(0x80000500);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_HANDLE = UsbdStatus(0x80000600);
inline constexpr USBD_STATUS USBD_STATUS_NO_BANDWIDTH = UsbdStatus(0x80000700);
inline constexpr USBD_STATUS USBD_STATUS_INTERNAL_HC_ERROR = UsbdStatus(0x80000800);
inline constexpr USBD_STATUS USBD_STATUS_ERROR_SHORT_TRANSFER = UsbdStatus(0x80000900);
inline constexpr USBD_STATUS USBD_STATUS_BAD_START_FRAME = UsbdStatus(0xC0000A00);
inline constexpr USBD_STATUS USBD_STATUS_ISOCH_REQUEST_FAILED = UsbdStatus(0xC0000B00);
inline constexpr USBD_STATUS USBD_STATUS_FRAME_CONTROL_OWNED = UsbdStatus(0xC0000C00);
inline constexpr USBD_STATUS USBD_STATUS_FRAME_CONTROL_NOT_OWNED = UsbdStatus(0xC0000D00);
inline constexpr USBD_STATUS USBD_STATUS_NOT_SUPPORTED = UsbdStatus(0xC0000E00);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_CONFIGURATION_DESCRIPTOR = UsbdStatus(0xC0000F00);
inline constexpr USBD_STATUS USBD_STATUS_INSUFFICIENT_RESOURCES = UsbdStatus(0xC0001000);
inline constexpr USBD_STATUS USBD_STATUS_SET_CONFIG_FAILED = UsbdStatus(0xC0002000);
inline constexpr USBD_STATUS USBD_STATUS_BUFFER_TOO_SMALL = UsbdStatus(0xC0003000);
inline constexpr USBD_STATUS USBD_STATUS_INTERFACE_NOT_FOUND = UsbdStatus(0xC0004000);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_FLAGS = UsbdStatus(0xC0005000);
inline constexpr USBD_STATUS USBD_STATUS_TIMEOUT = UsbdStatus(0xC0006000);
inline constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = UsbdStatus(0xC0007000);
inline constexpr USBD_STATUS USBD_STATUS_STATUS_NOT_MAPPED = UsbdStatus(0xC0008000);
inline constexpr USBD_STATUS USBD_STATUS_CANCELED = UsbdStatus(0xC0010000);
inline constexpr USBD_STATUS USBD_STATUS_ISO_NOT_ACCESSED_BY_HW = UsbdStatus(0xC0020000);
inline constexpr USBD_STATUS USBD_STATUS_ISO_TD_ERROR = UsbdStatus(0xC0030000);
inline constexpr USBD_STATUS USBD_STATUS_ISO_NA_LATE_USBPORT = UsbdStatus(0xC0040000);
inline constexpr USBD_STATUS USBD_STATUS_ISO_NOT_ACCESSED_LATE = UsbdStatus(0xC0050000);

// Internal device-control codes of the bus driver.
inline constexpr std::uint32_t IOCTL_INTERNAL_USB_SUBMIT_URB = 0x220003;
inline constexpr std::uint32_t IOCTL_INTERNAL_USB_RESET_PORT = 0x220007;
inline constexpr std::uint32_t IOCTL_INTERNAL_USB_GET_PORT_STATUS = 0x220013;

// These are separate bits, so one port status can carry both at once.
inline constexpr std::uint32_t USBD_PORT_ENABLED = 0x1;
inline constexpr std::uint32_t USBD_PORT_CONNECTED = 0x2;

// Values of UrbHeader.Function, which tells the bus driver which member of the URB to read.
inline constexpr std::uint16_t URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
inline constexpr std::uint16_t URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
inline constexpr std::uint16_t URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
inline constexpr std::uint16_t URB_FUNCTION_VENDOR_DEVICE = 0x0017;
inline constexpr std::uint16_t URB_FUNCTION_RESET_PIPE = 0x001E;

// TransferFlags bits combine, so an IN transfer that may end short passes 0x3.
inline constexpr std::uint32_t USBD_TRANSFER_DIRECTION_IN = 0x1;
inline constexpr std::uint32_t USBD_SHORT_TRANSFER_OK = 0x2;

// Descriptor type codes, compared with byte 1 of each descriptor by USBD_ParseDescriptors.
inline constexpr std::uint8_t USB_DEVICE_DESCRIPTOR_TYPE = 1;
inline constexpr std::uint8_t USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
inline constexpr std::uint8_t USB_INTERFACE_DESCRIPTOR_TYPE = 4;
inline constexpr std::uint8_t USB_ENDPOINT_DESCRIPTOR_TYPE = 5;
// Length of the fixed configuration header; the length of the whole descriptor comes from its
// bytes 2 and 3 instead.
inline constexpr std::size_t USB_CONFIGURATION_DESCRIPTOR_SIZE = 9;

// Declared in the order 0 to 3 so the two low bits of an endpoint's attributes convert straight to
// it.
enum USBD_PIPE_TYPE { UsbdPipeTypeControl, UsbdPipeTypeIsochronous, UsbdPipeTypeBulk, UsbdPipeTypeInterrupt };

// One endpoint as taken from its descriptor: the packet size from bytes 4 and 5, the address from
// byte 2 and the interval from byte 6.
struct USBD_PIPE_INFORMATION {
    std::uint16_t MaximumPacketSize = 0;
    std::uint8_t EndpointAddress = 0;
    std::uint8_t Interval = 0;
    USBD_PIPE_TYPE PipeType = UsbdPipeTypeControl;
    // Zero means none; USBD_CreateConfigurationRequestEx leaves it at 0, as it does
    // MaximumTransferSize.
    USBD_PIPE_HANDLE PipeHandle = 0;
    std::uint32_t MaximumTransferSize = 0;
};

// One interface and alternate setting with its pipes, in the order its endpoint descriptors follow
// it in the configuration.
struct USBD_INTERFACE_INFORMATION {
    std::uint8_t InterfaceNumber = 0;
    std::uint8_t AlternateSetting = 0;
    std::vector<USBD_PIPE_INFORMATION> Pipes;
};

// Every member has a default, so a fresh URB has zero lengths, null buffers and a success status,
// and a builder writes only what its request needs.
struct URB {
    struct {
        // The builders in usb.cpp set this to sizeof(URB) whatever the request form.
        std::uint16_t Length = 0;
        std::uint16_t Function = 0;
        // Starts as success; none of the builders writes it.
        USBD_STATUS Status = USBD_STATUS_SUCCESS;
    } UrbHeader;
    // Used with URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER; PipeHandle names the pipe, with 0 meaning
    // none.
    struct {
        USBD_PIPE_HANDLE PipeHandle = 0;
        std::uint32_t TransferFlags = 0;
        std::uint32_t TransferBufferLength = 0;
        void *TransferBuffer = nullptr;
        MDL *TransferBufferMDL = nullptr;
        URB *UrbLink = nullptr;
    } UrbBulkOrInterruptTransfer;
    // Used with URB_FUNCTION_VENDOR_DEVICE; Request, Value and Index carry the request code and
    // the two 16-bit fields passed to UsbBuildVendorRequest.
    struct {
        std::uint32_t TransferFlags = 0;
        std::uint32_t TransferBufferLength = 0;
        void *TransferBuffer = nullptr;
        MDL *TransferBufferMDL = nullptr;
        // UsbBuildVendorRequest sets this and the MDL to null, so each vendor request stands alone
        // and uses its plain buffer.
        URB *UrbLink = nullptr;
        std::uint8_t RequestTypeReservedBits = 0;
        std::uint8_t Request = 0;
        std::uint16_t Value = 0;
        std::uint16_t Index = 0;
    } UrbControlVendorClassRequest;
    // Used with URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE; DescriptorType takes the type codes
    // above, and Index picks among descriptors of that type.
    struct {
        std::uint32_t TransferBufferLength = 0;
        void *TransferBuffer = nullptr;
        std::uint8_t Index = 0;
        std::uint8_t DescriptorType = 0;
        std::uint16_t LanguageId = 0;
    } UrbControlDescriptorRequest;
    // Used with URB_FUNCTION_SELECT_CONFIGURATION; ConfigurationDescriptor only points at the
    // caller's bytes, so they must stay valid while the URB is in use.
    struct {
        const std::uint8_t *ConfigurationDescriptor = nullptr; // null deconfigures the device
        USBD_CONFIGURATION_HANDLE ConfigurationHandle = 0;
        // Holds a single interface: the one USBD_CreateConfigurationRequestEx was given.
        USBD_INTERFACE_INFORMATION Interface;
    } UrbSelectConfiguration;
    struct {
        USBD_PIPE_HANDLE PipeHandle = 0;
    } UrbPipeRequest;
};

// URB builders with the header filled in.
void UsbBuildVendorRequest(URB *urb, std::uint32_t transferFlags, std::uint8_t request, std::uint16_t value,
                           std::uint16_t index, void *buffer, std::uint32_t length);
// Leaves LanguageId as it was, unlike UsbBuildVendorRequest, which also clears its MDL and link.
void UsbBuildGetDescriptorRequest(URB *urb, std::uint8_t descriptorType, std::uint8_t index, void *buffer,
                                  std::uint32_t length);

// The interface descriptor with that number and alternate setting (-1: any), searched from
// `start`; null when there is none.
const std::uint8_t *USBD_ParseConfigurationDescriptorEx(const std::uint8_t *configuration, const std::uint8_t *start,
                                                        int interfaceNumber, int alternateSetting);
// The next descriptor of `type` at or after `start` within the configuration; null when none.
const std::uint8_t *USBD_ParseDescriptors(const std::uint8_t *configuration, std::size_t totalLength,
                                          const std::uint8_t *start, std::uint8_t type);
// A select-configuration request for one interface of the configuration (pool); null on
// exhaustion or a malformed descriptor. Free it with ExFreePool.
URB *USBD_CreateConfigurationRequestEx(const std::uint8_t *configuration, const std::uint8_t *interfaceDescriptor);
// The total length field of a configuration descriptor.
std::uint16_t ConfigurationTotalLength(const std::uint8_t *configuration);

} // namespace kwdm
