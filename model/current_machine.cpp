/*
 * Returns the CurrentMachine installed as a platform service.
 */
#include "model/current_machine.h"

#include "platform/service.h"

namespace model {

std::shared_ptr<CurrentMachine> GetCurrentMachine()
{
    return platform::Service<CurrentMachine>::Get();
}

} // namespace model
