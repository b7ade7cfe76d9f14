/*
 * Builds memory descriptor lists over caller buffers and marks whether each is mapped. The MDL
 * itself comes from tagged nonpaged pool, so pool tests can count MDLs that were never freed.
 */
#include "driver/kwdm/mdl.h"

#include "driver/kwdm/irql.h"
#include "driver/kwdm/pool.h"

namespace kwdm {

MDL *IoAllocateMdl(void *virtualAddress, std::size_t length)
{
    // A null return from the pool is passed on unchanged, so callers must check for it.
    MDL *mdl = PoolNew<MDL>(NonPagedPool, PoolTag("Mdl "));
    if (mdl) {
        mdl->StartVa = static_cast<std::uint8_t *>(virtualAddress);
        mdl->ByteCount = length;
    }
    return mdl;
}

void IoFreeMdl(MDL *mdl)
{
    PoolDelete(mdl);
}

void IoBuildPartialMdl(MDL *source, MDL *target, void *virtualAddress, std::size_t length)
{
    auto *start = static_cast<std::uint8_t *>(virtualAddress);
    // For example, with a source at p and 100 bytes, start p+40 with length 60 passes, but length
    // 61 ends past the source and aborts.
    KwdmAssert(start >= source->StartVa && start + length <= source->StartVa + source->ByteCount,
               "partial MDL outside its source");
    target->StartVa = start;
    target->ByteCount = length;
    // A rebuilt partial MDL starts unmapped, so it must be mapped again before its address is
    // used.
    target->Mapped = false;
}

void *MmGetSystemAddressForMdlSafe(MDL *mdl)
{
    // Mapping only sets the flag; the returned address is the described start itself.
    mdl->Mapped = true;
    return mdl->StartVa;
}

void MmPrepareMdlForReuse(MDL *mdl)
{
    mdl->Mapped = false;
}

} // namespace kwdm
