/*
 * Keeps one process-wide object namespace under one mutex: device names mapped to device objects,
 * symbolic links mapped to device names, and interface names mapped to physical devices. A
 * separate lock guards the links between the devices of every stack. A device object's reference
 * count starts at one. IoDeleteDevice removes the device's name and drops that reference, and the
 * last ObDereferenceObject frees the object. The observer hears about link and interface changes
 * only after the mutex is released, and where both locks are taken the namespace mutex comes
 * first.
 */
#include "driver/kwdm/device.h"

#include "driver/kwdm/irql.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace kwdm {

namespace {

// Links hold device names rather than objects, so a link may exist before or after its device;
// every lookup resolves the name again.
struct Namespace {
    std::mutex mutex;
    // Holds no reference: IoDeleteDevice erases the entry before it drops the creation reference.
    std::map<std::u16string, DEVICE_OBJECT *> devices;
    std::map<std::u16string, std::u16string> links;      // link -> device name
    std::map<std::u16string, DEVICE_OBJECT *> interfaces; // interface name -> physical device
    NamespaceObserver *observer = nullptr;
};

Namespace &Names()
{
    static Namespace names;
    return names;
}

// The links between the devices of every stack. A removal detaches a device on the Plug and
// Play thread while a connection closing on another thread looks for the stack its device
// belongs to; both go through this lock, and nothing else is taken while it is held.
std::mutex &StackLinks()
{
    static std::mutex links;
    return links;
}

// Follows AttachedDevice upward; callers hold the stack-links lock so the chain cannot change
// during the walk.
DEVICE_OBJECT *TopOf(DEVICE_OBJECT *device)
{
    while (device->AttachedDevice)
        device = device->AttachedDevice;
    return device;
}

void FreeDevice(DEVICE_OBJECT *device)
{
    // Runs before the delete because the extension lives in ExtensionStorage, which is freed with
    // the object.
    if (device->DestroyExtension)
        device->DestroyExtension(device->DeviceExtension);
    delete device;
}

} // namespace

NTSTATUS ObReferenceObjectByHandle(const HandleTable *table, std::uint64_t handle, PKEVENT *object)
{
    // Handle n is events[n - 1]: with two events, handles 1 and 2 are valid, while 0, 3 and a slot
    // left null are not.
    if (!table || handle == 0 || handle > table->events.size() || !table->events[handle - 1])
        return STATUS_INVALID_HANDLE;
    *object = table->events[handle - 1];
    return STATUS_SUCCESS;
}

NTSTATUS IoCreateDevice(DRIVER_OBJECT *driver, std::size_t extensionSize, const std::u16string *name, ULONG type,
                        ULONG characteristics, bool, DEVICE_OBJECT **device)
{
    KwdmAssert(KeGetCurrentIrql() == PASSIVE_LEVEL, "IoCreateDevice above PASSIVE_LEVEL");
    // make_unique value-initialises the extension, so the driver sees it zeroed; a size of zero
    // still allocates an empty array but leaves DeviceExtension null.
    auto created = std::make_unique<DEVICE_OBJECT>();
    created->DriverObject = driver;
    created->DeviceType = type;
    created->Characteristics = characteristics;
    created->Flags = DO_DEVICE_INITIALIZING;
    created->ExtensionStorage = std::make_unique<std::uint8_t[]>(extensionSize);
    created->DeviceExtension = extensionSize ? created->ExtensionStorage.get() : nullptr;
    if (name) {
        Namespace &names = Names();
        std::lock_guard lock(names.mutex);
        // The check and the insertion share one hold of the mutex, so two creations with the same
        // name cannot both succeed; on a collision the unique_ptr frees the new object.
        if (names.devices.contains(*name))
            return STATUS_OBJECT_NAME_COLLISION;
        created->Name = *name;
        names.devices[*name] = created.get();
    }
    *device = created.release();
    return STATUS_SUCCESS;
}

void IoDeleteDevice(DEVICE_OBJECT *device)
{
    {
        Namespace &names = Names();
        std::lock_guard lock(names.mutex);
        if (!device->Name.empty())
            names.devices.erase(device->Name);
    }
    ObDereferenceObject(device);
}

void ObReferenceObject(DEVICE_OBJECT *device)
{
    device->ReferenceCount.fetch_add(1);
}

void ObDereferenceObject(DEVICE_OBJECT *device)
{
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference: created at 1, found by a link lookup to 2, deleted to 1, released to 0 and freed.
    if (device->ReferenceCount.fetch_sub(1) == 1)
        FreeDevice(device);
}

DEVICE_OBJECT *IoAttachDeviceToDeviceStack(DEVICE_OBJECT *source, DEVICE_OBJECT *target)
{
    std::lock_guard lock(StackLinks());
    DEVICE_OBJECT *top = TopOf(target);
    // Attaches to the current top, not to target itself, so a filter attached earlier stays below
    // the new device.
    top->AttachedDevice = source;
    // An IRP built for the new device then has one location for it and one for each device below:
    // the base has 1, the first device attached has 2, the next 3.
    source->StackSize = top->StackSize + 1;
    return top;
}

void IoDetachDevice(DEVICE_OBJECT *lower)
{
    std::lock_guard lock(StackLinks());
    // Only the link upward is cut, so walks from below no longer reach the device that was above
    // `lower`.
    lower->AttachedDevice = nullptr;
}

DEVICE_OBJECT *IoGetAttachedDevice(DEVICE_OBJECT *device)
{
    std::lock_guard lock(StackLinks());
    return TopOf(device);
}

std::vector<DEVICE_OBJECT *> IoGetDeviceStack(DEVICE_OBJECT *base)
{
    std::vector<DEVICE_OBJECT *> stack;
    std::lock_guard lock(StackLinks());
    for (DEVICE_OBJECT *device = base; device; device = device->AttachedDevice)
        stack.push_back(device);
    return stack;
}

NTSTATUS IoCreateUnprotectedSymbolicLink(const std::u16string &link, const std::u16string &deviceName)
{
    NamespaceObserver *observer;
    {
        Namespace &names = Names();
        std::lock_guard lock(names.mutex);
        if (names.links.contains(link))
            return STATUS_OBJECT_NAME_COLLISION;
        names.links[link] = deviceName;
        observer = names.observer;
    }
    // Called after the mutex is released, so the observer can call back into these routines
    // without deadlocking on the non-recursive mutex.
    if (observer)
        observer->linkCreated(link);
    return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(const std::u16string &link)
{
    NamespaceObserver *observer;
    {
        Namespace &names = Names();
        std::lock_guard lock(names.mutex);
        if (names.links.erase(link) == 0)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        observer = names.observer;
    }
    if (observer)
        observer->linkDeleted(link);
    return STATUS_SUCCESS;
}

DEVICE_OBJECT *IoReferenceDeviceByLink(const std::u16string &link)
{
    Namespace &names = Names();
    std::lock_guard lock(names.mutex);
    const auto found = names.links.find(link);
    if (found == names.links.end())
        return nullptr;
    const auto device = names.devices.find(found->second);
    if (device == names.devices.end())
        return nullptr;
    // The reference is taken under the mutex that IoDeleteDevice erases the name under, and that
    // routine drops the creation reference only afterwards, so a device found here still has a
    // count of at least one.
    ObReferenceObject(device->second);
    return device->second;
}

NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT *physicalDevice, const GUID &guid, std::u16string *symbolicLink)
{
    char text[96];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    *symbolicLink = u"\\??\\" + physicalDevice->Name.substr(physicalDevice->Name.rfind(u'\\') + 1) + u"#" + Widen(text);
    Namespace &names = Names();
    std::lock_guard lock(names.mutex);
    names.interfaces[*symbolicLink] = physicalDevice;
    return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(const std::u16string &symbolicLink, bool enable)
{
    NamespaceObserver *observer;
    std::vector<std::u16string> links;
    {
        Namespace &names = Names();
        std::lock_guard lock(names.mutex);
        // The walk below starts at the registered physical device and collects each link that
        // names one of the stack's named devices. It takes the stack-links lock while the
        // namespace mutex is held, which is the one order used for these locks.
        const auto found = names.interfaces.find(symbolicLink);
        if (found == names.interfaces.end())
            return STATUS_OBJECT_NAME_NOT_FOUND;
        // A device of the stack cannot be deleted meanwhile: its deletion waits for this lock.
        for (const DEVICE_OBJECT *device : IoGetDeviceStack(found->second))
            for (const auto &[link, deviceName] : names.links)
                if (!device->Name.empty() && deviceName == device->Name)
                    links.push_back(link);
        observer = names.observer;
    }
    if (observer)
        observer->interfaceChanged(symbolicLink, links, enable);
    return STATUS_SUCCESS;
}

void IoSetNamespaceObserver(NamespaceObserver *observer)
{
    Namespace &names = Names();
    std::lock_guard lock(names.mutex);
    names.observer = observer;
}

std::string Narrow(const std::u16string &text)
{
    std::string narrow;
    // Keeps ASCII and turns every other code unit into a question mark: u"Gerät" becomes "Ger?t".
    for (char16_t c : text)
        narrow.push_back(c < 0x80 ? char(c) : '?');
    return narrow;
}

std::u16string Widen(std::string_view text)
{
    // Each char becomes one char16_t of the same value, so ASCII text comes back unchanged through
    // Narrow.
    return std::u16string(text.begin(), text.end());
}

} // namespace kwdm
