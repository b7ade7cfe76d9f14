#pragma once

#include "platform/event.h"

#include <mutex>

namespace datasources {

// The locks and the signal every machine shares, for the life of the process. Any thread may
// use them at any time. (The trigger that the job threads wait for is machine/trigger_gate.h.)
//
// The locks guard data-file access and serial input and output across the job threads of all
// machines; hold them with std::lock_guard / std::unique_lock for as short as possible (TCP
// output takes no lock).
std::mutex &DataFileLock();
std::mutex &ComPutLock();
std::mutex &ComGetLock();

// Buffer changed (manual reset, starts set): set when a buffer record is added and by Abort,
// waited for by the Buffer executor.
const platform::Event &BufferEvent();

} // namespace datasources
