/*
 * Implements the service slots: Slot keeps a lock-guarded list of installed services with ids,
 * oldest first; a registration remembers its slot and id and removes that entry when it ends, and
 * for a lent service then blocks on a Drain until the lent pointer's deleter signals that the last
 * reference is gone.
 */
#include "platform/service.h"

namespace platform {

ServiceRegistration::ServiceRegistration(ServiceRegistration &&other) noexcept
    : m_slot(std::exchange(other.m_slot, nullptr)), m_id(std::exchange(other.m_id, 0)),
      m_drain(std::move(other.m_drain))
{
}

ServiceRegistration &ServiceRegistration::operator=(ServiceRegistration &&other) noexcept
{
    if (this != &other) {
        Reset();
        m_slot = std::exchange(other.m_slot, nullptr);
        m_id = std::exchange(other.m_id, 0);
        m_drain = std::move(other.m_drain);
    }
    return *this;
}

void ServiceRegistration::Reset()
{
    Slot *slot = std::exchange(m_slot, nullptr);
    if (!slot)
        return;
    // Dropping the slot's reference outside its lock: for a lent service this may be the last
    // reference, whose release wakes the wait below.
    slot->Remove(std::exchange(m_id, 0)).reset();
    if (const std::shared_ptr<Drain> drain = std::move(m_drain))
        drain->Wait();
}

std::uint64_t ServiceRegistration::Slot::Add(std::shared_ptr<void> service)
{
    const std::lock_guard lock(m_mutex);
    // Ids start at 1 and only grow, so 0 marks a registration with nothing to remove and an id is
    // never reused.
    const std::uint64_t id = m_nextId++;
    m_installed.emplace_back(id, std::move(service));
    return id;
}

std::shared_ptr<void> ServiceRegistration::Slot::Remove(std::uint64_t id)
{
    const std::lock_guard lock(m_mutex);
    for (auto it = m_installed.begin(); it != m_installed.end(); ++it) {
        if (it->first == id) {
            std::shared_ptr<void> removed = std::move(it->second);
            m_installed.erase(it);
            return removed;
        }
    }
    return nullptr;
}

std::shared_ptr<void> ServiceRegistration::Slot::Current() const
{
    const std::lock_guard lock(m_mutex);
    // The last entry is the newest still installed, which is what lets registrations nest whatever
    // order they end in.
    return m_installed.empty() ? nullptr : m_installed.back().second;
}

void ServiceRegistration::Drain::Release()
{
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_releasedChanged.notify_all();
}

void ServiceRegistration::Drain::Wait()
{
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wakeups and a Release that happened before the wait began.
    m_releasedChanged.wait(lock, [this] { return m_released; });
}

} // namespace platform
