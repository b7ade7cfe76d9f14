/*
 * Emulates a per-thread interrupt request level (IRQL). Raise and lower calls check the direction
 * of each change against the current level. A broken rule is reported with the level it happened
 * at, and the process stops.
 */
#include "driver/kwdm/irql.h"

#include <cstdio>
#include <cstdlib>

namespace kwdm {

namespace {
// thread_local gives each thread its own level, so one thread raising never changes what another
// thread sees.
thread_local KIRQL t_irql = PASSIVE_LEVEL;
}

KIRQL KeGetCurrentIrql()
{
    return t_irql;
}

void KeRaiseIrql(KIRQL newIrql, KIRQL *oldIrql)
{
    KwdmAssert(newIrql >= t_irql, "KeRaiseIrql to a lower level");
    *oldIrql = t_irql;
    t_irql = newIrql;
}

void KeLowerIrql(KIRQL oldIrql)
{
    KwdmAssert(oldIrql <= t_irql, "KeLowerIrql to a higher level");
    t_irql = oldIrql;
}

// Prints the rule together with the calling thread's current level, then aborts. It never returns
// when the condition fails.
void KwdmAssert(bool condition, const char *rule)
{
    if (condition)
        return;
    std::fprintf(stderr, "kwdm: rule broken: %s (IRQL %d)\n", rule, int(t_irql));
    std::abort();
}

} // namespace kwdm
