#pragma once

namespace model {

// The access-rights check of the commands: the logon code installs it as
// platform::Service<AccessRights>; until then, and in tests without one, every right is granted.
class AccessRights {
public:
    virtual ~AccessRights() = default;
    // True when the current user may use the command of that id.
    virtual bool IsAccessAllowed(int commandId) const = 0;
};

// Through the installed check; true without one.
bool IsAccessAllowed(int commandId);

} // namespace model
