/*
 * Hands out the process-wide locks and the buffer event from one object built on first use.
 */
#include "datasources/machine_events.h"

namespace datasources {

namespace {

struct MachineEvents {
    std::mutex dataFile;
    std::mutex comPut;
    std::mutex comGet;
    platform::Event buffer{platform::Event::Reset::Manual, true};
};

MachineEvents &events()
{
    // A function-local static is built once, thread-safely, on the first call from any thread.
    static MachineEvents shared;
    return shared;
}

} // namespace

std::mutex &DataFileLock()
{
    return events().dataFile;
}

std::mutex &ComPutLock()
{
    return events().comPut;
}

std::mutex &ComGetLock()
{
    return events().comGet;
}

const platform::Event &BufferEvent()
{
    return events().buffer;
}

} // namespace datasources
