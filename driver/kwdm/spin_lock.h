#pragma once

// Spin locks: a mutex that raises the holder to DISPATCH_LEVEL. Acquiring above DISPATCH_LEVEL,
// or releasing from another level than the one the lock gave, is a broken rule (KwdmAssert).

#include "driver/kwdm/irql.h"

#include <mutex>

namespace kwdm {

struct KSPIN_LOCK {
    std::mutex mutex;
};

void KeInitializeSpinLock(KSPIN_LOCK *lock);
// From any level up to DISPATCH_LEVEL; *oldIrql receives the level to return to.
void KeAcquireSpinLock(KSPIN_LOCK *lock, KIRQL *oldIrql);
void KeReleaseSpinLock(KSPIN_LOCK *lock, KIRQL oldIrql);
// The caller is already at DISPATCH_LEVEL and stays there.
void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK *lock);
void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK *lock);

} // namespace kwdm
