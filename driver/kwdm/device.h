#pragma once

// Driver objects, device objects and their stacks, file objects, the handles a client passes
// with a request, and the object namespace: device names, symbolic links and device
// interfaces. A NamespaceObserver (the device host) hears about links and interfaces as they
// come and go.
//
// Device objects are reference counted: IoDeleteDevice drops the creation reference and the
// object (with its extension) is freed by the last ObDereferenceObject, so a queued work item
// that holds a reference never sees it freed.

#include "driver/kwdm/event.h"
#include "driver/kwdm/irp.h"
#include "driver/kwdm/ntstatus.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kwdm {

using ULONG = std::uint32_t;
using DRIVER_DISPATCH = NTSTATUS (*)(DEVICE_OBJECT *device, IRP *irp);
struct DRIVER_OBJECT;
using DRIVER_ADD_DEVICE = NTSTATUS (*)(DRIVER_OBJECT *driver, DEVICE_OBJECT *physicalDevice);
using DRIVER_UNLOAD = void (*)(DRIVER_OBJECT *driver);

inline constexpr ULONG FILE_DEVICE_UNKNOWN = 0x22;
inline constexpr ULONG FILE_DEVICE_SECURE_OPEN = 0x100;
inline constexpr ULONG DO_DIRECT_IO = 0x10;
inline constexpr ULONG DO_DEVICE_INITIALIZING = 0x80;
inline constexpr ULONG DO_POWER_PAGABLE = 0x2000;

struct DRIVER_OBJECT {
    std::array<DRIVER_DISPATCH, IRP_MJ_MAXIMUM_FUNCTION + 1> MajorFunction{};
    DRIVER_UNLOAD DriverUnload = nullptr;
    struct {
        DRIVER_ADD_DEVICE AddDevice = nullptr;
    } DriverExtension;
};

struct DEVICE_CAPABILITIES {
    std::uint16_t Size = sizeof(DEVICE_CAPABILITIES);
    std::uint16_t Version = 1;
    bool SurpriseRemovalOK = false;
    std::array<DEVICE_POWER_STATE, PowerSystemMaximum> DeviceState{};
};

struct DEVICE_OBJECT {
    DRIVER_OBJECT *DriverObject = nullptr;
    void *DeviceExtension = nullptr;
    // The device attached above this one. Read and written only by the stack routines below,
    // under the lock of every stack's links.
    DEVICE_OBJECT *AttachedDevice = nullptr;
    int StackSize = 1;
    // Read by the I/O manager on the thread that opens a handle while the driver still sets up
    // the device on the Plug and Play thread (DO_DEVICE_INITIALIZING).
    std::atomic<ULONG> Flags{0};
    ULONG Characteristics = 0;
    ULONG DeviceType = 0;
    std::u16string Name;
    // Run on the extension before the object is freed.
    void (*DestroyExtension)(void *extension) = nullptr;
    std::atomic<int> ReferenceCount{1};
    std::unique_ptr<std::uint8_t[]> ExtensionStorage;
};

struct FILE_OBJECT {
    DEVICE_OBJECT *DeviceObject = nullptr;
};

// The events a client handed over with one request; handle n (1-based) is events[n - 1].
class HandleTable {
public:
    std::vector<PKEVENT> events;
};

// STATUS_INVALID_HANDLE for 0 or a handle the table does not hold.
NTSTATUS ObReferenceObjectByHandle(const HandleTable *table, std::uint64_t handle, PKEVENT *object);

NTSTATUS IoCreateDevice(DRIVER_OBJECT *driver, std::size_t extensionSize, const std::u16string *name, ULONG type,
                        ULONG characteristics, bool exclusive, DEVICE_OBJECT **device);
void IoDeleteDevice(DEVICE_OBJECT *device);
void ObReferenceObject(DEVICE_OBJECT *device);
void ObDereferenceObject(DEVICE_OBJECT *device);
// Attaches `source` on top of the stack `target` belongs to; returns the device it attached to.
DEVICE_OBJECT *IoAttachDeviceToDeviceStack(DEVICE_OBJECT *source, DEVICE_OBJECT *target);
void IoDetachDevice(DEVICE_OBJECT *lower);
// The top of the stack `device` belongs to.
DEVICE_OBJECT *IoGetAttachedDevice(DEVICE_OBJECT *device);
// The devices of the stack from `base` up, `base` first. A device detached from the stack (as
// its removal does before deleting it) is no longer among them.
std::vector<DEVICE_OBJECT *> IoGetDeviceStack(DEVICE_OBJECT *base);

NTSTATUS IoCreateUnprotectedSymbolicLink(const std::u16string &link, const std::u16string &deviceName);
NTSTATUS IoDeleteSymbolicLink(const std::u16string &link);
// The device a link names, or null. The caller gets a reference it must drop.
DEVICE_OBJECT *IoReferenceDeviceByLink(const std::u16string &link);

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::array<std::uint8_t, 8> Data4;
};

NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT *physicalDevice, const GUID &guid, std::u16string *symbolicLink);
NTSTATUS IoSetDeviceInterfaceState(const std::u16string &symbolicLink, bool enable);

// Hears about the object namespace; called on the thread that changed it, without locks held.
class NamespaceObserver {
public:
    virtual ~NamespaceObserver() = default;
    virtual void linkCreated(const std::u16string &link) = 0;
    virtual void linkDeleted(const std::u16string &link) = 0;
    // `links` are the symbolic links that name the interface's device at that moment.
    virtual void interfaceChanged(const std::u16string &interfaceName, const std::vector<std::u16string> &links,
                                  bool enabled) = 0;
};

// One observer at a time; null removes it.
void IoSetNamespaceObserver(NamespaceObserver *observer);

// ASCII text of a name, for trace lines and file names.
std::string Narrow(const std::u16string &text);
std::u16string Widen(std::string_view text);

} // namespace kwdm
