#include "model/access_rights.h"

#include <atomic>

namespace model {

namespace {

std::atomic<const AccessRights *> g_accessRights{nullptr};

} // namespace

void InstallAccessRights(const AccessRights *rights)
{
    g_accessRights.store(rights);
}

bool IsAccessAllowed(int commandId)
{
    const AccessRights *rights = g_accessRights.load();
    return !rights || rights->IsAccessAllowed(commandId);
}

ScopedAccessRights::ScopedAccessRights(const AccessRights *rights) : m_previous(g_accessRights.exchange(rights)) {}

ScopedAccessRights::~ScopedAccessRights()
{
    g_accessRights.store(m_previous);
}

} // namespace model
