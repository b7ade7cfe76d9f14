#include "model/variable_links.h"

#include <atomic>

namespace model {

namespace {

// Used while no link layer is installed: variables stay unlinked.
class NoVariableLinks : public VariableLinks {
public:
    void connect(CVar &, const QString &) override {}
    void disconnect(CVar &) override {}
    void postAdvise(CVar &) override {}
    void poke(CVar &) override {}
};

NoVariableLinks g_noLinks;
std::atomic<VariableLinks *> g_links{&g_noLinks};

} // namespace

void InstallVariableLinks(VariableLinks *links)
{
    g_links.store(links ? links : &g_noLinks);
}

VariableLinks &GetVariableLinks()
{
    return *g_links.load();
}

} // namespace model
