#pragma once

#include <QString>

#include <memory>

namespace model {

class CVar;

// How a variable reaches its outside link (DDE): the link layer installs itself at start-up as
// platform::Service<VariableLinks>. Without one installed, variables have no links and every
// call does nothing.
class VariableLinks {
public:
    virtual ~VariableLinks() = default;
    // Makes the variable's link by the first letter of `mode`: 'S' publishes it as an item,
    // 'C' and 'R' link it to the item named in its field 3; anything else links nothing.
    virtual void Connect(CVar &variable, const QString &mode) = 0;
    // Ends the link made by Connect.
    virtual void Disconnect(CVar &variable) = 0;
    // Tells the clients of a published variable that its value changed.
    virtual void postAdvise(CVar &variable) = 0;
    // Sends the variable's value to the item it is linked to. Runs the transfer on the
    // thread that owns the links and returns only when it is done, so a job thread that
    // changed the variable waits for it.
    virtual void Poke(CVar &variable) = 0;
};

// The installed links, or the default, held for the caller's use.
std::shared_ptr<VariableLinks> GetVariableLinks();

} // namespace model
