#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

// One service slot per interface type T: the code that implements a service installs it, the
// code that uses it asks for the current one. Any thread may install, uninstall and ask at any
// time; every operation is guarded by the slot's own lock.
//
// Service<T>::Get() hands out a strong reference: the service it names stays alive for as
// long as the caller holds it, even when it is uninstalled meanwhile. Hold it for one call (or
// one short sequence of calls), never beyond.
//
// Installing returns a ServiceRegistration; the service is current from then on until the
// registration ends (destroyed or Reset). Registrations nest: when the current one ends, the
// latest registration still alive is current again, whatever order they end in. With none
// alive, Get() returns nullptr.
//
// Two ways to install:
// - Install(std::shared_ptr<T>) shares ownership: ending the registration only withdraws the
//   service, and the last holder destroys it. Ending never waits.
// - Lend(T &) installs an object owned elsewhere (a member, a widget, a test fixture). Ending
//   the registration withdraws it and then waits until no caller holds it any more, so the
//   owner may destroy it right after. The owner must therefore not end the registration
//   while the ending thread itself holds a reference, nor while a caller holding one waits
//   for the ending thread (stop such workers first: their waits on the UI thread end with
//   their stop token).
class ServiceRegistration {
public:
    ServiceRegistration() = default;
    ~ServiceRegistration() { Reset(); }
    ServiceRegistration(ServiceRegistration &&other) noexcept;
    ServiceRegistration &operator=(ServiceRegistration &&other) noexcept;
    ServiceRegistration(const ServiceRegistration &) = delete;
    ServiceRegistration &operator=(const ServiceRegistration &) = delete;

    // Withdraws the service now (a lent one: and waits for its callers); then nothing.
    void Reset();

    // The slot machinery shared by every service type.
    class Slot;

private:
    template <typename T>
    friend class Service;
    struct Drain;

    ServiceRegistration(Slot *slot, std::uint64_t id, std::shared_ptr<Drain> drain)
        : m_slot(slot), m_id(id), m_drain(std::move(drain))
    {
    }

    Slot *m_slot = nullptr;
    std::uint64_t m_id = 0;
    std::shared_ptr<Drain> m_drain; // set for a lent service
};

class ServiceRegistration::Slot {
public:
    std::uint64_t Add(std::shared_ptr<void> service);
    // Removes the entry; the removed reference is released by the caller outside the lock.
    std::shared_ptr<void> Remove(std::uint64_t id);
    std::shared_ptr<void> Current() const;

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_nextId = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<void>>> m_installed; // latest last
};

// Signals when the last reference to a lent service is gone.
struct ServiceRegistration::Drain {
    void Release();
    void Wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_releasedChanged;
    bool m_released = false;
};

template <typename T>
class Service {
public:
    [[nodiscard]] static ServiceRegistration Install(std::shared_ptr<T> service)
    {
        if (!service)
            return {};
        return ServiceRegistration(&slot(), slot().Add(std::move(service)), nullptr);
    }

    [[nodiscard]] static ServiceRegistration Lend(T &service)
    {
        auto drain = std::make_shared<ServiceRegistration::Drain>();
        std::shared_ptr<T> lent(&service, [drain](T *) { drain->Release(); });
        return ServiceRegistration(&slot(), slot().Add(std::move(lent)), std::move(drain));
    }

    // The current service, or nullptr when none is installed.
    static std::shared_ptr<T> Get() { return std::static_pointer_cast<T>(slot().Current()); }

private:
    static ServiceRegistration::Slot &slot()
    {
        static ServiceRegistration::Slot s;
        return s;
    }
};

} // namespace platform
