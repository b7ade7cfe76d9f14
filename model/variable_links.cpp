#include "model/variable_links.h"

#include "platform/service.h"

namespace model {

namespace {

// Used while no link layer is installed: variables stay unlinked.
class NoVariableLinks : public VariableLinks {
public:
    void Connect(CVar &, const QString &) override {}
    void Disconnect(CVar &) override {}
    void postAdvise(CVar &) override {}
    void Poke(CVar &) override {}
};

} // namespace

std::shared_ptr<VariableLinks> GetVariableLinks()
{
    if (std::shared_ptr<VariableLinks> links = platform::Service<VariableLinks>::Get())
        return links;
    static const auto noLinks = std::make_shared<NoVariableLinks>();
    return noLinks;
}

} // namespace model
