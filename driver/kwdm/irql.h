#pragma once

// The interrupt request level of the calling thread, emulated so that the driver's rules about
// where it may wait and which locks it may take are checked as it runs. Every thread starts at
// PASSIVE_LEVEL; spin locks and completion paths raise it to DISPATCH_LEVEL. A broken rule is a
// bug in the driver: KwdmAssert prints what was broken and aborts the process.

#include <cstdint>

namespace kwdm {

using KIRQL = std::uint8_t;

inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;

KIRQL KeGetCurrentIrql();
// Raises the level of the calling thread; the new level must not be below the current one.
void KeRaiseIrql(KIRQL newIrql, KIRQL *oldIrql);
// Returns to a level saved by KeRaiseIrql; it must not be above the current one.
void KeLowerIrql(KIRQL oldIrql);

// Aborts with `rule` when `condition` does not hold.
void KwdmAssert(bool condition, const char *rule);

} // namespace kwdm
