/*
 * Asks the installed AccessRights service whether a command may be used; when none is installed,
 * every command is allowed.
 */
#include "model/access_rights.h"

#include "platform/service.h"

namespace model {

bool IsAccessAllowed(int commandId)
{
    const std::shared_ptr<AccessRights> rights = platform::Service<AccessRights>::Get();
    return !rights || rights->IsAccessAllowed(commandId);
}

} // namespace model
