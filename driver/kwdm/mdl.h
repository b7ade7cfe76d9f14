#pragma once

// Memory descriptor lists: a described range of a caller's buffer. A partial MDL describes a
// piece of another MDL's range and is mapped before use and unmapped before it is rebuilt.

#include <cstddef>
#include <cstdint>

namespace kwdm {

struct MDL {
    std::uint8_t *StartVa = nullptr;
    std::size_t ByteCount = 0;
    bool Mapped = false;
};

// Null when the pool is exhausted.
MDL *IoAllocateMdl(void *virtualAddress, std::size_t length);
void IoFreeMdl(MDL *mdl);
// Makes `target` describe [virtualAddress, +length), which must lie inside `source`.
void IoBuildPartialMdl(MDL *source, MDL *target, void *virtualAddress, std::size_t length);
// The system address of the range; null on failure.
void *MmGetSystemAddressForMdlSafe(MDL *mdl);
void MmPrepareMdlForReuse(MDL *mdl);

inline void *MmGetMdlVirtualAddress(const MDL *mdl) { return mdl->StartVa; }
inline std::size_t MmGetMdlByteCount(const MDL *mdl) { return mdl->ByteCount; }
inline std::size_t MmGetMdlByteOffset(const MDL *) { return 0; }

} // namespace kwdm
