#pragma once

namespace model {

// The access-rights check of the commands: the logon code installs it; until then, and in
// tests without one, every right is granted.
class AccessRights {
public:
    virtual ~AccessRights() = default;
    // True when the current user may use the command of that id.
    virtual bool IsAccessAllowed(int commandId) const = 0;
};

void InstallAccessRights(const AccessRights *rights);

// Through the installed check; true without one.
bool IsAccessAllowed(int commandId);

// Installs `rights` for the lifetime of this object and restores the previous check after.
class ScopedAccessRights {
public:
    explicit ScopedAccessRights(const AccessRights *rights);
    ~ScopedAccessRights();
    ScopedAccessRights(const ScopedAccessRights &) = delete;
    ScopedAccessRights &operator=(const ScopedAccessRights &) = delete;

private:
    const AccessRights *m_previous;
};

} // namespace model
