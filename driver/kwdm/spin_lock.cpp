/*
 * Emulates spin locks as mutexes plus level changes. Acquire raises the level before locking, and
 * release unlocks before lowering. The DPC-level variants lock and unlock without changing the
 * level, so their callers must already be at DISPATCH_LEVEL.
 */
#include "driver/kwdm/spin_lock.h"

namespace kwdm {

void KeInitializeSpinLock(KSPIN_LOCK *)
{
}

void KeAcquireSpinLock(KSPIN_LOCK *lock, KIRQL *oldIrql)
{
    KwdmAssert(KeGetCurrentIrql() <= DISPATCH_LEVEL, "spin lock taken above DISPATCH_LEVEL");
    // The level is raised before the mutex is taken, so code holding the lock always runs at
    // DISPATCH_LEVEL.
    KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
    lock->mutex.lock();
}

void KeReleaseSpinLock(KSPIN_LOCK *lock, KIRQL oldIrql)
{
    KwdmAssert(KeGetCurrentIrql() == DISPATCH_LEVEL, "spin lock released below DISPATCH_LEVEL");
    // The mutex is unlocked while the level is still DISPATCH_LEVEL, and only then is the saved
    // level restored.
    lock->mutex.unlock();
    KeLowerIrql(oldIrql);
}

void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK *lock)
{
    KwdmAssert(KeGetCurrentIrql() == DISPATCH_LEVEL, "spin lock taken at DPC level from another level");
    // The level is left as it is, so the release must be the FromDpcLevel variant.
    lock->mutex.lock();
}

void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK *lock)
{
    KwdmAssert(KeGetCurrentIrql() == DISPATCH_LEVEL, "spin lock released at DPC level from another level");
    lock->mutex.unlock();
}

} // namespace kwdm
